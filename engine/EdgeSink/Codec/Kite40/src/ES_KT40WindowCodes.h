// The literal codes of a whole hit window at once: the code a pixel of the
// window would take as a literal, for all sixteen pixels, from the byte
// differences to their left pixels that ES_KT40HitWindow::Fill keeps; pixels
// a candidate equals get the empty code. The window loops of the line coder
// and of the encoder stage then go through the window's runs alone, join
// each run's code to the code of the pixel after it (ES_KT40WindowRuns) and
// write the sixteen codes in pixel order: the literals need no branch, so
// the rows of literals of a busy window (1 to 16 pixels, at random) cost no
// mispredicted loop ends.
//
// A literal's code here is two table entries joined, each held as
// (code << 5) | length: entry A at the bits `ShiftA` up of the pixel's four
// differences (masked with `MaskA`), then entry B likewise, optionally after
// a constant prefix (the literal mode symbol). The entries are read with
// AVX2 gathers, eight pixels at a time, and joined in 64-bit lanes (a
// literal takes up to 46 bits), so the form is compiled for AVX2 alone and
// chosen at run time (ES_KT40_WideVectorsInUse).
#pragma once

// GCC 12's AVX-512 and AVX2 intrinsics leave their unused operands
// uninitialised on purpose, which -Wmaybe-uninitialized reports wherever
// they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include <cstdint>
#include <cstring>

#include "ES_KT40Code.h"

// The codes and lengths of a window's sixteen pixels.
struct ES_KT40WindowCodes {
    alignas(32) uint64_t code[16];
    alignas(32) uint32_t length[16];

    ES_KT40_INLINE ES_KT40Bits At(int32_t k) const {
        ES_KT40Bits b;
        b.code = code[k];
        b.length = int32_t(length[k]);
        return b;
    }
};

// The window's codes from its differences (64 bytes, pixel k at 4k). With
// `Prefix`, `prefix` goes in front of every code. With `hits` (the window's
// hit bytes, ES_KT40HitWindow::hits), a pixel that a candidate equals gets
// the empty code (0 bits): only the literals keep theirs. Not forced inline: the
// window loops that call it are compiled for AVX2 as well and take it in,
// while their shared bodies (compiled for the plain target too) only call it.
template <int ShiftA, uint32_t MaskA, int ShiftB, uint32_t MaskB, bool Prefix>
__attribute__((target("avx2,bmi,bmi2"))) inline void
ES_KT40BuildWindowCodes(const uint8_t* differences, const uint32_t* a, const uint32_t* b,
                        const ES_KT40CodeEntry& prefix, ES_KT40WindowCodes* out,
                        const uint8_t* hits = nullptr) {
    const __m256i low5 = _mm256_set1_epi32(31);
    const __m256i prefixCode = _mm256_set1_epi64x(int64_t(prefix.code));
    const __m256i prefixLength = _mm256_set1_epi32(prefix.length);
    for (int32_t i = 0; i < 2; ++i) {
        const __m256i w =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(differences + 32 * i));
        const __m256i ia =
            _mm256_and_si256(_mm256_srli_epi32(w, ShiftA), _mm256_set1_epi32(int32_t(MaskA)));
        const __m256i ib =
            _mm256_and_si256(_mm256_srli_epi32(w, ShiftB), _mm256_set1_epi32(int32_t(MaskB)));
        const __m256i ea = _mm256_i32gather_epi32(reinterpret_cast<const int*>(a), ia, 4);
        const __m256i eb = _mm256_i32gather_epi32(reinterpret_cast<const int*>(b), ib, 4);
        const __m256i ca = _mm256_srli_epi32(ea, 5);
        const __m256i cb = _mm256_srli_epi32(eb, 5);
        const __m256i lb = _mm256_and_si256(eb, low5);
        const __m256i lab = _mm256_add_epi32(_mm256_and_si256(ea, low5), lb);
        // Pixels 0-3 and 4-7 of the eight, widened to 64-bit lanes.
        const __m128i halves[4][2] = {
            {_mm256_castsi256_si128(ca), _mm256_extracti128_si256(ca, 1)},
            {_mm256_castsi256_si128(cb), _mm256_extracti128_si256(cb, 1)},
            {_mm256_castsi256_si128(lb), _mm256_extracti128_si256(lb, 1)},
            {_mm256_castsi256_si128(lab), _mm256_extracti128_si256(lab, 1)}};
        for (int32_t h = 0; h < 2; ++h) {
            __m256i code = _mm256_or_si256(_mm256_sllv_epi64(_mm256_cvtepu32_epi64(halves[0][h]),
                                                             _mm256_cvtepu32_epi64(halves[2][h])),
                                           _mm256_cvtepu32_epi64(halves[1][h]));
            if constexpr (Prefix) {
                code = _mm256_or_si256(
                    code, _mm256_sllv_epi64(prefixCode, _mm256_cvtepu32_epi64(halves[3][h])));
            }
            if (hits != nullptr) {
                int32_t four;
                std::memcpy(&four, hits + 8 * i + 4 * h, 4);
                code = _mm256_and_si256(code, _mm256_cvtepi8_epi64(_mm_cmpeq_epi8(
                                                  _mm_cvtsi32_si128(four), _mm_setzero_si128())));
            }
            _mm256_store_si256(reinterpret_cast<__m256i*>(out->code + 8 * i + 4 * h), code);
        }
        __m256i length = Prefix ? _mm256_add_epi32(lab, prefixLength) : lab;
        if (hits != nullptr) {
            length = _mm256_and_si256(
                length, _mm256_cvtepi8_epi32(_mm_cmpeq_epi8(
                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(hits + 8 * i)),
                            _mm_setzero_si128())));
        }
        _mm256_store_si256(reinterpret_cast<__m256i*>(out->length + 8 * i), length);
    }
}

