// The mixer model on a real ALSA control device: the sound server's, whose
// "Master" and "Capture" elements act on the test sink and its monitor.

#include "platform/audio/audio_system.h"
#include "platform/audio/mixer.h"
#include "tests/platform/audio_test_device.h"

#include <gtest/gtest.h>

#include <regex>

namespace olvo::audio {
namespace {

// The capture level of the test source as the sound server reports it.
long serverCaptureVolume() {
    test::ProcessResult r = test::runProcess({"/usr/bin/pactl", "get-source-volume", "@DEFAULT_SOURCE@"});
    std::smatch m;
    // Only the left channel's raw number is taken: "front-left: 32768 / 50%" gives 32768. Output
    // without a match gives -1, which is far from any level the tests expect, so a failed query
    // shows up as a failed comparison.
    if (!std::regex_search(r.out, m, std::regex(R"(front-left: (\d+))"))) return -1;
    return std::stol(m[1]);
}

// Looks for "yes" in pactl's answer; output without it, even an empty one, counts as not muted.
bool serverCaptureMuted() {
    test::ProcessResult r = test::runProcess({"/usr/bin/pactl", "get-source-mute", "@DEFAULT_SOURCE@"});
    return r.out.find("yes") != std::string::npos;
}

// Takes the arguments by value because the program path is inserted in front of them. ASSERT_EQ
// needs a void function and leaves only this one: the calling test records the failure but runs
// on.
void runPactl(std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/pactl");
    ASSERT_EQ(test::runProcess(args).exitStatus, 0);
}

// Each test opens its own mixer, but the source's level and mute state live in the server and
// outlast it. TearDown therefore puts back full volume (65536) and unmutes, even after a failed
// assertion, so that no test inherits another's settings.
class AlsaMixerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::soundServerRuns());
        ASSERT_EQ(openAlsaMixer(mixer, "pulse"), MMSYSERR_NOERROR);
    }
    void TearDown() override {
        runPactl({"set-source-volume", "@DEFAULT_SOURCE@", "65536"});
        runPactl({"set-source-mute", "@DEFAULT_SOURCE@", "0"});
    }

    // A negative source asks for the destination itself: line(1) is destination 1, line(1, 0) the
    // first source feeding it. A failure is only recorded with EXPECT, as ASSERT cannot be used in
    // a function that returns a value.
    MixerLine line(std::uint32_t dest, std::int64_t source = -1) {
        MixerLine l;
        l.dwDestination = dest;
        l.dwSource = source < 0 ? 0 : static_cast<std::uint32_t>(source);
        EXPECT_EQ(mixer->getLineInfo(l, source < 0 ? MIXER_GETLINEINFOF_DESTINATION : MIXER_GETLINEINFOF_SOURCE),
                  MMSYSERR_NOERROR);
        return l;
    }
    // The line must come from a successful getLineInfo: its cControls sizes the array that
    // getLineControls fills through the raw pointer.
    std::vector<MixerControl> controls(const MixerLine& l) {
        std::vector<MixerControl> c(l.cControls);
        MixerLineControls req;
        req.dwLineID = l.dwLineID;
        req.cControls = l.cControls;
        req.pamxctrl = c.data();
        EXPECT_EQ(mixer->getLineControls(req, MIXER_GETLINECONTROLSF_ALL), MMSYSERR_NOERROR);
        return c;
    }
    // A control with the MULTIPLE flag is read with its item count, so the buffer must have room
    // for one value per item; only the first is returned.
    std::int32_t get(const MixerControl& c) {
        std::array<std::int32_t, 51> values{};
        MixerControlDetails d;
        d.dwControlID = c.dwControlID;
        d.cMultipleItems = (c.fdwControl & MIXERCONTROL_CONTROLF_MULTIPLE) ? c.cMultipleItems : 0;
        d.paDetails = values.data();
        EXPECT_EQ(mixer->getControlDetails(d, MIXER_GETCONTROLDETAILSF_VALUE), MMSYSERR_NOERROR);
        return values[0];
    }
    // Hands back the result code instead of expecting success, so a test can also check a refused
    // value. It fills in no item count; the selector test builds its own request for that reason.
    MMRESULT set(const MixerControl& c, std::int32_t value) {
        std::array<std::int32_t, 51> values{};
        values[0] = value;
        MixerControlDetails d;
        d.dwControlID = c.dwControlID;
        d.paDetails = values.data();
        return mixer->setControlDetails(d, MIXER_SETCONTROLDETAILSF_VALUE);
    }

    std::unique_ptr<Mixer> mixer;
};

TEST_F(AlsaMixerTest, PlaybackAndRecordingDestinationsWithTheCaptureInput) {
    MixerCaps caps;
    ASSERT_EQ(mixer->getDevCaps(caps), MMSYSERR_NOERROR);
    ASSERT_EQ(caps.cDestinations, 2u);
    MixerLine recording = line(1);
    EXPECT_EQ(recording.cConnections, 1u);
    std::vector<MixerControl> selector = controls(recording);
    ASSERT_EQ(selector.size(), 1u);
    EXPECT_EQ(selector[0].dwControlType, MIXERCONTROL_CONTROLTYPE_MUX);
    EXPECT_TRUE(selector[0].fdwControl & MIXERCONTROL_CONTROLF_MULTIPLE);
    EXPECT_EQ(selector[0].cMultipleItems, 1u);
    MixerLine input = line(1, 0);
    EXPECT_STREQ(input.szName, "Capture");
    std::vector<MixerControl> inputControls = controls(input);
    ASSERT_EQ(inputControls.size(), 2u);
    // The order matters beyond this test: the others take the switch as control 0 and the level as
    // control 1 of this line.
    EXPECT_EQ(inputControls[0].dwControlType, MIXERCONTROL_CONTROLTYPE_ONOFF);
    EXPECT_EQ(inputControls[1].dwControlType, MIXERCONTROL_CONTROLTYPE_VOLUME);
    EXPECT_EQ(inputControls[1].lMinimum, 0);
    EXPECT_EQ(inputControls[1].lMaximum, 65536);
    std::vector<MixerControl> master = controls(line(0));
    ASSERT_FALSE(master.empty());
    EXPECT_EQ(master[0].dwControlType, MIXERCONTROL_CONTROLTYPE_VOLUME);
}

