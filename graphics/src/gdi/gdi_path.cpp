// Path translation: GDI's stroke and fill calls turned into one engine
// shape (an ellipse or a rectangle) or a general engine path of moves,
// lines and Bezier curves, inside the right clip and with the line
// attributes, raster operation and brushes of the call.
#include <algorithm>
#include <cstring>
#include <vector>

#include "common/items/funcid.h"
#include "graphics/engine/dst.h"
#include "graphics/gdi/gdi.h"
#include "graphics/job/job.h"

namespace {

// Curves per piece when a Bezier sub-path is too long for one command.
constexpr DWORD kBezierPiece = 21845;
// Tested against curves, not points; a full piece of 21845 curves holds 65535 points.
constexpr DWORD kBezierLimit = 65536;

// A rectangle sub-path: four points, no curves, closed, starting with a
// horizontal edge.
bool IsRectangleRecord(const PATHDATA& d) {
    // A rectangle that starts with a vertical edge fails the test below and is drawn as a general
    // path.
    if (d.count != 4 || (d.flags & PD_BEZIERS) || !(d.flags & PD_CLOSEFIGURE)) {
        return false;
    }
    const POINTFIX* q = d.pptfx;
    return q[0].y == q[1].y && q[1].x == q[2].x && q[2].y == q[3].y && q[3].x == q[0].x;
}

// The path's only record when it is a rectangle sub-path.
bool SingleRectangle(PATHOBJ* path, PATHDATA* out) {
    // Restarting makes the result independent of earlier enumerations. This call uses up the
    // enumeration in turn, so whoever reads the path next has to restart it, as
    // gdi_BuildEnginePath does.
    PATHOBJ_vEnumStart(path);
    PATHDATA d{};
    const BOOL more = PATHOBJ_bEnum(path, &d);
    // PATHOBJ_bEnum returns TRUE while further records remain, so a true value here means the path
    // has more than one.
    if (more || !(d.flags & PD_BEGINSUBPATH) || !IsRectangleRecord(d)) {
        return false;
    }
    *out = d;
    return true;
}

bool Styled(const LINEATTRS* line) {
    return line && line->cstyle && line->pstyle;
}

// From 28.4 fixed point to whole pixels, with right and bottom exclusive. The left edge rounds
// down; the right edge ends past the pixel it touches: 40 (2.5 pixels) gives 3, and 32 (exactly 2)
// gives 3 as well.
RECTL PixelBounds(const RECTFX& b) {
    return RECTL{b.xLeft >> 4, b.yTop >> 4, (b.xRight + 16) >> 4, (b.yBottom + 16) >> 4};
}

bool Inside(const RECTL& inner, const RECTL& outer) {
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
}

// A fill of one rectangle partly outside a rectangular clip is cut to the
// clip instead of clipping in the engine.
bool gdi_ClipCanBeDropped(CLIPOBJ* clip, PATHOBJ* path, const RECTL& bounds) {
    PATHDATA d{};
    // The cheap tests come first, so the path is enumerated just for a rectangular clip that
    // really cuts the bounds.
    return clip && clip->iDComplexity == DC_RECT && !Inside(bounds, clip->rclBounds) &&
           SingleRectangle(path, &d);
}

// Dash lengths for a style, with LA_STARTGAP's rotation: the last entry
// first, its length added to the offset.
// The path's clip, made current for its pixel bounds: none while an
// overlay page is drawn; none either for a fill whose clip can be dropped
// (*dropped is then true). False when the clip cannot be set.
bool gdi_SetPathClip(PDEV* p, CLIPOBJ* clip, PATHOBJ* path, DWORD kind, const RECTL& bounds,
                     bool* dropped) {
    if (job_IsOverlayPage(p)) {
        return true;
    }
    CLIPOBJ* effective = clip;
    if (kind == GDI_FILL && gdi_ClipCanBeDropped(clip, path, bounds)) {
        *dropped = true;
        // With no clip set in the engine, gdi_DrawPath must cut the rectangle to clip->rclBounds
        // itself; *dropped tells it so.
        effective = nullptr;
    }
    return gdi_SetClip(p, effective, &bounds) != 0;
}

// Turns a style that begins with a gap into one that begins with a dash. Lengths 10, 5, 3, 5 with
// offset 0 become 5, 10, 5, 3 with offset 5: the offset skips the entry moved to the front, so the
// line still starts in the gap of 10.
template <typename T> void StartGap(std::vector<T>& dashes, T& offset) {
    if (dashes.empty()) {
        return;
    }
    const T last = dashes.back();
    std::rotate(dashes.rbegin(), dashes.rbegin() + 1, dashes.rend());
    offset += last;
}

// Long runs are cut into pieces, each going on from the point where the last one ended, so no
// point is sent twice. 70000 curves go out as 21845 and then 48155. The remainder after a split is
// at least 43691 curves, so the final call is not empty.
int SendBeziers(DRAWSTATE* s, DWORD points, const POINTFIX* p) {
    DWORD curves = points / 3;
    while (curves >= kBezierLimit) {
        if (dst_AddBezierPath(s, kBezierPiece, reinterpret_cast<const LONG*>(p)) != 0) {
            return -1;
        }
        p += kBezierPiece * 3;
        curves -= kBezierPiece;
    }
    return dst_AddBezierPath(s, curves, reinterpret_cast<const LONG*>(p));
}

// Returns 1 on success and 0 on failure, the reverse of the dst_ calls it makes. A record without
// PD_BEGINSUBPATH continues the sub-path of the record before it, so records must be sent in
// order.
int SendRecord(DRAWSTATE* s, const PATHDATA& d, DWORD* drawn) {
    const POINTFIX* p = d.pptfx;
    DWORD n = d.count;
    if ((d.flags & PD_BEGINSUBPATH) && n) {
        if (dst_MovePoint(s, p->x, p->y) != 0) {
            return 0;
        }
        ++p;
        --n;
    }
    if (d.flags & PD_BEZIERS) {
        // A curve takes three points after the current one: a starting record of 13 points is one
        // move and 4 curves.
        if (n % 3) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        if (n && SendBeziers(s, n, p) != 0) {
            return 0;
        }
    } else if (n && dst_AddLinePath(s, n, reinterpret_cast<const LONG*>(p)) != 0) {
        return 0;
    }
    // A move alone does not count as drawn.
    if (n) {
        *drawn = 1;
    }
    if ((d.flags & PD_ENDSUBPATH) && (d.flags & PD_CLOSEFIGURE) && dst_ClosePath(s) != 0) {
        return 0;
    }
    return 1;
}

} // namespace

