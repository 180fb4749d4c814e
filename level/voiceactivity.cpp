/*
 * Judges each fragment against a noise floor drawn from a ring of slot minima. The floor is read
 * before the fragment is learned, so a fragment is not measured against itself.
 */
#include "voiceactivity.h"

#include <algorithm>
#include <cstddef>

namespace level {

bool VoiceActivity::hear(double levelDb, double gainDb, bool learn) {
    const double sourceDb = levelDb - gainDb;
    const std::optional<double> floor = floorDb();
    const bool voice = floor && sourceDb >= *floor + kAboveFloorDb && levelDb > kLowestVoiceDb;
    if (learn && levelDb >= kSilenceDb) {
        m_slotLowest = m_slotLowest ? std::min(*m_slotLowest, sourceDb) : sourceDb;
    }
    if (++m_slotFragments == kSlotFragments) {
        // A slot that learned nothing is stored empty over the oldest entry, so a known floor can
        // become unknown again.
        m_slots[static_cast<std::size_t>(m_nextSlot)] = m_slotLowest;
        m_nextSlot = (m_nextSlot + 1) % kSlots;
        m_slotLowest.reset();
        m_slotFragments = 0;
    }
    return voice;
}

std::optional<double> VoiceActivity::floorDb() const {
    std::array<double, kSlots> known{};
    std::size_t count = 0;
    for (const std::optional<double>& slot : m_slots) {
        if (slot) {
            known[count++] = *slot;
        }
    }
    if (count < kKnownSlotsNeeded) {
        return std::nullopt;
    }
    // Only the two lowest need sorting; the check above ensures that they exist.
    std::partial_sort(known.begin(), known.begin() + 2, known.begin() + static_cast<std::ptrdiff_t>(count));
    return known[1];
}

}  // namespace level
