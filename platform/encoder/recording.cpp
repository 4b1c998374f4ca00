#include "platform/encoder/recording.h"

#include "platform/encoder/encoder.h"
#include "platform/encoder/encoder_log.h"
#include "platform/encoder/file_period.h"
#include "platform/encoder/sound_format_header.h"
#include "platform/encoder/recorded_sound.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace olvo::encoder {
namespace {

constexpr char kDevicePrefix[] = "Device://";
// How much sound may wait for the encoder before the oldest is dropped (and
// counted as an overrun): far more than a busy machine ever needs.
constexpr std::size_t kMaxQueuedFrames = 30 * audio::kSampleRate;
// The encoder wakes for a quarter of a second of sound at a time (or when
// that long has passed), not for every piece the card hands out: a few
// wake-ups a second instead of twenty. What it writes is the same.
constexpr std::size_t kFramesPerWake = audio::kSampleRate / 4;
constexpr auto kLongestWait = std::chrono::milliseconds(250);
constexpr auto kFlushInterval = std::chrono::milliseconds(500);
constexpr auto kSyncInterval = std::chrono::seconds(1);
constexpr int kIoBufferSize = 64 * 1024;
// How far the first frame of a file may lie from the boundary it is named by
// before the file is named by its own start instead (the card's clock drifted
// from the machine's that far, or the wall clock was set).
constexpr auto kBoundaryTolerance = std::chrono::milliseconds(20);
// A start moment further back than the recent sound a device keeps, or further
// ahead than this, is out of reach: the recording starts with the live sound.
constexpr auto kFutureStartLimit = std::chrono::seconds(2);
// Names tried for a file of continuous logging whose name is taken.
constexpr int kLastNameSuffix = 99;

bool isDeviceInput(const std::string& input) {
    return input.size() > std::strlen(kDevicePrefix) &&
           strncasecmp(input.c_str(), kDevicePrefix, std::strlen(kDevicePrefix)) == 0;
}

int writeToFile(void* opaque, std::uint8_t* data, int size) {
    const int fd = *static_cast<int*>(opaque);
    int done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, static_cast<std::size_t>(size - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return AVERROR(errno);
        }
        done += static_cast<int>(n);
    }
    return size;
}

std::int64_t seekInFile(void* opaque, std::int64_t offset, int whence) {
    const int fd = *static_cast<int*>(opaque);
    if (whence & AVSEEK_SIZE) {
        const off_t here = ::lseek(fd, 0, SEEK_CUR);
        const off_t end = ::lseek(fd, 0, SEEK_END);
        ::lseek(fd, here, SEEK_SET);
        return end;
    }
    const off_t at = ::lseek(fd, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
}

// "x-R64.wmv" -> "x-R64-2.wmv": a file that must not overwrite another.
std::string withSuffix(const std::string& path, int n) {
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string base = hasExtension ? path.substr(0, dot) : path;
    const std::string extension = hasExtension ? path.substr(dot) : std::string();
    return base + "-" + std::to_string(n) + extension;
}

// A time in milliseconds, the time base the ASF muxer works in.
std::int64_t inMilliseconds(std::int64_t time, AVRational timeBase) {
    return time == AV_NOPTS_VALUE ? time : av_rescale_q(time, timeBase, AVRational{1, 1000});
}

long long millisecondsBetween(WallTime from, WallTime to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// FFmpeg's failures of a write carry the system's errno value.
HResult writeFailure(int error) {
    constexpr int kLastErrno = 4095;
    return error < 0 && -error <= kLastErrno ? fileFailure(AVUNERROR(error)) : kFail;
}

// "2026-03-14T14:20:00.123456Z": always as long, so that the header the
// trailer writes again is the size of the one written first.
std::string creationTimeText(WallTime time) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
    const auto seconds = static_cast<std::time_t>(micros / 1'000'000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", (utc.tm_year + 1900) % 10000, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(micros % 1'000'000));
    return text;
}

}  // namespace

Recording::Recording(const RecordingSetup& setup, RecordingFigures& figures)
    : setup_(setup), figures_(figures), audioFrame_(av_frame_alloc()), videoFrame_(av_frame_alloc()),
      packet_(av_packet_alloc()), videoPacket_(av_packet_alloc()) {
    if (!audioFrame_ || !videoFrame_ || !packet_ || !videoPacket_) throw EncoderError(kFail, "Out of memory.");
    framesLimit_ = static_cast<std::uint64_t>(setup_.recordLength) * audio::kSampleRate / 1000;
    openInputs();
    // Continuous logging never overwrites a file: a restart in the second of
    // an earlier file, or the repeated hour of a clock put back, gets a name
    // of its own.
    firstSoundExpected_ = setup_.startAt.value_or(std::chrono::system_clock::now());
    openFile(setup_.outputPath, setup_.filePeriod.count() > 0);
    const WallTime start = setup_.startAt.value_or(std::chrono::system_clock::now());
    fileEnd_ = start + std::chrono::milliseconds(setup_.recordLength);
    soundFileStart_ = setup_.startAt ? audio::captureTimeOf(*setup_.startAt) : audio::CaptureClock::now();
}

Recording::~Recording() {
    stopListening();
    if (output_) discardOutput();
    freeConvertBuffer();
}

void Recording::openInputs() {
    if (setup_.profile.video) {
        background_.emplace(setup_.videoInput);
        const VideoProfile& v = *setup_.profile.video;
        if (v.width > 0 && v.height > 0) background_->setOutputSize(v.width, v.height);
        frameSeconds_ = static_cast<double>(v.frameTime) / 1e7;
    }
    if (isDeviceInput(setup_.audioInput)) {
        const std::string device = setup_.audioInput.substr(std::strlen(kDevicePrefix));
        captureInput_ = openCaptureInput(device);
        // The silence of a network stream's outage says so.
        if (device.rfind("stream:", 0) == 0) lostCause_ = "stream_lost";
        if (!captureInput_) throw EncoderError(kCaptureDeviceUnusable, "There is no sound card named " + device + ".");
    } else {
        soundFile_.emplace(setup_.audioInput);
    }
}

// The output file with its encoders and header; under a name of its own
// (path-2.wmv, path-3.wmv, ...) when it must be new and the name is taken.
void Recording::openFile(const std::string& path, bool mustBeNew) {
    std::string chosen = path;
    for (int n = 2;; ++n) {
        try {
            openOutput(chosen, mustBeNew);
            break;
        } catch (const EncoderError& error) {
            if (error.number() != kFileExists || n > kLastNameSuffix) throw;
            qCInfo(lcEncoder).noquote() << "The file" << QString::fromStdString(chosen) << "exists; not overwritten";
            chosen = withSuffix(path, n);
        }
    }
    try {
        openAudioEncoder();
        if (background_) openVideoStream();
        av_dict_set(&muxer_->metadata, "creation_time", creationTimeText(firstSoundExpected_).c_str(), 0);
        if (!designFile()) describeSoundFile();
        if (!follows_.empty()) av_dict_set(&muxer_->metadata, kFollowsTag, follows_.c_str(), 0);
        writeHeader();
    } catch (...) {
        discardOutput();
        throw;
    }
    std::lock_guard lock(switchMutex_);
    filePath_ = chosen;
}

void Recording::openOutput(const std::string& path, bool mustBeNew) {
    output_ = std::make_unique<LockedOutput>(path, mustBeNew);
    openedPath_ = path;
    outputFd_ = output_->fd();
    try {
        if (avformat_alloc_output_context2(&muxer_, nullptr, outputMuxer(setup_.format), nullptr) < 0 || !muxer_)
            throw EncoderError(kComponentMissing, std::string("The ") + outputMuxer(setup_.format) + " writer is missing.");
        auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferSize));
        io_ = buffer ? avio_alloc_context(buffer, kIoBufferSize, 1, &outputFd_, nullptr,
                                          writeToFile, seekInFile)
                     : nullptr;
        if (!io_) {
            av_free(buffer);
            throw EncoderError(kFail, "Out of memory.");
        }
        io_->seekable = AVIO_SEEKABLE_NORMAL;
        muxer_->pb = io_;
    } catch (...) {
        discardOutput();
        throw;
    }
}

