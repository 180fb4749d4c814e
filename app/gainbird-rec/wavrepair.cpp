#include "wavrepair.h"

#include <QByteArray>
#include <QFile>
#include <algorithm>
#include <cstring>

#include "wavfile.h"

namespace {

std::uint32_t le32(const QByteArray& bytes, int offset) {
    return getLittleEndian32(reinterpret_cast<const std::uint8_t*>(bytes.constData()) + offset);
}

std::uint16_t le16(const QByteArray& bytes, int offset) {
    return getLittleEndian16(reinterpret_cast<const std::uint8_t*>(bytes.constData()) + offset);
}

// Why `header` is not the 44-byte PCM header this mends, or empty when it is.
QString headerFault(const QByteArray& header) {
    if (header.size() < static_cast<qsizetype>(kWavHeaderSize)) {
        return QStringLiteral("shorter than a 44-byte WAV header");
    }
    if (header.left(4) != "RIFF" || header.mid(8, 4) != "WAVE") {
        return QStringLiteral("not a RIFF/WAVE file");
    }
    if (header.mid(12, 4) != "fmt " || le32(header, 16) != 16) {
        return QStringLiteral("no 16-byte \"fmt \" chunk at byte 12");
    }
    if (le16(header, 20) != WAVE_FORMAT_PCM) {
        return QStringLiteral("format tag %1 is not PCM (1)").arg(le16(header, 20));
    }
    if (le16(header, 32) == 0) {
        return QStringLiteral("block align 0");
    }
    if (header.mid(36, 4) != "data") {
        return QStringLiteral("no \"data\" chunk at byte 36");
    }
    return {};
}

}  // namespace

WavRepair repairWavFile(const QString& path) {
    WavRepair result;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly)) {
        result.error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return result;
    }
    const QByteArray header = file.read(kWavHeaderSize);
    if (const QString fault = headerFault(header); !fault.isEmpty()) {
        result.error = QStringLiteral("%1: %2; only a PCM WAV file with a 44-byte header is mended").arg(path, fault);
        return result;
    }
    const std::uint16_t blockAlign = le16(header, 32);
    // The data size field holds 32 bits: a longer file is described as far as it can be.
    const std::uint64_t dataBytes =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(file.size()) - kWavHeaderSize, 0xFFFFFFFFull - 36);
    result.frames = dataBytes / blockAlign;
    result.strayBytes = static_cast<std::uint64_t>(file.size()) - kWavHeaderSize - result.frames * blockAlign;
    result.sampleRate = le32(header, 24);

    std::array<std::uint8_t, kWavHeaderSize> mended{};
    std::copy(header.begin(), header.end(), mended.begin());
    setWavSizes(mended, kWavHeaderSize + result.frames * blockAlign);
    result.changed = std::memcmp(mended.data(), header.constData(), kWavHeaderSize) != 0;
    if (result.changed) {
        if (!file.seek(0) ||
            file.write(reinterpret_cast<const char*>(mended.data()), kWavHeaderSize) !=
                static_cast<qint64>(kWavHeaderSize) ||
            !file.flush()) {
            result.error = QStringLiteral("%1: %2").arg(path, file.errorString());
            return result;
        }
    }
    file.close();
    if (file.error() != QFileDevice::NoError) {
        result.error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return result;
    }
    result.ok = true;
    return result;
}
