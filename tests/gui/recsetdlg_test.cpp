// "Record Settings": the format chosen in the dialog reaches the recorder and the options on OK only, and a
// sample rate outside 8000..44100 Hz is refused with the dialog left open.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include "extendedit.h"
#include "recsetdlg.h"
#include "windowrig.h"

namespace {

// A dialog of another type makes the reference cast throw std::bad_cast, so a script never goes on
// with the wrong dialog.
TOKBottomDlg& settingsOf(QDialog& dialog) {
    return dynamic_cast<TOKBottomDlg&>(dialog);
}

// The field is cleared first because typed keys are added to the text already there: "8000" typed
// after "44100" would give another number. An empty text sends no keys and leaves the field empty.
void typeRate(TOKBottomDlg& dialog, const QString& text) {
    dialog.ExtendEdit1->clear();
    QTest::keyClicks(dialog.ExtendEdit1, text);
}

struct Format {
    TBPS bits;
    TChannels channels;
    quint16 rate;
};

// The format is held twice, in the recorder and in the options. Both are compared, so a change
// that reaches just one of them fails here.
void expectFormat(WindowRig& rig, const Format& format) {
    const TRecorder& recorder = rig.form->Audio1->Recorder();
    EXPECT_EQ(recorder.BitsPerSample(), format.bits);
    EXPECT_EQ(recorder.Channels(), format.channels);
    EXPECT_EQ(recorder.SampleRate(), format.rate);
    EXPECT_EQ(rig.inspect().options().BPS, format.bits);
    EXPECT_EQ(rig.inspect().options().Channels, format.channels);
    EXPECT_EQ(rig.inspect().options().samplerate, format.rate);
}

TEST(RecordSettings, OkTakesTheChosenFormat) {
    WindowRig rig;
    TForm1& form = rig.open();
    // The script is only stored here. It runs inside trigger() below, when the form asks the
    // prompts for a modal run, so the checks after trigger() already see its outcome.
    rig.prompts.onModal = [](QDialog& dialog) {
        TOKBottomDlg& settings = settingsOf(dialog);
        EXPECT_EQ(settings.windowTitle(), QStringLiteral("Record Settings"));
        EXPECT_EQ(settings.OKBtn->text(), QStringLiteral("OK"));
        EXPECT_EQ(settings.CancelBtn->text(), QStringLiteral("Abbrechen"));
        // It opens with the recorder's format: 16 bits, stereo, 44100 Hz.
        EXPECT_EQ(settings.ComboBox1->currentText(), QStringLiteral("16 Bit/Sample"));
        EXPECT_EQ(settings.ComboBox2->currentText(), QStringLiteral("Stereo"));
        EXPECT_EQ(settings.ExtendEdit1->text(), QStringLiteral("44100"));
        // Index 0 is Mono. The bits are left alone and must stay at 16.
        settings.ComboBox2->setCurrentIndex(0);
        typeRate(settings, QStringLiteral("22050"));
        settings.OKBtn->click();
    };
    form.Sichern1->trigger();
    expectFormat(rig, {TBPS::_16, TChannels::Mono, 22050});
    EXPECT_TRUE(rig.prompts.shown.empty());

    // Opened again, it shows the new format; 8 bits chosen there is shown the next time.
    rig.prompts.onModal = [](QDialog& dialog) {
        TOKBottomDlg& settings = settingsOf(dialog);
        EXPECT_EQ(settings.ComboBox2->currentText(), QStringLiteral("Mono"));
        EXPECT_EQ(settings.ExtendEdit1->text(), QStringLiteral("22050"));
        settings.ComboBox1->setCurrentIndex(0);
        settings.OKBtn->click();
    };
    form.Sichern1->trigger();
    // This script clicks no button. The scripted runModal presets Rejected, so the run counts as
    // cancelled and the 8-bit format set before it must survive.
    rig.prompts.onModal = [](QDialog& dialog) {
        EXPECT_EQ(settingsOf(dialog).ComboBox1->currentText(), QStringLiteral("8 Bit/Sample"));
    };
    form.Sichern1->trigger();
    expectFormat(rig, {TBPS::_8, TChannels::Mono, 22050});
    EXPECT_EQ(form.recsetdlg1->dialog, nullptr);
}

TEST(RecordSettings, CancelChangesNothing) {
    WindowRig rig;
    TForm1& form = rig.open();
    // All three fields get valid values that differ from the current ones, so any of them taken
    // over in spite of Cancel would show.
    rig.prompts.onModal = [](QDialog& dialog) {
        TOKBottomDlg& settings = settingsOf(dialog);
        settings.ComboBox1->setCurrentIndex(0);
        settings.ComboBox2->setCurrentIndex(0);
        typeRate(settings, QStringLiteral("8000"));
        settings.CancelBtn->click();
    };
    form.Sichern1->trigger();
    expectFormat(rig, {TBPS::_16, TChannels::Stereo, 44100});
}

TEST(RecordSettings, EnterConfirmsAndEscapeCancels) {
    WindowRig rig;
    TForm1& form = rig.open();
    rig.prompts.onModal = [](QDialog& dialog) {
        // QDialog answers Return by clicking its default button only while that button is visible,
        // and the scripted runModal does not show the dialog itself.
        dialog.show();
        TOKBottomDlg& settings = settingsOf(dialog);
        typeRate(settings, QStringLiteral("11025"));
        QTest::keyClick(settings.ExtendEdit1, Qt::Key_Return);
    };
    form.Sichern1->trigger();
    expectFormat(rig, {TBPS::_16, TChannels::Stereo, 11025});

    rig.prompts.onModal = [](QDialog& dialog) {
        dialog.show();
        TOKBottomDlg& settings = settingsOf(dialog);
        typeRate(settings, QStringLiteral("8000"));
        QTest::keyClick(settings.ExtendEdit1, Qt::Key_Escape);
    };
    form.Sichern1->trigger();
    expectFormat(rig, {TBPS::_16, TChannels::Stereo, 11025});
}

class RateOutOfRange : public ::testing::TestWithParam<const char*> {};

TEST_P(RateOutOfRange, IsRefusedAndTheDialogStaysOpen) {
    WindowRig rig;
    TForm1& form = rig.open();
    // Starts as true so that the test also fails if the script never runs.
    bool closedByOk = true;
    rig.prompts.onModal = [&](QDialog& dialog) {
        TOKBottomDlg& settings = settingsOf(dialog);
        typeRate(settings, QString::fromLatin1(GetParam()));
        // A valid change beside the bad rate: the format must still be stereo at the end, so a
        // refused OK may not apply even the valid part.
        settings.ComboBox2->setCurrentIndex(0);
        settings.OKBtn->click();
        // The result was Rejected before the script began, so Accepted could come only from the OK
        // click.
        closedByOk = settings.result() == QDialog::Accepted;
        settings.CancelBtn->click();
    };
    form.Sichern1->trigger();
    EXPECT_FALSE(closedByOk);
    ASSERT_EQ(rig.prompts.shown.size(), 1U);
    EXPECT_EQ(rig.prompts.shown[0].text, QStringLiteral("The sample rate must lie between 8000 and 44100 Hz."));
    EXPECT_EQ(rig.prompts.shown[0].caption, QStringLiteral("Record Settings"));
    expectFormat(rig, {TBPS::_16, TChannels::Stereo, 44100});
}

// 7999 and 44101 lie just outside the range. 96000 does not fit the 16-bit rate: cut to 16 bits it
// would be 30464, which is inside the range, so the check must see the whole number.
INSTANTIATE_TEST_SUITE_P(Rates, RateOutOfRange, ::testing::Values("", "0", "7999", "44101", "96000", "-1"));

TEST(RecordSettings, RangeEndsAreTaken) {
    WindowRig rig;
    TForm1& form = rig.open();
    // 8000 goes first, so that 44100, the rate at start-up, is a real change in the second pass.
    for (const quint16 rate : {8000, 44100}) {
        rig.prompts.onModal = [rate](QDialog& dialog) {
            TOKBottomDlg& settings = settingsOf(dialog);
            typeRate(settings, QString::number(rate));
            settings.OKBtn->click();
        };
        form.Sichern1->trigger();
        expectFormat(rig, {TBPS::_16, TChannels::Stereo, rate});
    }
    EXPECT_TRUE(rig.prompts.shown.empty());
}

TEST(RecordSettings, FormatChangedWhileMonitoringIsUsedFromTheNextStart) {
    WindowRig rig;
    TForm1& form = rig.open();
    WindowRig::press(form.BitBtn4);
    rig.deliverBlocks(1);
    rig.prompts.onModal = [](QDialog& dialog) {
        TOKBottomDlg& settings = settingsOf(dialog);
        typeRate(settings, QStringLiteral("8000"));
        settings.OKBtn->click();
    };
    form.Sichern1->trigger();
    expectFormat(rig, {TBPS::_16, TChannels::Stereo, 8000});
    // Blocks still arrive after the change and the device stays open: the new format does not
    // interrupt the running capture.
    rig.deliverBlocks(2);
    EXPECT_TRUE(form.Audio1->Recorder().DeviceOpen());
    // The second press ends monitoring, so the recording below is a new start and takes the 8000
    // Hz.
    WindowRig::press(form.BitBtn4);

    const QString file = rig.chooseFile("slow.wav");
    WindowRig::press(form.BitBtn1);
    rig.deliverBlocks(1);
    WindowRig::press(form.BitBtn3);
    const QByteArray wav = WindowRig::readFile(file);
    ASSERT_TRUE(finishedWav(wav));
    // Bytes 24 to 27 of the WAV header hold the sample rate, low byte first.
    EXPECT_EQ(le32(wav, 24), 8000U);
    EXPECT_TRUE(rig.prompts.shown.empty());
}

}  // namespace
