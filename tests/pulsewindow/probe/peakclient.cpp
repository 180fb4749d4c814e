// pulse_peak_client: what a desktop volume control runs to show a source's level: a record stream with
// server-side peak detection, one float per reading, 40 readings a second. Not a test: bench/cpu-compare.sh runs it
// beside the program to compare their CPU time.
//
// Usage: pulse_peak_client SOURCE SECONDS
// Prints the number of readings and the highest level read.
#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr std::uint32_t kReadingsPerSecond = 40;

// The three deleters rely on the declaration order in main: locals are destroyed in reverse, so
// the stream goes before its context and the context before the loop that serves both.
struct MainloopFree {
    void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
};
struct ContextUnref {
    void operator()(pa_context* context) const {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
};
struct StreamUnref {
    void operator()(pa_stream* stream) const {
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    }
};

// Filled by onRead through the userdata pointer. Callbacks run inside pa_mainloop_iterate on the
// main thread, so no lock is needed.
struct Meter {
    long readings = 0;
    float highest = 0.0F;
};

void onRead(pa_stream* stream, std::size_t /*bytes*/, void* userdata) {
    auto* meter = static_cast<Meter*>(userdata);
    const void* data = nullptr;
    std::size_t length = 0;
    // Peek hands out one fragment at a time and returns the same one until it is dropped, so the
    // loop drains whatever has queued up.
    while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &length) == 0) {
        // A null pointer with a nonzero length is a hole in the stream: there is nothing to read,
        // but it must still be dropped.
        if (data != nullptr && length >= sizeof(float)) {
            // Takes the newest float of the fragment: with 12 bytes that is index 2. A fragment
            // therefore counts as one reading however many floats it holds.
            const float level = static_cast<const float*>(data)[length / sizeof(float) - 1];
            meter->highest = level > meter->highest ? level : meter->highest;
            ++meter->readings;
        }
        // Zero length means an empty buffer, and dropping without a fragment is an error.
        if (length == 0) {
            break;
        }
        pa_stream_drop(stream);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pulse_peak_client SOURCE SECONDS\n");
        return 2;
    }
    const std::string source = argv[1];
    const auto seconds = std::chrono::duration<double>(std::atof(argv[2]));

    const std::unique_ptr<pa_mainloop, MainloopFree> loop(pa_mainloop_new());
    const std::unique_ptr<pa_context, ContextUnref> context(
        pa_context_new(pa_mainloop_get_api(loop.get()), "Gainbird peak client"));
    if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
        std::fprintf(stderr, "pulse_peak_client: no server: %s\n", pa_strerror(pa_context_errno(context.get())));
        return 1;
    }
    // Connecting is asynchronous, and the state advances only while the loop is iterated. A failed
    // or terminated context is not "good", which ends the wait.
    while (pa_context_get_state(context.get()) != PA_CONTEXT_READY) {
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context.get())) ||
            pa_mainloop_iterate(loop.get(), 1, nullptr) < 0) {
            std::fprintf(stderr, "pulse_peak_client: the connection failed\n");
            return 1;
        }
    }

    // With peak detection the sample rate is the reading rate: 40 Hz mono gives one float for
    // every 25 ms of sound.
    const pa_sample_spec sampleSpec{PA_SAMPLE_FLOAT32NE, kReadingsPerSecond, 1};
    const std::unique_ptr<pa_stream, StreamUnref> stream(
        pa_stream_new(context.get(), "Peak meter", &sampleSpec, nullptr));
    Meter meter;
    // Set before connecting, so that the first fragment already finds its handler.
    pa_stream_set_read_callback(stream.get(), &onRead, &meter);
    pa_buffer_attr attr{};
    // The value -1 leaves the maximum buffer length to the server. The fragment size of one float
    // asks for each reading by itself rather than in batches.
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.fragsize = sizeof(float);
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_PEAK_DETECT | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_record(stream.get(), source.c_str(), &attr, flags) < 0) {
        std::fprintf(stderr, "pulse_peak_client: no stream: %s\n", pa_strerror(pa_context_errno(context.get())));
        return 1;
    }
    const auto end = std::chrono::steady_clock::now() + seconds;
    while (std::chrono::steady_clock::now() < end) {
        // Blocks until something happens, so the deadline is checked between events, which the
        // readings bring about every 25 ms.
        if (pa_mainloop_iterate(loop.get(), 1, nullptr) < 0) {
            break;
        }
    }
    std::printf("peak client: %ld readings, highest %.3f\n", meter.readings, static_cast<double>(meter.highest));
    return 0;
}
