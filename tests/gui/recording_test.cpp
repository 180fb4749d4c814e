// Recording control: the state of the buttons, lists and timers after each button, the recorder's trigger and
// limits, and every way a capture can end, each leaving a complete WAV file.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QSlider>
#include <QTimer>

#include "windowrig.h"

namespace {

using Kind = ScriptedPrompts::Shown::Kind;

// The controls that differ between the states of capture.
struct ControlState {
    // Each field holds one reading taken by stateOf(): select, monitor, record and stop tell
    // whether BitBtn2, BitBtn4, BitBtn1 and BitBtn3 are enabled.
    bool select;
    bool monitor;
    // The Tag of BitBtn4, not an enabled state: 1 while its monitoring glyph is on, otherwise 0.
    int tag;
    bool record;
    bool stop;
    // One flag for ComboBox1 and ComboBox2, which stateOf() expects to be enabled or disabled
    // together.
    bool lists;
    bool timer1;
    // Taken from the recorder's DeviceOpen(), so a test also notices when the buttons and the
    // device disagree.
    bool running;

    bool operator==(const ControlState&) const = default;
};

// Lets EXPECT_EQ print both states by field name when they differ, instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const ControlState& s) {
    return out << "select " << s.select << " monitor " << s.monitor << " tag " << s.tag << " record " << s.record
               << " stop " << s.stop << " lists " << s.lists << " timer1 " << s.timer1 << " running " << s.running;
}

// Reads the state and also checks what must hold in every state: ComboBox3, TrackBar3 and
// CheckBox1 stay usable even during a recording. These checks are non-fatal, so the state is still
// returned for the caller's comparison.
ControlState stateOf(TForm1& form) {
    EXPECT_EQ(form.ComboBox1->isEnabled(), form.ComboBox2->isEnabled());
    EXPECT_TRUE(form.ComboBox3->isEnabled());
    EXPECT_TRUE(form.TrackBar3->isEnabled());
    EXPECT_TRUE(form.CheckBox1->isEnabled());
    // The glyph always matches the flag.
    EXPECT_EQ(form.BitBtn4->icon().pixmap(12, 12).toImage(),
              (form.BitBtn4->Tag() == 1 ? form.Image2 : form.Image1)->pixmap().toImage());
    // The order must match the fields of ControlState. Most of them are bool, so two swapped
    // entries would still compile and compare the wrong controls.
    return {form.BitBtn2->isEnabled(), form.BitBtn4->isEnabled(),           form.BitBtn4->Tag(),
            form.BitBtn1->isEnabled(), form.BitBtn3->isEnabled(),           form.ComboBox1->isEnabled(),
            form.Timer1->isActive(),   form.Audio1->Recorder().DeviceOpen()};
}

//                                       select monitor tag record stop  lists  timer1 running
constexpr ControlState kIdleNoFile{true, true, 0, false, false, true, false, false};
constexpr ControlState kIdleWithFile{true, true, 0, true, false, true, false, false};
// Record stays enabled here, which is what allows a recording to be started straight out of
// monitoring; the lists are locked because the device is open.
constexpr ControlState kMonitoringWithFile{true, true, 1, true, false, false, true, true};
constexpr ControlState kRecording{false, false, 0, false, true, false, true, true};

