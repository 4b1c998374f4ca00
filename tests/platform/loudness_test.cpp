// The loudness measurement on known signals, with the real libebur128: the
// EBU's −23 LUFS tone, true peaks against libebur128's own oversampling,
// clipped samples, the correlation and levels of the two channels, the faults'
// runs, the minutes cut where a recording's file ends, and the `.loudness`
// file of a real recording made by the encoder from a sound file.
#include "platform/encoder/encoder.h"
#include "platform/encoder/ffmpeg_encoder.h"
#include "platform/loudness/loudness_file.h"
#include "platform/loudness/loudness_meter.h"
#include "platform/loudness/loudness_tap.h"
#include "tests/platform/encoder_test_support.h"
#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <ebur128.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <thread>

namespace olvo::loudness {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = 44100;

// 2026-03-14 14:20:00 UTC, a minute's first second.
const WallTime kMinute = WallTime{} + std::chrono::seconds(1773498000);

std::vector<std::int16_t> stereo(std::size_t frames, const std::function<std::pair<double, double>(std::size_t)>& at) {
    std::vector<std::int16_t> samples(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const auto [l, r] = at(i);
        samples[2 * i] = static_cast<std::int16_t>(std::clamp(std::lround(l * 32768.0), -32768L, 32767L));
        samples[2 * i + 1] = static_cast<std::int16_t>(std::clamp(std::lround(r * 32768.0), -32768L, 32767L));
    }
    return samples;
}

// A sine of `dbfs` peak on both channels (the EBU's test tones).
std::vector<std::int16_t> tone(double hertz, double dbfs, double seconds, double phase = 0) {
    const double amplitude = std::pow(10.0, dbfs / 20.0);
    return stereo(static_cast<std::size_t>(seconds * kRate), [&](std::size_t i) {
        const double v = amplitude * std::sin(2 * kPi * hertz * i / kRate + phase);
        return std::pair{v, v};
    });
}

// Fed in pieces of 46 ms, as a recording hands its sound over.
void feed(LoudnessMeter& meter, const std::vector<std::int16_t>& samples, WallTime first) {
    constexpr std::size_t kPiece = 2048;
    for (std::size_t at = 0; at < samples.size() / 2; at += kPiece) {
        const std::size_t n = std::min(kPiece, samples.size() / 2 - at);
        meter.add(samples.data() + at * 2, n, first + std::chrono::microseconds(static_cast<std::int64_t>(at) * 1'000'000 / kRate));
    }
}

MinuteRecord onlyRecord(LoudnessMeter& meter) {
    meter.closePart();
    const auto records = meter.takeRecords();
    EXPECT_EQ(records.size(), 1u);
    return records.empty() ? MinuteRecord{} : records.front();
}

TEST(LoudnessMeter, EbuToneReadsMinus23Lufs) {
    // EBU Tech 3341: a 1 kHz sine at −23 dBFS on both channels is −23 LUFS.
    LoudnessMeter meter;
    feed(meter, tone(1000, -23, 20), kMinute);
    EXPECT_NEAR(meter.now().momentary.value_or(0), -23.0, 0.1);
    EXPECT_NEAR(meter.now().shortTerm.value_or(0), -23.0, 0.1);
    const MinuteRecord record = onlyRecord(meter);
    EXPECT_EQ(record.minute, 1773498000);
    EXPECT_EQ(record.frames, 20u * kRate);
    ASSERT_TRUE(record.integrated);
    EXPECT_NEAR(*record.integrated, -23.0, 0.1);
    EXPECT_NEAR(record.shortTermMax.value_or(0), -23.0, 0.1);
    EXPECT_NEAR(record.shortTermMin.value_or(0), -23.0, 0.1);
    EXPECT_NEAR(record.level[0].value_or(0), -23.0 - 3.01, 0.02);  // a sine's RMS is 3 dB under its peak
    EXPECT_NEAR(record.peak[1].value_or(0), -23.0, 0.02);
    EXPECT_NEAR(record.correlation.value_or(0), 1.0, 1e-6);
    EXPECT_EQ(record.clipped, 0u);
}

// The gated loudness of programme that changes, against libebur128's own
// integrated loudness of the same sound.
TEST(LoudnessMeter, IntegratedLoudnessIsLibebur128s) {
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 1);
    // Loud and quiet stretches (the relative gate leaves the quiet ones out) and silence.
    std::vector<std::int16_t> samples;
    for (const double level : {-20.0, -45.0, -300.0, -26.0, -18.0}) {
        const double a = std::pow(10.0, level / 20.0);
        auto piece = stereo(8 * kRate, [&](std::size_t) { return std::pair{a * noise(random) * 0.3, a * noise(random) * 0.3}; });
        samples.insert(samples.end(), piece.begin(), piece.end());
    }
    LoudnessMeter meter;
    feed(meter, samples, kMinute);
    const MinuteRecord record = onlyRecord(meter);

