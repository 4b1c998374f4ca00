// The recorder's mixer model on a card's ALSA simple mixer elements. Every line
// and level acts on the real elements; values are read afresh on every call,
// so a change made in another mixer program is seen at once.

#include "platform/audio/mixer.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace olvo::audio {
namespace {

// Clears the whole array first and copies at most N - 1 bytes, so the last byte stays zero and the
// text is ended even when it is cut. With N = 4, "Volume" becomes "Vol" and a zero.
template <std::size_t N>
void copyName(char (&dest)[N], const std::string& text) {
    std::memset(dest, 0, N);
    std::memcpy(dest, text.data(), std::min(text.size(), N - 1));
}

// ALSA gives levels as long, which is 64 bits wide on many Linux systems, while the mixer
// structures carry 32 bits. A value outside that range is held at the nearer end instead of
// wrapping round to the other sign.
std::int32_t clampToInt32(long v) {
    return static_cast<std::int32_t>(std::clamp<long>(v, INT32_MIN, INT32_MAX));
}

// An element is found again by name and index on every use: a card that goes
// away takes its elements with it, and we keep no pointers into them.
struct ElementId {
    std::string name;
    unsigned index = 0;
    // An empty name stands for "no such element". find() gives null for it without searching, so
    // callers can pass an unset level or toggle straight on.
    bool valid() const { return !name.empty(); }
};

// The control type told to callers is the same for playback and capture, so it can't say which
// ALSA call to use. This can, and the get and set methods switch on it.
enum class Kind { PlaybackVolume, PlaybackSwitch, CaptureVolume, CaptureSwitch, Selector };

// One entry of controls_: desc is what callers are given, element is where the values are read and
// written. The level range in desc is taken once, when the control is added.
struct Control {
    MixerControl desc;
    Kind kind = Kind::CaptureVolume;
    ElementId element;
};

// desc.cControls must equal controlIds.size(), because getLineControls compares the caller's count
// with the ids and callers learn that count from desc.
struct Line {
    MixerLine desc;
    std::vector<std::uint32_t> controlIds;
};

// One recording input. Either element may be unset, and several sources can share one level when
// they fall back to the card's main capture level. enumItem has a meaning only while sourceEnum_
// is valid.
struct Source {
    std::string name;
    ElementId level;    // capture volume
    ElementId toggle;   // capture switch
    unsigned enumItem = 0;
};

// Stands in when no control device is named: it reports zero destinations and refuses each line
// and control, so callers need no null check.
class EmptyMixer final : public Mixer {
public:
    MMRESULT getDevCaps(MixerCaps& caps) override {
        caps.szPname.clear();
        caps.cDestinations = 0;
        return MMSYSERR_NOERROR;
    }
    MMRESULT getLineInfo(MixerLine&, std::uint32_t) override { return MIXERR_INVALLINE; }
    MMRESULT getLineControls(MixerLineControls&, std::uint32_t) override { return MIXERR_INVALLINE; }
    MMRESULT getControlDetails(MixerControlDetails&, std::uint32_t) override { return MIXERR_INVALCONTROL; }
    MMRESULT setControlDetails(const MixerControlDetails&, std::uint32_t) override { return MIXERR_INVALCONTROL; }
};

class AlsaMixer final : public Mixer {
public:
    // Takes over the handle. build() runs in the constructor's body, when handle_ and all the
    // containers it fills already exist.
    AlsaMixer(snd_mixer_t* handle, std::string name) : handle_(handle), name_(std::move(name)) { build(); }
    // Closing the handle also frees its elements and closes the attached control device, so no
    // element pointer may outlive this object.
    ~AlsaMixer() override { snd_mixer_close(handle_); }

