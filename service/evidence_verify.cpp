/*
 * Checks a station folder's recordings from the command line and turns the outcome into an exit
 * status. The arguments are parsed first, then the station's identity is read from its folder and
 * a public key file chosen; these fill one CheckRequest, which checkFolder works through and
 * reportText puts into words. The report goes to stdout, while usage errors, the key warning and
 * the progress go to stderr, so a redirected report stays free of them. Wrong use ends the run
 * before any recording is looked at.
 */
#include "service/evidence_verify.h"

#include "platform/evidence/folder_check.h"
#include "platform/services/program_folder.h"
#include "service/service_options.h"
#include "service/station_host.h"

#include <cstdio>
#include <optional>

#include <unistd.h>

namespace olvo::service {

namespace {

// The exit statuses named here are the ones runVerify returns; change them together.
constexpr const char* kVerifyUsage =
    "Usage: olvoctl verify --folder FOLDER [--date YYYY-MM-DD | --from YYYY-MM-DD --to YYYY-MM-DD]\n"
    "                      [--key PUBLIC_KEY.pem] [--config FILE]\n"
    "Checks a station folder's recordings against its signed day manifests, without\n"
    "olvod: every file's SHA-256, the chain of entries across the days, every\n"
    "signature, recordings no manifest names and sealed ones that are missing; then\n"
    "the seconds on record, each gap with its cause and the files retention removed.\n"
    "The public key is --key, else olvo-signing.pub.pem beside the config's\n"
    "signing_key, else the one in the station folder.\n"
    "With --station STATION instead of --folder (and olvoctl's --config, --http,\n"
    "--token-file) the running olvod checks its station's folder (an export token).\n"
    "Exit status: 0 whole, 1 broken (each broken place named), 2 wrong use.\n";

// An empty folder means --folder was not given, which parse refuses. A day left unset reaches the
// check unset.
struct VerifyOptions {
    std::filesystem::path folder;
    std::optional<QDate> from, to;
    std::optional<std::filesystem::path> key;
    std::optional<std::filesystem::path> config;
};

// The calendar is checked as well as the form: 2023-02-30 gives nullopt.
std::optional<QDate> dateOf(const QString& text) {
    const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid()) return std::nullopt;
    return date;
}

// Every option takes the argument after it as its value, whatever that looks like. Each nullopt
// comes with `error` filled, which runVerify prints above the usage.
std::optional<VerifyOptions> parse(const QStringList& arguments, QString& error) {
    VerifyOptions options;
    bool dateGiven = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QStringLiteral("verify")) continue;
        // Tested before the name is looked at, so a last argument "--foo" is told it needs a
        // value, while a bare "foo" is unknown.
        if (i + 1 >= arguments.size()) {
            error = argument.startsWith(QStringLiteral("--")) ? argument + QStringLiteral(" needs a value")
                                                                : QStringLiteral("unknown argument: ") + argument;
            return std::nullopt;
        }
        // Steps past the value, so the loop's own increment lands on the next option; the test
        // above guarantees the index exists.
        const QString value = arguments[++i];
        if (argument == QStringLiteral("--folder")) {
            options.folder = value.toStdString();
        } else if (argument == QStringLiteral("--key")) {
            options.key = value.toStdString();
        } else if (argument == QStringLiteral("--config")) {
            options.config = value.toStdString();
        } else if (argument == QStringLiteral("--date") || argument == QStringLiteral("--from") ||
                   argument == QStringLiteral("--to")) {
            const auto date = dateOf(value);
            if (!date) {
                error = argument + QStringLiteral(" wants YYYY-MM-DD, not ") + value;
                return std::nullopt;
            }
            // --date passes both tests and sets both ends: --date 2024-05-03 gives from and to
            // 2024-05-03, while --from and --to each set one.
            if (argument != QStringLiteral("--to")) options.from = date;
            if (argument != QStringLiteral("--from")) options.to = date;
            dateGiven = dateGiven || argument == QStringLiteral("--date");
        } else {
            error = QStringLiteral("unknown argument: ") + argument;
            return std::nullopt;
        }
    }
    if (options.folder.empty()) {
        error = QStringLiteral("verify needs --folder FOLDER (or --station STATION, to have olvod check it)");
        return std::nullopt;
    }
    // Equal days pass, as a stretch of one day.
    if (options.from && options.to && *options.to < *options.from) {
        error = QStringLiteral("--to is before --from");
        return std::nullopt;
    }
    return options;
}

// --key, else beside the config's signing_key (the one named, else olvod.conf
// beside olvoctl), else the station folder's.
std::filesystem::path publicKeyFile(const VerifyOptions& options) {
    // Taken as given: a file that cannot be read shows up only when runVerify reads the key.
    if (options.key) return *options.key;
    std::filesystem::path config = options.config.value_or(olvo::platform::programFolder() / "olvod.conf");
    std::error_code ec;
    ServiceOptions service;
    // A config that is missing, unreadable or names no key is no error here: its message is
    // dropped and the station folder's key is used.
    QString ignored;
    if (std::filesystem::is_regular_file(config, ec) && readConfigFile(config, service, ignored) &&
        !service.signingKey.empty())
        return olvo::evidence::publicKeyFileBeside(service.signingKey);
    return options.folder / olvo::evidence::kPublicKeyFile;
}

}  // namespace

int runVerify(const QStringList& arguments) {
    QString error;
    const std::optional<VerifyOptions> options = parse(arguments, error);
    if (!options) {
        std::fprintf(stderr, "olvoctl: %s\n\n%s", qPrintable(error), kVerifyUsage);
        return 2;
    }
    // With an error code the test does not throw; a folder that is missing or cannot be examined
    // counts as wrong use.
    std::error_code ec;
    if (!std::filesystem::is_directory(options->folder, ec)) {
        std::fprintf(stderr, "olvoctl: no station folder %s\n", options->folder.c_str());
        return 2;
    }
    const std::optional<StationIdentity> identity = readStationIdentity(options->folder);
    if (!identity) {
        std::fprintf(stderr, "olvoctl: the settings of %s cannot be read\n", (options->folder / "olvo.ini").c_str());
        return 2;
    }
    olvo::evidence::CheckRequest request;
    // A relative media folder is resolved against the station folder, not the working directory:
    // "rec" in /srv/a becomes /srv/a/rec.
    request.media = identity->mediaFolder.is_relative() ? options->folder / identity->mediaFolder : identity->mediaFolder;
    request.shortName = identity->shortName.toStdString();
    request.from = options->from;
    request.to = options->to;
    const std::filesystem::path keyFile = publicKeyFile(*options);
    request.publicKey = olvo::evidence::readPublicKeyFile(keyFile);
    // Only a warning: the check still runs, with no key in the request.
    if (!request.publicKey)
        std::fprintf(stderr, "olvoctl: the public key %s cannot be read: no signature can be checked\n", keyFile.c_str());
    // On a terminal, how far the hashes are read (a month of files takes a while).
    const bool terminal = ::isatty(2) != 0;
    // Without a terminal on stderr no callback is set, which keeps carriage returns out of logs.
    if (terminal)
        request.progress = [](std::size_t checked, std::size_t total) {
            // Each count overwrites the last on the same line; only the final one, such as 10/10,
            // ends it with a newline.
            std::fprintf(stderr, "\rchecked %zu/%zu recording(s)%s", checked, total, checked == total ? "\n" : "");
        };
    const olvo::evidence::CheckReport report = olvo::evidence::checkFolder(request);
    const std::string text = olvo::evidence::reportText(report, request);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return report.whole() ? 0 : 1;
}

}  // namespace olvo::service
