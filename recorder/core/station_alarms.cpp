// The station's alarms: dead air watched at every monitor tick while a
// recording runs, and every alarm raised and cleared once.

#include "recorder/core/station.h"

#include "platform/services/clock.h"
#include "recorder/core/alarm_history.h"
#include "recorder/core/sound_faults.h"
#include "recorder/core/texts.h"

namespace olvo::recorder {

namespace texts = olvo::recorder::texts;

void Station::watchQuietOf(olvo::encoder::Encoder& encoder) {
    encoder.watchQuiet(alarms_.silenceAmplitude());
    watchSoundOf(encoder, alarms_);
}

namespace {

// A recording whose file has not grown this long is stuck.
constexpr qint64 kStillSeconds = 20;
// A recording written again for this long clears the write failure.
constexpr qint64 kRunsAgainSeconds = 5;
// A finished file this much shorter than planned raises the alarm (the first
// file of a run may begin a little late, while its card opens).
constexpr qint64 kShortBySeconds = 5;

}  // namespace

void Station::raiseAlarm(AlarmKind kind, const QString& text, bool logged) { raised_.raise(kind, text, logged); }

void Station::clearAlarm(AlarmKind kind, const QString& text) { raised_.clear(kind, text); }

// An alarm whose text changes while it is up (how much space is left): the
// new text is shown, not sent again.
void Station::sayAlarm(AlarmKind kind, const QString& text) { raised_.say(kind, text); }

// A loss during a recording turns the status red until the card is back
// (the recording goes on with silence in the gap).
namespace {

// A network stream's loss is its own alarm: the card is this machine's, the stream is not.
bool isStream(const QString& card) { return card.startsWith(QStringLiteral("stream:")); }
AlarmKind lossKindOf(const QString& card) { return isStream(card) ? AlarmKind::StreamLost : AlarmKind::CardLost; }
QString lostText(const QString& card) { return (isStream(card) ? texts::kStreamLost : texts::kSoundCardLost) + card; }
QString backText(const QString& card) { return (isStream(card) ? texts::kStreamBack : texts::kSoundCardBack) + card; }

}  // namespace

void Station::cardLost(const QString& card, const QString& reason) {
    raiseAlarm(lossKindOf(card), lostText(card) + texts::kSoundCardLostAfter + reason + QChar(')'));
    lastError_ = log_.lastLine();
    noteStateChanged();
    if (isRecording()) {
        encoderError_ = true;
        cardLossShown_ = true;
    }
}

void Station::cardBack(const QString& card) {
    clearAlarm(lossKindOf(card), backText(card));
    if (cardLossShown_) encoderError_ = false;
    cardLossShown_ = false;
}

// A loss said before a restart: the card as it is found now settles it.
void Station::settleCarriedCardLoss(bool lostNow, bool runningNow) {
    const AlarmKind kind = lossKindOf(soundCard_);
    if (!alarmCarried(kind)) return;
    if (lostNow)
        raiseAlarm(kind, lostText(soundCard_) + texts::kSoundCardLostAfter + QChar(')'));
    else if (runningNow)
        clearAlarm(kind, backText(soundCard_));
}

// At start-up: the alarms up when the station last ran are up again (on the
// status, the red light), each cleared or raised again once its cause is seen.
void Station::readCarriedAlarms() {
    raised_.readCarried();
    // What start-up itself has looked at already.
    if (alarmCarried(AlarmKind::LogUnwritable) && !log_.failing())
        clearAlarm(AlarmKind::LogUnwritable, texts::kLogFileWritable.arg(log_.fileName()));
}

// Every monitor tick: dead air, a stuck file, the disk's floor, and a
// failure's alarm cleared once a recording has been written again for a
// little while.
void Station::watchAir() {
    watchSilence();
    watchSoundFaults(*this);
    watchGrowth();
    noteWriteRate();
    if (floorCheckDue()) checkDiskFloor(true);
    if (alarmRaised(AlarmKind::WriteFailure) && recordingRunsAgain()) writeFailureOver(outputName());
}

// The failure's alarm cleared and its red status with it (a lost card keeps
// the status red until it is back).
void Station::writeFailureOver(const QString& file) {
    clearAlarm(AlarmKind::WriteFailure, texts::kRecordingRunsAgain + file);
    if (!alarmRaised(AlarmKind::CardLost) && !alarmRaised(AlarmKind::StreamLost)) encoderError_ = false;
}

// The recording's file (a new encoder's, after a failure) has been written
// and has grown for a few seconds of sound.
bool Station::recordingRunsAgain() const {
    if (!isRecording()) return false;
    const auto& file = encoder_->statistics().archiveStatistics();
    return file.fileSize() > 0 && file.fileDuration() >= kRunsAgainSeconds * 1000;
}

// Only a file that has begun to be written is watched (its header is there).
void Station::watchGrowth() {
    const std::int64_t size = isRecording() ? encoder_->statistics().archiveStatistics().fileSize() : 0;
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
// first louder sound (or the end of the recording) clears it. Dead air said
// before a restart stays up until the new recording has shown sound (cleared)
// or silence for the set time again (raised again).
void Station::watchSilence() {
    const bool recording = isRecording();
    const std::int64_t quietMs = recording ? encoder_->quietMilliseconds() : 0;
    if (alarmCarried(AlarmKind::Silence)) {
        const std::int64_t recordedMs = recording ? encoder_->statistics().archiveStatistics().fileDuration() : 0;
        const bool soundHeard = recordedMs >= 2000 && quietMs + 1000 < recordedMs;
        if (quietMs < static_cast<std::int64_t>(alarms_.silenceSeconds) * 1000 && !soundHeard) return;
    }
    if (quietMs >= static_cast<std::int64_t>(alarms_.silenceSeconds) * 1000) {
        longestQuietMs_ = std::max(longestQuietMs_, quietMs);
        raiseAlarm(AlarmKind::Silence, texts::kSilenceAlarm.arg(alarms_.silenceSeconds));
    } else if (alarmRaised(AlarmKind::Silence)) {
        clearAlarm(AlarmKind::Silence, texts::kSilenceCleared.arg(longestQuietMs_ / 1000));
        longestQuietMs_ = 0;
    }
    if (alarmRaised(AlarmKind::Silence)) longestQuietMs_ = std::max(longestQuietMs_, quietMs);
}

}  // namespace olvo::recorder
