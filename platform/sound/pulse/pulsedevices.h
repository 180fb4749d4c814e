// The server's sources and sinks as the sound service numbers them, kept up to date from the server's events.
//
// Numbering, fixed for the life of the list:
// - Wave device n is source slot n. The first slots are the sources present at the start: those that are not
//   monitors by server index, then the monitors by server index (server indices are not positions: on
//   PipeWire they are ever-growing serials, and a monitor shares its sink's index). A source that appears
//   later gets the next slot. A source that goes away keeps its slot, marked absent, and gets it back when a
//   source of the same name returns.
// - A wave device's output side is, at the time of the call, the present sink of the source's card, else the
//   sink the source monitors, else the default sink. Both sides are named by the source's description, so
//   the list of record devices names what the user records from. WAVE_MAPPER is the default source and sink.
// - Mixer m is, in the same way, one slot of a list that starts with every source (in wave order) and then
//   every sink (by server index), and grows at its end as sources and sinks appear.
//
// The list is plain data: the owner holds the loop's lock around every call, feeds it the server's answers,
// and turns the changes it reports into messages.
#pragma once

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "winmm.h"

namespace pulse {

enum class DeviceKind { Source, Sink };

struct Device {
    DeviceKind kind = DeviceKind::Source;
    std::string name;
    std::string description;
    std::uint32_t index = PA_INVALID_INDEX;
    bool present = false;
    std::uint32_t card = PA_INVALID_INDEX;
    std::uint32_t monitorOfSink = PA_INVALID_INDEX;  // sources: the sink this source monitors
    std::string monitorSource;                       // sinks: the name of their monitor source
    pa_sample_spec sampleSpec{};
    pa_channel_map channelMap{};
    pa_cvolume volume{};
    bool muted = false;

    [[nodiscard]] bool monitor() const { return kind == DeviceKind::Source && monitorOfSink != PA_INVALID_INDEX; }
};

[[nodiscard]] Device deviceFrom(const pa_source_info& info);
[[nodiscard]] Device deviceFrom(const pa_sink_info& info);

class DeviceList {
public:
    // What an update changed on a device that was present before it.
    struct Change {
        std::optional<UINT> mixer;
        bool volume = false;
        bool mute = false;
    };

    // Lays out the slots from the devices present at the start, in the order described above.
    void start(std::vector<Device> sources, std::vector<Device> sinks);
    // Takes a device's fresh state: a known name updates its slot, a new one gets the next slots.
    Change update(Device fresh);
    // Marks the present device of `kind` with server index `index` absent.
    void remove(DeviceKind kind, std::uint32_t index);
    // Marks every device absent, keeping every slot (a new connection to the server lists its devices again).
    void markAllAbsent();
    void setDefaults(std::string source, std::string sink);

    [[nodiscard]] UINT waveCount() const { return static_cast<UINT>(m_sources.size()); }
    [[nodiscard]] UINT mixerCount() const { return static_cast<UINT>(m_mixers.size()); }
    // The source of wave device `id` (WAVE_MAPPER: the default source); null past the last device or when the
    // mapper has no default source.
    [[nodiscard]] const Device* waveSource(UINT id) const;
    // The output side of wave device `id` as described above; null when there is none.
    [[nodiscard]] const Device* waveSink(UINT id) const;
    [[nodiscard]] const Device* mixer(UINT id) const;
    // The mixer number of a device's slot.
    [[nodiscard]] std::optional<UINT> mixerOf(DeviceKind kind, const std::string& name) const;
    // Slots of the present devices of `kind` on card `card`, for re-reading them.
    [[nodiscard]] std::vector<std::uint32_t> indicesOnCard(DeviceKind kind, std::uint32_t card) const;

    [[nodiscard]] const std::string& defaultSource() const { return m_defaultSource; }
    [[nodiscard]] const std::string& defaultSink() const { return m_defaultSink; }

private:
    struct MixerSlot {
        DeviceKind kind;
        std::size_t slot;
    };
    std::vector<Device>& listOf(DeviceKind kind) { return kind == DeviceKind::Source ? m_sources : m_sinks; }
    [[nodiscard]] const std::vector<Device>& listOf(DeviceKind kind) const {
        return kind == DeviceKind::Source ? m_sources : m_sinks;
    }
    [[nodiscard]] const Device* presentByName(DeviceKind kind, const std::string& name) const;

    std::vector<Device> m_sources;
    std::vector<Device> m_sinks;
    std::vector<MixerSlot> m_mixers;
    std::string m_defaultSource;
    std::string m_defaultSink;
};

}  // namespace pulse
