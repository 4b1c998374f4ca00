// The timecode trigger and the preview chain with real helper processes
// (Cuewright, wmindexer, sh job scripts) on a scripted encoder and the fake
// clock. The preview's recording is a real ASF file written as a stream, the
// way a file looks while the encoder still writes it.
#include "recorder/core/station.h"
#include "recorder/core/station_driver.h"
#include "recorder/preview/batch_jobs.h"
#include "recorder/preview/preview_jobs.h"
#include "recorder/window/preview_controller.h"
#include "tests/recorder/start_stop_test_support.h"
#include "tests/support/recording_files.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <csignal>
#include <sstream>
#include <thread>

using namespace olvo;
using namespace olvo::test;
using namespace olvo::recorder;
using namespace std::chrono_literals;

namespace {

// Both texts are matched against lines of the window's log. The finished text is also looked up in
// the log file, where it stands in Windows-1250, so it goes through ansi() first.
const QString kWorking = QStringLiteral("Timecode generálás...");
const QString kFinished = QStringLiteral("Timecode generálása befejeződött.");

// Runs the Qt event loop in short turns on the test's own thread, so timers and process signals
// are served between two checks. Events come before the first check, so even a condition that
// already holds costs one turn. After the limit the condition is asked once more, which counts a
// change made during the last sleep. It returns false on a timeout and reports nothing itself, so
// the caller has to assert the result.
bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 15s) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < limit.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (condition()) return true;
        // processEvents returns at once when nothing is pending; the pause keeps the loop from
        // spinning while a helper process works.
        std::this_thread::sleep_for(5ms);
    }
    return condition();
}

