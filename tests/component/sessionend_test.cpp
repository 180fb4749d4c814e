// SessionEndWatcher: signals become callbacks on the GUI thread, from the event loop, and the process's
// previous handlers come back when the watcher goes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "hiddenwindow.h"
#include "sessionend.h"

namespace {

constexpr int kWaitMs = 5000;

// Records the callbacks and lets a test wait, bounded, until enough have come.
struct Calls {
    std::vector<int> numbers;
    std::vector<QThread*> threads;
    QEventLoop* loop = nullptr;
    std::size_t wanted = 0;

    SessionEndWatcher::Callback callback() {
        return [this](int signal) {
            numbers.push_back(signal);
            threads.push_back(QThread::currentThread());
            if (loop != nullptr && numbers.size() >= wanted) {
                loop->quit();
            }
        };
    }

    // Runs the event loop until `count` callbacks have come in all, or kWaitMs passed.
    void waitFor(std::size_t count) {
        if (numbers.size() >= count) {
            return;
        }
        QEventLoop eventLoop;
        loop = &eventLoop;
        wanted = count;
        QTimer::singleShot(kWaitMs, &eventLoop, &QEventLoop::quit);
        eventLoop.exec();
        loop = nullptr;
    }
};

QThread* guiThread() {
    return QCoreApplication::instance()->thread();
}

volatile std::sig_atomic_t g_testHandlerSignal = 0;
extern "C" void testHandler(int signal) {
    g_testHandlerSignal = signal;
}

using HandlerPtr = void (*)(int);

HandlerPtr currentHandler(int signal) {
    struct sigaction action {};
    sigaction(signal, nullptr, &action);
    return action.sa_handler;
}

}  // namespace

TEST(SessionEndWatcher, EachSignalReachesTheCallbackOnTheGuiThreadOnlyFromTheEventLoop) {
    for (const int signal : SessionEndWatcher::kSignals) {
        SCOPED_TRACE(signal);
        Calls calls;
        SessionEndWatcher watcher(calls.callback());
        ASSERT_EQ(::raise(signal), 0);
        // The handler has run by now; the callback waits for the event loop.
        EXPECT_TRUE(calls.numbers.empty());
        calls.waitFor(1);
        ASSERT_EQ(calls.numbers, std::vector<int>{signal});
        EXPECT_EQ(calls.threads.front(), guiThread());
    }
}

TEST(SessionEndWatcher, SignalsHandledOnAnotherThreadStillCallBackOnTheGuiThreadInOrder) {
    Calls calls;
    SessionEndWatcher watcher(calls.callback());
    // raise() on a worker thread runs the handler on that thread.
    std::thread([] {
        ::raise(SIGTERM);
        ::raise(SIGINT);
    }).join();
    ASSERT_EQ(::raise(SIGHUP), 0);
    calls.waitFor(3);
    EXPECT_EQ(calls.numbers, (std::vector<int>{SIGTERM, SIGINT, SIGHUP}));
    for (QThread* thread : calls.threads) {
        EXPECT_EQ(thread, guiThread());
    }
    // ProcessMessages after the callbacks ran finds nothing more: each signal is reported once.
    ProcessMessages();
    EXPECT_EQ(calls.numbers.size(), 3u);
}

TEST(SessionEndWatcher, DestructionPutsBackThePreviousHandlers) {
    for (const int signal : SessionEndWatcher::kSignals) {
        ::signal(signal, testHandler);
    }
    {
        Calls calls;
        SessionEndWatcher watcher(calls.callback());
        for (const int signal : SessionEndWatcher::kSignals) {
            EXPECT_NE(currentHandler(signal), &testHandler) << signal;
        }
    }
    for (const int signal : SessionEndWatcher::kSignals) {
        EXPECT_EQ(currentHandler(signal), &testHandler) << signal;
    }
    g_testHandlerSignal = 0;
    ASSERT_EQ(::raise(SIGTERM), 0);
    EXPECT_EQ(g_testHandlerSignal, SIGTERM);
    for (const int signal : SessionEndWatcher::kSignals) {
        ::signal(signal, SIG_DFL);
    }
}

TEST(SessionEndWatcher, OnlyOneLivesAtATime) {
    Calls first;
    auto watcher = std::make_unique<SessionEndWatcher>(first.callback());
    Calls second;
    EXPECT_THROW(SessionEndWatcher{second.callback()}, std::logic_error);
    // The refused one left the live watcher's handlers and pipe alone.
    ASSERT_EQ(::raise(SIGTERM), 0);
    first.waitFor(1);
    EXPECT_EQ(first.numbers, std::vector<int>{SIGTERM});

    watcher.reset();
    SessionEndWatcher next(second.callback());
    ASSERT_EQ(::raise(SIGINT), 0);
    second.waitFor(1);
    EXPECT_EQ(second.numbers, std::vector<int>{SIGINT});
    EXPECT_EQ(first.numbers.size(), 1u);
}
