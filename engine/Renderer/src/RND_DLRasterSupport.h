// The renderer's service for raster paints. For every image active on the
// current band of 16 lines it holds the source rows that band needs, read
// from memory or from the raster store's image file and converted once to the
// output pixel format, in a row buffer of fixed size; an image whose band rows
// do not fit is first cropped to the page. It converts a pattern's colours
// once, in place, the first time the pattern becomes active.
//
// An image whose rows cannot be held (no descriptor, no room even after
// cropping, a failed read) is left without rows: the painters skip its
// pixels and only its tag is written.
#pragma once

#include <cstdint>
#include <cstdio>

#include "CM_ColorMatching.h"
#include "PM_DLRasterRef.h"
#include "RND_ImageRows.h"
#include "SYS_Pool.h"

struct RND_DLRasterSupport {
    SYS_JobMemory* jobMemory;
    CM_ColorParameter* colour;
    int32_t capacityWidth;
    int32_t capacityHeight;
    int32_t pageWidth;
    int32_t pageHeight;
    uint8_t* rowBuffer; // converted source rows of the active images: W x 192 bytes
    int64_t rowBufferSize;
    uint8_t* readBuffer; // rows read from the image file: W x 144 bytes
    int64_t readBufferSize;
    RND_ImageRows* descriptors; // W descriptors
    int32_t descriptorCount;
    uint8_t* paletteBuffer; // 256 converted entries of up to 4 bytes
    int64_t rowBufferUsed;
    int32_t descriptorsUsed;
    int32_t bandHeight;
    int32_t order[4]; // byte i of a colour goes to byte order[i] of an output pixel
    int32_t outputBytes;
    RND_ImageRows* active;          // images whose rows are held
    RND_ImageRows* freeDescriptors; // released at band changes, reused first
    FILE* imageFile;                // the raster store's file of this list, or none
};

inline constexpr int32_t RND_RASTER_ROW_BYTES_PER_COLUMN = 192;
inline constexpr int32_t RND_RASTER_READ_BYTES_PER_COLUMN = 144;

// Report lines of the raster support.
enum RND_DLRasterSupportLine : int {
    RND_RASTER_LINE_NO_DESCRIPTOR = 130,
    RND_RASTER_LINE_ADD_TOO_LARGE = 149,
    RND_RASTER_LINE_ADD_FULL = 154,
    RND_RASTER_LINE_ADD_LOAD = 168,
    RND_RASTER_LINE_UPDATE_TOO_LARGE = 243,
    RND_RASTER_LINE_UPDATE_FULL = 248,
    RND_RASTER_LINE_UPDATE_LOAD = 254,
    RND_RASTER_LINE_PATTERN_MODE = 359,
    RND_RASTER_LINE_RUNS = 426,
    RND_RASTER_LINE_EXPAND_BITS4 = 543,
    RND_RASTER_LINE_EXPAND_BITS1 = 595,
    RND_RASTER_LINE_EXPAND_BYTES = 599,
    RND_RASTER_LINE_CLIP_TYPE = 630,
    RND_RASTER_LINE_CLIP_FILE = 700,
    RND_RASTER_LINE_CLIP_PACK_TYPE = 775,
    RND_RASTER_LINE_BAND_ROWS = 826,
    RND_RASTER_LINE_LOAD_TYPE = 862,
    RND_RASTER_LINE_LOAD_READ = 900,
    RND_RASTER_LINE_LOAD_PALETTE_TYPE = 1004,
};

extern const char* const RND_RASTER_MODULE;

RND_DLRasterSupport* RND_DLRasterSupport_Create(SYS_JobMemory* jobMemory, int32_t width,
                                                int32_t height, CM_ColorParameter* colour);
int RND_DLRasterSupport_Destroy(RND_DLRasterSupport* support);
int RND_DLRasterSupport_StartPage(RND_DLRasterSupport* support, int32_t width, int32_t height,
                                  const int32_t* order, int32_t outputBytes, FILE* imageFile);
int RND_DLRasterSupport_EndPage(RND_DLRasterSupport* support);
// The image's rows for the band of line y are held (tag -1: no colour
// matching, 4-byte pixels). 0, or 1 after a report (the image has no rows).
int RND_DLRasterSupport_AddImage(RND_DLRasterSupport* support, PM_DLImageRef* image, int32_t y,
                                 int32_t tag, int32_t identity);
// At the first line of each band: drops the images that ended above it and
// reloads the rows of the others. 0, or 1 after a report.
int RND_DLRasterSupport_UpdateLine(RND_DLRasterSupport* support, int32_t y);
// Converts the pattern's colours to the output format in place, once: with a
// tag through colour matching for that class, and reordered by the channel
// order unless `identity`. 0, or 1 after a report.
int RND_DLRasterSupport_ConvertPaint(RND_DLRasterSupport* support, PM_DLPatternRef* pattern,
                                     int32_t tag, int32_t identity);
// Crops the image to the page, in place (its rows packed in memory or in the
// image file). 0, or 1 after a report.
int RND_DLRasterSupport_ClipImage(RND_DLRasterSupport* support, PM_DLImageRef* image);
// The source rows the band of line y needs. 0, or 1 (reported) when the
// range is empty.
int RND_DLRasterSupport_BandRows(RND_DLRasterSupport* support, const PM_DLImageRef* image,
                                 int32_t y, int32_t* first, int32_t* last);
int RND_DLRasterSupport_LoadRows(RND_DLRasterSupport* support, const PM_DLImageRef* image,
                                 RND_ImageRows* rows, int32_t first, int32_t last,
                                 int32_t outputBytes);
// Indexes (1 or 8 bits) to pixels of 1 or 4 bytes through a converted palette.
int RND_DLRasterSupport_ExpandIndexed(RND_DLRasterSupport* support, int32_t bits,
                                      int32_t outputBytes, const uint8_t* source,
                                      uint8_t* destination, int32_t width, int32_t rows,
                                      const uint8_t* palette);
int RND_DLRasterSupport_CopyRun(RND_DLRasterSupport* support, const CM_Run* source,
                                const CM_Run* destination);
