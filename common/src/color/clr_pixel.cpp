// Colour adjustment on 24-bit pixels in fixed point: channels widened to
// 16 bits, products summed in 64 bits, shifts instead of divisions.
#include "common/color/clr_pixel.h"

#include <cstring>

namespace {

constexpr double kWeights[3] = {0.3, 0.59, 0.11};

int Clamp100(int v) {
    return v < -100 ? -100 : v > 100 ? 100 : v;
}

LONG Fixed(double v) {
    return static_cast<LONG>(v * 65536.0); // truncated toward zero
}

BYTE ClampByte(long long v) {
    return static_cast<BYTE>(v < 0 ? 0 : v > 255 ? 255 : v);
}

} // namespace

int clr_MakeAdjustMatrix(ADJUSTMATRIX* m, int brightness, int saturation, int contrast) {
    if (!m) {
        return -1;
    }
    const int b = Clamp100(brightness);
    const int s = Clamp100(saturation);
    const int c = Clamp100(contrast);
    const double h = 1.0 + 0.003 * c;
    const double o = s >= 0 ? 1.0 + 0.01 * s : 1.0 + 0.005 * s;
    for (int r = 0; r < 3; ++r) {
        for (int col = 0; col < 3; ++col) {
            const double v = (h - o) * kWeights[col] + (r == col ? o : 0.0);
            m->m[r * 3 + col] = Fixed(v);
        }
        m->offset[r] = Fixed((1.0 - h) * 255.0 + 0.5 * b);
    }
    return 0;
}

void clr_ApplyAdjustMatrix(const ADJUSTMATRIX* m, const BYTE* src, BYTE* dst, DWORD count) {
    if (!src || !dst) {
        return;
    }
    if (!m) {
        if (src != dst) {
            std::memmove(dst, src, size_t(count) * 3);
        }
        return;
    }
    LONG e[9];
    for (int i = 0; i < 9; ++i) {
        e[i] = m->m[i] >> 2;
    }
    // The integer part of each offset (arithmetic shift: -76.5 reads -77).
    const LONG off[3] = {m->offset[0] >> 16, m->offset[1] >> 16, m->offset[2] >> 16};
    for (DWORD i = 0; i < count; ++i, src += 3, dst += 3) {
        // Bytes blue, green, red; the matrix works on red, green, blue.
        const long long in[3] = {src[2] * 257LL, src[1] * 257LL, src[0] * 257LL};
        BYTE out[3];
        for (int r = 0; r < 3; ++r) {
            const long long sum = e[r * 3] * in[0] + e[r * 3 + 1] * in[1] + e[r * 3 + 2] * in[2];
            out[r] = ClampByte((sum >> 22) + off[r]);
        }
        dst[0] = out[2];
        dst[1] = out[1];
        dst[2] = out[0];
    }
}

void clr_RgbToGray(const BYTE* src, BYTE* dst, DWORD width, DWORD rows) {
    if (!src || !dst) {
        return;
    }
    const size_t n = size_t(width) * rows;
    for (size_t i = 0; i < n; ++i, src += 3) {
        dst[i] = clr_GreyOf(src[0], src[1], src[2]);
    }
}
