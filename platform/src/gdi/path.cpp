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

// A position in pixels that keeps its fraction, so curves and sloped edges are rounded only where
// pixels are finally chosen.
struct FlatPoint {
    double x, y;
};
// One figure of a path as straight lines in pixels.
struct Figure {
    std::vector<FlatPoint> points;
    // The closing line is implied: the first point is not repeated in `points`, so whoever draws
    // the figure must join the last point back to it.
    bool closed = false;
};

constexpr int kBezierSteps = 16; // lines per flattened Bezier curve

// POINTFIX counts sixteenths of a pixel, so 24 becomes 1.5.
FlatPoint Pixels(POINTFIX p) {
    return FlatPoint{p.x / 16.0, p.y / 16.0};
}

// Turns a path into polylines. A SubPath marked `continues` extends the figure before it, and a
// close flag on one of its parts closes the whole figure.
std::vector<Figure> Flatten(const std::vector<g::SubPath>& path) {
    std::vector<Figure> figures;
    for (const g::SubPath& sub : path) {
        if (!sub.continues || figures.empty()) {
            figures.emplace_back();
        }
        Figure& f = figures.back();
        f.closed = f.closed || (sub.flags & PD_CLOSEFIGURE) != 0;
        size_t i = 0;
        // Only a new figure takes its first point as the start. In a continuing part that point is
        // already the next line end or the first control point, drawn from where the figure
        // stopped.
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
        // Each curve takes three points, two controls and an end, and starts at the last point
        // stored. One or two points left over at the end are ignored.
        for (; i + 2 < sub.points.size(); i += 3) {
            // p0 has to be a copy, since the push_back below can move the vector's storage.
            const FlatPoint p0 = f.points.back(), p1 = Pixels(sub.points[i]),
                            p2 = Pixels(sub.points[i + 1]), p3 = Pixels(sub.points[i + 2]);
            for (int k = 1; k <= kBezierSteps; ++k) {
                const double t = double(k) / kBezierSteps, u = 1 - t;
                // The cubic Bernstein weights, which sum to 1. Halfway, at k = 8, they are 1/8,
                // 3/8, 3/8 and 1/8; at k = 16 they are 0, 0, 0 and 1, so the curve ends exactly on
                // p3 and the next one starts there.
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
    // GdiLock is a plain std::mutex and `f` runs while it is held, so `f` must not call anything
    // that takes it again, such as OnState or PrinterOf.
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
        // The path is used up here, before any drawing, so a later failure does not bring it back.
        // Leaving the state at None also keeps shapes drawn while stroking from being added to a
        // path.
        path = std::move(s.path);
        s.path.clear();
        s.pathState = PathState::None;
        return true;
    });
}

// The path with every figure closed, as filling takes it.
std::vector<g::SubPath> Closed(std::vector<g::SubPath> path) {
    for (size_t i = 0; i < path.size(); ++i) {
        // A figure ends where the next SubPath does not continue it. For A, B (continues B's
        // predecessor A) and C, the flag goes on B and C.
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
        return CanvasOnly(*dc);
    }
    auto brush = RealiseBrush(canvas, static_cast<HBRUSH>(dc->state.brush));
    // With no brush to paint with, the fill succeeds and leaves the pixels alone.
    if (brush == nullptr) {
        return TRUE;
    }
    const RECT whole = SurfaceRect(*dc);
    for (RECT r : PathRegion(path, whole)) {
        // The region is measured from the left edge, so a mirrored canvas needs each run flipped.
        // With a width of 100, [10, 30) becomes [70, 90); as runs exclude their right end,
        // swapping the ends needs no adjustment by one.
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
    // One failed polyline does not stop the remaining figures, but it makes the whole result
    // FALSE.
    for (const Figure& f : Flatten(path)) {
        std::vector<POINT> points;
        for (const FlatPoint& p : f.points) {
            points.push_back(POINT{LONG(std::lround(p.x)), LONG(std::lround(p.y))});
        }
        // Polyline draws only between the points it is given, so the closing line needs the first
        // point again at the end.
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
    // Closing comes before both drawing steps, so StrokeAndFillPath also strokes the closing line
    // of a figure left open, while StrokePath alone leaves it open.
    if (fill) {
        path = Closed(std::move(path));
    }
    if (path.empty()) {
        return TRUE;
    }
    if (auto p = PrinterOf(hdc)) {
        return PrinterShape(hdc, *p, path, 0, fill, stroke);
    }
    // PaintPath has released GdiLock by the time it returns, and the stroke follows so that the
    // outline lies over the fill.
    if (fill && !PaintPath(hdc, path)) {
        return FALSE;
    }
    return stroke ? StrokeFigures(hdc, path) : TRUE;
}

} // namespace

// Appends the outline while a path is open. Otherwise it returns false, and sets the last error
// only when the handle has no context.
bool AddToPath(HDC hdc, const std::vector<g::SubPath>& outline) {
    return OnState(hdc, false, [&](DcState& s) {
        if (s.pathState != PathState::Open) {
            return false;
        }
        s.path.insert(s.path.end(), outline.begin(), outline.end());
        return true;
    });
}

// The answer holds only for the moment of the call, since the lock is released on return.
bool PathOpen(HDC hdc) {
    return OnState(hdc, false, [](DcState& s) { return s.pathState == PathState::Open; });
}

// Rewrites the path with one SubPath of straight lines per figure, curves already flattened.
// Widened depends on this, as it reads every point as a line end.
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

// Builds a stroke's area from overlapping pieces: a disc at every point and a rectangle along
// every line. The pieces all turn the same way, so they must be filled by the winding rule; under
// the alternate rule, places covered twice would become holes.
std::vector<g::SubPath> Widened(const std::vector<g::SubPath>& flat, double width) {
    constexpr double kPi = 3.14159265358979323846;
    std::vector<g::SubPath> pieces;
    // Half the pen width, with a minimum of one pixel: a width of 0.2 gives 0.5.
    const double h = std::max(width, 1.0) / 2;
    const auto fix = [](double x, double y) {
        const auto c = [](double v) {
            // Widening can push points past the device range, so they are clamped before the
            // conversion to fixed point.
            return std::max(double(kDeviceMin), std::min(double(kDeviceMax), v));
        };
        return g::FixPoint(c(x), c(y));
    };
    // Every piece turns clockwise on the page (y down).
    const auto add = [&](std::vector<std::pair<double, double>> pts) {
        // The shoelace sum, twice the signed area. With y down it is positive for a clockwise
        // turn: the unit square (0,0), (1,0), (1,1), (0,1) gives 2.
        double area = 0;
        for (size_t i = 0; i < pts.size(); ++i) {
            const auto& [ax, ay] = pts[i];
            const auto& [bx, by] = pts[(i + 1) % pts.size()];
            area += ax * by - bx * ay;
        }
        if (area < 0) {
            std::reverse(pts.begin(), pts.end());
        }
        g::SubPath sub{PD_CLOSEFIGURE, {}};
        for (const auto& [x, y] : pts) {
            sub.points.push_back(fix(x, y));
        }
        pieces.push_back(std::move(sub));
    };
    // A 16-sided polygon of radius h. It rounds the ends and fills the wedge that two rectangles
    // leave open at a corner.
    const auto disc = [&](double cx, double cy) {
        std::vector<std::pair<double, double>> pts;
        constexpr int kSides = 16;
        for (int i = 0; i < kSides; ++i) {
            const double a = 2 * kPi * i / kSides;
            pts.emplace_back(cx + h * std::cos(a), cy + h * std::sin(a));
        }
        add(std::move(pts));
    };
    for (const g::SubPath& sub : flat) {
        std::vector<std::pair<double, double>> pts;
        for (const POINTFIX& f : sub.points) {
            pts.emplace_back(f.x / 16.0, f.y / 16.0);
        }
        const size_t n = pts.size();
        // A closed figure of 4 points has 4 lines, the last wrapping to point 0; an open one has
        // 3. Two points give one line even when closed, and the check on n keeps 0 - 1 from
        // wrapping round.
        const size_t lines = (sub.flags & PD_CLOSEFIGURE) && n > 2 ? n : n - (n > 0 ? 1 : 0);
        // A figure of a single point has no lines, so its disc is all that is drawn.
        for (size_t i = 0; i < n; ++i) {
            disc(pts[i].first, pts[i].second);
        }
        for (size_t i = 0; i < lines; ++i) {
            const auto& [ax, ay] = pts[i];
            const auto& [bx, by] = pts[(i + 1) % n];
            const double len = std::hypot(bx - ax, by - ay);
            // Equal points would divide by zero below, and their discs already cover the spot.
            if (len == 0) {
                continue;
            }
            // The line's normal scaled to h. From (0,0) to (10,0) with h = 2 it is (0, 2), giving
            // corners (0,2), (10,2), (10,-2) and (0,-2). Their signed sum is negative, so `add`
            // reverses them.
            const double nx = -(by - ay) / len * h, ny = (bx - ax) / len * h;
            add({{ax + nx, ay + ny}, {bx + nx, by + ny}, {bx - nx, by - ny}, {ax - nx, ay - ny}});
        }
    }
    return pieces;
}

// Scans the path row by row into rectangles clipped to `bounds`. They come in bands from top to
// bottom, left to right within a band, without overlaps; right and bottom are exclusive.
// SelectClipPath relies on this order.
std::vector<RECT> PathRegion(const std::vector<g::SubPath>& path, const RECT& bounds,
                             bool winding) {
    // Each edge from its top to its bottom, with the way it ran: +1 down.
    struct Edge {
        double x0, y0, x1, y1;
        int dir;
        double XAt(double y) const { return x0 + (y - y0) * (x1 - x0) / (y1 - y0); }
    };
    std::vector<Edge> edges;
    // Starting from the opposite limits leaves no rows to scan when the path lies wholly above or
    // below the bounds.
    double top = bounds.bottom, bottom = bounds.top;
    for (const Figure& f : Flatten(path)) {
        for (size_t i = 0; f.points.size() >= 2 && i < f.points.size(); ++i) {
            // The index wraps round, so every figure counts as closed here whatever its flag says.
            const FlatPoint a = f.points[i], b = f.points[(i + 1) % f.points.size()];
            // Level edges are dropped: they cross no centre line, and XAt would divide by zero on
            // them.
            if (a.y != b.y) {
                edges.push_back(a.y < b.y ? Edge{a.x, a.y, b.x, b.y, 1} : Edge{b.x, b.y, a.x, a.y, -1});
                top = std::min({top, a.y, b.y});
                bottom = std::max({bottom, a.y, b.y});
            }
        }
    }
    std::vector<RECT> rects;
    if (edges.empty()) {
        return rects;
    }
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
    // Clamped while still double, so a far-off coordinate is not forced into a LONG.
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
    // One scan over the rows: an edge crosses a row's centre line yc when
    // y0 <= yc < y1; the active edges are kept as the rows go down.
    std::vector<const Edge*> active;
    size_t next = 0;
    std::vector<std::pair<double, int>> xs;
    for (LONG y = y0; y < y1; ++y) {
        const double yc = y + 0.5;
        // Sorting by top lets one index feed the scan. `active` holds pointers into `edges`, which
        // must therefore not change from here on.
        while (next < edges.size() && edges[next].y0 <= yc) {
            active.push_back(&edges[next++]);
        }
        // An edge ending exactly on the centre line is out, while one starting there is in. Edges
        // 0 to 2.5 and 2.5 to 5 thus give one crossing in row 2, not two.
        active.erase(std::remove_if(active.begin(), active.end(),
                                    [yc](const Edge* e) { return e->y1 <= yc; }),
                     active.end());
        xs.clear();
        for (const Edge* e : active) {
            if (e->y0 <= yc) {
                xs.emplace_back(e->XAt(yc), e->dir);
            }
        }
        std::sort(xs.begin(), xs.end());
        spans.clear();
        // Pixels whose centres lie in [from, to): inside by the rule.
        auto add = [&](double from, double to) {
            // From 1.5 to 4.2 gives l = 1 and r = 4: pixels 1, 2 and 3, with centres 1.5, 2.5 and
            // 3.5. Spans that meet at an x therefore share no pixel.
            const double l = std::max<double>(bounds.left, std::ceil(from - 0.5));
            const double r = std::min<double>(bounds.right, std::ceil(to - 0.5));
            if (l < r) {
                // Touching spans are merged, so rows covering the same pixels compare equal and
                // can share a band.
                if (!spans.empty() && spans.back().second >= LONG(l)) {
                    spans.back().second = std::max(spans.back().second, LONG(r));
                } else {
                    spans.emplace_back(LONG(l), LONG(r));
                }
            }
        };
        // A span lasts while the count is not zero. Crossings 1 and 3 going down, then 6 and 9
        // going up, count 1, 2, 1, 0 and give the single span 1 to 9.
        if (winding) {
            int count = 0;
            double from = 0;
            for (const auto& [x, dir] : xs) {
                if (count == 0) {
                    from = x;
                }
                count += dir;
                if (count == 0) {
                    add(from, x);
                }
            }
        } else {
            // The alternate rule pairs the crossings in order, so the same four give 1 to 3 and 6
            // to 9, with a hole between.
            for (size_t i = 0; i + 1 < xs.size(); i += 2) {
                add(xs[i].first, xs[i + 1].first);
            }
        }
        // A change of spans writes out the rows since bandTop. An empty band writes nothing, which
        // leaves gaps between figures uncovered.
        if (spans != band) {
            flush(y);
            band = spans;
            bandTop = y;
        }
    }
    // The last band meets no further change, so it is written out here.
    flush(y1);
    return rects;
}

} // namespace vast::platform

using namespace vast::platform;

// Starts afresh from any state; a path still open or already closed but not used is discarded.
BOOL WINAPI BeginPath(HDC hdc) {
    return OnState(hdc, FALSE, [](DcState& s) {
        s.path.clear();
        s.pathState = PathState::Open;
        return TRUE;
    });
}

// Only a closed path can be taken by TakePath, so this must come between the shapes and the
// drawing call.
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

// Succeeds even when there is no path to drop.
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
    // Checked before TakePath, so a bad mode does not cost the caller the path.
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
    // Locked only now, because TakePath takes the same lock itself.
    std::lock_guard<std::mutex> lock(GdiLock());
    DcState& s = dc->state;
    const RECT whole = SurfaceRect(*dc);
    // The scan's rectangles are banded; mirrored, each band's runs are
    // put back in order from the left.
    std::vector<RECT> region = PathRegion(path, whole);
    // Flipping reverses the order within a band. With right = 100, runs [10, 20) and [50, 60)
    // become [80, 90) and [40, 50), and the reversal puts [40, 50) first again. Rectangles with
    // equal tops form one band.
    if (s.layout & LAYOUT_RTL) {
        for (size_t band = 0; band < region.size();) {
            size_t end = band;
            for (; end < region.size() && region[end].top == region[band].top; ++end) {
                const RECT r = region[end];
                region[end] = RECT{whole.right - r.right, r.top, whole.right - r.left, r.bottom};
            }
            std::reverse(region.begin() + ptrdiff_t(band), region.begin() + ptrdiff_t(end));
            band = end;
        }
    }
    if (mode == RGN_COPY) {
        SetClip(*dc, std::move(region));
    } else {
        // A context without a clip counts as clipped to its whole surface, so RGN_DIFF, for
        // example, leaves the surface minus the path.
        const std::vector<RECT> current = s.clipped ? s.clip : std::vector<RECT>{whole};
        SetClip(*dc, CombineRects(current, region, mode));
    }
    return TRUE;
}
