#pragma once
// Building and starting a recording: a fresh encoder with the selected sound
// card and the background video, the station's profile, the recording's file
// name and length. Every failure becomes a log line and, for the known cases,
// a message box.

#include <QString>

#include <functional>

class Form1;
namespace olvo::encoder {
class EncoderError;
}

// Builds and starts the recording of the window's schedule; no result, every
// failure is reported to the operator.
void StartEncoder(Form1& form);

// PrgBar1 counts tenths of a second: its maximum is the length, its value the
// recorded time, so the bar shows the share recorded to a tenth of a second
// (the ten-second steps of the bar, scaled by a hundred).
inline constexpr int kProgressStepsPerSecond = 10;

// Start-up's check that the encoder is installed: creates `encoder` when
// there is none yet and empties its output name. Throws EncoderError when the
// encoder cannot be created.
void touchEncoder(Form1& form);

// The file name the encoder records into; empty before there is an encoder.
QString outputName(const Form1& form);

// "Ismeretlen hiba: " with the failure's number and text, into the log.
void logUnknownFailure(Form1& form, const olvo::encoder::EncoderError& failure);

// The message box that the encoder is missing; then the program ends at once
// (the exit sequence does not run).
void reportEncoderMissing(Form1& form);

// Resource string 101: the XML profile every recording is made with.
QString encodingProfileResource();

// `media folder/short name-date-start-length-R64.wmv`, start and length
// without their colons.
QString recordingFileName(const QString& mediaDir, const QString& shortName, const QString& dateStamp,
                          const QString& startTime, const QString& length);

// The length field as it is shown after a start: a text with ":" as hh:mm:ss,
// digits alone with the pattern "0#:0#:0#" (filled from the right, at least
// one digit in each group). Anything else is returned unchanged.
QString formatDurationText(const QString& text);


// Ends the program at once. Tests put their own ending in place; an empty
// function restores the real one.
void endProgramAtOnce();
void setProgramEnding(std::function<void()> ending);
