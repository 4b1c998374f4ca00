// Olvo, the recorder: one window that records one station.
#include "platform/services/qt_dialogs.h"
#include "platform/services/window_program.h"
#include "platform/services/exit_signals.h"
#include "recorder/window/main_window.h"

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

constexpr const char* kUsage =
    "Usage: olvo [--start] [--help] [--version]\n"
    "Olvo records one station from one sound-card input.\n"
    "\n"
    "  --start     once the window has restored its last state, press Start as the\n"
    "              operator would: the daily or once schedule is armed, a now-mode\n"
    "              recording starts. For unattended starts (at login, after a reboot).\n"
    "  --help      print this text and exit\n"
    "  --version   print the version and exit\n"
    "\n"
    "Settings (olvo.ini), the last state (<short name>.ini), the logs (Log/) and\n"
    "by default the recordings (Media/) live in the folder that holds the program.\n";

// How long the end of a run may take once the display is gone (a long
// recording's file is closed within it).
constexpr std::chrono::seconds kDisplayLostDeadline{20};

struct Options {
    bool start = false;
};

// Reads what is left after Qt has taken its own options; nothing when an
// argument is unknown (reported on standard error).
std::optional<Options> parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--start") == 0) {
            options.start = true;
        } else {
            std::fprintf(stderr, "olvo: unknown argument: %s\n\n%s", argv[i], kUsage);
            return std::nullopt;
        }
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    if (olvo::platform::askedFor(argc, argv, {"--help", "-h"})) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (olvo::platform::askedFor(argc, argv, {"--version"})) {
        std::puts("olvo " OLVO_VERSION);
        return 0;
    }
    if (const auto sentence = olvo::platform::missingDisplaySentence("olvo", argc, argv)) {
        std::fprintf(stderr, "%s\n", sentence->c_str());
        return 1;
    }
    // The window repaints small pieces (meters, scopes, figures) several times
    // a second. Through the X server's shared memory every such piece waits for
    // the server's answer before the next paint; sent in the request itself it
    // does not. An operator's own setting of it is kept.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication app(argc, argv);
    olvo::platform::installQtHungarianTexts();
    olvo::platform::installQtDialogs();
    const std::optional<Options> options = parseOptions(argc, argv);
    if (!options) return 2;
    // The program ends only through its own exit paths (a window hidden in the
    // tray is not a closed window).
    app.setQuitOnLastWindowClosed(false);

    Form1 form;
    // A display that goes away ends the run as a signal would: the recording
    // finished as a whole file, the cause on the log, the last state saved.
    olvo::platform::finishRunWhenDisplayIsLost([&form] { form.exitOnDisplayLost(); }, kDisplayLostDeadline);
    form.Form_Load();
    if (form.hasEnded()) return 0;
    olvo::platform::handleExitSignals(&form, [&form](int signalNumber) { form.exitOnSignal(signalNumber); });
    form.show();
    // From the event loop, once the window is up, as the operator's click would come.
    if (options->start) QTimer::singleShot(0, &form, [&form] { form.pressStartAtLaunch(); });
    return app.exec();
}
