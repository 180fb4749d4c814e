/*
 * Simulates a sound card in memory: inputs that record generated signals, outputs that use up
 * buffers at their sample rate, and mixers whose settings act on the inputs. A service call is
 * first counted, and may be logged or made to fail, before it looks up its device or handle.
 * Samples move only when the simulated clock advances, by the caller or by a timer; that step
 * works through the queued headers and posts finished ones to the stream's window. Gain, mute and
 * peaks belong to the input device and are shared by its streams. A wave stream's queue must be
 * empty before it can be closed.
 */
#include "virtualcard.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtGlobal>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "hiddenwindow.h"
#include "virtualmixerstate.h"
#include "virtualsignal.h"

namespace {

using std::chrono::nanoseconds;

constexpr std::uint64_t kNanosPerSecond = 1'000'000'000;
// checkOpen answers MMSYSERR_INVALFLAG when a call sets a bit outside this mask, so a newly
// supported flag has to be added here as well.
constexpr DWORD kKnownOpenFlags = WAVE_FORMAT_QUERY | WAVE_ALLOWSYNC | CALLBACK_WINDOW;
constexpr DWORD kKnownMixerOpenFlags = CALLBACK_WINDOW;
// Gains run from 0 to this value and are divided by it, so 65535 gives a factor of exactly 1.0 and
// 0 gives silence.
constexpr WORD kUnityGain = 65535;
// This sets how finely delivery is spread over time, not how fast the card runs: tick() measures
// the time that really passed, so a late tick delivers more frames rather than losing some.
constexpr int kRealTimeTickMs = 10;
// Headers a stream can hold before its queue has to grow; more than the recorder and player ever queue.
constexpr std::size_t kInitialQueueSlots = 32;

// The operations that count their calls and can be made to fail. The device counts are counted too but
// return no result code, so no fault can be injected into them.
enum class Op : std::size_t {
    waveInGetNumDevs,
    waveInOpen,
    waveInPrepareHeader,
    waveInUnprepareHeader,
    waveInAddBuffer,
    waveInStart,
    waveInReset,
    waveInClose,
    waveOutGetNumDevs,
    waveOutGetDevCapsA,
    waveOutOpen,
    waveOutPrepareHeader,
    waveOutUnprepareHeader,
    waveOutWrite,
    waveOutReset,
    waveOutClose,
    waveOutGetVolume,
    waveOutSetVolume,
    mixerGetNumDevs,
    mixerGetDevCapsA,
    mixerOpen,
    mixerGetLineInfoA,
    mixerGetLineControlsA,
    mixerGetControlDetailsA,
    mixerSetControlDetails,
    mixerClose,
    // Must stay last: its value is the number of operations and sizes the name, counter and fault
    // arrays.
    Count,
};
constexpr std::size_t kOpCount = static_cast<std::size_t>(Op::Count);

// Indexed by Op, so a name must stand at the same position as its enumerator. The array size
// catches a surplus name but not a swapped or missing one, which would make faults and counts go
// to the wrong operation.
constexpr std::array<std::string_view, kOpCount> kOpNames = {
    "waveInGetNumDevs",
    "waveInOpen",
    "waveInPrepareHeader",
    "waveInUnprepareHeader",
    "waveInAddBuffer",
    "waveInStart",
    "waveInReset",
    "waveInClose",
    "waveOutGetNumDevs",
    "waveOutGetDevCapsA",
    "waveOutOpen",
    "waveOutPrepareHeader",
    "waveOutUnprepareHeader",
    "waveOutWrite",
    "waveOutReset",
    "waveOutClose",
    "waveOutGetVolume",
    "waveOutSetVolume",
    "mixerGetNumDevs",
    "mixerGetDevCapsA",
    "mixerOpen",
    "mixerGetLineInfoA",
    "mixerGetLineControlsA",
    "mixerGetControlDetailsA",
    "mixerSetControlDetails",
    "mixerClose",
};

// Turns the operation name given to injectFault or callCount into its array index. An unknown name
// throws, so a misspelt one does not pass for an operation that was never called.
std::size_t opIndex(std::string_view name) {
    for (std::size_t i = 0; i < kOpCount; ++i) {
        if (kOpNames[i] == name) {
            return i;
        }
    }
    throw std::invalid_argument("VirtualCard: unknown operation \"" + std::string(name) + "\"");
}

// Frames that come due in `elapsed` at `rate`: floor(elapsed * rate / 1e9), split into whole seconds and the
// rest so that no product overflows however long the card runs.
std::uint64_t framesIn(nanoseconds elapsed, std::uint32_t rate) {
    if (elapsed.count() <= 0) {
        return 0;
    }
    const auto ns = static_cast<std::uint64_t>(elapsed.count());
    // Example: 1.5 s at 44100 Hz is 1 * 44100 plus 500000000 * 44100 / 1000000000 = 22050,
    // together 66150 frames. The remainder is below 1e9 and the rate below 2^32, so their product
    // fits in 64 bits.
    return ns / kNanosPerSecond * rate + ns % kNanosPerSecond * rate / kNanosPerSecond;
}

// Accepts PCM in mono or stereo with 8 or 16 bits. Later code leans on this check: the block size
// is never 0 when frames are counted, and fill() handles just these two sample widths.
bool formatAcceptable(const WAVEFORMATEX& format) {
    if (format.wFormatTag != WAVE_FORMAT_PCM) {
        return false;
    }
    if (format.nChannels != 1 && format.nChannels != 2) {
        return false;
    }
    if (format.wBitsPerSample != 8 && format.wBitsPerSample != 16) {
        return false;
    }
    if (format.nSamplesPerSec < 1 || format.nSamplesPerSec > 65535) {
        return false;
    }
    // The derived fields must agree with the basic ones: 16-bit stereo at 44100 Hz needs
    // nBlockAlign 2 * 16 / 8 = 4 and nAvgBytesPerSec 44100 * 4 = 176400. The extra size field
    // cbSize is not looked at.
    const auto blockAlign = static_cast<DWORD>(format.nChannels * format.wBitsPerSample / 8);
    return format.nBlockAlign == blockAlign && format.nAvgBytesPerSec == format.nSamplesPerSec * blockAlign;
}

// The headers a stream holds, in queue order. Its slots are reserved at open so that queueing and handing
// back headers does not allocate; it grows only if a caller queues more headers than ever before.
class HeaderQueue {
public:
    HeaderQueue() : m_slots(kInitialQueueSlots, nullptr) {}

    [[nodiscard]] bool empty() const { return m_size == 0; }
    [[nodiscard]] int size() const { return static_cast<int>(m_size); }
    // Call this and pop() only after empty() has returned false. On an empty queue the slot holds
    // no queued header, and pop() would wrap the unsigned m_size below zero.
    [[nodiscard]] WAVEHDR* front() const { return m_slots[m_head]; }

    void push(WAVEHDR* header) {
        if (m_size == m_slots.size()) {
            // When the ring is full its entries may wrap round the end. Rotating brings the oldest
            // to slot 0 before the array doubles, or the new slots would open a gap in the order.
            // With 32 slots and head 5, slot 5 moves to 0, and the new header lands in slot (0 +
            // 32) % 64 = 32.
            std::rotate(m_slots.begin(), m_slots.begin() + static_cast<std::ptrdiff_t>(m_head), m_slots.end());
            m_head = 0;
            m_slots.resize(m_slots.size() * 2, nullptr);
        }
        m_slots[(m_head + m_size) % m_slots.size()] = header;
        ++m_size;
    }

