/*
 * Joins the inputs, outputs and mixers of the card to one simulated clock. A call that has a
 * VirtualOp passes VirtualCalls::enter first, and a planted fault ends it there, before any part
 * is touched. Simulated time moves only in Impl::advance, called by hand or by the RealTime
 * timer's tick, which serves the inputs and then the outputs. Calls that can change whether
 * anything is moving also start or stop that timer. Mixer writes are carried on to the input they
 * act on.
 */
#include "virtualcard.h"

#include <QElapsedTimer>
#include <QTimer>

#include "virtualclock.h"
#include "virtualmixers.h"
#include "virtualwaveout.h"

using std::chrono::nanoseconds;

namespace {

// Sets how often time is moved on, not how far: each tick advances by the time measured, so a late
// tick loses nothing.
constexpr int kRealTimeTickMs = 10;

}  // namespace

struct VirtualCard::Impl {
    Impl(VirtualCard& owner, VirtualCardDescription desc, ClockMode mode)
        : description(std::move(desc)),
          mixers(description.mixers, description.inputs.size()),
          waveIn(description.inputs, mixers.state()),
          waveOut(description.outputs) {
        // In any other mode the timer stays null, updateTimer does nothing, and time stands still
        // until advance is called.
        if (mode == ClockMode::RealTime) {
            timer = new QTimer(&owner);
            timer->setTimerType(Qt::PreciseTimer);
            timer->setInterval(kRealTimeTickMs);
            QObject::connect(timer, &QTimer::timeout, &owner, [this] { tick(); });
        }
    }

    // Counts the call of `op`; unless a planted fault fires, runs it.
    template <typename Call>
    MMRESULT call(VirtualOp op, Call&& run) {
        // MMSYSERR_NOERROR is 0, so any other code ends the call here; the operation has not run
        // and the device is as it was.
        if (const MMRESULT failure = calls.enter(op)) {
            return failure;
        }
        return run(*this);
    }

    // As call, for calls that may start or stop what moves with the clock.
    template <typename Call>
    MMRESULT callAndMoveClock(VirtualOp op, Call&& run) {
        const MMRESULT result = call(op, std::forward<Call>(run));
        // Done after a failed call too; updateTimer looks at the present state, so it changes
        // nothing when nothing has started or stopped.
        updateTimer();
        return result;
    }

    // A changed mixer value that acts on an input reaches the input's gain and mute.
    void afterWrite(const VirtualMixerState::Write& write) {
        if (write.changed && write.input) {
            waveIn.applyMixerSetting(*write.input);
        }
    }

    // In RealTime mode the timer runs exactly while something moves with the clock.
    void updateTimer() {
        if (timer == nullptr) {
            return;
        }
        // One timer serves both directions, so it may stop only when neither is busy.
        const bool needed = waveIn.busy() || waveOut.busy();
        // The wall clock and wallSeen are reset together, and only when the timer was idle. Idle
        // time is thus left out: if the card stopped at 500 ms and rests for 3 s, the first tick
        // after about 10 ms brings it to 510 ms. Resetting wallClock alone would make the first
        // step negative, and resetting while the timer runs would lose the time since the last
        // tick.
        if (needed && !timer->isActive()) {
            wallClock.start();
            wallSeen = 0;
            timer->start();
        } else if (!needed && timer->isActive()) {
            // The part of a tick that has passed since the last one is dropped; the next start
            // begins from a fresh reading.
            timer->stop();
        }
    }

    // Each step is the difference between two readings of the same running clock, so errors do not
    // add up: readings of 10, 20 and a late 45 ms give steps of 10, 10 and 25 ms.
    void tick() {
        const qint64 elapsed = wallClock.nsecsElapsed();
        const qint64 step = elapsed - wallSeen;
        wallSeen = elapsed;
        advance(nanoseconds(step));
    }

