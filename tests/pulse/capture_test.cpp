// Recording through the component from the private server's pipe sources, which carry the known signal: the
// file must hold an unbroken run of it, frame for frame.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <thread>

#include "Audio.h"
#include "pulsetest.h"
#include "signal.h"
#include "wavfile.h"

using namespace pulsetest;

namespace {

// One row of the table that drives the recording test. `name` becomes the ending of the test's
// name, `description` finds the device, and `kind` decides both the format recorded and the signal
// expected.
struct CaptureCase {
    const char* name;
    testsignal::Kind kind;
    const char* description;
    // Holds the GUI thread this long in the first block's handler, as a busy program would: the data that
    // comes meanwhile must wait in the stream, not be lost.
    std::chrono::milliseconds busy;
};

// gtest prints parameters through this operator; without it a failure would show the raw bytes of
// the struct.
std::ostream& operator<<(std::ostream& out, const CaptureCase& c) {
    return out << c.name;
}

class PulseCapture : public ::testing::TestWithParam<CaptureCase> {};

constexpr std::uint32_t kRate = 44100;
constexpr int kSeconds = 4;

// A file that cannot be opened gives an empty vector, which the caller's check against the header
// size turns into a failure.
std::vector<unsigned char> fileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    return {bytes.begin(), bytes.end()};
}

// Reads four bytes with the lowest first: 10 B1 02 00 (hex) gives 176400. The top byte is cast
// before its shift because it would otherwise be promoted to a signed int, which a value of 0x80
// or more would overflow. The caller must make sure that `at` + 4 lies within the vector.
std::uint32_t le32(const std::vector<unsigned char>& bytes, std::size_t at) {
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

}  // namespace

TEST_P(PulseCapture, RecordsTheSignalFrameForFrameWithNothingLost) {
    const CaptureCase& c = GetParam();
    auto sound = connectService();
    ASSERT_TRUE(sound);
    const int device = waveDevice(*sound, c.description);
    ASSERT_GE(device, 0);
    const bool stereo = c.kind == testsignal::Kind::Stereo16;

    TAudio audio(nullptr, *sound);
    audio.SetAudioDeviceID(device);
    TRecorder& recorder = audio.Recorder();
    recorder.SetBitsPerSample(stereo ? TBPS::_16 : TBPS::_8);
    recorder.SetChannels(stereo ? TChannels::Stereo : TChannels::Mono);
    recorder.SetSampleRate(static_cast<WORD>(kRate));
    // 4410 samples at 44100 Hz make blocks of 0.1 s: 17640 bytes for 16-bit stereo, 4410 for 8-bit
    // mono. Both fit the WORD in which the handler receives the size.
    recorder.SetNoSamples(4410);
    recorder.SetTriggered(true);

    std::vector<unsigned char> received;
    int blocks = 0;
    // Stereo arrives interleaved in `data`, so `right` is null in both formats. The bytes are
    // copied here to be compared with the signal and with the file later.
    audio.OnRecord = [&](QObject*, char* data, char* right, WORD size) {
        EXPECT_EQ(right, nullptr);
        received.insert(received.end(), data, data + size);
        if (++blocks == 1 && c.busy.count() > 0) {
            std::this_thread::sleep_for(c.busy);
        }
    };
    bool failed = false;
    // An error sets the flag that also ends the wait below, so a failed recording is reported at
    // once rather than after 30 s.
    audio.OnRecordError = [&](QObject*) { failed = true; };

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("capture.wav"));
    ASSERT_TRUE(recorder.RecordToFile(path)) << audio.FErrorText.toStdString();
    ASSERT_TRUE(recorder.Start()) << audio.FErrorText.toStdString();
    // Four seconds are 705600 bytes in 16-bit stereo and 176400 in 8-bit mono. Blocks arrive
    // whole, so slightly more than this may be received.
    const std::size_t wanted = kSeconds * kRate * testsignal::frameBytes(c.kind);
    EXPECT_TRUE(waitFor([&] { return received.size() >= wanted || failed; }, 30s))
        << "only " << received.size() << " bytes came";
    EXPECT_FALSE(failed) << audio.FErrorText.toStdString();
    ASSERT_TRUE(recorder.Stop()) << audio.FErrorText.toStdString();
    EXPECT_FALSE(recorder.DeviceOpen());
    EXPECT_FALSE(recorder.FileOpen());

    // Every block came whole: 4410 frames each.
    EXPECT_EQ(received.size() % (4410 * testsignal::frameBytes(c.kind)), 0u);
    const testsignal::Check check = checkSignal(c.kind, received);
    EXPECT_EQ(check.problem, "") << "start " << (check.start ? *check.start : 0) << ", leading silence "
                                 << check.leadingSilence;
    // At least three of the four seconds, 132300 frames, must match the signal. The spare second
    // leaves room for silence before the signal begins.
    EXPECT_GE(check.matched, static_cast<std::size_t>(kSeconds - 1) * kRate);

    // The file holds what the handler saw, with both sizes patched.
    const std::vector<unsigned char> file = fileBytes(path);
    ASSERT_GE(file.size(), kWavHeaderSize);
    EXPECT_EQ(le32(file, kWavDataSizeOffset), file.size() - kWavHeaderSize);
    // With both ends given, std::equal also compares the lengths, so a block that reached only the
    // file or only the handler fails here.
    EXPECT_TRUE(std::equal(file.begin() + kWavHeaderSize, file.end(), received.begin(), received.end()));
}

