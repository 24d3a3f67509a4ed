// ROP data conversion (see IMG_RopDataConversionLib.h).
#include "IMG_RopDataConversionLib.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "IMG_JobContext.h"

namespace {

constexpr const char kModule[] = "Imager\\RopReduction\\src\\IMG_RopDataConversionLib";

// Where a map's rows and component rows lie, in samples.
struct Layout {
    uint64_t stride;      // samples of one component row
    uint64_t rowDistance; // samples from one row to the next
};

Layout LayoutOf(const IMG_RopPixelMap& m) {
    const uint64_t bits = m.bitsPerSample;
    const uint64_t stride = ((uint64_t(m.width) * bits + 7) / 8 * 8) / bits;
    const uint64_t packed = m.colorType == 0 ? 3 * stride : stride;
    return {stride, m.rowBytes != 0 ? uint64_t(m.rowBytes) * (8 / bits) : packed};
}

uint32_t Sample(const IMG_RopPixelMap& m, uint64_t p) {
    const uint32_t bits = m.bitsPerSample;
    if (bits == 8) {
        return m.data[p];
    }
    const uint32_t perByte = 8 / bits;
    const uint32_t shift = 8 - bits * (uint32_t(p % perByte) + 1);
    return (m.data[p / perByte] >> shift) & ((1u << bits) - 1);
}

uint32_t ComponentsClass(uint32_t c0, uint32_t c1, uint32_t c2, uint32_t full) {
    if (c0 == 0 && c1 == 0 && c2 == 0) {
        return IMG_ROP_PIXEL_BLACK;
    }
    if (c0 == full && c1 == full && c2 == full) {
        return IMG_ROP_PIXEL_WHITE;
    }
    return IMG_ROP_PIXEL_OTHER;
}

// Palette entries are judged against 255. An index beyond the entries (or
// beyond the palette's bytes) is other.
uint32_t PaletteClass(const IMG_RopPixelMap& m, uint32_t index) {
    const uint32_t width = m.colorType == 2 ? 3 : 1;
    if (m.palette == nullptr || index >= m.paletteEntries ||
        uint64_t(index) * width + width > m.paletteByteSize) {
        return IMG_ROP_PIXEL_OTHER;
    }
    const uint8_t* e = m.palette + size_t(index) * width;
    if (width == 3) {
        return ComponentsClass(e[0], e[1], e[2], 255);
    }
    return e[0] == 0 ? IMG_ROP_PIXEL_WHITE : e[0] == 255 ? IMG_ROP_PIXEL_BLACK : IMG_ROP_PIXEL_OTHER;
}

typedef uint32_t (*Reader)(const IMG_RopPixelMap& m, const Layout& l, uint64_t row, uint64_t x);

uint32_t Full(const IMG_RopPixelMap& m) {
    return (1u << m.bitsPerSample) - 1;
}

uint32_t InterleavedBytes(const IMG_RopPixelMap& m, const Layout&, uint64_t r, uint64_t x) {
    const uint8_t* p = m.data + r + 3 * x;
    return ComponentsClass(p[0], p[1], p[2], 255);
}
uint32_t InterleavedPacked(const IMG_RopPixelMap& m, const Layout&, uint64_t r, uint64_t x) {
    const uint64_t p = r + 3 * x;
    return ComponentsClass(Sample(m, p), Sample(m, p + 1), Sample(m, p + 2), Full(m));
}
uint32_t PlanarBytes(const IMG_RopPixelMap& m, const Layout& l, uint64_t r, uint64_t x) {
    const uint8_t* p = m.data + r + x;
    return ComponentsClass(p[0], p[l.stride], p[2 * l.stride], 255);
}
uint32_t PlanarPacked(const IMG_RopPixelMap& m, const Layout& l, uint64_t r, uint64_t x) {
    const uint64_t p = r + x;
    return ComponentsClass(Sample(m, p), Sample(m, p + l.stride), Sample(m, p + 2 * l.stride),
                           Full(m));
}
uint32_t GreyValue(uint32_t v, uint32_t full) {
    return v == 0 ? IMG_ROP_PIXEL_WHITE : v == full ? IMG_ROP_PIXEL_BLACK : IMG_ROP_PIXEL_OTHER;
}
uint32_t GreyByte(const IMG_RopPixelMap& m, const Layout&, uint64_t r, uint64_t x) {
    return GreyValue(m.data[r + x], 255);
}
uint32_t GreyPacked(const IMG_RopPixelMap& m, const Layout&, uint64_t r, uint64_t x) {
    return GreyValue(Sample(m, r + x), Full(m));
}
uint32_t IndexByte(const IMG_RopPixelMap& m, const Layout&, uint64_t r, uint64_t x) {
    return PaletteClass(m, m.data[r + x]);
}
uint32_t IndexPacked(const IMG_RopPixelMap& m, const Layout&, uint64_t r, uint64_t x) {
    return PaletteClass(m, Sample(m, r + x));
}

// The reader table, looked up in order: the first row whose colour type and
// order match and whose bits and palette bits are 0 (any) or equal to the
// map's gives the reader.
struct ReaderRow {
    uint32_t colorType;
    uint8_t bits;
    uint32_t order;
    uint8_t paletteBits;
    Reader reader;
};
constexpr ReaderRow kReaders[12] = {
    {0, 8, 1, 0, InterleavedBytes}, {0, 0, 1, 0, InterleavedPacked}, {0, 8, 0, 0, PlanarBytes},
    {0, 0, 0, 0, PlanarPacked},     {1, 8, 1, 0, GreyByte},          {1, 0, 1, 0, GreyPacked},
    {2, 8, 1, 8, IndexByte},        {2, 1, 1, 8, IndexPacked},       {2, 0, 1, 0, IndexPacked},
    {3, 8, 1, 8, IndexByte},        {3, 1, 1, 8, IndexPacked},       {3, 0, 1, 0, IndexPacked},
};

bool SupportedBits(uint8_t bits) {
    return bits == 1 || bits == 2 || bits == 4 || bits == 8;
}

// The reader of a map; none when no row fits or the map cannot be read.
Reader ReaderOf(const IMG_RopPixelMap& m) {
    if (!SupportedBits(m.bitsPerSample) || (m.data == nullptr && m.width != 0 && m.height != 0)) {
        return nullptr;
    }
    for (const ReaderRow& row : kReaders) {
        if (row.colorType == m.colorType && row.order == m.order &&
            (row.bits == 0 || row.bits == m.bitsPerSample) &&
            (row.paletteBits == 0 || row.paletteBits == m.paletteBits)) {
            return row.reader;
        }
    }
    return nullptr;
}

// --- Sixteen pixels at a time -----------------------------------------------------------------
//
// 8-bit maps (three components interleaved or planar, or grey) are classed
// sixteen pixels a step on the vector unit, each step giving bits for the
// black and the white pixels: pixel x + j at bit j, or for interleaved
// pixels at bit 3j (the bit of its first byte); the pixels of a row beyond
// the last whole step, and every other form, go through the readers.

constexpr uint32_t kChunk = 16;

struct ChunkBits {
    uint64_t black;
    uint64_t white;
    uint64_t pixels; // the bits that stand for pixels
};

constexpr uint64_t kEveryPixel = 0xFFFF;
constexpr uint64_t kEveryThird = 0x249249249249; // bits 0, 3, .., 45

// Bits 0, 3, 6 and 9 of a 12-bit value as bits 0..3.
constexpr std::array<uint8_t, 4096> MakeThirds() {
    std::array<uint8_t, 4096> t{};
    for (uint32_t v = 0; v < 4096; ++v) {
        for (uint32_t j = 0; j < 4; ++j) {
            t[v] = uint8_t(t[v] | (((v >> (3 * j)) & 1) << j));
        }
    }
    return t;
}
constexpr std::array<uint8_t, 4096> kThirds = MakeThirds();

// Every third bit of a 48-bit value (bits 0, 3, .., 45) as 16 bits.
inline uint64_t Thirds(uint64_t v) {
    return uint64_t(kThirds[v & 0xFFF]) | uint64_t(kThirds[(v >> 12) & 0xFFF]) << 4 |
           uint64_t(kThirds[(v >> 24) & 0xFFF]) << 8 | uint64_t(kThirds[(v >> 36) & 0xFFF]) << 12;
}

// The bits as pixel x + j at bit j.
inline ChunkBits OnePerPixel(const ChunkBits& c) {
    if (c.pixels == kEveryPixel) {
        return c;
    }
    return {Thirds(c.black), Thirds(c.white), kEveryPixel};
}

// Bit i of the result: byte i of the 16 at p is 0 (or 255 when `full`).
[[gnu::always_inline]] inline uint32_t ByteMask(const uint8_t* p, bool full) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return uint32_t(
        _mm_movemask_epi8(_mm_cmpeq_epi8(v, full ? _mm_set1_epi8(-1) : _mm_setzero_si128())));
}

