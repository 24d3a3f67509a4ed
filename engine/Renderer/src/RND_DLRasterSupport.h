// The renderer's service for raster paints: it converts a pattern's colours
// to the output format once, the first time the pattern becomes active, and
// (with the raster store of images) holds the converted source rows of the
// active images band by band. Images are not part of this build: no display
// list can hold one, and adding one is refused with a report.
#pragma once

#include <cstdint>
#include <cstdio>

#include "CM_ColorMatching.h"
#include "PM_DLRasterRef.h"
#include "SYS_Pool.h"

struct RND_DLRasterSupport {
    SYS_JobMemory* jobMemory;
    CM_ColorParameter* colour;
    int32_t capacityWidth;
    int32_t capacityHeight;
    int32_t pageWidth;
    int32_t pageHeight;
    int32_t order[4]; // byte i of a colour goes to byte order[i] of an output pixel
    int32_t outputBytes;
    FILE* imageFile;
};

inline constexpr int RND_RASTER_LINE_NO_IMAGES = 130;
inline constexpr int RND_RASTER_LINE_PATTERN_MODE = 359;

extern const char* const RND_RASTER_MODULE;

RND_DLRasterSupport* RND_DLRasterSupport_Create(SYS_JobMemory* jobMemory, int32_t width,
                                                int32_t height, CM_ColorParameter* colour);
int RND_DLRasterSupport_Destroy(RND_DLRasterSupport* support);
int RND_DLRasterSupport_StartPage(RND_DLRasterSupport* support, int32_t width, int32_t height,
                                  const int32_t* order, int32_t outputBytes, FILE* imageFile);
int RND_DLRasterSupport_EndPage(RND_DLRasterSupport* support);
// At the first line of each band of 16 lines the held image rows are
// reloaded; with no image held there is nothing to do.
int RND_DLRasterSupport_UpdateLine(RND_DLRasterSupport* support, int32_t y);
int RND_DLRasterSupport_AddImage(RND_DLRasterSupport* support, PM_DLImageRef* image, int32_t y,
                                 int32_t tag, int32_t identity);
// Converts the pattern's colours to the output format in place, once: with a
// tag through colour matching for that class, and reordered by the channel
// order unless `identity`. 0, or 1 after a report.
int RND_DLRasterSupport_ConvertPaint(RND_DLRasterSupport* support, PM_DLPatternRef* pattern,
                                     int32_t tag, int32_t identity);
