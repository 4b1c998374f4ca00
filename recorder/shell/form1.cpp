/*
 * Builds the recorder's main window and keeps it in step with a Station object. The constructor
 * creates the controls, places them, adds timers and tray items, and then makes the connections.
 * Form_Load does the start-up work that can fail: folder lock, station start-up, sound cards,
 * saved choices. After that, data runs in two directions: station signals end in the show
 * functions, which change labels, pictures and the log box, while sound choices and the start/stop
 * click go to the station. The status pictures are shared by the status image, the window icon and
 * the tray icon, and are picked by index.
 */
#include "recorder/shell/form1.h"

#include "platform/services/dialogs.h"
#include "platform/services/file_lock.h"
#include "platform/services/program_folder.h"
#include "recorder/audio/audio_input.h"
#include "recorder/audio/level_meter.h"
#include "recorder/audio/mixer_lines.h"
#include "recorder/preview/preview_jobs.h"
#include "recorder/preview/preview_playback.h"
#include "recorder/recording/schedule_fields.h"
#include "recorder/shell/led_meter.h"
#include "recorder/shell/scope_box.h"
#include "recorder/shell/texts.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QSystemTrayIcon>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdlib>

// Resources of a static library are registered by hand (outside any namespace).
static void initShellPictures() { Q_INIT_RESOURCE(shell_pictures); }

namespace texts = olvo::recorder::texts;

namespace {

// Right-aligned, so that the caption stands next to the control in the grid column after it.
QLabel* captionLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// Used both when a box is created and when showValue widens it. The two places must add the same
// margin, or a widened box would fit its text differently from a new one.
constexpr int kValueBoxMargin = 12;  // the sunken frame and a little air around the text

// A read-only value shown in a sunken box, wide enough for `widest` so the
// row does not move when the value changes.
QLabel* valueLabel(const QString& toolTip, const QString& widest, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFrameShape(QFrame::StyledPanel);
    label->setFrameShadow(QFrame::Sunken);
    label->setAlignment(Qt::AlignCenter);
    label->setToolTip(toolTip);
    // Measured in the label's own font: if the widest text takes 60 pixels, the box gets at least
    // 72. This is a minimum, so the layout may still make the box wider.
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(widest) + kValueBoxMargin);
    label->setFixedHeight(label->fontMetrics().height() + 8);
    // It paints its own background: a new value repaints the box alone, not
    // the window and the frames behind it.
    label->setAutoFillBackground(true);
    return label;
}

// The width is fixed from the eight characters of a time plus 24 pixels for the frame and margins,
// so typing does not move the schedule grid.
QLineEdit* timeField(const QString& toolTip, QWidget* parent) {
    auto* field = new QLineEdit(QStringLiteral("00:00:00"), parent);
    field->setAlignment(Qt::AlignCenter);
    field->setToolTip(toolTip);
    field->setFixedWidth(field->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00")) + 24);
    return field;
}

// A checkable button on its own can be released by a second click. It behaves as one choice out of
// three only after createControls has put it into the exclusive group startModes.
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

QPushButton* pushButton(const QString& caption, const QString& toolTip, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setToolTip(toolTip);
    button->setMinimumWidth(88);
    return button;
}

// The timer comes back stopped with its interval set; it ticks only after someone calls start().
// The parent deletes it.
QTimer* windowTimer(int intervalMs, QObject* parent) {
    auto* timer = new QTimer(parent);
    timer->setInterval(intervalMs);
    return timer;
}

QFrame* panel(QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    return frame;
}

}  // namespace

// The order of the steps matters. The pictures must be loaded before the window icon is set and
// before layoutControls uses them, the controls must exist before they are placed or connected,
// and the station must exist before connectStation. Nothing here can report a failure; that part
// of starting up is left to Form_Load.
Form1::Form1(QWidget* parent) : QMainWindow(parent) {
    // Must run before loadPictures: the ":/olvo/" paths are found only once the library's
    // resources are registered, and an icon from an unknown path stays blank without any error.
    initShellPictures();
    // Being a child of the window, the station is deleted together with it.
    station_ = new Station(olvo::platform::programFolder(), this);
    setWindowTitle(designCaption);
    // Fixed single border, minimise and close but no maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    loadPictures();
    setWindowIcon(statusPicture[1]);
    createControls();
    layoutControls();
    createTimers();
    createTrayMenu();
    createTrayIcon();
    audioState = new AudioInput(this);
    previewState = new PreviewJobs(*this);
    connect(cmdSetup, &QPushButton::clicked, this, &Form1::cmdSetup_Click);
    connect(Command4, &QPushButton::clicked, this, &Form1::Command4_Click);
    connectStation();
    connectScheduleFields(*this);
    connectMixerControls(*this);
    connectPreview(*this);
    // The size is taken from the finished layout and then frozen, so both calls come after
    // everything is placed. A control added to the layout later would have to share the existing
    // space, because the window no longer grows.
    adjustSize();
    setFixedSize(size());
}

