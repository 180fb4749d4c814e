// The stored options: every case of loading at start-up, "Save" with its eleven values, and "Uninstall".
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QProcess>
#include <QRadioButton>
#include <QSlider>
#include <array>
#include <cstring>
#include <functional>

#include "seededoptions.h"
#include "settingsstore.h"
#include "warningcatcher.h"
#include "windowrig.h"

namespace {

// The options key lies beneath the maker key, so deleting kMaker takes the options with it. Both
// paths start with a backslash and name a key from the top, whatever key is open at the time.
const QString kOptions = QStringLiteral("\\Software\\nestrand\\Gainbird\\1.0");
const QString kMaker = QStringLiteral("\\Software\\nestrand");

// Lays the value out low byte first, as the registry stores a REG_DWORD. 300 is 0x012C and gives
// 2C 01 00 00; a negative number cast to quint32 keeps its two's complement, so -5 gives FB FF FF
// FF.
QByteArray dword(quint32 value) {
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    return bytes;
}

// Valid options that differ from the defaults in every field the load applies; `skip` names a value left out.
void storeValidOptions(TRegistry& registry, const char* skip = "") {
    // Opening with true creates the key where it is missing. The key stays open afterwards, and
    // the changes made by the load cases rely on that: they write without opening a key
    // themselves.
    ASSERT_TRUE(registry.OpenKey(kOptions, true));
    // A failed ASSERT inside the lambda leaves just the lambda, so the remaining values are still
    // written and one run reports each value that could not be stored.
    const auto write = [&](const char* name, DWORD type, const QByteArray& data) {
        if (qstrcmp(name, skip) != 0) {
            ASSERT_TRUE(registry.WriteRaw(QString::fromLatin1(name), type, data)) << name;
        }
    };
    // List positions count from 0: the second meter and the third volume line, which expectStored
    // finds one and two links along their lists.
    write("Meter", REG_DWORD, dword(1));
    write("Volume", REG_DWORD, dword(2));
    const QString file = QStringLiteral("/tmp/take.wav");
    // Text is stored as UTF-16 with a two-byte terminator: the 13 characters of the path make 26
    // bytes, 28 with the end.
    write("Filename", REG_SZ,
          QByteArray(reinterpret_cast<const char*>(file.utf16()), static_cast<int>(file.size() * 2)) +
              QByteArray(2, '\0'));
    write("Audiodevice", REG_DWORD, dword(0));
    // This is the slider's position, not the recorder's trigger level. The two run in opposite
    // directions: 300 here becomes 1000 - 300 = 700 at the recorder.
    write("Triggerlevel", REG_DWORD, dword(300));
    write("Trigger", REG_DWORD, dword(1));
    // 3 is "Up/Down" (RadioButton5), where start-up has "Down only". The Levelmode of 1 below
    // likewise picks RadioButton1 instead of the default RadioButton2.
    write("ALCMode", REG_DWORD, dword(3));
    write("Levelmode", REG_DWORD, dword(1));
    // One byte: 1 is 16 bits and 0 is 8 bits. In Channels below, 0 is mono.
    write("BPS", REG_BINARY, QByteArray(1, '\1'));
    write("Channels", REG_BINARY, QByteArray(1, '\0'));
    write("samplerate", REG_BINARY, QByteArray("\x22\x56", 2));  // 22050, low byte first
}

// Writes into whichever key the registry has open, so the caller must have opened the right one.
void writeRaw(TRegistry& registry, const char* name, DWORD type, const QByteArray& data) {
    ASSERT_TRUE(registry.WriteRaw(QString::fromLatin1(name), type, data));
}

// Stores the valid options again without the value `name`.
void removeValue(TRegistry& registry, const char* name) {
    // Storing the set again over the old one would leave the skipped value standing, so the whole
    // maker key goes first. storeValidOptions then creates and opens the options key anew.
    ASSERT_TRUE(registry.DeleteKey(kMaker));
    storeValidOptions(registry, name);
}

// The defaults after options that failed to load: slider at 800 (trigger level 200), unchecked, 16-bit stereo
// 44100 Hz, the maker key gone, the modes and lists as start-up left them.
void expectDefaults(WindowRig& rig) {
    // Also used for a first start, where nothing was stored. The slider and the recorder are
    // checked separately because they hold the trigger level in opposite directions, and the
    // format is checked both at the recorder and in the window's own options.
    TForm1& form = *rig.form;
    EXPECT_EQ(form.TrackBar3->value(), 800);
    EXPECT_EQ(form.Audio1->Recorder().TrigLevel(), 200);
    EXPECT_FALSE(form.CheckBox1->isChecked());
    EXPECT_EQ(form.Audio1->Recorder().BitsPerSample(), TBPS::_16);
    EXPECT_EQ(form.Audio1->Recorder().Channels(), TChannels::Stereo);
    EXPECT_EQ(form.Audio1->Recorder().SampleRate(), 44100);
    EXPECT_EQ(rig.inspect().options().samplerate, 44100);
    EXPECT_EQ(rig.inspect().options().BPS, TBPS::_16);
    EXPECT_EQ(rig.inspect().options().Channels, TChannels::Stereo);
    EXPECT_TRUE(form.RadioButton4->isChecked());
    EXPECT_TRUE(form.RadioButton2->isChecked());
    EXPECT_EQ(form.ComboBox1->currentIndex(), 0);
    EXPECT_TRUE(form.SaveDialog1.FileName.isEmpty());
    // After discarded options this shows that the key was deleted; on a first start, that loading
    // did not create it.
    EXPECT_FALSE(rig.registry().KeyExists(kMaker));
    // Discarding options opens no message box.
    EXPECT_TRUE(rig.prompts.shown.empty());
}

void expectStored(WindowRig& rig) {
    TForm1& form = *rig.form;
    EXPECT_EQ(form.ComboBox1->currentIndex(), 1);
    EXPECT_EQ(form.ComboBox3->currentIndex(), 2);
    // The window's current meter and volume line must follow the list positions: index 1 is one
    // link after the first meter, index 2 two links after the first volume line.
    EXPECT_EQ(rig.inspect().actmeter(), rig.inspect().firstmeter()->next);
    EXPECT_EQ(rig.inspect().actvolum(), rig.inspect().firstvolum()->next->next);
    EXPECT_EQ(form.SaveDialog1.FileName, QStringLiteral("/tmp/take.wav"));
    // A stored name is offered in the save dialog but does not yet become the name of the
    // recording.
    EXPECT_TRUE(rig.inspect().recfilename().isEmpty());
    EXPECT_TRUE(form.CheckBox1->isChecked());
    EXPECT_EQ(form.TrackBar3->value(), 300);
    EXPECT_EQ(form.Audio1->Recorder().TrigLevel(), 700);
    EXPECT_EQ(form.Audio1->Recorder().BitsPerSample(), TBPS::_16);
    EXPECT_EQ(form.Audio1->Recorder().Channels(), TChannels::Mono);
    EXPECT_EQ(form.Audio1->Recorder().SampleRate(), 22050);
    EXPECT_TRUE(form.RadioButton5->isChecked());
    EXPECT_TRUE(form.RadioButton1->isChecked());
    // Level mode 1 shows TrackBar5 in place of TrackBar1. isHidden() gives the control's own
    // state, which holds even while the window itself is not on the screen.
    EXPECT_FALSE(form.TrackBar5->isHidden());
    EXPECT_TRUE(form.TrackBar1->isHidden());
    EXPECT_TRUE(rig.registry().KeyExists(kOptions));
    EXPECT_TRUE(rig.prompts.shown.empty());
}

// One stored set and what loading makes of it. `change` runs on the valid options with their key
// open; `valid` tells whether the load keeps the result.
struct LoadCase {
    const char* name;
    std::function<void(TRegistry&)> change;
    bool valid;
    // Replaces expectStored for a valid case whose outcome differs from the plain stored set. Left
    // null, expectStored runs; in a case that is not valid it is not consulted.
    std::function<void(WindowRig&)> check = nullptr;
};

// Lets GoogleTest print a case by its name instead of dumping the bytes of the structure.
std::ostream& operator<<(std::ostream& out, const LoadCase& c) {
    return out << c.name;
}

class OptionsLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(OptionsLoad, AppliesValidOptionsAndDiscardsTheRest) {
    // The rig exists before the window does, so the registry can be filled first; the options are
    // loaded in rig.open().
    WindowRig rig;
    {
        TRegistry registry = rig.registry();
        storeValidOptions(registry);
        GetParam().change(registry);
    }
    // Read before the window opens, because a load that discards the options changes this file.
    const QByteArray stored = WindowRig::readFile(rig.registryPath());
    rig.open();
    if (GetParam().valid) {
        if (GetParam().check) {
            GetParam().check(rig);
        } else {
            expectStored(rig);
        }
        // A copy is made for discarded options and not for a load that succeeds.
        EXPECT_FALSE(QFile::exists(TRegistry::CopyPath(rig.registryPath())));
    } else {
        expectDefaults(rig);
        // The file as it was stays beside it.
        EXPECT_EQ(WindowRig::readFile(TRegistry::CopyPath(rig.registryPath())), stored);
    }
}

// Builds a change that stores a sample rate from its two bytes, low byte first: 0x40, 0x1F is
// 0x1F40 = 8000 and 0x44, 0xAC is 0xAC44 = 44100. The bytes are captured by value because the
// inner function runs long after this one has returned.
const auto kRate = [](int low, int high) {
    return [low, high](TRegistry& r) {
        QByteArray bytes(2, '\0');
        bytes[0] = static_cast<char>(low);
        bytes[1] = static_cast<char>(high);
        writeRaw(r, "samplerate", REG_BINARY, bytes);
    };
};

// Several cases stand in pairs on either side of a limit: the rate from 8000 to 44100, the slider
// up to 1000. Missing values differ: BPS and Channels then read as 0 (8 bits, mono) and Filename
// as empty, while a missing Meter or samplerate discards the whole set. An index must fit the list
// as it is now, and -1 stands for no selection.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionsLoad,
    ::testing::Values(
        LoadCase{"AsStored", [](TRegistry&) {}, true}, LoadCase{"Rate7999", kRate(0x3F, 0x1F), false},
        LoadCase{"Rate8000", kRate(0x40, 0x1F), true,
                 [](WindowRig& rig) { EXPECT_EQ(rig.form->Audio1->Recorder().SampleRate(), 8000); }},
        LoadCase{"Rate44100", kRate(0x44, 0xAC), true,
                 [](WindowRig& rig) { EXPECT_EQ(rig.form->Audio1->Recorder().SampleRate(), 44100); }},
        LoadCase{"Rate44101", kRate(0x45, 0xAC), false},
        LoadCase{"RateMissing", [](TRegistry& r) { removeValue(r, "samplerate"); }, false},
        LoadCase{"TriggerLevel1000", [](TRegistry& r) { writeRaw(r, "Triggerlevel", REG_DWORD, dword(1000)); }, true,
                 [](WindowRig& rig) { EXPECT_EQ(rig.form->Audio1->Recorder().TrigLevel(), 0); }},
        LoadCase{"TriggerLevel1001", [](TRegistry& r) { writeRaw(r, "Triggerlevel", REG_DWORD, dword(1001)); }, false},
        LoadCase{"TriggerLevelNegative",
                 [](TRegistry& r) { writeRaw(r, "Triggerlevel", REG_DWORD, dword(static_cast<quint32>(-5))); }, true,
                 [](WindowRig& rig) {
                     // A negative position passes the validation; the slider holds it at its
                     // lowest position, 0, so the recorder gets 1000 - 0.
                     EXPECT_EQ(rig.form->TrackBar3->value(), 0);
                     EXPECT_EQ(rig.form->Audio1->Recorder().TrigLevel(), 1000);
                 }},
        LoadCase{"TriggerTwoReadsChecked", [](TRegistry& r) { writeRaw(r, "Trigger", REG_DWORD, dword(2)); }, true},
        LoadCase{"BpsMissingMeansEightBits", [](TRegistry& r) { removeValue(r, "BPS"); }, true,
                 [](WindowRig& rig) {
                     EXPECT_EQ(rig.form->Audio1->Recorder().BitsPerSample(), TBPS::_8);
                     // The rest of the set is still applied: 22050 is the stored rate, not the
                     // default.
                     EXPECT_EQ(rig.form->Audio1->Recorder().SampleRate(), 22050);
                 }},
        LoadCase{"ChannelsMissingMeansMono", [](TRegistry& r) { removeValue(r, "Channels"); }, true},
        LoadCase{"BpsAsDword", [](TRegistry& r) { writeRaw(r, "BPS", REG_DWORD, dword(1)); }, false},
        LoadCase{"BpsTwo", [](TRegistry& r) { writeRaw(r, "BPS", REG_BINARY, QByteArray(1, '\2')); }, false},
        LoadCase{"BpsTooLarge", [](TRegistry& r) { writeRaw(r, "BPS", REG_BINARY, QByteArray(2, '\1')); }, false},
        LoadCase{"FilenameMissing", [](TRegistry& r) { removeValue(r, "Filename"); }, true,
                 [](WindowRig& rig) {
                     EXPECT_TRUE(rig.form->SaveDialog1.FileName.isEmpty());
                     // The mode comes from the stored set, so the missing name did not discard the
                     // other values.
                     EXPECT_TRUE(rig.form->RadioButton5->isChecked());
                 }},
        LoadCase{"MeterMissing", [](TRegistry& r) { removeValue(r, "Meter"); }, false},
        LoadCase{"StaleMeterIndex", [](TRegistry& r) { writeRaw(r, "Meter", REG_DWORD, dword(2)); }, false},
        LoadCase{"StaleDeviceIndex", [](TRegistry& r) { writeRaw(r, "Audiodevice", REG_DWORD, dword(1)); }, false},
        LoadCase{"NoMeterSelected",
                 [](TRegistry& r) { writeRaw(r, "Meter", REG_DWORD, dword(static_cast<quint32>(-1))); }, true,
                 [](WindowRig& rig) {
                     // Nothing is selected in the list, yet the window keeps the first meter as
                     // its current one.
                     EXPECT_EQ(rig.form->ComboBox1->currentIndex(), -1);
                     EXPECT_EQ(rig.inspect().actmeter(), rig.inspect().firstmeter());
                 }},
        LoadCase{"AlcModeFour", [](TRegistry& r) { writeRaw(r, "ALCMode", REG_DWORD, dword(4)); }, false},
        LoadCase{"LevelModeZero", [](TRegistry& r) { writeRaw(r, "Levelmode", REG_DWORD, dword(0)); }, false},
        // "ALCAuto" beside the eleven: 1 chooses Auto; anything else is not Auto and discards nothing.
        LoadCase{"AlcAutoOne", [](TRegistry& r) { writeRaw(r, "ALCAuto", REG_DWORD, dword(1)); }, true,
                 [](WindowRig& rig) {
                     // The stored ALCMode is still 3 here, so Auto takes precedence over it; the
                     // slider at 300 shows that the other values were loaded too.
                     EXPECT_TRUE(rig.form->RadioButton6->isChecked());
                     EXPECT_FALSE(rig.form->RadioButton5->isChecked());
                     EXPECT_EQ(rig.form->TrackBar3->value(), 300);
                 }},
        LoadCase{"AlcAutoSeven", [](TRegistry& r) { writeRaw(r, "ALCAuto", REG_DWORD, dword(7)); }, true},
        LoadCase{"AlcAutoZero", [](TRegistry& r) { writeRaw(r, "ALCAuto", REG_DWORD, dword(0)); }, true},
        LoadCase{"AlcAutoAsText", [](TRegistry& r) { writeRaw(r, "ALCAuto", REG_SZ, QByteArray("1\0\0\0", 4)); }, true},
        LoadCase{"AlcAutoTooLarge", [](TRegistry& r) { writeRaw(r, "ALCAuto", REG_BINARY, dword(1) + dword(0)); },
                 true}),
    [](const ::testing::TestParamInfo<LoadCase>& caseInfo) { return std::string(caseInfo.param.name); });