enum class ChunkForm { kNone, kInterleaved, kPlanar, kGrey };

ChunkForm ChunkFormOf(const IMG_RopPixelMap& m) {
    if (m.bitsPerSample != 8 || m.data == nullptr) {
        return ChunkForm::kNone;
    }
    if (m.colorType == 0) {
        return m.order == 1 ? ChunkForm::kInterleaved : ChunkForm::kPlanar;
    }
    return m.colorType == 1 && m.order == 1 ? ChunkForm::kGrey : ChunkForm::kNone;
}

// The classes of pixels x..x+15 of the row at sample offset r, as the
// readers class them.
[[gnu::always_inline]] inline ChunkBits ClassChunk(const IMG_RopPixelMap& m, ChunkForm form,
                                                   const Layout& l, uint64_t r,
                     uint64_t x) {
    switch (form) {
    case ChunkForm::kInterleaved: {
        const uint8_t* p = m.data + r + 3 * x;
        const uint64_t zero = uint64_t(ByteMask(p, false)) | uint64_t(ByteMask(p + 16, false)) << 16 |
                              uint64_t(ByteMask(p + 32, false)) << 32;
        const uint64_t full = uint64_t(ByteMask(p, true)) | uint64_t(ByteMask(p + 16, true)) << 16 |
                              uint64_t(ByteMask(p + 32, true)) << 32;
        return {zero & (zero >> 1) & (zero >> 2) & kEveryThird,
                full & (full >> 1) & (full >> 2) & kEveryThird, kEveryThird};
    }
    case ChunkForm::kPlanar: {
        const uint8_t* p = m.data + r + x;
        const uint64_t s = l.stride;
        return {ByteMask(p, false) & ByteMask(p + s, false) & ByteMask(p + 2 * s, false),
                ByteMask(p, true) & ByteMask(p + s, true) & ByteMask(p + 2 * s, true), kEveryPixel};
    }
    case ChunkForm::kGrey: {
        // Grey counts ink: 0 is white, full is black.
        const uint8_t* p = m.data + r + x;
        return {ByteMask(p, true), ByteMask(p, false), kEveryPixel};
    }
    case ChunkForm::kNone:
        break;
    }
    return {0, 0, kEveryPixel};
}