    MMRESULT getDevCaps(MixerCaps& caps) override;
    MMRESULT getLineInfo(MixerLine& line, std::uint32_t flags) override;
    MMRESULT getLineControls(MixerLineControls& request, std::uint32_t flags) override;
    MMRESULT getControlDetails(MixerControlDetails& details, std::uint32_t flags) override;
    MMRESULT setControlDetails(const MixerControlDetails& details, std::uint32_t flags) override;

private:
    void build();
    void buildPlaybackDestination(const ElementId& master);
    void buildRecordingDestination();
    void collectSources();
    std::uint32_t addControl(Kind kind, const ElementId& element, const std::string& shortName,
                             const std::string& name);
    Line makeLine(std::uint32_t lineId, const std::string& name, std::uint32_t componentType);
    snd_mixer_elem_t* find(const ElementId& id);
    void refresh();
    const Line* lineById(std::uint32_t lineId) const;
    Control* control(std::uint32_t id);
    std::int32_t selectedSource();
    MMRESULT readSelector(MixerControlDetails& d);
    MMRESULT writeSelector(const MixerControlDetails& d);

    snd_mixer_t* handle_;
    std::string name_;
    std::vector<Line> destinations_;
    // Runs parallel to destinations_: both builders push one entry to each, with an empty list for
    // playback. lineById and getLineInfo index the two with the same number.
    std::vector<std::vector<Line>> sourceLines_;  // per destination
    std::vector<Control> controls_;               // control id = index + 1
    std::vector<Source> sources_;                 // of the recording line, in line order
    ElementId sourceEnum_;                        // the card's capture-source element, if any
};

// Gives a pointer that belongs to the mixer handle, or null when the element is gone. Use it
// before the next refresh(), which may remove elements. The id is allocated on the stack and is
// released when this method returns, so there is nothing to free.
snd_mixer_elem_t* AlsaMixer::find(const ElementId& id) {
    if (!id.valid()) return nullptr;
    snd_mixer_selem_id_t* sid = nullptr;
    snd_mixer_selem_id_alloca(&sid);
    snd_mixer_selem_id_set_name(sid, id.name.c_str());
    snd_mixer_selem_id_set_index(sid, id.index);
    return snd_mixer_find_selem(handle_, sid);
}

// Takes in the changes the card reported since the last call (the control
// device is non-blocking: nothing waits here).
void AlsaMixer::refresh() { snd_mixer_handle_events(handle_); }

// Appends a control and returns its id, which is its position plus one. Entries are not removed or
// reordered later, so ids stay good for the mixer's life. A card with a master volume and switch
// gives those ids 1 and 2, and the input selector then becomes 3.
std::uint32_t AlsaMixer::addControl(Kind kind, const ElementId& element, const std::string& shortName,
                                    const std::string& name) {
    Control c;
    c.kind = kind;
    c.element = element;
    c.desc.dwControlID = static_cast<std::uint32_t>(controls_.size() + 1);
    copyName(c.desc.szShortName, shortName);
    copyName(c.desc.szName, name);
    snd_mixer_elem_t* e = find(element);
    // These defaults are the range of a switch as it stands. A volume keeps them too if its
    // element can't be found.
    long lo = 0, hi = 1;
    switch (kind) {
        case Kind::PlaybackVolume:
            c.desc.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
            if (e) snd_mixer_selem_get_playback_volume_range(e, &lo, &hi);
            break;
        case Kind::CaptureVolume:
            c.desc.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
            if (e) snd_mixer_selem_get_capture_volume_range(e, &lo, &hi);
            break;
        case Kind::PlaybackSwitch:
        case Kind::CaptureSwitch:
            c.desc.dwControlType = MIXERCONTROL_CONTROLTYPE_ONOFF;
            break;
        case Kind::Selector:
            c.desc.dwControlType = MIXERCONTROL_CONTROLTYPE_MUX;
            c.desc.fdwControl = MIXERCONTROL_CONTROLF_MULTIPLE | MIXERCONTROL_CONTROLF_UNIFORM;
            // The count comes from sources_, so collectSources() must have run before a selector
            // is added. Four sources give four items and a range of 0 to 3.
            c.desc.cMultipleItems = static_cast<std::uint32_t>(sources_.size());
            hi = static_cast<long>(sources_.size()) - 1;
            break;
    }
    c.desc.lMinimum = clampToInt32(lo);
    c.desc.lMaximum = clampToInt32(hi);
    controls_.push_back(c);
    return c.desc.dwControlID;
}

// Fills only what both sorts of line have in common. The caller still has to set the destination,
// the source position and the counts of connections and controls.
Line AlsaMixer::makeLine(std::uint32_t lineId, const std::string& name, std::uint32_t componentType) {
    Line line;
    line.desc.dwLineID = lineId;
    line.desc.dwComponentType = componentType;
    line.desc.cChannels = 2;
    copyName(line.desc.szShortName, name);
    copyName(line.desc.szName, name);
    return line;
}

// Fills sources_ and, if the card has one, sourceEnum_. One pass sorts the active elements by
// ability, and the sources are put together afterwards, because an input's level and switch may be
// separate elements that share a name. The order of sources_ becomes the order of the source
// lines.
void AlsaMixer::collectSources() {
    std::vector<ElementId> captureLevels, captureSwitches;
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(handle_); e; e = snd_mixer_elem_next(e)) {
        if (!snd_mixer_selem_is_active(e)) continue;
        ElementId id{snd_mixer_selem_get_name(e), snd_mixer_selem_get_index(e)};
        // The first capture enumeration wins; later ones are passed over.
        if (snd_mixer_selem_is_enumerated(e) && snd_mixer_selem_is_enum_capture(e) && !sourceEnum_.valid())
            sourceEnum_ = id;
        if (snd_mixer_selem_has_capture_volume(e)) captureLevels.push_back(id);
        if (snd_mixer_selem_has_capture_switch(e)) captureSwitches.push_back(id);
    }
    // Gives the first element of that name, or an unset id, which the callers test with valid().
    auto named = [](const std::vector<ElementId>& ids, const std::string& name) {
        for (const ElementId& id : ids)
            if (id.name == name) return id;
        return ElementId{};
    };
    if (sourceEnum_.valid()) {
        // The card switches its inputs with one enumerated element ("Capture
        // Source"); an input's own level is the element of its name, else the
        // card's capture level.
        snd_mixer_elem_t* e = find(sourceEnum_);
        // A missing element gives zero items and an error code is below zero, so in both cases the
        // loop doesn't run and the card ends up without sources.
        int items = e ? snd_mixer_selem_get_enum_items(e) : 0;
        ElementId mainLevel = named(captureLevels, "Capture");
        if (!mainLevel.valid() && !captureLevels.empty()) mainLevel = captureLevels.front();
        for (int i = 0; i < items; ++i) {
            // Zeroed first, so that an item whose name can't be read yields an empty name and not
            // leftover bytes.
            char itemName[64] = {};
            snd_mixer_selem_get_enum_item_name(e, static_cast<unsigned>(i), sizeof itemName, itemName);
            Source s;
            s.name = itemName;
            s.enumItem = static_cast<unsigned>(i);
            s.level = named(captureLevels, s.name);
            // For example, with items "Mic" and "Line" and capture volumes "Capture" and "Mic",
            // the source Mic gets its own level and Line gets "Capture". If the card has no
            // capture volume at all, the level stays unset and the line gets no volume control.
            if (!s.level.valid()) s.level = mainLevel;
            s.toggle = named(captureSwitches, s.name);
            sources_.push_back(s);
        }
        return;
    }
    // Otherwise every capture element is an input, chosen by its capture switch.
    for (const ElementId& id : captureLevels) {
        // An element with both a level and a switch of its own becomes a single source here, since
        // its name is found in both lists.
        Source s;
        s.name = id.name;
        s.level = id;
        s.toggle = named(captureSwitches, id.name);
        sources_.push_back(s);
    }
    for (const ElementId& id : captureSwitches) {
        // Names with a level were taken in the loop above; without this test they would appear as
        // a second source. Inputs with only a switch therefore stand after those with a level.
        if (named(captureLevels, id.name).valid()) continue;
        Source s;
        s.name = id.name;
        s.toggle = id;
        sources_.push_back(s);
    }
}

