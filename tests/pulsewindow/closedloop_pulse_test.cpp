// The level control in a closed loop on a real sound server: the main window monitors a float32 pipe source
// fed a sine at +14 dBFS (a microphone whose gain sits ahead of its converter), in "Down only", with that
// source as meter and as level-control line. The server applies the source volume to the floats before it
// converts them to the 16-bit stream we record, so the clipped runs in our blocks stop only once the volume
// has come down far enough. Meanwhile a volume set with pactl must come back onto the sliders.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <vector>

#include "bitbtn.h"
#include "fragmentlevel.h"
#include "gainbird1.h"
#include "pulsetest.h"
#include "sliders.h"
#include "windowrig.h"

using namespace pulsetest;

namespace {

constexpr const char* kFloatSource = "gainbird_test_f32";
constexpr const char* kFloatDescription = "Gainbird_Test_Float";

struct Block {
    qint64 atMs;
    bool clipped;
};

// When the last block with a clipped run came; -1 when none did.
template <typename Blocks>
qint64 lastClippedAt(const Blocks& blocks) {
    qint64 last = -1;
    for (const auto& block : blocks) {
        if (block.clipped) {
            last = block.atMs;
        }
    }
    return last;
}

level::Volumes volumesOf(TForm1& form) {
    const FormInspector inspect{form};
    return {inspect.volleft(), inspect.volright()};
}

int itemContaining(const QComboBox* list, const char* text) {
    for (int i = 0; i < list->count(); ++i) {
        if (list->itemText(i).contains(QLatin1String(text))) {
            return i;
        }
    }
    return -1;
}

class PulseClosedLoop : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(config.isValid());
        const QString fifo = qEnvironmentVariable("GAINBIRD_TEST_DIR") + QStringLiteral("/f32");
        module = pactl({QStringLiteral("load-module"), QStringLiteral("module-pipe-source"),
                        QStringLiteral("source_name=%1").arg(QLatin1String(kFloatSource)),
                        QStringLiteral("file=%1").arg(fifo), QStringLiteral("format=float32le"),
                        QStringLiteral("rate=44100"), QStringLiteral("channels=2"),
                        QStringLiteral("channel_map=front-left,front-right"),
                        QStringLiteral("source_properties='device.description=%1 session.suspend-timeout-seconds=0'")
                            .arg(QLatin1String(kFloatDescription))})
                     .trimmed();
        ASSERT_FALSE(module.isEmpty());
        feeder.setProcessChannelMode(QProcess::MergedChannels);
        feeder.start(
            QStringLiteral("python3"),
            QStringList{QStringLiteral(GAINBIRD_FLOAT_FEEDER), fifo, QStringLiteral("44100")} + feederOptions());
        ASSERT_TRUE(feeder.waitForStarted(10000));
        ASSERT_TRUE(waitFor(
            [this] {
                feeder.waitForReadyRead(10);
                fed += feeder.readAll();
                return fed.contains("feeding");
            },
            30s))
            << "the float feeder does not feed: " << fed.toStdString();
        // WirePlumber may restore a volume it stored: start from full volume, not muted.
        pactl({QStringLiteral("set-source-volume"), QLatin1String(kFloatSource), QStringLiteral("65536")});
        pactl({QStringLiteral("set-source-mute"), QLatin1String(kFloatSource), QStringLiteral("0")});

        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        sound = connectService();
        ASSERT_TRUE(sound);
        form = std::make_unique<TForm1>(*sound, prompts, help);
        ProcessMessages();
        ASSERT_TRUE(prompts.shown.empty()) << prompts.shown.front().text.toStdString();
    }

    void TearDown() override {
        form.reset();
        sound.reset();
        qunsetenv("XDG_CONFIG_HOME");
        feeder.kill();
        feeder.waitForFinished(5000);
        if (!module.isEmpty()) {
            pactl({QStringLiteral("unload-module"), module});
        }
    }

    // What the feeder plays: by default a 100 Hz sine at +14 dBFS.
    [[nodiscard]] virtual QStringList feederOptions() const {
        return {QStringLiteral("--amplitude"), QStringLiteral("5.0"), QStringLiteral("--frequency"),
                QStringLiteral("100")};
    }

    // Chooses the float source as meter, record device and level-control line, as a person picking the items.
    void chooseFloatSource() {
        const int meter = itemContaining(form->ComboBox1, kFloatDescription);
        const int device = itemContaining(form->ComboBox2, kFloatDescription);
        const int line = itemContaining(form->ComboBox3, kFloatDescription);
        ASSERT_GE(meter, 0);
        ASSERT_GE(device, 0);
        ASSERT_GE(line, 0);
        form->ComboBox1->setCurrentIndex(meter);
        form->ComboBox1Change(form->ComboBox1);
        form->ComboBox2->setCurrentIndex(device);
        form->ComboBox2Change(form->ComboBox2);
        form->ComboBox3->setCurrentIndex(line);
        form->ComboBox3Change(form->ComboBox3);
        ProcessMessages();
    }

    QTemporaryDir config;
    QString module;
    QProcess feeder;
    QByteArray fed;
    std::unique_ptr<PulseService> sound;
    ScriptedPrompts prompts;
    WinHelpService help{QStringLiteral("gainbird.hlp")};
    std::unique_ptr<TForm1> form;
};