// The runs of a window whose codes were built at once: a run's code is
// joined in front of the code of pixel `at` (the pixel after the run, where
// it is written), so the window's codes go out in pixel order. A joined
// code that would not fit in one write of 56 bits (a long run before a
// long literal, rare) waits apart and goes out just before its pixel's.
// Chunks of a pending run of ES_KT40_MAX_RUN pixels are written at once:
// only a pending run brought into the window and extended reaches that
// length, before anything of the window is written.
template <class W> struct ES_KT40WindowRuns {
    ES_KT40WindowCodes& codes;
    W& w;
    int32_t row;
    int32_t at = 0;
    uint32_t apart = 0;
    // Read only where `apart` has the pixel's bit, so left unset.
    uint64_t waitingCode[16];
    int32_t waitingLength[16];

    ES_KT40WindowRuns(ES_KT40WindowCodes& c, W& writer, int32_t codeRow)
        : codes(c), w(writer), row(codeRow) {}

    ES_KT40_INLINE void Join(int32_t k, const ES_KT40Bits& run) {
        const int32_t length = int32_t(codes.length[k]);
        if (run.length + length <= 56) [[likely]] {
            codes.code[k] |= run.code << length;
            codes.length[k] = uint32_t(run.length + length);
        } else {
            waitingCode[k] = run.code;
            waitingLength[k] = run.length;
            apart |= 1u << k;
        }
    }
    ES_KT40_INLINE void PutRun(int32_t mode, int32_t length) {
        if (length == ES_KT40_MAX_RUN) [[unlikely]] {
            w.Run(row, mode, length);
        } else {
            Join(at, ES_KT40RunBits(row, mode, length));
        }
    }
    // The codes of pixels 0 .. end - 1.
    ES_KT40_INLINE void Write(int32_t end) {
        if (apart == 0) [[likely]] {
            for (int32_t k = 0; k < end; ++k) {
                w.Put(codes.At(k));
            }
        } else {
            for (int32_t k = 0; k < end; ++k) {
                if (((apart >> k) & 1u) != 0) {
                    ES_KT40Bits run;
                    run.code = waitingCode[k];
                    run.length = waitingLength[k];
                    w.Put(run);
                }
                w.Put(codes.At(k));
            }
        }
    }
};
