// A capture stream on a source of the sound server: a record stream pinned to
// that source, read on the event thread of the connection every capture
// stream of the process shares (one thread and one socket for all the
// stations of olvod, not one each).

#include "platform/audio/audio_log.h"
#include "platform/audio/capture_stream.h"
#include "platform/audio/pulse_connection.h"

#include <cstring>
#include <vector>

namespace olvo::audio {
namespace {

// Fragments of about 46 ms, as on ALSA, while a meter is watched or a
// recording runs: the meter stays lively and capture times exact while the
// capture side wakes only some twenty times a second. Otherwise fragments of
// 250 ms: the source (a card follows what its recording clients ask) and this
// thread wake four times a second.
constexpr pa_usec_t kLivelyFragmentMicros = 46000;
constexpr pa_usec_t kRelaxedFragmentMicros = 250000;

const pa_sample_spec kSpec = {PA_SAMPLE_S16LE, kSampleRate, kChannels};

std::size_t fragmentBytes(CapturePace pace) {
    return pa_usec_to_bytes(pace == CapturePace::Lively ? kLivelyFragmentMicros : kRelaxedFragmentMicros, &kSpec);
}

pa_buffer_attr bufferAttributes(CapturePace pace) {
    pa_buffer_attr attr;
    std::memset(&attr, 0xff, sizeof attr);  // the server's defaults, except:
    attr.fragsize = static_cast<std::uint32_t>(fragmentBytes(pace));
    return attr;
}

class PulseCaptureStream final : public CaptureStream {
public:
    PulseCaptureStream(std::shared_ptr<PulseConnection> connection, std::string source, CaptureEvents events)
        : connection_(std::move(connection)), source_(std::move(source)), events_(std::move(events)) {}
    ~PulseCaptureStream() override;

    std::error_code start();
    void setPace(CapturePace pace) override;

private:
    static void stateChanged(pa_stream* s, void* self);
    void contextStateChanged(pa_context* c);
    static void readable(pa_stream* s, std::size_t bytes, void* self);
    static void overflowed(pa_stream* s, void* self);
    void fail(const std::string& reason);
    void takeFrames();
    void collect(const char* data, std::size_t bytes);
    void collectSilence(std::size_t bytes);
    std::optional<CaptureTime> captureTimeOfPending();
    void handOut();

    std::shared_ptr<PulseConnection> connection_;  // shared with the other streams of the process
    std::string source_;
    CaptureEvents events_;
    pa_stream* stream_ = nullptr;
    bool ready_ = false;   // the server has connected the stream
    bool failed_ = false;  // reported once
    // Sound read but not yet handed out (less than a block, or a frame split
    // between two reads); its storage is aligned for 16-bit samples.
    std::vector<char> pending_;
    // The server sends sound at the pace of its source: a sink's monitor
    // follows the programs that play into it, often every 10-30 ms. The sound
    // is passed on in blocks of one fragment, as ALSA's periods are, so that
    // the hub, the recording and the meter do not wake more often on this
    // path than on ALSA. Read and changed on the event thread or under its lock.
    std::size_t blockBytes_ = fragmentBytes(CapturePace::Lively);
    CapturePace pace_ = CapturePace::Lively;
};

// Once the lock is held no callback of this stream runs (the event thread
// holds it while it calls them), and none is called after it is let go.
PulseCaptureStream::~PulseCaptureStream() {
    {
        PulseConnection::Lock lock(*connection_);
        connection_->stopListening(this);
        if (stream_) {
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_set_read_callback(stream_, nullptr, nullptr);
            pa_stream_set_overflow_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
            stream_ = nullptr;
        }
    }
    connection_.reset();  // the last stream of the process stops the event thread
}

void PulseCaptureStream::fail(const std::string& reason) {
    if (failed_) return;
    failed_ = true;
    // A stream that never got going is answered by its open instead.
    if (!ready_) return;
    handOut();  // what arrived before the failure belongs to the recording
    qCWarning(olvoAudio) << "record stream of source" << source_.c_str() << "failed:" << reason.c_str();
    events_.failed(reason);
}

void PulseCaptureStream::stateChanged(pa_stream* s, void* self) {
    auto* me = static_cast<PulseCaptureStream*>(self);
    pa_stream_state_t state = pa_stream_get_state(s);
    if (state == PA_STREAM_READY) me->ready_ = true;
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
        // A pinned stream is killed by the server when its source goes away.
        pa_context_state_t context = pa_context_get_state(pa_stream_get_context(s));
        me->fail(context == PA_CONTEXT_READY ? "a hangforrás megszűnt" : "megszakadt a kapcsolat a hangszerverrel");
    }
    PulseConnection::wake(me->connection_->loop());
}

void PulseCaptureStream::contextStateChanged(pa_context* c) {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(c))) fail("megszakadt a kapcsolat a hangszerverrel");
}

