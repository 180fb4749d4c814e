// gainbird-rec --repair: the two size fields of a cut-off PCM WAV file are set from its length, in whole
// frames; anything but a 44-byte PCM header is refused and left untouched.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstring>

#include "audiotypes.h"
#include "wavfile.h"
#include "wavrepair.h"

namespace {

// A 16-bit stereo 8000 Hz header (block align 4) with both sizes 0, as a killed recorder leaves it.
QByteArray cutHeader() {
    const auto header = wavHeader(2, 8000, makeWaveFormat(TChannels::Stereo, TBPS::_16, 8000));
    return QByteArray(reinterpret_cast<const char*>(header.data()), static_cast<qsizetype>(header.size()));
}

std::uint32_t le32(const QByteArray& bytes, int offset) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.constData() + offset, 4);
    return value;
}

struct Files {
    QTemporaryDir dir;
    QString write(const QByteArray& bytes) {
        const QString path = dir.filePath(QStringLiteral("f.wav"));
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
        return path;
    }
    static QByteArray read(const QString& path) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }
};

}  // namespace

TEST(WavRepair, SetsBothSizesFromTheLengthInWholeFrames) {
    Files files;
    // 1000 frames of 4 bytes and 3 bytes of a frame cut short.
    const QByteArray data(4003, '\x11');
    const QString path = files.write(cutHeader() + data);
    const WavRepair result = repairWavFile(path);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_TRUE(result.changed);
    EXPECT_EQ(result.frames, 1000u);
    EXPECT_EQ(result.strayBytes, 3u);
    const QByteArray bytes = Files::read(path);
    EXPECT_EQ(le32(bytes, 40), 4000u);
    EXPECT_EQ(le32(bytes, 4), 4036u);
    EXPECT_EQ(bytes.mid(44), data);  // the samples are not touched
    EXPECT_EQ(bytes.mid(8, 32), cutHeader().mid(8, 32));

    // A second run finds nothing to change.
    const WavRepair again = repairWavFile(path);
    ASSERT_TRUE(again.ok);
    EXPECT_FALSE(again.changed);
}

TEST(WavRepair, RefusesAnythingButA44BytePcmHeaderAndLeavesItAsItWas) {
    struct Case {
        const char* name;
        int offset;  // the byte changed in a good header, -1 for "cut the file short"
        char value;
        const char* reason;
    };
    const Case cases[] = {
        {"notRiff", 0, 'X', "not a RIFF/WAVE file"},
        {"notWave", 8, 'X', "not a RIFF/WAVE file"},
        {"noFmtChunk", 12, 'X', "no 16-byte \"fmt \" chunk"},
        {"fmtChunkOf18Bytes", 16, 18, "no 16-byte \"fmt \" chunk"},
        {"floatFormat", 20, 3, "format tag 3 is not PCM (1)"},
        {"blockAlignZero", 32, 0, "block align 0"},
        {"noDataChunkAt36", 36, 'X', "no \"data\" chunk at byte 36"},
        {"shorterThanAHeader", -1, 0, "shorter than a 44-byte WAV header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Files files;
        QByteArray bytes = cutHeader() + QByteArray(400, '\x22');
        if (c.offset < 0) {
            bytes.truncate(40);
        } else {
            bytes[c.offset] = c.value;
        }
        const QString path = files.write(bytes);
        const WavRepair result = repairWavFile(path);
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.error.contains(QLatin1String(c.reason))) << result.error.toStdString();
        EXPECT_EQ(Files::read(path), bytes);
    }
}

TEST(WavRepair, AMissingFileIsAnError) {
    Files files;
    const WavRepair result = repairWavFile(files.dir.filePath(QStringLiteral("none.wav")));
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_FALSE(QFile::exists(files.dir.filePath(QStringLiteral("none.wav"))));
}
