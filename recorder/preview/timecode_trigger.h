#pragma once
// Timecode subtitles for every recording: 3 s after each start the recorder
// starts Cuewright on the new file and then watches its marker files to log
// when the subtitle file is being written and when it is ready.

#include "platform/process/launcher.h"

#include <QString>
#include <QStringList>

#include <memory>

class Form1;

// `preStartSub`: starts Cuewright once and hands over to `startSub`.
void preStartSub_Timer(Form1& form);
// `startSub`: logs the start and stop markers and deletes the stop marker.
void startSub_Timer(Form1& form);

// Cuewright's five fields: media path, start second, length in seconds,
// date text, station short name.
QStringList timecodeArguments(const QString& mediaPath, int start, int length, const QString& date,
                              const QString& shortName);

// The program folder's Cuewright.
QString cuewrightProgram();

// Starts Cuewright hidden with the five fields. Logs and returns null when it
// cannot be started.
std::shared_ptr<olvo::platform::ChildProcess> startCuewright(Form1& form, const QStringList& arguments);

// "Timecode generálás..." unless the log window already ends with it: the
// start marker is seen on many ticks, the line is logged once.
void logTimecodeWorking(Form1& form);

// True when something exists at `path`; an empty path names nothing.
bool fileExists(const QString& path);

// The marker names of a media file: its path less the last four characters plus the ending.
QString markerPath(const QString& mediaPath, const QString& ending);
