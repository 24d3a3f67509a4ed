// Drawing on a printer DC: the DC's pen, brush, font, colours and clip as
// the DDI's objects (vast/gdi_host.h), handed to the driver's hooked
// drawing functions; and the shapes GDI hands a driver.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "printer.h"
#include "win32/error.h"
#include "win32/spool.h"

namespace vast::gdi {
namespace {

// The control-point distance of a quarter ellipse drawn as one Bezier curve.
constexpr double kKappa = 0.5522847498;
constexpr double kPi = 3.14159265358979323846;

} // namespace

POINTFIX FixPoint(double x, double y) {
    return POINTFIX{LONG(std::lround(x * 16)), LONG(std::lround(y * 16))};
}

std::vector<SubPath> RectangleOutline(double left, double top, double right, double bottom) {
    return {SubPath{PD_CLOSEFIGURE,
                    {FixPoint(left, top), FixPoint(right, top), FixPoint(right, bottom),
                     FixPoint(left, bottom)}}};
}

std::vector<SubPath> EllipseOutline(double left, double top, double right, double bottom) {
    const double cx = (left + right) / 2, cy = (top + bottom) / 2;
    const double rx = (right - left) / 2, ry = (bottom - top) / 2;
    const double kx = rx * kKappa, ky = ry * kKappa;
    return {SubPath{PD_BEZIERS | PD_CLOSEFIGURE,
                    {FixPoint(right, cy), FixPoint(right, cy + ky), FixPoint(cx + kx, bottom),
                     FixPoint(cx, bottom), FixPoint(cx - kx, bottom), FixPoint(left, cy + ky),
                     FixPoint(left, cy), FixPoint(left, cy - ky), FixPoint(cx - kx, top),
                     FixPoint(cx, top), FixPoint(cx + kx, top), FixPoint(right, cy - ky),
                     FixPoint(right, cy)}}};
}

std::vector<SubPath> EllipsePolygon(double left, double top, double right, double bottom,
                                    unsigned points) {
    const double cx = (left + right) / 2, cy = (top + bottom) / 2;
    const double rx = (right - left) / 2, ry = (bottom - top) / 2;
    const unsigned n = std::max(points, 3u);
    std::vector<POINTFIX> corners;
    corners.reserve(n);
    for (unsigned i = 0; i < n; ++i) {
        const double a = 2 * kPi * i / n;
        corners.push_back(FixPoint(cx + rx * std::cos(a), cy + ry * std::sin(a)));
    }
    return {SubPath{PD_CLOSEFIGURE, std::move(corners)}};
}

std::vector<BYTE> HatchBits(ULONG style) {
    std::vector<BYTE> rows(8 * 4, 0xFF);
    for (int y = 0; y < 8; ++y) {
        BYTE ink = 0;
        for (int x = 0; x < 8; ++x) {
            const bool h = y == 0, v = x == 0, f = x == y, b = x == 7 - y;
            const bool on = style == HS_HORIZONTAL ? h
                            : style == HS_VERTICAL ? v
                            : style == HS_FDIAGONAL ? f
                            : style == HS_BDIAGONAL ? b
                            : style == HS_CROSS     ? h || v
                                                    : f || b;
            if (on) {
                ink |= BYTE(0x80 >> x);
            }
        }
        rows[size_t(y) * 4] = BYTE(~ink);
    }
    return rows;
}

} // namespace vast::gdi

