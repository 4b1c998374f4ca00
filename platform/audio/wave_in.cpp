/*
 * Capture runs from the hub's onFrames through takeFrames, which copies the sound into the oldest
 * queued WaveHdr and marks it done once full. The owner works on the same headers from its side:
 * prepareHeader, addBuffer, start, and then reset before close if buffers are still queued. mutex_
 * guards the queue, the counters and the device events, while notifyMutex_ guards the callback.
 * Where both are held, notifyMutex_ is taken first, so the capture path lets go of mutex_ before
 * it notifies.
 */
#include "platform/audio/wave_in.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace olvo::audio {
namespace {

bool isOurFormat(const WaveFormat& f) {
    return f.wFormatTag == WAVE_FORMAT_PCM && f.nChannels == kChannels &&
           f.nSamplesPerSec == static_cast<std::uint32_t>(kSampleRate) && f.wBitsPerSample == 16 &&
           f.nBlockAlign == kBytesPerFrame;
}

// The codes are compared with portable error conditions, and whatever matches none of them becomes
// the general MMSYSERR_ERROR.
MMRESULT fromDeviceError(std::error_code ec) {
    if (ec == std::errc::device_or_resource_busy) return MMSYSERR_ALLOCATED;
    if (ec == std::errc::no_such_device || ec == std::errc::no_such_file_or_directory)
        return MMSYSERR_BADDEVICEID;
    return MMSYSERR_ERROR;
}

}  // namespace

MMRESULT WaveIn::open(std::unique_ptr<WaveIn>& out, const std::string& deviceName, const WaveFormat& format) {
    // Cleared first, so every failure leaves the caller with a null pointer.
    out.reset();
    if (!isOurFormat(format)) return WAVERR_BADFORMAT;
    std::unique_ptr<WaveIn> wave(new WaveIn(CaptureHub::forDevice(deviceName)));
    // The stream is opened now, so that a busy card is reported by the open;
    // frames are only taken once started.
    if (std::error_code ec = wave->hub_->subscribe(wave.get())) return fromDeviceError(ec);
    // Set only after a successful subscribe, so a failed open destroys the object without
    // unsubscribing. It must also come before setLively, which does nothing while it is false.
    wave->subscribed_ = true;
    wave->setLively(true);
    out = std::move(wave);
    return MMSYSERR_NOERROR;
}

WaveIn::WaveIn(std::shared_ptr<CaptureHub> hub) : hub_(std::move(hub)) {}

WaveIn::~WaveIn() {
    if (subscribed_) hub_->unsubscribe(this);
}

MMRESULT WaveIn::start() {
    std::lock_guard lock(mutex_);
    started_ = true;
    return MMSYSERR_NOERROR;
}

