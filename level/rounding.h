// The number format and the rounding of all level arithmetic: meter positions, slider positions, balance and
// volume steps.
//
// Every formula computes in `long double` in the order it is written (no reassociation: the build uses no
// fast-math) and rounds the result to the nearest integer, an exact half to the even neighbour. The factors
// are long double literals (0.9L, 0.97L, 0.99L, 0.001L), so each is the nearest value of the format to the
// decimal factor, not a double widened afterwards.
//
// On x86-64 `long double` is the x87 80-bit extended format (64-bit significand); the static_assert below
// documents this. On other targets the same code compiles and rounds the same way, in another format: IEEE
// quad (113-bit significand; aarch64 Linux) or plain double (53 bits; MSVC, 32-bit ARM). Results can differ
// from x86-64 only where an exact result lies within a rounding error of a half. Over the ranges in use
// (volumes 0..65535, peaks -32768..32767, sliders 0..100) that leaves one rule:
// - the reduction factors, meter positions, slider positions, balance and level from a slider give the
//   same integers in all three formats (the factors checked over all 65536 volumes; the other results are
//   never within 1e-6 of a half unless exactly on one, which every format then holds exactly);
// - volumes from a level and a balance can differ by 1 where level x (100 - balance) / 50 is an exact half
//   and (balance - 50) / 50 has no exact binary form: 2788 of the 6.6 million (level, balance) pairs. For
//   level 1075 at balance 3 the right side is 1075 - 47/50 x 1075 = 64.5: 64 in extended, as halves go to
//   even, but 65 in quad and in double, whose 0.94 lies below 47/50.
#pragma once

#include <cmath>
#include <limits>

#if defined(__x86_64__) || defined(__i386__)
static_assert(std::numeric_limits<long double>::digits == 64,
              "long double on x86 is expected to be the x87 80-bit extended format");
#endif

namespace level {

// Rounds to the nearest integer, an exact half to the even neighbour. std::nearbyintl follows the current
// rounding mode; the program never changes it from the default (round to nearest, ties to even).
[[nodiscard]] inline long double roundHalfEven(long double value) {
    return std::nearbyintl(value);
}

}  // namespace level
