// The live meter of gainbird-rec: one line on a terminal, redrawn in place, that shows the left and right peak
// level as bars of 16 segments (the LED meters' scale, level/meterscale.h), each followed by the longest
// clipped run of the last block of its channel ("clip 12"), then the time into the recording, the bytes
// written and the free space left on the file's disk, each labelled.
//
// It draws only on a terminal. Lines printed while it shows go through printAbove (or clear() first), so a
// message never lands in the middle of the meter's line.
#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "cliprun.h"

class TerminalMeter {
public:
    static constexpr int kSegments = 16;

    struct Reading {
        // Peak-meter readings, -32768..32767; none when no peak meter is read.
        std::optional<int> left;
        std::optional<int> right;
        level::BlockRuns runs;
        std::chrono::milliseconds elapsed{0};
        std::uint64_t bytesWritten = 0;
        // Free space on the file's disk; none when it cannot be told.
        std::optional<std::uint64_t> bytesFree;
    };

    // The meter's line for `reading` in at most `width` characters, e.g.
    // "L ##########------ clip 12   R ######---------- clip 0    0:01:05  11.5 MB written  45.6 GB free"
    // (96 characters). Where that is too wide, the bytes written are left out, then the free space, then the
    // time (79 characters hold the rest); narrower still, the line is cut.
    [[nodiscard]] static QString line(const Reading& reading, int width);

    // Draws on `stream` when `enabled` and the stream is a terminal; else every call does nothing.
    TerminalMeter(std::FILE* stream, bool enabled);
    TerminalMeter(const TerminalMeter&) = delete;
    TerminalMeter& operator=(const TerminalMeter&) = delete;

    [[nodiscard]] bool active() const { return m_active; }
    void draw(const Reading& reading);
    // Empties the meter's line and leaves the cursor at its start.
    void clear();
    // Prints `text` as a line of its own, the meter drawn again below it.
    void printAbove(const QString& text);
    // Empties the meter's line for good: later calls draw nothing, printAbove only prints.
    void stop();

private:
    [[nodiscard]] int width() const;

    std::FILE* m_stream;
    bool m_active;
    bool m_shown = false;
    std::optional<Reading> m_last;
};
