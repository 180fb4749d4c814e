/*
 * Measures one fragment in a single pass over its interleaved samples. Each sample is decoded to
 * the 16-bit scale, tested against the clip limits, added to the peak and the sum of squares, and
 * handed to its channel's half-wave tracker. The last half-wave of a channel is still open after
 * the loop, so the trackers are asked for their shares only then.
 */
#include "fragmentlevel.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace level {

namespace {

// One channel's half-waves as its samples come: the clipped samples of the present one, and where they lie. A
// half-wave ends where the sign changes or a sample is zero (digital silence belongs to no half-wave).
class HalfWaves {
public:
    explicit HalfWaves(std::size_t frames) : m_frames(frames) {}

    void hear(std::size_t at, int value, bool clipped) {
        const bool negative = value < 0;
        // A sign change closes the old half-wave and lets the same sample start the next one; a
        // zero closes it and starts none.
        if (m_started && (value == 0 || negative != m_negative)) {
            close(at);
        }
        if (value == 0) {
            return;
        }
        if (!m_started) {
            m_started = true;
            m_first = at;
            m_negative = negative;
        }
        if (clipped) {
            if (m_clipped == 0) {
                m_firstClipped = at;
            }
            m_lastClipped = at;
            ++m_clipped;
        }
    }

    // The fragment ends after `frames` frames.
    double largestShare() {
        if (m_started) {
            close(m_frames);
        }
        return m_largest;
    }

private:
    // `end` is the frame just past the half-wave. A half-wave without a clipped sample leaves the
    // maximum alone.
    void close(std::size_t end) {
        if (m_clipped > 0) {
            const bool openBefore = m_first == 0;
            const bool openAfter = end == m_frames;
            const std::size_t rise = m_firstClipped - m_first;
            const std::size_t fall = end - 1 - m_lastClipped;
            std::size_t length = end - m_first;
            // The fragment's start hides the rise, so the fall is counted twice: clipped frames 0
            // to 3 with the end at 6 give a fall of 2, a length of 4 + 2 x 2 = 8 and a share of
            // 0.5.
            if (openBefore && !openAfter) {
                length = m_clipped + 2 * fall;
            } else if (openAfter && !openBefore) {
                length = m_clipped + 2 * rise;
            } else if (openBefore && openAfter) {
                length = 0;  // all of the fragment in one half-wave: the fragment's share tells more
            }
            if (length > 0) {
                m_largest = std::max(m_largest, std::min(1.0, static_cast<double>(m_clipped) / length));
            }
        }
        // The frame marks need no reset: each is written again before it is read, at the next
        // start and the next first clipped sample.
        m_started = false;
        m_clipped = 0;
    }

    std::size_t m_frames;
    bool m_started = false;
    bool m_negative = false;
    std::size_t m_first = 0;
    std::size_t m_firstClipped = 0;
    std::size_t m_lastClipped = 0;
    int m_clipped = 0;
    double m_largest = 0.0;
};

}  // namespace

FragmentLevel measureFragment(const char* data, std::size_t frames, ChannelLayout layout, SampleSize size) {
    const std::size_t channels = layout == ChannelLayout::Mono ? 1 : 2;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    FragmentLevel level;
    HalfWaves halfWaves[2] = {HalfWaves(frames), HalfWaves(frames)};
    int highest = 0;
    double sumOfSquares = 0.0;
    const std::size_t samples = frames * channels;
    for (std::size_t i = 0; i < samples; ++i) {
        int value = 0;
        bool clipped = false;
        if (size == SampleSize::Bits16) {
            // The bytes are unsigned, so the low one cannot spread a sign into the high one; the
            // cast restores the sign, and 0x00 0x80 becomes -32768.
            value = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
            clipped = std::abs(value) > kClipLimit16;
        } else {
            // Byte 0 becomes -32768 and byte 255 becomes 32512, so both sample sizes share the
            // divisor 32768 below.
            value = (bytes[i] - 128) * 256;
            clipped = bytes[i] > kClipAbove8 || bytes[i] < kClipBelow8;
        }
        const int magnitude = std::abs(value);
        highest = std::max(highest, magnitude);
        sumOfSquares += static_cast<double>(magnitude) * magnitude;
        level.clipped += clipped ? 1 : 0;
        halfWaves[i % channels].hear(i / channels, value, clipped);
    }
    for (std::size_t channel = 0; channel < channels; ++channel) {
        level.halfWaveShare = std::max(level.halfWaveShare, halfWaves[channel].largestShare());
    }
    level.samples = static_cast<int>(samples);
    level.peak = highest / 32768.0;
    level.meanSquare = samples == 0 ? 0.0 : sumOfSquares / (32768.0 * 32768.0) / static_cast<double>(samples);
    return level;
}

}  // namespace level
