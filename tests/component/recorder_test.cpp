#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <string>

#include "rig.h"

namespace {

std::vector<std::int16_t> asSamples(const char* data, WORD bytes) {
    std::vector<std::int16_t> samples(bytes / 2);
    std::memcpy(samples.data(), data, samples.size() * 2);
    return samples;
}

std::string systemText(MMRESULT code) {
    return mmErrorText(code);
}

}  // namespace

// The ring of the example: after Start headers 0..3 are with the device; a block is handled completely, its
// re-queue request posted and FDoneIndex advanced; the request then gives the same header back.
TEST(Recorder, BlocksRunThroughTheRingInOrderWithNothingLost) {
    Rig rig;
    rig.format(TBPS::_16, TChannels::Stereo, 44100, 512);
    rig.recorder().SetTriggered(true);
    rig.card.setCallLog(true);
    ASSERT_TRUE(rig.recorder().Start());
    EXPECT_EQ(rig.card.callLog(),
              (std::vector<std::string>{"waveInOpen", "waveInPrepareHeader", "waveInPrepareHeader",
                                        "waveInPrepareHeader", "waveInPrepareHeader", "waveInAddBuffer", "waveInStart",
                                        "waveInAddBuffer", "waveInAddBuffer", "waveInAddBuffer"}));
    EXPECT_EQ(rig.recorder().QueueIndex(), 0);
    EXPECT_EQ(rig.recorder().DoneIndex(), 0);
    EXPECT_EQ(rig.card.queuedInputBuffers(0), 4);
    Rig::pump();
    EXPECT_TRUE(rig.recorder().Active());

    std::vector<std::int16_t> received;
    std::vector<int> doneDuringHandler;
    rig.audio.OnRecord = [&](QObject* sender, char* lp, char* rp, WORD size) {
        EXPECT_EQ(sender, &rig.audio);
        EXPECT_EQ(rp, nullptr);
        EXPECT_EQ(size, 2048);
        doneDuringHandler.push_back(rig.recorder().DoneIndex());
        EXPECT_EQ(rig.card.queuedInputBuffers(0), 3);  // this header comes back only after the handler
        const auto block = asSamples(lp, size);
        received.insert(received.end(), block.begin(), block.end());
    };
    rig.deliverBlocks(1);
    EXPECT_EQ(rig.recorder().DoneIndex(), 1);
    EXPECT_EQ(rig.recorder().QueueIndex(), 1);
    EXPECT_EQ(rig.card.queuedInputBuffers(0), 4);
    rig.deliverBlocks(9);
    EXPECT_EQ(doneDuringHandler, (std::vector<int>{0, 1, 2, 3, 0, 1, 2, 3, 0, 1}));
    EXPECT_EQ(rig.recorder().DoneIndex(), 2);
    EXPECT_EQ(rig.recorder().QueueIndex(), 2);
    EXPECT_EQ(received, rig.fed(0, 10 * 512));

    EXPECT_EQ(rig.card.callLog().size(), 10u + 10u);  // one re-queue per block
    EXPECT_EQ(rig.card.callLog().back(), "waveInAddBuffer");
    EXPECT_TRUE(rig.recorder().Stop());
    const auto& log = rig.card.callLog();
    EXPECT_EQ(std::vector<std::string>(log.end() - 6, log.end()),
              (std::vector<std::string>{"waveInReset", "waveInUnprepareHeader", "waveInUnprepareHeader",
                                        "waveInUnprepareHeader", "waveInUnprepareHeader", "waveInClose"}));
    Rig::pump();
    EXPECT_FALSE(rig.recorder().Active());
    EXPECT_EQ(rig.card.openInputs(), 0);
}

TEST(Recorder, OpenQueuesOneHeaderWithoutStarting) {
    Rig rig;
    ASSERT_TRUE(rig.recorder().Open());
    EXPECT_TRUE(rig.recorder().DeviceOpen());
    EXPECT_EQ(rig.recorder().QueueIndex(), 1);
    EXPECT_EQ(rig.recorder().DoneIndex(), 0);
    EXPECT_EQ(rig.card.queuedInputBuffers(0), 1);
    EXPECT_EQ(rig.card.callCount("waveInStart"), 0u);
    EXPECT_TRUE(rig.recorder().Open());
    EXPECT_EQ(rig.card.callCount("waveInOpen"), 1u);
    EXPECT_TRUE(rig.recorder().Close());
    EXPECT_FALSE(rig.recorder().DeviceOpen());
}

