// olvod: stations recorded without a window, watched over HTTP.
#include "platform/services/exit_signals.h"
#include "service/clip_stream.h"
#include "service/journal_stream.h"
#include "service/service_options.h"
#include "service/service_run.h"

#include <QCoreApplication>
#include <QStringList>

#include <csignal>
#include <algorithm>
#include <cstdio>

#include <sys/resource.h>

namespace {

// Descriptors for the recording's files and the HTTP connections: the soft
// limit raised to the hard one, at most a generous fixed number.
constexpr rlim_t kOpenFilesWanted = 65536;

void raiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    const rlim_t wanted = std::min(limit.rlim_max, kOpenFilesWanted);
    if (limit.rlim_cur >= wanted) return;
    limit.rlim_cur = wanted;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

constexpr const char* kUsage =
    "Usage: olvod [--http ADDRESS:PORT|off] [--config FILE] [STATION_FOLDER...]\n"
    "       olvod --archive-only --config FILE\n"
    "olvod records stations without a window: each station folder holds its olvo.ini,\n"
    "olvo-extra.ini, last state (<short name>.ini), Log/ and by default Media/, as the\n"
    "window keeps them. A station records continuously when its olvo-extra.ini says\n"
    "continuous = on, else its last state's daily schedule is armed.\n"
    "\n"
    "  --http ADDRESS:PORT  where GET /status and GET /health are served, and the\n"
    "                       archive: its pages for a browser (/), /archive, /clip\n"
    "                       (default 127.0.0.1:8931; off: no server). An address\n"
    "                       beyond this machine needs http_token.\n"
    "  --config FILE        more settings, one \"key = value\" a line: station = FOLDER\n"
    "                       (repeatable), http = ADDRESS:PORT, http_token = TOKEN;\n"
    "                       then [station SHORT] sections (name, source, folder,\n"
    "                       format, bitrate, olvo-extra.ini keys): the folder is\n"
    "                       made when missing\n"
    "  --archive-only       record nothing: serve the archive of every station of\n"
    "                       the config's catalogue (catalogue = …), each recording\n"
    "                       read from its file on this machine, else from the\n"
    "                       archive store (s3_endpoint, s3_credentials_file)\n"
    "  --help               print this text and exit\n"
    "  --version            print the version and exit\n"
    "\n"
    "SIGTERM and SIGINT finish every recording and end the service; SIGHUP reads\n"
    "the stations' settings again. Under systemd (Type=notify) it reports READY\n"
    "and feeds the watchdog while every station records.\n";

// Runs the service until it ends; its exit code.
int serve(QCoreApplication& app, olvo::service::ServiceOptions options) {
    QString error;
    olvo::service::ServiceRun run(std::move(options));
    QObject::connect(&run, &olvo::service::ServiceRun::ended, &app, [&app](int code) { app.exit(code); });
    olvo::platform::handleExitSignals(&run, [&run](int signalNumber) { run.onSignal(signalNumber); });
    if (!run.start(error)) {
        olvo::service::writeJournalLines(QStringLiteral("olvod: ") + error, olvo::service::JournalPriority::Error);
        // Stations that had started finish their files first.
        if (run.stopping()) app.exec();
        return run.startFailureExitCode();
    }
    return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    QString error;
    auto options = olvo::service::parseCommandLine(arguments, error);
    if (!options) {
        std::fprintf(stderr, "olvod: %s\n\n%s", qPrintable(error), kUsage);
        return 2;
    }
    if (options->help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (options->version) {
        std::puts("olvod " OLVO_VERSION);
        return 0;
    }

    // A closed standard error (a journal restarted) or a client gone mid-answer
    // is a failed write, not the end of the recording.
    std::signal(SIGPIPE, SIG_IGN);
    raiseOpenFileLimit();

    QCoreApplication app(argc, argv);
    const int code = serve(app, std::move(*options));
    // The service and its connections are gone; a clip being made when they
    // went must have stopped before the libraries are unloaded at the end.
    olvo::service::ClipStream::endEveryMaker();
    return code;
}
