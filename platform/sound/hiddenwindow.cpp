#include "hiddenwindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <array>
#include <mutex>
#include <utility>

namespace {

QEvent::Type messageEventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// Keeps the storage of delivered message events for the next ones, so that a steady flow of messages (two per
// captured block) allocates nothing once it runs. Events are made on any thread and freed on the receiving one,
// hence the lock; it is held for a few instructions. The store lives as long as the process: events still queued
// when the program ends are freed after every static object has gone.
class EventStore {
public:
    static EventStore& instance() {
        static auto* const store = new EventStore;
        return *store;
    }

    void* take(std::size_t size) {
        {
            const std::lock_guard lock(m_mutex);
            if (size == m_size && m_count > 0) {
                return m_free[--m_count];
            }
        }
        return ::operator new(size);
    }

    void give(void* storage, std::size_t size) noexcept {
        {
            const std::lock_guard lock(m_mutex);
            if (m_size == 0) {
                m_size = size;
            }
            if (size == m_size && m_count < m_free.size()) {
                m_free[m_count++] = storage;
                return;
            }
        }
        ::operator delete(storage);
    }

private:
    std::mutex m_mutex;
    std::size_t m_size = 0;
    std::array<void*, 64> m_free{};
    std::size_t m_count = 0;
};

class MessageEvent final : public QEvent {
public:
    MessageEvent(UINT message, WPARAM wParam, LPARAM lParam)
        : QEvent(messageEventType()), m_message(message), m_wParam(wParam), m_lParam(lParam) {}

    static void* operator new(std::size_t size) { return EventStore::instance().take(size); }
    static void operator delete(void* storage, std::size_t size) noexcept {
        EventStore::instance().give(storage, size);
    }

    UINT m_message;
    WPARAM m_wParam;
    LPARAM m_lParam;
};

// Messages handled on this thread so far; ProcessMessages repeats its pass while this moves.
thread_local unsigned long t_delivered = 0;

}  // namespace

HiddenWindow::HiddenWindow(Handler handler) : m_handler(std::move(handler)) {}

HiddenWindow::~HiddenWindow() = default;

bool HiddenWindow::event(QEvent* event) {
    if (event->type() != messageEventType()) {
        return QObject::event(event);
    }
    ++t_delivered;
    const auto* message = static_cast<MessageEvent*>(event);
    if (m_handler) {
        m_handler(message->m_message, message->m_wParam, message->m_lParam);
    }
    return true;
}

std::unique_ptr<HiddenWindow> AllocateHWnd(HiddenWindow::Handler handler) {
    return std::make_unique<HiddenWindow>(std::move(handler));
}

void DeallocateHWnd(std::unique_ptr<HiddenWindow>& window) {
    // Qt removes the events still posted to an object when the object is destroyed.
    window.reset();
}

bool PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window == nullptr) {
        return false;
    }
    QCoreApplication::postEvent(window, new MessageEvent(message, wParam, lParam));
    return true;
}

void ProcessMessages() {
    // One pass of the event loop delivers only what was posted before it began; handlers post follow-up
    // requests, so passes repeat until one delivers nothing. The bound keeps a pair of windows that keep
    // posting to each other from holding the caller forever.
    constexpr int kMaxPasses = 10000;
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        const unsigned long before = t_delivered;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents();
        if (t_delivered == before) {
            return;
        }
    }
}
