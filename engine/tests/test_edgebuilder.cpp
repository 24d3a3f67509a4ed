// The edge builder's record store and the curve flattening.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "IMG_EdgeBuilder.h"
#include "ShapeTestSupport.h"

namespace {

using shapetest::Record;

std::vector<Record> ReadAll(IMG_EdgeBuilder* builder) {
    std::vector<Record> out = shapetest::Records(builder);
    IMG_Point* points = reinterpret_cast<IMG_Point*>(&out); // not null
    EXPECT_EQ(IMG_EdgeBuilder_NextRecord(builder, &points), nullptr);
    EXPECT_EQ(points, nullptr);
    return out;
}

std::vector<IMG_Point> Ramp(int n, float base = 0) {
    std::vector<IMG_Point> p;
    for (int i = 0; i < n; ++i) {
        p.push_back({base + float(i), float(2 * i)});
    }
    return p;
}

int Chunks(const IMG_EdgeBuilder* builder) {
    int n = 0;
    for (const IMG_EdgeBuilderChunk* c = builder->first; c != nullptr; c = c->next) {
        ++n;
    }
    return n;
}

// Empties the builder and fills its first chunk until exactly `free` bytes
// (4 to 4084) are left. Records are 4 + 8n bytes, so an odd number of
// 4-byte words takes one record and an even number two.
void LeaveFree(IMG_EdgeBuilder* builder, uint32_t free) {
    IMG_EdgeBuilder_Reset(builder);
    const IMG_Point p{1, 1};
    IMG_EdgeBuilder_StartFigure(builder, &p, 1);
    for (uint32_t rest; (rest = IMG_EDGE_CHUNK_BYTES - builder->write->used - free) != 0;) {
        const int n = rest % 8 == 4 ? int((rest - 4) / 8) : 1;
        const std::vector<IMG_Point> pts = Ramp(n);
        IMG_EdgeBuilder_AddLines(builder, pts.data(), n);
    }
    ASSERT_EQ(builder->write, builder->first);
    ASSERT_EQ(IMG_EDGE_CHUNK_BYTES - builder->write->used, free);
}

class EdgeBuilder : public ::testing::Test {
  protected:
    void SetUp() override {
        builder = IMG_EdgeBuilder_Create(memory.Context());
        ASSERT_NE(builder, nullptr);
    }
    void TearDown() override { EXPECT_EQ(IMG_EdgeBuilder_Destroy(builder), 0); }

    shapetest::JobMemory memory;
    IMG_EdgeBuilder* builder = nullptr;
};

} // namespace

TEST_F(EdgeBuilder, CreateAndNullArguments) {
    EXPECT_EQ(IMG_EdgeBuilder_Create(nullptr), nullptr);
    EXPECT_EQ(Chunks(builder), 1);
    EXPECT_EQ(builder->first->capacity, IMG_EDGE_CHUNK_BYTES);
    EXPECT_TRUE(ReadAll(builder).empty());
    const IMG_Point p{0, 0};
    EXPECT_EQ(IMG_EdgeBuilder_StartFigure(builder, &p, 0), -1);
    EXPECT_EQ(IMG_EdgeBuilder_AddLines(builder, &p, 0), 0);
    EXPECT_EQ(IMG_EdgeBuilder_AddLines(builder, &p, -3), 0);
    EXPECT_TRUE(ReadAll(builder).empty());
    EXPECT_EQ(IMG_EdgeBuilder_Destroy(nullptr), -1);
    EXPECT_EQ(IMG_EdgeBuilder_NextRecord(nullptr, nullptr), nullptr);
}

