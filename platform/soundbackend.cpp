#include "soundbackend.h"

#include <QByteArray>
#include <QtGlobal>

#include "virtualcard.h"

std::unique_ptr<SoundService> createSoundService(QString* error) {
    const QByteArray chosen = qgetenv("GAINBIRD_SOUND");
    if (!chosen.isEmpty() && chosen != "virtual") {
        *error = QStringLiteral("Unknown sound backend in GAINBIRD_SOUND: %1 (this build knows: virtual)")
                     .arg(QString::fromLocal8Bit(chosen));
        return nullptr;
    }
    const QString path = qEnvironmentVariable("GAINBIRD_VIRTUAL_CARD");
    if (path.isEmpty()) {
        return std::make_unique<VirtualCard>(VirtualCardDescription::defaultCard());
    }
    auto description = VirtualCardDescription::fromJsonFile(path, error);
    if (!description) {
        return nullptr;
    }
    return std::make_unique<VirtualCard>(std::move(*description));
}
