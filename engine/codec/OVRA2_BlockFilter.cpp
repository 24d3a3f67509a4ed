// The block filter of the OVRA2 re-encoding engine and its rate model.
#include "OVRA2_BlockFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Simplifies an image in 3 by 3 blocks, one band of three lines at a time, with the line above as
// context. A block predictable from its neighbours stays as it is, one whose spread is within the
// level becomes its mean, and others are reduced to two colours. A normal pass records block costs
// and means, which let RaiseLevel flatten more of the same band, and a cost histogram, from which
// the rate model picks a higher level for the next pass. Callers either hand their own lines to
// FilterBand, or create the filter with own lines and call Run once per band.
constexpr int32_t kMaxLevelShift = 8; // at 8 every four-byte block is uniform

// Gives 0 for every level up to 1. Level 10 gives 3, so the uniform test then ignores the low
// three bits of a channel.
int32_t FloorLog2(int32_t level) {
    int32_t s = 0;
    while (level > 1) {
        level >>= 1;
        ++s;
    }
    return s;
}

int32_t Channel(uint32_t p, int c) {
    return int32_t((p >> (8 * c)) & 0xFF);
}

// The copy allows any alignment. The index may be -1, which reads the pixel in front of the line,
// so lines need a margin there.
uint32_t Load(const uint8_t* line, int32_t x) {
    uint32_t v;
    std::memcpy(&v, line + ptrdiff_t(x) * 4, 4);
    return v;
}

void Store(uint8_t* line, int32_t x, uint32_t v) {
    std::memcpy(line + ptrdiff_t(x) * 4, &v, 4);
}

// The channel an extra component occupies (-1 for none).
int ExtraChannel(const OVRA2_BlockFilter* f) {
    // Follows componentMode: 1 means channel 0 and 2 means channel 3, the same channels that
    // keepMask covers after KeepFirstByte and KeepLastByte.
    return f->componentMode == 1 ? 0 : f->componentMode == 2 ? 3 : -1;
}

// --- Padding of the last partial block --------------------------------------------------

void Pad(const OVRA2_BlockFilter* f, uint8_t* const lines[4]) {
    if (f->partialBlock == 0) {
        return;
    }
    // With width 7 the last block starts at 6 and has one real pixel, so extra is 2 and pixels 7
    // and 8 become copies of pixel 6. Copies add nothing to the block's range, though they do
    // weigh in its mean. The line buffers must have room for them.
    const int32_t extra = 3 - f->partialBlock;
    const int32_t bpp = f->bytesPerPixel == 4 ? 4 : 1;
    for (int r = 0; r < 4; ++r) {
        const uint8_t* last = lines[r] + ptrdiff_t(f->width - 1) * bpp;
        for (int32_t i = 0; i < extra; ++i) {
            std::memcpy(lines[r] + ptrdiff_t(f->width + i) * bpp, last, size_t(bpp));
        }
    }
}

// Clears what Pad wrote and also what a fill stored past the width, so each band ends with zeros
// there. It therefore has to run after the last change to the band.
void Unpad(const OVRA2_BlockFilter* f, uint8_t* const lines[4]) {
    if (f->partialBlock == 0) {
        return;
    }
    const int32_t bpp = f->bytesPerPixel == 4 ? 4 : 1;
    for (int r = 0; r < 4; ++r) {
        std::memset(lines[r] + ptrdiff_t(f->width) * bpp, 0, size_t(3 - f->partialBlock) * bpp);
    }
}

void Advance(OVRA2_BlockFilter* f) {
    // The last band may hold fewer than three real lines, so the position stops at the height:
    // with height 10 it goes 3, 6, 9, 10.
    f->linePosition = std::min(f->linePosition + 3, f->height);
}

// --- Four-byte pixels ---------------------------------------------------------------------

// The nine pixels of a block, row r (0..2 = band lines 1..3), column i.
struct Block4 {
    uint32_t p[3][3];
};

Block4 ReadBlock4(uint8_t* const lines[4], int32_t x0) {
    Block4 b;
    for (int r = 0; r < 3; ++r) {
        for (int i = 0; i < 3; ++i) {
            b.p[r][i] = Load(lines[r + 1], x0 + i);
        }
    }
    return b;
}

// Compares all four channels at once with their low bits dropped. It tests equal steps, not
// distance: at shift 3 the values 16 and 23 match, both giving 2, while 15 and 16 do not.
bool Uniform4(const Block4& b, int32_t shift) {
    const int32_t s = std::min(shift, kMaxLevelShift);
    // Clears the bits that the shift moves from one channel into the next. For a shift of 3 the
    // two terms give 0x1FE01FE0 ^ 0x00FF00FF = 0x1F1F1F1F, five bits per channel; for 0 they give
    // all ones, an exact comparison; for 8 they give 0, so everything matches.
    const uint32_t m = (0xFF00FF00u >> s) ^ 0x00FF00FFu;
    const uint32_t key = (b.p[0][0] >> s) & m;
    for (const auto& row : b.p) {
        for (uint32_t v : row) {
            if (((v >> s) & m) != key) {
                return false;
            }
        }
    }
    return true;
}

bool Exact4(const Block4& b) {
    for (const auto& row : b.p) {
        for (uint32_t v : row) {
            if (v != b.p[0][0]) {
                return false;
            }
        }
    }
    return true;
}

