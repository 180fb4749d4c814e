// What the pulse tests share: the private server's devices, pactl, a bounded wait that keeps the GUI thread's
// messages flowing, and a PulseService connected to the private server.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hiddenwindow.h"
#include "pulseservice.h"
#include "signal.h"

namespace pulsetest {

using namespace std::chrono_literals;

// Names the private server gives its test devices (private-server.sh).
inline constexpr const char* kStereoSource = "gainbird_test_s16";
inline constexpr const char* kMonoSource = "gainbird_test_u8";
inline constexpr const char* kSink = "gainbird_test_sink";
inline constexpr const char* kStereoDescription = "Gainbird_Test_Stereo_16";
inline constexpr const char* kMonoDescription = "Gainbird_Test_Mono_8";
inline constexpr const char* kSinkDescription = "Gainbird_Test_Sink";

inline QString serverKind() {
    return qEnvironmentVariable("GAINBIRD_TEST_SERVER");
}

// Runs pactl with `arguments` (bounded); returns its standard output, or an empty text with a test failure
// when it did not succeed.
inline QString pactl(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    if (!process.waitForFinished(15000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << "pactl " << arguments.join(QLatin1Char(' ')).toStdString()
                      << " failed: " << process.readAllStandardError().toStdString();
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// How many record streams the server has (every client's, peak meters included).
inline qsizetype recordStreamCount() {
    return pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
        .size();
}

// The raw per-channel volumes in a `pactl get-*-volume` answer.
inline std::vector<unsigned> rawVolumes(const QString& answer) {
    std::vector<unsigned> volumes;
    static const QRegularExpression raw(QStringLiteral(R"(:\s*(\d+)\s*/)"));
    auto matches = raw.globalMatch(answer.section(QLatin1Char('\n'), 0, 0));
    while (matches.hasNext()) {
        volumes.push_back(matches.next().captured(1).toUInt());
    }
    return volumes;
}

// Delivers the GUI thread's messages until done() holds or `bound` has passed; returns done(). It sleeps in the
// event loop, woken by every posted message and at least every 10 ms.
template <typename Done>
bool waitFor(Done&& done, std::chrono::milliseconds bound) {
    const QDeadlineTimer deadline(bound);
    QTimer tick;
    tick.start(10);
    while (!done()) {
        if (deadline.hasExpired()) {
            return done();
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ProcessMessages();
    }
    return true;
}

// Where the private server's feeders log the signal frames they wrote late (feeder.py --late).
inline QString lateLog(testsignal::Kind kind) {
    return qEnvironmentVariable(kind == testsignal::Kind::Stereo16 ? "GAINBIRD_TEST_LATE_S16"
                                                                   : "GAINBIRD_TEST_LATE_U8");
}

inline std::vector<std::uint32_t> lateFrames(const QString& log) {
    std::vector<std::uint32_t> frames;
    QFile file(log);
    if (!log.isEmpty() && file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : file.readAll().split('\n')) {
            bool ok = false;
            const uint n = line.trimmed().toUInt(&ok);
            if (ok) {
                frames.push_back(n);
            }
        }
    }
    return frames;
}

// testsignal::check with the silence a late feeder caused allowed (its log `log`). A feeder logs a late chunk
// only when it writes it, which can be just after the recording ended: silence is checked again against the
// log for up to two seconds before it counts as a fault.
inline testsignal::Check checkSignal(testsignal::Kind kind, const std::vector<unsigned char>& data,
                                     const QString& log) {
    const QDeadlineTimer deadline(2000);
    testsignal::Check result = testsignal::check(kind, data, lateFrames(log));
    while (result.problem.find("silence") != std::string::npos && !log.isEmpty() && !deadline.hasExpired()) {
        std::this_thread::sleep_for(100ms);
        result = testsignal::check(kind, data, lateFrames(log));
    }
    if (result.starvedSilence > 0) {
        std::printf("note: %zu silent frames where the feeder fell behind\n", result.starvedSilence);
    }
    return result;
}

inline testsignal::Check checkSignal(testsignal::Kind kind, const std::vector<unsigned char>& data) {
    return checkSignal(kind, data, lateLog(kind));
}

inline std::unique_ptr<PulseService> connectService() {
    QString error;
    auto service = PulseService::connect(5000ms, &error);
    EXPECT_NE(service, nullptr) << "no connection to the private server: " << error.toStdString();
    return service;
}

inline std::string productName(const char* text, std::size_t capacity) {
    return std::string(text, strnlen(text, capacity));
}

// The wave device whose product name is `description`, or -1.
inline int waveDevice(SoundService& sound, const char* description) {
    for (UINT id = 0; id < sound.waveInGetNumDevs(); ++id) {
        WAVEOUTCAPSA caps{};
        if (sound.waveOutGetDevCapsA(id, &caps, sizeof caps) == MMSYSERR_NOERROR &&
            productName(caps.szPname, sizeof caps.szPname) == description) {
            return static_cast<int>(id);
        }
    }
    return -1;
}

// The mixer whose product name is `description`, or -1.
inline int mixerDevice(SoundService& sound, const char* description) {
    for (UINT id = 0; id < sound.mixerGetNumDevs(); ++id) {
        MIXERCAPSA caps{};
        if (sound.mixerGetDevCapsA(id, &caps, sizeof caps) == MMSYSERR_NOERROR &&
            productName(caps.szPname, sizeof caps.szPname) == description) {
            return static_cast<int>(id);
        }
    }
    return -1;
}

inline std::string errorText(SoundService& sound, MMRESULT code) {
    char text[256] = {};
    sound.waveInGetErrorTextA(code, text, sizeof text);
    return text;
}

}  // namespace pulsetest
