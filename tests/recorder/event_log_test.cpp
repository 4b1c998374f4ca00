// The event log: line forms, the file of the day, the 32000-character rule
// of the log window, and a second running instance on the same day.

#include "recorder/window/main_window.h"
#include "recorder/core/station_driver.h"
#include "tests/recorder/recorder_test_support.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scripted_dialogs.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

using namespace olvo;
using namespace olvo::test;
using namespace olvo::recorder;

namespace {

// Gives the 20240115 in the log file's name and the 2024.01.15. in front of its lines.
const QDateTime kMonday8am(QDate(2024, 1, 15), QTime(8, 0, 0));

// Writes the olvo.ini that Form_Load reads, in the ANSI encoding and with CR LF line ends. The
// second line, the short name, returns in the names of the log file and of the station's own ini
// file.
void writeSettings(const ProgramFolder& folder, const std::string& shortName) {
    writeFileBytes(folder / "bg.wmv", "");
    writeFileBytes(folder / "olvo.ini", ansi("Rádió\r\n" + shortName + "\r\n" + folder.str("bg.wmv") +
                                             "\r\n/bin/sh\r\n1\r\n" + folder.str("Media") + "\r\n"));
}

// The settings are on disk before a test creates and loads a form. Each test then moves the clock,
// logs through the station and compares the window text with the file.
class EventLogTest : public ::testing::Test {
protected:
    EventLogTest() {
        testApplication();
        writeSettings(folder, "teszt");
    }
    // Reads the file anew at each call. The date is fixed, so a test that crosses midnight still
    // looks at the file of the 15th.
    std::string logFile() const { return readFileBytes(folder / "Log/teszt-20240115.log"); }

