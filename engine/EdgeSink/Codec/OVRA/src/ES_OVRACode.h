// The OVRA line code: order codes (two tables), run lengths and literal
// component differences, written most significant bit first.
//
//   order   meaning               table 0   table 1
//   0       literal               10        0
//   1       run, list position 0  0         10
//   2..5    run, positions 1..4   110, 11100, 11101, 11110
//   6       escape                11111
// Escape + 0 toggles the table; escape + 111 ends the page.
#pragma once

#include <cstdint>

#include "ES_Stream.h"

inline constexpr int32_t ES_OVRA_MAX_RUN = 17057;
inline constexpr int32_t ES_OVRA_ORDER_LITERAL = 0;
inline constexpr int32_t ES_OVRA_ORDER_ESCAPE = 6;

// Writes bits into a staging buffer that is handed to the output stream
// whenever it fills, so no symbol can run past the stream's window.
struct ES_OVRABitWriter {
    ES_Stream* out;
    uint8_t* staging;
    int32_t capacity;
    int32_t used;
    uint32_t acc;   // pending bits, right-aligned
    int32_t bits;   // count of pending bits (< 8 between calls)
    int64_t total;  // bytes handed to the stream
    int32_t table;  // order-code table state
    int32_t failed; // a stream write fell short
};

void ES_OVRABitWriter_Begin(ES_OVRABitWriter* w, ES_Stream* out);
void ES_OVRABitWriter_Put(ES_OVRABitWriter* w, uint32_t code, int32_t length);
void ES_OVRABitWriter_PutOrder(ES_OVRABitWriter* w, int32_t order);
// A run of any length, in pieces of at most 17057: the first with `order`,
// the rest with order 1 (the same predictor, now at the front).
void ES_OVRABitWriter_PutRun(ES_OVRABitWriter* w, int32_t order, int64_t length);
// One literal component value (0..255) as its signed difference.
void ES_OVRABitWriter_PutValue(ES_OVRABitWriter* w, uint32_t value);
void ES_OVRABitWriter_SwitchTable(ES_OVRABitWriter* w);
// Escape, 111, then 1 bits up to the next byte boundary.
void ES_OVRABitWriter_End(ES_OVRABitWriter* w);
// Hands everything to the stream; the total byte count, or -1 on a short write.
int64_t ES_OVRABitWriter_Finish(ES_OVRABitWriter* w);
// Bytes produced so far (handed over or staged).
int64_t ES_OVRABitWriter_Count(const ES_OVRABitWriter* w);

// Reads bits from a reader stream; past the end it reads zero bytes and
// counts them.
struct ES_OVRABitReader {
    ES_Stream* in;
    uint64_t window; // valid bits, right-aligned
    int32_t bits;
    int32_t pastEnd; // zero bytes supplied after the stream ran out
    int32_t table;
};

void ES_OVRABitReader_Reset(ES_OVRABitReader* r, ES_Stream* in);
uint32_t ES_OVRABitReader_Get(ES_OVRABitReader* r, int32_t length);
// Order 0..6 by the current table.
int32_t ES_OVRABitReader_GetOrder(ES_OVRABitReader* r);
int32_t ES_OVRABitReader_GetRun(ES_OVRABitReader* r);
// A literal difference as a byte value (difference modulo 256).
uint32_t ES_OVRABitReader_GetValue(ES_OVRABitReader* r);
// Whole bytes read from the stream but not consumed by the code.
int32_t ES_OVRABitReader_HeldBytes(const ES_OVRABitReader* r);

// Pixel values and span flag bytes of the line being coded and of the line
// above, shared by the encoder and the decoder. Each row has background
// margins (8 pixels left for the x-8 predictor, 3 right for x+2), so every
// predictor reads its reference by plain indexing.
inline constexpr int32_t ES_OVRA_ROW_LEFT = 8;
inline constexpr int32_t ES_OVRA_ROW_RIGHT = 3;

struct ES_OVRARows {
    uint32_t* curVal;
    uint8_t* curFlag;
    uint32_t* prevVal;
    uint8_t* prevFlag;
};

// Rows for lines of up to `width` pixels; false (nothing kept) without memory.
bool ES_OVRARows_Alloc(ES_OVRARows* rows, SYS_OutputMemory* pool, int32_t width);
void ES_OVRARows_Free(ES_OVRARows* rows, SYS_OutputMemory* pool);
// The current line becomes the line above.
void ES_OVRARows_Swap(ES_OVRARows* rows);
// Sets the margins of both rows to the background.
void ES_OVRARows_FillMargins(ES_OVRARows* rows, int32_t width, uint32_t background,
                             uint8_t backgroundFlag);
// The reference of predictor `code` (0 left, 1 upper-left, 2 above, 3
// upper-right, 4 x+2 above or, for one-byte pixels, x-8) for pixel x is
// (*val)[x] and (*flag)[x].
void ES_OVRARows_Reference(const ES_OVRARows* rows, int32_t code, bool oneByte,
                           const uint32_t** val, const uint8_t** flag);

// Moves the predictor at `position` of the move-to-front list to the front.
void ES_OVRA_MoveToFront(int32_t list[5], int32_t position);
