// The signal check tells silence a late feeder caused from silence or loss anywhere else.
#include <gtest/gtest.h>

#include "signal.h"

namespace {

using testsignal::Kind;

// Signal frames `from`..`from + count - 1`, as a source delivers them.
std::vector<unsigned char> run(std::uint32_t from, std::uint32_t count) {
    // A Stereo16 frame takes four bytes, two per channel, so frame k starts at byte 4 * k.
    std::vector<unsigned char> bytes(std::size_t{count} * 4);
    for (std::uint32_t k = 0; k < count; ++k) {
        testsignal::frame(Kind::Stereo16, from + k, &bytes[std::size_t{k} * 4]);
    }
    return bytes;
}

// The left operand comes in by value, so chained additions in the case table extend a copy and
// keep the parts in order.
std::vector<unsigned char> operator+(std::vector<unsigned char> a, const std::vector<unsigned char>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<unsigned char> silence(std::size_t frames) {
    return std::vector<unsigned char>(frames * 4, 0);
}

}  // namespace

TEST(SignalCheck, SilenceCountsAsTheServersOnlyWhereTheFeederWroteLateAndTheSignalGoesOnThere) {
    struct Case {
        const char* name;
        std::vector<unsigned char> data;
        // Signal numbers, not positions in the data: the frame after the silence sits at position
        // 676 but is number 600.
        std::vector<std::uint32_t> late;
        bool accepted;
    };
    // run(500, 100) ends at frame 599, so only a continuation at 600 loses nothing. Resuming at
    // 610 leaves out 600 to 609, which a late entry for 600 must not excuse.
    const Case cases[] = {
        {"silence before a late frame, then that frame", run(500, 100) + silence(576) + run(600, 100), {600}, true},
        {"the same without a late frame logged", run(500, 100) + silence(576) + run(600, 100), {}, false},
        {"silence before a frame that was not late", run(500, 100) + silence(576) + run(600, 100), {601}, false},
        {"frames lost in the silence", run(500, 100) + silence(576) + run(610, 100), {600}, false},
        {"the recording ends in the silence", run(500, 100) + silence(576), {600}, true},
        {"a late frame, no silence, frames lost", run(500, 100) + run(610, 100), {600}, false},
    };
    for (const Case& c : cases) {
        const testsignal::Check check = testsignal::check(Kind::Stereo16, c.data, c.late);
        EXPECT_EQ(check.problem.empty(), c.accepted) << c.name << ": " << check.problem;
        if (c.accepted) {
            // Every frame must fall under exactly one count; the first case has 100 + 576 + 100 =
            // 776 to account for.
            EXPECT_EQ(check.leadingSilence + check.matched + check.starvedSilence, check.frames) << c.name;
            EXPECT_GT(check.starvedSilence, 0u) << c.name;
        }
    }
}