TEST_F(PulseClosedLoop, DownOnlyStopsTheClippingAndPactlShowsOnTheSliders) {
    chooseFloatSource();
    ASSERT_EQ(volumesOf(*form), (level::Volumes{65535, 65535}));
    ASSERT_TRUE(form->RadioButton4->isChecked());

    QElapsedTimer clock;
    std::vector<Block> blocks;
    auto handler = form->Audio1->OnRecord;
    form->Audio1->OnRecord = [&](QObject* sender, char* LP, char* RP, WORD size) {
        handler(sender, LP, RP, size);
        blocks.push_back({clock.elapsed(),
                          form->Label1->text() != QStringLiteral("0") || form->Label12->text() != QStringLiteral("0")});
    };
    clock.start();
    form->BitBtn4->click();
    ASSERT_TRUE(form->Timer1->isActive()) << "monitoring did not start";

    // Settled: two seconds of blocks without a clipped run after the last one that had any.
    const auto lastClipMs = [&] { return lastClippedAt(blocks); };
    // PipeWire can take many seconds before a new record stream delivers its first block.
    ASSERT_TRUE(waitFor([&] { return !blocks.empty(); }, 60s)) << "no blocks arrived";
    const bool settled = waitFor(
        [&] {
            const qint64 last = lastClipMs();
            return last >= 0 && blocks.back().atMs - last >= 2000;
        },
        30s);
    ASSERT_TRUE(blocks.front().clipped) << "the input must clip at full volume";
    ASSERT_TRUE(settled) << "the blocks still clip after 30 s";
    // Measured from the first block: how soon a server starts to deliver is not the level control's doing
    // (PipeWire may hold the first seconds back and hand them over at once).
    const qint64 firstMs = blocks.front().atMs;
    const qint64 stoppedMs = lastClipMs() - firstMs;
    const level::Volumes volume = volumesOf(*form);
    // Each block lowers the volume once (0.9 while the runs are long): about six blocks of 186 ms from full
    // volume. PipeWire's pulse server hands the capture over in bursts, at times after stalls of seconds, and a
    // burst lowers the volume only once.
    EXPECT_LT(stoppedMs, serverKind() == QLatin1String("pulseaudio") ? 3000 : 10000);
    std::printf("%s: first block after %lld ms; clipping stopped %lld ms after it; volume %u/%u (%s)\n",
                serverKind().toStdString().c_str(), static_cast<long long>(firstMs), static_cast<long long>(stoppedMs),
                static_cast<unsigned>(volume.left), static_cast<unsigned>(volume.right),
                pactl({QStringLiteral("get-source-volume"), QLatin1String(kFloatSource)})
                    .section(QLatin1Char('\n'), 0, 0)
                    .simplified()
                    .toStdString()
                    .c_str());
    RecordProperty("clipping_stopped_after_ms", static_cast<int>(stoppedMs));
    // +14 dBFS needs the gain below 0.1996: (v / 65535)^3 < 0.1996 below v = 38300.
    EXPECT_LT(volume.left, 38300);
    EXPECT_GT(volume.left, 20000) << "the volume fell much further than the clipping needed";

    // Another program turns the source down to 30 %: the sliders follow, and the ticks keep that volume.
    pactl({QStringLiteral("set-source-volume"), QLatin1String(kFloatSource), QStringLiteral("19661")});
    const WORD expected = 19661;  // raw 19661 x 65535 / 65536 = 19660.7
    ASSERT_TRUE(waitFor(
        [&] {
            return volumesOf(*form) == level::Volumes{expected, expected};
        },
        10s))
        << "the sliders show " << form->TrackBar1->value();
    EXPECT_EQ(form->TrackBar1->value(), 70);
    EXPECT_EQ(form->TrackBar2->value(), 70);
    waitFor([] { return false; }, 500ms);
    EXPECT_EQ(rawVolumes(pactl({QStringLiteral("get-source-volume"), QLatin1String(kFloatSource)})),
              (std::vector<unsigned>{19661, 19661}));

    form->BitBtn4->click();
    EXPECT_TRUE(prompts.shown.empty());
}

// "A&uto" on the same loop: 20 s of white noise at -50 dBFS (a quiet room) from 70 %, then a 100 Hz sine at
// +15 dBFS. The noise must leave the volume alone, the sine's clipping must stop within a second, and the choice
// must come back after "Save" and a new start.
class PulseAutoLoop : public PulseClosedLoop {
protected:
    [[nodiscard]] QStringList feederOptions() const override {
        return {QStringLiteral("--amplitude"),   QStringLiteral("5.62"),
                QStringLiteral("--frequency"),   QStringLiteral("100"),
                QStringLiteral("--noise-first"), QStringLiteral("20"),
                QStringLiteral("--noise-db"),    QStringLiteral("-50")};
    }
};

