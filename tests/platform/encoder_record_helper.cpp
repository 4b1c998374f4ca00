// Records a tone from a fed sound card into the file given, in a process of
// its own:  encoder_record_helper OUTPUT MILLISECONDS [--burst] [--file-size-limit BYTES]
// Prints "running" once the recording runs, or "failed 0x........ TEXT" and
// exits with 2 when the start fails; exits with 0 when the recording has
// ended as planned, or prints "ended 0x........ TEXT" and exits with 3 when a
// failure ended it. --burst feeds the whole length at once instead of in real
// time; --file-size-limit keeps the process's files below BYTES.
#include "platform/encoder/encoder.h"
#include "tests/platform/encoder_test_support.h"
#include "tests/support/small_disk.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

void feedInBurst(olvo::test::FedDevice& card, std::int64_t milliseconds) {
    // A second at a time, so that the encoder's queue never overflows.
    for (std::int64_t fed = 0; fed < milliseconds; fed += 1000) {
        card.feed(olvo::test::toneFrames(1000, 0.5, 44100, static_cast<std::size_t>(fed) * 441 / 10));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace olvo;
    if (argc < 3) {
        std::fprintf(stderr, "usage: encoder_record_helper OUTPUT MILLISECONDS [--burst] [--file-size-limit BYTES]\n");
        return 1;
    }
    bool burst = false;
    std::unique_ptr<test::FileSizeLimit> limit;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--burst") == 0) burst = true;
        if (std::strcmp(argv[i], "--file-size-limit") == 0 && i + 1 < argc)
            limit = std::make_unique<test::FileSizeLimit>(std::stoul(argv[++i]));
    }
    const std::int64_t milliseconds = std::stoll(argv[2]);
    test::FedDevices devices;
    auto card = devices.add("teszt");
    if (!burst) card->startTone(1000, 0.5);
    try {
        auto encoder = encoder::createEncoder();
        encoder::SourceGroup& group = encoder->sourceGroups().add("SG1");
        group.addSource(encoder::SourceKind::Audio).setInput("Device://teszt");
        group.setProfile(test::stationProfile());
        group.addSource(encoder::SourceKind::Video).setInput(test::defaultVideo().string());
        encoder->file().setLocalFileName(argv[1]);
        encoder->file().setRecordLength(milliseconds);
        encoder->setAutoStop(true);
        encoder->start();
        std::printf("running\n");
        std::fflush(stdout);
        if (burst) feedInBurst(*card, milliseconds);
        while (encoder->runState() != encoder::RunState::Stopped)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (const auto failure = encoder->failure()) {
            std::printf("ended 0x%08X %s\n", static_cast<unsigned>(failure->number()), failure->description().c_str());
            return 3;
        }
    } catch (const encoder::EncoderError& e) {
        std::printf("failed 0x%08X %s\n", static_cast<unsigned>(e.number()), e.description().c_str());
        return 2;
    }
    return 0;
}
