#include "recorder/shell/form1.h"

#include "platform/services/dialogs.h"
#include "platform/services/program_folder.h"
#include "recorder/audio/audio_input.h"
#include "recorder/audio/level_meter.h"
#include "recorder/audio/mixer_lines.h"
#include "recorder/preview/preview_jobs.h"
#include "recorder/preview/preview_playback.h"
#include "recorder/recording/schedule_fields.h"
#include "recorder/recording/start_encoder.h"
#include "recorder/recording/start_stop.h"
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
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>

// Resources of a static library are registered by hand (outside any namespace).
static void initShellPictures() { Q_INIT_RESOURCE(shell_pictures); }

namespace texts = olvo::recorder::texts;

namespace {

QLabel* captionLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// A read-only value shown in a sunken box, wide enough for `widest` so the
// row does not move when the value changes.
QLabel* valueLabel(const QString& toolTip, const QString& widest, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFrameShape(QFrame::StyledPanel);
    label->setFrameShadow(QFrame::Sunken);
    label->setAlignment(Qt::AlignCenter);
    label->setToolTip(toolTip);
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(widest) + 12);
    label->setFixedHeight(label->fontMetrics().height() + 8);
    return label;
}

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

QPushButton* pushButton(const QString& caption, const QString& toolTip, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setToolTip(toolTip);
    button->setMinimumWidth(88);
    return button;
}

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

Form1::Form1(QWidget* parent) : QMainWindow(parent) {
    initShellPictures();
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
    connectScheduleFields(*this);
    connectMixerControls(*this);
    connectRecordingControl(*this);
    connectPreview(*this);
    adjustSize();
    setFixedSize(size());
}

Form1::~Form1() {
    disconnectScheduleFields(*this);
}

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

    cboAudioSource = new QComboBox(central);
    cboAudioSource->setToolTip(texts::kTipSoundCard);
    cboAudioSource->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cboAudioSource->setMinimumContentsLength(28);
    cboInput = new QComboBox(central);
    cboInput->setToolTip(texts::kTipInput);
    cboInput->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cboInput->setMinimumContentsLength(28);
    cboDestLine = new QComboBox(central);
    cboDestLine->setToolTip(texts::kTipDestLine);
    cboDestLine->hide();
    List2 = new QListWidget(central);
    List2->hide();
    List3 = new QListWidget(central);
    List3->hide();
    Slider1 = new QSlider(Qt::Horizontal, central);
    Slider1->setToolTip(texts::kTipLevel);
    Slider2 = new QSlider(Qt::Horizontal, central);
    Slider2->hide();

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
    optNapi->setChecked(true);
    cmdStartEncode = new QPushButton(texts::kStartCaption, central);
    cmdStartEncode->setToolTip(texts::kTipStartStop);
    QFont startFont = cmdStartEncode->font();
    startFont.setBold(true);
    cmdStartEncode->setFont(startFont);
    cmdStartEncode->setMinimumWidth(96);
    cmdStartEncode->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);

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
    Command1 = pushButton(texts::kMediaCaption, texts::kTipMedia, central);
    Command4 = pushButton(texts::kExitCaption, texts::kTipExit, central);
    // Enter presses the focused button, as everywhere else in this system.
    for (QPushButton* button : {cmdStartEncode, cmdPlay, cmdSetup, Command1, Command4}) button->setAutoDefault(true);
}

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
    setTabOrder(cboAudioSource, txtStartTime);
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
    cmdPlay->setIconSize(playPicture.size());
    Image1->setPixmap(statusPicture[0].pixmap(32, 32));
}

void Form1::createTimers() {
    Timer1 = windowTimer(300, this);
    Timer2 = windowTimer(1000, this);
    preStartSub = windowTimer(3000, this);
    startSub = windowTimer(300, this);
    TimerCopy = windowTimer(3000, this);
    startPreviewSub = windowTimer(300, this);
    Timer2->start();
}

void Form1::createTrayMenu() {
    mnuFRM = new QMenu(this);
    mnuFRMRestore = mnuFRM->addAction(texts::kTrayRestore);
    mnuFRM->addSeparator();
    mnuFRMExit = mnuFRM->addAction(texts::kTrayExit);
    mnuFRM->setDefaultAction(mnuFRMRestore);
}

QString Form1::missingfile() const {
    QString result;
    for (const QString& path : {encVideo, fileMPlayer}) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path.toStdString(), ec)) result += QStringLiteral("\r\n") + path;
    }
    return result;
}

void Form1::createMediaFolder() {
    std::error_code ec;
    const std::filesystem::path folder = mediaDir.toStdString();
    if (std::filesystem::is_directory(folder, ec)) return;
    std::filesystem::create_directory(folder, ec);
    if (ec)
        pendingProblems_ << texts::kMediaFolderNotMade
                                .arg(mediaDir, QString::fromLocal8Bit(ec.message()));
}

void Form1::Form_Load() {
    // Touching the encoder checks that it is installed; without it the program cannot record.
    try {
        touchEncoder(*this);
    } catch (const olvo::encoder::EncoderError&) {
        reportEncoderMissing(*this);
        return;
    }
    setTrayIcon(false);  // nothing to take down at start-up
    iniFile = QStringLiteral("olvo.ini");
    loadPictures();
    cmdPlay->setIcon(QIcon(playPicture));
    encoderError = false;

    readSettings();
    const QString missing = missingfile();
    if (!missing.isEmpty())
        olvo::platform::dialogs().message(
            this, {windowTitle(), texts::kMissingFiles + QChar('\r') + missing,
                   olvo::platform::MessageIcon::None, olvo::platform::MessageButtons::Ok});

    createMediaFolder();
    setWindowTitle(channelName);
    lblCsatName->setText(channelName);
    lblChannelShortName->setText(channelShortName);
    dateStamp = dateText().remove(QChar('.'));
    openLog();

    stateFileName = QString::fromStdString(
        (olvo::platform::programFolder() / (channelShortName + QStringLiteral(".ini")).toStdString()).string());
    std::error_code ec;
    if (!std::filesystem::exists(stateFileName.toStdString(), ec)) saveLastState();

    logStartHeader();
    logEvent(texts::kReadingLastState + channelShortName + QStringLiteral(".ini"));
    logPendingProblems();
    restoreLastState();

    createLevelMeterTimer(*this);
    if (!fillSoundCards(*this)) {
        olvo::platform::dialogs().message(this, {windowTitle(), texts::kNoSoundCard,
                                                 olvo::platform::MessageIcon::Critical,
                                                 olvo::platform::MessageButtons::Ok});
        // Closed from the event loop, so that the program ends the usual way.
        QTimer::singleShot(0, this, &QWidget::close);
        return;
    }
    // Choosing the card opens its mixer, fills the input list and starts the level meter.
    cboAudioSource_Click(*this);
    selectSavedSoundCardAndInput();

    commitStartTime(*this);
    commitEndTime(*this);
}

void Form1::logPendingProblems() {
    for (const QString& problem : std::as_const(pendingProblems_)) logEvent(problem);
    pendingProblems_.clear();
}
