// The level and balance sliders: changetrack puts the program's copy of the line's volume (volleft, volright)
// onto the sliders of the chosen layout, trackchanged turns a moved slider into a new volume and writes it to
// the level-control line, and Audio2MixerChange brings a change made elsewhere back onto the sliders.
//
// Setting a slider's position from code runs its change handler at once, as a move by the user does. The
// `updating` flag, true while changetrack or trackchanged runs, makes those nested handlers return at once, so
// a slider moved by the program never writes to the mixer. `movedtrack` names the slider whose change is being
// handled (1, 2, 4, 5; 0 when none).
#include <QComboBox>
#include <QRadioButton>
#include <QSlider>
#include <algorithm>
#include <optional>

#include "focuslabel.h"
#include "gainbird1.h"
#include "sliders.h"

namespace {

constexpr int kBalanceSlider = 4;

}  // namespace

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
    movedtrack = kBalanceSlider;
    trackchanged();
    movedtrack = 0;
}

void TForm1::TrackBar5Change(QObject* /*Sender*/) {
    movedtrack = 5;
    trackchanged();
    movedtrack = 0;
}

bool TForm1::levelLR() const {
    return RadioButton2->isChecked();
}

void TForm1::changetrack(QObject* /*Sender*/) {
    updating = true;
    const std::optional<int> balance = level::balanceOf(volleft, volright);
    if (levelLR()) {
        TrackBar1->setValue(level::sliderPositionFor(volleft, TrackBar1->maximum()));
        TrackBar2->setValue(level::sliderPositionFor(volright, TrackBar2->maximum()));
        // The balance slider that is being moved is left where the user holds it.
        if (movedtrack != kBalanceSlider) {
            TrackBar4->setValue(balance.value_or(level::kBalanceCentre));
        }
    } else {
        TrackBar5->setValue(level::sliderPositionFor(std::max(volleft, volright), TrackBar5->maximum()));
        // Both volumes 0: no balance to show, the slider stays where it is.
        if (balance) {
            TrackBar4->setValue(*balance);
        }
    }
    updating = false;
}

void TForm1::trackchanged() {
    if (updating) {
        return;
    }
    updating = true;
    selectionWalk(firstvolum, ComboBox3->currentIndex(), lastvolum, actvolum);
    if (actvolum == nullptr) {
        updating = false;
        return;
    }
    Audio2->SetMixerDeviceID(actvolum->mixerid);
    TMixerSettings& mixer = Audio2->MixerSettings();
    const auto destination = static_cast<WORD>(actvolum->dest);
    const auto source = static_cast<WORD>(actvolum->source);
    // A failed read keeps both volumes as they were.
    WORD left = volleft;
    WORD right = volright;
    bool mute = false;
    BYTE flags = 0;
    const bool read = mixer.GetVolume(destination, source, left, right, mute, flags);
    if (read) {
        volleft = left;
        volright = right;
    }

    level::Volumes volumes{volleft, volright};
    if (levelLR() && movedtrack == kBalanceSlider) {
        // The level sliders follow when the mixer reports the change.
        volumes = level::volumesFor(std::max(volleft, volright), TrackBar4->value());
    } else if (levelLR()) {
        volumes = {level::levelOfSlider(TrackBar1->maximum(), TrackBar1->value()),
                   level::levelOfSlider(TrackBar2->maximum(), TrackBar2->value())};
    } else {
        volumes = level::volumesFor(level::levelOfSlider(TrackBar5->maximum(), TrackBar5->value()), TrackBar4->value());
    }
    volleft = volumes.left;
    volright = volumes.right;
    if (levelLR() && movedtrack != kBalanceSlider) {
        TrackBar4->setValue(level::balanceOf(volleft, volright).value_or(level::kBalanceCentre));
    }

    // Without a read the line's mute state is unknown: leave the write out rather than change it.
    if (read) {
        mixer.SetVolume(destination, source, volleft, volright, mute);
    }
    updating = false;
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

void TForm1::Audio2MixerChange(QObject* /*Sender*/, WORD Destination, WORD Source) {
    if (actvolum == nullptr || Destination != actvolum->dest || Source != actvolum->source) {
        return;
    }
    WORD left = volleft;
    WORD right = volright;
    bool mute = false;
    BYTE flags = 0;
    if (Audio2->MixerSettings().GetVolume(Destination, Source, left, right, mute, flags)) {
        volleft = left;
        volright = right;
    }
    changetrack(this);
}