// Adds the speaker line, whose id is its position among the destinations. It gets a volume and a
// switch only as far as the master element has them.
void AlsaMixer::buildPlaybackDestination(const ElementId& master) {
    auto d = static_cast<std::uint32_t>(destinations_.size());
    Line line = makeLine(d, "Master", MIXERLINE_COMPONENTTYPE_DST_SPEAKERS);
    line.desc.dwDestination = d;
    snd_mixer_elem_t* e = find(master);
    if (e && snd_mixer_selem_has_playback_volume(e))
        line.controlIds.push_back(addControl(Kind::PlaybackVolume, master, "Volume", master.name + " Volume"));
    if (e && snd_mixer_selem_has_playback_switch(e))
        line.controlIds.push_back(addControl(Kind::PlaybackSwitch, master, "Switch", master.name + " Switch"));
    line.desc.cControls = static_cast<std::uint32_t>(line.controlIds.size());
    destinations_.push_back(line);
    // The playback line has no source lines, but its empty list is needed to keep sourceLines_ in
    // step with destinations_.
    sourceLines_.emplace_back();
}

// Adds the recording line with one source line per entry of sources_. The selector is added first,
// so its control id comes before those of the sources' switches and levels.
void AlsaMixer::buildRecordingDestination() {
    auto d = static_cast<std::uint32_t>(destinations_.size());
    Line line = makeLine(d, "Recording", MIXERLINE_COMPONENTTYPE_DST_WAVEIN);
    line.desc.dwDestination = d;
    // A selector needs something to switch: the enumerated element or at least one capture switch.
    // A card whose inputs have only levels gets no selector.
    bool selectable = sourceEnum_.valid() ||
                      std::any_of(sources_.begin(), sources_.end(), [](const Source& s) { return s.toggle.valid(); });
    if (selectable)
        line.controlIds.push_back(addControl(Kind::Selector, sourceEnum_, "Input", "Input Source"));
    line.desc.cConnections = static_cast<std::uint32_t>(sources_.size());
    line.desc.cControls = static_cast<std::uint32_t>(line.controlIds.size());
    std::vector<Line> lines;
    // The position is raised by one so that source ids can't meet destination ids, which are small
    // numbers from 0. With the recording line as destination 1, the first source gets 0x10001 and
    // the second 0x20001.
    for (std::size_t s = 0; s < sources_.size(); ++s) {
        // Source line ids carry their position: (source + 1) << 16 | destination.
        Line src = makeLine(static_cast<std::uint32_t>((s + 1) << 16) | d, sources_[s].name,
                            MIXERLINE_COMPONENTTYPE_SRC_LINE);
        src.desc.dwDestination = d;
        src.desc.dwSource = static_cast<std::uint32_t>(s);
        if (sources_[s].toggle.valid())
            src.controlIds.push_back(
                addControl(Kind::CaptureSwitch, sources_[s].toggle, "Switch", sources_[s].name + " Capture Switch"));
        if (sources_[s].level.valid())
            src.controlIds.push_back(
                addControl(Kind::CaptureVolume, sources_[s].level, "Volume", sources_[s].name + " Capture Volume"));
        src.desc.cControls = static_cast<std::uint32_t>(src.controlIds.size());
        lines.push_back(src);
    }
    // Destination and source lines are pushed together, after all counts are set, because the
    // vectors store copies.
    destinations_.push_back(line);
    sourceLines_.push_back(lines);
}

