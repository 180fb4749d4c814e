/*
 * Plays queued wave headers through a server stream, copying their bytes in order and returning
 * each header once it has been copied in full. feed does this work and is driven from two sides:
 * write calls it for a new header, and the server's write callback calls it whenever there is
 * room. m_given records how far the front header has got, so it goes back to 0 whenever that
 * header leaves the queue. The first failure is kept for good and empties the queue.
 */
#include "pulseplayback.h"

#include <algorithm>

#include "pulseformat.h"

namespace pulse {

namespace {

// How far ahead of the speaker the server is fed.
constexpr pa_usec_t kTargetUsec = 100 * PA_USEC_PER_MSEC;

}  // namespace

PlaybackStream::PlaybackStream(Loop& loop, HWND window, const pa_sample_spec& sampleSpec)
    : m_loop(loop), m_window(window), m_sampleSpec(sampleSpec) {}

PlaybackStream::~PlaybackStream() = default;

// On failure *why gets the text and the result is the code for the caller; on success *why is left
// alone.
MMRESULT PlaybackStream::open(const char* sink, std::string* why) {
    const pa_channel_map map = channelMapOf(m_sampleSpec.channels);
    m_stream.reset(pa_stream_new(m_loop.context(), "Gainbird playing", &m_sampleSpec, &map));
    if (!m_stream) {
        *why = m_loop.lastError();
        return openResultOf(pa_context_errno(m_loop.context()));
    }
    pa_stream_set_state_callback(m_stream.get(), &PlaybackStream::onState, this);
    pa_stream_set_write_callback(m_stream.get(), &PlaybackStream::onWrite, this);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    // For 16-bit stereo at 44100 Hz, 100 ms is 4410 frames of 4 bytes, or 17640 bytes.
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kTargetUsec, &m_sampleSpec));
    // Play as soon as anything is there, so that a sound shorter than the target is heard too.
    attr.prebuf = 0;
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(m_stream.get(), sink, &attr, flags, nullptr, nullptr) < 0) {
        *why = m_loop.lastError();
        return openResultOf(pa_context_errno(m_loop.context()));
    }
    pa_stream* stream = m_stream.get();
    const bool settled = m_loop.waitUntil([stream] { return pa_stream_get_state(stream) != PA_STREAM_CREATING; });
    // The state decides, not the result of the wait, because a stream that failed has also left
    // the creating state. A timeout is named as the cause only while the connection lives;
    // otherwise the server's own error tells more.
    if (pa_stream_get_state(stream) == PA_STREAM_READY) {
        return MMSYSERR_NOERROR;
    }
    if (!settled && m_loop.alive()) {
        *why = "the sound server did not set up the playing stream in time";
        return MMSYSERR_ERROR;
    }
    *why = m_loop.lastError();
    return openResultOf(pa_context_errno(m_loop.context()));
}

// Feeding at once means a new header need not wait for the server's next request, and a short one
// may be handed back before this returns. If feeding fails, the call still succeeds: the header
// has been handed back, and the next write reports the failure. The header must stay valid until
// it comes back.
MMRESULT PlaybackStream::write(WAVEHDR* header) {
    if (m_failure != MMSYSERR_NOERROR) {
        return m_failure;
    }
    m_queue.push(header);
    feed();
    return MMSYSERR_NOERROR;
}

// The flush is sent without waiting for its answer. On a failed stream it is skipped, but the
// queue is emptied all the same. A failure code is not cleared.
void PlaybackStream::reset() {
    if (m_failure == MMSYSERR_NOERROR) {
        OperationPtr flush(pa_stream_flush(m_stream.get(), nullptr, nullptr));
    }
    m_given = 0;
    m_queue.handBackAll(m_window, MM_WOM_DONE, reinterpret_cast<WPARAM>(this));
}

// Expects an empty queue, since it waits only for sound the server already holds. A failed stream
// has nothing left to play, so it returns at once.
void PlaybackStream::drain() {
    if (m_failure != MMSYSERR_NOERROR) {
        return;
    }
    Loop::Reply reply{&m_loop};
    const OperationPtr drained(pa_stream_drain(m_stream.get(), &Loop::onStreamSuccess, &reply));
    // What the server holds is about kTargetUsec of sound; the bound leaves room for a slow server.
    m_loop.waitOperation(drained, std::chrono::milliseconds(2000));
}

void PlaybackStream::handBack() {
    m_given = 0;
    m_queue.handBack(m_window, MM_WOM_DONE, reinterpret_cast<WPARAM>(this));
}

// With 4-byte frames, a header of 1002 bytes counts as 1000. If the server has room for 600,
// m_given becomes 600 and the round ends once no room is left; a later call gives the other 400
// and hands the header back. A header shorter than one frame goes back without being played.
void PlaybackStream::feed() {
    if (m_failure != MMSYSERR_NOERROR) {
        return;
    }
    const std::size_t frame = pa_frame_size(&m_sampleSpec);
    while (!m_queue.empty()) {
        WAVEHDR* header = m_queue.front();
        // The server takes whole frames only; a partial frame at a header's end is not played.
        const std::size_t length = header->dwBufferLength / frame * frame;
        if (m_given >= length) {
            handBack();
            continue;
        }
        const std::size_t writable = pa_stream_writable_size(m_stream.get()) / frame * frame;
        if (writable == 0 || writable == static_cast<std::size_t>(-1)) {
            return;
        }
        const std::size_t give = std::min(writable, length - m_given);
        // With no free callback given, the library copies the bytes, so the header can go back
        // before its sound is heard.
        if (pa_stream_write(m_stream.get(), header->lpData + m_given, give, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
            fail(MMSYSERR_NODRIVER);
            return;
        }
        m_given += give;
    }
}

// Both feed and onState can report the same breakdown, so only the first code is kept and the
// headers are handed back once. The signal wakes a thread waiting on the loop, such as one in
// open.
void PlaybackStream::fail(MMRESULT code) {
    if (m_failure != MMSYSERR_NOERROR) {
        return;
    }
    m_failure = code;
    m_given = 0;
    m_queue.handBackAll(m_window, MM_WOM_DONE, reinterpret_cast<WPARAM>(this));
    m_loop.signal();
}

void PlaybackStream::onState(pa_stream* stream, void* userdata) {
    auto* self = static_cast<PlaybackStream*>(userdata);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
        self->fail(MMSYSERR_NODRIVER);
    } else {
        // The other states just wake open, which tests the state itself.
        self->m_loop.signal();
    }
}

void PlaybackStream::onWrite(pa_stream* /*stream*/, std::size_t /*bytes*/, void* userdata) {
    static_cast<PlaybackStream*>(userdata)->feed();
}

}  // namespace pulse
