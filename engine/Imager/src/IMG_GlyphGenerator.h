// The glyph generator: turns a data glyph (the record of KR_DrawDataFont,
// an outline or a 1-bit bitmap) into a glyph image for the page manager, as
// run lists or as a bitmap, under the 2x2 part of the text transform.
//
// Data-glyph record (little-endian):
//   0 kind (1 outline, 2 bitmap), 1 emboldening code (0-4 none, 5-8 from
//   the em size, 9-255 explicit strength code - 8 in 1/600 inch), 2 zero,
//   3 italic flag (at most 15), 4 size of the record (0: empty glyph).
//   Outline: 8 em size (float, points), 12 point count N, 14 tag count T,
//   16 N points (float x, y; device pixels from the glyph origin, y down),
//   then ceil(T / 2) tag bytes (high nibble first).
//   Bitmap: 8 x offset, 12 y offset (floats), 16 rows, 18 width, 20 bytes
//   per row, 22 rows x bytes per row of bits (most significant bit left).
// The record's own size must cover what its counts describe.
#pragma once

#include <cstdint>

#include "IMG_GlyphCache.h"
#include "SYS_Pool.h"

struct IMG_OutlineRasterizer;

enum : uint8_t {
    IMG_DATA_GLYPH_OUTLINE = 1,
    IMG_DATA_GLYPH_BITMAP = 2,
};
inline constexpr uint32_t IMG_DATA_GLYPH_OUTLINE_HEAD = 16;
inline constexpr uint32_t IMG_DATA_GLYPH_BITMAP_HEAD = 22;

struct IMG_GlyphGenerator {
    SYS_JobMemory* memory;
    IMG_OutlineRasterizer* rasterizer;
};

IMG_GlyphGenerator* IMG_GlyphGenerator_Create(SYS_JobMemory* memory,
                                              IMG_OutlineRasterizer* rasterizer);
void IMG_GlyphGenerator_Destroy(IMG_GlyphGenerator* generator);

// Both return 0 or 1 (bad record, matrix the generator cannot handle, memory
// or a rasteriser failure). On 0 `out` is the image (rows or width 0: an
// empty glyph) or, for the run-list form, form IMG_GLYPH_NONE when the run
// list would overflow its 16-bit fields or not be smaller than the bitmap:
// the caller then asks for the bitmap form. Free the image with
// IMG_GlyphImage_Free.
int IMG_GlyphGenerator_RunList(IMG_GlyphGenerator* generator, const uint8_t* record,
                               const double* matrix, IMG_GlyphImage* out);
int IMG_GlyphGenerator_Bitmap(IMG_GlyphGenerator* generator, const uint8_t* record,
                              const double* matrix, IMG_GlyphImage* out);

void IMG_GlyphImage_Free(SYS_JobMemory* memory, IMG_GlyphImage* image);

// The scale of a 2x2 matrix (the longer of its two columns), snapped to a
// whole number within 1e-7.
double IMG_Glyph_MatrixScale(const double* matrix);

// Decomposes the 2x2 part of a matrix into a turn and two scales: x scale
// the length of (m0, m1), y scale that of (m2, m3), angle arccos(m0 / x
// scale) in degrees (negated when m1 < 0) in [0, 360); all three snapped to
// whole numbers within 1e-7. 1 when a scale is below 1e-7 (or not finite)
// or the columns are not orthogonal within 1e-7.
int IMG_Glyph_DecomposeMatrix(const double* matrix, double* angle, double* xScale,
                              double* yScale);

// Converts a bitmap image (ink flag 1) into run lists: entries = rows
// rounded up to even; gives up (form IMG_GLYPH_NONE) once the runs reach
// bytes per row x rows / 4. 0, or 1 when memory runs out.
int IMG_GlyphBitmap_ToRunList(SYS_JobMemory* memory, const IMG_GlyphImage* bitmap,
                              IMG_GlyphImage* out);
// Turns a bitmap image by a quarter turn and scales it by nearest neighbour
// as the 2x2 matrix says; 1 for any other matrix or when memory runs out.
int IMG_GlyphBitmap_Transform(SYS_JobMemory* memory, const IMG_GlyphImage* bitmap,
                              const double* matrix, IMG_GlyphImage* out);
