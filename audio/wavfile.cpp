/*
 * Builds the WAV header in memory and converts its numbers byte by byte, so the result does not
 * depend on the machine's byte order. wavHeader lays out the fields with zero sizes, and
 * setWavSizes can then refresh the two sizes as often as needed without touching the rest.
 */
#include "wavfile.h"

#include <cstring>

namespace {

void putLittleEndian16(std::uint8_t* out, std::uint16_t value) {
    out[0] = static_cast<std::uint8_t>(value & 0xFF);
    out[1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

void putLittleEndian32(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::uint32_t getLittleEndian32(const std::uint8_t* in) {
    // Each byte is widened before the shift; a top byte of 0x80 or more would not fit a signed int
    // when shifted by 24.
    return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
           static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

std::uint16_t getLittleEndian16(const std::uint8_t* in) {
    return static_cast<std::uint16_t>(in[0] | in[1] << 8);
}

std::array<std::uint8_t, kWavHeaderSize> wavHeader(WORD channels, WORD sampleRate, const WAVEFORMATEX& format) {
    std::array<std::uint8_t, kWavHeaderSize> header{};
    std::uint8_t* p = header.data();
    std::memcpy(p + 0, "RIFF", 4);
    putLittleEndian32(p + 4, 0);
    std::memcpy(p + 8, "WAVE", 4);
    std::memcpy(p + 12, "fmt ", 4);
    // The length of the format fields that follow, bytes 20 to 35.
    putLittleEndian32(p + 16, 16);
    putLittleEndian16(p + 20, WAVE_FORMAT_PCM);
    putLittleEndian16(p + 22, channels);
    putLittleEndian16(p + 24, sampleRate);
    putLittleEndian16(p + 26, 0);
    putLittleEndian32(p + 28, format.nAvgBytesPerSec);
    putLittleEndian16(p + 32, format.nBlockAlign);
    putLittleEndian16(p + 34, format.wBitsPerSample);
    std::memcpy(p + 36, "data", 4);
    putLittleEndian32(p + 40, 0);
    return header;
}

WavSizes wavSizesFor(std::uint64_t fileSize) {
    // A file of 100 bytes gives 92 and 56. Below 44 bytes the unsigned subtraction would wrap to a
    // huge data size.
    const auto riff = static_cast<std::uint32_t>(fileSize - 8);
    return {riff, riff - 36};
}

void setWavSizes(std::array<std::uint8_t, kWavHeaderSize>& header, std::uint64_t fileSize) {
    const WavSizes sizes = wavSizesFor(fileSize);
    putLittleEndian32(header.data() + kWavRiffSizeOffset, sizes.riff);
    putLittleEndian32(header.data() + kWavDataSizeOffset, sizes.data);
}