    ebur128_state* reference = ebur128_init(2, kRate, EBUR128_MODE_I);
    ebur128_add_frames_short(reference, samples.data(), samples.size() / 2);
    double expected = 0;
    ebur128_loudness_global(reference, &expected);
    ebur128_destroy(&reference);
    ASSERT_TRUE(record.integrated);
    EXPECT_NEAR(*record.integrated, expected, 0.05);
}

// The filter that weighs the sound is libebur128's: block by block, its
// energy is libebur128's own of the same sound, at the meter's rate and at
// another (the design is the rate's, not a table), through quiet and loud
// sound, the filters' corners, clipping and silence after sound (where the
// filter's state dies away).
TEST(KWeighting, EnergiesAreLibebur128s) {
    EXPECT_TRUE(KWeighting::agreesWithLibebur128(kRate));
    std::mt19937 random(17);
    std::normal_distribution<double> noise(0, 0.2);
    for (const unsigned rate : {44100u, 48000u}) {
        const auto seconds = [&](double s) { return static_cast<std::size_t>(s * rate); };
        std::vector<std::int16_t> sound;
        const auto append = [&](const std::vector<std::int16_t>& piece) { sound.insert(sound.end(), piece.begin(), piece.end()); };
        append(stereo(seconds(2), [&](std::size_t) { return std::pair{noise(random), noise(random) * 0.01}; }));
        append(stereo(seconds(2), [&](std::size_t i) {
            const double t = static_cast<double>(i) / rate;
            return std::pair{0.8 * std::sin(2 * kPi * (10 * t + 2500 * t * t)), 0.5 * std::sin(2 * kPi * 38.0 * t)};
        }));
        append(stereo(seconds(1), [&](std::size_t i) { return std::pair{(i / 100) % 2 ? 1.3 : -1.3, 1.0}; }));
        append(std::vector<std::int16_t>(seconds(30) * 2, 0));
        append(stereo(seconds(1), [&](std::size_t) { return std::pair{noise(random) * 0.001, 0.0}; }));

        ebur128_state* reference = ebur128_init(2, rate, EBUR128_MODE_M);
        KWeighting weighting(rate);
        const std::size_t block = rate / 10;
        int compared = 0;
        for (std::size_t at = 0; at + block <= sound.size() / 2; at += block) {
            const std::int16_t* x = sound.data() + at * 2;
            ebur128_add_frames_short(reference, x, block);
            double lufs = 0;
            ASSERT_EQ(ebur128_loudness_window(reference, 100, &lufs), EBUR128_SUCCESS);
            const double mine = weighting.add(x, block).weighted / static_cast<double>(block);
            const auto energyOf = [](double lufs) { return std::pow(10.0, (lufs + 0.691) / 10.0); };
            // The filter dying away far under the absolute gate (−70 LUFS)
            // differs by the rounding of values of no weight, and both take
            // what is left at the end for nothing.
            if (!(lufs > -200)) {
                EXPECT_LT(mine, energyOf(-200)) << rate << " Hz, block " << at / block;
                continue;
            }
            EXPECT_NEAR(mine / energyOf(lufs), 1.0, lufs > -70 ? 1e-9 : 1e-6)
                << rate << " Hz, block " << at / block << ", " << lufs << " LUFS";
            ++compared;
        }
        ebur128_destroy(&reference);
        EXPECT_GT(compared, 60) << rate;
    }
}

