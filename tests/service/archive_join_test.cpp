// The archive read across the joins of the recorder's own files: continuous
// logging in 10 s files from a card the test feeds with a low sine, read back
// through the archive's index, clip planner and reader. Every captured sample
// must sound once, where its capture time puts it: no silence at a join, no
// jump of the sine's phase, its level whole everywhere.

#include "platform/audio/capture_timeline.h"
#include "platform/encoder/encoder.h"
#include "platform/encoder/file_period.h"
#include "service/archive_index.h"
#include "tests/platform/encoder_test_support.h"
#include "tests/support/case_names.h"
#include "tests/support/process.h"
#include "tests/support/sine_tone.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

namespace olvo::test {
namespace {

using namespace std::chrono_literals;
using encoder::WallTime;

constexpr int kRate = 44100;
constexpr double kAmplitude = 0.5;
const SineTone kTone{47.0, kAmplitude, kRate};

double sineAt(double frame) { return kTone.at(frame); }
std::vector<std::int16_t> sineFrames(std::int64_t from, std::int64_t frames) { return kTone.frames(from, frames); }
SineFit fitSine(const std::vector<double>& sound, std::size_t from, std::size_t length, double firstFrame, double speed) {
    return olvo::test::fitSine(kTone, sound, from, length, firstFrame, speed);
}
using Fit = SineFit;

// The station's name pattern: <short>-yyyyMMdd-hhmmss-hhmmss-R64.wmv.
std::string stationFileName(const std::filesystem::path& media, WallTime start, std::chrono::seconds length) {
    const QDateTime local =
        QDateTime::fromSecsSinceEpoch(std::chrono::floor<std::chrono::seconds>(start.time_since_epoch()).count());
    const QString lengthText = QTime(0, 0).addSecs(static_cast<int>(length.count())).toString(QStringLiteral("HHmmss"));
    return (media / ("join-" + local.toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString() + "-" +
                     lengthText.toStdString() + "-R64.wmv"))
        .string();
}

struct DriftCase {
    const char* name;
    double ppm;  // how much faster the card's clock runs than the wall clock
};
void PrintTo(const DriftCase& c, std::ostream* os) { *os << c.name; }

class ArchiveJoinTest : public ::testing::TestWithParam<DriftCase> {};

TEST_P(ArchiveJoinTest, EveryCapturedSampleSoundsOnceWhereItWasCapturedAcrossTheJoins) {
    const double speed = 1.0 + GetParam().ppm * 1e-6;
    TempDir dir;
    const auto media = dir / "Media";
    std::filesystem::create_directories(media);
    FedDevices devices;
    std::shared_ptr<FedDevice> card = devices.add("Teszt kártya");

    // A start a few seconds back; the card's first sound came a little after
    // it (it had just been opened), at no whole millisecond, so no file's
    // first sound is: the archive must place them to the sample.
    // The first file at least three seconds long, so the clip below begins
    // inside it, before the first join.
    const auto period = 10s;
    WallTime start = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) - 3s;
    while (encoder::nextFileBoundary(start, period) - start < 3s) start -= 1s;
    const auto firstSound = start + std::chrono::microseconds(456789);
    const WallTime firstBoundary = encoder::nextFileBoundary(start, period);
    constexpr int kJoins = 11;
    // The first file, then full ones, the last one five seconds long.
    const double wallSeconds = std::chrono::duration<double>(firstBoundary - firstSound).count() + (kJoins - 1) * 10.0 + 5.0;
    const auto total = static_cast<std::int64_t>(wallSeconds * kRate * speed);

    auto recorder = encoder::createEncoder();
    encoder::SourceGroup& group = recorder->sourceGroups().add("SG1");
    group.addSource(encoder::SourceKind::Audio).setInput("Device://Teszt kártya", "", "");
    group.setProfile(stationProfile());
    group.addSource(encoder::SourceKind::Video).setInput(defaultVideo().string(), "", "");
    const auto firstLength = std::chrono::duration_cast<std::chrono::seconds>(firstBoundary - start);
    recorder->file().setLocalFileName(stationFileName(media, start, firstLength));
    recorder->file().setRecordLength(std::chrono::duration_cast<std::chrono::milliseconds>(firstLength).count());
    recorder->file().setStartTime(start);
    recorder->file().setFilePeriod(period, [&](WallTime s, std::chrono::seconds length) { return stationFileName(media, s, length); });
    recorder->setAutoStop(true);
    recorder->start();

    // Fed in 46 ms blocks as a card gives them, with a pause now and then so
    // the encoder keeps up.
    constexpr std::int64_t kBlock = 2048;
    const audio::CaptureTime first = audio::captureTimeOf(firstSound);
    for (std::int64_t at = 0; at < total; at += kBlock) {
        if (at % (43 * kBlock) == 0) std::this_thread::sleep_for(40ms);
        const auto captured = std::chrono::nanoseconds(static_cast<std::int64_t>(
            static_cast<double>(audio::durationOfFrames(at).count()) / speed));
        card->feed(sineFrames(at, std::min(kBlock, total - at)), first + captured);
    }
    std::size_t switches = 0;
    for (int i = 0; i < 2000 && (switches < kJoins || recorder->statistics().archiveStatistics().fileDuration() < 500); ++i) {
        switches += recorder->takeFileSwitches().size();
        std::this_thread::sleep_for(10ms);
    }
    recorder->stop();
    ASSERT_EQ(switches, static_cast<std::size_t>(kJoins));

