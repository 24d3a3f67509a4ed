// Span coverage against a per-pixel first-owner model, and the cases of
// the covered row (inside, touching, bridging, reaching into intervals).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

#include "HeldAtSetUp.h"
#include "RND_SpanCoverage.h"

namespace {

constexpr int32_t kCapacity = 300;

// A pixel's owner in the tests' pixel model: the first span added over it.
struct Owner {
    int32_t flags = -1; // -1: nobody
    uintptr_t paint = 0;
};

// The n records a finish wrote for `line` are the model's owned pixels
// joined into runs of one owner.
void ExpectRecordsOfModel(const std::vector<Owner>& model, const ES_Edge* records, int32_t n,
                          int line) {
    std::vector<std::tuple<int, int, int, uintptr_t>> expected;
    for (int32_t x = 0; x < int32_t(model.size()); ++x) {
        const Owner& o = model[size_t(x)];
        if (o.flags < 0) {
            continue;
        }
        if (!expected.empty() && std::get<1>(expected.back()) == x - 1 &&
            std::get<2>(expected.back()) == o.flags && std::get<3>(expected.back()) == o.paint) {
            std::get<1>(expected.back()) = x;
        } else {
            expected.emplace_back(x, x, o.flags, o.paint);
        }
    }
    ASSERT_EQ(n, int32_t(expected.size())) << "line " << line;
    for (int32_t k = 0; k < n; ++k) {
        const ES_Edge& e = records[size_t(k)];
        ASSERT_EQ(std::make_tuple(int(e.x0), int(e.x1), int(e.flags), RND_EdgePaint(e)),
                  expected[size_t(k)])
            << "line " << line << " record " << k;
    }
}

class SpanCoverageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        void* addresses[2] = {listBuffer_.data(), rasterBuffer_.data()};
        size_t sizes[2] = {listBuffer_.size() * 8, rasterBuffer_.size() * 8};
        memory_ = SYS_CreateJobMemory(addresses, sizes, 2, "/nonexistent/");
        ASSERT_NE(memory_, nullptr);
        coverage_ = RND_SpanCoverage_Create(memory_, kCapacity, 100);
        ASSERT_NE(coverage_, nullptr);
        held_.Take(memory_);
        records_.resize(kCapacity);
        RND_SpanCoverage_StartPage(coverage_, kCapacity, 100);
        RND_SpanCoverage_StartLine(coverage_, records_.data());
    }
    void TearDown() override {
        EXPECT_EQ(held_.Check(), "");
        EXPECT_EQ(RND_SpanCoverage_Destroy(coverage_), 0);
        SYS_DestroyJobMemory(memory_);
    }
    void Add(int32_t x0, int32_t x1, int32_t flags = 0, uintptr_t paint = 1) {
        RND_SpanCoverage_Add(coverage_, paint, flags, x0, x1);
    }
    // The covered intervals, ascending, as the covered row holds them.
    std::vector<std::pair<int, int>> Covered() const {
        std::vector<std::pair<int, int>> v;
        for (int32_t x = 0; x < kCapacity; ++x) {
            if (!RND_SpanCoverage_Covered(coverage_, x)) {
                continue;
            }
            if (!v.empty() && v.back().second == x - 1) {
                v.back().second = x;
            } else {
                v.emplace_back(x, x);
            }
        }
        return v;
    }
    // Notes the pieces emitted so far, which Emitted leaves out from then on.
    void Mark() {
        mark_.clear();
        for (int32_t w = 0; w < coverage_->words; ++w) {
            mark_.push_back(coverage_->covered[2 * w + 1]);
        }
    }
    bool Starts(int32_t x) const {
        return ((coverage_->covered[2 * (x >> 6) + 1] >> (x & 63)) & 1) != 0;
    }
    // The pieces emitted since the last Mark (since the test started when
    // none), ascending. A piece is kept by its first pixel only and runs to
    // the next piece's first pixel or uncovered pixel.
    std::vector<std::pair<int, int>> Emitted() const {
        std::vector<std::pair<int, int>> v;
        for (int32_t x = 0; x < coverage_->words * 64; ++x) {
            const uint64_t bit = uint64_t(1) << (x & 63);
            const bool marked = !mark_.empty() && (mark_[size_t(x >> 6)] & bit) != 0;
            if (Starts(x) && !marked) {
                EXPECT_TRUE(RND_SpanCoverage_Covered(coverage_, x)) << x;
                int32_t end = x;
                while (end + 1 < kCapacity && RND_SpanCoverage_Covered(coverage_, end + 1) &&
                       !Starts(end + 1)) {
                    ++end;
                }
                v.emplace_back(x, end);
            }
        }
        return v;
    }
    using Pairs = std::vector<std::pair<int, int>>;
    std::vector<uint64_t> mark_;

    std::vector<uint64_t> listBuffer_ = std::vector<uint64_t>(200000);
    std::vector<uint64_t> rasterBuffer_ = std::vector<uint64_t>(20000);
    SYS_JobMemory* memory_ = nullptr;
    engine_test::HeldAtSetUp<SYS_JobMemory> held_;
    RND_SpanCoverage* coverage_ = nullptr;
    std::vector<ES_Edge> records_;
};

