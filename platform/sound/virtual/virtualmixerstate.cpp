/*
 * Holds the value of every mixer control and answers the mixer calls about them. The constructor
 * flattens each described mixer into a list of lines and a list of controls, with a destination
 * directly followed by its sources, so that lookups are index sums. It also notes for each wave
 * input which volumes and mutes act on it and which meters show it. Writes go through store, after
 * which inputSetting combines the bound controls into one gain and mute; deliverPeak raises the
 * meters, and read empties them.
 */
#include "virtualmixerstate.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace {

constexpr DWORD kFullVolume = 65535;
// The largest positive 16-bit sample. A peak of 32768, from the most negative sample, is clamped
// to it.
constexpr int kPeakCeiling = 32767;
// Line and control flags the records carry: an active line, a source line, a control with one value for all
// channels (the mute).
constexpr DWORD kLineActive = 0x00000001;
constexpr DWORD kLineSource = 0x80000000;
constexpr DWORD kControlUniform = 0x00000001;

// Cuts the name to capacity - 1 bytes so that the terminator fits: a 16-byte field keeps the first
// 15. The capacity must be at least 1, since 0 would wrap around in the subtraction.
void copyName(char* target, std::size_t capacity, const std::string& name) {
    const std::size_t length = std::min(name.size(), capacity - 1);
    std::memcpy(target, name.data(), length);
    target[length] = '\0';
}

DWORD reportedType(const VirtualControl& control) {
    switch (control.type) {
        case VirtualControl::Type::Volume:
            return MIXERCONTROL_CONTROLTYPE_VOLUME;
        case VirtualControl::Type::Mute:
            return MIXERCONTROL_CONTROLTYPE_MUTE;
        case VirtualControl::Type::PeakMeter:
            return MIXERCONTROL_CONTROLTYPE_PEAKMETER;
        case VirtualControl::Type::Other:
            break;
    }
    return control.otherType;
}

const char* controlName(VirtualControl::Type type) {
    switch (type) {
        case VirtualControl::Type::Volume:
            return "Volume";
        case VirtualControl::Type::Mute:
            return "Mute";
        case VirtualControl::Type::PeakMeter:
            return "Peak Meter";
        case VirtualControl::Type::Other:
            break;
    }
    return "Control";
}

// The starting values of a control on a line of `channels` channels (see VirtualControl::values).
std::vector<DWORD> startingValues(const VirtualControl& control, DWORD channels) {
    // A mute keeps a single value whatever the channel count, which is why read, store and
    // inputSetting look at values[0] alone.
    if (control.type == VirtualControl::Type::Mute) {
        return {!control.values.empty() && control.values[0] != 0 ? 1u : 0u};
    }
    const DWORD fallback = control.type == VirtualControl::Type::Volume ? kFullVolume : 0;
    // On a line of 4 channels, the list {100, 200} becomes {100, 200, 100, 100}; values beyond the
    // channel count are dropped. Without a list, meters and other controls start at 0.
    std::vector<DWORD> values(channels, control.values.empty() ? fallback : control.values[0]);
    for (std::size_t c = 1; c < values.size() && c < control.values.size(); ++c) {
        values[c] = control.values[c];
    }
    if (control.type == VirtualControl::Type::Volume) {
        for (DWORD& value : values) {
            value &= 0xFFFF;
        }
    }
    return values;
}

// a * b / 65535, rounded to nearest; exact when either is 65535.
WORD scaleGain(WORD gain, DWORD volume) {
    // Half the divisor is added before dividing, which gives the rounding: 32768 by 32768 comes to
    // 16384.
    return static_cast<WORD>((std::uint64_t{gain} * (volume & 0xFFFF) + kFullVolume / 2) / kFullVolume);
}

}  // namespace