    service::ArchiveIndex index(media, QStringLiteral("join"));
    const auto recordings = index.recordings();
    ASSERT_EQ(recordings.size(), static_cast<std::size_t>(kJoins + 1));
    for (const auto& recording : recordings) EXPECT_TRUE(recording.exactStart) << recording.file;

    // From the first whole second after the first sound to half a second
    // before the last file ends: every join in between. The sine's frame
    // there (frame 0 is the first captured).
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(start.time_since_epoch()).count() + 1000);
    const double fromFrame = std::chrono::duration<double>(start + 1s - firstSound).count() * kRate * speed;
    const QDateTime to = from.addSecs(std::chrono::duration_cast<std::chrono::seconds>(firstBoundary - start).count() - 1 +
                                      10LL * (kJoins - 1) + 4);
    const service::ClipPlan plan = service::planClip(recordings, from, to);
    EXPECT_TRUE(plan.gaps.empty()) << "a join is no gap";
    std::vector<double> sound;
    service::readClipSound(plan, [&](const std::int16_t* samples, std::int64_t frames) {
        for (std::int64_t i = 0; i < frames; ++i) sound.push_back(samples[2 * i] / 32768.0);
    });
    ASSERT_EQ(static_cast<std::int64_t>(sound.size()), plan.frames);
    // Sample by sample: a lost or repeated stretch, or silence, at a join is
    // a difference of the sine's size; the codec's own is a few hundredths of
    // it (up to 0.013 inside a file, 0.043 in the few samples at a join).
    double worstSample = 0;
    std::size_t worstSampleAt = 0;
    for (std::size_t i = 0; i < sound.size(); ++i) {
        const double difference = std::abs(sound[i] - sineAt(fromFrame + static_cast<double>(i) * speed));
        if (difference > worstSample) worstSample = difference, worstSampleAt = i;
    }
    // Its level every 10 ms; its place every 100 ms (long enough for the
    // codec's noise to leave a tenth of a sample), fitted against the sine
    // where it was captured: within the half sample the clip's start is
    // rounded to, and the same on both sides of every join.
    double worstLevel = 0, worstLate = 0, worstJump = 0;
    std::size_t worstLevelAt = 0;
    for (std::size_t at = 0; at + 441 <= sound.size(); at += 441) {
        const Fit fit = fitSine(sound, at, 441, fromFrame, speed);
        if (std::abs(fit.levelDb) > std::abs(worstLevel)) worstLevel = fit.levelDb, worstLevelAt = at;
    }
    for (std::size_t at = 0; at + 4410 <= sound.size(); at += 4410)
        worstLate = std::max(worstLate, std::abs(fitSine(sound, at, 4410, fromFrame, speed).lateSamples));
    std::int64_t joinAt = 0;
    int joins = 0;
    for (std::size_t p = 0; p + 1 < plan.pieces.size(); ++p) {
        joinAt += plan.pieces[p].frames;
        ASSERT_FALSE(plan.pieces[p + 1].file.empty()) << "silence planned at a join";
        const auto at = static_cast<std::size_t>(joinAt);
        const double before = fitSine(sound, at - 4410, 4410, fromFrame, speed).lateSamples;
        const double after = fitSine(sound, at, 4410, fromFrame, speed).lateSamples;
        worstJump = std::max(worstJump, std::abs(after - before));
        ++joins;
    }
    std::printf("%s: across %d joins: a sample off by at most %.4f of full scale (at %.4f s), the level by %.2f dB, the "
                "place by %.2f samples, a join moving it by %.3f samples\n",
                GetParam().name, joins, worstSample, static_cast<double>(worstSampleAt) / kRate, worstLevel, worstLate, worstJump);
    EXPECT_EQ(joins, kJoins);
    // A card off the wall clock has its files' frames fitted between their
    // starts; the fitting's filter has no sound beyond a file's edges, so
    // the few samples at a join differ more there.
    const double sampleLimit = GetParam().ppm == 0 ? kAmplitude / 5 : kAmplitude / 2;
    EXPECT_LT(worstSample, sampleLimit) << "at " << static_cast<double>(worstSampleAt) / kRate << " s of the clip";
    EXPECT_LT(std::abs(worstLevel), 0.5) << "at " << static_cast<double>(worstLevelAt) / kRate << " s of the clip";
    // The first file of a run is placed back from the settled timeline by
    // its frames: with a drifting card that is up to the drift over it (here
    // 0.4 ms of its few seconds); the files after it within a sample.
    EXPECT_LT(worstLate, GetParam().ppm == 0 ? 1.0 : 0.001 * kRate);
    // Each fitted file starts at the clip's sample nearest its first sound.
    EXPECT_LT(worstJump, GetParam().ppm == 0 ? 0.5 : 1.0);
}

// A card keeping to the wall clock, and cards 100 ppm fast and slow (real
// cards drift so): every file placed where its first frame was captured,
// its frames fitted between its start and the next file's.
INSTANTIATE_TEST_SUITE_P(Cards, ArchiveJoinTest,
                         ::testing::Values(DriftCase{"OnTime", 0}, DriftCase{"Fast100ppm", 100}, DriftCase{"Slow100ppm", -100}),
                         PrintedCaseName());

}  // namespace
}  // namespace olvo::test