    ProgramFolder folder;
    FakeClock clock{kMonday8am};
    ScriptedDialogs dialogs;
};

// One event has two forms: the window gets time and text, the file has the date in front of the
// same line, joined by a hyphen unless the caller passes another separator.
TEST_F(EventLogTest, EachLineIsInTheFileWhenLogEventReturns) {
    Form1 form;
    form.Form_Load();
    clock.setTime(QTime(9, 30, 5));
    form.station().logEvent("Encoder leállítva!");
    EXPECT_EQ(StationDriver(form.station()).lastComposedLine(), "09:30:05: Encoder leállítva!\r\n");
    EXPECT_TRUE(form.station().logWindowText().endsWith("09:30:05: Encoder leállítva!\r\n"));
    // the file is read while the log is still open
    EXPECT_TRUE(logFile().ends_with(ansi("2024.01.15.-09:30:05: Encoder leállítva!\r\n")));

    // The second argument replaces the hyphen between date and time. It shows in the file only;
    // the window's line looks the same as before.
    form.station().logEvent("Másolás kész", " ");
    EXPECT_TRUE(logFile().ends_with(ansi("2024.01.15. 09:30:05: Másolás kész\r\n")));
    EXPECT_TRUE(form.station().logWindowText().endsWith("09:30:05: Másolás kész\r\n"));
    // characterCount includes the closing paragraph mark, so the last cursor position is one less.
    // The cursor sits at the end, behind the newest line.
    EXPECT_EQ(form.Text1->textCursor().position(), form.Text1->document()->characterCount() - 1);
}

// The file is chosen when the form loads, the date of a line when it is logged. Two seconds after
// 23:59:59 the line is dated the 16th but still goes to the file of the 15th.
TEST_F(EventLogTest, ARunAcrossMidnightKeepsItsFileAndDatesTheLinesAnew) {
    Form1 form;
    form.Form_Load();
    clock.set(QDateTime(QDate(2024, 1, 15), QTime(23, 59, 59)));
    form.station().logEvent("előtte");
    clock.advance(2000);
    form.station().logEvent("utána");
    EXPECT_EQ(StationDriver(form.station()).logFileName().toStdString(), folder.str("Log/teszt-20240115.log"));
    EXPECT_TRUE(logFile().ends_with(ansi("2024.01.15.-23:59:59: előtte\r\n2024.01.16.-00:00:01: utána\r\n")));
    EXPECT_FALSE(std::filesystem::exists(folder / "Log/teszt-20240116.log"));
}

TEST_F(EventLogTest, ALaterRunOfTheSameDayAppendsBelowTheEarlierOne) {
    {
        Form1 first;
        first.Form_Load();
        first.station().logEvent("első futás");
        // Closes the log before the second window loads, so that the day's file is free for it to
        // append to.
        StationDriver(first.station()).closeLog();
    }
    const std::string afterFirst = logFile();
    clock.setTime(QTime(10, 0, 0));
    Form1 second;
    second.Form_Load();
    EXPECT_EQ(StationDriver(second.station()).logFileName().toStdString(), folder.str("Log/teszt-20240115.log"));
    const std::string all = logFile();
    ASSERT_TRUE(all.starts_with(afterFirst));
    // Everything behind the first run's text belongs to the second, which opens with a line that
    // has a time but no message.
    EXPECT_TRUE(all.substr(afterFirst.size()).starts_with(ansi("2024.01.15.-10:00:00: \r\n")));
}

TEST_F(EventLogTest, ALogFileThatCannotBeOpenedIsShownInTheWindowAndStartUpGoesOn) {
    // An ordinary file takes the name of the log folder, so no log file can be created below it.
    writeFileBytes(folder / "Log", "not a folder");
    Form1 form;
    form.Form_Load();
    EXPECT_TRUE(form.station().logWindowText().contains("A napló fájl nem nyitható meg: " +
                                              QString::fromStdString(folder.str("Log/teszt-20240115.log"))));
    form.station().logEvent("tovább");
    EXPECT_TRUE(form.station().logWindowText().endsWith("08:00:00: tovább\r\n"));
    // The station's ini file shows that start-up went on past the failed log.
    EXPECT_TRUE(std::filesystem::exists(folder / "teszt.ini"));
}

// Tries the limit itself, one character above it, and a length far above. At 32000 neither the
// window nor the file changes; at 32001 the window is emptied and holds just the notice.
TEST_F(EventLogTest, LogWindowIsClearedOnlyAboveThirtyTwoThousandCharacters) {
    Form1 form;
    form.Form_Load();
    clock.setTime(QTime(12, 0, 0));
    for (const int length : {32000, 32001, 45000}) {
        SCOPED_TRACE(length);
        // lines as the log writes them: 38 characters of text and CR LF
        QString text;
        while (text.size() + 80 <= length) text += QString(38, QChar('x')) + "\r\n";
        // The loop stops with 40 to 79 characters left, so this last line fills the text exactly
        // and its count is never negative. For 32001 the loop ends at 31960, leaving 39 letters
        // and CR LF.
        text += QString(length - text.size() - 2, QChar('y')) + "\r\n";
        StationDriver(form.station()).setLogWindowText(text);
        ASSERT_EQ(form.station().logWindowLength(), length);
        const std::string fileBefore = logFile();

        StationDriver(form.station()).checkLogSize();
        if (length <= 32000) {
            EXPECT_EQ(form.station().logWindowText(), text);
            EXPECT_EQ(logFile(), fileBefore);
            continue;
        }
        // The number in the notice is the length before clearing. Window, last composed line and
        // file all carry this text; the file adds the date in front.
        const std::string notice = "12:00:00: Log ablak, 32k méret korlát miatt törlődött. A tartlama mentve lett a(z)  " +
                                   folder.str("Log/teszt-20240115.log") + " fájlba. " + std::to_string(length) +
                                   " byte.\r\n";
        EXPECT_EQ(form.station().logWindowText().toStdString(), notice);
        EXPECT_EQ(StationDriver(form.station()).lastComposedLine().toStdString(), notice);
        EXPECT_EQ(logFile(), fileBefore + ansi("2024.01.15.-" + notice));
    }
}

TEST_F(EventLogTest, ManyEventsBetweenTwoTicksAreReportedWithTheirFullLength) {
    Form1 form;
    form.Form_Load();
    int events = 0;
    // Nothing checks the size while events are logged, so the window can grow well past the limit
    // before the next check.
    for (; form.station().logWindowLength() <= 40000; ++events) form.station().logEvent("Várakozás indításra.... ");
    // Taken before the check, which empties the window and would leave only the notice's own
    // length.
    const qsizetype length = form.station().logWindowLength();
    StationDriver(form.station()).checkLogSize();
    EXPECT_TRUE(form.station().logWindowText().endsWith(QStringLiteral(" fájlba. %1 byte.\r\n").arg(length)));
    EXPECT_EQ(form.station().logWindowText().count("\r\n"), 1);
    // nothing was lost: the header, the last-state line, every event and the notice are in the file
    const std::string file = logFile();
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 3 + events + 1);
}

