// TForm1: the main window. It carries the whole user interface (three drop-down lists, the LED meters and
// recording lamp, the trigger, level and balance sliders, the mode switches, four glyph buttons and the menu)
// and owns everything that lives for the whole run: the controls, the three timers, the meter and
// level-control chains, the options and the two audio components (Audio1 captures and reads the peak meter,
// Audio2 serves the level-control line).
//
// Everything runs on the GUI thread. Construction builds the window and runs FormCreate; destruction runs
// FormDestroy and then releases Audio1, which stops a capture that still runs and finishes its WAV file.
// Message boxes and dialogs go through the Prompts given at construction.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "Audio.h"
#include "autogain.h"
#include "chains.h"
#include "countlabel.h"
#include "recsetdlg.h"
#include "savedialog.h"
#include "settingsstore.h"
#include "sliders.h"

class ContextHelpFilter;
class Prompts;
class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class QSlider;
class QTimer;
class SoundService;
class StatusLine;
class TBitBtn;
class TFocusLabel;
class TLEDMeter;
class TRegistry;
class TScrewPanel;
class WinHelpService;

// The help topic of "A&uto" (the other contexts are the form's own numbers).
inline constexpr int kAutoHelpContext = 15;

class TForm1 final : public QMainWindow {
    Q_DECLARE_TR_FUNCTIONS(TForm1)

public:
    // `sound`, `prompts` and `help` must outlive the window.
    TForm1(SoundService& sound, Prompts& prompts, WinHelpService& help, QWidget* parent = nullptr);
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // --- controls, in the form's order ---
    QLabel* Label2 = nullptr;
    TFocusLabel* Label3 = nullptr;
    TFocusLabel* Label4 = nullptr;
    TFocusLabel* Label5 = nullptr;
    QLabel* Image1 = nullptr;  // hidden: glyph of BitBtn4 while monitoring is off
    QLabel* Image2 = nullptr;  // hidden: glyph of BitBtn4 while monitoring is on
    TScrewPanel* ScrewPanel1 = nullptr;
    QLabel* Label8 = nullptr;
    TLEDMeter* LEDMeter3 = nullptr;  // the recording lamp
    TFocusLabel* Label6 = nullptr;
    TLEDMeter* LEDMeter1 = nullptr;  // left level bar
    TLEDMeter* LEDMeter2 = nullptr;  // right level bar
    TFocusLabel* Label7 = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* Label10 = nullptr;
    TFocusLabel* Label11 = nullptr;
    TCountLabel* Label1 = nullptr;   // left overload count
    TCountLabel* Label12 = nullptr;  // right overload count
    QSlider* TrackBar3 = nullptr;    // trigger level
    TBitBtn* BitBtn3 = nullptr;      // "Stop recording"
    TBitBtn* BitBtn1 = nullptr;      // "Start recording"
    TBitBtn* BitBtn4 = nullptr;      // "Monitor input"; Tag 1 while monitoring
    TBitBtn* BitBtn2 = nullptr;      // "Select filename"
    QCheckBox* CheckBox1 = nullptr;
    QSlider* TrackBar1 = nullptr;
    QSlider* TrackBar2 = nullptr;
    QSlider* TrackBar4 = nullptr;  // balance
    QGroupBox* GroupBox1 = nullptr;
    QRadioButton* RadioButton1 = nullptr;
    QRadioButton* RadioButton2 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QRadioButton* RadioButton3 = nullptr;
    QRadioButton* RadioButton4 = nullptr;
    QRadioButton* RadioButton5 = nullptr;
    QRadioButton* RadioButton6 = nullptr;  // "A&uto": the level control that reads the captured sound itself
    QSlider* TrackBar5 = nullptr;
    QComboBox* ComboBox1 = nullptr;  // meter source
    QComboBox* ComboBox2 = nullptr;  // record device
    QComboBox* ComboBox3 = nullptr;  // level control

    // --- components ---
    std::unique_ptr<TAudio> Audio1;
    std::unique_ptr<TAudio> Audio2;
    QTimer* Timer1 = nullptr;  // 25 ms: meter tick and level-control step
    QTimer* Timer2 = nullptr;  // 5000 ms: hold time of "Up/Down"
    QTimer* Timer3 = nullptr;  // 500 ms: raising step of "Up/Down"
    TSaveDialog SaveDialog1;
    Trecsetdlg* recsetdlg1 = nullptr;
    QAction* Beenden1 = nullptr;    // "&Quit"
    QAction* Sichern1 = nullptr;    // "&Advanced..."
    QAction* Sichern2 = nullptr;    // "Save"
    QAction* Uninstall1 = nullptr;  // "Uninstall"
    QAction* Index1 = nullptr;      // "&Index"
    QAction* ber1 = nullptr;        // "&About"

