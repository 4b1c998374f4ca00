#pragma once
// The station's part of the evidence: its recordings' files handed to its
// sealer as the encoder finishes them.

#include "platform/encoder/encoder.h"

#include <memory>

namespace olvo::evidence {
class Sealer;
}

namespace olvo::recorder {

// What the encoder calls for each finished file: queued to the sealer, so
// the encoder's thread is not held by the hashing. Nothing without a sealer.
olvo::encoder::FileFinishedHook sealingHook(std::shared_ptr<olvo::evidence::Sealer> sealer);

}  // namespace olvo::recorder
