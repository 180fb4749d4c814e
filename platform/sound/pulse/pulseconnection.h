// The pulse backend's connection: the loop and context (pulseloop.h), the device list kept current from the
// server's events (pulsedevices.h), the volume and mute writes (pulsedevicewrites.h), and the words of the last
// failure.
//
// Lifecycle: start (lock held) reads the server's lists and subscribes to their changes; from then on the
// loop thread feeds every change into the list and reports a changed volume or mute through the change
// handler. When the server goes away and the loop connects again (pulseloop.h), the lists are read again on
// the loop thread: every device is absent until it is listed, and one that comes back under its name takes
// its old slot, so device numbers stay as they were. The owner stops the loop (loop().stop()) before releasing
// anything a callback may touch.
//
// Every call but start is made with the loop's lock held, from the GUI thread or in a callback.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "leveltap.h"
#include "pulsedevices.h"
#include "pulsedevicewrites.h"
#include "pulseloop.h"
#include "pulsepeak.h"

namespace pulse {

class Connection {
public:
    using ChangeHandler = std::function<void(const DeviceList::Change&)>;

    explicit Connection(std::unique_ptr<Loop> loop);

    // Reads the server's devices and subscribes to their changes (lock held). False with *why set when the
    // server did not answer.
    bool start(std::string* why);
    // Called on the loop thread for every change of a present device's volume or mute.
    void setChangeHandler(ChangeHandler handler) { m_onChange = std::move(handler); }

    [[nodiscard]] Loop& loop() const { return *m_loop; }
    // True while the server is connected and its devices are listed (lock held).
    [[nodiscard]] bool alive() const { return m_loop->ready() && m_listed; }
    [[nodiscard]] DeviceList& devices() { return m_devices; }
    // How this server's peak meters are made (pulsepeak.h): from its own peak detection where it does that
    // reliably (PulseAudio), else from samples (PipeWire). GAINBIRD_PULSE_METER=server or =samples chooses
    // for measurements.
    [[nodiscard]] PeakStream::Method peakMethod() const { return m_peakMethod; }
    [[nodiscard]] const DeviceList& devices() const { return m_devices; }
    // The levels the running recordings pass through, for the peak meters on their sources (leveltap.h).
    [[nodiscard]] LevelTaps& taps() { return m_taps; }

    // --- results and their texts ---
    // Remembers `detail` as the server's words for `code` and returns `code`.
    MMRESULT fail(MMRESULT code, std::string detail);
    // MMSYSERR_NODRIVER, with the words of the lost connection.
    MMRESULT serverGone();
    // The text of `code`, with the words of the last failure added when `code` was that failure's.
    MMRESULT errorText(MMRESULT code, char* text, UINT cchText) const;
    // An open call up to its stream: the request (requestchecks.h), the device number, the server, then
    // `checkDevice` (the device's own reasons not to open), then the format; a format query ends there, and so
    // does a missing handle pointer (`handleGiven`). Returns the result the call ends with, or nullopt when the
    // stream is to be opened with *sampleSpec.
    std::optional<MMRESULT> admitOpen(UINT id, const WAVEFORMATEX* format, HWND window, DWORD flags, bool handleGiven,
                                      const std::function<MMRESULT()>& checkDevice, pa_sample_spec* sampleSpec);
    // A stream that would not open on the device described `device` (empty: the server's default): the code,
    // with the server's words `why`.
    MMRESULT openFailed(MMRESULT code, const WAVEFORMATEX& format, const std::string& device, const std::string& why);

    // --- volume and mute (pulsedevicewrites.h) ---
    // What a read of a device's volume and mute gives.
    [[nodiscard]] const pa_cvolume& volumeOf(const Device& device) const { return m_writes.volume(device); }
    [[nodiscard]] bool mutedOf(const Device& device) const { return m_writes.muted(device); }
    // Sends a changed volume or mute without waiting for the server; an unchanged one sends nothing.
    MMRESULT setVolume(const Device& device, const pa_cvolume& volume);
    MMRESULT setMute(const Device& device, bool mute);
    // MMSYSERR_ERROR, with the server's words, when the server refused a volume or mute since the last call;
    // else MMSYSERR_NOERROR.
    MMRESULT takeRefusal();
    [[nodiscard]] unsigned long deviceWritesSent() const { return m_writes.sent(); }

private:
    static void onSourceInfo(pa_context* context, const pa_source_info* info, int eol, void* userdata);
    static void onSinkInfo(pa_context* context, const pa_sink_info* info, int eol, void* userdata);
    static void onServerInfo(pa_context* context, const pa_server_info* info, void* userdata);
    static void onEvent(pa_context* context, pa_subscription_event_type_t event, std::uint32_t index, void* userdata);

    void apply(Device fresh);
    // Loop thread: a new connection after a lost one; reads the lists again and subscribes again.
    void restart();
    static void onRelistedSources(pa_context* context, const pa_source_info* info, int eol, void* userdata);
    static void onRelistedSinks(pa_context* context, const pa_sink_info* info, int eol, void* userdata);
    static void onRelistedServer(pa_context* context, const pa_server_info* info, void* userdata);
    void relisted();

    std::unique_ptr<Loop> m_loop;
    DeviceList m_devices;
    DeviceWrites m_writes;
    LevelTaps m_taps;
    ChangeHandler m_onChange;
    PeakStream::Method m_peakMethod = PeakStream::Method::Samples;
    bool m_starting = false;
    bool m_listed = false;
    int m_listsLeft = 0;  // of a restart
    std::vector<OperationPtr> m_restartRequests;
    std::vector<Device> m_startSources;
    std::vector<Device> m_startSinks;
    MMRESULT m_lastCode = MMSYSERR_NOERROR;
    std::string m_lastDetail;
};

}  // namespace pulse