// A script is started through its "#!" line, which needs the execute permission. owner_all
// replaces the file's permissions, leaving group and others none.
void writeExecutable(const std::filesystem::path& path, const std::string& script) {
    writeFileBytes(path, script);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// Fixture for the whole chain: a station writing the timecode, a window with quickened preview
// timers, and a program folder that holds no helper programs until a test links or writes them. A
// test normally starts a recording, then either fires the timecode tick or clicks play, and pumps
// events until a timer has stopped or the button is enabled again.
class PreviewTest : public RecordingControlTest {
protected:
    PreviewTest() {
        StationDriver(form.station()).settings().makeTimecode = 1;
        form.lblChannelShortName->setText(StationDriver(form.station()).settings().channelShortName);
        // Nothing exists at this path yet: a test that needs the player to run calls fakePlayer()
        // first, which writes the script here.
        StationDriver(form.station()).settings().fileMPlayer = QString::fromStdString(folder.str("player"));
        // The window's pace, quicker: the chain's logic does not depend on it.
        form.preview().TimerCopy->setInterval(50);
        form.preview().startPreviewSub->setInterval(50);
    }
    // The stall timeout is set through a free function and outlives the fixture. One test shortens
    // it to 1.5 seconds, so it is put back here, also after a failed assertion.
    ~PreviewTest() override { setPreviewStallTimeout(2min); }

    // Makes one built program available in the program folder. Tests choose which helpers are
    // present by what they link. create_symlink throws if the name is taken, so a helper is linked
    // at most once in a test.
    void linkTool(const char* name) {
        std::filesystem::create_symlink(std::filesystem::path(OLVO_BIN_DIR) / name, folder / name);
    }
    void linkTools() {
        linkTool("cuewright");
        linkTool("wmindexer");
    }

    // A recording started from the window's schedule; its file is there as the encoder would make it.
    std::filesystem::path startRecording(const char* start, const char* length, bool withFile = true) {
        // The order matters: the schedule is set before the encoder starts, and the file name is
        // read from the encoder only after the start. With withFile false the name is returned but
        // no file is created there.
        schedule(Mode::Once, start, length);
        StationDriver(form.station()).startEncoder();
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot
        // be used in a function that returns a path.
        EXPECT_TRUE(StationDriver(form.station()).timecodeTimer()->isActive());
        const std::filesystem::path file = encoder().file().localFileName();
        if (withFile) writeFileBytes(file, streamedRecording());
        return file;
    }
    // Calls the tick directly rather than waiting for the timer, then pumps until the marker watch
    // has stopped. The wait's result is dropped, so a test that cares has to check markerTimer()
    // itself.
    void runTimecodeTrigger() {
        StationDriver(form.station()).timecodeTick();
        pumpUntil([this] { return !StationDriver(form.station()).markerTimer()->isActive(); }, 10s);
    }
    // A fake player that writes down its arguments, one a line.
    std::filesystem::path fakePlayer() {
        // The arguments go to a ".part" file that is renamed when complete, so a test that sees
        // player.args never reads half of it. Both names are built from $0, so the file lands in
        // the program folder when the player is started by its full path.
        writeExecutable(folder / "player", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.part\"\nmv \"$0.part\" \"$0.args\"\n");
        return folder / "player.args";
    }
    // The click disables the button and the chain enables it again at its end, after a failure as
    // well as a success. Tests therefore use it as the signal that a preview is over, and check
    // the log to learn how it ended.
    bool buttonBack() const { return form.preview().cmdPlay->isEnabled(); }
    // The name is built from the first eight characters of the recording's name:
    // teszt-20240115-... gives teszt-20. It fits only while the short name is "teszt".
    QString indexedPreview() const { return StationDriver(form.station()).settings().mediaDir + QStringLiteral("/preview-teszt-20-idx.wmv"); }
};

// ---- timecode for every recording ----------------------------------------------

TEST_F(PreviewTest, EveryRecordingGetsItsSubtitlesThreeSecondsAfterTheStart) {
    linkTools();
    at("10:00:00");
    const auto file = startRecording("10:00:00", "01:00:00");
    at("10:00:03");
    runTimecodeTrigger();
    EXPECT_FALSE(StationDriver(form.station()).timecodeTimer()->isActive());
    EXPECT_FALSE(StationDriver(form.station()).markerTimer()->isActive());

    const auto base = file.parent_path() / file.stem();
    const std::vector<std::string> cues = cueTexts(base.string() + ".sub");
    // One cue for each second with both ends included: 3600 seconds give 3601 cues, from 10:00:00
    // to 11:00:00.
    ASSERT_EQ(cues.size(), 3601u);
    EXPECT_EQ(cues.front(), "Ch:teszt, D: 2024.01.15, T: 10:00:00");
    EXPECT_EQ(cues.back(), "Ch:teszt, D: 2024.01.15, T: 11:00:00");
    EXPECT_FALSE(std::filesystem::exists(base.string() + ".stopsub")) << "the stop marker is deleted";
    EXPECT_FALSE(std::filesystem::exists(base.string() + ".startsub"));
    const QStringList lines = logLines(form);
    EXPECT_EQ(count(lines, kFinished), 1);
    // At most one, not exactly one: the start marker may come and go between two ticks of the
    // watch, and then the working message is never logged.
    EXPECT_LE(count(lines, kWorking), 1);
    EXPECT_NE(logFileText().find(ansi(kFinished.toStdString())), std::string::npos);
}

TEST_F(PreviewTest, StartMarkerSeenOnManyTicksIsLoggedOnceAndTheStopMarkerEndsTheWatch) {
    at("10:00:00");
    const auto file = startRecording("10:00:00", "00:10:00");
    const std::string base = (file.parent_path() / file.stem()).string();
    writeFileBytes(base + ".startsub", "");
    StationDriver(form.station()).markerTimer()->start();
    // The ticks are called in a row with no event processing between them, so the running timer
    // adds none of its own and the count depends on these twenty alone.
    for (int i = 0; i < 20; ++i) StationDriver(form.station()).markerTick();
    EXPECT_EQ(count(logLines(form), kWorking), 1);
    EXPECT_TRUE(StationDriver(form.station()).markerTimer()->isActive());

    // Plays the end of Cuewright's work by hand: the start marker becomes the stop marker. The
    // subtitle file is written before the next tick, because a stop marker without one is logged
    // as an error.
    std::filesystem::rename(base + ".startsub", base + ".stopsub");
    writeFileBytes(base + ".sub", "1\n");
    StationDriver(form.station()).markerTick();
    EXPECT_EQ(count(logLines(form), kFinished), 1);
    EXPECT_FALSE(StationDriver(form.station()).markerTimer()->isActive());
    EXPECT_FALSE(std::filesystem::exists(base + ".stopsub"));
    EXPECT_TRUE(std::filesystem::exists(base + ".sub"));
}

// Cuewright is started three seconds after the start; a recording begun in the
// last seconds of a day still carries that day's date (the date of its file name).
TEST_F(PreviewTest, RecordingStartedJustBeforeMidnightKeepsItsOwnDate) {
    linkTools();
    at("23:59:58");
    const auto file = startRecording("23:59:58", "00:00:05");
    // Three seconds after 23:59:58 is 00:00:01 of the next day, so a date taken from the clock at
    // this moment would be wrong for the first cues.
    at("00:00:01", kMonday.addDays(1));
    runTimecodeTrigger();
    const std::vector<std::string> cues = cueTexts((file.parent_path() / file.stem()).string() + ".sub");
    // Five seconds give six cues, from 23:59:58 to 00:00:03. Index 2 is the first one after
    // midnight and has to show the new date.
    ASSERT_EQ(cues.size(), 6u);
    EXPECT_EQ(cues[0], "Ch:teszt, D: 2024.01.15, T: 23:59:58");
    EXPECT_EQ(cues[2], "Ch:teszt, D: 2024.01.16, T: 00:00:00");
}

TEST_F(PreviewTest, TimecodeOffStillWritesTheSubtitlesButLogsNothingAndKeepsTheStopMarker) {
    linkTools();
    StationDriver(form.station()).settings().makeTimecode = 0;
    at("10:00:00");
    const auto file = startRecording("10:00:00", "00:00:30");
    // runTimecodeTrigger() is not used here: with timecode off the marker watch never stops, so
    // its wait would run the full ten seconds. The stop marker on disk is the sign of completion
    // instead.
    StationDriver(form.station()).timecodeTick();
    const std::string base = (file.parent_path() / file.stem()).string();
    ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(base + ".stopsub"); }, 10s));
    for (int i = 0; i < 5; ++i) StationDriver(form.station()).markerTick();
    EXPECT_EQ(cueTexts(base + ".sub").size(), 31u);
    EXPECT_TRUE(std::filesystem::exists(base + ".stopsub"));
    EXPECT_EQ(count(logLines(form), QStringLiteral("Timecode")), 0);
    EXPECT_TRUE(StationDriver(form.station()).markerTimer()->isActive()) << "keeps watching without effect";
}

