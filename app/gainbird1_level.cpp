// The handlers of level metering, the automatic level control and the level sliders. The meter tick, the
// clipped-run count, the control steps and the slider arithmetic plug in here; until then the sliders show
// the level-control line's volume and the mode switches change the slider layout.
#include <QLabel>
#include <QRadioButton>
#include <QSlider>
#include <cmath>

#include "focuslabel.h"
#include "gainbird1.h"

namespace {

// Position of a vertical level slider (minimum at the top: 0 is full volume) for volume `value`.
int sliderPosition(const QSlider& slider, quint16 value) {
    const long double share = static_cast<long double>(value) / 65535.0L * slider.maximum();
    return slider.maximum() - static_cast<int>(std::nearbyintl(share));
}

}  // namespace

void TForm1::Timer1Timer(QObject* /*Sender*/) {}

void TForm1::Timer2Timer(QObject* /*Sender*/) {}

void TForm1::Timer3Timer(QObject* /*Sender*/) {}

void TForm1::Audio1Record(QObject* /*Sender*/, char* /*LP*/, char* /*RP*/, WORD /*BufferSize*/) {}

void TForm1::Audio2MixerChange(QObject* /*Sender*/, WORD /*Destination*/, WORD /*Source*/) {}

void TForm1::TrackBar1Change(QObject* /*Sender*/) {
    movedtrack = 1;
    trackchanged();
    movedtrack = 0;
}

void TForm1::TrackBar2Change(QObject* /*Sender*/) {
    movedtrack = 2;
    trackchanged();
    movedtrack = 0;
}

void TForm1::TrackBar4Change(QObject* /*Sender*/) {
    movedtrack = 4;
    trackchanged();
    movedtrack = 0;
}

void TForm1::TrackBar5Change(QObject* /*Sender*/) {
    movedtrack = 5;
    trackchanged();
    movedtrack = 0;
}

void TForm1::changetrack(QObject* /*Sender*/) {
    updating = true;
    TrackBar1->setValue(sliderPosition(*TrackBar1, volleft));
    TrackBar2->setValue(sliderPosition(*TrackBar2, volright));
    TrackBar5->setValue(sliderPosition(*TrackBar5, std::max(volleft, volright)));
    updating = false;
}

void TForm1::trackchanged() {
    if (updating) {
        return;
    }
}

void TForm1::RadioButton2Click(QObject* /*Sender*/) {
    if (RadioButton1->isChecked()) {
        TrackBar4->setEnabled(true);
        TrackBar5->show();
        TrackBar1->hide();
        TrackBar2->hide();
        Label7->setBuddy(TrackBar5);
    } else {
        TrackBar5->hide();
        TrackBar1->show();
        TrackBar2->show();
        Label7->setBuddy(TrackBar1);
    }
    changetrack(this);
}

void TForm1::RadioButton3Click(QObject* /*Sender*/) {}

void TForm1::RadioButton4Click(QObject* /*Sender*/) {}

void TForm1::RadioButton5Click(QObject* /*Sender*/) {}

void TForm1::ALCup() {}
