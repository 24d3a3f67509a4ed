// Records the page manager's callers hand it: the pattern of a paint and the
// drawing primitives that survive clipping. Every record is owned by the
// caller and passed by address.
#pragma once

#include <cstdint>
#include <cstdio>

// The pattern of a paint (the page-manager interface keeps one; the
// display-list generator keeps its own for solid colours under a pattern-
// dependent ternary raster operation).
struct PM_Pattern {
    int32_t originX; // pixels
    int32_t originY;
    int32_t width; // pixels
    int32_t height;
    int32_t kind;        // 0 two-level, background unpainted; 1 two-colour; 2 colour
    uint32_t foreground; // first component in bits 24..31, second 16..23, third 8..15
    uint32_t background;
    const uint8_t* data; // kinds 0 and 1 a byte a pixel, kind 2 four bytes a pixel
    int32_t identity;    // -1: no identity
};

// Pattern kinds.
inline constexpr int32_t PM_PATTERN_KIND_TWO_LEVEL = 0;
inline constexpr int32_t PM_PATTERN_KIND_TWO_COLOUR = 1;
inline constexpr int32_t PM_PATTERN_KIND_COLOUR = 2;

// Paint kinds: the object class every display-list object carries as its tag.
inline constexpr uint32_t PM_PAINT_GRAPHICS = 0;
inline constexpr uint32_t PM_PAINT_TEXT = 1;
inline constexpr uint32_t PM_PAINT_IMAGE = 2;

// Raster-operation word of a paint: kind in bits 16..31 (0 a binary code,
// 1 a ternary code), code in bits 0..15.
inline constexpr uint32_t PM_ROP_KIND_R2 = 0;
inline constexpr uint32_t PM_ROP_KIND_R3 = 1;
inline constexpr uint32_t PM_R2_COPY = 12;
inline constexpr uint32_t PM_R2_XOR = 6;
inline constexpr uint32_t PM_RopWord(uint32_t kind, uint32_t code) {
    return (kind << 16) | (code & 0xFFFF);
}

// --- Primitives (rows and columns inclusive unless said otherwise) -----------

struct PM_Box { // rows y0..y1; columns by the form's rounding of x0, x1
    int32_t y0;
    int32_t y1;
    double x0;
    double x1;
};

struct PM_PixelBox {
    int32_t y0;
    int32_t y1;
    int32_t x0;
    int32_t x1;
};

struct PM_Trapezoid { // edges x0, x1 at row y0, changing by dx0, dx1 a row
    int32_t y0;
    int32_t y1;
    double x0;
    double x1;
    double dx0;
    double dx1;
};

struct PM_SpanParam {
    int32_t y;
    double x0;
    double x1;
};

struct PM_ColumnParam {
    int32_t x;
    double y0;
    double y1;
};

struct PM_Span {
    int16_t y;
    int16_t x0;
    int16_t x1;
};

struct PM_PixelColumn {
    int16_t x;
    int16_t y0;
    int16_t y1;
};

// A rectangle asked about the current clip (inclusive), reduced in place.
struct PM_RectQuery {
    int32_t y0;
    int32_t y1;
    int32_t x0;
    int32_t x1;
};

struct PM_Segment { // y0 <= y1
    double x0;
    double y0;
    double x1;
    double y1;
};

// 1-bit rows, most significant bit first, each padded to whole bytes. The
// polarity selects the painted bits: 1 the 1-bits, any other value the 0-bits.
struct PM_BitmapPart {
    int32_t x;
    int32_t y;
    int32_t sourceHeight;
    int32_t sourceWidth;
    int32_t destinationHeight;
    int32_t destinationWidth;
    uint8_t polarity;
    const uint8_t* bits;
};

struct PM_Bitmap {
    int32_t x;
    int32_t y;
    int32_t height;
    int32_t width;
    uint8_t polarity;
    const uint8_t* bits;
};

// Runs of each row relative to (x, y): row j takes the next runsPerRow[j]
// pairs (x0, x1) of the run array.
struct PM_RunList {
    int32_t x;
    int32_t y;
    int32_t height;
    int32_t width;
    uint8_t format; // 1
    uint16_t rowCount;
    uint16_t runTotal;
    const uint16_t* runsPerRow;
    const int16_t* runs;
    // Non-zero: a list of this stamp at this runs address always carries the
    // same counts and runs (a glyph cache's stored copy while none of its
    // glyphs has gone), so a list kept from it is known without comparing;
    // and its rows' counts were found to fit its run total when it was
    // stored.
    uint64_t stamp = 0;
};

// The image record of the page manager begins with its area.
struct PM_ImageArea {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// The image record of PM_StartImage: the area, then what the raster store
// reads, then the three results it fills.
struct PM_ImageRecord {
    PM_ImageArea area; // x, y, destination width, destination height
    int32_t sourceWidth;
    int32_t sourceHeight;
    int32_t type;   // 0, 1, 2 or 16
    int32_t flag;   // 0 or 1, not read
    int32_t inFile; // result: 0 memory, 1 file
    uint8_t* block; // result: palette and pixels in memory, or the palette of a file image
    FILE* file;     // result: the image file of a file image
};