// The body of the destructor runs before Qt deletes the child widgets, so the schedule fields
// still exist while their handlers are taken off.
Form1::~Form1() {
    disconnectScheduleFields(*this);
}

// Index i holds icon 101 + i, so statusPicture[2] is icon103. showEncoderStatus and showOnceWait
// rely on this order. It is called from the constructor and again from Form_Load, where it
// replaces the first set.
void Form1::loadPictures() {
    for (int i = 0; i < 5; ++i)
        statusPicture[static_cast<size_t>(i)] = QIcon(QStringLiteral(":/olvo/icon%1.png").arg(101 + i));
    playPicture = QPixmap(QStringLiteral(":/olvo/bitmap101.png"));
}

// Creates the controls with their first texts, ranges and tooltips, all as children of the central
// widget. None is placed here; layoutControls does that, so a control that is to be seen needs an
// entry in both methods.
void Form1::createControls() {
    auto* central = new QWidget(this);
    setCentralWidget(central);

    lblCsatName = new QLabel(central);
    // Plain text is forced because a label otherwise guesses the format: a station name with
    // something like <b> in it would be read as markup instead of being shown as written.
    lblCsatName->setTextFormat(Qt::PlainText);
    QFont nameFont = lblCsatName->font();
    nameFont.setBold(true);
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.2);
    lblCsatName->setFont(nameFont);
    lblChannelShortName = new QLabel(central);
    lblChannelShortName->setTextFormat(Qt::PlainText);
    QFont shortFont = lblChannelShortName->font();
    shortFont.setBold(true);
    lblChannelShortName->setFont(shortFont);

    cboAudioSource = new QComboBox(central);
    cboAudioSource->setToolTip(texts::kTipSoundCard);
    // The width follows the 28 characters set below, not the entries. A long sound card name added
    // later therefore does not ask for more room than the fixed-size window has.
    cboAudioSource->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cboAudioSource->setMinimumContentsLength(28);
    cboInput = new QComboBox(central);
    cboInput->setToolTip(texts::kTipInput);
    cboInput->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cboInput->setMinimumContentsLength(28);
    cboDestLine = new QComboBox(central);
    cboDestLine->setToolTip(texts::kTipDestLine);
    // This box, the two lists and Slider2 are not put into a layout. They are hidden explicitly,
    // because a child widget without a layout would otherwise appear in the top left corner over
    // the other controls.
    cboDestLine->hide();
    List2 = new QListWidget(central);
    List2->hide();
    List3 = new QListWidget(central);
    List3->hide();
    Slider1 = new QSlider(Qt::Horizontal, central);
    Slider1->setToolTip(texts::kTipLevel);
    Slider2 = new QSlider(Qt::Horizontal, central);
    Slider2->hide();

    // Index 0 is the left channel and index 1 the right one, as the tooltips below show.
    for (size_t i = 0; i < 2; ++i) {
        Scope[i] = new ScopeBox(central);
        LEDMeter1[i] = new LedMeter(central);
    }
    Scope[0]->setToolTip(texts::kTipLeftScope);
    Scope[1]->setToolTip(texts::kTipRightScope);
    LEDMeter1[0]->setToolTip(texts::kTipLeftMeter);
    LEDMeter1[1]->setToolTip(texts::kTipRightMeter);
    cmdPlay = new QPushButton(central);
    cmdPlay->setToolTip(texts::kTipPlay);
    // A square with the height of a scope, so that the button lines up with the scopes in the same
    // row. The scopes must exist by now.
    cmdPlay->setFixedSize(Scope[0]->sizeHint().height(), Scope[0]->sizeHint().height());

    txtStartTime = timeField(texts::kTipStartTime, central);
    txtEnd = timeField(texts::kTipEnd, central);
    txtDuration = timeField(texts::kTipLength, central);
    optMost = modeButton(texts::kModeNowCaption, texts::kTipModeNow, central);
    opt1X = modeButton(texts::kModeOnceCaption, texts::kTipModeOnce, central);
    optNapi = modeButton(texts::kModeDailyCaption, texts::kTipModeDaily, central);
    startModes = new QButtonGroup(this);
    startModes->setExclusive(true);
    startModes->addButton(optMost);
    startModes->addButton(opt1X);
    startModes->addButton(optNapi);
    // Daily is the mode at the start. The schedule handlers are connected later in the
    // constructor, so they do not hear of this first choice.
    optNapi->setChecked(true);
    cmdStartEncode = new QPushButton(texts::kStartCaption, central);
    cmdStartEncode->setToolTip(texts::kTipStartStop);
    QFont startFont = cmdStartEncode->font();
    startFont.setBold(true);
    cmdStartEncode->setFont(startFont);
    cmdStartEncode->setMinimumWidth(96);
    // The button may grow in height. The schedule panel is stretched to the height of the sound
    // panel beside it, and the button takes up the spare room.
    cmdStartEncode->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);

    PrgBar1 = new QProgressBar(central);
    // A starting range only; showFigures replaces the maximum with the one the station sends.
    PrgBar1->setRange(0, 100);
    PrgBar1->setValue(0);
    PrgBar1->setTextVisible(false);
    PrgBar1->setToolTip(texts::kTipRecordedTime);
    PrgBar1->setFixedHeight(14);
    Image1 = new QLabel(central);
    Image1->setFixedSize(32, 32);
    // Matches the picture at index 0, which layoutControls puts into this label.
    Image1->setToolTip(texts::kStatusInactive);
    lblTime = valueLabel(texts::kTipTime, QStringLiteral("00:00:00"), central);
    lblDate = valueLabel(texts::kTipDate, QStringLiteral("0000.00.00."), central);
    lblBitrate = valueLabel(texts::kTipBitrate, QStringLiteral("000 Kbps"), central);
    lblDuration = valueLabel(texts::kTipRecordedTime, QStringLiteral("00:00:00"), central);
    // Room for seven digits of size. A longer figure is handled by showValue, which widens the
    // box.
    lblSize = valueLabel(texts::kTipSize, QStringLiteral("0000000 Kb"), central);

    Text1 = new QPlainTextEdit(central);
    Text1->setReadOnly(true);
    Text1->setUndoRedoEnabled(false);  // the log only grows; nothing to undo
    // With a scroll bar that came and went, the text width would change and the wrapped lines
    // would break anew.
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Text1->setMinimumHeight(170);

    cmdSetup = pushButton(texts::kSetupCaption, texts::kTipSetup, central);
    Command1 = pushButton(texts::kMediaCaption, texts::kTipMedia, central);
    Command4 = pushButton(texts::kExitCaption, texts::kTipExit, central);
    // Enter presses the focused button, as everywhere else in this system.
    for (QPushButton* button : {cmdStartEncode, cmdPlay, cmdSetup, Command1, Command4}) button->setAutoDefault(true);
}

