// Starting a recording from the window: the file name, the length, the
// fields it rewrites, and every failure with its message box and log lines.
#include "platform/encoder/encoding_profile.h"
#include "platform/encoder/ffmpeg_encoder.h"
#include "platform/encoder/locked_output.h"
#include "recorder/core/station.h"
#include "platform/services/program_ending.h"
#include "recorder/core/station_driver.h"
#include "recorder/window/main_window.h"
#include "recorder/window/schedule_editor.h"
#include "recorder/window/sound_card_panel.h"
#include "tests/platform/encoder_test_support.h"
#include "tests/recorder/recorder_test_support.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/scripted_encoder.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

using namespace olvo;
using namespace olvo::test;
using namespace olvo::recorder;
using encoder::HResult;
using encoder::RunState;
using encoder::ScriptedEncoder;
using platform::MessageIcon;

namespace {

// The file names expected below are built from this moment: 20240115 is the date part and 140509
// the start part.
const QDateTime kAfternoon(QDate(2024, 1, 15), QTime(14, 5, 9));
constexpr char kCard[] = "Teszt kártya";

// The log ends each line with CR LF, so splitting leaves one empty piece at the end, which is
// dropped. An empty log splits into a single empty piece and so gives an empty list. Blank lines
// further up are kept.
QStringList logLines(const Form1& form) {
    QStringList lines = form.station().logWindowText().split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.pop_back();
    return lines;
}

// Puts a window in front of a scripted encoder. A test sets startResults or profileResult, calls
// startEncoder through StationDriver, and then reads what the encoder was told through `last` and
// what the operator sees through the form, its log and `dialogs`.
class StartEncoderTest : public ::testing::Test {
protected:
    StartEncoderTest() {
        testApplication();
        // The lambda reads startResults and profileResult when an encoder is built, not now, so a
        // test must fill them before the call that first creates the encoder. Ownership goes to
        // the caller; `last` keeps a plain pointer.
        encoder::setEncoderFactory([this] {
            auto scripted = std::make_unique<ScriptedEncoder>();
            scripted->startResults = startResults;
            scripted->profileResult = profileResult;
            last = scripted.get();
            return scripted;
        });
        // Counting replaces the real ending, so control returns to the test after the program
        // would have closed.
        olvo::platform::setProgramEnding([this] { ++programEnds; });
        StationDriver(form.station()).settings().channelShortName = QStringLiteral("teszt");
        StationDriver(form.station()).settings().mediaDir = QString::fromStdString((folder / "Media").string());
        StationDriver(form.station()).settings().encVideo = QString::fromStdString(defaultVideo().string());
        form.soundCards().cboAudioSource->addItem(QString::fromUtf8(kCard));
        StationDriver(form.station()).showClock();  // the clock shows 14:05:09
        // Differs from the clock's 14:05:09 on purpose of comparison: a test can tell from the
        // text whether the start came from the clock or from this field.
        form.schedule().txtStartTime->setText(QStringLiteral("08:00:00"));
        form.schedule().txtDuration->setText(QStringLiteral("00:30:00"));
        form.schedule().optMost->setChecked(true);
        // Running before the start, as a failure that stops the timer could not otherwise be told
        // from a timer that never ran.
        StationDriver(form.station()).monitorTimer()->start();
        std::filesystem::create_directory(folder / "Media");
    }
    // Both hooks hold a lambda that captures this fixture, so they are cleared before the members
    // they use go away.
    ~StartEncoderTest() override {
        encoder::setEncoderFactory({});
        olvo::platform::setProgramEnding({});
    }

    std::string media(const std::string& name) const { return (folder / "Media" / name).string(); }
    // A log line as the window shows it, with the time of the fixture's clock in front. The clock
    // does not move by itself, so the prefix holds for a whole test.
    QString line(const QString& message) const { return QStringLiteral("14:05:09: ") + message; }

