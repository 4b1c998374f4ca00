// The end of a run: the exit button, the window's close box (and the tray
// menu's exit, which closes the window), and the termination signals. Each
// stops a running recording, releases the audio devices, logs the end of the
// run, saves the last state under the current short name and closes the log.

#include "recorder/window/main_window.h"

#include "platform/services/dialogs.h"
#include "platform/services/program_ending.h"
#include "platform/services/exit_signals.h"
#include "recorder/window/level_meter_panel.h"
#include "recorder/window/sound_card_panel.h"
#include "recorder/window/texts.h"
#include "recorder/window/tray_icon.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QTimer>

#include <csignal>
#include <cstring>

namespace texts = olvo::recorder::texts;

namespace {

bool operatorConfirmsExit(QWidget& window) {
    using namespace olvo::platform;
    return dialogs().message(&window, {window.windowTitle(), texts::kConfirmExit,
                                       MessageIcon::Question, MessageButtons::YesNo}) == DialogAnswer::Yes;
}

}  // namespace

void Form1::exitForm() {
    station_->stopWatchingCard();
    soundCards_->release();
    levelMeter_->release();
}

// Ends the run: no timer fires again and the event loop returns, so no
// further event of the window is handled.
void Form1::endProgram() {
    ended_ = true;
    station_->endRun();
    for (QTimer* timer : findChildren<QTimer*>()) timer->stop();
    tray_->takeDown();
    hide();
    QCoreApplication::exit(exitStatus_);
}

// After the operator's confirmation a failure ends the program where it is.
bool Form1::stopAndReleaseForExit() {
    try {
        station_->stopRecordingForExit();
        exitForm();
    } catch (...) {
        olvo::platform::endProgramAtOnce();
        return false;
    }
    return true;
}

void Form1::Command4_Click() {
    if (ending_) return;
    if (!operatorConfirmsExit(*this)) return;
    if (ending_) return;  // a termination signal ended the run while the question was open
    ending_ = true;
    if (!stopAndReleaseForExit()) return;
    station_->logExitAndSaveLastState();
    endProgram();
}

void Form1::closeEvent(QCloseEvent* event) {
    if (ending_) {
        event->accept();
        return;
    }
    tray_->setTrayIcon(false);
    if (!operatorConfirmsExit(*this) || ending_) {
        // Refused: the window stays open. (A signal that ended the run while the
        // question was open has already done the exit.)
        if (ending_) event->accept();
        else event->ignore();
        return;
    }
    ending_ = true;
    if (!stopAndReleaseForExit()) {
        event->accept();
        return;
    }
    // Only a start-up that got as far as naming the last-state file has a log to end.
    if (!station_->lastStateFile().isEmpty()) station_->logExitAndSaveLastState();
    event->accept();
    endProgram();
}

// A service manager or a shutdown ends the program with a signal: nobody is
// there to answer a question, and the recording must end as a complete file.
// Every step is tried even when an earlier one failed.
void Form1::exitOnSignal(int signalNumber) {
    if (ending_) return;
    ending_ = true;
    station_->exitOnSignal(olvo::platform::exitSignalName(signalNumber), [this] { exitForm(); });
    endProgram();
}

// Without the display the window can neither be shown nor asked: the station
// ends its run as on a signal, and nothing of the window is touched, since
// every request to the display would fail.
void Form1::exitOnDisplayLost() {
    if (ending_ || ended_) return;
    ending_ = true;
    station_->exitOnDisplayLost([this] { exitForm(); });
    ended_ = true;
}
