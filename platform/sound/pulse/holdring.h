// The bytes a record stream has received that no queued buffer has taken yet. Its room is fixed when the
// stream opens (no allocation afterwards); what comes while it is full is refused and counted by the caller,
// so nothing is ever dropped without a word. Bytes leave in the order they came.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

namespace pulse {

class HoldRing {
public:
    // The storage is left uninitialised: a ring of several seconds costs nothing at open, its pages come as the
    // ring first reaches them. A ring that empties starts again at its front, so one that is drained as it is
    // filled keeps to its first pages rather than faulting in a new one every few deliveries.
    explicit HoldRing(std::size_t capacity) : m_bytes(new char[capacity]), m_capacity(capacity) {}

    [[nodiscard]] std::size_t size() const { return m_size; }
    [[nodiscard]] std::size_t room() const { return m_capacity - m_size; }
    // How far into its storage the ring has ever written.
    [[nodiscard]] std::size_t reach() const { return m_reach; }

    // Appends the first `count` bytes of `data`, or `count` bytes of `fill` when `data` is null; the caller
    // keeps `count` within room().
    void push(const char* data, std::size_t count, char fill) {
        std::size_t end = (m_start + m_size) % m_capacity;
        std::size_t done = 0;
        while (done < count) {
            const std::size_t piece = std::min(count - done, m_capacity - end);
            if (data != nullptr) {
                std::memcpy(m_bytes.get() + end, data + done, piece);
            } else {
                std::memset(m_bytes.get() + end, fill, piece);
            }
            done += piece;
            m_reach = std::max(m_reach, end + piece);
            end = (end + piece) % m_capacity;
        }
        m_size += count;
    }

    // Moves up to `count` bytes from the front to `out`; returns how many.
    std::size_t pop(char* out, std::size_t count) {
        const std::size_t total = std::min(count, m_size);
        std::size_t done = 0;
        while (done < total) {
            const std::size_t piece = std::min(total - done, m_capacity - m_start);
            std::memcpy(out + done, m_bytes.get() + m_start, piece);
            done += piece;
            m_start = (m_start + piece) % m_capacity;
        }
        m_size -= total;
        if (m_size == 0) {
            m_start = 0;
        }
        return total;
    }

    void clear() {
        m_start = 0;
        m_size = 0;
    }

private:
    std::unique_ptr<char[]> m_bytes;
    std::size_t m_capacity;
    std::size_t m_start = 0;
    std::size_t m_size = 0;
    std::size_t m_reach = 0;
};

}  // namespace pulse
