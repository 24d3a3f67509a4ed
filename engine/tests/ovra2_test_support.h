// A reference of the OVRA2 block filter written from its rules (four-byte
// pixels: the normal and the retry kernel, the predictable-block test, the
// uniform shift, the partial last block, the protected width), and the
// bands of a page as the engine's passes build them, so that whole passes
// can be checked against it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace ovra2_test {

// Four padded lines of `width` pixels (room for 32 pixels either side).
struct Band {
    int32_t width;
    std::vector<uint32_t> store;
    explicit Band(int32_t w) : width(w), store(size_t(4) * size_t(w + 64), 0) {}
    uint32_t* Line(int r) { return store.data() + size_t(r) * size_t(width + 64) + 32; }
    uint32_t& At(int r, int32_t x) { return Line(r)[x]; }
    std::array<uint8_t*, 4> Pointers() {
        return {reinterpret_cast<uint8_t*>(Line(0)), reinterpret_cast<uint8_t*>(Line(1)),
                reinterpret_cast<uint8_t*>(Line(2)), reinterpret_cast<uint8_t*>(Line(3))};
    }
};

inline int Ch(uint32_t p, int c) {
    return int((p >> (8 * c)) & 0xFF);
}

// The reference of one band: costs, colours, histogram of the normal
// kernel; `retry` selects the retry kernel instead.
struct Reference {
    std::vector<int> costs;
    std::vector<uint32_t> colours;
    std::array<int, 256> bins{};

    // The pixels after the line end up to the last block's end: copies of
    // the last pixel while filtering, 0 afterwards.
    static void Pad(Band& b, bool copies) {
        for (int r = 0; r < 4; ++r) {
            for (int32_t x = b.width; x < (b.width + 2) / 3 * 3; ++x) {
                b.At(r, x) = copies ? b.At(r, b.width - 1) : 0;
            }
        }
    }

    // Every pixel of the block at x0 repeats its left, up-left, up, up-right
    // or up-right-but-one neighbour in `judge`.
    static bool Predictable(Band& judge, int32_t x0) {
        for (int k = 0; k < 9; ++k) {
            const int r = 1 + k / 3;
            const int32_t x = x0 + k % 3;
            const uint32_t v = judge.At(r, x);
            if (v != judge.At(r, x - 1) && v != judge.At(r - 1, x - 1) && v != judge.At(r - 1, x) &&
                v != judge.At(r - 1, x + 1) && v != judge.At(r - 1, x + 2)) {
                return false;
            }
        }
        return true;
    }

    void Run(Band& b, int level, int shift, int protect, bool retrySeen, bool retry) {
        const int32_t w = b.width;
        Pad(b, true);
        Band before = b; // the normal kernel judges the unfiltered band
        costs.clear();
        colours.clear();
        for (int32_t x0 = 0; x0 < w; x0 += 3) {
            uint32_t p[9];
            for (int k = 0; k < 9; ++k) {
                p[k] = b.At(1 + k / 3, x0 + k % 3);
            }
            uint32_t mean = 0;
            int range = 0;
            for (int c = 0; c < 4; ++c) {
                int sum = 0, lo = 255, hi = 0;
                for (uint32_t v : p) {
                    sum += Ch(v, c);
                    lo = std::min(lo, Ch(v, c));
                    hi = std::max(hi, Ch(v, c));
                }
                mean |= uint32_t((sum + 4) / 9) << (8 * c);
                range = std::max(range, hi - lo);
            }
            const bool predictable = Predictable(retry ? b : before, x0);
            bool uniform = true;
            for (uint32_t v : p) {
                for (int c = 0; c < 4; ++c) {
                    uniform = uniform && (Ch(v, c) >> shift) == (Ch(p[0], c) >> shift);
                }
            }
            bool exact = true;
            for (uint32_t v : p) {
                exact = exact && v == p[0];
            }
            auto fill = [&](uint32_t colour) {
                for (int k = 0; k < 9; ++k) {
                    b.At(1 + k / 3, x0 + k % 3) = colour;
                }
            };
            if (retry) {
                if (x0 < protect || predictable) {
                    continue;
                }
                if (uniform ? !exact : (range != 0 && range <= level)) {
                    fill(mean);
                }
                continue;
            }
            colours.push_back(mean);
            if (x0 < protect) {
                costs.push_back(0);
                continue;
            }
            int cost = 255;
            if (!predictable) {
                cost = uniform ? 0 : range;
                if (level >= cost) {
                    fill(mean);
                } else {
                    TwoColours(b, x0, p, mean, level, retrySeen);
                }
            }
            costs.push_back(cost);
            bins[size_t(cost)] += 1;
        }
        Pad(b, false);
    }

