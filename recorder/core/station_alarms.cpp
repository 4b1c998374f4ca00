// The station's alarms: dead air watched at every monitor tick while a
// recording runs, and every alarm raised and cleared once.

#include "recorder/core/station.h"

#include "platform/services/clock.h"
#include "recorder/core/texts.h"

namespace olvo::recorder {

namespace texts = olvo::recorder::texts;

void Station::watchQuietOf(olvo::encoder::Encoder& encoder) { encoder.watchQuiet(alarms.silenceAmplitude()); }

namespace {

// A recording whose file has not grown this long is stuck.
constexpr qint64 kStillSeconds = 20;
// A finished file this much shorter than planned raises the alarm (the first
// file of a run may begin a little late, while its card opens).
constexpr qint64 kShortBySeconds = 5;

}  // namespace

void Station::raiseAlarm(AlarmKind kind, const QString& text, bool logged) {
    if (!raisedAlarms_.emplace(kind, text).second) return;
    if (!logged) logEvent(text);
    if (!alarmActions_) alarmActions_ = new AlarmActions([this](const QString& line) { logEvent(line); }, this);
    alarmActions_->send(alarms, channelShortName, kind, true, text);
    emit alarmChanged(kind, true, text);
}

void Station::clearAlarm(AlarmKind kind, const QString& text) {
    if (raisedAlarms_.erase(kind) == 0) return;
    logEvent(text);
    if (!alarmActions_) alarmActions_ = new AlarmActions([this](const QString& line) { logEvent(line); }, this);
    alarmActions_->send(alarms, channelShortName, kind, false, text);
    emit alarmChanged(kind, false, text);
}

// Every monitor tick: dead air, a stuck file, and a failure's alarm cleared
// once a recording has run half a minute again.
void Station::watchAir() {
    watchSilence();
    watchGrowth();
    if (alarmRaised(AlarmKind::WriteFailure) && isRecording() && figures_.progress >= 30 * kProgressStepsPerSecond)
        clearAlarm(AlarmKind::WriteFailure, texts::kRecordingRunsAgain + outputName());
}

// Only a file that has begun to be written is watched (its header is there).
void Station::watchGrowth() {
    const std::int64_t size = isRecording() ? encoder->statistics().archiveStatistics().fileSize() : 0;
    const QDateTime now = olvo::platform::clock().now();
    if (size <= 0 || size != grownSize_ || !grownAt_.isValid()) {
        grownSize_ = size;
        grownAt_ = now;
        if (alarmRaised(AlarmKind::NotGrowing))
            clearAlarm(AlarmKind::NotGrowing, size > 0 ? texts::kRecordingGrowsAgain + outputName()
                                                       : texts::kRecordingNotWatched);
        return;
    }
    if (grownAt_.secsTo(now) >= kStillSeconds)
        raiseAlarm(AlarmKind::NotGrowing, texts::kRecordingNotGrowing.arg(kStillSeconds).arg(outputName()));
}

void Station::checkFileLength(const olvo::encoder::FileSwitch& finished, qint64 plannedSeconds) {
    if (finished.finishedFrames == 0 || plannedSeconds <= 0) return;  // not counted
    const qint64 seconds = static_cast<qint64>(finished.finishedFrames / 44100);
    if (seconds + kShortBySeconds < plannedSeconds)
        raiseAlarm(AlarmKind::ShortFile, texts::kShortFile.arg(QString::fromStdString(finished.finished))
                                             .arg(seconds)
                                             .arg(plannedSeconds));
    else if (alarmRaised(AlarmKind::ShortFile))
        clearAlarm(AlarmKind::ShortFile, texts::kFileFullLength + QString::fromStdString(finished.finished));
}

// Both channels below the threshold for the set time while recording; the
// first louder sound (or the end of the recording) clears it.
void Station::watchSilence() {
    const bool recording = isRecording();
    const std::int64_t quietMs = recording ? encoder->quietMilliseconds() : 0;
    if (quietMs >= static_cast<std::int64_t>(alarms.silenceSeconds) * 1000) {
        longestQuietMs_ = std::max(longestQuietMs_, quietMs);
        raiseAlarm(AlarmKind::Silence, texts::kSilenceAlarm.arg(alarms.silenceSeconds));
    } else if (alarmRaised(AlarmKind::Silence)) {
        clearAlarm(AlarmKind::Silence, texts::kSilenceCleared.arg(longestQuietMs_ / 1000));
        longestQuietMs_ = 0;
    }
    if (alarmRaised(AlarmKind::Silence)) longestQuietMs_ = std::max(longestQuietMs_, quietMs);
}

}  // namespace olvo::recorder
