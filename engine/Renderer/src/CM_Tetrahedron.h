// Tetrahedral interpolation in one cell of a 3-D grid, shared by the colour
// table, the highlight cube of the input correction and the profile grid.
//
// The cell is split into six tetrahedra by the order of the three fractions;
// the walk goes from the cell's low corner along the axes in the order of
// decreasing fraction to the high corner. The axes are named by their place
// in the comparison order: the first axis (the colour table's blue, the
// cube's and the profile grid's red), the second (green) and the third. At
// equal fractions neighbouring tetrahedra give the same sum; the rows below
// fix which branch is taken, in the order they are tested.
#pragma once

#include <cstdint>

// Corner masks: bit 0 steps along the first axis, bit 1 the second, bit 2
// the third. Corners are 0, mask1, mask1 | mask2 and 7.
inline constexpr uint8_t CM_TETRA_FIRST = 1;
inline constexpr uint8_t CM_TETRA_SECOND = 2;
inline constexpr uint8_t CM_TETRA_THIRD = 4;

template <typename T> struct CM_Tetrahedron {
    int row;            // 0..5, the row of the choice table
    uint8_t corner1;    // one step along the largest fraction's axis
    uint8_t corner2;    // corner1 and a step along the middle fraction's axis
    T high, mid, low;   // the fractions, largest first
};

// f1, f2, f3: the fractions along the first, second and third axis.
//   row 0: f1 >= f2 >= f3            row 3: f2 > f1, f3 >= f2
//   row 1: f1 >= f2, f3 > f2, f3 > f1 row 4: f2 > f1, f2 > f3, f1 > f3
//   row 2: f1 >= f2, f3 > f2, f1 >= f3 row 5: f2 > f1, f2 > f3, f3 >= f1
template <typename T> constexpr CM_Tetrahedron<T> CM_ChooseTetrahedron(T f1, T f2, T f3) {
    constexpr uint8_t A = CM_TETRA_FIRST, B = CM_TETRA_SECOND, C = CM_TETRA_THIRD;
    if (f1 >= f2) {
        if (f2 >= f3) {
            return {0, A, A | B, f1, f2, f3};
        }
        if (f3 > f1) {
            return {1, C, C | A, f3, f1, f2};
        }
        return {2, A, A | C, f1, f3, f2};
    }
    if (f3 >= f2) {
        return {3, C, C | B, f3, f2, f1};
    }
    if (f1 > f3) {
        return {4, B, B | A, f2, f1, f3};
    }
    return {5, B, B | C, f2, f3, f1};
}

// The offsets of the eight corner masks for the strides of the three axes.
struct CM_CornerOffsets {
    int32_t at[8];
};

constexpr CM_CornerOffsets CM_MakeCornerOffsets(int32_t first, int32_t second, int32_t third) {
    CM_CornerOffsets o{};
    for (int m = 0; m < 8; ++m) {
        o.at[m] = ((m & 1) ? first : 0) + ((m & 2) ? second : 0) + ((m & 4) ? third : 0);
    }
    return o;
}
