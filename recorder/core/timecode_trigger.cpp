// Timecode subtitles for every recording: 3 s after each start the station
// starts Cuewright on the new file and then watches its marker files to log
// when the subtitle file is being written and when it is ready.

#include "recorder/core/station.h"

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

std::shared_ptr<olvo::platform::ChildProcess> Station::startCuewright(const QStringList& arguments) {
    std::vector<std::string> fields;
    for (const QString& argument : arguments) fields.push_back(argument.toStdString());
    const QString program = cuewrightProgram();
    olvo::platform::LaunchResult started = olvo::platform::launchDetached(program.toStdString(), fields);
    if (!started) {
        logEvent(texts::kArticle + program + texts::kProgramCannotStart + QString::fromLocal8Bit(started.error) +
                 texts::kNoTimecode);
        return nullptr;
    }
    return started.child;
}

void Station::logTimecodeWorking() {
    const qsizetype n = texts::kTimecodeWorking.trimmed().size() + 2;
    if (!logWindow_.right(n).contains(texts::kTimecodeWorking, Qt::CaseInsensitive))
        logEvent(texts::kTimecodeWorking);
}

void Station::planTimecode(const QString& file, const QString& start, const QString& length, const QString& date,
                           const QDateTime& moment) {
    if (preStartSub->isActive()) preStartSub_Timer();
    timecodeFile_ = file;
    timecodeStart_ = start;
    timecodeLength_ = length;
    timecodeDate_ = date;
    timecodeMoment_ = moment;
    preStartSub->start();
}

void Station::preStartSub_Timer() {
    preStartSub->stop();
    // The start and length of the file just begun, as its name carries them.
    const auto start = seconds(timecodeStart_);
    const auto length = seconds(timecodeLength_);
    if (!start || !length) {
        logEvent(texts::kNoTimecodeStart + timecodeStart_ + texts::kNoTimecodeLength + timecodeLength_ +
                 texts::kNoTimecodeEnd);
        return;
    }
    const std::optional<qint64> moment =
        timecodeMoment_.isValid() ? std::optional<qint64>(timecodeMoment_.toSecsSinceEpoch()) : std::nullopt;
    const QStringList arguments =
        timecodeArguments(timecodeFile_, *start, *length, recordingDateText(timecodeDate_), channelShortName, moment);
    auto writer = startCuewright(arguments);
    // Nothing to watch when Cuewright could not even start.
    if (!writer) return;
    timecodeWatches_.push_back({timecodeFile_, std::move(writer)});
    startSub->start();
}

bool Station::timecodeRunning(const QString& file) const {
    return std::any_of(timecodeWatches_.begin(), timecodeWatches_.end(), [&](const TimecodeWatch& watch) {
        return watch.file == file && watch.writer && !watch.writer->exitStatus();
    });
}

void Station::finishCutFile(bool waitForSubtitles) {
    // A rewrite still waiting for its first writer is done now: the program ends.
    if (waitForSubtitles && !subtitlesToRewrite_.isEmpty()) {
        const QString pending = std::exchange(subtitlesToRewrite_, QString());
        waitForTimecodeOf(pending);
        std::erase_if(timecodeWatches_, [&](const TimecodeWatch& watch) { return watch.file == pending; });
        if (pending == timecodeFile_) preStartSub_Timer();
        waitForTimecodeOf(pending);
    }
    const QString file = outputName();
    if (file.isEmpty() || file == cutFileSaid_ || !encoder) return;
    cutFileSaid_ = file;
    logEvent(texts::kRecordingFinished + file);
    if (file != timecodeFile_) return;  // its subtitles were never planned (made by hand)
    const std::optional<std::int32_t> planned = seconds(timecodeLength_);
    const qint64 recorded = encoder->statistics().archiveStatistics().fileDuration() / 1000;
    if (!planned || recorded >= *planned) {
        if (waitForSubtitles && preStartSub->isActive()) preStartSub_Timer();
    } else {
        // Cue k covers second k: the cues run up to the last second begun.
        timecodeLength_ = lengthTextOfSeconds(recorded);
        if (!preStartSub->isActive()) {
            // Its writer ran with the planned length: written again, once it
            // is done. The window is not held for it: a writer still running
            // is waited for by the watch's timer.
            if (!waitForSubtitles && timecodeRunning(file)) {
                subtitlesToRewrite_ = file;
                return;
            }
            waitForTimecodeOf(file);
            std::erase_if(timecodeWatches_, [&](const TimecodeWatch& watch) { return watch.file == file; });
        }
        preStartSub_Timer();
    }
    if (waitForSubtitles) {
        waitForTimecodeOf(file);
        // Its line on the log and its marker gone, as the watch would have done.
        std::erase_if(timecodeWatches_, [&](const TimecodeWatch& watch) { return watch.file == file && watchTimecode(watch); });
    }
}

