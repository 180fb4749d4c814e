/*
 * Keeps a copy of the control line's volume, decides from meter readings and clipping when to
 * change it, and writes it to the line. After start, the owner feeds in clipped runs and fragments
 * and calls advanceTo, which runs the timed events. Whether the change comes from tick, raise or
 * hearFragment, it goes through the copy and then writeVolumes. Three optional deadlines hold the
 * whole timing state, and an empty one means that the event is not scheduled.
 */
#include "levelcontrol.h"

#include <algorithm>

#include "volumelaw.h"

// Touches no line. Until start has run no deadline is set, so advanceTo returns at once.
LevelControl::LevelControl(AlcMode mode, OverloadLimits limits, Line meter, Line control)
    : m_mode(mode), m_limits(limits), m_meter(meter), m_control(control) {}

bool LevelControl::start(Time now) {
    // Having no control line is no error: the copy then keeps its initial value and writeVolumes
    // does nothing.
    if (m_control.audio != nullptr && !reloadVolumes()) {
        return false;
    }
    m_nextTick = now + kTick;
    alcUp(now);
    if (m_mode == AlcMode::Auto) {
        // Comes after the reload, so the gain logic begins with the volume the line really has.
        m_autoGain.emplace(volumeDb());
    }
    return true;
}

// Only a tick in the down or updown mode clears these totals; in the other modes they just go on
// adding up.
void LevelControl::addBlockRuns(level::BlockRuns runs) {
    m_totals.left = level::addToOverloadTotal(m_totals.left, runs.left);
    m_totals.right = level::addToOverloadTotal(m_totals.right, runs.right);
}

// Runs one event per round, the earliest one due, and looks again, because an event can move the
// deadlines of the others. A late call catches up: from a start at 0, advanceTo(60) runs the ticks
// of 25 and 50 and leaves the next at 75.
void LevelControl::advanceTo(Time now) {
    enum class Event { Tick, HoldOver, Raise };
    for (;;) {
        std::optional<Event> next;
        Time at{0};
        const auto consider = [&](const std::optional<Time>& due, Event event) {
            // The strict comparison lets the event considered first win a tie. At 5000 the tick
            // therefore runs before the hold ends, and a high peak in it still moves the end to
            // 10000.
            if (due && *due <= now && (!next || *due < at)) {
                next = event;
                at = *due;
            }
        };
        consider(m_nextTick, Event::Tick);
        consider(m_holdEnds, Event::HoldOver);
        consider(m_nextRaise, Event::Raise);
        if (!next) {
            return;
        }
        switch (*next) {
            case Event::Tick:
                *m_nextTick += kTick;
                tick(at);
                break;
            case Event::HoldOver:
                m_holdEnds.reset();
                m_nextRaise = at + kRaiseStep;
                break;
            case Event::Raise:
                *m_nextRaise += kRaiseStep;
                raise(at);
                break;
        }
    }
}

bool LevelControl::reloadVolumes() {
    if (m_control.audio == nullptr) {
        return false;
    }
    // Read into locals, so a failed read leaves the copy as it was.
    WORD left = m_volumes.left;
    WORD right = m_volumes.right;
    bool mute = false;
    BYTE flags = 0;
    if (!m_control.audio->MixerSettings().GetVolume(m_control.destination, m_control.source, left, right, mute,
                                                    flags)) {
        return false;
    }
    m_volumes = {left, right};
    if (m_autoGain) {
        m_autoGain->volumeIs(volumeDb());
    }
    return true;
}

// The louder channel stands for both.
double LevelControl::volumeDb() const {
    return level::volumeDb(std::max(m_volumes.left, m_volumes.right));
}

