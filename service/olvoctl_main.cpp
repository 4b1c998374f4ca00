// olvoctl: asks a running olvod how its stations stand.
#include "platform/audio/source_names.h"
#include "platform/services/program_folder.h"
#include "service/evidence_verify.h"
#include "service/service_options.h"
#include "service/status_table.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSaveFile>
#include <QUrlQuery>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace {

// Goes to standard output for --help and to standard error after a wrong command line. The exit
// statuses at its end are the values the command functions below return, so a changed return value
// needs a changed text.
constexpr const char* kUsage =
    "Usage: olvoctl [--config FILE] [--http ADDRESS:PORT] [--token-file FILE] status\n"
    "       olvoctl [--config FILE] [--http ADDRESS:PORT] [--token-file FILE] clip [--evidence] STATION FROM TO FILE\n"
    "       olvoctl verify --folder FOLDER [--date YYYY-MM-DD | --from YYYY-MM-DD --to YYYY-MM-DD]\n"
    "       olvoctl [--config FILE] [--http ADDRESS:PORT] [--token-file FILE] verify --station STATION\n"
    "               [--date YYYY-MM-DD | --from YYYY-MM-DD --to YYYY-MM-DD]\n"
    "       olvoctl [--config FILE] [--http ADDRESS:PORT] [--token-file FILE] reload\n"
    "       olvoctl sources\n"
    "status asks the olvod service how its stations stand and prints one line a\n"
    "station. clip writes the station's sound from FROM to TO (wall-clock times\n"
    "YYYY-MM-DDTHH:MM:SS) into FILE (.wav, .opus or .mp3) and its timecode\n"
    "subtitles beside it (.sub); stretches with nothing recorded are silence and\n"
    "are listed; --evidence writes beside it, in FILE's name less its ending plus\n"
    "\".evidence\", the signed manifests of the recordings it was cut from, their\n"
    "signatures, the public key and the entries (entries.json). verify checks a\n"
    "station folder's recordings against its signed day manifests without olvod:\n"
    "every file's hash, the chain, the signatures,\n"
    "files no manifest names; it prints the seconds on record, the gaps with their\n"
    "causes and what retention removed (--key PEM names the public key); with\n"
    "--station instead of --folder the running olvod checks its station's folder\n"
    "and sends the same report (an export or admin token). reload has olvod read\n"
    "every station's settings again, as SIGHUP does (an admin token).\n"
    "sources lists every capture source olvod can record on this machine, one a\n"
    "line in the form olvod.conf's source = takes, then what it is: the sound\n"
    "server's sources by name with their description (two with the same\n"
    "description are told apart by their names), then the ALSA capture devices.\n"
    "It lists what the user running it sees: run it as olvod's user (and with\n"
    "olvod's PULSE_SERVER) to see what olvod sees.\n"
    "\n"
    "  --config FILE        olvod's config file, for its http and http_token (default:\n"
    "                       olvod.conf beside olvoctl, when there is one)\n"
    "  --http ADDRESS:PORT  where olvod serves its status (default: the config's\n"
    "                       http, else 127.0.0.1:8931)\n"
    "  --token-file FILE    the file that holds a token of olvod (or set\n"
    "                       OLVO_HTTP_TOKEN); needed when olvod has tokens and\n"
    "                       the config does not hold them (from the config:\n"
    "                       http_token, else the token line with the most rights)\n"
    "  --help, --version\n"
    "\n"
    "Exit status: 0 every station is healthy (status), the clip is written, the\n"
    "record is whole (verify) or the reload asked; 1 a station is not healthy or\n"
    "the record is broken, 2 wrong use, 3 olvod cannot be reached or refused the\n"
    "request, 4 the clip cannot be written.\n";

// What parse() gathers from the command line and the environment. takeFromConfig() then fills in
// the address and the token, but only where the matching Given flag is still false.
struct Options {
    olvo::service::ListenAddress http;
    // Kept apart from http itself, so that an address on the command line wins over the config's
    // even when the two are equal.
    bool httpGiven = false;
    QByteArray token;
    bool tokenGiven = false;  // by --token-file or OLVO_HTTP_TOKEN
    // Empty unless --config was given. A named file has to be readable, while the default one
    // beside the program may be missing.
    std::optional<std::filesystem::path> config;
    QString command;
    // Four for clip (STATION FROM TO FILE) and none for the other commands. parse() enforces this,
    // so clip() indexes them without checking.
    QStringList operands;  // what follows the command
    bool evidence = false;  // clip --evidence
    // The values are stored already percent-encoded, ready to be put behind /verify? as they are.
    QUrlQuery verify;       // verify --station S [--date D | --from D --to D]
};