// The whole steps of a row: pixels 0 .. Steps(m) - 1.
inline uint64_t Steps(const IMG_RopPixelMap& m, ChunkForm form) {
    return form == ChunkForm::kNone ? 0 : uint64_t(m.width) / kChunk * kChunk;
}

// The classes of c's pixels whose bits are set in `where` (bits as c's).
inline uint32_t ClassesWhere(const ChunkBits& c, uint64_t where) {
    uint32_t set = 0;
    set |= (c.black & where) != 0 ? uint32_t(IMG_ROP_PIXEL_BLACK) : 0u;
    set |= (c.white & where) != 0 ? uint32_t(IMG_ROP_PIXEL_WHITE) : 0u;
    set |= (~(c.black | c.white) & where & c.pixels) != 0 ? uint32_t(IMG_ROP_PIXEL_OTHER) : 0u;
    return set;
}

inline bool AllBlackOrWhite(const ChunkBits& c) {
    return ((c.black | c.white) & c.pixels) == c.pixels;
}

// --- Wider steps ---------------------------------------------------------------------------------
//
// Where the host has them, 8-bit maps are classed 64 pixels a step (AVX-512
// with its byte permutes, BW and VBMI) or 32 (AVX2). Interleaved pixels are
// split into their three component planes first, and each step gives a bit
// per pixel for black and one for white, pixel x + j at bit j. A row's last
// step reads only the bytes of its own pixels. Other hosts take the
// sixteen-pixel loops above.

std::atomic<uint32_t> gWidest{64};

bool Avx512OnHost() {
    static const bool has = __builtin_cpu_supports("avx512f") != 0 &&
                            __builtin_cpu_supports("avx512bw") != 0 &&
                            __builtin_cpu_supports("avx512vbmi") != 0;
    return has;
}

bool Avx2OnHost() {
    static const bool has = __builtin_cpu_supports("avx2") != 0;
    return has;
}

// Pixels a step of the loops in use: 64, 32, or 16 (the loops above).
uint32_t StepPixels() {
    const uint32_t widest = gWidest.load(std::memory_order_relaxed);
    if (widest >= 64 && Avx512OnHost()) {
        return 64;
    }
    return widest >= 32 && Avx2OnHost() ? 32 : 16;
}

struct WideBits {
    uint64_t black;
    uint64_t white;
};

[[gnu::always_inline]] inline uint64_t LowBits(uint64_t n) {
    return n >= 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1;
}

// Bit j of every byte moved to bit 7 - j (the first pixel of a mask byte is
// its highest bit).
[[gnu::always_inline]] inline uint64_t ReverseBitsInBytes(uint64_t v) {
    v = ((v >> 1) & 0x5555555555555555u) | ((v & 0x5555555555555555u) << 1);
    v = ((v >> 2) & 0x3333333333333333u) | ((v & 0x3333333333333333u) << 2);
    return ((v >> 4) & 0x0F0F0F0F0F0F0F0Fu) | ((v & 0x0F0F0F0F0F0F0F0Fu) << 4);
}

// b's classes met under a's white pixels and under its black ones, as bits
// of the pixels where they were met, and a's pixels of neither class (steps
// of any width).
struct WideMeeting {
    uint64_t missing = 0;
    uint64_t whiteBlack = 0, whiteWhite = 0, whiteOther = 0;
    uint64_t blackBlack = 0, blackWhite = 0, blackOther = 0;
};

[[gnu::always_inline]] inline void Meet(WideMeeting& w, const WideBits& a, const WideBits& b,
                                        uint64_t valid) {
    const uint64_t bOther = valid & ~(b.black | b.white);
    w.missing |= valid & ~(a.black | a.white);
    w.whiteBlack |= a.white & b.black;
    w.whiteWhite |= a.white & b.white;
    w.whiteOther |= a.white & bOther;
    w.blackBlack |= a.black & b.black;
    w.blackWhite |= a.black & b.white;
    w.blackOther |= a.black & bOther;
}

inline uint32_t ClassesMet(uint64_t black, uint64_t white, uint64_t other) {
    return (black != 0 ? uint32_t(IMG_ROP_PIXEL_BLACK) : 0u) |
           (white != 0 ? uint32_t(IMG_ROP_PIXEL_WHITE) : 0u) |
           (other != 0 ? uint32_t(IMG_ROP_PIXEL_OTHER) : 0u);
}

bool Mixed(uint32_t set) {
    return (set & IMG_ROP_PIXEL_OTHER) != 0 ||
           (set & (IMG_ROP_PIXEL_BLACK | IMG_ROP_PIXEL_WHITE)) ==
               (IMG_ROP_PIXEL_BLACK | IMG_ROP_PIXEL_WHITE);
}

// Adds a row's meeting (and the classes its last pixels met one by one) to
// the sets when the row leaves the walk on: every pixel of a black or white,
// the sets not both mixed. False, the sets unchanged, when it does not.
bool SettleRow(const WideMeeting& w, const IMG_RopPixelClassSets& rest,
               IMG_RopPixelClassSets* sets) {
    const uint32_t first =
        sets->first | rest.first | ClassesMet(w.whiteBlack, w.whiteWhite, w.whiteOther);
    const uint32_t second =
        sets->second | rest.second | ClassesMet(w.blackBlack, w.blackWhite, w.blackOther);
    if (w.missing != 0 || (Mixed(first) && Mixed(second))) {
        return false;
    }
    sets->first = first;
    sets->second = second;
    return true;
}

