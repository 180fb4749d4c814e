#include "fragmentlevel.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace level {

FragmentLevel measureFragment(const char* data, std::size_t frames, ChannelLayout layout, SampleSize size) {
    const std::size_t channels = layout == ChannelLayout::Mono ? 1 : 2;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    FragmentLevel level;
    int highest = 0;
    double sumOfSquares = 0.0;
    const std::size_t samples = frames * channels;
    for (std::size_t i = 0; i < samples; ++i) {
        int magnitude = 0;
        bool clipped = false;
        if (size == SampleSize::Bits16) {
            const int value = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
            magnitude = std::abs(value);
            clipped = magnitude > kClipLimit16;
        } else {
            const int value = bytes[i];
            magnitude = std::abs(value - 128) * 256;
            clipped = value > kClipAbove8 || value < kClipBelow8;
        }
        highest = std::max(highest, magnitude);
        sumOfSquares += static_cast<double>(magnitude) * magnitude;
        level.clipped += clipped ? 1 : 0;
    }
    level.samples = static_cast<int>(samples);
    level.peak = highest / 32768.0;
    level.meanSquare = samples == 0 ? 0.0 : sumOfSquares / (32768.0 * 32768.0) / static_cast<double>(samples);
    return level;
}

}  // namespace level
