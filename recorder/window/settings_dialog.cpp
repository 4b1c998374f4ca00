/*
 * Shows a station's settings to the operator and hands the edited values back to the station.
 * openOverOwner disables the main window's central widget and has Form_Load copy the station's
 * current values into the fields. Edits then stay in the widgets, except the media folder, which
 * is kept in mediaFolder_ and mirrored in txtMedia, and the time code box, whose clicks go to the
 * station at once. OK checks the short name and the extra choices, saves the settings and then the
 * extra choices, and closes only when nothing was refused. OK, Cancel and the close box all end in
 * backToMainWindow, which enables the central widget again.
 */
#include "recorder/window/settings_dialog.h"

#include "platform/services/dialogs.h"
#include "recorder/window/texts.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStorageInfo>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace texts = olvo::recorder::texts;

namespace {

using olvo::platform::dialogs;

QLabel* fieldLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QPushButton* browseButton(QWidget* parent) {
    auto* button = new QPushButton(texts::kBrowseCaption, parent);
    button->setToolTip(texts::kTipBrowse);
    // The width follows the caption in the button's own font plus 20 pixels, so a caption 15
    // pixels wide gives a button of 35.
    button->setFixedWidth(button->fontMetrics().horizontalAdvance(texts::kBrowseCaption) + 20);
    return button;
}

// Offset of the dialog from the main window's corner (300 twips).
constexpr int kOffset = 20;

}  // namespace

Form2::Form2(olvo::recorder::Station& station, QMainWindow& owner)
    : QDialog(&owner), station_(station), owner_(owner) {
    setWindowTitle(caption);
    // Fixed single border with a close box; no minimise or maximise.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Owned by the main window, which takes no input while the dialog is open;
    // the dialog itself is modeless (nothing waits for it).
    setWindowModality(Qt::WindowModal);
    // The order matters: the layout places widgets that createControls has made, and the
    // connections below dereference them.
    createControls();
    layoutControls();
    connect(cmdSave, &QPushButton::clicked, this, &Form2::cmdSave_Click);
    connect(cmdExit, &QPushButton::clicked, this, &Form2::cmdExit_Click);
    connect(cmdVideo, &QPushButton::clicked, this, &Form2::cmdVideo_Click);
    connect(cmdMPlyer, &QPushButton::clicked, this, &Form2::cmdMPlyer_Click);
    // A click comes from the operator only. Form_Load's setChecked does not raise it, so loading
    // the dialog never writes back to the station.
    connect(chkTimecode, &QCheckBox::clicked, this,
            [this](bool checked) { station_.setMakeTimecode(checked); });
    // This signal also comes when the entry already shown is picked again, which takes the tree
    // back to that drive's root.
    connect(drvMedia, &QComboBox::activated, this, &Form2::drvMedia_Change);
    // The selection model exists only since createControls gave the tree its model. Setting
    // another model later would bring a new selection model and leave this connection behind.
    connect(dirMedia->selectionModel(), &QItemSelectionModel::currentChanged, this, &Form2::dirMedia_Change);
    // The folder tree is read in the background: once the folders above the
    // media folder are read, it can be opened down to it.
    connect(folders_, &QFileSystemModel::directoryLoaded, this, [this](const QString& loaded) {
        // With a media folder of /srv/media, the loading of "/" or "/srv" passes this test and
        // scrolls the tree, while "/home" is ignored. mediaFolder_ is read at the time of the
        // signal, so a folder picked meanwhile is the one scrolled to.
        if (!mediaFolder_.startsWith(loaded)) return;
        const QModelIndex folder = folders_->index(mediaFolder_);
        if (folder.isValid()) dirMedia->scrollTo(folder, QAbstractItemView::PositionAtCenter);
    });
    adjustSize();
    // Each dimension is raised to its minimum separately and then fixed: a layout asking for 600 x
    // 200 gives a dialog of 600 x 265.
    setFixedSize(size().expandedTo(QSize(455, 265)));
}

