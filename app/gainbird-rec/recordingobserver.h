// What a run of gainbird-rec tells whoever watches it: the capture started, a block went into the file, and a
// line is about to be printed on standard error (so a live display can step out of its way first).
#pragma once

#include "winmm.h"

class RecordingObserver {
public:
    RecordingObserver() = default;
    RecordingObserver(const RecordingObserver&) = delete;
    RecordingObserver& operator=(const RecordingObserver&) = delete;
    virtual ~RecordingObserver() = default;

    // The device captures; blocks follow.
    virtual void recordingStarted() = 0;
    // The block of `bytes` bytes at `block` (the recorder's format, channels interleaved) was written.
    virtual void blockWritten(const char* block, WORD bytes) = 0;
    // The run is about to print a line on standard error.
    virtual void aboutToPrint() = 0;
};