AVStream* Recording::addStream(const AVCodecContext* encoder) {
    AVStream* stream = avformat_new_stream(muxer_, nullptr);
    if (!stream || avcodec_parameters_from_context(stream->codecpar, encoder) < 0)
        throw EncoderError(kFail, "Out of memory.");
    stream->time_base = encoder->time_base;
    return stream;
}

void Recording::openAudioEncoder() {
    const AudioProfile& a = setup_.profile.audio;
    const std::string encoderName = designFile() ? audioEncoderName(a.formatTag) : outputAudioEncoder(setup_.format);
    const AVCodec* codec = avcodec_find_encoder_by_name(encoderName.c_str());
    if (!codec)
        throw EncoderError(kComponentMissing, designFile() ? std::string("The Windows Media Audio encoder is missing.")
                                                           : "The " + encoderName + " encoder is missing.");
    audioEncoder_.reset(avcodec_alloc_context3(codec));
    AVCodecContext* c = audioEncoder_.get();
    av_frame_unref(audioFrame_.get());  // a file before this one had its own
    c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    c->sample_rate = designFile() ? a.sampleRate : outputSampleRate(setup_.format);
    av_channel_layout_default(&c->ch_layout, a.channels);
    c->bit_rate = designFile() ? a.bitrate : takesBitrate(setup_.format) ? setup_.bitrate : 0;
    c->time_base = AVRational{1, c->sample_rate};
    if (muxer_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (const int error = avcodec_open2(c, codec, nullptr); error < 0)
        throw EncoderError(kProfileUnusable, "The audio encoder refuses the profile's values: " + avErrorText(error));
    audioStream_ = addStream(c);

    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    SwrContext* swr = nullptr;
    if (swr_alloc_set_opts2(&swr, &c->ch_layout, c->sample_fmt, c->sample_rate, &stereo, AV_SAMPLE_FMT_S16,
                            audio::kSampleRate, 0, nullptr) < 0 ||
        swr_init(swr) < 0) {
        swr_free(&swr);
        throw EncoderError(kProfileUnusable, "The sound cannot be converted to the profile's format.");
    }
    resampler_.reset(swr);
    frameSize_ = c->frame_size > 0 ? c->frame_size : kVariableFrameSamples;
    fifo_.reset(av_audio_fifo_alloc(c->sample_fmt, c->ch_layout.nb_channels, frameSize_ * 4));
    audioFrame_->nb_samples = frameSize_;
    audioFrame_->format = c->sample_fmt;
    audioFrame_->sample_rate = c->sample_rate;
    av_channel_layout_copy(&audioFrame_->ch_layout, &c->ch_layout);
    if (!fifo_ || av_frame_get_buffer(audioFrame_.get(), 0) < 0) throw EncoderError(kFail, "Out of memory.");
    figures_.audioSampleRate = c->sample_rate;
    // A decoder drops the encoder's delay (one frame) from the start of the
    // stream. That much silence goes first, so that the file's sound starts
    // with the first recorded sample instead of 46 ms later, and so fills the
    // record length to its end. (A sound format's container says the delay
    // itself: Ogg's pre-skip, the MP3 Info frame's LAME tag.)
    if (designFile()) addSilence(c->initial_padding);
}

// The first sound's time, and in a broadcast WAV file its bext chunk: the
// station, the first sample's date and time and its TimeReference. The
// muxer writes them into the header; once the first sound is known they are
// put right in place (SoundFormatHeader).
void Recording::describeSoundFile() {
    const std::int64_t micros =
        std::chrono::duration_cast<std::chrono::microseconds>(firstSoundExpected_.time_since_epoch()).count();
    if (setup_.format == OutputFormat::Opus)
        av_dict_set(&audioStream_->metadata, "creation_time", creationTimeText(firstSoundExpected_).c_str(), 0);
    if (setup_.format != OutputFormat::Wav) return;
    const BextStamp stamp = bextStampOf(micros);
    av_dict_set(&muxer_->metadata, "description", bextDescription(setup_.stationName, micros).c_str(), 0);
    av_dict_set(&muxer_->metadata, "originator", utf8Prefix(setup_.stationName, 32).c_str(), 0);
    av_dict_set(&muxer_->metadata, "originator_reference", "Olvo", 0);
    av_dict_set(&muxer_->metadata, "origination_date", stamp.date.c_str(), 0);
    av_dict_set(&muxer_->metadata, "origination_time", stamp.time.c_str(), 0);
    av_dict_set(&muxer_->metadata, "time_reference", std::to_string(stamp.timeReference).c_str(), 0);
    av_opt_set_int(muxer_->priv_data, "write_bext", 1, 0);
    // Past 4 GiB (a day at 44.1 kHz is 15 GiB) the file becomes RF64.
    av_opt_set(muxer_->priv_data, "rf64", "auto", 0);
}

// The video stream of the file being opened, from the recording's one video
// encoder (opened with the first file).
void Recording::openVideoStream() {
    if (!videoEncoder_) openVideoEncoder();
    videoStream_ = addStream(videoEncoder_.get());
}

void Recording::openVideoEncoder() {
    const VideoProfile& v = *setup_.profile.video;
    const AVCodec* codec = avcodec_find_encoder_by_name(videoEncoderName(v.fourcc).c_str());
    if (!codec) throw EncoderError(kVideoCodecMissing, "No encoder for the video format " + v.fourcc + ".");
    videoEncoder_.reset(avcodec_alloc_context3(codec));
    AVCodecContext* c = videoEncoder_.get();
    c->width = v.width > 0 ? v.width & ~1 : background_->width();
    c->height = v.height > 0 ? v.height & ~1 : background_->height();
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    av_reduce(&c->time_base.num, &c->time_base.den, v.frameTime, 10'000'000, 1 << 30);
    c->framerate = av_inv_q(c->time_base);
    // The profile's spacing is the longest allowed; every picture is in fact
    // coded as a key frame (see encodePicture).
    c->gop_size = v.keyFrameSpacing > 0
                      ? std::max<int>(1, static_cast<int>(std::llround(static_cast<double>(v.keyFrameSpacing) / v.frameTime)))
                      : 12;
    c->max_b_frames = 0;
    c->bit_rate = v.bitrate;
    // Constant bit rate with a one-second buffer, as the profile asks.
    c->rc_max_rate = v.bitrate;
    c->rc_buffer_size = v.bitrate;
    // The bit rate is what a picture may take at most. A still or simple
    // picture is not coded finer than the profile's quality asks (at 10 it
    // favours the frame rate over crisp pictures): it takes fewer bytes than
    // the rate allows, every second still a key frame.
    if (const auto floor = quantizerFloor(v.quality)) c->qmin = *floor;
    if (muxer_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (const int error = avcodec_open2(c, codec, nullptr); error < 0)
        throw EncoderError(kProfileUnusable, "The video encoder refuses the profile's values: " + avErrorText(error));
    background_->setOutputSize(c->width, c->height);
}

void Recording::writeHeader() {
    if (const int error = avformat_write_header(muxer_, nullptr); error < 0)
        throw EncoderError(writeFailure(error), "The file header cannot be written: " + avErrorText(error));
    headerWritten_ = true;
    // The header must reach the disk now: a start on a full disk fails here
    // instead of "recording" into nothing.
    avio_flush(io_);
    throwIfWriteFailed("The file header cannot be written:");
    figures_.bytes = avio_tell(io_);
    findHeaderLengths();
    lastFlush_ = lastSync_ = std::chrono::steady_clock::now();
}

// The places of the header's length fields, in the bytes just written.
void Recording::findHeaderLengths() {
    headerLengths_.reset();
    soundHeader_.reset();
    std::vector<std::uint8_t> header(static_cast<std::size_t>(std::max<std::int64_t>(avio_tell(io_), 0)));
    const bool read = ::pread(outputFd_, header.data(), header.size(), 0) == static_cast<ssize_t>(header.size());
    if (!designFile()) {
        const std::int64_t stamped =
            std::chrono::duration_cast<std::chrono::microseconds>(firstSoundExpected_.time_since_epoch()).count();
        if (read) soundHeader_.emplace(setup_.format, header, stamped);
        if (!soundHeader_ || !soundHeader_->stampFound())
            qCWarning(lcEncoder).noquote() << "The first sound's time was not found in the header of"
                                           << QString::fromStdString(openedPath_)
                                           << ": the file is placed by the second in its name";
        return;
    }
    if (read) headerLengths_ = AsfHeaderLengths::find(header);
    creationDateAt_.reset();
    playDurationAt_.reset();
    if (headerLengths_) {
        creationDateAt_ = headerLengths_->creationDateAt();
        playDurationAt_ = headerLengths_->playDurationAt();
        prerollMs_ = headerLengths_->prerollMs();
    }
    if (!headerLengths_)
        qCWarning(lcEncoder).noquote() << "The length fields of the header of" << QString::fromStdString(openedPath_)
                                       << "were not found: the file tells its length only once it is finished";
}

void Recording::discardOutput() {
    // The file was created (or emptied) by this recording and is still locked
    // by it: nobody else's data is removed.
    if (output_) ::unlink(openedPath_.c_str());
    closeOutput();
}

void Recording::closeOutput() {
    headerLengths_.reset();
    soundHeader_.reset();
    if (io_) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    if (muxer_) {
        muxer_->pb = nullptr;
        avformat_free_context(muxer_);
        muxer_ = nullptr;
    }
    output_.reset();  // closing the file releases the lock
}

// The moment of the first frame, on the capture clock, when the device can
// still give it (or soon will).
std::optional<audio::CaptureTime> Recording::firstFrameMoment() const {
    if (!setup_.startAt) return std::nullopt;
    const auto age = std::chrono::system_clock::now() - *setup_.startAt;
    if (age > audio::CaptureHub::kRecentSound - std::chrono::seconds(1) || age < -kFutureStartLimit) {
        qCWarning(lcEncoder).noquote() << "The start moment of" << QString::fromStdString(setup_.outputPath) << "is"
                                       << std::chrono::duration_cast<std::chrono::milliseconds>(age).count()
                                       << "ms away, beyond the recent sound: the recording starts with the live sound";
        return std::nullopt;
    }
    return audio::captureTimeOf(*setup_.startAt);
}

void Recording::beginCapture() {
    if (!captureInput_) return;
    inputOverrunsAtStart_ = captureInput_->overruns();
    if (const std::error_code error = captureInput_->subscribe(this, firstFrameMoment())) {
        discardOutput();
        throw EncoderError(kCaptureDeviceUnusable, setup_.audioInput + ": " + error.message());
    }
    captureInput_->keepLively(this);
    capturing_ = true;
}

void Recording::onFrames(const std::int16_t* interleaved, std::size_t frames, audio::CaptureTime firstFrame) {
    queueChunk(interleaved, frames, firstFrame, false);
}

void Recording::onFilledSilence(const std::int16_t* interleaved, std::size_t frames, audio::CaptureTime firstFrame) {
    queueChunk(interleaved, frames, firstFrame, true);
}

void Recording::queueChunk(const std::int16_t* interleaved, std::size_t frames, audio::CaptureTime firstFrame,
                           bool filled) {
    bool wake = false;
    {
        std::lock_guard lock(queueMutex_);
        while (queuedFrames_ + frames > kMaxQueuedFrames && !queue_.empty()) {
            queuedFrames_ -= queue_.front().samples.size() / audio::kChannels;
            queue_.pop_front();
            ++droppedChunks_;
        }
        queue_.push_back(
            {std::vector<std::int16_t>(interleaved, interleaved + frames * audio::kChannels), firstFrame, filled});
        queuedFrames_ += frames;
        wake = queuedFrames_ >= kFramesPerWake;
    }
    if (wake) queueChanged_.notify_one();
}

std::string Recording::currentFile() const {
    std::lock_guard lock(switchMutex_);
    return filePath_;
}

std::vector<FileSwitch> Recording::takeSwitches() {
    std::lock_guard lock(switchMutex_);
    return std::exchange(switches_, {});
}

// A sound file has no capture clock: its frames are taken as captured one
// after the other from the start moment on.
audio::CaptureTime Recording::soundFileTime() const {
    return soundFileStart_ + audio::durationOfFrames(static_cast<std::int64_t>(soundFileFrames_));
}

void Recording::requestStop() {
    {
        std::lock_guard lock(queueMutex_);
        stopRequested_ = true;
    }
    queueChanged_.notify_all();
}

bool Recording::nextChunk(Chunk& chunk) {
    chunk.samples.clear();
    if (soundFile_) {
        {
            std::unique_lock lock(queueMutex_);
            if (stopRequested_) return false;
        }
        chunk.time = soundFileTime();
        if (soundFile_->read(chunk.samples)) {
            soundFileFrames_ += chunk.samples.size() / audio::kChannels;
            return true;
        }
        if (setup_.autoStop) return false;
        std::unique_lock lock(queueMutex_);
        queueChanged_.wait(lock, [this] { return stopRequested_; });
        return false;
    }
    if (taken_.empty()) {
        std::unique_lock lock(queueMutex_);
        queueChanged_.wait_for(lock, kLongestWait, [this] { return stopRequested_ || queuedFrames_ >= kFramesPerWake; });
        ++figures_.soundWakeUps;
        if (queue_.empty()) return !stopRequested_;  // an empty chunk lets the loop flush the file
        taken_.swap(queue_);
        queuedFrames_ = 0;
    }
    chunk = std::move(taken_.front());
    taken_.pop_front();
    return true;
}

std::optional<EncoderError> Recording::run() {
    std::optional<EncoderError> failure;
    try {
        Chunk chunk;
        bool lengthReached = false;
        while (!lengthReached && nextChunk(chunk)) {
            reportLateStart(chunk);
            record(chunk, lengthReached);
            updateOverruns();
            if (!lengthReached) flushToDiskIfDue(false);
        }
        stopListening();
        finish();
    } catch (const EncoderError& error) {
        failure = error;
    } catch (const std::exception& error) {
        failure = EncoderError(kFail, error.what());
    }
    stopListening();
    if (failure) keepWhatWasWritten();
    bool stopAsked = false;
    {
        std::lock_guard lock(queueMutex_);
        stopAsked = stopRequested_;
    }
    closeFinishedOutput(failure ? "failed" : stopAsked ? "stopped" : "length_reached");
    return failure;
}

// A chunk into the current file; in continuous logging cut at the boundary,
// the rest going into the next file (opened when its first frame is there, so
// a Stop at a boundary leaves no empty file). Without a file period the record
// length ends the recording.
void Recording::record(const Chunk& chunk, bool& lengthReached) {
    const std::size_t frames = chunk.samples.size() / audio::kChannels;
    std::size_t done = 0;
    while (done < frames) {
        if (switchDue_) {
            switchDue_ = false;
            switchFile(chunk.time + audio::durationOfFrames(static_cast<std::int64_t>(done)));
        }
        keepToTheBoundary(chunk.time + audio::durationOfFrames(static_cast<std::int64_t>(done)));
        if (placedByYoungTiming_) placeOnceTheTimingSettled(chunk.time + audio::durationOfFrames(static_cast<std::int64_t>(done)));
        std::uint64_t take = frames - done;
        if (framesLimit_ > 0) take = std::min<std::uint64_t>(take, framesLimit_ - framesTaken_);
        if (chunk.filled) addFilledFrames(filled_, lostCause_, framesTaken_, take);
        // The sound is back: the file being written tells of the outage at
        // once, so the archive lists it before the file is finished.
        if (chunk.filled != filledLast_ && !chunk.filled && !filled_.empty()) writeFilledStretches();
        filledLast_ = chunk.filled;
        measureLoudness(chunk.samples.data() + done * audio::kChannels, static_cast<std::size_t>(take),
                        chunk.time + audio::durationOfFrames(static_cast<std::int64_t>(done)));
        framesTaken_ += take;
        encodeSound(chunk.samples.data() + done * audio::kChannels, static_cast<std::size_t>(take));
        done += static_cast<std::size_t>(take);
        figures_.milliseconds = static_cast<std::int64_t>(framesTaken_ * 1000 / audio::kSampleRate);
        if (framesLimit_ == 0 || framesTaken_ < framesLimit_) continue;
        if (setup_.filePeriod.count() == 0) {
            lengthReached = true;
            return;
        }
        switchDue_ = true;
    }
}

// A continuous file ends at its boundary as the capture timeline places the
// card's frames, not after a count of frames at the nominal rate: a card
// whose clock runs 100 ppm fast would otherwise end every hourly file 0.36 s
// early, and the next would start further and further from its boundary. A
// difference larger than the clocks drift apart (the wall clock was set)
// leaves the file its length.
void Recording::keepToTheBoundary(audio::CaptureTime nextFrame) {
    if (setup_.filePeriod.count() == 0 || soundFile_ || framesLimit_ == 0) return;
    const std::int64_t left = audio::framesIn(fileEnd_ - audio::wallTimeOf(nextFrame));
    // Judged before the boundary is taken to have passed: a clock set forward
    // puts it far behind, and must not cut the file's last frames.
    const auto limit = static_cast<std::int64_t>(framesTaken_) + left;
    const auto tolerance = std::max<std::int64_t>(audio::kSampleRate / 20,
                                                  audio::framesIn(setup_.filePeriod) / 1000);
    if (std::llabs(limit - static_cast<std::int64_t>(framesLimit_)) > tolerance) return;
    // At least one frame: a limit of none would be no limit at all, and a
    // file whose boundary passed before its first sound came would never end.
    framesLimit_ = static_cast<std::uint64_t>(std::max<std::int64_t>({limit, static_cast<std::int64_t>(framesTaken_), 1}));
}

// The first frame came this much after the moment the file is named by: the
// device could not give sound from so far back (it had just been opened).
void Recording::reportLateStart(const Chunk& chunk) {
    if (lateStartChecked_ || chunk.samples.empty()) return;
    lateStartChecked_ = true;
    if (soundFile_) return;
    const WallTime firstFrame = audio::wallTimeOf(chunk.time);
    stampFirstSound(firstFrame);
    placedByYoungTiming_ = captureInput_ && !captureInput_->timingSettled();
    timingSettledAt_.reset();
    if (!setup_.startAt) return;
    const long long late = millisecondsBetween(*setup_.startAt, firstFrame);
    if (late <= std::chrono::duration_cast<std::chrono::milliseconds>(kBoundaryTolerance).count()) return;
    qCWarning(lcEncoder).noquote() << "The first sound of" << QString::fromStdString(setup_.outputPath)
                                   << "was captured" << late << "ms after the second in its name";
    // A continuous file still ends at its boundary: it holds less sound.
    if (setup_.filePeriod.count() > 0)
        framesLimit_ = static_cast<std::uint64_t>(std::max<std::int64_t>(1, audio::framesIn(fileEnd_ - firstFrame)));
}

// The file's header tells when its first sound was captured, to the
// microsecond (its creation date): the name gives only the second, and the
// first file of a run, or one named by its own start, may begin well away
// from it. What reads the archive back places the sound by it. The header is
// written before the first sound of a run comes: its time is put in place
// then, and again after the trailer (which writes the header from what the
// muxer was given when the file was opened).
void Recording::stampFirstSound(WallTime firstSound) {
    firstSoundMicros_ = std::chrono::duration_cast<std::chrono::microseconds>(firstSound.time_since_epoch()).count();
    if (headerLengths_) headerLengths_->setCreationTime(*firstSoundMicros_);
    if (soundHeader_) stampSoundHeader();
}

void Recording::stampSoundHeader() {
    if (!soundHeader_ || !firstSoundMicros_) return;
    if (const int error = soundHeader_->stampFirstSound(outputFd_, *firstSoundMicros_))
        qCWarning(lcEncoder).noquote() << "The time of the first sound cannot be written into the header of"
                                       << QString::fromStdString(openedPath_) << ":" << std::strerror(error);
}

// A file whose first sound came while the card's stream was young (a run
// begun as the card was opened, a file begun soon after the card came back)
// was placed by the timeline's first reports, which wander by several
// milliseconds and do not yet know the card's rate. Once the timeline has
// settled, its first sound is placed back from the frame being recorded
// then, by the frames between them at the card's own rate (a card 1,700 ppm
// fast is 51 ms off the nominal rate over 30 s); a file that ends sooner is
// placed back from where the next file begins.
// Only a frame captured after the card's timing was seen settled was placed
// by the settled timing: the sound queued for the encoder then was placed
// before.
void Recording::placeOnceTheTimingSettled(audio::CaptureTime frame) {
    if (!timingSettledAt_) {
        if (captureInput_->timingSettled()) timingSettledAt_ = audio::CaptureClock::now();
        return;
    }
    if (frame > *timingSettledAt_) placeByTheSettledTiming(audio::wallTimeOf(frame));
}

void Recording::placeByTheSettledTiming(WallTime laterFrameCaptured) {
    if (!placedByYoungTiming_ || !firstSoundMicros_ || soundFile_) return;
    placedByYoungTiming_ = false;
    constexpr auto kLargestSettling = std::chrono::seconds(2);
    const double rate = 1 + captureInput_->rateError();
    const auto between = std::chrono::nanoseconds(std::llround(
        static_cast<double>(audio::durationOfFrames(static_cast<std::int64_t>(framesTaken_)).count()) * rate));
    const WallTime counted = laterFrameCaptured - std::chrono::duration_cast<WallTime::duration>(between);
    const WallTime measured{std::chrono::microseconds(*firstSoundMicros_)};
    if (std::chrono::abs(counted - measured) > kLargestSettling) return;
    stampFirstSound(counted);
}

// A file's first sound is placed where the capture timeline puts its first
// frame: the timeline follows the stream's own timing reports (smoothed over
// several seconds) seen through the system clock, which NTP keeps. Counting
// frames from the run's first sound instead would carry the card's clock
// error into every later file (a card 100 ppm fast is 9 s off in a day); the
// frames still follow one another without a break, and what reads the
// archive fits each file's frames between its first sound and the next's.
WallTime Recording::firstSoundOfNextFile(WallTime captured) { return captured; }

// The trailer's header has the muxer's play duration, which runs to the end
// of the codec's last frame (up to two frames of filling after the sound):
// the finished file says how long its sound really is, to the 100 ns.
void Recording::restampAfterTrailer() {
    if (!designFile()) {
        stampSoundHeader();
        return;
    }
    auto writeField = [this](std::uint64_t at, std::uint64_t value) {
        std::uint8_t field[8];
        for (std::uint8_t& byte : field) {
            byte = static_cast<std::uint8_t>(value & 0xFF);
            value >>= 8;
        }
        return ::pwrite(outputFd_, field, sizeof field, static_cast<off_t>(at)) == static_cast<ssize_t>(sizeof field);
    };
    if (firstSoundMicros_ && creationDateAt_ && !writeField(*creationDateAt_, asfFileTime(*firstSoundMicros_)))
        qCWarning(lcEncoder).noquote() << "The time of the first sound cannot be written into the header of"
                                       << QString::fromStdString(openedPath_) << ":" << std::strerror(errno);
    const auto soundTicks = static_cast<std::uint64_t>(
        (static_cast<long double>(framesTaken_) * 10'000'000.0L) / audio::kSampleRate + 0.5L);
    if (playDurationAt_ && !writeField(*playDurationAt_, soundTicks + prerollMs_ * 10'000))
        qCWarning(lcEncoder).noquote() << "The length of the sound cannot be written into the header of"
                                       << QString::fromStdString(openedPath_) << ":" << std::strerror(errno);
}

// The file is closed, and whoever seals finished files is told of it with
// what only the recorder knows: its first sound, its frames, its filled
// silence. A file removed again (a failed start) is never told.
void Recording::closeFinishedOutput(const char* ending) {
    const bool written = output_ && !openedPath_.empty();
    FinishedFile finished;
    if (written && setup_.fileFinished) {
        finished.path = openedPath_;
        finished.firstSoundMicros = firstSoundMicros_;
        finished.frames = framesTaken_;
        for (const FilledStretch& stretch : filled_)
            finished.filled.push_back({stretch.cause, stretch.firstFrame, stretch.frames});
        finished.ending = ending;
        finished.follows = follows_;
    }
    closeOutput();
    if (loudnessFileOpen_) {
        setup_.loudness->fileEnds();
        loudnessFileOpen_ = false;
    }
    if (written && setup_.fileFinished) setup_.fileFinished(finished);
}

// A copy of what the file records goes to the loudness measurement, which
// runs on a thread of its own; the file's `.loudness` is begun with its
// first frame, so a file that never holds sound gets none.
void Recording::measureLoudness(const std::int16_t* interleaved, std::size_t frames, audio::CaptureTime firstFrame) {
    if (!setup_.loudness || frames == 0) return;
    if (!loudnessFileOpen_) {
        setup_.loudness->fileBegins(openedPath_);
        loudnessFileOpen_ = true;
    }
    setup_.loudness->add(interleaved, frames, audio::wallTimeOf(firstFrame));
}

// The current file is finished (trailer and index) and the next one opened;
// the capture goes on meanwhile, its sound waiting in the queue. The next file
// starts at the boundary; when its first frame lies further from it than the
// tolerance (the wall clock was set, or the card's clock drifted) it is named
// by its own start and runs to the boundary after that.
void Recording::switchFile(audio::CaptureTime nextFrame) {
    const auto began = std::chrono::steady_clock::now();
    placeByTheSettledTiming(audio::wallTimeOf(nextFrame));
    finish();
    const std::string finished = openedPath_;
    const std::uint64_t finishedFrames = framesTaken_;
    framesBeforeFile_ += framesTaken_;
    closeFinishedOutput("switched");
    resetFileState();

    const WallTime actual = audio::wallTimeOf(nextFrame);
    const WallTime boundary = boundaryNear(actual);
    const bool onTime = std::chrono::abs(actual - boundary) <= kBoundaryTolerance;
    // Named by its own start: the second in which its first sound was
    // captured, as its header says (a microsecond's jitter of the clocks'
    // conversion never takes it back a second).
    const WallTime start =
        onTime ? boundary : std::chrono::floor<std::chrono::seconds>(actual + std::chrono::milliseconds(1));
    if (!onTime && start != boundary)
        qCWarning(lcEncoder).noquote() << "The file after" << QString::fromStdString(finished) << "begins"
                                       << millisecondsBetween(boundary, actual)
                                       << "ms from its boundary: it is named by its own start";
    else if (!onTime)
        qCInfo(lcEncoder).noquote() << "The file after" << QString::fromStdString(finished) << "begins"
                                    << millisecondsBetween(boundary, actual)
                                    << "ms from its boundary (the card's frames and the clock went apart): its length"
                                    << "is counted from its first frame";
    const WallTime next = nextFileBoundary(start, setup_.filePeriod);
    const auto length = std::chrono::duration_cast<std::chrono::seconds>(next - start);
    framesLimit_ = static_cast<std::uint64_t>(std::max<std::int64_t>(1, audio::framesIn(next - actual)));
    fileEnd_ = next;
    firstSoundExpected_ = firstSoundOfNextFile(actual);
    follows_ = std::filesystem::path(finished).filename().string();
    std::string name = setup_.nameFile(start, length);
    takeNextFormat(name);
    openFile(name, true);
    firstSoundMicros_ = std::chrono::duration_cast<std::chrono::microseconds>(firstSoundExpected_.time_since_epoch()).count();
    placedByYoungTiming_ = captureInput_ && !captureInput_->timingSettled();
    timingSettledAt_.reset();
    figures_.milliseconds = 0;
    const std::string started = currentFile();
    {
        std::lock_guard lock(switchMutex_);
        switches_.push_back({finished, started, start, length, finishedFrames});
    }
    const std::int64_t took =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began).count();
    ++figures_.switches;
    figures_.switchMicros += took;
    if (took > figures_.longestSwitchMicros) figures_.longestSwitchMicros = took;
    qCInfo(lcEncoder).noquote() << "Recording" << QString::fromStdString(started) << "after"
                                << QString::fromStdString(finished) << "- its first frame"
                                << millisecondsBetween(boundary, actual) << "ms from the boundary";
}

// The boundary the next file is named by when its first frame lies on one:
// the one the file before ran to, or, when the clock was set while it was
// written, a boundary of the clock as it stands now.
WallTime Recording::boundaryNear(WallTime firstFrame) const {
    if (std::chrono::abs(firstFrame - fileEnd_) <= kBoundaryTolerance) return fileEnd_;
    const WallTime onTheClockNow = nextFileBoundary(firstFrame - kBoundaryTolerance, setup_.filePeriod);
    return std::chrono::abs(firstFrame - onTheClockNow) <= kBoundaryTolerance ? onTheClockNow : fileEnd_;
}

bool Recording::switchFormatAtNextFile(OutputFormat format, int bitrate) {
    // The design's file carries the background video, which a sound format's
    // recording never opened.
    if (setup_.filePeriod.count() == 0 || (format == OutputFormat::Wma) != startedAsDesignFile_) return false;
    std::lock_guard lock(switchMutex_);
    nextFormat_ = {format, bitrate};
    return true;
}

void Recording::takeNextFormat(std::string& nextName) {
    std::optional<std::pair<OutputFormat, int>> next;
    {
        std::lock_guard lock(switchMutex_);
        next = std::exchange(nextFormat_, std::nullopt);
    }
    if (!next || (next->first == setup_.format && next->second == setup_.bitrate)) return;
    setup_.format = next->first;
    setup_.bitrate = next->second;
    nextName = std::filesystem::path(nextName).replace_extension(outputExtension(setup_.format)).string();
    qCInfo(lcEncoder).noquote() << "Recording in" << outputMuxer(setup_.format) << "from" << QString::fromStdString(nextName)
                                << "on";
}

void Recording::resetFileState() {
    audioEncoder_.reset();
    audioStream_ = nullptr;
    videoStream_ = nullptr;
    resampler_.reset();
    fifo_.reset();
    headerWritten_ = false;
    audioPts_ = 0;
    videoFrames_ = 0;
    framesTaken_ = 0;
    packetsInFile_ = 0;
    filled_.clear();
}

// Beside a finished (or failed) file: where it holds silence for a lost card.
void Recording::writeFilledStretches() {
    if (filled_.empty() || openedPath_.empty()) return;
    if (const std::error_code ec = writeFilledSilence(openedPath_, filled_))
        qCWarning(lcEncoder).noquote() << "Where" << QString::fromStdString(openedPath_)
                                       << "holds silence for a lost card cannot be written beside it:"
                                       << QString::fromStdString(ec.message());
}

void Recording::stopListening() {
    if (!capturing_) return;
    captureInput_->unsubscribe(this);
    capturing_ = false;
}

void Recording::keepWhatWasWritten() {
    // A write failure (disk full, drive gone) ends the recording; what
    // reached the file stays readable up to the failure.
    if (headerWritten_ && io_ && io_->error == 0) avio_flush(io_);
    if (!output_) return;
    // The header tells the length of the whole packets that reached the file.
    struct stat status {};
    if (headerLengths_ && ::fstat(output_->fd(), &status) == 0) headerLengths_->update(output_->fd(), status.st_size);
    if (soundHeader_ && ::fstat(output_->fd(), &status) == 0) soundHeader_->updateLengths(output_->fd(), status.st_size);
    ::fdatasync(output_->fd());
    writeFilledStretches();
}

// The quiet run goes on through frames below the threshold on both channels
// and starts again at the first louder one.
void Recording::countQuiet(const std::int16_t* interleaved, std::size_t frames) {
    const int below = figures_.quietBelow;
    if (below <= 0) return;
    std::int64_t quiet = figures_.quietFrames;
    for (std::size_t i = 0; i < frames; ++i) {
        const int left = std::abs(static_cast<int>(interleaved[2 * i]));
        const int right = std::abs(static_cast<int>(interleaved[2 * i + 1]));
        quiet = left < below && right < below ? quiet + 1 : 0;
    }
    figures_.quietFrames = quiet;
}

void Recording::encodeSound(const std::int16_t* interleaved, std::size_t frames) {
    if (frames == 0) return;
    countQuiet(interleaved, frames);
    const int room = swr_get_out_samples(resampler_.get(), static_cast<int>(frames));
    if (room > convertCapacity_) {
        if (!convertPlanes_.empty()) av_freep(&convertPlanes_[0]);
        convertPlanes_.assign(static_cast<std::size_t>(audioEncoder_->ch_layout.nb_channels), nullptr);
        if (av_samples_alloc(convertPlanes_.data(), nullptr, audioEncoder_->ch_layout.nb_channels, room,
                             audioEncoder_->sample_fmt, 0) < 0)
            throw EncoderError(kFail, "Out of memory.");
        convertCapacity_ = room;
    }
    const auto* in = reinterpret_cast<const std::uint8_t*>(interleaved);
    const int made = swr_convert(resampler_.get(), convertPlanes_.data(), room, &in, static_cast<int>(frames));
    if (made > 0) av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(convertPlanes_.data()), made);
    encodeAudioFrames(false);
}

void Recording::encodeAudioFrames(bool includingPartial) {
    const int frameSize = frameSize_;
    while (av_audio_fifo_size(fifo_.get()) >= frameSize ||
           (includingPartial && av_audio_fifo_size(fifo_.get()) > 0))
        sendAudioFrame(std::min(frameSize, av_audio_fifo_size(fifo_.get())));
}

void Recording::addSilence(int samples) {
    if (samples <= 0) return;
    const int channels = audioEncoder_->ch_layout.nb_channels;
    std::vector<std::uint8_t*> planes(static_cast<std::size_t>(channels), nullptr);
    if (av_samples_alloc(planes.data(), nullptr, channels, samples, audioEncoder_->sample_fmt, 0) < 0)
        throw EncoderError(kFail, "Out of memory.");
    av_samples_set_silence(planes.data(), 0, samples, channels, audioEncoder_->sample_fmt);
    av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(planes.data()), samples);
    av_freep(&planes[0]);
}

void Recording::sendAudioFrame(int samples) {
    AVFrame* frame = audioFrame_.get();
    if (av_frame_make_writable(frame) < 0) throw EncoderError(kFail, "Out of memory.");
    av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame->data), samples);
    const int frameSize = frameSize_;
    // The last frame: a sound format's encoder takes it as short as it is
    // (its container says where the sound ends); the design's is filled up
    // with silence.
    const bool shortFrame = samples < frameSize && !designFile();
    if (samples < frameSize && !shortFrame) {
        av_samples_set_silence(frame->data, samples, frameSize - samples, frame->ch_layout.nb_channels,
                               static_cast<AVSampleFormat>(frame->format));
    }
    frame->nb_samples = shortFrame ? samples : frameSize;
    frame->pts = audioPts_;
    audioPts_ += frame->nb_samples;
    const int sent = avcodec_send_frame(audioEncoder_.get(), frame);
    frame->nb_samples = frameSize;
    if (sent < 0) throw EncoderError(kFail, "The audio encoder failed: " + avErrorText(sent));
    drainAudio();
}

