// Colour adjustment on 24-bit pixels, shared by the graphics library's
// conversion plans and the interface library's previews: the brightness,
// saturation and contrast matrix and the grey value of a pixel.
#pragma once

#include "win32/base.h"

// Nine entries in row order (output red, green, blue; input red, green,
// blue), each the real value times 65,536 truncated; three offsets times
// 65,536 of which the integer part (upper 16 bits) is used.
typedef struct _ADJUSTMATRIX {
    LONG m[9];
    LONG offset[3];
} ADJUSTMATRIX;
static_assert(sizeof(ADJUSTMATRIX) == 48);

// Builds the matrix of brightness, saturation and contrast (each clamped
// to -100..100): -1 for a null matrix, else 0.
int clr_MakeAdjustMatrix(ADJUSTMATRIX* matrix, int brightness, int saturation, int contrast);
// Applies the matrix to `count` pixels of three bytes (blue, green, red);
// a null matrix
// copies. Source and destination may be the same.
void clr_ApplyAdjustMatrix(const ADJUSTMATRIX* matrix, const BYTE* source, BYTE* destination,
                           DWORD count);
// The grey of one colour: ((c0 + c2) * 85 + c1 * 86) >> 8. The two outer
// channels count alike, so RGB and BGR order give the same grey, and three
// equal channels keep their value.
inline BYTE clr_GreyOf(BYTE c0, BYTE c1, BYTE c2) {
    return static_cast<BYTE>(((unsigned(c0) + c2) * 85 + unsigned(c1) * 86) >> 8);
}
// One grey byte per pixel (clr_GreyOf).
void clr_RgbToGray(const BYTE* source, BYTE* destination, DWORD width, DWORD rows);
