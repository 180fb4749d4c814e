// "A&uto": the automatic level control that reads the captured sound itself, 10 ms at a time, instead of the
// overload totals of the 25 ms tick. The decisions are level::AutoGain's, the same that gainbird-rec's
// "--alc auto" follows: a clipped fragment is cut at once by how far it went over, a cut is held, and the
// volume rises only on voice whose peaks stay well below the target, never in a pause or on noise.
//
// The window is the second driver of that logic: each captured block (Audio1Record) is cut into fragments of
// 10 ms that AutoGain hears with the time the block was handed over; a step changes volleft and volright by
// its gain (level/volumelaw.h), the sliders follow (changetrack), and the copy is written to the level-control
// line with the line's own mute state. Timer2 and Timer3 do not run in this mode, and the tick only meters.
// While "A&uto" is chosen at the start of a capture its blocks are 10 ms long, so that a cut comes within one
// block; the overload counting stays the same per block.
#include <QRadioButton>
#include <QTimer>
#include <algorithm>
#include <chrono>

#include "fragmentlevel.h"
#include "gainbird1.h"
#include "volumelaw.h"

namespace {

// The recorder's own block length, the component's default.
constexpr WORD kDesignedBlockFrames = 8192;
constexpr int kFragmentsPerSecond = 100;

double lineGainDb(quint16 left, quint16 right) {
    return level::volumeDb(std::max(left, right));
}

}  // namespace

WORD TForm1::captureBlockFrames() const {
    if (!RadioButton6->isChecked()) {
        return kDesignedBlockFrames;
    }
    return static_cast<WORD>(std::max(1, options.samplerate / kFragmentsPerSecond));
}

void TForm1::levelControlStart() {
    m_levelChangedAt.reset();
    m_autoGain.reset();
    if (RadioButton6->isChecked()) {
        m_autoGain.emplace(lineGainDb(volleft, volright));
    }
}

void TForm1::RadioButton6Click(QObject* /*Sender*/) {
    Timer2->stop();
    Timer3->stop();
    if (Timer1->isActive()) {
        // Chosen while capture runs: the blocks keep the length they started with until the next start.
        m_autoGain.emplace(lineGainDb(volleft, volright));
    }
}

void TForm1::autoLevelHear(const char* block, WORD bytes) {
    if (!m_autoGain || !RadioButton6->isChecked()) {
        return;
    }
    // The sliders, the mixer or another program may have moved the line since the last block.
    m_autoGain->volumeIs(lineGainDb(volleft, volright));
    TRecorder& recorder = Recorder();
    const auto layout =
        recorder.Channels() == TChannels::Stereo ? level::ChannelLayout::Stereo : level::ChannelLayout::Mono;
    const auto size = recorder.BitsPerSample() == TBPS::_16 ? level::SampleSize::Bits16 : level::SampleSize::Bits8;
    const std::size_t frameBytes =
        (layout == level::ChannelLayout::Stereo ? 2U : 1U) * (size == level::SampleSize::Bits16 ? 2U : 1U);
    const std::size_t fragmentFrames =
        static_cast<std::size_t>(std::max(1, static_cast<int>(recorder.SampleRate()) / kFragmentsPerSecond));
    const std::size_t frames = bytes / frameBytes;
    const std::chrono::milliseconds handedAt = m_clock();

    level::Volumes wanted{volleft, volright};
    bool lowered = false;
    for (std::size_t first = 0; first < frames; first += fragmentFrames) {
        const std::size_t count = std::min(fragmentFrames, frames - first);
        const level::AutoGain::Step step =
            m_autoGain->hear(level::measureFragment(block + first * frameBytes, count, layout, size), handedAt);
        if (step.kind == level::AutoGain::Step::Kind::None) {
            continue;
        }
        wanted = {level::volumeChangedBy(wanted.left, step.db), level::volumeChangedBy(wanted.right, step.db)};
        // What the volumes became after rounding is what the sound will be captured at.
        m_autoGain->volumeIs(lineGainDb(wanted.left, wanted.right));
        lowered = step.db < 0.0;
    }
    if (wanted == level::Volumes{volleft, volright}) {
        return;
    }
    // The line's mute state goes back as it is; a line that cannot be read is not written (its state unknown).
    bool mute = false;
    const bool lineRead = readLevelControlLine(mute);
    volleft = wanted.left;
    volright = wanted.right;
    changetrack(this);
    levelChanged(lowered);
    if (lineRead) {
        writeLevelControlLine(mute);
    }
}
