// The two overload run limits that the level control compares clipped runs against, derived from the sample
// rate before every start of monitoring or recording.
#pragma once

#include <QtGlobal>

struct OverloadLimits {
    quint16 longlimit = 0;   // rate x 0.001
    quint16 shortlimit = 0;  // rate x 0.00014
};

// Each product is formed in long double (on x86-64 the 80-bit extended format) with the factor's nearest value
// of that format, and rounded to the nearest integer, a half to the even neighbour. The extended 0.001 lies
// just below 1/1000, so 11500 Hz gives 11, not 12.
[[nodiscard]] OverloadLimits overloadLimits(quint16 samplerate);
