// The window for the keyboard and for screen readers: the names of the controls that show no text, the Tab
// order, and the focus mark.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>

#include "accessibility.h"
#include "bitbtn.h"
#include "countlabel.h"
#include "focuslabel.h"
#include "focusmarkstyle.h"
#include "gainbird1.h"
#include "ledmeter.h"

namespace {

// A label's caption as a name: without its accelerator mark.
QString plain(const QLabel* label) {
    QString text = label->text();
    return text.remove(QLatin1Char('&'));
}

}  // namespace

void TForm1::nameControls() {
    // The lists carry their labels' captions (Qt names a list by its item otherwise).
    ComboBox1->setAccessibleName(plain(Label3));
    ComboBox2->setAccessibleName(plain(Label4));
    ComboBox3->setAccessibleName(plain(Label5));
    // The glyph buttons by their hints; Record's hint adds what to do first, which stays its description.
    BitBtn2->setAccessibleName(tr("Select filename"));
    BitBtn4->setAccessibleName(tr("Monitor input"));
    BitBtn1->setAccessibleName(tr("Start recording"));
    BitBtn3->setAccessibleName(tr("Stop recording"));
    TrackBar3->setAccessibleName(plain(Label6));
    TrackBar1->setAccessibleName(tr("Level left"));
    TrackBar2->setAccessibleName(tr("Level right"));
    TrackBar5->setAccessibleName(plain(Label7));
    TrackBar4->setAccessibleName(plain(Label11));
    LEDMeter1->setAccessibleName(tr("Left level"));
    LEDMeter2->setAccessibleName(tr("Right level"));
    LEDMeter3->setAccessibleName(tr("Recording lamp"));
    Label1->setAccessibleName(tr("Left clip count"));
    Label12->setAccessibleName(tr("Right clip count"));
    for (QWidget* control : std::initializer_list<QWidget*>{
             ComboBox1, ComboBox2, ComboBox3, BitBtn1, BitBtn2, BitBtn3, BitBtn4, TrackBar1, TrackBar2, TrackBar3,
             TrackBar4, TrackBar5, LEDMeter1, LEDMeter2, LEDMeter3, Label1, Label12}) {
        renewAccessible(control);
    }
}

void TForm1::setTabOrderOnScreen() {
    // The three lists, then the panel row by row: the glyph buttons, the balance slider, the trigger and level
    // sliders from left to right, the two mode groups, and "&Triggered" at the bottom.
    const QList<QWidget*> order{ComboBox1,    ComboBox2,    ComboBox3,    BitBtn2,      BitBtn4,
                                BitBtn1,      BitBtn3,      TrackBar4,    TrackBar3,    TrackBar1,
                                TrackBar5,    TrackBar2,    RadioButton1, RadioButton2, RadioButton3,
                                RadioButton4, RadioButton5, RadioButton6, CheckBox1};
    for (qsizetype i = 1; i < order.size(); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }
    // The window opens with the focus where Tab starts.
    ComboBox1->setFocus(Qt::OtherFocusReason);
}

void TForm1::markFocus() {
    // Made after the controls, the style is deleted after them with the window.
    auto* style = new FocusMarkStyle;
    style->setParent(this);
    for (QWidget* control : std::initializer_list<QWidget*>{TrackBar1, TrackBar2, TrackBar3, TrackBar4, TrackBar5,
                                                            BitBtn1, BitBtn2, BitBtn3, BitBtn4}) {
        control->setStyle(style);
    }
}
