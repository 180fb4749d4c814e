// The pulse backend's mixers: one per source in wave-device order, then one per sink (pulsedevices.h). A mixer
// has a single destination line, the device itself, with three controls: volume, mute and peak meter
// (pulsepeak.h). A peak meter costs nothing until it is watched: the first two reads after a pause (a second or
// more) read silence and open no stream; the third in a row opens the meter's stream, which closes again once
// the reads stop. While this program records the same source in its channels, 16-bit, the meter reads the
// recording's levels instead (leveltap.h) and keeps no stream of its own. Every change of a device's volume or mute, by
// this program or another client, is posted to every open handle of the device's mixer (announce).
//
// Every call is made from the GUI thread with the loop's lock held (PulseService takes it); announce runs on
// the loop thread.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "openhandles.h"
#include "pulseconnection.h"

namespace pulse {

class PeakStream;

class Mixers {
public:
    static constexpr DWORD kVolumeControl = 1;
    static constexpr DWORD kMuteControl = 2;
    static constexpr DWORD kPeakControl = 3;
    // The id of a mixer's one line.
    static constexpr DWORD kLineId = 0x00010000;

    explicit Mixers(Connection& connection);
    ~Mixers();
    Mixers(const Mixers&) = delete;
    Mixers& operator=(const Mixers&) = delete;

    [[nodiscard]] UINT count() const { return m_connection.devices().mixerCount(); }
    MMRESULT caps(UINT id, MIXERCAPSA* caps, UINT size) const;
    MMRESULT open(HMIXER* handle, UINT id, HWND window, DWORD flags);
    MMRESULT lineInfo(HMIXER handle, MIXERLINEA* line, DWORD flags) const;
    MMRESULT lineControls(HMIXER handle, MIXERLINECONTROLSA* request, DWORD flags) const;
    MMRESULT read(HMIXER handle, MIXERCONTROLDETAILS* details, DWORD flags);
    MMRESULT write(HMIXER handle, MIXERCONTROLDETAILS* details, DWORD flags);
    MMRESULT close(HMIXER handle);

    // Posts a changed volume or mute to every open handle of the changed device's mixer.
    void announce(const DeviceList::Change& change) const;

private:
    struct Open {
        UINT mixer = 0;
        HWND window = nullptr;
        std::unique_ptr<PeakStream> peak;
        // When the peak meter was last read, and how many reads came in a row, each within kMeterReadPause of
        // the one before: a stream opens only for a meter read on and on (kWatchedReads), not for the one or two
        // reads with which a component probes the meter when it loads and lists the mixer.
        std::optional<std::chrono::steady_clock::time_point> lastPeakRead;
        unsigned peakReadsInARow = 0;
    };

    // The checks of a control read or write, up to the channel count: sets *open and *device, or returns the
    // code to fail with. A peak meter cannot be written.
    MMRESULT admit(HMIXER handle, const MIXERCONTROLDETAILS* details, DWORD flags, bool writing, Open** open,
                   const Device** device);
    // The device a mixer handle stands for, present; else the code to fail with.
    MMRESULT presentDevice(const Open& open, const Device** device);
    MMRESULT readPeak(Open& open, const Device& device, const MIXERCONTROLDETAILS& details);

    Connection& m_connection;
    OpenHandles<Open, HMIXER> m_opens;
};

}  // namespace pulse
