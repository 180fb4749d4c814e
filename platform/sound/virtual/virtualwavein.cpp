/*
 * Feeds recording streams from generated signals instead of hardware. Opening a stream ties it to
 * one input; add queues buffers, start notes the time and the signal position, and each deliver
 * call works out from the clock how many frames are due and fills the queue through deliverTo and
 * fill. A stream's position only moves forward, past delivered and dropped frames alike, so a stop
 * and restart continues the signal. Gain and mute live in the input and are read at fill time, so
 * a change reaches streams that are already running.
 */
#include "virtualwavein.h"

#include <QtGlobal>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "virtualclock.h"

namespace {

constexpr WORD kUnityGain = 65535;

}  // namespace

VirtualWaveIn::VirtualWaveIn(const std::vector<VirtualInput>& inputs, VirtualMixerState& mixers) : m_mixers(mixers) {
    for (const VirtualInput& description : inputs) {
        Input input;
        std::string why;
        // A signal that cannot be created is not fatal: the input keeps its default generator and
        // the reason goes to the log.
        if (auto generator = SignalGenerator::create(description.signal, &why)) {
            input.generator = std::move(*generator);
        } else {
            qWarning("Virtual sound card: input \"%s\" delivers silence: %s", description.name.c_str(), why.c_str());
        }
        // Added even when its signal failed, so that input n stays description n and later device
        // ids do not shift. The list does not grow after construction, which keeps the index
        // stored in each stream valid.
        m_inputs.push_back(std::move(input));
    }
    // A second pass, because applyMixerSetting writes into m_inputs by index and needs the entry
    // to be there.
    for (std::size_t input = 0; input < m_inputs.size(); ++input) {
        applyMixerSetting(input);
    }
}

const VirtualWaveIn::Input* VirtualWaveIn::input(UINT id) const {
    const auto index = virtualDeviceIndex(id, m_inputs.size());
    return index ? &m_inputs[*index] : nullptr;
}

VirtualWaveIn::Input* VirtualWaveIn::input(UINT id) {
    const auto index = virtualDeviceIndex(id, m_inputs.size());
    return index ? &m_inputs[*index] : nullptr;
}

// --- the wave-input calls ---

MMRESULT VirtualWaveIn::open(HWAVEIN* handle, UINT id, const WAVEFORMATEX* format, HWND window, DWORD flags) {
    const auto device = virtualDeviceIndex(id, m_inputs.size());
    if (!device) {
        return MMSYSERR_BADDEVICEID;
    }
    if (m_inputs[*device].unplugged) {
        return MMSYSERR_NODRIVER;
    }
    return openVirtualStream(m_streams, handle, *device, format, window, flags, MM_WIM_OPEN);
}

MMRESULT VirtualWaveIn::prepare(HWAVEIN handle, WAVEHDR* header, UINT size) const {
    return m_streams.find(handle) == nullptr ? MMSYSERR_INVALHANDLE : prepareHeader(header, size);
}

MMRESULT VirtualWaveIn::unprepare(HWAVEIN handle, WAVEHDR* header, UINT size) const {
    return m_streams.find(handle) == nullptr ? MMSYSERR_INVALHANDLE : unprepareHeader(header, size);
}