TEST_F(EdgeBuilder, RecordsReadBackInOrder) {
    const std::vector<IMG_Point> a = Ramp(3), b = Ramp(2, 100);
    ASSERT_EQ(IMG_EdgeBuilder_StartFigure(builder, a.data(), 3), 0);
    ASSERT_EQ(IMG_EdgeBuilder_AddLines(builder, b.data(), 2), 0);
    ASSERT_EQ(IMG_EdgeBuilder_CloseFigure(builder), 0);
    ASSERT_EQ(IMG_EdgeBuilder_StartFigure(builder, b.data(), 1), 0);
    ASSERT_EQ(IMG_EdgeBuilder_EndFigure(builder), 0);
    const std::vector<Record> r = ReadAll(builder);
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0].op, IMG_EDGE_START);
    EXPECT_EQ(r[0].points.size(), 3u);
    EXPECT_EQ(r[0].points[2].x, 2.0f);
    EXPECT_EQ(r[1].op, IMG_EDGE_LINES);
    EXPECT_EQ(r[1].points[1].x, 101.0f);
    EXPECT_EQ(r[2].op, IMG_EDGE_CLOSE);
    EXPECT_EQ(r[3].op, IMG_EDGE_START);
    EXPECT_EQ(r[4].op, IMG_EDGE_END);
    EXPECT_EQ(builder->first->used, 4 + 24 + 4 + 16 + 4 + 4 + 8 + 4u);
    // Reading twice gives the same records.
    EXPECT_EQ(ReadAll(builder).size(), 5u);
}

// Where a record goes when the write chunk is nearly full.
TEST_F(EdgeBuilder, ChunkEdges) {
    struct Case {
        const char* name;
        uint32_t free;
        int points; // written by AddLines
        // Expected: points that stay in the first chunk, its bytes left unused.
        uint32_t pointsInFirst;
        uint32_t tail;
    } cases[] = {
        {"12 bytes take one point and fill the chunk", 12, 1, 1, 0},
        {"12 bytes take the first of three points", 12, 3, 1, 0},
        {"8 bytes take no header; the record moves on", 8, 1, 0, 8},
        {"4 bytes take no header; the record moves on", 4, 2, 0, 4},
        {"20 bytes take two points", 20, 5, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LeaveFree(builder, c.free);
        IMG_EdgeBuilderChunk* first = builder->write;
        const std::vector<IMG_Point> pts = Ramp(c.points, 1000);
        ASSERT_EQ(IMG_EdgeBuilder_AddLines(builder, pts.data(), c.points), 0);
        EXPECT_EQ(IMG_EDGE_CHUNK_BYTES - first->used, c.tail);
        EXPECT_NE(builder->write, first) << "the write chunk always keeps 4 bytes free";
        EXPECT_GE(IMG_EDGE_CHUNK_BYTES - builder->write->used, 4u);
        // All points read back, in order, whatever the chunk they went to.
        std::vector<IMG_Point> tail;
        bool afterFill = false;
        for (const Record& r : ReadAll(builder)) {
            for (const IMG_Point& p : r.points) {
                if (p.x >= 1000) {
                    tail.push_back(p);
                    afterFill = true;
                }
            }
            if (afterFill) {
                EXPECT_EQ(r.op, IMG_EDGE_LINES);
            }
        }
        ASSERT_EQ(tail.size(), size_t(c.points));
        for (int i = 0; i < c.points; ++i) {
            EXPECT_EQ(tail[size_t(i)].x, 1000.0f + float(i));
        }
    }
}

TEST_F(EdgeBuilder, StartFigureOfSixHundredPointsSplitsAcrossChunks) {
    const std::vector<IMG_Point> pts = Ramp(600);
    ASSERT_EQ(IMG_EdgeBuilder_StartFigure(builder, pts.data(), 600), 0);
    // 511 points fill the empty chunk but for 4 bytes, which take no
    // header: the next point goes alone into a 12-byte record at the start
    // of the next chunk, and the rest follow it.
    const std::vector<Record> r = ReadAll(builder);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].op, IMG_EDGE_START);
    EXPECT_EQ(r[0].points.size(), IMG_EDGE_RECORD_MAX_POINTS);
    EXPECT_EQ(r[1].op, IMG_EDGE_LINES);
    EXPECT_EQ(r[1].points.size(), 1u);
    EXPECT_EQ(r[1].points[0].x, float(IMG_EDGE_RECORD_MAX_POINTS));
    EXPECT_EQ(r[2].op, IMG_EDGE_LINES);
    EXPECT_EQ(r[2].points.size(), 600 - IMG_EDGE_RECORD_MAX_POINTS - 1);
    // The second chunk came with the block of chunks taken at once.
    EXPECT_EQ(Chunks(builder), 1 + int(IMG_EDGE_CHUNKS_A_TAKE));
    EXPECT_EQ(builder->first->used, IMG_EDGE_CHUNK_BYTES - 4);
}

