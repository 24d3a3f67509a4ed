// Raster-operation painters. Each one copies pixels x0..x1 of the row into
// the save row, combines the paint with them there (the paint first drawn
// into the pen row, and for an image with a pattern the pattern into the
// pattern row), updates the tags or applies the pixel mask, and copies the
// save row back. All scratch rows are used at the row's own positions.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "RND_PaintSupport.h"
#include "RND_Painters.h"
#include "RND_Rop.h"

namespace {

template <typename T> T* Scratch(uint32_t* row) {
    return reinterpret_cast<T*>(row);
}

template <typename T> void CopyRange(const T* from, T* to, int32_t x0, int32_t x1) {
    std::copy(from + x0, from + x1 + 1, to + x0);
}

// 16 bytes of pixels as a vector: SSE2 on every x86-64 processor.
template <typename T> struct Lanes;
template <> struct Lanes<uint32_t> {
    typedef uint32_t Vector __attribute__((vector_size(16)));
};
template <> struct Lanes<uint8_t> {
    typedef uint8_t Vector __attribute__((vector_size(16)));
};
template <typename T> typename Lanes<T>::Vector LoadVector(const T* p) {
    typename Lanes<T>::Vector v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Whether a[x] == b[x] is `equal` for none of the 64 bytes' pixels from x.
template <typename T> bool NoneWhere(const T* a, const T* b, int32_t x, bool equal) {
    __m128i any = _mm_setzero_si128();
    for (int32_t i = 0; i < 4; ++i) {
        const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x) + i);
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x) + i);
        const __m128i same = sizeof(T) == 4 ? _mm_cmpeq_epi32(u, v) : _mm_cmpeq_epi8(u, v);
        any = _mm_or_si128(any, equal ? same : _mm_andnot_si128(same, _mm_set1_epi32(-1)));
    }
    return _mm_movemask_epi8(any) == 0;
}

// The first x from `from` up to x1 + 1 where (a[x] == b[x]) == equal; 64
// bytes without one are passed at once.
template <typename T>
int32_t NextWhere(const T* a, const T* b, int32_t from, int32_t x1, bool equal) {
    constexpr int32_t kStep = int32_t(64 / sizeof(T));
    int32_t x = from;
    while (x + kStep - 1 <= x1 && NoneWhere(a, b, x, equal)) {
        x += kStep;
    }
    while (x <= x1 && (a[x] == b[x]) != equal) {
        ++x;
    }
    return x;
}

// Calls f(start, end) for every maximal run of x0..x1 where a[x] == b[x]
// is `equal`.
template <typename T, typename F>
void ForEachRunWhere(const T* a, const T* b, int32_t x0, int32_t x1, bool equal, F f) {
    for (int32_t x = NextWhere(a, b, x0, x1, equal); x <= x1;) {
        const int32_t end = NextWhere(a, b, x, x1, !equal);
        f(x, end - 1);
        x = NextWhere(a, b, end, x1, equal);
    }
}

// The tag rules after a raster operation, on results already masked.
template <typename T>
void UpdateTags(RND_PaintContext* context, int32_t x0, int32_t x1, int32_t tag, const T* row,
                const T* result, const T* pen, const T* pattern, int32_t code) {
    if (context->tagByChange != 0 || pattern != nullptr ||
        (code != RND_ROP2_XOR && code != RND_ROP2_AND)) {
        ForEachRunWhere(result, row, x0, x1, false,
                        [&](int32_t s, int32_t e) { RND_FillTag(context, s, e, tag); });
    } else if (code == RND_ROP2_XOR) {
        // XOR the tags too, so that the same operation drawn twice restores them.
        ForEachRunWhere(result, row, x0, x1, false,
                        [&](int32_t s, int32_t e) { RND_XorTag(context, s, e, tag); });
    } else {
        // pen AND destination: where the result is the pen, the pen owns it.
        ForEachRunWhere(result, pen, x0, x1, true, [&](int32_t s, int32_t e) {
            RND_FillTag(context, s, e, RND_TAG_GRAPHICS);
        });
    }
}

