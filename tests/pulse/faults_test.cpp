// Faults during a recording: the source goes away, or the whole server does. Neither may hang or crash; the
// capture ends through the recorder's failure path (file finished, OnRecordError) and later calls fail with
// clear codes and texts.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <memory>

#include "Audio.h"
#include "pulsetest.h"
#include "signal.h"
#include "wavfile.h"

using namespace pulsetest;

namespace {

// A recording of 16-bit stereo at 44.1 kHz in blocks of 0.1 s into a file, counting the blocks.
struct Recording {
    explicit Recording(SoundService& sound, int device) : audio(nullptr, sound) {
        audio.SetAudioDeviceID(device);
        TRecorder& recorder = audio.Recorder();
        recorder.SetBitsPerSample(TBPS::_16);
        recorder.SetChannels(TChannels::Stereo);
        recorder.SetSampleRate(44100);
        recorder.SetNoSamples(4410);
        recorder.SetTriggered(true);
        audio.OnRecord = [this](QObject*, char* data, char*, WORD size) {
            received.insert(received.end(), data, data + size);
            ++blocks;
        };
        audio.OnRecordError = [this](QObject*) { ++errors; };
        path = dir.filePath(QStringLiteral("fault.wav"));
    }

    bool start() { return audio.Recorder().RecordToFile(path) && audio.Recorder().Start(); }

    // The file as written: its data bytes when both sizes are right, else nothing.
    std::vector<unsigned char> finishedData() const {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        const QByteArray bytes = file.readAll();
        if (bytes.size() < static_cast<qsizetype>(kWavHeaderSize)) {
            return {};
        }
        std::uint32_t dataSize = 0;
        std::memcpy(&dataSize, bytes.constData() + kWavDataSizeOffset, sizeof dataSize);
        if (dataSize != static_cast<std::uint32_t>(bytes.size()) - kWavHeaderSize) {
            return {};
        }
        return {bytes.begin() + kWavHeaderSize, bytes.end()};
    }

    QTemporaryDir dir;
    QString path;
    TAudio audio;
    std::vector<unsigned char> received;
    int blocks = 0;
    int errors = 0;
};

}  // namespace

// The source is unloaded while the recorder captures from it: the stream fails (killed), the queued buffers
// come back, the re-queue fails, and the recorder stops, finishes the file and tells its owner. The device keeps
// its number; opening it again fails with a text that names it.
TEST(PulseFaults, SourceUnloadedMidRecording) {
    const QString fifo = qEnvironmentVariable("GAINBIRD_TEST_DIR") + QStringLiteral("/gone");
    const QString module = pactl({QStringLiteral("load-module"), QStringLiteral("module-pipe-source"),
                                  QStringLiteral("source_name=gainbird_test_gone"), QStringLiteral("file=") + fifo,
                                  QStringLiteral("format=s16le"), QStringLiteral("rate=44100"),
                                  QStringLiteral("channels=2"), QStringLiteral("channel_map=front-left,front-right"),
                                  QStringLiteral("source_properties='device.description=Gainbird_Test_Gone "
                                                 "session.suspend-timeout-seconds=0'")})
                               .trimmed();
    ASSERT_FALSE(module.isEmpty());
    QProcess feeder;
    feeder.start(
        QStringLiteral("python3"),
        {qEnvironmentVariable("GAINBIRD_TEST_FEEDER"), fifo, QStringLiteral("s16stereo"), QStringLiteral("44100"),
         QStringLiteral("--seconds"), QStringLiteral("60"), QStringLiteral("--late"), fifo + QStringLiteral(".late")});
    ASSERT_TRUE(feeder.waitForStarted(10000));
    // The feeder says when the signal is in the fifo; a PipeWire source gives silence until then.
    QByteArray said;
    ASSERT_TRUE(waitFor(
        [&] {
            feeder.waitForReadyRead(50);
            said += feeder.readAllStandardOutput();
            return said.contains("feeding");
        },
        30s));

    auto sound = connectService();
    ASSERT_TRUE(sound);
    const int device = waveDevice(*sound, "Gainbird_Test_Gone");
    ASSERT_GE(device, 0);
    const UINT devices = sound->waveInGetNumDevs();
    Recording recording(*sound, device);
    ASSERT_TRUE(recording.start()) << recording.audio.FErrorText.toStdString();
    EXPECT_TRUE(waitFor([&] { return recording.blocks >= 5; }, 20s)) << recording.blocks << " blocks";

    pactl({QStringLiteral("unload-module"), module});
    ASSERT_TRUE(waitFor([&] { return recording.errors > 0; }, 10s)) << recording.audio.FErrorText.toStdString();
    EXPECT_EQ(recording.errors, 1);
    const std::string text = recording.audio.FErrorText.toStdString();
    EXPECT_NE(text.find("Error adding input buffer"), std::string::npos) << text;
    EXPECT_NE(text.find("gone away"), std::string::npos) << text;
    TRecorder& recorder = recording.audio.Recorder();
    EXPECT_FALSE(recorder.DeviceOpen());
    EXPECT_FALSE(recorder.FileOpen());
    const std::vector<unsigned char> data = recording.finishedData();
    EXPECT_EQ(data, recording.received);
    EXPECT_EQ(checkSignal(testsignal::Kind::Stereo16, data, fifo + QStringLiteral(".late")).problem, "");

    EXPECT_EQ(sound->waveInGetNumDevs(), devices);
    EXPECT_FALSE(recorder.Start());
    const std::string again = recording.audio.FErrorText.toStdString();
    EXPECT_NE(again.find("Could not open the input device"), std::string::npos) << again;
    EXPECT_NE(again.find("Gainbird_Test_Gone"), std::string::npos) << again;

    feeder.kill();
    feeder.waitForFinished(5000);
}

