/*
 * Puts the winmm-style calls of SoundService on one libpulse connection. connect() builds the Impl
 * and starts its connection; after that nearly every public call has the same shape: take the
 * loop's lock, hand the arguments to the wave inputs, the wave outputs, the mixers or the
 * connection, and return that result unchanged. These parts share the one connection, with its
 * device list and its text of the last failure. Device changes travel the other way, from the
 * connection through the handler set in Impl to the mixers. The loop must be stopped, with its
 * lock free, before any of this is destroyed.
 */
#include "pulseservice.h"

#include "pulseconnection.h"
#include "pulsemixers.h"
#include "pulsevolume.h"
#include "pulsewavein.h"
#include "pulsewaveout.h"

using pulse::Loop;

// The ids are declared twice, because the public header does not include pulsemixers.h. Callers
// name a control or line by the PulseService constant and Mixers answers by its own, so a pair
// that drifted apart would address the wrong control; these checks stop the build instead.
static_assert(PulseService::kVolumeControl == pulse::Mixers::kVolumeControl);
static_assert(PulseService::kMuteControl == pulse::Mixers::kMuteControl);
static_assert(PulseService::kPeakControl == pulse::Mixers::kPeakControl);
static_assert(PulseService::kLineId == pulse::Mixers::kLineId);

// Keeps the backend's own types out of the public header. The three parts hold on to the
// connection given to them, so it has to be constructed before them and outlive them; reordering
// the members breaks both.
struct PulseService::Impl {
    explicit Impl(std::unique_ptr<Loop> loop)
        : connection(std::move(loop)), waveIn(connection), waveOut(connection), mixers(connection) {
        // The handler captures this, so an Impl must stay at one address; the unique_ptr that owns
        // it can move without moving the Impl. It is set before connect() calls start(), and by
        // then mixers is already constructed.
        connection.setChangeHandler([this](const pulse::DeviceList::Change& change) { mixers.announce(change); });
    }

    // Declared first, so it goes last: the loop is stopped (in ~PulseService) before anything below is released.
    pulse::Connection connection;
    pulse::WaveIn waveIn;
    pulse::WaveOut waveOut;
    pulse::Mixers mixers;
};

// Fails in two stages, no connected loop or a connection that does not start, and both give
// nullptr with the reason in *error. On success *error is left as it was, so callers should test
// the pointer and not the text.
std::unique_ptr<PulseService> PulseService::connect(std::chrono::milliseconds bound, QString* error) {
    std::string why;
    auto loop = Loop::connect("Gainbird", bound, &why);
    if (!loop) {
        *error = QString::fromStdString(why);
        return nullptr;
    }
    auto impl = std::make_unique<Impl>(std::move(loop));
    bool started = false;
    {
        // The loop is already connected here, so start() needs the lock like any other call. The
        // inner block ends the lock before the stop() below: a threaded main loop must not be
        // stopped by a thread that holds its lock.
        Loop::Lock lock(impl->connection.loop());
        started = impl->connection.start(&why);
    }
    if (!started) {
        // No PulseService exists yet whose destructor would stop the loop, so it is done by hand
        // before impl is released on return.
        impl->connection.loop().stop();
        *error = QString::fromStdString(why);
        return nullptr;
    }
    // The constructor is private, which std::make_unique cannot reach, hence the plain new.
    return std::unique_ptr<PulseService>(new PulseService(std::move(impl)));
}

PulseService::PulseService(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

// Defined in this file because Impl is an incomplete type in the header. Unlike the calls below it
// does not take the lock, which must be free while the loop stops.
PulseService::~PulseService() {
    // No callback may run while the handles and the list go; what is left is released on this thread alone.
    m_impl->connection.loop().stop();
}

unsigned long PulseService::deviceWritesSent() const {
    Loop::Lock lock(m_impl->connection.loop());
    return m_impl->connection.deviceWritesSent();
}

// Every call holds the loop's lock while it runs, so that no callback changes what it reads.

// --- wave input ---

UINT PulseService::waveInGetNumDevs() {
    Loop::Lock lock(m_impl->connection.loop());
    return m_impl->connection.devices().waveCount();
}

// The instance value is not passed on, so a caller cannot expect it back; messages identify the
// stream by its handle.
MMRESULT PulseService::waveInOpen(HWAVEIN* phwi, UINT uDeviceID, const WAVEFORMATEX* pwfx, HWND hwndCallback,
                                  DWORD_PTR /*dwInstance*/, DWORD fdwOpen) {
    Loop::Lock lock(m_impl->connection.loop());
    return m_impl->waveIn.open(phwi, uDeviceID, pwfx, hwndCallback, fdwOpen);
}

MMRESULT PulseService::waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) {
    Loop::Lock lock(m_impl->connection.loop());
    return m_impl->waveIn.prepare(hwi, pwh, cbwh);
}

