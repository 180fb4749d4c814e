// pulse_meter_cost: reads the pulse backend's peak meter of one source every 25 ms through a mixer handle, as
// the meter tick does, for a while, and prints the CPU time its own process spent. Not a test:
// tests/pulse/measure-meter.sh runs it beside the server's CPU time and reports the figures.
//
// Usage: pulse_meter_cost SECONDS DESCRIPTION   (DESCRIPTION: the source's description, its mixer's name)
// Prints "cpu SECONDS" (user + system) and the highest level read.
#include <sys/resource.h>

#include <QCoreApplication>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "pulseservice.h"

namespace {

using Clock = std::chrono::steady_clock;

double ownCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

int run(double seconds, const char* description) {
    QString error;
    auto sound = PulseService::connect(std::chrono::milliseconds(5000), &error);
    if (!sound) {
        std::fprintf(stderr, "pulse_meter_cost: %s\n", qPrintable(error));
        return 1;
    }
    HMIXER handle = nullptr;
    for (UINT id = 0; id < sound->mixerGetNumDevs() && handle == nullptr; ++id) {
        MIXERCAPSA caps{};
        if (sound->mixerGetDevCapsA(id, &caps, sizeof caps) == MMSYSERR_NOERROR &&
            std::strncmp(caps.szPname, description, sizeof caps.szPname) == 0) {
            sound->mixerOpen(&handle, id, nullptr, 0, 0);
        }
    }
    if (handle == nullptr) {
        std::fprintf(stderr, "pulse_meter_cost: no mixer named %s\n", description);
        return 1;
    }
    DWORD values[2] = {};
    MIXERCONTROLDETAILS details{sizeof details, PulseService::kPeakControl, 2, 0, sizeof(DWORD), values};
    DWORD highest = 0;
    const double before = ownCpuSeconds();
    const Clock::time_point start = Clock::now();
    for (Clock::time_point tick = start; tick - start < std::chrono::duration<double>(seconds);
         tick += std::chrono::milliseconds(25)) {
        std::this_thread::sleep_until(tick);
        if (sound->mixerGetControlDetailsA(handle, &details, MIXER_GETCONTROLDETAILSF_VALUE) == MMSYSERR_NOERROR) {
            highest = std::max({highest, values[0], values[1]});
        }
    }
    std::printf("cpu %.3f\nhighest %lu\n", ownCpuSeconds() - before, static_cast<unsigned long>(highest));
    sound->mixerClose(handle);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: pulse_meter_cost SECONDS DESCRIPTION\n");
        return 2;
    }
    return run(std::atof(argv[1]), argv[2]);
}
