// GDI's bit-block transfers. Each transfer is sorted by its raster
// operation: GDI simulates operations whose two halves differ (the device
// surface then refuses them), solid and pattern-only operations become a
// filled rectangle, and the rest become an engine image (with a mask for
// 0xCCAA) or, for a black-and-white source under 0xB8 or 0xE2 with a solid
// brush, an image mask painted in the brush colour. Images are extracted,
// translated, analysed, colour converted (or queued for the colour
// library's group conversion), turned, encoded and sent.
//
// Rectangle sides are measured in 64 bits: GDI's rectangles are 32-bit
// signed and their differences need 33. Every FALSE leaves a last error:
// the one the failing step set, else one named here for the cause; a
// transfer that succeeds leaves the caller's last error as it was.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>

#include "graphics/color/clr.h"
#include "graphics/engine/dst.h"
#include "graphics/engine/eng.h"
#include "graphics/gdi/gdi.h"
#include "graphics/image/img.h"
#include "graphics/job/job.h"

namespace {

constexpr DWORD kWhite = 0xFFFFFF;
constexpr DWORD kMaxSide = 0xFFFF;       // the engine's 16-bit width and height
constexpr DWORD kMaxSize = 0xFFFFFFFFu;  // its 32-bit data size

RECTL Normalised(const RECTL& r) {
    return RECTL{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                 std::max(r.top, r.bottom)};
}

bool Inside(const RECTL& inner, const RECTL& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// A side of a rectangle, right - left or bottom - top, which 32 bits
// cannot always hold.
int64_t Side(LONG from, LONG to) {
    return int64_t(to) - int64_t(from);
}

BOOL Refuse(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// A source pixel's colour index.
DWORD ReadIndex(const BYTE* row, LONG x, DWORD bits) {
    switch (bits) {
    case 1:
        return (row[x / 8] >> (7 - x % 8)) & 1u;
    case 4:
        return x % 2 ? row[x / 2] & 0x0Fu : row[x / 2] >> 4;
    case 8:
        return row[x];
    case 16:
        return row[2 * x] | (DWORD(row[2 * x + 1]) << 8);
    case 24:
        return row[3 * x] | (DWORD(row[3 * x + 1]) << 8) | (DWORD(row[3 * x + 2]) << 16);
    default:
        return row[4 * x] | (DWORD(row[4 * x + 1]) << 8) | (DWORD(row[4 * x + 2]) << 16) |
               (DWORD(row[4 * x + 3]) << 24);
    }
}

const BYTE* SourceRow(SURFOBJ* s, LONG y) {
    return static_cast<const BYTE*>(s->pvScan0) + static_cast<ptrdiff_t>(s->lDelta) * y;
}

void PutBgr(BYTE* out, DWORD color) {
    out[0] = BYTE(color);
    out[1] = BYTE(color >> 8);
    out[2] = BYTE(color >> 16);
}

// A pixel of a 16-, 24- or 32-bit row as a colour by translation class.
DWORD PixelColor(const BYTE* row, LONG x, DWORD bits, int cls, XLATEOBJ* xlate) {
    const DWORD index = ReadIndex(row, x, bits);
    switch (cls) {
    case GDI_XLATE_COPY:
    case GDI_XLATE_DROP4:
        return index & 0xFFFFFF;
    case GDI_XLATE_SWAP:
        return ((index & 0xFF) << 16) | (index & 0xFF00) | ((index >> 16) & 0xFF);
    default:
        return XLATEOBJ_iXlate(xlate, index) & 0xFFFFFF;
    }
}

uint32_t Load32(const BYTE* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void Store32(BYTE* p, uint32_t v) {
    std::memcpy(p, &v, sizeof v);
}

// Pixels of `step` bytes (3 or 4) to BGR bytes, red and blue exchanged or
// not. Each pixel is read and written as one word whose fourth byte the
// next pixel overwrites; the last pixel goes byte by byte, so nothing is
// read or written past either row.
template <DWORD step, bool swap>
void WordRow(const BYTE* __restrict in, DWORD width, BYTE* __restrict o) {
    if (width == 0) {
        return;
    }
    for (DWORD x = 0; x + 1 < width; ++x, in += step, o += 3) {
        const uint32_t v = Load32(in);
        Store32(o, swap ? __builtin_bswap32(v) >> 8 : v);
    }
    o[0] = in[swap ? 2 : 0];
    o[1] = in[1];
    o[2] = in[swap ? 0 : 2];
}

// One row of 16-, 24- or 32-bit pixels, from its first pixel, as BGR bytes:
// whole-row loops for the classes that need no translation call, the
// translation pixel by pixel for the rest.
void BgrRow(const BYTE* in, DWORD width, DWORD bits, int cls, XLATEOBJ* xlate, BYTE* o) {
    if (bits == 24 && cls == GDI_XLATE_COPY) {
        std::memcpy(o, in, size_t(width) * 3);
        return;
    }
    const bool keep = cls == GDI_XLATE_COPY || cls == GDI_XLATE_DROP4;
    if (bits == 32 && keep) {
        WordRow<4, false>(in, width, o);
        return;
    }
    if (bits == 24 && cls == GDI_XLATE_SWAP) {
        WordRow<3, true>(in, width, o);
        return;
    }
    if (bits == 32 && cls == GDI_XLATE_SWAP) {
        WordRow<4, true>(in, width, o);
        return;
    }
    for (DWORD x = 0; x < width; ++x, o += 3) {
        PutBgr(o, PixelColor(in, LONG(x), bits, cls, xlate));
    }
}

// Every pixel of the rectangle black or white after translation (for
// 1-bit sources: both palette entries).
bool BlackAndWhite(SURFOBJ* source, POINTL at, DWORD width, DWORD height, XLATEOBJ* xlate) {
    const DWORD bits = gdi_FormatBits(source->iBitmapFormat);
    auto bw = [](DWORD c) { return (c & kWhite) == 0 || (c & kWhite) == kWhite; };
    if (bits == 1) {
        return bw(XLATEOBJ_iXlate(xlate, 0)) && bw(XLATEOBJ_iXlate(xlate, 1));
    }
    const int cls = gdi_ClassifyXlate(xlate, bits);
    for (DWORD y = 0; y < height; ++y) {
        const BYTE* row = SourceRow(source, at.y + LONG(y));
        for (DWORD x = 0; x < width; ++x) {
            const LONG sx = at.x + LONG(x);
            const DWORD c = bits < 16 ? XLATEOBJ_iXlate(xlate, ReadIndex(row, sx, bits))
                                      : PixelColor(row, sx, bits, cls, xlate);
            if (!bw(c)) {
                return false;
            }
        }
    }
    return true;
}

void FreeBlock(HGLOBAL handle) {
    if (handle) {
        GlobalUnlock(handle);
        GlobalFree(handle);
    }
}

// Sets the engine clip and raster operation for an image drawn now.
bool DirectSetup(PDEV* p, CLIPOBJ* clip, const RECTL& dest, BYTE kind, DWORD value) {
    return dst_SetRopMode(p->drawState, kind, value) == 0 && gdi_SetClip(p, clip, &dest) == 1;
}

// The image conversion leaves 24-bit pixels as they are: no step of it
// is planned (any step, known here or not, counts).
bool ConversionKeepsRgb(const COLORCTX* c) {
    return c && c->imagePlan == 0;
}

// What one image transfer draws.
struct ImageJob {
    PDEV* p;
    SURFOBJ* source;
    SURFOBJ* mask;
    CLIPOBJ* clip;
    XLATEOBJ* xlate;
    RECTL dest;      // normalised
    POINTL at;       // source origin
    POINTL maskAt;
    DWORD width;     // source pixels
    DWORD height;
    float x, y;      // placement
    float matrix[6];
    BYTE ropKind;
    DWORD ropValue;
    DWORD polarity;  // of the image's mask
    bool queueing;
};

// The rows of a transfer as they would be extracted, where the source
// holds them so: 24-bit pixels the translation keeps, top row first, whole
// rows one after another, unmasked; and sent as they are (no encoder
// rewrites them). Null otherwise.
const BYTE* SourceRowsAsSent(const ImageJob& j, DWORD bits) {
    const PDEV* p = j.p;
    const bool encoded = p->imageEncoder ||
                         (p->imageFile && p->imageFile->encoderMode != IMG_CODE_NONE);
    if (bits != 24 || j.mask || encoded || j.at.x != 0 ||
        j.source->lDelta != LONG(3 * j.width) ||
        gdi_ClassifyXlate(j.xlate, bits) != GDI_XLATE_COPY) {
        return nullptr;
    }
    return SourceRow(j.source, j.at.y);
}

BOOL DrawMask(ImageJob& j, BYTE fore) {
    const DWORD bits = gdi_FormatBits(j.source->iBitmapFormat);
    DWORD polarity = fore == 0xB8 ? 1 : 0;
    if (bits == 1 && XLATEOBJ_iXlate(j.xlate, 0) != 0) {
        polarity ^= 1;
    }
    HGLOBAL handle = nullptr;
    BYTE* data = gdi_ExtractImage(&j.at, j.source, j.width, j.height, j.xlate, GDI_EXTRACT_MASK,
                                  &handle);
    if (!data) {
        return FALSE;
    }
    ENGMASKHEADER m{};
    m.x = j.x;
    m.y = j.y;
    m.width = static_cast<WORD>(j.width);
    m.height = static_cast<WORD>(j.height);
    m.polarity = polarity;
    m.a = j.matrix[0];
    m.b = j.matrix[1];
    m.c = j.matrix[2];
    m.d = j.matrix[3];
    m.tx = j.matrix[4];
    m.ty = j.matrix[5];
    m.size = j.height * ((j.width + 7) / 8);
    const bool ok = dst_DrawImageMask(j.p->drawState, &m) == 0 &&
                    dst_SendImageData(j.p->drawState, data, m.size) == 0;
    FreeBlock(handle);
    return ok ? TRUE : FALSE;
}

BOOL DrawColorImage(ImageJob& j) {
    PDEV* p = j.p;
    const DWORD bits = gdi_FormatBits(j.source->iBitmapFormat);
    const bool indexed = bits < 16;
    ENGIMAGEHEADER block{};
    gdi_InitImageBlock(&block, j.x, j.y, j.matrix, j.width, j.height);
    const DWORD maskRow = (j.width + 7) / 8;
    if (j.mask) {
        block.mask = 1;
        block.polarity = j.polarity;
        block.maskSize = maskRow * j.height;
    }
    BYTE palette[3 * 256] = {};
    BYTE converted[3 * 256] = {};
    DWORD entries = 0;
    if (indexed) {
        // The palette: the three low bytes of each of the translation's
        // entries, as many as the pixels can index.
        entries = j.xlate ? std::min<DWORD>(j.xlate->cEntries, 1u << bits) : 0;
        if (!entries || !j.xlate->pulXlate) {
            return Refuse(ERROR_INVALID_PARAMETER);
        }
        for (DWORD i = 0; i < entries; ++i) {
            PutBgr(palette + 3 * i, j.xlate->pulXlate[i]);
        }
        block.colorSpace = CLR_IMAGE_PALETTE;
        block.colorDepth = 8;
        block.paletteEntries = static_cast<WORD>(entries);
        block.paletteSize = static_cast<WORD>(3 * entries);
        block.palette = palette;
        block.dataDepth = bits;
        block.imageSize = (bits * j.width + 7) / 8 * j.height;
    }
    // A black-and-white palette may go to the engine as grey, except for a
    // plain source copy.
    WORD kind = 0;
    DWORD value = 0;
    dst_GetRopMode(p->drawState, &kind, &value);
    BOOL greyRequest = FALSE;
    if (indexed && !(kind == 2 && value == 0xCC)) {
        greyRequest = TRUE;
        for (DWORD i = 0; i < entries; ++i) {
            const DWORD c = j.xlate->pulXlate[i] & kWhite;
            greyRequest = greyRequest && (c == 0 || c == kWhite);
        }
    }

    HGLOBAL handle = nullptr;
    bool queue = j.queueing;
    // Rows drawn now that the source holds as the engine takes them are
    // analysed and sent from the source itself; they are extracted only
    // when the conversion will change them.
    const BYTE* borrowed = queue ? nullptr : SourceRowsAsSent(j, bits);
    BYTE* data = borrowed ? const_cast<BYTE*>(borrowed)
                          : gdi_ExtractImage(&j.at, j.source, j.width, j.height, j.xlate,
                                             GDI_EXTRACT_IMAGE, &handle, &p->imageSpare);
    if (!data && queue) {
        // Room for the image: the queue goes out, this image is drawn now.
        if (gdi_FlushImages(p, 0) != 0) {
            return FALSE;
        }
        queue = false;
        data = gdi_ExtractImage(&j.at, j.source, j.width, j.height, j.xlate, GDI_EXTRACT_IMAGE,
                                &handle, &p->imageSpare);
        if (!data || !DirectSetup(p, j.clip, j.dest, j.ropKind, j.ropValue)) {
            gdi_KeepImageBlock(p, handle);
            return FALSE;
        }
    }
    if (!data) {
        return FALSE;
    }
    HGLOBAL maskHandle = nullptr;
    BYTE* maskData = nullptr;
    BOOL result = FALSE;
    if (clr_AnalyseImage(p->colorCheck, &p->colorSet, p, data, j.width, j.height,
                         indexed ? palette : nullptr, entries, block.colorSpace,
                         indexed ? bits : 24) != 0) {
        goto done;
    }
    if (queue) {
        const int q = gdi_QueueImage(p->imageQueue, &block, &j.dest, j.clip, &data, &handle);
        if (q == 0) {
            result = TRUE;
            goto done;
        }
        if (q != -2 || gdi_FlushImages(p, 0) != 0 ||
            !DirectSetup(p, j.clip, j.dest, j.ropKind, j.ropValue)) {
            goto done;
        }
    }
    {
        // The colour conversion works in place: the pixels are converted in
        // the extracted block itself (grey ones packed at its start), the
        // palette of an indexed image into its own array. A failed
        // conversion drops the image, so a half-converted block is never
        // sent.
        const DWORD size = block.imageSize;
        if (borrowed && !ConversionKeepsRgb(p->colorCtx)) {
            data = gdi_ExtractImage(&j.at, j.source, j.width, j.height, j.xlate,
                                    GDI_EXTRACT_IMAGE, &handle, &p->imageSpare);
            if (!data) {
                goto done;
            }
        }
        const int c = clr_ConvertImage(p->colorCtx, data, data, j.width, j.height,
                                       indexed ? palette : nullptr, indexed ? converted : nullptr,
                                       entries, block.colorSpace, indexed ? bits : 24,
                                       greyRequest);
        if (c == 2 && indexed) {
            block.colorSpace = 10;
            block.paletteSize = static_cast<WORD>(entries);
            std::memcpy(palette, converted, entries);
        } else if (c == 2) {
            block.colorSpace = 3;
            block.imageSize = size / 3;
        } else if (c == 1 && indexed) {
            std::memcpy(palette, converted, 3 * entries);
        }
        if (c != 1 && c != 2) {
            goto done;
        }
    }
    if (j.mask) {
        maskData = gdi_ExtractImage(&j.maskAt, j.mask, j.width, j.height, nullptr,
                                    GDI_EXTRACT_MASK, &maskHandle);
        if (!maskData) {
            goto done;
        }
    }
    result = gdi_SendImage(p, &block, data, maskData, block.maskSize, TRUE) == 0
                 ? TRUE
                 : FALSE;
done:
    FreeBlock(maskHandle);
    gdi_KeepImageBlock(p, handle); // a queued image took its block along
    return result;
}

// The image treatment of a transfer.
BOOL gdi_DrawImageBlt(PDEV* p, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                      const RECTL& destRect, int64_t sourceWidth, int64_t sourceHeight, POINTL at,
                      POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin, BYTE ropKind,
                      DWORD ropValue, DWORD polarity) {
    if (!source || (!xlate && gdi_FormatBits(source->iBitmapFormat) != 24) ||
        !gdi_FormatBits(source->iBitmapFormat)) {
        return Refuse(ERROR_INVALID_PARAMETER);
    }
    const RECTL dest = Normalised(destRect);
    const int64_t destWidth = Side(destRect.left, destRect.right); // negative: mirrored
    const int64_t destHeight = Side(destRect.top, destRect.bottom);
    if (sourceWidth <= 0 || sourceHeight <= 0 || destWidth == 0 || destHeight == 0) {
        return TRUE; // nothing to draw
    }
    const float sx = float(sourceWidth) / float(destWidth);
    const float sy = float(sourceHeight) / float(destHeight);
    // The source's first column and row go to the destination's first
    // corner as GDI gives it: a mirrored transfer (right before left, or
    // bottom above top) runs back from there by its negative scale and
    // covers its rectangle, the far edge left out as always. Columns and
    // rows left of or above the source are not there; those that are keep
    // their place on the page.
    int64_t width = sourceWidth;
    int64_t height = sourceHeight;
    float x = float(destRect.left);
    float y = float(destRect.top);
    if (at.x < 0) {
        width += at.x;
        x -= float(at.x) / sx;
        at.x = 0;
    }
    if (at.y < 0) {
        height += at.y;
        y -= float(at.y) / sy;
        at.y = 0;
    }
    width = std::min(width, int64_t(source->sizlBitmap.cx) - at.x);
    height = std::min(height, int64_t(source->sizlBitmap.cy) - at.y);
    if (width <= 0 || height <= 0) {
        return TRUE;
    }
    POINTL maskAt = maskPoint ? *maskPoint : POINTL{0, 0};
    maskAt.x = std::max<LONG>(maskAt.x, 0);
    maskAt.y = std::max<LONG>(maskAt.y, 0);
    // The mask covers the whole source rectangle (its tiles count from the
    // mask point).
    if (mask && (width > int64_t(mask->sizlBitmap.cx) - maskAt.x ||
                 height > int64_t(mask->sizlBitmap.cy) - maskAt.y)) {
        return Refuse(ERROR_INVALID_PARAMETER);
    }

    const BYTE fore = static_cast<BYTE>(ropValue);
    const bool shortcut = ropKind == 2 && (fore == 0xB8 || fore == 0xE2) && brush &&
                          brush->iSolidColor != 0xFFFFFFFFu &&
                          BlackAndWhite(source, at, DWORD(width), DWORD(height), xlate);
    DRAWSTATE* s = p->drawState;
    if (dst_SetRopMode(s, shortcut ? 1 : ropKind, shortcut ? 13 : ropValue) != 0) {
        return FALSE;
    }
    if (shortcut) {
        BYTE in[3];
        BYTE c[3];
        PutBgr(in, brush->iSolidColor);
        const int space = gdi_MatchColors(p, in, 1, 1, c);
        if (space < 0 || dst_SetSolidColor(s, DST_TARGET_FILL, BYTE(space), c) != 0) {
            return FALSE;
        }
    } else if (brush && !gdi_SetBrush(p, DST_TARGET_FILL, brushOrigin, brush, nullptr)) {
        return FALSE;
    }
    const bool queueing = clr_GetImageQueueMode(p->colorCtx) == 4 && !shortcut && !mask;
    if (!queueing && gdi_SetClip(p, clip, &dest) != 1) {
        return FALSE;
    }

    // Tiles within the engine's 16-bit sides and 32-bit data size; each is
    // placed by the matrix.
    const DWORD bits = gdi_FormatBits(source->iBitmapFormat);
    const DWORD tileWidth = std::min<DWORD>(DWORD(width), kMaxSide);
    const unsigned long long tileRow = shortcut     ? (tileWidth + 7) / 8
                                       : bits < 16 ? (bits * tileWidth + 7) / 8
                                                   : 3ull * tileWidth;
    DWORD tileHeight = static_cast<DWORD>(std::min<unsigned long long>(
        {static_cast<unsigned long long>(height), kMaxSide, kMaxSize / tileRow}));
    // An unscaled, unmasked source copy goes in strips of rows, each placed
    // on the whole number of device rows its first row lies at: the engine
    // prints the same pixels as for the whole image, and the rows go
    // through one bounded extraction block, used again strip after strip,
    // instead of a block the size of the picture.
    if (sx == 1.0f && sy == 1.0f && !shortcut && !queueing && !mask && ropKind == 2 &&
        ropValue == 0xCC && !p->sheet.imageRotation) {
        tileHeight = std::min(tileHeight, gdi_StripRows(DWORD(tileRow)));
    }
    for (DWORD ty = 0; ty < DWORD(height); ty += tileHeight) {
        for (DWORD tx = 0; tx < DWORD(width); tx += tileWidth) {
            ImageJob j{};
            j.p = p;
            j.source = source;
            j.mask = mask;
            j.clip = clip;
            j.xlate = xlate;
            j.dest = dest;
            j.at = POINTL{at.x + LONG(tx), at.y + LONG(ty)};
            j.maskAt = POINTL{maskAt.x + LONG(tx), maskAt.y + LONG(ty)};
            j.width = std::min<DWORD>(tileWidth, DWORD(width) - tx);
            j.height = std::min<DWORD>(tileHeight, DWORD(height) - ty);
            j.x = x + float(tx) / sx;
            j.y = y + float(ty) / sy;
            const float m[6] = {sx, 0, 0, sy, 0, 0};
            std::memcpy(j.matrix, m, sizeof m);
            j.ropKind = ropKind;
            j.ropValue = ropValue;
            j.polarity = polarity;
            j.queueing = queueing;
            if (!(shortcut ? DrawMask(j, fore) : DrawColorImage(j))) {
                return FALSE;
            }
        }
    }
    return TRUE;
}

BOOL Simulate(PDEV* p, SURFOBJ* dest, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
              XLATEOBJ* xlate, RECTL* destRect, RECTL* sourceRect, POINTL* sourcePoint,
              POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin, ROP4 rop, DWORD kind,
              COLORADJUSTMENT* adjustment, ULONG stretchMode) {
    if (gdi_FlushImages(p, 1) != 0) {
        return FALSE;
    }
    if (kind == GDI_BLT_STRETCHBLTROP) {
        return EngStretchBltROP(dest, source, mask, clip, xlate, adjustment, brushOrigin, destRect,
                                sourceRect, maskPoint, stretchMode, brush, rop);
    }
    return EngBitBlt(dest, source, mask, clip, xlate, destRect, sourcePoint, maskPoint, brush,
                     brushOrigin, rop);
}

bool IsPatternFill(WORD rop) {
    static const WORD kFills[] = {0x0505, 0x0A0A, 0x0F0F, 0x5050, 0x5555, 0x5A5A, 0x5F5F,
                                  0xA0A0, 0xA5A5, 0xAFAF, 0xF0F0, 0xF5F5, 0xFAFA};
    return std::find(std::begin(kFills), std::end(kFills), rop) != std::end(kFills);
}

// A solid (black or white) or pattern fill of the destination.
BOOL Fill(PDEV* p, CLIPOBJ* clip, const RECTL& dest, bool stretched, BRUSHOBJ* brush,
          POINTL* brushOrigin, WORD rop) {
    if (gdi_FlushImages(p, 1) != 0) {
        return FALSE;
    }
    DRAWSTATE* s = p->drawState;
    RECTL r = dest;
    const bool cut = !stretched && clip && clip->iDComplexity == DC_RECT &&
                     !Inside(dest, clip->rclBounds);
    if (gdi_SetClip(p, cut ? nullptr : clip, &dest) != 1) {
        return FALSE;
    }
    if (cut) {
        const RECTL c = Normalised(clip->rclBounds);
        r = RECTL{std::max(r.left, c.left), std::max(r.top, c.top), std::min(r.right, c.right),
                  std::min(r.bottom, c.bottom)};
        if (r.left >= r.right || r.top >= r.bottom) {
            return TRUE; // the clip leaves nothing of the rectangle
        }
    }
    if (rop == 0x0000 || rop == 0xFFFF) {
        BYTE in[3];
        BYTE c[3];
        PutBgr(in, rop ? kWhite : 0);
        const int space =
            clr_ConvertObject(p->colorCtx, p->colorCheck, p, in, c, 1, 1, 1, TRUE);
        if ((space != 1 && space != 2) ||
            dst_SetSolidColor(s, DST_TARGET_FILL, space == 1 ? DST_SPACE_RGB : DST_SPACE_GREY,
                              c) != 0 ||
            dst_SetFillMode(s, 1) != 0 || dst_SetRopMode(s, 1, 13) != 0) {
            return FALSE;
        }
    } else {
        POINTL origin = brushOrigin ? *brushOrigin : POINTL{0, 0};
        if (rop == 0x5555) {
            if (dst_SetRopMode(s, 1, 6) != 0) {
                return FALSE;
            }
        } else {
            const ROP4 rop4 = rop;
            if (!gdi_SetBrush(p, DST_TARGET_FILL, &origin, brush, &rop4)) {
                return FALSE;
            }
        }
        if (dst_SetFillMode(s, 1) != 0) {
            return FALSE;
        }
    }
    return dst_SetDrawMode(s, 2) == 0 && dst_DrawRectangle(s, r.left, r.top, r.right, r.bottom) == 0
               ? TRUE
               : FALSE;
}

} // namespace

void gdi_InitImageBlock(ENGIMAGEHEADER* block, float x, float y, const float matrix[6],
                        DWORD width, DWORD height) {
    static const float kIdentity[6] = {1, 0, 0, 1, 0, 0};
    const float* m = matrix ? matrix : kIdentity;
    *block = ENGIMAGEHEADER{};
    block->x = x;
    block->y = y;
    block->a = m[0];
    block->b = m[1];
    block->c = m[2];
    block->d = m[3];
    block->tx = m[4];
    block->ty = m[5];
    block->width = static_cast<WORD>(width);
    block->height = static_cast<WORD>(height);
    block->image = 1;
    block->colorSpace = CLR_IMAGE_RGB;
    block->order = 1;
    block->dataDepth = 8;
    block->compression = IMG_CODE_NONE;
    block->imageSize = 3 * width * height;
}

DWORD gdi_FormatBits(ULONG format) {
    static const DWORD kBits[] = {0, 1, 4, 8, 16, 24, 32};
    return format >= BMF_1BPP && format <= BMF_32BPP ? kBits[format] : 0;
}

int gdi_ClassifyXlate(XLATEOBJ* xlate, DWORD bits) {
    if (bits < 16 || !xlate) {
        return GDI_XLATE_COPY;
    }
    if (bits == 16) {
        return GDI_XLATE_TRANSLATE;
    }
    const DWORD blue = XLATEOBJ_iXlate(xlate, 0x0000FF);
    const DWORD green = XLATEOBJ_iXlate(xlate, 0x00FF00);
    const DWORD red = XLATEOBJ_iXlate(xlate, 0xFF0000);
    const DWORD top = XLATEOBJ_iXlate(xlate, 0xFF000000u);
    if (blue == 0x0000FF && green == 0x00FF00 && red == 0xFF0000) {
        if (bits == 24) {
            return top == 0xFF000000u ? GDI_XLATE_COPY : GDI_XLATE_TRANSLATE;
        }
        return top == 0 ? GDI_XLATE_DROP4 : GDI_XLATE_TRANSLATE;
    }
    if (blue == 0xFF0000 && red == 0x0000FF && green == 0x00FF00 && top == 0) {
        return GDI_XLATE_SWAP;
    }
    return GDI_XLATE_TRANSLATE;
}

void gdi_ShiftBits(const BYTE* in, DWORD inBytes, BYTE* out, DWORD outBytes, DWORD bits) {
    for (DWORD i = 0; i < outBytes; ++i) {
        const BYTE hi = i < inBytes ? in[i] : 0;
        const BYTE lo = i + 1 < inBytes ? in[i + 1] : 0;
        out[i] = static_cast<BYTE>((hi << bits) | (lo >> (8 - bits)));
    }
}

BYTE* gdi_ExtractImage(const POINTL* origin, SURFOBJ* source, DWORD width, DWORD height,
                       XLATEOBJ* xlate, DWORD mode, HGLOBAL* handle, HGLOBAL* spare) {
    if (handle) {
        *handle = nullptr;
    }
    const DWORD bits = source ? gdi_FormatBits(source->iBitmapFormat) : 0;
    if (!origin || !handle || !bits || !width || !height || origin->x < 0 || origin->y < 0 ||
        LONG(width) > source->sizlBitmap.cx - origin->x ||
        LONG(height) > source->sizlBitmap.cy - origin->y || !source->pvScan0) {
        return nullptr;
    }
    const DWORD outBits = mode == GDI_EXTRACT_MASK ? 1 : bits == 16 || bits == 32 ? 24 : bits;
    const unsigned long long rowOut = (static_cast<unsigned long long>(width) * outBits + 7) / 8;
    const unsigned long long total = rowOut * height;
    if (total > kMaxSize) {
        return nullptr;
    }
    // Every byte of an image row is written; mask bits are set one by one.
    HGLOBAL block = nullptr;
    if (spare && *spare && mode == GDI_EXTRACT_IMAGE && GlobalSize(*spare) >= total) {
        block = *spare;
        *spare = nullptr;
    } else {
        block = GlobalAlloc(GMEM_MOVEABLE | (mode == GDI_EXTRACT_MASK ? GMEM_ZEROINIT : 0),
                            static_cast<SIZE_T>(total));
    }
    BYTE* out = block ? static_cast<BYTE*>(GlobalLock(block)) : nullptr;
    if (!out) {
        if (block) {
            GlobalFree(block);
        }
        return nullptr;
    }
    const int cls = gdi_ClassifyXlate(xlate, bits);
    // Bytes of the source row from the origin's byte to the row's end.
    const DWORD rowEnd = (DWORD(source->sizlBitmap.cx) * bits + 7) / 8;
    const DWORD firstByte = DWORD(origin->x) * bits / 8;
    const DWORD shift = DWORD(origin->x) * bits % 8;
    const BYTE lastMask = static_cast<BYTE>(0xFF00u >> (((width * outBits - 1) % 8) + 1));
    // The palette of an indexed source translated once, for its mask.
    DWORD palette[256] = {};
    if (bits < 16 && bits > 1 && mode == GDI_EXTRACT_MASK) {
        for (DWORD i = 0; i < (1u << bits); ++i) {
            palette[i] = XLATEOBJ_iXlate(xlate, i);
        }
    }
    for (DWORD y = 0; y < height; ++y) {
        const BYTE* row = SourceRow(source, origin->y + LONG(y));
        BYTE* o = out + rowOut * y;
        if (bits >= 16 && mode == GDI_EXTRACT_IMAGE) {
            BgrRow(row + size_t(origin->x) * (bits / 8), width, bits, cls, xlate, o);
            continue;
        }
        if (bits < 16 && (mode == GDI_EXTRACT_IMAGE || bits == 1)) {
            if (shift) {
                gdi_ShiftBits(row + firstByte, rowEnd - firstByte, o, DWORD(rowOut), shift);
            } else {
                std::memcpy(o, row + firstByte, static_cast<size_t>(rowOut));
            }
            // Bits beyond the width are left clear.
            o[rowOut - 1] &= lastMask;
            continue;
        }
        for (DWORD x = 0; x < width; ++x) {
            const LONG sx = origin->x + LONG(x);
            const DWORD color = bits < 16 ? palette[ReadIndex(row, sx, bits)]
                                          : PixelColor(row, sx, bits, cls, xlate);
            // Only masks are left here: images went through whole rows.
            if ((color & kWhite) == kWhite) {
                o[x / 8] = static_cast<BYTE>(o[x / 8] | (0x80u >> (x % 8)));
            }
        }
    }
    *handle = block;
    return out;
}

DWORD gdi_StripRows(DWORD rowBytes) {
    return rowBytes ? std::max<DWORD>(1, GDI_STRIP_BYTES / rowBytes) : 1;
}

void gdi_KeepImageBlock(PDEV* p, HGLOBAL handle) {
    if (!handle) {
        return;
    }
    GlobalUnlock(handle);
    const SIZE_T size = GlobalSize(handle);
    if (!p || size > GDI_SPARE_IMAGE_MAX ||
        (p->imageSpare && GlobalSize(p->imageSpare) >= size)) {
        GlobalFree(handle);
        return;
    }
    if (p->imageSpare) {
        GlobalFree(p->imageSpare);
    }
    p->imageSpare = handle;
}

int gdi_SendImage(PDEV* p, ENGIMAGEHEADER* block, BYTE* data, const BYTE* mask, DWORD maskSize,
                  BOOL encode) {
    DRAWSTATE* s = p->drawState;
    BYTE* pixels = data;
    const DWORD bpp = block->colorSpace == CLR_IMAGE_RGB ? 24 : block->dataDepth;
    // A masked image is not turned: its mask rows would no longer match.
    if (p->sheet.imageRotation && !mask && block->width > 64 && block->height > 64) {
        if (!p->rotateBuffer) {
            p->rotateBuffer = img_CreateRotateBuffer();
        }
        BYTE* turned = nullptr;
        if (p->rotateBuffer && img_Rotate(p->rotateBuffer, block->width, block->height,
                                          (block->width * bpp + 7) / 8, bpp, data, 1,
                                          &turned) == 0) {
            // The engine places image pixel (u, v) at the origin plus
            // u / (a, b) plus v / (c, d), element by element. A turned row
            // u is the source column u, running along the source's rows;
            // a turned column v is the source row height - 1 - v, running
            // back along its columns: the origin moves to the source's
            // last row (the destination's bottom), the row step becomes
            // the source's column step and the column step the source's
            // row step reversed. The picture lands where it did, whole.
            const float height = float(block->height);
            const float m[4] = {block->a, block->b, block->c, block->d};
            block->x += m[2] != 0 ? height / m[2] : 0;
            block->y += m[3] != 0 ? height / m[3] : 0;
            block->a = -m[2];
            block->b = -m[3];
            block->c = m[0];
            block->d = m[1];
            block->tx = 0;
            block->ty = 0;
            std::swap(block->width, block->height);
            pixels = turned;
        }
    }
    if (encode) {
        WORD kind = 0;
        DWORD value = 0;
        dst_GetRopMode(s, &kind, &value);
        BYTE code = static_cast<BYTE>(block->compression);
        BYTE type = static_cast<BYTE>(block->colorSpace);
        IMAGEREQUEST r{};
        r.compressible = block->image ? 1 : 0;
        r.bitsPerPixel = static_cast<BYTE>(bpp);
        r.width = block->width;
        r.height = block->height;
        r.compressionOut = &code;
        r.preference = p->imageFile ? p->imageFile->encoderMode : IMG_CODE_NONE;
        r.imageType = &type;
        r.dataSize = &block->imageSize;
        r.tempFile = p->imageFile ? &p->imageFile->file : nullptr;
        r.sourceKind = static_cast<BYTE>(kind);
        r.rop = value;
        r.palette = block->palette;
        r.paletteDepth = static_cast<WORD>(block->colorDepth);
        r.paletteBytes = block->paletteSize;
        r.paletteCount = block->paletteEntries;
        r.externalEncoder = p->imageEncoder;
        if (img_Encode(&r, pixels) == IMG_FAILED) {
            return IMG_FAILED;
        }
        block->compression = code;
        block->colorSpace = type;
    }
    if (dst_DrawImage(s, block) != 0 ||
        (mask && dst_SendImageData(s, mask, maskSize) != 0) ||
        dst_SendImageData(s, pixels, block->imageSize) != 0) {
        return -1;
    }
    return 0;
}

namespace {

// The transfer; FALSE may leave the last error unset (gdi_BitBlt names one).
BOOL Transfer(PDEV* p, SURFOBJ* dest, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
              XLATEOBJ* xlate, RECTL* destRect, RECTL* sourceRect, POINTL* sourcePoint,
              POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin, ROP4 rop, DWORD kind,
              COLORADJUSTMENT* adjustment, ULONG stretchMode) {
    if (!destRect) {
        return Refuse(ERROR_INVALID_PARAMETER);
    }
    // A document whose start failed or whose job was given up draws nothing.
    if ((p->docState & DOC_FAILED) || job_IsAborted(p)) {
        return Refuse(ERROR_PRINT_CANCELLED);
    }
    if (job_EnsurePageStarted(p) != 0 || !p->drawState) {
        return FALSE;
    }
    const RECTL d = Normalised(*destRect);
    const int64_t dw = Side(d.left, d.right);
    const int64_t dh = Side(d.top, d.bottom);
    const int64_t sw = sourceRect ? Side(sourceRect->left, sourceRect->right) : dw;
    const int64_t sh = sourceRect ? Side(sourceRect->top, sourceRect->bottom) : dh;
    const WORD rop4 = static_cast<WORD>(rop);
    const BYTE fore = static_cast<BYTE>(rop4);
    const BYTE back = static_cast<BYTE>(rop4 >> 8);
    if (fore != back && rop4 != 0xAAF0 && rop4 != 0xCCAA) {
        return Simulate(p, dest, source, mask, clip, xlate, destRect, sourceRect, sourcePoint,
                        maskPoint, brush, brushOrigin, rop4, kind, adjustment, stretchMode);
    }
    const bool stretched = sw != dw || sh != dh;
    if (rop4 == 0xAAAA) {
        return gdi_FlushImages(p, 1) == 0 ? TRUE : FALSE;
    }
    if (rop4 == 0x0000 || rop4 == 0xFFFF || IsPatternFill(rop4) || (rop4 == 0xAAF0 && !mask)) {
        return Fill(p, clip, d, stretched, brush, brushOrigin, rop4);
    }
    if (rop4 == 0xAAF0) {
        return Simulate(p, dest, source, mask, clip, xlate, destRect, sourceRect, sourcePoint,
                        maskPoint, brush, brushOrigin, rop4, kind, adjustment, stretchMode);
    }
    if (rop4 == 0xCCAA && !mask && brush) {
        return TRUE;
    }

    // An image. A mask counts only for an operation whose halves differ.
    if (fore == back) {
        mask = nullptr;
        maskPoint = nullptr;
    }
    // The engine takes no four-operand operation: a masked 0xCCAA is a
    // source copy through the mask, painting where its bits are 0.
    const bool masked = mask && maskPoint;
    const BYTE ropKind = 2;
    const DWORD ropValue = masked ? 0xCC : fore;
    const DWORD polarity = masked ? 1 : 0;
    const POINTL at = sourcePoint ? *sourcePoint : POINTL{0, 0};
    if (source) {
        clr_PrepareImage(p->colorCtx, p->imageQueue, p, source, d.left, d.top,
                         gdi_FormatBits(source->iBitmapFormat), ropKind, ropValue,
                         CLR_GROUP_KEY_BLT);
    }
    return gdi_DrawImageBlt(p, source, masked ? mask : nullptr, clip, xlate, *destRect, sw, sh, at,
                            masked ? maskPoint : nullptr, brush, brushOrigin, ropKind, ropValue,
                            polarity);
}

} // namespace

BOOL gdi_BitBlt(SURFOBJ* dest, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                RECTL* destRect, RECTL* sourceRect, POINTL* sourcePoint, POINTL* maskPoint,
                BRUSHOBJ* brush, POINTL* brushOrigin, ROP4 rop, DWORD kind,
                COLORADJUSTMENT* adjustment, ULONG stretchMode) {
    PDEV* p = ddi_PdevOf(dest);
    if (!ddi_IsValidPDEV(p)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD before = GetLastError();
    SetLastError(ERROR_SUCCESS);
    const BOOL result = Transfer(p, dest, source, mask, clip, xlate, destRect, sourceRect,
                                 sourcePoint, maskPoint, brush, brushOrigin, rop, kind,
                                 adjustment, stretchMode);
    if (result) {
        SetLastError(before);
    } else if (GetLastError() == ERROR_SUCCESS) {
        // The job or the engine refused the drawing without naming a cause.
        SetLastError(ERROR_GEN_FAILURE);
    }
    return result;
}
