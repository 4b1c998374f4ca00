// Start-up of the recorder window: settings file, required files, folders,
// the last-state file and the first log lines.

#include "platform/services/file_lock.h"
#include "recorder/core/station_driver.h"
#include "recorder/window/main_window.h"
#include "recorder/window/preview_controller.h"
#include "recorder/window/schedule_editor.h"
#include "tests/recorder/recorder_test_support.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scripted_dialogs.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>
#include <unistd.h>

using namespace olvo;
using namespace olvo::test;
using namespace olvo::recorder;

namespace {

// Start time of the fake clock. The date and time literals expected below follow from it:
// "2024.01.15.-08:00:00" in log lines and "20240115" in log file names. Moving this moment means
// changing those strings too, and the restored schedule, whose 22:00:00 start has to lie ahead of
// it.
const QDateTime kMonday8am(QDate(2024, 1, 15), QTime(8, 0, 0));

// A settings file whose required files exist, so that no message box comes up.
std::string settingsFor(const ProgramFolder& folder, const std::string& name = "Teszt Rádió 999.99 MHz",
                        const std::string& shortName = "teszt", const std::string& flag = "1") {
    // An empty file is enough, since start-up only has to find it; without it the missing-file
    // message would come up and tests that expect no dialog would fail.
    writeFileBytes(folder / "bg.wmv", "");
    // Six CRLF lines, read by position: station name, short name, background video, player,
    // timecode flag, media folder. /bin/sh serves as a player path that exists. The flag is text,
    // not a number, so that callers can also pass values start-up must refuse, such as "256" or
    // "igen".
    return ansi(crlf({name, shortName, folder.str("bg.wmv"), "/bin/sh", flag, folder.str("Media")}));
}

// Each test constructs its own Form1 instead of finding one here, because the files that Form_Load
// reads have to be in the folder first. As a local of the test body the window is also destroyed
// before the dialogs, the clock and the folder it works with.
class StartupTest : public ::testing::Test {
protected:
    // Qt widgets need an application object, so this has to run before a test body constructs its
    // Form1.
    StartupTest() { testApplication(); }
    ProgramFolder folder;
    FakeClock clock{kMonday8am};
    ScriptedDialogs dialogs;
};

TEST_F(StartupTest, VeryFirstRunInAnEmptyFolderCreatesFilesFoldersAndLogLines) {
    Form1 form;
    // Before Form_Load the window still has its design caption; the station name replaces it only
    // once the settings are read, as the later title check shows.
    EXPECT_EQ(form.windowTitle(), "Olvo Vezad");
    form.Form_Load();

    // The window runs inside the test process, so the program ID it logs is this process's own.
    const std::string pid = std::to_string(::getpid());
    EXPECT_EQ(readFileBytes(folder / "olvo.ini"),
              ansi(crlf({"Teszt Rádió 999.99 MHz", "teszt", folder.str("video.wmv"), "/usr/bin/mpv", "1",
                         folder.str("Media")})));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "Media"));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "Log"));
    // The five lines are sound card, input, start, end and length. The first two are empty because
    // nothing has been chosen yet.
    EXPECT_EQ(readFileBytes(folder / "teszt.ini"), crlf({"", "", "00:00:00", "00:00:00", "00:00:00"}));
    // File and window differ on purpose in the last-state line: the file has the date in front of
    // the time, the window only "08:00:00". The other two lines are the same in both.
    EXPECT_EQ(readFileBytes(folder / "Log/teszt-20240115.log"),
              ansi(crlf({"2024.01.15.-08:00:00: ", "08:00:00: Program ID: " + pid,
                         "2024.01.15.-08:00:00: Utolsó állapot beolvasása: teszt.ini"})));
    EXPECT_EQ(form.station().logWindowText().toStdString(),
              crlf({"2024.01.15.-08:00:00: ", "08:00:00: Program ID: " + pid,
                    "08:00:00: Utolsó állapot beolvasása: teszt.ini"}));

    EXPECT_EQ(form.windowTitle(), "Teszt Rádió 999.99 MHz");
    EXPECT_EQ(form.lblCsatName->text(), "Teszt Rádió 999.99 MHz");
    EXPECT_EQ(form.lblChannelShortName->text(), "teszt");
    EXPECT_EQ(StationDriver(form.station()).iniFile(), "olvo.ini");
    EXPECT_EQ(StationDriver(form.station()).dateStamp(), "20240115");
    EXPECT_EQ(StationDriver(form.station()).stateFileName().toStdString(), folder.str("teszt.ini"));
    EXPECT_EQ(StationDriver(form.station()).logFileName().toStdString(), folder.str("Log/teszt-20240115.log"));
    EXPECT_EQ(StationDriver(form.station()).settings().makeTimecode, 1);
    EXPECT_FALSE(StationDriver(form.station()).recordingInTrouble());
    EXPECT_FALSE(StationDriver(form.station()).startArmed());
    // Only the background video is missing (the default player is installed).
    ASSERT_EQ(dialogs.shown.size(), 1u);
    // The heading ends in CR CR LF, while the listed files are separated by a plain CR LF. The
    // comparison is exact, so the doubled CR has to stay.
    EXPECT_EQ(dialogs.shown[0].text.toStdString(), "Hiányzó fájl(ok):\r\r\n" + folder.str("video.wmv"));
}

