#pragma once
// When a daily schedule records, as pure logic on the moment it is given:
// the slot the clock is in, the start in the ten seconds after its time (once
// a day), and today's slot kept whole as far as it can be: a station armed
// inside the slot (the program restarted in it) or a recording of the slot
// that a failure ended records the rest of the slot, at a retry's pace
// (10 s, then twice as long, a minute at the most); an earlier recording is
// never written over, and a slot recorded to its end is done.

#include "recorder/core/schedule.h"

#include <QDateTime>

#include <optional>

namespace olvo::recorder {

struct DailySlot {
    QDateTime start;
    QDateTime end;
};

class DailyPlanner {
public:
    // The rest of a slot is recorded only when it is at least this long.
    static constexpr qint64 kShortestRestSeconds = 2;

    // The slot the clock is in at `now`: today's, or yesterday's when it runs
    // past midnight. Nothing when `now` is outside both.
    static std::optional<DailySlot> slotAt(const Schedule& schedule, const QDateTime& now);

    // The daily schedule armed at `now`.
    void armed(const QDateTime& now);
    // Armed while the slot was running: the program restarted inside it.
    bool armedInside(const DailySlot& slot) const;
    // The start falls in the ten seconds after the start time (no wrap at
    // midnight), once a day; a station armed inside the slot records its
    // rest instead.
    bool startDue(const Schedule& schedule, const QDateTime& now) const;
    // The rest of `slot` is due: armed inside it, or its recording ended
    // early, once the retry's wait is over (or free space came back).
    bool restDue(const DailySlot& slot, const QDateTime& now, bool spaceCameBack) const;
    // A recording of the slot has stopped at `now`: to its end (the slot is
    // done), or early or failed (its rest follows after a retry's wait: true).
    bool recordingEnded(bool failed, const Schedule& schedule, const QDateTime& now);
    // A try failed: the next after a wait that grows.
    void retryLater(const QDateTime& now);
    // A recording of `slot` got going (or a failure of it was said).
    void startedFor(const DailySlot& slot) { startedAt_ = slot.start; }
    const QDateTime& startedAt() const { return startedAt_; }
    // The failure to start `slot` is said once a slot.
    bool failureSaidFor(const DailySlot& slot) const { return failureSaidFor_ == slot.start; }
    void failureSaid(const DailySlot& slot) { failureSaidFor_ = slot.start; }

private:
    QDateTime armedAt_;         // when the daily schedule was armed
    QDateTime resumeAt_;        // not before this is the slot tried again
    int retrySeconds_ = 0;
    QDateTime failureSaidFor_;  // the slot whose failure to start is logged
    QDateTime doneFor_;         // the slot recorded to its end
    QDateTime startedAt_;       // the start of the last slot whose recording started
};

}  // namespace olvo::recorder
