#include "platform/encoder/background_video.h"

#include "platform/encoder/encoder.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/murmur3.h>
}

#include <filesystem>
#include <memory>

namespace olvo::encoder {

BackgroundVideo::BackgroundVideo(const std::string& path, std::size_t loopBytes)
    : current_(av_frame_alloc()), pending_(av_frame_alloc()), output_(av_frame_alloc()), packet_(av_packet_alloc()),
      loopByteLimit_(loopBytes) {
    DecodedInput input = openDecodedInput(path, AVMEDIA_TYPE_VIDEO, "video", "video");
    file_ = std::move(input.file);
    stream_ = input.stream;
    decoder_ = std::move(input.decoder);
    timeBase_ = av_q2d(file_->streams[stream_]->time_base);
    width_ = decoder_->width & ~1;
    height_ = decoder_->height & ~1;
    if (width_ < 2 || height_ < 2) throw EncoderError(kInvalidData, path + ": the picture has no size.");
    outWidth_ = width_;
    outHeight_ = height_;
    pendingValid_ = decodeNext();
    if (!pendingValid_) throw EncoderError(kInvalidData, path + " holds no picture.");
}

void BackgroundVideo::setOutputSize(int width, int height) {
    outWidth_ = width & ~1;
    outHeight_ = height & ~1;
}

bool BackgroundVideo::decodeNext() {
    for (;;) {
        const int received = avcodec_receive_frame(decoder_.get(), pending_.get());
        if (received == 0) {
            const AVStream* stream = file_->streams[stream_];
            const std::int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
            const std::int64_t ts = pending_->best_effort_timestamp;
            const double t = ts == AV_NOPTS_VALUE ? lastFrameEnd_ : (ts - start) * timeBase_;
            double duration = pending_->pkt_duration > 0 ? pending_->pkt_duration * timeBase_ : 0;
            if (duration <= 0) {
                const AVRational rate = stream->avg_frame_rate;
                duration = rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 0.04;
            }
            pendingTime_ = loopStart_ + t;
            lastFrameEnd_ = t + duration;
            ++framesThisPass_;
            ++picturesDecoded_;
            if (learning_) notePending(t);
            return true;
        }
        if (received != AVERROR(EAGAIN) || draining_) return false;
        if (av_read_frame(file_.get(), packet_.get()) < 0) {
            draining_ = true;
            avcodec_send_packet(decoder_.get(), nullptr);
            continue;
        }
        if (packet_->stream_index == stream_) avcodec_send_packet(decoder_.get(), packet_.get());
        av_packet_unref(packet_.get());
    }
}

bool BackgroundVideo::rewind() {
    loopStart_ += lastFrameEnd_ > 0 ? lastFrameEnd_ : 1.0;
    lastFrameEnd_ = 0;
    framesThisPass_ = 0;
    draining_ = false;
    firstPass_ = false;
    if (av_seek_frame(file_.get(), stream_, file_->streams[stream_]->start_time == AV_NOPTS_VALUE
                                                ? 0 : file_->streams[stream_]->start_time,
                      AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    avcodec_flush_buffers(decoder_.get());
    return true;
}

// While the loop is learnt every decoded picture gets its key at once, and
// each distinct picture is kept, so that a pass can be played without the file.
void BackgroundVideo::notePending(double time) {
    pendingKey_ = keyOf(pending_.get());
    pendingKeyKnown_ = true;
    if (!pendingKey_ || !keepLoopPicture(*pendingKey_, pending_.get())) {
        stopLearning();
        return;
    }
    thisPass_.push_back({time, *pendingKey_});
}

bool BackgroundVideo::keepLoopPicture(const PictureKey& key, const AVFrame* picture) {
    if (loopPictures_.count(key)) return true;
    const int size = av_image_get_buffer_size(static_cast<AVPixelFormat>(picture->format), picture->width,
                                              picture->height, 1);
    if (size <= 0 || loopBytes_ + static_cast<std::size_t>(size) > loopByteLimit_) return false;
    FramePtr kept(av_frame_alloc());
    if (!kept || av_frame_ref(kept.get(), picture) < 0) throw EncoderError(kFail, "Out of memory for the video picture.");
    loopPictures_.emplace(key, std::move(kept));
    loopBytes_ += static_cast<std::size_t>(size);
    return true;
}

// Too many distinct pictures to keep (or pictures without a key): the file
// is decoded pass after pass, as long as the recording lasts.
void BackgroundVideo::stopLearning() {
    learning_ = false;
    lastPass_.clear();
    thisPass_.clear();
    loopPictures_.clear();
    loopBytes_ = 0;
}

// The pass just decoded showed the same pictures at the same times as the one
// before it: the decoder gives the same pictures for the same packets, so
// every later pass would too.
bool BackgroundVideo::passRepeats() const {
    return learning_ && !lastPass_.empty() && thisPass_ == lastPass_ && lastFrameEnd_ == lastPassSeconds_;
}

// At the end of a pass that repeated the one before: the next passes come
// from memory, starting where the file would have started over.
void BackgroundVideo::playFromMemory() {
    passSeconds_ = lastFrameEnd_ > 0 ? lastFrameEnd_ : 1.0;
    loopStart_ += passSeconds_;
    replaying_ = true;
    replayShown_ = lastPass_.size() - 1;  // the picture shown now: the pass's last
    replayNext_ = 0;
    thisPass_.clear();
    av_frame_unref(current_.get());
    av_frame_unref(pending_.get());
    pendingValid_ = false;
    // The file and its decoder are needed no more.
    decoder_.reset();
    file_.reset();
}

void BackgroundVideo::replayTo(double seconds) {
    while (loopStart_ + lastPass_[replayNext_].time <= seconds) {
        replayShown_ = replayNext_;
        shownKeyKnown_ = false;
        if (++replayNext_ == lastPass_.size()) {
            replayNext_ = 0;
            loopStart_ += passSeconds_;
        }
    }
    if (!shownKeyKnown_) {
        shownKey_ = lastPass_[replayShown_].key;
        shownKeyKnown_ = true;
    }
}

void BackgroundVideo::decodeTo(double seconds) {
    while (!stillPicture_ && pendingValid_ && pendingTime_ <= seconds) {
        av_frame_unref(current_.get());
        av_frame_move_ref(current_.get(), pending_.get());
        hasCurrent_ = true;
        shownKey_ = pendingKey_;
        shownKeyKnown_ = pendingKeyKnown_;
        pendingKeyKnown_ = false;
        pendingValid_ = decodeNext();
        if (pendingValid_) continue;
        // End of the file: a single picture is kept for good, a loop known
        // plays from memory, a video starts over.
        if (firstPass_ && framesThisPass_ == 1) {
            stillPicture_ = true;
            break;
        }
        if (passRepeats()) {
            playFromMemory();
            replayTo(seconds);
            return;
        }
        if (learning_) {
            lastPass_ = std::move(thisPass_);
            thisPass_.clear();
            lastPassSeconds_ = lastFrameEnd_;
        }
        pendingValid_ = rewind() && decodeNext();
        if (!pendingValid_) stillPicture_ = true;  // cannot play it again: keep the last picture
    }
}

std::optional<PictureKey> BackgroundVideo::pictureAt(double seconds) {
    if (replaying_)
        replayTo(seconds);
    else
        decodeTo(seconds);
    if (!shownKeyKnown_) {
        shownKey_ = keyOf(shown());
        shownKeyKnown_ = true;
    }
    return shownKey_;
}

const AVFrame* BackgroundVideo::shown() const {
    if (replaying_) return loopPictures_.at(lastPass_[replayShown_].key).get();
    return hasCurrent_ ? current_.get() : pending_.get();
}

const AVFrame* BackgroundVideo::scaledPicture() { return scaled(shown()); }

// The pixels are packed without the rows' padding (which holds anything) and
// hashed with the picture's size and format: the same key means the same
// picture, wherever in the file and in whichever pass it was decoded.
std::optional<PictureKey> BackgroundVideo::keyOf(const AVFrame* picture) {
    const auto format = static_cast<AVPixelFormat>(picture->format);
    const int size = av_image_get_buffer_size(format, picture->width, picture->height, 1);
    if (size <= 0) return std::nullopt;
    pixels_.resize(static_cast<std::size_t>(size));
    if (av_image_copy_to_buffer(pixels_.data(), size, picture->data, picture->linesize, format, picture->width,
                                picture->height, 1) < 0)
        return std::nullopt;
    std::unique_ptr<AVMurMur3, decltype(&av_free)> hash(av_murmur3_alloc(), &av_free);
    if (!hash) throw EncoderError(kFail, "Out of memory for the video picture.");
    av_murmur3_init(hash.get());
    const std::int32_t shape[] = {picture->width, picture->height, picture->format};
    av_murmur3_update(hash.get(), reinterpret_cast<const std::uint8_t*>(shape), sizeof shape);
    av_murmur3_update(hash.get(), pixels_.data(), pixels_.size());
    std::uint8_t digest[16];
    av_murmur3_final(hash.get(), digest);
    PictureKey key;
    for (int i = 0; i < 8; ++i) {
        key.high = key.high << 8 | digest[i];
        key.low = key.low << 8 | digest[8 + i];
    }
    return key;
}

const AVFrame* BackgroundVideo::scaled(const AVFrame* picture) {
    if (output_->width != outWidth_ || output_->height != outHeight_ || !output_->data[0]) {
        av_frame_unref(output_.get());
        output_->format = AV_PIX_FMT_YUV420P;
        output_->width = outWidth_;
        output_->height = outHeight_;
        if (av_frame_get_buffer(output_.get(), 0) < 0) throw EncoderError(kFail, "Out of memory for the video picture.");
    }
    // The video encoder may still hold the previous picture.
    if (av_frame_make_writable(output_.get()) < 0) throw EncoderError(kFail, "Out of memory for the video picture.");
    scaler_.reset(sws_getCachedContext(scaler_.release(), picture->width, picture->height,
                                       static_cast<AVPixelFormat>(picture->format), outWidth_, outHeight_,
                                       AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scaler_) throw EncoderError(kInvalidData, "The background video's pictures cannot be converted.");
    sws_scale(scaler_.get(), picture->data, picture->linesize, 0, picture->height, output_->data, output_->linesize);
    return output_.get();
}

}  // namespace olvo::encoder