std::optional<Options> parse(const QStringList& arguments, QString& error) {
    Options options;
    // Read before the arguments, so that a later --token-file replaces it. A variable that is set
    // but empty still counts as given: the config's token is then not used and the request goes
    // out without an Authorization header.
    if (const char* token = std::getenv("OLVO_HTTP_TOKEN")) {
        options.token = QByteArray(token).trimmed();
        options.tokenGiven = true;
    }
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const bool verifyOption = argument == QStringLiteral("--station") || argument == QStringLiteral("--date") ||
                                  argument == QStringLiteral("--from") || argument == QStringLiteral("--to");
        // One check for every option that takes a value. Because of it each arguments[++i] below
        // stays inside the list; an option added there with a value must be added here too.
        if ((argument == QStringLiteral("--http") || argument == QStringLiteral("--token-file") ||
             argument == QStringLiteral("--config") || verifyOption) &&
            i + 1 >= arguments.size()) {
            error = argument + QStringLiteral(" needs a value");
            return std::nullopt;
        }
        if (argument == QStringLiteral("--http")) {
            const auto http = olvo::service::parseListenAddress(arguments[++i]);
            // The address parser also accepts a form that means off. That makes sense for a
            // service's config but gives a client nothing to connect to, so it is refused here.
            if (!http || http->off) {
                error = QStringLiteral("--http wants ADDRESS:PORT, not ") + arguments[i];
                return std::nullopt;
            }
            options.http = *http;
            options.httpGiven = true;
        } else if (argument == QStringLiteral("--config")) {
            options.config = arguments[++i].toStdString();
        } else if (argument == QStringLiteral("--token-file")) {
            // The increment has moved i on to the value, so arguments[i] in the message below is
            // the file's name and not the option.
            QFile file(arguments[++i]);
            if (!file.open(QIODevice::ReadOnly)) {
                error = QStringLiteral("the token file %1 cannot be read: %2").arg(arguments[i], file.errorString());
                return std::nullopt;
            }
            // Trimmed because a token file usually ends in a newline, which must not end up in the
            // Authorization header.
            options.token = file.readAll().trimmed();
            options.tokenGiven = true;
        } else if (argument == QStringLiteral("--evidence")) {
            options.evidence = true;
        } else if (verifyOption) {
            // mid(2) drops the two dashes, so --station Rock+Pop becomes the query item
            // station=Rock%2BPop. The option names are thereby also the parameter names of olvod's
            // /verify.
            options.verify.addQueryItem(argument.mid(2), QString(QUrl::toPercentEncoding(arguments[++i])));
        } else if (argument.startsWith(QStringLiteral("--"))) {
            error = QStringLiteral("unknown argument: ") + argument;
            return std::nullopt;
        } else if (options.command.isEmpty()) {
            // The first bare word is the command and the later ones are its operands, so options
            // may stand before, between or after them.
            options.command = argument;
        } else {
            options.operands << argument;
        }
    }
    // Only clip takes operands. With "status foo" one operand meets a wanted count of 0, and foo
    // is reported as an unknown argument.
    const qsizetype wanted = options.command == QStringLiteral("clip") ? 4 : 0;
    if (options.command != QStringLiteral("status") && options.command != QStringLiteral("clip") &&
        options.command != QStringLiteral("verify") && options.command != QStringLiteral("reload")) {
        error = options.command.isEmpty() ? QStringLiteral("no command given")
                                          : QStringLiteral("unknown command: ") + options.command;
        return std::nullopt;
    }
    // main() sends verify without --station to runVerify(), so the form that arrives here is the
    // one olvod itself answers, and it cannot do so without a station.
    if (options.command == QStringLiteral("verify") && !options.verify.hasQueryItem(QStringLiteral("station"))) {
        error = QStringLiteral("verify wants --folder FOLDER, or --station STATION to ask olvod");
        return std::nullopt;
    }
    // These options are collected whatever the command is, since the command may come after them.
    // Whether they fit can therefore only be judged once the loop is done.
    if (options.command != QStringLiteral("verify") && !options.verify.isEmpty()) {
        error = QStringLiteral("--station, --date, --from and --to belong to verify");
        return std::nullopt;
    }
    if (options.operands.size() != wanted) {
        error = wanted == 0 ? QStringLiteral("unknown argument: ") + options.operands.value(0)
                            : QStringLiteral("clip wants STATION FROM TO FILE");
        return std::nullopt;
    }
    return options;
}

