// Edge-directed 2x interpolation (see IMG_Smooth.h).
//
// The baseline is a sharpened copy of the working raster enlarged
// bilinearly. Every 2 x 2 cell of source pixels whose contrast passes the
// edge threshold then re-estimates the 4 x 4 output pixels over it: its
// gradient angle (refined with strong neighbouring cells) gives a direction
// index 0..8, its pattern of pixels above and below the mean a shape class,
// and the kernel of that code weighs the cell's sharpened 4 x 4
// neighbourhood. Output pixels that edge cells touch become the mean of
// their cells' estimates; all others keep the baseline.
//
// Direction index m means an edge line at m x 22.5 degrees from vertical:
// 0 and 8 vertical, 4 horizontal, 2 running from lower left to upper right,
// 6 from upper left to lower right (rows grow downwards).
//
// Kernels of the directions 1-3 and 5-7 are derived, not tabled: output
// pixel O(i, j) lies at (x, y) = (0.75 + j / 2, 0.75 + i / 2) in the
// neighbourhood, whose sample P(r, c) sits at (c, r). The line through that
// point along the edge meets the two sample rows around y (or, for edges
// nearer the horizontal, the two sample columns around x); each meeting
// point is read linearly between its two nearest samples (clamped to the
// neighbourhood), and the two readings are blended by distance. An edge is
// thus interpolated along itself and never across. Kernels of their own
// (the codes listed in OwnCode) additionally keep the cell pixel that the
// shape class marks as different: in the quadrants over that pixel (over
// all four for the splits through the cell's middle, classes 0x10, 0x30,
// 0x40) 40 % of the weight goes to the pixel the output lies over. Weights
// are scaled to 50 and rounded by largest remainder, so every output
// pixel's weights total exactly 50. docs/raster-smoothing.md has the same
// derivation.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "IMG_Smooth.h"
#include "vast/saturate.h"

