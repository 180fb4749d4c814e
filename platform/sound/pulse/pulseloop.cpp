/*
 * Runs a libpulse mainloop on its own thread with a replaceable context on it, and gives other
 * threads bounded waits for its events. Connecting sets up the context and its state callback,
 * starts the thread, then waits under the lock until the context is ready. After that the state
 * callback drives reconnection: a failure arms a timer, the timer builds a new context, and that
 * context becoming ready calls the reconnect handler. Callbacks and waiters share the loop's
 * fields under its lock.
 */
#include "pulseloop.h"

#include <sys/time.h>

namespace pulse {

// Stopping joins the loop thread, so this must run neither on that thread nor with the lock held.
void MainloopDeleter::operator()(pa_threaded_mainloop* mainloop) const {
    pa_threaded_mainloop_stop(mainloop);
    pa_threaded_mainloop_free(mainloop);
}

void ContextDeleter::operator()(pa_context* context) const {
    // Callbacks go first: disconnecting changes the state, which would otherwise reach
    // onContextState and schedule a reconnect during a deliberate release.
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    const pa_context_state_t state = pa_context_get_state(context);
    if (PA_CONTEXT_IS_GOOD(state)) {
        pa_context_disconnect(context);
    }
    pa_context_unref(context);
}

namespace {

// A stream released before the server answered its creation cannot be disconnected yet (libpulse refuses while
// it has no channel), and the context keeps it: once the server has made it, it would run on unread for the
// life of the context, its data piling up in this program. So it keeps its reference until it has settled,
// and is disconnected then.
void disconnectOnceSettled(pa_stream* stream, void* /*userdata*/) {
    // Called directly by the deleter and again as the state callback. While the stream is being
    // created it returns and keeps the reference; in any other state it gives that reference up
    // exactly once.
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_CREATING) {
        return;
    }
    // Cleared before disconnecting, because the disconnect changes the state and would call this
    // function again, dropping the reference twice.
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    if (state == PA_STREAM_READY) {
        pa_stream_disconnect(stream);
    }
    pa_stream_unref(stream);
}

}  // namespace

void StreamDeleter::operator()(pa_stream* stream) const {
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_set_state_callback(stream, &disconnectOnceSettled, nullptr);
    disconnectOnceSettled(stream, nullptr);
}

void OperationDeleter::operator()(pa_operation* operation) const {
    if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
        pa_operation_cancel(operation);
    }
    pa_operation_unref(operation);
}

// Whether to lock is decided once and remembered, so the destructor unlocks only what this guard
// locked.
Loop::Lock::Lock(Loop& loop)
    : m_mainloop(loop.mainloop()), m_locked(pa_threaded_mainloop_in_thread(loop.mainloop()) == 0) {
    if (m_locked) {
        pa_threaded_mainloop_lock(m_mainloop);
    }
}

Loop::Lock::~Lock() {
    if (m_locked) {
        pa_threaded_mainloop_unlock(m_mainloop);
    }
}