void Recording::drainAudio() {
    while (avcodec_receive_packet(audioEncoder_.get(), packet_.get()) == 0) {
        // Pictures go into the file before the sound that follows them.
        writeVideoFramesBefore(static_cast<double>(packet_->pts) / audioEncoder_->sample_rate);
        figures_.audioBits += static_cast<std::int64_t>(packet_->size) * 8;
        figures_.audioSamples += packet_->duration > 0 ? packet_->duration : frameSize_;
        writePacket(packet_.get(), audioEncoder_.get(), audioStream_);
    }
}

void Recording::writeVideoFramesBefore(double seconds) {
    if (!videoEncoder_) return;
    // No picture beyond the recorded time: the silence that fills the
    // codec's last frames is no part of the recording.
    const double recorded = static_cast<double>(framesTaken_) / audio::kSampleRate;
    while (videoFrames_ * frameSeconds_ <= seconds && videoFrames_ * frameSeconds_ < recorded) writeVideoFrame();
}

// The picture due now: the coded picture kept for it when it was shown
// before, else newly encoded (and kept). Every written picture is a key frame.
void Recording::writeVideoFrame() {
    const double recordingSeconds =
        static_cast<double>(framesBeforeFile_) / audio::kSampleRate + static_cast<double>(videoFrames_) * frameSeconds_;
    const std::optional<PictureKey> picture = background_->pictureAt(recordingSeconds);
    figures_.picturesDecoded = background_->picturesDecoded();
    AVPacket* packet = videoPacket_.get();
    if (const AVPacket* stored = picture ? storedPictures_.find(*picture) : nullptr) {
        if (av_packet_ref(packet, stored) < 0) throw EncoderError(kFail, "Out of memory.");
    } else {
        encodePicture(packet);
        const bool kept = picture && storedPictures_.keep(*picture, packet);
        if (picture && !kept && (packet->flags & AV_PKT_FLAG_KEY) && !storeFullReported_) {
            storeFullReported_ = true;
            qCInfo(lcEncoder).noquote() << "The background video of" << QString::fromStdString(setup_.outputPath)
                                        << "has more distinct pictures than the" << storedPictures_.count()
                                        << "kept: the further ones are encoded each time they are shown";
        }
    }
    packet->pts = packet->dts = videoFrames_++;
    ++figures_.picturesWritten;
    writePacket(packet, videoEncoder_.get(), videoStream_);
}

