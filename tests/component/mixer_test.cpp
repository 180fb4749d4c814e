/*
 * Checks how the component's mixer settings turn the lines of a virtual card's mixer into a model,
 * and how that model reads, writes and watches the controls. A test describes the card first and
 * then builds the component on it, because the model is loaded while the component is constructed.
 * Lines are addressed by destination and source, where source 0 is the destination's own line and
 * its sources count from 1. Writes are checked by asking the card for its control values, and
 * faults are injected to see which text and state a failed call leaves. Change notices arrive as
 * messages, so they are checked after the pump.
 */
#include <gtest/gtest.h>

#include "mixersettings.h"
#include "rig.h"

namespace {

VirtualControl control(VirtualControl::Type type,
                       std::vector<DWORD> values = {}) {
  VirtualControl c;
  c.type = type;
  c.values = std::move(values);
  return c;
}

// The order of the controls matters: it sets the index by which tests look a control up on the
// card, and it decides which control wins when a line has two of one type.
VirtualLine line(const char *name, DWORD channels,
                 std::vector<VirtualControl> controls,
                 DWORD componentType = MIXERLINE_COMPONENTTYPE_SRC_LINE) {
  VirtualLine l;
  l.name = name;
  l.channels = channels;
  l.controls = std::move(controls);
  l.componentType = componentType;
  return l;
}

using Type = VirtualControl::Type;

// Destination "Recording" (sources Mic, Line, Meter-only) and destination
// "Speakers" (sources Wave, Bare).
VirtualMixer twoDestinationMixer() {
  VirtualMixer mixer;
  mixer.name = "Test Mixer";
  VirtualDestination recording;
  recording.line = line("Recording", 2,
                        {control(Type::Volume, {40000, 30000}),
                         control(Type::Mute, {0}), control(Type::PeakMeter)},
                        MIXERLINE_COMPONENTTYPE_DST_WAVEIN);
  // Ties this line to input 0 of the card, so its volume, mute and meter act on the recorded
  // signal.
  recording.line.input = 0;
  recording.sources.push_back(line("Mic", 1, {control(Type::Volume, {1000})}));
  // Control indexes on this line are 0 first mute (on), 1 other, 2 second mute (off), 3 first
  // volume, 4 second volume. The duplicates and the foreign type are there to test which controls
  // the model picks.
  recording.sources.push_back(line(
      "Line", 2,
      {control(Type::Mute, {1}), control(Type::Other), control(Type::Mute, {0}),
       control(Type::Volume, {1, 2}), control(Type::Volume, {3, 4})}));
  recording.sources.push_back(
      line("Meter only", 2, {control(Type::PeakMeter)}));
  VirtualDestination speakers;
  speakers.line =
      line("Speakers", 2, {control(Type::Volume), control(Type::Mute)},
           MIXERLINE_COMPONENTTYPE_DST_SPEAKERS);
  speakers.sources.push_back(
      line("Wave", 2, {control(Type::Volume, {500, 600})}));
  speakers.sources.push_back(line("Bare", 2, {}));
  mixer.destinations = {recording, speakers};
  return mixer;
}

VirtualCardDescription cardWithMixers(std::vector<VirtualMixer> mixers) {
  VirtualCardDescription description = cardWithSamples(rampSamples(1000, 2), 2);
  description.mixers = std::move(mixers);
  return description;
}

// Returns a reference into the component owned by the rig, so it must not be kept longer than the
// rig lives.
TMixerSettings &mixer(Rig &rig) { return rig.audio.MixerSettings(); }

} // namespace

