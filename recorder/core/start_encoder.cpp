// Building and starting a recording: a fresh encoder with the station's sound
// card and the background video, the station's profile, the recording's file
// name and length. Every failure becomes a log line and, for the known cases,
// a message.

#include "recorder/core/station.h"
#include "recorder/core/sealing.h"

#include "platform/services/clock.h"
#include "recorder/core/texts.h"
#include "recorder/core/time_text.h"

#include <QTimer>

#include <algorithm>

namespace olvo::recorder {

using olvo::encoder::EncoderError;
using olvo::encoder::HResult;
using olvo::platform::MessageIcon;

namespace texts = olvo::recorder::texts;

namespace {

QString withoutColons(QString text) { return text.remove(QChar(':')); }

std::string local(const QString& text) { return text.toStdString(); }

}  // namespace

void Station::showMessage(const QString& text, MessageIcon icon) { emit operatorMessage(text, icon); }

// A fresh encoder with its sources and profile.
olvo::encoder::OutputFile& Station::buildEncoder() {
    auto fresh = olvo::encoder::createEncoder();
    // The statistics belong to the encoder being released.
    encoderStats_ = nullptr;
    fileStats_ = nullptr;
    audioStats_ = nullptr;
    encoder_ = std::move(fresh);

    olvo::encoder::SourceGroup& group = encoder_->sourceGroups().add("SG1");
    olvo::encoder::Source& audio = group.addSource(olvo::encoder::SourceKind::Audio);
    olvo::encoder::Source& video = group.addSource(olvo::encoder::SourceKind::Video);
    audio.setInput(local(QStringLiteral("Device://") + soundCard_), "", "");
    encProfile_ = encodingProfileResource();
    group.setProfile(local(encProfile_));
    video.setInput(local(settings_.encVideo), "", "");
    openSealer();
    encoder_->file().setFinishedHook(sealingHook(sealer_));
    encoder_->file().setFormat(outputFormat_, outputBitrate_);
    encoder_->file().setStationName(local(settings_.channelName));
    return encoder_->file();
}

// The whole second the recording's name carries: the second of the click in
// now mode, the start time of today in once and daily mode (the monitor fires
// within the ten seconds after it).
QDateTime Station::namedSecond() {
    const QDateTime now = olvo::platform::clock().now();
    if (schedule_.mode == StartMode::Now) return wholeSecondOf(now);
    return passOfClock(now.date(), timeOfDaySeconds(startTime()).value_or(0), now);
}

// The file name, the record length and the figures that show them. The
// recording begins with the sound captured at the named second, whenever the
// start came, so the name, the subtitles and the sound agree.
void Station::nameAndLength(olvo::encoder::OutputFile& file) {
    dateStamp_ = dateText().remove(QChar('.'));
    const QDateTime named = namedSecond();
    if (schedule_.mode == StartMode::Now) setScheduleTextAndShow(ScheduleField::Start, named.toString(QStringLiteral("HH:mm:ss")));
    const QString start = withoutColons(startTime());
    const QString length = withoutColons(duration());
    file.setLocalFileName(local(recordingFileName(settings_.mediaDir, settings_.channelShortName, dateStamp_, start, length,
                                                  recordingExtension())));
    file.setStartTime(olvo::encoder::WallTime(std::chrono::milliseconds(named.toMSecsSinceEpoch())));

    const QString shown = formatDurationText(duration());
    const std::optional<int> seconds = timeOfDaySeconds(shown);
    if (!seconds) throw EncoderError(olvo::encoder::kInvalidData, texts::kLengthNotATime + local(duration()));
    file.setRecordLength(static_cast<std::int64_t>(*seconds) * 1000);
    setScheduleTextAndShow(ScheduleField::Duration, shown);

    // A bar needs a maximum above its minimum, or it turns into a busy indicator.
    figures_.progressMaximum = std::max(1, *seconds * kProgressStepsPerSecond);
    emit figuresChanged(figures_);
}

// What the monitor shows, and the station as it is while recording.
void Station::showRecording() {
    encoderStats_ = &encoder_->statistics();
    fileStats_ = &encoderStats_->archiveStatistics();
    audioStats_ = &encoderStats_->streamStatistics(olvo::encoder::SourceKind::Audio, 0, 0);
    showArmed(true);
    emit startModesLocked();
    // (Continuous files and the rest of a daily slot plan their own.)
    if (!continuousArmed_ && !restOfSlot_) timecode_->plan(outputName(), startTime(), duration(), dateStamp_, startMoment());
}

// A failure of the disk or the file is said with its cause, as a failure
// while writing is; only what the station cannot name is "unknown".
void Station::logUnknownFailure(const EncoderError& failure) {
    if (isFileFailure(failure.number())) {
        logEvent(texts::kFileNotWritable.arg(outputName(), failureCause(failure.number()))
                     .arg(failure.number())
                     .arg(QString::fromStdString(failure.description())));
        return;
    }
    logEvent(texts::kUnknownError + QString::number(failure.number()) + QChar(' ') +
             QString::fromStdString(failure.description()));
}

// The file is held by another process: record under the warning name instead.
void Station::recordUnderFallbackName() {
    Timer1->stop();
    logEvent(texts::kFileInUseBefore + outputName() + texts::kFileInUseAfter);
    encoder_->file().setLocalFileName(local(fallbackFileName(outputName(), texts::kFallbackSuffix)));
    logEvent(texts::kFallbackNameUsed + outputName());
    try {
        watchQuietOf(*encoder_);
        encoder_->start();
    } catch (const EncoderError& again) {
        // No third name: the operator sees the failure and the red status.
        logUnknownFailure(again);
        encoderError_ = true;
        return;
    }
    Timer1->start();
    logEvent(texts::kArticle + outputName() + texts::kRecordingStartedAfter + QStringLiteral("\r\n") +
             texts::kNextRecordingWillNotStart);
    encoderError_ = true;
    showRecording();
}

void Station::handleStartFailure(const EncoderError& failure) {
    const HResult number = failure.number();
    if (number == olvo::encoder::kComponentMissing) {
        reportEncoderMissing();
    } else if (number == olvo::encoder::kProfileUnusable) {
        Timer1->stop();
        showMessage(texts::kProfileUnusable, MessageIcon::None);
        logEvent(texts::kProfileUnusable);
    } else if (number == olvo::encoder::kCaptureDeviceUnusable) {
        Timer1->stop();
        logEvent(texts::kNoSoundCardSelected);
        showMessage(texts::kSoundCardSettingsWrong, MessageIcon::None);
    } else if (number == olvo::encoder::kInvalidArgument) {
        Timer1->stop();
        showMessage(texts::kCodecErrorMessage, MessageIcon::Critical);
        logEvent(texts::kCodecErrorLog);
    } else if (number == olvo::encoder::kVideoCodecMissing) {
        logEvent(texts::kVideoCodecMissingLog + encProfile_);
        showMessage(texts::kVideoCodecMissingMessage + encProfile_, MessageIcon::None);
    } else if (number == olvo::encoder::kFileInUse) {
        recordUnderFallbackName();
    } else {
        logUnknownFailure(failure);
    }
}

void Station::startEncoderOrThrow() {
    olvo::encoder::OutputFile& file = buildEncoder();
    nameAndLength(file);
    encoder_->setAutoStop(true);
    if (schedule_.mode == StartMode::Now) logEvent(texts::kStartingNow);
    watchQuietOf(*encoder_);
    encoder_->start();
    showRecording();
}

void Station::StartEncoder() {
    try {
        startEncoderOrThrow();
    } catch (const EncoderError& failure) {
        handleStartFailure(failure);
    }
}

void Station::touchEncoder() {
    if (!encoder_) encoder_ = olvo::encoder::createEncoder();
    encoder_->file().setLocalFileName("");
}

bool Station::ensureEncoder() {
    if (encoder_) return true;
    try {
        touchEncoder();
    } catch (const EncoderError&) {
        endForMissingEncoder();
        return false;
    }
    return true;
}

// At a recording's start: the message, the log line, and the program ends.
void Station::reportEncoderMissing() {
    showMessage(texts::kEncoderMissing, MessageIcon::Critical);
    logEvent(texts::kEncoderMissingLogPrefix + texts::kEncoderMissing);
    emit fatalFailure(texts::kEncoderMissing);
}

// At a tick: the message, and the program ends (nothing is saved, the log is
// not closed).
void Station::endForMissingEncoder() {
    showMessage(texts::kEncoderMissing, MessageIcon::Critical);
    emit fatalFailure(texts::kEncoderMissing);
}

QDateTime Station::startMoment() const {
    const std::optional<olvo::encoder::WallTime> start = encoder_ ? encoder_->file().startTime() : std::nullopt;
    if (!start) return {};
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(start->time_since_epoch()).count());
}

QString Station::outputName() const {
    return encoder_ ? QString::fromStdString(encoder_->currentFileName()) : QString();
}

qint64 Station::recordedMilliseconds() const { return fileStats_ ? fileStats_->fileDuration() : 0; }

bool Station::isRecording() const { return encoder_ && encoder_->runState() == olvo::encoder::RunState::Running; }

}  // namespace olvo::recorder
