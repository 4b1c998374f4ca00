// The settings file: six positional lines in the program folder, read once at
// start-up and recreated with defaults when it is missing or too short.

#include "recorder/shell/form1.h"

#include "platform/services/program_folder.h"

#include <QRegularExpression>

#include <filesystem>
#include <optional>
#include <vector>

namespace {

// The least number of lines accepted; lines beyond the sixth are ignored.
constexpr size_t kSettingsLines = 6;

QString inProgramFolder(const char* name) {
    return QString::fromStdString((olvo::platform::programFolder() / name).string());
}

// Line 5: a whole number 0..255 (blanks around it allowed).
std::optional<std::uint8_t> readTimecodeFlag(const QString& line) {
    // At most three digits, so toInt cannot overflow. " 007 " yields 7, "-1" does not match, and
    // 256 matches but is turned away by the range check below.
    static const QRegularExpression number(QStringLiteral(R"(^\s*(\d{1,3})\s*$)"));
    const auto match = number.match(line);
    if (!match.hasMatch()) return std::nullopt;
    const int value = match.captured(1).toInt();
    if (value > 255) return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

QString errorText(const std::error_code& ec) { return QString::fromLocal8Bit(ec.message()); }

}  // namespace

std::filesystem::path Form1::settingsPath() const {
    return olvo::platform::programFolder() / iniFile.toStdString();
}

// Ends with all six settings filled, whichever way it goes. A missing or short file is written
// anew with defaults; an unreadable one, or one with a bad fifth line, stays on disk untouched
// while the program runs on defaults. Problems are gathered in pendingProblems_ instead of being
// reported here.
void Form1::readSettings() {
    const std::filesystem::path path = settingsPath();
    const QString shownPath = QString::fromStdString(path.string());
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
        std::vector<std::string> lines;
        if (auto readError = olvo::text::readTextLines(path, lines)) {
            // Never overwrite a file the operator may be editing: run on defaults.
            useDefaultSettings();
            pendingProblems_ << QStringLiteral("A beállítás fájl nem olvasható: %1 (%2). A program az alapértékekkel fut.")
                                    .arg(shownPath, errorText(readError));
            return;
        }
        if (lines.size() >= kSettingsLines) {
            const QString flagLine = QString::fromStdString(lines[4]);
            // Checked before any member is assigned, so a bad flag cannot leave a mixture of file
            // values and defaults.
            const auto flag = readTimecodeFlag(flagLine);
            if (!flag) {
                useDefaultSettings();
                pendingProblems_ << QStringLiteral("A beállítás fájl (%1) 5. sora nem 0 és 255 közötti szám: \"%2\". "
                                                   "A program az alapértékekkel fut.")
                                        .arg(shownPath, flagLine);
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
        // Too short: what was read is dropped and the file made anew.
        std::filesystem::remove(path, ec);
    }
    createDefaultSettings();
}

// Changes the members only and writes nothing, which lets readSettings fall back on it without
// touching the operator's file.
void Form1::useDefaultSettings() {
    channelName = QStringLiteral("Teszt Rádió 999.99 MHz");
    channelShortName = QStringLiteral("teszt");
    encVideo = inProgramFolder("video.wmv");
    fileMPlayer = QStringLiteral("/usr/bin/mpv");
    makeTimecode = 1;
    mediaDir = inProgramFolder("Media");
}

void Form1::createDefaultSettings() {
    useDefaultSettings();
    // The position is the only key: this order must match the indices readSettings uses, with the
    // flag fifth (lines[4]) and the media folder sixth (lines[5]).
    const std::vector<std::string> lines = {
        channelName.toStdString(), channelShortName.toStdString(),  encVideo.toStdString(),
        fileMPlayer.toStdString(), std::to_string(int(makeTimecode)), mediaDir.toStdString(),
    };
    // A failed write is only noted; the defaults set above stay in force for this run.
    if (auto ec = olvo::text::writeTextFile(settingsPath(), lines, olvo::text::LineEnd::CrLf))
        pendingProblems_ << QStringLiteral("A beállítás fájl nem írható: %1 (%2)")
                                .arg(QString::fromStdString(settingsPath().string()), errorText(ec));
}