TEST(Recorder, StartWhileCapturingQueuesNothingMore) {
    Rig rig;
    ASSERT_TRUE(rig.recorder().Start());
    const unsigned added = rig.card.callCount("waveInAddBuffer");
    EXPECT_TRUE(rig.recorder().Start());
    EXPECT_EQ(rig.card.callCount("waveInAddBuffer"), added);
    EXPECT_EQ(rig.card.callCount("waveInStart"), 1u);
    EXPECT_EQ(rig.card.queuedInputBuffers(0), 4);
    EXPECT_TRUE(rig.recorder().Stop());
}

TEST(Recorder, NothingPassesAnUnreachableTriggerWhileTheRingKeepsRunning) {
    Rig rig;
    rig.format(TBPS::_8, TChannels::Mono, 8000, 400);
    rig.recorder().SetTrigLevel(300);
    rig.recorder().SetTriggered(false);
    int calls = 0;
    rig.audio.OnRecord = [&](QObject*, char*, char*, WORD) { ++calls; };
    const QString name = rig.path("never.wav");
    ASSERT_TRUE(rig.recorder().RecordToFile(name));
    ASSERT_TRUE(rig.recorder().Start());
    rig.deliverBlocks(6);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(rig.card.callCount("waveInAddBuffer"), 4u + 6u);
    ASSERT_TRUE(rig.recorder().Stop());
    const QByteArray bytes = Rig::readFile(name);
    ASSERT_EQ(bytes.size(), 44);
    EXPECT_EQ(Rig::le32(bytes, 4), 36u);
    EXPECT_EQ(Rig::le32(bytes, 40), 0u);
}

// The loud sample sits at the very end of the second block: the first block is lost, the second passes whole.
TEST(Recorder, TheBlockThatTriggersPassesWholeAndEarlierOnesAreLost) {
    const int frames = 64;
    std::vector<std::int16_t> samples(3 * frames, -100);
    samples[2 * frames - 1] = 5000;
    Rig rig(cardWithSamples(samples, 1));
    rig.format(TBPS::_16, TChannels::Mono, 8000, frames);
    rig.recorder().SetTrigLevel(4000);
    std::vector<std::vector<std::int16_t>> blocks;
    rig.audio.OnRecord = [&](QObject*, char* lp, char*, WORD size) { blocks.push_back(asSamples(lp, size)); };
    const QString name = rig.path("trigger.wav");
    ASSERT_TRUE(rig.recorder().RecordToFile(name));
    ASSERT_TRUE(rig.recorder().Start());
    rig.deliverBlocks(3);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0], rig.fed(frames, frames));
    EXPECT_EQ(blocks[0].back(), 5000);
    EXPECT_EQ(blocks[1], rig.fed(2 * frames, frames));
    ASSERT_TRUE(rig.recorder().Stop());
    EXPECT_EQ(Rig::readFile(name).size(), 44 + 2 * frames * 2);
}

TEST(Recorder, SplitHandsTheChannelsApartAndTheFileGetsThemInterleaved) {
    Rig rig;
    rig.format(TBPS::_16, TChannels::Stereo, 44100, 8192);
    rig.recorder().SetSplitChannels(true);
    rig.recorder().SetTriggered(true);
    std::vector<std::int16_t> left;
    std::vector<std::int16_t> right;
    rig.audio.OnRecord = [&](QObject*, char* lp, char* rp, WORD size) {
        EXPECT_EQ(size, 16384);
        ASSERT_NE(rp, nullptr);
        left = asSamples(lp, size);
        right = asSamples(rp, size);
    };
    const QString name = rig.path("split.wav");
    ASSERT_TRUE(rig.recorder().RecordToFile(name));
    ASSERT_TRUE(rig.recorder().Start());
    rig.deliverBlocks(1);
    ASSERT_TRUE(rig.recorder().Stop());

    const auto fed = rig.fed(0, 8192);
    ASSERT_EQ(left.size(), 8192u);
    for (std::size_t k = 0; k < 8192; ++k) {
        ASSERT_EQ(left[k], fed[2 * k]) << k;
        ASSERT_EQ(right[k], fed[2 * k + 1]) << k;
    }
    const QByteArray bytes = Rig::readFile(name);
    ASSERT_EQ(bytes.size(), 32812);
    EXPECT_EQ(Rig::le32(bytes, 4), 32804u);
    EXPECT_EQ(Rig::le32(bytes, 40), 32768u);
    EXPECT_EQ(Rig::samplesOf(bytes, 44), fed);
}

