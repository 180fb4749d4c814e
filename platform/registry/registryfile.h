// The text form of the registry hive: the registry editor's export format, version 5.
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\Software\nestrand\Gainbird\1.0]
//   "Meter"=dword:00000000
//   "Filename"="/home/me/take \"one\".wav"
//   "BPS"=hex:01
//   "Path"=hex(2):25,00,48,00,00,00
//
// A key is written as a section when it holds values or has no key below it: a section makes every key above it
// as well, so each key path is written once and the file never grows with the square of the keys' depth. A REG_SZ value
// is written quoted (backslash and quote escaped) when its bytes are a text with one terminating NUL and no line break
// or other control character; otherwise, like every other type, as hex(N): bytes. A REG_DWORD of exactly four bytes is
// written as dword:; REG_BINARY as hex:. The file is written in UTF-8.
//
// Reading also takes what the registry editor writes: a UTF-16LE file with byte order mark, CRLF line ends,
// hex lists continued over several lines with a trailing backslash, comment lines beginning with ';', @ for
// the default value, and the deletion forms [-KEY] and "name"=-. Only keys under HKEY_CURRENT_USER are taken.
// A text whose keys nest too deep or are too many (registryhive.h), or with more than kMaxValues values, is
// refused as unreadable.
#pragma once

#include <QByteArray>
#include <QString>

#include "registryhive.h"

class RegistryFile {
public:
    static constexpr const char* header = "Windows Registry Editor Version 5.00";
    // A text holding more value lines is refused, as the hive refuses too many keys: far above what a settings
    // file holds, and low enough that a hostile file of the size bound costs little more than its bytes.
    static constexpr int kMaxValues = 100000;

    [[nodiscard]] static QByteArray write(const RegistryHive& hive);

    struct ReadResult {
        bool ok = false;
        RegistryHive hive;
        QString error;  // what made the text unreadable, with its line number
    };
    [[nodiscard]] static ReadResult read(const QByteArray& bytes);
};
