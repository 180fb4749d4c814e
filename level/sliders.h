// The arithmetic between a line's left and right volume (0 to 65535 each) and the level and balance sliders.
//
// Level sliders are vertical, minimum at the top: position 0 is full volume, position Max is 0. The balance
// slider runs 0 (full left) to 100 (full right) with 50 in the centre. Each formula computes in long double in
// the order written and rounds to the nearest integer, halves to even.
#pragma once

#include <cstdint>
#include <optional>

namespace level {

inline constexpr std::uint16_t kFullVolume = 65535;
inline constexpr int kBalanceCentre = 50;

struct Volumes {
    std::uint16_t left = 0;
    std::uint16_t right = 0;
    bool operator==(const Volumes&) const = default;
};

// (right - left) x 50 / max(left, right) + 50, rounded: 0 full left, 50 equal, 100 full right. Empty when both
// volumes are 0, where the balance is undefined and each layout decides what its slider does.
[[nodiscard]] std::optional<int> balanceOf(std::uint16_t left, std::uint16_t right);

// The volumes for a level and a balance position (0 to 100). The louder side gets the level, the other side
// level - |balance - 50| / 50 x level, rounded: balance above 50 turns the left side down, below 50 the right.
// At 50 both sides get the level; the "balance >= 50" rule of the Level/Balance layout and the separate "= 50"
// rule of the Level L/R layout agree there (level - 0 / 50 x level is the level), so one function serves both.
// A balance outside 0..100 is taken as its nearest end.
[[nodiscard]] Volumes volumesFor(std::uint16_t level, int balance);

// The level a vertical slider stands for: (max - position) / max x 65535, rounded. A position outside 0..max
// is taken as its nearest end; a slider without range (max <= 0) stands for 0.
[[nodiscard]] std::uint16_t levelOfSlider(int max, int position);

// The vertical slider position that shows a volume: max - (volume / 65535 x max, rounded).
[[nodiscard]] int sliderPositionFor(std::uint16_t volume, int max);

}  // namespace level
