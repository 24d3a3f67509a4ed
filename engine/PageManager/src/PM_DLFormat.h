// The display list: what the display-list generator records for a page and
// the renderer reads, line by line.
//
// Objects live in 16 KB blocks of the display-list pool. Every link and every
// raster paint reference inside the list (an object's next object and its
// paint when it paints an image or a pattern, a line's object-list head, a
// block's next and previous block) is a 32-bit byte offset from the list's
// base, the address of the display-list pool; 0 means none (the pool record
// lies at offset 0, so no object can). The object header thus keeps its 16
// bytes on every host and a block holds the same objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "vast/saturate.h"

// --- Objects -------------------------------------------------------------------

// Object kinds (bits 4..6 of the flags word).
inline constexpr uint32_t PM_DL_KIND_COLUMN = 0x00;       // x0..x1 on every line
inline constexpr uint32_t PM_DL_KIND_EDGE_LINE = 0x10;    // between x and x + step
inline constexpr uint32_t PM_DL_KIND_TRAPEZOID_IN = 0x20; // floor(left)..floor(right)
inline constexpr uint32_t PM_DL_KIND_TRAPEZOID = 0x30;    // pixel-centre rounding
inline constexpr uint32_t PM_DL_KIND_SPAN_CODE = 0x40;    // first span, then coded steps
inline constexpr uint32_t PM_DL_KIND_MASK = 0x70;
// Flags word: tag in bits 0..1, kind, raster paint in bit 7, figure number in
// bits 8..31 (the drawing order: objects of one paint share it).
inline constexpr uint32_t PM_DL_TAG_MASK = 0x03;
inline constexpr uint32_t PM_DL_RASTER_PAINT = 0x80;
inline constexpr uint32_t PM_DL_FIGURE_MASK = 0xFFFFFF00;
inline constexpr uint32_t PM_DL_FIGURE_STEP = 0x100;

// Line flags.
inline constexpr uint8_t PM_DL_LINE_ROP = 0x10;     // a raster operation other than copy
inline constexpr uint8_t PM_DL_LINE_PATTERN = 0x20; // a pattern that is not two-colour

struct PM_DLObject {
    uint32_t next;  // offset of the object added before this one on the same first line
    uint32_t paint; // four colour bytes, or the offset of a PM_DLImageRef / PM_DLPatternRef
    uint32_t flags;
    // Kinds 0x00..0x30: lines rendered so far, lines covered.
    // Span code: code bytes (the first span's four included), read position.
    uint16_t counter;
    uint16_t count;
};
static_assert(sizeof(PM_DLObject) == 16);
static_assert(offsetof(PM_DLObject, paint) == 4);
static_assert(offsetof(PM_DLObject, flags) == 8);
static_assert(offsetof(PM_DLObject, counter) == 12);
static_assert(offsetof(PM_DLObject, count) == 14);

struct PM_DLColumn {
    PM_DLObject header;
    uint16_t x0;
    uint16_t x1;
};
static_assert(sizeof(PM_DLColumn) == 20);

// 16.16 fixed point: the single-precision value times 65536, truncated.
// Readings of a 16.16 value (the renderer's, the object check's and the
// page-buffer generator's, which paints what an object would):
//   integer part   bits 16..31 as an unsigned 16-bit number;
//   rounded        v / 65536 in single precision, plus 0.5, truncated;
//   advanced       v + times x step, wrapping at 32 bits as the renderer's
//                  line-by-line additions do.
inline int32_t PM_DLIntegerPart(int32_t v) {
    return int32_t(uint16_t(uint32_t(v) >> 16));
}
// The rounded reading as written: v / 65536 in double, to single precision,
// plus 0.5, truncated with saturation. Kept as the reference the fast form
// is held to.
inline int32_t PM_DLRoundedReference(int32_t v) {
    return vast::saturate_cast<int32_t>(float(double(v) / 65536.0) + 0.5f);
}
// The same value without the division and the range checks: single
// precision rounds float(v) exactly as it rounds v / 65536 (a power of two
// only moves the exponent, and nothing reaches the subnormal range), the
// product is exact, and |v / 65536| + 0.5 <= 32768.5 always fits, so the
// plain truncation is the saturating one.
inline int32_t PM_DLRounded(int32_t v) {
    return int32_t(float(v) * (1.0f / 65536.0f) + 0.5f);
}
inline int32_t PM_DLAdvanced(int32_t v, int32_t step, int64_t times) {
    return int32_t(uint32_t(v) + uint32_t(uint64_t(int64_t(step) * times)));
}

struct PM_DLEdgeLine {
    PM_DLObject header;
    int32_t x;
    int32_t step;
};
static_assert(sizeof(PM_DLEdgeLine) == 24);

struct PM_DLTrapezoidObject {
    PM_DLObject header;
    int32_t left;
    int32_t right;
    int32_t leftStep;
    int32_t rightStep;
};
static_assert(sizeof(PM_DLTrapezoidObject) == 32);

