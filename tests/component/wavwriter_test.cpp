/*
 * Drives the recorder through a Rig and reads each resulting WAV file back from disk. Data reaches
 * a file either from one or two ready streams, which RecordToFile writes out before it returns, or
 * from sample blocks delivered between Start and Stop. The checks rest on a 44-byte header, with
 * the file size less 8 at offset 4 and the size of the sample data at offset 40, both
 * little-endian. Further cases cover an empty name, an existing file, a switch of files during
 * capture, and files that cannot be created or extended.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QBuffer>
#include <csignal>

#include "rig.h"

namespace {

// The caller keeps ownership and hands out only get(), so the buffer must outlive the RecordToFile
// call. The data goes in before open() because QBuffer ignores setData() while it is open.
std::unique_ptr<QBuffer> streamOf(const QByteArray& bytes) {
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    buffer->seek(bytes.size());  // RecordToFile reads from the start whatever the position
    return buffer;
}

// As 13 is odd, the bytes repeat only after 256 positions, so a lost or shifted piece shows up.
// Seeds 1 and 101 keep two streams 100 apart (modulo 256) at every index, so swapped channels show
// up too.
QByteArray pattern(int size, int seed) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 13 + seed) & 0xFF);
    }
    return bytes;
}

}  // namespace

struct InterleaveCase {
    const char* name;
    TBPS bits;
    int firstSize;
    int secondSize;
};

class Interleave : public ::testing::TestWithParam<InterleaveCase> {};

TEST_P(Interleave, WritesFramesLeftThenRightOrCopiesTheFirstStream) {
    const InterleaveCase& c = GetParam();
    Rig rig;
    rig.format(c.bits, TChannels::Stereo, 22050, 8192);
    const QByteArray first = pattern(c.firstSize, 1);
    const QByteArray second = pattern(c.secondSize, 101);
    auto firstStream = streamOf(first);
    auto secondStream = streamOf(second);
    const QString name = rig.path("streams.wav");
    ASSERT_TRUE(rig.recorder().RecordToFile(name, firstStream.get(), secondStream.get()));
    // No Stop is needed here: the stream form has already closed the file when it returns.
    EXPECT_FALSE(rig.recorder().FileOpen());

    QByteArray expected;
    // Equal sizes select interleaving, and a frame takes one sample of `width` bytes from each
    // stream. With 1002 and 1000 bytes the second stream is left out and the file holds the first
    // one's 1002 bytes unchanged.
    if (c.firstSize == c.secondSize) {
        const int width = c.bits == TBPS::_16 ? 2 : 1;
        // The division drops an incomplete last sample: 1001 bytes at width 2 give 500 frames, so
        // 2000 bytes are expected. Two empty streams count as equal and leave just the header.
        for (int frame = 0; frame < c.firstSize / width; ++frame) {
            expected += first.mid(frame * width, width);
            expected += second.mid(frame * width, width);
        }
    } else {
        expected = first;
    }
    const QByteArray bytes = Rig::readFile(name);
    ASSERT_EQ(bytes.size(), 44 + expected.size());
    EXPECT_EQ(bytes.mid(44), expected);
    EXPECT_EQ(Rig::le32(bytes, 4), static_cast<std::uint32_t>(bytes.size() - 8));
    EXPECT_EQ(Rig::le32(bytes, 40), static_cast<std::uint32_t>(expected.size()));
}

// The lambda turns the name field into the test's suffix, so names must be unique and hold only
// letters, digits or underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Cases, Interleave,
                         ::testing::Values(InterleaveCase{"sixteenBit501Frames", TBPS::_16, 1002, 1002},
                                           InterleaveCase{"eightBit1001Frames", TBPS::_8, 1001, 1001},
                                           InterleaveCase{"sixteenBitOddSize", TBPS::_16, 1001, 1001},
                                           InterleaveCase{"exactlyOneStagingBuffer", TBPS::_16, 500, 500},
                                           InterleaveCase{"sizesDifferCopiesFirst", TBPS::_16, 1002, 1000},
                                           InterleaveCase{"emptyStreams", TBPS::_8, 0, 0}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(WavWriter, OneStreamIsCopiedAndTheFileFinished) {
    Rig rig;
    const QByteArray data = pattern(200000, 7);
    auto stream = streamOf(data);
    const QString name = rig.path("copy.wav");
    ASSERT_TRUE(rig.recorder().RecordToFile(name, stream.get()));
    const QByteArray bytes = Rig::readFile(name);
    EXPECT_EQ(bytes.mid(44), data);
    EXPECT_EQ(Rig::le32(bytes, 40), 200000u);
}

TEST(WavWriter, EmptyNameMakesNoFileAndCaptureGoesOn) {
    Rig rig;
    rig.format(TBPS::_8, TChannels::Mono, 8000, 100);
    rig.recorder().SetTriggered(true);
    int calls = 0;
    rig.audio.OnRecord = [&](QObject*, char*, char*, WORD) { ++calls; };
    // An empty name counts as success, yet no file mode is entered; the blocks below still reach
    // OnRecord.
    ASSERT_TRUE(rig.recorder().RecordToFile(QString()));
    EXPECT_FALSE(rig.recorder().FileOpen());
    ASSERT_TRUE(rig.recorder().Start());
    rig.deliverBlocks(3);
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(rig.recorder().Stop());
    EXPECT_TRUE(QDir(rig.dir.path()).isEmpty());
}

TEST(WavWriter, AnExistingFileIsTruncatedAndRewritten) {
    Rig rig;
    const QString name = rig.path("again.wav");
    {
        // The inner scope closes the old file, flushing its 100000 bytes to disk before the
        // recorder opens the same name.
        QFile old(name);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(100000, 'x'));
    }
    ASSERT_TRUE(rig.recorder().RecordToFile(name));
    ASSERT_TRUE(rig.recorder().Stop());
    const QByteArray bytes = Rig::readFile(name);
    // Stop without a Start still leaves a complete header. Any remainder of the old content would
    // make the file longer than 44 bytes.
    ASSERT_EQ(bytes.size(), 44);
    EXPECT_EQ(bytes.left(4), QByteArray("RIFF"));
}

TEST(WavWriter, ANewFileWhileOneIsOpenFinishesTheFirst) {
    Rig rig;
    rig.format(TBPS::_8, TChannels::Mono, 8000, 100);
    rig.recorder().SetTriggered(true);
    const QString first = rig.path("first.wav");
    ASSERT_TRUE(rig.recorder().RecordToFile(first));
    ASSERT_TRUE(rig.recorder().Start());
    rig.deliverBlocks(2);
    const QString second = rig.path("second.wav");
    // The capture keeps running across the switch. Blocks are 100 bytes (100 samples, 8-bit mono),
    // so the first file ends at 44 + 200 bytes and the third block goes to the second file alone.
    ASSERT_TRUE(rig.recorder().RecordToFile(second));
    rig.deliverBlocks(1);
    ASSERT_TRUE(rig.recorder().Stop());
    const QByteArray a = Rig::readFile(first);
    const QByteArray b = Rig::readFile(second);
    EXPECT_EQ(a.size(), 244);
    EXPECT_EQ(Rig::le32(a, 40), 200u);
    EXPECT_EQ(b.size(), 144);
    EXPECT_EQ(Rig::le32(b, 40), 100u);
}

TEST(WavWriter, AFileThatCannotBeCreatedLeavesTheRecorderOutOfFileMode) {
    Rig rig;
    // The parent folder does not exist, and opening a file for writing does not create it.
    const QString name = rig.path("missing-folder/x.wav");
    EXPECT_FALSE(rig.recorder().RecordToFile(name));
    EXPECT_TRUE(rig.audio.FErrorText.startsWith(QStringLiteral("Datei %1 kann nicht erstellt werden").arg(name)))
        << rig.audio.FErrorText.toStdString();
    EXPECT_FALSE(rig.recorder().FileOpen());
}

// A disk that fills up mid-recording: the capture stops, the file keeps the whole frames that reached it
// with matching sizes, and the owner is told why.
TEST(WavWriter, AFailedAppendStopsTheCaptureAndKeepsWhatReachedTheDisk) {
    Rig rig;
    rig.format(TBPS::_16, TChannels::Stereo, 8000, 100);  // 400-byte blocks
    rig.recorder().SetTriggered(true);
    int errors = 0;
    rig.audio.OnRecordError = [&](QObject*) { ++errors; };
    const QString name = rig.path("full.wav");
    ASSERT_TRUE(rig.recorder().RecordToFile(name));
    ASSERT_TRUE(rig.recorder().Start());
    rig.deliverBlocks(2);

    // The file may grow to 44 + 800 + 150 bytes: the third block is cut short, the fourth refused.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process; when it is ignored, the write beyond the limit fails
    // with an error the recorder can handle.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit drops, so the process may raise it again without privileges. It applies
    // to the whole process, hence the restore before the checks that can leave the test early.
    small.rlim_cur = 44 + 800 + 150;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    rig.deliverBlocks(2);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    // Two blocks were delivered under the limit but one error is reported, since the first failure
    // already ends the capture.
    EXPECT_EQ(errors, 1);
    EXPECT_FALSE(rig.recorder().DeviceOpen());
    EXPECT_FALSE(rig.recorder().FileOpen());
    EXPECT_TRUE(rig.audio.FErrorText.startsWith(QStringLiteral("Error writing to file ") + name))
        << rig.audio.FErrorText.toStdString();
    const QByteArray bytes = Rig::readFile(name);
    ASSERT_EQ(bytes.size(), 44 + 800 + 148);  // whole frames of 4 bytes only
    EXPECT_EQ(Rig::le32(bytes, 4), static_cast<std::uint32_t>(bytes.size() - 8));
    // Of the 150 bytes that fit from the third block, 148 make whole 4-byte frames: 800 + 148 =
    // 948 bytes, or 237 frames.
    EXPECT_EQ(Rig::le32(bytes, 40), 948u);
    EXPECT_EQ(Rig::samplesOf(bytes, 44), rig.fed(0, 237));
}

// While a recording grows, the header is a valid WAV header at every moment: right after creation it
// describes the empty file, and after each block it describes everything written but at most the last
// second (8000 bytes at 8 kHz, 8-bit mono), in whole frames. The finished file is described exactly.
TEST(WavWriter, TheHeaderFollowsTheRecordingWithinASecond) {
    Rig rig;
    rig.format(TBPS::_8, TChannels::Mono, 8000, 700);  // 700-byte blocks: seconds end inside blocks
    rig.recorder().SetTriggered(true);
    const QString name = rig.path("growing.wav");
    ASSERT_TRUE(rig.recorder().RecordToFile(name));
    QByteArray bytes = Rig::readFile(name);
    ASSERT_EQ(bytes.size(), 44);
    EXPECT_EQ(Rig::le32(bytes, 4), 36u);
    EXPECT_EQ(Rig::le32(bytes, 40), 0u);

    ASSERT_TRUE(rig.recorder().Start());
    std::uint32_t described = 0;
    int updates = 0;
    for (int block = 1; block <= 40; ++block) {
        rig.deliverBlocks(1);
        bytes = Rig::readFile(name);
        const std::uint32_t written = 700u * static_cast<std::uint32_t>(block);
        ASSERT_EQ(bytes.size(), static_cast<qsizetype>(44 + written));
        const std::uint32_t data = Rig::le32(bytes, 40);
        SCOPED_TRACE("block " + std::to_string(block) + ", data size " + std::to_string(data));
        EXPECT_LE(data, written);
        // After block 11 a header still saying 0 passes, with 7700 bytes undescribed; block 12
        // makes 8400, so it must have moved by then.
        EXPECT_LT(written - data, 8000u);
        EXPECT_EQ(Rig::le32(bytes, 4), data + 36);
        updates += data != described ? 1 : 0;
        described = data;
    }
    // 28000 bytes are 3.5 s: three updates, not one per block.
    EXPECT_EQ(updates, 3);
    ASSERT_TRUE(rig.recorder().Stop());
    bytes = Rig::readFile(name);
    // Stop also describes the tail that was too short to trigger another update.
    EXPECT_EQ(Rig::le32(bytes, 40), 28000u);
    EXPECT_EQ(Rig::le32(bytes, 4), 28036u);
}