// save[x] &= mask for x0..x1, and into the row as well when `row` is not null.
void MaskInto(uint32_t* save, uint32_t* row, int32_t x0, int32_t x1, uint32_t mask) {
    const Lanes<uint32_t>::Vector m = {mask, mask, mask, mask};
    int32_t x = x0;
    for (; x + 3 <= x1; x += 4) {
        const Lanes<uint32_t>::Vector v = LoadVector(save + x) & m;
        std::memcpy(save + x, &v, sizeof v);
        if (row != nullptr) {
            std::memcpy(row + x, &v, sizeof v);
        }
    }
    for (; x <= x1; ++x) {
        save[x] &= mask;
        if (row != nullptr) {
            row[x] = save[x];
        }
    }
}

// A ROP2 with a fixed pen, then the pixel mask: each result bit is the
// destination bit, its complement, 0 or 1, by the pen bit, so the whole is
// (d AND m) XOR x. Codes above 15 leave the destination (before the mask).
struct SolidRop32 {
    uint32_t m;
    uint32_t x;
};
SolidRop32 SolidRop32Of(uint32_t pen, int32_t code, uint32_t mask) {
    const uint32_t c = uint32_t(code) & 0xFF;
    if (c > 15) {
        return {mask, 0};
    }
    // Result bit for pen bit p and destination bit d: bit 2p + d of the code.
    auto all = [](uint32_t bit) { return bit != 0 ? 0xFFFFFFFFu : 0u; };
    const uint32_t m0 = all(((c >> 0) ^ (c >> 1)) & 1), x0 = all(c & 1);
    const uint32_t m1 = all(((c >> 2) ^ (c >> 3)) & 1), x1 = all((c >> 2) & 1);
    const uint32_t m = (pen & m1) | (~pen & m0);
    const uint32_t x = (pen & x1) | (~pen & x0);
    return {m & mask, x & mask};
}
void ApplySolidRop32(const SolidRop32& rop, const uint32_t* from, uint32_t* to, int32_t x0,
                     int32_t x1) {
    const Lanes<uint32_t>::Vector m = {rop.m, rop.m, rop.m, rop.m};
    const Lanes<uint32_t>::Vector x = {rop.x, rop.x, rop.x, rop.x};
    int32_t i = x0;
    for (; i + 3 <= x1; i += 4) {
        const Lanes<uint32_t>::Vector v = (LoadVector(from + i) & m) ^ x;
        std::memcpy(to + i, &v, sizeof v);
    }
    for (; i <= x1; ++i) {
        to[i] = (from[i] & rop.m) ^ rop.x;
    }
}

// The end of every 32-bit raster-operation painter: mask or tag the results
// in the save row and copy them back into the row.
int Finish32(RND_PaintContext* context, int32_t x0, int32_t x1, int32_t tag, uint32_t* row,
             const uint32_t* pattern, int32_t code) {
    uint32_t* save = context->saveRow;
    if (tag == RND_NO_TAG) {
        MaskInto(save, row, x0, x1, context->pixelMask); // and back into the row
        return 0;
    }
    RND_UpdateTagAfterRop32(context, x0, x1, tag, row, save, context->penRow, pattern, code);
    CopyRange<uint32_t>(save, row, x0, x1);
    return 0;
}

int Finish8(RND_PaintContext* context, int32_t x0, int32_t x1, int32_t tag, uint8_t* row,
            const uint8_t* pattern, int32_t code) {
    uint8_t* save = Scratch<uint8_t>(context->saveRow);
    if (tag != RND_NO_TAG) {
        RND_UpdateTagAfterRop8(context, x0, x1, tag, row, save, Scratch<uint8_t>(context->penRow),
                               pattern, code);
    }
    CopyRange<uint8_t>(save, row, x0, x1);
    return 0;
}

// What differs between the 32-bit and the 8-bit raster-operation painters:
// the kernels, the codes they run, what the scratch holds where a pattern
// paints nothing, and the end step (pixel mask and 32-bit tags, or 8-bit tags).
template <typename T> struct RopForm;

