// A network stream as a capture device: an HTTP or HTTPS stream (Icecast,
// Shoutcast, HLS, a file served) read and decoded with FFmpeg's libraries on
// a thread of its own, converted to the recording format (16-bit stereo,
// 44 100 Hz) and handed on as it arrives. Within a connection the frames
// follow one another as the stream's own samples do, and are placed by when
// the least delayed of the recent pieces arrived (the burst a server sends
// at the start, what it had on the air before, is placed before the
// connection, where the steady flow after it puts it).
//
// A stream that ends or breaks is reported as a lost device: the hub fills
// the outage with silence and asks again. The attempts wait longer after
// every failure (2, 4, 8 ... 60 s), each failed one logged; the first open
// of a stream never fails, so a station whose stream is down when it starts
// records the outage as such.

#include "platform/audio/audio_log.h"
#include "platform/audio/capture_stream.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace olvo::audio {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long a connection may take to open and to tell its format, and a read
// may wait for the next bytes, before the stream counts as lost.
constexpr auto kOpenLimit = 8s;
constexpr std::int64_t kReadTimeoutMicros = 5'000'000;
constexpr auto kFirstWait = 2s;
constexpr auto kLongestWait = 60s;
// A connection that ends sooner than this was no success: the waits go on growing.
constexpr auto kLastingConnection = 20s;
// How often a caller waiting for a connection is handed the time.
constexpr auto kWaitStep = 40ms;
// The sound is handed on in pieces of a few of the stream's own frames, as
// large as the pace asks (every piece costs each listener a wake-up).
constexpr std::size_t kLivelyPieceFrames = 2048;
constexpr std::size_t kRelaxedPieceFrames = 11025;
// How far back the least delayed arrival is looked for.
constexpr auto kArrivalStretch = 10s;
// A connection's first sound is held until arrivals stop putting its frame 0
// earlier (by more than a network's jitter) for a while: the server's burst
// is over. A few seconds at the most.
constexpr auto kEpochStill = 5ms;
constexpr auto kBurstCalm = 500ms;
constexpr auto kLongestBurst = 3s;
// What a stream URL may make FFmpeg open: the network, never a file of this
// machine (an HLS playlist may name any URL).
constexpr char kProtocols[] = "http,https,tcp,tls,crypto";
// How much of the stream its format is guessed from. FFmpeg's own limit (a
// megabyte) makes it wait for 128 KB of an MP3 stream that begins in the
// middle of a frame, as a server's burst does: 4 s more of outage at every
// connection at 128 kbit/s.
constexpr char kFormatProbeBytes[] = "32768";

std::string errorText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

// The attempts at a stream: when the next may be made after a loss, and how
// long to wait after the next failure.
struct Attempts {
    int failures = 0;
    Clock::time_point nextTry{};
};
std::mutex attemptsMutex;
std::map<std::string, Attempts>& attemptsOf() {
    static std::map<std::string, Attempts> attempts;
    return attempts;
}

std::chrono::seconds waitAfter(int failures) {
    auto wait = kFirstWait;
    for (int i = 1; i < failures && wait < kLongestWait; ++i) wait *= 2;
    return std::min<std::chrono::seconds>(wait, kLongestWait);
}

// A failed attempt: logged with the wait before the next.
void noteFailure(const std::string& shown, const std::string& reason) {
    std::chrono::seconds wait;
    {
        std::lock_guard lock(attemptsMutex);
        Attempts& a = attemptsOf()[shown];
        ++a.failures;
        wait = waitAfter(a.failures);
        a.nextTry = Clock::now() + wait;
    }
    qCWarning(olvoAudio).noquote() << "stream" << QString::fromStdString(shown) << "cannot be read:"
                                   << QString::fromStdString(reason) << "- next try in" << wait.count() << "s";
}

void noteLost(const std::string& shown, bool lasted) {
    std::lock_guard lock(attemptsMutex);
    Attempts& a = attemptsOf()[shown];
    if (lasted) a.failures = 0;
    else a.nextTry = Clock::now() + waitAfter(++a.failures);
}