TEST(Recorder, WithoutAHandlerTheBlockIsNotSplit) {
    Rig rig;
    rig.format(TBPS::_16, TChannels::Stereo, 8000, 16);
    rig.recorder().SetSplitChannels(true);
    rig.recorder().SetTriggered(true);
    ASSERT_TRUE(rig.recorder().Start());
    rig.deliverBlocks(1);
    const WAVEHDR* header = rig.recorder().WaveHeader(0);
    EXPECT_EQ(asSamples(header->lpData, 64), rig.fed(0, 16));
    EXPECT_TRUE(rig.recorder().Stop());
}

TEST(Recorder, TestModeRequeuesButPassesNothingOn) {
    Rig rig;
    rig.format(TBPS::_8, TChannels::Mono, 8000, 100);
    rig.recorder().SetTriggered(true);
    rig.recorder().SetTestMode(true);
    int calls = 0;
    rig.audio.OnRecord = [&](QObject*, char*, char*, WORD) { ++calls; };
    const QString name = rig.path("test-mode.wav");
    ASSERT_TRUE(rig.recorder().RecordToFile(name));
    ASSERT_TRUE(rig.recorder().Start());
    rig.deliverBlocks(5);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(rig.card.callCount("waveInAddBuffer"), 9u);
    ASSERT_TRUE(rig.recorder().Stop());
    EXPECT_EQ(Rig::readFile(name).size(), 44);
}

// Blocks the device returned before Stop, whose messages still wait, are dropped.
TEST(Recorder, StopDropsBlocksStillWaitingInTheQueue) {
    Rig rig;
    rig.format(TBPS::_8, TChannels::Mono, 8000, 100);
    rig.recorder().SetTriggered(true);
    int calls = 0;
    rig.audio.OnRecord = [&](QObject*, char*, char*, WORD) { ++calls; };
    const QString name = rig.path("pending.wav");
    ASSERT_TRUE(rig.recorder().RecordToFile(name));
    ASSERT_TRUE(rig.recorder().Start());
    rig.deliverBlocks(1);
    rig.card.advance(VirtualCard::durationOfFrames(200, 8000));  // two more blocks, not yet handled
    ASSERT_TRUE(rig.recorder().Stop());
    Rig::pump();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Rig::readFile(name).size(), 44 + 100);
}

// Monitoring turned into a recording: the last run's block was handled and its re-queue request still waits
// when the device is stopped and started again with a full ring of its own. That request must not queue a
// header of the new run a second time (the device refuses it and the new capture would end at once).
TEST(Recorder, ARequestOfTheLastRunLeavesTheNextRunsRingAlone) {
    Rig rig;
    rig.format(TBPS::_8, TChannels::Mono, 8000, 100);
    rig.recorder().SetTriggered(true);
    int calls = 0;
    int errors = 0;
    rig.audio.OnRecord = [&](QObject*, char*, char*, WORD) { ++calls; };
    rig.audio.OnRecordError = [&](QObject*) { ++errors; };
    ASSERT_TRUE(rig.recorder().Start());
    Rig::pump();
    rig.card.advance(VirtualCard::durationOfFrames(100, 8000));
    // Only the component's own messages: the block is handled, its re-queue request is left waiting.
    QCoreApplication::sendPostedEvents(rig.audio.WindowHandle());
    ASSERT_EQ(calls, 1);
    ASSERT_TRUE(rig.recorder().Stop());
    ASSERT_TRUE(rig.recorder().Start());
    Rig::pump();
    EXPECT_EQ(errors, 0);
    EXPECT_TRUE(rig.recorder().DeviceOpen());
    EXPECT_EQ(rig.card.queuedInputBuffers(0), 4);
    rig.deliverBlocks(6);
    EXPECT_EQ(calls, 7);
    EXPECT_EQ(errors, 0);
    EXPECT_TRUE(rig.recorder().Stop());
}

