#include "recorder/window/main_window.h"

#include "platform/services/dialogs.h"
#include "platform/services/program_ending.h"
#include "recorder/core/station_folder.h"
#include "platform/services/program_folder.h"
#include "recorder/window/controls.h"
#include "recorder/window/level_meter_panel.h"
#include "recorder/window/led_meter.h"
#include "recorder/window/preview_controller.h"
#include "recorder/window/schedule_editor.h"
#include "recorder/window/scope_box.h"
#include "recorder/window/settings_dialog.h"
#include "recorder/window/sound_card_panel.h"
#include "recorder/window/texts.h"
#include "recorder/window/tray_icon.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdlib>

// Resources of a static library are registered by hand (outside any namespace).
static void initWindowPictures() { Q_INIT_RESOURCE(window_pictures); }

namespace texts = olvo::recorder::texts;

namespace {

QLabel* captionLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

constexpr int kValueBoxMargin = 12;  // the sunken frame and a little air around the text

// A read-only value shown in a sunken box, wide enough for `widest` so the
// row does not move when the value changes.
QLabel* valueLabel(const QString& toolTip, const QString& widest, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFrameShape(QFrame::StyledPanel);
    label->setFrameShadow(QFrame::Sunken);
    label->setAlignment(Qt::AlignCenter);
    label->setToolTip(toolTip);
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(widest) + kValueBoxMargin);
    label->setFixedHeight(label->fontMetrics().height() + 8);
    // It paints its own background: a new value repaints the box alone, not
    // the window and the frames behind it.
    label->setAutoFillBackground(true);
    return label;
}

QFrame* panel(QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    return frame;
}

}  // namespace

Form1::Form1(QWidget* parent) : QMainWindow(parent) {
    initWindowPictures();
    station_ = new Station(olvo::platform::programFolder(), this);
    setWindowTitle(Station::designCaption);
    // Fixed single border, minimise and close but no maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    loadPictures();
    setWindowIcon(statusPicture[1]);
    createControls();
    layoutControls();
    tray_ = new TrayIcon(*this, statusPicture[1], [this] { return ending_; });
    connect(cmdSetup, &QPushButton::clicked, this, &Form1::cmdSetup_Click);
    connect(Command4, &QPushButton::clicked, this, &Form1::Command4_Click);
    connectStation();
    schedule_->connectFields();
    soundCards_->connectControls();
    preview_->connectControls();
    adjustSize();
    setFixedSize(size());
}

Form1::~Form1() { schedule_->stopFocusHandling(); }

void Form1::loadPictures() {
    for (int i = 0; i < 5; ++i)
        statusPicture[static_cast<size_t>(i)] = QIcon(QStringLiteral(":/olvo/icon%1.png").arg(101 + i));
    playPicture = QPixmap(QStringLiteral(":/olvo/bitmap101.png"));
}

