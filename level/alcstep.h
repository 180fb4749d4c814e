// The steps of the automatic level control on the program's copy of one channel's volume (0 to 65535).
//
// Down: on each control tick a channel whose overload total is above 0 is turned down by a factor that grows
// with the total: 0.9 above the long limit (the samples of 1 ms), 0.97 above the short limit (0.14 ms) up to
// the long one, 0.99 up to the short one. Up: while raising, every step adds 300 to a channel below 65235.
// A peak whose magnitude exceeds 26000 restarts the hold time before raising.
#pragma once

#include <cstdint>

namespace level {

inline constexpr long double kFactorAboveLong = 0.9L;
inline constexpr long double kFactorAboveShort = 0.97L;
inline constexpr long double kFactorUpToShort = 0.99L;
inline constexpr int kHighPeak = 26000;
inline constexpr std::uint16_t kRaiseStep = 300;
inline constexpr std::uint16_t kRaiseCeiling = 65235;  // a channel at or above this is not raised

// The factor for an overload total above 0, each limit tested against the same total.
[[nodiscard]] long double reductionFactor(std::uint16_t total, std::uint16_t longlimit, std::uint16_t shortlimit);

// The volume after one control tick: unchanged for a total of 0, else volume x factor, rounded (halves to even).
[[nodiscard]] std::uint16_t reducedVolume(std::uint16_t volume, std::uint16_t total, std::uint16_t longlimit,
                                          std::uint16_t shortlimit);

// True when a peak-meter reading (-32768 to 32767) exceeds 26000 in magnitude; 26000 itself is not high.
[[nodiscard]] constexpr bool isHighPeak(int peak) {
    return peak > kHighPeak || peak < -kHighPeak;
}

// The volume after one raising step: +300 below 65235, else unchanged. 65534 is the highest result.
[[nodiscard]] constexpr std::uint16_t raisedVolume(std::uint16_t volume) {
    return volume < kRaiseCeiling ? static_cast<std::uint16_t>(volume + kRaiseStep) : volume;
}

}  // namespace level
