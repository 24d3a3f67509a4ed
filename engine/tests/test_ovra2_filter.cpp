// The block filter of the OVRA2 engine against a reference written here from
// the filter's rules (four-byte pixels, normal and retry kernels), its level
// raise, the padding of a partial last block, the protected width, and the
// rate model's level rule.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "OVRA2_BlockFilter.h"

namespace {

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

int Ch(uint32_t p, int c) {
    return int((p >> (8 * c)) & 0xFF);
}

// The reference of one normal band: costs, colours, histogram; `retry`
// selects the retry kernel instead.
struct Reference {
    std::vector<int> costs;
    std::vector<uint32_t> colours;
    std::array<int, 256> bins{};

    void Run(Band& b, int level, int shift, int protect, bool retrySeen, bool retry) {
        const int32_t w = b.width;
        // Padding: copies of the last pixel.
        for (int r = 0; r < 4; ++r) {
            for (int32_t x = w; x < (w + 2) / 3 * 3; ++x) {
                b.At(r, x) = b.At(r, w - 1);
            }
        }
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
            Band& judge = retry ? b : before;
            bool predictable = true;
            for (int k = 0; k < 9; ++k) {
                const int r = 1 + k / 3;
                const int32_t x = x0 + k % 3;
                const uint32_t v = judge.At(r, x);
                predictable =
                    predictable && (v == judge.At(r, x - 1) || v == judge.At(r - 1, x - 1) ||
                                    v == judge.At(r - 1, x) || v == judge.At(r - 1, x + 1) ||
                                    v == judge.At(r - 1, x + 2));
            }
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
        for (int r = 0; r < 4; ++r) {
            for (int32_t x = w; x < (w + 2) / 3 * 3; ++x) {
                b.At(r, x) = 0;
            }
        }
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
void RandomBand(Band& b, std::mt19937& rng) {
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

OVRA2_BlockFilter* Filter(int32_t width) {
    return OVRA2_BlockFilter_CreateDefault(width, 300, 4, 32, 1, 0, 1, 1, 0);
}

} // namespace

// Normal and retry kernels against the reference on random bands: equal
// bands, costs, colours and histogram, across levels, shifts, protected
// widths and widths that leave a partial last block.
TEST(Ovra2BlockFilter, KernelsMatchTheReference) {
    std::mt19937 rng(7);
    for (int32_t width : {9, 10, 11, 31}) {
        for (int level : {1, 20, 90, 255}) {
            for (bool retry : {false, true}) {
                SCOPED_TRACE(testing::Message() << width << " " << level << " " << retry);
                OVRA2_BlockFilter* f = Filter(width);
                OVRA2_BlockFilter_SetLevel(f, level, 1); // shift of the creation level 32: 5
                OVRA2_BlockFilter_SetProtectedWidth(f, 8);
                Reference ref;
                for (int band = 0; band < 6; ++band) {
                    Band a(width);
                    RandomBand(a, rng);
                    Band b = a;
                    auto lines = a.Pointers();
                    OVRA2_BlockFilter_FilterBand(f, lines.data(), retry && band >= 3 ? 1 : 0);
                    ref.Run(b, level, 5, 2, retry && band >= 3, retry && band >= 3);
                    ASSERT_EQ(a.store, b.store) << band;
                    if (!(retry && band >= 3)) {
                        for (size_t i = 0; i < ref.costs.size(); ++i) {
                            ASSERT_EQ(f->blockCosts[i], ref.costs[i]) << i;
                            uint32_t colour;
                            std::memcpy(&colour, f->blockColours + i * 4, 4);
                            ASSERT_EQ(colour, ref.colours[i]) << i;
                        }
                    }
                }
                for (int c = 0; c < 256; ++c) {
                    ASSERT_EQ(f->rateModel->bins[c], ref.bins[size_t(c)]) << c;
                }
                OVRA2_BlockFilter_Destroy(f);
            }
        }
    }
}

// Raising a band to 58, 106 and 182 gives the band raised to 182 at once;
// the padding of width 10 goes back to 0; the protected block stays.
TEST(Ovra2BlockFilter, RaiseLevelPaddingAndProtection) {
    std::mt19937 rng(3);
    for (int trial = 0; trial < 20; ++trial) {
        Band a(10);
        RandomBand(a, rng);
        Band b = a;
        OVRA2_BlockFilter* f = Filter(10);
        OVRA2_BlockFilter* g = Filter(10);
        OVRA2_BlockFilter_SetProtectedWidth(f, 8);
        OVRA2_BlockFilter_SetProtectedWidth(g, 8);
        auto la = a.Pointers();
        auto lb = b.Pointers();
        OVRA2_BlockFilter_FilterBand(f, la.data(), 0);
        OVRA2_BlockFilter_FilterBand(g, lb.data(), 0);
        Band original = a;
        for (int level : {58, 106, 182}) {
            OVRA2_BlockFilter_RaiseLevel(f, la.data(), level);
        }
        OVRA2_BlockFilter_RaiseLevel(g, lb.data(), 182);
        ASSERT_EQ(a.store, b.store);
        for (int r = 0; r < 4; ++r) {
            EXPECT_EQ(a.At(r, 10), 0u);
            EXPECT_EQ(a.At(r, 11), 0u);
            for (int32_t x = 0; x < 3; ++x) {
                EXPECT_EQ(a.At(r, x), original.At(r, x)); // block 0 is protected
            }
        }
        EXPECT_EQ(f->protectedWidth, 2);
        OVRA2_BlockFilter_Destroy(f);
        OVRA2_BlockFilter_Destroy(g);
    }
}

// A two-colour block above the level comes out unchanged from the split; a
// flat block that matches no neighbour costs 0, one that does is
// predictable (255); both stay as they are.
TEST(Ovra2BlockFilter, TwoColourAndFlatBlocks) {
    Band b(3);
    for (int r = 1; r <= 3; ++r) {
        for (int32_t x = 0; x < 3; ++x) {
            b.At(r, x) = (x + r) % 2 ? 0x10101010u : 0xF0F0F0F0u;
        }
    }
    b.At(0, 0) = b.At(0, 1) = b.At(0, 2) = 0x77777777u;
    const Band before = b;
    OVRA2_BlockFilter* f = Filter(3);
    OVRA2_BlockFilter_SetLevel(f, 100, 1);
    auto l = b.Pointers();
    OVRA2_BlockFilter_FilterBand(f, l.data(), 0);
    EXPECT_EQ(b.store, before.store);
    EXPECT_EQ(f->blockCosts[0], 0xE0);

    for (uint32_t above : {0x12345678u, 0x55555555u}) {
        Band flat(3);
        for (int r = 1; r <= 3; ++r) {
            for (int32_t x = 0; x < 3; ++x) {
                flat.At(r, x) = 0x55555555u;
            }
        }
        flat.At(0, 1) = above;
        const Band kept = flat;
        auto lf = flat.Pointers();
        OVRA2_BlockFilter_FilterBand(f, lf.data(), 0);
        EXPECT_EQ(flat.store, kept.store);
        EXPECT_EQ(f->blockCosts[0], above == 0x55555555u ? 255 : 0);
    }
    OVRA2_BlockFilter_Destroy(f);
}

// The rate model: the first call with slope 6.0, a later secant, a
// degenerate secant, a histogram without a count above k, and the filter's
// give-up above 256.
TEST(Ovra2BlockFilter, RateModelLevels) {
    OVRA2_BlockFilter* f = Filter(30);
    OVRA2_RateModel* m = f->rateModel;
    EXPECT_EQ(m->slope, 6.0);
    // 100 blocks at each of the costs 10, 50, 100, 200.
    for (int c : {10, 50, 100, 200}) {
        m->bins[c] = 100;
    }
    // First call: d = (4 - 7) / 6 x 400 = -200 blocks, k = 400 - (-200 + 300)
    // = 300 must lie below the new level: the cumulative count passes 300 at
    // cost 200.
    EXPECT_EQ(OVRA2_RateModel_NextLevel(m, 32, 7.0, 4.0), 200);
    EXPECT_EQ(m->passCount, 1);
    // Secant through (32, 7.0) and (60, 6.0): A(32) = 300, A(60) = 200;
    // d = (300 - 200) / (7 - 6) x (5.5 - 6) = -50, k = 400 - 150 = 250: the
    // cumulative count passes 250 at cost 100.
    EXPECT_EQ(OVRA2_RateModel_NextLevel(m, 60, 6.0, 5.5), 100);
    // Equal rates: no secant, one level up.
    EXPECT_EQ(OVRA2_RateModel_NextLevel(m, 70, 6.0, 5.5), 71);
    OVRA2_BlockFilter_Destroy(f);

    // An empty histogram has no count above k: 256, which the filter
    // accepts; a level at 256 only grows, past 256 the filter gives up.
    f = Filter(30);
    EXPECT_EQ(OVRA2_RateModel_LevelForCount(f->rateModel, 0), 256);
    EXPECT_EQ(OVRA2_BlockFilter_NextLevel(f, 100, 6.0, 1.0), 256);
    EXPECT_EQ(f->error, 0);
    EXPECT_EQ(OVRA2_BlockFilter_NextLevel(f, 256, 6.0, 1.0), 257);
    EXPECT_EQ(f->error, -3);
    OVRA2_BlockFilter_Destroy(f);
}
