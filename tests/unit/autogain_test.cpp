// The decisions of the level control "auto", fragment by fragment: the overshoot read from clipped samples, the
// cut in one step and its settling, voice activity, and the closed loop with a server that shows a change only
// some fragments later.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <random>
#include <vector>

#include "autogain.h"
#include "fragmentlevel.h"
#include "voiceactivity.h"
#include "volumelaw.h"

namespace {

using level::AutoGain;
using Kind = AutoGain::Step::Kind;

constexpr int kRate = 44100;
constexpr int kFragmentFrames = kRate / 100;
constexpr int kSecond = 100;  // fragments

double fromDb(double db) {
    return std::pow(10.0, db / 20.0);
}

// 10 ms of a 100 Hz sine (one period) of amplitude `amplitude` (1.0 = full scale), converted to 16-bit stereo
// samples as a sound server converts its floats: clamped at the edges.
std::vector<char> sineFragment(double amplitude) {
    std::vector<char> bytes;
    for (int n = 0; n < kFragmentFrames; ++n) {
        const double value = amplitude * std::sin(2.0 * std::numbers::pi * n / kFragmentFrames) * 32768.0;
        const auto sample = static_cast<std::int16_t>(std::clamp(std::lround(value), -32768L, 32767L));
        for (int channel = 0; channel < 2; ++channel) {
            bytes.push_back(static_cast<char>(sample & 0xff));
            bytes.push_back(static_cast<char>((sample >> 8) & 0xff));
        }
    }
    return bytes;
}

level::FragmentLevel measuredSine(double amplitude) {
    const std::vector<char> bytes = sineFragment(amplitude);
    return level::measureFragment(bytes.data(), kFragmentFrames, level::ChannelLayout::Stereo,
                                  level::SampleSize::Bits16);
}

// A fragment of a signal that does not clip: peak and RMS in dBFS.
level::FragmentLevel quietFragment(double peakDb, double rmsDb) {
    level::FragmentLevel fragment;
    fragment.samples = 2 * kFragmentFrames;
    fragment.peak = fromDb(peakDb);
    fragment.meanSquare = fromDb(rmsDb) * fromDb(rmsDb);
    return fragment;
}

// What a source produces in one fragment, before the volume: a sine-like burst at `peakDb` (may lie above full
// scale) with an RMS 12 dB below its peak, or noise, or nothing.
struct SourceFragment {
    double peakDb;
    double rmsDb;
};

// The control in a loop with a server that applies a volume change `latency` fragments after it was made, and
// turns what lies above full scale into clipped samples as a sine's would be.
class Loop {
public:
    Loop(double volumeDb, int latency) : m_gain(volumeDb), m_latency(latency) {
        m_applied.assign(static_cast<std::size_t>(latency) + 1, volumeDb);
    }

    AutoGain::Step play(const SourceFragment& source) {
        const double volumeDb = m_applied.front();
        m_applied.erase(m_applied.begin());
        const double peakDb = source.peakDb + volumeDb;
        level::FragmentLevel fragment = quietFragment(std::min(peakDb, 0.0), source.rmsDb + volumeDb);
        if (peakDb > 0.0) {
            const double share = 1.0 - 2.0 / std::numbers::pi * std::asin(fromDb(-peakDb));
            fragment.clipped = static_cast<int>(share * fragment.samples);
        }
        lastPeakDb = peakDb;
        clipped += fragment.clipped;
        if (fragment.clipped > 0) {
            lastClipped = fragments;
        }
        ++fragments;
        const AutoGain::Step step = m_gain.hear(fragment);
        m_applied.push_back(m_gain.volumeDb());
        steps.push_back(step);
        return step;
    }

    [[nodiscard]] int count(Kind kind) const {
        int n = 0;
        for (const AutoGain::Step& step : steps) {
            n += step.kind == kind ? 1 : 0;
        }
        return n;
    }

