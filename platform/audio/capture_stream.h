#pragma once
// Inside the audio layer: one open capture stream of a device, on ALSA or on
// the sound server. The stream calls back on its own thread; the capture hub
// decides what a failure means.

#include "platform/audio/capture_hub.h"

#include <functional>
#include <memory>
#include <string>
#include <system_error>

namespace olvo::audio {

struct CaptureEvents {
    // Frames as they arrive, in order (16-bit stereo, 44 100 Hz), with the
    // capture time of the first as the stream reckons it (from the device's
    // delay or the server's latency); nothing when the stream cannot tell.
    std::function<void(const std::int16_t* interleaved, std::size_t frames, std::optional<CaptureTime> firstFrame)>
        frames;
    // The stream has stopped for good; the reason is for the operator's log.
    std::function<void(const std::string& reason)> failed;
    // Sound was lost because it was not taken in time; the stream goes on.
    std::function<void()> overrun;
    // While an open takes long (a network stream connecting again), called
    // every few tens of milliseconds on the thread that opens: the hub goes on
    // with what the clock asks of it meanwhile (the silence of an outage).
    // False once nobody wants the stream any more (the hub closes): the open
    // gives up at once.
    std::function<bool()> keepWaiting;
};

class CaptureStream {
public:
    // Closing: once the destructor returns no event is called any more.
    virtual ~CaptureStream() = default;
    // How soon sound must reach the listeners. A stream that cannot change
    // its pace while open keeps the lively one.
    virtual void setPace(CapturePace pace) { (void)pace; }
};

// Opens and starts the stream, or fails with the device's own answer:
// device_or_resource_busy, no_such_device, ...
std::unique_ptr<CaptureStream> openAlsaCaptureStream(const CaptureDevice& device, CaptureEvents events,
                                                     std::error_code& error);
std::unique_ptr<CaptureStream> openPulseCaptureStream(const CaptureDevice& device, CaptureEvents events,
                                                      std::error_code& error);
// A network stream (network_capture_stream.cpp): its sound decoded and
// converted to the recording format, each piece placed by its arrival. The
// first open returns at once and connects on the stream's thread (a stream
// that cannot be reached is a loss, so its outage is recorded); asked for
// again after a loss it returns once the stream's sound is coming, or fails.
std::unique_ptr<CaptureStream> openNetworkCaptureStream(const CaptureDevice& device, CaptureEvents events,
                                                        bool afterLoss, std::error_code& error);

}  // namespace olvo::audio
