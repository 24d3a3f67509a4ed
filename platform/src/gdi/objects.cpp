// GDI objects other than fonts and bitmaps (see win32/gdi.h): brushes,
// pens, logical palettes and regions, the clip of a context, and the
// descriptions GetObjectW gives of every kind. A region's and a clip's
// arithmetic is region.cpp's.
#include <algorithm>
#include <cstring>

#include "gdi_internal.h"
#include "win32/error.h"

namespace vast::platform {
namespace {

// Puts the corners in order, so (10, 20, 0, 5) becomes left 0, top 5, right 10, bottom 20.
RECT Normalised(int x1, int y1, int x2, int y2) {
    return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

// A rectangle without area still gives a valid handle, to a region with no rectangles. That is how
// an empty region is represented, and it keeps degenerate rectangles out of the list.
HRGN NewRegion(const RECT& r) {
    auto rgn = std::make_shared<Region>();
    rgn->type = GdiType::Region;
    if (r.left < r.right && r.top < r.bottom) {
        rgn->rects.push_back(r);
    }
    return static_cast<HRGN>(handles::Insert(ObjectKind(), rgn));
}

// The type has to be set before the object enters the table, because ObjectOf is asked for it and
// GetObjectW picks its downcast by it.
template <class T> HGDIOBJ Insert(std::shared_ptr<T> o, GdiType type) {
    o->type = type;
    return handles::Insert(ObjectKind(), std::move(o));
}

} // namespace

// Every change of clip in this file passes through here except its removal in SelectClipRgn.
// Callers hold GdiLock. The list comes by value, so the clip is independent of the region it was
// taken from.
void SetClip(DeviceContext& dc, std::vector<RECT> rects) {
    if (dc.memory) {
        // A memory context's clip is cut to its surface as it is stored; for other contexts
        // GetClipBox does that when asked.
        CombineInto(rects, {SurfaceRect(dc)}, RGN_AND);
    }
    dc.state.clip = std::move(rects);
    // Set even when the list is empty: an empty clip hides everything, while clipped being false
    // means there is no clip at all.
    dc.state.clipped = true;
}

} // namespace vast::platform

using namespace vast::platform;
namespace handles = vast::handles;

HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
    LOGBRUSH lb{BS_SOLID, color, 0};
    return CreateBrushIndirect(&lb);
}

HBRUSH WINAPI CreateHatchBrush(int iHatch, COLORREF color) {
    // A negative hatch becomes a huge unsigned value here and so fails the upper bound in
    // CreateBrushIndirect.
    LOGBRUSH lb{BS_HATCHED, color, ULONG_PTR(iHatch)};
    return CreateBrushIndirect(&lb);
}

HBRUSH WINAPI CreatePatternBrush(HBITMAP hbm) {
    LOGBRUSH lb{BS_PATTERN, 0, reinterpret_cast<ULONG_PTR>(hbm)};
    return CreateBrushIndirect(&lb);
}

HBRUSH WINAPI CreateDIBPatternBrushPt(const void* lpPackedDIB, UINT iUsage) {
    // For this style lbColor carries the usage of the colour table, not a colour, and lbHatch
    // carries the pointer.
    LOGBRUSH lb{BS_DIBPATTERNPT, iUsage, reinterpret_cast<ULONG_PTR>(lpPackedDIB)};
    return CreateBrushIndirect(&lb);
}

