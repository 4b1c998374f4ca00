/*
 * Runs a sound server connection on a threaded mainloop and turns the library's asynchronous
 * answers into waits with a time limit. connect() starts the event thread, then sleeps in
 * waitFor() until the context settles; await() does the same for a single request. Both are woken
 * by signals from callbacks on the event thread or by AnswerTimer. The lock guards the context,
 * the listeners and the timer, while shared() has a mutex of its own for the registry.
 */
#include "platform/audio/pulse_connection.h"

#include "platform/audio/audio_log.h"

#include <atomic>
#include <mutex>

namespace olvo::audio {

// PA_OK gives the empty code, so callers can test the result as a bool. Numbers not listed become
// io_error.
std::error_code pulseError(int paError) {
    switch (paError) {
        case PA_OK: return {};
        case PA_ERR_NOENTITY: return std::make_error_code(std::errc::no_such_device);
        case PA_ERR_BUSY: return std::make_error_code(std::errc::device_or_resource_busy);
        case PA_ERR_ACCESS: return std::make_error_code(std::errc::permission_denied);
        case PA_ERR_CONNECTIONREFUSED:
        case PA_ERR_CONNECTIONTERMINATED:
        case PA_ERR_KILLED: return std::make_error_code(std::errc::no_such_device);
        case PA_ERR_NOTSUPPORTED: return std::make_error_code(std::errc::not_supported);
        case PA_ERR_TIMEOUT: return std::make_error_code(std::errc::timed_out);
        default: return std::make_error_code(std::errc::io_error);
    }
}

namespace {

// Atomic because it is read and set without any connection's lock. A timer reads it once when
// made, so a change applies to later waits only.
std::atomic<long long> answerLimitMs{2000};

// Wakes the waiter once the answer limit has passed. Made, read and freed
// with the connection's lock held; it fires on the event thread, which holds
// the lock too.
class AnswerTimer {
public:
    explicit AnswerTimer(pa_threaded_mainloop* loop) : loop_(loop), api_(pa_threaded_mainloop_get_api(loop)) {
        timeval at;
        pa_gettimeofday(&at);
        // The deadline is an absolute time: with a limit of 2000 ms it lies 2,000,000 microseconds
        // from now.
        pa_timeval_add(&at, static_cast<pa_usec_t>(answerLimitMs.load()) * PA_USEC_PER_MSEC);
        event_ = api_->time_new(api_, &at, expired, this);
    }
    ~AnswerTimer() {
        // The event holds a pointer to this object, so it must be gone before the object is;
        // otherwise expired() would write into a dead stack frame.
        if (event_) api_->time_free(event_);
    }
    AnswerTimer(const AnswerTimer&) = delete;
    AnswerTimer& operator=(const AnswerTimer&) = delete;
    bool passed() const { return passed_; }

private:
    static void expired(pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
        auto* me = static_cast<AnswerTimer*>(self);
        me->passed_ = true;
        PulseConnection::wake(me->loop_);
    }

