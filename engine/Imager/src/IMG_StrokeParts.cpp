// The width stroker and the pen polygon (see IMG_StrokeParts.h).
#include "IMG_StrokeParts.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "IMG_Imager.h"
#include "IMG_Path.h"
#include "vast/saturate.h"

namespace {

constexpr float kTiny = 0.0001f;

// Rows are counted with floor, not truncation: toward zero a piece that
// ends above the page (y just below 0) would reach row 0, and the x values
// taken at that row's centre, far beyond a nearly flat edge, would paint a
// stray span across the top row.
int32_t Floor(float v) {
    // Within 2^30 of 0 the truncation stepped down where it went up is the
    // floor (a value of 2^23 or more is an integer already); beyond, NaN too,
    // the library floor saturated.
    if (std::fabs(v) < 0x1p30f) {
        const int32_t t = static_cast<int32_t>(v);
        return t - (static_cast<float>(t) > v ? 1 : 0);
    }
    return vast::saturate_cast<int32_t>(std::floor(v));
}

int NoOperation(IMG_WidthStroker*) {
    return 0;
}
int NoOperation(IMG_PenPolygon*) {
    return 0;
}
int NoMapFill(IMG_WidthStroker*, IMG_PageManagerInterface*, IMG_GraphicsContext*) {
    return 0;
}

template <typename Part> Part* Allocate(IMG_JobContext* context) {
    if (context == nullptr) {
        return nullptr;
    }
    void* memory = SYS_Alloc(context->jobMemory, sizeof(Part));
    return memory != nullptr ? new (memory) Part{} : nullptr;
}

int Line(IMG_PageManagerInterface* pmi, IMG_Point a, IMG_Point b) {
    return IMG_StrokeLine(pmi, a, b);
}

// A point of the cut window, in double precision.
struct ClipPoint {
    double x, y;
};

// The inside of a straight boundary: where n . x + c >= 0.
struct HalfPlane {
    double nx, ny, c;
    double At(const ClipPoint& q) const { return nx * q.x + ny * q.y + c; }
};

// The line through p and q as n . x + c = 0, n the left normal of q - p.
// Products of two single-precision numbers are exact in double, so c (the
// cross product of p and q) is correct to its last bit whatever the size of
// p and q: a line between points at 1e30 still finds the pixels it crosses.
HalfPlane Through(const IMG_Point& p, const IMG_Point& q) {
    return {-(double(q.y) - p.y), double(q.x) - p.x, double(q.y) * p.x - double(q.x) * p.y};
}

// The window cut by each half-plane in turn (the window is the polygon cut,
// so a piece whose corners lie too far off for single precision to tell
// them apart still cuts it exactly); the vertex count out, 0 for none.
int32_t CutWindow(const IMG_StrokeWindow& w, const HalfPlane* planes, int32_t count,
                  ClipPoint* out) {
    ClipPoint a[IMG_STROKE_CUT_MAX], b[IMG_STROKE_CUT_MAX];
    a[0] = {w.x0, w.y0}, a[1] = {w.x1, w.y0}, a[2] = {w.x1, w.y1}, a[3] = {w.x0, w.y1};
    int32_t n = 4;
    for (int32_t k = 0; k < count && n > 0; ++k) {
        const HalfPlane& h = planes[k];
        int32_t m = 0;
        for (int32_t i = 0; i < n; ++i) {
            const ClipPoint& p = a[i];
            const ClipPoint& q = a[(i + 1) % n];
            const double dp = h.At(p), dq = h.At(q);
            if (!(dp >= 0 || dp < 0) || !(dq >= 0 || dq < 0)) {
                return 0; // not a number: nothing is cut
            }
            if (dp >= 0 && m < IMG_STROKE_CUT_MAX) {
                b[m++] = p;
            }
            if ((dp < 0) != (dq < 0) && m < IMG_STROKE_CUT_MAX) {
                const double t = dp / (dp - dq);
                b[m++] = {p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t};
            }
        }
        n = m;
        std::copy(b, b + n, a);
    }
    std::copy(a, a + n, out);
    return n;
}

int32_t ToPoints(const ClipPoint* in, int32_t n, IMG_Point* out) {
    for (int32_t i = 0; i < n; ++i) {
        out[i] = {float(in[i].x), float(in[i].y)};
    }
    return n;
}

// The box between two opposite corners.
int CornerBox(IMG_PageManagerInterface* pmi, IMG_Point p, IMG_Point q) {
    return IMG_WidthStroker_FillBox(pmi, std::min(p.x, q.x), std::min(p.y, q.y), std::max(p.x, q.x),
                                    std::max(p.y, q.y));
}

float Slope(IMG_Point from, IMG_Point to) {
    return (to.x - from.x) / (to.y - from.y);
}

// The corners of a thick segment that is neither axis-parallel nor thin: S
// the upper end, n the half-width normal (never pointing to larger y), with
// a component that the corners do not tell apart counted as 0.
struct Corners {
    IMG_Point s, e, n;
    IMG_Point a, b, c, d; // a top, d bottom; b = s - n, c = e + n
};

[[gnu::always_inline]] inline Corners IMG_WidthStroker_Corners(const IMG_WidthStroker* part) {
    Corners k{};
    k.s = part->start;
    k.e = part->end;
    if (k.e.y < k.s.y) {
        std::swap(k.s, k.e);
    }
    const float dx = k.e.x - k.s.x, dy = k.e.y - k.s.y;
    IMG_Point n = dx >= 0 ? IMG_Point{dy, -dx} : IMG_Point{-dy, dx};
    if (std::fabs(dx) < kTiny && std::fabs(dy) < kTiny) {
        n = {0, 0};
    } else {
        const double length = std::sqrt(double(n.x) * n.x + double(n.y) * n.y);
        const double half = double(part->width) * 0.5;
        n = {float(n.x * half / length), float(n.y * half / length)};
    }
    k.a = {k.s.x + n.x, k.s.y + n.y};
    k.b = {k.s.x - n.x, k.s.y - n.y};
    if (std::fabs(k.a.x - k.b.x) < kTiny) {
        n.x = 0;
    }
    if (std::fabs(k.a.y - k.b.y) < kTiny) {
        n.y = 0;
    }
    k.n = n;
    k.a = {k.s.x + n.x, k.s.y + n.y};
    k.b = {k.s.x - n.x, k.s.y - n.y};
    k.c = {k.e.x + n.x, k.e.y + n.y};
    k.d = {k.e.x - n.x, k.e.y - n.y};
    return k;
}

// The edge of a polygon, top point first.
struct PolygonEdge {
    float topX, topY, bottomX, bottomY;
    float SlopeOf() const { return (bottomX - topX) / (bottomY - topY); }
    IMG_Point Top() const { return {topX, topY}; }
    int32_t LastRow() const { return Floor(bottomY - 0.5f); }
};

bool EdgeOrder(const PolygonEdge& p, const PolygonEdge& q) {
    if (p.topY != q.topY) {
        return p.topY < q.topY;
    }
    if (p.topX != q.topX) {
        return p.topX < q.topX;
    }
    return p.bottomX < q.bottomX;
}

bool SideOrder(const PolygonEdge& p, const PolygonEdge& q) {
    return p.topX != q.topX ? p.topX < q.topX : p.bottomX < q.bottomX;
}

} // namespace