// The background's current picture coded on its own, as a key frame, so that
// its packet may be written anywhere. These encoders give a picture's packet
// at once; one held back would belong to no frame time.
void Recording::encodePicture(AVPacket* packet) {
    av_frame_unref(videoFrame_.get());
    if (av_frame_ref(videoFrame_.get(), background_->scaledPicture()) < 0) throw EncoderError(kFail, "Out of memory.");
    videoFrame_->pts = picturesEncoded_++;
    videoFrame_->pict_type = AV_PICTURE_TYPE_I;
    const int sent = avcodec_send_frame(videoEncoder_.get(), videoFrame_.get());
    av_frame_unref(videoFrame_.get());
    if (sent < 0) throw EncoderError(kFail, "The video encoder failed: " + avErrorText(sent));
    if (const int received = avcodec_receive_packet(videoEncoder_.get(), packet); received < 0)
        throw EncoderError(kFail, "The video encoder gave no picture: " + avErrorText(received));
    ++figures_.picturesEncoded;
}

void Recording::writePacket(AVPacket* packet, const AVCodecContext* encoder, AVStream* stream) {
    av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
    packet->stream_index = stream->index;
    const std::int64_t pts = inMilliseconds(packet->pts, stream->time_base);
    const std::int64_t dts = inMilliseconds(packet->dts, stream->time_base);
    const std::int64_t duration = inMilliseconds(packet->duration, stream->time_base);
    const std::int64_t writtenBefore = avio_tell(io_);
    const int error = av_write_frame(muxer_, packet);
    av_packet_unref(packet);
    if (error < 0) throw EncoderError(writeFailure(error), "Writing the file failed: " + avErrorText(error));
    figures_.bytes = avio_tell(io_);
    if (stream == audioStream_) ++packetsInFile_;
    if (!headerLengths_) return;
    headerLengths_->noteMediaPacket(pts, dts, duration, writtenBefore, figures_.bytes);
    updateHeaderLengths();
}

