// "A&uto", the fourth choice of "&ALC Mode": its place on the form, and the level control it drives on the
// virtual card in a closed loop (the card applies the recording volume to its input, so a cut is what makes the
// clipping stop). The card's clock, the 25 ms tick and the level control's clock are stepped together by hand.
#include <gtest/gtest.h>

#include <QAction>
#include <QGroupBox>
#include <QMenuBar>
#include <QRadioButton>
#include <QSlider>
#include <cstdio>
#include <map>
#include <vector>

#include "contexthelp.h"
#include "levelrig.h"

namespace {

using namespace levelrig;

constexpr int kStepMs = 25;

// The letter after a single '&' of a caption, lower case; 0 when it has none.
QChar mnemonic(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            if (text[i + 1] == QLatin1Char('&')) {
                ++i;
                continue;
            }
            return text[i + 1].toLower();
        }
    }
    return QChar();
}

TEST(AutoChoice, FourthButtonBelowUpDownWithAMnemonicOfItsOwnAndItsOwnHelpTopic) {
    WindowRig rig;
    TForm1& form = rig.open();
    ASSERT_NE(form.RadioButton6, nullptr);
    EXPECT_EQ(form.RadioButton6->text(), QStringLiteral("A&uto"));
    EXPECT_EQ(form.RadioButton6->parentWidget(), form.GroupBox2);
    EXPECT_GE(form.RadioButton6->y(), form.RadioButton5->geometry().bottom() - 2) << "below Up/Down";
    EXPECT_LE(form.GroupBox2->geometry().bottom(), form.GroupBox2->parentWidget()->height())
        << "the group stays inside the panel";
    // The three buttons of the form keep their captions and places.
    EXPECT_EQ(form.RadioButton3->text(), QStringLiteral("Off"));
    EXPECT_EQ(form.RadioButton3->pos(), QPoint(8, 18));
    EXPECT_EQ(form.RadioButton4->pos(), QPoint(8, 40));
    EXPECT_EQ(form.RadioButton5->pos(), QPoint(8, 62));
    EXPECT_EQ(form.GroupBox2->pos(), QPoint(272, 128));

    // One group: choosing Auto unchecks Down only, choosing Up/Down unchecks Auto.
    form.RadioButton6->setChecked(true);
    EXPECT_FALSE(form.RadioButton4->isChecked());
    form.RadioButton5->setChecked(true);
    EXPECT_FALSE(form.RadioButton6->isChecked());

    EXPECT_EQ(HelpContext(form.RadioButton6), kAutoHelpContext);
    EXPECT_EQ(HelpContext(form.RadioButton5), 0) << "the others keep the group's topic";

    // No other caption of the window, no menu title or entry, uses Auto's letter.
    std::map<QChar, QStringList> captions;
    for (const QAbstractButton* button : form.findChildren<QAbstractButton*>()) {
        captions[mnemonic(button->text())] << button->text();
    }
    for (const QLabel* label : form.findChildren<QLabel*>()) {
        captions[mnemonic(label->text())] << label->text();
    }
    for (const QGroupBox* group : form.findChildren<QGroupBox*>()) {
        captions[mnemonic(group->title())] << group->title();
    }
    for (const QAction* action : form.menuBar()->actions()) {
        captions[mnemonic(action->text())] << action->text();
    }
    EXPECT_EQ(captions[QLatin1Char('u')], QStringList{QStringLiteral("A&uto")});
}

// 100 Hz at 0.05 of full scale for 10 s, then 10 s at 5.6 (+15 dBFS: clipping on most of every half wave at
// full volume), then quiet again.
VirtualSignal quietThenLoud() {
    VirtualSignal signal;
    signal.kind = VirtualSignal::Kind::Bursts;
    signal.frequency = 100.0;
    signal.amplitude = 0.05;
    signal.burstAmplitude = 5.6;
    signal.periodSeconds = 20.0;
    signal.burstSeconds = 10.0;
    return signal;
}

struct AutoLoop : LevelRig {
    AutoLoop() : LevelRig(quietThenLoud()) {
        inspect().setClock([this] { return std::chrono::milliseconds(nowMs); });
        auto handler = form->Audio1->OnRecord;
        form->Audio1->OnRecord = [this, handler](QObject* sender, char* LP, char* RP, WORD size) {
            handler(sender, LP, RP, size);
            if (form->Label1->text().toInt() > 0 || form->Label12->text().toInt() > 0) {
                lastClipMs = nowMs;
            }
            ++blocks;
        };
    }