// Puts the controls into four areas, one above the other, with the log between the status row and
// the buttons. Adding a control to a panel's layout also makes the panel its parent in place of
// the central widget, so hiding or disabling a panel would affect the controls in it.
void Form1::layoutControls() {
    QWidget* central = centralWidget();

    // Station
    auto* station = panel(central);
    auto* stationGrid = new QGridLayout(station);
    stationGrid->addWidget(captionLabel(texts::kStationLabel, station), 0, 0);
    stationGrid->addWidget(lblCsatName, 0, 1);
    stationGrid->addWidget(captionLabel(texts::kShortNameLabel, station), 0, 2);
    stationGrid->addWidget(lblChannelShortName, 0, 3);
    stationGrid->setColumnStretch(1, 1);
    // Keeps room for eight wide letters. The short name arrives through showSettings after the
    // window size is frozen, so the space has to be reserved in advance.
    lblChannelShortName->setMinimumWidth(lblChannelShortName->fontMetrics().horizontalAdvance(QStringLiteral("WWWWWWWW")));

    // Sound card, input, level, meters and scopes
    auto* sound = panel(central);
    auto* soundGrid = new QGridLayout(sound);
    soundGrid->addWidget(captionLabel(texts::kDeviceLabel, sound), 0, 0);
    soundGrid->addWidget(cboAudioSource, 0, 1);
    soundGrid->addWidget(captionLabel(texts::kInputLabel, sound), 1, 0);
    soundGrid->addWidget(cboInput, 1, 1);
    soundGrid->addWidget(Slider1, 2, 1);
    auto* meters = new QHBoxLayout;
    meters->setSpacing(4);
    // Equal stretches at both ends keep the group centred. The order is left scope, left meter,
    // right meter, right scope, so the two meters stand side by side for comparison.
    meters->addStretch(1);
    meters->addWidget(Scope[0]);
    meters->addWidget(LEDMeter1[0]);
    meters->addWidget(LEDMeter1[1]);
    meters->addWidget(Scope[1]);
    meters->addSpacing(8);
    meters->addWidget(cmdPlay);
    meters->addStretch(1);
    soundGrid->addLayout(meters, 3, 0, 1, 2);
    soundGrid->setColumnStretch(1, 1);

    // Schedule fields, start modes and the start/stop button
    auto* schedule = panel(central);
    auto* scheduleGrid = new QGridLayout(schedule);
    scheduleGrid->addWidget(captionLabel(texts::kStartLabel, schedule), 0, 0);
    scheduleGrid->addWidget(txtStartTime, 0, 1);
    scheduleGrid->addWidget(captionLabel(texts::kEndLabel, schedule), 1, 0);
    scheduleGrid->addWidget(txtEnd, 1, 1);
    scheduleGrid->addWidget(captionLabel(texts::kLengthLabel, schedule), 2, 0);
    scheduleGrid->addWidget(txtDuration, 2, 1);
    scheduleGrid->addWidget(optMost, 0, 2);
    scheduleGrid->addWidget(opt1X, 1, 2);
    scheduleGrid->addWidget(optNapi, 2, 2);
    scheduleGrid->addWidget(cmdStartEncode, 3, 0, 1, 3);
    scheduleGrid->setColumnMinimumWidth(2, 64);

    auto* upper = new QHBoxLayout;
    upper->addWidget(sound, 1);
    upper->addWidget(schedule);

    // Status row
    auto* status = panel(central);
    auto* statusGrid = new QGridLayout(status);
    // The bar spans all twelve columns of the row below: the picture in column 0, five caption and
    // value pairs in columns 1 to 10, and the empty column 11.
    statusGrid->addWidget(PrgBar1, 0, 0, 1, 12);
    statusGrid->addWidget(Image1, 1, 0, Qt::AlignCenter);
    const std::pair<QString, QLabel*> values[] = {
        {texts::kTimeLabel, lblTime},
        {texts::kDateLabel, lblDate},
        {texts::kBitrateLabel, lblBitrate},
        {texts::kRecordedTimeLabel, lblDuration},
        {texts::kFileSizeLabel, lblSize},
    };
    // Each pair takes two columns: the time caption goes to 1 and its value to 2, and the file
    // size ends at 9 and 10. Another pair would move the stretch column from 11 to 13 and the
    // bar's span from 12 to 14.
    int column = 1;
    for (const auto& [caption, value] : values) {
        statusGrid->addWidget(captionLabel(caption, status), 1, column++);
        statusGrid->addWidget(value, 1, column++);
    }
    // The empty last column takes the spare width, so the value boxes stay together at the left.
    statusGrid->setColumnStretch(11, 1);

    // Buttons
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdSetup);
    buttons->addWidget(Command1);
    buttons->addStretch(1);
    buttons->addWidget(Command4);

    auto* main = new QVBoxLayout(central);
    main->addWidget(station);
    main->addLayout(upper);
    main->addWidget(status);
    // The log is the one row with a stretch factor, so spare height goes to it.
    main->addWidget(Text1, 1);
    main->addLayout(buttons);

    // Tab order: the schedule fields and modes first, as the operator uses them.
    setTabOrder(cboAudioSource, txtStartTime);
    // Each call places its second control right after its first, so the calls form a chain and
    // must stay in this order. To insert a control, end one pair with it and begin the next pair
    // with it.
    setTabOrder(txtStartTime, txtEnd);
    setTabOrder(txtEnd, txtDuration);
    setTabOrder(txtDuration, optMost);
    setTabOrder(optMost, opt1X);
    setTabOrder(opt1X, optNapi);
    setTabOrder(optNapi, cmdStartEncode);
    setTabOrder(cmdStartEncode, cboInput);
    setTabOrder(cboInput, Slider1);
    setTabOrder(Slider1, cmdPlay);
    setTabOrder(cmdPlay, Text1);
    setTabOrder(Text1, cmdSetup);
    setTabOrder(cmdSetup, Command1);
    setTabOrder(Command1, Command4);

    cmdPlay->setIcon(QIcon(playPicture));
    // The icon size is that of the picture, so the button does not scale it down to the style's
    // default.
    cmdPlay->setIconSize(playPicture.size());
    Image1->setPixmap(statusPicture[0].pixmap(32, 32));
}

