#include "recorder/audio/level_meter.h"

#include "platform/audio/audio_system.h"
#include "recorder/shell/form1.h"
#include "recorder/shell/led_meter.h"
#include "recorder/shell/scope_box.h"
#include "recorder/shell/texts.h"

#include <QComboBox>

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

void showSilence(Form1& form) {
    AudioInput& audio = audioInput(form);
    audio.peakLeft = 0;
    audio.peakRight = 0;
    form.LEDMeter1[0]->setLevel(0);
    form.LEDMeter1[1]->setLevel(0);
}

void takePeaks(AudioInput& audio, const std::int16_t* frames) {
    audio.peakLeft = 0;
    audio.peakRight = 0;
    for (int i = 0; i < kFramesPerBuffer; ++i) {
        audio.peakLeft = std::max<std::int32_t>(audio.peakLeft, std::abs(frames[2 * i]));
        audio.peakRight = std::max<std::int32_t>(audio.peakRight, std::abs(frames[2 * i + 1]));
    }
}

// The card's losses and returns reach the log once each. A loss during a
// recording turns the status red until the card is back (the recording goes
// on with silence in the gap).
void reportDeviceEvents(Form1& form) {
    AudioInput& audio = audioInput(form);
    if (!audio.hWaveIn) return;
    olvo::recorder::Station& station = form.station();
    for (const WaveIn::DeviceEvent& e : audio.hWaveIn->takeDeviceEvents()) {
        const QString card = QString::fromStdString(audio.hWaveIn->deviceName());
        if (e.lost) {
            // The hub's silence follows a moment later; the meter falls now.
            showSilence(form);
            station.raiseAlarm(olvo::recorder::AlarmKind::CardLost, texts::kSoundCardLost + card + texts::kSoundCardLostAfter +
                                                                       QString::fromStdString(e.reason) + QChar(')'));
            if (station.isRecording()) {
                station.encoderError = true;
                audio.deviceLossShown = true;
            }
        } else {
            station.clearAlarm(olvo::recorder::AlarmKind::CardLost, texts::kSoundCardBack + card);
            if (audio.deviceLossShown) station.encoderError = false;
            audio.deviceLossShown = false;
        }
    }
}

}  // namespace

int meterLevel(std::int32_t peak) { return peak * 100 / kMeterDivisor; }

static std::int32_t meterTick(const AudioInput& audio) {
    return audio.meterOnScreen ? kMeterTickShownMs : kMeterTickHiddenMs;
}

// A timer that cannot be set leaves the meters standing; the operator learns why.
static void setMeterTick(Form1& form) {
    AudioInput& audio = audioInput(form);
    if (!audio.xt) return;
    try {
        audio.xt->setInterval(meterTick(audio));
    } catch (const XtimerError& e) {
        form.station().logEvent(QString::fromUtf8(e.what()));
    }
}

void createLevelMeterTimer(Form1& form) {
    AudioInput& audio = audioInput(form);
    audio.xt = Xtimer::create();
    audio.xt->setInterval(meterTick(audio));
    Form1* f = &form;
    audio.xt->Timer = [f] { XT_Timer(*f); };
    audio.takeBuffers = [f] { XT_Timer(*f); };
}

void fitMeterTickToWindow(Form1& form) {
    AudioInput& audio = audioInput(form);
    audio.meterOnScreen = form.isVisible() && !form.isMinimized();
    setMeterTick(form);
    if (audio.hWaveIn) audio.hWaveIn->setLively(audio.meterOnScreen);
}

std::int32_t meterTickMs(Form1& form) { return meterTick(audioInput(form)); }

void StartVUMeter(Form1& form) {
    AudioInput& audio = audioInput(form);
    const int chosen = form.cboAudioSource->currentIndex();
    if (chosen < 0) return;
    const unsigned deviceId = form.cboAudioSource->itemData(chosen).toUInt();
    // A card that cannot be opened shows silence, not what came before.
    if (audioSystem().waveInOpen(audio.hWaveIn, deviceId, captureFormat()) != MMSYSERR_NOERROR || !audio.hWaveIn) {
        showSilence(form);
        return;
    }
    AudioInput* input = &audio;
    audio.hWaveIn->setDoneNotifier([input] { input->deviceChanged(); }, 0);
    audio.hWaveIn->setLively(audio.meterOnScreen);
    audio.hWaveIn->start();
    if (!audio.xt) return;
    // The first tick queues the buffers.
    XT_Timer(form);
    try {
        audio.xt->setEnabled(true);
    } catch (const XtimerError& e) {
        // Without a tick the meters stand still; the operator learns why.
        form.station().logEvent(QString::fromUtf8(e.what()));
    }
}

