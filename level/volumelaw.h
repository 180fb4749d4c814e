// How a level-control line's volume (0 to 65535) acts on the sound, as the automatic level control "auto"
// reckons with it: the gain is cubic in the volume, PulseAudio's and PipeWire's software volume (50 % is about
// -18 dB). The control decides in dB of gain and turns that into volumes here.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace level {

inline constexpr double kLowestVolumeDb = -120.0;  // what volume 0 counts as

[[nodiscard]] inline double volumeDb(std::uint16_t volume) {
    return volume == 0 ? kLowestVolumeDb : std::max(kLowestVolumeDb, 60.0 * std::log10(volume / 65535.0));
}

// The volume whose gain lies `db` away from that of `volume`, rounded, within 1..65535 (a volume of 0 could not
// be raised again by a factor).
[[nodiscard]] inline std::uint16_t volumeChangedBy(std::uint16_t volume, double db) {
    const double scaled = std::max<double>(volume, 1.0) * std::pow(10.0, db / 60.0);
    return static_cast<std::uint16_t>(std::clamp(std::nearbyint(scaled), 1.0, 65535.0));
}

}  // namespace level
