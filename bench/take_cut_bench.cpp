// What a cut costs a take: at the file size limit the recorder finishes the file (both sizes patched, closed)
// and goes on in the next one, inside the handling of the block where the limit falls. That block must not
// take so long that the device's ring of four blocks runs dry, and the blocks after it must be written as
// fast as before.
//
// BM_TakeCut: 44.1 kHz, 16-bit stereo, 8192-frame blocks (32768 bytes, 185.8 ms of sound), files cut every
// 3.5 blocks, so that every cut falls inside a block and the next file starts with the rest of it. Per
// iteration the virtual card (manual clock) delivers one block and the GUI thread handles what follows. Times
// are wall time (a cut waits on the file system's calls, and that wait is what would hold up the capture):
// - cut_block_us: the mean time of a block in which a cut falls;
// - plain_block_us: the mean time of the other blocks;
// - cut_extra_us: what the cut adds to its block (cut_block_us - plain_block_us);
// - after_cut_us: the mean time of the block right after a cut, in the new file;
// - bare_write_us: a bare write() of one block to a file in the same folder;
// - cut_vs_block_sound: cut_block_us against the 185.8 ms of sound a block holds (below 1: the cut is over
//   before the next block is due);
// - after_cut_vs_plain: after_cut_us against plain_block_us (about 1: writing goes on at the same speed).
// The files a take has finished are removed outside the time, so the disk does not fill.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <vector>

#include "Audio.h"
#include "hiddenwindow.h"
#include "virtualcard.h"

namespace {

constexpr WORD kRate = 44100;
constexpr WORD kFrames = 8192;
constexpr std::uint64_t kBlockBytes = kFrames * 4;
constexpr double kBlockSeconds = static_cast<double>(kFrames) / kRate;
// Three and a half blocks a file.
constexpr std::uint64_t kFileSize = 44 + 7 * kBlockBytes / 2;

VirtualCardDescription benchCard() {
    VirtualInput input;
    input.name = "Bench In";
    input.signal.kind = VirtualSignal::Kind::Samples;
    input.signal.sampleChannels = 2;
    input.signal.samples.resize(std::size_t{997} * 2);
    for (std::size_t i = 0; i < input.signal.samples.size(); ++i) {
        input.signal.samples[i] = static_cast<std::int16_t>(i * 37 % 20000 - 10000);
    }
    VirtualOutput output;
    output.name = "Bench In";
    VirtualCardDescription description;
    description.inputs.push_back(input);
    description.outputs.push_back(output);
    return description;
}

using WallClock = std::chrono::steady_clock;

double seconds(WallClock::duration spent) {
    return std::chrono::duration<double>(spent).count();
}

// Mean seconds of `blocks` bare write() calls of one block to `path`.
double bareWriteSeconds(const QString& path, int blocks) {
    const std::vector<char> block(kBlockBytes, 1);
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
        return 0.0;
    }
    WallClock::duration spent{};
    bool written = true;
    for (int i = 0; i < blocks && written; ++i) {
        const WallClock::time_point begin = WallClock::now();
        written = ::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size());
        spent += WallClock::now() - begin;
    }
    ::close(fd);
    QFile::remove(path);
    return written ? seconds(spent) / blocks : 0.0;
}

void BM_TakeCut(benchmark::State& state) {
    QTemporaryDir dir;
    VirtualCard card(benchCard(), VirtualCard::ClockMode::Manual);
    TAudio audio(nullptr, card);
    TRecorder& recorder = audio.Recorder();
    recorder.SetBitsPerSample(TBPS::_16);
    recorder.SetChannels(TChannels::Stereo);
    recorder.SetSampleRate(kRate);
    recorder.SetNoSamples(kFrames);
    recorder.SetTriggered(true);
    recorder.SetMaxFileSize(kFileSize);
    if (!recorder.RecordToFile(dir.filePath(QStringLiteral("take.wav"))) || !recorder.Start()) {
        state.SkipWithError(qPrintable(audio.FErrorText));
        return;
    }
    ProcessMessages();
    const auto step = VirtualCard::durationOfFrames(kFrames, kRate);

    WallClock::duration cutTime{};
    WallClock::duration plainTime{};
    WallClock::duration afterTime{};
    std::uint64_t cuts = 0;
    std::uint64_t plain = 0;
    std::uint64_t after = 0;
    bool lastHadCut = false;
    for (auto _ : state) {
        const std::size_t filesBefore = recorder.TakeFiles().size();
        const WallClock::time_point begin = WallClock::now();
        card.advance(step);
        ProcessMessages();
        const WallClock::duration spent = WallClock::now() - begin;
        state.SetIterationTime(seconds(spent));
        const bool cut = recorder.TakeFiles().size() > filesBefore;
        if (cut) {
            cutTime += spent;
            ++cuts;
            // The finished file is done with: removed outside the time.
            state.PauseTiming();
            QFile::remove(recorder.TakeFiles()[filesBefore - 1].path);
            state.ResumeTiming();
        } else if (lastHadCut) {
            afterTime += spent;
            ++after;
        } else {
            plainTime += spent;
            ++plain;
        }
        lastHadCut = cut;
    }
    const std::uint64_t written = recorder.TakeDataBytes();
    if (!recorder.Stop() || written != static_cast<std::uint64_t>(state.iterations()) * kBlockBytes) {
        state.SkipWithError("not every block was written");
        return;
    }
    // The first trial runs of a handful of blocks hold no cut yet: their figures are left out.
    if (cuts == 0 || plain == 0 || after == 0) {
        return;
    }
    const double cutBlock = seconds(cutTime) / static_cast<double>(cuts);
    const double plainBlock = seconds(plainTime) / static_cast<double>(plain);
    const double afterCut = seconds(afterTime) / static_cast<double>(after);
    state.counters["cut_block_us"] = cutBlock * 1e6;
    state.counters["plain_block_us"] = plainBlock * 1e6;
    state.counters["after_cut_us"] = afterCut * 1e6;
    state.counters["bare_write_us"] = bareWriteSeconds(dir.filePath(QStringLiteral("bare.bin")), 64) * 1e6;
    state.counters["cut_extra_us"] = (cutBlock - plainBlock) * 1e6;
    state.counters["cut_vs_block_sound"] = cutBlock / kBlockSeconds;
    state.counters["after_cut_vs_plain"] = afterCut / plainBlock;
}

}  // namespace

BENCHMARK(BM_TakeCut)->UseManualTime()->Unit(benchmark::kMicrosecond);
