// The station's state as one value, sent once per turn of the event loop when
// it changed, and the line that says why the station is in trouble.

#include "recorder/core/station.h"

#include "platform/loudness/loudness_tap.h"
#include "recorder/core/time_text.h"

#include <QTimer>

namespace olvo::recorder {

StationState Station::currentState() const {
    StationState now;
    now.name = settings_.channelName;
    now.shortName = settings_.channelShortName;
    now.mediaDir = settings_.mediaDir;
    now.card = soundCard_;
    now.mode = schedule_.mode;
    now.continuous = continuousArmed_ || (!armed_ && continuous_);
    now.armed = armed_;
    now.recording = isRecording();
    now.stopping = stopping_;
    now.error = encoderError_;
    now.status = shownStatus_;
    now.file = outputName();
    if (now.recording) now.fileBytes = encoder_->statistics().archiveStatistics().fileSize();
    now.figures = figures_;
    now.caption = caption_;
    now.alarms = raised_.all();
    now.lastError = lastError_;
    if (now.recording)
        if (olvo::loudness::LoudnessTap* tap = encoder_->loudness()) {
            const olvo::loudness::LoudnessNow loudness = tap->now();
            now.momentaryLufs = loudness.momentary;
            now.shortTermLufs = loudness.shortTerm;
        }
    now.plannedSeconds = figures_.progressMaximum / double(kProgressStepsPerSecond);
    // Waiting for a daily slot: the slot's length, not the last file's.
    if (!now.recording && now.armed && !now.continuous)
        if (const auto length = timeOfDaySeconds(duration())) now.plannedSeconds = *length;
    return now;
}

void Station::noteStateChanged() {
    if (statePending_) return;
    statePending_ = true;
    QTimer::singleShot(0, this, &Station::publishState);
}

void Station::publishState() {
    statePending_ = false;
    StationState now = currentState();
    if (now == state_) return;
    state_ = std::move(now);
    emit stateChanged(state_);
}

void Station::sayError(const QString& line) {
    lastError_ = line;
    emit errorSaid(line);
    noteStateChanged();
}

}  // namespace olvo::recorder