// The row loops of one step width: `classify(m, form, l, r, x, n)` gives the
// bits of pixels x .. x + n - 1 (n from 1 to `step`) of the row at sample
// offset r. AllBlackWhite answers whether no pixel is other; Mask writes
// every byte of every mask row; Compare settles whole rows of two maps of
// one size while a row leaves the walk on and answers the first row that
// does not (the sets as before it), or the height.
#define VAST_ROP_ROW_LOOPS(NAME, TARGET, STEP, classify)                                           \
    TARGET bool AllBlackWhite##NAME(const IMG_RopPixelMap& m, ChunkForm form, const Layout& l) {   \
        for (uint64_t y = 0; y < m.height; ++y) {                                                  \
            const uint64_t r = y * l.rowDistance;                                                  \
            uint64_t missing = 0, x = 0;                                                           \
            for (; x + (STEP) <= m.width; x += (STEP)) {                                           \
                const WideBits c = classify(m, form, l, r, x, (STEP));                             \
                missing |= LowBits(STEP) & ~(c.black | c.white);                                   \
            }                                                                                      \
            if (x < m.width) {                                                                     \
                const WideBits c = classify(m, form, l, r, x, m.width - x);                        \
                missing |= LowBits(m.width - x) & ~(c.black | c.white);                            \
            }                                                                                      \
            if (missing != 0) {                                                                    \
                return false;                                                                      \
            }                                                                                      \
        }                                                                                          \
        return true;                                                                               \
    }                                                                                              \
    TARGET void Mask##NAME(const IMG_RopPixelMap& m, ChunkForm form, const Layout& l,              \
                           uint8_t* buffer, uint32_t rowBytes) {                                   \
        for (uint64_t y = 0; y < m.height; ++y) {                                                  \
            const uint64_t r = y * l.rowDistance;                                                  \
            uint8_t* bits = buffer + y * rowBytes;                                                 \
            uint64_t x = 0;                                                                        \
            for (; x + (STEP) <= m.width; x += (STEP)) {                                           \
                const uint64_t v = ReverseBitsInBytes(classify(m, form, l, r, x, (STEP)).white);   \
                std::memcpy(bits + x / 8, &v, (STEP) / 8);                                         \
            }                                                                                      \
            if (x < m.width) {                                                                     \
                const uint64_t n = m.width - x;                                                    \
                const uint64_t v = ReverseBitsInBytes(classify(m, form, l, r, x, n).white);        \
                std::memcpy(bits + x / 8, &v, size_t((n + 7) / 8));                                \
            }                                                                                      \
        }                                                                                          \
    }                                                                                              \
    TARGET uint64_t Compare##NAME(const IMG_RopPixelMap& a, const IMG_RopPixelMap& b,              \
                                  ChunkForm fa, ChunkForm fb, const Layout& la, const Layout& lb,  \
                                  IMG_RopPixelClassSets* sets) {                                   \
        for (uint64_t y = 0; y < a.height; ++y) {                                                  \
            const uint64_t ra = y * la.rowDistance, rb = y * lb.rowDistance;                       \
            WideMeeting w;                                                                         \
            uint64_t x = 0;                                                                        \
            for (; x + (STEP) <= a.width; x += (STEP)) {                                           \
                Meet(w, classify(a, fa, la, ra, x, (STEP)), classify(b, fb, lb, rb, x, (STEP)),    \
                     LowBits(STEP));                                                               \
            }                                                                                      \
            if (x < a.width) {                                                                     \
                const uint64_t n = a.width - x;                                                    \
                Meet(w, classify(a, fa, la, ra, x, n), classify(b, fb, lb, rb, x, n), LowBits(n)); \
            }                                                                                      \
            if (!SettleRow(w, IMG_RopPixelClassSets{0, 0}, sets)) {                                \
                return y;                                                                          \
            }                                                                                      \
        }                                                                                          \
        return a.height;                                                                           \
    }

// 64 pixels a step.

// Lane j of a component plane takes byte 3j + c of 192 interleaved bytes:
// `low` picks from the first two vectors (bit 6 chooses the second), `high`
// from the third for the lanes in `fromHigh`.
struct PlaneIndex {
    uint8_t low[64];
    uint8_t high[64];
    uint64_t fromHigh;
};
constexpr PlaneIndex MakePlaneIndex(uint32_t c) {
    PlaneIndex t{};
    for (uint32_t j = 0; j < 64; ++j) {
        const uint32_t at = 3 * j + c;
        t.low[j] = uint8_t(at < 128 ? at : 0);
        t.high[j] = uint8_t(at >= 128 ? at - 128 : 0);
        t.fromHigh |= uint64_t(at >= 128 ? 1 : 0) << j;
    }
    return t;
}
constexpr PlaneIndex kPlanes[3] = {MakePlaneIndex(0), MakePlaneIndex(1), MakePlaneIndex(2)};

#define VAST_AVX512_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi")))
#define VAST_AVX512        VAST_AVX512_TARGET __attribute__((always_inline)) inline

