// The mixer side of a virtual card: the mixer-call checks and handles around its VirtualMixerState, and the
// change messages to every open handle of a mixer.
//
// A handle opened with CALLBACK_WINDOW gets MM_MIXM_CONTROL_CHANGE (wParam the handle, lParam the control
// id) for every value that changes, by this program's writes or another's (announce), until it is closed.
// Calls come from the card, on its thread, after it counted them.
#pragma once

#include <memory>
#include <vector>

#include "openhandles.h"
#include "virtualmixerstate.h"

class VirtualMixers {
public:
    VirtualMixers(const std::vector<VirtualMixer>& mixers, std::size_t inputCount);

    [[nodiscard]] VirtualMixerState& state() { return m_state; }
    [[nodiscard]] const VirtualMixerState& state() const { return m_state; }

    [[nodiscard]] UINT count() const { return static_cast<UINT>(m_state.mixerCount()); }
    MMRESULT caps(UINT id, MIXERCAPSA* caps, UINT size) const;
    MMRESULT open(HMIXER* handle, UINT id, HWND window, DWORD flags);
    MMRESULT lineInfo(HMIXER handle, MIXERLINEA* line, DWORD flags) const;
    MMRESULT lineControls(HMIXER handle, MIXERLINECONTROLSA* request, DWORD flags) const;
    MMRESULT read(HMIXER handle, MIXERCONTROLDETAILS* details, DWORD flags);
    // The write's outcome, with the mixer it went to; a changed value is announced already.
    struct Write {
        VirtualMixerState::Write outcome;
        UINT mixer = 0;
    };
    Write write(HMIXER handle, MIXERCONTROLDETAILS* details, DWORD flags);
    MMRESULT close(HMIXER handle);
    [[nodiscard]] int openCount() const { return static_cast<int>(m_opens.size()); }

    // Posts the change of control `controlId` of mixer `mixer` to every open handle of it.
    void announce(UINT mixer, DWORD controlId) const;

private:
    struct Open {
        UINT mixer = 0;
        HWND window = nullptr;
    };

    VirtualMixerState m_state;
    OpenHandles<Open, HMIXER> m_opens;
};
