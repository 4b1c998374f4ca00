// How long Stampwell takes to write a 24-hour subtitle file (86 401 cues)
// through its window: Start pressed, the progress bar repainted and events
// processed while it writes. Prints the median time against the same file
// written with no window at all, how often the bar moved, and the longest
// time the window went without processing events. The goal: about a second
// or less, with the bar moving and no gap a user would notice
// (a few tens of milliseconds at most).
//
//   build/bench/stampwell_window_bench [folder] [runs]
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.
#include "platform/services/dialogs.h"
#include "stampwell/form1.h"
#include "timecode/timecode.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

namespace platform = olvo::platform;

// Answers the open-file dialog with the recording and counts the message boxes.
class BenchDialogs final : public platform::Dialogs {
public:
    QString recording;
    int messages = 0;
    QString lastMessage;
    platform::DialogAnswer message(QObject*, const platform::MessageRequest& request) override {
        ++messages;
        lastMessage = request.text;
        return platform::DialogAnswer::Ok;
    }
    std::optional<QString> openFile(QObject*, const platform::OpenFileRequest&) override { return recording; }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Run {
    double ms = 0;
    int barMoves = 0;
    double longestGapMs = 0;  // longest stretch without event processing
};

Run writeThroughWindow(olvo::stampwell::Form1& window, BenchDialogs& dialogs, int intervalMs) {
    window.setProgressInterval(intervalMs);
    auto* bar = window.findChild<QProgressBar*>(QStringLiteral("PrgBar1"));
    auto* open = window.findChild<QPushButton*>(QStringLiteral("Command1"));
    auto* start = window.findChild<QPushButton*>(QStringLiteral("Command2"));
    open->click();  // fills the fields from the recording's name

    Run run;
    QMetaObject::Connection moves =
        QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) { run.barMoves += value > 0; });
    // Stands for the user's clicks and the window system's repaints: every
    // time events are processed during the write, it notes how long it waited.
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (!window.isWriting()) return;
        run.longestGapMs = std::max(run.longestGapMs, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
    });
    ticker.start();
    QCoreApplication::processEvents();

    const int messagesBefore = dialogs.messages;
    QElapsedTimer clock;
    clock.start();
    sinceTick.start();
    start->click();
    run.ms = clock.nsecsElapsed() / 1e6;
    // the last stretch ends with the completion message, not with a tick
    run.longestGapMs = std::max(run.longestGapMs, sinceTick.nsecsElapsed() / 1e6);
    ticker.stop();
    QObject::disconnect(moves);
    if (dialogs.messages != messagesBefore + 1 || !dialogs.lastMessage.startsWith(QStringLiteral("A timecode"))) {
        std::fprintf(stderr, "unexpected message: %s\n", qPrintable(dialogs.lastMessage));
        std::exit(1);
    }
    return run;
}

void report(const char* what, const std::vector<Run>& runs) {
    std::vector<double> ms, gaps, moves;
    for (const auto& r : runs) {
        ms.push_back(r.ms);
        gaps.push_back(r.longestGapMs);
        moves.push_back(r.barMoves);
    }
    std::printf("%-34s %8.1f ms   bar moved %6.0f times   longest gap %6.1f ms\n", what, median(ms), median(moves),
                median(gaps));
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    namespace fs = std::filesystem;
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "olvo-bench";
    const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
    fs::create_directories(folder);
    const fs::path media = folder / "nap-20240115-000000-240000-R64.wmv";
    std::ofstream(media) << "media";

    BenchDialogs dialogs;
    dialogs.recording = QString::fromStdString(media.string());
    platform::setDialogs(&dialogs);
    olvo::stampwell::Form1 window;
    window.show();

    std::vector<double> plain;
    std::vector<Run> throttled, everyCue;
    const std::chrono::year_month_day date{std::chrono::year{2024}, std::chrono::month{1}, std::chrono::day{15}};
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        if (auto ec = olvo::timecode::WriteTimecodeFile(media.string(), 0, 86400, date, "nap")) {
            std::fprintf(stderr, "WriteTimecodeFile: %s\n", ec.message().c_str());
            return 1;
        }
        plain.push_back(clock.nsecsElapsed() / 1e6);
        throttled.push_back(writeThroughWindow(window, dialogs, 20));
    }
    // Processing events after every cue, for comparison: what the throttle saves.
    everyCue.push_back(writeThroughWindow(window, dialogs, 0));

    const auto size = fs::file_size(fs::path(media).replace_extension(".sub"));
    std::printf("24-hour subtitle file: 86401 cues, %ju bytes, median of %d runs in %s (%s)\n",
                static_cast<uintmax_t>(size), runs, folder.c_str(), qPrintable(QGuiApplication::platformName()));
    std::printf("%-34s %8.1f ms\n", "WriteTimecodeFile, no window", median(plain));
    report("Stampwell Start, repaint >= 20 ms", throttled);
    report("Stampwell Start, events every cue", everyCue);

    platform::setDialogs(nullptr);
    fs::remove(fs::path(media).replace_extension(".sub"));
    fs::remove(media);
    return 0;
}
