// Recording control: the four glyph buttons, the record device and the trigger. The buttons, lists and timers
// follow the state of capture:
//
//   idle, no file chosen -> "Select filename" -> idle, file chosen
//   idle (either) <-> "Monitor input" <-> monitoring
//   idle, file chosen or monitoring -> "Start recording" -> recording -> "Stop recording" -> idle, no file
//
// A capture that ends by itself (disk full, device gone) comes back through Audio1RecordError and returns to
// idle exactly as "Stop recording" (or monitoring off) does.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>

#include "bitbtn.h"
#include "gainbird1.h"
#include "ledmeter.h"
#include "overloadlimits.h"
#include "prompts.h"
#include "takenames.h"
#include "wavfile.h"

namespace {

const QString kRecordingCaption = QStringLiteral("Aufnahme");

}  // namespace

bool TForm1::recording() const {
    return BitBtn3->isEnabled();
}

void TForm1::BitBtn2Click(QObject* /*Sender*/) {
    if (SaveDialog1.Execute(this, m_prompts)) {
        recfilename = SaveDialog1.FileName;
        BitBtn1->setEnabled(true);
    }
}

void TForm1::BitBtn4Click(QObject* /*Sender*/) {
    if (BitBtn4->isEnabled()) {
        togglemonitor();
        nach_klick();
    }
}

void TForm1::togglemonitor() {
    const bool on = BitBtn4->Tag() == 0;
    BitBtn4->setIcon((on ? Image2 : Image1)->pixmap());
    BitBtn4->SetTag(on ? 1 : 0);
}

void TForm1::applyFormatAndLimits() {
    Recorder().SetBitsPerSample(options.BPS);
    Recorder().SetChannels(options.Channels);
    Recorder().SetSampleRate(options.samplerate);
    Recorder().SetNoSamples(captureBlockFrames());
    const OverloadLimits limits = overloadLimits(options.samplerate);
    longlimit = limits.longlimit;
    shortlimit = limits.shortlimit;
}

void TForm1::nach_klick() {
    if (actmeter == nullptr) {
        return;
    }
    if (BitBtn4->Tag() != 1) {
        stopMonitoring();
        return;
    }
    Audio1->SetMixerDeviceID(actmeter->mixerid);
    Audio1->SetAudioDeviceID(ComboBox2->currentIndex());
    Timer1->start();
    blinkcount = 0;
    LEDMeter3->SetPosition(0);
    applyFormatAndLimits();
    Recorder().SetTrigLevel(static_cast<WORD>(1000 - TrackBar3->value()));
    // Monitoring never waits for the trigger.
    Recorder().SetTriggered(true);
    if (RadioButton5->isChecked()) {
        ALCup();
    }
    if (Recorder().Start()) {
        levelControlStart();
        ComboBox1->setEnabled(false);
        ComboBox2->setEnabled(false);
    } else {
        m_prompts.message(this, Audio1->FErrorText, kRecordingCaption);
        Timer1->stop();
        Timer2->stop();
        Timer3->stop();
    }
    updateStatus();
}

void TForm1::stopMonitoring() {
    Recorder().Stop();
    blinkcount = 0;
    LEDMeter3->SetPosition(0);
    Timer1->stop();
    Timer2->stop();
    Timer3->stop();
    LEDMeter1->SetPosition(0);
    LEDMeter2->SetPosition(0);
    ComboBox1->setEnabled(true);
    ComboBox2->setEnabled(true);
    updateStatus();
}

