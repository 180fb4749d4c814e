/*
 * Default answers for the calls a backend may leave out, plus the error texts both wave directions
 * take from copyErrorText. The mixer defaults agree with each other: the count is 0, so any mixer
 * number is out of range and any handle invalid. None of the defaults writes to its output
 * arguments.
 */
#include "soundservice.h"

#include <cmath>
#include <limits>

MMRESULT SoundService::waveInGetErrorTextA(MMRESULT mmrError, char* pszText, UINT cchText) {
    return copyErrorText(mmrError, pszText, cchText);
}

// *pcFrames is left untouched, so a caller must look at the result before reading it.
MMRESULT SoundService::waveInGetLostFrames(HWAVEIN /*hwi*/, std::uint64_t* /*pcFrames*/) {
    return MMSYSERR_NOTSUPPORTED;
}

MMRESULT SoundService::waveOutGetErrorTextA(MMRESULT mmrError, char* pszText, UINT cchText) {
    return copyErrorText(mmrError, pszText, cchText);
}

UINT SoundService::mixerGetNumDevs() {
    return 0;
}

MMRESULT SoundService::mixerGetDevCapsA(UINT /*uMxId*/, MIXERCAPSA* /*pmxcaps*/, UINT /*cbmxcaps*/) {
    return MMSYSERR_BADDEVICEID;
}

MMRESULT SoundService::mixerOpen(HMIXER* /*phmx*/, UINT /*uMxId*/, HWND /*hwndCallback*/, DWORD_PTR /*dwInstance*/,
                                 DWORD /*fdwOpen*/) {
    return MMSYSERR_BADDEVICEID;
}

MMRESULT SoundService::mixerGetLineInfoA(HMIXER /*hmx*/, MIXERLINEA* /*pmxl*/, DWORD /*fdwInfo*/) {
    return MMSYSERR_INVALHANDLE;
}

MMRESULT SoundService::mixerGetLineControlsA(HMIXER /*hmx*/, MIXERLINECONTROLSA* /*pmxlc*/, DWORD /*fdwControls*/) {
    return MMSYSERR_INVALHANDLE;
}

MMRESULT SoundService::mixerGetControlDetailsA(HMIXER /*hmx*/, MIXERCONTROLDETAILS* /*pmxcd*/, DWORD /*fdwDetails*/) {
    return MMSYSERR_INVALHANDLE;
}

MMRESULT SoundService::mixerSetControlDetails(HMIXER /*hmx*/, MIXERCONTROLDETAILS* /*pmxcd*/, DWORD /*fdwDetails*/) {
    return MMSYSERR_INVALHANDLE;
}

MMRESULT SoundService::mixerClose(HMIXER /*hmx*/) {
    return MMSYSERR_INVALHANDLE;
}

std::optional<MixerLineAddress> SoundService::waveInMixerLine(UINT /*uDeviceID*/) {
    return std::nullopt;
}

// 65535 gives 0 dB, 32768 about -6.02 dB and 6554 about -20 dB. The divisor is a double on
// purpose: integer division would make every value below 65535 zero.
double SoundService::volumeDecibels(WORD value) const {
    constexpr double kFullVolume = 65535.0;
    return value == 0 ? -std::numeric_limits<double>::infinity() : 20.0 * std::log10(value / kFullVolume);
}