IMG_StrokeWindow IMG_StrokeWindow_Of(const IMG_PageManagerInterface* pmi) {
    double width = pmi->pageWidth, height = pmi->pageHeight;
    if (width == 0 || height == 0) {
        const IMG_Job* job = pmi->context != nullptr ? pmi->context->job : nullptr;
        width = job != nullptr && job->maxPageWidth != 0 ? job->maxPageWidth : 65536.0;
        height = job != nullptr && job->maxPageHeight != 0 ? job->maxPageHeight : 65536.0;
    }
    return {-double(pmi->offsetX) - IMG_STROKE_MARGIN, -double(pmi->offsetY) - IMG_STROKE_MARGIN,
            width - pmi->offsetX + IMG_STROKE_MARGIN, height - pmi->offsetY + IMG_STROKE_MARGIN};
}

int32_t IMG_StrokePiece_Cut(const IMG_StrokePiece& piece, const IMG_StrokeWindow& w,
                            IMG_Point* out) {
    const HalfPlane centre = Through(piece.p, piece.q);
    const double nx = piece.nx, ny = piece.ny;
    // The sides lie at +-(e . n) from the centre line; the ends are the
    // lines through p and q along n.
    const double across = std::fabs(centre.nx * nx + centre.ny * ny);
    const double mx = -ny, my = nx;
    const double mp = mx * piece.p.x + my * piece.p.y, mq = mx * piece.q.x + my * piece.q.y;
    if (!(across > 0) || mp == mq || !std::isfinite(across) || !std::isfinite(mp - mq)) {
        return 0;
    }
    const double sign = mq > mp ? 1 : -1;
    const HalfPlane planes[4] = {
        {centre.nx, centre.ny, centre.c + across},
        {-centre.nx, -centre.ny, -centre.c + across},
        {sign * mx, sign * my, -sign * mp},
        {-sign * mx, -sign * my, sign * mq},
    };
    ClipPoint cut[IMG_STROKE_CUT_MAX];
    return ToPoints(cut, CutWindow(w, planes, 4, cut), out);
}

