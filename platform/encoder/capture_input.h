#pragma once
// Where "Device://" inputs come from: the capture hub of the named sound card,
// unless a test put its own devices in place.

#include "platform/audio/capture_hub.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace olvo::encoder {

class CaptureInput {
public:
    virtual ~CaptureInput() = default;
    // The device's own answer, as CaptureHub::subscribe gives it; with
    // `from` the first frame is the one captured then, as far as the device
    // can still give it.
    virtual std::error_code subscribe(audio::CaptureSink* sink, std::optional<audio::CaptureTime> from = std::nullopt) = 0;
    // Once this returns the sink is never called again.
    virtual void unsubscribe(audio::CaptureSink* sink) = 0;
    // A recording's sink asks for the card's lively pace: sound in pieces of
    // about 46 ms, so that the capture time of every frame stays exact to a
    // few milliseconds on any source, and a stop loses no more than that.
    virtual void keepLively(audio::CaptureSink* sink) { (void)sink; }
    // Overruns the device recovered from (counted, never fatal).
    virtual std::uint64_t overruns() const = 0;
    // How much longer a frame of the card lasts than the nominal rate says
    // (CaptureHub::rateError); 0 for a card that keeps it.
    virtual double rateError() const { return 0; }
    // Whether the capture times of its frames come from settled timing
    // (CaptureHub::timingSettled); a card that needs no settling is settled.
    virtual bool timingSettled() const { return true; }
};

// Keeps a sound card's capture open while it lives, so that the device keeps
// its recent sound for a recording that begins with sound captured just
// before its start (the window's level meter does the same by listening).
// A card that cannot be opened is held by nothing.
class CaptureHold {
public:
    explicit CaptureHold(const std::string& deviceName);
    ~CaptureHold();
    CaptureHold(const CaptureHold&) = delete;
    CaptureHold& operator=(const CaptureHold&) = delete;
    const std::string& deviceName() const { return deviceName_; }
    bool holds() const { return subscribed_; }

private:
    class Quiet;
    std::string deviceName_;
    std::shared_ptr<CaptureInput> input_;
    std::unique_ptr<Quiet> sink_;
    bool subscribed_ = false;
};

// Gives the device of a sound-card name, or nullptr when there is none.
using CaptureOpener = std::function<std::shared_ptr<CaptureInput>(const std::string& deviceName)>;

std::shared_ptr<CaptureInput> openCaptureInput(const std::string& deviceName);
// Tests put their own devices in place; an empty opener restores the capture hubs.
void setCaptureOpener(CaptureOpener opener);

}  // namespace olvo::encoder
