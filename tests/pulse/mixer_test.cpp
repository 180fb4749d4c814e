// The pulse mixers against the private server: volumes and mutes written through the component are what pactl
// sees, changes made with pactl reach the component, and the peak meter reads the fed signal's levels.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <array>

#include "Audio.h"
#include "pulsemixers.h"
#include "pulsetest.h"
#include "pulsevolume.h"

using namespace pulsetest;

namespace {

struct Target {
    const char* name;
    const char* description;
    const char* pactlKind;  // "source" or "sink"
};

std::ostream& operator<<(std::ostream& out, const Target& t) {
    return out << t.name;
}

const Target kTargets[] = {{"Source", kStereoDescription, "source"}, {"Sink", kSinkDescription, "sink"}};

QString pactlName(const Target& target) {
    return QString::fromLatin1(std::string(target.pactlKind) == "source" ? kStereoSource : kSink);
}

std::vector<unsigned> serverVolume(const Target& target) {
    return rawVolumes(pactl({QStringLiteral("get-%1-volume").arg(QLatin1String(target.pactlKind)), pactlName(target)}));
}

bool serverMute(const Target& target) {
    return pactl({QStringLiteral("get-%1-mute").arg(QLatin1String(target.pactlKind)), pactlName(target)})
        .contains(QLatin1String("yes"));
}

void setServerVolume(const Target& target, unsigned left, unsigned right) {
    pactl({QStringLiteral("set-%1-volume").arg(QLatin1String(target.pactlKind)), pactlName(target),
           QString::number(left), QString::number(right)});
}

void setServerMute(const Target& target, bool mute) {
    pactl({QStringLiteral("set-%1-mute").arg(QLatin1String(target.pactlKind)), pactlName(target),
           mute ? QStringLiteral("1") : QStringLiteral("0")});
}

class PulseMixer : public ::testing::TestWithParam<Target> {
protected:
    void SetUp() override {
        // WirePlumber restores volumes it stored earlier: every test starts from a volume it set itself.
        setServerVolume(GetParam(), 65536, 65536);
        setServerMute(GetParam(), false);
        sound = connectService();
        ASSERT_TRUE(sound);
        audio = std::make_unique<TAudio>(nullptr, *sound);
        const int mixer = mixerDevice(*sound, GetParam().description);
        ASSERT_GE(mixer, 0);
        audio->SetMixerDeviceID(mixer);
        ASSERT_TRUE(audio->MixerSettings().Loaded());
        audio->OnMixerChange = [this](QObject*, WORD destination, WORD source) {
            changes.emplace_back(destination, source);
        };
    }

    void TearDown() override {
        audio.reset();
        setServerVolume(GetParam(), 65536, 65536);
        setServerMute(GetParam(), false);
    }

    std::unique_ptr<PulseService> sound;
    std::unique_ptr<TAudio> audio;
    std::vector<std::pair<WORD, WORD>> changes;
};

}  // namespace

// A mixer value v is the raw server volume round(v * 65536 / 65535), per channel, as pactl shows it; the
// component's own change comes back to it as OnMixerChange, once per control that changed.
TEST_P(PulseMixer, VolumeAndMuteWrittenThroughTheMixerAreWhatTheServerHas) {
    TMixerSettings& mixer = audio->MixerSettings();
    struct Case {
        WORD left;
        WORD right;
    };
    for (const Case& c : {Case{32768, 16384}, Case{65535, 0}, Case{1, 65534}}) {
        SCOPED_TRACE(std::to_string(c.left) + "/" + std::to_string(c.right));
        changes.clear();
        ASSERT_TRUE(mixer.SetVolume(0, 0, c.left, c.right, false)) << audio->FErrorText.toStdString();
        const std::vector<unsigned> expected = {pulse::volumeFromMixer(c.left), pulse::volumeFromMixer(c.right)};
        EXPECT_TRUE(waitFor([&] { return serverVolume(GetParam()) == expected; }, 5s));
        WORD left = 0;
        WORD right = 0;
        bool mute = true;
        BYTE flags = 0;
        ASSERT_TRUE(mixer.GetVolume(0, 0, left, right, mute, flags));
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(right, c.right);
        EXPECT_FALSE(mute);
        EXPECT_TRUE(waitFor([&] { return !changes.empty(); }, 5s));
    }

    changes.clear();
    ASSERT_TRUE(mixer.SetVolume(0, 0, 1, 65534, true));
    EXPECT_TRUE(waitFor([&] { return serverMute(GetParam()); }, 5s));
    // Writing the same volume again changes nothing and posts nothing: the one message is the mute's.
    ASSERT_TRUE(waitFor([&] { return !changes.empty(); }, 5s));
    setServerMute(GetParam(), false);
    ASSERT_TRUE(waitFor([&] { return changes.size() >= 2; }, 5s));
    ProcessMessages();
    EXPECT_EQ(changes, (std::vector<std::pair<WORD, WORD>>{{0, 0}, {0, 0}}));
}