// Where a connection's frame 0 lies, from the arrivals of its pieces: the
// earliest that a piece's arrival less the frames up to its end puts it,
// over the last stretch. A piece may come late (a server's burst of what it
// had on the air at the start, a slow moment of the network), never early;
// the least delayed one tells best when the stream's sound reaches this
// machine. The stretch lets the placement follow a server whose clock runs
// a little apart from this machine's.
class LeastDelayed {
public:
    Clock::time_point add(Clock::time_point epoch) {
        const Clock::time_point now = Clock::now();
        while (!kept_.empty() && kept_.back().epoch >= epoch) kept_.pop_back();
        kept_.push_back({epoch, now});
        while (now - kept_.front().arrived > kArrivalStretch) kept_.pop_front();
        return kept_.front().epoch;
    }

private:
    struct Arrival {
        Clock::time_point epoch;
        Clock::time_point arrived;
    };
    std::deque<Arrival> kept_;  // rising epochs, each the least of those after it
};

class NetworkCaptureStream final : public CaptureStream {
public:
    NetworkCaptureStream(CaptureDevice device, CaptureEvents events)
        : device_(std::move(device)), events_(std::move(events)) {}
    ~NetworkCaptureStream() override {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
        close();
    }

    // The first open: connects on the stream's thread and reads on; a
    // stream that cannot be reached is reported as lost.
    void start() {
        thread_ = std::thread([this] {
            if (const std::string why = connect(); !why.empty()) {
                // Closed while it connected (the hub found it silent): asked for again with a wait.
                if (stopping_) {
                    noteLost(device_.name, false);
                    return;
                }
                noteFailure(device_.name, why);
                events_.failed("a hálózati adás nem érhető el: " + why);
                return;
            }
            readLoop();
        });
    }
    // Asked for again after a loss: connects on the stream's thread while the
    // caller waits, handing it the time meanwhile (events.keepWaiting); once
    // connected the stream reads on. The reason when it cannot be reached
    // (or the hub gave up waiting), else empty.
    std::string connectAgain();
    // The hub gave up waiting for connectAgain (it closes): no failure of the stream's.
    bool abandoned() const { return abandoned_; }
    void setPace(CapturePace pace) override {
        pieceFrames_ = pace == CapturePace::Lively ? kLivelyPieceFrames : kRelaxedPieceFrames;
    }

private:
    static int interrupted(void* self) {
        auto* stream = static_cast<NetworkCaptureStream*>(self);
        return stream->stopping_ || (stream->opening_ && Clock::now() > stream->openDeadline_) ? 1 : 0;
    }
    std::string connect();
    void readLoop();
    void decode(const AVPacket* packet);
    void convert(const AVFrame* frame);
    bool burstIsOver(Clock::time_point now) const;
    void settle();
    void handOut(std::size_t pieceFrames);
    void close() {
        av_frame_free(&frame_);
        avcodec_free_context(&decoder_);
        swr_free(&resampler_);
        if (input_) avformat_close_input(&input_);
    }

    CaptureDevice device_;
    CaptureEvents events_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> opening_{false};
    Clock::time_point openDeadline_{};
    std::thread thread_;
    // What a connection attempt made after a loss came to: empty when connected.
    std::mutex resultMutex_;
    std::condition_variable resultSaid_;
    std::optional<std::string> result_;
    bool abandoned_ = false;
    AVFormatContext* input_ = nullptr;
    AVCodecContext* decoder_ = nullptr;
    SwrContext* resampler_ = nullptr;
    AVFrame* frame_ = nullptr;
    int stream_ = -1;
    // Converted sound not yet handed out: pieces of the pace's size (a few
    // of the stream's own frames), and, at the start of a connection, all of
    // it until the server's burst is over and the steady flow places it.
    std::vector<std::int16_t> pending_;
    std::size_t pendingFrames_ = 0;
    std::uint64_t pendingFirst_ = 0;  // its first frame, counted in the connection
    std::atomic<std::size_t> pieceFrames_{kRelaxedPieceFrames};
    LeastDelayed arrivals_;
    Clock::time_point epoch_{};       // where the connection's frame 0 lies
    Clock::time_point epochMovedAt_{};
    bool settled_ = false;
    // After a loss: sound placed before the stream was asked for falls in the
    // outage, whose silence the listeners already hold, and is left out.
    std::optional<Clock::time_point> keepFrom_;
    Clock::time_point connectedAt_{};
};