// Takes its points from path when there is one and from the records otherwise. *drawn is reset
// before the arguments are checked, so it is valid on failure too.
int gdi_BuildEnginePath(DRAWSTATE* s, PATHOBJ* path, const PATHDATA* records, DWORD count,
                        DWORD* drawn) {
    DWORD ignored = 0;
    if (!drawn) {
        drawn = &ignored;
    }
    *drawn = 0;
    if (!s || (!path && !records) || dst_InitPath(s) != 0) {
        return 0;
    }
    if (!path) {
        if (count == 0) {
            return 0;
        }
        for (DWORD i = 0; i < count; ++i) {
            if (!SendRecord(s, records[i], drawn)) {
                return 0;
            }
        }
        return 1;
    }
    PATHOBJ_vEnumStart(path);
    BOOL more;
    // The record delivered together with FALSE is still a valid one, the last, so it is sent
    // before the loop ends.
    do {
        PATHDATA d{};
        more = PATHOBJ_bEnum(path, &d);
        if (!SendRecord(s, d, drawn)) {
            return 0;
        }
    } while (more);
    return 1;
}

// Picks the cheapest engine call that gives the right result. Stroke-and-fill follows the stroke
// rules, since its outline must come out right too.
int gdi_ClassifyPath(PATHOBJ* path, XFORMOBJ* xform, LINEATTRS* line, DWORD kind) {
    const bool fill = kind == GDI_FILL;
    const bool styled = Styled(line);
    const bool cosmetic = line && !(line->fl & LA_GEOMETRIC);
    if (path->fl & PO_ELLIPSE) {
        // A dashed or geometric outline of an ellipse goes on as a general path, where the pen's
        // transform can be applied.
        if (fill || (line && !styled && cosmetic)) {
            return GDI_PATH_ELLIPSE;
        }
    }
    PATHDATA d{};
    if (SingleRectangle(path, &d)) {
        if (fill) {
            return GDI_PATH_RECTANGLE;
        }
        // A geometric pen qualifies only under an identity transform, because the rectangle call
        // in gdi_DrawPath does not go through gdi_ApplyLineTransform.
        if (line && !styled &&
            (cosmetic || (xform && XFORMOBJ_iGetXform(xform, nullptr) == GX_IDENTITY))) {
            return GDI_PATH_RECTANGLE;
        }
    }
    return GDI_PATH_GENERAL;
}

