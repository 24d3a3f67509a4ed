// The page's drawing state, handed by address to every shape, path, stroker
// and (its transform) bitmap shape. The codes arrive already converted by the
// imager: draw method 0 fill, 1 stroke, 2 fill then stroke; ROP kind 0
// binary (pen and destination, codes 1..16), 1 ternary (codes 0..255); fill
// rule 0 even-odd, 1 nonzero winding.
#pragma once

#include <cstdint>

#include "IMG_Matrix.h"

inline constexpr uint32_t IMG_DRAW_FILL = 0;
inline constexpr uint32_t IMG_DRAW_STROKE = 1;
inline constexpr uint32_t IMG_DRAW_FILL_STROKE = 2;

inline constexpr uint32_t IMG_ROP2 = 0;
inline constexpr uint32_t IMG_ROP3 = 1;
inline constexpr uint32_t IMG_ROP2_COPY = 13;
inline constexpr uint32_t IMG_ROP3_COPY = 204;

struct IMG_GraphicsContext {
    uint32_t drawMethod; // 1
    uint32_t ropKind;    // 0
    uint32_t ropCode;    // 13
    uint32_t fillRule;   // 0
    float strokeWidth;   // user-space width
    uint32_t capStyle;   // 0..2
    uint32_t joinStyle;  // 0..2
    float miterLimit;
    uint32_t lineStyle; // 0..6; 0 and 1 solid, 2..6 use the dash array
    float dashOffset;
    uint16_t dashCount;
    float* dashArray;        // owned by the page (job memory), or null
    uint8_t fillGraphicMode; // thin-rectangle widening
    uint8_t lineGraphicMode; // read by the stroker
    uint8_t strokeAdjust;    // snap to the quarter-pixel grid
    IMG_Matrix ctm;          // user space to device pixels
    uint8_t clipFigure;      // a clip figure of mode 1 or 2 is being painted
};

// The defaults of a new page.
void IMG_GraphicsContext_Init(IMG_GraphicsContext* gc);
// ROP2 13 or ROP3 204.
bool IMG_GraphicsContext_IsCopyRop(const IMG_GraphicsContext* gc);
