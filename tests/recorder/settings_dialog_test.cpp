// The settings dialog: opening over the window, the short-name rule, saving
// (written whole or not at all) and applying at once, Cancel, the browse
// buttons; and the settings lines that start-up refuses.
#include "recorder/window/settings_dialog.h"
#include "recorder/core/station_driver.h"
#include "tests/recorder/start_stop_test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QTreeView>

#include <sys/stat.h>
#include <unistd.h>

using namespace olvo;
using namespace olvo::test;
using namespace olvo::recorder;

namespace {

// Compared in full with the dialog's text, so the wording, the two blanks after the colon
// included, has to match.
const QString kShortNameMessage = QString::fromUtf8(
    "A rövid név maximális hossza 8 karakter és ne tartalmazza a következőket:  \\ / : * ? \" < > |");

// The last line is ended too. The text stays in UTF-8; the callers pass it through ansi() where
// the file is to be in the settings' code page.
std::string crlf(std::initializer_list<std::string> lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

// The running settings and olvo.ini start out with the same values, so a difference after a test
// comes from the dialog. The values set here go straight into the station through StationDriver,
// and savedSettings() has to be kept in step with them.
class SettingsDialogTest : public RecordingControlTest {
protected:
    SettingsDialogTest() {
        StationDriver(form.station()).iniFile() = QStringLiteral("olvo.ini");
        StationDriver(form.station()).settings().fileMPlayer = QStringLiteral("/usr/bin/mpv");
        StationDriver(form.station()).settings().makeTimecode = 1;
        std::filesystem::create_directory(folder / "Masik");
        writeFileBytes(folder / "olvo.ini", savedSettings());
    }

    // The order is fixed: station name, short name, video file, player, timecode as 1 or 0, and
    // media folder. Other tests compare the whole file with this text, byte by byte.
    std::string savedSettings() const {
        return ansi(crlf({"Teszt Rádió", "teszt", folder.str("video.wmv"), "/usr/bin/mpv", "1", folder.str("Media")}));
    }
    std::string settingsFile() const { return readFileBytes(folder / "olvo.ini"); }

    // The click comes back while the dialog is still open, so a test can fill in the fields and
    // press the buttons itself. The check is an EXPECT because a fatal ASSERT can only be used in
    // a function that returns nothing.
    Form2& open() {
        form.cmdSetup->click();
        EXPECT_NE(form.settingsDialog(), nullptr);
        return *form.settingsDialog();
    }
};

TEST_F(SettingsDialogTest, OpensOverTheDisabledWindowWithTheValuesInEffect) {
    form.move(100, 80);
    Form2& dialog = open();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.windowModality(), Qt::WindowModal) << "the main window takes no input";
    // The central widget is switched off rather than the window: the dialog is the window's child
    // and has to stay usable.
    EXPECT_FALSE(form.centralWidget()->isEnabled());
    EXPECT_TRUE(dialog.isEnabled());
    EXPECT_EQ(dialog.parentWidget(), &form);
    EXPECT_EQ(dialog.pos(), form.pos() + QPoint(20, 20));
    EXPECT_EQ(dialog.windowTitle(), "OLVO.ini - Beállítások");
    EXPECT_EQ(dialog.txtCsatName->text(), "Teszt Rádió");
    EXPECT_EQ(dialog.txtChannelShortName->text(), "teszt");
    EXPECT_EQ(dialog.txtVideo->text().toStdString(), folder.str("video.wmv"));
    EXPECT_EQ(dialog.txtMPlayer->text(), "/usr/bin/mpv");
    EXPECT_TRUE(dialog.chkTimecode->isChecked());
    EXPECT_EQ(dialog.txtMedia->text().toStdString(), folder.str("Media"));
    // The folder cannot be typed; it changes through setMediaFolder() or the folder and drive
    // lists.
    EXPECT_FALSE(dialog.txtMedia->isEnabled());
    EXPECT_EQ(dialog.Label1->text(), "A beállítások, az összes futó OLVO alkalmazásra érvényesek!");
    EXPECT_EQ(dialog.cmdSave->text(), "&OK");
    EXPECT_TRUE(dialog.cmdSave->font().bold());
    EXPECT_EQ(dialog.cmdExit->text(), "&Mégse");
    EXPECT_EQ(dialog.txtChannelShortName->toolTip(), "Ajánlott 8 karakter hosszú és ékezetek nélkül");
}

TEST_F(SettingsDialogTest, OkWritesTheSixLinesAndAppliesThemAtOnce) {
    Form2& dialog = open();
    dialog.txtCsatName->setText(QStringLiteral("Kossuth Rádió"));
    dialog.txtChannelShortName->setText(QStringLiteral("kossuth"));
    dialog.txtVideo->setText(QStringLiteral("/srv/hatter.wmv"));
    dialog.txtMPlayer->setText(QStringLiteral("/usr/bin/vlc"));
    // The tick was on, as makeTimecode was 1, so one click turns it off and the fifth line becomes
    // 0.
    dialog.chkTimecode->click();
    dialog.setMediaFolder(QString::fromStdString(folder.str("Masik")));
    dialog.cmdSave->click();

    EXPECT_EQ(settingsFile(),
              ansi(crlf({"Kossuth Rádió", "kossuth", "/srv/hatter.wmv", "/usr/bin/vlc", "0", folder.str("Masik")})));
    EXPECT_EQ(StationDriver(form.station()).settings().channelName, "Kossuth Rádió");
    EXPECT_EQ(form.lblCsatName->text(), "Kossuth Rádió");
    EXPECT_EQ(form.windowTitle(), "Kossuth Rádió");
    EXPECT_EQ(StationDriver(form.station()).settings().channelShortName, "kossuth");
    EXPECT_EQ(form.lblChannelShortName->text(), "kossuth");
    EXPECT_EQ(StationDriver(form.station()).settings().encVideo, "/srv/hatter.wmv");
    EXPECT_EQ(StationDriver(form.station()).settings().fileMPlayer, "/usr/bin/vlc");
    EXPECT_EQ(StationDriver(form.station()).settings().makeTimecode, 0);
    EXPECT_EQ(StationDriver(form.station()).settings().mediaDir.toStdString(), folder.str("Masik"));
    EXPECT_TRUE(logLines(form).back().endsWith("Beállítások mentése: olvo.ini"));
    // The log window is compared as text and the log file as bytes in the code page, hence ansi();
    // the file's line is also checked with its time and its line end.
    EXPECT_NE(logFileText().find(ansi("-09:00:00: Beállítások mentése: olvo.ini\r\n")), std::string::npos);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(form.centralWidget()->isEnabled());
    EXPECT_EQ(listFolder(folder.path()), (std::vector<std::string>{"Log", "Masik", "Media", "olvo.ini"}))
        << "no temporary file is left behind";

    // The next recording goes to the new folder under the new short name.
    at("09:00:00");
    schedule(Mode::Now, "00:00:00", "00:00:05");
    click();
    ASSERT_FALSE(encoders.back()->startedNames.empty());
    // The name shows the saved values at work: the new folder, the new short name, the start at
    // 09:00:00 and the length of 5 seconds as 000005.
    EXPECT_EQ(encoders.back()->startedNames.back(), folder.str("Masik/kossuth-20240115-090000-000005-R64.wmv"));
}

TEST_F(SettingsDialogTest, OkWithNothingChangedRewritesTheSameFile) {
    // A seventh line in the file is not carried over: saving writes six lines from the dialog and
    // not a changed copy of the old file.
    writeFileBytes(folder / "olvo.ini", savedSettings() + ansi("hetedik sor\r\n"));
    open().cmdSave->click();
    EXPECT_EQ(settingsFile(), savedSettings());
    EXPECT_EQ(form.windowTitle(), "Teszt Rádió");
}

TEST_F(SettingsDialogTest, AnEmptyStationNameIsSavedButLeavesTheCaption) {
    Form2& dialog = open();
    dialog.txtCsatName->clear();
    dialog.cmdSave->click();
    // The file begins with an empty first line, so the other five keep their places.
    EXPECT_EQ(settingsFile().substr(0, 2), "\r\n");
    EXPECT_EQ(StationDriver(form.station()).settings().channelName, "");
    EXPECT_EQ(form.windowTitle(), "Teszt Rádió");
}

TEST_F(SettingsDialogTest, ShortNameRule) {
    struct Case {
        const char* name;
        bool accepted;
    };
    // Eight characters pass and nine do not; an empty name, blanks and accents pass. "olvo" is
    // refused while "OLVO" passes, because the comparison heeds case, as file names do on Linux.
    const Case cases[] = {
        {"abcdefgh", true}, {"", true},         {"a b é", true},   {"abcdefghi", false}, {"a/b", false},
        {"ab?", false},     {"x\"", false},     {"a\\b", false},   {"c:d", false},       {"a*", false},
        {"<a", false},      {"a>", false},      {"a|b", false},
        // its last-state file would be the settings file itself
        {"olvo", false},    {"OLVO", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An accepted case leaves "Más név" as the running name. Without this reset the next
        // refused case would fail its check that the name was not applied.
        StationDriver(form.station()).settings().channelName = QStringLiteral("Teszt Rádió");
        // Read in each round, since the accepted cases rewrite the file.
        const std::string before = settingsFile();
        Form2& dialog = open();
        dialog.txtCsatName->setText(QStringLiteral("Más név"));
        dialog.txtChannelShortName->setText(QString::fromUtf8(c.name));
        dialogs.shown.clear();
        dialog.cmdSave->click();
        if (c.accepted) {
            EXPECT_TRUE(dialogs.shown.empty());
            EXPECT_EQ(StationDriver(form.station()).settings().channelShortName, QString::fromUtf8(c.name));
            EXPECT_FALSE(dialog.isVisible());
            continue;
        }
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].text, kShortNameMessage);
        EXPECT_EQ(dialogs.shown[0].title, "Olvo Vezad");
        EXPECT_EQ(dialogs.shown[0].icon, platform::MessageIcon::Warning);
        EXPECT_EQ(dialogs.shown[0].buttons, platform::MessageButtons::Ok);
        EXPECT_EQ(dialog.focusWidget(), dialog.txtChannelShortName);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(settingsFile(), before) << "nothing is written";
        EXPECT_NE(StationDriver(form.station()).settings().channelName, "Más név") << "nothing is applied";
        dialog.cmdExit->click();
    }
}

