// The LED meter position of a peak-meter reading.
#pragma once

namespace level {

inline constexpr int kPeakFullScale = 32767;

// |peak| / 32767 x max, rounded (halves to even). `peak` is a signed reading, -32768 to 32767; full scale in
// either direction gives `max` (-32768 gives max x 1.00003, which rounds to max for a 16-LED bar). The result
// is not clamped: the meter clamps its position into its range.
[[nodiscard]] int meterPosition(int peak, int max);

}  // namespace level