TEST_F(SpanCoverageTest, RandomLinesFollowTheFirstOwnerModel) {
    std::mt19937 rng(9);
    int wholeLines = 0; // lines the spans came to cover wholly
    for (int line = 0; line < 300; ++line) {
        const int32_t width = 1 + int32_t(rng() % kCapacity);
        RND_SpanCoverage_StartLine(coverage_, records_.data());
        // owner[x]: the first span covering x, or -1.
        std::vector<int> owner(size_t(width), -1);
        struct Span {
            int32_t flags;
            uintptr_t paint;
        };
        std::vector<Span> spans;
        const int count = int(rng() % 40);
        const int32_t maxLength = 1 + int32_t(rng() % width);
        for (int i = 0; i < count; ++i) {
            const int32_t x0 = int32_t(rng() % width);
            const int32_t x1 = std::min<int32_t>(width - 1, x0 + int32_t(rng() % maxLength));
            // Few distinct paints, so that neighbours join; raster paints are
            // record addresses.
            const uintptr_t paint = rng() % 2 == 0
                                        ? uintptr_t(rng() % 3)
                                        : reinterpret_cast<uintptr_t>(&owner) + rng() % 2;
            const int32_t flags = int32_t(rng() % 3) | (rng() % 2 == 0 ? 0x80 : 0);
            spans.push_back({flags, paint});
            Mark();
            Add(x0, x1, flags, paint);
            int newly = 0;
            for (int32_t x = x0; x <= x1; ++x) {
                if (owner[size_t(x)] < 0) {
                    owner[size_t(x)] = i;
                    ++newly;
                }
            }
            // The pieces of one call hold exactly the newly owned pixels.
            int pieces = 0;
            const Pairs emitted = Emitted();
            for (size_t k = 0; k < emitted.size(); ++k) {
                const auto [u, v] = emitted[k];
                pieces += v - u + 1;
                if (k > 0) {
                    EXPECT_GT(u, emitted[k - 1].second + 1); // never touching
                }
                for (int32_t x = u; x <= v; ++x) {
                    ASSERT_EQ(owner[size_t(x)], i) << "line " << line << " x " << x;
                }
            }
            ASSERT_EQ(pieces, newly) << "line " << line << " span " << i;
            // Every span lies in [0, width - 1]: the line is whole exactly
            // when every pixel of it has an owner.
            const bool whole = std::find(owner.begin(), owner.end(), -1) == owner.end();
            ASSERT_EQ(RND_SpanCoverage_Whole(coverage_, width), whole)
                << "line " << line << " span " << i;
            if (whole && i + 1 == count) {
                ++wholeLines;
            }
        }
        // Covered intervals ascending, never touching.
        const Pairs covered = Covered();
        for (size_t k = 1; k < covered.size(); ++k) {
            ASSERT_GT(covered[k].first, covered[k - 1].second + 1);
        }
        // Background last, then the finished records tile the line.
        Add(0, width - 1, 3, 0xFFFFFF);
        const int32_t n = RND_SpanCoverage_Finish(coverage_);
        ASSERT_GT(n, 0);
        int32_t x = 0;
        for (int32_t k = 0; k < n; ++k) {
            const ES_Edge& e = records_[size_t(k)];
            ASSERT_EQ(e.x0, x) << "line " << line;
            if (k > 0) {
                const ES_Edge& p = records_[size_t(k - 1)];
                EXPECT_FALSE(p.flags == e.flags && RND_EdgePaint(p) == RND_EdgePaint(e));
            }
            for (; x <= e.x1; ++x) {
                const int o = owner[size_t(x)];
                ASSERT_EQ(e.flags, o < 0 ? 3 : spans[size_t(o)].flags) << x;
                ASSERT_EQ(RND_EdgePaint(e), o < 0 ? 0xFFFFFF : spans[size_t(o)].paint) << x;
            }
        }
        ASSERT_EQ(x, width);
        EXPECT_TRUE(Covered().empty()); // the next line starts empty
    }
    EXPECT_GT(wholeLines, 10);
}

