/*
 * Passes sound from the recording's thread to one measuring thread, through a queue that also
 * carries the marks where files begin and end, so each record reaches the file its sound belongs
 * to. push() queues an item and decides whether to wake the thread; run() takes the whole queue at
 * once, measures it outside the lock and publishes the meter's state for now(). mutex_ guards the
 * queue and what callers set or read; meter_ and file_ are used by the measuring thread alone.
 */
#include "platform/loudness/loudness_tap.h"

#include "platform/loudness/loudness_file.h"

#include <QLoggingCategory>
#include <QString>

#include <algorithm>
#include <chrono>

namespace olvo::loudness {

namespace {

Q_LOGGING_CATEGORY(lcLoudness, "olvo.loudness")

// The thread wakes for this much sound at a time (or a file's end), not
// more often than a live meter needs; sound that comes faster than it is
// played (a file) wakes it after a longer stretch, well before any waits too
// long. A wake costs about as much as measuring a tenth of a second.
constexpr std::size_t kFramesPerWake = kBlockFrames * 2;
constexpr auto kWakeInterval = std::chrono::milliseconds(200);
constexpr std::size_t kFramesPerHurriedWake = std::size_t(kSampleRate) * 10;

QString pathText(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

}  // namespace

// thread_ is the last member declared, so the queue, the lock and the meter exist before run()
// touches them.
LoudnessTap::LoudnessTap() : thread_([this] { run(); }) {}

LoudnessTap::~LoudnessTap() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void LoudnessTap::fileBegins(const std::filesystem::path& recording) { push(Begin{recording}, 0); }

void LoudnessTap::add(const std::int16_t* interleaved, std::size_t frames, WallTime firstFrame) {
    if (frames == 0) return;
    push(Frames{std::vector<std::int16_t>(interleaved, interleaved + frames * 2), firstFrame}, frames);
}

void LoudnessTap::fileEnds() { push(End{}, 0); }

void LoudnessTap::push(Item item, std::size_t frames) {
    bool wake = true;
    {
        std::lock_guard lock(mutex_);
        // The limit is 2,646,000 frames. A piece longer than that by itself drops all the sound
        // waiting and is then queued whole, since nothing is left to remove.
        while (frames > 0 && waitingFrames_ + frames > kMaxWaitingFrames) {
            // The oldest sound waiting goes; file marks stay.
            auto it = std::find_if(queue_.begin(), queue_.end(), [](const Item& i) { return std::holds_alternative<Frames>(i); });
            if (it == queue_.end()) break;
            waitingFrames_ -= std::get<Frames>(*it).samples.size() / 2;
            queue_.erase(it);
            ++dropped_;
        }
        queue_.push_back(std::move(item));
        waitingFrames_ += frames;
        // File marks wake the thread at once. Sound needs 8,820 frames waiting and 200 ms since
        // the last such wake, or 441,000 frames whatever the time.
        if (frames > 0) {
            const auto now = std::chrono::steady_clock::now();
            wake = waitingFrames_ >= kFramesPerHurriedWake ||
                   (waitingFrames_ >= kFramesPerWake && now - lastWake_ >= kWakeInterval);
            if (wake) lastWake_ = now;
        }
    }
    if (wake) changed_.notify_one();
}

void LoudnessTap::setWatch(const LoudnessWatch& watch) {
    std::lock_guard lock(mutex_);
    watch_ = watch;
    watchChanged_ = true;
}

LoudnessNow LoudnessTap::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void LoudnessTap::waitMeasured() {
    std::unique_lock lock(mutex_);
    changed_.notify_one();
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void LoudnessTap::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // The timeout picks up sound that push() queued without a wake, such as a last short piece
        // before a pause.
        changed_.wait_for(lock, std::chrono::milliseconds(250), [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) {
            idle_.notify_all();
            // Looked at only with the queue empty, so what was handed over before stopping is
            // still measured.
            if (stopping_) break;
            continue;
        }
        std::deque<Item> items;
        items.swap(queue_);
        waitingFrames_ = 0;
        // The queue is empty from here on while its items are still being measured; without this
        // flag waitMeasured() could return too early.
        busy_ = true;
        if (watchChanged_) {
            meter_.setWatch(watch_);
            watchChanged_ = false;
        }
        const std::uint64_t dropped = std::exchange(dropped_, 0);
        lock.unlock();
        if (dropped > 0)
            qCWarning(lcLoudness).noquote() << dropped << "pieces of sound waited too long and were not measured";
        for (Item& item : items) handle(item);
        lock.lock();
        now_ = meter_.now();
        busy_ = false;
        if (queue_.empty()) idle_.notify_all();
    }
    lock.unlock();
    meter_.closePart();
    writeRecords();
}

void LoudnessTap::handle(Item& item) {
    if (auto* begin = std::get_if<Begin>(&item)) {
        // Comes before file_ changes, so the last minutes go to the file they were measured for.
        meter_.closePart();
        writeRecords();
        file_ = begin->recording;
        fileFailed_ = false;
        if (const std::error_code error = startLoudnessFile(file_)) {
            fileFailed_ = true;
            qCWarning(lcLoudness).noquote() << "The loudness of" << pathText(file_) << "cannot be written beside it:"
                                            << QString::fromStdString(error.message());
        }
    } else if (auto* frames = std::get_if<Frames>(&item)) {
        meter_.add(frames->samples.data(), frames->samples.size() / 2, frames->first);
        writeRecords();
    } else {
        meter_.closePart();
        writeRecords();
        file_.clear();
    }
}

void LoudnessTap::writeRecords() {
    // Taken even when there is no file to write to, so that records neither pile up nor land in
    // the next file.
    std::vector<MinuteRecord> records = meter_.takeRecords();
    if (records.empty() || file_.empty() || fileFailed_) return;
    if (const std::error_code error = appendLoudness(file_, records)) {
        fileFailed_ = true;
        qCWarning(lcLoudness).noquote() << "The loudness of" << pathText(file_) << "cannot be written beside it:"
                                        << QString::fromStdString(error.message());
    }
}

}  // namespace olvo::loudness
