// The device and mixer lists of the pulse backend against what the private server itself reports (pactl).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "Audio.h"
#include "pulsetest.h"

using namespace pulsetest;

namespace {

struct ServerSource {
    unsigned index = 0;
    QString name;
    QString description;
    bool monitor = false;
};

// Every source as `pactl list sources` describes it.
std::vector<ServerSource> serverSources() {
    std::vector<ServerSource> sources;
    const QStringList lines = pactl({QStringLiteral("list"), QStringLiteral("sources")}).split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("Source #"))) {
            sources.push_back({});
            sources.back().index = line.mid(8).toUInt();
        } else if (sources.empty()) {
            continue;
        } else if (line.startsWith(QLatin1String("Name: "))) {
            sources.back().name = line.mid(6);
        } else if (line.startsWith(QLatin1String("Description: "))) {
            sources.back().description = line.mid(13);
        } else if (line.startsWith(QLatin1String("Monitor of Sink: "))) {
            sources.back().monitor = line.mid(17) != QLatin1String("n/a");
        }
    }
    return sources;
}

std::string capsName(SoundService& sound, UINT id) {
    WAVEOUTCAPSA caps{};
    EXPECT_EQ(sound.waveOutGetDevCapsA(id, &caps, sizeof caps), MMSYSERR_NOERROR);
    return productName(caps.szPname, sizeof caps.szPname);
}

std::string cut(const QString& description) {
    std::string text = description.toStdString();
    return text.substr(0, std::min<std::size_t>(text.size(), MAXPNAMELEN - 1));
}

}  // namespace

// Wave device n is the n-th source: those that are not monitors by server index, then the monitors by server
// index, each named by its description; the mapper is the default source.
TEST(PulseDevices, WaveDevicesAreTheSourcesHardwareFirstThenMonitors) {
    auto sound = connectService();
    ASSERT_TRUE(sound);
    std::vector<ServerSource> sources = serverSources();
    ASSERT_GE(sources.size(), 3u);
    std::stable_sort(sources.begin(), sources.end(), [](const ServerSource& a, const ServerSource& b) {
        return a.monitor != b.monitor ? !a.monitor : a.index < b.index;
    });
    ASSERT_EQ(sound->waveInGetNumDevs(), sources.size());
    ASSERT_EQ(sound->waveOutGetNumDevs(), sources.size());
    for (UINT id = 0; id < sources.size(); ++id) {
        EXPECT_EQ(capsName(*sound, id), cut(sources[id].description)) << "wave device " << id;
    }

    const QString defaultSource = pactl({QStringLiteral("get-default-source")}).trimmed();
    const auto byName =
        std::find_if(sources.begin(), sources.end(), [&](const ServerSource& s) { return s.name == defaultSource; });
    ASSERT_NE(byName, sources.end());
    EXPECT_EQ(capsName(*sound, WAVE_MAPPER), cut(byName->description));

    WAVEOUTCAPSA caps{};
    EXPECT_EQ(sound->waveOutGetDevCapsA(static_cast<UINT>(sources.size()), &caps, sizeof caps), MMSYSERR_BADDEVICEID);
    HWAVEIN handle = nullptr;
    const WAVEFORMATEX format = makeWaveFormat(TChannels::Stereo, TBPS::_16, 44100);
    EXPECT_EQ(sound->waveInOpen(&handle, static_cast<UINT>(sources.size()), &format, nullptr, 0, 0),
              MMSYSERR_BADDEVICEID);
}