// The address and token olvod itself uses, from its config (the one named,
// else olvod.conf beside olvoctl), where the command line and the
// environment leave them open.
bool takeFromConfig(Options& options, QString& error) {
    std::filesystem::path config;
    if (options.config) {
        config = *options.config;
    } else {
        config = olvo::platform::programFolder() / "olvod.conf";
        std::error_code ec;
        // No config at the default place is not an error: the address and the token stay as
        // parse() left them. The error_code overload keeps a failing lookup from throwing.
        if (!std::filesystem::is_regular_file(config, ec)) return true;
    }
    olvo::service::ServiceOptions service;
    if (!olvo::service::readConfigFile(config, service, error)) return false;
    // An address from --http skips this whole block, so a config that says http = off does not
    // stop a request to an address named by hand.
    if (!options.httpGiven && service.http) {
        if (service.http->off) {
            error = QStringLiteral("%1 says http = off: olvod serves nothing to ask")
                        .arg(QString::fromStdString(config.string()));
            return false;
        }
        options.http = *service.http;
        // A service listening on every address is asked on this machine's own.
        if (options.http.address == QHostAddress::AnyIPv4) options.http.address = QHostAddress(QHostAddress::LocalHost);
        // Only the address is replaced and the port stays the config's. A service bound to
        // [::]:9000, for example, is asked at [::1]:9000.
        if (options.http.address == QHostAddress::AnyIPv6 || options.http.address == QHostAddress::Any)
            options.http.address = QHostAddress(QHostAddress::LocalHostIPv6);
    }
    if (!options.tokenGiven) {
        // http_token comes first. Only without it is a secret chosen from the token lines, the
        // strongest one, so that commands needing more rights, such as reload, can work from the
        // config alone.
        if (!service.token.isEmpty()) options.token = service.token.toUtf8();
        else options.token = olvo::service::AccessTokens(service.tokens).strongestSecret();
    }
    return true;
}

