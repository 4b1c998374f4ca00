#include "recorder/window/schedule_editor.h"

#include "platform/services/dialogs.h"
#include "recorder/core/station.h"
#include "recorder/core/time_text.h"
#include "recorder/window/texts.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

using olvo::recorder::ScheduleField;
using olvo::recorder::StartMode;

namespace texts = olvo::recorder::texts;

namespace {

const QString kMidnight = QStringLiteral("00:00:00");

QLineEdit* timeField(const QString& toolTip, QWidget* parent) {
    auto* field = new QLineEdit(QStringLiteral("00:00:00"), parent);
    field->setAlignment(Qt::AlignCenter);
    field->setToolTip(toolTip);
    field->setFixedWidth(field->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00")) + 24);
    return field;
}

QPushButton* modeButton(const QString& caption, const QString& toolTip, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setCheckable(true);
    button->setToolTip(toolTip);
    button->setMinimumWidth(64);
    // The mode that is down must be plain to see from across the room.
    button->setStyleSheet(QStringLiteral(
        "QPushButton:checked { background-color: #cfe0f5; border: 1px solid #4a78b0; border-radius: 3px;"
        " font-weight: bold; padding: 3px; }"));
    return button;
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

}  // namespace

// Focus, Enter and refocusing of the three fields. A commit that rejects a
// field puts the focus back into it; when that happens while the focus is
// leaving the field, the focus is returned once the move has finished, and
// the field that the focus passes through on the way back is not committed
// (its text was not edited), so two rejected fields cannot pass the focus
// back and forth for ever.
class ScheduleFocus final : public QObject {
public:
    ScheduleFocus(ScheduleEditor& editor, olvo::recorder::Station& station)
        : QObject(&editor), editor_(editor), station_(station) {}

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
        if (field == editor_.txtStartTime)
            station_.commitStartTime();
        else if (field == editor_.txtEnd)
            station_.commitEndTime();
        else if (field == editor_.txtDuration)
            station_.commitDuration();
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
        QWidget* next = field == editor_.txtStartTime ? static_cast<QWidget*>(editor_.txtEnd)
                        : field == editor_.txtEnd     ? static_cast<QWidget*>(editor_.txtDuration)
                                                      : static_cast<QWidget*>(editor_.cmdStartEncode);
        next->setFocus(Qt::TabFocusReason);
        return true;
    }

    ScheduleEditor& editor_;
    olvo::recorder::Station& station_;
    bool leavingField_ = false;
    bool returningFocus_ = false;
    QPointer<QLineEdit> pending_;
};

ScheduleEditor::ScheduleEditor(olvo::recorder::Station& station, QWidget* widgetParent, QObject* owner)
    : QObject(owner), station_(station) {
    txtStartTime = timeField(texts::kTipStartTime, widgetParent);
    txtEnd = timeField(texts::kTipEnd, widgetParent);
    txtDuration = timeField(texts::kTipLength, widgetParent);
    optMost = modeButton(texts::kModeNowCaption, texts::kTipModeNow, widgetParent);
    opt1X = modeButton(texts::kModeOnceCaption, texts::kTipModeOnce, widgetParent);
    optNapi = modeButton(texts::kModeDailyCaption, texts::kTipModeDaily, widgetParent);
    startModes = new QButtonGroup(this);
    startModes->setExclusive(true);
    startModes->addButton(optMost);
    startModes->addButton(opt1X);
    startModes->addButton(optNapi);
    optNapi->setChecked(true);
    cmdStartEncode = new QPushButton(texts::kStartCaption, widgetParent);
    cmdStartEncode->setToolTip(texts::kTipStartStop);
    QFont startFont = cmdStartEncode->font();
    startFont.setBold(true);
    cmdStartEncode->setFont(startFont);
    cmdStartEncode->setMinimumWidth(96);
    cmdStartEncode->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
}

void ScheduleEditor::holdFocus(QLineEdit* field) {
    if (focus_)
        focus_->holdFocus(field);
    else {
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
    }
}

QLineEdit* ScheduleEditor::fieldOf(ScheduleField field) const {
    switch (field) {
    case ScheduleField::Start: return txtStartTime;
    case ScheduleField::End: return txtEnd;
    case ScheduleField::Duration: return txtDuration;
    }
    return nullptr;
}

// A field the station could not read is back at midnight: repainted, the
// focus and the selection in it.
void ScheduleEditor::rejectField(QLineEdit* field) {
    field->update();
    holdFocus(field);
}

// Blue: the time has passed today, so it next comes tomorrow. The start is
// coloured by the clock, the end by the start's colour and by coming before
// the start; in now mode the end (now plus the length) is black.
void ScheduleEditor::colourCommitted(ScheduleField field) {
    if (field == ScheduleField::Start) {
        const int start = *olvo::recorder::timeOfDaySeconds(station_.startTime());
        setColour(txtStartTime, start < olvo::recorder::secondsOfDayNow() ? scheduleBlue : scheduleBlack);
    } else if (field == ScheduleField::End) {
        const bool nextDay = scheduleColour(txtStartTime) == scheduleBlue || station_.endTime() < station_.startTime();
        setColour(txtEnd, nextDay ? scheduleBlue : scheduleBlack);
    } else if (station_.startMode() == StartMode::Now) {
        setColour(txtEnd, scheduleBlack);
    }
}

QPushButton* ScheduleEditor::buttonOf(StartMode mode) const {
    switch (mode) {
    case StartMode::Now: return optMost;
    case StartMode::Once: return opt1X;
    case StartMode::Daily: return optNapi;
    }
    return nullptr;
}

// Now mode takes its start from the clock: the start field is disabled.
void ScheduleEditor::startModeChosen(QPushButton* button) {
    const StartMode mode = button == optMost ? StartMode::Now : button == opt1X ? StartMode::Once : StartMode::Daily;
    txtStartTime->setEnabled(mode != StartMode::Now);
    station_.setStartMode(mode);
}

QColor scheduleColour(const QLineEdit* field) { return field->palette().color(QPalette::Active, QPalette::Text); }

void ScheduleEditor::stopFocusHandling() { delete focus_; }

// Start, or Stop once the operator has confirmed it. While a Stop closes its
// file the button does nothing.
void ScheduleEditor::startStopPressed() {
    if (station_.stopping()) return;
    if (!station_.scheduleArmed()) {
        if (const auto refusal = station_.start()) tellRefusal(*refusal);
        return;
    }
    const olvo::recorder::StopPress press = station_.pressStop();
    if (press.refusal) tellRefusal(*press.refusal);
    if (press.ask && operatorConfirmsStop()) station_.stop();
}

bool ScheduleEditor::operatorConfirmsStop() const {
    using namespace olvo::platform;
    return dialogs().message(cmdStartEncode->window(), {station_.caption(), texts::kConfirmStop, MessageIcon::Warning,
                                                        MessageButtons::OkCancel}) == DialogAnswer::Ok;
}

void ScheduleEditor::tellRefusal(const olvo::recorder::Refusal& refusal) const {
    if (refusal.text.isEmpty()) return;
    using namespace olvo::platform;
    dialogs().message(cmdStartEncode->window(),
                      {station_.caption(), refusal.text, MessageIcon::Warning, MessageButtons::Ok});
}

void ScheduleEditor::showArmed(bool armed) { cmdStartEncode->setText(armed ? texts::kStopCaption : texts::kStartCaption); }

void ScheduleEditor::lockFields(bool locked, bool startFieldLocked) {
    for (QWidget* control : {static_cast<QWidget*>(txtStartTime), static_cast<QWidget*>(txtEnd),
                             static_cast<QWidget*>(txtDuration), static_cast<QWidget*>(optMost),
                             static_cast<QWidget*>(opt1X), static_cast<QWidget*>(optNapi)})
        control->setEnabled(!locked);
    if (startFieldLocked) txtStartTime->setEnabled(false);
}

void ScheduleEditor::lockStartModes() {
    for (QPushButton* mode : {optMost, opt1X, optNapi}) mode->setEnabled(false);
}

void ScheduleEditor::connectFields() {
    olvo::recorder::Station& station = station_;
    focus_ = new ScheduleFocus(*this, station_);
    const std::pair<QLineEdit*, ScheduleField> fields[] = {
        {txtStartTime, ScheduleField::Start},
        {txtEnd, ScheduleField::End},
        {txtDuration, ScheduleField::Duration},
    };
    for (const auto& [edit, field] : fields) {
        edit->installEventFilter(focus_);
        setColour(edit, scheduleBlack);
        // What the operator types is the station's text at once.
        connect(edit, &QLineEdit::textChanged, &station,
                [&station, field = field](const QString& text) { station.setScheduleText(field, text); });
    }
    connect(txtStartTime, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!text.isEmpty()) return;
        txtStartTime->setText(kMidnight);
        txtStartTime->selectAll();
    });
    for (QPushButton* button : {optMost, opt1X, optNapi})
        connect(button, &QPushButton::toggled, this, [this, button](bool down) {
            if (down) startModeChosen(button);
        });

    connect(&station, &olvo::recorder::Station::scheduleTextChanged, this,
            [this](ScheduleField field, const QString& text) { fieldOf(field)->setText(text); });
    connect(&station, &olvo::recorder::Station::scheduleCommitted, this, [this](ScheduleField field, bool accepted) {
        if (accepted)
            colourCommitted(field);
        else
            rejectField(fieldOf(field));
    });
    connect(&station, &olvo::recorder::Station::startModeChanged, this,
            [this](StartMode mode) { buttonOf(mode)->setChecked(true); });
}
