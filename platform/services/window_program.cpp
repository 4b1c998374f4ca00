#include "platform/services/window_program.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QThread>
#include <QTranslator>

#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

namespace olvo::platform {
namespace {

// "no graphical display (DISPLAY is empty), so the program does not start;
// start it in a desktop session, over ssh -X or under xvfb-run -a."
constexpr const char* kNoDisplay =
    "nincs grafikus kijelző (a DISPLAY üres), ezért a program nem indul el; indítsa asztali "
    "munkamenetben, ssh -X kapcsolaton át vagy xvfb-run -a alatt.";
// "the display „:7” does not answer, so the program does not start; …"
constexpr const char* kDisplayBefore = "a(z) „";
constexpr const char* kDisplayDoesNotAnswer =
    "” kijelző nem válaszol, ezért a program nem indul el; indítsa asztali munkamenetben, ssh -X "
    "kapcsolaton át vagy xvfb-run -a alatt.";

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The value after Qt's own option `name` ("-platform", "-display"); Qt takes
// it with one dash or two. Empty when it is not given.
std::string qtOption(int argc, char** argv, std::string_view name) {
    for (int i = 1; i + 1 < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument.starts_with("--")) argument.remove_prefix(1);
        if (argument == name) return argv[i + 1];
    }
    return {};
}

// Qt opens the X display (its xcb platform) when that platform is chosen, or
// when none is and no Wayland compositor is there to be chosen instead.
bool opensXDisplay(int argc, char** argv) {
    std::string platform = qtOption(argc, argv, "-platform");
    if (platform.empty()) platform = environment("QT_QPA_PLATFORM");
    if (platform.empty()) return environment("WAYLAND_DISPLAY").empty();
    return platform.starts_with("xcb");
}

bool displayAnswers(const std::string& name) {
    Display* display = XOpenDisplay(name.c_str());
    if (!display) return false;
    XCloseDisplay(display);
    return true;
}

// ---- the display lost ----------------------------------------------------------

// Both of Qt's ways of saying it: the event loop's check of the connection and
// Xlib's I/O error handler.
constexpr const char* kConnectionBroke = "The X11 connection broke";

QtMessageHandler previousMessageHandler = nullptr;
std::function<void()>* displayLostFinish = nullptr;
std::chrono::milliseconds displayLostDeadline{0};
std::atomic<bool> deadlineStarted{false};
std::atomic<bool> finishing{false};

[[noreturn]] void endProcessForLostDisplay() {
    std::fflush(nullptr);
    std::_Exit(kDisplayLostExitStatus);
}

// However the finish goes, the process ends by the deadline.
void startDeadline() {
    if (deadlineStarted.exchange(true)) return;
    std::thread([deadline = displayLostDeadline] {
        std::this_thread::sleep_for(deadline);
        std::fputs("The run could not be finished in time after the display was lost.\n", stderr);
        endProcessForLostDisplay();
    }).detach();
}

bool onMainThread() {
    const QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

void onQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (previousMessageHandler) previousMessageHandler(type, context, message);
    else std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    if (!message.startsWith(QLatin1String(kConnectionBroke))) return;
    startDeadline();
    if (!onMainThread()) {
        // The window's objects belong to the main thread, which hears it next
        // and finishes the run; this thread must not let Qt end the process first.
        std::this_thread::sleep_for(displayLostDeadline);
        endProcessForLostDisplay();
    }
    if (finishing.exchange(true)) return;  // said again from inside the finish
    try {
        (*displayLostFinish)();
    } catch (...) {
    }
    endProcessForLostDisplay();
}

}  // namespace

bool askedFor(int argc, char** argv, std::initializer_list<const char*> options) {
    for (int i = 1; i < argc; ++i)
        for (const char* option : options)
            if (std::strcmp(argv[i], option) == 0) return true;
    return false;
}

std::optional<std::string> missingDisplaySentence(const char* program, int argc, char** argv) {
    if (!opensXDisplay(argc, argv)) return std::nullopt;
    std::string display = qtOption(argc, argv, "-display");
    if (display.empty()) display = environment("DISPLAY");
    const std::string prefix = std::string(program) + ": ";
    if (display.empty()) return prefix + kNoDisplay;
    if (!displayAnswers(display)) return prefix + kDisplayBefore + display + kDisplayDoesNotAnswer;
    return std::nullopt;
}

bool installQtHungarianTexts() {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) return false;
    // Owned by the application, so it lives as long as the texts are shown.
    auto* translator = new QTranslator(application);
    if (!translator->load(QStringLiteral("qtbase_hu"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}

void finishRunWhenDisplayIsLost(std::function<void()> finishRun, std::chrono::milliseconds deadline) {
    // Kept for the rest of the process: the handler may run during its end.
    displayLostFinish = new std::function<void()>(std::move(finishRun));
    displayLostDeadline = deadline;
    previousMessageHandler = qInstallMessageHandler(onQtMessage);
}

}  // namespace olvo::platform
