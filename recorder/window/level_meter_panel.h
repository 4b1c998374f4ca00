#pragma once
// The level-meter panel: the two LED meters and the two scopes, fed by the
// chosen card's wave input through a ring of 30 capture buffers, taken on the
// ticks of the periodic timer xt. It raises and clears the station's
// card-lost alarm as the wave input reports the card's losses and returns.
// The sound-card panel starts and stops it when the card changes.

#include "platform/audio/wave_in.h"
#include "recorder/window/xtimer.h"

#include <QObject>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace olvo::recorder {
class Station;
}
class LedMeter;
class QWidget;
class ScopeBox;

inline constexpr int kWaveBufferCount = 30;
inline constexpr std::uint32_t kWaveBufferBytes = 4096;  // 1024 frames
inline constexpr int kFramesPerBuffer = static_cast<int>(kWaveBufferBytes) / 4;

struct WaveBuffer {
    olvo::audio::WaveHdr header;  // dwUser is the buffer's queued mark
    alignas(4) std::array<char, kWaveBufferBytes> samples{};
};

class LevelMeterPanel final : public QObject {
public:
    // The meters and scopes are made in `widgetParent`; the panel belongs to `owner`.
    LevelMeterPanel(olvo::recorder::Station& station, QWidget* widgetParent, QObject* owner);
    ~LevelMeterPanel() override;

    // ---- widgets, index 0 left, 1 right --------------------------------------
    std::array<LedMeter*, 2> LEDMeter1{};
    std::array<ScopeBox*, 2> Scope{};

    // Start-up: xt := a new Xtimer, the meter's tick, handled by tick(), which
    // also runs at once when the card is lost or back.
    void createTimer();
    // The meter's tick follows the window: every 100 ms while the window is on
    // the screen, every 300 ms hidden in the tray or minimised (nothing painted).
    void fitTickToWindow(bool onScreen);
    // The meter's tick now, in milliseconds.
    std::int32_t tickMs() const;

    // Opens the card's wave input and starts the meter; a card that cannot be
    // opened shows silence.
    void start(unsigned deviceId);
    void stop();
    // The meter's steps of the exit: stops the meter when its device is open,
    // and lets go of the periodic timer.
    void release();

    // One tick of xt: takes the done buffers, queues them again, shows the
    // highest peaks and reports the card's losses and returns.
    void tick();
    void queueBuffer(WaveBuffer& buffer);
    // Takes a done buffer's peaks and, unless `traceShown` is false (a buffer
    // followed by another done one: the scopes show the last of a tick), its
    // trace.
    void processBuffer(WaveBuffer& buffer, bool traceShown = true);
    // Draws one buffer's 1024 frames (interleaved left, right) into both scopes
    // and takes each channel's peak.
    void drawScope(const std::int16_t* frames);

    // ---- state ---------------------------------------------------------------
    // The wave input and its capture buffers
    std::unique_ptr<olvo::audio::WaveIn> hWaveIn;
    std::array<WaveBuffer, kWaveBufferCount> waveBuffers;
    int nextBuffer = 0;
    std::int32_t peakLeft = 0;
    std::int32_t peakRight = 0;

    // The periodic timer, made at start-up: its ticks take the done buffers
    // (every 100 ms on the screen, every 300 ms hidden).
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

    // False while the window is hidden or minimised: the scopes' traces are not
    // worked out then, only the peaks.
    bool meterOnScreen = true;

private:
    void showSilence();
    void showDeviceEvents();
    void setTick();

    olvo::recorder::Station& station_;
    std::atomic<bool> takePosted_{false};
};

// The meter level of a peak: Int(peak × 100 / 32678).
int meterLevel(std::int32_t peak);
