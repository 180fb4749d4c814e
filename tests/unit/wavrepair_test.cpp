// gainbird-rec --repair: a WAV file whose sizes agree with its chunks is left byte for byte as it is; only a
// cut-off last data chunk is mended, to the whole frames the file holds; anything but a regular PCM WAV file
// is refused and left untouched, a fifo without being waited on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <vector>

#include "wavrepair.h"

namespace {

QByteArray le32(std::uint32_t value) {
    QByteArray bytes(4, '\0');
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

QByteArray le16(std::uint16_t value) {
    QByteArray bytes(2, '\0');
    std::memcpy(bytes.data(), &value, 2);
    return bytes;
}

std::uint32_t field(const QByteArray& bytes, qsizetype offset) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.constData() + offset, 4);
    return value;
}

// A chunk with its pad byte after an odd size; `size` overrides the size field.
QByteArray chunk(const char* id, const QByteArray& body, std::optional<std::uint32_t> size = std::nullopt) {
    QByteArray bytes = QByteArray(id, 4) + le32(size.value_or(static_cast<std::uint32_t>(body.size()))) + body;
    if (body.size() % 2 != 0) {
        bytes += '\0';
    }
    return bytes;
}

// A PCM "fmt " chunk; `extra` bytes follow the 16 (a cbSize field, as some writers add).
QByteArray fmt(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, std::uint16_t tag = 1, int extra = 0) {
    const auto align = static_cast<std::uint16_t>(channels * bits / 8);
    return chunk("fmt ", le16(tag) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits) +
                             QByteArray(extra, '\0'));
}

QByteArray stereo16() {
    return fmt(2, 8000, 16);
}

QByteArray mono8() {
    return fmt(1, 8000, 8);
}

// "RIFF" + size + "WAVE" + `chunks`; the RIFF size is the true one unless given.
QByteArray riff(const QByteArray& chunks, std::optional<std::uint32_t> size = std::nullopt) {
    return "RIFF" + le32(size.value_or(static_cast<std::uint32_t>(chunks.size() + 4))) + "WAVE" + chunks;
}

QByteArray samples(int count) {
    QByteArray bytes(count, '\0');
    for (int i = 0; i < count; ++i) {
        bytes[i] = static_cast<char>(0x80 + (i * 37) % 61);  // never a chunk's printable name
    }
    return bytes;
}

QByteArray list() {
    return chunk("LIST", "INFOISFT" + le32(9) + QByteArray("Gainbird\0", 9));
}

