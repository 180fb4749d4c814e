// The stored options ("Save", the load at start-up, "Uninstall") and the record settings dialog
// ("&Advanced...").
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QSlider>

#include "gainbird1.h"
#include "prompts.h"
#include "registry.h"

void TForm1::Sichern2Click(QObject* /*Sender*/) {
    options.Meter = ComboBox1->currentIndex();
    options.Volume = ComboBox3->currentIndex();
    options.Audiodevice = ComboBox2->currentIndex();
    options.Filename = SaveDialog1.FileName;
    options.Trigger = CheckBox1->isChecked();
    options.Triggerlevel = TrackBar3->value();
    options.BPS = Recorder().BitsPerSample();
    options.Channels = Recorder().Channels();
    options.samplerate = Recorder().SampleRate();
    if (RadioButton1->isChecked()) {
        options.Levelmode = 1;
    } else if (RadioButton2->isChecked()) {
        options.Levelmode = 2;
    }
    if (RadioButton3->isChecked()) {
        options.ALCMode = 1;
    } else if (RadioButton4->isChecked()) {
        options.ALCMode = 2;
    } else if (RadioButton5->isChecked()) {
        options.ALCMode = 3;
    } else if (RadioButton6->isChecked()) {
        // A program without "A&uto" reads the nearest of the three: it only ever turns down.
        options.ALCMode = 2;
    }

    TRegistry registry;
    QString error;
    if (!writeOptions(registry, options, &error, RadioButton6->isChecked())) {
        m_prompts.error(this, error);
    }
}

void TForm1::optionsladen(QObject* /*Sender*/) {
    TRegistry registry;
    const std::uint64_t setAsideBefore = setAsideCopy(registry);
    const bool read = readOptions(registry, options);
    noticeSetAside(registry, setAsideBefore);
    if (read &&
        validOptions(options, ListSizes{static_cast<int>(ComboBox1->count()), static_cast<int>(ComboBox2->count()),
                                        static_cast<int>(ComboBox3->count())})) {
        ComboBox1->setCurrentIndex(options.Meter);
        ComboBox3->setCurrentIndex(options.Volume);
        ComboBox2->setCurrentIndex(options.Audiodevice);
        SaveDialog1.FileName = options.Filename;
        CheckBox1->setChecked(options.Trigger);
        TrackBar3->setValue(options.Triggerlevel);
        Recorder().SetBitsPerSample(options.BPS);
        Recorder().SetChannels(options.Channels);
        Recorder().SetSampleRate(options.samplerate);
        QRadioButton* const alcModes[] = {RadioButton3, RadioButton4, RadioButton5};
        alcModes[options.ALCMode - 1]->setChecked(true);
        if (readAlcAuto(registry)) {
            RadioButton6->setChecked(true);
        }
        (options.Levelmode == 1 ? RadioButton1 : RadioButton2)->setChecked(true);
        RadioButton2Click(this);
        return;
    }

    // Options that failed to load or to fit go, with everything of the maker (also another program's key and
    // the settings of a card unplugged for now); the file as it was is kept beside it first, so the user can get
    // them back. Nothing is written back.
    static_cast<void>(registry.DeleteKeyKeepingCopy(kMakerKey));
    options.Triggerlevel = 800;
    options.Trigger = false;
    options.BPS = TBPS::_16;
    options.Channels = TChannels::Stereo;
    options.samplerate = 44100;
    CheckBox1->setChecked(false);
    TrackBar3->setValue(800);
    Recorder().SetBitsPerSample(TBPS::_16);
    Recorder().SetChannels(TChannels::Stereo);
    Recorder().SetSampleRate(44100);
}

void TForm1::Uninstall1Click(QObject* /*Sender*/) {
    if (!m_prompts.askYesNo(this,
                            tr("You will remove the registry key where the settings were saved.\r\n"
                               "To uninstall simply delete the program and help files."),
                            tr("Uninstall"))) {
        return;
    }
    TRegistry registry;
    static_cast<void>(registry.DeleteKey(kMakerKey));
}

void TForm1::Sichern1Click(QObject* /*Sender*/) {
    recsetdlg1->channels = Recorder().Channels();
    recsetdlg1->samplerate = Recorder().SampleRate();
    recsetdlg1->BitsPerSample = Recorder().BitsPerSample();
    recsetdlg1->HelpContext = 8;
    if (recsetdlg1->execute()) {
        Recorder().SetBitsPerSample(recsetdlg1->BitsPerSample);
    }
    Recorder().SetChannels(recsetdlg1->channels);
    Recorder().SetSampleRate(recsetdlg1->samplerate);
    options.BPS = Recorder().BitsPerSample();
    options.Channels = Recorder().Channels();
    options.samplerate = Recorder().SampleRate();
}
