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
