#include "IMG_CurvedShapes.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <new>

#include "IMG_Bezier.h"
#include "IMG_EdgeFill.h"
#include "IMG_Path.h"
#include "vast/saturate.h"

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943334;

// A pen radius beyond every page side (device pixels).
constexpr double kGiantPen = 65536.0;

IMG_EllipseShape* Ellipse(IMG_GeometricShape* shape) {
    return reinterpret_cast<IMG_EllipseShape*>(shape);
}
IMG_CircleShape* Circle(IMG_GeometricShape* shape) {
    return reinterpret_cast<IMG_CircleShape*>(shape);
}
IMG_BezierShape* BezierShape(IMG_GeometricShape* shape) {
    return reinterpret_cast<IMG_BezierShape*>(shape);
}
IMG_RoundRectangleShape* RoundRectangle(IMG_GeometricShape* shape) {
    return reinterpret_cast<IMG_RoundRectangleShape*>(shape);
}

template <typename Shape> Shape* Allocate(IMG_JobContext* context) {
    if (context == nullptr) {
        return nullptr;
    }
    void* memory = SYS_Alloc(context->jobMemory, sizeof(Shape));
    return memory != nullptr ? new (memory) Shape{} : nullptr;
}

int FreeShape(IMG_GeometricShape* shape) {
    if (shape == nullptr || shape->context == nullptr) {
        return -1;
    }
    SYS_Free(shape->context->jobMemory, shape);
    return 0;
}

int DestroyCircle(IMG_GeometricShape* shape) {
    if (shape == nullptr || shape->context == nullptr) {
        return -1;
    }
    IMG_EdgeBuilder_Destroy(Circle(shape)->outline);
    return FreeShape(shape);
}

int DestroyBezier(IMG_GeometricShape* shape) {
    if (shape == nullptr || shape->context == nullptr) {
        return -1;
    }
    SYS_Free(shape->context->jobMemory, BezierShape(shape)->points);
    return FreeShape(shape);
}

int NoFillNoTransform(IMG_GeometricShape*, IMG_PageManagerInterface*, IMG_GraphicsContext*) {
    return -1;
}

int32_t Trunc(float v) {
    // Within 2^30 of 0 the plain conversion; beyond, NaN too, saturated.
    if (std::fabs(v) < 0x1p30f) {
        return static_cast<int32_t>(v);
    }
    return vast::saturate_cast<int32_t>(v);
}

IMG_Point Mapped(const IMG_GraphicsContext* gc, IMG_Point p, int32_t transform) {
    if (transform) {
        IMG_Matrix_TransformPoints(&gc->ctm, 1, &p, &p);
    }
    return p;
}

// `body` inside the page's tag of a shape's fill (stroke 0) or stroke
// (stroke 1), closed whatever the body answers.
template <typename Body>
int InTag(IMG_TagFilter* tags, IMG_PageManagerInterface* pmi, int32_t stroke, Body body) {
    const IMG_Tag tag = {1, stroke, nullptr, nullptr};
    return IMG_TagFilter_Bracket(tags, pmi, &tag, body);
}

// The first point of an outline: a move on a path without a current point,
// else a line from it.
int Begin(IMG_Path* path, const IMG_Point& p, int32_t transform) {
    IMG_Point current;
    if (IMG_Path_GetCurrentPoint(path, &current, 1) != 0) {
        return IMG_Path_MoveTo(path, &p, 1, transform);
    }
    return IMG_Path_LineTo(path, &p, 1, transform);
}

int LineTo(IMG_Path* path, const IMG_Point& p, int32_t transform) {
    return IMG_Path_LineTo(path, &p, 1, transform);
}

int CurveTo(IMG_Path* path, const IMG_Bezier& c, int32_t transform) {
    const IMG_Point points[3] = {c.control1, c.control2, c.end};
    return IMG_Path_CurveTo(path, points, 3, transform);
}

// The arc of an ellipse (rx, ry) or a circle (rx = ry, `circle` set) about
// the centre between two angles in degrees, as curves; the start angle in
// radians as the arc uses it. -1 when an angle lies outside -360..360 or the
// sweep exceeds 360 degrees.
int ArcCurves(double rx, double ry, bool circle, IMG_Point centre, float start, float end,
              IMG_Bezier* curves, int32_t* count, double* startRadians, double* endRadians,
              int32_t* increasing) {
    if (!(start >= -360.0f && start <= 360.0f && end >= -360.0f && end <= 360.0f) ||
        std::fabs(double(start) - end) > 360.0) {
        return -1;
    }
    double s = start < 0 ? double(start) + 360 : start;
    double e = end < 0 ? double(end) + 360 : end;
    if (start < 0 && double(end) - start > 359.9999) {
        e += 360;
    }
    s *= kRadiansPerDegree;
    e *= kRadiansPerDegree;
    const int32_t direction = end > start ? 1 : 0;
    const int built = circle ? IMG_Arc_ToBezier(rx, s, e, curves, count, direction)
                             : IMG_Arc_EllipticalToBezier(rx, ry, s, e, curves, count, direction);
    if (built != 0) {
        return -1;
    }
    for (int32_t i = 0; i < *count; ++i) {
        IMG_Bezier_Translate(&centre, &curves[i], &curves[i]);
    }
    *startRadians = s;
    *endRadians = e;
    *increasing = direction;
    return 0;
}

// An arc's curves, or its angles when it has none.
struct Arc {
    IMG_Bezier curves[IMG_ARC_MAX_CURVES];
    int32_t count = 0;
    double start = 0, end = 0; // radians, as the curves run
    int32_t increasing = 1;    // the curves run towards larger angles
    bool circle = false;
    IMG_Point centre{};
    double rx = 0, ry = 0;

    // The first point: the first curve's start, or the point at the start
    // angle of an arc without curves.
    IMG_Point First() const {
        if (count > 0) {
            return curves[0].start;
        }
        return {static_cast<float>(centre.x + std::cos(start) * rx),
                static_cast<float>(centre.y + std::sin(start) * ry)};
    }
};

int MakeArc(Arc* arc, double rx, double ry, bool circle, IMG_Point centre, float start, float end) {
    arc->centre = centre;
    arc->rx = rx;
    arc->ry = ry;
    arc->circle = circle;
    return ArcCurves(rx, ry, circle, centre, start, end, arc->curves, &arc->count, &arc->start,
                     &arc->end, &arc->increasing);
}

