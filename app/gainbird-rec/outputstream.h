// The outputs of gainbird-rec that are opened before the recorder takes them, not created by it: standard
// output (FILE "-") and a fifo. Both are streamed: the WAV header carries both sizes at their largest, as
// readers of a stream expect.
//
// A fifo is opened only once a reader has it open: opening its write end otherwise waits in the system, where
// no signal can end the wait (the session-end handlers restart the call). tryOpenFifo does not wait; the
// caller asks again until a reader comes, running its event loop in between, so SIGINT, SIGTERM and SIGHUP
// end the wait as they end a recording.
#pragma once

#include <QString>
#include <memory>

#include "filestream.h"

// True when `path` names a fifo (after symbolic links).
[[nodiscard]] bool isFifo(const QString& path);

struct FifoOpening {
    enum class Result {
        Opened,    // `stream` writes to the fifo; its reader is there
        NoReader,  // nobody reads the fifo yet
        Failed,    // `error` says why
    };
    Result result = Result::Failed;
    std::unique_ptr<FileStream> stream;
    QString error;
};

// Opens the fifo `path` for writing when a reader has it open, without waiting.
[[nodiscard]] FifoOpening tryOpenFifo(const QString& path);

// Takes standard output as the stream, or nullptr with *error. The stream keeps a descriptor of its own, and
// descriptor 1 is pointed at standard error from then on, so nothing but the WAV data ever reaches the
// stream's reader.
[[nodiscard]] std::unique_ptr<FileStream> takeStandardOutput(QString* error);
