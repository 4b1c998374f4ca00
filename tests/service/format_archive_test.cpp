// Every format a station can record into, recorded continuously across file
// switches from a card the test feeds with a steady sine, then read back as
// the archive reads it and as any tool does (the ffmpeg program decodes each
// file): every captured sample once, at its place, in every format; the
// first sound's time in the file's own metadata; the length of a file while
// it is being written.

#include "platform/audio/capture_timeline.h"
#include "platform/encoder/encoder.h"
#include "platform/encoder/file_period.h"
#include "platform/encoder/recorded_sound.h"
#include "recorder/core/recording_name.h"
#include "service/archive_index.h"
#include "tests/platform/encoder_test_support.h"
#include "tests/support/case_names.h"
#include "tests/support/process.h"
#include "tests/support/sine_tone.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <numbers>
#include <thread>

namespace olvo::test {
namespace {

using namespace std::chrono_literals;
using encoder::OutputFormat;
using encoder::WallTime;

constexpr int kRate = 44100;
// A tone well above the few hertz an Opus encoder's DC filter moves (at
// 63 Hz that filter alone shifts the sine by 6 samples).
const SineTone kTone{437.0, 0.5, kRate};

double sineAt(double frame) { return kTone.at(frame); }
std::vector<std::int16_t> sineFrames(std::int64_t from, std::int64_t frames) { return kTone.frames(from, frames); }
double lateSamples(const std::vector<double>& sound, std::size_t from, std::size_t length, double firstFrame) {
    return fitSine(kTone, sound, from, length, firstFrame).lateSamples;
}

struct FormatCase {
    const char* name;
    OutputFormat format;
    int bitrate;             // 0: the format's default
    const char* extension;
    const char* codec;       // as the ffmpeg program names it
    int codedRate;           // the file's sample rate
    double sampleLimit;      // the largest difference from the sine a sample may have (full scale 1)
};
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

const std::string kShort = "fmt";

std::string fileName(const std::filesystem::path& media, WallTime start, std::chrono::seconds length, const char* ext) {
    const QDateTime local =
        QDateTime::fromSecsSinceEpoch(std::chrono::floor<std::chrono::seconds>(start.time_since_epoch()).count());
    return recorder::recordingFileName(QString::fromStdString(media.string()), QString::fromStdString(kShort), local,
                                       length.count(), QString::fromLatin1(ext))
        .toStdString();
}

// The file decoded by the ffmpeg program to 16-bit stereo at its own rate:
// its frames, or -1 when it cannot be decoded.
std::int64_t framesDecodedByFfmpeg(const std::filesystem::path& file, const std::filesystem::path& raw) {
    if (!runFfmpeg({"-i", file.string(), "-f", "s16le", "-c:a", "pcm_s16le", raw.string()})) return -1;
    return static_cast<std::int64_t>(std::filesystem::file_size(raw) / 4);
}

std::string ffprobeTags(const std::filesystem::path& file) {
    return runProcess({"/usr/bin/ffprobe", "-v", "error", "-show_entries", "format_tags:stream_tags:stream=codec_name,sample_rate",
                       "-of", "default=nw=1", file.string()})
        .out;
}

class FormatArchiveTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatArchiveTest, ContinuousFilesJoinToTheSampleAndTellTheirFirstSound) {
    const FormatCase& c = GetParam();
    TempDir dir;
    const auto media = dir / "Media";
    std::filesystem::create_directories(media);
    FedDevices devices;
    std::shared_ptr<FedDevice> card = devices.add("Formátum kártya");

    const auto period = 10s;
    WallTime start = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) - 2s;
    while (encoder::nextFileBoundary(start, period) - start < 3s) start -= 1s;
    const auto firstSound = start + std::chrono::microseconds(123457);
    const WallTime firstBoundary = encoder::nextFileBoundary(start, period);
    constexpr int kJoins = 2;
    const double wallSeconds = std::chrono::duration<double>(firstBoundary - firstSound).count() + (kJoins - 1) * 10.0 + 4.0;
    const auto total = static_cast<std::int64_t>(wallSeconds * kRate);