// A write of the value the line holds sends nothing to the server, however often it comes (the level control
// writes on every tick); a changed value is one request, reads give it at once, and the server's change event
// confirms it.
TEST_P(PulseMixer, AnUnchangedWriteSendsNothingAndAChangedOneIsOneRequest) {
    TMixerSettings& mixer = audio->MixerSettings();
    ASSERT_TRUE(mixer.SetVolume(0, 0, 30000, 20000, false)) << audio->FErrorText.toStdString();
    ASSERT_TRUE(waitFor([&] { return !changes.empty(); }, 5s));
    const unsigned long before = sound->deviceWritesSent();
    for (int tick = 0; tick < 200; ++tick) {
        ASSERT_TRUE(mixer.SetVolume(0, 0, 30000, 20000, false)) << audio->FErrorText.toStdString();
    }
    EXPECT_EQ(sound->deviceWritesSent(), before);

    changes.clear();
    ASSERT_TRUE(mixer.SetVolume(0, 0, 30001, 20000, false)) << audio->FErrorText.toStdString();
    EXPECT_EQ(sound->deviceWritesSent(), before + 1);
    WORD left = 0;
    WORD right = 0;
    bool mute = true;
    BYTE flags = 0;
    ASSERT_TRUE(mixer.GetVolume(0, 0, left, right, mute, flags));
    EXPECT_EQ(left, 30001);
    EXPECT_EQ(right, 20000);
    EXPECT_FALSE(mute);
    EXPECT_TRUE(waitFor([&] { return !changes.empty(); }, 5s));
    const std::vector<unsigned> expected = {pulse::volumeFromMixer(30001), pulse::volumeFromMixer(20000)};
    EXPECT_TRUE(waitFor([&] { return serverVolume(GetParam()) == expected; }, 5s));
    ASSERT_TRUE(mixer.GetVolume(0, 0, left, right, mute, flags));
    EXPECT_EQ(left, 30001);
    EXPECT_EQ(right, 20000);
}

// Another program's change reaches the component as OnMixerChange for the device line, and the mixer reads the
// new values at once.
TEST_P(PulseMixer, ChangesByAnotherProgramArriveAsMixerChanges) {
    TMixerSettings& mixer = audio->MixerSettings();
    ProcessMessages();
    changes.clear();
    setServerVolume(GetParam(), 20000, 40000);
    ASSERT_TRUE(waitFor([&] { return !changes.empty(); }, 5s));
    EXPECT_EQ(changes.front(), (std::pair<WORD, WORD>{0, 0}));
    WORD left = 0;
    WORD right = 0;
    bool mute = true;
    BYTE flags = 0;
    ASSERT_TRUE(mixer.GetVolume(0, 0, left, right, mute, flags));
    EXPECT_EQ(left, pulse::mixerFromVolume(20000));
    EXPECT_EQ(right, pulse::mixerFromVolume(40000));
    EXPECT_FALSE(mute);

    changes.clear();
    setServerMute(GetParam(), true);
    ASSERT_TRUE(waitFor([&] { return !changes.empty(); }, 5s));
    ASSERT_TRUE(mixer.GetVolume(0, 0, left, right, mute, flags));
    EXPECT_TRUE(mute);

    // Above 100 % reads as the top of the mixer's scale.
    setServerVolume(GetParam(), 100000, 65536);
    ASSERT_TRUE(waitFor(
        [&] { return mixer.GetVolume(0, 0, left, right, mute, flags) && left == 65535 && right == 65535; }, 5s));
}

INSTANTIATE_TEST_SUITE_P(Devices, PulseMixer, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& param) { return std::string(param.param.name); });