namespace vast::platform {
namespace {

namespace g = vast::gdi;

// What a drawing call takes of its DC, copied under GdiLock.
struct Snapshot {
    bool pen = false;
    UINT penStyle = PS_SOLID;
    int penWidth = 1;
    COLORREF penColour = 0;
    bool brush = false;
    UINT brushStyle = BS_SOLID;
    int hatch = 0;
    COLORREF brushColour = 0;
    BltSource pattern; // a pattern brush's pixels as colours
    COLORREF textColour = 0;
    COLORREF bkColour = 0;
    int bkMode = OPAQUE;
    int rop2 = R2_COPYPEN;
    UINT textAlign = 0;
    LOGFONTW font{};
    bool clipped = false;
    std::vector<RECT> clip;
    int dpi = 96;
};

// `brush`, when given, stands for the DC's own (FillRect's).
bool Snap(HDC hdc, Snapshot& s, HBRUSH brush = nullptr) {
    auto dc = ContextOf(hdc);
    if (dc == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    std::lock_guard<std::mutex> lock(GdiLock());
    const DcState& st = dc->state;
    const PixelFormat any;
    if (auto p = ObjectOf<Pen>(st.pen, GdiType::Pen); p != nullptr && p->style != PS_NULL) {
        s.pen = true;
        s.penStyle = p->style;
        s.penWidth = p->width;
        s.penColour = ResolveColour(*dc, p->colour, DisplayFormat());
    }
    if (auto b = ObjectOf<Brush>(brush != nullptr ? brush : st.brush, GdiType::Brush);
        b != nullptr && b->style != BS_NULL) {
        s.brush = true;
        s.brushStyle = b->style;
        s.hatch = b->hatch;
        s.brushColour = ResolveColour(*dc, b->colour, DisplayFormat());
        if (b->pattern != nullptr) {
            // A monochrome pattern paints its 0 bits in the text colour and
            // its 1 bits in the background colour.
            const Bitmap& bits = *b->pattern;
            const Surface view = ViewOf(*b->pattern);
            const COLORREF fore = ResolveColour(*dc, st.textColor, DisplayFormat());
            const COLORREF back = ResolveColour(*dc, st.bkColor, DisplayFormat());
            s.pattern.width = bits.width, s.pattern.height = bits.height;
            for (int32_t y = 0; y < bits.height; ++y) {
                for (int32_t x = 0; x < bits.width; ++x) {
                    const uint32_t v = ReadPixel(view.Row(y), bits.format.bitCount, x);
                    s.pattern.pixels.push_back(bits.format.monochrome ? (v ? back : fore)
                                                                      : ColourOf(bits.format, v));
                }
            }
        }
    }
    s.textColour = ResolveColour(*dc, st.textColor, DisplayFormat());
    s.bkColour = ResolveColour(*dc, st.bkColor, DisplayFormat());
    s.bkMode = st.bkMode;
    s.rop2 = st.rop2;
    s.textAlign = st.textAlign;
    if (auto f = handles::Get<GdiObject>(st.font, ObjectKind())) {
        // A stock font's record (GetObject's) is not the one it is realised
        // from: no simulation follows it, its face is chosen by its weight.
        if (f->stock || !FontLogFont(*f, s.font)) {
            s.font = LOGFONTW{};
        }
    }
    s.clipped = st.clipped;
    s.clip = st.clip;
    s.dpi = dc->caps.dpiY;
    return true;
}

// A plain colour as the device's palette holds colours: a PAL_RGB device
// takes red in the least significant byte, as a COLORREF holds it; a
// PAL_BGR device blue, as a 24-bit DIB's pixel reads (0x00rrggbb).
ULONG DeviceColour(const PrinterDevice& p, COLORREF rgb) {
    if (g::GetPaletteMode(p.session.DevInfo().hpalDefault) == PAL_BGR) {
        return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
    }
    return rgb & 0x00FFFFFF;
}

// The objects of one call, given back whatever happens.
struct Objects {
    PATHOBJ* path = nullptr;
    CLIPOBJ* clip = nullptr;
    BRUSHOBJ* fill = nullptr;
    BRUSHOBJ* ink = nullptr;
    BRUSHOBJ* opaque = nullptr;
    SURFOBJ* pattern = nullptr; // the brush's
    XLATEOBJ* xlate = nullptr;
    SURFOBJ* source = nullptr; // a transfer's
    XLATEOBJ* sourceXlate = nullptr;
    XFORMOBJ* xform = nullptr;
    FONTOBJ* font = nullptr;
    STROBJ* string = nullptr;
    ~Objects() {
        g::DeleteString(string);
        g::DeleteFont(font);
        if (path != nullptr) {
            EngDeletePath(path);
        }
        g::DeleteClip(clip);
        g::DeleteBrush(fill);
        g::DeleteBrush(ink);
        g::DeleteBrush(opaque);
        g::DeleteXlate(xlate);
        g::DeleteBitmap(pattern);
        g::DeleteXlate(sourceXlate);
        g::DeleteBitmap(source);
        g::DeleteXform(xform);
    }
};

// The DC's clip: trivial (with `bounds`), one rectangle, or a region of
// its rectangles. Each rectangle is cut to the device's surface first: a
// clip reaching past the 28.4 range would wrap in its outline. False when
// the clip leaves nothing visible.
bool MakeClip(const Snapshot& s, const PrinterDevice& p, RECTL bounds, Objects& o) {
    if (!s.clipped) {
        o.clip = g::NewClip(DC_TRIVIAL, bounds);
        return true;
    }
    const GDIINFO& gi = p.session.GdiInfo();
    const LONG width = LONG(std::min<int64_t>(gi.ulHorzRes, kDeviceMax));
    const LONG height = LONG(std::min<int64_t>(gi.ulVertRes, kDeviceMax));
    std::vector<RECT> rects;
    for (const RECT& r : s.clip) {
        const RECT c{std::max<LONG>(r.left, 0), std::max<LONG>(r.top, 0),
                     std::min(r.right, width), std::min(r.bottom, height)};
        if (c.left < c.right && c.top < c.bottom) {
            rects.push_back(c);
        }
    }
    if (rects.empty()) {
        return false;
    }
    auto rectl = [](const RECT& r) { return RECTL{r.left, r.top, r.right, r.bottom}; };
    if (rects.size() == 1) {
        o.clip = g::NewClip(DC_RECT, rectl(rects[0]));
        return true;
    }
    RECTL b = rectl(rects[0]);
    std::vector<g::SubPath> region;
    for (const RECT& r : rects) {
        b = RECTL{std::min(b.left, r.left), std::min(b.top, r.top), std::max(b.right, r.right),
                  std::max(b.bottom, r.bottom)};
        auto outline = g::RectangleOutline(r.left, r.top, r.right, r.bottom);
        region.insert(region.end(), outline.begin(), outline.end());
    }
    o.clip = g::NewClip(DC_COMPLEX, b, region);
    return true;
}

// Whether a drawing call may reach the driver: only inside a document
// (between its pages too: the interface library draws a sheet's last stamp
// at the document's end with no page open). Outside one the call fails
// with ERROR_SPL_NO_STARTDOC, as a driver has no job to draw into.
bool Drawable(const PrinterDevice& p) {
    if (p.Surface() == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (!p.session.Document()) {
        SetLastError(ERROR_SPL_NO_STARTDOC);
        return false;
    }
    return true;
}

// A 24-bit top-down surface of plain colours.
SURFOBJ* ColourSurface(const BltSource& source) {
    SURFOBJ* so = g::NewBitmap(SIZEL{source.width, source.height}, BMF_24BPP, true);
    for (int32_t y = 0; so != nullptr && y < source.height; ++y) {
        BYTE* row = g::BitmapRow(so, y);
        for (int32_t x = 0; x < source.width; ++x) {
            const COLORREF c = source.pixels[size_t(y) * size_t(source.width) + size_t(x)];
            row[3 * x] = BYTE(c >> 16);
            row[3 * x + 1] = BYTE(c >> 8);
            row[3 * x + 2] = BYTE(c);
        }
    }
    return so;
}

// A 24-bit pixel reads as 0x00rrggbb; the device takes its own order.
XLATEOBJ* ColourXlate(const PrinterDevice& p) {
    return g::NewXlateMap([&p](ULONG c) {
        return DeviceColour(p, COLORREF(((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF)));
    });
}

ULONG BitmapFormat(int bitCount) {
    switch (bitCount) {
    case 1:
        return BMF_1BPP;
    case 4:
        return BMF_4BPP;
    case 8:
        return BMF_8BPP;
    case 16:
        return BMF_16BPP;
    case 24:
        return BMF_24BPP;
    default:
        return BMF_32BPP;
    }
}

// A blt's image as a top-down bitmap of its own format, and its
// translation to the device's colours: a table for 8 bits or fewer, the
// 24-bit rule for 8-8-8 pixels, the masks' rule for the others.
SURFOBJ* ImageSurface(const BltImage& image) {
    SURFOBJ* so = g::NewBitmap(SIZEL{image.width, image.height}, BitmapFormat(image.format.bitCount),
                               true);
    const size_t bytes = size_t(DibStride(uint64_t(image.width), image.format.bitCount));
    for (int32_t y = 0; so != nullptr && y < image.height; ++y) {
        std::memcpy(g::BitmapRow(so, y), image.bits.data() + size_t(y) * image.stride, bytes);
    }
    return so;
}

XLATEOBJ* ImageXlate(const PrinterDevice& p, const BltImage& image) {
    const PixelFormat& f = image.format;
    if (f.bitCount <= 8) {
        std::vector<ULONG> table;
        for (COLORREF c : image.colours) {
            table.push_back(DeviceColour(p, c));
        }
        return g::NewXlate(table);
    }
    const bool plain = f.bitCount == 24 ||
                       (f.bitCount == 32 && f.masks[0] == 0xFF0000 && f.masks[1] == 0xFF00 && f.masks[2] == 0xFF);
    if (plain) {
        return ColourXlate(p);
    }
    return g::NewXlateMap([&p, f](ULONG v) { return DeviceColour(p, ColourOf(f, v)); }, PAL_BITFIELDS);
}

// The DC's brush: solid, or a hatch or pattern the driver realises; null
// with ERROR_NOT_SUPPORTED when the driver realises no brushes.
BRUSHOBJ* MakeBrush(PrinterDevice& p, const Snapshot& s, Objects& o) {
    if (s.brushStyle == BS_SOLID) {
        return g::NewSolidBrush(DeviceColour(p, s.brushColour));
    }
    if (s.brushStyle == BS_HATCHED && p.Drv().realizeBrush != nullptr) {
        o.pattern = g::NewBitmap(SIZEL{8, 8}, BMF_1BPP, true);
        const std::vector<BYTE> bits = g::HatchBits(ULONG(s.hatch));
        for (LONG y = 0; y < 8; ++y) {
            g::BitmapRow(o.pattern, y)[0] = bits[size_t(y) * 4];
        }
        // Colour 0, the lines (the pattern's 0 bits), is the brush's own;
        // colour 1, the paper between them, the background colour.
        o.xlate = g::NewXlate({DeviceColour(p, s.brushColour), DeviceColour(p, s.bkColour)});
        return g::NewPatternBrush(p.Drv().realizeBrush, p.Surface(), o.pattern, o.xlate,
                                  ULONG(s.hatch));
    }
    if (s.pattern.width > 0 && p.Drv().realizeBrush != nullptr) {
        o.pattern = ColourSurface(s.pattern);
        o.xlate = ColourXlate(p);
        return g::NewPatternBrush(p.Drv().realizeBrush, p.Surface(), o.pattern, o.xlate,
                                  HS_DDI_MAX);
    }
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
}

// The dash styles of cosmetic pens in style units (the driver scales a
// unit to about a millimetre): dash, gap, dot, ...
const std::vector<LONG>& DashesOf(UINT style) {
    static const std::vector<LONG> kNone, kDash = {3, 1}, kDot = {1, 1}, kDashDot = {3, 1, 1, 1},
                                          kDashDotDot = {3, 1, 1, 1, 1, 1};
    switch (style) {
    case PS_DASH:
        return kDash;
    case PS_DOT:
        return kDot;
    case PS_DASHDOT:
        return kDashDot;
    case PS_DASHDOTDOT:
        return kDashDotDot;
    default:
        return kNone;
    }
}

// The pen's line: one pixel wide and cosmetic (dashed by its style, the
// dashes in `style`), or geometric with round ends and joins (solid, as
// GDI draws wide pens of any dash style).
LINEATTRS LineOf(const Snapshot& s, std::vector<FLOAT_LONG>& style) {
    LINEATTRS a{};
    if (s.penWidth > 1) {
        a.fl = LA_GEOMETRIC;
        a.iJoin = JOIN_ROUND;
        a.iEndCap = ENDCAP_ROUND;
        a.elWidth.e = float(s.penWidth);
        a.eMiterLimit = 10;
    } else {
        a.elWidth.l = 1;
        for (LONG dash : DashesOf(s.penStyle)) {
            FLOAT_LONG unit{};
            unit.l = dash;
            style.push_back(unit);
        }
        if (!style.empty()) {
            a.fl = LA_STYLED;
            a.cstyle = ULONG(style.size());
            a.pstyle = style.data();
        }
    }
    return a;
}

MIX MixOf(const Snapshot& s, bool transparentBack = false) {
    return MIX(((transparentBack ? R2_NOP : s.rop2) << 8) | s.rop2);
}

} // namespace

namespace {

// A driver's answer to a drawing call: done, declined (FALSE: GDI is to
// draw it in simpler calls) or failed (DDI_ERROR, the error set).
enum class Answer { Done, Declined, Failed };

Answer AnswerOf(BOOL answer) {
    return answer == FALSE ? Answer::Declined : ULONG(answer) == DDI_ERROR ? Answer::Failed : Answer::Done;
}

// What a drawing call answers its caller for the driver's last answer
// (never DDI_ERROR itself).
BOOL Result(Answer a) {
    return a == Answer::Done ? TRUE : FALSE;
}
BOOL Result(BOOL driverAnswer) {
    return Result(AnswerOf(driverAnswer));
}

bool HasCurves(const std::vector<g::SubPath>& path) {
    for (const g::SubPath& sub : path) {
        if (sub.flags & PD_BEZIERS) {
            return true;
        }
    }
    return false;
}

// The raster operation of a binary one (R2_*): its two bits of pen and
// destination widened to the three of pattern, source and destination.
BYTE Rop3Of(int rop2) {
    const int v = (rop2 - 1) & 15;
    return BYTE(((v >> 2) * 5) << 4 | (v & 3) * 5);
}

// A drawing call on the printer's surface, its objects shared by the
// simpler calls GDI makes when the driver declines one.
struct ShapeCall {
    PrinterDevice& p;
    const Snapshot& s;
    Objects& o;
    FLONG fl = 0; // the shape's own path's flags (PO_ELLIPSE)
    bool transparentHatch = false;

    const vast::gdi::DriverEntries& Drv() const { return p.Drv(); }

    // Fills a path with a brush: DrvFillPath; declined, again with its
    // curves made lines; declined again, GDI paints the path's pixels
    // itself, which on a device surface is DrvBitBlt of the brush clipped
    // to them.
    Answer Fill(const std::vector<g::SubPath>& path, BRUSHOBJ* brush, MIX mix, FLONG mode) {
        POINTL origin{0, 0};
        Answer a = Answer::Declined;
        if (Drv().fillPath != nullptr) {
            a = FillOnce(path, fl, brush, mix, mode);
            if (a == Answer::Declined && HasCurves(path)) {
                a = FillOnce(FlatOutline(path), 0, brush, mix, mode);
            }
        }
        if (a != Answer::Declined || Drv().bitBlt == nullptr) {
            return a;
        }
        const GDIINFO& gi = p.session.GdiInfo();
        RECT scan{0, 0, LONG(gi.ulHorzRes), LONG(gi.ulVertRes)};
        if (s.clipped) {
            // Only the rows and columns the clip can show are scanned.
            const RECT box = RegionBox(s.clip);
            scan = RECT{std::max(scan.left, box.left), std::max(scan.top, box.top),
                        std::min(scan.right, box.right), std::min(scan.bottom, box.bottom)};
            if (scan.left >= scan.right || scan.top >= scan.bottom) {
                return Answer::Done;
            }
        }
        // One scan of the whole path by its fill mode (a widened stroke's
        // overlapping pieces by the non-zero rule).
        std::vector<RECT> pixels = PathRegion(path, scan, mode == FP_WINDINGMODE);
        if (s.clipped) {
            pixels = CombineRects(pixels, s.clip, RGN_AND);
        }
        if (pixels.empty()) {
            return Answer::Done;
        }
        RECTL bounds{pixels[0].left, pixels[0].top, pixels[0].right, pixels[0].bottom};
        std::vector<g::SubPath> region;
        for (const RECT& r : pixels) {
            bounds = RECTL{std::min(bounds.left, r.left), std::min(bounds.top, r.top),
                           std::max(bounds.right, r.right), std::max(bounds.bottom, r.bottom)};
            auto outline = g::RectangleOutline(r.left, r.top, r.right, r.bottom);
            region.insert(region.end(), outline.begin(), outline.end());
        }
        CLIPOBJ* clip = g::NewClip(DC_COMPLEX, bounds, region);
        const ROP4 rop4 = ROP4(Rop3Of(int((mix >> 8) & 0xFF)) << 8 | Rop3Of(int(mix & 0xFF)));
        a = AnswerOf(Drv().bitBlt(p.Surface(), nullptr, nullptr, clip, nullptr, &bounds, nullptr,
                                  nullptr, brush, &origin, rop4));
        g::DeleteClip(clip);
        return a;
    }
    Answer FillOnce(const std::vector<g::SubPath>& path, FLONG flags, BRUSHOBJ* brush, MIX mix,
                    FLONG mode) {
        POINTL origin{0, 0};
        PATHOBJ* po = g::NewPath(path, flags);
        const Answer a = AnswerOf(Drv().fillPath(p.Surface(), po, o.clip, brush, &origin, mix, mode));
        EngDeletePath(po);
        return a;
    }

    // Strokes a path with the pen: DrvStrokePath; declined, again with its
    // curves made lines; declined again, the lines widened by the pen
    // (a cosmetic pen by one pixel) and filled. Under OPAQUE a styled
    // line's gaps take the background colour: the path is stroked solid in
    // that colour first, the dashes over it.
    Answer Stroke(const std::vector<g::SubPath>& path, LINEATTRS& line) {
        if ((line.fl & LA_STYLED) && s.bkMode == OPAQUE) {
            if (o.opaque == nullptr) {
                o.opaque = g::NewSolidBrush(DeviceColour(p, s.bkColour));
            }
            LINEATTRS solid{};
            solid.elWidth.l = 1;
            const FLONG shape = fl;
            const Answer gaps = StrokeWith(path, solid, o.opaque);
            fl = shape;
            if (gaps != Answer::Done) {
                return gaps;
            }
        }
        return StrokeWith(path, line, o.ink);
    }
    Answer StrokeWith(const std::vector<g::SubPath>& path, LINEATTRS& line, BRUSHOBJ* brush) {
        Answer a = Answer::Declined;
        const std::vector<g::SubPath> flat = HasCurves(path) ? FlatOutline(path) : path;
        if (Drv().strokePath != nullptr) {
            a = StrokeOnce(path, fl, line, brush);
            if (a == Answer::Declined && HasCurves(path)) {
                a = StrokeOnce(flat, 0, line, brush);
            }
        }
        if (a != Answer::Declined) {
            return a;
        }
        const double width = (line.fl & LA_GEOMETRIC) ? double(line.elWidth.e) : 1.0;
        fl = 0;
        return Fill(Widened(flat, width), brush, MixOf(s), FP_WINDINGMODE);
    }
    Answer StrokeOnce(const std::vector<g::SubPath>& path, FLONG flags, LINEATTRS& line,
                      BRUSHOBJ* brush) {
        POINTL origin{0, 0};
        PATHOBJ* po = g::NewPath(path, flags);
        const Answer a = AnswerOf(
            Drv().strokePath(p.Surface(), po, o.clip, o.xform, brush, &origin, &line, MixOf(s)));
        EngDeletePath(po);
        return a;
    }
};

} // namespace

BOOL PrinterShape(HDC hdc, PrinterDevice& p, const std::vector<g::SubPath>& outline, FLONG fl,
                  bool fill, bool stroke) {
    Snapshot s;
    if (!Drawable(p) || !Snap(hdc, s)) {
        return FALSE;
    }
    fill = fill && s.brush;
    s.pen = s.pen && stroke;
    if (!fill && !s.pen) {
        return TRUE;
    }
    Objects o;
    if (!MakeClip(s, p, RECTL{0, 0, 0, 0}, o)) {
        return TRUE;
    }
    o.path = g::NewPath(outline, fl);
    if (fill && (o.fill = MakeBrush(p, s, o)) == nullptr) {
        return FALSE;
    }
    ShapeCall call{p, s, o};
    call.fl = fl;
    call.transparentHatch = s.brushStyle == BS_HATCHED && s.bkMode == TRANSPARENT;
    const MIX fillMix = MixOf(s, call.transparentHatch);
    POINTL origin{0, 0};
    if (!s.pen) {
        return Result(call.Fill(outline, o.fill, fillMix, FP_ALTERNATEMODE));
    }
    std::vector<FLOAT_LONG> style;
    LINEATTRS line = LineOf(s, style);
    o.ink = g::NewSolidBrush(DeviceColour(p, s.penColour));
    o.xform = g::NewXform(XFORML{1, 0, 0, 1, 0, 0});
    if (!fill) {
        return Result(call.Stroke(outline, line));
    }
    // Stroked and filled at once; declined, again with the curves made
    // lines; declined again, filled and then stroked apart.
    Answer a = Answer::Declined;
    std::vector<g::SubPath> path = outline;
    // A styled line with its gaps painted is stroked apart from the fill.
    const bool gaps = (line.fl & LA_STYLED) && s.bkMode == OPAQUE;
    if (p.Drv().strokeAndFillPath != nullptr && !gaps) {
        a = AnswerOf(p.Drv().strokeAndFillPath(p.Surface(), o.path, o.clip, o.xform, o.ink, &line,
                                               o.fill, &origin, fillMix, FP_ALTERNATEMODE));
        if (a == Answer::Declined && HasCurves(outline)) {
            path = FlatOutline(outline);
            PATHOBJ* flat = g::NewPath(path);
            a = AnswerOf(p.Drv().strokeAndFillPath(p.Surface(), flat, o.clip, o.xform, o.ink, &line,
                                                   o.fill, &origin, fillMix, FP_ALTERNATEMODE));
            EngDeletePath(flat);
        }
    }
    if (a != Answer::Declined) {
        return Result(a);
    }
    call.fl = path.size() == outline.size() && !HasCurves(outline) ? fl : 0;
    a = call.Fill(path, o.fill, fillMix, FP_ALTERNATEMODE);
    if (a == Answer::Done) {
        a = call.Stroke(path, line);
    }
    return Result(a);
}

BltImage ImageOf(const Surface& view, int64_t x0, int64_t y0, int32_t width, int32_t height,
                 COLORREF text, COLORREF back) {
    BltImage image;
    image.format = *view.format;
    if (width <= 0 || height <= 0) {
        return image; // an empty rectangle: no pixels, and a transfer of it draws nothing
    }
    image.width = width, image.height = height;
    const int bits = image.format.bitCount;
    image.stride = size_t(DibStride(uint64_t(width), bits));
    image.bits.assign(image.stride * size_t(height), 0);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* from = view.Row(int32_t(y0 + y));
        uint8_t* to = image.bits.data() + size_t(y) * image.stride;
        if (bits >= 8) {
            std::memcpy(to, from + size_t(x0) * size_t(bits / 8), size_t(width) * size_t(bits / 8));
            continue;
        }
        for (int32_t x = 0; x < width; ++x) {
            WritePixel(to, bits, x, ReadPixel(from, bits, int32_t(x0 + x)));
        }
    }
    if (bits <= 8) {
        for (uint32_t v = 0; v < (1u << bits); ++v) {
            image.colours.push_back(image.format.monochrome ? (v == 0 ? text : back)
                                                            : ColourOf(image.format, v));
        }
    }
    return image;
}

BOOL PrinterTransfer(HDC hdc, PrinterDevice& p, RECTL target, const BltImage* source, DWORD rop,
                     HBRUSH brush) {
    Snapshot s;
    if (!Drawable(p) || !Snap(hdc, s, brush)) {
        return FALSE;
    }
    const RECTL bounds{std::min(target.left, target.right), std::min(target.top, target.bottom),
                       std::max(target.left, target.right), std::max(target.top, target.bottom)};
    if (bounds.left == bounds.right || bounds.top == bounds.bottom ||
        (source != nullptr && (source->width <= 0 || source->height <= 0))) {
        return TRUE;
    }
    const BYTE rop3 = BYTE(rop >> 16);
    const bool usesPattern = ((rop3 >> 4) & 0x0F) != (rop3 & 0x0F);
    // A hatch under TRANSPARENT leaves what lies between its lines: the
    // ROP4's background half (where the hatch has no line) keeps the
    // destination, as a transparent hatch does in every fill.
    const bool transparentHatch =
        usesPattern && s.brush && s.brushStyle == BS_HATCHED && s.bkMode == TRANSPARENT;
    const ROP4 rop4 = ROP4(((transparentHatch ? 0xAA : rop3) << 8) | rop3);
    if (usesPattern && !s.brush && source == nullptr) {
        return TRUE; // a null brush paints nothing
    }
    Objects o;
    if (!MakeClip(s, p, bounds, o)) {
        return TRUE;
    }
    if (usesPattern && s.brush && (o.fill = MakeBrush(p, s, o)) == nullptr) {
        return FALSE;
    }
    POINTL from{0, 0}, origin{0, 0};
    const bool stretched = source != nullptr && (target.right - target.left != source->width ||
                                                 target.bottom - target.top != source->height);
    if (source != nullptr) {
        o.source = ImageSurface(*source);
        o.sourceXlate = ImageXlate(p, *source);
    }
    if (!stretched) {
        if (p.Drv().bitBlt == nullptr) {
            SetLastError(ERROR_NOT_SUPPORTED);
            return FALSE;
        }
        RECTL at = bounds;
        return Result(p.Drv().bitBlt(p.Surface(), o.source, nullptr, o.clip, o.sourceXlate, &at,
                                     source != nullptr ? &from : nullptr, nullptr, o.fill, &origin,
                                     rop4));
    }
    RECTL whole{0, 0, source->width, source->height};
    if (rop == SRCCOPY && p.Drv().stretchBlt != nullptr) {
        return Result(p.Drv().stretchBlt(p.Surface(), o.source, nullptr, o.clip, o.sourceXlate,
                                         nullptr, &origin, &target, &whole, nullptr, COLORONCOLOR));
    }
    if (p.Drv().stretchBltRop == nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    return Result(p.Drv().stretchBltRop(p.Surface(), o.source, nullptr, o.clip, o.sourceXlate,
                                        nullptr, &origin, &target, &whole, nullptr, COLORONCOLOR,
                                        o.fill, rop4));
}

BOOL PrinterTextOut(HDC hdc, PrinterDevice& p, int x, int y, const std::u16string& text,
                    const INT* dx) {
    const int64_t at[2] = {x, y};
    if (OutOfDeviceRange(hdc, at, 2)) {
        return FALSE;
    }
    Snapshot s;
    if (!Drawable(p) || !Snap(hdc, s)) {
        return FALSE;
    }
    if (text.empty()) {
        return TRUE;
    }
    if (p.Drv().textOut == nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    // The font as the DC realised it: the file, size and cell its measuring
    // (GetTextExtentPoint32W, DrawTextW) takes, so that a line lands where
    // its measured box lies. A positive height is the cell's, a negative one
    // the em's; a width scales across. A stock font is its face at Windows'
    // cell height scaled to the device's resolution; a DC whose font has no
    // face at all draws DejaVu Sans at 12 points.
    TextLayout layout;
    auto dc = ContextOf(hdc);
    const bool realised = dc != nullptr && LayoutText(*dc, text, &layout);
    if (!realised) {
        layout = TextLayout{};
        layout.file = g::FontFile("DejaVu Sans");
        layout.emX = layout.emY = 12.0 * s.dpi / 72;
    }
    if (layout.file.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Objects o;
    g::FontRequest request;
    request.file = layout.file;
    const XFORML em = g::FontScale(request.file, 72.0 / s.dpi, s.dpi); // one pixel per em
    const double sx = em.eM11 * layout.emX, sy = em.eM22 * layout.emY;
    // The escapement turns the baseline counter-clockwise on the page, and
    // the glyphs with it (GDI's compatible graphics mode).
    const double turn = double(layout.escapement % 3600) / 10 * 3.14159265358979323846 / 180;
    const double cs = layout.escapement % 3600 == 0 ? 1 : std::cos(turn);
    const double sn = layout.escapement % 3600 == 0 ? 0 : std::sin(turn);
    request.xform = XFORML{FLOATL(sx * cs), FLOATL(-sx * sn), FLOATL(sy * sn), FLOATL(sy * cs),
                           0, 0};
    if (s.font.lfWeight >= FW_BOLD && !layout.boldFace) {
        request.type |= FO_SIM_BOLD;
    }
    if (s.font.lfItalic && !layout.italicFace) {
        request.type |= FO_SIM_ITALIC;
    }
    // Fonts of one size that differ only in their width or turn give the
    // same em size: only their numbers tell the driver's glyphs apart.
    request.uniq = p.session.FontNumber(request.file, request.xform, request.type);
    o.font = g::NewFont(request);
    if (o.font == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<LONG> advances;
    for (size_t i = 0; i < text.size(); ++i) {
        if (dx != nullptr) {
            advances.push_back(dx[i]);
        } else if (realised) {
            advances.push_back(layout.advances[i]);
        } else {
            advances.push_back(g::GlyphAdvance(o.font, g::GlyphHandle(o.font, text[i])).x);
        }
    }
    // The line's width in 64 bits: a caller's advances may be anything.
    int64_t width = 0;
    for (LONG a : advances) {
        width += a;
    }
    LONG ascent = layout.ascent, descent = layout.descent;
    if (!realised) {
        const IFIMETRICS* ifi = FONTOBJ_pifi(o.font);
        const double scale = double(request.xform.eM22);
        ascent = ifi != nullptr ? LONG(std::lround(ifi->fwdWinAscender * scale)) : LONG(layout.emY);
        descent = ifi != nullptr ? LONG(std::lround(ifi->fwdWinDescender * scale)) : 0;
    }
    // The reference point's place on the line, along the turned baseline
    // (x) and across it (y, down the cell).
    double along = 0, down = ascent;
    if ((s.textAlign & TA_CENTER) == TA_CENTER) {
        along = -double(width / 2);
    } else if (s.textAlign & TA_RIGHT) {
        along = -double(width);
    }
    if ((s.textAlign & TA_BASELINE) == TA_BASELINE) {
        down = 0;
    } else if (s.textAlign & TA_BOTTOM) {
        down = -double(descent);
    }
    // A place on the page, held to the device's range (glyphs placed past
    // it are off the page whatever they are).
    const auto device = [](double v) {
        return LONG(std::lround(std::clamp(v, double(kDeviceMin), double(kDeviceMax))));
    };
    auto place = [&](double u, double v) {
        return POINTL{device(x + u * cs + v * sn), device(y - u * sn + v * cs)};
    };
    const POINTL origin = place(along, down);
    g::StringRequest string;
    string.text = text;
    string.origin = origin;
    const bool turned = sn != 0 || cs != 1;
    if (dx != nullptr || turned) {
        // Each glyph at its advance along the baseline, in whole pixels.
        int64_t at = 0;
        for (LONG a : advances) {
            string.positions.push_back(place(along + double(at), down));
            at += a;
        }
    }
    o.string = g::NewString(o.font, string);
    o.ink = g::NewSolidBrush(DeviceColour(p, s.textColour));
    const RECTL page{0, 0, LONG(p.session.GdiInfo().ulHorzRes),
                     LONG(p.session.GdiInfo().ulVertRes)};
    if (!MakeClip(s, p, page, o)) {
        return TRUE;
    }
    // The background of an unturned line is its cell; a turned line paints
    // none (the DDI's opaque rectangle cannot turn).
    RECTL box{origin.x, device(double(origin.y) - ascent), device(double(origin.x) + double(width)),
              device(double(origin.y) + descent)};
    RECTL* opaque = nullptr;
    if (s.bkMode == OPAQUE && !turned) {
        o.opaque = g::NewSolidBrush(DeviceColour(p, s.bkColour));
        opaque = &box;
    }
    if (o.string == nullptr || o.ink == nullptr || o.clip == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    POINTL brushOrigin{0, 0};
    return Result(p.Drv().textOut(p.Surface(), o.string, o.font, o.clip, nullptr, opaque, o.ink,
                                  o.opaque, &brushOrigin, MIX((R2_COPYPEN << 8) | R2_COPYPEN)));
}

} // namespace vast::platform
