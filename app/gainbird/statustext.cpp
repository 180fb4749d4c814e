/*
 * Turns the capture figures into one line of text, its parts joined by a separator. statusText
 * picks the parts by state and leaves the numbers to durationText and sizeText, which takes its
 * locale from the translation.
 */
#include "statustext.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>

namespace {

const QString kSeparator = QStringLiteral(" \u00b7 ");

// The context of the texts below in the translations.
struct StatusTextWords {
    Q_DECLARE_TR_FUNCTIONS(StatusText)
};

}  // namespace

QLocale textLocale() {
    // Without a translation the source text "C" comes back and itself names the C locale.
    return QLocale(QCoreApplication::translate("StatusText", "C", "the locale of this translation, such as de_DE"));
}

QString durationText(qint64 milliseconds) {
    // Negative lengths count as zero. 3723999 ms gives 3723 s: 1 hour, 62 % 60 = 2 minutes, 3
    // seconds, so "1:02:03".
    const qint64 seconds = std::max<qint64>(0, milliseconds) / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString sizeText(qint64 bytes) {
    return textLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

QString statusText(const CaptureStatus& status) {
    const QString name = QFileInfo(status.file).fileName();
    QStringList parts;
    switch (status.state) {
        case CaptureState::Idle:
            parts << StatusTextWords::tr("Idle");
            if (!status.file.isEmpty()) {
                // One arg call fills all three places in a single pass, so a "%2" within a file
                // name is left alone.
                parts << StatusTextWords::tr("last recording %1, %2 (%3)")
                             .arg(name, durationText(status.milliseconds), sizeText(status.bytes));
            }
            return parts.join(kSeparator);
        case CaptureState::Monitoring:
            return StatusTextWords::tr("Monitoring");
        case CaptureState::WaitingForTrigger:
            parts << StatusTextWords::tr("Waiting for the trigger") << name;
            break;
        case CaptureState::Recording:
            parts << StatusTextWords::tr("Recording %1").arg(name) << durationText(status.milliseconds)
                  << StatusTextWords::tr("%1 written").arg(sizeText(status.bytes));
            break;
    }
    // Idle and Monitoring have returned by now, so free space appears only while waiting or
    // recording.
    if (status.freeBytes >= 0) {
        parts << StatusTextWords::tr("%1 free").arg(sizeText(status.freeBytes));
    }
    return parts.join(kSeparator);
}