void Ranges4(const OVRA2_BlockFilter* f, const Block4& b, int32_t range[4]) {
    const int extra = ExtraChannel(f);
    for (int c = 0; c < 4; ++c) {
        int32_t lo = 255, hi = 0;
        for (const auto& row : b.p) {
            for (uint32_t v : row) {
                lo = std::min(lo, Channel(v, c));
                hi = std::max(hi, Channel(v, c));
            }
        }
        // Zero keeps the extra channel from deciding the maximum in Cost4, whatever its pixels
        // hold.
        range[c] = c == extra ? 0 : hi - lo;
    }
}

// Ranges of 4, 8, 40 and 0 cost 40 in mode 0, the largest, but (52 + 2) / 4 = 13 in the averaging
// mode, so one level flattens more blocks there. With an extra channel the average is over the
// other three.
int32_t Cost4(const OVRA2_BlockFilter* f, const Block4& b) {
    int32_t r[4];
    Ranges4(f, b, r);
    if (f->costMode == 0) {
        return std::max(std::max(r[0], r[1]), std::max(r[2], r[3]));
    }
    switch (f->componentMode) {
    case 1:
        return (r[1] + r[2] + r[3] + 1) / 3;
    case 2:
        return (r[0] + r[1] + r[2] + 1) / 3;
    default:
        return (r[0] + r[1] + r[2] + r[3] + 2) / 4;
    }
}

uint32_t Mean4(const OVRA2_BlockFilter* f, const Block4& b) {
    const int extra = ExtraChannel(f);
    uint32_t mean = 0;
    for (int c = 0; c < 4; ++c) {
        // The skipped channel stays 0 in the mean, which Flat4 relies on when it adds the kept
        // bits of a pixel to the colour.
        if (c == extra) {
            continue;
        }
        int32_t sum = 0;
        for (const auto& row : b.p) {
            for (uint32_t v : row) {
                sum += Channel(v, c);
            }
        }
        // Adding 4 before dividing by 9 rounds to nearest: four pixels of 10 and five of 11 sum to
        // 95 and give 11, while five of 10 and four of 11 sum to 94 and give 10.
        mean |= uint32_t((sum + 4) / 9) << (8 * c);
    }
    return mean;
}

uint32_t Flat4(uint32_t pixel, uint32_t colour, uint32_t keepMask) {
    // The sum acts as a merge because the colour has zeros under the mask. A colour with bits
    // there would carry into other channels.
    return keepMask != 0 ? (pixel & keepMask) + colour : colour;
}

void Fill4(uint8_t* const lines[4], int32_t x0, const Block4& b, uint32_t colour,
           uint32_t keepMask) {
    for (int r = 0; r < 3; ++r) {
        for (int i = 0; i < 3; ++i) {
            Store(lines[r + 1], x0 + i, Flat4(b.p[r][i], colour, keepMask));
        }
    }
}

bool Same4(uint32_t a, uint32_t b, uint32_t keepMask) {
    // Kept bits are left out, so two pixels that differ only in the kept channel count as the
    // same.
    return ((a ^ b) & ~keepMask) == 0;
}

// Whether every pixel of the block at x0 equals one of its five causal
// neighbours; `at` gives the pixel of row r (0 the line above) at x.
template <class At> bool Predictable4(At at, int32_t x0, uint32_t keepMask) {
    for (int r = 1; r <= 3; ++r) {
        // For the last pixel of a row the test reaches x0 + 4, two pixels past the block, and for
        // the first it reaches x0 - 1. Lines therefore need readable pixels on both sides, the
        // context line included.
        for (int32_t x = x0; x < x0 + 3; ++x) {
            const uint32_t v = at(r, x);
            if (!Same4(v, at(r, x - 1), keepMask) && !Same4(v, at(r - 1, x - 1), keepMask) &&
                !Same4(v, at(r - 1, x), keepMask) && !Same4(v, at(r - 1, x + 1), keepMask) &&
                !Same4(v, at(r - 1, x + 2), keepMask)) {
                return false;
            }
        }
    }
    return true;
}

// Splits the block into a low and a high group along the direction from
// `b` to `a`; membership per pixel (true: high).
void Split4(const Block4& blk, const int32_t a[4], const int32_t b[4], bool high[9]) {
    int32_t mid[4], d[4];
    for (int c = 0; c < 4; ++c) {
        // A channel where a and b are equal has d = 0 and no say in the split, which is how the
        // zeroed extra channel drops out.
        mid[c] = (a[c] + b[c] + 1) / 2;
        d[c] = a[c] - b[c];
    }
    for (int k = 0; k < 9; ++k) {
        const uint32_t v = blk.p[k / 3][k % 3];
        int64_t s = 0;
        for (int c = 0; c < 4; ++c) {
            s += int64_t(Channel(v, c) - mid[c]) * d[c];
        }
        // The sum is the pixel's offset from the midpoint projected on the direction. With one
        // channel running from 100 to 200 the midpoint is 150, so 151 is high and 150 itself is
        // low.
        high[k] = s >= 1;
    }
}

