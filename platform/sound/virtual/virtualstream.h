// What the virtual card's wave inputs and wave outputs have in common: device numbers, the formats the card
// takes, and the open and close of a stream with its messages.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "headerqueue.h"
#include "openhandles.h"
#include "requestchecks.h"
#include "winmm.h"

// One open of a wave device, in either direction; its address is the handle.
struct VirtualStream {
    std::size_t device = 0;
    WAVEFORMATEX format{};
    HWND window = nullptr;
    HeaderQueue queue;
};

// The index of device `id` in a list of `count` (WAVE_MAPPER is device 0), or nullopt when there is none.
[[nodiscard]] std::optional<std::size_t> virtualDeviceIndex(UINT id, std::size_t count);

// PCM, 1 or 2 channels, 8 or 16 bits, 1..65535 Hz, with a block alignment and byte rate that fit.
[[nodiscard]] bool virtualFormatAcceptable(const WAVEFORMATEX& format);

// The part of an open call after the device was found: checks the request and the format (a query ends there)
// and, for a real open, adds a new stream of `device` to `opens`, sets *handle and posts `openMessage`.
template <typename Stream, typename Handle>
MMRESULT openVirtualStream(OpenHandles<Stream, Handle>& opens, Handle* handle, std::size_t device,
                           const WAVEFORMATEX* format, HWND window, DWORD flags, UINT openMessage) {
    if (const MMRESULT bad = checkOpenRequest(format, window, flags)) {
        return bad;
    }
    if (!virtualFormatAcceptable(*format)) {
        return WAVERR_BADFORMAT;
    }
    if ((flags & WAVE_FORMAT_QUERY) != 0) {
        return MMSYSERR_NOERROR;
    }
    if (handle == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    auto stream = std::make_unique<Stream>();
    stream->device = device;
    stream->format = *format;
    stream->window = (flags & CALLBACK_WINDOW) != 0 ? window : nullptr;
    HWND const target = stream->window;
    *handle = opens.add(std::move(stream));
    PostMessageA(target, openMessage, reinterpret_cast<WPARAM>(*handle), 0);
    return MMSYSERR_NOERROR;
}

// A close call: a stream that still holds headers gives WAVERR_STILLPLAYING; else `closeMessage` is posted and
// the stream released.
template <typename Stream, typename Handle>
MMRESULT closeVirtualStream(OpenHandles<Stream, Handle>& opens, Handle handle, UINT closeMessage) {
    const Stream* stream = opens.find(handle);
    if (stream == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (!stream->queue.empty()) {
        return WAVERR_STILLPLAYING;
    }
    PostMessageA(stream->window, closeMessage, reinterpret_cast<WPARAM>(handle), 0);
    opens.erase(handle);
    return MMSYSERR_NOERROR;
}