struct Files {
    QTemporaryDir dir;
    QString write(const QByteArray& bytes) {
        const QString path = dir.filePath(QStringLiteral("f.wav"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }
    static QByteArray read(const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
};

}  // namespace

TEST(WavRepair, FilesWhoseSizesAgreeWithTheirChunksAreLeftByteForByte) {
    struct Case {
        const char* name;
        QByteArray bytes;
        std::uint64_t frames;
    };
    // A data chunk that ends the file without its pad byte, as some writers leave it.
    QByteArray noPad = riff(mono8() + chunk("data", samples(4001)));
    noPad.chop(1);
    const std::vector<Case> cases = {
        {"asGainbirdFinishesIt", riff(stereo16() + chunk("data", samples(4000))), 1000},
        {"emptyData", riff(stereo16() + chunk("data", {})), 0},
        {"listAfterTheData", riff(stereo16() + chunk("data", samples(4000)) + list()), 1000},
        {"oddDataSizeWithItsPadByte", riff(mono8() + chunk("data", samples(4001))), 4001},
        {"oddDataSizePadThenList", riff(mono8() + chunk("data", samples(4001)) + list()), 4001},
        {"oddDataSizeWithoutPadByte", noPad, 4001},
        {"factChunkBeforeTheData", riff(stereo16() + chunk("fact", le32(1000)) + chunk("data", samples(4000))), 1000},
        {"chunksBeforeFmtAndData",
         riff(chunk("JUNK", QByteArray(28, '\0')) + list() + stereo16() + chunk("bext", samples(7)) +
              chunk("data", samples(4000))),
         1000},
        {"fmtOf18Bytes", riff(fmt(2, 8000, 16, 1, 2) + chunk("data", samples(4000))), 1000},
        {"tagAppendedAfterTheRiffChunk",
         riff(stereo16() + chunk("data", samples(4000))) + "ID3" + QByteArray("\x04\x00\x00\x00\x00\x00\x10", 7) +
             QByteArray(16, '\0'),
         1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Files files;
        const QString path = files.write(c.bytes);
        const WavRepair result = repairWavFile(path);
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        EXPECT_FALSE(result.changed);
        EXPECT_EQ(result.frames, c.frames);
        EXPECT_EQ(result.sampleRate, 8000u);
        EXPECT_EQ(Files::read(path), c.bytes);
    }
}

TEST(WavRepair, ACutOffLastDataChunkIsSetToTheWholeFramesTheFileHolds) {
    struct Case {
        const char* name;
        QByteArray head;  // everything before the data chunk's size field
        std::uint32_t riffSize;
        std::uint32_t dataSize;
        int sampleBytes;
        std::uint64_t frames;
        std::uint64_t strayBytes;
    };
    const QByteArray plain = "WAVE" + stereo16() + "data";
    const QByteArray withChunks = "WAVE" + stereo16() + chunk("fact", le32(0)) + list() + "data";
    const std::vector<Case> cases = {
        // Killed before any size was written: 1000 frames of 4 bytes and 3 bytes of a frame cut short.
        {"bothSizesZero", plain, 0, 0, 4003, 1000, 3},
        // Killed a while after the last update of the sizes (100 frames then, 1000 now).
        {"sizesOfAnEarlierUpdate", plain, 36 + 400, 400, 4000, 1000, 0},
        // A streamed recording saved to a file: both sizes at their largest.
        {"sizesAtTheirLargest", plain, 0xFFFFFFFF, 0xFFFFFFDB, 4002, 1000, 2},
        // A header written for a length the recording never reached.
        {"sizeOfAPlannedLength", plain, 36 + 80000, 80000, 4000, 1000, 0},
        {"chunksBeforeTheData", withChunks, 0, 0, 4001, 1000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Files files;
        const QByteArray data = samples(c.sampleBytes);
        const QByteArray bytes = "RIFF" + le32(c.riffSize) + c.head + le32(c.dataSize) + data;
        const QString path = files.write(bytes);
        const WavRepair result = repairWavFile(path);
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        EXPECT_TRUE(result.changed);
        EXPECT_EQ(result.frames, c.frames);
        EXPECT_EQ(result.strayBytes, c.strayBytes);
        const QByteArray mended = Files::read(path);
        const qsizetype dataField = 8 + c.head.size();
        const auto dataBytes = static_cast<std::uint32_t>(c.frames * 4);
        EXPECT_EQ(field(mended, dataField), dataBytes);
        // The RIFF size covers everything up to the end of the described frames.
        EXPECT_EQ(field(mended, 4), static_cast<std::uint32_t>(dataField + 4 + dataBytes - 8));
        // Nothing but the two fields changed.
        EXPECT_EQ(mended.size(), bytes.size());
        EXPECT_EQ(mended.mid(8, dataField - 8), bytes.mid(8, dataField - 8));
        EXPECT_EQ(mended.mid(dataField + 4), data);

        const WavRepair again = repairWavFile(path);
        ASSERT_TRUE(again.ok) << again.error.toStdString();
        EXPECT_FALSE(again.changed);
        EXPECT_EQ(Files::read(path), mended);
    }
}

// An odd number of 8-bit mono samples: the data size stays odd, and a byte after it is its pad byte, counted by
// the RIFF size but not as a sample.
TEST(WavRepair, AnOddDataSizeKeepsTheByteAfterItAsItsPad) {
    Files files;
    const QByteArray head = "RIFF" + le32(0) + "WAVE" + mono8() + "data" + le32(0);
    for (const int count : {1001, 1002}) {
        SCOPED_TRACE(count);
        const QString path = files.write(head + samples(count));
        const WavRepair result = repairWavFile(path);
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        const QByteArray mended = Files::read(path);
        EXPECT_EQ(field(mended, head.size() - 4), static_cast<std::uint32_t>(count));
        EXPECT_EQ(field(mended, 4), static_cast<std::uint32_t>(head.size() - 8 + count));
        EXPECT_EQ(result.frames, static_cast<std::uint64_t>(count));
    }
}

TEST(WavRepair, RefusesWhatIsNoPcmWavFileAndLeavesItAsItWas) {
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* reason;
    };
    QByteArray cutList = riff(stereo16() + chunk("LIST", samples(40)));
    cutList.chop(20);
    const std::vector<Case> cases = {
        {"notRiff", "RIFX" + riff(stereo16() + chunk("data", samples(40))).mid(4), "not a RIFF/WAVE file"},
        {"notWave", riff(stereo16() + chunk("data", samples(40))).replace(8, 4, "AVI "), "not a RIFF/WAVE file"},
        {"shorterThanARiffHeader", QByteArray("RIFF\0\0\0\0WA", 10), "shorter than a RIFF header"},
        {"noFmtBeforeTheData", riff(chunk("data", samples(40)) + stereo16()), "no \"fmt \" chunk before"},
        {"noDataChunk", riff(stereo16() + list()), "no \"data\" chunk"},
        {"floatFormat", riff(fmt(2, 8000, 32, 3) + chunk("data", samples(40))), "format tag 3 is not PCM (1)"},
        {"blockAlignZero", riff(fmt(0, 8000, 16) + chunk("data", samples(40))), "block align 0"},
        {"fmtShorterThan16Bytes", riff(chunk("fmt ", QByteArray(14, '\1')) + chunk("data", samples(40))),
         "fewer than 16"},
        {"aCutOffChunkBeforeTheData", cutList, "\"LIST\" chunk at byte 36 is cut off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Files files;
        const QString path = files.write(c.bytes);
        const WavRepair result = repairWavFile(path);
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.error.contains(QLatin1String(c.reason))) << result.error.toStdString();
        EXPECT_EQ(Files::read(path), c.bytes);
    }
}

// A fifo is refused at once, whether or not anyone writes to it (the test's timeout catches a wait); so are a
// folder, a device and a missing file.
TEST(WavRepair, RefusesAnythingButARegularFileWithoutWaiting) {
    Files files;
    const QString fifo = files.dir.filePath(QStringLiteral("fifo.wav"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct {
        QString path;
        const char* reason;
    } cases[] = {
        {fifo, "not a regular file (a fifo)"},
        {files.dir.path(), "a folder"},
        {QStringLiteral("/dev/null"), "not a regular file (a device)"},
        {files.dir.filePath(QStringLiteral("none.wav")), "No such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const WavRepair result = repairWavFile(c.path);
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.error.contains(QLatin1String(c.reason))) << result.error.toStdString();
    }
    EXPECT_FALSE(QFile::exists(files.dir.filePath(QStringLiteral("none.wav"))));
}
