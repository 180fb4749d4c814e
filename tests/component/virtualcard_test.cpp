// The virtual sound card against the sound-service contract (platform/sound/soundservice.h) and its own
// (platform/sound/virtual/virtualcard.h): messages, buffer hand-back, clock, backlog, faults, volume, signals and the
// JSON description. Everything runs on the Manual clock; posted messages are delivered with ProcessMessages().
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>

#include "hiddenwindow.h"
#include "inbox.h"
#include "virtualcard.h"
#include "virtualsignal.h"

namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

// A header with its own buffer, at a fixed address for as long as the card may hold it.
struct Buffer {
    // The header points straight into the vector's storage, so `data` must keep its size for as
    // long as a card holds the header. The 0x55 fill is not silence in 8 or 16 bits, so bytes the
    // card never wrote do not pass for recorded silence.
    explicit Buffer(std::size_t bytes) : data(bytes, '\x55') {
        header.lpData = data.data();
        header.dwBufferLength = static_cast<DWORD>(bytes);
    }
    // A copy's `lpData` would still point into the source's storage, and messages name a buffer by
    // its header's address, so a copied Buffer would be neither self-contained nor recognisable.
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    // Only the recorded part counts, not the whole buffer: a 10-byte buffer with 8 bytes recorded
    // yields 4 values. Copying with memcpy avoids reading the char storage through a pointer of
    // another type.
    [[nodiscard]] std::vector<std::int16_t> samples16() const {
        std::vector<std::int16_t> out(header.dwBytesRecorded / 2);
        std::memcpy(out.data(), data.data(), out.size() * 2);  // little-endian host
        return out;
    }
    // Each char becomes unsigned on the way, so a stored 0xFF is returned as 255 and can be
    // compared with 8-bit samples directly.
    [[nodiscard]] std::vector<std::uint8_t> bytes() const {
        return {data.begin(), data.begin() + header.dwBytesRecorded};
    }

    std::vector<char> data;
    // Zeroed at the start, so `dwFlags` is 0 (neither prepared, queued nor done) until a card
    // changes it. Tests compare the flags for equality, so a stray bit here would fail them.
    WAVEHDR header{};
};

// Derives block align and byte rate from the three arguments, so the result always agrees with
// itself: 2 channels, 8000 Hz, 16 bits give an align of 4 and 32000 bytes per second. Odd bit
// depths are truncated, as in 1 * 12 / 8 = 1.
WAVEFORMATEX pcm(WORD channels, DWORD rate, WORD bits) {
    const auto align = static_cast<WORD>(channels * bits / 8);
    return WAVEFORMATEX{WAVE_FORMAT_PCM, channels, rate, rate * align, align, bits, 0};
}

// `samples` is interleaved and `channels` says how many values make up a frame: {20000, -20000} is
// one frame as stereo but would be two as mono.
VirtualSignal clipSignal(std::vector<std::int16_t> samples, int channels) {
    VirtualSignal signal;
    signal.kind = VirtualSignal::Kind::Samples;
    signal.samples = std::move(samples);
    signal.sampleChannels = channels;
    return signal;
}

// A ramp whose every frame differs, so order, loss and doubling all show.
VirtualSignal rampSignal() {
    std::vector<std::int16_t> ramp(2 * 20000);
    for (std::size_t i = 0; i < ramp.size(); ++i) {
        // The 40000 values run from -30000 to 9999, which fits 16 bits; stereo frame n holds 2n -
        // 30000 on the left and 2n - 29999 on the right. The clip lasts 20000 frames, so a
        // comparison shorter than that never meets a repeat.
        ramp[i] = static_cast<std::int16_t>(static_cast<int>(i % 60000) - 30000);
    }
    return clipSignal(std::move(ramp), 2);
}

// One input and one default output make device 0 valid in both directions, which is the device
// number the tests use unless they are about numbering.
VirtualCardDescription cardWith(VirtualSignal signal) {
    VirtualCardDescription description;
    description.inputs.push_back(VirtualInput{"Line", std::move(signal)});
    description.outputs.push_back(VirtualOutput{});
    return description;
}

// CALLBACK_WINDOW makes the card treat the callback argument as a window to post to. Opened with
// flags 0, the same window gets no messages.
constexpr DWORD kOpenFlags = CALLBACK_WINDOW | WAVE_ALLOWSYNC;

// Posted messages carry the device handle in wParam. The two overloads let expected messages be
// written the same way for inputs and outputs.
WPARAM wp(HWAVEIN h) {
    return reinterpret_cast<WPARAM>(h);
}
WPARAM wp(HWAVEOUT h) {
    return reinterpret_cast<WPARAM>(h);
}
// The address of the header, not of the sample data, is what a buffer message carries in lParam,
// so this value identifies one Buffer.
LPARAM lp(const Buffer& b) {
    return reinterpret_cast<LPARAM>(&b.header);
}

// The duration is rounded up to a whole nanosecond, so adding separately rounded steps can
// overshoot the rounded total. To reach an exact frame, tests advance by the difference of two
// totals, such as frames(100) - frames(99).
std::chrono::nanoseconds frames(std::uint64_t count, std::uint32_t rate) {
    return VirtualCard::durationOfFrames(count, rate);
}

// Opens input 0 of `card` without a window, queues `buffer` and starts capture.
HWAVEIN recordInto(VirtualCard& card, const WAVEFORMATEX& format, Buffer& buffer) {
    // Uses EXPECT because a gtest ASSERT returns without a value and cannot stand in a function
    // that returns a handle. With no window there are no messages, so callers read the outcome
    // from the header.
    HWAVEIN handle = nullptr;
    EXPECT_EQ(MMSYSERR_NOERROR, card.waveInOpen(&handle, 0, &format, nullptr, 0, 0));
    EXPECT_EQ(MMSYSERR_NOERROR, card.waveInPrepareHeader(handle, &buffer.header, kWaveHdrSize));
    // A header has to be prepared first, or this call answers WAVERR_UNPREPARED. Queuing before
    // the start means the first captured frame goes straight into this buffer.
    EXPECT_EQ(MMSYSERR_NOERROR, card.waveInAddBuffer(handle, &buffer.header, kWaveHdrSize));
    EXPECT_EQ(MMSYSERR_NOERROR, card.waveInStart(handle));
    return handle;
}

// A card in Manual mode with one recording window, and the steps every input test repeats.
class VirtualCardTest : public ::testing::Test {
protected:
    VirtualCardTest() : card(cardWith(rampSignal()), VirtualCard::ClockMode::Manual) {}

    // Leaves an MM_WIM_OPEN in the inbox; tests that care only about later messages call
    // `inbox.take()` right after opening.
    HWAVEIN openIn(const WAVEFORMATEX& format) {
        HWAVEIN handle = nullptr;
        EXPECT_EQ(MMSYSERR_NOERROR, card.waveInOpen(&handle, 0, &format, inbox.hwnd(), 0, kOpenFlags));
        return handle;
    }

    // A failing ASSERT leaves only this helper, not the calling test, so the test carries on with
    // a buffer that may not be queued.
    void queue(HWAVEIN handle, Buffer& buffer) {
        ASSERT_EQ(MMSYSERR_NOERROR, card.waveInPrepareHeader(handle, &buffer.header, kWaveHdrSize));
        ASSERT_EQ(MMSYSERR_NOERROR, card.waveInAddBuffer(handle, &buffer.header, kWaveHdrSize));
    }

    // Lists the messages in the order given. Comparing the whole vector with `take()` therefore
    // checks the order and also that nothing else was posted.
    std::vector<Posted> data(HWAVEIN handle, std::initializer_list<const Buffer*> buffers) {
        std::vector<Posted> out;
        for (const Buffer* b : buffers) {
            out.push_back({MM_WIM_DATA, wp(handle), lp(*b)});
        }
        return out;
    }

    VirtualCard card;
    Inbox inbox;
};

// --- opening, closing, device numbers, formats ---

TEST_F(VirtualCardTest, OpenAndClosePostTheirMessagesAndEachOpenIsItsOwnHandle) {
    const WAVEFORMATEX format = pcm(2, 8000, 16);
    HWAVEIN first = openIn(format);
    // The same device may be opened twice at once; the two handles must differ, since they are all
    // that tells the streams apart in messages and calls.
    HWAVEIN second = openIn(format);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first, second);
    EXPECT_EQ(card.openInputs(), 2);
    // `take()` also empties the inbox, so the comparison after the first close sees MM_WIM_CLOSE
    // alone. Open and close messages carry 0 in lParam because no buffer is involved.
    EXPECT_EQ(inbox.take(), (std::vector<Posted>{{MM_WIM_OPEN, wp(first), 0}, {MM_WIM_OPEN, wp(second), 0}}));

    EXPECT_EQ(MMSYSERR_NOERROR, card.waveInClose(first));
    EXPECT_EQ(inbox.take(), (std::vector<Posted>{{MM_WIM_CLOSE, wp(first), 0}}));
    EXPECT_EQ(card.openInputs(), 1);
    // The closed handle is refused although device 0 is still open through `second`: a handle
    // stands for one open, not for the device.
    EXPECT_EQ(MMSYSERR_INVALHANDLE, card.waveInStart(first));
    EXPECT_EQ(MMSYSERR_INVALHANDLE, card.waveInClose(first));
    EXPECT_EQ(MMSYSERR_NOERROR, card.waveInClose(second));
    EXPECT_EQ(card.openInputs(), 0);
}

