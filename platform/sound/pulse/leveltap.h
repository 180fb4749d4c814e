// The levels a running recording passes through, for a peak meter on the same source: while the recording's
// own stream carries the source's samples to this process anyway, a meter reads them from there instead of
// keeping a stream of its own on the server (one stream fewer for the server to feed, and on PipeWire one node
// fewer in its graph for every period).
//
// A tap stands for one capture stream. It serves a meter only when its samples are what the meter's own stream
// would deliver: the source's channels in the source's channel map (a recording in fewer channels mixes them),
// and 16-bit (the levels of 8-bit samples would be too coarse). The rate may differ: a resampled signal's
// peaks lie within a fraction of a dB of the source's, far below what a meter shows. Levels are as a peak stream gives
// them (pulsepeak.h): per channel the highest magnitude since that meter's last take, 1.0 full scale, or the last
// fragment's levels when none came since; each meter that reads a tap has its own "since".
//
// Every call is made with the loop's lock held (the capture's read callback, or a meter read).
#pragma once

#include <pulse/pulseaudio.h>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace pulse {

class LevelTap {
public:
    using Levels = std::array<float, PA_CHANNELS_MAX>;

    LevelTap(std::string source, const pa_sample_spec& sampleSpec, const pa_channel_map& map);

    [[nodiscard]] const std::string& source() const { return m_source; }
    // True when a meter on `source` whose own stream would have `map` may read this tap instead.
    [[nodiscard]] bool serves(const std::string& source, const pa_channel_map& map) const;
    // Hears `bytes` of captured 16-bit samples, whole frames.
    void hear(const char* data, std::size_t bytes);
    // The levels for `reader` (any address that names one meter), starting its new period.
    void take(const void* reader, Levels& levels);
    // True once a meter has read the tap.
    [[nodiscard]] bool read() const { return !m_readers.empty(); }

private:
    struct Reader {
        const void* who;
        Levels highest;
        bool fresh;
    };

    std::string m_source;
    pa_sample_spec m_sampleSpec;
    pa_channel_map m_map;
    Levels m_last{};
    std::vector<Reader> m_readers;
};

// The taps of the capture streams that run now.
class LevelTaps {
public:
    void add(LevelTap* tap);
    void remove(LevelTap* tap);
    // The first tap that serves a meter on `source` (LevelTap::serves), or null.
    [[nodiscard]] LevelTap* find(const std::string& source, const pa_channel_map& map) const;

private:
    std::vector<LevelTap*> m_taps;
};

}  // namespace pulse
