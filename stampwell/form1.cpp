/*
 * Runs the window in which a user picks a recording, corrects the fields read from its name and
 * has a timecode subtitle written. The event filter tidies the time and date fields as they are
 * left and moves the focus on at Enter. Start parses the texts again and writes on the window's
 * own thread, while the progress callback lets waiting events through. The user can therefore
 * click and close during a write, and writing_ is what holds off a second start and an early
 * close.
 */
#include "stampwell/form1.h"

#include "platform/services/clock.h"
#include "platform/services/dialogs.h"
#include "stampwell/field_rules.h"
#include "stampwell/texts.h"
#include "timecode/timecode.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <cerrno>
#include <chrono>
#include <system_error>

// Resources are compiled into a static library; pull them in explicitly.
static void initStampwellResources() { Q_INIT_RESOURCE(stampwell); }

namespace olvo::stampwell {
namespace {

// The pale blue-grey of an inactive title's text on the classic desktop.
const QColor kBackground(0xD8, 0xE4, 0xF8);

// Each size has a picture of its own, so that small icons need not be scaled down from a large
// one.
QIcon programIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/stampwell/icons/stampwell-%1.png").arg(size), QSize(size, size));
    return icon;
}

// Key_Return is the main key, Key_Enter the one on the number pad. The cast is valid only after
// the type check.
bool isEnterKey(QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// Leaving the field for another window (or a message box) is not leaving it for another field.
bool leavesForAnotherControl(QEvent* event) {
    if (event->type() != QEvent::FocusOut) return false;
    const auto reason = static_cast<QFocusEvent*>(event)->reason();
    return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
}

// The clock is asked on each call, so a window left open past midnight refills its date field with
// the new day.
QString today() { return dateFieldText(platform::clock().date()); }

// Expects a valid date; callers pass what readDateField accepted.
std::chrono::year_month_day toYearMonthDay(const QDate& date) {
    return {std::chrono::year{date.year()}, std::chrono::month{static_cast<unsigned>(date.month())},
            std::chrono::day{static_cast<unsigned>(date.day())}};
}

QString systemErrorText(int number) {
    return QString::fromLocal8Bit(std::generic_category().message(number));
}

QLineEdit* centredField(QWidget* parent, const QString& name, const QString& text) {
    auto* field = new QLineEdit(text, parent);
    field->setObjectName(name);
    field->setAlignment(Qt::AlignCenter);
    return field;
}

// The field must exist before its label, because a mnemonic in the label's text moves the focus to
// this buddy.
QLabel* fieldLabel(QWidget* parent, const QString& name, const QString& text, QLineEdit* buddy) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setBuddy(buddy);
    return label;
}

}  // namespace

// CustomizeWindowHint drops the default title bar, so each wanted part is named; the maximise
// button is left out because the window has a fixed size. The steps below depend on their order:
// controls are created, then laid out, then chained for Tab and connected.
Form1::Form1(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
    // Comes before programIcon() and buildControls(), which both load pictures from these
    // resources.
    initStampwellResources();
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(kTitle);
    setWindowIcon(programIcon());

    QPalette colours = palette();
    colours.setColor(QPalette::Window, kBackground);
    setPalette(colours);
    setAutoFillBackground(true);

    buildControls();
    arrangeControls();
    setTabOrder();
    connectFieldEvents();

    // The layouts are in place by now, so sizeHint() covers all the controls.
    setFixedSize(sizeHint());
    // The available area leaves out the taskbar. On a free area of 1920 x 1040 at the origin, a
    // 300 x 400 window goes to (959 - 149, 519 - 199) = (810, 320).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// Creates the controls with their first texts. No signal is connected yet, so setting these texts
// triggers no handler. Each control gets a parent, which deletes it.
void Form1::buildControls() {
    txtMedia = new QPlainTextEdit(this);
    txtMedia->setObjectName(QStringLiteral("txtMedia"));
    txtMedia->setReadOnly(true);
    txtMedia->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);  // to copy the path
    txtMedia->setTabChangesFocus(true);
    // A long path may hold no spaces, so it may also break inside a word.
    txtMedia->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    txtMedia->setPlaceholderText(texts::kChooseRecording);
    // Three lines of text and 12 pixels more: a line spacing of 15 gives 57.
    txtMedia->setFixedHeight(txtMedia->fontMetrics().lineSpacing() * 3 + 12);

    Command1 = new QPushButton(texts::kOpenButton, this);
    Command1->setObjectName(QStringLiteral("Command1"));

    Frame1 = new QGroupBox(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Text1 = centredField(Frame1, QStringLiteral("Text1"), QString());
    Text2 = centredField(Frame1, QStringLiteral("Text2"), kZeroTime);
    Text3 = centredField(Frame1, QStringLiteral("Text3"), kZeroTime);
    Text4 = centredField(Frame1, QStringLiteral("Text4"), today());
    Label2 = fieldLabel(Frame1, QStringLiteral("Label2"), texts::kChannelLabel, Text1);
    Label3 = fieldLabel(Frame1, QStringLiteral("Label3"), texts::kStartTimeLabel, Text2);
    Label4 = fieldLabel(Frame1, QStringLiteral("Label4"), texts::kLengthLabel, Text3);
    Label5 = fieldLabel(Frame1, QStringLiteral("Label5"), texts::kStartDateLabel, Text4);

    Command2 = new QPushButton(texts::kStartButton, this);
    Command2->setObjectName(QStringLiteral("Command2"));

    PrgBar1 = new QProgressBar(this);
    PrgBar1->setObjectName(QStringLiteral("PrgBar1"));
    // Holds only until the first write, which sets the maximum to the recording's length.
    PrgBar1->setRange(0, 100);
    PrgBar1->setValue(0);
    PrgBar1->setTextVisible(false);
    PrgBar1->setFixedHeight(14);

    logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("logo"));
    logo->setPixmap(QPixmap(QStringLiteral(":/stampwell/icons/stampwell-24.png")));

    Label1 = new QLabel(texts::kAbout, this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont small = Label1->font();
    small.setPointSize(6);
    Label1->setFont(small);
    Label1->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Label1->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);  // sized by its text
}

