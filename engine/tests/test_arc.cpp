// Bezier and arc construction: quarter circles, mirrors, arc segments and
// their splits, and elliptical arcs, against the geometry of the circle.
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

#include "IMG_Bezier.h"

namespace {

// Angle of a quarter turn, the unit of the tests below: multiples of it are the axis angles where
// arcs are cut, and no single curve may sweep further.
constexpr double H = IMG_ARC_QUARTER;

// Evaluates the cubic in Bernstein form; at t = 0.5 the four points weigh 1/8, 3/8, 3/8 and 1/8.
// The sums stay in double and are rounded to float once, so the evaluation adds little error to
// the radius measured from it.
IMG_Point At(const IMG_Bezier& c, double t) {
    const double u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, d = 3 * u * t * t, e = t * t * t;
    return {float(a * c.start.x + b * c.control1.x + d * c.control2.x + e * c.end.x),
            float(a * c.start.y + b * c.control1.y + d * c.control2.y + e * c.end.y)};
}

double Radius(IMG_Point p) {
    // The casts select the double overload; with float arguments the result would be rounded to
    // float before the comparison.
    return std::hypot(double(p.x), double(p.y));
}

// EXPECT_NEAR accepts a difference equal to the tolerance, so a tolerance of 0 demands exact
// equality. The tests pass 0 where the result must match to the last bit.
void ExpectPoint(IMG_Point p, double x, double y, double tolerance = 1e-5) {
    EXPECT_NEAR(p.x, x, tolerance);
    EXPECT_NEAR(p.y, y, tolerance);
}

// Every curve lies on the circle within the approximation's error, starts
// where the previous one ended and runs the right way round.
void ExpectOnCircle(const IMG_Bezier* curves, int32_t count, double r, int32_t direction) {
    for (int32_t i = 0; i < count; ++i) {
        SCOPED_TRACE("curve " + std::to_string(i));
        const IMG_Bezier& c = curves[i];
        EXPECT_NEAR(Radius(c.start), r, 1e-5 * r);
        EXPECT_NEAR(Radius(c.end), r, 1e-5 * r);
        // Samples the 63 interior points, as the ends are checked above with a tighter bound. The
        // standard cubic for a quarter circle strays outwards by about 2.73e-4 of the radius, so
        // 2.8e-4 leaves little room for a wrong control point.
        for (int k = 1; k < 64; ++k) {
            EXPECT_LT(std::fabs(Radius(At(c, k / 64.0)) - r), 2.8e-4 * r);
        }
        const double a0 = std::atan2(c.start.y, c.start.x), a1 = std::atan2(c.end.y, c.end.x);
        // Brings the difference into -pi to pi, because atan2 jumps at the negative x axis. A
        // curve from angle pi to -pi/2 differs by -3 pi/2, which becomes the true sweep of +pi/2.
        const double sweep = std::remainder(a1 - a0, 2 * M_PI);
        EXPECT_LE(std::fabs(sweep), H + 1e-6);
        // Direction 1 is counter-clockwise, towards growing angles; any other value is expected to
        // give a negative sweep.
        EXPECT_EQ(sweep >= 0, direction == 1) << sweep;
        if (i > 0) {
            ExpectPoint(c.start, curves[i - 1].end.x, curves[i - 1].end.y, 1e-4 * r);
        }
    }
}

} // namespace

