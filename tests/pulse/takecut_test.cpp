// A take cut into several files while it records from the private server's pipe source: joined end to end,
// the files are one unbroken run of the known signal, frame for frame, and hold exactly what was captured.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "Audio.h"
#include "pulsetest.h"
#include "signal.h"
#include "wavfile.h"

using namespace pulsetest;

namespace {

struct CutCase {
    const char* name;
    std::uint64_t maxFileSize;    // header included
    std::uint64_t maxFileFrames;  // 0: none
};

std::ostream& operator<<(std::ostream& out, const CutCase& c) {
    return out << c.name;
}

class PulseTakeCut : public ::testing::TestWithParam<CutCase> {};

}  // namespace

TEST_P(PulseTakeCut, TheFilesJoinedAreTheUnbrokenSignal) {
    const CutCase& c = GetParam();
    auto sound = connectService();
    ASSERT_TRUE(sound);
    const int device = waveDevice(*sound, kStereoDescription);
    ASSERT_GE(device, 0);
    TAudio audio(nullptr, *sound);
    audio.SetAudioDeviceID(device);
    TRecorder& recorder = audio.Recorder();
    recorder.SetBitsPerSample(TBPS::_16);
    recorder.SetChannels(TChannels::Stereo);
    recorder.SetSampleRate(44100);
    recorder.SetNoSamples(4410);
    recorder.SetTriggered(true);
    recorder.SetMaxFileSize(c.maxFileSize);
    recorder.SetMaxFileFrames(c.maxFileFrames);

    std::vector<unsigned char> received;
    // Keeps the captured bytes as the reference for the files. The first pointer carries both
    // channels interleaved, so the second one is ignored.
    audio.OnRecord = [&](QObject*, char* data, char*, WORD size) {
        received.insert(received.end(), data, data + size);
    };
    bool failed = false;
    // The flag also ends the wait below, so a recording error shows at once instead of after 30 s.
    audio.OnRecordError = [&](QObject*) { failed = true; };
    QTemporaryDir dir;
    ASSERT_TRUE(recorder.RecordToFile(dir.filePath(QStringLiteral("take.wav")))) << audio.FErrorText.toStdString();
    ASSERT_TRUE(recorder.Start()) << audio.FErrorText.toStdString();
    // Three seconds are 529200 bytes, enough to pass either limit at least twice: 200000 bytes per
    // file gives three files, 120000 gives five.
    const std::size_t wanted = 3 * 44100 * 4;
    EXPECT_TRUE(waitFor([&] { return received.size() >= wanted || failed; }, 30s));
    EXPECT_FALSE(failed) << audio.FErrorText.toStdString();
    ASSERT_TRUE(recorder.Stop()) << audio.FErrorText.toStdString();

    std::vector<unsigned char> joined;
    const auto& files = recorder.TakeFiles();
    EXPECT_GE(files.size(), 3u);
    for (const TRecorder::TakeFile& take : files) {
        QFile file(take.path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << take.path.toStdString();
        const QByteArray bytes = file.readAll();
        ASSERT_GE(bytes.size(), static_cast<qsizetype>(kWavHeaderSize));
        const auto* header = reinterpret_cast<const std::uint8_t*>(bytes.constData());
        // Each file needs a header that matches its own data, including those closed by a cut
        // while recording went on.
        EXPECT_EQ(getLittleEndian32(header + kWavDataSizeOffset), bytes.size() - kWavHeaderSize);
        // A file can't be smaller than its header plus one frame, hence the floor of 48 bytes.
        // Both cases lie far above it, so their own limit applies.
        EXPECT_LE(static_cast<std::uint64_t>(bytes.size()), std::max<std::uint64_t>(c.maxFileSize, 44 + 4));
        joined.insert(joined.end(), bytes.begin() + kWavHeaderSize, bytes.end());
    }
    // Equality shows that the cuts neither dropped nor repeated a byte. It can't show a gap
    // already present in the capture, which is why the signal check follows.
    EXPECT_EQ(joined, received);
    const testsignal::Check check = checkSignal(testsignal::Kind::Stereo16, joined);
    EXPECT_EQ(check.problem, "") << "start " << (check.start ? *check.start : 0);
    // Guards against a pass on mostly silence: two of the three seconds must be recognised signal.
    EXPECT_GE(check.matched, 2u * 44100);
}

// 200001 data bytes is no multiple of four, so the size limit falls inside a frame; 50000 whole
// frames fill 200000 bytes. ByTime sets the size limit to the WAV maximum so that the frame limit,
// 30000 frames or 120000 bytes, makes the cuts.
INSTANTIATE_TEST_SUITE_P(Limits, PulseTakeCut,
                         ::testing::Values(CutCase{"BySize", 44 + 200001, 0},
                                           CutCase{"ByTime", kWavMaxFileSize, 30000}),
                         [](const ::testing::TestParamInfo<CutCase>& param) { return std::string(param.param.name); });