void Form1::arrangeControls() {
    auto* fields = new QGridLayout(Frame1);
    fields->setContentsMargins(10, 8, 10, 10);
    fields->setHorizontalSpacing(10);
    fields->setVerticalSpacing(6);
    // The pairs must match the buddies set in buildControls, or a label would stand beside one
    // field and lead to another.
    const std::pair<QLabel*, QLineEdit*> rows[] = {{Label2, Text1}, {Label3, Text2}, {Label4, Text3}, {Label5, Text4}};
    int row = 0;
    for (auto [label, field] : rows) {
        field->setFixedWidth(104);
        fields->addWidget(label, row, 0);
        fields->addWidget(field, row, 1);
        ++row;
    }

    // Has no parent until addLayout below hands it to the window's layout, which then owns it.
    auto* credits = new QHBoxLayout;
    credits->setSpacing(6);
    credits->addWidget(logo, 0, Qt::AlignTop);
    credits->addWidget(Label1, 1);

    auto* window = new QVBoxLayout(this);
    window->setContentsMargins(12, 12, 12, 10);
    window->setSpacing(8);
    window->addWidget(txtMedia);
    window->addWidget(Command1);
    window->addWidget(Frame1);
    window->addWidget(Command2);
    window->addWidget(PrgBar1);
    window->addSpacing(2);
    window->addLayout(credits);
}