// Span code: the first span, then code bytes. The renderer keeps the current
// span's start in x0 while it decodes; x1 stays the first span's end.
struct PM_DLSpanCode {
    PM_DLObject header;
    uint16_t x0;
    uint16_t x1;
};
static_assert(sizeof(PM_DLSpanCode) == 20);

// Code byte i of a span-code object (i counted from the first span's x0, so
// the coded steps begin at 4).
inline uint8_t* PM_DLCodeBytes(PM_DLObject* object) {
    return reinterpret_cast<uint8_t*>(object + 1);
}
inline const uint8_t* PM_DLCodeBytes(const PM_DLObject* object) {
    return reinterpret_cast<const uint8_t*>(object + 1);
}

// Span code bytes.
inline constexpr uint8_t PM_DL_CODE_SKIP = 0x80;     // 0x80, n: n lines without a span
inline constexpr uint8_t PM_DL_CODE_LONG_REPEAT = 0; // 0, n: the step n times in all
inline constexpr int32_t PM_DL_CODE_FIRST_STEP = 4;  // read position after the first span

// One coded step of a span-code object, as read at a read position: the
// new-line mark, the move of x0, the span's width and the step's size in
// bytes (1, 2 or 4).
struct PM_DLCodeStep {
    int32_t mark;
    int32_t delta;
    int32_t width;
    int32_t size;
};

// Reads the step at `position` (below `length`, not a line skip); false when
// the step is cut off by the code's end.
inline bool PM_DLReadStep(const uint8_t* code, int32_t position, int32_t length,
                          PM_DLCodeStep* step) {
    const uint8_t b = code[position];
    if (b < 0x80) { // w w w w, dy, dx + 4
        *step = {(b >> 3) & 1, (b & 7) - 4, b >> 4, 1};
    } else if ((b & 0xC0) == 0xC0) { // 11 w(14) | dy, dx + 16384 (15)
        if (position + 3 >= length) {
            return false;
        }
        *step = {code[position + 2] >> 7,
                 ((code[position + 2] & 0x7F) << 8 | code[position + 3]) - 16384,
                 (b & 0x3F) << 8 | code[position + 1], 4};
    } else { // 10 w(6) | dy, dx + 64 (7)
        if (position + 1 >= length) {
            return false;
        }
        *step = {code[position + 1] >> 7, (code[position + 1] & 0x7F) - 64, b & 0x3F, 2};
    }
    return true;
}

// --- Blocks --------------------------------------------------------------------

inline constexpr int32_t PM_DL_BLOCK_SIZE = 0x4000;
inline constexpr int32_t PM_DL_BLOCK_CAPACITY = 16360;
inline constexpr int32_t PM_DL_FIRST_OBJECT = 4; // data offset of a block's first object

struct PM_DLBlock {
    uint32_t next;     // offset; 0 for the last block
    uint32_t previous; // offset; 0 for the first block
    int32_t fill;      // data bytes in use, recorded when the block stops being current
    uint32_t reserved[3];
    uint8_t data[PM_DL_BLOCK_CAPACITY];
};
static_assert(sizeof(PM_DLBlock) == PM_DL_BLOCK_SIZE);
static_assert(offsetof(PM_DLBlock, fill) == 8);
static_assert(offsetof(PM_DLBlock, data) == 24);

// --- Page ----------------------------------------------------------------------

struct PM_DLLineTable {
    uint8_t* flags;    // one per line: PM_DL_LINE_ROP, PM_DL_LINE_PATTERN
    uint32_t* objects; // one per line: offset of the newest object starting there, 0 none
    uint8_t* base;     // what every offset of the list is counted from
    FILE* imageFile;   // the raster store's image file of this list, or none
};

// Colour forms of a page's solid paints.
inline constexpr int32_t PM_DL_COLOUR_RGB = 0;  // three components, then the R2 code
inline constexpr int32_t PM_DL_COLOUR_CMYK = 2; // four components

struct PM_DLPage {
    int32_t width;
    int32_t height;
    int32_t ropFlag;           // a paint of this list uses a raster operation
    int32_t backgroundRopFlag; // the same of the list rendered into the background
    int32_t patternFlag;       // a paint of this list uses a pattern that is not two-colour
    int32_t backgroundPatternFlag;
    int32_t colourForm;     // PM_DL_COLOUR_*
    int32_t pageBufferFlag; // 1: filled by the direct page-buffer generator
    int32_t fallbackFlag;   // 1: part of the page is rendered into the background pair
    FILE* background[2];    // what earlier fallbacks rendered, or none
    FILE* target[2];        // where a fallback render writes, present only then
    union {
        PM_DLLineTable* lineTable; // the display list
        uint8_t* pageBuffer;       // pageBufferFlag 1: width x height pixels of 3 bytes
    };
};

// --- Offsets -------------------------------------------------------------------

inline PM_DLObject* PM_DLObjectAt(uint8_t* base, uint32_t offset) {
    return offset != 0 ? reinterpret_cast<PM_DLObject*>(base + offset) : nullptr;
}
inline uint32_t PM_DLOffsetOf(const uint8_t* base, const void* p) {
    return p != nullptr ? uint32_t(static_cast<const uint8_t*>(p) - base) : 0;
}
