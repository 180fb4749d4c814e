/*
 * Puts handle and argument checks in front of the mixer state. open records which mixer and window
 * a handle stands for; later calls look the handle up, then check the pointer, then the flags, and
 * pass the recorded mixer number on to the state. A write that changes a value is announced before
 * it returns, to the writer's own handle as well.
 */
#include "virtualmixers.h"

#include "hiddenwindow.h"
#include "requestchecks.h"

VirtualMixers::VirtualMixers(const std::vector<VirtualMixer>& mixers, std::size_t inputCount)
    : m_state(mixers, inputCount) {}

MMRESULT VirtualMixers::caps(UINT id, MIXERCAPSA* caps, UINT size) const {
    // The state indexes its mixers with this id unchecked, so the range test has to come first.
    if (id >= m_state.mixerCount()) {
        return MMSYSERR_BADDEVICEID;
    }
    if (caps == nullptr || size != sizeof(MIXERCAPSA)) {
        return MMSYSERR_INVALPARAM;
    }
    m_state.caps(id, *caps);
    return MMSYSERR_NOERROR;
}

MMRESULT VirtualMixers::open(HMIXER* handle, UINT id, HWND window, DWORD flags) {
    if (id >= m_state.mixerCount()) {
        return MMSYSERR_BADDEVICEID;
    }
    if (const MMRESULT bad = checkMixerOpenRequest(handle, window, flags)) {
        return bad;
    }
    auto open = std::make_unique<Open>();
    open->mixer = id;
    open->window = (flags & CALLBACK_WINDOW) != 0 ? window : nullptr;
    *handle = m_opens.add(std::move(open));
    return MMSYSERR_NOERROR;
}

MMRESULT VirtualMixers::lineInfo(HMIXER handle, MIXERLINEA* line, DWORD flags) const {
    const Open* open = m_opens.find(handle);
    if (open == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (line == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    return m_state.lineInfo(open->mixer, *line, flags);
}

MMRESULT VirtualMixers::lineControls(HMIXER handle, MIXERLINECONTROLSA* request, DWORD flags) const {
    const Open* open = m_opens.find(handle);
    if (open == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (request == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    // Only the request for all controls of a line is served; asking by id or by type ends here.
    if (flags != MIXER_GETLINECONTROLSF_ALL) {
        return MMSYSERR_INVALFLAG;
    }
    return m_state.lineControls(open->mixer, *request);
}

MMRESULT VirtualMixers::read(HMIXER handle, MIXERCONTROLDETAILS* details, DWORD flags) {
    const Open* open = m_opens.find(handle);
    if (open == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (details == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    if (flags != MIXER_GETCONTROLDETAILSF_VALUE) {
        return MMSYSERR_INVALFLAG;
    }
    return m_state.read(open->mixer, *details);
}

VirtualMixers::Write VirtualMixers::write(HMIXER handle, MIXERCONTROLDETAILS* details, DWORD flags) {
    Write write;
    const Open* open = m_opens.find(handle);
    if (open == nullptr) {
        write.outcome.result = MMSYSERR_INVALHANDLE;
        return write;
    }
    if (details == nullptr) {
        write.outcome.result = MMSYSERR_INVALPARAM;
        return write;
    }
    if (flags != MIXER_SETCONTROLDETAILSF_VALUE) {
        write.outcome.result = MMSYSERR_INVALFLAG;
        return write;
    }
    // Filled in only once the checks have passed. After the failures above it stays 0, which is
    // also a real mixer number, so look at the result first.
    write.mixer = open->mixer;
    write.outcome = m_state.write(open->mixer, *details);
    if (write.outcome.changed) {
        announce(write.mixer, details->dwControlID);
    }
    return write;
}

MMRESULT VirtualMixers::close(HMIXER handle) {
    return m_opens.erase(handle) ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
}

void VirtualMixers::announce(UINT mixer, DWORD controlId) const {
    for (const auto& open : m_opens) {
        if (open->mixer == mixer) {
            // Posting returns without waiting for the window to handle the message, so no handler
            // runs in the middle of this loop and changes m_opens.
            PostMessageA(open->window, MM_MIXM_CONTROL_CHANGE, reinterpret_cast<WPARAM>(open.get()),
                         static_cast<LPARAM>(controlId));
        }
    }
}
