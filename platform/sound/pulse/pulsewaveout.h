// The pulse backend's wave outputs: one playback stream (pulseplayback.h) per open handle, on the output side
// of the wave device it was opened on (pulsedevices.h), and that output's capability record and volume.
//
// Every call is made from the GUI thread with the loop's lock held (PulseService takes it); the streams'
// callbacks run on the loop thread and post MM_WOM_DONE to the window given at opening.
#pragma once

#include <memory>

#include "openhandles.h"
#include "pulseconnection.h"

namespace pulse {

class PlaybackStream;

class WaveOut {
public:
    explicit WaveOut(Connection& connection);
    ~WaveOut();
    WaveOut(const WaveOut&) = delete;
    WaveOut& operator=(const WaveOut&) = delete;

    MMRESULT caps(UINT id, WAVEOUTCAPSA* caps, UINT size) const;
    MMRESULT open(HWAVEOUT* handle, UINT id, const WAVEFORMATEX* format, HWND window, DWORD flags);
    MMRESULT prepare(HWAVEOUT handle, WAVEHDR* header, UINT size) const;
    MMRESULT unprepare(HWAVEOUT handle, WAVEHDR* header, UINT size) const;
    MMRESULT write(HWAVEOUT handle, WAVEHDR* header, UINT size);
    MMRESULT reset(HWAVEOUT handle);
    // Lets what the server holds play out (bounded) before the stream goes.
    MMRESULT close(HWAVEOUT handle);
    MMRESULT getVolume(UINT id, DWORD* volume);
    MMRESULT setVolume(UINT id, DWORD volume);

private:
    Connection& m_connection;
    OpenHandles<PlaybackStream, HWAVEOUT> m_opens;
};

}  // namespace pulse
