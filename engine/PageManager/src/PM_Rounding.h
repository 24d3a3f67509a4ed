// The page manager's rounding of primitive coordinates to pixels: every
// double is first narrowed to single precision. Inclusive rounding covers
// PM_RoundDown(a) .. PM_RoundDown(b); pixel-centre rounding covers
// PM_RoundCentre(a) .. PM_RoundCentre(b) - 1 (a pixel whose centre lies in
// [a, b)).
#pragma once

#include <cmath>
#include <cstdint>

#include "vast/saturate.h"

// floor(single(v))
inline int32_t PM_RoundDown(double v) {
    return vast::saturate_cast<int32_t>(std::floor(static_cast<float>(v)));
}

// floor(single(v) + 0.5), the 0.5 added after the narrowing.
inline int32_t PM_RoundCentre(double v) {
    return vast::saturate_cast<int32_t>(std::floor(double(static_cast<float>(v)) + 0.5));
}
