#pragma once
// Times of day and lengths as the operator writes them (hh:mm:ss), and the
// seconds of the day the schedule compares.

#include <QDateTime>
#include <QString>

#include <optional>

namespace olvo::recorder {

inline constexpr int kSecondsPerDay = 24 * 3600;

// Rewrites a typed time as hh:mm:ss: "8:5" -> "08:05:00", "93000" -> "09:30:00",
// "1230" -> "00:12:30". A text that is neither a time of day nor a whole
// number is returned as typed; a number of seven or more digits gives more
// than two hour digits, which no field accepts.
QString normalizeTimeText(const QString& text);

// Seconds of the day of a time of day "h:m" or "h:m:s" (one or two digits
// each, hours 0..23, minutes and seconds 0..59); nothing when the text is not one.
std::optional<int> timeOfDaySeconds(const QString& text);
// The current time of day in whole seconds, read afresh from the program clock.
int secondsOfDayNow();
// hh:mm:ss of a number of seconds, taken modulo 24 hours.
QString timeTextOfSeconds(int seconds);
// hh:mm:ss of a length, the hours going past 24 (a day of a clock put back).
QString lengthTextOfSeconds(qint64 seconds);
// The moment cut to its whole second, on the real time line: a moment in
// the first (summer-time) pass of the autumn's repeated hour stays in it.
QDateTime wholeSecondOf(const QDateTime& moment);
// Today's local time of day as the moment the clock showed it last, not after
// `now`: in the autumn's repeated hour the pass the clock is in (its text
// alone would name the second pass). A time the clock has not reached yet
// is its first pass.
QDateTime passOfClock(const QDate& date, int secondsOfDay, const QDateTime& now);

// The length field as it is shown after a start: a text with ":" as hh:mm:ss,
// digits alone with the pattern "0#:0#:0#" (filled from the right, at least
// one digit in each group). Anything else is returned unchanged.
QString formatDurationText(const QString& text);

// Time and date texts of the log and the clock: "HH:mm:ss", "yyyy.MM.dd.".
QString timeText();
QString dateText();

}  // namespace olvo::recorder
