// The page manager's rounding of primitive coordinates to pixels: every
// double is first narrowed to single precision. Inclusive rounding covers
// PM_RoundDown(a) .. PM_RoundDown(b); pixel-centre rounding covers
// PM_RoundCentre(a) .. PM_RoundCentre(b) - 1 (a pixel whose centre lies in
// [a, b)).
#pragma once

#include <cmath>
#include <cstdint>

#include "vast/saturate.h"

// floor(d), saturated (NaN gives 0). Within the integer range a truncation
// toward zero, one less for a negative value that is not whole; elsewhere
// the general conversion. The same value as saturate_cast(floor(d)), without
// the library floor on the common path.
inline int32_t PM_FloorToInt(double d) {
    if (d >= -2147483648.0 && d < 2147483648.0) {
        const auto t = static_cast<int64_t>(d);
        return static_cast<int32_t>(t - (static_cast<double>(t) > d ? 1 : 0));
    }
    return vast::saturate_cast<int32_t>(std::floor(d));
}

// floor(single(v)): the whole single-precision value floors the same in
// double.
inline int32_t PM_RoundDown(double v) {
    return PM_FloorToInt(static_cast<float>(v));
}

// floor(single(v) + 0.5), the 0.5 added after the narrowing.
inline int32_t PM_RoundCentre(double v) {
    return PM_FloorToInt(double(static_cast<float>(v)) + 0.5);
}
