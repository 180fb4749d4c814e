// The pulse backend's wave inputs: one record stream (pulsecapture.h) per open handle, on the source of the
// wave device it was opened on (WAVE_MAPPER: the server's default source).
//
// Every call is made from the GUI thread with the loop's lock held (PulseService takes it); the streams'
// callbacks run on the loop thread and post MM_WIM_DATA to the window given at opening.
#pragma once

#include <cstdint>
#include <memory>

#include "openhandles.h"
#include "pulseconnection.h"

namespace pulse {

class CaptureStream;

class WaveIn {
public:
    explicit WaveIn(Connection& connection);
    ~WaveIn();
    WaveIn(const WaveIn&) = delete;
    WaveIn& operator=(const WaveIn&) = delete;

    MMRESULT open(HWAVEIN* handle, UINT id, const WAVEFORMATEX* format, HWND window, DWORD flags);
    MMRESULT prepare(HWAVEIN handle, WAVEHDR* header, UINT size) const;
    MMRESULT unprepare(HWAVEIN handle, WAVEHDR* header, UINT size) const;
    MMRESULT add(HWAVEIN handle, WAVEHDR* header, UINT size);
    MMRESULT start(HWAVEIN handle);
    MMRESULT reset(HWAVEIN handle);
    MMRESULT close(HWAVEIN handle);
    MMRESULT lostFrames(HWAVEIN handle, std::uint64_t* frames) const;

private:
    Connection& m_connection;
    OpenHandles<CaptureStream, HWAVEIN> m_opens;
};

}  // namespace pulse
