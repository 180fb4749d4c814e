/*
 * Converts between volumes and slider positions without keeping any state. One pair of functions
 * relates left and right volumes to a balance, the other relates a single volume to an inverted
 * vertical slider. Fractions stay in long double until one final rounding.
 */
#include "sliders.h"

#include <algorithm>

#include "rounding.h"

namespace level {

namespace {

constexpr int kBalanceMax = 100;

// A rounded volume, clamped into 0..65535 against inputs outside their ranges.
std::uint16_t toVolume(long double value) {
    const long double rounded = std::clamp(roundHalfEven(value), 0.0L, static_cast<long double>(kFullVolume));
    return static_cast<std::uint16_t>(rounded);
}

}  // namespace

std::optional<int> balanceOf(std::uint16_t left, std::uint16_t right) {
    const int loudest = std::max(left, right);
    if (loudest == 0) {
        return std::nullopt;
    }
    const int difference = right - left;
    // Left 40000 and right 10000 give -30000 x 50 / 40000 + 50 = 12.5, which rounds to 12.
    const long double balance = static_cast<long double>(difference * kBalanceCentre) / loudest + kBalanceCentre;
    return static_cast<int>(roundHalfEven(balance));
}

Volumes volumesFor(std::uint16_t level, int balance) {
    const int b = std::clamp(balance, 0, kBalanceMax);
    const long double v = level;
    if (b >= kBalanceCentre) {
        const long double cut = static_cast<long double>(b - kBalanceCentre) / kBalanceCentre * v;
        return Volumes{toVolume(v - cut), level};
    }
    // Level 1000 at balance 25 cuts 25 / 50 x 1000 = 500, so the right side gets 500.
    const long double cut = static_cast<long double>(kBalanceCentre - b) / kBalanceCentre * v;
    return Volumes{level, toVolume(v - cut)};
}

std::uint16_t levelOfSlider(int max, int position) {
    if (max <= 0) {
        return 0;
    }
    const int p = std::clamp(position, 0, max);
    return toVolume(static_cast<long double>(max - p) / max * kFullVolume);
}

int sliderPositionFor(std::uint16_t volume, int max) {
    const long double shown = static_cast<long double>(volume) / kFullVolume * max;
    return max - static_cast<int>(roundHalfEven(shown));
}

}  // namespace level
