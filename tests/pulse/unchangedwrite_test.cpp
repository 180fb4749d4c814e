// A mixer write of the volume and mute a device already holds sends nothing to the sound server: the level
// control writes its line on every 25 ms tick, and most of those writes change nothing. Shown with the server
// stopped (SIGSTOP): a request would wait for an answer that cannot come and fail, an unchanged write answers
// at once.
#include <gtest/gtest.h>

#include <signal.h>

#include "Audio.h"
#include "pulsetest.h"

using namespace pulsetest;

namespace {

// Stops the server's process for the scope's lifetime.
class StoppedServer {
public:
    explicit StoppedServer(pid_t pid) : m_pid(pid) { m_stopped = m_pid > 0 && ::kill(m_pid, SIGSTOP) == 0; }
    ~StoppedServer() {
        if (m_stopped) {
            ::kill(m_pid, SIGCONT);
        }
    }
    StoppedServer(const StoppedServer&) = delete;
    StoppedServer& operator=(const StoppedServer&) = delete;
    [[nodiscard]] bool stopped() const { return m_stopped; }

private:
    pid_t m_pid;
    bool m_stopped = false;
};

TEST(PulseUnchangedWrite, SendsNothingToTheServer) {
    pactl({QStringLiteral("set-source-volume"), QLatin1String(kStereoSource), QStringLiteral("40000"),
           QStringLiteral("30000")});
    pactl({QStringLiteral("set-source-mute"), QLatin1String(kStereoSource), QStringLiteral("1")});
    auto sound = connectService();
    ASSERT_TRUE(sound);
    TAudio audio(nullptr, *sound);
    const int mixer = mixerDevice(*sound, kStereoDescription);
    ASSERT_GE(mixer, 0);
    audio.SetMixerDeviceID(mixer);
    TMixerSettings& settings = audio.MixerSettings();
    WORD left = 0;
    WORD right = 0;
    bool mute = false;
    BYTE flags = 0;
    ASSERT_TRUE(settings.GetVolume(0, 0, left, right, mute, flags));
    ASSERT_TRUE(mute);
    ASSERT_NE(left, right);

    {
        const StoppedServer server(static_cast<pid_t>(qEnvironmentVariableIntValue("GAINBIRD_TEST_SERVER_PID")));
        ASSERT_TRUE(server.stopped());
        for (int tick = 0; tick < 40; ++tick) {
            ASSERT_TRUE(settings.SetVolume(0, 0, left, right, mute)) << audio.FErrorText.toStdString();
        }
    }

    // A change still goes through once the server runs again.
    ASSERT_TRUE(settings.SetVolume(0, 0, right, left, false)) << audio.FErrorText.toStdString();
    EXPECT_FALSE(
        pactl({QStringLiteral("get-source-mute"), QLatin1String(kStereoSource)}).contains(QLatin1String("yes")));
    pactl({QStringLiteral("set-source-volume"), QLatin1String(kStereoSource), QStringLiteral("65536")});
    pactl({QStringLiteral("set-source-mute"), QLatin1String(kStereoSource), QStringLiteral("0")});
}

}  // namespace
