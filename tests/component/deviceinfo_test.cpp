/*
 * Checks the description GetDeviceInfo gives of a wave device and the traces the call leaves
 * behind. To tell full from half duplex it opens the player and then the recorder in test mode,
 * and it tries the volume and puts it back. The recorder is closed on return, but the player
 * closes only when a posted request is dispatched, so tests pump before they expect closed
 * devices. A device that cannot be opened or controlled still gets a description; an ID out of
 * range or an unreadable capability record makes the call answer false.
 */
#include <gtest/gtest.h>

#include "rig.h"

namespace {

// Changes only the output of a card that has one input with a one-sample clip. The volume packs
// both channels as waveOutSetVolume does, left in the low word and right in the high word.
VirtualCardDescription cardWithOutput(DWORD formats, DWORD support, VirtualOutput::Volume volume,
                                      DWORD initialVolume = 0x80008000) {
    VirtualCardDescription description = cardWithSamples({0}, 1);
    description.outputs[0].name = "Desk Speakers";
    description.outputs[0].formats = formats;
    description.outputs[0].support = support;
    description.outputs[0].volume = volume;
    description.outputs[0].initialVolume = initialVolume;
    return description;
}

const std::string kNotSupported = mmErrorText(MMSYSERR_NOTSUPPORTED);

}  // namespace

// The two masks are the dwFormats and dwSupport of the output's capability record; info is the
// whole text expected for them.
struct InfoCase {
    const char* name;
    DWORD formats;
    DWORD support;
    VirtualOutput::Volume volume;
    DWORD initialVolume;
    const char* info;
};

class DeviceInfo : public ::testing::TestWithParam<InfoCase> {};

TEST_P(DeviceInfo, DescribesTheDevicePieceByPiece) {
    const InfoCase& c = GetParam();
    Rig rig(cardWithOutput(c.formats, c.support, c.volume, c.initialVolume));
    rig.audio.SetAudioDeviceID(0);
    QString name;
    QString info;
    ASSERT_TRUE(rig.audio.GetDeviceInfo(name, info));
    EXPECT_EQ(name, QStringLiteral("Desk Speakers"));
    EXPECT_EQ(info.toStdString(), c.info);
    // The volume is put back, and the duplex test leaves the recorder closed and out of test mode.
    WORD left = 0;
    WORD right = 0;
    rig.player().GetOutputVolume(left, right);
    // Packed again with the right channel high, to compare with the starting value as one number.
    EXPECT_EQ(static_cast<DWORD>(right) << 16 | left, c.initialVolume);
    EXPECT_FALSE(rig.recorder().DeviceOpen());
    EXPECT_FALSE(rig.recorder().TestMode());
    EXPECT_TRUE(rig.player().DeviceOpen());  // closed when its posted request runs
    // The close request waits in the queue until this dispatch.
    Rig::pump();
    EXPECT_FALSE(rig.player().DeviceOpen());
}