    // A zero or negative step never turns time back, but the parts are still served at the present
    // time, so advance(0) handles what is already due. In RealTime mode a step given by hand comes
    // on top of the ticks.
    void advance(nanoseconds step) {
        if (step.count() > 0) {
            now += step;
        }
        waveIn.deliver(now);
        waveOut.play(now);
        // Serving the parts may have ended the last activity, so the timer is looked at again
        // after both.
        updateTimer();
    }

    // Members are built in this order, whatever the initialiser list says. The mixers and both
    // wave parts are built from description, and waveIn also from the mixers' state, so each must
    // stay below what it is built from.
    VirtualCardDescription description;
    VirtualCalls calls;
    VirtualMixers mixers;
    VirtualWaveIn waveIn;
    VirtualWaveOut waveOut;
    // Simulated time since the card was made; it never decreases, and start, write, deliver and
    // play all receive it.
    nanoseconds now{0};
    QTimer* timer = nullptr;  // RealTime mode only; a child of the card
    QElapsedTimer wallClock;
    // The wallClock reading at the last tick, in nanoseconds; it means something only while the
    // timer runs.
    qint64 wallSeen = 0;
};

// The card passes itself on as the timer's parent; its base class is already built when this
// initialiser runs.
VirtualCard::VirtualCard(VirtualCardDescription description, ClockMode mode)
    : m_impl(std::make_unique<Impl>(*this, std::move(description), mode)) {}

VirtualCard::~VirtualCard() {
    // The timer is a child of the card and outlives m_impl by a moment; it must not tick into a dead Impl.
    if (m_impl->timer != nullptr) {
        m_impl->timer->stop();
    }
}

// --- wave input ---

UINT VirtualCard::waveInGetNumDevs() {
    // The result is dropped because injectFault refuses the device counts, so enter() is called
    // here only to count and log.
    m_impl->calls.enter(VirtualOp::waveInGetNumDevs);
    return m_impl->waveIn.count();
}

MMRESULT VirtualCard::waveInOpen(HWAVEIN* phwi, UINT uDeviceID, const WAVEFORMATEX* pwfx, HWND hwndCallback,
                                 DWORD_PTR /*dwInstance*/, DWORD fdwOpen) {
    return m_impl->call(VirtualOp::waveInOpen,
                        [&](Impl& d) { return d.waveIn.open(phwi, uDeviceID, pwfx, hwndCallback, fdwOpen); });
}

MMRESULT VirtualCard::waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) {
    return m_impl->call(VirtualOp::waveInPrepareHeader, [&](Impl& d) { return d.waveIn.prepare(hwi, pwh, cbwh); });
}

MMRESULT VirtualCard::waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) {
    return m_impl->call(VirtualOp::waveInUnprepareHeader, [&](Impl& d) { return d.waveIn.unprepare(hwi, pwh, cbwh); });
}

// Queueing leaves the timer alone; start, reset and close are the input calls that look at it
// again.
MMRESULT VirtualCard::waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) {
    return m_impl->call(VirtualOp::waveInAddBuffer, [&](Impl& d) { return d.waveIn.add(hwi, pwh, cbwh); });
}

MMRESULT VirtualCard::waveInStart(HWAVEIN hwi) {
    // The input gets the simulated time of its start, on the same clock that deliver receives
    // later.
    return m_impl->callAndMoveClock(VirtualOp::waveInStart, [&](Impl& d) { return d.waveIn.start(hwi, d.now); });
}

MMRESULT VirtualCard::waveInReset(HWAVEIN hwi) {
    return m_impl->callAndMoveClock(VirtualOp::waveInReset, [&](Impl& d) { return d.waveIn.reset(hwi); });
}

// An input can be closed while started, as long as no buffer is queued, so a close may end what
// kept the timer running.
MMRESULT VirtualCard::waveInClose(HWAVEIN hwi) {
    return m_impl->callAndMoveClock(VirtualOp::waveInClose, [&](Impl& d) { return d.waveIn.close(hwi); });
}