TEST(Mixer, LinesAreNumberedPerDestinationInMixerOrder) {
  Rig rig(cardWithMixers({twoDestinationMixer()}));
  ASSERT_TRUE(mixer(rig).Loaded());
  EXPECT_EQ(mixer(rig).GetDestinations(),
            (QStringList{"Recording", "Speakers"}));
  // The list starts with the destination's own line. A line with neither volume nor mute keeps its
  // place as an empty string, so a position in the list still equals the source number: "Meter
  // only" is blank at 3, while GetLineName(0, 3) still gives its name.
  EXPECT_EQ(mixer(rig).GetSources(0),
            (QStringList{"Recording", "Mic", "Line", ""}));
  EXPECT_EQ(mixer(rig).GetSources(1), (QStringList{"Speakers", "Wave", ""}));
  EXPECT_TRUE(mixer(rig).GetSources(2).isEmpty());
  EXPECT_EQ(mixer(rig).GetLineName(1, 1), QStringLiteral("Wave"));
  EXPECT_EQ(mixer(rig).GetLineName(0, 3), QStringLiteral("Meter only"));
  EXPECT_EQ(mixer(rig).GetLineName(1, 3), QString());

  QString name;
  QString info;
  ASSERT_TRUE(mixer(rig).GetMixerInfo(name, info));
  EXPECT_EQ(name, QStringLiteral("Test Mixer"));
  // Every source name is followed by a comma and a blank, the last one too, and each destination
  // starts on a new line.
  EXPECT_EQ(info, QStringLiteral("Mixer devices present: 1. DeviceID 0 "
                                 "has:\r\nRecording: Mic, Line, Meter only, "
                                 "\r\nSpeakers: Wave, Bare, "));
}

// One line of the mixer, given by destination and source, and the whole flag byte GetVolume must
// report for it.
struct FlagsCase {
  WORD destination;
  WORD source;
  BYTE flags;
};

TEST(Mixer, LineBitsTellWhichControlsALineHas) {
  Rig rig(cardWithMixers({twoDestinationMixer()}));
  // The cases together fix the bits: 0x10 is a meter, 0x20 a volume, 0x40 a one-channel volume and
  // 0x80 a missing mute. Mic has a one-channel volume and no mute, so 0x80 + 0x40 + 0x20 = 0xE0.
  // "Meter only" gives 0x80 + 0x10 = 0x90. Note that 0x80 reports an absence, so a line without
  // controls is not 0.
  const FlagsCase cases[] = {
      {0, 0, 0x30}, // volume, mute, meter
      {0, 1, 0xE0}, // one-channel volume, no mute
      {0, 2, 0x20}, // two mutes and two volumes: each bit once
      {0, 3, 0x90}, // meter only
      {1, 2, 0x80}, // no controls
  };
  for (const FlagsCase &c : cases) {
    WORD left = 0;
    WORD right = 0;
    bool mute = false;
    BYTE flags = 0;
    EXPECT_TRUE(mixer(rig).GetVolume(c.destination, c.source, left, right, mute,
                                     flags));
    EXPECT_EQ(flags, c.flags) << c.destination << "/" << c.source;
  }
}

TEST(Mixer, AOneChannelVolumeReadsTheSameOnBothSidesAndWritesOnlyLeft) {
  Rig rig(cardWithMixers({twoDestinationMixer()}));
  WORD left = 0;
  WORD right = 0;
  // Starts as true, because a false afterwards would show that GetVolume had written it.
  bool mute = true;
  BYTE flags = 0;
  ASSERT_TRUE(mixer(rig).GetVolume(0, 1, left, right, mute, flags));
  EXPECT_EQ(left, 1000);
  EXPECT_EQ(right, 1000);
  EXPECT_TRUE(mute); // no mute control: left unwritten
  ASSERT_TRUE(mixer(rig).SetVolume(0, 1, 2000, 9000, false));
  // The last three arguments of controlId are destination, source and control index, so this is
  // Mic's volume. It holds a single value: 2000 from the left side is stored and the 9000 for the
  // right is dropped.
  EXPECT_EQ(rig.card.controlValue(0, rig.card.controlId(0, 0, 1, 0)),
            (std::vector<DWORD>{2000}));
}