TEST_F(SpanCoverageTest, CasesOfTheCoveredRow) {
    // Wholly inside: nothing emitted, row unchanged.
    Add(10, 20);
    Add(12, 18);
    EXPECT_EQ(Emitted(), (Pairs{{10, 20}}));
    EXPECT_EQ(Covered(), (Pairs{{10, 20}}));
    // Starting right after the last interval: emitted whole, the interval grows.
    Add(21, 25);
    EXPECT_EQ(Covered(), (Pairs{{10, 25}}));
    // A gap bridged exactly: only the gap, and one interval.
    Add(40, 50);
    Mark();
    Add(26, 39);
    EXPECT_EQ(Emitted(), (Pairs{{26, 39}}));
    EXPECT_EQ(Covered(), (Pairs{{10, 50}}));
    Add(60, 61);
    EXPECT_EQ(Covered(), (Pairs{{10, 50}, {60, 61}}));
    // Over several intervals: one record a gap, ascending, and the parts
    // before and after.
    Add(70, 72);
    Add(80, 85);
    Mark();
    Add(0, 100);
    EXPECT_EQ(Emitted(), (Pairs{{0, 9}, {51, 59}, {62, 69}, {73, 79}, {86, 100}}));
    EXPECT_EQ(Covered(), (Pairs{{0, 100}}));
    // Touching on the left of the head, and a new head before it.
    RND_SpanCoverage_Finish(coverage_);
    RND_SpanCoverage_StartLine(coverage_, records_.data());
    Add(10, 20);
    Add(5, 9);
    Add(0, 2);
    EXPECT_EQ(Covered(), (Pairs{{0, 2}, {5, 20}}));
    // Ending right before the next interval, and reaching into it.
    Add(30, 40);
    Add(25, 29);
    Add(22, 35);
    EXPECT_EQ(Covered(), (Pairs{{0, 2}, {5, 20}, {22, 40}}));
    Add(21, 21);
    EXPECT_EQ(Covered(), (Pairs{{0, 2}, {5, 40}}));
    // Across the row's 64-pixel words, and cut off at the coverage's width.
    RND_SpanCoverage_StartLine(coverage_, records_.data());
    Mark();
    Add(63, 64);
    Add(127, 191);
    Add(0, 255);
    Add(kCapacity - 10, kCapacity + 100);
    EXPECT_EQ(Emitted(), (Pairs{{0, 62},
                                {63, 64},
                                {65, 126},
                                {127, 191},
                                {192, 255},
                                {kCapacity - 10, kCapacity - 1}}));
    EXPECT_EQ(Covered(), (Pairs{{0, 255}, {kCapacity - 10, kCapacity - 1}}));
    // Over whole words owned already, one and two in a row, each after a
    // word whose last pixel the span newly owns: the span's run after them
    // starts a piece of its own, in a middle word and in the tail word.
    RND_SpanCoverage_StartLine(coverage_, records_.data());
    Add(64, 127);
    Add(192, 255);
    Mark();
    Add(0, kCapacity - 1);
    EXPECT_EQ(Emitted(), (Pairs{{0, 63}, {128, 191}, {256, kCapacity - 1}}));
    RND_SpanCoverage_StartLine(coverage_, records_.data());
    Add(64, 191);
    Mark();
    Add(0, kCapacity - 1);
    EXPECT_EQ(Emitted(), (Pairs{{0, 63}, {192, kCapacity - 1}}));
    EXPECT_EQ(Covered(), (Pairs{{0, kCapacity - 1}}));
}

TEST_F(SpanCoverageTest, FinishJoinsEqualNeighboursAndBackgroundFillsTheRest) {
    Add(10, 19, 1, 0x112233);
    Add(20, 29, 1, 0x112233); // same flags and paint: joined
    Add(30, 39, 2, 0x112233); // other flags
    Add(0, 49, 3, 0xFFFFFF);
    ASSERT_EQ(RND_SpanCoverage_Finish(coverage_), 4);
    const int expected[4][3] = {{0, 9, 3}, {10, 29, 1}, {30, 39, 2}, {40, 49, 3}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(records_[size_t(k)].x0, expected[k][0]);
        EXPECT_EQ(records_[size_t(k)].x1, expected[k][1]);
        EXPECT_EQ(records_[size_t(k)].flags, expected[k][2]);
    }
    EXPECT_EQ(RND_EdgePaint(records_[1]), 0x112233u);
}

