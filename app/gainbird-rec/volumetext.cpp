/*
 * Formats both channels' raw values with their per cent and dB readings, and shortens to one
 * reading each when the channels are equal.
 */
#include "volumetext.h"

#include <cmath>

namespace {

constexpr double kFullVolume = 65535.0;

QString perCent(WORD value) {
    return QString::number(100.0 * value / kFullVolume, 'f', 1);
}

QString decibels(WORD value, const SoundService& sound) {
    const double gain = sound.volumeDecibels(value);
    // An infinite gain becomes the fixed text -inf; a finite one is rounded to one decimal, so
    // -3.27 reads -3.3.
    return std::isinf(gain) ? QStringLiteral("-inf") : QString::number(gain, 'f', 1);
}

}  // namespace

QString volumeText(level::Volumes volumes, const SoundService& sound) {
    const QString raw = QStringLiteral("%1/%2").arg(volumes.left).arg(volumes.right);
    if (volumes.left == volumes.right) {
        return QStringLiteral("%1 (%2 %, %3 dB)").arg(raw, perCent(volumes.left), decibels(volumes.left, sound));
    }
    return QStringLiteral("%1 (%2/%3 %, %4/%5 dB)")
        .arg(raw, perCent(volumes.left), perCent(volumes.right), decibels(volumes.left, sound),
             decibels(volumes.right, sound));
}