std::unique_ptr<Loop> Loop::connect(const char* clientName, std::chrono::milliseconds bound, std::string* error) {
    std::unique_ptr<Loop> loop(new Loop());
    loop->m_clientName = clientName;
    loop->m_mainloop.reset(pa_threaded_mainloop_new());
    if (!loop->m_mainloop) {
        *error = "could not create the PulseAudio main loop";
        return nullptr;
    }
    // The loop thread is not running yet, so the context can be set up without the lock.
    loop->m_context.reset(pa_context_new(pa_threaded_mainloop_get_api(loop->mainloop()), clientName));
    if (!loop->m_context) {
        *error = "could not create a PulseAudio context";
        return nullptr;
    }
    // Set before connecting so that no state change is missed.
    pa_context_set_state_callback(loop->context(), &Loop::onContextState, loop.get());
    if (pa_context_connect(loop->context(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        *error = "no PulseAudio server: " + std::string(pa_strerror(pa_context_errno(loop->context())));
        return nullptr;
    }
    if (pa_threaded_mainloop_start(loop->mainloop()) < 0) {
        *error = "could not start the PulseAudio main loop";
        return nullptr;
    }
    // Declared after `loop`, so on a failed return the lock is released before the loop is
    // destroyed; stopping the thread with the lock held would deadlock.
    Lock lock(*loop);
    pa_context* context = loop->context();
    // The raw context pointer stays good during this wait: a context is replaced only after one
    // has been ready.
    const bool ready = loop->waitUntil([context] { return pa_context_get_state(context) == PA_CONTEXT_READY; }, bound);
    if (!ready) {
        *error = loop->alive() ? "the PulseAudio server did not answer in time"
                               : "no PulseAudio server: " + loop->lastError();
        return nullptr;
    }
    return loop;
}

Loop::~Loop() {
    stop();
}

void Loop::stop() {
    if (m_mainloop) {
        // Must come before the timer is freed, and the caller must not hold the lock. A second
        // call finds m_retry null and has nothing left to free.
        pa_threaded_mainloop_stop(m_mainloop.get());
        // With the thread stopped no retry can run; a pending one is released here.
        if (m_retry != nullptr) {
            pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_mainloop.get());
            api->time_free(m_retry);
            m_retry = nullptr;
        }
    }
}

bool Loop::ready() const {
    return pa_context_get_state(m_context.get()) == PA_CONTEXT_READY;
}

bool Loop::alive() const {
    const pa_context_state_t state = pa_context_get_state(m_context.get());
    return PA_CONTEXT_IS_GOOD(state);
}

std::string Loop::lastError() const {
    return pa_strerror(pa_context_errno(m_context.get()));
}

void Loop::signal() const {
    pa_threaded_mainloop_signal(m_mainloop.get(), 0);
}

bool Loop::waitOperation(const OperationPtr& operation, std::chrono::milliseconds bound) {
    if (!operation) {
        return false;
    }
    // A wait can also end on a cancelled operation, so the state is read again and only
    // PA_OPERATION_DONE counts. Done means answered, not accepted: the request's own callback
    // tells success.
    pa_operation* op = operation.get();
    return waitUntil([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; }, bound) &&
           pa_operation_get_state(op) == PA_OPERATION_DONE;
}

// The Reply must outlive the request, or the request must be cancelled first, since the answer is
// written through `userdata`.
void Loop::onSuccess(pa_context* /*context*/, int success, void* userdata) {
    auto* reply = static_cast<Reply*>(userdata);
    reply->success = success;
    reply->loop->signal();
}

void Loop::onStreamSuccess(pa_stream* /*stream*/, int success, void* userdata) {
    onSuccess(nullptr, success, userdata);
}

void Loop::onContextState(pa_context* context, void* userdata) {
    auto* self = static_cast<Loop*>(userdata);
    switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            // False on the first connection, so the handler runs only for later ones.
            if (self->m_reconnecting) {
                self->m_reconnecting = false;
                if (self->m_onReconnect) {
                    self->m_onReconnect();
                }
            }
            self->m_everReady = true;
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            // A failure before the first ready state is left to connect(), which reports it
            // instead of retrying.
            if (self->m_everReady) {
                self->m_reconnecting = true;
                self->scheduleRetry();
            }
            break;
        default:
            break;
    }
    // Every state change wakes the waiters, so a wait on a failed context ends without using up
    // its bound.
    self->signal();
}

void Loop::scheduleRetry() {
    // At most one retry is pending. A failed connect can ask twice, through the state callback and
    // through retry(), and the second request is dropped here.
    if (m_retry != nullptr) {
        return;
    }
    timeval when{};
    pa_gettimeofday(&when);
    // The timer takes an absolute time: now plus 500 ms, added as 500000 microseconds.
    pa_timeval_add(&when, static_cast<pa_usec_t>(kReconnectInterval.count()) * PA_USEC_PER_MSEC);
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_mainloop.get());
    m_retry = api->time_new(api, &when, &Loop::onRetry, this);
}

void Loop::onRetry(pa_mainloop_api* api, pa_time_event* event, const struct timeval* /*when*/, void* userdata) {
    auto* self = static_cast<Loop*>(userdata);
    // The event is freed and m_retry cleared before retrying; otherwise scheduleRetry would take
    // this spent timer for a pending one and reconnecting would stop.
    api->time_free(event);
    self->m_retry = nullptr;
    self->retry();
}

void Loop::retry() {
    // Built before the old context is let go, so if creation fails m_context is still not null for
    // alive() and lastError().
    ContextPtr fresh(pa_context_new(pa_threaded_mainloop_get_api(m_mainloop.get()), m_clientName.c_str()));
    if (!fresh) {
        scheduleRetry();
        return;
    }
    // The failed context goes (streams and requests of it keep their own references), its callbacks off.
    m_context = std::move(fresh);
    pa_context_set_state_callback(m_context.get(), &Loop::onContextState, this);
    if (pa_context_connect(m_context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        scheduleRetry();
    }
}

// Made and destroyed with the lock held, as it adds a timer to the running loop. waitUntil keeps
// it on the stack; the destructor removes the timer, so onTime can't run on a deadline that is
// gone.
Loop::Deadline::Deadline(Loop& loop, std::chrono::milliseconds bound) : m_loop(loop) {
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, static_cast<pa_usec_t>(bound.count()) * PA_USEC_PER_MSEC);
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop.mainloop());
    m_event = api->time_new(api, &when, &Deadline::onTime, this);
    // Without a timer the wait could not be bounded: count the bound as passed at once.
    m_passed = m_event == nullptr;
}

Loop::Deadline::~Deadline() {
    if (m_event != nullptr) {
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop.mainloop());
        api->time_free(m_event);
    }
}

void Loop::Deadline::onTime(pa_mainloop_api* /*api*/, pa_time_event* /*event*/, const struct timeval* /*when*/,
                            void* userdata) {
    auto* deadline = static_cast<Deadline*>(userdata);
    // Set before signalling, so the woken waiter sees the bound as passed and doesn't sleep again.
    deadline->m_passed = true;
    deadline->m_loop.signal();
}

}  // namespace pulse