// Finishing under a last span gives the records of adding that span last
// and finishing, whatever it covers: the whole line, a part, nothing, or
// beyond the coverage's width.
TEST_F(SpanCoverageTest, FinishUnderGivesTheRecordsOfTheSpanAddedLast) {
    std::mt19937 rng(17);
    for (int line = 0; line < 400; ++line) {
        struct Span {
            int32_t x0, x1, flags;
            uintptr_t paint;
        };
        std::vector<Span> spans;
        const int count = int(rng() % 30);
        for (int i = 0; i < count; ++i) {
            const int32_t x0 = int32_t(rng() % kCapacity);
            const int32_t x1 = x0 + int32_t(rng() % 80);
            spans.push_back({x0, x1, int32_t(rng() % 3), uintptr_t(rng() % 3)});
        }
        const int32_t u0 = line % 4 == 0 ? 0 : int32_t(rng() % (kCapacity + 20)) - 10;
        const int32_t u1 = line % 4 == 0 ? kCapacity - 1 : u0 + int32_t(rng() % kCapacity) - 20;
        const int32_t uflags = int32_t(rng() % 3);
        const uintptr_t upaint = rng() % 3;
        std::vector<ES_Edge> expected(kCapacity);
        RND_SpanCoverage_StartLine(coverage_, expected.data());
        for (const Span& sp : spans) {
            Add(sp.x0, sp.x1, sp.flags, sp.paint);
        }
        Add(u0, u1, uflags, upaint);
        const int32_t n = RND_SpanCoverage_Finish(coverage_);
        RND_SpanCoverage_StartLine(coverage_, records_.data());
        for (const Span& sp : spans) {
            Add(sp.x0, sp.x1, sp.flags, sp.paint);
        }
        ASSERT_EQ(RND_SpanCoverage_FinishUnder(coverage_, upaint, uflags, u0, u1), n)
            << "line " << line;
        for (int32_t k = 0; k < n; ++k) {
            const ES_Edge& a = records_[size_t(k)];
            const ES_Edge& b = expected[size_t(k)];
            ASSERT_EQ(std::make_tuple(a.x0, a.x1, a.flags, RND_EdgePaint(a)),
                      std::make_tuple(b.x0, b.x1, b.flags, RND_EdgePaint(b)))
                << "line " << line << " record " << k;
        }
        EXPECT_TRUE(Covered().empty());
    }
}

