// The sound service on a PulseAudio server, or on PipeWire's pulse server, through libpulse.
//
// One service is one connection: its own threaded main loop and context (pulseloop.h, pulseconnection.h); two
// services in one process never see each other. The service takes the loop's lock and hands each call to its
// wave inputs (pulsewavein.h), wave outputs (pulsewaveout.h) or mixers (pulsemixers.h). Calls come from the GUI thread
// and hold the loop's lock while they run; the server's answers arrive on the loop thread and reach the caller only as
// messages posted to the windows given at opening, in the order they happened (see soundservice.h for the messages of
// each call).
//
// Devices (pulsedevices.h): wave device n is the n-th source of the service's list (sources that are not
// monitors first, then monitors), its output side the sink of the same card, else the sink it monitors, else
// the default sink; both sides carry the source's description as product name. WAVE_MAPPER is the default
// source and sink. The numbers stay the same for the life of the service. Every device takes every PCM format
// the server takes (8-bit unsigned, 16/24/32-bit signed, any channel count and rate up to the server's
// limits); an output reports all format bits and a left/right volume.
//
// Mixers: one per source in wave-device order, then one per sink. A mixer has a single destination line: the
// source (component type wave-in) or the sink (speakers) itself, with the device's channel count and three
// controls: volume (kVolumeControl), mute (kMuteControl) and peak meter (kPeakControl). Volume values map onto
// the server's volume scale as pulsevolume.h says. The peak meter (pulsepeak.h) opens its stream on the first
// read of a mixer handle and closes it with the handle; a read gives per channel the highest level since the
// handle's previous read (or the last level, when none has come since), 0..32767. Every change of a device's volume or
// mute, by this program or any other client, posts MM_MIXM_CONTROL_CHANGE with the changed control's id to every open
// handle of that device's mixer; a write that changes nothing posts nothing.
//
// Volume and mute writes (mixer controls and waveOutSetVolume) do not wait for the server (pulsedevicewrites.h):
// a write of the value a read gives sends nothing, a changed value sends one request and returns; the server's
// change event confirms it with the message above. Reads answer from the backend's copy of the device, kept
// current by those events. A value the server refuses makes the next volume or mixer-control call fail with
// MMSYSERR_ERROR and the server's words.
//
// Faults: a source that goes away during capture, or a server that goes away, hands the queued buffers back
// (MM_WIM_DATA) and fails the next waveInAddBuffer / waveInStart with MMSYSERR_NODRIVER; reset, unprepare and
// close still succeed so the owner can finish. While the server is gone every call that needs it fails with
// MMSYSERR_NODRIVER; the service keeps trying to connect again (pulseloop.h), and once the server is back and
// has listed its devices, calls work again: devices that come back under their names have their old numbers,
// open mixer handles read, write and meter again, and new opens work. The error-text calls add the server's own
// words for the last failure to the code's text.
#pragma once

#include <QString>
#include <chrono>
#include <memory>

#include "soundservice.h"

class PulseService final : public SoundService {
public:
    static constexpr DWORD kVolumeControl = 1;
    static constexpr DWORD kMuteControl = 2;
    static constexpr DWORD kPeakControl = 3;
    // The id of a mixer's one line.
    static constexpr DWORD kLineId = 0x00010000;

    // Connects to the server libpulse finds (PULSE_SERVER, else the user's session) and reads its devices.
    // Returns nullptr with *error set when no server answered within `bound`.
    [[nodiscard]] static std::unique_ptr<PulseService> connect(std::chrono::milliseconds bound, QString* error);
    ~PulseService() override;

    // --- wave input ---
    [[nodiscard]] UINT waveInGetNumDevs() override;
    MMRESULT waveInOpen(HWAVEIN* phwi, UINT uDeviceID, const WAVEFORMATEX* pwfx, HWND hwndCallback,
                        DWORD_PTR dwInstance, DWORD fdwOpen) override;
    MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) override;
    MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) override;
    MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) override;
    MMRESULT waveInStart(HWAVEIN hwi) override;
    MMRESULT waveInReset(HWAVEIN hwi) override;
    MMRESULT waveInClose(HWAVEIN hwi) override;
    // Frames the stream's hold ring refused while full, and holes the server left (pulsecapture.h).
    MMRESULT waveInGetLostFrames(HWAVEIN hwi, std::uint64_t* pcFrames) override;
    MMRESULT waveInGetErrorTextA(MMRESULT mmrError, char* pszText, UINT cchText) override;

    // --- wave output ---
    [[nodiscard]] UINT waveOutGetNumDevs() override;
    MMRESULT waveOutGetDevCapsA(UINT uDeviceID, WAVEOUTCAPSA* pwoc, UINT cbwoc) override;
    MMRESULT waveOutOpen(HWAVEOUT* phwo, UINT uDeviceID, const WAVEFORMATEX* pwfx, HWND hwndCallback,
                         DWORD_PTR dwInstance, DWORD fdwOpen) override;
    MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) override;
    MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) override;
    MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) override;
    MMRESULT waveOutReset(HWAVEOUT hwo) override;
    MMRESULT waveOutClose(HWAVEOUT hwo) override;
    MMRESULT waveOutGetVolume(UINT uDeviceID, DWORD* pdwVolume) override;
    MMRESULT waveOutSetVolume(UINT uDeviceID, DWORD dwVolume) override;
    MMRESULT waveOutGetErrorTextA(MMRESULT mmrError, char* pszText, UINT cchText) override;

    // --- mixers ---
    [[nodiscard]] UINT mixerGetNumDevs() override;
    MMRESULT mixerGetDevCapsA(UINT uMxId, MIXERCAPSA* pmxcaps, UINT cbmxcaps) override;
    MMRESULT mixerOpen(HMIXER* phmx, UINT uMxId, HWND hwndCallback, DWORD_PTR dwInstance, DWORD fdwOpen) override;
    MMRESULT mixerGetLineInfoA(HMIXER hmx, MIXERLINEA* pmxl, DWORD fdwInfo) override;
    MMRESULT mixerGetLineControlsA(HMIXER hmx, MIXERLINECONTROLSA* pmxlc, DWORD fdwControls) override;
    MMRESULT mixerGetControlDetailsA(HMIXER hmx, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails) override;
    MMRESULT mixerSetControlDetails(HMIXER hmx, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails) override;
    MMRESULT mixerClose(HMIXER hmx) override;

    // Volume and mute requests this service has sent to the server: a write of an unchanged value sends none.
    [[nodiscard]] unsigned long deviceWritesSent() const;

    // --- pairing ---
    // The line of the mixer of wave device `uDeviceID`'s source (destination 0, source 0).
    [[nodiscard]] std::optional<MixerLineAddress> waveInMixerLine(UINT uDeviceID) override;
    // The server's software volume scale: cubic in the value (pulsevolume.h).
    [[nodiscard]] double volumeDecibels(WORD value) const override;

    struct Impl;

private:
    explicit PulseService(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};
