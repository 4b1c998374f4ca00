/*
 * Turns a sound-card name into an input by asking the installed opener, or the card's capture hub
 * when none is installed. A hold opens its input the same way and stays subscribed with a sink
 * that discards every frame, until it is destroyed.
 */
#include "platform/encoder/capture_input.h"

#include <mutex>
#include <utility>

namespace olvo::encoder {
namespace {

class HubInput final : public CaptureInput {
public:
    explicit HubInput(std::shared_ptr<audio::CaptureHub> hub) : hub_(std::move(hub)) {}
    std::error_code subscribe(audio::CaptureSink* sink, std::optional<audio::CaptureTime> from) override {
        return hub_->subscribe(sink, from);
    }
    void unsubscribe(audio::CaptureSink* sink) override { hub_->unsubscribe(sink); }
    void keepLively(audio::CaptureSink* sink) override { hub_->setPace(sink, audio::CapturePace::Lively); }
    std::uint64_t overruns() const override { return hub_->overruns(); }
    double rateError() const override { return hub_->rateError(); }
    bool timingSettled() const override { return hub_->timingSettled(); }

private:
    std::shared_ptr<audio::CaptureHub> hub_;
};

std::shared_ptr<CaptureInput> openHub(const std::string& deviceName) {
    // A card that is not there answers no_such_device when subscribed to.
    return std::make_shared<HubInput>(audio::CaptureHub::forDevice(deviceName));
}

std::mutex openerMutex;
// Hold openerMutex for as long as the returned reference is used.
CaptureOpener& installedOpener() {
    static CaptureOpener opener;
    return opener;
}

}  // namespace

class CaptureHold::Quiet final : public audio::CaptureSink {
public:
    void onFrames(const std::int16_t*, std::size_t, audio::CaptureTime) override {}
};

CaptureHold::CaptureHold(const std::string& deviceName)
    : deviceName_(deviceName), input_(openCaptureInput(deviceName)), sink_(std::make_unique<Quiet>()) {
    // An error code converts to true on failure, so a null input or a refused subscription both
    // leave this false.
    subscribed_ = input_ && !input_->subscribe(sink_.get());
}

CaptureHold::~CaptureHold() {
    // Runs before the members are destroyed, so the sink outlives its subscription.
    if (subscribed_) input_->unsubscribe(sink_.get());
}

std::shared_ptr<CaptureInput> openCaptureInput(const std::string& deviceName) {
    CaptureOpener opener;
    {
        // Only the copy is made under the lock; an opener that itself calls setCaptureOpener
        // therefore does not deadlock.
        std::lock_guard lock(openerMutex);
        opener = installedOpener();
    }
    return opener ? opener(deviceName) : openHub(deviceName);
}

void setCaptureOpener(CaptureOpener opener) {
    std::lock_guard lock(openerMutex);
    installedOpener() = std::move(opener);
}

}  // namespace olvo::encoder