void Station::waitForTimecodeOf(const QString& file) {
    constexpr auto kLongestWait = std::chrono::seconds(20);
    const auto until = std::chrono::steady_clock::now() + kLongestWait;
    for (const TimecodeWatch& watch : timecodeWatches_) {
        if (watch.file != file || !watch.writer) continue;
        while (!watch.writer->exitStatus() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

namespace {

// A Cuewright that ended without leaving its stop marker has failed; the
// operator learns it instead of waiting for a line that never comes.
bool writerFailed(const std::shared_ptr<olvo::platform::ChildProcess>& writer, std::optional<int> statusBeforeLook,
                  const QString& stopMarker) {
    return writer && statusBeforeLook && !fileExists(stopMarker);
}

}  // namespace

bool Station::watchTimecode(const TimecodeWatch& watch) {
    if (watch.file.size() < 4) return true;
    // The status is read before the markers: a writer that ended with success
    // has renamed its marker by then.
    const std::optional<int> status = watch.writer ? watch.writer->exitStatus() : std::nullopt;
    const QString stopMarker = markerPath(watch.file, QStringLiteral(".stopsub"));
    if (writerFailed(watch.writer, status, stopMarker)) {
        logEvent(texts::kTimecodeFailed.arg(*status));
        return true;
    }
    if (makeTimecode == 0) return false;  // not reported; the stop marker stays
    if (fileExists(markerPath(watch.file, QStringLiteral(".startsub")))) logTimecodeWorking();
    if (!fileExists(stopMarker)) return false;
    logEvent(texts::kTimecodeFinished);
    std::error_code ec;
    std::filesystem::remove(stopMarker.toStdString(), ec);
    // Cuewright also leaves its stop marker when it could not write the file.
    const QString subtitle = markerPath(watch.file, QStringLiteral(".sub"));
    if (!fileExists(subtitle)) logEvent(texts::kSubtitleMissing + subtitle);
    return true;
}

// Without a Cuewright of its own to watch, the markers of the file being
// written are watched.
void Station::startSub_Timer() {
    if (timecodeWatches_.empty()) {
        const QString output = outputName();
        if (output.size() >= 4 && watchTimecode({output, nullptr})) startSub->stop();
        return;
    }
    std::erase_if(timecodeWatches_, [this](const TimecodeWatch& watch) { return watchTimecode(watch); });
    // A cut file's subtitles, written again to its real length once the
    // writer of its planned length has ended.
    if (!subtitlesToRewrite_.isEmpty() && !timecodeRunning(subtitlesToRewrite_)) {
        const QString file = std::exchange(subtitlesToRewrite_, QString());
        std::erase_if(timecodeWatches_, [&](const TimecodeWatch& watch) { return watch.file == file; });
        if (file == timecodeFile_) preStartSub_Timer();
    }
    if (timecodeWatches_.empty()) startSub->stop();
}

}  // namespace olvo::recorder