double referenceTruePeakDb(const std::vector<std::int16_t>& samples) {
    ebur128_state* reference = ebur128_init(2, kRate, EBUR128_MODE_TRUE_PEAK);
    ebur128_add_frames_short(reference, samples.data(), samples.size() / 2);
    double peak = 0, channel = 0;
    for (unsigned ch = 0; ch < 2; ++ch) {
        ebur128_true_peak(reference, ch, &channel);
        peak = std::max(peak, channel);
    }
    ebur128_destroy(&reference);
    return 20 * std::log10(peak);
}

// Only the stretches that can go over the peak already found are
// oversampled: the result is libebur128's all the same.
TEST(LoudnessMeter, TruePeakIsLibebur128sOversampledPeak) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> uniform(-0.6, 0.6);
    struct Case {
        const char* name;
        std::vector<std::int16_t> samples;
    };
    const std::vector<Case> cases = {
        // A quarter of the rate with its samples 45° off its crests: the
        // peaks lie between the samples, 3 dB over them.
        {"quarter-rate sine", tone(kRate / 4.0, -6, 5, kPi / 4)},
        {"1 kHz sine", tone(1000, -1, 5)},
        {"noise", stereo(5 * kRate, [&](std::size_t) { return std::pair{uniform(random), uniform(random)}; })},
        // Loud at the start, louder at the end: the last peak must still be found.
        {"rising", stereo(5 * kRate, [&](std::size_t i) {
             const double v = (0.2 + 0.7 * i / (5.0 * kRate)) * std::sin(2 * kPi * 9000.0 * i / kRate + 0.3);
             return std::pair{v, -v * 0.5};
         })},
        // Faded in slowly to a steady level: no true peak above it. The
        // outputs of sound not handed over yet must not count, as if silence
        // followed each piece (the step would ring 0.8 dB over the level).
        {"steady level", stereo(5 * kRate, [&](std::size_t i) {
             const double v = 0.9 * (i < 4410 ? 0.5 - 0.5 * std::cos(kPi * i / 4410.0) : 1.0);
             return std::pair{v, -v};
         })},
        // One burst between the samples across the end of a tenth of a
        // second (where the oversampling is handed its frames), in the right
        // channel only.
        {"burst across a block's end", stereo(kRate, [&](std::size_t i) {
             const bool burst = i >= 4 * kBlockFrames - 3 && i < 4 * kBlockFrames + 3;
             return std::pair{0.05 * std::sin(i * 0.1), burst ? 0.7 * std::sin(kPi / 2 * i + kPi / 4) : 0.0};
         })},
    };
    for (const Case& c : cases) {
        LoudnessMeter meter;
        feed(meter, c.samples, kMinute);
        const MinuteRecord record = onlyRecord(meter);
        ASSERT_TRUE(record.truePeak) << c.name;
        EXPECT_NEAR(*record.truePeak, referenceTruePeakDb(c.samples), 0.02) << c.name;
    }
    // Over a limit between the samples only: its samples are at −9 dBFS, its
    // true peak at −6 dBTP.
    LoudnessMeter watched;
    watched.setWatch({.truePeakMax = -7.5});
    feed(watched, tone(kRate / 4.0, -6, 1, kPi / 4), kMinute);
    EXPECT_GT(watched.now().overPeak.badMs, 0);
    EXPECT_NEAR(watched.now().lastOverPeak.value_or(-99), -6.0, 0.05);
}

