/*
 * Drives the recorder through a test rig and checks how one take is split over several WAV files.
 * The common path is to set the format, trigger and limits, open the output, start, deliver blocks
 * and stop, then read the results. Limits are set before the output is opened. The split tests
 * join the sample bytes of the files and compare them with what the rig says it fed, so a lost,
 * repeated or reordered frame at a cut shows up. Other cases cover file naming, a next file that
 * cannot be made, and stream output.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>

#include "rig.h"
#include "takenames.h"

namespace {

// The sample bytes of every file of the take, joined end to end, after checking that each is a finished WAV
// file whose sizes describe it and whose sound is whole frames.
QByteArray joinedTake(const std::vector<TRecorder::TakeFile>& files, int blockAlign) {
    // The checks here are EXPECT and not ASSERT because gtest's fatal assertions only compile in
    // functions returning void.
    QByteArray joined;
    for (const TRecorder::TakeFile& file : files) {
        SCOPED_TRACE(file.path.toStdString());
        const QByteArray bytes = Rig::readFile(file.path);
        EXPECT_GE(bytes.size(), 44);
        EXPECT_EQ(bytes.left(4), QByteArray("RIFF"));
        // The RIFF size at offset 4 leaves out its own 8 bytes of tag and size, and the data size
        // at offset 40 leaves out the whole 44-byte header. A 5044-byte file must therefore hold
        // 5036 and 5000.
        EXPECT_EQ(Rig::le32(bytes, 4), static_cast<std::uint32_t>(bytes.size() - 8));
        EXPECT_EQ(Rig::le32(bytes, 40), static_cast<std::uint32_t>(bytes.size() - 44));
        EXPECT_EQ(static_cast<std::uint64_t>(bytes.size() - 44), file.dataBytes);
        EXPECT_EQ((bytes.size() - 44) % blockAlign, 0);
        joined += bytes.mid(44);
    }
    return joined;
}

// The samples are taken in host byte order, so they match a WAV file's little-endian data on a
// little-endian machine. QByteArray copies the bytes, which lets callers pass a temporary vector.
QByteArray bytesOf(const std::vector<std::int16_t>& samples) {
    return {reinterpret_cast<const char*>(samples.data()), static_cast<qsizetype>(samples.size() * 2)};
}

}  // namespace

TEST(TakeNames, TheNumberGoesBeforeTheSuffix) {
    EXPECT_EQ(numberedTakeName(QStringLiteral("take.wav"), 2), QStringLiteral("take-2.wav"));
    EXPECT_EQ(numberedTakeName(QStringLiteral("/rec/day.1/take.wav"), 12), QStringLiteral("/rec/day.1/take-12.wav"));
    // Only the last dot starts the suffix, so the number lands after "2026". In the next two cases
    // a dot in a folder name does not count, and a name that merely begins with a dot has no
    // suffix, so the number goes at the very end.
    EXPECT_EQ(numberedTakeName(QStringLiteral("take.2026.wav"), 3), QStringLiteral("take.2026-3.wav"));
    EXPECT_EQ(numberedTakeName(QStringLiteral("/rec/day.1/take"), 2), QStringLiteral("/rec/day.1/take-2"));
    EXPECT_EQ(numberedTakeName(QStringLiteral("rec/.wav"), 2), QStringLiteral("rec/.wav-2"));
}

struct CutCase {
    // Becomes part of the gtest test name, so it must be unique and hold only letters, digits or
    // underscores.
    const char* name;
    TChannels channels;
    std::uint64_t maxFileSize;    // header included
    std::uint64_t maxFileFrames;  // 0: none
    // The sample bytes of every file but the last.
    std::uint64_t fullFileBytes;
};

// Only TEST_P uses this fixture. The plain TEST cases below share its name but derive from
// ::testing::Test, so GetParam() is not available in them.
class TakeCut : public ::testing::TestWithParam<CutCase> {};

// Ten blocks of 512 frames go into files cut at the limit; joined, the files are exactly the signal the card
// fed, and every file before the last is full to the frame.
TEST_P(TakeCut, FilesJoinedAreTheUnbrokenSignal) {
    const CutCase& c = GetParam();
    const int channels = c.channels == TChannels::Stereo ? 2 : 1;
    Rig rig(cardWithSamples(rampSamples(3001, channels), channels));
    rig.format(TBPS::_16, c.channels, 44100, 512);
    rig.recorder().SetTriggered(true);
    // Both limits are set in every case, and the one reached first decides the cut. With 44 + 5000
    // bytes and 700 stereo frames, the frames win at 2800 bytes.
    rig.recorder().SetMaxFileSize(c.maxFileSize);
    rig.recorder().SetMaxFileFrames(c.maxFileFrames);
    std::vector<WORD> handed;
    rig.audio.OnRecord = [&](QObject*, char*, char*, WORD size) { handed.push_back(size); };
    int errors = 0;
    rig.audio.OnRecordError = [&](QObject*) { ++errors; };
    ASSERT_TRUE(rig.recorder().RecordToFile(rig.path("take.wav")));
    ASSERT_TRUE(rig.recorder().Start());
    rig.deliverBlocks(10);
    ASSERT_TRUE(rig.recorder().Stop());
    EXPECT_EQ(errors, 0);

    const int blockAlign = 2 * channels;
    const std::uint64_t total = 10ull * 512 * blockAlign;
    // Every block reaches the handler whole, wherever a cut divides it in the files.
    EXPECT_EQ(handed, std::vector<WORD>(10, static_cast<WORD>(512 * blockAlign)));
    const auto& files = rig.recorder().TakeFiles();
    // Division rounded up: 20480 bytes at 5000 a file give 25479 / 5000 = 5 files. At 4096 a file
    // the total divides evenly, and no empty sixth file may follow.
    const std::uint64_t expectedFiles = (total + c.fullFileBytes - 1) / c.fullFileBytes;
    ASSERT_EQ(files.size(), expectedFiles);
    // With three files or more, at least one is both opened and ended by a cut, not by Start() or
    // Stop().
    EXPECT_GE(files.size(), 3u);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const QString name = i == 0 ? QStringLiteral("take.wav") : QStringLiteral("take-%1.wav").arg(i + 1);
        EXPECT_EQ(files[i].path, rig.path(name.toLatin1().constData()));
        // The last file takes the remainder: 20480 - 4 * 5000 = 480 bytes.
        EXPECT_EQ(files[i].dataBytes, i + 1 < files.size() ? c.fullFileBytes : total - i * c.fullFileBytes);
    }
    EXPECT_EQ(rig.recorder().TakeDataBytes(), total);
    EXPECT_EQ(joinedTake(files, blockAlign), bytesOf(rig.fed(0, 10 * 512)));
    // No file beyond the take.
    EXPECT_EQ(QDir(rig.dir.path()).entryList(QDir::Files).size(), static_cast<qsizetype>(files.size()));
}

// Limits that do not fall on a frame are rounded down: 5003 bytes hold 1250 stereo frames of 4
// bytes, and 5001 hold 2500 mono frames of 2, so both give 5000. A frame limit is multiplied by
// the frame size, 1000 * 4 = 4000.
INSTANTIATE_TEST_SUITE_P(Cases, TakeCut,
                         ::testing::Values(CutCase{"sizeInsideABlock", TChannels::Stereo, 44 + 5000, 0, 5000},
                                           CutCase{"sizeNotWholeFrames", TChannels::Stereo, 44 + 5003, 0, 5000},
                                           CutCase{"sizeMono", TChannels::Mono, 44 + 5001, 0, 5000},
                                           CutCase{"sizeAtABlockEdge", TChannels::Stereo, 44 + 2 * 2048, 0, 2 * 2048},
                                           CutCase{"frames", TChannels::Stereo, kWavMaxFileSize, 1000, 4000},
                                           CutCase{"framesBeforeSize", TChannels::Stereo, 44 + 5000, 700, 2800},
                                           CutCase{"sizeBeforeFrames", TChannels::Stereo, 44 + 5000, 2000, 5000}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(TakeCut, ANameThatExistsIsSkippedNotOverwritten) {
    Rig rig;
    rig.format(TBPS::_16, TChannels::Stereo, 44100, 512);
    rig.recorder().SetTriggered(true);
    // The limit equals one block of 512 four-byte frames, so four blocks make four files.
    rig.recorder().SetMaxFileSize(44 + 2048);
    for (const char* name : {"take-2.wav", "take-4.wav"}) {
        // The QFile closes at the end of each pass, so "keep" is on disk before recording starts.
        QFile kept(rig.path(name));
        ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
        kept.write("keep");
    }
    ASSERT_TRUE(rig.recorder().RecordToFile(rig.path("take.wav")));
    ASSERT_TRUE(rig.recorder().Start());
    rig.deliverBlocks(4);
    ASSERT_TRUE(rig.recorder().Stop());
    std::vector<QString> names;
    for (const auto& file : rig.recorder().TakeFiles()) {
        names.push_back(QFileInfo(file.path).fileName());
    }
    EXPECT_EQ(names, (std::vector<QString>{QStringLiteral("take.wav"), QStringLiteral("take-3.wav"),
                                           QStringLiteral("take-5.wav"), QStringLiteral("take-6.wav")}));
    EXPECT_EQ(Rig::readFile(rig.path("take-2.wav")), QByteArray("keep"));
    EXPECT_EQ(Rig::readFile(rig.path("take-4.wav")), QByteArray("keep"));
    EXPECT_EQ(joinedTake(rig.recorder().TakeFiles(), 4), bytesOf(rig.fed(0, 4 * 512)));
}

// The caller's names: it is told how many frames lie before each new file, and a name it repeats is numbered.
TEST(TakeCut, NextFileNameNamesTheFilesAndARepeatedNameIsNumbered) {
    Rig rig;
    rig.format(TBPS::_16, TChannels::Stereo, 44100, 512);
    rig.recorder().SetTriggered(true);
    rig.recorder().SetMaxFileFrames(1000);
    std::vector<std::uint64_t> asked;
    // Asked only for the files after the first, whose name comes from RecordToFile. The 4096
    // frames make five files, hence four calls, the last at 4000 with 96 frames still to come.
    rig.recorder().NextFileName = [&](std::uint64_t framesBefore) {
        asked.push_back(framesBefore);
        return rig.path(framesBefore < 2500 ? "early.wav" : "late.wav");
    };
    ASSERT_TRUE(rig.recorder().RecordToFile(rig.path("first.wav")));
    ASSERT_TRUE(rig.recorder().Start());
    rig.deliverBlocks(8);
    ASSERT_TRUE(rig.recorder().Stop());
    EXPECT_EQ(asked, (std::vector<std::uint64_t>{1000, 2000, 3000, 4000}));
    std::vector<QString> names;
    for (const auto& file : rig.recorder().TakeFiles()) {
        names.push_back(QFileInfo(file.path).fileName());
    }
    EXPECT_EQ(names, (std::vector<QString>{QStringLiteral("first.wav"), QStringLiteral("early.wav"),
                                           QStringLiteral("early-2.wav"), QStringLiteral("late.wav"),
                                           QStringLiteral("late-2.wav")}));
    EXPECT_EQ(joinedTake(rig.recorder().TakeFiles(), 4), bytesOf(rig.fed(0, 8 * 512)));
}

// Once triggered, the take stays triggered: blocks far below the level go on into the next files.
TEST(TakeCut, TheTriggerIsNotTestedAgainForTheNextFile) {
    std::vector<std::int16_t> samples(2 * 10000, 0);
    // Only the very first sample exceeds the level of 10000. A trigger tested again at a cut would
    // find silence, and the byte total would fall short.
    samples[0] = 20000;
    Rig rig(cardWithSamples(samples, 2));
    rig.format(TBPS::_16, TChannels::Stereo, 44100, 512);
    rig.recorder().SetTrigLevel(10000);
    rig.recorder().SetTriggered(false);
    rig.recorder().SetMaxFileSize(44 + 3000);
    ASSERT_TRUE(rig.recorder().RecordToFile(rig.path("take.wav")));
    ASSERT_TRUE(rig.recorder().Start());
    rig.deliverBlocks(6);
    ASSERT_TRUE(rig.recorder().Stop());
    EXPECT_EQ(rig.recorder().TakeDataBytes(), 6u * 2048);
    // 12288 bytes at 3000 a file make four full files and one of 288.
    EXPECT_EQ(rig.recorder().TakeFiles().size(), 5u);
    EXPECT_EQ(joinedTake(rig.recorder().TakeFiles(), 4), bytesOf(rig.fed(0, 6 * 512)));
}

// However small the limit, each file holds sound: one frame a file, none lost.
TEST(TakeCut, ALimitBelowOneFrameStillPutsAFrameInEveryFile) {
    Rig rig;
    rig.format(TBPS::_16, TChannels::Stereo, 44100, 3);
    rig.recorder().SetTriggered(true);
    // One byte of room is less than the 4-byte frame, so rounding down would leave nothing to
    // write. Two blocks of 3 frames must become six files.
    rig.recorder().SetMaxFileSize(44 + 1);
    ASSERT_TRUE(rig.recorder().RecordToFile(rig.path("take.wav")));
    ASSERT_TRUE(rig.recorder().Start());
    rig.deliverBlocks(2);
    ASSERT_TRUE(rig.recorder().Stop());
    const auto& files = rig.recorder().TakeFiles();
    ASSERT_EQ(files.size(), 6u);
    for (const auto& file : files) {
        EXPECT_EQ(file.dataBytes, 4u);
    }
    EXPECT_EQ(joinedTake(files, 4), bytesOf(rig.fed(0, 6)));
}

// A next file that cannot be made ends the capture as a failed write does: the owner is told why, and the
// files written so far are finished.
TEST(TakeCut, ANextFileThatCannotBeCreatedEndsTheCaptureWithTheFilesFinished) {
    Rig rig;
    rig.format(TBPS::_16, TChannels::Stereo, 44100, 512);
    rig.recorder().SetTriggered(true);
    rig.recorder().SetMaxFileSize(44 + 3000);
    QDir folder(rig.dir.path());
    ASSERT_TRUE(folder.mkdir(QStringLiteral("day")));
    const QString first = folder.filePath(QStringLiteral("day/take.wav"));
    int errors = 0;
    rig.audio.OnRecordError = [&](QObject*) { ++errors; };
    ASSERT_TRUE(rig.recorder().RecordToFile(first));
    ASSERT_TRUE(rig.recorder().Start());
    rig.deliverBlocks(1);
    // The open file stays writable; the folder is gone for every new name.
    ASSERT_EQ(::unlink(QFile::encodeName(first).constData()), 0);
    // rmdir removes only an empty folder, so the recording had to be unlinked first. One block is
    // 2048 bytes, under the limit, so no second file has been asked for yet.
    ASSERT_TRUE(folder.rmdir(QStringLiteral("day")));
    // This block puts 952 bytes into the first file, filling it to 3000, and the cut then needs
    // take-2.wav in the missing folder.
    rig.deliverBlocks(1);
    EXPECT_EQ(errors, 1);
    EXPECT_TRUE(
        rig.audio.FErrorText.startsWith(QStringLiteral("Recording stopped: the next file %1 could not be created: ")
                                            .arg(folder.filePath(QStringLiteral("day/take-2.wav")))))
        << rig.audio.FErrorText.toStdString();
    // Stop() is never called here; the failure itself must have closed the file and the device.
    EXPECT_FALSE(rig.recorder().FileOpen());
    EXPECT_FALSE(rig.recorder().DeviceOpen());
    EXPECT_EQ(rig.card.openInputs(), 0);
    ASSERT_EQ(rig.recorder().TakeFiles().size(), 1u);
    EXPECT_EQ(rig.recorder().TakeFiles()[0].dataBytes, 3000u);
}

// A stream is not cut: past the limit it goes on in the one output.
TEST(TakeCut, AStreamGoesOnPastTheLimit) {
    Rig rig;
    rig.format(TBPS::_16, TChannels::Stereo, 44100, 512);
    rig.recorder().SetTriggered(true);
    rig.recorder().SetMaxFileSize(44 + 3000);
    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_TRUE(rig.recorder().RecordToStream(FileStream::adopt(ends[1], QStringLiteral("pipe"))));
    // Nobody reads the pipe until Stop() has returned, so the whole output must fit in the pipe's
    // buffer or the write would block. Keep the block count small.
    ASSERT_TRUE(rig.recorder().Start());
    rig.deliverBlocks(5);
    ASSERT_TRUE(rig.recorder().Stop());
    QFile reader;
    ASSERT_TRUE(reader.open(ends[0], QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    // readAll() on a pipe ends only when the write end is closed, so this relies on the recorder
    // having closed the adopted descriptor.
    const QByteArray bytes = reader.readAll();
    ASSERT_EQ(bytes.size(), 44 + 5 * 2048);
    // A pipe cannot be rewound to fill in the final size, so the header keeps the largest 32-bit
    // value.
    EXPECT_EQ(Rig::le32(bytes, 4), 0xFFFFFFFFu);
    EXPECT_EQ(bytes.mid(44), bytesOf(rig.fed(0, 5 * 512)));
    ASSERT_EQ(rig.recorder().TakeFiles().size(), 1u);
    EXPECT_EQ(rig.recorder().TakeFiles()[0].dataBytes, 5u * 2048);
}
