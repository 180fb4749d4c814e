// gainbird-info and gainbird-rec on the private server, unchanged: they choose the pulse backend by themselves
// when a server answers; gainbird-info lists the devices and mixers the pulse backend numbers, as the component
// describes them, and gainbird-rec records the fed signal frame for frame.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>

#include <QFile>
#include <QTemporaryDir>

#include "Audio.h"
#include "pulsetest.h"
#include "signal.h"
#include "wavfile.h"

using namespace pulsetest;

namespace {

struct InfoRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the program named by `program` (an environment variable: GAINBIRD_INFO or GAINBIRD_REC, bounded) with
// GAINBIRD_SOUND as given (empty: unset) and PULSE_SERVER replaced when `server` is not empty.
InfoRun runProgram(const char* program, const QStringList& arguments, const QString& sound,
                   const QString& server = QString()) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("GAINBIRD_SOUND"));
    environment.remove(QStringLiteral("GAINBIRD_VIRTUAL_CARD"));
    if (!sound.isEmpty()) {
        environment.insert(QStringLiteral("GAINBIRD_SOUND"), sound);
    }
    if (!server.isEmpty()) {
        environment.insert(QStringLiteral("PULSE_SERVER"), server);
    }
    process.setProcessEnvironment(environment);
    process.start(qEnvironmentVariable(program), arguments);
    InfoRun run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        ADD_FAILURE() << program << " did not finish";
        return run;
    }
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

InfoRun info(const QStringList& arguments, const QString& sound, const QString& server = QString()) {
    return runProgram("GAINBIRD_INFO", arguments, sound, server);
}

class GainbirdInfo : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariable("GAINBIRD_INFO").isEmpty()) {
            GTEST_SKIP() << "GAINBIRD_INFO does not name the gainbird-info program";
        }
    }
};

}  // namespace

// The JSON report lists every wave device and every mixer of the pulse backend, in its numbering, with the
// component's own descriptions.
TEST_F(GainbirdInfo, ListsThePulseDevicesAndMixers) {
    const InfoRun run = info({QStringLiteral("--json")}, QStringLiteral("pulse"));
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonObject report = QJsonDocument::fromJson(run.out.toUtf8()).object();

    auto sound = connectService();
    ASSERT_TRUE(sound);
    const QJsonArray waves = report.value(QStringLiteral("waveDevices")).toArray();
    ASSERT_EQ(waves.size(), static_cast<qsizetype>(sound->waveInGetNumDevs()));
    TAudio audio(nullptr, *sound);
    for (qsizetype id = 0; id < waves.size(); ++id) {
        const QJsonObject wave = waves[id].toObject();
        audio.SetAudioDeviceID(static_cast<int>(id));
        QString name;
        QString text;
        ASSERT_TRUE(audio.GetDeviceInfo(name, text));
        EXPECT_EQ(wave.value(QStringLiteral("name")).toString(), name);
        QStringList lines;
        for (const QJsonValue& line : wave.value(QStringLiteral("info")).toArray()) {
            lines << line.toString();
        }
        EXPECT_EQ(lines, text.split(QStringLiteral("\r\n")));
    }
    ProcessMessages();

    const QJsonArray mixers = report.value(QStringLiteral("mixers")).toArray();
    ASSERT_EQ(mixers.size(), static_cast<qsizetype>(sound->mixerGetNumDevs()));
    for (qsizetype id = 0; id < mixers.size(); ++id) {
        const QJsonObject mixer = mixers[id].toObject();
        MIXERCAPSA caps{};
        ASSERT_EQ(sound->mixerGetDevCapsA(static_cast<UINT>(id), &caps, sizeof caps), MMSYSERR_NOERROR);
        const QString name = QString::fromStdString(productName(caps.szPname, sizeof caps.szPname));
        EXPECT_EQ(mixer.value(QStringLiteral("name")).toString(), name);
        const QJsonArray lines = mixer.value(QStringLiteral("lines")).toArray();
        ASSERT_EQ(lines.size(), 1);
        const QJsonObject line = lines[0].toObject();
        EXPECT_EQ(line.value(QStringLiteral("name")).toString(), name);
        EXPECT_TRUE(line.value(QStringLiteral("volume")).toBool());
        EXPECT_TRUE(line.value(QStringLiteral("mute")).toBool());
        EXPECT_TRUE(line.value(QStringLiteral("peakMeter")).toBool());
        const bool mono = name == QLatin1String(kMonoDescription);
        EXPECT_EQ(line.value(QStringLiteral("flags")).toInt(), mfVolume | mfPeakMeter | (mono ? mfMonoVolume : 0))
            << name.toStdString();
    }
}

