/*
 * Puts a layer before another mixer that answers from memory while a single thread talks to the
 * card. The constructor reads the lines, controls and values in the caller's own thread and only
 * then starts that thread. Reading a control gives the last known value and queues a fresh read;
 * writing one stores the value at once and queues it for the card. The thread takes both queues
 * under the mutex, works with the lock released, and stores what it read. The layout is fixed
 * before the thread starts and is read without the lock; values, queues and flags need it.
 */
#include "platform/audio/answering_mixer.h"

#include "platform/audio/audio_log.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace olvo::audio {
namespace {

using Values = std::vector<std::int32_t>;

// How long closing a mixer waits for its thread; a thread still held by a
// server that does not answer is left to end by itself.
constexpr std::chrono::milliseconds kCloseWait{200};

bool isMultiple(const MixerControl& c) { return (c.fdwControl & MIXERCONTROL_CONTROLF_MULTIPLE) != 0; }
// At least 1, so that values[0] exists even for a selector that reports no items.
std::size_t valueCount(const MixerControl& c) { return isMultiple(c) ? std::max<std::uint32_t>(c.cMultipleItems, 1) : 1; }

// The result points into values, which must outlive it and must not be resized meanwhile. Resizing
// here keeps values already there, so the same helper serves reading and writing.
MixerControlDetails detailsOf(const MixerControl& c, Values& values) {
    values.resize(valueCount(c));
    MixerControlDetails d;
    d.dwControlID = c.dwControlID;
    d.cChannels = 1;
    d.cMultipleItems = isMultiple(c) ? c.cMultipleItems : 0;
    d.cbDetails = 4;
    d.paDetails = values.data();
    return d;
}

// The value a caller may write: a level within its range, a selector with an
// input chosen. The card judges the rest.
MMRESULT checkValue(const MixerControl& c, const Values& values) {
    if (c.dwControlType == MIXERCONTROL_CONTROLTYPE_MUX &&
        std::all_of(values.begin(), values.end(), [](std::int32_t v) { return v == 0; }))
        return MIXERR_INVALVALUE;
    if (c.dwControlType == MIXERCONTROL_CONTROLTYPE_VOLUME && (values[0] < c.lMinimum || values[0] > c.lMaximum))
        return MIXERR_INVALVALUE;
    return MMSYSERR_NOERROR;
}

// Guarded by Shared's mutex once the thread runs. While known is false there is no value to show,
// and both reading and writing the control are refused.
struct ControlValue {
    Values values;              // as last read, or as last written by a caller
    bool known = false;         // read from the card at least once
    std::uint64_t writes = 0;   // writes asked for so far: a read begun before one is out of date
};

// What the mixer's thread and its callers share. The card's own mixer is used
// by that thread alone once it runs.
struct Shared {
    std::unique_ptr<Mixer> card;
    std::map<std::uint32_t, MixerControl> controls;  // by id; fixed once open

    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable ended;
    std::map<std::uint32_t, ControlValue> values;
    std::map<std::uint32_t, Values> writes;  // waiting: the latest per control
    std::set<std::uint32_t> wanted;          // to be read again
    bool stopping = false;
    bool finished = false;

