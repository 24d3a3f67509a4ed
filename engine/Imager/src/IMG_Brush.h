// Brushes: what fills and strokes paint with. The page creates one per
// colour or pattern command, realises it once with the brush matrix when it
// installs it, and applies it to the page-manager interface before every
// fill or stroke that uses it.
//
// This build has the solid brush; the hatch, mask and raster pattern brushes
// are not part of it (their page commands fail).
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
