/*
 * Works on text alone: it puts a take number into a path without looking at the disk, and turns a
 * size limit given as text into a checked number.
 */
#include "takenames.h"

#include "wavfile.h"

QString numberedTakeName(const QString& path, int number) {
    // Only a dot inside the file name counts: "my.dir/take" with 2 gives "my.dir/take-2". With
    // neither slash nor dot both positions are -1, and the number goes at the end.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const QString tag = QStringLiteral("-%1").arg(number);
    // A dot that begins the file name (".wav") marks a hidden file, not a suffix of an empty name.
    if (dot <= slash + 1) {
        return path + tag;
    }
    return path.left(dot) + tag + path.mid(dot);
}

std::optional<std::uint64_t> parseMaxFileBytes(const QByteArray& text, QString* error) {
    if (text.isEmpty()) {
        return std::nullopt;
    }
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok);
    if (!ok || value < kWavHeaderSize + 1 || value > kWavMaxFileSize) {
        *error = QStringLiteral("%1 must be a whole number of bytes from %2 to %3 (is \"%4\")")
                     .arg(QLatin1String(kMaxFileBytesVariable))
                     .arg(kWavHeaderSize + 1)
                     .arg(kWavMaxFileSize)
                     .arg(QString::fromLocal8Bit(text));
        return std::nullopt;
    }
    return value;
}