void Recording::finish() {
    // The sound kept back by the converter, then the last, partial frame.
    const int room = swr_get_out_samples(resampler_.get(), 0);
    if (room > 0 && room <= convertCapacity_) {
        const int made = swr_convert(resampler_.get(), convertPlanes_.data(), room, nullptr, 0);
        if (made > 0) av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(convertPlanes_.data()), made);
    }
    // The last sound is only decoded whole with one more frame after it (a
    // sound format's container says where its sound ends instead).
    if (designFile()) addSilence(audioEncoder_->initial_padding);
    encodeAudioFrames(true);
    avcodec_send_frame(audioEncoder_.get(), nullptr);
    drainAudio();
    if (videoEncoder_) {
        // Every picture due within the recorded time.
        const double recorded = static_cast<double>(framesTaken_) / audio::kSampleRate;
        while (videoFrames_ * frameSeconds_ < recorded) writeVideoFrame();
    }
    freeConvertBuffer();
    // The trailer writes the whole header with the final lengths.
    headerLengths_.reset();
    if (soundHeader_) soundHeader_->updateLengths(outputFd_, avio_tell(io_));
    if (const int error = av_write_trailer(muxer_); error < 0)
        throw EncoderError(writeFailure(error), "The file cannot be finished: " + avErrorText(error));
    avio_flush(io_);
    throwIfWriteFailed("The file cannot be finished:");
    restampAfterTrailer();
    syncToDisk();
    writeFilledStretches();
    // The writer went back to complete the header; the file ends further on.
    figures_.bytes = avio_size(io_);
}

