#pragma once
// The three schedule fields (start, end, length) and the three start-mode
// buttons of the main window. The fields always hold a time written hh:mm:ss;
// start and end turn blue when their next occurrence falls on the next day.

#include <QColor>
#include <QString>

#include <optional>

class Form1;
class QLineEdit;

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

inline const QColor scheduleBlack{0, 0, 0};
inline const QColor scheduleBlue{0, 0, 255};
QColor scheduleColour(const QLineEdit* field);

void commitStartTime(Form1& form);
void commitEndTime(Form1& form);
void commitDuration(Form1& form);

// Wires focus, Enter, the start field's emptying rule and the mode buttons.
// Called once by the window's constructor.
void connectScheduleFields(Form1& form);
// Removes the focus handling. The window's destructor calls it first: fields
// losing the focus while the window is taken apart must not be committed.
void disconnectScheduleFields(Form1& form);
