/*
 * Answers the mixer calls of the Windows multimedia API for the sound server's devices. Open
 * handles map to a mixer number, and each call looks the device up afresh in the connection's
 * device list, so no call relies on a device pointer kept from an earlier one. Control reads and
 * writes both pass through admit, which settles handle, arguments, device and channel count before
 * a value is touched. Volume and mute then go to the connection, while the peak meter is served by
 * readPeak from a recording's levels or from a stream owned by the handle.
 */
#include "pulsemixers.h"

#include <algorithm>
#include <array>

#include "hiddenwindow.h"
#include "pulseformat.h"
#include "pulsepeak.h"
#include "pulsevolume.h"
#include "requestchecks.h"

namespace pulse {

namespace {

// Reported in fdwLine while the line's device is present.
constexpr DWORD kLineActive = 0x00000001;
// Marks a control with one value for all channels, which is why mute carries it and volume does
// not.
constexpr DWORD kControlUniform = 0x00000001;
constexpr DWORD kControlCount = 3;
// Reads of a peak meter less than this apart are reads in a row; the kWatchedReads-th in a row opens its stream.
constexpr std::chrono::milliseconds kMeterReadPause{1000};
// This is also the ceiling of the counter in readPeak.
constexpr unsigned kWatchedReads = 3;

// Checks what can be judged without a handle or a device; admit later compares the channel count
// with the device's. A count of 0 is refused here, so the value array has at least one element and
// write may read values[0]. No control here is a list, hence cMultipleItems must be 0.
MMRESULT checkDetails(const MIXERCONTROLDETAILS* details, DWORD flags) {
    if (details == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    if (flags != MIXER_GETCONTROLDETAILSF_VALUE) {
        return MMSYSERR_INVALFLAG;
    }
    if (details->cbStruct != sizeof(MIXERCONTROLDETAILS) || details->cbDetails != sizeof(DWORD) ||
        details->paDetails == nullptr || details->cMultipleItems != 0 || details->cChannels == 0) {
        return MMSYSERR_INVALPARAM;
    }
    return MMSYSERR_NOERROR;
}

}  // namespace

Mixers::Mixers(Connection& connection) : m_connection(connection) {}

Mixers::~Mixers() = default;

// The id is judged before the pointer, so a bad id is reported even when caps is null as well. The
// size must match exactly; a shorter structure is refused, not partly filled.
MMRESULT Mixers::caps(UINT id, MIXERCAPSA* caps, UINT size) const {
    const Device* device = m_connection.devices().mixer(id);
    if (device == nullptr) {
        return MMSYSERR_BADDEVICEID;
    }
    if (caps == nullptr || size != sizeof(MIXERCAPSA)) {
        return MMSYSERR_INVALPARAM;
    }
    // Built aside and copied in one go, so the fields not set here reach the caller as zero.
    MIXERCAPSA filled{};
    copyName(filled.szPname, sizeof filled.szPname, device->description);
    filled.vDriverVersion = PA_PROTOCOL_VERSION;
    filled.cDestinations = 1;
    *caps = filled;
    return MMSYSERR_NOERROR;
}

// A device that is listed but not present can still be opened: presence is tested at each control
// read or write, not here.
MMRESULT Mixers::open(HMIXER* handle, UINT id, HWND window, DWORD flags) {
    if (m_connection.devices().mixer(id) == nullptr) {
        return MMSYSERR_BADDEVICEID;
    }
    if (const MMRESULT bad = checkMixerOpenRequest(handle, window, flags)) {
        return bad;
    }
    auto open = std::make_unique<Open>();
    open->mixer = id;
    // The window counts only when the flags say it is one; otherwise the argument is dropped.
    open->window = (flags & CALLBACK_WINDOW) != 0 ? window : nullptr;
    *handle = m_opens.add(std::move(open));
    return MMSYSERR_NOERROR;
}

// Describes the destination line. It still answers for a device that has gone away, with the
// active flag cleared, whereas reading or writing that device's controls fails.
MMRESULT Mixers::lineInfo(HMIXER handle, MIXERLINEA* line, DWORD flags) const {
    const Open* open = m_opens.find(handle);
    if (open == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (line == nullptr || line->cbStruct != sizeof(MIXERLINEA)) {
        return MMSYSERR_INVALPARAM;
    }
    if (flags == MIXER_GETLINEINFOF_SOURCE) {
        return MIXERR_INVALLINE;  // a mixer's only line is its destination
    }
    if (flags != MIXER_GETLINEINFOF_DESTINATION) {
        return MMSYSERR_INVALFLAG;
    }
    if (line->dwDestination != 0) {
        return MIXERR_INVALLINE;
    }
    const Device& device = *m_connection.devices().mixer(open->mixer);
    MIXERLINEA filled{};
    filled.cbStruct = sizeof filled;
    filled.dwLineID = kLineId;
    filled.fdwLine = device.present ? kLineActive : 0;
    // The whole structure is overwritten below, so the caller's own dwUser has to be carried over.
    filled.dwUser = line->dwUser;
    filled.dwComponentType =
        device.kind == DeviceKind::Source ? MIXERLINE_COMPONENTTYPE_DST_WAVEIN : MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
    filled.cChannels = device.channelMap.channels;
    filled.cConnections = 0;
    filled.cControls = kControlCount;
    copyName(filled.szShortName, sizeof filled.szShortName, device.description);
    copyName(filled.szName, sizeof filled.szName, device.description);
    // Sources come first among the mixers, in wave-device order, so a source's mixer number is
    // also its wave input number: with two sources, mixers 0 and 1 are inputs 0 and 1, and mixer 2
    // is the first sink. A sink's number has no such match and the mapper is named instead.
    filled.Target.dwDeviceID = device.kind == DeviceKind::Source ? open->mixer : WAVE_MAPPER;
    filled.Target.vDriverVersion = PA_PROTOCOL_VERSION;
    copyName(filled.Target.szPname, sizeof filled.Target.szPname, device.description);
    *line = filled;
    return MMSYSERR_NOERROR;
}

// Lists all controls at once, the one query form accepted. The list is the same for every mixer,
// so the handle is only checked for being open and no device is looked up.
MMRESULT Mixers::lineControls(HMIXER handle, MIXERLINECONTROLSA* request, DWORD flags) const {
    if (m_opens.find(handle) == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (request == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    if (flags != MIXER_GETLINECONTROLSF_ALL) {
        return MMSYSERR_INVALFLAG;
    }
    if (request->dwLineID != kLineId) {
        return MIXERR_INVALLINE;
    }
    // The loop below writes exactly kControlCount entries of this size, so both figures must match
    // before the caller's array is touched.
    if (request->cControls != kControlCount || request->cbmxctrl != sizeof(MIXERCONTROLA) ||
        request->pamxctrl == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    struct Description {
        DWORD id;
        DWORD type;
        DWORD flags;
        const char* name;
        DWORD minimum;
        DWORD maximum;
    };
    // The order here is the order in the caller's array. The meter's lower bound is negative and
    // is stored in an unsigned field as its 32-bit pattern, 0xFFFF8000, to be read back as signed.
    const std::array<Description, kControlCount> descriptions = {{
        {kVolumeControl, MIXERCONTROL_CONTROLTYPE_VOLUME, 0, "Volume", 0, kMixerMax},
        {kMuteControl, MIXERCONTROL_CONTROLTYPE_MUTE, kControlUniform, "Mute", 0, 1},
        {kPeakControl, MIXERCONTROL_CONTROLTYPE_PEAKMETER, 0, "Peak Meter", static_cast<DWORD>(-32768), kMeterMax},
    }};
    for (std::size_t i = 0; i < descriptions.size(); ++i) {
        const Description& description = descriptions[i];
        MIXERCONTROLA control{};
        control.cbStruct = sizeof control;
        control.dwControlID = description.id;
        control.dwControlType = description.type;
        control.fdwControl = description.flags;
        copyName(control.szShortName, sizeof control.szShortName, description.name);
        copyName(control.szName, sizeof control.szName, description.name);
        control.Bounds[0] = description.minimum;
        control.Bounds[1] = description.maximum;
        // Unsigned subtraction gives the right number of steps for the meter too: taking away
        // 0xFFFF8000 wraps round to kMeterMax + 32768. For mute it is 1 - 0 = 1.
        control.Metrics[0] = description.maximum - description.minimum;
        request->pamxctrl[i] = control;
    }
    return MMSYSERR_NOERROR;
}

// The connection is tested first, so that a lost server is reported as such and not as a missing
// device. On failure *device is left unset.
MMRESULT Mixers::presentDevice(const Open& open, const Device** device) {
    if (!m_connection.alive()) {
        return m_connection.serverGone();
    }
    const Device* found = m_connection.devices().mixer(open.mixer);
    if (found == nullptr || !found->present) {
        return m_connection.fail(MMSYSERR_NODRIVER, "the device \"" + (found ? found->description : std::string()) +
                                                        "\" is not there any more");
    }
    *device = found;
    return MMSYSERR_NOERROR;
}

// The order of the checks decides which error a caller sees when several things are wrong: handle,
// structure, control id, writing to the meter, device, then channel count. read and write use
// *open and *device only when this returns MMSYSERR_NOERROR.
MMRESULT Mixers::admit(HMIXER handle, const MIXERCONTROLDETAILS* details, DWORD flags, bool writing, Open** open,
                       const Device** device) {
    *open = m_opens.find(handle);
    if (*open == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (const MMRESULT bad = checkDetails(details, flags)) {
        return bad;
    }
    const DWORD id = details->dwControlID;
    if (id != kVolumeControl && id != kMuteControl && id != kPeakControl) {
        return MIXERR_INVALCONTROL;
    }
    if (writing && id == kPeakControl) {
        return MMSYSERR_NOTSUPPORTED;
    }
    if (const MMRESULT gone = presentDevice(**open, device)) {
        return gone;
    }
    // A code from takeRefusal fails this call even though its own arguments are good. It is asked
    // for after the device check, so a device that is gone is reported first.
    if (const MMRESULT refused = m_connection.takeRefusal()) {
        return refused;
    }
    const unsigned channels = (*device)->channelMap.channels;
    // Mute takes one value or one for each channel: a six-channel device accepts 1 or 6, but not
    // 2. The other controls follow the rule of channelCountAccepted.
    if (id == kMuteControl) {
        return details->cChannels == 1 || details->cChannels == channels ? MMSYSERR_NOERROR : MMSYSERR_INVALPARAM;
    }
    return channelCountAccepted(details->cChannels, channels) ? MMSYSERR_NOERROR : MMSYSERR_INVALPARAM;
}

// The caller's array must hold cChannels DWORDs, since that many are written for the control asked
// for.
MMRESULT Mixers::read(HMIXER handle, MIXERCONTROLDETAILS* details, DWORD flags) {
    Open* open = nullptr;
    const Device* device = nullptr;
    if (const MMRESULT refused = admit(handle, details, flags, false, &open, &device)) {
        return refused;
    }
    auto* values = static_cast<DWORD*>(details->paDetails);
    switch (details->dwControlID) {
        case kMuteControl:
            // The device has a single mute state, repeated for every channel asked for.
            std::fill(values, values + details->cChannels, m_connection.mutedOf(*device) ? 1u : 0u);
            return MMSYSERR_NOERROR;
        case kVolumeControl:
            readVolume(m_connection.volumeOf(*device), device->channelMap, details->cChannels, values);
            return MMSYSERR_NOERROR;
        // admit lets through three ids only, so what remains here is the peak meter.
        default:
            return readPeak(*open, *device, *details);
    }
}

// Counts the read first, then looks for levels in a recording of the source, and last in the
// handle's own stream. The count goes on while a recording supplies the levels, so when that
// recording ends, a meter still being watched opens its stream on the very next read.
MMRESULT Mixers::readPeak(Open& open, const Device& device, const MIXERCONTROLDETAILS& details) {
    const auto now = std::chrono::steady_clock::now();
    const bool inARow = open.lastPeakRead && now - *open.lastPeakRead < kMeterReadPause;
    // Reads at 0, 500 and 900 ms count 1, 2, 3, and the third is watched. A read at 1900 ms comes
    // a full 1000 ms later, which is not less than the pause, so the count restarts at 1. The cap
    // keeps the count at kWatchedReads, so the equality test below holds for as long as the reads
    // go on.
    open.peakReadsInARow = inARow ? std::min(open.peakReadsInARow + 1, kWatchedReads) : 1;
    open.lastPeakRead = now;
    const bool watched = open.peakReadsInARow == kWatchedReads;
    std::array<float, PA_CHANNELS_MAX> levels{};
    const std::string& source = device.kind == DeviceKind::Source ? device.name : device.monitorSource;
    if (source.empty()) {
        return m_connection.fail(MMSYSERR_NOTSUPPORTED,
                                 "the output \"" + device.description + "\" has no monitor to meter");
    }
    // A recording of the source passes its samples through here anyway: read them, and keep no stream.
    if (LevelTap* tap = m_connection.taps().find(source, device.channelMap)) {
        open.peak.reset();
        tap->take(&open, levels);
        readLevels(levels.data(), device.channelMap, details.cChannels, static_cast<DWORD*>(details.paDetails));
        return MMSYSERR_NOERROR;
    }
    // A stream closed for idleness counts as failed as well. If the stream breaks while the meter
    // is watched, this same read replaces it; otherwise the meter stays without one until enough
    // reads have come in a row.
    if (!open.peak || open.peak->failed()) {
        open.peak.reset();
        if (watched) {
            open.peak = std::make_unique<PeakStream>(m_connection.loop());
            if (!open.peak->open(source, device.channelMap, device.sampleSpec.rate, m_connection.peakMethod())) {
                // Dropping the refused stream lets the next watched read try again.
                open.peak.reset();
                return m_connection.fail(MMSYSERR_ERROR,
                                         "the sound server refused a peak meter: " + m_connection.loop().lastError());
            }
        }
    }
    // The first reads after a pause open no stream and read silence, as a new stream does before its first level.
    if (open.peak) {
        open.peak->take(levels);
    }
    readLevels(levels.data(), device.channelMap, details.cChannels, static_cast<DWORD*>(details.paDetails));
    return MMSYSERR_NOERROR;
}

// admit runs with writing set, so the peak meter never gets past it and what is not mute below is
// volume.
MMRESULT Mixers::write(HMIXER handle, MIXERCONTROLDETAILS* details, DWORD flags) {
    Open* open = nullptr;
    const Device* device = nullptr;
    if (const MMRESULT refused = admit(handle, details, flags, true, &open, &device)) {
        return refused;
    }
    const auto* values = static_cast<const DWORD*>(details->paDetails);
    if (details->dwControlID == kMuteControl) {
        // Only the first element is used, even when the caller passes one for each channel.
        return m_connection.setMute(*device, values[0] != 0);
    }
    // A volume value is the low 16 bits of its element, as on every mixer.
    std::array<DWORD, PA_CHANNELS_MAX> masked{};
    std::transform(values, values + details->cChannels, masked.begin(), [](DWORD v) { return v & 0xFFFF; });
    return m_connection.setVolume(
        *device, writtenVolume(m_connection.volumeOf(*device), device->channelMap, details->cChannels, masked.data()));
}

// The handle's record owns its meter stream, so the stream ends with the record.
MMRESULT Mixers::close(HMIXER handle) {
    return m_opens.erase(handle) ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
}

// Needs change.mixer to hold a value. A change of both volume and mute posts two messages, volume
// first. Each carries the address of the open record as its wParam and the control's id as its
// lParam.
void Mixers::announce(const DeviceList::Change& change) const {
    for (const auto& open : m_opens) {
        if (open->mixer != *change.mixer) {
            continue;
        }
        const auto handle = reinterpret_cast<WPARAM>(open.get());
        if (change.volume) {
            PostMessageA(open->window, MM_MIXM_CONTROL_CHANGE, handle, static_cast<LPARAM>(kVolumeControl));
        }
        if (change.mute) {
            PostMessageA(open->window, MM_MIXM_CONTROL_CHANGE, handle, static_cast<LPARAM>(kMuteControl));
        }
    }
}

}  // namespace pulse
