// The virtual card's time arithmetic: how many frames come due in a stretch of time, and how long a number of
// frames lasts. Split into whole seconds and the rest, so that nothing overflows however long the card runs.
#pragma once

#include <chrono>
#include <cstdint>

// Frames that come due in `elapsed` at `rate` Hz: floor(elapsed * rate / 1e9); 0 for no time or less.
[[nodiscard]] std::uint64_t framesIn(std::chrono::nanoseconds elapsed, std::uint32_t rate);

// The shortest time after which exactly `frames` frames at `rate` Hz have come due, counted from a whole number
// of frames: ceil(frames * 1e9 / rate); 0 for a rate of 0.
[[nodiscard]] std::chrono::nanoseconds durationOfFrames(std::uint64_t frames, std::uint32_t rate);
