// The recorder's block path at 44.1 kHz, 16-bit stereo, 8192-frame blocks (32768 bytes, 0.186 s each).
//
// BM_BlockPath: per iteration the virtual card (manual clock) delivers one block and the GUI thread handles
// every message that follows: the trigger test, the append to the WAV file, OnRecord, and the re-queue request
// that hands the buffer back to the card. Three cases:
// - recording: a recording that waited for the trigger, as it runs once triggered: the first block reaches the
//   level with its last frame, and every later block is taken without a scan;
// - waiting: the recorder never stays triggered (Triggered is cleared before every block), so every block is
//   scanned to its last frame, the one that reaches the level: the most a block can cost;
// - test mode: the recorder in TestMode re-queues every block without scanning, writing or passing it on; what
//   is left is the card's delivery, the two posted messages and the re-queue.
// BM_TriggerScan: CheckTrigger alone over a block that never triggers.
// BM_PostedMessage: one PostMessageA and its delivery, the Qt posted-event cost every block pays twice.
//
// Every time here is the CPU time of the benchmark's thread (user and system, the write()'s copy into the page
// cache included), not wall time: on a machine that other work keeps busy, wall time mostly measures that work.
// In the recording and waiting runs, vs_bare_write puts the recorder's own work on a block (the whole path less
// the same blocks through a second card and recorder in TestMode, timed here too) against a bare write() of the
// same 32768 bytes to a file in the same folder, started anew as often and in the same way: 1.0 would mean the
// recorder costs what writing the block costs anyway.
//
// Counters: realtime_x is seconds of audio handled per second of measured time; allocs_per_block
// (allocs_per_message) counts the calls of the global operator new during the measured iterations only. Qt's
// containers and GLib allocate with malloc directly, which this count does not see; posted events are made with
// operator new and are counted.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "Audio.h"
#include "allocationcount.h"
#include "hiddenwindow.h"
#include "virtualcard.h"

namespace {

constexpr WORD kRate = 44100;
constexpr WORD kFrames = 8192;
constexpr int kChannels = 2;
constexpr WORD kBlockBytes = kFrames * kChannels * 2;
constexpr double kBlockSeconds = static_cast<double>(kFrames) / kRate;
constexpr std::int16_t kQuiet = 100;
constexpr std::int16_t kLoud = 30000;
constexpr WORD kTrigLevel = 20000;
// Blocks per file: about 11 MB, then the file starts again.
constexpr int kBlocksPerFile = 320;

// One stereo input whose 8192-frame clip is quiet except its last frame: with blocks of 8192 frames from
// frame 0, the level is reached by the last sample the scan looks at.
VirtualCardDescription quietCardLoudLastFrame() {
    VirtualInput input;
    input.name = "Bench In";
    input.signal.kind = VirtualSignal::Kind::Samples;
    input.signal.sampleChannels = kChannels;
    input.signal.samples.assign(std::size_t{kFrames} * kChannels, kQuiet);
    input.signal.samples[std::size_t{kFrames - 1} * kChannels] = kLoud;
    input.signal.samples[std::size_t{kFrames - 1} * kChannels + 1] = kLoud;
    VirtualOutput output;
    output.name = "Bench In";
    VirtualCardDescription description;
    description.inputs.push_back(input);
    description.outputs.push_back(output);
    return description;
}

void setFormat(TRecorder& recorder) {
    recorder.SetBitsPerSample(TBPS::_16);
    recorder.SetChannels(TChannels::Stereo);
    recorder.SetSampleRate(kRate);
    recorder.SetNoSamples(kFrames);
}

// The recorder on the bench card, writing to a file in a temporary folder, started and open.
struct BlockRig {
    BlockRig() : card(quietCardLoudLastFrame(), VirtualCard::ClockMode::Manual), audio(nullptr, card) {
        setFormat(recorder());
        recorder().SetTrigLevel(kTrigLevel);
        audio.OnRecord = [this](QObject*, char*, char*, WORD bytes) { delivered += bytes; };
    }