MMRESULT WaveIn::prepareHeader(WaveHdr* header) {
    if (!header || !header->lpData) return MMSYSERR_INVALPARAM;
    header->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT WaveIn::unprepareHeader(WaveHdr* header) {
    if (!header) return MMSYSERR_INVALPARAM;
    if (header->dwFlags.load() & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    header->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

// The queue keeps the bare pointer, so the header and its data must stay alive until the buffer is
// marked done.
MMRESULT WaveIn::addBuffer(WaveHdr* header) {
    if (!header || !header->lpData || header->dwBufferLength == 0) return MMSYSERR_INVALPARAM;
    std::uint32_t flags = header->dwFlags.load();
    if (!(flags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    if (flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    std::lock_guard lock(mutex_);
    header->dwBytesRecorded = 0;
    // Clearing WHDR_DONE keeps a reused buffer from looking finished before it is filled again.
    header->dwFlags = (flags & ~WHDR_DONE) | WHDR_INQUEUE;
    queue_.push_back(header);
    return MMSYSERR_NOERROR;
}

// The capture thread writes the data first and the flag last; the owner reads
// the flag first and the data after it.
void WaveIn::markDone(WaveHdr* header) {
    std::uint32_t flags = header->dwFlags.load(std::memory_order_relaxed);
    header->dwFlags.store((flags & ~WHDR_INQUEUE) | WHDR_DONE, std::memory_order_release);
}

void WaveIn::setDoneNotifier(std::function<void()> notify, int batch) {
    std::lock_guard notifyLock(notifyMutex_);
    notify_ = std::move(notify);
    std::lock_guard lock(mutex_);
    // A negative batch counts as 0, which turns off the calls for finished buffers.
    notifyBatch_ = std::max(batch, 0);
}

void WaveIn::setLively(bool lively) {
    if (subscribed_) hub_->setPace(this, lively ? CapturePace::Lively : CapturePace::Relaxed);
}

bool WaveIn::countDone(int done) {
    if (notifyBatch_ == 0) return false;  // the owner takes its buffers on a tick of its own
    doneSinceNotify_ += done;
    if (doneSinceNotify_ < notifyBatch_) return false;
    // The surplus is dropped, not carried over: with a batch of 4, two rounds of 3 make 6, give
    // one call and start again from 0.
    doneSinceNotify_ = 0;
    return true;
}

// Outside mutex_, so that the owner may take its buffers while being told.
void WaveIn::notify() {
    std::lock_guard notifyLock(notifyMutex_);
    if (notify_) notify_();
}

void WaveIn::onFrames(const std::int16_t* interleaved, std::size_t frames, CaptureTime) {
    if (takeFrames(interleaved, frames)) notify();
}

// A block may span buffers: 1000 frames are 4000 bytes, so with 3000-byte buffers the first is
// done and the second stays at the front holding 1000, where the next block continues.
bool WaveIn::takeFrames(const std::int16_t* interleaved, std::size_t frames) {
    std::lock_guard lock(mutex_);
    if (!started_) return false;
    int done = 0;
    const char* src = reinterpret_cast<const char*>(interleaved);
    std::size_t bytes = frames * kBytesPerFrame;
    // With no buffer queued the sound is lost, as on a card that has none.
    while (bytes > 0 && !queue_.empty()) {
        WaveHdr* h = queue_.front();
        std::size_t room = h->dwBufferLength - h->dwBytesRecorded;
        std::size_t n = std::min(room, bytes);
        std::memcpy(h->lpData + h->dwBytesRecorded, src, n);
        h->dwBytesRecorded += static_cast<std::uint32_t>(n);
        src += n;
        bytes -= n;
        if (h->dwBytesRecorded == h->dwBufferLength) {
            queue_.pop_front();
            markDone(h);
            ++done;
        }
    }
    return done > 0 && countDone(done);
}

MMRESULT WaveIn::reset() {
    std::lock_guard lock(mutex_);
    started_ = false;
    // A partly filled buffer keeps its dwBytesRecorded and an untouched one reports 0. The
    // notifier is not called here.
    for (WaveHdr* h : queue_) markDone(h);
    queue_.clear();
    return MMSYSERR_NOERROR;
}

MMRESULT WaveIn::close() {
    {
        std::lock_guard lock(mutex_);
        if (!queue_.empty()) return WAVERR_STILLPLAYING;
    }
    if (subscribed_) hub_->unsubscribe(this);
    // Keeps the destructor or a second close from unsubscribing again.
    subscribed_ = false;
    return MMSYSERR_NOERROR;
}

std::uint64_t WaveIn::overruns() const { return hub_->overruns(); }

void WaveIn::onDeviceLost(const std::string& reason) {
    {
        std::lock_guard lock(mutex_);
        // Stored before notify, so an owner woken by the call finds the event waiting.
        events_.push_back({true, reason});
    }
    notify();
}

void WaveIn::onDeviceBack() {
    {
        std::lock_guard lock(mutex_);
        events_.push_back({false, {}});
    }
    notify();
}

std::vector<WaveIn::DeviceEvent> WaveIn::takeDeviceEvents() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
}

}  // namespace olvo::audio
