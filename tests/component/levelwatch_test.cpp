// gainbird-rec's level control and meter on the virtual card with a hand-stepped clock: a recorder captures
// blocks of 0.1 s, every block's clipped runs reach the watch, and the watch's ticks act on a real mixer line.
//
// The card: input 0 loops a clip of one block; mixer 0's destination 0 meters it (peak meter only, so the
// level never changes what is recorded and every block clips alike); its source 1 is the level-control line
// (volume and mute, bound to nothing).
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Audio.h"
#include "alcexamples.h"
#include "hiddenwindow.h"
#include "levelwatch.h"
#include "virtualcard.h"

using std::chrono::milliseconds;

namespace {

constexpr WORD kBlockFrames = kAlcExampleRate / 10;
constexpr UINT kMixer = 0;
constexpr MixerLineAddress kMeterLine{kMixer, 0, 0};
constexpr MixerLineAddress kControlLine{kMixer, 0, 1};

// One block of stereo frames: the left channel starts with a run of `run` clipped samples ended by a 0, the
// rest is silence.
std::vector<std::int16_t> clipWithLeftRun(int run) {
    std::vector<std::int16_t> samples(2u * kBlockFrames, 0);
    for (int f = 0; f < run; ++f) {
        samples[2u * static_cast<unsigned>(f)] = 32767;
    }
    return samples;
}

VirtualCardDescription card(std::vector<std::int16_t> clip, DWORD left, DWORD right, DWORD mute) {
    VirtualCardDescription description;
    VirtualInput input;
    input.name = "Test In";
    input.signal.kind = VirtualSignal::Kind::Samples;
    input.signal.samples = std::move(clip);
    input.signal.sampleChannels = 2;
    description.inputs.push_back(input);
    VirtualOutput output;
    output.name = "Test In";
    description.outputs.push_back(output);

    VirtualMixer mixer;
    mixer.name = "Test Mixer";
    VirtualDestination recording;
    recording.line.name = "Recording";
    recording.line.componentType = MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
    recording.line.input = 0;
    recording.line.controls = {{VirtualControl::Type::PeakMeter, {}, {}}};
    VirtualLine level;
    level.name = "Level";
    level.controls = {{VirtualControl::Type::Volume, {}, {left, right}}, {VirtualControl::Type::Mute, {}, {mute}}};
    recording.sources.push_back(level);
    mixer.destinations.push_back(recording);
    description.mixers.push_back(mixer);
    return description;
}

struct WatchRig {
    WatchRig(std::vector<std::int16_t> clip, AlcMode mode, DWORD left, DWORD right, bool restore = false,
             DWORD mute = 0)
        : card(::card(std::move(clip), left, right, mute), VirtualCard::ClockMode::Manual),
          audio(nullptr, card),
          log(std::tmpfile(), &std::fclose) {
        options.device = 0;
        options.rate = kAlcExampleRate;
        options.file = dir.filePath(QStringLiteral("take.wav"));
        options.level.alc = mode;
        options.level.meter = kMeterLine;
        options.level.control = kControlLine;
        options.level.restoreVolume = restore;
        QString error;
        watch = LevelWatch::create(card, options, log.get(), LevelWatch::Pace::Manual, &error);
        EXPECT_NE(watch, nullptr) << error.toStdString();
    }

    // Starts recording, as gainbird-rec does, and the watch with it.
    void start() {
        TRecorder& recorder = audio.Recorder();
        audio.SetAudioDeviceID(0);
        recorder.SetBitsPerSample(TBPS::_16);
        recorder.SetChannels(TChannels::Stereo);
        recorder.SetSampleRate(kAlcExampleRate);
        recorder.SetNoSamples(kBlockFrames);
        audio.OnRecord = [this](QObject*, char* block, char*, WORD bytes) { watch->blockWritten(block, bytes); };
        ASSERT_TRUE(recorder.RecordToFile(options.file)) << audio.FErrorText.toStdString();
        ASSERT_TRUE(recorder.Start()) << audio.FErrorText.toStdString();
        watch->recordingStarted();
    }

    // Steps the card's clock and the watch's together, 25 ms at a time, delivering the blocks in between.
    void runTo(milliseconds end) {
        while (now < end) {
            now += LevelControl::kTick;
            card.advance(LevelControl::kTick);
            ProcessMessages();
            watch->advanceTo(now);
        }
    }