    TRecorder& recorder() { return audio.Recorder(); }

    bool start() {
        const bool started = recorder().RecordToFile(path) && recorder().Start();
        ProcessMessages();
        return started;
    }

    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("bench.wav"));
    VirtualCard card;
    TAudio audio;
    std::uint64_t delivered = 0;
};

// The CPU time of the calling thread, as a clock.
struct Clock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<Clock>;
    static constexpr bool is_steady = true;

    static time_point now() {
        timespec spent{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
        return time_point(std::chrono::seconds(spent.tv_sec) + std::chrono::nanoseconds(spent.tv_nsec));
    }
};

enum class Case { Recording, Waiting, TestMode };

// One block through the rig: the card delivers it and the GUI thread handles what follows; every
// kBlocksPerFile blocks the file starts again (outside the time).
struct BlockRunner {
    BlockRunner(BlockRig& r, Case c) : rig(r), scanEveryBlock(c == Case::Waiting) {}

    // Returns the time the block took, less the restart of the file.
    Clock::duration run(benchmark::State* state) {
        const Clock::time_point begin = Clock::now();
        if (scanEveryBlock) {
            rig.recorder().SetTriggered(false);
        }
        rig.card.advance(step);
        ProcessMessages();
        const Clock::duration spent = Clock::now() - begin;
        if (++blocksInFile == kBlocksPerFile) {
            if (state != nullptr) {
                state->PauseTiming();
            }
            AllocationCount::pause();
            rig.recorder().RecordToFile(rig.path);
            blocksInFile = 0;
            AllocationCount::resume();
            if (state != nullptr) {
                state->ResumeTiming();
            }
        }
        return spent;
    }

    BlockRig& rig;
    bool scanEveryBlock;
    std::chrono::nanoseconds step = VirtualCard::durationOfFrames(kFrames, kRate);
    int blocksInFile = 0;
};

// Seconds per block of `blocks` blocks through a fresh card and recorder in TestMode; 0 when it would not start.
double testModeSecondsPerBlock(int blocks) {
    BlockRig rig;
    rig.recorder().SetTestMode(true);
    if (!rig.start()) {
        return 0.0;
    }
    BlockRunner runner(rig, Case::TestMode);
    Clock::duration spent{};
    for (int i = 0; i < blocks; ++i) {
        spent += runner.run(nullptr);
    }
    rig.recorder().Stop();
    return std::chrono::duration<double>(spent).count() / blocks;
}

// Seconds per block of `blocks` bare write() calls of one block, the file started anew as the path does it
// (every kBlocksPerFile blocks the finished file is synced and closed and a new one made, outside the time); 0
// when the file could not be written.
double bareWriteSecondsPerBlock(const QString& path, int blocks) {
    const std::vector<char> block(kBlockBytes, 1);
    const QByteArray name = path.toLocal8Bit();
    int fd = -1;
    Clock::duration spent{};
    bool written = true;
    for (int i = 0; i < blocks && written; ++i) {
        if (i % kBlocksPerFile == 0) {
            if (fd >= 0) {
                ::fsync(fd);
                ::close(fd);
            }
            fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0) {
                return 0.0;
            }
        }
        const Clock::time_point begin = Clock::now();
        written = ::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size());
        spent += Clock::now() - begin;
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return written ? std::chrono::duration<double>(spent).count() / blocks : 0.0;
}