TEST(Arc, QuarterCircles) {
    IMG_Bezier c;
    // The control distance for radius 10: 10 * 4/3 * tan(pi/8), about 5.5228. It is a float so
    // that the comparisons with tolerance 0 hold.
    const float kr = 5.522847652435303f;
    ASSERT_EQ(IMG_Arc_QuarterBezier(10, &c, 0), 0);
    ExpectPoint(c.start, 10, 0, 0);
    ExpectPoint(c.end, 0, 10, 0);
    ExpectPoint(c.control1, 10, kr, 0);
    ExpectPoint(c.control2, kr, 10, 0);
    const struct {
        int32_t quadrant;
        IMG_Point start, end, control1;
    } cases[] = {{1, {0, 10}, {-10, 0}, {-kr, 10}},
                 {2, {-10, 0}, {0, -10}, {-10, -kr}},
                 {3, {0, -10}, {10, 0}, {kr, -10}}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.quadrant);
        ASSERT_EQ(IMG_Arc_QuarterBezier(10, &c, k.quadrant), 0);
        ExpectPoint(c.start, k.start.x, k.start.y, 0);
        ExpectPoint(c.end, k.end.x, k.end.y, 0);
        ExpectPoint(c.control1, k.control1.x, k.control1.y, 0);
        // The table has no second control point; a misplaced one shows here as a radius error
        // along the curve.
        ExpectOnCircle(&c, 1, 10, 1);
    }
    // Quadrants run from 0 to 3; the values just outside on both sides are refused.
    EXPECT_EQ(IMG_Arc_QuarterBezier(10, &c, 4), -1);
    EXPECT_EQ(IMG_Arc_QuarterBezier(10, &c, -1), -1);
}

TEST(Arc, MirrorsMovesAndMaps) {
    // The initialiser order is start, end, control1, control2, so {5, 6} is the end and {7, 8} the
    // first control point. All eight numbers differ, so a swapped coordinate or point cannot go
    // unnoticed.
    const IMG_Bezier c = {{3, 4}, {5, 6}, {7, 8}, {9, 10}};
    IMG_Bezier d;
    // Each code is the angle of the line mirrored about, not an amount of turn: 45 swaps x and y,
    // 90 negates x, 135 swaps and negates both, 180 negates y.
    const struct {
        int32_t code;
        IMG_Point start;
    } mirrors[] = {{45, {4, 3}}, {90, {-3, 4}}, {135, {-4, -3}}, {180, {3, -4}}};
    for (const auto& m : mirrors) {
        ASSERT_EQ(IMG_Bezier_Rotate(&c, &d, m.code), 0);
        ExpectPoint(d.start, m.start.x, m.start.y, 0);
    }
    // Cleared so that the copy checked next cannot be left over from the last mirror. An unknown
    // code returns -1 yet still fills the output.
    d = {};
    EXPECT_EQ(IMG_Bezier_Rotate(&c, &d, 60), -1);
    ExpectPoint(d.start, 3, 4, 0); // a plain copy
    ExpectPoint(d.control2, 9, 10, 0);
    const IMG_Point offset{100, -1};
    ASSERT_EQ(IMG_Bezier_Translate(&offset, &c, &d), 0);
    ExpectPoint(d.control1, 107, 7, 0);
    // Source and destination are the same curve here, so moving in place must work. The end has
    // now moved twice: 5 + 200 and 6 - 2.
    ASSERT_EQ(IMG_Bezier_Translate(&offset, &d, &d), 0);
    ExpectPoint(d.end, 205, 4, 0);
    // With x' = a x + c y and y' = b x + d y, the start (3, 4) goes to (-4, 3); adding the move
    // would have given (46, 53).
    const IMG_Matrix m = {0, 1, -1, 0, 50, 50}; // a quarter turn; its move is not applied
    ASSERT_EQ(IMG_Bezier_Transform(&m, &c, &d), 0);
    ExpectPoint(d.start, -4, 3, 0);
    ExpectPoint(d.control2, -10, 9, 0);
}

