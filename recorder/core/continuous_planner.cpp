/*
 * Gives the first file's span up to the period's boundary and spaces out the tries after failures;
 * retrySeconds_ carries the last wait from one failure to the next until armed or fileCompleted
 * clears it.
 */
#include "recorder/core/continuous_planner.h"

#include "platform/encoder/file_period.h"
#include "recorder/core/time_text.h"

#include <algorithm>

namespace olvo::recorder {

namespace {

constexpr int kFirstRetrySeconds = 10;
constexpr int kLongestRetrySeconds = 300;

}  // namespace

ContinuousPlanner::FirstFile ContinuousPlanner::firstFile(const QDateTime& now, std::chrono::seconds period) {
    const QDateTime start = wholeSecondOf(now);
    const olvo::encoder::WallTime from(std::chrono::milliseconds(start.toMSecsSinceEpoch()));
    const olvo::encoder::WallTime boundary = olvo::encoder::nextFileBoundary(from, period);
    const QDateTime end = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(boundary.time_since_epoch()).count());
    return {start, start.secsTo(end)};
}

void ContinuousPlanner::armed() {
    stopped_ = false;
    retrySeconds_ = 0;
}

void ContinuousPlanner::failed(const QDateTime& now) {
    // Zero stands for no failure to count from, so the waits run 10, 20, 40, 80, 160, then 300 s,
    // since 320 is cut.
    retrySeconds_ = retrySeconds_ == 0 ? kFirstRetrySeconds : std::min(retrySeconds_ * 2, kLongestRetrySeconds);
    nextTry_ = now.addSecs(retrySeconds_);
}

}  // namespace olvo::recorder