// Looks for the master element, then lays out the lines. Speakers become destination 0 and
// recording 1 when both exist; without a playback volume, recording is destination 0. A card with
// neither has no destinations.
void AlsaMixer::build() {
    ElementId master;
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(handle_); e; e = snd_mixer_elem_next(e)) {
        if (!snd_mixer_selem_is_active(e) || !snd_mixer_selem_has_playback_volume(e)) continue;
        ElementId id{snd_mixer_selem_get_name(e), snd_mixer_selem_get_index(e)};
        // The first element with a playback volume is held as a fallback until one named "Master"
        // turns up. With "PCM" before "Master", PCM is taken first and then replaced; with "PCM"
        // alone it stays.
        if (!master.valid() || id.name == "Master") master = id;
        if (id.name == "Master") break;
    }
    // Must come before buildRecordingDestination(), which reads sources_ and sourceEnum_ for the
    // selector and the lines.
    collectSources();
    if (master.valid()) buildPlaybackDestination(master);
    if (!sources_.empty()) buildRecordingDestination();
}

MMRESULT AlsaMixer::getDevCaps(MixerCaps& caps) {
    caps.szPname = name_;
    caps.cDestinations = static_cast<std::uint32_t>(destinations_.size());
    return MMSYSERR_NOERROR;
}

