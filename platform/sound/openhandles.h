// The open devices of one kind that a backend hands out: each is owned here, and its address is the handle
// the caller holds, so a handle is valid exactly while its open lives in the list. Used by both backends for
// wave inputs, wave outputs and mixers alike.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

template <typename Open, typename Handle>
class OpenHandles {
public:
    // Takes `open` into the list and returns its handle.
    Handle add(std::unique_ptr<Open> open) {
        const auto handle = handleOf(*open);
        m_opens.push_back(std::move(open));
        return handle;
    }

    // The open behind `handle`, or null when the handle is not (or no longer) one of this list.
    [[nodiscard]] Open* find(Handle handle) const {
        const auto it = position(handle);
        return it == m_opens.end() ? nullptr : it->get();
    }

    // Releases the open behind `handle`; false when there is none.
    bool erase(Handle handle) {
        const auto it = position(handle);
        if (it == m_opens.end()) {
            return false;
        }
        m_opens.erase(it);
        return true;
    }

    [[nodiscard]] static Handle handleOf(const Open& open) {
        return reinterpret_cast<Handle>(const_cast<Open*>(&open));
    }

    [[nodiscard]] std::size_t size() const { return m_opens.size(); }
    [[nodiscard]] auto begin() const { return m_opens.begin(); }
    [[nodiscard]] auto end() const { return m_opens.end(); }

private:
    [[nodiscard]] auto position(Handle handle) const {
        return std::find_if(m_opens.begin(), m_opens.end(),
                            [handle](const auto& open) { return handleOf(*open) == handle; });
    }

    std::vector<std::unique_ptr<Open>> m_opens;
};
