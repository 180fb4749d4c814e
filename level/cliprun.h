// Clipped-run counting of one captured block, and the overload totals it feeds.
//
// A sample is clipped when it sits at the edge of the sample range: a 16-bit sample above 32700 or below -32700,
// an unsigned 8-bit sample above 250 or below 5 (the limits themselves are not clipped). Per channel the block
// yields the length of its longest finished run of consecutive clipped samples: a run ends at the first sample
// that is not clipped; a run still open at the end of the block is dropped and does not carry into the next.
// The block handler shows these two numbers and adds them to the overload totals, which the level control
// consumes on its next tick.
#pragma once

#include <cstdint>

namespace level {

enum class ChannelLayout : std::uint8_t { Mono, Stereo };
enum class SampleSize : std::uint8_t { Bits8, Bits16 };

inline constexpr int kClipLimit16 = 32700;  // |sample| above this is clipped (16-bit, signed)
inline constexpr int kClipAbove8 = 250;     // an 8-bit sample above this is clipped
inline constexpr int kClipBelow8 = 5;       // an 8-bit sample below this is clipped

// The longest finished clipped run of the left (channel 0) and right (channel 1) channel of one block. The
// right count stays 0 for mono.
struct BlockRuns {
    std::uint16_t left = 0;
    std::uint16_t right = 0;
    bool operator==(const BlockRuns&) const = default;
};

// Counts the clipped runs of a block of `bytes` bytes at `block`, channels interleaved (left first), 16-bit
// samples little-endian. Only whole frames are examined; a block shorter than one frame counts 0 and 0. One pass,
// no allocation. The byte count is 16-bit like the block handler's, so no run can outgrow the 16-bit counters.
[[nodiscard]] BlockRuns countClippedRuns(const char* block, std::uint16_t bytes, ChannelLayout layout, SampleSize size);

// Adds a block's longest run to an overload total; the 16-bit total wraps modulo 65536.
[[nodiscard]] constexpr std::uint16_t addToOverloadTotal(std::uint16_t total, std::uint16_t blockRun) {
    return static_cast<std::uint16_t>(total + blockRun);
}

}  // namespace level
