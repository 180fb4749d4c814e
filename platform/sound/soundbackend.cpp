/*
 * Reads the environment on each call and builds one service from it. A forced choice returns its
 * own outcome and never falls back to the other backend. Only the unset choice tries two in turn,
 * and a failed first try then shows up in the notice, not as an error.
 */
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

// A description file that cannot be read as a card gives nullptr, with the reason left to
// fromJsonFile; it does not fall back to the default card.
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

std::unique_ptr<SoundService> createSoundService(QString* error, QString* notice) {
    // Cleared before any return, so the forced choices and the error paths all leave an old text
    // behind them emptied.
    if (notice != nullptr) {
        notice->clear();
    }
    const QByteArray chosen = qgetenv("GAINBIRD_SOUND");
    // The comparison is exact and case-sensitive: "Virtual" ends up as an unknown backend below.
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
    // The probe's reason stays in a local and reaches only the notice. If the virtual card then
    // fails too, *error speaks of its description and *notice stays empty.
    QString why;
    if (auto service = PulseService::connect(kProbeConnectBound, &why)) {
        return service;
    }
    auto card = createVirtualCard(error);
    // The two-argument arg() below fills both places in one pass, so a "%1" inside the server's
    // reason is not taken for a placeholder.
    if (card && notice != nullptr) {
        const QString description = qEnvironmentVariable("GAINBIRD_VIRTUAL_CARD");
        const QString what = description.isEmpty()
                                 ? QStringLiteral("the built-in virtual sound card and its test signal")
                                 : QStringLiteral("the built-in virtual sound card described by %1").arg(description);
        *notice = QStringLiteral(
                      "no PulseAudio or PipeWire server answered (%1); running on %2, not on a real "
                      "sound device (GAINBIRD_SOUND=virtual chooses it without this notice, "
                      "GAINBIRD_SOUND=pulse insists on a server)")
                      .arg(why, what);
    }
    return card;
}
