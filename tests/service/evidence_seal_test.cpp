// The seals of the recordings without a sound card: the day manifest's one
// form, the chain across days, every gap with its cause, a removal told
// apart from a loss, the signing key's file, and the folder check naming each
// broken place. The sealer and the check run for real on files in a
// temporary media folder; only the recordings' sound is stand-in bytes.

#include "platform/evidence/folder_check.h"
#include "platform/evidence/sealer.h"
#include "tests/support/process.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace olvo::test {
namespace {

using olvo::evidence::CheckReport;
using olvo::evidence::CheckRequest;
using olvo::evidence::FinishedRecording;
using olvo::evidence::ManifestEntry;

std::int64_t microsOf(const QDateTime& local) { return local.toMSecsSinceEpoch() * 1000; }

// A recording file named as the station names it, holding `seconds` of
// stand-in bytes; what the encoder would say of it.
FinishedRecording recordingAt(const std::filesystem::path& media, const QDateTime& start, int seconds,
                              const char* ending) {
    const std::string name = "proba-" + start.toString("yyyyMMdd-HHmmss").toStdString() + "-0000" +
                             (seconds < 10 ? "0" : "") + std::to_string(seconds) + "-R64.wmv";
    writeFileBytes(media / name, std::string(static_cast<std::size_t>(seconds) * 8000, static_cast<char>(seconds)));
    FinishedRecording recording;
    recording.file = media / name;
    recording.firstSound = microsOf(start);
    recording.frames = static_cast<std::uint64_t>(seconds) * 44100;
    recording.ending = ending;
    return recording;
}

olvo::evidence::SigningKey keyIn(const std::filesystem::path& folder) {
    bool made = false, loosened = false;
    std::string error;
    const auto key = olvo::evidence::loadOrMakeSigningKey(folder / "olvo-signing.key", made, loosened, error);
    EXPECT_TRUE(key) << error;
    return key.value_or(olvo::evidence::SigningKey{});
}

CheckReport check(const std::filesystem::path& folder, const std::filesystem::path& media) {
    CheckRequest request;
    request.media = media;
    request.shortName = "proba";
    request.publicKey = olvo::evidence::readPublicKeyFile(folder / "olvo-signing.pub.pem");
    return olvo::evidence::checkFolder(request);
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + '\n';
    return out;
}

TEST(EvidenceSealTest, TheSameEntriesAlwaysGiveTheSameBytesAndEachEntryNamesTheOneBefore) {
    olvo::evidence::Manifest manifest{"próba \"1\"", QDate(2026, 3, 14), {}};
    ManifestEntry file;
    file.file = "proba-20260314-142000-001000-R64.wmv";
    file.firstSound = 1773494400123456;
    file.frames = 441000;
    file.bytes = 80000;
    file.sha256 = std::string(64, 'a');
    file.ending = olvo::evidence::ending::kSwitched;
    file.filled = {{"card_lost", 4410, 22050}};
    olvo::evidence::chainEntry(file, "");
    ManifestEntry gap;
    gap.kind = ManifestEntry::Kind::Gap;
    gap.from = file.soundEnd();
    gap.to = gap.from + 5'000'000;
    gap.cause = olvo::evidence::cause::kStoppedByOperator;
    olvo::evidence::chainEntry(gap, file.hash);
    manifest.entries = {file, gap};

    const std::string bytes = olvo::evidence::serializeManifest(manifest);
    std::string error;
    const auto read = olvo::evidence::parseManifest(bytes, error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->entries, manifest.entries);
    EXPECT_EQ(olvo::evidence::serializeManifest(*read), bytes);
    EXPECT_EQ(read->entries[1].previous, read->entries[0].hash);
    EXPECT_EQ(olvo::evidence::entryHashOf(read->entries[0]), read->entries[0].hash);
    EXPECT_NE(bytes.find("\"first_sound\":\"2026-03-14T13:20:00.123456Z\""), std::string::npos) << bytes;
    // A changed fact changes the entry's hash.
    ManifestEntry changed = read->entries[0];
    changed.frames += 1;
    EXPECT_NE(olvo::evidence::entryHashOf(changed), changed.hash);
}

TEST(EvidenceSealTest, TheKeyIsMadeOnceReadableByItsOwnerAloneWithItsPublicKeyBeside) {
    TempDir dir;
    bool made = false, loosened = false;
    std::string error;
    const auto first = olvo::evidence::loadOrMakeSigningKey(dir / "olvo-signing.key", made, loosened, error);
    ASSERT_TRUE(first) << error;
    EXPECT_TRUE(made);
    struct stat status {};
    ASSERT_EQ(::stat((dir / "olvo-signing.key").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    const auto publicKey = olvo::evidence::readPublicKeyFile(dir / "olvo-signing.pub.pem");
    ASSERT_TRUE(publicKey);
    EXPECT_EQ(*publicKey, first->publicKey);
    // A key left readable by others is taken back to its owner; the same key.
    ::chmod((dir / "olvo-signing.key").c_str(), 0644);
    const auto again = olvo::evidence::loadOrMakeSigningKey(dir / "olvo-signing.key", made, loosened, error);
    ASSERT_TRUE(again) << error;
    EXPECT_FALSE(made);
    EXPECT_TRUE(loosened);
    EXPECT_EQ(again->publicKey, first->publicKey);
    ASSERT_EQ(::stat((dir / "olvo-signing.key").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // Something else in its place is refused, never replaced.
    writeFileBytes(dir / "other.key", "not a key\n");
    EXPECT_FALSE(olvo::evidence::loadOrMakeSigningKey(dir / "other.key", made, loosened, error));
    EXPECT_EQ(readFileBytes(dir / "other.key"), "not a key\n");
}

// Files across a midnight, a stop, a restart of the program, a removal by
// retention: the chain runs on from day to day and every stretch without
// sound is there with its cause.
TEST(EvidenceSealTest, TheChainRunsAcrossDaysAndEveryStretchWithoutSoundHasItsCause) {
    TempDir dir;
    const std::filesystem::path media = dir / "Media";
    std::filesystem::create_directories(media);
    const auto key = keyIn(dir.path());
    const QDate day(2026, 3, 14);
    const QDateTime at2350(day, QTime(23, 59, 40));
    std::vector<FinishedRecording> files;
    {
        olvo::evidence::Sealer sealer(media, "proba", key);
        files.push_back(recordingAt(media, at2350, 10, olvo::evidence::ending::kSwitched));
        files.push_back(recordingAt(media, at2350.addSecs(10), 5, olvo::evidence::ending::kStopped));
        // Started again by the operator after midnight.
        files.push_back(recordingAt(media, QDateTime(day.addDays(1), QTime(0, 0, 20)), 10, olvo::evidence::ending::kLengthReached));
        files.back().filled = {{"card_lost", 44100, 88200}};
        for (const FinishedRecording& file : files) sealer.sealFinished(file);
    }
    // The program was not running for a minute.
    {
        olvo::evidence::Sealer sealer(media, "proba", key);
        sealer.flush();  // its look for files a crash left unsealed comes first
        files.push_back(recordingAt(media, QDateTime(day.addDays(1), QTime(0, 1, 30)), 10, olvo::evidence::ending::kStopped));
        sealer.sealFinished(files.back());
        sealer.flush();
    }
    const CheckReport report = check(dir.path(), media);
    EXPECT_TRUE(report.whole()) << joined(report.broken);
    EXPECT_EQ(report.manifests, 2u);
    EXPECT_EQ(report.recordings, 4u);
    EXPECT_NEAR(report.secondsOnRecord, 10 + 5 + 10 - 2 + 10, 1e-6);
    struct Expected {
        QTime from, to;
        const char* cause;
    };
    // The stop's stretch cut at midnight, the lost card inside its file, the
    // time the program was not running.
    const std::vector<Expected> expected{{QTime(23, 59, 55), QTime(0, 0, 0), "stopped_by_operator"},
                                         {QTime(0, 0, 0), QTime(0, 0, 20), "stopped_by_operator"},
                                         {QTime(0, 0, 21), QTime(0, 0, 23), "card_lost"},
                                         {QTime(0, 0, 30), QTime(0, 1, 30), "service_not_running"}};
    ASSERT_EQ(report.gaps.size(), expected.size()) << olvo::evidence::reportText(report, {media, "proba", {}, {}, {}});
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(report.gaps[i].from / 1000).time(), expected[i].from);
        EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(report.gaps[i].to / 1000).time(), expected[i].to);
        EXPECT_EQ(report.gaps[i].cause, expected[i].cause);
    }
    // The new day's first entry names the last of the day before.
    std::string error;
    const auto first = olvo::evidence::parseManifest(
        *olvo::evidence::readWholeFile(olvo::evidence::manifestPath(media, "proba", day)), error);
    const auto second = olvo::evidence::parseManifest(
        *olvo::evidence::readWholeFile(olvo::evidence::manifestPath(media, "proba", day.addDays(1))), error);
    ASSERT_TRUE(first && second) << error;
    EXPECT_EQ(second->entries.front().previous, first->entries.back().hash);

    // Retention removes the first file and says so: still whole. The second
    // one simply gone is a missing file.
    {
        olvo::evidence::Sealer sealer(media, "proba", key);
        std::filesystem::remove(files[0].file);
        sealer.noteRemoved(files[0].file, microsOf(QDateTime(day.addDays(40), QTime(3, 0))));
    }
    const CheckReport afterRetention = check(dir.path(), media);
    EXPECT_TRUE(afterRetention.whole()) << joined(afterRetention.broken);
    ASSERT_EQ(afterRetention.removals.size(), 1u);
    EXPECT_EQ(afterRetention.removals[0].file, files[0].file.filename().string());
    std::filesystem::remove(files[1].file);
    const CheckReport afterLoss = check(dir.path(), media);
    EXPECT_EQ(afterLoss.broken, std::vector<std::string>{"missing file: " + files[1].file.filename().string()});
}

// A day that ends while nothing records is closed in its own manifest: the
// stretch from the last sound to midnight with its cause, signed, and not
// written again when the program starts the next day; a day whose recording
// goes on past midnight is left to that recording.
TEST(EvidenceSealTest, ADayThatEndsWithNothingRecordingAccountsForItsLastStretch) {
    TempDir dir;
    const std::filesystem::path media = dir / "Media";
    std::filesystem::create_directories(media);
    const auto key = keyIn(dir.path());
    const QDate day(2026, 3, 14);
    {
        olvo::evidence::Sealer sealer(media, "proba", key);
        sealer.sealFinished(recordingAt(media, QDateTime(day, QTime(10, 0)), 10, olvo::evidence::ending::kStopped));
        sealer.closeDay(day);
        sealer.closeDay(day);  // once is the day's end
    }
    // Started again the next day, a recording runs past its midnight.
    {
        olvo::evidence::Sealer sealer(media, "proba", key);
        sealer.flush();
        sealer.sealFinished(recordingAt(media, QDateTime(day.addDays(1), QTime(23, 59, 50)), 5, olvo::evidence::ending::kSwitched));
        const FinishedRecording open = recordingAt(media, QDateTime(day.addDays(1), QTime(23, 59, 55)), 10, "switched");
        const int fd = ::open(open.file.c_str(), O_RDWR | O_CLOEXEC);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
        sealer.closeDay(day.addDays(1));
        sealer.flush();
        ::close(fd);
        sealer.sealFinished(open);
    }
    // Started again two days later: the stretch since the last sound.
    {
        olvo::evidence::Sealer sealer(media, "proba", key);
        sealer.flush();
        sealer.sealFinished(recordingAt(media, QDateTime(day.addDays(3), QTime(8, 0)), 10, olvo::evidence::ending::kStopped));
    }
    const CheckReport report = check(dir.path(), media);
    EXPECT_TRUE(report.whole()) << joined(report.broken);
    struct Expected {
        QDateTime from, to;
        const char* cause;
    };
    const QDateTime midnight1(day.addDays(1), QTime(0, 0)), midnight3(day.addDays(3), QTime(0, 0));
    const std::vector<Expected> expected{
        {QDateTime(day, QTime(10, 0, 10)), midnight1, "stopped_by_operator"},
        {midnight1, QDateTime(day.addDays(1), QTime(23, 59, 50)), "service_not_running"},
        {QDateTime(day.addDays(2), QTime(0, 0, 5)), QDateTime(day.addDays(3), QTime(0, 0)), "service_not_running"},
        {midnight3, QDateTime(day.addDays(3), QTime(8, 0)), "service_not_running"}};
    const std::string text = olvo::evidence::reportText(report, {media, "proba", {}, {}, {}});
    ASSERT_EQ(report.gaps.size(), expected.size()) << text;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(report.gaps[i].from, microsOf(expected[i].from)) << text;
        EXPECT_EQ(report.gaps[i].to, microsOf(expected[i].to)) << text;
        EXPECT_EQ(report.gaps[i].cause, expected[i].cause);
    }
    // The closed day is in its own manifest, whose signature holds.
    const std::string closed = readFileBytes(olvo::evidence::manifestPath(media, "proba", day));
    EXPECT_NE(closed.find("\"to\":\"2026-03-14T23:00:00.000000Z\""), std::string::npos) << closed;
}

// The file named by the new day goes into the new day's manifest, even when
// its first sound was captured a hair before midnight.
TEST(EvidenceSealTest, AFileNamedByTheNewDayIsSealedInTheNewDaysManifest) {
    TempDir dir;
    const std::filesystem::path media = dir / "Media";
    std::filesystem::create_directories(media);
    const QDate day(2026, 3, 14);
    {
        olvo::evidence::Sealer sealer(media, "proba", keyIn(dir.path()));
        sealer.sealFinished(recordingAt(media, QDateTime(day, QTime(23, 59, 50)), 10, "switched"));
        FinishedRecording midnight = recordingAt(media, QDateTime(day.addDays(1), QTime(0, 0)), 10, "stopped");
        *midnight.firstSound -= 1;
        sealer.sealFinished(midnight);
    }
    EXPECT_EQ(olvo::evidence::listManifests(media, "proba").size(), 2u);
    const std::string newDay = readFileBytes(olvo::evidence::manifestPath(media, "proba", day.addDays(1)));
    EXPECT_NE(newDay.find("proba-20260315-000000-000010-R64.wmv"), std::string::npos) << newDay;
    EXPECT_TRUE(check(dir.path(), media).whole());
}

// Recordings older than the first seal are unsealed, never tampered with; a
// file cut off by a crash is sealed at the next start; the one being written
// is neither.
TEST(EvidenceSealTest, OldRecordingsAreUnsealedAndACutOffFileIsSealedAtTheNextStart) {
    TempDir dir;
    const std::filesystem::path media = dir / "Media";
    std::filesystem::create_directories(media);
    const auto key = keyIn(dir.path());
    const QDate day(2026, 3, 14);
    const FinishedRecording old = recordingAt(media, QDateTime(day.addDays(-30), QTime(8, 0)), 10, "stopped");
    {
        olvo::evidence::Sealer sealer(media, "proba", key);
        sealer.sealFinished(recordingAt(media, QDateTime(day, QTime(8, 0)), 10, "switched"));
    }
    // Killed while it wrote the next: nobody sealed it.
    const FinishedRecording cut = recordingAt(media, QDateTime(day, QTime(8, 0, 10)), 4, "failed");
    EXPECT_EQ(check(dir.path(), media).broken, std::vector<std::string>{"file not in any manifest: " + cut.file.filename().string()});
    { olvo::evidence::Sealer sealer(media, "proba", key); }
    const CheckReport report = check(dir.path(), media);
    EXPECT_TRUE(report.whole()) << joined(report.broken);
    EXPECT_EQ(report.recordings, 2u);
    EXPECT_EQ(report.unsealed, std::vector<std::string>{old.file.filename().string()});
}

}  // namespace
}  // namespace olvo::test