TEST_F(SettingsDialogTest, CancelKeepsTheTimecodeTickButNotTheEdits) {
    Form2& dialog = open();
    dialog.txtCsatName->setText(QStringLiteral("Eldobott"));
    dialog.chkTimecode->click();
    EXPECT_EQ(StationDriver(form.station()).settings().makeTimecode, 0) << "the box writes through at once";
    dialog.cmdExit->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(form.centralWidget()->isEnabled());
    // Cancel does not take the tick back, so the running value is now 0 while the file still says
    // 1 in its fifth line.
    EXPECT_EQ(StationDriver(form.station()).settings().makeTimecode, 0);
    EXPECT_EQ(StationDriver(form.station()).settings().channelName, "Teszt Rádió");
    EXPECT_EQ(settingsFile(), savedSettings());

    Form2& again = open();
    EXPECT_EQ(again.txtCsatName->text(), "Teszt Rádió") << "abandoned edits do not come back";
    EXPECT_FALSE(again.chkTimecode->isChecked());
    // The close box (and Escape) is Cancel as well.
    again.txtCsatName->setText(QStringLiteral("Eldobott"));
    again.close();
    EXPECT_FALSE(again.isVisible());
    EXPECT_TRUE(form.centralWidget()->isEnabled());
    EXPECT_EQ(open().txtCsatName->text(), "Teszt Rádió");
}

