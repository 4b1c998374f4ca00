#include "recorder/window/xtimer.h"

#include <QCoreApplication>
#include <QObject>
#include <QTimerEvent>

namespace {

constexpr std::uint32_t WM_TIMER = 0x0113;
constexpr int kTableGrowth = 5;

// The event loop's timers: QObject timers of one hidden object on the UI thread.
class EventLoopTimers final : public QObject, public SystemTimers {
public:
    std::uint32_t SetTimer(std::uint32_t milliseconds) override {
        // Coarse: Qt moves each tick by up to 5 % onto round tenths of a
        // second, where the window's other timers fire too (one wake-up).
        int id = startTimer(static_cast<int>(milliseconds), Qt::CoarseTimer);
        return id > 0 ? static_cast<std::uint32_t>(id) : 0;
    }
    void KillTimer(std::uint32_t id) override { killTimer(static_cast<int>(id)); }

protected:
    void timerEvent(QTimerEvent* event) override {
        XTimerS::TimerProc(0, WM_TIMER, static_cast<std::uint32_t>(event->timerId()), 0);
    }
};

SystemTimers* installedTimers = nullptr;

SystemTimers& systemTimers() {
    if (installedTimers) return *installedTimers;
    static EventLoopTimers* eventLoopTimers = new EventLoopTimers;  // lives as long as the program
    return *eventLoopTimers;
}

std::vector<XTimerS::Entry>& table() {
    static std::vector<XTimerS::Entry> entries(1);  // index 0 unused
    return entries;
}

// The first entry (from 1) with this identifier, 0 when none has it.
std::size_t entryWithId(std::uint32_t id) {
    auto& t = table();
    for (std::size_t i = 1; i < t.size(); ++i)
        if (t[i].id == id) return i;
    return 0;
}

}  // namespace

// ---- Xtimer -------------------------------------------------------------------

std::shared_ptr<Xtimer> Xtimer::create() { return std::shared_ptr<Xtimer>(new Xtimer); }

Xtimer::~Xtimer() {
    // A running timer is kept alive by the table, so a timer that dies with an
    // identifier lost its system timer in a failed tick already. That
    // identifier may have been handed to another timer since: leave it alone then.
    if (TimerID != 0 && entryWithId(TimerID) == 0) {
        try {
            systemTimers().KillTimer(TimerID);
        } catch (...) {
        }
    }
}

void Xtimer::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (interval_ == 0) return;
    if (enabled_) {
        TimerID = XTimerS::StartTimer(shared_from_this(), interval_);
    } else if (TimerID != 0) {
        XTimerS::StopTimer(*this);
        TimerID = 0;
    }
}

void Xtimer::setInterval(std::int32_t interval) {
    if (interval == interval_) return;
    interval_ = interval;
    if (TimerID != 0) {
        XTimerS::StopTimer(*this);
        TimerID = 0;
    }
    if (interval_ != 0 && enabled_) TimerID = XTimerS::StartTimer(shared_from_this(), interval_);
}

void Xtimer::RaiseTick() {
    if (Timer) Timer();
}

// ---- XTimerS ------------------------------------------------------------------

std::uint32_t XTimerS::StartTimer(const std::shared_ptr<Xtimer>& timer, std::int32_t milliseconds) {
    std::uint32_t id = systemTimers().SetTimer(static_cast<std::uint32_t>(milliseconds));
    if (id == 0) throw XtimerError(XtimerError::noTimers, "Keine Zeitgeber verfügbar.");
    auto& t = table();
    std::size_t free = entryWithId(0);
    if (free == 0) {
        free = t.size();
        t.resize(t.size() + kTableGrowth);
    }
    t[free] = Entry{timer, id, false};
    return id;
}

void XTimerS::StopTimer(Xtimer& timer) {
    if (timer.TimerID == 0) return;
    std::size_t i = entryWithId(timer.TimerID);
    if (i == 0) return;
    systemTimers().KillTimer(timer.TimerID);
    table()[i].timer.reset();
    table()[i].id = 0;
}

void XTimerS::TimerProc(std::uintptr_t, std::uint32_t, std::uint32_t idEvent, std::uint32_t) {
    std::size_t i = entryWithId(idEvent);
    if (i == 0) {
        // A timer that no entry owns never ticks again.
        systemTimers().KillTimer(idEvent);
        return;
    }
    if (table()[i].busy) return;  // the previous tick of this timer has not finished
    table()[i].busy = true;
    // Held here, so that a handler that disables its own timer does not end it mid-tick.
    std::shared_ptr<Xtimer> timer = table()[i].timer;
    bool failed = false;
    try {
        timer->RaiseTick();
    } catch (...) {
        failed = true;
    }
    // The handler may have stopped the timer or started others (the table
    // may have grown): find the entry again.
    i = entryWithId(idEvent);
    if (i == 0 || table()[i].timer != timer) return;
    if (failed) {
        systemTimers().KillTimer(idEvent);
        table()[i].id = 0;
        table()[i].timer.reset();
    }
    table()[i].busy = false;
}

const std::vector<XTimerS::Entry>& XTimerS::timerTable() { return table(); }

std::int16_t XTimerS::timerCount() { return static_cast<std::int16_t>(table().size() - 1); }

void XTimerS::setSystemTimers(SystemTimers* timers) { installedTimers = timers; }

void XTimerS::reset() { table().assign(1, Entry{}); }