    WAVEHDR* pop() {
        WAVEHDR* header = m_slots[m_head];
        m_slots[m_head] = nullptr;
        m_head = (m_head + 1) % m_slots.size();
        --m_size;
        return header;
    }

private:
    // A ring of borrowed pointers: headers and their data stay the caller's, and must remain alive
    // and in place while queued. Entries occupy m_size slots from m_head on, wrapping at the end.
    std::vector<WAVEHDR*> m_slots;
    std::size_t m_head = 0;
    std::size_t m_size = 0;
};

// One injected failure. `passesLeft` is the number of calls still let through before it is ready
// to fire; enter() counts it down.
struct Fault {
    MMRESULT code;
    VirtualCard::FaultRepeat repeat;
    unsigned passesLeft;
};

}  // namespace

struct VirtualCard::Impl {
    // State of an input that outlives its streams: closing and reopening keeps gain, mute, the
    // peak since it was last taken, and the running total of dropped frames.
    struct InputDevice {
        SignalGenerator generator;
        WORD gainLeft = kUnityGain;
        WORD gainRight = kUnityGain;
        bool muted = false;
        bool unplugged = false;
        Peak peak;
        std::uint64_t dropped = 0;
    };

    // The current volume, kept apart from the description, which goes on holding the initial one.
    struct OutputDevice {
        DWORD volume = 0;
    };

    // What input and output streams share. The window is nullptr when the stream was opened
    // without CALLBACK_WINDOW, even if the caller passed a window.
    struct Stream {
        UINT device = 0;
        WAVEFORMATEX format{};
        HWND window = nullptr;
        HeaderQueue queue;
    };

    struct InStream : Stream {
        bool started = false;
        // Set on streams that were open when their device was unplugged. It bars starting and
        // adding buffers, while reset, unprepare and close still work so that the caller can clean
        // up.
        bool unplugged = false;
        // Frames due at time t are startFrame + framesIn(t - origin); `position` is the absolute index of the
        // next frame to take from the signal (delivered or dropped ones are behind it).
        nanoseconds origin{0};
        std::uint64_t startFrame = 0;
        // Each stream has its own position, starting at 0, so a second stream on the same input
        // hears the signal from its beginning rather than joining the first one midway.
        std::uint64_t position = 0;
    };

    struct OutStream : Stream {
        // While headers are queued, frames played since `origin`; `frontPlayed` of them belong to the
        // header at the front.
        nanoseconds origin{0};
        // Counted from `origin` rather than added up per step, so the rounding down in framesIn
        // does not build up over many small steps.
        std::uint64_t played = 0;
        std::uint64_t frontPlayed = 0;
    };

    // One open of a mixer; its address is the handle.
    struct MixerOpen {
        UINT mixer = 0;
        HWND window = nullptr;
    };

    // Builds the devices in the order of the description, so that an index into `inputs` or
    // `outputs` also selects the matching description entry. The mixer state is made from the
    // member `description`, because `desc` has already been moved from.
    Impl(VirtualCard& owner, VirtualCardDescription desc, ClockMode clockMode)
        : card(owner),
          description(std::move(desc)),
          mode(clockMode),
          mixers(description.mixers, description.inputs.size()) {
        for (const VirtualInput& input : description.inputs) {
            InputDevice device;
            std::string why;
            // A signal that cannot be created does not fail the card: the device keeps its default
            // generator and a warning is logged, so device numbers still match the description.
            if (auto generator = SignalGenerator::create(input.signal, &why)) {
                device.generator = std::move(*generator);
            } else {
                qWarning("Virtual sound card: input \"%s\" delivers silence: %s", input.name.c_str(), why.c_str());
            }
            inputs.push_back(std::move(device));
        }
        for (const VirtualOutput& output : description.outputs) {
            outputs.push_back(OutputDevice{output.initialVolume});
        }
        // Runs after all inputs exist, since it writes into them; the card thus starts with the
        // gain and mute its mixers describe.
        for (std::size_t input = 0; input < inputs.size(); ++input) {
            applyMixerSetting(static_cast<UINT>(input));
        }
        if (mode == ClockMode::RealTime) {
            // The timer is created stopped. updateTimer() starts it when a stream is started or a
            // header is written.
            timer = new QTimer(&card);
            timer->setTimerType(Qt::PreciseTimer);
            timer->setInterval(kRealTimeTickMs);
            QObject::connect(timer, &QTimer::timeout, &card, [this] { tick(); });
        }
    }

    // --- calls: count, log, and injected faults ---

