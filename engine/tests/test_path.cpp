// The path: its states, the records it writes, the stroke-adjust snap, and
// its fills inside a tag bracket.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "IMG_GeometricShape.h"
#include "IMG_Path.h"
#include "ShapeTestSupport.h"

namespace {

using shapetest::Call;
using shapetest::Record;

class Path : public ::testing::Test {
  protected:
    void SetUp() override {
        IMG_GraphicsContext_Init(&gc);
        path = IMG_Path_Create(memory.Context(), &gc);
        ASSERT_NE(path, nullptr);
        tags = IMG_TagFilter2Bit_Create(memory.Context(), &recorder.pmi);
        ASSERT_NE(tags, nullptr);
    }
    void TearDown() override {
        EXPECT_EQ(IMG_Path_Destroy(path), 0);
        tags->Destroy(tags);
    }
    std::vector<Record> Records() { return shapetest::Records(path->builder); }

    shapetest::JobMemory memory;
    shapetest::Recorder recorder;
    IMG_GraphicsContext gc{};
    IMG_Path* path = nullptr;
    IMG_TagFilter* tags = nullptr;
};

} // namespace

TEST_F(Path, CreateAndStates) {
    EXPECT_EQ(IMG_Path_Create(nullptr, &gc), nullptr);
    EXPECT_EQ(IMG_Path_Create(memory.Context(), nullptr), nullptr);
    EXPECT_EQ(path->state, IMG_PATH_EMPTY);
    IMG_Point p{};
    EXPECT_EQ(IMG_Path_GetCurrentPoint(path, &p, 1), -1);
    // Lines and curves need a current point; nothing is written.
    const IMG_Point pts[3] = {{1, 2}, {3, 4}, {5, 6}};
    EXPECT_EQ(IMG_Path_LineTo(path, pts, 1, 0), -1);
    EXPECT_EQ(IMG_Path_CurveTo(path, pts, 3, 0), -1);
    EXPECT_EQ(IMG_Path_End(path), -1);
    EXPECT_EQ(IMG_Path_Close(path), 0);
    EXPECT_TRUE(Records().empty());
    // One point: a current point and nothing written; Close does nothing.
    ASSERT_EQ(IMG_Path_MoveTo(path, pts, 1, 0), 0);
    EXPECT_EQ(path->state, IMG_PATH_POINT);
    EXPECT_EQ(IMG_Path_Close(path), 0);
    EXPECT_TRUE(Records().empty());
    // Four points for a curve are refused and the state stays.
    const IMG_Point four[4] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
    EXPECT_EQ(IMG_Path_CurveTo(path, four, 4, 0), -1);
    EXPECT_EQ(path->state, IMG_PATH_POINT);
    // A line opens a figure at the current point.
    ASSERT_EQ(IMG_Path_LineTo(path, &pts[1], 2, 0), 0);
    EXPECT_EQ(path->state, IMG_PATH_OPEN);
    ASSERT_EQ(IMG_Path_GetCurrentPoint(path, &p, 1), 0);
    EXPECT_EQ(p.x, 5);
    // Close returns to the figure start.
    ASSERT_EQ(IMG_Path_Close(path), 0);
    EXPECT_EQ(path->state, IMG_PATH_POINT);
    ASSERT_EQ(IMG_Path_GetCurrentPoint(path, &p, 0), 0);
    EXPECT_EQ(p.x, 1);
    EXPECT_EQ(p.y, 2);
    const std::vector<Record> r = Records();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].op, IMG_EDGE_START);
    EXPECT_EQ(r[0].points.size(), 1u);
    EXPECT_EQ(r[1].op, IMG_EDGE_LINES);
    EXPECT_EQ(r[2].op, IMG_EDGE_CLOSE);
    ASSERT_EQ(IMG_Path_Reset(path), 0);
    EXPECT_EQ(path->state, IMG_PATH_EMPTY);
    EXPECT_TRUE(Records().empty());
}

