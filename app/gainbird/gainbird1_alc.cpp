// The automatic level control: the control half of the 25 ms tick, the hold time (Timer2) and the raising step
// (Timer3) of "Up/Down", and the three mode buttons of "&ALC Mode".
//
//   Off            Timer2, Timer3 stopped; the tick neither lowers nor writes; the overload totals grow
//   Down only      Timer2, Timer3 stopped; every tick lowers by the totals and writes the volume
//   Up/Down hold   Timer2 counts 5000 ms from the latest ALCup (start, choosing "Up/Down", a peak above 26000)
//   Up/Down raise  Timer3 adds 300 every 500 ms until ALCup, another mode or a stop
//   Auto           Timer2, Timer3 stopped; the blocks themselves drive the volume (gainbird1_auto.cpp), and the
//                  tick only meters and lets the totals go
//
// The control works on the program's copy of the line's volume (volleft, volright), shows every change on the
// sliders (changetrack) and writes the copy to the level-control line through Audio2, with the line's own mute
// state read just before. When the line cannot be read its mute state is unknown, and the write is left out
// rather than risk muting or unmuting it; the copy still changes and the sliders show it.
#include <QRadioButton>
#include <QTimer>

#include "alcstep.h"
#include "gainbird1.h"

namespace {

constexpr int kHoldMs = 5000;

}  // namespace

void TForm1::levelControlTick(int left, int right) {
    if (RadioButton6->isChecked()) {
        // "A&uto" reads the blocks themselves; the totals are not kept for a later switch to act on at once.
        overleft = 0;
        overright = 0;
        return;
    }
    if (!RadioButton5->isChecked() && !RadioButton4->isChecked()) {
        return;
    }
    const level::Volumes before{volleft, volright};
    bool mute = false;
    const bool lineRead = readLevelControlLine(mute);
    if (overleft > 0) {
        volleft = level::reducedVolume(volleft, overleft, longlimit, shortlimit);
        changetrack(this);
        overleft = 0;
    }
    if (overright > 0) {
        volright = level::reducedVolume(volright, overright, longlimit, shortlimit);
        changetrack(this);
        overright = 0;
    }
    if (level::Volumes{volleft, volright} != before) {
        levelChanged(true);
    }
    if (level::isHighPeak(left) || level::isHighPeak(right)) {
        ALCup();
    }
    if (lineRead) {
        writeLevelControlLine(mute);
    }
}

bool TForm1::readLevelControlLine(bool& mute) {
    if (actvolum == nullptr) {
        return false;
    }
    WORD left = 0;
    WORD right = 0;
    BYTE flags = 0;
    if (!Audio2->MixerSettings().GetVolume(static_cast<WORD>(actvolum->dest), static_cast<WORD>(actvolum->source), left,
                                           right, mute, flags)) {
        return false;
    }
    // Another program changed the line since the level control last read or wrote it, and the mixer's change
    // message is still on its way: take that volume now, as the message will, so that this tick's write does
    // not put the old one back and lose the change.
    const level::Volumes held{left, right};
    if (m_lineVolume && held != *m_lineVolume && held != level::Volumes{volleft, volright}) {
        volleft = left;
        volright = right;
        changetrack(this);
    }
    m_lineVolume = held;
    return true;
}

void TForm1::writeLevelControlLine(bool mute) {
    // The mute state goes back as it was read. A failed write leaves its text in Audio2's FErrorText, and the
    // next tick writes again.
    if (Audio2->MixerSettings().SetVolume(static_cast<WORD>(actvolum->dest), static_cast<WORD>(actvolum->source),
                                          volleft, volright, mute)) {
        m_lineVolume = level::Volumes{volleft, volright};
    }
}

void TForm1::ALCup() {
    if (!RadioButton5->isChecked()) {
        return;
    }
    Timer3->stop();
    Timer2->stop();
    Timer2->setInterval(kHoldMs);
    Timer2->start();
}

void TForm1::Timer2Timer(QObject* /*Sender*/) {
    Timer3->start();
    Timer2->stop();
}

void TForm1::Timer3Timer(QObject* /*Sender*/) {
    bool mute = false;
    const bool lineRead = readLevelControlLine(mute);
    if (volleft < level::kRaiseCeiling || volright < level::kRaiseCeiling) {
        levelChanged(false);
    }
    if (volleft < level::kRaiseCeiling) {
        volleft = level::raisedVolume(volleft);
        changetrack(this);
    }
    if (volright < level::kRaiseCeiling) {
        volright = level::raisedVolume(volright);
        changetrack(this);
    }
    if (lineRead) {
        writeLevelControlLine(mute);
    }
}

void TForm1::RadioButton3Click(QObject* /*Sender*/) {
    Timer2->stop();
    Timer3->stop();
}

void TForm1::RadioButton4Click(QObject* /*Sender*/) {
    Timer2->stop();
    Timer3->stop();
}

void TForm1::RadioButton5Click(QObject* /*Sender*/) {
    if (Timer1->isActive()) {
        ALCup();
    }
}
