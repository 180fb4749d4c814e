// The mixer queries of the 25 ms meter tick, on the virtual card's default mixer (recording line 0/0 with a
// volume, a mute and a peak meter): GetPeakMeter every tick, GetVolume and SetVolume every tick while the
// level control runs, and the whole tick as the main window makes it. Each should cost microseconds and
// allocate nothing (allocs_per_call).
#include <benchmark/benchmark.h>

#include "Audio.h"
#include "allocationcount.h"
#include "virtualcard.h"

namespace {

struct MixerRig {
    MixerRig() : card(VirtualCardDescription::defaultCard(), VirtualCard::ClockMode::Manual), audio(nullptr, card) {}
    VirtualCard card;
    TAudio audio;
};

void reportAllocations(benchmark::State& state, std::uint64_t allocations) {
    state.counters["allocs_per_call"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}

void BM_GetPeakMeter(benchmark::State& state) {
    MixerRig rig;
    TMixerSettings& mixer = rig.audio.MixerSettings();
    int left = 0;
    int right = 0;
    if (!mixer.GetPeakMeter(0, 0, left, right)) {
        state.SkipWithError("the default mixer's recording line has no peak meter");
        return;
    }
    AllocationCount count;
    for (auto _ : state) {
        benchmark::DoNotOptimize(mixer.GetPeakMeter(0, 0, left, right));
    }
    reportAllocations(state, count.count());
}
BENCHMARK(BM_GetPeakMeter);

void BM_GetVolume(benchmark::State& state) {
    MixerRig rig;
    TMixerSettings& mixer = rig.audio.MixerSettings();
    WORD left = 0;
    WORD right = 0;
    bool mute = false;
    BYTE flags = 0;
    AllocationCount count;
    for (auto _ : state) {
        benchmark::DoNotOptimize(mixer.GetVolume(0, 0, left, right, mute, flags));
    }
    reportAllocations(state, count.count());
}
BENCHMARK(BM_GetVolume);

// Writes the value the line holds, as the level control does on most ticks: no change is reported.
void BM_SetVolumeUnchanged(benchmark::State& state) {
    MixerRig rig;
    TMixerSettings& mixer = rig.audio.MixerSettings();
    WORD left = 0;
    WORD right = 0;
    bool mute = false;
    BYTE flags = 0;
    mixer.GetVolume(0, 0, left, right, mute, flags);
    AllocationCount count;
    for (auto _ : state) {
        benchmark::DoNotOptimize(mixer.SetVolume(0, 0, left, right, mute));
    }
    reportAllocations(state, count.count());
}
BENCHMARK(BM_SetVolumeUnchanged);

// A lowering step: the volume changes, so the mixer posts a change message (one posted event) that the tick's
// dispatch then delivers.
void BM_SetVolumeChanged(benchmark::State& state) {
    MixerRig rig;
    TMixerSettings& mixer = rig.audio.MixerSettings();
    WORD level = 60000;
    AllocationCount count;
    for (auto _ : state) {
        level = level == 60000 ? 59000 : 60000;
        benchmark::DoNotOptimize(mixer.SetVolume(0, 0, level, level, false));
        ProcessMessages();
    }
    reportAllocations(state, count.count());
}
BENCHMARK(BM_SetVolumeChanged);

// One meter tick with the level control on: read the meter, read the volume, write it back.
void BM_MeterTick(benchmark::State& state) {
    MixerRig rig;
    TMixerSettings& mixer = rig.audio.MixerSettings();
    int peakLeft = 0;
    int peakRight = 0;
    WORD left = 0;
    WORD right = 0;
    bool mute = false;
    BYTE flags = 0;
    AllocationCount count;
    for (auto _ : state) {
        mixer.GetPeakMeter(0, 0, peakLeft, peakRight);
        mixer.GetVolume(0, 0, left, right, mute, flags);
        benchmark::DoNotOptimize(mixer.SetVolume(0, 0, left, right, mute));
    }
    reportAllocations(state, count.count());
}
BENCHMARK(BM_MeterTick);

}  // namespace