TEST_F(EdgeBuilder, ResetKeepsTheChainAndReadsNothing) {
    const std::vector<IMG_Point> pts = Ramp(1500);
    ASSERT_EQ(IMG_EdgeBuilder_StartFigure(builder, pts.data(), 1500), 0);
    const int chunks = Chunks(builder);
    EXPECT_EQ(chunks, 3);
    ASSERT_EQ(IMG_EdgeBuilder_Reset(builder), 0);
    EXPECT_TRUE(ReadAll(builder).empty());
    EXPECT_EQ(builder->write, builder->first);
    // A short refill reads back alone; the old chunks behind it stay unread.
    ASSERT_EQ(IMG_EdgeBuilder_StartFigure(builder, pts.data(), 2), 0);
    const uint64_t freeBefore = memory.FreeBytes();
    ASSERT_EQ(IMG_EdgeBuilder_AddLines(builder, pts.data(), 1400), 0);
    EXPECT_EQ(memory.FreeBytes(), freeBefore) << "refilling reuses the chain";
    EXPECT_EQ(Chunks(builder), chunks);
    ASSERT_EQ(IMG_EdgeBuilder_Reset(builder), 0);
    ASSERT_EQ(IMG_EdgeBuilder_StartFigure(builder, pts.data(), 2), 0);
    const std::vector<Record> r = ReadAll(builder);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].points.size(), 2u);
}

TEST_F(EdgeBuilder, SinglePointRecordsAndTheOpenRecord) {
    const IMG_Point p{5, 6}, q{7, 8};
    // Plenty of room: the record is open and AddPoint extends it.
    ASSERT_EQ(IMG_EdgeBuilder_StartPoint(builder, &p), 0);
    ASSERT_EQ(IMG_EdgeBuilder_AddPoint(builder, &q), 0);
    ASSERT_EQ(IMG_EdgeBuilder_OpenLines(builder, nullptr), 0);
    ASSERT_EQ(IMG_EdgeBuilder_AddPoint(builder, &p), 0);
    std::vector<Record> r = ReadAll(builder);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].op, IMG_EDGE_START);
    EXPECT_EQ(r[0].points.size(), 2u);
    EXPECT_EQ(r[1].op, IMG_EDGE_LINES);
    EXPECT_EQ(r[1].points.size(), 1u);

    // Exactly 12 bytes free: the record fills the chunk, nothing stays open,
    // and the next point starts a fresh op 1 record in the next chunk.
    LeaveFree(builder, 12);
    IMG_EdgeBuilderChunk* first = builder->write;
    ASSERT_EQ(IMG_EdgeBuilder_StartPoint(builder, &p), 0);
    EXPECT_EQ(builder->open, nullptr);
    EXPECT_EQ(first->used, IMG_EDGE_CHUNK_BYTES);
    ASSERT_EQ(IMG_EdgeBuilder_AddPoint(builder, &q), 0);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(builder->open), first->next->data);
    r = ReadAll(builder);
    ASSERT_GE(r.size(), 2u);
    EXPECT_EQ(r[r.size() - 2].op, IMG_EDGE_START);
    EXPECT_EQ(r.back().op, IMG_EDGE_LINES);
    EXPECT_EQ(r.back().points.size(), 1u);

    // 8 bytes free: the single-point record goes to the next chunk at once.
    LeaveFree(builder, 8);
    first = builder->write;
    ASSERT_EQ(IMG_EdgeBuilder_StartPoint(builder, &p), 0);
    EXPECT_EQ(first->used, IMG_EDGE_CHUNK_BYTES - 8);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(builder->open), first->next->data);

    // An open record in a chunk with 8 bytes left takes one more point and
    // closes.
    LeaveFree(builder, 20);
    ASSERT_EQ(IMG_EdgeBuilder_StartPoint(builder, &p), 0); // 12 bytes, 8 left
    ASSERT_NE(builder->open, nullptr);
    ASSERT_EQ(IMG_EdgeBuilder_AddPoint(builder, &q), 0);
    EXPECT_EQ(builder->open, nullptr);
    EXPECT_EQ(ReadAll(builder).back().points.size(), 2u);
}

