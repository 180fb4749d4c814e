// The arithmetic between a line's two volumes and the level and balance sliders (Max 100).
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "sliders.h"

using level::Volumes;

namespace {
// The full travel of the slider in the position tests below. The expected positions and levels are
// worked out for 100 steps, so another value here would need new tables.
constexpr int kMax = 100;
}

// One pair of volumes with the balance it should give. The name becomes part of the test's name,
// so it has to be unique within its table and hold only letters, digits and underscores.
struct BalanceCase {
    const char* name;
    std::uint16_t left;
    std::uint16_t right;
    // Empty stands for "no balance can be told", which is kept apart from 0, the far left.
    std::optional<int> balance;
};

class Balance : public ::testing::TestWithParam<BalanceCase> {};

// The expected values follow 50 + 50 x (right - left) / louder side. For 52428 and 32768 that is
// 50 - 50 x 19660 / 52428 = 31.25, so 31.
TEST_P(Balance, FollowsTheDifferenceOverTheLouderSide) {
    const BalanceCase& c = GetParam();
    EXPECT_EQ(level::balanceOf(c.left, c.right), c.balance);
}

// Exact halves go to the even neighbour: 48.5 becomes 48 while 49.5 becomes 50, which rounding
// half up would not give. Two zero volumes leave no louder side to divide by, hence no balance.
INSTANTIATE_TEST_SUITE_P(
    Volumes, Balance,
    ::testing::Values(BalanceCase{"r97Is48_5ToEven", 100, 97, 48}, BalanceCase{"r99Is49_5ToEven", 100, 99, 50},
                      BalanceCase{"fullAndHalfIs25", 65535, 32768, 25},
                      BalanceCase{"fromSliders20And50Is31", 52428, 32768, 31}, BalanceCase{"equalIs50", 1234, 1234, 50},
                      BalanceCase{"fullLeftIs0", 65535, 0, 0}, BalanceCase{"fullRightIs100", 0, 1, 100},
                      BalanceCase{"bothZeroHasNone", 0, 0, std::nullopt}),
    [](const auto& param) { return std::string(param.param.name); });

// The way back: a level and a balance give the two volumes.
struct VolumesCase {
    const char* name;
    std::uint16_t level;
    int balance;
    Volumes expected;
};

class VolumesFromLevel : public ::testing::TestWithParam<VolumesCase> {};

// The side the balance leans to keeps the level unchanged and only the other one is cut, in
// proportion to the distance from 50.
TEST_P(VolumesFromLevel, TheLouderSideGetsTheLevel) {
    const VolumesCase& c = GetParam();
    const Volumes v = level::volumesFor(c.level, c.balance);
    EXPECT_EQ(v.left, c.expected.left);
    EXPECT_EQ(v.right, c.expected.right);
}

// Below 50 the right side is level x balance / 50, above 50 the left side is level x (100 -
// balance) / 50. Level 50000 at 51 gives 50000 x 49 / 50 = 49000 on the left. A balance outside 0
// to 100 is clamped first; otherwise 130 would make the left factor negative.
INSTANTIATE_TEST_SUITE_P(LevelAndBalance, VolumesFromLevel,
                         ::testing::Values(VolumesCase{"full75HalvesLeftToEven", 65535, 75, {32768, 65535}},
                                           VolumesCase{"full100SilencesLeft", 65535, 100, {0, 65535}},
                                           VolumesCase{"full0SilencesRight", 65535, 0, {65535, 0}},
                                           VolumesCase{"centreGivesBoth", 65535, 50, {65535, 65535}},
                                           VolumesCase{"balance51CutsLeft", 50000, 51, {49000, 50000}},
                                           VolumesCase{"balance49CutsRight", 50000, 49, {50000, 49000}},
                                           // The mixer holds 40000 and 20000 and the balance slider is moved to 40.
                                           VolumesCase{"louder40000AtBalance40", 40000, 40, {40000, 32000}},
                                           VolumesCase{"levelZero", 0, 30, {0, 0}},
                                           // 1075 - 47/50 x 1075 = 64.5 in extended arithmetic, which halves to even.
                                           VolumesCase{"extendedHalfToEven", 1075, 3, {1075, 64}},
                                           VolumesCase{"balanceAbove100TakenAs100", 65535, 130, {0, 65535}},
                                           VolumesCase{"balanceBelow0TakenAs0", 65535, -7, {65535, 0}}),
                         [](const auto& param) { return std::string(param.param.name); });

struct SliderCase {
    const char* name;
    int position;
    std::uint16_t level;
};

class LevelOfSlider : public ::testing::TestWithParam<SliderCase> {};

// Position 0 is the top, so the scale runs against the volume: level = 65535 x (100 - position) /
// 100.
TEST_P(LevelOfSlider, TopIsFullVolume) {
    EXPECT_EQ(level::levelOfSlider(kMax, GetParam().position), GetParam().level);
}

// Position 50 gives 32767.5 and position 90 gives 6553.5; both go to the even neighbour, 32768 and
// 6554.
INSTANTIATE_TEST_SUITE_P(Positions, LevelOfSlider,
                         ::testing::Values(SliderCase{"top", 0, 65535}, SliderCase{"at20", 20, 52428},
                                           SliderCase{"middleHalvesToEven", 50, 32768},
                                           SliderCase{"at90Is6553_5ToEven", 90, 6554}, SliderCase{"bottom", 100, 0},
                                           SliderCase{"belowBottomTakenAsBottom", 130, 0},
                                           SliderCase{"aboveTopTakenAsTop", -1, 65535}),
                         [](const auto& param) { return std::string(param.param.name); });

// With a maximum of 0 the top and the bottom coincide and there is no range to divide by. The
// result has to be 0, not the full volume that position 0 means elsewhere.
TEST(LevelOfSliderWithoutRange, StandsForSilence) {
    EXPECT_EQ(level::levelOfSlider(0, 0), 0);
}

struct PositionCase {
    const char* name;
    std::uint16_t volume;
    int position;
};

class SliderPosition : public ::testing::TestWithParam<PositionCase> {};

// The reverse of the level tests: 52428 is 80 percent of full volume, so it comes back to position
// 20.
TEST_P(SliderPosition, FullVolumeAtTheTop) {
    EXPECT_EQ(level::sliderPositionFor(GetParam().volume, kMax), GetParam().position);
}

INSTANTIATE_TEST_SUITE_P(Volumes, SliderPosition,
                         ::testing::Values(PositionCase{"full", 65535, 0}, PositionCase{"half32768", 32768, 50},
                                           PositionCase{"v52428", 52428, 20}, PositionCase{"silent", 0, 100},
                                           // 327 / 65535 x 100 = 0.499: stays at the bottom.
                                           PositionCase{"justBelowOneStep", 327, 100},
                                           // 328 / 65535 x 100 = 0.5005: one step up.
                                           PositionCase{"justAboveHalfAStep", 328, 99}),
                         [](const auto& param) { return std::string(param.param.name); });