namespace {

using Weights = std::array<std::array<int8_t, 16>, 16>; // [output][sample]

// Written out: the default kernel (direction 0 or 8), the nonzero terms of
// each output pixel as sample index (row * 4 + column) and weight.
constexpr int8_t kDefault[16][4][2] = {
    {{0, 10}, {4, 8}, {5, 32}, {0, 0}},      {{1, 10}, {5, 32}, {6, 8}, {0, 0}},
    {{2, 10}, {5, 8}, {6, 32}, {0, 0}},      {{3, 10}, {6, 32}, {7, 8}, {0, 0}},
    {{4, 7}, {5, 28}, {8, 3}, {9, 12}},      {{5, 28}, {6, 7}, {9, 12}, {10, 3}},
    {{5, 7}, {6, 28}, {9, 3}, {10, 12}},     {{6, 28}, {7, 7}, {10, 12}, {11, 3}},
    {{4, 3}, {5, 12}, {8, 7}, {9, 28}},      {{5, 12}, {6, 3}, {9, 28}, {10, 7}},
    {{5, 3}, {6, 12}, {9, 7}, {10, 28}},     {{6, 12}, {7, 3}, {10, 28}, {11, 7}},
    {{8, 8}, {9, 32}, {12, 10}, {0, 0}},     {{9, 32}, {10, 8}, {13, 10}, {0, 0}},
    {{9, 8}, {10, 32}, {14, 10}, {0, 0}},    {{10, 32}, {11, 8}, {15, 10}, {0, 0}},
};
// The direction-4 kernel.
constexpr int8_t kHorizontal[16][4][2] = {
    {{0, 10}, {1, 8}, {5, 32}, {0, 0}},      {{1, 7}, {2, 3}, {5, 28}, {6, 12}},
    {{1, 3}, {2, 7}, {5, 12}, {6, 28}},      {{2, 8}, {3, 10}, {6, 32}, {0, 0}},
    {{4, 10}, {5, 32}, {9, 8}, {0, 0}},      {{5, 28}, {6, 12}, {9, 7}, {10, 3}},
    {{5, 12}, {6, 28}, {9, 3}, {10, 7}},     {{6, 32}, {7, 10}, {10, 8}, {0, 0}},
    {{5, 8}, {8, 10}, {9, 32}, {0, 0}},      {{5, 7}, {6, 3}, {9, 28}, {10, 12}},
    {{5, 3}, {6, 7}, {9, 12}, {10, 28}},     {{6, 8}, {10, 32}, {11, 10}, {0, 0}},
    {{9, 32}, {12, 10}, {13, 8}, {0, 0}},    {{9, 28}, {10, 12}, {13, 7}, {14, 3}},
    {{9, 12}, {10, 28}, {13, 3}, {14, 7}},   {{10, 32}, {14, 8}, {15, 10}, {0, 0}},
};

// The cell pixel (sample index) output pixel o lies over.
int Under(int o) {
    const int i = o / 4, j = o % 4;
    return (i < 2 ? 5 : 9) + (j < 2 ? 0 : 1);
}

bool OwnCode(uint32_t code) {
    static constexpr uint32_t own[] = {1,  2,  3,  17, 23, 33,  34,  35,
                                       67, 69, 85, 86, 87, 101, 102, 103};
    return std::find(std::begin(own), std::end(own), code) != std::end(own);
}

// Quadrant mask (bit per cell pixel: 1 TL, 2 TR, 4 BL, 8 BR) a class keeps.
int KeptQuadrants(uint32_t cls) {
    switch (cls) {
    case 0: return 1;  // TL differs
    case 2: return 8;  // BR differs
    case 5: return 4;  // BL differs
    case 6: return 2;  // TR differs
    default: return 15; // splits through the cell's middle
    }
}

int QuadrantBit(int o) {
    return 1 << ((o / 4 >= 2 ? 2 : 0) + (o % 4 >= 2 ? 1 : 0));
}

// Real weights (total 1) rounded to integers totalling 50.
void Round50(const double w[16], int8_t out[16]) {
    int total = 0;
    double rest[16];
    for (int s = 0; s < 16; ++s) {
        const double v = w[s] * 50.0;
        out[s] = int8_t(vast::saturate_cast<int>(std::floor(v + 1e-9)));
        rest[s] = v - out[s];
        total += out[s];
    }
    while (total < 50) {
        const int s = int(std::max_element(rest, rest + 16) - rest);
        ++out[s];
        rest[s] = -1.0;
        ++total;
    }
}

void Directional(uint32_t m, uint32_t cls, bool own, std::array<int8_t, 16>* out, int o) {
    const double pi = std::acos(-1.0);
    const double phi = m * pi / 8.0;
    const double ex = -std::sin(phi), ey = std::cos(phi);
    const double x = 0.75 + 0.5 * (o % 4), y = 0.75 + 0.5 * (o / 4);
    double w[16] = {};
    // Linear reading at position t between samples along one line of the
    // neighbourhood; sample(k) gives the index of the k-th sample of it.
    auto read = [&](double t, double lineWeight, auto sample) {
        t = std::clamp(t, 0.0, 3.0);
        const int k0 = std::min(int(std::floor(t)), 2);
        const double f = t - k0;
        w[sample(k0)] += lineWeight * (1 - f);
        w[sample(k0 + 1)] += lineWeight * f;
    };
    if (std::fabs(ey) >= std::fabs(ex)) {
        const int r0 = int(std::floor(y));
        for (int r = r0; r <= r0 + 1; ++r) {
            const double lw = r == r0 ? (r0 + 1 - y) : (y - r0);
            read(x + (r - y) * ex / ey, lw, [r](int c) { return r * 4 + c; });
        }
    } else {
        const int c0 = int(std::floor(x));
        for (int c = c0; c <= c0 + 1; ++c) {
            const double lw = c == c0 ? (c0 + 1 - x) : (x - c0);
            read(y + (c - x) * ey / ex, lw, [c](int r) { return r * 4 + c; });
        }
    }
    if (own && (KeptQuadrants(cls) & QuadrantBit(o)) != 0) {
        for (double& v : w) {
            v *= 0.6;
        }
        w[Under(o)] += 0.4;
    }
    int8_t rounded[16];
    Round50(w, rounded);
    std::copy(rounded, rounded + 16, out->begin());
}

Weights BuildKernel(uint32_t code) {
    Weights k{};
    const uint32_t m = code & 15, cls = code >> 4;
    for (int o = 0; o < 16; ++o) {
        if (m >= 9) {
            k[o][Under(o)] = 50; // replication (also code 15)
        } else if (m == 0 || m == 8 || m == 4) {
            const auto& t = m == 4 ? kHorizontal : kDefault;
            for (const auto& term : t[o]) {
                k[o][term[0]] += term[1];
            }
        } else {
            Directional(m, cls, OwnCode(code), &k[o], o);
        }
    }
    return k;
}

// Kernels as sparse lists for the per-cell arithmetic.
struct Sparse {
    uint8_t count[16];
    uint8_t sample[16][16];
    int8_t weight[16][16];
};

const Sparse& KernelOf(uint32_t code) {
    static const std::array<Sparse, 128> table = [] {
        std::array<Sparse, 128> t{};
        for (uint32_t c = 0; c < 128; ++c) {
            const Weights k = BuildKernel(c);
            for (int o = 0; o < 16; ++o) {
                for (int s = 0; s < 16; ++s) {
                    if (k[o][s] != 0) {
                        t[c].sample[o][t[c].count[o]] = uint8_t(s);
                        t[c].weight[o][t[c].count[o]++] = k[o][s];
                    }
                }
            }
        }
        return t;
    }();
    return table[code & 127];
}

int32_t Clamp255(int64_t v) {
    return int32_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

struct Gradient {
    int32_t v, h, d;
    bool Edge(int32_t threshold) const {
        return std::abs(v) + std::abs(h) >= threshold || std::abs(d) >= threshold / 2;
    }
    bool Strong() const { return std::abs(v) + std::abs(h) >= 100 || std::abs(d) >= 50; }
};

struct Source {
    const uint8_t* data;
    size_t stride;
    uint32_t b;
    int32_t At(int64_t x, int64_t y, uint32_t c) const {
        return data[size_t(y) * stride + size_t(x) * b + c];
    }
    Gradient Cell(int64_t x, int64_t y) const {
        const uint32_t c = b == 3 ? 1 : 0;
        const int32_t tl = At(x, y, c), tr = At(x + 1, y, c), bl = At(x, y + 1, c),
                      br = At(x + 1, y + 1, c);
        return {tl + tr - bl - br, tl + bl - tr - br, tl + br - tr - bl};
    }
    // ((up + down + left + right - 4 c) k + 1024 c) >> 10, not clamped.
    int32_t Sharpened(int64_t x, int64_t y, uint32_t c, int32_t k) const {
        const int32_t v = At(x, y, c);
        const int32_t lap = At(x, y - 1, c) + At(x, y + 1, c) + At(x - 1, y, c) + At(x + 1, y, c) - 4 * v;
        return (lap * k + 1024 * v) >> 10;
    }
};

// The direction index of an edge cell with angle theta.
uint32_t DirectionIndex(const Source& src, int64_t x, int64_t y, const Gradient& g) {
    const uint32_t theta = IMG_Angle_Atan2(g.v, -g.h);
    const uint32_t sector = (theta + 0x800) >> 12;
    const bool rotated = sector == 0 || sector == 1 || sector == 7 || sector == 8;
    int64_t ref = theta;
    if (sector == 0 || sector == 1) {
        ref = (theta + 0x4000) & 0xFFFF;
    } else if (sector == 7 || sector == 8) {
        ref = (theta - 0x4000) & 0xFFFF;
    }
    struct Offset {
        int dx, dy;
    };
    static constexpr Offset kAll[] = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}};
    static constexpr Offset kSides[] = {{-1, 0}, {1, 0}};
    static constexpr Offset kUpDown[] = {{0, -1}, {0, 1}};
    const Offset* list = kAll;
    int count = 4;
    if (sector == 4) {
        list = kSides, count = 2;
    } else if (sector == 0 || sector == 8) {
        list = kUpDown, count = 2;
    }
    int64_t sum = ref, taken = 1;
    for (int i = 0; i < count; ++i) {
        const Gradient n = src.Cell(x + list[i].dx, y + list[i].dy);
        if (!n.Strong()) {
            continue;
        }
        const int64_t angle = rotated ? IMG_Angle_Atan2(n.h, n.v) : IMG_Angle_Atan2(n.v, -n.h);
        if (std::llabs(angle - ref) < (i == 0 ? 8191 : 8192)) {
            sum += angle;
            ++taken;
        }
    }
    const int64_t a = sum / taken;
    switch (sector) {
    case 2:
    case 3:
    case 5:
    case 6:
        return uint32_t((a + 2048) >> 12);
    case 4:
        if (a < 0x4000 - 1024) {
            return uint32_t(a >> 12);
        }
        if (a > 0x4000 + 1024) {
            return uint32_t((a + 4096) >> 12);
        }
        return uint32_t((a + 2048) >> 12);
    case 1:
    case 7:
        return uint32_t(((a < 0x4000 ? a + 0x8000 : a) - 0x3800) >> 12);
    default: {
        int64_t a2 = a;
        if (a >= 0x4000 - 1024) {
            a2 = a + 2048 + (a > 0x4000 + 1024 ? 2048 : 0);
        }
        return uint32_t((a2 >> 12) + (a2 < 0x4000 ? 8 : 0) - 4);
    }
    }
}

