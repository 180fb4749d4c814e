// The main window at start-up: its controls, the lists built from every mixer and wave device, the label
// shortcuts, context help and About.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include "focuslabel.h"
#include "gainbird2.h"
#include "recsetdlg.h"
#include "windowrig.h"

namespace {

using Type = VirtualControl::Type;

// Without `values` the list stays empty. Only the "Rec" volume of twoMixers() passes some, one per
// channel with the left first, so that the test knows which slider positions to expect.
VirtualControl control(Type type, std::vector<DWORD> values = {}) {
    VirtualControl c;
    c.type = type;
    c.values = std::move(values);
    return c;
}

VirtualLine line(const char* name, std::vector<VirtualControl> controls) {
    VirtualLine l;
    l.name = name;
    l.controls = std::move(controls);
    return l;
}

VirtualDestination destination(VirtualLine own, std::vector<VirtualLine> sources) {
    VirtualDestination d;
    d.line = std::move(own);
    d.sources = std::move(sources);
    return d;
}

// Only the mixers are replaced. The wave devices stay those of oneDeviceCard(), so the device list
// still reads "Test Line" whatever mixers a test describes.
VirtualCardDescription cardWithMixers(std::vector<VirtualMixer> mixers) {
    VirtualCardDescription description = oneDeviceCard();
    description.mixers = std::move(mixers);
    return description;
}

// Returns the texts in row order, so one comparison with a QStringList checks the number of
// entries, their wording and their order together.
QStringList items(const QComboBox& list) {
    QStringList texts;
    for (int i = 0; i < list.count(); ++i) {
        texts << list.itemText(i);
    }
    return texts;
}

// Mixer A: destination "Line Out" (volume, peak) with source "Microphone" (volume, mute, peak).
// Mixer B: destination "Rec" (volume 20000/10000) with source "CD" (peak meter only).
std::vector<VirtualMixer> twoMixers() {
    VirtualMixer a;
    a.name = "Mixer A";
    a.destinations.push_back(
        destination(line("Line Out", {control(Type::Volume), control(Type::PeakMeter)}),
                    {line("Microphone", {control(Type::Volume), control(Type::Mute), control(Type::PeakMeter)})}));
    VirtualMixer b;
    b.name = "Mixer B";
    b.destinations.push_back(
        destination(line("Rec", {control(Type::Volume, {20000, 10000})}), {line("CD", {control(Type::PeakMeter)})}));
    // The position in this vector becomes the mixer id that the window's entries carry: 0 for
    // "Mixer A", 1 for "Mixer B".
    return {a, b};
}

TEST(Window, StartsIdleWithTheDesignedControls) {
    WindowRig rig;
    TForm1& form = rig.open();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Gainbird"));
    const std::vector<std::pair<QString, QString>> captions = {
        {form.Label2->text(), QStringLiteral("Gainbird")},
        {form.Label3->text(), QStringLiteral("LED-&Meter")},
        {form.Label4->text(), QStringLiteral("Record &Device")},
        {form.Label5->text(), QStringLiteral("&Level Control")},
        {form.Label8->text(), QStringLiteral("Recording")},
        {form.Label6->text(), QStringLiteral("Tr&igger-Level")},
        {form.Label7->text(), QStringLiteral("Le&vel")},
        {form.Label9->text(), QStringLiteral("L")},
        {form.Label10->text(), QStringLiteral("R")},
        {form.Label11->text(), QStringLiteral("&Balance")},
        {form.Label1->text(), QStringLiteral("0")},
        {form.Label12->text(), QStringLiteral("0")},
        {form.Label1->toolTip(), QStringLiteral("number of consecutive samples per block exceeding limit")},
        {form.BitBtn3->toolTip(), QStringLiteral("Stop recording")},
        {form.BitBtn1->toolTip(), QStringLiteral("Start recording - select filename first")},
        {form.BitBtn4->toolTip(), QStringLiteral("Monitor input")},
        {form.BitBtn2->toolTip(), QStringLiteral("Select filename")},
        {form.CheckBox1->text(), QStringLiteral("&Triggered")},
        {form.GroupBox1->title(), QStringLiteral("Level M&ode")},
        {form.RadioButton1->text(), QStringLiteral("Level/Balan&ce")},
        {form.RadioButton2->text(), QStringLiteral("L&evel L/R")},
        {form.GroupBox2->title(), QStringLiteral("&ALC Mode")},
        {form.RadioButton3->text(), QStringLiteral("Off")},
        {form.RadioButton4->text(), QStringLiteral("Down only")},
        {form.RadioButton5->text(), QStringLiteral("Up/Down")},
        {form.Beenden1->text(), QStringLiteral("&Quit")},
        {form.Sichern1->text(), QStringLiteral("&Advanced...")},
        {form.Sichern2->text(), QStringLiteral("Save")},
        {form.Uninstall1->text(), QStringLiteral("Uninstall")},
        {form.Index1->text(), QStringLiteral("&Index")},
        {form.ber1->text(), QStringLiteral("&About")},
        {form.Sichern2->shortcut().toString(), QStringLiteral("F2")},
    };
    // The ampersands are part of the expected texts because they choose the Alt shortcuts. EXPECT
    // rather than ASSERT lets one run report every caption that differs.
    for (const auto& [actual, expected] : captions) {
        EXPECT_EQ(actual, expected);
    }

    EXPECT_FALSE(form.BitBtn1->isEnabled());
    EXPECT_FALSE(form.BitBtn3->isEnabled());
    EXPECT_TRUE(form.BitBtn2->isEnabled());
    EXPECT_TRUE(form.BitBtn4->isEnabled());
    EXPECT_EQ(form.BitBtn4->Tag(), 0);
    // QPixmap has no comparison of its own, so both glyphs are compared as QImage. That comparison
    // includes the size, so Image1 has to hold a 12 by 12 picture.
    EXPECT_EQ(form.BitBtn4->icon().pixmap(12, 12).toImage(), form.Image1->pixmap().toImage());
    EXPECT_TRUE(form.RadioButton2->isChecked());
    EXPECT_TRUE(form.RadioButton4->isChecked());
    // isHidden() tells whether this control itself was hidden. isVisible() would be false for
    // every control of a window that is not on screen, and so would prove nothing. TrackBar5 is
    // the level slider of the "Level/Balance" mode, while the window starts in "Level L/R".
    EXPECT_TRUE(form.TrackBar5->isHidden());
    EXPECT_FALSE(form.CheckBox1->isChecked());
    EXPECT_EQ(form.TrackBar4->value(), 50);
    EXPECT_EQ(form.Timer1->interval(), 25);
    EXPECT_EQ(form.Timer2->interval(), 5000);
    EXPECT_EQ(form.Timer3->interval(), 500);
    for (const QTimer* timer : {form.Timer1, form.Timer2, form.Timer3}) {
        EXPECT_FALSE(timer->isActive());
    }
    EXPECT_EQ(form.font().pixelSize(), 11);
    EXPECT_TRUE(rig.prompts.shown.empty());
}

// ComboBox1 gets one entry for each line with a peak meter, ComboBox3 one for each line with a
// volume. "Rec" has no meter and "CD" no volume, so each is missing from one list. In ComboBox3,
// "D" marks a destination and "S" a source.
TEST(Window, ListsEveryMixerInOrderWithBothTexts) {
    WindowRig rig(cardWithMixers(twoMixers()));
    TForm1& form = rig.open();
    EXPECT_EQ(items(*form.ComboBox1), (QStringList{"Mixer A: Line Out", "Mixer A: Microphone", "Mixer B: CD"}));
    EXPECT_EQ(items(*form.ComboBox3), (QStringList{"Mixer A: D Line Out: Line Out", "Mixer A: S Microphone: Microphone",
                                                   "Mixer B: D Rec: Rec"}));
    EXPECT_EQ(items(*form.ComboBox2), (QStringList{"Test Line"}));

    // Each entry names its own mixer; the first of each list is selected.
    std::vector<qint32> meterMixers;
    // The entries form a chain through `next` in the order of the combo box. "Mixer A" has two
    // meters and "Mixer B" one, hence the ids 0, 0, 1.
    for (const TMeterlist* entry = rig.inspect().firstmeter(); entry != nullptr; entry = entry->next) {
        meterMixers.push_back(entry->mixerid);
    }
    EXPECT_EQ(meterMixers, (std::vector<qint32>{0, 0, 1}));
    EXPECT_EQ(rig.inspect().actmeter(), rig.inspect().firstmeter());
    EXPECT_EQ(rig.inspect().actvolum(), rig.inspect().firstvolum());
    EXPECT_EQ(form.ComboBox1->currentIndex(), 0);
    EXPECT_EQ(form.ComboBox3->currentIndex(), 0);

    // Picking mixer B's line binds Audio2 to mixer 1 and shows its volume on the level sliders.
    form.ComboBox3->setCurrentIndex(2);
    // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the user.
    // The test therefore emits it by hand; without it the window's handler for a user's choice
    // would not run.
    emit form.ComboBox3->activated(2);
    ASSERT_NE(rig.inspect().actvolum(), nullptr);
    EXPECT_EQ(rig.inspect().actvolum()->mixerid, 1);
    EXPECT_EQ(form.Audio2->MixerDeviceID(), 1);
    // volleft and volright keep the raw 16-bit values, while the sliders hold a percentage counted
    // down from 100, so a louder channel has a smaller slider value. On the left 20000 / 65535 is
    // 30.52 %, rounded to 31, which puts the slider at 69.
    EXPECT_EQ(rig.inspect().volleft(), 20000);
    EXPECT_EQ(rig.inspect().volright(), 10000);
    EXPECT_EQ(form.TrackBar1->value(), 69);  // 100 - round(30.52)
    EXPECT_EQ(form.TrackBar2->value(), 85);  // 100 - round(15.26)

    form.ComboBox1->setCurrentIndex(2);
    emit form.ComboBox1->activated(2);
    ASSERT_NE(rig.inspect().actmeter(), nullptr);
    EXPECT_EQ(rig.inspect().actmeter()->name, QStringLiteral("Mixer B: CD"));
    EXPECT_TRUE(rig.prompts.shown.empty());
}

// All four lines have a volume control, and reading each one fails while the list is built. A line
// that fails is left out of ComboBox3 and reported in a message of its own, and the listing goes
// on with the next line.
TEST(Window, UnreadableVolumeCostsOneMessageNamingEachLine) {
    VirtualMixer mixer;
    mixer.name = "Mixer";
    mixer.destinations.push_back(
        destination(line("Rec", {control(Type::Volume)}),
                    {line("Mic", {control(Type::Volume)}), line("Line", {control(Type::Volume)}),
                     line("CD", {control(Type::Volume)})}));
    const VirtualCardDescription description = cardWithMixers({mixer});
    // Reads made while a component loads the mixer, counted on a card of its own.
    unsigned readsPerLoad = 0;
    {
        // The count is measured rather than written as a number, so the test keeps working when
        // loading a mixer takes more or fewer reads. Card and component live only in this block
        // and leave the counters of the rig's card untouched.
        VirtualCard probe(description, VirtualCard::ClockMode::Manual);
        TAudio audio(nullptr, probe);
        readsPerLoad = probe.callCount("mixerGetControlDetailsA");
    }
    WindowRig rig(description);
    // Both components load mixer 0; every read after that (the listing's) fails.
    rig.card.injectFault("mixerGetControlDetailsA", MMSYSERR_ERROR, VirtualCard::FaultRepeat::Always, 2 * readsPerLoad);
    TForm1& form = rig.open();
    EXPECT_EQ(form.ComboBox3->count(), 0);
    std::vector<QString> captions;
    for (const auto& shown : rig.prompts.shown) {
        EXPECT_EQ(shown.kind, ScriptedPrompts::Shown::Kind::Message);
        EXPECT_EQ(shown.text, QStringLiteral("Volume GetControlError in Mixer"));
        captions.push_back(shown.caption);
    }
    // A destination is captioned with its bare name. A source is captioned with its destination
    // and its own number, and the sources count from 1.
    EXPECT_EQ(captions, (std::vector<QString>{"Rec", "D: 0Rec S: 1Mic", "D: 0Rec S: 2Line", "D: 0Rec S: 3CD"}));
}

// An empty description has neither wave devices nor mixers. The window must still open without a
// message, keep null pointers for the current meter and volume, and leave Audio1 at device -1.
TEST(Window, WithoutHardwareOpensEmptyAndStartsNothing) {
    WindowRig rig(VirtualCardDescription{});
    TForm1& form = rig.open();
    EXPECT_EQ(form.ComboBox1->count(), 0);
    EXPECT_EQ(form.ComboBox2->count(), 0);
    EXPECT_EQ(form.ComboBox3->count(), 0);
    EXPECT_EQ(rig.inspect().actmeter(), nullptr);
    EXPECT_EQ(rig.inspect().actvolum(), nullptr);
    EXPECT_EQ(form.Audio1->AudioDeviceID(), -1);
    EXPECT_TRUE(rig.prompts.shown.empty());

    // "Monitor input" only swaps its glyph and flag.
    WindowRig::press(form.BitBtn4);
    EXPECT_EQ(form.BitBtn4->Tag(), 1);
    EXPECT_EQ(form.BitBtn4->icon().pixmap(12, 12).toImage(), form.Image2->pixmap().toImage());
    WindowRig::press(form.BitBtn4);
    EXPECT_EQ(form.BitBtn4->Tag(), 0);
    EXPECT_FALSE(form.Timer1->isActive());

    // "Start recording" does nothing, not even create the file.
    const QString file = rig.chooseFile("none.wav");
    WindowRig::press(form.BitBtn1);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(form.BitBtn3->isEnabled());
    EXPECT_EQ(rig.card.openInputs(), 0);
    EXPECT_TRUE(rig.prompts.shown.empty());
}

// The twelve devices are copies with the same name, so the limit of ten counts devices, not
// different names.
TEST(Window, ListsAtMostTenWaveDevices) {
    VirtualCardDescription description = oneDeviceCard();
    description.inputs.resize(12, description.inputs.at(0));
    description.outputs.resize(12, description.outputs.at(0));
    WindowRig rig(description);
    EXPECT_EQ(rig.open().ComboBox2->count(), 10);
}

TEST(Window, AWiderWindowGivesTheListsTheExtraWidth) {
    WindowRig rig;
    TForm1& form = rig.open();
    form.show();
    // The width is taken after show(), once the layout has placed the controls. All three lists
    // are compared with this one value, so they must be equally wide, and the extra height must
    // not change their width.
    const int designed = form.ComboBox1->width();
    form.resize(form.width() + 120, form.height() + 50);
    QApplication::processEvents();
    for (const QComboBox* list : {form.ComboBox1, form.ComboBox2, form.ComboBox3}) {
        EXPECT_EQ(list->width(), designed + 120);
    }
}

// Shows and activates the window in one step. QApplication::focusWidget() is null while no window
// of the program is active, so the focus tests need this before their first check. EXPECT is used
// because gtest's ASSERT macros cannot be used in a constructor.
struct Shown {
    explicit Shown(TForm1& form) {
        form.show();
        form.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
    }
};

TEST(Window, LabelShortcutsFocusTheirControlWhenItCanTakeIt) {
    WindowRig rig;
    TForm1& form = rig.open();
    Shown shown(form);

    // OnClick is called directly with the label as sender, which tests the handler without a mouse
    // event. The key clicks below reach the same kind of label through its Alt letter, such as D
    // in "Record &Device".
    form.Label3->OnClick(form.Label3);
    EXPECT_EQ(QApplication::focusWidget(), form.ComboBox1);
    QTest::keyClick(&form, Qt::Key_D, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), form.ComboBox2);
    QTest::keyClick(&form, Qt::Key_B, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), form.TrackBar4);

    // "Le&vel" follows the level mode, by click and by Alt+V.
    form.Label7->OnClick(form.Label7);
    EXPECT_EQ(QApplication::focusWidget(), form.TrackBar1);
    form.RadioButton1->setChecked(true);
    // Moving the focus to TrackBar3 first makes the next check meaningful: Label7 has to move it
    // to TrackBar5.
    form.Label6->OnClick(form.Label6);
    EXPECT_EQ(QApplication::focusWidget(), form.TrackBar3);
    form.Label7->OnClick(form.Label7);
    EXPECT_EQ(QApplication::focusWidget(), form.TrackBar5);
    form.Label5->OnClick(form.Label5);
    QTest::keyClick(&form, Qt::Key_V, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), form.TrackBar5);

    // While monitoring the first two lists are disabled: their labels leave the focus where it is.
    WindowRig::press(form.BitBtn4);
    ASSERT_FALSE(form.ComboBox1->isEnabled());
    // Label11 puts the focus on TrackBar4, a known place. The two label clicks and Alt+M (from
    // "LED-&Meter") must then all leave it there.
    form.Label11->OnClick(form.Label11);
    form.Label3->OnClick(form.Label3);
    form.Label4->OnClick(form.Label4);
    QTest::keyClick(&form, Qt::Key_M, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), form.TrackBar4);
    EXPECT_TRUE(rig.prompts.shown.empty());
    // The second press ends monitoring before the window is destroyed.
    WindowRig::press(form.BitBtn4);
}