void Form1::createControls() {
    auto* central = new QWidget(this);
    setCentralWidget(central);

    lblCsatName = new QLabel(central);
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

    // The components make their own controls; the level-meter panel comes
    // first, since the sound-card panel restarts it when the card changes.
    levelMeter_ = new LevelMeterPanel(*station_, central, this);
    soundCards_ = new SoundCardPanel(*station_, *levelMeter_, central, this);
    preview_ = new PreviewController(*station_, central, this);
    const int meterHeight = levelMeter_->Scope[0]->sizeHint().height();
    preview_->cmdPlay->setFixedSize(meterHeight, meterHeight);
    schedule_ = new ScheduleEditor(*station_, central, this);

    PrgBar1 = new QProgressBar(central);
    PrgBar1->setRange(0, 100);
    PrgBar1->setValue(0);
    PrgBar1->setTextVisible(false);
    PrgBar1->setToolTip(texts::kTipRecordedTime);
    PrgBar1->setFixedHeight(14);
    Image1 = new QLabel(central);
    Image1->setFixedSize(32, 32);
    Image1->setToolTip(texts::kStatusInactive);
    lblTime = valueLabel(texts::kTipTime, QStringLiteral("00:00:00"), central);
    lblDate = valueLabel(texts::kTipDate, QStringLiteral("0000.00.00."), central);
    lblBitrate = valueLabel(texts::kTipBitrate, QStringLiteral("000 Kbps"), central);
    lblDuration = valueLabel(texts::kTipRecordedTime, QStringLiteral("00:00:00"), central);
    lblSize = valueLabel(texts::kTipSize, QStringLiteral("0000000 Kb"), central);

    Text1 = new QPlainTextEdit(central);
    Text1->setReadOnly(true);
    Text1->setUndoRedoEnabled(false);  // the log only grows; nothing to undo
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Text1->setMinimumHeight(170);

    cmdSetup = pushButton(texts::kSetupCaption, texts::kTipSetup, central);
    Command4 = pushButton(texts::kExitCaption, texts::kTipExit, central);
    // Enter presses the focused button, as everywhere else in this system.
    for (QPushButton* button :
         {schedule_->cmdStartEncode, preview_->cmdPlay, cmdSetup, preview_->Command1, Command4})
        button->setAutoDefault(true);
}

void Form1::layoutControls() {
    QWidget* central = centralWidget();
    SoundCardPanel& cards = *soundCards_;
    LevelMeterPanel& meter = *levelMeter_;
    ScheduleEditor& schedule = *schedule_;
    QPushButton* const cmdPlay = preview_->cmdPlay;
    QPushButton* const Command1 = preview_->Command1;

    // Station
    auto* station = panel(central);
    auto* stationGrid = new QGridLayout(station);
    stationGrid->addWidget(captionLabel(texts::kStationLabel, station), 0, 0);
    stationGrid->addWidget(lblCsatName, 0, 1);
    stationGrid->addWidget(captionLabel(texts::kShortNameLabel, station), 0, 2);
    stationGrid->addWidget(lblChannelShortName, 0, 3);
    stationGrid->setColumnStretch(1, 1);
    lblChannelShortName->setMinimumWidth(lblChannelShortName->fontMetrics().horizontalAdvance(QStringLiteral("WWWWWWWW")));

    // Sound card, input, level, meters and scopes
    auto* sound = panel(central);
    auto* soundGrid = new QGridLayout(sound);
    soundGrid->addWidget(captionLabel(texts::kDeviceLabel, sound), 0, 0);
    soundGrid->addWidget(cards.cboAudioSource, 0, 1);
    soundGrid->addWidget(captionLabel(texts::kInputLabel, sound), 1, 0);
    soundGrid->addWidget(cards.cboInput, 1, 1);
    soundGrid->addWidget(cards.Slider1, 2, 1);
    auto* meters = new QHBoxLayout;
    meters->setSpacing(4);
    meters->addStretch(1);
    meters->addWidget(meter.Scope[0]);
    meters->addWidget(meter.LEDMeter1[0]);
    meters->addWidget(meter.LEDMeter1[1]);
    meters->addWidget(meter.Scope[1]);
    meters->addSpacing(8);
    meters->addWidget(cmdPlay);
    meters->addStretch(1);
    soundGrid->addLayout(meters, 3, 0, 1, 2);
    soundGrid->setColumnStretch(1, 1);

    // Schedule fields, start modes and the start/stop button
    auto* schedulePanel = panel(central);
    auto* scheduleGrid = new QGridLayout(schedulePanel);
    scheduleGrid->addWidget(captionLabel(texts::kStartLabel, schedulePanel), 0, 0);
    scheduleGrid->addWidget(schedule.txtStartTime, 0, 1);
    scheduleGrid->addWidget(captionLabel(texts::kEndLabel, schedulePanel), 1, 0);
    scheduleGrid->addWidget(schedule.txtEnd, 1, 1);
    scheduleGrid->addWidget(captionLabel(texts::kLengthLabel, schedulePanel), 2, 0);
    scheduleGrid->addWidget(schedule.txtDuration, 2, 1);
    scheduleGrid->addWidget(schedule.optMost, 0, 2);
    scheduleGrid->addWidget(schedule.opt1X, 1, 2);
    scheduleGrid->addWidget(schedule.optNapi, 2, 2);
    scheduleGrid->addWidget(schedule.cmdStartEncode, 3, 0, 1, 3);
    scheduleGrid->setColumnMinimumWidth(2, 64);

    auto* upper = new QHBoxLayout;
    upper->addWidget(sound, 1);
    upper->addWidget(schedulePanel);

    // Status row
    auto* status = panel(central);
    auto* statusGrid = new QGridLayout(status);
    statusGrid->addWidget(PrgBar1, 0, 0, 1, 12);
    statusGrid->addWidget(Image1, 1, 0, Qt::AlignCenter);
    const std::pair<QString, QLabel*> values[] = {
        {texts::kTimeLabel, lblTime},
        {texts::kDateLabel, lblDate},
        {texts::kBitrateLabel, lblBitrate},
        {texts::kRecordedTimeLabel, lblDuration},
        {texts::kFileSizeLabel, lblSize},
    };
    int column = 1;
    for (const auto& [caption, value] : values) {
        statusGrid->addWidget(captionLabel(caption, status), 1, column++);
        statusGrid->addWidget(value, 1, column++);
    }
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
    main->addWidget(Text1, 1);
    main->addLayout(buttons);

    // Tab order: the schedule fields and modes first, as the operator uses them.
    setTabOrder(cards.cboAudioSource, schedule.txtStartTime);
    setTabOrder(schedule.txtStartTime, schedule.txtEnd);
    setTabOrder(schedule.txtEnd, schedule.txtDuration);
    setTabOrder(schedule.txtDuration, schedule.optMost);
    setTabOrder(schedule.optMost, schedule.opt1X);
    setTabOrder(schedule.opt1X, schedule.optNapi);
    setTabOrder(schedule.optNapi, schedule.cmdStartEncode);
    setTabOrder(schedule.cmdStartEncode, cards.cboInput);
    setTabOrder(cards.cboInput, cards.Slider1);
    setTabOrder(cards.Slider1, cmdPlay);
    setTabOrder(cmdPlay, Text1);
    setTabOrder(Text1, cmdSetup);
    setTabOrder(cmdSetup, Command1);
    setTabOrder(Command1, Command4);

    cmdPlay->setIcon(QIcon(playPicture));
    cmdPlay->setIconSize(playPicture.size());
    Image1->setPixmap(statusPicture[0].pixmap(32, 32));
}