TEST(Options, FirstStartAppliesTheDefaultsAndCreatesNoKey) {
    WindowRig rig;
    rig.open();
    expectDefaults(rig);
    EXPECT_FALSE(rig.registry().KeyExists(kOptions));
    // Nothing was discarded, so there is nothing to keep a copy of.
    EXPECT_FALSE(QFile::exists(TRegistry::CopyPath(rig.registryPath())));
}

TEST(Options, OptionsThatDoNotFitGoWithTheMakerKeyAfterACopyOfTheFile) {
    WindowRig rig;
    {
        TRegistry registry = rig.registry();
        storeValidOptions(registry);
        writeRaw(registry, "Meter", REG_DWORD, dword(7));  // a meter of a card unplugged for now
        // A neighbour under the same maker key, which goes when that key is deleted; the key
        // outside it, opened next, must survive. Opening a key makes it the current one, so the
        // Meter value above has to be written before this line.
        ASSERT_TRUE(registry.OpenKey(kMaker + QStringLiteral("\\Another program"), true));
        writeRaw(registry, "Its own", REG_DWORD, dword(1));
        ASSERT_TRUE(registry.OpenKey(QStringLiteral("\\Software\\Elsewhere"), true));
    }
    const QString copy = TRegistry::CopyPath(rig.registryPath());
    QFile older(copy);
    // A copy from an earlier time already lies at the target, and the new copy has to replace it.
    // It is closed before the window opens so that its text is in the file by then.
    ASSERT_TRUE(older.open(QIODevice::WriteOnly));
    older.write("an older copy");
    older.close();
    const QByteArray stored = WindowRig::readFile(rig.registryPath());

    // Must exist before the window opens, since the warning comes while the options are loaded.
    WarningCatcher warnings;
    rig.open();
    expectDefaults(rig);
    EXPECT_FALSE(rig.registry().KeyExists(kMaker + QStringLiteral("\\Another program")));
    EXPECT_TRUE(rig.registry().KeyExists(QStringLiteral("\\Software\\Elsewhere")));
    EXPECT_EQ(WindowRig::readFile(copy), stored);
    // The warning names the copy, which is how its place is made known; expectDefaults has already
    // found that no message box appeared.
    EXPECT_TRUE(warnings.all().contains(copy)) << warnings.all().toStdString();
}