// Reduces a block above the level to two colours (or flattens it when the
// retry pass has been seen and the two colours are within the level).
void TwoColours4(const OVRA2_BlockFilter* f, uint8_t* const lines[4], int32_t x0, const Block4& blk,
                 uint32_t mean, int32_t level) {
    const int extra = ExtraChannel(f);
    int32_t a[4], b[4];
    for (int c = 0; c < 4; ++c) {
        a[c] = 0;
        b[c] = 255;
        for (const auto& row : blk.p) {
            for (uint32_t v : row) {
                a[c] = std::max(a[c], Channel(v, c));
                b[c] = std::min(b[c], Channel(v, c));
            }
        }
        if (c == extra) {
            a[c] = b[c] = 0;
        }
    }
    bool high[9];
    Split4(blk, a, b, high);
    const int highCount = int(std::count(high, high + 9, true));
    // The first split runs along the diagonal from the channel minima to the maxima, which cannot
    // separate channels that move in opposite ways. Pixels (255,0,0) and (0,0,255) both project to
    // (127 - 128) * 255 = -255, so all nine land in the low group. Taking two actual pixels as
    // ends gives a direction that separates them.
    if (highCount == 0 || highCount == 9) {
        // Reseed with the first of the pairs that lie farthest apart.
        int32_t best = -1, bi = 0, bj = 1;
        for (int i = 0; i < 9; ++i) {
            for (int j = i + 1; j < 9; ++j) {
                int32_t diff = 0;
                for (int c = 0; c < 4; ++c) {
                    if (c != extra) {
                        diff = std::max(diff, std::abs(Channel(blk.p[i / 3][i % 3], c) -
                                                       Channel(blk.p[j / 3][j % 3], c)));
                    }
                }
                // Distance is the largest channel difference. Only a strictly larger one replaces
                // the pair, so the first found wins ties, and starting from -1 makes the first
                // pair count even at distance 0.
                if (diff > best) {
                    best = diff;
                    bi = i;
                    bj = j;
                }
            }
        }
        for (int c = 0; c < 4; ++c) {
            a[c] = c == extra ? 0 : Channel(blk.p[bi / 3][bi % 3], c);
            b[c] = c == extra ? 0 : Channel(blk.p[bj / 3][bj % 3], c);
        }
        Split4(blk, a, b, high);
    }
    uint32_t colour[2] = {0, 0};
    for (int g = 0; g < 2; ++g) {
        int32_t count = 0;
        int32_t sum[4] = {0, 0, 0, 0};
        for (int k = 0; k < 9; ++k) {
            if (high[k] == (g == 1)) {
                ++count;
                for (int c = 0; c < 4; ++c) {
                    sum[c] += Channel(blk.p[k / 3][k % 3], c);
                }
            }
        }
        // The count test avoids a division by zero when a group is empty; its colour then stays 0.
        // Adding half the count rounds the group mean to nearest.
        for (int c = 0; c < 4 && count != 0; ++c) {
            if (c != extra) {
                colour[g] |= uint32_t((sum[c] + count / 2) / count) << (8 * c);
            }
        }
    }
    // FilterBand sets retrySeen on the first retry band and SetLevel leaves it set, so later
    // normal passes take this branch. The extra channel is 0 in both colours and adds nothing to
    // the distance.
    if (f->retrySeen != 0) {
        int32_t apart = 0;
        for (int c = 0; c < 4; ++c) {
            apart = std::max(apart, std::abs(Channel(colour[1], c) - Channel(colour[0], c)));
        }
        if (level >= apart) {
            Fill4(lines, x0, blk, mean, f->keepMask);
            return;
        }
    }
    // The sign test comes first because without an extra channel the shift count would be
    // negative.
    const uint32_t keep = extra < 0 ? 0 : 0xFFu << (8 * extra);
    for (int k = 0; k < 9; ++k) {
        const uint32_t v = blk.p[k / 3][k % 3];
        Store(lines[k / 3 + 1], x0 + k % 3, (colour[high[k] ? 1 : 0] & ~keep) | (v & keep));
    }
}

void Normal4(OVRA2_BlockFilter* f, uint8_t* const lines[4], int32_t level) {
    // Left neighbours as they were before the block to their left changed.
    uint32_t left[4] = {0, Load(lines[1], -1), Load(lines[2], -1), Load(lines[3], -1)};
    // Blocks are changed in place from left to right, so each one must save its original right
    // column before it is written.
    for (int32_t b = 0, x0 = 0; x0 < f->width; ++b, x0 += 3) {
        const Block4 blk = ReadBlock4(lines, x0);
        const uint32_t mean = Mean4(f, blk);
        // Stored for protected and predictable blocks too, so the entry for block b is valid
        // whenever its cost is read back.
        Store(f->blockColours, b, mean);
        const uint32_t nextLeft[4] = {0, blk.p[0][2], blk.p[1][2], blk.p[2][2]};
        // A block that starts inside the protected width is protected as a whole: a width of 4
        // covers the blocks at 0 and 3, hence pixels 0 to 5. Its cost of 0 makes RaiseLevel skip
        // it, and it is not counted in the histogram.
        if (x0 < f->protectedWidth) {
            f->blockCosts[b] = 0;
            std::copy(nextLeft, nextLeft + 4, left);
            continue;
        }
        auto at = [&](int r, int32_t x) {
            return r >= 1 && x == x0 - 1 ? left[r] : Load(lines[r], x);
        };
        int32_t cost;
        if (f->predictableTest != 0 && Predictable4(at, x0, f->keepMask)) {
            // The highest cost keeps a predictable block untouched and puts it in the top bin, so
            // RaiseLevel reaches it only at a level of 255 or more.
            cost = 255;
        } else {
            // A uniform block costs 0 even if its range is larger, and as FilterBand passes a
            // level of at least 1 it is always flattened here.
            cost = Uniform4(blk, f->uniformShift) ? 0 : Cost4(f, blk);
            if (level >= cost) {
                Fill4(lines, x0, blk, mean, f->keepMask);
            } else {
                TwoColours4(f, lines, x0, blk, mean, level);
            }
        }
        f->blockCosts[b] = uint8_t(cost);
        f->rateModel->bins[cost] += 1;
        std::copy(nextLeft, nextLeft + 4, left);
    }
}