    static void TwoColours(Band& b, int32_t x0, const uint32_t p[9], uint32_t mean, int level,
                           bool retrySeen) {
        int a[4], lo[4];
        for (int c = 0; c < 4; ++c) {
            a[c] = 0;
            lo[c] = 255;
            for (int k = 0; k < 9; ++k) {
                a[c] = std::max(a[c], Ch(p[k], c));
                lo[c] = std::min(lo[c], Ch(p[k], c));
            }
        }
        bool high[9];
        auto split = [&](const int* s, const int* t) {
            int n = 0;
            for (int k = 0; k < 9; ++k) {
                long sum = 0;
                for (int c = 0; c < 4; ++c) {
                    sum += long(Ch(p[k], c) - (s[c] + t[c] + 1) / 2) * (s[c] - t[c]);
                }
                high[k] = sum >= 1;
                n += high[k];
            }
            return n;
        };
        const int n = split(a, lo);
        if (n == 0 || n == 9) {
            int best = -1, bi = 0, bj = 0;
            for (int i = 0; i < 9; ++i) {
                for (int j = i + 1; j < 9; ++j) {
                    int d = 0;
                    for (int c = 0; c < 4; ++c) {
                        d = std::max(d, std::abs(Ch(p[i], c) - Ch(p[j], c)));
                    }
                    if (d > best) {
                        best = d;
                        bi = i;
                        bj = j;
                    }
                }
            }
            int s[4], t[4];
            for (int c = 0; c < 4; ++c) {
                s[c] = Ch(p[bi], c);
                t[c] = Ch(p[bj], c);
            }
            split(s, t);
        }
        uint32_t colour[2] = {0, 0};
        for (int g = 0; g < 2; ++g) {
            int count = 0, sum[4] = {};
            for (int k = 0; k < 9; ++k) {
                if (high[k] == (g == 1)) {
                    ++count;
                    for (int c = 0; c < 4; ++c) {
                        sum[c] += Ch(p[k], c);
                    }
                }
            }
            for (int c = 0; c < 4 && count > 0; ++c) {
                colour[g] |= uint32_t((sum[c] + count / 2) / count) << (8 * c);
            }
        }
        int apart = 0;
        for (int c = 0; c < 4; ++c) {
            apart = std::max(apart, std::abs(Ch(colour[0], c) - Ch(colour[1], c)));
        }
        for (int k = 0; k < 9; ++k) {
            b.At(1 + k / 3, x0 + k % 3) = retrySeen && level >= apart ? mean : colour[high[k]];
        }
    }
};

// Random bands of small-alphabet noise, flat blocks and repeats of the line
// above, so that every kind of block occurs.
inline void RandomBand(Band& b, std::mt19937& rng) {
    for (int r = 0; r < 4; ++r) {
        for (int32_t x = 0; x < b.width; ++x) {
            const int kind = int(rng() % 4);
            uint32_t v = kind == 0   ? uint32_t(rng())
                         : kind == 1 ? 0x40404040u + uint32_t(rng() % 8) * 0x01010101u
                         : kind == 2 ? 0xFFFFFFFFu
                                     : (r > 0 ? b.At(r - 1, x) : 0u);
            b.At(r, x) = v;
        }
    }
}

// The band of a page (one pixel per word, row by row) that starts at line
// y0, as a pass builds it: line 0 is the page's line above the band (0 for
// the first band), lines past the page's end repeat the line above them.
inline Band PageBand(const std::vector<uint32_t>& page, int32_t width, int32_t height, int32_t y0) {
    Band b(width);
    for (int r = 0; r < 4; ++r) {
        const int32_t y = std::min(y0 - 1 + r, height - 1);
        for (int32_t x = 0; x < width && y >= 0; ++x) {
            b.At(r, x) = page[size_t(y) * size_t(width) + size_t(x)];
        }
    }
    return b;
}

// A whole pass of the reference over a page: each band filtered with the
// kernel `retry` selects, the real lines of each band written back.
inline std::vector<uint32_t> ReferencePass(const std::vector<uint32_t>& page, int32_t width,
                                           int32_t height, int level, int shift, int protect,
                                           bool retry) {
    std::vector<uint32_t> out(page.size());
    Reference ref;
    for (int32_t y0 = 0; y0 < height; y0 += 3) {
        Band b = PageBand(page, width, height, y0);
        ref.Run(b, level, shift, protect, false, retry);
        for (int r = 1; r <= 3 && y0 + r - 1 < height; ++r) {
            std::copy(b.Line(r), b.Line(r) + width, out.begin() + ptrdiff_t(y0 + r - 1) * width);
        }
    }
    return out;
}

// What every pass keeps of the original (pixels one word each, row by row):
// the two protected columns and every flat block (nine equal pixels) of the
// 3 x 3 grid that lies wholly inside the page.
inline void ExpectKept(const std::vector<uint32_t>& original, const std::vector<uint32_t>& got,
                       int32_t width, int32_t height) {
    ASSERT_EQ(got.size(), original.size());
    auto at = [&](const std::vector<uint32_t>& v, int32_t x, int32_t y) {
        return v[size_t(y) * size_t(width) + size_t(x)];
    };
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < 2; ++x) {
            ASSERT_EQ(at(got, x, y), at(original, x, y)) << x << "," << y;
        }
    }
    for (int32_t y = 0; y + 3 <= height; y += 3) {
        for (int32_t x = 0; x + 3 <= width; x += 3) {
            bool flat = true;
            for (int k = 0; k < 9; ++k) {
                flat = flat && at(original, x + k % 3, y + k / 3) == at(original, x, y);
            }
            for (int k = 0; flat && k < 9; ++k) {
                ASSERT_EQ(at(got, x + k % 3, y + k / 3), at(original, x, y))
                    << "block " << x << "," << y;
            }
        }
    }
}

} // namespace ovra2_test
