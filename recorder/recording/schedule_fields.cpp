#include "recorder/recording/schedule_fields.h"

#include "recorder/core/time_text.h"
#include "recorder/shell/form1.h"

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

using olvo::recorder::ScheduleField;
using olvo::recorder::StartMode;

namespace {

const QString kMidnight = QStringLiteral("00:00:00");

}  // namespace

// Focus, Enter and refocusing of the three fields. A commit that rejects a
// field puts the focus back into it; when that happens while the focus is
// leaving the field, the focus is returned once the move has finished, and
// the field that the focus passes through on the way back is not committed
// (its text was not edited), so two rejected fields cannot pass the focus
// back and forth for ever.
class ScheduleFocus final : public QObject {
public:
    explicit ScheduleFocus(Form1& form) : QObject(&form), form_(form) {}

    void holdFocus(QLineEdit* field) {
        if (leavingField_) {
            pending_ = field;
            return;
        }
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* field = qobject_cast<QLineEdit*>(watched);
        if (!field) return false;
        switch (event->type()) {
        case QEvent::FocusIn: selectAllOnEntry(field); break;
        case QEvent::FocusOut: leave(field, static_cast<QFocusEvent*>(event)->reason()); break;
        case QEvent::KeyPress: return enterPressed(field, static_cast<QKeyEvent*>(event));
        default: break;
        }
        return false;
    }

private:
    static void selectAllOnEntry(QLineEdit* field) {
        field->selectAll();
        // A mouse click places the caret after the focus arrived; select again after it.
        QTimer::singleShot(0, field, [field] {
            if (field->hasFocus()) field->selectAll();
        });
    }

    void commit(QLineEdit* field) {
        olvo::recorder::Station& station = form_.station();
        if (field == form_.txtStartTime)
            station.commitStartTime();
        else if (field == form_.txtEnd)
            station.commitEndTime();
        else if (field == form_.txtDuration)
            station.commitDuration();
    }

    void leave(QLineEdit* field, Qt::FocusReason reason) {
        // Switching to another program or opening a menu is not leaving the field.
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return;
        if (returningFocus_) return;
        leavingField_ = true;
        commit(field);
        leavingField_ = false;
        if (!pending_) return;
        QTimer::singleShot(0, this, [this, target = pending_] {
            if (!target) return;
            returningFocus_ = true;
            target->setFocus(Qt::OtherFocusReason);
            target->selectAll();
            returningFocus_ = false;
        });
        pending_ = nullptr;
    }

    bool enterPressed(QLineEdit* field, QKeyEvent* key) {
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        commit(field);
        pending_ = nullptr;
        // The focus moves on even when the commit has just reset the field.
        QWidget* next = field == form_.txtStartTime ? static_cast<QWidget*>(form_.txtEnd)
                        : field == form_.txtEnd     ? static_cast<QWidget*>(form_.txtDuration)
                                                    : static_cast<QWidget*>(form_.cmdStartEncode);
        next->setFocus(Qt::TabFocusReason);
        return true;
    }

    Form1& form_;
    bool leavingField_ = false;
    bool returningFocus_ = false;
    QPointer<QLineEdit> pending_;
};

