// How mixer values map onto the server's volumes and levels. Pure arithmetic, no server involved.
//
// Volume: a mixer value v (0..65535) is the raw pa_volume_t round(v * 65536 / 65535): 0 is silence, 65535 is
// PA_VOLUME_NORM (100 %), and the scale is the per-cent scale volume dialogs show (the gain is cubic in it, so
// 50 % is about -18 dB). The mapping and its inverse round-trip every one of the 65536 values; server volumes
// above PA_VOLUME_NORM read as 65535.
//
// Channels: a device's volume and peak-meter controls have the device's channel count. A request may give:
// - 1 value: reads the loudest channel; a write sets every channel;
// - the device's channel count: one value per channel in the device's own channel-map order;
// - 2 values on a device of more than two channels: left and right. A volume write spreads them over the
//   device's map as libpulse remaps stereo (left to left-side channels, right to right-side, centre and
//   others to the average); a volume read gathers them back the same way; a meter reads front-left and
//   front-right (the first two channels on a map without them).
// Any other count is refused.
#pragma once

#include <pulse/pulseaudio.h>

#include "winmm.h"

namespace pulse {

inline constexpr DWORD kMixerMax = 65535;
inline constexpr DWORD kMeterMax = 32767;

[[nodiscard]] pa_volume_t volumeFromMixer(DWORD value);
[[nodiscard]] DWORD mixerFromVolume(pa_volume_t volume);
// A level of the peak stream (1.0 full scale; a PipeWire server may report more) as a meter value.
[[nodiscard]] DWORD meterFromLevel(float level);

[[nodiscard]] bool channelCountAccepted(DWORD count, unsigned deviceChannels);
// The count must be accepted (channelCountAccepted).
void readVolume(const pa_cvolume& volume, const pa_channel_map& map, DWORD count, DWORD* values);
[[nodiscard]] pa_cvolume writtenVolume(const pa_cvolume& current, const pa_channel_map& map, DWORD count,
                                       const DWORD* values);
void readLevels(const float* levels, const pa_channel_map& map, DWORD count, DWORD* values);

}  // namespace pulse