// Returns 1 on success, 0 on failure or without a line. LA_GEOMETRIC decides which member of the
// width, style and offset unions is valid: floats for geometric lines, integers for cosmetic ones.
// Reading the other member would give meaningless lengths.
int gdi_SetLineAttributes(PDEV* p, LINEATTRS* line) {
    DRAWSTATE* s = p->drawState;
    if (!line) {
        return 0;
    }
    const bool hasStyle = line->cstyle && line->pstyle;
    if (line->fl & LA_GEOMETRIC) {
        const BYTE join = line->iJoin == JOIN_ROUND ? 2 : line->iJoin == JOIN_BEVEL ? 3 : 1;
        const BYTE cap = line->iEndCap == ENDCAP_ROUND ? 2 : line->iEndCap == ENDCAP_SQUARE ? 3 : 1;
        // The limit is raised to at least 1, the smallest ratio a miter can have.
        const float miter = line->eMiterLimit < 1.0f ? 1.0f : line->eMiterLimit;
        if (dst_SetLineJoin(s, join) != 0 || dst_SetLineCap(s, cap) != 0 ||
            dst_SetMiterLimit(s, miter) != 0 || dst_SetLineWidth(s, line->elWidth.e) != 0) {
            return 0;
        }
        if (!hasStyle) {
            return dst_SetLineType(s, 1, 0, 0, nullptr) == 0 ? 1 : 0;
        }
        std::vector<float> dashes(line->cstyle);
        for (ULONG i = 0; i < line->cstyle; ++i) {
            dashes[i] = line->pstyle[i].e;
        }
        float offset = line->elStyleState.e;
        if (line->fl & LA_STARTGAP) {
            StartGap(dashes, offset);
        }
        return dst_SetLineType(s, DST_LINETYPE_USER, offset, line->cstyle, dashes.data()) == 0 ? 1
                                                                                               : 0;
    }
    if (dst_SetLineWidth(s, static_cast<float>(line->elWidth.l)) != 0) {
        return 0;
    }
    std::vector<LONG> dashes;
    LONG offset = line->elStyleState.l;
    // LA_ALTERNATE comes before any style array, and its lengths of 1 are not scaled by the
    // resolution.
    if (line->fl & LA_ALTERNATE) {
        dashes = {1, 1};
    } else if (hasStyle) {
        // Cosmetic style units are scaled to the device: at a resolution of 600 the factor is 24,
        // so a length of 3 becomes 72.
        const LONG factor = static_cast<LONG>(ddi_GetItemValue(p, FUNCID_Y_RESOLUTION) / 25);
        dashes.resize(line->cstyle);
        for (ULONG i = 0; i < line->cstyle; ++i) {
            dashes[i] = line->pstyle[i].l * factor;
        }
    } else {
        return dst_SetLineType(s, 1, 0, 0, nullptr) == 0 ? 1 : 0;
    }
    if (line->fl & LA_STARTGAP) {
        StartGap(dashes, offset);
    }
    return dst_SetLineTypeLong(s, DST_LINETYPE_USER, offset, static_cast<DWORD>(dashes.size()),
                               dashes.data()) == 0
               ? 1
               : 0;
}