// The records of a line against a per-pixel model, with and without a span
// under everything, on pages whose width ends inside a word or on its edge:
// each record is a longest run of pixels of one owner's flags and paint, and
// a pixel nobody owns ends the run (no record spans it).
TEST_F(SpanCoverageTest, FinishFollowsThePixelModel) {
    std::mt19937 rng(23);
    // A wide coverage too, whose lines have runs of empty words longer than
    // the steps the whole-line walk passes them in, ending on and off those
    // steps and at the row's end.
    constexpr int32_t kWide = 1500;
    RND_SpanCoverage* const wide = RND_SpanCoverage_Create(memory_, kWide, 100);
    ASSERT_NE(wide, nullptr);
    records_.resize(kWide);
    const std::pair<RND_SpanCoverage*, int32_t> pages[] = {{coverage_, kCapacity},
                                                           {coverage_, 256},
                                                           {coverage_, 130},
                                                           {coverage_, 64},
                                                           {coverage_, 63},
                                                           {coverage_, 1},
                                                           {wide, kWide},
                                                           {wide, 1024},
                                                           {wide, 700},
                                                           {wide, 1000}};
    // The lines from kDirectLines on are direct ones (the walk's lines of
    // text): most of them come as text does, glyph by glyph to the left, each
    // glyph's spans to the right, after the page's two margins; some turn
    // unordered at the second span (the first that can), in the middle or at
    // the last, by a span over one taken before or one out of the order.
    constexpr int kDirectLines = 1000;
    std::mt19937 textRng(41);
    int turned[4] = {}; // direct lines that left the list, by where they turned
    for (int line = 0; line < 2 * kDirectLines; ++line) {
        const auto [coverage, width] = pages[size_t(line) % std::size(pages)];
        ASSERT_EQ(RND_SpanCoverage_StartPage(coverage, width, 100), 0);
        RND_SpanCoverage_StartLine(coverage, records_.data());
        const bool direct = line >= kDirectLines;
        if (direct) {
            RND_SpanCoverage_StartDirect(coverage);
        }
        std::vector<Owner> model(static_cast<size_t>(width));
        auto add = [&](int32_t x0, int32_t x1, int32_t flags, uintptr_t paint) {
            if (direct) {
                // Cut to the page, as the walk cuts its spans.
                const int32_t a = std::max(x0, 0);
                const int32_t b = std::min(x1, width - 1);
                if (a <= b) {
                    RND_SpanCoverage_AddDirect(coverage, paint, flags, a, b);
                }
            } else {
                RND_SpanCoverage_Add(coverage, paint, flags, x0, x1);
            }
            for (int32_t x = std::max(x0, 0); x <= std::min(x1, width - 1); ++x) {
                if (model[size_t(x)].flags < 0) {
                    model[size_t(x)] = {flags, paint};
                }
            }
        };
        // Where the text-like line turns unordered: 0 never, else at its
        // span number breakAt (1 the second span; the last one at most).
        int breakAt = 0;
        if (direct && line % 5 != 0) {
            // Disjoint spans in x order, neighbours touching at times, some
            // reaching past the page's ends; two paints and two flags.
            std::vector<std::tuple<int32_t, int32_t, int32_t, uintptr_t>> sorted;
            const int32_t maxGap = 1 + int32_t(textRng() % 12);
            const int32_t maxLength = 1 + int32_t(textRng() % 16);
            for (int32_t x = int32_t(textRng() % 8) - 4; x < width + 3;) {
                const int32_t x1 = x + int32_t(textRng() % uint32_t(maxLength));
                sorted.emplace_back(x, x1, int32_t(textRng() % 2), uintptr_t(textRng() % 2));
                x = x1 + 1 + int32_t(textRng() % uint32_t(maxGap));
            }
            // The margins first, right then left, when there are three spans
            // or more; then runs of one to three spans from the right, each
            // run's spans from the left.
            std::vector<std::tuple<int32_t, int32_t, int32_t, uintptr_t>> order;
            size_t lo = 0;
            size_t hi = sorted.size();
            if (hi >= 3 && textRng() % 2 == 0) {
                order.push_back(sorted[hi - 1]);
                order.push_back(sorted[0]);
                lo = 1;
                --hi;
            }
            while (hi > lo) {
                const size_t run = std::min<size_t>(hi - lo, 1 + textRng() % 3);
                for (size_t k = hi - run; k < hi; ++k) {
                    order.push_back(sorted[k]);
                }
                hi -= run;
            }
            const int shape = int(textRng() % 4);
            if (shape != 0 && order.size() >= 2) {
                breakAt = shape == 1   ? 1
                          : shape == 2 ? int(order.size() / 2)
                                       : int(order.size());
                // Over a span taken before it; one that lies in a gap away
                // from where the order goes; or one that fills the gap
                // beside the span taken last and one pixel more, of the
                // neighbour to its right or to its left.
                const int intruderKind = int(textRng() % 4);
                const auto [u0, u1, uf, up] = order[size_t(textRng() % size_t(breakAt))];
                auto intruder = std::make_tuple(u0 + 1, u1 + 3, 1 - uf, up);
                if (intruderKind == 1) {
                    intruder = std::make_tuple(std::get<1>(sorted.back()) + 1,
                                               std::get<1>(sorted.back()) + 2, uf, up);
                } else if (intruderKind >= 2) {
                    // The spans taken, as cut to the page, in x order.
                    std::vector<std::pair<int32_t, int32_t>> taken;
                    for (int k = 0; k < breakAt; ++k) {
                        const int32_t a = std::max(std::get<0>(order[size_t(k)]), 0);
                        const int32_t b = std::min(std::get<1>(order[size_t(k)]), width - 1);
                        if (a <= b) {
                            taken.emplace_back(a, b);
                        }
                    }
                    std::sort(taken.begin(), taken.end());
                    const int32_t l0 = std::max(std::get<0>(order[size_t(breakAt - 1)]), 0);
                    auto last = std::lower_bound(taken.begin(), taken.end(),
                                                 std::make_pair(l0, INT32_MIN));
                    if (last != taken.end() && intruderKind == 2 && last + 1 != taken.end()) {
                        intruder = std::make_tuple(last->second + 1, last[1].first, uf, up);
                    } else if (last != taken.end() && intruderKind == 3 &&
                               last != taken.begin()) {
                        intruder = std::make_tuple(last[-1].second, last->first - 1, uf, up);
                    }
                }
                order.insert(order.begin() + breakAt, intruder);
            }
            for (size_t k = 0; k < order.size(); ++k) {
                // Every span before the turn was taken straight.
                if (breakAt == 0 || k <= size_t(breakAt)) {
                    ASSERT_EQ(coverage->direct, 1) << "line " << line << " span " << k;
                }
                const auto [x0, x1, flags, paint] = order[k];
                add(x0, x1, flags, paint);
            }
            if (breakAt == 0) {
                ASSERT_EQ(coverage->direct, 1) << "line " << line;
            } else if (coverage->direct == 0) {
                ++turned[shape];
            }
        } else {
            // Wide lines are mostly sparse.
            auto& r = direct ? textRng : rng;
            const int count = int(r() % (coverage == wide ? 8 : 25));
            const int32_t maxLength = 1 + int32_t(r() % 200);
            for (int i = 0; i < count; ++i) {
                int32_t x0 = int32_t(r() % (width + 20)) - 10;
                int32_t x1 = x0 + int32_t(r() % maxLength);
                if (line % 3 == 0) {
                    // Ends on the row's word edges: whole words covered, gaps
                    // starting and ending at a word's first and last pixel.
                    x0 &= ~63;
                    x1 |= 63;
                }
                // Two paints and two flags: equal neighbours are common.
                const int32_t flags = int32_t(r() % 2);
                const uintptr_t paint = r() % 2;
                add(x0, x1, flags, paint);
            }
        }
        // Under everything: none, the whole line, a part, or reaching past it.
        const int kind = line % 4;
        const int32_t u0 = kind == 1 ? 0 : int32_t(rng() % (width + 20)) - 10;
        const int32_t u1 = kind == 1 ? width - 1 : u0 + int32_t(rng() % (width + 10)) - 5;
        const int32_t uflags = int32_t(rng() % 2);
        const uintptr_t upaint = rng() % 2;
        int32_t n;
        if (kind == 0) {
            n = RND_SpanCoverage_Finish(coverage);
        } else {
            // The whole line under everything every other time through the
            // renderer's own end of a line.
            n = kind == 1 && line % 8 == 5
                    ? RND_SpanCoverage_FinishLine(coverage, upaint, uflags)
                    : RND_SpanCoverage_FinishUnder(coverage, upaint, uflags, u0, u1);
            for (int32_t x = std::max(u0, 0); x <= std::min(u1, width - 1); ++x) {
                if (model[size_t(x)].flags < 0) {
                    model[size_t(x)] = {uflags, upaint};
                }
            }
        }
        ExpectRecordsOfModel(model, records_.data(), n, line);
        if (HasFatalFailure()) {
            return;
        }
        // The next line starts from empty rows.
        for (int32_t w = 0; w < coverage->words; ++w) {
            ASSERT_EQ(coverage->covered[2 * w], 0u) << "line " << line << " word " << w;
            ASSERT_EQ(coverage->covered[2 * w + 1], 0u) << "line " << line << " word " << w;
        }
    }
    for (int shape = 1; shape < 4; ++shape) {
        EXPECT_GT(turned[shape], 20) << shape;
    }
    EXPECT_EQ(RND_SpanCoverage_Destroy(wide), 0);
}

