#pragma once
// Capture sources as olvod's config names them, beside the cards' readable
// names: "pulse:NAME" (a sound-server source by its name, or by its
// description when no other source has it), "alsa:DEVICE" (an ALSA PCM such
// as plughw:CARD=PCH,DEV=0) and "stream:URL" (an HTTP or HTTPS stream:
// Icecast, Shoutcast, a plain file served, HLS). A capture hub of such a
// name records that source.

#include "platform/audio/capture_hub.h"

#include <optional>
#include <string>
#include <vector>

namespace olvo::audio {

// Whether a device name is written in the config's source form.
bool isSourceForm(const std::string& name);
bool isStreamSource(const std::string& name);

// The device a source names; nothing, with the reason in `why`, when the
// form is wrong or no such source is there (a description two sources share
// is refused: their names tell them apart).
std::optional<CaptureDevice> deviceOfSource(const std::string& source, std::string& why);

// "stream:URL" as it may be shown and logged: a password in the URL is
// replaced by "***". The name a station shows for the stream; a hub of that
// name records the URL itself (kept in this process only).
std::string shownStreamSource(const std::string& url);

// Every source olvod can record, in the form `source =` takes, with what
// tells it apart: the sound server's sources (description and name), then
// the ALSA capture devices the server does not hold.
struct ListedSource {
    std::string source;       // "pulse:alsa_input.pci-0000_00_1b.0.analog-stereo"
    std::string description;  // "Built-in Audio Analog Stereo"
    bool sharedDescription = false;  // another source has the same description
};
std::vector<ListedSource> listSources();

}  // namespace olvo::audio