void LevelControl::hearFragment(const level::FragmentLevel& fragment, Time now) {
    if (!m_autoGain) {
        return;
    }
    const level::AutoGain::Step step = m_autoGain->hear(fragment, now);
    if (step.kind == level::AutoGain::Step::Kind::None) {
        return;
    }
    const level::Volumes before = m_volumes;
    m_volumes = {level::volumeChangedBy(m_volumes.left, step.db), level::volumeChangedBy(m_volumes.right, step.db)};
    // What the volumes became after rounding is what the stream will be captured at.
    m_autoGain->volumeIs(volumeDb());
    // A small step can round away to nothing; then there is neither a write nor a report.
    if (m_volumes == before) {
        return;
    }
    writeVolumes();
    if (onVolumeChange) {
        const auto reason = step.kind == level::AutoGain::Step::Kind::Cut ? VolumeChange::Reason::AutoCut
                                                                          : VolumeChange::Reason::AutoRaise;
        onVolumeChange({now, before, m_volumes, reason, {}, step});
    }
}

void LevelControl::tick(Time at) {
    int left = 0;
    int right = 0;
    // Without a reading the tick ends here and the totals stay for the next one.
    if (m_meter.audio == nullptr ||
        !m_meter.audio->MixerSettings().GetPeakMeter(m_meter.destination, m_meter.source, left, right)) {
        return;
    }
    if (onPeaks) {
        onPeaks({left, right});
    }
    // Auto turns the volume as the fragments come (hearFragment), not on the tick.
    if (m_mode == AlcMode::Off || m_mode == AlcMode::Auto) {
        return;
    }
    // Both are saved before the code below changes them, since the report needs the old volumes
    // and the totals that caused the cut.
    const level::Volumes before = m_volumes;
    const level::BlockRuns totals = m_totals;
    if (m_totals.left > 0) {
        m_volumes.left = level::reducedVolume(m_volumes.left, m_totals.left, m_limits.longlimit, m_limits.shortlimit);
        m_totals.left = 0;
    }
    if (m_totals.right > 0) {
        m_volumes.right =
            level::reducedVolume(m_volumes.right, m_totals.right, m_limits.longlimit, m_limits.shortlimit);
        m_totals.right = 0;
    }
    if (level::isHighPeak(left) || level::isHighPeak(right)) {
        alcUp(at);
    }
    writeVolumes();
    if (m_volumes != before && onVolumeChange) {
        onVolumeChange({at, before, m_volumes, VolumeChange::Reason::Clipped, totals, {}});
    }
}

// Stops any raising and starts the hold afresh: a high peak at 7000 puts its end at 12000 and the
// next raise at 12500.
void LevelControl::alcUp(Time at) {
    if (m_mode != AlcMode::UpDown) {
        return;
    }
    m_nextRaise.reset();
    m_holdEnds = at + kHold;
}

void LevelControl::raise(Time at) {
    const level::Volumes before = m_volumes;
    m_volumes = {level::raisedVolume(m_volumes.left), level::raisedVolume(m_volumes.right)};
    writeVolumes();
    if (m_volumes != before && onVolumeChange) {
        onVolumeChange({at, before, m_volumes, VolumeChange::Reason::Raised, {}, {}});
    }
}

void LevelControl::writeVolumes() {
    if (m_control.audio == nullptr) {
        return;
    }
    TMixerSettings& mixer = m_control.audio->MixerSettings();
    WORD left = 0;
    WORD right = 0;
    bool mute = false;
    BYTE flags = 0;
    // The line is read first only for its mute state, which is handed back unchanged; the volumes
    // read are ignored. If the read fails, nothing is written.
    const bool written =
        mixer.GetVolume(m_control.destination, m_control.source, left, right, mute, flags) &&
        mixer.SetVolume(m_control.destination, m_control.source, m_volumes.left, m_volumes.right, mute);
    // Reports the first failure of a row only, as a tick could otherwise repeat the message every
    // 25 ms.
    if (!written && !m_lastWriteFailed && onWriteFailure) {
        onWriteFailure(m_control.audio->FErrorText);
    }
    m_lastWriteFailed = !written;
}
