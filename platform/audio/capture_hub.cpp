// One capture stream per device and process (on ALSA or on the sound server),
// handed to every subscriber in order. Beside the stream's own thread a
// watcher thread notices a device that failed or fell silent, gives the
// subscribers silence at the pace of the clock while it is gone, and reopens
// it in the background until it is back. The hub keeps the last seconds of
// what it handed out, each block with its capture time, so that a new
// listener can begin with the frame captured at a moment just past.

#include "platform/audio/capture_hub.h"

#include "platform/audio/audio_log.h"
#include "platform/audio/capture_devices_internal.h"
#include "platform/audio/capture_stream.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace olvo::audio {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The watcher looks at a stream this often (a failure it is told of at once):
// a stall is noticed within a quarter of its limit, and eight stations'
// watchers wake eight times a second, not thirty-two.
constexpr milliseconds kWatchInterval{1000};
// Silence is handed out in steps like the stream's own periods.
constexpr milliseconds kSilencePace{46};
// The silence of a gap is given this far behind the clock: the first sound of
// a device that comes back was captured a little before it arrives (the
// device's or the server's latency), and the silence must end where it begins.
constexpr milliseconds kGapLag{1000};
constexpr std::size_t kSilenceChunkFrames = 4096;
constexpr milliseconds kReopenWaitLimit{5000};
// The first timing reports of a reopened stream can be off by half a second
// (the server's latency is not yet known, or a backlog comes in one burst):
// its first sound is held until the placement of its first frame has stood
// still over the reports that arrived in the last stretch of time (three at
// least: a burst brings many reports at once, all off alike), and at most
// the longest hold of sound.
constexpr std::size_t kSettledReports = 3;
// A report that places the first frame before the stream was asked for
// (more than a scheduling delay before) cannot be true; after a sound-server
// restart the first ones are half a second early for a while.
constexpr milliseconds kEarliestBeforeAsked{50};
constexpr milliseconds kSettledStretch{400};
constexpr milliseconds kSettledSpread{3};
constexpr milliseconds kLongestHold{3000};

std::atomic<long long> reopenIntervalMs{2000};
std::atomic<long long> stallLimitMs{4000};

}  // namespace

struct CaptureHub::Impl {
    std::string name;
    std::optional<CaptureDevice> device;

    // Lock order. lifeMutex comes first: under it a hub opens and closes, and
    // takes each of the other three alone. streamMutex, stateMutex and
    // sinksMutex are never held together: every path lets one go before it
    // takes the next (the watcher drops stateMutex before it closes the
    // stream, fills a gap or tells the sinks). Under sinksMutex the sinks'
    // own locks are taken (onFrames, onDeviceLost), never a lock of the hub.
    // The stream's thread and the watcher never take lifeMutex: close() joins
    // them while holding it. The registry's lock in forDevice() is taken
    // alone.
    std::mutex lifeMutex;   // subscribe/unsubscribe: opening and closing the hub
    std::mutex sinksMutex;  // the listeners and the recent sound, held while frames are handed out
    // A sink, and the capture time its first frame is to have (until it had it).
    struct Listener {
        CaptureSink* sink;
        std::optional<CaptureTime> from;
        bool lively = false;
    };
    std::vector<Listener> sinks;
    // The recent sound, oldest first, and where the stream stands.
    struct Block {
        std::uint64_t first = 0;  // of its stream, as the timeline counts
        CaptureTime time;
        std::vector<std::int16_t> samples;
        std::optional<std::uint64_t> stream;  // the timeline's stream it was placed on; none for a gap's silence
    };
    std::deque<Block> recent;
    std::optional<CaptureTime> soundEnd;  // just past the last frame handed out
    CaptureTimeline timeline;
    std::uint64_t streamFrames = 0;  // of the current stream: what its timeline counts
    // The first sound of a reopened device, held (under sinksMutex) until its
    // timing has settled: the gap's silence then ends where that sound began.
    struct Held {
        std::vector<std::int16_t> samples;
        std::uint64_t first = 0;  // of its stream
    };
    std::deque<Held> held;
    std::uint64_t heldFrames = 0;
    // The held sound's timing reports: the capture time of the stream's
    // frame 0 as each tells it, and when it arrived.
    struct HeldReport {
        CaptureTime epoch;
        Clock::time_point arrived;
    };
    std::deque<HeldReport> heldReports;
    bool holding = false;
    Clock::time_point streamAskedAt;  // when the current stream was asked for
    // The gap of a lost device, filled with silence (under sinksMutex) until
    // the reopened stream's first sound takes over.
    std::atomic<bool> gapOpen{false};
    Clock::time_point gapStart;
    std::uint64_t gapGiven = 0;

