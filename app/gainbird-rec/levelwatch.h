// The live meter and the automatic level control of one run of gainbird-rec, bound to their mixer lines.
//
// It watches a meter line (a peak meter) and turns a level-control line (a volume), each on a component of its
// own bound to the line's mixer, as the main window's Audio1 and Audio2 do. Without --meter / --control a line
// is the recorded device's own, where the sound service tells which that is; a line that is needed but not
// known, not there, or without the control it needs is an error before anything is recorded.
//
// Driving: recordingStarted starts the level control (and, in real time, a 25 ms timer that calls advanceTo with
// the time since the start); every written block adds its clipped runs; advanceTo runs the ticks, the hold and
// the raising steps that came due and redraws the meter a few times a second. Every volume change goes to
// standard error as one line. finish() stops all of it and, with --restore-volume, puts the line's volume and
// mute back; the destructor does so too, so every way out of the run restores the line. A sound service may
// send a write on its way without waiting for it (PulseAudio), so the restore waits, at most 2 s, until the
// line has reported each value it put back: a program that leaves at once could otherwise take the write with
// it.
#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

#include "Audio.h"
#include "levelcontrol.h"
#include "recoptions.h"
#include "recordingobserver.h"
#include "terminalmeter.h"

class LevelWatch final : public RecordingObserver {
public:
    enum class Pace {
        RealTime,  // a timer drives advanceTo
        Manual,    // only the caller does (tests)
    };

    // Binds the lines `options` asks for on `sound` (which must outlive the watch); nullptr with *error set
    // when a line that is needed cannot be used. Messages and the meter go to `stream`.
    [[nodiscard]] static std::unique_ptr<LevelWatch> create(SoundService& sound, const RecOptions& options,
                                                            std::FILE* stream, Pace pace, QString* error);
    ~LevelWatch() override;

    void recordingStarted() override;
    void blockWritten(const char* block, WORD bytes) override;
    void aboutToPrint() override;

    // Runs what came due up to `now` (the time since recordingStarted).
    void advanceTo(std::chrono::milliseconds now);
    // Stops the control and the meter; with --restore-volume puts the line back (once).
    void finish();

    // The level control; only after recordingStarted.
    [[nodiscard]] const LevelControl& control() const { return *m_control; }
    [[nodiscard]] bool meterActive() const { return m_meter.active(); }

private:
    LevelWatch(SoundService& sound, const RecOptions& options, std::FILE* stream, Pace pace);
    // Binds the lines; the error text, or empty.
    [[nodiscard]] QString bind(SoundService& sound);
    // Why `line` cannot serve as a line with control bit `needed` (named `what`), or empty when it can; binds
    // `audio` to the line's mixer.
    [[nodiscard]] static QString lineProblem(SoundService& sound, TAudio& audio, const MixerLineAddress& line,
                                             WORD needed, const QString& what);
    // A component on `line`'s mixer.
    [[nodiscard]] std::unique_ptr<TAudio> audioOn(const MixerLineAddress& line);
    // Opens the lines' mixers and starts the level control.
    void startControl();
    // Auto: hands the block to the level control in fragments of 10 ms.
    void hearFragments(const char* block, WORD bytes);
    void say(const QString& text);
    void redraw(std::chrono::milliseconds now);
    void restoreVolume();

    RecOptions m_options;
    std::FILE* m_stream;
    Pace m_pace;
    SoundService& m_sound;
    // Opened when the capture runs, each on its line's mixer (the window's Audio1 and Audio2).
    std::unique_ptr<TAudio> m_meterAudio;
    std::unique_ptr<TAudio> m_controlAudio;
    std::optional<MixerLineAddress> m_meterLine;
    std::optional<MixerLineAddress> m_controlLine;
    std::unique_ptr<LevelControl> m_control;
    TerminalMeter m_meter;
    // The line's state before the run, put back by finish() with --restore-volume.
    struct SavedVolume {
        WORD left = 0;
        WORD right = 0;
        bool mute = false;
    };
    std::optional<SavedVolume> m_saved;
    // While the restore waits for the line to report its writes: how many reports are still to come.
    int m_restoreEchoes = 0;
    QEventLoop* m_restoreWait = nullptr;
    bool m_started = false;
    bool m_finished = false;
    std::uint64_t m_bytesWritten = 0;
    level::BlockRuns m_lastRuns;
    std::optional<LevelControl::Peaks> m_peaksSinceDraw;
    std::chrono::milliseconds m_now{0};
    std::chrono::milliseconds m_nextDraw{0};
    QElapsedTimer m_clock;
    QTimer m_timer;
};
