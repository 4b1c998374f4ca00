#pragma once
// Inside the audio layer: the mixer of a sound-server source.

#include "platform/audio/mixer.h"

namespace olvo::audio {

// Fails with MMSYSERR_NODRIVER when no server answers or the source is gone.
MMRESULT openPulseMixer(std::unique_ptr<Mixer>& out, const std::string& sourceName);

}  // namespace olvo::audio