TEST(Recording, ButtonsFollowTheStateOfCapture) {
    WindowRig rig;
    TForm1& form = rig.open();
    TRecorder& recorder = form.Audio1->Recorder();
    EXPECT_EQ(stateOf(form), kIdleNoFile);

    const QString file = rig.chooseFile("take.wav");
    // Fatal on purpose: front() on an empty list would be undefined.
    ASSERT_EQ(rig.prompts.saveRequests.size(), 1U);
    const SaveDialogRequest& request = rig.prompts.saveRequests.front();
    EXPECT_EQ(request.title, QStringLiteral("Dateinahme für Aufnahme"));
    EXPECT_EQ(request.nameFilters, (QStringList{"Wave-Datei (*.wav)", "Alle Dateien (*.*)"}));
    EXPECT_EQ(request.defaultSuffix, QStringLiteral("wav"));
    EXPECT_EQ(rig.inspect().recfilename(), file);
    EXPECT_EQ(stateOf(form), kIdleWithFile);

    // Monitoring passes every block, whatever "&Triggered" says.
    form.CheckBox1->setChecked(true);
    WindowRig::press(form.BitBtn4);
    EXPECT_EQ(stateOf(form), kMonitoringWithFile);
    EXPECT_TRUE(recorder.Triggered());
    EXPECT_FALSE(recorder.FileOpen());
    EXPECT_EQ(rig.inspect().longlimit(), 44);
    EXPECT_EQ(rig.inspect().shortlimit(), 6);

    // Recording out of monitoring: monitoring stops first, the recording waits for the trigger.
    WindowRig::press(form.BitBtn1);
    // The expected tag of 0 proves that monitoring was switched off on the way, while timer1 and
    // the device are on for the recording itself.
    EXPECT_EQ(stateOf(form), kRecording);
    EXPECT_FALSE(recorder.Triggered());
    EXPECT_TRUE(recorder.FileOpen());
    EXPECT_EQ(recorder.TrigLevel(), 1000 - form.TrackBar3->value());
    // The slider runs against the level, which is 1000 minus its value: 300 gives 700. A change
    // must reach the recorder while it is already recording.
    form.TrackBar3->setValue(300);
    EXPECT_EQ(recorder.TrigLevel(), 700);
    rig.deliverBlocks(6);

    WindowRig::press(form.BitBtn3);
    // Stopping uses up the chosen name, so Record is disabled again although a file had been
    // selected.
    EXPECT_EQ(stateOf(form), kIdleNoFile);
    for (const QTimer* timer : {form.Timer1, form.Timer2, form.Timer3}) {
        EXPECT_FALSE(timer->isActive());
    }
    const QByteArray wav = WindowRig::readFile(file);
    EXPECT_TRUE(finishedWav(wav));
    // A header alone is 44 bytes. Anything beyond that means the trigger fired during the six
    // blocks, since this recording began untriggered.
    EXPECT_GT(wav.size(), 44);

    // Each recording needs the save dialog confirmed again.
    WindowRig::press(form.BitBtn1);
    EXPECT_EQ(stateOf(form), kIdleNoFile);
    // Monitoring from idle and back returns to the state it came from.
    WindowRig::press(form.BitBtn4);
    WindowRig::press(form.BitBtn4);
    EXPECT_EQ(stateOf(form), kIdleNoFile);
    EXPECT_TRUE(rig.prompts.shown.empty());
}

TEST(Recording, WithoutTriggerKeepsEveryBlockFromTheStart) {
    WindowRig rig;
    TForm1& form = rig.open();
    const QString file = rig.chooseFile("all.wav");
    WindowRig::press(form.BitBtn1);
    // CheckBox1 is left alone in this test, so the recorder counts as triggered before the first
    // block arrives.
    EXPECT_TRUE(form.Audio1->Recorder().Triggered());
    rig.deliverBlocks(3);
    WindowRig::press(form.BitBtn3);
    const QByteArray wav = WindowRig::readFile(file);
    ASSERT_TRUE(finishedWav(wav));
    // The bytes after the 44-byte header must be exactly three buffers: a smaller size would mean
    // a dropped block, a larger one data that was never delivered.
    EXPECT_EQ(wav.size() - 44, 3 * form.Audio1->Recorder().BufferSize());
}

TEST(Recording, LimitsFollowTheChosenRate) {
    WindowRig rig;
    TForm1& form = rig.open();
    for (const auto& [rate, longLimit, shortLimit] : {std::tuple{11025, 11, 2}, std::tuple{22050, 22, 3}}) {
        // The hook must be in place before Sichern1 is triggered, because it answers the settings
        // dialog while that call is still running. The rate is captured by value, and each pass
        // replaces the hook of the pass before.
        rig.prompts.onModal = [rate = rate](QDialog& dialog) {
            auto& settings = dynamic_cast<TOKBottomDlg&>(dialog);
            settings.ExtendEdit1->SetValue(rate);
            settings.OKBtn->click();
        };
        form.Sichern1->trigger();
        WindowRig::press(form.BitBtn4);
        EXPECT_EQ(form.Audio1->Recorder().SampleRate(), rate);
        EXPECT_EQ(rig.inspect().longlimit(), longLimit);
        EXPECT_EQ(rig.inspect().shortlimit(), shortLimit);
        // Back to idle, so that the next pass opens the device anew with its own rate.
        WindowRig::press(form.BitBtn4);
    }
}