// Capabilities as the server has them: every format bit (the server converts any PCM format), a left/right
// volume (the paired sink's), the sink's channel count; and the component's description of the device.
TEST(PulseDevices, CapabilitiesAreReportedHonestly) {
    auto sound = connectService();
    ASSERT_TRUE(sound);
    const int stereo = waveDevice(*sound, kStereoDescription);
    ASSERT_GE(stereo, 0);
    WAVEOUTCAPSA caps{};
    ASSERT_EQ(sound->waveOutGetDevCapsA(static_cast<UINT>(stereo), &caps, sizeof caps), MMSYSERR_NOERROR);
    EXPECT_EQ(caps.dwFormats, 0x0FFFu);
    EXPECT_EQ(caps.dwSupport, WAVECAPS_VOLUME | WAVECAPS_LRVOLUME);
    EXPECT_EQ(caps.wChannels, 2);
    EXPECT_EQ(sound->waveOutGetDevCapsA(static_cast<UINT>(stereo), &caps, sizeof caps - 1), MMSYSERR_INVALPARAM);

    TAudio audio(nullptr, *sound);
    audio.SetAudioDeviceID(stereo);
    QString name;
    QString info;
    ASSERT_TRUE(audio.GetDeviceInfo(name, info)) << audio.FErrorText.toStdString();
    EXPECT_EQ(name.toStdString(), kStereoDescription);
    // The volume round trip of GetDeviceInfo must hold: no "not controllable" remark.
    EXPECT_EQ(info.toStdString(),
              "Full-duplex support, 11.025/22.05/44.1 kHz, Mono/Stereo, 8/16-bit, "
              "Playback Controls: Separate L/R Volume");
}

// One mixer per source in wave order, then one per sink; each has one destination line, the device itself,
// with its channel count and a volume, a mute and a peak meter.
TEST(PulseDevices, MixersAreTheSourcesThenTheSinks) {
    auto sound = connectService();
    ASSERT_TRUE(sound);
    const UINT waves = sound->waveInGetNumDevs();
    const QStringList sinks = pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")})
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(sound->mixerGetNumDevs(), waves + static_cast<UINT>(sinks.size()));
    for (UINT id = 0; id < waves; ++id) {
        MIXERCAPSA caps{};
        ASSERT_EQ(sound->mixerGetDevCapsA(id, &caps, sizeof caps), MMSYSERR_NOERROR);
        EXPECT_EQ(productName(caps.szPname, sizeof caps.szPname), capsName(*sound, id)) << "mixer " << id;
        EXPECT_EQ(caps.cDestinations, 1u);
    }

    struct Case {
        const char* description;
        DWORD componentType;
        DWORD channels;
    };
    for (const Case& c : {Case{kStereoDescription, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, 2},
                          Case{kMonoDescription, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, 1},
                          Case{kSinkDescription, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 2}}) {
        SCOPED_TRACE(c.description);
        const int id = mixerDevice(*sound, c.description);
        ASSERT_GE(id, 0);
        if (c.componentType == MIXERLINE_COMPONENTTYPE_DST_SPEAKERS) {
            EXPECT_GE(id, static_cast<int>(waves));
        }
        HMIXER mixer = nullptr;
        ASSERT_EQ(sound->mixerOpen(&mixer, static_cast<UINT>(id), nullptr, 0, 0), MMSYSERR_NOERROR);
        MIXERLINEA line{};
        line.cbStruct = sizeof line;
        ASSERT_EQ(sound->mixerGetLineInfoA(mixer, &line, MIXER_GETLINEINFOF_DESTINATION), MMSYSERR_NOERROR);
        EXPECT_EQ(line.dwComponentType, c.componentType);
        EXPECT_EQ(line.cChannels, c.channels);
        EXPECT_EQ(line.cConnections, 0u);
        EXPECT_EQ(productName(line.szName, sizeof line.szName), c.description);
        ASSERT_EQ(line.cControls, 3u);
        std::vector<MIXERCONTROLA> controls(3);
        MIXERLINECONTROLSA request{sizeof request, line.dwLineID, 0, 3, sizeof(MIXERCONTROLA), controls.data()};
        ASSERT_EQ(sound->mixerGetLineControlsA(mixer, &request, MIXER_GETLINECONTROLSF_ALL), MMSYSERR_NOERROR);
        EXPECT_EQ(controls[0].dwControlType, MIXERCONTROL_CONTROLTYPE_VOLUME);
        EXPECT_EQ(controls[1].dwControlType, MIXERCONTROL_CONTROLTYPE_MUTE);
        EXPECT_EQ(controls[2].dwControlType, MIXERCONTROL_CONTROLTYPE_PEAKMETER);
        line.dwDestination = 1;
        EXPECT_EQ(sound->mixerGetLineInfoA(mixer, &line, MIXER_GETLINEINFOF_DESTINATION), MIXERR_INVALLINE);
        line.dwDestination = 0;
        EXPECT_EQ(sound->mixerGetLineInfoA(mixer, &line, MIXER_GETLINEINFOF_SOURCE), MIXERR_INVALLINE);
        EXPECT_EQ(sound->mixerClose(mixer), MMSYSERR_NOERROR);
        EXPECT_EQ(sound->mixerClose(mixer), MMSYSERR_INVALHANDLE);
    }
    HMIXER none = nullptr;
    EXPECT_EQ(sound->mixerOpen(&none, sound->mixerGetNumDevs(), nullptr, 0, 0), MMSYSERR_BADDEVICEID);
}

