#include "statustext.h"

#include <QFileInfo>
#include <QLocale>
#include <QStringList>

namespace {

const QString kSeparator = QStringLiteral(" \u00b7 ");

}  // namespace

QString durationText(qint64 milliseconds) {
    const qint64 seconds = std::max<qint64>(0, milliseconds) / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString sizeText(qint64 bytes) {
    // The program's texts are English whatever the desktop's language: the C locale, decimal units.
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

QString statusText(const CaptureStatus& status) {
    const QString name = QFileInfo(status.file).fileName();
    QStringList parts;
    switch (status.state) {
        case CaptureState::Idle:
            parts << QStringLiteral("Idle");
            if (!status.file.isEmpty()) {
                parts << QStringLiteral("last recording %1, %2 (%3)")
                             .arg(name, durationText(status.milliseconds), sizeText(status.bytes));
            }
            return parts.join(kSeparator);
        case CaptureState::Monitoring:
            return QStringLiteral("Monitoring");
        case CaptureState::WaitingForTrigger:
            parts << QStringLiteral("Waiting for the trigger") << name;
            break;
        case CaptureState::Recording:
            parts << QStringLiteral("Recording %1").arg(name) << durationText(status.milliseconds)
                  << QStringLiteral("%1 written").arg(sizeText(status.bytes));
            break;
    }
    if (status.freeBytes >= 0) {
        parts << QStringLiteral("%1 free").arg(sizeText(status.freeBytes));
    }
    return parts.join(kSeparator);
}
