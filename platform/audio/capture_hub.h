#pragma once
// Sound cards that can record, and the one capture stream per card and process
// that feeds everyone who listens to it (the level meter and the encoder). A
// device that goes away is reopened in the background until it is back; its
// listeners hear silence meanwhile. Every frame comes with the time it was
// captured, and the hub keeps the last seconds of sound, so that a recording
// can begin with the frame captured at a given moment.

#include "platform/audio/capture_timeline.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace olvo::audio {

// The only format the system records: 16-bit signed little-endian, stereo
// interleaved (left, right), 44 100 frames a second.
inline constexpr int kSampleRate = 44100;
inline constexpr int kChannels = 2;
inline constexpr int kBytesPerFrame = 4;

struct CaptureDevice {
    std::string name;        // unique and readable: what the sound-card list shows, "Device://" + name
    std::string alsaName;    // the ALSA PCM to open
    std::string mixerName;   // the ALSA control device of its mixer; empty when it has none
    std::string pulseSource; // a source of the sound server: captured and mixed through the server
    std::string streamUrl;   // a network stream (http, https), read and decoded
};

// Devices that can capture 16-bit stereo at 44 100 Hz, in a stable order:
// every source of the sound server (PulseAudio or PipeWire) by its
// description, then the ALSA hardware capture devices the server does not
// hold. Without a server (or with OLVO_AUDIO_ALSA_ONLY=1 in the environment)
// the cards are ALSA's alone, the server's ALSA PCM among them.
std::vector<CaptureDevice> listCaptureDevices();

// How soon captured sound must reach a listener. Lively: within about 46 ms,
// for a level meter someone is looking at and for a recording (a source that
// sends larger pieces tells their capture times less exactly). Relaxed: in
// pieces of about a quarter of a second, for a meter nobody sees or a card
// only held open; the card, the sound server and the capture thread wake a
// fifth as often. A stream runs lively while any listener asks.
enum class CapturePace { Lively, Relaxed };

class CaptureSink {
public:
    virtual ~CaptureSink() = default;
    // Called on the hub's capture thread, in order, as frames arrive, with
    // the capture time of the first of them. Must return quickly: copy the
    // frames and hand them on.
    virtual void onFrames(const std::int16_t* interleaved, std::size_t frames, CaptureTime firstFrame) = 0;
    // Silence the hub gives in place of sound it could not capture (a lost
    // device), handed out in order like the frames. A sink that keeps the
    // record says where it lies; the others hear it as any silence.
    virtual void onFilledSilence(const std::int16_t* interleaved, std::size_t frames, CaptureTime firstFrame) {
        onFrames(interleaved, frames, firstFrame);
    }
    // The device went away (reason: for the operator, in the window's
    // language). Until it is back the sink is given silence at the pace of
    // the clock, so its timeline stays true.
    virtual void onDeviceLost(const std::string& reason) { (void)reason; }
    // The device is back and its sound follows: once the new stream's timing
    // has settled (half a second or so), the silence up to the moment its
    // first frame was captured, then its sound.
    virtual void onDeviceBack() {}
};

class CaptureHub {
public:
    // The hub of a listed device (by CaptureDevice::name), shared by everyone
    // in this process that records from it; created on first use.
    static std::shared_ptr<CaptureHub> forDevice(const std::string& deviceName);

    ~CaptureHub();
    CaptureHub(const CaptureHub&) = delete;
    CaptureHub& operator=(const CaptureHub&) = delete;

    const std::string& deviceName() const;

    // How far back the hub keeps the sound it has handed out.
    static constexpr std::chrono::seconds kRecentSound{15};

    // The first sink opens and starts the stream. Fails with the device's own
    // answer: device_or_resource_busy when another process holds the card,
    // no_such_device when the device is gone. With `from` the sink's first
    // frame is the one captured at that moment: from the sound the hub keeps
    // when the moment has passed (as far back as it reaches), or from the
    // live sound when it is still to come.
    std::error_code subscribe(CaptureSink* sink, std::optional<CaptureTime> from = std::nullopt);
    // Once this returns the sink is never called again; the last sink to
    // leave closes the stream.
    void unsubscribe(CaptureSink* sink);
    // A listener's pace (Relaxed from its subscription until it asks).
    void setPace(CaptureSink* sink, CapturePace pace);
    // The pace the stream runs at now.
    CapturePace pace() const;

    // How long until the sound the hub keeps reaches back to a whole second
    // of the wall clock, so that a run named by that second can begin with
    // its sound: zero when it holds the second now running from its start,
    // else the time until the second after its oldest sound begins (a card
    // opened a moment ago); nothing when no stream is open.
    std::optional<std::chrono::milliseconds> untilAWholeSecondIsKept() const;

    // Overruns recovered since the hub was created (never fatal).
    std::uint64_t overruns() const;
    // How much longer a frame of the card lasts than the nominal rate says,
    // as the open stream's timing tells it (CaptureTimeline::rateError).
    double rateError() const;
    // Whether the open stream's timing has settled: its reports have run long
    // enough to tell the card's rate (CaptureTimeline::rateKnown). Capture
    // times handed out before may be off by several milliseconds.
    bool timingSettled() const;
    // Frames delivered since the hub was created.
    std::uint64_t framesCaptured() const;
    // True while the stream is open and being read; false while the device
    // is gone (and the hub tries to reopen it) or nobody listens.
    bool running() const;
    // True from a device failure until the device is open again.
    bool deviceLost() const;

    // How often a lost device is tried again (2 s unless a test sets another).
    static void setReopenInterval(std::chrono::milliseconds interval);
    // How long a stream may deliver nothing before its device counts as lost.
    static void setStallLimit(std::chrono::milliseconds limit);

    struct Impl;

private:
    explicit CaptureHub(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace olvo::audio