// Works on the lines as they stand, including blocks already flattened to the left in this pass,
// and only flattens. Costs, mean colours and the histogram are not updated.
void Retry4(OVRA2_BlockFilter* f, uint8_t* const lines[4], int32_t level) {
    for (int32_t x0 = 0; x0 < f->width; x0 += 3) {
        if (x0 < f->protectedWidth) {
            continue;
        }
        auto at = [&](int r, int32_t x) { return Load(lines[r], x); };
        if (f->predictableTest != 0 && Predictable4(at, x0, f->keepMask)) {
            continue;
        }
        const Block4 blk = ReadBlock4(lines, x0);
        bool flatten;
        if (Uniform4(blk, f->uniformShift)) {
            // A block of nine identical pixels needs no writing.
            flatten = !Exact4(blk);
        } else {
            const int32_t cost = Cost4(f, blk);
            // A cost of 0 means there is nothing worth changing; one above the level stays as it
            // is rather than being split in two colours.
            flatten = cost != 0 && cost <= level;
        }
        if (flatten) {
            Fill4(lines, x0, blk, Mean4(f, blk), f->keepMask);
        }
    }
}

// --- One-byte pixels ----------------------------------------------------------------------

struct Block1 {
    int32_t p[3][3];
};

Block1 ReadBlock1(uint8_t* const lines[4], int32_t x0) {
    Block1 b;
    for (int r = 0; r < 3; ++r) {
        for (int i = 0; i < 3; ++i) {
            b.p[r][i] = lines[r + 1][x0 + i];
        }
    }
    return b;
}

bool Uniform1(const Block1& b, int32_t shift) {
    // At shift 0 only identical pixels could match, and Cost1 already gives those 0, so they are
    // left to it.
    if (shift == 0) {
        return false;
    }
    const int32_t s = std::min(shift, kMaxLevelShift);
    for (const auto& row : b.p) {
        for (int32_t v : row) {
            if ((v >> s) != (b.p[0][0] >> s)) {
                return false;
            }
        }
    }
    return true;
}

bool Exact1(const Block1& b) {
    for (const auto& row : b.p) {
        for (int32_t v : row) {
            if (v != b.p[0][0]) {
                return false;
            }
        }
    }
    return true;
}