// --- Arcs far larger than the page -------------------------------------------------------------
//
// An arc whose radius on the device passes kGiantArc pixels is not built
// from curves: their float points lie a radius away from the centre, so
// where the outline passes the page they are off by a float's step at that
// radius (10^18 pixels at 10^25), and a curve split down to the page takes
// more halvings than any bound allows. Such an arc is walked in double
// precision instead, each point taken as an offset of at most an eighth of
// a turn from the nearest of the ellipse's four axis points (with the half
// angle form 1 - cos o = 2 sin^2(o / 2)), so that a point near the page keeps
// its precision however far away the centre lies. The axis points are sums
// of products of floats, each exact in double, added up exactly and rounded
// once. A piece of the walk that, with the most the arc can bulge from its
// chord and the most its ends can be off, lies beyond one side of the window
// goes as its chord (it stays beyond that side), and so does one that can
// change no pixel of the page (farther from it than it can be off, inside a
// stroke that covers all of it); a piece flat to the tolerance goes as its
// chord cut to the window, as lines are cut: only points inside the window,
// or far beyond one of its sides, become floats. The halvings go where the
// window needs them: a half that goes as one chord leaves the other the
// rest of the piece's chords.
//
// A dashed arc is walked the same way once its radius passes kGiantDashedArc
// pixels, where a float no longer holds a pixel (below, its curves hold the
// outline, and its pattern is measured along them); its pattern is then
// measured along the walk's chords, which is all a length of that size can
// tell.
//
// Where the page lies far from every axis point (an edge crossing the page
// between two of them at a radius of 10^15 pixels or more), a double cannot
// place the outline to a pixel there: a chord whose part in the window may be
// off by more than kArcPlacement pixels fails the outline (the call answers
// -1) rather than inking the wrong side of the page.

// Device pixels a radius may reach before its arc is walked.
constexpr double kGiantArc = 65536.0;
// The same for a dashed arc: 2^24, where a float's step passes a pixel.
constexpr double kGiantDashedArc = 16777216.0;
// How far a walked chord may lie from the arc (device pixels).
constexpr double kArcTolerance = 0.5;
// How far the part of a chord in the window may lie from where the walk
// puts it (device pixels), the rounding of its points counted.
constexpr double kArcPlacement = 0.25;
// The rounding of a walked point, relative to the sizes it is made from: the
// axis point rounded once, the offset's sine and products and the two sums
// (a few units of 2^-53 each), with room to spare.
constexpr double kWalkRounding = 16.0 / 9007199254740992.0; // 16 * 2^-53
// Radians from an axis point within which an angle is the axis point's:
// a float angle in degrees that near a multiple of 90 is that multiple.
constexpr double kAxisAngle = 1e-12;
// Halvings of an eighth of a turn: at the largest float radius the
// tolerance is met after about 64.
constexpr int32_t kArcMaxDepth = 100;
// Chords an eighth of a turn gives at most: a window that holds much of a
// giant arc (a stroke wider than the page) needs no finer outline.
constexpr int32_t kArcMaxChords = 8192;
// Far points are held to this size as floats (each coordinate apart, so a
// point beyond one side of the window stays beyond it).
constexpr double kFarCoordinate = 1e30;

// The sum of a few doubles rounded once: an expansion of non-overlapping
// parts holds it exactly (each step an exact two-sum), and its parts are
// added from the smallest.
double ExactSum(std::initializer_list<double> terms) {
    double parts[8];
    int32_t n = 0;
    for (double t : terms) {
        double q = t;
        int32_t kept = 0;
        for (int32_t i = 0; i < n; ++i) {
            const double sum = q + parts[i];
            const double back = sum - q;
            const double error = (q - (sum - back)) + (parts[i] - back);
            q = sum;
            if (error != 0) {
                parts[kept++] = error;
            }
        }
        parts[kept++] = q;
        n = kept;
    }
    double sum = 0;
    for (int32_t i = 0; i < n; ++i) {
        sum += parts[i];
    }
    return sum;
}

// A point of the walk on the device, with how far the rounding of its x and
// its y may have put it from there.
struct WalkPoint {
    double x, y;
    double ex, ey;
};

struct GiantArc {
    IMG_Matrix m;             // user to device
    double bx[4], by[4];      // device axis points at 0, 90, 180, 270 degrees
    double rx, ry;            // user radii
    double bulge;             // bound of the outline's second derivative on the device
    IMG_FlattenWindow window; // device window
    IMG_FlattenWindow page;   // the window less the stroke's reach: the page itself
    double leastHalfWidth;    // half the stroke's width on the device, at least
    IMG_Path* path;
    IMG_Point buffer[64];
    int32_t buffered = 0;
    int result = 0;

    // The point at offset o (radians, |o| <= pi / 4) from axis point j.
    WalkPoint At(int32_t j, double o) const {
        const double sn = std::sin(o), h = 2 * std::sin(o / 2) * std::sin(o / 2);
        double dx = 0, dy = 0;
        switch (j & 3) {
        case 0:
            dx = -rx * h, dy = ry * sn;
            break;
        case 1:
            dx = -rx * sn, dy = -ry * h;
            break;
        case 2:
            dx = rx * h, dy = -ry * sn;
            break;
        default:
            dx = rx * sn, dy = ry * h;
            break;
        }
        const double ax = double(m.a) * dx, cy = double(m.c) * dy;
        const double bx_ = double(m.b) * dx, dy_ = double(m.d) * dy;
        const double x0 = bx[j & 3], y0 = by[j & 3];
        return {x0 + ax + cy, y0 + bx_ + dy_,
                kWalkRounding * (std::fabs(x0) + std::fabs(ax) + std::fabs(cy)),
                kWalkRounding * (std::fabs(y0) + std::fabs(bx_) + std::fabs(dy_))};
    }

    void Emit(double x, double y) {
        if (buffered == int32_t(std::size(buffer))) {
            Flush();
        }
        buffer[buffered++] = {float(std::clamp(x, -kFarCoordinate, kFarCoordinate)),
                              float(std::clamp(y, -kFarCoordinate, kFarCoordinate))};
    }
    void Flush() {
        if (buffered > 0 && result == 0) {
            result = IMG_Path_LineTo(path, buffer, buffered, 0);
        }
        buffered = 0;
    }

    // The part of the chord from a to b that may lie in the window, its
    // points off by up to e0 at a and e1 at b (and in between as they lie
    // between them): parameters t0 <= t1 along it, where each point lies
    // within its own error of the window; false when there is none. With no
    // error, where the chord crosses the window.
    bool Cut(const WalkPoint& a, double e0, const WalkPoint& b, double e1, double* t0,
             double* t1) const {
        const IMG_FlattenWindow& w = window;
        *t0 = 0, *t1 = 1;
        const double dx = b.x - a.x, dy = b.y - a.y, de = e1 - e0;
        // Each side: x + e >= x0, x - e <= x1, and the same for y, linear in t.
        const double p[4] = {-(dx + de), dx - de, -(dy + de), dy - de};
        const double q[4] = {a.x + e0 - w.x0, w.x1 + e0 - a.x, a.y + e0 - w.y0, w.y1 + e0 - a.y};
        for (int i = 0; i < 4; ++i) {
            if (p[i] == 0) {
                if (q[i] < 0) {
                    return false;
                }
            } else if (p[i] < 0) {
                *t0 = std::max(*t0, q[i] / p[i]);
            } else {
                *t1 = std::min(*t1, q[i] / p[i]);
            }
        }
        return *t0 <= *t1;
    }