// Form_Load is not called here, so these are the values the constructor alone sets, before any
// settings or last state are read.
TEST_F(StartupTest, WindowStartsWithTheDesignStateOfItsControlsAndTimers) {
    Form1 form;
    EXPECT_TRUE(form.schedule().optNapi->isChecked());
    EXPECT_FALSE(form.schedule().optMost->isChecked());
    EXPECT_FALSE(form.schedule().opt1X->isChecked());
    EXPECT_TRUE(form.schedule().txtStartTime->isEnabled());
    for (QLineEdit* field : {form.schedule().txtStartTime, form.schedule().txtEnd, form.schedule().txtDuration}) EXPECT_EQ(field->text(), "00:00:00");
    EXPECT_EQ(form.schedule().cmdStartEncode->text(), "&Start");
    EXPECT_EQ(form.cmdSetup->text(), "Se&tup");
    EXPECT_EQ(form.Command4->text(), "&Kilép");
    EXPECT_EQ(form.Image1->toolTip(), "Encoder inaktív");
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);

    const std::pair<QTimer*, int> timers[] = {{StationDriver(form.station()).monitorTimer(), 300},   {StationDriver(form.station()).clockTimer(), 1000},   {StationDriver(form.station()).timecodeTimer(), 3000},
                                              {StationDriver(form.station()).markerTimer(), 300}, {form.preview().TimerCopy, 3000}, {form.preview().startPreviewSub, 300}};
    for (const auto& [timer, interval] : timers) {
        EXPECT_EQ(timer->interval(), interval);
        // The expected value is itself a comparison: true for the clock timer and false for the
        // other five, so one loop checks that nothing but the clock runs before start-up.
        EXPECT_EQ(timer->isActive(), timer == StationDriver(form.station()).clockTimer());
    }
    for (const QIcon& picture : form.statusPicture) EXPECT_FALSE(picture.isNull());
    EXPECT_FALSE(form.playPicture.isNull());
}

// olvod records the station of this folder: the window says so and ends
// before it touches a file of the station.
TEST_F(StartupTest, AFolderThatTheServiceRunsIsLeftAlone) {
    std::error_code ec;
    // The test takes the service's lock itself and keeps it in a local, so it is still held while
    // Form_Load runs.
    const auto held = platform::HeldLock::take(folder / platform::kServiceLockFile, ec);
    ASSERT_TRUE(held) << ec.message();
    Form1 form;
    form.Form_Load();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text.toStdString(),
              "A(z) " + folder.path().string() +
                  " mappa állomását az olvod szolgáltatás rögzíti; egy állomásmappát egyszerre csak egy Olvo használhat.");
    EXPECT_EQ(dialogs.shown[0].icon, platform::MessageIcon::Critical);
    EXPECT_TRUE(form.hasEnded());
    // In an empty folder a normal start creates both olvo.ini and Log, so their absence shows that
    // start-up ended before either step.
    EXPECT_FALSE(std::filesystem::exists(folder / "olvo.ini"));
    EXPECT_FALSE(std::filesystem::exists(folder / "Log"));
}

TEST_F(StartupTest, BothRequiredFilesMissingGiveOneMessageListingBoth) {
    writeFileBytes(folder / "olvo.ini", ansi(crlf({"Rádió", "r1", folder.str("nincs.wmv"), folder.str("nincs-player"),
                                                   "1", folder.str("Media")})));
    Form1 form;
    form.Form_Load();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].title, "Olvo Vezad");
    // Missing files are listed one to a line in the order of the settings file: the video, then
    // the player.
    EXPECT_EQ(dialogs.shown[0].text.toStdString(),
              "Hiányzó fájl(ok):\r\r\n" + folder.str("nincs.wmv") + "\r\n" + folder.str("nincs-player"));
    EXPECT_EQ(dialogs.shown[0].icon, platform::MessageIcon::None);
    EXPECT_EQ(dialogs.shown[0].buttons, platform::MessageButtons::Ok);
    // start-up went on after the message
    EXPECT_EQ(form.windowTitle(), "Rádió");
    EXPECT_TRUE(std::filesystem::exists(folder / "Log/r1-20240115.log"));
}

