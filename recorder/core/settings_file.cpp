// The settings file: six positional lines in the station's folder, read once
// at start-up and recreated with defaults when it is missing or too short, and
// rewritten when the operator saves new settings.

#include "recorder/core/station.h"

#include "platform/encoder/file_period.h"
#include "platform/services/program_folder.h"
#include "platform/text/code_page.h"
#include "recorder/core/station_folder.h"
#include "recorder/core/texts.h"


#include <filesystem>
#include <optional>
#include <vector>

namespace olvo::recorder {

namespace texts = olvo::recorder::texts;

namespace {

QString pathText(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

QString errorText(const std::error_code& ec) { return QString::fromLocal8Bit(ec.message()); }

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

QStringList qtLines(const std::vector<std::string>& lines) {
    QStringList converted;
    for (const std::string& line : lines) converted << QString::fromStdString(line);
    return converted;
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

std::filesystem::path Station::settingsPath() const { return folder_ / iniFile_.toStdString(); }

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
            settings_ = StationSettings::fromLines(qtLines(lines));
            settings_.makeTimecode = *flag;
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
    settings_.channelName = texts::kDefaultChannelName;
    settings_.channelShortName = texts::kDefaultChannelShortName;
    settings_.encVideo = pathText(olvo::platform::programFolder() / "video.wmv");
    settings_.fileMPlayer = QStringLiteral("/usr/bin/mpv");
    settings_.makeTimecode = 1;
    settings_.mediaDir = pathText(StationPaths{folder_}.defaultMedia());
}

void Station::createDefaultSettings() {
    useDefaultSettings();
    if (auto ec = olvo::text::writeTextFile(settingsPath(), utf8Lines(settings_.lines()), olvo::text::LineEnd::CrLf))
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

std::filesystem::path Station::extraSettingsPath() const { return StationPaths{folder_}.extraSettings(); }

// Unreadable or unusable values keep continuous logging off (or its period at
// an hour); the operator learns why in the log.
void Station::readExtraSettings() {
    continuous_ = false;
    continuousPeriod_ = 3600;
    if (const std::error_code failure = extra_.load(extraSettingsPath())) {
        pendingProblems_ << texts::kExtraSettingsUnreadable.arg(pathText(extraSettingsPath()), errorText(failure));
        return;
    }
    if (const auto on = extra_.value(kContinuousKey)) {
        if (*on == QStringLiteral("on"))
            continuous_ = true;
        else if (*on != QStringLiteral("off"))
            pendingProblems_ << texts::kExtraSettingUnusable.arg(kContinuousKey, *on, QStringLiteral("off"));
    }
    if (const auto period = extra_.value(kContinuousPeriodKey)) {
        bool number = false;
        const int seconds = period->toInt(&number);
        if (number && olvo::encoder::isFilePeriod(std::chrono::seconds(seconds)))
            continuousPeriod_ = seconds;
        else
            pendingProblems_ << texts::kExtraSettingUnusable.arg(kContinuousPeriodKey, *period, QStringLiteral("3600"));
    }
    readWatchingSettings();
}

// Only a whole, usable olvo.ini is read again: the station's own reading
// would fall back to its defaults (or write them) on a file half saved, and a
// running recording keeps its short name and folder.
QString Station::settingsNotRereadBecause() const {
    std::vector<std::string> lines;
    if (const std::error_code ec = olvo::text::readTextLines(settingsPath(), lines)) return errorText(ec);
    if (lines.size() < kSettingsLines) return texts::kFewerThanSixLines;
    for (std::size_t n = 0; n < kSettingsLines; ++n)
        if (holdsControlCharacter(QString::fromStdString(lines[n]))) return texts::kControlCharacter;
    const StationSettings read = StationSettings::fromLines(qtLines(lines));
    if (armed_ && (read.channelShortName != settings_.channelShortName || read.mediaDir != settings_.mediaDir))
        return texts::kNamesFixedWhileArmed;
    return {};
}

void Station::rereadSettings() {
    readSettings();
    readExtraSettings();
    logPendingProblems();
    // The threshold counts from the next frame: the alarm is judged by it at
    // the next tick.
    if (isRecording()) watchQuietOf(*encoder_);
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
    return shortName + QStringLiteral(".ini") == iniFile_;
}

std::error_code Station::writeSettings(const StationSettings& settings) const {
    return olvo::text::replaceTextFile(settingsPath(), utf8Lines(settings.lines()), olvo::text::LineEnd::CrLf);
}

void Station::applySettings(const StationSettings& settings) {
    settings_ = settings;
    emit settingsApplied();
}

QString Station::saveSettings(const StationSettings& settings) {
    const QStringList lines = settings.lines();
    // The file is in the Windows-1250 code page: a letter it cannot hold would
    // be saved as "?", so such a value is refused rather than saved changed.
    for (qsizetype n = 0; n < lines.size(); ++n) {
        if (olvo::text::fitsAnsi(lines[n].toStdString())) continue;
        const QString text = texts::kSettingOutsideCodePage.arg(n + 1).arg(lines[n]);
        logEvent(text);
        return text;
    }
    if (const auto failure = writeSettings(settings)) {
        // The old file is whole and the running values are unchanged; the
        // operator can free the folder and save again.
        const QString text = texts::kSettingsNotSaved.arg(pathText(settingsPath()), errorText(failure));
        logEvent(text);
        return text;
    }
    applySettings(settings);
    logEvent(texts::kSavingSettings + iniFile_);
    if (!settings_.channelName.isEmpty()) setCaption(settings_.channelName);
    return {};
}

}  // namespace olvo::recorder
