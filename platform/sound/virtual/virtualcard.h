// The built-in virtual sound card: a sound service with no sound server behind it.
//
// It is the program's sound service when no server answers (so the program always starts and can be tried)
// and the test double of every component test. Each card is self-contained: two cards in one process never
// see each other.
//
// The card answers each call by counting it (virtualcalls.h) and handing it to its wave inputs (virtualwavein.h),
// wave outputs (virtualwaveout.h) or mixers (virtualmixers.h); it owns the clock that moves them.
//
// Devices: input n and output n together make wave device n (WAVE_MAPPER is device 0). Each input is fed by a
// signal (VirtualSignal), scaled by the input's gain and mute (the mixer's recording volume acts here), and
// keeps a peak meter of what it delivered. Each output has a capability record and a volume that is
// controllable, fixed (writes succeed, reads keep the old value) or absent (calls fail).
//
// Clock: in RealTime mode a timer on the card's thread advances the clock with the wall clock; in Manual mode
// only advance() moves it, so tests deliver blocks at once and deterministically. Advancing fills the queued
// input buffers of every started input in queue order and posts MM_WIM_DATA for each full one; frames that
// come due while no buffer is queued wait (up to kMaxBacklogSeconds, older ones are dropped and counted) and
// go into the next buffers queued. Output headers are "played" at the output's rate and handed back with
// MM_WOM_DONE.
//
// Faults: injectFault makes the named operation fail with a given result code, once or always, optionally
// after a number of successful calls. Every operation that returns an MMRESULT can fail this way.
#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "soundservice.h"
#include "virtualcalls.h"
#include "virtualcarddescription.h"
#include "virtualwavein.h"

class VirtualCard final : public QObject, public SoundService {
public:
    enum class ClockMode { RealTime, Manual };
    using FaultRepeat = VirtualFaultRepeat;

    static constexpr int kMaxBacklogSeconds = VirtualWaveIn::kMaxBacklogSeconds;

    explicit VirtualCard(VirtualCardDescription description, ClockMode mode = ClockMode::RealTime);
    ~VirtualCard() override;

