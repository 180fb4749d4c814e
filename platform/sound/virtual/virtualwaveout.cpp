/*
 * Simulates playback by timing alone: no sample data is read, and headers go back once the clock
 * says their frames would have been played. write queues a header and, on an empty queue, starts a
 * new timing run; play then measures the time since that start and uses it up header by header in
 * playStream. Volume is kept per output and does not affect the streams.
 */
#include "virtualwaveout.h"

#include <algorithm>
#include <cstring>

#include "virtualclock.h"

VirtualWaveOut::VirtualWaveOut(const std::vector<VirtualOutput>& outputs) {
    for (const VirtualOutput& output : outputs) {
        m_outputs.push_back(Output{output, output.initialVolume});
    }
}

MMRESULT VirtualWaveOut::caps(UINT id, WAVEOUTCAPSA* caps, UINT size) const {
    const auto device = virtualDeviceIndex(id, m_outputs.size());
    if (!device) {
        return MMSYSERR_BADDEVICEID;
    }
    // The size must match the structure exactly. The record is built in a local copy, so a failing
    // call leaves the caller's memory untouched.
    if (caps == nullptr || size != sizeof(WAVEOUTCAPSA)) {
        return MMSYSERR_INVALPARAM;
    }
    const VirtualOutput& output = m_outputs[*device].description;
    WAVEOUTCAPSA filled{};
    // Cut to leave room for the final zero, which the zeroed structure already holds; with the
    // usual MAXPNAMELEN of 32, a name of 40 characters keeps its first 31.
    const std::size_t length = std::min(output.name.size(), MAXPNAMELEN - 1);
    std::memcpy(filled.szPname, output.name.data(), length);
    filled.dwFormats = output.formats;
    filled.wChannels = 2;
    filled.dwSupport = output.support;
    *caps = filled;
    return MMSYSERR_NOERROR;
}

MMRESULT VirtualWaveOut::open(HWAVEOUT* handle, UINT id, const WAVEFORMATEX* format, HWND window, DWORD flags) {
    const auto device = virtualDeviceIndex(id, m_outputs.size());
    if (!device) {
        return MMSYSERR_BADDEVICEID;
    }
    return openVirtualStream(m_streams, handle, *device, format, window, flags, MM_WOM_OPEN);
}

MMRESULT VirtualWaveOut::prepare(HWAVEOUT handle, WAVEHDR* header, UINT size) const {
    return m_streams.find(handle) == nullptr ? MMSYSERR_INVALHANDLE : prepareHeader(header, size);
}

MMRESULT VirtualWaveOut::unprepare(HWAVEOUT handle, WAVEHDR* header, UINT size) const {
    return m_streams.find(handle) == nullptr ? MMSYSERR_INVALHANDLE : unprepareHeader(header, size);
}

MMRESULT VirtualWaveOut::write(HWAVEOUT handle, WAVEHDR* header, UINT size, std::chrono::nanoseconds now) {
    Stream* stream = m_streams.find(handle);
    if (stream == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (const MMRESULT bad = checkHeader(header, size)) {
        return bad;
    }
    if (const MMRESULT bad = checkQueueable(header, WaveDirection::Out)) {
        return bad;
    }
    // Must be tested before the push. With the old origin, the idle time would count as playing
    // time and the new header could go back at once.
    if (stream->queue.empty()) {
        // Playing (re)starts now; the time the queue stood empty was an underrun, not played frames.
        stream->origin = now;
        stream->played = 0;
        stream->frontPlayed = 0;
    }
    stream->queue.push(header);
    return MMSYSERR_NOERROR;
}

MMRESULT VirtualWaveOut::reset(HWAVEOUT handle) {
    Stream* stream = m_streams.find(handle);
    if (stream == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    // The play counters can stay as they are, because the next write finds the queue empty and
    // sets them anew.
    stream->queue.handBackAll(stream->window, MM_WOM_DONE, reinterpret_cast<WPARAM>(handle));
    return MMSYSERR_NOERROR;
}

MMRESULT VirtualWaveOut::close(HWAVEOUT handle) {
    return closeVirtualStream(m_streams, handle, MM_WOM_CLOSE);
}

MMRESULT VirtualWaveOut::getVolume(UINT id, DWORD* volume) const {
    const auto device = virtualDeviceIndex(id, m_outputs.size());
    if (!device) {
        return MMSYSERR_BADDEVICEID;
    }
    // Comes before the pointer check, so an output without volume answers MMSYSERR_NOTSUPPORTED
    // even for a null pointer.
    if (m_outputs[*device].description.volume == VirtualOutput::Volume::None) {
        return MMSYSERR_NOTSUPPORTED;
    }
    if (volume == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    *volume = m_outputs[*device].volume;
    return MMSYSERR_NOERROR;
}

MMRESULT VirtualWaveOut::setVolume(UINT id, DWORD volume) {
    const auto device = virtualDeviceIndex(id, m_outputs.size());
    if (!device) {
        return MMSYSERR_BADDEVICEID;
    }
    Output& output = m_outputs[*device];
    switch (output.description.volume) {
        case VirtualOutput::Volume::None:
            return MMSYSERR_NOTSUPPORTED;
        case VirtualOutput::Volume::Fixed:
            // Accepted and ignored, as hardware without a volume stage answers.
            return MMSYSERR_NOERROR;
        case VirtualOutput::Volume::Controllable:
            output.volume = volume;
            return MMSYSERR_NOERROR;
    }
    return MMSYSERR_NOERROR;
}

void VirtualWaveOut::setVolumeExternally(UINT id, DWORD volume) {
    const auto device = virtualDeviceIndex(id, m_outputs.size());
    // A fixed volume can be changed here, though setVolume leaves it alone; getVolume then reports
    // the new value.
    if (device && m_outputs[*device].description.volume != VirtualOutput::Volume::None) {
        m_outputs[*device].volume = volume;
    }
}

// At 8000 Hz with headers of 1000 and 500 frames, 150 ms makes 1200 frames due: the first header
// goes back and 200 frames count towards the second. At 200 ms, 1600 are due, so 400 are
// available; the remaining 300 finish the second header and the last 100 are discarded as
// underrun.
void VirtualWaveOut::playStream(Stream& stream, std::chrono::nanoseconds now) {
    const std::uint64_t due = framesIn(now - stream.origin, stream.format.nSamplesPerSec);
    // `played` never passes the due count while time moves forward, so callers must not pass a
    // `now` earlier than the one before; the unsigned difference relies on it.
    std::uint64_t available = due - stream.played;
    const auto handle = reinterpret_cast<WPARAM>(&stream);
    while (!stream.queue.empty()) {
        const std::uint64_t frames = stream.queue.front()->dwBufferLength / stream.format.nBlockAlign;
        const std::uint64_t rest = frames - stream.frontPlayed;
        // When the rest equals what is available, the header is finished and goes back in this
        // call, not the next.
        if (rest > available) {
            stream.frontPlayed += available;
            stream.played += available;
            return;
        }
        available -= rest;
        stream.played += rest;
        // Zeroed before the next header moves to the front, or that one would seem partly played
        // already.
        stream.frontPlayed = 0;
        stream.queue.handBack(stream.window, MM_WOM_DONE, handle);
    }
}

void VirtualWaveOut::play(std::chrono::nanoseconds now) {
    for (const auto& stream : m_streams) {
        if (!stream->queue.empty()) {
            playStream(*stream, now);
        }
    }
}

bool VirtualWaveOut::busy() const {
    return std::any_of(m_streams.begin(), m_streams.end(), [](const auto& stream) { return !stream->queue.empty(); });
}