// Creates the two timers, of 3 seconds and 0.3 seconds, without starting them.
void Form1::createTimers() {
    TimerCopy = windowTimer(3000, this);
    startPreviewSub = windowTimer(300, this);
}

void Form1::createTrayMenu() {
    mnuFRM = new QMenu(this);
    mnuFRMRestore = mnuFRM->addAction(texts::kTrayRestore);
    mnuFRM->addSeparator();
    mnuFRMExit = mnuFRM->addAction(texts::kTrayExit);
    mnuFRM->setDefaultAction(mnuFRMRestore);
}

// Start-up work, done in an order where each step needs the one before. It can stop early in three
// places: the folder is locked by another process, the station refuses to start, or there is no
// sound card. In each case the steps below are skipped, so no saved card is selected and no
// schedule time is committed.
void Form1::Form_Load() {
    // The service records this station: one Olvo at a time per station folder.
    if (olvo::platform::isLockedByOthers(station_->folder() / olvo::platform::kServiceLockFile)) {
        olvo::platform::dialogs().message(
            this, {windowTitle(), texts::kFolderRunByService.arg(QString::fromStdString(station_->folder().string())),
                   olvo::platform::MessageIcon::Critical, olvo::platform::MessageButtons::Ok});
        // Only the flag is set here. No close is posted and the exit status is left alone, unlike
        // the branch for a missing sound card.
        ended_ = true;
        return;
    }
    if (!station_->startUp()) return;
    setTrayIcon(false);  // nothing to take down at start-up
    loadPictures();
    // The button holds an icon made from the earlier pixmap, so reloading the pictures does not
    // change it until it is set again.
    cmdPlay->setIcon(QIcon(playPicture));

    // Comes before the card is chosen, because that choice starts the level meter and needs its
    // timer.
    createLevelMeterTimer(*this);
    if (!fillSoundCards(*this)) {
        olvo::platform::dialogs().message(this, {windowTitle(), texts::kNoSoundCard,
                                                 olvo::platform::MessageIcon::Critical,
                                                 olvo::platform::MessageButtons::Ok});
        // Closed from the event loop, so that the program ends the usual way,
        // but with a status that tells a script or an init system it failed.
        exitStatus_ = EXIT_FAILURE;
        // An interval of 0 runs the close as soon as control is back in the event loop, after this
        // method has returned.
        QTimer::singleShot(0, this, &QWidget::close);
        return;
    }
    // Choosing the card opens its mixer, fills the input list and starts the level meter.
    cboAudioSource_Click(*this);
    // The saved input can be found only in a filled list, so this has to follow the choice of a
    // card above.
    selectSavedSoundCardAndInput();

    station_->commitStartTime();
    station_->commitEndTime();
}

