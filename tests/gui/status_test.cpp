// The status bar under the form: its texts by state of capture, the figures of a recording, the notices of the
// sound fallback and of a settings file put aside, and the window's size around it.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QMenuBar>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>

#include "statustext.h"
#include "windowrig.h"

namespace {

const QString kFallback = QStringLiteral("No sound server: recording the built-in test signal");
const QString kDot = QStringLiteral(" \u00b7 ");

void putFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// One timeout of the status bar's timer, as the event loop delivers it.
void tick(const QTimer& timer) {
    ASSERT_TRUE(QMetaObject::invokeMethod(const_cast<QTimer*>(&timer), "timeout"));
}

TEST(StatusText, SaysTheStateAndTheRecordingsFigures) {
    const QString file = QStringLiteral("/music/take.wav");
    struct Case {
        CaptureStatus status;
        QString expected;
    };
    const std::vector<Case> cases = {
        {{CaptureState::Idle, {}, 0, 0, -1}, QStringLiteral("Idle")},
        {{CaptureState::Monitoring, {}, 0, 0, 5'000'000'000}, QStringLiteral("Monitoring")},
        {{CaptureState::WaitingForTrigger, file, 44, 0, 31'400'000'000},
         QStringLiteral("Waiting for the trigger · take.wav · 31.4 GB free")},
        {{CaptureState::Recording, file, 2'100'044, 11'904, 31'400'000'000},
         QStringLiteral("Recording take.wav · 0:00:11 · 2.1 MB written · 31.4 GB free")},
        {{CaptureState::Recording, file, 999, 3'723'999, 512},
         QStringLiteral("Recording take.wav · 1:02:03 · 999 bytes written · 512 bytes free")},
        // A disk whose free space cannot be told.
        {{CaptureState::Recording, file, 983'084, 5'572, -1},
         QStringLiteral("Recording take.wav · 0:00:05 · 983.1 kB written")},
        {{CaptureState::Idle, file, 2'100'044, 11'904, 31'400'000'000},
         QStringLiteral("Idle · last recording take.wav, 0:00:11 (2.1 MB)")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(statusText(c.status), c.expected);
    }
}

// 44100 Hz, 16-bit stereo (176400 bytes a second) in blocks of 8192 frames (32768 bytes).
TEST(StatusBar, FollowsTheStateOfCaptureAndCountsTheRecording) {
    WindowRig rig;
    TForm1& form = rig.open();
    // No level control runs in "Off", so the row tells the capture alone (LevelStatus tells the rest).
    form.RadioButton3->setChecked(true);
    const FormInspector inspect = rig.inspect();
    EXPECT_EQ(inspect.status(), QStringLiteral("Idle"));
    EXPECT_TRUE(inspect.notices().isEmpty());
    EXPECT_FALSE(inspect.statusTimer().isActive());

    const QString file = rig.chooseFile("take.wav");
    EXPECT_EQ(inspect.status(), QStringLiteral("Idle"));
    WindowRig::press(form.BitBtn4);
    EXPECT_EQ(inspect.status(), QStringLiteral("Monitoring"));
    // Nothing changes while monitoring: no timer wakes the window for it.
    EXPECT_FALSE(inspect.statusTimer().isActive());

    // Out of monitoring into a recording that waits for the trigger (level 0: the first block passes).
    form.CheckBox1->setChecked(true);
    form.TrackBar3->setValue(1000);
    WindowRig::press(form.BitBtn1);
    const QString waiting = inspect.status();
    EXPECT_TRUE(
        waiting.startsWith(QStringLiteral("Waiting for the trigger") + kDot + QStringLiteral("take.wav") + kDot))
        << waiting.toStdString();
    EXPECT_TRUE(waiting.endsWith(QStringLiteral(" free"))) << waiting.toStdString();
    EXPECT_TRUE(inspect.statusTimer().isActive());
    EXPECT_EQ(inspect.statusTimer().interval(), 1000);

    rig.deliverBlocks(30);
    ASSERT_EQ(QFileInfo(file).size(), 44 + 30 * 32768);
    tick(inspect.statusTimer());
    const QString running = inspect.status();
    // 983040 bytes of sound are 5.57 s; the file is 983084 bytes.
    EXPECT_TRUE(running.startsWith(QStringLiteral("Recording take.wav · 0:00:05 · 983.1 kB written · ")))
        << running.toStdString();
    EXPECT_TRUE(running.endsWith(QStringLiteral(" free"))) << running.toStdString();

    WindowRig::press(form.BitBtn3);
    EXPECT_EQ(inspect.status(), QStringLiteral("Idle · last recording take.wav, 0:00:05 (983.1 kB)"));
    EXPECT_FALSE(inspect.statusTimer().isActive());
    // Monitoring after a recording, and back: the last recording is still told.
    WindowRig::press(form.BitBtn4);
    EXPECT_EQ(inspect.status(), QStringLiteral("Monitoring"));
    WindowRig::press(form.BitBtn4);
    EXPECT_EQ(inspect.status(), QStringLiteral("Idle · last recording take.wav, 0:00:05 (983.1 kB)"));
}

// At the file size limit the take goes on in take-2.wav, take-3.wav: the status bar names the file being
// written with the length and size of the whole take, and the files joined are the card's unbroken signal.
TEST(StatusBar, ATakeCutAtTheSizeLimitNamesTheFileBeingWrittenAndCountsTheWholeTake) {
    // Ten blocks of 32768 bytes a file.
    qputenv("GAINBIRD_MAX_FILE_BYTES", QByteArray::number(44 + 10 * 32768));
    WindowRig rig;
    TForm1& form = rig.open();
    const FormInspector inspect = rig.inspect();
    const QString file = rig.chooseFile("take.wav");
    WindowRig::press(form.BitBtn1);
    qunsetenv("GAINBIRD_MAX_FILE_BYTES");
    rig.deliverBlocks(25);
    tick(inspect.statusTimer());
    // 819200 bytes of sound are 4.64 s; three files of 44 header bytes each make 819332 bytes.
    const QString running = inspect.status();
    EXPECT_TRUE(running.startsWith(QStringLiteral("Recording take-3.wav · 0:00:04 · 819.3 kB written · ")))
        << running.toStdString();
    WindowRig::press(form.BitBtn3);
    EXPECT_EQ(inspect.status(), QStringLiteral("Idle · last recording take-3.wav, 0:00:04 (819.3 kB)"));

    QByteArray joined;
    for (const auto& [name, blocks] :
         {std::pair<const char*, int>{"take.wav", 10}, {"take-2.wav", 10}, {"take-3.wav", 5}}) {
        const QByteArray bytes = WindowRig::readFile(rig.path(name));
        ASSERT_EQ(bytes.size(), 44 + blocks * 32768) << name;
        EXPECT_EQ(le32(bytes, 40), static_cast<std::uint32_t>(blocks * 32768)) << name;
        joined += bytes.mid(44);
    }
    const std::vector<std::int16_t> fed = rig.card.expectedSamples(0, 0, 25 * 8192, 2, 44100);
    EXPECT_EQ(joined, QByteArray(reinterpret_cast<const char*>(fed.data()), static_cast<qsizetype>(fed.size() * 2)));
    EXPECT_EQ(QFileInfo(file).fileName(), QStringLiteral("take.wav"));
}

TEST(StatusBar, TheWindowGrowsByItsHeightAndNeverShrinksBelowTheForm) {
    WindowRig rig;
    TForm1& form = rig.open();
    form.show();
    ProcessMessages();
    const int menu = form.menuBar()->height();
    const int bar = form.statusBar()->height();
    EXPECT_EQ(bar, StatusLine::heightFor(0));
    EXPECT_EQ(form.centralWidget()->size(), QSize(450, 385));
    EXPECT_EQ(form.size(), QSize(450, menu + 385 + bar));

    form.resize(200, 150);
    ProcessMessages();
    EXPECT_EQ(form.size(), QSize(450, menu + 385 + bar));
    EXPECT_GE(form.minimumWidth(), 450);
    EXPECT_GE(form.minimumHeight(), menu + 385 + bar);
    EXPECT_EQ(form.centralWidget()->size(), QSize(450, 385));
}

TEST(StatusBar, TheSoundFallbackIsToldInTheBarAndTitleAsLongAsItLasts) {
    WindowRig rig;
    TForm1& form = rig.open();
    form.show();
    ProcessMessages();
    const int before = form.height();
    form.showSoundFallback();
    ProcessMessages();
    EXPECT_EQ(rig.inspect().notices(), QStringList{kFallback});
    EXPECT_TRUE(form.windowTitle().contains(kFallback)) << form.windowTitle().toStdString();
    // A row more in the bar, the form's client area as designed.
    EXPECT_EQ(form.height(), before + StatusLine::kRowHeight);
    EXPECT_EQ(form.centralWidget()->size(), QSize(450, 385));

    rig.chooseFile("tone.wav");
    WindowRig::press(form.BitBtn1);
    rig.deliverBlocks(2);
    WindowRig::press(form.BitBtn3);
    EXPECT_EQ(rig.inspect().notices(), QStringList{kFallback});
    EXPECT_TRUE(rig.inspect().status().startsWith(QStringLiteral("Idle"))) << rig.inspect().status().toStdString();
}

TEST(StatusBar, ASettingsFilePutAsideIsToldOnceUntilTheFirstCapture) {
    WindowRig rig;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(rig.registryPath()).absolutePath()));
    putFile(rig.registryPath(), "garbage\n");
    putFile(rig.registryPath() + QStringLiteral(".broken"), "an older broken file");
    TForm1& form = rig.open();
    ASSERT_EQ(rig.inspect().notices().size(), 1);
    EXPECT_TRUE(rig.inspect().notices().constFirst().contains(QStringLiteral("registry.reg.broken")))
        << rig.inspect().notices().constFirst().toStdString();
    EXPECT_EQ(rig.inspect().status(), QStringLiteral("Idle"));

    form.RadioButton3->setChecked(true);
    WindowRig::press(form.BitBtn4);
    EXPECT_TRUE(rig.inspect().notices().isEmpty());
    EXPECT_EQ(rig.inspect().status(), QStringLiteral("Monitoring"));
}

TEST(StatusBar, AnOlderCopyOfABrokenSettingsFileIsNotToldAgain) {
    WindowRig rig;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(rig.registryPath()).absolutePath()));
    putFile(rig.registryPath() + QStringLiteral(".broken"), "garbage\n");
    rig.open();
    EXPECT_TRUE(rig.inspect().notices().isEmpty());
}

}  // namespace
