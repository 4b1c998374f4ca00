#pragma once
// Sound cards that can record, and the one capture stream per card and process
// that feeds everyone who listens to it (the level meter and the encoder).

#include <cstddef>
#include <cstdint>
#include <memory>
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
    std::string name;      // unique and readable: what the sound-card list shows, "Device://" + name
    std::string alsaName;  // the ALSA PCM to open
    std::string mixerName; // the ALSA control device of its mixer; empty when it has none
};

// Devices that can capture 16-bit stereo at 44 100 Hz, in a stable order.
std::vector<CaptureDevice> listCaptureDevices();

class CaptureSink {
public:
    virtual ~CaptureSink() = default;
    // Called on the hub's capture thread, in order, as frames arrive. Must
    // return quickly: copy the frames and hand them on.
    virtual void onFrames(const std::int16_t* interleaved, std::size_t frames) = 0;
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

    // The first sink opens and starts the stream. Fails with the device's own
    // answer: device_or_resource_busy when another process holds the card,
    // no_such_device when the device is gone.
    std::error_code subscribe(CaptureSink* sink);
    // Once this returns the sink is never called again; the last sink to
    // leave closes the stream.
    void unsubscribe(CaptureSink* sink);

    // Overruns recovered since the hub was created (never fatal).
    std::uint64_t overruns() const;
    // Frames delivered since the hub was created.
    std::uint64_t framesCaptured() const;
    // True while the stream is open and being read; false after a device
    // failure that could not be recovered (the card was unplugged).
    bool running() const;

    struct Impl;

private:
    explicit CaptureHub(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace olvo::audio
