// A peak meter on one source: a record stream of the source's own float samples whose read callback keeps, per
// channel, the highest level since the meter was last read.
//
// The stream takes the source's own channel count, channel map and rate (a mono stream would average the
// channels, and a front-left/front-right stream on a source with another map would read silence), a fragment
// of 10 ms, and never moves to another source. Its levels come after the source's volume and mute, as the level
// control needs. For a sink the meter runs on the sink's monitor.
//
// The peaks are found here rather than by the server's peak detection (PA_STREAM_PEAK_DETECT): PipeWire's pulse
// server (0.3.65) stops sending a peak-detecting stream's levels after a few seconds, and crashes on some of its
// rates. Scanning the samples costs a fraction of a millisecond of CPU per second of sound.
//
// A meter that nobody has read for a second or two closes its stream (a component reads the meter once when it
// loads a mixer and then only while it shows levels, and on PipeWire 0.3.65 a recording from a source that such
// a stream is left running on was seen to start seconds late); the next read opens it again.
//
// Lifecycle (calls with the loop's lock held): open (does not wait for the server) -> take ... -> release.
// A take gives the highest level per channel since the previous take; when no samples have come since (a meter
// read faster than the server delivers), it gives the level of the last samples that came rather than a false
// silence. Before the first samples arrive every channel reads 0. A meter whose stream failed reads its last
// level and says so through failed(), so its owner can open a new one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "pulseloop.h"

namespace pulse {

class PeakStream {
public:
    explicit PeakStream(Loop& loop);
    ~PeakStream();
    PeakStream(const PeakStream&) = delete;
    PeakStream& operator=(const PeakStream&) = delete;

    // False when the server refused the stream at once. `rate` is the source's own sample rate.
    bool open(const std::string& source, const pa_channel_map& map, std::uint32_t rate);
    // Copies the levels described above (map order, 1.0 full scale) into `levels` and starts a new period.
    void take(std::array<float, PA_CHANNELS_MAX>& levels);
    // True when the stream failed or was closed for being idle: the owner opens a new meter.
    [[nodiscard]] bool failed() const;

private:
    static void onRead(pa_stream* stream, std::size_t bytes, void* userdata);
    static void onState(pa_stream* stream, void* userdata);
    static void onIdleCheck(pa_mainloop_api* api, pa_time_event* event, const struct timeval* when, void* userdata);
    void armIdleCheck();

    Loop& m_loop;
    StreamPtr m_stream;
    unsigned m_channels = 0;
    std::array<float, PA_CHANNELS_MAX> m_highest{};  // since the last take
    std::array<float, PA_CHANNELS_MAX> m_last{};     // of the last samples that came
    bool m_fresh = false;                            // samples came since the last take
    bool m_takenSinceCheck = false;
    pa_time_event* m_idleCheck = nullptr;
};

}  // namespace pulse
