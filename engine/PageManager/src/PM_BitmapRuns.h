// The spans of the page manager's bit primitives: 1-bit bitmaps (as they
// stand or enlarged) and run lists. Both the clip manager and the
// display-list generator walk them the same way: each maximal run of painted
// pixels of a row becomes one span.
#pragma once

#include <cstddef>
#include <cstdint>

#include "PM_Types.h"
#include "vast/saturate.h"

// Calls f(x0, x1) for every maximal run of painted destination columns of one
// 1-bit row (most significant bit first); `sourceColumn(j)` maps destination
// column j to its source bit and is asked for j = 0, 1, ... in order. The
// polarity paints the 1-bits when it is 1, the 0-bits otherwise. Stops at the
// first non-zero result of f and returns it.
template <typename Map, typename F>
int PM_ForEachBitRun(const uint8_t* row, uint8_t polarity, int32_t width, Map sourceColumn, F f) {
    const bool ones = polarity == 1;
    int32_t start = -1;
    for (int32_t j = 0; j <= width; ++j) {
        bool painted = false;
        if (j < width) {
            const int32_t s = sourceColumn(j);
            painted = (((row[s >> 3] >> (7 - (s & 7))) & 1) != 0) == ones;
        }
        if (painted && start < 0) {
            start = j;
        } else if (!painted && start >= 0) {
            if (const int r = f(start, j - 1); r != 0) {
                return r;
            }
            start = -1;
        }
    }
    return 0;
}

// Rows of a bitmap as they stand: f(row k, x0, x1) relative to the bitmap.
template <typename F> int PM_ForEachBitmapRun(const PM_Bitmap& b, F f) {
    const size_t rowBytes = (size_t(b.width) + 7) / 8;
    for (int32_t k = 0; k < b.height; ++k) {
        const int r = PM_ForEachBitRun(
            b.bits + size_t(k) * rowBytes, b.polarity, b.width, [](int32_t j) { return j; },
            [&](int32_t x0, int32_t x1) { return f(k, x0, x1); });
        if (r != 0) {
            return r;
        }
    }
    return 0;
}

// Rows of an enlarged bitmap (destination at least the source): destination
// row k reads source row min(sh - 1, trunc(single((k + 0.5) x vstep / 65536)));
// along it a 16.16 accumulator starting at half a step moves to the next
// source bit on every carry into bit 16. f(row k, x0, x1) relative to the
// bitmap; `firstRow`, `lastRow` limit the destination rows walked.
template <typename F>
int PM_ForEachBitmapPartRun(const PM_BitmapPart& b, int32_t firstRow, int32_t lastRow, F f) {
    const size_t rowBytes = (size_t(b.sourceWidth) + 7) / 8;
    if (b.destinationWidth == b.sourceWidth && b.destinationHeight == b.sourceHeight) {
        for (int32_t k = firstRow; k <= lastRow; ++k) {
            const int r = PM_ForEachBitRun(
                b.bits + size_t(k) * rowBytes, b.polarity, b.sourceWidth,
                [](int32_t j) { return j; }, [&](int32_t x0, int32_t x1) { return f(k, x0, x1); });
            if (r != 0) {
                return r;
            }
        }
        return 0;
    }
    const uint32_t hstep =
        vast::saturate_cast<uint32_t>(double(b.sourceWidth) / double(b.destinationWidth) * 65536.0);
    const uint32_t vstep = vast::saturate_cast<uint32_t>(double(b.sourceHeight) /
                                                         double(b.destinationHeight) * 65536.0);
    for (int32_t k = firstRow; k <= lastRow; ++k) {
        const float v = float((k + 0.5) * double(vstep) / 65536.0);
        int32_t sourceRow = vast::saturate_cast<int32_t>(v);
        if (sourceRow > b.sourceHeight - 1) {
            sourceRow = b.sourceHeight - 1;
        }
        uint32_t acc = hstep >> 1;
        int32_t column = 0;
        auto map = [&](int32_t j) {
            if (j > 0) {
                acc += hstep;
                if (acc & 0x10000) {
                    acc -= 0x10000;
                    ++column;
                }
            }
            // No bit past the source row's last column is read.
            return column < b.sourceWidth ? column : b.sourceWidth - 1;
        };
        const int r =
            PM_ForEachBitRun(b.bits + size_t(sourceRow) * rowBytes, b.polarity, b.destinationWidth,
                             map, [&](int32_t x0, int32_t x1) { return f(k, x0, x1); });
        if (r != 0) {
            return r;
        }
    }
    return 0;
}

// True when the rows' run counts stay within the run total (and the arrays
// are given).
inline bool PM_RunListCountsFit(const PM_RunList& r) {
    if (r.runsPerRow == nullptr || r.runs == nullptr) {
        return false;
    }
    uint32_t total = 0;
    for (uint32_t j = 0; j < r.rowCount; ++j) {
        total += r.runsPerRow[j];
    }
    return total <= r.runTotal;
}

// The runs of a run list: f(row j, x0, x1) relative to (x, y).
template <typename F> int PM_ForEachRun(const PM_RunList& r, F f) {
    const int16_t* run = r.runs;
    for (int32_t j = 0; j < r.rowCount; ++j) {
        for (uint32_t k = 0; k < r.runsPerRow[j]; ++k, run += 2) {
            if (const int result = f(j, int32_t(run[0]), int32_t(run[1])); result != 0) {
                return result;
            }
        }
    }
    return 0;
}
