/*
 * Maps a device number to a list index and decides whether a wave format is acceptable, without
 * keeping any state.
 */
#include "virtualstream.h"

std::optional<std::size_t> virtualDeviceIndex(UINT id, std::size_t count) {
    const std::size_t index = id == WAVE_MAPPER ? 0 : id;
    // An empty list has no index 0, so even the mapper fails here.
    if (index >= count) {
        return std::nullopt;
    }
    return index;
}

bool virtualFormatAcceptable(const WAVEFORMATEX& format) {
    if (format.wFormatTag != WAVE_FORMAT_PCM) {
        return false;
    }
    if (format.nChannels != 1 && format.nChannels != 2) {
        return false;
    }
    if (format.wBitsPerSample != 8 && format.wBitsPerSample != 16) {
        return false;
    }
    if (format.nSamplesPerSec < 1 || format.nSamplesPerSec > 65535) {
        return false;
    }
    // 16-bit stereo gives 4 bytes, so 44100 Hz must state 176400 bytes per second.
    const auto blockAlign = static_cast<DWORD>(format.nChannels * format.wBitsPerSample / 8);
    return format.nBlockAlign == blockAlign && format.nAvgBytesPerSec == format.nSamplesPerSec * blockAlign;
}
