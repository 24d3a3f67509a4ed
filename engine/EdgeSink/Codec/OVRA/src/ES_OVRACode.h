// The OVRA line code: symbol codes (two tables), run lengths and literal
// component differences, written most significant bit first.
//
//   order   meaning               table 0   table 1
//   0       literal               10        0
//   1       run, list position 0  0         10
//   2..5    run, positions 1..4   110, 11100, 11101, 11110
//   6       escape                11111
// Escape + 0 toggles the table; escape + 111 ends the page.
//
// The coder is table-driven: every code is one {bits, length} lookup, written
// through a 64-bit accumulator; the reader finds each code by peeking at the
// next bits. The symbol tables and the literal value table are parameters
// (ES_OVRACodeTables), because the second-generation code numbers its
// symbols differently and codes the difference 0x80 as -128; run lengths
// and the reading of values are the same in both.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "ES_Stream.h"
#include "ES_Types.h"

inline constexpr int32_t ES_OVRA_MAX_RUN = 17057;
inline constexpr int32_t ES_OVRA_ORDER_LITERAL = 0;
inline constexpr int32_t ES_OVRA_ORDER_ESCAPE = 6;
inline constexpr int32_t ES_OVRA_SYMBOLS = 7;

// One code: its bits (right-aligned) and their count.
struct ES_OVRACode {
    uint32_t bits;
    uint32_t length;
};

// A symbol found by peeking at the next ES_OVRA_SYMBOL_PEEK bits.
inline constexpr int32_t ES_OVRA_SYMBOL_PEEK = 5;
struct ES_OVRASymbolPeek {
    uint8_t symbol;
    uint8_t length;
};

// The tables a coder and a reader work with.
struct ES_OVRACodeTables {
    ES_OVRACode symbols[2][ES_OVRA_SYMBOLS]; // by table state, indexed by symbol number
    ES_OVRACode values[256];                 // literal codes, indexed by the difference byte
    ES_OVRASymbolPeek peek[2][1 << ES_OVRA_SYMBOL_PEEK];
    int32_t literal; // symbol number of a literal
    int32_t front;   // symbol number of a run at list position 0
    int32_t escape;  // symbol number of the escape
};

// Literal value codes: the difference byte read as a signed number; 0x80 is
// +128 (plusFor128) or -128.
struct ES_OVRAValueCodes {
    ES_OVRACode codes[256];
};
constexpr ES_OVRAValueCodes ES_OVRA_MakeValueCodes(bool plusFor128) {
    ES_OVRAValueCodes t{};
    struct Class {
        int32_t start, end;
        uint32_t prefix, prefixLength, extra;
    };
    constexpr Class kClasses[] = {{2, 3, 0b011, 3, 1},    {4, 7, 0b100, 3, 2},
                                  {8, 15, 0b101, 3, 3},   {16, 47, 0b110, 3, 5},
                                  {48, 79, 0b1110, 4, 5}, {80, 128, 0b1111, 4, 6}};
    for (int32_t v = 0; v < 256; ++v) {
        const int32_t d = v < 128 || (v == 128 && plusFor128) ? v : v - 256;
        const int32_t mag = d < 0 ? -d : d;
        if (mag == 0) {
            t.codes[v] = {0b000, 3};
        } else if (mag == 1) {
            t.codes[v] = {d > 0 ? 0b001u : 0b010u, 3};
        } else {
            for (const Class& c : kClasses) {
                if (mag >= c.start && mag <= c.end) {
                    const uint32_t head = (c.prefix << 1) | (d < 0 ? 1u : 0u);
                    t.codes[v] = {(head << c.extra) | uint32_t(mag - c.start),
                                  c.prefixLength + 1 + c.extra};
                }
            }
        }
    }
    return t;
}

