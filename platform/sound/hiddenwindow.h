// Hidden windows and posted messages: the one path by which devices and the component's own follow-up
// requests reach the GUI thread.
//
// - AllocateHWnd (GUI thread) makes a hidden window bound to a handler (message, wParam, lParam); the window
//   lives on the thread that made it and is released with its unique_ptr (DeallocateHWnd). Messages still
//   pending for a window are dropped when it goes.
// - PostMessageA may be called from any thread while the window is alive; the handler runs later on the
//   window's thread. Messages posted to any hidden windows of one thread are delivered first in, first out,
//   at one priority, whichever window they go to.
// - ProcessMessages (GUI thread) delivers the messages that are pending, including those posted while it
//   runs, and returns when none is left.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "winmm.h"

class HiddenWindow final : public QObject {
public:
    using Handler = std::function<void(UINT message, WPARAM wParam, LPARAM lParam)>;

    explicit HiddenWindow(Handler handler);
    ~HiddenWindow() override;

protected:
    bool event(QEvent* event) override;

private:
    Handler m_handler;
};

[[nodiscard]] std::unique_ptr<HiddenWindow> AllocateHWnd(HiddenWindow::Handler handler);
// Releases a hidden window and drops the messages still pending for it.
void DeallocateHWnd(std::unique_ptr<HiddenWindow>& window);

// Posts a message to `window`; returns false when there is no window.
bool PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Delivers the pending messages of the calling thread, then returns.
void ProcessMessages();
