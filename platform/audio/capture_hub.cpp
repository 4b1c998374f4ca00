// One ALSA capture stream per device and process, read on its own thread and
// handed to every subscriber in order.

#include "platform/audio/capture_hub.h"

#include "platform/audio/capture_devices_internal.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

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

}  // namespace

struct CaptureHub::Impl {
    std::string name;
    std::optional<CaptureDevice> device;

    std::mutex lifeMutex;   // subscribe/unsubscribe: opening and closing the stream
    std::mutex sinksMutex;  // the sink list, held while frames are handed out
    std::vector<CaptureSink*> sinks;

    snd_pcm_t* pcm = nullptr;
    snd_pcm_uframes_t periodFrames = 0;
    int wakeFd = -1;
    std::thread reader;
    std::atomic<bool> stopping{false};
    std::atomic<bool> running{false};
    std::atomic<std::uint64_t> overruns{0};
    std::atomic<std::uint64_t> frames{0};

    std::error_code open();
    std::error_code configure();
    void close();
    void readLoop();
    bool readAvailable(std::vector<std::int16_t>& buffer, bool& gotFrames);
    bool recover(int err);
    void deliver(const std::int16_t* data, std::size_t count);
};

std::error_code CaptureHub::Impl::configure() {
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

std::error_code CaptureHub::Impl::open() {
    if (!device) device = findCaptureDevice(name);
    if (!device) return std::make_error_code(std::errc::no_such_device);
    // Non-blocking: a card held by another program answers "busy" at once
    // instead of making us wait for it.
    int err = snd_pcm_open(&pcm, device->alsaName.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
    if (err < 0) {
        pcm = nullptr;
        return alsaError(err);
    }
    std::error_code ec = configure();
    if (!ec && (err = snd_pcm_prepare(pcm)) < 0) ec = alsaError(err);
    if (!ec && (err = snd_pcm_start(pcm)) < 0) ec = alsaError(err);
    if (ec) {
        snd_pcm_close(pcm);
        pcm = nullptr;
        return ec;
    }
    wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    stopping = false;
    running = true;
    reader = std::thread([this] { readLoop(); });
    return {};
}

void CaptureHub::Impl::close() {
    if (!pcm) return;
    stopping = true;
    std::uint64_t one = 1;
    if (wakeFd >= 0) (void)!write(wakeFd, &one, sizeof one);
    if (reader.joinable()) reader.join();
    snd_pcm_drop(pcm);
    snd_pcm_close(pcm);
    pcm = nullptr;
    if (wakeFd >= 0) ::close(wakeFd);
    wakeFd = -1;
    running = false;
}

// Overruns and suspends are recovered and the stream goes on; false when the
// device is gone for good.
bool CaptureHub::Impl::recover(int err) {
    if (err == -EPIPE) {
        ++overruns;
        return snd_pcm_prepare(pcm) >= 0 && snd_pcm_start(pcm) >= 0;
    }
    if (err == -ESTRPIPE) {
        while ((err = snd_pcm_resume(pcm)) == -EAGAIN) usleep(10000);
        if (err < 0 && snd_pcm_prepare(pcm) < 0) return false;
        return snd_pcm_start(pcm) >= 0 || snd_pcm_state(pcm) == SND_PCM_STATE_RUNNING;
    }
    return snd_pcm_recover(pcm, err, 1) >= 0;
}

void CaptureHub::Impl::deliver(const std::int16_t* data, std::size_t count) {
    std::lock_guard lock(sinksMutex);
    for (CaptureSink* sink : sinks) sink->onFrames(data, count);
    frames += count;
}

// Reads every frame the device holds now; false on a failure that cannot be
// recovered.
bool CaptureHub::Impl::readAvailable(std::vector<std::int16_t>& buffer, bool& gotFrames) {
    gotFrames = false;
    for (;;) {
        snd_pcm_sframes_t n = snd_pcm_readi(pcm, buffer.data(), periodFrames);
        if (n == -EAGAIN) return true;
        if (n < 0) {
            if (!recover(static_cast<int>(n))) return false;
            continue;
        }
        if (n == 0) return true;
        gotFrames = true;
        deliver(buffer.data(), static_cast<std::size_t>(n));
    }
}

void CaptureHub::Impl::readLoop() {
    std::vector<std::int16_t> buffer(periodFrames * kChannels);
    int pcmFds = snd_pcm_poll_descriptors_count(pcm);
    std::vector<pollfd> fds(static_cast<std::size_t>(std::max(pcmFds, 0)) + 1);
    while (!stopping) {
        fds[0] = {wakeFd, POLLIN, 0};
        snd_pcm_poll_descriptors(pcm, fds.data() + 1, static_cast<unsigned>(pcmFds));
        int ready = poll(fds.data(), fds.size(), 1000);
        if (stopping) break;
        if (ready < 0 && errno != EINTR) break;
        // Plugins (the sound server's among them) clear their wake-up state here.
        unsigned short revents = 0;
        snd_pcm_poll_descriptors_revents(pcm, fds.data() + 1, static_cast<unsigned>(pcmFds), &revents);
        // Read whatever the descriptors say, and after a quiet second as well:
        // an overrun or a failure is reported by the read itself.
        bool gotFrames = false;
        if (!readAvailable(buffer, gotFrames)) break;
        // The sound server's plugin reports its descriptors ready before its
        // stream delivers anything; a short nap keeps that from spinning.
        if (!gotFrames && ready > 0) usleep(kIdleNapMicros);
    }
    running = false;
}

CaptureHub::CaptureHub(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

CaptureHub::~CaptureHub() {
    std::lock_guard life(impl_->lifeMutex);
    impl_->close();
}

std::shared_ptr<CaptureHub> CaptureHub::forDevice(const std::string& deviceName) {
    static std::mutex registryMutex;
    static std::map<std::string, std::weak_ptr<CaptureHub>> registry;
    std::lock_guard lock(registryMutex);
    if (auto hub = registry[deviceName].lock()) return hub;
    auto impl = std::make_unique<Impl>();
    impl->name = deviceName;
    std::shared_ptr<CaptureHub> hub(new CaptureHub(std::move(impl)));
    registry[deviceName] = hub;
    return hub;
}

const std::string& CaptureHub::deviceName() const { return impl_->name; }

std::error_code CaptureHub::subscribe(CaptureSink* sink) {
    std::lock_guard life(impl_->lifeMutex);
    {
        std::lock_guard lock(impl_->sinksMutex);
        if (std::find(impl_->sinks.begin(), impl_->sinks.end(), sink) != impl_->sinks.end()) return {};
    }
    if (!impl_->pcm || !impl_->running) {
        impl_->close();  // a stream that failed on its own is opened afresh
        if (std::error_code ec = impl_->open()) return ec;
    }
    std::lock_guard lock(impl_->sinksMutex);
    impl_->sinks.push_back(sink);
    return {};
}

void CaptureHub::unsubscribe(CaptureSink* sink) {
    std::lock_guard life(impl_->lifeMutex);
    bool last = false;
    {
        std::lock_guard lock(impl_->sinksMutex);
        auto& sinks = impl_->sinks;
        auto it = std::find(sinks.begin(), sinks.end(), sink);
        if (it == sinks.end()) return;
        sinks.erase(it);
        last = sinks.empty();
    }
    if (last) impl_->close();
}

std::uint64_t CaptureHub::overruns() const { return impl_->overruns; }
std::uint64_t CaptureHub::framesCaptured() const { return impl_->frames; }
bool CaptureHub::running() const { return impl_->running; }

}  // namespace olvo::audio