bool IMG_StrokeWindow_Cut(const IMG_StrokeWindow& w, const IMG_Point& a, const IMG_Point& b,
                          IMG_Point* ca, IMG_Point* cb) {
    if (w.Contains(a) && w.Contains(b)) {
        *ca = a, *cb = b;
        return true;
    }
    if (a.x == b.x && a.y == b.y) {
        return false;
    }
    const HalfPlane line = Through(a, b);
    // Along the axis the line runs more along (u), the other (v) follows
    // from the line's equation: v = -(c + nu u) / nv.
    const bool alongX = std::fabs(line.ny) >= std::fabs(line.nx);
    const double nu = alongX ? line.nx : line.ny, nv = alongX ? line.ny : line.nx;
    const double au = alongX ? a.x : a.y, bu = alongX ? b.x : b.y;
    const double lo = alongX ? w.x0 : w.y0, hi = alongX ? w.x1 : w.y1;
    const double vlo = alongX ? w.y0 : w.x0, vhi = alongX ? w.y1 : w.x1;
    double u0 = std::max(std::min(au, bu), lo), u1 = std::min(std::max(au, bu), hi);
    if (nu != 0) {
        const double p = -(line.c + nv * vlo) / nu, q = -(line.c + nv * vhi) / nu;
        u0 = std::max(u0, std::min(p, q));
        u1 = std::min(u1, std::max(p, q));
    } else if (const double v = -line.c / nv; !(v >= vlo && v <= vhi)) {
        return false;
    }
    if (!(u0 <= u1)) {
        return false;
    }
    auto at = [&](double u) -> IMG_Point {
        if (u == au) {
            return a;
        }
        if (u == bu) {
            return b;
        }
        const double v = -(line.c + nu * u) / nv;
        return alongX ? IMG_Point{float(u), float(v)} : IMG_Point{float(v), float(u)};
    };
    *ca = au <= bu ? at(u0) : at(u1);
    *cb = au <= bu ? at(u1) : at(u0);
    return true;
}

int IMG_StrokeFillConvex(IMG_PageManagerInterface* pmi, const IMG_Point* v, int32_t n,
                         uint8_t widen) {
    if (n < 3) {
        return 0;
    }
    float ys[IMG_STROKE_CUT_MAX];
    n = std::min(n, IMG_STROKE_CUT_MAX);
    for (int32_t i = 0; i < n; ++i) {
        ys[i] = v[i].y;
    }
    std::sort(ys, ys + n);
    const int32_t distinct = int32_t(std::unique(ys, ys + n) - ys);
    // Between each two neighbouring vertex heights the two edges that span
    // them are the band's sides.
    for (int32_t k = 0; k + 1 < distinct; ++k) {
        const double top = ys[k], bottom = ys[k + 1], middle = (top + bottom) / 2;
        bool found = false;
        double leftX = 0, rightX = 0;
        IMG_Point leftTop{}, rightTop{};
        float leftSlope = 0, rightSlope = 0;
        for (int32_t i = 0; i < n; ++i) {
            IMG_Point p = v[i], q = v[(i + 1) % n];
            if (p.y > q.y) {
                std::swap(p, q);
            }
            if (p.y == q.y || !(p.y <= top && q.y >= bottom)) {
                continue;
            }
            const double slope = (double(q.x) - p.x) / (double(q.y) - p.y);
            const double x = p.x + slope * (middle - p.y);
            const IMG_Point at{float(p.x + slope * (top - p.y)), float(top)};
            if (!found || x < leftX) {
                leftX = x, leftTop = at, leftSlope = float(slope);
            }
            if (!found || x > rightX) {
                rightX = x, rightTop = at, rightSlope = float(slope);
            }
            found = true;
        }
        if (!found) {
            continue;
        }
        const int r = IMG_WidthStroker_FillBand(pmi, float(top), float(bottom), leftTop, leftSlope,
                                                rightTop, rightSlope, widen);
        if (r != 0) {
            return r;
        }
    }
    return 0;
}

