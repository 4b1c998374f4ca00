#include "recorder/core/schedule.h"

#include "recorder/core/time_text.h"

namespace olvo::recorder {

namespace {

const QString kMidnight = QStringLiteral("00:00:00");

// Hours, minutes and seconds taken from their places in an hh:mm:ss text.
bool placesHoldValidTime(const QString& text) {
    if (text.isEmpty()) return false;
    bool okHour = false, okMinute = false, okSecond = false;
    const int hour = text.mid(0, 2).toInt(&okHour);
    const int minute = text.mid(3, 2).toInt(&okMinute);
    const int second = text.right(2).toInt(&okSecond);
    return okHour && okMinute && okSecond && hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 &&
           second >= 0 && second <= 59;
}

class Editing {
public:
    explicit Editing(Schedule& schedule) : schedule_(schedule) {}
    void show(ScheduleField field, const QString& text) {
        schedule_.text(field) = text;
        edit_.steps.push_back({ScheduleStep::Kind::Shown, field, text, true});
    }
    void committed(ScheduleField field, bool accepted) {
        edit_.steps.push_back({ScheduleStep::Kind::Committed, field, {}, accepted});
    }
    // A field the commit could not read: back to midnight.
    ScheduleEdit reject(ScheduleField field) {
        show(field, kMidnight);
        committed(field, false);
        edit_.accepted = false;
        return std::move(edit_);
    }
    ScheduleEdit done() { return std::move(edit_); }
    Schedule& schedule() { return schedule_; }

private:
    Schedule& schedule_;
    ScheduleEdit edit_;
};

}  // namespace

const QString& Schedule::text(ScheduleField field) const {
    return field == ScheduleField::Start ? start : field == ScheduleField::End ? end : duration;
}

QString& Schedule::text(ScheduleField field) {
    return field == ScheduleField::Start ? start : field == ScheduleField::End ? end : duration;
}

bool Schedule::lengthMissing() const { return duration.isEmpty() || duration == kMidnight; }

ScheduleEdit commitStart(Schedule& schedule) {
    Editing edit(schedule);
    QString text = normalizeTimeText(schedule.start);
    // An entry that is no time at all becomes midnight, and is taken as such.
    if (!timeOfDaySeconds(text)) text = kMidnight;
    edit.show(ScheduleField::Start, text);
    if (!placesHoldValidTime(text)) return edit.reject(ScheduleField::Start);
    edit.committed(ScheduleField::Start, true);
    return edit.done();
}

ScheduleEdit commitEnd(Schedule& schedule) {
    Editing edit(schedule);
    edit.show(ScheduleField::End, normalizeTimeText(schedule.end));
    const auto end = timeOfDaySeconds(schedule.end);
    const auto start = timeOfDaySeconds(schedule.start);
    const bool now = schedule.mode == StartMode::Now;
    if (!end || (!now && !start)) return edit.reject(ScheduleField::End);
    // In the immediate mode the length stays as typed; otherwise it is the
    // time from start to end, past midnight when the end is earlier.
    if (!now) edit.show(ScheduleField::Duration, timeTextOfSeconds(*end - *start));
    edit.committed(ScheduleField::End, true);
    if (const auto length = timeOfDaySeconds(schedule.duration))
        edit.show(ScheduleField::Duration, timeTextOfSeconds(*length));
    return edit.done();
}

ScheduleEdit commitDuration(Schedule& schedule, int secondsNow) {
    Editing edit(schedule);
    edit.show(ScheduleField::Duration, normalizeTimeText(schedule.duration));
    const auto length = timeOfDaySeconds(schedule.duration);
    const auto start = timeOfDaySeconds(schedule.start);
    if (!length || !start) return edit.reject(ScheduleField::Duration);
    edit.show(ScheduleField::End, timeTextOfSeconds(*start + *length));
    // Started now: the end shown is this moment plus the length; it is not kept up to date.
    if (schedule.mode == StartMode::Now) edit.show(ScheduleField::End, timeTextOfSeconds(secondsNow + *length));
    edit.committed(ScheduleField::Duration, true);
    return edit.done();
}

ScheduleEdit agreeWithMode(Schedule& schedule, int secondsNow) {
    if (schedule.mode == StartMode::Daily) return {};
    ScheduleEdit edit = commitDuration(schedule, secondsNow);
    if (schedule.mode == StartMode::Once) {
        ScheduleEdit end = commitEnd(schedule);
        edit.steps.insert(edit.steps.end(), end.steps.begin(), end.steps.end());
        edit.accepted = edit.accepted && end.accepted;
    }
    return edit;
}

}  // namespace olvo::recorder
