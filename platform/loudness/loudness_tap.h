#pragma once
// The loudness of what a recording records, measured on a thread of its
// own: the recording hands over a copy of every frame it encodes (and says
// where each of its files begins and ends), nothing more, so neither the
// capture thread nor the encoder waits for the measurement. Each file gets
// its `.loudness` beside it, a minute at a time; the sound as it is now, and
// the faults' runs, are read from any thread.

#include "platform/loudness/loudness_meter.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

namespace olvo::loudness {

class LoudnessTap {
public:
    LoudnessTap();
    // Measures what it was given and closes the last file's minutes.
    ~LoudnessTap();
    LoudnessTap(const LoudnessTap&) = delete;
    LoudnessTap& operator=(const LoudnessTap&) = delete;

    // From the recording's thread, in the order of the sound.
    void fileBegins(const std::filesystem::path& recording);
    void add(const std::int16_t* interleaved, std::size_t frames, WallTime firstFrame);
    void fileEnds();

    // From any thread.
    void setWatch(const LoudnessWatch& watch);
    LoudnessNow now() const;
    // Returns once everything handed over so far is measured and written.
    void waitMeasured();

    // Sound kept waiting for the measurement at most; beyond it the oldest is
    // not measured (a machine too busy to measure loses the measurement, never
    // the recording).
    static constexpr std::size_t kMaxWaitingFrames = std::size_t(kSampleRate) * 60;

private:
    struct Begin {
        std::filesystem::path recording;
    };
    struct Frames {
        std::vector<std::int16_t> samples;
        WallTime first;
    };
    struct End {};
    using Item = std::variant<Begin, Frames, End>;

    void push(Item item, std::size_t frames);
    void run();
    void handle(Item& item);
    void writeRecords();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::condition_variable idle_;
    std::deque<Item> queue_;
    std::size_t waitingFrames_ = 0;
    std::chrono::steady_clock::time_point lastWake_{};
    std::uint64_t dropped_ = 0;
    bool busy_ = false;
    bool stopping_ = false;
    LoudnessWatch watch_;
    bool watchChanged_ = false;
    LoudnessNow now_;

    // The measuring thread's own.
    LoudnessMeter meter_;
    std::filesystem::path file_;
    bool fileFailed_ = false;
    std::thread thread_;
};

}  // namespace olvo::loudness