TEST(LoudnessMeter, CountsClippedSamples) {
    struct Case {
        const char* name;
        std::vector<std::int16_t> samples;
        std::uint64_t clipped;
    };
    // A 100 Hz square wave driven past full scale sits on the rails: every sample is clipped.
    const auto square = stereo(kRate, [](std::size_t i) {
        const double v = (i / 220) % 2 ? 1.4 : -1.4;
        return std::pair{v, v};
    });
    // A sine driven 6 dB over full scale is cut flat for a third of its time.
    const auto overdriven = stereo(kRate, [](std::size_t i) {
        const double v = 2.0 * std::sin(2 * kPi * 441.0 * i / kRate);
        return std::pair{v, 0.0};
    });
    std::uint64_t flat = 0;
    for (std::size_t i = 0; i < overdriven.size(); i += 2) flat += std::abs(overdriven[i]) >= 32767;
    const std::vector<Case> cases = {
        {"square past full scale", square, 2u * kRate},
        {"sine 6 dB over", overdriven, flat},
        {"sine at -1 dBFS", tone(1000, -1, 1), 0},
    };
    EXPECT_NEAR(flat, kRate * 2 / 3.0, kRate * 0.02);  // the signal is what it says
    for (const Case& c : cases) {
        LoudnessMeter meter;
        feed(meter, c.samples, kMinute);
        EXPECT_EQ(onlyRecord(meter).clipped, c.clipped) << c.name;
    }
}

TEST(LoudnessMeter, ChannelsCorrelationLevelsAndTheirFaults) {
    const auto sine = [](double l, double r) {
        return stereo(6 * kRate, [=](std::size_t i) {
            const double v = std::sin(2 * kPi * 440.0 * i / kRate);
            return std::pair{l * v, r * v};
        });
    };
    LoudnessWatch watch;
    watch.silenceAmplitude = 104;  // −50 dBFS
    {
        LoudnessMeter meter;
        meter.setWatch(watch);
        feed(meter, sine(0.5, -0.5), kMinute);  // the right channel's polarity turned
        EXPECT_EQ(meter.now().phase.badMs, 6000);
        EXPECT_EQ(meter.now().deadChannel.goodMs, 6000);
        const MinuteRecord record = onlyRecord(meter);
        EXPECT_NEAR(record.correlation.value_or(0), -1.0, 1e-6);
        EXPECT_NEAR(record.level[1].value_or(0), 20 * std::log10(0.5) - 3.01, 0.02);
    }
    {
        LoudnessMeter meter;
        meter.setWatch(watch);
        feed(meter, sine(0.5, 0.0), kMinute);  // the right channel dead
        EXPECT_EQ(meter.now().deadChannel.badMs, 6000);
        EXPECT_EQ(meter.now().deadSide, 1);
        EXPECT_EQ(meter.now().phase, FaultRun{});  // not judged while a channel is silent
        const MinuteRecord record = onlyRecord(meter);
        EXPECT_FALSE(record.correlation);
        EXPECT_FALSE(record.level[1]);
        EXPECT_FALSE(record.peak[1]);
    }
    {
        // Both silent: dead air, not a dead channel; the run stands still.
        LoudnessMeter meter;
        meter.setWatch(watch);
        feed(meter, sine(0.5, 0.0), kMinute);
        feed(meter, sine(0.0, 0.0), kMinute + std::chrono::seconds(6));
        EXPECT_EQ(meter.now().deadChannel.badMs, 6000);
        feed(meter, sine(0.5, 0.4), kMinute + std::chrono::seconds(12));
        EXPECT_EQ(meter.now().deadChannel, (FaultRun{0, 6000}));
    }
}

TEST(LoudnessMeter, LoudnessOutOfRangeRunsOnTheShortTermLoudness) {
    LoudnessMeter meter;
    meter.setWatch({.minLufs = -28.0, .maxLufs = -18.0});
    feed(meter, tone(1000, -33, 10), kMinute);  // −33 LUFS: too low from the short-term's first value on
    // Judged from the first whole 3 s on: the 30th block of a tenth of a second.
    EXPECT_EQ(meter.now().low.badMs, 7100);
    EXPECT_EQ(meter.now().high.goodMs, 7100);
    LoudnessMeter silence;
    silence.setWatch({.minLufs = -28.0});
    feed(silence, tone(1000, -33, 5), kMinute);
    feed(silence, std::vector<std::int16_t>(10 * kRate * 2, 0), kMinute + std::chrono::seconds(5));
    // Silence is the dead-air alarm's: the run of low loudness stands still.
    // (the short-term loudness falls for 2.9 s of the silence before it is silence itself).
    EXPECT_EQ(silence.now().low.badMs, 2100 + 2900);
    LoudnessMeter loud;
    loud.setWatch({.minLufs = -28.0, .maxLufs = -18.0});
    feed(loud, tone(1000, -12, 5), kMinute);
    EXPECT_EQ(loud.now().high.badMs, 2100);
}