std::string NetworkCaptureStream::connectAgain() {
    keepFrom_ = Clock::now();
    thread_ = std::thread([this] {
        std::string why = connect();
        {
            std::lock_guard lock(resultMutex_);
            result_ = why;
        }
        resultSaid_.notify_all();
        if (why.empty()) readLoop();
    });
    std::unique_lock lock(resultMutex_);
    while (!resultSaid_.wait_for(lock, kWaitStep, [this] { return result_.has_value(); })) {
        lock.unlock();
        const bool wanted = !events_.keepWaiting || events_.keepWaiting();
        lock.lock();
        if (!wanted) {
            stopping_ = true;  // the connection gives up; the destructor joins its thread
            abandoned_ = true;
            return "nobody waits for it any more";
        }
    }
    return *result_;
}

std::string NetworkCaptureStream::connect() {
    input_ = avformat_alloc_context();
    frame_ = av_frame_alloc();
    if (!input_ || !frame_) return "out of memory";
    input_->interrupt_callback = {&NetworkCaptureStream::interrupted, this};
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", kProtocols, 0);
    av_dict_set(&options, "rw_timeout", std::to_string(kReadTimeoutMicros).c_str(), 0);
    av_dict_set(&options, "user_agent", "Olvo " OLVO_VERSION, 0);
    av_dict_set(&options, "formatprobesize", kFormatProbeBytes, 0);
    opening_ = true;
    openDeadline_ = Clock::now() + kOpenLimit;
    int error = avformat_open_input(&input_, device_.streamUrl.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (error < 0) {
        opening_ = false;
        return errorText(error);  // the context is freed by a failed open
    }
    error = avformat_find_stream_info(input_, nullptr);
    opening_ = false;
    if (error < 0) return errorText(error);
    stream_ = av_find_best_stream(input_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (stream_ < 0) return "the stream holds no sound";
    for (unsigned i = 0; i < input_->nb_streams; ++i)
        if (static_cast<int>(i) != stream_) input_->streams[i]->discard = AVDISCARD_ALL;
    const AVCodecParameters* par = input_->streams[stream_]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) return std::string("no decoder for ") + avcodec_get_name(par->codec_id);
    decoder_ = avcodec_alloc_context3(codec);
    if (!decoder_ || avcodec_parameters_to_context(decoder_, par) < 0 || avcodec_open2(decoder_, codec, nullptr) < 0)
        return std::string("the ") + avcodec_get_name(par->codec_id) + " sound cannot be decoded";
    connectedAt_ = Clock::now();
    qCInfo(olvoAudio).noquote() << "stream" << QString::fromStdString(device_.name) << "connected:"
                                << avcodec_get_name(par->codec_id) << par->sample_rate << "Hz";
    return {};
}

void NetworkCaptureStream::readLoop() {
    AVPacket* packet = av_packet_alloc();
    std::string reason = "az adás véget ért";
    while (!stopping_) {
        const int read = av_read_frame(input_, packet);
        if (read < 0) {
            if (read != AVERROR_EOF) reason = "az adás megszakadt: " + errorText(read);
            break;
        }
        if (packet->stream_index == stream_) decode(packet);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    if (stopping_) return;
    // What came before the end is sound of the stream.
    if (!settled_) settle();
    handOut(pendingFrames_);
    const bool lasted = Clock::now() - connectedAt_ >= kLastingConnection;
    noteLost(device_.name, lasted);
    qCWarning(olvoAudio).noquote() << "stream" << QString::fromStdString(device_.name) << "lost:"
                                   << QString::fromStdString(reason);
    events_.failed(reason);
}

void NetworkCaptureStream::decode(const AVPacket* packet) {
    if (avcodec_send_packet(decoder_, packet) < 0) return;  // a damaged packet is passed over
    while (avcodec_receive_frame(decoder_, frame_) == 0) {
        convert(frame_);
        av_frame_unref(frame_);
    }
    // The connection's frame 0 as this arrival puts it, and as the least delayed one does.
    const Clock::time_point now = Clock::now();
    const auto decoded = static_cast<std::int64_t>(pendingFirst_ + pendingFrames_);
    const Clock::time_point epoch = arrivals_.add(now - durationOfFrames(decoded));
    if (epoch_ == Clock::time_point{} || epoch < epoch_ - kEpochStill) epochMovedAt_ = now;
    epoch_ = epoch;
    if (!settled_) {
        if (!burstIsOver(now)) return;
        settle();
    }
    if (pendingFrames_ >= pieceFrames_) handOut(pendingFrames_);
}

// A server sends what it has of the recent air at once when a listener
// connects: the sound comes faster than it plays until that burst is over,
// and each arrival puts frame 0 earlier. Once it has stood still a while
// the steady flow places the connection (a stream that never slows down, a
// file served, is placed as it stands after a few seconds).
bool NetworkCaptureStream::burstIsOver(Clock::time_point now) const {
    if (now - connectedAt_ >= kLongestBurst) return true;
    return now - connectedAt_ >= kBurstCalm && now - epochMovedAt_ >= kBurstCalm;
}

void NetworkCaptureStream::settle() {
    settled_ = true;
    if (keepFrom_ && pendingFrames_ > 0) {
        const std::int64_t before = framesIn(*keepFrom_ - epoch_) - static_cast<std::int64_t>(pendingFirst_);
        const auto dropped = static_cast<std::size_t>(std::clamp<std::int64_t>(before, 0, static_cast<std::int64_t>(pendingFrames_)));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(dropped * kChannels));
        pendingFrames_ -= dropped;
        pendingFirst_ += dropped;
    }
    handOut(pieceFrames_);
}

// In pieces of at most `pieceFrames` (what is left over stays for the next),
// each placed by where the connection's frame 0 lies.
void NetworkCaptureStream::handOut(std::size_t pieceFrames) {
    pieceFrames = std::max<std::size_t>(pieceFrames, 1);
    std::size_t at = 0;
    while (pendingFrames_ - at >= pieceFrames || (at < pendingFrames_ && pieceFrames >= pendingFrames_)) {
        const std::size_t n = std::min(pieceFrames, pendingFrames_ - at);
        events_.frames(pending_.data() + at * kChannels, n,
                       epoch_ + durationOfFrames(static_cast<std::int64_t>(pendingFirst_ + at)));
        at += n;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at * kChannels));
    pendingFrames_ -= at;
    pendingFirst_ += at;
}

