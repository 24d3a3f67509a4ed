// Plain span painters: solid colours, image rows and pattern tiles replace
// the pixels x0..x1 of a 32-bit or 8-bit pixel row.
#include <immintrin.h>

#include <algorithm>

#include "RND_PaintSupport.h"
#include "RND_Painters.h"

namespace {

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2") != 0;
    return has;
}

// The columns x0.. of a 32-bit image row stepped by at most one source
// pixel a column (rnd::ForEachSteppedColumn's walk, `total` its sum at x0),
// eight a pass in the vector unit: the eight columns' source pixels lie
// among the eight from the first one's, so one load and one permute by
// their offsets from it give them. A pass needs eight whole columns left
// and those eight source pixels inside the row; the columns after the
// last pass are the caller's. Returns the first column not done.
__attribute__((target("avx2"))) int32_t StepColumns32(const uint8_t* source,
                                                      uint32_t sourceWidth, uint32_t step,
                                                      uint64_t total, int32_t x0, int32_t x1,
                                                      uint32_t* out) {
    const __m256i lanes = _mm256_mullo_epi32(_mm256_set1_epi32(int(step)),
                                             _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    int32_t x = x0;
    // Sixteen columns a pass where they fit: two independent halves keep
    // more loads and permutes in flight.
    for (; x1 - x >= 15; x += 16, total += 16 * uint64_t(step)) {
        const uint64_t other = total + 8 * uint64_t(step);
        const uint64_t first = total >> 16, second = other >> 16;
        if (second + 8 > sourceWidth) {
            break;
        }
        const __m256i low = _mm256_srli_epi32(
            _mm256_add_epi32(_mm256_set1_epi32(int(total & 0xFFFF)), lanes), 16);
        const __m256i high = _mm256_srli_epi32(
            _mm256_add_epi32(_mm256_set1_epi32(int(other & 0xFFFF)), lanes), 16);
        const __m256i a = _mm256_loadu_si256(
            reinterpret_cast<const __m256i*>(source + 4 * size_t(first)));
        const __m256i b = _mm256_loadu_si256(
            reinterpret_cast<const __m256i*>(source + 4 * size_t(second)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                            _mm256_permutevar8x32_epi32(a, low));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + 8),
                            _mm256_permutevar8x32_epi32(b, high));
    }
    for (; x1 - x >= 7; x += 8, total += 8 * uint64_t(step)) {
        const uint64_t first = total >> 16;
        if (first + 8 > sourceWidth) {
            break;
        }
        // Column x + i reads pixel first + ((total mod 65536) + i x step) >> 16.
        const __m256i offsets = _mm256_srli_epi32(
            _mm256_add_epi32(_mm256_set1_epi32(int(total & 0xFFFF)), lanes), 16);
        const __m256i pixels = _mm256_loadu_si256(
            reinterpret_cast<const __m256i*>(source + 4 * size_t(first)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                            _mm256_permutevar8x32_epi32(pixels, offsets));
    }
    return x;
}

template <typename T>
void FillSolid(RND_PaintContext* context, T colour, int32_t x0, int32_t x1, void* row,
               int32_t tag) {
    std::fill(static_cast<T*>(row) + x0, static_cast<T*>(row) + x1 + 1, colour);
    if (tag != RND_NO_TAG) {
        RND_FillTag(context, x0, x1, tag);
    }
}

// Whether this line repeats the one the painter saw last (step 2 of an image
// paint); arms the detection on its first use.
bool RepeatsPrevious(const RND_PaintContext* context, RND_ImageRows* rows, int32_t top, int32_t y,
                     int32_t x0, int32_t x1, int32_t sourceRow) {
    if (context->repeatDetection == 0) {
        rows->repeatState = 0;
        return false;
    }
    if (rows->repeatState == 0) {
        rows->repeatState = 1;
        return false;
    }
    return y == rows->previousY + 1 && x0 == rows->previousX0 && x1 == rows->previousX1 &&
           rnd::ImageSourceRow(rows, top, rows->previousY) == sourceRow;
}

// One source row of the image, stepped horizontally into x0..x1.
template <typename T>
int PaintImage(RND_PaintContext* context, uintptr_t paint, int32_t y, int32_t x0, int32_t x1,
               void* row, int32_t tag) {
    if (x1 < x0) {
        return 0;
    }
    auto* image = reinterpret_cast<PM_DLImageRef*>(paint);
    RND_ImageRows* rows = image->rows;
    const int32_t left = image->x;
    // The row of line y lies in the rows held for its band; the clamp keeps
    // a rounding at a band's edge from reading outside them.
    const int32_t r =
        std::clamp(rnd::ImageSourceRow(rows, image->y, y), rows->firstRow, rows->lastRow);
    const uint8_t* source = rows->rows + ptrdiff_t(r - rows->firstRow) *
                                             ptrdiff_t(image->sourceWidth) * ptrdiff_t(sizeof(T));
    const bool repeated = RepeatsPrevious(context, rows, image->y, y, x0, x1, r);

    T* out = static_cast<T*>(row);
    if (rows->xFactor == 1.0) {
        std::memcpy(out + x0, source + size_t(x0 - left) * sizeof(T),
                    size_t(x1 - x0 + 1) * sizeof(T));
    } else {
        int32_t x = x0;
        if constexpr (sizeof(T) == 4) {
            const uint32_t step = vast::saturate_cast<uint32_t>(rows->xFactor * 65536.0);
            if (step <= 0x10000 && x0 >= left && x1 - x0 >= 7 && HasAvx2()) {
                const uint64_t total = uint64_t(step / 2) + uint64_t(x0 - left) * step;
                x = StepColumns32(source, image->sourceWidth, step, total, x0, x1, out);
            }
        }
        if (x <= x1) {
            rnd::ForEachSteppedColumn(rows->xFactor, left, x, x1, [&](int32_t c, size_t index) {
                out[c] = rnd::LoadElement<T>(source, index);
            });
        }
    }
    rows->previousY = y;
    rows->previousX0 = x0;
    rows->previousX1 = x1;
    image->repeat = repeated ? 1 : 0;
    if (tag != RND_NO_TAG) {
        RND_FillTag(context, x0, x1, tag);
    }
    return 0;
}

// The tile, phased by its origin, into x0..x1.
template <typename T>
int PaintPattern(RND_PaintContext* context, uintptr_t paint, int32_t y, int32_t x0, int32_t x1,
                 void* row, int32_t tag) {
    if (x1 < x0) {
        return 0;
    }
    const auto* pattern = reinterpret_cast<const PM_DLPatternRef*>(paint);
    T* out = static_cast<T*>(row);
    const T foreground = rnd::ColourPixel<T>(pattern->foreground);
    const T background = rnd::ColourPixel<T>(pattern->background);
    switch (pattern->mode) {
    case PM_PATTERN_TRANSPARENT:
    case PM_PATTERN_TWO_COLOUR: {
        const bool opaque = pattern->mode == PM_PATTERN_TWO_COLOUR;
        rnd::ForEachMaskRun(pattern, y, x0, x1, [&](int32_t s, int32_t e, bool set) {
            if (set) {
                std::fill(out + s, out + e + 1, foreground);
            } else if (opaque) {
                std::fill(out + s, out + e + 1, background);
            }
        });
        break;
    }
    case PM_PATTERN_COLOUR: {
        int32_t column;
        int32_t tileRow;
        if (!rnd::TilePhase(pattern, x0, y, &column, &tileRow)) {
            break;
        }
        const int32_t w = pattern->width;
        const uint8_t* tile = pattern->pixels + size_t(tileRow) * size_t(w) * sizeof(T);
        for (int32_t x = x0; x <= x1; ++x) {
            out[x] = rnd::LoadElement<T>(tile, size_t(column));
            if (++column == w) {
                column = 0;
            }
        }
        break;
    }
    default:
        break; // another mode paints nothing
    }
    if (tag != RND_NO_TAG) {
        RND_FillTag(context, x0, x1, tag);
    }
    return 0;
}

} // namespace