    std::mutex finishedMutex;
    std::vector<encoder::FinishedFile> finished;
    auto recorder = encoder::createEncoder();
    encoder::SourceGroup& group = recorder->sourceGroups().add("SG1");
    group.addSource(encoder::SourceKind::Audio).setInput("Device://Formátum kártya", "", "");
    group.setProfile(stationProfile());
    group.addSource(encoder::SourceKind::Video).setInput(defaultVideo().string(), "", "");
    const auto firstLength = std::chrono::duration_cast<std::chrono::seconds>(firstBoundary - start);
    recorder->file().setFormat(c.format, c.bitrate);
    recorder->file().setStationName("Formátum Rádió");
    recorder->file().setLocalFileName(fileName(media, start, firstLength, c.extension));
    recorder->file().setRecordLength(std::chrono::duration_cast<std::chrono::milliseconds>(firstLength).count());
    recorder->file().setStartTime(start);
    recorder->file().setFilePeriod(period, [&](WallTime s, std::chrono::seconds length) {
        return fileName(media, s, length, c.extension);
    });
    recorder->file().setFinishedHook([&](const encoder::FinishedFile& file) {
        std::lock_guard lock(finishedMutex);
        finished.push_back(file);
    });
    recorder->setAutoStop(true);
    recorder->start();

    constexpr std::int64_t kBlock = 2048;
    const audio::CaptureTime first = audio::captureTimeOf(firstSound);
    for (std::int64_t at = 0; at < total; at += kBlock) {
        if (at % (43 * kBlock) == 0) std::this_thread::sleep_for(30ms);
        card->feed(sineFrames(at, std::min(kBlock, total - at)), first + audio::durationOfFrames(at));
    }
    std::size_t switches = 0;
    for (int i = 0; i < 1000 && (switches < kJoins || recorder->statistics().archiveStatistics().fileDuration() < 3500); ++i) {
        switches += recorder->takeFileSwitches().size();
        std::this_thread::sleep_for(10ms);
    }
    recorder->stop();
    ASSERT_EQ(switches, static_cast<std::size_t>(kJoins));
    ASSERT_EQ(finished.size(), static_cast<std::size_t>(kJoins + 1));

    // Each file as any tool reads it: its codec, every frame it was given
    // (no filling after the sound, no delay before it), and the first
    // sound's time in its own metadata.
    std::uint64_t framesInFiles = 0;
    for (const encoder::FinishedFile& file : finished) {
        SCOPED_TRACE(file.path);
        EXPECT_EQ(std::filesystem::path(file.path).extension(), c.extension);
        const std::string tags = ffprobeTags(file.path);
        EXPECT_NE(tags.find(std::string("codec_name=") + c.codec), std::string::npos) << tags;
        EXPECT_NE(tags.find("sample_rate=" + std::to_string(c.codedRate)), std::string::npos) << tags;
        ASSERT_TRUE(file.firstSoundMicros);
        const std::string stamp = QDateTime::fromMSecsSinceEpoch(*file.firstSoundMicros / 1000, QTimeZone::utc())
                                      .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
                                      .toStdString() +
                                  "." + QStringLiteral("%1").arg(*file.firstSoundMicros % 1'000'000, 6, 10, QChar('0')).toStdString() + "Z";
        EXPECT_NE(tags.find(stamp), std::string::npos) << "the first sound " << stamp << " in the metadata:\n" << tags;
        if (c.format == OutputFormat::Wav) {
            // The bext chunk: the station, and the first sample counted from the local midnight.
            // (The ffmpeg program shows the originator as encoded_by, the origination date as date.)
            EXPECT_NE(tags.find("encoded_by=Formátum Rádió"), std::string::npos) << tags;
            const QDateTime local = QDateTime::fromMSecsSinceEpoch(*file.firstSoundMicros / 1000);
            const auto sinceMidnight = static_cast<double>(*file.firstSoundMicros) / 1e6 -
                                       static_cast<double>(local.date().startOfDay().toSecsSinceEpoch());
            EXPECT_NE(tags.find("time_reference=" + std::to_string(std::llround(sinceMidnight * kRate))),
                      std::string::npos) << tags;
            EXPECT_NE(tags.find("date=" + local.toString(QStringLiteral("yyyy-MM-dd")).toStdString()),
                      std::string::npos) << tags;
        }
        const std::int64_t decoded = framesDecodedByFfmpeg(file.path, dir / "decoded.raw");
        const auto expected = static_cast<std::int64_t>(std::llround(static_cast<double>(file.frames) * c.codedRate / kRate));
        EXPECT_NEAR(decoded, expected, c.codedRate == kRate ? 0 : 1) << "frames given " << file.frames;
        const encoder::RecordingFacts facts = encoder::readRecordingFacts(file.path);
        EXPECT_EQ(facts.firstSoundMicros, file.firstSoundMicros);
        EXPECT_NEAR(facts.seconds * kRate, static_cast<double>(file.frames), 1.0);
        framesInFiles += file.frames;
    }
    EXPECT_EQ(framesInFiles, static_cast<std::uint64_t>(total));

