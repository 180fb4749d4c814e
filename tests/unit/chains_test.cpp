/*
 * Pins down two operations on linked chains: appending, which links a new entry behind the last
 * one, and the selection walk, which sets a current entry and a cursor from an index. The tests
 * build chains through a small fixture or pass null pointers, then compare entry addresses rather
 * than contents.
 */
#include <gtest/gtest.h>

#include "chains.h"

namespace {

struct Chain {
    ChainStore<TMeterlist> store;
    TMeterlist* first = nullptr;
    TMeterlist* last = nullptr;

    // The unique_ptr is moved into the store, so the returned raw pointer must not be deleted or
    // used once the store is gone.
    TMeterlist* add(qint32 mixer, qint32 dest, qint32 source) {
        auto entry = std::make_unique<TMeterlist>();
        entry->mixerid = mixer;
        entry->dest = dest;
        entry->source = source;
        return store.append(first, last, std::move(entry));
    }
};

TEST(Chains, AppendKeepsTheOrderOfInsertion) {
    Chain chain;
    TMeterlist* a = chain.add(0, 0, 0);
    EXPECT_EQ(chain.first, a);
    EXPECT_EQ(chain.last, a);
    TMeterlist* b = chain.add(0, 0, 1);
    TMeterlist* c = chain.add(1, 0, 0);
    EXPECT_EQ(chain.first, a);
    EXPECT_EQ(chain.last, c);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->next, c);
    EXPECT_EQ(c->next, nullptr);
    EXPECT_EQ(chain.store.size(), 3U);
}

TEST(Chains, SelectionWalkEndsOnEntryKWithTheCursorBehindIt) {
    Chain chain;
    TMeterlist* a = chain.add(0, 0, 0);
    TMeterlist* b = chain.add(0, 1, 0);
    TMeterlist* c = chain.add(1, 0, 0);
    struct WalkCase {
        int index;
        TMeterlist* current;
        TMeterlist* cursor;
    };
    // With entries a, b, c, index 1 gives b with the cursor on c. Index 2 leaves no successor, and
    // 3 and 7 lie past the end.
    for (const WalkCase& w : {WalkCase{0, a, b}, WalkCase{1, b, c}, WalkCase{2, c, nullptr},
                              WalkCase{3, nullptr, nullptr}, WalkCase{7, nullptr, nullptr}}) {
        TMeterlist* cursor = nullptr;
        TMeterlist* current = a;
        selectionWalk(chain.first, w.index, cursor, current);
        EXPECT_EQ(current, w.current) << w.index;
        EXPECT_EQ(cursor, w.cursor) << w.index;
    }
}

TEST(Chains, NegativeIndexKeepsTheCurrentEntryAndResetsTheCursor) {
    Chain chain;
    chain.add(0, 0, 0);
    TMeterlist* b = chain.add(0, 1, 0);
    TMeterlist* cursor = nullptr;
    // Starts on b, not on the first entry, so a walk that rewound the current entry would fail
    // here.
    TMeterlist* current = b;
    selectionWalk(chain.first, -1, cursor, current);
    EXPECT_EQ(current, b);
    EXPECT_EQ(cursor, chain.first);
}

TEST(Chains, WalkOnAnEmptyChainGivesNothing) {
    TVolumlist* first = nullptr;
    TVolumlist* cursor = nullptr;
    TVolumlist* current = nullptr;
    selectionWalk(first, 0, cursor, current);
    EXPECT_EQ(current, nullptr);
    EXPECT_EQ(cursor, nullptr);
}

}  // namespace
