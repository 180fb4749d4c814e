// The main window's controls at their places, its menu, its help contexts and the binding of every handler.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QPixmap>
#include <QRadioButton>
#include <QResizeEvent>
#include <QSlider>
#include <QTimer>
#include <algorithm>

#include "bitbtn.h"
#include "contexthelp.h"
#include "countlabel.h"
#include "focuslabel.h"
#include "gainbird1.h"
#include "ledmeter.h"
#include "screwpanel.h"
#include "sharedmnemonic.h"
#include "statusline.h"

namespace {

// The designed size of the client area below the menu; the window may grow beyond it.
constexpr int kClientWidth = 450;
// The panel ends at 152 + 225 = 377, so 8 pixels stay free below it.
constexpr int kClientHeight = 385;
// The lists start at 88, so their right edge is 88 + 353 = 441, the same as the panel's at 8 +
// 433. resizeEvent adds to this width when the window grows.
constexpr int kListWidth = 353;

// Serves labels and radio buttons alike: any widget built from a text and a parent. The size is
// measured once, with the font in force at that moment, so the window's font has to be set before
// the first call, and a caller that changes the font afterwards must call adjustSize again.
template <typename Label>
Label* labelAt(const QString& text, int left, int top, QWidget* parent) {
    auto* label = new Label(text, parent);
    label->move(left, top);
    label->adjustSize();
    return label;
}

// A track bar: a vertical one has its minimum at the top (position 0 is the top end), and its arrow keys and
// wheel move the thumb the way they point. An arrow key moves it a hundredth of its range, PageUp and PageDown
// a tenth.
QSlider* trackBar(Qt::Orientation orientation, int max, int position, int tick, QRect place, QWidget* parent) {
    auto* slider = new QSlider(orientation, parent);
    // The range goes before the value, because setValue clamps to the current range: with Qt's
    // default of 0 to 99, a position of 1000 would end up as 99.
    slider->setRange(0, max);
    slider->setValue(position);
    slider->setTickInterval(tick);
    // The lower bound of 1 keeps the keys working on a range below 100, where the division gives
    // 0. A range of 1000 gives steps of 10 and 100, a range of 100 gives 1 and 10.
    slider->setSingleStep(std::max(1, max / 100));
    slider->setPageStep(std::max(1, max / 10));
    if (orientation == Qt::Vertical) {
        // Qt draws the minimum of a vertical slider at the bottom. Both inversions belong
        // together: with the appearance alone turned over, the Up key would still raise the value
        // and so push the thumb down.
        slider->setInvertedAppearance(true);
        slider->setInvertedControls(true);
        slider->setTickPosition(QSlider::TicksRight);
    } else {
        slider->setTickPosition(QSlider::TicksBelow);
    }
    slider->setGeometry(place);
    return slider;
}

// An empty glyph leaves the button without an icon, as for the monitor button. Otherwise the icon
// size is taken from the picture, since the style's default size would shrink a larger one.
TBitBtn* glyphButton(const QString& hint, const QString& glyph, QRect place, QWidget* parent) {
    auto* button = new TBitBtn(parent);
    button->setToolTip(hint);
    button->setGeometry(place);
    if (!glyph.isEmpty()) {
        const QPixmap picture(glyph);
        button->setIcon(picture);
        button->setIconSize(picture.size());
    }
    return button;
}

// The rows limit how much of the opened list is visible before it scrolls, not how many items it
// can take.
QComboBox* dropDownList(int left, int top, int rows, QWidget* parent) {
    auto* list = new QComboBox(parent);
    list->setEditable(false);
    list->setMaxVisibleItems(rows);
    list->setGeometry(left, top, kListWidth, 21);
    return list;
}

// The explicit hide() matters: a child hidden this way stays hidden when its window is shown.
QLabel* hiddenPicture(const QString& glyph, QWidget* parent) {
    auto* picture = new QLabel(parent);
    picture->setPixmap(QPixmap(glyph));
    picture->setGeometry(0, 0, 12, 12);
    picture->hide();
    return picture;
}

// Sets what the three meters have in common; colours, colour limits and bevel are left to the
// caller. The maximum given here is also the scale Timer1Timer hands to meterPosition for the two
// level bars.
TLEDMeter* ledMeter(QRect place, int digits, int max, TMeterDirection direction, QWidget* parent) {
    auto* meter = new TLEDMeter(parent);
    meter->setGeometry(place);
    meter->SetNumDigits(digits);
    meter->SetMin(0);
    meter->SetMax(max);
    meter->SetDirection(direction);
    meter->SetColorSeparator(Qt::black);
    meter->SetPosition(0);
    return meter;
}

// In an exclusive group one choice makes two buttons emit toggled, the one going off and the one
// coming on; the test lets only the second through. Checking a button that is already checked
// emits nothing, so code that needs the handler to run in that case must call it itself, as
// optionsladen does with RadioButton2Click.
template <typename Handler>
void whenChecked(QRadioButton* button, QObject* context, Handler handler) {
    QObject::connect(button, &QRadioButton::toggled, context, [button, handler](bool on) {
        if (on) {
            handler(button);
        }
    });
}

}  // namespace

