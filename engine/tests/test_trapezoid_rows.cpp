// A trapezoid's two edges rounded at once equal PM_DLRounded on each edge
// alone (which the display-list format tests hold to its written form):
// the whole 32-bit range's ends, every half-pixel boundary where single
// precision runs out of fraction bits, and random pairs.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "PM_DLFormat.h"
#include "RND_TrapezoidRows.h"

namespace {

// Values where rounding can go either way: each side of every half pixel
// and of every whole pixel, for pixel positions around the powers of two
// where single precision first loses fraction bits, and the range's ends.
std::vector<int32_t> EdgeValues() {
    std::vector<int32_t> v = {0,
                              1,
                              -1,
                              std::numeric_limits<int32_t>::min(),
                              std::numeric_limits<int32_t>::min() + 1,
                              std::numeric_limits<int32_t>::max(),
                              std::numeric_limits<int32_t>::max() - 1};
    for (int64_t pixel = 1; pixel <= 32768; pixel *= 2) {
        for (const int64_t p : {pixel - 1, pixel, pixel + 1}) {
            for (const int64_t frac : {0, 1, 32767, 32768, 32769, 65535}) {
                for (const int64_t sign : {1, -1}) {
                    const int64_t x = sign * (p * 65536 + frac);
                    for (const int64_t d : {-1, 0, 1}) {
                        const int64_t y = x + d;
                        if (y >= std::numeric_limits<int32_t>::min() &&
                            y <= std::numeric_limits<int32_t>::max()) {
                            v.push_back(int32_t(y));
                        }
                    }
                }
            }
        }
    }
    return v;
}

void ExpectPair(int32_t left, int32_t right) {
    const int32_t edges[2] = {left, right};
    int32_t a = 0;
    int32_t b = 0;
    RND_RoundedPair(edges, &a, &b);
    ASSERT_EQ(a, PM_DLRounded(left)) << "left " << left << " right " << right;
    ASSERT_EQ(b, PM_DLRounded(right)) << "left " << left << " right " << right;
}

TEST(TrapezoidRows, RoundedPairEqualsEachEdgeRoundedAlone) {
    const std::vector<int32_t> values = EdgeValues();
    // Every edge value on both sides, each time beside a different partner.
    for (size_t i = 0; i < values.size(); ++i) {
        ExpectPair(values[i], values[(i * 7 + 3) % values.size()]);
        ExpectPair(values[(i * 5 + 1) % values.size()], values[i]);
        if (HasFatalFailure()) {
            return;
        }
    }
    std::mt19937 rng(59);
    std::uniform_int_distribution<int32_t> any(std::numeric_limits<int32_t>::min(),
                                               std::numeric_limits<int32_t>::max());
    // Page coordinates, where the walk's trapezoids lie, and the whole range.
    std::uniform_int_distribution<int32_t> page(-100 * 65536, 32000 * 65536);
    for (int i = 0; i < 200000; ++i) {
        ExpectPair(page(rng), page(rng));
        ExpectPair(any(rng), any(rng));
        if (HasFatalFailure()) {
            return;
        }
    }
}

TEST(TrapezoidRows, RoundedEdgesReadTheTrapezoidsOwnEdges) {
    PM_DLTrapezoidObject t{};
    t.left = 12 * 65536 + 32768;  // 12.5 rounds up
    t.right = 40 * 65536 + 32767; // just under 40.5 rounds down
    t.leftStep = 1;
    t.rightStep = -1;
    int32_t a = 0;
    int32_t b = 0;
    RND_RoundedEdges(&t, &a, &b);
    EXPECT_EQ(a, 13);
    EXPECT_EQ(b, 40);
}

// Both edges rounded and held to the page's pixel edges [0, width] equal
// PM_DLRounded on each edge held there alone, for the edge values above and
// random ones, on pages of one pixel, of a word's width and past it, of a
// printed page's width and of the widest a line record holds.
TEST(TrapezoidRows, RoundedEdgesCutEqualEachEdgeRoundedAndHeldToThePage) {
    const std::vector<int32_t> values = EdgeValues();
    std::mt19937 rng(5959);
    std::uniform_int_distribution<int32_t> any(std::numeric_limits<int32_t>::min(),
                                               std::numeric_limits<int32_t>::max());
    std::uniform_int_distribution<int32_t> page(-100 * 65536, 32000 * 65536);
    for (const int32_t width : {1, 64, 97, 4961, 32767}) {
        const RND_EdgeCut cut = RND_MakeEdgeCut(width);
        auto held = [width](int32_t v) {
            const int32_t r = PM_DLRounded(v);
            return r < 0 ? 0 : r > width ? width : r;
        };
        auto expect = [&](int32_t left, int32_t right) {
            PM_DLTrapezoidObject t{};
            t.left = left;
            t.right = right;
            int32_t a = -1;
            int32_t b = -1;
            RND_RoundedEdgesCut(&t, cut, &a, &b);
            ASSERT_EQ(a, held(left)) << "width " << width << " left " << left;
            ASSERT_EQ(b, held(right)) << "width " << width << " right " << right;
        };
        // Edges on the page's own ends and half a pixel either side.
        std::vector<int32_t> near = values;
        for (const int64_t x : {int64_t(0), int64_t(width)}) {
            for (const int64_t d : {-65537, -65536, -32769, -32768, -32767, -1, 0, 1, 32767,
                                    32768, 32769, 65535, 65536}) {
                near.push_back(int32_t(x * 65536 + d));
            }
        }
        for (size_t i = 0; i < near.size(); ++i) {
            expect(near[i], near[(i * 7 + 3) % near.size()]);
            expect(near[(i * 5 + 1) % near.size()], near[i]);
            if (HasFatalFailure()) {
                return;
            }
        }
        for (int i = 0; i < 50000; ++i) {
            expect(page(rng), page(rng));
            expect(any(rng), any(rng));
            if (HasFatalFailure()) {
                return;
            }
        }
    }
}

} // namespace
