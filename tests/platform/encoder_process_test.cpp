// The encoder seen from outside the recording process: a second writer in
// another process, a copy of the growing file, the file left by kill -9.
#include "platform/encoder/encoder.h"
#include "tests/platform/encoder_test_support.h"
#include "tests/support/process.h"
#include "tests/support/small_disk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace olvo::encoder {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The record helper running as a child; its stdout is read line by line.
class Recorder {
public:
    Recorder(const std::filesystem::path& output, int milliseconds) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const std::string ms = std::to_string(milliseconds);
        const std::string path = output.string();
        char* argv[] = {const_cast<char*>(OLVO_RECORD_HELPER), const_cast<char*>(path.c_str()),
                        const_cast<char*>(ms.c_str()), nullptr};
        if (posix_spawn(&pid_, OLVO_RECORD_HELPER, &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        fd_ = out[0];
    }
    ~Recorder() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
        ::close(fd_);
    }
    // The next line the helper prints, or "" after the time limit.
    std::string readLine(std::chrono::milliseconds limit = 10s) {
        const auto end = Clock::now() + limit;
        std::string line;
        while (Clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            char c;
            if (::read(fd_, &c, 1) != 1) break;
            if (c == '\n') return line;
            line += c;
        }
        return line;
    }
    void kill9() { ::kill(pid_, SIGKILL); }
    int wait() {
        int status = 0;
        if (pid_ > 0) ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
};

std::unique_ptr<Encoder> encoderFor(const std::string& audio, const std::filesystem::path& output, std::int64_t ms) {
    auto encoder = createEncoder();
    SourceGroup& group = encoder->sourceGroups().add("SG1");
    group.addSource(SourceKind::Audio).setInput(audio);
    group.setProfile(test::stationProfile());
    group.addSource(SourceKind::Video).setInput(test::defaultVideo().string());
    encoder->file().setLocalFileName(output.string());
    encoder->file().setRecordLength(ms);
    encoder->setAutoStop(true);
    return encoder;
}

TEST(EncoderProcesses, AFileBeingRecordedByAnotherProcessIsInUse) {
    test::TempDir dir;
    const auto output = dir / "kozos.wmv";
    Recorder other(output, 2500);
    ASSERT_EQ(other.readLine(), "running");

    test::FedDevices devices;
    devices.add("kártya");
    auto mine = encoderFor("Device://kártya", output, 1000);
    try {
        mine->start();
        ADD_FAILURE() << "started on a file another process records";
    } catch (const EncoderError& e) {
        EXPECT_EQ(e.number(), kFileInUse);
    }

    const auto third = test::runProcess({OLVO_RECORD_HELPER, output.string(), "1000"});
    EXPECT_EQ(third.exitStatus, 2);
    EXPECT_EQ(third.out.substr(0, 17), "failed 0x80070020");

    EXPECT_EQ(other.wait(), 0);
    const auto decoded = test::decodeRecording(output);
    ASSERT_EQ(decoded.error, "");
    EXPECT_TRUE(test::lastsFor(decoded, 2.5)) << decoded.audioSeconds() << " s: the other process's recording is whole";
}

TEST(EncoderProcesses, FileOfAKilledRecorderPlaysUpToAboutASecondBefore) {
    test::TempDir dir;
    const auto output = dir / "megolt.wmv";
    Recorder recorder(output, 60'000);
    ASSERT_EQ(recorder.readLine(), "running");
    const auto started = Clock::now();
    std::this_thread::sleep_for(3s);
    recorder.kill9();
    const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    EXPECT_EQ(recorder.wait(), 128 + SIGKILL);

    const auto decoded = test::decodeRecording(output);
    ASSERT_EQ(decoded.error, "");
    EXPECT_GT(decoded.audioSeconds(), elapsed - 1.2);
    EXPECT_LE(decoded.audioSeconds(), elapsed + 0.1);
    EXPECT_NEAR(test::toneFrequency(decoded.left, decoded.sampleRate), 1000, 5);
    EXPECT_GE(decoded.videoFrames, static_cast<int>(elapsed) - 1);
}

// How long a recorder runs before it is killed in the test of the length a
// killed recorder's file tells.
constexpr auto kRunBeforeKill = 6s;

TEST(EncoderProcesses, FileOfAKilledRecorderTellsItsLengthAndSeeksNearItsEnd) {
    test::TempDir dir;
    const auto output = dir / "hossza.wmv";
    Recorder recorder(output, 60'000);
    ASSERT_EQ(recorder.readLine(), "running");
    std::this_thread::sleep_for(kRunBeforeKill);
    recorder.kill9();
    EXPECT_EQ(recorder.wait(), 128 + SIGKILL);

    const auto whole = test::decodeRecording(output);
    ASSERT_EQ(whole.error, "");
    ASSERT_GT(whole.audioSeconds(), 3.0);
    // The header follows the whole packets in the file: it tells where their
    // sound ends, and the sound that decodes stops short of that by the
    // codec's filling, two frames at most (92 ms measured). A header a flush
    // behind, or one that counts the packet the kill cut, is a packet off.
    EXPECT_GE(whole.headerSeconds, whole.audioSeconds()) << "the header tells the length that plays";
    EXPECT_LE(whole.headerSeconds - whole.audioSeconds(), test::kFrameFillSeconds) << "the header tells the length that plays";
    const auto header = test::readAsfLengths(output);
    ASSERT_EQ(header.error, "");
    EXPECT_GT(header.packets, 0u);
    EXPECT_EQ(header.dataPackets, header.packets);
    EXPECT_EQ(header.dataObjectEnd, header.dataStart + header.packets * header.packetSize);
    EXPECT_EQ(header.dataObjectEnd, header.fileSize) << "the data object ends where the file does, by the header";
    EXPECT_LE(header.fileSize, std::filesystem::file_size(output));

    // A player seeks to a second before the end and plays on from there.
    const double target = whole.audioSeconds() - 1.0;
    const auto tail = test::decodeRecording(output, target);
    ASSERT_EQ(tail.error, "");
    // From the key frame (one a second) at or before the time asked for.
    EXPECT_LE(tail.firstSoundSeconds, target + 0.05);
    EXPECT_GE(tail.firstSoundSeconds, target - 1.2);
    EXPECT_NEAR(tail.firstSoundSeconds + tail.audioSeconds(), whole.audioSeconds(), 0.2) << "it plays to the end";
    EXPECT_NEAR(test::toneFrequency(tail.left, tail.sampleRate), 1000, 5);
}

TEST(EncoderProcesses, CopyOfTheGrowingFilePlaysUpToAboutASecondBefore) {
    test::TempDir dir;
    test::FedDevices devices;
    auto card = devices.add("kártya");
    card->startTone(1000, 0.5);
    const auto output = dir / "no.wmv";
    auto encoder = encoderFor("Device://kártya", output, 60'000);
    encoder->start();
    const auto started = Clock::now();
    std::this_thread::sleep_for(2500ms);
    const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    test::writeFileBytes(dir / "masolat.wmv", test::readFileBytes(output));
    encoder->stop();

    const auto decoded = test::decodeRecording(dir / "masolat.wmv");
    ASSERT_EQ(decoded.error, "");
    EXPECT_GT(decoded.audioSeconds(), elapsed - 1.2);
    EXPECT_LE(decoded.audioSeconds(), elapsed + 0.1);
    EXPECT_EQ(decoded.audioCodec, "wmav2");
    EXPECT_EQ(decoded.videoCodec, "wmv2");
}

// ---- a full disk ------------------------------------------------------------------------

// The record helper on a media folder of 300 KB: a small file system where
// one can be mounted, otherwise a file-size limit of the helper's own.
struct FullDiskRun {
    test::ProcessResult result;
    std::filesystem::path output;
    HResult expected;  // what the disk's failure is called
};

FullDiskRun recordOnSmallDisk(const test::TempDir& dir, std::size_t freeBytes, const std::string& milliseconds) {
    constexpr std::size_t kDiskSize = 300 * 1024;
    const std::filesystem::path media = dir / "media";
    test::SmallDisk disk(media, kDiskSize);
    FullDiskRun run{{}, media / "teszt-20240115-080000-000100-R64.wmv", kDiskFull};
    std::vector<std::string> argv{OLVO_RECORD_HELPER, run.output.string(), milliseconds, "--burst"};
    if (disk.mounted()) {
        disk.leaveFree(freeBytes);
    } else {
        argv.insert(argv.end(), {"--file-size-limit", std::to_string(freeBytes)});
        run.expected = kFileTooLarge;
    }
    run.result = test::runProcess(argv);
    // Copied off before the disk goes.
    if (std::filesystem::exists(run.output)) {
        std::filesystem::copy_file(run.output, dir / "megmaradt.wmv");
        run.output = dir / "megmaradt.wmv";
    }
    return run;
}

std::string failureLine(const char* word, HResult number) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(number));
    return std::string(word) + " " + text + " ";
}

TEST(EncoderFullDisk, ADiskThatFillsUpEndsTheRecordingWithItsFailureAndWhatWasWrittenPlays) {
    test::TempDir dir;
    const FullDiskRun run = recordOnSmallDisk(dir, 300 * 1024, "100000");
    EXPECT_EQ(run.result.exitStatus, 3) << run.result.out << run.result.err;
    EXPECT_NE(run.result.out.find(failureLine("ended", run.expected)), std::string::npos) << run.result.out;
    // The maintainer's channel names the file and the cause.
    EXPECT_NE(run.result.err.find("olvo.encoder: The recording of "), std::string::npos) << run.result.err;
    EXPECT_NE(run.result.err.find("ended by a failure: " + failureLine("", run.expected).substr(1)), std::string::npos)
        << run.result.err;

    const auto decoded = test::decodeRecording(run.output);
    ASSERT_EQ(decoded.error, "");
    // About 76 kbit/s: 300 KB hold some thirty seconds.
    EXPECT_GT(decoded.audioSeconds(), 20.0);
    EXPECT_LT(decoded.audioSeconds(), 40.0);
    // Up to the end of the last whole packet, as for a killed recorder.
    EXPECT_GE(decoded.headerSeconds, decoded.audioSeconds()) << "the header tells the length that plays";
    EXPECT_LE(decoded.headerSeconds - decoded.audioSeconds(), test::kFrameFillSeconds)
        << "the header tells the length that plays";
    EXPECT_NEAR(test::toneFrequency(decoded.left, decoded.sampleRate), 1000, 5);
    EXPECT_GE(decoded.videoFrames, 20);
}

TEST(EncoderFullDisk, AStartThatCannotWriteAtAllFailsAndLeavesNoFile) {
    test::TempDir dir;
    const FullDiskRun run = recordOnSmallDisk(dir, 0, "5000");
    EXPECT_EQ(run.result.exitStatus, 2) << run.result.out;
    EXPECT_EQ(run.result.out.substr(0, 18), failureLine("failed", run.expected)) << run.result.out;
    EXPECT_NE(run.result.err.find("olvo.encoder: The recording of "), std::string::npos) << run.result.err;
    EXPECT_NE(run.result.err.find("cannot start: " + failureLine("", run.expected).substr(1)), std::string::npos)
        << run.result.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "megmaradt.wmv")) << "no empty file is left behind";
}

}  // namespace
}  // namespace olvo::encoder
