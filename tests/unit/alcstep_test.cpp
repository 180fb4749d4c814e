// The level control's steps on one channel: reduction by the overload total, high peaks, raising.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "alcstep.h"

namespace {

// The limits at 44100 Hz: 44 samples in 1 ms, 6 in 0.14 ms.
constexpr std::uint16_t kLong44k = 44;
// The limits are inclusive: a total equal to one still gets the milder factor, and only one above
// it moves to the stronger.
constexpr std::uint16_t kShort44k = 6;

}  // namespace

// One row: the volume before the step, the overload total that picks the factor, and the rounded
// result. The name becomes part of the test's name, where googletest takes only letters, digits
// and underscores, so 0.9 is spelled 0_9.
struct ReductionCase {
    const char* name;
    std::uint16_t volume;
    std::uint16_t total;
    std::uint16_t expected;
};

class Reduction : public ::testing::TestWithParam<ReductionCase> {};

TEST_P(Reduction, TurnsDownByTheFactorOfTheTotalAt44100) {
    const ReductionCase& c = GetParam();
    EXPECT_EQ(level::reducedVolume(c.volume, c.total, kLong44k, kShort44k), c.expected);
}

// Totals at a limit and one above it pin each boundary: 44 gives 50000 x 0.97 = 48500, 45 gives
// 50000 x 0.9 = 45000. The total 65535 must be read as unsigned; as a signed 16-bit number it
// would be -1 and fall below both limits.
INSTANTIATE_TEST_SUITE_P(
    Totals, Reduction,
    ::testing::Values(ReductionCase{"total50Gives0_9", 50000, 50, 45000},
                      ReductionCase{"total10Gives0_97", 50000, 10, 48500},
                      ReductionCase{"total3Gives0_99", 50000, 3, 49500},
                      ReductionCase{"total0LeavesIt", 50000, 0, 50000},
                      ReductionCase{"totalAtLongLimitGives0_97", 50000, 44, 48500},
                      ReductionCase{"totalOneAboveLongLimitGives0_9", 50000, 45, 45000},
                      ReductionCase{"totalAtShortLimitGives0_99", 50000, 6, 49500},
                      ReductionCase{"totalOneAboveShortLimitGives0_97", 50000, 7, 48500},
                      ReductionCase{"total1Gives0_99", 50000, 1, 49500},
                      ReductionCase{"wrappedTotalStillCounts", 50000, 65535, 45000},
                      // 65535 x 0.9 = 58981.5 and 50 x 0.97 = 48.5: exact halves go to the even neighbour.
                      ReductionCase{"halfGoesToEvenUp", 65535, 50, 58982},
                      ReductionCase{"halfGoesToEvenDown", 50, 10, 48}, ReductionCase{"zeroStaysZero", 0, 50, 0}),
    [](const auto& param) { return std::string(param.param.name); });

struct PeakCase {
    const char* name;
    // An int, so that the magnitude of -32768 can be held; 32768 does not fit a signed 16-bit
    // sample.
    int peak;
    bool high;
};

class HighPeak : public ::testing::TestWithParam<PeakCase> {};

TEST_P(HighPeak, IsAMagnitudeAbove26000) {
    EXPECT_EQ(level::isHighPeak(GetParam().peak), GetParam().high);
}

INSTANTIATE_TEST_SUITE_P(Peaks, HighPeak,
                         ::testing::Values(PeakCase{"plus26000", 26000, false}, PeakCase{"plus26001", 26001, true},
                                           PeakCase{"minus26000", -26000, false}, PeakCase{"minus26001", -26001, true},
                                           PeakCase{"minus32768", -32768, true}, PeakCase{"zero", 0, false}),
                         [](const auto& param) { return std::string(param.param.name); });

struct RaiseCase {
    const char* name;
    std::uint16_t volume;
    std::uint16_t expected;
};

class Raise : public ::testing::TestWithParam<RaiseCase> {};

TEST_P(Raise, AddsThreeHundredBelowTheCeiling) {
    EXPECT_EQ(level::raisedVolume(GetParam().volume), GetParam().expected);
}

// A raise happens only while the sum stays below 65535: 65234 becomes 65534, but 65235 would reach
// 65535 and stays as it is. The step is dropped whole, not shortened to fit, and so a 16-bit
// volume cannot wrap round to a quiet one.
INSTANTIATE_TEST_SUITE_P(Volumes, Raise,
                         ::testing::Values(RaiseCase{"from65000", 65000, 65300}, RaiseCase{"from65300", 65300, 65300},
                                           RaiseCase{"at65235", 65235, 65235}, RaiseCase{"from65234", 65234, 65534},
                                           RaiseCase{"from0", 0, 300}, RaiseCase{"at65535", 65535, 65535}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(ExtendedArithmetic, LongDoubleIsTheX87FormatOnX86) {
#if defined(__x86_64__)
    // digits counts the bits of the significand: 64 in the x87 format, 53 in a plain double.
    EXPECT_EQ(std::numeric_limits<long double>::digits, 64);
#else
    GTEST_SKIP() << "long double is not the x87 format on this target";
#endif
}