int IMG_StrokeLine(IMG_PageManagerInterface* pmi, const IMG_Point& a, const IMG_Point& b) {
    IMG_Point ca{}, cb{};
    if (!IMG_StrokeWindow_Cut(IMG_StrokeWindow_Of(pmi), a, b, &ca, &cb)) {
        return 0;
    }
    IMG_PMSegment segment{ca.x, ca.y, cb.x, cb.y};
    return pmi->ops.FillRectangle(pmi, &segment);
}

IMG_WidthStrokerOps IMG_WidthStroker_Operations(int (*destroy)(IMG_WidthStroker* part)) {
    return {destroy, NoMapFill, IMG_WidthStroker_Fill, NoOperation, IMG_WidthStroker_AddToPath};
}

IMG_PenPolygonOps IMG_PenPolygon_Operations(int (*destroy)(IMG_PenPolygon* part)) {
    return {destroy, IMG_PenPolygon_MapFill, IMG_PenPolygon_Fill, NoOperation,
            IMG_PenPolygon_AddToPath};
}

IMG_WidthStroker* IMG_WidthStroker_Create(IMG_JobContext* context, float width,
                                          const IMG_Point* start, const IMG_Point* end) {
    auto* part = Allocate<IMG_WidthStroker>(context);
    if (part == nullptr) {
        return nullptr;
    }
    part->ops = IMG_WidthStroker_Operations(IMG_WidthStroker_Destroy);
    part->context = context;
    part->width = width;
    if (start != nullptr) {
        part->start = *start;
    }
    if (end != nullptr) {
        part->end = *end;
    }
    part->widen = 0;
    return part;
}

IMG_PenPolygon* IMG_PenPolygon_Create(IMG_JobContext* context, int32_t count,
                                      const IMG_Point* vertices) {
    auto* part = Allocate<IMG_PenPolygon>(context);
    if (part == nullptr) {
        return nullptr;
    }
    part->ops = IMG_PenPolygon_Operations(IMG_PenPolygon_Destroy);
    part->context = context;
    part->count = count;
    if (vertices != nullptr) {
        std::copy(vertices, vertices + 4, part->vertices);
    }
    part->widen = 0;
    return part;
}

int IMG_WidthStroker_Destroy(IMG_WidthStroker* part) {
    if (part == nullptr || part->context == nullptr) {
        return -1;
    }
    SYS_Free(part->context->jobMemory, part);
    return 0;
}

int IMG_PenPolygon_Destroy(IMG_PenPolygon* part) {
    if (part == nullptr || part->context == nullptr) {
        return -1;
    }
    SYS_Free(part->context->jobMemory, part);
    return 0;
}

