// Block smoothing pass: runs over the working copy when the analysis finds
// an evident 8 x 8 block grid. It works on luma (or grey) only, in
// overlapping 2 x 2 cells with a 4 x 4 window around each: cells with
// moderate structure are replaced by a least-squares fit of the window's
// 2 x 2 block sums (or a contrast-shaped form of that fit), noisy cells are
// flattened to their mean, the rest pass unchanged; every sample ends as the
// mean of the four proposals of the cells that contain it.
//
// Rows are handled in a window of four luma rows (upper context, the two
// cell rows, lower context) and two accumulator rows; a row is written back
// as soon as both cell-row pairs that contain it are done.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "IMG_Smooth.h"

namespace {

int32_t Clamp(int64_t v) {
    return int32_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// (x, y, z) changes direction when (y < z) differs from (x < y).
bool Turns(int32_t x, int32_t y, int32_t z) {
    return (y < z) != (x < y);
}

// Changes of direction going once around four values.
int CycleTurns(int32_t a, int32_t b, int32_t c, int32_t d) {
    return int(Turns(a, b, c)) + int(Turns(b, c, d)) + int(Turns(c, d, a)) + int(Turns(d, a, b));
}

struct Window {
    const int32_t* r[4];
    int32_t at(int row, int64_t col) const { return r[row][col]; }
};

// The least-squares fit of the cell samples against the window's 2 x 2
// block sums. The products reach about 1.7e10: 64 bits, C's truncating
// division.
void Fit(const Window& w, int64_t j, int64_t out[4]) {
    const int64_t c0 = j - 1;
    auto sum = [&](int row, int64_t col) {
        return int64_t(w.at(row, col)) + w.at(row, col + 1) + w.at(row + 1, col) +
               w.at(row + 1, col + 1);
    };
    const int64_t s[4] = {sum(0, c0), sum(0, c0 + 2), sum(2, c0), sum(2, c0 + 2)};
    const int64_t v[4] = {w.at(1, j), w.at(1, j + 1), w.at(2, j), w.at(2, j + 1)};
    const int64_t S = s[0] + s[1] + s[2] + s[3];
    int64_t V = 4 * (s[0] * s[0] + s[1] * s[1] + s[2] * s[2] + s[3] * s[3]) - S * S;
    if (V <= 0) {
        V = 1;
    }
    const int64_t sv = v[0] + v[1] + v[2] + v[3];
    const int64_t C = 4 * (v[0] * s[0] + v[1] * s[1] + v[2] * s[2] + v[3] * s[3]) - S * sv;
    const int64_t beta = (V * sv - S * C) >> 2;
    for (int k = 0; k < 4; ++k) {
        out[k] = (C * s[k] + beta) / V;
    }
}

// The fit with its contrast shaped by a cubic around the middle of its range.
void ShapedFit(const Window& w, int64_t j, int64_t out[4]) {
    Fit(w, j, out);
    const int64_t lo = *std::min_element(out, out + 4), hi = *std::max_element(out, out + 4);
    if (hi - lo <= 1) {
        return;
    }
    const int64_t F = (hi - lo) * (hi - lo) / 4, m = (lo + hi) / 2;
    for (int k = 0; k < 4; ++k) {
        const int64_t t = out[k] - m;
        out[k] = out[k] + 2 * t * (F - t * t) / F;
    }
}

// The four proposals of the cell at column j of the window's cell rows.
void Propose(const Window& w, int64_t j, int64_t tau, bool strong, uint8_t flag, int64_t out[4]) {
    const int32_t tl = w.at(1, j), tr = w.at(1, j + 1), bl = w.at(2, j), br = w.at(2, j + 1);
    out[0] = tl, out[1] = tr, out[2] = bl, out[3] = br;
    const int64_t a = std::abs(tl - tr) + std::abs(bl - br) + std::abs(tl - bl) + std::abs(tr - br);
    auto R = [&](int row, int col) { return w.at(row, j - 1 + col); };
    auto C = [&](int col, int row) { return w.at(row, j - 1 + col); };
    int osc = 0, strongOsc = 0;
    for (int row = 1; row <= 2; ++row) {
        osc += int(Turns(R(row, 0), R(row, 1), R(row, 3))) + int(Turns(R(row, 0), R(row, 2), R(row, 3)));
        strongOsc += int(Turns(R(row, 0), R(row, 1), R(row, 2))) +
                     int(Turns(R(row, 1), R(row, 2), R(row, 3)));
    }
    for (int col = 1; col <= 2; ++col) {
        osc += int(Turns(C(col, 0), C(col, 1), C(col, 3))) + int(Turns(C(col, 0), C(col, 2), C(col, 3)));
        strongOsc += int(Turns(C(col, 0), C(col, 1), C(col, 2))) +
                     int(Turns(C(col, 1), C(col, 2), C(col, 3)));
    }
    const bool oscillating = osc >= 2, stronglyOscillating = strongOsc >= 5;
    auto ridge = [&] {
        const int32_t c00 = R(0, 0), c03 = R(0, 3), c33 = R(3, 3), c30 = R(3, 0);
        const int32_t steps = std::abs(c03 - c00) + std::abs(c33 - c03) + std::abs(c30 - c33) +
                              std::abs(c00 - c30);
        return CycleTurns(c00, c03, c33, c30) == 2 && steps > 59 &&
               CycleTurns(tl, tr, br, bl) == 2;
    };
    auto mean = [&] {
        const int64_t m = (int64_t(tl) + tr + bl + br) >> 2;
        out[0] = out[1] = out[2] = out[3] = m;
    };
    auto structured = [&](bool meanWhenOscillating) {
        if (a > 100 && ridge()) {
            if (a <= 120) {
                Fit(w, j, out);
            } else {
                ShapedFit(w, j, out);
            }
        } else if (meanWhenOscillating && stronglyOscillating) {
            mean();
        }
    };
    if (flag == 0) {
        if (a > 34 && (a <= tau || !oscillating)) {
            structured(strong);
        }
    } else {
        if (a > tau && oscillating) {
            return;
        }
        if (a > 24) {
            structured(true);
        } else {
            mean();
        }
    }
}

} // namespace

void IMG_BlockSmooth_ToRowForm(uint8_t* pixel, int32_t* luma) {
    const int32_t c0 = pixel[0], c1 = pixel[1], c2 = pixel[2];
    *luma = (c0 + 2 * c1 + c2) >> 2;
    pixel[0] = uint8_t((c2 - c1 + 256) >> 1);
    pixel[1] = uint8_t((c0 - c1 + 256) >> 1);
}

void IMG_BlockSmooth_FromRowForm(uint8_t* pixel, int32_t luma) {
    const int32_t a = 2 * pixel[1] - 256, b = 2 * pixel[0] - 256;
    const int32_t g = luma - (a + b) / 4;
    pixel[0] = uint8_t(Clamp(a + g));
    pixel[1] = uint8_t(Clamp(g));
    pixel[2] = uint8_t(Clamp(b + g));
}

int IMG_Image_BlockSmooth(IMG_SmoothView* view) {
    const int64_t W = view->width, H = view->height;
    if (W < 161 || H < 11) {
        view->sizeClass = 2;
        return 0;
    }
    const int64_t area = W * H;
    view->sizeClass = area > 76800 ? 0 : (area > 19200 ? 1 : 2);
    const bool rgb = view->bytesPerPixel == 3;
    const int64_t tau = area / 3545 + 38;
    const bool strong = view->strength > 1.2f;
    uint8_t* data = view->workingCopy;
    const size_t stride = view->bytesPerRow;

    // Luma of row y; rows that cells change are put into row form in place.
    auto load = [&](int64_t y, int32_t* luma) {
        uint8_t* row = data + size_t(y) * stride;
        const bool changes = y > 0 && y < H - 1;
        for (int64_t x = 0; x < W; ++x) {
            if (!rgb) {
                luma[x] = row[x];
            } else if (changes) {
                IMG_BlockSmooth_ToRowForm(row + 3 * x, &luma[x]);
            } else {
                luma[x] = (row[3 * x] + 2 * row[3 * x + 1] + row[3 * x + 2]) >> 2;
            }
        }
    };
    // Cells covering column x (0, 1 or 2) and cell-row pairs covering row y.
    auto cellsAcross = [&](int64_t x) {
        return int(x - 1 >= 1 && x - 1 <= W - 3) + int(x >= 1 && x <= W - 3);
    };
    auto pairsDown = [&](int64_t y) { return int(y - 1 >= 1 && y - 1 <= H - 3) + int(y >= 1 && y <= H - 3); };
    // Row y is final: the four proposals' mean, a missing cell proposing the
    // unchanged value.
    auto finish = [&](int64_t y, const int32_t* luma, const int32_t* sums) {
        uint8_t* row = data + size_t(y) * stride;
        const int pairs = pairsDown(y);
        for (int64_t x = 0; x < W; ++x) {
            const int missing = 4 - pairs * cellsAcross(x);
            const int64_t v = (int64_t(sums[x]) + int64_t(missing) * luma[x]) / 4;
            if (rgb) {
                IMG_BlockSmooth_FromRowForm(row + 3 * x, int32_t(v));
            } else {
                row[x] = uint8_t(Clamp(v));
            }
        }
    };

    int32_t* ring[4] = {view->lumaRows[0], view->lumaRows[1], view->lumaRows[2], view->lumaRows[3]};
    int32_t* upper = view->blockSums[0];
    int32_t* lower = view->blockSums[1];
    std::memset(upper, 0, size_t(W) * sizeof(int32_t));
    std::memset(lower, 0, size_t(W) * sizeof(int32_t));
    load(0, ring[0]);
    load(1, ring[1]);
    load(2, ring[2]);
    for (int64_t y = 1; y <= H - 3; ++y) {
        load(y + 2, ring[3]);
        const Window w{{ring[0], ring[1], ring[2], ring[3]}};
        for (int64_t j = 1; j <= W - 3; ++j) {
            int64_t p[4];
            Propose(w, j, tau, strong, view->analysisFlag, p);
            upper[j] += int32_t(p[0]);
            upper[j + 1] += int32_t(p[1]);
            lower[j] += int32_t(p[2]);
            lower[j + 1] += int32_t(p[3]);
        }
        finish(y, ring[1], upper);
        std::swap(upper, lower);
        std::memset(lower, 0, size_t(W) * sizeof(int32_t));
        int32_t* first = ring[0];
        ring[0] = ring[1], ring[1] = ring[2], ring[2] = ring[3], ring[3] = first;
    }
    // The last changed row has only the pair above it.
    finish(H - 2, ring[1], upper);
    return 0;
}