TEST_F(StartupTest, ShortSettingsFileIsReplacedByTheDefaults) {
    // The sixth line, the media folder, is missing. The five lines that are present are dropped as
    // well: the name and the flag "0" give way to the defaults.
    const std::string fiveLines =
        ansi(crlf({"Saját Rádió", "sajat", folder.str("bg.wmv"), "/bin/sh", "0"}));
    // The first content is a file that exists but is empty, unlike the first-run test, where there
    // is none. The second pass reuses the folder, so only olvo.ini is reset between the two.
    for (const std::string& content : {std::string(), fiveLines}) {
        writeFileBytes(folder / "olvo.ini", content);
        Form1 form;
        form.Form_Load();
        EXPECT_EQ(readFileBytes(folder / "olvo.ini"),
                  ansi(crlf({"Teszt Rádió 999.99 MHz", "teszt", folder.str("video.wmv"), "/usr/bin/mpv", "1",
                             folder.str("Media")})));
        EXPECT_EQ(form.windowTitle(), "Teszt Rádió 999.99 MHz");
        EXPECT_EQ(StationDriver(form.station()).settings().channelShortName, "teszt");
    }
}

TEST_F(StartupTest, SevenLineSettingsFileUsesTheFirstSixAndIsLeftAlone) {
    // The flag is "0" because the default is 1: reading back 0 proves that the value came from
    // this file.
    const std::string content = settingsFor(folder, "Kossuth Rádió", "kossuth", "0") + ansi("hetedik sor\r\n");
    writeFileBytes(folder / "olvo.ini", content);
    Form1 form;
    form.Form_Load();
    EXPECT_EQ(readFileBytes(folder / "olvo.ini"), content);
    EXPECT_EQ(StationDriver(form.station()).settings().channelName, "Kossuth Rádió");
    EXPECT_EQ(StationDriver(form.station()).settings().channelShortName, "kossuth");
    EXPECT_EQ(StationDriver(form.station()).settings().encVideo.toStdString(), folder.str("bg.wmv"));
    EXPECT_EQ(StationDriver(form.station()).settings().fileMPlayer, "/bin/sh");
    EXPECT_EQ(StationDriver(form.station()).settings().makeTimecode, 0);
    EXPECT_EQ(StationDriver(form.station()).settings().mediaDir.toStdString(), folder.str("Media"));
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_TRUE(std::filesystem::exists(folder / "kossuth.ini"));
    EXPECT_TRUE(std::filesystem::exists(folder / "Log/kossuth-20240115.log"));
}

// Unlike a file with too few lines, which is overwritten with the defaults, a file with an
// unusable value stays byte for byte as the operator wrote it.
TEST_F(StartupTest, UnusableSettingsFileIsKeptAndTheRunUsesDefaults) {
    struct Case {
        const char* name;
        std::string flag;
        bool unreadable;
        const char* logged;
    };
    const Case cases[] = {
        {"fifth line too big", "256", false, "5. sora nem 0 és 255 közötti szám: \"256\""},
        {"fifth line not a number", "igen", false, "5. sora nem 0 és 255 közötti szám: \"igen\""},
        {"file cannot be read", "1", true, "A beállítás fájl nem olvasható: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case keeps the directory named olvo.ini, and the logs, of one case
        // away from the others.
        ProgramFolder own;
        std::string content;
        if (c.unreadable) {
            std::filesystem::create_directory(own / "olvo.ini");  // exists, cannot be read as a file
        } else {
            content = settingsFor(own, "Kézzel írt", "kezi", c.flag);
            writeFileBytes(own / "olvo.ini", content);
        }
        Form1 form;
        form.Form_Load();
        if (!c.unreadable) {
            EXPECT_EQ(readFileBytes(own / "olvo.ini"), content);
        }
        // One bad line discards the whole file for this run: the usable name "Kézzel írt" is not
        // taken either.
        EXPECT_EQ(StationDriver(form.station()).settings().channelName, "Teszt Rádió 999.99 MHz");
        EXPECT_EQ(StationDriver(form.station()).settings().channelShortName, "teszt");
        EXPECT_EQ(StationDriver(form.station()).settings().makeTimecode, 1);
        const QString log = form.station().logWindowText();
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.logged))) << log.toStdString();
        // the reason follows the last-state line, which stays the first line after the header
        EXPECT_LT(log.indexOf("Utolsó állapot beolvasása"), log.indexOf(QString::fromUtf8(c.logged)));
    }
}

