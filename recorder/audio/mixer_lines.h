#pragma once
// Sound card, input line and input level through the card's mixer: the
// sound-card list, the chain of choices that makes the chosen input the card's
// recording source, and the level slider.

#include "recorder/audio/audio_input.h"

#include <QString>

class Form1;
class QListWidget;

// Fills cboAudioSource, while it is empty, with the wave-input devices that
// record 44.1 kHz stereo 16-bit, and selects the first (which runs the
// sound-card choice). False when no device qualifies.
bool fillSoundCards(Form1& form);
void fillDestinationLines(Form1& form);
void fillControlList(Form1& form, const olvo::audio::MixerLine& line,
                     std::array<MixerControlEntry, kControlTableSize>& table, QListWidget* list);

// Selection handlers.
void cboAudioSource_Click(Form1& form);  // sound-card choice
void cboDestLine_Click(Form1& form);     // destination choice
void cboInput_Click(Form1& form);        // input choice
void List2_Click(Form1& form);           // control of the input line -> Slider1
void List3_Click(Form1& form);           // control of the destination line -> Slider2
void Slider1_Change(Form1& form);        // input level
void Slider2_Change(Form1& form);        // destination control, follows outside changes

bool setControlValue(Form1& form, const MixerControlEntry& entry, std::int32_t value);
std::int32_t getControlValue(Form1& form, const MixerControlEntry& entry);

// The clock's first step: the level sliders show the current values of the
// selected controls (levels changed outside the program show up here). False
// when a list has controls but none of its table is selected.
bool showLevels(Form1& form);

// Connects the controls' signals to the handlers above.
void connectMixerControls(Form1& form);

