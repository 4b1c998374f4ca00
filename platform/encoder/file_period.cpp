#include "platform/encoder/file_period.h"

#include <QDateTime>

namespace olvo::encoder {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// The smallest second s >= from at which the local clock, running `offset`
// seconds ahead of UTC, shows a multiple of the period.
std::int64_t firstAlignedFrom(std::int64_t from, std::int64_t offset, std::int64_t period) {
    const std::int64_t local = from + offset;
    const std::int64_t rest = ((local % period) + period) % period;
    return rest == 0 ? from : from + (period - rest);
}

}  // namespace

bool isFilePeriod(std::chrono::seconds period) {
    return period.count() >= 10 && kSecondsPerDay % period.count() == 0;
}

WallTime nextFileBoundary(WallTime after, std::chrono::seconds period, const QTimeZone& zone) {
    const std::int64_t seconds = std::chrono::floor<std::chrono::seconds>(after.time_since_epoch()).count();
    const std::int64_t length = period.count();
    const QDateTime moment = QDateTime::fromSecsSinceEpoch(seconds, zone);
    // Under the offset in force now...
    const std::int64_t beforeChange = firstAlignedFrom(seconds + 1, zone.offsetFromUtc(moment), length);
    // ...unless the offset changes first: then under the new one, from the change on.
    if (zone.hasTransitions()) {
        const QTimeZone::OffsetData change = zone.nextTransition(moment);
        if (change.atUtc.isValid()) {
            const std::int64_t changeAt = change.atUtc.toSecsSinceEpoch();
            if (changeAt <= beforeChange)
                return WallTime(std::chrono::seconds(firstAlignedFrom(changeAt, change.offsetFromUtc, length)));
        }
    }
    return WallTime(std::chrono::seconds(beforeChange));
}

}  // namespace olvo::encoder