TEST(Recording, FailedStartFinishesTheFileAndSaysWhy) {
    WindowRig rig;
    TForm1& form = rig.open();
    const QString file = rig.chooseFile("refused.wav");
    // The fault persists until clearFaults(), so opening the device fails however often it is
    // tried.
    rig.card.injectFault("waveInOpen", MMSYSERR_ALLOCATED, VirtualCard::FaultRepeat::Always);
    WindowRig::press(form.BitBtn1);

    ASSERT_EQ(rig.prompts.shown.size(), 1U);
    EXPECT_EQ(rig.prompts.shown[0].kind, Kind::Message);
    EXPECT_EQ(rig.prompts.shown[0].caption, QStringLiteral("Aufnahme"));
    EXPECT_EQ(rig.prompts.shown[0].text, form.Audio1->FErrorText);
    EXPECT_FALSE(rig.prompts.shown[0].text.isEmpty());
    // Unlike a recording that was stopped, a refused start keeps the chosen name, so Record stays
    // enabled for another try.
    EXPECT_EQ(stateOf(form), kIdleWithFile);
    EXPECT_FALSE(form.Audio1->Recorder().FileOpen());
    EXPECT_TRUE(finishedWav(WindowRig::readFile(file)));

    // A later recording does not inherit that file.
    rig.card.clearFaults();
    const QString next = rig.chooseFile("next.wav");
    WindowRig::press(form.BitBtn1);
    rig.deliverBlocks(2);
    WindowRig::press(form.BitBtn3);
    // Still the bare header: the two blocks delivered later went into next.wav only.
    EXPECT_EQ(WindowRig::readFile(file).size(), 44);
    EXPECT_GT(WindowRig::readFile(next).size(), 44);
}

TEST(Recording, FailedMonitorStartKeepsTheOnGlyphUntilClickedAgain) {
    WindowRig rig;
    TForm1& form = rig.open();
    rig.card.injectFault("waveInOpen", MMSYSERR_ALLOCATED, VirtualCard::FaultRepeat::Always);
    WindowRig::press(form.BitBtn4);
    ASSERT_EQ(rig.prompts.shown.size(), 1U);
    EXPECT_EQ(rig.prompts.shown[0].caption, QStringLiteral("Aufnahme"));
    // The tag stays at 1 with no device open, a mix that none of the ControlState constants
    // describes, so the fields are checked one by one. The second click then takes the switch-off
    // path and clears the tag.
    EXPECT_EQ(form.BitBtn4->Tag(), 1);
    EXPECT_FALSE(form.Timer1->isActive());
    WindowRig::press(form.BitBtn4);
    EXPECT_EQ(stateOf(form), kIdleNoFile);
}

TEST(Recording, FileThatCannotBeMadeShowsTheErrorBoxAndStartsNothing) {
    WindowRig rig;
    TForm1& form = rig.open();
    QDir(rig.files.path()).mkdir(QStringLiteral("gone"));
    const QString file = rig.chooseFile("gone/take.wav");
    // The folder has to exist while the name is chosen, because the save dialog refuses a name in
    // a missing folder. Removing it afterwards moves the failure to the moment the file is
    // created.
    QDir(rig.files.filePath(QStringLiteral("gone"))).removeRecursively();
    WindowRig::press(form.BitBtn4);
    WindowRig::press(form.BitBtn1);

    ASSERT_EQ(rig.prompts.shown.size(), 1U);
    EXPECT_EQ(rig.prompts.shown[0].kind, Kind::Error);
    EXPECT_TRUE(rig.prompts.shown[0].text.startsWith(QStringLiteral("Datei %1 kann nicht erstellt werden").arg(file)))
        << rig.prompts.shown[0].text.toStdString();
    // Monitoring was stopped before the file was tried.
    EXPECT_EQ(stateOf(form), kIdleWithFile);
}