TEST_F(PreviewTest, MissingOrFailingCuewrightIsLoggedAndNotWatchedForever) {
    at("10:00:00");
    startRecording("10:00:00", "00:00:30");
    StationDriver(form.station()).timecodeTick();  // no Cuewright in the program folder
    // The expected text stops at the colon, so the reason that follows it in the log line is left
    // open.
    EXPECT_EQ(count(logLines(form), QStringLiteral("/cuewright program nem indítható: ")), 1)
        << logLines(form).join('\n').toStdString();
    EXPECT_FALSE(StationDriver(form.station()).markerTimer()->isActive());

    // A Cuewright that ends without its stop marker (as when it cannot create its marker).
    writeExecutable(folder / "cuewright", "#!/bin/sh\nexit 12\n");
    startRecording("10:05:00", "00:00:30");
    runTimecodeTrigger();
    EXPECT_FALSE(StationDriver(form.station()).markerTimer()->isActive());
    EXPECT_EQ(count(logLines(form), QStringLiteral("A timecode generálása nem sikerült (Cuewright kilépési kódja: 12).")), 1)
        << logLines(form).join('\n').toStdString();
}

TEST_F(PreviewTest, AStopMarkerWithoutSubtitleFileIsReported) {
    linkTools();
    at("10:00:00");
    const auto file = startRecording("10:00:00", "00:00:30", false);  // Cuewright finds no media file
    runTimecodeTrigger();
    const QStringList lines = logLines(form);
    // The stop marker alone ends the watch and logs the finished message. The missing subtitle
    // file is reported in a line of its own, so both are expected.
    EXPECT_EQ(count(lines, kFinished), 1);
    EXPECT_EQ(count(lines, QStringLiteral("A timecode fájl nem jött létre: ") +
                               QString::fromStdString((file.parent_path() / file.stem()).string()) + QStringLiteral(".sub")),
              1)
        << lines.join('\n').toStdString();
}

