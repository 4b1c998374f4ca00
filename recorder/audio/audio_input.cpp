#include "recorder/audio/audio_input.h"

#include "recorder/shell/form1.h"

AudioInput::~AudioInput() {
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

void AudioInput::deviceChanged() {
    if (takePosted_.exchange(true)) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            takePosted_ = false;
            if (takeBuffers) takeBuffers();
        },
        Qt::QueuedConnection);
}

AudioInput& audioInput(Form1& form) { return *form.audioState; }