// Makes most of the widgets, each with the dialog as parent, which deletes them. The watching
// fields are made later, by createWatchingFields, during the layout.
void Form2::createControls() {
    txtCsatName = new QLineEdit(this);
    txtChannelShortName = new QLineEdit(this);
    txtChannelShortName->setToolTip(texts::kTipShortName);
    txtVideo = new QLineEdit(this);
    txtVideo->setToolTip(texts::kTipVideo);
    cmdVideo = browseButton(this);
    txtMPlayer = new QLineEdit(this);
    txtMPlayer->setToolTip(texts::kTipPlayer);
    cmdMPlyer = browseButton(this);
    chkTimecode = new QCheckBox(texts::kMakeTimecode, this);
    chkContinuous = new QCheckBox(texts::kContinuous, this);
    chkContinuous->setToolTip(texts::kTipContinuous);
    cboFileLength = new QComboBox(this);
    cboFileLength->setToolTip(texts::kTipContinuous);
    // The seconds travel as item data: showFileLength finds an entry by them and extraChoices
    // reads them back, so the names can be reworded freely.
    for (const auto& [name, seconds] : {std::pair{texts::kQuarterHour, 900}, std::pair{texts::kHalfHour, 1800},
                                        std::pair{texts::kOneHour, 3600}, std::pair{texts::kOneDay, 86400}})
        cboFileLength->addItem(name, seconds);
    // Unlike a click, this signal also follows a setChecked from code, but only when the state
    // really changes.
    connect(chkContinuous, &QCheckBox::toggled, cboFileLength, &QWidget::setEnabled);
    txtMedia = new QLineEdit(this);
    // The path can only be changed through the tree or the drive list, which keeps this text equal
    // to mediaFolder_.
    txtMedia->setEnabled(false);
    txtMedia->setToolTip(texts::kTipMediaFolder);

    drvMedia = new QComboBox(this);
    drvMedia->setToolTip(texts::kTipDrive);
    folders_ = new QFileSystemModel(this);
    // Folders and drives only; files never show in the tree.
    folders_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    folders_->setRootPath(QStringLiteral("/"));
    dirMedia = new QTreeView(this);
    dirMedia->setToolTip(texts::kTipFolders);
    dirMedia->setModel(folders_);
    // Column 0 holds the folder's name; the file details beside it are hidden.
    for (int column = 1; column < folders_->columnCount(); ++column) dirMedia->hideColumn(column);
    dirMedia->header()->hide();
    dirMedia->setMinimumHeight(120);

    Label1 = new QLabel(texts::kAttention, this);
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignCenter);

    cmdSave = new QPushButton(texts::kOkCaption, this);
    cmdSave->setToolTip(texts::kTipOk);
    QFont bold = cmdSave->font();
    bold.setBold(true);
    cmdSave->setFont(bold);
    // Enter in one of the line edits presses OK.
    cmdSave->setDefault(true);
    cmdExit = new QPushButton(texts::kCancelCaption, this);
    cmdExit->setToolTip(texts::kTipCancel);

    Text1 = new QPlainTextEdit(this);
    Text1->setReadOnly(true);
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont small = Text1->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    Text1->setFont(small);
    Text1->setPlainText(texts::kAbout);
    Text1->setMaximumHeight(Text1->fontMetrics().lineSpacing() * 6);
    fillDrives();
}

// In the grid, column 0 holds the labels, column 1 the fields and column 2 the browse buttons; a
// field without a button spans columns 1 and 2. Only column 1 stretches, so extra width goes to
// the text.
void Form2::layoutControls() {
    auto* fields = new QGridLayout;
    fields->addWidget(fieldLabel(texts::kStationNameField, this), 0, 0);
    fields->addWidget(txtCsatName, 0, 1, 1, 2);
    fields->addWidget(fieldLabel(texts::kShortNameLabel, this), 1, 0);
    fields->addWidget(txtChannelShortName, 1, 1, 1, 2);
    fields->addWidget(fieldLabel(texts::kVideoField, this), 2, 0);
    fields->addWidget(txtVideo, 2, 1);
    fields->addWidget(cmdVideo, 2, 2);
    fields->addWidget(fieldLabel(texts::kPlayerField, this), 3, 0);
    fields->addWidget(txtMPlayer, 3, 1);
    fields->addWidget(cmdMPlyer, 3, 2);
    fields->addWidget(chkTimecode, 4, 1, 1, 2);
    auto* continuous = new QHBoxLayout;
    continuous->addWidget(chkContinuous);
    continuous->addWidget(new QLabel(texts::kFileLengthField, this));
    continuous->addWidget(cboFileLength, 1);
    fields->addLayout(continuous, 5, 1, 1, 2);
    fields->addWidget(fieldLabel(texts::kMediaFolderField, this), 6, 0);
    fields->addWidget(txtMedia, 6, 1, 1, 2);
    fields->setColumnStretch(1, 1);
    fields->setColumnMinimumWidth(1, 260);

    auto* folderColumn = new QVBoxLayout;
    folderColumn->addWidget(drvMedia);
    folderColumn->addWidget(dirMedia, 1);

    auto* upper = new QHBoxLayout;
    upper->addLayout(fields, 3);
    upper->addLayout(folderColumn, 2);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Text1, 1);
    auto* buttonColumn = new QVBoxLayout;
    buttonColumn->addWidget(cmdSave);
    buttonColumn->addWidget(cmdExit);
    buttonColumn->addStretch(1);
    buttons->addLayout(buttonColumn);

    auto* main = new QVBoxLayout(this);
    main->addLayout(upper, 1);
    // This call also creates the watching fields, so it has to run before fieldOf,
    // showExtraChoices or extraChoices is used.
    main->addWidget(createWatchingFields());
    main->addWidget(Label1);
    main->addLayout(buttons);
}