int32_t Cost1(const Block1& b) {
    int32_t lo = 255, hi = 0;
    for (const auto& row : b.p) {
        for (int32_t v : row) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    return hi - lo;
}

int32_t Mean1(const Block1& b) {
    int32_t sum = 0;
    for (const auto& row : b.p) {
        for (int32_t v : row) {
            sum += v;
        }
    }
    return (sum + 4) / 9;
}

void Fill1(uint8_t* const lines[4], int32_t x0, const Block1& b, int32_t colour, uint32_t keep) {
    for (int r = 0; r < 3; ++r) {
        for (int i = 0; i < 3; ++i) {
            lines[r + 1][x0 + i] =
                uint8_t(keep != 0 ? (b.p[r][i] & int32_t(keep)) + colour : colour);
        }
    }
}

template <class At> bool Predictable1(At at, int32_t x0) {
    for (int r = 1; r <= 3; ++r) {
        for (int32_t x = x0; x < x0 + 3; ++x) {
            const int32_t v = at(r, x);
            if (v != at(r, x - 1) && v != at(r - 1, x - 1) && v != at(r - 1, x) &&
                v != at(r - 1, x + 1) && v != at(r - 1, x + 2)) {
                return false;
            }
        }
    }
    return true;
}

void TwoColours1(const OVRA2_BlockFilter* f, uint8_t* const lines[4], int32_t x0, const Block1& b,
                 int32_t mean, int32_t level) {
    int32_t sum[2] = {0, 0}, count[2] = {0, 0};
    for (const auto& row : b.p) {
        for (int32_t v : row) {
            // The rounded mean can equal the block's maximum: eight pixels of 12 and one of 10 sum
            // to 106 and give 12, so no pixel lies above it. The high colour is then 0 but no
            // pixel picks it, and the low colour comes out as 12.
            const int g = v > mean ? 1 : 0;
            sum[g] += v;
            ++count[g];
        }
    }
    int32_t colour[2];
    for (int g = 0; g < 2; ++g) {
        colour[g] = count[g] != 0 ? (sum[g] + count[g] / 2) / count[g] : 0;
    }
    if (f->retrySeen != 0 && level >= colour[1] - colour[0]) {
        Fill1(lines, x0, b, mean, 0);
        return;
    }
    for (int r = 0; r < 3; ++r) {
        for (int i = 0; i < 3; ++i) {
            lines[r + 1][x0 + i] = uint8_t(colour[b.p[r][i] > mean ? 1 : 0]);
        }
    }
}

// Follows the same steps as Normal4: the original right column of each block is saved before
// writing, protected blocks get cost 0 and stay out of the histogram, and predictable ones get
// 255.
void Normal1(OVRA2_BlockFilter* f, uint8_t* const lines[4], int32_t level) {
    const uint32_t keep = f->keepMask & 0xFF;
    int32_t left[4] = {0, lines[1][-1], lines[2][-1], lines[3][-1]};
    for (int32_t b = 0, x0 = 0; x0 < f->width; ++b, x0 += 3) {
        const Block1 blk = ReadBlock1(lines, x0);
        const int32_t mean = Mean1(blk);
        f->blockColours[b] = uint8_t(mean);
        const int32_t nextLeft[4] = {0, blk.p[0][2], blk.p[1][2], blk.p[2][2]};
        if (x0 < f->protectedWidth) {
            f->blockCosts[b] = 0;
            std::copy(nextLeft, nextLeft + 4, left);
            continue;
        }
        auto at = [&](int r, int32_t x) -> int32_t {
            return r >= 1 && x == x0 - 1 ? left[r] : lines[r][x];
        };
        int32_t cost;
        if (f->predictableTest != 0 && Predictable1(at, x0)) {
            cost = 255;
        } else {
            cost = Uniform1(blk, f->uniformShift) ? 0 : Cost1(blk);
            if (level >= cost) {
                Fill1(lines, x0, blk, mean, keep);
            } else {
                TwoColours1(f, lines, x0, blk, mean, level);
            }
        }
        f->blockCosts[b] = uint8_t(cost);
        f->rateModel->bins[cost] += 1;
        std::copy(nextLeft, nextLeft + 4, left);
    }
}

// Like Retry4, reads neighbours as already changed in this pass and records neither costs nor
// colours.
void Retry1(OVRA2_BlockFilter* f, uint8_t* const lines[4], int32_t level) {
    for (int32_t x0 = 0; x0 < f->width; x0 += 3) {
        if (x0 < f->protectedWidth) {
            continue;
        }
        auto at = [&](int r, int32_t x) -> int32_t { return lines[r][x]; };
        if (f->predictableTest != 0 && Predictable1(at, x0)) {
            continue;
        }
        const Block1 blk = ReadBlock1(lines, x0);
        bool flatten;
        if (Uniform1(blk, f->uniformShift)) {
            flatten = !Exact1(blk);
        } else {
            const int32_t cost = Cost1(blk);
            flatten = cost != 0 && cost <= level;
        }
        if (flatten) {
            Fill1(lines, x0, blk, Mean1(blk), 0);
        }
    }
}

int32_t BlockCount(int32_t width) {
    // Enough for a partial last block: width 7 needs the 3 it gives, and width 6 gets one spare
    // entry.
    return width / 3 + 1;
}

// Bytes of the five padded lines of a stand-alone filter.
size_t OwnLinesBytes(int32_t width, int32_t bpp) {
    return size_t(5) * size_t(width + 64) * size_t(bpp);
}

} // namespace

// Converting a double outside the int32 range is undefined in C++, so such values are clamped to
// the nearest limit, and infinities and NaN become 0. Other values are truncated toward zero.
int32_t OVRA2_ToInt(double value) {
    if (!std::isfinite(value)) {
        return 0;
    }
    if (value >= 2147483647.0) {
        return INT32_MAX;
    }
    if (value <= -2147483648.0) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}

// --- Rate model ---------------------------------------------------------------------------

OVRA2_RateModel* OVRA2_RateModel_Create(OVRA2_AllocFn alloc, void* allocContext) {
    ovra::Allocator a;
    a.set(alloc, allocContext, nullptr, nullptr);
    auto* m = static_cast<OVRA2_RateModel*>(a.allocate(sizeof(OVRA2_RateModel)));
    if (m == nullptr) {
        return nullptr;
    }
    // Zeroing empties the histogram and sets the pass count to 0, which makes NextLevel use the
    // slope for its first estimate.
    std::memset(m, 0, sizeof *m);
    m->slope = 9.0;
    return m;
}

OVRA2_RateModel* OVRA2_RateModel_CreateDefault() {
    return OVRA2_RateModel_Create(nullptr, nullptr);
}

// The model does not record how it was allocated, so the caller has to pass functions that match
// those given at creation.
int32_t OVRA2_RateModel_Destroy(OVRA2_RateModel* model, OVRA2_AllocFn alloc, void* allocContext,
                                OVRA2_FreeFn free, void* freeContext) {
    ovra::Allocator a;
    a.set(alloc, allocContext, free, freeContext);
    a.release(model);
    return 0;
}

void OVRA2_RateModel_DestroyDefault(OVRA2_RateModel* model) {
    OVRA2_RateModel_Destroy(model, nullptr, nullptr, nullptr, nullptr);
}

// Clears only the counts. Slope, pass count and history stay, because NextLevel compares passes
// with one another.
void OVRA2_RateModel_Reset(OVRA2_RateModel* model) {
    std::fill(model->bins, model->bins + OVRA2_RATE_BINS, 0);
}

void OVRA2_RateModel_SetSlope(OVRA2_RateModel* model, double slope) {
    model->slope = slope;
}

