/*
 * Turns multimedia error codes into fixed English sentences and copies them into a caller's
 * buffer. The lookup answers an unknown code with an empty text, and the copying function relies
 * on that to tell known codes from unknown ones.
 */
#include "winmm.h"

#include <algorithm>
#include <cstring>

const char* mmErrorText(MMRESULT code) {
    switch (code) {
        case MMSYSERR_NOERROR:
            return "The command completed successfully.";
        case MMSYSERR_ERROR:
            return "An unspecified error occurred in the sound service.";
        case MMSYSERR_BADDEVICEID:
            return "The device number is out of range.";
        case MMSYSERR_NOTENABLED:
            return "The driver could not be enabled.";
        case MMSYSERR_ALLOCATED:
            return "The device is already in use by another program.";
        case MMSYSERR_INVALHANDLE:
            return "The device handle is not valid.";
        case MMSYSERR_NODRIVER:
            return "There is no driver for this device, or the device has gone away.";
        case MMSYSERR_NOMEM:
            return "Not enough memory for the sound service.";
        case MMSYSERR_NOTSUPPORTED:
            return "The device does not support this function.";
        case MMSYSERR_BADERRNUM:
            return "The error number is not known.";
        case MMSYSERR_INVALFLAG:
            return "A flag that is not valid was passed.";
        case MMSYSERR_INVALPARAM:
            return "A parameter that is not valid was passed.";
        case MMSYSERR_HANDLEBUSY:
            return "The handle is in use by another thread.";
        case MMSYSERR_NODRIVERCB:
            return "The driver did not call back.";
        case WAVERR_BADFORMAT:
            return "The device does not support this wave format.";
        case WAVERR_STILLPLAYING:
            return "Buffers are still queued on the device.";
        case WAVERR_UNPREPARED:
            return "The buffer header has not been prepared.";
        case WAVERR_SYNC:
            return "The device is synchronous and cannot be opened without the synchronous flag.";
        case MIXERR_INVALLINE:
            return "The mixer line is not valid.";
        case MIXERR_INVALCONTROL:
            return "The mixer control is not valid.";
        case MIXERR_INVALVALUE:
            return "The value is out of range for this mixer control.";
        // An empty string rather than null, so that callers can measure and copy it without a
        // test. No known code may have an empty text, since copyErrorText would then report it as
        // unknown.
        default:
            return "";
    }
}

MMRESULT copyErrorText(MMRESULT code, char* text, UINT cchText) {
    // A size of zero has no room even for the final zero, and `cchText - 1` below would wrap round
    // to a huge length.
    if (text == nullptr || cchText == 0) {
        return MMSYSERR_INVALPARAM;
    }
    const char* source = mmErrorText(code);
    // A long text is cut to fit: with a buffer of 8, "The device number is out of range." becomes
    // "The dev" and the final zero.
    const std::size_t length = std::min<std::size_t>(std::strlen(source), cchText - 1);
    std::memcpy(text, source, length);
    text[length] = '\0';
    // An unknown code still leaves a valid empty string in the buffer. A shortened text counts as
    // success.
    return source[0] == '\0' ? MMSYSERR_BADERRNUM : MMSYSERR_NOERROR;
}
