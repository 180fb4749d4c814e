#include "cliprun.h"

#include <algorithm>
#include <cstddef>

namespace level {

namespace {

// Run counter and block maximum of one channel. Written with a mask rather than branches: where a signal
// clips, whether the next sample clips is unpredictable, so the step takes no branch on it and a block takes
// the same time whatever it holds.
struct ChannelRun {
    std::uint16_t run = 0;
    std::uint16_t longest = 0;

    void step(bool clipped) {
        const auto keep = static_cast<std::uint16_t>(-static_cast<int>(clipped));  // all ones when clipped
        // A sample that is not clipped ends the run and offers its length; a clipped one offers 0.
        longest = std::max(longest, static_cast<std::uint16_t>(run & ~keep));
        run = static_cast<std::uint16_t>((run + 1) & keep);
    }
};

bool clippedAt16(const unsigned char* sample) {
    const int value = static_cast<std::int16_t>(sample[0] | (sample[1] << 8));
    return value > kClipLimit16 || value < -kClipLimit16;
}

bool clippedAt8(const unsigned char* sample) {
    const int value = sample[0];
    return value > kClipAbove8 || value < kClipBelow8;
}

template <int Channels, int BytesPerSample>
BlockRuns countRuns(const unsigned char* data, std::uint16_t bytes) {
    constexpr std::size_t frameBytes = std::size_t{Channels} * BytesPerSample;
    const std::size_t frames = bytes / frameBytes;
    ChannelRun left;
    ChannelRun right;
    for (std::size_t f = 0; f < frames; ++f) {
        const unsigned char* frame = data + f * frameBytes;
        if constexpr (BytesPerSample == 2) {
            left.step(clippedAt16(frame));
        } else {
            left.step(clippedAt8(frame));
        }
        if constexpr (Channels == 2) {
            if constexpr (BytesPerSample == 2) {
                right.step(clippedAt16(frame + 2));
            } else {
                right.step(clippedAt8(frame + 1));
            }
        }
    }
    return BlockRuns{left.longest, right.longest};
}

}  // namespace

BlockRuns countClippedRuns(const char* block, std::uint16_t bytes, ChannelLayout layout, SampleSize size) {
    if (block == nullptr) {
        return {};
    }
    const auto* data = reinterpret_cast<const unsigned char*>(block);
    const bool stereo = layout == ChannelLayout::Stereo;
    if (size == SampleSize::Bits16) {
        return stereo ? countRuns<2, 2>(data, bytes) : countRuns<1, 2>(data, bytes);
    }
    return stereo ? countRuns<2, 1>(data, bytes) : countRuns<1, 1>(data, bytes);
}

}  // namespace level