TEST(Window, F1OpensTheTopicOfTheFocusedControlOrItsParent) {
    WindowRig rig;
    TForm1& form = rig.open();
    Shown shown(form);
    const std::vector<std::pair<QWidget*, int>> contexts = {
        {form.ComboBox1, 3}, {form.ComboBox2, 4}, {form.ComboBox3, 5},     {form.BitBtn4, 6},
        {form.TrackBar3, 7}, {form.CheckBox1, 7}, {form.RadioButton4, 12}, {form.RadioButton2, 13},
        {form.TrackBar1, 1}, {form.TrackBar4, 1}, {form.BitBtn2, 1},
    };
    for (const auto& [control, context] : contexts) {
        control->setFocus(Qt::OtherFocusReason);
        // ASSERT stops here because F1 looks up the topic of the focused control. With the focus
        // elsewhere, the number checked below would belong to another control.
        ASSERT_EQ(QApplication::focusWidget(), control);
        QTest::keyClick(control, Qt::Key_F1);
        EXPECT_EQ(rig.help.ShownContext(), context) << control->metaObject()->className();
        // The window is activated again after each F1, since the next round can only give a
        // control the focus while the window is active.
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }

    // In the record settings dialog F1 opens its own topic.
    rig.prompts.onModal = [&](QDialog& dialog) {
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
        auto& settings = dynamic_cast<TOKBottomDlg&>(dialog);
        settings.ComboBox2->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(settings.ComboBox2, Qt::Key_F1);
        EXPECT_EQ(rig.help.ShownContext(), 8);
    };
    form.Sichern1->trigger();
    // The checks inside the hook count only if it ran; this line fails when the dialog never
    // opened.
    EXPECT_EQ(rig.prompts.modalRuns, 1);

    form.Index1->trigger();
    EXPECT_EQ(rig.help.ShownContext(), 0);
}

TEST(Window, AboutShowsTheCreditsModally) {
    WindowRig rig;
    TForm1& form = rig.open();
    TForm2 about;
    // The window reaches the dialog through the global Form2, so it must be set before the action
    // is triggered. It is cleared again below because `about` lives only as long as this test.
    Form2 = &about;
    rig.prompts.onModal = [&](QDialog& dialog) {
        EXPECT_EQ(&dialog, &about);
        EXPECT_EQ(about.windowTitle(), QStringLiteral("About"));
        EXPECT_EQ(about.Memo1->toPlainText().section(QLatin1Char('\n'), 0, 0), QStringLiteral("Gainbird 1.0"));
        EXPECT_TRUE(about.Memo1->isReadOnly());
        // The hook has to close the dialog itself, as a user would. Button1 must end it with
        // Accepted, which is checked through result() after the action returns.
        about.Button1->click();
    };
    form.ber1->trigger();
    Form2 = nullptr;
    EXPECT_EQ(rig.prompts.modalRuns, 1);
    EXPECT_EQ(about.result(), QDialog::Accepted);
}

}  // namespace
