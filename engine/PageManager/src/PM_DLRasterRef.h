// The raster store's reference records. A display-list object whose paint is
// an image or a pattern holds the address of one of these; the renderer's
// painters read them and the image painters write the repeat flag.
//
// In-memory records: their pointers are native, so their sizes are not the
// 32-bit product's (the first 20 bytes of a pattern record are).
#pragma once

#include <cstddef>
#include <cstdint>

struct RND_ImageRows;

// Pattern kinds (the mode byte of a pattern record).
inline constexpr uint8_t PM_PATTERN_TRANSPARENT = 0; // mask, foreground where set
inline constexpr uint8_t PM_PATTERN_TWO_COLOUR = 1;  // mask, foreground and background
inline constexpr uint8_t PM_PATTERN_COLOUR = 2;      // colour tile
// A mask byte that selects the foreground.
inline constexpr uint8_t PM_MASK_SET = 0xFF;

struct PM_DLPatternRef {
    uint8_t kind;      // 0: a pattern
    uint8_t mode;      // PM_PATTERN_*
    uint8_t converted; // 1 once the colours are in the output format
    uint8_t code;      // raster-operation code of the paint (12 copies)
    int16_t originX;   // 0 <= origin < width
    int16_t originY;   // 0 <= origin < height
    uint16_t width;
    uint16_t height;
    uint8_t foreground[4]; // colour word where a mask byte is 0xFF
    uint8_t background[4]; // colour word where a two-colour mask byte is not 0xFF
    // width x height elements row by row: a byte per pixel for masks; for a
    // colour tile one 32-bit word (32-bit output) or one byte (8-bit output)
    uint8_t* pixels;
    int32_t identity; // -1 for none; used by the store's cache only
};
static_assert(offsetof(PM_DLPatternRef, originX) == 4);
static_assert(offsetof(PM_DLPatternRef, width) == 8);
static_assert(offsetof(PM_DLPatternRef, foreground) == 12);
static_assert(offsetof(PM_DLPatternRef, background) == 16);

// Image types (pixel bytes of the stored rows).
inline constexpr uint8_t PM_IMAGE_RGB = 0;     // 3 bytes a pixel
inline constexpr uint8_t PM_IMAGE_1BIT = 1;    // 1 bit a pixel, 2-entry palette
inline constexpr uint8_t PM_IMAGE_INDEXED = 2; // 1 byte a pixel, 256-entry palette
inline constexpr uint8_t PM_IMAGE_RGBX = 16;   // 4 bytes a pixel

struct PM_DLImageRef {
    uint8_t kind;   // 1: an image
    uint8_t type;   // PM_IMAGE_*
    uint8_t repeat; // set by the image painters: this line repeats the previous one
    uint8_t code;   // ROP2 code, or ROP3 code when a pattern is attached
    int16_t x;      // device position of the first column
    int16_t y;      // device position of the first row
    uint16_t width; // device size
    uint16_t height;
    uint16_t sourceWidth;
    uint16_t sourceHeight;
    PM_DLPatternRef* pattern; // brush of a ROP3 paint with the image as source
    uint8_t* pixels;          // in memory, or null when in the image file
    int32_t fileOffset;       // -1 when in memory
    uint8_t* palette;
    RND_ImageRows* rows; // the renderer's buffered rows; null when stored
};
static_assert(offsetof(PM_DLImageRef, x) == 4);
static_assert(offsetof(PM_DLImageRef, sourceWidth) == 12);