    // The archive across both joins: every sample against the sine, and the
    // sine's place on both sides of each join.
    service::ArchiveIndex index(media, QString::fromStdString(kShort));
    const auto recordings = index.recordings();
    ASSERT_EQ(recordings.size(), static_cast<std::size_t>(kJoins + 1));
    for (const auto& recording : recordings) EXPECT_TRUE(recording.exactStart) << recording.file;
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(start.time_since_epoch()).count() + 1000);
    const double fromFrame = std::chrono::duration<double>(start + 1s - firstSound).count() * kRate;
    const QDateTime to = from.addSecs(firstLength.count() - 1 + 10LL * (kJoins - 1) + 3);
    const service::ClipPlan plan = service::planClip(recordings, from, to);
    EXPECT_TRUE(plan.gaps.empty()) << "a join is no gap";
    ASSERT_EQ(plan.pieces.size(), static_cast<std::size_t>(kJoins + 1));
    std::vector<double> sound;
    service::readClipSound(plan, [&](const std::int16_t* samples, std::int64_t frames) {
        for (std::int64_t i = 0; i < frames; ++i) sound.push_back(samples[2 * i] / 32768.0);
    });
    ASSERT_EQ(static_cast<std::int64_t>(sound.size()), plan.frames);
    // The clip begins at the card's frame nearest its start.
    const double firstClipFrame = std::round(fromFrame);
    double worstSample = 0;
    std::size_t worstAt = 0;
    for (std::size_t i = 0; i < sound.size(); ++i) {
        const double difference = std::abs(sound[i] - std::round(sineAt(firstClipFrame + static_cast<double>(i)) * 32767) / 32768);
        if (difference > worstSample) worstSample = difference, worstAt = i;
    }
    double worstJump = 0, worstLate = 0;
    std::int64_t joinAt = 0;
    for (std::size_t p = 0; p + 1 < plan.pieces.size(); ++p) {
        joinAt += plan.pieces[p].frames;
        const auto at = static_cast<std::size_t>(joinAt);
        const double before = lateSamples(sound, at - 4410, 4410, firstClipFrame);
        const double after = lateSamples(sound, at, 4410, firstClipFrame);
        worstJump = std::max(worstJump, std::abs(after - before));
        worstLate = std::max({worstLate, std::abs(before), std::abs(after)});
    }
    std::printf("%s: a sample off by at most %.5f (at %.4f s), the place by %.3f samples, a join moving it by %.3f\n",
                c.name, worstSample, static_cast<double>(worstAt) / kRate, worstLate, worstJump);
    // A lost or repeated sample at a join moves the sine's place by a whole
    // sample (a lossy codec's samples differ from the sine by more than a
    // sample's step of it); lossless formats give the sine back to the last bit.
    // Every file's sound at its place (an Opus encoder's DC filter leads a
    // 437 Hz tone by a tenth of a sample), and no join moves it.
    EXPECT_LT(worstSample, c.sampleLimit) << "at " << static_cast<double>(worstAt) / kRate << " s";
    EXPECT_LT(worstLate, 0.25);
    EXPECT_LT(worstJump, 0.25);
}