// Sets the stroke side first, then the fill side; a pure stroke returns before its fill brush and
// fill options are looked at. Returns 1 on success, 0 on failure.
int gdi_SetPathAttributes(PDEV* p, BRUSHOBJ* strokeBrush, BRUSHOBJ* fillBrush, LINEATTRS* line,
                          POINTL* origin, MIX mix, FLONG fillOptions, DWORD kind) {
    const bool stroke = kind == GDI_STROKE || kind == GDI_STROKE_AND_FILL;
    if (stroke && !gdi_SetLineAttributes(p, line)) {
        return 0;
    }
    const ROP4 rop = gdi_MixToRop4(mix);
    if (stroke && !gdi_SetBrush(p, DST_TARGET_STROKE, origin, strokeBrush, &rop)) {
        return 0;
    }
    if (kind == GDI_STROKE) {
        return 1;
    }
    if (!gdi_SetBrush(p, DST_TARGET_FILL, origin, fillBrush, &rop)) {
        return 0;
    }
    // Other fill options are refused before the value is narrowed to a byte.
    if (fillOptions != FP_ALTERNATEMODE && fillOptions != FP_WINDINGMODE) {
        return 0;
    }
    return dst_SetFillMode(p->drawState, static_cast<BYTE>(fillOptions)) == 0 ? 1 : 0;
}

// Puts the pen's transform in front of the page axis a and makes the product current. Returns 0 on
// success, also for an identity transform, which leaves the axis alone, and -1 on failure. The
// caller must keep a to restore it.
int gdi_ApplyLineTransform(PDEV* p, const float a[6], XFORMOBJ* xform) {
    XFORML m{};
    const ULONG complexity = XFORMOBJ_iGetXform(xform, &m);
    if (complexity == DDI_ERROR) {
        return -1;
    }
    if (complexity == GX_IDENTITY) {
        return 0;
    }
    float t[6] = {m.eM11, m.eM12, m.eM21, m.eM22, m.eDx, m.eDy};
    // For a pure scale just the two diagonal entries count; the others are cleared.
    if (complexity == GX_SCALE) {
        t[1] = t[2] = t[4] = t[5] = 0;
    }
    // Row-vector product, transform first and axis second. A scale of 2 by 3 with the axis 0.5, 0,
    // 0, 0.5, 10, 20 gives 1, 0, 0, 1.5, 10, 20.
    const float n[6] = {
        t[0] * a[0] + t[1] * a[2],        t[0] * a[1] + t[1] * a[3],
        t[2] * a[0] + t[3] * a[2],        t[2] * a[1] + t[3] * a[3],
        t[4] * a[0] + t[5] * a[2] + a[4], t[4] * a[1] + t[5] * a[3] + a[5],
    };
    return job_SetPageAxis(p, n);
}