// ---- the preview's jobs ---------------------------------------------------------------

TEST(PreviewScripts, EveryPathIsOneSingleQuotedWord) {
    // Inside single quotes a shell gives no character a special meaning except the closing quote.
    // A quote in the text is therefore written as close, escaped quote, reopen: it's becomes
    // 'it'\''s'.
    EXPECT_EQ(shellQuoted(QStringLiteral("it's")), QStringLiteral("'it'\\''s'"));
    // The marker is created first and removed last, so its disappearance tells that cp has ended.
    // The index job's marker has "preview" before the name, which keeps the two jobs of one
    // recording apart.
    EXPECT_EQ(copyScriptLines("/m", "ABCDEF~1.WMV", "/m"),
              (QStringList{"echo > '/m/ABCDEF~1.tmp'", "cp -f '/m/ABCDEF~1.WMV' '/m/preview-ABCDEF~1.WMV'",
                           "rm -f '/m/ABCDEF~1.tmp'"}));
    EXPECT_EQ(indexScriptLines("/m", "ABCDEF~1.WMV", "/p", true),
              (QStringList{"echo > '/m/previewABCDEF~1.tmp'",
                           "'/p/wmindexer' -i '/m/preview-ABCDEF~1.WMV' -o '/m/preview-ABCDEF~1-idx.wmv'",
                           "rm -f '/m/previewABCDEF~1.tmp'"}));
    // Without indexing the script still creates and removes its marker, so whoever watches the
    // marker sees the same sequence as after a real index run.
    EXPECT_EQ(indexScriptLines("/m", "ABCDEF~1.WMV", "/p", false),
              (QStringList{"echo > '/m/previewABCDEF~1.tmp'", "rm -f '/m/previewABCDEF~1.tmp'"}));
}

// A media folder and a recording name full of what a shell would act on run
// no command: the copy and the index are made, the sentinel files are not.
TEST_F(PreviewTest, HostileFolderAndFileNamesRunNoCommand) {
    linkTools();
    const std::string s = folder.str("pwned");
    // The name mixes command substitutions, a semicolon, an ampersand and both kinds of quote, so
    // a path left unquoted or quoted carelessly would create one of the pwned files. These are
    // given with their full path and would be found whatever folder the script runs in.
    const std::string hostileFolder = "Média $(touch " + s + "1) `touch " + s + "2`; touch " + s + "3 'q\" & ";
    const auto media = folder / "x" / hostileFolder;
    // The sentinel paths contain slashes, so the name is really a chain of nested folders and
    // create_directory would not be enough.
    std::filesystem::create_directories(media);
    const auto recording = media / "te'st;$(touch x)-0800-R64.wmv";
    writeFileBytes(recording, streamedRecording());
    StationDriver(form.station()).settings().mediaDir = QString::fromStdString(media.string());

    // The window's timer drives the copy job and then the index job.
    form.preview().startCopy(QString::fromStdString(recording.string()), StationDriver(form.station()).settings().mediaDir);
    EXPECT_TRUE(form.preview().TimerCopy->isActive());
    const QString name8 = name8Of(form.preview().shortSourceFileName);
    // The eight characters are t e ' s t ; $ ( and thus carry a quote and an open substitution
    // into the marker, script and index names too.
    ASSERT_EQ(name8, QStringLiteral("te'st;$("));
    ASSERT_TRUE(pumpUntil([this] { return count(logLines(form), QStringLiteral("-idx.wmv fájl indexelése befejeződöt.")) == 1; }))
        << logLines(form).join('\n').toStdString();
    // The copy keeps the recording's whole name after "preview-", while the indexed file has only
    // the first eight characters.
    const auto copy = media / ("preview-" + recording.filename().string());
    EXPECT_EQ(readFileBytes(copy), streamedRecording());
    EXPECT_TRUE(std::filesystem::exists(indexedPreviewPath(StationDriver(form.station()).settings().mediaDir, name8).toStdString()));
    for (const QString& marker : {copyMarkerPath(StationDriver(form.station()).settings().mediaDir, name8), indexMarkerPath(StationDriver(form.station()).settings().mediaDir, name8)})
        EXPECT_FALSE(std::filesystem::exists(marker.toStdString()));
    for (const char* n : {"pwned1", "pwned2", "pwned3"}) EXPECT_FALSE(std::filesystem::exists(folder / n)) << n;
    const QStringList lines = logLines(form);
    EXPECT_EQ(count(lines, QStringLiteral("Felvétel másolása...")), 1);
    EXPECT_EQ(count(lines, QStringLiteral("Fájl indexelése...")), 1);
}