    std::mutex streamMutex;  // the open stream, between the hub's users and the watcher
    std::unique_ptr<CaptureStream> stream;
    std::atomic<CapturePace> pace{CapturePace::Relaxed};  // what the listeners ask, given to every stream opened

    std::mutex stateMutex;  // what the watcher is told
    std::condition_variable stateChanged;
    bool stopping = false;
    bool lostFlag = false;
    std::string lossReason;
    bool retryNow = false;
    std::uint64_t attempts = 0;
    std::error_code lastOpenError;
    Clock::time_point lastDelivery;
    std::thread watcher;

    std::atomic<bool> acceptFrames{false};
    std::atomic<bool> running{false};
    std::atomic<bool> lost{false};
    std::atomic<std::uint64_t> overruns{0};
    std::atomic<std::uint64_t> frames{0};
    std::vector<std::int16_t> silence = std::vector<std::int16_t>(kSilenceChunkFrames * kChannels, 0);

    bool isOpen() const { return watcher.joinable(); }
    std::error_code open();
    void close();
    std::error_code openStream(bool afterLoss);
    void closeStream();
    std::error_code reopenNow();
    void fitPace();

    void deliver(const std::int16_t* data, std::size_t count, std::optional<CaptureTime> reported);
    void handOut(const std::int16_t* data, std::size_t count, CaptureTime time, std::optional<std::uint64_t> placedAt);
    void keepRecent(const std::int16_t* data, std::size_t count, CaptureTime time, std::optional<std::uint64_t> placedAt);
    void hold(const std::int16_t* data, std::size_t count, std::optional<CaptureTime> reported);
    bool heldSoundSettled() const;
    std::optional<CaptureTime> heldEpoch() const;
    void closeGapWithHeldSound();
    CaptureTime timeNow(const Block& block) const;
    static void give(Listener& listener, const std::int16_t* data, std::size_t count, CaptureTime time, bool filled);
    void replayRecent(Listener& listener);
    void openGap(Clock::time_point start);
    void fillGap();
    void fillGapLocked(CaptureTime until);
    void streamFailed(const std::string& reason);
    void countOverrun();
    void notifyLost(const std::string& reason);
    void notifyBack();

    void watch();
    bool stalled();
    void rideOutLoss(std::unique_lock<std::mutex>& lock);
    bool tryReopen();
};

std::error_code CaptureHub::Impl::openStream(bool afterLoss) {
    CaptureEvents events;
    events.frames = [this](const std::int16_t* data, std::size_t count, std::optional<CaptureTime> time) {
        if (acceptFrames) deliver(data, count, time);
    };
    events.failed = [this](const std::string& reason) { streamFailed(reason); };
    events.overrun = [this] { countOverrun(); };
    events.keepWaiting = [this] {
        fillGap();
        std::lock_guard lock(stateMutex);
        return !stopping;
    };
    std::error_code error;
    {
        std::lock_guard lock(sinksMutex);
        streamAskedAt = Clock::now();
    }
    // Opened outside streamMutex: a stream that takes long to open (a network
    // stream connecting again) holds up nobody who changes the pace.
    acceptFrames = true;
    std::unique_ptr<CaptureStream> opened =
        !device->streamUrl.empty()    ? openNetworkCaptureStream(*device, std::move(events), afterLoss, error)
        : device->pulseSource.empty() ? openAlsaCaptureStream(*device, std::move(events), error)
                                      : openPulseCaptureStream(*device, std::move(events), error);
    if (!opened) {
        acceptFrames = false;
        return error;
    }
    std::lock_guard lock(streamMutex);
    stream = std::move(opened);
    stream->setPace(pace);
    return error;
}

