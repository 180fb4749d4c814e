/*
 * Converts between elapsed nanoseconds and frame counts in whole-number arithmetic, rounding down
 * one way and up the other.
 */
#include "virtualclock.h"

namespace {

constexpr std::uint64_t kNanosPerSecond = 1'000'000'000;

}  // namespace

std::uint64_t framesIn(std::chrono::nanoseconds elapsed, std::uint32_t rate) {
    if (elapsed.count() <= 0) {
        return 0;
    }
    const auto ns = static_cast<std::uint64_t>(elapsed.count());
    return ns / kNanosPerSecond * rate + ns % kNanosPerSecond * rate / kNanosPerSecond;
}

std::chrono::nanoseconds durationOfFrames(std::uint64_t frames, std::uint32_t rate) {
    if (rate == 0) {
        return std::chrono::nanoseconds(0);
    }
    const std::uint64_t seconds = frames / rate;
    const std::uint64_t rest = frames % rate;
    // Rounding up keeps framesIn in step: one frame at 44100 Hz gives 22676 ns, while 22675 ns
    // would still count 0.
    const std::uint64_t restNanos = (rest * kNanosPerSecond + rate - 1) / rate;
    return std::chrono::nanoseconds(static_cast<std::int64_t>(seconds * kNanosPerSecond + restNanos));
}
