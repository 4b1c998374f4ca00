#include "service/station_host.h"

#include "platform/audio/capture_hub.h"
#include "platform/loudness/loudness_tap.h"
#include "platform/audio/source_names.h"
#include "platform/services/clock.h"
#include "platform/services/program_ending.h"
#include "platform/services/dialogs.h"
#include "platform/services/file_lock.h"
#include "platform/text/text_file.h"
#include "recorder/core/station.h"
#include "recorder/core/texts.h"
#include "recorder/core/time_text.h"
#include "service/journal_stream.h"
#include "service/levels.h"
#include "service/station_setup.h"
#include "service/texts.h"

#include <QMetaObject>
#include <QTimer>

#include <atomic>
#include <cstdio>

namespace olvo::service {

using olvo::recorder::Station;

namespace {

constexpr int kWatchMilliseconds = 500;  // how often the card watch and the heartbeat look

QString pathText(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// A log line as the journal shows it: the station's short name first.
void writeToStandardError(const QString& shortName, const QString& windowText, JournalPriority priority) {
    QString lines;
    for (const QString& line : windowText.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        lines += shortName + QStringLiteral(": ") + line + QChar('\n');
    writeJournalLines(lines, priority);
}

}  // namespace

bool StationStatus::healthy() const {
    if (!armed || !captureRunning || !alarms.empty()) return false;
    return recording || !continuous;
}

// Everything that touches the station runs here, on the station's thread.
class StationHost::Worker : public QObject {
public:
    explicit Worker(std::filesystem::path folder) : folder_(std::move(folder)) {}
    ~Worker() override {
        writeLogLines();
        station_.reset();
    }
    std::optional<Levels> levels() const {
        if (!captureRunning_) return std::nullopt;
        return levelsOf(lastSecond_.frames());
    }

    QString startUp();
    bool failedForGood() const { return failedForGood_; }
    // Told (on the station's thread) whenever the station sent a new state.
    std::function<void()> stateNoted;
    // The log lines of the station's step so far, to standard error now.
    void writeLogLines();
    void start();
    void reloadSettings(const QString& how);
    void setRecordingFormat(olvo::encoder::OutputFormat format, int bitrate) {
        const bool changed = format != format_ || bitrate != bitrate_;
        format_ = format;
        bitrate_ = bitrate;
        if (!station_ || !changed) return;
        const bool atNextFile = station_->setOutputFormat(format, bitrate);
        if (station_->scheduleArmed())
            writeJournalLines(QStringLiteral("%1: %2 from the %3 on")
                                  .arg(station_->settings().channelShortName,
                                       QString::fromLatin1(olvo::encoder::outputExtension(format)).mid(1),
                                       atNextFile ? QStringLiteral("next file") : QStringLiteral("next recording")),
                              JournalPriority::Info);
    }
    void stop(const QString& signalName);
    void sayUploadBehind(const std::optional<QString>& text) {
        if (!station_) return;
        station_->sayFrontEndAlarm(olvo::recorder::AlarmKind::UploadBehind, text, texts::kUploadCaughtUp);
    }

    StationStatus status() const {
        std::lock_guard lock(mutex_);
        return status_;
    }
    bool finished() const {
        std::lock_guard lock(mutex_);
        return finished_;
    }

private:
    // A heartbeat that says the station's thread turns, with how its card stands.
    void watch();
    // The station's state as it was sent: the picture the status server shows.
    void noteState(const olvo::recorder::StationState& state);
    void noteLogLine(const QString& windowText);
    void markUnwritten(const QString& errorLine);

    std::filesystem::path folder_;
    olvo::encoder::OutputFormat format_ = olvo::encoder::OutputFormat::Wma;
    int bitrate_ = 0;
    std::unique_ptr<Station> station_;
    std::unique_ptr<olvo::platform::HeldLock> folderLock_;
    // The last second of the card's sound (the status's levels), kept by the
    // station's card watch on the capture thread.
    LastSecond lastSecond_;
    std::atomic<bool> captureRunning_{false};
    QTimer* watchTimer_ = nullptr;
    std::chrono::milliseconds startWaited_{0};  // for the card's kept sound to reach back to a whole second
    struct UnwrittenLine {
        QString shortName;
        QString text;
        JournalPriority priority;
    };
    std::vector<UnwrittenLine> unwritten_;  // logged in the station's current step
    olvo::recorder::EncoderFigures lastFigures_;

    mutable std::mutex mutex_;
    StationStatus status_;
    bool finished_ = false;
    bool failedForGood_ = false;  // startUp's failure needs the operator
};

QString StationHost::Worker::startUp() {
    using Refused = olvo::recorder::FolderClaim::Refused;
    olvo::recorder::FolderClaim claim = olvo::recorder::claimStationFolder(
        folder_, olvo::recorder::FrontEnd::Service, olvo::platform::clock().now().toString(QStringLiteral("yyyyMMdd")));
    switch (claim.refused) {
    case Refused::No: break;
    case Refused::FolderMissing:
        failedForGood_ = true;
        return QStringLiteral("no station folder %1").arg(pathText(folder_));
    case Refused::RunByService: return QStringLiteral("the station folder %1 is run by another olvod").arg(pathText(folder_));
    case Refused::NotLockable:
        return QStringLiteral("the station folder %1 cannot be locked: %2")
            .arg(pathText(folder_), QString::fromLocal8Bit(claim.error.message()));
    case Refused::InUseByWindow:
        return QStringLiteral("the station folder %1 is in use by an Olvo window (%2 is held)")
            .arg(pathText(folder_), pathText(claim.heldLog));
    }
    folderLock_ = std::move(claim.serviceLock);

    station_ = std::make_unique<Station>(folder_);
    Station* station = station_.get();
    connect(station, &Station::logAppended, this, [this](const QString& text) { noteLogLine(text); });
    // What the window would show as a message goes where nobody answers, and a
    // fatal failure ends the service as it would the window.
    connect(station, &Station::operatorMessage, this, [station](const QString& text, olvo::platform::MessageIcon icon) {
        olvo::platform::dialogs().message(nullptr, {station->caption(), text, icon, olvo::platform::MessageButtons::Ok});
    });
    connect(station, &Station::fatalFailure, this, [] { olvo::platform::endProgramAtOnce(); });
    connect(station, &Station::errorSaid, this, [this](const QString& line) { markUnwritten(line); });
    connect(station, &Station::stateChanged, this, [this](const olvo::recorder::StationState& state) { noteState(state); });
    {
        std::lock_guard lock(mutex_);
        status_.folder = folder_;
    }
    QString fatal;
    const QMetaObject::Connection fatalSaid =
        connect(station, &Station::fatalFailure, this, [&fatal](const QString& text) { fatal = text; });
    const bool started = station->startUp();
    disconnect(fatalSaid);
    if (!started)
        return QStringLiteral("the station in %1 cannot start: %2")
            .arg(pathText(folder_), fatal.isEmpty() ? QStringLiteral("the encoder is missing") : fatal);
    // Without a level meter the station keeps its card open itself, so a
    // recording can begin with the sound of its named second.
    station->setHoldsCapture(true);
    station->commitLastSchedule();
    if (station->savedSoundCard().isEmpty()) {
        station->logEvent(texts::kNoCardInLastState.arg(station->lastStateFile()));
        failedForGood_ = true;
        return QStringLiteral("no sound card in %1 (its first line names the card to record)").arg(station->lastStateFile());
    }
    station->cardWatch().setFrameTap(
        [this](const std::int16_t* frames, std::size_t count) { lastSecond_.add(frames, count); });
    station->cardWatch().setLossTap([this] { lastSecond_.clear(); });
    // A stream is shown (logged, on the status) without the password its URL may carry.
    // The last state keeps the URL itself, for its owner's eyes alone.
    QString card = station->savedSoundCard();
    if (olvo::audio::isStreamSource(card.toStdString()))
        card = QString::fromStdString(olvo::audio::shownStreamSource(card.mid(7).toStdString()));
    if (card != station->savedSoundCard()) {
        station->setStoredSoundCard(card, station->savedSoundCard());
        keepToItsOwner(station->lastStateFile().toStdString());
    }
    station->setOutputFormat(format_, bitrate_);
    station->setSoundCard(card);
    station->setInputLine(station->savedInput());
    station->watchCard(true);

    station->sendState();
    watchTimer_ = new QTimer(this);
    watchTimer_->setInterval(kWatchMilliseconds);
    connect(watchTimer_, &QTimer::timeout, this, [this] { watch(); });
    watchTimer_->start();
    watch();
    return {};
}

void StationHost::Worker::start() {
    if (!station_ || station_->scheduleArmed()) return;
    // A run begins with the sound of the second in its name: on a card opened
    // a moment ago that is the first whole second its kept sound reaches back
    // to, a second or so away.
    constexpr std::chrono::milliseconds kLongestStartWait{3000};
    const auto card = olvo::audio::CaptureHub::forDevice(station_->soundCard().toStdString());
    if (const auto wait = card->untilAWholeSecondIsKept(); wait && wait->count() > 0 && startWaited_ < kLongestStartWait) {
        startWaited_ += *wait;
        QTimer::singleShot(*wait, this, [this] { start(); });
        return;
    }
    // Continuous logging when the station is set so, else its daily schedule.
    if (!station_->continuousLogging()) station_->setStartMode(olvo::recorder::StartMode::Daily);
    station_->logEvent(texts::kServiceStart);
    // Nobody is there to read a message: a refused start is logged.
    if (const auto refusal = station_->start(); refusal && !refusal->text.isEmpty()) station_->logEvent(refusal->text);
}

void StationHost::Worker::reloadSettings(const QString& how) {
    if (!station_) return;
    if (const QString why = station_->settingsNotRereadBecause(); !why.isEmpty()) {
        station_->logEvent(texts::kSettingsNotReread.arg(pathText(station_->settingsPath()), why));
        return;
    }
    station_->rereadSettings();
    station_->logEvent(texts::kSettingsReread.arg(how));
}

void StationHost::Worker::stop(const QString& signalName) {
    if (watchTimer_) watchTimer_->stop();
    if (station_) {
        Station* station = station_.get();
        station->exit({olvo::recorder::ExitReason::Kind::Signal, signalName},
                      [station] { station->setHoldsCapture(false); });
        station->sendState();
    }
    station_.reset();
    folderLock_.reset();
    writeLogLines();
    std::lock_guard lock(mutex_);
    finished_ = true;
}

// Written once the station's step is over, so that an alarm raised for the
// line, or the red status it brings, gives it its priority first.
void StationHost::Worker::noteLogLine(const QString& windowText) {
    unwritten_.push_back({station_ ? station_->settings().channelShortName : QString(), windowText, JournalPriority::Info});
    if (unwritten_.size() == 1) QTimer::singleShot(0, this, [this] { writeLogLines(); });
}

void StationHost::Worker::markUnwritten(const QString& errorLine) {
    for (UnwrittenLine& line : unwritten_)
        if (line.text.contains(errorLine)) line.priority = JournalPriority::Error;
}

void StationHost::Worker::writeLogLines() {
    for (const UnwrittenLine& line : std::exchange(unwritten_, {}))
        writeToStandardError(line.shortName, line.text, line.priority);
}

void StationHost::Worker::watch() {
    if (!station_) return;
    const olvo::recorder::CardWatch& card = station_->cardWatch();
    const bool running = card.running();
    const bool lost = card.deviceLost();
    captureRunning_ = running && !lost;
    std::lock_guard lock(mutex_);
    status_.captureRunning = running;
    status_.deviceLost = lost;
    status_.heartbeat = std::chrono::steady_clock::now();
    if (!status_.recording) status_.lastProgress = status_.heartbeat;
}

void StationHost::Worker::noteState(const olvo::recorder::StationState& state) {
    const SteadyTime now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    StationStatus& status = status_;
    status.name = state.name;
    status.shortName = state.shortName;
    status.mediaFolder = state.mediaDir.toStdString();
    status.card = state.card;
    status.continuous = state.continuous;
    status.armed = state.armed;
    // Progress: the recording grew (a new file starts again from zero), or
    // nothing is being recorded.
    if (!state.recording || !status.recording || state.figures != lastFigures_) status.lastProgress = now;
    lastFigures_ = state.figures;
    status.recording = state.recording;
    status.encoderError = state.error;
    status.statusText = state.statusText();
    status.file = state.file;
    status.recordedSeconds = state.recordedSeconds();
    status.plannedSeconds = state.plannedSeconds;
    status.lastError = state.lastError;
    status.momentaryLufs = state.momentaryLufs;
    status.shortTermLufs = state.shortTermLufs;
    status.alarms.clear();
    for (const auto& [kind, text] : state.alarms) status.alarms.emplace_back(olvo::recorder::alarmName(kind), text);
    if (stateNoted) stateNoted();
}

StationHost::StationHost(std::filesystem::path folder, QObject* parent) : QObject(parent), folder_(std::move(folder)) {
    worker_ = new Worker(folder_);
    worker_->stateNoted = [this] { QMetaObject::invokeMethod(this, [this] { emit statusChanged(); }, Qt::QueuedConnection); };
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.setObjectName(QStringLiteral("station ") + pathText(folder_.filename()));
    thread_.start();
}

StationHost::~StationHost() {
    thread_.quit();
    thread_.wait();
}

bool StationHost::startUp(QString& error) {
    QMetaObject::invokeMethod(
        worker_,
        [this, &error] {
            error = worker_->startUp();
            startUpFailedForGood_ = worker_->failedForGood();
            worker_->writeLogLines();
        },
        Qt::BlockingQueuedConnection);
    return error.isEmpty();
}

void StationHost::start() {
    QMetaObject::invokeMethod(worker_, [this] { worker_->start(); }, Qt::QueuedConnection);
}

void StationHost::reloadSettings(const QString& how) {
    QMetaObject::invokeMethod(worker_, [this, how] { worker_->reloadSettings(how); }, Qt::QueuedConnection);
}

void StationHost::setRecordingFormat(olvo::encoder::OutputFormat format, int bitrate) {
    QMetaObject::invokeMethod(worker_, [this, format, bitrate] { worker_->setRecordingFormat(format, bitrate); },
                              Qt::QueuedConnection);
}

void StationHost::stop(const QString& signalName) {
    QMetaObject::invokeMethod(
        worker_,
        [this, signalName] {
            worker_->stop(signalName);
            QMetaObject::invokeMethod(this, [this] { emit finished(); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

bool StationHost::hasFinished() const { return worker_->finished(); }

void StationHost::sayUploadBehind(const std::optional<QString>& text) {
    QMetaObject::invokeMethod(worker_, [this, text] { worker_->sayUploadBehind(text); }, Qt::QueuedConnection);
}

// What the disk holds is looked at when the status is asked for.
StationStatus StationHost::status() const {
    StationStatus status = worker_->status();
    std::error_code ec;
    if (!status.file.isEmpty()) {
        const auto size = std::filesystem::file_size(status.file.toStdString(), ec);
        if (!ec) status.fileBytes = static_cast<qint64>(size);
    }
    const auto space = std::filesystem::space(status.mediaFolder, ec);
    if (!ec) status.freeBytes = static_cast<qint64>(space.available);
    return status;
}

std::optional<Levels> StationHost::levels() const { return worker_->levels(); }

}  // namespace olvo::service
