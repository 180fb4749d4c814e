// The block handler's level work at 44.1 kHz, 16-bit stereo, 8192-frame blocks (32768 bytes, 0.186 s each):
// the clipped-run count of both channels and the addition to the two overload totals.
//
// BM_ClippedRunCount: argument 1, the block is a loud sine that clips on every crest in both channels, so the
// counters see runs start and end all through the block (37 % of the samples clipped); argument 0, the same
// sine at half scale, which never clips. The count has no data-dependent branch, so both should run at the
// same speed. Counters: realtime_x is seconds of audio handled per second of CPU
// time; allocs_per_block counts the calls of the global operator new during the measured iterations.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "allocationcount.h"
#include "cliprun.h"

namespace {

constexpr int kRate = 44100;
constexpr int kFrames = 8192;
constexpr std::uint16_t kBlockBytes = kFrames * 2 * 2;
constexpr double kBlockSeconds = static_cast<double>(kFrames) / kRate;

// A 441 Hz sine at `scale` x full scale, clipped to the sample range; the right channel a quarter period behind.
std::vector<std::int16_t> sineBlock(double scale) {
    std::vector<std::int16_t> samples;
    samples.reserve(std::size_t{kFrames} * 2);
    for (int f = 0; f < kFrames; ++f) {
        for (double phase : {0.0, std::numbers::pi / 2}) {
            const double value = scale * 32767.0 * std::sin(2 * std::numbers::pi * 441.0 * f / kRate + phase);
            samples.push_back(static_cast<std::int16_t>(std::lround(std::clamp(value, -32768.0, 32767.0))));
        }
    }
    return samples;
}

void BM_ClippedRunCount(benchmark::State& state) {
    const bool clipping = state.range(0) != 0;
    const std::vector<std::int16_t> block = sineBlock(clipping ? 1.2 : 0.5);
    const auto* data = reinterpret_cast<const char*>(block.data());
    std::uint16_t overleft = 0;
    std::uint16_t overright = 0;
    level::BlockRuns runs;
    std::uint64_t allocations = 0;
    {
        AllocationCount count;
        for (auto _ : state) {
            benchmark::DoNotOptimize(data);
            runs = level::countClippedRuns(data, kBlockBytes, level::ChannelLayout::Stereo, level::SampleSize::Bits16);
            overleft = level::addToOverloadTotal(overleft, runs.left);
            overright = level::addToOverloadTotal(overright, runs.right);
            benchmark::DoNotOptimize(overleft);
            benchmark::DoNotOptimize(overright);
        }
        allocations = count.count();
    }
    // Each crest of 1.2 x full scale stays above 32700 for about 37 % of the 50-sample half period: runs of
    // 18 or 19 samples.
    const bool expected = clipping ? runs.left >= 17 && runs.left <= 20 && runs.right >= 17 && runs.right <= 20
                                   : runs == level::BlockRuns{};
    if (!expected) {
        state.SkipWithError("the sine did not count as expected");
        return;
    }
    state.counters["realtime_x"] = benchmark::Counter(kBlockSeconds, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["allocs_per_block"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBlockBytes);
}
BENCHMARK(BM_ClippedRunCount)->ArgName("clipping")->Arg(0)->Arg(1);

}  // namespace
