/*
 * Runs the wave inputs: open() creates a capture stream and stores it under a new handle, and the
 * other calls find the stream by that handle or return MMSYSERR_INVALHANDLE. Stream failures are
 * passed through the connection's fail(), which receives the text to go with the code. A stream
 * must have no queued buffers before close() lets it go, so an owner with buffers outstanding
 * calls reset() first.
 */
#include "pulsewavein.h"

#include "pulsecapture.h"
#include "requestchecks.h"

namespace pulse {

WaveIn::WaveIn(Connection& connection) : m_connection(connection) {}

// Defined here, where CaptureStream is complete; the header only declares it.
WaveIn::~WaveIn() = default;

MMRESULT WaveIn::open(HWAVEIN* handle, UINT id, const WAVEFORMATEX* format, HWND window, DWORD flags) {
    Connection& c = m_connection;
    const Device* source = nullptr;
    pa_sample_spec sampleSpec{};
    const auto ended = c.admitOpen(
        id, format, window, flags, handle != nullptr,
        [&] {
            source = c.devices().waveSource(id);
            // A source that has gone keeps its place in the list, so finding it is not enough. The
            // mapper skips the check because it names no particular source.
            if (id != WAVE_MAPPER && !source->present) {
                return c.fail(MMSYSERR_NODRIVER, "the source \"" + source->description + "\" is not there any more");
            }
            return MMSYSERR_NOERROR;
        },
        &sampleSpec);
    // An empty result means carry on; otherwise the open ends here with the code it holds.
    if (ended) {
        return *ended;
    }
    HWND const callback = (flags & CALLBACK_WINDOW) != 0 ? window : nullptr;
    auto stream = std::make_unique<CaptureStream>(c.loop(), callback, *format, sampleSpec, &c.taps());
    // The mapper lets the server pick its default source.
    const std::string name = id == WAVE_MAPPER ? std::string() : source->name;
    std::string why;
    // On failure *handle is not written and the stream is released on return.
    if (const MMRESULT failed = stream->open(name.empty() ? nullptr : name.c_str(), &why)) {
        return c.openFailed(failed, *format, id == WAVE_MAPPER ? std::string() : source->description, why);
    }
    *handle = m_opens.add(std::move(stream));
    // Posted after the handle is stored, since the message carries it.
    PostMessageA(callback, MM_WIM_OPEN, reinterpret_cast<WPARAM>(*handle), 0);
    return MMSYSERR_NOERROR;
}

MMRESULT WaveIn::prepare(HWAVEIN handle, WAVEHDR* header, UINT size) const {
    return m_opens.find(handle) == nullptr ? MMSYSERR_INVALHANDLE : prepareHeader(header, size);
}

// Does not look at the stream's failure, so buffers can still be released after the source is
// gone.
MMRESULT WaveIn::unprepare(HWAVEIN handle, WAVEHDR* header, UINT size) const {
    return m_opens.find(handle) == nullptr ? MMSYSERR_INVALHANDLE : unprepareHeader(header, size);
}

MMRESULT WaveIn::add(HWAVEIN handle, WAVEHDR* header, UINT size) {
    CaptureStream* stream = m_opens.find(handle);
    if (stream == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (const MMRESULT bad = checkHeader(header, size)) {
        return bad;
    }
    // Checked before the header's queue state, so a lost source is reported first.
    if (const MMRESULT failed = stream->failure()) {
        return m_connection.fail(failed, stream->failureText());
    }
    if (const MMRESULT bad = checkQueueable(header, WaveDirection::In)) {
        return bad;
    }
    return stream->add(header);
}

MMRESULT WaveIn::start(HWAVEIN handle) {
    CaptureStream* stream = m_opens.find(handle);
    if (stream == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (const MMRESULT failed = stream->start()) {
        return m_connection.fail(failed, stream->failureText());
    }
    return MMSYSERR_NOERROR;
}

MMRESULT WaveIn::reset(HWAVEIN handle) {
    CaptureStream* stream = m_opens.find(handle);
    if (stream == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    stream->reset();
    return MMSYSERR_NOERROR;
}

MMRESULT WaveIn::close(HWAVEIN handle) {
    const CaptureStream* stream = m_opens.find(handle);
    if (stream == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (stream->queued()) {
        return WAVERR_STILLPLAYING;
    }
    // The window is read from the stream, so the message has to be posted before erase() destroys
    // it.
    PostMessageA(stream->window(), MM_WIM_CLOSE, reinterpret_cast<WPARAM>(handle), 0);
    m_opens.erase(handle);
    return MMSYSERR_NOERROR;
}

MMRESULT WaveIn::lostFrames(HWAVEIN handle, std::uint64_t* frames) const {
    const CaptureStream* stream = m_opens.find(handle);
    if (stream == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (frames == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    *frames = stream->lostFrames();
    return MMSYSERR_NOERROR;
}

}  // namespace pulse
