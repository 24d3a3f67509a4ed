// Colour-table runs (see CM_TableRun.h).
#include "CM_TableRun.h"

// GCC 12's AVX-512 intrinsics leave their unused operands uninitialised on
// purpose, which -Wmaybe-uninitialized reports wherever they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>

namespace {

std::atomic<bool> gUseVectors{true};
std::atomic<bool> gUseWideVectors{true};

// The vector loops are built for AVX2 with BMI2's shifts: both must be there.
bool HasAvx2() {
    static const bool has =
        __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("bmi2") != 0;
    return has;
}

// The sixteen-colour span takes AVX-512 with its byte permutes (VBMI) and
// byte dot products (VNNI).
bool HasAvx512() {
    static const bool has = HasAvx2() && __builtin_cpu_supports("avx512f") != 0 &&
                            __builtin_cpu_supports("avx512bw") != 0 &&
                            __builtin_cpu_supports("avx512vl") != 0 &&
                            __builtin_cpu_supports("avx512vbmi") != 0 &&
                            __builtin_cpu_supports("avx512vnni") != 0;
    return has;
}

// What the loops read, copied out of the run record: the pixel stores may
// alias any byte, so fields read through the record would be read again
// after every store.
struct Reader {
    const uint8_t* blue;
    const uint8_t* green;
    const uint8_t* red;
    ptrdiff_t step;
    const uint32_t* blueAxis;
    const uint32_t* greenAxis;
    const uint32_t* redAxis;
    Reader(const CM_TableRun& r, const uint32_t (*axis)[256])
        : blue(r.source[0]), green(r.source[1]), red(r.source[2]), step(r.step), blueAxis(axis[0]),
          greenAxis(axis[1]), redAxis(axis[2]) {}
    explicit Reader(const CM_TableRun& r) : Reader(r, r.axes->entry) {}
    uint32_t Word(uint32_t k) const {
        const ptrdiff_t at = ptrdiff_t(k) * step;
        return blueAxis[blue[at]] + greenAxis[green[at]] + redAxis[red[at]];
    }
    // Blue, green and red in bytes 0..2 of 4-byte pixels: one load a pixel
    // (its fourth byte unused).
    bool Packed() const { return step == 4 && green == blue + 1 && red == blue + 2; }
    uint32_t PackedWord(uint32_t k) const {
        uint32_t v;
        std::memcpy(&v, blue + 4 * size_t(k), 4);
        return blueAxis[v & 0xFF] + greenAxis[(v >> 8) & 0xFF] + redAxis[(v >> 16) & 0xFF];
    }
};

// The grid word as the pixel's four bytes: channel i (K, Y, M, C) is byte
// 3 - i of the word and goes to byte place[i].
inline uint32_t Arrange(uint32_t word, const uint32_t* shift) {
    return ((word >> 24) << shift[0]) | (((word >> 16) & 0xFF) << shift[1]) |
           (((word >> 8) & 0xFF) << shift[2]) | ((word & 0xFF) << shift[3]);
}

// The output curves on a pixel's channels (channel i at byte place[i]).
inline uint32_t ApplyCurves(const CM_ToneCurves* curves, const uint32_t* shift, uint32_t pixel) {
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        out |= uint32_t(curves->curve[i][(pixel >> shift[i]) & 0xFF]) << shift[i];
    }
    return out;
}

// Pixels k..end-1 one at a time; `previous` and `result` carry the last
// colour's axes word and pixel across calls.
void MatchPlain(const CM_TableRun& r, uint32_t k, uint32_t end, uint32_t* previous,
                uint32_t* result) {
    const Reader in(r);
    const CM_ColorTable* table = r.table;
    const CM_ToneCurves* curves = r.curves;
    uint8_t* out = r.out;
    const uint32_t shift[4] = {8u * r.place[0], 8u * r.place[1], 8u * r.place[2],
                               8u * r.place[3]};
    uint32_t last = *previous, pixel = *result;
    for (; k < end; ++k) {
        const uint32_t word = in.Word(k);
        if (word != last) {
            pixel = Arrange(CM_TableRun_Lookup(table, word), shift);
            if (curves != nullptr) {
                pixel = ApplyCurves(curves, shift, pixel);
            }
            last = word;
        }
        std::memcpy(out + 4 * size_t(k), &pixel, 4);
    }
    *previous = last;
    *result = pixel;
}

#define VAST_AVX2 __attribute__((target("avx2"), always_inline)) inline

VAST_AVX2 __m256i Pair(__m256i v) {
    return _mm256_or_si256(v, _mm256_slli_epi32(v, 16));
}

// k0 a + k1 b + k2 c + k3 d in 16-bit lanes.
VAST_AVX2 __m256i Weigh(__m256i k0, __m256i k1, __m256i k2, __m256i k3, __m256i a, __m256i b,
                        __m256i c, __m256i d) {
    return _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(k0, a), _mm256_mullo_epi16(k1, b)),
                            _mm256_add_epi16(_mm256_mullo_epi16(k2, c), _mm256_mullo_epi16(k3, d)));
}

#undef VAST_AVX2