template <> struct RopForm<uint32_t> {
    static constexpr RND_Painter paintImage = RND_PaintImage32;
    static constexpr RND_Painter paintPattern = RND_PaintPattern32;
    static uint32_t SolidColour(uint32_t word) { return word & 0x00FFFFFFu; }
    static int32_t Rop2Code(const RND_PaintContext*, int32_t code) { return code; }
    static int32_t Rop3Code(const RND_PaintContext*, int32_t code) { return code; }
    // Pattern scratch of an image with a pattern: all ones; pen of a pattern: 0.
    static uint32_t EmptyPattern(const RND_PaintContext*) { return 0xFFFFFFFFu; }
    static uint32_t EmptyPen(const RND_PaintContext*) { return 0; }
    static void Rop2(RND_PaintContext* c, int32_t n, uint32_t* d, const uint32_t* p, int32_t code) {
        RND_Rop2Words(c, n, d, p, code);
    }
    static void Rop2Const(RND_PaintContext* c, int32_t n, uint32_t* d, uint32_t p, int32_t code) {
        RND_Rop2WordsConst(c, n, d, p, code);
    }
    static void Rop3(RND_PaintContext* c, int32_t n, uint32_t* d, const uint32_t* s,
                     const uint32_t* p, int32_t code) {
        RND_Rop3Words(c, n, d, s, p, code);
    }
    static int Finish(RND_PaintContext* c, int32_t x0, int32_t x1, int32_t tag, uint32_t* row,
                      const uint32_t* pattern, int32_t code) {
        return Finish32(c, x0, x1, tag, row, pattern, code);
    }
};

template <> struct RopForm<uint8_t> {
    static constexpr RND_Painter paintImage = RND_PaintImage8;
    static constexpr RND_Painter paintPattern = RND_PaintPattern8;
    static uint8_t SolidColour(uint32_t word) { return uint8_t(word); }
    // With inverted values the dual of a ROP2 code (codes above 15 change
    // nothing either way) or of a ROP3 code.
    static int32_t Rop2Code(const RND_PaintContext* c, int32_t code) {
        return c->invertedValues != 0 && code < 16 ? c->dualTable[code] : code;
    }
    static int32_t Rop3Code(const RND_PaintContext* c, int32_t code) {
        return c->invertedValues != 0 ? RND_DualRop3(c->dualTable, uint8_t(code)) : code;
    }
    // White in the row's own sense where a pattern paints nothing.
    static uint8_t EmptyPattern(const RND_PaintContext* c) {
        return c->invertedValues != 0 ? 0xFF : 0x00;
    }
    static uint8_t EmptyPen(const RND_PaintContext* c) { return EmptyPattern(c); }
    static void Rop2(RND_PaintContext* c, int32_t n, uint8_t* d, const uint8_t* p, int32_t code) {
        RND_Rop2Bytes(c, n, d, p, Rop2Code(c, code));
    }
    // The pen row already holds the colour.
    static void Rop2Const(RND_PaintContext* c, int32_t n, uint8_t* d, uint8_t, int32_t code) {
        RND_Rop2Bytes(c, n, d, Scratch<uint8_t>(c->penRow) + (d - Scratch<uint8_t>(c->saveRow)),
                      Rop2Code(c, code));
    }
    static void Rop3(RND_PaintContext* c, int32_t n, uint8_t* d, const uint8_t* s, const uint8_t* p,
                     int32_t code) {
        RND_Rop3Bytes(c, n, d, s, p, Rop3Code(c, code));
    }
    // The tag rules take the paint's own code: the dual code is the same
    // operation on complemented values.
    static int Finish(RND_PaintContext* c, int32_t x0, int32_t x1, int32_t tag, uint8_t* row,
                      const uint8_t* pattern, int32_t code) {
        return Finish8(c, x0, x1, tag, row, pattern, code);
    }
};