    // Talks to the card and may take long, so the thread calls it without holding the mutex.
    MMRESULT read(const MixerControl& c, Values& values) {
        MixerControlDetails d = detailsOf(c, values);
        return card->getControlDetails(d, MIXER_GETCONTROLDETAILSF_VALUE);
    }
    void run();
    void write(std::uint32_t id, Values values, std::set<std::uint32_t>& failing);
    void refresh(std::uint32_t id);
};

// Runs on the mixer's thread without the lock. The failing set makes a control that keeps refusing
// log one warning, not one per write; a successful write takes it out, so a later failure is
// logged again.
void Shared::write(std::uint32_t id, Values values, std::set<std::uint32_t>& failing) {
    MixerControlDetails d = detailsOf(controls.at(id), values);
    const MMRESULT result = card->setControlDetails(d, MIXER_SETCONTROLDETAILSF_VALUE);
    if (result == MMSYSERR_NOERROR) {
        failing.erase(id);
    } else if (failing.insert(id).second) {
        qCWarning(olvoAudio) << "mixer control" << controls.at(id).szName << "could not be set: error" << result;
    }
}

// Reads one control without the lock and stores the result only if no caller wrote in the
// meantime. Otherwise a slider just moved would jump back to the older value.
void Shared::refresh(std::uint32_t id) {
    std::uint64_t writesBefore;
    {
        std::lock_guard lock(mutex);
        writesBefore = values[id].writes;
    }
    Values read;
    if (this->read(controls.at(id), read) != MMSYSERR_NOERROR) return;  // the last value read stays
    std::lock_guard lock(mutex);
    ControlValue& v = values[id];
    // The count catches a write made during the read. The queue catches one made just before the
    // count was noted: the number is then the same, 5 and 5 for example, but the card hasn't
    // received the value yet. In both cases the queued write brings its own read afterwards.
    if (v.writes != writesBefore || writes.contains(id)) return;  // a caller wrote meanwhile
    v.values = std::move(read);
    v.known = true;
}

void Shared::run() {
    std::set<std::uint32_t> failing;
    std::unique_lock lock(mutex);
    for (;;) {
        // The predicate is tested before sleeping too, so work queued while the thread was busy
        // with the card is found without a further signal.
        work.wait(lock, [&] { return stopping || !writes.empty() || !wanted.empty(); });
        if (stopping) break;
        // Taking the whole queue leaves an empty one behind, so callers can go on adding while
        // this batch is worked off.
        auto toWrite = std::exchange(writes, {});
        auto toRead = std::exchange(wanted, {});
        lock.unlock();
        for (auto& [id, values] : toWrite) {
            write(id, std::move(values), failing);
            // Read back whether or not the write succeeded, so a value the card refused or rounded
            // is replaced by the real one.
            toRead.insert(id);  // what the card made of it
        }
        for (std::uint32_t id : toRead) refresh(id);
        lock.lock();
    }
    // Set with the lock held again, so the destructor can't miss it between its test and its wait.
    finished = true;
    ended.notify_all();
}

class AnsweringMixer final : public Mixer {
public:
    explicit AnsweringMixer(std::unique_ptr<Mixer> card) : shared_(std::make_shared<Shared>()) {
        shared_->card = std::move(card);
        readLayout();
        readValues();
        // Started last, as the steps above use the card and the shared maps without locking. The
        // thread holds its own share of the state, which therefore survives this object if the
        // thread is detached.
        thread_ = std::thread([shared = shared_] { shared->run(); });
    }
    ~AnsweringMixer() override {
        std::unique_lock lock(shared_->mutex);
        shared_->stopping = true;
        shared_->work.notify_all();
        // The wait releases the mutex, which the thread needs to see stopping and set finished.
        // Once finished is seen, join() has next to nothing left to wait for.
        const bool ended = shared_->ended.wait_for(lock, kCloseWait, [this] { return shared_->finished; });
        lock.unlock();
        if (ended) thread_.join();
        else thread_.detach();  // it owns its share and closes the card when the server lets it go
    }

    MMRESULT getDevCaps(MixerCaps& caps) override {
        caps = caps_;
        return capsResult_;
    }
    MMRESULT getLineInfo(MixerLine& line, std::uint32_t flags) override;
    MMRESULT getLineControls(MixerLineControls& request, std::uint32_t flags) override;
    MMRESULT getControlDetails(MixerControlDetails& details, std::uint32_t flags) override;
    MMRESULT setControlDetails(const MixerControlDetails& details, std::uint32_t flags) override;

private:
    using LineKey = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;  // flags, destination, source
    // Refusals are kept as well, so a question the card turned down gets the same error again.
    struct LineAnswer {
        MMRESULT result;
        MixerLine line;
    };

