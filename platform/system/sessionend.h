// The end of a session, as a terminal or the system announces it to a process: SIGINT (Ctrl-C), SIGTERM
// (shutdown, kill) and SIGHUP (the terminal went away).
//
// A SessionEndWatcher turns each of these signals into a call of its callback on the thread that made it (the
// GUI thread), from the event loop: the signal handler only writes the signal number into a self-pipe, which
// is async-signal-safe, and a QSocketNotifier on the read end hands the numbers to the callback. The callback
// therefore runs when the thread next processes events (exec, processEvents, ProcessMessages), once per
// signal, in the order the signals came, and may do anything the GUI thread may do except destroy the
// watcher.
//
// Only one watcher may exist at a time (signal dispositions are process-wide); making a second one while the
// first lives is a programming error, checked in every build: the constructor throws std::logic_error. The destructor
// puts back the handlers that were installed before, then closes the pipe; numbers still in the pipe are dropped.
#pragma once

#include <signal.h>

#include <QObject>
#include <array>
#include <functional>

class QSocketNotifier;

class SessionEndWatcher final : public QObject {
public:
    using Callback = std::function<void(int signal)>;

    // The signals watched, in the order their previous handlers are kept.
    static constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};

    // Installs the handlers. Throws std::logic_error while another watcher exists, std::system_error when
    // the pipe or a handler cannot be set up; either way nothing stays installed.
    explicit SessionEndWatcher(Callback callback, QObject* parent = nullptr);
    ~SessionEndWatcher() override;
    SessionEndWatcher(const SessionEndWatcher&) = delete;
    SessionEndWatcher& operator=(const SessionEndWatcher&) = delete;

private:
    void readPipe();
    void restoreHandlers(std::size_t installed);

    Callback m_callback;
    int m_readFd = -1;
    int m_writeFd = -1;
    std::array<struct sigaction, kSignals.size()> m_previous{};
    QSocketNotifier* m_notifier = nullptr;  // a child of the watcher
};