TEST_F(Path, MoveToWithSeveralPointsAndEnd) {
    const IMG_Point a[3] = {{0, 0}, {10, 0}, {10, 10}};
    const IMG_Point b[2] = {{20, 20}, {30, 20}};
    ASSERT_EQ(IMG_Path_MoveTo(path, a, 3, 0), 0);
    EXPECT_EQ(path->state, IMG_PATH_OPEN);
    // A new move ends the open figure first.
    ASSERT_EQ(IMG_Path_MoveTo(path, b, 2, 0), 0);
    ASSERT_EQ(IMG_Path_End(path), 0);
    IMG_Point p{};
    ASSERT_EQ(IMG_Path_GetCurrentPoint(path, &p, 1), 0);
    EXPECT_EQ(p.x, 20);
    const std::vector<Record> r = Records();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].points.size(), 3u);
    EXPECT_EQ(r[1].op, IMG_EDGE_END);
    EXPECT_EQ(r[2].op, IMG_EDGE_START);
    EXPECT_EQ(r[3].op, IMG_EDGE_END);
}

TEST_F(Path, TransformAndStrokeAdjust) {
    gc.strokeAdjust = 1;
    const IMG_Point start{0, 0}, p{10.2f, 19.95f};
    ASSERT_EQ(IMG_Path_MoveTo(path, &start, 1, 1), 0);
    ASSERT_EQ(IMG_Path_LineTo(path, &p, 1, 1), 0);
    IMG_Point device{}, user{};
    IMG_Path_GetCurrentPoint(path, &device, 1);
    IMG_Path_GetCurrentPoint(path, &user, 0);
    EXPECT_EQ(device.x, 10.25f);
    EXPECT_EQ(device.y, 20.25f);
    EXPECT_EQ(user.x, 10.2f);
    EXPECT_EQ(user.y, 19.95f);
    EXPECT_EQ(Records()[1].points[0].x, 10.25f);
    // 10.9 snaps to 11.25; without the flag nothing is mapped or snapped.
    IMG_Point q[2] = {{10.9f, -3.3f}, {1.1f, 2.2f}};
    IMG_SnapPoints(q, 1);
    EXPECT_EQ(q[0].x, 11.25f);
    EXPECT_EQ(q[0].y, -2.75f); // truncation toward zero
    gc.ctm = {2, 0, 0, 2, 100, 0};
    ASSERT_EQ(IMG_Path_LineTo(path, &q[1], 1, 0), 0);
    EXPECT_EQ(Records()[2].points[0].x, 1.1f);
    ASSERT_EQ(IMG_Path_LineTo(path, &q[1], 1, 1), 0);
    EXPECT_EQ(Records()[3].points[0].x, 102.25f);
    EXPECT_EQ(Records()[3].points[0].y, 4.25f);
}

TEST_F(Path, CurvesAreFlattenedFromTheCurrentPoint) {
    gc.ctm = {1, 0, 0, 1, 0.3f, 0};
    gc.strokeAdjust = 1;
    const IMG_Point start{0, 0};
    const IMG_Point c[3] = {{0, 50}, {50, 100}, {100.1f, 100}};
    ASSERT_EQ(IMG_Path_MoveTo(path, &start, 1, 1), 0);
    ASSERT_EQ(IMG_Path_CurveTo(path, c, 3, 1), 0);
    IMG_Point device{}, user{};
    IMG_Path_GetCurrentPoint(path, &device, 1);
    IMG_Path_GetCurrentPoint(path, &user, 0);
    EXPECT_EQ(device.x, 100.25f); // the end is snapped, the controls are not
    EXPECT_EQ(user.x, 100.1f);
    const std::vector<Record> r = Records();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].op, IMG_EDGE_START);
    EXPECT_EQ(r[1].op, IMG_EDGE_LINES);
    EXPECT_GE(r[1].points.size(), 8u);
    EXPECT_EQ(r[1].points.back().x, 100.25f);
}

