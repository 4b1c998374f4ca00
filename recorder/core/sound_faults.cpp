/*
 * Turns the sound-fault settings into limits for the encoder's loudness measurement and turns what
 * it measures into station alarms. Settings are parsed from text into a copy and taken over
 * together; the levels go to the measurement, which counts how long each fault has been present or
 * gone. The monitor's look then compares those times with the configured seconds and raises or
 * clears one alarm per fault. The levels are applied in the measurement and the durations here, so
 * a change to a limit has to reach both.
 */
#include "recorder/core/sound_faults.h"

#include "platform/encoder/encoder.h"
#include "platform/loudness/loudness_tap.h"
#include "recorder/core/station.h"
#include "recorder/core/texts.h"

#include <cmath>

namespace olvo::recorder {

namespace texts = olvo::recorder::texts;

namespace {

// Both bounds are included. The finite check is needed because NaN compares false with both bounds
// and would otherwise pass as in range.
std::optional<double> numberWithin(const QString& text, double low, double high) {
    bool number = false;
    const double value = text.trimmed().toDouble(&number);
    if (!number || !std::isfinite(value) || value < low || value > high) return std::nullopt;
    return value;
}

// Takes whole seconds only: "2.5" fails the conversion. The caller chooses the lower bound, so 0
// is usable only where it means off.
std::optional<int> secondsWithin(const QString& text, int low) {
    bool number = false;
    const int value = text.trimmed().toInt(&number);
    if (!number || value < low || value > 3600) return std::nullopt;
    return value;
}

QString decibelText(double value) { return QString::number(value, 'f', 1); }

// Division drops the part second: 2999 ms reads "2".
QString seconds(std::int64_t ms) { return QString::number(ms / 1000); }

}  // namespace

// Works on a copy that starts from the values in use, so a rejected entry keeps its old value
// without holding back the others.
void readSoundFaultSettings(const ExtraSettings& extra, SoundFaultSettings& into, QStringList& problems) {
    SoundFaultSettings taken = into;
    // A missing or blank key is not a problem: it applies an empty value, which switches a limit
    // off or brings back the default seconds. Text that cannot be parsed applies nothing and is
    // reported with the value still in use.
    const auto read = [&](const QString& key, auto parse, auto apply, const QString& inUse) {
        const std::optional<QString> text = extra.value(key);
        if (!text || text->trimmed().isEmpty()) {
            apply(std::nullopt);
            return;
        }
        const auto value = parse(*text);
        if (value) apply(value);
        else problems << texts::kExtraSettingUnusable.arg(key, *text, inUse);
    };
    const auto optionalText = [](const std::optional<double>& v) { return v ? QString::number(*v) : QStringLiteral("-"); };
    const SoundFaultSettings defaults;
    read(kLoudnessMinKey, [](const QString& t) { return numberWithin(t, -70, 0); },
         [&](std::optional<double> v) { taken.loudnessMinLufs = v; }, optionalText(into.loudnessMinLufs));
    read(kLoudnessMaxKey, [](const QString& t) { return numberWithin(t, -70, 0); },
         [&](std::optional<double> v) { taken.loudnessMaxLufs = v; }, optionalText(into.loudnessMaxLufs));
    read(kLoudnessSecondsKey, [](const QString& t) { return secondsWithin(t, 1); },
         [&](std::optional<int> v) { taken.loudnessSeconds = v.value_or(defaults.loudnessSeconds); },
         QString::number(into.loudnessSeconds));
    read(kTruePeakMaxKey, [](const QString& t) { return numberWithin(t, -20, 3); },
         [&](std::optional<double> v) { taken.truePeakMaxDbtp = v; }, optionalText(into.truePeakMaxDbtp));
    read(kChannelDeadSecondsKey, [](const QString& t) { return secondsWithin(t, 0); },
         [&](std::optional<int> v) { taken.channelDeadSeconds = v.value_or(defaults.channelDeadSeconds); },
         QString::number(into.channelDeadSeconds));
    read(kPhaseSecondsKey, [](const QString& t) { return secondsWithin(t, 0); },
         [&](std::optional<int> v) { taken.phaseSeconds = v.value_or(defaults.phaseSeconds); },
         QString::number(into.phaseSeconds));
    // A range whose bottom is over its top can never hold: both stay as they were.
    if (taken.loudnessMinLufs && taken.loudnessMaxLufs && *taken.loudnessMinLufs >= *taken.loudnessMaxLufs) {
        // Equal limits are refused too: -20 and -20 leave no range. The one problem is reported
        // under the minimum's key, though both limits go back.
        problems << texts::kExtraSettingUnusable.arg(kLoudnessMinKey, QString::number(*taken.loudnessMinLufs),
                                                     optionalText(into.loudnessMinLufs));
        taken.loudnessMinLufs = into.loudnessMinLufs;
        taken.loudnessMaxLufs = into.loudnessMaxLufs;
    }
    into = taken;
}

// Carries levels only. The seconds are read from the settings at each look, so they need no new
// watch.
olvo::loudness::LoudnessWatch loudnessWatchOf(const AlarmSettings& alarms) {
    olvo::loudness::LoudnessWatch watch;
    watch.minLufs = alarms.sound.loudnessMinLufs;
    watch.maxLufs = alarms.sound.loudnessMaxLufs;
    watch.truePeakMax = alarms.sound.truePeakMaxDbtp;
    watch.silenceAmplitude = alarms.silenceAmplitude();
    return watch;
}

// An encoder without a loudness measurement is left as it is.
void watchSoundOf(olvo::encoder::Encoder& encoder, const AlarmSettings& alarms) {
    if (auto* tap = encoder.loudness()) tap->setWatch(loudnessWatchOf(alarms));
}

void watchSoundFaults(Station& station) {
    // Raised once its run reaches the time, cleared once it has been gone a few seconds.
    const auto judge = [](Station& station, AlarmKind kind, const olvo::loudness::FaultRun& run,
                          std::int64_t raiseAfterMs, const QString& raisedText, const QString& clearedText) {
        // The run must have begun: with a raise time of 0, a sound without fault would otherwise
        // meet 0 >= 0. With 10 seconds set, the alarm goes up at 10000 ms bad and comes down at
        // 5000 ms good; in between it stays as it is.
        if (run.badMs > 0 && run.badMs >= raiseAfterMs) {
            // An alarm already up is not raised again at each tick, except a carried one, which is
            // raised anew with the present figures.
            if (!station.alarmRaised(kind) || station.alarmCarried(kind)) station.raiseAlarm(kind, raisedText);
        } else if (station.alarmRaised(kind) && run.goodMs >= kSoundFaultClearMs) {
            station.clearAlarm(kind, clearedText);
        }
    };
    // Clears without the five-second wait, for a fault no longer being judged.
    const auto clearIfRaised = [](Station& station, AlarmKind kind, const QString& text) {
        if (station.alarmRaised(kind)) station.clearAlarm(kind, text);
    };
    const SoundFaultSettings& set = station.alarms_.sound;
    // The encoder is dereferenced only while recording, which isRecording() grants only when there
    // is one.
    olvo::loudness::LoudnessTap* tap = station.isRecording() ? station.encoder_->loudness() : nullptr;
    // Carried alarms stay up here; they wait for a recording that can be judged.
    if (!tap) {
        // Nothing recorded, nothing to judge: what was up is over.
        for (const AlarmKind kind : {AlarmKind::LoudnessLow, AlarmKind::LoudnessHigh, AlarmKind::TruePeak,
                                     AlarmKind::ChannelDead, AlarmKind::Phase})
            if (!station.alarmCarried(kind)) clearIfRaised(station, kind, texts::kRecordingNotWatched);
        return;
    }
    // One reading serves all five faults, so figures and decisions belong to the same moment.
    const olvo::loudness::LoudnessNow now = tap->now();
    const QString shortTerm = now.shortTerm ? decibelText(*now.shortTerm) : QStringLiteral("-");
    const QString back = texts::kLoudnessBack.arg(shortTerm);
    if (set.loudnessMinLufs)
        judge(station, AlarmKind::LoudnessLow, now.low, set.loudnessSeconds * 1000LL,
              texts::kLoudnessLow.arg(shortTerm, seconds(now.low.badMs), decibelText(*set.loudnessMinLufs)), back);
    else
        clearIfRaised(station, AlarmKind::LoudnessLow, back);
    if (set.loudnessMaxLufs)
        judge(station, AlarmKind::LoudnessHigh, now.high, set.loudnessSeconds * 1000LL,
              texts::kLoudnessHigh.arg(shortTerm, seconds(now.high.badMs), decibelText(*set.loudnessMaxLufs)), back);
    else
        clearIfRaised(station, AlarmKind::LoudnessHigh, back);
    const QString peakBack = texts::kTruePeakBack.arg(seconds(now.overPeak.goodMs));
    // A raise time of 1 ms means that a peak over the limit needs no lasting run. If no peak value
    // is at hand, the text shows the limit itself.
    if (set.truePeakMaxDbtp)
        judge(station, AlarmKind::TruePeak, now.overPeak, 1,
              texts::kTruePeakOver.arg(decibelText(now.lastOverPeak.value_or(*set.truePeakMaxDbtp)),
                                       decibelText(*set.truePeakMaxDbtp)),
              peakBack);
    else
        clearIfRaised(station, AlarmKind::TruePeak, peakBack);
    // Only side 0 is the left; any other value reads as the right.
    const QString side = now.deadSide == 0 ? texts::kLeftChannel : texts::kRightChannel;
    if (set.channelDeadSeconds > 0)
        judge(station, AlarmKind::ChannelDead, now.deadChannel, set.channelDeadSeconds * 1000LL,
              texts::kChannelDead.arg(side, seconds(now.deadChannel.badMs)), texts::kChannelBack.arg(side));
    else
        clearIfRaised(station, AlarmKind::ChannelDead, texts::kChannelBack.arg(side));
    // Without a measured correlation the text shows -1.00, fully opposite.
    if (set.phaseSeconds > 0)
        judge(station, AlarmKind::Phase, now.phase, set.phaseSeconds * 1000LL,
              texts::kPhaseOpposite.arg(seconds(now.phase.badMs), QString::number(now.correlation.value_or(-1), 'f', 2)),
              texts::kPhaseBack);
    else
        clearIfRaised(station, AlarmKind::Phase, texts::kPhaseBack);
}

}  // namespace olvo::recorder
