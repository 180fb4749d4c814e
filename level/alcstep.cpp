/*
 * Lowers a channel's volume by a factor chosen from its overload total, keeping no state between
 * calls.
 */
#include "alcstep.h"

#include "rounding.h"

namespace level {

long double reductionFactor(std::uint16_t total, std::uint16_t longlimit, std::uint16_t shortlimit) {
    if (total > longlimit) {
        return kFactorAboveLong;
    }
    if (total > shortlimit) {
        return kFactorAboveShort;
    }
    return kFactorUpToShort;
}

std::uint16_t reducedVolume(std::uint16_t volume, std::uint16_t total, std::uint16_t longlimit,
                            std::uint16_t shortlimit) {
    // A total of 0 would otherwise fall through to the 0.99 factor.
    if (total == 0) {
        return volume;
    }
    // Small volumes can stay put: 40 x 0.99 = 39.6 rounds back to 40.
    const long double product = static_cast<long double>(volume) * reductionFactor(total, longlimit, shortlimit);
    // Every factor is below 1, so the product stays within 0..65535.
    return static_cast<std::uint16_t>(roundHalfEven(product));
}

}  // namespace level
