/*
 * Multiplies the sample rate by each limit's factor and rounds: 44100 Hz gives 44 and 6.
 */
#include "overloadlimits.h"

#include "rounding.h"

namespace {

quint16 roundedLimit(long double product) {
    return static_cast<quint16>(level::roundHalfEven(product));
}

}  // namespace

OverloadLimits overloadLimits(quint16 samplerate) {
    const long double rate = samplerate;
    return {roundedLimit(rate * 0.001L), roundedLimit(rate * 0.00014L)};
}