MMRESULT VirtualWaveIn::add(HWAVEIN handle, WAVEHDR* header, UINT size) {
    Stream* stream = m_streams.find(handle);
    if (stream == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (const MMRESULT bad = checkHeader(header, size)) {
        return bad;
    }
    // Tested after the handle and header checks, so a bad header on an unplugged stream still
    // reports the header's own error.
    if (stream->unplugged) {
        return MMSYSERR_NODRIVER;
    }
    if (const MMRESULT bad = checkQueueable(header, WaveDirection::In)) {
        return bad;
    }
    // fill appends after dwBytesRecorded and deliverTo takes the free room from it, so a reused
    // buffer that kept its old count would look full and go back without new data.
    header->dwBytesRecorded = 0;
    stream->queue.push(header);
    return MMSYSERR_NOERROR;
}

MMRESULT VirtualWaveIn::start(HWAVEIN handle, std::chrono::nanoseconds now) {
    Stream* stream = m_streams.find(handle);
    if (stream == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (stream->unplugged) {
        return MMSYSERR_NODRIVER;
    }
    // Starting a running stream changes nothing. Taking a new origin here would forget the frames
    // that came due since the last delivery. After a reset at position 24000, startFrame becomes
    // 24000 and counting begins at `now`, so the pause itself adds no frames.
    if (!stream->started) {
        stream->started = true;
        stream->origin = now;
        stream->startFrame = stream->position;
    }
    return MMSYSERR_NOERROR;
}

MMRESULT VirtualWaveIn::reset(HWAVEIN handle) {
    Stream* stream = m_streams.find(handle);
    if (stream == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    // Position and the lost count stay as they are, so the next start goes on from the same frame.
    // Frames that came due after the last delivery are not fetched first; they are the first ones
    // the next run takes.
    stream->started = false;
    stream->queue.handBackAll(stream->window, MM_WIM_DATA, reinterpret_cast<WPARAM>(handle));
    return MMSYSERR_NOERROR;
}

MMRESULT VirtualWaveIn::close(HWAVEIN handle) {
    return closeVirtualStream(m_streams, handle, MM_WIM_CLOSE);
}

// Counts for this stream alone, while dropped adds up the skips of all streams on an input and
// outlives their closing.
MMRESULT VirtualWaveIn::lost(HWAVEIN handle, std::uint64_t* frames) const {
    const Stream* stream = m_streams.find(handle);
    if (stream == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (frames == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    *frames = stream->lost;
    return MMSYSERR_NOERROR;
}

// --- delivery ---

std::array<std::int16_t, 2> VirtualWaveIn::frameSamples(const Input& input, std::uint64_t frame, int channels,
                                                        std::uint32_t rate) {
    // Mute is settled before the generator is asked, so it also wins over the unity gain path.
    if (input.muted) {
        return {0, 0};
    }
    // At unity gain given samples go out as they are: the same values as below, without the arithmetic.
    std::int16_t exactLeft = 0;
    std::int16_t exactRight = 0;
    // Both gains must be full, even for a mono request that uses just the left one. When the
    // generator has no exact samples for the frame, the calculation below takes over.
    if (input.gainLeft == kUnityGain && input.gainRight == kUnityGain &&
        input.generator.exactSamples(frame, exactLeft, exactRight)) {
        return {exactLeft, channels == 1 ? exactLeft : exactRight};
    }
    const SignalGenerator::Value value = input.generator.at(frame, rate);
    // The divisor is a double on purpose: in whole numbers every gain below 65535 would give 0. A
    // gain of 32768 gives a factor of about 0.500008.
    const std::int16_t left = toSample16(value.left * (input.gainLeft / static_cast<double>(kUnityGain)));
    // The left sample fills both places, so a mono stream shows equal peaks on both sides;
    // putFrame writes just the first.
    if (channels == 1) {
        return {left, left};
    }
    const std::int16_t right = toSample16(value.right * (input.gainRight / static_cast<double>(kUnityGain)));
    return {left, right};
}

std::array<std::int16_t, 2> VirtualWaveIn::periodicSamples(const Input& input, std::optional<std::uint64_t> period,
                                                           std::uint64_t frame, int channels, std::uint32_t rate) {
    // With a period of 480, frame 1000 gives the samples of frame 1000 % 480 = 40. A period passed
    // here must not be zero, since it is the divisor.
    return frameSamples(input, period ? frame % *period : frame, channels, rate);
}

namespace {

// Appends a frame's samples in the stream's sample format.
std::uint8_t* putFrame(std::uint8_t* out, const std::array<std::int16_t, 2>& samples, int channels, int bits) {
    for (int c = 0; c < channels; ++c) {
        const std::int16_t sample = samples[static_cast<std::size_t>(c)];
        // Any width other than 8 is written as 16 bits, low byte first: -2 is 0xFFFE and goes out
        // as FE, FF.
        if (bits == 8) {
            *out++ = toSample8(sample);
        } else {
            *out++ = static_cast<std::uint8_t>(sample & 0xFF);
            *out++ = static_cast<std::uint8_t>((sample >> 8) & 0xFF);
        }
    }
    // The place just after this frame, so that callers can chain calls; a 16-bit stereo frame
    // moves it by 4 bytes.
    return out;
}

}  // namespace

const VirtualWaveIn::Rendering* VirtualWaveIn::rendering(Stream& stream) {
    const Input& input = m_inputs[stream.device];
    const WAVEFORMATEX& format = stream.format;
    Rendering& r = stream.rendering;
    // The period depends on the generator and the stream's rate, which both stay fixed while the
    // stream is open, so it is asked for once. The flag is separate from the value so that "no
    // period" is remembered too.
    if (!r.checked) {
        r.checked = true;
        r.period = input.generator.periodFrames(format.nSamplesPerSec);
    }
    if (!r.period) {
        return nullptr;
    }
    // The settings used for the last build are compared with the input's present ones. This is how
    // setGain, setMute and applyMixerSetting take effect without having to know about the open
    // streams.
    if (r.built && r.gainLeft == input.gainLeft && r.gainRight == input.gainRight && r.muted == input.muted) {
        return &r;
    }
    const std::uint64_t period = *r.period;
    // Two samples per frame even for mono, unlike `bytes`, which follows the stream's format. A
    // period of 480 frames in 16-bit stereo takes 960 samples here and 1920 bytes there.
    r.pairs.resize(static_cast<std::size_t>(period) * 2);
    r.bytes.resize(static_cast<std::size_t>(period) * format.nBlockAlign);
    std::uint8_t* out = r.bytes.data();
    for (std::uint64_t frame = 0; frame < period; ++frame) {
        const auto samples = frameSamples(input, frame, format.nChannels, format.nSamplesPerSec);
        r.pairs[static_cast<std::size_t>(frame) * 2] = samples[0];
        r.pairs[static_cast<std::size_t>(frame) * 2 + 1] = samples[1];
        out = putFrame(out, samples, format.nChannels, format.wBitsPerSample);
    }
    r.built = true;
    r.gainLeft = input.gainLeft;
    r.gainRight = input.gainRight;
    r.muted = input.muted;
    return &r;
}

void VirtualWaveIn::fillFrameByFrame(Stream& stream, std::uint8_t* out, std::uint64_t count, VirtualPeak& peak) {
    const Input& input = m_inputs[stream.device];
    const WAVEFORMATEX& format = stream.format;
    for (std::uint64_t i = 0; i < count; ++i) {
        // No period is passed because this path is taken when the signal has none; the absolute
        // frame index goes to the generator unchanged.
        const auto samples =
            periodicSamples(input, std::nullopt, stream.position + i, format.nChannels, format.nSamplesPerSec);
        out = putFrame(out, samples, format.nChannels, format.wBitsPerSample);
        // Taken as int, because the absolute value of -32768 is 32768, which does not fit in 16
        // bits.
        peak.left = std::max(peak.left, std::abs(int{samples[0]}));
        peak.right = std::max(peak.right, std::abs(int{samples[1]}));
    }
}

// The caller makes sure that `count` frames fit into the header's free room; nothing is checked
// here.
void VirtualWaveIn::fill(Stream& stream, WAVEHDR& header, std::uint64_t count) {
    const DWORD frameBytes = stream.format.nBlockAlign;
    auto* out = reinterpret_cast<std::uint8_t*>(header.lpData) + header.dwBytesRecorded;
    VirtualPeak peak;
    if (const Rendering* r = rendering(stream)) {
        // Whole runs of the period, each a copy and a scan for its peaks.
        const std::uint64_t period = *r->period;
        // With a period of 480, position 1000 and count 600, copying starts at frame 40, takes 440
        // frames to the end of the period, then starts again at 0 for the other 160.
        std::uint64_t at = stream.position % period;
        for (std::uint64_t left = count; left > 0;) {
            const std::uint64_t run = std::min(left, period - at);
            std::memcpy(out, r->bytes.data() + at * frameBytes, static_cast<std::size_t>(run * frameBytes));
            out += run * frameBytes;
            // Indexed by two samples per frame whatever the channel count, while the byte offset
            // above uses the frame size.
            const std::int16_t* pair = r->pairs.data() + at * 2;
            int highLeft = 0;
            int highRight = 0;
            for (std::uint64_t i = 0; i < run; ++i) {
                highLeft = std::max(highLeft, std::abs(int{pair[2 * i]}));
                highRight = std::max(highRight, std::abs(int{pair[2 * i + 1]}));
            }
            peak.left = std::max(peak.left, highLeft);
            peak.right = std::max(peak.right, highRight);
            left -= run;
            at = 0;
        }
    } else {
        fillFrameByFrame(stream, out, count, peak);
    }
    Input& input = m_inputs[stream.device];
    // The input's peak gathers over all its streams until takePeak clears it; the mixer below gets
    // the peak of this one block.
    input.peak.left = std::max(input.peak.left, peak.left);
    input.peak.right = std::max(input.peak.right, peak.right);
    // deliverTo also calls with a count of zero, when nothing is waiting or a buffer has no room;
    // without this test that would report a peak of 0.
    if (count > 0) {
        m_mixers.deliverPeak(static_cast<UINT>(stream.device), peak.left, peak.right);
    }
    // Moved on last, since both ways of filling read the position as the first frame of the block.
    stream.position += count;
    header.dwBytesRecorded += static_cast<DWORD>(count * frameBytes);
}

void VirtualWaveIn::deliverTo(Stream& stream, std::chrono::nanoseconds now) {
    const std::uint32_t rate = stream.format.nSamplesPerSec;
    const DWORD frameBytes = stream.format.nBlockAlign;
    // Counted from the start of the run each time rather than added up per call, so fractions of a
    // frame do not pile up into drift. At 8000 Hz, 250 ms after a start at frame 0, 2000 frames
    // are due; with position 1500, 500 are waiting.
    const std::uint64_t due = stream.startFrame + framesIn(now - stream.origin, rate);
    // The counts are unsigned, so a position at or past the due frame must give 0 instead of
    // wrapping round.
    std::uint64_t waiting = due > stream.position ? due - stream.position : 0;
    const auto handle = reinterpret_cast<WPARAM>(&stream);
    while (!stream.queue.empty()) {
        WAVEHDR& header = *stream.queue.front();
        // Counted in whole frames: with 4-byte frames, a buffer of 1002 bytes takes 250 frames and
        // its last 2 bytes stay unused.
        const std::uint64_t room = header.dwBufferLength / frameBytes - header.dwBytesRecorded / frameBytes;
        const std::uint64_t take = std::min(room, waiting);
        fill(stream, header, take);
        waiting -= take;
        // A partly filled buffer stays at the front for the next delivery. With 500 frames waiting
        // and two buffers of 300, the first goes back full and the second keeps 200, with room for
        // 100 more.
        if (take < room) {
            break;
        }
        stream.queue.handBack(stream.window, MM_WIM_DATA, handle);
    }
    // Frames are left over here just when the queue ran empty. At 8000 Hz the limit is 40000, so
    // 45000 waiting frames move the position on by 5000: the oldest are skipped and the newest
    // 40000 still wait.
    const std::uint64_t limit = static_cast<std::uint64_t>(kMaxBacklogSeconds) * rate;
    if (waiting > limit) {
        const std::uint64_t skipped = waiting - limit;
        stream.position += skipped;
        stream.lost += skipped;
        m_inputs[stream.device].dropped += skipped;
    }
}

void VirtualWaveIn::deliver(std::chrono::nanoseconds now) {
    for (const auto& stream : m_streams) {
        if (stream->started) {
            deliverTo(*stream, now);
        }
    }
}

bool VirtualWaveIn::busy() const {
    // Queued buffers do not matter here: a started stream without them still needs the clock, so
    // that its backlog is counted and trimmed.
    return std::any_of(m_streams.begin(), m_streams.end(), [](const auto& stream) { return stream->started; });
}

// --- looking inside, and changes from outside ---

int VirtualWaveIn::queued(UINT id) const {
    const auto index = virtualDeviceIndex(id, m_inputs.size());
    std::size_t queued = 0;
    for (const auto& stream : m_streams) {
        if (index && stream->device == *index) {
            queued += stream->queue.size();
        }
    }
    return static_cast<int>(queued);
}

std::uint64_t VirtualWaveIn::dropped(UINT id) const {
    const Input* found = input(id);
    return found != nullptr ? found->dropped : 0;
}

// Calculates the samples afresh with the present gain and mute, so it matches delivered data as
// long as these have not changed since. The frames are absolute signal positions, and stereo comes
// out interleaved: 3 frames give 6 samples.
std::vector<std::int16_t> VirtualWaveIn::expectedSamples(UINT id, std::uint64_t first, std::uint64_t count,
                                                         int channels, std::uint32_t rate) const {
    const Input* found = input(id);
    std::vector<std::int16_t> samples;
    // An unknown input, a channel count other than 1 or 2, or a zero rate gives an empty list.
    if (found == nullptr || (channels != 1 && channels != 2) || rate == 0) {
        return samples;
    }
    samples.reserve(static_cast<std::size_t>(count) * static_cast<std::size_t>(channels));
    const std::optional<std::uint64_t> period = found->generator.periodFrames(rate);
    for (std::uint64_t frame = first; frame < first + count; ++frame) {
        const auto pair = periodicSamples(*found, period, frame, channels, rate);
        samples.insert(samples.end(), pair.begin(), pair.begin() + channels);
    }
    return samples;
}

void VirtualWaveIn::unplug(UINT id) {
    const auto index = virtualDeviceIndex(id, m_inputs.size());
    if (!index) {
        return;
    }
    // This flag turns away new opens; the one in each stream below does the same for add and
    // start.
    m_inputs[*index].unplugged = true;
    for (const auto& stream : m_streams) {
        if (stream->device == *index) {
            stream->unplugged = true;
            // Cleared so that deliver passes the stream by and busy no longer counts it. The
            // stream stays in the list until it is closed.
            stream->started = false;
            stream->queue.handBackAll(stream->window, MM_WIM_DATA, reinterpret_cast<WPARAM>(stream.get()));
        }
    }
}

void VirtualWaveIn::setGain(UINT id, WORD left, WORD right) {
    // An unknown id is ignored. The new gain applies from the next fill on; samples already in a
    // buffer keep the old one.
    if (Input* found = input(id)) {
        found->gainLeft = left;
        found->gainRight = right;
    }
}

void VirtualWaveIn::setMute(UINT id, bool muted) {
    if (Input* found = input(id)) {
        found->muted = muted;
    }
}

WORD VirtualWaveIn::gainLeft(UINT id) const {
    const Input* found = input(id);
    return found != nullptr ? found->gainLeft : 0;
}

WORD VirtualWaveIn::gainRight(UINT id) const {
    const Input* found = input(id);
    return found != nullptr ? found->gainRight : 0;
}

bool VirtualWaveIn::muted(UINT id) const {
    const Input* found = input(id);
    return found != nullptr && found->muted;
}

VirtualPeak VirtualWaveIn::takePeak(UINT id) {
    Input* found = input(id);
    // Reading also clears, so each call gives the highest values since the call before.
    return found != nullptr ? std::exchange(found->peak, VirtualPeak{}) : VirtualPeak{};
}

void VirtualWaveIn::applyMixerSetting(std::size_t input) {
    // Without a setting the input keeps its gain and mute, including values from setGain or
    // setMute. `input` must be a valid index, as it is not checked.
    if (const auto setting = m_mixers.inputSetting(static_cast<UINT>(input))) {
        Input& target = m_inputs[input];
        target.gainLeft = setting->left;
        target.gainRight = setting->right;
        target.muted = setting->muted;
    }
}
