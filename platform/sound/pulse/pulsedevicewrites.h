// Volume and mute writes to the server's devices, at a cost that a control written every 25 ms can carry.
//
// A write of the value a device already holds (or was last asked to hold) sends nothing. A changed value sends
// one request and returns at once, without waiting for the server: the server's change event brings the new
// value into the device list like any outside change, and with it the change message. Until that fresh state
// has arrived after every request of the control was answered, reads give the value last asked for, so that a
// write followed by a read sees its own value. A request the server refuses leaves a refusal that the next
// volume or mixer-control call returns (takeRefusal), and the control is reported changed (the refusal handler)
// so that its owner reads the value the device really has.
//
// Every call is made with the loop's lock held; answers arrive on the loop thread.
#pragma once

#include <functional>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "pulsedevices.h"
#include "pulseloop.h"

namespace pulse {

class DeviceWrites {
public:
    enum class Control { Volume, Mute };
    using RefusalHandler = std::function<void(DeviceKind kind, const std::string& name, Control control)>;

    explicit DeviceWrites(Loop& loop);
    ~DeviceWrites();
    DeviceWrites(const DeviceWrites&) = delete;
    DeviceWrites& operator=(const DeviceWrites&) = delete;

    void setRefusalHandler(RefusalHandler handler) { m_onRefusal = std::move(handler); }

    // What a read of the device's volume and mute gives: the value last asked for while it is on its way, else
    // the device's own.
    [[nodiscard]] const pa_cvolume& volume(const Device& device) const;
    [[nodiscard]] bool muted(const Device& device) const;

    // Sends the new value unless it is what a read gives already. False with *why set when the request could
    // not be sent at all.
    bool setVolume(const Device& device, const pa_cvolume& volume, std::string* why);
    bool setMute(const Device& device, bool mute, std::string* why);

    // A fresh state of `device` came from the server: a control none of whose requests is still unanswered
    // reads the device's own value from now on.
    void arrived(const Device& device);

    // Forgets every value asked for: a new connection lists the devices as they are now.
    void forget() { m_wishes.clear(); }

    // The server's words for the request it refused since the last call, once; nullopt when it refused none.
    [[nodiscard]] std::optional<std::string> takeRefusal();

    // Requests sent so far (for tests and measurements).
    [[nodiscard]] unsigned long sent() const { return m_sent; }

private:
    struct Wish {
        DeviceKind kind;
        std::string name;
        std::optional<pa_cvolume> volume;
        unsigned volumeUnanswered = 0;
        std::optional<bool> mute;
        unsigned muteUnanswered = 0;
    };
    struct Request {
        DeviceWrites* owner = nullptr;
        DeviceKind kind = DeviceKind::Source;
        std::string name;
        Control control = Control::Volume;
        OperationPtr operation;
        bool answered = false;
    };

    static void onAnswer(pa_context* context, int success, void* userdata);
    void answer(Request& request, bool taken);
    template <typename Wishes>
    static auto* findIn(Wishes& wishes, DeviceKind kind, const std::string& name);
    [[nodiscard]] const Wish* findWish(const Device& device) const;
    Wish& wishOf(const Device& device);
    // Releases the requests the server has answered (or that died with the connection).
    void purge();
    bool send(const Device& device, Control control, pa_operation* operation, Request* request, std::string* why);

    Loop& m_loop;
    RefusalHandler m_onRefusal;
    std::vector<Wish> m_wishes;
    std::list<Request> m_requests;
    std::optional<std::string> m_refusal;
    unsigned long m_sent = 0;
};

}  // namespace pulse
