/*
 * Checks the player of the audio component on a virtual output device: opening, playing a stream,
 * stopping, closing, volume, and what a failed device call leaves behind. Closing can run through
 * posted messages, so a test pumps them, and moves the card's clock by hand, before it looks at
 * the result. Stop is the exception, as its effect is checked right after it returns. Errors show
 * up in the component's shared FErrorText, which some tests clear between steps so that an old
 * text cannot pass for a new one.
 */
#include <gtest/gtest.h>

#include <QBuffer>

#include "rig.h"

namespace {

const std::string kNotSupported = mmErrorText(MMSYSERR_NOTSUPPORTED);
const std::string kNoMem = mmErrorText(MMSYSERR_NOMEM);

// A card whose first output has the given kind of volume control and starting value. The samples
// only fill the input side, which these tests do not use.
VirtualCardDescription cardWithVolume(VirtualOutput::Volume volume, DWORD initial) {
    VirtualCardDescription description = cardWithSamples({0}, 1);
    description.outputs[0].volume = volume;
    description.outputs[0].initialVolume = initial;
    return description;
}

}  // namespace

TEST(Player, OpenOnAnOpenPlayerChangesNothing) {
    Rig rig;
    ASSERT_TRUE(rig.player().Open());
    EXPECT_TRUE(rig.player().Open());
    EXPECT_EQ(rig.card.callCount("waveOutOpen"), 1u);
    EXPECT_EQ(rig.card.openOutputs(), 1);
    Rig::pump();
    EXPECT_TRUE(rig.player().Active());
}

TEST(Player, CloseAndStopOnAClosedPlayerOnlySayAlreadyClosed) {
    Rig rig;
    rig.audio.FErrorText = QStringLiteral("before");
    rig.player().Close();
    EXPECT_EQ(rig.audio.FErrorText, QStringLiteral("Player already closed"));
    rig.audio.FErrorText.clear();
    rig.player().Stop();
    EXPECT_EQ(rig.audio.FErrorText, QStringLiteral("Player already closed"));
    // The closed state is noticed before any device call is made.
    EXPECT_EQ(rig.card.callCount("waveOutReset"), 0u);
}

// The device report opens the player and posts a close request at once; nothing was ever written.
TEST(Player, PostedCloseRequestsCloseOnceThenSayAlreadyClosed) {
    Rig rig;
    int played = 0;
    rig.audio.OnPlayed = [&](QObject* sender) {
        EXPECT_EQ(sender, &rig.player());
        ++played;
    };
    ASSERT_TRUE(rig.player().Open());
    // Posting only queues the requests, so the device is still open on the next lines. In the pump
    // the first request closes it and the second finds it closed, which leaves the text checked at
    // the end.
    PostMessageA(rig.player().CloseWindow(), MM_WOM_CLOSE, 0, 0);
    PostMessageA(rig.player().CloseWindow(), MM_WOM_CLOSE, 0, 0);
    EXPECT_TRUE(rig.player().DeviceOpen());
    EXPECT_TRUE(rig.player().Open());  // still counts as open until the request runs
    Rig::pump();
    EXPECT_FALSE(rig.player().DeviceOpen());
    EXPECT_FALSE(rig.player().Active());
    EXPECT_EQ(played, 1);
    // All four headers of the player are unprepared, although none was ever written.
    EXPECT_EQ(rig.card.callCount("waveOutUnprepareHeader"), 4u);
    EXPECT_EQ(rig.audio.FErrorText, QStringLiteral("Player already closed"));
}

TEST(Player, StopWithNothingQueuedAndNoCloseRequestStillEnds) {
    Rig rig;
    ASSERT_TRUE(rig.player().Open());
    Rig::pump();
    // No buffer is out, so none can come back and lead to the close; Stop has to bring it about by
    // itself and finish it before returning.
    rig.player().Stop();
    EXPECT_FALSE(rig.player().DeviceOpen());
    EXPECT_FALSE(rig.player().Active());
    EXPECT_EQ(rig.card.openOutputs(), 0);
}

TEST(Player, AStreamThatRunsOutIsPlayedRepeatCountMoreTimes) {
    Rig rig;
    rig.format(TBPS::_8, TChannels::Mono, 8000, 100);
    int played = 0;
    int buffersPlayed = 0;
    rig.audio.OnPlayed = [&](QObject*) { ++played; };
    rig.audio.OnBufferPlayed = [&](QObject*) { ++buffersPlayed; };
    auto stream = std::make_unique<QBuffer>();
    // 100 bytes of 8-bit mono are 100 frames, exactly one buffer, or 12.5 ms at 8000 frames a
    // second.
    stream->setData(QByteArray(100, '\x40'));
    stream->open(QIODevice::ReadOnly);
    // The player takes over the stream. A repeat count of 2 means three passes, and all three
    // buffers are written before Play returns.
    ASSERT_TRUE(rig.player().Play(std::move(stream), 2));
    EXPECT_EQ(rig.card.callCount("waveOutWrite"), 3u);
    Rig::pump();
    // The limit of 10 rounds makes a player that never closes fail the test instead of hanging it.
    // Each round lets one buffer play out.
    for (int i = 0; i < 10 && rig.player().DeviceOpen(); ++i) {
        rig.card.advance(VirtualCard::durationOfFrames(100, 8000));
        Rig::pump();
    }
    EXPECT_FALSE(rig.player().DeviceOpen());
    EXPECT_EQ(rig.card.callCount("waveOutWrite"), 3u);
    EXPECT_EQ(played, 1);
    EXPECT_EQ(buffersPlayed, 2);  // the last header back asks for the close instead
}