// Builds the controls without connecting anything, so the start values set here run no handler. It
// has to come before createMenu, which reads GroupBox1's title, and before connectHandlers and
// setHelpContexts, which use the controls.
void TForm1::createControls() {
    setWindowTitle(QStringLiteral("Gainbird"));
    QFont font = QApplication::font();
    // A size in pixels keeps the captions in step with the coordinates below, which are pixels
    // too. It is set before any child exists because labelAt measures with it.
    font.setPixelSize(11);
    setFont(font);

    auto* client = new QWidget(this);
    client->setMinimumSize(kClientWidth, kClientHeight);
    setCentralWidget(client);

    Label2 = labelAt<QLabel>(QStringLiteral("Gainbird"), 168, 0, client);
    QFont title = font;
    title.setPixelSize(16);
    title.setBold(true);
    Label2->setFont(title);
    QPalette green = Label2->palette();
    green.setColor(QPalette::WindowText, QColor(0, 128, 0));
    Label2->setPalette(green);
    // labelAt measured the text at 11 pixels; without a second measurement the bold 16 pixel title
    // would be cut off.
    Label2->adjustSize();

    Label3 = labelAt<TFocusLabel>(tr("LED-&Meter"), 8, 40, client);
    Label4 = labelAt<TFocusLabel>(tr("Record &Device"), 8, 80, client);
    Label5 = labelAt<TFocusLabel>(tr("&Level Control"), 8, 120, client);
    Image1 = hiddenPicture(QStringLiteral(":/glyphs/monitor_off.xpm"), client);
    Image2 = hiddenPicture(QStringLiteral(":/glyphs/monitor_on.xpm"), client);

    ScrewPanel1 = new TScrewPanel(client);
    ScrewPanel1->setGeometry(8, 152, 433, 225);
    ScrewPanel1->SetShowScrews(true);
    ScrewPanel1->SetMargin(2);
    ScrewPanel1->SetScrewSize(2);
    // Positions of the panel's children count from its corner: x = 28 here is 36 in the client
    // area.
    QWidget* panel = ScrewPanel1;

    Label8 = labelAt<QLabel>(tr("Recording"), 80, 4, panel);
    // The lamp is a meter with a single LED. Audio1Record gives it only 100, which lies above both
    // colour limits of 75 and 90, or 0.
    LEDMeter3 = ledMeter(QRect(96, 25, 17, 16), 1, 100, TMeterDirection::mdRight, panel);
    LEDMeter3->SetStartColor2(75);
    LEDMeter3->SetStartColor3(90);
    LEDMeter3->SetColorLED1(Qt::red);
    LEDMeter3->SetColorLED2(Qt::yellow);
    LEDMeter3->SetColorLED3(Qt::red);
    LEDMeter3->SetBevel(TBevel::bvLowered);
    Label6 = labelAt<TFocusLabel>(tr("Tr&igger-Level"), 11, 36, panel);
    // Sixteen LEDs over a range of 0 to 16 make one LED per position.
    LEDMeter1 = ledMeter(QRect(88, 48, 17, 145), 16, 16, TMeterDirection::mdUp, panel);
    LEDMeter2 = ledMeter(QRect(104, 48, 17, 145), 16, 16, TMeterDirection::mdUp, panel);
    for (TLEDMeter* bar : {LEDMeter1, LEDMeter2}) {
        bar->SetStartColor2(9);
        bar->SetStartColor3(14);
        bar->SetColorLED1(QColor(0, 160, 255));
        bar->SetColorLED2(QColor(0, 255, 0));
        bar->SetColorLED3(QColor(255, 64, 64));
        bar->SetBevel(TBevel::bvNone);
    }
    Label7 = labelAt<TFocusLabel>(tr("Le&vel"), 183, 204, panel);
    Label9 = labelAt<QLabel>(QStringLiteral("L"), 144, 16, panel);
    Label10 = labelAt<QLabel>(QStringLiteral("R"), 240, 16, panel);
    Label11 = labelAt<TFocusLabel>(tr("&Balance"), 176, 8, panel);
    const QString overloadHint = tr("number of consecutive samples per block exceeding limit");
    // The left count is right-aligned in a fixed box from 54 to 84, so more digits grow away from
    // the bar at 88. The right count starts at 125, four pixels past the other bar's edge at 121,
    // and grows to the right.
    Label1 = new TCountLabel(QStringLiteral("0"), panel);
    Label1->setAlignment(Qt::AlignRight | Qt::AlignTop);
    Label1->setGeometry(54, 64, 30, Label1->sizeHint().height());
    Label1->setToolTip(overloadHint);
    Label12 = labelAt<TCountLabel>(QStringLiteral("0"), 125, 64, panel);
    // labelAt sized the label for a single "0", and a label outside a layout does not widen with
    // its text, so longer counts need this room.
    Label12->setMinimumWidth(30);
    Label12->setToolTip(overloadHint);

    // Position 1000 is the bottom end, as 0 is at the top; the fallback of 800 in optionsladen
    // sits a fifth of the way up.
    TrackBar3 = trackBar(Qt::Vertical, 1000, 1000, 100, QRect(28, 51, 29, 150), panel);
    BitBtn3 = glyphButton(tr("Stop recording"), QStringLiteral(":/glyphs/stop.xpm"), QRect(368, 8, 33, 33), panel);
    BitBtn3->setEnabled(false);
    BitBtn1 = glyphButton(tr("Start recording - select filename first"), QStringLiteral(":/glyphs/record.xpm"),
                          QRect(336, 8, 33, 33), panel);
    BitBtn1->setEnabled(false);
    BitBtn4 = glyphButton(tr("Monitor input"), QString(), QRect(304, 8, 33, 33), panel);
    BitBtn2 = glyphButton(tr("Select filename"), QStringLiteral(":/glyphs/select.xpm"), QRect(272, 8, 33, 33), panel);
    CheckBox1 = new QCheckBox(tr("&Triggered"), panel);
    CheckBox1->move(32, 200);
    CheckBox1->adjustSize();
    // The two channel sliders share their place with TrackBar5, which spans 177 to 222 across
    // both. Moving one of the three means checking the other two.
    TrackBar1 = trackBar(Qt::Vertical, 100, 0, 10, QRect(164, 51, 45, 150), panel);
    TrackBar2 = trackBar(Qt::Vertical, 100, 0, 10, QRect(196, 51, 45, 150), panel);
    TrackBar4 = trackBar(Qt::Horizontal, 100, 50, 10, QRect(136, 30, 121, 25), panel);

    // Radio buttons exclude each other within one parent, so each group box keeps a choice of its
    // own.
    GroupBox1 = new QGroupBox(tr("Level M&ode"), panel);
    GroupBox1->setGeometry(272, 56, 121, 65);
    RadioButton1 = labelAt<QRadioButton>(tr("Level/Balan&ce"), 8, 18, GroupBox1);
    RadioButton2 = labelAt<QRadioButton>(tr("L&evel L/R"), 8, 40, GroupBox1);
    RadioButton2->setChecked(true);
    GroupBox2 = new QGroupBox(tr("&ALC Mode"), panel);
    GroupBox2->setGeometry(272, 128, 121, 89);
    RadioButton3 = labelAt<QRadioButton>(tr("Off"), 8, 18, GroupBox2);
    RadioButton4 = labelAt<QRadioButton>(tr("Down only"), 8, 40, GroupBox2);
    RadioButton5 = labelAt<QRadioButton>(tr("Up/Down"), 8, 62, GroupBox2);
    // The fourth choice: the group grows downward to the panel's lower edge, every other control stays.
    GroupBox2->resize(121, 95);
    // The other three are 22 pixels apart, which would put this one at 84; 78 leaves it more room
    // inside the group's 95. The group then ends at 128 + 95 = 223, within the panel's 225.
    RadioButton6 = labelAt<QRadioButton>(tr("A&uto"), 8, 78, GroupBox2);
    RadioButton4->setChecked(true);
    TrackBar5 = trackBar(Qt::Vertical, 100, 100, 10, QRect(177, 51, 45, 150), panel);
    // Hidden to match the L/R mode checked above.
    TrackBar5->hide();

    ComboBox1 = dropDownList(88, 32, 10, client);
    ComboBox2 = dropDownList(88, 72, 4, client);
    ComboBox3 = dropDownList(88, 112, 10, client);
    BitBtn4->SetToggles(true);

    // A label's accelerator moves the focus to its buddy, so the links are made once all the
    // controls exist.
    Label3->setBuddy(ComboBox1);
    Label4->setBuddy(ComboBox2);
    Label5->setBuddy(ComboBox3);
    Label6->setBuddy(TrackBar3);
    Label7->setBuddy(TrackBar1);
    Label11->setBuddy(TrackBar4);

    // The timers get only their intervals here and are not started; 25 ms makes 40 meter ticks a
    // second.
    Timer1 = new QTimer(this);
    Timer1->setInterval(25);
    Timer2 = new QTimer(this);
    Timer2->setInterval(5000);
    Timer3 = new QTimer(this);
    Timer3->setInterval(500);

    SaveDialog1.Title = QStringLiteral("Dateinahme für Aufnahme");
    SaveDialog1.Filter = QStringList{QStringLiteral("Wave-Datei (*.wav)"), QStringLiteral("Alle Dateien (*.*)")};
    SaveDialog1.DefaultExt = QStringLiteral("wav");

    // One dialog object serves every opening: Sichern1Click fills its fields before each execute()
    // and reads them back afterwards.
    recsetdlg1 = new Trecsetdlg(this, m_prompts);

    move(227, 148);
}