// pathAndQuery starts with a slash and has its query already percent-encoded. All requests to
// olvod are built here, so the token and the timeout apply to each of them.
QNetworkRequest requestFor(const Options& options, const QString& pathAndQuery) {
    QNetworkRequest request(QUrl(QStringLiteral("http://%1%2").arg(options.http.text(), pathAndQuery)));
    // Without a token the header is left out altogether instead of being sent empty.
    if (!options.token.isEmpty()) request.setRawHeader("Authorization", "Bearer " + options.token);
    // Qt counts this time from the last bytes transferred, not from the start. A long clip or
    // verify may run for more than a minute as long as something keeps arriving; 60 s of silence
    // abort it and finish the reply with an error.
    request.setTransferTimeout(60'000);
    return request;
}

// Turns the asynchronous reply into a blocking call. readyRead handlers still run meanwhile,
// because the local event loop delivers their signals, so they must be connected before this is
// called.
void waitFor(QNetworkReply* reply) {
    QEventLoop wait;
    QObject::connect(reply, &QNetworkReply::finished, &wait, &QEventLoop::quit);
    // A reply that has already finished will not send finished again, and entering the loop then
    // would wait forever.
    if (!reply->isFinished()) wait.exec();
}

// olvod's own reason when it refused, else the network's.
QString failureOf(QNetworkReply* reply, const QByteArray& body) {
    // A body that is not JSON, or has no error string, parses to an empty object and so to an
    // empty reason, which leads to the network's own error text.
    const QString reason = QJsonDocument::fromJson(body).object().value(QStringLiteral("error")).toString();
    return reason.isEmpty() ? reply->errorString() : reason;
}

int status(const Options& options) {
    QNetworkAccessManager network;
    QNetworkReply* reply = network.get(requestFor(options, QStringLiteral("/status")));
    waitFor(reply);
    // Read before the error check because a refusal carries olvod's reason in its body. The reply
    // belongs to the manager, so it is freed when network goes out of scope.
    const QByteArray body = reply->readAll();
    if (reply->error() != QNetworkReply::NoError) {
        std::fprintf(stderr, "olvoctl: olvod at %s: %s\n", qPrintable(options.http.text()), qPrintable(failureOf(reply, body)));
        return 3;
    }
    const QJsonDocument document = QJsonDocument::fromJson(body);
    // Something other than olvod may listen at that address and answer with success. This counts
    // as olvod not reached (3) and not as an unhealthy station (1).
    if (!document.isObject()) {
        std::fprintf(stderr, "olvoctl: olvod at %s did not answer with a status\n", qPrintable(options.http.text()));
        return 3;
    }
    const QByteArray table = olvo::service::statusTable(document.object()).toUtf8();
    std::fwrite(table.constData(), 1, static_cast<size_t>(table.size()), stdout);
    // The table is printed in both cases; scripts can tell healthy from unhealthy by the exit
    // status alone.
    return olvo::service::everyStationHealthy(document.object()) ? 0 : 1;
}

// One answer of olvod written into `target` through a temporary file beside
// it, renamed only once the whole answer has come: a broken transfer leaves
// nothing that looks like a clip. 0, or the exit status with the reason said.
// What a clip's answer says of its gaps.
struct ClipGaps {
    QByteArray listed;  // X-Olvo-Gaps: "from/to" pairs
    QByteArray causes;  // X-Olvo-Gap-Causes, in the same order (not from an older olvod)
    QByteArray count;   // X-Olvo-Gap-Count
};

// The file is opened before anything is asked, so an unwritable target costs no request. gaps may
// be null when the caller has no use for them, and it is filled only after a complete answer with
// status 200.
int download(QNetworkAccessManager& network, const Options& options, const QString& pathAndQuery, const QString& target,
             ClipGaps* gaps) {
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "olvoctl: %s cannot be written: %s\n", qPrintable(target), qPrintable(file.errorString()));
        return 4;
    }
    QNetworkReply* reply = network.get(requestFor(options, pathAndQuery));
    bool writeFailed = false;
    QObject::connect(reply, &QNetworkReply::readyRead, [&] {
        // The body of a refusal must not get into the file. It stays unread in the reply, where
        // failureOf() finds the reason after the wait.
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) return;
        // Writing piece by piece keeps a long clip out of memory. A failed write is only noted
        // here and is reported once the transfer is over.
        if (file.write(reply->readAll()) < 0) writeFailed = true;
    });
    waitFor(reply);
    const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || code != 200) {
        // Drops the temporary file, so an earlier file of the same name stays as it was.
        file.cancelWriting();
        std::fprintf(stderr, "olvoctl: olvod at %s: %s\n", qPrintable(options.http.text()),
                     qPrintable(failureOf(reply, reply->readAll())));
        return 3;
    }
    // Takes whatever arrived after the last readyRead. It has to come before commit(), which
    // closes the file and puts it in place.
    if (file.write(reply->readAll()) < 0) writeFailed = true;
    if (gaps) *gaps = {reply->rawHeader("X-Olvo-Gaps"), reply->rawHeader("X-Olvo-Gap-Causes"), reply->rawHeader("X-Olvo-Gap-Count")};
    // After a failed write commit() is not reached, and the QSaveFile discards its temporary file
    // when it is destroyed.
    if (writeFailed || !file.commit()) {
        std::fprintf(stderr, "olvoctl: %s cannot be written: %s\n", qPrintable(target), qPrintable(file.errorString()));
        return 4;
    }
    return 0;
}

