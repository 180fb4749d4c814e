// pulse_meter_probe: measures how long a level change in a source's signal takes to show on the pulse backend's
// peak meter. Not a test: tests/pulse/measure-speed.sh runs it against a private server and reports the figures.
//
// Usage: pulse_meter_probe FIFO DESCRIPTION [CHANGES]
// FIFO is the fifo of a pipe source (s16le, stereo, 44.1 kHz) whose description is DESCRIPTION. A writer
// thread feeds it at the clock's pace (10 ms at a time, at most 10 ms ahead): silence and a loud square wave
// in turns of half a second, CHANGES times (default 20). The GUI thread reads the meter about every
// millisecond; for each change it takes the time from the moment the first frame of the new level went into
// the fifo (the source takes it from there at once) to the first read that shows it (above half scale after silence,
// below 1/32 after the loud part), and prints the median, the smallest and the largest in milliseconds.
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "hiddenwindow.h"
#include "pulseservice.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = 44100;
constexpr int kChunkFrames = kRate / 100;
constexpr int kTurnFrames = kRate / 2;

struct Shared {
    std::mutex mutex;
    std::vector<Clock::time_point> due;  // when the first frame of change k went into the fifo
    std::atomic<bool> done{false};
};

void feed(const char* fifo, int changes, Shared& shared) {
    const int fd = ::open(fifo, O_WRONLY);
    if (fd < 0) {
        std::perror("pulse_meter_probe: fifo");
        shared.done = true;
        return;
    }
    std::vector<std::int16_t> chunk(static_cast<std::size_t>(kChunkFrames) * 2);
    const Clock::time_point start = Clock::now() + std::chrono::milliseconds(10);
    const long total = static_cast<long>(kTurnFrames) * (changes + 2);
    for (long frame = 0; frame < total; frame += kChunkFrames) {
        const Clock::time_point due =
            start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(frame) / kRate));
        // Keep no more than one chunk ahead of the clock.
        std::this_thread::sleep_until(due - std::chrono::milliseconds(10));
        const long turn = frame / kTurnFrames;
        const bool loud = turn % 2 == 1;
        for (int f = 0; f < kChunkFrames; ++f) {
            const std::int16_t value = loud ? ((f / 50) % 2 == 0 ? 30000 : -30000) : 0;
            chunk[2 * f] = value;
            chunk[2 * f + 1] = value;
        }
        if (frame % kTurnFrames == 0 && turn >= 1 && turn <= changes) {
            const std::lock_guard<std::mutex> lock(shared.mutex);
            shared.due.push_back(Clock::now());
        }
        if (::write(fd, chunk.data(), chunk.size() * 2) < 0) {
            break;
        }
    }
    ::close(fd);
    shared.done = true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: pulse_meter_probe FIFO DESCRIPTION [CHANGES]\n");
        return 2;
    }
    const int changes = argc > 3 ? std::atoi(argv[3]) : 20;
    QString error;
    auto sound = PulseService::connect(std::chrono::milliseconds(5000), &error);
    if (!sound) {
        std::fprintf(stderr, "pulse_meter_probe: %s\n", qPrintable(error));
        return 1;
    }
    int mixer = -1;
    for (UINT id = 0; id < sound->mixerGetNumDevs(); ++id) {
        MIXERCAPSA caps{};
        if (sound->mixerGetDevCapsA(id, &caps, sizeof caps) == MMSYSERR_NOERROR &&
            std::strncmp(caps.szPname, argv[2], sizeof caps.szPname) == 0) {
            mixer = static_cast<int>(id);
        }
    }
    HMIXER handle = nullptr;
    if (mixer < 0 || sound->mixerOpen(&handle, static_cast<UINT>(mixer), nullptr, 0, 0) != MMSYSERR_NOERROR) {
        std::fprintf(stderr, "pulse_meter_probe: no mixer named %s\n", argv[2]);
        return 1;
    }
    std::array<DWORD, 2> values{};
    MIXERCONTROLDETAILS details{sizeof details, PulseService::kPeakControl, 2, 0, sizeof(DWORD), values.data()};
    sound->mixerGetControlDetailsA(handle, &details, MIXER_GETCONTROLDETAILSF_VALUE);  // opens the meter

    Shared shared;
    std::thread writer(feed, argv[1], changes, std::ref(shared));
    std::vector<double> latencies;
    std::size_t next = 0;
    while (!shared.done && next < static_cast<std::size_t>(changes)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (sound->mixerGetControlDetailsA(handle, &details, MIXER_GETCONTROLDETAILSF_VALUE) != MMSYSERR_NOERROR) {
            continue;
        }
        const Clock::time_point seen = Clock::now();
        const bool loudChange = next % 2 == 0;
        const DWORD level = std::max(values[0], values[1]);
        const bool shows = loudChange ? level > 16384 : level < 1024;
        const std::lock_guard<std::mutex> lock(shared.mutex);
        if (shows && next < shared.due.size()) {
            latencies.push_back(std::chrono::duration<double, std::milli>(seen - shared.due[next]).count());
            ++next;
        }
    }
    writer.join();
    sound->mixerClose(handle);
    if (latencies.empty()) {
        std::fprintf(stderr, "pulse_meter_probe: the meter never showed a change\n");
        return 1;
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("peak meter latency over %zu changes: median %.1f ms, min %.1f ms, max %.1f ms\n", latencies.size(),
                latencies[latencies.size() / 2], latencies.front(), latencies.back());
    return 0;
}
