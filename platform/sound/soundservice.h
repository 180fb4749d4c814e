// The sound service: the wave-input and wave-output operations the audio component uses, behind one interface
// with two implementations (the built-in virtual sound card, and PulseAudio/PipeWire).
//
// Lifecycle of a wave-input device, as the recorder drives it:
//   waveInOpen -> waveInPrepareHeader x n -> waveInAddBuffer -> waveInStart -> waveInAddBuffer ... ->
//   waveInReset -> waveInUnprepareHeader x n -> waveInClose
// and of a wave-output device:
//   waveOutOpen -> (waveOutPrepareHeader -> waveOutWrite)* -> waveOutReset -> waveOutUnprepareHeader -> waveOutClose
//
// Contract shared by every call:
// - Calls are made on the GUI thread only. Every call but the device counts returns MMSYSERR_NOERROR (0) on
//   success and an error number otherwise; an error number leaves the device as it was.
// - A device opened with CALLBACK_WINDOW reports to the window given at opening by PostMessageA, in the order
//   the events happen: MM_WIM_OPEN / MM_WOM_OPEN right after a successful open; MM_WIM_DATA (wParam the
//   handle, lParam the header) for every filled or reset buffer, in the order the buffers were queued, with
//   dwBytesRecorded set, WHDR_DONE set and WHDR_INQUEUE cleared; MM_WOM_DONE for every played or reset
//   buffer, in the order written; MM_WIM_CLOSE / MM_WOM_CLOSE right after a successful close. A backend may
//   post from another thread; it never posts for a handle after its close returned.
// - The backend holds a header (and writes its buffer) from waveInAddBuffer / waveOutWrite until it posts
//   the header back; the caller keeps header and buffer alive and untouched until then.
// - Device numbers count from 0; WAVE_MAPPER (-1) is the default device. A number past the last device gives
//   MMSYSERR_BADDEVICEID.
#pragma once

#include <cstdint>
#include <optional>

#include "winmm.h"

// A line of a mixer: mixer number, destination, and source (0 the destination line itself, k its k-th source).
struct MixerLineAddress {
    UINT mixer = 0;
    WORD destination = 0;
    WORD source = 0;
    bool operator==(const MixerLineAddress&) const = default;
};

class SoundService {
public:
    SoundService() = default;
    SoundService(const SoundService&) = delete;
    SoundService& operator=(const SoundService&) = delete;
    virtual ~SoundService() = default;

