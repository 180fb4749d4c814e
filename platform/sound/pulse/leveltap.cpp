/*
 * Turns captured samples into peak levels per channel and keeps a separate running maximum for
 * each meter. hear feeds every known reader, and take hands one reader its maximum and starts it
 * afresh, so meters polling at different rates don't disturb each other. LevelTaps holds plain
 * pointers it does not own, so a tap must be removed before it is destroyed.
 */
#include "leveltap.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace pulse {

LevelTap::LevelTap(std::string source, const pa_sample_spec& sampleSpec, const pa_channel_map& map)
    : m_source(std::move(source)), m_sampleSpec(sampleSpec), m_map(map) {}

bool LevelTap::serves(const std::string& source, const pa_channel_map& map) const {
    return source == m_source && m_sampleSpec.format == PA_SAMPLE_S16LE && pa_channel_map_equal(&map, &m_map) != 0;
}

void LevelTap::hear(const char* data, std::size_t bytes) {
    const unsigned channels = m_sampleSpec.channels;
    const std::size_t frame = 2 * channels;
    if (channels == 0 || bytes < frame) {
        return;
    }
    // Magnitudes as 16-bit values: -32768 is the largest.
    std::array<int, PA_CHANNELS_MAX> loudest{};
    for (std::size_t at = 0; at + frame <= bytes; at += frame) {
        for (unsigned c = 0; c < channels; ++c) {
            std::int16_t sample = 0;
            std::memcpy(&sample, data + at + 2 * c, sizeof sample);
            // Widened to int before negating, since 32768 does not fit in 16 bits; it then scales
            // to exactly 1.0.
            loudest[c] = std::max(loudest[c], sample < 0 ? -static_cast<int>(sample) : static_cast<int>(sample));
        }
    }
    for (unsigned c = 0; c < channels; ++c) {
        m_last[c] = static_cast<float>(loudest[c]) / 32768.0f;
    }
    for (Reader& reader : m_readers) {
        for (unsigned c = 0; c < channels; ++c) {
            reader.highest[c] = std::max(reader.highest[c], m_last[c]);
        }
        reader.fresh = true;
    }
}

void LevelTap::take(const void* reader, Levels& levels) {
    auto found =
        std::find_if(m_readers.begin(), m_readers.end(), [reader](const Reader& r) { return r.who == reader; });
    if (found == m_readers.end()) {
        // A new reader starts with what was heard last, as a meter's first read after a pause does.
        levels = m_last;
        m_readers.push_back({reader, Levels{}, false});
        return;
    }
    // After fragments peaking at 0.5 and then 0.2, the first take gives 0.5; another take before
    // new samples gives 0.2, the last fragment's level, rather than the cleared maximum.
    levels = found->fresh ? found->highest : m_last;
    found->highest.fill(0.0f);
    found->fresh = false;
}

void LevelTaps::add(LevelTap* tap) {
    if (std::find(m_taps.begin(), m_taps.end(), tap) == m_taps.end()) {
        m_taps.push_back(tap);
    }
}

void LevelTaps::remove(LevelTap* tap) {
    m_taps.erase(std::remove(m_taps.begin(), m_taps.end(), tap), m_taps.end());
}

LevelTap* LevelTaps::find(const std::string& source, const pa_channel_map& map) const {
    // Taps are tried in the order they were added.
    for (LevelTap* tap : m_taps) {
        if (tap->serves(source, map)) {
            return tap;
        }
    }
    return nullptr;
}

}  // namespace pulse