TEST_F(PreviewTest, WithTheIndexerAlreadyRunningTheCopyIsPlayedWithoutIndex) {
    linkTools();
    TempDir elsewhere;
    // A copy of sleep under the indexer's name gives a running process that IsIndexerRunning()
    // takes for the real one. Its 30 seconds outlast the steps that need it, and it is ended by
    // the kill below.
    std::filesystem::copy_file("/bin/sleep", elsewhere / "wmindexer");
    const platform::LaunchResult busy = platform::launchDetached((elsewhere / "wmindexer").string(), {"30"});
    ASSERT_TRUE(busy);
    ASSERT_TRUE(IsIndexerRunning());

    const auto recording = folder / "Media" / "teszt-20240115-080000-010000-R64.wmv";
    writeFileBytes(recording, streamedRecording());
    form.preview().shortSourceFileName = QString::fromStdString(recording.filename().string());
    form.preview().shortSourcePathName = StationDriver(form.station()).settings().mediaDir;
    // The content differs from the recording's on purpose: finding "copy" in the indexed preview
    // proves that it was made from the preview copy and not from the recording.
    writeFileBytes(folder / "Media" / ("preview-" + recording.filename().string()), "copy");
    form.preview().startIndexing(QStringLiteral("preview-") + form.preview().shortSourceFileName);
    ::kill(busy.child->pid(), SIGTERM);

    // Read without pumping events first, so the file has to be in place when startIndexing()
    // returns. The script checked next holds only the marker commands.
    EXPECT_EQ(readFileBytes(indexedPreview().toStdString()), "copy");
    EXPECT_EQ(readFileBytes(indexScriptPath(QStringLiteral("teszt-20")).toStdString()),
              "echo > '" + StationDriver(form.station()).settings().mediaDir.toStdString() + "/previewteszt-20.tmp'\nrm -f '" +
                  StationDriver(form.station()).settings().mediaDir.toStdString() + "/previewteszt-20.tmp'\n");
    EXPECT_EQ(count(logLines(form), QStringLiteral("A fájl indexelése nem lehetséges mert a WMIndexer már fut. A "
                                                   "felvételen belüli pozicionálás ez alkalommal nem működik.")),
              1);
    EXPECT_TRUE(form.preview().TimerCopy->isActive());
}

// ---- the play button ------------------------------------------------------------------

struct LengthCase {
    std::int64_t archiveMs;
    int seconds;
};

TEST(PreviewLength, WholeSecondsRecorded) {
    // Milliseconds are cut to whole seconds, not rounded: 125600 gives 125. Whole days drop out as
    // well: 86405000 ms is 24 hours and 5 seconds, and gives 5.
    const LengthCase cases[] = {{125400, 125}, {125600, 125}, {119600, 119}, {59600, 59}, {179500, 179},
                                {0, 0},        {999, 0},      {3600000, 3600}, {86405000, 5}};
    for (const LengthCase& c : cases) EXPECT_EQ(previewLengthSeconds(c.archiveMs), c.seconds) << c.archiveMs;
    EXPECT_EQ(previewDateText(QStringLiteral("20240115")), QStringLiteral("2024.01.15"));
}

