// Reading a whole small file that a user names (a virtual card's description, a WAV signal) without trusting
// it: only a regular file is read, and only up to a limit, so a fifo, a device such as /dev/zero or a huge
// file is refused at once with a clear reason instead of hanging the program or exhausting its memory.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

// The bytes of `path`, or nothing with *why set (the system's reason, "not a regular file (...)", or "larger
// than the limit of ... bytes").
[[nodiscard]] std::optional<QByteArray> readBoundedFile(const QString& path, std::int64_t limit, QString* why);
