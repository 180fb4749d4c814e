/*
 * Walks the component's wave devices and mixers by number, gathers what each one reports into a
 * DeviceInventory, and turns that into readable text or JSON. takeInventory does all the reading
 * and moves the component's device selection as it goes, so the order of its calls matters. The
 * two formatters work from the finished inventory alone and need no sound service. Each works out
 * the mute control for itself, from the flags stored with the line.
 */
#include "deviceinventory.h"

#include <QJsonArray>
#include <QStringList>

namespace {

// The component stores device numbers above 9 as the wave mapper, so the loop stops there.
constexpr int kLastAddressableDevice = 9;

// Reads whichever mixer the component is set to, so the caller has to select one with
// SetMixerDeviceID first. The destination and source numbers are simply positions in the two
// lists.
QVector<MixerLineEntry> linesOf(TMixerSettings& mixer) {
    QVector<MixerLineEntry> lines;
    const int destinations = static_cast<int>(mixer.GetDestinations().size());
    for (int d = 0; d < destinations; ++d) {
        const auto destination = static_cast<WORD>(d);
        const int sources = static_cast<int>(mixer.GetSources(destination).size());
        for (int s = 0; s < sources; ++s) {
            MixerLineEntry line;
            line.destination = destination;
            line.source = static_cast<WORD>(s);
            line.name = mixer.GetLineName(line.destination, line.source);
            int left = 0;
            int right = 0;
            // Only the success of the read counts here, as the sign that the line has a peak
            // meter; the two readings are dropped.
            line.peakMeter = mixer.GetPeakMeter(line.destination, line.source, left, right);
            WORD volumeLeft = 0;
            WORD volumeRight = 0;
            bool mute = false;
            if (mixer.GetVolume(line.destination, line.source, volumeLeft, volumeRight, mute, line.flags)) {
                line.volume = (line.flags & mfVolume) != 0;
            }
            // A line is kept even when neither its meter nor its volume could be read, so the list
            // still shows that it exists.
            lines.push_back(line);
        }
    }
    return lines;
}

// A device text's lines (the component separates them with "\r\n", as the system's own texts do) as a JSON
// array, so that a reader of the report gets plain lines without carriage returns.
QJsonArray textLines(const QString& text) {
    QJsonArray lines;
    // "a\r\nb" becomes ["a", "b"]. An empty text becomes an array with one empty string, since
    // split keeps empty parts.
    for (const QString& line : text.split(QStringLiteral("\r\n"))) {
        lines.append(line);
    }
    return lines;
}

}  // namespace

// The device number is set before each query because the queries act on the selected device. The
// wave selection is left at the last number tried.
DeviceInventory takeInventory(TAudio& audio) {
    DeviceInventory inventory;
    for (int id = 0; id <= kLastAddressableDevice; ++id) {
        audio.SetAudioDeviceID(id);
        WaveDeviceEntry entry;
        entry.id = id;
        const bool described = audio.GetDeviceInfo(entry.name, entry.info);
        // Let the player's posted close run before the next device is opened.
        ProcessMessages();
        // Tested only after ProcessMessages, so that a posted close also runs when the description
        // failed.
        if (!described) {
            // Stays empty when all ten numbers, 0 to 9, are described, because the loop then ends
            // without a failure.
            inventory.waveDevicesEnd = audio.FErrorText;
            break;
        }
        inventory.waveDevices.push_back(entry);
    }
    // There is no upper limit here: the first mixer number that GetMixerInfo refuses ends the
    // loop.
    for (int id = 0;; ++id) {
        audio.SetMixerDeviceID(id);
        MixerEntry entry;
        entry.id = id;
        if (!audio.MixerSettings().GetMixerInfo(entry.name, entry.info)) {
            break;
        }
        entry.lines = linesOf(audio.MixerSettings());
        inventory.mixers.push_back(entry);
    }
    audio.SetMixerDeviceID(0);
    return inventory;
}

QString inventoryText(const DeviceInventory& inventory) {
    QString text = QStringLiteral("Wave devices:\n");
    if (inventory.waveDevices.isEmpty()) {
        // The text gives the reason only when no device was found, whereas the JSON carries it in
        // either case.
        text += QStringLiteral("  none (%1)\n").arg(inventory.waveDevicesEnd);
    }
    for (const WaveDeviceEntry& device : inventory.waveDevices) {
        // Name and info go in through one arg call, so a "%3" inside a device name is not taken
        // for a place marker.
        text += QStringLiteral("  %1: %2\n      %3\n").arg(device.id).arg(device.name, device.info);
    }
    text += QStringLiteral("Mixers:\n");
    if (inventory.mixers.isEmpty()) {
        text += QStringLiteral("  none\n");
    }
    for (const MixerEntry& mixer : inventory.mixers) {
        text += QStringLiteral("  %1: %2\n").arg(mixer.id).arg(mixer.name);
        for (const QString& line : mixer.info.split(QStringLiteral("\r\n"))) {
            text += QStringLiteral("      %1\n").arg(line);
        }
        text += QStringLiteral("      Lines:\n");
        for (const MixerLineEntry& line : mixer.lines) {
            QStringList controls;
            if (line.volume) {
                controls << QStringLiteral("volume");
            }
            // The flag bit says that mute is missing, so a clear bit lists the control.
            if ((line.flags & mfNoMute) == 0) {
                controls << QStringLiteral("mute");
            }
            if (line.peakMeter) {
                controls << QStringLiteral("peak meter");
            }
            text += QStringLiteral("        %1/%2 %3 [%4]\n")
                        .arg(line.destination)
                        .arg(line.source)
                        .arg(line.name, controls.join(QStringLiteral(", ")));
        }
    }
    return text;
}

QJsonObject inventoryJson(const DeviceInventory& inventory) {
    QJsonArray devices;
    for (const WaveDeviceEntry& device : inventory.waveDevices) {
        devices.append(QJsonObject{{"id", device.id}, {"name", device.name}, {"info", textLines(device.info)}});
    }
    QJsonArray mixers;
    for (const MixerEntry& mixer : inventory.mixers) {
        QJsonArray lines;
        for (const MixerLineEntry& line : mixer.lines) {
            // The raw flags go out beside the values derived from them, so a reader can also test
            // the other bits.
            lines.append(QJsonObject{{"destination", line.destination},
                                     {"source", line.source},
                                     {"name", line.name},
                                     {"flags", line.flags},
                                     {"volume", line.volume},
                                     {"mute", (line.flags & mfNoMute) == 0},
                                     {"peakMeter", line.peakMeter}});
        }
        mixers.append(
            QJsonObject{{"id", mixer.id}, {"name", mixer.name}, {"info", textLines(mixer.info)}, {"lines", lines}});
    }
    return QJsonObject{{"waveDevices", devices}, {"waveDevicesEnd", inventory.waveDevicesEnd}, {"mixers", mixers}};
}
