/*
 * Keeps the device list in step with the sound server and turns the outcome of opens and writes
 * into result codes with the server's words. Answers from the server arrive in static callbacks,
 * which recover the object from userdata; during start they are collected and handed over as one
 * batch, and later each one goes through apply into the list and on to the change handler. Events
 * carry no values, so a change is answered with a query whose reply takes that same path. The
 * first start waits for its answers, while a restart on the loop thread counts them down instead,
 * and both end by setting the flag that alive() reads.
 */
#include "pulseconnection.h"

#include <cstdlib>
#include <cstring>

#include "pulseformat.h"
#include "requestchecks.h"

namespace pulse {

namespace {

// A request whose answer nobody waits for: its callback still runs, the reference is given up now.
void detach(pa_operation* operation) {
    // Dropping the reference does not cancel the request: libpulse holds its own until the
    // callback has run. A null operation means the request could not be sent.
    if (operation != nullptr) {
        pa_operation_unref(operation);
    }
}

std::string badFormatText(const WAVEFORMATEX& format) {
    return "the sound server takes no PCM format of " + std::to_string(format.nChannels) + " channels, " +
           std::to_string(format.wBitsPerSample) + " bits and " + std::to_string(format.nSamplesPerSec) +
           " samples per second";
}

// PipeWire's pulse server names itself "PulseAudio (on PipeWire x.y.z)".
PeakStream::Method peakMethodOf(const char* serverName) {
    // The environment decides first. Any value other than the two compared here is ignored, and
    // the server's name decides.
    const char* chosen = std::getenv("GAINBIRD_PULSE_METER");
    if (chosen != nullptr && std::strcmp(chosen, "server") == 0) {
        return PeakStream::Method::ServerPeaks;
    }
    if (chosen != nullptr && std::strcmp(chosen, "samples") == 0) {
        return PeakStream::Method::Samples;
    }
    // A server that gives no name is treated like PulseAudio and gets ServerPeaks.
    const bool pipeWire = serverName != nullptr && std::strstr(serverName, "PipeWire") != nullptr;
    return pipeWire ? PeakStream::Method::Samples : PeakStream::Method::ServerPeaks;
}

}  // namespace

Connection::Connection(std::unique_ptr<Loop> loop) : m_loop(std::move(loop)), m_writes(*m_loop) {
    // A refused value leaves the device as it was: its owners hear of a change and read what it has.
    m_writes.setRefusalHandler([this](DeviceKind kind, const std::string& name, DeviceWrites::Control control) {
        // Built by hand because a refusal leaves the list untouched, so DeviceList::update would
        // see no difference to report. If the name has no mixer number, nobody is told.
        DeviceList::Change change;
        change.mixer = m_devices.mixerOf(kind, name);
        change.volume = control == DeviceWrites::Control::Volume;
        change.mute = control == DeviceWrites::Control::Mute;
        if (change.mixer && m_onChange) {
            m_onChange(change);
        }
    });
    Loop::Lock lock(*m_loop);
    m_loop->setReconnectHandler([this] { restart(); });
}

// --- results and their texts ---

MMRESULT Connection::fail(MMRESULT code, std::string detail) {
    // One code and one text are kept, and the next failure replaces both, so errorText can explain
    // only the latest one.
    m_lastCode = code;
    m_lastDetail = std::move(detail);
    return code;
}

MMRESULT Connection::serverGone() {
    return fail(MMSYSERR_NODRIVER, "the sound server went away: " + m_loop->lastError());
}

MMRESULT Connection::errorText(MMRESULT code, char* text, UINT cchText) const {
    const MMRESULT result = copyErrorText(code, text, cchText);
    if (result != MMSYSERR_NOERROR || code != m_lastCode || m_lastDetail.empty()) {
        return result;
    }
    // text is both the source and the target, so the whole sentence is put together in a separate
    // string before copyName writes over the buffer.
    const std::string full = std::string(text) + " (" + m_lastDetail + ")";
    copyName(text, cchText, full);
    return result;
}

// The checks run from the cheapest to the most specific, and the first that fails decides the
// code. *sampleSpec is written only on the path that returns nullopt, so a caller must not read it
// after any other result.
std::optional<MMRESULT> Connection::admitOpen(UINT id, const WAVEFORMATEX* format, HWND window, DWORD flags,
                                              bool handleGiven, const std::function<MMRESULT()>& checkDevice,
                                              pa_sample_spec* sampleSpec) {
    if (const MMRESULT bad = checkOpenRequest(format, window, flags)) {
        return bad;
    }
    // WAVE_MAPPER is the largest UINT, so without its own test it would fail the range check like
    // a bad number.
    if (id != WAVE_MAPPER && id >= m_devices.waveCount()) {
        return MMSYSERR_BADDEVICEID;
    }
    if (!alive()) {
        return serverGone();
    }
    if (const MMRESULT absent = checkDevice()) {
        return absent;
    }
    const auto found = sampleSpecOf(*format);
    if (!found) {
        return fail(WAVERR_BADFORMAT, badFormatText(*format));
    }
    // A query is answered before the handle is looked at, because asking about a format needs no
    // place to put a handle.
    if ((flags & WAVE_FORMAT_QUERY) != 0) {
        return MMSYSERR_NOERROR;
    }
    if (!handleGiven) {
        return MMSYSERR_INVALPARAM;
    }
    *sampleSpec = *found;
    return std::nullopt;
}

MMRESULT Connection::openFailed(MMRESULT code, const WAVEFORMATEX& format, const std::string& device,
                                const std::string& why) {
    // The device's name goes with the server's words: a device that went away a moment ago fails here, before
    // the server's report of its going has arrived.
    const std::string where = device.empty() ? why : "\"" + device + "\" did not open: " + why;
    // With device "mic" and the words "No such entity" the text reads: "mic" did not open: No such
    // entity. For WAVERR_BADFORMAT the sentence about the refused format comes before it.
    return fail(code, code == WAVERR_BADFORMAT ? badFormatText(format) + ": " + where : where);
}

// --- the device list and its changes (loop thread, or GUI thread with the lock held) ---

void Connection::apply(Device fresh) {
    // The writes must see the report first: update takes fresh by move, and the change handler may
    // read the volume back through volumeOf, which asks the writes.
    m_writes.arrived(fresh);
    const DeviceList::Change change = m_devices.update(std::move(fresh));
    // Devices that are new or have come back carry no mixer number here, so only a changed volume
    // or mute of a device already present reaches the handler.
    if (change.mixer && m_onChange) {
        m_onChange(change);
    }
}

// Called once for each source with eol 0, then once more with a nonzero eol and no info. The
// signal is sent every time, so a thread waiting on the loop looks at its condition again.
void Connection::onSourceInfo(pa_context* /*context*/, const pa_source_info* info, int eol, void* userdata) {
    auto* self = static_cast<Connection*>(userdata);
    if (eol == 0 && info != nullptr) {
        // The first lists must be sorted as a whole before slots are given out, so their entries
        // are set aside here; outside start, each entry is applied on its own.
        if (self->m_starting) {
            self->m_startSources.push_back(deviceFrom(*info));
        } else {
            self->apply(deviceFrom(*info));
        }
    }
    self->m_loop->signal();
}

void Connection::onSinkInfo(pa_context* /*context*/, const pa_sink_info* info, int eol, void* userdata) {
    auto* self = static_cast<Connection*>(userdata);
    if (eol == 0 && info != nullptr) {
        if (self->m_starting) {
            self->m_startSinks.push_back(deviceFrom(*info));
        } else {
            self->apply(deviceFrom(*info));
        }
    }
    self->m_loop->signal();
}

void Connection::onServerInfo(pa_context* /*context*/, const pa_server_info* info, void* userdata) {
    auto* self = static_cast<Connection*>(userdata);
    if (info != nullptr) {
        self->m_peakMethod = peakMethodOf(info->server_name);
        // A std::string cannot be made from a null pointer, so a missing default becomes an empty
        // name.
        self->m_devices.setDefaults(info->default_source_name != nullptr ? info->default_source_name : "",
                                    info->default_sink_name != nullptr ? info->default_sink_name : "");
    }
    self->m_loop->signal();
}

void Connection::onEvent(pa_context* context, pa_subscription_event_type_t event, std::uint32_t index, void* userdata) {
    auto* self = static_cast<Connection*>(userdata);
    // The facility and the kind of event share one integer, and the two masks take them apart.
    const unsigned facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const bool removed = (event & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE;
    switch (facility) {
        case PA_SUBSCRIPTION_EVENT_SOURCE:
            if (removed) {
                // A removal needs no query, since the index is enough to find the entry. New and
                // changed devices take the other branch alike, because update tells them apart by
                // name.
                self->m_devices.remove(DeviceKind::Source, index);
            } else {
                detach(pa_context_get_source_info_by_index(context, index, &Connection::onSourceInfo, self));
            }
            break;
        case PA_SUBSCRIPTION_EVENT_SINK:
            if (removed) {
                self->m_devices.remove(DeviceKind::Sink, index);
            } else {
                detach(pa_context_get_sink_info_by_index(context, index, &Connection::onSinkInfo, self));
            }
            break;
        case PA_SUBSCRIPTION_EVENT_SERVER:
            detach(pa_context_get_server_info(context, &Connection::onServerInfo, self));
            break;
        case PA_SUBSCRIPTION_EVENT_CARD:
            // A new profile or port can change the volumes of the card's devices without an event of theirs.
            for (const std::uint32_t source : self->m_devices.indicesOnCard(DeviceKind::Source, index)) {
                detach(pa_context_get_source_info_by_index(context, source, &Connection::onSourceInfo, self));
            }
            for (const std::uint32_t sink : self->m_devices.indicesOnCard(DeviceKind::Sink, index)) {
                detach(pa_context_get_sink_info_by_index(context, sink, &Connection::onSinkInfo, self));
            }
            break;
        default:
            break;
    }
    self->m_loop->signal();
}

bool Connection::start(std::string* why) {
    pa_context* context = m_loop->context();
    m_starting = true;
    // All three requests are sent before the first wait, so their answers travel together instead
    // of costing a round trip each.
    const OperationPtr server(pa_context_get_server_info(context, &Connection::onServerInfo, this));
    const OperationPtr sources(pa_context_get_source_info_list(context, &Connection::onSourceInfo, this));
    const OperationPtr sinks(pa_context_get_sink_info_list(context, &Connection::onSinkInfo, this));
    const bool listed = m_loop->waitOperation(server) && m_loop->waitOperation(sources) && m_loop->waitOperation(sinks);
    m_starting = false;
    if (!listed) {
        *why = "the sound server did not list its devices: " + m_loop->lastError();
        return false;
    }
    m_devices.start(std::move(m_startSources), std::move(m_startSinks));
    pa_context_set_subscribe_callback(context, &Connection::onEvent, this);
    // The reply lives on the stack and onSuccess writes into it, so this function must stay until
    // the wait is over.
    Loop::Reply reply{m_loop.get()};
    const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK |
                                                          PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_CARD);
    const OperationPtr subscribed(pa_context_subscribe(context, mask, &Loop::onSuccess, &reply));
    // An operation can complete and still carry a refusal, so the success value is checked besides
    // the wait.
    if (!m_loop->waitOperation(subscribed) || reply.success != 1) {
        *why = "the sound server refused to report its changes: " + m_loop->lastError();
        return false;
    }
    m_listed = true;
    return true;
}

// Runs on the loop thread, which delivers the answers itself and would block for ever if it waited
// for them. It only sends the requests; relisted finishes the work, and until then alive() is
// false.
void Connection::restart() {
    m_listed = false;
    m_devices.markAllAbsent();
    // Writes still under way belonged to the lost connection and will get no answer on this one.
    m_writes.forget();
    m_restartRequests.clear();
    pa_context* context = m_loop->context();
    pa_context_set_subscribe_callback(context, &Connection::onEvent, this);
    const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK |
                                                          PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_CARD);
    // Counts the server, source and sink answers. The subscription has no callback and is not
    // counted.
    m_listsLeft = 3;
    // Subscribing goes first so that a change made while the lists are being read still raises an
    // event. A device reported twice does no harm, as update finds it by name.
    m_restartRequests.emplace_back(pa_context_subscribe(context, mask, nullptr, nullptr));
    m_restartRequests.emplace_back(pa_context_get_server_info(context, &Connection::onRelistedServer, this));
    m_restartRequests.emplace_back(pa_context_get_source_info_list(context, &Connection::onRelistedSources, this));
    m_restartRequests.emplace_back(pa_context_get_sink_info_list(context, &Connection::onRelistedSinks, this));
}

