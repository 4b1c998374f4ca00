#include "recorder/window/level_meter_panel.h"

#include "platform/audio/audio_system.h"
#include "recorder/core/station.h"
#include "recorder/window/led_meter.h"
#include "recorder/window/scope_box.h"
#include "recorder/window/texts.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace olvo::audio;

namespace texts = olvo::recorder::texts;

namespace {

constexpr std::int32_t kMeterDivisor = 32678;  // not 32768: a full-scale peak shows 100
constexpr int kFramesPerPoint = 15;
constexpr int kFramesPerPixel = 8;
constexpr int kSamplesPerPixel = 1500;
// The meter takes the done buffers on a tick of the periodic timer xt, ten
// times a second on the screen (about four buffers, two pieces the capture
// hands out: the meters show the highest peak of them, the scopes the last
// trace) and every 300 ms hidden in the tray or minimised (nothing painted;
// the ring of 30 holds 0.7 s). The window's timers are coarse ones: the
// meter's, the monitor's (300 ms) and the clock's (1 s) come to fire on the
// same tenths of a second, so the window wakes, and paints what changed,
// once for all of them. The wave input wakes the meter only for the card's
// losses and returns.
constexpr std::int32_t kMeterTickShownMs = 100;
constexpr std::int32_t kMeterTickHiddenMs = 300;

WaveFormat captureFormat() {
    WaveFormat f;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 2;
    f.nSamplesPerSec = 44100;
    f.wBitsPerSample = 16;
    f.nBlockAlign = 4;
    f.nAvgBytesPerSec = 176400;
    return f;
}

bool isDone(const WaveBuffer& b) { return b.header.dwFlags.load(std::memory_order_acquire) & WHDR_DONE; }

void takePeaks(std::int32_t& peakLeft, std::int32_t& peakRight, const std::int16_t* frames) {
    peakLeft = 0;
    peakRight = 0;
    for (int i = 0; i < kFramesPerBuffer; ++i) {
        peakLeft = std::max<std::int32_t>(peakLeft, std::abs(frames[2 * i]));
        peakRight = std::max<std::int32_t>(peakRight, std::abs(frames[2 * i + 1]));
    }
}

}  // namespace

int meterLevel(std::int32_t peak) { return peak * 100 / kMeterDivisor; }

LevelMeterPanel::LevelMeterPanel(olvo::recorder::Station& station, QWidget* widgetParent, QObject* owner)
    : QObject(owner), station_(station) {
    for (size_t i = 0; i < 2; ++i) {
        Scope[i] = new ScopeBox(widgetParent);
        LEDMeter1[i] = new LedMeter(widgetParent);
    }
    Scope[0]->setToolTip(texts::kTipLeftScope);
    Scope[1]->setToolTip(texts::kTipRightScope);
    LEDMeter1[0]->setToolTip(texts::kTipLeftMeter);
    LEDMeter1[1]->setToolTip(texts::kTipRightMeter);
}

LevelMeterPanel::~LevelMeterPanel() {
    // The window is going away: no more ticks for it.
    if (xt) {
        xt->Timer = nullptr;
        try {
            xt->setEnabled(false);
        } catch (...) {
        }
    }
    // Stop the capture before the buffers it writes into go away.
    if (hWaveIn) hWaveIn->reset();
    hWaveIn.reset();
}

void LevelMeterPanel::deviceChanged() {
    if (takePosted_.exchange(true)) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            takePosted_ = false;
            if (takeBuffers) takeBuffers();
        },
        Qt::QueuedConnection);
}

void LevelMeterPanel::showSilence() {
    peakLeft = 0;
    peakRight = 0;
    LEDMeter1[0]->setLevel(0);
    LEDMeter1[1]->setLevel(0);
}

// A lost card: the hub's silence follows a moment later; the meter falls now.
// (The station's own watch of the card tells the station.)
void LevelMeterPanel::showDeviceEvents() {
    if (!hWaveIn) return;
    for (const WaveIn::DeviceEvent& e : hWaveIn->takeDeviceEvents())
        if (e.lost) showSilence();
}


std::int32_t LevelMeterPanel::tickMs() const { return meterOnScreen ? kMeterTickShownMs : kMeterTickHiddenMs; }

// A timer that cannot be set leaves the meters standing; the operator learns why.
void LevelMeterPanel::setTick() {
    if (!xt) return;
    try {
        xt->setInterval(tickMs());
    } catch (const XtimerError& e) {
        station_.logEvent(QString::fromUtf8(e.what()));
    }
}

void LevelMeterPanel::createTimer() {
    xt = Xtimer::create();
    xt->setInterval(tickMs());
    xt->Timer = [this] { tick(); };
    takeBuffers = [this] { tick(); };
}

