#pragma once
// The schedule editor: the three schedule fields (start, end, length), the
// three start-mode buttons and the start/stop button: the station's schedule,
// edited here. What the operator types goes to the station, which commits it
// (recorder/core); the editor keeps what only a window has: the focus (Enter
// moves on, a rejected field takes the operator back), the colours (start and
// end turn blue when their next occurrence falls on the next day) and the
// mode buttons.

#include <QColor>
#include <QObject>
#include <QPointer>

namespace olvo::recorder {
class Station;
struct Refusal;
enum class ScheduleField;
enum class StartMode;
}  // namespace olvo::recorder
class QButtonGroup;
class QLineEdit;
class QPushButton;
class QWidget;
class ScheduleFocus;

inline const QColor scheduleBlack{0, 0, 0};
inline const QColor scheduleBlue{0, 0, 255};
QColor scheduleColour(const QLineEdit* field);

class ScheduleEditor final : public QObject {
public:
    // The fields and buttons are made in `widgetParent`; the editor belongs to `owner`.
    ScheduleEditor(olvo::recorder::Station& station, QWidget* widgetParent, QObject* owner);

    // ---- widgets ---------------------------------------------------------------
    QLineEdit* txtStartTime = nullptr;
    QLineEdit* txtEnd = nullptr;
    QLineEdit* txtDuration = nullptr;
    // Start modes: checkable push buttons, exactly one down.
    QPushButton* optMost = nullptr;
    QPushButton* opt1X = nullptr;
    QPushButton* optNapi = nullptr;
    QButtonGroup* startModes = nullptr;  // keeps exactly one mode button down
    QPushButton* cmdStartEncode = nullptr;  // "&Start", or "&Stop" while the station is armed

    // Wires the fields and buttons to the station and back: typing, focus, Enter,
    // the start field's emptying rule, the mode buttons, and the station's
    // schedule texts, commits and mode. Called once by the window's constructor.
    void connectFields();
    // Removes the focus handling. The window's destructor calls it first: fields
    // losing the focus while the window is taken apart must not be committed.
    void stopFocusHandling();

    // Start/Stop pressed: Start, or Stop after the operator's confirmation; a
    // refused command is told as a message.
    void startStopPressed();
    // A refused command's message, with the station's caption (nothing for a
    // refusal without words).
    void tellRefusal(const olvo::recorder::Refusal& refusal) const;

    // The start/stop button's caption shows the station's armed state.
    void showArmed(bool armed);
    // A pending or running recording locks the fields and modes; a running
    // one may keep the start field locked on its own.
    void lockFields(bool locked, bool startFieldLocked);
    void lockStartModes();

private:
    bool operatorConfirmsStop() const;
    void holdFocus(QLineEdit* field);
    QLineEdit* fieldOf(olvo::recorder::ScheduleField field) const;
    QPushButton* buttonOf(olvo::recorder::StartMode mode) const;
    void rejectField(QLineEdit* field);
    void colourCommitted(olvo::recorder::ScheduleField field);
    void startModeChosen(QPushButton* button);

    olvo::recorder::Station& station_;
    QPointer<ScheduleFocus> focus_;
};
