#pragma once
// The three schedule fields (start, end, length) and the three start-mode
// buttons of the main window: the station's schedule, edited here. What the
// operator types goes to the station, which commits it (recorder/core); this
// module keeps what only a window has: the focus (Enter moves on, a rejected
// field takes the operator back), the colours (start and end turn blue when
// their next occurrence falls on the next day) and the mode buttons.

#include <QColor>

class Form1;
class QLineEdit;

inline const QColor scheduleBlack{0, 0, 0};
inline const QColor scheduleBlue{0, 0, 255};
QColor scheduleColour(const QLineEdit* field);

// Wires the fields and buttons to the station and back: typing, focus, Enter,
// the start field's emptying rule, the mode buttons, and the station's
// schedule texts, commits and mode. Called once by the window's constructor.
void connectScheduleFields(Form1& form);
// Removes the focus handling. The window's destructor calls it first: fields
// losing the focus while the window is taken apart must not be committed.
void disconnectScheduleFields(Form1& form);
