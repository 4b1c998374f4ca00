// The station's alarms: dead air watched at every monitor tick while a
// recording runs, and every alarm raised and cleared once.

#include "recorder/core/station.h"

#include "recorder/core/texts.h"

namespace olvo::recorder {

namespace texts = olvo::recorder::texts;

void Station::watchQuietOf(olvo::encoder::Encoder& encoder) { encoder.watchQuiet(alarms.silenceAmplitude()); }

void Station::raiseAlarm(AlarmKind kind, const QString& text) {
    if (!raisedAlarms_.insert(kind).second) return;
    logEvent(text);
    if (!alarmActions_) alarmActions_ = new AlarmActions([this](const QString& line) { logEvent(line); }, this);
    alarmActions_->send(alarms, channelShortName, kind, true, text);
}

void Station::clearAlarm(AlarmKind kind, const QString& text) {
    if (raisedAlarms_.erase(kind) == 0) return;
    logEvent(text);
    if (!alarmActions_) alarmActions_ = new AlarmActions([this](const QString& line) { logEvent(line); }, this);
    alarmActions_->send(alarms, channelShortName, kind, false, text);
}

// Both channels below the threshold for the set time while recording; the
// first louder sound (or the end of the recording) clears it.
void Station::watchSilence() {
    const bool recording = isRecording();
    const std::int64_t quietMs = recording ? encoder->quietMilliseconds() : 0;
    if (quietMs >= static_cast<std::int64_t>(alarms.silenceSeconds) * 1000) {
        longestQuietMs_ = std::max(longestQuietMs_, quietMs);
        raiseAlarm(AlarmKind::Silence, texts::kSilenceAlarm.arg(alarms.silenceSeconds));
    } else if (alarmRaised(AlarmKind::Silence)) {
        clearAlarm(AlarmKind::Silence, texts::kSilenceCleared.arg(longestQuietMs_ / 1000));
        longestQuietMs_ = 0;
    }
    if (alarmRaised(AlarmKind::Silence)) longestQuietMs_ = std::max(longestQuietMs_, quietMs);
}

}  // namespace olvo::recorder
