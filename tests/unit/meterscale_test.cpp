// The LED meter position of a peak-meter reading.
#include <gtest/gtest.h>

#include <string>

#include "meterscale.h"

struct MeterCase {
    const char* name;
    int peak;
    int max;
    int position;
};

class MeterPosition : public ::testing::TestWithParam<MeterCase> {};

TEST_P(MeterPosition, IsTheMagnitudeScaledToMaxAndRounded) {
    const MeterCase& c = GetParam();
    // The position is |peak| / 32767 x max, rounded to the nearest step. 16384 gives 8.0002, so 8.
    EXPECT_EQ(level::meterPosition(c.peak, c.max), c.position);
}

// The magnitude of -32768 is one more than the divisor 32767, so the scaled value slightly exceeds
// the maximum: 16.0005 of 16 and 100.003 of 100. Rounding brings both back to the top step. The
// names label the single cases and must be unique.
INSTANTIATE_TEST_SUITE_P(
    Peaks, MeterPosition,
    ::testing::Values(MeterCase{"halfScaleGives8", 16384, 16, 8}, MeterCase{"negativeHalfScaleGives8", -16384, 16, 8},
                      MeterCase{"fullScaleGives16", 32767, 16, 16}, MeterCase{"minus32768Gives16", -32768, 16, 16},
                      MeterCase{"silenceGives0", 0, 16, 0},
                      // 1023 / 32767 x 16 = 0.4995: below the half, rounds down.
                      MeterCase{"justBelowHalfAStep", 1023, 16, 0},
                      // 1025 / 32767 x 16 = 0.5005: above the half, rounds up.
                      MeterCase{"justAboveHalfAStep", 1025, 16, 1}, MeterCase{"fullScaleOnMax100", -32768, 100, 100}),
    [](const auto& param) { return std::string(param.param.name); });
