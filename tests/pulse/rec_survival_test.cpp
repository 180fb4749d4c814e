// gainbird-rec on the private server, where a recording must survive what happens to it: killed without
// warning it leaves a valid WAV file that lacks at most its last second; with its output stalled for longer
// than the capture holds (a fifo read late, as a stalled disk) it warns of the frames lost and exits 3, and
// the frames it wrote plus those it reported are every frame the source sent (but for what PipeWire drops or
// fills with silence itself while the test's feeder starves its pipe source); a source that delivers nothing
// for 5 s is reported while the recording goes on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include "pulsecapture.h"
#include "pulsetest.h"
#include "signal.h"
#include "wavfile.h"

using namespace pulsetest;

namespace {

constexpr qint64 kSecondBytes = 44100 * 4;  // the stereo source at 16 bits

class GainbirdRecSurvives : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariable("GAINBIRD_REC").isEmpty()) {
            GTEST_SKIP() << "GAINBIRD_REC does not name the gainbird-rec program";
        }
        auto sound = connectService();
        ASSERT_TRUE(sound);
        m_device = waveDevice(*sound, kStereoDescription);
        ASSERT_GE(m_device, 0);
    }

    void TearDown() override {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Starts gainbird-rec on the stereo source with the pulse backend it chooses by itself.
    void start(QStringList arguments) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("GAINBIRD_SOUND"));
        environment.remove(QStringLiteral("GAINBIRD_VIRTUAL_CARD"));
        m_process.setProcessEnvironment(environment);
        arguments.prepend(QString::number(m_device));
        arguments.prepend(QStringLiteral("--device"));
        m_process.start(qEnvironmentVariable("GAINBIRD_REC"), arguments);
        ASSERT_TRUE(m_process.waitForStarted(10000));
    }

    // Waits (bounded) until `path` holds at least `bytes`.
    bool waitForSize(const QString& path, qint64 bytes) {
        const QDeadlineTimer deadline(std::chrono::seconds(30));
        while (QFileInfo(path).size() < bytes) {
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning) {
                return false;
            }
            QThread::msleep(20);
        }
        return true;
    }

    int m_device = -1;
    QProcess m_process;
    QTemporaryDir m_dir;
};

std::uint32_t le32(const QByteArray& bytes, int offset) {
    return getLittleEndian32(reinterpret_cast<const std::uint8_t*>(bytes.constData()) + offset);
}

// PipeWire's graph period on the private server: when the feeder starves the pipe source for a while, the
// server can drop one period of the fifo before any stream sees it.
constexpr std::uint32_t kGraphPeriodFrames = 1024;

// Where `data` leaves the source's signal: it must follow the signal frame for frame except at gaps, where it
// goes on later, after silence or not. One jump: the signal frame where it left off, how far it jumped, the
// frames of silence before it went on, and whether the feeder wrote late within a second of it.
struct Jump {
    std::uint32_t at = 0;
    std::uint32_t frames = 0;
    std::size_t silence = 0;
    bool feederLate = false;
};

std::vector<Jump> jumpsOf(const std::vector<unsigned char>& data, std::string* problem) {
    const std::size_t frames = data.size() / 4;
    std::size_t at = 0;
    std::vector<Jump> jumps;
    std::optional<std::uint32_t> next;
    const std::vector<std::uint32_t> late = lateFrames(lateLog(testsignal::Kind::Stereo16));
    while (at < frames) {
        const std::vector<unsigned char> rest(data.begin() + static_cast<std::ptrdiff_t>(at * 4), data.end());
        const testsignal::Check check = testsignal::check(testsignal::Kind::Stereo16, rest, late);
        if (!check.start || check.matched == 0) {
            *problem = "frame " + std::to_string(at) + ": " + check.problem;
            return jumps;
        }
        if (next) {
            Jump jump{*next, (*check.start + testsignal::kPeriod - *next) % testsignal::kPeriod, check.leadingSilence,
                      false};
            jump.feederLate = std::any_of(late.begin(), late.end(),
                                          [&](std::uint32_t n) { return n + 44100 > jump.at && n < jump.at + 44100; });
            jumps.push_back(jump);
        }
        next = (*check.start + static_cast<std::uint32_t>(check.matched)) % testsignal::kPeriod;
        at += check.leadingSilence + check.matched + check.starvedSilence;
    }
    return jumps;
}

}  // namespace

TEST_F(GainbirdRecSurvives, AKilledRecordingIsAValidFileLackingAtMostItsLastSecond) {
    const QString path = m_dir.filePath(QStringLiteral("killed.wav"));
    start({path});
    ASSERT_TRUE(waitForSize(path, kWavHeaderSize + kSecondBytes * 5 / 2))
        << m_process.readAllStandardError().toStdString();
    m_process.kill();
    ASSERT_TRUE(m_process.waitForFinished(10000));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const std::uint32_t described = le32(bytes, kWavDataSizeOffset);
    const auto onDisk = static_cast<std::uint32_t>(bytes.size()) - kWavHeaderSize;
    EXPECT_EQ(le32(bytes, kWavRiffSizeOffset), described + 36);
    EXPECT_EQ(described % 4, 0u);
    EXPECT_LE(described, onDisk);
    EXPECT_LT(onDisk - described, static_cast<std::uint32_t>(kSecondBytes));
    const std::vector<unsigned char> data(bytes.begin() + kWavHeaderSize, bytes.begin() + kWavHeaderSize + described);
    const testsignal::Check check = checkSignal(testsignal::Kind::Stereo16, data);
    EXPECT_EQ(check.problem, "");
    EXPECT_EQ(check.leadingSilence + check.matched + check.starvedSilence, check.frames);
}

