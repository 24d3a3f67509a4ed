// Font queries: GDI's questions about the device fonts (their metrics,
// glyph sets and kerning pairs, glyph and device metrics, advance widths)
// answered from the device-font records, and the width reader of a
// metrics blob with its double-byte tables.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/items/funcid.h"
#include "graphics/font/fnt.h"
#include "graphics/gdi/gdi_text.h"
#include "graphics/ddi/pdev.h"
#include "vast/bytes.h"

namespace {

// Reads at an offset from the reader's base and gives 0 outside the blob. Testing at against the
// limit first keeps the subtraction from wrapping.
WORD Read16(const FNTWIDTHREADER* r, DWORD at) {
    return at < r->limit && r->limit - at >= 2 ? vast::load_le16(r->base + at) : 0;
}
DWORD Read32(const FNTWIDTHREADER* r, DWORD at) {
    return at < r->limit && r->limit - at >= 4 ? vast::load_le32(r->base + at) : 0;
}

// The device font of a query, or null with the error set.
DEVFONT* FontOf(PDEV* p, ULONG face) {
    if (!ddi_IsValidPDEV(p)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Different from a bad face number, which does set an error. Face numbers count from 1, the
    // array from 0.
    if (!p->deviceFonts) {
        return nullptr; // no font table: no error
    }
    if (face < 1 || face > p->deviceFontCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return p->deviceFonts[face - 1];
}

IFIMETRICS* IfiOf(DEVFONT* f) {
    return reinterpret_cast<IFIMETRICS*>(reinterpret_cast<BYTE*>(f) + f->ifiPos);
}

// Width in font units. Falls back to the average width when the reader is not valid or has no
// width for the glyph.
LONG GlyphWidth(DEVFONT* f, HGLYPH glyph) {
    if (f->readerValid) {
        const LONG w = fnt_GetCharWidth(&f->reader, glyph);
        if (w >= 0) {
            return w;
        }
    }
    return IfiOf(f)->fwdAveCharWidth;
}

// A whole pixel in 28.4.
LONG Round16(LONG v) {
    // Adds half a pixel and clears the four fraction bits: 24 (1.5 pixels) becomes 32, and 23
    // becomes 16.
    return (v + 8) & ~LONG(15);
}

// Length of a transformed vector.
bool Length(XFORMOBJ* xform, ULONG mode, LONG x, LONG y, LONG* out, POINTL* point = nullptr) {
    POINTL in{x, y}, o{};
    if (!XFORMOBJ_bApplyXform(xform, mode, 1, &in, &o)) {
        return false;
    }
    *out = gdi_Hypot(o.x, o.y);
    if (point) {
        *point = o;
    }
    return true;
}

POINTL Transformed(XFORMOBJ* xform, LONG x, LONG y) {
    POINTL in{x, y}, o{};
    XFORMOBJ_bApplyXform(xform, XF_LTOL, 1, &in, &o);
    return o;
}

POINTE Unit(const POINTL& v) {
    const LONG len = gdi_Hypot(v.x, v.y);
    // A vector that shrinks to nothing gives a zero direction instead of a division by zero.
    if (len == 0) {
        return POINTE{0, 0};
    }
    return POINTE{float(v.x) / float(len), float(v.y) / float(len)};
}

void DeviceMetrics(PDEV* p, DEVFONT* f, XFORMOBJ* xform, FD_DEVICEMETRICS* m) {
    const IFIMETRICS* ifi = IfiOf(f);
    const LONG em = ifi->fwdUnitsPerEm;
    const LONG top = ifi->rclFontBox.top, bottom = ifi->rclFontBox.bottom;
    const bool fixed = (ifi->jWinPitchAndFamily & 3) == FIXED_PITCH;
    const bool dbcsFixed = (ifi->flInfo & FM_INFO_DBCS_FIXED_PITCH) != 0;
    *m = FD_DEVICEMETRICS{};
    POINTL base{}, side{};
    LONG len = 0;
    Length(xform, XF_LTOFX, em, 0, &len, &base);
    // Reuses len, which from here on is the em height in 28.4 pixels. The vector is negative
    // because device y points down.
    Length(xform, XF_LTOFX, 0, -em, &len, &side);
    m->pteBase = Unit(base);
    m->pteSide = Unit(side);
    const LONG pixels = std::abs(len) >> 4;
    const LONG yRes = LONG(ddi_GetItemValue(p, FUNCID_Y_RESOLUTION));
    // A 100-pixel em at 600 dpi is 100 * 72 / 600 = 12 points.
    const LONG points = yRes > 0 ? MulDiv(pixels, 72, yRes) : 0;
    // The box height beyond the em, scaled to pixels: top 900, bottom -250 and em 1000 leave 150
    // units, or 15 pixels at 100 pixels per em.
    LONG internal = em ? MulDiv(top - em - bottom, pixels, em) : 0;
    internal = std::max<LONG>(internal, 0);
    LONG externalPoints;
    if (ifi->jWinPitchAndFamily & 0x10) {
        externalPoints = 2;
    } else if (ifi->jWinPitchAndFamily & 0x20) {
        externalPoints = points <= 12 ? 2 : points == 13 ? 3 : 4;
    } else {
        externalPoints = em ? MulDiv(points, 196, em) : 0;
    }
    // Back from points to pixels: 2 points at 600 dpi round to 17. With 15 pixels of internal
    // leading, a fixed font then reports 16 * (17 - 15) = 32 as external leading.
    const LONG external = MulDiv(externalPoints, yRes, 72);
    if (fixed || dbcsFixed) {
        m->lNonLinearExtLeading = std::max<LONG>(16 * (external - internal), 0);
    } else {
        m->lNonLinearIntLeading = 16 * internal;
    }
    LONG cx = 0;
    Length(xform, XF_LTOL, ifi->fwdMaxCharInc, 0, &cx);
    m->cxMax = ULONG(cx);
    m->lD = (ifi->flInfo & FM_INFO_CONSTANT_WIDTH) ? cx : 0;
    LONG ascender = 0, descender = 0;
    Length(xform, XF_LTOFX, 0, top, &ascender);
    m->fxMaxAscender = Round16(ascender);
    LONG d = std::abs(bottom);
    if (fixed && !dbcsFixed) {
        // Extends the descent until ascent and descent fill the em. Top 800 and bottom -150 leave
        // 50 units, so d becomes 200 and 800 + 200 = 1000.
        d += std::max<LONG>(em - top + bottom, 0);
    }
    Length(xform, XF_LTOFX, 0, d, &descender);
    m->fxMaxDescender = Round16(descender);
    // Font positions count upward and device y downward, hence the minus sign.
    m->ptlUnderline1 = Transformed(xform, 0, -ifi->fwdUnderscorePosition);
    m->ptlStrikeOut = Transformed(xform, 0, -ifi->fwdStrikeoutPosition);
    m->ptlULThickness = m->ptlSOThickness = Transformed(xform, 0, ifi->fwdUnderscoreSize);
}

} // namespace

// Prepares a reader over the blob without copying it, so the blob must outlive the reader. Fails
// only for a null or too short blob; offsets that lead outside it read as 0 later.
BOOL fnt_OpenWidthReader(FNTWIDTHREADER* r, const BYTE* blob, DWORD size) {
    *r = FNTWIDTHREADER{};
    if (!blob || size < 87) {
        return FALSE;
    }
    // Offsets in the blob count from byte 6, so base and limit are shifted by the same amount.
    r->base = blob + 6;
    r->limit = size - 6;
    r->first = blob[35];
    r->last = blob[36];
    r->extentPos = vast::load_le32(blob + 63);
    r->extensionPos = vast::load_le32(blob + 83);
    if (r->extensionPos) {
        for (int t = 0; t < 3; ++t) {
            r->tablePos[t] = Read32(r, r->extensionPos + 6 + 4 * DWORD(t)) & 0xFFFF;
        }
        r->tableCount[0] = r->tablePos[0] ? Read16(r, r->tablePos[0]) : 0;
        // The second table keeps its count at byte 4 of its head; the other two begin with theirs.
        r->tableCount[1] = r->tablePos[1] ? Read16(r, r->tablePos[1] + 4) : 0;
        r->tableCount[2] = r->tablePos[2] ? Read16(r, r->tablePos[2]) : 0;
    }
    return TRUE;
}

// Width of a code in font units, or -1 if there is none. Codes from first to last use the main
// table alone, others search the extension: single codes first, then ranges sharing one width,
// then ranges with a width per code. The first match ends the search.
LONG fnt_GetCharWidth(const FNTWIDTHREADER* r, DWORD code) {
    LONG w = -1;
    if (code >= r->first && code <= r->last) {
        if (r->extentPos) {
            w = Read16(r, r->extentPos + 2 * (code - r->first));
        }
    } else if (r->extensionPos) {
        // Table C: binary search over its codes.
        if (r->tablePos[2]) {
            LONG lo = 0, hi = LONG(r->tableCount[2]) - 1;
            // Works only if the codes in the table are in ascending order. High is signed so that
            // an empty table starts at -1 and skips the loop.
            while (lo <= hi && w < 0) {
                const LONG mid = (lo + hi) / 2;
                const DWORD e = r->tablePos[2] + 2 + 4 * DWORD(mid);
                const WORD c = Read16(r, e);
                if (c == code) {
                    w = Read16(r, e + 2);
                } else if (c < code) {
                    lo = mid + 1;
                } else {
                    hi = mid - 1;
                }
            }
        }
        for (DWORD i = 0; w < 0 && r->tablePos[0] && i < r->tableCount[0]; ++i) {
            const DWORD e = r->tablePos[0] + 2 + 6 * i;
            if (code >= Read16(r, e) && code <= Read16(r, e + 2)) {
                w = Read16(r, e + 4);
            }
        }
        for (DWORD i = 0; w < 0 && r->tablePos[1] && i < r->tableCount[1]; ++i) {
            const DWORD e = r->tablePos[1] + 6 + 8 * i;
            const WORD low = Read16(r, e);
            if (code >= low && code <= Read16(r, e + 2)) {
                // The entry gives the offset of the range's own width table: code 0x8142 in a
                // range from 0x8140 reads the word at byte 4.
                w = Read16(r, Read32(r, e + 4) + 2 * (code - low));
            }
        }
    }
    // A set top bit marks a code without a width, even when an entry was found.
    return w >= 0 && (w & 0x8000) ? -1 : w;
}

// The result points into the font's record, so it is valid until the device fonts are freed. The
// id is 0 whether or not the face is found.
PIFIMETRICS fnt_QueryFont(PDEV* p, ULONG_PTR /*file*/, ULONG face, ULONG_PTR* id) {
    if (id) {
        *id = 0;
    }
    DEVFONT* f = FontOf(p, face);
    return f ? IfiOf(f) : nullptr;
}

PVOID fnt_QueryFontTree(PDEV* p, ULONG_PTR /*file*/, ULONG face, ULONG mode, ULONG_PTR* id) {
    if (id) {
        *id = 0;
    }
    DEVFONT* f = FontOf(p, face);
    if (!f) {
        return nullptr;
    }
    switch (mode) {
    case QFT_KERNPAIRS:
        // A font without kerning gives null without setting an error.
        return f->kernPos ? reinterpret_cast<BYTE*>(f) + f->kernPos : nullptr;
    case QFT_GLYPHSET:
        // Charset 128 gets the double-byte set from the resource, and each other charset the
        // computed one.
        return const_cast<FD_GLYPHSET*>(IfiOf(f)->jWinCharSet == 128 ? fnt_GetDbcsGlyphSet()
                                                                      : fnt_GetComputedGlyphSet());
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

LONG fnt_QueryFontData(PDEV* p, FONTOBJ* font, ULONG mode, HGLYPH glyph, GLYPHDATA* data,
                       PVOID buffer, ULONG size) {
    if (!font) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    DEVFONT* f = FontOf(p, font->iFace);
    if (!f) {
        return LONG(FD_ERROR);
    }
    XFORMOBJ* xform = FONTOBJ_pxoGetXform(font);
    if (!xform) {
        return LONG(FD_ERROR);
    }
    const IFIMETRICS* ifi = IfiOf(f);
    switch (mode) {
    case QFD_GLYPHANDBITMAP: {
        if (!data) {
            return 0;
        }
        const LONG w = GlyphWidth(f, glyph);
        LONG top = 0, bottom = 0, len = 0;
        POINTL unit{};
        // Transforms 4096 units instead of one so that the fraction survives. Multiplying by the
        // width and shifting by 12 divides the 4096 out again: at a tenth of a pixel per unit len
        // is about 6554, and a width of 500 gives 800, or 50 pixels.
        if (!Length(xform, XF_LTOFX, 0, ifi->rclFontBox.bottom, &bottom) ||
            !Length(xform, XF_LTOFX, 0, ifi->rclFontBox.top, &top) ||
            !Length(xform, XF_LTOFX, 4096, 0, &len, &unit)) {
            return LONG(FD_ERROR);
        }
        data->hg = glyph;
        // Length drops the sign, so it is put back from the font box.
        data->fxInkBottom = ifi->rclFontBox.bottom < 0 ? -Round16(bottom) : Round16(bottom);
        data->fxInkTop = ifi->rclFontBox.top < 0 ? -Round16(top) : Round16(top);
        data->fxD = data->fxAB = Round16(LONG((int64_t(len) * w) >> 12));
        data->fxA = 0;
        // The advance as a vector along the baseline, so rotated text moves in both x and y.
        data->ptqD.x.u.HighPart = Round16(LONG((int64_t(unit.x) * w) >> 12));
        data->ptqD.x.u.LowPart = 0;
        data->ptqD.y.u.HighPart = Round16(LONG((int64_t(unit.y) * w) >> 12));
        data->ptqD.y.u.LowPart = 0;
        return 0;
    }
    case QFD_MAXEXTENTS:
        // Without a buffer the call just reports the size needed.
        if (buffer) {
            if (size < sizeof(FD_DEVICEMETRICS)) {
                SetLastError(ERROR_INSUFFICIENT_BUFFER);
                return LONG(FD_ERROR);
            }
            DeviceMetrics(p, f, xform, static_cast<FD_DEVICEMETRICS*>(buffer));
        }
        return LONG(sizeof(FD_DEVICEMETRICS));
    default:
        return LONG(FD_ERROR);
    }
}

BOOL fnt_QueryAdvanceWidths(PDEV* p, FONTOBJ* font, ULONG mode, HGLYPH* glyphs, PVOID widths,
                            ULONG count) {
    if (!font || !glyphs || !widths || !ddi_IsValidPDEV(p) ||
        (mode != QAW_GETWIDTHS && mode != QAW_GETEASYWIDTHS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // An empty request succeeds before the font is looked up.
    if (count == 0) {
        return TRUE;
    }
    DEVFONT* f = FontOf(p, font->iFace);
    XFORMOBJ* xform = FONTOBJ_pxoGetXform(font);
    LONG len = 0;
    if (!f || !xform || !Length(xform, XF_LTOFX, 4096, 0, &len)) {
        return FALSE;
    }
    auto* out = static_cast<USHORT*>(widths);
    for (ULONG i = 0; i < count; ++i) {
        // The same scaling as for a single glyph, so both queries agree on the advance. The
        // product needs 64 bits, and the result is a whole pixel in 28.4 stored in 16 bits.
        out[i] = USHORT(Round16(LONG((int64_t(len) * GlyphWidth(f, glyphs[i])) >> 12)));
    }
    return TRUE;
}
