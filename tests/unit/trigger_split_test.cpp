// The trigger test and the channel split work on one block; a recorder on a card without devices is enough.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Audio.h"
#include "virtualcard.h"

namespace {

// A recorder reached through its owning audio object. The card is declared before the audio object
// because members are built in that order and the audio object is given a reference to the card;
// it is also destroyed after it.
struct Recorder {
    Recorder() : card(VirtualCardDescription{}, VirtualCard::ClockMode::Manual), audio(nullptr, card) {}
    TRecorder& rec() { return audio.Recorder(); }
    VirtualCard card;
    TAudio audio;
};

// Lays the samples out as raw bytes in the machine's own order, the form in which the recorder is
// handed its blocks.
std::vector<char> bytesOf(const std::vector<std::int16_t>& samples) {
    std::vector<char> bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

}  // namespace

struct TriggerCase {
    const char* name;
    TBPS bits;
    // Compared as a signed value with 16-bit samples, but as a plain number with 8-bit ones.
    WORD level;
    std::vector<std::int16_t> samples;  // 16-bit samples, or for 8 bits one byte value each
    int length;                         // bytes handed to the test; -1 for all
    bool fires;
};

class Trigger : public ::testing::TestWithParam<TriggerCase> {};

// Return value and stored flag have to agree after a single block on a fresh recorder.
TEST_P(Trigger, FiresOnTheFirstValueAtOrAboveTheLevel) {
    const TriggerCase& c = GetParam();
    Recorder r;
    r.rec().SetBitsPerSample(c.bits);
    r.rec().SetTrigLevel(c.level);
    std::vector<char> block;
    if (c.bits == TBPS::_16) {
        block = bytesOf(c.samples);
    } else {
        // Values up to 255 keep their bit pattern in the cast, even where char is signed.
        for (std::int16_t v : c.samples) {
            block.push_back(static_cast<char>(v));
        }
    }
    const auto length = static_cast<WORD>(c.length < 0 ? static_cast<int>(block.size()) : c.length);
    EXPECT_EQ(r.rec().CheckTrigger(block.data(), length), c.fires);
    EXPECT_EQ(r.rec().Triggered(), c.fires);
}

// Level 0xFFFF reads as -1 in 16 bits, so -2 stays below it and -1 fires. A swing to -32768 does
// not fire at 1000, since the sign counts and not the size. In 8 bits no byte can reach 300. The
// last two cases hold data that would fire at level 0 if it were read, so only the length handed
// over keeps them from firing.
INSTANTIATE_TEST_SUITE_P(
    Cases, Trigger,
    ::testing::Values(TriggerCase{"level0_firstNonNegative16", TBPS::_16, 0, {-5, -1, 0, -3}, -1, true},
                      TriggerCase{"negativeSwingNever16", TBPS::_16, 1000, {-30000, -32768, 999}, -1, false},
                      TriggerCase{"onlyTheLastSample16", TBPS::_16, 20000, {0, 100, 19999, 20000}, -1, true},
                      TriggerCase{"levelAbove32767ReadsNegative16", TBPS::_16, 0xFFFF, {-2, -1}, -1, true},
                      TriggerCase{"level300NeverIn8Bit", TBPS::_8, 300, {255, 0, 128}, -1, false},
                      TriggerCase{"midpointIsOrdinaryIn8Bit", TBPS::_8, 128, {0, 127, 128}, -1, true},
                      TriggerCase{"belowLevelIn8Bit", TBPS::_8, 200, {0, 199, 128}, -1, false},
                      TriggerCase{"emptyBlock", TBPS::_8, 0, {255}, 0, false},
                      TriggerCase{"blockShorterThanOneSample16", TBPS::_16, 0, {0x7FFF}, 1, false}),
    [](const auto& param) { return std::string(param.param.name); });

// Once the flag is set the block's content no longer matters: -500 passes at level 100, and so
// does a block of length 0, which does not fire on a fresh recorder. After the flag is cleared the
// level is tested again and -500 fails.
TEST(TriggerLatch, OnceTriggeredEveryBlockPassesUntilTheOwnerWritesIt) {
    Recorder r;
    r.rec().SetBitsPerSample(TBPS::_16);
    r.rec().SetTrigLevel(100);
    auto loud = bytesOf({500});
    auto quiet = bytesOf({-500});
    EXPECT_TRUE(r.rec().CheckTrigger(loud.data(), 2));
    EXPECT_TRUE(r.rec().CheckTrigger(quiet.data(), 2));
    EXPECT_TRUE(r.rec().CheckTrigger(quiet.data(), 0));
    r.rec().SetTriggered(false);
    EXPECT_FALSE(r.rec().CheckTrigger(quiet.data(), 2));
}

// The size goes in as the bytes of both channels and comes back as the bytes of one, here 16 and
// then 8. The right buffer therefore needs half the block's size.
TEST(Split, SixteenBitFramesGoLeftInPlaceAndRightToTheSplitBuffer) {
    Recorder r;
    r.rec().SetBitsPerSample(TBPS::_16);
    auto block = bytesOf({1, -1, 2, -2, 3, -3, 32767, -32768});
    std::vector<char> right(block.size() / 2, 0);
    WORD size = static_cast<WORD>(block.size());
    r.rec().SplitChannelData(block.data(), right.data(), size);
    EXPECT_EQ(size, 8);
    // Copied out instead of cast, so that the char buffers need not be aligned for 16-bit access.
    std::int16_t left[4];
    std::int16_t rightSamples[4];
    std::memcpy(left, block.data(), 8);
    std::memcpy(rightSamples, right.data(), 8);
    EXPECT_EQ(std::vector<std::int16_t>(left, left + 4), (std::vector<std::int16_t>{1, 2, 3, 32767}));
    EXPECT_EQ(std::vector<std::int16_t>(rightSamples, rightSamples + 4),
              (std::vector<std::int16_t>{-1, -2, -3, -32768}));
}

// The sample size is not set here, so this also relies on a new recorder starting with 8 bits.
TEST(Split, EightBitFramesAndBlocksShorterThanAFrame) {
    Recorder r;
    std::vector<char> block = {10, 20, 11, 21, 12, 22, 13};  // three frames and one stray byte
    std::vector<char> right(4, 0);
    WORD size = 7;
    r.rec().SplitChannelData(block.data(), right.data(), size);
    // 7 / 2 = 3 whole frames; the stray 13 goes to neither channel.
    EXPECT_EQ(size, 3);
    EXPECT_EQ(std::vector<char>(block.begin(), block.begin() + 3), (std::vector<char>{10, 11, 12}));
    EXPECT_EQ(std::vector<char>(right.begin(), right.begin() + 3), (std::vector<char>{20, 21, 22}));

    // One byte is less than a frame, so the size becomes 0 and both buffers keep their contents.
    // The 9s would show a stray write.
    std::vector<char> tiny = {5, 6, 7};
    std::vector<char> tinyRight(2, 9);
    WORD one = 1;
    r.rec().SplitChannelData(tiny.data(), tinyRight.data(), one);
    EXPECT_EQ(one, 0);
    EXPECT_EQ(tiny, (std::vector<char>{5, 6, 7}));
    EXPECT_EQ(tinyRight, (std::vector<char>{9, 9}));
    WORD zero = 0;
    r.rec().SplitChannelData(tiny.data(), tinyRight.data(), zero);
    EXPECT_EQ(zero, 0);
}

// A 16-bit stereo frame takes 4 bytes, so 3 bytes hold none and nothing is moved. The size is
// still halved, 3 / 2 = 1, so a result above 0 does not prove that a sample was split off.
TEST(Split, SixteenBitBlockShorterThanAFrameIsNotTouched) {
    Recorder r;
    r.rec().SetBitsPerSample(TBPS::_16);
    std::vector<char> block = {1, 2, 3};
    std::vector<char> right(2, 9);
    WORD size = 3;
    r.rec().SplitChannelData(block.data(), right.data(), size);
    EXPECT_EQ(size, 1);
    EXPECT_EQ(block, (std::vector<char>{1, 2, 3}));
    EXPECT_EQ(right, (std::vector<char>{9, 9}));
}
