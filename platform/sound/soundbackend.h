// Chooses the sound service the program runs on, once at start.
//
// GAINBIRD_SOUND=pulse forces the PulseAudio backend (PulseAudio itself, or PipeWire's pulse server); when no
// server answers within a few seconds there is no service, and the error says so. GAINBIRD_SOUND=virtual
// forces the built-in virtual sound card; GAINBIRD_VIRTUAL_CARD names a JSON description of that card
// (docs/virtual-card.md). Unset (or empty), the pulse backend is used when a server answers within a second,
// else the virtual card, and the caller is given a notice to show. Any other value is an error.
#pragma once

#include <QString>
#include <memory>

#include "soundservice.h"

// Returns the chosen service, or nullptr with *error set to a text that says why none could be made. When the
// automatic choice settled for the virtual card because no server answered, *notice (when given) says so,
// since the program then records a synthetic signal and not a real device; otherwise it is left empty.
[[nodiscard]] std::unique_ptr<SoundService> createSoundService(QString* error, QString* notice = nullptr);