// True only when every byte is written and the file is in its place. On a failure at any step, a
// file already at path keeps its old content.
bool writeWhole(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// The clip's evidence in a folder beside it: each signed manifest its
// recordings are sealed in, with its signature, the public key and the
// entries, so that the receiver checks them with openssl alone.
int writeEvidence(QNetworkAccessManager& network, const Options& options, const QUrlQuery& query, const QString& target) {
    // The query is the one clip() built, with the same station, from and to, so the evidence
    // covers the very stretch that was cut. It has no format item.
    QNetworkReply* reply = network.get(requestFor(options, QStringLiteral("/evidence?") + query.toString(QUrl::FullyEncoded)));
    waitFor(reply);
    const QByteArray body = reply->readAll();
    if (reply->error() != QNetworkReply::NoError) {
        std::fprintf(stderr, "olvoctl: olvod at %s: %s\n", qPrintable(options.http.text()), qPrintable(failureOf(reply, body)));
        return 3;
    }
    const QJsonObject evidence = QJsonDocument::fromJson(body).object();
    // completeBaseName() removes only the last ending: air/news.1.opus gives air/news.1.evidence,
    // next to the subtitles air/news.1.sub.
    const QString folder = QFileInfo(target).path() + u'/' + QFileInfo(target).completeBaseName() + QStringLiteral(".evidence");
    // mkpath() also succeeds when the folder is already there, so the same clip can be asked
    // again.
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "olvoctl: %s cannot be made\n", qPrintable(folder));
        return 4;
    }
    // Collects the outcome of every write. Once it is false, the && chains below skip the
    // remaining writes, and a single message after the last step reports the failure.
    bool written = writeWhole(folder + QStringLiteral("/olvo-signing.pub.pem"),
                              evidence.value(QStringLiteral("public_key")).toString().toUtf8());
    const QJsonArray manifests = evidence.value(QStringLiteral("manifests")).toArray();
    for (const QJsonValue& value : manifests) {
        const QJsonObject manifest = value.toObject();
        // Only a manifest's own name: nothing the answer says lands elsewhere.
        const QString name = QFileInfo(manifest.value(QStringLiteral("name")).toString()).fileName();
        // fileName() has already cut any folders off, so a/b/x.manifest.json is written as
        // x.manifest.json. Names with another ending, or starting with a dot, are passed over.
        if (!name.endsWith(QStringLiteral(".manifest.json")) || name.startsWith(u'.')) continue;
        // The signature is made over the manifest's exact bytes. They travel as base64 and are
        // written unchanged; parsing the JSON and writing it out again could alter spacing or key
        // order and the signature would no longer match.
        written = written &&
                  writeWhole(folder + u'/' + name, QByteArray::fromBase64(manifest.value(QStringLiteral("manifest")).toString().toLatin1())) &&
                  writeWhole(folder + u'/' + name + QStringLiteral(".sig"),
                             QByteArray::fromBase64(manifest.value(QStringLiteral("signature")).toString().toLatin1()));
    }
    const QJsonObject entries{{QStringLiteral("station"), evidence.value(QStringLiteral("station"))},
                              {QStringLiteral("from"), evidence.value(QStringLiteral("from"))},
                              {QStringLiteral("to"), evidence.value(QStringLiteral("to"))},
                              {QStringLiteral("entries"), evidence.value(QStringLiteral("entries"))}};
    written = written && writeWhole(folder + QStringLiteral("/entries.json"), QJsonDocument(entries).toJson());
    if (!written) {
        std::fprintf(stderr, "olvoctl: the evidence cannot be written into %s\n", qPrintable(folder));
        return 4;
    }
    std::printf("%s written: %lld recording(s) in %lld signed manifest(s); check each with\n"
                "  openssl pkeyutl -verify -pubin -inkey olvo-signing.pub.pem -rawin -in MANIFEST -sigfile MANIFEST.sig\n",
                qPrintable(folder), static_cast<long long>(evidence.value(QStringLiteral("entries")).toArray().size()),
                static_cast<long long>(manifests.size()));
    return 0;
}