// Builds the tables from the two symbol tables and a value table; the peek
// table follows from the symbol codes (each at most 5 bits).
constexpr ES_OVRACodeTables ES_OVRA_MakeCodeTables(const ES_OVRACode (&symbols)[2][ES_OVRA_SYMBOLS],
                                                   const ES_OVRAValueCodes& values, int32_t literal,
                                                   int32_t front, int32_t escape) {
    ES_OVRACodeTables t{};
    for (int32_t s = 0; s < 2; ++s) {
        for (int32_t i = 0; i < ES_OVRA_SYMBOLS; ++i) {
            t.symbols[s][i] = symbols[s][i];
            const uint32_t free = ES_OVRA_SYMBOL_PEEK - symbols[s][i].length;
            for (uint32_t low = 0; low < (1u << free); ++low) {
                t.peek[s][(symbols[s][i].bits << free) | low] = {uint8_t(i),
                                                                 uint8_t(symbols[s][i].length)};
            }
        }
    }
    for (int32_t v = 0; v < 256; ++v) {
        t.values[v] = values.codes[v];
    }
    t.literal = literal;
    t.front = front;
    t.escape = escape;
    return t;
}

// Run lengths 1..ES_OVRA_SHORT_RUNS-1 by direct lookup (class code and extra
// bits as one code); longer runs are class 111111 and 14 extra bits.
inline constexpr int32_t ES_OVRA_SHORT_RUNS = 674;

struct ES_OVRARunClass {
    int32_t start;
    uint32_t code;
    uint32_t codeLength;
    uint32_t extra;
};
inline constexpr ES_OVRARunClass ES_OVRA_RUN_CLASSES[14] = {
    {1, 0b00, 2, 0},       {2, 0b010, 3, 0},       {3, 0b011, 3, 0},     {4, 0b100, 3, 1},
    {6, 0b101, 3, 2},      {10, 0b110, 3, 4},      {26, 0b111000, 6, 3}, {34, 0b111001, 6, 3},
    {42, 0b111010, 6, 3},  {50, 0b111011, 6, 4},   {66, 0b111100, 6, 5}, {98, 0b111101, 6, 6},
    {162, 0b111110, 6, 9}, {674, 0b111111, 6, 14},
};

struct ES_OVRARunCodes {
    ES_OVRACode codes[ES_OVRA_SHORT_RUNS];
};
constexpr ES_OVRARunCodes ES_OVRA_MakeRunCodes() {
    ES_OVRARunCodes t{};
    for (int32_t n = 1; n < ES_OVRA_SHORT_RUNS; ++n) {
        for (const ES_OVRARunClass& c : ES_OVRA_RUN_CLASSES) {
            if (n >= c.start) {
                t.codes[n] = {(c.code << c.extra) | uint32_t(n - c.start), c.codeLength + c.extra};
            }
        }
    }
    return t;
}
inline constexpr ES_OVRARunCodes ES_OVRA_RUN_CODES = ES_OVRA_MakeRunCodes();

// The symbol codes of the OVRA code by table state, orders 0..6.
inline constexpr ES_OVRACode ES_OVRA_ORDER_CODES[2][ES_OVRA_SYMBOLS] = {
    {{0b10, 2}, {0b0, 1}, {0b110, 3}, {0b11100, 5}, {0b11101, 5}, {0b11110, 5}, {0b11111, 5}},
    {{0b0, 1}, {0b10, 2}, {0b110, 3}, {0b11100, 5}, {0b11101, 5}, {0b11110, 5}, {0b11111, 5}},
};

// The tables of the OVRA code.
inline constexpr ES_OVRACodeTables ES_OVRA_CODE_TABLES =
    ES_OVRA_MakeCodeTables(ES_OVRA_ORDER_CODES, ES_OVRA_MakeValueCodes(true), ES_OVRA_ORDER_LITERAL,
                           1, ES_OVRA_ORDER_ESCAPE);

// --- Writing -------------------------------------------------------------------------