int IMG_WidthStroker_FillBox(IMG_PageManagerInterface* pmi, float x0, float y0, float x1,
                             float y1) {
    const IMG_StrokeWindow w = IMG_StrokeWindow_Of(pmi);
    if (y1 >= y0 && (x0 < w.x0 || x1 > w.x1 || y0 < w.y0 || y1 > w.y1)) {
        // Cut to the window: its rows and columns on the page stay.
        if (x1 < w.x0 || x0 > w.x1 || y1 < w.y0 || y0 > w.y1) {
            return 0;
        }
        x0 = float(std::max<double>(x0, w.x0)), x1 = float(std::min<double>(x1, w.x1));
        y0 = float(std::max<double>(y0, w.y0)), y1 = float(std::min<double>(y1, w.y1));
    }
    int32_t first = Floor(y0 + 0.5f);
    int32_t last = Floor(y1 - 0.5f);
    if (first > last) {
        if (y1 < y0) {
            return 0;
        }
        // No row centre inside: the row nearer the box's middle.
        const int32_t row = float(last) - y1 > float(first) - y0 ? Floor(y1) : Floor(y0);
        first = last = row;
    }
    IMG_PMBox box{first, last, x0, x1};
    return pmi->ops.FillBox(pmi, &box, 1, 1);
}

namespace {

// The band fill, inlined into the width stroker's and the pen polygon's
// walks (the public entry forwards to it).
[[gnu::always_inline]] inline int Band(IMG_PageManagerInterface* pmi, float y0, float y1,
                                       IMG_Point left, float leftSlope, IMG_Point right,
                                       float rightSlope, uint8_t widen) {
    const int32_t first = Floor(y0 + 0.5f);
    const int32_t last = Floor(y1 - 0.5f);
    if (last < first) {
        return 0;
    }
    const float centre = float(first) + 0.5f;
    float xl = left.x + leftSlope * (centre - left.y);
    float xr = right.x + rightSlope * (centre - right.y);
    if (last == first) {
        IMG_PMSpan span{first, xl, xr};
        return pmi->ops.FillSpan(pmi, &span);
    }
    if (widen) {
        xl -= IMG_STROKE_WIDEN;
        xr += IMG_STROKE_WIDEN;
    }
    IMG_PMTrapezoid trapezoid{first, last, xl, xr, leftSlope, rightSlope};
    return pmi->ops.FillTrapezoid(pmi, &trapezoid);
}

} // namespace

int IMG_WidthStroker_FillBand(IMG_PageManagerInterface* pmi, float y0, float y1, IMG_Point left,
                              float leftSlope, IMG_Point right, float rightSlope, uint8_t widen) {
    return Band(pmi, y0, y1, left, leftSlope, right, rightSlope, widen);
}

