// Writing to a pulse output: headers go back in the order written, and what they held reaches the sink frame
// for frame, as a recording of the sink's monitor shows.
#include <gtest/gtest.h>

#include "Audio.h"
#include "pulsetest.h"
#include "signal.h"

using namespace pulsetest;

TEST(PulsePlayback, WrittenHeadersComeBackInOrderAndReachTheSink) {
    pactl({QStringLiteral("set-default-sink"), QString::fromLatin1(kSink)});
    pactl({QStringLiteral("set-sink-volume"), QString::fromLatin1(kSink), QStringLiteral("65536")});
    pactl({QStringLiteral("set-sink-mute"), QString::fromLatin1(kSink), QStringLiteral("0")});
    auto sound = connectService();
    ASSERT_TRUE(sound);
    const int output = waveDevice(*sound, kStereoDescription);
    const int monitor = waveDevice(*sound, "Monitor of Gainbird_Test_Sink");
    ASSERT_GE(output, 0);
    ASSERT_GE(monitor, 0);
    const WAVEFORMATEX format = makeWaveFormat(TChannels::Stereo, TBPS::_16, 44100);
    constexpr std::uint32_t kBlockFrames = 4410;
    constexpr std::uint32_t kBlocks = 20;

    // The monitor's recording: eight buffers of 0.1 s, each queued again as soon as it comes back.
    std::vector<unsigned char> heard;
    std::vector<std::vector<char>> inBuffers(8, std::vector<char>(kBlockFrames * 4));
    std::vector<WAVEHDR> inHeaders(inBuffers.size());
    HWAVEIN in = nullptr;
    bool requeue = true;
    auto inWindow = AllocateHWnd([&](UINT message, WPARAM, LPARAM header) {
        if (message != MM_WIM_DATA) {
            return;
        }
        auto* h = reinterpret_cast<WAVEHDR*>(header);
        heard.insert(heard.end(), h->lpData, h->lpData + h->dwBytesRecorded);
        if (requeue) {
            EXPECT_EQ(sound->waveInAddBuffer(in, h, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        }
    });
    ASSERT_EQ(sound->waveInOpen(&in, static_cast<UINT>(monitor), &format, inWindow.get(), 0, CALLBACK_WINDOW),
              MMSYSERR_NOERROR);
    for (std::size_t i = 0; i < inBuffers.size(); ++i) {
        inHeaders[i].lpData = inBuffers[i].data();
        inHeaders[i].dwBufferLength = static_cast<DWORD>(inBuffers[i].size());
        ASSERT_EQ(sound->waveInPrepareHeader(in, &inHeaders[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        ASSERT_EQ(sound->waveInAddBuffer(in, &inHeaders[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    ASSERT_EQ(sound->waveInStart(in), MMSYSERR_NOERROR);
    // The monitor hears only what is played after its stream runs: wait for its first (silent) block.
    ASSERT_TRUE(waitFor([&] { return !heard.empty(); }, 10s));

    // Two seconds of the signal from its frame 0, in four headers that are written again as they come back.
    std::vector<std::vector<char>> outBuffers(4, std::vector<char>(kBlockFrames * 4));
    std::vector<WAVEHDR> outHeaders(outBuffers.size());
    std::vector<UINT> outMessages;
    std::vector<LPARAM> done;
    std::uint32_t written = 0;
    HWAVEOUT out = nullptr;
    auto write = [&](WAVEHDR& header) {
        auto* bytes = reinterpret_cast<unsigned char*>(header.lpData);
        for (std::uint32_t f = 0; f < kBlockFrames; ++f) {
            testsignal::frame(testsignal::Kind::Stereo16, written * kBlockFrames + f, bytes + 4 * f);
        }
        ++written;
        EXPECT_EQ(sound->waveOutPrepareHeader(out, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        EXPECT_EQ(sound->waveOutWrite(out, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    };
    auto outWindow = AllocateHWnd([&](UINT message, WPARAM, LPARAM header) {
        outMessages.push_back(message);
        if (message == MM_WOM_DONE) {
            done.push_back(header);
            if (written < kBlocks) {
                write(*reinterpret_cast<WAVEHDR*>(header));
            }
        }
    });
    ASSERT_EQ(sound->waveOutOpen(&out, static_cast<UINT>(output), &format, outWindow.get(), 0, CALLBACK_WINDOW),
              MMSYSERR_NOERROR);
    for (std::size_t i = 0; i < outHeaders.size(); ++i) {
        outHeaders[i].lpData = outBuffers[i].data();
        outHeaders[i].dwBufferLength = static_cast<DWORD>(outBuffers[i].size());
        write(outHeaders[i]);
    }
    ASSERT_TRUE(waitFor([&] { return done.size() >= kBlocks; }, 20s)) << done.size() << " headers came back";
    for (std::size_t i = 0; i < done.size(); ++i) {
        EXPECT_EQ(done[i], reinterpret_cast<LPARAM>(&outHeaders[i % outHeaders.size()])) << "header " << i;
    }
    // Closing lets the server play what it still holds.
    EXPECT_EQ(sound->waveOutClose(out), MMSYSERR_NOERROR);

    // What was played shows on the monitor after the silence before it, unbroken to its last frame, then
    // silence again. A PulseAudio monitor may miss the first few milliseconds of a stream that starts on an
    // idle sink (the sink rewinds to play it at once, and a monitor does not hear rewritten sound), so the
    // recording may enter the signal anywhere in the first header.
    const std::size_t played = std::size_t{kBlocks} * kBlockFrames;
    auto signalHeard = [&] {
        const testsignal::Check check = testsignal::check(testsignal::Kind::Stereo16, heard);
        return check.start && *check.start + check.matched >= played;
    };
    EXPECT_TRUE(waitFor(signalHeard, 10s));
    requeue = false;
    ASSERT_EQ(sound->waveInReset(in), MMSYSERR_NOERROR);
    for (WAVEHDR& header : inHeaders) {
        EXPECT_EQ(sound->waveInUnprepareHeader(in, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    EXPECT_EQ(sound->waveInClose(in), MMSYSERR_NOERROR);
    ProcessMessages();

    const testsignal::Check check = testsignal::check(testsignal::Kind::Stereo16, heard);
    ASSERT_TRUE(check.start) << check.problem;
    EXPECT_LT(*check.start, kBlockFrames);
    EXPECT_EQ(*check.start + check.matched, played) << check.problem;
    for (std::size_t f = check.leadingSilence + check.matched; f < heard.size() / 4; ++f) {
        ASSERT_EQ(heard[4 * f] | heard[4 * f + 1] | heard[4 * f + 2] | heard[4 * f + 3], 0) << "frame " << f;
    }
    ASSERT_FALSE(outMessages.empty());
    EXPECT_EQ(outMessages.front(), MM_WOM_OPEN);
    EXPECT_EQ(outMessages.back(), MM_WOM_CLOSE);
}

// Reset hands back every header still queued, at once and in order; the output can be closed after it.
TEST(PulsePlayback, ResetHandsBackEveryQueuedHeader) {
    auto sound = connectService();
    ASSERT_TRUE(sound);
    const int output = waveDevice(*sound, kStereoDescription);
    ASSERT_GE(output, 0);
    std::vector<LPARAM> done;
    auto window = AllocateHWnd([&](UINT message, WPARAM, LPARAM header) {
        if (message == MM_WOM_DONE) {
            done.push_back(header);
        }
    });
    const WAVEFORMATEX format = makeWaveFormat(TChannels::Mono, TBPS::_8, 11025);
    HWAVEOUT out = nullptr;
    ASSERT_EQ(sound->waveOutOpen(&out, static_cast<UINT>(output), &format, window.get(), 0, CALLBACK_WINDOW),
              MMSYSERR_NOERROR);
    // Ten seconds in each: far more than the server takes ahead of playing.
    std::vector<std::vector<char>> buffers(3, std::vector<char>(110250, '\x80'));
    std::vector<WAVEHDR> headers(buffers.size());
    for (std::size_t i = 0; i < headers.size(); ++i) {
        headers[i].lpData = buffers[i].data();
        headers[i].dwBufferLength = static_cast<DWORD>(buffers[i].size());
        ASSERT_EQ(sound->waveOutPrepareHeader(out, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        ASSERT_EQ(sound->waveOutWrite(out, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    EXPECT_EQ(sound->waveOutClose(out), WAVERR_STILLPLAYING);
    EXPECT_EQ(sound->waveOutUnprepareHeader(out, &headers[0], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    ASSERT_EQ(sound->waveOutReset(out), MMSYSERR_NOERROR);
    ProcessMessages();
    ASSERT_EQ(done.size(), headers.size());
    for (std::size_t i = 0; i < headers.size(); ++i) {
        EXPECT_EQ(done[i], reinterpret_cast<LPARAM>(&headers[i]));
        EXPECT_EQ(headers[i].dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
        EXPECT_EQ(sound->waveOutUnprepareHeader(out, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    EXPECT_EQ(sound->waveOutClose(out), MMSYSERR_NOERROR);
}
