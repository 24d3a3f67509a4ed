// The affine matrix: orientation codes, the corner geometry every rectangle
// and origin rule derives from, products, inverses and widths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "IMG_Matrix.h"

namespace {

// The eight right-angle matrices, each with its code, built from quarter
// turns and a mirror so that the code is an independent expectation.
struct Oriented {
    IMG_Matrix m;
    int code;
};
const Oriented kOriented[] = {
    {{1, 0, 0, 1, 0, 0}, 0},    {{0, 1, -1, 0, 0, 0}, 9},    {{-1, 0, 0, -1, 0, 0}, 18},
    {{0, -1, 1, 0, 0, 0}, 27},  {{1, 0, 0, -1, 0, 0}, 100},  {{0, 1, 1, 0, 0, 0}, 109},
    {{-1, 0, 0, 1, 0, 0}, 118}, {{0, -1, -1, 0, 0, 0}, 127},
};

} // namespace

TEST(Matrix, OrientationCodes) {
    for (const Oriented& o : kOriented) {
        EXPECT_EQ(IMG_Matrix_GetOrientation(&o.m), o.code);
        IMG_Matrix scaled = {o.m.a * 3, o.m.b * 3, o.m.c * 3, o.m.d * 3, 7, -2};
        EXPECT_EQ(IMG_Matrix_GetOrientation(&scaled), o.code) << "scale and shift do not matter";
    }
    struct Case {
        IMG_Matrix m;
        int code;
    } cases[] = {
        {{0, 0, 0, 1, 0, 0}, 0},     // a deciding entry is exactly 0
        {{1, 1e-8f, 0, 1, 0, 0}, 0}, // below 2^-23 counts as 0
        {{0.7071f, 0.7071f, -0.7071f, 0.7071f, 0, 0}, -1},
        {{1, 0, 0.5f, 1, 0, 0}, -1}, // shear
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IMG_Matrix_GetOrientation(&c.m), c.code);
    }
}

// The corner rules against geometry: map the unit square's corners and see
// which one lands at the device minimum.
TEST(Matrix, FlipsFollowTheGeometryOfEachCode) {
    for (const Oriented& o : kOriented) {
        IMG_Point corners[2] = {{0, 0}, {1, 1}};
        IMG_Point mapped[2];
        IMG_Matrix_TransformPoints(&o.m, 2, corners, mapped);
        int flipX = -1, flipY = -1;
        ASSERT_EQ(IMG_Matrix_GetOrientationFlips(o.code, &flipX, &flipY), 0);
        EXPECT_EQ(flipX, mapped[0].x > mapped[1].x ? 1 : 0) << o.code;
        EXPECT_EQ(flipY, mapped[0].y > mapped[1].y ? 1 : 0) << o.code;
    }
    int fx = 5, fy = 5;
    EXPECT_EQ(IMG_Matrix_GetOrientationFlips(-1, &fx, &fy), -1);
    EXPECT_EQ(fx, 0);
    EXPECT_EQ(fy, 0);
    // The origin pairs: 0 and 109 keep (0,0), 18 and 127 move it to (1,1).
    for (int code : {0, 109}) {
        IMG_Matrix_GetOrientationFlips(code, &fx, &fy);
        EXPECT_EQ(fx + fy, 0) << code;
    }
    for (int code : {18, 127}) {
        IMG_Matrix_GetOrientationFlips(code, &fx, &fy);
        EXPECT_EQ(fx + fy, 2) << code;
    }
}

