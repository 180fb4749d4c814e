/*
 * Checks the hidden windows through which other threads hand work to the GUI thread. PostMessageA
 * queues a message from any thread, and ProcessMessages runs the handlers on the thread that calls
 * it until nothing is left, including what the handlers post meanwhile. All windows share one
 * posting order, and releasing a window drops what is still queued for it.
 */
#include <gtest/gtest.h>

#include <QThread>
#include <thread>
#include <vector>

#include "hiddenwindow.h"

namespace {

struct Delivery {
    int window;
    UINT message;
    WPARAM wParam;
    Qt::HANDLE thread;
};

}  // namespace

// Messages posted from a worker thread to two windows arrive on the GUI thread, in posting order across both.
TEST(HiddenWindow, PostsFromAnyThreadArriveOnTheGuiThreadInPostingOrder) {
    // Needs no lock: the worker only posts, and the handlers that fill this run on the GUI thread.
    std::vector<Delivery> deliveries;
    auto first = AllocateHWnd([&](UINT message, WPARAM wParam, LPARAM) {
        deliveries.push_back({1, message, wParam, QThread::currentThreadId()});
    });
    auto second = AllocateHWnd([&](UINT message, WPARAM wParam, LPARAM) {
        deliveries.push_back({2, message, wParam, QThread::currentThreadId()});
    });
    constexpr int kPosts = 2000;
    std::thread worker([&] {
        for (int i = 0; i < kPosts; ++i) {
            PostMessageA(i % 3 == 0 ? second.get() : first.get(), 960, static_cast<WPARAM>(i), 0);
        }
    });
    // Joined before dispatching, so all 2000 messages are queued when ProcessMessages starts.
    worker.join();
    ProcessMessages();
    ASSERT_EQ(deliveries.size(), static_cast<std::size_t>(kPosts));
    for (int i = 0; i < kPosts; ++i) {
        const Delivery& d = deliveries[static_cast<std::size_t>(i)];
        ASSERT_EQ(d.wParam, static_cast<WPARAM>(i));
        EXPECT_EQ(d.window, i % 3 == 0 ? 2 : 1);
        EXPECT_EQ(d.thread, QThread::currentThreadId());
    }
}

TEST(HiddenWindow, ProcessMessagesAlsoDeliversWhatHandlersPost) {
    std::vector<UINT> order;
    // Created before the leader, whose handler posts to it.
    std::unique_ptr<HiddenWindow> follower =
        AllocateHWnd([&](UINT message, WPARAM, LPARAM) { order.push_back(message); });
    std::unique_ptr<HiddenWindow> leader = AllocateHWnd([&](UINT message, WPARAM, LPARAM) {
        order.push_back(message);
        if (message < 3) {
            PostMessageA(follower.get(), message + 10, 0, 0);
        }
    });
    PostMessageA(leader.get(), 1, 0, 0);
    PostMessageA(leader.get(), 2, 0, 0);
    ProcessMessages();
    // Message 2 was already queued when the handler of 1 posted 11, so 11 comes after it.
    EXPECT_EQ(order, (std::vector<UINT>{1, 2, 11, 12}));
}

TEST(HiddenWindow, AReleasedWindowGetsNoneOfItsPendingMessages) {
    int delivered = 0;
    auto window = AllocateHWnd([&](UINT, WPARAM, LPARAM) { ++delivered; });
    PostMessageA(window.get(), 5, 0, 0);
    DeallocateHWnd(window);
    EXPECT_EQ(window, nullptr);
    ProcessMessages();
    EXPECT_EQ(delivered, 0);
    EXPECT_FALSE(PostMessageA(nullptr, 5, 0, 0));
}