    // Counts a call of `op` and returns the fault code it must fail with, or MMSYSERR_NOERROR.
    MMRESULT enter(Op op) {
        const auto index = static_cast<std::size_t>(op);
        // Counting comes before the fault and argument checks, so calls that fail are counted and
        // logged too.
        ++counts[index];
        if (logging) {
            log.emplace_back(kOpNames[index]);
        }
        std::vector<Fault>& list = faults[index];
        MMRESULT result = MMSYSERR_NOERROR;
        auto fired = list.end();
        // All faults of the operation see the call: those with passes left count down, and the
        // first ready one in injection order supplies the code. With A ready at once and B after 1
        // call, both Once, call 1 fails with A while B drops to 0, and call 2 fails with B.
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->passesLeft > 0) {
                --it->passesLeft;
            } else if (result == MMSYSERR_NOERROR) {
                result = it->code;
                fired = it;
            }
        }
        // The erase waits until the loop has ended because it invalidates the iterators. A fault
        // that is not Once stays in the list and fires again on the next call.
        if (fired != list.end() && fired->repeat == FaultRepeat::Once) {
            list.erase(fired);
        }
        return result;
    }

    // --- devices and handles ---

    // The index of device `id` in a list of `count`, or nullopt when there is no such device.
    static std::optional<std::size_t> deviceIndex(UINT id, std::size_t count) {
        // The default device is device 0. On a card with no devices, index 0 is not below count 0,
        // so WAVE_MAPPER gives nullopt as well.
        const std::size_t index = id == WAVE_MAPPER ? 0 : id;
        if (index >= count) {
            return std::nullopt;
        }
        return index;
    }

    // A handle is the address of its stream. It is compared with the open streams and not
    // dereferenced, so nullptr or a handle that matches no open stream yields nullptr, which
    // callers report as MMSYSERR_INVALHANDLE.
    InStream* findIn(HWAVEIN handle) {
        for (const auto& stream : inStreams) {
            if (reinterpret_cast<HWAVEIN>(stream.get()) == handle) {
                return stream.get();
            }
        }
        return nullptr;
    }

    OutStream* findOut(HWAVEOUT handle) {
        for (const auto& stream : outStreams) {
            if (reinterpret_cast<HWAVEOUT>(stream.get()) == handle) {
                return stream.get();
            }
        }
        return nullptr;
    }

    // The size must match exactly. This check comes before others that read the header's flags,
    // because they assume a non-null header.
    static MMRESULT checkHeader(const WAVEHDR* header, UINT size) {
        if (header == nullptr || size != sizeof(WAVEHDR)) {
            return MMSYSERR_INVALPARAM;
        }
        return MMSYSERR_NOERROR;
    }

    static MMRESULT checkOpen(const WAVEFORMATEX* format, HWND window, DWORD flags) {
        if (format == nullptr) {
            return MMSYSERR_INVALPARAM;
        }
        if ((flags & ~kKnownOpenFlags) != 0) {
            return MMSYSERR_INVALFLAG;
        }
        // A format query opens nothing and posts nothing, so it may ask for a window callback
        // without naming a window.
        if ((flags & CALLBACK_WINDOW) != 0 && window == nullptr && (flags & WAVE_FORMAT_QUERY) == 0) {
            return MMSYSERR_INVALPARAM;
        }
        return MMSYSERR_NOERROR;
    }

    // Preparing touches flags alone and may be repeated. Callers first refuse a header with
    // WHDR_INQUEUE, whose flags belong to the running queue.
    static void prepare(WAVEHDR* header) { header->dwFlags = (header->dwFlags | WHDR_PREPARED) & ~WHDR_DONE; }

    // Refuses a header that is still queued, since the card will go on using it. Unpreparing one
    // that was never prepared succeeds and changes nothing.
    static MMRESULT unprepare(WAVEHDR* header) {
        if ((header->dwFlags & WHDR_INQUEUE) != 0) {
            return WAVERR_STILLPLAYING;
        }
        header->dwFlags &= ~WHDR_PREPARED;
        return MMSYSERR_NOERROR;
    }

    // The conditions input and output share before a header may be queued. WHDR_INQUEUE also keeps
    // one header from being queued twice, even on two streams. Empty headers without data pass
    // here; waveInAddBuffer refuses them itself.
    static MMRESULT checkQueueable(const WAVEHDR* header) {
        if ((header->dwFlags & WHDR_PREPARED) == 0) {
            return WAVERR_UNPREPARED;
        }
        if ((header->dwFlags & WHDR_INQUEUE) != 0) {
            return WAVERR_STILLPLAYING;
        }
        if (header->lpData == nullptr && header->dwBufferLength > 0) {
            return MMSYSERR_INVALPARAM;
        }
        return MMSYSERR_NOERROR;
    }

    // Finishes the front header; the queue must not be empty. The flags are changed before the
    // message is posted, so whoever receives the pointer finds the header done, out of the queue
    // and free to be queued again.
    static void handBack(Stream& stream, UINT message, WPARAM handle) {
        WAVEHDR* header = stream.queue.pop();
        header->dwFlags = (header->dwFlags | WHDR_DONE) & ~WHDR_INQUEUE;
        PostMessageA(stream.window, message, handle, reinterpret_cast<LPARAM>(header));
    }

    // --- input ---

    static std::uint32_t frameCapacity(const WAVEHDR& header, const WAVEFORMATEX& format) {
        // Counts whole frames: 4410 bytes at 4 bytes a frame hold 1102, and the last 2 bytes stay
        // unused. The division relies on formatAcceptable having refused a block size of 0 at
        // opening.
        return header.dwBufferLength / format.nBlockAlign;
    }

    // The 16-bit left and right samples of absolute frame `frame` of input `device`, after gain and mute; a
    // mono request takes the left channel with the left gain.
    std::array<std::int16_t, 2> frameSamples(const InputDevice& device, std::uint64_t frame, int channels,
                                             std::uint32_t rate) const {
        // Mute comes first, so it silences the unscaled path below as well.
        if (device.muted) {
            return {0, 0};
        }
        // At unity gain given samples go out as they are: the same values as below, without the arithmetic.
        std::int16_t exactLeft = 0;
        std::int16_t exactRight = 0;
        if (device.gainLeft == kUnityGain && device.gainRight == kUnityGain &&
            device.generator.exactSamples(frame, exactLeft, exactRight)) {
            return {exactLeft, channels == 1 ? exactLeft : exactRight};
        }
        const SignalGenerator::Value value = device.generator.at(frame, rate);
        // Gain scales linearly: 65535 gives 1.0, and 32768 gives about 0.5. The conversion to 16
        // bits comes after the gain, so a weak setting is applied to the full-precision value.
        const std::int16_t left = toSample16(value.left * (device.gainLeft / static_cast<double>(kUnityGain)));
        if (channels == 1) {
            return {left, left};
        }
        const std::int16_t right = toSample16(value.right * (device.gainRight / static_cast<double>(kUnityGain)));
        return {left, right};
    }

    // Writes `count` frames from the stream's position into `header` after what it already holds.
    void fill(InStream& stream, WAVEHDR& header, std::uint64_t count) {
        InputDevice& device = inputs[stream.device];
        const WAVEFORMATEX& format = stream.format;
        const int channels = format.nChannels;
        // dwBytesRecorded doubles as the write offset, so a header filled over several clock steps
        // continues where the last step stopped.
        auto* out = reinterpret_cast<std::uint8_t*>(header.lpData) + header.dwBytesRecorded;
        int peakLeft = 0;
        int peakRight = 0;
        for (std::uint64_t i = 0; i < count; ++i) {
            const auto samples = frameSamples(device, stream.position + i, channels, format.nSamplesPerSec);
            for (int c = 0; c < channels; ++c) {
                const std::int16_t sample = samples[static_cast<std::size_t>(c)];
                if (format.wBitsPerSample == 8) {
                    *out++ = toSample8(sample);
                } else {
                    *out++ = static_cast<std::uint8_t>(sample & 0xFF);
                    *out++ = static_cast<std::uint8_t>((sample >> 8) & 0xFF);
                }
            }
            // Samples are widened to int first, because the magnitude of -32768 does not fit in 16
            // bits; a peak can therefore reach 32768. Gain and mute are already applied, and in
            // mono both sides carry the left sample.
            peakLeft = std::max(peakLeft, std::abs(int{samples[0]}));
            peakRight = std::max(peakRight, std::abs(int{samples[1]}));
        }
        // The device keeps the highest peak until takeInputPeak() collects it, while the mixer
        // below gets the peak of this stretch alone.
        device.peak.left = std::max(device.peak.left, peakLeft);
        device.peak.right = std::max(device.peak.right, peakRight);
        if (count > 0) {
            mixers.deliverPeak(stream.device, peakLeft, peakRight);
        }
        stream.position += count;
        header.dwBytesRecorded += static_cast<DWORD>(count * format.nBlockAlign);
    }

    // Hands the frames that have come due to the queued headers, oldest first. At 1000 Hz with 250
    // frames due and position 100, 150 are waiting: a 100-frame header is filled and handed back,
    // and the next one receives 50 and stays queued.
    void deliverInput(InStream& stream) {
        const std::uint32_t rate = stream.format.nSamplesPerSec;
        const std::uint64_t due = stream.startFrame + framesIn(now - stream.origin, rate);
        std::uint64_t waiting = due > stream.position ? due - stream.position : 0;
        const auto handle = reinterpret_cast<WPARAM>(&stream);
        while (!stream.queue.empty()) {
            WAVEHDR& header = *stream.queue.front();
            const std::uint64_t room =
                frameCapacity(header, stream.format) - header.dwBytesRecorded / stream.format.nBlockAlign;
            const std::uint64_t take = std::min(room, waiting);
            fill(stream, header, take);
            waiting -= take;
            // A header that is not yet full remains at the front for the next step. One filled
            // exactly to the end goes back at once.
            if (take < room) {
                break;
            }
            handBack(stream, MM_WIM_DATA, handle);
        }
        // Frames are left over here only when the queue has run empty. They are kept as a backlog
        // for later buffers up to this limit; beyond it the oldest are skipped. With a backlog 80
        // frames over the limit, position moves on by 80 and the device's dropped count grows by
        // 80.
        const std::uint64_t limit = static_cast<std::uint64_t>(kMaxBacklogSeconds) * rate;
        if (waiting > limit) {
            const std::uint64_t skipped = waiting - limit;
            stream.position += skipped;
            inputs[stream.device].dropped += skipped;
        }
    }

    // Returns headers whether full, partial or untouched; dwBytesRecorded tells the receiver how
    // much each one holds. The stream's position does not move.
    void returnInputBuffers(InStream& stream) {
        const auto handle = reinterpret_cast<WPARAM>(&stream);
        while (!stream.queue.empty()) {
            handBack(stream, MM_WIM_DATA, handle);
        }
    }

    // --- output ---

    void playOutput(OutStream& stream) {
        const std::uint64_t due = framesIn(now - stream.origin, stream.format.nSamplesPerSec);
        std::uint64_t available = due - stream.played;
        const auto handle = reinterpret_cast<WPARAM>(&stream);
        while (!stream.queue.empty()) {
            const std::uint64_t frames = frameCapacity(*stream.queue.front(), stream.format);
            const std::uint64_t rest = frames - stream.frontPlayed;
            // A header whose last frame is just due counts as finished, hence > and not >=. An
            // empty header has a rest of 0 and is handed back when its turn comes, even if no
            // frame is available.
            if (rest > available) {
                stream.frontPlayed += available;
                stream.played += available;
                return;
            }
            available -= rest;
            stream.played += rest;
            stream.frontPlayed = 0;
            handBack(stream, MM_WOM_DONE, handle);
        }
    }

    // --- mixers ---

    MixerOpen* findMixer(HMIXER handle) {
        for (const auto& open : mixerOpens) {
            if (reinterpret_cast<HMIXER>(open.get()) == handle) {
                return open.get();
            }
        }
        return nullptr;
    }

    // Sets input `input`'s gain and mute from the mixer lines bound to it; an input no line acts on keeps
    // what setInputGain / setInputMute gave it.
    void applyMixerSetting(UINT input) {
        if (const auto setting = mixers.inputSetting(input)) {
            InputDevice& device = inputs[input];
            device.gainLeft = setting->left;
            device.gainRight = setting->right;
            device.muted = setting->muted;
        }
    }

    // After a write: a changed value is announced to every open of the mixer with a window (the writer's own
    // open too), and a bound line's change reaches its input.
    void afterWrite(UINT mixer, DWORD controlId, const VirtualMixerState::Write& write) {
        // A write that left the value as it was sends no message and does not touch the input, so
        // a gain set directly through setInputGain survives it.
        if (!write.changed) {
            return;
        }
        for (const auto& open : mixerOpens) {
            if (open->mixer == mixer) {
                PostMessageA(open->window, MM_MIXM_CONTROL_CHANGE, reinterpret_cast<WPARAM>(open.get()),
                             static_cast<LPARAM>(controlId));
            }
        }
        if (write.input) {
            applyMixerSetting(*write.input);
        }
    }

    // --- clock ---

    [[nodiscard]] bool busy() const {
        // A started input counts as busy even without buffers, because its backlog must go on
        // growing. An output counts only while it holds headers.
        return std::any_of(inStreams.begin(), inStreams.end(), [](const auto& s) { return s->started; }) ||
               std::any_of(outStreams.begin(), outStreams.end(), [](const auto& s) { return !s->queue.empty(); });
    }

    // In RealTime mode the timer runs exactly while something moves with the clock.
    void updateTimer() {
        if (timer == nullptr) {
            return;
        }
        const bool needed = busy();
        if (needed && !timer->isActive()) {
            // The wall clock restarts with the timer, so the time the card stood idle is not
            // charged to the stream that has just begun.
            wallClock.start();
            wallSeen = 0;
            timer->start();
        } else if (!needed && timer->isActive()) {
            timer->stop();
        }
    }

    // Advances by the time since the previous tick, so uneven ticks add up correctly: readings of
    // 10 ms and then 35 ms give steps of 10 and 25 ms.
    void tick() {
        const qint64 elapsed = wallClock.nsecsElapsed();
        const qint64 step = elapsed - wallSeen;
        wallSeen = elapsed;
        card.advance(nanoseconds(step));
    }

    // A zero or negative step leaves the clock alone but still works through the streams, so a
    // zero step can put an input's backlog into buffers added since. Nothing called from these
    // loops may open or close a stream, as that would invalidate the vectors' iterators.
    void advance(nanoseconds step) {
        if (step.count() > 0) {
            now += step;
        }
        for (const auto& stream : inStreams) {
            if (stream->started) {
                deliverInput(*stream);
            }
        }
        for (const auto& stream : outStreams) {
            if (!stream->queue.empty()) {
                playOutput(*stream);
            }
        }
        // Outputs may have run empty during this step, so the timer is stopped here if nothing
        // else needs it.
        updateTimer();
    }

    VirtualCard& card;
    // Must be declared before `mixers`: members are initialised in declaration order, and the
    // mixer state is built from it.
    VirtualCardDescription description;
    ClockMode mode;
    std::vector<InputDevice> inputs;
    std::vector<OutputDevice> outputs;
    VirtualMixerState mixers;
    // Streams are held by pointer so that their addresses, which serve as handles, stay the same
    // when the vector grows or another stream is erased.
    std::vector<std::unique_ptr<InStream>> inStreams;
    std::vector<std::unique_ptr<OutStream>> outStreams;
    std::vector<std::unique_ptr<MixerOpen>> mixerOpens;
    // The card's own time, starting at 0. It moves only in advance(), so all streams in one step
    // see the same moment.
    nanoseconds now{0};
    QTimer* timer = nullptr;  // RealTime mode only; a child of the card
    QElapsedTimer wallClock;
    qint64 wallSeen = 0;
    std::array<unsigned, kOpCount> counts{};
    std::array<std::vector<Fault>, kOpCount> faults;
    bool logging = false;
    std::vector<std::string> log;
};