// Lively while any listener asks for it; the open stream follows at once.
void CaptureHub::Impl::fitPace() {
    bool anyLively = false;
    {
        std::lock_guard lock(sinksMutex);
        for (const Listener& l : sinks) anyLively = anyLively || l.lively;
    }
    const CapturePace wanted = anyLively ? CapturePace::Lively : CapturePace::Relaxed;
    if (pace.exchange(wanted) == wanted) return;
    std::lock_guard lock(streamMutex);
    if (stream) stream->setPace(wanted);
}

void CaptureHub::Impl::closeStream() {
    acceptFrames = false;
    std::unique_ptr<CaptureStream> closing;
    {
        std::lock_guard lock(streamMutex);
        closing = std::move(stream);
    }
    closing.reset();  // joins the stream's thread: its events are over after this
}

std::error_code CaptureHub::Impl::open() {
    if (!device) device = findCaptureDevice(name);
    if (!device) return std::make_error_code(std::errc::no_such_device);
    if (std::error_code ec = openStream(false)) return ec;
    {
        std::lock_guard lock(stateMutex);
        stopping = false;
        lostFlag = false;
        retryNow = false;
        lastDelivery = Clock::now();
    }
    lost = false;
    running = true;
    watcher = std::thread([this] { watch(); });
    return {};
}

void CaptureHub::Impl::close() {
    if (!isOpen()) return;
    {
        std::lock_guard lock(stateMutex);
        stopping = true;
    }
    stateChanged.notify_all();
    watcher.join();
    closeStream();
    gapOpen = false;
    running = false;
    lost = false;
    std::lock_guard lock(sinksMutex);
    held.clear();
    heldFrames = 0;
    heldReports.clear();
    holding = false;
    streamFrames = 0;
    recent.clear();
    soundEnd.reset();
    timeline.restart();
}

void CaptureHub::Impl::deliver(const std::int16_t* data, std::size_t count, std::optional<CaptureTime> reported) {
    {
        std::lock_guard lock(sinksMutex);
        if (gapOpen) {
            hold(data, count, reported);
        } else {
            const std::uint64_t first = streamFrames;
            streamFrames += count;
            handOut(data, count, timeline.place(first, count, reported), first);
        }
    }
    frames += count;
    std::lock_guard lock(stateMutex);
    lastDelivery = Clock::now();
}

// Holding sinksMutex: the sound of a reopened device, its stream's times
// its own. Once they have settled the gap's silence reaches up to the moment
// its first frame was captured, and the held sound follows.
void CaptureHub::Impl::hold(const std::int16_t* data, std::size_t count, std::optional<CaptureTime> reported) {
    if (!holding) streamFrames = 0;  // the reopened stream counts its own frames
    holding = true;
    const std::uint64_t first = streamFrames;
    streamFrames += count;
    held.push_back({std::vector<std::int16_t>(data, data + count * kChannels), first});
    heldFrames += count;
    const Clock::time_point now = Clock::now();
    if (reported) {
        const CaptureTime epoch = *reported - durationOfFrames(static_cast<std::int64_t>(first));
        if (epoch >= streamAskedAt - kEarliestBeforeAsked) heldReports.push_back({epoch, now});
    }
    // One report older than the stretch stays: the window spans all of it.
    while (heldReports.size() > kSettledReports && now - heldReports[1].arrived >= kSettledStretch)
        heldReports.pop_front();
    if (heldSoundSettled() || durationOfFrames(static_cast<std::int64_t>(heldFrames)) >= kLongestHold)
        closeGapWithHeldSound();
}

// The median of the held reports' epochs (the capture time of the stream's
// frame 0 as each tells it).
std::optional<CaptureTime> CaptureHub::Impl::heldEpoch() const {
    if (heldReports.empty()) return std::nullopt;
    std::vector<CaptureTime> epochs;
    for (const HeldReport& r : heldReports) epochs.push_back(r.epoch);
    const auto middle = epochs.begin() + static_cast<std::ptrdiff_t>(epochs.size() / 2);
    std::nth_element(epochs.begin(), middle, epochs.end());
    return *middle;
}

