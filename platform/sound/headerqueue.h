// The headers an open wave stream holds, in queue order, for either direction and either backend.
//
// push marks a header queued (WHDR_INQUEUE set, WHDR_DONE cleared); handBack takes the header at the front,
// marks it done (WHDR_DONE set, WHDR_INQUEUE cleared) and posts it to the stream's window. Its slots are
// reserved up front so that queueing and handing back headers does not allocate; it grows only when a caller
// queues more headers than ever before. The owner keeps its own lock around every call.
#pragma once

#include <cstddef>
#include <vector>

#include "hiddenwindow.h"
#include "winmm.h"

class HeaderQueue {
public:
    HeaderQueue();

    [[nodiscard]] bool empty() const { return m_size == 0; }
    [[nodiscard]] std::size_t size() const { return m_size; }
    [[nodiscard]] WAVEHDR* front() const { return m_slots[m_head]; }

    void push(WAVEHDR* header);
    // Posts `message` (wParam `handle`, lParam the header) to `window`; a null window gets nothing.
    void handBack(HWND window, UINT message, WPARAM handle);
    // Hands back every queued header, in queue order.
    void handBackAll(HWND window, UINT message, WPARAM handle);

private:
    WAVEHDR* pop();

    std::vector<WAVEHDR*> m_slots;
    std::size_t m_head = 0;
    std::size_t m_size = 0;
};