int IMG_WidthStroker_Fill(IMG_WidthStroker* part, IMG_PageManagerInterface* pmi,
                          IMG_GraphicsContext*) {
    if (part == nullptr || pmi == nullptr) {
        return -1;
    }
    const IMG_Point s = part->start, e = part->end;
    const float half = part->width * 0.5f;
    if (std::fabs(s.x - e.x) <= kTiny) {
        return IMG_WidthStroker_FillBox(pmi, s.x - half, std::min(s.y, e.y), s.x + half,
                                        std::max(s.y, e.y));
    }
    if (std::fabs(s.y - e.y) <= kTiny) {
        return IMG_WidthStroker_FillBox(pmi, std::min(s.x, e.x), s.y - half, std::max(s.x, e.x),
                                        s.y + half);
    }
    if (part->width <= 1.0f) {
        return Line(pmi, s, e);
    }
    const Corners k = IMG_WidthStroker_Corners(part);
    const IMG_StrokeWindow w = IMG_StrokeWindow_Of(pmi);
    // Pieces wider than the margin are cut whenever they leave the window.
    const bool wide = half >= IMG_STROKE_MARGIN / 2;
    const IMG_StrokeWindow reach = wide ? w : w.Grown(double(half) + 1);
    if (!reach.Contains(k.a) || !reach.Contains(k.b) || !reach.Contains(k.c) ||
        !reach.Contains(k.d)) {
        if (!wide) {
            // The part of the centre line inside the window, stroked.
            IMG_Point ca{}, cb{};
            if (!IMG_StrokeWindow_Cut(w, s, e, &ca, &cb)) {
                return 0;
            }
            part->start = ca, part->end = cb;
            const int r = IMG_WidthStroker_Fill(part, pmi, nullptr);
            part->start = s, part->end = e;
            return r;
        }
        // Wider than the margin: the window cut by the rectangle itself.
        const double dx = double(e.x) - s.x, dy = double(e.y) - s.y;
        const double scale = double(half) / std::sqrt(dx * dx + dy * dy);
        IMG_Point cut[IMG_STROKE_CUT_MAX];
        const int32_t n = IMG_StrokePiece_Cut({s, e, -dy * scale, dx * scale}, w, cut);
        return IMG_StrokeFillConvex(pmi, cut, n, part->widen);
    }
    if (k.n.x == 0 && k.n.y == 0) {
        return Line(pmi, s, e);
    }
    if (k.n.x == 0) {
        return k.s.x > k.e.x ? CornerBox(pmi, k.c, k.b) : CornerBox(pmi, k.a, k.d);
    }
    if (k.n.y == 0) {
        return k.s.x > k.e.x ? CornerBox(pmi, k.a, k.d) : CornerBox(pmi, k.b, k.c);
    }
    // Cut at the rows of the two middle corners.
    const bool bHigher = k.b.y <= k.c.y;
    const IMG_Point upper = bHigher ? k.b : k.c; // the middle corner reached first
    const IMG_Point lower = bHigher ? k.c : k.b;
    const bool upperLeft = k.b.x < k.c.x ? bHigher : !bHigher;
    const IMG_Point leftMiddle = k.b.x < k.c.x ? k.b : k.c;
    const IMG_Point rightMiddle = k.b.x < k.c.x ? k.c : k.b;
    const uint8_t widen = part->widen;
    int r =
        Band(pmi, k.a.y, upper.y, k.a, Slope(k.a, leftMiddle), k.a, Slope(k.a, rightMiddle), widen);
    if (r != 0) {
        return r;
    }
    // The side whose middle corner was passed turns towards the bottom.
    IMG_Point leftPoint = k.a, rightPoint = k.a;
    float leftSlope = Slope(k.a, leftMiddle), rightSlope = Slope(k.a, rightMiddle);
    if (upperLeft) {
        leftPoint = upper;
        leftSlope = Slope(upper, k.d);
    } else {
        rightPoint = upper;
        rightSlope = Slope(upper, k.d);
    }
    r = Band(pmi, upper.y, lower.y, leftPoint, leftSlope, rightPoint, rightSlope, widen);
    if (r != 0) {
        return r;
    }
    return Band(pmi, lower.y, k.d.y, leftMiddle, Slope(leftMiddle, k.d), rightMiddle,
                Slope(rightMiddle, k.d), widen);
}

int IMG_WidthStroker_AddToPath(IMG_WidthStroker* part, IMG_Path* path, int32_t transform) {
    if (part == nullptr || path == nullptr) {
        return -1;
    }
    const IMG_Point s = part->start, e = part->end;
    const float half = part->width * 0.5f;
    IMG_Point corners[4];
    if (std::fabs(s.x - e.x) <= kTiny) {
        const float y0 = std::min(s.y, e.y), y1 = std::max(s.y, e.y);
        corners[0] = {s.x - half, y0}, corners[1] = {s.x + half, y0};
        corners[2] = {s.x + half, y1}, corners[3] = {s.x - half, y1};
    } else if (std::fabs(s.y - e.y) <= kTiny) {
        const float x0 = std::min(s.x, e.x), x1 = std::max(s.x, e.x);
        corners[0] = {x0, s.y - half}, corners[1] = {x1, s.y - half};
        corners[2] = {x1, s.y + half}, corners[3] = {x0, s.y + half};
    } else {
        const Corners k = IMG_WidthStroker_Corners(part);
        corners[0] = k.a, corners[1] = k.c, corners[2] = k.d, corners[3] = k.b;
    }
    if (IMG_Path_MoveTo(path, &corners[0], 1, transform) != 0 ||
        IMG_Path_LineTo(path, &corners[1], 3, transform) != 0) {
        return -1;
    }
    return IMG_Path_Close(path) == 0 ? 0 : -1;
}