// A full disk or a read-only folder must never cost the station its settings.
TEST_F(SettingsDialogTest, AFailedWriteKeepsTheOldFileAndTheRunningValues) {
    // The temporary file's place is taken, so the write fails as on a full disk.
    std::filesystem::create_directory(folder.str("olvo.ini.tmp-" + std::to_string(::getpid())));
    // A directory cannot be opened for writing as a file, so saving fails before olvo.ini is
    // touched. This hangs on the name of the temporary file, olvo.ini.tmp- and the process id;
    // under another name the save would succeed and the checks below would fail.
    Form2& dialog = open();
    dialog.txtCsatName->setText(QStringLiteral("Új név"));
    dialog.cmdSave->click();

    EXPECT_EQ(settingsFile(), savedSettings());
    EXPECT_EQ(StationDriver(form.station()).settings().channelName, "Teszt Rádió");
    EXPECT_EQ(form.windowTitle(), "Teszt Rádió");
    EXPECT_TRUE(dialog.isVisible()) << "the operator can try again";
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].icon, platform::MessageIcon::Critical);
    EXPECT_TRUE(dialogs.shown[0].text.startsWith("A beállítások mentése nem sikerült: " +
                                                QString::fromStdString(folder.str("olvo.ini"))));
    EXPECT_TRUE(logLines(form).back().contains("A beállítások mentése nem sikerült"));
    // The line that reports a save has to come after the write, or a failed one would be logged as
    // done.
    EXPECT_FALSE(logFileText().find(ansi("Beállítások mentése: olvo.ini")) != std::string::npos);
}

