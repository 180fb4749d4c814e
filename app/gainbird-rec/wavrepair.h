// Mending a PCM WAV file whose recording was cut off (a crash, a power cut, a killed recorder of any make)
// before its two size fields were written: they are set from the file's real length. Only the layout
// Gainbird writes is touched: a 44-byte header of "RIFF", "WAVE", a 16-byte "fmt " chunk of format tag 1
// (PCM) and a "data" chunk at byte 36. Anything else is refused and left as it is.
#pragma once

#include <QString>
#include <cstdint>

struct WavRepair {
    bool ok = false;
    // Whole frames the data size now describes; bytes of a partial frame at the end are left but not
    // described.
    std::uint64_t frames = 0;
    std::uint32_t sampleRate = 0;
    std::uint64_t strayBytes = 0;
    bool changed = false;
    QString error;
};

[[nodiscard]] WavRepair repairWavFile(const QString& path);
