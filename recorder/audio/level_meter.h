#pragma once
// The level meters and scopes: the chosen card's wave input with a ring of 30
// capture buffers, taken when the wave input says buffers are done, and
// behind that by a slow tick of the periodic timer xt.

#include "recorder/audio/audio_input.h"

class Form1;

// Start-up: xt := a new Xtimer (a one-second watch), handled by XT_Timer,
// which also runs whenever the wave input has done buffers.
void createLevelMeterTimer(Form1& form);

// While the window is on the screen every done buffer wakes the meter; hidden
// in the tray or minimised, nothing is painted and ten buffers make a wake-up
// (30 of them hold 0.7 s); the card's losses and returns wake it at once.
void fitMeterTickToWindow(Form1& form);
// How many done buffers wake the meter now.
int meterWakeBatch(Form1& form);

void StartVUMeter(Form1& form);
void StopVUMeter(Form1& form);
void XT_Timer(Form1& form);
void queueBuffer(Form1& form, WaveBuffer& buffer);
// Takes a done buffer's peaks and, unless `traceShown` is false (a buffer
// followed by another done one: the scopes show the last of a wake-up), its
// trace.
void processBuffer(Form1& form, WaveBuffer& buffer, bool traceShown = true);
// Draws one buffer's 1024 frames (interleaved left, right) into both scopes
// and takes each channel's peak.
void drawScope(Form1& form, const std::int16_t* frames);

// The audio steps of the exit: closes the mixer, stops the level meter when
// its device is open, and lets go of the periodic timer.
void releaseAudioDevices(Form1& form);

// The meter level of a peak: Int(peak × 100 / 32678).
int meterLevel(std::int32_t peak);