    AutoGain m_gain;
    int m_latency;
    std::vector<double> m_applied;
    std::vector<AutoGain::Step> steps;
    int fragments = 0;
    int clipped = 0;
    std::optional<int> lastClipped;
    double lastPeakDb = -200.0;
};

// Speech-like: 400 ms of voice (peaks at `peakDb`, varying by up to 3 dB) and 200 ms between words at `gapDb`,
// in sentences of 3 s with 2 s of pause at `gapDb`.
SourceFragment speech(int fragment, double peakDb, double gapDb) {
    const int inSentence = fragment % (5 * kSecond);
    const bool word = inSentence < 3 * kSecond && fragment % 60 < 40;
    if (!word) {
        return {gapDb + 10.0, gapDb};
    }
    const double wobble = -3.0 * ((fragment / 60) % 4) / 3.0;
    return {peakDb + wobble, peakDb + wobble - 12.0};
}

}  // namespace

// A sine of amplitude A clips in the share 1 - 2/pi asin(1/A) of its samples: measured in a real 16-bit fragment,
// the share gives back A in dB.
TEST(AutoGainOvershoot, ReadsTheHeightAboveFullScaleFromASineFragment) {
    for (const double db : {1.0, 3.0, 6.0, 10.0, 15.0, 20.0}) {
        const level::FragmentLevel fragment = measuredSine(fromDb(db));
        EXPECT_NEAR(AutoGain::overshootDb(fragment.clippedShare()), db, 0.5) << db << " dB";
    }
    EXPECT_EQ(AutoGain::overshootDb(0.0), 0.0);
    EXPECT_EQ(AutoGain::overshootDb(1.0), AutoGain::kMostOvershootDb);
}

// Speech and drums clip in bursts: one half-wave of a 250 Hz tone `db` above full scale, 88 samples long,
// starting `at` frames into a fragment that is silent around it (the fragment's edge may cut the half-wave).
level::FragmentLevel measuredBurst(double db, int at) {
    constexpr int kHalfWave = 88;
    std::vector<char> bytes(static_cast<std::size_t>(kFragmentFrames) * 4, 0);
    for (int n = 0; n < kHalfWave; ++n) {
        const int frame = at + n;
        if (frame < 0 || frame >= kFragmentFrames) {
            continue;
        }
        const double value = fromDb(db) * std::sin(std::numbers::pi * (n + 0.5) / kHalfWave) * 32768.0;
        const auto sample = static_cast<std::int16_t>(std::clamp(std::lround(value), -32768L, 32767L));
        for (int channel = 0; channel < 2; ++channel) {
            bytes[static_cast<std::size_t>(4 * frame + 2 * channel)] = static_cast<char>(sample & 0xff);
            bytes[static_cast<std::size_t>(4 * frame + 2 * channel + 1)] = static_cast<char>((sample >> 8) & 0xff);
        }
    }
    return level::measureFragment(bytes.data(), kFragmentFrames, level::ChannelLayout::Stereo,
                                  level::SampleSize::Bits16);
}

// A burst fills a sliver of its fragment, so the fragment's share of clipped samples reads it as barely above
// full scale; within its half-wave it reads as the sine it is, also where the fragment's edge cuts the half-wave
// on either side of its clipped samples.
TEST(AutoGainOvershoot, ReadsABurstsHeightFromItsHalfWave) {
    struct Case {
        const char* where;
        int at;
    };
    for (const Case& place : {Case{"in the middle", 200}, Case{"cut at the start", -4}, Case{"cut at the end", 357}}) {
        for (const double db : {3.0, 6.0, 12.0}) {
            const level::FragmentLevel burst = measuredBurst(db, place.at);
            ASSERT_GT(burst.clipped, 0) << place.where << ", " << db << " dB";
            EXPECT_LT(AutoGain::overshootDb(burst.clippedShare()), 0.5) << place.where << ", " << db << " dB";
            EXPECT_NEAR(AutoGain::overshootDb(burst.overshootShare()), db, 1.5) << place.where << ", " << db << " dB";
        }
    }
}