    // Whether a part of the outline from (x0, y0) to (x1, y1), off by up to
    // `off`, can change no pixel of the page: it stays more than `off` from
    // the page (a fill's edge does not cross it) and covers all of it with
    // a stroke however it is off.
    bool Harmless(double x0, double y0, double x1, double y1, double off) const {
        const double gapX =
            std::fmax(std::fmax(page.x0 - std::fmax(x0, x1), 0.0), std::fmin(x0, x1) - page.x1);
        const double gapY =
            std::fmax(std::fmax(page.y0 - std::fmax(y0, y1), 0.0), std::fmin(y0, y1) - page.y1);
        auto farthest = [&](double x, double y) {
            return std::hypot(std::fmax(std::fabs(x - page.x0), std::fabs(x - page.x1)),
                              std::fmax(std::fabs(y - page.y0), std::fabs(y - page.y1)));
        };
        return std::hypot(gapX, gapY) > off &&
               std::fmax(farthest(x0, y0), farthest(x1, y1)) + off < leastHalfWidth;
    }

    // Whether the chord from a to b, its ends off across it by up to e0 and
    // e1, lies where the walk puts it to kArcPlacement wherever it may lie in
    // the window, or can change no pixel of the page there.
    bool Placed(const WalkPoint& a, double e0, const WalkPoint& b, double e1) const {
        double t0, t1;
        if (!Cut(a, e0, b, e1, &t0, &t1)) {
            return true;
        }
        // The error is linear along the chord: its most is at an end of the part.
        const double off = std::fmax((1 - t0) * e0 + t0 * e1, (1 - t1) * e0 + t1 * e1);
        const double dx = b.x - a.x, dy = b.y - a.y;
        return off <= kArcPlacement ||
               Harmless(a.x + t0 * dx, a.y + t0 * dy, a.x + t1 * dx, a.y + t1 * dy, off);
    }

    // The chord from a to b, the arc up to `bow` off its middle (0 for a
    // chord flat to the tolerance), cut where it crosses the window: the
    // points where it enters and leaves, then its end. What counts is how
    // far the chord may be off across itself (a point moved along it leaves
    // it where it was), the arc's bow at t at most 4 bow t (1 - t), under
    // both 4 bow t and 4 bow (1 - t). A chord not placed (see Placed) fails
    // the walk.
    void Chord(const WalkPoint& a, const WalkPoint& b, double bow) {
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double length = std::hypot(dx, dy);
        const double ux = length > 0 ? std::fabs(dx) / length : 1;
        const double uy = length > 0 ? std::fabs(dy) / length : 1;
        const double e0 = a.ex * uy + a.ey * ux, e1 = b.ex * uy + b.ey * ux;
        if (!Placed(a, e0, b, e1 + 4 * bow) && (bow == 0 || !Placed(a, e0 + 4 * bow, b, e1))) {
            result = -1;
            return;
        }
        double t0, t1;
        if (Cut(a, 0, b, 0, &t0, &t1)) {
            if (t0 > 0) {
                Emit(a.x + t0 * dx, a.y + t0 * dy);
            }
            if (t1 < 1) {
                Emit(a.x + t1 * dx, a.y + t1 * dy);
            }
        }
        Emit(b.x, b.y);
    }

    bool Beyond(double x0, double y0, double x1, double y1, double d) const {
        const IMG_FlattenWindow& w = window;
        return std::fmax(x0, x1) + d < w.x0 || std::fmin(x0, x1) - d > w.x1 ||
               std::fmax(y0, y1) + d < w.y0 || std::fmin(y0, y1) - d > w.y1;
    }

    // A piece from a to b whose arc lies within `bow` of its chord that
    // needs no more than that chord: it lies beyond one side of the window
    // (1), or can change no pixel of the page (2); else 0.
    int32_t Cheap(const WalkPoint& a, const WalkPoint& b, double bow) const {
        const double off = bow + std::fmax(std::fmax(a.ex, a.ey), std::fmax(b.ex, b.ey));
        return Beyond(a.x, a.y, b.x, b.y, off) ? 1 : Harmless(a.x, a.y, b.x, b.y, off) ? 2 : 0;
    }

    // The piece from offset o0 (point a) to o1 (point b) about axis point j,
    // in at most `limit` chords; the chords given. A half that goes as one
    // chord leaves the rest of the limit to the other, so the halvings go
    // where the window needs them; else each half may take half of it, the
    // second what the first left.
    int32_t Walk(int32_t j, double o0, double o1, const WalkPoint& a, const WalkPoint& b,
                 int32_t depth, int32_t limit) {
        if (result != 0) {
            return 0;
        }
        const double span = o1 - o0;
        const double d = bulge * span * span / 8; // the most the arc lies off its chord
        switch (Cheap(a, b, d)) {
        case 1:
            Emit(b.x, b.y); // it stays beyond that side
            return 1;
        case 2:
            Chord({a.x, a.y, 0, 0}, {b.x, b.y, 0, 0}, 0);
            return 1;
        default:
            break;
        }
        const bool flat = d <= kArcTolerance;
        if (flat || depth >= kArcMaxDepth || limit < 2 || !std::isfinite(d)) {
            Chord(a, b, flat ? 0 : d);
            return 1;
        }
        const double o = o0 + span / 2;
        const WalkPoint m = At(j, o);
        const int32_t first = Cheap(m, b, d / 4) != 0 ? limit - 1 : limit / 2;
        const int32_t used = Walk(j, o0, o, a, m, depth + 1, first);
        return used + Walk(j, o, o1, m, b, depth + 1, limit - used);
    }
};

// The most a transform stretches a vector (its Frobenius norm bounds it).
double Stretch(const IMG_Matrix& m) {
    return std::sqrt(double(m.a) * m.a + double(m.b) * m.b + double(m.c) * m.c + double(m.d) * m.d);
}

// An arc's radius on the device, at most.
double DeviceRadius(const Arc& arc, const IMG_Matrix& m) {
    return Stretch(m) * std::fmax(std::fabs(arc.rx), std::fabs(arc.ry));
}

