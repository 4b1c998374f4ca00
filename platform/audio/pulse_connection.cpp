#include "platform/audio/pulse_connection.h"

namespace olvo::audio {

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

void contextStateChanged(pa_context*, void* loop) { PulseConnection::wake(static_cast<pa_threaded_mainloop*>(loop)); }

}  // namespace

std::unique_ptr<PulseConnection> PulseConnection::connect(const char* purpose, std::error_code& error) {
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
    pa_context_set_state_callback(c->context_, contextStateChanged, c->loop_);
    if (pa_threaded_mainloop_start(c->loop_) < 0) {
        error = std::make_error_code(std::errc::resource_unavailable_try_again);
        return nullptr;
    }
    Lock lock(*c);
    if (pa_context_connect(c->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        error = pulseError(pa_context_errno(c->context_));
        return nullptr;
    }
    for (;;) {
        pa_context_state_t state = pa_context_get_state(c->context_);
        if (state == PA_CONTEXT_READY) break;
        if (!PA_CONTEXT_IS_GOOD(state)) {
            error = pulseError(pa_context_errno(c->context_));
            if (!error) error = std::make_error_code(std::errc::no_such_device);
            return nullptr;
        }
        pa_threaded_mainloop_wait(c->loop_);
    }
    error.clear();
    return c;
}

PulseConnection::~PulseConnection() {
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

bool PulseConnection::await(pa_operation* operation) {
    if (!operation) return false;
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
        if (pa_context_get_state(context_) != PA_CONTEXT_READY) break;
        pa_threaded_mainloop_wait(loop_);
    }
    bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    return done;
}

std::error_code PulseConnection::lastError() { return pulseError(pa_context_errno(context_)); }

}  // namespace olvo::audio
