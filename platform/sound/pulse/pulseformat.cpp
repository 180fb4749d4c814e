/*
 * Translates between wave-API records and libpulse types with stateless functions: a format is
 * accepted only if all its fields agree, errors are folded into a few result codes, and names are
 * cut to fit.
 */
#include "pulseformat.h"

#include <algorithm>
#include <cstring>

namespace pulse {

std::optional<pa_sample_spec> sampleSpecOf(const WAVEFORMATEX& format) {
    if (format.wFormatTag != WAVE_FORMAT_PCM || format.nChannels == 0) {
        return std::nullopt;
    }
    pa_sample_spec sampleSpec{};
    switch (format.wBitsPerSample) {
        case 8:
            sampleSpec.format = PA_SAMPLE_U8;
            break;
        case 16:
            sampleSpec.format = PA_SAMPLE_S16LE;
            break;
        case 24:
            sampleSpec.format = PA_SAMPLE_S24LE;
            break;
        case 32:
            sampleSpec.format = PA_SAMPLE_S32LE;
            break;
        default:
            return std::nullopt;
    }
    // Too many channels become 0, which the validity check below rejects. A plain cast would wrap:
    // 258 would pass as 2.
    sampleSpec.channels = static_cast<std::uint8_t>(format.nChannels > PA_CHANNELS_MAX ? 0 : format.nChannels);
    sampleSpec.rate = format.nSamplesPerSec;
    if (pa_sample_spec_valid(&sampleSpec) == 0) {
        return std::nullopt;
    }
    // The derived fields must agree with the rest: 16-bit stereo at 44100 Hz needs a block of 4
    // bytes and 176400 bytes per second.
    const auto blockAlign = static_cast<DWORD>(pa_frame_size(&sampleSpec));
    if (format.nBlockAlign != blockAlign || format.nAvgBytesPerSec != blockAlign * format.nSamplesPerSec) {
        return std::nullopt;
    }
    return sampleSpec;
}

pa_channel_map channelMapOf(unsigned channels) {
    pa_channel_map map;
    // Extending gives channels beyond the known layouts auxiliary positions. If no map can be
    // built, the result is an initialized map with no channels.
    if (pa_channel_map_init_extend(&map, channels, PA_CHANNEL_MAP_WAVEEX) == nullptr) {
        pa_channel_map_init(&map);
    }
    return map;
}

MMRESULT openResultOf(int error) {
    switch (error) {
        case PA_ERR_NOENTITY:
        case PA_ERR_KILLED:
        case PA_ERR_CONNECTIONREFUSED:
        case PA_ERR_CONNECTIONTERMINATED:
        case PA_ERR_BADSTATE:
            return MMSYSERR_NODRIVER;
        case PA_ERR_INVALID:
        case PA_ERR_NOTSUPPORTED:
        case PA_ERR_TOOLARGE:
            return WAVERR_BADFORMAT;
        case PA_ERR_BUSY:
        case PA_ERR_EXIST:
            return MMSYSERR_ALLOCATED;
        // Errors without a case, such as PA_ERR_TIMEOUT and PA_ERR_ACCESS, end here.
        default:
            return MMSYSERR_ERROR;
    }
}

void copyName(char* target, std::size_t capacity, const std::string& name) {
    // `capacity` must be at least 1, as one byte is kept for the terminator.
    std::size_t length = std::min(name.size(), capacity - 1);
    // UTF-8 continuation bytes look like 10xxxxxx. If the first byte left out is one, the cut
    // splits a character, so it moves back to that character's lead byte. With a capacity of 8 and
    // a two-byte character at bytes 6 and 7, the length goes from 7 to 6. A name that fits whole
    // skips this.
    while (length > 0 && length < name.size() && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) {
        --length;
    }
    std::memcpy(target, name.data(), length);
    target[length] = '\0';
}

}  // namespace pulse
