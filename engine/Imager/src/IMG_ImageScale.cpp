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

// The common start of both scalers: -1 for a bad view or a ratio other than
// 1 or 2; 0 when equal sizes were copied; 1 to scale twice.
int Start(IMG_SmoothView* view, uint32_t newWidth, uint32_t newHeight) {
    if (!CheckView(view)) {
        return -1;
    }
    if (newWidth == view->width && newHeight == view->height) {
        CopyRows(view);
        return 0;
    }
    return newWidth == 2 * view->width && newHeight == 2 * view->height ? 1 : -1;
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
    if (start != 1 || view->outputRows[0] == nullptr || view->outputRows[1] == nullptr) {
        return start == 0 ? 0 : -1;
    }
    const uint32_t w = view->width, h = view->height, b = view->bytesPerPixel;
    IMG_Cpu_TestSse2();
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
    if (start != 1) {
        return start;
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