// All the brush creators end here, so the checks on style and hatch stand in one place. What
// lbHatch means depends on the style: a hatch number, a bitmap handle or a pointer to a packed
// DIB.
HBRUSH WINAPI CreateBrushIndirect(const LOGBRUSH* plbrush) {
    if (plbrush == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto b = std::make_shared<Brush>();
    b->style = plbrush->lbStyle;
    b->colour = plbrush->lbColor;
    switch (plbrush->lbStyle) {
    case BS_SOLID:
    case BS_NULL:
        break;
    case BS_HATCHED:
        if (plbrush->lbHatch > HS_DIAGCROSS) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        b->hatch = int(plbrush->lbHatch);
        break;
    case BS_PATTERN: {
        auto source = ObjectOf<Bitmap>(reinterpret_cast<HBITMAP>(plbrush->lbHatch), GdiType::Bitmap);
        if (source == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        std::lock_guard<std::mutex> g(GdiLock());
        b->colour = 0;
        // Kept only so that GetObjectW can give it back; the brush has its own Bitmap object in
        // pattern.
        b->patternHandle = reinterpret_cast<HBITMAP>(plbrush->lbHatch);
        b->pattern = std::make_shared<Bitmap>(*source);
        // The copied bookkeeping belongs to the source bitmap, which may be stock or selected
        // somewhere; the brush's copy is neither.
        b->pattern->stock = false;
        b->pattern->selections = 0;
        break;
    }
    case BS_DIBPATTERNPT: {
        std::lock_guard<std::mutex> g(GdiLock());
        b->colour = 0;
        b->packedDib = reinterpret_cast<const void*>(plbrush->lbHatch);
        // The usage is read from the caller's structure, as the brush's own colour has just been
        // cleared. The pattern is built now, and GetObjectW later returns the pointer without
        // reading through it.
        b->pattern = PackedDibBitmap(b->packedDib, plbrush->lbColor);
        if (b->pattern == nullptr) {
            return nullptr;
        }
        break;
    }
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return Insert(b, GdiType::Brush);
}

HPEN WINAPI CreatePen(int iStyle, int cWidth, COLORREF color) {
    // A negative style turns into a large unsigned one, which CreatePenIndirect refuses as above
    // PS_INSIDEFRAME.
    LOGPEN lp{UINT(iStyle), {cWidth, 0}, color};
    return CreatePenIndirect(&lp);
}

// Only the x part of the width counts, and a width of 0 is accepted. The y part is ignored, and
// GetObjectW reports it as 0.
HPEN WINAPI CreatePenIndirect(const LOGPEN* plpen) {
    if (plpen == nullptr || plpen->lopnStyle > PS_INSIDEFRAME || plpen->lopnWidth.x < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto p = std::make_shared<Pen>();
    p->style = plpen->lopnStyle;
    p->width = plpen->lopnWidth.x;
    p->colour = plpen->lopnColor;
    return Insert(p, GdiType::Pen);
}

HPALETTE WINAPI CreatePalette(const LOGPALETTE* plpal) {
    if (plpal == nullptr || plpal->palVersion != 0x300 || plpal->palNumEntries == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto p = std::make_shared<Palette>();
    // The entries are copied, so the caller may free its LOGPALETTE afterwards.
    p->entries.assign(plpal->palPalEntry, plpal->palPalEntry + plpal->palNumEntries);
    return static_cast<HPALETTE>(Insert(p, GdiType::Palette));
}

UINT WINAPI GetPaletteEntries(HPALETTE hpal, UINT iStart, UINT cEntries, LPPALETTEENTRY pPalEntries) {
    auto p = ObjectOf<Palette>(hpal, GdiType::Palette);
    if (p == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    std::lock_guard<std::mutex> g(GdiLock());
    // Without a buffer the answer is the size of the whole palette, whatever iStart and cEntries
    // say.
    if (pPalEntries == nullptr) {
        return UINT(p->entries.size());
    }
    UINT n = 0;
    // Stops at the end of the palette: with 16 entries, a start of 14 and a count of 8, two are
    // copied and 2 is returned. The sum is made in 64 bits so that a start near the top of UINT
    // can't wrap round to entry 0.
    for (; n < cEntries && uint64_t(iStart) + n < p->entries.size(); ++n) {
        pPalEntries[n] = p->entries[iStart + n];
    }
    return n;
}

UINT WINAPI SetPaletteEntries(HPALETTE hpal, UINT iStart, UINT cEntries,
                              const PALETTEENTRY* pPalEntries) {
    auto p = ObjectOf<Palette>(hpal, GdiType::Palette);
    // Stock palettes are read-only.
    if (p == nullptr || pPalEntries == nullptr || p->stock) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard<std::mutex> g(GdiLock());
    UINT n = 0;
    // Bounded as in GetPaletteEntries: entries past the end are dropped, and the palette never
    // grows.
    for (; n < cEntries && uint64_t(iStart) + n < p->entries.size(); ++n) {
        p->entries[iStart + n] = pPalEntries[n];
    }
    return n;
}

UINT WINAPI GetNearestPaletteIndex(HPALETTE h, COLORREF color) {
    auto p = ObjectOf<Palette>(h, GdiType::Palette);
    if (p == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return CLR_INVALID;
    }
    std::lock_guard<std::mutex> g(GdiLock());
    std::vector<RGBQUAD> table;
    for (const PALETTEENTRY& e : p->entries) {
        // NearestEntry is given a table of RGBQUADs, which store blue first where a PALETTEENTRY
        // stores red first.
        table.push_back({e.peBlue, e.peGreen, e.peRed, 0});
    }
    // The mask keeps the three colour bytes and drops the top one, which holds flags in a
    // COLORREF.
    return NearestEntry(table, color & 0x00FFFFFFu);
}

HRGN WINAPI CreateRectRgn(int x1, int y1, int x2, int y2) {
    return NewRegion(Normalised(x1, y1, x2, y2));
}

HRGN WINAPI CreateRectRgnIndirect(const RECT* lprect) {
    if (lprect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Going through CreateRectRgn puts swapped corners in order here as well.
    return CreateRectRgn(lprect->left, lprect->top, lprect->right, lprect->bottom);
}

int WINAPI CombineRgn(HRGN hrgnDst, HRGN hrgnSrc1, HRGN hrgnSrc2, int iMode) {
    auto dst = ObjectOf<Region>(hrgnDst, GdiType::Region);
    auto a = ObjectOf<Region>(hrgnSrc1, GdiType::Region);
    // RGN_COPY has no second source, so hrgnSrc2 isn't looked up and may be null; a stands in for
    // it to pass the check below.
    auto b = iMode == RGN_COPY ? a : ObjectOf<Region>(hrgnSrc2, GdiType::Region);
    if (dst == nullptr || a == nullptr || b == nullptr || iMode < RGN_AND || iMode > RGN_COPY) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR;
    }
    std::lock_guard<std::mutex> g(GdiLock());
    if (iMode == RGN_COPY) {
        dst->rects = a->rects;
    } else if (dst == a && dst != b) {
        CombineInto(dst->rects, b->rects, iMode); // a region built up piece by piece
    } else {
        dst->rects = CombineRects(a->rects, b->rects, iMode);
    }
    return RegionKind(dst->rects);
}

int WINAPI GetRgnBox(HRGN hrgn, LPRECT lprc) {
    auto r = ObjectOf<Region>(hrgn, GdiType::Region);
    if (r == nullptr || lprc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR;
    }
    std::lock_guard<std::mutex> g(GdiLock());
    *lprc = RegionBox(r->rects);
    return RegionKind(r->rects);
}

BOOL WINAPI PtInRegion(HRGN hrgn, int x, int y) {
    auto r = ObjectOf<Region>(hrgn, GdiType::Region);
    if (r == nullptr) {
        return FALSE;
    }
    std::lock_guard<std::mutex> g(GdiLock());
    return RegionContains(r->rects, x, y);
}

int WINAPI SelectClipRgn(HDC hdc, HRGN hrgn) {
    auto dc = ContextOf(hdc);
    // A null handle is a request to remove the clip, whereas one that can't be resolved is an
    // error.
    auto r = hrgn != nullptr ? ObjectOf<Region>(hrgn, GdiType::Region) : nullptr;
    if (dc == nullptr || (hrgn != nullptr && r == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR;
    }
    std::lock_guard<std::mutex> g(GdiLock());
    if (r == nullptr) {
        // The flag is what lifts the clip; clearing the list alone would leave a clip that hides
        // everything.
        dc->state.clipped = false;
        dc->state.clip.clear();
        return SIMPLEREGION;
    }
    SetClip(*dc, r->rects);
    return RegionKind(r->rects); // the selected region's, as Windows documents it
}

int WINAPI IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
    auto dc = ContextOf(hdc);
    if (dc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR;
    }
    std::lock_guard<std::mutex> g(GdiLock());
    RECT r = Normalised(left, top, right, bottom);
    // The clip is stored in surface coordinates, so a right-to-left rectangle is mirrored first:
    // at a width of 100, 10 to 30 becomes 70 to 90. Left and right trade places in the sums, which
    // keeps them in order.
    if (dc->state.layout & LAYOUT_RTL) {
        const LONG width = LayoutWidth(*dc);
        r = {width - r.right, r.top, width - r.left, r.bottom};
    }
    DcState& s = dc->state;
    const std::vector<RECT> rect{r};
    // With no clip yet, the rectangle itself becomes the clip.
    SetClip(*dc, s.clipped ? CombineRects(s.clip, rect, RGN_AND)
                           : BandedRects(rect)); // drops an empty one
    return RegionKind(s.clip);
}

int WINAPI ExtSelectClipRgn(HDC hdc, HRGN hrgn, int mode) {
    // Passed on before GdiLock is taken, since SelectClipRgn locks it itself and a std::mutex
    // can't be locked twice by one thread. This is also the only mode in which a null region is
    // accepted.
    if (mode == RGN_COPY) {
        return SelectClipRgn(hdc, hrgn);
    }
    auto dc = ContextOf(hdc);
    auto r = ObjectOf<Region>(hrgn, GdiType::Region);
    if (dc == nullptr || r == nullptr || mode < RGN_AND || mode > RGN_DIFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR;
    }
    std::lock_guard<std::mutex> g(GdiLock());
    DcState& s = dc->state;
    // A context without a clip counts as clipped to its whole surface, so RGN_DIFF on it leaves
    // the surface minus the region.
    const std::vector<RECT> whole{SurfaceRect(*dc)};
    SetClip(*dc, CombineRects(s.clipped ? s.clip : whole, r->rects, mode));
    return RegionKind(s.clip);
}

int WINAPI GetClipBox(HDC hdc, LPRECT lprect) {
    auto dc = ContextOf(hdc);
    if (dc == nullptr || lprect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR;
    }
    std::lock_guard<std::mutex> g(GdiLock());
    const DcState& s = dc->state;
    const LONG width = LayoutWidth(*dc);
    const std::vector<RECT> whole{SurfaceRect(*dc)};
    // The stored clip may reach past the surface, so both the box and the returned kind are worked
    // out from the part inside it.
    const std::vector<RECT> visible = s.clipped ? CombineRects(s.clip, whole, RGN_AND) : whole;
    RECT box = RegionBox(visible);
    // Turns the box back into the caller's mirrored coordinates, undoing what IntersectClipRect
    // does. With nothing visible it is skipped: an all-zero box would otherwise come out with left
    // and right equal to the width.
    if (s.layout & LAYOUT_RTL && !visible.empty()) {
        box = {width - box.right, box.top, width - box.left, box.bottom};
    }
    *lprect = box;
    return RegionKind(visible);
}

// The lookup accepts any type of GDI object, and the switch then decides which record describes
// it. A bad handle or a negative size gives 0 without setting the last error.
int WINAPI GetObjectW(HANDLE h, int c, LPVOID pv) {
    auto o = handles::Get<GdiObject>(h, ObjectKind());
    if (o == nullptr || c < 0) {
        return 0;
    }
    std::lock_guard<std::mutex> g(GdiLock());
    // Shared ending of all the cases: a null buffer asks for the size, a buffer that is too small
    // gives 0 and stays untouched, and otherwise the whole record is copied. A record is never cut
    // short.
    auto give = [&](const void* record, size_t size) {
        if (pv == nullptr) {
            return int(size);
        }
        if (size_t(c) < size) {
            return 0;
        }
        std::memcpy(pv, record, size);
        return int(size);
    };
    switch (o->type) {
    case GdiType::Font: {
        LOGFONTW lf{};
        return FontLogFont(*o, lf) ? give(&lf, sizeof(lf)) : 0;
    }
    case GdiType::Bitmap: {
        auto& b = static_cast<Bitmap&>(*o);
        DIBSECTION ds{};
        ds.dsBm.bmWidth = b.width;
        ds.dsBm.bmHeight = b.height;
        // A device-dependent bitmap's rows as Windows pads them: 2 bytes.
        ds.dsBm.bmWidthBytes =
            LONG(b.dibSection ? b.stride : (size_t(b.width) * size_t(b.format.bitCount) + 15) / 16 * 2);
        ds.dsBm.bmPlanes = 1;
        ds.dsBm.bmBitsPixel = WORD(b.format.bitCount);
        // bmBits stays null here from the zeroed structure, so only DIB sections expose their
        // pixels.
        if (!b.dibSection) {
            return give(&ds.dsBm, sizeof(BITMAP));
        }
        // Points at the bitmap's live pixels, not at a copy.
        ds.dsBm.bmBits = b.bits.data();
        ds.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
        ds.dsBmih.biWidth = b.width;
        // A negative height is how a BITMAPINFOHEADER marks rows stored from the top down.
        ds.dsBmih.biHeight = b.topDown ? -b.height : b.height;
        ds.dsBmih.biPlanes = 1;
        ds.dsBmih.biBitCount = WORD(b.format.bitCount);
        ds.dsBmih.biSizeImage = DWORD(b.stride * size_t(b.height));
        ds.dsBmih.biClrUsed = DWORD(b.format.palette.size());
        if (b.format.bitCount == 16 || b.format.bitCount == 32) {
            ds.dsBmih.biCompression = BI_BITFIELDS;
            std::memcpy(ds.dsBitfields, b.format.masks, sizeof(ds.dsBitfields));
        }
        // A caller that knows only BITMAP passes a smaller buffer and gets just that part; give
        // still refuses one smaller than BITMAP. A null buffer goes on to the full DIBSECTION
        // size.
        if (pv != nullptr && size_t(c) < sizeof(DIBSECTION)) {
            return give(&ds.dsBm, sizeof(BITMAP));
        }
        return give(&ds, sizeof(DIBSECTION));
    }
    case GdiType::Pen: {
        const auto& p = static_cast<Pen&>(*o);
        const LOGPEN lp{p.style, {p.width, 0}, p.colour};
        return give(&lp, sizeof(lp));
    }
    case GdiType::Brush: {
        const auto& b = static_cast<Brush&>(*o);
        // Rebuilds the structure the brush was made from, choosing the field that lbHatch came
        // from by style. For both pattern styles the colour comes back as 0, since
        // CreateBrushIndirect cleared it.
        const LOGBRUSH lb{b.style, b.colour,
                          b.style == BS_PATTERN ? reinterpret_cast<ULONG_PTR>(b.patternHandle)
                          : b.style == BS_DIBPATTERNPT ? reinterpret_cast<ULONG_PTR>(b.packedDib)
                                                       : ULONG_PTR(b.hatch)};
        return give(&lb, sizeof(lb));
    }
    case GdiType::Palette: {
        // A palette is described by its number of entries alone, in a two-byte WORD; the entries
        // themselves come from GetPaletteEntries.
        const WORD n = WORD(static_cast<Palette&>(*o).entries.size());
        return give(&n, sizeof(n));
    }
    // Regions end up here, as they have no record to give.
    default:
        return 0;
    }
}