void LevelMeterPanel::fitTickToWindow(bool onScreen) {
    meterOnScreen = onScreen;
    setTick();
    if (hWaveIn) hWaveIn->setLively(meterOnScreen);
}

void LevelMeterPanel::start(unsigned deviceId) {
    // A card that cannot be opened shows silence, not what came before.
    if (audioSystem().waveInOpen(hWaveIn, deviceId, captureFormat()) != MMSYSERR_NOERROR || !hWaveIn) {
        showSilence();
        return;
    }
    LevelMeterPanel* panel = this;
    hWaveIn->setDoneNotifier([panel] { panel->deviceChanged(); }, 0);
    hWaveIn->setLively(meterOnScreen);
    hWaveIn->start();
    if (!xt) return;
    // The first tick queues the buffers.
    tick();
    try {
        xt->setEnabled(true);
    } catch (const XtimerError& e) {
        // Without a tick the meters stand still; the operator learns why.
        station_.logEvent(QString::fromUtf8(e.what()));
    }
}

void LevelMeterPanel::stop() {
    if (xt) {
        try {
            xt->setEnabled(false);
        } catch (...) {
        }
    }
    if (!hWaveIn) return;
    hWaveIn->reset();
    for (WaveBuffer& b : waveBuffers) hWaveIn->unprepareHeader(&b.header);
    hWaveIn->close();
    hWaveIn.reset();
}

void LevelMeterPanel::release() {
    if (hWaveIn) stop();
    if (xt) {
        xt->Timer = nullptr;
        try {
            xt->setEnabled(false);  // the table lets go of it
        } catch (...) {
        }
    }
    xt.reset();
}

void LevelMeterPanel::tick() {
    ++meterTicks;
    // Several buffers a tick: the meters show the highest of their peaks,
    // so that no peak goes unseen between two pictures.
    std::int32_t wakePeakLeft = 0, wakePeakRight = 0;
    bool took = false;
    for (;;) {
        WaveBuffer& next = waveBuffers[static_cast<std::size_t>(nextBuffer)];
        if (isDone(next)) {
            const WaveBuffer& after = waveBuffers[static_cast<std::size_t>((nextBuffer + 1) % kWaveBufferCount)];
            processBuffer(next, !isDone(after));
            wakePeakLeft = std::max(wakePeakLeft, peakLeft);
            wakePeakRight = std::max(wakePeakRight, peakRight);
            took = true;
            ++buffersTaken;
            nextBuffer = (nextBuffer + 1) % kWaveBufferCount;
            continue;
        }
        for (int i = nextBuffer; i < nextBuffer + kWaveBufferCount; ++i)
            queueBuffer(waveBuffers[static_cast<std::size_t>(i % kWaveBufferCount)]);
        break;
    }
    if (took) {
        peakLeft = wakePeakLeft;
        peakRight = wakePeakRight;
    }
    LEDMeter1[0]->setLevel(meterLevel(peakLeft));
    LEDMeter1[1]->setLevel(meterLevel(peakRight));
    showDeviceEvents();
}

void LevelMeterPanel::queueBuffer(WaveBuffer& buffer) {
    WaveHdr& h = buffer.header;
    if (h.dwUser != 0) return;
    h.dwUser = 1;
    if (!h.lpData) h.lpData = buffer.samples.data();
    if (h.dwBufferLength == 0) h.dwBufferLength = kWaveBufferBytes;
    if (!hWaveIn) return;
    hWaveIn->prepareHeader(&h);
    hWaveIn->addBuffer(&h);
}

void LevelMeterPanel::processBuffer(WaveBuffer& buffer, bool traceShown) {
    if (hWaveIn) hWaveIn->unprepareHeader(&buffer.header);
    buffer.header.dwFlags = 0;
    buffer.header.dwUser = 0;
    std::int16_t frames[kFramesPerBuffer * 2];
    std::memcpy(frames, buffer.samples.data(), sizeof frames);
    if (traceShown) {
        drawScope(frames);
    } else {
        takePeaks(peakLeft, peakRight, frames);
    }
}

void LevelMeterPanel::drawScope(const std::int16_t* frames) {
    takePeaks(peakLeft, peakRight, frames);
    if (!meterOnScreen) return;
    const int mid = Scope[0]->innerHeight() / 2;
    std::vector<QPoint> left{{0, mid}}, right{{0, mid}};
    for (int i = 0; i < kFramesPerBuffer; i += kFramesPerPoint) {
        const std::int32_t l = frames[2 * i];
        const std::int32_t r = frames[2 * i + 1];
        // Integer division truncates towards zero, as the trace's scale wants.
        left.emplace_back(i / kFramesPerPixel, mid + l / kSamplesPerPixel);
        right.emplace_back(i / kFramesPerPixel, mid + r / kSamplesPerPixel);
    }
    Scope[0]->showTrace(std::move(left));
    Scope[1]->showTrace(std::move(right));
}