// The first n bytes at p (all 64 when n >= 64; the lanes past n are zero and
// their bytes are not read).
VAST_AVX512 __m512i LoadBytes64(const uint8_t* p, int64_t n) {
    if (n >= 64) {
        return _mm512_loadu_si512(p);
    }
    return _mm512_maskz_loadu_epi8(n > 0 ? LowBits(uint64_t(n)) : 0, p);
}

VAST_AVX512 __m512i Plane64(__m512i v0, __m512i v1, __m512i v2, const PlaneIndex& t) {
    const __m512i low = _mm512_permutex2var_epi8(v0, _mm512_loadu_si512(t.low), v1);
    return _mm512_mask_permutexvar_epi8(low, t.fromHigh, _mm512_loadu_si512(t.high), v2);
}

VAST_AVX512 WideBits Class64(const IMG_RopPixelMap& m, ChunkForm form, const Layout& l, uint64_t r,
                             uint64_t x, uint64_t n) {
    const uint64_t valid = LowBits(n);
    const __m512i ones = _mm512_set1_epi8(-1);
    __m512i c0, c1, c2;
    switch (form) {
    case ChunkForm::kInterleaved: {
        const uint8_t* p = m.data + r + 3 * x;
        const int64_t bytes = int64_t(3 * n);
        const __m512i v0 = LoadBytes64(p, bytes);
        const __m512i v1 = LoadBytes64(p + 64, bytes - 64);
        const __m512i v2 = LoadBytes64(p + 128, bytes - 128);
        c0 = Plane64(v0, v1, v2, kPlanes[0]);
        c1 = Plane64(v0, v1, v2, kPlanes[1]);
        c2 = Plane64(v0, v1, v2, kPlanes[2]);
        break;
    }
    case ChunkForm::kPlanar: {
        const uint8_t* p = m.data + r + x;
        c0 = LoadBytes64(p, int64_t(n));
        c1 = LoadBytes64(p + l.stride, int64_t(n));
        c2 = LoadBytes64(p + 2 * l.stride, int64_t(n));
        break;
    }
    case ChunkForm::kGrey: {
        // Grey counts ink: full is black, 0 is white.
        const __m512i v = LoadBytes64(m.data + r + x, int64_t(n));
        return {_mm512_cmpeq_epi8_mask(v, ones) & valid, _mm512_testn_epi8_mask(v, v) & valid};
    }
    default:
        return {0, 0};
    }
    const __m512i any = _mm512_ternarylogic_epi32(c0, c1, c2, 0xFE); // c0 | c1 | c2
    const __m512i all = _mm512_ternarylogic_epi32(c0, c1, c2, 0x80); // c0 & c1 & c2
    return {_mm512_testn_epi8_mask(any, any) & valid, _mm512_cmpeq_epi8_mask(all, ones) & valid};
}

VAST_ROP_ROW_LOOPS(64, VAST_AVX512_TARGET, 64, Class64)

// 32 pixels a step.

// Byte shuffles within each 16-byte lane: lane j (of 16) of plane c takes
// byte 3j + c of 48 bytes held in three 16-byte parts; part[k] picks from
// part k (0x80 gives 0). Both 128-bit halves alike.
struct LaneShuffle {
    uint8_t part[3][32];
};
constexpr LaneShuffle MakeLaneShuffle(uint32_t c) {
    LaneShuffle t{};
    for (uint32_t k = 0; k < 3; ++k) {
        for (uint32_t j = 0; j < 32; ++j) {
            const uint32_t at = 3 * (j % 16) + c;
            t.part[k][j] = uint8_t(at / 16 == k ? at % 16 : 0x80);
        }
    }
    return t;
}
constexpr LaneShuffle kLaneShuffles[3] = {MakeLaneShuffle(0), MakeLaneShuffle(1),
                                          MakeLaneShuffle(2)};

#define VAST_AVX2_TARGET __attribute__((target("avx2")))
#define VAST_AVX2        VAST_AVX2_TARGET __attribute__((always_inline)) inline

VAST_AVX2 __m256i Load32(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
// Two 16-byte parts as the low and high halves.
VAST_AVX2 __m256i LoadHalves(const uint8_t* low, const uint8_t* high) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

VAST_AVX2 __m256i Plane32(__m256i v0, __m256i v1, __m256i v2, const LaneShuffle& t) {
    const __m256i p0 = _mm256_shuffle_epi8(v0, Load32(t.part[0]));
    const __m256i p1 = _mm256_shuffle_epi8(v1, Load32(t.part[1]));
    const __m256i p2 = _mm256_shuffle_epi8(v2, Load32(t.part[2]));
    return _mm256_or_si256(_mm256_or_si256(p0, p1), p2);
}

// The bits of 32 pixels whose components are c0, c1 and c2.
VAST_AVX2 WideBits Components32(__m256i c0, __m256i c1, __m256i c2) {
    const __m256i any = _mm256_or_si256(_mm256_or_si256(c0, c1), c2);
    const __m256i all = _mm256_and_si256(_mm256_and_si256(c0, c1), c2);
    return {uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(any, _mm256_setzero_si256()))),
            uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(all, _mm256_set1_epi8(-1))))};
}