// Counts blocks with a cost strictly below the level. Levels past the last bin are cut to the bin
// count, so passing OVRA2_RATE_BINS yields the total.
int64_t OVRA2_RateModel_CountBelow(const OVRA2_RateModel* model, int32_t level) {
    int64_t n = 0;
    for (int32_t c = 0; c < std::min(level, OVRA2_RATE_BINS); ++c) {
        n += model->bins[c];
    }
    return n;
}

// Finds the highest level with no more than count blocks below it. With bins 5, 3 and 4 a count of
// 6 gives 1: five blocks lie below level 1 and eight below level 2. A negative count gives 0, and
// a count no smaller than the total gives OVRA2_RATE_BINS.
int32_t OVRA2_RateModel_LevelForCount(const OVRA2_RateModel* model, int64_t count) {
    int64_t n = 0;
    for (int32_t c = 0; c < OVRA2_RATE_BINS; ++c) {
        n += model->bins[c];
        if (n > count) {
            return c;
        }
    }
    return OVRA2_RATE_BINS;
}

int32_t OVRA2_RateModel_NextLevel(OVRA2_RateModel* model, int32_t level, double achieved,
                                  double target) {
    // Taken before the pass count goes up, this is the slot of the pass before this one in the
    // ring of four. On the first pass it points at an empty slot, which the slope branch never
    // reads.
    const int32_t previous = (model->passCount + 3) % 4;
    model->history[model->passCount % 4] = {level, achieved};
    model->passCount += 1;
    const int64_t total = OVRA2_RateModel_CountBelow(model, OVRA2_RATE_BINS);
    auto above = [&](int32_t l) { return total - OVRA2_RateModel_CountBelow(model, l); };
    int32_t d;
    if (model->passCount == 1) {
        // d is the change in the number of blocks at or above the level. With slope 9, 1000
        // blocks, 6.0 achieved and a target of 1.5, it is -4.5 / 9 * 1000 = -500.
        d = OVRA2_ToInt((target - achieved) / model->slope * double(total));
    } else {
        const OVRA2_RateEntry& p = model->history[previous];
        const double step = p.bits - achieved;
        if (!(step != 0.0) || !std::isfinite(step)) {
            // Two passes at the same rate give no secant: one level up.
            return level + 1;
        }
        // The last two passes show how many blocks one unit of rate is worth. If level 4 gave 3.0
        // with 600 blocks at or above it, and level 8 gave 2.0 with 400, a target of 1.5 asks for
        // 200 / 1.0 * -0.5 = -100 blocks.
        d = OVRA2_ToInt(double(above(p.level) - above(level)) / step * (target - achieved));
    }
    // Turns the wanted number of blocks at or above the level into a number below it. For 1000
    // blocks with 400 above and d = -100, k is 1000 - 300 = 700. The 64-bit sum cannot overflow
    // when d was clamped.
    const int64_t k = total - (int64_t(d) + above(level));
    const int32_t next = OVRA2_RateModel_LevelForCount(model, k);
    // The level rises by at least one each time, even if the estimate asks for the same or a lower
    // one, so repeated passes make progress.
    return next > level ? next : level + 1;
}

void OVRA2_RateModel_Dump(const OVRA2_RateModel* model, FILE* out) {
    for (int32_t c = OVRA2_RATE_BINS - 1; c >= 0; --c) {
        std::fprintf(out, "%d,%d\n", c, model->bins[c]);
    }
}

// --- Block filter -------------------------------------------------------------------------

int32_t OVRA2_BlockFilter_GetMemorySize(int32_t width, int32_t bytesPerPixel, int32_t ownLines) {
    // The width limit keeps the total within int32: five lines of 2^24 + 64 pixels at four bytes
    // come to about 336 million bytes. A result of 0 marks bad arguments, and Create relies on
    // that as its own check.
    if (width < 1 || width > (1 << 24) || bytesPerPixel < 1 || bytesPerPixel > 4) {
        return 0;
    }
    const size_t blocks = size_t(BlockCount(width));
    size_t total = ovra::block_bytes(sizeof(OVRA2_BlockFilter)) +
                   ovra::block_bytes(sizeof(OVRA2_RateModel)) + ovra::block_bytes(blocks) +
                   ovra::block_bytes(blocks * size_t(bytesPerPixel));
    if (ownLines != 0) {
        total += ovra::block_bytes(OwnLinesBytes(width, bytesPerPixel));
    }
    return int32_t(total);
}