// The format mask 0x117 has one 8-bit mono bit for each of the three rates, plus 8-bit stereo and
// 16-bit mono at 11.025 kHz, enough for every rate, channel and width word. With both volume bits
// set only the separate one is named. A zero mask leaves its pieces empty but keeps the text
// around them, as in " kHz, -bit". The third case starts with left at 65530, near the top of the
// range, and right at 100.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceInfo,
    ::testing::Values(
        InfoCase{"everyBit", 0x117, 0x1F, VirtualOutput::Volume::Controllable, 0x80008000,
                 "Full-duplex support, 11.025/22.05/44.1 kHz, Mono/Stereo, 8/16-bit, Playback Controls: Separate "
                 "L/R Volume, Pitch, Rate, Synchronous Device"},
        InfoCase{"minimal", WAVE_FORMAT_1M08 | WAVE_FORMAT_1M16, 0, VirtualOutput::Volume::Controllable, 0x80008000,
                 "Full-duplex support, 11.025 kHz, Mono, 8/16-bit, Playback Controls: "},
        InfoCase{"volumeWrapsModulo65535", WAVE_FORMAT_1M08, WAVECAPS_VOLUME, VirtualOutput::Volume::Controllable,
                 0x0064FFFA, "Full-duplex support, 11.025 kHz, Mono, 8-bit, Playback Controls: Volume"},
        InfoCase{"volumeIgnoredByTheDriver", 0, WAVECAPS_LRVOLUME, VirtualOutput::Volume::Fixed, 0x12341234,
                 "Full-duplex support,  kHz, -bit, Playback Controls: Separate L/R Volume (not controllable with "
                 "this DeviceID driver)"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(DeviceInfoVolume, ADeviceWithoutVolumeControlGetsTheNoteAndStillAnswers) {
    // A missing volume control ends in the same note as a fixed one; it is not a failure of the
    // call.
    Rig rig(cardWithOutput(WAVE_FORMAT_1M08, WAVECAPS_VOLUME, VirtualOutput::Volume::None));
    QString name;
    QString info;
    ASSERT_TRUE(rig.audio.GetDeviceInfo(name, info));
    EXPECT_TRUE(info.endsWith(QStringLiteral("Playback Controls: Volume (not controllable with this DeviceID driver)")))
        << info.toStdString();
}

TEST(DeviceInfoRange, TheStartUpLoopEndsWithNoWaveformDevice) {
    VirtualCardDescription description = cardWithSamples({0}, 1);
    description.inputs.push_back(description.inputs[0]);
    description.outputs.push_back(description.outputs[0]);
    // Named after the copying, so the two devices can be told apart; the third output, copied from
    // the first, would show up as another "First" if it were listed.
    description.outputs[0].name = "First";
    description.outputs[1].name = "Second";
    description.outputs.push_back(description.outputs[0]);  // a third output without an input
    Rig rig(description);
    QStringList names;
    // The loop has no upper bound and relies on GetDeviceInfo answering false. IDs 0 and 1 have
    // both an output and an input; ID 2 has only an output and ends it.
    for (int id = 0;; ++id) {
        rig.audio.SetAudioDeviceID(id);
        // Filled beforehand to show that a failing call clears both texts instead of leaving them
        // alone.
        QString name = QStringLiteral("stale");
        QString info = QStringLiteral("stale");
        if (!rig.audio.GetDeviceInfo(name, info)) {
            EXPECT_TRUE(name.isEmpty());
            EXPECT_TRUE(info.isEmpty());
            break;
        }
        names << name;
    }
    EXPECT_EQ(names, (QStringList{"First", "Second"}));
    EXPECT_EQ(rig.audio.FErrorText, QStringLiteral("No waveform device available"));
    // Nothing was dispatched inside the loop, so the close requests of its calls run here.
    Rig::pump();
    EXPECT_EQ(rig.card.openOutputs(), 0);
    EXPECT_EQ(rig.card.openInputs(), 0);
}

// Without dispatch between them the second call finds the player still open from the first; each call posts
// its own close request, and the second to run only says the player is closed.
TEST(DeviceInfoRange, TwoCallsWithoutDispatchShareTheOpenPlayer) {
    Rig rig(cardWithOutput(WAVE_FORMAT_1M08, 0, VirtualOutput::Volume::Controllable));
    QString name;
    QString info;
    ASSERT_TRUE(rig.audio.GetDeviceInfo(name, info));
    ASSERT_TRUE(rig.audio.GetDeviceInfo(name, info));
    EXPECT_TRUE(info.startsWith(QStringLiteral("Full-duplex support, ")));
    // One open for two calls: the second used the player the first had left open and still found
    // full duplex.
    EXPECT_EQ(rig.card.callCount("waveOutOpen"), 1u);
    Rig::pump();
    EXPECT_FALSE(rig.player().DeviceOpen());
    EXPECT_EQ(rig.audio.FErrorText, QStringLiteral("Player already closed"));
}

TEST(DeviceInfoFailures, AnOutputThatCannotOpenMakesItHalfDuplex) {
    Rig rig(cardWithOutput(WAVE_FORMAT_1M08, 0, VirtualOutput::Volume::Controllable));
    rig.card.injectFault("waveOutOpen", MMSYSERR_ALLOCATED);
    QString name;
    QString info;
    // A failed open is a finding about the device, so the call answers true and the reason is left
    // in FErrorText.
    ASSERT_TRUE(rig.audio.GetDeviceInfo(name, info));
    EXPECT_TRUE(info.startsWith(QStringLiteral("Half-duplex support, ")));
    EXPECT_EQ(rig.card.callCount("waveInOpen"), 0u);  // the recorder is not tried
    EXPECT_EQ(rig.audio.FErrorText.toStdString(),
              "Could not open the output device for playing:  " + std::string(mmErrorText(MMSYSERR_ALLOCATED)));

    // Now the recorder's open is set to fail as well; failure on either side is enough for half
    // duplex.
    rig.card.injectFault("waveInOpen", MMSYSERR_ALLOCATED);
    ASSERT_TRUE(rig.audio.GetDeviceInfo(name, info));
    EXPECT_TRUE(info.startsWith(QStringLiteral("Half-duplex support, ")));
}

TEST(DeviceInfoFailures, AnUnreadableCapabilityRecordAnswersFalse) {
    // The device ID stays at its starting -1, so the record asked for is the mapper's.
    Rig rig;
    rig.card.injectFault("waveOutGetDevCapsA", MMSYSERR_NODRIVER);
    QString name;
    QString info;
    EXPECT_FALSE(rig.audio.GetDeviceInfo(name, info));
    // The text starts with a bare space: no wording of the component's own comes before the card's
    // error text.
    EXPECT_EQ(rig.audio.FErrorText.toStdString(), " " + std::string(mmErrorText(MMSYSERR_NODRIVER)));
    EXPECT_TRUE(name.isEmpty());
}

TEST(DeviceInfoFailures, TheRecordersTestRunPassesNothingOn) {
    Rig rig;
    int blocks = 0;
    // Set before the call, so that a block passed on from the test run would be counted.
    rig.audio.OnRecord = [&](QObject*, char*, char*, WORD) { ++blocks; };
    QString name;
    QString info;
    ASSERT_TRUE(rig.audio.GetDeviceInfo(name, info));
    // Gives a block still waiting in the queue its chance to arrive before the count is checked.
    Rig::pump();
    EXPECT_EQ(blocks, 0);
    EXPECT_FALSE(rig.recorder().Active());
}
