/*
 * Keeps, for each device and control, the value last asked for beside a count of its unanswered
 * requests. A setter clears out finished requests, compares the new value with what a read would
 * give, hands it to libpulse and only then records it. The answer comes back through the request
 * record passed as userdata and lowers the count; a refusal drops the value at once, otherwise the
 * first fresh device state after the count reaches zero does. Callers and answers touch the same
 * lists, so the loop's lock must cover every call.
 */
#include "pulsedevicewrites.h"

#include <algorithm>
#include <utility>

namespace pulse {

DeviceWrites::DeviceWrites(Loop& loop) : m_loop(loop) {}

// Requests still on their way are cancelled by their deleters (the owner holds the lock or stopped the loop).
DeviceWrites::~DeviceWrites() = default;

// One search for const and mutable lists alike, null when nothing matches. The pointer aims into a
// vector, so it is good only until a wish is added or the list is cleared.
template <typename Wishes>
auto* DeviceWrites::findIn(Wishes& wishes, DeviceKind kind, const std::string& name) {
    const auto it = std::find_if(wishes.begin(), wishes.end(),
                                 [&](const Wish& wish) { return wish.kind == kind && wish.name == name; });
    return it == wishes.end() ? nullptr : &*it;
}

const DeviceWrites::Wish* DeviceWrites::findWish(const Device& device) const {
    return findIn(m_wishes, device.kind, device.name);
}

// Creates an empty wish on first use. Adding may move the others, so don't hold a reference from
// an earlier call across this one.
DeviceWrites::Wish& DeviceWrites::wishOf(const Device& device) {
    if (Wish* found = findIn(m_wishes, device.kind, device.name)) {
        return *found;
    }
    return m_wishes.emplace_back(Wish{device.kind, device.name, std::nullopt, 0, std::nullopt, 0});
}

const pa_cvolume& DeviceWrites::volume(const Device& device) const {
    const Wish* wish = findWish(device);
    return wish != nullptr && wish->volume ? *wish->volume : device.volume;
}

bool DeviceWrites::muted(const Device& device) const {
    const Wish* wish = findWish(device);
    return wish != nullptr && wish->mute ? *wish->mute : device.muted;
}

bool DeviceWrites::setVolume(const Device& device, const pa_cvolume& volume, std::string* why) {
    purge();
    // Compared with the value on its way, not just the device's own: with the device at 50 and 60
    // already asked for, another 60 sends nothing, but 50 is sent.
    if (pa_cvolume_equal(&this->volume(device), &volume) != 0) {
        return true;
    }
    // The record has to exist before the request, since its address is the userdata; list nodes
    // don't move when others come or go.
    Request& request = m_requests.emplace_back();
    pa_context* context = m_loop.context();
    pa_operation* operation =
        device.kind == DeviceKind::Source
            ? pa_context_set_source_volume_by_name(context, device.name.c_str(), &volume, &onAnswer, &request)
            : pa_context_set_sink_volume_by_name(context, device.name.c_str(), &volume, &onAnswer, &request);
    if (!send(device, Control::Volume, operation, &request, why)) {
        return false;
    }
    // Recorded only after a successful send, so a request that never left doesn't change what
    // reads give.
    Wish& wish = wishOf(device);
    wish.volume = volume;
    ++wish.volumeUnanswered;
    return true;
}

bool DeviceWrites::setMute(const Device& device, bool mute, std::string* why) {
    purge();
    if (muted(device) == mute) {
        return true;
    }
    Request& request = m_requests.emplace_back();
    pa_context* context = m_loop.context();
    pa_operation* operation =
        device.kind == DeviceKind::Source
            ? pa_context_set_source_mute_by_name(context, device.name.c_str(), mute ? 1 : 0, &onAnswer, &request)
            : pa_context_set_sink_mute_by_name(context, device.name.c_str(), mute ? 1 : 0, &onAnswer, &request);
    if (!send(device, Control::Mute, operation, &request, why)) {
        return false;
    }
    Wish& wish = wishOf(device);
    wish.mute = mute;
    ++wish.muteUnanswered;
    return true;
}

// Precondition: `request` is the newest entry of m_requests, because a null operation removes the
// last one. The record can be filled in after the libpulse call, as the answer can't be delivered
// while the caller holds the lock.
bool DeviceWrites::send(const Device& device, Control control, pa_operation* operation, Request* request,
                        std::string* why) {
    if (operation == nullptr) {
        m_requests.pop_back();
        *why = m_loop.lastError();
        return false;
    }
    request->owner = this;
    request->kind = device.kind;
    request->name = device.name;
    request->control = control;
    request->operation.reset(operation);
    ++m_sent;
    return true;
}

void DeviceWrites::onAnswer(pa_context* /*context*/, int success, void* userdata) {
    auto* request = static_cast<Request*>(userdata);
    request->owner->answer(*request, success == 1);
}

// Runs from the callback and also from purge for requests that will get no answer. It marks the
// record but leaves it in the list, since the caller is still using it; a later purge erases it.
void DeviceWrites::answer(Request& request, bool taken) {
    request.answered = true;
    if (Wish* found = findIn(m_wishes, request.kind, request.name)) {
        Wish& wish = *found;
        unsigned& unanswered = request.control == Control::Volume ? wish.volumeUnanswered : wish.muteUnanswered;
        // Held at zero because forget() drops wishes but not requests, so an old answer can meet a
        // newer wish with a lower count.
        unanswered = unanswered > 0 ? unanswered - 1 : 0;
        if (!taken) {
            // The device keeps what it had: reads give its own value again.
            if (request.control == Control::Volume) {
                wish.volume.reset();
            } else {
                wish.mute.reset();
            }
        }
    }
    if (!taken) {
        // One slot only: a second refusal before takeRefusal replaces the first.
        m_refusal = "the sound server did not take the new " +
                    std::string(request.control == Control::Volume ? "volume" : "mute") + " of \"" + request.name +
                    "\": " + m_loop.lastError();
        if (m_onRefusal) {
            m_onRefusal(request.kind, request.name, request.control);
        }
    }
    m_loop.signal();
}

void DeviceWrites::arrived(const Device& device) {
    Wish* found = findIn(m_wishes, device.kind, device.name);
    if (found == nullptr) {
        return;
    }
    Wish& wish = *found;
    // While a request is unanswered this state may predate it. With two volume writes out, the
    // count goes 2, 1, 0, and only a state arriving at 0 ends the override. Mute is judged
    // separately.
    if (wish.volumeUnanswered == 0) {
        wish.volume.reset();
    }
    if (wish.muteUnanswered == 0) {
        wish.mute.reset();
    }
}

std::optional<std::string> DeviceWrites::takeRefusal() {
    return std::exchange(m_refusal, std::nullopt);
}

void DeviceWrites::purge() {
    for (auto it = m_requests.begin(); it != m_requests.end();) {
        if (it->operation && pa_operation_get_state(it->operation.get()) == PA_OPERATION_RUNNING) {
            ++it;
            continue;
        }
        // Counted as taken, so that the count drops without a refusal being reported.
        if (!it->answered) {
            // Cancelled with a lost connection: no answer will come.
            answer(*it, true);
        }
        it = m_requests.erase(it);
    }
}

}  // namespace pulse