// The caller's structure is both question and answer: its destination and source numbers choose
// the line, and it is then overwritten as a whole. On an error it is left as it was.
MMRESULT AlsaMixer::getLineInfo(MixerLine& line, std::uint32_t flags) {
    if (line.dwDestination >= destinations_.size()) return MIXERR_INVALLINE;
    const Line* found = nullptr;
    if (flags == MIXER_GETLINEINFOF_DESTINATION) {
        found = &destinations_[line.dwDestination];
    } else if (flags == MIXER_GETLINEINFOF_SOURCE) {
        const auto& lines = sourceLines_[line.dwDestination];
        if (line.dwSource >= lines.size()) return MIXERR_INVALLINE;
        found = &lines[line.dwSource];
    } else {
        return MMSYSERR_INVALFLAG;
    }
    line = found->desc;
    return MMSYSERR_NOERROR;
}

// The pointer leads into the vectors that build() filled. They don't change afterwards, so it
// holds as long as the mixer does.
const Line* AlsaMixer::lineById(std::uint32_t lineId) const {
    for (std::size_t d = 0; d < destinations_.size(); ++d) {
        if (destinations_[d].desc.dwLineID == lineId) return &destinations_[d];
        for (const Line& s : sourceLines_[d])
            if (s.desc.dwLineID == lineId) return &s;
    }
    return nullptr;
}

MMRESULT AlsaMixer::getLineControls(MixerLineControls& request, std::uint32_t flags) {
    if (flags != MIXER_GETLINECONTROLSF_ALL) return MMSYSERR_INVALFLAG;
    const Line* line = lineById(request.dwLineID);
    if (!line) return MIXERR_INVALLINE;
    // The count must match exactly, not just be large enough, and the structure size must be the
    // one compiled here, because whole structures are written to the caller's array. Callers take
    // the count from getLineInfo first.
    if (request.cControls != line->controlIds.size() || request.cbmxctrl != sizeof(MixerControl) ||
        (request.cControls > 0 && !request.pamxctrl))
        return MMSYSERR_INVALPARAM;
    for (std::size_t i = 0; i < line->controlIds.size(); ++i)
        request.pamxctrl[i] = controls_[line->controlIds[i] - 1].desc;
    return MMSYSERR_NOERROR;
}

// Ids start at 1, so 0 is refused before the subtraction can wrap.
Control* AlsaMixer::control(std::uint32_t id) {
    return id >= 1 && id <= controls_.size() ? &controls_[id - 1] : nullptr;
}

// The position (in line order) of the chosen recording source; -1 when none is.
std::int32_t AlsaMixer::selectedSource() {
    if (sourceEnum_.valid()) {
        snd_mixer_elem_t* e = find(sourceEnum_);
        unsigned item = 0;
        // The front left channel speaks for the whole element. writeSelector sets the channels
        // alike, but another program may have set them differently.
        if (!e || snd_mixer_selem_get_enum_item(e, SND_MIXER_SCHN_FRONT_LEFT, &item) < 0) return -1;
        for (std::size_t s = 0; s < sources_.size(); ++s)
            if (sources_[s].enumItem == item) return static_cast<std::int32_t>(s);
        return -1;
    }
    // Without an enumerated element the first source whose switch is on counts as chosen, even if
    // several are on. Sources without a switch are skipped, as find() gives null for them.
    for (std::size_t s = 0; s < sources_.size(); ++s) {
        snd_mixer_elem_t* e = find(sources_[s].toggle);
        int on = 0;
        if (e && snd_mixer_selem_get_capture_switch(e, SND_MIXER_SCHN_FRONT_LEFT, &on) >= 0 && on)
            return static_cast<std::int32_t>(s);
    }
    return -1;
}

