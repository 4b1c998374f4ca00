// The capture timeline against reports of a chosen card: its clock running
// slower or faster than the machine's, each report late or early by the
// machine's scheduling, some of them far off (a busy moment, a burst).

#include "platform/audio/capture_timeline.h"
#include "tests/support/case_names.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <random>

namespace olvo::audio {
namespace {

using namespace std::chrono_literals;

struct Card {
    double ppm;  // how much longer a frame of the card lasts than 1/44 100 s, in millionths
    double jitterMs;  // each report late or early by up to this
    friend void PrintTo(const Card& c, std::ostream* os) {
        *os << (c.ppm < 0 ? "fast " : "slow ") << std::abs(c.ppm) << " ppm, " << c.jitterMs << " ms jitter";
    }
};

class CaptureTimelineTest : public ::testing::TestWithParam<Card> {};

// 46 ms blocks for a minute and a half; one report in twenty 30 ms late.
// Wherever the card's clock stands against the machine's, once the stream
// has run for 30 s the newest block and one from six seconds back are placed
// within 1.5 ms of when they were captured (half the jitter when that is
// more), and the card's rate is told within 60 ppm (with 2 ms of jitter).
// Taking the median of the epochs alone places a card that runs 1,900 ppm
// fast 11 ms late once its reports span twelve seconds.
TEST_P(CaptureTimelineTest, EveryFrameIsPlacedWhereItWasCapturedWhateverTheCardsRate) {
    const Card card = GetParam();
    const double nanosPerFrame = 1e9 / 44100.0 * (1 + card.ppm * 1e-6);
    const CaptureTime start = CaptureTime(1000s);
    const auto truth = [&](std::uint64_t frame) {
        return start + std::chrono::nanoseconds(std::llround(static_cast<double>(frame) * nanosPerFrame));
    };
    std::mt19937 random(4711);
    std::uniform_real_distribution<double> jitter(-card.jitterMs, card.jitterMs);
    CaptureTimeline timeline;
    constexpr std::uint64_t kBlock = 2048;
    double worst = 0, worstMiddle = 0, worstBetween = 0;
    for (std::uint64_t block = 0; block < 90 * 44100 / kBlock; ++block) {
        const std::uint64_t first = block * kBlock;
        double offMs = jitter(random);
        if (block % 20 == 7) offMs += 30;
        const CaptureTime reported = truth(first) + std::chrono::nanoseconds(std::llround(offMs * 1e6));
        const CaptureTime placed = timeline.place(first, kBlock, reported);
        if (block * kBlock < 30 * 44100) continue;
        worst = std::max(worst, std::abs(std::chrono::duration<double, std::milli>(placed - truth(first)).count()));
        const std::uint64_t middle = first - 6 * 44100;
        worstMiddle = std::max(
            worstMiddle, std::abs(std::chrono::duration<double, std::milli>(*timeline.timeOf(middle) - truth(middle)).count()));
        const double between = std::chrono::duration<double, std::milli>(timeline.durationBetween(middle, first)).count();
        const double truthBetween = std::chrono::duration<double, std::milli>(truth(first) - truth(middle)).count();
        worstBetween = std::max(worstBetween, std::abs(between - truthBetween));
    }
    std::printf("newest block %.3f ms, six seconds back %.3f ms, between them %.3f ms, rate %+.1f ppm\n", worst,
                worstMiddle, worstBetween, timeline.rateError() * 1e6);
    const double tolerance = std::max(1.5, card.jitterMs / 2);
    EXPECT_LT(worst, tolerance) << "the newest block";
    EXPECT_LT(worstMiddle, tolerance) << "a block six seconds back";
    EXPECT_LT(worstBetween, tolerance) << "the time between them";
    EXPECT_NEAR(timeline.rateError() * 1e6, card.ppm, 30.0 * card.jitterMs);
}

INSTANTIATE_TEST_SUITE_P(Cards, CaptureTimelineTest,
                         ::testing::Values(Card{0, 2}, Card{100, 2}, Card{-100, 2}, Card{-1900, 2}, Card{1900, 2},
                                           Card{-1900, 8}),
                         test::PrintedCaseName());

// Reports of a card whose epochs move by `ratio` of its frames, for `seconds`.
void feed(CaptureTimeline& timeline, double ratio, int seconds) {
    const CaptureTime start = CaptureTime(500s);
    for (std::uint64_t first = 0; first < static_cast<std::uint64_t>(seconds) * 44100; first += 2048)
        timeline.place(first, 2048,
                       start + durationOfFrames(static_cast<std::int64_t>(first + std::llround(first * ratio))));
}

// A stream's first seconds tell no rate (its reports wander while the
// server's timing settles): they are placed by their median, a far-off
// report ignored. An epoch that moves ten times as fast as any card drifts
// is not taken for one either.
TEST(CaptureTimelineYoungTest, AYoungStreamIsPlacedByTheMedianAndNoRateIsBelievedBeyondACardsDrift) {
    CaptureTimeline timeline;
    const CaptureTime start = CaptureTime(500s);
    for (std::uint64_t block = 0; block < 10; ++block)
        timeline.place(block * 2048, 2048, start + durationOfFrames(static_cast<std::int64_t>(block * 2048)) +
                                               (block == 3 ? 200ms : 0ms));
    EXPECT_EQ(timeline.rateError(), 0.0);
    EXPECT_EQ(*timeline.timeOf(0), start);

    CaptureTimeline young;
    feed(young, -0.001, 15);
    EXPECT_EQ(young.rateError(), 0.0) << "fifteen seconds tell no rate";
    EXPECT_FALSE(young.rateKnown());

    CaptureTimeline wild;
    feed(wild, 0.05, 40);
    EXPECT_NEAR(wild.rateError(), CaptureTimeline::kLargestRateError, 1e-9);
}

TEST(CaptureTimelineYoungTest, ANewStreamForgetsTheRateOfTheOneBefore) {
    CaptureTimeline timeline;
    feed(timeline, -0.001, 40);
    EXPECT_NEAR(timeline.rateError(), -0.001, 1e-5);
    EXPECT_TRUE(timeline.rateKnown());
    const std::uint64_t before = timeline.stream();
    timeline.restart();
    EXPECT_NE(timeline.stream(), before);
    EXPECT_EQ(timeline.rateError(), 0.0);
    EXPECT_FALSE(timeline.rateKnown());
    EXPECT_FALSE(timeline.timeOf(0).has_value());
    feed(timeline, 0, 5);
    EXPECT_EQ(timeline.rateError(), 0.0);
}

}  // namespace
}  // namespace olvo::audio