// Eight pixels a step for a table without cells (beyond the slots): the
// same lane arithmetic as CM_TableRun_Lookup, the four corners gathered.
// Returns the first pixel left.
__attribute__((target("avx2"))) uint32_t MatchVector(const CM_TableRun& r, uint32_t* previous,
                                                     uint32_t* result) {
    const __m256i first = _mm256_setr_epi32(1, 1, 17, 289, 1, 289, 17, 289);
    const __m256i second = _mm256_setr_epi32(18, 290, 18, 306, 18, 290, 306, 306);
    const __m256i five = _mm256_set1_epi32(31);
    const __m256i sixteen = _mm256_set1_epi32(16);
    const __m256i lanes = _mm256_set1_epi32(0x00FF00FF);
    const __m256i far = _mm256_set1_epi32(307);
    const __m256i one = _mm256_set1_epi32(1), two = _mm256_set1_epi32(2),
                  four = _mm256_set1_epi32(4);
    // Byte j of a pixel takes word byte 3 - i where place[i] = j.
    alignas(32) uint8_t order[32];
    for (int p = 0; p < 8; ++p) {
        for (int i = 0; i < 4; ++i) {
            order[4 * (p & 3) + r.place[i] + (p >= 4 ? 16 : 0)] = uint8_t(4 * (p & 3) + 3 - i);
        }
    }
    const __m256i shuffle = _mm256_load_si256(reinterpret_cast<const __m256i*>(order));
    const Reader in(r);
    const auto* grid = reinterpret_cast<const int*>(r.table->grid);
    const CM_ToneCurves* curves = r.curves;
    const uint32_t shift[4] = {8u * r.place[0], 8u * r.place[1], 8u * r.place[2],
                               8u * r.place[3]};
    uint8_t* out = r.out;
    const uint32_t count = r.count;
    __m256i last = _mm256_set1_epi32(int(*previous));
    __m256i pixel = _mm256_set1_epi32(int(*result));
    uint32_t k = 0;
    const bool packed = in.Packed();
    for (; k + 8 <= count; k += 8) {
        __m256i w;
        if (packed) {
            w = _mm256_setr_epi32(int(in.PackedWord(k)), int(in.PackedWord(k + 1)),
                                  int(in.PackedWord(k + 2)), int(in.PackedWord(k + 3)),
                                  int(in.PackedWord(k + 4)), int(in.PackedWord(k + 5)),
                                  int(in.PackedWord(k + 6)), int(in.PackedWord(k + 7)));
        } else {
            w = _mm256_setr_epi32(int(in.Word(k)), int(in.Word(k + 1)), int(in.Word(k + 2)),
                                  int(in.Word(k + 3)), int(in.Word(k + 4)), int(in.Word(k + 5)),
                                  int(in.Word(k + 6)), int(in.Word(k + 7)));
        }
        auto* to = reinterpret_cast<__m256i*>(out + 4 * size_t(k));
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(w, last)) == -1) {
            // A run of one colour: the result of the one before.
            _mm256_storeu_si256(to, pixel);
            continue;
        }
        const __m256i fb = _mm256_and_si256(w, five);
        const __m256i fg = _mm256_and_si256(_mm256_srli_epi32(w, 5), five);
        const __m256i fr = _mm256_and_si256(_mm256_srli_epi32(w, 10), five);
        const __m256i base = _mm256_srli_epi32(w, 15);
        // a >= b is not b > a.
        const __m256i choice = _mm256_or_si256(
            _mm256_or_si256(_mm256_andnot_si256(_mm256_cmpgt_epi32(fg, fb), one),
                            _mm256_andnot_si256(_mm256_cmpgt_epi32(fr, fg), two)),
            _mm256_andnot_si256(_mm256_cmpgt_epi32(fr, fb), four));
        const __m256i high = _mm256_max_epi32(fb, _mm256_max_epi32(fg, fr));
        const __m256i low = _mm256_min_epi32(fb, _mm256_min_epi32(fg, fr));
        const __m256i mid = _mm256_sub_epi32(_mm256_add_epi32(fb, _mm256_add_epi32(fg, fr)),
                                             _mm256_add_epi32(high, low));
        const __m256i w0 = _mm256_i32gather_epi32(grid, base, 4);
        const __m256i w1 = _mm256_i32gather_epi32(
            grid, _mm256_add_epi32(base, _mm256_permutevar8x32_epi32(first, choice)), 4);
        const __m256i w2 = _mm256_i32gather_epi32(
            grid, _mm256_add_epi32(base, _mm256_permutevar8x32_epi32(second, choice)), 4);
        const __m256i w3 = _mm256_i32gather_epi32(grid, _mm256_add_epi32(base, far), 4);
        // Weights in both 16-bit halves of each word.
        const __m256i k0 = Pair(_mm256_sub_epi32(sixteen, high));
        const __m256i k1 = Pair(_mm256_sub_epi32(high, mid));
        const __m256i k2 = Pair(_mm256_sub_epi32(mid, low));
        const __m256i k3 = Pair(low);
        const __m256i even = Weigh(k0, k1, k2, k3, _mm256_and_si256(w0, lanes),
                                   _mm256_and_si256(w1, lanes), _mm256_and_si256(w2, lanes),
                                   _mm256_and_si256(w3, lanes));
        const __m256i odd = Weigh(k0, k1, k2, k3, _mm256_and_si256(_mm256_srli_epi32(w0, 8), lanes),
                                  _mm256_and_si256(_mm256_srli_epi32(w1, 8), lanes),
                                  _mm256_and_si256(_mm256_srli_epi32(w2, 8), lanes),
                                  _mm256_and_si256(_mm256_srli_epi32(w3, 8), lanes));
        // Each 16-bit lane holds at most 16 x 255, so shifting it by 4
        // leaves its byte; the odd bytes go back up.
        const __m256i word = _mm256_or_si256(_mm256_srli_epi16(even, 4),
                                             _mm256_slli_epi16(_mm256_srli_epi16(odd, 4), 8));
        pixel = _mm256_shuffle_epi8(word, shuffle);
        if (curves != nullptr) {
            alignas(32) uint32_t pixels[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(pixels), pixel);
            for (uint32_t& p : pixels) {
                p = ApplyCurves(curves, shift, p);
            }
            pixel = _mm256_load_si256(reinterpret_cast<const __m256i*>(pixels));
        }
        _mm256_storeu_si256(to, pixel);
        // The last colour and its pixel in every lane, for the run test.
        const __m256i top = _mm256_set1_epi32(7);
        last = _mm256_permutevar8x32_epi32(w, top);
        pixel = _mm256_permutevar8x32_epi32(pixel, top);
    }
    *previous = uint32_t(_mm256_extract_epi32(last, 0));
    *result = uint32_t(_mm256_extract_epi32(pixel, 0));
    return k;
}

// --- The table's cells ------------------------------------------------------
//
// For every grid entry whose cell lies inside the grid (no coordinate 16),
// the eight corners of its cell as one 32-byte record: 8 bytes a channel (C,
// M, Y, K), in each the corners at grid offsets 0, 1, 17, 18, 289, 290, 306,
// 307, each stored less 128 as a signed byte. A colour's interpolation is
// then one multiply-add of its eight corner weights (four of them 0, which
// a table gives for its three fractions) and its record read straight from
// memory as the signed operand; the weights add up to 16, so the sums come
// out 16 x 128 short, which is added back. The records and the axes that lead to them are
// kept per table contents (curves and grid) in a fixed number of slots, made
// once and never changed, so that a table seen again (another job, another
// object) finds them; a table beyond the slots gathers its corners.

constexpr int kCellSlots = 8;
constexpr int kCellBytes = 32;
// A record's corners are stored as their value less 128.
constexpr uint8_t kCornerBias = 0x80;
constexpr uint16_t kCorner[8] = {0, 1, 17, 18, 289, 290, 306, 307};
// Fractions 0..16 of blue, green, red as one index: fb + 17 fg + 289 fr.
constexpr int kFractions = 17 * 17 * 17;
constexpr uint32_t kFractionMask = (1u << 13) - 1; // 4912 < 8192
// The grid index lies from bit 15, so that the word shifted right by 13 is
// four times the index: its record's place scaled by 8.
constexpr uint32_t kCellShift = 15;
// The tetrahedron of a choice (bit 0: fb >= fg, bit 1: fg >= fr, bit 2:
// fb >= fr; 3 and 4 cannot happen) is bit 0 + 2 x bit 1 + 2 x bit 2, so
// that each comparison adds its part to a record's place on its own.
constexpr uint32_t TetraOf(uint32_t choice) {
    return (choice & 1) + (choice >> 1 & 1) * 2 + (choice >> 2 & 1) * 2;
}

} // namespace

// The cells of one table's contents. Axes words here: bits 15-27 the grid
// index of the cell's first corner, bits 0-12 the fractions' index.
struct CM_TableCells {
    bool identity; // the three input curves are the identity
    uint8_t curves[3][256];
    uint8_t grid[CM_GRID_ENTRIES][4];
    uint32_t entry[3][256];
    alignas(32) uint8_t cells[CM_GRID_ENTRIES][kCellBytes];
    // Made where the processor takes the sixteen-colour span: for each of
    // the grid's 16 x 16 x 16 cells (blue, green, red from the top) and each
    // of its six tetrahedra (in the order of TetraOf), the tetrahedron's
    // four corners as one 16-byte record, 4 bytes a channel (C, M, Y, K), in
    // each the corners weighed by 16 - high, high - mid, mid - low and low,
    // as their values (not less 128).
    alignas(64) uint8_t tetra[16 * 16 * 16][6][16];
};