// A page narrower than the coverage: spans are cut at the page's width, the
// line is whole at it, and a wider page after it starts from empty rows
// although a line of the page before was left unfinished.
TEST_F(SpanCoverageTest, PagesNarrowerThanTheCoverage) {
    EXPECT_EQ(RND_SpanCoverage_StartPage(coverage_, 0, 100), -1);
    EXPECT_EQ(RND_SpanCoverage_StartPage(coverage_, kCapacity + 1, 100), -1);
    // A line of the wide page left unfinished.
    RND_SpanCoverage_StartLine(coverage_, records_.data());
    Add(200, 250);
    ASSERT_EQ(RND_SpanCoverage_StartPage(coverage_, 130, 100), 0);
    RND_SpanCoverage_StartLine(coverage_, records_.data());
    Add(120, 200, 1, 7);
    EXPECT_EQ(Emitted(), (Pairs{{120, 129}}));
    EXPECT_FALSE(RND_SpanCoverage_Whole(coverage_, 130));
    Add(0, 119, 2, 8);
    EXPECT_TRUE(RND_SpanCoverage_Whole(coverage_, 130));
    ASSERT_EQ(RND_SpanCoverage_FinishUnder(coverage_, 9, 3, 0, kCapacity - 1), 2);
    EXPECT_EQ(records_[1].x0, 120);
    EXPECT_EQ(records_[1].x1, 129);
    // The wide page again: nothing of the unfinished line is left.
    ASSERT_EQ(RND_SpanCoverage_StartPage(coverage_, kCapacity, 100), 0);
    RND_SpanCoverage_StartLine(coverage_, records_.data());
    EXPECT_TRUE(Covered().empty());
    Add(0, kCapacity - 1, 1, 5);
    EXPECT_EQ(Emitted(), (Pairs{{0, kCapacity - 1}}));
    ASSERT_EQ(RND_SpanCoverage_Finish(coverage_), 1);
}

