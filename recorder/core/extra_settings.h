#pragma once
// The settings beyond the six lines of olvo.ini (which keeps them for the
// programs that read it), in olvo-extra.ini beside it: UTF-8, one
// "key = value" a line, "#" starting a comment. A rewrite keeps the comments,
// the order of the lines and every key it does not know, and replaces the file
// whole (temporary file, sync, rename).

#include <QString>

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

namespace olvo::recorder {

class ExtraSettings {
public:
    // A missing file reads as empty; anything else that cannot be read is an error.
    std::error_code load(const std::filesystem::path& path);
    std::error_code save(const std::filesystem::path& path) const;

    std::optional<QString> value(const QString& key) const;
    // Changes the key's line, or adds one at the end.
    void set(const QString& key, const QString& value);

private:
    struct Line {
        QString text;  // as read, for the lines that are kept as they are
        QString key;   // empty for comments, blank lines and lines without "="
        QString value;
    };
    std::vector<Line> lines_;
};

// The file beside olvo.ini, and its keys.
inline const QString kExtraSettingsFile = QStringLiteral("olvo-extra.ini");
inline const QString kContinuousKey = QStringLiteral("continuous");
inline const QString kContinuousPeriodKey = QStringLiteral("continuous_period");
inline const QString kRetentionDaysKey = QStringLiteral("retention_days");
inline const QString kLegalHoldKey = QStringLiteral("legal_hold");
inline const QString kDiskFloorKey = QStringLiteral("disk_floor");
inline const QString kDiskFloorActionKey = QStringLiteral("disk_floor_action");
inline const QString kSilenceThresholdKey = QStringLiteral("silence_threshold_db");
inline const QString kSilenceSecondsKey = QStringLiteral("silence_seconds");
inline const QString kAlarmCommandKey = QStringLiteral("alarm_command");
inline const QString kAlarmWebhookKey = QStringLiteral("alarm_webhook");
inline const QString kLoudnessMinKey = QStringLiteral("loudness_min_lufs");
inline const QString kLoudnessMaxKey = QStringLiteral("loudness_max_lufs");
inline const QString kLoudnessSecondsKey = QStringLiteral("loudness_seconds");
inline const QString kTruePeakMaxKey = QStringLiteral("true_peak_max_dbtp");
inline const QString kChannelDeadSecondsKey = QStringLiteral("channel_dead_seconds");
inline const QString kPhaseSecondsKey = QStringLiteral("phase_seconds");

}  // namespace olvo::recorder
