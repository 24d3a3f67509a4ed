// Icons (see win32/icon.h): handle-table entries holding their own copies
// of a monochrome mask and a colour image, and DrawIconEx, which transfers
// them through the shared transfer routine: the mask ANDed with black and
// white whatever the context's colours, then the image XORed over it (or
// blended by its alpha when a 32-bit image has any).
#include <algorithm>

#include "gdi_internal.h"
#include "win32/error.h"

namespace vast::platform {
namespace {

// Every Icon gets its fields in NewIcon, and nothing in this file changes them afterwards. The
// width and height are those of the visible picture, so for a monochrome icon the height is half
// the mask's.
struct Icon : handles::Object {
    // The upper half holds the AND rows and the lower half the XOR rows when there is no colour
    // image.
    std::shared_ptr<Bitmap> mask;   // monochrome; twice the height without colour
    std::shared_ptr<Bitmap> colour; // null for a monochrome icon
    int32_t width = 0;
    int32_t height = 0;
    // DestroyIcon reports success for a shared icon but leaves its handle open.
    bool shared = false;
};

// The copy starts as an ordinary bitmap, neither stock nor selected into a context. With
// dibSection cleared, GetObjectW describes a handle made from it as a plain BITMAP.
std::shared_ptr<Bitmap> Copy(const Bitmap& b) {
    auto c = std::make_shared<Bitmap>(b);
    c->stock = false;
    c->selections = 0;
    c->dibSection = false;
    return c;
}

// Looks at the fourth byte of each 32-bit pixel and stops at the first that isn't zero. An image
// whose alpha bytes are all zero counts as having none, so DrawIconEx draws it through the mask
// instead of blending it away to nothing.
bool HasAlpha(const Bitmap* b) {
    if (b == nullptr || b->format.bitCount != 32) {
        return false;
    }
    for (size_t i = 3; i < b->bits.size(); i += 4) {
        if (b->bits[i] != 0) {
            return true;
        }
    }
    return false;
}

} // namespace

handles::Kind IconKind() {
    // The static registers the kind once, on the first call, and later calls return the same
    // value.
    static const handles::Kind k = handles::RegisterKind("icon");
    return k;
}

// Takes over the bitmaps it is given without copying them, so callers pass fresh ones that nobody
// else holds. It takes no lock itself; the callers in this file already hold GdiLock.
HICON NewIcon(std::shared_ptr<Bitmap> mask, std::shared_ptr<Bitmap> colour, bool shared) {
    if (mask == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!mask->format.monochrome) {
        mask = ConvertBitmap(*mask, MonochromeFormat());
        if (mask == nullptr) {
            return nullptr;
        }
    }
    auto icon = std::make_shared<Icon>();
    icon->width = mask->width;
    // A 32x64 mask without colour makes a 32x32 icon; with a colour image the same mask makes a
    // 32x64 one, and the image must then be 32x64 too. A one-row mask without colour halves to 0
    // and is refused below.
    icon->height = colour != nullptr ? mask->height : mask->height / 2;
    if (icon->height <= 0 ||
        (colour != nullptr && (colour->width != mask->width || colour->height != mask->height))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    icon->mask = std::move(mask);
    icon->colour = std::move(colour);
    icon->shared = shared;
    return static_cast<HICON>(handles::Insert(IconKind(), icon));
}

} // namespace vast::platform

using namespace vast::platform;
namespace handles = vast::handles;

HICON WINAPI CreateIconIndirect(PICONINFO piconinfo) {
    if (piconinfo == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto mask = ObjectOf<Bitmap>(piconinfo->hbmMask, GdiType::Bitmap);
    auto colour = piconinfo->hbmColor != nullptr ? ObjectOf<Bitmap>(piconinfo->hbmColor, GdiType::Bitmap)
                                                 : nullptr;
    // A colour handle that was given but can't be resolved is an error; only a null one asks for a
    // monochrome icon.
    if (mask == nullptr || (piconinfo->hbmColor != nullptr && colour == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Held over the copying as well, since the caller's bitmaps stay reachable through their own
    // handles.
    std::lock_guard<std::mutex> g(GdiLock());
    return NewIcon(Copy(*mask), colour != nullptr ? Copy(*colour) : nullptr, false);
}

HICON WINAPI CreateIcon(HINSTANCE, int nWidth, int nHeight, BYTE cPlanes, BYTE cBitsPixel,
                        const BYTE* lpbANDbits, const BYTE* lpbXORbits) {
    if (nWidth <= 0 || nHeight <= 0 || cPlanes != 1 || lpbANDbits == nullptr ||
        lpbXORbits == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard<std::mutex> g(GdiLock());
    if (cBitsPixel == 1) { // a monochrome icon: AND rows over XOR rows
        // The doubling is checked in 64 bits first: a height of 1073741824 would give 2147483648,
        // one past INT32_MAX, so 0 is passed instead of an overflowed product.
        auto mask = NewDdb(nWidth, int32_t(int64_t(nHeight) * 2 > INT32_MAX ? 0 : nHeight * 2), 1, nullptr);
        auto xorPart = NewDdb(nWidth, nHeight, 1, lpbXORbits);
        auto andPart = NewDdb(nWidth, nHeight, 1, lpbANDbits);
        if (mask == nullptr || xorPart == nullptr || andPart == nullptr) {
            return nullptr;
        }
        // Both parts have the mask's width and depth, so their rows are laid out alike and can be
        // joined as whole blocks. The XOR block begins where the AND block ends, which is the row
        // DrawIconEx later uses as imageTop.
        std::copy(andPart->bits.begin(), andPart->bits.end(), mask->bits.begin());
        std::copy(xorPart->bits.begin(), xorPart->bits.end(), mask->bits.begin() + ptrdiff_t(andPart->bits.size()));
        return NewIcon(mask, nullptr, false);
    }
    auto mask = NewDdb(nWidth, nHeight, 1, lpbANDbits);
    auto colour = NewDdb(nWidth, nHeight, cBitsPixel, lpbXORbits);
    if (mask == nullptr || colour == nullptr) {
        return nullptr;
    }
    return NewIcon(mask, colour, false);
}

// Hands out new bitmap handles over fresh copies, so the caller can change or delete them without
// touching the icon, and has to delete them when done.
BOOL WINAPI GetIconInfo(HICON hIcon, PICONINFO piconinfo) {
    auto icon = handles::Get<Icon>(hIcon, IconKind());
    if (icon == nullptr || piconinfo == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> g(GdiLock());
    ICONINFO info{};
    info.fIcon = TRUE;
    // An icon stores no hotspot, so its centre is reported: 16, 16 for a 32x32 icon.
    info.xHotspot = DWORD(icon->width / 2);
    info.yHotspot = DWORD(icon->height / 2);
    info.hbmMask = InsertBitmap(Copy(*icon->mask));
    info.hbmColor = icon->colour != nullptr ? InsertBitmap(Copy(*icon->colour)) : nullptr;
    if (info.hbmMask == nullptr || (icon->colour != nullptr && info.hbmColor == nullptr)) {
        // If only one of the two handles could be made, it is closed here, as the caller never
        // learns of it. The caller's structure is left unwritten.
        for (HBITMAP b : {info.hbmMask, info.hbmColor}) {
            if (b != nullptr) {
                handles::Close(b, ObjectKind());
            }
        }
        return FALSE;
    }
    *piconinfo = info;
    return TRUE;
}

BOOL WINAPI DestroyIcon(HICON hIcon) {
    auto icon = handles::Get<Icon>(hIcon, IconKind());
    if (icon == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return icon->shared ? TRUE : handles::Close(hIcon, IconKind());
}

BOOL WINAPI DrawIconEx(HDC hdc, int xLeft, int yTop, HICON hIcon, int cxWidth, int cyWidth, UINT,
                       HBRUSH hbrFlickerFreeDraw, UINT diFlags) {
    auto dc = ContextOf(hdc);
    auto icon = handles::Get<Icon>(hIcon, IconKind());
    // DI_NORMAL is DI_MASK and DI_IMAGE together, so this refuses flags that ask for neither.
    if (dc == nullptr || icon == nullptr || (diFlags & DI_NORMAL) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A size of 0 means 32 with DI_DEFAULTSIZE and the icon's own size without it; each axis is
    // decided separately.
    const int cx = cxWidth != 0 ? cxWidth : (diFlags & DI_DEFAULTSIZE) ? 32 : icon->width;
    const int cy = cyWidth != 0 ? cyWidth : (diFlags & DI_DEFAULTSIZE) ? 32 : icon->height;
    std::lock_guard<std::mutex> g(GdiLock());
    Canvas canvas(*dc);
    if (canvas.Empty()) {
        return CanvasOnly(*dc);
    }
    if (hbrFlickerFreeDraw != nullptr) {
        if (auto brush = RealiseBrush(canvas, hbrFlickerFreeDraw)) {
            // PaintSpan is given surface columns, so a mirrored context needs the left edge
            // counted from the other side: with a width of 100, xLeft 10 and cx 32 it is 100 - 10
            // - 32 = 58. The 64-bit sums keep extreme positions from overflowing before they are
            // clamped.
            const int64_t l = canvas.Mirrored() ? int64_t(canvas.Width()) - xLeft - cx : xLeft;
            for (int64_t y = std::max(0, yTop); y < std::min<int64_t>(int64_t(yTop) + cy, canvas.Target().height); ++y) {
                PaintSpan(canvas, *brush, R2_COPYPEN, int32_t(y), int32_t(std::max<int64_t>(l, INT32_MIN)),
                          int32_t(std::min<int64_t>(l + cx, INT32_MAX)));
            }
        }
    }
    Surface mask = ViewOf(*icon->mask);
    // Without a colour image both passes read the mask bitmap and differ only in their starting
    // row.
    Surface image = icon->colour != nullptr ? ViewOf(*icon->colour) : mask;
    Transfer t;
    t.x = xLeft, t.y = yTop, t.w = cx, t.h = cy;
    t.sw = icon->width, t.sh = icon->height;
    t.fixedMonochrome = true;
    t.mirrorImage = !(diFlags & DI_NOMIRROR);
    // For a 32x64 monochrome mask this is 32, so the image pass reads rows 32 to 63.
    const int32_t imageTop = icon->colour != nullptr ? 0 : icon->height; // the XOR half
    const bool alpha = (diFlags & DI_NORMAL) == DI_NORMAL && HasAlpha(icon->colour.get());
    // Blending replaces both passes, and the mask isn't used at all. It needs both flags; DI_IMAGE
    // alone copies the image as it is.
    if (alpha) {
        t.source = &image;
        t.alphaBlend = true;
        return RunTransfer(canvas, t) ? TRUE : FALSE;
    }
    // The mask must go first: ANDing keeps the destination where the mask is white and blacks it
    // out where it is black, and the XOR that follows relies on that black to show the image's
    // true colours.
    if (diFlags & DI_MASK) {
        t.source = &mask;
        t.rop = 0x88; // SRCAND
        RunTransfer(canvas, t);
    }
    if (diFlags & DI_IMAGE) {
        t.source = &image;
        t.sy = imageTop;
        t.rop = (diFlags & DI_MASK) ? 0x66 : 0xCC; // SRCINVERT over the mask, else SRCCOPY
        RunTransfer(canvas, t);
    }
    return TRUE;
}
