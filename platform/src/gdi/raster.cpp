// Filled shapes (see win32/draw.h): the canvas a context draws on, brushes
// realised for it, and FillRect, Rectangle, Ellipse and Polygon.
//
// A shape is drawn in two passes over its device bounding box: the pen's
// outline pixels are marked first, then the brush fills the shape's pixels
// that are not outline (so a mix mode such as R2_XORPEN touches every pixel
// once) and the pen paints the marked ones. Fill pixels are those whose
// centres lie inside the shape.
//
// A one-pixel pen's outline runs through its vertex pixels (each edge drawn
// without its last pixel, the figure closed; a rectangle's and an
// ellipse's inside their box), a line walk whose cost follows each edge's
// own rows. Styled one-pixel pens (PS_DASH and the others) walk their dashes
// in Windows' display lengths, the style running on from edge to edge;
// under OPAQUE the gaps take the background colour. A wider pen is
// geometric, as Windows makes it: round ends and joins, centred on the path
// (the pixels whose centres lie within half its width, the rule the
// printer's own fallback follows, so a preview and its print agree), drawn
// solid whatever its style; PS_INSIDEFRAME keeps a rectangle's or an
// ellipse's frame inside its box.
#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <tuple>

#include "gdi_internal.h"
#include "printer.h"
#include "win32/draw.h"
#include "win32/error.h"