// Hides the static QWidget::setTabOrder, hence the qualified call. Each call places one control
// right after another, so the pairs have to be linked from the front of the chain to its end.
void Form1::setTabOrder() {
    QWidget* const order[] = {Command1, PrgBar1, Text1, Text2, Text3, Text4, txtMedia, Command2};
    for (size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

void Form1::connectFieldEvents() {
    connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Form1::Command2_Click);

    // An emptied field is refilled at once.
    for (QLineEdit* field : {Text2, Text3})
        connect(field, &QLineEdit::textChanged, field, [field](const QString& text) {
            // setText sends textChanged once more, but with a text that is not empty, so the
            // refill ends after one round.
            if (text.isEmpty()) field->setText(kZeroTime);
        });
    connect(Text4, &QLineEdit::textChanged, Text4, [this](const QString& text) {
        if (text.isEmpty()) Text4->setText(today());
    });

    // The filter sees the events of these controls before they do. A control left out here would
    // get neither the checks nor the handling of Enter.
    for (QObject* watched : std::initializer_list<QObject*>{Text1, Text2, Text3, Text4, Command1, Command2})
        watched->installEventFilter(this);
}

// Returning true swallows the event; false lets the control handle it as well, which focus changes
// need. Enter leads from Text1 through the time and date fields to Command2.
bool Form1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Text1 && isEnterKey(event)) {
        Text2->setFocus(Qt::TabFocusReason);
        return true;
    }
    if (watched == Text2) return timeFieldEvent(Text2, Text3, event);
    if (watched == Text3) return timeFieldEvent(Text3, Text4, event);
    if (watched == Text4) return dateFieldEvent(event);
    // Enter presses the focused button, as Space does.
    if ((watched == Command1 || watched == Command2) && isEnterKey(event)) {
        static_cast<QPushButton*>(watched)->click();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool Form1::timeFieldEvent(QLineEdit* field, QLineEdit* next, QEvent* event) {
    if (event->type() == QEvent::FocusIn) selectWholeText(field);
    if (leavesForAnotherControl(event)) checkTimeFieldOnLeave(field);
    if (isEnterKey(event)) {
        // Enter tidies the field as leaving it would, then always moves on.
        const TimeFieldCheck check = checkTimeField(field->text());
        // The text has to be corrected before the focus moves. The move sends a FocusOut, which
        // checks the field again: "25:00:00" is "00:00:00" by then, so that check does not pull
        // the user back.
        if (field->text() != check.text) field->setText(check.text);
        next->setFocus(Qt::TabFocusReason);
        return true;
    }
    return false;
}

// Works as timeFieldEvent does, except that a bad date is replaced by today's and never brings the
// user back. Enter ends on Command2, so a second Enter starts the writing.
bool Form1::dateFieldEvent(QEvent* event) {
    if (event->type() == QEvent::FocusIn) selectWholeText(Text4);
    if (leavesForAnotherControl(event)) checkDateFieldOnLeave();
    if (isEnterKey(event)) {
        checkDateFieldOnLeave();
        Command2->setFocus(Qt::TabFocusReason);
        return true;
    }
    return false;
}

// Returns true when the user is being sent back into the field. That happens only for a time out
// of range, such as "25:00:00"; letters or an empty text turn to zero without a stop.
bool Form1::checkTimeFieldOnLeave(QLineEdit* field) {
    const TimeFieldCheck check = checkTimeField(field->text());
    if (field->text() != check.text) field->setText(check.text);
    if (!check.reselect) return false;
    field->selectAll();
    // Back into the field once the focus change under way is over.
    QTimer::singleShot(0, field, [this, field] {
        field->setFocus(Qt::OtherFocusReason);
        selectWholeText(field);
    });
    return true;
}

// A readable date stays as typed, for instance "2006.2.14", since Command2_Click reads it with the
// same function.
void Form1::checkDateFieldOnLeave() {
    if (!readDateField(Text4->text())) Text4->setText(today());
}

// Selects twice: at once for the keyboard, and again from the event loop for the mouse. The focus
// test spares a field that has been left in the meantime.
void Form1::selectWholeText(QLineEdit* field) {
    field->selectAll();
    // A mouse click places the cursor after the focus arrived: select again once it has.
    QTimer::singleShot(0, field, [field] {
        if (field->hasFocus()) field->selectAll();
    });
}

void Form1::Command1_Click() {
    platform::OpenFileRequest request;
    request.title = texts::kOpenDialogTitle;
    request.filters = {texts::kVideoFilter};
    request.defaultSuffix = QStringLiteral("wmv");
    // The dialog opens in the folder of the last choice.
    if (!chosenPath.isEmpty()) request.folder = QFileInfo(chosenPath).absolutePath();
    // A cancelled dialog keeps the file chosen before (none: empty), and the
    // fields are read from that name once more.
    if (const auto path = platform::dialogs().openFile(this, request)) chosenPath = *path;

    txtMedia->setPlainText(chosenPath);
    txtMedia->setToolTip(chosenPath);
    if (const auto name = fileNameOfPath(chosenPath)) mediaFileName = *name;
    // Overwrites whatever was typed into the fields, even when the dialog was cancelled.
    showRecordingFields(chosenPath);
    PrgBar1->setValue(0);
}

// Fills the fields from the name, or resets all four when the name gives none. setText moves no
// focus, so ranges are not checked here: "256000" in a name shows as "25:60:00" until the field is
// left.
void Form1::showRecordingFields(const QString& path) {
    const auto fields = fieldsFromRecordingPath(path);
    if (!fields) {
        Text1->clear();
        Text2->setText(kZeroTime);
        Text3->setText(kZeroTime);
        Text4->setText(today());
        return;
    }
    // A field left empty by a short name refills itself.
    Text1->setText(fields->channel);
    Text2->setText(fields->start);
    Text3->setText(fields->length);
    Text4->setText(fields->date);
}

// Checks in a fixed order and stops at the first problem: zero length, no recording, then start,
// length and date. A length that cannot be read is not zero, so it passes the first test and is
// reported only after the start time.
void Form1::Command2_Click() {
    if (writing_) return;
    const auto duration = timecode::TimecodeToSeconds(Text3->text().toStdString());
    if (duration && *duration == 0) {
        showMessage(texts::kLengthIsZero, true);
        return;
    }
    if (chosenPath.isEmpty()) {
        showMessage(texts::kNoRecordingChosen, true);
        return;
    }

    // Shows the system's text for EINVAL with the label and the content of the field at fault. It
    // returns nothing, so the calls below can report and leave in one statement.
    const auto fieldError = [this](QLabel* label, QLineEdit* field) {
        showError(EINVAL, QStringLiteral("%1 (%2 %3)").arg(systemErrorText(EINVAL), label->text(), field->text()));
    };
    const auto start = timecode::TimecodeToSeconds(Text2->text().toStdString());
    if (!start) return fieldError(Label3, Text2);
    if (!duration) return fieldError(Label4, Text3);
    const auto date = readDateField(Text4->text());
    if (!date) return fieldError(Label5, Text4);

    writeSubtitle(chosenPath, *start, *duration, *date, Text1->text());
}

// Runs the whole write before it returns: locks the form against a second start, writes, unlocks
// it and then reports. The state is restored on failure as on success, because the error comes
// back as a value.
void Form1::writeSubtitle(const QString& mediaPath, int start, int duration, const QDate& date,
                          const QString& channel) {
    // The name is taken now: the user may pick another recording while this one is written.
    const QString subtitleName = subtitleNameFor(mediaFileName);
    // Disabling a focused button takes the focus from it, so this is remembered and given back
    // afterwards.
    const bool startHadFocus = Command2->hasFocus();
    writing_ = true;
    Command2->setEnabled(false);  // a second Start now would write the same file twice at once
    // Cues are counted against the length in seconds. A length of 0 was refused earlier; with it
    // the range would be 0 to 0, which Qt shows as a busy bar.
    PrgBar1->setMaximum(duration);
    PrgBar1->setValue(0);
    sinceRepaint_.start();

    qint64 written = 0;
    // mediaPath refers to chosenPath, which the user may change during the write. It is copied
    // into a std::string before the writing begins, so the change does not reach this file.
    const std::error_code error = timecode::WriteTimecodeFile(
        QFile::encodeName(mediaPath).toStdString(), start, duration, toYearMonthDay(date),
        channel.toStdString(), [&](qint64 cues, qint64) {
            written = cues;
            showProgress(cues);
        });
    // showProgress skips most short steps, so the last count is set here. A value above the
    // maximum would be ignored by the bar, hence the min; after an error the bar stays where the
    // writing stopped.
    PrgBar1->setValue(static_cast<int>(std::min<qint64>(written, PrgBar1->maximum())));

    // Cleared before the message, so that closeEvent no longer puts off a close from here on.
    writing_ = false;
    Command2->setEnabled(true);
    if (startHadFocus) Command2->setFocus(Qt::OtherFocusReason);

    if (error)
        showError(error.value(), QString::fromLocal8Bit(error.message()));
    else
        showMessage(texts::kSubtitleDone + subtitleName, false);
    // Carries out the close that closeEvent put off, once this function has returned to the event
    // loop.
    if (closeWhenWritten_) QTimer::singleShot(0, this, &QWidget::close);
}

void Form1::showProgress(qint64 written) {
    // Repainting after every cue would cost more than writing it.
    if (sinceRepaint_.elapsed() < progressIntervalMs_) return;
    PrgBar1->setValue(static_cast<int>(std::min<qint64>(written, PrgBar1->maximum())));
    // Lets the window repaint and take input in the middle of the write. Any handler may run here,
    // Command1_Click and closeEvent included, so these must cope with writing_ being true.
    QCoreApplication::processEvents();
    // Restarted after the events, so the time they took does not count towards the next interval.
    sinceRepaint_.restart();
}

void Form1::showError(int number, const QString& description) {
    // The description is filled in last, so a "%1" inside it is left alone.
    showMessage(QStringLiteral("%1 %2").arg(number).arg(description), true);
}

void Form1::showMessage(const QString& text, bool exclamation) {
    platform::dialogs().message(this, {kTitle, text,
                                       exclamation ? platform::MessageIcon::Warning : platform::MessageIcon::None,
                                       platform::MessageButtons::Ok});
}

void Form1::closeEvent(QCloseEvent* event) {
    // Closing in the middle of a write would leave half a file: finish it first.
    if (writing_) {
        // writeSubtitle reads this flag at its end and closes the window then.
        closeWhenWritten_ = true;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

}  // namespace olvo::stampwell