// "2026-03-14T14:22:05.120", as clip's FROM and TO are written; the end
// without its date when the day is the same.
QString gapTimeText(const QDateTime& time, const QDateTime& sameDayAs = {}) {
    // A gap from 2026-03-14T23:59:58.000 to 2026-03-15T00:00:03.500 keeps the date on both ends.
    // With an end on the 14th, only the time would be shown. Without a second argument sameDayAs
    // is invalid and the full form is used.
    if (sameDayAs.isValid() && sameDayAs.date() == time.date()) return time.toString(QStringLiteral("HH:mm:ss.zzz"));
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// What a gap's cause means, for the operator.
QString causeText(const QString& cause) {
    if (cause == QStringLiteral("not_recorded")) return QStringLiteral("nothing was recorded");
    if (cause == QStringLiteral("card_lost")) return QStringLiteral("the sound card was lost");
    if (cause == QStringLiteral("stream_lost")) return QStringLiteral("the network stream was lost");
    // A cause not known here has no explanation; gapLine() then prints its bare name, so new
    // causes from olvod still show up.
    return {};
}

// One line a gap: its times, its length and its cause.
QString gapLine(const QByteArray& pair, const QByteArray& cause) {
    // For example, 2026-03-14T14:22:05.120/2026-03-14T14:22:07.620 becomes
    // "2026-03-14T14:22:05.120 to 14:22:07.620 (2.500 s)". With the cause card_lost, ": card_lost,
    // the sound card was lost" follows.
    const QList<QByteArray> ends = pair.trimmed().split('/');
    const QDateTime from = ends.size() == 2 ? QDateTime::fromString(QString::fromLatin1(ends[0]), Qt::ISODateWithMs) : QDateTime();
    const QDateTime to = ends.size() == 2 ? QDateTime::fromString(QString::fromLatin1(ends[1]), Qt::ISODateWithMs) : QDateTime();
    // A form this olvoctl cannot read is shown as it came.
    QString line = from.isValid() && to.isValid()
                       ? QStringLiteral("%1 to %2 (%3 s)")
                             .arg(gapTimeText(from), gapTimeText(to, from), QString::number(from.msecsTo(to) / 1000.0, 'f', 3))
                       : QString::fromLatin1(pair.trimmed());
    const QString name = QString::fromLatin1(cause.trimmed());
    // Without a cause the line ends after the times, with no dangling colon.
    if (name.isEmpty()) return line;
    const QString meaning = causeText(name);
    return line + QStringLiteral(": ") + name + (meaning.isEmpty() ? QString() : QStringLiteral(", ") + meaning);
}

void printClipGaps(const QString& target, const QString& subtitles, const ClipGaps& gaps) {
    // Splitting an empty QByteArray yields one empty element, which would be counted and printed
    // as a gap. Hence the test for an empty header.
    const QList<QByteArray> listed = gaps.listed.isEmpty() ? QList<QByteArray>() : gaps.listed.split(',');
    const QList<QByteArray> causes = gaps.causes.isEmpty() ? QList<QByteArray>() : gaps.causes.split(',');
    // Too many gaps to list in a header come as their number alone.
    bool counted = false;
    // A missing or unreadable header leaves counted false, and the number of listed pairs is
    // printed in its place.
    const long long count = gaps.count.toLongLong(&counted);
    std::printf("%s and %s written, %lld gap(s) filled with silence\n", qPrintable(target), qPrintable(subtitles),
                counted ? count : static_cast<long long>(listed.size()));
    for (qsizetype i = 0; i < listed.size(); ++i)
        std::printf("  gap %s\n", qPrintable(gapLine(listed[i], i < causes.size() ? causes[i] : QByteArray())));
    // A count of 500 with nothing listed, say, ends with this hint. When the list is complete the
    // numbers agree and it is left out.
    if (counted && count > listed.size()) std::printf("  (too many to list here: GET /archive?station=S&date=YYYY-MM-DD lists each day's gaps)\n");
}

int clip(const Options& options) {
    const QString& station = options.operands[0];
    const QString& from = options.operands[1];
    const QString& to = options.operands[2];
    const QString target = options.operands[3];
    // Serves both as the check of the file's ending and as the format asked of olvod. Lower case
    // lets NEWS.WAV pass and ask for wav.
    const QString format = QFileInfo(target).suffix().toLower();
    if (format != QStringLiteral("wav") && format != QStringLiteral("opus") && format != QStringLiteral("mp3")) {
        std::fprintf(stderr, "olvoctl: %s must end in .wav, .opus or .mp3\n\n%s", qPrintable(target), kUsage);
        return 2;
    }
    QUrlQuery query;
    // QUrlQuery expects its values already encoded. Without this step a plus sign would go out
    // bare, and a percent sign in a station's name could be taken for the start of an escape.
    query.addQueryItem(QStringLiteral("station"), QString(QUrl::toPercentEncoding(station)));
    query.addQueryItem(QStringLiteral("from"), QString(QUrl::toPercentEncoding(from)));
    query.addQueryItem(QStringLiteral("to"), QString(QUrl::toPercentEncoding(to)));
    const QString asked = QStringLiteral("/clip?") + query.toString(QUrl::FullyEncoded);
    QNetworkAccessManager network;
    ClipGaps gaps;
    // The sound comes first, and its answer supplies the gaps. If it fails, neither subtitles nor
    // evidence are asked for, and download() has already said why.
    if (const int failed = download(network, options, asked + QStringLiteral("&format=") + format, target, &gaps))
        return failed;
    const QString subtitles = QFileInfo(target).path() + u'/' + QFileInfo(target).completeBaseName() + QStringLiteral(".sub");
    // The same stretch again as subtitles. By now the sound file is in place, and it stays there
    // even if this request fails and the exit status says so.
    if (const int failed = download(network, options, asked + QStringLiteral("&format=sub"), subtitles, nullptr)) return failed;
    printClipGaps(target, subtitles, gaps);
    return options.evidence ? writeEvidence(network, options, query, target) : 0;
}

// Every line olvod sends as it checks: its progress to a terminal, the report
// to standard output. 0 whole, 1 broken, 3 when olvod refused or broke off.
int verifyThroughService(const Options& options) {
    QNetworkAccessManager network;
    QNetworkReply* reply =
        network.get(requestFor(options, QStringLiteral("/verify?") + options.verify.toString(QUrl::FullyEncoded)));
    // Descriptor 2 is standard error. When that goes to a file or a pipe, the progress lines are
    // dropped instead of filling it with carriage returns.
    const bool terminal = ::isatty(2) != 0;
    // pending holds bytes whose newline has not come yet, since a chunk may end anywhere:
    // "progress 1" followed by "2\nWhole\n" must read as progress 12 and then Whole. lastLine
    // keeps the verdict for the exit status.
    QByteArray pending, lastLine;
    bool progressShown = false;
    const auto takeLines = [&] {
        // As in download(), a refusal's body is left in the reply for failureOf().
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) return;
        pending += reply->readAll();
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0;) {
            const QByteArray line = pending.first(end);
            pending.remove(0, end + 1);
            // Progress lines go neither to standard output nor into lastLine, so a redirected
            // report holds the report alone. The 9 below is the length of "progress " with its
            // space.
            if (line.startsWith("progress ")) {
                if (terminal) std::fprintf(stderr, "\rchecked %s recording(s)", line.sliced(9).constData());
                progressShown = progressShown || terminal;
                continue;
            }
            // The progress text ends without a newline, so that the next one can overwrite it. The
            // first report line after it must therefore start a fresh line.
            if (progressShown) std::fputc('\n', stderr);
            progressShown = false;
            std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
            std::fputc('\n', stdout);
            // Blank lines are printed but not remembered, so one after the verdict does not hide
            // it.
            if (!line.isEmpty()) lastLine = line;
        }
    };
    QObject::connect(reply, &QNetworkReply::readyRead, takeLines);
    waitFor(reply);
    if (reply->error() != QNetworkReply::NoError ||
        reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) {
        std::fprintf(stderr, "olvoctl: olvod at %s: %s\n", qPrintable(options.http.text()),
                     qPrintable(failureOf(reply, reply->readAll())));
        return 3;
    }
    // Handles what came in with the end of the reply. Text still without a newline after this
    // stays in pending and does not count as a verdict.
    takeLines();
    // The report's last line decides. An answer that ends without error but without a verdict was
    // cut short and gives 3, so it passes neither for a whole record nor for a broken one.
    if (lastLine == "Whole") return 0;
    if (lastLine.startsWith("Broken: ")) return 1;
    std::fprintf(stderr, "olvoctl: olvod at %s broke the report off\n", qPrintable(options.http.text()));
    return 3;
}