// The reports of the last stretch agree: four in five of them within the
// spread of their median (a late report of a busy moment is let be).
bool CaptureHub::Impl::heldSoundSettled() const {
    if (heldReports.size() < kSettledReports ||
        heldReports.back().arrived - heldReports.front().arrived < kSettledStretch)
        return false;
    const CaptureTime median = *heldEpoch();
    const auto agreeing = std::count_if(heldReports.begin(), heldReports.end(), [&](const HeldReport& r) {
        return std::chrono::abs(r.epoch - median) <= kSettledSpread;
    });
    return agreeing * 5 >= static_cast<std::ptrdiff_t>(heldReports.size()) * 4;
}

// Holding sinksMutex: the silence up to the held sound's first frame, then
// the held sound, placed by the reports of the last stretch. Sound that came
// before a hole early in the new stream (a fresh server's sink starting up)
// is placed with what follows the hole: the silence holds the outage and the
// hole together, and everything after is where it was captured.
void CaptureHub::Impl::closeGapWithHeldSound() {
    holding = false;
    if (held.empty()) return;
    timeline.restart();
    if (const std::optional<CaptureTime> epoch = heldEpoch()) {
        for (std::size_t i = 0; i < heldReports.size(); ++i) timeline.place(0, 0, *epoch);
    } else {
        // Without a report to trust the sound is taken to have arrived as it was captured.
        timeline.place(held.back().first, held.back().samples.size() / kChannels, std::nullopt);
    }
    const CaptureTime firstSound = *timeline.timeOf(held.front().first);
    const CaptureTime filledTo = gapStart + durationOfFrames(static_cast<std::int64_t>(gapGiven));
    if (firstSound < filledTo - milliseconds(1))
        qCWarning(olvoAudio) << "capture device" << name.c_str() << "was given"
                             << std::chrono::duration_cast<milliseconds>(filledTo - firstSound).count()
                             << "ms more silence than its outage lasted: the sound after it is that much late";
    fillGapLocked(firstSound);
    gapOpen = false;
    for (const Held& block : held)
        handOut(block.samples.data(), block.samples.size() / kChannels, *timeline.timeOf(block.first), block.first);
    held.clear();
    heldFrames = 0;
    heldReports.clear();
}

// Holding sinksMutex: to every listener, and into the recent sound.
void CaptureHub::Impl::handOut(const std::int16_t* data, std::size_t count, CaptureTime time,
                               std::optional<std::uint64_t> placedAt) {
    keepRecent(data, count, time, placedAt);
    soundEnd = time + durationOfFrames(static_cast<std::int64_t>(count));
    for (Listener& listener : sinks) give(listener, data, count, time, !placedAt);
}

void CaptureHub::Impl::keepRecent(const std::int16_t* data, std::size_t count, CaptureTime time,
                                  std::optional<std::uint64_t> placedAt) {
    while (!recent.empty() && recent.front().time < time - CaptureHub::kRecentSound) recent.pop_front();
    std::optional<std::uint64_t> stream;
    if (placedAt) stream = timeline.stream();
    recent.push_back({placedAt.value_or(0), time, std::vector<std::int16_t>(data, data + count * kChannels), stream});
}

// A recent block's capture time as the stream's reports place it now: the
// first blocks of a stream were placed from a few reports, and a recording
// that begins among them must begin where the live sound that follows puts it.
CaptureTime CaptureHub::Impl::timeNow(const Block& block) const {
    if (!block.stream || *block.stream != timeline.stream()) return block.time;
    return timeline.timeOf(block.first).value_or(block.time);
}

// A listener waiting for a moment gets nothing before it: the block is cut at
// the frame captured then.
void CaptureHub::Impl::give(Listener& listener, const std::int16_t* data, std::size_t count, CaptureTime time,
                            bool filled) {
    if (listener.from) {
        const std::int64_t early = framesIn(*listener.from - time);
        if (early >= static_cast<std::int64_t>(count)) return;
        if (early > 0) {
            data += early * kChannels;
            count -= static_cast<std::size_t>(early);
            time += durationOfFrames(early);
        }
        listener.from.reset();
    }
    if (count == 0) return;
    if (filled) listener.sink->onFilledSilence(data, count, time);
    else listener.sink->onFrames(data, count, time);
}

