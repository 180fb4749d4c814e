// The level options of gainbird-rec: the live terminal meter, the automatic level control, the mixer lines it
// watches and turns, and putting the level-control line's volume back at the end.
//
// A mixer line is written MIXER:DEST:SOURCE with the numbers gainbird-info prints (mixer MIXER, line
// DEST/SOURCE; SOURCE 0 is the destination line itself).
#pragma once

#include <QString>
#include <optional>

#include "soundservice.h"

enum class AlcMode { Off, DownOnly, UpDown, Auto };

struct LevelOptions {
    AlcMode alc = AlcMode::Off;
    // Without a line the recorded device's own line is taken, where the sound service tells which it is.
    std::optional<MixerLineAddress> meter;
    std::optional<MixerLineAddress> control;
    bool restoreVolume = false;
    // No live meter, even on a terminal.
    bool quiet = false;
};

enum class LevelOptionKind {
    None,   // not a level option
    Flag,   // takes no value
    Value,  // takes a value
};

[[nodiscard]] LevelOptionKind levelOptionKind(const QString& name);
// Stores flag `name` (one of kind Flag).
void setLevelFlag(const QString& name, LevelOptions& options);
// Stores option `name` (one of kind Value) with its value; the error text when the value is malformed.
[[nodiscard]] std::optional<QString> setLevelValue(const QString& name, const QString& value, LevelOptions& options);

// MIXER:DEST:SOURCE, each a whole decimal number (MIXER 0..65535, DEST and SOURCE 0..65534).
[[nodiscard]] std::optional<MixerLineAddress> parseMixerLine(const QString& text);
[[nodiscard]] QString mixerLineText(const MixerLineAddress& line);
[[nodiscard]] QString alcModeText(AlcMode mode);

// The lines of gainbird-rec --help that describe these options.
[[nodiscard]] QString levelUsage();