// The cut for a burst 12 dB above full scale takes its peak below full scale at once.
TEST(AutoGainCut, CutsABurstBelowFullScaleInOneStep) {
    AutoGain gain(0.0);
    const AutoGain::Step step = gain.hear(measuredBurst(12.0, 200));
    ASSERT_EQ(step.kind, Kind::Cut);
    EXPECT_LE(12.0 + step.db, AutoGain::kPeakTargetDb - AutoGain::kCutMarginDb + 1.5);
    EXPECT_GE(12.0 + step.db, AutoGain::kPeakTargetDb - AutoGain::kCutMarginDb - 1.5);
}

TEST(AutoGainCut, CutsAtTheFirstClippedFragmentInOneStepBelowFullScale) {
    AutoGain gain(0.0);
    const AutoGain::Step step = gain.hear(measuredSine(fromDb(15.0)));
    ASSERT_EQ(step.kind, Kind::Cut);
    // The peaks land below full scale by the target's distance and a margin.
    EXPECT_LE(15.0 + step.db, AutoGain::kPeakTargetDb - AutoGain::kCutMarginDb + 0.5);
    EXPECT_NEAR(gain.volumeDb(), step.db, 1e-9);
}

TEST(AutoGainCut, WaitsForTheCutToShowBeforeCuttingAgain) {
    AutoGain gain(0.0);
    ASSERT_EQ(gain.hear(measuredSine(fromDb(6.0))).kind, Kind::Cut);
    const double afterFirst = gain.volumeDb();
    // Fragments still captured at the old volume clip as before: no second cut for them.
    for (int i = 0; i < AutoGain::kSettleFragments - 2; ++i) {
        EXPECT_EQ(gain.hear(measuredSine(fromDb(6.0))).kind, Kind::None) << i;
    }
    // One that clips more deepens the cut by the difference only.
    const AutoGain::Step deeper = gain.hear(measuredSine(fromDb(12.0)));
    ASSERT_EQ(deeper.kind, Kind::Cut);
    EXPECT_NEAR(gain.volumeDb(), -(12.0 - AutoGain::kPeakTargetDb + AutoGain::kCutMarginDb), 0.6);
    EXPECT_LT(gain.volumeDb(), afterFirst);
    // Once settled, clipping at the new volume is a new cut.
    for (int i = 0; i <= AutoGain::kSettleFragments; ++i) {
        ASSERT_EQ(gain.hear(quietFragment(-20.0, -30.0)).kind, Kind::None);
    }
    EXPECT_EQ(gain.hear(measuredSine(fromDb(1.0))).kind, Kind::Cut);
}

// Clipping again once a cut has shown is read from its own fragment: a beat or a louder word that clips a
// little gets the least cut, not the depth of the cut before it again, which left the beat 18 dB below the target.
TEST(AutoGainCut, ClippingAgainAfterACutThatShowedIsCutByWhatItShows) {
    AutoGain gain(0.0);
    const AutoGain::Step first = gain.hear(measuredSine(fromDb(10.0)));
    ASSERT_EQ(first.kind, Kind::Cut);
    ASSERT_LT(first.db, -AutoGain::kLeastCutDb - 1.0);
    for (int i = 0; i < kSecond - 1; ++i) {
        ASSERT_NE(gain.hear(quietFragment(-20.0, -30.0)).kind, Kind::Cut) << i;
    }
    const AutoGain::Step second = gain.hear(measuredSine(fromDb(1.0)));
    ASSERT_EQ(second.kind, Kind::Cut);
    EXPECT_NEAR(second.db, -AutoGain::kLeastCutDb, 1e-9);
    const AutoGain::Step later = gain.hear(measuredSine(fromDb(1.0)));
    EXPECT_EQ(later.kind, Kind::None) << "the second cut has not shown yet";
}