// The outline of a giant arc from its first point (as AddArcOutline begins
// it) to its end, walked in the path's window; false when it is not giant,
// is a pen's (whose giant form is filled apart), or the path has no window:
// the curves are to be used.
bool AddGiantArc(IMG_Path* path, const Arc& arc, int32_t transform, bool pen, int* result,
                 IMG_Point* firstDevice) {
    const IMG_Matrix identity{1, 0, 0, 1, 0, 0};
    const IMG_Matrix& m = transform ? path->gc->ctm : identity;
    GiantArc g{};
    const double radius = DeviceRadius(arc, m);
    const bool dashed = path->gc->lineStyle >= 2;
    if (pen || arc.count == 0 || !(radius > (dashed ? kGiantDashedArc : kGiantArc)) ||
        !IMG_Path_StrokeWindow(path, 1, &g.window)) {
        return false;
    }
    g.m = m;
    g.rx = arc.rx, g.ry = arc.ry;
    g.bulge = radius;
    g.path = path;
    // The window is the page widened by the stroke's reach on every side.
    const double reach = -g.window.x0;
    g.page = g.window;
    g.page.x0 += reach, g.page.y0 += reach, g.page.x1 -= reach, g.page.y1 -= reach;
    // The stroke is at least as wide on the device as the transform's
    // smaller stretch makes it: its determinant over its larger stretch,
    // which the Frobenius norm bounds.
    const IMG_Matrix& ctm = path->gc->ctm;
    const double stretch = Stretch(ctm);
    const double area = std::fabs(double(ctm.a) * ctm.d - double(ctm.b) * ctm.c);
    g.leastHalfWidth =
        stretch > 0 ? 0.5 * std::fabs(double(path->gc->strokeWidth)) * area / stretch : 0;
    // Each coordinate of an axis point is a sum of products of two floats
    // (exact in double): the centre and the radius along the axis, through
    // the transform, and its offset.
    const double cx = arc.centre.x, cy = arc.centre.y;
    const double ux[4] = {arc.rx, 0, -arc.rx, 0};
    const double uy[4] = {0, arc.ry, 0, -arc.ry};
    for (int j = 0; j < 4; ++j) {
        g.bx[j] = ExactSum({double(m.a) * cx, double(m.a) * ux[j], double(m.c) * cy,
                            double(m.c) * uy[j], double(m.tx)});
        g.by[j] = ExactSum({double(m.b) * cx, double(m.b) * ux[j], double(m.d) * cy,
                            double(m.d) * uy[j], double(m.ty)});
    }
    // The parametric angles of the arc, as its curves were built from.
    double s = arc.start, e = arc.end;
    if (!arc.circle) {
        IMG_Arc_EllipseParametricAngles(arc.rx, arc.ry, &s, &e);
    }
    constexpr double kTurn = 2 * M_PI;
    if (arc.increasing ? e < s : e > s) {
        e += arc.increasing ? kTurn : -kTurn; // through 0
    }
    // Eighths of a turn: piece k about axis point round(k / 2) runs from
    // (2k - 1) to (2k + 1) eighths. An angle within kAxisAngle of an axis
    // point is that axis point: angles come in degrees, whose constant puts
    // a whole turn 1.4e-14 radians off, a radius away at 10^30 pixels.
    const double eighth = M_PI / 4;
    const double sign = arc.increasing ? 1 : -1;
    auto axisOf = [&](double t) { return int32_t(std::lround(t / (2 * eighth))); };
    auto offset = [&](double t, int32_t axis) {
        const double o = t - axis * 2 * eighth;
        return std::fabs(o) < kAxisAngle ? 0.0 : o;
    };
    int32_t j = axisOf(s);
    WalkPoint a = g.At(j, offset(s, j));
    *firstDevice = {float(std::clamp(a.x, -kFarCoordinate, kFarCoordinate)),
                    float(std::clamp(a.y, -kFarCoordinate, kFarCoordinate))};
    if (Begin(path, *firstDevice, 0) != 0) {
        *result = -1;
        return true;
    }
    const int32_t last = axisOf(e);
    double o = offset(s, j);
    for (;;) {
        // This piece ends at the arc's end or at the edge of j's eighths.
        const bool final = j == last;
        const double o1 = final ? offset(e, j) : sign * eighth;
        const WalkPoint b = g.At(j, o1);
        g.Walk(j, o, o1, a, b, 0, kArcMaxChords);
        if (final || g.result != 0) {
            break;
        }
        j += int32_t(sign);
        o = -sign * eighth;
        a = g.At(j, o);
        g.Emit(a.x, a.y); // the same point from the next axis point
    }
    g.Flush();
    *result = g.result;
    return true;
}

// The outline of an ellipse or a circle from its first point (a move, or a
// line from the path's current point), then the chord or the two radii of a
// pie; an arc without curves is its first point. The pen's form is a figure
// of its own: always a move, and closed whatever the closing mode once it has
// curves.
int AddArcOutline(IMG_Path* path, const Arc& arc, int32_t closingMode, int32_t transform,
                  bool pen = false) {
    int walked = 0;
    IMG_Point firstDevice{};
    if (AddGiantArc(path, arc, transform, pen, &walked, &firstDevice)) {
        if (walked != 0) {
            return -1;
        }
        if (closingMode == IMG_CLOSE_CHORD) {
            return LineTo(path, firstDevice, 0);
        }
        if (closingMode == IMG_CLOSE_PIE) {
            return LineTo(path, arc.centre, transform) == 0 && LineTo(path, firstDevice, 0) == 0
                       ? 0
                       : -1;
        }
        return 0;
    }
    const IMG_Point first = arc.First();
    if ((pen ? IMG_Path_MoveTo(path, &first, 1, transform) : Begin(path, first, transform)) != 0) {
        return -1;
    }
    for (int32_t i = 0; i < arc.count; ++i) {
        if (CurveTo(path, arc.curves[i], transform) != 0) {
            return -1;
        }
    }
    if (pen && arc.count > 0) {
        return IMG_Path_Close(path);
    }
    if (closingMode == IMG_CLOSE_CHORD && arc.count > 0) {
        return LineTo(path, first, transform);
    }
    if (closingMode == IMG_CLOSE_PIE) {
        return LineTo(path, arc.centre, transform) == 0 && LineTo(path, first, transform) == 0 ? 0
                                                                                               : -1;
    }
    return 0;
}

// The outline of a degenerate ellipse: the segment along its one radius, or
// the centre twice.
void DegenerateSegment(const IMG_EllipseShape* e, IMG_Point* a, IMG_Point* b) {
    if (e->rx > IMG_SHAPE_EPSILON) {
        *a = {e->cx - e->rx, e->cy};
        *b = {e->cx + e->rx, e->cy};
    } else if (e->ry > IMG_SHAPE_EPSILON) {
        *a = {e->cx, e->cy - e->ry};
        *b = {e->cx, e->cy + e->ry};
    } else {
        *a = *b = {e->cx, e->cy};
    }
}

bool Degenerate(const IMG_EllipseShape* e) {
    return e->rx <= IMG_SHAPE_EPSILON || e->ry <= IMG_SHAPE_EPSILON;
}

// FillSpan of the pixel at the (mapped) centre.
int FillCentre(IMG_PageManagerInterface* pmi, const IMG_GraphicsContext* gc, IMG_Point centre,
               int32_t transform) {
    const IMG_Point c = Mapped(gc, centre, transform);
    IMG_PMSpan span{Trunc(c.y), c.x, c.x + 1.0f};
    return pmi->ops.FillSpan(pmi, &span);
}

// A shape's outline in a temporary path, closed and filled as device points.
template <typename AddOutline>
int FillOutline(IMG_JobContext* context, IMG_PageManagerInterface* pmi, IMG_GraphicsContext* gc,
                AddOutline add) {
    IMG_Path* path = IMG_Path_Create(context, gc);
    if (path == nullptr) {
        return -1;
    }
    int result = add(path);
    if (result == 0) {
        result = IMG_Path_Close(path);
    }
    if (result == 0) {
        result = IMG_EdgeBuilder_Fill(IMG_FILL_DEVICE, path->builder, context, pmi, gc);
    }
    IMG_Path_Destroy(path);
    return result == 0 ? 0 : -1;
}

int IMG_EllipseShape_FillPath(IMG_EllipseShape* e, IMG_PageManagerInterface* pmi,
                              IMG_GraphicsContext* gc, int32_t transform) {
    return FillOutline(e->head.context, pmi, gc, [&](IMG_Path* path) {
        return IMG_EllipseShape_AddToPath(&e->head, path, gc, transform);
    });
}

