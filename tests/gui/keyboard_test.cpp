// The main window from the keyboard alone: Tab follows the screen, Alt+O opens the Options menu while "Level
// M&ode" keeps its mnemonic, focus stays on a sensible control after a button press, PageUp and PageDown move
// each slider a tenth of its range, the focused slider is plainly marked, and Ctrl+Q quits.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QMenu>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

#include "windowrig.h"

namespace {

struct Shown {
    explicit Shown(QWidget& window) {
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
};

// The part of the window a control belongs to for reading order: a radio button reads with its group.
QWidget* readingUnit(QWidget* control) {
    for (QWidget* up = control->parentWidget(); up != nullptr; up = up->parentWidget()) {
        if (qobject_cast<QGroupBox*>(up) != nullptr) {
            return up;
        }
    }
    return control;
}

// Where a control starts on the window: top first, then left.
std::pair<int, int> place(QWidget* control, QWidget& window) {
    const QPoint at = control->mapTo(&window, QPoint(0, 0));
    return {at.y(), at.x()};
}

TEST(Keyboard, TabFollowsTheScreenTopToBottomAndLeftToRight) {
    WindowRig rig;
    TForm1& form = rig.open();
    // The focus chain from the first list round to itself, as Tab walks it (disabled and hidden controls
    // included: they keep their places).
    QList<QWidget*> chain;
    QWidget* at = form.ComboBox1;
    do {
        if ((at->focusPolicy() & Qt::TabFocus) != 0 && form.isAncestorOf(at) && at->window() == &form) {
            chain << at;
        }
        at = at->nextInFocusChain();
    } while (at != form.ComboBox1 && chain.size() < 200);

    ASSERT_GE(chain.size(), 18);
    {
        Shown shown(form);
        EXPECT_EQ(QApplication::focusWidget(), form.ComboBox1);  // where Tab starts
    }
    EXPECT_EQ(chain.mid(0, 3), (QList<QWidget*>{form.ComboBox1, form.ComboBox2, form.ComboBox3}));
    for (qsizetype i = 1; i < chain.size(); ++i) {
        QWidget* before = readingUnit(chain[i - 1]);
        QWidget* after = readingUnit(chain[i]);
        const auto from = place(before == after ? chain[i - 1] : before, form);
        const auto to = place(before == after ? chain[i] : after, form);
        EXPECT_LT(from, to) << "Tab goes from " << chain[i - 1]->accessibleName().toStdString() << " "
                            << chain[i - 1]->metaObject()->className() << " at " << from.first << "," << from.second
                            << " back up to " << chain[i]->accessibleName().toStdString() << " "
                            << chain[i]->metaObject()->className() << " at " << to.first << "," << to.second;
    }
    // Every control a person can Tab to is in that one chain.
    for (QWidget* control : form.findChildren<QWidget*>()) {
        if ((control->focusPolicy() & Qt::TabFocus) != 0 && control->window() == &form &&
            form.centralWidget()->isAncestorOf(control)) {
            EXPECT_TRUE(chain.contains(control)) << control->metaObject()->className();
        }
    }
}

TEST(Keyboard, AltOOpensTheOptionsMenuAndThenReachesLevelMode) {
    WindowRig rig;
    TForm1& form = rig.open();
    Shown shown(form);
    form.ComboBox1->setFocus(Qt::OtherFocusReason);

    QTest::keyClick(&form, Qt::Key_O, Qt::AltModifier);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->actions().contains(form.Sichern1));
    // Pressed once more, the same mnemonic closes the menu and goes on to the group box that shares it.
    QTest::keyClick(menu, Qt::Key_O, Qt::AltModifier);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), form.RadioButton2);  // the group's checked button

    // And the next press opens the menu again.
    QTest::keyClick(&form, Qt::Key_O, Qt::AltModifier);
    EXPECT_EQ(QApplication::activePopupWidget(), menu);
    QTest::keyClick(menu, Qt::Key_Escape);
}

TEST(Keyboard, RecordHandsTheFocusToStopAndStopToSelectFilename) {
    WindowRig rig;
    TForm1& form = rig.open();
    Shown shown(form);
    rig.chooseFile("take.wav");
    form.BitBtn1->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(form.BitBtn1, Qt::Key_Space);
    ProcessMessages();
    ASSERT_TRUE(form.BitBtn3->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), form.BitBtn3);

    QTest::keyClick(form.BitBtn3, Qt::Key_Space);
    ProcessMessages();
    ASSERT_FALSE(form.BitBtn3->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), form.BitBtn2);
}

TEST(Keyboard, PageKeysMoveEverySliderATenthAndArrowsAHundredth) {
    WindowRig rig;
    TForm1& form = rig.open();
    Shown shown(form);
    form.RadioButton1->setChecked(true);  // Level/Balance: the common level slider shows
    ProcessMessages();
    form.RadioButton2->setChecked(true);
    ProcessMessages();
    for (QSlider* slider : {form.TrackBar1, form.TrackBar2, form.TrackBar3, form.TrackBar4}) {
        const int range = slider->maximum() - slider->minimum();
        slider->setValue(range / 2);
        slider->setFocus(Qt::OtherFocusReason);
        const auto reading = [slider] {
            return QAccessible::queryAccessibleInterface(slider)->valueInterface()->currentValue().toInt();
        };
        const int start = reading();
        QTest::keyClick(slider, Qt::Key_PageUp);
        EXPECT_EQ(reading(), start + range / 10) << slider->accessibleName().toStdString();
        QTest::keyClick(slider, Qt::Key_PageDown);
        QTest::keyClick(slider, Qt::Key_PageDown);
        EXPECT_EQ(reading(), start - range / 10) << slider->accessibleName().toStdString();
        QTest::keyClick(slider, slider->orientation() == Qt::Vertical ? Qt::Key_Up : Qt::Key_Right);
        EXPECT_EQ(reading(), start - range / 10 + range / 100) << slider->accessibleName().toStdString();
    }
}

// How many pixels of the control's outer two-pixel frame are drawn in the highlight colour.
int highlightedEdge(QWidget* control) {
    const QImage image = control->grab().toImage();
    const QColor mark = control->palette().color(QPalette::Active, QPalette::Highlight);
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const bool edge = x < 2 || y < 2 || x >= image.width() - 2 || y >= image.height() - 2;
            if (edge && image.pixelColor(x, y).rgb() == mark.rgb()) {
                ++count;
            }
        }
    }
    return count;
}

TEST(Keyboard, TheFocusedSliderOrButtonIsPlainlyMarked) {
    WindowRig rig;
    TForm1& form = rig.open();
    Shown shown(form);
    for (QWidget* control :
         std::initializer_list<QWidget*>{form.TrackBar1, form.TrackBar3, form.TrackBar4, form.BitBtn2}) {
        form.ComboBox1->setFocus(Qt::OtherFocusReason);
        const int unfocused = highlightedEdge(control);
        control->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(control->hasFocus());
        const int focused = highlightedEdge(control);
        // Nearly the whole outline: its perimeter, two pixels deep, less the corners the style may round.
        const int outline = 2 * (control->width() + control->height());
        EXPECT_GE(focused - unfocused, outline) << control->accessibleName().toStdString();
    }
}

TEST(Keyboard, CtrlQQuits) {
    WindowRig rig;
    TForm1& form = rig.open();
    Shown shown(form);
    EXPECT_EQ(form.Beenden1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    QTest::keyClick(&form, Qt::Key_Q, Qt::ControlModifier);
    ProcessMessages();
    EXPECT_FALSE(form.isVisible());
}

}  // namespace
