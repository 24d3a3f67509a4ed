// GDI's part in drawing paths through a printer graphics library (see
// gdidraw.h).
#include "gdidraw.h"

#include <algorithm>
#include <cmath>

namespace vast::gdihost {
namespace {

// The step through a plain void function pointer changes only the type, and GCC accepts it without
// a cast warning. F must be the hook's true signature, because the call is made through it; a null
// pointer stays null for Ready to notice.
template <class F> F Hook(const vast::gdi::DriverSession& session, ULONG index) {
    return reinterpret_cast<F>(
        reinterpret_cast<void (*)()>(vast::gdi::HookedFunction(session.EnableData(), index)));
}

} // namespace

POINTFIX Fix(double x, double y) {
    return vast::gdi::FixPoint(x, y);
}

Outline RectangleOutline(double left, double top, double right, double bottom) {
    return Outline{vast::gdi::RectangleOutline(left, top, right, bottom)};
}

Outline EllipseOutline(double left, double top, double right, double bottom) {
    return Outline{vast::gdi::EllipseOutline(left, top, right, bottom), PO_ELLIPSE};
}

Outline EllipsePolygon(double left, double top, double right, double bottom, unsigned points) {
    return Outline{vast::gdi::EllipsePolygon(left, top, right, bottom, points)};
}

// Closing is only a flag on the sub-path: the first corner is not repeated in the points.
Outline PolygonOutline(const std::vector<POINTFIX>& corners, bool closed) {
    Outline o;
    o.subPaths.push_back(vast::gdi::SubPath{closed ? PD_CLOSEFIGURE : FLONG(0), corners});
    return o;
}

// A chain of curves needs a start point and three more per curve, so 4, 7 or 10 points pass and 6
// do not. On refusal *out is left as an empty outline.
bool BezierOutline(const std::vector<POINTFIX>& points, bool closed, Outline* out) {
    *out = Outline{};
    // The first test also covers an empty list, for which size() - 1 would wrap to a huge number.
    if (points.size() < 4 || (points.size() - 1) % 3 != 0) {
        return false;
    }
    out->subPaths.push_back(
        vast::gdi::SubPath{PD_BEZIERS | (closed ? PD_CLOSEFIGURE : FLONG(0)), points});
    return true;
}

void PathDeleter::operator()(PATHOBJ* p) const {
    EngDeletePath(p);
}

Path NewPath(const Outline& outline) {
    return Path(vast::gdi::NewPath(outline.subPaths, outline.fl));
}

void ClipDeleter::operator()(CLIPOBJ* c) const {
    vast::gdi::DeleteClip(c);
}

Clip TrivialClip() {
    return Clip(vast::gdi::NewClip(DC_TRIVIAL, RECTL{0, 0, 0, 0}));
}

Clip RectangleClip(const RECTL& r) {
    return Clip(vast::gdi::NewClip(DC_RECT, r));
}

Clip RegionClip(const Outline& region) {
    RECTL b{0, 0, 0, 0};
    bool first = true;
    for (const auto& sub : region.subPaths) {
        for (const POINTFIX& p : sub.points) {
            // Points are in sixteenths of a pixel. Left and top round down, right and bottom round
            // up, so the box covers pixels touched in part: 17 gives 1 and 2, while 16 gives 1 and
            // 1.
            const RECTL r{p.x >> 4, p.y >> 4, (p.x + 15) >> 4, (p.y + 15) >> 4};
            // The first point replaces the start value; merging with it would stretch the box to
            // the origin. A region without points keeps the zero rectangle.
            b = first ? r
                      : RECTL{std::min(b.left, r.left), std::min(b.top, r.top),
                              std::max(b.right, r.right), std::max(b.bottom, r.bottom)};
            first = false;
        }
    }
    return Clip(vast::gdi::NewClip(DC_COMPLEX, b, region.subPaths));
}

std::unique_ptr<Brush> Brush::Solid(ULONG colour) {
    std::unique_ptr<Brush> b(new Brush);
    b->brush_ = vast::gdi::NewSolidBrush(colour);
    return b;
}

std::unique_ptr<Brush> Brush::Hatch(vast::gdi::PFN_DrvRealizeBrush realize, SURFOBJ* target, ULONG style,
                                    ULONG colour, ULONG background, bool transparent) {
    std::unique_ptr<Brush> b(new Brush);
    b->pattern_ = vast::gdi::NewBitmap(SIZEL{8, 8}, BMF_1BPP, true);
    const std::vector<BYTE> bits = vast::gdi::HatchBits(style);
    for (LONG y = 0; y < 8; ++y) {
        // The hatch bits come with 4 bytes to a row, of which the first holds the 8 pixels; row 3
        // is read at index 12.
        vast::gdi::BitmapRow(b->pattern_, y)[0] = bits[size_t(y) * 4];
    }
    // GDI's hatch translation: colour 0, the lines (the 0 bits), is the
    // brush's own; colour 1, the paper between them, the background.
    b->xlate_ = vast::gdi::NewXlate({colour, background});
    b->transparent_ = transparent;
    b->brush_ = vast::gdi::NewPatternBrush(realize, target, b->pattern_, b->xlate_, style);
    return b;
}

// Gives null when the bitmap cannot be made or `rows` is not exactly stride times height: with a
// stride of 4 and 8 rows, 32 bytes. The half-built brush is then released by its destructor.
std::unique_ptr<Brush> Brush::Pattern(vast::gdi::PFN_DrvRealizeBrush realize, SURFOBJ* target, SIZEL size,
                                      ULONG format, const std::vector<BYTE>& rows,
                                      const std::vector<ULONG>& palette) {
    std::unique_ptr<Brush> b(new Brush);
    b->pattern_ = vast::gdi::NewBitmap(size, format, false);
    if (!b->pattern_) {
        return nullptr;
    }
    // lDelta is negative for a bitmap stored bottom up, so only its size serves as the stride;
    // BitmapRow finds each row.
    const size_t stride = size_t(std::abs(b->pattern_->lDelta));
    if (rows.size() != stride * size_t(size.cy)) {
        return nullptr;
    }
    for (LONG y = 0; y < size.cy; ++y) {
        std::copy_n(&rows[stride * size_t(y)], stride, vast::gdi::BitmapRow(b->pattern_, y));
    }
    b->xlate_ = vast::gdi::NewXlate(palette);
    // HS_DDI_MAX lies past the hatch styles, which tells the driver's realize function that this
    // is no hatch.
    b->brush_ = vast::gdi::NewPatternBrush(realize, target, b->pattern_, b->xlate_, HS_DDI_MAX);
    return b;
}

Brush::~Brush() {
    // The brush goes first because it was built on the translation and the bitmap.
    vast::gdi::DeleteBrush(brush_);
    vast::gdi::DeleteXlate(xlate_);
    vast::gdi::DeleteBitmap(pattern_);
}

Painter::Painter(const GdiHost& host) : Painter(host.Session()) {}

// The surface is borrowed from the session, which must outlive the painter; only the identity
// transform is owned and deleted here.
Painter::Painter(const vast::gdi::DriverSession& session)
    : surface_(session.SurfaceObject()),
      identity_(vast::gdi::NewXform(XFORML{1, 0, 0, 1, 0, 0})) {
    realize_ = Hook<vast::gdi::PFN_DrvRealizeBrush>(session, INDEX_DrvRealizeBrush);
    fill_ = Hook<decltype(fill_)>(session, INDEX_DrvFillPath);
    stroke_ = Hook<decltype(stroke_)>(session, INDEX_DrvStrokePath);
    strokeAndFill_ = Hook<decltype(strokeAndFill_)>(session, INDEX_DrvStrokeAndFillPath);
}

Painter::~Painter() {
    vast::gdi::DeleteXform(identity_);
}

// Must be true before Fill, Stroke or StrokeAndFill, which call their hooks without a check.
bool Painter::Ready() const {
    return surface_ && realize_ && fill_ && stroke_ && strokeAndFill_;
}

// The result points into *style, so the caller must keep that vector alive and unchanged until the
// driver call returns. Geometric pens store dashes as floats, cosmetic ones as whole numbers with
// the fraction cut off: 2.7 becomes 2.
LINEATTRS Painter::Attributes(const Pen& pen, std::vector<FLOAT_LONG>* style) {
    LINEATTRS a{};
    style->assign(pen.dashes.size(), FLOAT_LONG{});
    for (size_t i = 0; i < pen.dashes.size(); ++i) {
        if (pen.geometric) {
            (*style)[i].e = pen.dashes[i];
        } else {
            (*style)[i].l = LONG(pen.dashes[i]);
        }
    }
    a.cstyle = ULONG(style->size());
    // An empty vector may still return a pointer from data(), so a line without dashes gets an
    // explicit null.
    a.pstyle = style->empty() ? nullptr : style->data();
    if (pen.geometric) {
        a.fl = LA_GEOMETRIC;
        a.iJoin = pen.join;
        a.iEndCap = pen.cap;
        a.elWidth.e = pen.width;
        a.eMiterLimit = pen.miterLimit;
    } else {
        a.fl = pen.alternate ? LA_ALTERNATE : 0;
        a.elWidth.l = 1;
    }
    if (a.cstyle) {
        a.fl |= LA_STYLED;
    }
    return a;
}

BOOL Painter::Fill(PATHOBJ* path, CLIPOBJ* clip, const Brush& brush, FLONG options) {
    POINTL origin{0, 0};
    return fill_(surface_, path, clip, brush.Object(), &origin, brush.Mix(), options);
}

BOOL Painter::Stroke(PATHOBJ* path, CLIPOBJ* clip, const Pen& pen) {
    std::vector<FLOAT_LONG> style;
    LINEATTRS line = Attributes(pen, &style);
    // The ink brush is made for this call and must live until the driver returns.
    const auto ink = Brush::Solid(pen.colour);
    POINTL origin{0, 0};
    return stroke_(surface_, path, clip, identity_, ink->Object(), &origin, &line, ink->Mix());
}

BOOL Painter::StrokeAndFill(PATHOBJ* path, CLIPOBJ* clip, const Pen& pen, const Brush& fill,
                            FLONG options) {
    std::vector<FLOAT_LONG> style;
    LINEATTRS line = Attributes(pen, &style);
    const auto ink = Brush::Solid(pen.colour);
    POINTL origin{0, 0};
    // One mix serves both parts, and it is taken from the fill brush, not from the ink. The line
    // attributes come before the fill brush here, unlike the order in Stroke.
    return strokeAndFill_(surface_, path, clip, identity_, ink->Object(), &line, fill.Object(),
                          &origin, fill.Mix(), options);
}

} // namespace vast::gdihost
