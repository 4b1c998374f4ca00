/*
 * Gives alarms their stored names, keeps the alarms that are up in a file, checks settings given
 * as text, and announces changes by command and webhook. The names tie these together: the file,
 * the command's arguments and the JSON take them from one switch, and the lookup by name searches
 * that same switch. A delivery begins in send, which starts the command and makes the first
 * webhook try. From there the reply's finished signal and a timer drive post, each try handing on
 * the attempt number that sets the next wait.
 */
#include "recorder/core/alarms.h"

#include "platform/process/launcher.h"
#include "platform/services/clock.h"
#include "platform/text/text_file.h"
#include "recorder/core/texts.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <fstream>

namespace olvo::recorder {

namespace texts = olvo::recorder::texts;

namespace {

// Both are shared by every AlarmActions in the process and read when a try has failed, so a change
// also reaches deliveries already under way.
std::atomic<long long> firstRetryMs{5000};
std::atomic<int> deliveryTries{4};
constexpr int kRequestLimitMs = 10'000;

}  // namespace

// These names are stored in files and sent out, so renaming one makes the lines already saved
// under the old name unknown to alarmKindNamed. A value outside the enum gives a null string.
QString alarmName(AlarmKind kind) {
    switch (kind) {
    case AlarmKind::Silence: return QStringLiteral("silence");
    case AlarmKind::CardLost: return QStringLiteral("card_lost");
    case AlarmKind::NotGrowing: return QStringLiteral("not_growing");
    case AlarmKind::WriteFailure: return QStringLiteral("write_failure");
    case AlarmKind::ShortFile: return QStringLiteral("short_file");
    case AlarmKind::DiskFloor: return QStringLiteral("disk_floor");
    case AlarmKind::LogUnwritable: return QStringLiteral("log_unwritable");
    case AlarmKind::LoudnessLow: return QStringLiteral("loudness_low");
    case AlarmKind::LoudnessHigh: return QStringLiteral("loudness_high");
    case AlarmKind::TruePeak: return QStringLiteral("true_peak");
    case AlarmKind::ChannelDead: return QStringLiteral("channel_dead");
    case AlarmKind::Phase: return QStringLiteral("phase");
    case AlarmKind::StreamLost: return QStringLiteral("stream_lost");
    case AlarmKind::UploadBehind: return QStringLiteral("upload_behind");
    }
    return {};
}

std::optional<AlarmKind> alarmKindNamed(const QString& name) {
    // This list is kept by hand: a kind added to the enum and to alarmName but not here could be
    // written to the files, yet its lines would be skipped on reading.
    for (const AlarmKind kind : {AlarmKind::Silence, AlarmKind::CardLost, AlarmKind::NotGrowing, AlarmKind::WriteFailure,
                                 AlarmKind::ShortFile, AlarmKind::DiskFloor, AlarmKind::LogUnwritable,
                                 AlarmKind::LoudnessLow, AlarmKind::LoudnessHigh, AlarmKind::TruePeak,
                                 AlarmKind::ChannelDead, AlarmKind::Phase, AlarmKind::StreamLost,
                                 AlarmKind::UploadBehind})
        if (alarmName(kind) == name) return kind;
    return std::nullopt;
}

std::error_code saveAlarmsUp(const std::filesystem::path& file, const std::map<AlarmKind, QString>& alarms) {
    std::string bytes;
    for (const auto& [kind, text] : alarms) {
        QString line = text;
        // Only line breaks have to go; a tab may stay in the text because the reader splits at the
        // first one.
        line.replace(QChar('\n'), QChar(' ')).replace(QChar('\r'), QChar(' '));
        bytes += (alarmName(kind) + QChar('\t') + line + QChar('\n')).toStdString();
    }
    // An empty map is written too, leaving an empty file, so that alarms since cleared do not come
    // back at the next read.
    return olvo::text::replaceFileBytes(file, bytes);
}

std::map<AlarmKind, QString> readAlarmsUp(const std::filesystem::path& file) {
    std::map<AlarmKind, QString> alarms;
    std::ifstream in(file, std::ios::binary);
    std::string raw;
    // A file that cannot be opened ends the loop at once and gives an empty map, the same as no
    // alarms up.
    while (std::getline(in, raw)) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const qsizetype tab = line.indexOf(QChar('\t'));
        // Skips a line with no tab (-1) as well as one with nothing before it (0).
        if (tab <= 0) continue;
        // When a name occurs twice, the later line's text wins.
        if (const auto kind = alarmKindNamed(line.left(tab))) alarms[*kind] = line.mid(tab + 1);
    }
    return alarms;
}

