/*
 * Turns the server's source and sink reports into devices and gives them numbers that stay put
 * while devices come and go. Wave numbers are slots in the source list, and mixer numbers index a
 * second table that points into both lists. Entries are only ever appended or marked absent after
 * start, and a returning device is matched by name and takes its old slot. Lookups hand out
 * pointers into the lists, which hold only until update adds a device.
 */
#include "pulsedevices.h"

#include <algorithm>

namespace pulse {

namespace {

std::string textOf(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

}  // namespace

// The server's structure is valid only during its callback, so every text and value is copied.
Device deviceFrom(const pa_source_info& info) {
    Device device;
    device.kind = DeviceKind::Source;
    device.name = textOf(info.name);
    // A missing or empty description falls back to the name, which is why the name is set first.
    device.description = info.description != nullptr && info.description[0] != '\0' ? info.description : device.name;
    device.index = info.index;
    device.present = true;
    device.card = info.card;
    device.monitorOfSink = info.monitor_of_sink;
    device.sampleSpec = info.sample_spec;
    device.channelMap = info.channel_map;
    device.volume = info.volume;
    device.muted = info.mute != 0;
    return device;
}

Device deviceFrom(const pa_sink_info& info) {
    Device device;
    device.kind = DeviceKind::Sink;
    device.name = textOf(info.name);
    device.description = info.description != nullptr && info.description[0] != '\0' ? info.description : device.name;
    device.index = info.index;
    device.present = true;
    device.card = info.card;
    device.monitorSource = textOf(info.monitor_source_name);
    device.sampleSpec = info.sample_spec;
    device.channelMap = info.channel_map;
    device.volume = info.volume;
    device.muted = info.mute != 0;
    return device;
}

void DeviceList::start(std::vector<Device> sources, std::vector<Device> sinks) {
    const auto byIndex = [](const Device& a, const Device& b) { return a.index < b.index; };
    // Real inputs come before monitors, each group by index. Sources 1 (monitor), 2 and 5 end up
    // as 2, 5, 1 in slots 0, 1, 2; two sinks then get mixer numbers 3 and 4.
    std::stable_sort(sources.begin(), sources.end(), [](const Device& a, const Device& b) {
        if (a.monitor() != b.monitor()) {
            return !a.monitor();
        }
        return a.index < b.index;
    });
    std::stable_sort(sinks.begin(), sinks.end(), byIndex);
    m_sources.clear();
    m_sinks.clear();
    m_mixers.clear();
    for (Device& source : sources) {
        m_mixers.push_back({DeviceKind::Source, m_sources.size()});
        m_sources.push_back(std::move(source));
    }
    for (Device& sink : sinks) {
        m_mixers.push_back({DeviceKind::Sink, m_sinks.size()});
        m_sinks.push_back(std::move(sink));
    }
}

// Matches by name because a device that is plugged in again gets a new index.
DeviceList::Change DeviceList::update(Device fresh) {
    std::vector<Device>& list = listOf(fresh.kind);
    const auto found =
        std::find_if(list.begin(), list.end(), [&fresh](const Device& d) { return d.name == fresh.name; });
    Change change;
    if (found == list.end()) {
        // The size before the push is the slot about to be filled. Appending keeps older numbers
        // unchanged: with two sources and one sink, a new source gets slot 2 and mixer number 3.
        m_mixers.push_back({fresh.kind, list.size()});
        list.push_back(std::move(fresh));
        return change;
    }
    // An absent entry holds values from before it went, so comparing against them would report a
    // change nobody made.
    if (found->present) {
        change.volume = !pa_cvolume_equal(&found->volume, &fresh.volume);
        change.mute = found->muted != fresh.muted;
        if (change.volume || change.mute) {
            change.mixer = mixerOf(fresh.kind, fresh.name);
        }
    }
    *found = std::move(fresh);
    return change;
}

void DeviceList::remove(DeviceKind kind, std::uint32_t index) {
    for (Device& device : listOf(kind)) {
        if (device.present && device.index == index) {
            // The entry itself stays, since erasing it would shift the number of every later
            // device.
            device.present = false;
            device.index = PA_INVALID_INDEX;
        }
    }
}

void DeviceList::setDefaults(std::string source, std::string sink) {
    // Kept as names and looked up on use, so a default may be announced before its device is
    // listed.
    m_defaultSource = std::move(source);
    m_defaultSink = std::move(sink);
}

const Device* DeviceList::presentByName(DeviceKind kind, const std::string& name) const {
    for (const Device& device : listOf(kind)) {
        if (device.present && device.name == name) {
            return &device;
        }
    }
    return nullptr;
}

const Device* DeviceList::waveSource(UINT id) const {
    if (id == WAVE_MAPPER) {
        return presentByName(DeviceKind::Source, m_defaultSource);
    }
    // A number returns its slot even when the device is absent, so the caller has to check
    // present; the default is returned only while present.
    return id < m_sources.size() ? &m_sources[id] : nullptr;
}

// Picks the output that belongs to an input: first a sink on the same card, then the sink the
// source monitors, then the default sink. An absent source goes straight to the default.
const Device* DeviceList::waveSink(UINT id) const {
    if (id != WAVE_MAPPER) {
        if (id >= m_sources.size()) {
            return nullptr;
        }
        const Device& source = m_sources[id];
        // Devices without a card all carry PA_INVALID_INDEX, so without this test two unrelated
        // ones would count as sharing a card.
        if (source.present && source.card != PA_INVALID_INDEX) {
            for (const Device& sink : m_sinks) {
                if (sink.present && sink.card == source.card) {
                    return &sink;
                }
            }
        }
        if (source.present && source.monitorOfSink != PA_INVALID_INDEX) {
            for (const Device& sink : m_sinks) {
                if (sink.present && sink.index == source.monitorOfSink) {
                    return &sink;
                }
            }
        }
    }
    return presentByName(DeviceKind::Sink, m_defaultSink);
}

const Device* DeviceList::mixer(UINT id) const {
    if (id >= m_mixers.size()) {
        return nullptr;
    }
    return &listOf(m_mixers[id].kind)[m_mixers[id].slot];
}

std::optional<UINT> DeviceList::mixerOf(DeviceKind kind, const std::string& name) const {
    for (std::size_t m = 0; m < m_mixers.size(); ++m) {
        // Absent devices are found too, as their numbers remain theirs.
        if (m_mixers[m].kind == kind && listOf(kind)[m_mixers[m].slot].name == name) {
            return static_cast<UINT>(m);
        }
    }
    return std::nullopt;
}

std::vector<std::uint32_t> DeviceList::indicesOnCard(DeviceKind kind, std::uint32_t card) const {
    std::vector<std::uint32_t> indices;
    for (const Device& device : listOf(kind)) {
        if (device.present && device.card == card) {
            indices.push_back(device.index);
        }
    }
    return indices;
}

void DeviceList::markAllAbsent() {
    for (Device& device : m_sources) {
        // The old index may stay, because the lookups by index test present first.
        device.present = false;
    }
    for (Device& device : m_sinks) {
        device.present = false;
    }
    m_defaultSource.clear();
    m_defaultSink.clear();
}

}  // namespace pulse