// Restores the saved card first and then the input, since the input list belongs to the chosen
// card. A saved name that is no longer in its list leaves the present choice as it is.
void Form1::selectSavedSoundCardAndInput() {
    const auto exactly = Qt::MatchExactly | Qt::MatchCaseSensitive;
    const QString& card = station_->savedSoundCard;
    const QString& input = station_->savedInput;
    // The match covers the whole name including upper and lower case. The test for an empty name
    // keeps a name that was not saved from matching a blank entry.
    if (const int found = cboAudioSource->findText(card, exactly); found >= 0 && !card.isEmpty())
        cboAudioSource->setCurrentIndex(found);
    if (const int found = cboInput->findText(input, exactly); found >= 0 && !input.isEmpty())
        cboInput->setCurrentIndex(found);
}

// Runs when either list changes and sends both names, because choosing another card also changes
// the inputs. With nothing selected the index is -1, as after clearing a list, and the station
// gets an empty name.
void Form1::syncSoundChoice() {
    station_->setSoundCard(cboAudioSource->currentIndex() >= 0 ? cboAudioSource->currentText() : QString());
    station_->setInputLine(cboInput->currentIndex() >= 0 ? cboInput->currentText() : QString());
}

// ---- what the station shows -------------------------------------------------------

namespace {

// The window keeps one paragraph per line; the log speaks in CR LF line ends.
QString toWindowParagraphs(const QString& text) {
    // The pairs must be replaced before the single CRs. In the other order "a\r\nb" would first
    // become "a\n\nb", and an empty paragraph would appear between the lines.
    QString converted = text;
    converted.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    converted.replace(QChar('\r'), QChar('\n'));
    return converted;
}

}  // namespace