namespace {

std::mutex gCellLock;
int gCellSlotsUsed = 0;
CM_TableCells gCellSlots[kCellSlots];

// The eight corner weights of each fraction index, byte j for the corner at
// kCorner[j]: the tetrahedron and weights of CM_TableRun_Lookup.
struct CornerWeights {
    uint64_t weight[kFractions];
    CornerWeights() {
        static constexpr uint16_t kFirst[8] = {1, 1, 17, 289, 1, 289, 17, 289};
        static constexpr uint16_t kSecond[8] = {18, 290, 18, 306, 18, 290, 306, 306};
        const auto place = [](uint32_t offset) {
            uint32_t j = 0;
            while (kCorner[j] != offset) {
                ++j;
            }
            return 8 * j;
        };
        for (uint32_t fr = 0; fr <= 16; ++fr) {
            for (uint32_t fg = 0; fg <= 16; ++fg) {
                for (uint32_t fb = 0; fb <= 16; ++fb) {
                    const uint32_t choice =
                        (fb >= fg ? 1 : 0) | (fg >= fr ? 2 : 0) | (fb >= fr ? 4 : 0);
                    const uint32_t high = std::max(fb, std::max(fg, fr));
                    const uint32_t low = std::min(fb, std::min(fg, fr));
                    const uint32_t mid = fb + fg + fr - high - low;
                    weight[fb + 17 * fg + 289 * fr] =
                        uint64_t(16 - high) | uint64_t(high - mid) << place(kFirst[choice]) |
                        uint64_t(mid - low) << place(kSecond[choice]) | uint64_t(low) << 56;
                }
            }
        }
    }
};

const uint64_t* CornerWeightTable() {
    static const CornerWeights weights;
    return weights.weight;
}

const CM_TableCells* FindCells(const CM_ColorTable* table) {
    CornerWeightTable();
    const std::lock_guard<std::mutex> lock(gCellLock);
    for (int i = 0; i < gCellSlotsUsed; ++i) {
        const CM_TableCells& slot = gCellSlots[i];
        if (std::memcmp(slot.curves, table->curves, sizeof table->curves) == 0 &&
            std::memcmp(slot.grid, table->grid, sizeof table->grid) == 0) {
            return &slot;
        }
    }
    if (gCellSlotsUsed == kCellSlots) {
        return nullptr;
    }
    CM_TableCells& slot = gCellSlots[gCellSlotsUsed];
    std::memcpy(slot.curves, table->curves, sizeof table->curves);
    std::memcpy(slot.grid, table->grid, sizeof table->grid);
    for (int ch = 0; ch < 3; ++ch) {
        // Blue steps 289 grid entries a cell, green 17, red 1; the fraction
        // index the other way round.
        static constexpr uint32_t kCell[3] = {289, 17, 1};
        static constexpr uint32_t kFraction[3] = {1, 17, 289};
        for (int v = 0; v < 256; ++v) {
            const uint32_t mapped = table->curves[ch][v];
            const uint32_t fraction = mapped == 255 ? 16 : (mapped & 15);
            slot.entry[ch][v] =
                ((kCell[ch] * (mapped >> 4)) << kCellShift) | (fraction * kFraction[ch]);
        }
    }
    slot.identity = true;
    for (const auto& curve : table->curves) {
        for (int v = 0; v < 256; ++v) {
            slot.identity = slot.identity && curve[v] == v;
        }
    }
    for (int b = 0; b < 16; ++b) {
        for (int g = 0; g < 16; ++g) {
            for (int r = 0; r < 16; ++r) {
                const int e = 289 * b + 17 * g + r;
                for (int c = 0; c < 4; ++c) {
                    for (int j = 0; j < 8; ++j) {
                        slot.cells[e][8 * c + j] =
                            uint8_t(table->grid[e + kCorner[j]][c] ^ kCornerBias);
                    }
                }
            }
        }
    }
    if (HasAvx512()) {
        static constexpr uint16_t kFirst[8] = {1, 1, 17, 289, 1, 289, 17, 289};
        static constexpr uint16_t kSecond[8] = {18, 290, 18, 306, 18, 290, 306, 306};
        // The choices that comparisons of three fractions can give.
        static constexpr uint32_t kChoices[6] = {0, 1, 2, 5, 6, 7};
        for (int b = 0; b < 16; ++b) {
            for (int g = 0; g < 16; ++g) {
                for (int r = 0; r < 16; ++r) {
                    const int e = 289 * b + 17 * g + r;
                    for (const uint32_t choice : kChoices) {
                        const uint16_t corner[4] = {0, kFirst[choice], kSecond[choice], 307};
                        uint8_t* record = slot.tetra[256 * b + 16 * g + r][TetraOf(choice)];
                        for (int c = 0; c < 4; ++c) {
                            for (int j = 0; j < 4; ++j) {
                                record[4 * c + j] = table->grid[e + corner[j]][c];
                            }
                        }
                    }
                }
            }
        }
    }
    ++gCellSlotsUsed;
    return &slot;
}

#define VAST_AVX2 __attribute__((target("avx2,bmi2"), always_inline)) inline

// One pixel: the corner weights of its fraction index (unsigned) times
// its cell record (at 8 x `at` bytes, signed), in 16-bit lanes: per channel
// four sums of two corners each (lanes C, C, C, C, M, M, M, M then Y and
// K), each within 2 x 16 x 128 of zero, so never saturated.
VAST_AVX2 __m256i CellSums(const uint8_t* cells, const uint64_t* weights, uint32_t at,
                           uint32_t fraction) {
    const __m256i corners =
        _mm256_load_si256(reinterpret_cast<const __m256i*>(cells + 8 * size_t(at)));
    return _mm256_maddubs_epi16(_mm256_set1_epi64x(int64_t(weights[fraction])), corners);
}

// Pixels p and p + 1: per channel two sums of four corners, lanes C, C, M,
// M of p then of p + 1, then Y and K.
VAST_AVX2 __m256i CellPair(const uint8_t* cells, const uint64_t* weights, const uint32_t* at,
                           const uint32_t* fraction, int p) {
    return _mm256_hadd_epi16(CellSums(cells, weights, at[p], fraction[p]),
                             CellSums(cells, weights, at[p + 1], fraction[p + 1]));
}

// Eight pixels from their records' places and fraction indices: the sums
// of each pair, then of four, shifted down to bytes and put in place by
// `order` (after the sums each lane holds four pixels as bytes C, M of
// pixels 0..3, then Y, K of pixels 0..3). The sums are 16 x 128 short of
// the plain form's, a multiple of 16: shifted arithmetically they give each
// byte less 128, packed as signed bytes without saturating, and the top bit
// flipped gives the byte.
VAST_AVX2 __m256i EightPixels(const uint8_t* cells, const uint64_t* weights, const uint32_t* at,
                              const uint32_t* fraction, __m256i order) {
    // The sums of eight corners: lanes C, M of pixels 0..3, then Y, K.
    const __m256i first = _mm256_srai_epi16(
        _mm256_hadd_epi16(CellPair(cells, weights, at, fraction, 0),
                          CellPair(cells, weights, at, fraction, 2)),
        4);
    const __m256i second = _mm256_srai_epi16(
        _mm256_hadd_epi16(CellPair(cells, weights, at, fraction, 4),
                          CellPair(cells, weights, at, fraction, 6)),
        4);
    return _mm256_xor_si256(
        _mm256_shuffle_epi8(_mm256_permute4x64_epi64(_mm256_packs_epi16(first, second), 0xD8),
                            order),
        _mm256_set1_epi8(char(kCornerBias)));
}

#undef VAST_AVX2

// The output curves (null: none) through words shifted to their bytes,
// made once a run.
struct CurveWords {
    uint32_t word[4][256];
    CurveWords(const CM_ToneCurves* curves, const uint8_t* place) {
        for (int i = 0; i < 4; ++i) {
            for (uint32_t v = 0; v < 256; ++v) {
                word[i][v] = (curves != nullptr ? uint32_t(curves->curve[i][v]) : v)
                             << (8 * place[i]);
            }
        }
    }
    // A grid word (bytes C, M, Y, K) as its pixel.
    uint32_t Pixel(uint32_t grid) const {
        return word[0][grid >> 24] | word[1][(grid >> 16) & 0xFF] | word[2][(grid >> 8) & 0xFF] |
               word[3][grid & 0xFF];
    }
};

// One colour's grid word (bytes C, M, Y, K) from its cells axes word, in
// SSE2 alone: its record's corners back to their values, widened to 16 bits, each channel's eight
// times the corner weights summed in 32-bit lanes, the integer sums of
// CM_TableRun_Lookup.
inline uint32_t CellWord(const uint8_t* cells, const uint64_t* weights, uint32_t word) {
    const uint8_t* record = cells + kCellBytes * size_t(word >> kCellShift);
    const __m128i zero = _mm_setzero_si128();
    const __m128i bias = _mm_set1_epi8(char(kCornerBias));
    const __m128i low =
        _mm_xor_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(record)), bias);
    const __m128i high =
        _mm_xor_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(record + 16)), bias);
    const __m128i weight =
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(
                              weights + (word & kFractionMask))),
                          zero);
    const __m128i c = _mm_madd_epi16(_mm_unpacklo_epi8(low, zero), weight);
    const __m128i m = _mm_madd_epi16(_mm_unpackhi_epi8(low, zero), weight);
    const __m128i y = _mm_madd_epi16(_mm_unpacklo_epi8(high, zero), weight);
    const __m128i k = _mm_madd_epi16(_mm_unpackhi_epi8(high, zero), weight);
    // Lanes C, M, C, M and Y, K, Y, K, then C, M, Y, K: each at most 16 x 255.
    const __m128i cm = _mm_add_epi32(_mm_unpacklo_epi32(c, m), _mm_unpackhi_epi32(c, m));
    const __m128i yk = _mm_add_epi32(_mm_unpacklo_epi32(y, k), _mm_unpackhi_epi32(y, k));
    __m128i sum = _mm_srli_epi32(
        _mm_add_epi32(_mm_unpacklo_epi64(cm, yk), _mm_unpackhi_epi64(cm, yk)), 4);
    sum = _mm_packs_epi32(sum, sum);
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(sum, sum)));
}

