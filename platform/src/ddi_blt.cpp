// GDI's own drawing on bitmap surfaces (EngBitBlt, EngStretchBltROP,
// EngCopyBits, EngEraseSurface) and the record of what drivers asked it to
// draw on device surfaces, which it cannot draw on.
//
// The transfers work pixel by pixel on colour indices of the destination's
// format: the source index goes through the translation, the brush gives
// its solid colour, and the raster operation combines the three bitwise,
// as the ROP3 table defines it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "gdi/pixel.h"
#include "vast/gdi_host.h"
#include "win32/error.h"
#include "win32/winddi.h"

namespace vast::platform {
namespace {

// The lock and the list below are allocated once and never destroyed, so requests can still be
// recorded while other statics are torn down.
std::mutex& RequestLock() {
    static auto* m = new std::mutex;
    return *m;
}
std::vector<gdi::BltRequest>& Requests() {
    static auto* v = new std::vector<gdi::BltRequest>;
    return *v;
}

// Reached only for targets that are not bitmaps. The rectangle is kept as the driver passed it,
// unclipped, and the list grows until ClearBltRequests.
void Record(const char* function, ROP4 rop4, const RECTL& rect) {
    std::lock_guard<std::mutex> guard(RequestLock());
    Requests().push_back(gdi::BltRequest{function, rop4, rect});
}

// Returns 0 for the run-length formats and for unknown values, which the callers use as their test
// for a format they can draw in.
ULONG BitsOf(ULONG format) {
    static const ULONG kBits[] = {0, 1, 4, 8, 16, 24, 32};
    return format >= BMF_1BPP && format <= BMF_32BPP ? kBits[format] : 0;
}

// lDelta is negative for bottom-up bitmaps, so y counts from the top either way. Widening it
// before the multiplication keeps large offsets from overflowing.
BYTE* Row(const SURFOBJ* s, LONG y) {
    return static_cast<BYTE*>(s->pvScan0) + static_cast<ptrdiff_t>(s->lDelta) * y;
}

ULONG ReadSurfacePixel(const SURFOBJ* s, LONG x, LONG y) {
    return vast::platform::ReadPixel(Row(s, y), int(BitsOf(s->iBitmapFormat)), x);
}

void WriteSurfacePixel(SURFOBJ* s, LONG x, LONG y, ULONG v) {
    vast::platform::WritePixel(Row(s, y), int(BitsOf(s->iBitmapFormat)), x, v);
}

// The pixel readers and writers do no bounds checking, so coordinates must pass this test or be
// clamped beforehand.
bool Inside(const SURFOBJ* s, LONG x, LONG y) {
    return x >= 0 && y >= 0 && x < s->sizlBitmap.cx && y < s->sizlBitmap.cy;
}

// The common form of a block transfer, with or without stretching, which Run carries out. The
// pointers are borrowed for the length of the call.
struct Transfer {
    SURFOBJ* dst;
    SURFOBJ* src;
    SURFOBJ* mask;
    CLIPOBJ* clip;
    XLATEOBJ* xlate;
    RECTL dstRect; // may be reversed (mirrors)
    RECTL srcRect;
    // The mask pixel that belongs to offset (0, 0) of the source rectangle.
    POINTL maskAt;
    BRUSHOBJ* brush;
    // The low byte is the operation where the mask is set, the next byte the one where it is
    // clear.
    ROP4 rop4;
};

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Arguments are checked before the first pixel is written, so a refused transfer leaves the
// destination unchanged.
BOOL Run(const Transfer& t) {
    const BYTE fore = static_cast<BYTE>(t.rop4);
    const BYTE back = static_cast<BYTE>(t.rop4 >> 8);
    // Equal bytes need no mask: 0xCCCC copies everywhere. 0xAACC copies where the mask is 1 and
    // keeps the destination where it is 0.
    const bool masked = fore != back;
    const bool source = RopUsesSource(fore) || RopUsesSource(back);
    const bool pattern = RopUsesPattern(fore) || RopUsesPattern(back);
    if ((source && (!t.src || !BitsOf(t.src->iBitmapFormat))) || (masked && !t.mask) ||
        (masked && t.mask->iBitmapFormat != BMF_1BPP) || !BitsOf(t.dst->iBitmapFormat)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // An iSolidColor of 0xFFFFFFFF marks a brush that is not a solid colour, and only solid
    // brushes can be drawn here.
    if (pattern && (!t.brush || t.brush->iSolidColor == 0xFFFFFFFFu)) {
        return Fail(ERROR_NOT_SUPPORTED);
    }
    RECTL area{std::min(t.dstRect.left, t.dstRect.right), std::min(t.dstRect.top, t.dstRect.bottom),
               std::max(t.dstRect.left, t.dstRect.right),
               std::max(t.dstRect.top, t.dstRect.bottom)};
    // Complex regions are refused rather than drawn unclipped.
    if (t.clip && t.clip->iDComplexity == DC_COMPLEX) {
        return Fail(ERROR_NOT_SUPPORTED);
    }
    if (t.clip && t.clip->iDComplexity == DC_RECT) {
        const RECTL& c = t.clip->rclBounds;
        // If the clip and the target do not meet, the area comes out empty, the loops do nothing
        // and the call still succeeds.
        area = RECTL{std::max(area.left, c.left), std::max(area.top, c.top),
                     std::min(area.right, c.right), std::min(area.bottom, c.bottom)};
    }
    // Inverting operations set bits above the pixel's width. At 4 bits per pixel, inverting 3
    // gives 0xFFFFFFFC, of which only 0xC may be stored.
    const ULONG bits = PixelMask(int(BitsOf(t.dst->iBitmapFormat)));
    const ULONG p = t.brush && pattern ? t.brush->iSolidColor : 0;
    const LONG dw = std::labs(t.dstRect.right - t.dstRect.left);
    const LONG dh = std::labs(t.dstRect.bottom - t.dstRect.top);
    const LONG sw = t.srcRect.right - t.srcRect.left;
    const LONG sh = t.srcRect.bottom - t.srcRect.top;
    // The image is mirrored only when exactly one of the two rectangles is reversed; two reversals
    // cancel out.
    const bool mirrorX = (t.dstRect.right < t.dstRect.left) != (sw < 0);
    const bool mirrorY = (t.dstRect.bottom < t.dstRect.top) != (sh < 0);
    const LONG sLeft = std::min(t.srcRect.left, t.srcRect.right);
    const LONG sTop = std::min(t.srcRect.top, t.srcRect.bottom);
    const LONG dLeft = std::min(t.dstRect.left, t.dstRect.right);
    const LONG dTop = std::min(t.dstRect.top, t.dstRect.bottom);
    for (LONG y = area.top; y < area.bottom; ++y) {
        for (LONG x = area.left; x < area.right; ++x) {
            // Pixels beyond the bitmap are skipped, so the target rectangle may hang over its
            // edges.
            if (!Inside(t.dst, x, y) || dw == 0 || dh == 0) {
                continue;
            }
            // The source pixel under the destination pixel's centre.
            LONG ox = static_cast<LONG>(((2LL * (x - dLeft) + 1) * std::labs(sw)) / (2LL * dw));
            // Both axes use the same centre formula in 64-bit arithmetic. Shrinking 4 pixels to 2
            // picks offsets 1 and 3, enlarging 2 to 4 picks 0, 0, 1, 1, and equal sizes pick each
            // offset once.
            LONG oy = static_cast<LONG>(((2LL * (y - dTop) + 1) * std::labs(sh)) / (2LL * dh));
            if (mirrorX) {
                // Counts from the far edge: in a source 4 pixels wide, offset 0 becomes 3.
                ox = std::labs(sw) - 1 - ox;
            }
            if (mirrorY) {
                oy = std::labs(sh) - 1 - oy;
            }
            BYTE rop = fore;
            if (masked) {
                // The mask follows the source offset, so it is stretched and mirrored along with
                // the source. Positions outside the mask count as clear.
                const LONG mx = t.maskAt.x + ox;
                const LONG my = t.maskAt.y + oy;
                rop = Inside(t.mask, mx, my) && ReadSurfacePixel(t.mask, mx, my) ? fore : back;
            }
            ULONG s = 0;
            if (RopUsesSource(rop)) {
                const LONG sx = sLeft + ox;
                const LONG sy = sTop + oy;
                // Where the operation needs a source pixel that does not exist, the destination
                // keeps its value.
                if (!Inside(t.src, sx, sy)) {
                    continue;
                }
                s = ReadSurfacePixel(t.src, sx, sy);
                // Translation comes before the raster operation, so all three operands are colour
                // values in the destination's format.
                s = t.xlate ? XLATEOBJ_iXlate(t.xlate, s) : s;
            }
            const ULONG d = ReadSurfacePixel(t.dst, x, y);
            WriteSurfacePixel(t.dst, x, y, Rop3(rop, p, s, d) & bits);
        }
    }
    return TRUE;
}

} // namespace
} // namespace vast::platform

namespace vp = vast::platform;

BOOL WINAPI EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                      XLATEOBJ* pxlo, RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask,
                      BRUSHOBJ* pbo, POINTL* /*pptlBrush*/, ROP4 rop4) {
    if (!psoTrg || !prclTrg) {
        return vp::Fail(ERROR_INVALID_PARAMETER);
    }
    if (psoTrg->iType != STYPE_BITMAP) {
        vp::Record("EngBitBlt", rop4, *prclTrg);
        return vp::Fail(ERROR_NOT_SUPPORTED);
    }
    // Without a source point the source starts at its top left corner.
    const POINTL at = pptlSrc ? *pptlSrc : POINTL{0, 0};
    const LONG w = prclTrg->right - prclTrg->left;
    const LONG h = prclTrg->bottom - prclTrg->top;
    // The source rectangle takes the target's size, sign included, so a reversed target causes
    // neither stretching nor mirroring.
    vp::Transfer t{psoTrg, psoSrc, psoMask, pco, pxlo, *prclTrg,
                   RECTL{at.x, at.y, at.x + w, at.y + h}, pptlMask ? *pptlMask : POINTL{0, 0},
                   pbo, rop4 & 0xFFFF};
    return vp::Run(t);
}

