// The wave outputs of a virtual card: each output's capability record and volume, and the open output
// streams that the clock "plays".
//
// play(now) hands back the queued headers of every stream (MM_WOM_DONE) at the rate of the stream's format,
// in the order written; the time a stream's queue stood empty is an underrun, not played time. An output's
// volume is controllable, fixed (writes succeed, reads keep the old value) or absent (calls fail with
// MMSYSERR_NOTSUPPORTED).
//
// Calls come from the card, on its thread, after it counted them; the card runs its clock while busy().
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "openhandles.h"
#include "virtualcarddescription.h"
#include "virtualstream.h"

class VirtualWaveOut {
public:
    explicit VirtualWaveOut(const std::vector<VirtualOutput>& outputs);

    [[nodiscard]] UINT count() const { return static_cast<UINT>(m_outputs.size()); }
    MMRESULT caps(UINT id, WAVEOUTCAPSA* caps, UINT size) const;
    MMRESULT open(HWAVEOUT* handle, UINT id, const WAVEFORMATEX* format, HWND window, DWORD flags);
    MMRESULT prepare(HWAVEOUT handle, WAVEHDR* header, UINT size) const;
    MMRESULT unprepare(HWAVEOUT handle, WAVEHDR* header, UINT size) const;
    // A write to an empty queue starts playing at `now`.
    MMRESULT write(HWAVEOUT handle, WAVEHDR* header, UINT size, std::chrono::nanoseconds now);
    MMRESULT reset(HWAVEOUT handle);
    MMRESULT close(HWAVEOUT handle);
    MMRESULT getVolume(UINT id, DWORD* volume) const;
    MMRESULT setVolume(UINT id, DWORD volume);
    // Sets the volume as another program would (nothing on an output without volume).
    void setVolumeExternally(UINT id, DWORD volume);

    // Hands back what has been played up to `now`.
    void play(std::chrono::nanoseconds now);
    // True while a stream holds headers (the clock must run).
    [[nodiscard]] bool busy() const;
    [[nodiscard]] int openCount() const { return static_cast<int>(m_streams.size()); }

private:
    struct Output {
        VirtualOutput description;
        DWORD volume = 0;
    };

    struct Stream : VirtualStream {
        // While headers are queued, frames played since `origin`; `frontPlayed` of them belong to the
        // header at the front.
        std::chrono::nanoseconds origin{0};
        std::uint64_t played = 0;
        std::uint64_t frontPlayed = 0;
    };

    void playStream(Stream& stream, std::chrono::nanoseconds now);

    std::vector<Output> m_outputs;
    OpenHandles<Stream, HWAVEOUT> m_streams;
};