TEST(Arc, FullCircle) {
    IMG_Bezier q[4];
    ASSERT_EQ(IMG_Arc_CircleBeziers(25, q, 1), 0);
    ExpectPoint(q[0].start, 25, 0, 0);
    ExpectPoint(q[1].start, 0, 25, 0);
    ExpectPoint(q[2].start, -25, 0, 0);
    ExpectPoint(q[3].start, 0, -25, 0);
    ExpectPoint(q[3].end, 25, 0, 0);
    ExpectOnCircle(q, 4, 25, 1);
    // Each quarter equals the quadrant's own curve.
    for (int32_t i = 0; i < 4; ++i) {
        IMG_Bezier c;
        IMG_Arc_QuarterBezier(25, &c, i);
        ExpectPoint(q[i].control1, c.control1.x, c.control1.y, 0);
        ExpectPoint(q[i].control2, c.control2.x, c.control2.y, 0);
    }
}

// The control distance is 4/3 tan(theta / 4) r for a sweep theta.
TEST(Arc, SegmentControlDistance) {
    for (double sweep : {0.1, 0.7, 1.2, H}) {
        for (int32_t direction : {0, 1}) {
            SCOPED_TRACE(sweep);
            const double a0 = 0.4, a1 = direction == 1 ? a0 + sweep : a0 - sweep;
            IMG_Bezier c;
            ASSERT_EQ(IMG_Arc_SegmentBezier(30, a0, a1, &c, direction), 0);
            ExpectPoint(c.start, 30 * std::cos(a0), 30 * std::sin(a0));
            ExpectPoint(c.end, 30 * std::cos(a1), 30 * std::sin(a1));
            // At a quarter sweep this is 0.5523 * 30, about 16.57, which agrees with the constant
            // of the quarter curves.
            const double d = 4.0 / 3 * std::tan(sweep / 4) * 30;
            EXPECT_NEAR(std::hypot(c.control1.x - c.start.x, c.control1.y - c.start.y), d, 1e-5);
            EXPECT_NEAR(std::hypot(c.control2.x - c.end.x, c.control2.y - c.end.y), d, 1e-5);
            ExpectOnCircle(&c, 1, 30, direction);
        }
    }
    // A zero sweep is an error for a single segment and leaves the output as it was, whereas
    // IMG_Arc_ToBezier accepts equal angles and reports no curves.
    IMG_Bezier untouched = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
    EXPECT_EQ(IMG_Arc_SegmentBezier(30, 0.4, 0.4, &untouched, 1), -1);
    ExpectPoint(untouched.start, 1, 2, 0);
}