// Converted at the station's rate; a stream whose format changes midway (a
// server switching its source) gets a converter of its new format.
void NetworkCaptureStream::convert(const AVFrame* frame) {
    if (!resampler_ || frame->sample_rate != decoder_->sample_rate || frame->format != decoder_->sample_fmt ||
        av_channel_layout_compare(&frame->ch_layout, &decoder_->ch_layout) != 0 || !swr_is_initialized(resampler_)) {
        swr_free(&resampler_);
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        AVChannelLayout input{};
        av_channel_layout_copy(&input, &frame->ch_layout);
        // A stream that says nothing of its channels is taken as it decodes.
        if (input.order == AV_CHANNEL_ORDER_UNSPEC) av_channel_layout_default(&input, input.nb_channels);
        const int made = swr_alloc_set_opts2(&resampler_, &stereo, AV_SAMPLE_FMT_S16, kSampleRate, &input,
                                             static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&input);
        if (made < 0 || swr_init(resampler_) < 0) {
            swr_free(&resampler_);
            return;
        }
        decoder_->sample_rate = frame->sample_rate;
        decoder_->sample_fmt = static_cast<AVSampleFormat>(frame->format);
        av_channel_layout_copy(&decoder_->ch_layout, &frame->ch_layout);
    }
    const int room = swr_get_out_samples(resampler_, frame->nb_samples);
    if (room <= 0) return;
    pending_.resize((pendingFrames_ + static_cast<std::size_t>(room)) * kChannels);
    auto* out = reinterpret_cast<std::uint8_t*>(pending_.data() + pendingFrames_ * kChannels);
    const int made = swr_convert(resampler_, &out, room, const_cast<const std::uint8_t**>(frame->extended_data),
                                 frame->nb_samples);
    if (made > 0) pendingFrames_ += static_cast<std::size_t>(made);
}

}  // namespace

std::unique_ptr<CaptureStream> openNetworkCaptureStream(const CaptureDevice& device, CaptureEvents events,
                                                        bool afterLoss, std::error_code& error) {
    auto stream = std::make_unique<NetworkCaptureStream>(device, std::move(events));
    if (!afterLoss) {
        stream->start();
        return stream;
    }
    {
        std::lock_guard lock(attemptsMutex);
        if (Clock::now() < attemptsOf()[device.name].nextTry) {
            error = std::make_error_code(std::errc::resource_unavailable_try_again);
            return nullptr;
        }
    }
    // Back only when its sound is coming.
    if (const std::string why = stream->connectAgain(); !why.empty()) {
        if (stream->abandoned()) {
            error = std::make_error_code(std::errc::operation_canceled);
            return nullptr;
        }
        noteFailure(device.name, why);
        error = std::make_error_code(std::errc::host_unreachable);
        return nullptr;
    }
    return stream;
}

}  // namespace olvo::audio