TEST(Mixer, TwoMutesKeepTheFirstAndTwoVolumesTheLast) {
  Rig rig(cardWithMixers({twoDestinationMixer()}));
  WORD left = 0;
  WORD right = 0;
  bool mute = false;
  BYTE flags = 0;
  ASSERT_TRUE(mixer(rig).GetVolume(0, 2, left, right, mute, flags));
  EXPECT_TRUE(mute); // the first mute starts on
  EXPECT_EQ(left, 3);
  EXPECT_EQ(right, 4);
  // Writes go to the same two controls the read used: the mute at index 0 goes from 1 to 0 and the
  // volume at index 4 takes 11 and 12. The volume at index 3 keeps 1 and 2.
  ASSERT_TRUE(mixer(rig).SetVolume(0, 2, 11, 12, false));
  EXPECT_EQ(rig.card.controlValue(0, rig.card.controlId(0, 0, 2, 0)),
            (std::vector<DWORD>{0}));
  EXPECT_EQ(rig.card.controlValue(0, rig.card.controlId(0, 0, 2, 2)),
            (std::vector<DWORD>{0})); // untouched
  EXPECT_EQ(rig.card.controlValue(0, rig.card.controlId(0, 0, 2, 3)),
            (std::vector<DWORD>{1, 2}));
  EXPECT_EQ(rig.card.controlValue(0, rig.card.controlId(0, 0, 2, 4)),
            (std::vector<DWORD>{11, 12}));
}

TEST(Mixer, AMeterOnlyLineIsReadButHasNoVolume) {
  Rig rig(cardWithMixers({twoDestinationMixer()}));
  // Odd starting values show that GetVolume succeeds here without writing to its volume or mute
  // outputs. A caller must look at the flags before using them.
  WORD left = 77;
  WORD right = 88;
  bool mute = true;
  BYTE flags = 0;
  ASSERT_TRUE(mixer(rig).GetVolume(0, 3, left, right, mute, flags));
  EXPECT_EQ(left, 77);
  EXPECT_EQ(right, 88);
  EXPECT_TRUE(mute);
  int peakLeft = -1;
  int peakRight = -1;
  EXPECT_TRUE(mixer(rig).GetPeakMeter(0, 3, peakLeft, peakRight));
}

TEST(Mixer, ALineWithoutControlsSucceedsWithoutTouchingTheMixer) {
  Rig rig(cardWithMixers({twoDestinationMixer()}));
  // Building the model has already read control values, so reads are compared with this count.
  // Loading sets nothing, which is why the set count below can be compared with 0.
  const unsigned reads = rig.card.callCount("mixerGetControlDetailsA");
  WORD left = 0;
  WORD right = 0;
  bool mute = false;
  BYTE flags = 0;
  EXPECT_TRUE(mixer(rig).GetVolume(1, 2, left, right, mute, flags));
  EXPECT_TRUE(mixer(rig).SetVolume(1, 2, 1, 1, true));
  EXPECT_EQ(rig.card.callCount("mixerGetControlDetailsA"), reads);
  EXPECT_EQ(rig.card.callCount("mixerSetControlDetails"), 0u);
  int peakLeft = 0;
  int peakRight = 0;
  EXPECT_FALSE(mixer(rig).GetPeakMeter(1, 2, peakLeft, peakRight));
  // A destination that does not exist fails, unlike an existing line that merely has no controls.
  EXPECT_FALSE(mixer(rig).GetVolume(7, 0, left, right, mute, flags));
  EXPECT_FALSE(mixer(rig).SetVolume(7, 0, 1, 1, true));
}