    // --- start-up, end, menu, help, label shortcuts ---
    void FormCreate(QObject* Sender);
    void FormDestroy(QObject* Sender);
    void Beenden1Click(QObject* Sender);
    void Index1Click(QObject* Sender);
    void ber1Click(QObject* Sender);
    void Label3Click(QObject* Sender);
    void Label4Click(QObject* Sender);
    void Label5Click(QObject* Sender);
    void Label6Click(QObject* Sender);
    void Label7Click(QObject* Sender);
    void Label11Click(QObject* Sender);

    // --- meter and level-control lists ---
    void meterlist(int mixer);
    void volumlist(int mixer);
    void ComboBox1Change(QObject* Sender);
    void ComboBox3Change(QObject* Sender);

    // --- recording control ---
    void BitBtn2Click(QObject* Sender);
    void BitBtn4Click(QObject* Sender);
    void nach_klick();
    void BitBtn1Click(QObject* Sender);
    void BitBtn3Click(QObject* Sender);
    void ComboBox2Change(QObject* Sender);
    void TrackBar3Change(QObject* Sender);
    // A capture that ended by itself (Audio1's OnRecordError): says why and returns to idle.
    void Audio1RecordError(QObject* Sender);
    // The session ends (a signal, or the desktop's logout): a running capture is finished, then the window
    // closes, which ends the program.
    void endSession();

    // --- status bar ---
    // No sound server answered and the sound comes from the virtual card: the status bar and the title say so
    // for the rest of the run.
    void showSoundFallback();

    // --- settings ---
    void Sichern2Click(QObject* Sender);
    void optionsladen(QObject* Sender);
    void Uninstall1Click(QObject* Sender);
    void Sichern1Click(QObject* Sender);

    // --- level metering, level control and sliders ---
    void Timer1Timer(QObject* Sender);
    void Timer2Timer(QObject* Sender);
    void Timer3Timer(QObject* Sender);
    void Audio1Record(QObject* Sender, char* LP, char* RP, WORD BufferSize);
    void Audio2MixerChange(QObject* Sender, WORD Destination, WORD Source);
    void TrackBar1Change(QObject* Sender);
    void TrackBar2Change(QObject* Sender);
    void TrackBar4Change(QObject* Sender);
    void TrackBar5Change(QObject* Sender);
    void changetrack(QObject* Sender);
    void trackchanged();
    void RadioButton2Click(QObject* Sender);
    void RadioButton3Click(QObject* Sender);
    void RadioButton4Click(QObject* Sender);
    void RadioButton5Click(QObject* Sender);
    void RadioButton6Click(QObject* Sender);
    void ALCup();

protected:
    void closeEvent(QCloseEvent* event) override;
    // A wider window gives the three drop-down lists the extra width, for long line names.
    void resizeEvent(QResizeEvent* event) override;

private:
    friend struct FormInspector;  // GUI tests read the private state

    // Builds the controls at their places (gainbird1_form.cpp), the menu, and binds the handlers.
    void createControls();
    void createMenu();
    void connectHandlers();
    void setHelpContexts();
    // What a screen reader calls each control that shows no text of its own (gainbird1_keyboard.cpp).
    void nameControls();
    // The Tab order: top to bottom and left to right as the window shows its controls.
    void setTabOrderOnScreen();
    // The focus mark of the sliders and glyph buttons, drawn plainly over the style's own.
    void markFocus();
    // The status bar under the form and its one-second timer.
    void createStatusBar();
    // The window's least size is the form's designed client area with the menu above and the status bar below;
    // a window smaller than that grows to it.
    void fitToDesignedSize();

    void togglemonitor();
    // The steps that stop monitoring (also run when recording starts out of monitoring).
    void stopMonitoring();
    // Stops a recording and finishes its file, returning the controls to idle; "Stop recording" without the
    // report of lost frames (the session end must not wait for a message box).
    void stopRecording();
    // The frames the sound service lost during the recording just stopped, as a sentence; empty when none.
    [[nodiscard]] QString lostFramesText() const;
    // Sets the recorder's format from options, then longlimit and shortlimit from its rate.
    void applyFormatAndLimits();
    // True while a recording runs (its stop button is enabled).
    [[nodiscard]] bool recording() const;
    [[nodiscard]] TRecorder& Recorder() { return Audio1->Recorder(); }