// A run at least this long in the plain form places its bytes through
// words made for the run.
constexpr uint32_t kLongPlainRun = 256;

// Pixels k..end-1 one at a time through the cell records (the plain form
// where the table has them).
void MatchPlainCells(const CM_TableRun& r, uint32_t k, uint32_t end) {
    const CM_TableCells* table = r.axes->cells;
    const Reader in(r, table->entry);
    const uint8_t* cells = &table->cells[0][0];
    const uint64_t* weights = CornerWeightTable();
    const CM_ToneCurves* curves = r.curves;
    uint8_t* out = r.out;
    const uint32_t shift[4] = {8u * r.place[0], 8u * r.place[1], 8u * r.place[2],
                               8u * r.place[3]};
    uint32_t last = UINT32_MAX, pixel = 0;
    if (end - k >= kLongPlainRun) {
        // Each channel's byte to its place through the curves: four loads.
        const CurveWords words(curves, r.place);
        for (; k < end; ++k) {
            const uint32_t word = in.Word(k);
            if (word != last) {
                pixel = words.Pixel(CellWord(cells, weights, word));
                last = word;
            }
            std::memcpy(out + 4 * size_t(k), &pixel, 4);
        }
        return;
    }
    for (; k < end; ++k) {
        const uint32_t word = in.Word(k);
        if (word != last) {
            pixel = Arrange(CellWord(cells, weights, word), shift);
            if (curves != nullptr) {
                pixel = ApplyCurves(curves, shift, pixel);
            }
            last = word;
        }
        std::memcpy(out + 4 * size_t(k), &pixel, 4);
    }
}

// The axes words of colours k..k+n-1 (n a multiple of 8), one at a time:
// three table loads a colour are cheaper than the vector unit's gathers or
// lane inserts. The bytes are read one by one through pointers stepped
// along the run, two colours a step: byte loads cost no shifts or masks.
__attribute__((noinline, optimize("no-tree-vectorize"))) void
AxesWords(const Reader& in, bool packed, uint32_t k, uint32_t n, uint32_t* words) {
    const uint32_t* blue = in.blueAxis;
    const uint32_t* green = in.greenAxis;
    const uint32_t* red = in.redAxis;
    uint32_t* const end = words + n;
    if (packed) {
        for (const uint8_t* from = in.blue + 4 * size_t(k); words != end; from += 8, words += 2) {
            words[0] = blue[from[0]] + green[from[1]] + red[from[2]];
            words[1] = blue[from[4]] + green[from[5]] + red[from[6]];
        }
        return;
    }
    const ptrdiff_t step = in.step;
    const ptrdiff_t at = ptrdiff_t(k) * step;
    const uint8_t* b = in.blue + at;
    const uint8_t* g = in.green + at;
    const uint8_t* r = in.red + at;
    for (; words != end; b += 2 * step, g += 2 * step, r += 2 * step, words += 2) {
        words[0] = blue[b[0]] + green[g[0]] + red[r[0]];
        words[1] = blue[b[step]] + green[g[step]] + red[r[step]];
    }
}

// Eight pixels (channel i at byte place[i]) through the output curves.
__attribute__((target("avx2"))) __m256i ApplyCurveWords(const CurveWords& c, const uint8_t* place,
                                                        __m256i pixel) {
    alignas(32) uint32_t pixels[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(pixels), pixel);
    const unsigned s0 = 8u * place[0], s1 = 8u * place[1], s2 = 8u * place[2], s3 = 8u * place[3];
    for (uint32_t& p : pixels) {
        p = c.word[0][(p >> s0) & 0xFF] | c.word[1][(p >> s1) & 0xFF] |
            c.word[2][(p >> s2) & 0xFF] | c.word[3][(p >> s3) & 0xFF];
    }
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(pixels));
}

// Colours a block of the general form reads ahead of its writes.
constexpr uint32_t kAhead = 64;

