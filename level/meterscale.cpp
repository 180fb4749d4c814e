/*
 * Scales the magnitude of a signed peak reading to a meter's own range.
 */
#include "meterscale.h"

#include <cstdlib>

#include "rounding.h"

namespace level {

int meterPosition(int peak, int max) {
    const long double magnitude = std::llabs(peak);
    return static_cast<int>(roundHalfEven(magnitude / kPeakFullScale * max));
}

}  // namespace level