TEST_F(SettingsDialogTest, BrowseButtonsProposeTheFieldOrAPattern) {
    Form2& dialog = open();
    dialog.txtVideo->clear();
    // The answers for the coming file dialogs: a path is a choice, nullopt a cancel.
    dialogs.files = {std::nullopt};
    dialog.cmdVideo->click();
    ASSERT_EQ(dialogs.fileRequests.size(), 1u);
    EXPECT_EQ(dialogs.fileRequests[0].fileName, "*.wmv");
    EXPECT_EQ(dialogs.fileRequests[0].filters, QStringList{"Video fájl (*.wmv)"});
    EXPECT_EQ(dialogs.fileRequests[0].defaultSuffix, "wmv");
    EXPECT_EQ(dialog.txtVideo->text(), "*.wmv") << "a cancelled dialog leaves its proposal";
    dialogs.files = {QStringLiteral("/srv/uj.wmv")};
    dialog.cmdVideo->click();
    EXPECT_EQ(dialog.txtVideo->text(), "/srv/uj.wmv");

    dialog.txtMPlayer->clear();
    dialogs.files = {std::nullopt};
    dialog.cmdMPlyer->click();
    EXPECT_EQ(dialogs.fileRequests.back().folder, "/usr/bin");
    EXPECT_TRUE(dialogs.fileRequests.back().executablesOnly);
    EXPECT_EQ(dialogs.fileRequests.back().filters, QStringList{"Média lejátszó (*)"});
    EXPECT_EQ(dialogs.fileRequests.back().fileName, "") << "a pattern as the file name would hide the programs";
    // Here the pattern reaches the field but not the dialog, unlike the video button, where both
    // get "*.wmv".
    EXPECT_EQ(dialog.txtMPlayer->text(), "*.exe") << "a cancelled dialog leaves the proposal";
    dialog.txtMPlayer->setText(QStringLiteral("/usr/bin/mpv"));
    dialogs.files = {std::nullopt};
    dialog.cmdMPlyer->click();
    EXPECT_EQ(dialog.txtMPlayer->text(), "/usr/bin/mpv") << "cancelled, the player named stays";
    dialogs.files = {QStringLiteral("/usr/bin/vlc")};
    dialog.cmdMPlyer->click();
    // A player already named in the field is offered to the dialog as its file name.
    EXPECT_EQ(dialogs.fileRequests.back().fileName, "/usr/bin/mpv");
    EXPECT_EQ(dialog.txtMPlayer->text(), "/usr/bin/vlc");
}

TEST_F(SettingsDialogTest, TheFolderListAndTheDriveListMoveTheMediaFolder) {
    Form2& dialog = open();
    // model() returns the general model type; the cast is needed for index() by path, and holds
    // only as long as the list is built on a QFileSystemModel.
    const QModelIndex masik = static_cast<QFileSystemModel*>(dialog.dirMedia->model())
                                  ->index(QString::fromStdString(folder.str("Masik")));
    ASSERT_TRUE(masik.isValid());
    dialog.dirMedia->setCurrentIndex(masik);
    EXPECT_EQ(dialog.txtMedia->text().toStdString(), folder.str("Masik"));

    const int root = dialog.drvMedia->findData(QStringLiteral("/"));
    ASSERT_GE(root, 0) << "the root file system is among the volumes";
    dialog.drvMedia->setCurrentIndex(root);
    // Where the root is already the current drive, setCurrentIndex() changes nothing and sends no
    // change signal. The direct call makes the folder move in that case too.
    dialog.drvMedia_Change();
    EXPECT_EQ(dialog.txtMedia->text(), "/");
    dialog.cmdSave->click();
    EXPECT_EQ(StationDriver(form.station()).settings().mediaDir, "/");
}

TEST_F(SettingsDialogTest, AMediaFolderThatIsGoneStaysUntilAnotherIsChosen) {
    // This folder does not exist. The dialog still shows it and OK saves it as it is; it is
    // neither refused nor replaced by a folder that exists.
    StationDriver(form.station()).settings().mediaDir = QString::fromStdString(folder.str("nincs"));
    Form2& dialog = open();
    EXPECT_EQ(dialog.txtMedia->text().toStdString(), folder.str("nincs"));
    dialog.cmdSave->click();
    EXPECT_EQ(StationDriver(form.station()).settings().mediaDir.toStdString(), folder.str("nincs"));
}

