// The known signal that feeder.py writes into the private server's pipe sources, and the check that a
// recording holds an unbroken run of it.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace testsignal {

// Same as feeder.py: frame n (counted modulo kPeriod from the feeder's first frame) is made from mix(n).
inline constexpr std::uint32_t kPeriod = 1u << 20;

inline std::uint32_t mix(std::uint32_t n) {
    std::uint32_t x = n * 0x9E3779B1u;
    x ^= x >> 16;
    x *= 0x85EBCA6Bu;
    x ^= x >> 13;
    return x;
}

enum class Kind { Stereo16, Mono8 };

inline std::size_t frameBytes(Kind kind) {
    return kind == Kind::Stereo16 ? 4 : 1;
}

// The bytes of frame n as the source delivers them (16-bit little-endian left then right, or one u8 sample).
inline void frame(Kind kind, std::uint32_t n, unsigned char* out) {
    const std::uint32_t x = mix(n % kPeriod);
    if (kind == Kind::Mono8) {
        out[0] = static_cast<unsigned char>(x >> 24);
        return;
    }
    const auto right = static_cast<std::uint16_t>(static_cast<std::int16_t>(((x >> 16) & 0x3F) - 32));
    out[0] = static_cast<unsigned char>(x & 0xFF);
    out[1] = static_cast<unsigned char>((x >> 8) & 0xFF);
    out[2] = static_cast<unsigned char>(right & 0xFF);
    out[3] = static_cast<unsigned char>(right >> 8);
}

struct Check {
    std::size_t frames = 0;              // frames in the recording
    std::size_t leadingSilence = 0;      // silent frames before the signal began (a source that was not fed yet)
    std::optional<std::uint32_t> start;  // signal frame of the first frame after the silence
    std::size_t matched = 0;             // signal frames from there on that follow the signal without a break
    std::size_t starvedSilence = 0;      // silent frames the server put where the feeder fell behind
    std::string problem;                 // empty when every frame matched
};

// Finds where `data` (whole frames of `kind`) enters the signal and checks that every frame from there on is
// the next one: a lost, repeated, reordered or altered frame ends the match and is described in `problem`.
// Silence before the signal began is allowed. Silence after it is a fault, except where the feeder fell behind
// (`starved`: the signal frames it wrote late, as feeder.py logs them): a source whose fifo ran dry gives
// silence there (PipeWire does), so silence that starts exactly before such a frame is the server's, and the
// signal must go on with that very frame after it (or the recording end in it).
inline Check check(Kind kind, const std::vector<unsigned char>& data, const std::vector<std::uint32_t>& starved = {}) {
    Check result;
    const std::size_t size = frameBytes(kind);
    result.frames = data.size() / size;
    const unsigned char silent = kind == Kind::Mono8 ? 0x80 : 0x00;
    auto silentFrame = [&](std::size_t f) {
        for (std::size_t b = 0; b < size; ++b) {
            if (data[f * size + b] != silent) {
                return false;
            }
        }
        return true;
    };
    while (result.leadingSilence < result.frames && silentFrame(result.leadingSilence)) {
        ++result.leadingSilence;
    }
    // Enough frames to name one place in the period beyond doubt: 8 stereo frames carry 128 random bits,
    // 24 mono ones 192.
    const std::size_t key = kind == Kind::Stereo16 ? 8 : 24;
    const std::size_t first = result.leadingSilence;
    if (result.frames - first < key) {
        result.problem = "too few frames after the leading silence to find the signal";
        return result;
    }
    unsigned char expected[4];
    // The signal frame at which the `key` frames from recording frame `at` on stand, if they are the signal.
    auto place = [&](std::size_t at) -> std::optional<std::uint32_t> {
        if (result.frames - at < key) {
            return std::nullopt;
        }
        for (std::uint32_t n = 0; n < kPeriod; ++n) {
            bool all = true;
            for (std::size_t k = 0; k < key && all; ++k) {
                frame(kind, n + static_cast<std::uint32_t>(k), expected);
                all = std::memcmp(expected, &data[(at + k) * size], size) == 0;
            }
            if (all) {
                return n;
            }
        }
        return std::nullopt;
    };
    result.start = place(first);
    if (!result.start) {
        result.problem = "the recording does not start with the signal";
        return result;
    }
    auto loggedLate = [&](std::uint32_t n) {
        for (const std::uint32_t late : starved) {
            if (late % kPeriod == n) {
                return true;
            }
        }
        return false;
    };
    for (std::size_t f = first; f < result.frames; ++f) {
        const std::uint32_t wanted = (*result.start + static_cast<std::uint32_t>(result.matched)) % kPeriod;
        frame(kind, wanted, expected);
        if (std::memcmp(expected, &data[f * size], size) != 0) {
            if (silentFrame(f) && loggedLate(wanted)) {
                std::size_t end = f;
                while (end < result.frames && silentFrame(end)) {
                    ++end;
                }
                if (end == result.frames || std::memcmp(expected, &data[end * size], size) == 0) {
                    result.starvedSilence += end - f;
                    f = end - 1;
                    continue;
                }
            }
            const std::optional<std::uint32_t> resumes = place(f);
            result.problem = "frame " + std::to_string(f) + " of " + std::to_string(result.frames) +
                             " breaks the signal: " +
                             (silentFrame(f) ? std::string("silence")
                              : resumes ? "it goes on at signal frame " + std::to_string(*resumes) + " instead of " +
                                              std::to_string(wanted)
                                        : std::string("other data"));
            return result;
        }
        ++result.matched;
    }
    return result;
}

}  // namespace testsignal