VirtualMixerState::VirtualMixerState(const std::vector<VirtualMixer>& mixers, std::size_t inputCount)
    : m_settings(inputCount), m_meters(inputCount) {
    // Ids run on from one mixer to the next, so they rise within each mixer, as the binary search
    // in findControl needs. Starting at 1 leaves 0 free for controlId to report that there is no
    // such control.
    DWORD nextId = 1;
    std::size_t total = 0;
    for (const VirtualMixer& mixer : mixers) {
        for (const VirtualDestination& destination : mixer.destinations) {
            total += destination.line.controls.size();
            for (const VirtualLine& source : destination.sources) {
                total += source.controls.size();
            }
            // A line id packs the source number, counted from 1, into its low 16 bits and the
            // destination plus one into its high 16. A larger count would spill over and make two
            // lines share an id.
            if (destination.sources.size() > kMaxLinesPerLevel) {
                throw std::invalid_argument("VirtualCard: a destination has more than 65534 sources");
            }
        }
        if (mixer.destinations.size() > kMaxLinesPerLevel) {
            throw std::invalid_argument("VirtualCard: a mixer has more than 65534 destinations");
        }
    }
    if (total > kMaxControls) {
        throw std::invalid_argument("VirtualCard: the mixers have more than 65534 controls");
    }

    m_mixers.reserve(mixers.size());
    for (const VirtualMixer& description : mixers) {
        Mixer& mixer = m_mixers.emplace_back();
        const std::size_t mixerIndex = m_mixers.size() - 1;
        mixer.name = description.name;
        const auto addLine = [&](const VirtualLine& from, DWORD destination, DWORD source, DWORD connections) {
            Line line;
            line.destination = destination;
            line.source = source;
            // The first destination gets 0x00010000, its second source 0x00010002, and the first
            // source of the second destination 0x00020001. Adding one keeps 0 from being the id of
            // a line; findLine undoes this packing.
            line.lineId = ((destination + 1) << 16) | source;
            line.componentType = from.componentType;
            // A described count of 0 becomes 1, so that each control has a values[0] to read.
            line.channels = std::max<DWORD>(1, from.channels);
            line.connections = connections;
            // An input number beyond the card's inputs is dropped: the line and its controls still
            // work, but act on no signal.
            if (from.input && *from.input < inputCount) {
                line.input = from.input;
            }
            line.name = from.name;
            line.firstControl = mixer.controls.size();
            line.controlCount = from.controls.size();
            for (const VirtualControl& described : from.controls) {
                Control control;
                control.id = nextId++;
                control.type = described.type;
                control.reportedType = reportedType(described);
                // The line itself is added after its controls, so the present size of the list is
                // the index it will get.
                control.line = mixer.lines.size();
                control.values = startingValues(described, line.channels);
                if (line.input) {
                    // Indexes are kept instead of pointers because both lists are still growing
                    // and may move. The control takes the place mixer.controls.size() in the
                    // push_back below.
                    const Binding binding{mixerIndex, mixer.controls.size()};
                    // Meters are fed by the input, while volumes and mutes act on it, hence the
                    // two lists. An Other control on a bound line goes into neither.
                    if (described.type == VirtualControl::Type::PeakMeter) {
                        m_meters[*line.input].push_back(binding);
                    } else if (described.type != VirtualControl::Type::Other) {
                        m_settings[*line.input].push_back(binding);
                    }
                }
                mixer.controls.push_back(std::move(control));
            }
            mixer.lines.push_back(std::move(line));
        };
        for (std::size_t d = 0; d < description.destinations.size(); ++d) {
            const VirtualDestination& destination = description.destinations[d];
            const auto number = static_cast<DWORD>(d);
            // The destination's index is noted just before its line is added, and its sources
            // follow at once. Source number n thus sits n places after it, which lineInfo,
            // controlId and findLine rely on; number 0 is the destination itself.
            mixer.destinations.push_back(mixer.lines.size());
            addLine(destination.line, number, 0, static_cast<DWORD>(destination.sources.size()));
            for (std::size_t s = 0; s < destination.sources.size(); ++s) {
                addLine(destination.sources[s], number, static_cast<DWORD>(s + 1), 0);
            }
        }
    }
}

