#pragma once
// A wave input on a sound card: the caller hands it buffers, the card's capture
// hub fills them in order, and the caller takes them by their done flags,
// polling, or when its notifier says some are done.

#include "platform/audio/capture_hub.h"
#include "platform/audio/multimedia.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace olvo::audio {

class WaveIn final : private CaptureSink {
public:
    // Opens the listed device (by CaptureDevice::name) for 16-bit stereo at
    // 44 100 Hz. MMSYSERR_ALLOCATED when another program holds the card,
    // MMSYSERR_BADDEVICEID when it is gone, WAVERR_BADFORMAT for another format.
    static MMRESULT open(std::unique_ptr<WaveIn>& out, const std::string& deviceName, const WaveFormat& format);
    ~WaveIn() override;
    WaveIn(const WaveIn&) = delete;
    WaveIn& operator=(const WaveIn&) = delete;

    // Starts filling the queued buffers (and those queued later).
    MMRESULT start();
    MMRESULT prepareHeader(WaveHdr* header);
    // WAVERR_STILLPLAYING while the buffer is queued.
    MMRESULT unprepareHeader(WaveHdr* header);
    // Queues a prepared buffer behind the others; it starts empty.
    MMRESULT addBuffer(WaveHdr* header);
    // Stops recording and hands back every queued buffer marked done, with
    // what it holds so far.
    MMRESULT reset();
    // Frees the device. WAVERR_STILLPLAYING while buffers are queued.
    MMRESULT close();

    std::uint64_t overruns() const;

    // Called on the capture thread once `batch` buffers are done since its
    // last call, and at every loss and return of the device: the owner wakes
    // only when there is something to take. Batch 0: only for the device's
    // losses and returns (the owner takes its buffers on a clock of its own).
    // It must return at once (post a message) and must not call back into
    // this wave input. Empty: no calls.
    void setDoneNotifier(std::function<void()> notify, int batch = 1);
    // Whether the sound must come within a fragment's time (a meter being
    // looked at) or may come in larger, rarer pieces. Lively when opened.
    void setLively(bool lively);

    // The device's losses and returns since the last call, in order.
    struct DeviceEvent {
        bool lost = false;   // false: the device is back
        std::string reason;  // why it was lost
    };
    std::vector<DeviceEvent> takeDeviceEvents();
    const std::string& deviceName() const { return hub_->deviceName(); }

private:
    explicit WaveIn(std::shared_ptr<CaptureHub> hub);
    void onFrames(const std::int16_t* interleaved, std::size_t frames, CaptureTime firstFrame) override;
    void onDeviceLost(const std::string& reason) override;
    void onDeviceBack() override;
    void markDone(WaveHdr* header);
    // Fills the queued buffers; true when the notifier is due.
    bool takeFrames(const std::int16_t* interleaved, std::size_t frames);
    // Under mutex_: whether the notifier is due after `done` more buffers.
    bool countDone(int done);
    void notify();

    std::shared_ptr<CaptureHub> hub_;
    bool subscribed_ = false;
    std::mutex mutex_;  // queue_ and started_, shared with the capture thread
    std::deque<WaveHdr*> queue_;
    bool started_ = false;
    std::vector<DeviceEvent> events_;
    std::function<void()> notify_;  // set and called under notifyMutex_
    std::mutex notifyMutex_;
    int notifyBatch_ = 1;
    int doneSinceNotify_ = 0;
};

}  // namespace olvo::audio
