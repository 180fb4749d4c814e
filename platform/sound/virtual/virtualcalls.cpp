/*
 * Counts, fault lists and names share one index, the VirtualOp value; text names are turned into
 * it by indexOf, which throws for an unknown one. enter() counts and logs before it looks at the
 * faults, so a call that is made to fail is recorded like any other.
 */
#include "virtualcalls.h"

#include <stdexcept>

namespace {

// Must keep the order of VirtualOp, since a name's position is its operation. A name left out at
// the end would still compile and leave an empty entry.
constexpr std::array<std::string_view, static_cast<std::size_t>(VirtualOp::Count)> kOpNames = {
    "waveInGetNumDevs",
    "waveInOpen",
    "waveInPrepareHeader",
    "waveInUnprepareHeader",
    "waveInAddBuffer",
    "waveInStart",
    "waveInReset",
    "waveInClose",
    "waveOutGetNumDevs",
    "waveOutGetDevCapsA",
    "waveOutOpen",
    "waveOutPrepareHeader",
    "waveOutUnprepareHeader",
    "waveOutWrite",
    "waveOutReset",
    "waveOutClose",
    "waveOutGetVolume",
    "waveOutSetVolume",
    "mixerGetNumDevs",
    "mixerGetDevCapsA",
    "mixerOpen",
    "mixerGetLineInfoA",
    "mixerGetLineControlsA",
    "mixerGetControlDetailsA",
    "mixerSetControlDetails",
    "mixerClose",
};

}  // namespace

std::size_t VirtualCalls::indexOf(std::string_view name) {
    for (std::size_t i = 0; i < kOpCount; ++i) {
        if (kOpNames[i] == name) {
            return i;
        }
    }
    throw std::invalid_argument("VirtualCard: unknown operation \"" + std::string(name) + "\"");
}

MMRESULT VirtualCalls::enter(VirtualOp op) {
    const auto index = static_cast<std::size_t>(op);
    ++m_counts[index];
    if (m_logging) {
        m_log.emplace_back(kOpNames[index]);
    }
    std::vector<Fault>& list = m_faults[index];
    MMRESULT result = MMSYSERR_NOERROR;
    auto fired = list.end();
    // Every waiting fault counts this call, even when another one fires; among the ready ones the
    // first planted wins. With A planted after 0 calls and B after 1, both Once, call 1 fails with
    // A and takes B to 0, and call 2 fails with B.
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->passesLeft > 0) {
            --it->passesLeft;
        } else if (result == MMSYSERR_NOERROR) {
            result = it->code;
            fired = it;
        }
    }
    // Erased only after the loop, because erasing inside it would invalidate the iterators.
    if (fired != list.end() && fired->repeat == VirtualFaultRepeat::Once) {
        list.erase(fired);
    }
    return result;
}

void VirtualCalls::injectFault(const std::string& operation, MMRESULT code, VirtualFaultRepeat repeat,
                               unsigned afterCalls) {
    const std::size_t index = indexOf(operation);
    // These return a number of devices, so a result code from enter() would have nowhere to go.
    if (index == static_cast<std::size_t>(VirtualOp::waveInGetNumDevs) ||
        index == static_cast<std::size_t>(VirtualOp::waveOutGetNumDevs) ||
        index == static_cast<std::size_t>(VirtualOp::mixerGetNumDevs)) {
        throw std::invalid_argument("VirtualCard: " + operation + " returns no result code and cannot fail");
    }
    m_faults[index].push_back(Fault{code, repeat, afterCalls});
}

// Counts and the log are kept; only the planted faults go.
void VirtualCalls::clearFaults() {
    for (auto& list : m_faults) {
        list.clear();
    }
}

unsigned VirtualCalls::count(const std::string& operation) const {
    return m_counts[indexOf(operation)];
}