// Selector items stand in the reverse order of the source lines.
MMRESULT AlsaMixer::readSelector(MixerControlDetails& d) {
    auto n = static_cast<std::int32_t>(sources_.size());
    std::int32_t chosen = selectedSource();
    // With three sources and the first one chosen, item 2 is set to 1 and the others to 0. If none
    // is chosen, all items are 0. The caller's array must hold n values, which getControlDetails
    // has checked through cMultipleItems.
    for (std::int32_t item = 0; item < n; ++item) d.paDetails[item] = (chosen >= 0 && item == n - 1 - chosen) ? 1 : 0;
    return MMSYSERR_NOERROR;
}

// Turns the first non-zero item back into a source position and switches the card to it; further
// non-zero items are ignored. Expects the item count to have been checked by setControlDetails.
MMRESULT AlsaMixer::writeSelector(const MixerControlDetails& d) {
    auto n = static_cast<std::int32_t>(sources_.size());
    std::int32_t item = 0;
    while (item < n && d.paDetails[item] == 0) ++item;
    if (item == n) return MIXERR_INVALVALUE;  // an input selector always has one input chosen
    // The same mirroring as in readSelector; the two must stay in step. With three sources, item 0
    // means source 2.
    std::size_t chosen = static_cast<std::size_t>(n - 1 - item);
    if (sourceEnum_.valid()) {
        snd_mixer_elem_t* e = find(sourceEnum_);
        if (!e) return MIXERR_INVALCONTROL;
        for (int ch = 0; ch <= SND_MIXER_SCHN_LAST; ++ch) {
            unsigned current = 0;
            // The value read is not used. The call only shows whether the element has this
            // channel, and the first failure ends the loop.
            if (snd_mixer_selem_get_enum_item(e, static_cast<snd_mixer_selem_channel_id_t>(ch), &current) < 0) break;
            snd_mixer_selem_set_enum_item(e, static_cast<snd_mixer_selem_channel_id_t>(ch), sources_[chosen].enumItem);
        }
        return MMSYSERR_NOERROR;
    }
    // Turns the chosen source's switch on and the others off, in line order.
    for (std::size_t s = 0; s < sources_.size(); ++s)
        if (snd_mixer_elem_t* e = find(sources_[s].toggle)) snd_mixer_selem_set_capture_switch_all(e, s == chosen);
    return MMSYSERR_NOERROR;
}

// Checks the request, takes in the card's changes and then reads one value for the control. The
// order matters: refresh() can remove elements, so find() has to follow it.
MMRESULT AlsaMixer::getControlDetails(MixerControlDetails& d, std::uint32_t flags) {
    if (flags != MIXER_GETCONTROLDETAILSF_VALUE) return MMSYSERR_INVALFLAG;
    Control* c = control(d.dwControlID);
    if (!c) return MIXERR_INVALCONTROL;
    // Values are 32-bit integers, hence 4 bytes, and each control is handled as a single channel
    // whatever the element has.
    if (d.cbDetails != 4 || !d.paDetails || d.cChannels != 1) return MMSYSERR_INVALPARAM;
    refresh();
    if (c->kind == Kind::Selector) {
        if (d.cMultipleItems != c->desc.cMultipleItems) return MMSYSERR_INVALPARAM;
        return readSelector(d);
    }
    snd_mixer_elem_t* e = find(c->element);
    if (!e) return MIXERR_INVALCONTROL;
    long value = 0;
    int on = 0;
    int err = 0;
    switch (c->kind) {
        case Kind::PlaybackVolume:
            err = snd_mixer_selem_get_playback_volume(e, SND_MIXER_SCHN_FRONT_LEFT, &value);
            break;
        case Kind::CaptureVolume:
            err = snd_mixer_selem_get_capture_volume(e, SND_MIXER_SCHN_FRONT_LEFT, &value);
            break;
        case Kind::PlaybackSwitch:
            err = snd_mixer_selem_get_playback_switch(e, SND_MIXER_SCHN_FRONT_LEFT, &on);
            value = on;
            break;
        case Kind::CaptureSwitch:
            err = snd_mixer_selem_get_capture_switch(e, SND_MIXER_SCHN_FRONT_LEFT, &on);
            value = on;
            break;
        case Kind::Selector:
            break;
    }
    if (err < 0) return MMSYSERR_ERROR;
    d.paDetails[0] = clampToInt32(value);
    return MMSYSERR_NOERROR;
}

