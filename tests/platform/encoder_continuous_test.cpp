// Continuous logging in the encoder: where the file boundaries fall (daylight
// saving included), files switched inside one recording so that no frame is
// lost or repeated, names that never overwrite a file, and a file whose first
// frame is far from its boundary named by its own start.
#include "platform/audio/capture_timeline.h"
#include "platform/encoder/encoder.h"
#include "platform/encoder/ffmpeg_encoder.h"
#include "platform/encoder/file_period.h"
#include "tests/platform/encoder_test_support.h"
#include "tests/support/case_names.h"
#include "tests/support/process.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <thread>

namespace olvo::encoder {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

// ---- where the boundaries fall ---------------------------------------------------

const QTimeZone kBudapest("Europe/Budapest");

WallTime at(const char* localTime, const char* offset) {
    const QDateTime t = QDateTime::fromString(QString::fromUtf8(localTime) + QString::fromUtf8(offset), Qt::ISODate);
    return WallTime(std::chrono::seconds(t.toSecsSinceEpoch()));
}

QString shown(WallTime t) {
    return QDateTime::fromSecsSinceEpoch(std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count(),
                                         kBudapest)
        .toString(Qt::ISODateWithMs)
        .append(QDateTime::fromSecsSinceEpoch(0, kBudapest).timeZoneAbbreviation());
}

struct BoundaryCase {
    const char* name;
    const char* after;
    const char* afterOffset;
    int period;
    const char* next;
    const char* nextOffset;
};
void PrintTo(const BoundaryCase& c, std::ostream* os) { *os << c.name; }

class FileBoundaryTest : public ::testing::TestWithParam<BoundaryCase> {};

TEST_P(FileBoundaryTest, FallsWhereTheLocalClockShowsAMultipleOfThePeriod) {
    const BoundaryCase& c = GetParam();
    ASSERT_TRUE(kBudapest.isValid());
    const WallTime next = nextFileBoundary(at(c.after, c.afterOffset), std::chrono::seconds(c.period), kBudapest);
    EXPECT_EQ(next, at(c.next, c.nextOffset)) << shown(next).toStdString();
}

// 2026: summer time from 29 March 02:00 CET to 25 October 03:00 CEST.
INSTANTIATE_TEST_SUITE_P(
    Budapest2026, FileBoundaryTest,
    ::testing::Values(
        BoundaryCase{"HourWithinTheHour", "2026-06-10T14:20:05", "+02:00", 3600, "2026-06-10T15:00:00", "+02:00"},
        BoundaryCase{"ABoundaryIsNotItsOwnNext", "2026-06-10T15:00:00", "+02:00", 3600, "2026-06-10T16:00:00", "+02:00"},
        BoundaryCase{"QuarterHour", "2026-06-10T14:59:59", "+02:00", 900, "2026-06-10T15:00:00", "+02:00"},
        BoundaryCase{"TenSeconds", "2026-06-10T14:20:05", "+02:00", 10, "2026-06-10T14:20:10", "+02:00"},
        BoundaryCase{"DayAtMidnight", "2026-06-10T14:20:05", "+02:00", 86400, "2026-06-11T00:00:00", "+02:00"},
        BoundaryCase{"SpringHourAfterOneIsThreeSummerTime", "2026-03-29T01:00:00", "+01:00", 3600, "2026-03-29T03:00:00",
                     "+02:00"},
        BoundaryCase{"SpringQuarterSkipsTheMissingHour", "2026-03-29T01:45:00", "+01:00", 900, "2026-03-29T03:00:00",
                     "+02:00"},
        BoundaryCase{"SpringDayIs23Hours", "2026-03-29T00:00:00", "+01:00", 86400, "2026-03-30T00:00:00", "+02:00"},
        BoundaryCase{"AutumnFirstTwoOClock", "2026-10-25T01:00:00", "+02:00", 3600, "2026-10-25T02:00:00", "+02:00"},
        BoundaryCase{"AutumnRepeatedTwoOClock", "2026-10-25T02:00:00", "+02:00", 3600, "2026-10-25T02:00:00", "+01:00"},
        BoundaryCase{"AutumnAfterTheRepeatedHour", "2026-10-25T02:00:00", "+01:00", 3600, "2026-10-25T03:00:00",
                     "+01:00"},
        BoundaryCase{"AutumnDayIs25Hours", "2026-10-25T00:00:00", "+02:00", 86400, "2026-10-26T00:00:00", "+01:00"}),
    test::PrintedCaseName());

TEST(FilePeriod, OnlyPeriodsThatDivideTheDayAndAreTenSecondsOrMore) {
    for (int period : {10, 15, 900, 1800, 3600, 86400}) EXPECT_TRUE(isFilePeriod(std::chrono::seconds(period))) << period;
    for (int period : {0, 5, 9, 7, 1000, 3601, 172800}) EXPECT_FALSE(isFilePeriod(std::chrono::seconds(period))) << period;
}

// ---- files switched inside one recording ------------------------------------------

constexpr int kRate = 44100;

// A signal that is never the same twice: any cut, gap or repeat shows.
std::vector<std::int16_t> noise(std::size_t frames) {
    std::vector<std::int16_t> samples(frames * 2);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < frames; ++i) {
        state = state * 1664525u + 1013904223u;
        const auto v = static_cast<std::int16_t>(static_cast<std::int32_t>(state >> 16) % 12000 - 6000);
        samples[2 * i] = v;
        samples[2 * i + 1] = static_cast<std::int16_t>(-v);
    }
    return samples;
}

