// Band store sizing and the shared line routines.
#include <cstring>
#include <random>
#include <vector>

#include "band_test_support.h"

namespace {

class LineTest : public band_test::BandTest {};

TEST_F(LineTest, BandStoreSizesLinesFromTheMergedRequirements) {
    const ES_StageInfo r = {0, 0, 8, 0, 32, 3, 1, 1};
    ES_BandStore* store = ES_BandStore_Create(pool_, 4960, 7016, 4, &r);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->pitch, 4995);
    EXPECT_EQ(store->lineCount, 8);
    EXPECT_EQ(store->planeCount, 0);
    EXPECT_EQ(ES_BandStore_GetPlaneSet(store, 0), nullptr);
    // Every line: 32 span records and 32 pixels before pixel 0, the last of
    // the 4995 usable; taking all eight empties the store, the ninth is none.
    std::vector<ES_Line*> taken;
    for (int i = 0; i < 8; ++i) {
        ES_Line* line = ES_BandStore_GetLine(store);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->edges - line->edgeBase, 32);
        EXPECT_EQ(line->pixels - line->pixelBase, 32 * 4);
        line->edges[4962].x0 = 1; // last record of the pitch
        line->pixels[(4962) * 4 + 3] = 1;
        EXPECT_EQ(line->edgeCount, 0);
        taken.push_back(line);
    }
    EXPECT_EQ(ES_BandStore_GetLine(store), nullptr);
    EXPECT_EQ(store->freeLineCount, 0);
    for (ES_Line* l : taken) {
        ES_BandStore_ReleaseLine(store, l);
    }
    EXPECT_EQ(store->freeLineCount, 8);
    EXPECT_EQ(ES_BandStore_AddRef(store), store);
    EXPECT_EQ(ES_BandStore_Release(store), 1);
    EXPECT_EQ(ES_BandStore_Release(store), 0);
}

TEST_F(LineTest, AlignmentRulesAndPlaneSets) {
    // A zero left margin with alignment 1 becomes 1; planar sets step by the pitch.
    const ES_StageInfo r = {0, 0, 1, 2, 0, 0, 1, 1};
    ES_BandStore* store = ES_BandStore_Create(pool_, 10, 10, 4, &r);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->alignedLeft, 1);
    EXPECT_EQ(store->pitch, 11);
    ES_PlaneSet* planar = ES_BandStore_GetPlaneSet(store, 1);
    ASSERT_NE(planar, nullptr);
    EXPECT_EQ(planar->rows[0], planar->memory + 1);
    EXPECT_EQ(planar->rows[3], planar->rows[0] + 3 * 11);
    ES_PlaneSet* interleaved = ES_BandStore_GetPlaneSet(store, 0);
    EXPECT_EQ(interleaved->rows[0], interleaved->memory + 4);
    EXPECT_EQ(ES_BandStore_GetPlaneSet(store, 0), nullptr);
    ES_BandStore_ReleasePlaneSet(store, planar);
    ES_BandStore_ReleasePlaneSet(store, interleaved);
    ES_BandStore_Release(store);

    // Merging: sums in a chain, maxima for alternatives, alignments multiply
    // only where they do not divide (1 and 4 give 4, 2 and 4 give 8).
    ES_StageInfo m = {0, 0, 1, 0, 32, 3, 2, 1};
    const ES_StageInfo s = {0, 0, 3, 1, 1, 5, 4, 4};
    ES_MergeRequirements(&m, &s, true);
    EXPECT_EQ(m.lines, 4);
    EXPECT_EQ(m.planes, 1);
    EXPECT_EQ(m.left, 32);
    EXPECT_EQ(m.right, 5);
    EXPECT_EQ(m.marginAlign, 8);
    EXPECT_EQ(m.widthAlign, 4);
    ES_MergeRequirements(&m, &s, false);
    EXPECT_EQ(m.lines, 4);
}