TEST(Options, EmptyMeterListAcceptsNoSelection) {
    VirtualCardDescription description = oneDeviceCard();
    // Without mixers there are no meters or volume lines to list, so the positions 1 and 2 from
    // the valid set would not fit.
    description.mixers.clear();
    WindowRig rig(description);
    {
        TRegistry registry = rig.registry();
        storeValidOptions(registry);
        // -1 is the position of an empty list, stored as FF FF FF FF.
        writeRaw(registry, "Meter", REG_DWORD, dword(static_cast<quint32>(-1)));
        writeRaw(registry, "Volume", REG_DWORD, dword(static_cast<quint32>(-1)));
    }
    rig.open();
    // The stored 300 rather than the default 800, together with the key still being there, shows
    // that the set was accepted.
    EXPECT_EQ(rig.form->TrackBar3->value(), 300);
    EXPECT_TRUE(rig.registry().KeyExists(kOptions));
}

TEST(Options, SaveWritesTheElevenValuesWithTheirTypes) {
    WindowRig rig;
    TForm1& form = rig.open();
    form.ComboBox1->setCurrentIndex(1);
    // Clears the selection; it is expected below as 0xFFFFFFFF, the unsigned form of -1.
    form.ComboBox3->setCurrentIndex(-1);
    form.SaveDialog1.FileName = QStringLiteral("/music/take.wav");
    form.CheckBox1->setChecked(true);
    // Saved as the slider's position, so 123 is expected below and not the recorder's 1000 - 123 =
    // 877.
    form.TrackBar3->setValue(123);
    form.Audio1->Recorder().SetBitsPerSample(TBPS::_8);
    form.Audio1->Recorder().SetChannels(TChannels::Mono);
    form.Audio1->Recorder().SetSampleRate(11025);
    form.RadioButton5->setChecked(true);
    form.RadioButton1->setChecked(true);
    form.Sichern2->trigger();
    EXPECT_TRUE(rig.prompts.shown.empty());

    TRegistry registry = rig.registry();
    // With false the key is not created, so this fails if the save made none.
    ASSERT_TRUE(registry.OpenKey(kOptions, false));
    // 15 characters and the literal's own terminator make 16 UTF-16 units, 32 bytes. fromRawData
    // copies nothing, which is fine here because the literal lives as long as the program.
    const QByteArray name = QByteArray::fromRawData(reinterpret_cast<const char*>(u"/music/take.wav"), 32);
    const std::vector<std::tuple<const char*, DWORD, QByteArray>> expected = {
        {"Meter", REG_DWORD, dword(1)},
        {"Volume", REG_DWORD, dword(0xFFFFFFFF)},
        {"Filename", REG_SZ, name},
        {"Audiodevice", REG_DWORD, dword(0)},
        {"Triggerlevel", REG_DWORD, dword(123)},
        {"Trigger", REG_DWORD, dword(1)},
        {"ALCMode", REG_DWORD, dword(3)},
        {"Levelmode", REG_DWORD, dword(1)},
        {"BPS", REG_BINARY, QByteArray(1, '\0')},
        {"Channels", REG_BINARY, QByteArray(1, '\0')},
        {"samplerate", REG_BINARY, QByteArray("\x11\x2B", 2)},  // 11025, low byte first
    };
    for (const auto& [value, type, data] : expected) {
        DWORD storedType = 0;
        QByteArray stored;
        ASSERT_TRUE(registry.ReadRaw(QString::fromLatin1(value), storedType, stored)) << value;
        // The type counts as much as the bytes: the load refuses a BPS stored as REG_DWORD even
        // though its number is valid.
        EXPECT_EQ(storedType, type) << value;
        EXPECT_EQ(stored, data) << value;
    }
}