// Call it after createMenu, because the height of the filled menu bar enters the designed size.
// The timer is only prepared here, not started; the first text comes from the direct updateStatus
// at the end.
void TForm1::createStatusBar() {
    m_statusLine = new StatusLine(this);
    setStatusBar(m_statusLine);
    m_statusTimer = new QTimer(this);
    m_statusTimer->setInterval(1000);
    connect(m_statusTimer, &QTimer::timeout, this, [this] { updateStatus(); });
    fitToDesignedSize();
    // fitToDesignedSize only enlarges, so a larger default size would survive it; this brings the
    // window down to exactly the designed one.
    resize(minimumSize());
    updateStatus();
}

// Needs m_statusLine. expandedTo takes the larger value per direction: with a designed size of 450
// by 430, a window of 600 by 300 becomes 600 by 430, so a width the user chose is kept.
void TForm1::fitToDesignedSize() {
    const QSize designed(kClientWidth, menuBar()->sizeHint().height() + kClientHeight + m_statusLine->minimumHeight());
    setMinimumSize(designed);
    resize(size().expandedTo(designed));
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // A resize can arrive before the lists are made. ComboBox1 is the first of the three and the
    // others follow it directly, so testing it is enough.
    if (ComboBox1 == nullptr) {
        return;
    }
    // At a client width of 600 the extra is 150 and the lists become 503 wide, ending at 591,
    // which keeps the designed margin of 9 pixels. The panel does not grow.
    const int extra = std::max(0, centralWidget()->width() - kClientWidth);
    for (QComboBox* list : {ComboBox1, ComboBox2, ComboBox3}) {
        list->resize(kListWidth + extra, list->height());
    }
}