// The next line starts from empty rows whether the line before was
// finished (which empties them) or left without its Finish (its spans are
// still in the rows).
TEST_F(SpanCoverageTest, ALineStartsEmptyAfterAnUnfinishedOrFinishedLine) {
    Add(10, 100, 1, 5);
    Add(200, 299, 1, 5);
    RND_SpanCoverage_StartLine(coverage_, records_.data());
    EXPECT_TRUE(Covered().empty());
    EXPECT_EQ(Emitted(), Pairs{});
    EXPECT_FALSE(RND_SpanCoverage_Whole(coverage_, kCapacity));
    Add(50, 60, 2, 6);
    EXPECT_EQ(Emitted(), (Pairs{{50, 60}}));
    ASSERT_EQ(RND_SpanCoverage_FinishUnder(coverage_, 9, 3, 0, kCapacity - 1), 3);
    EXPECT_EQ(records_[1].x0, 50);
    EXPECT_EQ(records_[1].x1, 60);
    RND_SpanCoverage_StartLine(coverage_, records_.data());
    EXPECT_TRUE(Covered().empty());
    Add(0, kCapacity - 1, 1, 5);
    EXPECT_EQ(Emitted(), (Pairs{{0, kCapacity - 1}}));
    EXPECT_TRUE(RND_SpanCoverage_Whole(coverage_, kCapacity));
    ASSERT_EQ(RND_SpanCoverage_Finish(coverage_), 1);
    // Left unfinished with every word full.
    RND_SpanCoverage_StartLine(coverage_, records_.data());
    Add(0, kCapacity - 1, 1, 5);
    RND_SpanCoverage_StartLine(coverage_, records_.data());
    EXPECT_FALSE(RND_SpanCoverage_Whole(coverage_, kCapacity));
    EXPECT_TRUE(Covered().empty());
}

// A page wider than a record's ends reach never makes a direct line, whose
// nodes hold their ends as records do: its spans go into the rows, where a
// span past pixel 32,767 is found again.
TEST(SpanCoverage, ADirectLineNeedsAPageOfRecordWidth) {
    std::vector<uint64_t> a(400000), b(20000);
    void* addresses[2] = {a.data(), b.data()};
    size_t sizes[2] = {a.size() * 8, b.size() * 8};
    SYS_JobMemory* memory = SYS_CreateJobMemory(addresses, sizes, 2, "/nonexistent/");
    ASSERT_NE(memory, nullptr);
    constexpr int32_t kWidth = 40000;
    RND_SpanCoverage* coverage = RND_SpanCoverage_Create(memory, kWidth, 10);
    ASSERT_NE(coverage, nullptr);
    std::vector<ES_Edge> records(kWidth);
    for (const int32_t width : {32767, 32768, kWidth}) {
        ASSERT_EQ(RND_SpanCoverage_StartPage(coverage, width, 10), 0);
        RND_SpanCoverage_StartLine(coverage, records.data());
        RND_SpanCoverage_StartDirect(coverage);
        EXPECT_EQ(coverage->direct, width <= 32767 ? 1 : 0) << width;
        RND_SpanCoverage_AddDirect(coverage, 5, 1, 100, 200);
        RND_SpanCoverage_AddDirect(coverage, 6, 1, width - 40, width - 1);
        EXPECT_TRUE(RND_SpanCoverage_Covered(coverage, width - 1)) << width;
        EXPECT_FALSE(RND_SpanCoverage_Covered(coverage, width - 41)) << width;
        EXPECT_EQ(RND_SpanCoverage_FinishLine(coverage, 0, 0), 4) << width;
    }
    EXPECT_EQ(RND_SpanCoverage_Destroy(coverage), 0);
    SYS_DestroyJobMemory(memory);
}

