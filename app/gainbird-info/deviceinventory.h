// What the component sees of the sound service: every wave device as GetDeviceInfo describes it, every mixer
// as GetMixerInfo describes it, and each mixer's lines with their volume and peak-meter controls. Used by
// gainbird-info; the lists are built the way the main window builds its own at start-up.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QVector>

#include "Audio.h"

struct WaveDeviceEntry {
    int id = 0;
    QString name;
    QString info;
};

struct MixerLineEntry {
    WORD destination = 0;
    WORD source = 0;
    QString name;
    BYTE flags = 0;
    bool peakMeter = false;
    bool volume = false;
};

struct MixerEntry {
    int id = 0;
    QString name;
    QString info;
    QVector<MixerLineEntry> lines;
};

struct DeviceInventory {
    QVector<WaveDeviceEntry> waveDevices;
    // The component's text after the wave-device loop ended ("No waveform device available" when the
    // numbers ran out).
    QString waveDevicesEnd;
    QVector<MixerEntry> mixers;
};

// Walks wave devices 0, 1, 2, ... until GetDeviceInfo answers false (or past the ten numbers the component
// can address), then mixers 0, 1, 2, ... until GetMixerInfo answers false. Leaves the component on mixer 0.
[[nodiscard]] DeviceInventory takeInventory(TAudio& audio);

[[nodiscard]] QString inventoryText(const DeviceInventory& inventory);
[[nodiscard]] QJsonObject inventoryJson(const DeviceInventory& inventory);
