// Clipped-run counting of one block: 8 and 16 bit, mono and stereo, the limits, the open run at the end.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cliprun.h"

using level::BlockRuns;
using level::ChannelLayout;
using level::SampleSize;

namespace {

// The block's bytes: 16-bit values little-endian, 8-bit values as one byte each.
std::vector<char> blockOf(const std::vector<int>& samples, SampleSize size) {
    std::vector<char> bytes;
    for (int v : samples) {
        // The unsigned cast wraps negative values modulo 65536: -32768 becomes 0x8000 and goes out
        // as the bytes 0x00, 0x80. For 8-bit samples just the low byte is kept, so values there
        // must lie in 0 to 255.
        const auto word = static_cast<std::uint16_t>(v);
        bytes.push_back(static_cast<char>(word & 0xFF));
        if (size == SampleSize::Bits16) {
            bytes.push_back(static_cast<char>(word >> 8));
        }
    }
    return bytes;
}

// Interleaves a left and a right channel of equal length.
std::vector<int> stereo(const std::vector<int>& left, const std::vector<int>& right) {
    std::vector<int> frames;
    // The length of left alone drives the loop, so a shorter right would be read past its end.
    for (std::size_t i = 0; i < left.size(); ++i) {
        frames.push_back(left[i]);
        frames.push_back(right[i]);
    }
    return frames;
}

std::vector<int> repeat(int value, int count) {
    // The parentheses select the constructor taking a count and a value; braces would ask for a
    // list of two elements instead.
    return std::vector<int>(static_cast<std::size_t>(count), value);
}

std::vector<int> join(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// A negative byte count passes the whole block. Any other count shortens just the length handed
// over, while the buffer keeps its samples, which is how a block that ends inside a frame is made.
// The length is 16 bits wide, so samples must not fill more than 65535 bytes.
BlockRuns count(const std::vector<int>& samples, ChannelLayout layout, SampleSize size, int bytes = -1) {
    const auto block = blockOf(samples, size);
    const auto length = static_cast<std::uint16_t>(bytes < 0 ? static_cast<int>(block.size()) : bytes);
    return level::countClippedRuns(block.data(), length, layout, size);
}

// A right channel that sits on the 16-bit limits without passing them.
std::vector<int> atTheLimits(int count) {
    std::vector<int> samples;
    for (int i = 0; i < count; ++i) {
        // Alternates between the two outermost values that do not count as clipped; one step
        // further, 32701 or -32701, would.
        samples.push_back(i % 2 == 0 ? 32700 : -32700);
    }
    return samples;
}

}  // namespace

struct BlockCase {
    const char* name;
    ChannelLayout layout;
    SampleSize size;
    std::vector<int> samples;  // interleaved
    BlockRuns expected;
    int bytes = -1;  // bytes handed over; -1 for the whole block
};

class ClippedRuns : public ::testing::TestWithParam<BlockCase> {};

TEST_P(ClippedRuns, CountsTheLongestFinishedRunPerChannel) {
    const BlockCase& c = GetParam();
    const BlockRuns runs = count(c.samples, c.layout, c.size, c.bytes);
    // A run is finished by a quiet sample of the same channel inside the examined bytes. A run
    // still open at the end adds nothing, so ten clipped samples up to the block end give 0, and
    // the same ten followed by a zero give 10.
    EXPECT_EQ(runs.left, c.expected.left);
    EXPECT_EQ(runs.right, c.expected.right);
}

constexpr auto kStereo = ChannelLayout::Stereo;
constexpr auto kMono = ChannelLayout::Mono;
constexpr auto k16 = SampleSize::Bits16;
constexpr auto k8 = SampleSize::Bits8;

// Clipping at the top and at the bottom extends the same run: 32767, -32768, 32767, 0 counts 3. In
// the 8-bit stereo case the left samples 255, 0, 255 are closed by 128 and give 3, while the last
// 0 stays open; on the right 4, 251 are closed by 250 and give 2. A 16-bit stereo frame takes 4
// bytes, so a length of 3 holds no frame and a length of 10 holds two.
INSTANTIATE_TEST_SUITE_P(
    Blocks, ClippedRuns,
    ::testing::Values(
        BlockCase{"tenClippedThenZero_16stereo",
                  kStereo,
                  k16,
                  stereo(join({{0}, repeat(32767, 10), {0, 0}}), atTheLimits(13)),
                  {10, 0}},
        BlockCase{"tenClippedAtTheBlockEnd_16stereo",
                  kStereo,
                  k16,
                  stereo(join({{0, 0, 0}, repeat(32767, 10)}), atTheLimits(13)),
                  {0, 0}},
        BlockCase{"runsOf3And7CountSeven",
                  kStereo,
                  k16,
                  stereo(join({repeat(-32768, 3), {0}, repeat(32767, 7), {0}}), repeat(0, 12)),
                  {7, 0}},
        BlockCase{"runsOf7And3CountSeven",
                  kStereo,
                  k16,
                  stereo(join({repeat(32767, 7), {0}, repeat(-32768, 3), {0}}), repeat(0, 12)),
                  {7, 0}},
        BlockCase{"rightChannelCountsApart",
                  kStereo,
                  k16,
                  stereo(join({repeat(0, 4), repeat(32767, 2)}), join({{0}, repeat(-32701, 4), {0}})),
                  {0, 4}},
        BlockCase{"allClipped_16stereo", kStereo, k16, repeat(32767, 64), {0, 0}},
        BlockCase{"allClipped_8mono", kMono, k8, repeat(255, 64), {0, 0}},
        BlockCase{"mono16TakesEverySampleAsLeft", kMono, k16, {32767, -32768, 32767, 0, 32767, 0}, {3, 0}},
        BlockCase{"mono8TakesEverySampleAsLeft", kMono, k8, {0, 255, 128, 0, 128}, {2, 0}},
        BlockCase{
            "stereo8SplitsTheChannels", kStereo, k8, stereo({255, 0, 255, 128, 0}, {128, 4, 251, 250, 251}), {3, 2}},
        BlockCase{"emptyBlock", kStereo, k16, {}, {0, 0}},
        BlockCase{"shorterThanOneFrame", kStereo, k16, {32767, 0}, {0, 0}, 3},
        // Two whole frames of clipping, then half a frame holding a quiet left sample: the half frame is not
        // examined, so the run stays open and is dropped.
        BlockCase{"partialFrameAtTheEndIsNotExamined", kStereo, k16, {32767, 32767, 32767, 32767, 0, 0}, {0, 0}, 10}),
    [](const auto& param) { return std::string(param.param.name); });

// One clipped sample between two quiet ones, the sample varying around the limits.
struct EdgeCase {
    const char* name;
    SampleSize size;
    int value;
    bool clipped;
};

class ClipLimit : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(ClipLimit, OnlyValuesBeyondTheLimitAreClipped) {
    const EdgeCase& c = GetParam();
    // Silence depends on the sample size: 8-bit samples are centred on 128, and 0 is itself a
    // clipped value there, so it could not end a run.
    const int quiet = c.size == k16 ? 0 : 128;
    // The value goes in twice, so a clipped one gives a run of 2. Without the quiet sample behind
    // it the run would stay open and count 0.
    const BlockRuns runs = count({quiet, c.value, c.value, quiet}, kMono, c.size);
    EXPECT_EQ(runs.left, c.clipped ? 2 : 0);
}

// Each limit is tried from both sides: 16-bit samples clip beyond plus or minus 32700, 8-bit
// samples above 250 and below 5.
INSTANTIATE_TEST_SUITE_P(
    Limits, ClipLimit,
    ::testing::Values(EdgeCase{"plus32700", k16, 32700, false}, EdgeCase{"plus32701", k16, 32701, true},
                      EdgeCase{"minus32700", k16, -32700, false}, EdgeCase{"minus32701", k16, -32701, true},
                      EdgeCase{"minus32768", k16, -32768, true}, EdgeCase{"byte250", k8, 250, false},
                      EdgeCase{"byte251", k8, 251, true}, EdgeCase{"byte255", k8, 255, true},
                      EdgeCase{"byte5", k8, 5, false}, EdgeCase{"byte4", k8, 4, true}, EdgeCase{"byte0", k8, 0, true}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ClippedRunsLongest, TheLargestBlockFitsTheSixteenBitCounters) {
    // 65535 bytes of 8-bit mono: 65534 clipped samples, then one quiet sample ends the run.
    std::vector<int> samples = repeat(0, 65534);
    samples.push_back(128);
    // 65535 bytes is also the most the 16-bit length parameter can carry; one byte more would wrap
    // it to 0 in the count helper.
    EXPECT_EQ(count(samples, kMono, k8).left, 65534);
}

TEST(OverloadTotal, AddsAndWrapsModulo65536) {
    EXPECT_EQ(level::addToOverloadTotal(0, 10), 10);
    EXPECT_EQ(level::addToOverloadTotal(65530, 5), 65535);
    // 65530 + 10 = 65540, and 65540 - 65536 = 4. The largest pair below gives 131070 - 65536 =
    // 65534.
    EXPECT_EQ(level::addToOverloadTotal(65530, 10), 4);
    EXPECT_EQ(level::addToOverloadTotal(65535, 65535), 65534);
}
