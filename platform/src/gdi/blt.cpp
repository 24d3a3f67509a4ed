// Transfers of pixels (see win32/draw.h): BitBlt, StretchBlt and
// StretchDIBits, and the one transfer routine they and the icons share.
//
// Each destination pixel takes the source pixel under its centre (nearest
// neighbour, in whole-number arithmetic), converted to the destination's
// format, and combines it with the brush and itself by the raster
// operation. A plain copy between equal formats without stretching moves
// whole rows. A source that overlaps its destination is read from a copy.
#include <algorithm>
#include <cstring>
#include <tuple>

#include "gdi_internal.h"
#include "pixel.h"
#include "printer.h"
#include "win32/draw.h"
#include "win32/error.h"

namespace vast::platform {
namespace {

// The source offset under the centre of destination pixel d of a
// destination extent dd stretched from a source extent s (both extents up
// to 2^32: the product needs more than 64 bits).
int64_t SourceAt(int64_t d, int64_t s, int64_t dd) {
    const __int128 num = __int128(2 * d + 1) * s, den = __int128(2) * dd;
    __int128 q = num / den;
    if (num % den != 0 && num < 0) {
        --q;
    }
    return int64_t(q);
}

} // namespace

bool RunTransfer(const Canvas& canvas, const Transfer& t) {
    if (canvas.Empty() || t.w == 0 || t.h == 0) {
        return true;
    }
    const Surface& dst = canvas.Target();
    const DcState& state = canvas.Context().state;
    int64_t x0 = t.x, x1 = int64_t(t.x) + t.w, y0 = t.y, y1 = int64_t(t.y) + t.h;
    bool flipX = false, flipY = false;
    if (x1 < x0) {
        std::swap(x0, x1);
        flipX = true;
    }
    if (y1 < y0) {
        std::swap(y0, y1);
        flipY = true;
    }
    int64_t sx = t.sx, sy = t.sy, sw = t.sw, sh = t.sh;
    if (sw < 0) {
        sx += sw;
        sw = -sw;
        flipX = !flipX;
    }
    if (sh < 0) {
        sy += sh;
        sh = -sh;
        flipY = !flipY;
    }
    if (canvas.Mirrored()) {
        const int64_t w = canvas.Width();
        std::tie(x0, x1) = std::make_pair(w - x1, w - x0);
        if (t.mirrorImage && !(state.layout & LAYOUT_BITMAPORIENTATIONPRESERVED)) {
            flipX = !flipX;
        }
    }
    const int64_t dw = x1 - x0, dh = y1 - y0;
    const uint8_t rop = t.rop;
    const bool usesSource = RopUsesSource(rop) || t.alphaBlend;
    if (usesSource && (t.source == nullptr || sw == 0 || sh == 0)) {
        return usesSource && t.source != nullptr; // an empty source draws nothing
    }
    std::shared_ptr<BrushPaint> pattern;
    if (RopUsesPattern(rop) && !t.alphaBlend) {
        pattern = RealiseBrush(canvas, static_cast<HBRUSH>(state.brush));
    }
    const PixelFormat& df = *dst.format;
    const int dbits = df.bitCount;
    const uint32_t mask = PixelMask(dbits);

    // The source, copied when it shares the destination's pixels.
    Surface src;
    std::vector<uint8_t> copy;
    const PixelFormat* sf = nullptr;
    if (usesSource) {
        src = *t.source;
        sf = src.format;
        if (src.bits == dst.bits) {
            copy.assign(src.bits, src.bits + src.stride * size_t(src.height));
            src.bits = copy.data();
        }
    }
    // Source values in the destination's format.
    std::vector<uint32_t> table;
    std::unique_ptr<Translator> translate;
    COLORREF sourceBk = 0;
    bool toMonochrome = false;
    if (usesSource && !t.alphaBlend) {
        if (sf->monochrome && !df.monochrome) {
            table = t.fixedMonochrome
                        ? std::vector<uint32_t>{ValueOf(df, 0), ValueOf(df, 0xFFFFFF)}
                        : std::vector<uint32_t>{canvas.ValueOf(state.textColor), canvas.ValueOf(state.bkColor)};
        } else if (!sf->monochrome && df.monochrome) {
            toMonochrome = true;
            sourceBk = t.sourceBk & 0x00FFFFFFu;
        } else {
            translate = std::make_unique<Translator>(*sf, df);
        }
    }
    // Unstretched transfers between equal formats of whole bytes a pixel
    // copy, AND, OR or XOR whole rows of bytes.
    const bool bytewise = (rop == 0xCC || rop == 0x88 || rop == 0xEE || rop == 0x66) && !t.alphaBlend &&
                          translate != nullptr && translate->Identity() && sw == dw && sh == dh && !flipX &&
                          dbits >= 8;

    for (const RECT& r : canvas.Visible()) {
        const int64_t cx0 = std::max<int64_t>(x0, r.left), cx1 = std::min<int64_t>(x1, r.right);
        const int64_t cy0 = std::max<int64_t>(y0, r.top), cy1 = std::min<int64_t>(y1, r.bottom);
        for (int64_t y = cy0; y < cy1; ++y) {
            uint8_t* drow = dst.Row(int32_t(y));
            const uint8_t* srow = nullptr;
            if (usesSource) {
                const int64_t dy = flipY ? dh - 1 - (y - y0) : y - y0;
                const int64_t ys = sy + SourceAt(dy, sh, dh);
                if (ys < 0 || ys >= src.height) {
                    continue;
                }
                srow = src.Row(int32_t(ys));
            }
            if (bytewise) {
                // The columns whose source lies inside the source bitmap.
                const int64_t from = std::max(cx0, x0 - sx), to = std::min(cx1, x0 - sx + src.width);
                if (from < to) {
                    const size_t bytes = size_t(dbits / 8), n = size_t(to - from) * bytes;
                    uint8_t* d = drow + size_t(from) * bytes;
                    const uint8_t* s = srow + size_t(sx + (from - x0)) * bytes;
                    switch (rop) {
                    case 0xCC:
                        std::memcpy(d, s, n);
                        break;
                    case 0x88:
                        for (size_t i = 0; i < n; ++i) {
                            d[i] &= s[i];
                        }
                        break;
                    case 0xEE:
                        for (size_t i = 0; i < n; ++i) {
                            d[i] |= s[i];
                        }
                        break;
                    default:
                        for (size_t i = 0; i < n; ++i) {
                            d[i] ^= s[i];
                        }
                    }
                }
                continue;
            }
            for (int64_t x = cx0; x < cx1; ++x) {
                uint32_t s = 0;
                if (usesSource) {
                    const int64_t dx = flipX ? dw - 1 - (x - x0) : x - x0;
                    const int64_t xs = sx + SourceAt(dx, sw, dw);
                    if (xs < 0 || xs >= src.width) {
                        continue;
                    }
                    s = ReadPixel(srow, sf->bitCount, int32_t(xs));
                    if (t.alphaBlend) {
                        const uint32_t a = s >> 24;
                        const COLORREF sc = ColourOf(*sf, s);
                        const COLORREF dc = ColourOf(df, ReadPixel(drow, dbits, int32_t(x)));
                        auto mix = [a](uint32_t f, uint32_t b) { return (f * a + b * (255 - a) + 127) / 255; };
                        const COLORREF out = RGB(mix(GetRValue(sc), GetRValue(dc)), mix(GetGValue(sc), GetGValue(dc)),
                                                 mix(GetBValue(sc), GetBValue(dc)));
                        WritePixel(drow, dbits, int32_t(x), ValueOf(df, out));
                        continue;
                    }
                    s = !table.empty() ? table[s & 1]
                        : toMonochrome ? (ColourOf(*sf, s) == sourceBk ? 1u : 0u)
                                       : (*translate)(s);
                }
                uint32_t p = 0;
                if (pattern != nullptr && !pattern->At(int32_t(x), int32_t(y), p)) {
                    continue; // between a transparent hatch's lines: left as it is
                }
                const uint32_t d = rop == 0xCC || rop == 0xF0 ? 0 : ReadPixel(drow, dbits, int32_t(x));
                WritePixel(drow, dbits, int32_t(x), Rop3(rop, p, s, d) & mask);
            }
        }
    }
    return true;
}

} // namespace vast::platform

