// The headers a wave stream holds, in queue order. Its slots are reserved up front so that queueing and
// handing back headers does not allocate; it grows only when a caller queues more headers than ever before.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "winmm.h"

namespace pulse {

class HeaderQueue {
public:
    HeaderQueue() : m_slots(kInitialSlots, nullptr) {}

    [[nodiscard]] bool empty() const { return m_size == 0; }
    [[nodiscard]] WAVEHDR* front() const { return m_slots[m_head]; }

    void push(WAVEHDR* header) {
        if (m_size == m_slots.size()) {
            std::rotate(m_slots.begin(), m_slots.begin() + static_cast<std::ptrdiff_t>(m_head), m_slots.end());
            m_head = 0;
            m_slots.resize(m_slots.size() * 2, nullptr);
        }
        m_slots[(m_head + m_size) % m_slots.size()] = header;
        ++m_size;
    }

    WAVEHDR* pop() {
        WAVEHDR* header = m_slots[m_head];
        m_slots[m_head] = nullptr;
        m_head = (m_head + 1) % m_slots.size();
        --m_size;
        return header;
    }

private:
    static constexpr std::size_t kInitialSlots = 32;
    std::vector<WAVEHDR*> m_slots;
    std::size_t m_head = 0;
    std::size_t m_size = 0;
};

}  // namespace pulse