void Connection::onRelistedSources(pa_context* context, const pa_source_info* info, int eol, void* userdata) {
    onSourceInfo(context, info, eol, userdata);
    // Entries arrive with eol 0 and are applied by the call above; only the closing call counts
    // towards the restart.
    if (eol != 0) {
        static_cast<Connection*>(userdata)->relisted();
    }
}

void Connection::onRelistedSinks(pa_context* context, const pa_sink_info* info, int eol, void* userdata) {
    onSinkInfo(context, info, eol, userdata);
    if (eol != 0) {
        static_cast<Connection*>(userdata)->relisted();
    }
}

void Connection::onRelistedServer(pa_context* context, const pa_server_info* info, void* userdata) {
    onServerInfo(context, info, userdata);
    // Server info comes in a single call without an end marker, so that call itself is counted.
    static_cast<Connection*>(userdata)->relisted();
}

void Connection::relisted() {
    // Goes 3, 2, 1, 0 in whatever order the answers come, and the last one makes the connection
    // alive again. The test for a positive count keeps a further answer from taking it below zero.
    if (m_listsLeft > 0 && --m_listsLeft == 0) {
        m_listed = true;
        m_loop->signal();
    }
}

// --- volume and mute ---

MMRESULT Connection::setVolume(const Device& device, const pa_cvolume& volume) {
    std::string why;
    if (!m_writes.setVolume(device, volume, &why)) {
        // The same failed write is reported as a lost server when the connection is down, and as a
        // refused value otherwise.
        return alive() ? fail(MMSYSERR_ERROR, "the sound server did not take the new volume: " + why) : serverGone();
    }
    return MMSYSERR_NOERROR;
}

MMRESULT Connection::setMute(const Device& device, bool mute) {
    std::string why;
    if (!m_writes.setMute(device, mute, &why)) {
        return alive() ? fail(MMSYSERR_ERROR, "the sound server did not take the new mute: " + why) : serverGone();
    }
    return MMSYSERR_NOERROR;
}

MMRESULT Connection::takeRefusal() {
    // setVolume and setMute return before the server has answered, so a refusal turns up later and
    // is collected here. Passing it through fail lets errorText show the server's words.
    if (auto refusal = m_writes.takeRefusal()) {
        return fail(MMSYSERR_ERROR, std::move(*refusal));
    }
    return MMSYSERR_NOERROR;
}

}  // namespace pulse
