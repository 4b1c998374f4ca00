#pragma once
// The test sound device: the PulseAudio server that the test set-up starts
// (scripts/lib/services.sh), with a null sink whose monitor is the default
// capture source. Signals played into the sink come back through ALSA's
// "pulse" PCM (tests built with OLVO_TEST_ALSA_ONLY list the cards of ALSA
// alone) or through the server's own source (OLVO_TEST_DEVICE_NAME names it).

#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <csignal>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace olvo::test {

#ifdef OLVO_TEST_ALSA_ONLY
// Set before any card is listed: the test program sees ALSA's cards only.
inline const bool alsaOnlyCards = (setenv("OLVO_AUDIO_ALSA_ONLY", "1", 1), true);
#endif

#ifdef OLVO_TEST_DEVICE_NAME
inline constexpr const char* kTestDeviceName = OLVO_TEST_DEVICE_NAME;
#else
inline constexpr const char* kTestDeviceName = "PulseAudio Sound Server";
#endif
// The test sink's monitor as a card of the sound server.
inline constexpr const char* kTestSourceCard = "Monitor of Olvo_test";

// Fails the test (never skips it) when the sound server of the test set-up is
// not there.
inline ::testing::AssertionResult soundServerRuns() {
    const char* server = std::getenv("PULSE_SERVER");
    if (!server || !*server)
        return ::testing::AssertionFailure()
               << "no test sound server (PULSE_SERVER is not set): run the tests through scripts/test, "
                  "or source scripts/lib/services.sh and call start_test_services first";
    ProcessResult info = runProcess({"/usr/bin/pactl", "info"});
    if (info.exitStatus != 0)
        return ::testing::AssertionFailure() << "the test sound server " << server << " does not answer: " << info.err;
    return ::testing::AssertionSuccess();
}

// Interleaved 16-bit stereo frames.
struct Signal {
    std::vector<std::int16_t> samples;

    static Signal tone(double seconds, double leftPeak, double rightPeak, double hz = 441.0) {
        Signal s;
        auto frames = static_cast<std::size_t>(seconds * 44100);
        s.samples.resize(frames * 2);
        for (std::size_t i = 0; i < frames; ++i) {
            double phase = std::sin(2 * M_PI * hz * static_cast<double>(i) / 44100.0);
            s.samples[2 * i] = static_cast<std::int16_t>(std::lround(leftPeak * phase));
            s.samples[2 * i + 1] = static_cast<std::int16_t>(std::lround(rightPeak * phase));
        }
        return s;
    }
    // A square wave: every sample is exactly +peak or -peak.
    static Signal square(double seconds, std::int16_t leftPeak, std::int16_t rightPeak, int halfPeriod = 50) {
        Signal s;
        auto frames = static_cast<std::size_t>(seconds * 44100);
        s.samples.resize(frames * 2);
        for (std::size_t i = 0; i < frames; ++i) {
            int sign = (i / static_cast<std::size_t>(halfPeriod)) % 2 ? -1 : 1;
            s.samples[2 * i] = static_cast<std::int16_t>(sign * leftPeak);
            s.samples[2 * i + 1] = static_cast<std::int16_t>(sign * rightPeak);
        }
        return s;
    }
};

// Plays a signal into the test sink with pacat, in the background; the
// destructor waits for the end of the signal.
class SignalPlayer {
public:
    // Into the test sink, or into the named sink of the server.
    explicit SignalPlayer(const Signal& signal, const std::string& sink = {}) {
        std::string bytes(reinterpret_cast<const char*>(signal.samples.data()), signal.samples.size() * 2);
        writeFileBytes(dir_ / "signal.raw", bytes);
        std::string path = (dir_ / "signal.raw").string();
        std::vector<std::string> command{"/usr/bin/pacat", "--playback", "--raw", "--format=s16le", "--rate=44100",
                                         "--channels=2", "--latency-msec=20"};
        if (!sink.empty()) command.push_back("--device=" + sink);
        command.push_back(path);
        player_ = std::thread([this, command] { result_ = runProcess(command); });
    }
    ~SignalPlayer() { finish(); }
    // Waits for the end of the signal; the player's exit status (0 when it played).
    int finish() {
        if (player_.joinable()) player_.join();
        return result_.exitStatus;
    }

private:
    TempDir dir_;
    std::thread player_;
    ProcessResult result_;
};

// Runs pactl against the test server; its output, or the failure.
inline ProcessResult pactl(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"/usr/bin/pactl"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runProcess(command);
}

// A null sink of its own on the test server, for as long as the object lives:
// its monitor is a card named "Monitor of <description>".
class NullSink {
public:
    NullSink(std::string name, std::string description) : name_(std::move(name)), description_(std::move(description)) {
        load();
    }
    ~NullSink() { unload(); }
    NullSink(const NullSink&) = delete;
    NullSink& operator=(const NullSink&) = delete;

    void load() {
        ProcessResult r = pactl({"load-module", "module-null-sink", "sink_name=" + name_, "rate=44100", "channels=2",
                                 "sink_properties=device.description=" + description_});
        module_ = r.exitStatus == 0 ? r.out.substr(0, r.out.find_first_of("\r\n")) : std::string();
        EXPECT_FALSE(module_.empty()) << "the null sink " << name_ << " was not loaded: " << r.err;
    }
    void unload() {
        if (!module_.empty()) pactl({"unload-module", module_});
        module_.clear();
    }
    const std::string& name() const { return name_; }
    std::string source() const { return name_ + ".monitor"; }
    std::string card() const { return "Monitor of " + description_; }

private:
    std::string name_, description_, module_;
};

// Holds the test sound server still, as a server that hangs is: the system
// still takes connections and requests, nothing is answered. The server is
// let go at the end whatever happens.
class FrozenServer {
public:
    FrozenServer() {
        const char* dir = std::getenv("OLVO_TEST_SERVICES_DIR");
        std::ifstream pidFile(std::string(dir ? dir : "") + "/pulse.pid");
        if (pidFile >> pid_ && pid_ > 0 && kill(pid_, SIGSTOP) != 0) pid_ = -1;
    }
    ~FrozenServer() { thaw(); }
    FrozenServer(const FrozenServer&) = delete;
    FrozenServer& operator=(const FrozenServer&) = delete;
    bool holds() const { return pid_ > 0; }
    void thaw() {
        if (pid_ > 0) kill(pid_, SIGCONT);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// Polls until the condition holds or the time is up.
inline bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

}  // namespace olvo::test
