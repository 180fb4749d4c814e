// The whole 25 ms tick of the main window (Timer1Timer) on the virtual card's default mixer, monitoring in
// "Down only" with "Recording Control" as meter and level-control line: the peak read, the two meter
// positions, the level-control step, the mute read and the volume write.
//
// BM_WindowTick: the usual tick, with no clipped run since the last one: the volume written is the one the line
// holds. BM_WindowTickLowering: every tick follows a short block with one clipped sample, so it turns the line
// down by 1 %, moves the sliders, and the mixer's change message comes back onto them (the block handler and
// that message are timed too); the volume is set back to full every 400 ticks, outside the timing.
// allocs_per_tick counts the calls of operator new.
#include <benchmark/benchmark.h>

#include <QLabel>
#include <QTimer>
#include <array>
#include <memory>

#include "allocationcount.h"
#include "bitbtn.h"
#include "gainbird1.h"
#include "prompts.h"
#include "virtualcard.h"
#include "winhelp.h"

namespace {

// Nothing in these benchmarks asks the user anything; a prompt would be a fault.
struct NoPrompts final : Prompts {
    void message(QWidget*, const QString&, const QString&) override { ++asked; }
    void error(QWidget*, const QString&) override { ++asked; }
    bool askYesNo(QWidget*, const QString&, const QString&) override { return ++asked, false; }
    std::optional<QString> saveFileName(QWidget*, const SaveDialogRequest&) override { return ++asked, std::nullopt; }
    bool runModal(QDialog&) override { return ++asked, false; }
    int asked = 0;
};

struct WindowRig {
    WindowRig() : card(VirtualCardDescription::defaultCard(), VirtualCard::ClockMode::Manual) {
        qputenv("XDG_CONFIG_HOME", "/nonexistent-gainbird-bench");
        form = std::make_unique<TForm1>(card, prompts, help);
        ProcessMessages();
        // The ticks are the benchmark's; the timers' own timeouts are kept from the handlers.
        form->Timer1->blockSignals(true);
        form->Timer2->blockSignals(true);
        form->Timer3->blockSignals(true);
        form->BitBtn4->click();
        ProcessMessages();
    }
    ~WindowRig() {
        form->BitBtn4->click();
        form.reset();
    }
    [[nodiscard]] bool ready() const { return form->Timer1->isActive() && prompts.asked == 0; }

    VirtualCard card;
    NoPrompts prompts;
    WinHelpService help{QStringLiteral("gainbird.hlp")};
    std::unique_ptr<TForm1> form;
};

void report(benchmark::State& state, std::uint64_t allocations) {
    state.counters["allocs_per_tick"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}

void BM_WindowTick(benchmark::State& state) {
    WindowRig rig;
    if (!rig.ready()) {
        state.SkipWithError("monitoring did not start");
        return;
    }
    const unsigned writesBefore = rig.card.callCount("mixerSetControlDetails");
    std::uint64_t allocations = 0;
    {
        AllocationCount count;
        for (auto _ : state) {
            rig.form->Timer1Timer(rig.form->Timer1);
        }
        allocations = count.count();
    }
    if (rig.card.callCount("mixerSetControlDetails") == writesBefore) {
        state.SkipWithError("the tick wrote no volume");
        return;
    }
    report(state, allocations);
}
BENCHMARK(BM_WindowTick);

void BM_WindowTickLowering(benchmark::State& state) {
    WindowRig rig;
    if (!rig.ready()) {
        state.SkipWithError("monitoring did not start");
        return;
    }
    // 64 stereo frames: a quiet one, one clipped left sample, then quiet: a run of 1, so a 1 % step.
    std::array<std::int16_t, 128> block{};
    block[2] = 32767;
    auto* bytes = reinterpret_cast<char*>(block.data());
    const DWORD volume = rig.card.controlId(0, 0, 0, 0);
    int ticks = 0;
    bool lowered = true;
    std::uint64_t allocations = 0;
    {
        AllocationCount count;
        for (auto _ : state) {
            rig.form->Audio1Record(rig.form.get(), bytes, nullptr, static_cast<WORD>(sizeof block));
            rig.form->Timer1Timer(rig.form->Timer1);
            ProcessMessages();
            if (++ticks % 400 == 0) {
                state.PauseTiming();
                AllocationCount::pause();
                lowered = lowered && rig.card.controlValue(0, volume).at(0) < 65535;
                rig.card.setControlValue(0, volume, {65535, 65535});
                ProcessMessages();
                AllocationCount::resume();
                state.ResumeTiming();
            }
        }
        allocations = count.count();
    }
    if (ticks % 400 != 0) {
        lowered = lowered && rig.card.controlValue(0, volume).at(0) < 65535;
    }
    if (rig.form->Label1->text() != QStringLiteral("1") || !lowered) {
        state.SkipWithError("the ticks did not lower the line");
        return;
    }
    report(state, allocations);
}
BENCHMARK(BM_WindowTickLowering);

}  // namespace
