// The decisions of the automatic level control "auto" of gainbird-rec, fragment by fragment of the captured
// stream (10 ms each), without a clock: time is counted in fragments, so the same stream gives the same steps.
//
// - Cut: a fragment with clipped samples is turned down at once, in one step, by how far the signal went above
//   full scale plus the distance to the peak target plus a margin, at least kLeastCutDb. The height is read from
//   the share of clipped samples as for a sine (a share s means an amplitude of 1 / sin(pi/2 x (1 - s))): the
//   share of the whole fragment, or of its most clipped half-wave where that is larger, as it is for the short
//   bursts that speech and drums clip in. The least cut is large because the first clipped fragment of a voice
//   is its onset, which grows louder for tens of milliseconds more; every fragment it clips costs samples.
// - Settle: a change shows in the stream only after the server's latency; for kSettleFragments after a change,
//   and for kSettleTime after it by the owner's clock (fragments can come in a burst after a delay, all captured
//   before the change), the fragments still come at the old volume. Their clipping deepens the cut only where it asks
//   for more than was cut already, and their peaks teach nothing.
// - Clipping again once a cut has shown is a new cut, read from its own fragment: a speaker who grows louder
//   or the next drum beat needs the few dB it shows, not the depth of the last cut again, which buried music and
//   speech far below the target (and the cut's note then kept them there for half a minute).
// - Hold: no raise for kHoldFragments after a cut.
// - Raise: only on a fragment of voice (voiceactivity.h) whose peak lies within kRaiseWithinDb of the highest
//   voice peak of the last 30 s (not on a soft passage or the breath after a sentence), at most one step per
//   kRaiseSpacing fragments, while that highest peak, at the present volume, lies more than kRaiseBelowDb below
//   the peak target: by half the distance, kLeastRaiseDb to kMostRaiseDb, never above full volume. A cut counts
//   as a peak where it puts the clipped ones (the target less the margin), as their true height is not known,
//   but at most kHiddenPeakDb above the height read from them.
// Peaks are kept as the source's own (the fragment's peak less the volume it was captured at), so a change of
// the volume does not make the control forget what it heard.
#pragma once

#include <array>
#include <chrono>
#include <optional>

#include "fragmentlevel.h"
#include "voiceactivity.h"

namespace level {

class AutoGain {
public:
    static constexpr double kPeakTargetDb = -1.5;
    static constexpr double kCutMarginDb = 3.0;
    static constexpr double kLeastCutDb = 10.0;
    // How far a clipped peak may lie above the height read from its clipped samples (a speech burst's is read
    // up to a few dB low).
    static constexpr double kHiddenPeakDb = 4.5;
    static constexpr double kMostOvershootDb = 30.0;
    static constexpr int kSettleFragments = 15;
    static constexpr std::chrono::milliseconds kSettleTime{150};
    static constexpr int kHoldFragments = 200;
    static constexpr int kRaiseSpacing = 25;
    static constexpr double kRaiseBelowDb = 0.5;
    static constexpr double kLeastRaiseDb = 0.5;
    static constexpr double kMostRaiseDb = 1.5;
    static constexpr double kRaiseWithinDb = 15.0;
    static constexpr int kPeakSlotFragments = 100;
    static constexpr int kPeakSlots = 30;

    struct Step {
        enum class Kind { None, Cut, Raise };
        Kind kind = Kind::None;
        double db = 0.0;  // the change of gain: negative for a cut
        // Cut: the estimated height above full scale; Raise: the voice peak expected at the old volume (dBFS).
        double reasonDb = 0.0;
    };

    // The volume's gain (dB, 0 at full volume) the stream is captured at from the start.
    explicit AutoGain(double volumeDb);

    // Hears the next fragment, handed over at `handedAt` by the owner's clock (without it: in step with the
    // stream), and says how to change the volume now. The step is taken as done.
    Step hear(const FragmentLevel& fragment, std::optional<std::chrono::milliseconds> handedAt = std::nullopt);
    // The line's volume is `db` (another hand may have changed it); a real change counts as one of ours.
    void volumeIs(double db);

    [[nodiscard]] double volumeDb() const { return m_volumeDb; }
    // The highest voice peak of the last 30 s at the present volume (dBFS), once there was voice.
    [[nodiscard]] std::optional<double> expectedPeakDb() const;

    // How far above full scale (dB) a fragment with this share of clipped samples went, at most 30 dB.
    [[nodiscard]] static double overshootDb(double clippedShare);

private:
    Step cut(double overshoot);
    Step raise(double peakDb);
    void changed(double db);
    void notePeak(double sourcePeakDb);

    double m_volumeDb;
    VoiceActivity m_voice;
    long long m_fragment = 0;
    std::optional<long long> m_lastChange;
    std::optional<std::chrono::milliseconds> m_handedAt;
    std::optional<std::chrono::milliseconds> m_lastChangeAt;
    std::optional<long long> m_lastCut;
    // The cut so far of the episode whose fragments are still settling.
    double m_episodeCutDb = 0.0;
    std::array<std::optional<double>, kPeakSlots> m_peakSlots{};
    int m_peakSlot = 0;
    int m_peakSlotFragments = 0;
};

}  // namespace level