TEST_F(EdgeBuilder, FlattenedStraightCurveGivesFourPoints) {
    const IMG_Bezier line = {{0, 0}, {8, 0}, {8.0f / 3, 0}, {16.0f / 3, 0}};
    ASSERT_EQ(IMG_EdgeBuilder_FlattenBezier(&line, 1.0f, builder, 0), 0);
    const std::vector<Record> r = ReadAll(builder);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].op, IMG_EDGE_START);
    ASSERT_EQ(r[0].points.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(r[0].points[size_t(i)].x, 2.0f * float(i));
    }
    EXPECT_EQ(r[1].op, IMG_EDGE_END);
}

TEST_F(EdgeBuilder, FlattenFlags) {
    const IMG_Point s{0, 0};
    const IMG_Bezier c = {{0, 0}, {10, 0}, {0, 10}, {10, 10}};
    struct Case {
        int32_t flags;
        uint16_t firstOp; // of the curve's points
        int tailOp;       // op after the points, -1 for none
    } cases[] = {{0, IMG_EDGE_START, IMG_EDGE_END}, {2, IMG_EDGE_START, IMG_EDGE_CLOSE},
                 {4, IMG_EDGE_START, -1},           {1, IMG_EDGE_LINES, IMG_EDGE_END},
                 {5, IMG_EDGE_LINES, -1},           {3, IMG_EDGE_LINES, IMG_EDGE_CLOSE}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.flags);
        IMG_EdgeBuilder_Reset(builder);
        IMG_EdgeBuilder_StartFigure(builder, &s, 1);
        ASSERT_EQ(IMG_EdgeBuilder_FlattenBezier(&c, 1.0f, builder, k.flags), 0);
        const std::vector<Record> r = ReadAll(builder);
        ASSERT_EQ(r.size(), k.tailOp < 0 ? 2u : 3u);
        EXPECT_EQ(r[1].op, k.firstOp);
        // A new figure starts at the curve's start; a continuing curve opens an
        // empty op 1 record whose first point is the quarter point.
        EXPECT_EQ(r[1].points.front().x == 0.0f, k.firstOp == IMG_EDGE_START);
        EXPECT_EQ(r[1].points.back().x, 10.0f);
        if (k.tailOp >= 0) {
            EXPECT_EQ(r[2].op, k.tailOp);
        }
    }
}

// The flattened points lie within the tolerance of the true curve, and the
// polyline reaches every part of it.
TEST_F(EdgeBuilder, FlattenedPointsFollowTheCurve) {
    const IMG_Bezier c = {{10, 20}, {300, 40}, {-50, 400}, {500, -200}};
    const auto at = [&](double t) {
        const double u = 1 - t;
        const double x = u * u * u * c.start.x + 3 * u * u * t * c.control1.x +
                         3 * u * t * t * c.control2.x + t * t * t * c.end.x;
        const double y = u * u * u * c.start.y + 3 * u * u * t * c.control1.y +
                         3 * u * t * t * c.control2.y + t * t * t * c.end.y;
        return IMG_Point{float(x), float(y)};
    };
    ASSERT_EQ(IMG_EdgeBuilder_FlattenBezier(&c, 1.0f, builder, 0), 0);
    const std::vector<IMG_Point> pts = ReadAll(builder)[0].points;
    ASSERT_GT(pts.size(), 20u);
    EXPECT_EQ(pts.front().x, 10.0f);
    EXPECT_EQ(pts.back().x, 300.0f);
    shapetest::Figure open(pts.begin(), pts.end());
    for (int i = 0; i <= 1000; ++i) {
        const IMG_Point p = at(i / 1000.0);
        double best = INFINITY;
        for (size_t k = 0; k + 1 < pts.size(); ++k) {
            best = std::min(best, shapetest::EdgeDistance({{pts[k], pts[k + 1]}}, p.x, p.y));
        }
        EXPECT_LT(best, 1.0) << "t = " << i / 1000.0;
    }
}

