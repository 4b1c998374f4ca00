#pragma once
// Inside the audio layer: finding a listed device again by its name.

#include "platform/audio/capture_hub.h"

#include <optional>

namespace olvo::audio {

// The device of the last listing with this name; lists the devices again once
// when the name is unknown (a card plugged in since).
std::optional<CaptureDevice> findCaptureDevice(const std::string& name);

}  // namespace olvo::audio