TEST(Recording, SaveDialogRefusesWhatCannotBeRecordedIntoAndAsksAgain) {
    WindowRig rig;
    TForm1& form = rig.open();
    // A folder under the name, and a name in a folder that does not exist.
    ASSERT_TRUE(QDir(rig.files.path()).mkdir(QStringLiteral("folder.wav")));
    // One answer is used per opening of the dialog: the first two are refused with a message each,
    // the third is accepted, which gives three requests but two messages.
    rig.prompts.fileNames = {rig.path("folder.wav"), rig.path("missing/take.wav"), rig.path("free.wav")};
    WindowRig::press(form.BitBtn2);
    ASSERT_EQ(rig.prompts.shown.size(), 2U);
    EXPECT_TRUE(rig.prompts.shown[0].text.startsWith(rig.path("folder.wav")));
    EXPECT_TRUE(rig.prompts.shown[1].text.startsWith(rig.path("missing/take.wav")));
    EXPECT_EQ(rig.prompts.shown[1].caption, QStringLiteral("Dateinahme für Aufnahme"));
    EXPECT_EQ(rig.prompts.saveRequests.size(), 3U);
    EXPECT_EQ(rig.inspect().recfilename(), rig.path("free.wav"));
    EXPECT_EQ(form.SaveDialog1.FileName, rig.path("free.wav"));

    // Cancel keeps what was chosen before; the dialog opens with it.
    rig.prompts.fileNames = {std::nullopt};
    WindowRig::press(form.BitBtn2);
    EXPECT_EQ(rig.prompts.saveRequests.back().fileName, rig.path("free.wav"));
    EXPECT_EQ(rig.inspect().recfilename(), rig.path("free.wav"));
    EXPECT_TRUE(form.BitBtn1->isEnabled());
}

TEST(Recording, CaptureThatEndsByItselfReturnsToIdleWithItsReason) {
    WindowRig rig;
    TForm1& form = rig.open();
    const QString file = rig.chooseFile("unplugged.wav");
    WindowRig::press(form.BitBtn1);
    rig.deliverBlocks(2);
    rig.card.unplugInput(0);
    // Blocks are still asked for after the unplugging to give the form a chance to notice it; the
    // reason must nevertheless appear just once.
    rig.deliverBlocks(2);

    ASSERT_EQ(rig.prompts.shown.size(), 1U);
    EXPECT_EQ(rig.prompts.shown[0].kind, Kind::Message);
    EXPECT_EQ(rig.prompts.shown[0].caption, QStringLiteral("Aufnahme"));
    EXPECT_FALSE(rig.prompts.shown[0].text.isEmpty());
    EXPECT_EQ(stateOf(form), kIdleNoFile);
    EXPECT_FALSE(form.Timer2->isActive());
    EXPECT_TRUE(finishedWav(WindowRig::readFile(file)));
}

TEST(Recording, MonitoringThatEndsByItselfSwitchesMonitoringOff) {
    WindowRig rig;
    TForm1& form = rig.open();
    WindowRig::press(form.BitBtn4);
    rig.deliverBlocks(1);
    rig.card.unplugInput(0);
    rig.deliverBlocks(2);
    ASSERT_EQ(rig.prompts.shown.size(), 1U);
    EXPECT_EQ(rig.prompts.shown[0].caption, QStringLiteral("Aufnahme"));
    // The tag returns to 0 here without a click, in contrast to a monitor start that fails, where
    // the glyph stays on.
    EXPECT_EQ(stateOf(form), kIdleNoFile);
}

