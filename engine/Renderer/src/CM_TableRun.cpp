// Colour-table runs (see CM_TableRun.h).
#include "CM_TableRun.h"

#include <immintrin.h>

#include <atomic>

namespace {

std::atomic<bool> gUseVectors{true};

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2") != 0;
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
    explicit Reader(const CM_TableRun& r)
        : blue(r.source[0]), green(r.source[1]), red(r.source[2]), step(r.step),
          blueAxis(r.axes->entry[0]), greenAxis(r.axes->entry[1]), redAxis(r.axes->entry[2]) {}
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

// Eight pixels a step: the same lane arithmetic as CM_TableRun_Lookup, the
// four corners gathered. Returns the first pixel left.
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
    axes->table = table;
}

void CM_TableRun_Match(const CM_TableRun* run) {
    uint32_t previous = UINT32_MAX; // no axes word has every bit set
    uint32_t result = 0;
    uint32_t k = 0;
    if (gUseVectors.load(std::memory_order_relaxed) && HasAvx2()) {
        k = MatchVector(*run, &previous, &result);
    }
    MatchPlain(*run, k, run->count, &previous, &result);
}

void CM_TableRun_UseVectors(bool on) {
    gUseVectors.store(on, std::memory_order_relaxed);
}

bool CM_TableRun_VectorsInUse() {
    return gUseVectors.load(std::memory_order_relaxed) && HasAvx2();
}