// What the eight-colour form keeps through a run: the table, the output
// curves, the pixel byte order and, for the run test, the key of the last
// colour matched (its bytes or its cells axes word) and its pixel.
struct CellsState {
    const CM_TableCells* table;
    const uint8_t* cells;
    const uint64_t* weights;
    uint8_t place[4];
    // Whether spans from 4-byte pixels through identity input curves take
    // the sixteen-colour form.
    bool wide;
    std::optional<CurveWords> curves;
    // After the sums each lane holds four pixels as bytes C, M of pixels
    // 0..3 then Y, K of pixels 0..3; byte j of pixel p takes channel i (K,
    // Y, M, C) where place[i] = j.
    alignas(32) uint8_t order[32];
    // The same for the sixteen-colour span: lane L of its two packs holds
    // colours L, 4 + L (the first) and 8 + L, 12 + L (the second), 8 bytes
    // each, the sums C, M, Y, K as bytes 0..3.
    alignas(64) uint8_t wideOrder[64];
    // Neither a colour (its fourth byte is clear) nor a cells axes word ever
    // has every bit set.
    uint32_t lastKey = UINT32_MAX;
    uint32_t lastPixel = 0;
    explicit CellsState(const CM_TableRun& r)
        : table(r.axes->cells), cells(&table->cells[0][0]), weights(CornerWeightTable()),
          place{r.place[0], r.place[1], r.place[2], r.place[3]},
          wide(table->identity && CM_TableRun_WideVectorsInUse()) {
        if (r.curves != nullptr) {
            curves.emplace(r.curves, place);
        }
        for (int p = 0; p < 8; ++p) {
            const int q = p & 3, lane = p >= 4 ? 16 : 0;
            const uint8_t from[4] = {uint8_t(9 + 2 * q), uint8_t(8 + 2 * q), uint8_t(2 * q + 1),
                                     uint8_t(2 * q)};
            for (int i = 0; i < 4; ++i) {
                order[lane + 4 * q + place[i]] = from[i];
            }
        }
        for (int p = 0; wide && p < 16; ++p) {
            const int from = (p >= 8 ? 64 : 0) + 16 * (p & 3) + ((p >> 2) & 1) * 8;
            for (int i = 0; i < 4; ++i) {
                wideOrder[4 * p + place[i]] = uint8_t(from + 3 - i);
            }
        }
    }
};

// Colours k..end-1 of 4-byte pixels (blue, green, red in bytes 0..2, end -
// k a multiple of 8) through identity input curves, sixteen a step, to the
// pixels of `out` from k, through the tetrahedra's records: each colour's
// cell and tetrahedron give its record's place, its sorted fractions the
// four weights [16 - high, high - mid, mid - low, low] as one word, and a
// dot product of bytes per channel the sums of the plain form, so the same
// bytes. The places of each sixteen are found while the sixteen before
// them are matched; a last eight goes through masked loads and stores.
#define VAST_AVX512 "avx512f,avx512bw,avx512vl,avx512vbmi,avx512vnni,avx2,bmi2"
template <bool kCurves>
__attribute__((target(VAST_AVX512), noinline)) void
MatchTetraSpan(const CellsState& s, const Reader& in, uint32_t k, uint32_t end, uint8_t* out) {
    const uint8_t* const tetra = &s.table->tetra[0][0][0];
    // Places: the cell's nibbles joined by multiply-adds into 16 x 6 x (256
    // b + 16 g + r) bytes.
    const __m512i nibbles = _mm512_set1_epi32(0x000F0F0F);
    const __m512i cellBytes = _mm512_set1_epi32(0x00010110); // 16, 1 | 1, 0
    const __m512i cellWords = _mm512_set1_epi32(0x00600600); // 1536 | 96
    const __m512i ones = _mm512_set1_epi8(-1);
    const __m512i blueByte = _mm512_set1_epi32(0xFF);
    const __m512i greenByte = _mm512_set1_epi32(0xFF00);
    const __m512i sixteen = _mm512_set1_epi32(16);
    // A comparison's part of the record's place (TetraOf, 16 bytes a record).
    const __m512i tetraFirst = _mm512_set1_epi32(16);
    const __m512i tetraSecond = _mm512_set1_epi32(32);
    // Each colour's weight word in the four words of its record's channels.
    alignas(64) static constexpr uint32_t kSpread[4][16] = {
        {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3},
        {4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7},
        {8, 8, 8, 8, 9, 9, 9, 9, 10, 10, 10, 10, 11, 11, 11, 11},
        {12, 12, 12, 12, 13, 13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15}};
    // After the packs each 8-byte word holds one colour's sums C, M, Y, K as
    // 16-bit lanes: bits 4..11 of each are its bytes.
    const __m512i down = _mm512_set1_epi64(0x0000000034241404);
    const __m512i order = _mm512_load_si512(s.wideOrder);
    // The records' places of this sixteen and the next; the weight words
    // stay in a register.
    alignas(64) uint32_t at[2][16];
    const auto places = [&](const uint8_t* from, __mmask16 lanes, int set)
        __attribute__((target(VAST_AVX512), always_inline)) {
            const __m512i x = _mm512_maskz_loadu_epi32(lanes, from);
            __m512i place = _mm512_madd_epi16(
                _mm512_maddubs_epi16(_mm512_and_si512(_mm512_srli_epi32(x, 4), nibbles),
                                     cellBytes),
                cellWords);
            // v % 16 a channel, 16 at 255.
            __m512i part = _mm512_and_si512(x, nibbles);
            part = _mm512_mask_sub_epi8(part, _mm512_cmpeq_epi8_mask(x, ones), part, ones);
            const __m512i fb = _mm512_and_si512(part, blueByte);
            const __m512i fg = _mm512_srli_epi32(_mm512_and_si512(part, greenByte), 8);
            const __m512i fr = _mm512_and_si512(_mm512_srli_epi32(part, 16), blueByte);
            place = _mm512_mask_add_epi32(place, _mm512_cmpge_epu32_mask(fb, fg), place,
                                          tetraFirst);
            place = _mm512_mask_add_epi32(place, _mm512_cmpge_epu32_mask(fg, fr), place,
                                          tetraSecond);
            place = _mm512_mask_add_epi32(place, _mm512_cmpge_epu32_mask(fb, fr), place,
                                          tetraSecond);
            _mm512_store_si512(at[set], place);
            const __m512i high = _mm512_max_epu32(fb, _mm512_max_epu32(fg, fr));
            const __m512i low = _mm512_min_epu32(fb, _mm512_min_epu32(fg, fr));
            const __m512i mid = _mm512_sub_epi32(_mm512_add_epi32(fb, _mm512_add_epi32(fg, fr)),
                                                 _mm512_add_epi32(high, low));
            // [high, mid, low, 0] as bytes, then [16, high, mid, low] less it.
            const __m512i sorted = _mm512_ternarylogic_epi32(
                high, _mm512_slli_epi32(mid, 8), _mm512_slli_epi32(low, 16), 0xFE);
            return _mm512_add_epi32(_mm512_slli_epi32(sorted, 8),
                                    _mm512_sub_epi32(sixteen, sorted));
        };
    const auto matchSixteen = [&](__m512i weights, const uint32_t* place, uint8_t* to,
                                  __mmask16 lanes) __attribute__((target(VAST_AVX512),
                                                                  always_inline)) {
        __m512i sums[4];
        for (int q = 0; q < 4; ++q) {
            __m512i record = _mm512_castsi128_si512(
                _mm_load_si128(reinterpret_cast<const __m128i*>(tetra + place[4 * q])));
            record = _mm512_inserti32x4(
                record, _mm_load_si128(reinterpret_cast<const __m128i*>(tetra + place[4 * q + 1])),
                1);
            record = _mm512_inserti32x4(
                record, _mm_load_si128(reinterpret_cast<const __m128i*>(tetra + place[4 * q + 2])),
                2);
            record = _mm512_inserti32x4(
                record, _mm_load_si128(reinterpret_cast<const __m128i*>(tetra + place[4 * q + 3])),
                3);
            const __m512i spread =
                _mm512_permutexvar_epi32(_mm512_load_si512(kSpread[q]), weights);
            sums[q] = _mm512_dpbusd_epi32(_mm512_setzero_si512(), record, spread);
        }
        // Each sum at most 16 x 255: the packs keep it.
        const __m512i first =
            _mm512_multishift_epi64_epi8(down, _mm512_packus_epi32(sums[0], sums[1]));
        const __m512i second =
            _mm512_multishift_epi64_epi8(down, _mm512_packus_epi32(sums[2], sums[3]));
        __m512i pixels = _mm512_permutex2var_epi8(first, order, second);
        if constexpr (kCurves) {
            alignas(64) uint32_t words[16];
            _mm512_store_si512(words, pixels);
            const CurveWords& c = *s.curves;
            const unsigned s0 = 8u * s.place[0], s1 = 8u * s.place[1], s2 = 8u * s.place[2],
                           s3 = 8u * s.place[3];
            for (uint32_t& p : words) {
                p = c.word[0][(p >> s0) & 0xFF] | c.word[1][(p >> s1) & 0xFF] |
                    c.word[2][(p >> s2) & 0xFF] | c.word[3][(p >> s3) & 0xFF];
            }
            pixels = _mm512_load_si512(words);
        }
        _mm512_mask_storeu_epi32(to, lanes, pixels);
    };
    const uint8_t* from = in.blue + 4 * size_t(k);
    uint8_t* to = out + 4 * size_t(k);
    const uint32_t sixteens = (end - k) / 16;
    const bool eight = ((end - k) & 8) != 0;
    if (sixteens == 0) {
        const __m512i weights = places(from, 0x00FF, 0);
        asm volatile("" : "+m"(at));
        matchSixteen(weights, at[0], to, 0x00FF);
        return;
    }
    // Two sixteens a step, each matched while the places of the next are
    // found: the sets' places stay fixed in the frame.
    __m512i weights = places(from, 0xFFFF, 0);
    const uint8_t* const stop = from + 128 * size_t((sixteens - 1) / 2);
    for (; from != stop; from += 128, to += 128) {
        const __m512i second = places(from + 64, 0xFFFF, 1);
        asm volatile("" : "+m"(at));
        matchSixteen(weights, at[0], to, 0xFFFF);
        weights = places(from + 128, 0xFFFF, 0);
        asm volatile("" : "+m"(at));
        matchSixteen(second, at[1], to + 64, 0xFFFF);
    }
    // One or two sixteens left, the places of the first found, then maybe
    // an eight.
    if ((sixteens - 1) % 2 == 1) {
        const __m512i second = places(from + 64, 0xFFFF, 1);
        asm volatile("" : "+m"(at));
        matchSixteen(weights, at[0], to, 0xFFFF);
        weights = second;
        from += 64, to += 64;
        asm volatile("" : "+m"(at));
        if (eight) {
            const __m512i last = places(from + 64, 0x00FF, 0);
            asm volatile("" : "+m"(at));
            matchSixteen(weights, at[1], to, 0xFFFF);
            asm volatile("" : "+m"(at));
            matchSixteen(last, at[0], to + 64, 0x00FF);
        } else {
            matchSixteen(weights, at[1], to, 0xFFFF);
        }
        return;
    }
    if (eight) {
        const __m512i last = places(from + 64, 0x00FF, 1);
        asm volatile("" : "+m"(at));
        matchSixteen(weights, at[0], to, 0xFFFF);
        asm volatile("" : "+m"(at));
        matchSixteen(last, at[1], to + 64, 0x00FF);
    } else {
        asm volatile("" : "+m"(at));
        matchSixteen(weights, at[0], to, 0xFFFF);
    }
}
#undef VAST_AVX512