// A recording from the stereo test source with the source's mixer open, running, and then the server killed
// under it: the capture ends through the recorder's failure path with the file finished.
class KilledServer : public ::testing::Test {
protected:
    void SetUp() override {
        const pid_t server = static_cast<pid_t>(qEnvironmentVariableIntValue("GAINBIRD_TEST_SERVER_PID"));
        ASSERT_GT(server, 0);
        sound = connectService();
        ASSERT_TRUE(sound);
        device = waveDevice(*sound, kStereoDescription);
        mixer = mixerDevice(*sound, kStereoDescription);
        ASSERT_GE(device, 0);
        ASSERT_GE(mixer, 0);
        killed = std::make_unique<Recording>(*sound, device);
        killed->audio.SetMixerDeviceID(mixer);
        ASSERT_TRUE(killed->audio.MixerSettings().Loaded());
        ASSERT_TRUE(killed->start()) << killed->audio.FErrorText.toStdString();
        EXPECT_TRUE(waitFor([&] { return killed->blocks >= 5; }, 20s)) << killed->blocks << " blocks";

        ASSERT_EQ(::kill(server, SIGKILL), 0);
        ASSERT_TRUE(waitFor([&] { return killed->errors > 0; }, 10s)) << killed->audio.FErrorText.toStdString();
        EXPECT_FALSE(killed->audio.Recorder().FileOpen());
        const std::vector<unsigned char> data = killed->finishedData();
        EXPECT_EQ(data, killed->received);
        EXPECT_EQ(checkSignal(testsignal::Kind::Stereo16, data).problem, "");
    }

    std::unique_ptr<PulseService> sound;
    int device = -1;
    int mixer = -1;
    std::unique_ptr<Recording> killed;
};

class PulseServerGone : public KilledServer {};
class PulseServerBack : public KilledServer {};

