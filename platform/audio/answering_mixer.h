#pragma once
// A mixer that answers its caller at once. The lines and controls of a card do
// not change while it is open, so they are read once, when it opens; a value is
// answered from what was last read, and the read is made again on a thread of
// the mixer's own, as is every write. A sound server that stops answering then
// holds that thread, never the window's.

#include "platform/audio/mixer.h"

#include <memory>

namespace olvo::audio {

// Reads the lines, controls and values of `inner` (on the caller's thread,
// which opened it), then takes it over. A value that could never be read is
// answered with MMSYSERR_ERROR and cannot be written until it has been read: a
// slider must not write a guess to a card that did not answer. A value read
// once is answered as last read while the card does not answer.
std::unique_ptr<Mixer> makeAnsweringMixer(std::unique_ptr<Mixer> inner);

}  // namespace olvo::audio
