#pragma once
// The faults of the sound itself, judged at every monitor tick on what the
// recording records (the encoder's loudness measurement keeps their runs on
// the sound's own timeline): loudness too low or too high for a while, true
// peak over a limit, a channel dead while the other sounds, the channels in
// opposite phase. Each is raised once and cleared once, like every alarm,
// once the fault has been gone for a few seconds (or the recording ended).

#include "platform/loudness/loudness_meter.h"
#include "recorder/core/alarms.h"
#include "recorder/core/extra_settings.h"

#include <QStringList>

namespace olvo::encoder {
class Encoder;
}

namespace olvo::recorder {

class Station;

// The keys of olvo-extra.ini (set by hand): loudness_min_lufs,
// loudness_max_lufs (−70…0), loudness_seconds (1…3600), true_peak_max_dbtp
// (−20…+3), channel_dead_seconds and phase_seconds (0 turns it off, at most
// 3600). A value that cannot be used is said in `problems`, the one in use
// stays.
void readSoundFaultSettings(const ExtraSettings& extra, SoundFaultSettings& into, QStringList& problems);

// What the measurement judges against.
olvo::loudness::LoudnessWatch loudnessWatchOf(const AlarmSettings& alarms);
// Sets it on the encoder's measurement (any time: it counts from the next frame).
void watchSoundOf(olvo::encoder::Encoder& encoder, const AlarmSettings& alarms);

// A fault gone this long clears its alarm.
inline constexpr std::int64_t kSoundFaultClearMs = 5000;

// The monitor tick's look at the sound's faults.
void watchSoundFaults(Station& station);

}  // namespace olvo::recorder
