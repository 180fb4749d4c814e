/*
 * Queues wave headers in a ring of slots, where m_head is the oldest and m_size says how many
 * follow, wrapping at the end.
 */
#include "headerqueue.h"

#include <algorithm>

namespace {

// More than the recorder and the player ever queue.
constexpr std::size_t kInitialSlots = 32;

}  // namespace

HeaderQueue::HeaderQueue() : m_slots(kInitialSlots, nullptr) {}

void HeaderQueue::push(WAVEHDR* header) {
    if (m_size == m_slots.size()) {
        // Growing needs the oldest header in slot 0: full slots C D A B with head 2 become A B C
        // D, and the new slots follow D.
        std::rotate(m_slots.begin(), m_slots.begin() + static_cast<std::ptrdiff_t>(m_head), m_slots.end());
        m_head = 0;
        m_slots.resize(m_slots.size() * 2, nullptr);
    }
    header->dwFlags = (header->dwFlags | WHDR_INQUEUE) & ~WHDR_DONE;
    m_slots[(m_head + m_size) % m_slots.size()] = header;
    ++m_size;
}

WAVEHDR* HeaderQueue::pop() {
    WAVEHDR* header = m_slots[m_head];
    m_slots[m_head] = nullptr;
    m_head = (m_head + 1) % m_slots.size();
    --m_size;
    return header;
}

void HeaderQueue::handBack(HWND window, UINT message, WPARAM handle) {
    WAVEHDR* header = pop();
    // The flags change before the post, because the receiver may look at the header at once.
    header->dwFlags = (header->dwFlags | WHDR_DONE) & ~WHDR_INQUEUE;
    PostMessageA(window, message, handle, reinterpret_cast<LPARAM>(header));
}

void HeaderQueue::handBackAll(HWND window, UINT message, WPARAM handle) {
    while (!empty()) {
        handBack(window, message, handle);
    }
}