BOOL WINAPI EngStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                             XLATEOBJ* pxlo, COLORADJUSTMENT* /*pca*/, POINTL* /*pptlHTOrg*/,
                             RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask, ULONG /*iMode*/,
                             BRUSHOBJ* pbo, DWORD rop4) {
    if (!psoDest || !prclDest) {
        return vp::Fail(ERROR_INVALID_PARAMETER);
    }
    if (psoDest->iType != STYPE_BITMAP) {
        vp::Record("EngStretchBltROP", rop4, *prclDest);
        return vp::Fail(ERROR_NOT_SUPPORTED);
    }
    // Checked only after the device case, so a driver's request on a device surface is recorded
    // even without a source rectangle.
    if (!prclSrc) {
        return vp::Fail(ERROR_INVALID_PARAMETER);
    }
    vp::Transfer t{psoDest, psoSrc, psoMask, pco, pxlo, *prclDest, *prclSrc,
                   pptlMask ? *pptlMask : POINTL{0, 0}, pbo, rop4 & 0xFFFF};
    return vp::Run(t);
}

BOOL WINAPI EngCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                        RECTL* prclDest, POINTL* pptlSrc) {
    // The target type is tested here as well so that the record names this function rather than
    // EngBitBlt. Null arguments fall through to EngBitBlt, which rejects them.
    if (psoDest && prclDest && psoDest->iType != STYPE_BITMAP) {
        vp::Record("EngCopyBits", 0xCCCC, *prclDest);
        return vp::Fail(ERROR_NOT_SUPPORTED);
    }
    return EngBitBlt(psoDest, psoSrc, nullptr, pco, pxlo, prclDest, pptlSrc, nullptr, nullptr,
                     nullptr, 0xCCCC);
}