// Filling closes an open last figure in the store but not in the path.
TEST_F(Path, FillClosesTheStoreNotThePath) {
    gc.ropCode = 7;
    const IMG_Point tri[3] = {{10, 2}, {30, 9}, {0, 15}};
    ASSERT_EQ(IMG_Path_MoveTo(path, tri, 3, 0), 0);
    ASSERT_EQ(IMG_Path_Fill_NOTRANSFORM(path, memory.Context(), &recorder.pmi, tags, &gc), 0);
    EXPECT_EQ(path->state, IMG_PATH_OPEN);
    IMG_Point p{};
    IMG_Path_GetCurrentPoint(path, &p, 1);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(Records().back().op, IMG_EDGE_CLOSE);
    // One bracket around the trapezoids.
    ASSERT_GE(recorder.calls.size(), 3u);
    EXPECT_EQ(recorder.calls.front().kind, Call::StartPaint);
    EXPECT_EQ(recorder.calls.front().paintType, 1);
    EXPECT_EQ(recorder.calls.back().kind, Call::EndPaint);
    std::string report;
    EXPECT_EQ(shapetest::CompareWithOracle(recorder.Paint(40, 20), 40, 20,
                                           {{tri[0], tri[1], tri[2]}}, 0, 1.0 / 32, &report),
              0)
        << report;
}

// The user form maps the stored points through ctm while filling.
TEST_F(Path, FillInUserCoordinates) {
    gc.ropCode = 7;
    gc.ctm = {3, 1, -1, 2, 50, 10};
    const IMG_Point quad[4] = {{0, 0}, {20, 0}, {25, 30}, {-5, 20}};
    ASSERT_EQ(IMG_Path_MoveTo(path, quad, 4, 0), 0);
    ASSERT_EQ(IMG_Path_Fill(path, memory.Context(), &recorder.pmi, tags, &gc), 0);
    std::string report;
    EXPECT_EQ(shapetest::CompareWithOracle(recorder.Paint(160, 120), 160, 120,
                                           shapetest::Mapped({{quad, quad + 4}}, gc.ctm), 0,
                                           1.0 / 32, &report),
              0)
        << report;
    recorder.calls.clear();
    ASSERT_EQ(IMG_Path_FillUntagged(path, memory.Context(), &recorder.pmi, &gc), 0);
    EXPECT_EQ(recorder.calls.front().kind, Call::Trapezoid);
    EXPECT_EQ(IMG_Path_FillUntaggedNoTransform(path, memory.Context(), &recorder.pmi, &gc), 0);
}

TEST_F(Path, Failures) {
    const IMG_Point pts[2] = {{1, 1}, {5, 9}};
    // A failing figure start in LineTo keeps the current point (state 2):
    // the write chunk is left 8 bytes short of the record and memory is
    // exhausted but for the point buffer.
    std::vector<IMG_Point> many(510, IMG_Point{2, 2});
    many[0] = {1, 1};
    ASSERT_EQ(IMG_Path_MoveTo(path, many.data(), 510, 0), 0);
    ASSERT_EQ(IMG_Path_End(path), 0);
    ASSERT_EQ(IMG_EDGE_CHUNK_BYTES - path->builder->write->used, 8u);
    ASSERT_EQ(IMG_Path_MoveTo(path, pts, 1, 0), 0);
    memory.Exhaust();
    memory.ReleaseLast();
    EXPECT_EQ(IMG_Path_LineTo(path, &pts[1], 1, 0), -1);
    EXPECT_EQ(path->state, IMG_PATH_POINT);
    // The path with a lost write is neither filled nor extended.
    EXPECT_EQ(IMG_Path_MoveTo(path, pts, 2, 0), -1);
    EXPECT_EQ(IMG_Path_Fill_NOTRANSFORM(path, memory.Context(), &recorder.pmi, tags, &gc), -1);
    memory.Release();
    ASSERT_EQ(IMG_Path_Reset(path), 0);
    ASSERT_EQ(IMG_Path_MoveTo(path, pts, 2, 0), 0);
    // A sound path strokes again.
    EXPECT_EQ(IMG_Path_Stroke(path, memory.Context(), &recorder.pmi, tags, &gc), 0);
    EXPECT_EQ(IMG_Path_Destroy(nullptr), -1);
}

