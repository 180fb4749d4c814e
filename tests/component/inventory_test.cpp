/*
 * Checks the device inventory from end to end: takeInventory walks the wave devices and then the
 * mixers through the audio component, and inventoryText and inventoryJson turn the same result
 * into a listing and a JSON object. One test uses a card with two wave devices and a mixer, the
 * other a card with nothing on it.
 */
#include <gtest/gtest.h>

#include <QJsonArray>

#include "deviceinventory.h"
#include "rig.h"

namespace {

// The second output supports one format and no playback controls, so its description is short and
// differs from the first. It gets an input as well, since the walk ends at an output without one.
VirtualCardDescription twoDeviceCard() {
    VirtualCardDescription description = VirtualCardDescription::defaultCard();
    description.inputs.push_back(description.inputs[0]);
    description.outputs.push_back(description.outputs[0]);
    description.outputs[1].name = "Second Device";
    description.outputs[1].formats = WAVE_FORMAT_1M08;
    description.outputs[1].support = 0;
    return description;
}

}  // namespace

TEST(Inventory, ListsEveryWaveDeviceThenEveryMixerWithItsLines) {
    Rig rig(twoDeviceCard());
    const DeviceInventory inventory = takeInventory(rig.audio);
    ASSERT_EQ(inventory.waveDevices.size(), 2);
    EXPECT_EQ(inventory.waveDevices[1].name, QStringLiteral("Second Device"));
    EXPECT_EQ(inventory.waveDevices[1].info,
              QStringLiteral("Full-duplex support, 11.025 kHz, Mono, 8-bit, Playback Controls: "));
    // The message of the call that ended the walk is kept, and the listing of an empty card shows
    // it as the reason.
    EXPECT_EQ(inventory.waveDevicesEnd, QStringLiteral("No waveform device available"));
    ASSERT_EQ(inventory.mixers.size(), 1);
    const MixerEntry& mixer = inventory.mixers[0];
    ASSERT_FALSE(mixer.lines.isEmpty());
    const MixerLineEntry& recording = mixer.lines[0];
    EXPECT_EQ(recording.destination, 0);
    // Source 0 stands for the destination's own line; its sources count from 1.
    EXPECT_EQ(recording.source, 0);
    EXPECT_TRUE(recording.volume);
    EXPECT_TRUE(recording.peakMeter);
    EXPECT_EQ(rig.audio.MixerDeviceID(), 0);
    // The test itself dispatches nothing, so the outputs must already be closed when takeInventory
    // returns.
    EXPECT_EQ(rig.card.openOutputs(), 0);

    const QString text = inventoryText(inventory);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Wave devices:\n  0: ")));
    EXPECT_TRUE(text.contains(QStringLiteral("\n  1: Second Device\n      Full-duplex support, 11.025 kHz")));
    EXPECT_TRUE(text.contains(QStringLiteral("0/0 %1 [volume, mute, peak meter]").arg(recording.name)));
    const QJsonObject json = inventoryJson(inventory);
    EXPECT_EQ(json[QStringLiteral("waveDevices")].toArray().size(), 2);
    // JSON gives a device text as its lines, without the "\r\n" that separates them in the component's text.
    const QJsonArray second =
        json[QStringLiteral("waveDevices")].toArray()[1].toObject()[QStringLiteral("info")].toArray();
    ASSERT_EQ(second.size(), 1);
    EXPECT_TRUE(second[0].toString().startsWith(QStringLiteral("Full-duplex support, 11.025 kHz")));
    const QJsonArray mixerInfo =
        json[QStringLiteral("mixers")].toArray()[0].toObject()[QStringLiteral("info")].toArray();
    ASSERT_GE(mixerInfo.size(), 2);
    EXPECT_TRUE(mixerInfo[0].toString().startsWith(QStringLiteral("Mixer devices present: ")));
    // Text with n separators has n + 1 lines, so none may be lost or merged.
    EXPECT_EQ(mixerInfo.size(), inventory.mixers[0].info.count(QStringLiteral("\r\n")) + 1);
    for (const QJsonArray& lines : {second, mixerInfo}) {
        for (const QJsonValue& line : lines) {
            EXPECT_FALSE(line.toString().isEmpty());
            EXPECT_FALSE(line.toString().contains(QLatin1Char('\r')) || line.toString().contains(QLatin1Char('\n')))
                << line.toString().toStdString();
        }
    }
    EXPECT_EQ(json[QStringLiteral("mixers")].toArray()[0].toObject()[QStringLiteral("lines")].toArray().size(),
              mixer.lines.size());
}

TEST(Inventory, ACardWithoutDevicesSaysSo) {
    // An empty description: no inputs, outputs or mixers.
    Rig rig(VirtualCardDescription{});
    const DeviceInventory inventory = takeInventory(rig.audio);
    EXPECT_TRUE(inventory.waveDevices.isEmpty());
    EXPECT_TRUE(inventory.mixers.isEmpty());
    EXPECT_EQ(inventoryText(inventory),
              QStringLiteral("Wave devices:\n  none (No waveform device available)\nMixers:\n  none\n"));
}