void VirtualMixerState::caps(UINT mixer, MIXERCAPSA& caps) const {
    const Mixer& m = m_mixers[mixer];
    // The answer is built in a zeroed record and copied whole, so fields not set here reach the
    // caller as 0 and not as leftovers.
    MIXERCAPSA out{};
    copyName(out.szPname, sizeof out.szPname, m.name);
    out.cDestinations = static_cast<DWORD>(m.destinations.size());
    caps = out;
}

// Finds a line by position, not by id. The caller's record is both question and answer, and is
// overwritten only on success; after an error it is unchanged.
MMRESULT VirtualMixerState::lineInfo(UINT mixer, MIXERLINEA& line, DWORD form) const {
    if (line.cbStruct != sizeof(MIXERLINEA)) {
        return MMSYSERR_INVALPARAM;
    }
    if (form != MIXER_GETLINEINFOF_DESTINATION && form != MIXER_GETLINEINFOF_SOURCE) {
        return MMSYSERR_INVALFLAG;
    }
    const Mixer& m = m_mixers[mixer];
    if (line.dwDestination >= m.destinations.size()) {
        return MIXERR_INVALLINE;
    }
    std::size_t index = m.destinations[line.dwDestination];
    if (form == MIXER_GETLINEINFOF_SOURCE) {
        // For a destination line, connections is the number of its sources, so this keeps the
        // index inside its own group.
        if (line.dwSource >= m.lines[index].connections) {
            return MIXERR_INVALLINE;
        }
        // Callers count sources from 0 but the list counts them from 1, so dwSource 0 is the line
        // right after the destination. The answer below subtracts the one again.
        index += line.dwSource + 1;
    }
    const Line& found = m.lines[index];
    MIXERLINEA out{};
    out.cbStruct = sizeof out;
    out.dwDestination = found.destination;
    out.dwSource = found.source == 0 ? 0 : found.source - 1;
    out.dwLineID = found.lineId;
    out.fdwLine = kLineActive | (found.source == 0 ? 0 : kLineSource);
    out.dwComponentType = found.componentType;
    out.cChannels = found.channels;
    out.cConnections = found.connections;
    out.cControls = static_cast<DWORD>(found.controlCount);
    copyName(out.szShortName, sizeof out.szShortName, found.name);
    copyName(out.szName, sizeof out.szName, found.name);
    line = out;
    return MMSYSERR_NOERROR;
}

// Fills the caller's array with one record per control, in description order. The mixer number
// must be in range.
MMRESULT VirtualMixerState::lineControls(UINT mixer, const MIXERLINECONTROLSA& request) const {
    if (request.cbStruct != sizeof(MIXERLINECONTROLSA)) {
        return MMSYSERR_INVALPARAM;
    }
    if (request.cbmxctrl != sizeof(MIXERCONTROLA)) {
        return MMSYSERR_INVALPARAM;
    }
    const Mixer& m = m_mixers[mixer];
    const Line* line = findLine(m, request.dwLineID);
    if (line == nullptr) {
        return MIXERR_INVALLINE;
    }
    // The count must match exactly, so a caller first takes cControls from lineInfo and sizes the
    // array by it. A line without controls accepts a null array.
    if (request.cControls != line->controlCount || (request.cControls > 0 && request.pamxctrl == nullptr)) {
        return MMSYSERR_INVALPARAM;
    }
    for (std::size_t i = 0; i < line->controlCount; ++i) {
        const Control& control = m.controls[line->firstControl + i];
        MIXERCONTROLA out{};
        out.cbStruct = sizeof out;
        out.dwControlID = control.id;
        out.dwControlType = control.reportedType;
        const char* name = controlName(control.type);
        copyName(out.szShortName, sizeof out.szShortName, name);
        copyName(out.szName, sizeof out.szName, name);
        switch (control.type) {
            case VirtualControl::Type::Volume:
                // Bounds[0] stays 0 from the zeroed record and is the lower limit; Bounds[1] is
                // the upper one.
                out.Bounds[1] = kFullVolume;
                break;
            case VirtualControl::Type::Mute:
                out.fdwControl = kControlUniform;
                out.Bounds[1] = 1;
                break;
            case VirtualControl::Type::PeakMeter:
                out.Bounds[1] = kPeakCeiling;
                break;
            case VirtualControl::Type::Other:
                out.Bounds[1] = 0xFFFFFFFF;
                break;
        }
        request.pamxctrl[i] = out;
    }
    return MMSYSERR_NOERROR;
}