// How arcs are cut into curves.
TEST(Arc, Splits) {
    struct Case {
        const char* name;
        double start, end;
        int32_t direction;
        // Each neighbouring pair is one curve, except the jump between 0 and a full turn, which
        // are the same point. So {0.5, 0, IMG_ARC_FULL, 5.0} means two curves: 0.5 down to 0, then
        // a full turn down to 5.0.
        std::vector<double> cuts; // the angles the curves run through
    } cases[] = {
        {"clockwise through 0", 0.5, 5.0, 0, {0.5, 0, IMG_ARC_FULL, 5.0}},
        {"counter-clockwise through 0", 0.1, 0.05, 1, {0.1, H, 2 * H, 3 * H, 4 * H, 0, 0.05}},
        {"counter-clockwise in one quadrant", 0.3, 1.0, 1, {0.3, 1.0}},
        {"counter-clockwise over two quadrants", 1.0, 2.0, 1, {1.0, H, 2.0}},
        {"a full turn from 0", 0, IMG_ARC_FULL, 1, {0, H, 2 * H, 3 * H, 4 * H}},
        {"clockwise down", 5.0, 0.5, 0, {5.0, 3 * H, 2 * H, H, 0.5}},
        {"clockwise from a quarter", 2 * H, 0.5, 0, {2 * H, H, 0.5}},
        {"clockwise through 0 from a quarter", H, 6.0, 0, {H, 0, IMG_ARC_FULL, 6.0}},
        {"clockwise through 0, long", 0.2, 0.3, 0, {0.2, 0, IMG_ARC_FULL, 3 * H, 2 * H, H, 0.3}},
        {"equal angles", 1.0, 1.0, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IMG_Bezier curves[IMG_ARC_MAX_CURVES];
        // Starts at -1 so that the equal-angles case passes only if the call itself writes 0.
        int32_t count = -1;
        ASSERT_EQ(IMG_Arc_ToBezier(40, c.start, c.end, curves, &count, c.direction), 0);
        // A cut from 2 pi to 0 is a jump, not a curve.
        std::vector<std::pair<double, double>> pieces;
        // Written as i + 1 < size because the list may be empty, and size() - 1 would then wrap to
        // a huge unsigned value.
        for (size_t i = 0; i + 1 < c.cuts.size(); ++i) {
            // Exact comparison works because the cuts are these same constants, not computed
            // angles.
            if (!(c.cuts[i] == 4 * H && c.cuts[i + 1] == 0) &&
                !(c.cuts[i] == 0 && c.cuts[i + 1] == IMG_ARC_FULL)) {
                pieces.push_back({c.cuts[i], c.cuts[i + 1]});
            }
        }
        // Must stop the test on a mismatch, since the loop below indexes pieces by count.
        ASSERT_EQ(count, int32_t(pieces.size()));
        for (int32_t i = 0; i < count; ++i) {
            ExpectPoint(curves[i].start, 40 * std::cos(pieces[size_t(i)].first),
                        40 * std::sin(pieces[size_t(i)].first), 1e-4);
            ExpectPoint(curves[i].end, 40 * std::cos(pieces[size_t(i)].second),
                        40 * std::sin(pieces[size_t(i)].second), 1e-4);
        }
        ExpectOnCircle(curves, count, 40, c.direction);
    }
    IMG_Bezier curves[IMG_ARC_MAX_CURVES];
    int32_t count = 0;
    // Angles far outside a turn and NaN are refused. Cut literally, 1e9 radians would need
    // hundreds of millions of curves for a fixed array.
    EXPECT_EQ(IMG_Arc_ToBezier(40, 0, 1e9, curves, &count, 1), -1);
    EXPECT_EQ(IMG_Arc_ToBezier(40, 0, NAN, curves, &count, 1), -1);
    EXPECT_EQ(count, 0);
}

TEST(Arc, EllipseAngles) {
    // Polar angles become the parametric angles of the ellipse.
    double s = 0.5, e = 1.0;
    ASSERT_EQ(IMG_Arc_EllipseParametricAngles(20, 10, &s, &e), 0);
    EXPECT_NEAR(s, 0.8296, 1e-4);
    // The parametric angle satisfies tan(t) = rx / ry * tan(polar), here a factor of 2. Plain atan
    // serves as the reference only because 0.5 lies in the first quadrant.
    EXPECT_NEAR(s, std::atan(std::tan(0.5) * 2), 1e-15);
    EXPECT_NEAR(e, 1.2601, 1e-4);
    // Each quadrant keeps its quadrant.
    for (double polar : {0.3, 2.0, 3.5, 5.5}) {
        // The second angle is offset because equal angles are left unconverted.
        double a = polar, b = polar + 0.1;
        IMG_Arc_EllipseParametricAngles(20, 10, &a, &b);
        // Goes the other way: the point at parametric angle a must be seen from the centre at the
        // polar angle put in. The remainder matches atan2's range, so 3.5 is compared as about
        // -2.783.
        EXPECT_NEAR(std::atan2(10 * std::sin(a), 20 * std::cos(a)), std::remainder(polar, 2 * M_PI),
                    1e-12);
    }
    // Angles on the axes stay; so does everything for equal radii, radii
    // at most 0.0001 or equal angles.
    const struct {
        // The first row's end is 0.00005 past an axis and still counts as lying on it, so it must
        // come back unchanged.
        double rx, ry, s, e, s2, e2;
    } kept[] = {{20, 10, H, 2 * H + 0.00005, H, 2 * H + 0.00005},
                {10, 10, 0.5, 1.0, 0.5, 1.0},
                {0.0001, 10, 0.5, 1.0, 0.5, 1.0},
                {20, 10, 0.5, 0.5, 0.5, 0.5}};
    for (const auto& k : kept) {
        double a = k.s, b = k.e;
        IMG_Arc_EllipseParametricAngles(k.rx, k.ry, &a, &b);
        EXPECT_EQ(a, k.s2);
        EXPECT_EQ(b, k.e2);
    }
    // The end is converted also when the start lies on an axis, and an end
    // beyond a full turn is converted one turn down and moved back up.
    s = 0;
    e = 1.0;
    IMG_Arc_EllipseParametricAngles(20, 10, &s, &e);
    EXPECT_EQ(s, 0);
    EXPECT_NEAR(e, std::atan(std::tan(1.0) * 2), 1e-15);
    s = 1.0;
    e = IMG_ARC_FULL + 0.5;
    IMG_Arc_EllipseParametricAngles(20, 10, &s, &e);
    // One turn down leaves 0.5, which converts to about 0.8296; adding the turn back gives about
    // 7.1128.
    EXPECT_NEAR(e, IMG_ARC_FULL + std::atan(std::tan(0.5) * 2), 1e-12);
}

TEST(Arc, EllipticalArcs) {
    IMG_Bezier curves[IMG_ARC_MAX_CURVES];
    int32_t count = 0;
    // The 20 x 10 arc from 0.5 to 1.0: the circle of radius 10 between the
    // converted angles, stretched by 2 in x.
    ASSERT_EQ(IMG_Arc_EllipticalToBezier(20, 10, 0.5, 1.0, curves, &count, 1), 0);
    ASSERT_EQ(count, 1);
    IMG_Bezier circle[IMG_ARC_MAX_CURVES];
    int32_t n = 0;
    IMG_Arc_ToBezier(10, std::atan(std::tan(0.5) * 2), std::atan(std::tan(1.0) * 2), circle, &n, 1);
    ASSERT_EQ(n, 1);
    // Exact equality is fair because doubling a float only changes its exponent. The y values need
    // no stretch, as the circle already has the radius ry.
    EXPECT_EQ(curves[0].control1.x, circle[0].control1.x * 2.0f);
    EXPECT_EQ(curves[0].control1.y, circle[0].control1.y);
    // The arc's ends lie on the ellipse at the polar angles asked for, also
    // from a start on an axis.
    for (const auto& [rx, ry, s, e] :
         {std::tuple{20.0, 10.0, 0.5, 1.0}, std::tuple{20.0, 10.0, 0.0, 1.0},
          std::tuple{7.0, 30.0, 2.0, 5.0}, std::tuple{7.0, 30.0, H, 4.0}}) {
        SCOPED_TRACE(s);
        ASSERT_EQ(IMG_Arc_EllipticalToBezier(rx, ry, s, e, curves, &count, 1), 0);
        // Guards curves[count - 1] below against an empty result.
        ASSERT_GE(count, 1);
        const IMG_Point first = curves[0].start, last = curves[count - 1].end;
        EXPECT_NEAR(std::atan2(first.y, first.x), std::remainder(s, 2 * M_PI), 1e-5);
        EXPECT_NEAR(std::atan2(last.y, last.x), std::remainder(e, 2 * M_PI), 1e-5);
        for (const IMG_Point& p : {first, last}) {
            // The polar angle fixes only the direction from the centre; the ellipse equation also
            // fixes the distance.
            EXPECT_NEAR(std::pow(p.x / rx, 2) + std::pow(p.y / ry, 2), 1.0, 1e-5);
        }
    }
    // Equal radii are the circle.
    ASSERT_EQ(IMG_Arc_EllipticalToBezier(10, 10, 0.5, 1.0, curves, &count, 1), 0);
    // With equal radii polar and parametric angles coincide, so the start sits at plain 0.5 on the
    // circle.
    ExpectPoint(curves[0].start, 10 * std::cos(0.5), 10 * std::sin(0.5));
}
