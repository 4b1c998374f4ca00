#pragma once
// Preview of the recording in progress: the play button copies the growing
// file, has the copy indexed, writes its timecode subtitles and opens it in
// the player, step by step from window timers; the Media button opens the
// recordings folder.

#include <QString>

#include <cstdint>

class Form1;

// Connects the buttons and the timers of the timecode and the preview.
void connectPreview(Form1& form);

void cmdPlay_Click(Form1& form);
void TimerCopy_Timer(Form1& form);
void startPreviewSub_Timer(Form1& form);
void Command1_Click(Form1& form);

// The recorded length in whole seconds from the archive duration in
// milliseconds (a time of day: 24 hours wrap to 0).
int previewLengthSeconds(std::int64_t archiveDurationMs);
// "yyyy.mm.dd" from the date stamp "yyyymmdd".
QString previewDateText(const QString& dateStamp);
