#pragma once
// Inside the audio layer: what the sound server offers for recording.

#include "platform/audio/pulse_connection.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace olvo::audio {

struct PulsePort {
    std::string name;
    std::string description;
};

struct PulseSourceInfo {
    std::string name;         // the server's name of the source ("alsa_input....", "x.monitor")
    std::string description;  // what the desktop shows
    int alsaCard = -1;        // the ALSA card the server holds for it, -1 for none
    std::vector<PulsePort> ports;
    std::string activePort;
    pa_cvolume volume{};
};

// Every source of the server in its own order; nullopt when no server answers.
std::optional<std::vector<PulseSourceInfo>> listPulseSources();
// One source, read afresh through an open connection; nullopt when it is gone.
std::optional<PulseSourceInfo> readPulseSource(PulseConnection& connection, const std::string& name);

}  // namespace olvo::audio
