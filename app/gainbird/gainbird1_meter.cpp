// Level metering: the first half of the 25 ms tick (the peak meter onto the two LED bars) and the block handler
// (the recording lamp, the longest clipped run of each channel, the overload totals). The arithmetic is
// level/'s; these handlers only move numbers between the mixer, the controls and the totals.
#include <QLabel>
#include <QTimer>

#include "bitbtn.h"
#include "cliprun.h"
#include "gainbird1.h"
#include "ledmeter.h"
#include "meterscale.h"
#include "prompts.h"

namespace {

constexpr int kLampLit = 100;
constexpr int kLampDark = 0;

}  // namespace

void TForm1::Timer1Timer(QObject* /*Sender*/) {
    if (actmeter == nullptr) {
        // Monitoring and recording start only with a meter and the list is locked while they run, so this
        // does not happen through the window. Without a meter there is no peak to hold the level control
        // back either, so the raising step stops with the tick.
        Timer1->stop();
        Timer2->stop();
        Timer3->stop();
        if (recording()) {
            m_prompts.message(this, QStringLiteral("Kein Meter angewählt, Meter abgestellt"),
                              QStringLiteral("Aufnahme"));
        }
        return;
    }
    int left = 0;
    int right = 0;
    if (!Audio1->MixerSettings().GetPeakMeter(static_cast<WORD>(actmeter->dest), static_cast<WORD>(actmeter->source),
                                              left, right)) {
        return;
    }
    LEDMeter1->SetPosition(level::meterPosition(left, LEDMeter1->Max()));
    LEDMeter2->SetPosition(level::meterPosition(right, LEDMeter2->Max()));
    levelControlTick(left, right);
}

void TForm1::Audio1Record(QObject* /*Sender*/, char* LP, char* /*RP*/, WORD BufferSize) {
    if (blinkcount == 1) {
        LEDMeter3->SetPosition(kLampLit);
    }
    if (blinkcount == 2) {
        LEDMeter3->SetPosition(kLampDark);
        blinkcount = 0;
    }
    ++blinkcount;

    TRecorder& recorder = Recorder();
    const auto layout =
        recorder.Channels() == TChannels::Stereo ? level::ChannelLayout::Stereo : level::ChannelLayout::Mono;
    const auto size = recorder.BitsPerSample() == TBPS::_16 ? level::SampleSize::Bits16 : level::SampleSize::Bits8;
    const level::BlockRuns runs =
        LP != nullptr ? level::countClippedRuns(LP, BufferSize, layout, size) : level::BlockRuns{};
    overleft = level::addToOverloadTotal(overleft, runs.left);
    overright = level::addToOverloadTotal(overright, runs.right);
    Label1->setText(QString::number(runs.left));
    Label12->setText(QString::number(runs.right));
    if (LP != nullptr) {
        autoLevelHear(LP, BufferSize);
    }
}
