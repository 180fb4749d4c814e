// Voice activity for the automatic level control "auto": whether a fragment holds sound clearly above the
// noise floor, so that the level is raised only while somebody speaks and never on room noise alone.
//
// The noise floor is the second lowest of the lowest fragment levels of the 100 ms slots of the last 2 s: one odd
// fragment (noise that starts in the middle of it, after silence) does not set the floor. Digital silence (below
// -90 dBFS) is no floor: it tells nothing of the room. Until 1 s of sound has been heard within those 2 s the
// floor is unknown and nothing counts as voice, so a noise that starts after silence is learned before it
// could pass for a voice. A fragment is voice when its level lies 12 dB or more above the floor and above
// -65 dBFS. The floor is kept as the source's own level (the fragment's less the volume's gain it was captured
// at), so that raising the volume does not lift the noise above a floor learned before. Clock-free: one call per
// fragment of 10 ms.
#pragma once

#include <array>
#include <optional>

namespace level {

class VoiceActivity {
public:
    static constexpr int kSlotFragments = 10;
    static constexpr int kSlots = 20;
    static constexpr int kKnownSlotsNeeded = 10;
    static constexpr double kSilenceDb = -90.0;
    static constexpr double kAboveFloorDb = 12.0;
    static constexpr double kLowestVoiceDb = -65.0;

    // Hears the next fragment, its RMS level in dBFS captured at a gain of `gainDb`; true when it is voice. A
    // fragment whose level does not tell the source's (it clipped, or its gain is not sure) is heard with
    // `learn` false: it is judged, but does not enter the floor.
    bool hear(double levelDb, double gainDb = 0.0, bool learn = true);
    // The noise floor of the source (at a gain of 0 dB), once known.
    [[nodiscard]] std::optional<double> floorDb() const;

private:
    std::array<std::optional<double>, kSlots> m_slots{};
    int m_nextSlot = 0;
    std::optional<double> m_slotLowest;
    int m_slotFragments = 0;
};

}  // namespace level