class ContinuousRecordingTest : public ::testing::Test {
protected:
    // A recording the way the station sets up continuous logging: the first
    // file named by the start second and reaching to the first boundary.
    std::unique_ptr<Encoder> continuous(WallTime start, std::chrono::seconds period,
                                        const std::filesystem::path& video = test::defaultVideo()) {
        auto encoder = createEncoder();
        SourceGroup& group = encoder->sourceGroups().add("SG1");
        group.addSource(SourceKind::Audio).setInput("Device://Teszt kártya", "", "");
        group.setProfile(test::stationProfile());
        group.addSource(SourceKind::Video).setInput(video.string(), "", "");
        const WallTime first = nextFileBoundary(start, period);
        encoder->file().setLocalFileName(name(start, std::chrono::duration_cast<std::chrono::seconds>(first - start)));
        encoder->file().setRecordLength(std::chrono::duration_cast<std::chrono::milliseconds>(first - start).count());
        encoder->file().setStartTime(start);
        encoder->file().setFilePeriod(period, [this](WallTime s, std::chrono::seconds length) { return name(s, length); });
        encoder->setAutoStop(true);
        return encoder;
    }

    std::string name(WallTime start, std::chrono::seconds length) const {
        const QDateTime local =
            QDateTime::fromSecsSinceEpoch(std::chrono::floor<std::chrono::seconds>(start.time_since_epoch()).count());
        return (dir / ("c-" + local.toString(QStringLiteral("HHmmss")).toStdString() + "-" +
                       std::to_string(length.count()) + ".wmv"))
            .string();
    }

    // The frames from `start` on, fed as a card captures them, in 46 ms
    // blocks; a pause after every two seconds of sound lets the encoder keep
    // up (it holds 30 s at the most, as behind a real card).
    void feedFrom(WallTime start, const std::vector<std::int16_t>& samples, std::size_t fromFrame = 0,
                  std::chrono::nanoseconds clockJump = {}) {
        constexpr std::size_t kBlock = 2048;
        const audio::CaptureTime first = audio::captureTimeOf(start);
        for (std::size_t at = fromFrame; at < samples.size() / 2; at += kBlock) {
            if ((at - fromFrame) % (43 * kBlock) == 0) std::this_thread::sleep_for(50ms);
            const std::size_t n = std::min(kBlock, samples.size() / 2 - at);
            std::vector<std::int16_t> block(samples.begin() + static_cast<std::ptrdiff_t>(2 * at),
                                            samples.begin() + static_cast<std::ptrdiff_t>(2 * (at + n)));
            card->feed(block, first + clockJump + audio::durationOfFrames(static_cast<std::int64_t>(at)));
        }
    }