int IMG_EllipseShape_FillDegenerate(IMG_EllipseShape* e, IMG_PageManagerInterface* pmi,
                                    IMG_GraphicsContext* gc, int32_t transform) {
    if (e->rx <= IMG_SHAPE_EPSILON && e->ry <= IMG_SHAPE_EPSILON) {
        return FillCentre(pmi, gc, {e->cx, e->cy}, transform);
    }
    IMG_Point a, b;
    DegenerateSegment(e, &a, &b);
    a = Mapped(gc, a, transform);
    b = Mapped(gc, b, transform);
    IMG_PMSegment segment{a.x, a.y, b.x, b.y};
    return pmi->ops.FillRectangle(pmi, &segment);
}

int EllipseFillBody(IMG_EllipseShape* e, IMG_PageManagerInterface* pmi, IMG_GraphicsContext* gc,
                    int32_t transform) {
    return Degenerate(e) ? IMG_EllipseShape_FillDegenerate(e, pmi, gc, transform)
                         : IMG_EllipseShape_FillPath(e, pmi, gc, transform);
}

int IMG_Circle_FillPath(IMG_CircleShape* c, IMG_PageManagerInterface* pmi, IMG_GraphicsContext* gc,
                        int32_t transform) {
    return FillOutline(c->head.context, pmi, gc, [&](IMG_Path* path) {
        return IMG_Circle_AddToPath(&c->head, path, gc, transform);
    });
}

bool FullCircle(const IMG_CircleShape* c) {
    return c->startAngle == 0.0f && c->endAngle == 360.0f;
}

// A full circle through ctm: four quarters mapped by the linear part, moved
// to the mapped centre and flattened into the circle's outline builder.
int CircleFillFull(IMG_CircleShape* c, IMG_PageManagerInterface* pmi, IMG_GraphicsContext* gc) {
    IMG_EdgeBuilder_Reset(c->outline);
    c->cacheValid = 0;
    IMG_Bezier quarters[4];
    IMG_Arc_CircleBeziers(c->radius, quarters, 1);
    const IMG_Point centre = Mapped(gc, {c->cx, c->cy}, 1);
    IMG_FlattenWindow window;
    const bool windowed = IMG_FlattenWindow_ForPage(c->head.context, nullptr, 4.0, &window);
    static constexpr int32_t kFlags[4] = {
        IMG_FLATTEN_LEAVE_OPEN, IMG_FLATTEN_CONTINUE | IMG_FLATTEN_LEAVE_OPEN,
        IMG_FLATTEN_CONTINUE | IMG_FLATTEN_LEAVE_OPEN, IMG_FLATTEN_CONTINUE | IMG_FLATTEN_CLOSE};
    for (int32_t i = 0; i < 4; ++i) {
        IMG_Bezier_Transform(&gc->ctm, &quarters[i], &quarters[i]);
        IMG_Bezier_Translate(&centre, &quarters[i], &quarters[i]);
        if (IMG_EdgeBuilder_FlattenBezierIn(&quarters[i], IMG_FLATNESS, c->outline, kFlags[i],
                                            windowed ? &window : nullptr) != 0) {
            return -1;
        }
    }
    return IMG_EdgeBuilder_Fill(IMG_FILL_DEVICE, c->outline, c->head.context, pmi, gc);
}

int CircleFillBody(IMG_CircleShape* c, IMG_PageManagerInterface* pmi, IMG_GraphicsContext* gc) {
    if (c->radius <= IMG_SHAPE_EPSILON) {
        c->cacheValid = 0;
        return FillCentre(pmi, gc, {c->cx, c->cy}, 1);
    }
    // A circle far larger than the page is walked as its arc (the curves of
    // the full circle cannot hold where it passes the page).
    if (FullCircle(c) && !(Stretch(gc->ctm) * std::fabs(double(c->radius)) > kGiantArc)) {
        return CircleFillFull(c, pmi, gc);
    }
    return IMG_Circle_FillPath(c, pmi, gc, 1);
}

// A fill body inside the shape's own tag bracket.
template <typename Body>
int TaggedFill(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi, IMG_TagFilter* tagFilter,
               IMG_GraphicsContext* gc, Body body) {
    if (shape == nullptr || pmi == nullptr || gc == nullptr) {
        return -1;
    }
    return InTag(tagFilter, pmi, 0, body);
}

// How a path is painted: IMG_Path_Fill, IMG_Path_Fill_NOTRANSFORM or
// IMG_Path_Stroke, each in its own bracket.
typedef int (*PathPaint)(IMG_Path* path, IMG_JobContext* context, IMG_PageManagerInterface* pmi,
                         IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc);

// A shape's outline in a temporary path, stroked (the path transformed).
template <typename AddOutline>
int StrokeOutline(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                  IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc, AddOutline add) {
    if (shape == nullptr || pmi == nullptr || gc == nullptr) {
        return -1;
    }
    return InTag(tagFilter, pmi, 1, [&] {
        IMG_Path* path = IMG_Path_Create(shape->context, gc);
        if (path == nullptr) {
            return -1;
        }
        int result = add(path);
        if (result == 0) {
            result = IMG_Path_Stroke(path, shape->context, pmi, tagFilter, gc);
        }
        IMG_Path_Destroy(path);
        return result != 0 ? -1 : 0;
    });
}

// --- Bezier shape ----------------------------------------------------------------------------

IMG_Path* IMG_BezierShape_ToPath(IMG_BezierShape* b, IMG_GraphicsContext* gc, int32_t transform) {
    IMG_Path* path = IMG_Path_Create(b->head.context, gc);
    if (path == nullptr) {
        return nullptr;
    }
    const IMG_Point start = {b->startX, b->startY};
    const IMG_Point last = b->pointCount > 0 ? b->points[b->pointCount - 1] : start;
    if (IMG_Path_MoveTo(path, &start, 1, transform) != 0 ||
        IMG_Path_CurveTo(path, b->points, b->pointCount, transform) != 0 ||
        (last.x == start.x && last.y == start.y ? IMG_Path_Close(path) : IMG_Path_End(path)) != 0) {
        IMG_Path_Destroy(path);
        return nullptr;
    }
    return path;
}

// A Bezier shape with its start point, as a path painted inside the shape's
// bracket (stroke flag 1 for strokes).
int PaintBezier(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi, IMG_TagFilter* tagFilter,
                IMG_GraphicsContext* gc, int32_t stroke, PathPaint paint) {
    if (shape == nullptr || pmi == nullptr || gc == nullptr || !BezierShape(shape)->hasStart) {
        return -1;
    }
    return InTag(tagFilter, pmi, stroke, [&] {
        IMG_Path* path = IMG_BezierShape_ToPath(BezierShape(shape), gc, stroke);
        if (path == nullptr) {
            return -1;
        }
        const int painted = paint(path, shape->context, pmi, tagFilter, gc);
        return IMG_Path_Destroy(path) != 0 || painted != 0 ? -1 : 0;
    });
}

// --- Round rectangle ----------------------------------------------------------------------------

