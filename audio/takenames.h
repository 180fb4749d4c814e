// The names of the files a take is cut into: the first file keeps the name it was given, and the files after
// it carry a number before the suffix, "take.wav", "take-2.wav", "take-3.wav".
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

// `path` with "-`number`" before its suffix (the part after the file name's last dot): "rec/take.wav" and 3
// give "rec/take-3.wav"; a name without a suffix gets the number at its end.
[[nodiscard]] QString numberedTakeName(const QString& path, int number);

// The environment variable that lowers the size at which a take's file is cut, to try the cut with small
// files; unset, a file is cut at the largest size a WAV file can describe.
inline constexpr char kMaxFileBytesVariable[] = "GAINBIRD_MAX_FILE_BYTES";
// The limit `text` gives: a whole number of bytes from 45 (the header and one byte) to 4294967295. Nothing
// when `text` is empty; *error is set when it is no such number.
[[nodiscard]] std::optional<std::uint64_t> parseMaxFileBytes(const QByteArray& text, QString* error);
