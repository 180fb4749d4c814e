// A hidden window that records every message posted to it, for tests of what a device reports.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "hiddenwindow.h"

struct Posted {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Posted&) const = default;
};

class Inbox {
public:
    Inbox() : m_window(AllocateHWnd([this](UINT m, WPARAM w, LPARAM l) { m_messages.push_back({m, w, l}); })) {}

    [[nodiscard]] HWND hwnd() const { return m_window.get(); }

    // Delivers what is pending and returns it, oldest first.
    std::vector<Posted> take() {
        ProcessMessages();
        return std::exchange(m_messages, {});
    }

private:
    std::vector<Posted> m_messages;
    std::unique_ptr<HiddenWindow> m_window;
};
