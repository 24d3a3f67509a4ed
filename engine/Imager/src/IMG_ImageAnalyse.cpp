// Image analysis for smoothing: how strongly the image shows the 8 x 8
// block grid that block-transform compression leaves behind.
//
// A flat run is four consecutive samples a, b, c, d whose six pairwise
// differences are all below 16; its boundary excess |b - c| - (|a - b| +
// |c - d|) / 2 measures the jump between b and c against the jumps beside
// it. The phase (column of the block boundary in the 8-pixel period) with
// the largest summed excess wins; its mean excess is the base strength S.
// Colour images weigh S by how colourful, green and row-consistent they are
// (artwork and foliage imitate block edges); borderline strengths are
// confirmed on the fixed grid across both boundary directions.
#include <cmath>
#include <cstdlib>

#include "IMG_Smooth.h"

namespace {

int Abs(int v) {
    return v < 0 ? -v : v;
}

// The outer pair counts too, so a slow ramp can fail: 0, 6, 12, 18 steps by only 6, yet |a - d| is
// 18.
bool Flat(int a, int b, int c, int d) {
    return Abs(a - b) < 16 && Abs(a - c) < 16 && Abs(a - d) < 16 && Abs(b - c) < 16 &&
           Abs(b - d) < 16 && Abs(c - d) < 16;
}

struct Image {
    const uint8_t* data;
    size_t rowBytes;
    uint32_t b;
    // No bounds are checked here; the loops below keep x and y inside the raster.
    int At(uint32_t x, uint32_t y, uint32_t c) const {
        return data[size_t(y) * rowBytes + size_t(x) * b + c];
    }
    int G(uint32_t x, uint32_t y) const { return At(x, y, b == 3 ? 1 : 0); }
};

// Score of a run pair for the confirmation.
int Score(const int a[4], const int bb[4]) {
    // With bb constant, a step a = 0, 0, 15, 15 scores 15 - 45 = -30, while an alternation 0, 15,
    // 0, 15 scores 45 - 0 = 45.
    const int steps = Abs(a[0] - a[1]) + Abs(a[1] - a[2]) + Abs(a[2] - a[3]) + Abs(bb[0] - bb[1]) +
                      Abs(bb[1] - bb[2]) + Abs(bb[2] - bb[3]);
    // C division truncates toward zero.
    return steps + (-3 * (Abs(a[0] - a[2]) + Abs(a[1] - a[3]))) / 2 -
           (3 * (Abs(bb[0] - bb[2]) + Abs(bb[1] - bb[3]))) / 2;
}

} // namespace

