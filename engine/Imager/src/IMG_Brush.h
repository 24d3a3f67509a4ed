// Brushes: what fills and strokes paint with. The page creates one per
// colour or pattern command, realises it once with the brush matrix when it
// installs it, and applies it to the page-manager interface before every
// fill or stroke that uses it.
//
// Four kinds: the solid brush, the hatch brush (one of seven built-in 8 x 8
// cells), the mask brush (a caller's 1-bit cell) and the raster brush (a
// caller's colour tile).
#pragma once

#include <cstdint>

#include "IMG_JobContext.h"
#include "IMG_Matrix.h"
#include "IMG_PageManagerInterface.h"

inline constexpr uint8_t IMG_BRUSH_SOLID = 1;
inline constexpr uint8_t IMG_BRUSH_HATCH = 2;
inline constexpr uint8_t IMG_BRUSH_MASK = 3;
inline constexpr uint8_t IMG_BRUSH_RASTER = 4;

struct IMG_Brush {
    int (*destroy)(IMG_Brush* brush);
    int (*realize)(IMG_Brush* brush, const IMG_Matrix* brushMatrix);
    int (*apply)(IMG_Brush* brush, IMG_PageManagerInterface* pmi);
    uint8_t kind;
    IMG_JobContext context; // a copy taken at creation
};

struct IMG_SolidBrush {
    IMG_Brush head;
    uint32_t colorSpace; // 0 three components, 1 one component
    uint8_t colour[3];
};

// The brush in job memory, or null when the allocation fails.
IMG_Brush* IMG_SolidBrush_Create(IMG_JobContext* context, uint32_t colorSpace,
                                 const uint8_t* colour);
int IMG_SolidBrush_Destroy(IMG_Brush* brush);
// Converts the colour to three components; the colour space becomes 0.
int IMG_SolidBrush_Realize(IMG_Brush* brush, const IMG_Matrix* brushMatrix);
// SetSolidColor with the three bytes in a word's first three bytes.
int IMG_SolidBrush_Apply(IMG_Brush* brush, IMG_PageManagerInterface* pmi);
int IMG_Brush_SetSolidOperations(IMG_Brush* brush);

// Colour space 0 leaves the bytes; 1 sets all three to 255 minus the first;
// any other sets them to 0. Always 0.
int IMG_Brush_AdjustColor(uint32_t colorSpace, uint8_t* colour);

// The hatch, mask and raster brushes share one record; a kind reads the
// fields it has.
struct IMG_PatternBrush {
    IMG_Brush head;
    float startX, startY; // pattern origin; the device cell's position once realised
    uint32_t foregroundSpace, backgroundSpace; // hatch, mask
    uint8_t foreground[3], background[3];
    uint32_t transparency; // hatch, mask: 0 transparent background, 1 opaque
    uint32_t hatch;        // 0..6
    uint16_t serial;
    uint16_t width, rowBytes, height; // the source cell; the device cell once realised
    uint32_t polarity;  // 1-bit cells: the bit value that does not take the foreground
    uint32_t size;      // bytes of the cell
    uint32_t colorMode; // raster: 1 one byte a pixel, 0 three bytes
    uint32_t order;     // raster: 1 pixel-interleaved
    uint8_t depth;      // raster: 8
    const uint8_t* cell;
    uint8_t owned; // 1 when the cell is the brush's own
};

struct IMG_HatchPatternDescriptor;
struct IMG_MaskPatternDescriptor;
struct IMG_RasterPatternDescriptor;

// Null when memory runs out (a hatch also above 6).
IMG_Brush* IMG_HatchBrush_Create(IMG_JobContext* context, const IMG_HatchPatternDescriptor* record);
// Takes over `bits` when the record's owned flag is 1.
IMG_Brush* IMG_MaskBrush_Create(IMG_JobContext* context, const IMG_MaskPatternDescriptor* record,
                                const uint8_t* bits);
IMG_Brush* IMG_RasterBrush_Create(IMG_JobContext* context,
                                  const IMG_RasterPatternDescriptor* record, const uint8_t* pixels);
// Realising a pattern brush converts its colours and resamples its cell to
// device pixels through the brush matrix (one byte a pixel, 0xFF where a
// 1-bit cell's bit differs from the polarity; four bytes a pixel for a
// raster); -1 for a matrix that is not a right angle, a cell that maps to no
// pixel, exhausted memory or a failing resample (the brush keeps its cell).
int IMG_PatternBrush_Realize(IMG_Brush* brush, const IMG_Matrix* brushMatrix);
// SetPattern with the realised cell.
int IMG_PatternBrush_Apply(IMG_Brush* brush, IMG_PageManagerInterface* pmi);
int IMG_PatternBrush_Destroy(IMG_Brush* brush);
// The built-in 8 x 8 hatch cells, one byte a row.
extern const uint8_t IMG_HATCH_CELLS[7][8];