// Called once by the constructor, after the controls exist; a second call would double each
// connection, and each log line would then appear twice.
void Form1::connectStation() {
    using olvo::recorder::EncoderFigures;
    using olvo::recorder::EncoderStatus;
    station_->setDialogParent(this);
    connect(station_, &Station::logAppended, this, &Form1::appendLogText);
    connect(station_, &Station::logReplaced, this, &Form1::replaceLogText);
    connect(station_, &Station::captionChanged, this, &QWidget::setWindowTitle);
    connect(station_, &Station::settingsApplied, this, &Form1::showSettings);
    connect(station_, &Station::armedChanged, this, &Form1::showArmed);
    connect(station_, &Station::figuresChanged, this, &Form1::showFigures);
    connect(station_, &Station::statusShown, this, &Form1::showEncoderStatus);
    connect(station_, &Station::onceWaitReported, this, &Form1::showOnceWait);
    connect(station_, &Station::alarmChanged, this, &Form1::showAlarm);
    // The time and date go through showValue, so a date that is the same as at the last tick is
    // not painted again.
    connect(station_, &Station::clockShown, this, [this](const QString& time, const QString& date) {
        showValue(lblTime, time);
        showValue(lblDate, date);
    });
    connect(station_, &Station::scheduleLockChanged, this, [this](bool locked, bool startFieldLocked) {
        // The casts give the list one common type; without them the compiler cannot deduce it from
        // combo boxes, line edits and buttons.
        for (QWidget* control : {static_cast<QWidget*>(cboAudioSource), static_cast<QWidget*>(cboInput),
                                 static_cast<QWidget*>(txtStartTime), static_cast<QWidget*>(txtEnd),
                                 static_cast<QWidget*>(txtDuration), static_cast<QWidget*>(optMost),
                                 static_cast<QWidget*>(opt1X), static_cast<QWidget*>(optNapi)})
            control->setEnabled(!locked);
        // Comes after the loop so that it has the last word: with locked false and
        // startFieldLocked true, the other seven controls are enabled and the start time alone
        // stays disabled.
        if (startFieldLocked) txtStartTime->setEnabled(false);
    });
    connect(station_, &Station::startModesLocked, this, [this] {
        // Disables only. The mode buttons come back with the next scheduleLockChanged that carries
        // locked as false.
        for (QPushButton* mode : {optMost, opt1X, optNapi}) mode->setEnabled(false);
    });
    // The clock's tick begins with the level sliders; without a selected
    // control the rest of that tick is skipped.
    station_->setClockTickPrelude([this] { return showLevels(*this); });
    // The click goes straight to the station. The caption does not change here but when
    // armedChanged comes back to showArmed, so a refused start leaves "&Start" in place.
    connect(cmdStartEncode, &QPushButton::clicked, station_, &Station::cmdStartEncode_Click);
    // Connected before Form_Load fills the lists, so a selection made by the program reaches the
    // station just as the operator's does.
    connect(cboAudioSource, &QComboBox::currentIndexChanged, this, &Form1::syncSoundChoice);
    connect(cboInput, &QComboBox::currentIndexChanged, this, &Form1::syncSoundChoice);
}

// Inserts through a cursor of its own, so the text goes to the end even if the operator has
// clicked or selected something further up. No line end is added: the text must bring its own, or
// the next entry continues on the same line.
void Form1::appendLogText(const QString& windowText) {
    QTextCursor end(Text1->document());
    end.movePosition(QTextCursor::End);
    end.insertText(toWindowParagraphs(windowText));
    // Caret to the end, so that the newest line is in view.
    Text1->moveCursor(QTextCursor::End);
    Text1->ensureCursorVisible();
}