    void runUntil(int untilMs) {
        while (nowMs < untilMs) {
            nowMs += kStepMs;
            card.advance(std::chrono::milliseconds(kStepMs));
            ProcessMessages();
            if (form->Timer1->isActive()) {
                tick();
            }
        }
    }

    int nowMs = 0;
    int lastClipMs = -1;
    int blocks = 0;
};

TEST(AutoLoop, CutsAClippingInputWithinASecondAndDoesNotRaiseOnTheQuietTone) {
    AutoLoop loop;
    loop.form->RadioButton6->setChecked(true);
    loop.startMonitoring();
    EXPECT_FALSE(loop.form->Timer2->isActive());
    loop.runUntil(10000);
    EXPECT_EQ(loop.inspect().volleft(), 65535) << "a steady quiet tone is no voice: nothing rises, nothing cuts";
    EXPECT_EQ(loop.lastClipMs, -1);
    // Auto's blocks are 10 ms long, so it can act within one.
    EXPECT_GE(loop.blocks, 990);

    loop.runUntil(20000);
    ASSERT_GE(loop.lastClipMs, 10000);
    EXPECT_LE(loop.lastClipMs, 11000) << "the clipping stops within a second of the loud part";
    const WORD settled = loop.inspect().volleft();
    EXPECT_LT(settled, 65535);
    std::printf("Auto: clipping stopped %d ms after the loud part began; volume settled at %u\n",
                loop.lastClipMs - 10000, static_cast<unsigned>(settled));
    RecordProperty("clipping_stopped_after_ms", loop.lastClipMs - 10000);
    // The sliders follow every change, and the line holds the copy.
    EXPECT_EQ(loop.form->TrackBar1->value(), level::sliderPositionFor(settled, loop.form->TrackBar1->maximum()));
    EXPECT_EQ(loop.volume(0), (std::vector<DWORD>{settled, loop.inspect().volright()}));
    EXPECT_TRUE(loop.inspect().status().contains(QStringLiteral("Level control: volume at")))
        << loop.inspect().status().toStdString();

    // The quiet part again, far below the target: no voice, so nothing rises.
    loop.runUntil(30000);
    EXPECT_EQ(loop.inspect().volleft(), settled);
    LevelRig::press(loop.form->BitBtn4);
}

// The status bar's state row while a level control runs: the line's volume and when the control last changed it.
TEST(LevelStatus, StateRowTellsTheVolumeAndItsLastChangeInEveryMode) {
    LevelRig rig(runsSignal(50, 0));
    int nowMs = 0;
    rig.inspect().setClock([&nowMs] { return std::chrono::milliseconds(nowMs); });
    rig.form->RadioButton3->setChecked(true);
    rig.startMonitoring();
    rig.inspect().tickStatus();
    EXPECT_EQ(rig.inspect().status(), QStringLiteral("Monitoring")) << "Off runs no level control";

    // Down only: a total of 50 takes the left channel to 65535 x 0.9 = 58982 (90 %, -0.9 dB on the virtual
    // card's volume law), the right stays.
    rig.form->RadioButton4->setChecked(true);
    EXPECT_EQ(rig.inspect().status(),
              QStringLiteral("Monitoring \u00b7 Level control: volume at 100 % (0.0 dB), unchanged"));
    rig.deliverBlocks(1);
    rig.tick();
    ASSERT_EQ(rig.inspect().volleft(), 58982);
    nowMs += 2400;
    rig.inspect().tickStatus();
    EXPECT_EQ(rig.inspect().status(), QStringLiteral("Monitoring \u00b7 Level control: volume at 90/100 % "
                                                     "(\u22120.9/0.0 dB), lowered 2 s ago"));
    EXPECT_TRUE(rig.inspect().statusTimer().isActive()) << "the seconds are kept current";

    // Up/Down: a raising step adds 300 to each channel.
    rig.form->RadioButton5->setChecked(true);
    rig.form->Timer3Timer(rig.form->Timer3);
    rig.inspect().tickStatus();
    EXPECT_TRUE(rig.inspect().status().endsWith(QStringLiteral("raised 0 s ago")))
        << rig.inspect().status().toStdString();

    // Auto: the row stays (AutoLoop shows Auto's own cuts).
    rig.form->RadioButton6->setChecked(true);
    EXPECT_TRUE(rig.inspect().status().contains(QStringLiteral("Level control: volume at 90/100 %")))
        << rig.inspect().status().toStdString();

    LevelRig::press(rig.form->BitBtn4);
    EXPECT_EQ(rig.inspect().status(), QStringLiteral("Idle"));
    EXPECT_FALSE(rig.inspect().statusTimer().isActive());
}

}  // namespace