    static bool waitForRecorded(Encoder& encoder, std::int64_t framesInFile, std::size_t switches,
                                std::vector<FileSwitch>& taken) {
        for (int i = 0; i < 1000; ++i) {
            for (FileSwitch& s : encoder.takeFileSwitches()) taken.push_back(std::move(s));
            if (taken.size() >= switches &&
                encoder.statistics().archiveStatistics().fileDuration() >= framesInFile * 1000 / kRate)
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    TempDir dir;
    test::FedDevices devices;
    std::shared_ptr<test::FedDevice> card = devices.add("Teszt kártya");
};

// The start a few seconds back (within the card's recent sound), so the
// boundaries fall within what the test feeds; 10 s files.
WallTime recentSecondBefore(std::chrono::seconds back) {
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) - back;
}

TEST_F(ContinuousRecordingTest, FilesFollowEachOtherWithoutALostOrRepeatedFrame) {
    const WallTime start = recentSecondBefore(3s);
    const WallTime firstBoundary = nextFileBoundary(start, 10s);
    const long firstFrames = static_cast<long>(audio::framesIn(firstBoundary - start));
    const long total = firstFrames + 2 * 10 * kRate + kRate / 2;  // two whole files and half a second more
    const std::vector<std::int16_t> signal = noise(static_cast<std::size_t>(total));

    auto encoder = continuous(start, 10s);
    const std::string firstName = encoder->file().localFileName();
    encoder->start();
    feedFrom(start, signal);
    std::vector<FileSwitch> switches;
    ASSERT_TRUE(waitForRecorded(*encoder, kRate / 2, 3, switches));
    encoder->stop();

    ASSERT_EQ(switches.size(), 3u);
    EXPECT_EQ(switches[0].finished, firstName);
    EXPECT_EQ(switches[0].start, firstBoundary);
    EXPECT_EQ(switches[1].start, firstBoundary + 10s);
    EXPECT_EQ(switches[2].start, firstBoundary + 20s);
    std::vector<std::string> files{firstName};
    for (std::size_t i = 0; i < switches.size(); ++i) {
        EXPECT_EQ(switches[i].length, 10s);
        EXPECT_EQ(switches[i].finishedFrames, static_cast<std::uint64_t>(i == 0 ? firstFrames : 10 * kRate));
        EXPECT_EQ(switches[i].started, name(switches[i].start, 10s));
        if (i > 0) { EXPECT_EQ(switches[i].finished, switches[i - 1].started); }
        files.push_back(switches[i].started);
    }
    EXPECT_EQ(encoder->currentFileName(), files.back());

    // Each file holds its own stretch of the signal, to the frame.
    const long lengths[] = {firstFrames, 10 * kRate, 10 * kRate, kRate / 2};
    long expectedOffset = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        const test::DecodedRecording decoded = test::decodeRecording(files[i]);
        ASSERT_EQ(decoded.error, "");
        EXPECT_TRUE(test::lastsFor(decoded, static_cast<double>(lengths[i]) / kRate)) << decoded.audioSeconds();
        EXPECT_EQ(test::offsetOfSound(signal, decoded.left, expectedOffset, 200), std::optional<long>(expectedOffset))
            << "lost or repeated frames";
        expectedOffset += lengths[i];
    }
}

TEST_F(ContinuousRecordingTest, AStopAtABoundaryLeavesNoEmptyFile) {
    const WallTime start = recentSecondBefore(3s);
    const long firstFrames = static_cast<long>(audio::framesIn(nextFileBoundary(start, 10s) - start));
    auto encoder = continuous(start, 10s);
    encoder->start();
    feedFrom(start, noise(static_cast<std::size_t>(firstFrames)));
    std::vector<FileSwitch> switches;
    ASSERT_TRUE(waitForRecorded(*encoder, firstFrames, 0, switches));
    encoder->stop();
    EXPECT_TRUE(encoder->takeFileSwitches().empty());
    // The recording alone (and its measured loudness beside it), no empty next file.
    std::vector<std::string> recordings;
    for (const std::string& name : test::listFolder(dir.path()))
        if (!name.ends_with(".loudness")) recordings.push_back(name);
    EXPECT_EQ(recordings.size(), 1u) << ::testing::PrintToString(test::listFolder(dir.path()));
}

