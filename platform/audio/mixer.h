#pragma once
// A sound card's mixer seen as destination lines, their source lines and the
// controls of each line, read and written through the 51-value detail buffers
// of the recorder. Closing the mixer is destroying the object.

#include "platform/audio/multimedia.h"

#include <memory>
#include <string>

namespace olvo::audio {

class Mixer {
public:
    virtual ~Mixer() = default;
    virtual MMRESULT getDevCaps(MixerCaps& caps) = 0;
    // flags: MIXER_GETLINEINFOF_DESTINATION (line.dwDestination) or
    // MIXER_GETLINEINFOF_SOURCE (line.dwDestination and line.dwSource).
    virtual MMRESULT getLineInfo(MixerLine& line, std::uint32_t flags) = 0;
    // MIXER_GETLINECONTROLSF_ALL: fills request.cControls records (the line's
    // control count) for request.dwLineID.
    virtual MMRESULT getLineControls(MixerLineControls& request, std::uint32_t flags) = 0;
    virtual MMRESULT getControlDetails(MixerControlDetails& details, std::uint32_t flags) = 0;
    virtual MMRESULT setControlDetails(const MixerControlDetails& details, std::uint32_t flags) = 0;
};

// The mixer of an ALSA control device ("hw:CARD=x", "pulse"), built from its
// simple elements:
//   destination 0, the playback line: the master level and switch (no sources);
//   destination 1, the recording line: its one control is the input selector
//     over the capture sources, items in the reverse order of the source lines;
//   each capture source line: its capture switch, then its capture level.
// A card without playback elements has the recording line as destination 0.
// An empty control name gives an empty mixer (no destinations). Fails with
// MMSYSERR_NODRIVER when the control device cannot be opened.
MMRESULT openAlsaMixer(std::unique_ptr<Mixer>& out, const std::string& controlName);

}  // namespace olvo::audio
