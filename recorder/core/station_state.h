#pragma once
// How a station stands, as one value: what every front end shows (the
// window's status picture, caption and figures; the service's status JSON)
// comes from it. The station sends it again, once per turn of its event loop,
// whenever any part of it changed (see Station::stateChanged); log lines and
// alarms go out beside it as they happen.

#include "recorder/core/alarms.h"

#include <QString>

#include <map>
#include <optional>

namespace olvo::recorder {

// When an armed schedule starts: at once, once at the start time, every day.
enum class StartMode { Now, Once, Daily };

// The encoder's status as the status picture shows it.
enum class EncoderStatus { Inactive, Error, Waiting, Recording };
QString encoderStatusText(EncoderStatus status);

// The statistics of the running recording as the window shows them.
struct EncoderFigures {
    QString size;      // "1234 Kb"
    QString duration;  // recorded time, "00:01:35"
    QString bitrate;   // "64 Kbps"
    int progress = 0;  // recorded time in tenths of a second
    int progressMaximum = 100;
    bool operator==(const EncoderFigures&) const = default;
};

// PrgBar1 counts tenths of a second: its maximum is the length, its value the
// recorded time, so the bar shows the share recorded to a tenth of a second.
inline constexpr int kProgressStepsPerSecond = 10;

struct StationState {
    QString name;       // the station's name (olvo.ini)
    QString shortName;  // its short name
    QString mediaDir;   // where its recordings go
    QString card;       // the sound card it records
    StartMode mode = StartMode::Daily;
    bool continuous = false;  // Start arms continuous logging (or has armed it)
    bool armed = false;       // a schedule waits or records
    bool recording = false;   // the encoder runs
    bool stopping = false;    // a Stop is closing the file
    bool error = false;       // the red status: a recording in trouble
    EncoderStatus status = EncoderStatus::Inactive;  // as last shown
    QString file;             // the file being (or last) written
    qint64 fileBytes = -1;    // its size as the encoder last counted it
    EncoderFigures figures;
    QString caption;
    std::map<AlarmKind, QString> alarms;  // each alarm up, with its text
    // The line logged as the status turned red, or the text of the last
    // alarm raised, with its time.
    QString lastError;
    // The loudness of what is being recorded (LUFS; nothing while nothing
    // is recorded or measured): momentary (400 ms) and short-term (3 s).
    std::optional<double> momentaryLufs;
    std::optional<double> shortTermLufs;

    // The status line's text: red, recording, or waiting.
    QString statusText() const;
    // The planned length of the recording in seconds: the file's, or the
    // daily slot's while a daily schedule waits.
    double plannedSeconds = 0;
    double recordedSeconds() const { return figures.progress / double(kProgressStepsPerSecond); }
    bool operator==(const StationState&) const = default;
};

}  // namespace olvo::recorder
