/*
 * Measures the peak level of a source through a record stream and hands it out on request. The
 * server's read callback reduces whatever samples have arrived to one level per channel and folds
 * it into two stores, the highest since the last take and the latest; take picks between them and
 * starts afresh. A repeating timer notices when takes stop and drops the stream, after which
 * failed() is true. Callbacks and callers share these fields without a lock of their own, so
 * callers must hold the loop's lock.
 */
#include "pulsepeak.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <sys/time.h>

namespace pulse {

namespace {

// The meter's stream closes when no take came in one whole period (so after one to two periods unread).
constexpr pa_usec_t kIdleUsec = PA_USEC_PER_SEC;

}  // namespace

PeakStream::PeakStream(Loop& loop) : m_loop(loop) {}

// The timer carries a pointer to this object, so it must be freed here or it would fire on a
// destroyed meter.
PeakStream::~PeakStream() {
    if (m_idleCheck != nullptr) {
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop.mainloop());
        api->time_free(m_idleCheck);
    }
}

// The timer fires once per arming, at an absolute time. The first call creates it and later ones
// set it anew, so an object has one timer at most.
void PeakStream::armIdleCheck() {
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, kIdleUsec);
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop.mainloop());
    if (m_idleCheck == nullptr) {
        m_idleCheck = api->time_new(api, &when, &PeakStream::onIdleCheck, this);
    } else {
        api->time_restart(m_idleCheck, &when);
    }
}

void PeakStream::onIdleCheck(pa_mainloop_api* /*api*/, pa_time_event* /*event*/, const struct timeval* /*when*/,
                             void* userdata) {
    auto* self = static_cast<PeakStream*>(userdata);
    // With a take at 0.3 s, the check at 1 s finds it and arms again; the check at 2 s finds none
    // and closes the stream, 1.7 s after that take. The timer is then left unarmed.
    if (self->m_takenSinceCheck) {
        self->m_takenSinceCheck = false;
        self->armIdleCheck();
        return;
    }
    // Closing a stream from within a callback is allowed; its own callbacks are cleared first.
    self->m_stream.reset();
    self->m_loop.signal();
}

bool PeakStream::open(const std::string& source, const pa_channel_map& map, std::uint32_t rate, Method method) {
    const bool serverPeaks = method == Method::ServerPeaks;
    pa_sample_spec sampleSpec{};
    sampleSpec.format = PA_SAMPLE_FLOAT32NE;
    sampleSpec.rate = serverPeaks ? kServerPeakRate : rate;
    sampleSpec.channels = map.channels;
    m_channels = map.channels;
    m_stream.reset(pa_stream_new(m_loop.context(), "Gainbird peak meter", &sampleSpec, &map));
    if (!m_stream) {
        return false;
    }
    pa_stream_set_state_callback(m_stream.get(), &PeakStream::onState, this);
    pa_stream_set_read_callback(m_stream.get(), &PeakStream::onRead, this);
    pa_buffer_attr attr{};
    // The largest 32-bit value leaves the choice to the server. Of these sizes, a record stream
    // uses maxlength and fragsize only.
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    // One level per fragment from the server's peak detection; else a fragment as long as the meter tick.
    attr.fragsize = serverPeaks ? static_cast<std::uint32_t>(pa_frame_size(&sampleSpec))
                                : static_cast<std::uint32_t>(pa_usec_to_bytes(kSampleFragmentUsec, &sampleSpec));
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
    if (serverPeaks) {
        flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_PEAK_DETECT);
    }
    if (pa_stream_connect_record(m_stream.get(), source.c_str(), &attr, flags) < 0) {
        return false;
    }
    m_takenSinceCheck = false;
    armIdleCheck();
    return true;
}

// If 0.2, 0.7 and 0.3 came from three read callbacks, this gives 0.7, and a second take before
// anything new gives 0.3. Channels beyond the source's count stay 0.
void PeakStream::take(std::array<float, PA_CHANNELS_MAX>& levels) {
    levels = m_fresh ? m_highest : m_last;
    m_highest.fill(0.0f);
    m_fresh = false;
    m_takenSinceCheck = true;
}

bool PeakStream::failed() const {
    // A stream still being set up counts as good, so it is not replaced while it connects.
    return !m_stream || !PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream.get()));
}

void PeakStream::onRead(pa_stream* stream, std::size_t /*bytes*/, void* userdata) {
    auto* self = static_cast<PeakStream*>(userdata);
    const unsigned channels = self->m_channels;
    const std::size_t frame = sizeof(float) * channels;
    std::array<float, PA_CHANNELS_MAX> loudest{};
    bool any = false;
    for (;;) {
        const void* data = nullptr;
        std::size_t length = 0;
        // Zero length means nothing is left to read.
        if (pa_stream_peek(stream, &data, &length) < 0 || length == 0) {
            break;
        }
        // Null data with a length is a gap in the recording. It has no samples, yet it must be
        // dropped like any other fragment or the loop would meet it again.
        if (data != nullptr) {
            const auto* bytes = static_cast<const char*>(data);
            for (std::size_t at = 0; at + frame <= length; at += frame) {
                for (unsigned c = 0; c < channels; ++c) {
                    float level = 0.0f;
                    // Copying the bytes out avoids assuming that the fragment is aligned for
                    // float.
                    std::memcpy(&level, bytes + at + c * sizeof(float), sizeof level);
                    loudest[c] = std::max(loudest[c], std::fabs(level));
                }
            }
            any = true;
        }
        pa_stream_drop(stream);
    }
    // When only gaps came, nothing changes and a take repeats the last level.
    if (any) {
        for (unsigned c = 0; c < channels; ++c) {
            self->m_last[c] = loudest[c];
            self->m_highest[c] = std::max(self->m_highest[c], loudest[c]);
        }
        self->m_fresh = true;
    }
}

void PeakStream::onState(pa_stream* /*stream*/, void* userdata) {
    static_cast<PeakStream*>(userdata)->m_loop.signal();
}

}  // namespace pulse
