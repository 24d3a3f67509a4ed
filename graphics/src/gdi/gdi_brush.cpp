// Brushes: the realised-brush record built in DrvRealizeBrush, and the
// translation of a brush into the engine's brush commands for a target
// (solid colour, hatch, 1-bit mask pattern or 24-bit raster pattern), each
// colour analysed and converted on its way.
#include <cstring>
#include <vector>

#include "graphics/color/clr.h"
#include "graphics/engine/dst.h"
#include "graphics/gdi/gdi.h"
#include "graphics/job/job.h"

namespace {

// Ternary operations of the binary raster operations R2_BLACK (1) .. R2_WHITE
// (16); index 0 is code 16.
constexpr BYTE kRop3[16] = {0xFF, 0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A,
                            0x5F, 0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA};
constexpr DWORD kR2CopyPen = 13;
constexpr DWORD kR2Nop = 11;
constexpr WORD kOverlayColorItem = 301;

// Reverse lookup in kRop3: 0xF0 sits at index 13 and gives 13, while 0xFF sits at index 0 and
// gives 16. A byte that is not in the table, such as 0xB8, falls back to code 13.
DWORD BinaryCode(BYTE rop3) {
    for (DWORD i = 0; i < 16; ++i) {
        if (kRop3[i] == rop3) {
            return i == 0 ? 16 : i;
        }
    }
    return kR2CopyPen;
}

// gdi_SetBrush passes pattern sizes on as WORD, so a larger size has to be refused before that
// cast cuts it.
bool Fits16(LONG v) {
    return v >= -32768 && v <= 32767;
}

// The palette lies in the same block as the record and is found by an offset from its start, so
// the record holds no pointer into itself.
const DWORD* Palette(const GDIBRUSH* b) {
    return reinterpret_cast<const DWORD*>(reinterpret_cast<const BYTE*>(b) + b->paletteOffset);
}

// An index past the table reads as 0, which also covers a brush realised without a colour table.
DWORD PaletteEntry(const GDIBRUSH* b, DWORD i) {
    return i < b->paletteCount ? Palette(b)[i] : 0;
}

const BYTE* Rows(const GDIBRUSH* b) {
    return reinterpret_cast<const BYTE*>(b) + GDI_BRUSH_HEADER;
}

// The low byte comes first: 0x00332211 gives 0x11, 0x22, 0x33. The top byte is dropped.
void ColorBytes(DWORD color, BYTE out[3]) {
    out[0] = BYTE(color);
    out[1] = BYTE(color >> 8);
    out[2] = BYTE(color >> 16);
}

// Analyses and converts one colour: the colour space, or -1.
int MatchOne(PDEV* p, DWORD color, BYTE out[3]) {
    BYTE in[3];
    ColorBytes(color, in);
    return gdi_MatchColors(p, in, 1, 1, out);
}

// The pattern background from a palette entry: transparent and unconverted
// under an R2_NOP background mix, else converted and opaque.
int SetBackground(PDEV* p, BYTE target, DWORD color, DWORD backgroundCode) {
    BYTE c[3];
    if (backgroundCode == kR2Nop) {
        ColorBytes(color, c);
        dst_SetPatternBackground(p->drawState, target, DST_SPACE_RGB, 2, c);
        return 1;
    }
    const int space = MatchOne(p, color, c);
    if (space < 0) {
        return 0;
    }
    dst_SetPatternBackground(p->drawState, target, BYTE(space), 1, c);
    return 1;
}

// Zero marks a format that cannot be realised, and gdi_RealizeBrush refuses the brush on it.
ULONG BitsOf(ULONG format) {
    switch (format) {
    case BMF_1BPP:
        return 1;
    case BMF_4BPP:
        return 4;
    case BMF_8BPP:
        return 8;
    case BMF_16BPP:
        return 16;
    case BMF_24BPP:
        return 24;
    case BMF_32BPP:
        return 32;
    default:
        return 0;
    }
}

} // namespace