TEST(VirtualCardDevices, NumbersCountFromZeroAndTheMapperIsDeviceZero) {
    VirtualCardDescription description;
    // The two inputs deliver different constants, so one recorded sample is enough to tell which
    // device was really opened.
    description.inputs.push_back(VirtualInput{"A", clipSignal({111}, 1)});
    description.inputs.push_back(VirtualInput{"B", clipSignal({222}, 1)});
    description.outputs.push_back(VirtualOutput{});
    VirtualCard card(description, VirtualCard::ClockMode::Manual);
    const WAVEFORMATEX format = pcm(1, 1000, 16);

    EXPECT_EQ(card.waveInGetNumDevs(), 2u);
    EXPECT_EQ(card.waveOutGetNumDevs(), 1u);
    HWAVEIN in = nullptr;
    HWAVEOUT out = nullptr;
    // With two inputs the valid numbers are 0 and 1, so 2 is the first one past the end; for the
    // single output that is 1.
    EXPECT_EQ(MMSYSERR_BADDEVICEID, card.waveInOpen(&in, 2, &format, nullptr, 0, 0));
    EXPECT_EQ(MMSYSERR_BADDEVICEID, card.waveOutOpen(&out, 1, &format, nullptr, 0, 0));
    EXPECT_EQ(card.openInputs() + card.openOutputs(), 0);

    // What the mapper records is input 0's signal.
    ASSERT_EQ(MMSYSERR_NOERROR, card.waveInOpen(&in, WAVE_MAPPER, &format, nullptr, 0, 0));
    // Two bytes hold exactly one 16-bit mono frame, which at 1000 Hz is due after one millisecond.
    Buffer buffer(2);
    ASSERT_EQ(MMSYSERR_NOERROR, card.waveInPrepareHeader(in, &buffer.header, kWaveHdrSize));
    ASSERT_EQ(MMSYSERR_NOERROR, card.waveInAddBuffer(in, &buffer.header, kWaveHdrSize));
    EXPECT_EQ(card.queuedInputBuffers(0), 1);
    ASSERT_EQ(MMSYSERR_NOERROR, card.waveInStart(in));
    card.advance(frames(1, 1000));
    EXPECT_EQ(buffer.samples16(), std::vector<std::int16_t>{111});

    // The mapper stands for device zero, so on a card without devices it has nothing to resolve to
    // and gives the same error as a number out of range, for opening, capabilities and volume
    // alike.
    VirtualCard empty(VirtualCardDescription{}, VirtualCard::ClockMode::Manual);
    WAVEOUTCAPSA caps{};
    DWORD volume = 0;
    EXPECT_EQ(MMSYSERR_BADDEVICEID, empty.waveInOpen(&in, WAVE_MAPPER, &format, nullptr, 0, 0));
    EXPECT_EQ(MMSYSERR_BADDEVICEID, empty.waveOutOpen(&out, WAVE_MAPPER, &format, nullptr, 0, 0));
    EXPECT_EQ(MMSYSERR_BADDEVICEID, empty.waveOutGetDevCapsA(WAVE_MAPPER, &caps, sizeof caps));
    EXPECT_EQ(MMSYSERR_BADDEVICEID, empty.waveOutGetVolume(WAVE_MAPPER, &volume));
}

struct FormatCase {
    const char* name;
    WAVEFORMATEX format;
    MMRESULT expected;
};

WAVEFORMATEX notPcm() {
    WAVEFORMATEX format = pcm(2, 8000, 16);
    // Everything but the tag stays a valid format, so a refusal can only come from the tag.
    format.wFormatTag = 3;
    return format;
}

WAVEFORMATEX blockAlignWrong() {
    WAVEFORMATEX format = pcm(2, 8000, 16);
    // Two 16-bit channels need 4 bytes per frame. The byte rate stays at the matching 32000, which
    // leaves the align as the only contradiction.
    format.nBlockAlign = 2;
    return format;
}

WAVEFORMATEX byteRateWrong() {
    WAVEFORMATEX format = pcm(2, 8000, 16);
    // 8000 is the frame rate; the byte rate that fits is 8000 * 4 = 32000. The block align is left
    // correct.
    format.nAvgBytesPerSec = 8000;
    return format;
}

class VirtualCardFormat : public ::testing::TestWithParam<FormatCase> {};

// Each format is tried three ways: as a query, as an input open and as an output open. All three
// must give the same verdict.
TEST_P(VirtualCardFormat, InputAndOutputAcceptOnlyConsistentPcm) {
    VirtualCard card(cardWith(rampSignal()), VirtualCard::ClockMode::Manual);
    Inbox inbox;
    const WAVEFORMATEX& format = GetParam().format;

    // A query answers without opening anything.
    HWAVEIN untouched = nullptr;
    EXPECT_EQ(GetParam().expected,
              card.waveInOpen(&untouched, 0, &format, inbox.hwnd(), 0, kOpenFlags | WAVE_FORMAT_QUERY));
    // The handle has to stay null even for an accepted format, because a query creates no stream
    // that could be closed later.
    EXPECT_EQ(untouched, nullptr);
    EXPECT_EQ(card.openInputs(), 0);
    EXPECT_TRUE(inbox.take().empty());

    HWAVEIN in = nullptr;
    HWAVEOUT out = nullptr;
    EXPECT_EQ(GetParam().expected, card.waveInOpen(&in, 0, &format, inbox.hwnd(), 0, kOpenFlags));
    EXPECT_EQ(GetParam().expected, card.waveOutOpen(&out, 0, &format, inbox.hwnd(), 0, kOpenFlags));
    const int opened = GetParam().expected == MMSYSERR_NOERROR ? 1 : 0;
    EXPECT_EQ(card.openInputs(), opened);
    EXPECT_EQ(card.openOutputs(), opened);
    // An accepted format yields two messages, one open from each direction; a refused one yields
    // none, so failure is reported by the return value alone.
    EXPECT_EQ(inbox.take().size(), static_cast<std::size_t>(2 * opened));
}