TEST_F(StartupTest, FifthLineAcceptsEveryByteValue) {
    // 0 and 255 are the ends of the accepted range; 256 is refused in the test above. " 7 " shows
    // that blanks around the number are tolerated, and std::stoi skips the leading one and stops
    // at the trailing one, so the same string gives the expected 7.
    for (const char* flag : {"0", "1", "255", " 7 "}) {
        SCOPED_TRACE(flag);
        writeFileBytes(folder / "olvo.ini", settingsFor(folder, "R", "r", flag));
        Form1 form;
        form.Form_Load();
        EXPECT_EQ(StationDriver(form.station()).settings().makeTimecode, std::stoi(flag));
        EXPECT_EQ(StationDriver(form.station()).settings().channelName, "R");
    }
}

TEST_F(StartupTest, AccentedStationNameSurvivesTheCodePage) {
    writeFileBytes(folder / "olvo.ini", settingsFor(folder, "Árvíztűrő tükörfúrógép Rádió", "arviz"));
    // Checks the input before the window reads it: each accented letter is one code page byte, for
    // example \xfb for ű and \xf5 for ő, where UTF-8 would take two. Otherwise the test could pass
    // without any conversion.
    EXPECT_NE(readFileBytes(folder / "olvo.ini").find("\xc1rv\xedzt\xfbr\xf5"), std::string::npos);
    Form1 form;
    form.Form_Load();
    EXPECT_EQ(form.lblCsatName->text(), "Árvíztűrő tükörfúrógép Rádió");
    EXPECT_EQ(form.windowTitle(), "Árvíztűrő tükörfúrógép Rádió");
}

TEST_F(StartupTest, RestoredScheduleIsCommittedAgainstTheClock) {
    writeFileBytes(folder / "olvo.ini", settingsFor(folder));
    // The end is unpadded and the saved length contradicts the other two times, so the checks
    // below can tell a recalculated schedule from one merely copied into the fields.
    writeFileBytes(folder / "teszt.ini", ansi(crlf({"Kártya", "Line", "22:00:00", "2:0", "01:00:00"})));
    Form1 form;
    form.Form_Load();
    EXPECT_EQ(form.schedule().txtStartTime->text(), "22:00:00");
    EXPECT_EQ(scheduleColour(form.schedule().txtStartTime), scheduleBlack);  // 22:00 is still ahead at 08:00
    EXPECT_EQ(form.schedule().txtEnd->text(), "02:00:00");
    EXPECT_EQ(scheduleColour(form.schedule().txtEnd), scheduleBlue);
    // The end wins over the saved 01:00:00: from 22:00 to 02:00 across midnight is 2 + 2 = 4
    // hours.
    EXPECT_EQ(form.schedule().txtDuration->text(), "04:00:00");
    EXPECT_EQ(form.station().savedSoundCard(), "Kártya");
    EXPECT_EQ(form.station().savedInput(), "Line");
    // the last-state file is only read at start-up, not rewritten
    EXPECT_EQ(readFileBytes(folder / "teszt.ini"), ansi(crlf({"Kártya", "Line", "22:00:00", "2:0", "01:00:00"})));
}

TEST_F(StartupTest, MediaFolderThatCannotBeCreatedIsLoggedAndStartUpGoesOn) {
    // The parent folder "nincs" does not exist either, so creating Media would take two levels.
    // /bin/sh stands for both required files, which keeps them from being reported missing.
    writeFileBytes(folder / "olvo.ini", ansi(crlf({"R", "r", "/bin/sh", "/bin/sh", "1", folder.str("nincs/Media")})));
    Form1 form;
    form.Form_Load();
    // The missing parent is not created on the way.
    EXPECT_FALSE(std::filesystem::exists(folder / "nincs"));
    EXPECT_TRUE(form.station().logWindowText().contains("A média mappa nem hozható létre: " +
                                              QString::fromStdString(folder.str("nincs/Media"))));
    // The last-state file is there, so the failed media folder did not end start-up.
    EXPECT_TRUE(std::filesystem::exists(folder / "r.ini"));
}

}  // namespace
