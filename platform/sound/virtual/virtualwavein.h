// The wave inputs of a virtual card: each input's signal, gain, mute and peak, and the open input streams
// that the clock fills.
//
// Input n is fed by its SignalGenerator, scaled by its gain and mute (the mixer's recording volume acts here),
// and keeps a peak of what it delivered for takePeak and for the meters of the mixer lines bound to it.
// deliver(now) fills the queued buffers of every started stream in queue order and hands back each full one
// (MM_WIM_DATA); frames that come due while no buffer is queued wait (up to kMaxBacklogSeconds, older ones
// are dropped and counted) and go into the next buffers queued.
//
// Calls come from the card, on its thread, after it counted them; the card runs its clock while busy().
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "openhandles.h"
#include "virtualcarddescription.h"
#include "virtualmixerstate.h"
#include "virtualsignal.h"
#include "virtualstream.h"

// The highest absolute 16-bit sample value per channel.
struct VirtualPeak {
    int left = 0;
    int right = 0;
};

class VirtualWaveIn {
public:
    static constexpr int kMaxBacklogSeconds = 5;

    // `mixers` outlives this and receives the peaks of what each input delivers.
    VirtualWaveIn(const std::vector<VirtualInput>& inputs, VirtualMixerState& mixers);

    [[nodiscard]] UINT count() const { return static_cast<UINT>(m_inputs.size()); }
    MMRESULT open(HWAVEIN* handle, UINT id, const WAVEFORMATEX* format, HWND window, DWORD flags);
    MMRESULT prepare(HWAVEIN handle, WAVEHDR* header, UINT size) const;
    MMRESULT unprepare(HWAVEIN handle, WAVEHDR* header, UINT size) const;
    MMRESULT add(HWAVEIN handle, WAVEHDR* header, UINT size);
    // Frames count from `now` on, continuing the signal where the stream's last run left it.
    MMRESULT start(HWAVEIN handle, std::chrono::nanoseconds now);
    MMRESULT reset(HWAVEIN handle);
    MMRESULT close(HWAVEIN handle);
    // *frames := the frames stream `handle` skipped since it was opened because more than kMaxBacklogSeconds
    // waited for a buffer.
    MMRESULT lost(HWAVEIN handle, std::uint64_t* frames) const;

    // Delivers what came due up to `now` into every started stream.
    void deliver(std::chrono::nanoseconds now);
    // True while a stream is started (the clock must run).
    [[nodiscard]] bool busy() const;

    [[nodiscard]] int openCount() const { return static_cast<int>(m_streams.size()); }
    [[nodiscard]] int queued(UINT id) const;
    [[nodiscard]] std::uint64_t dropped(UINT id) const;
    [[nodiscard]] std::vector<std::int16_t> expectedSamples(UINT id, std::uint64_t first, std::uint64_t count,
                                                            int channels, std::uint32_t rate) const;
    // Takes input `id` away: queued buffers come back at once, later adds and starts on its streams fail with
    // MMSYSERR_NODRIVER, and so do new opens.
    void unplug(UINT id);
    void setGain(UINT id, WORD left, WORD right);
    void setMute(UINT id, bool muted);
    [[nodiscard]] WORD gainLeft(UINT id) const;
    [[nodiscard]] WORD gainRight(UINT id) const;
    [[nodiscard]] bool muted(UINT id) const;
    [[nodiscard]] VirtualPeak takePeak(UINT id);
    // Takes gain and mute from what the mixer lines bound to input `input` make of it, if any act on it.
    void applyMixerSetting(std::size_t input);

private:
    struct Input {
        SignalGenerator generator;
        WORD gainLeft = 65535;
        WORD gainRight = 65535;
        bool muted = false;
        bool unplugged = false;
        VirtualPeak peak;
        std::uint64_t dropped = 0;
    };

    // One period of an input's samples in a stream's format, after gain and mute, made once and copied block
    // by block; made again when the gain or mute changes.
    struct Rendering {
        bool checked = false;  // `period` has been asked for
        std::optional<std::uint64_t> period;
        bool built = false;
        WORD gainLeft = 0;
        WORD gainRight = 0;
        bool muted = false;
        std::vector<std::int16_t> pairs;  // left and right sample of each frame, for the peaks
        std::vector<std::uint8_t> bytes;  // the frames as the stream delivers them
    };

    struct Stream : VirtualStream {
        Rendering rendering;
        bool started = false;
        bool unplugged = false;
        // Frames due at time t are startFrame + framesIn(t - origin); `position` is the absolute index of the
        // next frame to take from the signal (delivered or dropped ones are behind it).
        std::chrono::nanoseconds origin{0};
        std::uint64_t startFrame = 0;
        std::uint64_t position = 0;
        std::uint64_t lost = 0;
    };

    // The 16-bit left and right samples of absolute frame `frame` of `input`, after gain and mute; a mono
    // request takes the left channel with the left gain.
    [[nodiscard]] static std::array<std::int16_t, 2> frameSamples(const Input& input, std::uint64_t frame, int channels,
                                                                  std::uint32_t rate);
    // The samples of frame `frame`: frame `frame` modulo the signal's period where it has one, so that a stream
    // may copy one period over and over and still give exactly what expectedSamples says.
    [[nodiscard]] static std::array<std::int16_t, 2> periodicSamples(const Input& input,
                                                                     std::optional<std::uint64_t> period,
                                                                     std::uint64_t frame, int channels,
                                                                     std::uint32_t rate);
    // The stream's rendering, up to date with the input's gain and mute; null when the signal has no period.
    const Rendering* rendering(Stream& stream);
    // Writes `count` frames from the stream's position into `header` after what it already holds.
    void fill(Stream& stream, WAVEHDR& header, std::uint64_t count);
    // The same, one frame at a time, for a signal without a period.
    void fillFrameByFrame(Stream& stream, std::uint8_t* out, std::uint64_t count, VirtualPeak& peak);
    void deliverTo(Stream& stream, std::chrono::nanoseconds now);
    [[nodiscard]] const Input* input(UINT id) const;
    [[nodiscard]] Input* input(UINT id);

    VirtualMixerState& m_mixers;
    std::vector<Input> m_inputs;
    OpenHandles<Stream, HWAVEIN> m_streams;
};