TEST_F(LineTest, CopyAndExpand) {
    const ES_StageInfo r = {0, 0, 2, 0, 0, 0, 1, 1};
    ES_BandStore* store = ES_BandStore_Create(pool_, 8, 1, 4, &r);
    ES_Line* a = ES_BandStore_GetLine(store);
    ES_Line* b = ES_BandStore_GetLine(store);
    const uint32_t red = 0x000000FF;
    a->edges[0] = {0, 0, 2, {}};
    std::memcpy(a->edges[0].paint.colour, &red, 4);
    a->edges[1] = {ES_FLAG_RASTER | 2, 3, 7, {}};
    a->edges[1].paint.pixels = a->pixels + 3 * 4;
    for (int i = 0; i < 5 * 4; ++i) {
        a->pixels[12 + i] = uint8_t(i + 1);
    }
    a->edgeCount = 2;
    a->rasterMode = 2;
    ASSERT_EQ(ES_CopyLine(a, b, 4), 0);
    EXPECT_EQ(b->edges[1].paint.pixels, b->pixels + 12);
    EXPECT_EQ(std::memcmp(b->pixels + 12, a->pixels + 12, 20), 0);
    ASSERT_EQ(ES_ExpandLine(b, 4), 0);
    EXPECT_EQ(std::memcmp(b->pixels + 8, &red, 4), 0);
    EXPECT_EQ(b->pixels[12], 1);
    EXPECT_EQ(ES_ExpandLine(b, 2), 1);

    const uint8_t levels[4] = {0, 0x11, 0xFF, 0x33};
    const ES_PixelFormat lastExtra = {2, 4, 2, 1};
    ASSERT_EQ(ES_ExpandLineTagged(b, &lastExtra, levels), 0);
    EXPECT_EQ(b->pixels[3], 0);
    EXPECT_EQ(b->pixels[12 + 3], 0xFF);
    const ES_PixelFormat noExtra = {2, 3, 0, 0};
    EXPECT_EQ(ES_ExpandLineTagged(b, &noExtra, levels), -1);
    ES_BandStore_ReleaseLine(store, a);
    ES_BandStore_ReleaseLine(store, b);
    ES_BandStore_Release(store);
}

TEST(LineRoutines, ComponentMapsAndPlanes) {
    int32_t map[4];
    const ES_PixelFormat t4o0 = {4, 4, 0, 0}, t4o2 = {4, 4, 0, 2};
    ASSERT_EQ(ES_MapComponents(&t4o0, &t4o2, map), 0);
    EXPECT_EQ(std::vector<int32_t>(map, map + 4), (std::vector<int32_t>{3, 2, 1, 0}));
    const ES_PixelFormat t2last = {2, 4, 2, 1}, t2none = {2, 3, 0, 0};
    ASSERT_EQ(ES_MapComponents(&t2last, &t2none, map), 0);
    EXPECT_EQ(std::vector<int32_t>(map, map + 4), (std::vector<int32_t>{2, 1, 0, -3}));
    // Order words outside the tables are refused, not read past.
    const ES_PixelFormat badOrder = {4, 4, 0, 3}, badExtra = {2, 4, 3, 1};
    EXPECT_EQ(ES_MapComponents(&badOrder, &t4o0, map), -1);
    EXPECT_EQ(ES_MapComponents(&badExtra, &t2last, map), -1);
    EXPECT_EQ(ES_MapComponents(&t4o0, &t2last, map), -1);

    uint8_t r0[1] = {0x80}, r1[1] = {0}, r2[1] = {0}, r3[1] = {0};
    const uint8_t* rows[4] = {r0, r1, r2, r3};
    uint8_t out[4] = {9, 9, 9, 9};
    ASSERT_EQ(ES_JoinPlanes(rows, out, 1, 1, 4), 0);
    EXPECT_EQ(std::vector<int>(out, out + 4), (std::vector<int>{0x80, 0, 0, 0}));
    uint8_t three[3];
    r1[0] = 0x01;
    ASSERT_EQ(ES_JoinPlanes(rows, three, 1, 1, 3), 0);
    // pixel 0 = (1,0,0) -> 100, pixel 7 = (0,1,0) -> 010
    EXPECT_EQ(three[0], 0x80);
    EXPECT_EQ(three[2], 0x02);

    uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8}, p0[2], p1[2], p2[2], p3[2];
    uint8_t* planes[4] = {p0, p1, p2, p3};
    ASSERT_EQ(ES_SplitPlanes(src, planes, 2, 4), 0);
    EXPECT_EQ(p1[1], 6);
    uint8_t joined[8];
    const uint8_t* cplanes[4] = {p0, p1, p2, p3};
    ASSERT_EQ(ES_JoinPlanes(cplanes, joined, 8, 2, 4), 0);
    EXPECT_EQ(std::memcmp(joined, src, 8), 0);
    EXPECT_EQ(ES_SplitPlanes(src, planes, 2, 2), 1);
}