    // --- SoundService ---
    UINT waveInGetNumDevs() override;
    MMRESULT waveInOpen(HWAVEIN* phwi, UINT uDeviceID, const WAVEFORMATEX* pwfx, HWND hwndCallback,
                        DWORD_PTR dwInstance, DWORD fdwOpen) override;
    MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) override;
    MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) override;
    MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) override;
    MMRESULT waveInStart(HWAVEIN hwi) override;
    MMRESULT waveInReset(HWAVEIN hwi) override;
    MMRESULT waveInClose(HWAVEIN hwi) override;
    // The frames the stream skipped because more than kMaxBacklogSeconds waited for a buffer.
    MMRESULT waveInGetLostFrames(HWAVEIN hwi, std::uint64_t* pcFrames) override;
    UINT waveOutGetNumDevs() override;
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

    // --- clock ---
    // Moves the clock on by `step` and delivers what came due (Manual and RealTime alike).
    void advance(std::chrono::nanoseconds step);
    // The shortest step after which exactly `frames` frames at `rate` Hz have come due, counted from a whole
    // number of frames.
    [[nodiscard]] static std::chrono::nanoseconds durationOfFrames(std::uint64_t frames, std::uint32_t rate);

    // --- faults ---
    // `operation` is the name of a sound-service call ("waveInAddBuffer"). The first `afterCalls` calls
    // succeed as usual, then the call fails with `code` once or always.
    void injectFault(const std::string& operation, MMRESULT code, FaultRepeat repeat = FaultRepeat::Once,
                     unsigned afterCalls = 0);
    void clearFaults();

    // --- inspection and outside changes, for tests and the mixer ---
    // How often `operation` was called (failed calls included).
    [[nodiscard]] unsigned callCount(const std::string& operation) const;
    // Names of the calls in order, when recording of calls is on (off by default; it allocates).
    void setCallLog(bool on);
    [[nodiscard]] const std::vector<std::string>& callLog() const;
    // Number of open input / output handles.
    [[nodiscard]] int openInputs() const;
    [[nodiscard]] int openOutputs() const;
    // Headers queued on the open input of device `device` (0 when it is not open).
    [[nodiscard]] int queuedInputBuffers(UINT device) const;
    // Frames dropped on input `device` because no buffer was queued for too long.
    [[nodiscard]] std::uint64_t droppedFrames(UINT device) const;
    // The 16-bit samples (interleaved when stereo) that input `device` produces from frame `first` on, for
    // `count` frames, at `channels` channels and `rate` Hz, after gain and mute; what a recording must hold.
    [[nodiscard]] std::vector<std::int16_t> expectedSamples(UINT device, std::uint64_t first, std::uint64_t count,
                                                            int channels, std::uint32_t rate) const;
    // Takes input `device` away: queued buffers come back at once (MM_WIM_DATA), later waveInAddBuffer and
    // waveInStart calls on its handle fail with MMSYSERR_NODRIVER, reset/unprepare/close still succeed.
    void unplugInput(UINT device);
    // Gain of input `device`, 0..65535 per channel (65535 is unity), and its mute.
    void setInputGain(UINT device, WORD left, WORD right);
    void setInputMute(UINT device, bool muted);
    [[nodiscard]] WORD inputGainLeft(UINT device) const;
    [[nodiscard]] WORD inputGainRight(UINT device) const;
    [[nodiscard]] bool inputMuted(UINT device) const;
    // The highest absolute 16-bit sample value per channel that input `device` delivered since the last call.
    using Peak = VirtualPeak;
    [[nodiscard]] Peak takeInputPeak(UINT device);
    // Sets the output volume as another program would.
    void setOutputVolumeExternally(UINT device, DWORD volume);

    // --- mixers ---
    [[nodiscard]] UINT mixerGetNumDevs() override;
    MMRESULT mixerGetDevCapsA(UINT uMxId, MIXERCAPSA* pmxcaps, UINT cbmxcaps) override;
    MMRESULT mixerOpen(HMIXER* phmx, UINT uMxId, HWND hwndCallback, DWORD_PTR dwInstance, DWORD fdwOpen) override;
    MMRESULT mixerGetLineInfoA(HMIXER hmx, MIXERLINEA* pmxl, DWORD fdwInfo) override;
    MMRESULT mixerGetLineControlsA(HMIXER hmx, MIXERLINECONTROLSA* pmxlc, DWORD fdwControls) override;
    MMRESULT mixerGetControlDetailsA(HMIXER hmx, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails) override;
    MMRESULT mixerSetControlDetails(HMIXER hmx, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails) override;
    MMRESULT mixerClose(HMIXER hmx) override;
    // The first line bound to input `uDeviceID` (WAVE_MAPPER: input 0), mixer by mixer, each destination's own
    // line before its sources.
    [[nodiscard]] std::optional<MixerLineAddress> waveInMixerLine(UINT uDeviceID) override;

    // The id of control `index` (in description order) of line (destination, source) of mixer `mixer`;
    // source 0 is the destination line itself, source k its k-th source. 0 when there is no such control.
    [[nodiscard]] DWORD controlId(UINT mixer, WORD destination, WORD source, int index) const;
    // The present values of a control, one per channel (one for a mute); empty when there is no such control.
    [[nodiscard]] std::vector<DWORD> controlValue(UINT mixer, DWORD controlId) const;
    // Changes a control as another program would: stores the values (1, or one per channel of the line) and,
    // for a volume, mute or other control whose value changed, posts MM_MIXM_CONTROL_CHANGE to every open
    // handle of the mixer. On a peak meter it sets the peak held until the next read. An unknown control or
    // another count of values throws std::invalid_argument.
    void setControlValue(UINT mixer, DWORD controlId, const std::vector<DWORD>& values);
    // Number of open mixer handles.
    [[nodiscard]] int openMixers() const;

    [[nodiscard]] const VirtualCardDescription& description() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