    void readLayout();
    void readLine(const MixerLine& asked, std::uint32_t flags);
    void readValues();
    const MixerControl* control(const MixerControlDetails& d) const;

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
    MixerCaps caps_;
    MMRESULT capsResult_ = MMSYSERR_NOERROR;
    std::map<LineKey, LineAnswer> lines_;
    std::map<std::uint32_t, std::vector<MixerControl>> lineControls_;  // by line id
};

void AnsweringMixer::readLine(const MixerLine& asked, std::uint32_t flags) {
    MixerLine line = asked;
    const MMRESULT result = shared_->card->getLineInfo(line, flags);
    // Stored under the question's numbers, not those in the answer, because getLineInfo looks it
    // up by what the caller asks.
    lines_[{flags, asked.dwDestination, asked.dwSource}] = {result, line};
    // A line id already met has its controls stored, so they are read from the card only once.
    if (result != MMSYSERR_NOERROR || lineControls_.contains(line.dwLineID)) return;
    std::vector<MixerControl> controls(line.cControls);
    MixerLineControls request;
    request.dwLineID = line.dwLineID;
    request.cControls = line.cControls;
    request.pamxctrl = controls.data();
    // A line without controls skips the call and gets an empty list. If the call fails, no list is
    // stored and getLineControls later reports the line as invalid.
    if (line.cControls > 0 && shared_->card->getLineControls(request, MIXER_GETLINECONTROLSF_ALL) != MMSYSERR_NOERROR)
        return;
    for (const MixerControl& c : controls) shared_->controls[c.dwControlID] = c;
    lineControls_[line.dwLineID] = std::move(controls);
}

void AnsweringMixer::readLayout() {
    capsResult_ = shared_->card->getDevCaps(caps_);
    if (capsResult_ != MMSYSERR_NOERROR) return;
    for (std::uint32_t dest = 0; dest < caps_.cDestinations; ++dest) {
        MixerLine destination;
        destination.dwDestination = dest;
        readLine(destination, MIXER_GETLINEINFOF_DESTINATION);
        // The reference stays good while readLine adds entries in the loop below, since inserting
        // into a std::map doesn't move existing ones.
        const LineAnswer& answer = lines_[{MIXER_GETLINEINFOF_DESTINATION, dest, 0}];
        if (answer.result != MMSYSERR_NOERROR) continue;
        for (std::uint32_t source = 0; source < answer.line.cConnections; ++source) {
            MixerLine asked;
            asked.dwDestination = dest;
            asked.dwSource = source;
            readLine(asked, MIXER_GETLINEINFOF_SOURCE);
        }
    }
}

// Every value as the card has it now, so the sliders show it at once.
void AnsweringMixer::readValues() {
    for (const auto& [id, c] : shared_->controls) {
        // Creates an entry for each control, also for one that can't be read; that one stays
        // unknown until a later read succeeds.
        ControlValue& v = shared_->values[id];
        v.known = shared_->read(c, v.values) == MMSYSERR_NOERROR;
    }
}

MMRESULT AnsweringMixer::getLineInfo(MixerLine& line, std::uint32_t flags) {
    if (flags != MIXER_GETLINEINFOF_DESTINATION && flags != MIXER_GETLINEINFOF_SOURCE) return MMSYSERR_INVALFLAG;
    // For a destination the caller's source number is ignored and 0 is used, as in readLayout.
    const auto found = lines_.find({flags, line.dwDestination, flags == MIXER_GETLINEINFOF_SOURCE ? line.dwSource : 0});
    if (found == lines_.end()) return MIXERR_INVALLINE;
    if (found->second.result == MMSYSERR_NOERROR) line = found->second.line;
    return found->second.result;
}

MMRESULT AnsweringMixer::getLineControls(MixerLineControls& request, std::uint32_t flags) {
    if (flags != MIXER_GETLINECONTROLSF_ALL) return MMSYSERR_INVALFLAG;
    const auto found = lineControls_.find(request.dwLineID);
    if (found == lineControls_.end()) return MIXERR_INVALLINE;
    const std::vector<MixerControl>& controls = found->second;
    if (request.cControls != controls.size() || request.cbmxctrl != sizeof(MixerControl) ||
        (request.cControls > 0 && !request.pamxctrl))
        return MMSYSERR_INVALPARAM;
    std::copy(controls.begin(), controls.end(), request.pamxctrl);
    return MMSYSERR_NOERROR;
}

// Needs no lock, and the pointer stays valid, because the map of controls doesn't change after
// construction.
const MixerControl* AnsweringMixer::control(const MixerControlDetails& d) const {
    const auto found = shared_->controls.find(d.dwControlID);
    return found == shared_->controls.end() ? nullptr : &found->second;
}

MMRESULT AnsweringMixer::getControlDetails(MixerControlDetails& d, std::uint32_t flags) {
    if (flags != MIXER_GETCONTROLDETAILSF_VALUE) return MMSYSERR_INVALFLAG;
    if (d.cbDetails != 4 || !d.paDetails || d.cChannels != 1) return MMSYSERR_INVALPARAM;
    const MixerControl* c = control(d);
    if (!c) return MIXERR_INVALCONTROL;
    if (isMultiple(*c) && d.cMultipleItems != c->cMultipleItems) return MMSYSERR_INVALPARAM;
    std::lock_guard lock(shared_->mutex);
    // Read again for the next question: a change made in another mixer program
    // shows a moment later.
    shared_->wanted.insert(c->dwControlID);
    shared_->work.notify_one();
    // This answer is the value from before the read just queued. If another program moved a level
    // from 10 to 20, this call may still give 10 and a later one 20.
    const ControlValue& v = shared_->values[c->dwControlID];
    // The read is already queued at this point, so a control that fails now can answer on a later
    // call.
    if (!v.known) return MMSYSERR_ERROR;
    std::copy(v.values.begin(), v.values.end(), d.paDetails);
    return MMSYSERR_NOERROR;
}

MMRESULT AnsweringMixer::setControlDetails(const MixerControlDetails& d, std::uint32_t flags) {
    if (flags != MIXER_SETCONTROLDETAILSF_VALUE) return MMSYSERR_INVALFLAG;
    if (d.cbDetails != 4 || !d.paDetails || d.cChannels != 1) return MMSYSERR_INVALPARAM;
    const MixerControl* c = control(d);
    if (!c) return MIXERR_INVALCONTROL;
    if (isMultiple(*c) && d.cMultipleItems != c->cMultipleItems) return MMSYSERR_INVALPARAM;
    // Copied, because the write happens after this call has returned and the caller's array may be
    // gone by then.
    Values values(d.paDetails, d.paDetails + valueCount(*c));
    if (MMRESULT refused = checkValue(*c, values)) return refused;
    std::lock_guard lock(shared_->mutex);
    ControlValue& v = shared_->values[c->dwControlID];
    // A control not yet read takes no value; the caller gets an error and a read is queued, so a
    // later attempt can succeed.
    if (!v.known) {
        shared_->wanted.insert(c->dwControlID);
        shared_->work.notify_one();
        return MMSYSERR_ERROR;
    }
    // Shown to callers at once, before the card has it. Raising the count makes a read already
    // under way drop its result.
    v.values = values;
    ++v.writes;
    // Replaces a value still waiting for this control. If a slider passes 10, 20 and 30 while the
    // thread is busy, only 30 goes to the card.
    shared_->writes[c->dwControlID] = std::move(values);
    shared_->work.notify_one();
    return MMSYSERR_NOERROR;
}

}  // namespace

// Takes over the inner mixer, which callers must not use any more. Returns only after the first
// full reading of the card, which is done in the calling thread.
std::unique_ptr<Mixer> makeAnsweringMixer(std::unique_ptr<Mixer> inner) {
    return std::make_unique<AnsweringMixer>(std::move(inner));
}

}  // namespace olvo::audio