// Volume and mute of the recording line act on the signal; its peak meter reads
// what was delivered.
TEST(Mixer, TheRecordingLineControlsAndMetersTheInputForReal) {
  VirtualCardDescription description = cardWithMixers({twoDestinationMixer()});
  // A constant level makes the first sample of a block and its peak the same number, so one figure
  // serves both checks.
  description.inputs[0].signal.samples = std::vector<std::int16_t>(64, 20000);
  Rig rig(description);
  rig.format(TBPS::_16, TChannels::Stereo, 8000, 64);
  rig.recorder().SetTriggered(true);
  std::int16_t first = 0;
  rig.audio.OnRecord = [&](QObject *, char *lp, char *, WORD) {
    std::memcpy(&first, lp, 2);
  };
  // The line starts at 40000 and 30000, which would scale the signal down, so it is first set to
  // full volume to let 20000 through unchanged.
  ASSERT_TRUE(mixer(rig).SetVolume(0, 0, 65535, 65535, false));
  ASSERT_TRUE(rig.recorder().Start());
  rig.deliverBlocks(1);
  EXPECT_EQ(first, 20000);
  int left = 0;
  int right = 0;
  ASSERT_TRUE(mixer(rig).GetPeakMeter(0, 0, left, right));
  EXPECT_EQ(left, 20000);
  EXPECT_EQ(right, 20000);
  // Reading the meter also resets it, so two readers of the same line would take peaks from each
  // other.
  ASSERT_TRUE(mixer(rig).GetPeakMeter(0, 0, left, right));
  EXPECT_EQ(left, 0); // nothing delivered since the last read

  ASSERT_TRUE(mixer(rig).SetVolume(0, 0, 32768, 32768, false));
  rig.deliverBlocks(1);
  // Half volume gives 20000 * 32768 / 65535, about 10000.15, and the tolerance of 1 leaves room
  // for rounding.
  EXPECT_NEAR(first, 10000, 1);
  // Full volume together with mute shows that the mute alone silences the signal.
  ASSERT_TRUE(mixer(rig).SetVolume(0, 0, 65535, 65535, true));
  rig.deliverBlocks(1);
  EXPECT_EQ(first, 0);
  EXPECT_TRUE(rig.recorder().Stop());
}

TEST(Mixer, VolumeAndMuteChangesReachOnMixerChangeButMeterChangesDoNot) {
  Rig rig(cardWithMixers({twoDestinationMixer()}));
  std::vector<std::pair<WORD, WORD>> changes;
  rig.audio.OnMixerChange = [&](QObject *sender, WORD destination,
                                WORD source) {
    EXPECT_EQ(sender, &mixer(rig));
    changes.emplace_back(destination, source);
  };
  rig.card.setControlValue(0, rig.card.controlId(0, 1, 1, 0),
                           {1, 1}); // Wave volume, from outside
  rig.card.setControlValue(0, rig.card.controlId(0, 0, 0, 1),
                           {1}); // Recording mute
  rig.card.setControlValue(0, rig.card.controlId(0, 0, 0, 2),
                           {5, 5}); // Recording meter
  Rig::pump();
  // Two entries for three changes, in the order they were made: the meter change is missing, and
  // the mute is reported under source 0 of its destination.
  EXPECT_EQ(changes, (std::vector<std::pair<WORD, WORD>>{{1, 1}, {0, 0}}));

  changes.clear();
  // Mic has no mute, so this call writes one control and gives one notice.
  ASSERT_TRUE(mixer(rig).SetVolume(
      0, 1, 5, 5, false)); // the program's own write is reported too
  Rig::pump();
  EXPECT_EQ(changes, (std::vector<std::pair<WORD, WORD>>{{0, 1}}));

  // With no handler set, a change must pass without a call, so the list keeps its single entry.
  rig.audio.OnMixerChange = nullptr;
  rig.card.setControlValue(0, rig.card.controlId(0, 1, 1, 0), {2, 2});
  Rig::pump();
  EXPECT_EQ(changes.size(), 1u);
}