void TForm1::createMenu() {
    QMenu* file = menuBar()->addMenu(tr("&File"));
    Beenden1 = file->addAction(tr("&Quit"));
    Beenden1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    QMenu* optionsMenu = menuBar()->addMenu(tr("&Options"));
    // "&Options" and "Level M&ode" share their letter; the presses take turns, the menu first.
    if (QKeySequence::mnemonic(optionsMenu->title()) == QKeySequence::mnemonic(GroupBox1->title())) {
        // The captions compared are the translated ones, so a language that gives the two
        // different letters gets no shared handling.
        new SharedMnemonic(menuBar(), optionsMenu, GroupBox1, this);
    }
    Sichern1 = optionsMenu->addAction(tr("&Advanced..."));
    Sichern2 = optionsMenu->addAction(tr("Save"));
    Sichern2->setShortcut(QKeySequence(Qt::Key_F2));
    Uninstall1 = optionsMenu->addAction(tr("Uninstall"));
    QMenu* helpMenu = menuBar()->addMenu(tr("&Help"));
    Index1 = helpMenu->addAction(tr("&Index"));
    ber1 = helpMenu->addAction(tr("&About"));
}

// Needs createMenu first, since three of the targets are menu actions. The slider and the check
// box of the trigger share number 7, and Sichern1Click gives the settings dialog the same 8 as its
// menu entry.
void TForm1::setHelpContexts() {
    SetHelpContext(this, 1);
    SetHelpContext(ComboBox1, 3);
    SetHelpContext(ComboBox2, 4);
    SetHelpContext(ComboBox3, 5);
    SetHelpContext(BitBtn4, 6);
    SetHelpContext(TrackBar3, 7);
    SetHelpContext(CheckBox1, 7);
    SetHelpContext(GroupBox2, 12);
    SetHelpContext(RadioButton6, kAutoHelpContext);
    SetHelpContext(GroupBox1, 13);
    SetHelpContext(Sichern1, 8);
    SetHelpContext(Sichern2, 9);
    SetHelpContext(Uninstall1, 14);
}

