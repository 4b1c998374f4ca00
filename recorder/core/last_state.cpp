// The last-state file: the sound card, the input line and the three schedule
// fields, five positional lines named after the station's short name.

#include "recorder/core/station.h"

#include "recorder/core/texts.h"

#include <vector>

namespace olvo::recorder {

namespace texts = olvo::recorder::texts;

QString Station::lastStatePathOfShortName() const {
    return QString::fromStdString((folder_ / (settings_.channelShortName + QStringLiteral(".ini")).toStdString()).string());
}

// Written whole or not at all, like the settings file: a power cut in the
// middle of a save leaves the state saved before.
void Station::saveLastState() {
    const bool secret = !storedSoundCard_.second.isEmpty() && soundCard_ == storedSoundCard_.first;
    const QString card = secret ? storedSoundCard_.second : soundCard_;
    const std::vector<std::string> lines = {
        card.toStdString(),      inputLine_.toStdString(), startTime().toStdString(),
        endTime().toStdString(), duration().toStdString(),
    };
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
    const ScheduleField fields[] = {ScheduleField::Start, ScheduleField::End, ScheduleField::Duration};
    for (size_t n = 0; n < lines.size() && n < 5; ++n) {
        const QString line = QString::fromStdString(lines[n]);
        if (n == 0)
            savedSoundCard_ = line;
        else if (n == 1)
            savedInput_ = line;
        else
            setScheduleTextAndShow(fields[n - 2], line);
    }
}

}  // namespace olvo::recorder
