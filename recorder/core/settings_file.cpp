// The settings file: six positional lines in the station's folder, read once
// at start-up and recreated with defaults when it is missing or too short, and
// rewritten when the operator saves new settings.

#include "recorder/core/station.h"

#include "platform/encoder/file_period.h"
#include "platform/services/program_folder.h"
#include "platform/text/code_page.h"
#include "recorder/core/texts.h"

#include <QRegularExpression>

#include <filesystem>
#include <optional>
#include <vector>

namespace olvo::recorder {

namespace texts = olvo::recorder::texts;

namespace {

constexpr size_t kSettingsLines = 6;

QString pathText(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// Line 5: a whole number 0..255 (blanks around it allowed).
std::optional<std::uint8_t> readTimecodeFlag(const QString& line) {
    static const QRegularExpression number(QStringLiteral(R"(^\s*(\d{1,3})\s*$)"));
    const auto match = number.match(line);
    if (!match.hasMatch()) return std::nullopt;
    const int value = match.captured(1).toInt();
    if (value > 255) return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

QString errorText(const std::error_code& ec) { return QString::fromLocal8Bit(ec.message()); }

// A line with a NUL or another control character is no settings value: a NUL
// would cut a path short where the system uses it.
bool holdsControlCharacter(const QString& line) {
    for (QChar c : line)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return true;
    return false;
}

// The line as the log can show it: control characters written as \xNN, cut
// to a length one can read.
QString readableLine(const QString& line) {
    constexpr qsizetype kShown = 60;
    QString shown;
    for (QChar c : line.left(kShown)) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QChar('0'));
        else
            shown += c;
    }
    if (line.size() > kShown) shown += QStringLiteral("...");
    return shown;
}

std::vector<std::string> utf8Lines(const QStringList& lines) {
    std::vector<std::string> converted;
    for (const QString& line : lines) converted.push_back(line.toStdString());
    return converted;
}

}  // namespace

bool isValidShortName(const QString& shortName) {
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    if (shortName.size() > 8) return false;
    for (QChar c : shortName)
        if (forbidden.contains(c)) return false;
    return true;
}

std::filesystem::path Station::settingsPath() const { return folder_ / iniFile.toStdString(); }

void Station::readSettings() {
    const std::filesystem::path path = settingsPath();
    const QString shownPath = pathText(path);
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(path, ec);
    if (std::filesystem::exists(status)) {
        // A FIFO or a device would hold start-up forever: only a regular file
        // (or a link to one) is read; a folder fails as a read does.
        const auto target = std::filesystem::status(path, ec);
        if (!std::filesystem::is_regular_file(target) && !std::filesystem::is_directory(target)) {
            useDefaultSettings();
            pendingProblems_ << texts::kSettingsNotAFile.arg(shownPath);
            return;
        }
        std::vector<std::string> lines;
        bool wasUtf8 = false;
        if (auto readError = olvo::text::readTextLines(path, lines, wasUtf8)) {
            // Never overwrite a file the operator may be editing: run on defaults.
            useDefaultSettings();
            pendingProblems_ << texts::kSettingsUnreadable.arg(shownPath, errorText(readError));
            return;
        }
        if (wasUtf8) pendingProblems_ << texts::kSettingsReadAsUtf8.arg(shownPath);
        if (lines.size() >= kSettingsLines) {
            if (const QString problem = unusableSettingsLines(lines, shownPath); !problem.isEmpty()) {
                useDefaultSettings();
                pendingProblems_ << problem + texts::kRunsOnDefaults;
                return;
            }
            const QString flagLine = QString::fromStdString(lines[4]);
            const auto flag = readTimecodeFlag(flagLine);
            if (!flag) {
                useDefaultSettings();
                pendingProblems_ << texts::kTimecodeFlagUnusable.arg(shownPath, flagLine);
                return;
            }
            channelName = QString::fromStdString(lines[0]);
            channelShortName = QString::fromStdString(lines[1]);
            encVideo = QString::fromStdString(lines[2]);
            fileMPlayer = QString::fromStdString(lines[3]);
            makeTimecode = *flag;
            mediaDir = QString::fromStdString(lines[5]);
            return;
        }
        // Too short: made anew with the defaults, the old file kept beside it
        // for the operator to mend (an empty file has nothing to keep).
        if (!lines.empty()) {
            const std::filesystem::path kept = path.string() + ".bak";
            std::filesystem::rename(path, kept, ec);
            if (ec) {
                useDefaultSettings();
                pendingProblems_ << texts::kSettingsTooShortNotKept.arg(shownPath).arg(lines.size()).arg(errorText(ec));
                return;
            }
            pendingProblems_ << texts::kSettingsTooShort.arg(shownPath).arg(lines.size()).arg(pathText(kept));
        } else {
            std::filesystem::remove(path, ec);
        }
    }
    createDefaultSettings();
}

// The background video comes with the programs; the recordings go into the
// station's folder.
void Station::useDefaultSettings() {
    channelName = texts::kDefaultChannelName;
    channelShortName = texts::kDefaultChannelShortName;
    encVideo = pathText(olvo::platform::programFolder() / "video.wmv");
    fileMPlayer = QStringLiteral("/usr/bin/mpv");
    makeTimecode = 1;
    mediaDir = pathText(folder_ / "Media");
}

void Station::createDefaultSettings() {
    useDefaultSettings();
    const std::vector<std::string> lines = {
        channelName.toStdString(), channelShortName.toStdString(),  encVideo.toStdString(),
        fileMPlayer.toStdString(), std::to_string(int(makeTimecode)), mediaDir.toStdString(),
    };
    if (auto ec = olvo::text::writeTextFile(settingsPath(), lines, olvo::text::LineEnd::CrLf))
        pendingProblems_ << texts::kSettingsNotWritable.arg(pathText(settingsPath()), errorText(ec));
}

// What makes the first six lines unusable, or nothing. The file is kept either
// way, so the operator can mend it.
QString Station::unusableSettingsLines(const std::vector<std::string>& lines, const QString& shownPath) const {
    for (size_t n = 0; n < kSettingsLines; ++n) {
        const QString line = QString::fromStdString(lines[n]);
        if (holdsControlCharacter(line))
            return texts::kSettingsControlCharacter.arg(shownPath).arg(n + 1).arg(readableLine(line));
    }
    const QString shortName = QString::fromStdString(lines[1]);
    if (!isValidShortName(shortName)) return texts::kShortNameUnusable.arg(shownPath, readableLine(shortName));
    if (namesSettingsFile(shortName)) return texts::kShortNameIsSettingsFile.arg(shownPath, shortName);
    return {};
}

std::filesystem::path Station::extraSettingsPath() const { return folder_ / kExtraSettingsFile.toStdString(); }

// Unreadable or unusable values keep continuous logging off (or its period at
// an hour); the operator learns why in the log.
void Station::readExtraSettings() {
    continuous = false;
    continuousPeriod = 3600;
    if (const std::error_code failure = extra_.load(extraSettingsPath())) {
        pendingProblems_ << texts::kExtraSettingsUnreadable.arg(pathText(extraSettingsPath()), errorText(failure));
        return;
    }
    if (const auto on = extra_.value(kContinuousKey)) {
        if (*on == QStringLiteral("on"))
            continuous = true;
        else if (*on != QStringLiteral("off"))
            pendingProblems_ << texts::kExtraSettingUnusable.arg(kContinuousKey, *on, QStringLiteral("off"));
    }
    if (const auto period = extra_.value(kContinuousPeriodKey)) {
        bool number = false;
        const int seconds = period->toInt(&number);
        if (number && olvo::encoder::isFilePeriod(std::chrono::seconds(seconds)))
            continuousPeriod = seconds;
        else
            pendingProblems_ << texts::kExtraSettingUnusable.arg(kContinuousPeriodKey, *period, QStringLiteral("3600"));
    }
    readWatchingSettings();
}

void Station::rereadSettings() {
    readSettings();
    readExtraSettings();
    logPendingProblems();
    // The threshold counts from the next frame: the alarm is judged by it at
    // the next tick.
    if (isRecording()) watchQuietOf(*encoder);
    runRetention();
}

QString Station::writeExtraSettings(const ExtraSettings& changed) {
    if (const auto failure = changed.save(extraSettingsPath())) {
        const QString text = texts::kSettingsNotSaved.arg(pathText(extraSettingsPath()), errorText(failure));
        logEvent(text);
        return text;
    }
    extra_ = changed;
    return {};
}

bool Station::namesSettingsFile(const QString& shortName) const {
    return shortName + QStringLiteral(".ini") == iniFile;
}

std::error_code Station::writeSettings(const QStringList& lines) const {
    return olvo::text::replaceTextFile(settingsPath(), utf8Lines(lines), olvo::text::LineEnd::CrLf);
}

void Station::applySettings(const QStringList& lines) {
    channelName = lines.value(0);
    channelShortName = lines.value(1);
    encVideo = lines.value(2);
    fileMPlayer = lines.value(3);
    makeTimecode = static_cast<std::uint8_t>(lines.value(4).toUInt());
    mediaDir = lines.value(5);
    emit settingsApplied();
}

QString Station::saveSettings(const QStringList& lines) {
    // The file is in the Windows-1250 code page: a letter it cannot hold would
    // be saved as "?", so such a value is refused rather than saved changed.
    for (qsizetype n = 0; n < lines.size(); ++n) {
        if (olvo::text::fitsAnsi(lines[n].toStdString())) continue;
        const QString text = texts::kSettingOutsideCodePage.arg(n + 1).arg(lines[n]);
        logEvent(text);
        return text;
    }
    if (const auto failure = writeSettings(lines)) {
        // The old file is whole and the running values are unchanged; the
        // operator can free the folder and save again.
        const QString text = texts::kSettingsNotSaved.arg(pathText(settingsPath()), errorText(failure));
        logEvent(text);
        return text;
    }
    applySettings(lines);
    logEvent(texts::kSavingSettings + iniFile);
    if (!channelName.isEmpty()) setCaption(channelName);
    return {};
}

}  // namespace olvo::recorder
