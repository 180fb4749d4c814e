#include "autogain.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "volumelaw.h"

namespace level {

namespace {

double toDb(double value) {
    return value > 0.0 ? 20.0 * std::log10(value) : -200.0;
}

}  // namespace

AutoGain::AutoGain(double volumeDb) : m_volumeDb(volumeDb) {}

double AutoGain::overshootDb(double clippedShare) {
    const double share = std::clamp(clippedShare, 0.0, 1.0);
    const double quarter = std::sin(std::numbers::pi / 2.0 * (1.0 - share));
    if (quarter <= 0.0) {
        return kMostOvershootDb;
    }
    return std::min(kMostOvershootDb, -toDb(quarter));
}

AutoGain::Step AutoGain::hear(const FragmentLevel& fragment, std::optional<std::chrono::milliseconds> handedAt) {
    ++m_fragment;
    m_handedAt = handedAt;
    if (++m_peakSlotFragments == kPeakSlotFragments) {
        m_peakSlotFragments = 0;
        m_peakSlot = (m_peakSlot + 1) % kPeakSlots;
        m_peakSlots[static_cast<std::size_t>(m_peakSlot)].reset();
    }
    const bool settling =
        m_lastChange && (m_fragment - *m_lastChange <= kSettleFragments ||
                         (m_handedAt && m_lastChangeAt && *m_handedAt - *m_lastChangeAt < kSettleTime));
    // A clipped fragment's level is lower than its source's, and one that is settling may come at either volume.
    const bool voice = m_voice.hear(10.0 * std::log10(std::max(fragment.meanSquare, 1e-20)), m_volumeDb,
                                    fragment.clipped == 0 && !settling);
    if (fragment.clipped > 0) {
        const double overshoot = overshootDb(fragment.overshootShare());
        if (!settling) {
            m_episodeCutDb = 0.0;
            notePeak(overshoot - m_volumeDb);
        }
        return cut(overshoot);
    }
    if (settling) {
        return {};
    }
    if (voice) {
        const double peakDb = toDb(fragment.peak);
        notePeak(peakDb - m_volumeDb);
        return raise(peakDb);
    }
    return {};
}

AutoGain::Step AutoGain::cut(double overshoot) {
    const double wanted = std::max(kLeastCutDb, overshoot - kPeakTargetDb + kCutMarginDb);
    const double more = std::min(wanted - m_episodeCutDb, m_volumeDb - kLowestVolumeDb);
    if (more <= 0.0) {
        return {};
    }
    m_episodeCutDb += more;
    m_lastCut = m_fragment;
    changed(-more);
    // Clipped samples hide how high the source went: take it to peak where the cut puts it, so that raising
    // does not undo the cut on the strength of quieter peaks heard since; but no higher than the height read
    // from the clipped samples allows, or a least cut for a peak barely above full scale would hold the volume
    // far below the target for half a minute.
    const double readSourcePeak = overshoot - (m_volumeDb + m_episodeCutDb);
    notePeak(std::min(kPeakTargetDb - kCutMarginDb - m_volumeDb, readSourcePeak + kHiddenPeakDb));
    return {Step::Kind::Cut, -more, overshoot};
}

AutoGain::Step AutoGain::raise(double peakDb) {
    const std::optional<double> expected = expectedPeakDb();
    // Soft passages, and the breath or reverb after a sentence, are no measure of the level.
    if (expected && peakDb < *expected - kRaiseWithinDb) {
        return {};
    }
    const bool held = m_lastCut && m_fragment - *m_lastCut < kHoldFragments;
    const bool spaced = !m_lastChange || m_fragment - *m_lastChange >= kRaiseSpacing;
    if (!expected || held || !spaced || *expected >= kPeakTargetDb - kRaiseBelowDb || m_volumeDb >= 0.0) {
        return {};
    }
    const double step =
        std::min(std::clamp((kPeakTargetDb - *expected) / 2.0, kLeastRaiseDb, kMostRaiseDb), -m_volumeDb);
    changed(step);
    return {Step::Kind::Raise, step, *expected};
}

void AutoGain::changed(double db) {
    m_volumeDb += db;
    m_lastChange = m_fragment;
    m_lastChangeAt = m_handedAt;
}

void AutoGain::volumeIs(double db) {
    if (std::abs(db - m_volumeDb) < 0.05) {
        return;
    }
    m_volumeDb = db;
    m_episodeCutDb = 0.0;
    m_lastChange = m_fragment;
    m_lastChangeAt = m_handedAt;
}

void AutoGain::notePeak(double sourcePeakDb) {
    std::optional<double>& slot = m_peakSlots[static_cast<std::size_t>(m_peakSlot)];
    slot = slot ? std::max(*slot, sourcePeakDb) : sourcePeakDb;
}

std::optional<double> AutoGain::expectedPeakDb() const {
    std::optional<double> highest;
    for (const std::optional<double>& slot : m_peakSlots) {
        if (slot) {
            highest = highest ? std::max(*highest, *slot) : *slot;
        }
    }
    if (!highest) {
        return std::nullopt;
    }
    return *highest + m_volumeDb;
}

}  // namespace level
