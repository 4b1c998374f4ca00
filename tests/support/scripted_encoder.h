#pragma once
// An encoder that does what its script says: for the tests of the logic that
// drives the encoder (failing starts, run states, statistics).

#include "platform/encoder/encoder.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <optional>
#include <thread>
#include <utility>
#include <string>
#include <vector>

namespace olvo::encoder {

class ScriptedEncoder final : public Encoder, private Statistics, private ArchiveStatistics, private StreamStatistics {
public:
    // What the coming starts answer, in order (0 = it starts); when none is
    // left a start succeeds.
    std::deque<HResult> startResults;
    // What setting a profile answers (0 = accepted).
    HResult profileResult = 0;

    // Atomic: a stop runs on a thread of its own while the window reads it.
    std::atomic<RunState> state{RunState::Stopped};
    // When set, asking for the run state fails with this number (a broken encoder).
    std::optional<HResult> runStateFailure;
    // How long a stop takes to close the file.
    std::chrono::milliseconds stopTime{0};
    // What ended the recording early (a test sets it with the stopped state).
    std::optional<EncoderError> runFailure;
    std::int64_t size = 0, duration = 0;
    std::int32_t audioBitrate = 0;

    // What a stop answers (0 = it stops).
    HResult stopResult = 0;

    // Continuous logging: the switches the next takeFileSwitches() answers
    // (the last one's file becomes the current file).
    std::vector<FileSwitch> switches;
    std::string current;

    // Output names at each start attempt, and the number of stops.
    std::vector<std::string> startedNames;
    int stops = 0;

    void start() override {
        startedNames.push_back(file().localFileName());
        if (!startResults.empty()) {
            const HResult result = startResults.front();
            startResults.pop_front();
            if (result != 0) throw EncoderError(result, "scripted failure");
        }
        state = RunState::Running;
    }
    void stop() override {
        if (stopTime.count() > 0) state = RunState::Stopping;
        std::this_thread::sleep_for(stopTime);
        ++stops;
        if (stopResult != 0) throw EncoderError(stopResult, "scripted failure");
        state = RunState::Stopped;
    }
    RunState runState() const override {
        if (runStateFailure) throw EncoderError(*runStateFailure, "scripted failure");
        return state;
    }
    std::optional<EncoderError> failure() const override { return runFailure; }
    Statistics& statistics() override { return *this; }
    std::string currentFileName() const override { return current.empty() ? outputFile().localFileName() : current; }
    std::vector<FileSwitch> takeFileSwitches() override {
        if (!switches.empty()) current = switches.back().started;
        return std::exchange(switches, {});
    }

    // The set-up as the caller left it.
    const SourceGroupCollection& setUpGroups() const { return groups(); }

private:
    void checkProfile(const std::string&) override {
        if (profileResult != 0) throw EncoderError(profileResult, "scripted failure");
    }
    ArchiveStatistics& archiveStatistics() override { return *this; }
    StreamStatistics& streamStatistics(SourceKind, int, int) override { return *this; }
    std::int64_t fileSize() const override { return size; }
    std::int64_t fileDuration() const override { return duration; }
    std::int32_t bitrate() const override { return audioBitrate; }
};

}  // namespace olvo::encoder
