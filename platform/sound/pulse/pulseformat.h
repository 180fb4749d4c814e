// Wave formats, result codes and names in the server's terms.
#pragma once

#include <pulse/pulseaudio.h>

#include <cstddef>
#include <optional>
#include <string>

#include "winmm.h"

namespace pulse {

// The server's sample format for a PCM format record: 8-bit unsigned, or 16-, 24- or 32-bit signed little-endian
// samples, any channel count and rate the server takes. nullopt for anything else (not PCM, other sample
// sizes, a block size or byte rate that does not match, or a format the server would refuse).
[[nodiscard]] std::optional<pa_sample_spec> sampleSpecOf(const WAVEFORMATEX& format);

// The channel map that goes with a PCM format record of `channels` channels (mono, front-left/front-right, ...).
[[nodiscard]] pa_channel_map channelMapOf(unsigned channels);

// The result code for a server error met while opening a stream: a device that is not there (or went away)
// or a lost server is MMSYSERR_NODRIVER, a format or setting the server refuses WAVERR_BADFORMAT, a busy device
// MMSYSERR_ALLOCATED, everything else MMSYSERR_ERROR.
[[nodiscard]] MMRESULT openResultOf(int error);

// Copies a server name (UTF-8) into a record's name field of `capacity` bytes, always terminated and cut at a
// character boundary, so that a long name never ends in half a character.
void copyName(char* target, std::size_t capacity, const std::string& name);

}  // namespace pulse
