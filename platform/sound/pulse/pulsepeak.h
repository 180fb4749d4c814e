// A peak meter on one source: a record stream whose read callback keeps, per channel, the highest level since
// the meter was last read.
//
// Two kinds of stream, both in the source's own channel count and channel map (a mono stream would average the
// channels, and a front-left/front-right stream on a source with another map would read silence), and both
// after the source's volume and mute, as the level control needs:
// - ServerPeaks: the server's own peak detection (PA_STREAM_PEAK_DETECT) at kServerPeakRate levels a second,
//   each the highest absolute sample of its stretch, one level per fragment: what a desktop volume control's
//   meter costs. Used where the server does it reliably (PulseAudio).
// - Samples: the source's float samples at its own rate in fragments of kSampleFragmentUsec, scanned here.
//   PipeWire's pulse server (0.3.65) stops sending a peak-detecting stream's levels after a few seconds, and
//   crashes on some of its rates; this costs it more, but catches every peak just as well.
// The stream never moves to another source. For a sink the meter runs on the sink's monitor.
//
// A meter that nobody has read for a second or two closes its stream (a component reads the meter only while it
// shows levels, and on PipeWire 0.3.65 a recording from a source that such a stream is left running on was seen
// to start seconds late). Its owner opens one only for a meter that is read on and on (pulsemixers.h), so the
// reads with which a component probes the meter when it loads and lists a mixer open none.
//
// Lifecycle (calls with the loop's lock held): open (does not wait for the server) -> take ... -> release.
// A take gives the highest level per channel since the previous take; when no levels have come since (a meter
// read faster than the server delivers), it gives the last level that came rather than a false silence. Before
// the first levels arrive every channel reads 0. A meter whose stream failed reads its last level and says so
// through failed(), so its owner can open a new one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "pulseloop.h"

namespace pulse {

class PeakStream {
public:
    enum class Method { ServerPeaks, Samples };
    static constexpr std::uint32_t kServerPeakRate = 40;
    static constexpr pa_usec_t kSampleFragmentUsec = 25 * PA_USEC_PER_MSEC;

    explicit PeakStream(Loop& loop);
    ~PeakStream();
    PeakStream(const PeakStream&) = delete;
    PeakStream& operator=(const PeakStream&) = delete;

    // False when the server refused the stream at once. `rate` is the source's own sample rate.
    bool open(const std::string& source, const pa_channel_map& map, std::uint32_t rate, Method method);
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