// Colours k..end-1 of `in` (end - k a multiple of 8) eight a step through
// the cell records to the pixels of `out` from k: each colour's record
// times its corner weights, summed in 16 and 32-bit lanes, the integer sums
// of the plain form, so the same bytes. Eight colours equal to the last
// one matched take its pixel, where `kRuns` asks for the test (colours
// gathered because each differs from the one before need none); `kCurves`
// says whether the output curves apply.
//
// Through identity input curves from 4-byte pixels, each eight colours'
// record places and fraction indices come from their bytes in the vector
// unit, one eight ahead of the eight whose records are read, so that those
// reads find their places already in memory; otherwise from the cells axes
// words of up to 64 colours, looked up first.
template <bool kRuns, bool kCurves>
__attribute__((target("avx2,bmi2"))) void MatchCellSpan(CellsState& s, const Reader& in,
                                                         uint32_t k, uint32_t end, uint8_t* out) {
    if (k == end) {
        return;
    }
    if constexpr (!kRuns) {
        if (s.wide && in.Packed()) {
            MatchTetraSpan<kCurves>(s, in, k, end, out);
            return;
        }
    }
    const __m256i order = _mm256_load_si256(reinterpret_cast<const __m256i*>(s.order));
    const __m256i top = _mm256_set1_epi32(7);
    const uint8_t* const cells = s.cells;
    const uint64_t* const weights = s.weights;
    const CurveWords* const curves = kCurves ? &*s.curves : nullptr;
    const uint8_t* const place = s.place;
    // The last pixel matched in lane 7 (in every lane after a run).
    __m256i pixel = _mm256_set1_epi32(int(s.lastPixel));
    // The key of the last eight colours in every lane, for the run test.
    __m256i last = _mm256_set1_epi32(int(s.lastKey));
    // Eight colours with keys `key` whose record places and fraction
    // indices are in memory at `at` and `fraction`, to `to`.
    const auto matchEight = [&](__m256i key, const uint32_t* at, const uint32_t* fraction,
                                uint8_t* to) __attribute__((target("avx2,bmi2"), always_inline)) {
        if constexpr (kRuns) {
            const bool run = _mm256_movemask_epi8(_mm256_cmpeq_epi32(key, last)) == -1;
            last = _mm256_permutevar8x32_epi32(key, top);
            if (run) {
                // A run of one colour: the result of the one before.
                pixel = _mm256_permutevar8x32_epi32(pixel, top);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), pixel);
                return;
            }
        }
        pixel = EightPixels(cells, weights, at, fraction, order);
        if constexpr (kCurves) {
            pixel = ApplyCurveWords(*curves, place, pixel);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), pixel);
    };
    const bool packed = in.Packed();
    uint8_t* to = out + 4 * size_t(k);
    if (packed && s.table->identity) {
        // Blue, green, red of each 4-byte pixel: v / 16 and v % 16 (16 at
        // 255) per byte, joined by multiply-adds into 289 b + 17 g + r
        // (times 4: the record's place in 8-byte steps) and fb + 17 fg +
        // 289 fr.
        const __m256i low3 = _mm256_set1_epi32(0x00FFFFFF);
        const __m256i nibbles = _mm256_set1_epi32(0x000F0F0F);
        const __m256i cellBytes = _mm256_set1_epi32(0x00010111);     // 17, 1 | 1, 0
        const __m256i cellWords = _mm256_set1_epi32(0x00040044);     // 68 | 4
        const __m256i fractionBytes = _mm256_set1_epi32(0x00111101); // 1, 17 | 17, 0
        const __m256i fractionWords = _mm256_set1_epi32(0x00110001); // 1 | 17
        // Two sets of places, for this eight and the next.
        alignas(32) uint32_t at[2][8];
        alignas(32) uint32_t fraction[2][8];
        const auto places = [&](const uint8_t* from, int set)
            __attribute__((target("avx2"), always_inline)) {
                // The fourth byte is masked off only for the run test's key:
                // the shifts and masks below leave it out of the places.
                __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
                if constexpr (kRuns) {
                    x = _mm256_and_si256(x, low3);
                }
                const __m256i cell = _mm256_and_si256(_mm256_srli_epi32(x, 4), nibbles);
                const __m256i part = _mm256_sub_epi8(_mm256_and_si256(x, nibbles),
                                                     _mm256_cmpeq_epi8(x, _mm256_set1_epi8(-1)));
                _mm256_store_si256(
                    reinterpret_cast<__m256i*>(at[set]),
                    _mm256_madd_epi16(_mm256_maddubs_epi16(cell, cellBytes), cellWords));
                _mm256_store_si256(
                    reinterpret_cast<__m256i*>(fraction[set]),
                    _mm256_madd_epi16(_mm256_maddubs_epi16(part, fractionBytes), fractionWords));
                return x;
            };
        const uint8_t* from = in.blue + 4 * size_t(k);
        // Steps of two eights with an eight after them, whose places the
        // step finds; then one or two eights.
        const uint32_t steps = ((end - k) / 8 - 1) / 2;
        const uint8_t* const stop = from + 64 * size_t(steps);
        // Two eights a step, the places of each found while the one before
        // it is matched: the sets' places stay fixed in the frame. The
        // places are read back as words from memory: lane extracts would
        // load the shuffle port the sums need.
        __m256i x = places(from, 0);
        for (; from != stop; from += 64, to += 64) {
            const __m256i second = places(from + 32, 1);
            asm volatile("" : "+m"(at), "+m"(fraction));
            matchEight(x, at[0], fraction[0], to);
            x = places(from + 64, 0);
            asm volatile("" : "+m"(at), "+m"(fraction));
            matchEight(second, at[1], fraction[1], to + 32);
        }
        // One or two eights left, the places of the first found.
        if ((end - k) / 8 - 2 * steps == 2) {
            const __m256i second = places(from + 32, 1);
            asm volatile("" : "+m"(at), "+m"(fraction));
            matchEight(x, at[0], fraction[0], to);
            asm volatile("" : "+m"(at), "+m"(fraction));
            matchEight(second, at[1], fraction[1], to + 32);
        } else {
            asm volatile("" : "+m"(at), "+m"(fraction));
            matchEight(x, at[0], fraction[0], to);
        }
    } else {
        alignas(32) uint32_t words[kAhead];
        alignas(32) uint32_t at[8];
        alignas(32) uint32_t fraction[8];
        const __m256i fractionMask = _mm256_set1_epi32(kFractionMask);
        while (k < end) {
            const uint32_t n = std::min(kAhead, end - k);
            AxesWords(in, packed, k, n, words);
            for (uint32_t i = 0; i < n; i += 8, to += 32) {
                const __m256i w = _mm256_load_si256(reinterpret_cast<const __m256i*>(words + i));
                _mm256_store_si256(reinterpret_cast<__m256i*>(at),
                                   _mm256_srli_epi32(w, kCellShift - 2));
                _mm256_store_si256(reinterpret_cast<__m256i*>(fraction),
                                   _mm256_and_si256(w, fractionMask));
                asm volatile("" : "+m"(at), "+m"(fraction));
                matchEight(w, at, fraction, to);
            }
            k += n;
        }
    }
    if constexpr (kRuns) {
        s.lastKey = uint32_t(_mm256_cvtsi256_si32(last));
        s.lastPixel = uint32_t(_mm256_extract_epi32(pixel, 7));
    }
}