// The end of a session and closing the window both leave a complete file.
TEST(Recording, SessionEndFinishesTheRecording) {
    WindowRig rig;
    TForm1& form = rig.open();
    // Without showing the window first, the later check that it is hidden would pass trivially.
    form.show();
    const QString file = rig.chooseFile("session.wav");
    WindowRig::press(form.BitBtn1);
    rig.deliverBlocks(3);
    form.endSession();
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.Audio1->Recorder().DeviceOpen());
    const QByteArray wav = WindowRig::readFile(file);
    EXPECT_TRUE(finishedWav(wav));
    EXPECT_EQ(wav.size() - 44, 3 * form.Audio1->Recorder().BufferSize());
}

TEST(Recording, ClosingTheWindowDuringARecordingLeavesACompleteFile) {
    WindowRig rig;
    TForm1& form = rig.open();
    const QString file = rig.chooseFile("quit.wav");
    WindowRig::press(form.BitBtn1);
    rig.deliverBlocks(2);
    form.Beenden1->trigger();
    // Destroys the form, so the reference above must not be used from here on; the file is read
    // only afterwards, when nothing can still be writing to it.
    rig.form.reset();
    const QByteArray wav = WindowRig::readFile(file);
    EXPECT_TRUE(finishedWav(wav));
    EXPECT_GT(wav.size(), 44);
}

TEST(Recording, RecordDeviceFollowsTheList) {
    VirtualCardDescription description = oneDeviceCard();
    description.inputs.push_back(description.inputs.at(0));
    description.outputs.push_back(description.outputs.at(0));
    WindowRig rig(description);
    TForm1& form = rig.open();
    EXPECT_EQ(form.Audio1->AudioDeviceID(), 0);
    form.ComboBox2->setCurrentIndex(1);
    // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex(), so
    // the signal is sent by hand.
    emit form.ComboBox2->activated(1);
    EXPECT_EQ(form.Audio1->AudioDeviceID(), 1);
}

}  // namespace

// The GUI thread is held up for 7 s: the card keeps 5 s of frames for it and skips the rest. "Stop
// recording" tells how many frames were lost, in a message box captioned "Aufnahme"; the file is finished.
TEST(Recording, LostFramesAreToldWhenTheRecordingStops) {
    WindowRig rig;
    TForm1& form = rig.open();
    const QString file = rig.chooseFile("gaps.wav");
    WindowRig::press(form.BitBtn1);
    rig.deliverBlocks(1);
    const TRecorder& recorder = form.Audio1->Recorder();
    const std::uint64_t queued = 4ULL * recorder.NoSamples();
    // Time passes on the card without the GUI thread handling a message; ProcessMessages() then
    // lets it catch up in one go.
    rig.card.advance(std::chrono::seconds(7));
    ProcessMessages();
    rig.deliverBlocks(2);
    EXPECT_TRUE(rig.prompts.shown.empty());
    WindowRig::press(form.BitBtn3);

    // Of 7 s, 5 s are kept, which leaves 2 s less the four blocks in queued. At 44100 frames per
    // second that would be 88200 minus 4 * NoSamples().
    const std::uint64_t lost = 2ULL * recorder.SampleRate() - queued;
    EXPECT_EQ(recorder.LostFrames(), lost);
    ASSERT_EQ(rig.prompts.shown.size(), 1U);
    EXPECT_EQ(rig.prompts.shown[0].kind, Kind::Message);
    EXPECT_EQ(rig.prompts.shown[0].caption, QStringLiteral("Aufnahme"));
    EXPECT_TRUE(rig.prompts.shown[0].text.startsWith(QStringLiteral("%1 frames").arg(lost)))
        << rig.prompts.shown[0].text.toStdString();
    EXPECT_EQ(stateOf(form), kIdleNoFile);
    EXPECT_TRUE(finishedWav(WindowRig::readFile(file)));

    // A recording without loss stops without a word.
    rig.chooseFile("whole.wav");
    WindowRig::press(form.BitBtn1);
    rig.deliverBlocks(2);
    WindowRig::press(form.BitBtn3);
    // The one entry is the message from the first recording, so its losses must not carry over
    // into the second.
    EXPECT_EQ(rig.prompts.shown.size(), 1U);
}