OVRA2_BlockFilter* OVRA2_BlockFilter_Create(int32_t width, int32_t height, int32_t bytesPerPixel,
                                            int32_t level, int32_t, int32_t costMode,
                                            int32_t predictableTest, int32_t modeFlag,
                                            int32_t ownLines, OVRA2_AllocFn alloc,
                                            void* allocContext, OVRA2_FreeFn free,
                                            void* freeContext) {
    if (OVRA2_BlockFilter_GetMemorySize(width, bytesPerPixel, ownLines) == 0 || height < 0) {
        return nullptr;
    }
    ovra::Allocator a;
    a.set(alloc, allocContext, free, freeContext);
    auto* f = static_cast<OVRA2_BlockFilter*>(a.allocate(sizeof(OVRA2_BlockFilter)));
    if (f == nullptr) {
        return nullptr;
    }
    // Clears all pointers, so that if a later allocation fails Destroy finds null in the fields
    // not yet filled.
    std::memset(static_cast<void*>(f), 0, sizeof *f);
    f->allocator = a;
    f->width = width;
    f->lineBytes = width * bytesPerPixel;
    f->height = height;
    f->paddedLineBytes = (width + 64) * bytesPerPixel;
    f->bytesPerPixel = bytesPerPixel;
    f->costMode = costMode;
    f->predictableTest = predictableTest;
    f->level = level;
    f->uniformShift = FloorLog2(level);
    f->partialBlock = width % 3;
    f->rateModel = OVRA2_RateModel_Create(alloc, allocContext);
    bool ok = f->rateModel != nullptr;
    if (ok) {
        // modeFlag has no effect other than this choice of slope. The smaller slope makes the
        // first estimate of NextLevel move further for the same rate gap.
        OVRA2_RateModel_SetSlope(f->rateModel, modeFlag != 0 ? 6.0 : 9.0);
    }
    if (ok && ownLines != 0) {
        f->ownLines = static_cast<uint8_t*>(a.allocate(OwnLinesBytes(width, bytesPerPixel)));
        ok = f->ownLines != nullptr;
        if (ok) {
            std::memset(f->ownLines, 0, OwnLinesBytes(width, bytesPerPixel));
            for (int i = 0; i < 5; ++i) {
                // Each line starts 32 pixels into its slot of width + 64, leaving 32 zeroed pixels
                // on either side for padding and for neighbours outside the page.
                f->ringLines[i] =
                    f->ownLines + ptrdiff_t(i) * f->paddedLineBytes + 32 * bytesPerPixel;
            }
        }
    }
    const size_t blocks = size_t(BlockCount(width));
    if (ok) {
        f->blockCosts = static_cast<uint8_t*>(a.allocate(blocks));
        ok = f->blockCosts != nullptr;
    }
    if (ok) {
        f->blockColours = static_cast<uint8_t*>(a.allocate(blocks * size_t(bytesPerPixel)));
        ok = f->blockColours != nullptr;
    }
    if (!ok) {
        OVRA2_BlockFilter_Destroy(f);
        return nullptr;
    }
    std::memset(f->blockCosts, 0, blocks);
    std::memset(f->blockColours, 0, blocks * size_t(bytesPerPixel));
    return f;
}

OVRA2_BlockFilter* OVRA2_BlockFilter_CreateDefault(int32_t width, int32_t height,
                                                   int32_t bytesPerPixel, int32_t level,
                                                   int32_t ignored, int32_t costMode,
                                                   int32_t predictableTest, int32_t modeFlag,
                                                   int32_t ownLines) {
    return OVRA2_BlockFilter_Create(width, height, bytesPerPixel, level, ignored, costMode,
                                    predictableTest, modeFlag, ownLines, nullptr, nullptr, nullptr,
                                    nullptr);
}

int32_t OVRA2_BlockFilter_Destroy(OVRA2_BlockFilter* f) {
    if (f == nullptr) {
        return 0;
    }
    // Copied out first because the filter that holds the allocator is itself released last.
    const ovra::Allocator a = f->allocator;
    a.release(f->ownLines);
    a.release(f->blockCosts);
    a.release(f->blockColours);
    a.release(f->rateModel);
    a.release(f);
    return 0;
}

void OVRA2_BlockFilter_SetLevel(OVRA2_BlockFilter* f, int32_t level, int32_t predictable) {
    f->uniformShift = FloorLog2(f->level);
    f->level = level;
    f->linePosition = 0;
    f->linesIn = 0;
    f->linesOut = 0;
    f->bandOut = 0;
    f->predictableTest = predictable;
    if (f->ownLines != nullptr) {
        // The first band of the new pass again sees zeros as the line above, and it does not
        // matter in which order Run left the ring pointers.
        std::memset(f->ownLines, 0, OwnLinesBytes(f->width, f->bytesPerPixel));
    }
    // Counts start afresh for the pass, so NextLevel must be called before SetLevel to see those
    // of the finished one.
    OVRA2_RateModel_Reset(f->rateModel);
}

void OVRA2_BlockFilter_FilterBand(OVRA2_BlockFilter* f, uint8_t* const lines[4], int32_t retry) {
    // A level of 0 or less acts as 1, so blocks of cost 0 or 1 are always flattened.
    const int32_t level = std::max(f->level, 1);
    Pad(f, lines);
    if (retry != 0) {
        f->retrySeen = 1;
        if (f->bytesPerPixel == 4) {
            Retry4(f, lines, level);
        } else {
            Retry1(f, lines, level);
        }
    } else if (f->bytesPerPixel == 4) {
        Normal4(f, lines, level);
    } else {
        Normal1(f, lines, level);
    }
    Unpad(f, lines);
    Advance(f);
}

// Works on the band last given to a normal FilterBand call, whose costs and colours are still
// stored; the next band overwrites them. The histogram keeps the costs as first measured.
void OVRA2_BlockFilter_RaiseLevel(OVRA2_BlockFilter* f, uint8_t* const lines[4], int32_t level) {
    for (int32_t b = 0, x0 = 0; x0 < f->width; ++b, x0 += 3) {
        const int32_t cost = f->blockCosts[b];
        // Cost 0 covers blocks that are protected, uniform or already raised. Blocks flattened
        // earlier with a cost of 1 or more are filled again with the same stored colour, which
        // changes nothing.
        if (cost < 1 || cost > level) {
            continue;
        }
        if (f->bytesPerPixel == 4) {
            Fill4(lines, x0, ReadBlock4(lines, x0), Load(f->blockColours, b), f->keepMask);
        } else {
            Fill1(lines, x0, ReadBlock1(lines, x0), f->blockColours[b], f->keepMask & 0xFF);
        }
        f->blockCosts[b] = 0;
    }
    Unpad(f, lines);
}

