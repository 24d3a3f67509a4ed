// Float-to-integer conversion that is defined for every input.
//
// C++ leaves the conversion of an out-of-range floating value to an integer
// undefined. Every conversion of a value that can be out of range goes
// through saturate_cast: it truncates toward zero like a cast, clamps to the
// target's range, and maps NaN to zero.
#pragma once

#include <cmath>
#include <limits>
#include <type_traits>

namespace vast {

template <typename Int, typename Float> constexpr Int saturate_cast(Float v) noexcept {
    static_assert(std::is_integral_v<Int> && std::is_floating_point_v<Float>);
    if (v != v) {
        return 0;
    }
    // The bounds are exact in Float for every integer width up to 64 bits:
    // min is a power of two, and max + 1 is one.
    constexpr Float lo = static_cast<Float>(std::numeric_limits<Int>::min());
    constexpr Float hiExclusive = static_cast<Float>(std::numeric_limits<Int>::max() / 2 + 1) * 2;
    if (v <= lo) {
        return std::numeric_limits<Int>::min();
    }
    if (v >= hiExclusive) {
        return std::numeric_limits<Int>::max();
    }
    return static_cast<Int>(v);
}

// Round half away from zero, then saturate: trunc(v + 0.5) for positive
// values and trunc(v - 0.5) for negative ones.
template <typename Int, typename Float> constexpr Int saturate_round(Float v) noexcept {
    return saturate_cast<Int>(v < 0 ? v - Float(0.5) : v + Float(0.5));
}

} // namespace vast