using namespace vast::platform;

namespace {

// A copy to a printer DC: the source rectangle's pixels as plain colours,
// taken under GdiLock, then handed to the driver without it. An
// unstretched copy draws the part inside the source bitmap; a stretched
// one takes a source rectangle inside it (a negative source extent flips
// the target instead).
BOOL PrinterBlt(HDC hdc, PrinterDevice& p, int x, int y, int w, int h, DeviceContext* source,
                int sx, int sy, int sw, int sh, DWORD rop) {
    auto rect = [](int64_t l, int64_t t, int64_t r, int64_t b) {
        return RECTL{LONG(l), LONG(t), LONG(r), LONG(b)};
    };
    const int64_t target[4] = {x, y, int64_t(x) + w, int64_t(y) + h};
    if (OutOfDeviceRange(hdc, target, 4)) {
        return FALSE;
    }
    if (source == nullptr) {
        return PrinterTransfer(hdc, p, rect(x, y, int64_t(x) + w, int64_t(y) + h), nullptr, rop);
    }
    int64_t dx = x, dy = y, dw = w, dh = h, x0 = sx, y0 = sy, x1 = int64_t(sx) + sw,
            y1 = int64_t(sy) + sh;
    if (sw < 0) {
        std::swap(x0, x1), dx += dw, dw = -dw;
    }
    if (sh < 0) {
        std::swap(y0, y1), dy += dh, dh = -dh;
    }
    BltImage pixels;
    {
        std::lock_guard<std::mutex> g(GdiLock());
        auto keep =
            source->memory ? ObjectOf<Bitmap>(source->state.bitmap, GdiType::Bitmap) : nullptr;
        if (keep == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        if (dw == x1 - x0 && dh == y1 - y0) {
            // The part of the rectangle inside the source.
            const int64_t cx0 = std::max<int64_t>(x0, 0), cy0 = std::max<int64_t>(y0, 0);
            const int64_t cx1 = std::min<int64_t>(x1, keep->width);
            const int64_t cy1 = std::min<int64_t>(y1, keep->height);
            if (cx1 <= cx0 || cy1 <= cy0) {
                return TRUE;
            }
            dx += cx0 - x0, dy += cy0 - y0, dw = cx1 - cx0, dh = cy1 - cy0;
            x0 = cx0, y0 = cy0, x1 = cx1, y1 = cy1;
        } else if (x0 < 0 || y0 < 0 || x1 > keep->width || y1 > keep->height) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // A monochrome bitmap paints in the printer DC's text and
        // background colours.
        auto dc = ContextOf(hdc);
        const COLORREF text = dc != nullptr ? ResolveColour(*dc, dc->state.textColor, DisplayFormat()) : 0;
        const COLORREF back =
            dc != nullptr ? ResolveColour(*dc, dc->state.bkColor, DisplayFormat()) : 0x00FFFFFF;
        pixels = ImageOf(ViewOf(*keep), x0, y0, int32_t(x1 - x0), int32_t(y1 - y0), text, back);
    }
    return PrinterTransfer(hdc, p, rect(dx, dy, dx + dw, dy + dh), &pixels, rop);
}

BOOL Blt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc,
         int wSrc, int hSrc, DWORD rop) {
    auto dc = ContextOf(hdcDest);
    const uint8_t code = uint8_t(rop >> 16);
    const bool needsSource = RopUsesSource(code);
    auto source = needsSource ? ContextOf(hdcSrc) : nullptr;
    if (dc == nullptr || (needsSource && source == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (auto p = PrinterOf(hdcDest)) {
        return PrinterBlt(hdcDest, *p, xDest, yDest, wDest, hDest, source.get(), xSrc, ySrc, wSrc,
                          hSrc, rop);
    }
    std::lock_guard<std::mutex> g(GdiLock());
    Canvas canvas(*dc);
    Transfer t;
    t.x = xDest, t.y = yDest, t.w = wDest, t.h = hDest;
    t.sx = xSrc, t.sy = ySrc, t.sw = wSrc, t.sh = hSrc;
    t.rop = code;
    std::shared_ptr<Bitmap> keep;
    Surface view;
    if (needsSource) {
        keep = source->memory ? ObjectOf<Bitmap>(source->state.bitmap, GdiType::Bitmap) : nullptr;
        if (keep == nullptr) { // the display's pixels are nothing to read
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        if (keep->stock) {
            return TRUE;
        }
        view = ViewOf(*keep);
        t.source = &view;
        t.sourceBk = ResolveColour(*source, source->state.bkColor, keep->format);
        if (source->state.layout & LAYOUT_RTL) {
            // A mirrored source: its rectangle from the right edge, flipped
            // (a negative width counts back from the given x).
            const int64_t right = int64_t(keep->width) - xSrc;
            if (right < INT32_MIN || right > INT32_MAX || wSrc == INT32_MIN) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
            t.sx = int32_t(right);
            t.sw = -wSrc;
        }
    }
    return RunTransfer(canvas, t) ? TRUE : FALSE;
}

} // namespace

BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
    return Blt(hdc, x, y, cx, cy, hdcSrc, x1, y1, cx, cy, rop);
}

BOOL WINAPI StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc,
                       int xSrc, int ySrc, int wSrc, int hSrc, DWORD rop) {
    return Blt(hdcDest, xDest, yDest, wDest, hDest, hdcSrc, xSrc, ySrc, wSrc, hSrc, rop);
}

int WINAPI StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc,
                         int ySrc, int SrcWidth, int SrcHeight, const void* lpBits,
                         const BITMAPINFO* lpbmi, UINT iUsage, DWORD rop) {
    auto dc = ContextOf(hdc);
    const uint8_t code = uint8_t(rop >> 16);
    if (dc == nullptr || (RopUsesSource(code) && lpBits == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const auto printer = PrinterOf(hdc); // takes GdiLock itself
    std::unique_lock<std::mutex> g(GdiLock());
    DibInfo d;
    if (!ReadDibInfo(lpbmi, SIZE_MAX, iUsage, dc.get(), d)) {
        return 0;
    }
    Surface view;
    view.bits = static_cast<uint8_t*>(const_cast<void*>(lpBits));
    view.stride = size_t(d.stride);
    view.width = d.width;
    view.height = d.height;
    view.topDown = d.topDown;
    view.format = &d.format;
    Canvas canvas(*dc);
    Transfer t;
    t.x = xDest, t.y = yDest, t.w = DestWidth, t.h = DestHeight;
    // A bottom-up DIB's rectangle counts from its lower-left corner; a
    // rectangle whose corner lies past the coordinates' range, or whose
    // extent cannot be turned round, is refused.
    const int64_t sy = d.topDown ? int64_t(ySrc) : int64_t(d.height) - ySrc - SrcHeight;
    if (sy < INT32_MIN || sy > INT32_MAX || SrcWidth == INT32_MIN || SrcHeight == INT32_MIN) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    t.sx = xSrc, t.sw = SrcWidth, t.sh = SrcHeight;
    t.sy = int32_t(sy);
    t.rop = code;
    t.source = &view;
    if (const auto& p = printer) {
        const int64_t edges[4] = {xDest, yDest, int64_t(xDest) + DestWidth, int64_t(yDest) + DestHeight};
        g.unlock(); // the range check asks for the DC's path
        if (OutOfDeviceRange(hdc, edges, 4)) {
            return 0;
        }
        g.lock();
        RECTL target{xDest, yDest, LONG(int64_t(xDest) + DestWidth), LONG(int64_t(yDest) + DestHeight)};
        if (!RopUsesSource(code)) { // the bits, perhaps null, are not read
            g.unlock();
            return PrinterTransfer(hdc, *p, target, nullptr, rop) ? SrcHeight : 0;
        }
        // A source rectangle inside the DIB, stretched or not; a negative
        // extent mirrors the picture, as on a bitmap: the rectangle is
        // taken the right way round and the target flipped instead. The
        // pixels leave the lock as colours.
        int64_t sx = xSrc, sy = t.sy, sw = SrcWidth, sh = SrcHeight;
        if (sw < 0) {
            sx += sw, sw = -sw;
            std::swap(target.left, target.right);
        }
        if (sh < 0) {
            sy += sh, sh = -sh;
            std::swap(target.top, target.bottom);
        }
        if (sx < 0 || sy < 0 || sx + sw > d.width || sy + sh > d.height) {
            SetLastError(ERROR_NOT_SUPPORTED);
            return 0;
        }
        const BltImage pixels = ImageOf(view, sx, sy, int32_t(sw), int32_t(sh), 0, 0x00FFFFFF);
        g.unlock();
        return PrinterTransfer(hdc, *p, target, &pixels, rop) ? int(sh) : 0;
    }
    if (!RunTransfer(canvas, t)) {
        return 0;
    }
    return SrcHeight < 0 ? -SrcHeight : SrcHeight;
}