// One corner: the quarter circle of `radius` for the quadrant, x scaled by
// sx and y by sy, moved to the corner centre (cx, cy) and added as a curve.
int IMG_RoundRectangleShape_AddCorner(IMG_Path* path, double radius, float sx, float sy,
                                      int32_t quadrant, float cx, float cy, int32_t transform) {
    IMG_Bezier c;
    IMG_Arc_QuarterBezier(radius, &c, quadrant);
    for (IMG_Point* p = &c.start; p != &c.start + 4; ++p) {
        p->x *= sx;
        p->y *= sy;
    }
    const IMG_Point centre = {cx, cy};
    IMG_Bezier_Translate(&centre, &c, &c);
    return CurveTo(path, c, transform);
}

int AddRoundRectangleOutline(IMG_RoundRectangleShape* r, IMG_Path* path, int32_t transform) {
    // The rectangle from its smaller corner; radii beyond half its side are
    // that half, as the system's own round rectangles take them: the
    // corners never reach outside it.
    const float x0 = std::min(r->x0, r->x1), x1 = std::max(r->x0, r->x1);
    const float y0 = std::min(r->y0, r->y1), y1 = std::max(r->y0, r->y1);
    const float rx = std::min(r->rx, float((double(x1) - x0) / 2));
    const float ry = std::min(r->ry, float((double(y1) - y0) / 2));
    // Corners are quarter circles of the smaller radius stretched along the
    // axis of the larger one; a radius of 0 makes them points.
    double radius = ry;
    float sx = 1, sy = 1;
    if (ry > rx) {
        radius = rx;
        if (rx != 0) {
            sy = ry / rx;
        }
    } else if (ry != 0) {
        sx = rx / ry;
    }
    const auto corner = [&](int32_t quadrant, float cx, float cy) {
        return IMG_RoundRectangleShape_AddCorner(path, radius, sx, sy, quadrant, cx, cy, transform);
    };
    const bool ok =
        Begin(path, {x0 + rx, y0}, transform) == 0 && LineTo(path, {x1 - rx, y0}, transform) == 0 &&
        corner(3, x1 - rx, y0 + ry) == 0 && LineTo(path, {x1, y1 - ry}, transform) == 0 &&
        corner(0, x1 - rx, y1 - ry) == 0 && LineTo(path, {x0 + rx, y1}, transform) == 0 &&
        corner(1, x0 + rx, y1 - ry) == 0 && LineTo(path, {x0, y0 + ry}, transform) == 0 &&
        corner(2, x0 + rx, y0 + ry) == 0;
    return ok ? 0 : -1;
}

// The round rectangle's outline in a new path (transformed by flag), or
// null when the path cannot be made or takes no outline.
IMG_Path* IMG_RoundRectangleShape_ToPath(IMG_RoundRectangleShape* r, IMG_GraphicsContext* gc,
                                         int32_t transform) {
    IMG_Path* path = IMG_Path_Create(r->head.context, gc);
    if (path != nullptr && AddRoundRectangleOutline(r, path, transform) != 0) {
        IMG_Path_Destroy(path);
        return nullptr;
    }
    return path;
}

// The round rectangle as a path of device points, painted in the path's own
// bracket.
int PaintRoundRectangle(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                        IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc, PathPaint paint) {
    if (shape == nullptr || pmi == nullptr || gc == nullptr) {
        return -1;
    }
    IMG_Path* path = IMG_RoundRectangleShape_ToPath(RoundRectangle(shape), gc, 1);
    if (path == nullptr) {
        return -1;
    }
    const int result = paint(path, shape->context, pmi, tagFilter, gc);
    IMG_Path_Destroy(path);
    return result == 0 ? 0 : -1;
}

} // namespace

// --- Constructors ---------------------------------------------------------------------------

IMG_GeometricShape* IMG_EllipseShape_Create(IMG_JobContext* context, float rx, float ry,
                                            const IMG_Point* centre, float startAngle,
                                            float endAngle, int32_t closingMode) {
    auto* e = centre != nullptr ? Allocate<IMG_EllipseShape>(context) : nullptr;
    if (e == nullptr) {
        return nullptr;
    }
    e->head = {FreeShape,
               IMG_EllipseShape_Fill,
               IMG_EllipseShape_FillNoTransform,
               IMG_EllipseShape_Stroke,
               IMG_EllipseShape_AddToPath,
               context};
    e->cx = centre->x;
    e->cy = centre->y;
    e->rx = rx;
    e->ry = ry;
    e->startAngle = startAngle;
    e->endAngle = endAngle;
    e->closingMode = closingMode;
    return &e->head;
}

IMG_GeometricShape* IMG_Circle_Create(IMG_JobContext* context, float radius,
                                      const IMG_Point* centre, float startAngle, float endAngle,
                                      int32_t closingMode) {
    auto* c = centre != nullptr ? Allocate<IMG_CircleShape>(context) : nullptr;
    if (c == nullptr) {
        return nullptr;
    }
    c->outline = IMG_EdgeBuilder_Create(context);
    if (c->outline == nullptr) {
        SYS_Free(context->jobMemory, c);
        return nullptr;
    }
    c->head = {DestroyCircle,     IMG_Circle_Fill,      IMG_Circle_FillNoTransform,
               IMG_Circle_Stroke, IMG_Circle_AddToPath, context};
    c->cx = centre->x;
    c->cy = centre->y;
    c->radius = radius;
    c->startAngle = startAngle;
    c->endAngle = endAngle;
    c->closingMode = closingMode;
    c->cacheValid = 0;
    return &c->head;
}

IMG_GeometricShape* IMG_BezierShape_Create(IMG_JobContext* context, uint32_t curveCount,
                                           const IMG_Point* start, IMG_Point* points) {
    if (points == nullptr || curveCount > 0xFFFF / 3) {
        return nullptr;
    }
    auto* b = Allocate<IMG_BezierShape>(context);
    if (b == nullptr) {
        return nullptr;
    }
    b->head = {DestroyBezier,          IMG_BezierShape_Fill,      NoFillNoTransform,
               IMG_BezierShape_Stroke, IMG_BezierShape_AddToPath, context};
    b->pointCount = static_cast<uint16_t>(3 * curveCount);
    b->points = points;
    b->hasStart = start != nullptr ? 1 : 0;
    if (start != nullptr) {
        b->startX = start->x;
        b->startY = start->y;
    }
    return &b->head;
}

IMG_GeometricShape* IMG_RoundRectangleShape_Create(IMG_JobContext* context,
                                                   const IMG_Point* corner0,
                                                   const IMG_Point* corner1, float rx, float ry) {
    auto* r = corner0 != nullptr && corner1 != nullptr ? Allocate<IMG_RoundRectangleShape>(context)
                                                       : nullptr;
    if (r == nullptr) {
        return nullptr;
    }
    r->head = {FreeShape,
               IMG_RoundRectangleShape_Fill,
               NoFillNoTransform,
               IMG_RoundRectangleShape_Stroke,
               IMG_RoundRectangleShape_AddToPath,
               context};
    r->x0 = corner0->x;
    r->y0 = corner0->y;
    r->x1 = corner1->x;
    r->y1 = corner1->y;
    r->rx = rx;
    r->ry = ry;
    return &r->head;
}

// --- Ellipse -----------------------------------------------------------------------------------