// Start-up refuses settings lines that would make the program write in the
// wrong place; the station's file is kept for the operator to mend.
TEST_F(SettingsDialogTest, StartUpRunsOnDefaultsForUnusableLinesAndKeepsTheFile) {
    // The two lines are std::string and not char pointers, since they can hold a NUL. logged is
    // only the part of the log's line that is looked for.
    struct Case {
        const char* name;
        std::string line1, line2;
        const char* logged;
    };
    // The NUL at the end makes the line a refused one, which the log then quotes, and the 100
    // letters before it make the quote long enough to be cut. It is added as a counted string,
    // because a NUL in a plain literal would end the text there.
    const std::string longName = "Rádió" + std::string(100, 'x') + std::string(1, '\0');
    // "olvo\0x" needs its length of 6, or it would end at the NUL and become "olvo". In
    // "R\x01\x64io" the d is written as \x64, because a hex escape takes in the hex digits that
    // follow it and "\x01d" would be one character.
    const Case cases[] = {
        {"NUL in the short name", "Rádió", std::string("olvo\0x", 6),
         "2. sora vezérlő karaktert tartalmaz: \"olvo\\x00x\""},
        {"control character in the name", "R\x01\x64io", "r", "1. sora vezérlő karaktert tartalmaz: \"R\\x01dio\""},
        {"long line is cut", longName, "r", "1. sora vezérlő karaktert tartalmaz: \"Rádióxxxxx"},
        {"short name names the settings file", "Rádió", "olvo",
         "2. sorában a rövid név (\"olvo\") magát a beállítás fájlt nevezné meg"},
        // The short name makes file names: one that leads out of the folders is refused.
        {"short name leads out of the folder", "Rádió", "../../x",
         "2. sorában a rövid név (\"../../x\") hosszabb 8 karakternél, vagy fájlnévben nem használható"},
        {"short name too long", "Rádió", "kilencbet", "2. sorában a rövid név (\"kilencbet\") hosszabb 8 karakternél"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string content =
            ansi(crlf({c.line1, c.line2, folder.str("video.wmv"), "/usr/bin/mpv", "1", folder.str("Media")}));
        writeFileBytes(folder / "olvo.ini", content);
        Form1 started;
        started.Form_Load();
        // The file is unchanged to the byte: running on the defaults must not write them over the
        // operator's lines.
        EXPECT_EQ(readFileBytes(folder / "olvo.ini"), content);
        EXPECT_EQ(StationDriver(started.station()).settings().channelShortName, "teszt");
        // The default short name is "teszt", as in the fixture, so it is this station name, with
        // its 999.99 MHz, that tells that the defaults are in use.
        EXPECT_EQ(StationDriver(started.station()).settings().channelName, "Teszt Rádió 999.99 MHz");
        const QString log = started.station().logWindowText();
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.logged))) << log.toStdString();
        EXPECT_TRUE(log.contains("A program az alapértékekkel fut."));
        StationDriver(started.station()).closeLog();
    }
    // The short name gives the name of an .ini file, so "../../x" would have put an x.ini two
    // folders above the station's own.
    EXPECT_FALSE(std::filesystem::exists(folder.path().parent_path().parent_path() / "x.ini"));
    // The long line is shown cut short.
    Form1 again;
    writeFileBytes(folder / "olvo.ini", ansi(crlf({longName, "r", "v", "p", "1", "m"})));
    again.Form_Load();
    // One hundred x are in the line; the log ends the quote with "...", and a run of 90 is not to
    // be found in it.
    EXPECT_TRUE(again.station().logWindowText().contains("xxx...\""));
    EXPECT_FALSE(again.station().logWindowText().contains(QString(90, 'x')));
    StationDriver(again.station()).closeLog();
}

}  // namespace

namespace {

// Continuous recording is set beside the six lines, in olvo-extra.ini, which
// is written only when its values change.
TEST_F(SettingsDialogTest, ContinuousRecordingIsSavedInItsOwnFileBesideTheSixLines) {
    Form2& dialog = open();
    EXPECT_FALSE(dialog.chkContinuous->isChecked());
    EXPECT_FALSE(dialog.cboFileLength->isEnabled());
    EXPECT_EQ(dialog.cboFileLength->currentText(), "1 óra");
    dialog.chkContinuous->click();
    // The length of the files can be chosen only while continuous recording is ticked.
    EXPECT_TRUE(dialog.cboFileLength->isEnabled());
    // The entry is found by its text and saved as seconds, 15 minutes as 900. If it were no longer
    // offered, findText() would give -1 and the box would be left with no choice.
    dialog.cboFileLength->setCurrentIndex(dialog.cboFileLength->findText(QStringLiteral("15 perc")));
    dialog.cmdSave->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(settingsFile(), savedSettings()) << "olvo.ini keeps its six lines";
    // The whole file is compared: the other extra settings, left at their defaults, do not get
    // lines of their own.
    EXPECT_EQ(readFileBytes(folder / "olvo-extra.ini"), "continuous = on\ncontinuous_period = 900\n");
    EXPECT_TRUE(StationDriver(form.station()).continuous());
    EXPECT_EQ(StationDriver(form.station()).continuousPeriod(), 900);
    const QStringList lines = logLines(form);
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[lines.size() - 2].endsWith(QStringLiteral("Beállítások mentése: olvo.ini")));
    EXPECT_TRUE(lines.back().endsWith(QStringLiteral("Beállítások mentése: olvo-extra.ini")));