    // The status bar's state row from the state of capture (gainbird1_status.cpp); the timer runs it every
    // second while a recording runs.
    void updateStatus();
    // The status bar's notice rows: the sound fallback, and a settings file put aside until the first capture.
    void updateNotices();
    // A recording has just started into recfilename: its figures are shown from now on.
    void beginTake();
    // Which file is the copy the registry keeps of a garbled settings file (its inode: a newly kept copy is
    // always another file); 0 when there is none.
    [[nodiscard]] static std::uint64_t setAsideCopy(const TRegistry& registry);
    // Says in the status bar that the registry put the settings file aside since `before` (the copy then).
    void noticeSetAside(const TRegistry& registry, std::uint64_t before);

    // The control half of Timer1's tick, with the tick's two peak-meter readings.
    void levelControlTick(int left, int right);
    // Reads the level-control line's volume and mute; false when there is no line or it cannot be read. A volume
    // changed elsewhere and not yet reported by the mixer becomes the program's copy at once.
    bool readLevelControlLine(bool& mute);
    // Writes volleft and volright to the level-control line with `mute`, the state just read.
    void writeLevelControlLine(bool mute);
    [[nodiscard]] static QElapsedTimer startedTimer() {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }
    // A capture has started: the level control starts afresh (in "A&uto" with what the line holds now).
    void levelControlStart();
    // "A&uto" (gainbird1_auto.cpp): a captured block is heard 10 ms at a time, and the volume follows what
    // level/autogain.h decides.
    void autoLevelHear(const char* block, WORD bytes);
    // The blocks a capture is to deliver: 10 ms in "A&uto", so it can act within one; else the component's own.
    [[nodiscard]] WORD captureBlockFrames() const;
    // The level control changed volleft/volright now (a cut or a raise), for the status bar's state row.
    void levelChanged(bool lowered);
    // The status bar's row about the level control while one runs; empty when none does.
    [[nodiscard]] QString levelControlStatus() const;
    // True in the "L&evel L/R" layout, false in "Level/Balan&ce".
    [[nodiscard]] bool levelLR() const;

    SoundService& m_sound;
    Prompts& m_prompts;
    WinHelpService& m_help;
    ContextHelpFilter* m_contextHelp = nullptr;
    ChainStore<TMeterlist> m_meterEntries;
    ChainStore<TVolumlist> m_volumEntries;

    // --- private state; all zero, nil or empty at creation ---
    TMeterlist* firstmeter = nullptr;
    TMeterlist* lastmeter = nullptr;
    TMeterlist* actmeter = nullptr;
    TVolumlist* firstvolum = nullptr;
    TVolumlist* lastvolum = nullptr;
    TVolumlist* actvolum = nullptr;
    QString recfilename;
    qint32 blinkcount = 0;
    Toptionsrec options;
    quint16 volleft = 0;
    quint16 volright = 0;
    quint16 overleft = 0;
    quint16 overright = 0;
    bool updating = false;
    qint32 movedtrack = 0;
    quint16 longlimit = 0;
    quint16 shortlimit = 0;
    // The level-control line's volume as the level control last read or wrote it.
    std::optional<level::Volumes> m_lineVolume;
    // The clock of the level control: when "A&uto" is handed a block, when the volume last changed. The GUI
    // tests step it with the virtual card's.
    std::function<std::chrono::milliseconds()> m_clock = [started = startedTimer()] {
        return std::chrono::milliseconds(started.elapsed());
    };
    // "A&uto" while capture runs: the decisions.
    std::optional<level::AutoGain> m_autoGain;
    // When the level control last changed the volume, and which way.
    std::optional<std::chrono::milliseconds> m_levelChangedAt;
    bool m_levelLowered = false;

    // The recording that runs, or the last one of this run (file empty: none yet).
    struct Take {
        QString file;
        qint64 bytesPerSecond = 0;
    };
    Take m_take;
    StatusLine* m_statusLine = nullptr;
    QTimer* m_statusTimer = nullptr;
    bool m_soundFallback = false;
    QString m_settingsNotice;  // empty once said
};

// The main window of the running program.
extern TForm1* Form1;
