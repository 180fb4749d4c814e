/*
 * Each check tests one condition after another and returns at the first failure, so the order of
 * the tests decides which code a doubly faulty call gets. prepareHeader and unprepareHeader run
 * checkHeader before they read a flag. checkQueueable reads its header at once, so checkHeader
 * must have passed first.
 */
#include "requestchecks.h"

namespace {

constexpr DWORD kKnownOpenFlags = WAVE_FORMAT_QUERY | WAVE_ALLOWSYNC | CALLBACK_WINDOW;

}  // namespace

MMRESULT checkHeader(const WAVEHDR* header, UINT size) {
    return header == nullptr || size != sizeof(WAVEHDR) ? MMSYSERR_INVALPARAM : MMSYSERR_NOERROR;
}

MMRESULT prepareHeader(WAVEHDR* header, UINT size) {
    if (const MMRESULT bad = checkHeader(header, size)) {
        return bad;
    }
    if ((header->dwFlags & WHDR_INQUEUE) != 0) {
        return WAVERR_STILLPLAYING;
    }
    // A header that comes back with WHDR_DONE leaves with WHDR_PREPARED in its place; flags other
    // than these two are kept.
    header->dwFlags = (header->dwFlags | WHDR_PREPARED) & ~WHDR_DONE;
    return MMSYSERR_NOERROR;
}

MMRESULT unprepareHeader(WAVEHDR* header, UINT size) {
    if (const MMRESULT bad = checkHeader(header, size)) {
        return bad;
    }
    if ((header->dwFlags & WHDR_INQUEUE) != 0) {
        return WAVERR_STILLPLAYING;
    }
    header->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT checkQueueable(const WAVEHDR* header, WaveDirection direction) {
    if ((header->dwFlags & WHDR_PREPARED) == 0) {
        return WAVERR_UNPREPARED;
    }
    if ((header->dwFlags & WHDR_INQUEUE) != 0) {
        return WAVERR_STILLPLAYING;
    }
    // Only a length without a buffer fails here, so a null lpData with length 0 still passes for
    // output.
    if (header->lpData == nullptr && header->dwBufferLength > 0) {
        return MMSYSERR_INVALPARAM;
    }
    if (direction == WaveDirection::In && header->dwBufferLength == 0) {
        return MMSYSERR_INVALPARAM;
    }
    return MMSYSERR_NOERROR;
}

MMRESULT checkOpenRequest(const WAVEFORMATEX* format, HWND window, DWORD flags) {
    if (format == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    if ((flags & ~kKnownOpenFlags) != 0) {
        return MMSYSERR_INVALFLAG;
    }
    if ((flags & CALLBACK_WINDOW) != 0 && window == nullptr && (flags & WAVE_FORMAT_QUERY) == 0) {
        return MMSYSERR_INVALPARAM;
    }
    return MMSYSERR_NOERROR;
}

MMRESULT checkMixerOpenRequest(const HMIXER* handle, HWND window, DWORD flags) {
    // Flags are tested before the pointer here: a null handle with an unknown flag gives
    // MMSYSERR_INVALFLAG, while checkOpenRequest tests its pointer first and gives
    // MMSYSERR_INVALPARAM.
    if ((flags & ~CALLBACK_WINDOW) != 0) {
        return MMSYSERR_INVALFLAG;
    }
    if (handle == nullptr || ((flags & CALLBACK_WINDOW) != 0 && window == nullptr)) {
        return MMSYSERR_INVALPARAM;
    }
    return MMSYSERR_NOERROR;
}
