// Tetrahedral interpolation in one cell of a 3-D grid, shared by the colour
// table, the highlight cube of the input correction and the profile grid
// (and with the graphics library's colour transforms, vast/icc.h). The axes
// are named by their place in the comparison order: the colour table's blue,
// the cube's and the profile grid's red come first.
#pragma once

#include <cstdint>

#include "vast/icc.h"

inline constexpr uint8_t CM_TETRA_FIRST = vast::icc::kTetraFirst;
inline constexpr uint8_t CM_TETRA_SECOND = vast::icc::kTetraSecond;
inline constexpr uint8_t CM_TETRA_THIRD = vast::icc::kTetraThird;

template <typename T> using CM_Tetrahedron = vast::icc::Tetrahedron<T>;
using CM_CornerOffsets = vast::icc::CornerOffsets;

// f1, f2, f3: the fractions along the first, second and third axis.
template <typename T> constexpr CM_Tetrahedron<T> CM_ChooseTetrahedron(T f1, T f2, T f3) {
    return vast::icc::ChooseTetrahedron<T>(f1, f2, f3);
}

constexpr CM_CornerOffsets CM_MakeCornerOffsets(int32_t first, int32_t second, int32_t third) {
    return vast::icc::MakeCornerOffsets(first, second, third);
}