// Starts the real recorder from a copy in `folder`, so that its program
// folder is the test's folder, and waits until it holds its log file.
class RunningRecorder {
public:
    // Returns when the lock is seen or after about 20 seconds, without reporting which. A caller
    // has to check running() and holdsLock() itself.
    RunningRecorder(const ProgramFolder& folder, const std::filesystem::path& logFile) {
        const auto exe = folder / "olvo";
        std::filesystem::copy_file(std::filesystem::path(OLVO_BIN_DIR) / "olvo", exe);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Lets the recorder run on a machine without a display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process_.setProcessEnvironment(env);
        process_.start(QString::fromStdString(exe.string()), {});
        started_ = process_.waitForStarted(10000);
        QElapsedTimer waited;
        waited.start();
        while (started_ && !holdsLock(logFile) && waited.elapsed() < 20000) QThread::msleep(50);
    }
    ~RunningRecorder() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    bool running() const { return started_ && process_.state() == QProcess::Running; }
    qint64 pid() const { return process_.processId(); }
    // Kills the process instead of closing it, so its normal shutdown does not run. The system
    // releases its file lock when the process ends, which is why the wait matters before another
    // run tries the file.
    void stop() {
        process_.kill();
        process_.waitForFinished(5000);
    }

    // True when another open of the file holds a lock on it.
    static bool holdsLock(const std::filesystem::path& path) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        // A file that does not exist yet counts as not locked, and the open does not create it.
        // That lets the constructor poll before the recorder has made its log.
        if (fd < 0) return false;
        // Zeroed fields make start and length 0, which with SEEK_SET covers the whole file, and
        // leave l_pid at 0, as the open-file-description lock calls require.
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        // This only asks and takes no lock. If a write lock would be possible, the kernel sets
        // l_type to F_UNLCK; otherwise it fills in the lock that stands in the way.
        const bool held = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
        ::close(fd);
        return held;
    }

private:
    QProcess process_;
    bool started_ = false;
};

TEST(SecondInstance, SecondRunOfTheDayLogsToTheFallbackFileWhileTheFirstRuns) {
    testApplication();
    ProgramFolder folder;
    writeSettings(folder, "masodik");
    // The real date, because the started recorder is a separate process that the fake clock below
    // does not reach. Both must arrive at the same file name.
    const QDate today = QDate::currentDate();
    const std::string day = today.toString("yyyyMMdd").toStdString();
    const auto dayFile = folder / ("Log/masodik-" + day + ".log");

    RunningRecorder first(folder, dayFile);
    ASSERT_TRUE(first.running());
    ASSERT_TRUE(RunningRecorder::holdsLock(dayFile));
    // The lock is taken as the file opens, a moment before the first run's
    // lines are written: its start-up ends with the last state read.
    const std::string lastStateRead = ansi("Utolsó állapot beolvasása: masodik.ini");
    ASSERT_TRUE(pumpUntil([&] { return readFileBytes(dayFile).find(lastStateRead) != std::string::npos; },
                          std::chrono::seconds(10)))
        << readFileBytes(dayFile);
    const std::string firstLines = readFileBytes(dayFile);
    EXPECT_NE(firstLines.find("Program ID: " + std::to_string(first.pid())), std::string::npos);

    // Same day, another time: the second run wants the same file as the first and finds it locked.
    FakeClock clock(QDateTime(today, QTime(12, 0, 0)));
    ScriptedDialogs dialogs;
    const std::string ownId = std::to_string(::getpid());
    {
        Form1 second;
        second.Form_Load();
        // The fallback name has the process id behind the date, which keeps it apart from the
        // day's file and from other running instances.
        const std::string fallback = folder.str("Log/masodik-" + day + "-" + ownId + ".log");
        EXPECT_EQ(StationDriver(second.station()).logFileName().toStdString(), fallback);
        EXPECT_NE(readFileBytes(fallback).find("Program ID: " + ownId), std::string::npos);
        EXPECT_EQ(readFileBytes(dayFile), firstLines);  // the first run's file is untouched
        EXPECT_TRUE(dialogs.shown.empty());
    }

    // Once the first run has ended, the next run appends to the day's file.
    first.stop();
    Form1 third;
    third.Form_Load();
    EXPECT_EQ(StationDriver(third.station()).logFileName().toStdString(), dayFile.string());
    const std::string all = readFileBytes(dayFile);
    EXPECT_TRUE(all.starts_with(firstLines));
    // The search begins behind the first run's lines, so the id must come from the part that the
    // third window appended.
    EXPECT_NE(all.find("Program ID: " + ownId, firstLines.size()), std::string::npos);
}

}  // namespace
