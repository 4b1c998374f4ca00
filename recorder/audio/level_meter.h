#pragma once
// The level meters and scopes: the chosen card's wave input with a ring of 30
// capture buffers, taken on the ticks of the periodic timer xt.

#include "recorder/audio/audio_input.h"

class Form1;

// Start-up: xt := a new Xtimer, the meter's tick, handled by XT_Timer, which
// also runs at once when the card is lost or back.
void createLevelMeterTimer(Form1& form);

// The meter's tick follows the window: every 100 ms while the window is on
// the screen, every 300 ms hidden in the tray or minimised (nothing painted).
void fitMeterTickToWindow(Form1& form);
// The meter's tick now, in milliseconds.
std::int32_t meterTickMs(Form1& form);

void StartVUMeter(Form1& form);
void StopVUMeter(Form1& form);
void XT_Timer(Form1& form);
void queueBuffer(Form1& form, WaveBuffer& buffer);
// Takes a done buffer's peaks and, unless `traceShown` is false (a buffer
// followed by another done one: the scopes show the last of a tick), its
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
