#pragma once
// The schedule as the operator writes it: the start, end and length fields
// (hh:mm:ss texts) and the start mode, and the rules by which a committed
// field is rewritten and the other fields are made to agree. Pure logic: the
// station applies the steps an edit gives, in their order, and tells its
// front ends of each.

#include "recorder/core/station_state.h"

#include <QString>

#include <vector>

namespace olvo::recorder {

// The three schedule fields.
enum class ScheduleField { Start, End, Duration };

struct Schedule {
    QString start = QStringLiteral("00:00:00");
    QString end = QStringLiteral("00:00:00");
    QString duration = QStringLiteral("00:00:00");
    StartMode mode = StartMode::Daily;

    const QString& text(ScheduleField field) const;
    QString& text(ScheduleField field);
    // No length is given: Start is refused (continuous logging needs none).
    bool lengthMissing() const;
    bool operator==(const Schedule&) const = default;
};

// One step of an edit, in the order the fields change: a field shows a new
// text, or the commit of a field ended (accepted, or the field was reset to
// midnight and the operator is put back into it).
struct ScheduleStep {
    enum class Kind { Shown, Committed };
    Kind kind;
    ScheduleField field;
    QString text;          // Shown
    bool accepted = true;  // Committed
};

// What a commit did to the schedule: its steps, and whether the committed
// field was accepted.
struct ScheduleEdit {
    std::vector<ScheduleStep> steps;
    bool accepted = true;
};

// The commits of the three fields on `schedule` (changed in place). Now mode
// shows the end as this moment plus the length (`secondsNow`, of the day).
ScheduleEdit commitStart(Schedule& schedule);
ScheduleEdit commitEnd(Schedule& schedule);
ScheduleEdit commitDuration(Schedule& schedule, int secondsNow);
// What the schedule's mode asks of the fields once it is chosen: now
// recomputes the end from the length, once the end and the length from the
// start, daily nothing.
ScheduleEdit agreeWithMode(Schedule& schedule, int secondsNow);

}  // namespace olvo::recorder
