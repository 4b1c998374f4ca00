#include "recorder/core/timecode_writer.h"

#include "platform/services/program_folder.h"
#include "recorder/core/texts.h"
#include "recorder/core/time_text.h"
#include "timecode/timecode.h"

#include <QDate>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

namespace olvo::recorder {

namespace texts = olvo::recorder::texts;

namespace {

std::optional<std::int32_t> seconds(const QString& text) {
    return olvo::timecode::TimecodeToSeconds(text.toStdString());
}

// The date the recording started on (its file name's date), not today's: 3 s
// after a start just before midnight today is already the next day.
QString recordingDateText(const QString& dateStamp) {
    const QDate started = QDate::fromString(dateStamp, QStringLiteral("yyyyMMdd"));
    return started.isValid() ? started.toString(QStringLiteral("yyyy.MM.dd.")) : dateText();
}

// Coarse timers: their ticks land on round tenths of a second, with the
// window's meter tick, so that the window wakes once for all of them.
QTimer* coarseTimer(int intervalMs, QObject* parent) {
    auto* timer = new QTimer(parent);
    timer->setTimerType(Qt::CoarseTimer);
    timer->setInterval(intervalMs);
    return timer;
}

// A Cuewright that ended without leaving its stop marker has failed; the
// operator learns it instead of waiting for a line that never comes.
bool writerFailed(const std::shared_ptr<olvo::platform::ChildProcess>& writer, std::optional<int> statusBeforeLook,
                  const QString& stopMarker) {
    return writer && statusBeforeLook && !fileExists(stopMarker);
}

}  // namespace

QStringList timecodeArguments(const QString& mediaPath, int start, int length, const QString& date,
                              const QString& shortName, std::optional<qint64> startUtc) {
    QStringList arguments{mediaPath, QString::number(start), QString::number(length), date, shortName};
    if (startUtc) arguments << QStringLiteral("--start-utc=") + QString::number(*startUtc);
    return arguments;
}

QString cuewrightProgram() {
    return QString::fromStdString((olvo::platform::programFolder() / "cuewright").string());
}

bool fileExists(const QString& path) {
    std::error_code ec;
    return !path.isEmpty() && std::filesystem::exists(path.toStdString(), ec);
}

QString markerPath(const QString& mediaPath, const QString& ending) {
    return mediaPath.chopped(olvo::timecode::mediaEndingCharacters(mediaPath.toStdString())) + ending;
}

TimecodeWriter::TimecodeWriter(Hooks hooks, QObject* parent) : QObject(parent), hooks_(std::move(hooks)) {
    planTimer_ = coarseTimer(3000, this);
    markerTimer_ = coarseTimer(300, this);
    connect(planTimer_, &QTimer::timeout, this, &TimecodeWriter::planTick);
    connect(markerTimer_, &QTimer::timeout, this, &TimecodeWriter::markerTick);
}

void TimecodeWriter::stop() {
    planTimer_->stop();
    markerTimer_->stop();
}

std::shared_ptr<olvo::platform::ChildProcess> TimecodeWriter::startCuewright(const QStringList& arguments) {
    std::vector<std::string> fields;
    for (const QString& argument : arguments) fields.push_back(argument.toStdString());
    const QString program = cuewrightProgram();
    olvo::platform::LaunchResult started = olvo::platform::launchDetached(program.toStdString(), fields);
    if (!started) {
        hooks_.log(texts::kArticle + program + texts::kProgramCannotStart + QString::fromLocal8Bit(started.error) +
                   texts::kNoTimecode);
        return nullptr;
    }
    return started.child;
}

void TimecodeWriter::logWorking() {
    if (!hooks_.lastLineSays(texts::kTimecodeWorking)) hooks_.log(texts::kTimecodeWorking);
}

void TimecodeWriter::plan(const QString& file, const QString& start, const QString& length, const QString& date,
                          const QDateTime& moment) {
    if (planTimer_->isActive()) planTick();
    file_ = file;
    start_ = start;
    length_ = length;
    date_ = date;
    moment_ = moment;
    planTimer_->start();
}

void TimecodeWriter::planTick() {
    planTimer_->stop();
    // The start and length of the file just begun, as its name carries them.
    const auto start = seconds(start_);
    const auto length = seconds(length_);
    if (!start || !length) {
        hooks_.log(texts::kNoTimecodeStart + start_ + texts::kNoTimecodeLength + length_ + texts::kNoTimecodeEnd);
        return;
    }
    const std::optional<qint64> moment =
        moment_.isValid() ? std::optional<qint64>(moment_.toSecsSinceEpoch()) : std::nullopt;
    const QStringList arguments =
        timecodeArguments(file_, *start, *length, recordingDateText(date_), hooks_.shortName(), moment);
    auto writer = startCuewright(arguments);
    // Nothing to watch when Cuewright could not even start.
    if (!writer) return;
    watches_.push_back({file_, std::move(writer)});
    markerTimer_->start();
}

bool TimecodeWriter::running(const QString& file) const {
    return std::any_of(watches_.begin(), watches_.end(), [&](const Watch& watch) {
        return watch.file == file && watch.writer && !watch.writer->exitStatus();
    });
}

void TimecodeWriter::finishWaitingRewrite() {
    if (toRewrite_.isEmpty()) return;
    const QString pending = std::exchange(toRewrite_, QString());
    waitFor(pending);
    std::erase_if(watches_, [&](const Watch& watch) { return watch.file == pending; });
    if (pending == file_) planTick();
    waitFor(pending);
}

void TimecodeWriter::cutTo(const QString& file, qint64 recordedSeconds, bool waitForSubtitles) {
    if (file != file_) return;  // its subtitles were never planned (made by hand)
    const std::optional<std::int32_t> planned = seconds(length_);
    if (!planned || recordedSeconds >= *planned) {
        if (waitForSubtitles && planTimer_->isActive()) planTick();
    } else {
        // Cue k covers second k: the cues run up to the last second begun.
        length_ = lengthTextOfSeconds(recordedSeconds);
        if (!planTimer_->isActive()) {
            // Its writer ran with the planned length: written again, once it
            // is done. The window is not held for it: a writer still running
            // is waited for by the watch's timer.
            if (!waitForSubtitles && running(file)) {
                toRewrite_ = file;
                return;
            }
            waitFor(file);
            std::erase_if(watches_, [&](const Watch& watch) { return watch.file == file; });
        }
        planTick();
    }
    if (waitForSubtitles) {
        waitFor(file);
        // Its line on the log and its marker gone, as the watch would have done.
        std::erase_if(watches_, [&](const Watch& watch) { return watch.file == file && watchOne(watch); });
    }
}

void TimecodeWriter::waitFor(const QString& file) {
    constexpr auto kLongestWait = std::chrono::seconds(20);
    const auto until = std::chrono::steady_clock::now() + kLongestWait;
    for (const Watch& watch : watches_) {
        if (watch.file != file || !watch.writer) continue;
        while (!watch.writer->exitStatus() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool TimecodeWriter::watchOne(const Watch& watch) {
    if (watch.file.size() < 4) return true;
    // The status is read before the markers: a writer that ended with success
    // has renamed its marker by then.
    const std::optional<int> status = watch.writer ? watch.writer->exitStatus() : std::nullopt;
    const QString stopMarker = markerPath(watch.file, QStringLiteral(".stopsub"));
    if (writerFailed(watch.writer, status, stopMarker)) {
        hooks_.log(texts::kTimecodeFailed.arg(*status));
        return true;
    }
    if (!hooks_.reportsMarkers()) return false;  // not reported; the stop marker stays
    if (fileExists(markerPath(watch.file, QStringLiteral(".startsub")))) logWorking();
    if (!fileExists(stopMarker)) return false;
    hooks_.log(texts::kTimecodeFinished);
    std::error_code ec;
    std::filesystem::remove(stopMarker.toStdString(), ec);
    // Cuewright also leaves its stop marker when it could not write the file.
    const QString subtitle = markerPath(watch.file, QStringLiteral(".sub"));
    if (!fileExists(subtitle)) hooks_.log(texts::kSubtitleMissing + subtitle);
    return true;
}

// Without a Cuewright of its own to watch, the markers of the file being
// written are watched.
void TimecodeWriter::markerTick() {
    if (watches_.empty()) {
        const QString output = hooks_.fileBeingWritten();
        if (output.size() >= 4 && watchOne({output, nullptr})) markerTimer_->stop();
        return;
    }
    std::erase_if(watches_, [this](const Watch& watch) { return watchOne(watch); });
    // A cut file's subtitles, written again to its real length once the
    // writer of its planned length has ended.
    if (!toRewrite_.isEmpty() && !running(toRewrite_)) {
        const QString file = std::exchange(toRewrite_, QString());
        std::erase_if(watches_, [&](const Watch& watch) { return watch.file == file; });
        if (file == file_) planTick();
    }
    if (watches_.empty()) markerTimer_->stop();
}

}  // namespace olvo::recorder
