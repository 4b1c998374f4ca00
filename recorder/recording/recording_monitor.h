#pragma once
// The recording monitor, run by Timer1 every 300 ms while the recorder is
// armed or recording: shows the encoder's statistics, starts a scheduled
// recording when its time has come, notices the end of a recording and
// reports it, and says once per wait that it is waiting for the start time.

#include "recorder/shell/texts.h"

class Form1;

void Timer1_Timer(Form1& form);

// The wait line; the monitor logs it once per wait.
using olvo::recorder::texts::kWaitingForStart;

// A recording that a failure ended before its time (disk full, file or
// drive gone): logs why, with the file name, and sets `encoderError` (the red
// status). False when the recording ended as planned.
bool reportRecordingFailure(Form1& form);

// The encoder object is made on first use. When it cannot be made (the
// encoding libraries are missing) the operator is told and the program ends
// at once (nothing is saved, the log is not closed); the result is then false.
bool ensureEncoder(Form1& form);
void endForMissingEncoder(Form1& form);
