// The calls a virtual card has answered: how often each operation was called, the names in call order when
// logging is on, and the faults a test has planted to make an operation fail.
//
// Every sound-service operation of the card goes through enter() first: it counts the call and returns the
// result code the call must fail with, or MMSYSERR_NOERROR to let the call go on. The device counts are
// counted too but return no result code, so no fault can be planted in them.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "winmm.h"

enum class VirtualOp : std::size_t {
    waveInGetNumDevs,
    waveInOpen,
    waveInPrepareHeader,
    waveInUnprepareHeader,
    waveInAddBuffer,
    waveInStart,
    waveInReset,
    waveInClose,
    waveOutGetNumDevs,
    waveOutGetDevCapsA,
    waveOutOpen,
    waveOutPrepareHeader,
    waveOutUnprepareHeader,
    waveOutWrite,
    waveOutReset,
    waveOutClose,
    waveOutGetVolume,
    waveOutSetVolume,
    mixerGetNumDevs,
    mixerGetDevCapsA,
    mixerOpen,
    mixerGetLineInfoA,
    mixerGetLineControlsA,
    mixerGetControlDetailsA,
    mixerSetControlDetails,
    mixerClose,
    Count,
};

enum class VirtualFaultRepeat { Once, Always };

class VirtualCalls {
public:
    // Counts a call of `op` (and logs it when logging is on); returns the code of the fault that fires, or
    // MMSYSERR_NOERROR.
    MMRESULT enter(VirtualOp op);

    // `operation` is the name of a sound-service call ("waveInAddBuffer"). The first `afterCalls` calls
    // succeed as usual, then the call fails with `code` once or always. An unknown name, or a device count,
    // throws std::invalid_argument.
    void injectFault(const std::string& operation, MMRESULT code, VirtualFaultRepeat repeat, unsigned afterCalls);
    void clearFaults();

    // Throws std::invalid_argument for an unknown name.
    [[nodiscard]] unsigned count(const std::string& operation) const;
    void setLogging(bool on) { m_logging = on; }
    [[nodiscard]] const std::vector<std::string>& log() const { return m_log; }

private:
    static constexpr std::size_t kOpCount = static_cast<std::size_t>(VirtualOp::Count);

    struct Fault {
        MMRESULT code;
        VirtualFaultRepeat repeat;
        unsigned passesLeft;
    };

    static std::size_t indexOf(std::string_view name);

    std::array<unsigned, kOpCount> m_counts{};
    std::array<std::vector<Fault>, kOpCount> m_faults;
    bool m_logging = false;
    std::vector<std::string> m_log;
};