TEST(Player, StopWhilePlayingHandsEverythingBackAndCloses) {
    Rig rig;
    rig.format(TBPS::_8, TChannels::Mono, 8000, 100);
    auto stream = std::make_unique<QBuffer>();
    stream->setData(QByteArray(100000, '\x40'));
    stream->open(QIODevice::ReadOnly);
    ASSERT_TRUE(rig.player().Play(std::move(stream)));
    Rig::pump();
    // One and a half buffers of the thousand in the stream have played, so Stop comes in the
    // middle of a buffer.
    rig.card.advance(VirtualCard::durationOfFrames(150, 8000));
    rig.player().Stop();
    EXPECT_FALSE(rig.player().DeviceOpen());
    EXPECT_EQ(rig.card.openOutputs(), 0);
}

TEST(Player, VolumeReadThenWrittenBackIsUnchanged) {
    Rig rig(cardWithVolume(VirtualOutput::Volume::Controllable, 0x1234ABCD));
    WORD left = 0;
    WORD right = 0;
    rig.player().GetOutputVolume(left, right);
    // The device packs both sides into one DWORD, left in the low word and right in the high word:
    // 0x1234ABCD gives 0xABCD and 0x1234.
    EXPECT_EQ(left, 0xABCD);
    EXPECT_EQ(right, 0x1234);
    rig.player().SetOutputVolume(left, right);
    rig.player().SetOutputVolume(7, 9);
    rig.player().GetOutputVolume(left, right);
    EXPECT_EQ(left, 7);
    EXPECT_EQ(right, 9);
}

TEST(Player, AVolumeThatCannotBeReadGivesTheSystemTextBehindOneBlank) {
    Rig rig(cardWithVolume(VirtualOutput::Volume::None, 0));
    // Starting at 1 shows that a failed read sets both sides to 0 rather than leaving them alone.
    WORD left = 1;
    WORD right = 1;
    rig.player().GetOutputVolume(left, right);
    EXPECT_EQ(rig.audio.FErrorText.toStdString(), " " + kNotSupported);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 0);
    rig.audio.FErrorText.clear();
    rig.player().SetOutputVolume(5, 5);
    EXPECT_EQ(rig.audio.FErrorText.toStdString(), " " + kNotSupported);
}

TEST(Player, FailuresLeaveTheirTextsAndState) {
    {
        Rig rig;
        rig.card.injectFault("waveOutOpen", MMSYSERR_NOMEM);
        EXPECT_FALSE(rig.player().Open());
        EXPECT_EQ(rig.audio.FErrorText.toStdString(), "Could not open the output device for playing:  " + kNoMem);
        EXPECT_FALSE(rig.player().DeviceOpen());
    }
    {
        Rig rig;
        ASSERT_TRUE(rig.player().Open());
        // Two headers are unprepared and the third fails. Close gives up there and keeps the
        // device open, so it can be called again.
        rig.card.injectFault("waveOutUnprepareHeader", MMSYSERR_NOMEM, VirtualCard::FaultRepeat::Once, 2);
        rig.player().Close();
        EXPECT_EQ(rig.audio.FErrorText.toStdString(), "Error unpreparing header for playing:  " + kNoMem);
        EXPECT_TRUE(rig.player().DeviceOpen());
        // The repeated Close gets past the headers, including those already unprepared, and now
        // fails at the device itself.
        rig.card.injectFault("waveOutClose", MMSYSERR_NOMEM);
        rig.player().Close();
        EXPECT_EQ(rig.audio.FErrorText.toStdString(), "Error closing output device:  " + kNoMem);
        EXPECT_TRUE(rig.player().DeviceOpen());
        rig.card.injectFault("waveOutReset", MMSYSERR_NOMEM);
        rig.player().Stop();
        EXPECT_EQ(rig.audio.FErrorText, QStringLiteral("Error in waveOutReset"));
        EXPECT_TRUE(rig.player().DeviceOpen());
        // Each fault fired once and is used up, so this Stop succeeds despite the three failures
        // before it.
        rig.player().Stop();
        EXPECT_FALSE(rig.player().DeviceOpen());
    }
    {
        Rig rig;
        rig.format(TBPS::_8, TChannels::Mono, 8000, 100);
        rig.card.injectFault("waveOutWrite", MMSYSERR_NOMEM);
        auto stream = std::make_unique<QBuffer>();
        stream->setData(QByteArray(100, '\x40'));
        stream->open(QIODevice::ReadOnly);
        // Play returns true even though the write failed. The failure shows only in the text and
        // in the queue count, which must not include the refused buffer.
        ASSERT_TRUE(rig.player().Play(std::move(stream)));
        EXPECT_EQ(rig.audio.FErrorText.toStdString(), " " + kNoMem);
        EXPECT_EQ(rig.player().QueuedCount(), 0);
    }
}

// A device that never reports closing must not hold Stop (or the component's teardown) forever.
TEST(Player, StopGivesUpOnADeviceThatNeverCloses) {
    Rig rig;
    ASSERT_TRUE(rig.player().Open());
    Rig::pump();
    rig.card.injectFault("waveOutClose", MMSYSERR_NOMEM, VirtualCard::FaultRepeat::Always);
    rig.player().Stop();
    EXPECT_TRUE(rig.player().DeviceOpen());
    EXPECT_EQ(rig.audio.FErrorText.toStdString(), "Error closing output device:  " + kNoMem);
    // Without this the close would go on failing while the rig is torn down at the end of the
    // test.
    rig.card.clearFaults();
}
