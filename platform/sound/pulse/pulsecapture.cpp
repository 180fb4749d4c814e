#include "pulsecapture.h"

#include <algorithm>
#include <cstring>

#include "pulseformat.h"
#include "pulsepeak.h"

namespace pulse {

namespace {

// The stream's fragment: short enough that blocks come back promptly, long enough to keep wake-ups few. The
// server does not keep to it (callbacks bring what it has), so it only sets the latency.
constexpr pa_usec_t kFragmentUsec = 40 * PA_USEC_PER_MSEC;

pa_buffer_attr bufferAttr(std::uint32_t fragmentBytes) {
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = fragmentBytes;
    return attr;
}

}  // namespace

CaptureStream::CaptureStream(Loop& loop, HWND window, const WAVEFORMATEX& format, const pa_sample_spec& sampleSpec,
                             LevelTaps* taps)
    : m_loop(loop),
      m_window(window),
      m_format(format),
      m_sampleSpec(sampleSpec),
      m_hold(std::size_t{kHoldSeconds} * format.nSamplesPerSec * format.nBlockAlign),
      m_taps(taps) {}

CaptureStream::~CaptureStream() {
    offerTap(false);
}

void CaptureStream::offerTap(bool offered) {
    if (m_taps == nullptr || !m_tap || offered == m_tapOffered) {
        return;
    }
    if (offered) {
        m_taps->add(&*m_tap);
    } else {
        m_taps->remove(&*m_tap);
    }
    m_tapOffered = offered;
}

MMRESULT CaptureStream::open(const char* source, std::string* why) {
    const pa_channel_map map = channelMapOf(m_sampleSpec.channels);
    m_stream.reset(pa_stream_new(m_loop.context(), "Gainbird recording", &m_sampleSpec, &map));
    if (!m_stream) {
        *why = m_loop.lastError();
        return openResultOf(pa_context_errno(m_loop.context()));
    }
    pa_stream_set_state_callback(m_stream.get(), &CaptureStream::onState, this);
    pa_stream_set_read_callback(m_stream.get(), &CaptureStream::onRead, this);
    const pa_buffer_attr attr = bufferAttr(static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentUsec, &m_sampleSpec)));
    // The stream runs from its opening and is never corked, so that start and reset need no request to the
    // server (and no wait for one): what comes before start or after reset is dropped (pump).
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_record(m_stream.get(), source, &attr, flags) < 0) {
        *why = m_loop.lastError();
        return openResultOf(pa_context_errno(m_loop.context()));
    }
    pa_stream* stream = m_stream.get();
    const bool settled = m_loop.waitUntil([stream] { return pa_stream_get_state(stream) != PA_STREAM_CREATING; });
    if (pa_stream_get_state(stream) == PA_STREAM_READY) {
        if (source != nullptr) {
            m_tap.emplace(source, m_sampleSpec, map);
        }
        return MMSYSERR_NOERROR;
    }
    if (!settled && m_loop.alive()) {
        *why = "the sound server did not set up the recording stream in time";
        return MMSYSERR_ERROR;
    }
    *why = m_loop.lastError();
    return openResultOf(pa_context_errno(m_loop.context()));
}

MMRESULT CaptureStream::add(WAVEHDR* header) {
    if (m_failure != MMSYSERR_NOERROR) {
        return m_failure;
    }
    header->dwBytesRecorded = 0;
    m_queue.push(header);
    pump();
    return MMSYSERR_NOERROR;
}

MMRESULT CaptureStream::start() {
    if (m_failure != MMSYSERR_NOERROR) {
        return m_failure;
    }
    if (!m_started) {
        // Frames count from here: what the stream holds from before is dropped.
        drop();
        m_hold.clear();
        m_started = true;
        offerTap(true);
    }
    return MMSYSERR_NOERROR;
}

void CaptureStream::reset() {
    m_started = false;
    offerTap(false);
    m_queue.handBackAll(m_window, MM_WIM_DATA, reinterpret_cast<WPARAM>(this));
    m_hold.clear();
}

