// Whole-raster 2x scalers of the smoothing road, the row blend with its SSE2
// form, and the 16-bit angle functions (see IMG_Smooth.h).
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "IMG_Smooth.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

std::once_flag g_cpuOnce;
int g_hasSse2 = 0; // written once under g_cpuOnce, read after it
std::atomic<bool> g_forceScalar{false};

// One row scaled twice horizontally: the first and last pixels copied, two
// pixels 3/4-1/4 between every pair of neighbours.
void DoubleRow(uint8_t* out, const uint8_t* in, uint32_t width, uint32_t b) {
    for (uint32_t c = 0; c < b; ++c) {
        out[c] = in[c];
    }
    size_t o = b;
    for (uint32_t x = 1; x < width; ++x) {
        const uint8_t* p = in + size_t(x - 1) * b;
        const uint8_t* q = in + size_t(x) * b;
        for (uint32_t c = 0; c < b; ++c) {
            out[o + c] = uint8_t((3 * p[c] + q[c] + 2) >> 2);
            out[o + b + c] = uint8_t((3 * q[c] + p[c] + 2) >> 2);
        }
        o += 2 * size_t(b);
    }
    const uint8_t* last = in + size_t(width - 1) * b;
    for (uint32_t c = 0; c < b; ++c) {
        out[o + c] = last[c];
    }
}

void ReplicateRow(uint8_t* out, const uint8_t* in, uint32_t width, uint32_t b) {
    for (uint32_t x = 0; x < width; ++x) {
        std::memcpy(out + size_t(2 * x) * b, in + size_t(x) * b, b);
        std::memcpy(out + size_t(2 * x + 1) * b, in + size_t(x) * b, b);
    }
}

bool CheckView(const IMG_SmoothView* view) {
    return view->bytesPerPixel >= 1 && view->bytesPerPixel <= 4 && view->width > 0 &&
           view->height > 0 && view->source != nullptr && view->output != nullptr;
}

void Describe(IMG_SmoothView* view, uint32_t width, uint32_t height) {
    view->width = width;
    view->height = height;
    view->bytesPerRow = size_t(width) * view->bytesPerPixel;
}

// Equal sizes: a plain copy of the rows.
void CopyRows(const IMG_SmoothView* view) {
    for (uint32_t y = 0; y < view->height; ++y) {
        std::memmove(view->output + size_t(y) * view->storedBytesPerRow,
                     view->source + size_t(y) * view->bytesPerRow, view->bytesPerRow);
    }
}

// The common start of both scalers: -1 for a bad view; 0 when equal sizes
// were copied; 1 to scale exactly twice; 2 for another ratio.
int Start(IMG_SmoothView* view, uint32_t newWidth, uint32_t newHeight) {
    if (!CheckView(view) || newWidth == 0 || newHeight == 0) {
        return -1;
    }
    if (newWidth == view->width && newHeight == view->height) {
        CopyRows(view);
        return 0;
    }
    return newWidth == 2 * view->width && newHeight == 2 * view->height ? 1 : 2;
}

// Fixed-point stepping of a destination length n over a source length s:
// unit U = n floor(0x3FFFFFFF / n), step d = s floor(0x3FFFFFFF / n), start
// phase U - (U - d) / 2 (centring the grids). Each destination element gets
// the previous and the current source element and the fraction f (0..255)
// of the current one; the source stays on its last element at the end.
struct Stepper {
    int64_t unit, step, phase;
    uint32_t last, previous = 0, current = 0;
    Stepper(uint32_t n, uint32_t s) : last(s - 1) {
        const int64_t k = 0x3FFFFFFF / int64_t(n);
        unit = int64_t(n) * k, step = int64_t(s) * k;
        // Signed: a reduction starts beyond one unit.
        phase = unit - (unit - step) / 2;
        Normalise();
    }
    void Normalise() {
        while (phase >= unit) {
            phase -= unit;
            previous = current;
            current = current < last ? current + 1 : last;
        }
    }
    uint32_t Fraction() const { return uint32_t((phase + 0x8000) >> 22) & 0xFF; }
    void Next() {
        phase += step;
        Normalise();
    }
};

bool RowsFit(const IMG_SmoothView* view, uint32_t newWidth) {
    return view->outputRows[0] != nullptr && view->outputRows[1] != nullptr &&
           uint64_t(newWidth) * view->bytesPerPixel <= view->outputRowBytes;
}

