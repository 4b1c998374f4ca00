/*
 * Decides from the schedule, the given moment and a few remembered slot starts whether a daily
 * recording should begin. slotAt finds the slot, startDue covers its regular start and restDue
 * what is left of it. Both only read the state that armed, startedFor, retryLater and
 * recordingEnded change.
 */
#include "recorder/core/daily_planner.h"

#include "recorder/core/time_text.h"

#include <algorithm>

namespace olvo::recorder {

namespace {

// A failed try is repeated after 10 s, then twice as long each time, a minute at the most.
constexpr int kFirstDailyRetrySeconds = 10;
constexpr int kLongestDailyRetrySeconds = 60;

int secondsOfDay(const QDateTime& moment) { return moment.time().msecsSinceStartOfDay() / 1000; }

}  // namespace

std::optional<DailySlot> DailyPlanner::slotAt(const Schedule& schedule, const QDateTime& now) {
    const std::optional<int> start = timeOfDaySeconds(schedule.start);
    const std::optional<int> length = timeOfDaySeconds(formatDurationText(schedule.duration));
    if (!start || !length || *length <= 0) return std::nullopt;
    // At 00:10 a slot of one hour from 23:30 is found on the second pass, as today's has not
    // begun.
    for (const int daysBack : {0, 1}) {
        const QDateTime begins(now.date().addDays(-daysBack), QTime(0, 0).addSecs(*start));
        const DailySlot slot{begins, begins.addSecs(*length)};
        if (slot.start <= now && now < slot.end) return slot;
    }
    return std::nullopt;
}

void DailyPlanner::armed(const QDateTime& now) {
    armedAt_ = now;
    // doneFor_ and startedAt_ stay, so arming again does not repeat a slot recorded to its end.
    resumeAt_ = {};
    retrySeconds_ = 0;
}

bool DailyPlanner::armedInside(const DailySlot& slot) const {
    return armedAt_.isValid() && slot.start < armedAt_ && armedAt_ < slot.end;
}

bool DailyPlanner::startDue(const Schedule& schedule, const QDateTime& now) const {
    const std::optional<int> start = timeOfDaySeconds(schedule.start);
    if (!start) return false;
    const int late = secondsOfDay(now) - *start;
    if (const std::optional<DailySlot> slot = slotAt(schedule, now); slot && armedInside(*slot)) return false;
    const QDateTime todays(now.date(), QTime(0, 0).addSecs(*start));
    // For a start at 08:00:00 this holds from 08:00:01 to 08:00:10, until startedFor notes the
    // slot.
    return late >= 1 && late <= 10 && startedAt_ != todays;
}

bool DailyPlanner::restDue(const DailySlot& slot, const QDateTime& now, bool spaceCameBack) const {
    if (now.secsTo(slot.end) < kShortestRestSeconds) return false;
    if (doneFor_ == slot.start) return false;
    if (resumeAt_.isValid() && now < resumeAt_ && !spaceCameBack) return false;
    // Inside the start window a station armed in time starts the usual way.
    return armedInside(slot) || startedAt_ == slot.start;
}

void DailyPlanner::retryLater(const QDateTime& now) {
    // The waits run 10, 20, 40, then 60 s, since 80 is cut.
    retrySeconds_ = retrySeconds_ == 0 ? kFirstDailyRetrySeconds : std::min(retrySeconds_ * 2, kLongestDailyRetrySeconds);
    resumeAt_ = now.addSecs(retrySeconds_);
}

bool DailyPlanner::recordingEnded(bool failed, const Schedule& schedule, const QDateTime& now) {
    const std::optional<DailySlot> slot = slotAt(schedule, now);
    // A stop without failure still counts as early with two seconds or more left: for an end at
    // 09:00:00, one at 08:59:59 marks the slot done and one at 08:59:50 sets a retry.
    if (!failed && (!slot || now.secsTo(slot->end) < kShortestRestSeconds)) {
        if (slot) doneFor_ = slot->start;
        retrySeconds_ = 0;
        resumeAt_ = {};
        return false;
    }
    retryLater(now);
    return true;
}

}  // namespace olvo::recorder