TEST(Options, SaveWithAutoStoresDownOnlyAmongTheElevenAndAutoBesideThem) {
    WindowRig rig;
    TForm1& form = rig.open();
    form.RadioButton6->setChecked(true);
    form.Sichern2->trigger();
    EXPECT_TRUE(rig.prompts.shown.empty());
    {
        TRegistry registry = rig.registry();
        ASSERT_TRUE(registry.OpenKey(kOptions, false));
        DWORD type = 0;
        QByteArray data;
        ASSERT_TRUE(registry.ReadRaw(QStringLiteral("ALCMode"), type, data));
        EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
        // The load refuses an ALCMode of 4, so Auto has no number of its own there: 2, "Down
        // only", is stored, and ALCAuto carries the real choice.
        EXPECT_EQ(data, dword(2));
        ASSERT_TRUE(registry.ReadRaw(QStringLiteral("ALCAuto"), type, data));
        EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
        EXPECT_EQ(data, dword(1));
        // The eleven as read back pass the validation unchanged.
        Toptionsrec read;
        // readOptions finds the options key by itself, so it starts here without an open key, just
        // as it does on a fresh registry.
        registry.CloseKey();
        ASSERT_TRUE(readOptions(registry, read));
        // The positions are checked against the lengths of the lists in the open window, so the
        // same record could fail with another card.
        EXPECT_TRUE(
            validOptions(read, ListSizes{form.ComboBox1->count(), form.ComboBox2->count(), form.ComboBox3->count()}));
    }
    // Destroys the window, after which `form` must not be used. The rig keeps its registry file,
    // so the next open() loads what was saved.
    rig.form.reset();
    EXPECT_TRUE(rig.open().RadioButton6->isChecked()) << "Auto survives a restart";

    // Another mode saved over it clears the choice.
    rig.form->RadioButton5->setChecked(true);
    // ALCAuto must no longer hold 1 after this save, or the next start would choose Auto over the
    // stored "Up/Down".
    rig.form->Sichern2->trigger();
    rig.form.reset();
    EXPECT_TRUE(rig.open().RadioButton5->isChecked());
    EXPECT_FALSE(rig.form->RadioButton6->isChecked());
}

