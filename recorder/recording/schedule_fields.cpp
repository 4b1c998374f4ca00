#include "recorder/recording/schedule_fields.h"

#include "platform/services/clock.h"
#include "recorder/shell/form1.h"

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

namespace {

constexpr int kSecondsPerDay = 24 * 3600;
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
        if (field == form_.txtStartTime)
            commitStartTime(form_);
        else if (field == form_.txtEnd)
            commitEndTime(form_);
        else if (field == form_.txtDuration)
            commitDuration(form_);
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

// A field the commit could not read: back to midnight, focus and selection in it.
void rejectField(Form1& form, QLineEdit* field) {
    field->setText(kMidnight);
    field->update();
    holdFocus(form, field);
}

// Hours, minutes and seconds taken from their places in an hh:mm:ss text.
bool placesHoldValidTime(const QString& text) {
    if (text.isEmpty()) return false;
    bool okHour = false, okMinute = false, okSecond = false;
    const int hour = text.mid(0, 2).toInt(&okHour);
    const int minute = text.mid(3, 2).toInt(&okMinute);
    const int second = text.right(2).toInt(&okSecond);
    return okHour && okMinute && okSecond && hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 &&
           second >= 0 && second <= 59;
}

void startModeChosen(Form1& form, QPushButton* button) {
    if (button == form.optMost) {
        form.txtStartTime->setEnabled(false);
        commitDuration(form);
    } else if (button == form.opt1X) {
        form.txtStartTime->setEnabled(true);
        commitDuration(form);
        commitEndTime(form);
    } else if (button == form.optNapi) {
        form.txtStartTime->setEnabled(true);
    }
}

}  // namespace

std::optional<int> timeOfDaySeconds(const QString& text) {
    static const QRegularExpression time(QStringLiteral(R"(^\s*(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?\s*$)"));
    const auto match = time.match(text);
    if (!match.hasMatch()) return std::nullopt;
    const int hours = match.captured(1).toInt();
    const int minutes = match.captured(2).toInt();
    const int seconds = match.captured(3).isEmpty() ? 0 : match.captured(3).toInt();
    if (hours > 23 || minutes > 59 || seconds > 59) return std::nullopt;
    return hours * 3600 + minutes * 60 + seconds;
}

int secondsOfDayNow() { return olvo::platform::clock().time().msecsSinceStartOfDay() / 1000; }

QString timeTextOfSeconds(int seconds) {
    seconds = ((seconds % kSecondsPerDay) + kSecondsPerDay) % kSecondsPerDay;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QChar('0'))
        .arg(seconds / 60 % 60, 2, 10, QChar('0'))
        .arg(seconds % 60, 2, 10, QChar('0'));
}

QString normalizeTimeText(const QString& text) {
    if (text.contains(QChar(':'))) {
        const auto seconds = timeOfDaySeconds(text);
        return seconds ? timeTextOfSeconds(*seconds) : text;
    }
    static const QRegularExpression number(QStringLiteral(R"(^\s*(\d+)\s*$)"));
    const auto match = number.match(text);
    if (!match.hasMatch()) return text;
    // Filled from the seconds upwards: at least six digits, colons before the
    // last four and the last two.
    QString digits = match.captured(1);
    while (digits.size() > 1 && digits.front() == QChar('0')) digits.remove(0, 1);
    digits = digits.rightJustified(6, QChar('0'));
    const qsizetype n = digits.size();
    return digits.left(n - 4) + QChar(':') + digits.mid(n - 4, 2) + QChar(':') + digits.right(2);
}

QColor scheduleColour(const QLineEdit* field) { return field->palette().color(QPalette::Active, QPalette::Text); }

void commitStartTime(Form1& form) {
    QLineEdit* field = form.txtStartTime;
    field->setText(normalizeTimeText(field->text()));
    // An entry that is no time at all becomes midnight, and is coloured as such.
    if (!timeOfDaySeconds(field->text())) field->setText(kMidnight);
    if (!placesHoldValidTime(field->text())) {
        rejectField(form, field);
        return;
    }
    const int start = *timeOfDaySeconds(field->text());
    // Blue: the start has passed today, so it next comes tomorrow.
    setColour(field, start < secondsOfDayNow() ? scheduleBlue : scheduleBlack);
}

void commitEndTime(Form1& form) {
    QLineEdit* field = form.txtEnd;
    field->setText(normalizeTimeText(field->text()));
    const auto end = timeOfDaySeconds(field->text());
    const auto start = timeOfDaySeconds(form.txtStartTime->text());
    if (!end || (!form.optMost->isChecked() && !start)) {
        rejectField(form, field);
        return;
    }
    // In the immediate mode the length stays as typed; otherwise it is the
    // time from start to end, past midnight when the end is earlier.
    if (!form.optMost->isChecked()) form.txtDuration->setText(timeTextOfSeconds(*end - *start));
    const bool nextDay = scheduleColour(form.txtStartTime) == scheduleBlue || field->text() < form.txtStartTime->text();
    setColour(field, nextDay ? scheduleBlue : scheduleBlack);
    if (const auto length = timeOfDaySeconds(form.txtDuration->text()))
        form.txtDuration->setText(timeTextOfSeconds(*length));
}

void commitDuration(Form1& form) {
    QLineEdit* field = form.txtDuration;
    field->setText(normalizeTimeText(field->text()));
    const auto length = timeOfDaySeconds(field->text());
    const auto start = timeOfDaySeconds(form.txtStartTime->text());
    if (!length || !start) {
        rejectField(form, field);
        return;
    }
    form.txtEnd->setText(timeTextOfSeconds(*start + *length));
    if (form.optMost->isChecked()) {
        // Started now: the end shown is this moment plus the length; it is not kept up to date.
        setColour(form.txtEnd, scheduleBlack);
        form.txtEnd->setText(timeTextOfSeconds(secondsOfDayNow() + *length));
    }
}

void disconnectScheduleFields(Form1& form) { delete form.scheduleFocus; }

void connectScheduleFields(Form1& form) {
    form.scheduleFocus = new ScheduleFocus(form);
    for (QLineEdit* field : {form.txtStartTime, form.txtEnd, form.txtDuration}) {
        field->installEventFilter(form.scheduleFocus);
        setColour(field, scheduleBlack);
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
}