// Writes codes through a 64-bit accumulator into a staging buffer that is
// handed to the output stream whenever it has filled, so no symbol can run
// past the stream's window. Without an output stream the staged bytes go to
// the drain callback instead (0 when it took them all).
//
// Fewer than 8 bits stay pending between writes: every write stores the
// accumulator's pending bits as eight bytes at the staging cursor and moves
// the cursor on by the whole bytes among them, so no write branches on the
// data (the bytes past the cursor are rewritten by the next write). The
// buffer is handed over before a write could store past its end. A buffer
// with `slack` bytes beyond its capacity (ES_OVRA_STAGING_SLACK, the
// encoders' own) is handed over `capacity` bytes at a time, the bytes staged
// past that moving to its start; one without slack (0, as a zeroed coder
// has) is handed over whole, at least 8 bytes before its end.
inline constexpr int32_t ES_OVRA_STAGING_SLACK = 4096;
typedef int (*ES_OVRADrainFn)(void* context, uint8_t* data, int32_t length);
struct ES_OVRABitCoder {
    const ES_OVRACodeTables* tables;
    ES_Stream* out;
    ES_OVRADrainFn drain;
    void* drainContext;
    uint8_t* staging; // capacity + slack bytes
    int32_t capacity; // bytes handed over at once: at least 8, at least 1 with slack
    int32_t slack;    // 0 or ES_OVRA_STAGING_SLACK
    int32_t used;
    uint64_t acc;   // pending bits, right-aligned (older bits above them are written)
    int32_t bits;   // pending bits, < 8 between calls
    int64_t total;  // bytes handed to the stream
    int32_t table;  // symbol table state
    int32_t failed; // a stream write fell short
    int32_t components;
    int32_t tagged;
    int32_t tagFirst;
};

// Hands the staged bytes over, at most `capacity` of them, and moves the
// rest to the start (internal; the writer calls it once the buffer has
// filled). A short write marks the coder failed and drops the bytes.
void ES_OVRABitCoder_Drain(ES_OVRABitCoder* c);

// A writer's state held in locals over a stretch of codes, so a loop keeps it
// in registers: open it with room for every byte the stretch can write,
// write, and close it before any other call touches the coder.
struct ES_OVRABitCursor {
    uint64_t acc;
    uint8_t* at;
    int32_t bits;
};

// Hands the buffer over first when `room`, the bytes the stretch can write,
// might not fit; `room` is at most slack - 8.
inline ES_OVRABitCursor ES_OVRABitCoder_Open(ES_OVRABitCoder* c, int32_t room) {
    while (c->used + room + 8 > c->capacity + c->slack && c->used > 0) {
        ES_OVRABitCoder_Drain(c);
    }
    return {c->acc, c->staging + c->used, c->bits};
}

inline void ES_OVRABitCoder_Close(ES_OVRABitCoder* c, const ES_OVRABitCursor& k) {
    c->acc = k.acc;
    c->bits = k.bits;
    c->used = int32_t(k.at - c->staging);
}

// Adds bits to the pending ones without storing them: the caller keeps the
// pending bits at 64 or fewer and flushes before the next Put.
inline void ES_OVRABitCursor_Append(ES_OVRABitCursor* k, uint32_t bits, uint32_t length) {
    k->acc = (k->acc << length) | bits;
    k->bits += int32_t(length);
}
inline void ES_OVRABitCursor_AppendCode(ES_OVRABitCursor* k, const ES_OVRACode& code) {
    ES_OVRABitCursor_Append(k, code.bits, code.length);
}

// Stores the pending bits (at most 63 here) and keeps the last partial byte
// pending.
inline void ES_OVRABitCursor_Flush(ES_OVRABitCursor* k) {
    const int32_t n = k->bits;
    // Shifted twice so that no pending bits (n = 0) shift by 64; stored
    // most significant byte first as one byte-swapped store (written as one
    // copy, so that a cursor held in memory is not read back between bytes).
    const uint64_t word = (k->acc << (63 - n)) << 1;
    const uint64_t bytes =
        std::endian::native == std::endian::little ? __builtin_bswap64(word) : word;
    std::memcpy(k->at, &bytes, 8);
    k->at += n >> 3;
    k->bits = n & 7;
}

// Up to 32 bits: at most 39 are pending after the shift, all of them stored.
inline void ES_OVRABitCursor_Put(ES_OVRABitCursor* k, uint32_t bits, uint32_t length) {
    ES_OVRABitCursor_Append(k, bits, length);
    ES_OVRABitCursor_Flush(k);
}

inline void ES_OVRABitCursor_PutCode(ES_OVRABitCursor* k, const ES_OVRACode& code) {
    ES_OVRABitCursor_Put(k, code.bits, code.length);
}

inline void ES_OVRABitCoder_Put(ES_OVRABitCoder* c, uint32_t bits, uint32_t length) {
    ES_OVRABitCursor k = ES_OVRABitCoder_Open(c, 0);
    ES_OVRABitCursor_Put(&k, bits, length);
    ES_OVRABitCoder_Close(c, k);
}

