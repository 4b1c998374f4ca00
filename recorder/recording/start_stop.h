#pragma once
// The start/stop button: arms the recorder for the schedule in the window
// (now, once at a time of day, every day), and disarms it again after asking
// the operator.

class Form1;

// The start/stop button's caption is the armed state the operator sees:
// "&Stop" while a schedule is armed (waiting or recording), "&Start" when
// nothing is armed (texts::kStopCaption, texts::kStartCaption). The modules
// read and set it only through these two. (Form1::startArmed is another
// thing: the one-shot flag that lets the monitor start the armed schedule once.)
bool scheduleArmed(const Form1& form);
void showScheduleArmed(Form1& form, bool armed);

// The click of cmdStartEncode; the clock also calls it three seconds before a
// daily start, when it only marks the start as armed.
void cmdStartEncode_Click(Form1& form);

// The unattended start (olvo --start): after start-up has restored the last
// state, presses Start once, as the operator's click would (same checks, same
// messages, same log lines). Does nothing when start-up found no sound card or
// the recorder is already armed.
void pressStartAtLaunch(Form1& form);

// Enables or disables the controls that must not change while a recording is
// pending or running: sound card, input, the three schedule fields and the
// three mode buttons.
void setScheduleLocked(Form1& form, bool locked);

// Connects the start/stop button, the monitor's timer (Timer1) and the clock's
// timer (Timer2) to their handlers. Called once by the window's constructor.
void connectRecordingControl(Form1& form);
