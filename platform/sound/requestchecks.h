// The checks every backend makes on what a call is given (headers in both directions, open requests), so that
// the virtual card and a real server answer a faulty call with the same result code.
//
// Each returns MMSYSERR_NOERROR when the record may be used, else the code the call fails with; the checks
// that change a header change it only when they succeed.
#pragma once

#include "winmm.h"

enum class WaveDirection { In, Out };

// The header pointer and the size the caller gave: a null header or another size than sizeof(WAVEHDR) gives
// MMSYSERR_INVALPARAM.
[[nodiscard]] MMRESULT checkHeader(const WAVEHDR* header, UINT size);

// The prepare call: sets WHDR_PREPARED (and clears WHDR_DONE); a header still queued gives
// WAVERR_STILLPLAYING.
[[nodiscard]] MMRESULT prepareHeader(WAVEHDR* header, UINT size);

// The unprepare call: clears WHDR_PREPARED; a header that was never prepared succeeds, one still queued gives
// WAVERR_STILLPLAYING.
[[nodiscard]] MMRESULT unprepareHeader(WAVEHDR* header, UINT size);

// Whether a checked header may be queued: unprepared gives WAVERR_UNPREPARED, already queued
// WAVERR_STILLPLAYING, a buffer length without a buffer MMSYSERR_INVALPARAM. An input buffer must also have
// room for something (MMSYSERR_INVALPARAM); an empty output header is played at once.
[[nodiscard]] MMRESULT checkQueueable(const WAVEHDR* header, WaveDirection direction);

// The format, window and flags of an open call: no format gives MMSYSERR_INVALPARAM, an unknown flag
// MMSYSERR_INVALFLAG, CALLBACK_WINDOW without a window MMSYSERR_INVALPARAM (a format query needs none).
[[nodiscard]] MMRESULT checkOpenRequest(const WAVEFORMATEX* format, HWND window, DWORD flags);

// The handle pointer, window and flags of a mixerOpen call: a flag other than CALLBACK_WINDOW gives
// MMSYSERR_INVALFLAG, no handle pointer or CALLBACK_WINDOW without a window MMSYSERR_INVALPARAM.
[[nodiscard]] MMRESULT checkMixerOpenRequest(const HMIXER* handle, HWND window, DWORD flags);