TEST(Mixer, WithoutAnyMixerNothingIsLoaded) {
  Rig rig(cardWithMixers({}));
  EXPECT_FALSE(mixer(rig).Loaded());
  // Filled beforehand so that the checks below prove the failed call empties both strings.
  QString name = QStringLiteral("x");
  QString info = QStringLiteral("y");
  EXPECT_FALSE(mixer(rig).GetMixerInfo(name, info));
  EXPECT_TRUE(name.isEmpty());
  EXPECT_TRUE(info.isEmpty());
  EXPECT_TRUE(mixer(rig).GetDestinations().isEmpty());
  EXPECT_TRUE(mixer(rig).GetSources(0).isEmpty());
  EXPECT_TRUE(mixer(rig).GetLineName(0, 0).isEmpty());
  int left = 0;
  int right = 0;
  EXPECT_FALSE(mixer(rig).GetPeakMeter(0, 0, left, right));
}

TEST(Mixer, SwitchingPastTheLastMixerAndBack) {
  VirtualMixer second = twoDestinationMixer();
  second.name = "Second";
  Rig rig(cardWithMixers({twoDestinationMixer(), second}));
  QString name;
  QString info;
  rig.audio.SetMixerDeviceID(1);
  ASSERT_TRUE(mixer(rig).GetMixerInfo(name, info));
  EXPECT_EQ(name, QStringLiteral("Second"));
  EXPECT_TRUE(info.startsWith(
      QStringLiteral("Mixer devices present: 2. DeviceID 1 has:")));
  // Still one open mixer after the switch, so the handle of the first was closed.
  EXPECT_EQ(rig.card.openMixers(), 1);

  // IDs 0 and 1 exist, so 2 is one past the last. The old mixer is closed and none is opened, yet
  // Loaded stays true; GetMixerInfo is what tells that no mixer is there.
  rig.audio.SetMixerDeviceID(2);
  EXPECT_TRUE(mixer(rig).Loaded());
  EXPECT_FALSE(mixer(rig).GetMixerInfo(name, info));
  EXPECT_EQ(info, QStringLiteral("Mixer not Present"));
  EXPECT_EQ(rig.card.openMixers(), 0);

  rig.audio.SetMixerDeviceID(0);
  ASSERT_TRUE(mixer(rig).GetMixerInfo(name, info));
  EXPECT_EQ(name, QStringLiteral("Test Mixer"));
  const unsigned opens = rig.card.callCount("mixerOpen");
  // Selecting the current ID again must not reopen the device.
  rig.audio.SetMixerDeviceID(0);
  EXPECT_EQ(rig.card.callCount("mixerOpen"), opens);
}

TEST(Mixer, ALineOfMoreThanTwoChannelsIsRecordedButItsQueriesFail) {
  VirtualMixer surround;
  VirtualDestination destination;
  destination.line =
      line("Surround", 6,
           {control(Type::Volume, {100, 200, 300, 400, 500, 600}),
            control(Type::PeakMeter)},
           MIXERLINE_COMPONENTTYPE_DST_SPEAKERS);
  surround.destinations = {destination};
  Rig rig(cardWithMixers({surround}));
  // First gives the head of the list, which stands for no line, so the first real line is its
  // Next.
  const TMixDetails *record = mixer(rig).First()->Next.get();
  ASSERT_NE(record, nullptr);
  // The record keeps the first two of the six channel values.
  EXPECT_EQ(record->LeftVolume, 100);
  EXPECT_EQ(record->RightVolume, 200);
  EXPECT_EQ(record->MeterChannels, 2);
  WORD left = 0;
  WORD right = 0;
  bool mute = false;
  BYTE flags = 0;
  EXPECT_FALSE(mixer(rig).GetVolume(0, 0, left, right, mute, flags));
  EXPECT_EQ(rig.audio.FErrorText,
            QStringLiteral("Volume GetControlError in Mixer"));
  EXPECT_FALSE(mixer(rig).SetVolume(0, 0, 1, 1, false));
  EXPECT_EQ(rig.audio.FErrorText,
            QStringLiteral("Volume SetControlError in Mixer"));
  // Cleared so that the last check can show that GetPeakMeter fails without leaving a text.
  rig.audio.FErrorText.clear();
  int peakLeft = 0;
  int peakRight = 0;
  EXPECT_FALSE(mixer(rig).GetPeakMeter(0, 0, peakLeft, peakRight));
  EXPECT_TRUE(rig.audio.FErrorText.isEmpty());
}