    // With the file gone, a save that writes it would show at once. The dialog has its values from
    // the running station alone and finds them unchanged.
    std::filesystem::remove(folder / "olvo-extra.ini");
    Form2& again = open();
    EXPECT_TRUE(again.chkContinuous->isChecked());
    EXPECT_EQ(again.cboFileLength->currentText(), "15 perc");
    again.cmdSave->click();
    EXPECT_FALSE(std::filesystem::exists(folder / "olvo-extra.ini")) << "nothing changed, nothing written";
}

TEST_F(SettingsDialogTest, AFileLengthSetByHandIsOfferedAsItIs) {
    // A length set outside the dialog still gets an entry in the list, with its seconds as the
    // entry's data, and that entry is the chosen one when the dialog opens.
    StationDriver(form.station()).continuousPeriod() = 10;
    Form2& dialog = open();
    EXPECT_EQ(dialog.cboFileLength->currentText(), "10 másodperc");
    EXPECT_EQ(dialog.cboFileLength->currentData().toInt(), 10);
}

// The watching and keeping values: shown as in use (empty for the default
// floor), written to olvo-extra.ini only where changed, and applied at once.
TEST_F(SettingsDialogTest, WatchingAndKeepingValuesAreSavedBesideTheSixLinesAndAppliedAtOnce) {
    writeFileBytes(folder / "olvo-extra.ini", "# kézzel\nsilence_seconds = 20\n");
    // The file was written after the window was made, so it has to be read in here for the dialog
    // to show 20.
    StationDriver(form.station()).readExtraSettings();
    Form2& dialog = open();
    EXPECT_EQ(dialog.txtSilenceDb->text(), "-50");
    EXPECT_EQ(dialog.txtSilenceSeconds->text(), "20");
    EXPECT_EQ(dialog.txtRetentionDays->text(), "0");
    EXPECT_EQ(dialog.txtDiskFloor->text(), "");
    EXPECT_EQ(dialog.txtDiskFloor->placeholderText(), "2G vagy 5%");
    EXPECT_EQ(dialog.txtAlarmWebhook->text(), "");

    dialog.txtSilenceDb->setText(QStringLiteral("-45.5"));
    dialog.txtAlarmCommand->setText(QStringLiteral("/usr/local/bin/riaszt --mail ugyelet"));
    dialog.txtAlarmWebhook->setText(QStringLiteral("https://figyelo.example/riasztas"));
    dialog.txtRetentionDays->setText(QStringLiteral("42"));
    dialog.txtDiskFloor->setText(QStringLiteral("5%"));
    dialog.txtLegalHold->setText(QStringLiteral("2026-03-14..2026-03-20, 2026-04-01"));
    dialog.cmdSave->click();
    EXPECT_FALSE(dialog.isVisible());
    // The comment and the line already there keep their places, and the new ones are added after
    // them. The two continuous lines are written along, though neither value was touched in the
    // dialog.
    EXPECT_EQ(readFileBytes(folder / "olvo-extra.ini"),
              "# kézzel\nsilence_seconds = 20\ncontinuous = off\ncontinuous_period = 3600\n"
              "silence_threshold_db = -45.5\nalarm_command = /usr/local/bin/riaszt --mail ugyelet\n"
              "alarm_webhook = https://figyelo.example/riasztas\nretention_days = 42\n"
              "legal_hold = 2026-03-14..2026-03-20, 2026-04-01\ndisk_floor = 5%\n");
    const Station& station = form.station();
    EXPECT_EQ(StationDriver(station).alarms().silenceThresholdDb, -45.5);
    EXPECT_EQ(StationDriver(station).alarms().silenceSeconds, 20);
    EXPECT_EQ(StationDriver(station).alarms().command, "/usr/local/bin/riaszt --mail ugyelet");
    EXPECT_EQ(StationDriver(station).alarms().webhook, QUrl(QStringLiteral("https://figyelo.example/riasztas")));
    EXPECT_EQ(StationDriver(station).retention().days, 42);
    ASSERT_EQ(StationDriver(station).retention().holds.size(), 2u);
    EXPECT_EQ(StationDriver(station).retention().holds[0].last, QDate(2026, 3, 20));
    ASSERT_TRUE(StationDriver(station).retention().floor.has_value());
    // A floor given in percent has no fixed amount: percent is 5 and bytes is 0.
    EXPECT_EQ(StationDriver(station).retention().floor->percent, 5);
    EXPECT_EQ(StationDriver(station).retention().floor->bytes, 0u);

    // Shown again as saved; an emptied floor is the default again.
    Form2& again = open();
    EXPECT_EQ(again.txtLegalHold->text(), "2026-03-14..2026-03-20, 2026-04-01");
    EXPECT_EQ(again.txtDiskFloor->text(), "5%");
    again.txtDiskFloor->clear();
    again.cmdSave->click();
    // The emptied field leaves its key with nothing after it; the line is not removed. An empty
    // value then stands for the default floor.
    EXPECT_TRUE(readFileBytes(folder / "olvo-extra.ini").ends_with("disk_floor = \n"));
    EXPECT_EQ(StationDriver(station).retention().floor->bytes, kDefaultDiskFloor.bytes);
    // Both parts are compared, as the default is a fixed amount and a share together.
    EXPECT_EQ(StationDriver(station).retention().floor->percent, kDefaultDiskFloor.percent);
}