uint32_t ShapeClass(int32_t tl, int32_t tr, int32_t bl, int32_t br) {
    const int32_t mu = (tl + tr + bl + br) >> 2;
    const int pattern = (tl >= mu ? 8 : 0) | (tr >= mu ? 4 : 0) | (bl >= mu ? 2 : 0) | (br >= mu ? 1 : 0);
    switch (pattern) {
    case 7: case 8: return 0x00;
    case 5: case 10: return 0x10;
    case 1: case 14: return 0x20;
    case 6: case 9: return 0x30;
    case 3: case 12: return 0x40;
    case 2: case 13: return 0x50;
    case 4: case 11: return 0x60;
    default: return 0xFF; // 15: all four at the mean
    }
}

} // namespace

int32_t IMG_EdgeKernel_Weight(uint32_t code, uint32_t output, uint32_t sample) {
    const Sparse& k = KernelOf(code);
    int32_t w = 0;
    for (uint32_t i = 0; i < k.count[output & 15]; ++i) {
        if (k.sample[output & 15][i] == sample) {
            w += k.weight[output & 15][i];
        }
    }
    return w;
}

int IMG_Image_EdgeInterpolate(IMG_SmoothView* view, float sharpening, int32_t threshold,
                              int32_t analysisResult) {
    const uint32_t b = view->bytesPerPixel;
    if (b != 1 && b != 3) {
        return -1;
    }
    const int64_t W = view->width, H = view->height;
    if (W < 4 || H < 4) {
        return IMG_Image_Interpolate2x(view, uint32_t(2 * W), uint32_t(2 * H));
    }
    const Source src{view->source, view->bytesPerRow, b};
    const int32_t k = vast::saturate_cast<int32_t>(256.0f - 256.0f * sharpening + 0.5f);
    int32_t s;
    switch (analysisResult) {
    case 0: s = -154; break;
    case 1: s = -205; break;
    case 2: s = -614; break;
    default: s = -256; break;
    }
    if (view->sizeClass == 2) {
        s = -154;
    }

    // Baseline: the sharpened copy, enlarged bilinearly.
    uint8_t* sharp = view->sharpened;
    const size_t rowBytes = view->bytesPerRow;
    for (int64_t y = 0; y < H; ++y) {
        uint8_t* out = sharp + size_t(y) * rowBytes;
        if (y == 0 || y == H - 1) {
            std::memcpy(out, src.data + size_t(y) * rowBytes, rowBytes);
            continue;
        }
        std::memcpy(out, src.data + size_t(y) * rowBytes, b);
        std::memcpy(out + size_t(W - 1) * b, src.data + size_t(y) * rowBytes + size_t(W - 1) * b, b);
        for (int64_t x = 1; x < W - 1; ++x) {
            for (uint32_t c = 0; c < b; ++c) {
                out[size_t(x) * b + c] = uint8_t(Clamp255(src.Sharpened(x, y, c, s)));
            }
        }
    }
    const uint8_t* working = view->source;
    view->source = sharp;
    const int baseline = IMG_Image_Interpolate2x(view, uint32_t(2 * W), uint32_t(2 * H));
    view->source = working;
    if (baseline != 0) {
        return -1;
    }

    const size_t accEntries = size_t(2 * W) * b;
    for (int32_t* acc : view->accumulators) {
        std::memset(acc, 0, accEntries * sizeof(int32_t));
    }
    std::memset(view->counts[0], 0, size_t(W));
    std::memset(view->counts[1], 0, size_t(W));
    const size_t outStride = view->storedBytesPerRow;
    const bool medium = b == 3 && analysisResult == 0;

    int32_t p[3][16];
    for (int64_t y = 2; y <= H - 4; ++y) {
        uint8_t* upperCounts = view->counts[y & 1];
        uint8_t* lowerCounts = view->counts[(y + 1) & 1];
        std::memset(lowerCounts, 0, size_t(W));
        for (int64_t x = 2; x <= W - 4; ++x) {
            const Gradient g = src.Cell(x, y);
            uint32_t code;
            int32_t kk = k;
            if (g.Edge(threshold)) {
                const uint32_t ch = b == 3 ? 1 : 0;
                const uint32_t cls = ShapeClass(src.At(x, y, ch), src.At(x + 1, y, ch),
                                                src.At(x, y + 1, ch), src.At(x + 1, y + 1, ch));
                code = cls == 0xFF ? 15 : (cls | DirectionIndex(src, x, y, g));
            } else {
                if (!medium) {
                    continue;
                }
                const int32_t vh = std::abs(g.v) + std::abs(g.h), ad = std::abs(g.d);
                if (!((vh > 24 && vh < 35) || (ad >= 50 && ad <= 69))) {
                    continue;
                }
                bool quiet = true;
                for (int64_t dy = 0; dy < 2 && quiet; ++dy) {
                    for (int64_t dx = 0; dx < 2; ++dx) {
                        if (src.At(x + dx, y + dy, 2) > src.At(x + dx, y + dy, 0) + 5) {
                            quiet = false;
                            break;
                        }
                    }
                }
                for (int64_t dy = -1; dy <= 1 && quiet; ++dy) {
                    for (int64_t dx = -1; dx <= 1; ++dx) {
                        if ((dx != 0 || dy != 0) && src.Cell(x + dx, y + dy).Strong()) {
                            quiet = false;
                            break;
                        }
                    }
                }
                if (!quiet) {
                    continue;
                }
                code = 15;
                kk = -204; // the neighbourhood sharpened as for a factor of 1.8
            }
            const Sparse& kernel = KernelOf(code);
            for (uint32_t c = 0; c < b; ++c) {
                for (int i = 0; i < 4; ++i) {
                    for (int j = 0; j < 4; ++j) {
                        p[c][i * 4 + j] = src.Sharpened(x - 1 + j, y - 1 + i, c, kk);
                    }
                }
            }
            for (int o = 0; o < 16; ++o) {
                int32_t* acc = view->accumulators[(2 * y + o / 4) & 3] + size_t(2 * x + o % 4) * b;
                for (uint32_t c = 0; c < b; ++c) {
                    int32_t sum = 0;
                    for (uint32_t t = 0; t < kernel.count[o]; ++t) {
                        sum += kernel.weight[o][t] * p[c][kernel.sample[o][t]];
                    }
                    acc[c] += sum;
                }
            }
            ++upperCounts[x], ++upperCounts[x + 1], ++lowerCounts[x], ++lowerCounts[x + 1];
        }
        // Row y is complete: its pixels with a count become the mean of
        // their cells' estimates.
        for (int64_t x = 2; x <= W - 3; ++x) {
            const int32_t count = upperCounts[x];
            if (count < 1 || count > 4) {
                continue;
            }
            for (int r = 0; r < 2; ++r) {
                const int32_t* acc = view->accumulators[(2 * y + r) & 3];
                uint8_t* out = view->output + size_t(2 * y + r) * outStride;
                for (int dx = 0; dx < 2; ++dx) {
                    const size_t at = size_t(2 * x + dx) * b;
                    for (uint32_t c = 0; c < b; ++c) {
                        out[at + c] = uint8_t(Clamp255(acc[at + c] / (50 * count)));
                    }
                }
            }
        }
        std::memset(view->accumulators[(2 * y) & 3], 0, accEntries * sizeof(int32_t));
        std::memset(view->accumulators[(2 * y + 1) & 3], 0, accEntries * sizeof(int32_t));
    }
    return 0;
}
