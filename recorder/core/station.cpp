// The station: its timers, its schedule as the operator wrote it, the
// caption and the clock it shows, and how a failing tick is reported.

#include "recorder/core/station.h"

#include "platform/encoder/encoder_log.h"
#include "platform/services/clock.h"
#include "recorder/core/alarm_history.h"
#include "recorder/core/station_folder.h"
#include "recorder/core/texts.h"
#include "recorder/core/time_text.h"

#include <QTimer>

#include <cstdlib>

namespace olvo::recorder {

namespace texts = olvo::recorder::texts;

namespace {

// Coarse timers: their ticks land on round tenths of a second, with the
// window's meter tick, so that the window wakes once for all of them.
QTimer* stationTimer(int intervalMs, QObject* parent) {
    auto* timer = new QTimer(parent);
    timer->setTimerType(Qt::CoarseTimer);
    timer->setInterval(intervalMs);
    return timer;
}


}  // namespace

QString StationState::statusText() const {
    return encoderStatusText(error       ? EncoderStatus::Error
                             : recording ? EncoderStatus::Recording
                                         : EncoderStatus::Waiting);
}

QString encoderStatusText(EncoderStatus status) {
    switch (status) {
    case EncoderStatus::Inactive: return texts::kStatusInactive;
    case EncoderStatus::Error: return texts::kStatusError;
    case EncoderStatus::Waiting: return texts::kStatusWaiting;
    case EncoderStatus::Recording: return texts::kStatusRecording;
    }
    return {};
}

Station::Station(std::filesystem::path folder, QObject* parent)
    : QObject(parent),
      log_({[this](const QString& windowText) { emit logAppended(windowText); },
            [this](const QString& text) { emit logReplaced(text); },
            [this](const QString& line) { raiseAlarm(AlarmKind::LogUnwritable, line); },
            [this](const QString& line) { clearAlarm(AlarmKind::LogUnwritable, line); }}),
      folder_(std::move(folder)),
      raised_(StationPaths{folder_}.alarmsUp(),
              {[this](const QString& line) { logEvent(line); }, [this](const QString& text) { sayError(text); },
               [this](AlarmKind kind, bool raised, const QString& text) { emit alarmChanged(kind, raised, text); },
               [this](AlarmKind kind, bool raised, const QString& text) {
                   noteAlarmHistory(folder_, settings_.channelShortName, olvo::platform::clock().now(), kind, raised, text);
               },
               [this]() -> const AlarmSettings& { return alarms_; }, [this] { return settings_.channelShortName; }},
              this) {
    Timer1 = stationTimer(300, this);
    Timer2 = stationTimer(1000, this);
    connect(Timer1, &QTimer::timeout, this, &Station::Timer1_Timer);
    connect(Timer2, &QTimer::timeout, this, &Station::Timer2_Timer);
    // The clock ticks for the whole run.
    Timer2->start();
    timecode_ = new TimecodeWriter({[this](const QString& line) { logEvent(line); },
                                    [this](const QString& message) { return log_.lastLineSays(message); },
                                    [this] { return settings_.channelShortName; },
                                    [this] { return settings_.makeTimecode != 0; }, [this] { return outputName(); }},
                                   this);
    cardWatch_ = new CardWatch({[this](const QString& reason) { cardLost(cardWatch_->card(), reason); },
                                [this] { cardBack(cardWatch_->card()); },
                                [this](bool lostNow, bool heard) { settleCarriedCardLoss(lostNow, heard); }},
                               this);
    // Whatever a front end is told of, the state value may have changed with
    // it; the ticks catch what changes without a signal (the file's size).
    connect(this, &Station::armedChanged, this, &Station::noteStateChanged);
    connect(this, &Station::captionChanged, this, &Station::noteStateChanged);
    connect(this, &Station::settingsApplied, this, &Station::noteStateChanged);
    connect(this, &Station::startModeChanged, this, &Station::noteStateChanged);
    connect(this, &Station::figuresChanged, this, &Station::noteStateChanged);
    connect(this, &Station::statusShown, this, &Station::noteStateChanged);
    connect(this, &Station::alarmChanged, this, &Station::noteStateChanged);
    connect(this, &Station::fileSwitched, this, &Station::noteStateChanged);
    connect(Timer1, &QTimer::timeout, this, &Station::noteStateChanged);
    connect(Timer2, &QTimer::timeout, this, &Station::noteStateChanged);
}

Station::~Station() {
    // A Stop still finishing its file is waited for: the file must be whole.
    if (stopper_.joinable()) stopper_.join();
    if (retentionThread_.joinable()) retentionThread_.join();
}

void Station::setCaption(const QString& caption) {
    caption_ = caption;
    emit captionChanged(caption_);
}

bool Station::monitorOn() const { return Timer1->isActive(); }

void Station::setSoundCard(const QString& name) {
    soundCard_ = name;
    if (holdsCapture_) setHoldsCapture(true);
    if (watchesCard_) cardWatch_->watch(soundCard_, retriesCard_);
}

void Station::watchCard(bool retry) {
    watchesCard_ = true;
    retriesCard_ = retry;
    cardWatch_->watch(soundCard_, retry);
}

void Station::stopWatchingCard() {
    watchesCard_ = false;
    cardWatch_->stop();
}

void Station::setHoldsCapture(bool holds) {
    holdsCapture_ = holds;
    if (!holds || soundCard_.isEmpty()) {
        captureHold_.reset();
        return;
    }
    if (captureHold_ && captureHold_->deviceName() == soundCard_.toStdString()) return;
    captureHold_.reset();  // the card chosen before is let go first
    captureHold_ = std::make_unique<olvo::encoder::CaptureHold>(soundCard_.toStdString());
}

void Station::endRun() {
    for (QTimer* timer : {Timer1, Timer2}) timer->stop();
    timecode_->stop();
    stopWatchingCard();
    if (retentionTimer_) retentionTimer_->stop();
}

// ---- schedule ------------------------------------------------------------------

QString Station::scheduleText(ScheduleField field) const { return schedule_.text(field); }

void Station::setScheduleText(ScheduleField field, const QString& text) { schedule_.text(field) = text; }

void Station::setScheduleTextAndShow(ScheduleField field, const QString& text) {
    schedule_.text(field) = text;
    emit scheduleTextChanged(field, text);
}

// The front ends are told of each step of an edit, in its order.
bool Station::showEdit(const ScheduleEdit& edit) {
    for (const ScheduleStep& step : edit.steps) {
        if (step.kind == ScheduleStep::Kind::Shown)
            emit scheduleTextChanged(step.field, step.text);
        else
            emit scheduleCommitted(step.field, step.accepted);
    }
    return edit.accepted;
}

bool Station::commitStartTime() { return showEdit(commitStart(schedule_)); }

bool Station::commitEndTime() { return showEdit(commitEnd(schedule_)); }

bool Station::commitDuration() { return showEdit(olvo::recorder::commitDuration(schedule_, secondsOfDayNow())); }

void Station::setStartMode(StartMode mode) {
    if (mode == schedule_.mode) return;
    schedule_.mode = mode;
    emit startModeChanged(mode);
    showEdit(agreeWithMode(schedule_, secondsOfDayNow()));
}

std::optional<Refusal> Station::setSchedule(const Schedule& schedule) {
    if (scheduleLocked_) return Refusal{{}};
    for (const ScheduleField field : {ScheduleField::Start, ScheduleField::End, ScheduleField::Duration})
        setScheduleTextAndShow(field, schedule.text(field));
    setStartMode(schedule.mode);
    commitLastSchedule();
    return std::nullopt;
}

void Station::lockSchedule(bool locked, bool startFieldLocked) {
    scheduleLocked_ = locked;
    emit scheduleLockChanged(locked, locked || startFieldLocked);
}

// ---- event log ----------------------------------------------------------------

void Station::openLog() {
    if (const QString problem = log_.open(folder_, settings_.channelShortName, dateStamp_); !problem.isEmpty()) {
        pendingProblems_ << problem;
        // Told by the alarm command and webhook too; the line above is the log's.
        raiseAlarm(AlarmKind::LogUnwritable, problem, true);
    }
}

void Station::logEvent(const QString& message, const QString& separator) { log_.logEvent(message, separator); }

void Station::logPendingProblems() {
    for (const QString& problem : std::as_const(pendingProblems_)) logEvent(problem);
    pendingProblems_.clear();
}

// ---- timecode ---------------------------------------------------------------------

std::shared_ptr<olvo::platform::ChildProcess> Station::startCuewright(const QStringList& arguments) {
    return timecode_->startCuewright(arguments);
}

void Station::logTimecodeWorking() { timecode_->logWorking(); }

void Station::finishCutFile(bool waitForSubtitles) {
    if (waitForSubtitles) timecode_->finishWaitingRewrite();
    const QString file = outputName();
    if (file.isEmpty() || file == cutFileSaid_ || !encoder_) return;
    cutFileSaid_ = file;
    logEvent(texts::kRecordingFinished + file);
    const qint64 recorded = encoder_->statistics().archiveStatistics().fileDuration() / 1000;
    timecode_->cutTo(file, recorded, waitForSubtitles);
}

// ---- clock and status ------------------------------------------------------------

void Station::showClock() {
    shownTime_ = timeText();
    emit clockShown(shownTime_, dateText());
}

// The red status: the line logged as it turned red says why. The clock shows
// the red status again every second, after whatever was logged since (a
// subtitle file finished), which is no error.
void Station::showStatus(EncoderStatus status) {
    const bool error = status == EncoderStatus::Error;
    if (error && !showingError_ && !log_.lastLine().isEmpty()) sayError(log_.lastLine());
    showingError_ = error;
    shownStatus_ = status;
    emit statusShown(status);
}

// ---- failures ------------------------------------------------------------------------

// A tick that fails is skipped; the next starts over. The cause reaches the
// encoder's log category once, and again only when it changes.
void Station::logTickFailure(QString& lastCause, const QString& tick, const std::exception& failure) {
    const auto* encoderFailure = dynamic_cast<const olvo::encoder::EncoderError*>(&failure);
    const QString cause = encoderFailure ? QStringLiteral("0x%1 %2")
                                               .arg(static_cast<std::uint32_t>(encoderFailure->number()), 8, 16,
                                                    QChar('0'))
                                               .arg(QString::fromStdString(encoderFailure->description()))
                                         : QString::fromLocal8Bit(failure.what());
    if (cause == lastCause) return;
    lastCause = cause;
    qCWarning(olvo::encoder::lcEncoder).noquote() << tick << "tick skipped:" << cause;
}


}  // namespace olvo::recorder