TEST(LoudnessMeter, MinutesAreCutAtTheClockAndWhereAFileEnds) {
    LoudnessMeter meter;
    const auto sound = tone(1000, -20, 20);
    feed(meter, sound, kMinute + std::chrono::seconds(50));  // 14:20:50 to 14:21:10
    meter.closePart();
    auto records = meter.takeRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].minute, 1773498000);
    EXPECT_EQ(records[1].minute, 1773498060);
    EXPECT_EQ(records[0].frames + records[1].frames, 20u * kRate);
    EXPECT_NEAR(static_cast<double>(records[0].frames), 10.0 * kRate, kBlockFrames);

    // One minute in two files: its two parts put together are the whole minute.
    LoudnessMeter whole, cut;
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0, 0.1);
    const auto programme = stereo(40 * kRate, [&](std::size_t i) {
        const double v = noise(random) * (1 + std::sin(i / 20000.0));
        return std::pair{v, 0.6 * v + noise(random) * 0.5};
    });
    feed(whole, programme, kMinute);
    const MinuteRecord expected = onlyRecord(whole);
    const std::size_t half = 17 * kRate + 123;
    feed(cut, {programme.begin(), programme.begin() + half * 2}, kMinute);
    cut.closePart();
    feed(cut, {programme.begin() + half * 2, programme.end()},
         kMinute + std::chrono::microseconds(static_cast<std::int64_t>(half) * 1'000'000 / kRate));
    cut.closePart();
    records = cut.takeRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].frames, half);
    const MinuteRecord joined = combine(records[0], records[1]);
    EXPECT_EQ(joined.frames, expected.frames);
    EXPECT_NEAR(joined.integrated.value_or(0), expected.integrated.value_or(1), 0.1);
    EXPECT_NEAR(joined.level[1].value_or(0), expected.level[1].value_or(1), 0.01);
    EXPECT_NEAR(joined.correlation.value_or(0), expected.correlation.value_or(1), 0.001);
    EXPECT_EQ(joined.truePeak, expected.truePeak);
    EXPECT_EQ(joined.peak[0], expected.peak[0]);
}

