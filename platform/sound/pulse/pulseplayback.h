// One open wave output: a playback stream on one sink, fed from the caller's queued headers.
//
// Lifecycle (every call with the loop's lock held, from the GUI thread):
//   open -> write / reset in any order -> (no header queued) -> drain -> release.
// The stream's write callback (loop thread) hands the queued headers to the server in queue order, as much as
// the server asks for, and gives each header back with MM_WOM_DONE once the server holds all of it; the server
// asks for more only as it plays, so the headers come back at the pace of playing, about a tenth of a second
// ahead of the speaker. reset drops what the server holds and hands back every queued header; drain waits
// (bounded) until what the server holds has been played, so that closing after the last header does not cut
// off the sound's end.
//
// Faults: when the stream fails (its sink went away, the server went away) every queued header is handed back
// and later writes fail with failure(); reset and release still work.
#pragma once

#include <cstddef>
#include <string>

#include "headerqueue.h"
#include "pulseloop.h"

namespace pulse {

class PlaybackStream {
public:
    // `window` may be null (nothing is posted). The stream's address is its handle: the wParam of its messages.
    PlaybackStream(Loop& loop, HWND window, const pa_sample_spec& sampleSpec);
    ~PlaybackStream();
    PlaybackStream(const PlaybackStream&) = delete;
    PlaybackStream& operator=(const PlaybackStream&) = delete;

    // Connects to sink `sink` (null: the default sink) and waits until the server has set the stream up.
    MMRESULT open(const char* sink, std::string* why);
    MMRESULT write(WAVEHDR* header);
    void reset();
    void drain();
    [[nodiscard]] bool queued() const { return !m_queue.empty(); }
    [[nodiscard]] HWND window() const { return m_window; }
    [[nodiscard]] MMRESULT failure() const { return m_failure; }

private:
    static void onState(pa_stream* stream, void* userdata);
    static void onWrite(pa_stream* stream, std::size_t bytes, void* userdata);
    void feed();
    void handBack();
    void fail(MMRESULT code);

    Loop& m_loop;
    HWND m_window;
    pa_sample_spec m_sampleSpec;
    StreamPtr m_stream;
    HeaderQueue m_queue;
    // Bytes of the header at the front that the server holds already.
    std::size_t m_given = 0;
    MMRESULT m_failure = MMSYSERR_NOERROR;
};

}  // namespace pulse
