// The glyph outline rasteriser: turns one glyph outline (points in device
// pixels, y downwards; straight segments, quadratic and cubic curves, several
// contours) into a 1-bit image, as a bitmap or as per-row run lists.
//
// A pixel is set when its centre lies inside the outline: rows are crossed at
// their centres, a crossing at x starts or ends a run at column
// trunc(x + 0.5), so a centre on a left or top edge is outside and one on a
// right or bottom edge inside. Dropout control adds the pixels of stems and
// bars thinner than a pixel. A glyph can be emboldened: its outline is then
// stroked with an elliptical pen (round caps and joins) and the union filled;
// the grid then reaches half a pen beyond the outline on every side, so the
// pen's ink is never cut off at the top or left.
//
// The pipeline: an outline walker feeds move, line, curve and close
// operations to the current stage (an edge walker, with or without dropout
// marks, or a stroker); curves are flattened by midpoint subdivision; every
// straight piece becomes crossing records in per-row tables; a span rule
// walks each row's sorted crossings and produces runs; an output converter
// packs them. All memory is job memory; the tables are kept between glyphs
// and grown when a glyph needs more. Curves are subdivided at most
// IMG_FLATTEN_MAX_DEPTH levels deep.
#pragma once

#include <cstddef>
#include <cstdint>

#include "IMG_Types.h"
#include "SYS_Pool.h"

// Outline tags (4 bits each, packed two per byte, high nibble first).
enum : uint8_t {
    IMG_TAG_MOVE = 1,      // start of a contour: one point
    IMG_TAG_LINE = 2,      // straight line: one point (skipped when equal to the previous)
    IMG_TAG_QUADRATIC = 3, // control point, end point
    IMG_TAG_CUBIC = 4,     // two control points, end point
    IMG_TAG_CLOSE = 5,     // end of contour
    IMG_TAG_END = 6,       // end of outline; other values are ignored
};

struct IMG_Outline {
    int32_t tagCount;
    int32_t pointCount;
    const IMG_Point* points; // device pixels, y downwards
    const uint8_t* tags;     // (tagCount + 1) / 2 bytes
};

// The mode word, in bit groups; a group left at 0 takes its default.
//   bits 0-1  (2): bit 1 set, dropout control on
//   bits 2-3  (1): no effect
//   bits 4-5  (1): bit 5 set, even-odd rule, else non-zero winding
//   bits 6-7  (1): 3 embolden with a pen (set when a strength is given),
//                  2 stroke the outline with a 1-pixel pen
//   bits 8-11 (1): 1 one bit per pixel; 2 or more grey output (not built:
//                  refused as having no converter)
//   bits 12-14 (3): 1 bitmap result, any other value run lists
inline constexpr uint32_t IMG_RASTER_MODE_RUNS = 12630;  // all defaults
inline constexpr uint32_t IMG_RASTER_MODE_BITMAP = 4438; // the same with a bitmap result

// Render results.
enum : int32_t {
    IMG_RASTER_OK = 0,
    IMG_RASTER_FAILED = 2,          // no converter, bad outline, or the walk ran out of memory
    IMG_RASTER_TOO_MANY_RUNS = 3,   // a run list would overflow its 16-bit counts
    IMG_RASTER_NO_POINT_LIST = 8194,
    IMG_RASTER_NO_ENGINE = 24577,
    IMG_RASTER_NO_RESULT = 24578,
    IMG_RASTER_NO_CONVERTER_POINTS = 24624,
};

// Grids wider or taller than this fail the glyph: every column and run
// fits the 16-bit signed fields of the page manager's run lists.
inline constexpr int32_t IMG_RASTER_MAX_EXTENT = 32767;

// The result block: this head, then the data.
//   bitmap: rows x bytesPerRow bytes, most significant bit leftmost, 1 = ink;
//   run list: `entries` 16-bit run counts (one per row), then `totalRuns`
//   pairs of 16-bit inclusive columns x0, x1.
struct IMG_RasterResult {
    uint32_t mode;
    int32_t offsetX; // grid origin: the image's top-left pixel
    int32_t offsetY;
    uint16_t rows;
    uint16_t width;
    uint8_t bitmap;       // 1 bitmap, 0 run list
    uint8_t bitsPerPixel; // 1
    uint16_t bytesPerRow; // bitmap
    uint16_t entries;     // run list: equals rows
    uint16_t totalRuns;
};

struct IMG_RasterRequest {
    uint32_t mode;    // as rendered (defaults filled in)
    double box[4];    // min x, min y, max x, max y of the input points
    int32_t offsetX;  // the image's top-left pixel
    int32_t offsetY;
    int32_t extentX;  // grid width and rows
    int32_t extentY;
    int32_t owned;    // 2: the result block must be released
    size_t size;      // bytes of the result block
    IMG_RasterResult* result;
    int32_t rows;
    int32_t width;
    // Views into the result block.
    const uint8_t* bits;     // bitmap
    const uint16_t* counts;  // run list
    const int16_t* runs;
};

struct IMG_RasterEngine;

struct IMG_OutlineRasterizer {
    SYS_JobMemory* memory;
    IMG_RasterEngine* engine;
    int32_t error; // the last render's result
    int32_t resolutionX;
    int32_t resolutionY;
};

// Null when memory runs out or a resolution is not positive.
IMG_OutlineRasterizer* IMG_OutlineRasterizer_Create(SYS_JobMemory* memory, int32_t resolutionX,
                                                    int32_t resolutionY);
void IMG_OutlineRasterizer_Destroy(IMG_OutlineRasterizer* rasterizer);

// Renders the outline into a fresh result block described by the request.
// `embolden` is the emboldening code: above 4 with `explicitFlag` clear the
// strength comes from the em size (IMG_Embolden_Strength); non-zero with the
// flag set the strength is `explicitStrength` (1/600 inch). Outline data is
// checked: tags that run out of points and non-finite or out-of-range points
// fail with IMG_RASTER_FAILED. Returns IMG_RASTER_OK or an error code (also
// kept in the rasteriser).
int32_t IMG_OutlineRasterizer_Render(IMG_OutlineRasterizer* rasterizer, IMG_RasterRequest* request,
                                     uint32_t mode, const IMG_Outline* outline, uint16_t embolden,
                                     float emSize, int32_t explicitStrength, int32_t explicitFlag);
// Frees the request's result block when it owns one and clears the result
// fields; 0.
int IMG_OutlineRasterizer_Release(IMG_OutlineRasterizer* rasterizer, IMG_RasterRequest* request);

// The emboldening strength (1/600 inch) for an em size in points and a code
// of 5 to 8.
int32_t IMG_Embolden_Strength(float emSize, int32_t code);
