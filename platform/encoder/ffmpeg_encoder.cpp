/*
 * Runs one recording at a time behind the Encoder interface. start() gathers the settings of the
 * source group and the output file, begins the capture on the caller's thread so that a failure
 * reaches the caller as an exception, and leaves the encoding to a worker thread. stop(), or the
 * next start() after a recording that ended by itself, joins that thread and releases the
 * Recording. The worker reports its end through an atomic state and a failure kept behind a mutex.
 * The pointer to the recording has no lock, so start, stop and the queries that use it belong on
 * one thread.
 */
#include "platform/encoder/ffmpeg_encoder.h"

#include "platform/loudness/loudness_tap.h"

#include "platform/encoder/encoder_log.h"
#include "platform/encoder/encoding_profile.h"
#include "platform/audio/capture_hub.h"
#include "platform/encoder/recording.h"

#include <QString>

namespace olvo::encoder {

bool ffmpegEncodingAvailable() {
    return av_guess_format("asf", nullptr, nullptr) != nullptr && avcodec_find_encoder_by_name("wmav2") != nullptr;
}

std::unique_ptr<Encoder> createFfmpegEncoder() {
    if (!ffmpegEncodingAvailable())
        throw EncoderError(kComponentMissing, "FFmpeg has no ASF writer or Windows Media Audio encoder.");
    return std::make_unique<FfmpegEncoder>();
}

FfmpegEncoder::FfmpegEncoder() : loudness_(std::make_shared<loudness::LoudnessTap>()) {
    // The libraries' own chatter goes to a logging category of its own.
    routeFfmpegLog();
}

// A std::thread destroyed while still joinable ends the process, so the worker is joined here even
// when nobody called stop().
FfmpegEncoder::~FfmpegEncoder() { stop(); }

void FfmpegEncoder::checkProfile(const std::string& xml) {
    const EncodingProfile profile = parseEncodingProfile(xml);
    if (profile.video) {
        const std::string name = videoEncoderName(profile.video->fourcc);
        // Two cases share this failure: a code the table does not know, and an encoder this FFmpeg
        // was built without. Unreadable profiles have already failed in the parser with
        // kProfileUnusable.
        if (name.empty() || !avcodec_find_encoder_by_name(name.c_str()))
            throw EncoderError(kVideoCodecMissing, "No encoder for the video format " + profile.video->fourcc + ".");
    }
}

namespace {

// Checks everything that can be refused before a recording exists, so a bad setting throws without
// touching the state or the figures. Only the first source group is used.
RecordingSetup gatherSetup(const SourceGroupCollection& groups, const OutputFile& file, bool autoStop) {
    if (groups.count() == 0) throw EncoderError(kInvalidArgument, "There is no source group.");
    const SourceGroup& group = groups.item(0);
    const Source* audio = group.source(SourceKind::Audio);
    if (!audio || audio->input().empty()) throw EncoderError(kInvalidArgument, "The source group has no audio input.");
    if (group.profile().empty()) throw EncoderError(kProfileUnusable, "The source group has no profile.");
    RecordingSetup setup;
    setup.profile = parseEncodingProfile(group.profile());
    setup.audioInput = audio->input();
    // A video input is demanded only for a WMA file; with a sound format the profile may describe
    // video and no video source is needed.
    if (setup.profile.video && file.format() == OutputFormat::Wma) {
        const Source* video = group.source(SourceKind::Video);
        if (!video || video->input().empty()) throw EncoderError(kInvalidArgument, "The profile needs a video input.");
        setup.videoInput = video->input();
    }
    if (file.localFileName().empty()) throw EncoderError(kInvalidArgument, "The output file has no name.");
    setup.outputPath = file.localFileName();
    setup.recordLength = file.recordLength();
    setup.autoStop = autoStop;
    setup.startAt = file.startTime();
    setup.filePeriod = file.filePeriod();
    setup.nameFile = file.fileNamer();
    setup.fileFinished = file.finishedHook();
    if (file.bitrate() > 0)
        if (const std::string refusal = bitrateRefusal(file.format(), file.bitrate()); !refusal.empty())
            throw EncoderError(kProfileUnusable, "The bit rate " + std::to_string(file.bitrate()) + " cannot be used: " + refusal + ".");
    setup.format = file.format();
    // 0 stands for the format's default; only a rate the caller chose goes through the refusal
    // check above.
    setup.bitrate = file.bitrate() > 0 ? file.bitrate() : defaultBitrate(file.format());
    setup.stationName = file.stationName();
    // A sound format holds the sound alone: the profile's video is the design's file's.
    if (setup.format != OutputFormat::Wma) setup.profile.video.reset();
    // The record length is what carries the first file to its first boundary, so without one there
    // is no moment to switch at.
    if (setup.filePeriod.count() > 0 && (!setup.nameFile || setup.recordLength <= 0))
        throw EncoderError(kInvalidArgument, "Continuous logging needs a file namer and the first file's length.");
    return setup;
}

QString hex(HResult number) {
    // The cast keeps a negative number from printing with a sign: -2147024809 becomes 0x80070057.
    return QStringLiteral("0x") + QString::number(static_cast<std::uint32_t>(number), 16).rightJustified(8, QChar('0')).toUpper();
}

}  // namespace

void FfmpegEncoder::joinFinishedRecording() {
    // A recording that ended by itself leaves its thread joinable. Stopped is the last thing the
    // worker sets, so this join hardly waits.
    if (worker_.joinable() && state_.load() == RunState::Stopped) {
        worker_.join();
        releaseRecording();
    }
}

// What the caller may still ask about an ended recording outlives it.
void FfmpegEncoder::releaseRecording() {
    // The name and the untaken switches must be read before the reset destroys their owner. Call
    // this only after the worker is joined, since it uses the recording to its end.
    if (!recording_) return;
    lastFile_ = recording_->currentFile();
    std::vector<FileSwitch> left = recording_->takeSwitches();
    pendingSwitches_.insert(pendingSwitches_.end(), left.begin(), left.end());
    recording_.reset();
}

std::string FfmpegEncoder::currentFileName() const {
    if (recording_) {
        // An empty name from the recording falls back to the last file, then to the configured
        // name.
        std::string current = recording_->currentFile();
        if (!current.empty()) return current;
    }
    return lastFile_.empty() ? outputFile().localFileName() : lastFile_;
}

std::int64_t FfmpegEncoder::quietMilliseconds() const {
    // Multiplying first keeps the fraction of a second: at 44 100 frames a second, 22 050 frames
    // give 500 ms, where dividing first would give 0.
    return figures_.quietFrames.load() * 1000 / audio::kSampleRate;
}

void FfmpegEncoder::setLoudnessMeasured(bool measured) {
    // The tap is handed over in start(), so a change here counts from the next start. Switching on
    // what is already on keeps the same tap.
    if (!measured) loudness_.reset();
    else if (!loudness_) loudness_ = std::make_shared<loudness::LoudnessTap>();
}

std::vector<FileSwitch> FfmpegEncoder::takeFileSwitches() {
    // Switches left from a released recording come before those of the present one, and the
    // exchange empties the list so that none is reported twice.
    std::vector<FileSwitch> switches = std::exchange(pendingSwitches_, {});
    if (recording_) {
        std::vector<FileSwitch> more = recording_->takeSwitches();
        switches.insert(switches.end(), more.begin(), more.end());
    }
    return switches;
}

void FfmpegEncoder::start() {
    joinFinishedRecording();
    // Still joinable after the call above means a recording that has not ended.
    if (worker_.joinable()) throw EncoderError(kUnexpected, "The encoder is already running.");
    RecordingSetup setup = gatherSetup(groups(), outputFile(), autoStop());
    setup.loudness = loudness_;

    figures_.bytes = 0;
    figures_.milliseconds = 0;
    figures_.audioBits = 0;
    figures_.audioSamples = 0;
    figures_.overruns = 0;
    figures_.switches = 0;
    figures_.switchMicros = 0;
    figures_.longestSwitchMicros = 0;
    figures_.picturesWritten = 0;
    figures_.picturesEncoded = 0;
    figures_.picturesDecoded = 0;
    figures_.soundWakeUps = 0;
    figures_.quietFrames = 0;
    lastFile_.clear();
    // Switches of the previous recording that were not taken by now are dropped.
    pendingSwitches_.clear();
    keepFailure(std::nullopt);
    state_ = RunState::Starting;
    try {
        recording_ = std::make_unique<Recording>(setup, figures_);
        recording_->beginCapture();
    } catch (const EncoderError& error) {
        recording_.reset();
        state_ = RunState::Stopped;
        qCWarning(lcEncoder).noquote() << "The recording of" << QString::fromStdString(setup.outputPath)
                                       << "cannot start:" << hex(error.number())
                                       << QString::fromStdString(error.description());
        throw;
    } catch (...) {
        recording_.reset();
        state_ = RunState::Stopped;
        throw;
    }
    qCInfo(lcEncoder).noquote() << "Recording" << QString::fromStdString(setup.outputPath);
    // Set before the thread exists: a recording that ends at once sets Stopped, and a later
    // Running would overwrite it for good.
    state_ = RunState::Running;
    worker_ = std::thread([this, path = QString::fromStdString(setup.outputPath)] {
        std::optional<EncoderError> failure = recording_->run();
        // Named by the file being written when it failed, not the run's first.
        if (failure)
            qCWarning(lcEncoder).noquote() << "The recording of" << QString::fromStdString(recording_->currentFile())
                                           << "ended by a failure:" << hex(failure->number())
                                           << QString::fromStdString(failure->description());
        else
            qCInfo(lcEncoder).noquote() << "Recording of" << path << "finished"
                                        << (recording_->currentFile() == path.toStdString()
                                                ? QString()
                                                : QStringLiteral("(its last file: %1)")
                                                      .arg(QString::fromStdString(recording_->currentFile())));
        // Kept before the state changes, so whoever sees Stopped already finds the reason in
        // failure().
        keepFailure(std::move(failure));
        state_ = RunState::Stopped;
    });
}

void FfmpegEncoder::keepFailure(std::optional<EncoderError> failure) {
    std::lock_guard lock(failureMutex_);
    failure_ = std::move(failure);
}

std::optional<EncoderError> FfmpegEncoder::failure() const {
    std::lock_guard lock(failureMutex_);
    return failure_;
}

void FfmpegEncoder::stop() {
    if (!worker_.joinable()) return;
    RunState running = RunState::Running;
    // Only Running turns into Stopping; if the worker has just set Stopped by itself, that stays.
    state_.compare_exchange_strong(running, RunState::Stopping);
    recording_->requestStop();
    worker_.join();
    releaseRecording();
    state_ = RunState::Stopped;
}

StreamStatistics& FfmpegEncoder::streamStatistics(SourceKind kind, int mediaIndex, int streamIndex) {
    if (kind != SourceKind::Audio || mediaIndex != 0 || streamIndex != 0)
        throw EncoderError(kInvalidArgument, "Only the audio stream has statistics.");
    // The encoder is its own audio stream's statistics, so the reference lives as long as the
    // encoder.
    return *this;
}

std::int32_t FfmpegEncoder::bitrate() const {
    const std::int64_t samples = figures_.audioSamples.load();
    const int rate = figures_.audioSampleRate.load();
    if (samples <= 0 || rate <= 0) return 0;
    // Average over the sound encoded so far: 1 280 000 bits for 441 000 samples at 44 100 Hz are
    // 10 seconds, so 128 000 bits a second.
    return static_cast<std::int32_t>(figures_.audioBits.load() * rate / samples);
}

bool FfmpegEncoder::switchFormatAtNextFile(OutputFormat format, int bitrate) {
    // Without a recording there is no next file to change, so the answer is false.
    return recording_ && recording_->switchFormatAtNextFile(format, bitrate);
}

}  // namespace olvo::encoder