// The bits of 32 whole pixels at p (interleaved, planar with component rows
// `stride` apart, or grey).
VAST_AVX2 WideBits Whole32(const uint8_t* p, ChunkForm form, uint64_t stride) {
    switch (form) {
    case ChunkForm::kInterleaved: {
        // Pixels 0..15 in the low halves, 16..31 in the high ones.
        const __m256i v0 = LoadHalves(p, p + 48);
        const __m256i v1 = LoadHalves(p + 16, p + 64);
        const __m256i v2 = LoadHalves(p + 32, p + 80);
        return Components32(Plane32(v0, v1, v2, kLaneShuffles[0]),
                            Plane32(v0, v1, v2, kLaneShuffles[1]),
                            Plane32(v0, v1, v2, kLaneShuffles[2]));
    }
    case ChunkForm::kPlanar:
        return Components32(Load32(p), Load32(p + stride), Load32(p + 2 * stride));
    case ChunkForm::kGrey: {
        // Grey counts ink: full is black, 0 is white.
        const __m256i v = Load32(p);
        return {uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(-1)))),
                uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_setzero_si256())))};
    }
    default:
        return {0, 0};
    }
}

VAST_AVX2 WideBits Class32(const IMG_RopPixelMap& m, ChunkForm form, const Layout& l, uint64_t r,
                           uint64_t x, uint64_t n) {
    if (n >= 32) {
        const uint8_t* p = m.data + r + (form == ChunkForm::kInterleaved ? 3 * x : x);
        return Whole32(p, form, l.stride);
    }
    // A row's last pixels are copied out, so nothing past them is read.
    alignas(32) uint8_t copy[96] = {};
    if (form == ChunkForm::kInterleaved) {
        std::memcpy(copy, m.data + r + 3 * x, size_t(3 * n));
    } else {
        const uint64_t planes = form == ChunkForm::kPlanar ? 3 : 1;
        for (uint64_t k = 0; k < planes; ++k) {
            std::memcpy(copy + 32 * k, m.data + r + x + k * l.stride, size_t(n));
        }
    }
    const WideBits c = Whole32(copy, form, 32);
    return {c.black & LowBits(n), c.white & LowBits(n)};
}

VAST_ROP_ROW_LOOPS(32, VAST_AVX2_TARGET, 32, Class32)

// The loops of the width in use for 8-bit forms; false for the 16-pixel
// loops.
bool AllBlackWhiteWide(const IMG_RopPixelMap& m, ChunkForm form, const Layout& l, bool* all) {
    switch (StepPixels()) {
    case 64:
        *all = AllBlackWhite64(m, form, l);
        return true;
    case 32:
        *all = AllBlackWhite32(m, form, l);
        return true;
    default:
        return false;
    }
}

bool MaskWide(const IMG_RopPixelMap& m, ChunkForm form, const Layout& l, uint8_t* buffer,
              uint32_t rowBytes) {
    switch (StepPixels()) {
    case 64:
        Mask64(m, form, l, buffer, rowBytes);
        return true;
    case 32:
        Mask32(m, form, l, buffer, rowBytes);
        return true;
    default:
        return false;
    }
}

bool CompareWide(const IMG_RopPixelMap& a, const IMG_RopPixelMap& b, ChunkForm fa, ChunkForm fb,
                 const Layout& la, const Layout& lb, IMG_RopPixelClassSets* sets, uint64_t* row) {
    switch (StepPixels()) {
    case 64:
        *row = Compare64(a, b, fa, fb, la, lb, sets);
        return true;
    case 32:
        *row = Compare32(a, b, fa, fb, la, lb, sets);
        return true;
    default:
        return false;
    }
}

constexpr std::array<uint8_t, 256> MakeReversed() {
    std::array<uint8_t, 256> t{};
    for (uint32_t v = 0; v < 256; ++v) {
        for (uint32_t b = 0; b < 8; ++b) {
            t[v] = uint8_t(t[v] | (((v >> b) & 1) << (7 - b)));
        }
    }
    return t;
}
constexpr std::array<uint8_t, 256> kReversed = MakeReversed();

bool OneBitIndexed(const IMG_RopPixelMap& m) {
    return m.bitsPerSample == 1 && (m.colorType == 2 || m.colorType == 3);
}

uint32_t MaskRowBytes(const IMG_RopPixelMap& m) {
    return uint32_t((uint64_t(m.width) + 7) / 8);
}

// Bytes from one row of a 1-bit map to the next.
uint64_t BitRowDistance(const IMG_RopPixelMap& m) {
    return LayoutOf(m).rowDistance / 8;
}

bool BlackWhitePair(uint32_t p, uint32_t q) {
    return (p == IMG_ROP_PIXEL_BLACK && q == IMG_ROP_PIXEL_WHITE) ||
           (p == IMG_ROP_PIXEL_WHITE && q == IMG_ROP_PIXEL_BLACK);
}

