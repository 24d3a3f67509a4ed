// The page-buffer generator's images and patterns. At most one image and one
// pattern are current: the image of the paint in progress, whose rows come
// back through a window of rows, and the paint's pattern. An image's pixels
// stay in job memory (first fit) when they fit there; otherwise, or when
// memory is short, they go to the page's spill file and are read back window
// after window, forward only.
//
// Results: 0, or 1 after a report ("ERR:%s,%d\n" with the manager's path and
// one of the lines below).
#pragma once

#include <cstdint>
#include <cstdio>

#include "PM_Types.h"
#include "SYS_Pool.h"

// A pattern: mode PM_PATTERN_TRANSPARENT, PM_PATTERN_TWO_COLOUR or
// PM_PATTERN_COLOUR (PM_DLRasterRef.h).
struct PM_VBPattern {
    uint8_t mode;
    uint8_t zero;
    uint8_t code;    // raster-operation code of the paint
    int16_t originX; // 0 <= origin < width
    int16_t originY; // 0 <= origin < height
    uint16_t width;
    uint16_t height;
    uint8_t foreground[4]; // the PM_Pattern colour's bytes from the highest down
    uint8_t background[4];
    // width x height pixels row by row: masks a byte each (0xFF set), colour
    // tiles 3 bytes each
    uint8_t* pixels;
};

// Image types.
inline constexpr uint8_t PM_VB_IMAGE_RGB = 0;     // 3 bytes a pixel
inline constexpr uint8_t PM_VB_IMAGE_1BIT = 1;    // a bit a pixel, 6-byte palette
inline constexpr uint8_t PM_VB_IMAGE_INDEXED = 2; // a byte a pixel, 768-byte palette
inline constexpr uint8_t PM_VB_IMAGE_PLAIN = 3;   // a coverage byte a pixel

// Where an image's pixels are.
inline constexpr int32_t PM_VB_IN_MEMORY = -1;
inline constexpr int32_t PM_VB_IN_SPILL_FILE = 0; // from offset 0

struct PM_VBImage {
    uint8_t type;
    uint8_t code; // raster-operation code of the paint
    int16_t left; // device position of the first column and row
    int16_t top;
    uint16_t deviceWidth;
    uint16_t deviceHeight;
    uint16_t sourceWidth;
    uint16_t sourceHeight;
    PM_VBPattern* pattern; // the brush of a ternary operation with the image as source
    uint8_t* data;         // in memory, or null
    int32_t storage;       // PM_VB_IN_MEMORY or PM_VB_IN_SPILL_FILE
    uint8_t* palette;      // or null
    // The rows firstRow..lastRow, 3 bytes a pixel (a byte for plain images).
    uint8_t* window;
    uint8_t* expansionPalette; // what types 1 and 2 are expanded through
    int32_t firstRow;          // -1: the window is empty
    int32_t lastRow;
    double xFactor; // source width / device width
    double yFactor; // source height / device height
};

inline constexpr int64_t PM_VB_MEMORY_THRESHOLD = 0x10000000;
inline constexpr int64_t PM_VB_SPILL_LIMIT = 0x10000000;
inline constexpr int32_t PM_VB_WINDOW_BYTES = 0x80000;

struct PM_VBRasterManager {
    SYS_JobMemory* jobMemory;
    int32_t width; // the generator's capacity
    int32_t height;
    int32_t pageWidth;
    int32_t pageHeight;
    int64_t memoryThreshold; // pixel bytes from here on go to the spill file
    int64_t spillLimit;      // no image reaches this many bytes
    PM_VBImage* image;
    PM_VBPattern* pattern;
    FILE* spillFile;     // from page start to page end
    uint8_t* rowWindow;  // expanded rows of types 1 and 2
    uint8_t* readBuffer; // rows read from the spill file
    int32_t readBufferSize;
};