// This call has no VirtualOp: it appears in neither the counts nor the log, and no fault can be
// planted in it.
MMRESULT VirtualCard::waveInGetLostFrames(HWAVEIN hwi, std::uint64_t* pcFrames) {
    return m_impl->waveIn.lost(hwi, pcFrames);
}

// --- wave output ---

UINT VirtualCard::waveOutGetNumDevs() {
    m_impl->calls.enter(VirtualOp::waveOutGetNumDevs);
    return m_impl->waveOut.count();
}

MMRESULT VirtualCard::waveOutGetDevCapsA(UINT uDeviceID, WAVEOUTCAPSA* pwoc, UINT cbwoc) {
    return m_impl->call(VirtualOp::waveOutGetDevCapsA, [&](Impl& d) { return d.waveOut.caps(uDeviceID, pwoc, cbwoc); });
}

MMRESULT VirtualCard::waveOutOpen(HWAVEOUT* phwo, UINT uDeviceID, const WAVEFORMATEX* pwfx, HWND hwndCallback,
                                  DWORD_PTR /*dwInstance*/, DWORD fdwOpen) {
    return m_impl->call(VirtualOp::waveOutOpen,
                        [&](Impl& d) { return d.waveOut.open(phwo, uDeviceID, pwfx, hwndCallback, fdwOpen); });
}

MMRESULT VirtualCard::waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
    return m_impl->call(VirtualOp::waveOutPrepareHeader, [&](Impl& d) { return d.waveOut.prepare(hwo, pwh, cbwh); });
}

MMRESULT VirtualCard::waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
    return m_impl->call(VirtualOp::waveOutUnprepareHeader,
                        [&](Impl& d) { return d.waveOut.unprepare(hwo, pwh, cbwh); });
}

// An output has no start call, so the write itself must get the timer going. After a rest in
// RealTime mode, d.now is the time at which the clock stopped, and playing goes on from there.
MMRESULT VirtualCard::waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
    return m_impl->callAndMoveClock(VirtualOp::waveOutWrite,
                                    [&](Impl& d) { return d.waveOut.write(hwo, pwh, cbwh, d.now); });
}

MMRESULT VirtualCard::waveOutReset(HWAVEOUT hwo) {
    return m_impl->callAndMoveClock(VirtualOp::waveOutReset, [&](Impl& d) { return d.waveOut.reset(hwo); });
}

// An output with headers still queued refuses to close, so a successful close ends no playing. The
// timer was already looked at when the last header was played or reset.
MMRESULT VirtualCard::waveOutClose(HWAVEOUT hwo) {
    return m_impl->call(VirtualOp::waveOutClose, [&](Impl& d) { return d.waveOut.close(hwo); });
}

MMRESULT VirtualCard::waveOutGetVolume(UINT uDeviceID, DWORD* pdwVolume) {
    return m_impl->call(VirtualOp::waveOutGetVolume,
                        [&](Impl& d) { return d.waveOut.getVolume(uDeviceID, pdwVolume); });
}

MMRESULT VirtualCard::waveOutSetVolume(UINT uDeviceID, DWORD dwVolume) {
    return m_impl->call(VirtualOp::waveOutSetVolume, [&](Impl& d) { return d.waveOut.setVolume(uDeviceID, dwVolume); });
}

// --- mixers ---

UINT VirtualCard::mixerGetNumDevs() {
    m_impl->calls.enter(VirtualOp::mixerGetNumDevs);
    return m_impl->mixers.count();
}

MMRESULT VirtualCard::mixerGetDevCapsA(UINT uMxId, MIXERCAPSA* pmxcaps, UINT cbmxcaps) {
    return m_impl->call(VirtualOp::mixerGetDevCapsA, [&](Impl& d) { return d.mixers.caps(uMxId, pmxcaps, cbmxcaps); });
}

