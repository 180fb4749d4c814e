/*
 * Converts between winmm's integer scales and libpulse's volumes and float levels, then applies
 * that per channel. The read and write functions choose among the same three cases: one value for
 * all channels, one per channel, or a left/right pair. They do not check the count themselves, so
 * channelCountAccepted() has to come first; a count it refuses would land in the left/right case.
 */
#include "pulsevolume.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace pulse {

namespace {

std::uint64_t roundedRatio(std::uint64_t value, std::uint64_t multiplier, std::uint64_t divisor) {
    // Adding half the divisor turns truncating division into rounding to the nearest. Mixer value
    // 32768 gives (32768 * 65536 + 32767) / 65535 = 32769, and the inverse brings 32769 back to
    // 32768.
    return (value * multiplier + divisor / 2) / divisor;
}

pa_channel_map stereoMap() {
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    return map;
}

// The index of `position` in `map`, else `fallback`.
unsigned channelAt(const pa_channel_map& map, pa_channel_position_t position, unsigned fallback) {
    for (unsigned c = 0; c < map.channels; ++c) {
        if (map.map[c] == position) {
            return c;
        }
    }
    return fallback;
}

}  // namespace

pa_volume_t volumeFromMixer(DWORD value) {
    // Larger values are clamped first, so a mixer value can never ask for more than 100 %.
    return static_cast<pa_volume_t>(roundedRatio(std::min(value, kMixerMax), PA_VOLUME_NORM, kMixerMax));
}

DWORD mixerFromVolume(pa_volume_t volume) {
    return static_cast<DWORD>(roundedRatio(std::min<pa_volume_t>(volume, PA_VOLUME_NORM), kMixerMax, PA_VOLUME_NORM));
}

DWORD meterFromLevel(float level) {
    // Written as a negated comparison so that NaN also ends up as 0, along with silence and
    // negative levels.
    if (!(level > 0.0f)) {
        return 0;
    }
    // Levels above full scale are cut to 1.0. Halves round away from zero: 0.5 gives 16383.5 and
    // so 16384.
    return static_cast<DWORD>(std::lround(std::min(level, 1.0f) * static_cast<float>(kMeterMax)));
}

bool channelCountAccepted(DWORD count, unsigned deviceChannels) {
    // A six-channel device takes 1, 2 or 6 values; a mono device takes only 1.
    return count == 1 || count == deviceChannels || (count == 2 && deviceChannels > 2);
}

void readVolume(const pa_cvolume& volume, const pa_channel_map& map, DWORD count, DWORD* values) {
    if (count == 1) {
        values[0] = mixerFromVolume(pa_cvolume_max(&volume));
    } else if (count == volume.channels) {
        for (unsigned c = 0; c < count; ++c) {
            values[c] = mixerFromVolume(volume.values[c]);
        }
    } else {
        pa_cvolume stereo = volume;
        const pa_channel_map to = stereoMap();
        // The remap changes its argument in place, so it works on a copy of the device's volume.
        pa_cvolume_remap(&stereo, &map, &to);
        values[0] = mixerFromVolume(stereo.values[0]);
        values[1] = mixerFromVolume(stereo.values[1]);
    }
}

pa_cvolume writtenVolume(const pa_cvolume& current, const pa_channel_map& map, DWORD count, const DWORD* values) {
    pa_cvolume result = current;
    if (count == 1) {
        // Sets all channels alike, so any balance between them is lost.
        pa_cvolume_set(&result, current.channels, volumeFromMixer(values[0]));
    } else if (count == current.channels) {
        for (unsigned c = 0; c < count; ++c) {
            result.values[c] = volumeFromMixer(values[c]);
        }
    } else {
        pa_cvolume stereo;
        stereo.channels = 2;
        stereo.values[0] = volumeFromMixer(values[0]);
        stereo.values[1] = volumeFromMixer(values[1]);
        const pa_channel_map from = stereoMap();
        // Starts as the stereo pair; the remap then widens it in place to the device's channels.
        result = stereo;
        pa_cvolume_remap(&result, &from, &map);
    }
    return result;
}

void readLevels(const float* levels, const pa_channel_map& map, DWORD count, DWORD* values) {
    if (count == 1) {
        float loudest = 0.0f;
        for (unsigned c = 0; c < map.channels; ++c) {
            loudest = std::max(loudest, levels[c]);
        }
        values[0] = meterFromLevel(loudest);
    } else if (count == map.channels) {
        for (unsigned c = 0; c < count; ++c) {
            values[c] = meterFromLevel(levels[c]);
        }
    } else {
        // The fallbacks 0 and 1 are valid indexes, as this case needs more than two channels.
        values[0] = meterFromLevel(levels[channelAt(map, PA_CHANNEL_POSITION_FRONT_LEFT, 0)]);
        values[1] = meterFromLevel(levels[channelAt(map, PA_CHANNEL_POSITION_FRONT_RIGHT, 1)]);
    }
}

}  // namespace pulse
