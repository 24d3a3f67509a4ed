// Where ink starts on a decoded sheet.
#pragma once

#include <cstdint>

#include "krnv.h"

// The first inked column and row of a decoded sheet; -1 when blank.
inline void FirstInk(const krnv::Image& sheet, int32_t* x, int32_t* y) {
    *x = *y = -1;
    for (int32_t row = 0; row < sheet.height; ++row) {
        for (int32_t col = 1; col < sheet.width; ++col) { // column 0: the coder's lead pixel
            if (krnv::PixelRgb(sheet, col, row) != krnv::Rgb{255, 255, 255}) {
                if (*y < 0) {
                    *y = row;
                }
                if (*x < 0 || col < *x) {
                    *x = col;
                }
            }
        }
    }
}