// Holding sinksMutex: a new listener whose moment has passed gets the recent
// sound from that moment on, so that the live sound follows it without a gap.
void CaptureHub::Impl::replayRecent(Listener& listener) {
    if (!listener.from || !soundEnd || *listener.from >= *soundEnd) return;
    if (!recent.empty() && *listener.from < timeNow(recent.front()))
        qCWarning(olvoAudio) << "capture device" << name.c_str() << "holds"
                             << std::chrono::duration_cast<std::chrono::milliseconds>(*soundEnd - timeNow(recent.front()))
                                    .count()
                             << "ms of recent sound; a listener asked for"
                             << std::chrono::duration_cast<std::chrono::milliseconds>(*soundEnd - *listener.from).count()
                             << "ms: it begins with the oldest";
    for (const Block& block : recent) {
        give(listener, block.samples.data(), block.samples.size() / kChannels, timeNow(block), !block.stream);
    }
    listener.from.reset();
}

void CaptureHub::Impl::openGap(Clock::time_point start) {
    std::lock_guard lock(sinksMutex);
    // Lost again while its first sound was held: that sound ends the last
    // gap as well as its timing tells, and the new gap begins after it.
    if (holding) closeGapWithHeldSound();
    // The gap begins where the last sound handed out ended.
    gapStart = soundEnd ? *soundEnd : start;
    gapGiven = 0;
    gapOpen = true;
}

void CaptureHub::Impl::fillGap() {
    std::lock_guard lock(sinksMutex);
    // Once a reopened device's sound has come, the silence waits for its timing.
    if (gapOpen && !holding) fillGapLocked(Clock::now() - kGapLag);
}

// Silence from the gap's start up to `until`, less what was given already.
void CaptureHub::Impl::fillGapLocked(CaptureTime until) {
    const auto due = static_cast<std::uint64_t>(std::max<std::int64_t>(framesIn(until - gapStart), 0));
    while (gapGiven < due) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(due - gapGiven, kSilenceChunkFrames));
        handOut(silence.data(), n, gapStart + durationOfFrames(static_cast<std::int64_t>(gapGiven)), std::nullopt);
        gapGiven += n;
    }
}

void CaptureHub::Impl::streamFailed(const std::string& reason) {
    {
        std::lock_guard lock(stateMutex);
        if (lostFlag) return;
        lostFlag = true;
        lossReason = reason;
    }
    acceptFrames = false;
    stateChanged.notify_all();
}

void CaptureHub::Impl::countOverrun() {
    ++overruns;
    qCWarning(olvoAudio) << "overrun on" << name.c_str() << "- sound was lost; overruns so far:" << overruns.load();
}

void CaptureHub::Impl::notifyLost(const std::string& reason) {
    std::lock_guard lock(sinksMutex);
    for (const Listener& listener : sinks) listener.sink->onDeviceLost(reason);
}

void CaptureHub::Impl::notifyBack() {
    std::lock_guard lock(sinksMutex);
    for (const Listener& listener : sinks) listener.sink->onDeviceBack();
}

// A stream that delivers nothing for long has lost its device too (a server
// that hangs, a card that stopped its clock).
bool CaptureHub::Impl::stalled() {
    return Clock::now() - lastDelivery > milliseconds(stallLimitMs.load());
}

void CaptureHub::Impl::watch() {
    std::unique_lock lock(stateMutex);
    while (!stopping) {
        // Until a reopened device's sound arrives, silence keeps its pace.
        const milliseconds watchEvery = std::min(kWatchInterval, milliseconds(stallLimitMs.load() / 4));
        stateChanged.wait_for(lock, gapOpen ? kSilencePace : watchEvery,
                              [this] { return stopping || lostFlag || retryNow; });
        if (stopping) break;
        if (gapOpen) {
            lock.unlock();
            fillGap();
            lock.lock();
        }
        if (retryNow && !lostFlag) {
            retryNow = false;  // back already: the asked-for attempt has succeeded
            ++attempts;
            lastOpenError.clear();
            stateChanged.notify_all();
        }
        if (!lostFlag && stalled()) {
            lostFlag = true;
            lossReason = "nem érkezik hang az eszközről";
            acceptFrames = false;
        }
        if (lostFlag) rideOutLoss(lock);
    }
}