// One row at another width: linear (p + ((f (q - p) + 128) >> 8)) or
// nearest (p below 128, else q).
void StepRow(uint8_t* out, const uint8_t* in, uint32_t width, uint32_t newWidth, uint32_t b,
             bool linear) {
    if (newWidth == width) {
        std::memcpy(out, in, size_t(width) * b);
        return;
    }
    Stepper st(newWidth, width);
    for (uint32_t x = 0; x < newWidth; ++x, st.Next()) {
        const uint8_t* p = in + size_t(st.previous) * b;
        const uint8_t* q = in + size_t(st.current) * b;
        const int32_t f = int32_t(st.Fraction());
        for (uint32_t c = 0; c < b; ++c) {
            out[size_t(x) * b + c] =
                linear ? uint8_t(p[c] + ((f * (int32_t(q[c]) - int32_t(p[c])) + 128) >> 8))
                       : (f < 128 ? p[c] : q[c]);
        }
    }
}

// Any other ratio: rows scaled horizontally into the two row buffers and
// blended (or picked) by the vertical stepping.
void ScaleStepped(IMG_SmoothView* view, uint32_t newWidth, uint32_t newHeight, bool linear) {
    const uint32_t w = view->width, h = view->height, b = view->bytesPerPixel;
    const size_t outBytes = size_t(newWidth) * b;
    uint8_t* rows[2] = {view->outputRows[0], view->outputRows[1]};
    int64_t held[2] = {-1, -1};
    // The slot holding source row y scaled horizontally; never evicts keep.
    auto get = [&](uint32_t y, int keep) {
        for (int k = 0; k < 2; ++k) {
            if (held[k] == int64_t(y)) {
                return k;
            }
        }
        const int slot = keep == 0 ? 1 : 0;
        StepRow(rows[slot], view->source + size_t(y) * view->bytesPerRow, w, newWidth, b, linear);
        held[slot] = y;
        return slot;
    };
    const bool sameHeight = newHeight == h;
    Stepper st(newHeight, h);
    for (uint32_t y = 0; y < newHeight; ++y, st.Next()) {
        uint8_t* out = view->output + size_t(y) * view->storedBytesPerRow;
        const uint32_t pRow = sameHeight ? y : st.previous;
        const uint32_t qRow = sameHeight ? y : st.current;
        const uint32_t f = sameHeight ? 0 : st.Fraction();
        const int ps = get(pRow, -1);
        const int qs = get(qRow, ps);
        if (linear) {
            IMG_BlendRow(out, rows[ps], rows[qs], outBytes, f);
        } else {
            std::memcpy(out, f < 128 ? rows[ps] : rows[qs], outBytes);
        }
    }
    Describe(view, newWidth, newHeight);
}

} // namespace

int IMG_Cpu_TestSse2() {
    std::call_once(g_cpuOnce, [] {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_cpu_init();
        g_hasSse2 = __builtin_cpu_supports("sse2") ? 1 : 0;
#endif
    });
    return g_hasSse2;
}

void IMG_Cpu_ForceScalar(bool on) {
    g_forceScalar.store(on);
}

void IMG_BlendRowScalar(uint8_t* out, const uint8_t* p, const uint8_t* q, size_t n, uint32_t w) {
    const int32_t wi = int32_t(w);
    for (size_t i = 0; i < n; ++i) {
        // The arithmetic shift floors negative differences.
        out[i] = uint8_t(p[i] + ((wi * (int32_t(q[i]) - int32_t(p[i])) + 128) >> 8));
    }
}

// ((256 - w) p + w q + 128) >> 8 equals p + ((w (q - p) + 128) >> 8): both
// are (256 p + w (q - p) + 128) >> 8. The sum stays below 65,536, so it fits
// unsigned 16-bit lanes.
void IMG_BlendRowSse2(uint8_t* out, const uint8_t* p, const uint8_t* q, size_t n, uint32_t w) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i wq = _mm_set1_epi16(int16_t(w));
    const __m128i wp = _mm_set1_epi16(int16_t(256 - w));
    const __m128i round = _mm_set1_epi16(128);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i vp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i vq = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + i));
        __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(vp, zero), wp),
                                   _mm_mullo_epi16(_mm_unpacklo_epi8(vq, zero), wq));
        __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(vp, zero), wp),
                                   _mm_mullo_epi16(_mm_unpackhi_epi8(vq, zero), wq));
        lo = _mm_srli_epi16(_mm_add_epi16(lo, round), 8);
        hi = _mm_srli_epi16(_mm_add_epi16(hi, round), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < n; ++i) {
        out[i] = uint8_t(((256 - w) * p[i] + w * q[i] + 128) >> 8);
    }
}