TEST_F(EdgeBuilder, FlatteningRefusesNonFiniteCurvesAndStopsAtTheDepthLimit) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const IMG_Bezier bad[] = {{{0, 0}, {inf, 0}, {1, 1}, {2, 2}},
                              {{0, 0}, {1, 0}, {nan, 1}, {2, 2}}};
    for (const IMG_Bezier& c : bad) {
        EXPECT_EQ(IMG_EdgeBuilder_FlattenBezier(&c, 1.0f, builder, 0), -1);
        EXPECT_EQ(IMG_EdgeBuilder_AddBeziers(builder, &c, 1), -1);
    }
    EXPECT_TRUE(ReadAll(builder).empty());
    // A finite curve whose sums overflow never becomes flat; the piece
    // limit ends the subdivision.
    const float big = std::numeric_limits<float>::max() / 1.5f;
    const IMG_Bezier huge = {{-big, 0}, {big, 0}, {big, big}, {-big, -big}};
    EXPECT_EQ(IMG_EdgeBuilder_FlattenBezier(&huge, 1.0f, builder, 0), 0);
}

namespace {

size_t PointCount(IMG_EdgeBuilder* builder) {
    size_t n = 0;
    for (const Record& r : ReadAll(builder)) {
        n += r.points.size();
    }
    return n;
}

} // namespace

// One curve gives at most IMG_FLATTEN_MAX_PIECES pieces, whatever its size;
// pieces outside the window go as chords, and a curve whose pieces all meet
// the window is flattened point for point as without one.
TEST_F(EdgeBuilder, FlatteningWorkIsBoundedAndTheWindowKeepsWhatIsSeen) {
    const float r = 1e30f, k = 0.5522848f * r;
    const IMG_Bezier giant[] = {
        {{500 + r, 400}, {500, 400 + r}, {500 + r, 400 + k}, {500 + k, 400 + r}}, // ellipse
        {{0, 0}, {1000, 800}, {1e30f, -1e30f}, {-1e30f, 1e30f}},                  // controls
    };
    IMG_FlattenWindow window{};
    window.x0 = -8, window.y0 = -8, window.x1 = 1008, window.y1 = 808;
    for (const IMG_Bezier& c : giant) {
        IMG_EdgeBuilder_Reset(builder);
        ASSERT_EQ(IMG_EdgeBuilder_FlattenBezier(&c, 1.0f, builder, 0), 0);
        EXPECT_LE(PointCount(builder), size_t(2 * IMG_FLATTEN_MAX_PIECES + 1));
        IMG_EdgeBuilder_Reset(builder);
        ASSERT_EQ(IMG_EdgeBuilder_FlattenBezierIn(&c, 1.0f, builder, 0, &window), 0);
        EXPECT_LE(PointCount(builder), 200u);
    }
    // Curves on the page, or passing it, as without the window; the same
    // through a transform the window maps them with.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> x(-300, 1300), y(-300, 1100);
    IMG_FlattenWindow mapped = window;
    mapped.mapped = 1;
    mapped.toDevice = IMG_Matrix{0.5f, 0.1f, -0.2f, 2.0f, 300, -100};
    for (int i = 0; i < 200; ++i) {
        const IMG_Bezier c = {
            {x(rng), y(rng)}, {x(rng), y(rng)}, {x(rng), y(rng)}, {x(rng), y(rng)}};
        const IMG_FlattenWindow* w = i % 2 ? &mapped : &window;
        IMG_Point p[4] = {c.start, c.end, c.control1, c.control2};
        if (w->mapped) {
            IMG_Matrix_TransformPoints(&w->toDevice, 4, p, p);
        }
        bool inside = false;
        for (const IMG_Point& q : p) {
            inside = inside || (q.x >= w->x0 && q.x <= w->x1 && q.y >= w->y0 && q.y <= w->y1);
        }
        if (!inside) {
            continue; // a curve whose pieces may leave the window
        }
        IMG_EdgeBuilder_Reset(builder);
        ASSERT_EQ(IMG_EdgeBuilder_FlattenBezier(&c, 1.0f, builder, 0), 0);
        const std::vector<Record> plain = ReadAll(builder);
        IMG_EdgeBuilder_Reset(builder);
        ASSERT_EQ(IMG_EdgeBuilder_FlattenBezierIn(&c, 1.0f, builder, 0, w), 0);
        const std::vector<Record> seen = ReadAll(builder);
        // Pieces wholly outside may become chords; every point the windowed
        // flattening gives is one of the plain flattening's, in order.
        size_t j = 0;
        std::vector<IMG_Point> all;
        for (const Record& rec : plain) {
            all.insert(all.end(), rec.points.begin(), rec.points.end());
        }
        for (const Record& rec : seen) {
            for (const IMG_Point& q : rec.points) {
                while (j < all.size() && (all[j].x != q.x || all[j].y != q.y)) {
                    ++j;
                }
                ASSERT_LT(j, all.size()) << "curve " << i;
                ++j;
            }
        }
    }
    // A curve of the page's size lies wholly inside: the same records.
    const IMG_Bezier page = {{10, 10}, {990, 790}, {990, 10}, {10, 790}};
    IMG_EdgeBuilder_Reset(builder);
    ASSERT_EQ(IMG_EdgeBuilder_FlattenBezier(&page, 1.0f, builder, 0), 0);
    const std::vector<Record> plain = ReadAll(builder);
    IMG_EdgeBuilder_Reset(builder);
    ASSERT_EQ(IMG_EdgeBuilder_FlattenBezierIn(&page, 1.0f, builder, 0, &window), 0);
    const std::vector<Record> seen = ReadAll(builder);
    ASSERT_EQ(plain.size(), seen.size());
    for (size_t i = 0; i < plain.size(); ++i) {
        EXPECT_EQ(plain[i].op, seen[i].op);
        ASSERT_EQ(plain[i].points.size(), seen[i].points.size());
        for (size_t j = 0; j < plain[i].points.size(); ++j) {
            EXPECT_EQ(plain[i].points[j].x, seen[i].points[j].x);
            EXPECT_EQ(plain[i].points[j].y, seen[i].points[j].y);
        }
    }
}