// While the device is gone: silence from the last sound on, and a reopen at
// every interval (or at once when a new listener asks for the device).
void CaptureHub::Impl::rideOutLoss(std::unique_lock<std::mutex>& lock) {
    const std::string reason = lossReason;
    // The gap starts with the last sound delivered (what the device still held
    // then is lost with it).
    const Clock::time_point soundEnded = lastDelivery;
    lock.unlock();
    lost = true;
    running = false;
    closeStream();
    if (!gapOpen || holding) openGap(soundEnded);  // a device lost again before its sound came on keeps its gap
    qCWarning(olvoAudio) << "capture device" << name.c_str() << "lost:" << reason.c_str()
                         << "- reopening it every" << reopenIntervalMs.load() << "ms";
    notifyLost(reason);
    Clock::time_point nextTry = Clock::now() + milliseconds(reopenIntervalMs.load());
    bool back = false;
    lock.lock();
    while (!stopping && !back) {
        const bool asked = retryNow;
        lock.unlock();
        fillGap();
        if (asked || Clock::now() >= nextTry) {
            back = tryReopen();
            nextTry = Clock::now() + milliseconds(reopenIntervalMs.load());
        }
        lock.lock();
        if (asked) {
            retryNow = false;
            stateChanged.notify_all();
        }
        if (!back && !stopping)
            stateChanged.wait_for(lock, kSilencePace, [this] { return stopping || retryNow; });
    }
    if (!back) return;
    lastDelivery = Clock::now();
    lock.unlock();
    lost = false;
    running = true;
    qCInfo(olvoAudio) << "capture device" << name.c_str() << "is back";
    notifyBack();
    lock.lock();
}

bool CaptureHub::Impl::tryReopen() {
    {
        // A stream that fails again at once is reported as a new loss.
        std::lock_guard lock(stateMutex);
        lostFlag = false;
    }
    std::error_code ec = openStream(true);
    {
        std::lock_guard lock(stateMutex);
        ++attempts;
        lastOpenError = ec;
        if (ec) lostFlag = true;
    }
    stateChanged.notify_all();
    if (ec) {
        qCDebug(olvoAudio) << "reopening" << name.c_str() << "failed:" << ec.message().c_str();
        return false;
    }
    return true;
}

// A new listener of a lost device: one attempt now, answered with its result.
std::error_code CaptureHub::Impl::reopenNow() {
    std::unique_lock lock(stateMutex);
    if (!lostFlag) return {};
    const std::uint64_t before = attempts;
    retryNow = true;
    stateChanged.notify_all();
    if (!stateChanged.wait_for(lock, kReopenWaitLimit, [&] { return attempts != before || stopping; }))
        return std::make_error_code(std::errc::timed_out);
    return lastOpenError;
}