TEST(SpanCoverage, CreateRefusesBadArguments) {
    EXPECT_EQ(RND_SpanCoverage_Create(nullptr, 10, 10), nullptr);
    std::vector<uint64_t> a(20000), c(20000);
    void* addresses[2] = {a.data(), c.data()};
    size_t sizes[2] = {a.size() * 8, c.size() * 8};
    SYS_JobMemory* memory = SYS_CreateJobMemory(addresses, sizes, 2, "/nonexistent/");
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(RND_SpanCoverage_Create(memory, 0, 10), nullptr);
    // More than the pool holds.
    EXPECT_EQ(RND_SpanCoverage_Create(memory, 100000, 10), nullptr);
    SYS_DestroyJobMemory(memory);
}

// Lines of a busy page as wide as an A4 page at 600 dpi: hundreds of spans
// a line, from a pixel to most of the line, many over runs of words that
// earlier spans own wholly (passed a word at a time), partly or not at all,
// some with their ends on word edges, then finished in each of the three
// ways. The records follow the pixel model, and the line is whole exactly
// when the model says so after every span.
TEST(SpanCoverage, BusyWideLinesFollowThePixelModel) {
    std::vector<uint64_t> a(400000), b(20000);
    void* addresses[2] = {a.data(), b.data()};
    size_t sizes[2] = {a.size() * 8, b.size() * 8};
    SYS_JobMemory* memory = SYS_CreateJobMemory(addresses, sizes, 2, "/nonexistent/");
    ASSERT_NE(memory, nullptr);
    constexpr int32_t kWidth = 4960;
    RND_SpanCoverage* coverage = RND_SpanCoverage_Create(memory, kWidth, 10);
    ASSERT_NE(coverage, nullptr);
    std::vector<ES_Edge> records(kWidth);
    std::mt19937 rng(77);
    int wholeLines = 0;
    for (int line = 0; line < 45; ++line) {
        const int32_t width = line % 3 == 0 ? kWidth : line % 3 == 1 ? 4096 : 4033;
        ASSERT_EQ(RND_SpanCoverage_StartPage(coverage, width, 10), 0);
        RND_SpanCoverage_StartLine(coverage, records.data());
        std::vector<Owner> model(static_cast<size_t>(width));
        int32_t owned = 0;
        // Every fourth line has spans over the whole line too.
        const int count = 20 + int(rng() % 120);
        for (int i = 0; i < count; ++i) {
            const uint32_t kind = rng() % 16;
            const int32_t length = kind < 6    ? 1 + int32_t(rng() % 64)
                                   : kind < 11 ? 65 + int32_t(rng() % 200)
                                   : kind < 15 || line % 4 != 1 ? 1 + int32_t(rng() % 1500)
                                                                : width;
            int32_t x0 = int32_t(rng() % uint32_t(width + 40)) - 20 - length / 2;
            int32_t x1 = x0 + length - 1;
            if (rng() % 4 == 0) {
                x0 &= ~63;
                x1 |= 63;
            }
            const int32_t flags = int32_t(rng() % 2);
            const uintptr_t paint = uintptr_t(rng() % 3);
            RND_SpanCoverage_Add(coverage, paint, flags, x0, x1);
            for (int32_t x = std::max(x0, 0); x <= std::min(x1, width - 1); ++x) {
                if (model[size_t(x)].flags < 0) {
                    model[size_t(x)] = {flags, paint};
                    ++owned;
                }
            }
            ASSERT_EQ(RND_SpanCoverage_Whole(coverage, width), owned == width)
                << "line " << line << " span " << i;
        }
        wholeLines += owned == width ? 1 : 0;
        const int kind = line % 4;
        const int32_t u0 = kind == 2 ? int32_t(rng() % uint32_t(width)) : 0;
        const int32_t u1 = kind == 2 ? u0 + int32_t(rng() % uint32_t(width - u0)) : width - 1;
        const int32_t uflags = 1;
        const uintptr_t upaint = 7;
        int32_t n;
        if (kind == 0) {
            n = RND_SpanCoverage_Finish(coverage);
        } else {
            n = kind == 2 ? RND_SpanCoverage_FinishUnder(coverage, upaint, uflags, u0, u1)
                          : RND_SpanCoverage_FinishLine(coverage, upaint, uflags);
            for (int32_t x = u0; x <= u1; ++x) {
                if (model[size_t(x)].flags < 0) {
                    model[size_t(x)] = {uflags, upaint};
                }
            }
        }
        ExpectRecordsOfModel(model, records.data(), n, line);
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
    }
    // Some lines came to be wholly owned, most not.
    EXPECT_GT(wholeLines, 3);
    EXPECT_LT(wholeLines, 40);
    EXPECT_EQ(RND_SpanCoverage_Destroy(coverage), 0);
    SYS_DestroyJobMemory(memory);
}

} // namespace
