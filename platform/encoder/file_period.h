#pragma once
// Continuous logging cuts the recording into files of a set period, switched
// where the local clock shows a whole multiple of the period since midnight
// (14:00:00, 15:00:00, ... for an hour). The rule at a daylight-saving change:
// - forward (spring): the hour that does not exist has no boundary; after
//   01:00 the next hourly file starts at 03:00 summer time, one real hour later,
//   and a daily file of that day is 23 real hours long;
// - back (autumn): the repeated hour has its boundaries twice; 02:00 summer
//   time and 02:00 winter time each start a file (the second takes a name of
//   its own, see recording files), and a daily file of that day is 25 hours.
// A file's length is always the real time between its boundaries; a step of
// the wall clock (NTP) changes where the next boundary falls, not what was
// already captured.

#include <QTimeZone>

#include <chrono>

namespace olvo::encoder {

using WallTime = std::chrono::system_clock::time_point;

// The first boundary after `after` (strictly later) for files of `period`
// (which divides a day), in the local time of `zone`.
WallTime nextFileBoundary(WallTime after, std::chrono::seconds period,
                          const QTimeZone& zone = QTimeZone::systemTimeZone());

// True when files of `period` can be aligned to the clock: at least ten
// seconds, and a whole number of them make a day.
bool isFilePeriod(std::chrono::seconds period);

}  // namespace olvo::encoder