// The base class is complete before m_impl is made, so Impl can already use the card as the parent
// of its timer.
VirtualCard::VirtualCard(VirtualCardDescription description, ClockMode mode)
    : m_impl(std::make_unique<Impl>(*this, std::move(description), mode)) {}

VirtualCard::~VirtualCard() {
    // The timer is a child of the card and outlives m_impl by a moment; it must not tick into a dead Impl.
    if (m_impl->timer != nullptr) {
        m_impl->timer->stop();
    }
}

// --- wave input ---

UINT VirtualCard::waveInGetNumDevs() {
    m_impl->enter(Op::waveInGetNumDevs);
    return static_cast<UINT>(m_impl->inputs.size());
}

// The order of the checks decides which error a caller sees: device, unplugged, arguments, then
// format. checkOpen has to come before formatAcceptable, which dereferences the format. A query
// ends before `phwi` is looked at, so it may be nullptr there.
MMRESULT VirtualCard::waveInOpen(HWAVEIN* phwi, UINT uDeviceID, const WAVEFORMATEX* pwfx, HWND hwndCallback,
                                 DWORD_PTR /*dwInstance*/, DWORD fdwOpen) {
    Impl& d = *m_impl;
    if (const MMRESULT failure = d.enter(Op::waveInOpen)) {
        return failure;
    }
    const auto device = Impl::deviceIndex(uDeviceID, d.inputs.size());
    if (!device) {
        return MMSYSERR_BADDEVICEID;
    }
    if (d.inputs[*device].unplugged) {
        return MMSYSERR_NODRIVER;
    }
    if (const MMRESULT bad = Impl::checkOpen(pwfx, hwndCallback, fdwOpen)) {
        return bad;
    }
    if (!formatAcceptable(*pwfx)) {
        return WAVERR_BADFORMAT;
    }
    if ((fdwOpen & WAVE_FORMAT_QUERY) != 0) {
        return MMSYSERR_NOERROR;
    }
    if (phwi == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    auto stream = std::make_unique<Impl::InStream>();
    stream->device = static_cast<UINT>(*device);
    stream->format = *pwfx;
    stream->window = (fdwOpen & CALLBACK_WINDOW) != 0 ? hwndCallback : nullptr;
    // The handle is taken before the move, after which `stream` is null; the post below therefore
    // reads the window through the vector.
    const auto handle = reinterpret_cast<HWAVEIN>(stream.get());
    d.inStreams.push_back(std::move(stream));
    *phwi = handle;
    PostMessageA(d.inStreams.back()->window, MM_WIM_OPEN, reinterpret_cast<WPARAM>(handle), 0);
    return MMSYSERR_NOERROR;
}

// The stream must be open, but the header is not tied to it: preparing records nothing beyond the
// header's flags.
MMRESULT VirtualCard::waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) {
    Impl& d = *m_impl;
    if (const MMRESULT failure = d.enter(Op::waveInPrepareHeader)) {
        return failure;
    }
    if (d.findIn(hwi) == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (const MMRESULT bad = Impl::checkHeader(pwh, cbwh)) {
        return bad;
    }
    if ((pwh->dwFlags & WHDR_INQUEUE) != 0) {
        return WAVERR_STILLPLAYING;
    }
    Impl::prepare(pwh);
    return MMSYSERR_NOERROR;
}

// Works on a stopped or unplugged stream too, so buffers that came back can still be released.
MMRESULT VirtualCard::waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) {
    Impl& d = *m_impl;
    if (const MMRESULT failure = d.enter(Op::waveInUnprepareHeader)) {
        return failure;
    }
    if (d.findIn(hwi) == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (const MMRESULT bad = Impl::checkHeader(pwh, cbwh)) {
        return bad;
    }
    return Impl::unprepare(pwh);
}

// Buffers may be added before or after starting. Nothing is filled here, even if a backlog waits;
// the next clock step does that.
MMRESULT VirtualCard::waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) {
    Impl& d = *m_impl;
    if (const MMRESULT failure = d.enter(Op::waveInAddBuffer)) {
        return failure;
    }
    Impl::InStream* stream = d.findIn(hwi);
    if (stream == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (const MMRESULT bad = Impl::checkHeader(pwh, cbwh)) {
        return bad;
    }
    if (stream->unplugged) {
        return MMSYSERR_NODRIVER;
    }
    if (const MMRESULT bad = Impl::checkQueueable(pwh)) {
        return bad;
    }
    // An input buffer with no bytes could never record anything, so it is refused here, whereas
    // waveOutWrite accepts an empty header.
    if (pwh->dwBufferLength == 0) {
        return MMSYSERR_INVALPARAM;
    }
    pwh->dwFlags = (pwh->dwFlags | WHDR_INQUEUE) & ~WHDR_DONE;
    // fill() appends at this offset, so a reused buffer must begin again at 0.
    pwh->dwBytesRecorded = 0;
    stream->queue.push(pwh);
    return MMSYSERR_NOERROR;
}

MMRESULT VirtualCard::waveInStart(HWAVEIN hwi) {
    Impl& d = *m_impl;
    if (const MMRESULT failure = d.enter(Op::waveInStart)) {
        return failure;
    }
    Impl::InStream* stream = d.findIn(hwi);
    if (stream == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (stream->unplugged) {
        return MMSYSERR_NODRIVER;
    }
    // Starting a running stream succeeds without effect; moving its origin would lose the frames
    // due since the first start. Example: stopped at position 500 and started again at 5 s, a 1000
    // Hz stream has 1500 frames due at 6 s.
    if (!stream->started) {
        // Frames count from now on, continuing the signal where the last run left it.
        stream->started = true;
        stream->origin = d.now;
        stream->startFrame = stream->position;
        d.updateTimer();
    }
    return MMSYSERR_NOERROR;
}

// Stops recording and returns the queued buffers, including a partly filled one. The position is
// kept, so a later start resumes the signal from there. The timer is checked last, once the stream
// no longer counts as started.
MMRESULT VirtualCard::waveInReset(HWAVEIN hwi) {
    Impl& d = *m_impl;
    if (const MMRESULT failure = d.enter(Op::waveInReset)) {
        return failure;
    }
    Impl::InStream* stream = d.findIn(hwi);
    if (stream == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    stream->started = false;
    d.returnInputBuffers(*stream);
    d.updateTimer();
    return MMSYSERR_NOERROR;
}

MMRESULT VirtualCard::waveInClose(HWAVEIN hwi) {
    Impl& d = *m_impl;
    if (const MMRESULT failure = d.enter(Op::waveInClose)) {
        return failure;
    }
    const auto it = std::find_if(d.inStreams.begin(), d.inStreams.end(),
                                 [hwi](const auto& s) { return reinterpret_cast<HWAVEIN>(s.get()) == hwi; });
    if (it == d.inStreams.end()) {
        return MMSYSERR_INVALHANDLE;
    }
    // Closing does not return buffers: the caller must reset first, or the queued headers would be
    // left marked as in use with no stream to release them.
    if (!(*it)->queue.empty()) {
        return WAVERR_STILLPLAYING;
    }
    // The close message is posted before the erase because the window is stored in the stream. The
    // handle's value travels on in the message, but no longer names an open stream.
    PostMessageA((*it)->window, MM_WIM_CLOSE, reinterpret_cast<WPARAM>(hwi), 0);
    d.inStreams.erase(it);
    d.updateTimer();
    return MMSYSERR_NOERROR;
}

// --- wave output ---

UINT VirtualCard::waveOutGetNumDevs() {
    m_impl->enter(Op::waveOutGetNumDevs);
    return static_cast<UINT>(m_impl->outputs.size());
}

MMRESULT VirtualCard::waveOutGetDevCapsA(UINT uDeviceID, WAVEOUTCAPSA* pwoc, UINT cbwoc) {
    Impl& d = *m_impl;
    if (const MMRESULT failure = d.enter(Op::waveOutGetDevCapsA)) {
        return failure;
    }
    const auto device = Impl::deviceIndex(uDeviceID, d.outputs.size());
    if (!device) {
        return MMSYSERR_BADDEVICEID;
    }
    if (pwoc == nullptr || cbwoc != sizeof(WAVEOUTCAPSA)) {
        return MMSYSERR_INVALPARAM;
    }
    const VirtualOutput& output = d.description.outputs[*device];
    WAVEOUTCAPSA caps{};
    // The name is cut to 31 bytes, and the zero-filled record supplies the terminator. A 40-byte
    // name thus loses its last 9 bytes.
    const std::size_t length = std::min(output.name.size(), MAXPNAMELEN - 1);
    std::memcpy(caps.szPname, output.name.data(), length);
    caps.dwFormats = output.formats;
    caps.wChannels = 2;
    caps.dwSupport = output.support;
    *pwoc = caps;
    return MMSYSERR_NOERROR;
}

// Follows the same order as waveInOpen, without the unplugged state, which only inputs have.
// Opening starts no clock: an output begins to play with its first written header.
MMRESULT VirtualCard::waveOutOpen(HWAVEOUT* phwo, UINT uDeviceID, const WAVEFORMATEX* pwfx, HWND hwndCallback,
                                  DWORD_PTR /*dwInstance*/, DWORD fdwOpen) {
    Impl& d = *m_impl;
    if (const MMRESULT failure = d.enter(Op::waveOutOpen)) {
        return failure;
    }
    const auto device = Impl::deviceIndex(uDeviceID, d.outputs.size());
    if (!device) {
        return MMSYSERR_BADDEVICEID;
    }
    if (const MMRESULT bad = Impl::checkOpen(pwfx, hwndCallback, fdwOpen)) {
        return bad;
    }
    if (!formatAcceptable(*pwfx)) {
        return WAVERR_BADFORMAT;
    }
    if ((fdwOpen & WAVE_FORMAT_QUERY) != 0) {
        return MMSYSERR_NOERROR;
    }
    if (phwo == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    auto stream = std::make_unique<Impl::OutStream>();
    stream->device = static_cast<UINT>(*device);
    stream->format = *pwfx;
    stream->window = (fdwOpen & CALLBACK_WINDOW) != 0 ? hwndCallback : nullptr;
    const auto handle = reinterpret_cast<HWAVEOUT>(stream.get());
    d.outStreams.push_back(std::move(stream));
    *phwo = handle;
    PostMessageA(d.outStreams.back()->window, MM_WOM_OPEN, reinterpret_cast<WPARAM>(handle), 0);
    return MMSYSERR_NOERROR;
}

MMRESULT VirtualCard::waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
    Impl& d = *m_impl;
    if (const MMRESULT failure = d.enter(Op::waveOutPrepareHeader)) {
        return failure;
    }
    if (d.findOut(hwo) == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (const MMRESULT bad = Impl::checkHeader(pwh, cbwh)) {
        return bad;
    }
    if ((pwh->dwFlags & WHDR_INQUEUE) != 0) {
        return WAVERR_STILLPLAYING;
    }
    Impl::prepare(pwh);
    return MMSYSERR_NOERROR;
}

// A header can be released once it has been played or reset; until then unprepare() answers
// WAVERR_STILLPLAYING.
MMRESULT VirtualCard::waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
    Impl& d = *m_impl;
    if (const MMRESULT failure = d.enter(Op::waveOutUnprepareHeader)) {
        return failure;
    }
    if (d.findOut(hwo) == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (const MMRESULT bad = Impl::checkHeader(pwh, cbwh)) {
        return bad;
    }
    return Impl::unprepare(pwh);
}

// Queues the header behind those already written. Its data is not examined, and the header returns
// through MM_WOM_DONE when its playing time has passed.
MMRESULT VirtualCard::waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
    Impl& d = *m_impl;
    if (const MMRESULT failure = d.enter(Op::waveOutWrite)) {
        return failure;
    }
    Impl::OutStream* stream = d.findOut(hwo);
    if (stream == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (const MMRESULT bad = Impl::checkHeader(pwh, cbwh)) {
        return bad;
    }
    if (const MMRESULT bad = Impl::checkQueueable(pwh)) {
        return bad;
    }
    if (stream->queue.empty()) {
        // Playing (re)starts now; the time the queue stood empty was an underrun, not played frames.
        stream->origin = d.now;
        stream->played = 0;
        stream->frontPlayed = 0;
    }
    pwh->dwFlags = (pwh->dwFlags | WHDR_INQUEUE) & ~WHDR_DONE;
    stream->queue.push(pwh);
    // Comes after the push, because busy() judges an output by its queue.
    d.updateTimer();
    return MMSYSERR_NOERROR;
}

MMRESULT VirtualCard::waveOutReset(HWAVEOUT hwo) {
    Impl& d = *m_impl;
    if (const MMRESULT failure = d.enter(Op::waveOutReset)) {
        return failure;
    }
    Impl::OutStream* stream = d.findOut(hwo);
    if (stream == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    // Headers go back in queue order, marked done although they were not played to the end. The
    // play counters need no reset here, since the next write to an empty queue sets them anew.
    while (!stream->queue.empty()) {
        Impl::handBack(*stream, MM_WOM_DONE, reinterpret_cast<WPARAM>(hwo));
    }
    d.updateTimer();
    return MMSYSERR_NOERROR;
}

MMRESULT VirtualCard::waveOutClose(HWAVEOUT hwo) {
    Impl& d = *m_impl;
    if (const MMRESULT failure = d.enter(Op::waveOutClose)) {
        return failure;
    }
    const auto it = std::find_if(d.outStreams.begin(), d.outStreams.end(),
                                 [hwo](const auto& s) { return reinterpret_cast<HWAVEOUT>(s.get()) == hwo; });
    if (it == d.outStreams.end()) {
        return MMSYSERR_INVALHANDLE;
    }
    if (!(*it)->queue.empty()) {
        return WAVERR_STILLPLAYING;
    }
    PostMessageA((*it)->window, MM_WOM_CLOSE, reinterpret_cast<WPARAM>(hwo), 0);
    // No timer update is needed: the queue is empty at this point, so the stream did not count as
    // busy.
    d.outStreams.erase(it);
    return MMSYSERR_NOERROR;
}

MMRESULT VirtualCard::waveOutGetVolume(UINT uDeviceID, DWORD* pdwVolume) {
    Impl& d = *m_impl;
    if (const MMRESULT failure = d.enter(Op::waveOutGetVolume)) {
        return failure;
    }
    const auto device = Impl::deviceIndex(uDeviceID, d.outputs.size());
    if (!device) {
        return MMSYSERR_BADDEVICEID;
    }
    // An output without volume support is reported before the pointer is checked. A fixed one can
    // be read and gives its stored value, even though waveOutSetVolume leaves that unchanged.
    if (d.description.outputs[*device].volume == VirtualOutput::Volume::None) {
        return MMSYSERR_NOTSUPPORTED;
    }
    if (pdwVolume == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    *pdwVolume = d.outputs[*device].volume;
    return MMSYSERR_NOERROR;
}

MMRESULT VirtualCard::waveOutSetVolume(UINT uDeviceID, DWORD dwVolume) {
    Impl& d = *m_impl;
    if (const MMRESULT failure = d.enter(Op::waveOutSetVolume)) {
        return failure;
    }
    const auto device = Impl::deviceIndex(uDeviceID, d.outputs.size());
    if (!device) {
        return MMSYSERR_BADDEVICEID;
    }
    switch (d.description.outputs[*device].volume) {
        case VirtualOutput::Volume::None:
            return MMSYSERR_NOTSUPPORTED;
        case VirtualOutput::Volume::Fixed:
            // Accepted and ignored, as hardware without a volume stage answers.
            return MMSYSERR_NOERROR;
        case VirtualOutput::Volume::Controllable:
            // The value is stored as given and affects nothing else here: playing goes by time and
            // does not use it.
            d.outputs[*device].volume = dwVolume;
            return MMSYSERR_NOERROR;
    }
    return MMSYSERR_NOERROR;
}

// --- mixers ---

UINT VirtualCard::mixerGetNumDevs() {
    m_impl->enter(Op::mixerGetNumDevs);
    return static_cast<UINT>(m_impl->mixers.mixerCount());
}

MMRESULT VirtualCard::mixerGetDevCapsA(UINT uMxId, MIXERCAPSA* pmxcaps, UINT cbmxcaps) {
    Impl& d = *m_impl;
    if (const MMRESULT failure = d.enter(Op::mixerGetDevCapsA)) {
        return failure;
    }
    // Mixer numbers are compared directly, without deviceIndex, so WAVE_MAPPER does not select
    // mixer 0 and is refused like other numbers out of range.
    if (uMxId >= d.mixers.mixerCount()) {
        return MMSYSERR_BADDEVICEID;
    }
    if (pmxcaps == nullptr || cbmxcaps != sizeof(MIXERCAPSA)) {
        return MMSYSERR_INVALPARAM;
    }
    d.mixers.caps(uMxId, *pmxcaps);
    return MMSYSERR_NOERROR;
}

// Each open gets its own handle, and several may refer to one mixer; they share its values, and
// afterWrite() goes through all of them. Unlike the wave opens, this posts no message.
MMRESULT VirtualCard::mixerOpen(HMIXER* phmx, UINT uMxId, HWND hwndCallback, DWORD_PTR /*dwInstance*/, DWORD fdwOpen) {
    Impl& d = *m_impl;
    if (const MMRESULT failure = d.enter(Op::mixerOpen)) {
        return failure;
    }
    if (uMxId >= d.mixers.mixerCount()) {
        return MMSYSERR_BADDEVICEID;
    }
    if ((fdwOpen & ~kKnownMixerOpenFlags) != 0) {
        return MMSYSERR_INVALFLAG;
    }
    if (phmx == nullptr || ((fdwOpen & CALLBACK_WINDOW) != 0 && hwndCallback == nullptr)) {
        return MMSYSERR_INVALPARAM;
    }
    auto open = std::make_unique<Impl::MixerOpen>();
    open->mixer = uMxId;
    open->window = (fdwOpen & CALLBACK_WINDOW) != 0 ? hwndCallback : nullptr;
    *phmx = reinterpret_cast<HMIXER>(open.get());
    d.mixerOpens.push_back(std::move(open));
    return MMSYSERR_NOERROR;
}

MMRESULT VirtualCard::mixerGetLineInfoA(HMIXER hmx, MIXERLINEA* pmxl, DWORD fdwInfo) {
    Impl& d = *m_impl;
    if (const MMRESULT failure = d.enter(Op::mixerGetLineInfoA)) {
        return failure;
    }
    const Impl::MixerOpen* open = d.findMixer(hmx);
    if (open == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (pmxl == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    // The info flags are passed on instead of being checked here, unlike in the two calls below
    // that read controls.
    return d.mixers.lineInfo(open->mixer, *pmxl, fdwInfo);
}

MMRESULT VirtualCard::mixerGetLineControlsA(HMIXER hmx, MIXERLINECONTROLSA* pmxlc, DWORD fdwControls) {
    Impl& d = *m_impl;
    if (const MMRESULT failure = d.enter(Op::mixerGetLineControlsA)) {
        return failure;
    }
    const Impl::MixerOpen* open = d.findMixer(hmx);
    if (open == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (pmxlc == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    if (fdwControls != MIXER_GETLINECONTROLSF_ALL) {
        return MMSYSERR_INVALFLAG;
    }
    return d.mixers.lineControls(open->mixer, *pmxlc);
}

MMRESULT VirtualCard::mixerGetControlDetailsA(HMIXER hmx, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails) {
    Impl& d = *m_impl;
    if (const MMRESULT failure = d.enter(Op::mixerGetControlDetailsA)) {
        return failure;
    }
    const Impl::MixerOpen* open = d.findMixer(hmx);
    if (open == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (pmxcd == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    if (fdwDetails != MIXER_GETCONTROLDETAILSF_VALUE) {
        return MMSYSERR_INVALFLAG;
    }
    return d.mixers.read(open->mixer, *pmxcd);
}

MMRESULT VirtualCard::mixerSetControlDetails(HMIXER hmx, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails) {
    Impl& d = *m_impl;
    if (const MMRESULT failure = d.enter(Op::mixerSetControlDetails)) {
        return failure;
    }
    const Impl::MixerOpen* open = d.findMixer(hmx);
    if (open == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (pmxcd == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    if (fdwDetails != MIXER_SETCONTROLDETAILSF_VALUE) {
        return MMSYSERR_INVALFLAG;
    }
    // The mixer number, not the handle, goes to afterWrite(), since a change concerns all opens of
    // that mixer and not just the writer's.
    const UINT mixer = open->mixer;
    const VirtualMixerState::Write write = d.mixers.write(mixer, *pmxcd);
    d.afterWrite(mixer, pmxcd->dwControlID, write);
    return write.result;
}

MMRESULT VirtualCard::mixerClose(HMIXER hmx) {
    Impl& d = *m_impl;
    if (const MMRESULT failure = d.enter(Op::mixerClose)) {
        return failure;
    }
    const auto it = std::find_if(d.mixerOpens.begin(), d.mixerOpens.end(),
                                 [hmx](const auto& open) { return reinterpret_cast<HMIXER>(open.get()) == hmx; });
    if (it == d.mixerOpens.end()) {
        return MMSYSERR_INVALHANDLE;
    }
    d.mixerOpens.erase(it);
    return MMSYSERR_NOERROR;
}

DWORD VirtualCard::controlId(UINT mixer, WORD destination, WORD source, int index) const {
    return m_impl->mixers.controlId(mixer, destination, source, index);
}

std::vector<DWORD> VirtualCard::controlValue(UINT mixer, DWORD controlId) const {
    return m_impl->mixers.values(mixer, controlId);
}

// Changes a control from outside, without a handle. It takes the same path as
// mixerSetControlDetails after the write, so windows are told and bound inputs follow, but it is
// not counted or logged and cannot hit an injected fault.
void VirtualCard::setControlValue(UINT mixer, DWORD controlId, const std::vector<DWORD>& values) {
    const VirtualMixerState::Write write = m_impl->mixers.setValues(mixer, controlId, values);
    m_impl->afterWrite(mixer, controlId, write);
}

int VirtualCard::openMixers() const {
    return static_cast<int>(m_impl->mixerOpens.size());
}

// --- clock ---

void VirtualCard::advance(std::chrono::nanoseconds step) {
    m_impl->advance(step);
}

// The inverse of framesIn, rounded up so that advancing by the result makes the frames due. One
// frame at 44100 Hz gives 22676 ns; 22675 ns would still count as 0 frames.
std::chrono::nanoseconds VirtualCard::durationOfFrames(std::uint64_t frames, std::uint32_t rate) {
    if (rate == 0) {
        return nanoseconds(0);
    }
    // ceil(frames * 1e9 / rate), in whole seconds and the rest so that nothing overflows.
    const std::uint64_t seconds = frames / rate;
    const std::uint64_t rest = frames % rate;
    const std::uint64_t restNanos = (rest * kNanosPerSecond + rate - 1) / rate;
    return nanoseconds(static_cast<std::int64_t>(seconds * kNanosPerSecond + restNanos));
}

// --- faults ---

void VirtualCard::injectFault(const std::string& operation, MMRESULT code, FaultRepeat repeat, unsigned afterCalls) {
    const std::size_t index = opIndex(operation);
    // The device counts ignore what enter() returns, so a fault stored for them would have no
    // effect; the call is refused instead.
    if (index == static_cast<std::size_t>(Op::waveInGetNumDevs) ||
        index == static_cast<std::size_t>(Op::waveOutGetNumDevs) ||
        index == static_cast<std::size_t>(Op::mixerGetNumDevs)) {
        throw std::invalid_argument("VirtualCard: " + operation + " returns no result code and cannot fail");
    }
    // The countdown begins with the next call after the injection, whatever the call count already
    // is: with afterCalls 2, the next two calls pass and the third fails.
    m_impl->faults[index].push_back(Fault{code, repeat, afterCalls});
}

// Drops pending faults for every operation; call counts and the log are kept.
void VirtualCard::clearFaults() {
    for (auto& list : m_impl->faults) {
        list.clear();
    }
}

// --- looking inside, and changes from outside ---

unsigned VirtualCard::callCount(const std::string& operation) const {
    return m_impl->counts[opIndex(operation)];
}

// Switching the log on or off does not clear it, so entries from an earlier period stay at the
// front.
void VirtualCard::setCallLog(bool on) {
    m_impl->logging = on;
}

// Returns the live log, not a copy: it grows with further logged calls, and the reference lasts
// only as long as the card.
const std::vector<std::string>& VirtualCard::callLog() const {
    return m_impl->log;
}

int VirtualCard::openInputs() const {
    return static_cast<int>(m_impl->inStreams.size());
}

int VirtualCard::openOutputs() const {
    return static_cast<int>(m_impl->outStreams.size());
}

// Adds up the headers of all streams open on the device, including a partly filled one. An unknown
// device gives 0.
int VirtualCard::queuedInputBuffers(UINT device) const {
    const auto index = Impl::deviceIndex(device, m_impl->inputs.size());
    int queued = 0;
    for (const auto& stream : m_impl->inStreams) {
        if (index && stream->device == *index) {
            queued += stream->queue.size();
        }
    }
    return queued;
}

// The total over all streams since the card was made. Two streams that fall behind on one input
// each add their own skipped frames.
std::uint64_t VirtualCard::droppedFrames(UINT device) const {
    const auto index = Impl::deviceIndex(device, m_impl->inputs.size());
    return index ? m_impl->inputs[*index].dropped : 0;
}

// Computes samples through the same frameSamples() as recording, without moving any stream. It
// uses the gain and mute of this moment, so compare recordings only if those have not changed
// since. Values are interleaved: 2 stereo frames give left, right, left, right. An unknown device,
// a bad channel count or rate 0 gives an empty list.
std::vector<std::int16_t> VirtualCard::expectedSamples(UINT device, std::uint64_t first, std::uint64_t count,
                                                       int channels, std::uint32_t rate) const {
    const auto index = Impl::deviceIndex(device, m_impl->inputs.size());
    std::vector<std::int16_t> samples;
    if (!index || (channels != 1 && channels != 2) || rate == 0) {
        return samples;
    }
    samples.reserve(static_cast<std::size_t>(count) * static_cast<std::size_t>(channels));
    const Impl::InputDevice& input = m_impl->inputs[*index];
    for (std::uint64_t frame = first; frame < first + count; ++frame) {
        const auto pair = m_impl->frameSamples(input, frame, channels, rate);
        samples.insert(samples.end(), pair.begin(), pair.begin() + channels);
    }
    return samples;
}

// The device flag turns away new opens, and the stream flag stops those already open. Buffers come
// back with what they had recorded, but the streams stay open until the caller closes them. No
// method here plugs the device in again.
void VirtualCard::unplugInput(UINT device) {
    Impl& d = *m_impl;
    const auto index = Impl::deviceIndex(device, d.inputs.size());
    if (!index) {
        return;
    }
    d.inputs[*index].unplugged = true;
    for (const auto& stream : d.inStreams) {
        if (stream->device == *index) {
            stream->unplugged = true;
            stream->started = false;
            d.returnInputBuffers(*stream);
        }
    }
    d.updateTimer();
}

// Sets the gain behind the mixer's back: no control changes and no window is told. If a mixer line
// acts on this input, its next changed write replaces the value.
void VirtualCard::setInputGain(UINT device, WORD left, WORD right) {
    if (const auto index = Impl::deviceIndex(device, m_impl->inputs.size())) {
        m_impl->inputs[*index].gainLeft = left;
        m_impl->inputs[*index].gainRight = right;
    }
}

void VirtualCard::setInputMute(UINT device, bool muted) {
    if (const auto index = Impl::deviceIndex(device, m_impl->inputs.size())) {
        m_impl->inputs[*index].muted = muted;
    }
}

// An unknown device also reads as 0, which cannot be told apart from a gain turned fully down.
WORD VirtualCard::inputGainLeft(UINT device) const {
    const auto index = Impl::deviceIndex(device, m_impl->inputs.size());
    return index ? m_impl->inputs[*index].gainLeft : 0;
}

WORD VirtualCard::inputGainRight(UINT device) const {
    const auto index = Impl::deviceIndex(device, m_impl->inputs.size());
    return index ? m_impl->inputs[*index].gainRight : 0;
}

bool VirtualCard::inputMuted(UINT device) const {
    const auto index = Impl::deviceIndex(device, m_impl->inputs.size());
    return index && m_impl->inputs[*index].muted;
}

// Reads and clears in one go, so each call covers the time since the previous one. The peak is
// shared by all streams of the device, and one reader takes it from the others.
VirtualCard::Peak VirtualCard::takeInputPeak(UINT device) {
    const auto index = Impl::deviceIndex(device, m_impl->inputs.size());
    if (!index) {
        return {};
    }
    return std::exchange(m_impl->inputs[*index].peak, Peak{});
}

// Stands for a volume change made outside the program. It also alters an output whose volume is
// fixed for waveOutSetVolume; one without volume support is left alone.
void VirtualCard::setOutputVolumeExternally(UINT device, DWORD volume) {
    const auto index = Impl::deviceIndex(device, m_impl->outputs.size());
    if (index && m_impl->description.outputs[*index].volume != VirtualOutput::Volume::None) {
        m_impl->outputs[*index].volume = volume;
    }
}

const VirtualCardDescription& VirtualCard::description() const {
    return m_impl->description;
}
