// Vector length and normalisation: computed in double, so tiny and huge
// components keep their direction; tiny vectors are left alone.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "IMG_Vector.h"

namespace {

TEST(Vector, LengthIsComputedWide) {
    struct Case {
        IMG_Point v;
        float length;
    } cases[] = {
        {{3, 4}, 5},
        {{0, 0}, 0},
        {{-0.0f, 0}, 0},
        {{-6, 8}, 10},
        {{1e-30f, 0}, 1e-30f},            // x * x underflows in float
        {{3e-25f, 4e-25f}, float(5e-25)}, // both squares underflow in float
        {{3e30f, 4e30f}, 5e30f},          // the squares overflow in float
        {{FLT_MAX, FLT_MAX}, INFINITY},   // the length itself is beyond a float
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IMG_Vector_Length(&c.v), c.length) << c.v.x << ", " << c.v.y;
    }
}

TEST(Vector, NormalizeScalesToUnitLengthUnlessTiny) {
    struct Case {
        IMG_Point v;
        IMG_Point expected;
    } cases[] = {
        {{3, 4}, {0.6f, 0.8f}},
        {{-5, 0}, {-1, 0}},
        {{0, 1e-6f}, {0, 1}},
        {{3e30f, -4e30f}, {0.6f, -0.8f}},
        {{FLT_MAX, FLT_MAX}, {float(M_SQRT1_2), float(M_SQRT1_2)}},
        // Both components below 2^-23: no direction, unchanged.
        {{1e-8f, -1e-8f}, {1e-8f, -1e-8f}},
        {{0, 0}, {0, 0}},
        {{1.1920928e-07f, 0}, {1.1920928e-07f, 0}},
        // One component at 2^-23: normalised.
        {{1.1920928955078125e-07f, 0}, {1, 0}},
    };
    for (const Case& c : cases) {
        IMG_Point v = c.v;
        IMG_Vector_Normalize(&v);
        EXPECT_FLOAT_EQ(v.x, c.expected.x) << c.v.x << ", " << c.v.y;
        EXPECT_FLOAT_EQ(v.y, c.expected.y) << c.v.x << ", " << c.v.y;
    }
}

} // namespace

TEST(Vector, ArithmeticAndMirrors) {
    IMG_Point a{3, 4};
    const IMG_Point b{1, -2};
    IMG_Vector_Sub(&a, &b);
    EXPECT_EQ(a.x, 2);
    EXPECT_EQ(a.y, 6);
    IMG_Vector_Add(&a, &b);
    IMG_Vector_Scale(&a, 0.5f);
    EXPECT_EQ(a.x, 1.5f);
    EXPECT_EQ(a.y, 2);
    EXPECT_EQ(IMG_Vector_Dot(&a, &b), 1.5f - 4);
    const struct {
        void (*op)(IMG_Point*);
        IMG_Point out;
    } mirrors[] = {{IMG_Vector_SwapXY, {4, 3}},
                   {IMG_Vector_NegateX, {-3, 4}},
                   {IMG_Vector_NegateY, {3, -4}},
                   {IMG_Vector_SwapNegate, {-4, -3}}};
    for (const auto& m : mirrors) {
        IMG_Point v{3, 4};
        m.op(&v);
        EXPECT_EQ(v.x, m.out.x);
        EXPECT_EQ(v.y, m.out.y);
    }
}

TEST(Vector, LineIntersection) {
    float x = -1, y = -1;
    ASSERT_EQ(IMG_Line_Intersect(0, 0, 10, 10, 0, 10, 10, 0, &x, &y), 0);
    EXPECT_FLOAT_EQ(x, 5);
    EXPECT_FLOAT_EQ(y, 5);
    // The lines, not the segments, meet.
    ASSERT_EQ(IMG_Line_Intersect(0, 0, 1, 0, 5, 3, 5, 4, &x, &y), 0);
    EXPECT_FLOAT_EQ(x, 5);
    EXPECT_FLOAT_EQ(y, 0);
    // Parallel lines, and lines whose cross product is at most 0.0001.
    EXPECT_EQ(IMG_Line_Intersect(0, 0, 10, 0, 0, 1, 10, 1, &x, &y), -1);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(IMG_Line_Intersect(0, 0, 0.01f, 0, 0, 1, 0, 1.01f, &x, &y), -1);
    EXPECT_EQ(IMG_Line_Intersect(0, 0, 0.1f, 0, 0, 1, 0, 1.01f, &x, &y), 0);
}
