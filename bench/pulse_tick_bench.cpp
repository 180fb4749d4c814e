// The 25 ms meter tick on the pulse backend, against a real server: the peak read, the volume read, the write
// of an unchanged volume (the level control's usual tick) and the whole tick. The server is the private one
// of the pulse tests; these benchmarks are there only when run under it:
//   tests/pulse/private-server.sh pulseaudio build/release/bench/gainbird_bench --benchmark_filter=Pulse
// (or pipewire). Elsewhere the binary has none of them, so its other figures and its smoke test do not need a
// server.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstring>
#include <memory>

#include "Audio.h"
#include "pulseservice.h"

namespace {

constexpr const char* kMeteredSource = "Gainbird_Test_Stereo_16";

struct PulseRig {
    PulseRig() {
        QString error;
        service = PulseService::connect(std::chrono::milliseconds(5000), &error);
        if (!service) {
            return;
        }
        for (UINT id = 0; id < service->mixerGetNumDevs(); ++id) {
            MIXERCAPSA caps{};
            if (service->mixerGetDevCapsA(id, &caps, sizeof caps) == MMSYSERR_NOERROR &&
                std::strncmp(caps.szPname, kMeteredSource, sizeof caps.szPname) == 0) {
                audio = std::make_unique<TAudio>(nullptr, *service);
                audio->SetMixerDeviceID(static_cast<int>(id));
            }
        }
    }
    [[nodiscard]] bool ready() const { return audio && audio->MixerSettings().Loaded(); }

    std::unique_ptr<PulseService> service;
    std::unique_ptr<TAudio> audio;
};

void BM_PulseGetPeakMeter(benchmark::State& state) {
    PulseRig rig;
    if (!rig.ready()) {
        state.SkipWithError("no mixer of the private server's test source");
        return;
    }
    TMixerSettings& mixer = rig.audio->MixerSettings();
    int left = 0;
    int right = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(mixer.GetPeakMeter(0, 0, left, right));
    }
}

// The level control's usual tick writes the value the line holds: nothing may go to the server.
void BM_PulseSetVolumeUnchanged(benchmark::State& state) {
    PulseRig rig;
    if (!rig.ready()) {
        state.SkipWithError("no mixer of the private server's test source");
        return;
    }
    TMixerSettings& mixer = rig.audio->MixerSettings();
    WORD left = 0;
    WORD right = 0;
    bool mute = false;
    BYTE flags = 0;
    mixer.GetVolume(0, 0, left, right, mute, flags);
    const unsigned long before = rig.service->deviceWritesSent();
    for (auto _ : state) {
        benchmark::DoNotOptimize(mixer.SetVolume(0, 0, left, right, mute));
    }
    state.counters["requests_per_call"] = benchmark::Counter(
        static_cast<double>(rig.service->deviceWritesSent() - before), benchmark::Counter::kAvgIterations);
}

// One meter tick with the level control on: read the meter, read the volume, write it back.
void BM_PulseMeterTick(benchmark::State& state) {
    PulseRig rig;
    if (!rig.ready()) {
        state.SkipWithError("no mixer of the private server's test source");
        return;
    }
    TMixerSettings& mixer = rig.audio->MixerSettings();
    int peakLeft = 0;
    int peakRight = 0;
    WORD left = 0;
    WORD right = 0;
    bool mute = false;
    BYTE flags = 0;
    for (auto _ : state) {
        mixer.GetPeakMeter(0, 0, peakLeft, peakRight);
        mixer.GetVolume(0, 0, left, right, mute, flags);
        benchmark::DoNotOptimize(mixer.SetVolume(0, 0, left, right, mute));
    }
}

// Registered only under a private test server (it sets GAINBIRD_TEST_SERVER).
const bool kRegistered = [] {
    if (qEnvironmentVariableIsEmpty("GAINBIRD_TEST_SERVER")) {
        return false;
    }
    benchmark::RegisterBenchmark("BM_PulseGetPeakMeter", BM_PulseGetPeakMeter);
    benchmark::RegisterBenchmark("BM_PulseSetVolumeUnchanged", BM_PulseSetVolumeUnchanged);
    benchmark::RegisterBenchmark("BM_PulseMeterTick", BM_PulseMeterTick);
    return true;
}();

}  // namespace