void Form1::Form_Load() {
    // The service records this station: one Olvo at a time per station folder.
    const olvo::recorder::FolderClaim claim =
        olvo::recorder::claimStationFolder(station_->folder(), olvo::recorder::FrontEnd::Window, QString());
    if (claim.refused == olvo::recorder::FolderClaim::Refused::RunByService) {
        olvo::platform::dialogs().message(
            this, {windowTitle(), texts::kFolderRunByService.arg(QString::fromStdString(station_->folder().string())),
                   olvo::platform::MessageIcon::Critical, olvo::platform::MessageButtons::Ok});
        ended_ = true;
        return;
    }
    if (!station_->startUp()) return;
    tray_->setTrayIcon(false);  // nothing to take down at start-up
    loadPictures();
    preview_->cmdPlay->setIcon(QIcon(playPicture));

    levelMeter_->createTimer();
    if (!soundCards_->fillSoundCards()) {
        olvo::platform::dialogs().message(this, {windowTitle(), texts::kNoSoundCard,
                                                 olvo::platform::MessageIcon::Critical,
                                                 olvo::platform::MessageButtons::Ok});
        // Closed from the event loop, so that the program ends the usual way,
        // but with a status that tells a script or an init system it failed.
        exitStatus_ = EXIT_FAILURE;
        QTimer::singleShot(0, this, &QWidget::close);
        return;
    }
    // The station watches the card chosen for its losses and returns (the
    // meter tells the operator when it cannot be opened).
    station_->watchCard(false);
    // Choosing the card opens its mixer, fills the input list and starts the level meter.
    soundCards_->chooseCard();
    soundCards_->selectSaved(station_->savedSoundCard(), station_->savedInput());

    station_->commitLastSchedule();
}

