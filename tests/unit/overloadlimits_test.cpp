#include <gtest/gtest.h>

#include "overloadlimits.h"

namespace {

struct LimitCase {
    quint16 rate;
    quint16 longlimit;
    quint16 shortlimit;
};

class OverloadLimitsTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(OverloadLimitsTest, FollowTheSampleRate) {
    const LimitCase& c = GetParam();
    const OverloadLimits limits = overloadLimits(c.rate);
    EXPECT_EQ(limits.longlimit, c.longlimit) << c.rate;
    EXPECT_EQ(limits.shortlimit, c.shortlimit) << c.rate;
}

// The common rates, and the halves: the extended 0.001 lies just below 1/1000, so 11500 and 12500 Hz round
// down; 0.00014 x 25000 = 3.5 lies on the other side and rounds up.
INSTANTIATE_TEST_SUITE_P(Rates, OverloadLimitsTest,
                         ::testing::Values(LimitCase{8000, 8, 1}, LimitCase{11025, 11, 2}, LimitCase{22050, 22, 3},
                                           LimitCase{44100, 44, 6}, LimitCase{11500, 11, 2}, LimitCase{12500, 12, 2},
                                           LimitCase{0, 0, 0}, LimitCase{65535, 66, 9}));

}  // namespace
