// The level of one short fragment of the captured stream, as the automatic level control of gainbird-rec
// ("auto") reads it: how many samples clipped (the limits of cliprun.h), how much of its half-wave the most
// clipped half-wave lost, the highest magnitude and the mean square, all channels together. Full scale is 1.0
// (a 16-bit sample's magnitude over 32768, an 8-bit sample's distance from 128 over 128).
#pragma once

#include <algorithm>
#include <cstddef>

#include "cliprun.h"

namespace level {

struct FragmentLevel {
    int samples = 0;  // samples examined, all channels
    int clipped = 0;  // of these, samples beyond the clip limits
    // The largest share of clipped samples within one half-wave (the samples of one sign between two zero
    // crossings) of a channel. Speech and drums clip in short bursts of a fragment, so the share of the whole
    // fragment hides how far they went above full scale; within its half-wave a burst reads as a sine's would.
    // A half-wave cut off by the fragment's edge is taken as symmetric about its clipped samples.
    double halfWaveShare = 0.0;
    double peak = 0.0;
    double meanSquare = 0.0;

    [[nodiscard]] double clippedShare() const { return samples == 0 ? 0.0 : static_cast<double>(clipped) / samples; }
    // The share that tells the height above full scale: the fragment's, or its most clipped half-wave's.
    [[nodiscard]] double overshootShare() const { return std::max(clippedShare(), halfWaveShare); }
};

// Measures `frames` whole frames at `data` (channels interleaved, 16-bit samples little-endian).
[[nodiscard]] FragmentLevel measureFragment(const char* data, std::size_t frames, ChannelLayout layout,
                                            SampleSize size);

}  // namespace level