void Form1::pressStartAtLaunch() {
    if (const auto refusal = station_->pressStartAtLaunch()) schedule_->tellRefusal(*refusal);
}

// ---- what the station shows -------------------------------------------------------

namespace {

// The window keeps one paragraph per line; the log speaks in CR LF line ends.
QString toWindowParagraphs(const QString& text) {
    QString converted = text;
    converted.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    converted.replace(QChar('\r'), QChar('\n'));
    return converted;
}

}  // namespace

void Form1::connectStation() {
    using olvo::recorder::EncoderFigures;
    using olvo::recorder::EncoderStatus;
    connect(station_, &Station::operatorMessage, this, [this](const QString& text, olvo::platform::MessageIcon icon) {
        olvo::platform::dialogs().message(this, {station_->caption(), text, icon, olvo::platform::MessageButtons::Ok});
    });
    connect(station_, &Station::fatalFailure, this, [] { olvo::platform::endProgramAtOnce(); });
    connect(station_, &Station::logAppended, this, &Form1::appendLogText);
    connect(station_, &Station::logReplaced, this, &Form1::replaceLogText);
    connect(station_, &Station::captionChanged, this, &QWidget::setWindowTitle);
    connect(station_, &Station::settingsApplied, this, &Form1::showSettings);
    connect(station_, &Station::armedChanged, schedule_, &ScheduleEditor::showArmed);
    connect(station_, &Station::figuresChanged, this, &Form1::showFigures);
    connect(station_, &Station::statusShown, this, &Form1::showEncoderStatus);
    connect(station_, &Station::onceWaitReported, this, &Form1::showOnceWait);
    connect(station_, &Station::alarmChanged, tray_, &TrayIcon::showAlarm);
    connect(station_, &Station::clockShown, this, [this](const QString& time, const QString& date) {
        showValue(lblTime, time);
        showValue(lblDate, date);
    });
    connect(station_, &Station::scheduleLockChanged, this, &Form1::lockSchedule);
    connect(station_, &Station::startModesLocked, schedule_, &ScheduleEditor::lockStartModes);
    // The clock's tick begins with the level sliders; without a selected
    // control the rest of that tick is skipped.
    station_->setClockTickPrelude([cards = soundCards_] { return cards->showLevels(); });
    connect(schedule_->cmdStartEncode, &QPushButton::clicked, schedule_, &ScheduleEditor::startStopPressed);
}

// A pending or running recording locks the card, the input and the schedule.
void Form1::lockSchedule(bool locked, bool startFieldLocked) {
    soundCards_->cboAudioSource->setEnabled(!locked);
    soundCards_->cboInput->setEnabled(!locked);
    schedule_->lockFields(locked, startFieldLocked);
}

void Form1::appendLogText(const QString& windowText) {
    QTextCursor end(Text1->document());
    end.movePosition(QTextCursor::End);
    end.insertText(toWindowParagraphs(windowText));
    // Caret to the end, so that the newest line is in view.
    Text1->moveCursor(QTextCursor::End);
    Text1->ensureCursorVisible();
}

void Form1::replaceLogText(const QString& text) { Text1->setPlainText(toWindowParagraphs(text)); }

void Form1::showSettings() {
    lblCsatName->setText(station_->settings().channelName);
    lblChannelShortName->setText(station_->settings().channelShortName);
}