template <typename T>
int RopSolid(RND_PaintContext* context, uintptr_t paint, int32_t x0, int32_t x1, void* row,
             int32_t tag) {
    if (x1 < x0) {
        return 0;
    }
    using F = RopForm<T>;
    const uint32_t word = uint32_t(paint);
    const int32_t code = int32_t(word >> 24);
    const T colour = F::SolidColour(word);
    T* pixels = static_cast<T*>(row);
    if (code == RND_ROP2_COPY) {
        // The colour itself: no scratch, no pixel mask.
        std::fill(pixels + x0, pixels + x1 + 1, colour);
        if (tag != RND_NO_TAG) {
            RND_FillTag(context, x0, x1, tag);
        }
        return 0;
    }
    if constexpr (sizeof(T) == 4) {
        // One pass: with the pen fixed, the operation and the pixel mask are
        // (d AND m) XOR x. Without tags nothing compares the result with the
        // row, so it is made in place; with them, in the save row.
        const uint32_t* from = pixels;
        uint32_t* to = tag == RND_NO_TAG ? pixels : context->saveRow;
        const SolidRop32 rop = SolidRop32Of(colour, code, context->pixelMask);
        ApplySolidRop32(rop, from, to, x0, x1);
        if (tag == RND_NO_TAG) {
            return 0;
        }
        if ((code & 0xFF) == RND_ROP2_AND) {
            std::fill(context->penRow + x0, context->penRow + x1 + 1, colour);
        }
        UpdateTags<uint32_t>(context, x0, x1, tag, pixels, to, context->penRow, nullptr,
                             code & 0xFF);
        CopyRange<uint32_t>(to, pixels, x0, x1);
        return 0;
    }
    T* save = Scratch<T>(context->saveRow);
    T* pen = Scratch<T>(context->penRow);
    CopyRange<T>(pixels, save, x0, x1);
    std::fill(pen + x0, pen + x1 + 1, colour);
    F::Rop2Const(context, x1 - x0 + 1, save + x0, colour, code);
    return F::Finish(context, x0, x1, tag, pixels, nullptr, code);
}

template <typename T>
int RopImage(RND_PaintContext* context, uintptr_t paint, int32_t y, int32_t x0, int32_t x1,
             void* row, int32_t tag) {
    if (x1 < x0) {
        return 0;
    }
    using F = RopForm<T>;
    const auto* image = reinterpret_cast<const PM_DLImageRef*>(paint);
    const int32_t code = image->code;
    if (image->pattern == nullptr && code == RND_ROP2_COPY) {
        return F::paintImage(context, paint, y, x0, x1, row, tag);
    }
    T* pixels = static_cast<T*>(row);
    T* save = Scratch<T>(context->saveRow);
    T* pen = Scratch<T>(context->penRow);
    const int32_t n = x1 - x0 + 1;
    CopyRange<T>(pixels, save, x0, x1);
    // The image takes the pen's place.
    F::paintImage(context, paint, y, x0, x1, pen, RND_NO_TAG);
    if (image->pattern == nullptr) {
        F::Rop2(context, n, save + x0, pen + x0, code);
        return F::Finish(context, x0, x1, tag, pixels, nullptr, code);
    }
    // The image is the source and the attached pattern the brush.
    T* pattern = Scratch<T>(context->patternRow);
    std::fill(pattern + x0, pattern + x1 + 1, F::EmptyPattern(context));
    F::paintPattern(context, RND_PaintOf(image->pattern), y, x0, x1, pattern, RND_NO_TAG);
    F::Rop3(context, n, save + x0, pen + x0, pattern + x0, code);
    return F::Finish(context, x0, x1, tag, pixels, pattern, code);
}

// A transparent mask in a 32-bit row: the operation applies only where the
// mask is set; the pen row is written for the AND rule of the tag update.
void RopTransparentMask32(RND_PaintContext* context, const PM_DLPatternRef* pattern, int32_t y,
                          int32_t x0, int32_t x1, int32_t tag, int32_t code) {
    uint32_t* save = context->saveRow;
    uint32_t* pen = context->penRow;
    RND_RopMaskPattern32(context, pattern, y, x0, x1, save, tag, code);
    if (tag == RND_NO_TAG) {
        return;
    }
    // The foreground where the mask is set; elsewhere the pattern painted
    // nothing, so a value that can never equal the masked result there.
    const uint32_t foreground = rnd::ColourPixel<uint32_t>(pattern->foreground);
    for (int32_t x = x0; x <= x1; ++x) {
        pen[x] = ~(save[x] & context->pixelMask);
    }
    rnd::ForEachMaskRun(pattern, y, x0, x1, [&](int32_t s, int32_t e, bool set) {
        if (set) {
            std::fill(pen + s, pen + e + 1, foreground);
        }
    });
}