void TForm1::BitBtn1Click(QObject* /*Sender*/) {
    if (actmeter == nullptr) {
        return;
    }
    // Pressed from the keyboard, Record hands the focus on to Stop, the next button to press.
    const bool keyboard = BitBtn1->hasFocus();
    if (BitBtn4->isEnabled() && BitBtn4->Tag() == 1) {
        togglemonitor();
        stopMonitoring();
    }
    Audio1->SetMixerDeviceID(actmeter->mixerid);
    Audio1->SetAudioDeviceID(ComboBox2->currentIndex());
    // The take goes on in a next file at the WAV file's limit, or at the lower one the environment gives
    // for trying the cut with small files.
    QString limitError;
    Recorder().SetMaxFileSize(parseMaxFileBytes(qgetenv(kMaxFileBytesVariable), &limitError).value_or(kWavMaxFileSize));
    if (!limitError.isEmpty()) {
        m_prompts.error(this, limitError);
        return;
    }
    if (!Recorder().RecordToFile(recfilename)) {
        m_prompts.error(this, Audio1->FErrorText);
        return;
    }
    applyFormatAndLimits();
    Recorder().SetTrigLevel(static_cast<WORD>(1000 - TrackBar3->value()));
    Recorder().SetTriggered(!CheckBox1->isChecked());
    blinkcount = 0;
    LEDMeter3->SetPosition(0);
    if (Recorder().Start()) {
        levelControlStart();
        Timer1->start();
        if (RadioButton5->isChecked()) {
            ALCup();
        }
        ComboBox1->setEnabled(false);
        ComboBox2->setEnabled(false);
        BitBtn4->setEnabled(false);
        BitBtn2->setEnabled(false);
        BitBtn1->setEnabled(false);
        BitBtn3->setEnabled(true);
        if (keyboard) {
            BitBtn3->setFocus(Qt::OtherFocusReason);
        }
        beginTake();
        updateStatus();
        return;
    }
    // The file was made before the start failed: finish it now (header and all), so it ends complete and the
    // next recording does not inherit it. Stop's own text must not hide why the start failed.
    const QString why = Audio1->FErrorText;
    Recorder().Stop();
    Audio1->FErrorText = why;
    m_prompts.message(this, why, kRecordingCaption);
    Timer1->stop();
    Timer2->stop();
    Timer3->stop();
}

void TForm1::BitBtn3Click(QObject* /*Sender*/) {
    stopRecording();
    // Lost frames are gaps in the file: the user hears of them when the recording stops.
    if (const QString lost = lostFramesText(); !lost.isEmpty()) {
        m_prompts.message(this, lost, kRecordingCaption);
    }
}

void TForm1::stopRecording() {
    // Stop pressed from the keyboard hands the focus on to "Select filename", the next recording's first step.
    const bool keyboard = BitBtn3->hasFocus();
    // The recorder's Stop finishes the WAV file; then the same steps as monitoring off.
    stopMonitoring();
    BitBtn4->setEnabled(true);
    BitBtn2->setEnabled(true);
    BitBtn1->setEnabled(false);
    BitBtn3->setEnabled(false);
    if (keyboard) {
        BitBtn2->setFocus(Qt::OtherFocusReason);
    }
    updateStatus();
}

QString TForm1::lostFramesText() const {
    const std::uint64_t lost = Audio1->Recorder().LostFrames();
    if (lost == 0) {
        return {};
    }
    return tr("%1 frames (%2 s) of the recording were lost: the sound system delivered them while the "
              "program could not take them in time, so the file has gaps there.")
        .arg(lost)
        .arg(static_cast<double>(lost) / Audio1->Recorder().SampleRate(), 0, 'f', 3);
}

void TForm1::Audio1RecordError(QObject* /*Sender*/) {
    const QString why = Audio1->FErrorText;
    if (recording()) {
        BitBtn3Click(this);
    } else if (BitBtn4->Tag() == 1) {
        togglemonitor();
        stopMonitoring();
    }
    Audio1->FErrorText = why;
    m_prompts.message(this, why, kRecordingCaption);
}

void TForm1::ComboBox2Change(QObject* /*Sender*/) {
    Audio1->SetAudioDeviceID(ComboBox2->currentIndex());
}

void TForm1::TrackBar3Change(QObject* /*Sender*/) {
    Recorder().SetTrigLevel(static_cast<WORD>(1000 - TrackBar3->value()));
}