void BM_BlockPath(benchmark::State& state) {
    const auto which = static_cast<Case>(state.range(0));
    const bool testMode = which == Case::TestMode;
    BlockRig rig;
    rig.recorder().SetTestMode(testMode);
    if (!rig.start()) {
        state.SkipWithError(qPrintable(rig.audio.FErrorText));
        return;
    }
    const unsigned requeuesBefore = rig.card.callCount("waveInAddBuffer");

    BlockRunner runner(rig, which);
    Clock::duration measured{};
    std::uint64_t allocations = 0;
    {
        AllocationCount count;
        for (auto _ : state) {
            const Clock::duration spent = runner.run(&state);
            measured += spent;
            state.SetIterationTime(std::chrono::duration<double>(spent).count());
        }
        allocations = count.count();
    }
    const unsigned requeues = rig.card.callCount("waveInAddBuffer") - requeuesBefore;
    const bool stopped = rig.recorder().Stop();

    // Every block must have been handed back and re-queued, and unless in TestMode triggered, written and
    // passed on; a recording is triggered from its first block on.
    const auto blocks = static_cast<std::uint64_t>(state.iterations());
    if (!stopped || requeues != blocks || rig.delivered != (testMode ? 0 : blocks * kBlockBytes) ||
        rig.recorder().Triggered() == testMode) {
        state.SkipWithError("not every block went through the whole path");
        return;
    }
    state.counters["realtime_x"] = benchmark::Counter(kBlockSeconds, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["allocs_per_block"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    // Each block posts MM_WIM_DATA (the card) and a re-queue request (the recorder); BM_PostedMessage shows
    // what one posted message allocates.
    state.counters["posted_per_block"] =
        benchmark::Counter(static_cast<double>(blocks + requeues), benchmark::Counter::kAvgIterations);
    if (!testMode) {
        const int compared = static_cast<int>(std::min<std::uint64_t>(blocks, 4 * kBlocksPerFile));
        const double whole = std::chrono::duration<double>(measured).count() / static_cast<double>(blocks);
        const double card = testModeSecondsPerBlock(compared);
        const double write = bareWriteSecondsPerBlock(rig.dir.filePath(QStringLiteral("bare.bin")), compared);
        if (card <= 0.0 || write <= 0.0) {
            state.SkipWithError("the comparison runs did not run");
            return;
        }
        state.counters["own_us_per_block"] = (whole - card) * 1e6;
        state.counters["bare_write_us"] = write * 1e6;
        state.counters["vs_bare_write"] = (whole - card) / write;
    }
}
BENCHMARK(BM_BlockPath)
    ->ArgName("case")
    ->Arg(static_cast<int>(Case::Recording))
    ->Arg(static_cast<int>(Case::Waiting))
    ->Arg(static_cast<int>(Case::TestMode))
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void BM_TriggerScan(benchmark::State& state) {
    VirtualCard card(quietCardLoudLastFrame(), VirtualCard::ClockMode::Manual);
    TAudio audio(nullptr, card);
    TRecorder& recorder = audio.Recorder();
    setFormat(recorder);
    recorder.SetTrigLevel(kTrigLevel);
    const std::vector<std::int16_t> block(kBlockBytes / 2, kQuiet);
    const auto* data = reinterpret_cast<const char*>(block.data());

    bool triggered = false;
    std::uint64_t allocations = 0;
    {
        AllocationCount count;
        for (auto _ : state) {
            recorder.SetTriggered(false);
            benchmark::DoNotOptimize(data);
            triggered = recorder.CheckTrigger(data, kBlockBytes) || triggered;
            benchmark::ClobberMemory();
        }
        allocations = count.count();
    }
    if (triggered) {
        state.SkipWithError("the quiet block triggered");
        return;
    }
    state.counters["realtime_x"] = benchmark::Counter(kBlockSeconds, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["allocs_per_block"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBlockBytes);
}
BENCHMARK(BM_TriggerScan);

void BM_PostedMessage(benchmark::State& state) {
    std::uint64_t handled = 0;
    auto window = AllocateHWnd([&handled](UINT, WPARAM, LPARAM) { ++handled; });
    ProcessMessages();
    std::uint64_t allocations = 0;
    {
        AllocationCount count;
        for (auto _ : state) {
            PostMessageA(window.get(), MM_WIM_DATA, 0, 0);
            ProcessMessages();
        }
        allocations = count.count();
    }
    if (handled != static_cast<std::uint64_t>(state.iterations())) {
        state.SkipWithError("a message was lost");
        return;
    }
    state.counters["allocs_per_message"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PostedMessage);

}  // namespace