int AlarmSettings::silenceAmplitude() const {
    // Decibels to a linear amplitude: -50 dB gives 10^-2.5 = 0.00316, times 32768 is 103.6,
    // rounded to 104.
    return static_cast<int>(std::lround(32768.0 * std::pow(10.0, silenceThresholdDb / 20.0)));
}

std::optional<double> parseSilenceThreshold(const QString& text) {
    bool number = false;
    const double db = text.trimmed().toDouble(&number);
    if (!number || db < -96 || db > -1) return std::nullopt;
    return db;
}

std::optional<int> parseSilenceSeconds(const QString& text) {
    bool number = false;
    // toInt refuses a fraction such as "2.5", so nothing is silently cut to whole seconds.
    const int seconds = text.trimmed().toInt(&number);
    if (!number || seconds < 1 || seconds > 3600) return std::nullopt;
    return seconds;
}

std::optional<QUrl> parseWebhook(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // The host test also catches an address typed without its scheme, which QUrl takes for a bare
    // path.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")))
        return std::nullopt;
    return url;
}

AlarmActions::AlarmActions(std::function<void(const QString&)> logLine, QObject* parent)
    : QObject(parent), logLine_(std::move(logLine)), network_(new QNetworkAccessManager(this)) {}

AlarmActions::~AlarmActions() = default;

void AlarmActions::setRetryWaits(std::chrono::milliseconds first, int tries) {
    firstRetryMs = first.count();
    // The count includes the first try, so 1 means that nothing is sent again.
    deliveryTries = tries;
}

void AlarmActions::send(const AlarmSettings& settings, const QString& station, AlarmKind kind, bool raised,
                        const QString& text) {
    const QString state = raised ? QStringLiteral("raised") : QStringLiteral("cleared");
    if (!settings.command.isEmpty()) {
        // Each value is an argument of its own, so spaces in the station's name or the text do not
        // split it.
        const auto started = olvo::platform::launchDetached(
            settings.command.toStdString(),
            {station.toStdString(), alarmName(kind).toStdString(), state.toStdString(), text.toStdString()});
        // A command that did not start is only logged; the webhook below still gets its turn.
        if (!started)
            logLine_(texts::kAlarmCommandFailed.arg(settings.command, QString::fromStdString(started.error)));
    }
    // A default QUrl is not valid, so a webhook that was never set sends nothing.
    if (settings.webhook.isValid()) {
        // Built once and passed along through the tries, so a late delivery still carries the time
        // of this call, not that of its retry.
        const QJsonObject body{{QStringLiteral("station"), station},
                               {QStringLiteral("alarm"), alarmName(kind)},
                               {QStringLiteral("state"), state},
                               {QStringLiteral("text"), text},
                               {QStringLiteral("time"), olvo::platform::clock().now().toString(Qt::ISODate)}};
        post(settings.webhook, QJsonDocument(body).toJson(QJsonDocument::Compact), 1);
    }
}

// Tried again after 5, 10 and 20 s (by default); the last failure is logged.
void AlarmActions::post(const QUrl& url, const QByteArray& body, int attempt) {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // Without this a server that accepts the connection and then stays silent would keep the reply
    // from finishing, and the next try would never be planned.
    request.setTransferTimeout(kRequestLimitMs);
    QNetworkReply* reply = network_->post(request, body);
    // With this object as context, the handler and the timer below are dropped when it is
    // destroyed, so neither runs on a dead object.
    connect(reply, &QNetworkReply::finished, this, [this, reply, url, body, attempt] {
        reply->deleteLater();
        // With no HTTP answer the attribute is empty and the code is 0, which falls outside the
        // 2xx range.
        const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() == QNetworkReply::NoError && code >= 200 && code < 300) return;
        const QString why = reply->error() != QNetworkReply::NoError ? reply->errorString()
                                                                    : QStringLiteral("HTTP %1").arg(code);
        if (attempt >= deliveryTries) {
            // RemoveUserInfo keeps a user name and password in the URL out of the log.
            logLine_(texts::kAlarmNotDelivered.arg(url.toDisplayString(QUrl::RemoveUserInfo), why));
            return;
        }
        // Doubles the wait at each try: 5000 ms shifted by 0, 1 and 2 gives 5, 10 and 20 s.
        // Attempts therefore have to count from 1, as a negative shift is undefined.
        const long long wait = firstRetryMs.load() << (attempt - 1);
        QTimer::singleShot(std::chrono::milliseconds(wait), this, [this, url, body, attempt] { post(url, body, attempt + 1); });
    });
}

}  // namespace olvo::recorder
