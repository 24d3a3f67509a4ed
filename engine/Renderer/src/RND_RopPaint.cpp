// Raster-operation painters. Each one copies pixels x0..x1 of the row into
// the save row, combines the paint with them there (the paint first drawn
// into the pen row, and for an image with a pattern the pattern into the
// pattern row), updates the tags or applies the pixel mask, and copies the
// save row back. All scratch rows are used at the row's own positions.
#include <algorithm>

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

// Calls f(start, end) for every maximal run of x0..x1 where pick(x) holds.
template <typename Pick, typename F> void ForEachRun(int32_t x0, int32_t x1, Pick pick, F f) {
    int32_t x = x0;
    while (x <= x1) {
        if (!pick(x)) {
            ++x;
            continue;
        }
        const int32_t start = x;
        while (x <= x1 && pick(x)) {
            ++x;
        }
        f(start, x - 1);
    }
}

// The tag rules after a raster operation, on results already masked.
template <typename T>
void UpdateTags(RND_PaintContext* context, int32_t x0, int32_t x1, int32_t tag, const T* row,
                const T* result, const T* pen, const T* pattern, int32_t code) {
    auto changed = [&](int32_t x) { return result[x] != row[x]; };
    if (context->tagByChange != 0 || pattern != nullptr ||
        (code != RND_ROP2_XOR && code != RND_ROP2_AND)) {
        ForEachRun(x0, x1, changed, [&](int32_t s, int32_t e) { RND_FillTag(context, s, e, tag); });
    } else if (code == RND_ROP2_XOR) {
        // XOR the tags too, so that the same operation drawn twice restores them.
        ForEachRun(x0, x1, changed, [&](int32_t s, int32_t e) { RND_XorTag(context, s, e, tag); });
    } else {
        // pen AND destination: where the result is the pen, the pen owns it.
        ForEachRun(
            x0, x1, [&](int32_t x) { return result[x] == pen[x]; },
            [&](int32_t s, int32_t e) { RND_FillTag(context, s, e, RND_TAG_GRAPHICS); });
    }
}

// The end of every 32-bit raster-operation painter: mask or tag the results
// in the save row and copy them back into the row.
int Finish32(RND_PaintContext* context, int32_t x0, int32_t x1, int32_t tag, uint32_t* row,
             const uint32_t* pattern, int32_t code) {
    uint32_t* save = context->saveRow;
    if (tag == RND_NO_TAG) {
        for (int32_t x = x0; x <= x1; ++x) {
            save[x] &= context->pixelMask;
        }
    } else {
        RND_UpdateTagAfterRop32(context, x0, x1, tag, row, save, context->penRow, pattern, code);
    }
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
    T* save = Scratch<T>(context->saveRow);
    T* pen = Scratch<T>(context->penRow);
    CopyRange<T>(pixels, save, x0, x1);
    std::fill(pen + x0, pen + x1 + 1, colour);
    F::Rop2(context, x1 - x0 + 1, save + x0, pen + x0, code);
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
    for (int32_t x = x0; x <= x1; ++x) {
        result[x] &= context->pixelMask;
    }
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