// A card opened just before the start gives its first sound late: the first
// file still ends at its boundary, holding that much less, and the next one
// begins there.
TEST_F(ContinuousRecordingTest, ALateFirstSoundStillEndsTheFirstFileAtItsBoundary) {
    const WallTime start = recentSecondBefore(3s);
    const WallTime firstBoundary = nextFileBoundary(start, 10s);
    const auto firstFrames = static_cast<std::uint64_t>(audio::framesIn(firstBoundary - start - 400ms));
    const std::vector<std::int16_t> signal = noise(static_cast<std::size_t>(firstFrames + kRate));
    auto encoder = continuous(start, 10s);
    encoder->start();
    feedFrom(start, signal, 0, 400ms);
    std::vector<FileSwitch> switches;
    ASSERT_TRUE(waitForRecorded(*encoder, kRate / 2, 1, switches));
    encoder->stop();
    ASSERT_EQ(switches.size(), 1u);
    EXPECT_EQ(switches[0].start, firstBoundary);
    EXPECT_EQ(switches[0].finishedFrames, firstFrames);
}

// A card whose first sound comes only after the first file's boundary (a
// freshly loaded sink renders two-second blocks): the first file ends with
// its one frame and the files go on switching at their boundaries.
TEST_F(ContinuousRecordingTest, AFirstSoundAfterTheFirstBoundaryStillSwitchesAtTheNextOnes) {
    const WallTime start = recentSecondBefore(3s);
    const WallTime firstBoundary = nextFileBoundary(start, 10s);
    const std::vector<std::int16_t> signal = noise(static_cast<std::size_t>(11 * kRate));
    auto encoder = continuous(start, 10s);
    encoder->start();
    feedFrom(start, signal, 0, firstBoundary - start + 300ms);
    std::vector<FileSwitch> switches;
    ASSERT_TRUE(waitForRecorded(*encoder, kRate / 2, 2, switches)) << "the files went on switching";
    encoder->stop();
    ASSERT_GE(switches.size(), 2u);
    EXPECT_EQ(switches[0].finishedFrames, 1u);
    EXPECT_EQ(switches[1].start, firstBoundary + 10s);
}

// The background plays on from file to file: each file's pictures are the
// loop's at the recording's time, every file opens with a key frame and the
// same video set-up, and the pictures coded for the first file serve the
// later ones.
TEST_F(ContinuousRecordingTest, TheBackgroundLoopGoesOnAcrossFilesFromPicturesEncodedOnce) {
    const auto background = dir / "hatter.mkv";
    ASSERT_TRUE(test::makeBackgroundVideo(background, {"color=c=red:s=160x120:r=1:d=1", "color=c=green:s=160x120:r=1:d=1",
                                                       "color=c=blue:s=160x120:r=1:d=1"},
                                          3));
    const test::DecodedRecording source = test::decodeRecording(background);
    ASSERT_EQ(source.error, "");
    ASSERT_EQ(source.videoColours.size(), 3u);

    const WallTime start = recentSecondBefore(3s);
    const long firstFrames = static_cast<long>(audio::framesIn(nextFileBoundary(start, 10s) - start));
    const long total = firstFrames + 10 * kRate + 5 * kRate / 2;
    auto encoder = continuous(start, 10s, background);
    const std::string firstName = encoder->file().localFileName();
    encoder->start();
    feedFrom(start, noise(static_cast<std::size_t>(total)));
    std::vector<FileSwitch> switches;
    ASSERT_TRUE(waitForRecorded(*encoder, 5 * kRate / 2, 2, switches));
    encoder->stop();
    ASSERT_EQ(switches.size(), 2u);

    const std::string files[] = {firstName, switches[0].started, switches[1].started};
    const long lengths[] = {firstFrames, 10 * kRate, 5 * kRate / 2};
    long fileStart = 0;  // frames of the recording before the file
    int pictures = 0;
    std::string extradata;
    std::map<std::size_t, std::uint32_t> pictureOf;  // the background's picture -> its checksum in the files
    for (std::size_t f = 0; f < 3; ++f) {
        SCOPED_TRACE(files[f]);
        const test::DecodedRecording decoded = test::decodeRecording(files[f]);
        ASSERT_EQ(decoded.error, "");
        const int expected = static_cast<int>((lengths[f] + kRate - 1) / kRate);
        ASSERT_EQ(decoded.videoFrames, expected) << "one picture a second";
        EXPECT_EQ(decoded.keyFrames, expected);
        ASSERT_EQ(decoded.videoColours.size(), static_cast<std::size_t>(expected));
        if (f == 0) extradata = decoded.videoExtradata;
        EXPECT_EQ(decoded.videoExtradata, extradata) << "the same video set-up in every file";
        for (int i = 0; i < expected; ++i) {
            SCOPED_TRACE("picture " + std::to_string(i));
            EXPECT_NEAR(decoded.videoTimes[static_cast<std::size_t>(i)], i, 0.05);
            EXPECT_NEAR(decoded.videoTimes[static_cast<std::size_t>(i)] - decoded.videoTimes[0], i, 0.001);
            const double recordingSeconds = static_cast<double>(fileStart) / kRate + i;
            const auto shown = static_cast<std::size_t>(std::fmod(std::floor(recordingSeconds + 1e-6), 3.0));
            for (int channel = 0; channel < 3; ++channel)
                EXPECT_NEAR(decoded.videoColours[static_cast<std::size_t>(i)][channel], source.videoColours[shown][channel], 6)
                    << "at " << recordingSeconds << " s of the recording the background's picture " << shown;
            const auto [it, first] = pictureOf.try_emplace(shown, decoded.videoPictureSums[static_cast<std::size_t>(i)]);
            if (!first) { EXPECT_EQ(decoded.videoPictureSums[static_cast<std::size_t>(i)], it->second); }
        }
        fileStart += lengths[f];
        pictures += expected;
    }
    const auto& ffmpeg = dynamic_cast<const FfmpegEncoder&>(*encoder);
    EXPECT_EQ(ffmpeg.picturesWritten(), pictures);
    EXPECT_EQ(ffmpeg.picturesEncoded(), 3) << "each picture of the loop coded once for all the files";
    EXPECT_LE(ffmpeg.picturesDecoded(), 6) << "the loop plays from memory after two passes";
}