void Recording::freeConvertBuffer() {
    if (!convertPlanes_.empty()) av_freep(&convertPlanes_[0]);
    convertPlanes_.clear();
    convertCapacity_ = 0;
}

void Recording::flushToDiskIfDue(bool now) {
    const auto time = std::chrono::steady_clock::now();
    if (!now && time - lastFlush_ < kFlushInterval) return;
    // An Ogg page is handed over once it is full (about a second of sound):
    // the page begun goes out now, so the file on disk keeps up with the sound.
    if (!designFile() && (muxer_->oformat->flags & AVFMT_ALLOW_FLUSH)) av_write_frame(muxer_, nullptr);
    avio_flush(io_);
    throwIfWriteFailed("Writing the file failed:");
    updateHeaderLengths();
    lastFlush_ = time;
    if (now || time - lastSync_ >= kSyncInterval) {
        syncToDisk();
        throwIfFileRemoved();
        lastSync_ = time;
    }
}

void Recording::throwIfWriteFailed(const char* what) {
    if (io_ && io_->error < 0)
        throw EncoderError(writeFailure(io_->error), std::string(what) + " " + avErrorText(io_->error));
}

// The header follows the data packets as they reach the file (the muxer
// hands each one to the file as soon as it is full): a player believes the
// header's sizes only when they match the file's, and reads no further than
// the data it tells of.
void Recording::updateHeaderLengths() {
    if (!headerLengths_ && !soundHeader_) return;
    const std::int64_t handedToFile = avio_tell(io_) - (io_->buf_ptr - io_->buffer);
    int error = headerLengths_ ? headerLengths_->update(outputFd_, handedToFile)
                               : soundHeader_->updateLengths(outputFd_, handedToFile);
    if (soundHeader_ && error == 0 && setup_.format == OutputFormat::Mp3)
        error = soundHeader_->updateMp3Info(outputFd_, static_cast<std::uint32_t>(packetsInFile_), handedToFile,
                                            audioEncoder_ ? audioEncoder_->initial_padding - kMp3DecoderDelay : 0);
    if (error != 0)
        throw EncoderError(fileFailure(error), "Writing the file failed: " + std::string(std::strerror(error)));
}

void Recording::syncToDisk() {
    if (::fdatasync(output_->fd()) != 0 && errno != EINVAL) {
        const int error = errno;
        throw EncoderError(fileFailure(error), "The file cannot be written to the disk: " + std::string(std::strerror(error)));
    }
}

// A file removed while it is written (its folder deleted) takes every
// further second with it: the recording ends and says so.
void Recording::throwIfFileRemoved() {
    struct stat status {};
    if (::fstat(output_->fd(), &status) == 0 && status.st_nlink == 0)
        throw EncoderError(kPathNotFound, "The file was removed while it was being written.");
}

void Recording::updateOverruns() {
    std::uint64_t dropped;
    {
        std::lock_guard lock(queueMutex_);
        dropped = droppedChunks_;
    }
    if (dropped > droppedReported_) {
        qCWarning(lcEncoder).noquote() << "The encoder fell behind:" << dropped - droppedReported_
                                       << "blocks of sound were dropped from" << QString::fromStdString(setup_.outputPath);
        droppedReported_ = dropped;
    }
    const std::uint64_t device = captureInput_ ? captureInput_->overruns() - inputOverrunsAtStart_ : 0;
    figures_.overruns = dropped + device;
}

}  // namespace olvo::encoder
