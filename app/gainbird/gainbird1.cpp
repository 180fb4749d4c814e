// The main window's life: creation (FormCreate), end (FormDestroy, "&Quit", the end of a session), help,
// About and the label shortcuts.
#include "gainbird1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>
#include <cstdio>

#include "accessibility.h"
#include "bitbtn.h"
#include "contexthelp.h"
#include "focuslabel.h"
#include "gainbird2.h"
#include "prompts.h"
#include "winhelp.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(SoundService& sound, Prompts& prompts, WinHelpService& help, QWidget* parent)
    : QMainWindow(parent), m_sound(sound), m_prompts(prompts), m_help(help) {
    Audio1 = std::make_unique<TAudio>(nullptr, m_sound);
    Recorder().SetBitsPerSample(TBPS::_16);
    Recorder().SetChannels(TChannels::Stereo);
    Recorder().SetSampleRate(44100);
    Recorder().SetTrigLevel(0);
    Recorder().SetTriggered(false);
    Audio2 = std::make_unique<TAudio>(nullptr, m_sound);
    Audio2->Recorder().SetTrigLevel(0);
    Audio2->Recorder().SetTriggered(false);

    installAccessibility();
    createControls();
    createMenu();
    createStatusBar();
    setHelpContexts();
    nameControls();
    setTabOrderOnScreen();
    markFocus();
    connectHandlers();

    // F1 anywhere in the program (this window, its menus, its dialogs) opens the topic of the control in focus.
    m_contextHelp = new ContextHelpFilter([this](int context) {
        m_help.WinHelp(QApplication::activeWindow(), HELP_CONTEXT, static_cast<quintptr>(context));
    });
    m_contextHelp->setParent(this);
    qApp->installEventFilter(m_contextHelp);

    FormCreate(this);
}

TForm1::~TForm1() {
    FormDestroy(this);
    qApp->removeEventFilter(m_contextHelp);
    // The components go first, while the controls their events reach still exist; Audio1 stops a capture that
    // still runs and finishes its WAV file.
    Timer1->stop();
    Timer2->stop();
    Timer3->stop();
    Audio2->OnMixerChange = nullptr;
    Audio1->OnRecord = nullptr;
    Audio1->OnRecordError = nullptr;
    Audio2.reset();
    Audio1.reset();
}

void TForm1::FormCreate(QObject* /*Sender*/) {
    updating = false;
    movedtrack = 0;
    BitBtn4->setIcon(Image1->pixmap());
    BitBtn4->setIconSize(Image1->pixmap().size());
    BitBtn4->SetTag(0);

    // Every mixer's meter and level-control lines, mixer 0 first.
    QString name;
    QString info;
    Audio1->SetMixerDeviceID(0);
    int mixer = 0;
    while (Audio1->MixerSettings().GetMixerInfo(name, info)) {
        meterlist(mixer);
        volumlist(mixer);
        ++mixer;
        Audio1->SetMixerDeviceID(mixer);
    }

    // The wave devices by name; the item index is the device number. Numbers above 9 all mean the wave
    // mapper, which always answers, so the list ends at device 9 at the latest.
    constexpr int kLastListedDevice = 9;
    Audio1->SetAudioDeviceID(0);
    for (int device = 0; device <= kLastListedDevice && Audio1->GetDeviceInfo(name, info);) {
        ComboBox2->addItem(name);
        ++device;
        if (device <= kLastListedDevice) {
            Audio1->SetAudioDeviceID(device);
        }
    }
    if (ComboBox2->count() == 0) {
        Audio1->SetAudioDeviceID(10);  // stored as -1, the wave mapper
    } else {
        ComboBox2->setCurrentIndex(0);
        Audio1->SetAudioDeviceID(0);
    }

    if (ComboBox3->count() > 0) {
        ComboBox3->setCurrentIndex(0);
    }
    actvolum = firstvolum;
    if (actvolum != nullptr) {
        Audio2->SetMixerDeviceID(actvolum->mixerid);
        ComboBox3Change(this);
    }

    optionsladen(this);

    ComboBox1Change(this);
    ComboBox2Change(this);
    if (firstvolum != nullptr) {
        ComboBox3Change(this);
    }
}

void TForm1::FormDestroy(QObject* /*Sender*/) {
    m_help.WinHelp(this, HELP_QUIT, 0);
}

void TForm1::Beenden1Click(QObject* /*Sender*/) {
    close();
}

void TForm1::closeEvent(QCloseEvent* event) {
    event->accept();
    // Closing the main window ends the program, also while the help window or another top-level one is open.
    QCoreApplication::quit();
}

void TForm1::endSession() {
    if (recording()) {
        stopRecording();
        if (const QString lost = lostFramesText(); !lost.isEmpty()) {
            std::fprintf(stderr, "gainbird: %s\n", qPrintable(lost));
        }
    } else if (BitBtn4->Tag() == 1) {
        togglemonitor();
        stopMonitoring();
    }
    close();
}

void TForm1::Index1Click(QObject* /*Sender*/) {
    m_help.WinHelp(this, HELP_FINDER, 0);
}

void TForm1::ber1Click(QObject* /*Sender*/) {
    if (Form2 != nullptr) {
        m_prompts.runModal(*Form2);
    }
}

void TForm1::Label3Click(QObject* /*Sender*/) {
    TFocusLabel::focusIfPossible(ComboBox1);
}

void TForm1::Label4Click(QObject* /*Sender*/) {
    TFocusLabel::focusIfPossible(ComboBox2);
}

void TForm1::Label5Click(QObject* /*Sender*/) {
    TFocusLabel::focusIfPossible(ComboBox3);
}

void TForm1::Label6Click(QObject* /*Sender*/) {
    TFocusLabel::focusIfPossible(TrackBar3);
}

void TForm1::Label7Click(QObject* /*Sender*/) {
    TFocusLabel::focusIfPossible(RadioButton2->isChecked() ? TrackBar1 : TrackBar5);
}

void TForm1::Label11Click(QObject* /*Sender*/) {
    TFocusLabel::focusIfPossible(TrackBar4);
}