    pa_threaded_mainloop* loop_;
    pa_mainloop_api* api_;
    pa_time_event* event_ = nullptr;
    bool passed_ = false;
};

}  // namespace

void PulseConnection::setAnswerLimit(std::chrono::milliseconds limit) { answerLimitMs = limit.count(); }

std::chrono::milliseconds PulseConnection::answerLimit() { return std::chrono::milliseconds(answerLimitMs.load()); }

bool PulseConnection::waitFor(const std::function<bool()>& done) {
    AnswerTimer timer(loop_);
    // done() is asked before the timer, so an answer that arrives together with the deadline still
    // counts. The wait lets go of the lock while it sleeps, and a signal may be meant for another
    // waiter, hence the loop.
    while (!done()) {
        if (timer.passed()) return false;
        pa_threaded_mainloop_wait(loop_);
    }
    return true;
}

std::unique_ptr<PulseConnection> PulseConnection::connect(const char* purpose, std::error_code& error) {
    // Owned from the start, so that each early return below frees whatever exists by then through
    // the destructor.
    std::unique_ptr<PulseConnection> c(new PulseConnection);
    c->loop_ = pa_threaded_mainloop_new();
    if (!c->loop_) {
        error = std::make_error_code(std::errc::not_enough_memory);
        return nullptr;
    }
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Olvo");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "olvo");
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "production");
    c->context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(c->loop_), purpose, props);
    pa_proplist_free(props);
    if (!c->context_) {
        error = std::make_error_code(std::errc::not_enough_memory);
        return nullptr;
    }
    // Set before the event thread runs and before connecting, so that no change of state is
    // missed.
    pa_context_set_state_callback(c->context_, stateChanged, c.get());
    if (pa_threaded_mainloop_start(c->loop_) < 0) {
        error = std::make_error_code(std::errc::resource_unavailable_try_again);
        return nullptr;
    }
    // Declared after c and therefore released before c is destroyed on a failed return: the
    // destructor stops the event thread, which must not be done with the lock held.
    Lock lock(*c);
    if (pa_context_connect(c->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        error = pulseError(pa_context_errno(c->context_));
        return nullptr;
    }
    const bool settled = c->waitFor([&] {
        pa_context_state_t state = pa_context_get_state(c->context_);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (!settled) {
        qCWarning(olvoAudio) << "the sound server did not answer the connection within" << answerLimitMs.load() << "ms";
        error = std::make_error_code(std::errc::timed_out);
        return nullptr;
    }
    if (pa_context_get_state(c->context_) != PA_CONTEXT_READY) {
        error = pulseError(pa_context_errno(c->context_));
        // Keeps the promise that nullptr comes with an error, even if the context broke without
        // leaving an error number.
        if (!error) error = std::make_error_code(std::errc::no_such_device);
        return nullptr;
    }
    error.clear();
    return c;
}

void PulseConnection::stateChanged(pa_context* context, void* self) {
    auto* me = static_cast<PulseConnection*>(self);
    // A listener must not call listen() or stopListening() from here, as that would change the
    // vector during the loop.
    for (const auto& [key, listener] : me->listeners_) listener(context);
    wake(me->loop_);
}

void PulseConnection::listen(const void* key, std::function<void(pa_context*)> listener) {
    listeners_.emplace_back(key, std::move(listener));
}

void PulseConnection::stopListening(const void* key) {
    // Takes off every entry with this key; an unknown key does nothing.
    std::erase_if(listeners_, [key](const auto& entry) { return entry.first == key; });
}

std::shared_ptr<PulseConnection> PulseConnection::shared(const char* purpose, std::error_code& error) {
    static std::mutex registryMutex;
    static std::weak_ptr<PulseConnection> registry;
    // Held through connect() as well, so two streams opening at once end up with one connection;
    // the second may wait as long as the first one's attempt takes.
    std::lock_guard lock(registryMutex);
    if (std::shared_ptr<PulseConnection> kept = registry.lock(); kept && kept->alive()) {
        error.clear();
        return kept;
    }
    std::shared_ptr<PulseConnection> made(connect(purpose, error));
    // The registry holds a weak pointer and does not keep the connection alive. After a failed
    // attempt it is left as it was, and the next call tries again.
    if (made) registry = made;
    return made;
}

PulseConnection::~PulseConnection() {
    // Order matters: once the thread is stopped no callback runs, so the context can be taken down
    // without the lock. Its callback is cleared before the disconnect, which would otherwise call
    // stateChanged() on an object being destroyed. The loop goes last because the context uses its
    // API.
    if (loop_) pa_threaded_mainloop_stop(loop_);
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    if (loop_) pa_threaded_mainloop_free(loop_);
}

bool PulseConnection::alive() {
    Lock lock(*this);
    return pa_context_get_state(context_) == PA_CONTEXT_READY;
}

// Takes over the caller's reference to the operation and releases it. A null operation, meaning
// the request could not be sent, counts as failed.
bool PulseConnection::await(pa_operation* operation) {
    if (!operation) return false;
    const bool answered = waitFor([&] {
        return pa_operation_get_state(operation) != PA_OPERATION_RUNNING ||
               pa_context_get_state(context_) != PA_CONTEXT_READY;
    });
    if (!answered) {
        // A server that hangs would hold every later request as well.
        qCWarning(olvoAudio) << "the sound server did not answer within" << answerLimitMs.load()
                             << "ms; its connection is given up";
        // Cancelled first, so that its callback cannot run later with data the caller has already
        // left behind. The disconnect then makes alive() false, and the next shared() connects
        // anew.
        pa_operation_cancel(operation);
        pa_context_disconnect(context_);
    }
    // DONE says that the server replied, not that it agreed; a refusal is told to the request's
    // own callback.
    bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    return done;
}

std::error_code PulseConnection::lastError() { return pulseError(pa_context_errno(context_)); }

}  // namespace olvo::audio
