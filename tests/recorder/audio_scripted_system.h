/*
 * Stands in for the system's sound devices: a test fills the card list, and a device number is
 * simply a position in it. Opening a mixer wraps the card's shared script in a new object, so
 * values and recorded writes outlast that object and the test sees each change at once. Callers
 * first ask for a line, then use the id and control count it reports to fetch the controls, then
 * read or write a control by its id. Requests whose counts or sizes do not fit are refused with an
 * error code, so a wrong call shows up in the test.
 */
#pragma once
// Sound cards for the recorder's logic tests: mixers laid out by the test
// (destinations, sources, controls and their values) that record every write,
// and cards whose wave input is either missing or the real test device.

#include "platform/audio/audio_system.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace olvo::test {

using namespace olvo::audio;

struct ScriptedControl {
    MixerControl desc;
    std::vector<std::int32_t> values;  // one per item of a multiple-item control, else one
};

struct ScriptedLine {
    std::string name;
    std::vector<ScriptedControl> controls;
};

struct ScriptedDestination {
    ScriptedLine line;
    std::vector<ScriptedLine> sources;
};

// The layout and values of one card's mixer, shared by the test and the
// mixer objects opened on it.
struct MixerScript {
    std::vector<ScriptedDestination> destinations;
    struct Write {
        std::uint32_t controlId;
        std::vector<std::int32_t> values;
    };
    // Only successful calls of setControlDetails are added here; a test that changes values
    // directly leaves no entry.
    std::vector<Write> writes;
    // Counts per script, so ids are unique within one card but repeat on the next. Controls must
    // be made by the script they are placed in.
    std::uint32_t nextId = 1;

    ScriptedControl makeControl(std::uint32_t type, const char* name, std::int32_t lo, std::int32_t hi,
                                std::int32_t value) {
        ScriptedControl c;
        c.desc.dwControlID = nextId++;
        c.desc.dwControlType = type;
        // Copies at most one character less than the field holds, so a longer name is cut.
        std::strncpy(c.desc.szShortName, name, sizeof c.desc.szShortName - 1);
        std::strncpy(c.desc.szName, name, sizeof c.desc.szName - 1);
        c.desc.lMinimum = lo;
        c.desc.lMaximum = hi;
        c.values = {value};
        return c;
    }
    ScriptedControl volume(const char* name, std::int32_t value, std::int32_t hi = 65535) {
        return makeControl(MIXERCONTROL_CONTROLTYPE_VOLUME, name, 0, hi, value);
    }
    ScriptedControl onOff(const char* name, std::int32_t value) {
        return makeControl(MIXERCONTROL_CONTROLTYPE_ONOFF, name, 0, 1, value);
    }
    // An input selector of `items` items with item `selected` chosen (-1: none).
    ScriptedControl selector(const char* name, std::uint32_t items, int selected) {
        // Items are numbered from 0, so 3 items give the range 0 to 2. The single value set here
        // is replaced below by one value per item, with 1 for the chosen item; selected must be
        // below items.
        ScriptedControl c = makeControl(MIXERCONTROL_CONTROLTYPE_MUX, name, 0, static_cast<std::int32_t>(items) - 1, 0);
        c.desc.fdwControl = MIXERCONTROL_CONTROLF_MULTIPLE;
        c.desc.cMultipleItems = items;
        c.values.assign(items, 0);
        if (selected >= 0) c.values[static_cast<std::size_t>(selected)] = 1;
        return c;
    }

    // Looks through each destination's own controls before those of its sources. The pointer leads
    // into the script's vectors and holds only until the layout is changed; an unknown id gives
    // null.
    ScriptedControl* find(std::uint32_t id) {
        auto inLine = [id](ScriptedLine& l) -> ScriptedControl* {
            for (ScriptedControl& c : l.controls)
                if (c.desc.dwControlID == id) return &c;
            return nullptr;
        };
        for (ScriptedDestination& d : destinations) {
            if (ScriptedControl* c = inLine(d.line)) return c;
            for (ScriptedLine& s : d.sources)
                if (ScriptedControl* c = inLine(s)) return c;
        }
        return nullptr;
    }
    // The item a selector has chosen, -1 when none.
    int chosenItem(std::uint32_t id) {
        ScriptedControl* c = find(id);
        // The first item that is not zero wins. An unknown id ends the loop at once and gives -1,
        // the same as no choice.
        for (std::size_t i = 0; c && i < c->values.size(); ++i)
            if (c->values[i]) return static_cast<int>(i);
        return -1;
    }
};

class ScriptedMixer final : public Mixer {
public:
    explicit ScriptedMixer(std::shared_ptr<MixerScript> script) : s_(std::move(script)) {}

