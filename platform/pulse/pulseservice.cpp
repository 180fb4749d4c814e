/*
 * Carries a waveIn, waveOut and mixer API over a PulseAudio server. connect starts the loop, reads
 * the device list and subscribes to changes. From then on callbacks on the loop thread update that
 * list and post messages to open mixers, while API calls answer from the list or drive a stream.
 * Both sides share Impl, so the list and the handles are touched with the lock held while the loop
 * runs. A handle is the address of an entry Impl owns, from its open call to its close call.
 * Failures with a known cause pass through fail, whose detail errorText adds later.
 */
#include "pulseservice.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "hiddenwindow.h"
#include "pulsecapture.h"
#include "pulsedevices.h"
#include "pulseformat.h"
#include "pulseloop.h"
#include "pulsepeak.h"
#include "pulseplayback.h"
#include "pulsevolume.h"

using pulse::Device;
using pulse::DeviceKind;
using pulse::Loop;
using pulse::OperationPtr;

namespace {

// An open call with a bit outside this set fails with MMSYSERR_INVALFLAG. WAVE_ALLOWSYNC is
// accepted but changes nothing here.
constexpr DWORD kKnownOpenFlags = WAVE_FORMAT_QUERY | WAVE_ALLOWSYNC | CALLBACK_WINDOW;
constexpr DWORD kAllFormats = 0x0FFF;
constexpr DWORD kLineActive = 0x00000001;
// Marks a control with one value for the whole line. The mute control carries it, which is why a
// single channel is accepted for mute whatever the device's channel count.
constexpr DWORD kControlUniform = 0x00000001;
// Ties three places together: the count in the line info, the count a caller must ask for in
// mixerGetLineControlsA, and the size of the table there.
constexpr DWORD kControlCount = 3;

// Copies at most capacity - 1 bytes and always ends the text with a zero, so capacity must be at
// least 1.
void copyName(char* target, std::size_t capacity, const std::string& name) {
    // Cut at a character boundary, so that a UTF-8 name never ends in half a character.
    std::size_t length = std::min(name.size(), capacity - 1);
    // name[length] is the first byte left out. If it is a UTF-8 continuation byte, the cut falls
    // inside a character and moves back to its lead byte. With a capacity of 32 and a two-byte
    // character at bytes 30 and 31, length goes from 31 to 30 and the character is dropped whole.
    while (length > 0 && length < name.size() && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) {
        --length;
    }
    std::memcpy(target, name.data(), length);
    target[length] = '\0';
}

// A request whose answer nobody waits for: its callback still runs, the reference is given up now.
void detach(pa_operation* operation) {
    if (operation != nullptr) {
        pa_operation_unref(operation);
    }
}

// The size must match exactly, as it tells whether the caller was built with the same WAVEHDR
// layout. A null header gives the same error.
MMRESULT checkHeader(const WAVEHDR* header, UINT size) {
    return header == nullptr || size != sizeof(WAVEHDR) ? MMSYSERR_INVALPARAM : MMSYSERR_NOERROR;
}

// Reads the header without a null check, so checkHeader has to come first. The order sets which
// error wins: an unprepared header is reported as such even if its buffer is empty too.
MMRESULT checkQueueable(const WAVEHDR* header) {
    if ((header->dwFlags & WHDR_PREPARED) == 0) {
        return WAVERR_UNPREPARED;
    }
    if ((header->dwFlags & WHDR_INQUEUE) != 0) {
        return WAVERR_STILLPLAYING;
    }
    if (header->lpData == nullptr || header->dwBufferLength == 0) {
        return MMSYSERR_INVALPARAM;
    }
    return MMSYSERR_NOERROR;
}

MMRESULT checkOpen(const WAVEFORMATEX* format, HWND window, DWORD flags) {
    if (format == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    if ((flags & ~kKnownOpenFlags) != 0) {
        return MMSYSERR_INVALFLAG;
    }
    // A format query opens nothing and posts nothing, so it may ask for a window callback without
    // naming a window.
    if ((flags & CALLBACK_WINDOW) != 0 && window == nullptr && (flags & WAVE_FORMAT_QUERY) == 0) {
        return MMSYSERR_INVALPARAM;
    }
    return MMSYSERR_NOERROR;
}

// Preparing just sets a flag; no memory is locked or copied. Preparing again is allowed unless the
// header is queued, and it clears WHDR_DONE left from an earlier use.
MMRESULT prepare(WAVEHDR* header, UINT size) {
    if (const MMRESULT bad = checkHeader(header, size)) {
        return bad;
    }
    if ((header->dwFlags & WHDR_INQUEUE) != 0) {
        return WAVERR_STILLPLAYING;
    }
    header->dwFlags = (header->dwFlags | WHDR_PREPARED) & ~WHDR_DONE;
    return MMSYSERR_NOERROR;
}

// A header that was never prepared passes as well, since clearing the flag then changes nothing. A
// queued one is refused, because the stream still holds a pointer to it.
MMRESULT unprepare(WAVEHDR* header, UINT size) {
    if (const MMRESULT bad = checkHeader(header, size)) {
        return bad;
    }
    if ((header->dwFlags & WHDR_INQUEUE) != 0) {
        return WAVERR_STILLPLAYING;
    }
    header->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

std::string badFormatText(const WAVEFORMATEX& format) {
    return "the sound server takes no PCM format of " + std::to_string(format.nChannels) + " channels, " +
           std::to_string(format.wBitsPerSample) + " bits and " + std::to_string(format.nSamplesPerSec) +
           " samples per second";
}

}  // namespace

// The state behind the service, shared by the calling thread and the loop thread. The static
// callbacks get the Impl as userdata, so it must stay at one address and outlive the running loop.
struct PulseService::Impl {
    // Its address is the HWAVEIN given to the caller. Entries are held by unique_ptr so that the
    // address stays the same when the vector grows or another entry is erased.
    struct InOpen {
        HWND window = nullptr;
        std::unique_ptr<pulse::CaptureStream> stream;
    };
    struct OutOpen {
        HWND window = nullptr;
        std::unique_ptr<pulse::PlaybackStream> stream;
    };
    struct MixerOpen {
        // An ID rather than a Device pointer, because the device list may move its entries; the
        // device is looked up again on each call.
        UINT mixer = 0;
        HWND window = nullptr;
        // Null until the peak control is first read, so a mixer opened for volume alone has no
        // record stream.
        std::unique_ptr<pulse::PeakStream> peak;
    };

    // --- results and their texts ---

    MMRESULT fail(MMRESULT code, std::string detail) {
        // Kept so that a later errorText call for the same code can say what went wrong. Simple
        // argument errors are returned without fail and leave the earlier detail in place.
        lastCode = code;
        lastDetail = std::move(detail);
        return code;
    }

    MMRESULT serverGone() { return fail(MMSYSERR_NODRIVER, "the sound server went away: " + loop->lastError()); }

    // Writes the standard text first, then adds the detail in brackets if the code is the one fail
    // last recorded. The joined text is built in a string of its own, since its source and target
    // are the same buffer, and is cut to fit. No lock is taken: the details are written by API
    // calls, not by the loop's callbacks.
    MMRESULT errorText(MMRESULT code, char* text, UINT cchText) const {
        const MMRESULT result = copyErrorText(code, text, cchText);
        if (result != MMSYSERR_NOERROR || code != lastCode || lastDetail.empty()) {
            return result;
        }
        const std::string full = std::string(text) + " (" + lastDetail + ")";
        copyName(text, cchText, full);
        return result;
    }

    // --- handles ---

    InOpen* findIn(HWAVEIN handle) {
        // The handle is compared with the addresses of open entries and not dereferenced, so a
        // null or unknown value simply finds nothing. findOut and findMixer work the same way.
        for (const auto& open : inputs) {
            if (reinterpret_cast<HWAVEIN>(open.get()) == handle) {
                return open.get();
            }
        }
        return nullptr;
    }

    OutOpen* findOut(HWAVEOUT handle) {
        for (const auto& open : outputs) {
            if (reinterpret_cast<HWAVEOUT>(open.get()) == handle) {
                return open.get();
            }
        }
        return nullptr;
    }

    MixerOpen* findMixer(HMIXER handle) {
        for (const auto& open : mixers) {
            if (reinterpret_cast<HMIXER>(open.get()) == handle) {
                return open.get();
            }
        }
        return nullptr;
    }

    // --- the device list and its changes (loop thread, or GUI thread with the lock held) ---

    void apply(Device fresh) {
        // The update stores the fresh reading and tells which mixer it belongs to and what
        // changed. Without a mixer there is nobody to notify.
        const pulse::DeviceList::Change change = devices.update(std::move(fresh));
        if (!change.mixer) {
            return;
        }
        // One device can be open through several mixer handles, and each window gets its own
        // message with its own handle. A reading that changes both volume and mute posts two
        // messages.
        for (const auto& open : mixers) {
            if (open->mixer != *change.mixer) {
                continue;
            }
            const auto handle = reinterpret_cast<WPARAM>(open.get());
            if (change.volume) {
                PostMessageA(open->window, MM_MIXM_CONTROL_CHANGE, handle, static_cast<LPARAM>(kVolumeControl));
            }
            if (change.mute) {
                PostMessageA(open->window, MM_MIXM_CONTROL_CHANGE, handle, static_cast<LPARAM>(kMuteControl));
            }
        }
    }

    // Called once per source and once more with a non-zero eol at the end or on an error, when
    // info must not be read. Besides the first listing it serves single reads, after events and
    // from refresh.
    static void onSourceInfo(pa_context* /*context*/, const pa_source_info* info, int eol, void* userdata) {
        auto* self = static_cast<Impl*>(userdata);
        if (eol == 0 && info != nullptr) {
            // During start the readings are gathered and handed over in one go, so that the first
            // listing posts no change messages.
            if (self->starting) {
                self->startSources.push_back(pulse::deviceFrom(*info));
            } else {
                self->apply(pulse::deviceFrom(*info));
            }
        }
        // Signalled at the end marker too, so that a thread waiting for the operation wakes up and
        // looks again.
        self->loop->signal();
    }

    static void onSinkInfo(pa_context* /*context*/, const pa_sink_info* info, int eol, void* userdata) {
        auto* self = static_cast<Impl*>(userdata);
        if (eol == 0 && info != nullptr) {
            if (self->starting) {
                self->startSinks.push_back(pulse::deviceFrom(*info));
            } else {
                self->apply(pulse::deviceFrom(*info));
            }
        }
        self->loop->signal();
    }

    // The server may have no default source or sink and then gives a null name, stored as an empty
    // string, since a std::string cannot be built from null.
    static void onServerInfo(pa_context* /*context*/, const pa_server_info* info, void* userdata) {
        auto* self = static_cast<Impl*>(userdata);
        if (info != nullptr) {
            self->devices.setDefaults(info->default_source_name != nullptr ? info->default_source_name : "",
                                      info->default_sink_name != nullptr ? info->default_sink_name : "");
        }
        self->loop->signal();
    }

    // Runs on the loop thread, which delivers the replies and so must not wait for one. It sends
    // the follow-up request, lets go of the operation and leaves the rest to the info callbacks.
    // An event carries just a kind and an index, so new and changed devices are both read again; a
    // removed one can no longer be read and is taken out by index.
    static void onEvent(pa_context* context, pa_subscription_event_type_t event, std::uint32_t index, void* userdata) {
        auto* self = static_cast<Impl*>(userdata);
        const unsigned facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const bool removed = (event & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE;
        switch (facility) {
            case PA_SUBSCRIPTION_EVENT_SOURCE:
                if (removed) {
                    self->devices.remove(DeviceKind::Source, index);
                } else {
                    detach(pa_context_get_source_info_by_index(context, index, &Impl::onSourceInfo, self));
                }
                break;
            case PA_SUBSCRIPTION_EVENT_SINK:
                if (removed) {
                    self->devices.remove(DeviceKind::Sink, index);
                } else {
                    detach(pa_context_get_sink_info_by_index(context, index, &Impl::onSinkInfo, self));
                }
                break;
            case PA_SUBSCRIPTION_EVENT_SERVER:
                detach(pa_context_get_server_info(context, &Impl::onServerInfo, self));
                break;
            case PA_SUBSCRIPTION_EVENT_CARD:
                // A new profile or port can change the volumes of the card's devices without an event of theirs.
                for (const std::uint32_t source : self->devices.indicesOnCard(DeviceKind::Source, index)) {
                    detach(pa_context_get_source_info_by_index(context, source, &Impl::onSourceInfo, self));
                }
                for (const std::uint32_t sink : self->devices.indicesOnCard(DeviceKind::Sink, index)) {
                    detach(pa_context_get_sink_info_by_index(context, sink, &Impl::onSinkInfo, self));
                }
                break;
            default:
                break;
        }
        self->loop->signal();
    }

    // Reads the server's lists and subscribes to their changes. Lock held.
    bool start(std::string* why) {
        // The three requests are sent before the first wait, so the server can work on them
        // together. A failed wait ends the chain and start reports the loop's last error.
        pa_context* context = loop->context();
        starting = true;
        const OperationPtr server(pa_context_get_server_info(context, &Impl::onServerInfo, this));
        const OperationPtr sources(pa_context_get_source_info_list(context, &Impl::onSourceInfo, this));
        const OperationPtr sinks(pa_context_get_sink_info_list(context, &Impl::onSinkInfo, this));
        const bool listed = loop->waitOperation(server) && loop->waitOperation(sources) && loop->waitOperation(sinks);
        // Reset before the result is looked at, so that it is cleared on the failure path too.
        // From here on readings go to apply.
        starting = false;
        if (!listed) {
            *why = "the sound server did not list its devices: " + loop->lastError();
            return false;
        }
        // The list is filled before the event callback is set, so events meet a complete list.
        devices.start(std::move(startSources), std::move(startSinks));
        pa_context_set_subscribe_callback(context, &Impl::onEvent, this);
        // The callback writes the server's verdict into this local, so the function waits for the
        // operation before it reads success or returns.
        Loop::Reply reply{loop.get()};
        const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK |
                                                              PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_CARD);
        const OperationPtr subscribed(pa_context_subscribe(context, mask, &Loop::onSuccess, &reply));
        // Two things are tested: that the answer came at all, and that the server said yes.
        if (!loop->waitOperation(subscribed) || reply.success != 1) {
            *why = "the sound server refused to report its changes: " + loop->lastError();
            return false;
        }
        return true;
    }

    // Reads one device again and takes in what changed (posting the change messages). Lock held.
    bool refresh(DeviceKind kind, const std::string& name) {
        // The reading arrives in onSourceInfo or onSinkInfo on the loop thread, which passes it to
        // apply; by the time the wait succeeds the list has been updated.
        pa_context* context = loop->context();
        const OperationPtr read(
            kind == DeviceKind::Source
                ? pa_context_get_source_info_by_name(context, name.c_str(), &Impl::onSourceInfo, this)
                : pa_context_get_sink_info_by_name(context, name.c_str(), &Impl::onSinkInfo, this));
        return loop->waitOperation(read);
    }

    // Sets a device's volume and waits until the server has taken it and it has been read back. Lock held.
    MMRESULT setVolume(const Device& device, const pa_cvolume& volume) {
        // Both values are copied first because device refers into the list. Once the wait begins,
        // device must not be used again.
        const DeviceKind kind = device.kind;
        const std::string name = device.name;  // the list may grow (and move) while waiting
        Loop::Reply reply{loop.get()};
        pa_context* context = loop->context();
        const OperationPtr set(
            kind == DeviceKind::Source
                ? pa_context_set_source_volume_by_name(context, name.c_str(), &volume, &Loop::onSuccess, &reply)
                : pa_context_set_sink_volume_by_name(context, name.c_str(), &volume, &Loop::onSuccess, &reply));
        return settle(set, reply, kind, name);
    }

    // Follows the same steps as setVolume: copy what identifies the device, send the request, then
    // let settle wait for it. The copies are needed for the same reason.
    MMRESULT setMute(const Device& device, bool mute) {
        const DeviceKind kind = device.kind;
        const std::string name = device.name;
        Loop::Reply reply{loop.get()};
        pa_context* context = loop->context();
        const OperationPtr set(
            kind == DeviceKind::Source
                ? pa_context_set_source_mute_by_name(context, name.c_str(), mute ? 1 : 0, &Loop::onSuccess, &reply)
                : pa_context_set_sink_mute_by_name(context, name.c_str(), mute ? 1 : 0, &Loop::onSuccess, &reply));
        return settle(set, reply, kind, name);
    }

    // The shared second half of setVolume and setMute. It waits for the server's verdict, then
    // reads the device back, so that a get call straight after a set finds the value the server
    // really holds, which may be rounded. The read also posts change messages to the open mixers,
    // including the one that made the change.
    MMRESULT settle(const OperationPtr& set, const Loop::Reply& reply, DeviceKind kind, const std::string& name) {
        if (!loop->waitOperation(set) || reply.success != 1) {
            // A lost connection and a refused value both show up as a failed wait or reply;
            // alive() tells them apart, so the caller gets MMSYSERR_NODRIVER for the first and
            // MMSYSERR_ERROR for the second.
            if (!loop->alive()) {
                return serverGone();
            }
            return fail(MMSYSERR_ERROR, "the sound server did not take the new value: " + loop->lastError());
        }
        if (!refresh(kind, name)) {
            return loop->alive() ? fail(MMSYSERR_ERROR, "the sound server did not report the new value") : serverGone();
        }
        return MMSYSERR_NOERROR;
    }

    // The device a mixer handle stands for, present; else the code to fail with. Lock held.
    MMRESULT mixerDevice(const MixerOpen& open, const Device** device) {
        // Checked first, because once the connection is gone the list holds old readings and would
        // still call the device present.
        if (!loop->alive()) {
            return serverGone();
        }
        const Device* found = devices.mixer(open.mixer);
        // The entry of an unplugged device can remain in the list with present cleared, so its
        // description is still there for the error text.
        if (found == nullptr || !found->present) {
            return fail(MMSYSERR_NODRIVER,
                        "the device \"" + (found ? found->description : std::string()) + "\" is not there any more");
        }
        *device = found;
        return MMSYSERR_NOERROR;
    }

    MMRESULT readPeak(MixerOpen& open, const Device& device, const MIXERCONTROLDETAILS& details) {
        // A meter is opened on first use and replaced after it failed or closed itself for being
        // idle. A fresh one has no samples yet, so the first reading after that is 0.
        if (!open.peak || open.peak->failed()) {
            // A source is metered directly, a sink through its monitor source. The reference into
            // the list holds because the lock is kept and opening the meter does not wait.
            const std::string& source = device.kind == DeviceKind::Source ? device.name : device.monitorSource;
            if (source.empty()) {
                return fail(MMSYSERR_NOTSUPPORTED, "the output \"" + device.description + "\" has no monitor to meter");
            }
            open.peak = std::make_unique<pulse::PeakStream>(*loop);
            if (!open.peak->open(source, device.channelMap, device.sampleSpec.rate)) {
                // Dropped at once, so that the next read tries again with a new meter.
                open.peak.reset();
                return fail(MMSYSERR_ERROR, "the sound server refused a peak meter: " + loop->lastError());
            }
        }
        // Sized for the most channels PulseAudio allows, since take fills it in the device's own
        // channel order. readLevels then turns that into the number of values the caller asked
        // for.
        std::array<float, PA_CHANNELS_MAX> levels{};
        open.peak->take(levels);
        pulse::readLevels(levels.data(), device.channelMap, details.cChannels, static_cast<DWORD*>(details.paDetails));
        return MMSYSERR_NOERROR;
    }

    // Declared first, so it goes last: the loop is stopped before anything below is released.
    std::unique_ptr<Loop> loop;
    pulse::DeviceList devices;
    // True just while start waits for the first lists. It is written and read under the lock, and
    // tells the info callbacks where to put a reading.
    bool starting = false;
    std::vector<Device> startSources;
    std::vector<Device> startSinks;
    std::vector<std::unique_ptr<InOpen>> inputs;
    std::vector<std::unique_ptr<OutOpen>> outputs;
    std::vector<std::unique_ptr<MixerOpen>> mixers;
    MMRESULT lastCode = MMSYSERR_NOERROR;
    std::string lastDetail;
};

// Either returns a running service or fills error and returns null. The bound is handed to
// Loop::connect, which makes the connection.
std::unique_ptr<PulseService> PulseService::connect(std::chrono::milliseconds bound, QString* error) {
    auto impl = std::make_unique<Impl>();
    std::string why;
    impl->loop = Loop::connect("Gainbird", bound, &why);
    if (!impl->loop) {
        *error = QString::fromStdString(why);
        return nullptr;
    }
    bool started = false;
    {
        // The lock has a scope of its own because it must be released before stop: stopping joins
        // the loop thread, which may itself need the lock to finish.
        Loop::Lock lock(*impl->loop);
        started = impl->start(&why);
    }
    if (!started) {
        // Stopped before impl is destroyed, since callbacks still under way hold a pointer to it.
        impl->loop->stop();
        *error = QString::fromStdString(why);
        return nullptr;
    }
    return std::unique_ptr<PulseService>(new PulseService(std::move(impl)));
}

PulseService::PulseService(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

PulseService::~PulseService() {
    // No callback may run while the handles and the list go; what is left is released on this thread alone.
    m_impl->loop->stop();
}

// --- wave input ---

UINT PulseService::waveInGetNumDevs() {
    Loop::Lock lock(*m_impl->loop);
    return m_impl->devices.waveCount();
}

// The checks run from the arguments to the device to the format, and a format query ends after
// them, before phwi is looked at, so a query may pass a null handle pointer. The handle and the
// message are given out only once the stream is open; on failure the entry is destroyed here and
// the caller's handle is left untouched.
MMRESULT PulseService::waveInOpen(HWAVEIN* phwi, UINT uDeviceID, const WAVEFORMATEX* pwfx, HWND hwndCallback,
                                  DWORD_PTR /*dwInstance*/, DWORD fdwOpen) {
    Impl& d = *m_impl;
    Loop::Lock lock(*d.loop);
    if (const MMRESULT bad = checkOpen(pwfx, hwndCallback, fdwOpen)) {
        return bad;
    }
    if (uDeviceID != WAVE_MAPPER && uDeviceID >= d.devices.waveCount()) {
        return MMSYSERR_BADDEVICEID;
    }
    if (!d.loop->alive()) {
        return d.serverGone();
    }
    const Device* source = d.devices.waveSource(uDeviceID);
    // A wave ID stays in range after its device has been unplugged, so presence is tested
    // separately. The mapper skips this test, as the server chooses its source.
    if (uDeviceID != WAVE_MAPPER && !source->present) {
        return d.fail(MMSYSERR_NODRIVER, "the source \"" + source->description + "\" is not there any more");
    }
    const auto spec = pulse::sampleSpecOf(*pwfx);
    if (!spec) {
        return d.fail(WAVERR_BADFORMAT, badFormatText(*pwfx));
    }
    if ((fdwOpen & WAVE_FORMAT_QUERY) != 0) {
        return MMSYSERR_NOERROR;
    }
    if (phwi == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    auto open = std::make_unique<Impl::InOpen>();
    open->window = (fdwOpen & CALLBACK_WINDOW) != 0 ? hwndCallback : nullptr;
    // The address is taken before the entry moves into the list. Moving the unique_ptr does not
    // move the object, so the handle stays valid, and the stream can be given it for its messages.
    const auto handle = reinterpret_cast<HWAVEIN>(open.get());
    open->stream =
        std::make_unique<pulse::CaptureStream>(*d.loop, open->window, reinterpret_cast<WPARAM>(handle), *pwfx, *spec);
    // The mapper lets the server pick its default source.
    const std::string name = uDeviceID == WAVE_MAPPER ? std::string() : source->name;
    std::string why;
    // An empty name is passed as null, which leaves the choice of source to the server.
    const MMRESULT opened = open->stream->open(name.empty() ? nullptr : name.c_str(), &why);
    if (opened != MMSYSERR_NOERROR) {
        return d.fail(opened, opened == WAVERR_BADFORMAT ? badFormatText(*pwfx) + ": " + why : why);
    }
    d.inputs.push_back(std::move(open));
    *phwi = handle;
    PostMessageA(d.inputs.back()->window, MM_WIM_OPEN, reinterpret_cast<WPARAM>(handle), 0);
    return MMSYSERR_NOERROR;
}

MMRESULT PulseService::waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) {
    Loop::Lock lock(*m_impl->loop);
    if (m_impl->findIn(hwi) == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    return prepare(pwh, cbwh);
}

MMRESULT PulseService::waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) {
    Loop::Lock lock(*m_impl->loop);
    if (m_impl->findIn(hwi) == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    return unprepare(pwh, cbwh);
}

MMRESULT PulseService::waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) {
    Impl& d = *m_impl;
    Loop::Lock lock(*d.loop);
    Impl::InOpen* open = d.findIn(hwi);
    if (open == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    // The order matters: the header is checked before anything reads it, and a dead stream is
    // reported ahead of a fault in the header's flags, so the caller learns that the device is
    // lost.
    if (const MMRESULT bad = checkHeader(pwh, cbwh)) {
        return bad;
    }
    if (const MMRESULT failed = open->stream->failure()) {
        return d.fail(failed, open->stream->failureText());
    }
    if (const MMRESULT bad = checkQueueable(pwh)) {
        return bad;
    }
    return open->stream->add(pwh);
}

MMRESULT PulseService::waveInStart(HWAVEIN hwi) {
    Impl& d = *m_impl;
    Loop::Lock lock(*d.loop);
    Impl::InOpen* open = d.findIn(hwi);
    if (open == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    // A failure is recorded with the stream's own text, so that waveInGetErrorTextA can add the
    // cause.
    if (const MMRESULT failed = open->stream->start()) {
        return d.fail(failed, open->stream->failureText());
    }
    return MMSYSERR_NOERROR;
}

MMRESULT PulseService::waveInReset(HWAVEIN hwi) {
    Loop::Lock lock(*m_impl->loop);
    Impl::InOpen* open = m_impl->findIn(hwi);
    if (open == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    open->stream->reset();
    return MMSYSERR_NOERROR;
}

MMRESULT PulseService::waveInClose(HWAVEIN hwi) {
    Impl& d = *m_impl;
    Loop::Lock lock(*d.loop);
    const auto it = std::find_if(d.inputs.begin(), d.inputs.end(),
                                 [hwi](const auto& open) { return reinterpret_cast<HWAVEIN>(open.get()) == hwi; });
    if (it == d.inputs.end()) {
        return MMSYSERR_INVALHANDLE;
    }
    // Closing is refused while the stream holds headers, because they belong to the caller and
    // would never be handed back. The caller resets first, then closes.
    if ((*it)->stream->queued()) {
        return WAVERR_STILLPLAYING;
    }
    // Posted before the erase, which frees the entry that holds the window. Afterwards hwi matches
    // no entry, and further calls with it get MMSYSERR_INVALHANDLE.
    PostMessageA((*it)->window, MM_WIM_CLOSE, reinterpret_cast<WPARAM>(hwi), 0);
    d.inputs.erase(it);
    return MMSYSERR_NOERROR;
}

MMRESULT PulseService::waveInGetErrorTextA(MMRESULT mmrError, char* pszText, UINT cchText) {
    return m_impl->errorText(mmrError, pszText, cchText);
}

// --- wave output ---

UINT PulseService::waveOutGetNumDevs() {
    // The same count as for input: one range of wave IDs serves both directions, so ID 0 to count
    // - 1 is valid for either.
    Loop::Lock lock(*m_impl->loop);
    return m_impl->devices.waveCount();
}

MMRESULT PulseService::waveOutGetDevCapsA(UINT uDeviceID, WAVEOUTCAPSA* pwoc, UINT cbwoc) {
    Impl& d = *m_impl;
    Loop::Lock lock(*d.loop);
    // WAVE_MAPPER is let through ahead of the range test, since its value lies far above any
    // count.
    if (uDeviceID != WAVE_MAPPER && uDeviceID >= d.devices.waveCount()) {
        return MMSYSERR_BADDEVICEID;
    }
    if (pwoc == nullptr || cbwoc != sizeof(WAVEOUTCAPSA)) {
        return MMSYSERR_INVALPARAM;
    }
    const Device* source = d.devices.waveSource(uDeviceID);
    const Device* sink = d.devices.waveSink(uDeviceID);
    WAVEOUTCAPSA caps{};
    // The source's description is preferred, so a wave ID shows the same name for playing as for
    // recording. Either device can be null, and "Default" is the last resort.
    const std::string name = source != nullptr ? source->description
                             : sink != nullptr ? sink->description
                                               : std::string("Default");
    copyName(caps.szPname, sizeof caps.szPname, name);
    caps.vDriverVersion = PA_PROTOCOL_VERSION;
    caps.dwFormats = kAllFormats;
    // Without a sink the entry claims two channels but no volume support, in line with
    // waveOutGetVolume, which fails in that case.
    caps.wChannels = sink != nullptr ? sink->sampleSpec.channels : 2;
    caps.dwSupport = sink != nullptr ? (WAVECAPS_VOLUME | WAVECAPS_LRVOLUME) : 0;
    *pwoc = caps;
    return MMSYSERR_NOERROR;
}

// Mirrors waveInOpen, including the early end of a format query and the handle given out last. The
// device test differs: a numbered ID needs a sink to play on, while the mapper may go ahead
// without one and leave the choice to the server.
MMRESULT PulseService::waveOutOpen(HWAVEOUT* phwo, UINT uDeviceID, const WAVEFORMATEX* pwfx, HWND hwndCallback,
                                   DWORD_PTR /*dwInstance*/, DWORD fdwOpen) {
    Impl& d = *m_impl;
    Loop::Lock lock(*d.loop);
    if (const MMRESULT bad = checkOpen(pwfx, hwndCallback, fdwOpen)) {
        return bad;
    }
    if (uDeviceID != WAVE_MAPPER && uDeviceID >= d.devices.waveCount()) {
        return MMSYSERR_BADDEVICEID;
    }
    if (!d.loop->alive()) {
        return d.serverGone();
    }
    const Device* sink = d.devices.waveSink(uDeviceID);
    if (uDeviceID != WAVE_MAPPER && sink == nullptr) {
        return d.fail(MMSYSERR_NODRIVER, "there is no output to play on");
    }
    const auto spec = pulse::sampleSpecOf(*pwfx);
    if (!spec) {
        return d.fail(WAVERR_BADFORMAT, badFormatText(*pwfx));
    }
    if ((fdwOpen & WAVE_FORMAT_QUERY) != 0) {
        return MMSYSERR_NOERROR;
    }
    if (phwo == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    auto open = std::make_unique<Impl::OutOpen>();
    open->window = (fdwOpen & CALLBACK_WINDOW) != 0 ? hwndCallback : nullptr;
    const auto handle = reinterpret_cast<HWAVEOUT>(open.get());
    open->stream =
        std::make_unique<pulse::PlaybackStream>(*d.loop, open->window, reinterpret_cast<WPARAM>(handle), *spec);
    // The null test covers the mapper with no known sink; a numbered ID without one has already
    // been refused.
    const std::string name = uDeviceID == WAVE_MAPPER || sink == nullptr ? std::string() : sink->name;
    std::string why;
    const MMRESULT opened = open->stream->open(name.empty() ? nullptr : name.c_str(), &why);
    if (opened != MMSYSERR_NOERROR) {
        return d.fail(opened, opened == WAVERR_BADFORMAT ? badFormatText(*pwfx) + ": " + why : why);
    }
    d.outputs.push_back(std::move(open));
    *phwo = handle;
    // The window is read through outputs.back() because open was moved from two lines above and is
    // now null.
    PostMessageA(d.outputs.back()->window, MM_WOM_OPEN, reinterpret_cast<WPARAM>(handle), 0);
    return MMSYSERR_NOERROR;
}

MMRESULT PulseService::waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
    Loop::Lock lock(*m_impl->loop);
    if (m_impl->findOut(hwo) == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    return prepare(pwh, cbwh);
}

MMRESULT PulseService::waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
    Loop::Lock lock(*m_impl->loop);
    if (m_impl->findOut(hwo) == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    return unprepare(pwh, cbwh);
}

MMRESULT PulseService::waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
    Impl& d = *m_impl;
    Loop::Lock lock(*d.loop);
    Impl::OutOpen* open = d.findOut(hwo);
    if (open == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    // Same order as in waveInAddBuffer: handle, header, lost stream, then the header's flags. A
    // header that is still queued is refused here, so one header cannot be in the queue twice.
    if (const MMRESULT bad = checkHeader(pwh, cbwh)) {
        return bad;
    }
    if (const MMRESULT failed = open->stream->failure()) {
        return d.fail(failed, "the output went away");
    }
    if (const MMRESULT bad = checkQueueable(pwh)) {
        return bad;
    }
    return open->stream->write(pwh);
}

MMRESULT PulseService::waveOutReset(HWAVEOUT hwo) {
    Loop::Lock lock(*m_impl->loop);
    Impl::OutOpen* open = m_impl->findOut(hwo);
    if (open == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    open->stream->reset();
    return MMSYSERR_NOERROR;
}

MMRESULT PulseService::waveOutClose(HWAVEOUT hwo) {
    Impl& d = *m_impl;
    Loop::Lock lock(*d.loop);
    const auto it = std::find_if(d.outputs.begin(), d.outputs.end(),
                                 [hwo](const auto& open) { return reinterpret_cast<HWAVEOUT>(open.get()) == hwo; });
    if (it == d.outputs.end()) {
        return MMSYSERR_INVALHANDLE;
    }
    // As with input, queued headers block the close. Once there are none, the stream is drained
    // before its entry goes, so that sound already handed to the server is not cut off.
    if ((*it)->stream->queued()) {
        return WAVERR_STILLPLAYING;
    }
    (*it)->stream->drain();
    PostMessageA((*it)->window, MM_WOM_CLOSE, reinterpret_cast<WPARAM>(hwo), 0);
    d.outputs.erase(it);
    return MMSYSERR_NOERROR;
}

MMRESULT PulseService::waveOutGetVolume(UINT uDeviceID, DWORD* pdwVolume) {
    Impl& d = *m_impl;
    Loop::Lock lock(*d.loop);
    if (uDeviceID != WAVE_MAPPER && uDeviceID >= d.devices.waveCount()) {
        return MMSYSERR_BADDEVICEID;
    }
    if (pdwVolume == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    if (!d.loop->alive()) {
        return d.serverGone();
    }
    const Device* sink = d.devices.waveSink(uDeviceID);
    if (sink == nullptr) {
        return d.fail(MMSYSERR_NODRIVER, "there is no output whose volume could be read");
    }
    // Element 0 is the left value and goes into the low word, element 1 the right value in the
    // high word. Left 0x4000 and right 0x8000 give 0x80004000. For a one-channel sink the single
    // value is copied to both, so 0xC000 gives 0xC000C000.
    std::array<DWORD, 2> values{};
    if (sink->volume.channels == 1) {
        pulse::readVolume(sink->volume, sink->channelMap, 1, values.data());
        values[1] = values[0];
    } else {
        pulse::readVolume(sink->volume, sink->channelMap, 2, values.data());
    }
    *pdwVolume = (values[1] << 16) | values[0];
    return MMSYSERR_NOERROR;
}

MMRESULT PulseService::waveOutSetVolume(UINT uDeviceID, DWORD dwVolume) {
    Impl& d = *m_impl;
    Loop::Lock lock(*d.loop);
    if (uDeviceID != WAVE_MAPPER && uDeviceID >= d.devices.waveCount()) {
        return MMSYSERR_BADDEVICEID;
    }
    if (!d.loop->alive()) {
        return d.serverGone();
    }
    const Device* sink = d.devices.waveSink(uDeviceID);
    if (sink == nullptr) {
        return d.fail(MMSYSERR_NODRIVER, "there is no output whose volume could be set");
    }
    // The reverse of the packing in waveOutGetVolume: 0x80004000 gives left 0x4000 and right
    // 0x8000.
    const std::array<DWORD, 2> values = {dwVolume & 0xFFFF, dwVolume >> 16};
    // A one-channel output takes the left value, as the low word is the whole volume of a mono device.
    const DWORD count = sink->volume.channels == 1 ? 1 : 2;
    // The current volume and channel map go in along with the new values, and the result has the
    // sink's own channel layout. The call returns after the server has answered and the sink has
    // been read back.
    return d.setVolume(*sink, pulse::writtenVolume(sink->volume, sink->channelMap, count, values.data()));
}

MMRESULT PulseService::waveOutGetErrorTextA(MMRESULT mmrError, char* pszText, UINT cchText) {
    return m_impl->errorText(mmrError, pszText, cchText);
}

// --- mixers ---

UINT PulseService::mixerGetNumDevs() {
    Loop::Lock lock(*m_impl->loop);
    return m_impl->devices.mixerCount();
}

// Does not ask whether the device is present, so a mixer whose device was unplugged can still be
// listed by name as long as its entry is there.
MMRESULT PulseService::mixerGetDevCapsA(UINT uMxId, MIXERCAPSA* pmxcaps, UINT cbmxcaps) {
    Loop::Lock lock(*m_impl->loop);
    const Device* device = m_impl->devices.mixer(uMxId);
    if (device == nullptr) {
        return MMSYSERR_BADDEVICEID;
    }
    if (pmxcaps == nullptr || cbmxcaps != sizeof(MIXERCAPSA)) {
        return MMSYSERR_INVALPARAM;
    }
    MIXERCAPSA caps{};
    copyName(caps.szPname, sizeof caps.szPname, device->description);
    caps.vDriverVersion = PA_PROTOCOL_VERSION;
    caps.cDestinations = 1;
    *pmxcaps = caps;
    return MMSYSERR_NOERROR;
}

// Opens no stream and sends nothing to the server; the entry just records the mixer and the window
// to notify. An absent device is accepted too, and the control calls report its absence later.
MMRESULT PulseService::mixerOpen(HMIXER* phmx, UINT uMxId, HWND hwndCallback, DWORD_PTR /*dwInstance*/, DWORD fdwOpen) {
    Impl& d = *m_impl;
    Loop::Lock lock(*d.loop);
    if (d.devices.mixer(uMxId) == nullptr) {
        return MMSYSERR_BADDEVICEID;
    }
    if ((fdwOpen & ~CALLBACK_WINDOW) != 0) {
        return MMSYSERR_INVALFLAG;
    }
    if (phmx == nullptr || ((fdwOpen & CALLBACK_WINDOW) != 0 && hwndCallback == nullptr)) {
        return MMSYSERR_INVALPARAM;
    }
    auto open = std::make_unique<Impl::MixerOpen>();
    open->mixer = uMxId;
    open->window = (fdwOpen & CALLBACK_WINDOW) != 0 ? hwndCallback : nullptr;
    *phmx = reinterpret_cast<HMIXER>(open.get());
    // Added under the lock, since apply walks this list on the loop thread.
    d.mixers.push_back(std::move(open));
    return MMSYSERR_NOERROR;
}

// Describes the one line a mixer has, its destination 0. A request for a source line therefore
// gets MIXERR_INVALLINE, while an unknown kind of query gets MMSYSERR_INVALFLAG.
MMRESULT PulseService::mixerGetLineInfoA(HMIXER hmx, MIXERLINEA* pmxl, DWORD fdwInfo) {
    Impl& d = *m_impl;
    Loop::Lock lock(*d.loop);
    const Impl::MixerOpen* open = d.findMixer(hmx);
    if (open == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (pmxl == nullptr || pmxl->cbStruct != sizeof(MIXERLINEA)) {
        return MMSYSERR_INVALPARAM;
    }
    if (fdwInfo == MIXER_GETLINEINFOF_SOURCE) {
        return MIXERR_INVALLINE;  // a mixer's only line is its destination
    }
    if (fdwInfo != MIXER_GETLINEINFOF_DESTINATION) {
        return MMSYSERR_INVALFLAG;
    }
    if (pmxl->dwDestination != 0) {
        return MIXERR_INVALLINE;
    }
    const Device& device = *d.devices.mixer(open->mixer);
    MIXERLINEA line{};
    line.cbStruct = sizeof line;
    line.dwLineID = kLineId;
    // An unplugged device still gets its line described, just without the active flag.
    line.fdwLine = device.present ? kLineActive : 0;
    // Carried over because the whole structure is overwritten at the end, and this field belongs
    // to the caller.
    line.dwUser = pmxl->dwUser;
    line.dwComponentType =
        device.kind == DeviceKind::Source ? MIXERLINE_COMPONENTTYPE_DST_WAVEIN : MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
    line.cChannels = device.channelMap.channels;
    line.cConnections = 0;
    line.cControls = kControlCount;
    copyName(line.szShortName, sizeof line.szShortName, device.description);
    copyName(line.szName, sizeof line.szName, device.description);
    // For a source the mixer ID doubles as its wave ID, so a caller can get from the mixer to the
    // matching wave device. A sink's mixer points to WAVE_MAPPER instead.
    line.Target.dwDeviceID = device.kind == DeviceKind::Source ? open->mixer : WAVE_MAPPER;
    line.Target.vDriverVersion = PA_PROTOCOL_VERSION;
    copyName(line.Target.szPname, sizeof line.Target.szPname, device.description);
    *pmxl = line;
    return MMSYSERR_NOERROR;
}

// Answers from a fixed table and asks neither the device nor the server, so it works for an
// unplugged device as well. Just the query for the full set is supported, and the caller must
// provide room for exactly kControlCount entries.
MMRESULT PulseService::mixerGetLineControlsA(HMIXER hmx, MIXERLINECONTROLSA* pmxlc, DWORD fdwControls) {
    Loop::Lock lock(*m_impl->loop);
    if (m_impl->findMixer(hmx) == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (pmxlc == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    if (fdwControls != MIXER_GETLINECONTROLSF_ALL) {
        return MMSYSERR_INVALFLAG;
    }
    if (pmxlc->dwLineID != kLineId) {
        return MIXERR_INVALLINE;
    }
    if (pmxlc->cControls != kControlCount || pmxlc->cbmxctrl != sizeof(MIXERCONTROLA) || pmxlc->pamxctrl == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    struct Description {
        DWORD id;
        DWORD type;
        DWORD flags;
        const char* name;
        DWORD minimum;
        DWORD maximum;
    };
    // The bounds are unsigned, so the meter's lower bound of -32768 is stored as 0xFFFF8000 and a
    // caller has to read it back as signed.
    const std::array<Description, kControlCount> descriptions = {{
        {kVolumeControl, MIXERCONTROL_CONTROLTYPE_VOLUME, 0, "Volume", 0, pulse::kMixerMax},
        {kMuteControl, MIXERCONTROL_CONTROLTYPE_MUTE, kControlUniform, "Mute", 0, 1},
        {kPeakControl, MIXERCONTROL_CONTROLTYPE_PEAKMETER, 0, "Peak Meter", static_cast<DWORD>(-32768),
         pulse::kMeterMax},
    }};
    for (std::size_t i = 0; i < descriptions.size(); ++i) {
        const Description& description = descriptions[i];
        MIXERCONTROLA control{};
        control.cbStruct = sizeof control;
        control.dwControlID = description.id;
        control.dwControlType = description.type;
        control.fdwControl = description.flags;
        copyName(control.szShortName, sizeof control.szShortName, description.name);
        copyName(control.szName, sizeof control.szName, description.name);
        control.Bounds[0] = description.minimum;
        control.Bounds[1] = description.maximum;
        // The subtraction is unsigned and wraps, which still gives the right distance: the meter's
        // range comes out as kMeterMax + 32768.
        control.Metrics[0] = description.maximum - description.minimum;
        pmxlc->pamxctrl[i] = control;
    }
    return MMSYSERR_NOERROR;
}

namespace {

// Shared by the get and set calls. One DWORD per channel is the sole layout accepted, with no
// multiple items, and cChannels must be at least 1, so a caller that passes may read values[0].
// How many channels fit the device is checked later, once the device is known.
MMRESULT checkDetails(const MIXERCONTROLDETAILS* details, DWORD flags) {
    if (details == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    if (flags != MIXER_GETCONTROLDETAILSF_VALUE) {
        return MMSYSERR_INVALFLAG;
    }
    if (details->cbStruct != sizeof(MIXERCONTROLDETAILS) || details->cbDetails != sizeof(DWORD) ||
        details->paDetails == nullptr || details->cMultipleItems != 0 || details->cChannels == 0) {
        return MMSYSERR_INVALPARAM;
    }
    return MMSYSERR_NOERROR;
}

}  // namespace

MMRESULT PulseService::mixerGetControlDetailsA(HMIXER hmx, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails) {
    Impl& d = *m_impl;
    Loop::Lock lock(*d.loop);
    Impl::MixerOpen* open = d.findMixer(hmx);
    if (open == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (const MMRESULT bad = checkDetails(pmxcd, fdwDetails)) {
        return bad;
    }
    // The control ID is checked before the device, so a wrong ID gives the same error whether or
    // not the device is there.
    const DWORD id = pmxcd->dwControlID;
    if (id != kVolumeControl && id != kMuteControl && id != kPeakControl) {
        return MIXERR_INVALCONTROL;
    }
    const Device* device = nullptr;
    if (const MMRESULT gone = d.mixerDevice(*open, &device)) {
        return gone;
    }
    const unsigned channels = device->channelMap.channels;
    auto* values = static_cast<DWORD*>(pmxcd->paDetails);
    if (id == kMuteControl) {
        // Mute is one state for the whole device. A caller may ask for one value or for one per
        // channel, and in the second case each gets the same 0 or 1.
        if (pmxcd->cChannels != 1 && pmxcd->cChannels != channels) {
            return MMSYSERR_INVALPARAM;
        }
        std::fill(values, values + pmxcd->cChannels, device->muted ? 1u : 0u);
        return MMSYSERR_NOERROR;
    }
    // Checked before anything is written, because the count also says how many DWORDs the caller's
    // buffer holds.
    if (!pulse::channelCountAccepted(pmxcd->cChannels, channels)) {
        return MMSYSERR_INVALPARAM;
    }
    if (id == kVolumeControl) {
        pulse::readVolume(device->volume, device->channelMap, pmxcd->cChannels, values);
        return MMSYSERR_NOERROR;
    }
    // Reading the meter has an effect: it starts a new peak period for this handle. Each mixer
    // handle has its own meter, so two handles on one device do not take each other's peaks.
    return d.readPeak(*open, *device, *pmxcd);
}

MMRESULT PulseService::mixerSetControlDetails(HMIXER hmx, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails) {
    Impl& d = *m_impl;
    Loop::Lock lock(*d.loop);
    Impl::MixerOpen* open = d.findMixer(hmx);
    if (open == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (const MMRESULT bad = checkDetails(pmxcd, fdwDetails)) {
        return bad;
    }
    const DWORD id = pmxcd->dwControlID;
    if (id != kVolumeControl && id != kMuteControl && id != kPeakControl) {
        return MIXERR_INVALCONTROL;
    }
    // The meter can be read but not set. It is a known control, hence MMSYSERR_NOTSUPPORTED and
    // not MIXERR_INVALCONTROL.
    if (id == kPeakControl) {
        return MMSYSERR_NOTSUPPORTED;
    }
    const Device* device = nullptr;
    if (const MMRESULT gone = d.mixerDevice(*open, &device)) {
        return gone;
    }
    const unsigned channels = device->channelMap.channels;
    const auto* values = static_cast<const DWORD*>(pmxcd->paDetails);
    if (id == kMuteControl) {
        if (pmxcd->cChannels != 1 && pmxcd->cChannels != channels) {
            return MMSYSERR_INVALPARAM;
        }
        // The first value decides for the whole device, and anything but 0 mutes; further values
        // are ignored.
        return d.setMute(*device, values[0] != 0);
    }
    if (!pulse::channelCountAccepted(pmxcd->cChannels, channels)) {
        return MMSYSERR_INVALPARAM;
    }
    // A volume value is the low 16 bits of its element, as on every mixer.
    std::array<DWORD, PA_CHANNELS_MAX> masked{};
    // 0x12348000 becomes 0x8000. The values are masked in a copy, so the caller's buffer is left
    // as it was.
    std::transform(values, values + pmxcd->cChannels, masked.begin(), [](DWORD v) { return v & 0xFFFF; });
    return d.setVolume(*device,
                       pulse::writtenVolume(device->volume, device->channelMap, pmxcd->cChannels, masked.data()));
}

MMRESULT PulseService::mixerClose(HMIXER hmx) {
    Impl& d = *m_impl;
    Loop::Lock lock(*d.loop);
    const auto it = std::find_if(d.mixers.begin(), d.mixers.end(),
                                 [hmx](const auto& open) { return reinterpret_cast<HMIXER>(open.get()) == hmx; });
    if (it == d.mixers.end()) {
        return MMSYSERR_INVALHANDLE;
    }
    // Frees the entry together with its peak meter, if one was opened. It happens under the lock,
    // so apply cannot be halfway through the list, and no more change messages are posted for this
    // handle.
    d.mixers.erase(it);
    return MMSYSERR_NOERROR;
}
