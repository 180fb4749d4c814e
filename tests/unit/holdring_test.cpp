// The pulse capture's hold ring: bytes leave in the order they came, across the ring's end, and its room is
// what it can still take.
#include <gtest/gtest.h>

#include <string>

#include "holdring.h"

TEST(HoldRing, KeepsTheOrderAcrossItsEnd) {
    pulse::HoldRing ring(10);
    ring.push("abcdefg", 7, '\0');
    EXPECT_EQ(ring.room(), 3u);
    char out[16] = {};
    ASSERT_EQ(ring.pop(out, 5), 5u);
    EXPECT_EQ(std::string(out, 5), "abcde");
    ring.push("hijklmno", 8, '\0');  // wraps past the end
    EXPECT_EQ(ring.size(), 10u);
    EXPECT_EQ(ring.room(), 0u);
    ASSERT_EQ(ring.pop(out, 16), 10u);
    EXPECT_EQ(std::string(out, 10), "fghijklmno");
    EXPECT_EQ(ring.pop(out, 16), 0u);
}

TEST(HoldRing, AHoleBecomesTheFillByteAndClearEmptiesIt) {
    pulse::HoldRing ring(4);
    ring.push("x", 1, '\0');
    ring.push(nullptr, 3, '\x80');
    char out[4] = {};
    ASSERT_EQ(ring.pop(out, 4), 4u);
    EXPECT_EQ(std::string(out, 4), std::string("x\x80\x80\x80"));
    ring.push("yz", 2, '\0');
    ring.clear();
    EXPECT_EQ(ring.size(), 0u);
    EXPECT_EQ(ring.room(), 4u);
}

TEST(HoldRing, ARingDrainedAsItIsFilledKeepsToItsFront) {
    pulse::HoldRing ring(4096);
    char out[100] = {};
    for (int delivery = 0; delivery < 200; ++delivery) {
        ring.push("0123456789012345678901234567890123456789", 40, '\0');
        ASSERT_EQ(ring.pop(out, 100), 40u);
    }
    EXPECT_EQ(ring.reach(), 40u);

    // Emptied after its front had moved on, it starts again at the front too.
    pulse::HoldRing moved(16);
    moved.push("abcdefghij", 10, '\0');
    ASSERT_EQ(moved.pop(out, 3), 3u);
    moved.push("klm", 3, '\0');
    ASSERT_EQ(moved.pop(out, 100), 10u);
    EXPECT_EQ(std::string(out, 10), "defghijklm");
    EXPECT_EQ(moved.reach(), 13u);
    moved.push("n", 1, '\0');
    EXPECT_EQ(moved.reach(), 13u);
}
