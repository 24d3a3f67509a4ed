// Span painters: fill pixels x0..x1 of one line's pixel row with one object's
// paint and, unless the tag is RND_NO_TAG, record the object's tag for those
// pixels in the tag plane. Plain painters replace the pixels; raster-operation
// painters combine the paint with the pixels already there through the ROP2
// or ROP3 code of the paint.
//
// `paint` is the solid colour word itself (zero-extended) for the solid
// painters, and the address of the PM_DLImageRef or PM_DLPatternRef for the
// image and pattern painters. `row` is the pixel row, indexed by x, as 32-bit
// words or bytes. Every painter returns 0; x1 < x0 paints nothing and writes
// no tag.
#pragma once

#include <cstdint>

#include "RND_PaintContext.h"

struct PM_DLImageRef;
struct PM_DLPatternRef;

typedef int (*RND_Painter)(RND_PaintContext* context, uintptr_t paint, int32_t y, int32_t x0,
                           int32_t x1, void* row, int32_t tag);

// A raster paint record's address as a paint word.
inline uintptr_t RND_PaintOf(const PM_DLImageRef* image) {
    return reinterpret_cast<uintptr_t>(image);
}
inline uintptr_t RND_PaintOf(const PM_DLPatternRef* pattern) {
    return reinterpret_cast<uintptr_t>(pattern);
}

// Plain painters, rows of 32-bit pixels.
int RND_PaintSolid32(RND_PaintContext* context, uintptr_t paint, int32_t y, int32_t x0, int32_t x1,
                     void* row, int32_t tag);
int RND_PaintSolidMasked32(RND_PaintContext* context, uintptr_t paint, int32_t y, int32_t x0,
                           int32_t x1, void* row, int32_t tag);
int RND_PaintImage32(RND_PaintContext* context, uintptr_t paint, int32_t y, int32_t x0, int32_t x1,
                     void* row, int32_t tag);
int RND_PaintPattern32(RND_PaintContext* context, uintptr_t paint, int32_t y, int32_t x0,
                       int32_t x1, void* row, int32_t tag);
// Plain painters, rows of 8-bit pixels (a solid colour's byte 0).
int RND_PaintSolid8(RND_PaintContext* context, uintptr_t paint, int32_t y, int32_t x0, int32_t x1,
                    void* row, int32_t tag);
int RND_PaintImage8(RND_PaintContext* context, uintptr_t paint, int32_t y, int32_t x0, int32_t x1,
                    void* row, int32_t tag);
int RND_PaintPattern8(RND_PaintContext* context, uintptr_t paint, int32_t y, int32_t x0, int32_t x1,
                      void* row, int32_t tag);

// Raster-operation painters, 32-bit: the code is byte 3 of a solid colour
// word, or the record's code byte.
int RND_RopSolid32(RND_PaintContext* context, uintptr_t paint, int32_t y, int32_t x0, int32_t x1,
                   void* row, int32_t tag);
int RND_RopImage32(RND_PaintContext* context, uintptr_t paint, int32_t y, int32_t x0, int32_t x1,
                   void* row, int32_t tag);
int RND_RopPattern32(RND_PaintContext* context, uintptr_t paint, int32_t y, int32_t x0, int32_t x1,
                     void* row, int32_t tag);
// Raster-operation painters, 8-bit; with inverted values they use the dual
// codes.
int RND_RopSolid8(RND_PaintContext* context, uintptr_t paint, int32_t y, int32_t x0, int32_t x1,
                  void* row, int32_t tag);
int RND_RopImage8(RND_PaintContext* context, uintptr_t paint, int32_t y, int32_t x0, int32_t x1,
                  void* row, int32_t tag);
int RND_RopPattern8(RND_PaintContext* context, uintptr_t paint, int32_t y, int32_t x0, int32_t x1,
                    void* row, int32_t tag);

// Applies ROP2 `code` with the pattern's foreground to the positions of
// buffer x0..x1 where the transparent mask is set; the others keep their
// value.
int RND_RopMaskPattern32(RND_PaintContext* context, const PM_DLPatternRef* pattern, int32_t y,
                         int32_t x0, int32_t x1, uint32_t* buffer, int32_t tag, int32_t code);
// Tag update after a raster operation: result[x0..x1] is ANDed with the pixel
// mask (32-bit form only), then compared with the old pixels of `row` (or
// with `pen` under the AND rule) to tag the pixels the operation changed.
// `pattern` is the pattern scratch of an operation with a pattern, else null.
int RND_UpdateTagAfterRop32(RND_PaintContext* context, int32_t x0, int32_t x1, int32_t tag,
                            const uint32_t* row, uint32_t* result, const uint32_t* pen,
                            const uint32_t* pattern, int32_t code);
int RND_UpdateTagAfterRop8(RND_PaintContext* context, int32_t x0, int32_t x1, int32_t tag,
                           const uint8_t* row, uint8_t* result, const uint8_t* pen,
                           const uint8_t* pattern, int32_t code);