// MatchCellSpan with the output curves or without, as the state has them.
template <bool kRuns>
void MatchCellSpanOf(CellsState& s, const Reader& in, uint32_t k, uint32_t end, uint8_t* out) {
    if (s.curves) {
        MatchCellSpan<kRuns, true>(s, in, k, end, out);
    } else {
        MatchCellSpan<kRuns, false>(s, in, k, end, out);
    }
}

// Eight colours' lanes that equal the colour before them (bit i for lane
// i, as the comparison's sign mask gives them), and for each such mask the
// lane order that gathers the colours differing from the one before them
// to the front (`gather`, the lanes past them taking lane 7), their number
// (`differ`), and the lane order that spreads their results back
// (`spread`). The results of a piece's differing colours lie in order from
// place kRunLead of a block, the result of the colour before the piece just
// before it; eight of them are read from the place of the count of
// differing colours up to and including these eight, so that lane i, with
// n of the differing colours at or before it among the eight, takes
// place 7 - differ + n of those: the last colour that differed at or before
// it.
constexpr uint32_t kRunLead = 8;
struct RunOrders {
    alignas(32) uint32_t gather[256][8];
    alignas(32) uint32_t spread[256][8];
    uint32_t differ[256];
    constexpr RunOrders() : gather{}, spread{}, differ{} {
        for (uint32_t same = 0; same < 256; ++same) {
            const uint32_t u = ~same & 0xFF;
            uint32_t n = 0;
            for (uint32_t i = 0; i < 8; ++i) {
                if ((u >> i) & 1) {
                    gather[same][n++] = i;
                }
                spread[same][i] = n;
            }
            differ[same] = n;
            for (uint32_t i = 0; i < 8; ++i) {
                spread[same][i] += 7 - n;
            }
            for (; n < 8; ++n) {
                gather[same][n] = 7;
            }
        }
    }
};
constexpr RunOrders kRunOrders;

// Runs of equal colours are looked for a piece of this many colours at a
// time: a piece where at most kRunWorth of every 64 colours differ from the
// one before goes through the table once a colour; a piece with more (or
// more than kRunHopeless of its first 64, where the rest is not read) goes
// straight through with the pieces after it, kRunTrial in all (twice as
// many after each such count in a row, up to kRunTrialMost), before the
// count is taken again.
constexpr uint32_t kPiece = CM_TABLE_RUN_PIECE;
constexpr uint32_t kRunWorth = 48;
constexpr uint32_t kRunHopeless = 56;
constexpr uint32_t kRunTrial = 4;
constexpr uint32_t kRunTrialMost = 32;

__attribute__((target("avx2"), always_inline)) inline __m256i LaneOrder(const uint32_t* order) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(order));
}

// The eights b..stop-1 of a piece from `from` against the colours one pixel
// back, sixteen colours a step in AVX-512: the colours that differ from the
// one before them compressed to differing[count...], each eight's lanes
// equal to the colour before them and count of differing colours up to and
// including it to lanes[] and counts[] as the eight-colour form has them.
// Returns the count.
__attribute__((target("avx512f,avx512vl,popcnt"), noinline)) uint32_t
GatherWide(const uint8_t* from, uint32_t b, uint32_t stop, uint32_t* differing, uint32_t count,
           uint32_t* lanes, uint32_t* counts) {
    for (; b + 2 <= stop; b += 2) {
        const uint8_t* at = from + 32 * size_t(b);
        const __m512i x = _mm512_loadu_si512(at);
        const __mmask16 differs = _mm512_cmpneq_epi32_mask(x, _mm512_loadu_si512(at - 4));
        _mm512_storeu_si512(differing + count, _mm512_maskz_compress_epi32(differs, x));
        const uint32_t differ = differs;
        lanes[b] = ~differ & 0xFF;
        lanes[b + 1] = (~differ >> 8) & 0xFF;
        count += uint32_t(__builtin_popcount(differ & 0xFF));
        counts[b] = count;
        count += uint32_t(__builtin_popcount(differ >> 8));
        counts[b + 1] = count;
    }
    if (b < stop) {
        const uint8_t* at = from + 32 * size_t(b);
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        const __mmask8 differs = _mm256_cmpneq_epi32_mask(
            x, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at - 4)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(differing + count),
                            _mm256_maskz_compress_epi32(differs, x));
        const uint32_t differ = differs;
        lanes[b] = ~differ & 0xFF;
        count += uint32_t(__builtin_popcount(differ));
        counts[b] = count;
    }
    return count;
}

