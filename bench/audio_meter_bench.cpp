// CPU use of the level meter's own path: capture hub, wave input, the 10 ms
// tick with processBuffer, scopes and meters, in a window of the recorder
// (offscreen), on the test sound device. Percentage of one core over a minute
// (or the given number of seconds).
//
//   source scripts/lib/services.sh && start_test_services
//   QT_QPA_PLATFORM=offscreen build/bench/audio_meter_bench [seconds]
#include "recorder/window/level_meter_panel.h"
#include "recorder/window/main_window.h"
#include "recorder/window/sound_card_panel.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

namespace {

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop as the program does: asleep between events.
void pump(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    QApplication app(argc, argv);
    Form1 form;
    form.soundCards().connectControls();
    form.levelMeter().createTimer();
    if (!form.soundCards().fillSoundCards()) {
        std::fprintf(stderr, "no sound card: source scripts/lib/services.sh and call start_test_services\n");
        return 2;
    }
    form.show();
    pump(2000);
    const int start = form.levelMeter().nextBuffer;
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    pump(seconds * 1000);
    const double percent = 100.0 * (cpuSeconds() - cpu0) / (static_cast<double>(wall.elapsed()) / 1000.0);
    std::printf("meter path (%s): %.2f %% of one core over %d s; ring position moved from %d to %d\n",
                qPrintable(form.soundCards().cboAudioSource->currentText()), percent, seconds, start, form.levelMeter().nextBuffer);
    return 0;
}
