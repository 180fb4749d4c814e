// The main window and Record Settings as a screen reader reads them in-process: every control has a name, the
// meters, sliders and clip counts hold values that move the way the level and the volume move, and the
// Monitor button says whether it is on.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QSlider>

#include "accessibility.h"
#include "ledmeter.h"
#include "levelrig.h"

namespace {

using namespace levelrig;

QAccessibleInterface* accessible(QObject* object) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
    EXPECT_NE(face, nullptr) << object->metaObject()->className();
    return face;
}

QString name(QObject* object) {
    return accessible(object)->text(QAccessible::Name);
}

double value(QObject* object) {
    QAccessibleValueInterface* reading = accessible(object)->valueInterface();
    EXPECT_NE(reading, nullptr) << name(object).toStdString();
    return reading != nullptr ? reading->currentValue().toDouble() : -1;
}

// Every interface below `root` in the accessibility tree, depth first.
void walk(QAccessibleInterface* root, QList<QAccessibleInterface*>& found) {
    for (int i = 0; i < root->childCount(); ++i) {
        if (QAccessibleInterface* child = root->child(i)) {
            found << child;
            walk(child, found);
        }
    }
}

bool interactive(QAccessible::Role role) {
    switch (role) {
        case QAccessible::Button:
        case QAccessible::CheckBox:
        case QAccessible::RadioButton:
        case QAccessible::Slider:
        case QAccessible::ComboBox:
        case QAccessible::EditableText:
        case QAccessible::SpinBox:
        case QAccessible::ProgressBar:
            return true;
        default:
            return false;
    }
}

// The names a reader meets on the window's controls, found by walking its tree from the window down.
QMap<QObject*, QString> namesInTree(QWidget& window) {
    QList<QAccessibleInterface*> found;
    walk(accessible(&window), found);
    QMap<QObject*, QString> names;
    for (QAccessibleInterface* face : found) {
        names.insert(face->object(), face->text(QAccessible::Name));
    }
    return names;
}

TEST(Accessibility, EveryControlOfTheWindowHasANameInTheTree) {
    LevelRig rig;
    TForm1& form = *rig.form;
    form.show();
    const QMap<QObject*, QString> names = namesInTree(form);

    const struct {
        QObject* control;
        const char* name;
    } expected[] = {
        {form.ComboBox1, "LED-Meter"},      {form.ComboBox2, "Record Device"},  {form.ComboBox3, "Level Control"},
        {form.BitBtn2, "Select filename"},  {form.BitBtn4, "Monitor input"},    {form.BitBtn1, "Start recording"},
        {form.BitBtn3, "Stop recording"},   {form.TrackBar3, "Trigger-Level"},  {form.TrackBar1, "Level left"},
        {form.TrackBar2, "Level right"},    {form.TrackBar4, "Balance"},        {form.LEDMeter1, "Left level"},
        {form.LEDMeter2, "Right level"},    {form.LEDMeter3, "Recording lamp"}, {form.Label1, "Left clip count"},
        {form.Label12, "Right clip count"}, {form.CheckBox1, "Triggered"},      {form.RadioButton1, "Level/Balance"},
        {form.RadioButton5, "Up/Down"},
    };
    for (const auto& e : expected) {
        ASSERT_TRUE(names.contains(e.control)) << e.name << " is not in the window's tree";
        EXPECT_EQ(names.value(e.control), QString::fromUtf8(e.name));
    }
    // The hints stay the buttons' and counters' descriptions.
    EXPECT_EQ(accessible(form.BitBtn1)->text(QAccessible::Description),
              QStringLiteral("Start recording - select filename first"));
    EXPECT_EQ(accessible(form.Label1)->text(QAccessible::Description),
              QStringLiteral("number of consecutive samples per block exceeding limit"));

    // And nothing a person operates is left nameless, whatever it is.
    QList<QAccessibleInterface*> found;
    walk(accessible(&form), found);
    int checked = 0;
    for (QAccessibleInterface* face : found) {
        auto* widget = qobject_cast<QWidget*>(face->object());
        if (widget == nullptr || !widget->isVisible() || !interactive(face->role())) {
            continue;
        }
        ++checked;
        EXPECT_FALSE(face->text(QAccessible::Name).trimmed().isEmpty()) << widget->metaObject()->className();
    }
    EXPECT_GE(checked, 18);
}

TEST(Accessibility, RecordSettingsNamesEveryFieldByItsLabel) {
    WindowRig rig;
    TForm1& form = rig.open();
    TOKBottomDlg dialog(&form, rig.prompts);
    dialog.show();
    const QMap<QObject*, QString> names = namesInTree(dialog);
    EXPECT_EQ(names.value(dialog.ComboBox1), QStringLiteral("Bits/Sample"));
    EXPECT_EQ(names.value(dialog.ComboBox2), QStringLiteral("Channels"));
    EXPECT_EQ(names.value(dialog.ExtendEdit1), QStringLiteral("Samplerate"));
    EXPECT_EQ(names.value(dialog.OKBtn), QStringLiteral("OK"));
    EXPECT_EQ(names.value(dialog.CancelBtn), QStringLiteral("Abbrechen"));
    // The lists' values are the items they show, not their names.
    dialog.ComboBox2->setCurrentIndex(0);
    EXPECT_EQ(accessible(dialog.ComboBox2)->text(QAccessible::Value), QStringLiteral("Mono"));
    EXPECT_EQ(accessible(dialog.ComboBox2)->text(QAccessible::Name), QStringLiteral("Channels"));
}

