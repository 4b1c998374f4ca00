#pragma once
// The numbered wave-input devices and their mixers, as the recorder's sound-card
// logic sees them. The real one is ALSA and the sound server; tests install
// scripted ones.

#include "platform/audio/mixer.h"
#include "platform/audio/wave_in.h"

#include <memory>
#include <vector>

namespace olvo::audio {

class AudioSystem {
public:
    virtual ~AudioSystem() = default;
    // Lists the devices afresh; device numbers run from 0 to the count − 1.
    virtual unsigned waveInGetNumDevs() = 0;
    virtual MMRESULT waveInGetDevCaps(unsigned deviceId, WaveInCaps& caps) = 0;
    virtual MMRESULT waveInOpen(std::unique_ptr<WaveIn>& out, unsigned deviceId, const WaveFormat& format) = 0;
    // The mixer that belongs to a wave-input device (MIXER_OBJECTF_WAVEIN).
    virtual MMRESULT mixerOpen(std::unique_ptr<Mixer>& out, unsigned waveInDeviceId) = 0;
};

// The capture devices of listCaptureDevices(), every one of them offering
// WAVE_FORMAT_4S16, with their mixers (the server's for its sources, ALSA's
// for a hardware card). A mixer answers at once from what it last read
// (answering_mixer.h): only opening it asks the card there and then.
class AlsaAudioSystem final : public AudioSystem {
public:
    unsigned waveInGetNumDevs() override;
    MMRESULT waveInGetDevCaps(unsigned deviceId, WaveInCaps& caps) override;
    MMRESULT waveInOpen(std::unique_ptr<WaveIn>& out, unsigned deviceId, const WaveFormat& format) override;
    MMRESULT mixerOpen(std::unique_ptr<Mixer>& out, unsigned waveInDeviceId) override;

private:
    const CaptureDevice* device(unsigned deviceId);
    std::vector<CaptureDevice> devices_;
    bool listed_ = false;
};

// The audio system of the running program (ALSA unless a test set another).
AudioSystem& audioSystem();
// Tests install their own; nullptr restores ALSA.
void setAudioSystem(AudioSystem* system);

}  // namespace olvo::audio
