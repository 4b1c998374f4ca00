#pragma once
// What the main window owns for its sound card: the mixer and its control
// tables, the level meter's wave input and capture buffers, and the periodic
// timer xt. It lives as a hidden child of the window and dies with it.

#include "platform/audio/mixer.h"
#include "platform/audio/wave_in.h"
#include "recorder/audio/xtimer.h"

#include <QObject>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

class Form1;

// The record held for each mixer control (the system's own control description).
using MixerControlEntry = olvo::audio::MixerControl;

inline constexpr int kControlTableSize = 21;  // entries 0 to 20
inline constexpr int kValueBufferSize = 51;   // values 0 to 50
inline constexpr int kWaveBufferCount = 30;
inline constexpr std::uint32_t kWaveBufferBytes = 4096;  // 1024 frames
inline constexpr int kFramesPerBuffer = static_cast<int>(kWaveBufferBytes) / 4;

struct WaveBuffer {
    olvo::audio::WaveHdr header;  // dwUser is the buffer's queued mark
    alignas(4) std::array<char, kWaveBufferBytes> samples{};
};

class AudioInput final : public QObject {
    Q_OBJECT
public:
    explicit AudioInput(QObject* parent) : QObject(parent) {}
    ~AudioInput() override;

    // The open mixer and its control tables
    std::unique_ptr<olvo::audio::Mixer> hMixer;
    std::array<MixerControlEntry, kControlTableSize> sourceControls{};
    std::array<MixerControlEntry, kControlTableSize> destControls{};
    std::array<std::int32_t, kValueBufferSize> values{};

    // The wave input and its capture buffers
    std::unique_ptr<olvo::audio::WaveIn> hWaveIn;
    std::array<WaveBuffer, kWaveBufferCount> waveBuffers;
    int nextBuffer = 0;
    std::int32_t peakLeft = 0;
    std::int32_t peakRight = 0;

    // The level meter's periodic timer, made at start-up: its ticks take the
    // done buffers (every 100 ms on the screen, every 300 ms hidden).
    std::shared_ptr<Xtimer> xt;

    // Called on the capture thread when the card is lost or back: one
    // message to the window's thread is posted (and the next only after it
    // ran), which runs the meter's tick at once.
    void deviceChanged();
    // What that message runs on the window's thread (the meter's tick).
    std::function<void()> takeBuffers;
    // How many ticks the meter has run, and how many buffers they took (for tests and benchmarks).
    std::uint64_t meterTicks = 0;
    std::uint64_t buffersTaken = 0;

    bool controlsConnected = false;
    // The status turned red because the card went away during a recording.
    bool deviceLossShown = false;
    // False while the window is hidden or minimised: the scopes' traces are not
    // worked out then, only the peaks.
    bool meterOnScreen = true;

private:
    std::atomic<bool> takePosted_{false};
};

// The window's audio state (Form1::audioState, made by the window's constructor).
AudioInput& audioInput(Form1& form);