TEST(Accessibility, MetersReadTheLevelInPerCentOfFullScale) {
    LevelRig rig;
    rig.controlLine(kRecordingItem);
    rig.startMonitoring();
    TForm1& form = *rig.form;
    const struct {
        int peak;
        double percent;
    } levels[] = {{0, 0}, {8192, 25}, {16384, 50}, {kFull, 100}};
    for (const auto& level : levels) {
        rig.setPeak(level.peak, level.peak / 2);
        rig.tick();
        EXPECT_EQ(value(form.LEDMeter1), level.percent) << level.peak;
        EXPECT_LE(value(form.LEDMeter2), value(form.LEDMeter1)) << level.peak;
    }
    EXPECT_EQ(accessible(form.LEDMeter1)->text(QAccessible::Value), QStringLiteral("100 % of full scale"));
}

TEST(Accessibility, RecordingLampSaysWhetherItIsLit) {
    LevelRig rig;
    rig.controlLine(kRecordingItem);
    rig.startMonitoring();
    TForm1& form = *rig.form;
    EXPECT_EQ(accessible(form.LEDMeter3)->text(QAccessible::Description), QStringLiteral("dark"));
    rig.deliverBlocks(2);  // lit at the second block after a start
    EXPECT_EQ(form.LEDMeter3->Position(), 100);
    EXPECT_EQ(accessible(form.LEDMeter3)->text(QAccessible::Description), QStringLiteral("lit"));
}

TEST(Accessibility, ClipCountsHoldTheLongestRunAsTheirValue) {
    LevelRig rig(runsSignal(10, 3));
    rig.controlLine(kRecordingItem);
    rig.startMonitoring();
    rig.deliverBlocks(1);
    EXPECT_EQ(value(rig.form->Label1), 10);
    EXPECT_EQ(value(rig.form->Label12), 3);
    EXPECT_EQ(name(rig.form->Label1), QStringLiteral("Left clip count"));
}

TEST(Accessibility, SlidersReadTheVolumeWithFullVolumeAtTheTop) {
    LevelRig rig;
    rig.controlLine(kRecordingItem);
    TForm1& form = *rig.form;
    const struct {
        DWORD left, right;
        double leftReading, rightReading;
    } volumes[] = {{65535, 32768, 100, 50}, {0, 65535, 0, 100}, {6554, 58982, 10, 90}};
    for (const auto& v : volumes) {
        rig.setVolume(0, v.left, v.right);
        EXPECT_EQ(value(form.TrackBar1), v.leftReading) << v.left;
        EXPECT_EQ(value(form.TrackBar2), v.rightReading) << v.right;
    }
    // Level/Balance: the one level slider reads the louder side.
    form.RadioButton1->setChecked(true);
    ProcessMessages();
    EXPECT_EQ(value(form.TrackBar5), 90);
    // The balance slider reads as it lies, 0 full left to 100 full right.
    EXPECT_GT(value(form.TrackBar4), 50);

    // A reader that sets the value sets the same quantity: 100 is full volume.
    accessible(form.TrackBar5)->valueInterface()->setCurrentValue(100);
    EXPECT_EQ(form.TrackBar5->value(), 0);
}

TEST(Accessibility, TriggerLevelReadsZeroAtTheBottom) {
    WindowRig rig;
    TForm1& form = rig.open();
    form.TrackBar3->setValue(1000);  // the bottom
    EXPECT_EQ(value(form.TrackBar3), 0);
    form.TrackBar3->setValue(0);  // the top
    EXPECT_EQ(value(form.TrackBar3), 1000);
    form.TrackBar3->setValue(750);
    EXPECT_EQ(value(form.TrackBar3), 250);
    EXPECT_EQ(form.Audio1->Recorder().TrigLevel(), 250);
}

TEST(Accessibility, MonitorButtonSaysWhetherMonitoringIsOn) {
    LevelRig rig;
    rig.controlLine(kRecordingItem);
    TForm1& form = *rig.form;
    EXPECT_TRUE(accessible(form.BitBtn4)->state().checkable);
    EXPECT_FALSE(accessible(form.BitBtn4)->state().checked);
    rig.startMonitoring();
    EXPECT_TRUE(accessible(form.BitBtn4)->state().checked);
    // The reader's own press action switches it back off.
    accessible(form.BitBtn4)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ProcessMessages();
    EXPECT_FALSE(accessible(form.BitBtn4)->state().checked);
    EXPECT_EQ(form.BitBtn4->Tag(), 0);
    // The other buttons are plain buttons.
    EXPECT_FALSE(accessible(form.BitBtn2)->state().checkable);
}

}  // namespace
