// A capture stream on an ALSA PCM, read on its own thread.

#include "platform/audio/audio_log.h"
#include "platform/audio/capture_stream.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace olvo::audio {
namespace {

// About 46 ms a period (two of the meter's buffers) keeps the meter lively
// while waking the capture thread and the sound server's client thread only
// some twenty times a second; half a second of buffer rides out a busy moment
// of the machine without an overrun.
constexpr unsigned kPeriodMicros = 46000;
constexpr unsigned kBufferMicros = 500000;
constexpr unsigned kIdleNapMicros = 5000;

std::error_code alsaError(int err) { return {err < 0 ? -err : err, std::generic_category()}; }

class AlsaCaptureStream final : public CaptureStream {
public:
    AlsaCaptureStream(snd_pcm_t* pcm, snd_pcm_uframes_t periodFrames, std::string pcmName, CaptureEvents events)
        : pcm_(pcm), periodFrames_(periodFrames), pcmName_(std::move(pcmName)), events_(std::move(events)) {
        wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        reader_ = std::thread([this] { readLoop(); });
    }
    ~AlsaCaptureStream() override {
        stopping_ = true;
        std::uint64_t one = 1;
        if (wakeFd_ >= 0) (void)!write(wakeFd_, &one, sizeof one);
        if (reader_.joinable()) reader_.join();
        snd_pcm_drop(pcm_);
        snd_pcm_close(pcm_);
        if (wakeFd_ >= 0) ::close(wakeFd_);
    }

private:
    void readLoop();
    bool readAvailable(std::vector<std::int16_t>& buffer, bool& gotFrames);
    bool recover(int err);
    std::optional<CaptureTime> captureTimeOfRead(snd_pcm_sframes_t read);

    snd_pcm_t* pcm_;
    snd_pcm_uframes_t periodFrames_;
    std::string pcmName_;
    CaptureEvents events_;
    int wakeFd_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread reader_;
    int lastError_ = 0;
};

// Overruns and suspends are recovered and the stream goes on; false when the
// device is gone for good.
bool AlsaCaptureStream::recover(int err) {
    lastError_ = err;
    if (err == -EPIPE) {
        events_.overrun();
        return snd_pcm_prepare(pcm_) >= 0 && snd_pcm_start(pcm_) >= 0;
    }
    if (err == -ESTRPIPE) {
        qCInfo(olvoAudio) << "capture device" << pcmName_.c_str() << "was suspended; resuming";
        while ((err = snd_pcm_resume(pcm_)) == -EAGAIN) usleep(10000);
        if (err < 0 && snd_pcm_prepare(pcm_) < 0) return false;
        return snd_pcm_start(pcm_) >= 0 || snd_pcm_state(pcm_) == SND_PCM_STATE_RUNNING;
    }
    return snd_pcm_recover(pcm_, err, 1) >= 0;
}

// The frames just read were captured before those still waiting in the
// device (its delay): the first of them that long plus their own length ago.
std::optional<CaptureTime> AlsaCaptureStream::captureTimeOfRead(snd_pcm_sframes_t read) {
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(pcm_, &delay) < 0 || delay < 0) return std::nullopt;
    return CaptureClock::now() - durationOfFrames(delay + read);
}

// Reads every frame the device holds now; false on a failure that cannot be
// recovered.
bool AlsaCaptureStream::readAvailable(std::vector<std::int16_t>& buffer, bool& gotFrames) {
    gotFrames = false;
    for (;;) {
        snd_pcm_sframes_t n = snd_pcm_readi(pcm_, buffer.data(), periodFrames_);
        if (n == -EAGAIN) return true;
        if (n < 0) {
            if (!recover(static_cast<int>(n))) return false;
            continue;
        }
        if (n == 0) return true;
        gotFrames = true;
        events_.frames(buffer.data(), static_cast<std::size_t>(n), captureTimeOfRead(n));
    }
}

void AlsaCaptureStream::readLoop() {
    std::vector<std::int16_t> buffer(periodFrames_ * kChannels);
    int pcmFds = snd_pcm_poll_descriptors_count(pcm_);
    std::vector<pollfd> fds(static_cast<std::size_t>(std::max(pcmFds, 0)) + 1);
    while (!stopping_) {
        fds[0] = {wakeFd_, POLLIN, 0};
        snd_pcm_poll_descriptors(pcm_, fds.data() + 1, static_cast<unsigned>(pcmFds));
        int ready = poll(fds.data(), fds.size(), 1000);
        if (stopping_) return;
        if (ready < 0 && errno != EINTR) {
            lastError_ = -errno;
            break;
        }
        // Plugins (the sound server's among them) clear their wake-up state here.
        unsigned short revents = 0;
        snd_pcm_poll_descriptors_revents(pcm_, fds.data() + 1, static_cast<unsigned>(pcmFds), &revents);
        // Read whatever the descriptors say, and after a quiet second as well:
        // an overrun or a failure is reported by the read itself.
        bool gotFrames = false;
        if (!readAvailable(buffer, gotFrames)) break;
        // The sound server's plugin reports its descriptors ready before its
        // stream delivers anything; a short nap keeps that from spinning.
        if (!gotFrames && ready > 0) usleep(kIdleNapMicros);
    }
    if (stopping_) return;
    qCWarning(olvoAudio) << "capture device" << pcmName_.c_str() << "failed:" << snd_strerror(lastError_);
    events_.failed(std::string("az eszköz nem olvasható: ") + snd_strerror(lastError_));
}

std::error_code configure(snd_pcm_t* pcm, snd_pcm_uframes_t& periodFrames) {
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    int err;
    unsigned rate = kSampleRate;
    unsigned periodTime = kPeriodMicros;
    unsigned bufferTime = kBufferMicros;
    if ((err = snd_pcm_hw_params_any(pcm, hw)) < 0 ||
        (err = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0 ||
        (err = snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE)) < 0 ||
        (err = snd_pcm_hw_params_set_channels(pcm, hw, kChannels)) < 0 ||
        (err = snd_pcm_hw_params_set_rate(pcm, hw, rate, 0)) < 0)
        return alsaError(err);
    snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &bufferTime, nullptr);
    snd_pcm_hw_params_set_period_time_near(pcm, hw, &periodTime, nullptr);
    if ((err = snd_pcm_hw_params(pcm, hw)) < 0) return alsaError(err);
    snd_pcm_hw_params_get_period_size(hw, &periodFrames, nullptr);
    if (periodFrames == 0) periodFrames = 1024;
    return {};
}

}  // namespace

std::unique_ptr<CaptureStream> openAlsaCaptureStream(const CaptureDevice& device, CaptureEvents events,
                                                     std::error_code& error) {
    // Non-blocking: a card held by another program answers "busy" at once
    // instead of making us wait for it.
    snd_pcm_t* pcm = nullptr;
    int err = snd_pcm_open(&pcm, device.alsaName.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
    if (err < 0) {
        error = alsaError(err);
        return nullptr;
    }
    snd_pcm_uframes_t periodFrames = 0;
    error = configure(pcm, periodFrames);
    if (!error && (err = snd_pcm_prepare(pcm)) < 0) error = alsaError(err);
    if (!error && (err = snd_pcm_start(pcm)) < 0) error = alsaError(err);
    if (error) {
        snd_pcm_close(pcm);
        return nullptr;
    }
    return std::make_unique<AlsaCaptureStream>(pcm, periodFrames, device.alsaName, std::move(events));
}

}  // namespace olvo::audio