void CaptureStream::pump() {
    if (m_failure != MMSYSERR_NOERROR) {
        return;
    }
    if (!m_started) {
        drop();
        return;
    }
    // Everything at once, so that neither the library's queue nor the server's ever fills up unseen.
    const char silence = m_sampleSpec.format == PA_SAMPLE_U8 ? '\x80' : '\0';
    for (;;) {
        const void* data = nullptr;
        std::size_t available = 0;
        if (pa_stream_peek(m_stream.get(), &data, &available) < 0) {
            fail(MMSYSERR_NODRIVER, m_loop.lastError());
            return;
        }
        if (available == 0) {
            break;
        }
        // Whole frames only go into the ring, so that what it refuses is a whole number of frames too.
        const std::size_t kept = std::min(available, m_hold.room() / m_format.nBlockAlign * m_format.nBlockAlign);
        m_hold.push(static_cast<const char*>(data), kept, silence);
        if (m_tapOffered && data != nullptr) {
            m_tap->hear(static_cast<const char*>(data), available);
        }
        if (m_tapOffered && m_tap->read() && !m_meterPaced) {
            paceForMeter();
        }
        // A hole (no data) keeps the timing with silence, but its audio is lost all the same.
        m_lostBytes += data == nullptr ? available : available - kept;
        pa_stream_drop(m_stream.get());
    }
    fillQueued();
}

void CaptureStream::paceForMeter() {
    // A meter that reads the recording's levels gets them as often as from a peak stream of its own.
    m_meterPaced = true;
    const pa_buffer_attr attr =
        bufferAttr(static_cast<std::uint32_t>(pa_usec_to_bytes(PeakStream::kSampleFragmentUsec, &m_sampleSpec)));
    const OperationPtr asked(pa_stream_set_buffer_attr(m_stream.get(), &attr, nullptr, nullptr));
}

void CaptureStream::fillQueued() {
    const DWORD frame = m_format.nBlockAlign;
    while (!m_queue.empty()) {
        WAVEHDR* header = m_queue.front();
        const DWORD capacity = header->dwBufferLength / frame * frame;
        if (header->dwBytesRecorded < capacity) {
            header->dwBytesRecorded += static_cast<DWORD>(
                m_hold.pop(header->lpData + header->dwBytesRecorded, capacity - header->dwBytesRecorded));
        }
        if (header->dwBytesRecorded < capacity) {
            return;
        }
        m_queue.handBack(m_window, MM_WIM_DATA, reinterpret_cast<WPARAM>(this));
    }
}

void CaptureStream::drop() {
    const void* data = nullptr;
    std::size_t available = 0;
    while (pa_stream_peek(m_stream.get(), &data, &available) >= 0 && available > 0) {
        pa_stream_drop(m_stream.get());
    }
}

void CaptureStream::fail(MMRESULT code, std::string text) {
    if (m_failure != MMSYSERR_NOERROR) {
        return;
    }
    m_failure = code;
    m_failureText = std::move(text);
    m_started = false;
    offerTap(false);
    m_queue.handBackAll(m_window, MM_WIM_DATA, reinterpret_cast<WPARAM>(this));
    m_loop.signal();
}

void CaptureStream::onState(pa_stream* stream, void* userdata) {
    auto* self = static_cast<CaptureStream*>(userdata);
    switch (pa_stream_get_state(stream)) {
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED: {
            const int error = pa_context_errno(pa_stream_get_context(stream));
            self->fail(MMSYSERR_NODRIVER, error == PA_ERR_KILLED
                                              ? "the recording source went away"
                                              : "the sound server went away: " + std::string(pa_strerror(error)));
            break;
        }
        default:
            self->m_loop.signal();
            break;
    }
}

void CaptureStream::onRead(pa_stream* /*stream*/, std::size_t /*bytes*/, void* userdata) {
    static_cast<CaptureStream*>(userdata)->pump();
}

}  // namespace pulse
