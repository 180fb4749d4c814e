// Mending a WAV file whose recording was cut off (a crash, a power cut, a killed recorder of any make) before
// its size fields were brought up to date.
//
// The file's chunks are walked from the start. A file whose sizes agree with its chunks is left byte for byte
// as it is: chunks before the data ("fact", "LIST", "JUNK", a longer "fmt "), chunks after it, an odd data size
// followed by its pad byte, bytes after the RIFF chunk such as an appended tag. Only a data chunk that the
// file cuts off is mended:
// - its size runs past the end of the file (a recorder that wrote the largest sizes, or those it planned);
// - or it is followed by bytes that are no chunk (samples written after the size was last set, as a recorder
//   that brings its sizes up to date now and then leaves them when it is killed).
// Then the data size is set to the whole frames the file holds after the data chunk's header, and the RIFF
// size to the end of those frames (and of the pad byte that follows an odd size); bytes of a partial frame
// are left but not described. Nothing else changes.
//
// Only a regular file is touched (a fifo or a device is refused at once, never waited on), and only a
// RIFF/WAVE file with a PCM "fmt " chunk before its data chunk. A chunk before the data that the file cuts off
// is refused: what is missing cannot be told.
#pragma once

#include <QString>
#include <cstdint>

struct WavRepair {
    bool ok = false;
    // Whole frames the data size describes (now, or already).
    std::uint64_t frames = 0;
    std::uint32_t sampleRate = 0;
    // Bytes of a partial frame after the described data, left in the file.
    std::uint64_t strayBytes = 0;
    bool changed = false;
    QString error;
};

[[nodiscard]] WavRepair repairWavFile(const QString& path);