// To be called once, after the controls, the menu and both audio components exist: a second call
// would connect every Qt signal again and run those handlers twice. Each lambda passes the control
// itself as the sender.
void TForm1::connectHandlers() {
    Label3->OnClick = [this](QObject* sender) { Label3Click(sender); };
    Label4->OnClick = [this](QObject* sender) { Label4Click(sender); };
    Label5->OnClick = [this](QObject* sender) { Label5Click(sender); };
    Label6->OnClick = [this](QObject* sender) { Label6Click(sender); };
    Label7->OnClick = [this](QObject* sender) { Label7Click(sender); };
    Label11->OnClick = [this](QObject* sender) { Label11Click(sender); };

    // A list's change handler runs when the user picks an item; a selection set from code runs none.
    connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(ComboBox1); });
    connect(ComboBox2, &QComboBox::activated, this, [this] { ComboBox2Change(ComboBox2); });
    connect(ComboBox3, &QComboBox::activated, this, [this] { ComboBox3Change(ComboBox3); });

    // A slider's change handler runs whenever its position changes, by the user or from code.
    connect(TrackBar3, &QSlider::valueChanged, this, [this] { TrackBar3Change(TrackBar3); });
    // Setting the value a slider already has emits nothing, so code cannot count on the handler
    // running after each setValue.
    connect(TrackBar1, &QSlider::valueChanged, this, [this] { TrackBar1Change(TrackBar1); });
    connect(TrackBar2, &QSlider::valueChanged, this, [this] { TrackBar2Change(TrackBar2); });
    connect(TrackBar4, &QSlider::valueChanged, this, [this] { TrackBar4Change(TrackBar4); });
    connect(TrackBar5, &QSlider::valueChanged, this, [this] { TrackBar5Change(TrackBar5); });

    // Unlike toggled, clicked is not emitted when code changes the checked state.
    connect(BitBtn1, &QToolButton::clicked, this, [this] { BitBtn1Click(BitBtn1); });
    connect(BitBtn2, &QToolButton::clicked, this, [this] { BitBtn2Click(BitBtn2); });
    connect(BitBtn3, &QToolButton::clicked, this, [this] { BitBtn3Click(BitBtn3); });
    connect(BitBtn4, &QToolButton::clicked, this, [this] { BitBtn4Click(BitBtn4); });

    // A radio button's click handler runs when it becomes checked, by the user or from code.
    whenChecked(RadioButton1, this, [this](QObject* sender) { RadioButton2Click(sender); });
    // Both level modes share one handler, and optionsladen calls it with the window as sender, so
    // the sender does not tell the mode.
    whenChecked(RadioButton2, this, [this](QObject* sender) { RadioButton2Click(sender); });
    whenChecked(RadioButton3, this, [this](QObject* sender) { RadioButton3Click(sender); });
    whenChecked(RadioButton4, this, [this](QObject* sender) { RadioButton4Click(sender); });
    whenChecked(RadioButton5, this, [this](QObject* sender) { RadioButton5Click(sender); });
    whenChecked(RadioButton6, this, [this](QObject* sender) { RadioButton6Click(sender); });
    // The status bar tells what the level control does in the mode just chosen.
    for (QRadioButton* mode : {RadioButton3, RadioButton4, RadioButton5, RadioButton6}) {
        // Qt runs slots in the order they were connected, so the mode's own handler has finished
        // before the status text is renewed.
        connect(mode, &QRadioButton::toggled, this, [this](bool on) {
            if (on) {
                updateStatus();
            }
        });
    }

    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(Timer1); });
    connect(Timer2, &QTimer::timeout, this, [this] { Timer2Timer(Timer2); });
    connect(Timer3, &QTimer::timeout, this, [this] { Timer3Timer(Timer3); });

    connect(Beenden1, &QAction::triggered, this, [this] { Beenden1Click(Beenden1); });
    connect(Sichern1, &QAction::triggered, this, [this] { Sichern1Click(Sichern1); });
    connect(Sichern2, &QAction::triggered, this, [this] { Sichern2Click(Sichern2); });
    connect(Uninstall1, &QAction::triggered, this, [this] { Uninstall1Click(Uninstall1); });
    connect(Index1, &QAction::triggered, this, [this] { Index1Click(Index1); });
    connect(ber1, &QAction::triggered, this, [this] { ber1Click(ber1); });

    Audio1->OnRecord = [this](QObject* sender, char* LP, char* RP, WORD size) { Audio1Record(sender, LP, RP, size); };
    Audio1->OnRecordError = [this](QObject* sender) { Audio1RecordError(sender); };
    // Audio2 is the component ComboBox3Change points at the mixer of the chosen level-control
    // line, so the mixer changes are taken from it and not from Audio1.
    Audio2->OnMixerChange = [this](QObject* sender, WORD destination, WORD source) {
        Audio2MixerChange(sender, destination, source);
    };
}
