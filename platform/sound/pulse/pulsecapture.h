// One open wave input: a record stream on one source, filling the caller's queued buffers.
//
// Lifecycle (every call with the loop's lock held, from the GUI thread):
//   open -> add / start / reset in any order -> (no buffer queued) -> release.
// The stream delivers from the moment it is open; what comes before start is dropped, and frames count from
// start. Its read callback (loop thread) takes everything the server delivered at once into the stream's hold
// ring (kHoldSeconds) and from there into the queued buffers in queue order, frame for frame, handing each
// full buffer back with MM_WIM_DATA. While no buffer is queued the data waits in the ring and goes into the
// next buffer queued, so a GUI thread busy for less than kHoldSeconds loses nothing; what comes while the
// ring is full, and what the server marks as a hole (kept as silence for the timing), is counted in
// lostFrames(). reset stops the capture (what comes after it, and what the ring still holds, is dropped) and
// hands back every queued buffer with what it holds.
//
// Faults: when the stream fails (its source went away: PA_ERR_KILLED; the server went away) every queued
// buffer is handed back at once and every later add or start fails with failure(); reset and release still
// work, so the owner can close cleanly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "headerqueue.h"
#include "holdring.h"
#include "leveltap.h"
#include "pulseloop.h"

namespace pulse {

class CaptureStream {
public:
    // How much a stream holds for a GUI thread that does not queue buffers (a stalled disk write, say).
    static constexpr unsigned kHoldSeconds = 30;

    // `window` may be null (nothing is posted). The stream's address is its handle: the wParam of its messages.
    // While started on a named source, the stream offers its levels to peak meters through `taps` (leveltap.h;
    // may be null).
    CaptureStream(Loop& loop, HWND window, const WAVEFORMATEX& format, const pa_sample_spec& sampleSpec,
                  LevelTaps* taps = nullptr);
    ~CaptureStream();
    CaptureStream(const CaptureStream&) = delete;
    CaptureStream& operator=(const CaptureStream&) = delete;

    // Connects to source `source` (null: the default source) and waits until the server has set the stream
    // up. On failure returns the code and leaves the server's text in *why.
    MMRESULT open(const char* source, std::string* why);
    // Queues a prepared header (the caller checked it) and fills it from data already waiting.
    MMRESULT add(WAVEHDR* header);
    MMRESULT start();
    void reset();
    [[nodiscard]] bool queued() const { return !m_queue.empty(); }
    // Frames lost since the stream was opened: refused by the full hold ring, or holes in what the server sent.
    [[nodiscard]] std::uint64_t lostFrames() const { return m_lostBytes / m_format.nBlockAlign; }
    [[nodiscard]] HWND window() const { return m_window; }
    // MMSYSERR_NOERROR while the stream works, else the code later calls fail with.
    [[nodiscard]] MMRESULT failure() const { return m_failure; }
    [[nodiscard]] const std::string& failureText() const { return m_failureText; }

private:
    static void onState(pa_stream* stream, void* userdata);
    static void onRead(pa_stream* stream, std::size_t bytes, void* userdata);
    // Takes what the stream holds into the hold ring, then fills the queued buffers from the ring.
    void pump();
    void fillQueued();
    // Drops everything the stream holds.
    void drop();
    void fail(MMRESULT code, std::string text);
    // Offers the tap to meters, or takes it back.
    void offerTap(bool offered);
    // Shortens the stream's fragments to a peak stream's, once a meter reads the tap.
    void paceForMeter();

    Loop& m_loop;
    HWND m_window;
    WAVEFORMATEX m_format;
    pa_sample_spec m_sampleSpec;
    StreamPtr m_stream;
    HeaderQueue m_queue;
    HoldRing m_hold;
    std::uint64_t m_lostBytes = 0;
    LevelTaps* m_taps;
    std::optional<LevelTap> m_tap;
    bool m_tapOffered = false;
    bool m_meterPaced = false;
    bool m_started = false;
    MMRESULT m_failure = MMSYSERR_NOERROR;
    std::string m_failureText;
};

}  // namespace pulse