BOOL WINAPI EngEraseSurface(SURFOBJ* pso, RECTL* prcl, ULONG iColor) {
    if (!pso || !prcl) {
        return vp::Fail(ERROR_INVALID_PARAMETER);
    }
    if (pso->iType != STYPE_BITMAP) {
        // An erase has no raster operation, so 0 is recorded.
        vp::Record("EngEraseSurface", 0, *prcl);
        return vp::Fail(ERROR_NOT_SUPPORTED);
    }
    if (!vp::BitsOf(pso->iBitmapFormat)) {
        return vp::Fail(ERROR_INVALID_PARAMETER);
    }
    // The colour is taken as an index in the surface's own format, with no translation; excess
    // high bits are dropped.
    const ULONG v = iColor & vp::PixelMask(int(vp::BitsOf(pso->iBitmapFormat)));
    // The loop bounds are clamped to the bitmap, so no test per pixel is needed. A rectangle that
    // is reversed or wholly outside writes nothing and still succeeds.
    for (LONG y = std::max(prcl->top, LONG{0}); y < std::min(prcl->bottom, pso->sizlBitmap.cy); ++y) {
        for (LONG x = std::max(prcl->left, LONG{0}); x < std::min(prcl->right, pso->sizlBitmap.cx);
             ++x) {
            vp::WriteSurfacePixel(pso, x, y, v);
        }
    }
    return TRUE;
}

namespace vast::gdi {

std::vector<BltRequest> BltRequests() {
    std::lock_guard<std::mutex> guard(vp::RequestLock());
    // The list is copied while the lock is held, so later requests do not alter what the caller
    // received.
    return vp::Requests();
}

void ClearBltRequests() {
    std::lock_guard<std::mutex> guard(vp::RequestLock());
    vp::Requests().clear();
}

} // namespace vast::gdi