// The figures and the clock change several times a second. Their boxes keep
// the size the window gave them when it was first shown, so a new text is
// painted in its own box without the whole window being laid out again; a
// text too wide for its box widens it (and the window is laid out once).
void Form1::freezeValueBoxes() {
    if (valueBoxesFrozen_) return;
    valueBoxesFrozen_ = true;
    for (QLabel* box : {lblTime, lblDate, lblBitrate, lblDuration, lblSize}) box->setFixedSize(box->size());
}

void Form1::showValue(QLabel* box, const QString& text) {
    const QString shown = box->text();
    if (shown == text) return;
    // Measured only when the text grows: the same number of digits fits.
    if (valueBoxesFrozen_ && text.size() > shown.size()) {
        const int needed = box->fontMetrics().horizontalAdvance(text) + kValueBoxMargin;
        if (needed > box->width()) box->setFixedWidth(needed);
    }
    box->setText(text);
}

void Form1::showFigures(const olvo::recorder::EncoderFigures& figures) {
    showValue(lblSize, figures.size);
    showValue(lblDuration, figures.duration);
    showValue(lblBitrate, figures.bitrate);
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
    if (index != shownStatus_) {
        Image1->setPixmap(picture.pixmap(Image1->size()));
        Image1->setToolTip(text);
        shownStatus_ = index;
    }
    // Minimised or in the tray, the window's icon and the tray icon show it.
    if (tray_->isMinimisedOrInTray()) {
        if (windowIcon().cacheKey() != picture.cacheKey()) setWindowIcon(picture);
        tray_->modifyTrayIcon(picture, text);
    }
}

// Minimised, the window's icon tells the operator that nothing is recorded.
void Form1::showOnceWait() {
    if (!tray_->isMinimisedOrInTray()) return;
    setWindowIcon(statusPicture[3]);
    tray_->modifyTrayIcon(statusPicture[3], Image1->toolTip());
}

// ---- the settings dialog, and the window's states --------------------------------

void Form1::cmdSetup_Click() {
    if (!settingsDialog_) {
        settingsDialog_ = new Form2(*station_, *this);
        // From the event loop: the manager finishes its iconify first.
        connect(settingsDialog_, &Form2::minimisedWhileOpen, this, &Form1::bringBackWithSettingsDialog,
                Qt::QueuedConnection);
    }
    settingsDialog_->openOverOwner();
}

bool Form1::isSettingsDialogShown() const { return settingsDialog_ && settingsDialog_->isVisible(); }

// While the settings dialog is open nothing is minimised: a window manager
// that iconifies the dialog together with its owner (openbox does) would
// leave the dialog where only Alt+Tab finds it, and the owner greyed out in
// the tray. Both come back, the dialog on top.
void Form1::bringBackWithSettingsDialog() {
    if (ending_ || !isSettingsDialogShown()) return;
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    if (settingsDialog_->isMinimized())
        settingsDialog_->setWindowState(settingsDialog_->windowState() & ~Qt::WindowMinimized);
    settingsDialog_->raise();
    settingsDialog_->activateWindow();
}

void Form1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    freezeValueBoxes();
    fitMeterTickToWindow();
}

void Form1::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    fitMeterTickToWindow();
}

void Form1::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) fitMeterTickToWindow();
    if (event->type() != QEvent::WindowStateChange || ending_) return;
    if (isMinimized()) {
        // From the event loop: the manager finishes its iconify first.
        if (isSettingsDialogShown()) QTimer::singleShot(0, this, &Form1::bringBackWithSettingsDialog);
        else tray_->setTrayIcon(true);
        return;
    }
    // A hidden window's state is set by the move into the tray, not by the operator.
    if (isHidden()) return;
    tray_->backInView();  // brought back before it was withdrawn
    // Back in view: the loudspeaker again instead of a status picture.
    setWindowIcon(statusPicture[1]);
    tray_->setTrayIcon(false);
}

// The meter's tick follows the window: on the screen, or hidden in the tray or minimised.
void Form1::fitMeterTickToWindow() { levelMeter_->fitTickToWindow(isVisible() && !isMinimized()); }