int PaletteCompare(const IMG_RopPixelMap& a, const IMG_RopPixelMap& b, uint8_t* flag,
                   IMG_RopPixelClassSets* sets) {
    if (a.paletteEntries < 1 || a.paletteEntries > 2 || b.paletteEntries < 1 ||
        b.paletteEntries > 2) {
        return -1;
    }
    const uint32_t a0 = PaletteClass(a, 0), b0 = PaletteClass(b, 0);
    const uint32_t a1 = a.paletteEntries > 1 ? PaletteClass(a, 1) : 0;
    const uint32_t b1 = b.paletteEntries > 1 ? PaletteClass(b, 1) : 0;
    const uint32_t rowBytes = MaskRowBytes(a);
    const uint64_t da = BitRowDistance(a), db = BitRowDistance(b);
    enum { None, Equal, Inverted } relation = Equal;
    if (rowBytes != 0 && a.height != 0) {
        const bool firstBitsDiffer = ((a.data[0] ^ b.data[0]) & 0x80) != 0;
        relation = firstBitsDiffer ? Inverted : Equal;
        for (uint64_t y = 0; y < a.height && relation != None; ++y) {
            const uint8_t* p = a.data + y * da;
            const uint8_t* q = b.data + y * db;
            for (uint32_t i = 0; i < rowBytes; ++i) {
                if ((relation == Inverted && uint8_t(~p[i]) != q[i]) ||
                    (relation == Equal && p[i] != q[i])) {
                    relation = None;
                    break;
                }
            }
        }
    }
    if (relation == None) {
        *flag = 0;
        return 0;
    }
    auto place = [sets](uint32_t aClass, uint32_t bClass) {
        (aClass == IMG_ROP_PIXEL_BLACK ? sets->second : sets->first) |= bClass;
    };
    if (relation == Equal) {
        place(a0, b0);
        place(a1, b1);
    } else {
        place(a0, b1);
        place(a1, b0);
    }
    auto pure = [](uint32_t s) { return s == IMG_ROP_PIXEL_BLACK || s == IMG_ROP_PIXEL_WHITE; };
    *flag = pure(sets->first) || pure(sets->second);
    return 0;
}

int PixelCompare(const IMG_RopPixelMap& a, const IMG_RopPixelMap& b, uint8_t* flag,
                 IMG_RopPixelClassSets* sets) {
    const Reader ra = ReaderOf(a), rb = ReaderOf(b);
    if (ra == nullptr || rb == nullptr) {
        return -1;
    }
    const Layout la = LayoutOf(a), lb = LayoutOf(b);
    const ChunkForm fa = ChunkFormOf(a), fb = ChunkFormOf(b);
    const uint64_t steps = std::min(Steps(a, fa), Steps(b, fb));
    // Pixel by pixel in order: -1 at an other pixel of a, stopped once both
    // sets are mixed; otherwise on.
    enum class Step { kOn, kStopped, kFailed };
    auto pixel = [&](uint64_t ra0, uint64_t rb0, uint64_t x) {
        const uint32_t ca = ra(a, la, ra0, x);
        const uint32_t cb = rb(b, lb, rb0, x);
        if (ca == IMG_ROP_PIXEL_BLACK) {
            sets->second |= cb;
        } else if (ca == IMG_ROP_PIXEL_WHITE) {
            sets->first |= cb;
        } else {
            return Step::kFailed;
        }
        return Mixed(sets->first) && Mixed(sets->second) ? Step::kStopped : Step::kOn;
    };
    Step step = Step::kOn;
    uint64_t y = 0;
    const bool wide = fa != ChunkForm::kNone && fb != ChunkForm::kNone &&
                      CompareWide(a, b, fa, fb, la, lb, sets, &y);
    if (!wide && steps != 0) {
        // Whole rows while they leave the walk on, as CompareWide does, 16
        // pixels a step and the rest of a row pixel by pixel.
        for (; y < a.height; ++y) {
            const uint64_t rowA = y * la.rowDistance, rowB = y * lb.rowDistance;
            WideMeeting w;
            uint64_t x = 0;
            for (; x < steps; x += kChunk) {
                ChunkBits ca = ClassChunk(a, fa, la, rowA, x);
                ChunkBits cb = ClassChunk(b, fb, lb, rowB, x);
                if (ca.pixels != cb.pixels) {
                    ca = OnePerPixel(ca);
                    cb = OnePerPixel(cb);
                }
                Meet(w, {ca.black, ca.white}, {cb.black, cb.white}, ca.pixels);
            }
            IMG_RopPixelClassSets rest{0, 0};
            for (; x < a.width; ++x) {
                const uint32_t ca = ra(a, la, rowA, x);
                const uint32_t cb = rb(b, lb, rowB, x);
                w.missing |= ca == IMG_ROP_PIXEL_OTHER ? 1 : 0;
                (ca == IMG_ROP_PIXEL_BLACK ? rest.second : rest.first) |= cb;
            }
            if (!SettleRow(w, rest, sets)) {
                break;
            }
        }
    }
    for (; y < a.height && step == Step::kOn; ++y) {
        const uint64_t rowA = y * la.rowDistance, rowB = y * lb.rowDistance;
        uint64_t x = 0;
        for (; x < steps && step == Step::kOn; x += kChunk) {
            ChunkBits ca = ClassChunk(a, fa, la, rowA, x);
            ChunkBits cb = ClassChunk(b, fb, lb, rowB, x);
            if (ca.pixels != cb.pixels) {
                ca = OnePerPixel(ca);
                cb = OnePerPixel(cb);
            }
            const IMG_RopPixelClassSets before = *sets;
            sets->first |= ClassesWhere(cb, ca.white);
            sets->second |= ClassesWhere(cb, ca.black);
            if (AllBlackOrWhite(ca) &&
                !(Mixed(sets->first) && Mixed(sets->second))) {
                continue;
            }
            // An other pixel of a, or the sets mixed: the step again pixel by
            // pixel, so the answer and the sets are those of the pixel that ends it.
            *sets = before;
            for (uint64_t k = x; k < x + kChunk && step == Step::kOn; ++k) {
                step = pixel(rowA, rowB, k);
            }
        }
        for (; x < a.width && step == Step::kOn; ++x) {
            step = pixel(rowA, rowB, x);
        }
    }
    if (step == Step::kFailed) {
        return -1;
    }
    *flag = step == Step::kStopped ? 0 : 1;
    return 0;
}

} // namespace