TEST(Options, SavedOptionsComeBackAtTheNextStart) {
    WindowRig rig;
    TForm1& form = rig.open();
    // Neither 456 nor "Off" is a default, so finding them again proves that they came from the
    // file.
    form.TrackBar3->setValue(456);
    form.RadioButton3->setChecked(true);
    form.Sichern2->trigger();
    rig.form.reset();
    TForm1& again = rig.open();
    EXPECT_EQ(again.TrackBar3->value(), 456);
    EXPECT_TRUE(again.RadioButton3->isChecked());
}

TEST(Options, FailingSaveShowsTheValueItStoppedAt) {
    WindowRig rig;
    // The window opens before the folder is blocked, so loading is not disturbed and the save
    // alone fails.
    TForm1& form = rig.open();
    // The registry's folder is a file: nothing can be written there.
    QFile blocker(rig.config.filePath(QStringLiteral("gainbird")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    form.Sichern2->trigger();
    // One message, not eleven: the save gives up at its first failure, and Meter is the first
    // value it writes.
    ASSERT_EQ(rig.prompts.shown.size(), 1U);
    EXPECT_EQ(rig.prompts.shown[0].kind, ScriptedPrompts::Shown::Kind::Error);
    EXPECT_EQ(rig.prompts.shown[0].text, QStringLiteral("Konnte Daten für 'Meter' nicht setzen"));
}

TEST(Options, UninstallDeletesTheMakerKeyOnlyOnYes) {
    WindowRig rig;
    TForm1& form = rig.open();
    form.Sichern2->trigger();
    ASSERT_TRUE(rig.registry().KeyExists(kOptions));

    // The scripted answer is No, so the question is shown but the key stays.
    rig.prompts.answers = {false};
    form.Uninstall1->trigger();
    ASSERT_EQ(rig.prompts.shown.size(), 1U);
    EXPECT_EQ(rig.prompts.shown[0].kind, ScriptedPrompts::Shown::Kind::Question);
    EXPECT_EQ(rig.prompts.shown[0].caption, QStringLiteral("Uninstall"));
    EXPECT_EQ(rig.prompts.shown[0].text,
              QStringLiteral("You will remove the registry key where the settings were saved.\r\nTo uninstall simply "
                             "delete the program and help files."));
    EXPECT_TRUE(rig.registry().KeyExists(kOptions));

    rig.prompts.answers = {true};
    form.Uninstall1->trigger();
    EXPECT_FALSE(rig.registry().KeyExists(kMaker));
    // The count runs over the whole test: the second question was added and no error or
    // confirmation followed it.
    EXPECT_EQ(rig.prompts.shown.size(), 2U);
    // Asking again with nothing stored is harmless.
    rig.prompts.answers = {true};
    form.Uninstall1->trigger();
    // Just the question again; deleting a key that is already gone brings up no error.
    EXPECT_EQ(rig.prompts.shown.size(), 3U);
}

// The names of the files put into a folder (inotify), in order: a file renamed or linked there (an unnamed
// temporary file is linked in when nothing stood at its name), or created there.
class ArrivalsIn {
public:
    // Non-blocking, so that take() ends when no events are left instead of waiting for the next
    // one.
    explicit ArrivalsIn(const QString& folder) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        // Renaming into the folder reports IN_MOVED_TO, linking or creating there IN_CREATE; both
        // are needed because a save may go either way. False if the descriptor or the watch could
        // not be had.
        m_watching =
            m_fd >= 0 && inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_MOVED_TO | IN_CREATE) >= 0;
    }
    // Closing the descriptor also ends its watch.
    ~ArrivalsIn() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    // A copy would close the same descriptor a second time.
    ArrivalsIn(const ArrivalsIn&) = delete;
    ArrivalsIn& operator=(const ArrivalsIn&) = delete;
    // To be checked before relying on take(), which gives an empty list without a working watch
    // and so looks like a folder where nothing happened.
    [[nodiscard]] bool watching() const { return m_watching; }

    // What came since the last call.
    QStringList take() {
        QStringList names;
        // Aligned for the event structure, and far larger than one event with the longest file
        // name, since a read into too small a buffer fails.
        alignas(inotify_event) std::array<char, 4096> buffer{};
        ssize_t got = 0;
        // Reading takes the events off the queue. With nothing left, read() returns -1 on this
        // non-blocking descriptor and the loop ends.
        while ((got = ::read(m_fd, buffer.data(), buffer.size())) > 0) {
            // One read can bring several events of different lengths, back to back.
            for (ssize_t at = 0; at < got;) {
                inotify_event event{};
                std::memcpy(&event, buffer.data() + at, sizeof event);
                // The name follows the fixed part and ends with a zero byte. event.len may count
                // padding after it, so the text stops at the zero while the step to the next event
                // uses len: "registry.reg" needs 13 bytes but can occupy more.
                names << QString::fromLocal8Bit(buffer.data() + at + sizeof event);
                at += static_cast<ssize_t>(sizeof event + event.len);
            }
        }
        return names;
    }

private:
    int m_fd;
    bool m_watching = false;
};

