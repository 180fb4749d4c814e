// The handlers of level metering, the automatic level control and the level sliders. The meter tick, the
// clipped-run count, the control steps and the slider arithmetic plug in here; until then the sliders show
// the level-control line's volume and the mode switches change the slider layout.
#include <QLabel>
#include <QRadioButton>
#include <QSlider>

#include "focuslabel.h"
#include "gainbird1.h"
#include "sliders.h"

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
    TrackBar1->setValue(level::sliderPositionFor(volleft, TrackBar1->maximum()));
    TrackBar2->setValue(level::sliderPositionFor(volright, TrackBar2->maximum()));
    TrackBar5->setValue(level::sliderPositionFor(std::max(volleft, volright), TrackBar5->maximum()));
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