int IMG_RopData_IsBlackWhite(const IMG_RopPixelMap* map, uint8_t* flag) {
    if (map == nullptr || map->context == nullptr || flag == nullptr) {
        return -1;
    }
    const IMG_RopPixelMap& m = *map;
    if (OneBitIndexed(m)) {
        const uint32_t e0 = PaletteClass(m, 0);
        *flag = m.paletteEntries < 2 ? e0 != IMG_ROP_PIXEL_OTHER
                                     : BlackWhitePair(e0, PaletteClass(m, 1));
        return 0;
    }
    const Reader read = ReaderOf(m);
    if (read == nullptr) {
        return -1;
    }
    const Layout l = LayoutOf(m);
    const ChunkForm form = ChunkFormOf(m);
    if (bool all = true; form != ChunkForm::kNone && AllBlackWhiteWide(m, form, l, &all)) {
        *flag = all;
        return 0;
    }
    const uint64_t steps = Steps(m, form);
    bool all = true;
    for (uint64_t y = 0; y < m.height && all; ++y) {
        const uint64_t r = y * l.rowDistance;
        uint64_t x = 0;
        for (; x < steps && all; x += kChunk) {
            all = AllBlackOrWhite(ClassChunk(m, form, l, r, x));
        }
        for (; x < m.width && all; ++x) {
            all = read(m, l, r, x) != IMG_ROP_PIXEL_OTHER;
        }
    }
    *flag = all;
    return 0;
}

int IMG_RopData_ToMask(const IMG_RopPixelMap* map, IMG_RopMask* mask) {
    if (map == nullptr || map->context == nullptr || mask == nullptr) {
        return -1;
    }
    *mask = IMG_RopMask{nullptr, 0, 0};
    const IMG_RopPixelMap& m = *map;
    const bool bits = OneBitIndexed(m);
    const Reader read = bits ? nullptr : ReaderOf(m);
    if (!bits && read == nullptr) {
        return -1;
    }
    if (bits && m.data == nullptr && m.width != 0 && m.height != 0) {
        return -1;
    }
    const uint32_t rowBytes = MaskRowBytes(m);
    const uint64_t size = uint64_t(rowBytes) * m.height;
    if (size > UINT32_MAX) {
        return -1;
    }
    uint8_t* buffer = nullptr;
    if (size != 0) {
        buffer = static_cast<uint8_t*>(SYS_Alloc(m.context->jobMemory, size_t(size)));
        if (buffer == nullptr) {
            IMG_ReportError(m.context, "Cannot allocate buffer %d bytes file = %s line = %d\n",
                            int(size), kModule, __LINE__);
            return -1;
        }
    }
    if (bits) {
        const uint64_t distance = BitRowDistance(m);
        // A map without columns has no mask bytes (and no buffer) to copy.
        for (uint64_t y = 0; y < m.height && rowBytes != 0; ++y) {
            std::memcpy(buffer + y * rowBytes, m.data + y * distance, rowBytes);
        }
        mask->inverted = PaletteClass(m, 0) == IMG_ROP_PIXEL_WHITE;
    } else if (const ChunkForm form = ChunkFormOf(m);
               form == ChunkForm::kNone || !MaskWide(m, form, LayoutOf(m), buffer, rowBytes)) {
        const Layout l = LayoutOf(m);
        const uint64_t steps = Steps(m, form);
        for (uint64_t y = 0; y < m.height; ++y) {
            const uint64_t r = y * l.rowDistance;
            uint8_t* bits = buffer + y * rowBytes;
            uint64_t x = 0;
            for (; x < steps; x += kChunk) {
                // Sixteen pixels are two whole mask bytes, first pixel highest.
                const uint64_t white = OnePerPixel(ClassChunk(m, form, l, r, x)).white;
                bits[x / 8] = kReversed[white & 0xFF];
                bits[x / 8 + 1] = kReversed[(white >> 8) & 0xFF];
            }
            // The rest of the row's bytes gather their white pixels bit by bit.
            if (x / 8 < rowBytes) {
                std::memset(bits + x / 8, 0, rowBytes - x / 8);
            }
            for (; x < m.width; ++x) {
                if (read(m, l, r, x) == IMG_ROP_PIXEL_WHITE) {
                    bits[x / 8] |= uint8_t(0x80u >> (x % 8));
                }
            }
        }
    }
    mask->buffer = buffer;
    mask->size = uint32_t(size);
    return 0;
}

int IMG_RopData_Compare(const IMG_RopPixelMap* a, const IMG_RopPixelMap* b, uint8_t* flag,
                        IMG_RopPixelClassSets* sets) {
    if (a == nullptr || b == nullptr || flag == nullptr || sets == nullptr) {
        return -1;
    }
    *sets = IMG_RopPixelClassSets{0, 0};
    if (a->context == nullptr) {
        return -1;
    }
    if (a->width != b->width || a->height != b->height) {
        *flag = 0;
        return 0;
    }
    if (a->bitsPerSample == 1 && b->bitsPerSample == 1 && a->colorType == 2 &&
        b->colorType == 2) {
        if ((a->data == nullptr || b->data == nullptr) && a->width != 0 && a->height != 0) {
            return -1;
        }
        return PaletteCompare(*a, *b, flag, sets);
    }
    return PixelCompare(*a, *b, flag, sets);
}

void IMG_RopData_SetWidestStep(uint32_t pixels) {
    gWidest.store(pixels, std::memory_order_relaxed);
}

uint32_t IMG_RopData_StepInUse() {
    return StepPixels();
}
