// The FFmpeg encoder: recordings decoded back, its run states and statistics,
// the lock on the output file, and the failures callers tell apart.
#include "platform/encoder/background_video.h"
#include "platform/encoder/encoder.h"
#include "platform/encoder/encoding_profile.h"
#include "platform/encoder/ffmpeg_encoder.h"
#include "platform/encoder/picture_packets.h"
#include "tests/platform/encoder_test_support.h"
#include "tests/support/case_names.h"
#include "tests/support/process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <set>
#include <thread>

namespace olvo::encoder {
namespace {

using namespace std::chrono_literals;
using test::decodeRecording;
using test::FedDevices;
using test::TempDir;
using test::writeFileBytes;

// Drives the FFmpeg encoder through its public interface and checks the result by decoding the
// file it wrote. Most tests follow one path: register a fed sound card, build an encoder with
// encoderFor, start it, push PCM into the card, wait for Stopped, then compare the decoded file
// with what was fed. Sound can be handed over in one burst, so the length of a recording follows
// the samples fed and not the clock; tests that need real time use a running tone instead. The
// devices have to be registered before start, and a file is decoded once its encoder has stopped.
// Smaller tests cover the profile parser, the looped background, the packet store, the factory and
// the error texts.
constexpr int kToneHz = 1000;
constexpr double kToneAmplitude = 0.5;
constexpr int kWmaFrame = 2048;  // samples in one WMA v2 packet at 44.1 kHz

// Sets up an encoder the way the recorder does.
std::unique_ptr<Encoder> encoderFor(const std::string& audioInput, const std::string& output, std::int64_t ms,
                                    const std::string& video = test::defaultVideo().string()) {
    // Only sets up. start() is left to the caller, so that a test can catch its failure or look at
    // the encoder before it runs.
    auto encoder = createEncoder();
    SourceGroup& group = encoder->sourceGroups().add("SG1");
    group.addSource(SourceKind::Audio).setInput(audioInput, "", "");
    group.setProfile(test::stationProfile());
    group.addSource(SourceKind::Video).setInput(video, "", "");
    encoder->file().setLocalFileName(output);
    encoder->file().setRecordLength(ms);
    // Needed by the test that passes a length of 0 with a sound file as input: there the end of
    // the sound has to end the recording.
    encoder->setAutoStop(true);
    return encoder;
}

// Polls, because the encoder reaches Stopped on its own some time after the last samples were fed.
// The state is read before the clock, so a state already reached gives true even with a limit of
// zero.
bool waitForState(const Encoder& encoder, RunState state, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (encoder.runState() != state) {
        // Returning false instead of asserting leaves it to the caller to decide whether the test
        // can go on; the callers here wrap it in ASSERT_TRUE, as a file still being written is not
        // worth decoding.
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Turns the exception of start() into a value that can be compared. A start that succeeds gives 0,
// which then fails the comparison with the expected number. Exceptions of other types pass through
// and fail the test.
HResult startFailure(Encoder& encoder) {
    try {
        encoder.start();
    } catch (const EncoderError& e) {
        return e.number();
    }
    return 0;
}

// ---- the profile --------------------------------------------------------------

TEST(EncodingProfile, TakesTheStationValues) {
    const EncodingProfile p = parseEncodingProfile(test::stationProfile());
    EXPECT_EQ(p.audio.formatTag, 353);
    EXPECT_EQ(p.audio.channels, 2);
    EXPECT_EQ(p.audio.sampleRate, 44100);
    // The nominal rate from the profile. The recordings are measured against 64000 with some
    // tolerance, since the rate of the coded stream need not match this figure exactly.
    EXPECT_EQ(p.audio.bitrate, 64040);
    ASSERT_TRUE(p.video.has_value());
    EXPECT_EQ(p.video->bitrate, 12000);
    // Times in the profile count units of 100 ns, so 10,000,000 is one second. Frame time and key
    // frame spacing are equal, which makes each picture a key frame; the recording tests below
    // rely on that.
    EXPECT_EQ(p.video->frameTime, 10'000'000);
    EXPECT_EQ(p.video->keyFrameSpacing, 10'000'000);
    EXPECT_EQ(p.video->fourcc, "WMV3");
    // The profile names WMV3 but the pictures are coded with FFmpeg's wmv2 encoder, so decoded
    // recordings report "wmv2" and not the profile's code.
    EXPECT_EQ(videoEncoderName(p.video->fourcc), "wmv2");
    // Smoothness over crispness: its pictures are coded no finer than quantizer 28.
    EXPECT_EQ(p.video->quality, 10);
    EXPECT_EQ(quantizerFloor(p.video->quality), 28);
}

TEST(EncodingProfile, TheQualityGivesTheCoarsestAPictureIsCodedAtLeast) {
    struct Case {
        int quality;
        std::optional<int> floor;
    };
    // The values lie on a line from 31 at quality 0 down to 2 at quality 100, rounded down:
    // quality 10 gives 31 - 2.9 = 28.1, so 28, and quality 50 gives 31 - 14.5 = 16.5, so 16. A
    // quality of -1 sets no floor at all.
    for (const Case& c : {Case{-1, std::nullopt}, Case{0, 31}, Case{10, 28}, Case{50, 16}, Case{100, 2}}) {
        SCOPED_TRACE(c.quality);
        EXPECT_EQ(quantizerFloor(c.quality), c.floor);
    }
}

// One profile that has to be refused. The expected number separates a profile that cannot be used
// from one that asks for a video codec the encoder does not have.
struct ProfileCase {
    const char* what;
    std::string xml;
    HResult expected;
};

TEST(EncodingProfile, UnusableProfilesFailWithTheirNumbers) {
    // Most rows change a single value of the station's profile, so that a refusal can be put down
    // to that value. Cutting the text at 300 characters leaves XML whose elements are not closed.
    const ProfileCase cases[] = {
        {"not XML", "Adaptív átviteli sebességű hang", kProfileUnusable},
        {"broken XML", test::stationProfile().substr(0, 300), kProfileUnusable},
        {"MP3 audio", test::profileWith("wFormatTag", "85"), kProfileUnusable},
        {"six channels", test::profileWith("nChannels", "6"), kProfileUnusable},
        {"rate not a number", test::profileWith("nSamplesPerSec", "sok"), kProfileUnusable},
        {"no streams", R"(<profile version="589824"></profile>)", kProfileUnusable},
        {"H.264 video", test::profileWith("bicompression", "H264"), kVideoCodecMissing},
        {"VC-1 video", test::profileWith("bicompression", "WVC1"), kVideoCodecMissing},
        {"quality beyond 100", test::profileWith("quality", "150"), kProfileUnusable},
    };
    for (const auto& c : cases) {
        // A new encoder for each row, so that nothing left by one profile can affect the next.
        auto encoder = createEncoder();
        SourceGroup& group = encoder->sourceGroups().add("SG1");
        try {
            // The refusal has to come from setProfile itself and not from a later start, so a
            // caller learns of a bad profile while it is still setting up.
            group.setProfile(c.xml);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const EncoderError& e) {
            EXPECT_EQ(e.number(), c.expected) << c.what;
            EXPECT_FALSE(e.description().empty()) << c.what;
        }
        // The group had no profile before, so anything found here was stored before it was
        // checked.
        EXPECT_TRUE(group.profile().empty()) << c.what << ": a refused profile must not be kept";
    }
}

// ---- recordings from a fed sound card -----------------------------------------------

TEST(FfmpegEncoder, ThreeSecondToneDecodesAsStationFormat) {
    TempDir dir;
    FedDevices devices;
    auto card = devices.add("Teszt kártya");
    const auto output = dir / "teszt-20240115-080000-000003-R64.wmv";
    auto encoder = encoderFor("Device://Teszt kártya", output.string(), 3000);
    encoder->start();
    // No sound has been fed yet, so the record length cannot have been reached and this check does
    // not race with the end of the recording.
    ASSERT_EQ(encoder->runState(), RunState::Running);
    // Four seconds of tone arrive at once; the encoder keeps exactly three.
    card->feed(test::toneFrames(kToneHz, kToneAmplitude, 4 * 44100));
    ASSERT_TRUE(waitForState(*encoder, RunState::Stopped, 10s));
    // Counted in milliseconds. The fourth second fed must not show up here, nor in the decoded
    // length below.
    EXPECT_EQ(encoder->statistics().archiveStatistics().fileDuration(), 3000);
    EXPECT_EQ(card->subscribers(), 0u) << "a finished recording stops listening to the card";

    const auto decoded = decodeRecording(output);
    ASSERT_EQ(decoded.error, "");
    EXPECT_EQ(decoded.audioCodec, "wmav2");
    EXPECT_EQ(decoded.sampleRate, 44100);
    EXPECT_EQ(decoded.channels, 2);
    // The codec's real rate lies near the profile's 64040 bit/s; the margin of 1500 takes up the
    // difference.
    EXPECT_NEAR(decoded.audioBitRate, 64000, 1500);
    EXPECT_TRUE(test::lastsFor(decoded, 3.0)) << decoded.audioSeconds();
    // Both channels are measured, so a lost or silent channel fails even when the other one is
    // right.
    EXPECT_NEAR(test::toneFrequency(decoded.left, 44100), kToneHz, 5);
    EXPECT_NEAR(test::toneFrequency(decoded.right, 44100), kToneHz, 5);
    // The RMS of a sine is its amplitude divided by the square root of two: 0.5 gives about 0.354.
    // A change in gain or a wrong sample conversion would move it.
    EXPECT_NEAR(test::rmsLevel(decoded.left), kToneAmplitude / std::sqrt(2.0), 0.05);

    EXPECT_EQ(decoded.videoCodec, "wmv2");
    EXPECT_EQ(decoded.width, 320);
    EXPECT_EQ(decoded.height, 240);
    EXPECT_EQ(decoded.videoFrames, 3) << "one picture a second";
    EXPECT_EQ(decoded.keyFrames, decoded.videoFrames) << "a key frame every second";
    ASSERT_EQ(decoded.videoTimes.size(), 3u);
    // Pictures are due at 0, 1 and 2 seconds. The 50 ms allowed are a little more than one sound
    // frame, 2048 / 44100 = 46 ms.
    for (std::size_t i = 0; i < decoded.videoTimes.size(); ++i) EXPECT_NEAR(decoded.videoTimes[i], i, 0.05);
    // Read after the stop, so the statistics must include what is written when the file is
    // finished, not just the packets.
    EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(output)),
              encoder->statistics().archiveStatistics().fileSize());
}

TEST(FfmpegEncoder, RealTimeRecordingRunsThenStopsAtTheRecordLength) {
    TempDir dir;
    FedDevices devices;
    auto card = devices.add("élő");
    const auto output = dir / "elo.wmv";
    auto encoder = encoderFor("Device://élő", output.string(), 2500);
    // The tone runs before the start, so sound is already arriving when the recording begins, as
    // with a real card.
    card->startTone(440, 0.3);
    encoder->start();
    EXPECT_EQ(encoder->runState(), RunState::Running) << "Start returns while the recording runs";

    // The statistics objects are fetched once and asked again later, so their getters have to give
    // current values while the recording runs.
    ArchiveStatistics& archive = encoder->statistics().archiveStatistics();
    StreamStatistics& audio = encoder->statistics().streamStatistics(SourceKind::Audio, 0, 0);
    // The two looks fall at about 1.2 s and 2.0 s, both before the 2.5 s at which the recording
    // ends by itself. Longer sleeps would make the Running check below fail.
    std::this_thread::sleep_for(1200ms);
    const std::int64_t size1 = archive.fileSize(), duration1 = archive.fileDuration();
    const std::int32_t bitrate1 = audio.bitrate();
    std::this_thread::sleep_for(800ms);
    EXPECT_EQ(encoder->runState(), RunState::Running);
    // Well below the 1200 ms slept, because the sound is taken in batches of a quarter of a second
    // and the encoder holds some back. The next check asks for 400 of the 800 ms that follow for
    // the same reason.
    EXPECT_GT(duration1, 700);
    EXPECT_GT(archive.fileDuration(), duration1 + 400) << "the recorded time moves";
    EXPECT_GT(archive.fileSize(), size1) << "the size moves";
    EXPECT_NEAR(bitrate1, 64000, 2000);

    // About half a second of recording is left at this point; the rest of the limit is room for a
    // slow machine.
    ASSERT_TRUE(waitForState(*encoder, RunState::Stopped, 3s)) << "stops by itself at the record length";
    EXPECT_EQ(archive.fileDuration(), 2500);
    card->stopTone();
    // The card gave 10 ms pieces; the encoder woke for a quarter of a second at a time.
    const std::int64_t wakeUps = dynamic_cast<const FfmpegEncoder&>(*encoder).soundWakeUps();
    // 2.5 s in quarters of a second make about 10 wake-ups, and the bounds leave room on both
    // sides. Waking for each 10 ms piece would give about 250.
    EXPECT_GE(wakeUps, 5);
    EXPECT_LE(wakeUps, 16) << "the encoder woke for every few pieces of the card";
    const auto decoded = decodeRecording(output);
    ASSERT_EQ(decoded.error, "");
    EXPECT_TRUE(test::lastsFor(decoded, 2.5)) << decoded.audioSeconds();
    EXPECT_NEAR(test::toneFrequency(decoded.left, 44100), 440, 3);

    // The lengths kept in the header while the file grew gave way to the
    // finished file's own: the whole file, every packet, then the index.
    const auto header = test::readAsfLengths(output);
    ASSERT_EQ(header.error, "");
    EXPECT_EQ(header.fileSize, std::filesystem::file_size(output));
    // The ASF format states the number of packets in the file properties and again in the data
    // object. A player may use either, so the two have to agree.
    EXPECT_EQ(header.dataPackets, header.packets);
    EXPECT_TRUE(header.indexAfterData);
    // The packets have one fixed size, so the data object has to end exactly after the last of
    // them; the index comes behind it.
    EXPECT_EQ(header.dataObjectEnd, header.dataStart + header.packets * header.packetSize);
    // The play duration is the sound's own length, to the 100 ns (the packets
    // run on through the codec's filling).
    EXPECT_EQ(header.playDuration, 25'000'000 + header.prerollMs * 10'000);
    EXPECT_GE(header.sendDuration, 25'000'000u);
    // What a player reads runs to the end of the last packet.
    EXPECT_GE(decoded.headerSeconds, 2.5);
    // The header may run past the 2.5 s by the codec's filling of its last frames, but not by more
    // than that.
    EXPECT_LT(decoded.headerSeconds, 2.5 + test::kFrameFillSeconds);
}

TEST(FfmpegEncoder, StopEndsTheFileProperlyAndTheNameCanBeReused) {
    TempDir dir;
    FedDevices devices;
    auto card = devices.add("kártya");
    const auto output = dir / "stop.wmv";
    // A length of one minute is never reached with the little sound fed here, so only stop() can
    // end the recording.
    auto encoder = encoderFor("Device://kártya", output.string(), 60'000);
    encoder->start();
    card->feed(test::toneFrames(kToneHz, kToneAmplitude, 44100));
    // feed() hands the whole second over at once; the pause gives the encoder time to take it in
    // before stop().
    std::this_thread::sleep_for(300ms);
    encoder->stop();
    EXPECT_EQ(encoder->runState(), RunState::Stopped);
    EXPECT_EQ(decodeRecording(output).error, "");
    EXPECT_NEAR(decodeRecording(output).audioSeconds(), 1.0, 0.1);

    // The same encoder starts again on the same name: the lock went with the
    // file, and the recording there is kept; the new one takes the next name.
    encoder->start();
    // A file that holds something is not overwritten: the number goes before the extension, and
    // currentFileName() tells the name really used. Callers cannot assume that the name they set
    // is the one written.
    EXPECT_EQ(encoder->currentFileName(), (dir / "stop-2.wmv").string());
    // Two seconds this time, so that the lengths tell the two recordings apart and show which file
    // each one went into.
    card->feed(test::toneFrames(kToneHz, kToneAmplitude, 2 * 44100));
    std::this_thread::sleep_for(300ms);
    encoder->stop();
    EXPECT_NEAR(decodeRecording(output).audioSeconds(), 1.0, 0.1) << "never emptied";
    EXPECT_NEAR(decodeRecording(dir / "stop-2.wmv").audioSeconds(), 2.0, 0.1);
    // An empty file (a start that failed left it) is used as it is.
    writeFileBytes(dir / "empty.wmv", "");
    auto again = encoderFor("Device://kártya", (dir / "empty.wmv").string(), 60'000);
    again->start();
    // No "-2" here: an empty file holds no recording to protect, so its name is taken.
    EXPECT_EQ(again->currentFileName(), (dir / "empty.wmv").string());
    again->stop();
}

TEST(FfmpegEncoder, CaptureOverrunsAreCountedAndTheRecordingGoesOn) {
    TempDir dir;
    FedDevices devices;
    auto card = devices.add("túlcsorduló");
    auto encoder = encoderFor("Device://túlcsorduló", (dir / "o.wmv").string(), 2000);
    auto& ffmpeg = dynamic_cast<FfmpegEncoder&>(*encoder);
    card->overruns_ = 7;  // overruns from before this recording do not count
    encoder->start();
    card->feed(test::toneFrames(kToneHz, kToneAmplitude, 44100));
    // The card's count goes from 7 to 10 while the recording runs, and the encoder must report 10
    // - 7 = 3. The change has to come before the second feed, because that feed completes the 2000
    // ms and ends the recording.
    card->overruns_ += 3;
    card->feed(test::toneFrames(kToneHz, kToneAmplitude, 44100));
    ASSERT_TRUE(waitForState(*encoder, RunState::Stopped, 10s));
    EXPECT_EQ(ffmpeg.overruns(), 3u);
    // Overruns are only reported. They neither end the recording early nor shorten the file.
    EXPECT_TRUE(test::lastsFor(decodeRecording(dir / "o.wmv"), 2.0));
}

// Level of one stretch of samples. The caller has to make sure that from + count stays within the
// vector and that count is not zero; neither is checked here, and a count of zero would divide
// zero by zero.
double rmsOf(const std::vector<float>& samples, std::size_t from, std::size_t count) {
    double sum = 0;
    for (std::size_t i = from; i < from + count; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / static_cast<double>(count));
}

// The file's timeline is the recording's: its first sample is the first one
// recorded, and the record length is sound to its last sample (the codec's
// frame delay eats neither end).
TEST(FfmpegEncoder, TheFileHoldsTheRecordedSoundFromItsFirstToItsLastSample) {
    TempDir dir;
    FedDevices devices;
    auto card = devices.add("kártya");
    constexpr std::size_t kLeadIn = 4410;  // a tenth of a second of silence before the tone
    // Neither length ends on a codec frame: 44100 samples are about 21.5 frames of 2048, and
    // 110250 about 53.8. The last frame is therefore partly filled, which is where samples could
    // get lost.
    for (const int length : {1000, 2500}) {
        SCOPED_TRACE(length);
        const auto output = dir / ("vege-" + std::to_string(length) + ".wmv");
        auto encoder = encoderFor("Device://kártya", output.string(), length);
        encoder->start();
        // Two values for each sample position, left and right, so the silence takes 8820 values.
        std::vector<std::int16_t> sound(kLeadIn * 2, 0);
        // Multiplied before dividing, so the sample count is exact: 2500 * 441 / 10 = 110250.
        const auto tone = test::toneFrames(kToneHz, kToneAmplitude, static_cast<std::size_t>(length) * 441 / 10);
        // Silence and tone together are a tenth of a second longer than the record length. The
        // tone therefore reaches the last recorded sample, and the length is sure to be reached.
        sound.insert(sound.end(), tone.begin(), tone.end());
        card->feed(sound);
        ASSERT_TRUE(waitForState(*encoder, RunState::Stopped, 10s));

        const auto decoded = decodeRecording(output);
        ASSERT_EQ(decoded.error, "");
        EXPECT_TRUE(test::lastsFor(decoded, length / 1000.0)) << decoded.audioSeconds();
        const std::size_t recorded = static_cast<std::size_t>(length) * 441 / 10;
        // Guards the loop below, which reads the samples up to this count by index.
        ASSERT_GE(decoded.left.size(), recorded);
        // The threshold is a tenth of the tone's amplitude: above the codec's noise in the
        // silence, yet crossed within the first samples of the tone. If nothing crosses it, the
        // position is the end of the vector and the upper bound below fails.
        const auto onset = std::find_if(decoded.left.begin(), decoded.left.end(), [](float v) { return std::fabs(v) > 0.05; });
        const auto onsetAt = static_cast<std::size_t>(onset - decoded.left.begin());
        // Up to 300 samples early are allowed, about 7 ms, since a lossy codec smears an onset
        // forward a little. A whole frame lost at the start would put the onset near 4410 - 2048 =
        // 2362, far outside.
        EXPECT_GT(onsetAt + 300, kLeadIn) << "the tone starts where it was recorded, not a frame early";
        EXPECT_LT(onsetAt, kLeadIn + 50);
        // The tone's level in each tenth of the last 2048 samples of the length.
        const double expected = kToneAmplitude / std::sqrt(2.0);
        // Ten windows of 204 samples, each checked by itself, so that a fade or a gap in the last
        // few milliseconds is not averaged away by the good sound before it.
        for (std::size_t from = recorded - 2048; from + 204 <= recorded; from += 204)
            EXPECT_NEAR(rmsOf(decoded.left, from, 204), expected, 0.1 * expected)
                << "samples " << from << " to " << from + 204 << " of " << recorded;
    }
}

// A media folder removed during a recording takes the file with it: the
// recording ends and says so instead of writing into nothing.
TEST(FfmpegEncoder, AFileRemovedWhileRecordingEndsTheRecordingWithItsFailure) {
    TempDir dir;
    FedDevices devices;
    auto card = devices.add("kártya");
    card->startTone(kToneHz, kToneAmplitude);
    // A folder of its own inside the temporary one, so that it can be removed and made again while
    // the test keeps its base directory.
    std::filesystem::create_directory(dir / "Media");
    auto encoder = encoderFor("Device://kártya", (dir / "Media" / "t.wmv").string(), 60'000);
    encoder->start();
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(encoder->failure().has_value()) << "no failure while it runs well";
    // On Linux, writing to an open file goes on succeeding after its name is gone. No write error
    // would report this, so the encoder has to notice the missing file itself.
    std::filesystem::remove_all(dir / "Media");
    ASSERT_TRUE(waitForState(*encoder, RunState::Stopped, 3s));
    card->stopTone();
    ASSERT_TRUE(encoder->failure().has_value());
    // The failure is a missing path, not a write error, and its text has to say that the file was
    // removed.
    EXPECT_EQ(encoder->failure()->number(), kPathNotFound);
    EXPECT_NE(encoder->failure()->description().find("removed"), std::string::npos);

    // A new start forgets the old failure.
    std::filesystem::create_directory(dir / "Media");
    // The old minute is replaced by half a second, so that the one second fed below completes the
    // new recording.
    encoder->file().setRecordLength(500);
    encoder->start();
    card->feed(test::toneFrames(kToneHz, kToneAmplitude, 44100));
    ASSERT_TRUE(waitForState(*encoder, RunState::Stopped, 10s));
    // Without a reset in start(), the path failure of the first run would still be reported for a
    // recording that ended well.
    EXPECT_FALSE(encoder->failure().has_value());
}

// ---- the background video ------------------------------------------------------------

TEST(FfmpegEncoder, BackgroundVideoIsLoopedAndItsSizeKept) {
    TempDir dir;
    // Two seconds: red, then blue; an odd picture size.
    const auto background = dir / "hatter.mkv";
    // FFV1 is lossless, so the colours reach the encoder unchanged and only its own coding can
    // alter them.
    ASSERT_TRUE(test::runFfmpeg({"-f", "lavfi", "-i", "color=c=red:s=161x121:r=1:d=1", "-f", "lavfi", "-i",
                                 "color=c=blue:s=161x121:r=1:d=1", "-filter_complex", "[0][1]concat=n=2:v=1",
                                 "-c:v", "ffv1", background.string()}));
    FedDevices devices;
    auto card = devices.add("kártya");
    auto encoder = encoderFor("Device://kártya", (dir / "loop.wmv").string(), 5000, background.string());
    encoder->start();
    card->feed(test::toneFrames(kToneHz, kToneAmplitude, 5 * 44100));
    ASSERT_TRUE(waitForState(*encoder, RunState::Stopped, 10s));

    const auto decoded = decodeRecording(dir / "loop.wmv");
    ASSERT_EQ(decoded.error, "");
    // The odd size 161x121 comes out as 160x120, cut to even numbers. Apart from that the
    // background's size is kept and not forced to a fixed format.
    EXPECT_EQ(decoded.width, 160);
    EXPECT_EQ(decoded.height, 120);
    ASSERT_EQ(decoded.videoColours.size(), 5u);
    // Red has V far above U, blue the other way round.
    for (std::size_t i = 0; i < 5; ++i) {
        // Entry 1 of a picture's colours is U and entry 2 is V. Five seconds over a loop of two
        // must give red, blue, red, blue, red.
        const bool red = decoded.videoColours[i][2] > decoded.videoColours[i][1];
        EXPECT_EQ(red, i % 2 == 0) << "picture " << i;
    }
}

// The picture of the background shown `seconds` into a recording: the last
// one whose time has come in the pass of the loop then playing.
std::size_t shownPicture(const test::DecodedRecording& background, double loopSeconds, double seconds) {
    // Example: in a loop of 3 s with pictures at 0, 1 and 2 s, second 7 lies 1 s into the third
    // pass, so the answer is picture 1.
    const double inLoop = std::fmod(seconds, loopSeconds);
    std::size_t shown = 0;
    while (shown + 1 < background.videoTimes.size() && background.videoTimes[shown + 1] <= inLoop + 1e-6) ++shown;
    // The millionth of a second added above keeps a picture that is due exactly now from being
    // missed through rounding. A background without any times gives 0.
    return shown;
}

// One background and what the encoder should make of it. The test turns loopSeconds into an int to
// step back by one pass, so the loops have to last whole seconds.
struct LoopCase {
    const char* name;
    std::vector<std::string> sources;  // the background, as lavfi video sources played one after the other
    double loopSeconds;
    int distinctPictures;              // among those shown, one a second
    int seconds;                       // recorded: more than two passes of the loop
};
// GoogleTest finds this by argument-dependent lookup and prints the case by its name instead of
// its raw bytes.
void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.name; }

class BackgroundLoopTest : public ::testing::TestWithParam<LoopCase> {};

// Each distinct picture of the loop is coded once; every second the file
// still gets its picture, a key frame at its own time, the same on every
// pass and the same as the background's.
TEST_P(BackgroundLoopTest, EachDistinctPictureIsEncodedOnceAndShownEverySecond) {
    const LoopCase& c = GetParam();
    TempDir dir;
    const auto background = dir / "hatter.mkv";
    ASSERT_TRUE(test::makeBackgroundVideo(background, c.sources, c.loopSeconds));
    // The background is decoded as well, so that the expected times and colours come from the file
    // itself and not from the filter descriptions.
    const auto source = decodeRecording(background);
    ASSERT_EQ(source.error, "");
    ASSERT_EQ(source.videoColours.size(), source.videoTimes.size());
    // The pictures are at most a second apart, so the last one has to start within the loop's last
    // second. A shorter file would loop sooner than the case says and shift the expected pictures.
    ASSERT_GT(source.videoTimes.back(), c.loopSeconds - 1.001) << "the background lasts the loop's length";

    FedDevices devices;
    auto card = devices.add("kártya");
    const auto output = dir / "hurok.wmv";
    auto encoder = encoderFor("Device://kártya", output.string(), c.seconds * 1000LL, background.string());
    encoder->start();
    card->feed(test::toneFrames(kToneHz, kToneAmplitude, static_cast<std::size_t>(c.seconds) * 44100));
    ASSERT_TRUE(waitForState(*encoder, RunState::Stopped, 20s));
    ASSERT_FALSE(encoder->failure().has_value()) << encoder->failure()->description();
    const auto& ffmpeg = dynamic_cast<const FfmpegEncoder&>(*encoder);
    EXPECT_EQ(ffmpeg.picturesWritten(), c.seconds);
    // For the four-second loop of red and blue, 9 pictures are written but only 2 encoded. The
    // packets of those two are used again for the others.
    EXPECT_EQ(ffmpeg.picturesEncoded(), c.distinctPictures) << "the video encoder runs once for each distinct picture";
    // The second pass still has to be decoded to see that it repeats the first. With the cases
    // longer than two passes, decoding on after that would exceed the bound.
    EXPECT_LE(ffmpeg.picturesDecoded(), 2 * source.videoFrames)
        << "once a pass repeats the one before, the loop plays without decoding the file";

    const auto decoded = decodeRecording(output);
    ASSERT_EQ(decoded.error, "");
    EXPECT_TRUE(test::lastsFor(decoded, c.seconds)) << decoded.audioSeconds();
    ASSERT_EQ(decoded.videoFrames, c.seconds) << "one picture a second, every one decodable";
    EXPECT_EQ(decoded.keyFrames, decoded.videoFrames);
    ASSERT_EQ(decoded.videoColours.size(), static_cast<std::size_t>(c.seconds));
    const auto loop = static_cast<int>(c.loopSeconds);
    for (int i = 0; i < c.seconds; ++i) {
        SCOPED_TRACE("picture " + std::to_string(i));
        // The file's timeline starts where its sound does, within a sound frame.
        EXPECT_NEAR(decoded.videoTimes[static_cast<std::size_t>(i)], i, 0.05);
        // Taking the first picture's time away removes the offset shared by all of them, so the
        // spacing can be held to a millisecond.
        EXPECT_NEAR(decoded.videoTimes[static_cast<std::size_t>(i)] - decoded.videoTimes[0], i, 0.001);
        const std::size_t shown = shownPicture(source, c.loopSeconds, i);
        // The coding is lossy, so a mean colour may be off by a few steps.
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(decoded.videoColours[static_cast<std::size_t>(i)][channel], source.videoColours[shown][channel], 6)
                << "the background's picture " << shown;
        // The passes after the first show exactly the first pass's pictures.
        if (i >= loop) {
            // Exact equality is possible here, unlike with the colours above, because a repeated
            // picture is the same packet decoded again. Comparing with the pass before links each
            // later pass to the first.
            EXPECT_EQ(decoded.videoPictureSums[static_cast<std::size_t>(i)],
                      decoded.videoPictureSums[static_cast<std::size_t>(i - loop)]);
        }
    }
}

// The record lengths run from 2.25 to 4 passes, so the reuse after the second pass is reached in
// all four. In the last case 50 different frames go by, but at one look a second only those at 0 s
// and 1 s are shown, hence 2 distinct pictures.
INSTANTIATE_TEST_SUITE_P(
    Loops, BackgroundLoopTest,
    ::testing::Values(
        LoopCase{"OneStillPicture", {"color=c=orange:s=160x120:r=1:d=1"}, 1, 1, 4},
        LoopCase{"ThreePicturesOneASecond",
                 {"color=c=red:s=160x120:r=1:d=1", "color=c=green:s=160x120:r=1:d=1", "color=c=blue:s=160x120:r=1:d=1"},
                 3, 3, 7},
        LoopCase{"FourSecondsOfTwoPictures",
                 {"color=c=red:s=160x120:r=1:d=2", "color=c=blue:s=160x120:r=1:d=2"}, 4, 2, 9},
        LoopCase{"TwoSecondsOfAMovingPictureAt25FramesASecond", {"testsrc2=s=160x120:r=25:d=2"}, 2, 2, 5}),
    test::PrintedCaseName());

// A loop known after two passes plays from memory; one too big to keep (here
// nothing may be kept) is decoded pass after pass. Both show the same picture
// at every moment: a loop of two and a half seconds at 25 frames a second,
// looked at every 0.7 s, so that each pass is seen at other frames.
TEST(BackgroundVideo, PlaysTheSamePicturesFromMemoryAsFromTheFile) {
    TempDir dir;
    const auto background = dir / "hatter.mkv";
    ASSERT_TRUE(test::makeBackgroundVideo(background, {"testsrc2=s=160x120:r=25:d=2.5"}, 2.5));
    BackgroundVideo fromMemory(background.string());
    // The second argument limits what may be kept in memory; with 0 this one has to go back to the
    // file for each pass.
    BackgroundVideo fromFile(background.string(), 0);
    std::set<std::pair<std::uint64_t, std::uint64_t>> distinct;
    // Thirty steps of 0.7 s reach 20.3 s, a little over eight passes of the loop.
    for (int step = 0; step < 30; ++step) {
        const double seconds = 0.7 * step;
        SCOPED_TRACE(seconds);
        const auto key = fromMemory.pictureAt(seconds);
        ASSERT_TRUE(key.has_value());
        // The key stands for the picture's content, so both ways of playing must give equal keys.
        // The pixels are compared below as well, which also tests the keys themselves.
        EXPECT_EQ(key, fromFile.pictureAt(seconds));
        const AVFrame* a = fromMemory.scaledPicture();
        const AVFrame* b = fromFile.scaledPicture();
        ASSERT_EQ(a->height, b->height);
        // Compared row by row because the two frames may pad their rows differently. Only the
        // picture's width of plane 0 is looked at, not the padding.
        for (int row = 0; row < a->height; ++row)
            ASSERT_EQ(std::memcmp(a->data[0] + row * a->linesize[0], b->data[0] + row * b->linesize[0], a->width), 0)
                << "row " << row;
        distinct.insert({key->high, key->low});
    }
    // Steps of 0.7 s meet a loop of 2.5 s at 25 different places before they repeat, so a
    // background that stands still or sticks to a few pictures fails.
    EXPECT_GT(distinct.size(), 15u) << "the pictures move";
    constexpr int kPass = 63;  // frames of the file, 40 ms each
    // 2.5 s at 25 frames a second are 62.5 frames, so 63. Playing from memory may decode two
    // passes, 126 frames; playing from the file must decode more than seven, 441.
    EXPECT_LE(fromMemory.picturesDecoded(), 2 * kPass);
    EXPECT_GT(fromFile.picturesDecoded(), 7 * kPass);
}

// The store of coded pictures keeps key frames up to its size, and a
// picture's packet once.
TEST(PicturePackets, KeepsKeyFramesUpToItsSize) {
    PicturePackets store(1000);
    // Fills the data with a byte derived from the size, so that a packet found later can be
    // recognised: 600 & 0xff is 88.
    auto packet = [](int size, bool key) {
        PacketPtr p(av_packet_alloc());
        EXPECT_EQ(av_new_packet(p.get(), size), 0);
        std::memset(p->data, size & 0xff, static_cast<std::size_t>(size));
        if (key) p->flags |= AV_PKT_FLAG_KEY;
        return p;
    };
    // The packet passed in is freed at the end of the statement, so the store has to hold on to
    // the data by itself.
    EXPECT_TRUE(store.keep({1, 1}, packet(600, true).get()));
    // A second packet for the same key gives true but takes no more room. Counted twice, it would
    // put the store at 1200 of 1000 and the 400 below would not fit.
    EXPECT_TRUE(store.keep({1, 1}, packet(600, true).get())) << "kept already";
    // Refused for want of the key flag and not for size, as 400 bytes are still free. Such a
    // packet could not be decoded if it were repeated elsewhere in the file.
    EXPECT_FALSE(store.keep({2, 2}, packet(100, false).get())) << "a picture that leans on another";
    EXPECT_FALSE(store.keep({3, 3}, packet(500, true).get())) << "beyond the size";
    // 600 + 400 reaches the limit of 1000 exactly, which is allowed. The 500 before it would have
    // made 1100, and its refusal must not have used up any room.
    EXPECT_TRUE(store.keep({4, 4}, packet(400, true).get()));
    EXPECT_EQ(store.count(), 2u);
    ASSERT_NE(store.find({1, 1}), nullptr);
    EXPECT_EQ(store.find({1, 1})->size, 600);
    EXPECT_EQ(store.find({1, 1})->data[0], 600 & 0xff) << "the packet outlives the one it was kept from";
    EXPECT_EQ(store.find({2, 2}), nullptr);
    EXPECT_EQ(store.find({3, 3}), nullptr);
}

// ---- sound from a file -------------------------------------------------------------------

TEST(FfmpegEncoder, SoundFileIsEncodedToItsEndWithAutoStop) {
    TempDir dir;
    const auto wav = dir / "hang.wav";
    // Recorded at 48 kHz on purpose: the encoder has to convert to the profile's 44.1 kHz. Without
    // that the tone would come out at another pitch and the file at another length.
    ASSERT_TRUE(test::runFfmpeg({"-f", "lavfi", "-i", "sine=f=700:d=2:r=48000", "-ac", "2", wav.string()}));
    // A record length of 0 sets no limit, so the end of the sound file is what stops this
    // recording.
    auto encoder = encoderFor(wav.string(), (dir / "fajl.wmv").string(), 0);
    encoder->start();
    ASSERT_TRUE(waitForState(*encoder, RunState::Stopped, 10s));
    const auto decoded = decodeRecording(dir / "fajl.wmv");
    ASSERT_EQ(decoded.error, "");
    EXPECT_TRUE(test::lastsFor(decoded, 2.0)) << decoded.audioSeconds();
    EXPECT_NEAR(test::toneFrequency(decoded.left, 44100), 700, 3);
}

// ---- the output file's lock ---------------------------------------------------------------

TEST(FfmpegEncoder, SecondEncoderOnTheSameFileIsRefusedAndLeavesItAlone) {
    TempDir dir;
    FedDevices devices;
    auto card = devices.add("kártya");
    const auto output = dir / "kozos.wmv";
    auto first = encoderFor("Device://kártya", output.string(), 2000);
    first->start();
    card->feed(test::toneFrames(kToneHz, kToneAmplitude, 44100));
    std::this_thread::sleep_for(200ms);

    auto second = encoderFor("Device://kártya", output.string(), 2000);
    // The lock holds within one process too, not only between two of them.
    EXPECT_EQ(startFailure(*second), kFileInUse);
    EXPECT_EQ(second->runState(), RunState::Stopped);

    // The second half is fed only after the refusal, so the length below shows that the first
    // encoder went on writing to an unharmed file.
    card->feed(test::toneFrames(kToneHz, kToneAmplitude, 44100));
    ASSERT_TRUE(waitForState(*first, RunState::Stopped, 10s));
    EXPECT_TRUE(test::lastsFor(decodeRecording(output), 2.0)) << "the first recording is whole";
}

// ---- failures ------------------------------------------------------------------------------

TEST(FfmpegEncoder, StartFailuresCarryTheirNumbersAndLeaveNoFile) {
    TempDir dir;
    FedDevices devices;
    auto busy = devices.add("foglalt");
    // This card is known but refuses to open, unlike the first row's, which does not exist. Both
    // give the same number to the caller.
    busy->refusal = std::make_error_code(std::errc::device_or_resource_busy);
    devices.add("jó");
    const std::string video = test::defaultVideo().string();
    struct Case {
        const char* what;
        std::string audio, video, output;
        HResult expected;
    } cases[] = {
        {"no such card", "Device://nincs ilyen", video, (dir / "a.wmv").string(), kCaptureDeviceUnusable},
        {"card busy", "Device://foglalt", video, (dir / "b.wmv").string(), kCaptureDeviceUnusable},
        {"background video missing", "Device://jó", (dir / "nincs.wmv").string(), (dir / "c.wmv").string(), kFileNotFound},
        {"background is no video", "Device://jó", (dir / "x.txt").string(), (dir / "d.wmv").string(), kInvalidData},
        {"media folder missing", "Device://jó", video, (dir / "nincs" / "e.wmv").string(), kPathNotFound},
        {"output is a folder", "Device://jó", video, dir.path().string(), kAccessDenied},
    };
    // Has to exist before the loop runs: its row is about a file that is there but holds no video,
    // as opposed to one that is missing.
    test::writeFileBytes(dir / "x.txt", "nem videó");
    for (const auto& c : cases) {
        auto encoder = encoderFor(c.audio, c.output, 1000, c.video);
        EXPECT_EQ(startFailure(*encoder), c.expected) << c.what;
        EXPECT_EQ(encoder->runState(), RunState::Stopped) << c.what;
        // The row whose output is the temporary folder itself is left out, since that folder is
        // there anyway.
        if (c.output != dir.path().string()) {
            EXPECT_FALSE(std::filesystem::exists(c.output)) << c.what;
        }
    }
}

TEST(FfmpegEncoder, MissingSetUpIsAnInvalidArgument) {
    TempDir dir;
    // No card "x" is set up in this test. The number shows that the missing file name is reported,
    // and not the unusable card.
    auto noName = encoderFor("Device://x", "", 1000);
    EXPECT_EQ(startFailure(*noName), kInvalidArgument);

    auto noGroup = createEncoder();
    EXPECT_EQ(startFailure(*noGroup), kInvalidArgument);

    // Has a profile and a file name, so the missing sound source is the only thing start() can
    // object to.
    auto noAudio = createEncoder();
    noAudio->sourceGroups().add("SG1").setProfile(test::stationProfile());
    noAudio->file().setLocalFileName((dir / "n.wmv").string());
    EXPECT_EQ(startFailure(*noAudio), kInvalidArgument);

    auto encoder = createEncoder();
    // Bad values are refused by the setters at once and not kept back until start().
    EXPECT_THROW(encoder->file().setRecordLength(-1), EncoderError);
    EXPECT_THROW(encoder->sourceGroups().add(""), EncoderError);
    encoder->sourceGroups().add("SG1");
    try {
        encoder->sourceGroups().add("SG1");
        ADD_FAILURE() << "a second group of the same name was accepted";
    } catch (const EncoderError& e) {
        EXPECT_EQ(e.number(), kInvalidArgument);
    }
}

TEST(EncoderFactory, ATestFactoryStandsInAndAFailingOneMeansTheComponentIsMissing) {
    // A factory that returns nothing must lead to an exception, so callers of createEncoder() need
    // not check for null.
    setEncoderFactory([] { return std::unique_ptr<Encoder>(); });
    try {
        createEncoder();
        ADD_FAILURE() << "created";
    } catch (const EncoderError& e) {
        EXPECT_EQ(e.number(), kComponentMissing);
    }
    // The factory is shared by the whole process. An empty function brings the built-in encoder
    // back; without this, tests that run later would fail to create theirs.
    setEncoderFactory({});
    // The temporary encoder lives until the end of this statement, so the pointer is still valid
    // when it is compared.
    EXPECT_NE(dynamic_cast<FfmpegEncoder*>(createEncoder().get()), nullptr);
}

TEST(EncoderError, DescriptionsOfKnownNumbersAndDetails) {
    EXPECT_EQ(EncoderError(kFileInUse).description(),
              "The process cannot access the file because it is being used by another process.");
    // The details follow the known text after a space. For a number without a text of its own, as
    // in the next check, they stand alone.
    EXPECT_EQ(EncoderError(kInvalidArgument, "x.wmv").description(), "The parameter is incorrect. x.wmv");
    EXPECT_EQ(EncoderError(hresult(0x80001234), "only details").description(), "only details");
}

}  // namespace
}  // namespace olvo::encoder