// The definition: each span starts just after the one before it (the first
// at 0), none ends before it starts, and the last ends at width - 1.
bool RefTiles(const std::vector<ES_Edge>& edges, int32_t width) {
    int64_t next = 0;
    for (const ES_Edge& e : edges) {
        if (e.x0 != next || e.x1 < e.x0) {
            return false;
        }
        next = int64_t(e.x1) + 1;
    }
    return next == width;
}

// Tilings of every span count up to 41 (every remainder of the eight-span
// step, before and after it), each whole and then broken at every place in
// each of the ways a span can break it: a gap, an overlap, a span ending
// before it starts, an empty span between two that meet, a wrong last end,
// the 16-bit extremes. The span-by-span
// loop and the wide one give the definition's answer.
TEST(LineRoutines, LineTilesFollowsTheDefinition) {
    std::mt19937 rng(7);
    int tested = 0;
    for (bool wide : {true, false}) {
        ES_LineTiles_UseWideVectors(wide);
        for (int count = 0; count <= 41; ++count) {
            std::vector<ES_Edge> edges;
            int32_t x = 0;
            for (int i = 0; i < count; ++i) {
                const int32_t n = 1 + int32_t(rng() % 9);
                ES_Edge e{};
                e.flags = int32_t(rng() % 2 ? ES_FLAG_RASTER : 0) | int32_t(rng() % 4);
                e.x0 = int16_t(x);
                e.x1 = int16_t(x + n - 1);
                e.paint.pixels = reinterpret_cast<uint8_t*>(uintptr_t(rng()));
                edges.push_back(e);
                x += n;
            }
            const int32_t width = x;
            auto check = [&](const std::vector<ES_Edge>& spans, int32_t w, const char* what, int at) {
                ES_Line line{};
                std::vector<ES_Edge> copy = spans;
                line.edges = copy.data();
                line.edgeCount = int32_t(copy.size());
                ASSERT_EQ(ES_LineTiles(&line, w), RefTiles(spans, w))
                    << "wide " << wide << " count " << count << " " << what << " at " << at;
                ++tested;
            };
            check(edges, width, "whole", -1);
            check(edges, width + 1, "short of the width", -1);
            check(edges, width - 1, "past the width", -1);
            for (int i = 0; i < count; ++i) {
                struct Break {
                    const char* what;
                    int dx0, dx1;
                } breaks[] = {{"gap", 1, 0}, {"overlap", -1, 0}, {"end moved", 0, 1},
                              {"end back", 0, -1}};
                for (const Break& b : breaks) {
                    std::vector<ES_Edge> bad = edges;
                    bad[size_t(i)].x0 = int16_t(bad[size_t(i)].x0 + b.dx0);
                    bad[size_t(i)].x1 = int16_t(bad[size_t(i)].x1 + b.dx1);
                    check(bad, width, b.what, i);
                }
                std::vector<ES_Edge> reversed = edges;
                reversed[size_t(i)].x1 = int16_t(reversed[size_t(i)].x0 - 1);
                check(reversed, width, "ends before it starts", i);
                // An empty span (ending just before it starts) whose
                // neighbours meet as if it were not there.
                std::vector<ES_Edge> empty = edges;
                ES_Edge none = edges[size_t(i)];
                none.x1 = int16_t(none.x0 - 1);
                empty.insert(empty.begin() + i, none);
                check(empty, width, "empty span", i);
                // A span ending at 32767 and one starting at -32768 after
                // it: 16-bit sums would call them neighbours.
                std::vector<ES_Edge> extreme = edges;
                extreme[size_t(i)].x1 = 32767;
                if (i + 1 < count) {
                    extreme[size_t(i) + 1].x0 = -32768;
                }
                check(extreme, width, "extremes", i);
            }
        }
    }
    ES_LineTiles_UseWideVectors(true);
    EXPECT_GT(tested, 2000);
}

} // namespace