QWidget* Form2::createWatchingFields() {
    // A placeholder is only painted while the field is empty. text() still returns an empty string
    // then, and that is what extraChoices passes on.
    const auto field = [this](const QString& tip, const QString& placeholder) {
        auto* edit = new QLineEdit(this);
        edit->setToolTip(tip);
        edit->setPlaceholderText(placeholder);
        return edit;
    };
    txtSilenceDb = field(texts::kTipSilence, texts::kPlaceholderDefault);
    txtSilenceSeconds = field(texts::kTipSilence, texts::kPlaceholderDefault);
    txtAlarmCommand = field(texts::kTipAlarmCommand, texts::kPlaceholderNone);
    txtAlarmWebhook = field(texts::kTipAlarmWebhook, texts::kPlaceholderNone);
    txtRetentionDays = field(texts::kTipRetentionDays, texts::kPlaceholderDefault);
    txtDiskFloor = field(texts::kTipDiskFloor, texts::kPlaceholderDiskFloor);
    txtLegalHold = field(texts::kTipLegalHold, texts::kPlaceholderNone);

    auto* group = new QGroupBox(texts::kWatchingGroup, this);
    auto* grid = new QGridLayout(group);
    // Each label takes one column and its field starts in the next. Two short fields share a line
    // at columns 0 and 2; a span of 3 lets one long field run over columns 1 to 3.
    const auto row = [this, grid](int line, int column, const QString& label, QWidget* edit, int span = 1) {
        grid->addWidget(fieldLabel(label, this), line, column);
        grid->addWidget(edit, line, column + 1, 1, span);
    };
    row(0, 0, texts::kSilenceThresholdField, txtSilenceDb);
    row(0, 2, texts::kSilenceSecondsField, txtSilenceSeconds);
    row(1, 0, texts::kAlarmCommandField, txtAlarmCommand, 3);
    row(2, 0, texts::kAlarmWebhookField, txtAlarmWebhook, 3);
    row(3, 0, texts::kRetentionDaysField, txtRetentionDays);
    row(3, 2, texts::kDiskFloorField, txtDiskFloor);
    row(4, 0, texts::kLegalHoldField, txtLegalHold, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    return group;
}

// Maps a setting's key to the field that edits it, so a refused value can be shown where it was
// typed. An unknown key gives null, which the caller has to test for.
QLineEdit* Form2::fieldOf(const QString& key) const {
    using namespace olvo::recorder;
    const std::pair<const QString&, QLineEdit*> fields[] = {
        {kSilenceThresholdKey, txtSilenceDb}, {kSilenceSecondsKey, txtSilenceSeconds},
        {kAlarmCommandKey, txtAlarmCommand},  {kAlarmWebhookKey, txtAlarmWebhook},
        {kRetentionDaysKey, txtRetentionDays}, {kLegalHoldKey, txtLegalHold},
        {kDiskFloorKey, txtDiskFloor}};
    for (const auto& [name, edit] : fields)
        if (name == key) return edit;
    return nullptr;
}

// The counterpart of extraChoices: a value added to one must be added to the other, or OK would
// compare and save its default instead of what the station holds.
void Form2::showExtraChoices(const olvo::recorder::ExtraChoices& choices) {
    chkContinuous->setChecked(choices.continuous);
    // Set here as well because the toggled signal comes only on a change: when the dialog is first
    // loaded with continuous off, the box is unchecked already and the list would stay enabled.
    cboFileLength->setEnabled(choices.continuous);
    showFileLength(choices.continuousPeriod);
    txtSilenceDb->setText(choices.silenceThresholdDb);
    txtSilenceSeconds->setText(choices.silenceSeconds);
    txtAlarmCommand->setText(choices.alarmCommand);
    txtAlarmWebhook->setText(choices.alarmWebhook);
    txtRetentionDays->setText(choices.retentionDays);
    txtDiskFloor->setText(choices.diskFloor);
    txtLegalHold->setText(choices.legalHold);
}

olvo::recorder::ExtraChoices Form2::extraChoices() const {
    olvo::recorder::ExtraChoices choices;
    choices.continuous = chkContinuous->isChecked();
    // The length is read even while continuous is off, so switching it off does not lose the
    // chosen period.
    choices.continuousPeriod = cboFileLength->currentData().toInt();
    choices.silenceThresholdDb = txtSilenceDb->text();
    choices.silenceSeconds = txtSilenceSeconds->text();
    choices.alarmCommand = txtAlarmCommand->text();
    choices.alarmWebhook = txtAlarmWebhook->text();
    choices.retentionDays = txtRetentionDays->text();
    choices.diskFloor = txtDiskFloor->text();
    choices.legalHold = txtLegalHold->text();
    return choices;
}

// Returns true when the station finds a value unusable, after logging it, telling the operator and
// moving the focus to its field. One value is reported per call, so a second bad one shows up at
// the next OK.
bool Form2::refusesExtraChoices(const olvo::recorder::ExtraChoices& choices) {
    olvo::recorder::Station& station = station_;
    const auto unusable = station.checkExtraChoices(choices);
    if (!unusable) return false;
    station.logUnusableSetting(*unusable);
    dialogs().message(this, {owner_.windowTitle(), texts::kSettingUnusable.arg(unusable->value, unusable->rule),
                             olvo::platform::MessageIcon::Warning, olvo::platform::MessageButtons::Ok});
    if (QLineEdit* field = fieldOf(unusable->key)) {
        field->setFocus();
        field->selectAll();
    }
    return true;
}

// The drive list: the mounted volumes with a real file system.
void Form2::fillDrives() {
    drvMedia->clear();
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || !volume.isReady()) continue;
        const QString root = volume.rootPath();
        const QString name = volume.displayName();
        // A volume without a label has its root path as display name and is listed as that path
        // alone; a labelled one reads like "/media/usb  [BACKUP]". The item data is the bare root
        // in both cases, and drvMedia_Change relies on it.
        drvMedia->addItem(name == root ? root : root + QStringLiteral("  [") + name + QChar(']'), root);
    }
}