int IMG_EllipseShape_AddToPath(IMG_GeometricShape* shape, IMG_Path* path, IMG_GraphicsContext* gc,
                               int32_t transform) {
    if (shape == nullptr || path == nullptr || gc == nullptr) {
        return -1;
    }
    IMG_EllipseShape* e = Ellipse(shape);
    Arc arc;
    if (MakeArc(&arc, e->rx, e->ry, false, {e->cx, e->cy}, e->startAngle, e->endAngle) != 0) {
        return -1;
    }
    if (Degenerate(e)) {
        IMG_Point a, b;
        DegenerateSegment(e, &a, &b);
        return Begin(path, a, transform) == 0 ? LineTo(path, b, transform) : -1;
    }
    return AddArcOutline(path, arc, e->closingMode, transform);
}

int IMG_EllipseShape_Fill(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                          IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc) {
    return TaggedFill(shape, pmi, tagFilter, gc,
                      [&] { return EllipseFillBody(Ellipse(shape), pmi, gc, 1); });
}

int IMG_EllipseShape_FillNoTransform(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                                     IMG_GraphicsContext* gc) {
    if (shape == nullptr || pmi == nullptr || gc == nullptr) {
        return -1;
    }
    return EllipseFillBody(Ellipse(shape), pmi, gc, 0);
}

int IMG_EllipseShape_Stroke(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                            IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc) {
    return StrokeOutline(shape, pmi, tagFilter, gc, [&](IMG_Path* path) {
        return IMG_EllipseShape_AddToPath(shape, path, gc, 1);
    });
}

// --- Circle ------------------------------------------------------------------------------------

namespace {

// The round pens' half outlines, shared by radius: a job strokes every
// polyline with a pen of its own, mostly of a few widths, and the half
// outline is a function of the radius alone. Each is kept as its bands
// (the first point, the lower row edge and the slope of each pair of
// consecutive points of different heights), which the fill moves to the
// centre with the arithmetic of IMG_Circle_FillCachedOutline. The table
// belongs to its thread, so concurrent jobs never share an entry.
constexpr float kSharedPenRadius = 64.0f;
constexpr int32_t kSharedPenBands = 64;
constexpr int32_t kSharedPens = 16;

struct SharedPenBand {
    float x, y;  // the upper point about the origin
    float nextY; // the lower point's height
    float slope; // dx/dy
};

struct SharedPen {
    float radius = -1; // -1: unused
    int32_t count = 0;
    SharedPenBand bands[kSharedPenBands];
};

struct SharedPens {
    SharedPen pens[kSharedPens];
    int32_t next = 0; // the entry replaced next
    int32_t last = 0; // the entry found last: a stroke's caps and joins ask for one radius
};

thread_local SharedPens tSharedPens;

const SharedPen* FindSharedPen(float radius) {
    SharedPens& table = tSharedPens;
    if (table.pens[table.last].radius == radius) {
        return &table.pens[table.last];
    }
    for (int32_t i = 0; i < kSharedPens; ++i) {
        if (table.pens[i].radius == radius) {
            table.last = i;
            return &table.pens[i];
        }
    }
    return nullptr;
}

// Walks the half outline in `cache` band by band: f(top, bottom) for each
// two points on different rows (points of one row height, the joint of the
// two quarters, add no rows and have no slope). Stops at the first answer
// other than 0 and gives it; -1 when the cache cannot be read.
template <typename F> int ForEachOutlineBand(IMG_EdgeBuilder* cache, F f) {
    if (IMG_EdgeBuilder_Rewind(cache) != 0) {
        return -1;
    }
    bool havePrevious = false;
    IMG_Point previous{};
    IMG_Point* points = nullptr;
    while (IMG_EdgeRecord* record = IMG_EdgeBuilder_NextRecord(cache, &points)) {
        if (record->op != IMG_EDGE_START && record->op != IMG_EDGE_LINES) {
            continue;
        }
        for (uint16_t i = 0; i < record->count; ++i) {
            const IMG_Point p = points[i];
            if (havePrevious && p.y != previous.y) {
                if (const int r = f(previous, p); r != 0) {
                    return r;
                }
            }
            previous = p;
            havePrevious = true;
        }
    }
    return 0;
}

// Copies the half outline in `cache` into the table (replacing the oldest
// entry), or null when it has more bands than an entry holds.
const SharedPen* ShareHalfOutline(float radius, IMG_EdgeBuilder* cache) {
    SharedPen& pen = tSharedPens.pens[tSharedPens.next];
    pen.radius = -1;
    int32_t count = 0;
    const int walked = ForEachOutlineBand(cache, [&](IMG_Point top, IMG_Point bottom) {
        if (count == kSharedPenBands) {
            return 1;
        }
        pen.bands[count++] = {top.x, top.y, bottom.y, (bottom.x - top.x) / (bottom.y - top.y)};
        return 0;
    });
    if (walked != 0) {
        return nullptr;
    }
    pen.count = count;
    pen.radius = radius;
    tSharedPens.next = (tSharedPens.next + 1) % kSharedPens;
    return &pen;
}

// The disc at `centre`: each band and its mirror image about the centre's
// vertical, as IMG_Circle_FillCachedOutline paints them.
int FillSharedPen(const SharedPen& pen, IMG_Point centre, IMG_PageManagerInterface* pmi) {
    for (int32_t i = 0; i < pen.count; ++i) {
        const SharedPenBand& b = pen.bands[i];
        const int r = IMG_FillTrapezoidRows(pmi, centre.x + b.x, b.slope, centre.x - b.x, -b.slope,
                                            centre.y + b.y, centre.y + b.nextY);
        if (r != 0) {
            return r;
        }
    }
    return 0;
}

// A circle's outline: the shapes' form, or the pen's form (a figure of its
// own; a degenerate pen adds nothing).
int AddCircleOutline(IMG_GeometricShape* shape, IMG_Path* path, IMG_GraphicsContext* gc,
                     int32_t transform, bool pen) {
    if (shape == nullptr || path == nullptr || gc == nullptr) {
        return -1;
    }
    IMG_CircleShape* c = Circle(shape);
    Arc arc;
    if (MakeArc(&arc, c->radius, c->radius, true, {c->cx, c->cy}, c->startAngle, c->endAngle) !=
        0) {
        return -1;
    }
    if (c->radius <= IMG_SHAPE_EPSILON) {
        c->cacheValid = 0;
        if (pen) {
            return 0;
        }
        const IMG_Point centre = {c->cx, c->cy};
        return Begin(path, centre, transform) == 0 ? LineTo(path, centre, transform) : -1;
    }
    return AddArcOutline(path, arc, c->closingMode, transform, pen);
}

} // namespace

int IMG_Circle_AddToPath(IMG_GeometricShape* shape, IMG_Path* path, IMG_GraphicsContext* gc,
                         int32_t transform) {
    return AddCircleOutline(shape, path, gc, transform, false);
}

int IMG_Ellipse_AddToPath(IMG_GeometricShape* shape, IMG_Path* path, IMG_GraphicsContext* gc,
                          int32_t transform) {
    return AddCircleOutline(shape, path, gc, transform, true);
}

int IMG_Circle_Fill(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                    IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc) {
    return TaggedFill(shape, pmi, tagFilter, gc,
                      [&] { return CircleFillBody(Circle(shape), pmi, gc); });
}