// A file cut off while it was written (a copy of it now is what a killed
// recorder or a power cut leaves) plays up to about a second before, any
// tool tells its length, and the archive places it by its first sound.
TEST_P(FormatArchiveTest, FileBeingWrittenTellsItsLengthAndFirstSound) {
    const FormatCase& c = GetParam();
    TempDir dir;
    FedDevices devices;
    std::shared_ptr<FedDevice> card = devices.add("Formátum kártya");
    auto recorder = encoder::createEncoder();
    encoder::SourceGroup& group = recorder->sourceGroups().add("SG1");
    group.addSource(encoder::SourceKind::Audio).setInput("Device://Formátum kártya", "", "");
    group.setProfile(stationProfile());
    group.addSource(encoder::SourceKind::Video).setInput(defaultVideo().string(), "", "");
    const WallTime start = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const auto path = dir / (std::string("growing") + c.extension);
    recorder->file().setFormat(c.format, c.bitrate);
    recorder->file().setStationName("Formátum Rádió");
    recorder->file().setLocalFileName(path.string());
    recorder->file().setRecordLength(60'000);
    recorder->file().setStartTime(start);
    recorder->setAutoStop(true);
    recorder->start();
    const auto firstSound = start + 250ms;
    const audio::CaptureTime first = audio::captureTimeOf(firstSound);
    constexpr std::int64_t kFed = 4 * kRate;
    for (std::int64_t at = 0; at < kFed; at += 2048)
        card->feed(sineFrames(at, std::min<std::int64_t>(2048, kFed - at)), first + audio::durationOfFrames(at));
    // The recorder writes its file through at least once a second.
    std::this_thread::sleep_for(1500ms);
    const auto copy = dir / (std::string("cut-off") + c.extension);
    std::filesystem::copy_file(path, copy);
    const double fed = static_cast<double>(kFed) / kRate;

    const encoder::RecordingFacts facts = encoder::readRecordingFacts(copy);
    EXPECT_GT(facts.seconds, fed - 1.0);
    EXPECT_LE(facts.seconds, fed + 0.001);
    ASSERT_TRUE(facts.firstSoundMicros);
    // The fed frames' capture time was made from the wall clock by reading two
    // clocks one after the other, so the way back may be off by the moment
    // between those readings: a microsecond when idle, more on a busy machine.
    EXPECT_NEAR(static_cast<double>(*facts.firstSoundMicros),
                static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(firstSound.time_since_epoch()).count()),
                1000.0);
    // The ffmpeg program reads as far and says how long the file is.
    const std::int64_t decoded = framesDecodedByFfmpeg(copy, dir / "decoded.raw");
    EXPECT_GT(static_cast<double>(decoded) / c.codedRate, fed - 1.0);
    EXPECT_LE(static_cast<double>(decoded) / c.codedRate, fed + 0.001);
    if (c.format == OutputFormat::Wav) {
        // Its header's sizes are those of the sound in it.
        const std::string probed = runProcess({"/usr/bin/ffprobe", "-v", "error", "-show_entries", "format=duration",
                                               "-of", "default=nw=1:nk=1", copy.string()}).out;
        EXPECT_NEAR(std::atof(probed.c_str()), static_cast<double>(decoded) / kRate, 0.001) << probed;
    }
    // Its sound read back from a sample inside it is where it was captured,
    // as the archive reads the file being written.
    encoder::RecordedSound sound(copy);
    sound.seek(kRate);
    std::vector<std::int16_t> block;
    ASSERT_EQ(sound.read(block, 4410), 4410);
    std::vector<double> left;
    for (std::size_t i = 0; i < block.size(); i += 2) left.push_back(block[i] / 32768.0);
    EXPECT_LT(std::abs(lateSamples(left, 0, left.size(), kRate)), 0.25);
    recorder->stop();
    EXPECT_NEAR(encoder::readRecordingFacts(path).seconds, fed, 1.0 / kRate);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, FormatArchiveTest,
    ::testing::Values(FormatCase{"Flac", OutputFormat::Flac, 0, ".flac", "flac", 44100, 2.0 / 32768},
                      FormatCase{"Wav", OutputFormat::Wav, 0, ".wav", "pcm_s16le", 44100, 2.0 / 32768},
                      FormatCase{"Opus", OutputFormat::Opus, 0, ".opus", "opus", 48000, 0.2},
                      FormatCase{"Mp3", OutputFormat::Mp3, 0, ".mp3", "mp3", 44100, 0.2}),
    PrintedCaseName());

}  // namespace
}  // namespace olvo::test
