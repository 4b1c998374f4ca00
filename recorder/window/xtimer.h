#pragma once
// A periodic timer object, Xtimer, that raises its Timer event at its Interval
// while Enabled, and the module XTimerS that owns the system timers behind all
// of them. System timers are timers of the UI thread's event loop, so every
// tick runs on the window thread.

#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

// An error raised to whoever wrote Enabled or Interval when no system timer
// could be made: number 0x80047925, "Keine Zeitgeber verfügbar.".
class XtimerError : public std::runtime_error {
public:
    static constexpr std::int32_t noTimers = static_cast<std::int32_t>(0x80047925);
    XtimerError(std::int32_t number, const char* description) : std::runtime_error(description), number_(number) {}
    std::int32_t number() const { return number_; }

private:
    std::int32_t number_;
};

class Xtimer : public std::enable_shared_from_this<Xtimer> {
public:
    // Instances are reference counted: the module's table keeps a running one alive.
    static std::shared_ptr<Xtimer> create();
    ~Xtimer();  // Class_Terminate
    Xtimer(const Xtimer&) = delete;
    Xtimer& operator=(const Xtimer&) = delete;

    QVariant Tag() const { return tag_; }
    void setTag(const QVariant& tag) { tag_ = tag; }
    bool Enabled() const { return enabled_; }
    void setEnabled(bool enabled);  // may throw XtimerError
    std::int32_t Interval() const { return interval_; }
    void setInterval(std::int32_t interval);  // may throw XtimerError
    // Raises the Timer event once, synchronously.
    void RaiseTick();

    // The handler of the Timer event. An exception thrown from it stops the
    // system timer for good (until the timer is disabled and enabled again).
    std::function<void()> Timer;

private:
    Xtimer() = default;
    friend struct XTimerS;
    std::uint32_t TimerID = 0;
    std::int32_t interval_ = 0;
    bool enabled_ = false;
    QVariant tag_;
};

// The operating system's side: timers without a window that call back
// XTimerS::TimerProc with their identifier. Tests install scripted ones.
class SystemTimers {
public:
    virtual ~SystemTimers() = default;
    // The new timer's identifier, 0 when none could be made.
    virtual std::uint32_t SetTimer(std::uint32_t milliseconds) = 0;
    virtual void KillTimer(std::uint32_t id) = 0;
};

struct XTimerS {
    struct Entry {
        std::shared_ptr<Xtimer> timer;
        std::uint32_t id = 0;  // 0: the entry is free
        bool busy = false;     // while the timer's event runs
    };

    static std::uint32_t StartTimer(const std::shared_ptr<Xtimer>& timer, std::int32_t milliseconds);
    static void StopTimer(Xtimer& timer);
    static void TimerProc(std::uintptr_t hwnd, std::uint32_t message, std::uint32_t idEvent, std::uint32_t time);

    // The table, entries 1 to timerCount (entry 0 is never used).
    static const std::vector<Entry>& timerTable();
    static std::int16_t timerCount();

    // Event-loop timers of the calling thread unless a test set others;
    // nullptr restores them. Tests also empty the table with reset().
    static void setSystemTimers(SystemTimers* timers);
    static void reset();
};