// A delayed program takes what the server held back in one burst: all of it was captured before the cut.
TEST(AutoGainCut, ABurstOfFragmentsCapturedBeforeTheCutCutsOnce) {
    AutoGain gain(0.0);
    const std::chrono::milliseconds now{40};
    int cuts = 0;
    for (int i = 0; i < 2 * kSecond; ++i) {
        cuts += gain.hear(measuredSine(fromDb(15.0)), now + std::chrono::milliseconds(i / 20)).kind == Kind::Cut;
    }
    EXPECT_EQ(cuts, 1);
    // Once the settling time has passed, clipping is new again.
    EXPECT_EQ(gain.hear(measuredSine(fromDb(15.0)), now + AutoGain::kSettleTime).kind, Kind::Cut);
}

TEST(AutoGainCut, ANewVolumeFromOutsideSettlesLikeACut) {
    AutoGain gain(-10.0);
    gain.volumeIs(-4.0);
    EXPECT_EQ(gain.volumeDb(), -4.0);
    // The first fragments after it may still come at the old volume.
    EXPECT_EQ(gain.hear(quietFragment(-3.0, -15.0)).kind, Kind::None);
}

TEST(VoiceActivity, KnowsNoFloorBeforeASecondOfSoundAndTakesNoFloorFromDigitalSilence) {
    level::VoiceActivity voice;
    for (int i = 0; i < 3 * kSecond; ++i) {
        EXPECT_FALSE(voice.hear(-200.0));
    }
    EXPECT_FALSE(voice.floorDb());
    // Noise after silence: learned before anything of it counts as voice.
    for (int i = 0; i < kSecond; ++i) {
        EXPECT_FALSE(voice.hear(-50.0)) << i;
    }
    ASSERT_TRUE(voice.floorDb());
    EXPECT_EQ(*voice.floorDb(), -50.0);
    EXPECT_FALSE(voice.hear(-50.0 + level::VoiceActivity::kAboveFloorDb - 0.1));
    EXPECT_TRUE(voice.hear(-50.0 + level::VoiceActivity::kAboveFloorDb));
}

// Noise that starts after silence leaves one fragment of the start low (partly silent): it is not the floor, so
// the noise's louder fragments do not pass for voice.
TEST(VoiceActivity, ANoiseStartingInTheMiddleOfAFragmentIsNoVoice) {
    level::VoiceActivity voice;
    for (int i = 0; i < kSecond; ++i) {
        voice.hear(-200.0);
    }
    voice.hear(-75.0);
    for (int i = 0; i < 5 * kSecond; ++i) {
        EXPECT_FALSE(voice.hear(i % 7 == 0 ? -45.0 : -52.0)) << i;
    }
}

TEST(VoiceActivity, NothingBelowTheLowestVoiceLevelIsVoice) {
    level::VoiceActivity voice;
    for (int i = 0; i < 2 * kSecond; ++i) {
        voice.hear(-88.0);
    }
    EXPECT_FALSE(voice.hear(level::VoiceActivity::kLowestVoiceDb));
    EXPECT_TRUE(voice.hear(level::VoiceActivity::kLowestVoiceDb + 1.0));
}

// The loop's server shows a change 5 fragments (50 ms) late, as a pulse server's recording stream does.
constexpr int kLatency = 5;

TEST(AutoGainLoop, SpeechFifteenDecibelsAboveFullScaleStopsClippingWithinASecond) {
    Loop loop(0.0, kLatency);
    std::optional<int> firstLoud;
    for (int f = 0; f < 60 * kSecond; ++f) {
        const SourceFragment source = speech(f + 4 * kSecond, 15.0, -70.0);
        if (!firstLoud && source.peakDb > 0.0) {
            firstLoud = f;
        }
        loop.play(source);
    }
    ASSERT_TRUE(firstLoud && loop.lastClipped);
    EXPECT_LE(*loop.lastClipped - *firstLoud, kSecond);
    // It settles with its peaks a few dB below full scale: within 3 dB of the target.
    const std::optional<double> expected = loop.m_gain.expectedPeakDb();
    ASSERT_TRUE(expected);
    EXPECT_LE(*expected, 0.0);
    EXPECT_GE(*expected, AutoGain::kPeakTargetDb - 3.0);
}