// Returns 1 when the path is drawn or nothing needs painting, DDI_ERROR when the device or
// document cannot draw, and 0 when a later step fails.
LONG gdi_DrawPath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform,
                  BRUSHOBJ* strokeBrush, LINEATTRS* line, BRUSHOBJ* fillBrush, POINTL* origin,
                  MIX mix, FLONG fillOptions, DWORD kind) {
    PDEV* p = ddi_PdevOf(surface);
    if (!ddi_IsValidPDEV(p) || !path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return static_cast<LONG>(DDI_ERROR);
    }
    // A document whose start failed or whose job was given up draws nothing.
    if ((p->docState & DOC_FAILED) || job_IsAborted(p)) {
        SetLastError(ERROR_PRINT_CANCELLED);
        return static_cast<LONG>(DDI_ERROR);
    }
    if (job_EnsurePageStarted(p) != 0 || !p->drawState) {
        return static_cast<LONG>(DDI_ERROR);
    }
    // Images waiting for their group are drawn before the path.
    if (gdi_FlushImages(p, 1) != 0) {
        return 0;
    }
    DRAWSTATE* s = p->drawState;
    RECTFX fx{};
    PATHOBJ_vGetBounds(path, &fx);
    const RECTL bounds = PixelBounds(fx);

    bool dropped = false;
    if (!gdi_SetPathClip(p, clip, path, kind, bounds, &dropped)) {
        return 0;
    }

    const int cls = gdi_ClassifyPath(path, xform, line, kind);
    PATHDATA rect{};
    if (cls == GDI_PATH_RECTANGLE) {
        // The class carries no points, so the rectangle is fetched again. The copy's pptfx still
        // points at the path's own points.
        SingleRectangle(path, &rect);
    }
    // Declared out here because line may point to it until the attributes are set; changing a copy
    // keeps the caller's attributes intact.
    LINEATTRS dot{};
    if (cls == GDI_PATH_RECTANGLE && kind != GDI_FILL && rect.pptfx[1].x == rect.pptfx[3].x &&
        rect.pptfx[1].y == rect.pptfx[3].y && line) {
        // A zero-size rectangle: round joins paint a round dot.
        dot = *line;
        dot.iJoin = JOIN_ROUND;
        line = &dot;
    }
    if (!gdi_SetPathAttributes(p, strokeBrush, fillBrush, line, origin, mix, fillOptions, kind)) {
        return 0;
    }
    const BYTE mode = static_cast<BYTE>(kind);
    switch (cls) {
    case GDI_PATH_ELLIPSE: {
        // Fixed point to pixels, then centre and radii: xLeft 160 and xRight 480 give left 10, rx
        // 10 and a centre at 20.
        const float left = fx.xLeft * 0.0625f;
        const float top = fx.yTop * 0.0625f;
        const float rx = (fx.xRight * 0.0625f - left) / 2;
        const float ry = (fx.yBottom * 0.0625f - top) / 2;
        if (dst_SetDrawMode(s, mode) != 0) {
            return 0;
        }
        if (rx > 0 && ry > 0) {
            const float v[6] = {left + rx, top + ry, rx, ry, 0, 360};
            return dst_DrawEllipseArc(s, v) == 0 ? 1 : 0;
        }
        // An ellipse without width or height has no arc and is drawn as its bounding rectangle.
        return dst_DrawRectangleFix(s, fx.xLeft, fx.yTop, fx.xRight, fx.yBottom) == 0 ? 1 : 0;
    }
    case GDI_PATH_RECTANGLE: {
        // Points 1 and 3 are opposite corners, but the path may run either way round, so the edges
        // are sorted.
        LONG l = std::min(rect.pptfx[1].x, rect.pptfx[3].x);
        LONG r = std::max(rect.pptfx[1].x, rect.pptfx[3].x);
        LONG t = std::min(rect.pptfx[1].y, rect.pptfx[3].y);
        LONG b = std::max(rect.pptfx[1].y, rect.pptfx[3].y);
        // A single point grows by a sixteenth of a pixel each way, so that the rectangle is not
        // empty.
        if (l == r && t == b) {
            ++r;
            ++b;
        }
        if (dropped) {
            const RECTL& c = clip->rclBounds;
            // The clip is in whole pixels and the edges in sixteenths: a clip edge at 10 compares
            // as 160.
            l = std::max(l, c.left * 16);
            t = std::max(t, c.top * 16);
            r = std::min(r, c.right * 16);
            b = std::min(b, c.bottom * 16);
            if (l >= r || t >= b) {
                return 1; // wholly outside its clip: nothing to paint
            }
        }
        if (dst_SetDrawMode(s, mode) != 0) {
            return 0;
        }
        return dst_DrawRectangleFix(s, l, t, r, b) == 0 ? 1 : 0;
    }
    default:
        break;
    }
    DWORD drawn = 0;
    // The path is built before the axis changes: its points are already in device coordinates, and
    // the transform is meant for the pen.
    if (!gdi_BuildEnginePath(s, path, nullptr, 0, &drawn)) {
        return 0;
    }
    const bool geometric = kind != GDI_FILL && line && (line->fl & LA_GEOMETRIC) && xform;
    float saved[6];
    dst_GetAxis(s, saved);
    if (geometric && gdi_ApplyLineTransform(p, saved, xform) != 0) {
        return 0;
    }
    // The result is kept instead of returned at once, so that the page axis is put back even when
    // drawing fails; later drawing would otherwise inherit the pen's transform.
    const bool ok = dst_SetDrawMode(s, mode) == 0 && dst_DrawPath(s) == 0;
    if (geometric && job_SetPageAxis(p, saved) != 0) {
        return 0;
    }
    return ok ? 1 : 0;
}