    // --- wave input ---
    [[nodiscard]] virtual UINT waveInGetNumDevs() = 0;
    // Opens input `uDeviceID` at format `pwfx`; on success *phwi is the new handle and MM_WIM_OPEN is posted
    // to `hwndCallback`. A format the device cannot deliver gives WAVERR_BADFORMAT.
    virtual MMRESULT waveInOpen(HWAVEIN* phwi, UINT uDeviceID, const WAVEFORMATEX* pwfx, HWND hwndCallback,
                                DWORD_PTR dwInstance, DWORD fdwOpen) = 0;
    // Marks a header prepared (WHDR_PREPARED). cbwh must be sizeof(WAVEHDR).
    virtual MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) = 0;
    // Clears WHDR_PREPARED. A header that was never prepared succeeds; one still queued gives
    // WAVERR_STILLPLAYING.
    virtual MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) = 0;
    // Queues a prepared header for filling; an unprepared one gives WAVERR_UNPREPARED.
    virtual MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) = 0;
    // Starts capture into the queued buffers; starting a started device does nothing.
    virtual MMRESULT waveInStart(HWAVEIN hwi) = 0;
    // Stops capture and hands back every queued buffer at once (MM_WIM_DATA each, with what it holds).
    virtual MMRESULT waveInReset(HWAVEIN hwi) = 0;
    // Closes the device; with buffers still queued it gives WAVERR_STILLPLAYING. Posts MM_WIM_CLOSE.
    virtual MMRESULT waveInClose(HWAVEIN hwi) = 0;
    // The text of an error number (see copyErrorText).
    virtual MMRESULT waveInGetErrorTextA(MMRESULT mmrError, char* pszText, UINT cchText);
    // *pcFrames := the frames input `hwi` lost since it was opened because they came while no buffer was
    // queued for longer than the backend holds them (a server's overflow, the virtual card's backlog limit):
    // a running total for the open device. A backend that cannot tell gives MMSYSERR_NOTSUPPORTED.
    virtual MMRESULT waveInGetLostFrames(HWAVEIN hwi, std::uint64_t* pcFrames);

    // --- wave output ---
    [[nodiscard]] virtual UINT waveOutGetNumDevs() = 0;
    // Fills the capability record of output `uDeviceID`; cbwoc must be sizeof(WAVEOUTCAPSA).
    virtual MMRESULT waveOutGetDevCapsA(UINT uDeviceID, WAVEOUTCAPSA* pwoc, UINT cbwoc) = 0;
    virtual MMRESULT waveOutOpen(HWAVEOUT* phwo, UINT uDeviceID, const WAVEFORMATEX* pwfx, HWND hwndCallback,
                                 DWORD_PTR dwInstance, DWORD fdwOpen) = 0;
    virtual MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) = 0;
    virtual MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) = 0;
    // Queues a prepared header for playing; MM_WOM_DONE follows when it has been played.
    virtual MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) = 0;
    // Stops playing and hands back every queued header at once (MM_WOM_DONE each).
    virtual MMRESULT waveOutReset(HWAVEOUT hwo) = 0;
    // Closes the device; with headers still queued it gives WAVERR_STILLPLAYING. Posts MM_WOM_CLOSE.
    virtual MMRESULT waveOutClose(HWAVEOUT hwo) = 0;
    // Output volume of device `uDeviceID` (a device number in place of a handle): low 16 bits left, high 16
    // bits right, each 0..65535. A device without volume control gives MMSYSERR_NOTSUPPORTED.
    virtual MMRESULT waveOutGetVolume(UINT uDeviceID, DWORD* pdwVolume) = 0;
    virtual MMRESULT waveOutSetVolume(UINT uDeviceID, DWORD dwVolume) = 0;
    virtual MMRESULT waveOutGetErrorTextA(MMRESULT mmrError, char* pszText, UINT cchText);

    // --- mixers ---
    // Lifecycle: mixerOpen -> queries and control reads/writes in any order -> mixerClose. A backend without
    // mixers keeps these defaults: no devices, opening fails with MMSYSERR_BADDEVICEID and no handle is valid.
    [[nodiscard]] virtual UINT mixerGetNumDevs();
    // Fills the capability record of mixer `uMxId` (product name, number of destinations); cbmxcaps must be
    // sizeof(MIXERCAPSA).
    virtual MMRESULT mixerGetDevCapsA(UINT uMxId, MIXERCAPSA* pmxcaps, UINT cbmxcaps);
    // Opens mixer `uMxId`. With CALLBACK_WINDOW, every change of a control's value (by this program or any
    // other client) posts MM_MIXM_CONTROL_CHANGE (wParam the handle, lParam the control id) to the window,
    // and a change of a line MM_MIXM_LINE_CHANGE, until mixerClose.
    virtual MMRESULT mixerOpen(HMIXER* phmx, UINT uMxId, HWND hwndCallback, DWORD_PTR dwInstance, DWORD fdwOpen);
    // Fills a line record. Destination form (MIXER_GETLINEINFOF_DESTINATION): dwDestination names the line.
    // Source form (MIXER_GETLINEINFOF_SOURCE): dwDestination and dwSource name it. cbStruct must be
    // sizeof(MIXERLINEA).
    virtual MMRESULT mixerGetLineInfoA(HMIXER hmx, MIXERLINEA* pmxl, DWORD fdwInfo);
    // All form: fills cControls descriptions (cbmxctrl each) of line dwLineID, in the mixer's order.
    virtual MMRESULT mixerGetLineControlsA(HMIXER hmx, MIXERLINECONTROLSA* pmxlc, DWORD fdwControls);
    // Value form: reads or writes cChannels 32-bit values of control dwControlID. A channel count the
    // control does not have gives MMSYSERR_INVALPARAM.
    virtual MMRESULT mixerGetControlDetailsA(HMIXER hmx, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails);
    virtual MMRESULT mixerSetControlDetails(HMIXER hmx, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails);
    virtual MMRESULT mixerClose(HMIXER hmx);

    // --- pairing ---
    // The mixer line that belongs to wave input `uDeviceID` (WAVE_MAPPER: the default input): its volume is
    // that input's recording volume and its peak meter meters what it delivers. Nothing when the device does
    // not exist or the backend does not know such a line (the default).
    [[nodiscard]] virtual std::optional<MixerLineAddress> waveInMixerLine(UINT uDeviceID);

    // --- volume scale ---
    // The gain in dB that the mixer volume `value` (0..65535) sets; -infinity for 0. By default the value
    // scales the samples in proportion, 20 log10(value / 65535), as the virtual card does.
    [[nodiscard]] virtual double volumeDecibels(WORD value) const;
};