int IMG_Circle_FillNoTransform(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                               IMG_GraphicsContext* gc) {
    if (shape == nullptr || pmi == nullptr || gc == nullptr) {
        return -1;
    }
    IMG_CircleShape* c = Circle(shape);
    if (c->radius <= IMG_SHAPE_EPSILON) {
        return FillCentre(pmi, gc, {c->cx, c->cy}, 0);
    }
    if (!FullCircle(c)) {
        c->cacheValid = 0;
        return IMG_Circle_FillPath(c, pmi, gc, 0);
    }
    // A pen of an ordinary radius paints from the half outline shared by
    // every pen of that radius.
    const bool shareable = c->radius <= kSharedPenRadius;
    if (shareable) {
        if (const SharedPen* shared = FindSharedPen(c->radius)) {
            c->cacheValid = 1;
            return FillSharedPen(*shared, {c->cx, c->cy}, pmi);
        }
    }
    // A pen larger than any page (a stroke of absurd width) is flattened for
    // this centre alone, its pieces off the page as chords; the outline is
    // mirrored about the centre, so a piece is left whole unless both it
    // and its mirror image lie off the page.
    const bool giant = c->radius > kGiantPen;
    // (A shareable radius that missed the table is built again: a hit marks
    // the pen cached without building its own outline.)
    if (!c->cacheValid || giant || shareable) {
        IMG_FlattenWindow window;
        bool windowed = false;
        if (giant && IMG_FlattenWindow_ForPage(shape->context, nullptr, 4.0, &window)) {
            const double x0 = window.x0 - c->cx, x1 = window.x1 - c->cx;
            window.x0 = std::fmin(x0, -x1);
            window.x1 = std::fmax(x1, -x0);
            window.y0 -= c->cy;
            window.y1 -= c->cy;
            windowed = true;
        }
        // The left half of the circle about the origin, from the top point
        // (0, -r) through (-r, 0) to the bottom point (0, r).
        IMG_Bezier q{}, lower{};
        if (IMG_Arc_QuarterBezier(c->radius, &q, 2) != 0 ||
            IMG_Bezier_Rotate(&q, &q, IMG_MIRROR_45) != 0 ||
            IMG_EdgeBuilder_Reset(c->outline) != 0 ||
            IMG_EdgeBuilder_FlattenBezierIn(&q, IMG_FLATNESS, c->outline, 0,
                                            windowed ? &window : nullptr) != 0 ||
            IMG_Bezier_Rotate(&q, &lower, IMG_MIRROR_180) != 0 ||
            IMG_Bezier_Rotate(&lower, &lower, IMG_MIRROR_135) != 0 ||
            IMG_EdgeBuilder_FlattenBezierIn(&lower, IMG_FLATNESS, c->outline, IMG_FLATTEN_CONTINUE,
                                            windowed ? &window : nullptr) != 0) {
            return -1;
        }
        c->cacheValid = giant ? 0 : 1;
    }
    if (shareable) {
        if (const SharedPen* shared = ShareHalfOutline(c->radius, c->outline)) {
            return FillSharedPen(*shared, {c->cx, c->cy}, pmi);
        }
    }
    return IMG_Circle_FillCachedOutline({c->cx, c->cy}, pmi, c->outline);
}

bool IMG_Circle_FillSharedPen(float radius, IMG_Point centre, IMG_PageManagerInterface* pmi,
                              int* result) {
    if (!(radius > IMG_SHAPE_EPSILON && radius <= kSharedPenRadius) || pmi == nullptr) {
        return false;
    }
    const SharedPen* shared = FindSharedPen(radius);
    if (shared == nullptr) {
        return false;
    }
    *result = FillSharedPen(*shared, centre, pmi);
    return true;
}

int IMG_FillTrapezoidRows(IMG_PageManagerInterface* pmi, float xl, float sl, float xr, float sr,
                          float y0, float y1) {
    const int32_t h = Trunc(y0 + 0.5f);
    const int32_t l = Trunc(y1 - 0.5f);
    const float d = (float(h) + 0.5f) - y0;
    const float left = xl + sl * d, right = xr + sr * d;
    if (h < l) {
        IMG_PMTrapezoid trapezoid{h, l, left, right, sl, sr};
        return pmi->ops.FillTrapezoid(pmi, &trapezoid);
    }
    if (h == l) {
        IMG_PMSpan span{h, left, right};
        return pmi->ops.FillSpan(pmi, &span);
    }
    return 0;
}

int IMG_Circle_FillCachedOutline(IMG_Point centre, IMG_PageManagerInterface* pmi,
                                 IMG_EdgeBuilder* cache) {
    if (pmi == nullptr || cache == nullptr) {
        return -1;
    }
    return ForEachOutlineBand(cache, [&](IMG_Point top, IMG_Point bottom) {
        const float dy = bottom.y - top.y;
        const float sl = (bottom.x - top.x) / dy;
        return IMG_FillTrapezoidRows(pmi, centre.x + top.x, sl, centre.x - top.x, -sl,
                                     centre.y + top.y, centre.y + bottom.y);
    });
}

int IMG_Circle_FillBody(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                        IMG_GraphicsContext* gc) {
    if (shape == nullptr || pmi == nullptr || gc == nullptr) {
        return -1;
    }
    return CircleFillBody(Circle(shape), pmi, gc);
}

int IMG_Circle_Stroke(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                      IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc) {
    return StrokeOutline(shape, pmi, tagFilter, gc,
                         [&](IMG_Path* path) { return IMG_Circle_AddToPath(shape, path, gc, 1); });
}

// --- Bezier shape ----------------------------------------------------------------------------

int IMG_BezierShape_Fill(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                         IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc) {
    // Built from user points, mapped while it is filled.
    return PaintBezier(shape, pmi, tagFilter, gc, 0, IMG_Path_Fill);
}

int IMG_BezierShape_Stroke(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                           IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc) {
    return PaintBezier(shape, pmi, tagFilter, gc, 1, IMG_Path_Stroke);
}

int IMG_BezierShape_AddToPath(IMG_GeometricShape* shape, IMG_Path* path, IMG_GraphicsContext* gc,
                              int32_t transform) {
    if (shape == nullptr || path == nullptr || gc == nullptr || BezierShape(shape)->hasStart) {
        return -1;
    }
    IMG_BezierShape* b = BezierShape(shape);
    return IMG_Path_CurveTo(path, b->points, b->pointCount, transform);
}

// --- Round rectangle ---------------------------------------------------------------------------

int IMG_RoundRectangleShape_AddToPath(IMG_GeometricShape* shape, IMG_Path* path,
                                      IMG_GraphicsContext* gc, int32_t transform) {
    if (shape == nullptr || path == nullptr || gc == nullptr) {
        return -1;
    }
    return AddRoundRectangleOutline(RoundRectangle(shape), path, transform);
}

int IMG_RoundRectangleShape_Fill(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                                 IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc) {
    return PaintRoundRectangle(shape, pmi, tagFilter, gc, IMG_Path_Fill_NOTRANSFORM);
}

int IMG_RoundRectangleShape_Stroke(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                                   IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc) {
    return PaintRoundRectangle(shape, pmi, tagFilter, gc, IMG_Path_Stroke);
}
