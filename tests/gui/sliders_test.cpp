// The level and balance sliders through the window's handlers: the volume onto the sliders in both layouts, a
// moved slider into the mixer, the mixer's change events back onto the sliders, and no write from a slider
// that the program itself moved.
#include <gtest/gtest.h>

#include <QRadioButton>
#include <QSlider>

#include "focuslabel.h"
#include "levelrig.h"

namespace {

using namespace levelrig;

// The level-control line is "Recording Control" (item 0, chosen at start-up); no audio runs, so its volume is
// only what the tests set.
struct SliderRig : LevelRig {
    void levelBalance() {
        form->RadioButton1->setChecked(true);
        ProcessMessages();
    }
    [[nodiscard]] int level1() const { return form->TrackBar1->value(); }
    [[nodiscard]] int level2() const { return form->TrackBar2->value(); }
    [[nodiscard]] int level5() const { return form->TrackBar5->value(); }
    [[nodiscard]] int balance() const { return form->TrackBar4->value(); }
};

struct ShowCase {
    const char* name;
    bool levelLR;
    WORD left;
    WORD right;
    int position1;  // TrackBar1, or TrackBar5 in Level/Balance
    int position2;  // TrackBar2 (Level L/R only)
    int balance;
};

class VolumeOnSliders : public ::testing::TestWithParam<ShowCase> {};

// A change made elsewhere comes back through the mixer's change event and shows, with no write of our own.
TEST_P(VolumeOnSliders, FollowsTheMixerWithoutWriting) {
    const ShowCase& c = GetParam();
    SliderRig rig;
    if (!c.levelLR) {
        rig.levelBalance();
    }
    rig.setVolume(0, 30000, 20000);  // balance 33.3: Level/Balance keeps it for 0 and 0
    const unsigned writes = rig.writes();
    rig.setVolume(0, c.left, c.right);
    EXPECT_EQ(rig.inspect().volleft(), c.left);
    EXPECT_EQ(rig.inspect().volright(), c.right);
    if (c.levelLR) {
        EXPECT_EQ(rig.level1(), c.position1);
        EXPECT_EQ(rig.level2(), c.position2);
    } else {
        EXPECT_EQ(rig.level5(), c.position1);
    }
    EXPECT_EQ(rig.balance(), c.balance);
    EXPECT_EQ(rig.writes(), writes);
    EXPECT_FALSE(rig.inspect().updating());
    EXPECT_EQ(rig.inspect().movedtrack(), 0);
}

// 32768 / 65535 x 100 = 50.0008; balances 25.0004, 48.5 and 49.5 (halves to even); 0 and 0 has no balance.
INSTANTIATE_TEST_SUITE_P(Volumes, VolumeOnSliders,
                         ::testing::Values(ShowCase{"fullAndHalf", true, 65535, 32768, 0, 50, 25},
                                           ShowCase{"r97Balance48", true, 100, 97, 100, 100, 48},
                                           ShowCase{"r99Balance50", true, 100, 99, 100, 100, 50},
                                           ShowCase{"zeroCentresTheBalance", true, 0, 0, 100, 100, 50},
                                           ShowCase{"levelBalanceFullAndHalf", false, 65535, 32768, 0, 0, 25},
                                           ShowCase{"levelBalanceZeroKeepsTheBalance", false, 0, 0, 100, 0, 33}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(Sliders, LevelSliderMovedWritesBothVolumesAndTheBalanceFollows) {
    SliderRig rig;
    rig.setVolume(0, 65535, 32768);
    ASSERT_EQ(rig.level2(), 50);
    rig.form->TrackBar1->setValue(20);
    // (100 - 20) / 100 x 65535 = 52428; (100 - 50) / 100 x 65535 = 32767.5, to even 32768; balance 31.2505.
    EXPECT_EQ(rig.inspect().volleft(), 52428);
    EXPECT_EQ(rig.inspect().volright(), 32768);
    EXPECT_EQ(rig.balance(), 31);
    EXPECT_EQ(rig.volume(0), (std::vector<DWORD>{52428, 32768}));
    ProcessMessages();
    EXPECT_EQ(rig.level1(), 20);
    EXPECT_EQ(rig.level2(), 50);
    EXPECT_EQ(rig.inspect().movedtrack(), 0);
}

TEST(Sliders, BalanceMovedInLevelLRWritesAndTheLevelsWaitForTheMixer) {
    SliderRig rig;
    rig.setVolume(0, 40000, 20000);
    ASSERT_EQ(rig.level2(), 69);  // 100 - 30.518, rounded
    rig.form->TrackBar4->setValue(40);
    EXPECT_EQ(rig.inspect().volleft(), 40000);
    EXPECT_EQ(rig.inspect().volright(), 32000);
    EXPECT_EQ(rig.volume(0), (std::vector<DWORD>{40000, 32000}));
    EXPECT_EQ(rig.level2(), 69) << "the level sliders move only when the mixer reports the change";
    ProcessMessages();
    EXPECT_EQ(rig.level1(), 39);
    EXPECT_EQ(rig.level2(), 51);
    EXPECT_EQ(rig.balance(), 40);
}

TEST(Sliders, LevelBalanceSetsTheQuieterSideFromTheBalance) {
    SliderRig rig;
    rig.levelBalance();
    rig.setVolume(0, 65535, 65535);
    ASSERT_EQ(rig.level5(), 0);
    struct Step {
        int balance;
        std::vector<DWORD> volumes;
    };
    // Level 65535: balance 75 gives the left side 65535 - 25/50 x 65535 = 32767.5, to even 32768.
    for (const Step& step : {Step{75, {32768, 65535}}, Step{100, {0, 65535}}, Step{0, {65535, 0}}}) {
        rig.form->TrackBar4->setValue(step.balance);
        EXPECT_EQ(rig.volume(0), step.volumes) << "balance " << step.balance;
        ProcessMessages();
        EXPECT_EQ(rig.balance(), step.balance);
        EXPECT_EQ(rig.level5(), 0);
    }
    rig.form->TrackBar5->setValue(50);
    EXPECT_EQ(rig.volume(0), (std::vector<DWORD>{32768, 0}));
}

TEST(Sliders, LayoutSwitchShowsTheVisibleSlidersFromTheVolumes) {
    SliderRig rig;
    rig.setVolume(0, 65535, 32768);
    const unsigned writes = rig.writes();
    rig.levelBalance();
    EXPECT_TRUE(rig.form->TrackBar5->isVisibleTo(rig.form.get()));
    EXPECT_FALSE(rig.form->TrackBar1->isVisibleTo(rig.form.get()));
    EXPECT_EQ(rig.form->Label7->buddy(), rig.form->TrackBar5);
    EXPECT_EQ(rig.level5(), 0);
    EXPECT_EQ(rig.balance(), 25);
    rig.form->RadioButton2->setChecked(true);
    EXPECT_TRUE(rig.form->TrackBar1->isVisibleTo(rig.form.get()));
    EXPECT_EQ(rig.form->Label7->buddy(), rig.form->TrackBar1);
    EXPECT_EQ(rig.writes(), writes);
}

TEST(Sliders, ChangeOfAnotherLineIsIgnored) {
    SliderRig rig;
    rig.setVolume(0, 50000, 40000);
    const int level1 = rig.level1();
    rig.setVolume(1, 1000, 2000);
    rig.card.setControlValue(0, rig.card.controlId(0, 0, 1, 0), {3000, 4000});  // "Line In", source 1 of 0
    ProcessMessages();
    EXPECT_EQ(rig.inspect().volleft(), 50000);
    EXPECT_EQ(rig.inspect().volright(), 40000);
    EXPECT_EQ(rig.level1(), level1);
}

TEST(Sliders, UnreadableLineIsNotWrittenAndKeepsItsMute) {
    SliderRig rig;
    rig.setVolume(0, 50000, 50000);
    rig.setMute(0, true);
    const unsigned writes = rig.writes();
    rig.card.injectFault("mixerGetControlDetailsA", MMSYSERR_ERROR);
    rig.form->TrackBar1->setValue(50);
    EXPECT_EQ(rig.writes(), writes);
    EXPECT_EQ(rig.volume(0), (std::vector<DWORD>{50000, 50000}));
    // Read again: the move goes through with the line's own mute. The right side is what its slider shows
    // (position 24 from 50000 stands for 49806.6, rounded 49807).
    rig.form->TrackBar1->setValue(60);
    EXPECT_EQ(rig.volume(0), (std::vector<DWORD>{26214, 49807}));
    EXPECT_TRUE(rig.muted(0));
}

TEST(Sliders, LevelControlTickMovesTheSlidersWithoutASliderWrite) {
    LevelRig rig(runsSignal(50, 0));
    rig.controlLine(kSpeakersItem);
    rig.setVolume(1, 65535, 65535);
    rig.startMonitoring();
    rig.deliverBlocks(1);
    rig.card.setCallLog(true);
    rig.form->Timer1Timer(rig.form->Timer1);
    // 65535 x 0.9 = 58981.5, to even 58982: slider 100 - 90.0008 = 10; balance 6553 x 50 / 65535 + 50 = 55.
    EXPECT_EQ(rig.form->TrackBar1->value(), 10);
    EXPECT_EQ(rig.form->TrackBar4->value(), 55);
    std::vector<std::string> writes;
    for (const std::string& call : rig.card.callLog()) {
        if (call == "mixerSetControlDetails") {
            writes.push_back(call);
        }
    }
    EXPECT_EQ(writes.size(), 2U) << "one volume and one mute write, the tick's own";
    EXPECT_EQ(rig.volume(1), (std::vector<DWORD>{58982, 65535}));
}

}  // namespace