// The server is killed while the recorder captures and a mixer is open: the capture ends as above, and every
// later call that needs the server fails with MMSYSERR_NODRIVER and says the server went away. Run on a server
// of its own, as nothing can use it afterwards.
TEST_F(PulseServerGone, ServerKilledMidRecording) {
    Recording& recording = *killed;
    const std::string text = recording.audio.FErrorText.toStdString();
    EXPECT_NE(text.find("Error adding input buffer"), std::string::npos) << text;
    EXPECT_NE(text.find("went away"), std::string::npos) << text;

    EXPECT_FALSE(recording.audio.Recorder().Start());
    WORD left = 0;
    WORD right = 0;
    bool mute = false;
    BYTE flags = 0;
    EXPECT_FALSE(recording.audio.MixerSettings().GetVolume(0, 0, left, right, mute, flags));
    EXPECT_FALSE(recording.audio.MixerSettings().SetVolume(0, 0, 1, 1, false));
    EXPECT_EQ(sound->waveOutSetVolume(static_cast<UINT>(device), 0), MMSYSERR_NODRIVER);
    const std::string gone = errorText(*sound, MMSYSERR_NODRIVER);
    EXPECT_NE(gone.find("the sound server went away"), std::string::npos) << gone;

    QString error;
    EXPECT_EQ(PulseService::connect(2000ms, &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
}

// The server is killed during a recording and started again, as a desktop update restarts PipeWire or a crashed
// PulseAudio is started again: the capture ends as above; once the server is back the backend has connected
// again on its own, the devices have their old numbers, a new recording on the same component works and its
// samples are consecutive, and the open mixer reads, writes and meters again. Run on a server of its own.
TEST_F(PulseServerBack, TheProgramWorksOnAfterTheServerIsStartedAgain) {
    Recording& recording = *killed;
    TMixerSettings& mixerSettings = recording.audio.MixerSettings();

    QProcess restart;
    restart.start(qEnvironmentVariable("GAINBIRD_TEST_SERVER_SCRIPT"), {QStringLiteral("--restart")});
    ASSERT_TRUE(restart.waitForFinished(90000)) << "the server was not started again in time";
    ASSERT_EQ(restart.exitCode(), 0) << restart.readAllStandardError().toStdString();

    // The backend connects again by itself; the source is back under its old number.
    const WAVEFORMATEX format = makeWaveFormat(TChannels::Stereo, TBPS::_16, 44100);
    ASSERT_TRUE(waitFor(
        [&] {
            return sound->waveInOpen(nullptr, static_cast<UINT>(device), &format, nullptr, 0, WAVE_FORMAT_QUERY) ==
                   MMSYSERR_NOERROR;
        },
        20s))
        << errorText(*sound, MMSYSERR_NODRIVER);
    EXPECT_EQ(waveDevice(*sound, kStereoDescription), device);
    EXPECT_EQ(mixerDevice(*sound, kStereoDescription), mixer);

    recording.received.clear();
    recording.blocks = 0;
    ASSERT_TRUE(recording.start()) << recording.audio.FErrorText.toStdString();
    EXPECT_TRUE(waitFor([&] { return recording.blocks >= 10; }, 20s)) << recording.blocks << " blocks";
    EXPECT_TRUE(recording.audio.Recorder().Stop()) << recording.audio.FErrorText.toStdString();
    EXPECT_EQ(recording.errors, 1);
    const std::vector<unsigned char> data = recording.finishedData();
    EXPECT_EQ(data, recording.received);
    EXPECT_GE(data.size(), 10u * 4410u * 4u);
    EXPECT_EQ(checkSignal(testsignal::Kind::Stereo16, data).problem, "");

    WORD left = 0;
    WORD right = 0;
    bool mute = true;
    BYTE flags = 0;
    ASSERT_TRUE(mixerSettings.SetVolume(0, 0, 40000, 30000, false)) << recording.audio.FErrorText.toStdString();
    ASSERT_TRUE(waitFor(
        [&] { return mixerSettings.GetVolume(0, 0, left, right, mute, flags) && left == 40000 && right == 30000; },
        5s));
    int peakLeft = 0;
    int peakRight = 0;
    EXPECT_TRUE(waitFor([&] { return mixerSettings.GetPeakMeter(0, 0, peakLeft, peakRight) && peakLeft > 0; }, 10s))
        << recording.audio.FErrorText.toStdString();
}