void StopVUMeter(Form1& form) {
    AudioInput& audio = audioInput(form);
    if (audio.xt) {
        try {
            audio.xt->setEnabled(false);
        } catch (...) {
        }
    }
    if (!audio.hWaveIn) return;
    audio.hWaveIn->reset();
    for (WaveBuffer& b : audio.waveBuffers) audio.hWaveIn->unprepareHeader(&b.header);
    audio.hWaveIn->close();
    audio.hWaveIn.reset();
}

void releaseAudioDevices(Form1& form) {
    AudioInput& audio = audioInput(form);
    audio.hMixer.reset();
    if (audio.hWaveIn) StopVUMeter(form);
    if (audio.xt) {
        audio.xt->Timer = nullptr;
        try {
            audio.xt->setEnabled(false);  // the table lets go of it
        } catch (...) {
        }
    }
    audio.xt.reset();
}

void XT_Timer(Form1& form) {
    AudioInput& audio = audioInput(form);
    ++audio.meterTicks;
    // Several buffers a tick: the meters show the highest of their peaks,
    // so that no peak goes unseen between two pictures.
    std::int32_t wakePeakLeft = 0, wakePeakRight = 0;
    bool took = false;
    for (;;) {
        WaveBuffer& next = audio.waveBuffers[static_cast<std::size_t>(audio.nextBuffer)];
        if (isDone(next)) {
            const WaveBuffer& after = audio.waveBuffers[static_cast<std::size_t>((audio.nextBuffer + 1) % kWaveBufferCount)];
            processBuffer(form, next, !isDone(after));
            wakePeakLeft = std::max(wakePeakLeft, audio.peakLeft);
            wakePeakRight = std::max(wakePeakRight, audio.peakRight);
            took = true;
            ++audio.buffersTaken;
            audio.nextBuffer = (audio.nextBuffer + 1) % kWaveBufferCount;
            continue;
        }
        for (int i = audio.nextBuffer; i < audio.nextBuffer + kWaveBufferCount; ++i)
            queueBuffer(form, audio.waveBuffers[static_cast<std::size_t>(i % kWaveBufferCount)]);
        break;
    }
    if (took) {
        audio.peakLeft = wakePeakLeft;
        audio.peakRight = wakePeakRight;
    }
    form.LEDMeter1[0]->setLevel(meterLevel(audio.peakLeft));
    form.LEDMeter1[1]->setLevel(meterLevel(audio.peakRight));
    // A loss said before a restart: the card's sound coming settles it.
    olvo::recorder::Station& station = form.station();
    if (took && audio.hWaveIn && station.alarmCarried(olvo::recorder::AlarmKind::CardLost))
        station.clearAlarm(olvo::recorder::AlarmKind::CardLost,
                           texts::kSoundCardBack + QString::fromStdString(audio.hWaveIn->deviceName()));
    reportDeviceEvents(form);
}

void queueBuffer(Form1& form, WaveBuffer& buffer) {
    AudioInput& audio = audioInput(form);
    WaveHdr& h = buffer.header;
    if (h.dwUser != 0) return;
    h.dwUser = 1;
    if (!h.lpData) h.lpData = buffer.samples.data();
    if (h.dwBufferLength == 0) h.dwBufferLength = kWaveBufferBytes;
    if (!audio.hWaveIn) return;
    audio.hWaveIn->prepareHeader(&h);
    audio.hWaveIn->addBuffer(&h);
}

void processBuffer(Form1& form, WaveBuffer& buffer, bool traceShown) {
    AudioInput& audio = audioInput(form);
    if (audio.hWaveIn) audio.hWaveIn->unprepareHeader(&buffer.header);
    buffer.header.dwFlags = 0;
    buffer.header.dwUser = 0;
    std::int16_t frames[kFramesPerBuffer * 2];
    std::memcpy(frames, buffer.samples.data(), sizeof frames);
    if (traceShown) {
        drawScope(form, frames);
    } else {
        takePeaks(audio, frames);
    }
}

void drawScope(Form1& form, const std::int16_t* frames) {
    AudioInput& audio = audioInput(form);
    takePeaks(audio, frames);
    if (!audio.meterOnScreen) return;
    const int mid = form.Scope[0]->innerHeight() / 2;
    std::vector<QPoint> left{{0, mid}}, right{{0, mid}};
    for (int i = 0; i < kFramesPerBuffer; i += kFramesPerPoint) {
        const std::int32_t l = frames[2 * i];
        const std::int32_t r = frames[2 * i + 1];
        // Integer division truncates towards zero, as the trace's scale wants.
        left.emplace_back(i / kFramesPerPixel, mid + l / kSamplesPerPixel);
        right.emplace_back(i / kFramesPerPixel, mid + r / kSamplesPerPixel);
    }
    form.Scope[0]->showTrace(std::move(left));
    form.Scope[1]->showTrace(std::move(right));
}