int reload(const Options& options) {
    QNetworkAccessManager network;
    // A POST with an empty body: the path says everything, and the rights come from the token.
    QNetworkReply* reply = network.post(requestFor(options, QStringLiteral("/reload")), QByteArray());
    waitFor(reply);
    const QByteArray body = reply->readAll();
    if (reply->error() != QNetworkReply::NoError) {
        std::fprintf(stderr, "olvoctl: olvod at %s: %s\n", qPrintable(options.http.text()), qPrintable(failureOf(reply, body)));
        return 3;
    }
    QStringList stations;
    // olvod answers with the names of the stations it reloads, such as {"reloading": ["a", "b"]},
    // which prints as "a, b".
    for (const QJsonValue& station : QJsonDocument::fromJson(body).object().value(QStringLiteral("reloading")).toArray())
        stations << station.toString();
    std::printf("settings read again: %s\n", qPrintable(stations.join(QStringLiteral(", "))));
    return 0;
}

// The first argument that is neither an option nor an option's value.
QString commandOf(const QStringList& arguments) {
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        // Skipping the values keeps "--station verify status" from being read as verify. The list
        // needs every option with a value, also --folder and --key, which parse() does not know
        // because they belong to the verify that runs without olvod.
        if (arguments[i] == QStringLiteral("--http") || arguments[i] == QStringLiteral("--token-file") ||
            arguments[i] == QStringLiteral("--config") || arguments[i] == QStringLiteral("--station") ||
            arguments[i] == QStringLiteral("--folder") || arguments[i] == QStringLiteral("--date") ||
            arguments[i] == QStringLiteral("--from") || arguments[i] == QStringLiteral("--to") ||
            arguments[i] == QStringLiteral("--key"))
            ++i;
        else if (!arguments[i].startsWith(QStringLiteral("--")))
            return arguments[i];
    }
    return {};
}

