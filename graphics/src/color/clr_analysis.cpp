// Colour analysis of the pixels that reach the engine: whether they are
// grey (strict: equal channels) or near grey (tolerant), marking colour
// pages and feeding the page's distinct-colour set.
#include <algorithm>

#include "graphics/color/clr.h"
#include "graphics/gdi/gdi.h"
#include "graphics/job/job.h"

namespace {

bool StrictGrey(const BYTE* q) {
    return q[0] == q[1] && q[1] == q[2];
}

// The spread allowed around the mean depends on brightness: 5 below a mean of 192, 2 from there
// up. For 100, 104, 106 the mean is 103.3, and 100 and 106 lie within 98.3 to 108.3, so it passes;
// 200, 204, 206 has mean 203.3 and fails because 200 is below 201.3.
bool TolerantGrey(const BYTE* q) {
    if (StrictGrey(q)) {
        return true;
    }
    const float mean = (float(q[0]) + float(q[1]) + float(q[2])) / 3.0f;
    const float t = static_cast<int>(mean) < 192 ? 5.0f : 2.0f;
    const BYTE lo = std::min({q[0], q[1], q[2]});
    const BYTE hi = std::max({q[0], q[1], q[2]});
    return float(lo) >= mean - t && float(hi) <= mean + t;
}

// Palette index of pixel x of a row, most significant bits first.
DWORD Index(const BYTE* row, DWORD x, DWORD bits) {
    const DWORD bit = x * bits;
    // With 1, 4 or 8 bits an index never straddles two bytes. For x = 1 at 4 bits, bit is 4 and
    // shift is 0, which picks the low half of byte 0.
    const DWORD shift = 8 - bits - bit % 8;
    return (row[bit / 8] >> shift) & ((1u << bits) - 1);
}

} // namespace

// GMEM_FIXED makes the returned handle the pointer itself, so gdi_FreeColorCheckCell can pass it
// straight to GlobalFree. Null when the allocation fails.
DWORD* gdi_CreateColorCheckCell(void) {
    auto* cell = static_cast<DWORD*>(GlobalAlloc(GMEM_FIXED, sizeof(DWORD)));
    if (cell) {
        *cell = CLR_UNKNOWN;
    }
    return cell;
}

void gdi_FreeColorCheckCell(DWORD* cell) {
    if (cell) {
        GlobalFree(cell);
    }
}

int clr_AnalyseImage(DWORD* cell, COLORSET* set, PDEV* p, const BYTE* pixels, DWORD width,
                     DWORD height, const BYTE* palette, DWORD paletteCount, DWORD type,
                     DWORD bits) {
    if (!cell || !p || !pixels) {
        return -1;
    }
    *cell = CLR_UNKNOWN;
    const bool rgb = type == CLR_IMAGE_RGB && bits == 24;
    const bool indexed = type == CLR_IMAGE_PALETTE && (bits == 1 || bits == 4 || bits == 8) &&
                         palette && paletteCount;
    if (!rgb && !indexed) {
        return -1;
    }
    // When the page's colour is already known the scan is skipped and the cell stays CLR_UNKNOWN;
    // the colour set below is still fed.
    if (!job_IsPageColorKnown(p)) {
        const bool strict = job_NeedsColorCheck(p);
        auto passes = [&](const BYTE* q) { return strict ? StrictGrey(q) : TolerantGrey(q); };
        bool all = true;
        if (rgb) {
            const size_t n = size_t(width) * height;
            for (size_t i = 0; all && i < n; ++i) {
                all = passes(pixels + i * 3);
            }
        } else {
            // If every palette entry passes, no pixel can be coloured and the pixel scan is saved.
            // A failing entry proves nothing yet, since no pixel may use it.
            for (DWORD i = 0; all && i < paletteCount; ++i) {
                all = passes(palette + i * 3);
            }
            if (!all) {
                all = true;
                // Rows are packed to whole bytes without further alignment: 10 pixels at 1 bit
                // take 2 bytes.
                const size_t stride = (size_t(width) * bits + 7) / 8;
                for (DWORD y = 0; all && y < height; ++y) {
                    for (DWORD x = 0; all && x < width; ++x) {
                        const DWORD k = Index(pixels + y * stride, x, bits);
                        // An index beyond the palette counts as grey, which also keeps the test
                        // from reading past the palette's end.
                        all = k >= paletteCount || passes(palette + k * 3);
                    }
                }
            }
        }
        const DWORD result = all ? (strict ? CLR_GREY : CLR_NEARGREY) : CLR_COLOR;
        *cell = result;
        if (result == CLR_COLOR && job_MarkPageColor(p) != 0) {
            return -1;
        }
    }
    if (set && set->collecting &&
        gdi_ScanRows(set, pixels, width, height, bits, 1, indexed ? palette : nullptr) < 0) {
        return -1;
    }
    return 0;
}

// A cached CLR_GREY is returned whatever useCached says, a cached CLR_COLOR only with it. Other
// states, near grey included, lead to a strict scan, which only 24-bit pixels can have; the rest
// get -1.
int clr_GetGreyState(const DWORD* cell, const BYTE* pixels, DWORD width, DWORD rows, DWORD type,
                     DWORD bits, BOOL useCached) {
    if (cell && *cell == CLR_COLOR && useCached) {
        return CLR_COLOR;
    }
    if (cell && *cell == CLR_GREY) {
        return CLR_GREY;
    }
    if (type != CLR_IMAGE_RGB || bits != 24 || !pixels) {
        return -1;
    }
    const size_t n = size_t(width) * rows;
    for (size_t i = 0; i < n; ++i) {
        if (!StrictGrey(pixels + i * 3)) {
            return CLR_COLOR;
        }
    }
    return CLR_GREY;
}