int IMG_PenPolygon_Fill(IMG_PenPolygon* part, IMG_PageManagerInterface* pmi, IMG_GraphicsContext*) {
    if (part == nullptr || pmi == nullptr || part->count < 2) {
        return -1;
    }
    const int32_t n = std::min<int32_t>(part->count, 4);
    const IMG_StrokeWindow w = IMG_StrokeWindow_Of(pmi);
    if (!std::all_of(part->vertices, part->vertices + n,
                     [&](const IMG_Point& p) { return w.Contains(p); })) {
        // Vertices off the window: the window cut by each edge, inside
        // towards the vertices' centre.
        ClipPoint centre{0, 0};
        for (int32_t i = 0; i < n; ++i) {
            centre.x += double(part->vertices[i].x) / n;
            centre.y += double(part->vertices[i].y) / n;
        }
        HalfPlane planes[4];
        int32_t count = 0;
        for (int32_t i = 0; i < n; ++i) {
            const IMG_Point p = part->vertices[i], q = part->vertices[(i + 1) % n];
            if (p.x == q.x && p.y == q.y) {
                continue;
            }
            HalfPlane h = Through(p, q);
            const double side = h.At(centre);
            if (!(side != 0)) {
                return 0; // no area
            }
            if (side < 0) {
                h = {-h.nx, -h.ny, -h.c};
            }
            planes[count++] = h;
        }
        ClipPoint cut[IMG_STROKE_CUT_MAX];
        IMG_Point points[IMG_STROKE_CUT_MAX];
        const int32_t m = ToPoints(cut, CutWindow(w, planes, count, cut), points);
        return IMG_StrokeFillConvex(pmi, points, m, part->widen);
    }
    PolygonEdge edges[4];
    int32_t count = 0;
    for (int32_t i = 0; i < n; ++i) {
        const IMG_Point p = part->vertices[i], q = part->vertices[(i + 1) % n];
        if (p.y == q.y) {
            continue; // a horizontal edge bounds no band
        }
        edges[count++] =
            p.y < q.y ? PolygonEdge{p.x, p.y, q.x, q.y} : PolygonEdge{q.x, q.y, p.x, p.y};
    }
    // At most four edges: a plain insertion sort (std::sort's code for long
    // ranges made the compiler warn of reads past this array).
    for (int32_t i = 1; i < count; ++i) {
        for (int32_t k = i; k > 0 && EdgeOrder(edges[k], edges[k - 1]); --k) {
            std::swap(edges[k], edges[k - 1]);
        }
    }
    if (count < 2) {
        return 0;
    }
    int32_t next = 2;
    PolygonEdge left = edges[0], right = edges[1];
    float top = std::min(left.topY, right.topY);
    for (;;) {
        const float bottom = std::min(left.bottomY, right.bottomY);
        const int r = Band(pmi, top, bottom, left.Top(), left.SlopeOf(), right.Top(),
                           right.SlopeOf(), part->widen);
        if (r != 0) {
            return r;
        }
        if (left.LastRow() == right.LastRow()) {
            if (next + 2 > count) {
                return 0;
            }
            left = edges[next];
            right = edges[next + 1];
            next += 2;
            if (SideOrder(right, left)) {
                std::swap(left, right);
            }
            top = std::min(left.topY, right.topY);
        } else {
            if (next >= count) {
                return 0;
            }
            PolygonEdge& ended = left.LastRow() < right.LastRow() ? left : right;
            ended = edges[next++];
            top = ended.topY;
        }
    }
}

int IMG_PenPolygon_MapFill(IMG_PenPolygon* part, IMG_PageManagerInterface* pmi,
                           IMG_GraphicsContext* gc) {
    if (part == nullptr || gc == nullptr) {
        return -1;
    }
    const int32_t n = std::clamp<int32_t>(part->count, 0, 4);
    IMG_Matrix_TransformPoints(&gc->ctm, n, part->vertices, part->vertices);
    return IMG_PenPolygon_Fill(part, pmi, gc);
}

int IMG_PenPolygon_AddToPath(IMG_PenPolygon* part, IMG_Path* path, int32_t transform) {
    if (part == nullptr || path == nullptr || part->count < 2) {
        return -1;
    }
    const int32_t n = std::min<int32_t>(part->count, 4);
    if (IMG_Path_MoveTo(path, &part->vertices[0], 1, transform) != 0 ||
        IMG_Path_LineTo(path, &part->vertices[1], n - 1, transform) != 0) {
        return -1;
    }
    return IMG_Path_Close(path) == 0 ? 0 : -1;
}