MMRESULT PulseService::waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) {
    Loop::Lock lock(m_impl->connection.loop());
    return m_impl->waveIn.unprepare(hwi, pwh, cbwh);
}

MMRESULT PulseService::waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) {
    Loop::Lock lock(m_impl->connection.loop());
    return m_impl->waveIn.add(hwi, pwh, cbwh);
}

MMRESULT PulseService::waveInStart(HWAVEIN hwi) {
    Loop::Lock lock(m_impl->connection.loop());
    return m_impl->waveIn.start(hwi);
}

MMRESULT PulseService::waveInReset(HWAVEIN hwi) {
    Loop::Lock lock(m_impl->connection.loop());
    return m_impl->waveIn.reset(hwi);
}

MMRESULT PulseService::waveInClose(HWAVEIN hwi) {
    Loop::Lock lock(m_impl->connection.loop());
    return m_impl->waveIn.close(hwi);
}

MMRESULT PulseService::waveInGetLostFrames(HWAVEIN hwi, std::uint64_t* pcFrames) {
    Loop::Lock lock(m_impl->connection.loop());
    return m_impl->waveIn.lostFrames(hwi, pcFrames);
}

// The text comes from the connection, which wave input and output share. Ask for it right after
// the failing call, before a later failure replaces the server's words.
MMRESULT PulseService::waveInGetErrorTextA(MMRESULT mmrError, char* pszText, UINT cchText) {
    Loop::Lock lock(m_impl->connection.loop());
    return m_impl->connection.errorText(mmrError, pszText, cchText);
}

// --- wave output ---

UINT PulseService::waveOutGetNumDevs() {
    Loop::Lock lock(m_impl->connection.loop());
    // The same count as for input, since a wave device is one number with an input and an output
    // side. It says nothing about how many sinks there are.
    return m_impl->connection.devices().waveCount();
}

MMRESULT PulseService::waveOutGetDevCapsA(UINT uDeviceID, WAVEOUTCAPSA* pwoc, UINT cbwoc) {
    Loop::Lock lock(m_impl->connection.loop());
    return m_impl->waveOut.caps(uDeviceID, pwoc, cbwoc);
}

MMRESULT PulseService::waveOutOpen(HWAVEOUT* phwo, UINT uDeviceID, const WAVEFORMATEX* pwfx, HWND hwndCallback,
                                   DWORD_PTR /*dwInstance*/, DWORD fdwOpen) {
    Loop::Lock lock(m_impl->connection.loop());
    return m_impl->waveOut.open(phwo, uDeviceID, pwfx, hwndCallback, fdwOpen);
}

MMRESULT PulseService::waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
    Loop::Lock lock(m_impl->connection.loop());
    return m_impl->waveOut.prepare(hwo, pwh, cbwh);
}

MMRESULT PulseService::waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
    Loop::Lock lock(m_impl->connection.loop());
    return m_impl->waveOut.unprepare(hwo, pwh, cbwh);
}

MMRESULT PulseService::waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
    Loop::Lock lock(m_impl->connection.loop());
    return m_impl->waveOut.write(hwo, pwh, cbwh);
}

MMRESULT PulseService::waveOutReset(HWAVEOUT hwo) {
    Loop::Lock lock(m_impl->connection.loop());
    return m_impl->waveOut.reset(hwo);
}

MMRESULT PulseService::waveOutClose(HWAVEOUT hwo) {
    Loop::Lock lock(m_impl->connection.loop());
    return m_impl->waveOut.close(hwo);
}

MMRESULT PulseService::waveOutGetVolume(UINT uDeviceID, DWORD* pdwVolume) {
    Loop::Lock lock(m_impl->connection.loop());
    return m_impl->waveOut.getVolume(uDeviceID, pdwVolume);
}