MMRESULT VirtualCard::mixerOpen(HMIXER* phmx, UINT uMxId, HWND hwndCallback, DWORD_PTR /*dwInstance*/, DWORD fdwOpen) {
    return m_impl->call(VirtualOp::mixerOpen,
                        [&](Impl& d) { return d.mixers.open(phmx, uMxId, hwndCallback, fdwOpen); });
}

MMRESULT VirtualCard::mixerGetLineInfoA(HMIXER hmx, MIXERLINEA* pmxl, DWORD fdwInfo) {
    return m_impl->call(VirtualOp::mixerGetLineInfoA, [&](Impl& d) { return d.mixers.lineInfo(hmx, pmxl, fdwInfo); });
}

MMRESULT VirtualCard::mixerGetLineControlsA(HMIXER hmx, MIXERLINECONTROLSA* pmxlc, DWORD fdwControls) {
    return m_impl->call(VirtualOp::mixerGetLineControlsA,
                        [&](Impl& d) { return d.mixers.lineControls(hmx, pmxlc, fdwControls); });
}

MMRESULT VirtualCard::mixerGetControlDetailsA(HMIXER hmx, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails) {
    return m_impl->call(VirtualOp::mixerGetControlDetailsA,
                        [&](Impl& d) { return d.mixers.read(hmx, pmxcd, fdwDetails); });
}

MMRESULT VirtualCard::mixerSetControlDetails(HMIXER hmx, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails) {
    return m_impl->call(VirtualOp::mixerSetControlDetails, [&](Impl& d) {
        // The new gain or mute reaches the input before the call returns. The caller gets the
        // mixer's result alone, as the step to the input reports none.
        const VirtualMixers::Write write = d.mixers.write(hmx, pmxcd, fdwDetails);
        d.afterWrite(write.outcome);
        return write.outcome.result;
    });
}

MMRESULT VirtualCard::mixerClose(HMIXER hmx) {
    return m_impl->call(VirtualOp::mixerClose, [&](Impl& d) { return d.mixers.close(hmx); });
}

// This and the two methods below work on the mixers' state directly: they need no open handle, are
// not counted, and planted faults do not affect them.
DWORD VirtualCard::controlId(UINT mixer, WORD destination, WORD source, int index) const {
    return m_impl->mixers.state().controlId(mixer, destination, source, index);
}

std::vector<DWORD> VirtualCard::controlValue(UINT mixer, DWORD controlId) const {
    return m_impl->mixers.state().values(mixer, controlId);
}

void VirtualCard::setControlValue(UINT mixer, DWORD controlId, const std::vector<DWORD>& values) {
    const VirtualMixerState::Write write = m_impl->mixers.state().setValues(mixer, controlId, values);
    // Only a real change is announced to the open mixers. As in mixerSetControlDetails, afterWrite
    // then carries it to the input, so both ways of setting a value act on the recorded signal
    // alike.
    if (write.changed) {
        m_impl->mixers.announce(mixer, controlId);
    }
    m_impl->afterWrite(write);
}

int VirtualCard::openMixers() const {
    return m_impl->mixers.openCount();
}

// --- clock ---

void VirtualCard::advance(std::chrono::nanoseconds step) {
    m_impl->advance(step);
}

std::chrono::nanoseconds VirtualCard::durationOfFrames(std::uint64_t frames, std::uint32_t rate) {
    // The leading :: selects the free function; without it the name would find this member, which
    // would call itself without end.
    return ::durationOfFrames(frames, rate);
}

// --- faults ---

void VirtualCard::injectFault(const std::string& operation, MMRESULT code, FaultRepeat repeat, unsigned afterCalls) {
    m_impl->calls.injectFault(operation, code, repeat, afterCalls);
}

void VirtualCard::clearFaults() {
    m_impl->calls.clearFaults();
}

// --- looking inside, and changes from outside ---

unsigned VirtualCard::callCount(const std::string& operation) const {
    return m_impl->calls.count(operation);
}

// Turning the log off keeps the entries made so far, and turning it on again appends to them.
void VirtualCard::setCallLog(bool on) {
    m_impl->calls.setLogging(on);
}