    WithApplication app;  // before the window
    // Members are built in this order and destroyed in reverse, so the folder, the clock and the
    // dialogs are in place before the window exists and outlive it.
    ProgramFolder folder;
    FakeClock clock{kAfternoon};
    ScriptedDialogs dialogs;
    Form1 form;
    // One result for each attempt to start, taken from the front: {kFileInUse, 0} refuses the
    // first name and accepts the second. Left empty, the start succeeds.
    std::deque<HResult> startResults;
    HResult profileResult = 0;
    // Not owned, and null until the factory has run. It points at the newest encoder, so it
    // changes when another window creates its own.
    ScriptedEncoder* last = nullptr;
    int programEnds = 0;
};

// The successful start from end to end: output name, progress range, sources, controls, timers and
// statistics. The failure tests below check much of the same state for the opposite values.
TEST_F(StartEncoderTest, NowModeTakesTheClockAsStartAndRecordsForTheLength) {
    StationDriver(form.station()).startEncoder();
    ASSERT_NE(last, nullptr);
    ASSERT_EQ(StationDriver(form.station()).encoder(), last);
    EXPECT_EQ(last->startedNames, std::vector<std::string>{media("teszt-20240115-140509-003000-R64.wmv")});
    EXPECT_EQ(form.schedule().txtStartTime->text(), "14:05:09");
    // 00:30:00 is 1800 seconds, which makes 1,800,000 milliseconds here and 18,000 tenths of a
    // second for the progress bar.
    EXPECT_EQ(last->file().recordLength(), 1'800'000);
    EXPECT_EQ(form.PrgBar1->maximum(), 18000) << "the length in tenths of a second";
    EXPECT_EQ(StationDriver(form.station()).dateStamp(), "20240115");
    EXPECT_TRUE(last->autoStop());

    const auto& groups = last->setUpGroups();
    ASSERT_EQ(groups.count(), 1u);
    EXPECT_EQ(groups.item(0).name(), "SG1");
    EXPECT_EQ(groups.item(0).source(encoder::SourceKind::Audio)->input(), std::string("Device://") + kCard);
    EXPECT_EQ(groups.item(0).source(encoder::SourceKind::Video)->input(), defaultVideo().string());
    EXPECT_EQ(groups.item(0).profile(), encodingProfileResource().toStdString());
    EXPECT_EQ(StationDriver(form.station()).encodingProfile(), encodingProfileResource());

    EXPECT_EQ(form.schedule().cmdStartEncode->text(), "&Stop");
    EXPECT_FALSE(form.schedule().optMost->isEnabled());
    EXPECT_FALSE(form.schedule().opt1X->isEnabled());
    EXPECT_FALSE(form.schedule().optNapi->isEnabled());
    EXPECT_TRUE(StationDriver(form.station()).timecodeTimer()->isActive());
    EXPECT_TRUE(StationDriver(form.station()).monitorOn());
    ASSERT_NE(StationDriver(form.station()).fileStatistics(), nullptr);
    ASSERT_NE(StationDriver(form.station()).audioStatistics(), nullptr);
    // These values are set after the start, so the checks below pass only if the statistics
    // objects ask the encoder at each call instead of keeping what they saw when they were
    // created.
    last->size = 123'456;
    last->audioBitrate = 64'040;
    EXPECT_EQ(StationDriver(form.station()).fileStatistics()->fileSize(), 123'456);
    EXPECT_EQ(StationDriver(form.station()).audioStatistics()->bitrate(), 64'040);
    EXPECT_EQ(logLines(form), QStringList{line("Encoder indítása - MOST")});
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_FALSE(StationDriver(form.station()).recordingInTrouble());
}

// The name carries 080000 from the start field although the clock shows 14:05:09. The length
// 01:30:00 is 5400 seconds, hence 5,400,000 milliseconds and 54,000 steps.
TEST_F(StartEncoderTest, ScheduledModeTakesTheStartFieldAndAnHourAndAHalfIs54000Steps) {
    form.schedule().opt1X->setChecked(true);
    form.schedule().txtDuration->setText(QStringLiteral("01:30:00"));
    StationDriver(form.station()).startEncoder();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->startedNames, std::vector<std::string>{media("teszt-20240115-080000-013000-R64.wmv")});
    EXPECT_EQ(last->file().recordLength(), 5'400'000);
    EXPECT_EQ(form.PrgBar1->maximum(), 54000);
    EXPECT_EQ(form.schedule().txtStartTime->text(), "08:00:00");
    EXPECT_TRUE(logLines(form).isEmpty()) << "only the now mode logs its start here";
}

// Each row gives the typed length, the text the field shows afterwards, the length in milliseconds
// and the digits in the file name. The name uses the typed text without its colons, not the
// rewritten one: 1:30:00 is shown as 01:30:00 but gives 13000, and 0:0:5 gives 005.
TEST_F(StartEncoderTest, LengthFieldIsRewrittenAndReadAsATimeOfDay) {
    struct Case {
        const char* typed;
        const char* shown;
        std::int64_t ms;
        const char* inName;
    } cases[] = {
        {"1:30:00", "01:30:00", 5'400'000, "13000"},
        {"0:0:5", "00:00:05", 5'000, "005"},
        {"013000", "01:30:00", 5'400'000, "013000"},
        {"000005", "0:0:05", 5'000, "000005"},
    };
    // The same form starts again for each row, so only the newest entry of startedNames belongs to
    // the current one.
    for (const auto& c : cases) {
        form.schedule().txtDuration->setText(QString::fromUtf8(c.typed));
        StationDriver(form.station()).startEncoder();
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(form.schedule().txtDuration->text().toStdString(), c.shown) << c.typed;
        EXPECT_EQ(last->file().recordLength(), c.ms) << c.typed;
        EXPECT_EQ(last->startedNames.back(), media(std::string("teszt-20240115-140509-") + c.inName + "-R64.wmv"));
    }
    // Holds for the last row, 000005, as the bar keeps the range of the latest start.
    EXPECT_EQ(form.PrgBar1->maximum(), 50) << "five seconds have fifty steps, not a rounded half step";
}

// One way for the start to fail and what the operator should get from it. `number` is fed to the
// scripted encoder as the result of its first start attempt; the remaining fields are
// expectations.
struct FailureRow {
    const char* what;
    HResult number;
    const char* boxText;  // nullptr: no message box
    MessageIcon icon;
    // Messages without time and line end; the test adds both before comparing with the whole log
    // text.
    QStringList logs;
    // Whether the monitor timer, running before the start, is still on after the failure.
    bool timer1Stays;
    // Compared once for each box that comes up, so it has no effect in a row that shows none.
    bool loggedBeforeBox;
};

// Passes message boxes on to the scripted dialogs, noting whether the window's
// log already had a line when the box came up.
class LogOrderDialogs final : public platform::Dialogs {
public:
    // Takes over as the current dialogs for as long as the object lives. Both references must
    // outlive it.
    LogOrderDialogs(ScriptedDialogs& next, const Form1& window) : next_(next), window_(window) {
        platform::setDialogs(this);
    }
    // Hands the role back to the scripted dialogs, so that the next row begins with them and no
    // pointer to this object stays behind.
    ~LogOrderDialogs() override { platform::setDialogs(&next_); }
    platform::DialogAnswer message(QObject* parent, const platform::MessageRequest& request) override {
        // Noted before the box is passed on, since the order of log line and box is the thing to
        // measure.
        logWasEmpty.push_back(window_.station().logWindowText().isEmpty());
        return next_.message(parent, request);
    }
    std::optional<QString> openFile(QObject* parent, const platform::OpenFileRequest& request) override {
        return next_.openFile(parent, request);
    }
    // One entry for each message box, true when nothing had been logged by then.
    std::vector<bool> logWasEmpty;

private:
    ScriptedDialogs& next_;
    const Form1& window_;
};

// Each row runs in a window of its own, so the log, the timers and the encoder of one failure
// cannot colour the next. After the row's own box and log line, the checks that follow are common:
// buttons back to their idle state, no timecode timer, no trouble flag, no statistics and no
// program ending.
TEST_F(StartEncoderTest, EveryFailureGivesItsMessageAndLogLineAndLeavesTheWindowAlone) {
    const QString profile = encodingProfileResource();
    const FailureRow rows[] = {
        {"profile", encoder::kProfileUnusable, "Az Encoder profájl nem megfelelő!", MessageIcon::None,
         {"Az Encoder profájl nem megfelelő!"}, false, false},
        {"sound card", encoder::kCaptureDeviceUnusable, "Hangkártya beállítások nem megfelelőek!", MessageIcon::None,
         {"Nincs kijelölve hangkártya!"}, false, true},
        {"invalid argument", encoder::kInvalidArgument, "Kodek hiba! ", MessageIcon::Critical, {"Kodek hiba!"}, false,
         false},
        {"video codec", encoder::kVideoCodecMissing, nullptr, MessageIcon::None,
         {"A kért videokodek nincs telepitve!" + profile}, true, true},
        {"unknown", encoder::kFail, nullptr, MessageIcon::None,
         {"Ismeretlen hiba: -2147467259 Unspecified error. scripted failure"}, true, false},
    };
    for (const auto& row : rows) {
        Form1 window;
        StationDriver(window.station()).settings().channelShortName = StationDriver(form.station()).settings().channelShortName;
        StationDriver(window.station()).settings().mediaDir = StationDriver(form.station()).settings().mediaDir;
        StationDriver(window.station()).settings().encVideo = StationDriver(form.station()).settings().encVideo;
        window.soundCards().cboAudioSource->addItem(QString::fromUtf8(kCard));
        // Started here too, because monitorOn is compared with timer1Stays after the failure.
        StationDriver(window.station()).monitorTimer()->start();
        dialogs.shown.clear();
        // Must come before startEncoder, which makes the factory build this window's encoder with
        // a copy of the list.
        startResults = {row.number};
        // Declared after the window, so it is destroyed first and never refers to a window that is
        // gone.
        LogOrderDialogs order(dialogs, window);
        StationDriver(window.station()).startEncoder();
        // The recorded flag says the log was empty, the row says it was not, hence the negation.
        // For the sound card row the flag is false, which matches loggedBeforeBox being true.
        for (bool logWasEmpty : order.logWasEmpty) EXPECT_EQ(!logWasEmpty, row.loggedBeforeBox) << row.what;

        QString expectedLog;
        for (const QString& message : row.logs) expectedLog += line(message) + QStringLiteral("\r\n");
        // Gives a line feed inside a message its carriage return as well. The look-behind leaves
        // the CR LF pairs added above as they are.
        expectedLog.replace(QRegularExpression(QStringLiteral("(?<!\r)\n")), QStringLiteral("\r\n"));
        EXPECT_EQ(window.station().logWindowText(), expectedLog) << row.what;
        // This row does show a box although its boxText is null: the text ends with the profile's
        // name, which is known only at run time. The box has a space before that name and the log
        // line has none.
        if (row.number == encoder::kVideoCodecMissing) {
            ASSERT_EQ(dialogs.shown.size(), 1u);
            EXPECT_EQ(dialogs.shown[0].text, "A kért videokodek nincs telepitve! " + profile);
        } else if (row.boxText) {
            ASSERT_EQ(dialogs.shown.size(), 1u) << row.what;
            EXPECT_EQ(dialogs.shown[0].text.toStdString(), row.boxText) << row.what;
            EXPECT_EQ(dialogs.shown[0].icon, row.icon) << row.what;
        } else {
            EXPECT_TRUE(dialogs.shown.empty()) << row.what;
        }
        for (const auto& shown : dialogs.shown) {
            EXPECT_EQ(shown.title, window.windowTitle());
            EXPECT_EQ(shown.buttons, platform::MessageButtons::Ok);
        }
        // The monitor timer survives the missing video codec and the unknown error, and is stopped
        // by the other three failures.
        EXPECT_EQ(StationDriver(window.station()).monitorOn(), row.timer1Stays) << row.what;
        EXPECT_EQ(window.schedule().cmdStartEncode->text(), "&Start") << row.what;
        EXPECT_TRUE(window.schedule().optMost->isEnabled() && window.schedule().opt1X->isEnabled() && window.schedule().optNapi->isEnabled()) << row.what;
        EXPECT_FALSE(StationDriver(window.station()).timecodeTimer()->isActive()) << row.what;
        EXPECT_FALSE(StationDriver(window.station()).recordingInTrouble()) << row.what;
        EXPECT_EQ(StationDriver(window.station()).fileStatistics(), nullptr) << row.what;
        EXPECT_EQ(programEnds, 0) << row.what;
    }
}

// The refusal comes from setting the profile, a step before the output is named and started. So
// startedNames stays empty, unlike in the rows above, where the start itself fails.
TEST_F(StartEncoderTest, RefusedProfileSkipsTheRestOfTheSetUp) {
    profileResult = encoder::kProfileUnusable;
    StationDriver(form.station()).startEncoder();
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(last->startedNames.empty());
    EXPECT_EQ(form.schedule().txtStartTime->text(), "08:00:00") << "the start field is not touched";
    // 100 is the default maximum of a QProgressBar, which shows that the recording length was not
    // applied.
    EXPECT_EQ(form.PrgBar1->maximum(), 100);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "Az Encoder profájl nem megfelelő!");
    EXPECT_FALSE(StationDriver(form.station()).monitorOn());
}

TEST_F(StartEncoderTest, MissingEncoderEndsTheProgram) {
    // Replaces the fixture's factory before the form has asked for an encoder; a null pointer
    // stands for a component that is not installed.
    encoder::setEncoderFactory([] { return std::unique_ptr<encoder::Encoder>(); });
    StationDriver(form.station()).startEncoder();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "Windows Media Encoder nincs telepítve! A program kilép.");
    EXPECT_EQ(dialogs.shown[0].icon, MessageIcon::Critical);
    // The log line starts with an article that the box text lacks, so the two are compared
    // separately.
    EXPECT_EQ(logLines(form), QStringList{line("A Windows Media Encoder nincs telepítve! A program kilép.")});
    EXPECT_EQ(programEnds, 1);
}

// Two attempts with one encoder: the first name is refused, the second accepted. The suffix goes
// behind the complete name, so the result ends in .wmv.FIGYELEM.wmv.
TEST_F(StartEncoderTest, FileInUseRecordsUnderTheWarningNameAndGoesOn) {
    startResults = {encoder::kFileInUse, 0};
    StationDriver(form.station()).startEncoder();
    ASSERT_NE(last, nullptr);
    const std::string name = media("teszt-20240115-140509-003000-R64.wmv");
    EXPECT_EQ(last->startedNames, (std::vector<std::string>{name, name + ".FIGYELEM.wmv"}));
    EXPECT_EQ(last->file().localFileName(), name + ".FIGYELEM.wmv");
    const QString q = QString::fromStdString(name);
    // The whole log in order: start, refusal, new name, recording under way, warning. The last
    // line carries no time, so it is not built with line().
    EXPECT_EQ(logLines(form),
              (QStringList{line("Encoder indítása - MOST"),
                           line("A kódolási folyamat nem fér hozzá a " + q +
                                " fájlhoz, mert azt egy másik folyamat használja!"),
                           line("Fájlnév kiegészítés - .FIGYELEM.wmv " + q + ".FIGYELEM.wmv"),
                           line("A(z) " + q + ".FIGYELEM.wmv fájl rögzítése elindult..."),
                           " VIGYÁZAT! A következő rögzítés nem indul el!"}));
    EXPECT_TRUE(dialogs.shown.empty());
    // The trouble flag is set even though the recording runs, while the timers, the button and the
    // options are as after a normal start.
    EXPECT_TRUE(StationDriver(form.station()).recordingInTrouble());
    EXPECT_TRUE(StationDriver(form.station()).monitorOn());
    EXPECT_EQ(form.schedule().cmdStartEncode->text(), "&Stop");
    EXPECT_FALSE(form.schedule().optMost->isEnabled());
    EXPECT_TRUE(StationDriver(form.station()).timecodeTimer()->isActive());
    EXPECT_NE(StationDriver(form.station()).fileStatistics(), nullptr);
}

// With both names refused there is no further attempt. The window goes back to idle as after other
// failures, but the trouble flag stays set, which is not so for the failures in the table above.
TEST_F(StartEncoderTest, WarningNameInUseAsWellIsReportedWithoutAThirdName) {
    startResults = {encoder::kFileInUse, encoder::kFileInUse};
    StationDriver(form.station()).startEncoder();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->startedNames.size(), 2u);
    const QStringList lines = logLines(form);
    // Start, refusal of the first name, the new name, and then the error of the second attempt.
    // The text behind the error number is left open.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[3].startsWith(line("Ismeretlen hiba: -2147024864 "))) << lines[3].toStdString();
    EXPECT_TRUE(StationDriver(form.station()).recordingInTrouble()) << "the operator must see that nothing is recorded";
    EXPECT_FALSE(StationDriver(form.station()).monitorOn());
    EXPECT_EQ(form.schedule().cmdStartEncode->text(), "&Start");
    EXPECT_FALSE(StationDriver(form.station()).timecodeTimer()->isActive());
}

// touchEncoder creates an encoder when the station has none and otherwise keeps it; in both cases
// the output name is empty afterwards. The name set between the two calls proves that the second
// one clears it.
TEST_F(StartEncoderTest, StartUpProbeCreatesTheEncoderOnceAndEmptiesItsName) {
    StationDriver(form.station()).touchEncoder();
    ASSERT_NE(last, nullptr);
    auto* first = last;
    EXPECT_EQ(StationDriver(form.station()).encoder(), first);
    first->file().setLocalFileName("valami.wmv");
    StationDriver(form.station()).touchEncoder();
    EXPECT_EQ(StationDriver(form.station()).encoder(), first) << "an existing encoder is kept";
    EXPECT_EQ(first->file().localFileName(), "");

    encoder::setEncoderFactory([] { return std::unique_ptr<encoder::Encoder>(); });
    // A new window is needed, because the first already has its encoder and would not ask the
    // factory again.
    Form1 other;
    try {
        StationDriver(other.station()).touchEncoder();
        // Reached only if touchEncoder returns normally; without this line a missing exception
        // would let the test pass.
        ADD_FAILURE() << "no failure without an encoder";
    } catch (const encoder::EncoderError& e) {
        EXPECT_EQ(e.number(), encoder::kComponentMissing);
    }
}

// Here the missing encoder is met during Form_Load, which turns it into a box and a program ending
// instead of letting an exception out to the caller.
TEST_F(StartEncoderTest, StartUpWithoutAnEncoderSaysSoAndEnds) {
    encoder::setEncoderFactory([] { return std::unique_ptr<encoder::Encoder>(); });
    Form1 window;
    window.Form_Load();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "Windows Media Encoder nincs telepítve! A program kilép.");
    EXPECT_EQ(dialogs.shown[0].icon, MessageIcon::Critical);
    EXPECT_EQ(dialogs.shown[0].title, "Olvo Vezad");
    EXPECT_EQ(programEnds, 1);
    EXPECT_FALSE(std::filesystem::exists(folder / "olvo.ini")) << "start-up goes no further";
}