// The change event that confirms a new volume also reaches the handler in Impl, so open mixer
// handles of that sink are told of it as well.
MMRESULT PulseService::waveOutSetVolume(UINT uDeviceID, DWORD dwVolume) {
    Loop::Lock lock(m_impl->connection.loop());
    return m_impl->waveOut.setVolume(uDeviceID, dwVolume);
}

MMRESULT PulseService::waveOutGetErrorTextA(MMRESULT mmrError, char* pszText, UINT cchText) {
    Loop::Lock lock(m_impl->connection.loop());
    return m_impl->connection.errorText(mmrError, pszText, cchText);
}

// --- mixers ---

UINT PulseService::mixerGetNumDevs() {
    Loop::Lock lock(m_impl->connection.loop());
    // Mixer numbers are not wave device numbers: with 2 sources and 3 sinks there are 5 mixers,
    // and mixer 2 is the first sink.
    return m_impl->mixers.count();
}

MMRESULT PulseService::mixerGetDevCapsA(UINT uMxId, MIXERCAPSA* pmxcaps, UINT cbmxcaps) {
    Loop::Lock lock(m_impl->connection.loop());
    return m_impl->mixers.caps(uMxId, pmxcaps, cbmxcaps);
}

MMRESULT PulseService::mixerOpen(HMIXER* phmx, UINT uMxId, HWND hwndCallback, DWORD_PTR /*dwInstance*/, DWORD fdwOpen) {
    Loop::Lock lock(m_impl->connection.loop());
    return m_impl->mixers.open(phmx, uMxId, hwndCallback, fdwOpen);
}

MMRESULT PulseService::mixerGetLineInfoA(HMIXER hmx, MIXERLINEA* pmxl, DWORD fdwInfo) {
    Loop::Lock lock(m_impl->connection.loop());
    return m_impl->mixers.lineInfo(hmx, pmxl, fdwInfo);
}

MMRESULT PulseService::mixerGetLineControlsA(HMIXER hmx, MIXERLINECONTROLSA* pmxlc, DWORD fdwControls) {
    Loop::Lock lock(m_impl->connection.loop());
    return m_impl->mixers.lineControls(hmx, pmxlc, fdwControls);
}

MMRESULT PulseService::mixerGetControlDetailsA(HMIXER hmx, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails) {
    Loop::Lock lock(m_impl->connection.loop());
    return m_impl->mixers.read(hmx, pmxcd, fdwDetails);
}

// Success means the request was accepted, not that the device has changed. The
// MM_MIXM_CONTROL_CHANGE message follows later, through the handler set in Impl.
MMRESULT PulseService::mixerSetControlDetails(HMIXER hmx, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails) {
    Loop::Lock lock(m_impl->connection.loop());
    return m_impl->mixers.write(hmx, pmxcd, fdwDetails);
}

MMRESULT PulseService::mixerClose(HMIXER hmx) {
    Loop::Lock lock(m_impl->connection.loop());
    return m_impl->mixers.close(hmx);
}

// Goes from wave device to source, then looks up the mixer by the source's name among the sources
// only. An empty result means there is no such source or no mixer for it. The lock covers both
// lookups, so they see the same device list and the source pointer stays usable between them.
std::optional<MixerLineAddress> PulseService::waveInMixerLine(UINT uDeviceID) {
    Loop::Lock lock(m_impl->connection.loop());
    const pulse::DeviceList& devices = m_impl->connection.devices();
    const pulse::Device* source = devices.waveSource(uDeviceID);
    if (source == nullptr) {
        return std::nullopt;
    }
    // Every source's mixer has one line, destination 0: the source itself.
    const std::optional<UINT> mixer = devices.mixerOf(pulse::DeviceKind::Source, source->name);
    if (!mixer) {
        return std::nullopt;
    }
    return MixerLineAddress{*mixer, 0, 0};
}

// Takes no lock because it is arithmetic on its argument alone. 65535 becomes PA_VOLUME_NORM and
// so 0 dB; lower values are negative, and 0 gives libpulse's value for silence.
double PulseService::volumeDecibels(WORD value) const {
    return pa_sw_volume_to_dB(pulse::volumeFromMixer(value));
}