CaptureHub::CaptureHub(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

CaptureHub::~CaptureHub() {
    std::lock_guard life(impl_->lifeMutex);
    impl_->close();
}

std::shared_ptr<CaptureHub> CaptureHub::forDevice(const std::string& deviceName) {
    static std::mutex registryMutex;
    static std::map<std::string, std::weak_ptr<CaptureHub>> registry;
    std::lock_guard lock(registryMutex);
    if (auto hub = registry[deviceName].lock()) return hub;
    auto impl = std::make_unique<Impl>();
    impl->name = deviceName;
    std::shared_ptr<CaptureHub> hub(new CaptureHub(std::move(impl)));
    registry[deviceName] = hub;
    return hub;
}

const std::string& CaptureHub::deviceName() const { return impl_->name; }

namespace {

auto findListener(std::vector<CaptureHub::Impl::Listener>& listeners, CaptureSink* sink) {
    return std::find_if(listeners.begin(), listeners.end(),
                        [sink](const CaptureHub::Impl::Listener& l) { return l.sink == sink; });
}

}  // namespace

std::error_code CaptureHub::subscribe(CaptureSink* sink, std::optional<CaptureTime> from) {
    std::lock_guard life(impl_->lifeMutex);
    {
        std::lock_guard lock(impl_->sinksMutex);
        if (findListener(impl_->sinks, sink) != impl_->sinks.end()) return {};
    }
    std::error_code ec;
    if (!impl_->isOpen()) {
        ec = impl_->open();
    } else if (impl_->lost && impl_->device->streamUrl.empty()) {
        // Choosing a lost card again tries it at once; one that still cannot
        // be opened is refused, as at its first open. A network stream that
        // is down is joined at once, as at its first open: the listener hears
        // the outage's silence while the hub asks for the stream at its pace.
        ec = impl_->reopenNow();
    }
    if (ec) {
        qCWarning(olvoAudio) << "capture device" << impl_->name.c_str() << "cannot be opened:" << ec.message().c_str();
        return ec;
    }
    std::lock_guard lock(impl_->sinksMutex);
    Impl::Listener listener{sink, from};
    impl_->replayRecent(listener);
    impl_->sinks.push_back(listener);
    return {};
}

void CaptureHub::unsubscribe(CaptureSink* sink) {
    std::lock_guard life(impl_->lifeMutex);
    bool last = false;
    {
        std::lock_guard lock(impl_->sinksMutex);
        auto& sinks = impl_->sinks;
        auto it = findListener(sinks, sink);
        if (it == sinks.end()) return;
        sinks.erase(it);
        last = sinks.empty();
    }
    if (last) {
        impl_->close();
        impl_->pace = CapturePace::Relaxed;
    } else {
        impl_->fitPace();
    }
}

// Not under lifeMutex: a window showing or hiding its meter does not wait
// for another listener's stream to open or close.
void CaptureHub::setPace(CaptureSink* sink, CapturePace pace) {
    {
        std::lock_guard lock(impl_->sinksMutex);
        auto it = findListener(impl_->sinks, sink);
        if (it == impl_->sinks.end()) return;
        it->lively = pace == CapturePace::Lively;
    }
    impl_->fitPace();
}

CapturePace CaptureHub::pace() const { return impl_->pace; }

std::uint64_t CaptureHub::overruns() const { return impl_->overruns; }
std::uint64_t CaptureHub::framesCaptured() const { return impl_->frames; }
double CaptureHub::rateError() const {
    std::lock_guard lock(impl_->sinksMutex);
    return impl_->timeline.rateError();
}
std::optional<std::chrono::milliseconds> CaptureHub::untilAWholeSecondIsKept() const {
    constexpr milliseconds kFirstSoundWait{50};  // a stream just opened: its first sound is on its way
    constexpr milliseconds kPastTheSecond{20};   // the first frame is kept once the second has begun
    std::lock_guard lock(impl_->sinksMutex);
    if (!impl_->running && impl_->recent.empty()) return std::nullopt;
    if (impl_->recent.empty()) return kFirstSoundWait;
    const WallTime oldest = wallTimeOf(impl_->timeNow(impl_->recent.front()));
    const WallTime now = std::chrono::system_clock::now();
    if (oldest <= std::chrono::floor<std::chrono::seconds>(now)) return milliseconds(0);
    return std::chrono::ceil<milliseconds>(std::chrono::ceil<std::chrono::seconds>(oldest) - now) + kPastTheSecond;
}

bool CaptureHub::timingSettled() const {
    std::lock_guard lock(impl_->sinksMutex);
    return impl_->timeline.rateKnown();
}
bool CaptureHub::running() const { return impl_->running; }
bool CaptureHub::deviceLost() const { return impl_->lost; }

void CaptureHub::setReopenInterval(std::chrono::milliseconds interval) { reopenIntervalMs = interval.count(); }
void CaptureHub::setStallLimit(std::chrono::milliseconds limit) { stallLimitMs = limit.count(); }

}  // namespace olvo::audio