// A value that cannot be used is told in the dialog and logged; nothing is
// written, the value in use stays, and the operator is put back into the field.
TEST_F(SettingsDialogTest, AnUnusableWatchingValueIsRefusedAndTheOldValueStays) {
    struct Case {
        // A pointer to member, as the table is built before a dialog is open; each round ties it
        // to the open dialog with dialog.*wrong.field.
        QLineEdit* Form2::*field;
        const char* text;
        const char* logged;  // the refused text, as the log quotes it
        const char* rule;    // the start of what the dialog says about it
    };
    const Case cases[] = {
        {&Form2::txtSilenceDb, "-120", "silence_threshold_db értéke nem használható: \"-120\". A program ezzel fut: -50.",
         "A csend határa -96 és -1 dBFS"},
        {&Form2::txtSilenceDb, "csend", "silence_threshold_db értéke nem használható: \"csend\"", "A csend határa"},
        {&Form2::txtSilenceSeconds, "0", "silence_seconds értéke nem használható: \"0\". A program ezzel fut: 30.",
         "A csend ideje"},
        {&Form2::txtAlarmWebhook, "ftp://figyelo.example/x", "alarm_webhook értéke nem használható: \"ftp://figyelo.example/x\"",
         "A webhook címe http:// vagy https://"},
        {&Form2::txtAlarmWebhook, "figyelo.example", "alarm_webhook értéke nem használható", "A webhook címe"},
        {&Form2::txtRetentionDays, "-3", "retention_days értéke nem használható: \"-3\". A program ezzel fut: 0.",
         "A megőrzési idő"},
        {&Form2::txtLegalHold, "2026-03-01, 2026-13-01", "legal_hold értéke nem használható: \"2026-13-01\"",
         "A jogi zárolás"},
        {&Form2::txtLegalHold, "2026-03-20..2026-03-14", "legal_hold értéke nem használható: \"2026-03-20..2026-03-14\"",
         "A jogi zárolás"},
        {&Form2::txtDiskFloor, "két giga", "disk_floor értéke nem használható: \"két giga\"", "A szabad hely alsó határa"},
    };
    for (const Case& wrong : cases) {
        SCOPED_TRACE(wrong.text);
        Form2& dialog = open();
        // A valid new short name is changed along with the bad value. It must not be saved or
        // applied either, so the watching values have to be checked before the first write.
        dialog.txtChannelShortName->setText(QStringLiteral("uj"));
        QLineEdit* field = dialog.*wrong.field;
        field->setText(QString::fromUtf8(wrong.text));
        dialogs.shown.clear();
        dialog.cmdSave->click();
        EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open";
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].icon, platform::MessageIcon::Warning);
        EXPECT_TRUE(dialogs.shown[0].text.contains(QString::fromUtf8(wrong.rule))) << dialogs.shown[0].text.toStdString();
        EXPECT_TRUE(dialogs.shown[0].text.endsWith(QStringLiteral("Az eddigi érték marad.")));
        EXPECT_EQ(dialog.focusWidget(), field);
        // The wrong text is selected, so that typing replaces it.
        EXPECT_TRUE(field->hasSelectedText());
        EXPECT_TRUE(logLines(form).back().contains(QString::fromUtf8(wrong.logged))) << logLines(form).back().toStdString();
        EXPECT_EQ(settingsFile(), savedSettings()) << "nothing is written, olvo.ini neither";
        EXPECT_FALSE(std::filesystem::exists(folder / "olvo-extra.ini"));
        EXPECT_EQ(StationDriver(form.station()).settings().channelShortName, "teszt");
        EXPECT_EQ(StationDriver(form.station()).alarms().silenceThresholdDb, -50);
        EXPECT_EQ(StationDriver(form.station()).alarms().silenceSeconds, 30);
        EXPECT_TRUE(StationDriver(form.station()).alarms().webhook.isEmpty());
        EXPECT_EQ(StationDriver(form.station()).retention().days, 0);
        EXPECT_TRUE(StationDriver(form.station()).retention().holds.empty());
        // Cancel drops "uj" and the wrong text, so the next round opens on the values in effect.
        dialog.cmdExit->click();
    }
}