// The foreground mix goes into the low byte and the background mix into the high byte: 0x0D0D
// becomes 0xF0F0. The mask turns code 16 into index 0, which is why the table keeps that code
// there.
WORD gdi_MixToRop4(MIX mix) {
    const BYTE fg = kRop3[mix & 0xF];
    const BYTE bg = kRop3[(mix >> 8) & 0xF];
    return static_cast<WORD>(bg * 256 + fg);
}

// The inverse of gdi_MixToRop4 for table values: 0xAAF0 gives background 11 and foreground 13, so
// 0x0B0D.
MIX gdi_Rop4ToMix(ROP4 rop) {
    return BinaryCode(BYTE(rop >> 8)) * 256 + BinaryCode(BYTE(rop));
}

// Builds one block holding the header, then the pattern rows, then the palette. An 8 by 8 pattern
// at 1 bit takes 32 bytes of rows, so its palette starts at GDI_BRUSH_HEADER + 32. The block comes
// from BRUSHOBJ_pvAllocRbrush and belongs to GDI, so it is not freed here.
BOOL gdi_RealizeBrush(BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* /*mask*/,
                      XLATEOBJ* xlate, ULONG hatch) {
    if (!brush || !target || !pattern || !xlate || !ddi_IsValidPDEV(ddi_PdevOf(target))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const ULONG bits = BitsOf(pattern->iBitmapFormat);
    if (!bits) {
        return FALSE;
    }
    // A hatch brush stores no rows, just the header and the palette, so the size of its pattern
    // surface is not checked.
    const bool isHatch = hatch < HS_DDI_MAX;
    const LONG width = pattern->sizlBitmap.cx;
    const LONG height = pattern->sizlBitmap.cy;
    // Patterns of 16 and 32 bits are stored as 24-bit pixels; the indexed depths keep their own.
    const ULONG outBits = bits >= 16 ? 24 : bits;
    if (!isHatch && (width <= 0 || height <= 0)) {
        return FALSE;
    }
    // Rows are padded to four bytes: 10 pixels at 1 bit take 4 bytes, 3 pixels at 24 bits take 12.
    // gdi_SetBrush computes the same stride again from width and format, so the two formulas must
    // stay in step.
    const size_t rowBytes = isHatch ? 0 : (size_t(width) * outBits + 31) / 32 * 4;
    const size_t patternSize = rowBytes * (isHatch ? 0 : height);
    const DWORD paletteCount = (xlate->flXlate & XO_TABLE) && xlate->pulXlate ? xlate->cEntries : 0;
    const size_t total = patternSize + 4 * size_t(paletteCount) + GDI_BRUSH_HEADER;
    if (total > 0x7FFFFFFF) {
        return FALSE;
    }
    auto* record = static_cast<BYTE*>(BRUSHOBJ_pvAllocRbrush(brush, static_cast<ULONG>(total)));
    if (!record) {
        return FALSE;
    }
    // Clearing the block also sets the padding at the row ends to zero, since the copies below
    // write just the bytes that hold pixels.
    std::memset(record, 0, total);
    auto* b = reinterpret_cast<GDIBRUSH*>(record);
    b->width = width;
    b->height = height;
    // The stored codes 1, 2, 3 and 5 stand for 1, 4, 8 and 24 bits when gdi_SetBrush reads them
    // back.
    b->format = bits == 1 ? 1 : bits == 4 ? 2 : bits == 8 ? 3 : 5;
    b->flags = pattern->fjBitmap | BMF_TOPDOWN;
    b->paletteCount = paletteCount;
    b->paletteOffset = static_cast<DWORD>(patternSize + GDI_BRUSH_HEADER);
    b->hatch = hatch;
    if (!isHatch) {
        BYTE* out = record + GDI_BRUSH_HEADER;
        for (LONG y = 0; y < height; ++y, out += rowBytes) {
            // The signed offset lets a negative lDelta work, so the rows are stored top-down
            // whichever way the source surface runs.
            const BYTE* in = static_cast<const BYTE*>(pattern->pvScan0) + ptrdiff_t(pattern->lDelta) * y;
            if (bits <= 8) {
                std::memcpy(out, in, (size_t(width) * bits + 7) / 8);
            } else if (bits == 24) {
                std::memcpy(out, in, size_t(width) * 3);
            } else {
                for (LONG x = 0; x < width; ++x) {
                    // The pixel value is put together from bytes, low byte first, then translated
                    // by GDI into the colour that is stored.
                    const ULONG v = bits == 16 ? ULONG(in[x * 2] | in[x * 2 + 1] << 8)
                                               : ULONG(in[x * 4] | in[x * 4 + 1] << 8 |
                                                       in[x * 4 + 2] << 16 | ULONG(in[x * 4 + 3]) << 24);
                    ColorBytes(XLATEOBJ_iXlate(xlate, v), out + x * 3);
                }
            }
        }
    }
    if (paletteCount) {
        std::memcpy(record + b->paletteOffset, xlate->pulXlate, 4 * size_t(paletteCount));
    }
    brush->pvRbrush = record;
    return TRUE;
}

// The analysis must succeed before the conversion runs. The buffer must have room for three bytes
// per pixel, although a grey result fills one byte per pixel.
int gdi_MatchColors(PDEV* p, const BYTE* pixels, DWORD width, DWORD rows, BYTE* out) {
    if (clr_AnalyseImage(p->colorCheck, &p->colorSet, p, pixels, width, rows, nullptr, 0,
                         CLR_IMAGE_RGB, 24) != 0) {
        return -1;
    }
    const int r = clr_ConvertObject(p->colorCtx, p->colorCheck, p, pixels, out, width, rows, 1, TRUE);
    return r == 1 ? DST_SPACE_RGB : r == 2 ? DST_SPACE_GREY : -1;
}

// Returns 1 when the brush is set and 0 on failure. The raster operation is sent before the
// colours, so a failure further down leaves the new mode in the engine.
int gdi_SetBrush(PDEV* p, BYTE target, POINTL* origin, BRUSHOBJ* brush, const ROP4* rop) {
    if (!p || !brush || !p->drawState) {
        return 0;
    }
    DRAWSTATE* s = p->drawState;
    const GDIBRUSH* b = nullptr;
    // This value means the brush has no solid colour, so its realised record is needed.
    if (brush->iSolidColor == 0xFFFFFFFFu) {
        b = static_cast<const GDIBRUSH*>(BRUSHOBJ_pvGetRbrush(brush));
        if (!b) {
            return 0;
        }
    }
    // Without a raster operation the background counts as copied, which makes pattern backgrounds
    // opaque.
    DWORD backgroundCode = kR2CopyPen;
    if (rop) {
        const MIX mix = gdi_Rop4ToMix(*rop);
        backgroundCode = (mix >> 8) & 0xFF;
        if (dst_SetRopMode(s, 1, mix & 0xFF) != 0) {
            return 0;
        }
    }
    const LONG ox = origin ? origin->x : 0;
    const LONG oy = origin ? origin->y : 0;
    BYTE c[3];
    if (!b) {
        if (job_IsOverlayActive(p) && job_GetOverlayColor(p)) {
            // An active overlay replaces the brush's own colour. The overlay colour is analysed
            // but not converted, and it is set for both targets whatever the caller asked for.
            const DWORD overlay = ddi_GetItemValue(p, kOverlayColorItem);
            BYTE in[3];
            ColorBytes(overlay, in);
            if (clr_AnalyseImage(p->colorCheck, &p->colorSet, p, in, 1, 1, nullptr, 0,
                                 CLR_IMAGE_RGB, 24) != 0) {
                return 0;
            }
            dst_SetScreenBrush(s, DST_TARGET_BOTH, overlay & 0xFFFFFF);
            return 1;
        }
        const int space = MatchOne(p, brush->iSolidColor, c);
        if (space < 0) {
            return 0;
        }
        dst_SetSolidColor(s, target, BYTE(space), c);
        return 1;
    }
    if (b->hatch < HS_DDI_MAX) {
        // GDI's hatch table, as for a 1-bit pattern: colour 0 is the
        // brush's own (the hatch lines), colour 1 the background.
        if (!SetBackground(p, target, PaletteEntry(b, 1), backgroundCode)) {
            return 0;
        }
        const int space = MatchOne(p, PaletteEntry(b, 0), c);
        if (space < 0) {
            return 0;
        }
        // The GDI hatch styles 0 to 5 map to engine styles 2 to 7; the remaining hatch values use
        // style 1.
        const BYTE style = b->hatch <= HS_DIAGCROSS ? BYTE(b->hatch + 2) : 1;
        dst_SetHatchPattern(s, ox, oy, target, BYTE(space), style, c);
        return 1;
    }
    if (!Fits16(b->width) || !Fits16(b->height) || b->width <= 0 || b->height <= 0) {
        return 0;
    }
    const DWORD w = static_cast<DWORD>(b->width);
    const DWORD h = static_cast<DWORD>(b->height);
    if (b->format == 1) {
        if (!SetBackground(p, target, PaletteEntry(b, 1), backgroundCode)) {
            return 0;
        }
        const int space = MatchOne(p, PaletteEntry(b, 0), c);
        if (space < 0) {
            return 0;
        }
        // The stored rows are padded to four bytes but the engine gets them packed: for 10 pixels,
        // 2 bytes are taken from each 4-byte row.
        const DWORD packed = (w + 7) / 8;
        const DWORD stride = (w + 31) / 32 * 4;
        std::vector<BYTE> mask(size_t(packed) * h);
        for (DWORD y = 0; y < h; ++y) {
            std::memcpy(mask.data() + y * packed, Rows(b) + y * stride, packed);
        }
        dst_SetMaskPattern(s, ox, oy, target, BYTE(space), c, WORD(w), WORD(h), mask.data());
        return 1;
    }
    if (b->format != 2 && b->format != 3 && b->format != 5) {
        return 0;
    }
    const DWORD bits = b->format == 2 ? 4 : b->format == 3 ? 8 : 24;
    const DWORD stride = (w * bits + 31) / 32 * 4;
    std::vector<BYTE> rgb(size_t(w) * h * 3);
    for (DWORD y = 0; y < h; ++y) {
        const BYTE* row = Rows(b) + size_t(y) * stride;
        BYTE* out = rgb.data() + size_t(y) * w * 3;
        for (DWORD x = 0; x < w; ++x, out += 3) {
            if (bits == 24) {
                std::memcpy(out, row + x * 3, 3);
            } else {
                // In a 4-bit row the high half of a byte is the left pixel: 0x3A gives index 3,
                // then index 10.
                const DWORD k = bits == 8 ? row[x] : x % 2 ? row[x / 2] & 0xF : row[x / 2] >> 4;
                ColorBytes(PaletteEntry(b, k), out);
            }
        }
    }
    // Sized for an RGB result, the larger case; a grey one fills the first third.
    std::vector<BYTE> converted(rgb.size());
    const int space = gdi_MatchColors(p, rgb.data(), w, h, converted.data());
    if (space < 0) {
        return 0;
    }
    // An 8 by 8 pattern sends 192 bytes in RGB and 64 in grey.
    const DWORD length = static_cast<DWORD>(space == DST_SPACE_GREY ? rgb.size() / 3 : rgb.size());
    return dst_SetRasterPattern(s, ox, oy, target, BYTE(space), 8, WORD(w), WORD(h), 1, length,
                                converted.data()) == 0
               ? 1
               : 0;
}
