#pragma once
// Inside the audio layer: a connection to the sound server (PulseAudio, or
// PipeWire's pulse server) with its own event thread. Requests are made with
// the lock held and waited for; the server's answers arrive on the event thread.

#include <pulse/pulseaudio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace olvo::audio {

class PulseConnection {
public:
    // Connects to the server of this session (never starts one). nullptr when
    // no server answers; error then holds why.
    static std::unique_ptr<PulseConnection> connect(const char* purpose, std::error_code& error);
    // The one connection the capture streams of this process share, with its
    // one event thread: made when none is alive (the first stream, a server
    // that went away and came back), kept while a stream holds it.
    static std::shared_ptr<PulseConnection> shared(const char* purpose, std::error_code& error);
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    pa_threaded_mainloop* loop() const { return loop_; }
    pa_context* context() const { return context_; }
    // False once the server went away (it was ended, restarted, or dropped us).
    bool alive();

    // Holding the lock: waits until the request has been answered; false when
    // the connection broke meanwhile, or when the server did not answer within
    // the answer limit (the connection is given up then).
    bool await(pa_operation* operation);
    // Holding the lock: waits until done() holds; false when the answer limit
    // passed first.
    bool waitFor(const std::function<bool()>& done);

    // How long a request may wait for the server. The library's own limit is
    // half a minute, far too long for the window's thread, which asks the
    // server for its levels every second; a server that answers at all does
    // so in milliseconds. Two seconds unless set.
    static void setAnswerLimit(std::chrono::milliseconds limit);
    static std::chrono::milliseconds answerLimit();
    // The server's last error as an error code and as text.
    std::error_code lastError();

    class Lock {
    public:
        explicit Lock(const PulseConnection& c) : loop_(c.loop_) { pa_threaded_mainloop_lock(loop_); }
        ~Lock() { pa_threaded_mainloop_unlock(loop_); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* loop_;
    };

    // For callbacks: wakes whoever waits in await() or for a state change.
    static void wake(pa_threaded_mainloop* loop) { pa_threaded_mainloop_signal(loop, 0); }

    // Holding the lock: `listener` is told every change of the connection's
    // state (on the event thread, the lock held) until it is taken off again.
    // Each of the streams sharing the connection listens so.
    void listen(const void* key, std::function<void(pa_context*)> listener);
    void stopListening(const void* key);

private:
    PulseConnection() = default;
    static void stateChanged(pa_context* context, void* self);
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    std::vector<std::pair<const void*, std::function<void(pa_context*)>>> listeners_;  // under the lock
};

// The error code of a server error number.
std::error_code pulseError(int paError);

}  // namespace olvo::audio