// A file is never overwritten: a restart in the second of an earlier file (or
// the repeated hour of a clock put back) gets a name of its own.
TEST_F(ContinuousRecordingTest, ATakenNameGetsANumberInsteadOfOverwritingTheFile) {
    const WallTime start = recentSecondBefore(3s);
    auto encoder = continuous(start, 10s);
    const std::string taken = encoder->file().localFileName();
    test::writeFileBytes(taken, "an earlier recording");
    encoder->start();
    feedFrom(start, noise(kRate));
    std::vector<FileSwitch> switches;
    ASSERT_TRUE(waitForRecorded(*encoder, kRate / 2, 0, switches));
    encoder->stop();
    EXPECT_EQ(test::readFileBytes(taken), "an earlier recording");
    std::string numbered = taken;
    numbered.insert(numbered.size() - 4, "-2");
    EXPECT_EQ(encoder->currentFileName(), numbered);
    EXPECT_EQ(test::decodeRecording(numbered).error, "");
}

// The card's frames jump five seconds against the wall clock (the clock was
// set): the next file is named by its own start and runs to the boundary
// after it, not to the old one.
TEST_F(ContinuousRecordingTest, AFileFarFromItsBoundaryIsNamedByItsOwnStart) {
    const WallTime start = recentSecondBefore(9s);
    const WallTime firstBoundary = nextFileBoundary(start, 10s);
    const long firstFrames = static_cast<long>(audio::framesIn(firstBoundary - start));
    const std::vector<std::int16_t> signal = noise(static_cast<std::size_t>(firstFrames + 3 * kRate));
    auto encoder = continuous(start, 10s);
    encoder->start();
    feedFrom(start, std::vector<std::int16_t>(signal.begin(), signal.begin() + 2 * firstFrames));
    feedFrom(start, signal, static_cast<std::size_t>(firstFrames), 5s);
    std::vector<FileSwitch> switches;
    ASSERT_TRUE(waitForRecorded(*encoder, 2 * kRate, 1, switches));
    encoder->stop();
    ASSERT_EQ(switches.size(), 1u);
    const WallTime realStart = firstBoundary + 5s;
    EXPECT_EQ(switches[0].start, realStart);
    EXPECT_EQ(switches[0].length, std::chrono::duration_cast<std::chrono::seconds>(
                                      nextFileBoundary(realStart, 10s) - realStart));
}

}  // namespace
}  // namespace olvo::encoder