TEST(LoudnessFile, RecordsSurviveTheirLineAndBadLinesArePassedOver) {
    MinuteRecord record;
    record.minute = 1773498060;
    record.frames = 2646000;
    record.integrated = -23.04;
    record.momentaryMax = -20.5;
    record.shortTermMax = -21.25;
    record.truePeak = -1.5;
    record.clipped = 12;
    record.correlation = -0.998;
    record.level[0] = -26.01;
    record.peak[1] = -3.0;
    const std::string line = formatRecord(record);
    EXPECT_EQ(parseRecord(line), record) << line;
    for (const std::string bad : {"", "# minute", "1773498061\t1\t-\t-\t-\t-\t-\t0\t-\t-\t-\t-\t-",
                                  "1773498060\t1\tloud\t-\t-\t-\t-\t0\t-\t-\t-\t-\t-", "1773498060\t1\t-"})
        EXPECT_FALSE(parseRecord(bad)) << bad;

    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("olvo-loudness-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto recording = folder / "teszt-20260314-142000-003000-R64.wmv";
    ASSERT_FALSE(startLoudnessFile(recording));
    ASSERT_FALSE(appendLoudness(recording, {record}));
    std::ofstream(loudnessPath(recording), std::ios::app) << "garbage\n";
    ASSERT_FALSE(appendLoudness(recording, {record}));
    EXPECT_EQ(readLoudness(recording), (std::vector<MinuteRecord>{record, record}));
    // A link planted beside a recording is never read.
    const auto planted = folder / "teszt-20260314-150000-003000-R64.wmv";
    std::filesystem::create_symlink(loudnessPath(recording), loudnessPath(planted));
    EXPECT_TRUE(readLoudness(planted).empty());
    std::filesystem::remove_all(folder);
}

// A station's programs run in the operator's locale, and Hungarian writes a
// decimal comma: the file's numbers are the same in every locale, so a file
// the window wrote is read by a service that runs in another one.
TEST(LoudnessFile, NumbersAreTheSameInALocaleWithADecimalComma) {
    test::TempDir locales;
    const test::ProcessResult made = test::runProcess(
        {"/usr/bin/localedef", "-i", "hu_HU", "-f", "UTF-8", (locales / "hu_HU.UTF-8").string()});
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    ::setenv("LOCPATH", locales.path().c_str(), 1);
    ASSERT_NE(std::setlocale(LC_NUMERIC, "hu_HU.UTF-8"), nullptr);
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5") << "the locale writes a decimal comma";
    MinuteRecord record;
    record.minute = 1773498060;
    record.frames = 44100;
    record.integrated = -23.04;
    record.correlation = -0.5;
    record.level[1] = -26.5;
    const std::string written = formatRecord(record);
    EXPECT_EQ(written, "1773498060\t44100\t-23.04\t-\t-\t-\t-\t0\t-0.500\t-\t-26.50\t-\t-");
    EXPECT_EQ(parseRecord(written), record);
    std::setlocale(LC_NUMERIC, "C");
    ::unsetenv("LOCPATH");
    EXPECT_EQ(parseRecord(written), record);
}

// A WAV file of the given frames (16-bit stereo, 44 100 Hz).
void writeWav(const std::filesystem::path& file, const std::vector<std::int16_t>& samples) {
    std::ofstream out(file, std::ios::binary);
    const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const std::uint32_t bytes = static_cast<std::uint32_t>(samples.size() * 2);
    out << "RIFF";
    u32(36 + bytes);
    out << "WAVEfmt ";
    u32(16);
    u16(1);
    u16(2);
    u32(kRate);
    u32(kRate * 4);
    u16(4);
    u16(16);
    out << "data";
    u32(bytes);
    out.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

// A real recording: the encoder hands what it records to the measurement,
// which writes the file's minutes beside it.
TEST(LoudnessTap, RecordingGetsItsLoudnessBesideIt) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("olvo-loudness-rec-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto wav = folder / "tone.wav";
    writeWav(wav, tone(1000, -23, 12));
    const auto output = folder / "teszt-20260314-142000-000012-R64.wmv";
    {
        auto encoder = encoder::createEncoder();
        auto& group = encoder->sourceGroups().add("SG1");
        group.addSource(encoder::SourceKind::Audio).setInput(wav.string());
        group.addSource(encoder::SourceKind::Video).setInput(test::defaultVideo().string());
        group.setProfile(test::stationProfile());
        encoder->file().setLocalFileName(output.string());
        encoder->file().setRecordLength(12'000);
        encoder->setAutoStop(true);
        ASSERT_NE(encoder->loudness(), nullptr);
        encoder->start();
        while (encoder->runState() != encoder::RunState::Stopped) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        encoder->loudness()->waitMeasured();
        EXPECT_NEAR(encoder->loudness()->now().shortTerm.value_or(0), -23.0, 0.1);
    }
    const auto records = readLoudness(output);
    ASSERT_FALSE(records.empty());
    std::uint64_t frames = 0;
    for (const MinuteRecord& r : records) frames += r.frames;
    EXPECT_EQ(frames, 12u * kRate);
    MinuteRecord all = records.front();
    for (std::size_t i = 1; i < records.size(); ++i) all = combine(all, records[i]);
    EXPECT_NEAR(all.integrated.value_or(0), -23.0, 0.1);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace olvo::loudness
