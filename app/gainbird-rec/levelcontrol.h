// The level control of gainbird-rec: the main window's metering tick (Timer1, every 25 ms), its automatic
// level control (the hold of Timer2 and the raising step of Timer3) and the overload totals, without a window.
//
// Time is the time since the start of the recording, handed in by the owner: in the program a real clock, in
// tests a clock stepped by hand together with the virtual card's. advanceTo(now) runs every event that has come
// due, in time order (at one instant: tick, then hold over, then raising step):
// - tick, every 25 ms from the start: reads the meter line's peak meter; when that fails, nothing more. Else
//   it reports the peaks and, in Down only and Up/Down, turns each channel of the program's copy of the
//   control line's volume down by the factor its overload total asks for (level/alcstep.h) and clears that
//   total, restarts the hold on a peak above 26000 (Up/Down), and writes the copy to the line with the line's
//   own mute state, on every tick whether or not it changed.
// - hold over, 5000 ms after the latest restart (Up/Down): raising begins.
// - raising step, every 500 ms while raising: +300 on each channel below 65235, and the copy is written.
// The first raising step thus comes 5.5 s after the start (or the latest high peak).
//
// Mode auto has no hold and no raising step: the owner hands over every 10 ms fragment of the captured stream
// (hearFragment), and level/autogain.h decides at once whether to cut or raise; a change is written to the line
// then and there, and the tick only reads the meter.
//
// The copy is read from the line at the start and whenever the line reports a change (reloadVolumes), so it
// follows what the mixer holds. A line whose mute state cannot be read is not written at that moment: the
// write would have to guess the mute state.
#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "Audio.h"
#include "alcstep.h"
#include "autogain.h"
#include "cliprun.h"
#include "leveloptions.h"
#include "overloadlimits.h"
#include "sliders.h"

class LevelControl {
public:
    using Time = std::chrono::milliseconds;
    static constexpr Time kTick{25};
    static constexpr Time kHold{5000};
    static constexpr Time kRaiseStep{500};

    // A line on a component's mixer (the component is bound to the line's mixer); no component: no line.
    struct Line {
        TAudio* audio = nullptr;
        WORD destination = 0;
        WORD source = 0;
    };

    struct Peaks {
        int left = 0;
        int right = 0;
    };

    struct VolumeChange {
        enum class Reason {
            Clipped,    // the overload totals turned it down
            Raised,     // a raising step
            AutoCut,    // auto: a fragment clipped
            AutoRaise,  // auto: voice whose peaks lie below the target
        };
        Time at{0};
        level::Volumes before;
        level::Volumes after;
        Reason reason = Reason::Clipped;
        // The totals that turned it down (Clipped).
        level::BlockRuns totals;
        // Auto: the change of gain (dB) and why, as level::AutoGain::Step tells it.
        level::AutoGain::Step step;
    };

    LevelControl(AlcMode mode, OverloadLimits limits, Line meter, Line control);

    // Monitoring or recording starts at `now`: takes the copy from the control line, starts the ticks and, in
    // Up/Down, the hold. False (the component's text tells why) when the control line's volume cannot be read.
    [[nodiscard]] bool start(Time now);
    // The longest clipped runs of a captured block join the overload totals (wrapping at 65536).
    void addBlockRuns(level::BlockRuns runs);
    // Runs what came due up to `now`.
    void advanceTo(Time now);
    // Reads the copy from the control line again; false when it cannot be read (the copy stays).
    bool reloadVolumes();
    // Auto: hears the next fragment of the captured stream at `now` and turns the volume where it asks.
    void hearFragment(const level::FragmentLevel& fragment, Time now);

    // Called on every tick whose peak-meter read succeeded, with the reading (left first).
    std::function<void(Peaks)> onPeaks;
    // Called when a tick or a raising step changed the copy; the new copy has been written to the line.
    std::function<void(const VolumeChange&)> onVolumeChange;
    // Called when writing the line failed after a write that succeeded (or the first), with the reason.
    std::function<void(const QString&)> onWriteFailure;

    [[nodiscard]] level::Volumes volumes() const { return m_volumes; }
    [[nodiscard]] level::BlockRuns totals() const { return m_totals; }

private:
    void tick(Time at);
    void alcUp(Time at);
    void raise(Time at);
    void writeVolumes();
    [[nodiscard]] double volumeDb() const;

    AlcMode m_mode;
    OverloadLimits m_limits;
    Line m_meter;
    Line m_control;
    level::Volumes m_volumes;
    level::BlockRuns m_totals;
    std::optional<Time> m_nextTick;
    std::optional<Time> m_holdEnds;
    std::optional<Time> m_nextRaise;
    bool m_lastWriteFailed = false;
    std::optional<level::AutoGain> m_autoGain;
};