void PulseCaptureStream::overflowed(pa_stream*, void* self) { static_cast<PulseCaptureStream*>(self)->events_.overrun(); }

void PulseCaptureStream::readable(pa_stream*, std::size_t, void* self) { static_cast<PulseCaptureStream*>(self)->takeFrames(); }

void PulseCaptureStream::collect(const char* data, std::size_t bytes) {
    pending_.insert(pending_.end(), data, data + bytes);
}

// A hole in the stream: the time it stands for is kept as silence.
void PulseCaptureStream::collectSilence(std::size_t bytes) { pending_.insert(pending_.end(), bytes, 0); }

// Everything readable has been taken: the next sound to read was captured
// the stream's latency ago, and what is collected came just before it.
std::optional<CaptureTime> PulseCaptureStream::captureTimeOfPending() {
    pa_usec_t latency = 0;
    int negative = 0;
    if (!stream_ || pa_stream_get_latency(stream_, &latency, &negative) < 0) return std::nullopt;
    const auto waited = std::chrono::microseconds(static_cast<std::int64_t>(latency)) * (negative ? -1 : 1);
    const auto collected = durationOfFrames(static_cast<std::int64_t>(pending_.size() / kBytesPerFrame));
    return CaptureClock::now() - waited - collected;
}

// Every whole frame collected so far; a split frame waits for its rest.
void PulseCaptureStream::handOut() {
    const std::size_t whole = pending_.size() / kBytesPerFrame;
    if (whole == 0) return;
    events_.frames(reinterpret_cast<const std::int16_t*>(pending_.data()), whole, captureTimeOfPending());
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(whole * kBytesPerFrame));
}

void PulseCaptureStream::takeFrames() {
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_readable_size(stream_) > 0) {
        if (pa_stream_peek(stream_, &data, &bytes) < 0) return;
        if (bytes == 0) return;
        if (data) {
            collect(static_cast<const char*>(data), bytes);
        } else {
            collectSilence(bytes);
        }
        pa_stream_drop(stream_);
    }
    if (pending_.size() >= blockBytes_) handOut();
}

void PulseCaptureStream::setPace(CapturePace pace) {
    PulseConnection::Lock lock(*connection_);
    if (pace == pace_ || !stream_ || failed_) return;
    pace_ = pace;
    // What waits goes out with the next read, at the new pace (not from
    // here: the hub's listeners are never called under its stream lock).
    blockBytes_ = fragmentBytes(pace);
    const pa_buffer_attr attr = bufferAttributes(pace);
    if (pa_operation* o = pa_stream_set_buffer_attr(stream_, &attr, nullptr, nullptr)) pa_operation_unref(o);
}

std::error_code PulseCaptureStream::start() {
    // A block plus the largest read the server sends (one fragment) fits without growing.
    pending_.reserve(3 * fragmentBytes(CapturePace::Relaxed));
    PulseConnection::Lock lock(*connection_);
    connection_->listen(this, [this](pa_context* c) { contextStateChanged(c); });
    stream_ = pa_stream_new(connection_->context(), "Olvo felvétel", &kSpec, nullptr);
    if (!stream_) return connection_->lastError();
    pa_stream_set_state_callback(stream_, stateChanged, this);
    pa_stream_set_read_callback(stream_, readable, this);
    pa_stream_set_overflow_callback(stream_, overflowed, this);
    const pa_buffer_attr attr = bufferAttributes(pace_);
    // Pinned: when the source goes away the stream fails instead of being
    // moved to another source; a logger must never record another station.
    // Early requests: the source runs at the fragment's latency, not half of
    // it, which wakes the server and us no more often than needed.
    // The server's timing, interpolated between its updates, tells when the
    // sound read was captured.
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_EARLY_REQUESTS |
                                                 PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING);
    if (pa_stream_connect_record(stream_, source_.c_str(), &attr, flags) < 0) return connection_->lastError();
    const bool settled = connection_->waitFor([&] {
        pa_stream_state_t state = pa_stream_get_state(stream_);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    });
    if (!settled) return std::make_error_code(std::errc::timed_out);
    if (pa_stream_get_state(stream_) == PA_STREAM_READY) return {};
    std::error_code ec = connection_->lastError();
    return ec ? ec : std::make_error_code(std::errc::no_such_device);
}

}  // namespace

std::unique_ptr<CaptureStream> openPulseCaptureStream(const CaptureDevice& device, CaptureEvents events,
                                                      std::error_code& error) {
    auto connection = PulseConnection::shared("Olvo felvétel", error);
    if (!connection) return nullptr;
    auto stream = std::make_unique<PulseCaptureStream>(std::move(connection), device.pulseSource, std::move(events));
    error = stream->start();
    if (error) return nullptr;
    return stream;
}

}  // namespace olvo::audio
