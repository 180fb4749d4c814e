// The level control in a closed loop on the virtual card: the card applies the recording volume to its input
// for real, so turning the line down is what makes the clipping stop. The card's clock, the 25 ms tick and the
// two level-control timers are all stepped by hand on one simulated time line.
#include <gtest/gtest.h>

#include <QLabel>
#include <QRadioButton>
#include <QTimer>
#include <cstdio>
#include <vector>

#include "levelrig.h"

namespace {

using namespace levelrig;

constexpr int kStepMs = 25;
constexpr int kHoldMs = 5000;
constexpr int kRaiseMs = 500;

// 100 Hz: quiet (0.05 of full scale) for 10 s, then 10 s at 5.0 (+14 dBFS, clipping on most of every
// half wave at full volume), then quiet again.
VirtualSignal quietLoudQuiet() {
    VirtualSignal signal;
    signal.kind = VirtualSignal::Kind::Bursts;
    signal.frequency = 100.0;
    signal.amplitude = 0.05;
    signal.burstAmplitude = 5.0;
    signal.periodSeconds = 20.0;
    signal.burstSeconds = 10.0;
    return signal;
}

struct Block {
    int atMs;
    int leftRun;
    int rightRun;
};

struct ClosedLoop : LevelRig {
    ClosedLoop() : LevelRig(quietLoudQuiet()) {
        // Each block is seen through the window's own handler, then its counts are noted.
        auto handler = form->Audio1->OnRecord;
        form->Audio1->OnRecord = [this, handler](QObject* sender, char* LP, char* RP, WORD size) {
            handler(sender, LP, RP, size);
            blocks.push_back({nowMs, form->Label1->text().toInt(), form->Label12->text().toInt()});
        };
    }

    // Moves the simulated time on to `untilMs` in 25 ms steps: the card delivers what came due, Timer1 ticks,
    // and Timer2 and Timer3 fire when their time has come, counted from when they were started.
    void runUntil(int untilMs) {
        while (nowMs < untilMs) {
            // A timer started between two steps (a mode chosen) counts from now.
            noteStart(form->Timer2, holdStartMs);
            noteStart(form->Timer3, raiseStartMs);
            nowMs += kStepMs;
            card.advance(std::chrono::milliseconds(kStepMs));
            ProcessMessages();
            if (form->Timer1->isActive()) {
                tick();
            }
            followTimer(form->Timer2, holdStartMs, kHoldMs, [this] { form->Timer2Timer(form->Timer2); });
            followTimer(form->Timer3, raiseStartMs, kRaiseMs, [this] { form->Timer3Timer(form->Timer3); });
            ProcessMessages();
            volumes.push_back(inspect().volleft());
        }
    }

    void noteStart(const QTimer* timer, int& startMs) const {
        if (!timer->isActive()) {
            startMs = -1;
        } else if (startMs < 0) {
            startMs = nowMs;
        }
    }

    template <typename Fire>
    void followTimer(const QTimer* timer, int& startMs, int intervalMs, Fire fire) {
        noteStart(timer, startMs);
        if (startMs >= 0 && nowMs - startMs >= intervalMs) {
            startMs += intervalMs;
            fire();
        }
    }

    int nowMs = 0;
    int holdStartMs = -1;
    int raiseStartMs = -1;
    std::vector<Block> blocks;
    std::vector<WORD> volumes;  // volleft after each step
};

TEST(ClosedLoop, DownOnlyStopsTheClippingThenUpDownClimbsBack) {
    ClosedLoop loop;
    ASSERT_EQ(loop.inspect().volleft(), 65535);
    loop.startMonitoring();
    loop.runUntil(10000);
    EXPECT_EQ(loop.inspect().volleft(), 65535) << "nothing clips in the quiet part";

    // The loud part: the volume falls block by block until the blocks show no clipped run, and stays.
    loop.runUntil(20000);
    int lastClipMs = 0;
    for (const Block& block : loop.blocks) {
        if (block.leftRun > 0 || block.rightRun > 0) {
            lastClipMs = block.atMs;
        }
    }
    ASSERT_GT(lastClipMs, 10000);
    EXPECT_LT(lastClipMs, 15000) << "the clipping stops within 5 s";
    const WORD settled = loop.inspect().volleft();
    const auto settledFrom = static_cast<std::size_t>(lastClipMs / kStepMs + 2);
    for (std::size_t step = 400; step + 1 < loop.volumes.size(); ++step) {
        EXPECT_LE(loop.volumes[step + 1], loop.volumes[step]) << "the volume only falls in Down only";
        if (step >= settledFrom) {
            EXPECT_EQ(loop.volumes[step], settled) << "and stays once nothing clips";
        }
    }
    // At 5.0 x full scale nothing clips below a gain of 0.1996 (13080 of 65535); the last 0.9 step may go
    // below that once, but not much further.
    EXPECT_LT(settled, 13080);
    EXPECT_GT(settled, 13080 * 0.9 * 0.9);
    EXPECT_EQ(loop.volume(0), (std::vector<DWORD>{settled, loop.inspect().volright()}));
    std::printf("clipping stopped %d ms after the loud part began; volume settled at %u\n", lastClipMs - 10000,
                static_cast<unsigned>(settled));
    RecordProperty("clipping_stopped_after_ms", lastClipMs - 10000);
    RecordProperty("settled_volume", settled);

    // Quiet again: "Up/Down" holds 5 s from the switch, then adds 300 every 500 ms.
    loop.runUntil(21000);
    loop.form->RadioButton5->setChecked(true);
    const std::size_t switched = loop.volumes.size();
    loop.runUntil(30000);
    std::vector<int> risesAtMs;
    for (std::size_t step = switched; step < loop.volumes.size(); ++step) {
        const WORD before = loop.volumes[step - 1];
        if (loop.volumes[step] != before) {
            EXPECT_EQ(loop.volumes[step], before + 300);
            risesAtMs.push_back(static_cast<int>(step + 1) * kStepMs);
        }
    }
    std::vector<int> expected;
    for (int at = 21000 + kHoldMs + kRaiseMs; at <= 30000; at += kRaiseMs) {
        expected.push_back(at);
    }
    EXPECT_EQ(risesAtMs, expected);
    EXPECT_EQ(loop.volume(0).at(0), loop.inspect().volleft());
    LevelRig::press(loop.form->BitBtn4);
}

}  // namespace
