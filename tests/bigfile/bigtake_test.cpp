// A take across the real 4 GiB limit of a WAV file, on the virtual card's hand-stepped clock, which delivers
// as fast as the disk takes it: the first file ends full at the limit, the second goes on with the very next
// frame, and the two joined are the card's signal without a frame lost or doubled.
#include <gtest/gtest.h>

#include <QFile>
#include <QStorageInfo>

#include "rig.h"

namespace {

// The card loops a clip of this many frames: prime, so that neither a block nor the cut falls on its start.
constexpr int kClipFrames = 997;
// The largest block whose byte count the recorder takes (16-bit stereo).
constexpr WORD kBlockFrames = 16383;
constexpr std::uint64_t kBlockBytes = kBlockFrames * 4ull;
// The data the first file holds: whole frames up to 4 GiB - 1 bytes, header included.
constexpr std::uint64_t kFirstFileData = (kWavMaxFileSize - 44) / 4 * 4;
// Enough blocks to fill the first file and put a good megabyte into the second.
constexpr std::uint64_t kBlocks = kFirstFileData / kBlockBytes + 20;
constexpr qint64 kReadChunk = 4 << 20;

}  // namespace

TEST(BigTake, GoesOverTheFourGibibyteLimitIntoTheNextFileWithoutAFrameLost) {
    Rig rig(cardWithSamples(rampSamples(kClipFrames, 2), 2));
    const qint64 free = QStorageInfo(rig.dir.path()).bytesAvailable();
    ASSERT_GT(free, 5'000'000'000) << "the test writes 4.3 GB into " << rig.dir.path().toStdString();
    rig.format(TBPS::_16, TChannels::Stereo, 44100, kBlockFrames);
    rig.recorder().SetTriggered(true);
    EXPECT_EQ(rig.recorder().MaxFileSize(), 0xFFFFFFFFu);
    ASSERT_TRUE(rig.recorder().RecordToFile(rig.path("take.wav")));
    ASSERT_TRUE(rig.recorder().Start());
    int errors = 0;
    rig.audio.OnRecordError = [&](QObject*) { ++errors; };
    for (std::uint64_t block = 0; block < kBlocks && errors == 0; ++block) {
        rig.deliverBlocks(1);
    }
    ASSERT_TRUE(rig.recorder().Stop()) << rig.audio.FErrorText.toStdString();
    ASSERT_EQ(errors, 0) << rig.audio.FErrorText.toStdString();

    const auto& files = rig.recorder().TakeFiles();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].path, rig.path("take.wav"));
    EXPECT_EQ(files[1].path, rig.path("take-2.wav"));
    EXPECT_EQ(files[0].dataBytes, kFirstFileData);
    EXPECT_EQ(files[1].dataBytes, kBlocks * kBlockBytes - kFirstFileData);

    // The card's signal, one clip and a read's worth on: the frames from any point of the loop on.
    const std::vector<std::int16_t> looped =
        rig.card.expectedSamples(0, 0, kClipFrames + kReadChunk / 4, 2, rig.recorder().SampleRate());
    const auto* reference = reinterpret_cast<const char*>(looped.data());
    std::uint64_t frame = 0;
    for (const auto& take : files) {
        QFile file(take.path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray header = file.read(44);
        ASSERT_EQ(header.size(), 44);
        EXPECT_EQ(Rig::le32(header, 4), static_cast<std::uint32_t>(take.dataBytes + 36)) << take.path.toStdString();
        EXPECT_EQ(Rig::le32(header, 40), static_cast<std::uint32_t>(take.dataBytes)) << take.path.toStdString();
        EXPECT_EQ(static_cast<std::uint64_t>(file.size()), 44 + take.dataBytes);
        for (;;) {
            const QByteArray chunk = file.read(kReadChunk);
            if (chunk.isEmpty()) {
                break;
            }
            ASSERT_EQ(chunk.size() % 4, 0);
            const char* expected = reference + (frame % kClipFrames) * 4;
            ASSERT_EQ(std::memcmp(chunk.constData(), expected, static_cast<std::size_t>(chunk.size())), 0)
                << "in " << take.path.toStdString() << " within the " << chunk.size() << " bytes from frame " << frame
                << " of the take";
            frame += static_cast<std::uint64_t>(chunk.size()) / 4;
        }
        file.close();
        QFile::remove(take.path);
    }
    EXPECT_EQ(frame, kBlocks * kBlockFrames);
}