void IMG_BlendRow(uint8_t* out, const uint8_t* p, const uint8_t* q, size_t n, uint32_t w) {
    if (IMG_Cpu_TestSse2() != 0 && !g_forceScalar.load(std::memory_order_relaxed)) {
        IMG_BlendRowSse2(out, p, q, n, w);
    } else {
        IMG_BlendRowScalar(out, p, q, n, w);
    }
}

int IMG_Image_Interpolate2x(IMG_SmoothView* view, uint32_t newWidth, uint32_t newHeight) {
    const int start = Start(view, newWidth, newHeight);
    if (start <= 0) {
        return start;
    }
    if (!RowsFit(view, newWidth)) {
        return -1;
    }
    IMG_Cpu_TestSse2();
    if (start == 2) {
        ScaleStepped(view, newWidth, newHeight, true);
        return 0;
    }
    const uint32_t w = view->width, h = view->height, b = view->bytesPerPixel;
    const size_t outBytes = size_t(newWidth) * b;
    const size_t stride = view->storedBytesPerRow;
    uint8_t* p = view->outputRows[0];
    uint8_t* q = view->outputRows[1];
    DoubleRow(p, view->source, w, b);
    std::memcpy(view->output, p, outBytes);
    size_t row = 1;
    for (uint32_t y = 1; y < h; ++y) {
        DoubleRow(q, view->source + size_t(y) * view->bytesPerRow, w, b);
        IMG_BlendRow(view->output + row * stride, p, q, outBytes, 64);
        IMG_BlendRow(view->output + (row + 1) * stride, p, q, outBytes, 192);
        row += 2;
        std::swap(p, q);
    }
    std::memcpy(view->output + row * stride, p, outBytes);
    Describe(view, newWidth, newHeight);
    return 0;
}

int IMG_Image_Scale2x(IMG_SmoothView* view, uint32_t newWidth, uint32_t newHeight) {
    const int start = Start(view, newWidth, newHeight);
    if (start <= 0) {
        return start;
    }
    if (start == 2) {
        if (!RowsFit(view, newWidth)) {
            return -1;
        }
        ScaleStepped(view, newWidth, newHeight, false);
        return 0;
    }
    const uint32_t w = view->width, h = view->height, b = view->bytesPerPixel;
    const size_t outBytes = size_t(newWidth) * b;
    const size_t stride = view->storedBytesPerRow;
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* first = view->output + size_t(2 * y) * stride;
        ReplicateRow(first, view->source + size_t(y) * view->bytesPerRow, w, b);
        std::memcpy(first + stride, first, outBytes);
    }
    Describe(view, newWidth, newHeight);
    return 0;
}

const uint16_t* IMG_Angle_Table() {
    static const std::array<uint16_t, 256> table = [] {
        std::array<uint16_t, 256> t{};
        const double pi = std::acos(-1.0);
        for (int k = 0; k < 256; ++k) {
            t[k] = uint16_t(std::floor(std::atan(k / 256.0) * 32768.0 / pi));
        }
        return t;
    }();
    return table.data();
}

uint16_t IMG_Angle_AtanFirstQuadrant(uint32_t x, uint32_t y) {
    const uint16_t* table = IMG_Angle_Table();
    if (x == y) {
        return 0x2000;
    }
    if (x < y) {
        // y > x >= 0, so y is not 0 and (x * 256) / y < 256.
        return uint16_t(0x4000 - table[(uint64_t(x) * 256) / y]);
    }
    return table[(uint64_t(y) * 256) / x];
}

uint16_t IMG_Angle_Atan2(int32_t a, int32_t b) {
    // Magnitudes in 64 bits: -INT32_MIN does not fit 32.
    const int64_t la = a, lb = b;
    uint32_t r;
    if (a >= 0) {
        r = b > 0 ? IMG_Angle_AtanFirstQuadrant(uint32_t(la), uint32_t(lb)) + 0x4000u
                  : IMG_Angle_AtanFirstQuadrant(uint32_t(-lb), uint32_t(la));
    } else {
        r = b < 0 ? IMG_Angle_AtanFirstQuadrant(uint32_t(-la), uint32_t(-lb)) + 0x4000u
                  : IMG_Angle_AtanFirstQuadrant(uint32_t(lb), uint32_t(-la));
    }
    return uint16_t(r);
}