void Form1::replaceLogText(const QString& text) { Text1->setPlainText(toWindowParagraphs(text)); }

// The signal carries no values, so both names are read from the station, which must hold the new
// ones before it emits.
void Form1::showSettings() {
    lblCsatName->setText(station_->channelName);
    lblChannelShortName->setText(station_->channelShortName);
}

// Changes the caption alone; the schedule controls are locked and freed by a separate signal,
// scheduleLockChanged.
void Form1::showArmed(bool armed) { cmdStartEncode->setText(armed ? texts::kStopCaption : texts::kStartCaption); }

// The figures and the clock change several times a second. Their boxes keep
// the size the window gave them when it was first shown, so a new text is
// painted in its own box without the whole window being laid out again; a
// text too wide for its box widens it (and the window is laid out once).
void Form1::freezeValueBoxes() {
    // The first call alone has an effect. It must come after the window has been laid out, because
    // size() has no useful value before that.
    if (valueBoxesFrozen_) return;
    valueBoxesFrozen_ = true;
    for (QLabel* box : {lblTime, lblDate, lblBitrate, lblDuration, lblSize}) box->setFixedSize(box->size());
}

void Form1::showValue(QLabel* box, const QString& text) {
    const QString shown = box->text();
    // Setting an equal text again would cost a repaint at each tick, so it stops here.
    if (shown == text) return;
    // Measured only when the text grows: the same number of digits fits.
    if (valueBoxesFrozen_ && text.size() > shown.size()) {
        // If the new text measures 70 pixels, 82 are needed, and a box of 72 is widened to 82
        // before the text goes in. A shorter text later does not narrow it again. Before the boxes
        // are frozen the layout makes the room, so nothing is measured.
        const int needed = box->fontMetrics().horizontalAdvance(text) + kValueBoxMargin;
        if (needed > box->width()) box->setFixedWidth(needed);
    }
    box->setText(text);
}

void Form1::showFigures(const olvo::recorder::EncoderFigures& figures) {
    showValue(lblSize, figures.size);
    showValue(lblDuration, figures.duration);
    showValue(lblBitrate, figures.bitrate);
    // The maximum goes first because a progress bar ignores a value outside its range. With the
    // old range at 100, a progress of 200 out of 3600 would be dropped if it were set before the
    // new maximum. A maximum of 0 turns the bar into a busy indicator.
    PrgBar1->setMaximum(figures.progressMaximum);
    PrgBar1->setValue(figures.progress);
}

void Form1::showEncoderStatus(olvo::recorder::EncoderStatus status) {
    using olvo::recorder::EncoderStatus;
    // Index into statusPicture (icons 101..105).
    const std::size_t index = status == EncoderStatus::Error     ? 2   // icon 103, red
                              : status == EncoderStatus::Waiting ? 3   // icon 104, dark green
                              : status == EncoderStatus::Recording ? 4  // icon 105, bright green
                                                                   : 0;  // icon 101, yellow
    const QIcon& picture = statusPicture[index];
    const QString text = olvo::recorder::encoderStatusText(status);
    // The picture in the window is changed only for a new status. The icons below are outside this
    // test, because the window may have been minimised since the last change and must then catch
    // up with a status that is the same as before.
    if (index != shownStatus_) {
        Image1->setPixmap(picture.pixmap(Image1->size()));
        Image1->setToolTip(text);
        shownStatus_ = index;
    }
    // Minimised or in the tray, the window's icon and the tray icon show it.
    if (isMinimisedOrInTray()) {
        // Copies of an icon share one cache key, so equal keys mean that this picture is already
        // the window's icon and need not be set again.
        if (windowIcon().cacheKey() != picture.cacheKey()) setWindowIcon(picture);
        modifyTrayIcon(picture, text);
    }
}

// Minimised, the window's icon tells the operator that nothing is recorded.
void Form1::showOnceWait() {
    // With the window open there is nothing to do. Otherwise both icons get the picture used for
    // Waiting, while the status image and shownStatus_ stay untouched.
    if (!isMinimisedOrInTray()) return;
    setWindowIcon(statusPicture[3]);
    // The tray text is the status image's tooltip, that is, the text of the status last shown
    // there.
    modifyTrayIcon(statusPicture[3], Image1->toolTip());
}