TEST_F(PreviewTest, PlayCopiesIndexesSubtitlesAndStartsThePlayerOnTheIndexedPreview) {
    linkTools();
    const auto args = fakePlayer();
    at("08:00:00");
    startRecording("08:00:00", "01:00:00");
    encoder().duration = 125400;
    form.preview().cmdPlay->click();
    EXPECT_FALSE(form.preview().cmdPlay->isEnabled());
    ASSERT_TRUE(pumpUntil([this] { return buttonBack(); })) << logLines(form).join('\n').toStdString();
    // The button may be enabled before the player's script has written its arguments, so they need
    // a wait of their own.
    ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(args); }));

    EXPECT_EQ(readFileBytes(args), indexedPreview().toStdString() + "\n") << "one argument: the indexed preview";
    EXPECT_FALSE(form.preview().cmdPlay->testAttribute(Qt::WA_SetCursor)) << "the busy pointer is gone";
    const QStringList lines = logLines(form);
    const QString expected[] = {
        QStringLiteral("Felvétel másolása..."),
        QStringLiteral("Fájl másolása befejeződött: ") + StationDriver(form.station()).settings().mediaDir,
        QStringLiteral("Fájl indexelése..."),
        QStringLiteral("preview-teszt-20-idx.wmv fájl indexelése befejeződöt."),
        kFinished,
        indexedPreview() + QStringLiteral(" felvétel lejátszása..."),
    };
    // Each search begins just after the previous hit, so the messages must appear in this order
    // while other lines may stand between them. endsWith leaves open what precedes the message in
    // its line.
    qsizetype at = 0;
    for (const QString& message : expected) {
        const auto found = std::find_if(lines.begin() + at, lines.end(), [&](const QString& l) { return l.endsWith(message); });
        ASSERT_NE(found, lines.end()) << message.toStdString() << "\n" << lines.join('\n').toStdString();
        at = found - lines.begin() + 1;
    }
    // The preview's subtitles: from the recording's start, 125 s long, beside the preview.
    const std::vector<std::string> cues = cueTexts(StationDriver(form.station()).settings().mediaDir.chopped(0).toStdString() + "/preview-teszt-20-idx.sub");
    // The encoder reports 125400 ms, which is cut to 125 seconds and gives 126 cues.
    ASSERT_EQ(cues.size(), 126u);
    EXPECT_EQ(cues.front(), "Ch:teszt, D: 2024.01.15, T: 08:00:00");
    EXPECT_EQ(runProcess({"/usr/bin/ffprobe", "-v", "error", "-show_entries", "format=format_name", "-of", "csv=p=0",
                          indexedPreview().toStdString()}).out,
              "asf\n");
    for (const char* job : {"teszt-20.sh", "previewteszt-20.sh"}) EXPECT_FALSE(std::filesystem::exists(folder / job));

    // A second click makes a fresh preview of the same recording.
    std::filesystem::remove(args);
    form.preview().cmdPlay->click();
    ASSERT_TRUE(pumpUntil([this] { return buttonBack(); }));
    // The first player's file was removed before the click, so this one can only come from the
    // second run.
    ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(args); }));
    EXPECT_EQ(count(logLines(form), QStringLiteral("Felvétel másolása...")), 2);
}