TEST(Options, SaveWritesTheFileOnce) {
    WindowRig rig;
    TForm1& form = rig.open();
    const QString folder = QFileInfo(rig.registryPath()).absolutePath();
    // A watch needs an existing folder, and before the first save there may be none.
    ASSERT_TRUE(QDir().mkpath(folder));
    ArrivalsIn arrivals(folder);
    ASSERT_TRUE(arrivals.watching());

    form.Sichern2->trigger();  // the first save, which also makes the key
    // Rewriting the file for each value would make it arrive many times. Counting by name leaves
    // out temporary files that appear under other names.
    EXPECT_EQ(arrivals.take().count(QStringLiteral("registry.reg")), 1);
    form.TrackBar3->setValue(10);
    form.Sichern2->trigger();
    // The earlier take() emptied the queue, so this counts the second save alone.
    EXPECT_EQ(arrivals.take().count(QStringLiteral("registry.reg")), 1);
    EXPECT_TRUE(rig.prompts.shown.empty());
    // No temporary or lock file stays behind; hidden files are listed too, so one whose name
    // starts with a dot would be noticed.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("registry.reg")});
}

TEST(Options, TwoProgramsSavingAtOnceBothSucceedAndLeaveOneWholeSet) {
    QTemporaryDir config;
    const QString path = config.filePath(QStringLiteral("gainbird/registry.reg"));
    constexpr int kSaves = 50;
    // Declared after the folder and so destroyed before it. The destructor of QProcess kills a
    // program still running, so none goes on writing after an early failure.
    std::array<QProcess, 2> savers;
    for (std::size_t i = 0; i < savers.size(); ++i) {
        // start() does not wait for the program to finish, so both savers run at the same time on
        // one file. Their arguments are the file, the seed (1 or 2) and the number of saves.
        savers.at(i).start(QStringLiteral(OPTIONS_SAVER), {path, QString::number(i + 1), QString::number(kSaves)});
    }
    for (QProcess& saver : savers) {
        ASSERT_TRUE(saver.waitForFinished(50000));
        // Checked beside the exit code, which means nothing after a crash.
        EXPECT_EQ(saver.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(saver.exitCode(), 0) << saver.readAllStandardError().toStdString();
    }
    TRegistry registry(path);
    Toptionsrec read;
    ASSERT_TRUE(readOptions(registry, read));
    // Either seed may have saved last, but the record must match one of them completely; a meter
    // from one and a file name from the other would fail.
    EXPECT_TRUE(read == seededOptions(1) || read == seededOptions(2))
        << "Meter " << read.Meter << ", samplerate " << read.samplerate << ", Filename " << read.Filename.toStdString();
    // Each program's last count is there: no save undid one of the other's.
    for (int seed = 1; seed <= 2; ++seed) {
        qint32 saves = 0;
        // Each saver counts in a key of its own, apart from the options they both overwrite.
        ASSERT_TRUE(registry.OpenKey(kMaker + QStringLiteral("\\Saver %1").arg(seed), false)) << seed;
        EXPECT_TRUE(registry.ReadInteger(QStringLiteral("Saves"), saves));
        // If one program wrote back a file it had read before the other's 50th save, the other's
        // count would be left at 49.
        EXPECT_EQ(saves, kSaves) << seed;
    }
}

}  // namespace
