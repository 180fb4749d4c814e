/*
 * Runs the wave outputs: playback streams kept by handle, plus capabilities and volume that are
 * addressed by device number and need no open stream. open(), write() and close() follow the same
 * pattern as the wave inputs. The volume calls pack left and right into one DWORD and leave the
 * channel arithmetic to pulsevolume. They work on the connection's view of the sink, so they act
 * on the device itself and not on a single stream.
 */
#include "pulsewaveout.h"

#include <array>

#include "pulseformat.h"
#include "pulseplayback.h"
#include "pulsevolume.h"
#include "requestchecks.h"

namespace pulse {

namespace {

// The twelve low bits of dwFormats, one for each pairing of three standard rates, mono or stereo,
// and 8 or 16 bits.
constexpr DWORD kAllFormats = 0x0FFF;

}  // namespace

WaveOut::WaveOut(Connection& connection) : m_connection(connection) {}

WaveOut::~WaveOut() = default;

// Answers from the device list without asking whether the server is alive. The structure is filled
// locally and copied at the end, so a refused call leaves the caller's memory alone.
MMRESULT WaveOut::caps(UINT id, WAVEOUTCAPSA* caps, UINT size) const {
    const DeviceList& devices = m_connection.devices();
    if (id != WAVE_MAPPER && id >= devices.waveCount()) {
        return MMSYSERR_BADDEVICEID;
    }
    if (caps == nullptr || size != sizeof(WAVEOUTCAPSA)) {
        return MMSYSERR_INVALPARAM;
    }
    const Device* source = devices.waveSource(id);
    const Device* sink = devices.waveSink(id);
    WAVEOUTCAPSA filled{};
    // The source's description comes first so that both sides of a wave device show one name; the
    // sink's and then a fixed word stand in when there is none.
    const std::string name = source != nullptr ? source->description
                             : sink != nullptr ? sink->description
                                               : std::string("Default");
    copyName(filled.szPname, sizeof filled.szPname, name);
    filled.vDriverVersion = PA_PROTOCOL_VERSION;
    filled.dwFormats = kAllFormats;
    // Without a sink the device still reports stereo, but dwSupport then claims no volume control.
    filled.wChannels = sink != nullptr ? sink->sampleSpec.channels : 2;
    filled.dwSupport = sink != nullptr ? (WAVECAPS_VOLUME | WAVECAPS_LRVOLUME) : 0;
    *caps = filled;
    return MMSYSERR_NOERROR;
}

MMRESULT WaveOut::open(HWAVEOUT* handle, UINT id, const WAVEFORMATEX* format, HWND window, DWORD flags) {
    Connection& c = m_connection;
    const Device* sink = nullptr;
    pa_sample_spec sampleSpec{};
    const auto ended = c.admitOpen(
        id, format, window, flags, handle != nullptr,
        [&] {
            sink = c.devices().waveSink(id);
            // Only a numbered device needs a sink at this point. The mapper may go on without one,
            // and the choice is then left to the server.
            if (id != WAVE_MAPPER && sink == nullptr) {
                return c.fail(MMSYSERR_NODRIVER, "there is no output to play on");
            }
            return MMSYSERR_NOERROR;
        },
        &sampleSpec);
    if (ended) {
        return *ended;
    }
    HWND const callback = (flags & CALLBACK_WINDOW) != 0 ? window : nullptr;
    auto stream = std::make_unique<PlaybackStream>(c.loop(), callback, sampleSpec);
    const std::string name = id == WAVE_MAPPER || sink == nullptr ? std::string() : sink->name;
    std::string why;
    if (const MMRESULT failed = stream->open(name.empty() ? nullptr : name.c_str(), &why)) {
        // Testing the name also guards the pointer: it is non-empty only when sink is not null.
        return c.openFailed(failed, *format, name.empty() ? std::string() : sink->description, why);
    }
    *handle = m_opens.add(std::move(stream));
    PostMessageA(callback, MM_WOM_OPEN, reinterpret_cast<WPARAM>(*handle), 0);
    return MMSYSERR_NOERROR;
}

MMRESULT WaveOut::prepare(HWAVEOUT handle, WAVEHDR* header, UINT size) const {
    return m_opens.find(handle) == nullptr ? MMSYSERR_INVALHANDLE : prepareHeader(header, size);
}

MMRESULT WaveOut::unprepare(HWAVEOUT handle, WAVEHDR* header, UINT size) const {
    return m_opens.find(handle) == nullptr ? MMSYSERR_INVALHANDLE : unprepareHeader(header, size);
}

MMRESULT WaveOut::write(HWAVEOUT handle, WAVEHDR* header, UINT size) {
    PlaybackStream* stream = m_opens.find(handle);
    if (stream == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (const MMRESULT bad = checkHeader(header, size)) {
        return bad;
    }
    // As for input, a failed stream is reported before the header's queue state is judged.
    if (const MMRESULT failed = stream->failure()) {
        return m_connection.fail(failed, "the output went away");
    }
    if (const MMRESULT bad = checkQueueable(header, WaveDirection::Out)) {
        return bad;
    }
    return stream->write(header);
}

MMRESULT WaveOut::reset(HWAVEOUT handle) {
    PlaybackStream* stream = m_opens.find(handle);
    if (stream == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    stream->reset();
    return MMSYSERR_NOERROR;
}

MMRESULT WaveOut::close(HWAVEOUT handle) {
    PlaybackStream* stream = m_opens.find(handle);
    if (stream == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    // Buffers still queued belong to the stream, so the close is refused and the handle stays
    // valid.
    if (stream->queued()) {
        return WAVERR_STILLPLAYING;
    }
    // Draining and reading the window both need the stream, so erase() comes last.
    stream->drain();
    PostMessageA(stream->window(), MM_WOM_CLOSE, reinterpret_cast<WPARAM>(handle), 0);
    m_opens.erase(handle);
    return MMSYSERR_NOERROR;
}

// Checks run from the caller's mistakes to the server's state, and *volume is written only on
// success.
MMRESULT WaveOut::getVolume(UINT id, DWORD* volume) {
    Connection& c = m_connection;
    if (id != WAVE_MAPPER && id >= c.devices().waveCount()) {
        return MMSYSERR_BADDEVICEID;
    }
    if (volume == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    if (!c.alive()) {
        return c.serverGone();
    }
    const Device* sink = c.devices().waveSink(id);
    if (sink == nullptr) {
        return c.fail(MMSYSERR_NODRIVER, "there is no output whose volume could be read");
    }
    // Writes return before the server answers, so a value it refused earlier surfaces here and
    // this read fails in its place. It comes after the alive and sink checks, so those failures do
    // not use up the refusal.
    if (const MMRESULT refused = c.takeRefusal()) {
        return refused;
    }
    const pa_cvolume& current = c.volumeOf(*sink);
    std::array<DWORD, 2> values{};
    // A mono sink accepts only a count of 1, so its value is copied to the right half: 0x8000
    // reads as 0x80008000.
    if (current.channels == 1) {
        readVolume(current, sink->channelMap, 1, values.data());
        values[1] = values[0];
    } else {
        readVolume(current, sink->channelMap, 2, values.data());
    }
    *volume = (values[1] << 16) | values[0];
    return MMSYSERR_NOERROR;
}

// Unlike a read this sends a complete channel volume, built from the current one because that
// fixes the number of channels. With 0x80004000 the left value is 0x4000 and the right 0x8000; on
// a sink with more than two channels writtenVolume() spreads the pair over the map.
MMRESULT WaveOut::setVolume(UINT id, DWORD volume) {
    Connection& c = m_connection;
    if (id != WAVE_MAPPER && id >= c.devices().waveCount()) {
        return MMSYSERR_BADDEVICEID;
    }
    if (!c.alive()) {
        return c.serverGone();
    }
    const Device* sink = c.devices().waveSink(id);
    if (sink == nullptr) {
        return c.fail(MMSYSERR_NODRIVER, "there is no output whose volume could be set");
    }
    // An earlier refusal ends this call before the new value is sent, so the caller has to write
    // it again.
    if (const MMRESULT refused = c.takeRefusal()) {
        return refused;
    }
    const pa_cvolume& current = c.volumeOf(*sink);
    const std::array<DWORD, 2> values = {volume & 0xFFFF, volume >> 16};
    // A one-channel output takes the left value, as the low word is the whole volume of a mono device.
    const DWORD count = current.channels == 1 ? 1 : 2;
    return c.setVolume(*sink, writtenVolume(current, sink->channelMap, count, values.data()));
}

}  // namespace pulse