// Refers to the live log, not a copy: calls logged later show up in it, and it must not be used
// after the card is gone.
const std::vector<std::string>& VirtualCard::callLog() const {
    return m_impl->calls.log();
}

int VirtualCard::openInputs() const {
    return m_impl->waveIn.openCount();
}

int VirtualCard::openOutputs() const {
    return m_impl->waveOut.openCount();
}

int VirtualCard::queuedInputBuffers(UINT device) const {
    return m_impl->waveIn.queued(device);
}

std::uint64_t VirtualCard::droppedFrames(UINT device) const {
    return m_impl->waveIn.dropped(device);
}

std::vector<std::int16_t> VirtualCard::expectedSamples(UINT device, std::uint64_t first, std::uint64_t count,
                                                       int channels, std::uint32_t rate) const {
    return m_impl->waveIn.expectedSamples(device, first, count, channels, rate);
}

void VirtualCard::unplugInput(UINT device) {
    m_impl->waveIn.unplug(device);
    // The input pulled out may have been the last thing moving, so the timer must be looked at
    // again here, outside any counted call.
    m_impl->updateTimer();
}

void VirtualCard::setInputGain(UINT device, WORD left, WORD right) {
    m_impl->waveIn.setGain(device, left, right);
}

void VirtualCard::setInputMute(UINT device, bool muted) {
    m_impl->waveIn.setMute(device, muted);
}

WORD VirtualCard::inputGainLeft(UINT device) const {
    return m_impl->waveIn.gainLeft(device);
}

WORD VirtualCard::inputGainRight(UINT device) const {
    return m_impl->waveIn.gainRight(device);
}

bool VirtualCard::inputMuted(UINT device) const {
    return m_impl->waveIn.muted(device);
}

VirtualCard::Peak VirtualCard::takeInputPeak(UINT device) {
    return m_impl->waveIn.takePeak(device);
}

void VirtualCard::setOutputVolumeExternally(UINT device, DWORD volume) {
    m_impl->waveOut.setVolumeExternally(device, volume);
}

const VirtualCardDescription& VirtualCard::description() const {
    return m_impl->description;
}

// Searches the card's description, not the mixers' present state, and returns the first line bound
// to the input: mixers in order, then destinations, each destination line before its own sources.
// An input that exists but has no line gives nothing, just like one that does not exist.
std::optional<MixerLineAddress> VirtualCard::waveInMixerLine(UINT uDeviceID) {
    const VirtualCardDescription& description = m_impl->description;
    // WAVE_MAPPER is -1 as an unsigned number, which would fail the range check below, so it is
    // turned into input 0 first.
    const std::size_t input = uDeviceID == WAVE_MAPPER ? 0 : uDeviceID;
    if (input >= description.inputs.size()) {
        return std::nullopt;
    }
    // A line need not be bound to an input, so the optional is tested before its value is read.
    const auto boundHere = [input](const VirtualLine& line) { return line.input && *line.input == input; };
    for (std::size_t m = 0; m < description.mixers.size(); ++m) {
        const std::vector<VirtualDestination>& destinations = description.mixers[m].destinations;
        for (std::size_t d = 0; d < destinations.size(); ++d) {
            const auto address = [&](std::size_t source) {
                return MixerLineAddress{static_cast<UINT>(m), static_cast<WORD>(d), static_cast<WORD>(source)};
            };
            if (boundHere(destinations[d].line)) {
                return address(0);
            }
            const std::vector<VirtualLine>& sources = destinations[d].sources;
            for (std::size_t s = 0; s < sources.size(); ++s) {
                if (boundHere(sources[s])) {
                    // Sources count from 1 because 0 stands for the destination line: a match at s
                    // = 2 under destination 1 of mixer 0 gives {0, 1, 3}.
                    return address(s + 1);
                }
            }
        }
    }
    return std::nullopt;
}