// Runs at each opening, so edits left in the fields by an earlier Cancel are replaced by the
// station's values.
void Form2::Form_Load() {
    const olvo::recorder::Station& station = station_;
    setWindowIcon(owner_.windowIcon());
    txtCsatName->setText(station.settings().channelName);
    txtChannelShortName->setText(station.settings().channelShortName);
    txtVideo->setText(station.settings().encVideo);
    txtMPlayer->setText(station.settings().fileMPlayer);
    chkTimecode->setChecked(station.settings().makeTimecode != 0);
    showExtraChoices(station.extraChoices());
    setMediaFolder(station.settings().mediaDir);
    Label1->setText(texts::kSettingsApplyToAll);
}

// A length set by hand in olvo-extra.ini is offered as it is.
void Form2::showFileLength(int seconds) {
    // 3600 is found at index 2 and selected. 7200 is not among the four standard lengths, so it is
    // appended at index 4 and selected; it stays in the list, and a later load finds it instead of
    // adding it twice.
    int index = cboFileLength->findData(seconds);
    if (index < 0) {
        cboFileLength->addItem(texts::kSeconds.arg(seconds), seconds);
        index = cboFileLength->count() - 1;
    }
    cboFileLength->setCurrentIndex(index);
}

// A folder that no longer exists cannot be shown in the tree; its path stays
// the media folder until the operator picks another.
void Form2::setMediaFolder(const QString& path) {
    mediaFolder_ = path;
    txtMedia->setText(path);
    const QModelIndex folder = folders_->index(path);
    if (folder.isValid()) {
        // Without this, selecting the folder would call dirMedia_Change, which would replace the
        // path just stored with the model's own spelling of it.
        const QSignalBlocker quiet(dirMedia->selectionModel());
        dirMedia->setCurrentIndex(folder);
        // Opens the folders above, not the folder itself; the walk ends at the invalid index above
        // the topmost one.
        for (QModelIndex above = folder.parent(); above.isValid(); above = above.parent()) dirMedia->expand(above);
        dirMedia->scrollTo(folder, QAbstractItemView::PositionAtCenter);
    }
}

void Form2::dirMedia_Change() {
    const QModelIndex current = dirMedia->currentIndex();
    // With no current folder, the media folder stays what it was.
    if (!current.isValid()) return;
    mediaFolder_ = folders_->filePath(current);
    txtMedia->setText(mediaFolder_);
}