    MMRESULT getDevCaps(MixerCaps& caps) override {
        caps.szPname = "Scripted";
        caps.cDestinations = static_cast<std::uint32_t>(s_->destinations.size());
        return MMSYSERR_NOERROR;
    }
    MMRESULT getLineInfo(MixerLine& line, std::uint32_t flags) override {
        if (line.dwDestination >= s_->destinations.size()) return MIXERR_INVALLINE;
        ScriptedDestination& d = s_->destinations[line.dwDestination];
        const ScriptedLine* l = &d.line;
        std::uint32_t id = line.dwDestination;
        if (flags == MIXER_GETLINEINFOF_SOURCE) {
            if (line.dwSource >= d.sources.size()) return MIXERR_INVALLINE;
            l = &d.sources[line.dwSource];
            // The upper half holds the source number plus 1, the lower half the destination:
            // source 1 of destination 1 is 0x20001. The added 1 keeps source 0 apart from the
            // destination itself, whose upper half is 0.
            id = ((line.dwSource + 1) << 16) | line.dwDestination;
        }
        line.dwLineID = id;
        line.cConnections = flags == MIXER_GETLINEINFOF_SOURCE ? 0 : static_cast<std::uint32_t>(d.sources.size());
        line.cControls = static_cast<std::uint32_t>(l->controls.size());
        std::memset(line.szName, 0, sizeof line.szName);
        std::strncpy(line.szName, l->name.c_str(), sizeof line.szName - 1);
        return MMSYSERR_NOERROR;
    }
    MMRESULT getLineControls(MixerLineControls& request, std::uint32_t) override {
        std::uint32_t dest = request.dwLineID & 0xffff, source = request.dwLineID >> 16;
        if (dest >= s_->destinations.size()) return MIXERR_INVALLINE;
        ScriptedDestination& d = s_->destinations[dest];
        // Here source counts from 1, with 0 for the destination's own line, so a value equal to
        // the number of sources is still valid: 0x20001 leads to sources[1].
        if (source > d.sources.size()) return MIXERR_INVALLINE;
        ScriptedLine& l = source == 0 ? d.line : d.sources[source - 1];
        // The caller must ask for exactly the number of controls that getLineInfo reported, not
        // for fewer or more.
        if (request.cControls != l.controls.size() || request.cbmxctrl != sizeof(MixerControl)) return MMSYSERR_INVALPARAM;
        for (std::size_t i = 0; i < l.controls.size(); ++i) request.pamxctrl[i] = l.controls[i].desc;
        return MMSYSERR_NOERROR;
    }
    MMRESULT getControlDetails(MixerControlDetails& d, std::uint32_t) override {
        ScriptedControl* c = s_->find(d.dwControlID);
        if (!c) return MIXERR_INVALCONTROL;
        // Values are 4 bytes wide, on one channel, and a multiple-item control is read whole. The
        // caller's buffer must have room for all its values.
        if (d.cbDetails != 4 || d.cChannels != 1 || d.cMultipleItems != c->desc.cMultipleItems) return MMSYSERR_INVALPARAM;
        std::copy(c->values.begin(), c->values.end(), d.paDetails);
        return MMSYSERR_NOERROR;
    }
    MMRESULT setControlDetails(const MixerControlDetails& d, std::uint32_t) override {
        ScriptedControl* c = s_->find(d.dwControlID);
        if (!c) return MIXERR_INVALCONTROL;
        if (d.cbDetails != 4 || d.cChannels != 1 || d.cMultipleItems != c->desc.cMultipleItems) return MMSYSERR_INVALPARAM;
        // Takes as many values as the control already has and stores them as given, without
        // fitting them to the control's range, so a test sees just what the recorder sent.
        c->values.assign(d.paDetails, d.paDetails + c->values.size());
        s_->writes.push_back({d.dwControlID, c->values});
        return MMSYSERR_NOERROR;
    }

private:
    std::shared_ptr<MixerScript> s_;
};

struct ScriptedCard {
    explicit ScriptedCard(std::string cardName = {}) : name(std::move(cardName)) {}
    std::string name;
    std::uint32_t formats = WAVE_FORMAT_4S16;
    // Each newly built card gets a script of its own, but a copy of a card shares it. A test can
    // therefore go on changing the script after putting the card into the system.
    std::shared_ptr<MixerScript> mixer = std::make_shared<MixerScript>();
    bool mixerBusy = false;
    std::string captureFrom;  // a real device for the wave input; empty: it cannot be opened
};

class ScriptedAudioSystem final : public AudioSystem {
public:
    // Installs itself for as long as it lives. The destructor sets null rather than an earlier
    // system, so use one at a time.
    ScriptedAudioSystem() { setAudioSystem(this); }
    ~ScriptedAudioSystem() override { setAudioSystem(nullptr); }

    std::vector<ScriptedCard> cards;
    int mixerOpens = 0;
    int waveOpens = 0;

    unsigned waveInGetNumDevs() override { return static_cast<unsigned>(cards.size()); }
    MMRESULT waveInGetDevCaps(unsigned id, WaveInCaps& caps) override {
        if (id >= cards.size()) return MMSYSERR_BADDEVICEID;
        caps.szPname = cards[id].name;
        caps.dwFormats = cards[id].formats;
        return MMSYSERR_NOERROR;
    }
    MMRESULT waveInOpen(std::unique_ptr<WaveIn>& out, unsigned id, const WaveFormat& format) override {
        // Counted before the checks, so failed attempts are included; mixerOpens works the same
        // way.
        ++waveOpens;
        if (id >= cards.size() || cards[id].captureFrom.empty()) return MMSYSERR_BADDEVICEID;
        return WaveIn::open(out, cards[id].captureFrom, format);
    }
    MMRESULT mixerOpen(std::unique_ptr<Mixer>& out, unsigned id) override {
        ++mixerOpens;
        if (id >= cards.size()) return MMSYSERR_BADDEVICEID;
        // A busy card fails here before a mixer object is made, and out is left untouched.
        if (cards[id].mixerBusy) return MMSYSERR_ALLOCATED;
        out = std::make_unique<ScriptedMixer>(cards[id].mixer);
        return MMSYSERR_NOERROR;
    }
};

}  // namespace olvo::test