// Loading the window creates the encoder but starts nothing: it is stopped, and no output name is
// left in it.
TEST_F(StartEncoderTest, StartUpCreatesTheEncoderWithAnEmptyOutputName) {
    Form1 window;
    window.Form_Load();
    ASSERT_NE(StationDriver(window.station()).encoder(), nullptr);
    EXPECT_EQ(StationDriver(window.station()).encoder()->file().localFileName(), "");
    EXPECT_EQ(StationDriver(window.station()).encoder()->runState(), RunState::Stopped);
    EXPECT_EQ(programEnds, 0);
}

// The date goes in as given, while start and length lose their colons: 08:00:00 becomes 080000 and
// 01:00:00 becomes 010000.
TEST(RecordingFileName, NamesTheStationDateStartAndLength) {
    EXPECT_EQ(recordingFileName("/media", "teszt", "20240115", "08:00:00", "01:00:00"),
              "/media/teszt-20240115-080000-010000-R64.wmv");
}

// ---- with the real encoder ---------------------------------------------------------------

class StartEncoderRecordingTest : public ::testing::Test {
protected:
    StartEncoderRecordingTest() {
        testApplication();
        card = devices.add(kCard);
        card->startTone(1000, 0.5);
        std::filesystem::create_directory(folder / "Media");
    }
    // Two seconds keep the tests short, and the recording ends by itself. With the same clock and
    // settings, two windows set up here arrive at the same file name, 140509-000002.
    void setUp(Form1& window) {
        StationDriver(window.station()).settings().channelShortName = QStringLiteral("teszt");
        StationDriver(window.station()).settings().mediaDir = QString::fromStdString((folder / "Media").string());
        StationDriver(window.station()).settings().encVideo = QString::fromStdString(defaultVideo().string());
        window.soundCards().cboAudioSource->addItem(QString::fromUtf8(kCard));
        StationDriver(window.station()).showClock();  // the clock shows 14:05:09
        window.schedule().txtDuration->setText(QStringLiteral("00:00:02"));
        window.schedule().optMost->setChecked(true);
        StationDriver(window.station()).monitorTimer()->start();
    }
    // A station without a window, set up the same way.
    void setUp(Station& station) {
        StationDriver driver(station);
        driver.settings().channelShortName = QStringLiteral("teszt");
        driver.settings().mediaDir = QString::fromStdString((folder / "Media").string());
        driver.settings().encVideo = QString::fromStdString(defaultVideo().string());
        station.setSoundCard(QString::fromUtf8(kCard));
        driver.showClock();  // the clock shows 14:05:09
        station.setScheduleText(ScheduleField::Duration, QStringLiteral("00:00:02"));
        station.setStartMode(StartMode::Now);
        driver.monitorTimer()->start();
    }
    // Polls up to 500 times with 10 ms between, so it gives up after about five seconds and
    // returns false. Call it only after a start, since it uses the encoder without a null check.
    // The sleep does not run the Qt event loop, so timers of this thread do not fire meanwhile.
    static bool waitStopped(Station& station) {
        StationDriver driver(station);
        for (int i = 0; i < 500 && driver.encoder()->runState() != RunState::Stopped; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return driver.encoder()->runState() == RunState::Stopped;
    }
    static bool waitStopped(Form1& window) {
        for (int i = 0; i < 500 && StationDriver(window.station()).encoder()->runState() != RunState::Stopped; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return StationDriver(window.station()).encoder()->runState() == RunState::Stopped;
    }

    ProgramFolder folder;
    FakeClock clock{kAfternoon};
    ScriptedDialogs dialogs;
    FedDevices devices;
    std::shared_ptr<FedDevice> card;
};

// The order of the two starts decides who gets the plain name: the first window holds the file
// when the second tries it. Both recordings must come out at their full two seconds.
TEST_F(StartEncoderRecordingTest, SecondWindowOnTheSameNameRecordsUnderTheWarningName) {
    Form1 first, second;
    setUp(first);
    setUp(second);
    StationDriver(first.station()).startEncoder();
    StationDriver(second.station()).startEncoder();
    const std::string name = (folder / "Media" / "teszt-20240115-140509-000002-R64.wmv").string();
    EXPECT_EQ(StationDriver(first.station()).encoder()->file().localFileName(), name);
    EXPECT_EQ(StationDriver(second.station()).encoder()->file().localFileName(), name + ".FIGYELEM.wmv");
    EXPECT_FALSE(StationDriver(first.station()).recordingInTrouble());
    EXPECT_TRUE(StationDriver(second.station()).recordingInTrouble());
    // Both encoders must have stopped before the files are decoded, as a file still being written
    // would be too short.
    ASSERT_TRUE(waitStopped(first));
    ASSERT_TRUE(waitStopped(second));
    EXPECT_TRUE(lastsFor(decodeRecording(name), 2.0));
    EXPECT_TRUE(lastsFor(decodeRecording(name + ".FIGYELEM.wmv"), 2.0));
    EXPECT_EQ(StationDriver(first.station()).fileStatistics()->fileDuration(), 2000);
    EXPECT_TRUE(dialogs.shown.empty());
}

// The name is held by a separate process this time, so the lock has to be seen across processes
// and not only between encoders of one program.
TEST_F(StartEncoderRecordingTest, FileRecordedByAnotherProcessSendsTheRecordingToTheWarningName) {
    const std::string name = (folder / "Media" / "teszt-20240115-140509-000002-R64.wmv").string();
    // The other process records the same name for a while.
    std::thread other([&] { runProcess({OLVO_RECORD_HELPER, name, "4000"}); });
    // Waits up to about three seconds for the helper to lock the file. If the station started
    // earlier, it could take the plain name itself and the test would prove nothing.
    for (int i = 0; i < 300 && !encoder::isOutputLocked(name); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Station station(folder.path());
    setUp(station);
    StationDriver driver(station);
    driver.startEncoder();
    EXPECT_EQ(driver.encoder()->file().localFileName(), name + ".FIGYELEM.wmv");
    EXPECT_TRUE(driver.recordingInTrouble());
    ASSERT_TRUE(waitStopped(station));
    // The helper records for 4000 ms, longer than the station's two seconds, so its file is
    // complete only after this join.
    other.join();
    EXPECT_TRUE(lastsFor(decodeRecording(name + ".FIGYELEM.wmv"), 2.0));
    EXPECT_TRUE(lastsFor(decodeRecording(name), 4.0)) << "the other process's file is whole";
}

}  // namespace