// Every open handle of a mixer hears of a change with the changed control's id; a handle of another mixer
// hears nothing of it.
TEST(PulseMixerService, EveryOpenHandleOfTheMixerIsTold) {
    const Target& source = kTargets[0];
    setServerVolume(source, 65536, 65536);
    auto sound = connectService();
    ASSERT_TRUE(sound);
    const int id = mixerDevice(*sound, kStereoDescription);
    const int other = mixerDevice(*sound, kMonoDescription);
    ASSERT_GE(id, 0);
    ASSERT_GE(other, 0);
    struct Message {
        int window;
        UINT message;
        WPARAM handle;
        LPARAM control;
    };
    std::vector<Message> messages;
    auto makeWindow = [&](int n) {
        return AllocateHWnd([&messages, n](UINT m, WPARAM w, LPARAM l) { messages.push_back({n, m, w, l}); });
    };
    auto first = makeWindow(1);
    auto second = makeWindow(2);
    auto third = makeWindow(3);
    HMIXER a = nullptr;
    HMIXER b = nullptr;
    HMIXER c = nullptr;
    ASSERT_EQ(sound->mixerOpen(&a, static_cast<UINT>(id), first.get(), 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    ASSERT_EQ(sound->mixerOpen(&b, static_cast<UINT>(id), second.get(), 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    ASSERT_EQ(sound->mixerOpen(&c, static_cast<UINT>(other), third.get(), 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);

    setServerVolume(source, 30000, 30000);
    ASSERT_TRUE(waitFor([&] { return messages.size() >= 2; }, 5s));
    setServerMute(source, true);
    ASSERT_TRUE(waitFor([&] { return messages.size() >= 4; }, 5s));
    setServerMute(source, false);
    setServerVolume(source, 65536, 65536);
    ASSERT_TRUE(waitFor([&] { return messages.size() >= 8; }, 5s));
    ProcessMessages();

    ASSERT_EQ(messages.size(), 8u);
    const std::vector<LPARAM> controls = {PulseService::kVolumeControl, PulseService::kMuteControl,
                                          PulseService::kMuteControl, PulseService::kVolumeControl};
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const Message& m = messages[i];
        EXPECT_EQ(m.message, MM_MIXM_CONTROL_CHANGE);
        EXPECT_EQ(m.control, controls[i / 2]) << "message " << i;
        EXPECT_EQ(m.handle, reinterpret_cast<WPARAM>(m.window == 1 ? a : b));
        EXPECT_NE(m.window, 3);
    }
    EXPECT_EQ(sound->mixerClose(a), MMSYSERR_NOERROR);
    EXPECT_EQ(sound->mixerClose(b), MMSYSERR_NOERROR);
    EXPECT_EQ(sound->mixerClose(c), MMSYSERR_NOERROR);
}

// Wave-out volume is the paired sink's: the pipe source has no card and monitors nothing, so its output side is
// the default sink; the sink's monitor pairs with the sink it monitors.
TEST(PulseMixerService, OutputVolumeIsThePairedSinksVolume) {
    const Target& sink = kTargets[1];
    pactl({QStringLiteral("set-default-sink"), QString::fromLatin1(kSink)});
    setServerVolume(sink, 65536, 65536);
    auto sound = connectService();
    ASSERT_TRUE(sound);
    const int stereo = waveDevice(*sound, kStereoDescription);
    ASSERT_GE(stereo, 0);
    for (const UINT device : {static_cast<UINT>(stereo), WAVE_MAPPER}) {
        SCOPED_TRACE(device);
        ASSERT_EQ(sound->waveOutSetVolume(device, (40000u << 16) | 10000u), MMSYSERR_NOERROR);
        DWORD volume = 0;
        ASSERT_EQ(sound->waveOutGetVolume(device, &volume), MMSYSERR_NOERROR);
        EXPECT_EQ(volume, (40000u << 16) | 10000u);
        const std::vector<unsigned> expected = {pulse::volumeFromMixer(10000), pulse::volumeFromMixer(40000)};
        EXPECT_TRUE(waitFor([&] { return serverVolume(sink) == expected; }, 5s));
        // The same value again sends nothing.
        const unsigned long sent = sound->deviceWritesSent();
        ASSERT_EQ(sound->waveOutSetVolume(device, (40000u << 16) | 10000u), MMSYSERR_NOERROR);
        EXPECT_EQ(sound->deviceWritesSent(), sent);
        setServerVolume(sink, 65536, 65536);
        ASSERT_TRUE(waitFor(
            [&] { return sound->waveOutGetVolume(device, &volume) == MMSYSERR_NOERROR && volume == 0xFFFFFFFFu; }, 5s));
    }
    setServerVolume(sink, 6553, 6553);
    const int monitor = waveDevice(*sound, "Monitor of Gainbird_Test_Sink");
    ASSERT_GE(monitor, 0);
    DWORD volume = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            return sound->waveOutGetVolume(static_cast<UINT>(monitor), &volume) == MMSYSERR_NOERROR &&
                   volume == ((pulse::mixerFromVolume(6553) << 16) | pulse::mixerFromVolume(6553));
        },
        5s));
    setServerVolume(sink, 65536, 65536);
}

// The meter reads the fed signal after the source's volume and mute: a loud left (full-scale noise) and a
// quiet right (within +-32) channel, a lower left at 50 % (the cubic scale: one eighth), nothing when muted.
TEST(PulsePeakMeter, TellsALoudLeftFromAQuietRightAfterVolumeAndMute) {
    const Target& source = kTargets[0];
    setServerVolume(source, 65536, 65536);
    setServerMute(source, false);
    auto sound = connectService();
    ASSERT_TRUE(sound);
    const int id = mixerDevice(*sound, kStereoDescription);
    ASSERT_GE(id, 0);
    TAudio audio(nullptr, *sound);
    audio.SetMixerDeviceID(id);
    TMixerSettings& mixer = audio.MixerSettings();
    ASSERT_TRUE(mixer.Loaded());
    int left = -1;
    int right = -1;
    // Loading the mixer read the meter once; the reads that follow open its stream. Before any level has come
    // it reads 0.
    ASSERT_TRUE(mixer.GetPeakMeter(0, 0, left, right));
    EXPECT_GE(left, 0);
    EXPECT_LE(left, 32767);

    auto readUntil = [&](auto&& wanted) {
        return waitFor([&] { return mixer.GetPeakMeter(0, 0, left, right) && wanted(); }, 10s);
    };
    EXPECT_TRUE(readUntil([&] { return left > 30000; })) << left << "/" << right;
    EXPECT_LE(right, 40);

    ASSERT_TRUE(mixer.SetVolume(0, 0, 32768, 32768, false));
    // The first reads after the change may still cover louder levels from before it.
    EXPECT_TRUE(readUntil([&] { return left > 3500 && left < 4300; })) << left << "/" << right;
    EXPECT_LE(right, 10);

    ASSERT_TRUE(mixer.SetVolume(0, 0, 65535, 65535, true));
    EXPECT_TRUE(readUntil([&] { return left == 0 && right == 0; })) << left << "/" << right;
    ASSERT_TRUE(mixer.SetVolume(0, 0, 65535, 65535, false));
    EXPECT_TRUE(readUntil([&] { return left > 30000; })) << left << "/" << right;

    // The meter keeps following the signal (a server-side peak stream of PipeWire 0.3.65 fell silent after
    // about three seconds): over six seconds no stretch of reads without the loud left lasts half a second.
    QElapsedTimer clock;
    clock.start();
    qint64 lastLoud = 0;
    qint64 longestQuiet = 0;
    waitFor(
        [&] {
            if (mixer.GetPeakMeter(0, 0, left, right) && left > 30000) {
                longestQuiet = std::max(longestQuiet, clock.elapsed() - lastLoud);
                lastLoud = clock.elapsed();
            }
            return clock.elapsed() >= 6000;
        },
        10s);
    longestQuiet = std::max(longestQuiet, clock.elapsed() - lastLoud);
    EXPECT_LT(longestQuiet, 500) << "ms without a loud reading";
}

// Reads the meter's first line at the meter tick's pace for `ms`; returns the loudest left level read, and leaves
// the last levels read in `left` and `right`.
int readMeterFor(TMixerSettings& mixer, qint64 ms, int& left, int& right) {
    int loudest = 0;
    QElapsedTimer clock;
    clock.start();
    waitFor(
        [&] {
            EXPECT_TRUE(mixer.GetPeakMeter(0, 0, left, right));
            loudest = std::max(loudest, left);
            return clock.elapsed() >= ms;
        },
        10s);
    return loudest;
}

// A meter costs the server a stream only while it is read: loading its mixer and listing its lines (two reads,
// as the window does at start) open none, reading it
// at the meter tick's pace opens one, and a second or two after the reads stop it is gone again; reading again
// opens a new one.
TEST(PulsePeakMeter, HasAStreamOnTheServerOnlyWhileItIsRead) {
    auto sound = connectService();
    ASSERT_TRUE(sound);
    const int id = mixerDevice(*sound, kStereoDescription);
    ASSERT_GE(id, 0);
    const qsizetype before = recordStreamCount();
    TAudio audio(nullptr, *sound);
    audio.SetMixerDeviceID(id);
    TMixerSettings& mixer = audio.MixerSettings();
    ASSERT_TRUE(mixer.Loaded());
    int left = -1;
    int right = -1;
    ASSERT_TRUE(mixer.GetPeakMeter(0, 0, left, right));
    // Long enough for a stream that was asked for to show on the server.
    QElapsedTimer clock;
    clock.start();
    waitFor([&] { return clock.elapsed() >= 500; }, 5s);
    EXPECT_EQ(recordStreamCount(), before) << "a stream for a meter that was only loaded and listed";

    auto readFor = [&](qint64 ms) { readMeterFor(mixer, ms, left, right); };
    for (int round = 0; round < 2; ++round) {
        readFor(500);
        EXPECT_EQ(recordStreamCount(), before + 1) << "round " << round;
        readFor(500);
        EXPECT_GT(left, 30000) << "round " << round;
        EXPECT_TRUE(waitFor([&] { return recordStreamCount() == before; }, 4s)) << "round " << round;
    }
}

// While the program records the meter's source in the source's own channels, 16-bit, the meter reads the
// recording's levels and the server has no stream for it; a recording in fewer channels (mixed) does not serve
// it, and once the recording ends the meter has its own stream again.
TEST(PulsePeakMeter, ReadsARecordingOfItsSourceInsteadOfAStreamOfItsOwn) {
    auto sound = connectService();
    ASSERT_TRUE(sound);
    const int id = mixerDevice(*sound, kStereoDescription);
    const int device = waveDevice(*sound, kStereoDescription);
    ASSERT_GE(id, 0);
    ASSERT_GE(device, 0);
    const qsizetype before = recordStreamCount();
    TAudio audio(nullptr, *sound);
    audio.SetMixerDeviceID(id);
    TMixerSettings& mixer = audio.MixerSettings();
    ASSERT_TRUE(mixer.Loaded());
    int left = -1;
    int right = -1;
    auto readFor = [&](qint64 ms) { return readMeterFor(mixer, ms, left, right); };

    struct Capture {
        HWAVEIN in = nullptr;
        std::vector<std::vector<char>> buffers;
        std::vector<WAVEHDR> headers;
        int blocks = 0;
    };
    // A running recording of the source in `channels`, its 50 ms buffers queued again as they come back.
    auto record = [&](Capture& capture, TChannels channels, HWND window) {
        const WAVEFORMATEX format = makeWaveFormat(channels, TBPS::_16, 44100);
        capture.buffers.assign(4, std::vector<char>(2205 * format.nBlockAlign));
        capture.headers.assign(capture.buffers.size(), WAVEHDR{});
        ASSERT_EQ(sound->waveInOpen(&capture.in, static_cast<UINT>(device), &format, window, 0, CALLBACK_WINDOW),
                  MMSYSERR_NOERROR);
        for (std::size_t i = 0; i < capture.buffers.size(); ++i) {
            capture.headers[i].lpData = capture.buffers[i].data();
            capture.headers[i].dwBufferLength = static_cast<DWORD>(capture.buffers[i].size());
            ASSERT_EQ(sound->waveInPrepareHeader(capture.in, &capture.headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
            ASSERT_EQ(sound->waveInAddBuffer(capture.in, &capture.headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        }
        ASSERT_EQ(sound->waveInStart(capture.in), MMSYSERR_NOERROR);
        ASSERT_TRUE(waitFor([&] { return capture.blocks >= 2; }, 10s));
    };
    auto stop = [&](Capture& capture) {
        capture.blocks = -1;  // buffers handed back are not queued again
        EXPECT_EQ(sound->waveInReset(capture.in), MMSYSERR_NOERROR);
        for (WAVEHDR& header : capture.headers) {
            EXPECT_EQ(sound->waveInUnprepareHeader(capture.in, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        }
        EXPECT_EQ(sound->waveInClose(capture.in), MMSYSERR_NOERROR);
        ProcessMessages();
    };
    auto requeueing = [&](Capture& capture) {
        return AllocateHWnd([&](UINT message, WPARAM, LPARAM header) {
            if (message == MM_WIM_DATA && capture.blocks >= 0) {
                ++capture.blocks;
                sound->waveInAddBuffer(capture.in, reinterpret_cast<WAVEHDR*>(header), sizeof(WAVEHDR));
            }
        });
    };

    Capture stereo;
    auto stereoWindow = requeueing(stereo);
    record(stereo, TChannels::Stereo, stereoWindow.get());
    EXPECT_GT(readFor(600), 30000);
    EXPECT_LE(right, 40);
    EXPECT_EQ(recordStreamCount(), before + 1) << "the recording's stream alone";

    Capture mono;
    auto monoWindow = requeueing(mono);
    record(mono, TChannels::Mono, monoWindow.get());
    stop(stereo);
    EXPECT_GT(readFor(600), 30000);
    EXPECT_EQ(recordStreamCount(), before + 2) << "the mono recording's stream and the meter's own";
    stop(mono);
    EXPECT_GT(readFor(600), 30000);
    EXPECT_EQ(recordStreamCount(), before + 1) << "the meter's own stream";
}

// A mixer closed right after its meter's stream was opened (a meter read on and on, then another chosen or the
// window closed) closes that stream on the server too, even though the server had not yet answered its
// creation: a stream left behind there keeps sending levels that nobody takes, and the program grows by them
// for hours. Opened, read and closed 100 times, in rounds of 20 that the server is given time to set up and take
// down, the mixer leaves the server with no more streams than before.
TEST(PulsePeakMeter, AMixerClosedAtOnceLeavesNoStreamOnTheServer) {
    auto sound = connectService();
    ASSERT_TRUE(sound);
    const int id = mixerDevice(*sound, kStereoDescription);
    ASSERT_GE(id, 0);
    // Reads in a row, as the meter tick makes them: enough to open the meter's stream.
    constexpr int kReads = 5;
    auto openReadClose = [&] {
        HMIXER handle = nullptr;
        ASSERT_EQ(sound->mixerOpen(&handle, static_cast<UINT>(id), nullptr, 0, 0), MMSYSERR_NOERROR);
        std::array<DWORD, 2> levels{};
        MIXERCONTROLDETAILS details{};
        details.cbStruct = sizeof details;
        details.dwControlID = pulse::Mixers::kPeakControl;
        details.cChannels = 2;
        details.cbDetails = sizeof(DWORD);
        details.paDetails = levels.data();
        for (int read = 0; read < kReads; ++read) {
            ASSERT_EQ(sound->mixerGetControlDetailsA(handle, &details, MIXER_GETCONTROLDETAILSF_VALUE),
                      MMSYSERR_NOERROR);
        }
        ASSERT_EQ(sound->mixerClose(handle), MMSYSERR_NOERROR);
    };
    const qsizetype before = recordStreamCount();
    constexpr int kRounds = 5;
    constexpr int kCyclesPerRound = 20;
    for (int round = 0; round < kRounds; ++round) {
        for (int cycle = 0; cycle < kCyclesPerRound; ++cycle) {
            ASSERT_NO_FATAL_FAILURE(openReadClose());
        }
        qsizetype after = 0;
        ASSERT_TRUE(waitFor([&] { return (after = recordStreamCount()) <= before; }, 20s))
            << after - before << " of the " << kCyclesPerRound << " meter streams of round " << round + 1
            << " left on the server";
    }
}

// The mixer arithmetic: every one of the 65536 mixer values survives the trip to the server's scale and back,
// the ends are silence and 100 %, and values above 100 % read as the top.
TEST(PulseVolumeScale, MixerValuesRoundTripThroughTheServersScale) {
    for (DWORD v = 0; v <= 65535; ++v) {
        ASSERT_EQ(pulse::mixerFromVolume(pulse::volumeFromMixer(v)), v);
    }
    EXPECT_EQ(pulse::volumeFromMixer(0), PA_VOLUME_MUTED);
    EXPECT_EQ(pulse::volumeFromMixer(65535), PA_VOLUME_NORM);
    EXPECT_EQ(pulse::mixerFromVolume(PA_VOLUME_NORM / 2), 32768u);  // 50 % in volume dialogs
    EXPECT_EQ(pulse::mixerFromVolume(PA_VOLUME_NORM * 2), 65535u);
    EXPECT_EQ(pulse::meterFromLevel(1.7f), 32767u);
    EXPECT_EQ(pulse::meterFromLevel(0.5f), 16384u);
    EXPECT_EQ(pulse::meterFromLevel(-0.0f), 0u);
}
