// The running state of a virtual card's mixers: lines and controls laid out from the description, the present
// control values, and the peak meters that the card's inputs feed. VirtualCard owns one and wraps it in the
// sound-service rules that need the card (faults, handles, messages, input gains); this class answers the
// record-level requests.
//
// Layout: a mixer's lines are kept in description order (each destination followed by its sources), and so
// are its controls, so a line's controls are one run of the mixer's list. Control ids count from 1 over all
// mixers in that order. A line's id is ((destination + 1) << 16) | k, where k is 0 for the destination line
// and s + 1 for its source s: no line id is 0, and an id decodes to its line without a search.
//
// Values: a volume holds one value per channel (0..65535), a mute one value (0 or 1), an "other" control one
// 32-bit value per channel, and a peak meter per channel the largest absolute sample its input delivered since
// the meter was last read (clamped to 32767). A meter keeps its own peak, so two meters on one input do not
// take each other's readings.
//
// Nothing here allocates after construction: reads, writes and peak delivery walk fixed lists.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "virtualmixer.h"
#include "winmm.h"

class VirtualMixerState {
public:
    // Limits that keep ids inside their fields: control ids stay below 0xFFFF (the component's "no control"),
    // line ids inside 32 bits.
    static constexpr std::size_t kMaxControls = 0xFFFE;
    static constexpr std::size_t kMaxLinesPerLevel = 0xFFFE;  // destinations of a mixer, sources of a destination

    // Throws std::invalid_argument past those limits (a JSON description is checked when read). A line bound
    // to an input the card does not have is taken as unbound; a line of 0 channels as one of 1.
    VirtualMixerState(const std::vector<VirtualMixer>& mixers, std::size_t inputCount);

    [[nodiscard]] std::size_t mixerCount() const { return m_mixers.size(); }

    // --- the record-level requests: `mixer` is a valid mixer number, the records are not null; every other
    // check of the request is made here ---
    void caps(UINT mixer, MIXERCAPSA& caps) const;
    // Destination or source form; MIXERR_INVALLINE when the numbers name no line.
    MMRESULT lineInfo(UINT mixer, MIXERLINEA& line, DWORD form) const;
    // All form: fills request.cControls descriptions, which must be all of the line's.
    MMRESULT lineControls(UINT mixer, const MIXERLINECONTROLSA& request) const;
    // Value form. A meter's reading resets it.
    MMRESULT read(UINT mixer, const MIXERCONTROLDETAILS& details);

    // The outcome of a write: `changed` when a stored value changed (the card then posts a change message),
    // `input` the input whose gain or mute the control acts on, when it changed one.
    struct Write {
        MMRESULT result = MMSYSERR_NOERROR;
        bool changed = false;
        std::optional<UINT> input;
    };
    // Value form. A peak meter cannot be written (MMSYSERR_NOTSUPPORTED).
    Write write(UINT mixer, const MIXERCONTROLDETAILS& details);

    // --- the card's own helpers ---
    [[nodiscard]] DWORD controlId(UINT mixer, WORD destination, WORD source, int index) const;
    [[nodiscard]] std::vector<DWORD> values(UINT mixer, DWORD controlId) const;
    // Stores values as another program would (a meter's values become its held peak). Throws
    // std::invalid_argument for an unknown control or a count other than 1 or the line's channel count.
    Write setValues(UINT mixer, DWORD controlId, const std::vector<DWORD>& values);

    // What the bound lines make of input `input`: the product of their volumes per side (65535 is unity),
    // muted when any of their mutes is on. nullopt when no volume or mute acts on the input.
    struct InputSetting {
        WORD left = 0;
        WORD right = 0;
        bool muted = false;
    };
    [[nodiscard]] std::optional<InputSetting> inputSetting(UINT input) const;
    // Raises the peak meters bound to `input` to what it just delivered (largest absolute samples per side).
    void deliverPeak(UINT input, int left, int right);

private:
    struct Line {
        DWORD destination = 0;
        DWORD source = 0;  // 0 for the destination line, s + 1 for its source s
        DWORD lineId = 0;
        DWORD componentType = 0;
        DWORD channels = 1;
        DWORD connections = 0;
        std::optional<UINT> input;
        std::string name;
        std::size_t firstControl = 0;
        std::size_t controlCount = 0;
    };
    struct Control {
        DWORD id = 0;
        VirtualControl::Type type = VirtualControl::Type::Volume;
        DWORD reportedType = 0;
        std::size_t line = 0;
        std::vector<DWORD> values;
    };
    struct Mixer {
        std::string name;
        std::vector<Line> lines;
        std::vector<Control> controls;
        std::vector<std::size_t> destinations;  // index into lines of each destination line
    };
    struct Binding {
        std::size_t mixer;
        std::size_t control;
    };

    [[nodiscard]] const Line* findLine(const Mixer& mixer, DWORD lineId) const;
    [[nodiscard]] static Control* findControl(Mixer& mixer, DWORD controlId);
    [[nodiscard]] static const Control* findControl(const Mixer& mixer, DWORD controlId);
    // Stores `count` values (1 or the line's channel count) into a volume, mute or other control.
    Write store(Mixer& mixer, Control& control, const DWORD* values, DWORD count);
    static MMRESULT checkDetails(const MIXERCONTROLDETAILS& details);

    std::vector<Mixer> m_mixers;
    // Per input: the volumes and mutes acting on it, and the meters it feeds.
    std::vector<std::vector<Binding>> m_settings;
    std::vector<std::vector<Binding>> m_meters;
};
