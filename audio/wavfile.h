// The PCM WAV file layout the recorder writes: a 44-byte RIFF header with one "fmt " and one "data" chunk,
// then the sample bytes. While a recording grows, the recorder brings both size fields up to date about once
// a second (so a file cut off by a crash still describes nearly all of itself); when it is finished they are
// written from the file's real size.
#pragma once

#include <array>
#include <cstdint>

#include "winmm.h"

inline constexpr std::uint32_t kWavHeaderSize = 44;
inline constexpr std::uint32_t kWavRiffSizeOffset = 4;
inline constexpr std::uint32_t kWavDataSizeOffset = 40;
// The RIFF and data sizes are 32-bit fields: a file must stay within 4 GiB - 1 bytes to describe itself.
inline constexpr std::uint64_t kWavMaxFileSize = 0xFFFFFFFFull;

// The 44 header bytes with both sizes 0. `channels` and `sampleRate` as the recorder's properties give
// them (the rate is a 16-bit field followed by a zero half); byte rate, block align and bits per sample as
// `format` gives them.
[[nodiscard]] std::array<std::uint8_t, kWavHeaderSize> wavHeader(WORD channels, WORD sampleRate,
                                                                 const WAVEFORMATEX& format);

// The two size fields of a finished file of `fileSize` bytes: RIFF size (file size - 8) and data size
// (file size - 44), each as the 32-bit field holds it.
struct WavSizes {
    std::uint32_t riff;
    std::uint32_t data;
};
[[nodiscard]] WavSizes wavSizesFor(std::uint64_t fileSize);

// Stores the two size fields of a file of `fileSize` bytes in `header`.
void setWavSizes(std::array<std::uint8_t, kWavHeaderSize>& header, std::uint64_t fileSize);

// Stores `value` little-endian in four bytes at `out`.
void putLittleEndian32(std::uint8_t* out, std::uint32_t value);
// The little-endian number in the four (two) bytes at `in`.
[[nodiscard]] std::uint32_t getLittleEndian32(const std::uint8_t* in);
[[nodiscard]] std::uint16_t getLittleEndian16(const std::uint8_t* in);
