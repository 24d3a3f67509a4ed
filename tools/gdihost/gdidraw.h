// GDI's part in drawing paths through a printer graphics library: the
// drawing objects GDI hands a driver (paths, clips, brushes, line
// attributes, the world transform), made with the stand-in's host
// constructors (vast/gdi_host.h), and the calls DrvFillPath, DrvStrokePath
// and DrvStrokeAndFillPath from the driver's hooked-function table. Every
// object belongs to its wrapper and is deleted with it; a brush is realised
// by the driver on its first use and kept, as GDI keeps it for a device
// context.
#pragma once

#include <memory>
#include <vector>

#include "gdihost.h"
#include "vast/gdi_host.h"

namespace vast::gdihost {

// A point in device pixels as GDI's 28.4 fixed point.
POINTFIX Fix(double x, double y);

// Outlines in device pixels (sub-paths for vast::gdi::NewPath or a clip
// region).
struct Outline {
    std::vector<vast::gdi::SubPath> subPaths;
    FLONG fl = 0; // PO_ELLIPSE for an ellipse as GDI's Ellipse hands it
};
// A closed rectangle starting with its top edge, as GDI's Rectangle hands it.
Outline RectangleOutline(double left, double top, double right, double bottom);
// An ellipse in its bounds as four Bezier curves (PO_ELLIPSE), as GDI's
// Ellipse hands it.
Outline EllipseOutline(double left, double top, double right, double bottom);
// An ellipse in its bounds as a closed polygon of `points` corners, as a
// region's outline comes from GDI.
Outline EllipsePolygon(double left, double top, double right, double bottom, unsigned points);
// Corners joined by lines, closed or open.
Outline PolygonOutline(const std::vector<POINTFIX>& corners, bool closed);
// A start point followed by Bezier curves of three points each; false
// (empty outline) unless 1 + 3n points with n > 0.
bool BezierOutline(const std::vector<POINTFIX>& points, bool closed, Outline* out);

struct PathDeleter {
    void operator()(PATHOBJ* p) const;
};
using Path = std::unique_ptr<PATHOBJ, PathDeleter>;
Path NewPath(const Outline& outline);

struct ClipDeleter {
    void operator()(CLIPOBJ* c) const;
};
using Clip = std::unique_ptr<CLIPOBJ, ClipDeleter>;
// The clip of a drawing with no clipping (DC_TRIVIAL).
Clip TrivialClip();
Clip RectangleClip(const RECTL& r);
// A region (DC_COMPLEX) whose bounds are those of its outline.
Clip RegionClip(const Outline& region);

// A brush: a solid device colour, or a hatch or pattern that the driver
// realises (DrvRealizeBrush) with its translation table on first use.
class Brush {
  public:
    static std::unique_ptr<Brush> Solid(ULONG colour);
    // A standard hatch (HS_*) in `colour` over `background`; transparent
    // draws it with a background mix of R2_NOP.
    static std::unique_ptr<Brush> Hatch(vast::gdi::PFN_DrvRealizeBrush realize, SURFOBJ* target, ULONG style,
                                        ULONG colour, ULONG background, bool transparent);
    // A pattern bitmap of a BMF_* format, rows top first, each padded to 4
    // bytes, with its colour table (empty for 24 bits per pixel).
    static std::unique_ptr<Brush> Pattern(vast::gdi::PFN_DrvRealizeBrush realize, SURFOBJ* target,
                                          SIZEL size, ULONG format, const std::vector<BYTE>& rows,
                                          const std::vector<ULONG>& palette);
    ~Brush();
    Brush(const Brush&) = delete;
    Brush& operator=(const Brush&) = delete;

    BRUSHOBJ* Object() const { return brush_; }
    // Foreground and background mix: R2_COPYPEN, the background R2_NOP for
    // a transparent hatch.
    MIX Mix() const { return transparent_ ? MIX(0x0B0D) : MIX(0x0D0D); }

  private:
    Brush() = default;
    BRUSHOBJ* brush_ = nullptr;
    SURFOBJ* pattern_ = nullptr;
    XLATEOBJ* xlate_ = nullptr;
    bool transparent_ = false;
};

// A pen: cosmetic (one pixel wide, styles in GDI's style units, or
// alternate pixels) or geometric (width, caps, joins and dashes in pixels).
struct Pen {
    bool geometric = false;
    float width = 1;
    ULONG join = JOIN_ROUND;
    ULONG cap = ENDCAP_ROUND;
    float miterLimit = 10;
    bool alternate = false;    // cosmetic only: every other pixel
    std::vector<float> dashes; // geometric: pixels; cosmetic: style units
    ULONG colour = 0;
};

// The driver's path functions for one surface.
class Painter {
  public:
    explicit Painter(const GdiHost& host);
    // The functions of a driver session's surface, such as a printer DC's
    // (vast::gdi::PrinterDcSession).
    explicit Painter(const vast::gdi::DriverSession& session);
    ~Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    // Whether the driver hooks the path and brush functions.
    bool Ready() const;
    vast::gdi::PFN_DrvRealizeBrush Realize() const { return realize_; }

    BOOL Fill(PATHOBJ* path, CLIPOBJ* clip, const Brush& brush, FLONG options = FP_ALTERNATEMODE);
    BOOL Stroke(PATHOBJ* path, CLIPOBJ* clip, const Pen& pen);
    BOOL StrokeAndFill(PATHOBJ* path, CLIPOBJ* clip, const Pen& pen, const Brush& fill,
                       FLONG options = FP_ALTERNATEMODE);

  private:
    // The line attributes of a pen; `style` holds its style array.
    static LINEATTRS Attributes(const Pen& pen, std::vector<FLOAT_LONG>* style);

    SURFOBJ* surface_;
    XFORMOBJ* identity_;
    vast::gdi::PFN_DrvRealizeBrush realize_ = nullptr;
    BOOL(WINAPI* fill_)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG) = nullptr;
    BOOL(WINAPI* stroke_)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*,
                          MIX) = nullptr;
    BOOL(WINAPI* strokeAndFill_)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, LINEATTRS*,
                                 BRUSHOBJ*, POINTL*, MIX, FLONG) = nullptr;
};

} // namespace vast::gdihost
