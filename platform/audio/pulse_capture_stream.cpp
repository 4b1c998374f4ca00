// A capture stream on a source of the sound server: a record stream pinned to
// that source, read on the connection's event thread.

#include "platform/audio/audio_log.h"
#include "platform/audio/capture_stream.h"
#include "platform/audio/pulse_connection.h"

#include <cstring>
#include <vector>

namespace olvo::audio {
namespace {

// Fragments of about 46 ms, as on ALSA: the meter stays lively while the
// capture side wakes only some twenty times a second.
constexpr pa_usec_t kFragmentMicros = 46000;

const pa_sample_spec kSpec = {PA_SAMPLE_S16LE, kSampleRate, kChannels};

class PulseCaptureStream final : public CaptureStream {
public:
    PulseCaptureStream(std::unique_ptr<PulseConnection> connection, std::string source, CaptureEvents events)
        : connection_(std::move(connection)), source_(std::move(source)), events_(std::move(events)) {}
    ~PulseCaptureStream() override;

    std::error_code start();

private:
    static void stateChanged(pa_stream* s, void* self);
    static void contextStateChanged(pa_context* c, void* self);
    static void readable(pa_stream* s, std::size_t bytes, void* self);
    static void overflowed(pa_stream* s, void* self);
    void fail(const std::string& reason);
    void takeFrames();
    void deliverBytes(const char* data, std::size_t bytes);

    std::unique_ptr<PulseConnection> connection_;
    std::string source_;
    CaptureEvents events_;
    pa_stream* stream_ = nullptr;
    bool ready_ = false;   // the server has connected the stream
    bool failed_ = false;  // reported once
    std::vector<char> partial_;  // a frame split between two reads
    std::vector<std::int16_t> silence_;
};

PulseCaptureStream::~PulseCaptureStream() {
    {
        PulseConnection::Lock lock(*connection_);
        pa_context_set_state_callback(connection_->context(), nullptr, nullptr);
        if (stream_) {
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_set_read_callback(stream_, nullptr, nullptr);
            pa_stream_set_overflow_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
            stream_ = nullptr;
        }
    }
    connection_.reset();  // stops the event thread: no callback runs after this
}

void PulseCaptureStream::fail(const std::string& reason) {
    if (failed_) return;
    failed_ = true;
    // A stream that never got going is answered by its open instead.
    if (!ready_) return;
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

void PulseCaptureStream::contextStateChanged(pa_context* c, void* self) {
    auto* me = static_cast<PulseCaptureStream*>(self);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(c))) me->fail("megszakadt a kapcsolat a hangszerverrel");
    PulseConnection::wake(me->connection_->loop());
}

void PulseCaptureStream::overflowed(pa_stream*, void* self) { static_cast<PulseCaptureStream*>(self)->events_.overrun(); }

void PulseCaptureStream::readable(pa_stream*, std::size_t, void* self) { static_cast<PulseCaptureStream*>(self)->takeFrames(); }

void PulseCaptureStream::deliverBytes(const char* data, std::size_t bytes) {
    if (!partial_.empty()) {
        std::size_t need = kBytesPerFrame - partial_.size();
        std::size_t n = std::min(need, bytes);
        partial_.insert(partial_.end(), data, data + n);
        data += n;
        bytes -= n;
        if (partial_.size() < kBytesPerFrame) return;
        std::int16_t frame[kChannels];
        std::memcpy(frame, partial_.data(), kBytesPerFrame);
        partial_.clear();
        events_.frames(frame, 1);
    }
    std::size_t whole = bytes / kBytesPerFrame;
    if (whole > 0) {
        // The server's buffers are aligned for any sample type.
        events_.frames(reinterpret_cast<const std::int16_t*>(data), whole);
    }
    partial_.assign(data + whole * kBytesPerFrame, data + bytes);
}

void PulseCaptureStream::takeFrames() {
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_readable_size(stream_) > 0) {
        if (pa_stream_peek(stream_, &data, &bytes) < 0) return;
        if (bytes == 0) return;
        if (data) {
            deliverBytes(static_cast<const char*>(data), bytes);
        } else {
            // A hole in the stream: the time it stands for is kept as silence.
            silence_.assign(bytes / sizeof(std::int16_t), 0);
            deliverBytes(reinterpret_cast<const char*>(silence_.data()), bytes);
        }
        pa_stream_drop(stream_);
    }
}

std::error_code PulseCaptureStream::start() {
    PulseConnection::Lock lock(*connection_);
    pa_context_set_state_callback(connection_->context(), contextStateChanged, this);
    stream_ = pa_stream_new(connection_->context(), "Olvo felvétel", &kSpec, nullptr);
    if (!stream_) return connection_->lastError();
    pa_stream_set_state_callback(stream_, stateChanged, this);
    pa_stream_set_read_callback(stream_, readable, this);
    pa_stream_set_overflow_callback(stream_, overflowed, this);
    pa_buffer_attr attr;
    std::memset(&attr, 0xff, sizeof attr);  // the server's defaults, except:
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentMicros, &kSpec));
    // Pinned: when the source goes away the stream fails instead of being
    // moved to another source; a logger must never record another station.
    // Early requests: the source runs at the fragment's latency, not half of
    // it, which wakes the server and us no more often than needed.
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_EARLY_REQUESTS);
    if (pa_stream_connect_record(stream_, source_.c_str(), &attr, flags) < 0) return connection_->lastError();
    for (;;) {
        pa_stream_state_t state = pa_stream_get_state(stream_);
        if (state == PA_STREAM_READY) return {};
        if (!PA_STREAM_IS_GOOD(state)) {
            std::error_code ec = connection_->lastError();
            return ec ? ec : std::make_error_code(std::errc::no_such_device);
        }
        pa_threaded_mainloop_wait(connection_->loop());
    }
}

}  // namespace

std::unique_ptr<CaptureStream> openPulseCaptureStream(const CaptureDevice& device, CaptureEvents events,
                                                      std::error_code& error) {
    auto connection = PulseConnection::connect("Olvo felvétel", error);
    if (!connection) return nullptr;
    auto stream = std::make_unique<PulseCaptureStream>(std::move(connection), device.pulseSource, std::move(events));
    error = stream->start();
    if (error) return nullptr;
    return stream;
}

}  // namespace olvo::audio
