// Records a tone from a fed sound card into the file given, in a process of
// its own:  encoder_record_helper OUTPUT MILLISECONDS
// Prints "running" once the recording runs, or "failed 0x........" and exits
// with 2 when the start fails; exits with 0 when the recording has ended.
#include "platform/encoder/encoder.h"
#include "tests/platform/encoder_test_support.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    using namespace olvo;
    if (argc != 3) {
        std::fprintf(stderr, "usage: encoder_record_helper OUTPUT MILLISECONDS\n");
        return 1;
    }
    test::FedDevices devices;
    auto card = devices.add("teszt");
    card->startTone(1000, 0.5);
    try {
        auto encoder = encoder::createEncoder();
        encoder::SourceGroup& group = encoder->sourceGroups().add("SG1");
        group.addSource(encoder::SourceKind::Audio).setInput("Device://teszt");
        group.setProfile(test::stationProfile());
        group.addSource(encoder::SourceKind::Video).setInput(test::defaultVideo().string());
        encoder->file().setLocalFileName(argv[1]);
        encoder->file().setRecordLength(std::stoll(argv[2]));
        encoder->setAutoStop(true);
        encoder->start();
        std::printf("running\n");
        std::fflush(stdout);
        while (encoder->runState() != encoder::RunState::Stopped)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } catch (const encoder::EncoderError& e) {
        std::printf("failed 0x%08X %s\n", static_cast<unsigned>(e.number()), e.description().c_str());
        return 2;
    }
    return 0;
}
