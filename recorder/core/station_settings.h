#pragma once
// The station's six settings of olvo.ini as one value, in the order of the
// file's lines: the name, the short name, the background video, the player,
// the timecode flag and the media folder. The peers that read olvo.ini rely
// on the lines' places; this is the one place that knows them.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace olvo::recorder {

inline constexpr std::size_t kSettingsLines = 6;

struct StationSettings {
    QString channelName;
    QString channelShortName;
    QString encVideo;
    QString fileMPlayer;
    std::uint8_t makeTimecode = 1;
    QString mediaDir;

    // The six lines as the file holds them.
    QStringList lines() const;
    // The six values of a settings file's first six lines (the flag read as a
    // number; a shorter list leaves the rest empty).
    static StationSettings fromLines(const QStringList& lines);
    bool operator==(const StationSettings&) const = default;
};

// The last state of a station, <short name>.ini in its folder: five
// positional lines, the sound card, the input line, and the start, end and
// length of the schedule. A shorter file leaves the rest as they are.
struct LastState {
    QString card;
    QString input;
    std::optional<QString> start;
    std::optional<QString> end;
    std::optional<QString> duration;

    static LastState fromLines(const QStringList& lines);
    // The five lines; a field not known is written as midnight.
    QStringList lines() const;
};

// Line 5: a whole number 0..255 (blanks around it allowed).
std::optional<std::uint8_t> readTimecodeFlag(const QString& line);

// A line with a NUL or another control character is no settings value: a NUL
// would cut a path short where the system uses it.
bool holdsControlCharacter(const QString& line);

}  // namespace olvo::recorder