TEST(Mixer, ControlFailuresLeaveTheirTexts) {
  Rig rig(cardWithMixers({twoDestinationMixer()}));
  WORD left = 0;
  WORD right = 0;
  bool mute = false;
  BYTE flags = 0;
  // The last argument is the number of calls let through before the fault. GetVolume reads the
  // volume first and the mute second, so letting one pass makes the mute fail.
  rig.card.injectFault("mixerGetControlDetailsA", MMSYSERR_ERROR,
                       VirtualCard::FaultRepeat::Once, 1);
  EXPECT_FALSE(mixer(rig).GetVolume(0, 0, left, right, mute, flags));
  EXPECT_EQ(rig.audio.FErrorText,
            QStringLiteral("Mute GetControlError in Mixer"));
  rig.card.injectFault("mixerSetControlDetails", MMSYSERR_ERROR);
  EXPECT_FALSE(mixer(rig).SetVolume(0, 0, 1, 1, false));
  EXPECT_EQ(rig.audio.FErrorText,
            QStringLiteral("Volume SetControlError in Mixer"));
  EXPECT_EQ(rig.card.controlValue(0, rig.card.controlId(0, 0, 0, 0)),
            (std::vector<DWORD>{40000, 30000}));
  // Here the volume write has already gone through when the mute fails: a false from SetVolume
  // does not mean that nothing changed.
  rig.card.injectFault("mixerSetControlDetails", MMSYSERR_ERROR,
                       VirtualCard::FaultRepeat::Once, 1);
  EXPECT_FALSE(mixer(rig).SetVolume(0, 0, 1, 1, false));
  EXPECT_EQ(rig.audio.FErrorText,
            QStringLiteral("Mute SetControlError in Mixer"));
}

// A control that cannot be read while the model is built is left out; a line
// that cannot be read ends the load, and what was read stays.
TEST(Mixer, LoadFailuresLeaveOutControlsOrEndTheModel) {
  {
    VirtualCardDescription description =
        cardWithMixers({twoDestinationMixer()});
    // Card and component are built by hand because the fault has to be in place before the
    // component's constructor loads the model.
    VirtualCard card(description, VirtualCard::ClockMode::Manual);
    card.injectFault("mixerGetControlDetailsA",
                     MMSYSERR_ERROR); // the Recording volume
    TAudio audio(nullptr, card);
    const TMixDetails *recording = audio.MixerSettings().First()->Next.get();
    EXPECT_EQ(recording->VolumeID, kNoControl);
    // Only the meter bit is left: the volume was dropped, and 0x80 stays clear because the mute
    // was still found.
    EXPECT_EQ(recording->Flags, 0x10);
    EXPECT_TRUE(audio.MixerSettings().Loaded());
  }
  {
    VirtualCardDescription description =
        cardWithMixers({twoDestinationMixer()});
    VirtualCard card(description, VirtualCard::ClockMode::Manual);
    // Four line queries pass, for Recording and its three sources, and the fifth, for Speakers,
    // fails.
    card.injectFault("mixerGetLineInfoA", MMSYSERR_ERROR,
                     VirtualCard::FaultRepeat::Once, 4);
    TAudio audio(nullptr, card);
    EXPECT_FALSE(audio.MixerSettings().Loaded());
    int records = 0;
    for (const TMixDetails *r = audio.MixerSettings().First(); r != nullptr;
         r = r->Next.get()) {
      ++records;
    }
    EXPECT_EQ(records, 5); // the head and Recording with three sources
  }
}
