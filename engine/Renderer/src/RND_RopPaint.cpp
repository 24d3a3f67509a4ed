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

// The code the 8-bit kernels run: with inverted values the dual of a ROP2
// code (codes above 15 change nothing either way) or of a ROP3 code.
int32_t KernelRop2Code(const RND_PaintContext* context, int32_t code) {
    return context->invertedValues != 0 && code < 16 ? context->dualTable[code] : code;
}
int32_t KernelRop3Code(const RND_PaintContext* context, int32_t code) {
    return context->invertedValues != 0 ? RND_DualRop3(context->dualTable, uint8_t(code)) : code;
}

// The value the 8-bit pen and pattern scratch hold where a pattern paints
// nothing: white in the row's own sense.
uint8_t EmptyScratchByte(const RND_PaintContext* context) {
    return context->invertedValues != 0 ? 0xFF : 0x00;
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
    if (x1 < x0) {
        return 0;
    }
    const uint32_t word = uint32_t(paint);
    const int32_t code = int32_t(word >> 24);
    const uint32_t colour = word & 0x00FFFFFFu;
    auto* pixels = static_cast<uint32_t*>(row);
    if (code == RND_ROP2_COPY) {
        std::fill(pixels + x0, pixels + x1 + 1, colour);
        if (tag != RND_NO_TAG) {
            RND_FillTag(context, x0, x1, tag);
        }
        return 0;
    }
    CopyRange<uint32_t>(pixels, context->saveRow, x0, x1);
    std::fill(context->penRow + x0, context->penRow + x1 + 1, colour);
    RND_Rop2Words(context, x1 - x0 + 1, context->saveRow + x0, context->penRow + x0, code);
    return Finish32(context, x0, x1, tag, pixels, nullptr, code);
}

int RND_RopImage32(RND_PaintContext* context, uintptr_t paint, int32_t y, int32_t x0, int32_t x1,
                   void* row, int32_t tag) {
    if (x1 < x0) {
        return 0;
    }
    const auto* image = reinterpret_cast<const PM_DLImageRef*>(paint);
    const int32_t code = image->code;
    auto* pixels = static_cast<uint32_t*>(row);
    const int32_t n = x1 - x0 + 1;
    if (image->pattern == nullptr) {
        if (code == RND_ROP2_COPY) {
            return RND_PaintImage32(context, paint, y, x0, x1, row, tag);
        }
        CopyRange<uint32_t>(pixels, context->saveRow, x0, x1);
        RND_PaintImage32(context, paint, y, x0, x1, context->penRow, RND_NO_TAG);
        RND_Rop2Words(context, n, context->saveRow + x0, context->penRow + x0, code);
        return Finish32(context, x0, x1, tag, pixels, nullptr, code);
    }
    // The image is the source, the attached pattern the brush; positions the
    // pattern leaves unpainted are all ones.
    CopyRange<uint32_t>(pixels, context->saveRow, x0, x1);
    RND_PaintImage32(context, paint, y, x0, x1, context->penRow, RND_NO_TAG);
    std::fill(context->patternRow + x0, context->patternRow + x1 + 1, 0xFFFFFFFFu);
    RND_PaintPattern32(context, RND_PaintOf(image->pattern), y, x0, x1, context->patternRow,
                       RND_NO_TAG);
    RND_Rop3Words(context, n, context->saveRow + x0, context->penRow + x0, context->patternRow + x0,
                  code);
    return Finish32(context, x0, x1, tag, pixels, context->patternRow, code);
}

