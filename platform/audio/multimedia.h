#pragma once
// The records, flags and result numbers of the wave-input and mixer calls, as
// the recorder's sound-card logic uses them. Names and meanings follow the
// multimedia records that logic was written against, so it reads the same here;
// each backend fills every descriptive field (names, channels, component types,
// formats) so that a record means the same whichever backend gave it. What only
// served the original memory layout (record sizes in cbStruct, reserved words,
// the playback queue's links and loop counts, control steps) is left out.

#include <atomic>
#include <cstdint>
#include <string>

namespace olvo::audio {

using MMRESULT = std::uint32_t;
inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
inline constexpr MMRESULT MMSYSERR_ALLOCATED = 4;  // the device is busy
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT WAVERR_BADFORMAT = 32;
inline constexpr MMRESULT WAVERR_STILLPLAYING = 33;
inline constexpr MMRESULT WAVERR_UNPREPARED = 34;
inline constexpr MMRESULT MIXERR_INVALLINE = 1024;
inline constexpr MMRESULT MIXERR_INVALCONTROL = 1025;
inline constexpr MMRESULT MIXERR_INVALVALUE = 1026;

// ---- wave input -------------------------------------------------------------

inline constexpr std::uint32_t WAVE_FORMAT_4S16 = 0x800;  // 44.1 kHz, stereo, 16-bit
inline constexpr std::uint16_t WAVE_FORMAT_PCM = 1;

struct WaveInCaps {
    std::string szPname;          // the device's readable name
    std::uint32_t dwFormats = 0;  // WAVE_FORMAT_* flags
    std::uint16_t wChannels = 0;
};

struct WaveFormat {
    std::uint16_t wFormatTag = WAVE_FORMAT_PCM;
    std::uint16_t nChannels = 2;
    std::uint32_t nSamplesPerSec = 44100;
    std::uint32_t nAvgBytesPerSec = 176400;
    std::uint16_t nBlockAlign = 4;
    std::uint16_t wBitsPerSample = 16;
};

inline constexpr std::uint32_t WHDR_DONE = 0x01;      // the device has filled the buffer
inline constexpr std::uint32_t WHDR_PREPARED = 0x02;
inline constexpr std::uint32_t WHDR_INQUEUE = 0x10;   // handed to the device

// A capture buffer's header. The device thread fills lpData and then sets
// WHDR_DONE in dwFlags; the owner may read the data once it sees that flag.
struct WaveHdr {
    char* lpData = nullptr;
    std::uint32_t dwBufferLength = 0;
    std::uint32_t dwBytesRecorded = 0;
    std::uintptr_t dwUser = 0;  // free for the owner
    std::atomic<std::uint32_t> dwFlags{0};
};

// ---- mixer ------------------------------------------------------------------

inline constexpr std::uint32_t MIXER_OBJECTF_WAVEIN = 0x20000000;
inline constexpr std::uint32_t MIXER_GETLINEINFOF_DESTINATION = 0;
inline constexpr std::uint32_t MIXER_GETLINEINFOF_SOURCE = 1;
inline constexpr std::uint32_t MIXER_GETLINECONTROLSF_ALL = 0;
inline constexpr std::uint32_t MIXER_GETCONTROLDETAILSF_VALUE = 0;
inline constexpr std::uint32_t MIXER_SETCONTROLDETAILSF_VALUE = 0;

inline constexpr std::uint32_t MIXERCONTROL_CONTROLF_UNIFORM = 1;
inline constexpr std::uint32_t MIXERCONTROL_CONTROLF_MULTIPLE = 2;

inline constexpr std::uint32_t MIXERCONTROL_CONTROLTYPE_ONOFF = 0x20010001;
inline constexpr std::uint32_t MIXERCONTROL_CONTROLTYPE_MUTE = 0x20010002;
inline constexpr std::uint32_t MIXERCONTROL_CONTROLTYPE_VOLUME = 0x50030001;
inline constexpr std::uint32_t MIXERCONTROL_CONTROLTYPE_MUX = 0x70010001;

inline constexpr std::uint32_t MIXERLINE_COMPONENTTYPE_DST_SPEAKERS = 4;
inline constexpr std::uint32_t MIXERLINE_COMPONENTTYPE_DST_WAVEIN = 7;
inline constexpr std::uint32_t MIXERLINE_COMPONENTTYPE_SRC_LINE = 0x1002;

struct MixerCaps {
    std::string szPname;
    std::uint32_t cDestinations = 0;
};

struct MixerLine {
    std::uint32_t dwDestination = 0;  // in
    std::uint32_t dwSource = 0;       // in, for MIXER_GETLINEINFOF_SOURCE
    std::uint32_t dwLineID = 0;
    std::uint32_t dwComponentType = 0;
    std::uint32_t cChannels = 0;
    std::uint32_t cConnections = 0;
    std::uint32_t cControls = 0;
    char szShortName[16] = {};
    char szName[64] = {};
};

struct MixerControl {
    std::uint32_t dwControlID = 0;
    std::uint32_t dwControlType = 0;
    std::uint32_t fdwControl = 0;
    std::uint32_t cMultipleItems = 0;
    char szShortName[16] = {};
    char szName[64] = {};
    std::int32_t lMinimum = 0;
    std::int32_t lMaximum = 0;
};

struct MixerLineControls {
    std::uint32_t dwLineID = 0;
    std::uint32_t cControls = 0;  // how many records pamxctrl holds
    std::uint32_t cbmxctrl = sizeof(MixerControl);  // the size of one record there
    MixerControl* pamxctrl = nullptr;
};

// Values of one control: cChannels 1 applies a value to every channel alike;
// a multiple-item control has one value per item (cMultipleItems of them).
struct MixerControlDetails {
    std::uint32_t dwControlID = 0;
    std::uint32_t cChannels = 1;
    std::uint32_t cMultipleItems = 0;
    std::uint32_t cbDetails = 4;
    std::int32_t* paDetails = nullptr;
};

}  // namespace olvo::audio