TEST(AutoGainLoop, RaisesATooQuietStartToWithin6DbOfTheTargetBy10SecondsWithoutClipping) {
    // The room's noise at -50 dBFS lies below -80 dBFS at 30 %: the floor voice is told from.
    Loop loop(level::volumeDb(static_cast<std::uint16_t>(0.30 * 65535)), kLatency);
    for (int f = 0; f < 10 * kSecond; ++f) {
        loop.play(speech(f, 15.0, -50.0));
    }
    EXPECT_EQ(loop.clipped, 0);
    EXPECT_GT(loop.count(Kind::Raise), 0);
    const std::optional<double> expected = loop.m_gain.expectedPeakDb();
    ASSERT_TRUE(expected);
    EXPECT_GE(*expected, AutoGain::kPeakTargetDb - 6.0);
}

TEST(AutoGainLoop, RaisesOnlyOnVoiceNeverInPausesOrOnNoise) {
    // Pink-like noise at -50 dBFS: RMS wobbling by a few dB from fragment to fragment, peaks 10 dB higher.
    std::mt19937 random(17);
    std::normal_distribution<double> wobble(0.0, 1.5);
    Loop noise(-6.0, kLatency);
    for (int f = 0; f < 60 * kSecond; ++f) {
        const double rms = -50.0 + wobble(random);
        noise.play({rms + 10.0, rms});
    }
    EXPECT_EQ(noise.count(Kind::Raise), 0);
    EXPECT_EQ(noise.m_gain.volumeDb(), -6.0);

    // Speech over that noise: every raise falls on a fragment of voice.
    Loop talk(-30.0, kLatency);
    for (int f = 0; f < 30 * kSecond; ++f) {
        const double rms = -50.0 + wobble(random);
        const SourceFragment word = speech(f, 0.0, rms);
        const AutoGain::Step step = talk.play(word);
        if (step.kind == Kind::Raise) {
            EXPECT_GT(word.peakDb, -10.0) << "raised in a pause at fragment " << f;
        }
    }
    EXPECT_GT(talk.count(Kind::Raise), 0);
}

TEST(AutoGainLoop, HoldsAfterACutAndNeverRaisesAboveFullVolume) {
    Loop loop(0.0, kLatency);
    loop.play({6.0, -6.0});
    ASSERT_EQ(loop.steps.back().kind, Kind::Cut);
    for (int f = 1; f < AutoGain::kHoldFragments; ++f) {
        loop.play(speech(f, -30.0, -70.0));
        ASSERT_NE(loop.steps.back().kind, Kind::Raise) << f;
    }
    for (int f = 0; f < 60 * kSecond; ++f) {
        loop.play(speech(f, -30.0, -70.0));
    }
    EXPECT_GT(loop.count(Kind::Raise), 0);
    EXPECT_LE(loop.m_gain.volumeDb(), 0.0);
    EXPECT_NEAR(loop.m_gain.volumeDb(), 0.0, 1e-9);
}