void Form2::drvMedia_Change() {
    const QString root = drvMedia->currentData().toString();
    if (root.isEmpty()) return;
    const QModelIndex drive = folders_->index(root);
    if (!drive.isValid()) return;
    dirMedia->setCurrentIndex(drive);  // the change handler follows it into txtMedia
    dirMedia->scrollTo(drive);
}

void Form2::cmdVideo_Click() {
    const QString proposed = txtVideo->text().isEmpty() ? QStringLiteral("*.wmv") : txtVideo->text();
    const auto chosen = dialogs().openFile(
        this, {QString(), QString(), {texts::kVideoFilter}, QStringLiteral("wmv"), proposed});
    // On Cancel the field gets the proposal: its own text again, or "*.wmv" when it was empty.
    txtVideo->setText(chosen.value_or(proposed));
}

// A player is a program: the dialog lists folders and programs and starts
// among the installed programs when no player is named yet. Cancelled, the
// field keeps its text, or gets the "*.exe" proposal when it was empty (the
// proposal is not handed to the dialog: as a file name it would hide every
// program of the list).
void Form2::cmdMPlyer_Click() {
    const QString current = txtMPlayer->text();
    olvo::platform::OpenFileRequest request{QString(), QString(), {texts::kPlayerFilter}, QString(),
                                            current};
    if (current.isEmpty()) request.folder = QStringLiteral("/usr/bin");
    request.executablesOnly = true;
    const auto chosen = dialogs().openFile(this, request);
    txtMPlayer->setText(chosen.value_or(current.isEmpty() ? QStringLiteral("*.exe") : current));
}

// A refused value or a failed write returns early and leaves the dialog open with everything typed
// still in it.
void Form2::cmdSave_Click() {
    olvo::recorder::Station& station = station_;
    const QString shortName = txtChannelShortName->text();
    if (!isValidShortName(shortName) || station.namesSettingsFile(shortName)) {
        dialogs().message(this, {olvo::recorder::Station::designCaption, texts::kShortNameRule, olvo::platform::MessageIcon::Warning,
                                 olvo::platform::MessageButtons::Ok});
        txtChannelShortName->setFocus();
        return;
    }
    // Every value is checked before anything is written.
    const olvo::recorder::ExtraChoices choices = extraChoices();
    if (refusesExtraChoices(choices)) return;
    // The values are matched by position. Several neighbours are texts, so a swapped pair would
    // still compile.
    const olvo::recorder::StationSettings settings{txtCsatName->text(), shortName, txtVideo->text(), txtMPlayer->text(),
                                                   std::uint8_t(chkTimecode->isChecked() ? 1 : 0), mediaFolder_};
    // Written, applied and logged by the station; a failure is logged there and
    // shown here, and the dialog stays open so the operator can try again.
    if (const QString failure = station.saveSettings(settings); !failure.isEmpty()) {
        dialogs().message(this, {owner_.windowTitle(), failure, olvo::platform::MessageIcon::Critical,
                                 olvo::platform::MessageButtons::Ok});
        return;
    }
    // olvo-extra.ini is written only when its values change.
    if (choices != station.extraChoices()) {
        // An empty string means success. After a failure here the settings saved above are not
        // taken back, and the next OK saves them again before retrying this.
        if (const QString failure = station.saveExtraChoices(choices); !failure.isEmpty()) {
            dialogs().message(this, {owner_.windowTitle(), failure, olvo::platform::MessageIcon::Critical,
                                     olvo::platform::MessageButtons::Ok});
            return;
        }
    }
    hide();
    backToMainWindow();
}

void Form2::cmdExit_Click() {
    // Nothing is read from the fields; the next opening loads them afresh.
    hide();
    backToMainWindow();
}

// The close box and Escape: like Cancel.
void Form2::reject() {
    QDialog::reject();
    backToMainWindow();
}

void Form2::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // The state change also arrives when the window is restored, so the signal is limited to a
    // dialog that is minimised and still open.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && isVisible())
        emit minimisedWhileOpen();
}

// Undoes what openOverOwner did to the main window. A new way of closing the dialog must call it
// too, or the central widget stays disabled.
void Form2::backToMainWindow() {
    owner_.centralWidget()->setEnabled(true);
    owner_.show();
    owner_.raise();
    owner_.activateWindow();
}

// Over the main window's corner, which takes no input while the dialog is open.
void Form2::openOverOwner() {
    owner_.centralWidget()->setEnabled(false);
    move(owner_.pos() + QPoint(kOffset, kOffset));
    // Loaded before show, so the operator never sees the previous opening's values.
    Form_Load();
    show();
    raise();
    activateWindow();
}
