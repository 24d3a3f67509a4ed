// Helpers shared by the painters (the renderer's and the page-buffer
// generator's): element access, the tile walk of a pattern and the source row
// and columns of an image. The pattern helpers take any record with the
// pattern fields origin, width, height and pixels.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "PM_DLRasterRef.h"
#include "RND_ImageRows.h"
#include "vast/saturate.h"

namespace rnd {

// Element `index` of a byte buffer holding elements of type T.
template <typename T> inline T LoadElement(const uint8_t* data, size_t index) {
    T v;
    std::memcpy(&v, data + index * sizeof(T), sizeof(T));
    return v;
}

// A colour word in memory order, as a pixel of type T (its byte 0 for 8-bit
// pixels).
template <typename T> inline T ColourPixel(const uint8_t* colour) {
    if constexpr (sizeof(T) == 1) {
        return colour[0];
    } else {
        return LoadElement<uint32_t>(colour, 0);
    }
}

// The tile column and row of pixel (x, y), or false when the tile is empty.
template <typename Pattern>
inline bool TilePhase(const Pattern* p, int32_t x, int32_t y, int32_t* column, int32_t* row) {
    const int32_t w = p->width;
    const int32_t h = p->height;
    if (w == 0 || h == 0) {
        return false;
    }
    // A true modulo: equal to width - (origin - x) when x lies left of the
    // origin, and never outside the tile.
    *column = ((x - p->originX) % w + w) % w;
    *row = ((y - p->originY) % h + h) % h;
    return true;
}

// Calls f(start, end, set) for every maximal run of x0..x1 (x0 <= x1) whose
// mask bytes are all set (0xFF) or all not set, left to right.
template <typename Pattern, typename F>
void ForEachMaskRun(const Pattern* p, int32_t y, int32_t x0, int32_t x1, F f) {
    int32_t column;
    int32_t tileRow;
    if (!TilePhase(p, x0, y, &column, &tileRow)) {
        return;
    }
    const int32_t w = p->width;
    const uint8_t* mask = p->pixels + size_t(tileRow) * size_t(w);
    int32_t x = x0;
    while (x <= x1) {
        const bool set = mask[column] == PM_MASK_SET;
        const int32_t start = x;
        do {
            ++x;
            if (++column == w) {
                column = 0;
            }
        } while (x <= x1 && (mask[column] == PM_MASK_SET) == set);
        f(start, x - 1, set);
    }
}

// Source row of an image for line y: trunc(float(((y - top) + 0.5) x fy / 65536))
// with fy = trunc(y factor x 65536).
inline int32_t ImageSourceRow(double yFactor, int32_t top, int32_t y) {
    const int32_t fy = vast::saturate_cast<int32_t>(yFactor * 65536.0);
    const double product = (double(y - top) + 0.5) * double(fy) * (1.0 / 65536.0);
    return vast::saturate_cast<int32_t>(static_cast<float>(product));
}
inline int32_t ImageSourceRow(const RND_ImageRows* rows, int32_t top, int32_t y) {
    return ImageSourceRow(rows->yFactor, top, y);
}

// The source pixel of each device column x0..x1 (x0 >= left) of an image
// row stepped by its x factor: step = trunc(x factor x 65536), and from the
// image's left edge an accumulator starting at step / 2 moves the source on
// by one pixel whenever bit 16 is set. f(x, source index) for each column.
template <typename F>
void ForEachSteppedColumn(double xFactor, int32_t left, int32_t x0, int32_t x1, F f) {
    const uint32_t step = vast::saturate_cast<uint32_t>(xFactor * 65536.0);
    uint32_t acc = step / 2;
    size_t index = 0;
    const uint32_t skipped = uint32_t(x0 - left);
    if (step <= 0x10000) {
        // At most one advance a position, so the walk's index at a column
        // is the whole part of the sum of its steps: a column costs an add
        // and a shift, with no branch on the carry (an enlarged picture's
        // carries follow no pattern the processor could guess).
        uint64_t total = uint64_t(acc) + uint64_t(skipped) * step;
        const uint64_t step2 = 2 * uint64_t(step), step3 = 3 * uint64_t(step);
        int32_t x = x0;
        // Four columns a pass share the loop's count and sum.
        for (; x1 - x >= 3; x += 4) {
            f(x, size_t(total >> 16));
            f(x + 1, size_t((total + step) >> 16));
            f(x + 2, size_t((total + step2) >> 16));
            f(x + 3, size_t((total + step3) >> 16));
            total += 4 * uint64_t(step);
        }
        for (; x <= x1; ++x) {
            f(x, size_t(total >> 16));
            total += step;
        }
        return;
    }
    for (uint32_t k = 0; k < skipped; ++k) {
        acc += step;
        if ((acc & 0x10000) != 0) {
            ++index;
            acc -= 0x10000;
        }
    }
    for (int32_t x = x0; x <= x1; ++x) {
        f(x, index);
        acc += step;
        if ((acc & 0x10000) != 0) {
            ++index;
            acc -= 0x10000;
        }
    }
}

} // namespace rnd