template <typename T>
int RopPattern(RND_PaintContext* context, uintptr_t paint, int32_t y, int32_t x0, int32_t x1,
               void* row, int32_t tag) {
    if (x1 < x0) {
        return 0;
    }
    using F = RopForm<T>;
    const auto* pattern = reinterpret_cast<const PM_DLPatternRef*>(paint);
    const int32_t code = pattern->code;
    if (code == RND_ROP2_COPY) {
        return F::paintPattern(context, paint, y, x0, x1, row, tag);
    }
    T* pixels = static_cast<T*>(row);
    T* save = Scratch<T>(context->saveRow);
    T* pen = Scratch<T>(context->penRow);
    CopyRange<T>(pixels, save, x0, x1);
    if (sizeof(T) == 4 && pattern->mode == PM_PATTERN_TRANSPARENT) {
        RopTransparentMask32(context, pattern, y, x0, x1, tag, code);
    } else {
        // Any other mode, and every mode in 8-bit rows: the pattern is painted
        // over an empty pen and the operation applies to the whole span.
        std::fill(pen + x0, pen + x1 + 1, F::EmptyPen(context));
        F::paintPattern(context, paint, y, x0, x1, pen, RND_NO_TAG);
        F::Rop2(context, x1 - x0 + 1, save + x0, pen + x0, code);
    }
    return F::Finish(context, x0, x1, tag, pixels, nullptr, code);
}

} // namespace

int RND_UpdateTagAfterRop32(RND_PaintContext* context, int32_t x0, int32_t x1, int32_t tag,
                            const uint32_t* row, uint32_t* result, const uint32_t* pen,
                            const uint32_t* pattern, int32_t code) {
    MaskInto(result, nullptr, x0, x1, context->pixelMask);
    if (tag != RND_NO_TAG) {
        UpdateTags<uint32_t>(context, x0, x1, tag, row, result, pen, pattern, code & 0xFF);
    }
    return 0;
}

int RND_UpdateTagAfterRop8(RND_PaintContext* context, int32_t x0, int32_t x1, int32_t tag,
                           const uint8_t* row, uint8_t* result, const uint8_t* pen,
                           const uint8_t* pattern, int32_t code) {
    if (tag != RND_NO_TAG) {
        UpdateTags<uint8_t>(context, x0, x1, tag, row, result, pen, pattern, code & 0xFF);
    }
    return 0;
}

int RND_RopMaskPattern32(RND_PaintContext* context, const PM_DLPatternRef* pattern, int32_t y,
                         int32_t x0, int32_t x1, uint32_t* buffer, int32_t, int32_t code) {
    if (x1 < x0) {
        return 0;
    }
    const uint32_t foreground = rnd::ColourPixel<uint32_t>(pattern->foreground);
    rnd::ForEachMaskRun(pattern, y, x0, x1, [&](int32_t s, int32_t e, bool set) {
        if (set) {
            RND_Rop2WordsConst(context, e - s + 1, buffer + s, foreground, code);
        }
    });
    return 0;
}

int RND_RopSolid32(RND_PaintContext* context, uintptr_t paint, int32_t, int32_t x0, int32_t x1,
                   void* row, int32_t tag) {
    return RopSolid<uint32_t>(context, paint, x0, x1, row, tag);
}

int RND_RopImage32(RND_PaintContext* context, uintptr_t paint, int32_t y, int32_t x0, int32_t x1,
                   void* row, int32_t tag) {
    return RopImage<uint32_t>(context, paint, y, x0, x1, row, tag);
}

int RND_RopPattern32(RND_PaintContext* context, uintptr_t paint, int32_t y, int32_t x0, int32_t x1,
                     void* row, int32_t tag) {
    return RopPattern<uint32_t>(context, paint, y, x0, x1, row, tag);
}

int RND_RopSolid8(RND_PaintContext* context, uintptr_t paint, int32_t, int32_t x0, int32_t x1,
                  void* row, int32_t tag) {
    return RopSolid<uint8_t>(context, paint, x0, x1, row, tag);
}

int RND_RopImage8(RND_PaintContext* context, uintptr_t paint, int32_t y, int32_t x0, int32_t x1,
                  void* row, int32_t tag) {
    return RopImage<uint8_t>(context, paint, y, x0, x1, row, tag);
}

int RND_RopPattern8(RND_PaintContext* context, uintptr_t paint, int32_t y, int32_t x0, int32_t x1,
                    void* row, int32_t tag) {
    return RopPattern<uint8_t>(context, paint, y, x0, x1, row, tag);
}
