// How gainbird-rec writes a level-control line's volume in its messages: the raw mixer values, left/right,
// and beside them what they mean on the sound service, in per cent of full volume (65535) and as the gain in
// dB that the service applies, e.g. "45000/50000 (68.7/76.3 %, -3.3/-2.3 dB)", or "50000/50000 (76.3 %,
// -2.3 dB)" when both channels agree.
#pragma once

#include <QString>

#include "sliders.h"
#include "soundservice.h"

[[nodiscard]] QString volumeText(level::Volumes volumes, const SoundService& sound);