TEST_F(PreviewTest, PlayWithoutRecordingDeletesThePreviousPreviewAndSaysSo) {
    linkTools();
    // Puts the window in the state an earlier press would have left: the previous preview's file
    // names are derived from these two fields.
    form.preview().shortSourceFileName = QStringLiteral("teszt-20240115-080000-010000-R64.wmv");
    form.preview().shortSourcePathName = StationDriver(form.station()).settings().mediaDir;
    for (const char* name : {"preview-teszt-20-idx.wmv", "preview-teszt-20240115-080000-010000-R64.wmv"})
        writeFileBytes(media(name), "old");
    writeFileBytes(media("teszt-20240115-080000-010000-R64.wmv"), "recording");
    form.preview().cmdPlay->click();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, QStringLiteral("Nincs rögzítés!"));
    EXPECT_EQ(dialogs.shown[0].title, form.windowTitle());
    EXPECT_EQ(dialogs.shown[0].icon, platform::MessageIcon::Warning);
    EXPECT_TRUE(buttonBack());
    // The whole folder is compared: both files of the old preview are gone and the recording they
    // were made from is still there.
    EXPECT_EQ(listFolder(folder / "Media"), std::vector<std::string>{"teszt-20240115-080000-010000-R64.wmv"});
}

// A station named "preview" (in any case): its recordings begin as a
// preview's name does; the second press of play takes only the previous
// preview's own files, never the recording being written or an older one.
TEST_F(PreviewTest, ASecondPlayOfAStationNamedPreviewKeepsEveryRecording) {
    linkTools();
    fakePlayer();
    for (const char* shortName : {"preview", "Preview"}) {
        SCOPED_TRACE(shortName);
        StationDriver(form.station()).settings().channelShortName = QString::fromLatin1(shortName);
        at("08:00:00");
        const std::filesystem::path recording = startRecording("08:00:00", "01:00:00");
        // Makes sure the case is the intended one. The first eight characters of such a name are
        // "preview-" itself, so deleting by that prefix would take the recordings along with the
        // preview.
        ASSERT_EQ(recording.filename().string().rfind(std::string(shortName) + "-", 0), 0u);
        const std::string stem = recording.stem().string();
        const std::string older = std::string(shortName) + "-20240114-080000-010000-R64";
        for (const std::string& name : {older + ".wmv", older + ".sub", stem + ".sub"})
            writeFileBytes(folder / "Media" / name, "kept");
        // The log is kept from one spelling to the next, so the copies are counted from here.
        const auto copiesBefore = count(logLines(form), QStringLiteral("Felvétel másolása..."));
        // Only the second press finds a preview to clear away, and the recording is still running
        // at that time.
        for (int press = 0; press < 2; ++press) {
            form.preview().cmdPlay->click();
            ASSERT_TRUE(pumpUntil([this] { return buttonBack(); })) << logLines(form).join('\n').toStdString();
        }
        for (const std::string& name : {recording.filename().string(), older + ".wmv", older + ".sub", stem + ".sub"})
            EXPECT_TRUE(std::filesystem::exists(folder / "Media" / name)) << name;
        EXPECT_EQ(readFileBytes(recording), streamedRecording()) << "the recording being written is untouched";
        EXPECT_EQ(count(logLines(form), QStringLiteral("Felvétel másolása...")), copiesBefore + 2);
        // The recording has to be stopped and the folder emptied before the second spelling
        // starts, or files of the first round would take part in its checks.
        form.schedule().startStopPressed();  // stop
        pumpUntil([this] { return !form.station().isRecording(); }, 5s);
        for (const auto& entry : std::filesystem::directory_iterator(folder / "Media")) std::filesystem::remove(entry);
    }
}

TEST_F(PreviewTest, PlayWithoutTheIndexerOnlyLogs) {
    linkTool("cuewright");
    at("08:00:00");
    startRecording("08:00:00", "01:00:00");
    form.preview().cmdPlay->click();
    EXPECT_EQ(count(logLines(form), QStringLiteral("A(z) ") + QString::fromStdString(folder.str("wmindexer")) +
                                        QStringLiteral(" program nem található!")),
              1);
    // Checked right after the click with no events pumped: the missing indexer is noticed before
    // any job or timer is started.
    EXPECT_TRUE(buttonBack());
    EXPECT_FALSE(form.preview().TimerCopy->isActive());
}