// Takes the same steps as getControlDetails, but writes the one value to all channels of the
// element, so differences between left and right are levelled out.
MMRESULT AlsaMixer::setControlDetails(const MixerControlDetails& d, std::uint32_t flags) {
    if (flags != MIXER_SETCONTROLDETAILSF_VALUE) return MMSYSERR_INVALFLAG;
    Control* c = control(d.dwControlID);
    if (!c) return MIXERR_INVALCONTROL;
    if (d.cbDetails != 4 || !d.paDetails || d.cChannels != 1) return MMSYSERR_INVALPARAM;
    refresh();
    if (c->kind == Kind::Selector) {
        if (d.cMultipleItems != c->desc.cMultipleItems) return MMSYSERR_INVALPARAM;
        return writeSelector(d);
    }
    snd_mixer_elem_t* e = find(c->element);
    if (!e) return MIXERR_INVALCONTROL;
    std::int32_t v = d.paDetails[0];
    int err = 0;
    switch (c->kind) {
        case Kind::PlaybackVolume:
        case Kind::CaptureVolume:
            // The range was stored when the control was added. A level outside it is refused, not
            // clamped, and the card is left untouched.
            if (v < c->desc.lMinimum || v > c->desc.lMaximum) return MIXERR_INVALVALUE;
            err = c->kind == Kind::PlaybackVolume ? snd_mixer_selem_set_playback_volume_all(e, v)
                                                  : snd_mixer_selem_set_capture_volume_all(e, v);
            break;
        case Kind::PlaybackSwitch:
            // Any non-zero value, also a negative one, turns the switch on.
            err = snd_mixer_selem_set_playback_switch_all(e, v != 0);
            break;
        case Kind::CaptureSwitch:
            err = snd_mixer_selem_set_capture_switch_all(e, v != 0);
            break;
        case Kind::Selector:
            break;
    }
    return err < 0 ? MMSYSERR_ERROR : MMSYSERR_NOERROR;
}

}  // namespace

MMRESULT openAlsaMixer(std::unique_ptr<Mixer>& out, const std::string& controlName) {
    // Emptied first, so that a failure leaves the caller with no mixer rather than the earlier
    // one.
    out.reset();
    if (controlName.empty()) {
        out = std::make_unique<EmptyMixer>();
        return MMSYSERR_NOERROR;
    }
    snd_mixer_t* handle = nullptr;
    snd_hctl_t* hctl = nullptr;
    if (snd_mixer_open(&handle, 0) < 0) return MMSYSERR_NODRIVER;
    // Non-blocking, so that taking in the card's change events never waits.
    if (snd_hctl_open(&hctl, controlName.c_str(), SND_CTL_NONBLOCK) < 0) {
        snd_mixer_close(handle);
        return MMSYSERR_NODRIVER;
    }
    // The order is fixed: the control device must be attached and the simple element class
    // registered before loading, since loading is what creates the elements that AlsaMixer walks
    // through.
    if (snd_mixer_attach_hctl(handle, hctl) < 0 || snd_mixer_selem_register(handle, nullptr, nullptr) < 0 ||
        snd_mixer_load(handle) < 0) {
        snd_mixer_close(handle);  // closes the attached control device too
        return MMSYSERR_NODRIVER;
    }
    // From here the handle belongs to the AlsaMixer, whose destructor closes it.
    out = std::make_unique<AlsaMixer>(handle, controlName);
    return MMSYSERR_NOERROR;
}

}  // namespace olvo::audio
