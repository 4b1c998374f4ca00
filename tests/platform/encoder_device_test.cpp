// Recordings from the real test sound device: a tone played into the
// PulseAudio test sink is recorded through ALSA and the capture hub.
#include "platform/audio/capture_hub.h"
#include "platform/encoder/encoder.h"
#include "tests/platform/audio_test_device.h"
#include "tests/platform/encoder_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace olvo::encoder {
namespace {

using namespace std::chrono_literals;

// The encoder's input takes the device name behind this prefix, while CaptureHub::forDevice below
// takes the bare name.
const std::string kCard = std::string("Device://") + test::kTestDeviceName;

// Sets an encoder up but does not start it. With auto stop on and the length given in
// milliseconds, a recording ends by itself, so the tests wait for Stopped and never call stop().
// Two encoders may be set up for the same output: the clash is expected only from start().
std::unique_ptr<Encoder> encoderFor(const std::filesystem::path& output, std::int64_t ms) {
    auto encoder = createEncoder();
    SourceGroup& group = encoder->sourceGroups().add("SG1");
    group.addSource(SourceKind::Audio).setInput(kCard, "", "");
    group.setProfile(test::stationProfile());
    group.addSource(SourceKind::Video).setInput(test::defaultVideo().string(), "", "");
    encoder->file().setLocalFileName(output.string());
    encoder->file().setRecordLength(ms);
    encoder->setAutoStop(true);
    return encoder;
}

class EncoderDeviceTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so a missing sound server shows as
    // this one failure.
    void SetUp() override { ASSERT_TRUE(test::soundServerRuns()); }
    test::TempDir dir;
};

TEST_F(EncoderDeviceTest, ThreeSecondsOfAPlayedToneComeBackFromTheFile) {
    constexpr double kPeak = 16000;
    // Five seconds of tone cover the half second of lead and the three seconds recorded, with
    // about 1.5 s to spare.
    test::SignalPlayer player(test::Signal::tone(5.0, kPeak, kPeak, 1000));
    std::this_thread::sleep_for(500ms);  // the tone is flowing before the recording starts
    const auto output = dir / "teszt-20240115-080000-000003-R64.wmv";
    auto encoder = encoderFor(output, 3000);
    encoder->start();
    EXPECT_EQ(encoder->runState(), RunState::Running);

    ArchiveStatistics& archive = encoder->statistics().archiveStatistics();
    std::this_thread::sleep_for(1500ms);
    // Read in mid-recording, 1.5 s after the start: the 800 ms bound leaves 700 ms for sound still
    // on its way, and the size is kept to show later that the file grew.
    const std::int64_t duration = archive.fileDuration(), size = archive.fileSize();
    EXPECT_GT(duration, 800);
    EXPECT_GT(size, 0);
    EXPECT_NEAR(encoder->statistics().streamStatistics(SourceKind::Audio, 0, 0).bitrate(), 64000, 2000);
    // A recording keeps the card lively: its frames' capture times come from small pieces.
    EXPECT_EQ(audio::CaptureHub::forDevice(test::kTestDeviceName)->pace(), audio::CapturePace::Lively);
    ASSERT_TRUE(test::waitUntil([&] { return encoder->runState() == RunState::Stopped; }, 4s))
        << "the recording stops by itself";
    EXPECT_EQ(archive.fileDuration(), 3000);
    EXPECT_GT(archive.fileSize(), size);

    const auto decoded = test::decodeRecording(output);
    ASSERT_EQ(decoded.error, "");
    EXPECT_EQ(decoded.audioCodec, "wmav2");
    EXPECT_EQ(decoded.sampleRate, 44100);
    EXPECT_EQ(decoded.channels, 2);
    EXPECT_NEAR(decoded.audioBitRate, 64000, 1500);
    EXPECT_TRUE(test::lastsFor(decoded, 3.0)) << decoded.audioSeconds();
    EXPECT_NEAR(test::toneFrequency(decoded.left, 44100), 1000, 5);
    EXPECT_NEAR(test::toneFrequency(decoded.right, 44100), 1000, 5);
    // Decoded samples are fractions of full scale: 16000 / 32768 is 0.488, and a sine's RMS is
    // that over the square root of two, about 0.345.
    const double expectedRms = kPeak / 32768.0 / std::sqrt(2.0);
    EXPECT_NEAR(test::rmsLevel(decoded.left), expectedRms, expectedRms * 0.1);
    EXPECT_NEAR(test::rmsLevel(decoded.right), expectedRms, expectedRms * 0.1);
    // The record length is sound to its last sample: each tenth of the last
    // frame (2048 samples) before the three seconds holds the tone.
    const std::size_t recorded = 3 * 44100;
    ASSERT_GE(decoded.left.size(), recorded);
    // Ten windows of 204 samples, the first from 130252 and the last ending at 132292, 8 short of
    // 132300. Each holds about 4.6 periods of the tone, not a whole number, so its RMS shifts
    // slightly with the phase.
    for (std::size_t from = recorded - 2048; from + 204 <= recorded; from += 204) {
        double sum = 0;
        for (std::size_t i = from; i < from + 204; ++i) sum += static_cast<double>(decoded.left[i]) * decoded.left[i];
        EXPECT_NEAR(std::sqrt(sum / 204), expectedRms, expectedRms * 0.15) << "samples " << from << " to " << from + 204;
    }
    EXPECT_EQ(decoded.videoCodec, "wmv2");
    EXPECT_EQ(decoded.videoFrames, 3);
    EXPECT_EQ(decoded.keyFrames, 3);
}

TEST_F(EncoderDeviceTest, TwoRecordingsShareTheCardButNotTheFile) {
    const auto output = dir / "kozos.wmv";
    auto first = encoderFor(output, 1500);
    first->start();
    auto second = encoderFor(output, 1500);
    try {
        // The first recording has just begun its 1.5 s, so the file is still being written when
        // this start must throw.
        second->start();
        ADD_FAILURE() << "the second writer was let in";
    } catch (const EncoderError& e) {
        EXPECT_EQ(e.number(), kFileInUse);
    }
    // The level meter and a second station may listen to the same card.
    auto other = encoderFor(dir / "masik.wmv", 1500);
    other->start();
    ASSERT_TRUE(test::waitUntil([&] { return first->runState() == RunState::Stopped &&
                                             other->runState() == RunState::Stopped; }, 4s));
    // The full length here also shows that the refused start did not cut or truncate the first
    // recording.
    EXPECT_TRUE(test::lastsFor(test::decodeRecording(output), 1.5));
    EXPECT_TRUE(test::lastsFor(test::decodeRecording(dir / "masik.wmv"), 1.5));
}

}  // namespace
}  // namespace olvo::encoder
