// The connection to a PulseAudio (or PipeWire pulse) server: one libpulse threaded mainloop and one context on
// it, owned by one PulseService. Nothing here is global: two loops in one process never see each other.
//
// Threading:
// - The loop runs its own thread. Every libpulse callback runs there, with the loop's lock already held; a
//   callback never takes the lock and never blocks, it only updates state, posts messages and signals.
// - Every other thread (the GUI thread) holds the lock through a Lock guard for as long as it touches a
//   libpulse object or state that callbacks also touch.
// - A wait (waitUntil, waitOperation) is made with the lock held. It sleeps on the loop's condition, which
//   every callback signals, and ends when its condition holds, when the context fails, or when its bound has
//   passed: no wait can hang, even on a server that stops answering.
//
// Reconnecting: once the context has been ready, a context that fails (the server went away) is replaced by a
// new one every kReconnectInterval until one is ready again; each time one is, the reconnect handler runs on
// the loop thread. Streams and requests of the failed context stay failed; their owners make new ones.
//
// Ownership: libpulse objects are held in unique_ptrs with the deleters below. A stream or an operation is
// released with the lock held or after the loop has stopped; an operation still running when it is released is
// cancelled first, so its callback never runs on freed state. A released stream's callbacks are cleared at once;
// one the server has not yet answered is disconnected as soon as it has, so no stream outlives its owner there.
#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace pulse {

struct MainloopDeleter {
    void operator()(pa_threaded_mainloop* mainloop) const;
};
struct ContextDeleter {
    void operator()(pa_context* context) const;
};
struct StreamDeleter {
    void operator()(pa_stream* stream) const;
};
struct OperationDeleter {
    void operator()(pa_operation* operation) const;
};
using MainloopPtr = std::unique_ptr<pa_threaded_mainloop, MainloopDeleter>;
using ContextPtr = std::unique_ptr<pa_context, ContextDeleter>;
using StreamPtr = std::unique_ptr<pa_stream, StreamDeleter>;
using OperationPtr = std::unique_ptr<pa_operation, OperationDeleter>;

// How long one request to the server may take before the caller gives up on it.
inline constexpr std::chrono::milliseconds kReplyBound{5000};
// How often a lost connection is tried again.
inline constexpr std::chrono::milliseconds kReconnectInterval{500};

class Loop {
public:
    // Holds the loop's lock for its lifetime. Taking it on the loop's own thread would deadlock, so there (in a
    // callback, where the lock is held already) it does nothing.
    class Lock {
    public:
        explicit Lock(Loop& loop);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* m_mainloop;
        bool m_locked;
    };

    // Starts a loop and connects to the server that libpulse finds (PULSE_SERVER, the user's runtime folder,
    // ...), without spawning one. Returns nullptr with *error set when no server answered within `bound`.
    [[nodiscard]] static std::unique_ptr<Loop> connect(const char* clientName, std::chrono::milliseconds bound,
                                                       std::string* error);
    // Stops the loop thread first, so that no callback runs while the owner's state goes away.
    ~Loop();
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    // Stops the loop thread (idempotent). Owners call it before releasing state that callbacks use.
    void stop();

    // Runs on the loop thread, lock held, each time a new context is ready after the connection was lost.
    // Set it before the connection can be lost (with the lock held).
    void setReconnectHandler(std::function<void()> handler) { m_onReconnect = std::move(handler); }

    [[nodiscard]] pa_threaded_mainloop* mainloop() const { return m_mainloop.get(); }
    [[nodiscard]] pa_context* context() const { return m_context.get(); }
    // True while the context is connected or connecting (lock held).
    [[nodiscard]] bool alive() const;
    // True while the context is connected (lock held).
    [[nodiscard]] bool ready() const;
    // The server's text for the context's last error (lock held).
    [[nodiscard]] std::string lastError() const;

    // Wakes every waiter; callbacks call it when they have changed something a wait may be waiting for.
    void signal() const;

    // With the lock held: waits until done() holds, the context fails or `bound` has passed. Returns done().
    template <typename Done>
    bool waitUntil(Done&& done, std::chrono::milliseconds bound = kReplyBound) {
        if (done()) {
            return true;
        }
        Deadline deadline(*this, bound);
        while (!done() && alive() && !deadline.passed()) {
            pa_threaded_mainloop_wait(m_mainloop.get());
        }
        return done();
    }

    // With the lock held: waits until `operation` is done (its callback must signal). False when it was
    // cancelled, the context failed or the bound passed; a null operation (a refused request) is false at once.
    bool waitOperation(const OperationPtr& operation, std::chrono::milliseconds bound = kReplyBound);

    // A success callback for requests whose answer is only "done" or "failed": `userdata` is a Reply.
    struct Reply {
        const Loop* loop = nullptr;
        int success = -1;  // -1 while no answer has come
    };
    static void onSuccess(pa_context* context, int success, void* userdata);
    static void onStreamSuccess(pa_stream* stream, int success, void* userdata);

private:
    Loop() = default;

    // A timer on the loop that, once `bound` has passed, marks itself passed and wakes the waiters.
    class Deadline {
    public:
        Deadline(Loop& loop, std::chrono::milliseconds bound);
        ~Deadline();
        Deadline(const Deadline&) = delete;
        Deadline& operator=(const Deadline&) = delete;
        [[nodiscard]] bool passed() const { return m_passed; }

    private:
        static void onTime(pa_mainloop_api* api, pa_time_event* event, const struct timeval* when, void* userdata);
        Loop& m_loop;
        pa_time_event* m_event = nullptr;
        bool m_passed = false;
    };

    static void onContextState(pa_context* context, void* userdata);
    static void onRetry(pa_mainloop_api* api, pa_time_event* event, const struct timeval* when, void* userdata);
    // Loop thread: tries again after kReconnectInterval.
    void scheduleRetry();
    // Loop thread: a new context in place of the failed one, connecting.
    void retry();

    MainloopPtr m_mainloop;
    ContextPtr m_context;
    std::string m_clientName;
    std::function<void()> m_onReconnect;
    bool m_everReady = false;
    bool m_reconnecting = false;
    pa_time_event* m_retry = nullptr;
};

}  // namespace pulse
