// The sound cards that can record: every source of the sound server where
// PulseAudio or PipeWire runs, and every hardware capture PCM the server does
// not hold (through the plug layer, which converts to our format like the
// system's own mixer would).

#include "platform/audio/capture_devices_internal.h"
#include "platform/audio/audio_log.h"
#include "platform/audio/pulse_sources.h"
#include "platform/audio/source_names.h"

#include <alsa/asoundlib.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

namespace olvo::audio {
namespace {

// alsa-lib prints every failed open to stderr; a device that cannot record is
// simply left out of the list, so those lines are noise.
void quietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

// Whether the PCM opens for capture and accepts 16-bit stereo at 44 100 Hz.
// A card held by another program cannot be asked; it is listed all the same
// (the plug layer can always convert) and answers "busy" when opened.
bool canCapture16BitStereo(const std::string& pcmName) {
    snd_pcm_t* pcm = nullptr;
    int err = snd_pcm_open(&pcm, pcmName.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
    if (err == -EBUSY) return pcmName.rfind("plughw:", 0) == 0;
    if (err < 0) return false;
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    bool ok = snd_pcm_hw_params_any(pcm, hw) >= 0 &&
              snd_pcm_hw_params_test_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) == 0 &&
              snd_pcm_hw_params_test_format(pcm, hw, SND_PCM_FORMAT_S16_LE) == 0 &&
              snd_pcm_hw_params_test_channels(pcm, hw, kChannels) == 0 &&
              snd_pcm_hw_params_test_rate(pcm, hw, kSampleRate, 0) == 0;
    snd_pcm_close(pcm);
    return ok;
}

void addHardwareCards(std::vector<CaptureDevice>& out, const std::set<int>& heldByServer) {
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) {
        if (heldByServer.count(card)) continue;  // recorded through the server's source instead
        std::string ctlName = "hw:" + std::to_string(card);
        snd_ctl_t* ctl = nullptr;
        if (snd_ctl_open(&ctl, ctlName.c_str(), 0) < 0) continue;
        snd_ctl_card_info_t* info = nullptr;
        snd_ctl_card_info_alloca(&info);
        if (snd_ctl_card_info(ctl, info) < 0) {
            snd_ctl_close(ctl);
            continue;
        }
        std::string cardId = snd_ctl_card_info_get_id(info);
        std::string cardName = snd_ctl_card_info_get_name(info);
        int device = -1;
        while (snd_ctl_pcm_next_device(ctl, &device) == 0 && device >= 0) {
            snd_pcm_info_t* pcmInfo = nullptr;
            snd_pcm_info_alloca(&pcmInfo);
            snd_pcm_info_set_device(pcmInfo, device);
            snd_pcm_info_set_subdevice(pcmInfo, 0);
            snd_pcm_info_set_stream(pcmInfo, SND_PCM_STREAM_CAPTURE);
            if (snd_ctl_pcm_info(ctl, pcmInfo) < 0) continue;  // no capture side
            CaptureDevice dev;
            dev.name = cardName + ": " + snd_pcm_info_get_name(pcmInfo);
            dev.alsaName = "plughw:CARD=" + cardId + ",DEV=" + std::to_string(device);
            dev.mixerName = "hw:CARD=" + cardId;
            if (canCapture16BitStereo(dev.alsaName)) out.push_back(dev);
        }
        snd_ctl_close(ctl);
    }
}

// The sound servers' PCMs, as the ALSA configuration names them (the plugins
// of libasound2-plugins and pipewire-alsa).
void addSoundServers(std::vector<CaptureDevice>& out) {
    struct Server {
        const char* pcm;
        const char* readable;
    };
    static const Server servers[] = {{"pulse", "PulseAudio Sound Server"},
                                     {"pipewire", "PipeWire Sound Server"}};
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0) return;
    std::map<std::string, bool> hinted;
    for (void** h = hints; *h; ++h) {
        char* name = snd_device_name_get_hint(*h, "NAME");
        if (name) hinted[name] = true;
        free(name);
    }
    snd_device_name_free_hint(hints);
    for (const Server& server : servers) {
        if (!hinted.count(server.pcm)) continue;
        if (!canCapture16BitStereo(server.pcm)) continue;  // the server does not run
        out.push_back({server.readable, server.pcm, server.pcm, {}});
    }
}

bool alsaOnly() {
    const char* v = std::getenv("OLVO_AUDIO_ALSA_ONLY");
    return v && std::strcmp(v, "1") == 0;
}

// Each source of the server is a card of its own, monitors of outputs too.
std::set<int> addServerSources(std::vector<CaptureDevice>& out, const std::vector<PulseSourceInfo>& sources) {
    std::set<int> held;
    for (const PulseSourceInfo& s : sources) {
        CaptureDevice dev;
        dev.name = s.description;
        dev.pulseSource = s.name;
        out.push_back(dev);
        if (s.alsaCard >= 0) held.insert(s.alsaCard);
    }
    return held;
}

// Two cards of the same model get " #2", " #3", ... so every name is unique.
void makeNamesUnique(std::vector<CaptureDevice>& devices) {
    std::map<std::string, int> seen;
    for (CaptureDevice& dev : devices) {
        int n = ++seen[dev.name];
        if (n > 1) dev.name += " #" + std::to_string(n);
    }
}

std::mutex& knownMutex() {
    static std::mutex m;
    return m;
}
std::vector<CaptureDevice>& knownDevices() {
    static std::vector<CaptureDevice> devices;
    return devices;
}

}  // namespace

std::vector<CaptureDevice> listCaptureDevices() {
    static std::once_flag quiet;
    std::call_once(quiet, [] { snd_lib_error_set_handler(quietAlsaErrors); });
    std::vector<CaptureDevice> devices;
    std::optional<std::vector<PulseSourceInfo>> sources;
    if (!alsaOnly()) sources = listPulseSources();
    if (sources) {
        std::set<int> held = addServerSources(devices, *sources);
        addHardwareCards(devices, held);
    } else {
        addHardwareCards(devices, {});
        addSoundServers(devices);
    }
    makeNamesUnique(devices);
    std::lock_guard lock(knownMutex());
    knownDevices() = devices;
    return devices;
}

std::optional<CaptureDevice> findCaptureDevice(const std::string& name) {
    // pulse:NAME, alsa:DEVICE, stream:URL: the source itself, not a listed card.
    if (isSourceForm(name)) {
        std::string why;
        std::optional<CaptureDevice> device = deviceOfSource(name, why);
        if (!device) qCWarning(olvoAudio) << "capture source" << name.c_str() << "cannot be used:" << why.c_str();
        return device;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        {
            std::lock_guard lock(knownMutex());
            for (const CaptureDevice& dev : knownDevices())
                if (dev.name == name) return dev;
        }
        if (attempt == 0) listCaptureDevices();  // a card plugged in since the last look
    }
    return std::nullopt;
}

}  // namespace olvo::audio
