#include "sessionend.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace {

// The write end of the live watcher's self-pipe, or -1 while there is none. It is the one piece of global
// state here: a signal handler gets nothing but the signal number, so it must find the pipe through a global.
// Atomic and lock-free, so the handler may read it on any thread; it also marks that a watcher exists.
std::atomic<int> g_writeFd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free atomic");

// Async-signal-safe: one write() of one byte, errno preserved. A full pipe drops the byte (the write end is
// non-blocking), which only loses a signal while hundreds of others wait unread.
extern "C" void onSessionEndSignal(int signal) {
    const int savedErrno = errno;
    const int fd = g_writeFd.load(std::memory_order_acquire);
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signal);
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

[[noreturn]] void throwErrno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

SessionEndWatcher::SessionEndWatcher(Callback callback, QObject* parent)
    : QObject(parent), m_callback(std::move(callback)) {
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        throwErrno("SessionEndWatcher: pipe2");
    }
    m_readFd = fds[0];
    m_writeFd = fds[1];

    int none = -1;
    if (!g_writeFd.compare_exchange_strong(none, m_writeFd, std::memory_order_acq_rel)) {
        ::close(m_readFd);
        ::close(m_writeFd);
        throw std::logic_error("SessionEndWatcher: only one watcher may exist at a time");
    }

    struct sigaction action {};
    action.sa_handler = onSessionEndSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls of the event loop resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        if (::sigaction(kSignals[i], &action, &m_previous[i]) != 0) {
            const int error = errno;
            restoreHandlers(i);
            g_writeFd.store(-1, std::memory_order_release);
            ::close(m_readFd);
            ::close(m_writeFd);
            throw std::system_error(error, std::generic_category(), "SessionEndWatcher: sigaction");
        }
    }

    m_notifier = new QSocketNotifier(static_cast<qintptr>(m_readFd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { readPipe(); });
}

SessionEndWatcher::~SessionEndWatcher() {
    // Handlers first, so that no new signal reaches a pipe that is about to close.
    restoreHandlers(kSignals.size());
    g_writeFd.store(-1, std::memory_order_release);
    m_notifier->setEnabled(false);
    delete m_notifier;
    ::close(m_readFd);
    ::close(m_writeFd);
}

void SessionEndWatcher::restoreHandlers(std::size_t installed) {
    for (std::size_t i = 0; i < installed; ++i) {
        ::sigaction(kSignals[i], &m_previous[i], nullptr);
    }
}

void SessionEndWatcher::readPipe() {
    // Each chunk is out of the pipe before its callbacks run, so a callback that runs a nested event loop
    // does not get the same numbers again.
    unsigned char numbers[64];
    for (;;) {
        const ssize_t got = ::read(m_readFd, numbers, sizeof numbers);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return;  // EAGAIN: drained
        }
        for (ssize_t i = 0; i < got; ++i) {
            if (m_callback) {
                m_callback(numbers[i]);
            }
        }
    }
}