int RND_RopPattern32(RND_PaintContext* context, uintptr_t paint, int32_t y, int32_t x0, int32_t x1,
                     void* row, int32_t tag) {
    if (x1 < x0) {
        return 0;
    }
    const auto* pattern = reinterpret_cast<const PM_DLPatternRef*>(paint);
    const int32_t code = pattern->code;
    if (code == RND_ROP2_COPY) {
        return RND_PaintPattern32(context, paint, y, x0, x1, row, tag);
    }
    auto* pixels = static_cast<uint32_t*>(row);
    uint32_t* save = context->saveRow;
    uint32_t* pen = context->penRow;
    CopyRange<uint32_t>(pixels, save, x0, x1);
    if (pattern->mode == PM_PATTERN_TRANSPARENT) {
        RND_RopMaskPattern32(context, pattern, y, x0, x1, save, tag, code);
        if (tag != RND_NO_TAG) {
            // The pen the tag update's AND rule compares with: the foreground
            // where the mask is set; elsewhere the pattern painted nothing, so
            // a value that can never equal the masked result there.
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
    } else {
        std::fill(pen + x0, pen + x1 + 1, 0u);
        RND_PaintPattern32(context, paint, y, x0, x1, pen, RND_NO_TAG);
        RND_Rop2Words(context, x1 - x0 + 1, save + x0, pen + x0, code);
    }
    return Finish32(context, x0, x1, tag, pixels, nullptr, code);
}

int RND_RopSolid8(RND_PaintContext* context, uintptr_t paint, int32_t, int32_t x0, int32_t x1,
                  void* row, int32_t tag) {
    if (x1 < x0) {
        return 0;
    }
    const uint32_t word = uint32_t(paint);
    const int32_t code = int32_t(word >> 24);
    const auto colour = uint8_t(word);
    auto* pixels = static_cast<uint8_t*>(row);
    if (code == RND_ROP2_COPY) {
        return RND_PaintSolid8(context, colour, 0, x0, x1, row, tag);
    }
    uint8_t* save = Scratch<uint8_t>(context->saveRow);
    uint8_t* pen = Scratch<uint8_t>(context->penRow);
    CopyRange<uint8_t>(pixels, save, x0, x1);
    std::fill(pen + x0, pen + x1 + 1, colour);
    RND_Rop2Bytes(context, x1 - x0 + 1, save + x0, pen + x0, KernelRop2Code(context, code));
    return Finish8(context, x0, x1, tag, pixels, nullptr, code);
}

int RND_RopImage8(RND_PaintContext* context, uintptr_t paint, int32_t y, int32_t x0, int32_t x1,
                  void* row, int32_t tag) {
    if (x1 < x0) {
        return 0;
    }
    const auto* image = reinterpret_cast<const PM_DLImageRef*>(paint);
    const int32_t code = image->code;
    auto* pixels = static_cast<uint8_t*>(row);
    uint8_t* save = Scratch<uint8_t>(context->saveRow);
    uint8_t* pen = Scratch<uint8_t>(context->penRow);
    const int32_t n = x1 - x0 + 1;
    if (image->pattern == nullptr) {
        if (code == RND_ROP2_COPY) {
            return RND_PaintImage8(context, paint, y, x0, x1, row, tag);
        }
        CopyRange<uint8_t>(pixels, save, x0, x1);
        RND_PaintImage8(context, paint, y, x0, x1, pen, RND_NO_TAG);
        RND_Rop2Bytes(context, n, save + x0, pen + x0, KernelRop2Code(context, code));
        return Finish8(context, x0, x1, tag, pixels, nullptr, code);
    }
    uint8_t* patternRow = Scratch<uint8_t>(context->patternRow);
    CopyRange<uint8_t>(pixels, save, x0, x1);
    RND_PaintImage8(context, paint, y, x0, x1, pen, RND_NO_TAG);
    std::fill(patternRow + x0, patternRow + x1 + 1, EmptyScratchByte(context));
    RND_PaintPattern8(context, RND_PaintOf(image->pattern), y, x0, x1, patternRow, RND_NO_TAG);
    RND_Rop3Bytes(context, n, save + x0, pen + x0, patternRow + x0, KernelRop3Code(context, code));
    return Finish8(context, x0, x1, tag, pixels, patternRow, code);
}

int RND_RopPattern8(RND_PaintContext* context, uintptr_t paint, int32_t y, int32_t x0, int32_t x1,
                    void* row, int32_t tag) {
    if (x1 < x0) {
        return 0;
    }
    const auto* pattern = reinterpret_cast<const PM_DLPatternRef*>(paint);
    const int32_t code = pattern->code;
    if (code == RND_ROP2_COPY) {
        return RND_PaintPattern8(context, paint, y, x0, x1, row, tag);
    }
    auto* pixels = static_cast<uint8_t*>(row);
    uint8_t* save = Scratch<uint8_t>(context->saveRow);
    uint8_t* pen = Scratch<uint8_t>(context->penRow);
    CopyRange<uint8_t>(pixels, save, x0, x1);
    // Every mode, a transparent mask too, is painted over an empty pen and
    // the operation applies to the whole span.
    std::fill(pen + x0, pen + x1 + 1, EmptyScratchByte(context));
    RND_PaintPattern8(context, paint, y, x0, x1, pen, RND_NO_TAG);
    RND_Rop2Bytes(context, x1 - x0 + 1, save + x0, pen + x0, KernelRop2Code(context, code));
    return Finish8(context, x0, x1, tag, pixels, nullptr, code);
}