// Returns 0 for strength p2 or more, 1 for p1 up to p2, and 2 below that or when nothing could be
// measured. strength is written only at the decision, sizeClass only on some paths, and flag is
// set but not cleared, so the caller must initialise all three.
int IMG_Image_Analyse(const uint8_t* data, uint32_t width, uint32_t rowLength, size_t rowBytes,
                      uint32_t height, float p1, float p2, float p3, uint8_t* sizeClass,
                      uint8_t* flag, float* strength, uint32_t bytesPerPixel) {
    (void)width;
    const uint64_t pixels = uint64_t(rowLength) * height;
    if (pixels >= 1228800) {
        *sizeClass = 1;
        return 2;
    }
    if (data == nullptr || (bytesPerPixel != 1 && bytesPerPixel != 3)) {
        return 2;
    }
    const Image im{data, rowBytes, bytesPerPixel};
    const bool rgb = bytesPerPixel == 3;
    const int64_t L = rowLength, H = height;

    // 2. Phase search.
    int64_t e[8] = {}, n[8] = {};
    // green2 starts at 1 so that the ratio green1 / green2 below has no zero divisor.
    int64_t colourSum = 0, green1 = 0, green2 = 1, consistency = 0, positions = 0;
    // Both forms stop at x = L - 13: for L = 100 the last column is 87, as 3 * 87 + 1 = 262 is
    // below 264.
    auto inside = [&](int64_t x) { return rgb ? x * 3 + 1 < 3 * L - 36 : x < L - 12; };
    auto green = [&](int64_t x, int64_t y) {
        const int g = im.At(uint32_t(x), uint32_t(y), 1);
        return im.At(uint32_t(x), uint32_t(y), 0) < g - 10 && im.At(uint32_t(x), uint32_t(y), 2) < g - 10;
    };
    for (int p = 0; p < 8; ++p) {
        // Reset per phase, not per row: the first flat run of a row is compared with the last one
        // found in an earlier row.
        bool havePrev = false;
        int prevC = 0;
        for (int64_t y = 1; y < H; y += 4) {
            for (int64_t x = 4 + p; inside(x); x += 8) {
                ++positions;
                const int a = im.G(uint32_t(x - 2), uint32_t(y)), b = im.G(uint32_t(x - 1), uint32_t(y));
                const int c = im.G(uint32_t(x), uint32_t(y)), d = im.G(uint32_t(x + 1), uint32_t(y));
                // Colour and green are gathered before the flatness test, so they describe the
                // sampled pixels in general and not just the flat runs.
                if (rgb) {
                    colourSum += Abs(im.At(uint32_t(x), uint32_t(y), 1) - im.At(uint32_t(x), uint32_t(y), 0)) +
                                 Abs(im.At(uint32_t(x), uint32_t(y), 1) - im.At(uint32_t(x), uint32_t(y), 2));
                    if (green(x, y)) {
                        ++green1;
                        if (green(x - 2, y)) {
                            ++green2;
                        }
                    }
                }
                if (!Flat(a, b, c, d)) {
                    continue;
                }
                ++n[p];
                // For 10, 11, 19, 20 this adds 8 - (1 + 1) / 2 = 7. A run such as 0, 10, 10, 0
                // adds -10, so a sum can become negative.
                e[p] += Abs(b - c) - (Abs(a - b) + Abs(c - d)) / 2;
                if (rgb) {
                    if (havePrev) {
                        consistency += Abs(c - prevC);
                    }
                    havePrev = true;
                    prevC = c;
                }
            }
        }
    }
    int best = 0;
    for (int p = 1; p < 8; ++p) {
        // The magnitude decides, whatever the sign, and a tie keeps the lower phase.
        if (std::llabs(e[p]) > std::llabs(e[best])) {
            best = p;
        }
    }
    const int64_t E = std::llabs(e[best]), N = n[best];
    // 3.
    if (N == 0 || positions == 0) {
        return 2;
    }
    // 4.
    double S = double(E) / double(N);
    int kind = 0;
    // 5. Colour weighting.
    if (rgb) {
        // An estimate of the positions from the size. The row count is exact, the column count is
        // not: L = 100 gives 11 columns for each phase, though phase 7 has 10.
        const double P = double((H + 2) >> 2) * double((3 * L - 26) / 24) * 8.0;
        int64_t flatRuns = 0;
        for (int64_t c : n) {
            flatRuns += c;
        }
        const double cBar = P > 0 ? colourSum / P : 0;
        const double vBar = flatRuns > 0 ? double(consistency) / double(flatRuns) : 0;
        const double gBar = P > 0 ? green1 / P : 0;
        auto lowColour = [&] { return gBar >= 0.05 ? 0.5 : 0.3; };
        double w = 1.0;
        if (cBar < 20) {
            w = lowColour();
        } else if (vBar < 10) {
            w = cBar >= 40 ? 0.7 : lowColour();
        } else if (vBar < 15) {
            w = 0.8;
        }
        // A low ratio means that green pixels mostly have a green one two columns to the left, as
        // in solid green areas. With cBar 15 and gBar 0.25 the weight becomes 0.5 * 0.3 = 0.15.
        if (double(green1) / double(green2) < 1.4) {
            if (gBar > 0.2) {
                w *= 0.3;
            } else if (gBar > 0.15 && vBar < 10) {
                w *= 0.5;
            } else if (gBar > 0.05 && vBar < 10) {
                w *= 0.7;
            }
        }
        S *= w;
        kind = w == 1.0 ? 0 : (w >= 0.5 ? 1 : 2);
    }
    // 6. Confirmation on the fixed grid.
    double A = 0, B = 0;
    // Outside this band, or for kind 2, A and B stay 0 and the adjustment below leaves S alone.
    if (S > 0.3 && S < 1.7 && kind != 2) {
        const int64_t perRow = rgb ? (3 * L - 26) / 24 : (L - 8) / 8;
        const int64_t M = ((H - 4) >> 2) * perRow;
        // Fewer than 8 rows give no sample rows here, and M is the divisor below.
        if (M <= 0) {
            return 2;
        }
        int64_t fPlus = 0, fMinus = 0, rPlus = 0, rMinus = 0, z = 0;
        auto count = [&](const int a[4], const int bb[4]) {
            if (!Flat(a[0], a[1], a[2], a[3])) {
                return;
            }
            const int s = Score(a, bb);
            const bool bFlat = Flat(bb[0], bb[1], bb[2], bb[3]);
            if (s > 20) {
                ++(bFlat ? fPlus : rPlus);
            } else if (s < -20) {
                ++(bFlat ? fMinus : rMinus);
            }
        };
        // The column runs reach from y - 2 to y + 1, hence the start at 2 and the margin at the
        // end.
        for (int64_t y = 2; y + 2 < H; y += 4) {
            for (int64_t k = 0; k < perRow && 8 * k + 9 < L; ++k) {
                const uint32_t x0 = uint32_t(8 * k + 6), yy = uint32_t(y);
                int a[4], bb[4];
                for (uint32_t i = 0; i < 4; ++i) {
                    a[i] = im.G(x0 + i, yy);
                    bb[i] = im.G(x0 + i, yy - 1);
                }
                count(a, bb);
                // The same test turned by 90 degrees: a runs down column 8k + 8 and bb down its
                // left neighbour.
                for (uint32_t i = 0; i < 4; ++i) {
                    a[i] = im.G(x0 + 2, yy - 2 + i);
                    bb[i] = im.G(x0 + 1, yy - 2 + i);
                }
                count(a, bb);
                if (rgb) {
                    auto order = [&](uint32_t x, uint32_t row, uint32_t c) {
                        return im.At(x, row, c) < im.At(x, row, 1);
                    };
                    const uint32_t l = x0 + 1, r = x0 + 2;
                    const bool across = order(l, yy, 0) != order(r, yy, 0) ||
                                        order(l, yy, 2) != order(r, yy, 2);
                    const bool down = order(r, yy, 0) != order(r, yy - 1, 0) ||
                                      order(r, yy, 2) != order(r, yy - 1, 2);
                    z += across && down ? 1 : 0;
                }
            }
        }
        const double m = double(M);
        // A product, so both signs must occur: shares of 0.04 and 0.05 give 2.0, while one missing
        // sign gives 0.
        A = (fPlus / m) * (fMinus / m) * 1000.0;
        B = (rPlus / m) * (rMinus / m) * 1000.0;
        if (rgb && z / m > 0.1) {
            A *= 2;
            B *= 2;
        }
    }
    // 7. Adjustment.
    auto cap = [](double v) { return v > 1.4 ? 1.4 : v; };
    if (kind == 0 && A > 0.2) {
        if (A + B > 2.0) {
            S = cap(S + 0.8);
        } else {
            // For S = 0.8, A = 0.9, B = 0.5 nothing is extreme and q holds, but A is above 0.7, so
            // S becomes 0.8 + 0.9 - 0.5 = 1.2.
            const bool extreme = S <= 0.4 || S >= 1.2;
            const bool q = (A <= 1 && B <= 1.5) || extreme;
            if (q && ((A <= 0.7 && B <= 0.7) || extreme)) {
                // unchanged
            } else if (q) {
                S = cap(B < A ? S + A - 0.5 : (B <= 5 * A ? S + B - 0.5 : S + B - 0.2));
            } else {
                S = cap(B < A ? S + A - 0.5 : (B > 5 * A ? S + B - 0.5 : S + B - 1));
            }
        }
    } else if (kind == 1 && A > 0.2) {
        if (!(A <= 0.7 && B <= 0.7) && S > 0.5) {
            S = cap(S + 0.5);
        }
    } else if (A < 0.2) {
        if (B > 0.7 && S > 0.75) {
            S -= 0.5;
        }
    }
    // 8. Decision.
    *strength = float(S);
    // Small images below p2 get size class 2, the others 1; at p2 or above sizeClass is left as it
    // was.
    if (S < p2) {
        *sizeClass = pixels < 19201 ? 2 : 1;
        return S < p1 ? 2 : 1;
    }
    if (pixels >= 250001 && S > p3) {
        *flag = 1;
    }
    return 0;
}