TEST_F(AlsaMixerTest, TheInputLevelActsOnTheRealSourceBothWays) {
    MixerControl level = controls(line(1, 0))[1];
    ASSERT_EQ(set(level, 32768), MMSYSERR_NOERROR);
    EXPECT_NEAR(serverCaptureVolume(), 32768, 2);
    // A change made in another mixer program is read back.
    runPactl({"set-source-volume", "@DEFAULT_SOURCE@", "19661"});
    // The change comes from another process, so the level is polled for up to two seconds instead
    // of read once. 19661 is about 30% of 65536.
    EXPECT_TRUE(test::waitUntil([&] { return std::abs(get(level) - 19661) <= 2; }, std::chrono::seconds(2)))
        << get(level);
    // 70000 lies above the maximum of 65536 and is refused, not clamped.
    EXPECT_EQ(set(level, 70000), MIXERR_INVALVALUE);
}

TEST_F(AlsaMixerTest, TheSelectorChoosesTheInputBySwitchingItsCapture) {
    MixerControl selector = controls(line(1))[0];
    MixerControl toggle = controls(line(1, 0))[0];
    runPactl({"set-source-mute", "@DEFAULT_SOURCE@", "1"});
    // The mixer must have seen the outside mute before the selector is read, or the selector could
    // still show the earlier state.
    ASSERT_TRUE(test::waitUntil([&] { return get(toggle) == 0; }, std::chrono::seconds(2)));
    std::array<std::int32_t, 51> values{};
    MixerControlDetails d;
    d.dwControlID = selector.dwControlID;
    d.cMultipleItems = selector.cMultipleItems;
    d.paDetails = values.data();
    ASSERT_EQ(mixer->getControlDetails(d, MIXER_GETCONTROLDETAILSF_VALUE), MMSYSERR_NOERROR);
    EXPECT_EQ(values[0], 0) << "no input is chosen while the capture is off";
    // Choosing the item has to unmute the source, which is checked both at the server and through
    // the line's own switch.
    values[0] = 1;
    ASSERT_EQ(mixer->setControlDetails(d, MIXER_SETCONTROLDETAILSF_VALUE), MMSYSERR_NOERROR);
    EXPECT_FALSE(serverCaptureMuted());
    EXPECT_EQ(get(toggle), 1);
    // Clearing the only item would leave no input chosen, and the selector refuses that.
    values[0] = 0;
    EXPECT_EQ(mixer->setControlDetails(d, MIXER_SETCONTROLDETAILSF_VALUE), MIXERR_INVALVALUE);
}

TEST(AlsaMixerOpen, ACardWithoutMixerHasAnEmptyOneAndAMissingOneFails) {
    std::unique_ptr<Mixer> mixer;
    ASSERT_EQ(openAlsaMixer(mixer, ""), MMSYSERR_NOERROR);
    MixerCaps caps;
    ASSERT_EQ(mixer->getDevCaps(caps), MMSYSERR_NOERROR);
    EXPECT_EQ(caps.cDestinations, 0u);
    // The pointer still holds the mixer opened above, so the null check shows that a failed open
    // also clears it.
    EXPECT_EQ(openAlsaMixer(mixer, "hw:CARD=NoSuchCard4711"), MMSYSERR_NODRIVER);
    EXPECT_EQ(mixer, nullptr);
}

TEST(AlsaAudioSystemTest, EveryListedDeviceRecordsOurFormatAndHasItsMixer) {
    ASSERT_TRUE(test::soundServerRuns());
    AlsaAudioSystem system;
    unsigned count = system.waveInGetNumDevs();
    ASSERT_GE(count, 1u);
    bool found = false;
    for (unsigned id = 0; id < count; ++id) {
        WaveInCaps caps;
        ASSERT_EQ(system.waveInGetDevCaps(id, caps), MMSYSERR_NOERROR);
        EXPECT_TRUE(caps.dwFormats & WAVE_FORMAT_4S16);
        // The format is checked on each device, the mixer only on the test device.
        if (caps.szPname != test::kTestDeviceName) continue;
        found = true;
        std::unique_ptr<Mixer> mixer;
        EXPECT_EQ(system.mixerOpen(mixer, id), MMSYSERR_NOERROR);
    }
    // Without this the loop could pass with the test device absent and no mixer opened.
    EXPECT_TRUE(found);
    WaveInCaps caps;
    // Valid ids run from 0 to count - 1, so count itself is the first bad one: with two devices,
    // id 2.
    EXPECT_EQ(system.waveInGetDevCaps(count, caps), MMSYSERR_BADDEVICEID);
    std::unique_ptr<Mixer> mixer;
    EXPECT_EQ(system.mixerOpen(mixer, count), MMSYSERR_BADDEVICEID);
}

}  // namespace
}  // namespace olvo::audio