int32_t OVRA2_BlockFilter_NextLevel(OVRA2_BlockFilter* f, int32_t level, double achieved,
                                    double target) {
    const int32_t next = OVRA2_RateModel_NextLevel(f->rateModel, level, achieved, target);
    // Costs end at 255, so levels this high leave no further block to flatten. The level is still
    // returned; the failure shows only through GetError.
    if (next > 256) {
        f->error = -3;
    }
    return next;
}

int32_t OVRA2_BlockFilter_GetError(const OVRA2_BlockFilter* f) {
    return f->error;
}

void OVRA2_BlockFilter_SetProtectedWidth(OVRA2_BlockFilter* f, int32_t bytes) {
    const int32_t bpp = f->bytesPerPixel;
    // Rounds up to whole pixels, so 13 bytes at four per pixel protect 4. The 64-bit sum avoids
    // overflow for large byte counts.
    f->protectedWidth = bytes <= 0 ? 0 : int32_t((int64_t(bytes) + bpp - 1) / bpp);
}

void OVRA2_BlockFilter_KeepFirstByte(OVRA2_BlockFilter* f) {
    f->componentMode = 1;
    f->keepMask = 0x000000FFu;
}

void OVRA2_BlockFilter_KeepLastByte(OVRA2_BlockFilter* f) {
    f->componentMode = 2;
    f->keepMask = 0xFF000000u;
}

void OVRA2_BlockFilter_SetLineSource(OVRA2_BlockFilter* f, OVRA2_LineFn source, void* context) {
    f->lineSource = source;
    f->lineSourceContext = context;
}

void OVRA2_BlockFilter_SetLineSink(OVRA2_BlockFilter* f, OVRA2_LineFn sink, void* context) {
    f->lineSink = sink;
    f->lineSinkContext = context;
}

namespace {

// Stand-alone: gives band lines 1..3 of the ring to the sink while lines of
// the page remain.
void WriteBand(OVRA2_BlockFilter* f) {
    // Remembers where this band began in the output so that RunRaise can send the same lines
    // again.
    f->bandOut = f->linesOut;
    for (int i = 1; i <= 3 && f->linesOut < f->height; ++i) {
        if (f->lineSink == nullptr ||
            f->lineSink(f->ringLines[i], f->lineBytes, f->lineSinkContext) != f->lineBytes) {
            f->error = -2;
            return;
        }
        ++f->linesOut;
    }
}

} // namespace

// An error is kept: once one is set the read loop does not start and every later call returns it
// without touching a line.
int32_t OVRA2_BlockFilter_Run(OVRA2_BlockFilter* f) {
    if (f->ownLines == nullptr) {
        f->error = -1;
        return f->error;
    }
    for (int i = 1; i <= 3 && f->error == 0; ++i) {
        if (f->linesIn < f->height) {
            if (f->lineSource == nullptr || f->lineSource(f->ringLines[i], f->lineBytes,
                                                          f->lineSourceContext) != f->lineBytes) {
                f->error = -1;
            }
            ++f->linesIn;
        } else {
            // Fills a short last band by repeating the line above. With height 10 the fourth band
            // holds one real line and two copies, and WriteBand sends only the real one.
            std::memcpy(f->ringLines[i], f->ringLines[i - 1], size_t(f->lineBytes));
        }
    }
    if (f->error != 0) {
        return f->error;
    }
    std::swap(f->ringLines[0], f->ringLines[4]);
    std::memcpy(f->ringLines[4], f->ringLines[3], size_t(f->lineBytes));
    OVRA2_BlockFilter_FilterBand(f, f->ringLines, 0);
    WriteBand(f);
    return f->error;
}

void OVRA2_BlockFilter_RunRaise(OVRA2_BlockFilter* f, int32_t level) {
    if (f->ownLines == nullptr) {
        return;
    }
    // Steps the output count back to the start of the band, so the sink receives these lines a
    // second time and has to replace the first set. It must be called before the next Run, which
    // reads new lines into the ring.
    f->linesOut = f->bandOut;
    OVRA2_BlockFilter_RaiseLevel(f, f->ringLines, level);
    WriteBand(f);
}

void OVRA2_BlockFilter_DumpHistogram(const OVRA2_BlockFilter* f, FILE* out) {
    OVRA2_RateModel_Dump(f->rateModel, out);
}

int32_t OVRA2_BlockFilter_GetLinePosition(const OVRA2_BlockFilter* f) {
    return f->linePosition;
}

uint32_t OVRA2_TwoColourPixel(uint32_t pixel, const int32_t reference[4], const int32_t weight[4],
                              uint32_t a, uint32_t b) {
    int64_t s = 0;
    for (int c = 0; c < 4; ++c) {
        s += int64_t(Channel(pixel, c) - reference[c]) * weight[c];
    }
    // The same projection rule as in Split4, with ties going to b. All four channels are summed,
    // so a caller leaves one out by giving it weight 0.
    return s > 0 ? a : b;
}
