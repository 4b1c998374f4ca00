// The recorder's mixer model on a source of the sound server:
//   destination 0, the recording line: its one control is the input selector
//     over the source's ports (items in the reverse order of the source
//     lines); a source without ports has one line, chosen for good;
//   each source line (a port, or the source itself): its volume.
// The volume is the source's own: every channel is scaled alike, so the
// balance set elsewhere is kept; a value at or above the top of the range
// is shown as the top and is never written back; mute is left alone.

#include "platform/audio/audio_log.h"
#include "platform/audio/capture_hub.h"
#include "platform/audio/pulse_mixer.h"
#include "platform/audio/pulse_sources.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace olvo::audio {
namespace {

constexpr std::uint32_t kSelectorId = 1;
constexpr std::uint32_t kVolumeIdBase = 2;  // + line number
constexpr std::uint32_t kSourceLineIdBase = 1 << 16;
constexpr std::chrono::seconds kHungServerPause{3};

// Zeroes the whole field and copies at most N - 1 bytes, so the result is always terminated: with
// N = 16, a text of 20 bytes keeps its first 15.
template <std::size_t N>
void copyName(char (&dest)[N], const std::string& text) {
    std::memset(dest, 0, N);
    std::memcpy(dest, text.data(), std::min(text.size(), N - 1));
}

// Lives on the stack of setVolume() or setPort() while their request runs. ok stays false when no
// answer comes.
struct OperationResult {
    pa_threaded_mainloop* loop;
    bool ok = false;
};

// Runs on the event thread with the lock held, so the waiter cannot look at ok or at the
// operation's state before this callback has returned.
void operationDone(pa_context*, int success, void* data) {
    auto* r = static_cast<OperationResult*>(data);
    r->ok = success != 0;
    PulseConnection::wake(r->loop);
}

// The lines are fixed at opening, which keeps line numbers and control ids stable; the volume and
// the active port are read from the server when asked for. lineNames_ has at least one entry,
// while portNames_ stays empty for a source without ports, so only code that has checked
// hasPorts() may index it. With ports, both lists run in the same order.
class PulseMixer final : public Mixer {
public:
    PulseMixer(std::unique_ptr<PulseConnection> connection, PulseSourceInfo source)
        : connection_(std::move(connection)), sourceName_(source.name), description_(source.description) {
        // A port without a description is shown by its name. The name itself is kept in
        // portNames_, as the server is addressed by it.
        for (const PulsePort& p : source.ports) lineNames_.push_back(p.description.empty() ? p.name : p.description);
        for (const PulsePort& p : source.ports) portNames_.push_back(p.name);
        if (lineNames_.empty()) lineNames_.push_back(description_);
    }

    MMRESULT getDevCaps(MixerCaps& caps) override {
        caps.szPname = description_;
        caps.cDestinations = 1;
        return MMSYSERR_NOERROR;
    }
    MMRESULT getLineInfo(MixerLine& line, std::uint32_t flags) override;
    MMRESULT getLineControls(MixerLineControls& request, std::uint32_t flags) override;
    MMRESULT getControlDetails(MixerControlDetails& details, std::uint32_t flags) override;
    MMRESULT setControlDetails(const MixerControlDetails& details, std::uint32_t flags) override;

private:
    bool hasPorts() const { return !portNames_.empty(); }
    std::uint32_t lineCount() const { return static_cast<std::uint32_t>(lineNames_.size()); }
    std::optional<PulseSourceInfo> readSource();
    bool setVolume(const pa_cvolume& volume);
    bool setPort(const std::string& port);
    MixerControl selectorControl() const;
    MixerControl volumeControl(std::uint32_t line) const;
    static std::int32_t shownVolume(const pa_cvolume& volume);