TEST_F(PreviewTest, AStepThatMakesNoProgressIsGivenUpAndTheButtonComesBack) {
    linkTool("cuewright");
    // wmindexer must not be linked before this: permissions() follows symbolic links and would
    // change the built program instead of a file in the test's folder.
    writeExecutable(folder / "wmindexer", "#!/bin/sh\nsleep 20\n");  // hangs
    setPreviewStallTimeout(1500ms);
    at("08:00:00");
    startRecording("08:00:00", "01:00:00");
    form.preview().cmdPlay->click();
    ASSERT_TRUE(pumpUntil([this] { return buttonBack(); }, 20s));
    // The timeout of 1500 ms appears in the message as 1, since it is given in whole seconds.
    EXPECT_EQ(count(logLines(form), QStringLiteral("Előnézet megszakítva: a fájl indexelése 1 másodperc alatt sem "
                                                   "fejeződött be.")),
              1)
        << logLines(form).join('\n').toStdString();
    EXPECT_FALSE(form.preview().TimerCopy->isActive());
    EXPECT_FALSE(form.preview().startPreviewSub->isActive());
}

TEST_F(PreviewTest, AMissingPlayerIsReported) {
    linkTools();
    StationDriver(form.station()).settings().fileMPlayer = QString::fromStdString(folder.str("no-such-player"));
    at("08:00:00");
    startRecording("08:00:00", "01:00:00");
    encoder().duration = 5000;
    form.preview().cmdPlay->click();
    // The button has to come back even though the last step, starting the player, fails.
    ASSERT_TRUE(pumpUntil([this] { return buttonBack(); }));
    EXPECT_EQ(count(logLines(form), QStringLiteral("A(z) ") + StationDriver(form.station()).settings().fileMPlayer +
                                        QStringLiteral(" lejátszó program nem indítható: ")),
              1)
        << logLines(form).join('\n').toStdString();
}

TEST_F(PreviewTest, MediaOpensTheRecordingsFolderInTheFileManager) {
    // The desktop's opener, as the PATH finds it.
    writeExecutable(folder / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.part\"\nmv \"$0.part\" \"$0.args\"\n");
    // Copied into a string, because the pointer from getenv may no longer be valid after setenv.
    // The changed PATH is in force only during the click, so the opener has to be looked up within
    // it.
    const std::string path = std::getenv("PATH");
    ::setenv("PATH", (folder.path().string() + ":" + path).c_str(), 1);
    form.preview().Command1->click();
    ::setenv("PATH", path.c_str(), 1);
    ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(folder / "xdg-open.args"); }, 5s));
    EXPECT_EQ(readFileBytes(folder / "xdg-open.args"), StationDriver(form.station()).settings().mediaDir.toStdString() + "\n");
}

// A desktop without a folder opener: xdg-open ends with 3 and the failure is
// logged with the folder's path; a working opener logs nothing.
TEST_F(PreviewTest, AFailingFolderOpenerIsLoggedWithTheFolder) {
    const std::string path = std::getenv("PATH");
    const QString failed = QStringLiteral("A(z) ") + StationDriver(form.station()).settings().mediaDir +
                           QStringLiteral(" mappa nem nyitható meg: az xdg-open 3 kóddal lépett ki");
    for (const auto& [script, logged] : {std::pair{"#!/bin/sh\nexit 3\n", true}, std::pair{"#!/bin/sh\nexit 0\n", false}}) {
        writeExecutable(folder / "xdg-open", script);
        // The first case's failure stays in the log, so the second is judged by whether the count
        // grows.
        const auto saidBefore = logLines(form).join('\n').count(failed);
        ::setenv("PATH", (folder.path().string() + ":" + path).c_str(), 1);
        form.preview().Command1->click();
        ::setenv("PATH", path.c_str(), 1);
        // For the working opener this wait runs its full three seconds: nothing logged in that
        // time is the expected result.
        const bool said = pumpUntil([&] { return logLines(form).join('\n').count(failed) > saidBefore; }, 3s);
        EXPECT_EQ(said, logged) << script << logLines(form).join('\n').toStdString();
        EXPECT_TRUE(form.isEnabled());
    }
}

}  // namespace
