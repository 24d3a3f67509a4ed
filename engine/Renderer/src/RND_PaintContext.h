// What the span painters and the raster-operation kernels read and write
// beside the pixel row: the tag plane with its tables, the three scratch rows
// and the per-page switches. The display-list renderer's state holds one and
// sets it up per page and per line; painters take it as their context.
#pragma once

#include <cstdint>

// Tables of the tag plane (2 bits a pixel, 16 pixels a 32-bit word, the first
// pixel of a word in its two most significant bits). Fixed values, filled once
// by RND_FillTagTables.
struct RND_TagTables {
    uint32_t startMasks[16]; // pixels i..15 of a word: the low 32 - 2i bits
    uint32_t endMasks[16];   // pixels 0..i of a word: the high 2i + 2 bits
    uint32_t tagWords[4];    // tag t in all 16 positions: t * 0x55555555
    int32_t tagMask;         // 3
    int32_t bitsPerTag;      // 2
    int32_t bitsPerWord;     // 32
    int32_t tagsPerWord;     // 16
    int32_t tagsPerByte;     // 4
    int32_t tagValues;       // 4
};

// Object tags of the tag plane and of span records.
inline constexpr int32_t RND_TAG_GRAPHICS = 0;
inline constexpr int32_t RND_TAG_TEXT = 1;
inline constexpr int32_t RND_TAG_IMAGE = 2;
inline constexpr int32_t RND_TAG_NONE = 3; // no object painted the pixel
// Tag argument of a painter that writes no tag.
inline constexpr int32_t RND_NO_TAG = -1;

struct RND_PaintContext {
    uint32_t* tagPlane; // one line of tags; at least (width + 15) / 16 words
    RND_TagTables tags;
    // Scratch rows of the raster-operation painters, used at the same
    // positions as the pixel row: capacity words each (as bytes in the 8-bit
    // painters).
    uint32_t* saveRow;
    uint32_t* penRow;
    uint32_t* patternRow;
    int32_t capacity;         // pixels of each row (the renderer's capacity width)
    uint32_t solidColourMask; // RND_PaintSolidMasked32 stores colour AND this
    uint32_t pixelMask;       // ANDed into every pixel a 32-bit raster operation makes
    int32_t repeatDetection;  // the image painters report repeated lines only when 1
    int32_t tagByChange;      // 1: after a raster operation every changed pixel is tagged
    int32_t invertedValues;   // 1: the 8-bit raster-operation painters use the dual codes
    uint8_t dualTable[16];    // entry c = 15 - (c with its four bits reversed)
};

// Fills the tag tables with their fixed values.
void RND_FillTagTables(RND_TagTables* tables);
// Fills the 16-entry dual table of the ROP2 codes.
void RND_FillDualTable(uint8_t* table);
// The ROP3 code that does on complemented values what `code` does on the
// values themselves: high nibble the dual of the low one and the other way.
uint8_t RND_DualRop3(const uint8_t* dualTable, uint8_t code);

// Sets up a context over caller-owned buffers: tables filled, masks all ones,
// repeat detection, tag by change and inverted values 0.
void RND_PaintContext_Init(RND_PaintContext* context, uint32_t* tagPlane, uint32_t* saveRow,
                           uint32_t* penRow, uint32_t* patternRow, int32_t capacity);

// Tag writers: pixels x0..x1 (inclusive) of the tag plane get `tag` (0..3),
// or have their tags XORed with it. Nothing happens when x0 > x1. Return 0.
int RND_FillTag(RND_PaintContext* context, int32_t x0, int32_t x1, int32_t tag);
int RND_XorTag(RND_PaintContext* context, int32_t x0, int32_t x1, int32_t tag);
// The tag of pixel x.
inline int32_t RND_GetTag(const RND_PaintContext* context, int32_t x) {
    return int32_t(context->tagPlane[x / 16] >> (30 - 2 * (x % 16))) & 3;
}
