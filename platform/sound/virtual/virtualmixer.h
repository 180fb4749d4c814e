// The description of a virtual sound card's mixers: destinations, their source lines, and each line's
// controls in the order the mixer reports them.
//
// A line may be bound to one of the card's wave inputs: its volume and mute then act on that input's signal,
// and its peak meter reads the highest absolute sample that input delivered since the meter's last read.
// Control ids are numbered by the card from 1 in description order (mixer by mixer, each destination's own
// controls, then those of its sources); VirtualCard::controlId finds them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "winmm.h"

struct VirtualControl {
    enum class Type { Volume, Mute, PeakMeter, Other };
    Type type = Type::Volume;
    // The control type reported for Type::Other (the component ignores it).
    DWORD otherType = MIXERCONTROL_CONTROLTYPE_BASS;
    // Starting value per channel (volume: 0..65535; mute: 0 or 1 in element 0). Missing channels take the
    // first value; an empty list means full volume, not muted.
    std::vector<DWORD> values;
};

struct VirtualLine {
    std::string name = "Line";
    DWORD componentType = MIXERLINE_COMPONENTTYPE_SRC_LINE;
    DWORD channels = 2;
    // The wave input this line controls and meters, if any.
    std::optional<UINT> input;
    std::vector<VirtualControl> controls;
};

struct VirtualDestination {
    VirtualLine line;
    std::vector<VirtualLine> sources;
};

struct VirtualMixer {
    std::string name = "Virtual Mixer";
    std::vector<VirtualDestination> destinations;
};
