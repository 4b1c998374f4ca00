// The last-state file: the sound card, the input line and the three schedule
// fields, five positional lines named after the station's short name.

#include "recorder/core/station.h"

#include "recorder/core/station_folder.h"
#include "recorder/core/texts.h"

#include <vector>

namespace olvo::recorder {

namespace texts = olvo::recorder::texts;

QString Station::lastStatePathOfShortName() const {
    return QString::fromStdString(StationPaths{folder_}.lastState(settings_.channelShortName).string());
}

// Written whole or not at all, like the settings file: a power cut in the
// middle of a save leaves the state saved before.
void Station::saveLastState() {
    // A stream's password stays in the last state (its owner's alone), not in what is shown.
    const bool secret = !storedSoundCard_.second.isEmpty() && soundCard_ == storedSoundCard_.first;
    const LastState state{secret ? storedSoundCard_.second : soundCard_, inputLine_, startTime(), endTime(), duration()};
    std::vector<std::string> lines;
    for (const QString& line : state.lines()) lines.push_back(line.toStdString());
    const std::error_code failure =
        olvo::text::replaceTextFile(stateFileName_.toStdString(), lines, olvo::text::LineEnd::CrLf,
                                    secret ? olvo::text::FileAccess::OwnerOnly : olvo::text::FileAccess::AsUsual);
    if (!failure) return;
    const QString text = texts::kLastStateNotSaved.arg(stateFileName_, QString::fromLocal8Bit(failure.message()));
    // Before the start header nothing may be logged: the line follows it.
    if (!log_.headerWritten())
        pendingProblems_ << text;
    else
        logEvent(text);
}

void Station::restoreLastState() {
    std::vector<std::string> lines;
    if (auto ec = olvo::text::readTextLines(stateFileName_.toStdString(), lines)) {
        logEvent(texts::kLastStateUnreadable.arg(stateFileName_, QString::fromLocal8Bit(ec.message())));
        return;
    }
    QStringList read;
    for (const std::string& line : lines) read << QString::fromStdString(line);
    const LastState state = LastState::fromLines(read);
    if (!read.isEmpty()) savedSoundCard_ = state.card;
    if (read.size() > 1) savedInput_ = state.input;
    if (state.start) setScheduleTextAndShow(ScheduleField::Start, *state.start);
    if (state.end) setScheduleTextAndShow(ScheduleField::End, *state.end);
    if (state.duration) setScheduleTextAndShow(ScheduleField::Duration, *state.duration);
}

}  // namespace olvo::recorder