// Report lines of the raster manager (part of its interface).
enum PM_VBRasterLine : int {
    PM_VBRASTER_LINE_SPILL_FILE = 86,
    PM_VBRASTER_LINE_IMAGE = 150, // sizes, position or type
    PM_VBRASTER_LINE_IMAGE_NO_SPILL = 171,
    PM_VBRASTER_LINE_IMAGE_PALETTE = 175,
    PM_VBRASTER_LINE_LARGE_NO_SPILL = 186,
    PM_VBRASTER_LINE_LARGE_PALETTE = 191,
    PM_VBRASTER_LINE_IMAGE_TOO_LARGE = 196,
    PM_VBRASTER_LINE_IMAGE_RECORD = 204,
    PM_VBRASTER_LINE_PLAIN = 282,
    PM_VBRASTER_LINE_PLAIN_NO_SPILL = 290,
    PM_VBRASTER_LINE_PLAIN_LARGE_NO_SPILL = 300,
    PM_VBRASTER_LINE_PLAIN_TOO_LARGE = 303,
    PM_VBRASTER_LINE_PLAIN_RECORD = 310,
    PM_VBRASTER_LINE_NO_IMAGE = 360,
    PM_VBRASTER_LINE_PLAIN_ROW = 366,
    PM_VBRASTER_LINE_ROW = 378,
    PM_VBRASTER_LINE_ROW_BEHIND = 385,
    PM_VBRASTER_LINE_WINDOW = 435,
    PM_VBRASTER_LINE_READ = 440, // the spill file did not give the rows back
    PM_VBRASTER_LINE_PATTERN = 458,
    PM_VBRASTER_LINE_PATTERN_MODE = 472,
    PM_VBRASTER_LINE_PATTERN_RECORD = 476,
    PM_VBRASTER_LINE_PATTERN_DATA = 505,
    PM_VBRASTER_LINE_IMAGE_TYPE = 797,
};

extern const char* const PM_VBRASTER_MODULE;

// The record and its two buffers; null on failure.
PM_VBRasterManager* PM_VBRasterManager_Create(SYS_JobMemory* jobMemory, int32_t width,
                                              int32_t height);
// Frees the buffers, releases the current records, closes the spill file and
// frees the record; 0 (1 for none).
int PM_VBRasterManager_Destroy(PM_VBRasterManager* manager);
// Records the page size and creates the page's spill file.
int PM_VBRasterManager_StartPage(PM_VBRasterManager* manager, int32_t width, int32_t height);
// Stores an image of type 0, 1 or 2 (releasing the current one): the record's
// results say where the caller writes the palette and the pixels (in memory:
// the block, palette first; spilled: the palette block and the spill file,
// rewound to its start). The device size must be at least the source size.
int PM_VBRasterManager_StoreImage(PM_VBRasterManager* manager, PM_ImageRecord* imageRecord,
                                  PM_VBImage** image, uint8_t code, PM_VBPattern* pattern);
// The same for a plain image: a coverage byte a pixel, code 12, no palette.
int PM_VBRasterManager_StorePlainImage(PM_VBRasterManager* manager, PM_ImageRecord* imageRecord,
                                       PM_VBImage** image);
// Stores a copy of the pattern (releasing the current one); its size must lie
// within the page.
int PM_VBRasterManager_StorePattern(PM_VBRasterManager* manager, const PM_Pattern* pattern,
                                    PM_VBPattern** stored, uint8_t code);
// Makes source row `row` of the current image available in its window. Rows
// come forward only: a row before the window's first fails.
int PM_VBRasterManager_GetRow(PM_VBRasterManager* manager, int32_t row);
// Free the current image (with its pixels and palette) or pattern.
int PM_VBRasterManager_ReleaseImage(PM_VBRasterManager* manager);
int PM_VBRasterManager_ReleasePattern(PM_VBRasterManager* manager);
// Both releases, and the spill file closed (deleted).
int PM_VBRasterManager_Reset(PM_VBRasterManager* manager);
