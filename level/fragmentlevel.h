// The level of one short fragment of the captured stream, as the automatic level control of gainbird-rec
// ("auto") reads it: how many samples clipped (the limits of cliprun.h), the highest magnitude and the mean
// square, all channels together. Full scale is 1.0 (a 16-bit sample's magnitude over 32768, an 8-bit sample's
// distance from 128 over 128).
#pragma once

#include <cstddef>

#include "cliprun.h"

namespace level {

struct FragmentLevel {
    int samples = 0;  // samples examined, all channels
    int clipped = 0;  // of these, samples beyond the clip limits
    double peak = 0.0;
    double meanSquare = 0.0;

    [[nodiscard]] double clippedShare() const { return samples == 0 ? 0.0 : static_cast<double>(clipped) / samples; }
};

// Measures `frames` whole frames at `data` (channels interleaved, 16-bit samples little-endian).
[[nodiscard]] FragmentLevel measureFragment(const char* data, std::size_t frames, ChannelLayout layout,
                                            SampleSize size);

}  // namespace level