// Appends that run out of job memory fail, leave the builder without a write
// chunk and keep what was stored; Reset makes it writable again.
TEST_F(EdgeBuilder, AppendFailureLeavesNoWriteChunk) {
    const std::vector<IMG_Point> pts = Ramp(400);
    ASSERT_EQ(IMG_EdgeBuilder_StartFigure(builder, pts.data(), 400), 0);
    memory.Exhaust();
    const IMG_Bezier c = {{0, 0}, {500, 0}, {0, 500}, {500, 500}};
    EXPECT_EQ(IMG_EdgeBuilder_AddLines(builder, pts.data(), 400), -1);
    EXPECT_EQ(builder->write, nullptr);
    // Every writer refuses now, and says so.
    const IMG_Point p{0, 0};
    EXPECT_EQ(IMG_EdgeBuilder_AddLines(builder, &p, 1), -1);
    EXPECT_EQ(IMG_EdgeBuilder_StartFigure(builder, &p, 1), -1);
    EXPECT_EQ(IMG_EdgeBuilder_CloseFigure(builder), -1);
    EXPECT_EQ(IMG_EdgeBuilder_EndFigure(builder), -1);
    EXPECT_EQ(IMG_EdgeBuilder_StartPoint(builder, &p), -1);
    EXPECT_EQ(IMG_EdgeBuilder_OpenLines(builder, nullptr), -1);
    EXPECT_EQ(IMG_EdgeBuilder_AddPoint(builder, &p), -1);
    EXPECT_EQ(IMG_EdgeBuilder_AddBeziers(builder, &c, 1), -1);
    // The records completed before stay.
    size_t stored = 0;
    for (const Record& r : ReadAll(builder)) {
        stored += r.points.size();
    }
    EXPECT_GE(stored, 400u);
    EXPECT_LT(stored, 800u);
    ASSERT_EQ(IMG_EdgeBuilder_Reset(builder), 0);
    EXPECT_EQ(IMG_EdgeBuilder_StartFigure(builder, &p, 1), 0);
    memory.Release();
}