// The rate limits are tested on both sides: 65535 passes and 65536 does not, nor does 0. For the
// odd channel counts and bit depths `pcm` fills in matching derived fields, so those cases fail on
// the channels or bits themselves. gtest allows only letters, digits and underscores in the names.
INSTANTIATE_TEST_SUITE_P(VirtualCard, VirtualCardFormat,
                         ::testing::Values(FormatCase{"Mono8At1Hz", pcm(1, 1, 8), MMSYSERR_NOERROR},
                                           FormatCase{"Stereo16At65535Hz", pcm(2, 65535, 16), MMSYSERR_NOERROR},
                                           FormatCase{"Stereo8", pcm(2, 22050, 8), MMSYSERR_NOERROR},
                                           FormatCase{"Mono16", pcm(1, 44100, 16), MMSYSERR_NOERROR},
                                           FormatCase{"RateZero", pcm(2, 0, 16), WAVERR_BADFORMAT},
                                           FormatCase{"Rate65536", pcm(2, 65536, 16), WAVERR_BADFORMAT},
                                           FormatCase{"NotPcm", notPcm(), WAVERR_BADFORMAT},
                                           FormatCase{"NoChannels", pcm(0, 8000, 16), WAVERR_BADFORMAT},
                                           FormatCase{"ThreeChannels", pcm(3, 8000, 16), WAVERR_BADFORMAT},
                                           FormatCase{"Bits24", pcm(2, 8000, 24), WAVERR_BADFORMAT},
                                           FormatCase{"Bits12", pcm(1, 8000, 12), WAVERR_BADFORMAT},
                                           FormatCase{"BlockAlignWrong", blockAlignWrong(), WAVERR_BADFORMAT},
                                           FormatCase{"ByteRateWrong", byteRateWrong(), WAVERR_BADFORMAT}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(VirtualCardTest, OpenFlagsDecideWhetherAndWhereMessagesGo) {
    const WAVEFORMATEX format = pcm(1, 8000, 16);
    HWAVEIN handle = nullptr;
    // Asking for window messages without giving a window is a parameter error, reported at the
    // open rather than by silently posting nothing.
    EXPECT_EQ(MMSYSERR_INVALPARAM, card.waveInOpen(&handle, 0, &format, nullptr, 0, kOpenFlags));
    // The extra bits turn the window callback into another callback type, which is refused as a
    // bad flag even though a real window is given.
    EXPECT_EQ(MMSYSERR_INVALFLAG, card.waveInOpen(&handle, 0, &format, inbox.hwnd(), 0, kOpenFlags | 0x00030000));
    EXPECT_EQ(MMSYSERR_INVALPARAM, card.waveInOpen(&handle, 0, nullptr, inbox.hwnd(), 0, kOpenFlags));
    EXPECT_EQ(card.openInputs(), 0);

    // Without a callback the device works but tells no one.
    ASSERT_EQ(MMSYSERR_NOERROR, card.waveInOpen(&handle, 0, &format, inbox.hwnd(), 0, 0));
    Buffer buffer(4);
    queue(handle, buffer);
    ASSERT_EQ(MMSYSERR_NOERROR, card.waveInStart(handle));
    card.advance(1s);
    EXPECT_TRUE(buffer.header.dwFlags & WHDR_DONE);
    EXPECT_EQ(MMSYSERR_NOERROR, card.waveInClose(handle));
    EXPECT_TRUE(inbox.take().empty());
}

// --- input buffers ---

TEST_F(VirtualCardTest, BuffersComeBackFullInQueueOrderAsTheClockReachesThem) {
    constexpr std::uint32_t kRate = 8000;
    // A stereo 16-bit frame takes 4 bytes, so each 400-byte buffer lasts 100 frames, or 12.5 ms at
    // 8000 Hz.
    HWAVEIN handle = openIn(pcm(2, kRate, 16));
    inbox.take();
    Buffer a(400), b(400), c(400);  // 100 frames each
    queue(handle, a);
    queue(handle, b);
    queue(handle, c);
    EXPECT_EQ(c.header.dwFlags, WHDR_PREPARED | WHDR_INQUEUE);
    ASSERT_EQ(MMSYSERR_NOERROR, card.waveInStart(handle));

    // One frame short of full, `a` must not come back yet. The next step adds just the missing
    // frame, which pins the hand-back to frame 100.
    card.advance(frames(99, kRate));
    EXPECT_TRUE(inbox.take().empty());
    card.advance(frames(100, kRate) - frames(99, kRate));
    EXPECT_EQ(inbox.take(), data(handle, {&a}));
    // From frame 100 to 250 the clock passes the end of `b` at 200, so only `b` is returned and
    // `c` stays queued, half full with 50 frames.
    card.advance(frames(250, kRate) - frames(100, kRate));
    EXPECT_EQ(inbox.take(), data(handle, {&b}));
    EXPECT_EQ(card.queuedInputBuffers(0), 1);
    card.advance(frames(300, kRate) - frames(250, kRate));
    EXPECT_EQ(inbox.take(), data(handle, {&c}));

    for (const Buffer* buffer : {&a, &b, &c}) {
        // WHDR_INQUEUE must be gone by the time WHDR_DONE is set. The exact comparison shows both,
        // along with the preparation surviving the trip through the queue.
        EXPECT_EQ(buffer->header.dwBytesRecorded, 400u);
        EXPECT_EQ(buffer->header.dwFlags, WHDR_PREPARED | WHDR_DONE);
    }
    std::vector<std::int16_t> recorded = a.samples16();
    for (const Buffer* buffer : {&b, &c}) {
        const auto more = buffer->samples16();
        recorded.insert(recorded.end(), more.begin(), more.end());
    }
    // The arguments are input, first frame, number of frames, channels and rate. Joining the three
    // buffers before comparing exposes a frame lost or doubled at the seams between them.
    EXPECT_EQ(recorded, card.expectedSamples(0, 0, 300, 2, kRate));
    EXPECT_EQ(card.droppedFrames(0), 0u);
}

TEST_F(VirtualCardTest, ABufferTakesOnlyWholeFrames) {
    constexpr std::uint32_t kRate = 1000;
    HWAVEIN handle = openIn(pcm(2, kRate, 16));
    inbox.take();
    Buffer tooSmall(3);   // no 4-byte frame fits: it comes back empty
    Buffer tenBytes(10);  // two frames and a half
    queue(handle, tooSmall);
    queue(handle, tenBytes);
    ASSERT_EQ(MMSYSERR_NOERROR, card.waveInStart(handle));
    // The 3-byte buffer is returned without using up a frame: the 10-byte one behind it still
    // begins at frame 0, as the last comparison of this test shows.
    card.advance(frames(1, kRate));
    EXPECT_EQ(inbox.take(), data(handle, {&tooSmall}));
    // Two frames fill 8 of the 10 bytes. The 2 bytes left cannot hold a frame, so the buffer
    // counts as full and is handed back.
    card.advance(frames(2, kRate) - frames(1, kRate));
    EXPECT_EQ(inbox.take(), data(handle, {&tenBytes}));
    EXPECT_EQ(tooSmall.header.dwBytesRecorded, 0u);
    EXPECT_EQ(tenBytes.header.dwBytesRecorded, 8u);
    EXPECT_EQ(tenBytes.samples16(), card.expectedSamples(0, 0, 2, 2, kRate));
}

TEST_F(VirtualCardTest, ResetHandsBackEveryBufferAtOnceAndARestartGoesOnWithoutABurst) {
    constexpr std::uint32_t kRate = 8000;
    HWAVEIN handle = openIn(pcm(2, kRate, 16));
    inbox.take();
    Buffer a(400), b(400), c(400);
    queue(handle, a);
    queue(handle, b);
    queue(handle, c);
    ASSERT_EQ(MMSYSERR_NOERROR, card.waveInStart(handle));
    // 130 frames fill `a` with 100 and put 30 into `b`; `c` is untouched.
    card.advance(frames(130, kRate));
    EXPECT_EQ(inbox.take(), data(handle, {&a}));

    // Reset returns the part-filled and the empty buffer alike, in queue order. `dwBytesRecorded`
    // tells them apart: 30 frames * 4 = 120 bytes in `b` and 0 in `c`.
    ASSERT_EQ(MMSYSERR_NOERROR, card.waveInReset(handle));
    EXPECT_EQ(card.queuedInputBuffers(0), 0);
    EXPECT_EQ(inbox.take(), data(handle, {&b, &c}));
    EXPECT_EQ(b.header.dwBytesRecorded, 120u);
    EXPECT_EQ(c.header.dwBytesRecorded, 0u);
    EXPECT_EQ(b.header.dwFlags, WHDR_PREPARED | WHDR_DONE);
    EXPECT_EQ(c.header.dwFlags, WHDR_PREPARED | WHDR_DONE);
    EXPECT_EQ(b.samples16(), card.expectedSamples(0, 100, 30, 2, kRate));

    // Time spent stopped is not owed to the next run.
    card.advance(10s);
    Buffer d(400);
    queue(handle, d);
    ASSERT_EQ(MMSYSERR_NOERROR, card.waveInStart(handle));
    // A step of zero delivers whatever is already due without moving the clock. If the 10 stopped
    // seconds had been counted, `d` would fill up here.
    card.advance(0ns);
    EXPECT_TRUE(inbox.take().empty());
    card.advance(frames(100, kRate));
    EXPECT_EQ(inbox.take(), data(handle, {&d}));
    // The signal resumes at frame 130, where capture stopped. Its position follows the frames
    // captured, not the time on the clock.
    EXPECT_EQ(d.samples16(), card.expectedSamples(0, 130, 100, 2, kRate));
    EXPECT_EQ(card.droppedFrames(0), 0u);
}

TEST_F(VirtualCardTest, HeaderMisuseIsRefusedAndChangesNothing) {
    HWAVEIN handle = openIn(pcm(1, 8000, 16));
    inbox.take();
    Buffer buffer(64);
    Buffer other(64);
    // The address of a live object that is not a device, so the card has to look the handle up and
    // cannot accept it merely for being non-null.
    const auto bogus = reinterpret_cast<HWAVEIN>(&buffer);

    EXPECT_EQ(MMSYSERR_INVALHANDLE, card.waveInPrepareHeader(bogus, &buffer.header, kWaveHdrSize));
    // A size other than that of the header is refused even when it is larger, and the flags stay
    // 0.
    EXPECT_EQ(MMSYSERR_INVALPARAM, card.waveInPrepareHeader(handle, &buffer.header, 32 + kWaveHdrSize));
    EXPECT_EQ(buffer.header.dwFlags, 0u);
    EXPECT_EQ(WAVERR_UNPREPARED, card.waveInAddBuffer(handle, &buffer.header, kWaveHdrSize));
    // Unpreparing a header that was never prepared counts as success, so teardown code need not
    // track which headers got that far.
    EXPECT_EQ(MMSYSERR_NOERROR, card.waveInUnprepareHeader(handle, &other.header, kWaveHdrSize));

    queue(handle, buffer);
    // While the card holds the header it can be neither queued again nor unprepared, and the
    // device cannot be closed. Each attempt must leave the flags, the queue and the inbox as they
    // were.
    EXPECT_EQ(WAVERR_STILLPLAYING, card.waveInAddBuffer(handle, &buffer.header, kWaveHdrSize));
    EXPECT_EQ(WAVERR_STILLPLAYING, card.waveInUnprepareHeader(handle, &buffer.header, kWaveHdrSize));
    EXPECT_EQ(WAVERR_STILLPLAYING, card.waveInClose(handle));
    EXPECT_EQ(buffer.header.dwFlags, WHDR_PREPARED | WHDR_INQUEUE);
    EXPECT_EQ(card.queuedInputBuffers(0), 1);
    EXPECT_EQ(card.openInputs(), 1);
    EXPECT_TRUE(inbox.take().empty());

    // A zero length passes preparation but is refused when queued, and the header then stays
    // prepared without being marked as in the queue.
    other.header.dwBufferLength = 0;
    ASSERT_EQ(MMSYSERR_NOERROR, card.waveInPrepareHeader(handle, &other.header, kWaveHdrSize));
    EXPECT_EQ(MMSYSERR_INVALPARAM, card.waveInAddBuffer(handle, &other.header, kWaveHdrSize));
    EXPECT_EQ(other.header.dwFlags, WHDR_PREPARED);

    // The recorder's teardown: reset, unprepare, close.
    ASSERT_EQ(MMSYSERR_NOERROR, card.waveInReset(handle));
    EXPECT_EQ(MMSYSERR_NOERROR, card.waveInUnprepareHeader(handle, &buffer.header, kWaveHdrSize));
    // Unpreparing clears WHDR_PREPARED only; WHDR_DONE remains from the reset.
    EXPECT_EQ(buffer.header.dwFlags, WHDR_DONE);
    EXPECT_EQ(MMSYSERR_NOERROR, card.waveInClose(handle));
    // The inbox was empty before the reset, so this is everything the teardown posts: the buffer
    // first, then the close.
    EXPECT_EQ(inbox.take(),
              (std::vector<Posted>{{MM_WIM_DATA, wp(handle), lp(buffer)}, {MM_WIM_CLOSE, wp(handle), 0}}));
}

// --- backlog and the clock ---

TEST_F(VirtualCardTest, FramesWaitWhileNoBufferIsQueuedAndNoneIsLost) {
    constexpr std::uint32_t kRate = 8000;
    HWAVEIN handle = openIn(pcm(2, kRate, 16));
    inbox.take();
    ASSERT_EQ(MMSYSERR_NOERROR, card.waveInStart(handle));
    // One second at 8000 Hz makes 8000 frames due with no buffer to put them in.
    card.advance(1s);
    Buffer a(16000), b(16000), c(16000);  // 4000 frames each
    queue(handle, a);
    queue(handle, b);
    queue(handle, c);
    // The waiting frames are shared out at once: 4000 to `a`, 4000 to `b`, and nothing is left for
    // `c`, which stays queued.
    card.advance(0ns);
    EXPECT_EQ(inbox.take(), data(handle, {&a, &b}));
    EXPECT_EQ(c.header.dwBytesRecorded, 0u);
    auto recorded = a.samples16();
    const auto second = b.samples16();
    recorded.insert(recorded.end(), second.begin(), second.end());
    EXPECT_EQ(recorded, card.expectedSamples(0, 0, 8000, 2, kRate));
    EXPECT_EQ(card.droppedFrames(0), 0u);
    // `c` is still queued here. The Buffers are locals and end before the fixture's card does, so
    // the reset makes the card let go of `c` first.
    ASSERT_EQ(MMSYSERR_NOERROR, card.waveInReset(handle));
}

TEST_F(VirtualCardTest, ABacklogPastTheLimitDropsTheOldestFrames) {
    constexpr std::uint32_t kRate = 1000;
    HWAVEIN handle = openIn(pcm(1, kRate, 16));
    inbox.take();
    ASSERT_EQ(MMSYSERR_NOERROR, card.waveInStart(handle));
    // Two seconds more than the limit at 1000 Hz are 2000 frames too many, and the count of
    // dropped frames is exactly that.
    card.advance(std::chrono::seconds(VirtualCard::kMaxBacklogSeconds + 2));
    EXPECT_EQ(card.droppedFrames(0), 2000u);

    // Room for 5000 mono frames. The buffer must fill from the backlog alone, so the test relies
    // on `kMaxBacklogSeconds` being at least 5.
    Buffer buffer(2 * 5000);
    queue(handle, buffer);
    card.advance(0ns);
    EXPECT_EQ(inbox.take(), data(handle, {&buffer}));
    // The first frame delivered is number 2000: the oldest were dropped, and what remains follows
    // on without a gap.
    EXPECT_EQ(buffer.samples16(), card.expectedSamples(0, 2000, 5000, 1, kRate));
}

TEST(VirtualCardClock, CountsFramesExactlyOverManyHours) {
    VirtualCard card(cardWith(VirtualSignal{}), VirtualCard::ClockMode::Manual);
    const WAVEFORMATEX format = pcm(2, 65535, 16);
    HWAVEIN handle = nullptr;
    ASSERT_EQ(MMSYSERR_NOERROR, card.waveInOpen(&handle, 0, &format, nullptr, 0, 0));
    ASSERT_EQ(MMSYSERR_NOERROR, card.waveInStart(handle));
    // A hundred hours are 3.6e14 ns; times 65535 that is about 2.36e19, more than 64 bits can
    // hold, so a plain product of nanoseconds and rate would overflow. The extra nanosecond is far
    // shorter than a frame of about 15259 ns and must not add one.
    card.advance(100h + 1ns);
    const std::uint64_t due = 100ull * 3600 * 65535;
    // No buffer was ever queued, so whatever does not fit in the backlog was dropped. This makes
    // the number of dropped frames a direct check of the total counted.
    EXPECT_EQ(card.droppedFrames(0), due - VirtualCard::kMaxBacklogSeconds * 65535ull);
}

struct DurationCase {
    std::uint64_t frames;
    std::uint32_t rate;
    std::int64_t nanos;
};

TEST(VirtualCardClock, DurationOfFramesIsTheShortestStepThatBringsThem) {
    // A frame at 44100 Hz takes 22675.7 ns and so needs 22676; a third of a second needs
    // 333,333,334. The last case adds one frame to a hundred hours: 15259.02 ns, rounded up to
    // 15260. Durations that come out whole are not raised.
    for (const DurationCase& c :
         {DurationCase{0, 44100, 0}, DurationCase{1, 44100, 22676}, DurationCase{44100, 44100, 1'000'000'000},
          DurationCase{3, 3, 1'000'000'000}, DurationCase{1, 3, 333'333'334},
          DurationCase{100ull * 3600 * 65535 + 1, 65535, 360'000'000'015'260}}) {
        EXPECT_EQ(VirtualCard::durationOfFrames(c.frames, c.rate).count(), c.nanos) << c.frames << " @ " << c.rate;
    }
    // Stepping one frame at a time brings one frame per step.
    VirtualCard card(cardWith(rampSignal()), VirtualCard::ClockMode::Manual);
    const WAVEFORMATEX format = pcm(1, 44100, 16);
    Buffer buffer(2 * 1000);
    recordInto(card, format, buffer);
    // Rounding up adds about 0.26 ns per step, some 263 ns after 1000 steps, which is still far
    // below one frame. The count therefore neither lags nor runs ahead.
    for (DWORD i = 1; i <= 1000; ++i) {
        card.advance(VirtualCard::durationOfFrames(1, 44100));
        // `dwBytesRecorded` grows while the buffer is still queued, by 2 bytes per mono frame, so
        // progress can be read before the hand-back.
        ASSERT_EQ(buffer.header.dwBytesRecorded, 2 * i);
    }
}

// --- unplugging ---

TEST_F(VirtualCardTest, UnpluggingHandsBackBuffersAndRefusesFurtherCapture) {
    const WAVEFORMATEX format = pcm(1, 8000, 16);
    HWAVEIN handle = openIn(format);
    inbox.take();
    Buffer a(100), b(100);
    queue(handle, a);
    queue(handle, b);
    ASSERT_EQ(MMSYSERR_NOERROR, card.waveInStart(handle));
    card.advance(frames(10, 8000));

    // Ten frames were captured, so `a` returns with 20 of its 100 bytes and `b` returns empty,
    // both without a further step of the clock.
    card.unplugInput(0);
    EXPECT_EQ(inbox.take(), data(handle, {&a, &b}));
    EXPECT_EQ(a.header.dwBytesRecorded, 20u);
    // The header of `a` is still prepared and no longer queued, so the refusal is due to the
    // missing device and not to the header.
    EXPECT_EQ(MMSYSERR_NODRIVER, card.waveInAddBuffer(handle, &a.header, kWaveHdrSize));
    EXPECT_EQ(MMSYSERR_NODRIVER, card.waveInStart(handle));
    HWAVEIN again = nullptr;
    EXPECT_EQ(MMSYSERR_NODRIVER, card.waveInOpen(&again, 0, &format, inbox.hwnd(), 0, kOpenFlags));
    // Reset, unprepare and close still succeed on an unplugged device, so a recorder can use its
    // normal teardown and free the handle.
    EXPECT_EQ(MMSYSERR_NOERROR, card.waveInReset(handle));
    EXPECT_EQ(MMSYSERR_NOERROR, card.waveInUnprepareHeader(handle, &a.header, kWaveHdrSize));
    EXPECT_EQ(MMSYSERR_NOERROR, card.waveInClose(handle));
    EXPECT_EQ(card.openInputs(), 0);
}

// --- faults ---

struct FaultCase {
    VirtualCard::FaultRepeat repeat;
    // The number of calls that go through before the fault takes effect: with 2, the third call is
    // the first to fail.
    unsigned afterCalls;
    std::vector<MMRESULT> results;  // of consecutive prepares
};

TEST_F(VirtualCardTest, InjectedFaultsFireAfterTheirCallsOnceOrAlways) {
    using R = VirtualCard::FaultRepeat;
    constexpr MMRESULT F = MMSYSERR_NOMEM;
    constexpr MMRESULT ok = MMSYSERR_NOERROR;
    HWAVEIN handle = openIn(pcm(1, 8000, 16));
    // `Once` with 2 gives ok, ok, F, ok, as the fault is used up by the third call. `Always` with
    // 1 gives ok, F, F, F, as it stays until cleared.
    for (const FaultCase& c : {FaultCase{R::Once, 0, {F, ok, ok, ok}}, FaultCase{R::Always, 0, {F, F, F, F}},
                               FaultCase{R::Once, 2, {ok, ok, F, ok}}, FaultCase{R::Always, 1, {ok, F, F, F}}}) {
        // An `Always` fault from the previous case would otherwise still be in force for this one.
        card.clearFaults();
        card.injectFault("waveInPrepareHeader", F, c.repeat, c.afterCalls);
        // Call counts run on through all the cases, so only the difference is checked. It is 4
        // each time because failed calls count too.
        const unsigned before = card.callCount("waveInPrepareHeader");
        std::vector<MMRESULT> results;
        for (int i = 0; i < 4; ++i) {
            Buffer buffer(8);
            results.push_back(card.waveInPrepareHeader(handle, &buffer.header, kWaveHdrSize));
            // A failed call leaves the header as it was.
            EXPECT_EQ(buffer.header.dwFlags, results.back() == ok ? WHDR_PREPARED : 0u);
        }
        EXPECT_EQ(results, c.results) << "afterCalls " << c.afterCalls;
        EXPECT_EQ(card.callCount("waveInPrepareHeader"), before + 4);
    }
    card.clearFaults();
    Buffer buffer(8);
    EXPECT_EQ(ok, card.waveInPrepareHeader(handle, &buffer.header, kWaveHdrSize));
}

TEST_F(VirtualCardTest, AFailedCallLeavesTheDeviceAsItWas) {
    const WAVEFORMATEX format = pcm(1, 8000, 16);
    // Without further arguments a fault hits the very next call and is then gone, which is why the
    // plain `openIn` below succeeds.
    card.injectFault("waveInOpen", MMSYSERR_ALLOCATED);
    HWAVEIN handle = nullptr;
    EXPECT_EQ(MMSYSERR_ALLOCATED, card.waveInOpen(&handle, 0, &format, inbox.hwnd(), 0, kOpenFlags));
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(card.openInputs(), 0);
    EXPECT_TRUE(inbox.take().empty());

    handle = openIn(format);
    Buffer buffer(8);
    ASSERT_EQ(MMSYSERR_NOERROR, card.waveInPrepareHeader(handle, &buffer.header, kWaveHdrSize));
    // A failed queue call must not mark the header as queued, otherwise the retry further down
    // would be answered with WAVERR_STILLPLAYING.
    card.injectFault("waveInAddBuffer", MMSYSERR_ERROR);
    EXPECT_EQ(MMSYSERR_ERROR, card.waveInAddBuffer(handle, &buffer.header, kWaveHdrSize));
    EXPECT_EQ(buffer.header.dwFlags, WHDR_PREPARED);
    EXPECT_EQ(card.queuedInputBuffers(0), 0);

    card.injectFault("waveInStart", MMSYSERR_NODRIVER);
    EXPECT_EQ(MMSYSERR_NODRIVER, card.waveInStart(handle));
    ASSERT_EQ(MMSYSERR_NOERROR, card.waveInAddBuffer(handle, &buffer.header, kWaveHdrSize));
    // The start failed, so a second on the clock brings no frames to the queued buffer. Had the
    // card started in spite of the error, all 8 bytes would be filled.
    card.advance(1s);
    EXPECT_EQ(buffer.header.dwBytesRecorded, 0u);  // still not started

    // The queued buffer has to come back first, because a close with buffers outstanding is
    // refused and the second close below could not succeed.
    ASSERT_EQ(MMSYSERR_NOERROR, card.waveInReset(handle));
    card.injectFault("waveInClose", MMSYSERR_ERROR);
    // Throws away the open message and the buffer returned by the reset, which leaves the close
    // message to be checked alone.
    inbox.take();
    // After the failed close the handle stays valid and the device open, so calling close again is
    // the way to recover. Only the successful attempt posts a message.
    EXPECT_EQ(MMSYSERR_ERROR, card.waveInClose(handle));
    EXPECT_EQ(card.openInputs(), 1);
    EXPECT_EQ(MMSYSERR_NOERROR, card.waveInClose(handle));
    EXPECT_EQ(inbox.take(), (std::vector<Posted>{{MM_WIM_CLOSE, wp(handle), 0}}));
}

TEST_F(VirtualCardTest, CallLogNamesEveryCallInOrderAndUnknownNamesAreRejected) {
    card.setCallLog(true);
    HWAVEIN handle = openIn(pcm(1, 8000, 16));
    // The failing start still appears in the log and in the count: a call is recorded whether or
    // not it succeeds.
    card.injectFault("waveInStart", MMSYSERR_ERROR);
    EXPECT_EQ(MMSYSERR_ERROR, card.waveInStart(handle));
    EXPECT_EQ(MMSYSERR_NOERROR, card.waveInClose(handle));
    EXPECT_EQ(card.callLog(), (std::vector<std::string>{"waveInOpen", "waveInStart", "waveInClose"}));
    EXPECT_EQ(card.callCount("waveInStart"), 1u);
    EXPECT_EQ(card.callCount("waveOutWrite"), 0u);
    // A misspelt name throws instead of setting up a fault that could never fire, so a typing
    // error in a test does not go unnoticed. Names are matched with their case, as the lower-case
    // example shows.
    EXPECT_THROW(card.injectFault("waveInStrat", MMSYSERR_ERROR), std::invalid_argument);
    EXPECT_THROW((void)card.callCount("waveinstart"), std::invalid_argument);
}

// --- output ---

class VirtualCardOutputTest : public VirtualCardTest {
protected:
    HWAVEOUT openOut(const WAVEFORMATEX& format) {
        HWAVEOUT handle = nullptr;
        EXPECT_EQ(MMSYSERR_NOERROR, card.waveOutOpen(&handle, 0, &format, inbox.hwnd(), 0, kOpenFlags));
        return handle;
    }
    // Prepares the header on every call, also when it is still prepared from an earlier round: the
    // first output test writes `a` twice this way. As in `queue`, a failed ASSERT ends only the
    // helper.
    void write(HWAVEOUT handle, Buffer& buffer) {
        ASSERT_EQ(MMSYSERR_NOERROR, card.waveOutPrepareHeader(handle, &buffer.header, kWaveHdrSize));
        ASSERT_EQ(MMSYSERR_NOERROR, card.waveOutWrite(handle, &buffer.header, kWaveHdrSize));
    }
    static Posted done(HWAVEOUT handle, const Buffer& buffer) { return {MM_WOM_DONE, wp(handle), lp(buffer)}; }
};

TEST_F(VirtualCardOutputTest, HeadersPlayAtTheOutputRateInTheOrderWritten) {
    constexpr std::uint32_t kRate = 1000;
    // One byte per frame at 1000 Hz, so a 100-byte buffer plays for 100 ms.
    HWAVEOUT handle = openOut(pcm(1, kRate, 8));
    EXPECT_EQ(inbox.take(), (std::vector<Posted>{{MM_WOM_OPEN, wp(handle), 0}}));
    Buffer a(100), b(100);
    Buffer unprepared(100);
    EXPECT_EQ(WAVERR_UNPREPARED, card.waveOutWrite(handle, &unprepared.header, kWaveHdrSize));
    write(handle, a);
    write(handle, b);
    EXPECT_EQ(WAVERR_STILLPLAYING, card.waveOutWrite(handle, &a.header, kWaveHdrSize));

    card.advance(frames(99, kRate));
    EXPECT_TRUE(inbox.take().empty());
    card.advance(frames(100, kRate) - frames(99, kRate));
    EXPECT_EQ(inbox.take(), (std::vector<Posted>{done(handle, a)}));
    EXPECT_EQ(a.header.dwFlags, WHDR_PREPARED | WHDR_DONE);
    // `b` starts the moment `a` ends, so it is finished at frame 200, not 100 frames after some
    // later point.
    card.advance(frames(100, kRate));
    EXPECT_EQ(inbox.take(), (std::vector<Posted>{done(handle, b)}));

    // Time with nothing queued is an underrun: a later header plays from when it is written.
    card.advance(10s);
    // After the idle 10 seconds the buffer still takes its full 100 frames. If idle time were
    // credited to it, it would be done at the first step.
    write(handle, a);
    card.advance(frames(99, kRate));
    EXPECT_TRUE(inbox.take().empty());
    card.advance(frames(1, kRate));
    EXPECT_EQ(inbox.take(), (std::vector<Posted>{done(handle, a)}));

    EXPECT_EQ(MMSYSERR_NOERROR, card.waveOutUnprepareHeader(handle, &a.header, kWaveHdrSize));
    // `b` is still prepared at this point, and that does not prevent closing; only headers still
    // queued do.
    EXPECT_EQ(MMSYSERR_NOERROR, card.waveOutClose(handle));
    EXPECT_EQ(inbox.take(), (std::vector<Posted>{{MM_WOM_CLOSE, wp(handle), 0}}));
    EXPECT_EQ(card.openOutputs(), 0);
}

TEST_F(VirtualCardOutputTest, ResetHandsBackEveryHeaderAtOnce) {
    HWAVEOUT handle = openOut(pcm(2, 8000, 16));
    inbox.take();
    Buffer a(400), b(400), c(400);
    write(handle, a);
    write(handle, b);
    write(handle, c);
    // Half of `a` has played. The device still owns all three headers, so it refuses both to close
    // and to unprepare one further back in the queue.
    card.advance(frames(50, 8000));
    EXPECT_EQ(WAVERR_STILLPLAYING, card.waveOutClose(handle));
    EXPECT_EQ(WAVERR_STILLPLAYING, card.waveOutUnprepareHeader(handle, &b.header, kWaveHdrSize));
    EXPECT_TRUE(inbox.take().empty());

    // The half-played header is returned like the two waiting ones, in the order written.
    ASSERT_EQ(MMSYSERR_NOERROR, card.waveOutReset(handle));
    EXPECT_EQ(inbox.take(), (std::vector<Posted>{done(handle, a), done(handle, b), done(handle, c)}));
    EXPECT_EQ(c.header.dwFlags, WHDR_PREPARED | WHDR_DONE);
    // The times at which the headers would have ended pass without a second message for any of
    // them.
    card.advance(1s);
    EXPECT_TRUE(inbox.take().empty());
    EXPECT_EQ(MMSYSERR_NOERROR, card.waveOutClose(handle));
    EXPECT_EQ(MMSYSERR_INVALHANDLE, card.waveOutReset(handle));
}

TEST(VirtualCardOutput, CapabilitiesOfTheDefaultCardAndOfALongName) {
    VirtualCard standard(VirtualCardDescription::defaultCard(), VirtualCard::ClockMode::Manual);
    WAVEOUTCAPSA caps;
    // With the structure filled with 0x7F, a field the call did not write would show up as a large
    // value; that gives the checks for 0 below their meaning.
    std::memset(&caps, 0x7F, sizeof caps);
    ASSERT_EQ(MMSYSERR_NOERROR, standard.waveOutGetDevCapsA(WAVE_MAPPER, &caps, sizeof caps));
    EXPECT_STREQ(caps.szPname, "Gainbird Virtual Line In");
    // The twelve low bits stand for the standard formats from WAVE_FORMAT_1M08 to
    // WAVE_FORMAT_4S16: three rates, mono and stereo, 8 and 16 bits.
    EXPECT_EQ(caps.dwFormats, 0x0FFFu);
    EXPECT_EQ(caps.dwSupport, WAVECAPS_VOLUME | WAVECAPS_LRVOLUME);
    EXPECT_EQ(caps.wChannels, 2);
    EXPECT_EQ(caps.wMid, 0);
    EXPECT_EQ(caps.vDriverVersion, 0u);
    EXPECT_EQ(standard.waveInGetNumDevs(), 1u);
    EXPECT_EQ(standard.description().inputs.at(0).signal.kind, VirtualSignal::Kind::TestSignal);
    DWORD volume = 0;
    EXPECT_EQ(MMSYSERR_NOERROR, standard.waveOutSetVolume(0, 0x40004000));
    EXPECT_EQ(MMSYSERR_NOERROR, standard.waveOutGetVolume(0, &volume));
    EXPECT_EQ(volume, 0x40004000u);

    VirtualCardDescription description;
    VirtualOutput output;
    // `szPname` has room for 32 characters including the terminator, so a name of 40 must be cut
    // to 31 and still end properly.
    output.name = std::string(40, 'x');
    output.formats = WAVE_FORMAT_4S16;
    output.support = 0;
    description.outputs.push_back(output);
    VirtualCard card(description, VirtualCard::ClockMode::Manual);
    ASSERT_EQ(MMSYSERR_NOERROR, card.waveOutGetDevCapsA(0, &caps, sizeof caps));
    EXPECT_EQ(std::string(caps.szPname), std::string(31, 'x'));
    EXPECT_EQ(caps.dwFormats, WAVE_FORMAT_4S16);
    EXPECT_EQ(caps.dwSupport, 0u);
    // A structure even one byte short is refused rather than filled in part.
    EXPECT_EQ(MMSYSERR_INVALPARAM, card.waveOutGetDevCapsA(0, &caps, sizeof caps - 1));
    EXPECT_EQ(MMSYSERR_BADDEVICEID, card.waveOutGetDevCapsA(1, &caps, sizeof caps));
}

struct VolumeCase {
    VirtualOutput::Volume mode;
    MMRESULT getResult;
    MMRESULT setResult;
    DWORD afterSet;       // what a read gives after setting 0x12345678
    DWORD afterExternal;  // and after another program set 0x0000FFFF
};

TEST(VirtualCardOutput, VolumeIsControllableFixedOrAbsent) {
    using V = VirtualOutput::Volume;
    // A fixed volume accepts a set call and reports success, yet keeps its 0x80008000; only the
    // outside change moves it. An absent volume refuses both calls, and 0xDEAD shows that the
    // caller's variable is left alone.
    for (const VolumeCase& c : {VolumeCase{V::Controllable, MMSYSERR_NOERROR, MMSYSERR_NOERROR, 0x12345678, 0x0000FFFF},
                                VolumeCase{V::Fixed, MMSYSERR_NOERROR, MMSYSERR_NOERROR, 0x80008000, 0x0000FFFF},
                                VolumeCase{V::None, MMSYSERR_NOTSUPPORTED, MMSYSERR_NOTSUPPORTED, 0xDEAD, 0xDEAD}}) {
        VirtualCardDescription description;
        VirtualOutput output;
        output.volume = c.mode;
        output.initialVolume = 0x80008000;
        description.outputs.push_back(output);
        VirtualCard card(description, VirtualCard::ClockMode::Manual);
        const int mode = static_cast<int>(c.mode);

        DWORD volume = 0xDEAD;
        EXPECT_EQ(c.setResult, card.waveOutSetVolume(WAVE_MAPPER, 0x12345678)) << mode;
        EXPECT_EQ(c.getResult, card.waveOutGetVolume(0, &volume)) << mode;
        EXPECT_EQ(volume, c.afterSet) << mode;
        // Changes the level without going through `waveOutSetVolume`, so it also reaches an output
        // whose volume is fixed for callers.
        card.setOutputVolumeExternally(0, 0x0000FFFF);
        volume = 0xDEAD;
        EXPECT_EQ(c.getResult, card.waveOutGetVolume(0, &volume)) << mode;
        EXPECT_EQ(volume, c.afterExternal) << mode;
        EXPECT_EQ(MMSYSERR_BADDEVICEID, card.waveOutGetVolume(1, &volume)) << mode;
    }
}

// --- what an input delivers ---

struct DeliveryCase {
    const char* name;
    int clipChannels;
    WORD channels;
    WORD bits;
};

class VirtualCardDelivery : public ::testing::TestWithParam<DeliveryCase> {};

TEST_P(VirtualCardDelivery, SamplesComeOutExactlyAtUnityGain) {
    const DeliveryCase& c = GetParam();
    // Edges of the range, both sides of each byte boundary, and a clip of 3 frames so 7 frames loop it.
    const std::vector<std::int16_t> stereo = {-32768, 255, 256, -257, 32767, -1};
    // The mono clip takes the first 3 values and the stereo clip all 6, so both are 3 frames long
    // and the loop arithmetic below serves both.
    const std::vector<std::int16_t> clip(stereo.begin(), stereo.begin() + 3 * c.clipChannels);
    VirtualCard card(cardWith(clipSignal(clip, c.clipChannels)), VirtualCard::ClockMode::Manual);
    const WAVEFORMATEX format = pcm(c.channels, 11025, c.bits);
    Buffer buffer(7u * format.nBlockAlign);
    recordInto(card, format, buffer);
    // Far more than 7 frames are due after a second, but the buffer takes only the 7 it has room
    // for: clip frames 0, 1, 2, 0, 1, 2, 0.
    card.advance(1s);
    ASSERT_EQ(buffer.header.dwBytesRecorded, 7u * format.nBlockAlign);

    // Mono clips feed both channels; a mono request of a stereo clip takes its left channel.
    std::vector<std::int16_t> expected;
    for (int frame = 0; frame < 7; ++frame) {
        // Index of the frame's first value in the clip: frame 4 of a stereo clip is clip frame 1
        // and starts at value 2.
        const std::size_t at = static_cast<std::size_t>(frame % 3) * static_cast<std::size_t>(c.clipChannels);
        expected.push_back(clip[at]);
        if (c.channels == 2) {
            expected.push_back(clip[at + (c.clipChannels == 2 ? 1 : 0)]);
        }
    }
    EXPECT_EQ(card.expectedSamples(0, 0, 7, c.channels, 11025), expected);
    if (c.bits == 16) {
        EXPECT_EQ(buffer.samples16(), expected);
    } else {
        std::vector<std::uint8_t> bytes;
        for (const std::int16_t s : expected) {
            // 8-bit samples are unsigned with silence at 128. Adding 32768 first keeps the
            // division on positive numbers, so it rounds down throughout: -257 gives 126, -1 gives
            // 127, 255 gives 128 and 256 gives 129.
            bytes.push_back(static_cast<std::uint8_t>((s + 32768) / 256));
        }
        EXPECT_EQ(buffer.bytes(), bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(
    VirtualCard, VirtualCardDelivery,
    ::testing::Values(DeliveryCase{"StereoClipStereo16", 2, 2, 16}, DeliveryCase{"StereoClipMono16", 2, 1, 16},
                      DeliveryCase{"MonoClipStereo16", 1, 2, 16}, DeliveryCase{"MonoClipMono16", 1, 1, 16},
                      DeliveryCase{"StereoClipStereo8", 2, 2, 8}, DeliveryCase{"StereoClipMono8", 2, 1, 8},
                      DeliveryCase{"MonoClipStereo8", 1, 2, 8}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(VirtualCardGain, GainAndMuteScaleWhatIsDeliveredAndThePeakMeterSeesIt) {
    // A clip of a single frame repeats at every position, so the expected values do not depend on
    // how much was recorded before.
    VirtualCard card(cardWith(clipSignal({20000, -20000}, 2)), VirtualCard::ClockMode::Manual);
    const WAVEFORMATEX format = pcm(2, 1000, 16);
    HWAVEIN handle = nullptr;
    ASSERT_EQ(MMSYSERR_NOERROR, card.waveInOpen(&handle, 0, &format, nullptr, 0, 0));
    ASSERT_EQ(MMSYSERR_NOERROR, card.waveInStart(handle));
    // Records two stereo frames on the stream that is already running, so each call shows the gain
    // and mute in force at that moment. The lambda returns nothing, which is what allows ASSERT
    // inside it.
    const auto record = [&](std::vector<std::int16_t> expected) {
        Buffer buffer(8);
        ASSERT_EQ(MMSYSERR_NOERROR, card.waveInPrepareHeader(handle, &buffer.header, kWaveHdrSize));
        ASSERT_EQ(MMSYSERR_NOERROR, card.waveInAddBuffer(handle, &buffer.header, kWaveHdrSize));
        card.advance(frames(2, 1000));
        ASSERT_TRUE(buffer.header.dwFlags & WHDR_DONE);
        EXPECT_EQ(buffer.samples16(), expected);
    };

    EXPECT_EQ(card.inputGainLeft(0), 65535);
    record({20000, -20000, 20000, -20000});
    // Reading the peak also resets it. Without this call the 20000 would still be there and hide
    // the lower peak after the gain change.
    EXPECT_EQ(card.takeInputPeak(0).left, 20000);

    // Unity is 65535, so 32768 gives 20000 * 32768 / 65535 = 10000 on the left, and 16384 gives
    // 5000 on the right with its sign kept.
    card.setInputGain(0, 32768, 16384);  // half and a quarter
    EXPECT_EQ(card.inputGainRight(0), 16384);
    record({10000, -5000, 10000, -5000});
    // One call returns both sides and clears both. Peaks are magnitudes, so the right side's -5000
    // reads as 5000.
    const VirtualCard::Peak peak = card.takeInputPeak(0);
    EXPECT_EQ(peak.left, 10000);
    EXPECT_EQ(peak.right, 5000);
    EXPECT_EQ(card.takeInputPeak(0).left, 0);  // taken

    card.setInputMute(0, true);
    EXPECT_TRUE(card.inputMuted(0));
    record({0, 0, 0, 0});
    EXPECT_EQ(card.takeInputPeak(0).right, 0);
    // `expectedSamples` applies the gain and mute set at the time of the call, so a test that
    // changes them has to fetch its expectation beforehand.
    EXPECT_EQ(card.expectedSamples(0, 0, 1, 2, 1000), (std::vector<std::int16_t>{0, 0}));
}

TEST(VirtualCardGain, AnEightBitPeakIsTheSixteenBitValueAndMonoFeedsBothSides) {
    VirtualCard card(cardWith(clipSignal({1000, 9}, 2)), VirtualCard::ClockMode::Manual);
    const WAVEFORMATEX format = pcm(1, 1000, 8);
    Buffer buffer(1);
    recordInto(card, format, buffer);
    card.advance(1s);
    // (1000 + 32768) / 256 rounds down to 131, that is 128 + 3.
    EXPECT_EQ(buffer.bytes(), std::vector<std::uint8_t>{131});  // 1000 >> 8 is 3
    const VirtualCard::Peak peak = card.takeInputPeak(0);
    // The meter reads the value before it is cut to 8 bits; measured afterwards it would be 3 *
    // 256 = 768. The clip's right value of 9 has no part in a mono recording, so both sides show
    // the left.
    EXPECT_EQ(peak.left, 1000);
    EXPECT_EQ(peak.right, 1000);
}

// --- signals ---

struct Stats {
    int maxLeft = 0;
    int maxRight = 0;
    int crossings = 0;  // sign changes on the left
};

// Expects interleaved stereo. Samples are widened to int before abs, so -32768 counts as 32768, a
// value that 16 bits could not hold; a maximum can therefore lie one above 32767.
Stats statsOf(const std::vector<std::int16_t>& stereo) {
    Stats s;
    for (std::size_t i = 0; i + 1 < stereo.size(); i += 2) {
        s.maxLeft = std::max(s.maxLeft, std::abs(int{stereo[i]}));
        s.maxRight = std::max(s.maxRight, std::abs(int{stereo[i + 1]}));
        // Index i - 2 is the previous sample on the left. Zero counts as positive, so a wave that
        // touches zero on its way through is counted once, not twice.
        if (i >= 2 && (stereo[i] >= 0) != (stereo[i - 2] >= 0)) {
            ++s.crossings;
        }
    }
    return s;
}

VirtualSignal signalOf(VirtualSignal::Kind kind) {
    VirtualSignal signal;
    signal.kind = kind;
    return signal;
}

TEST(VirtualCardSignal, SineAndSquareHaveTheirFrequencyAndPerChannelAmplitude) {
    VirtualSignal sine = signalOf(VirtualSignal::Kind::Sine);
    sine.frequency = 1000;
    sine.amplitude = 0.5;
    sine.rightAmplitude = 0.1;
    VirtualCard sineCard(cardWith(sine), VirtualCard::ClockMode::Manual);
    // One second of 1000 Hz changes sign twice per cycle, about 2000 times. The peaks are 0.5 *
    // 32767 = 16384 and 0.1 * 32767 = 3277, each rounded.
    const Stats s = statsOf(sineCard.expectedSamples(0, 0, 48000, 2, 48000));
    EXPECT_NEAR(s.maxLeft, 16384, 2);
    EXPECT_NEAR(s.maxRight, 3277, 2);
    EXPECT_NEAR(s.crossings, 2000, 2);

    VirtualSignal square = signalOf(VirtualSignal::Kind::Square);
    square.frequency = 100;
    square.amplitude = 0.25;
    VirtualCard squareCard(cardWith(square), VirtualCard::ClockMode::Manual);
    // At 8000 Hz a 100 Hz period lasts 80 frames, so the level has to flip exactly after 40. The
    // amplitude is 0.25 * 32767, rounded to 8192.
    const auto samples = squareCard.expectedSamples(0, 0, 80, 1, 8000);  // one period
    EXPECT_EQ(std::count(samples.begin(), samples.begin() + 40, std::int16_t{8192}), 40);
    EXPECT_EQ(std::count(samples.begin() + 40, samples.end(), std::int16_t{-8192}), 40);
}

// The card makes one period of a tone once and copies it block after block: what it delivers over several
// periods, across a gain change in the middle of a period, is the tone itself (within a rounding step) and
// exactly what expectedSamples says.
TEST(VirtualCardSignal, ATonesPeriodCopiedBlockByBlockIsTheToneItself) {
    constexpr std::uint32_t kRate = 44100;
    constexpr std::uint64_t kPeriod = 2205;  // 440 Hz at 44.1 kHz: 22 cycles in 2205 frames
    // 5000 is two periods of 2205 and 590 frames more, so the new gain starts inside the third
    // period.
    constexpr std::uint64_t kFirst = 5000;   // frames before the gain changes, not a whole number of periods
    constexpr std::uint64_t kSecond = 3 * kPeriod + 77;
    VirtualSignal sine = signalOf(VirtualSignal::Kind::Sine);
    sine.frequency = 440;
    sine.amplitude = 0.5;
    VirtualCard card(cardWith(sine), VirtualCard::ClockMode::Manual);
    const WAVEFORMATEX format = pcm(2, kRate, 16);
    Buffer first(kFirst * 4);
    Buffer second(kSecond * 4);
    HWAVEIN handle = recordInto(card, format, first);
    // Queued after the start but before the clock moves, so no frame falls between the two
    // buffers.
    ASSERT_EQ(MMSYSERR_NOERROR, card.waveInPrepareHeader(handle, &second.header, kWaveHdrSize));
    ASSERT_EQ(MMSYSERR_NOERROR, card.waveInAddBuffer(handle, &second.header, kWaveHdrSize));
    card.advance(frames(kFirst, kRate));
    ASSERT_EQ(first.header.dwBytesRecorded, kFirst * 4);
    // Must be fetched before the gain changes, since the expectation is always computed with the
    // current gain.
    const auto expectedFirst = card.expectedSamples(0, 0, kFirst, 2, kRate);
    card.setInputGain(0, 32768, 16384);
    // The 6692 frames come as six blocks of 1000 and one of 692. None of the blocks is a whole
    // period, so the copying has to resume in mid-period each time.
    for (std::uint64_t done = kFirst; done < kFirst + kSecond; done += 1000) {  // blocks that end anywhere
        card.advance(frames(std::min<std::uint64_t>(1000, kFirst + kSecond - done), kRate));
    }
    ASSERT_EQ(second.header.dwBytesRecorded, kSecond * 4);
    EXPECT_EQ(first.samples16(), expectedFirst);
    EXPECT_EQ(second.samples16(), card.expectedSamples(0, kFirst, kSecond, 2, kRate));

    // Computes the tone independently of the card, from the frame number since the start of
    // capture, so a slip in phase at the gain change would show as well.
    const auto tone = [](std::uint64_t frame, double gain) {
        const double value = 0.5 * std::sin(2.0 * 3.14159265358979323846 * 440.0 * static_cast<double>(frame) / kRate);
        return static_cast<int>(std::lround(value * gain * 32767.0));
    };
    // Counts the samples on both channels that are more than one step away from the tone. A count
    // gives a single result instead of thousands of failures.
    const auto farFromTone = [&](const std::vector<std::int16_t>& samples, std::uint64_t from, double left,
                                 double right) {
        int far = 0;
        for (std::size_t i = 0; i < samples.size() / 2; ++i) {
            far += std::abs(samples[2 * i] - tone(from + i, left)) > 1 ? 1 : 0;
            far += std::abs(samples[2 * i + 1] - tone(from + i, right)) > 1 ? 1 : 0;
        }
        return far;
    };
    EXPECT_EQ(farFromTone(first.samples16(), 0, 1.0, 1.0), 0);
    // The gains are fractions of 65535, as the card applies them. Starting at `kFirst` demands
    // that the phase runs on through the change.
    EXPECT_EQ(farFromTone(second.samples16(), kFirst, 32768.0 / 65535.0, 16384.0 / 65535.0), 0);
    ASSERT_EQ(MMSYSERR_NOERROR, card.waveInReset(handle));
    ASSERT_EQ(MMSYSERR_NOERROR, card.waveInClose(handle));
}

TEST(VirtualCardSignal, BurstsRiseAboveFullScaleAtTheEndOfEachPeriod) {
    VirtualSignal bursts = signalOf(VirtualSignal::Kind::Bursts);
    bursts.frequency = 100;
    bursts.amplitude = 0.1;
    bursts.burstAmplitude = 1.5;
    bursts.burstSeconds = 0.25;
    bursts.periodSeconds = 1.0;
    VirtualCard card(cardWith(bursts), VirtualCard::ClockMode::Manual);
    const auto samples = card.expectedSamples(0, 0, 16000, 2, 8000);
    for (int second = 0; second < 2; ++second) {
        // One period is 8000 frames, or 16000 interleaved values. The burst takes the last
        // quarter, so the first 6000 frames are quiet and the remaining 2000 loud.
        const auto begin = samples.begin() + second * 16000;
        const Stats quiet = statsOf({begin, begin + 2 * 6000});
        const Stats loud = statsOf({begin + 2 * 6000, begin + 16000});
        EXPECT_NEAR(quiet.maxLeft, 3277, 2);
        // An amplitude of 1.5 would reach about 49150, beyond 16 bits, so the wave must be held at
        // the limit rather than wrap round. The right side is just as loud because no separate
        // amplitude was set for it.
        EXPECT_GE(loud.maxLeft, 32767);  // at the edge of the range, on either side
        EXPECT_GE(loud.maxRight, 32767);
    }
}

TEST(VirtualCardSignal, TestSignalSweepsAndClipsOnlyNowAndThen) {
    VirtualCard card(VirtualCardDescription::defaultCard(), VirtualCard::ClockMode::Manual);
    constexpr std::uint32_t kRate = 8000;
    const auto samples =
        card.expectedSamples(0, 0, static_cast<std::uint64_t>(SignalGenerator::kTestSweepSeconds) * kRate, 2, kRate);
    int quietBlocks = 0;
    int clippedBlocks = 0;
    int blocks = 0;
    // 2 * 8000 / 10 = 1600 values, which is 800 frames. Short blocks are needed because a maximum
    // over the whole sweep would show only its loudest moment.
    for (std::size_t at = 0; at < samples.size(); at += 2 * kRate / 10, ++blocks) {  // 0.1 s blocks
        const Stats block = statsOf({samples.begin() + static_cast<std::ptrdiff_t>(at),
                                     samples.begin() + static_cast<std::ptrdiff_t>(at + 2 * kRate / 10)});
        // Below 3277, about a tenth of full scale, a block counts as quiet; at 32767 or above it
        // has reached the limit.
        quietBlocks += block.maxLeft < 3277 ? 1 : 0;
        clippedBlocks += block.maxLeft >= 32767 ? 1 : 0;
    }
    EXPECT_GT(quietBlocks, 0);
    EXPECT_GT(clippedBlocks, 0);
    // Fewer than one block in five may clip, compared by multiplication so that integer division
    // loses nothing.
    EXPECT_LT(clippedBlocks * 5, blocks);  // clipping is the exception
}

// --- WAV files ---

QByteArray wavBytes(WORD channels, DWORD rate, WORD bits, const QByteArray& data, bool finished = true) {
    QByteArray bytes("RIFF");
    // Writes the lowest byte first, as RIFF requires, whatever the byte order of the host.
    const auto put32 = [&bytes](DWORD v) {
        for (int i = 0; i < 4; ++i) {
            bytes.append(static_cast<char>((v >> (8 * i)) & 0xFF));
        }
    };
    const auto put16 = [&bytes](WORD v) {
        bytes.append(static_cast<char>(v & 0xFF));
        bytes.append(static_cast<char>(v >> 8));
    };
    put32(finished ? static_cast<DWORD>(36 + data.size()) : 0);
    bytes.append("WAVEfmt ");
    put32(16);
    const auto align = static_cast<WORD>(channels * bits / 8);
    put16(WAVE_FORMAT_PCM);
    put16(channels);
    put32(rate);
    put32(rate * align);
    put16(align);
    put16(bits);
    bytes.append("LIST");  // a chunk the reader must step over
    put32(3);
    bytes.append("abc");
    // RIFF chunks start at even offsets, and the filler byte after an odd-sized chunk is not part
    // of its size. A reader that moved on by just 3 bytes would miss the data chunk.
    bytes.append('\0');
    bytes.append("data");
    // An unfinished file has 0 here although samples follow, so its length cannot be taken from
    // the header.
    put32(finished ? static_cast<DWORD>(data.size()) : 0);
    bytes.append(data);
    return bytes;
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // The QFile closes as it goes out of scope, which flushes the contents, so the file is
    // complete once the caller has its path.
    return path;
}

VirtualSignal wavSignal(const QString& path) {
    VirtualSignal signal = signalOf(VirtualSignal::Kind::WavFile);
    signal.wavPath = path.toStdString();
    return signal;
}

TEST(VirtualCardWav, FilesAreReadLoopedAndTakenAtTheirOwnRate) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // 16-bit stereo: frames (1000, -1000), (-32768, 32767).
    const QByteArray stereo16("\xE8\x03\x18\xFC\x00\x80\xFF\x7F", 8);
    VirtualCard stereo(cardWith(wavSignal(writeFile(dir, "s16.wav", wavBytes(2, 8000, 16, stereo16)))),
                       VirtualCard::ClockMode::Manual);
    EXPECT_EQ(stereo.expectedSamples(0, 0, 3, 2, 8000),
              (std::vector<std::int16_t>{1000, -1000, -32768, 32767, 1000, -1000}));
    // At twice the file's rate each file frame comes twice.
    EXPECT_EQ(stereo.expectedSamples(0, 0, 4, 1, 16000), (std::vector<std::int16_t>{1000, 1000, -32768, -32768}));

    // 8-bit mono of an unfinished recording (sizes 0): delivered as 8 bits it is the file's bytes again.
    const QByteArray mono8("\x00\x7F\x80\xFF", 4);
    VirtualCard mono(cardWith(wavSignal(writeFile(dir, "u8.wav", wavBytes(1, 11025, 8, mono8, false)))),
                     VirtualCard::ClockMode::Manual);
    const WAVEFORMATEX format = pcm(1, 11025, 8);
    Buffer buffer(4);
    recordInto(mono, format, buffer);
    mono.advance(1s);
    // All four bytes arrive although both sizes in the file are 0, so the reader has to go by what
    // the file really holds.
    EXPECT_EQ(buffer.bytes(), (std::vector<std::uint8_t>{0x00, 0x7F, 0x80, 0xFF}));
}

TEST(VirtualCardWav, UnreadableFilesSayWhy) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // With an empty payload the only match is the chunk's name. The file stays well formed but has
    // no data chunk left to find.
    const QByteArray noData = wavBytes(1, 8000, 16, QByteArray()).replace("data", "junk");
    // Each file has one thing wrong with it. In the last, the data chunk exists but its 2 bytes
    // are half of a 4-byte stereo frame, so not one whole frame can be read.
    const struct {
        QString path;
        const char* why;
    } cases[] = {
        {dir.filePath("missing.wav"), "cannot open"},
        {writeFile(dir, "text.wav", "hello, this is no wave file"), "not a RIFF/WAVE file"},
        {writeFile(dir, "24.wav", wavBytes(1, 8000, 24, QByteArray(6, '\0'))), "24 bits per sample"},
        {writeFile(dir, "6ch.wav", wavBytes(6, 8000, 16, QByteArray(12, '\0'))), "6 channels"},
        {writeFile(dir, "nodata.wav", noData), "no data chunk"},
        {writeFile(dir, "empty.wav", wavBytes(2, 8000, 16, QByteArray(2, '\0'))), "no samples"},
    };
    for (const auto& c : cases) {
        std::string error;
        // The error must hold both the reason and the path, so a message passed on by itself still
        // tells which file is meant.
        EXPECT_FALSE(readWavFile(c.path.toStdString(), &error));
        EXPECT_THAT(error, HasSubstr(c.why)) << c.path.toStdString();
        EXPECT_THAT(error, HasSubstr(c.path.toStdString()));
    }
    // A card whose file cannot be read still works, silently.
    VirtualCard card(cardWith(wavSignal(cases[0].path)), VirtualCard::ClockMode::Manual);
    EXPECT_EQ(card.expectedSamples(0, 0, 2, 1, 8000), (std::vector<std::int16_t>{0, 0}));
}

// --- the JSON description ---

TEST(VirtualCardJson, AFullDescriptionReadsIntoEveryField) {
    QString error;
    const auto description = VirtualCardDescription::fromJson(R"({
        "inputs": [
            {"name": "Mic", "signal": {"kind": "sine", "frequency": 1000, "amplitude": 0.25, "rightAmplitude": 0}},
            {"signal": {"kind": "bursts", "burstAmplitude": 2, "burstSeconds": 0.5, "periodSeconds": 3}},
            {"name": "Clip", "signal": {"kind": "samples", "samples": [-32768, 0, 32767, 5], "channels": 2}},
            {"name": "Quiet"}
        ],
        "outputs": [
            {"name": "Speakers", "formats": 15, "support": 4, "volume": "fixed", "initialVolume": 4294967295},
            {}
        ]})",
                                                              &error);
    ASSERT_TRUE(description) << error.toStdString();
    ASSERT_EQ(description->inputs.size(), 4u);
    const VirtualSignal& sine = description->inputs[0].signal;
    EXPECT_EQ(description->inputs[0].name, "Mic");
    EXPECT_EQ(sine.kind, VirtualSignal::Kind::Sine);
    EXPECT_EQ(sine.frequency, 1000);
    EXPECT_EQ(sine.amplitude, 0.25);
    EXPECT_EQ(sine.rightAmplitude, 0.0);
    const VirtualSignal& bursts = description->inputs[1].signal;
    // Fields left out take the defaults of the C++ structures. Comparing with a default object
    // keeps the test valid if those defaults change.
    EXPECT_EQ(description->inputs[1].name, VirtualInput{}.name);
    EXPECT_EQ(bursts.burstAmplitude, 2);
    EXPECT_EQ(bursts.burstSeconds, 0.5);
    EXPECT_EQ(bursts.periodSeconds, 3);
    // Left out, the right amplitude is unset, which is not the same as the explicit 0 of the first
    // input: unset, the right side follows the left; 0 silences it.
    EXPECT_FALSE(bursts.rightAmplitude);
    EXPECT_EQ(description->inputs[2].signal.samples, (std::vector<std::int16_t>{-32768, 0, 32767, 5}));
    EXPECT_EQ(description->inputs[2].signal.sampleChannels, 2);
    EXPECT_EQ(description->inputs[3].signal.kind, VirtualSignal::Kind::Silence);
    ASSERT_EQ(description->outputs.size(), 2u);
    EXPECT_EQ(description->outputs[0].name, "Speakers");
    EXPECT_EQ(description->outputs[0].formats, 15u);
    EXPECT_EQ(description->outputs[0].support, 4u);
    EXPECT_EQ(description->outputs[0].volume, VirtualOutput::Volume::Fixed);
    // The largest 32-bit value does not fit a signed int, so it must be read through a wider type.
    EXPECT_EQ(description->outputs[0].initialVolume, 0xFFFFFFFFu);
    EXPECT_EQ(description->outputs[1].formats, VirtualOutput{}.formats);
    EXPECT_EQ(description->outputs[1].volume, VirtualOutput::Volume::Controllable);
}

struct JsonErrorCase {
    const char* json;
    const char* message;  // part of the error text
};

TEST(VirtualCardJson, FaultsAreRefusedNamingTheField) {
    // Errors begin with the path to the field, with indexes from 0, so the fault in the second
    // input reads inputs[1]. A wav file is opened while the description is read, so a missing one
    // is reported here and not at the first recording.
    const JsonErrorCase cases[] = {
        {R"({"inputs": [)", "JSON syntax error"},
        {R"([])", "top level must be an object"},
        {R"({"input": []})", "input: unknown field"},
        {R"({"inputs": {}})", "inputs: must be an array, not an object"},
        {R"({"inputs": [3]})", "inputs[0]: must be an object, not a number"},
        {R"({"inputs": [{"name": 7}]})", "inputs[0].name: must be a string, not a number"},
        {R"({"inputs": [{"signal": {}}]})", "inputs[0].signal.kind: missing"},
        {R"({"inputs": [{"signal": {"kind": "sinus"}}]})", "inputs[0].signal.kind: unknown signal kind \"sinus\""},
        {R"({"inputs": [{"signal": {"kind": "sine", "frequncy": 3}}]})", "inputs[0].signal.frequncy: unknown field"},
        {R"({"inputs": [{"signal": {"kind": "sine", "frequency": "440"}}]})", "signal.frequency: must be a number"},
        {R"({"inputs": [{"signal": {"kind": "sine", "frequency": 0}}]})", "signal.frequency: must be above 0"},
        {R"({"inputs": [{"signal": {"kind": "sine", "amplitude": -0.1}}]})", "signal.amplitude: must not be negative"},
        {R"({"inputs": [{}, {"signal": {"kind": "square", "rightAmplitude": -1}}]})",
         "inputs[1].signal.rightAmplitude: must not be negative"},
        {R"({"inputs": [{"signal": {"kind": "bursts", "periodSeconds": -2}}]})", "signal.periodSeconds: must be above"},
        {R"({"inputs": [{"signal": {"kind": "samples"}}]})", "signal.samples: a samples signal needs at least one"},
        {R"({"inputs": [{"signal": {"kind": "samples", "samples": [1, 40000]}}]})",
         "signal.samples[1]: must be a whole number from -32768 to 32767"},
        {R"({"inputs": [{"signal": {"kind": "samples", "samples": [1.5]}}]})", "signal.samples[0]: must be a whole"},
        {R"({"inputs": [{"signal": {"kind": "samples", "samples": [1, 2, 3], "channels": 2}}]})",
         "not a whole number of 2-channel frames"},
        {R"({"inputs": [{"signal": {"kind": "samples", "samples": [1], "channels": 3}}]})",
         "signal.channels: must be a whole number from 1 to 2"},
        {R"({"inputs": [{"signal": {"kind": "wav"}}]})", "signal.path: a wav signal needs the path"},
        {R"({"inputs": [{"signal": {"kind": "wav", "path": "/nonexistent/x.wav"}}]})",
         "signal.path: /nonexistent/x.wav: cannot open"},
        {R"({"outputs": [{"volume": "loud"}]})", "outputs[0].volume: unknown volume mode \"loud\""},
        {R"({"outputs": [{"formats": -1}]})", "outputs[0].formats: must be a whole number from 0 to 4294967295"},
        {R"({"outputs": [{"initialVolume": 4294967296}]})", "outputs[0].initialVolume: must be a whole number"},
        {R"({"outputs": [{"support": "all"}]})", "outputs[0].support: must be a whole number, not a string"},
    };
    for (const JsonErrorCase& c : cases) {
        // A new string for each case, so text from an earlier failure cannot satisfy this one.
        QString error;
        EXPECT_FALSE(VirtualCardDescription::fromJson(c.json, &error)) << c.json;
        EXPECT_THAT(error.toStdString(), HasSubstr(c.message)) << c.json;
    }
}

TEST(VirtualCardJson, AFileNamesItselfInErrorsAndAnchorsRelativeWavPaths) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The wav file is named relative to card.json, and the test never changes the working
    // directory, so it is found only if the path is resolved from the folder of the JSON file.
    ASSERT_TRUE(QDir(dir.path()).mkdir("sounds"));
    writeFile(dir, "sounds/tone.wav", wavBytes(1, 8000, 16, QByteArray("\x10\x27", 2)));
    const QString good =
        writeFile(dir, "card.json", R"({"inputs": [{"signal": {"kind": "wav", "path": "sounds/tone.wav"}}]})");
    QString error;
    const auto description = VirtualCardDescription::fromJsonFile(good, &error);
    ASSERT_TRUE(description) << error.toStdString();
    VirtualCard card(*description, VirtualCard::ClockMode::Manual);
    // The file holds a single frame, so the second expected value is the loop starting over.
    EXPECT_EQ(card.expectedSamples(0, 0, 2, 1, 8000), (std::vector<std::int16_t>{10000, 10000}));

    const QString bad = writeFile(dir, "bad.json", R"({"outputs": [{"volume": 1}]})");
    EXPECT_FALSE(VirtualCardDescription::fromJsonFile(bad, &error));
    // The file's path comes before the field's path, so an error names both the file and the place
    // in it.
    EXPECT_THAT(error.toStdString(), HasSubstr(bad.toStdString() + ": outputs[0].volume: must be a string"));
    const QString missing = dir.filePath("none.json");
    EXPECT_FALSE(VirtualCardDescription::fromJsonFile(missing, &error));
    EXPECT_THAT(error.toStdString(), HasSubstr(missing.toStdString() + ": cannot read the file"));
}

// --- independence ---

TEST(VirtualCardTwoCards, SeeNothingOfEachOther) {
    VirtualCard first(cardWith(rampSignal()), VirtualCard::ClockMode::Manual);
    VirtualCard second(cardWith(rampSignal()), VirtualCard::ClockMode::Manual);
    const WAVEFORMATEX format = pcm(1, 1000, 16);
    // The first card gets a lasting fault, a mute and an unplugged input before the second is
    // used, so state shared between cards would make the second one fail or fall silent.
    first.injectFault("waveInOpen", MMSYSERR_ALLOCATED, VirtualCard::FaultRepeat::Always);
    first.setInputMute(0, true);
    first.unplugInput(0);

    HWAVEIN handle = nullptr;
    ASSERT_EQ(MMSYSERR_NOERROR, second.waveInOpen(&handle, 0, &format, nullptr, 0, 0));
    // Input 0 of this card is also unplugged, yet the answer is the injected error and not
    // MMSYSERR_NODRIVER: an injected fault takes precedence over the state of the device.
    EXPECT_EQ(MMSYSERR_ALLOCATED, first.waveInOpen(&handle, 0, &format, nullptr, 0, 0));
    // The handle came from the second card, so the first must not recognise it.
    EXPECT_EQ(MMSYSERR_INVALHANDLE, first.waveInStart(handle));
    EXPECT_EQ(first.callCount("waveInOpen"), 1u);
    EXPECT_EQ(second.callCount("waveInOpen"), 1u);
    EXPECT_FALSE(second.inputMuted(0));

    Buffer buffer(2);
    ASSERT_EQ(MMSYSERR_NOERROR, second.waveInPrepareHeader(handle, &buffer.header, kWaveHdrSize));
    ASSERT_EQ(MMSYSERR_NOERROR, second.waveInAddBuffer(handle, &buffer.header, kWaveHdrSize));
    ASSERT_EQ(MMSYSERR_NOERROR, second.waveInStart(handle));
    // Each card keeps its own clock: moving the first brings no frames to the second, and the
    // single 2-byte frame arrives only when the second one is advanced.
    first.advance(1s);
    EXPECT_EQ(buffer.header.dwBytesRecorded, 0u);
    second.advance(1s);
    EXPECT_EQ(buffer.header.dwBytesRecorded, 2u);
    EXPECT_EQ(buffer.samples16(), second.expectedSamples(0, 0, 1, 1, 1000));
}

}  // namespace