struct AutoBlock {
    qint64 atMs;
    bool clipped;
    bool loud;  // a sample above -20 dBFS: the sine has begun, even where its first run is still open
    level::Volumes volume;
};

// Whether a block (16-bit stereo, as the window records here) holds a sample above -20 dBFS. The noise stays far
// below that, while the sine's first samples pass it before its first clipped run has ended, which the clip
// counter needs to count it.
bool holdsALoudSample(const char* block, WORD bytes) {
    constexpr double kMinus20Dbfs = 0.1;
    return level::measureFragment(block, bytes / 4, level::ChannelLayout::Stereo, level::SampleSize::Bits16).peak >
           kMinus20Dbfs;
}

TEST_F(PulseAutoLoop, AutoLeavesNoiseAloneStopsTheClippingWithinASecondAndIsKeptBySave) {
    pactl({QStringLiteral("set-source-volume"), QLatin1String(kFloatSource), QStringLiteral("45875")});  // 70 %
    chooseFloatSource();
    const WORD start = 45874;  // raw 45875 x 65535 / 65536
    ASSERT_TRUE(waitFor([&] { return volumesOf(*form) == level::Volumes{start, start}; }, 10s));
    form->RadioButton6->setChecked(true);

    QElapsedTimer clock;
    std::vector<AutoBlock> blocks;
    auto handler = form->Audio1->OnRecord;
    form->Audio1->OnRecord = [&](QObject* sender, char* LP, char* RP, WORD size) {
        handler(sender, LP, RP, size);
        blocks.push_back({clock.elapsed(),
                          form->Label1->text() != QStringLiteral("0") || form->Label12->text() != QStringLiteral("0"),
                          LP != nullptr && holdsALoudSample(LP, size), volumesOf(*form)});
    };
    clock.start();
    form->BitBtn4->click();
    ASSERT_TRUE(form->Timer1->isActive()) << "monitoring did not start";
    ASSERT_TRUE(waitFor([&] { return !blocks.empty(); }, 60s)) << "no blocks arrived";
    const auto firstClip = [&]() -> const AutoBlock* {
        for (const AutoBlock& block : blocks) {
            if (block.clipped) {
                return &block;
            }
        }
        return nullptr;
    };
    ASSERT_TRUE(waitFor([&] { return firstClip() != nullptr; }, 60s)) << "the sine never clipped";
    const qint64 clipFromMs = firstClip()->atMs;

    // The noise: every block before the sine's first loud sample came at the starting volume. A block whose
    // last samples begin the sine may be cut at once, before its clipped run has ended and been counted.
    const qint64 noiseMs = clipFromMs - blocks.front().atMs;
    EXPECT_GE(noiseMs, 5000) << "too little of the noise reached the window to tell";
    for (const AutoBlock& block : blocks) {
        if (block.loud || block.atMs >= clipFromMs) {
            break;
        }
        EXPECT_EQ(block.volume, (level::Volumes{start, start})) << "on noise, at " << block.atMs << " ms";
    }

    const auto lastClipMs = [&] { return lastClippedAt(blocks); };
    ASSERT_TRUE(waitFor([&] { return blocks.back().atMs - lastClipMs() >= 2000; }, 30s))
        << "the blocks still clip after 30 s";
    const qint64 stoppedMs = lastClipMs() - clipFromMs;
    const level::Volumes volume = volumesOf(*form);
    std::printf(
        "%s, Auto: %lld ms of noise, volume unchanged; clipping stopped %lld ms after the sine's first "
        "clipped block; volume %u/%u\n",
        serverKind().toStdString().c_str(), static_cast<long long>(noiseMs), static_cast<long long>(stoppedMs),
        static_cast<unsigned>(volume.left), static_cast<unsigned>(volume.right));
    RecordProperty("auto_clipping_stopped_after_ms", static_cast<int>(stoppedMs));
    // PipeWire's pulse server may hand the capture over in bursts after stalls of seconds; a burst captured
    // before the cut clips whatever the control does.
    EXPECT_LE(stoppedMs, serverKind() == QLatin1String("pulseaudio") ? 1000 : 5000);
    // +15 dBFS needs the gain below 0.178: (v / 65535)^3 < 0.178 below v = 36870.
    EXPECT_LT(volume.left, 36870);
    EXPECT_GT(volume.left, 12000) << "the volume fell much further than the clipping needed";
    form->BitBtn4->click();

    form->Sichern2->trigger();
    form.reset();
    form = std::make_unique<TForm1>(*sound, prompts, help);
    ProcessMessages();
    EXPECT_TRUE(form->RadioButton6->isChecked()) << "Auto is kept by Save and a new start";
    EXPECT_TRUE(prompts.shown.empty());
}

}  // namespace
