// The meter and level-control chains: one entry per item of the "LED-&Meter" and "&Level Control" lists, in
// the same order, telling where the item's mixer line lives (mixer device, destination, source).
//
// The form keeps plain pointers to the chains (head, build/walk cursor, selected entry); a
// ChainStore owns the entries themselves, so they live exactly as long as the store and are released with it.
// Entries are only ever appended; none is removed or reordered.
#pragma once

#include <QString>
#include <QtGlobal>
#include <memory>
#include <vector>

// One item of the meter list: a mixer line with a readable peak meter.
struct TMeterlist {
    qint32 mixerid = 0;
    qint32 dest = 0;
    qint32 source = 0;  // 0: the destination line itself; k: its k-th source line
    QString name;       // the item's text
    TMeterlist* next = nullptr;
};

// One item of the level-control list: a mixer line with a volume control.
struct TVolumlist {
    qint32 mixerid = 0;
    qint32 dest = 0;
    qint32 source = 0;
    bool muted = false;  // mute state reported when the entry was made; kept, never read back
    QString name;
    TVolumlist* next = nullptr;
};

template <typename Entry>
class ChainStore {
public:
    // Takes `entry` into the store and links it at the end of the chain whose head is `first` and whose tail
    // is `last`: an empty chain (first null) gets it as head and tail, otherwise it goes behind `last` and
    // becomes the tail. Its `next` is null. Returns the entry.
    Entry* append(Entry*& first, Entry*& last, std::unique_ptr<Entry> entry) {
        Entry* added = entry.get();
        added->next = nullptr;
        m_entries.push_back(std::move(entry));
        if (first == nullptr) {
            first = added;
        } else {
            last->next = added;
        }
        last = added;
        return added;
    }

    [[nodiscard]] std::size_t size() const { return m_entries.size(); }

private:
    std::vector<std::unique_ptr<Entry>> m_entries;
};

// The selection walk of a drop-down list over its chain. The cursor starts at `first`. A negative `index`
// (no selection) leaves `current` as it was. Otherwise, index + 1 times, `current` takes the cursor's entry
// and the cursor moves on when it is not null: `current` ends on entry `index` (null when the chain is
// shorter) and the cursor on the entry after it.
template <typename Entry>
void selectionWalk(Entry* first, int index, Entry*& cursor, Entry*& current) {
    cursor = first;
    if (index < 0) {
        return;
    }
    for (int step = 0; step <= index; ++step) {
        current = cursor;
        if (cursor != nullptr) {
            cursor = cursor->next;
        }
    }
}

extern template class ChainStore<TMeterlist>;
extern template class ChainStore<TVolumlist>;