TEST(Matrix, RectangleAndImageOrigin) {
    IMG_Matrix m = {1, 0, 0, -1, 0, 100}; // code 100
    IMG_Point c0 = {0, 0}, c1 = {10, 20}, lo, hi;
    EXPECT_EQ(IMG_Matrix_TransformRectangle(&m, &c0, &c1, &lo, &hi), 0);
    EXPECT_EQ(lo.x, 0);
    EXPECT_EQ(lo.y, 80);
    EXPECT_EQ(hi.x, 10);
    EXPECT_EQ(hi.y, 100);
    // Every code gives an ordered rectangle; the image origin is its minimum
    // corner when the image is as large as the mapped rectangle.
    for (const Oriented& o : kOriented) {
        IMG_Matrix s = {o.m.a * 2, o.m.b * 2, o.m.c * 2, o.m.d * 2, 500, 300};
        IMG_Point a = {0, 0}, b = {30, 40};
        ASSERT_EQ(IMG_Matrix_TransformRectangle(&s, &a, &b, &lo, &hi), 0);
        EXPECT_LT(lo.x, hi.x) << o.code;
        EXPECT_LT(lo.y, hi.y) << o.code;
        IMG_Point origin;
        ASSERT_EQ(IMG_Matrix_TransformImageOrigin(&s, &a, static_cast<uint16_t>(hi.x - lo.x),
                                                  static_cast<uint16_t>(hi.y - lo.y), &origin),
                  0);
        EXPECT_EQ(origin.x, lo.x) << o.code;
        EXPECT_EQ(origin.y, lo.y) << o.code;
    }
    IMG_Matrix rotated = {0.6f, 0.8f, -0.8f, 0.6f, 0, 0};
    IMG_Point origin;
    EXPECT_EQ(IMG_Matrix_TransformRectangle(&rotated, &c0, &c1, &lo, &hi), -1);
    EXPECT_EQ(IMG_Matrix_TransformImageOrigin(&rotated, &c0, 1, 1, &origin), -1);
}

TEST(Matrix, MultiplyInvertAndUniformity) {
    IMG_Matrix A = {2, 0, 0, 2, 5, 7}, B = {1, 0, 0, 1, 100, 100}, out;
    IMG_Matrix_Multiply(&A, &B, &out);
    EXPECT_EQ(out.a, 2);
    EXPECT_EQ(out.d, 2);
    EXPECT_EQ(out.tx, 5);
    EXPECT_EQ(out.ty, 7);
    // The product maps a point through A, then through B's linear part.
    IMG_Matrix R = {0, 1, -1, 0, 0, 0};
    IMG_Matrix_Multiply(&A, &R, &A); // out may alias an input
    IMG_Point p = {3, 4}, q;
    IMG_Matrix_TransformPoints(&A, 1, &p, &q);
    EXPECT_EQ(q.x, -(2 * 4 + 7));
    EXPECT_EQ(q.y, 2 * 3 + 5);

    IMG_InverseMatrix inv;
    IMG_Matrix M = {2, 0, 0, 2, 4, 6};
    ASSERT_EQ(IMG_Matrix_Invert(&M, &inv), 0);
    EXPECT_EQ(inv.m[0], 0.5);
    EXPECT_EQ(inv.m[4], 0.5);
    EXPECT_EQ(inv.m[6], -2);
    EXPECT_EQ(inv.m[7], -3);
    EXPECT_EQ(inv.m[8], 1);
    // Round trip through a general matrix.
    IMG_Matrix G = {1.5f, 0.25f, -0.5f, 2.0f, 10, -3};
    ASSERT_EQ(IMG_Matrix_Invert(&G, &inv), 0);
    IMG_Point pts[2] = {{7, 9}, {-3, 0.5f}}, fwd[2], back[2];
    IMG_Matrix_TransformPoints(&G, 2, pts, fwd);
    IMG_Matrix_TransformPointsInverse(&inv, 2, fwd, back);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(back[i].x, pts[i].x, 1e-5);
        EXPECT_NEAR(back[i].y, pts[i].y, 1e-5);
    }
    IMG_Matrix nearlySingular = {0.005f, 0, 0, 0.01f, 0, 0}; // determinant 0.00005
    inv.m[0] = 42;
    EXPECT_EQ(IMG_Matrix_Invert(&nearlySingular, &inv), -1);
    EXPECT_EQ(inv.m[0], 42) << "left unwritten";

    IMG_Matrix uniform = {0, 3, -3, 0, 0, 0}, stretched = {2, 0, 0, 3, 0, 0},
               degenerate = {0, 0, 1, 1, 0, 0};
    EXPECT_EQ(IMG_Matrix_IsNonUniform(&uniform), 0);
    EXPECT_EQ(IMG_Matrix_IsNonUniform(&stretched), 1);
    EXPECT_EQ(IMG_Matrix_IsNonUniform(&degenerate), 1);
}