namespace {

void holdFocus(Form1& form, QLineEdit* field) {
    if (form.scheduleFocus)
        form.scheduleFocus->holdFocus(field);
    else {
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
    }
}

void setColour(QLineEdit* field, const QColor& colour) {
    QPalette palette = field->palette();
    palette.setColor(QPalette::Active, QPalette::Text, colour);
    palette.setColor(QPalette::Inactive, QPalette::Text, colour);
    // A disabled field keeps its colour, paled so that it still reads as disabled.
    palette.setColor(QPalette::Disabled, QPalette::Text,
                     colour == scheduleBlue ? QColor(110, 110, 235) : QColor(110, 110, 110));
    field->setPalette(palette);
}

QLineEdit* fieldOf(Form1& form, ScheduleField field) {
    switch (field) {
    case ScheduleField::Start: return form.txtStartTime;
    case ScheduleField::End: return form.txtEnd;
    case ScheduleField::Duration: return form.txtDuration;
    }
    return nullptr;
}

// A field the station could not read is back at midnight: repainted, the
// focus and the selection in it.
void rejectField(Form1& form, QLineEdit* field) {
    field->update();
    holdFocus(form, field);
}

// Blue: the time has passed today, so it next comes tomorrow. The start is
// coloured by the clock, the end by the start's colour and by coming before
// the start; in now mode the end (now plus the length) is black.
void colourCommitted(Form1& form, ScheduleField field) {
    const olvo::recorder::Station& station = form.station();
    if (field == ScheduleField::Start) {
        const int start = *olvo::recorder::timeOfDaySeconds(station.startTime());
        setColour(form.txtStartTime, start < olvo::recorder::secondsOfDayNow() ? scheduleBlue : scheduleBlack);
    } else if (field == ScheduleField::End) {
        const bool nextDay =
            scheduleColour(form.txtStartTime) == scheduleBlue || station.endTime() < station.startTime();
        setColour(form.txtEnd, nextDay ? scheduleBlue : scheduleBlack);
    } else if (station.startMode() == StartMode::Now) {
        setColour(form.txtEnd, scheduleBlack);
    }
}

QPushButton* buttonOf(Form1& form, StartMode mode) {
    switch (mode) {
    case StartMode::Now: return form.optMost;
    case StartMode::Once: return form.opt1X;
    case StartMode::Daily: return form.optNapi;
    }
    return nullptr;
}

// Now mode takes its start from the clock: the start field is disabled.
void startModeChosen(Form1& form, QPushButton* button) {
    const StartMode mode = button == form.optMost ? StartMode::Now
                           : button == form.opt1X ? StartMode::Once
                                                  : StartMode::Daily;
    form.txtStartTime->setEnabled(mode != StartMode::Now);
    form.station().setStartMode(mode);
}

}  // namespace

QColor scheduleColour(const QLineEdit* field) { return field->palette().color(QPalette::Active, QPalette::Text); }

void disconnectScheduleFields(Form1& form) { delete form.scheduleFocus; }

void connectScheduleFields(Form1& form) {
    olvo::recorder::Station& station = form.station();
    form.scheduleFocus = new ScheduleFocus(form);
    const std::pair<QLineEdit*, ScheduleField> fields[] = {
        {form.txtStartTime, ScheduleField::Start},
        {form.txtEnd, ScheduleField::End},
        {form.txtDuration, ScheduleField::Duration},
    };
    for (const auto& [edit, field] : fields) {
        edit->installEventFilter(form.scheduleFocus);
        setColour(edit, scheduleBlack);
        // What the operator types is the station's text at once.
        QObject::connect(edit, &QLineEdit::textChanged, &station,
                         [&station, field = field](const QString& text) { station.setScheduleText(field, text); });
    }
    QObject::connect(form.txtStartTime, &QLineEdit::textChanged, &form, [&form](const QString& text) {
        if (!text.isEmpty()) return;
        form.txtStartTime->setText(kMidnight);
        form.txtStartTime->selectAll();
    });
    for (QPushButton* button : {form.optMost, form.opt1X, form.optNapi})
        QObject::connect(button, &QPushButton::toggled, &form, [&form, button](bool down) {
            if (down) startModeChosen(form, button);
        });

    QObject::connect(&station, &olvo::recorder::Station::scheduleTextChanged, &form,
                     [&form](ScheduleField field, const QString& text) { fieldOf(form, field)->setText(text); });
    QObject::connect(&station, &olvo::recorder::Station::scheduleCommitted, &form,
                     [&form](ScheduleField field, bool accepted) {
                         if (accepted)
                             colourCommitted(form, field);
                         else
                             rejectField(form, fieldOf(form, field));
                     });
    QObject::connect(&station, &olvo::recorder::Station::startModeChanged, &form,
                     [&form](StartMode mode) { buttonOf(form, mode)->setChecked(true); });
}
