// Icons in right-to-left layouts. A context with LAYOUT_RTL mirrors what is
// drawn into it, icons included, so a list icon would show its picture
// reversed. For the 32 x 32 list icons with a 4-bit colour plane the list
// draws a mirrored copy instead, which the context's mirroring turns back:
// the picture keeps its orientation and sits at the item's start. Their
// pictures are often smaller than the icon, with a transparent border of 8
// or 16 columns; that border stays on its side and only the columns
// between the borders are reversed, so the picture keeps its place beside
// the text. Other icons are drawn as they are.
#include <cstring>
#include <vector>

#include "ui/util/dib.h"

namespace {

constexpr int kSide = 32;
constexpr int kMaskStride = kSide / 8; // bytes of a 1-bit row of 32 pixels (4-byte padded)

// Bit reversal of a byte, for the 1-bit mask rows.
struct BitReversal {
    BYTE table[256];
    constexpr BitReversal() : table() {
        for (int i = 0; i < 256; ++i) {
            int r = 0;
            for (int b = 0; b < 8; ++b) {
                r |= ((i >> b) & 1) << (7 - b);
            }
            table[i] = BYTE(r);
        }
    }
};
constexpr BitReversal kReverse;

struct IconBits {
    std::vector<BYTE> mask;    // 32 rows of 4 bytes, top row first
    std::vector<DWORD> colour; // 32 rows of 32 pixels, top row first
};

struct TopDownInfo {
    BITMAPINFOHEADER header;
    RGBQUAD colours[2];
};

TopDownInfo Info(WORD bits) {
    TopDownInfo info = {};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = kSide;
    info.header.biHeight = -kSide;
    info.header.biPlanes = 1;
    info.header.biBitCount = bits;
    info.header.biCompression = BI_RGB;
    info.colours[1] = RGBQUAD{255, 255, 255, 0};
    return info;
}

bool IsListIcon(const ICONINFO& info) {
    BITMAP colour = {};
    BITMAP mask = {};
    return info.hbmColor && GetObjectW(info.hbmColor, sizeof(colour), &colour) &&
           GetObjectW(info.hbmMask, sizeof(mask), &mask) && colour.bmWidth == kSide &&
           colour.bmHeight == kSide && colour.bmPlanes * colour.bmBitsPixel == 4 &&
           mask.bmWidth == kSide && mask.bmHeight == kSide;
}

bool ReadBits(const ICONINFO& info, IconBits& out) {
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) {
        return false;
    }
    out.mask.assign(size_t(kMaskStride) * kSide, 0);
    out.colour.assign(size_t(kSide) * kSide, 0);
    TopDownInfo one = Info(1);
    TopDownInfo full = Info(32);
    const bool ok =
        GetDIBits(dc, info.hbmMask, 0, kSide, out.mask.data(),
                  reinterpret_cast<BITMAPINFO*>(&one), DIB_RGB_COLORS) == kSide &&
        GetDIBits(dc, info.hbmColor, 0, kSide, out.colour.data(),
                  reinterpret_cast<BITMAPINFO*>(&full), DIB_RGB_COLORS) == kSide;
    DeleteDC(dc);
    // No alpha: the icon is drawn by its mask.
    for (DWORD& pixel : out.colour) {
        pixel &= 0x00FFFFFFu;
    }
    return ok;
}

// Columns of transparent border (0, 8 or 16) at the start (first bytes)
// or the end of every mask row.
int Border(const std::vector<BYTE>& mask, bool start) {
    for (int bytes : {2, 1}) {
        bool clear = true;
        for (int y = 0; clear && y < kSide; ++y) {
            const BYTE* row = mask.data() + size_t(y) * kMaskStride;
            for (int i = 0; clear && i < bytes; ++i) {
                clear = row[start ? i : kMaskStride - 1 - i] == 0xFF;
            }
        }
        if (clear) {
            return bytes * 8;
        }
    }
    return 0;
}

void Mirror(IconBits& bits) {
    int left = Border(bits.mask, true);
    int right = Border(bits.mask, false);
    if (left + right >= kSide) { // wholly transparent: nothing to turn
        left = right = 0;
    }
    const int firstByte = left / 8, endByte = kMaskStride - right / 8;
    for (int y = 0; y < kSide; ++y) {
        BYTE* row = bits.mask.data() + size_t(y) * kMaskStride;
        for (int a = firstByte, b = endByte - 1; a <= b; ++a, --b) {
            const BYTE ra = kReverse.table[row[a]];
            row[a] = kReverse.table[row[b]];
            row[b] = ra;
        }
        DWORD* pixels = bits.colour.data() + size_t(y) * kSide;
        for (int a = left, b = kSide - right - 1; a < b; ++a, --b) {
            const DWORD pa = pixels[a];
            pixels[a] = pixels[b];
            pixels[b] = pa;
        }
    }
}

HICON BuildIcon(const IconBits& bits) {
    // CreateBitmap takes rows padded to 2 bytes: a 32-pixel row is 4 bytes
    // either way.
    HBITMAP mask = CreateBitmap(kSide, kSide, 1, 1, bits.mask.data());
    HBITMAP colour = CreateBitmap(kSide, kSide, 1, 32, bits.colour.data());
    HICON icon = nullptr;
    if (mask && colour) {
        ICONINFO info = {TRUE, kSide / 2, kSide / 2, mask, colour};
        icon = CreateIconIndirect(&info);
    }
    if (mask) {
        DeleteObject(mask);
    }
    if (colour) {
        DeleteObject(colour);
    }
    return icon;
}

void FreeInfo(ICONINFO& info) {
    if (info.hbmMask) {
        DeleteObject(info.hbmMask);
    }
    if (info.hbmColor) {
        DeleteObject(info.hbmColor);
    }
}

} // namespace

HICON ui_MirrorIcon(HICON icon) {
    ICONINFO info = {};
    if (!icon || !GetIconInfo(icon, &info)) {
        return nullptr;
    }
    BITMAP mask = {};
    IconBits bits;
    HICON mirrored = nullptr;
    if (info.hbmColor && GetObjectW(info.hbmMask, sizeof(mask), &mask) && mask.bmWidth == kSide &&
        mask.bmHeight == kSide && ReadBits(info, bits)) {
        Mirror(bits);
        mirrored = BuildIcon(bits);
    }
    FreeInfo(info);
    return mirrored;
}

BOOL ui_DrawIconRtl(HDC dc, int x, int y, HICON icon) {
    if (!dc || !icon) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    HICON mirrored = nullptr;
    if (GetLayout(dc) & LAYOUT_RTL) {
        ICONINFO info = {};
        if (GetIconInfo(icon, &info)) {
            if (IsListIcon(info)) {
                mirrored = ui_MirrorIcon(icon);
            }
            FreeInfo(info);
        }
    }
    const BOOL drawn = DrawIconEx(dc, x, y, mirrored ? mirrored : icon, 0, 0, 0, nullptr, DI_NORMAL);
    if (mirrored) {
        DestroyIcon(mirrored);
    }
    return drawn;
}
