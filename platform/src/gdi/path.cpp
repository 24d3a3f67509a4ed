// Paths (win32/draw.h): the outlines Rectangle, Ellipse, Polygon and
// Polyline add between BeginPath and EndPath, drawn once by FillPath,
// StrokePath or StrokeAndFillPath, or made the clip by SelectClipPath. A
// printer DC hands the path to the driver as one PATHOBJ (printer.h);
// other contexts fill the path's pixels and stroke its flattened figures
// as polylines.
#include <algorithm>
#include <cmath>

#include "gdi_internal.h"
#include "printer.h"
#include "win32/error.h"

namespace vast::platform {
namespace {

namespace g = vast::gdi;
using PathState = DcState::PathState;

struct FlatPoint {
    double x, y;
};
// One figure of a path as straight lines in pixels.
struct Figure {
    std::vector<FlatPoint> points;
    bool closed = false;
};

constexpr int kBezierSteps = 16; // lines per flattened Bezier curve

FlatPoint Pixels(POINTFIX p) {
    return FlatPoint{p.x / 16.0, p.y / 16.0};
}

std::vector<Figure> Flatten(const std::vector<g::SubPath>& path) {
    std::vector<Figure> figures;
    for (const g::SubPath& sub : path) {
        if (!sub.continues || figures.empty()) {
            figures.emplace_back();
        }
        Figure& f = figures.back();
        f.closed = f.closed || (sub.flags & PD_CLOSEFIGURE) != 0;
        size_t i = 0;
        if (f.points.empty() && !sub.points.empty()) {
            f.points.push_back(Pixels(sub.points[0]));
            i = 1;
        }
        if (!(sub.flags & PD_BEZIERS)) {
            for (; i < sub.points.size(); ++i) {
                f.points.push_back(Pixels(sub.points[i]));
            }
            continue;
        }
        for (; i + 2 < sub.points.size(); i += 3) {
            const FlatPoint p0 = f.points.back(), p1 = Pixels(sub.points[i]),
                            p2 = Pixels(sub.points[i + 1]), p3 = Pixels(sub.points[i + 2]);
            for (int k = 1; k <= kBezierSteps; ++k) {
                const double t = double(k) / kBezierSteps, u = 1 - t;
                const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
                f.points.push_back(FlatPoint{a * p0.x + b * p1.x + c * p2.x + d * p3.x,
                                             a * p0.y + b * p1.y + c * p2.y + d * p3.y});
            }
        }
    }
    return figures;
}

// `f` on a context's state under GdiLock; `bad` with ERROR_INVALID_HANDLE
// for no context.
template <class R, class F> R OnState(HDC hdc, R bad, F f) {
    auto dc = ContextOf(hdc);
    if (dc == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return bad;
    }
    std::lock_guard<std::mutex> lock(GdiLock());
    return f(dc->state);
}

// Takes the closed path of a context away; false with
// ERROR_CAN_NOT_COMPLETE without one.
bool TakePath(HDC hdc, std::vector<g::SubPath>& path) {
    return OnState(hdc, false, [&](DcState& s) {
        if (s.pathState != PathState::Closed) {
            SetLastError(ERROR_CAN_NOT_COMPLETE);
            return false;
        }
        path = std::move(s.path);
        s.path.clear();
        s.pathState = PathState::None;
        return true;
    });
}

// The path with every figure closed, as filling takes it.
std::vector<g::SubPath> Closed(std::vector<g::SubPath> path) {
    for (size_t i = 0; i < path.size(); ++i) {
        const bool last = i + 1 == path.size() || !path[i + 1].continues;
        if (last) {
            path[i].flags |= PD_CLOSEFIGURE;
        }
    }
    return path;
}

// Fills the path's pixels with the brush under the mix mode (not a
// printer).
BOOL PaintPath(HDC hdc, const std::vector<g::SubPath>& path) {
    auto dc = ContextOf(hdc);
    if (dc == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(GdiLock());
    Canvas canvas(*dc);
    if (canvas.Empty()) {
        return TRUE;
    }
    auto brush = RealiseBrush(canvas, static_cast<HBRUSH>(dc->state.brush));
    if (brush == nullptr) {
        return TRUE;
    }
    const RECT whole = SurfaceRect(*dc);
    for (RECT r : PathRegion(path, whole)) {
        if (canvas.Mirrored()) {
            r = RECT{canvas.Width() - r.right, r.top, canvas.Width() - r.left, r.bottom};
        }
        for (LONG y = r.top; y < r.bottom; ++y) {
            PaintSpan(canvas, *brush, dc->state.rop2, y, r.left, r.right);
        }
    }
    return TRUE;
}

// Strokes the path's figures as polylines with the pen (not a printer).
BOOL StrokeFigures(HDC hdc, const std::vector<g::SubPath>& path) {
    BOOL ok = TRUE;
    for (const Figure& f : Flatten(path)) {
        std::vector<POINT> points;
        for (const FlatPoint& p : f.points) {
            points.push_back(POINT{LONG(std::lround(p.x)), LONG(std::lround(p.y))});
        }
        if (f.closed && !points.empty()) {
            points.push_back(points.front());
        }
        if (points.size() >= 2 && !Polyline(hdc, points.data(), int(points.size()))) {
            ok = FALSE;
        }
    }
    return ok;
}

// FillPath, StrokePath and StrokeAndFillPath.
BOOL DrawPath(HDC hdc, bool fill, bool stroke) {
    std::vector<g::SubPath> path;
    if (!TakePath(hdc, path)) {
        return FALSE;
    }
    if (fill) {
        path = Closed(std::move(path));
    }
    if (path.empty()) {
        return TRUE;
    }
    if (auto p = PrinterOf(hdc)) {
        return PrinterShape(hdc, *p, path, 0, fill, stroke);
    }
    if (fill && !PaintPath(hdc, path)) {
        return FALSE;
    }
    return stroke ? StrokeFigures(hdc, path) : TRUE;
}

} // namespace

bool AddToPath(HDC hdc, const std::vector<g::SubPath>& outline) {
    return OnState(hdc, false, [&](DcState& s) {
        if (s.pathState != PathState::Open) {
            return false;
        }
        s.path.insert(s.path.end(), outline.begin(), outline.end());
        return true;
    });
}

bool PathOpen(HDC hdc) {
    return OnState(hdc, false, [](DcState& s) { return s.pathState == PathState::Open; });
}

std::vector<g::SubPath> FlatOutline(const std::vector<g::SubPath>& path) {
    std::vector<g::SubPath> out;
    for (const Figure& f : Flatten(path)) {
        g::SubPath sub{f.closed ? FLONG(PD_CLOSEFIGURE) : FLONG(0), {}};
        for (const FlatPoint& p : f.points) {
            sub.points.push_back(g::FixPoint(p.x, p.y));
        }
        out.push_back(std::move(sub));
    }
    return out;
}

std::vector<RECT> PathRegion(const std::vector<g::SubPath>& path, const RECT& bounds) {
    struct Edge {
        FlatPoint a, b;
    };
    std::vector<Edge> edges;
    double top = bounds.bottom, bottom = bounds.top;
    for (const Figure& f : Flatten(path)) {
        for (size_t i = 0; f.points.size() >= 2 && i < f.points.size(); ++i) {
            const FlatPoint a = f.points[i], b = f.points[(i + 1) % f.points.size()];
            if (a.y != b.y) {
                edges.push_back(Edge{a, b});
                top = std::min({top, a.y, b.y});
                bottom = std::max({bottom, a.y, b.y});
            }
        }
    }
    std::vector<RECT> rects;
    if (edges.empty()) {
        return rects;
    }
    const LONG y0 = LONG(std::max<double>(bounds.top, std::floor(top)));
    const LONG y1 = LONG(std::min<double>(bounds.bottom, std::ceil(bottom)));
    // Rows of equal spans make one band.
    std::vector<std::pair<LONG, LONG>> band, spans;
    LONG bandTop = y0;
    auto flush = [&](LONG end) {
        for (const auto& [l, r] : band) {
            rects.push_back(RECT{l, bandTop, r, end});
        }
    };
    std::vector<double> xs;
    for (LONG y = y0; y < y1; ++y) {
        const double yc = y + 0.5;
        xs.clear();
        for (const Edge& e : edges) {
            if ((e.a.y <= yc) != (e.b.y <= yc)) {
                xs.push_back(e.a.x + (yc - e.a.y) * (e.b.x - e.a.x) / (e.b.y - e.a.y));
            }
        }
        std::sort(xs.begin(), xs.end());
        spans.clear();
        for (size_t i = 0; i + 1 < xs.size(); i += 2) {
            // Pixels whose centres lie in [xs[i], xs[i + 1]).
            const double l = std::max<double>(bounds.left, std::ceil(xs[i] - 0.5));
            const double r = std::min<double>(bounds.right, std::ceil(xs[i + 1] - 0.5));
            if (l < r) {
                if (!spans.empty() && spans.back().second == LONG(l)) {
                    spans.back().second = LONG(r);
                } else {
                    spans.emplace_back(LONG(l), LONG(r));
                }
            }
        }
        if (spans != band) {
            flush(y);
            band = spans;
            bandTop = y;
        }
    }
    flush(y1);
    return rects;
}

} // namespace vast::platform

using namespace vast::platform;

BOOL WINAPI BeginPath(HDC hdc) {
    return OnState(hdc, FALSE, [](DcState& s) {
        s.path.clear();
        s.pathState = PathState::Open;
        return TRUE;
    });
}

BOOL WINAPI EndPath(HDC hdc) {
    return OnState(hdc, FALSE, [](DcState& s) {
        if (s.pathState != PathState::Open) {
            SetLastError(ERROR_CAN_NOT_COMPLETE);
            return FALSE;
        }
        s.pathState = PathState::Closed;
        return TRUE;
    });
}

BOOL WINAPI AbortPath(HDC hdc) {
    return OnState(hdc, FALSE, [](DcState& s) {
        s.path.clear();
        s.pathState = PathState::None;
        return TRUE;
    });
}

BOOL WINAPI FillPath(HDC hdc) {
    return DrawPath(hdc, true, false);
}

BOOL WINAPI StrokePath(HDC hdc) {
    return DrawPath(hdc, false, true);
}

BOOL WINAPI StrokeAndFillPath(HDC hdc) {
    return DrawPath(hdc, true, true);
}

BOOL WINAPI SelectClipPath(HDC hdc, int mode) {
    if (mode < RGN_AND || mode > RGN_COPY) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<vast::gdi::SubPath> path;
    if (!TakePath(hdc, path)) {
        return FALSE;
    }
    auto dc = ContextOf(hdc);
    if (dc == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(GdiLock());
    DcState& s = dc->state;
    const RECT whole = SurfaceRect(*dc);
    std::vector<RECT> region = PathRegion(path, whole);
    if (s.layout & LAYOUT_RTL) {
        for (RECT& r : region) {
            r = RECT{whole.right - r.right, r.top, whole.right - r.left, r.bottom};
        }
    }
    if (mode == RGN_COPY) {
        s.clip = CombineRects(region, region, RGN_OR);
    } else {
        const std::vector<RECT> current = s.clipped ? s.clip : std::vector<RECT>{whole};
        s.clip = CombineRects(current, region, mode);
    }
    s.clipped = true;
    return TRUE;
}