// A store takes job memory for its records and little more: in a megabyte
// of job memory a path of line points grows until an append fails, and by
// then the points hold nine tenths of what the memory had free (chunks
// taken one at a time left a hole of a chunk's size beside each, and held
// half). Destroyed, the builder gives it all back.
TEST(EdgeBuilderMemory, AStoreFillsJobMemoryWithItsRecords) {
    shapetest::JobMemory memory(size_t(1) << 20);
    const uint64_t free = memory.FreeBytes();
    IMG_EdgeBuilder* builder = IMG_EdgeBuilder_Create(memory.Context());
    ASSERT_NE(builder, nullptr);
    const std::vector<IMG_Point> pts = Ramp(100);
    ASSERT_EQ(IMG_EdgeBuilder_StartFigure(builder, pts.data(), 100), 0);
    while (IMG_EdgeBuilder_AddLines(builder, pts.data(), 100) == 0) {
    }
    EXPECT_GT(double(builder->points) * sizeof(IMG_Point), 0.9 * double(free));
    EXPECT_EQ(IMG_EdgeBuilder_Destroy(builder), 0);
    EXPECT_EQ(memory.FreeBytes(), free);
}

TEST_F(EdgeBuilder, FlattenFailsWhenACurveOutrunsMemory) {
    memory.Exhaust();
    const IMG_Bezier c = {{0, 0}, {1e7f, 0}, {0, 1e7f}, {1e7f, 1e7f}};
    EXPECT_EQ(IMG_EdgeBuilder_FlattenBezier(&c, 1.0f, builder, 0), -1);
    EXPECT_EQ(builder->write, nullptr);
    memory.Release();
}

// The builder keeps the number of points its records hold (the rectangle
// rule of the fill skips its scan of a store of more than five): held to
// the records read back after every kind of write, across chunk edges,
// open records, flattened curves and a reset.
TEST_F(EdgeBuilder, PointCountIsTheRecordsPoints) {
    const auto recorded = [&] {
        uint64_t total = 0;
        for (const Record& r : ReadAll(builder)) {
            total += r.points.size();
        }
        return total;
    };
    const IMG_Point p{5, 6}, q{7, 8};
    EXPECT_EQ(builder->points, 0u);
    for (uint32_t free : {4u, 8u, 12u, 16u, 20u, 28u, 400u}) {
        SCOPED_TRACE("free " + std::to_string(free));
        LeaveFree(builder, free);
        EXPECT_EQ(builder->points, recorded());
        ASSERT_EQ(IMG_EdgeBuilder_StartPoint(builder, &p), 0);
        ASSERT_EQ(IMG_EdgeBuilder_AddPoint(builder, &q), 0);
        ASSERT_EQ(IMG_EdgeBuilder_AddPoint(builder, &p), 0);
        ASSERT_EQ(IMG_EdgeBuilder_OpenLines(builder, nullptr), 0);
        ASSERT_EQ(IMG_EdgeBuilder_AddPoint(builder, &q), 0);
        EXPECT_EQ(builder->points, recorded());
        const std::vector<IMG_Point> ramp = Ramp(700);
        ASSERT_EQ(IMG_EdgeBuilder_StartFigure(builder, ramp.data(), 700), 0);
        ASSERT_EQ(IMG_EdgeBuilder_AddLines(builder, ramp.data(), 3), 0);
        ASSERT_EQ(IMG_EdgeBuilder_CloseFigure(builder), 0);
        const IMG_Bezier curve = {{0, 0}, {400, 300}, {100, 500}, {-200, 50}};
        ASSERT_EQ(IMG_EdgeBuilder_FlattenBezier(&curve, 1.0f, builder, 0), 0);
        ASSERT_EQ(IMG_EdgeBuilder_EndFigure(builder), 0);
        EXPECT_EQ(builder->points, recorded());
    }
    ASSERT_EQ(IMG_EdgeBuilder_Reset(builder), 0);
    EXPECT_EQ(builder->points, 0u);
}