// The backend is chosen at start: pulse when a server answers (GAINBIRD_SOUND unset), the virtual card when
// none does or when it is forced; a forced pulse backend without a server fails with a clear text.
TEST_F(GainbirdInfo, ChoosesTheBackendAtStart) {
    struct Case {
        const char* sound;
        const char* server;  // empty: the private server
        int exitCode;
        const char* expected;  // in the plain report, or in the error text
    };
    const QString nowhere = QStringLiteral("unix:") + qEnvironmentVariable("GAINBIRD_TEST_DIR") + "/no-server";
    for (const Case& c :
         {Case{"", "", 0, "  0: Gainbird_Test_Stereo_16"}, Case{"pulse", "", 0, "  0: Gainbird_Test_Stereo_16"},
          Case{"virtual", "", 0, "  0: Gainbird Virtual Line In"},
          Case{"", "nowhere", 0, "  0: Gainbird Virtual Line In"},
          Case{"pulse", "nowhere", 1, "GAINBIRD_SOUND=pulse, but no PulseAudio or PipeWire server"},
          Case{"alsa", "", 1, "Unknown sound backend in GAINBIRD_SOUND: alsa (known: pulse, virtual)"}}) {
        SCOPED_TRACE(std::string("GAINBIRD_SOUND=") + c.sound + ", server " + c.server);
        const InfoRun run =
            info({}, QString::fromLatin1(c.sound), QLatin1String(c.server) == QLatin1String("nowhere") ? nowhere : "");
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        const QString& text = c.exitCode == 0 ? run.out : run.err;
        EXPECT_TRUE(text.contains(QLatin1String(c.expected))) << text.toStdString();
    }
}

// gainbird-rec records two seconds of the stereo source into a finished file that holds the signal unbroken.
TEST(GainbirdRec, RecordsFromThePulseBackend) {
    if (qEnvironmentVariable("GAINBIRD_REC").isEmpty()) {
        GTEST_SKIP() << "GAINBIRD_REC does not name the gainbird-rec program";
    }
    int device = -1;
    {
        auto sound = connectService();
        ASSERT_TRUE(sound);
        device = waveDevice(*sound, kStereoDescription);
    }
    ASSERT_GE(device, 0);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rec.wav"));
    const InfoRun run = runProgram(
        "GAINBIRD_REC",
        {QStringLiteral("--device"), QString::number(device), QStringLiteral("--seconds"), QStringLiteral("2"), path},
        QString());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_GE(bytes.size(), static_cast<qsizetype>(kWavHeaderSize));
    std::uint32_t dataSize = 0;
    std::memcpy(&dataSize, bytes.constData() + kWavDataSizeOffset, sizeof dataSize);
    EXPECT_EQ(dataSize, static_cast<std::uint32_t>(bytes.size()) - kWavHeaderSize);
    EXPECT_EQ(dataSize, 2u * 44100u * 4u);
    const std::vector<unsigned char> data(bytes.begin() + kWavHeaderSize, bytes.end());
    const testsignal::Check check = checkSignal(testsignal::Kind::Stereo16, data);
    EXPECT_EQ(check.problem, "");
    EXPECT_EQ(check.leadingSilence + check.matched + check.starvedSilence, check.frames);
}