// The checks that need no control: one DWORD per value, and no controls with several items per
// channel. read and write share them, and test the channel count once the control is known.
MMRESULT VirtualMixerState::checkDetails(const MIXERCONTROLDETAILS& details) {
    if (details.cbStruct != sizeof(MIXERCONTROLDETAILS) || details.cbDetails != sizeof(DWORD) ||
        details.cMultipleItems != 0) {
        return MMSYSERR_INVALPARAM;
    }
    return MMSYSERR_NOERROR;
}

// Copies a control's values out. For a meter this is also a reset, so two programs reading the
// same meter share one peak: the second sees only what came after the first.
MMRESULT VirtualMixerState::read(UINT mixer, const MIXERCONTROLDETAILS& details) {
    if (const MMRESULT bad = checkDetails(details)) {
        return bad;
    }
    Mixer& m = m_mixers[mixer];
    Control* control = findControl(m, details.dwControlID);
    if (control == nullptr) {
        return MIXERR_INVALCONTROL;
    }
    const DWORD channels = m.lines[control->line].channels;
    // Either one value or one for each channel: on a line of 4 channels, 2 is refused. This also
    // keeps the copy below within control->values.
    if ((details.cChannels != 1 && details.cChannels != channels) || details.paDetails == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    auto* out = static_cast<DWORD*>(details.paDetails);
    if (control->type == VirtualControl::Type::Mute) {
        // The single mute value is repeated for each channel asked for.
        std::fill(out, out + details.cChannels, control->values[0]);
        return MMSYSERR_NOERROR;
    }
    std::copy(control->values.begin(), control->values.begin() + details.cChannels, out);
    if (control->type == VirtualControl::Type::PeakMeter) {
        // All channels are emptied, even when the caller read only the first.
        std::fill(control->values.begin(), control->values.end(), 0);
    }
    return MMSYSERR_NOERROR;
}

VirtualMixerState::Write VirtualMixerState::write(UINT mixer, const MIXERCONTROLDETAILS& details) {
    if (const MMRESULT bad = checkDetails(details)) {
        return {bad, false, std::nullopt};
    }
    Mixer& m = m_mixers[mixer];
    Control* control = findControl(m, details.dwControlID);
    if (control == nullptr) {
        return {MIXERR_INVALCONTROL, false, std::nullopt};
    }
    const DWORD channels = m.lines[control->line].channels;
    if ((details.cChannels != 1 && details.cChannels != channels) || details.paDetails == nullptr) {
        return {MMSYSERR_INVALPARAM, false, std::nullopt};
    }
    // Programs cannot set a meter through this call; its values come from deliverPeak, or from
    // setValues.
    if (control->type == VirtualControl::Type::PeakMeter) {
        return {MMSYSERR_NOTSUPPORTED, false, std::nullopt};
    }
    return store(m, *control, static_cast<const DWORD*>(details.paDetails), details.cChannels);
}

// Puts the values into a volume, mute or other control and reports whether any differed. It relies
// on its callers for the count, which must be 1 or the line's channel count; anything else could
// read past the end of values.
VirtualMixerState::Write VirtualMixerState::store(Mixer& mixer, Control& control, const DWORD* values, DWORD count) {
    Write result;
    const Line& line = mixer.lines[control.line];
    if (control.type == VirtualControl::Type::Mute) {
        // Any nonzero value counts as muted, so writing 5 over a stored 1 is no change and causes
        // no announcement.
        const DWORD muted = values[0] != 0 ? 1 : 0;
        result.changed = control.values[0] != muted;
        control.values[0] = muted;
    } else {
        const DWORD mask = control.type == VirtualControl::Type::Volume ? 0xFFFF : 0xFFFFFFFF;
        for (std::size_t c = 0; c < control.values.size(); ++c) {
            // A single value goes to all channels. A volume keeps its low 16 bits, so 0x12345 is
            // stored as 0x2345; masking before the comparison means that writing the same number
            // again is not reported as a change.
            const DWORD value = values[count == 1 ? 0 : c] & mask;
            result.changed = result.changed || control.values[c] != value;
            control.values[c] = value;
        }
    }
    // The input is named only when its gain or mute may have moved, which tells the caller to ask
    // inputSetting again. It stays empty for an unbound line.
    if (result.changed && control.type != VirtualControl::Type::Other) {
        result.input = line.input;
    }
    return result;
}

// Here source 0 means the destination's own line and 1 its first source, unlike dwSource in
// lineInfo. The index counts the line's controls from 0, and anything out of range gives 0.
DWORD VirtualMixerState::controlId(UINT mixer, WORD destination, WORD source, int index) const {
    if (mixer >= m_mixers.size() || index < 0) {
        return 0;
    }
    const Mixer& m = m_mixers[mixer];
    if (destination >= m.destinations.size()) {
        return 0;
    }
    const std::size_t first = m.destinations[destination];
    if (source > m.lines[first].connections) {
        return 0;
    }
    const Line& line = m.lines[first + source];
    if (static_cast<std::size_t>(index) >= line.controlCount) {
        return 0;
    }
    return m.controls[line.firstControl + static_cast<std::size_t>(index)].id;
}

// Returns a copy and leaves a meter's peak in place, unlike read. An unknown mixer or control
// gives an empty list.
std::vector<DWORD> VirtualMixerState::values(UINT mixer, DWORD controlId) const {
    if (mixer >= m_mixers.size()) {
        return {};
    }
    const Control* control = findControl(m_mixers[mixer], controlId);
    return control != nullptr ? control->values : std::vector<DWORD>{};
}

VirtualMixerState::Write VirtualMixerState::setValues(UINT mixer, DWORD controlId, const std::vector<DWORD>& values) {
    // The range test guards the indexing, and both kinds of unknown target end in the same
    // exception, where write would return an error code.
    Control* control = mixer < m_mixers.size() ? findControl(m_mixers[mixer], controlId) : nullptr;
    if (control == nullptr) {
        throw std::invalid_argument("VirtualCard: mixer " + std::to_string(mixer) + " has no control " +
                                    std::to_string(controlId));
    }
    Mixer& m = m_mixers[mixer];
    const DWORD channels = m.lines[control->line].channels;
    if (values.size() != 1 && values.size() != channels) {
        throw std::invalid_argument("VirtualCard: control " + std::to_string(controlId) + " takes 1 or " +
                                    std::to_string(channels) + " values, not " + std::to_string(values.size()));
    }
    if (control->type == VirtualControl::Type::PeakMeter) {
        // A meter's value is the peak it holds until its next reading; setting it moves no control.
        for (std::size_t c = 0; c < control->values.size(); ++c) {
            control->values[c] = values[values.size() == 1 ? 0 : c];
        }
        return {};
    }
    return store(m, *control, values.data(), static_cast<DWORD>(values.size()));
}

// Combines what all bound controls do to one input: volumes multiply and one set mute is enough to
// silence it. Two volumes at 32768 take the gain from 65535 to 32768 and then to 16384. An input
// without a bound volume or mute gives nullopt, as does an unknown one.
std::optional<VirtualMixerState::InputSetting> VirtualMixerState::inputSetting(UINT input) const {
    if (input >= m_settings.size() || m_settings[input].empty()) {
        return std::nullopt;
    }
    InputSetting setting{static_cast<WORD>(kFullVolume), static_cast<WORD>(kFullVolume), false};
    for (const Binding& binding : m_settings[input]) {
        const Mixer& mixer = m_mixers[binding.mixer];
        const Control& control = mixer.controls[binding.control];
        if (control.type == VirtualControl::Type::Mute) {
            setting.muted = setting.muted || control.values[0] != 0;
            continue;
        }
        // A mono line has no values[1], so its one volume serves both sides.
        const bool mono = mixer.lines[control.line].channels == 1;
        setting.left = scaleGain(setting.left, control.values[0]);
        setting.right = scaleGain(setting.right, control.values[mono ? 0 : 1]);
    }
    return setting;
}

void VirtualMixerState::deliverPeak(UINT input, int left, int right) {
    if (input >= m_meters.size()) {
        return;
    }
    // Peaks are magnitudes, so a negative one counts as 0.
    const auto l = static_cast<DWORD>(std::clamp(left, 0, kPeakCeiling));
    const auto r = static_cast<DWORD>(std::clamp(right, 0, kPeakCeiling));
    // Each meter keeps the highest peak since it was last emptied: after 100 and then 40 it still
    // shows 100. Meters bound to the same input hold their peaks separately, so reading one leaves
    // the others alone.
    for (const Binding& binding : m_meters[input]) {
        Mixer& mixer = m_mixers[binding.mixer];
        Control& meter = mixer.controls[binding.control];
        if (mixer.lines[meter.line].channels == 1) {
            // A mono meter shows the louder of the two sides.
            meter.values[0] = std::max({meter.values[0], l, r});
        } else {
            // Channels past the second carry nothing of a stereo input.
            meter.values[0] = std::max(meter.values[0], l);
            meter.values[1] = std::max(meter.values[1], r);
        }
    }
}

// Takes a line id apart again: 0x00020003 is source 3 of the second destination.
const VirtualMixerState::Line* VirtualMixerState::findLine(const Mixer& mixer, DWORD lineId) const {
    const DWORD destinationPlusOne = lineId >> 16;
    const DWORD source = lineId & 0xFFFF;
    // Zero has to be ruled out before the subtraction below, which would otherwise wrap around.
    if (destinationPlusOne == 0 || destinationPlusOne > mixer.destinations.size()) {
        return nullptr;
    }
    const std::size_t first = mixer.destinations[destinationPlusOne - 1];
    // Equal is allowed because 0 stands for the destination, so the last source has the number
    // connections.
    if (source > mixer.lines[first].connections) {
        return nullptr;
    }
    return &mixer.lines[first + source];
}

const VirtualMixerState::Control* VirtualMixerState::findControl(const Mixer& mixer, DWORD controlId) {
    // Ids rise along the list.
    const auto it = std::lower_bound(mixer.controls.begin(), mixer.controls.end(), controlId,
                                     [](const Control& control, DWORD id) { return control.id < id; });
    // The search stops at the first id not below the one sought, which may be another control: in
    // a mixer with ids 5 to 9, asking for 3 stops at 5. The comparison turns that into null.
    return it != mixer.controls.end() && it->id == controlId ? &*it : nullptr;
}

VirtualMixerState::Control* VirtualMixerState::findControl(Mixer& mixer, DWORD controlId) {
    // The mixer passed in is not const, so const may be taken off the control found in it, and the
    // search is written only once.
    return const_cast<Control*>(findControl(static_cast<const Mixer&>(mixer), controlId));
}