// Up to 64 bits at once, as two writes when more than 32.
inline void ES_OVRABitCoder_PutLong(ES_OVRABitCoder* c, uint64_t bits, uint32_t length) {
    if (length > 32) {
        ES_OVRABitCoder_Put(c, uint32_t(bits >> 32), length - 32);
        ES_OVRABitCoder_Put(c, uint32_t(bits), 32);
    } else {
        ES_OVRABitCoder_Put(c, uint32_t(bits), length);
    }
}

// Appends a code to bits gathered in a local word (at most 64 in all).
inline void ES_OVRA_Append(uint64_t* bits, uint32_t* length, const ES_OVRACode& code) {
    *bits = (*bits << code.length) | code.bits;
    *length += code.length;
}

inline void ES_OVRABitCoder_PutCode(ES_OVRABitCoder* c, const ES_OVRACode& code) {
    ES_OVRABitCoder_Put(c, code.bits, code.length);
}

// One symbol by the current table.
inline void ES_OVRABitCoder_PutSymbol(ES_OVRABitCoder* c, int32_t symbol) {
    ES_OVRABitCoder_PutCode(c, c->tables->symbols[c->table][symbol]);
}

// One literal value (a difference byte).
inline void ES_OVRABitCoder_PutValue(ES_OVRABitCoder* c, uint32_t value) {
    ES_OVRABitCoder_PutCode(c, c->tables->values[value & 0xFF]);
}

// A run piece of 1..17057 pixels: its symbol and its length code, at most
// 25 bits on the pending 7, so one store takes both.
inline void ES_OVRABitCoder_PutRunPiece(ES_OVRABitCoder* c, int32_t symbol, int32_t length) {
    ES_OVRABitCursor k = ES_OVRABitCoder_Open(c, 0);
    ES_OVRABitCursor_AppendCode(&k, c->tables->symbols[c->table][symbol]);
    if (length < ES_OVRA_SHORT_RUNS) {
        ES_OVRABitCursor_AppendCode(&k, ES_OVRA_RUN_CODES.codes[length]);
    } else {
        ES_OVRABitCursor_Append(&k, (0b111111u << 14) | uint32_t(length - ES_OVRA_SHORT_RUNS), 20);
    }
    ES_OVRABitCursor_Flush(&k);
    ES_OVRABitCoder_Close(c, k);
}

// Starts a page: the output stream, the literal layout (component count and
// whether and where a tag value comes) and table state 0. -1 when a literal
// would not have 1 to 5 values.
int ES_OVRABitCoder_Begin(ES_OVRABitCoder* c, ES_Stream* out, int32_t components, int32_t tagged,
                          int32_t tagFirst);
// A literal: its symbol, then the component values in order and the tag
// value (values[components]) first or last.
void ES_OVRABitCoder_PutLiteral(ES_OVRABitCoder* c, const uint32_t* values);
// A run of any length, in pieces of at most 17057: the first with `symbol`,
// the rest with the front symbol (the same predictor, now at the front).
void ES_OVRABitCoder_PutRun(ES_OVRABitCoder* c, int32_t symbol, int64_t length);
void ES_OVRABitCoder_SwitchTable(ES_OVRABitCoder* c);
// Escape and 111, then 1 bits up to the next byte boundary.
void ES_OVRABitCoder_End(ES_OVRABitCoder* c);
// 1 bits up to the next byte boundary.
void ES_OVRABitCoder_Align(ES_OVRABitCoder* c);
// Hands everything to the stream (a partial last byte zero-filled); the total
// byte count, or -1 on a short write.
int64_t ES_OVRABitCoder_Finish(ES_OVRABitCoder* c);
// Bytes produced so far (handed over or staged).
int64_t ES_OVRABitCoder_Count(const ES_OVRABitCoder* c);

// --- The plane-separated code -----------------------------------------------------------

// One code stream per member of a plane stream set: every symbol, run
// length, table switch and end code goes to each plane; a literal carries
// its component i in plane i (after that plane's own literal symbol) and the
// tag value, 0..3 in its own short code, in every plane. After the end code
// each plane is padded with 1 bits to a byte and 0xFF bytes to a multiple
// of four bytes.
inline constexpr int32_t ES_OVRA_MAX_PLANES = 4;
inline constexpr ES_OVRACode ES_OVRA_PLANE_TAG_CODES[4] = {
    {0b0, 1}, {0b10, 2}, {0b110, 3}, {0b111, 3}};

