#include "soundbackend.h"

#include <QByteArray>
#include <QtGlobal>
#include <chrono>

#include "pulse/pulseservice.h"
#include "virtual/virtualcard.h"

namespace {

// How long a forced pulse backend waits for its server, and how long the automatic choice asks before it
// settles for the virtual card (a local server answers in milliseconds; a start-up should not stall).
constexpr std::chrono::milliseconds kForcedConnectBound{5000};
constexpr std::chrono::milliseconds kProbeConnectBound{1000};

std::unique_ptr<SoundService> createVirtualCard(QString* error) {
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

}  // namespace

std::unique_ptr<SoundService> createSoundService(QString* error) {
    const QByteArray chosen = qgetenv("GAINBIRD_SOUND");
    if (chosen == "virtual") {
        return createVirtualCard(error);
    }
    if (chosen == "pulse") {
        QString why;
        auto service = PulseService::connect(kForcedConnectBound, &why);
        if (!service) {
            *error = QStringLiteral("GAINBIRD_SOUND=pulse, but no PulseAudio or PipeWire server answered: %1").arg(why);
        }
        return service;
    }
    if (!chosen.isEmpty()) {
        *error = QStringLiteral("Unknown sound backend in GAINBIRD_SOUND: %1 (known: pulse, virtual)")
                     .arg(QString::fromLocal8Bit(chosen));
        return nullptr;
    }
    QString ignored;
    if (auto service = PulseService::connect(kProbeConnectBound, &ignored)) {
        return service;
    }
    return createVirtualCard(error);
}