int RND_PaintSolid32(RND_PaintContext* context, uintptr_t paint, int32_t, int32_t x0, int32_t x1,
                     void* row, int32_t tag) {
    if (x0 <= x1) {
        FillSolid<uint32_t>(context, uint32_t(paint), x0, x1, row, tag);
    }
    return 0;
}

int RND_PaintSolidMasked32(RND_PaintContext* context, uintptr_t paint, int32_t, int32_t x0,
                           int32_t x1, void* row, int32_t tag) {
    if (x0 <= x1) {
        FillSolid<uint32_t>(context, uint32_t(paint) & context->solidColourMask, x0, x1, row, tag);
    }
    return 0;
}

int RND_PaintSolid8(RND_PaintContext* context, uintptr_t paint, int32_t, int32_t x0, int32_t x1,
                    void* row, int32_t tag) {
    if (x0 <= x1) {
        FillSolid<uint8_t>(context, uint8_t(paint), x0, x1, row, tag);
    }
    return 0;
}

int RND_PaintImage32(RND_PaintContext* context, uintptr_t paint, int32_t y, int32_t x0, int32_t x1,
                     void* row, int32_t tag) {
    return PaintImage<uint32_t>(context, paint, y, x0, x1, row, tag);
}

int RND_PaintImage8(RND_PaintContext* context, uintptr_t paint, int32_t y, int32_t x0, int32_t x1,
                    void* row, int32_t tag) {
    return PaintImage<uint8_t>(context, paint, y, x0, x1, row, tag);
}

int RND_PaintPattern32(RND_PaintContext* context, uintptr_t paint, int32_t y, int32_t x0,
                       int32_t x1, void* row, int32_t tag) {
    return PaintPattern<uint32_t>(context, paint, y, x0, x1, row, tag);
}

int RND_PaintPattern8(RND_PaintContext* context, uintptr_t paint, int32_t y, int32_t x0, int32_t x1,
                      void* row, int32_t tag) {
    return PaintPattern<uint8_t>(context, paint, y, x0, x1, row, tag);
}