struct ES_OVRAPlaneCoder {
    ES_OVRABitCoder planes[ES_OVRA_MAX_PLANES]; // staging buffers set by the owner
    int32_t count;                              // planes in use: the set's members
    int32_t components;
    int32_t tagged;
    int32_t tagFirst;
};

// Starts a page on the members of a plane stream set. -1 when `set` is not a
// plane stream set, has more than four members or fewer than `components`.
int ES_OVRAPlaneCoder_Begin(ES_OVRAPlaneCoder* c, ES_Stream* set, int32_t components,
                            int32_t tagged, int32_t tagFirst);
// A literal: values[0..components-1] the component differences,
// values[components] the tag value (0..3).
void ES_OVRAPlaneCoder_PutLiteral(ES_OVRAPlaneCoder* c, const uint32_t* values);
void ES_OVRAPlaneCoder_PutRun(ES_OVRAPlaneCoder* c, int32_t symbol, int64_t length);
void ES_OVRAPlaneCoder_SwitchTable(ES_OVRAPlaneCoder* c);
// The end code, then the padding of every plane.
void ES_OVRAPlaneCoder_End(ES_OVRAPlaneCoder* c);
// Hands every plane to its stream; the bytes of each plane go to counts
// (unused planes 0). The total, or -1 on a short write.
int64_t ES_OVRAPlaneCoder_Finish(ES_OVRAPlaneCoder* c, int64_t counts[ES_OVRA_MAX_PLANES]);
// Bytes of each plane so far.
void ES_OVRAPlaneCoder_Counts(const ES_OVRAPlaneCoder* c, int64_t counts[ES_OVRA_MAX_PLANES]);

// --- Reading -------------------------------------------------------------------------

// Reads codes from a reader stream through a 64-bit window whose most
// significant bit is the next code bit; past the end of the stream it reads
// zero bytes and counts them.
struct ES_OVRABitReader {
    const ES_OVRACodeTables* tables;
    ES_Stream* in;
    uint64_t window;
    int32_t bits;    // valid bits in the window
    int32_t pastEnd; // zero bytes supplied after the stream ran out
    int32_t table;
};

void ES_OVRABitReader_Reset(ES_OVRABitReader* r, ES_Stream* in,
                            const ES_OVRACodeTables* tables = &ES_OVRA_CODE_TABLES);
// Fills the window to more than 56 bits (internal).
void ES_OVRABitReader_Fill(ES_OVRABitReader* r);

inline uint32_t ES_OVRABitReader_Peek(ES_OVRABitReader* r, int32_t length) {
    if (r->bits < length) {
        ES_OVRABitReader_Fill(r);
    }
    return uint32_t(r->window >> (64 - length));
}
inline void ES_OVRABitReader_Skip(ES_OVRABitReader* r, int32_t length) {
    r->window <<= length;
    r->bits -= length;
}
// The next `length` bits (0..32).
inline uint32_t ES_OVRABitReader_Get(ES_OVRABitReader* r, int32_t length) {
    if (length == 0) {
        return 0;
    }
    const uint32_t v = ES_OVRABitReader_Peek(r, length);
    ES_OVRABitReader_Skip(r, length);
    return v;
}

// The next symbol number by the current table.
inline int32_t ES_OVRABitReader_GetSymbol(ES_OVRABitReader* r) {
    const ES_OVRASymbolPeek p =
        r->tables->peek[r->table][ES_OVRABitReader_Peek(r, ES_OVRA_SYMBOL_PEEK)];
    ES_OVRABitReader_Skip(r, p.length);
    return p.symbol;
}
// The OVRA order (0..6) by the current table.
inline int32_t ES_OVRABitReader_GetOrder(ES_OVRABitReader* r) {
    return ES_OVRABitReader_GetSymbol(r);
}

