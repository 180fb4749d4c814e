#include "overloadlimits.h"

#include <cmath>

namespace {

// Rounds to the nearest integer, halves to even: nearbyintl follows the rounding mode, which the program
// leaves at its default (to nearest, ties to even).
quint16 roundedLimit(long double product) {
    return static_cast<quint16>(std::nearbyintl(product));
}

}  // namespace

OverloadLimits overloadLimits(quint16 samplerate) {
    const long double rate = samplerate;
    return {roundedLimit(rate * 0.001L), roundedLimit(rate * 0.00014L)};
}