// The sources as `source =` takes them, each with its description; one whose
// description another shares says so (its name is the one to give).
int listSources() {
    const std::vector<olvo::audio::ListedSource> sources = olvo::audio::listSources();
    if (sources.empty()) {
        std::fputs("olvoctl: no capture source: no sound server answers and ALSA has no capture device\n", stderr);
        return 1;
    }
    // A first pass finds the longest name so that the descriptions line up in a column. The width
    // is counted in bytes, and printf wants it as an int.
    std::size_t width = 0;
    for (const auto& source : sources) width = std::max(width, source.source.size());
    for (const auto& source : sources)
        std::printf("%-*s  %s%s\n", static_cast<int>(width), source.source.c_str(), source.description.c_str(),
                    source.sharedDescription ? "  (the description is shared: give the name)" : "");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    // Looked for anywhere in the arguments and before any parsing, so help and version work beside
    // an otherwise wrong command line and need no config.
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (arguments.contains(QStringLiteral("--version"))) {
        std::puts("olvoctl " OLVO_VERSION);
        return 0;
    }
    // Handled ahead of parse(), which knows only the commands that talk to olvod and would refuse
    // this one.
    if (commandOf(arguments) == QStringLiteral("sources")) return listSources();
    // verify --folder reads a folder and asks no olvod.
    if (commandOf(arguments) == QStringLiteral("verify") && !arguments.contains(QStringLiteral("--station"))) {
        QCoreApplication app(argc, argv);
        // Receives the whole argument list, the word verify included, and does its own parsing;
        // neither olvod's config nor its token is read on this path.
        return olvo::service::runVerify(arguments);
    }
    QString error;
    auto options = parse(arguments, error);
    // Runs only after a successful parse. The usage text is left out here because the command line
    // was right and the trouble lies in the config.
    if (options && !takeFromConfig(*options, error)) {
        std::fprintf(stderr, "olvoctl: %s\n", qPrintable(error));
        return 2;
    }
    if (!options) {
        std::fprintf(stderr, "olvoctl: %s\n\n%s", qPrintable(error), kUsage);
        return 2;
    }

    // Must exist before the commands below, as the network manager and the event loop in waitFor()
    // depend on it.
    QCoreApplication app(argc, argv);
    if (options->command == QStringLiteral("clip")) return clip(*options);
    if (options->command == QStringLiteral("verify")) return verifyThroughService(*options);
    if (options->command == QStringLiteral("reload")) return reload(*options);
    // parse() lets only four commands through, so what remains here is status.
    return status(*options);
}