namespace vast::platform {

Canvas::Canvas(DeviceContext& dc) : dc_(dc) {
    width_ = LayoutWidth(dc);
    if (dc.memory) {
        auto b = ObjectOf<Bitmap>(dc.state.bitmap, GdiType::Bitmap);
        if (b != nullptr && !b->stock) {
            target_ = b;
            surface_ = ViewOf(*b);
        }
    }
    if (target_ == nullptr) {
        return;
    }
    // A memory context's clip is kept cut to its bitmap (SetClip): read as
    // it stands, not copied for each call.
    if (dc.state.clipped) {
        visible_ = &dc.state.clip;
    } else {
        whole_.push_back(RECT{0, 0, surface_.width, surface_.height});
    }
}

BOOL CanvasOnly(const DeviceContext& dc) {
    if (dc.printer != nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    return TRUE;
}

bool Canvas::IsVisible(int32_t x, int32_t y) const {
    return RegionContains(*visible_, x, y);
}

uint32_t Canvas::ValueOf(COLORREF colour) const {
    return vast::platform::ValueOf(*surface_.format, ResolveColour(dc_, colour, *surface_.format));
}

namespace {

std::shared_ptr<BrushPaint> SolidPaint(uint32_t value) {
    auto p = std::make_shared<BrushPaint>();
    p->kind = BrushPaint::Solid;
    p->fore = value;
    return p;
}

// Marks of outline pixels over a device box: the pen's (kPen), or a styled
// pen's gaps (kGap); the pen's own marks win.
constexpr uint8_t kPen = 1, kGap = 2;
struct Marks {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::vector<uint8_t> on;
    Marks(int32_t ax0, int32_t ay0, int32_t ax1, int32_t ay1)
        : x0(ax0), y0(ay0), x1(std::max(ax0, ax1)), y1(std::max(ay0, ay1)),
          on(size_t(x1 - x0) * size_t(y1 - y0), 0) {}
    void Set(int64_t x, int64_t y, uint8_t kind = kPen) {
        if (x >= x0 && x < x1 && y >= y0 && y < y1) {
            uint8_t& m = on[size_t(y - y0) * size_t(x1 - x0) + size_t(x - x0)];
            m = m == kPen ? kPen : kind;
        }
    }
    uint8_t Get(int32_t x, int32_t y) const {
        return on[size_t(y - y0) * size_t(x1 - x0) + size_t(x - x0)];
    }
    bool Marked(int32_t x, int32_t y) const { return Get(x, y) != 0; }
    RECT Box() const { return RECT{x0, y0, x1, y1}; }
};

int32_t Clamp(int64_t v, int32_t lo, int32_t hi) {
    return int32_t(std::max<int64_t>(lo, std::min<int64_t>(hi, v)));
}

// A line of pixels from one vertex towards the next, its last pixel left
// out, each pixel stamped with a square of the pen's width. The line steps
// along its longer axis, the other coordinate rounded to the nearest pixel.
// The stamps are marked a row of the box at a time: the steps whose square
// reaches a row are a run of the line (both coordinates move monotonically),
// and the squares of neighbouring steps touch, so the row's marks are one
// span from the run's first square to its last. The cost follows the box,
// not the line's length or the pen's width.
void MarkLine(Marks& m, int64_t xa, int64_t ya, int64_t xb, int64_t yb, int width) {
    const int64_t lo = -(width / 2), hi = (width - 1) / 2;
    const bool xMajor = std::llabs(xb - xa) >= std::llabs(yb - ya);
    const int64_t a0 = xMajor ? xa : ya, a1 = xMajor ? xb : yb; // the stepping axis
    const int64_t b0 = xMajor ? ya : xa, b1 = xMajor ? yb : xb;
    if (a0 == a1 || m.x0 >= m.x1 || m.y0 >= m.y1) {
        return; // no length: its only pixel is the next edge's first
    }
    const int64_t step = a1 > a0 ? 1 : -1;
    // b0 + (a - a0) * (b1 - b0) / (a1 - a0), rounded to the nearest:
    // floor((2 t db + da) / (2 da)) with t and da made positive.
    const auto other = [&](int64_t a) {
        const __int128 num = __int128((a - a0) * step) * (b1 - b0) * 2 + (a1 - a0) * step;
        const __int128 den = __int128((a1 - a0) * step) * 2;
        __int128 q = num / den;
        if (num % den != 0 && num < 0) {
            --q; // floor
        }
        return b0 + int64_t(q);
    };
    const auto xAt = [&](int64_t a) { return xMajor ? a : other(a); };
    const auto yAt = [&](int64_t a) { return xMajor ? other(a) : a; };
    // The steps [s, e): the whole line but its last pixel.
    const int64_t s = step > 0 ? a0 : a1 + 1, e = step > 0 ? a1 : a0 + 1;
    const bool rising = yAt(e - 1) >= yAt(s);
    // The first step of [s, e) for which `past` holds (it holds from some
    // step on); e when none.
    const auto first = [&](const std::function<bool(int64_t)>& past) {
        int64_t l = s, r = e;
        while (l < r) {
            const int64_t mid = l + (r - l) / 2;
            if (past(mid)) {
                r = mid;
            } else {
                l = mid + 1;
            }
        }
        return l;
    };
    // Only the rows the line's own squares reach.
    const int64_t rowFirst = std::max<int64_t>(m.y0, std::min(ya, yb) + lo);
    const int64_t rowEnd = std::min<int64_t>(m.y1, std::max(ya, yb) + hi + 1);
    for (int64_t row = rowFirst; row < rowEnd; ++row) {
        // A step's square covers the row when its y lies in [row - hi, row - lo].
        const int64_t yLo = row - hi, yHi = row - lo;
        int64_t from, to; // the run of steps [from, to)
        if (rising) {
            from = first([&](int64_t a) { return yAt(a) >= yLo; });
            to = first([&](int64_t a) { return yAt(a) > yHi; });
        } else {
            from = first([&](int64_t a) { return yAt(a) <= yHi; });
            to = first([&](int64_t a) { return yAt(a) < yLo; });
        }
        if (from >= to) {
            continue;
        }
        const int64_t xf = xAt(from), xl = xAt(to - 1);
        const int64_t left = std::max<int64_t>(std::min(xf, xl) + lo, m.x0);
        const int64_t right = std::min<int64_t>(std::max(xf, xl) + hi + 1, m.x1);
        for (int64_t x = left; x < right; ++x) {
            m.Set(x, row);
        }
    }
}

// A styled one-pixel line from one vertex towards the next, its last pixel
// left out, each pixel a dash's or a gap's by `style` (dash, gap, ...
// lengths in pixels). The style runs on through `phase`, the pixels walked
// so far; only the steps inside the marks box are walked.
void MarkDashes(Marks& m, int64_t xa, int64_t ya, int64_t xb, int64_t yb, const std::vector<int>& style,
                int64_t& phase) {
    const bool xMajor = std::llabs(xb - xa) >= std::llabs(yb - ya);
    const int64_t a0 = xMajor ? xa : ya, a1 = xMajor ? xb : yb;
    const int64_t b0 = xMajor ? ya : xa, b1 = xMajor ? yb : xb;
    if (a0 == a1) {
        return;
    }
    const int64_t step = a1 > a0 ? 1 : -1, steps = (a1 - a0) * step;
    // The walk's steps inside the box along the stepping axis.
    const int64_t lo = xMajor ? m.x0 : m.y0, hi = xMajor ? m.x1 : m.y1; // [lo, hi)
    const int64_t from = step > 0 ? std::max(a0, lo) : std::min(a0, hi - 1);
    const int64_t to = step > 0 ? std::min(a1, hi) : std::max(a1, lo - 1);
    int64_t period = 0;
    for (int v : style) {
        period += v;
    }
    for (int64_t a = from; (a - to) * step < 0; a += step) {
        const __int128 num = __int128((a - a0) * step) * (b1 - b0) * 2 + (a1 - a0) * step;
        const __int128 den = __int128(steps) * 2;
        __int128 q = num / den;
        if (num % den != 0 && num < 0) {
            --q;
        }
        const int64_t b = b0 + int64_t(q);
        int64_t at = (phase + (a - a0) * step) % period;
        size_t i = 0;
        while (at >= style[i]) {
            at -= style[i++];
        }
        m.Set(xMajor ? a : b, xMajor ? b : a, i % 2 == 0 ? kPen : kGap);
    }
    phase += steps;
}

// Whether places fit a path in 28.4 with room for a pen: a wider one's
// outline is worked out as a path, which holds -2^27..2^27 - 1. Past that
// (a bitmap takes any place) the pen's squares are stamped along the line.
bool FitsPath(const std::vector<int64_t>& values) {
    for (int64_t v : values) {
        if (v < kDeviceMin / 2 || v > kDeviceMax / 2) {
            return false;
        }
    }
    return true;
}

// A wide pen's stroke of a device path (pixels as 28.4 points): the path
// widened with round ends and joins, the pixels whose centres lie inside
// by the non-zero rule, within the marks box.
void MarkWide(Marks& m, const std::vector<vast::gdi::SubPath>& path, int width) {
    for (const RECT& r : PathRegion(Widened(FlatOutline(path), width), m.Box(), true)) {
        for (LONG y = r.top; y < r.bottom; ++y) {
            for (LONG x = r.left; x < r.right; ++x) {
                m.Set(x, y);
            }
        }
    }
}

// Where the pixel centres of row y lie inside the shape: intervals of x.
using Coverage = std::function<void(int32_t y, std::vector<std::pair<double, double>>& out)>;

// Paints a figure: fill coverage minus the marked outline with the brush,
// then the outline with the pen and a styled pen's gaps with `gap` (none:
// the gaps are left).
void PaintFigure(const Canvas& canvas, const Coverage& cover, const Marks& marks,
                 const BrushPaint* brush, const BrushPaint* pen, const BrushPaint* gap = nullptr) {
    const int rop2 = canvas.Context().state.rop2;
    std::vector<std::pair<double, double>> spans;
    const auto outline = [&](int32_t x, int32_t y) { return pen != nullptr && marks.Marked(x, y); };
    for (int32_t y = marks.y0; y < marks.y1; ++y) {
        if (brush != nullptr) {
            spans.clear();
            cover(y, spans);
            for (const auto& [a, b] : spans) {
                // Pixels whose centre x + 0.5 lies in [a, b).
                int32_t x = Clamp(int64_t(std::ceil(a - 0.5)), marks.x0, marks.x1);
                const int32_t end = Clamp(int64_t(std::ceil(b - 0.5)), marks.x0, marks.x1);
                while (x < end) {
                    while (x < end && outline(x, y)) {
                        ++x;
                    }
                    int32_t run = x;
                    while (run < end && !outline(run, y)) {
                        ++run;
                    }
                    PaintSpan(canvas, *brush, rop2, y, x, run);
                    x = run;
                }
            }
        }
        if (pen == nullptr) {
            continue;
        }
        for (int32_t x = marks.x0; x < marks.x1;) {
            const uint8_t kind = marks.Get(x, y);
            int32_t run = x + 1;
            while (run < marks.x1 && marks.Get(run, y) == kind) {
                ++run;
            }
            const BrushPaint* paint = kind == kPen ? pen : kind == kGap ? gap : nullptr;
            if (paint != nullptr) {
                PaintSpan(canvas, *paint, rop2, y, x, run);
            }
            x = run;
        }
    }
}

// The dashes and gaps of a styled one-pixel pen in pixels, as Windows
// draws them on the display; null for a solid pen.
const std::vector<int>* DisplayDashes(UINT style) {
    static const std::vector<int> kDash = {18, 6}, kDot = {3, 3}, kDashDot = {9, 6, 3, 6},
                                  kDashDotDot = {9, 3, 3, 3, 3, 3};
    switch (style) {
    case PS_DASH:
        return &kDash;
    case PS_DOT:
        return &kDot;
    case PS_DASHDOT:
        return &kDashDot;
    case PS_DASHDOTDOT:
        return &kDashDotDot;
    default:
        return nullptr;
    }
}

// The context's pen (null for none) and brush (null for a null brush).
struct Tools {
    std::shared_ptr<BrushPaint> brush, pen;
    std::shared_ptr<BrushPaint> gap; // a styled pen's gaps under OPAQUE
    int width = 1;
    bool insideFrame = false;
    const std::vector<int>* style = nullptr; // a styled one-pixel pen's dashes
    bool Wide() const { return pen != nullptr && width > 1; }
    // A wide pen centred on the shape's own outline.
    bool Centred() const { return Wide() && !insideFrame; }
};

Tools ToolsOf(const Canvas& canvas) {
    Tools t;
    const DcState& s = canvas.Context().state;
    t.brush = RealiseBrush(canvas, static_cast<HBRUSH>(s.brush));
    if (auto p = ObjectOf<Pen>(s.pen, GdiType::Pen); p != nullptr && p->style != PS_NULL) {
        t.pen = SolidPaint(canvas.ValueOf(p->colour));
        t.width = std::max(1, p->width);
        t.insideFrame = p->style == PS_INSIDEFRAME;
        t.style = t.width == 1 ? DisplayDashes(p->style) : nullptr;
        if (t.style != nullptr && s.bkMode == OPAQUE) {
            t.gap = SolidPaint(canvas.ValueOf(s.bkColor));
        }
    }
    return t;
}

// Marks the edges of a figure of device pixels: a one-pixel pen's, solid
// or styled (the style running on from edge to edge), or a wide pen's
// squares where its outline cannot be a path.
void MarkEdges(Marks& m, const Tools& t, const std::vector<std::pair<int64_t, int64_t>>& pts,
               bool closed) {
    int64_t phase = 0;
    const size_t edges = closed ? pts.size() : pts.size() - 1;
    for (size_t i = 0; i < edges; ++i) {
        const auto& [xa, ya] = pts[i];
        const auto& [xb, yb] = pts[(i + 1) % pts.size()];
        if (t.style != nullptr) {
            MarkDashes(m, xa, ya, xb, yb, *t.style, phase);
        } else {
            MarkLine(m, xa, ya, xb, yb, t.width);
        }
    }
}

// A logical rectangle as a device one (mirrored in a right-to-left layout),
// normalised.
RECT DeviceRect(const Canvas& canvas, int64_t l, int64_t t, int64_t r, int64_t b) {
    if (l > r) {
        std::swap(l, r);
    }
    if (t > b) {
        std::swap(t, b);
    }
    if (canvas.Mirrored()) {
        const int64_t w = canvas.Width();
        std::tie(l, r) = std::make_pair(w - r, w - l);
    }
    const auto c = [](int64_t v) { return LONG(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v))); };
    return {c(l), c(t), c(r), c(b)};
}

// The marks box: a device box (grown by `grow`) within the bitmap.
Marks BoxMarks(const Canvas& canvas, int64_t l, int64_t t, int64_t r, int64_t b, int64_t grow) {
    const Surface& s = canvas.Target();
    return Marks(Clamp(l - grow, 0, s.width), Clamp(t - grow, 0, s.height), Clamp(r + grow, 0, s.width),
                 Clamp(b + grow, 0, s.height));
}

template <class F> BOOL Draw(HDC hdc, F draw) {
    auto dc = ContextOf(hdc);
    if (dc == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> g(GdiLock());
    Canvas canvas(*dc);
    if (canvas.Empty()) {
        return CanvasOnly(*dc);
    }
    return draw(canvas);
}

} // namespace

std::shared_ptr<BrushPaint> RealiseBrush(const Canvas& canvas, HBRUSH handle) {
    auto b = ObjectOf<Brush>(handle, GdiType::Brush);
    if (b == nullptr || b->style == BS_NULL) {
        return nullptr;
    }
    const DcState& s = canvas.Context().state;
    auto p = std::make_shared<BrushPaint>();
    if (b->style == BS_SOLID) {
        p->kind = BrushPaint::Solid;
        p->fore = canvas.ValueOf(b->colour);
    } else if (b->style == BS_HATCHED) {
        p->kind = BrushPaint::Hatch;
        p->hatch = b->hatch;
        // The table the printer's driver realises, its ink bits clear.
        const std::vector<BYTE> rows = vast::gdi::HatchBits(ULONG(b->hatch));
        for (int y = 0; y < 8; ++y) {
            p->hatchInk[y] = uint8_t(~rows[size_t(y) * 4]);
        }
        p->fore = canvas.ValueOf(b->colour);
        p->back = canvas.ValueOf(s.bkColor);
        p->opaque = s.bkMode == OPAQUE;
    } else {
        Bitmap& pattern = *b->pattern;
        p->kind = BrushPaint::Pattern;
        p->width = pattern.width;
        p->height = pattern.height;
        const Surface from = ViewOf(pattern);
        Translator t(pattern.format, *canvas.Target().format);
        const uint32_t fore = canvas.ValueOf(s.textColor), back = canvas.ValueOf(s.bkColor);
        for (int32_t y = 0; y < pattern.height; ++y) {
            for (int32_t x = 0; x < pattern.width; ++x) {
                const uint32_t v = ReadPixel(from.Row(y), pattern.format.bitCount, x);
                p->values.push_back(pattern.format.monochrome ? (v ? back : fore) : t(v));
            }
        }
    }
    return p;
}

void PaintSpan(const Canvas& canvas, const BrushPaint& paint, int rop2, int32_t y, int32_t x0,
               int32_t x1) {
    const Surface& s = canvas.Target();
    const int bits = s.format->bitCount;
    const uint32_t mask = PixelMask(bits);
    const auto [first, last] = RegionRow(canvas.Visible(), y);
    for (const RECT* it = first; it != last; ++it) {
        const RECT& r = *it;
        const int32_t from = std::max<int32_t>(x0, r.left), to = std::min<int32_t>(x1, r.right);
        uint8_t* row = from < to ? s.Row(y) : nullptr;
        for (int32_t x = from; x < to; ++x) {
            uint32_t v;
            if (!paint.At(x, y, v)) {
                continue;
            }
            if (rop2 != R2_COPYPEN) {
                v = Rop2(rop2, v, ReadPixel(row, bits, x));
            }
            WritePixel(row, bits, x, v & mask);
        }
    }
}

void FillSolid(const Canvas& canvas, const RECT& device, uint32_t value) {
    const BrushPaint paint = *SolidPaint(value);
    const Surface& s = canvas.Target();
    for (int32_t y = std::max<LONG>(0, device.top); y < std::min<LONG>(s.height, device.bottom); ++y) {
        PaintSpan(canvas, paint, R2_COPYPEN, y, device.left, device.right);
    }
}

bool OutOfDeviceRange(HDC hdc, const int64_t* values, size_t n) {
    bool fits = true;
    for (size_t i = 0; i < n && fits; ++i) {
        fits = InDeviceRange(values[i]);
    }
    if (fits || (PrinterOf(hdc) == nullptr && !PathOpen(hdc))) {
        return false;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return true;
}

} // namespace vast::platform

using namespace vast::platform;

namespace {

// A printer's rectangle or ellipse outline of its box: a wide
// PS_INSIDEFRAME pen, centred on the outline as every geometric pen is,
// strokes it half its width inside the box, so that the frame stays in the
// box; other pens stroke the box's own outline.
std::vector<vast::gdi::SubPath> FrameOutline(HDC hdc, int left, int top, int right, int bottom,
                                             std::vector<vast::gdi::SubPath> (*outline)(double, double,
                                                                                       double, double)) {
    double in = 0;
    if (auto dc = ContextOf(hdc)) {
        std::lock_guard<std::mutex> g(GdiLock());
        auto pen = ObjectOf<Pen>(dc->state.pen, GdiType::Pen);
        in = pen != nullptr && pen->style == PS_INSIDEFRAME && pen->width > 1 ? pen->width / 2.0 : 0;
    }
    if (in == 0) {
        return outline(left, top, right, bottom);
    }
    const auto [l, r] = std::minmax(left, right);
    const auto [t, b] = std::minmax(top, bottom);
    return outline(l + in, t + in, r - in, b - in);
}

// Points GDI hands on in 28.4 fixed point (a printer's driver, a path)
// must lie in the device's range; a bitmap takes them as they are.
bool OutOfRange(HDC hdc, std::initializer_list<int64_t> values) {
    return OutOfDeviceRange(hdc, values.begin(), values.size());
}
bool OutOfRange(HDC hdc, const POINT* apt, int cpt) {
    std::vector<int64_t> values;
    for (int i = 0; i < cpt; ++i) {
        values.push_back(apt[i].x);
        values.push_back(apt[i].y);
    }
    return OutOfDeviceRange(hdc, values.data(), values.size());
}

} // namespace

int WINAPI FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
    if (lprc == nullptr || ObjectOf<Brush>(hbr, GdiType::Brush) == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (auto p = PrinterOf(hDC)) {
        // PatBlt(PATCOPY) with the brush, right and bottom edges left out.
        if (lprc->left >= lprc->right || lprc->top >= lprc->bottom) {
            return 1;
        }
        if (OutOfRange(hDC, {lprc->left, lprc->top, lprc->right, lprc->bottom})) {
            return 0;
        }
        return PrinterTransfer(hDC, *p, RECTL{lprc->left, lprc->top, lprc->right, lprc->bottom},
                               nullptr, PATCOPY, hbr);
    }
    return Draw(hDC, [&](const Canvas& canvas) {
        auto brush = RealiseBrush(canvas, hbr);
        const RECT d = DeviceRect(canvas, lprc->left, lprc->top, lprc->right, lprc->bottom);
        if (brush != nullptr && lprc->left < lprc->right && lprc->top < lprc->bottom) {
            for (int32_t y = std::max<LONG>(0, d.top); y < std::min<LONG>(canvas.Target().height, d.bottom);
                 ++y) {
                PaintSpan(canvas, *brush, R2_COPYPEN, y, d.left, d.right);
            }
        }
        return TRUE;
    });
}

BOOL WINAPI Rectangle(HDC hdc, int left, int top, int right, int bottom) {
    if (OutOfRange(hdc, {left, top, right, bottom})) {
        return FALSE;
    }
    if (AddToPath(hdc, vast::gdi::RectangleOutline(left, top, right, bottom))) {
        return TRUE;
    }
    if (auto p = PrinterOf(hdc)) {
        return PrinterShape(hdc, *p, FrameOutline(hdc, left, top, right, bottom, vast::gdi::RectangleOutline),
                            0, true);
    }
    return Draw(hdc, [&](const Canvas& canvas) {
        const Tools t = ToolsOf(canvas);
        RECT d = DeviceRect(canvas, left, top, right, bottom);
        if (t.pen == nullptr) { // a null pen fills one pixel less each way
            d.right = std::max(d.left, d.right - 1);
            d.bottom = std::max(d.top, d.bottom - 1);
        }
        const bool centred = t.Centred() && FitsPath({d.left, d.top, d.right, d.bottom});
        Marks marks = BoxMarks(canvas, d.left, d.top, d.right, d.bottom, centred ? t.width : 0);
        if (centred) {
            MarkWide(marks, vast::gdi::RectangleOutline(d.left, d.top, d.right, d.bottom), t.width);
        } else if (t.style != nullptr) {
            const int64_t r = int64_t(d.right) - 1, b = int64_t(d.bottom) - 1;
            MarkEdges(marks, t, {{d.left, d.top}, {r, d.top}, {r, b}, {d.left, b}}, true);
        } else if (t.pen != nullptr) {
            const int64_t w = t.width;
            for (int32_t y = marks.y0; y < marks.y1; ++y) {
                for (int32_t x = marks.x0; x < marks.x1; ++x) {
                    if (x < d.left + w || x >= d.right - w || y < d.top + w || y >= d.bottom - w) {
                        marks.Set(x, y);
                    }
                }
            }
        }
        const Coverage cover = [&](int32_t, std::vector<std::pair<double, double>>& out) {
            out.emplace_back(d.left, d.right);
        };
        PaintFigure(canvas, cover, marks, t.brush.get(), t.pen.get(), t.gap.get());
        return TRUE;
    });
}

namespace {

// Logical points as device ones (mirrored in a right-to-left layout), and
// the marks box around them grown by the pen's width.
Marks PointMarks(const Canvas& canvas, const POINT* apt, int cpt, int width,
                 std::vector<std::pair<int64_t, int64_t>>& pts) {
    int64_t l = INT64_MAX, top = INT64_MAX, r = INT64_MIN, b = INT64_MIN;
    for (int i = 0; i < cpt; ++i) {
        const int64_t x = canvas.Mirrored() ? int64_t(canvas.Width()) - 1 - apt[i].x : apt[i].x;
        pts.emplace_back(x, apt[i].y);
        l = std::min(l, x), r = std::max(r, x);
        top = std::min<int64_t>(top, apt[i].y), b = std::max<int64_t>(b, apt[i].y);
    }
    return BoxMarks(canvas, l, top, r + 1, b + 1, width);
}

// Points joined by lines, as a path GDI hands a driver.
vast::gdi::SubPath PointsOutline(const POINT* apt, int cpt, bool closed) {
    vast::gdi::SubPath sub{closed ? FLONG(PD_CLOSEFIGURE) : FLONG(0), {}};
    for (int i = 0; i < cpt; ++i) {
        sub.points.push_back(vast::gdi::FixPoint(apt[i].x, apt[i].y));
    }
    return sub;
}

std::vector<int64_t> Coordinates(const std::vector<std::pair<int64_t, int64_t>>& pts) {
    std::vector<int64_t> out;
    for (const auto& [x, y] : pts) {
        out.push_back(x);
        out.push_back(y);
    }
    return out;
}

// Logical points as a device path for a wide pen: x mirrored about the
// canvas's width in a right-to-left layout (points as places, not pixels).
vast::gdi::SubPath DevicePath(const Canvas& canvas, const POINT* apt, int cpt, bool closed) {
    vast::gdi::SubPath sub{closed ? FLONG(PD_CLOSEFIGURE) : FLONG(0), {}};
    for (int i = 0; i < cpt; ++i) {
        const double x = canvas.Mirrored() ? double(canvas.Width()) - apt[i].x : double(apt[i].x);
        sub.points.push_back(vast::gdi::FixPoint(x, apt[i].y));
    }
    return sub;
}

// Whether a point lies inside the ellipse that fits the box.
struct EllipseShape {
    double cx, cy, a, b;
    EllipseShape(double l, double t, double r, double bottom)
        : cx((l + r) / 2), cy((t + bottom) / 2), a((r - l) / 2), b((bottom - t) / 2) {}
    // The x interval inside at height yc; false when the row misses it.
    bool Row(double yc, double& x0, double& x1) const {
        if (a <= 0 || b <= 0) {
            return false;
        }
        const double d = 1 - ((yc - cy) * (yc - cy)) / (b * b);
        if (d <= 0) {
            return false;
        }
        const double half = a * std::sqrt(d);
        x0 = cx - half;
        x1 = cx + half;
        return true;
    }
};

// A styled pen's ring round an ellipse: each marked pixel a dash's or a
// gap's by its distance along the ellipse, counter-clockwise on the page
// from its rightmost point (the arc length by the angle's share of
// Ramanujan's perimeter).
void DashRing(Marks& m, const EllipseShape& e, const std::vector<int>& style) {
    constexpr double kPi = 3.14159265358979323846;
    const double h = ((e.a - e.b) * (e.a - e.b)) / std::max(1e-9, (e.a + e.b) * (e.a + e.b));
    const double perimeter = kPi * (e.a + e.b) * (1 + 3 * h / (10 + std::sqrt(4 - 3 * h)));
    int64_t period = 0;
    for (int v : style) {
        period += v;
    }
    for (int32_t y = m.y0; y < m.y1; ++y) {
        for (int32_t x = m.x0; x < m.x1; ++x) {
            if (!m.Marked(x, y) || e.a <= 0 || e.b <= 0) {
                continue;
            }
            double angle = std::atan2(-(y + 0.5 - e.cy) / e.b, (x + 0.5 - e.cx) / e.a);
            if (angle < 0) {
                angle += 2 * kPi;
            }
            int64_t at = int64_t(angle / (2 * kPi) * perimeter) % period;
            size_t i = 0;
            while (at >= style[i]) {
                at -= style[i++];
            }
            m.on[size_t(y - m.y0) * size_t(m.x1 - m.x0) + size_t(x - m.x0)] = i % 2 == 0 ? kPen : kGap;
        }
    }
}

} // namespace

BOOL WINAPI Ellipse(HDC hdc, int left, int top, int right, int bottom) {
    if (OutOfRange(hdc, {left, top, right, bottom})) {
        return FALSE;
    }
    if (AddToPath(hdc, vast::gdi::EllipseOutline(left, top, right, bottom))) {
        return TRUE;
    }
    if (auto p = PrinterOf(hdc)) {
        return PrinterShape(hdc, *p, FrameOutline(hdc, left, top, right, bottom, vast::gdi::EllipseOutline),
                            PO_ELLIPSE, true);
    }
    return Draw(hdc, [&](const Canvas& canvas) {
        const Tools t = ToolsOf(canvas);
        const RECT d = DeviceRect(canvas, left, top, right, bottom);
        const EllipseShape outer(d.left, d.top, d.right, d.bottom);
        const bool centred = t.Centred() && FitsPath({d.left, d.top, d.right, d.bottom});
        Marks marks = BoxMarks(canvas, d.left, d.top, d.right, d.bottom, centred ? t.width : 0);
        if (centred) {
            MarkWide(marks, vast::gdi::EllipseOutline(d.left, d.top, d.right, d.bottom), t.width);
        } else if (t.pen != nullptr) {
            const double w = t.width;
            const EllipseShape inner(d.left + w, d.top + w, d.right - w, d.bottom - w);
            for (int32_t y = marks.y0; y < marks.y1; ++y) {
                double o0, o1, i0, i1;
                if (!outer.Row(y + 0.5, o0, o1)) {
                    continue;
                }
                const bool hole = inner.Row(y + 0.5, i0, i1);
                for (int32_t x = marks.x0; x < marks.x1; ++x) {
                    const double xc = x + 0.5;
                    if (xc >= o0 && xc < o1 && !(hole && xc >= i0 && xc < i1)) {
                        marks.Set(x, y);
                    }
                }
            }
        }
        if (t.style != nullptr) {
            DashRing(marks, outer, *t.style);
        }
        const Coverage cover = [&](int32_t y, std::vector<std::pair<double, double>>& out) {
            double x0, x1;
            if (outer.Row(y + 0.5, x0, x1)) {
                out.emplace_back(x0, x1);
            }
        };
        PaintFigure(canvas, cover, marks, t.brush.get(), t.pen.get(), t.gap.get());
        return TRUE;
    });
}

BOOL WINAPI Polygon(HDC hdc, const POINT* apt, int cpt) {
    if (apt == nullptr || cpt < 2) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (OutOfRange(hdc, apt, cpt)) {
        return FALSE;
    }
    if (AddToPath(hdc, {PointsOutline(apt, cpt, true)})) {
        return TRUE;
    }
    if (auto p = PrinterOf(hdc)) {
        return PrinterShape(hdc, *p, {PointsOutline(apt, cpt, true)}, 0, true);
    }
    return Draw(hdc, [&](const Canvas& canvas) {
        const Tools t = ToolsOf(canvas);
        std::vector<std::pair<int64_t, int64_t>> pts;
        Marks marks = PointMarks(canvas, apt, cpt, t.width, pts);
        if (t.Wide() && FitsPath(Coordinates(pts))) {
            MarkWide(marks, {DevicePath(canvas, apt, cpt, true)}, t.width);
        } else if (t.pen != nullptr) {
            MarkEdges(marks, t, pts, true);
        }
        // Even-odd crossings of the row's pixel centres.
        const Coverage cover = [&](int32_t y, std::vector<std::pair<double, double>>& out) {
            const double yc = y + 0.5;
            std::vector<double> xs;
            for (size_t i = 0; i < pts.size(); ++i) {
                const auto& [xa, ya] = pts[i];
                const auto& [xb, yb] = pts[(i + 1) % pts.size()];
                if ((ya <= yc) != (yb <= yc)) {
                    xs.push_back(double(xa) + (yc - double(ya)) * double(xb - xa) / double(yb - ya));
                }
            }
            std::sort(xs.begin(), xs.end());
            for (size_t i = 0; i + 1 < xs.size(); i += 2) {
                out.emplace_back(xs[i], xs[i + 1]);
            }
        };
        PaintFigure(canvas, cover, marks, t.brush.get(), t.pen.get(), t.gap.get());
        return TRUE;
    });
}

BOOL WINAPI Polyline(HDC hdc, const POINT* apt, int cpt) {
    if (apt == nullptr || cpt < 2) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (OutOfRange(hdc, apt, cpt)) {
        return FALSE;
    }
    if (AddToPath(hdc, {PointsOutline(apt, cpt, false)})) {
        return TRUE;
    }
    if (auto p = PrinterOf(hdc)) {
        return PrinterShape(hdc, *p, {PointsOutline(apt, cpt, false)}, 0, false);
    }
    return Draw(hdc, [&](const Canvas& canvas) {
        const Tools t = ToolsOf(canvas);
        if (t.pen == nullptr) {
            return TRUE;
        }
        std::vector<std::pair<int64_t, int64_t>> pts;
        Marks marks = PointMarks(canvas, apt, cpt, t.width, pts);
        if (t.Wide() && FitsPath(Coordinates(pts))) {
            MarkWide(marks, {DevicePath(canvas, apt, cpt, false)}, t.width);
        } else {
            MarkEdges(marks, t, pts, false);
        }
        const Coverage none = [](int32_t, std::vector<std::pair<double, double>>&) {};
        PaintFigure(canvas, none, marks, nullptr, t.pen.get(), t.gap.get());
        return TRUE;
    });
}

BOOL WINAPI PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
    const uint8_t code = uint8_t(rop >> 16);
    if (((code >> 2) & 0x33) != (code & 0x33)) { // the operation reads a source
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (auto p = PrinterOf(hdc)) {
        if (OutOfRange(hdc, {x, y, int64_t(x) + w, int64_t(y) + h})) {
            return FALSE;
        }
        return PrinterTransfer(hdc, *p, RECTL{x, y, LONG(int64_t(x) + w), LONG(int64_t(y) + h)},
                               nullptr, rop);
    }
    return Draw(hdc, [&](const Canvas& canvas) {
        Transfer t;
        t.x = x, t.y = y, t.w = w, t.h = h;
        t.rop = code;
        return RunTransfer(canvas, t) ? TRUE : FALSE;
    });
}
