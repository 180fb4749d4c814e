// Chooses the sound service the program runs on, once at start.
//
// GAINBIRD_SOUND=virtual forces the built-in virtual sound card, which is also the default while no other
// backend is available; GAINBIRD_VIRTUAL_CARD names a JSON description of that card (docs/virtual-card.md).
#pragma once

#include <QString>
#include <memory>

#include "soundservice.h"

// Returns the chosen service, or nullptr with *error set to a text that says why none could be made.
[[nodiscard]] std::unique_ptr<SoundService> createSoundService(QString* error);