    std::unique_ptr<PulseConnection> connection_;
    // After a server that did not answer at all: no new attempt before this,
    // so that a hung server is not asked again at every refresh.
    std::chrono::steady_clock::time_point connectAgainAt_{};
    std::string sourceName_;
    std::string description_;
    std::vector<std::string> lineNames_;
    std::vector<std::string> portNames_;
};

// Reads the source afresh, so a change made in the desktop's sound settings is
// seen at once; a server that was restarted is connected to again.
std::optional<PulseSourceInfo> PulseMixer::readSource() {
    // A request that ran out of time has disconnected its context, so a connection given up in
    // await() is replaced here as well.
    if (!connection_ || !connection_->alive()) {
        connection_.reset();
        const auto now = std::chrono::steady_clock::now();
        // Within the pause the caller gets its failure at once instead of waiting out the answer
        // limit again.
        if (now < connectAgainAt_) return std::nullopt;
        std::error_code error;
        connection_ = PulseConnection::connect("Olvo keverő", error);
        if (!connection_) {
            // Only a timeout starts the pause; after another failure the next call may try again.
            // now was taken before the attempt, so the pause includes the time spent in connect().
            if (error == std::errc::timed_out) connectAgainAt_ = now + kHungServerPause;
            return std::nullopt;
        }
    }
    // Taken only now because alive() and connect() do their own locking, while readPulseSource()
    // expects the lock to be held.
    PulseConnection::Lock lock(*connection_);
    return readPulseSource(*connection_, sourceName_);
}

// Needs a connection_ that is not null, which a successful readSource() just before ensures.
// Success takes two things: done says that the server answered, r.ok that it accepted the volume.
bool PulseMixer::setVolume(const pa_cvolume& volume) {
    PulseConnection::Lock lock(*connection_);
    OperationResult r{connection_->loop()};
    bool done = connection_->await(pa_context_set_source_volume_by_name(connection_->context(), sourceName_.c_str(),
                                                                       &volume, operationDone, &r));
    return done && r.ok;
}

bool PulseMixer::setPort(const std::string& port) {
    PulseConnection::Lock lock(*connection_);
    OperationResult r{connection_->loop()};
    bool done = connection_->await(pa_context_set_source_port_by_name(connection_->context(), sourceName_.c_str(),
                                                                     port.c_str(), operationDone, &r));
    return done && r.ok;
}

// Takes the loudest channel, capped at PA_VOLUME_NORM (65536): channels at 40000 and 20000 show as
// 40000, a channel at 70000 shows as 65536.
std::int32_t PulseMixer::shownVolume(const pa_cvolume& volume) {
    return static_cast<std::int32_t>(std::min<pa_volume_t>(pa_cvolume_max(&volume), PA_VOLUME_NORM));
}

MixerControl PulseMixer::selectorControl() const {
    MixerControl c;
    c.dwControlID = kSelectorId;
    c.dwControlType = MIXERCONTROL_CONTROLTYPE_MUX;
    c.fdwControl = MIXERCONTROL_CONTROLF_MULTIPLE | MIXERCONTROL_CONTROLF_UNIFORM;
    c.cMultipleItems = lineCount();
    c.lMinimum = 0;
    // Items count from 0, so a source with a single line has 0 for both limits.
    c.lMaximum = static_cast<std::int32_t>(lineCount()) - 1;
    copyName(c.szShortName, "Input");
    copyName(c.szName, "Input Source");
    return c;
}

// line must be below lineCount(), as it indexes lineNames_; getLineControls() checks this before
// calling.
MixerControl PulseMixer::volumeControl(std::uint32_t line) const {
    MixerControl c;
    c.dwControlID = kVolumeIdBase + line;
    c.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
    c.lMinimum = 0;
    c.lMaximum = static_cast<std::int32_t>(PA_VOLUME_NORM);
    copyName(c.szShortName, "Volume");
    copyName(c.szName, lineNames_[line] + " Volume");
    return c;
}

// Answers from what was stored at opening and never asks the server, so it also works while the
// connection is down.
MMRESULT PulseMixer::getLineInfo(MixerLine& line, std::uint32_t flags) {
    if (line.dwDestination != 0) return MIXERR_INVALLINE;
    if (flags == MIXER_GETLINEINFOF_DESTINATION) {
        MixerLine d;
        d.dwLineID = 0;
        d.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
        d.cChannels = kChannels;
        d.cConnections = lineCount();
        d.cControls = 1;
        copyName(d.szShortName, "Recording");
        copyName(d.szName, "Recording");
        line = d;
        return MMSYSERR_NOERROR;
    }
    if (flags != MIXER_GETLINEINFOF_SOURCE) return MMSYSERR_INVALFLAG;
    if (line.dwSource >= lineCount()) return MIXERR_INVALLINE;
    MixerLine s;
    // Carried over by hand, because the assignment below replaces the caller's whole struct.
    s.dwSource = line.dwSource;
    s.dwLineID = kSourceLineIdBase * (line.dwSource + 1);
    s.dwComponentType = MIXERLINE_COMPONENTTYPE_SRC_LINE;
    s.cChannels = kChannels;
    s.cControls = 1;
    copyName(s.szShortName, lineNames_[line.dwSource]);
    copyName(s.szName, lineNames_[line.dwSource]);
    line = s;
    return MMSYSERR_NOERROR;
}

MMRESULT PulseMixer::getLineControls(MixerLineControls& request, std::uint32_t flags) {
    if (flags != MIXER_GETLINECONTROLSF_ALL) return MMSYSERR_INVALFLAG;
    std::vector<MixerControl> controls;
    if (request.dwLineID == 0) {
        controls.push_back(selectorControl());
    } else if (request.dwLineID % kSourceLineIdBase == 0 && request.dwLineID / kSourceLineIdBase <= lineCount()) {
        // The test above lets through whole multiples of 65536 up to the line count: with two
        // lines, 65536 and 131072 pass and 196608 does not. Line id 0 was handled before, so
        // subtracting one cannot wrap.
        controls.push_back(volumeControl(request.dwLineID / kSourceLineIdBase - 1));
    } else {
        return MIXERR_INVALLINE;
    }
    // The caller has to announce exactly the number of controls the line has, which is one, and
    // the matching struct size, since the copy below writes that many entries into its array.
    if (request.cControls != controls.size() || request.cbmxctrl != sizeof(MixerControl) ||
        (request.cControls > 0 && !request.pamxctrl))
        return MMSYSERR_INVALPARAM;
    std::copy(controls.begin(), controls.end(), request.pamxctrl);
    return MMSYSERR_NOERROR;
}

MMRESULT PulseMixer::getControlDetails(MixerControlDetails& d, std::uint32_t flags) {
    if (flags != MIXER_GETCONTROLDETAILSF_VALUE) return MMSYSERR_INVALFLAG;
    // One channel is accepted because a value stands for all channels together. All checks come
    // before readSource(), so a malformed request costs no round trip to the server.
    if (d.cbDetails != 4 || !d.paDetails || d.cChannels != 1) return MMSYSERR_INVALPARAM;
    const bool selector = d.dwControlID == kSelectorId;
    if (!selector && (d.dwControlID < kVolumeIdBase || d.dwControlID >= kVolumeIdBase + lineCount()))
        return MIXERR_INVALCONTROL;
    // The loop below writes one entry for each line, so the caller's array must have that many.
    if (selector && d.cMultipleItems != lineCount()) return MMSYSERR_INVALPARAM;
    if (selector && !hasPorts()) {
        d.paDetails[0] = 1;  // the one line
        return MMSYSERR_NOERROR;
    }
    std::optional<PulseSourceInfo> source = readSource();
    if (!source) return MMSYSERR_ERROR;
    // All volume controls report the same source volume, whichever line they belong to.
    if (!selector) {
        d.paDetails[0] = shownVolume(source->volume);
        return MMSYSERR_NOERROR;
    }
    // Item i stands for line n - 1 - i: with three ports, item 0 is the third port and item 2 the
    // first. If the active port is not among the stored names, every item reads 0.
    const auto n = static_cast<std::int32_t>(lineCount());
    for (std::int32_t item = 0; item < n; ++item)
        d.paDetails[item] = portNames_[static_cast<std::size_t>(n - 1 - item)] == source->activePort ? 1 : 0;
    return MMSYSERR_NOERROR;
}

MMRESULT PulseMixer::setControlDetails(const MixerControlDetails& d, std::uint32_t flags) {
    if (flags != MIXER_SETCONTROLDETAILSF_VALUE) return MMSYSERR_INVALFLAG;
    if (d.cbDetails != 4 || !d.paDetails || d.cChannels != 1) return MMSYSERR_INVALPARAM;
    const bool selector = d.dwControlID == kSelectorId;
    if (!selector && (d.dwControlID < kVolumeIdBase || d.dwControlID >= kVolumeIdBase + lineCount()))
        return MIXERR_INVALCONTROL;
    if (selector) {
        if (d.cMultipleItems != lineCount()) return MMSYSERR_INVALPARAM;
        const auto n = static_cast<std::int32_t>(lineCount());
        // The first nonzero entry decides and later ones are ignored: 0, 1, 1 selects item 1.
        std::int32_t item = 0;
        while (item < n && d.paDetails[item] == 0) ++item;
        if (item == n) return MIXERR_INVALVALUE;  // an input selector always has one input chosen
        // With a single line there is nothing to switch, so choosing it succeeds without asking
        // the server.
        if (!hasPorts()) return MMSYSERR_NOERROR;
        const std::string& port = portNames_[static_cast<std::size_t>(n - 1 - item)];
        std::optional<PulseSourceInfo> source = readSource();
        if (!source) return MMSYSERR_ERROR;
        // Choosing the active port again sends no request.
        if (source->activePort == port) return MMSYSERR_NOERROR;
        return setPort(port) ? MMSYSERR_NOERROR : MMSYSERR_ERROR;
    }
    const std::int32_t v = d.paDetails[0];
    if (v < 0 || v > static_cast<std::int32_t>(PA_VOLUME_NORM)) return MIXERR_INVALVALUE;
    // Read now rather than remembered, because the scaling below starts from the channel volumes
    // the source has at this moment.
    std::optional<PulseSourceInfo> source = readSource();
    if (!source) return MMSYSERR_ERROR;
    // The value we show for the volume now is no change: a slider refreshed
    // to it (or clamped to its top) must not flatten the balance or cut a
    // volume above the range.
    if (v == shownVolume(source->volume)) return MMSYSERR_NOERROR;
    pa_cvolume volume = source->volume;
    // Brings the loudest channel to v and the others along in proportion: 30000 and 15000 with v =
    // 20000 become 20000 and 10000.
    pa_cvolume_scale(&volume, static_cast<pa_volume_t>(v));
    if (!setVolume(volume)) {
        qCWarning(olvoAudio) << "volume of source" << sourceName_.c_str() << "could not be set";
        return MMSYSERR_ERROR;
    }
    return MMSYSERR_NOERROR;
}

}  // namespace

MMRESULT openPulseMixer(std::unique_ptr<Mixer>& out, const std::string& sourceName) {
    // Cleared first, so the caller is left with null on each failing path.
    out.reset();
    std::error_code error;
    auto connection = PulseConnection::connect("Olvo keverő", error);
    if (!connection) {
        qCWarning(olvoAudio) << "no sound server for the mixer of" << sourceName.c_str() << ":" << error.message().c_str();
        return MMSYSERR_NODRIVER;
    }
    std::optional<PulseSourceInfo> source;
    {
        // The block ends the lock before the connection is destroyed by the return below or handed
        // to the mixer.
        PulseConnection::Lock lock(*connection);
        source = readPulseSource(*connection, sourceName);
    }
    if (!source) {
        qCWarning(olvoAudio) << "the mixer of source" << sourceName.c_str() << "cannot be opened: no such source";
        return MMSYSERR_NODRIVER;
    }
    out = std::make_unique<PulseMixer>(std::move(connection), std::move(*source));
    return MMSYSERR_NOERROR;
}

}  // namespace olvo::audio
