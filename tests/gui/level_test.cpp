// Level metering and the automatic level control through the window's own handlers: the meter tick, the block
// handler (lamp, clipped-run labels, overload totals), the reductions by the totals, the hold and raising of
// "Up/Down", the mode buttons, and the mute state handed back on every write.
#include <gtest/gtest.h>

#include <QLabel>
#include <QRadioButton>
#include <QTimer>

#include "ledmeter.h"
#include "levelrig.h"

namespace {

using namespace levelrig;
using Kind = ScriptedPrompts::Shown::Kind;

struct PeakCase {
    const char* name;
    int left;
    int right;
    int leftPosition;
    int rightPosition;
};

class MeterTick : public ::testing::TestWithParam<PeakCase> {};

TEST_P(MeterTick, PutsThePeakOnTheBars) {
    const PeakCase& c = GetParam();
    LevelRig rig;
    rig.startMonitoring();
    rig.setPeak(c.left, c.right);
    rig.tick();
    EXPECT_EQ(rig.form->LEDMeter1->Position(), c.leftPosition);
    EXPECT_EQ(rig.form->LEDMeter2->Position(), c.rightPosition);
}

INSTANTIATE_TEST_SUITE_P(Peaks, MeterTick,
                         ::testing::Values(PeakCase{"halfScaleIs8", 16384, 0, 8, 0},
                                           PeakCase{"fullScaleIs16", 32767, -32767, 16, 16},
                                           PeakCase{"mostNegativeIs16", -32768, 1024, 16, 1},
                                           PeakCase{"silenceIs0", 0, 0, 0, 0}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(MeterTick, UnreadablePeakMeterEndsTheTick) {
    LevelRig rig;
    rig.startMonitoring();
    rig.setPeak(16384, 16384);
    rig.tick();
    ASSERT_EQ(rig.form->LEDMeter1->Position(), 8);
    rig.setVolume(0, 50000, 50000);
    rig.setPeak(32767, 32767);
    const unsigned writes = rig.writes();
    rig.card.injectFault("mixerGetControlDetailsA", MMSYSERR_ERROR);
    rig.tick();
    // The bars keep their positions and the level control neither reads nor writes.
    EXPECT_EQ(rig.form->LEDMeter1->Position(), 8);
    EXPECT_EQ(rig.form->LEDMeter2->Position(), 8);
    EXPECT_EQ(rig.writes(), writes);
}

TEST(MeterTick, WithoutMeterStopsAndSaysSoOnlyWhileRecording) {
    LevelRig monitoring;
    monitoring.startMonitoring();
    monitoring.inspect().dropMeter();
    monitoring.tick();
    EXPECT_FALSE(monitoring.form->Timer1->isActive());
    EXPECT_TRUE(monitoring.prompts.shown.empty());

    LevelRig recording;
    recording.chooseFile("take.wav");
    LevelRig::press(recording.form->BitBtn1);
    ASSERT_TRUE(recording.form->BitBtn3->isEnabled());
    recording.inspect().dropMeter();
    recording.tick();
    EXPECT_FALSE(recording.form->Timer1->isActive());
    ASSERT_EQ(recording.prompts.shown.size(), 1U);
    EXPECT_EQ(recording.prompts.shown.front().kind, Kind::Message);
    EXPECT_EQ(recording.prompts.shown.front().text, QStringLiteral("Kein Meter angewählt, Meter abgestellt"));
    EXPECT_EQ(recording.prompts.shown.front().caption, QStringLiteral("Aufnahme"));
    LevelRig::press(recording.form->BitBtn3);
}

struct BlockCase {
    const char* name;
    TChannels channels;
    TBPS bits;
    int leftRun;
    int rightRun;
    const char* leftLabel;
    const char* rightLabel;
};

class BlockHandler : public ::testing::TestWithParam<BlockCase> {};

// Every block carries the same runs: the labels show one block's longest run, the totals add them up, and the
// lamp is dark at the first block after the start, then lit and dark in turn.
TEST_P(BlockHandler, ShowsEachBlocksRunsAndAddsThemUp) {
    const BlockCase& c = GetParam();
    LevelRig rig(runsSignal(c.leftRun, c.rightRun));
    rig.inspect().editOptions().Channels = c.channels;
    rig.inspect().editOptions().BPS = c.bits;
    rig.form->RadioButton3->setChecked(true);  // "Off": the totals are left to grow
    rig.startMonitoring();
    const int left = QString::fromLatin1(c.leftLabel).toInt();
    const int right = QString::fromLatin1(c.rightLabel).toInt();
    const std::vector<int> lamp = {0, 100, 0, 100};
    for (std::size_t block = 0; block < lamp.size(); ++block) {
        rig.deliverBlocks(1);
        EXPECT_EQ(rig.form->LEDMeter3->Position(), lamp[block]) << "block " << block;
        EXPECT_EQ(rig.form->Label1->text(), QString::fromLatin1(c.leftLabel));
        EXPECT_EQ(rig.form->Label12->text(), QString::fromLatin1(c.rightLabel));
        EXPECT_EQ(rig.inspect().overleft(), left * static_cast<int>(block + 1));
        EXPECT_EQ(rig.inspect().overright(), right * static_cast<int>(block + 1));
    }
}

// The clip's 8192 frames fill exactly one block in every format (NoSamples is 8192), so each block holds the
// same runs. An 8-bit sample is the top byte of the 16-bit one: 32767 is 255 and -32767 is 0, both clipped.
INSTANTIATE_TEST_SUITE_P(Formats, BlockHandler,
                         ::testing::Values(BlockCase{"stereo16", TChannels::Stereo, TBPS::_16, 10, 3, "10", "3"},
                                           BlockCase{"stereo8", TChannels::Stereo, TBPS::_8, 7, 12, "7", "12"},
                                           BlockCase{"mono16LeftOnly", TChannels::Mono, TBPS::_16, 10, 3, "10", "0"}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(BlockHandler, EmptyBlockShowsNoRunsAndStillAdvancesTheLamp) {
    LevelRig rig(runsSignal(10, 3));
    rig.form->RadioButton3->setChecked(true);
    rig.startMonitoring();
    rig.deliverBlocks(1);
    ASSERT_EQ(rig.form->Label1->text(), QStringLiteral("10"));
    ASSERT_EQ(rig.form->LEDMeter3->Position(), 0);
    // Three bytes: less than one 16-bit stereo frame.
    char shortBlock[3] = {0x7F, 0x7F, 0x7F};
    for (WORD size : {WORD{0}, WORD{3}}) {
        rig.form->Audio1Record(rig.form.get(), shortBlock, nullptr, size);
        EXPECT_EQ(rig.form->Label1->text(), QStringLiteral("0"));
        EXPECT_EQ(rig.form->Label12->text(), QStringLiteral("0"));
        EXPECT_EQ(rig.inspect().overleft(), 10);
        EXPECT_EQ(rig.inspect().overright(), 3);
    }
    EXPECT_EQ(rig.form->LEDMeter3->Position(), 0) << "lit at the second block, dark again at the third";
    rig.deliverBlocks(1);
    EXPECT_EQ(rig.form->LEDMeter3->Position(), 100);
}

struct ReductionCase {
    const char* name;
    int run;  // the left run of each block; the right channel never clips
    WORD left;
};

class Reduction : public ::testing::TestWithParam<ReductionCase> {};

// "Down only" at 44100 Hz (long limit 44, short limit 6) from 50000 on both sides, one block's totals.
TEST_P(Reduction, TurnsTheLineDownByTheTotals) {
    const ReductionCase& c = GetParam();
    LevelRig rig(runsSignal(c.run, 0));
    rig.controlLine(kSpeakersItem);
    rig.setVolume(1, 50000, 50000);
    rig.setMute(1, true);
    ASSERT_EQ(rig.inspect().volleft(), 50000);
    rig.startMonitoring();
    rig.deliverBlocks(1);
    ASSERT_EQ(rig.inspect().overleft(), c.run);
    rig.tick();
    EXPECT_EQ(rig.inspect().volleft(), c.left);
    EXPECT_EQ(rig.inspect().volright(), 50000);
    EXPECT_EQ(rig.inspect().overleft(), 0);
    EXPECT_EQ(rig.inspect().overright(), 0);
    EXPECT_EQ(rig.volume(1), (std::vector<DWORD>{c.left, 50000}));
    EXPECT_TRUE(rig.muted(1)) << "the write hands the line's mute state back";
}

INSTANTIATE_TEST_SUITE_P(
    Totals, Reduction,
    ::testing::Values(ReductionCase{"fiftyBy0_9", 50, 45000}, ReductionCase{"aboveLongLimitBy0_9", 45, 45000},
                      ReductionCase{"atLongLimitBy0_97", 44, 48500}, ReductionCase{"tenBy0_97", 10, 48500},
                      ReductionCase{"aboveShortLimitBy0_97", 7, 48500}, ReductionCase{"atShortLimitBy0_99", 6, 49500},
                      ReductionCase{"threeBy0_99", 3, 49500}, ReductionCase{"noneLeavesIt", 0, 50000}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(Reduction, OffAccumulatesAndTheNextActiveTickTakesItAll) {
    LevelRig rig(runsSignal(20, 0));
    rig.controlLine(kSpeakersItem);
    rig.setVolume(1, 50000, 50000);
    rig.form->RadioButton3->setChecked(true);
    rig.startMonitoring();
    const unsigned writes = rig.writes();
    for (int block = 0; block < 3; ++block) {
        rig.deliverBlocks(1);
        rig.tick();
    }
    EXPECT_EQ(rig.writes(), writes) << "no mixer writes in Off";
    EXPECT_EQ(rig.inspect().volleft(), 50000);
    EXPECT_EQ(rig.inspect().overleft(), 60);
    // One block of 20 would take 0.97; the 60 gathered meanwhile are above the long limit.
    rig.form->RadioButton4->setChecked(true);
    rig.tick();
    EXPECT_EQ(rig.inspect().volleft(), 45000);
    EXPECT_EQ(rig.inspect().overleft(), 0);
    EXPECT_EQ(rig.volume(1), (std::vector<DWORD>{45000, 50000}));
}

TEST(Reduction, UnreadableLineIsNotWrittenButTheCopyStillFalls) {
    LevelRig rig(runsSignal(50, 0));
    rig.controlLine(kSpeakersItem);
    rig.setVolume(1, 50000, 50000);
    rig.startMonitoring();
    rig.deliverBlocks(1);
    rig.setPeak(100, 100);
    const unsigned writes = rig.writes();
    // The peak read succeeds, the read of the line's volume and mute fails.
    rig.card.injectFault("mixerGetControlDetailsA", MMSYSERR_ERROR, VirtualCard::FaultRepeat::Once, 1);
    rig.tick();
    EXPECT_EQ(rig.inspect().volleft(), 45000);
    EXPECT_EQ(rig.writes(), writes);
    EXPECT_EQ(rig.volume(1), (std::vector<DWORD>{50000, 50000}));
    // The next tick reads the line again and writes the copy.
    rig.tick();
    EXPECT_EQ(rig.volume(1), (std::vector<DWORD>{45000, 50000}));
}

TEST(Reduction, ChangeMadeElsewhereIsKeptBeforeItsMessageArrives) {
    LevelRig rig(runsSignal(50, 0));
    rig.controlLine(kSpeakersItem);
    rig.setVolume(1, 50000, 50000);
    rig.startMonitoring();
    rig.tick();
    // Another program sets the line; the tick runs before the mixer's change message is handled. The tick
    // lowers from what the line holds now instead of writing its old copy back.
    rig.deliverBlocks(1);
    rig.card.setControlValue(0, rig.control(1, 0), {20000, 30000});
    rig.form->Timer1Timer(rig.form->Timer1);
    EXPECT_EQ(rig.volume(1), (std::vector<DWORD>{18000, 30000}));
    ProcessMessages();
    EXPECT_EQ(rig.inspect().volleft(), 18000);
    EXPECT_EQ(rig.inspect().volright(), 30000);
    EXPECT_EQ(rig.form->TrackBar2->value(), 54);  // 100 - 45.78, rounded
}

// "Up/Down": the hold (Timer2, 5000 ms) starts with monitoring; when it expires the raising step (Timer3,
// 500 ms) takes over, so the first rise comes 5.5 s after the start and then one every 500 ms.
struct UpDownRig : LevelRig {
    UpDownRig() {
        controlLine(kSpeakersItem);
        form->RadioButton5->setChecked(true);
        startMonitoring();
    }
    [[nodiscard]] bool holding() const { return form->Timer2->isActive() && !form->Timer3->isActive(); }
    [[nodiscard]] bool raising() const { return form->Timer3->isActive() && !form->Timer2->isActive(); }
    void holdExpires() {
        form->Timer2Timer(form->Timer2);
        ProcessMessages();
    }
    void raiseStep() {
        form->Timer3Timer(form->Timer3);
        ProcessMessages();
    }
};

TEST(UpDown, RaisesBy300Every500msAfterTheHoldUpTo65235) {
    UpDownRig rig;
    ASSERT_TRUE(rig.holding());
    EXPECT_EQ(rig.form->Timer2->interval(), 5000);
    EXPECT_GT(rig.form->Timer2->remainingTime(), 4000);
    EXPECT_EQ(rig.form->Timer3->interval(), 500);
    rig.setVolume(1, 65000, 65235);
    rig.setMute(1, true);

    rig.holdExpires();
    EXPECT_TRUE(rig.raising());
    EXPECT_EQ(rig.inspect().volleft(), 65000) << "the hold's end itself raises nothing";

    rig.raiseStep();
    EXPECT_EQ(rig.inspect().volleft(), 65300);
    EXPECT_EQ(rig.inspect().volright(), 65235);
    EXPECT_EQ(rig.volume(1), (std::vector<DWORD>{65300, 65235}));
    EXPECT_TRUE(rig.muted(1));
    EXPECT_EQ(rig.form->TrackBar1->value(), 0);

    // At the top the step goes on writing what it has, and the raising goes on.
    const unsigned writes = rig.writes();
    rig.raiseStep();
    EXPECT_EQ(rig.inspect().volleft(), 65300);
    EXPECT_EQ(rig.inspect().volright(), 65235);
    EXPECT_GT(rig.writes(), writes);
    EXPECT_TRUE(rig.raising());
}

TEST(UpDown, RaisingStepFromLowVolumes) {
    UpDownRig rig;
    rig.setVolume(1, 0, 65234);
    rig.holdExpires();
    rig.raiseStep();
    EXPECT_EQ(rig.volume(1), (std::vector<DWORD>{300, 65534}));
    rig.raiseStep();
    EXPECT_EQ(rig.volume(1), (std::vector<DWORD>{600, 65534}));
}

struct HighPeakCase {
    const char* name;
    int left;
    int right;
    bool restarts;
};

class HighPeak : public ::testing::TestWithParam<HighPeakCase> {};

TEST_P(HighPeak, Above26000RestartsTheHold) {
    const HighPeakCase& c = GetParam();
    UpDownRig rig;
    rig.holdExpires();
    ASSERT_TRUE(rig.raising());
    rig.setPeak(c.left, c.right);
    rig.tick();
    EXPECT_EQ(rig.holding(), c.restarts);
    EXPECT_EQ(rig.raising(), !c.restarts);
}

INSTANTIATE_TEST_SUITE_P(Peaks, HighPeak,
                         ::testing::Values(HighPeakCase{"plus26000", 26000, 0, false},
                                           HighPeakCase{"minus26000", 0, -26000, false},
                                           HighPeakCase{"plus26001", 26001, 0, true},
                                           HighPeakCase{"minus26001Right", 0, -26001, true},
                                           HighPeakCase{"minus26001Left", -26001, 3, true}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(UpDown, ModeButtonsStartAndStopTheHoldAndTheRaising) {
    UpDownRig rig;
    rig.holdExpires();
    ASSERT_TRUE(rig.raising());
    // "Down only" during raising stops it at once; a high peak then restarts nothing.
    rig.form->RadioButton4->setChecked(true);
    EXPECT_FALSE(rig.form->Timer2->isActive());
    EXPECT_FALSE(rig.form->Timer3->isActive());
    rig.setPeak(32767, 32767);
    rig.tick();
    EXPECT_FALSE(rig.form->Timer2->isActive());
    // "Up/Down" while monitoring starts the hold at once; "Off" stops it.
    rig.form->RadioButton5->setChecked(true);
    EXPECT_TRUE(rig.holding());
    rig.form->RadioButton3->setChecked(true);
    EXPECT_FALSE(rig.form->Timer2->isActive());
    EXPECT_FALSE(rig.form->Timer3->isActive());
    // Chosen while nothing runs, "Up/Down" only checks the button; the hold starts with the next start.
    LevelRig::press(rig.form->BitBtn4);
    rig.form->RadioButton5->setChecked(true);
    EXPECT_FALSE(rig.form->Timer2->isActive());
    rig.startMonitoring();
    EXPECT_TRUE(rig.holding());
}

}  // namespace