// A literal value as a byte (the signed difference modulo 256). Both codes of
// 0x80 read as 0x80: +128 (as this code writes it) and -128 (as the
// second-generation and KT40 codes write it).
struct ES_OVRAValuePeek {
    uint8_t value;
    uint8_t length;
};
inline constexpr int32_t ES_OVRA_VALUE_PEEK = 11; // the longest value code
struct ES_OVRAValuePeeks {
    ES_OVRAValuePeek entries[1 << ES_OVRA_VALUE_PEEK];
};
// Every prefix decodes by the rule of magnitude classes and a sign bit, so
// the unused long codes read as their magnitude modulo 256.
constexpr ES_OVRAValuePeeks ES_OVRA_MakeValuePeeks() {
    ES_OVRAValuePeeks t{};
    constexpr int32_t kBits = ES_OVRA_VALUE_PEEK;
    for (uint32_t w = 0; w < (1u << kBits); ++w) {
        const uint32_t p = w >> (kBits - 3);
        if (p <= 2) {
            t.entries[w] = {uint8_t(p == 0 ? 0 : p == 1 ? 1 : 0xFF), 3};
            continue;
        }
        uint32_t prefixLength = 3;
        int32_t start = 0;
        uint32_t extra = 0;
        if (p == 7) {
            prefixLength = 4;
            const bool high = (w >> (kBits - 4)) & 1;
            start = high ? 80 : 48;
            extra = high ? 6 : 5;
        } else {
            constexpr int32_t kStart[7] = {0, 0, 0, 2, 4, 8, 16};
            constexpr uint32_t kExtra[7] = {0, 0, 0, 1, 2, 3, 5};
            start = kStart[p];
            extra = kExtra[p];
        }
        const bool negative = (w >> (kBits - prefixLength - 1)) & 1;
        const uint32_t length = prefixLength + 1 + extra;
        const int32_t mag = start + int32_t((w >> (kBits - length)) & ((1u << extra) - 1));
        t.entries[w] = {uint8_t(uint32_t(negative ? -mag : mag) & 0xFF), uint8_t(length)};
    }
    return t;
}
inline constexpr ES_OVRAValuePeeks ES_OVRA_VALUE_PEEKS = ES_OVRA_MakeValuePeeks();
inline uint32_t ES_OVRABitReader_GetValue(ES_OVRABitReader* r) {
    const ES_OVRAValuePeek p =
        ES_OVRA_VALUE_PEEKS.entries[ES_OVRABitReader_Peek(r, ES_OVRA_VALUE_PEEK)];
    ES_OVRABitReader_Skip(r, p.length);
    return p.value;
}

// A run length 1..17057.
int32_t ES_OVRABitReader_GetRun(ES_OVRABitReader* r);
// Whole bytes read from the stream but not consumed by the code.
int32_t ES_OVRABitReader_HeldBytes(const ES_OVRABitReader* r);

// --- Shared state of the encoder and decoder ------------------------------------------

// A configuration as given at creation (one of the two format sets).
struct ES_OVRAConfig {
    int32_t bits;
    uint32_t depth; // low byte: tag bits (0, 8 or 255); top byte: tag order
    ES_PixelFormat format;
};

// The configuration chosen at StartPage.
inline constexpr int32_t ES_OVRA_NO_SELECTION = -999;
struct ES_OVRASelection {
    int32_t selector; // ES_OVRA_NO_SELECTION while none is chosen
    int32_t bits;
    int32_t tagBits;
    int32_t tagOrder;
    ES_PixelFormat format;
};

// A depth word the OVRA code accepts: low byte 0, 8 or 255.
bool ES_OVRA_ValidDepth(uint32_t depth);
// Picks the first configuration for a nonzero selector, else the second.
void ES_OVRASelection_Choose(ES_OVRASelection* s, const ES_OVRAConfig configs[2], int32_t selector);

// How the pixels of the chosen colour type are coded.
struct ES_OVRAPixelLayout {
    int32_t oneByte;         // colour types 0 and 1
    int32_t components;      // 1, 3 or 4
    int32_t componentOffset; // first coded byte of a pixel (1 with the extra byte first)
    uint32_t background;     // 0 for one-byte pixels, else 0xFFFFFFFF
    uint8_t backgroundFlag;  // object tag of the background
};
// False for a colour type above 4.
bool ES_OVRAPixelLayout_For(const ES_OVRASelection* s, const uint8_t* levelToTag,
                            ES_OVRAPixelLayout* layout);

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
// The move-to-front list every page starts with.
inline constexpr int32_t ES_OVRA_INITIAL_LIST[5] = {0, 2, 1, 3, 4};