// The eight-colour form over a run. From 4-byte pixels, each piece of
// kPiece colours is first read whole: the colours differing from the one
// before them are gathered, matched, and their pixels spread over the
// piece's runs, so that a run of equal colours (a picture widened to the
// page, a flat fill) is matched once. Returns the first pixel left.
__attribute__((target("avx2,bmi2"))) uint32_t MatchCells(const CM_TableRun& r) {
    CellsState s(r);
    const Reader in(r, s.table->entry);
    const uint32_t end = r.count & ~7u;
    uint8_t* out = r.out;
    if (!in.Packed()) {
        MatchCellSpanOf<true>(s, in, 0, end, out);
        return end;
    }
    const uint8_t* const source = in.blue;
    const __m256i low3 = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i rotate = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
    // The differing colours of a piece (room for the lanes past them), as
    // the 4-byte pixels the span reads; their pixels from results[kRunLead],
    // the pixel of the colour before them just before. For each eight, its
    // lanes equal to the colour before them and the count of differing
    // colours up to and including it.
    alignas(32) uint32_t differing[kPiece + 8] = {};
    alignas(32) uint32_t results[kRunLead + kPiece] = {};
    uint32_t lanes[kPiece / 8];
    uint32_t counts[kPiece / 8];
    CM_TableRun unique = r;
    const uint8_t* const bytes = reinterpret_cast<const uint8_t*>(differing);
    const uint8_t* const ownSource[3] = {bytes, bytes + 1, bytes + 2};
    unique.source = ownSource;
    const Reader differingIn(unique, s.table->entry);
    // The colour whose pixel is results[kRunLead - 1] in every lane: none
    // yet (no colour has its fourth byte set).
    __m256i before = _mm256_set1_epi32(-1);
    uint32_t straight = kRunTrial; // pieces to go straight through after a count
    const bool wide = CM_TableRun_WideVectorsInUse();
    for (uint32_t k = 0; k < end;) {
        const uint32_t n = std::min(kPiece, end - k);
        const uint8_t* const from = source + 4 * size_t(k);
        uint32_t count = 0;
        const auto gatherEight = [&](uint32_t b, __m256i x, __m256i previous)
            __attribute__((target("avx2"), always_inline)) {
                const uint32_t same = uint32_t(
                    _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(x, previous))));
                _mm256_storeu_si256(
                    reinterpret_cast<__m256i*>(differing + count),
                    _mm256_permutevar8x32_epi32(x, LaneOrder(kRunOrders.gather[same])));
                lanes[b] = same;
                count += kRunOrders.differ[same];
                counts[b] = count;
            };
        // The piece's first eight colours against the one before the piece
        // (its bytes may lie under a pixel written), without their fourth
        // bytes; the others against the colours read one pixel back, fourth
        // bytes and all: a colour whose fourth byte alone differs from the
        // one before it is matched again, to the same pixel.
        const __m256i first =
            _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)), low3);
        gatherEight(0, first,
                    _mm256_blend_epi32(_mm256_permutevar8x32_epi32(first, rotate), before, 0x01));
        uint32_t b = 1;
        const auto gatherTo = [&](uint32_t stop) __attribute__((target("avx2"), always_inline)) {
            if (wide) {
                count = GatherWide(from, b, stop, differing, count, lanes, counts);
                b = std::max(b, stop);
                return;
            }
            for (const uint8_t* at = from + 32 * size_t(b); b < stop; ++b, at += 32) {
                gatherEight(b, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at - 4)));
            }
        };
        // The piece's first 64 colours alone where nearly all of them
        // differ.
        gatherTo(std::min(8u, n / 8));
        if (count <= kRunHopeless) {
            gatherTo(n / 8);
        }
        if (count > kRunWorth * (8 * b) / 64) {
            // Few runs: this piece and the next ones straight through, twice
            // as many each time in a row, without the run test (the count
            // found too few runs for it to pay).
            const uint32_t stop = end - k > straight * kPiece ? k + straight * kPiece : end;
            MatchCellSpanOf<false>(s, in, k, stop, out);
            straight = std::min(2 * straight, kRunTrialMost);
            k = stop;
            continue;
        }
        straight = kRunTrial;
        uint32_t lastColour;
        std::memcpy(&lastColour, source + 4 * size_t(k + n - 1), 4);
        before = _mm256_set1_epi32(int(lastColour & 0x00FFFFFF));
        MatchCellSpanOf<false>(s, differingIn, 0, (count + 7) & ~7u,
                             reinterpret_cast<uint8_t*>(results + kRunLead));
        auto* to = reinterpret_cast<__m256i*>(out + 4 * size_t(k));
        for (uint32_t e = 0; e < n / 8; ++e) {
            const __m256i result = _mm256_loadu_si256(
                reinterpret_cast<const __m256i*>(results + (kRunLead - 8) + counts[e]));
            _mm256_storeu_si256(to + e, _mm256_permutevar8x32_epi32(
                                            result, LaneOrder(kRunOrders.spread[lanes[e]])));
        }
        results[kRunLead - 1] = results[kRunLead - 1 + count];
        k += n;
    }
    return end;
}

} // namespace

void CM_TableAxes_Prepare(CM_TableAxes* axes, const CM_ColorTable* table) {
    if (axes->table == table) {
        return;
    }
    for (int ch = 0; ch < 3; ++ch) {
        // Blue steps 289 grid entries a cell, green 17, red 1.
        static constexpr uint32_t kCell[3] = {289, 17, 1};
        for (int v = 0; v < 256; ++v) {
            const uint32_t mapped = table->curves[ch][v];
            const uint32_t fraction = mapped == 255 ? 16 : (mapped & 15);
            axes->entry[ch][v] = ((kCell[ch] * (mapped >> 4)) << 15) | (fraction << (5 * ch));
        }
    }
    axes->cells = FindCells(table);
    axes->table = table;
}

void CM_TableRun_Match(const CM_TableRun* run) {
    uint32_t previous = UINT32_MAX; // no axes word has every bit set
    uint32_t result = 0;
    uint32_t k = 0;
    // The vector forms read colours from 4-byte pixels as whole words, the
    // byte after red too; unless the pixels are whole, the last colour's may
    // lie past the source's bytes, so they leave it (and the eight it ends)
    // to the plain form.
    CM_TableRun ahead = *run;
    if (!run->whole && Reader(*run, run->axes->entry).Packed() && ahead.count > 0) {
        --ahead.count;
    }
    if (run->axes->cells != nullptr) {
        if (run->ahead && CM_TableRun_VectorsInUse()) {
            k = MatchCells(ahead);
        }
        MatchPlainCells(*run, k, run->count);
        return;
    }
    if (run->ahead && CM_TableRun_VectorsInUse()) {
        k = MatchVector(ahead, &previous, &result);
    }
    MatchPlain(*run, k, run->count, &previous, &result);
}

void CM_TableRun_UseVectors(bool on) {
    gUseVectors.store(on, std::memory_order_relaxed);
}

bool CM_TableRun_VectorsInUse() {
    return gUseVectors.load(std::memory_order_relaxed) && HasAvx2();
}

void CM_TableRun_UseWideVectors(bool on) {
    gUseWideVectors.store(on, std::memory_order_relaxed);
}

bool CM_TableRun_WideVectorsInUse() {
    return CM_TableRun_VectorsInUse() && gUseWideVectors.load(std::memory_order_relaxed) &&
           HasAvx512();
}
