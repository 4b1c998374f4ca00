#pragma once
// The station's alarms: dead air (both channels below a threshold for a
// while) and the faults the station meets, each raised once and cleared once,
// in the log and, when set, by a command (argument vector, no shell) and an
// HTTP POST of JSON to a webhook. A delivery never holds the station: the
// command is started and left, the webhook is sent in the background and
// tried again a few times, and what failed is logged.

#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <filesystem>
#include <map>
#include <system_error>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace olvo::recorder {

enum class AlarmKind {
    Silence,
    CardLost,
    NotGrowing,
    WriteFailure,
    ShortFile,
    DiskFloor,
    LogUnwritable,
    // The sound's own faults (recorder/core/sound_faults.h).
    LoudnessLow,
    LoudnessHigh,
    TruePeak,
    ChannelDead,
    Phase,
    // A network stream station's card loss (its stream ended or broke).
    StreamLost,
    // The uploads to the archive store are behind.
    UploadBehind,
};

// The alarm's name in a command's arguments and a webhook's JSON.
QString alarmName(AlarmKind kind);
// The alarm of a name; nothing for a name that is none.
std::optional<AlarmKind> alarmKindNamed(const QString& name);

// The alarms that are up, kept in the station folder across a restart: one
// "name<TAB>text" line each, UTF-8, the file replaced whole (temporary file,
// sync, rename). Lines of unknown names are skipped.
inline constexpr const char* kAlarmsUpFile = "olvo-alarms-up.txt";
std::error_code saveAlarmsUp(const std::filesystem::path& file, const std::map<AlarmKind, QString>& alarms);
std::map<AlarmKind, QString> readAlarmsUp(const std::filesystem::path& file);

// The faults of the sound itself, judged on what is recorded: loudness out
// of a range for a while (short-term, LUFS), true peak over a limit, one
// channel dead while the other sounds, the channels in opposite phase. Each
// is off until set, except the dead channel.
struct SoundFaultSettings {
    std::optional<double> loudnessMinLufs;
    std::optional<double> loudnessMaxLufs;
    int loudnessSeconds = 30;
    std::optional<double> truePeakMaxDbtp;
    int channelDeadSeconds = 30;  // 0: off
    int phaseSeconds = 0;         // 0: off
    bool operator==(const SoundFaultSettings&) const = default;
};

struct AlarmSettings {
    double silenceThresholdDb = -50;  // both channels below this...
    int silenceSeconds = 30;          // ...for this long
    QString command;                  // run with: station, alarm, "raised"/"cleared", text
    QUrl webhook;                     // http or https
    SoundFaultSettings sound;
    // The threshold as an amplitude of 32768.
    int silenceAmplitude() const;
};

// "-50" within -96..-1 dBFS; nothing otherwise.
std::optional<double> parseSilenceThreshold(const QString& text);
// Whole seconds 1..3600; nothing otherwise.
std::optional<int> parseSilenceSeconds(const QString& text);
// An http or https URL with a host; nothing otherwise.
std::optional<QUrl> parseWebhook(const QString& text);

class AlarmActions : public QObject {
    Q_OBJECT
public:
    // `logLine` takes the lines the station logs about a failed delivery.
    explicit AlarmActions(std::function<void(const QString&)> logLine, QObject* parent = nullptr);
    ~AlarmActions() override;

    // Runs the command and posts to the webhook, as the settings say.
    void send(const AlarmSettings& settings, const QString& station, AlarmKind kind, bool raised, const QString& text);

    // The webhook's tries: the first at once, then after each of these waits.
    static void setRetryWaits(std::chrono::milliseconds first, int tries);

private:
    void post(const QUrl& url, const QByteArray& body, int attempt);

    std::function<void(const QString&)> logLine_;
    QNetworkAccessManager* network_ = nullptr;
};

}  // namespace olvo::recorder