    [[nodiscard]] std::vector<DWORD> lineVolume() const {
        return card.controlValue(kMixer, card.controlId(kMixer, 0, 1, 0));
    }
    [[nodiscard]] std::vector<DWORD> lineMute() const {
        return card.controlValue(kMixer, card.controlId(kMixer, 0, 1, 1));
    }
    void holdMeterPeak(DWORD peak) { card.setControlValue(kMixer, card.controlId(kMixer, 0, 0, 0), {peak, 0}); }

    [[nodiscard]] std::string logText() const {
        std::fflush(log.get());
        std::rewind(log.get());
        std::string text;
        for (int c = std::fgetc(log.get()); c != EOF; c = std::fgetc(log.get())) {
            text.push_back(static_cast<char>(c));
        }
        return text;
    }

    QTemporaryDir dir;
    VirtualCard card;
    TAudio audio;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> log;
    RecOptions options;
    std::unique_ptr<LevelWatch> watch;
    milliseconds now{0};
};

}  // namespace

class DownOnlyTick : public ::testing::TestWithParam<AlcReductionExample> {};

// The first block (0.1 s) carries the total; the tick at 0.1 s turns the left channel down by its factor, clears
// the totals and writes both channels to the line.
TEST_P(DownOnlyTick, TurnsTheLineDownByTheFactorOfTheTotal) {
    const AlcReductionExample& example = GetParam();
    WatchRig rig(clipWithLeftRun(example.total), AlcMode::DownOnly, kAlcExampleVolume, kAlcExampleVolume);
    rig.start();
    rig.runTo(milliseconds(75));
    EXPECT_EQ(rig.lineVolume(), (std::vector<DWORD>{kAlcExampleVolume, kAlcExampleVolume}));
    rig.runTo(milliseconds(100));
    EXPECT_EQ(rig.lineVolume(), (std::vector<DWORD>{example.expected, kAlcExampleVolume}));
    EXPECT_EQ(rig.watch->control().volumes(), (level::Volumes{example.expected, kAlcExampleVolume}));
    EXPECT_EQ(rig.watch->control().totals(), (level::BlockRuns{0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Examples, DownOnlyTick, ::testing::ValuesIn(kAlcReductionExamples),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(LevelWatchLog, PrintsEveryChangeWithTimeVolumesAndTotals) {
    WatchRig rig(clipWithLeftRun(50), AlcMode::DownOnly, kAlcExampleVolume, kAlcExampleVolume);
    rig.start();
    rig.runTo(milliseconds(200));
    const std::string log = rig.logText();
    // Beside each raw value its per cent of 65535 and the gain the virtual card applies, 20 log10(v / 65535).
    EXPECT_NE(log.find("0:00:00.100 volume 50000/50000 (76.3 %, -2.4 dB) -> 45000/50000 (68.7/76.3 %, -3.3/-2.4 dB) "
                       "(clipped-run totals 50/0)\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("0:00:00.200 volume 45000/50000 (68.7/76.3 %, -3.3/-2.4 dB) -> 40500/50000 (61.8/76.3 %, "
                       "-4.2/-2.4 dB) (clipped-run totals 50/0)\n"),
              std::string::npos)
        << log;
}

TEST(LevelWatchOff, WritesNothingAndLetsTheTotalsGrow) {
    WatchRig rig(clipWithLeftRun(50), AlcMode::Off, kAlcExampleVolume, kAlcExampleVolume);
    rig.start();
    rig.runTo(milliseconds(300));
    EXPECT_EQ(rig.card.callCount("mixerSetControlDetails"), 0u);
    EXPECT_EQ(rig.lineVolume(), (std::vector<DWORD>{kAlcExampleVolume, kAlcExampleVolume}));
    EXPECT_EQ(rig.watch->control().totals(), (level::BlockRuns{150, 0}));
}

TEST(LevelWatchDownOnly, KeepsTheLinesMuteStateWhenItWrites) {
    WatchRig rig(clipWithLeftRun(50), AlcMode::DownOnly, kAlcExampleVolume, kAlcExampleVolume, false, 1);
    rig.start();
    rig.runTo(milliseconds(100));
    EXPECT_EQ(rig.lineVolume(), (std::vector<DWORD>{45000, kAlcExampleVolume}));
    EXPECT_EQ(rig.lineMute(), std::vector<DWORD>{1});
}

class UpDownRaise : public ::testing::TestWithParam<AlcRaiseExample> {};

TEST_P(UpDownRaise, StepsUpFromFiveAndAHalfSecondsThenEveryHalfSecond) {
    const AlcRaiseExample& example = GetParam();
    WatchRig rig(clipWithLeftRun(0), AlcMode::UpDown, example.left, example.right);
    rig.start();
    rig.runTo(milliseconds(5475));
    EXPECT_EQ(rig.lineVolume(), (std::vector<DWORD>{example.left, example.right}));
    rig.runTo(milliseconds(5500));
    EXPECT_EQ(rig.lineVolume(), (std::vector<DWORD>{example.afterFirstStep[0], example.afterFirstStep[1]}));
    rig.runTo(milliseconds(6000));
    EXPECT_EQ(rig.lineVolume(), (std::vector<DWORD>{example.afterSecondStep[0], example.afterSecondStep[1]}));
    rig.runTo(milliseconds(6500));
    EXPECT_EQ(rig.lineVolume(), (std::vector<DWORD>{example.afterThirdStep[0], example.afterThirdStep[1]}));
}

INSTANTIATE_TEST_SUITE_P(Examples, UpDownRaise, ::testing::ValuesIn(kAlcRaiseExamples),
                         [](const auto& param) { return std::string(param.param.name); });

struct HoldCase {
    const char* name;
    DWORD peak;
    int firstRiseMs;
};

class UpDownHold : public ::testing::TestWithParam<HoldCase> {};

// A peak held by the meter at 1 s is read by the tick at 1 s: above 26000 it restarts the hold there.
TEST_P(UpDownHold, RestartsOnlyOnAPeakAbove26000) {
    const HoldCase& c = GetParam();
    WatchRig rig(clipWithLeftRun(0), AlcMode::UpDown, 60000, 60000);
    rig.start();
    rig.runTo(milliseconds(975));
    rig.holdMeterPeak(c.peak);
    rig.runTo(milliseconds(c.firstRiseMs - 25));
    EXPECT_EQ(rig.lineVolume(), (std::vector<DWORD>{60000, 60000}));
    rig.runTo(milliseconds(c.firstRiseMs));
    EXPECT_EQ(rig.lineVolume(), (std::vector<DWORD>{60300, 60300}));
}

INSTANTIATE_TEST_SUITE_P(Peaks, UpDownHold,
                         ::testing::Values(HoldCase{"peak26000KeepsTheHold", 26000, 5500},
                                           HoldCase{"peak26001RestartsIt", 26001, 6500}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(LevelWatchRestore, PutsTheVolumeAndMuteBackWhenItFinishes) {
    WatchRig rig(clipWithLeftRun(50), AlcMode::DownOnly, 50000, 40000, true, 1);
    rig.start();
    rig.runTo(milliseconds(300));
    ASSERT_EQ(rig.lineVolume(), (std::vector<DWORD>{36450, 40000}));
    rig.card.setControlValue(kMixer, rig.card.controlId(kMixer, 0, 1, 1), {0});
    rig.watch.reset();
    EXPECT_EQ(rig.lineVolume(), (std::vector<DWORD>{50000, 40000}));
    EXPECT_EQ(rig.lineMute(), std::vector<DWORD>{1});
}

// Auto cuts at the first clipped fragment, once for what the line still delivers at the old volume, logs one
// line per change, keeps the balance, and puts the line back at the end.
TEST(LevelWatchAuto, CutsAtOnceLogsEachChangeAndRestores) {
    WatchRig rig(clipWithLeftRun(50), AlcMode::Auto, 50000, 40000, true);
    rig.start();
    rig.runTo(milliseconds(100));
    const std::vector<DWORD> cut = rig.lineVolume();
    ASSERT_LT(cut[0], 50000u);
    EXPECT_NEAR(static_cast<double>(cut[1]) / cut[0], 40000.0 / 50000.0, 0.001);
    const auto changes = [&rig] {
        const std::string text = rig.logText();
        int lines = 0;
        for (std::size_t at = text.find(" volume "); at != std::string::npos; at = text.find(" volume ", at + 1)) {
            ++lines;
        }
        return lines;
    };
    EXPECT_EQ(changes(), 1) << rig.logText();
    EXPECT_NE(rig.logText().find("(clipped about "), std::string::npos) << rig.logText();
    // The next block clips as the first did (this line is bound to nothing): it still counts as settling.
    rig.runTo(milliseconds(150));
    EXPECT_EQ(rig.lineVolume(), cut);
    // Later blocks that still clip are cut again, each with its line.
    rig.runTo(milliseconds(1000));
    EXPECT_LT(rig.lineVolume()[0], cut[0]);
    const int logged = changes();
    EXPECT_GT(logged, 1);
    rig.watch->finish();
    EXPECT_EQ(rig.lineVolume(), (std::vector<DWORD>{50000, 40000}));
    EXPECT_NE(rig.logText().find("put back to 50000/40000"), std::string::npos) << rig.logText();
}

struct BindCase {
    const char* name;
    std::optional<MixerLineAddress> meter;
    std::optional<MixerLineAddress> control;
    const char* error;
};

class LevelWatchBind : public ::testing::TestWithParam<BindCase> {};

// Lines that cannot serve are refused before anything is recorded, each with its reason.
TEST_P(LevelWatchBind, RefusesALineThatCannotServe) {
    const BindCase& c = GetParam();
    VirtualCard sound(card(clipWithLeftRun(0), 50000, 50000, 0), VirtualCard::ClockMode::Manual);
    RecOptions options;
    options.device = 0;
    options.level.alc = AlcMode::DownOnly;
    options.level.meter = c.meter;
    options.level.control = c.control;
    QString error;
    EXPECT_EQ(LevelWatch::create(sound, options, stderr, LevelWatch::Pace::Manual, &error), nullptr);
    EXPECT_EQ(error.toStdString(), c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LevelWatchBind,
    ::testing::Values(BindCase{"noSuchMixer", MixerLineAddress{1, 0, 0}, kControlLine,
                               "--meter 1:0:0: there is no mixer 1 (gainbird-info lists the mixers and their lines)"},
                      BindCase{"noSuchLine", kMeterLine, MixerLineAddress{0, 0, 2},
                               "--control 0:0:2: mixer 0 (Test Mixer) has no line 0/2 (gainbird-info lists its lines)"},
                      BindCase{"meterWithoutPeakMeter", kControlLine, kControlLine,
                               "--meter 0:0:1: line 0/1 (Level) of mixer 0 has no peak meter"},
                      BindCase{"controlWithoutVolume", kMeterLine, kMeterLine,
                               "--control 0:0:0: line 0/0 (Recording) of mixer 0 has no volume control"}),
    [](const auto& param) { return std::string(param.param.name); });

// The card binds destination 0 to input 0, so without --meter and --control both are that line; it has no volume
// control, so the level control is refused there.
TEST(LevelWatchBindDefault, TakesTheRecordedDevicesOwnLine) {
    VirtualCard sound(card(clipWithLeftRun(0), 50000, 50000, 0), VirtualCard::ClockMode::Manual);
    RecOptions options;
    options.device = 0;
    options.level.alc = AlcMode::DownOnly;
    QString error;
    EXPECT_EQ(LevelWatch::create(sound, options, stderr, LevelWatch::Pace::Manual, &error), nullptr);
    EXPECT_EQ(error.toStdString(), "--control 0:0:0: line 0/0 (Recording) of mixer 0 has no volume control");
    options.level.control = kControlLine;
    EXPECT_NE(LevelWatch::create(sound, options, stderr, LevelWatch::Pace::Manual, &error), nullptr)
        << error.toStdString();
}

TEST(LevelWatchBindDefault, AsksForTheLineWhenTheServiceDoesNotPairIt) {
    VirtualCardDescription description = card(clipWithLeftRun(0), 50000, 50000, 0);
    description.mixers[0].destinations[0].line.input.reset();
    VirtualCard sound(description, VirtualCard::ClockMode::Manual);
    RecOptions options;
    options.device = 0;
    options.level.alc = AlcMode::UpDown;
    QString error;
    EXPECT_EQ(LevelWatch::create(sound, options, stderr, LevelWatch::Pace::Manual, &error), nullptr);
    EXPECT_EQ(error.toStdString(),
              "--alc updown needs a peak meter to watch, and the sound service does not tell which mixer line "
              "belongs to the recorded device: name one with --meter MIXER:DEST:SOURCE (gainbird-info lists the "
              "lines)");
}
