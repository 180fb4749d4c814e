// Options whose every value is taken from one number, so that a set read back shows whether all eleven values
// came from the same save: each seed gives each field a value of its own.
#pragma once

#include "settingsstore.h"

inline Toptionsrec seededOptions(int seed) {
    Toptionsrec options;
    options.Meter = seed;
    options.Volume = 10 + seed;
    options.Filename = QStringLiteral("/tmp/take %1.wav").arg(seed);
    options.Audiodevice = 20 + seed;
    options.Triggerlevel = 100 * seed;
    options.Trigger = seed % 2 == 1;
    options.BPS = seed % 2 == 1 ? TBPS::_8 : TBPS::_16;
    options.Channels = seed % 2 == 1 ? TChannels::Stereo : TChannels::Mono;
    options.samplerate = static_cast<quint16>(8000 + seed);
    options.ALCMode = 1 + seed % 3;
    options.Levelmode = 1 + seed % 2;
    return options;
}

inline bool operator==(const Toptionsrec& a, const Toptionsrec& b) {
    return a.Meter == b.Meter && a.Volume == b.Volume && a.Filename == b.Filename && a.Audiodevice == b.Audiodevice &&
           a.Triggerlevel == b.Triggerlevel && a.Trigger == b.Trigger && a.BPS == b.BPS && a.Channels == b.Channels &&
           a.samplerate == b.samplerate && a.ALCMode == b.ALCMode && a.Levelmode == b.Levelmode;
}
