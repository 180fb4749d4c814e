// One run of gainbird-rec: a TAudio on the sound service records into the file until the asked duration is
// written, a session-end signal arrives or the capture fails.
//
// How a run ends:
// - Duration reached: the recorder is stopped from inside the OnRecord call that reached it, so no block
//   that is already waiting in the message queue gets into the file; the file holds the duration rounded up
//   to whole blocks. The event loop is left afterwards.
// - SIGINT, SIGTERM, SIGHUP: WM_QUERYENDSESSION is posted to the component's window, as the system does when
//   a session ends, and the event loop is left; the messages still pending (blocks captured before the
//   signal, then the query) are delivered, so the component stops its devices and finishes the file. As the
//   component's handler keeps Stop's result to itself, the run then checks the file's header against the
//   bytes written.
// - The capture ended by itself (OnRecordError), or a step failed: the component's FErrorText is the reason.
//
// The device is opened and started before the file is created, so a device that fails leaves an existing
// file as it was. A streamed output comes first: standard output (FILE "-"), or a fifo once a reader has
// opened it; the wait for that reader ends on SIGINT, SIGTERM and SIGHUP as a recording does (outputstream.h). While
// the run lasts it watches the capture: frames the sound service lost are reported on stderr as soon as they are seen
// (and make the exit status 3), and so is a device that has delivered nothing for 5 s (once, until it delivers again).
#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <memory>

#include "Audio.h"
#include "recoptions.h"
#include "recordingobserver.h"
#include "soundservice.h"

class Recording {
public:
    // `sound` must outlive the recording.
    Recording(SoundService& sound, RecOptions options);
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    // Records, prints the summary or the reason of the failure to stderr, and returns the exit status: 0 when
    // the file is finished, 1 on a failure, 3 when the file is finished but frames were lost.
    int run();
    // `observer` (may be null; must outlive the run) hears of the start, every block and every line printed.
    void setObserver(RecordingObserver* observer) { m_observer = observer; }

    static constexpr int kExitLost = 3;

private:
    enum class State { Running, DurationReached, Signalled, Failed };

    // Opens the fifo once a reader has it open; nullptr when a signal ended the wait or the fifo failed.
    std::unique_ptr<FileStream> waitForReader();
    // Prints the summary line; the exit status of a run that finished its output.
    int summarize();
    void onBlock(WORD bytes);
    // Reports a device that has delivered nothing for a while, and lost frames.
    void watchCapture();
    void reportLoss();
    [[nodiscard]] double secondsOf(std::uint64_t bytes) const;
    // Lets the observer clear what it shows on the terminal before a line goes to standard error.
    void beforePrint();
    void stopForDuration();
    void endForSignal(int signal);
    void endWithError(const QString& reason);
    // After the session end was handled: the device is closed and the file describes what was written.
    bool checkSessionEnded();
    int fail(const QString& reason) const;

    RecOptions m_options;
    TAudio m_audio;
    QEventLoop m_loop;
    State m_state = State::Running;
    std::uint64_t m_written = 0;
    int m_signal = 0;
    // The output is standard output or a fifo: it has no sizes to check at the end.
    bool m_streamed = false;
    bool m_endedWaiting = false;
    QString m_failure;
    RecordingObserver* m_observer = nullptr;
    QTimer m_watch;
    QElapsedTimer m_clock;
    std::uint64_t m_capturedSeen = 0;
    qint64 m_capturedSeenAt = 0;
    qint64 m_watchedAt = 0;
    bool m_silenceReported = false;
    std::uint64_t m_lossReported = 0;
};
