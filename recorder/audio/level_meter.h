#pragma once
// The level meters and scopes: the chosen card's wave input with a ring of 30
// capture buffers, polled from the 10 ms tick of the periodic timer xt.

#include "recorder/audio/audio_input.h"

class Form1;

// Start-up: xt := a new Xtimer with an interval of 10 ms, handled by XT_Timer.
void createLevelMeterTimer(Form1& form);

// The tick keeps its 10 ms while the window is on the screen; hidden in the
// tray or minimised, nothing is painted and a tick of 200 ms still takes the
// buffers (30 of them hold 0.7 s) and reports the card's losses and returns.
void fitMeterTickToWindow(Form1& form);

void StartVUMeter(Form1& form);
void StopVUMeter(Form1& form);
void XT_Timer(Form1& form);
void queueBuffer(Form1& form, WaveBuffer& buffer);
void processBuffer(Form1& form, WaveBuffer& buffer);
// Draws one buffer's 1024 frames (interleaved left, right) into both scopes
// and takes each channel's peak.
void drawScope(Form1& form, const std::int16_t* frames);

// The audio steps of the exit: closes the mixer, stops the level meter when
// its device is open, and lets go of the periodic timer.
void releaseAudioDevices(Form1& form);

// The meter level of a peak: Int(peak × 100 / 32678).
int meterLevel(std::int32_t peak);
