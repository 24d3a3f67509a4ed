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
#include "ovra2_test_support.h"

namespace {

using ovra2_test::Band;
using ovra2_test::RandomBand;
using ovra2_test::Reference;

OVRA2_BlockFilter* Filter(int32_t width) {
    return OVRA2_BlockFilter_CreateDefault(width, 300, 4, 32, 1, 0, 1, 1, 0);
}

} // namespace

// Normal and retry kernels against the reference on random bands: equal
// bands, costs, colours and histogram, across levels, shifts, protected
// widths and widths that leave a partial last block. With `retry`, bands 2
// and 3 run the retry kernel and bands 4 and 5 the normal kernel after it,
// whose two-colour step then also flattens pairs within the level.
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
                    const bool retryBand = retry && (band == 2 || band == 3);
                    OVRA2_BlockFilter_FilterBand(f, lines.data(), retryBand ? 1 : 0);
                    ref.Run(b, level, 5, 2, retry && band >= 2, retryBand);
                    ASSERT_EQ(a.store, b.store) << band;
                    if (!retryBand) {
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

namespace {

// Four padded lines of one-byte pixels (room for 32 pixels either side).
struct Band1 {
    int32_t width;
    std::vector<uint8_t> store;
    explicit Band1(int32_t w) : width(w), store(size_t(4) * size_t(w + 64), 0) {}
    uint8_t* Line(int r) { return store.data() + size_t(r) * size_t(width + 64) + 32; }
    uint8_t& At(int r, int32_t x) { return Line(r)[x]; }
    std::array<uint8_t*, 4> Pointers() { return {Line(0), Line(1), Line(2), Line(3)}; }
};

// The one-byte kernels from their rules: the mean as the split's threshold,
// no reseeding, no uniform block at shift 0.
struct Reference1 {
    std::vector<int> costs, colours;
    std::array<int, 256> bins{};

    void Run(Band1& b, int level, int shift, int protect, bool retrySeen, bool retry) {
        const int32_t w = b.width;
        const int32_t end = (w + 2) / 3 * 3;
        for (int r = 0; r < 4; ++r) {
            for (int32_t x = w; x < end; ++x) {
                b.At(r, x) = b.At(r, w - 1);
            }
        }
        Band1 before = b;
        costs.clear();
        colours.clear();
        for (int32_t x0 = 0; x0 < w; x0 += 3) {
            int p[9], sum = 0, lo = 255, hi = 0;
            for (int k = 0; k < 9; ++k) {
                p[k] = b.At(1 + k / 3, x0 + k % 3);
                sum += p[k];
                lo = std::min(lo, p[k]);
                hi = std::max(hi, p[k]);
            }
            const int mean = (sum + 4) / 9;
            Band1& judge = retry ? b : before;
            bool predictable = true;
            for (int k = 0; k < 9; ++k) {
                const int r = 1 + k / 3;
                const int32_t x = x0 + k % 3;
                const int v = judge.At(r, x);
                predictable =
                    predictable && (v == judge.At(r, x - 1) || v == judge.At(r - 1, x - 1) ||
                                    v == judge.At(r - 1, x) || v == judge.At(r - 1, x + 1) ||
                                    v == judge.At(r - 1, x + 2));
            }
            bool uniform = shift > 0;
            for (int v : p) {
                uniform = uniform && (v >> shift) == (p[0] >> shift);
            }
            auto fill = [&](int colour) {
                for (int k = 0; k < 9; ++k) {
                    b.At(1 + k / 3, x0 + k % 3) = uint8_t(colour);
                }
            };
            if (retry) {
                if (x0 >= protect && !predictable &&
                    (uniform ? lo != hi : (hi - lo != 0 && hi - lo <= level))) {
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
                cost = uniform ? 0 : hi - lo;
                if (level >= cost) {
                    fill(mean);
                } else {
                    int gs[2] = {0, 0}, gn[2] = {0, 0};
                    for (int v : p) {
                        gs[v > mean] += v;
                        gn[v > mean] += 1;
                    }
                    int colour[2];
                    for (int g = 0; g < 2; ++g) {
                        colour[g] = gn[g] > 0 ? (gs[g] + gn[g] / 2) / gn[g] : 0;
                    }
                    for (int k = 0; k < 9; ++k) {
                        b.At(1 + k / 3, x0 + k % 3) = uint8_t(
                            retrySeen && level >= colour[1] - colour[0] ? mean
                                                                        : colour[p[k] > mean]);
                    }
                }
            }
            costs.push_back(cost);
            bins[size_t(cost)] += 1;
        }
        for (int r = 0; r < 4; ++r) {
            for (int32_t x = w; x < end; ++x) {
                b.At(r, x) = 0;
            }
        }
    }
};

void RandomBand1(Band1& b, std::mt19937& rng) {
    for (int r = 0; r < 4; ++r) {
        for (int32_t x = 0; x < b.width; ++x) {
            const int kind = int(rng() % 4);
            b.At(r, x) = uint8_t(kind == 0   ? rng()
                                 : kind == 1 ? 0x40 + rng() % 8
                                 : kind == 2 ? 0xFF
                                             : (r > 0 ? b.At(r - 1, x) : 0));
        }
    }
}

} // namespace

// The one-byte kernels against their reference, as the four-byte ones:
// shift 0 (created at level 1: no block is uniform) and 5, levels, widths
// with a partial last block, a protected width of 2 bytes, retry bands and
// normal bands after them.
TEST(Ovra2BlockFilter, OneByteKernelsMatchTheReference) {
    std::mt19937 rng(11);
    for (int created : {1, 32}) {
        for (int32_t width : {9, 10, 11, 31}) {
            for (int level : {1, 20, 90, 255}) {
                for (bool retry : {false, true}) {
                    SCOPED_TRACE(testing::Message()
                                 << created << " " << width << " " << level << " " << retry);
                    OVRA2_BlockFilter* f =
                        OVRA2_BlockFilter_CreateDefault(width, 300, 1, created, 1, 0, 1, 1, 0);
                    ASSERT_NE(f, nullptr);
                    OVRA2_BlockFilter_SetLevel(f, level, 1);
                    OVRA2_BlockFilter_SetProtectedWidth(f, 2);
                    const int shift = created == 1 ? 0 : 5;
                    Reference1 ref;
                    for (int band = 0; band < 6; ++band) {
                        Band1 a(width);
                        RandomBand1(a, rng);
                        Band1 b = a;
                        auto lines = a.Pointers();
                        const bool retryBand = retry && (band == 2 || band == 3);
                        OVRA2_BlockFilter_FilterBand(f, lines.data(), retryBand ? 1 : 0);
                        ref.Run(b, level, shift, 2, retry && band >= 2, retryBand);
                        ASSERT_EQ(a.store, b.store) << band;
                        for (size_t i = 0; !retryBand && i < ref.costs.size(); ++i) {
                            ASSERT_EQ(f->blockCosts[i], ref.costs[i]) << i;
                            ASSERT_EQ(f->blockColours[i], ref.colours[i]) << i;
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
}

namespace {

// The stand-alone filter's line input and output over a page of four-byte
// pixels.
struct LineIo {
    const std::vector<uint32_t>* page;
    int32_t width;
    int32_t next = 0;
    int32_t shortAt = -1; // this line (source) or call (sink) moves a byte less
    std::vector<std::vector<uint32_t>> out;

    LineIo(const std::vector<uint32_t>* p, int32_t w) : page(p), width(w) {}
    static int32_t Source(uint8_t* line, int32_t bytes, void* context) {
        auto* io = static_cast<LineIo*>(context);
        std::memcpy(line, io->page->data() + size_t(io->next) * size_t(io->width), size_t(bytes));
        return io->next++ == io->shortAt ? bytes - 1 : bytes;
    }
    static int32_t Sink(uint8_t* line, int32_t bytes, void* context) {
        auto* io = static_cast<LineIo*>(context);
        const uint32_t* p = reinterpret_cast<const uint32_t*>(line);
        io->out.emplace_back(p, p + bytes / 4);
        return int32_t(io->out.size()) - 1 == io->shortAt ? bytes - 1 : bytes;
    }
};

std::vector<uint32_t> RandomPage(int32_t width, int32_t height, std::mt19937& rng) {
    std::vector<uint32_t> page(size_t(width) * size_t(height));
    for (int32_t y = 0; y < height; y += 3) {
        Band b(width);
        RandomBand(b, rng);
        for (int r = 1; r <= 3 && y + r - 1 < height; ++r) {
            std::copy(b.Line(r), b.Line(r) + width, page.begin() + ptrdiff_t(y + r - 1) * width);
        }
    }
    return page;
}

} // namespace

// Stand-alone, over its own ring of lines: each run reads a band, filters it
// with the normal kernel and gives it out (only the page's lines, the last
// band of a height of 10 being one line); a raise after a run gives the band
// out again as the normal kernel at the raised level makes it. The line
// above each band is the unfiltered previous line, as in the engine's pass.
TEST(Ovra2BlockFilter, StandAloneRunAndRaise) {
    std::mt19937 rng(5);
    for (int32_t width : {9, 10}) {
        SCOPED_TRACE(width);
        constexpr int32_t kHeight = 10;
        const std::vector<uint32_t> page = RandomPage(width, kHeight, rng);
        const auto at20 = ovra2_test::ReferencePass(page, width, kHeight, 20, 5, 2, false);
        const auto at100 = ovra2_test::ReferencePass(page, width, kHeight, 100, 5, 2, false);
        OVRA2_BlockFilter* f =
            OVRA2_BlockFilter_CreateDefault(width, kHeight, 4, 32, 1, 0, 1, 1, 1);
        ASSERT_NE(f, nullptr);
        OVRA2_BlockFilter_SetLevel(f, 20, 1);
        OVRA2_BlockFilter_SetProtectedWidth(f, 8);
        LineIo io{&page, width};
        OVRA2_BlockFilter_SetLineSource(f, LineIo::Source, &io);
        OVRA2_BlockFilter_SetLineSink(f, LineIo::Sink, &io);
        std::vector<std::vector<uint32_t>> expected;
        auto expect = [&](const std::vector<uint32_t>& pass, int32_t y0) {
            for (int32_t y = y0; y < std::min(y0 + 3, kHeight); ++y) {
                expected.emplace_back(pass.begin() + ptrdiff_t(y) * width,
                                      pass.begin() + ptrdiff_t(y + 1) * width);
            }
        };
        for (int32_t band = 0; band * 3 < kHeight; ++band) {
            ASSERT_EQ(OVRA2_BlockFilter_Run(f), 0);
            expect(at20, band * 3);
            if (band % 2 == 1) {
                OVRA2_BlockFilter_RunRaise(f, 100);
                expect(at100, band * 3);
            }
            EXPECT_EQ(OVRA2_BlockFilter_GetLinePosition(f), std::min(band * 3 + 3, kHeight));
        }
        EXPECT_EQ(io.next, kHeight);
        ASSERT_EQ(io.out.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(io.out[i], expected[i]) << "line " << i;
        }
        OVRA2_BlockFilter_Destroy(f);
    }
}

// Stand-alone failures stay: a short source line gives -1, a short sink
// line -2, and every later run answers the same; a filter without its own
// lines cannot run.
TEST(Ovra2BlockFilter, StandAloneFailuresStay) {
    std::mt19937 rng(9);
    const std::vector<uint32_t> page = RandomPage(12, 9, rng);
    struct Case {
        bool sourceShort;
        int32_t at;
        int32_t error;
        size_t written; // lines the sink took before the failure stopped it
    } cases[] = {{true, 4, -1, 3}, {false, 1, -2, 2}, {false, 5, -2, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sourceShort << " " << c.at);
        OVRA2_BlockFilter* f = OVRA2_BlockFilter_CreateDefault(12, 9, 4, 32, 1, 0, 1, 1, 1);
        ASSERT_NE(f, nullptr);
        LineIo source{&page, 12}, sink{&page, 12};
        (c.sourceShort ? source : sink).shortAt = c.at;
        OVRA2_BlockFilter_SetLineSource(f, LineIo::Source, &source);
        OVRA2_BlockFilter_SetLineSink(f, LineIo::Sink, &sink);
        int32_t r = 0;
        for (int band = 0; band < 3 && r == 0; ++band) {
            r = OVRA2_BlockFilter_Run(f);
        }
        EXPECT_EQ(r, c.error);
        EXPECT_EQ(OVRA2_BlockFilter_Run(f), c.error);
        EXPECT_EQ(OVRA2_BlockFilter_GetError(f), c.error);
        EXPECT_EQ(sink.out.size(), c.written);
        OVRA2_BlockFilter_Destroy(f);
    }
    OVRA2_BlockFilter* f = OVRA2_BlockFilter_CreateDefault(12, 9, 4, 32, 1, 0, 1, 1, 0);
    EXPECT_EQ(OVRA2_BlockFilter_Run(f), -1);
    OVRA2_BlockFilter_Destroy(f);
}