// The last argument names the tests after the cases, so the names must be unique and made of
// letters and digits. In the busy case the handler sleeps for 1500 ms, the length of 15 blocks.
INSTANTIATE_TEST_SUITE_P(
    Formats, PulseCapture,
    ::testing::Values(CaptureCase{"Stereo16", testsignal::Kind::Stereo16, kStereoDescription, 0ms},
                      CaptureCase{"Mono8", testsignal::Kind::Mono8, kMonoDescription, 0ms},
                      CaptureCase{"Stereo16BusyGuiThread", testsignal::Kind::Stereo16, kStereoDescription, 1500ms}),
    [](const ::testing::TestParamInfo<CaptureCase>& param) { return std::string(param.param.name); });

// The service's own order of messages for one capture: MM_WIM_OPEN, then the buffers in the order they were
// queued (full ones while running, every one still queued at reset, with what it holds), then MM_WIM_CLOSE.
TEST(PulseCaptureService, MessagesComeInTheOrderOfEvents) {
    auto sound = connectService();
    ASSERT_TRUE(sound);
    const int device = waveDevice(*sound, kStereoDescription);
    ASSERT_GE(device, 0);
    struct Message {
        UINT message;
        WPARAM handle;
        LPARAM header;
    };
    // Declared before the window so that it outlives the callback that appends to it.
    std::vector<Message> messages;
    auto window = AllocateHWnd([&](UINT m, WPARAM w, LPARAM l) { messages.push_back({m, w, l}); });
    const WAVEFORMATEX format = makeWaveFormat(TChannels::Stereo, TBPS::_16, 44100);
    HWAVEIN handle = nullptr;
    ASSERT_EQ(sound->waveInOpen(&handle, static_cast<UINT>(device), &format, window.get(), 0, CALLBACK_WINDOW),
              MMSYSERR_NOERROR);
    // Three buffers of 0.1 s, one of 10 s that cannot fill before the reset.
    std::vector<std::vector<char>> buffers = {std::vector<char>(17640), std::vector<char>(17640),
                                              std::vector<char>(17640), std::vector<char>(1764000)};
    // Sized once and never grown, because the service is given the address of each header and the
    // messages are later compared with these addresses.
    std::vector<WAVEHDR> headers(buffers.size());
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        headers[i].lpData = buffers[i].data();
        headers[i].dwBufferLength = static_cast<DWORD>(buffers[i].size());
        // Queuing must be refused until the header has been prepared. The refused attempt must
        // leave no trace, since each buffer is expected to come back exactly once.
        EXPECT_EQ(sound->waveInAddBuffer(handle, &headers[i], sizeof(WAVEHDR)), WAVERR_UNPREPARED);
        ASSERT_EQ(sound->waveInPrepareHeader(handle, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        ASSERT_EQ(sound->waveInAddBuffer(handle, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    // Closing is refused while buffers are queued, and the handle stays usable: the start that
    // follows must succeed.
    EXPECT_EQ(sound->waveInClose(handle), WAVERR_STILLPLAYING);
    ASSERT_EQ(sound->waveInStart(handle), MMSYSERR_NOERROR);
    // Four messages are the open message and the three short buffers, due after about 0.3 s. The
    // long buffer is then still queued, so unpreparing it is refused until the reset hands it
    // back.
    ASSERT_TRUE(waitFor([&] { return messages.size() >= 4; }, 20s));
    EXPECT_EQ(sound->waveInUnprepareHeader(handle, &headers[3], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    ASSERT_EQ(sound->waveInReset(handle), MMSYSERR_NOERROR);
    for (WAVEHDR& header : headers) {
        EXPECT_EQ(sound->waveInUnprepareHeader(handle, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    ASSERT_EQ(sound->waveInClose(handle), MMSYSERR_NOERROR);
    EXPECT_EQ(sound->waveInStart(handle), MMSYSERR_INVALHANDLE);
    ASSERT_TRUE(waitFor([&] { return messages.size() >= 6; }, 5s));
    // Handles whatever is still waiting, so that a surplus message would show up in the exact
    // count below.
    ProcessMessages();

    ASSERT_EQ(messages.size(), 6u);
    EXPECT_EQ(messages[0].message, MM_WIM_OPEN);
    for (std::size_t i = 0; i < headers.size(); ++i) {
        EXPECT_EQ(messages[i + 1].message, MM_WIM_DATA);
        EXPECT_EQ(messages[i + 1].handle, reinterpret_cast<WPARAM>(handle));
        EXPECT_EQ(messages[i + 1].header, reinterpret_cast<LPARAM>(&headers[i])) << "buffer " << i;
        // The mask keeps two flags, and the comparison demands that WHDR_DONE is set and
        // WHDR_INQUEUE is clear.
        EXPECT_EQ(headers[i].dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
    }
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(headers[i].dwBytesRecorded, 17640u);
    }
    // The reset cuts the long buffer short, but only between frames: a 16-bit stereo frame has 4
    // bytes, so the count must divide by 4.
    EXPECT_LT(headers[3].dwBytesRecorded, 1764000u);
    EXPECT_EQ(headers[3].dwBytesRecorded % 4, 0u);
    EXPECT_EQ(messages[5].message, MM_WIM_CLOSE);

    // What the four buffers hold is one unbroken run of the signal.
    std::vector<unsigned char> all;
    for (std::size_t i = 0; i < headers.size(); ++i) {
        // Only the recorded part of each buffer is taken. The rest of the long one still holds the
        // zeros it was created with and would break the run.
        all.insert(all.end(), buffers[i].begin(), buffers[i].begin() + headers[i].dwBytesRecorded);
    }
    EXPECT_EQ(checkSignal(testsignal::Kind::Stereo16, all).problem, "");
}

// Formats: those the server takes open (any PCM sample size it knows, channel count and rate); those it
// cannot take fail with WAVERR_BADFORMAT and a text that says what was asked.
TEST(PulseCaptureService, FormatsTheServerRefusesFailWithAClearText) {
    auto sound = connectService();
    ASSERT_TRUE(sound);
    const int device = waveDevice(*sound, kStereoDescription);
    ASSERT_GE(device, 0);
    struct Case {
        WORD tag;
        WORD channels;
        DWORD rate;
        WORD bits;
        MMRESULT expected;
    };
    for (const Case& c :
         {Case{WAVE_FORMAT_PCM, 2, 48000, 24, MMSYSERR_NOERROR}, Case{WAVE_FORMAT_PCM, 6, 8000, 16, MMSYSERR_NOERROR},
          Case{WAVE_FORMAT_PCM, 1, 1000000, 16, WAVERR_BADFORMAT},
          Case{WAVE_FORMAT_PCM, 2, 44100, 12, WAVERR_BADFORMAT}, Case{WAVE_FORMAT_PCM, 0, 44100, 16, WAVERR_BADFORMAT},
          Case{WAVE_FORMAT_PCM, 40, 44100, 16, WAVERR_BADFORMAT}, Case{3, 2, 44100, 32, WAVERR_BADFORMAT}}) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.rate) + " Hz, " +
                     std::to_string(c.bits) + " bits, tag " + std::to_string(c.tag));
        WAVEFORMATEX format{};
        format.wFormatTag = c.tag;
        format.nChannels = c.channels;
        format.nSamplesPerSec = c.rate;
        format.wBitsPerSample = c.bits;
        // The sample size is rounded up to whole bytes: 24 bits take 3 bytes, or 6 per stereo
        // frame, and 12 bits take 2, or 4 per frame.
        format.nBlockAlign = static_cast<WORD>(c.channels * ((c.bits + 7) / 8));
        format.nAvgBytesPerSec = c.rate * format.nBlockAlign;
        // A query opens nothing and therefore needs no handle. It must give the same answer as the
        // real open below.
        EXPECT_EQ(sound->waveInOpen(nullptr, static_cast<UINT>(device), &format, nullptr, 0, WAVE_FORMAT_QUERY),
                  c.expected);
        HWAVEIN handle = nullptr;
        const MMRESULT opened = sound->waveInOpen(&handle, static_cast<UINT>(device), &format, nullptr, 0, 0);
        EXPECT_EQ(opened, c.expected);
        if (opened == MMSYSERR_NOERROR) {
            EXPECT_EQ(sound->waveInClose(handle), MMSYSERR_NOERROR);
        } else {
            // The text must name the rate that was asked for, for example "1000000 samples per
            // second", so it has to be built from the refused request and cannot be a fixed
            // sentence for the error code.
            const std::string text = errorText(*sound, opened);
            EXPECT_NE(text.find("does not support this wave format"), std::string::npos) << text;
            EXPECT_NE(text.find(std::to_string(c.rate) + " samples per second"), std::string::npos) << text;
        }
    }
}