// Clipped spikes hid how loud the source was: after two cuts (the least cut twice) the quieter speech heard since
// does not raise the volume back over what the cuts were for.
TEST(AutoGainLoop, RaisesNoFurtherThanTheCutsPutTheClippedPeaks) {
    level::FragmentLevel spike = quietFragment(0.0, -20.0);
    spike.clipped = 2;
    AutoGain gain(0.0);
    ASSERT_EQ(gain.hear(spike).kind, Kind::Cut);
    for (int i = 0; i < AutoGain::kSettleFragments; ++i) {
        gain.hear(quietFragment(-60.0, -70.0));
    }
    ASSERT_EQ(gain.hear(spike).kind, Kind::Cut);
    const double cutTo = gain.volumeDb();
    ASSERT_NEAR(cutTo, -2.0 * AutoGain::kLeastCutDb, 1e-9);
    int raises = 0;
    for (int f = 0; f < 20 * kSecond; ++f) {
        const SourceFragment source = speech(f, 0.0, -70.0);
        const double volume = gain.volumeDb();
        raises += gain.hear(quietFragment(source.peakDb + volume, source.rmsDb + volume)).kind == Kind::Raise;
    }
    EXPECT_GT(raises, 0);
    // The second spike came after the first cut: the source went the least cut above the height its clipped
    // samples read as. Taken kHiddenPeakDb higher still, it at most reaches the target.
    const double hiddenPeak =
        AutoGain::overshootDb(spike.clippedShare()) + AutoGain::kLeastCutDb + AutoGain::kHiddenPeakDb;
    EXPECT_LE(gain.volumeDb(), AutoGain::kPeakTargetDb - hiddenPeak + 1e-9);
    // And it gets there: the least cut, far more than a spike barely above full scale needed, does not hold the
    // volume below that.
    EXPECT_GE(gain.volumeDb(), AutoGain::kPeakTargetDb - hiddenPeak - AutoGain::kRaiseBelowDb - 1e-9);
}

// A voice's first clipped fragment is its onset, which grows louder for tens of milliseconds more: here 8 dB
// over four fragments on a server that shows a change in the next fragment. The first cut takes in that growth,
// so only the first fragment clips, not every fragment of the onset in turn.
TEST(AutoGainLoop, AVoiceOnsetGrowingLouderClipsOnlyInItsFirstFragment) {
    Loop loop(0.0, 0);
    for (int f = 0; f < kSecond; ++f) {
        loop.play({-60.0, -70.0});
    }
    for (const double peakDb : {1.0, 3.0, 5.0, 7.0, 9.0}) {
        loop.play({peakDb, peakDb - 12.0});
    }
    for (int f = 0; f < kSecond; ++f) {
        loop.play({9.0, -3.0});
    }
    EXPECT_EQ(loop.lastClipped, std::optional<int>(kSecond));
}

// Raises follow the loud parts: a soft passage 25 dB below the last loud one is voice, but no measure of the
// level, and raises nothing, while the loud part that follows it does.
TEST(AutoGainLoop, RaisesNotOnASoftPassage) {
    AutoGain gain(-12.0);
    const auto hear = [&](double sourcePeakDb, int fragments) {
        int raises = 0;
        for (int f = 0; f < fragments; ++f) {
            const double volume = gain.volumeDb();
            raises += gain.hear(quietFragment(sourcePeakDb + volume, sourcePeakDb - 12.0 + volume)).kind == Kind::Raise;
        }
        return raises;
    };
    hear(-60.0, 2 * kSecond);  // the room
    ASSERT_GT(hear(0.0, kSecond / 2), 0) << "a loud word 12 dB below the target raises";
    EXPECT_EQ(hear(-25.0, 10 * kSecond), 0) << "the soft passage raised";
    EXPECT_GT(hear(0.0, kSecond / 2), 0) << "the loud part after it no longer raises";
}

TEST(VolumeLaw, IsCubicAndKeepsVolumesWithinTheLine) {
    EXPECT_NEAR(level::volumeDb(32768), 60.0 * std::log10(32768.0 / 65535.0), 1e-9);
    EXPECT_EQ(level::volumeDb(0), level::kLowestVolumeDb);
    EXPECT_EQ(level::volumeChangedBy(65535, 0.0), 65535);
    EXPECT_EQ(level::volumeChangedBy(32768, 60.0 * std::log10(2.0)), 65535);  // doubled, as far as it goes
    EXPECT_EQ(level::volumeChangedBy(65535, 6.0), 65535);
    EXPECT_EQ(level::volumeChangedBy(0, -10.0), 1);
    EXPECT_EQ(level::volumeChangedBy(50000, -60.0), 5000);
}
