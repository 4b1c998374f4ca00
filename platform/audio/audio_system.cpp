/*
 * Turns device numbers into entries of the last listing and opens recordings and mixers from them.
 * waveInGetNumDevs() replaces that list, so a number kept across it may mean another card. The
 * other device calls make the listing themselves if none was made yet.
 */
#include "platform/audio/audio_system.h"

#include "platform/audio/answering_mixer.h"
#include "platform/audio/pulse_mixer.h"

namespace olvo::audio {
namespace {
AudioSystem* installed = nullptr;
}  // namespace

// The pointer reaches into devices_ and dies with the next listing.
const CaptureDevice* AlsaAudioSystem::device(unsigned deviceId) {
    // An empty listing counts too: with no cards, 0 is refused without searching again.
    if (!listed_) waveInGetNumDevs();
    return deviceId < devices_.size() ? &devices_[deviceId] : nullptr;
}

unsigned AlsaAudioSystem::waveInGetNumDevs() {
    devices_ = listCaptureDevices();
    listed_ = true;
    return static_cast<unsigned>(devices_.size());
}

MMRESULT AlsaAudioSystem::waveInGetDevCaps(unsigned deviceId, WaveInCaps& caps) {
    const CaptureDevice* dev = device(deviceId);
    if (!dev) return MMSYSERR_BADDEVICEID;
    caps.szPname = dev->name;
    caps.dwFormats = WAVE_FORMAT_4S16;  // the list holds only devices that record it
    caps.wChannels = kChannels;
    return MMSYSERR_NOERROR;
}

MMRESULT AlsaAudioSystem::waveInOpen(std::unique_ptr<WaveIn>& out, unsigned deviceId, const WaveFormat& format) {
    const CaptureDevice* dev = device(deviceId);
    if (!dev) return MMSYSERR_BADDEVICEID;
    return WaveIn::open(out, dev->name, format);
}

MMRESULT AlsaAudioSystem::mixerOpen(std::unique_ptr<Mixer>& out, unsigned waveInDeviceId) {
    const CaptureDevice* dev = device(waveInDeviceId);
    if (!dev) return MMSYSERR_BADDEVICEID;
    std::unique_ptr<Mixer> card;
    // A failed open returns its own code and leaves `out` untouched.
    const MMRESULT opened =
        dev->pulseSource.empty() ? openAlsaMixer(card, dev->mixerName) : openPulseMixer(card, dev->pulseSource);
    if (opened != MMSYSERR_NOERROR) return opened;
    // The window asks for the levels every second: it must never wait for the card.
    out = makeAnsweringMixer(std::move(card));
    return MMSYSERR_NOERROR;
}

AudioSystem& audioSystem() {
    static AlsaAudioSystem alsa;
    return installed ? *installed : alsa;
}

// Not owned: the caller keeps `system` alive until it is replaced.
void setAudioSystem(AudioSystem* system) { installed = system; }

}  // namespace olvo::audio