// Settings are never lost without a word: a file too short is kept beside
// the new one, a file an editor saved in UTF-8 is read as such, and anything
// but a regular file is left alone (a FIFO would hold start-up forever).
TEST_F(SettingsDialogTest, StartUpKeepsWhatItCannotUseAndSaysSo) {
    const std::string media = folder.str("Media");
    // Five lines: the defaults are written, the five lines kept as olvo.ini.bak.
    const std::string five = ansi(crlf({"Hajnal Rádió", "hajnal", folder.str("video.wmv"), "/usr/bin/mpv", "1"}));
    writeFileBytes(folder / "olvo.ini", five);
    {
        // The form is gone at the end of the block, before olvo.ini is replaced for the next
        // start.
        Form1 started;
        started.Form_Load();
        // The sixth line, the media folder, is missing. The copy has to hold the old bytes as they
        // were, since olvo.ini itself gets the defaults.
        EXPECT_EQ(readFileBytes(folder / "olvo.ini.bak"), five);
        EXPECT_EQ(StationDriver(started.station()).settings().channelShortName, "teszt");
        EXPECT_TRUE(started.station().logWindowText().contains(
            QStringLiteral("csak 5 sort tartalmaz; megőrizve ezen a néven: ") +
            QString::fromStdString(folder.str("olvo.ini.bak"))))
            << started.station().logWindowText().toStdString();
        StationDriver(started.station()).closeLog();
    }
    // UTF-8 from an editor: the letters as written, and the log says how it was read.
    writeFileBytes(folder / "olvo.ini", crlf({"Felvételek Rádió", "felv", folder.str("video.wmv"), "/usr/bin/mpv", "1",
                                              folder.str("Felvételek")}));
    {
        // This file was written without ansi(), so its accented letters are two bytes each. Read
        // in a one-byte code page, each would come out as two wrong characters, in the media
        // folder's path too.
        Form1 started;
        started.Form_Load();
        EXPECT_EQ(StationDriver(started.station()).settings().channelName, "Felvételek Rádió");
        EXPECT_EQ(StationDriver(started.station()).settings().mediaDir.toStdString(), folder.str("Felvételek"));
        EXPECT_TRUE(started.station().logWindowText().contains(QStringLiteral("UTF-8 kódolású; a program így olvasta be.")));
        StationDriver(started.station()).closeLog();
    }
    // A FIFO: start-up goes on with the defaults and leaves it in place.
    std::filesystem::remove(folder / "olvo.ini");
    // mkfifo() fails if the name is taken, which is why the old file is removed first. A start-up
    // that opened the FIFO for reading would wait for a writer, and the test would hang instead of
    // failing.
    ASSERT_EQ(::mkfifo((folder / "olvo.ini").c_str(), 0600), 0);
    {
        Form1 started;
        started.Form_Load();
        EXPECT_EQ(StationDriver(started.station()).settings().channelShortName, "teszt");
        EXPECT_TRUE(std::filesystem::is_fifo(folder / "olvo.ini"));
        EXPECT_TRUE(started.station().logWindowText().contains(QStringLiteral("nem közönséges fájl. A program az alapértékekkel fut.")));
        StationDriver(started.station()).closeLog();
    }
    std::filesystem::remove(folder / "olvo.ini");
}

// A letter the settings file's code page cannot hold is refused, not saved as "?".
TEST_F(SettingsDialogTest, ANameOutsideTheCodePageIsRefusedNotSavedChanged) {
    Form2& dialog = open();
    dialog.txtCsatName->setText(QStringLiteral("Радио Ω"));
    dialogs.shown.clear();
    dialog.cmdSave->click();
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_TRUE(dialogs.shown[0].text.contains(QStringLiteral("(\"Радио Ω\") olyan betűt tartalmaz"))) << dialogs.shown[0].text.toStdString();
    EXPECT_EQ(settingsFile(), savedSettings());
    EXPECT_EQ(StationDriver(form.station()).settings().channelName, "Teszt Rádió");
    EXPECT_FALSE(logLines(form).join('\n').contains(QStringLiteral("Beállítások mentése: olvo.ini")));
    EXPECT_TRUE(logLines(form).back().contains(QStringLiteral("A beállítások nincsenek mentve")));
    // The refusal leaves the dialog open and usable: the same dialog saves once the name fits.
    dialog.txtCsatName->setText(QStringLiteral("Rádió Győr"));  // Hungarian letters fit
    dialog.cmdSave->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(StationDriver(form.station()).settings().channelName, "Rádió Győr");
}

}  // namespace