TEST_F(GainbirdRecSurvives, OutputStalledLongerThanTheCaptureHoldsLosesFramesWithAWarning) {
    const QString fifo = m_dir.filePath(QStringLiteral("out.wav"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    constexpr int kSeconds = 33;
    start({QStringLiteral("--seconds"), QString::number(kSeconds), fifo});
    // Non-blocking, so that a program that fails before it opens the fifo cannot hang the test.
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    QByteArray received;
    bool writerSeen = false;
    // Reads what is there; false once the writer has closed its end.
    auto readSome = [&] {
        char chunk[65536];
        pollfd wait{reader, POLLIN, 0};
        ::poll(&wait, 1, 20);
        const ssize_t got = ::read(reader, chunk, sizeof chunk);
        if (got > 0) {
            received.append(chunk, got);
            writerSeen = true;
        }
        return !(got == 0 && writerSeen);
    };
    const QDeadlineTimer firstSecond(std::chrono::seconds(30));
    while (received.size() < kWavHeaderSize + kSecondBytes && !firstSecond.hasExpired() &&
           m_process.state() == QProcess::Running) {
        readSome();
    }
    ASSERT_GE(received.size(), kWavHeaderSize + kSecondBytes) << m_process.readAllStandardError().toStdString();
    // The program now blocks in its write while the capture holds what comes, up to kHoldSeconds.
    QThread::sleep(static_cast<unsigned long>(pulse::CaptureStream::kHoldSeconds + 6));
    const QDeadlineTimer rest(std::chrono::seconds(120));
    while (readSome() && !rest.hasExpired()) {
    }
    ::close(reader);
    ASSERT_TRUE(m_process.waitForFinished(30000));
    const QString err = QString::fromUtf8(m_process.readAllStandardError());
    EXPECT_EQ(m_process.exitCode(), 3) << err.toStdString();

    std::uint64_t reported = 0;
    static const QRegularExpression warning(
        QStringLiteral(R"(warning: (\d+) frames \([0-9.]+ s\) of audio were lost)"));
    for (auto matches = warning.globalMatch(err); matches.hasNext();) {
        reported += matches.next().captured(1).toULongLong();
    }
    // About 6 s beyond what the capture holds; the pipe and the queued blocks hold a little more.
    EXPECT_GT(reported, 3u * 44100u) << err.toStdString();
    EXPECT_LT(reported, 7u * 44100u) << err.toStdString();

    ASSERT_EQ(received.size(), static_cast<qsizetype>(kWavHeaderSize + kSeconds * kSecondBytes));
    const std::vector<unsigned char> data(received.begin() + kWavHeaderSize, received.end());
    std::string problem;
    const std::vector<Jump> jumps = jumpsOf(data, &problem);
    EXPECT_EQ(problem, "");
    // Every frame the file skips was reported lost, except what PipeWire did itself while the feeder starved its
    // pipe source (silence in place of the missing frames, a graph period of the fifo dropped, or both): no
    // pulse client sees those, and they come only where the feeder's log says it wrote late. Silence that
    // stands for no lost frame and is not the server's is a fault of its own.
    std::uint64_t skipped = 0;
    std::string listed;
    for (const Jump& jump : jumps) {
        const bool servers = serverKind() == QLatin1String("pipewire") && jump.feederLate &&
                             (jump.frames == kGraphPeriodFrames || (jump.frames == 0 && jump.silence != 0));
        EXPECT_TRUE(servers || jump.frames != 0)
            << jump.silence << " frames of silence at signal frame " << jump.at << " that no loss explains";
        skipped += servers ? 0 : jump.frames;
        listed += "at signal frame " + std::to_string(jump.at) + " +" + std::to_string(jump.frames) + " after " +
                  std::to_string(jump.silence) + " frames of silence" +
                  (jump.feederLate ? " (the feeder wrote late near it)" : "") +
                  (servers ? ", counted as the server's" : "") + "\n";
    }
    EXPECT_EQ(skipped, reported) << "the file skips " << skipped << " frames of the signal, " << reported
                                 << " were reported lost:\n"
                                 << listed;
}

TEST_F(GainbirdRecSurvives, ASourceThatDeliversNothingFor5SecondsIsReported) {
    if (serverKind() != QLatin1String("pulseaudio")) {
        // PipeWire keeps a source that a stream records from running through suspend-source, and its pipe
        // source delivers silence when not fed: there is no way here to make it deliver nothing.
        GTEST_SKIP() << "only PulseAudio stops delivering from a suspended source";
    }
    const QString path = m_dir.filePath(QStringLiteral("quiet.wav"));
    start({path});
    ASSERT_TRUE(waitForSize(path, kWavHeaderSize + kSecondBytes / 2)) << m_process.readAllStandardError().toStdString();
    pactl({QStringLiteral("suspend-source"), QLatin1String(kStereoSource), QStringLiteral("1")});
    QString err;
    const QDeadlineTimer deadline(std::chrono::seconds(15));
    while (!err.contains(QLatin1String("has delivered nothing for 5 s")) && !deadline.hasExpired()) {
        m_process.waitForReadyRead(100);
        err += QString::fromUtf8(m_process.readAllStandardError());
    }
    pactl({QStringLiteral("suspend-source"), QLatin1String(kStereoSource), QStringLiteral("0")});
    EXPECT_TRUE(err.contains(QLatin1String("gainbird-rec: the device has delivered nothing for 5 s")))
        << err.toStdString();
    EXPECT_EQ(m_process.state(), QProcess::Running);
    m_process.terminate();
    ASSERT_TRUE(m_process.waitForFinished(30000));
    err += QString::fromUtf8(m_process.readAllStandardError());
    EXPECT_EQ(m_process.exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(err.contains(QLatin1String("ended by SIGTERM"))) << err.toStdString();
}