// The GUI thread stalls for 7 s: the card fills the four queued blocks (0.4 s), holds 5 s for later and
// skips the rest. The recorder learns how many frames were skipped; the file holds the frames before and after
// the gap, and its frames plus the loss are every frame the card sent. The count stays after Stop and starts
// again at the next Open.
TEST(Recorder, FramesTheCardSkipsAreCountedAsLost) {
    Rig rig(cardWithSamples(rampSamples(20000, 1), 1));
    rig.format(TBPS::_16, TChannels::Mono, 8000, 800);
    rig.recorder().SetTriggered(true);
    const QString name = rig.path("stall.wav");
    ASSERT_TRUE(rig.recorder().RecordToFile(name));
    ASSERT_TRUE(rig.recorder().Start());
    Rig::pump();
    rig.card.advance(std::chrono::seconds(7));
    Rig::pump();
    const std::uint64_t lost = 7 * 8000 - 5 * 8000 - 4 * 800;
    EXPECT_EQ(rig.recorder().LostFrames(), lost);
    rig.deliverBlocks(60);  // the 5 s held, then 1 s more
    ASSERT_TRUE(rig.recorder().Stop());
    EXPECT_EQ(rig.recorder().LostFrames(), lost);

    const std::vector<std::int16_t> file = Rig::samplesOf(Rig::readFile(name), 44);
    ASSERT_GT(file.size(), 3200u);
    std::vector<std::int16_t> expected = rig.fed(0, 3200);
    const std::vector<std::int16_t> after = rig.fed(3200 + lost, file.size() - 3200);
    expected.insert(expected.end(), after.begin(), after.end());
    EXPECT_EQ(file, expected);

    ASSERT_TRUE(rig.recorder().Start());
    EXPECT_EQ(rig.recorder().LostFrames(), 0u);
    ASSERT_TRUE(rig.recorder().Stop());
}

TEST(Recorder, StopOnAClosedRecorderStillFinishesAnOpenFile) {
    Rig rig;
    const QString name = rig.path("closed.wav");
    ASSERT_TRUE(rig.recorder().RecordToFile(name));
    EXPECT_TRUE(rig.recorder().Stop());
    EXPECT_EQ(rig.audio.FErrorText, QStringLiteral("Recorder already closed"));
    EXPECT_FALSE(rig.recorder().FileOpen());
    const QByteArray bytes = Rig::readFile(name);
    ASSERT_EQ(bytes.size(), 44);
    EXPECT_EQ(Rig::le32(bytes, 4), 36u);
    EXPECT_TRUE(rig.recorder().Close());
    EXPECT_EQ(rig.audio.FErrorText, QStringLiteral("Recorder already closed"));
}

// A lost device hands its buffers back empty and refuses them again: the capture ends, the file is finished,
// and the owner hears of it once.
TEST(Recorder, ALostDeviceEndsTheCaptureAndTellsTheOwner) {
    Rig rig;
    rig.format(TBPS::_16, TChannels::Stereo, 8000, 100);
    rig.recorder().SetTriggered(true);
    int errors = 0;
    bool fileOpenWhenTold = true;
    rig.audio.OnRecordError = [&](QObject* sender) {
        EXPECT_EQ(sender, &rig.audio);
        ++errors;
        fileOpenWhenTold = rig.recorder().FileOpen();
    };
    const QString name = rig.path("lost.wav");
    ASSERT_TRUE(rig.recorder().RecordToFile(name));
    ASSERT_TRUE(rig.recorder().Start());
    rig.deliverBlocks(2);
    rig.card.unplugInput(0);
    Rig::pump();
    EXPECT_EQ(errors, 1);
    EXPECT_FALSE(fileOpenWhenTold);
    EXPECT_FALSE(rig.recorder().DeviceOpen());
    EXPECT_EQ(rig.audio.FErrorText.toStdString(), "Error adding input buffer " + systemText(MMSYSERR_NODRIVER));
    const QByteArray bytes = Rig::readFile(name);
    EXPECT_EQ(bytes.size(), 44 + 2 * 400);
    EXPECT_EQ(Rig::le32(bytes, 40), 800u);
}

struct FailureCase {
    const char* name;
    const char* operation;
    unsigned afterCalls;
    bool closeFailsToo;  // waveInClose fails as well, always
    bool viaStop;        // the fault hits Stop, after a successful Start
    std::string text;    // expected FErrorText
    bool result;         // what Start / Stop returned
    bool deviceOpen;
    int recordErrors;  // OnRecordError calls
};

class RecorderFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(RecorderFailure, LeavesTheTextAndTheStateOfTheTable) {
    const FailureCase& c = GetParam();
    Rig rig;
    rig.format(TBPS::_8, TChannels::Mono, 8000, 100);
    rig.recorder().SetTriggered(true);
    int errors = 0;
    rig.audio.OnRecordError = [&](QObject*) { ++errors; };
    const QString name = rig.path("failure.wav");
    ASSERT_TRUE(rig.recorder().RecordToFile(name));
    if (c.closeFailsToo) {
        rig.card.injectFault("waveInClose", MMSYSERR_ERROR, VirtualCard::FaultRepeat::Always);
    }
    bool result = false;
    if (c.viaStop) {
        ASSERT_TRUE(rig.recorder().Start());
        rig.deliverBlocks(1);
        rig.card.injectFault(c.operation, MMSYSERR_NOMEM, VirtualCard::FaultRepeat::Once, c.afterCalls);
        result = rig.recorder().Stop();
    } else {
        rig.card.injectFault(c.operation, MMSYSERR_NOMEM, VirtualCard::FaultRepeat::Once, c.afterCalls);
        result = rig.recorder().Start();
        if (c.recordErrors > 0) {
            rig.deliverBlocks(2);
        }
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(rig.audio.FErrorText.toStdString(), c.text);
    EXPECT_EQ(rig.recorder().DeviceOpen(), c.deviceOpen);
    EXPECT_EQ(errors, c.recordErrors);
    // Stop finishes the file whatever Close did; only the failures that run Stop have finished it.
    rig.card.clearFaults();
    rig.recorder().Stop();
    EXPECT_EQ(Rig::le32(Rig::readFile(name), 4), static_cast<std::uint32_t>(Rig::readFile(name).size() - 8));
}

const std::string kNoMem = mmErrorText(MMSYSERR_NOMEM);

INSTANTIATE_TEST_SUITE_P(
    Table, RecorderFailure,
    ::testing::Values(
        FailureCase{"open", "waveInOpen", 0, false, false, "Could not open the input device for recording:  " + kNoMem,
                    false, false, 0},
        FailureCase{"prepare", "waveInPrepareHeader", 2, false, false,
                    "Error preparing header for recording:  " + kNoMem, false, false, 0},
        FailureCase{"firstAdd", "waveInAddBuffer", 0, false, false, "Error adding next input buffer", false, false, 0},
        FailureCase{"start", "waveInStart", 0, false, false, "Error starting wave record:  " + kNoMem, false, false, 0},
        FailureCase{"startThenCloseFails", "waveInStart", 0, true, false, "Error closing input device", false, true, 0},
        FailureCase{"addInStart", "waveInAddBuffer", 2, false, false, "Error adding next input buffer", false, false,
                    0},
        FailureCase{"addDuringCapture", "waveInAddBuffer", 5, false, false, "Error adding input buffer " + kNoMem, true,
                    false, 1},
        FailureCase{"reset", "waveInReset", 0, false, true, "Error in waveInReset", false, true, 0},
        FailureCase{"unprepare", "waveInUnprepareHeader", 1, false, true, "Error in waveInUnprepareHeader " + kNoMem,
                    false, true, 0},
        FailureCase{"close", "waveInClose", 0, false, true, "Error closing input device", false, true, 0}),
    [](const auto& param) { return std::string(param.param.name); });

// A plain Close leaves the recorder active, so the blocks its reset hands back are handled like any other:
// the part-filled one is written with what it holds, and the empty ones still move the ring on.
TEST(Recorder, BlocksHandedBackByAPlainCloseAreHandledAndKeepTheRingInStep) {
    Rig rig;
    rig.format(TBPS::_16, TChannels::Stereo, 8000, 100);
    rig.recorder().SetTriggered(true);
    std::vector<WORD> sizes;
    rig.audio.OnRecord = [&](QObject*, char*, char*, WORD size) { sizes.push_back(size); };
    const QString name = rig.path("plain-close.wav");
    ASSERT_TRUE(rig.recorder().RecordToFile(name));
    ASSERT_TRUE(rig.recorder().Start());
    rig.deliverBlocks(1);
    rig.card.advance(VirtualCard::durationOfFrames(50, 8000));
    ASSERT_TRUE(rig.recorder().Close());
    Rig::pump();
    EXPECT_EQ(sizes, (std::vector<WORD>{400, 200, 0, 0, 0}));
    EXPECT_EQ(rig.recorder().DoneIndex(), 1);
    EXPECT_EQ(rig.recorder().DoneIndex(), rig.recorder().QueueIndex());
    EXPECT_FALSE(rig.recorder().Active());
    ASSERT_TRUE(rig.recorder().Stop());
    EXPECT_EQ(Rig::readFile(name).size(), 44 + 600);
}
