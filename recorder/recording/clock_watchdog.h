#pragma once
// The clock and watchdog, run by Timer2 every second for the whole run: the
// level sliders, the clock and date, the encoder's status picture, the call of
// the start/stop button three seconds before a daily start, and the size rule
// of the log window.

#include <QString>

class Form1;

void Timer2_Timer(Form1& form);

// The encoder's status as the window shows it.
enum class EncoderStatus { Inactive, Error, Waiting, Recording };

// Shows a status in Image1: its picture and its tool tip.
void showEncoderStatus(Form1& form, EncoderStatus status);
QString encoderStatusText(EncoderStatus status);
