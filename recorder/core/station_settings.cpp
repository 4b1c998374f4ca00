/*
 * Converts the settings and the last state to positional lists of lines and back, and checks
 * single lines. The readers accept short lists without failing. Neither calls the two checks
 * below, so a caller that wants bad lines refused must run them on the raw lines itself.
 */
#include "recorder/core/station_settings.h"

#include <QRegularExpression>

namespace olvo::recorder {

QStringList StationSettings::lines() const {
    return {channelName, channelShortName, encVideo, fileMPlayer, QString::number(int(makeTimecode)), mediaDir};
}

StationSettings StationSettings::fromLines(const QStringList& lines) {
    StationSettings settings;
    settings.channelName = lines.value(0);
    settings.channelShortName = lines.value(1);
    settings.encVideo = lines.value(2);
    settings.fileMPlayer = lines.value(3);
    // Lenient: a missing or non-numeric line gives 0, not the member's default of 1, and the cast
    // keeps the low eight bits, so "256" also gives 0.
    settings.makeTimecode = static_cast<std::uint8_t>(lines.value(4).toUInt());
    settings.mediaDir = lines.value(5);
    return settings;
}

LastState LastState::fromLines(const QStringList& lines) {
    LastState state;
    state.card = lines.value(0);
    state.input = lines.value(1);
    // The size test keeps an absent line distinct from an empty one: only the absent one stays
    // nullopt and is written as midnight by lines().
    if (lines.size() > 2) state.start = lines[2];
    if (lines.size() > 3) state.end = lines[3];
    if (lines.size() > 4) state.duration = lines[4];
    return state;
}

QStringList LastState::lines() const {
    const QString midnight = QStringLiteral("00:00:00");
    return {card, input, start.value_or(midnight), end.value_or(midnight), duration.value_or(midnight)};
}

std::optional<std::uint8_t> readTimecodeFlag(const QString& line) {
    // Three digits at most, so toInt cannot overflow; "256" to "999" still match and are refused
    // below.
    static const QRegularExpression number(QStringLiteral(R"(^\s*(\d{1,3})\s*$)"));
    const auto match = number.match(line);
    if (!match.hasMatch()) return std::nullopt;
    const int value = match.captured(1).toInt();
    if (value > 255) return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

bool holdsControlCharacter(const QString& line) {
    // Tab, CR and LF count too; 0x7f is DEL, which lies outside the low range.
    for (QChar c : line)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return true;
    return false;
}

}  // namespace olvo::recorder