// A rectangle under a transform that is not a right angle is filled as a
// path inside the rectangle's own bracket.
TEST_F(Path, TurnedRectangleFillsAsAPath) {
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    gc.ctm = {2 * c, 2 * s, -2 * s, 2 * c, 100, 20};
    const IMG_Point p0{5, 5}, p1{40, 25};
    IMG_GeometricShape* r = IMG_RectangleShape_Create(memory.Context(), &p0, &p1, 1);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->fill(r, &recorder.pmi, tags, &gc), 0);
    int brackets = 0;
    for (const Call& call : recorder.calls) {
        brackets += call.kind == Call::StartPaint;
        EXPECT_NE(call.kind, Call::Box);
    }
    EXPECT_EQ(brackets, 1);
    const shapetest::Figure corners = {p0, {p1.x, p0.y}, p1, {p0.x, p1.y}};
    std::string report;
    EXPECT_EQ(shapetest::CompareWithOracle(recorder.Paint(200, 160), 200, 160,
                                           shapetest::Mapped({corners}, gc.ctm), 0, 1.0 / 32,
                                           &report),
              0)
        << report;
    // A refused trapezoid fails the rectangle.
    recorder.failAt = recorder.fillCount + 1;
    EXPECT_EQ(r->fill(r, &recorder.pmi, tags, &gc), -1);
    r->destroy(r);
}

// Moves and lines of every length, short ones mapped on the stack and long
// ones in job memory, mapped or taken as they are, snapped or not: the
// builder holds each point as the matrix maps it (and the snap moves it), the
// caller's points stay untouched and the current point is the last one.
TEST_F(Path, PointsOfAnyCountReachTheBuilderMappedAndSnappedAsAsked) {
    const float c = std::cos(0.3f), s = std::sin(0.3f);
    gc.ctm = {1.5f * c, 1.5f * s, -1.5f * s, 1.5f * c, 40.3f, -7.7f};
    for (const int32_t count : {1, 2, 63, 64, 65, 300, 600}) {
        for (const int32_t transform : {0, 1}) {
            for (const uint8_t snap : {uint8_t(0), uint8_t(1)}) {
                SCOPED_TRACE("count " + std::to_string(count) + " transform " +
                             std::to_string(transform) + " snap " + std::to_string(snap));
                gc.strokeAdjust = snap;
                std::vector<IMG_Point> user(static_cast<size_t>(count));
                for (int32_t i = 0; i < count; ++i) {
                    user[size_t(i)] = {float(i % 37) * 3.1f + 0.13f, float(i / 37) * 5.7f - 0.4f};
                }
                const std::vector<IMG_Point> given = user;
                std::vector<IMG_Point> expected = user;
                if (transform) {
                    for (IMG_Point& p : expected) {
                        const long double x = p.x, y = p.y;
                        p = {float(gc.ctm.a * x + gc.ctm.c * y + gc.ctm.tx),
                             float(gc.ctm.b * x + gc.ctm.d * y + gc.ctm.ty)};
                    }
                    if (snap) {
                        IMG_SnapPoints(expected.data(), count);
                    }
                }
                ASSERT_EQ(IMG_Path_Reset(path), 0);
                const IMG_Point origin{2, 3};
                ASSERT_EQ(IMG_Path_MoveTo(path, &origin, 1, 0), 0);
                ASSERT_EQ(IMG_Path_LineTo(path, user.data(), count, transform), 0);
                ASSERT_EQ(IMG_Path_MoveTo(path, user.data(), count, transform), 0);
                // The figure's start, the lines, then the moved figure
                // (one point is a current point only: nothing written).
                std::vector<IMG_Point> all;
                for (const Record& r : Records()) {
                    all.insert(all.end(), r.points.begin(), r.points.end());
                }
                const size_t n = size_t(count);
                ASSERT_EQ(all.size(), 1 + n + (count > 1 ? n : 0));
                for (size_t i = 0; i < n; ++i) {
                    EXPECT_EQ(all[1 + i].x, expected[i].x) << i;
                    EXPECT_EQ(all[1 + i].y, expected[i].y) << i;
                    if (count > 1) {
                        EXPECT_EQ(all[1 + n + i].x, expected[i].x) << i;
                        EXPECT_EQ(all[1 + n + i].y, expected[i].y) << i;
                    }
                    EXPECT_EQ(user[i].x, given[i].x) << i;
                    EXPECT_EQ(user[i].y, given[i].y) << i;
                }
                IMG_Point current{};
                ASSERT_EQ(IMG_Path_GetCurrentPoint(path, &current, 1), 0);
                EXPECT_EQ(current.x, expected.back().x);
                EXPECT_EQ(current.y, expected.back().y);
            }
        }
    }
}

