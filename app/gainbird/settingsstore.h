// The stored options: the record Toptionsrec and its way into and out of the per-user registry.
//
// The eleven values live under HKEY_CURRENT_USER "\Software\nestrand\Gainbird\1.0"; the maker key
// "\Software\nestrand" is what a failed load and "Uninstall" delete. Only "Save" writes them.
//
// Beside them, "ALCAuto" (REG_DWORD, 1 or 0) says whether "A&uto" was chosen. It is no part of the eleven:
// with Auto chosen "ALCMode" holds 2 ("Down only"), so the eleven load and validate as ever, and a program that
// knows nothing of Auto starts in Down only. A missing "ALCAuto", or one that is not a DWORD of 1, means not
// Auto and is no reason to discard anything.
#pragma once

#include <QString>
#include <QtGlobal>

#include "audiotypes.h"

class TRegistry;

inline const QString kOptionsKey = QStringLiteral("\\Software\\nestrand\\Gainbird\\1.0");
inline const QString kMakerKey = QStringLiteral("\\Software\\nestrand");

// The persisted options, in the order of their registry values' table. All zero (empty) at first.
struct Toptionsrec {
    qint32 Meter = 0;                      // item index of the meter list; -1 none
    qint32 Volume = 0;                     // item index of the level-control list; -1 none
    QString Filename;                      // the save dialog's file name
    qint32 Audiodevice = 0;                // item index of the record device list; -1 none
    qint32 Triggerlevel = 0;               // position of the trigger slider, 0..1000
    bool Trigger = false;                  // "&Triggered"
    TBPS BPS = TBPS::_8;                   // one byte: 0 = 8 bits, 1 = 16 bits
    TChannels Channels = TChannels::Mono;  // one byte: 0 = mono, 1 = stereo
    quint16 samplerate = 0;                // Hz
    qint32 ALCMode = 0;                    // 1 "Off", 2 "Down only", 3 "Up/Down"
    qint32 Levelmode = 0;                  // 1 "Level/Balan&ce", 2 "L&evel L/R"
};

// The item counts of the three lists that stored indices must fit.
struct ListSizes {
    int meters = 0;
    int devices = 0;
    int levelControls = 0;
};

// Opens the options key without creating it and reads the eleven values into `options` in their order, each
// stored as soon as it is read. Stops at the first registry error (the key is absent, a value missing or of
// the wrong type or size) and returns false; the fields read before it keep what was read.
bool readOptions(TRegistry& registry, Toptionsrec& options);

// True when read options fit the lists and the ranges the program takes.
[[nodiscard]] bool validOptions(const Toptionsrec& options, const ListSizes& lists);

// Opens (creating) the options key, puts the eleven values into it in their order and closes it, which writes
// the file once. Stops at the first value that cannot be put and returns false with the registry's text
// ("Konnte Daten für '<name>' nicht setzen") in *error; the values put before it are written. When the file
// cannot be written, none is, and the text names the first value.
bool writeOptions(TRegistry& registry, const Toptionsrec& options, QString* error, bool alcAuto = false);

// True when the options key holds "ALCAuto" as a DWORD of 1; anything else (no key, no value, another type or
// number) is false. Reads only; deletes nothing.
[[nodiscard]] bool readAlcAuto(TRegistry& registry);
