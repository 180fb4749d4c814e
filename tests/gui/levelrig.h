// The main window on the virtual card for the level tests: the default card's mixer, whose "Recording Control"
// (destination 0) meters and controls the input, and "Speakers" (destination 1), a volume line that the input
// does not pass through. The timers' own timeouts are kept from the handlers, so each test drives the ticks
// itself (tick(), Timer2Timer, Timer3Timer) in step with the card's hand-stepped clock.
#pragma once

#include <QComboBox>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <vector>

#include "windowrig.h"

namespace levelrig {

using namespace std::chrono_literals;

// Items of "&Level Control" on the default card, in list order.
inline constexpr int kRecordingItem = 0;  // destination 0, "Recording Control": acts on the input
inline constexpr int kSpeakersItem = 2;   // destination 1, "Speakers": the input does not pass through it

inline constexpr std::int16_t kFull = 32767;
inline constexpr int kBlockFrames = 8192;  // the recorder's NoSamples

// A stereo block's worth of samples (one clip, looped: every block is the same): after a quiet first frame the
// left channel holds `leftRun` samples of full scale, the right `rightRun`, then quiet to the end.
inline VirtualSignal runsSignal(int leftRun, int rightRun) {
    VirtualSignal signal;
    signal.kind = VirtualSignal::Kind::Samples;
    signal.sampleChannels = 2;
    signal.samples.assign(static_cast<std::size_t>(kBlockFrames) * 2, 100);
    for (int f = 1; f <= leftRun; ++f) {
        signal.samples.at(static_cast<std::size_t>(f) * 2) = kFull;
    }
    for (int f = 1; f <= rightRun; ++f) {
        signal.samples.at(static_cast<std::size_t>(f) * 2 + 1) = -kFull;
    }
    return signal;
}

inline VirtualCardDescription cardWith(VirtualSignal signal) {
    VirtualCardDescription description = oneDeviceCard();
    description.inputs.at(0).signal = std::move(signal);
    return description;
}

struct LevelRig : WindowRig {
    explicit LevelRig(VirtualSignal signal = runsSignal(0, 0)) : WindowRig(cardWith(std::move(signal))) {
        open();
        form->Timer1->blockSignals(true);
        form->Timer2->blockSignals(true);
        form->Timer3->blockSignals(true);
    }

    // Makes item `item` of "&Level Control" the level-control line, as a person choosing it does.
    void controlLine(int item) {
        form->ComboBox3->setCurrentIndex(item);
        form->ComboBox3Change(form->ComboBox3);
        ProcessMessages();
    }

    [[nodiscard]] DWORD control(WORD destination, int index) const { return card.controlId(0, destination, 0, index); }
    // Sets a line's volume as another program would, and lets the change message arrive.
    void setVolume(WORD destination, DWORD left, DWORD right) {
        card.setControlValue(0, control(destination, 0), {left, right});
        ProcessMessages();
    }
    [[nodiscard]] std::vector<DWORD> volume(WORD destination) const {
        return card.controlValue(0, control(destination, 0));
    }
    void setMute(WORD destination, bool on) {
        card.setControlValue(0, control(destination, 1), {on ? 1U : 0U});
        ProcessMessages();
    }
    [[nodiscard]] bool muted(WORD destination) const {
        return card.controlValue(0, control(destination, 1)).at(0) != 0;
    }
    // The peak the meter of "Recording Control" shows at its next read.
    void setPeak(int left, int right) {
        card.setControlValue(0, control(0, 2), {static_cast<DWORD>(left), static_cast<DWORD>(right)});
    }
    [[nodiscard]] unsigned writes() const { return card.callCount("mixerSetControlDetails"); }

    // One tick of Timer1, then the messages it caused (a volume change comes back from the mixer).
    void tick() {
        form->Timer1Timer(form->Timer1);
        ProcessMessages();
    }
    void startMonitoring() { press(form->BitBtn4); }
};

}  // namespace levelrig