// A renewed path is a new one: empty, its builder down to its first chunk
// with nothing open, writes accepted again after a lost one, and what is
// drawn next is stored exactly as a path just made stores it.
TEST_F(Path, ARenewedPathStoresWhatANewPathStores) {
    const auto drawNext = [](IMG_Path* p) {
        const IMG_Point start{3, 4};
        const IMG_Point lines[3] = {{30, 4}, {30, 40}, {3, 40}};
        const IMG_Point curve[3] = {{10, 50}, {20, 60}, {3, 4}};
        ASSERT_EQ(IMG_Path_MoveTo(p, &start, 1, 1), 0);
        ASSERT_EQ(IMG_Path_LineTo(p, lines, 3, 1), 0);
        ASSERT_EQ(IMG_Path_CurveTo(p, curve, 3, 1), 0);
        ASSERT_EQ(IMG_Path_Close(p), 0);
    };
    gc.ctm = {2, 0, 0, 2, 5, 7};
    // A long path over several chunks, a curve left open at its end.
    std::vector<IMG_Point> many(1500);
    for (size_t i = 0; i < many.size(); ++i) {
        many[i] = {float(i % 100), float(i / 100)};
    }
    ASSERT_EQ(IMG_Path_MoveTo(path, many.data(), int32_t(many.size()), 1), 0);
    const IMG_Point curve[3] = {{1, 1}, {2, 3}, {4, 4}};
    ASSERT_EQ(IMG_Path_CurveTo(path, curve, 3, 1), 0);
    ASSERT_NE(path->builder->first->next, nullptr);
    // A lost write too: the store refuses writes until it is renewed.
    path->builder->write = nullptr;
    IMG_GraphicsContext other{};
    IMG_GraphicsContext_Init(&other);
    other.ctm = gc.ctm;
    ASSERT_EQ(IMG_Path_Renew(path, memory.Context(), &other), 0);
    EXPECT_EQ(path->state, IMG_PATH_EMPTY);
    EXPECT_EQ(path->gc, &other);
    EXPECT_EQ(path->context, memory.Context());
    EXPECT_EQ(path->builder->first->next, nullptr);
    EXPECT_EQ(path->builder->open, nullptr);
    EXPECT_EQ(path->builder->points, 0u);
    EXPECT_TRUE(Records().empty());
    IMG_Point p{};
    EXPECT_EQ(IMG_Path_GetCurrentPoint(path, &p, 1), -1);
    drawNext(path);
    IMG_Path* fresh = IMG_Path_Create(memory.Context(), &other);
    ASSERT_NE(fresh, nullptr);
    drawNext(fresh);
    const std::vector<Record> renewed = Records();
    const std::vector<Record> made = shapetest::Records(fresh->builder);
    ASSERT_EQ(renewed.size(), made.size());
    for (size_t i = 0; i < made.size(); ++i) {
        EXPECT_EQ(renewed[i].op, made[i].op) << i;
        ASSERT_EQ(renewed[i].points.size(), made[i].points.size()) << i;
        for (size_t k = 0; k < made[i].points.size(); ++k) {
            EXPECT_EQ(renewed[i].points[k].x, made[i].points[k].x) << i << " " << k;
            EXPECT_EQ(renewed[i].points[k].y, made[i].points[k].y) << i << " " << k;
        }
    }
    EXPECT_EQ(path->builder->points, fresh->builder->points);
    EXPECT_EQ(IMG_Path_Destroy(fresh), 0);
    EXPECT_EQ(IMG_Path_Renew(nullptr, memory.Context(), &gc), -1);
    EXPECT_EQ(IMG_Path_Renew(path, nullptr, &gc), -1);
    EXPECT_EQ(IMG_Path_Renew(path, memory.Context(), nullptr), -1);
}