// The component loads a pulse mixer the way it loads any: a model with the device line and its controls.
TEST(PulseDevices, ComponentLoadsAPulseMixer) {
    auto sound = connectService();
    ASSERT_TRUE(sound);
    const int id = mixerDevice(*sound, kStereoDescription);
    ASSERT_GE(id, 0);
    TAudio audio(nullptr, *sound);
    audio.SetMixerDeviceID(id);
    TMixerSettings& mixer = audio.MixerSettings();
    ASSERT_TRUE(mixer.Loaded());
    EXPECT_EQ(mixer.GetDestinations(), QStringList{QString::fromLatin1(kStereoDescription)});
    const TMixDetails* line = mixer.First()->Next.get();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->Flags & (mfVolume | mfPeakMeter | mfNoMute | mfMonoVolume), mfVolume | mfPeakMeter);
    EXPECT_EQ(line->MeterChannels, 2);
}

// Numbers stay put for the life of the service: a source that appears later gets the next number (and the next
// mixer), one that goes away keeps its number (opening it fails and says why), and one that comes back under
// the same name gets its old number again.
TEST(PulseDevices, NumbersStayPutWhileSourcesComeAndGo) {
    auto sound = connectService();
    ASSERT_TRUE(sound);
    const UINT waves = sound->waveInGetNumDevs();
    const UINT mixers = sound->mixerGetNumDevs();
    const QString fifo = qEnvironmentVariable("GAINBIRD_TEST_DIR") + QStringLiteral("/later");
    const QStringList load = {QStringLiteral("load-module"),
                              QStringLiteral("module-pipe-source"),
                              QStringLiteral("source_name=gainbird_test_later"),
                              QStringLiteral("file=") + fifo,
                              QStringLiteral("format=s16le"),
                              QStringLiteral("rate=44100"),
                              QStringLiteral("channels=2"),
                              QStringLiteral("source_properties=device.description=Gainbird_Test_Later")};
    QString module = pactl(load).trimmed();
    ASSERT_FALSE(module.isEmpty());
    ASSERT_TRUE(waitFor([&] { return sound->waveInGetNumDevs() == waves + 1; }, 5s));
    EXPECT_EQ(capsName(*sound, waves), "Gainbird_Test_Later");
    EXPECT_EQ(sound->mixerGetNumDevs(), mixers + 1);
    EXPECT_EQ(mixerDevice(*sound, "Gainbird_Test_Later"), static_cast<int>(mixers));

    const WAVEFORMATEX format = makeWaveFormat(TChannels::Stereo, TBPS::_16, 44100);
    pactl({QStringLiteral("unload-module"), module});
    HWAVEIN handle = nullptr;
    ASSERT_TRUE(
        waitFor([&] { return sound->waveInOpen(&handle, waves, &format, nullptr, 0, 0) == MMSYSERR_NODRIVER; }, 5s));
    EXPECT_NE(errorText(*sound, MMSYSERR_NODRIVER).find("Gainbird_Test_Later"), std::string::npos);
    EXPECT_EQ(sound->waveInGetNumDevs(), waves + 1);
    EXPECT_EQ(capsName(*sound, waves), "Gainbird_Test_Later");

    module = pactl(load).trimmed();
    ASSERT_FALSE(module.isEmpty());
    ASSERT_TRUE(
        waitFor([&] { return sound->waveInOpen(&handle, waves, &format, nullptr, 0, 0) == MMSYSERR_NOERROR; }, 5s));
    EXPECT_EQ(sound->waveInGetNumDevs(), waves + 1);
    EXPECT_EQ(sound->waveInClose(handle), MMSYSERR_NOERROR);
    pactl({QStringLiteral("unload-module"), module});
}