TEST(Matrix, LineWidthAndInPlaceTransforms) {
    IMG_Matrix identity = {1, 0, 0, 1, 0, 0}, scale = {3, 0, 0, 5, 0, 0};
    IMG_Point zero = {0, 0}, horizontal = {10, 0};
    float length = 0;
    IMG_Matrix_TransformLineWidth(&identity, &zero, 2, &length);
    EXPECT_FLOAT_EQ(length, 2);
    IMG_Matrix_TransformLineWidth(&scale, &horizontal, 2, &length); // across x is along y
    EXPECT_FLOAT_EQ(length, 10);

    IMG_Matrix m = {2, 0, 0, 3, 1, 1};
    IMG_Point pts[5] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}};
    float xs[5] = {1, 2, 3, 4, 5}, ys[5] = {1, 2, 3, 4, 5};
    IMG_Matrix_TransformPoints(&m, 5, pts, pts);
    IMG_Matrix_TransformXY(&m, 5, xs, ys, xs, ys);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(pts[i].x, 2 * (i + 1) + 1);
        EXPECT_EQ(pts[i].y, 3 * (i + 1) + 1);
        EXPECT_EQ(xs[i], pts[i].x);
        EXPECT_EQ(ys[i], pts[i].y);
    }
    IMG_Matrix r = {1.4f, -2.6f, 0.5f, -0.00000001f, 3, 4};
    IMG_Matrix_RoundLinear(&r);
    EXPECT_EQ(r.a, 1);
    EXPECT_EQ(r.b, -3);
    EXPECT_EQ(r.tx, 3);
    IMG_Matrix s = {0.2f, -7, 1e-9f, 3, 0, 0};
    IMG_Matrix_Sign(&s);
    EXPECT_EQ(s.a, 1);
    EXPECT_EQ(s.b, -1);
    EXPECT_EQ(s.c, 0);
}

// Points through the identity, and through matrices that are the identity in
// value but not in every bit (a -0 entry), against the mapping worked in long
// double here: every coordinate comes out bit for bit as the wide mapping
// gives it, signed zeros, the smallest and largest floats, infinities and
// NaN (a NaN or infinity in one coordinate makes the other NaN) included.
TEST(MatrixTransform, PointsMapBitForBitAsTheWideMappingOnEveryIdentity) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float values[] = {0.0f,  -0.0f, 1.0f,        -1.0f,     0.1f,   -3.75f,
                            1e-45f, -1e-45f, 1.2e-38f, 3.4e38f,   -3.4e38f, 16777217.0f,
                            123456.789f, inf, -inf,   nan};
    std::vector<IMG_Point> in;
    for (float x : values) {
        for (float y : values) {
            in.push_back({x, y});
        }
    }
    const float negativeZero = -0.0f;
    const IMG_Matrix matrices[] = {
        {1, 0, 0, 1, 0, 0},
        {1, negativeZero, 0, 1, 0, 0},
        {1, 0, negativeZero, 1, 0, 0},
        {1, 0, 0, 1, negativeZero, 0},
        {1, 0, 0, 1, 0, negativeZero},
        {1, 0, 0, 1, 0.5f, -2},
    };
    const auto same = [](float got, long double want) {
        const float w = float(want);
        if (std::isnan(w)) {
            return std::isnan(got);
        }
        return std::memcmp(&got, &w, sizeof w) == 0;
    };
    for (const IMG_Matrix& m : matrices) {
        std::vector<IMG_Point> out(in.size());
        ASSERT_EQ(IMG_Matrix_TransformPoints(&m, int(in.size()), in.data(), out.data()), 0);
        std::vector<IMG_Point> inPlace = in;
        ASSERT_EQ(IMG_Matrix_TransformPoints(&m, int(in.size()), inPlace.data(), inPlace.data()),
                  0);
        for (size_t i = 0; i < in.size(); ++i) {
            const long double X = in[i].x, Y = in[i].y;
            const long double x = m.a * X + m.c * Y + m.tx, y = m.b * X + m.d * Y + m.ty;
            SCOPED_TRACE(::testing::Message() << "(" << in[i].x << ", " << in[i].y << ") under "
                                              << std::signbit(m.b) << std::signbit(m.c)
                                              << std::signbit(m.tx) << std::signbit(m.ty) << " "
                                              << m.tx);
            EXPECT_TRUE(same(out[i].x, x)) << out[i].x;
            EXPECT_TRUE(same(out[i].y, y)) << out[i].y;
            EXPECT_TRUE(same(inPlace[i].x, x)) << inPlace[i].x;
            EXPECT_TRUE(same(inPlace[i].y, y)) << inPlace[i].y;
        }
    }
}
