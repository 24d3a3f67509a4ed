// The icon of an option from its packed DIB (see opt_icon.h). The mask is
// at most 32 rows of one 32-bit word, so a bitmap over 32 pixels wide or
// tall makes no icon rather than reading past the mask; every count and
// length is checked against the DIB's size before it is read.
#include "ui/devmode/opt_icon.h"

#include <cstring>
#include <vector>

#include "vast/bytes.h"

namespace {

// Turns a packed DIB, colour rows followed by a one-bit mask, into an HICON and, for 256-colour
// images, the palette used to convert it. ReadDib validates the block and fills a Dib whose rows
// still point into the caller's bytes, so those must stay valid throughout. opt_IconFromDib then
// lets GDI convert the colour rows through a screen DC, flips the mask to match and builds the
// icon from both.
constexpr DWORD kCoreHeader = 12;
constexpr DWORD kInfoHeader = 40;
constexpr WORD kPaletteVersion = 0x300;

// A used count of zero means the full table for the depth, so 4 bits give 16 entries; 24 and 32
// bits give 0, no table.
DWORD ColourCount(WORD bits, DWORD used) {
    if (used) {
        return used;
    }
    return bits == 1 ? 2 : bits == 4 ? 16 : bits == 8 ? 256 : 0;
}

// The DIB's header as a BITMAPINFO with its colour table.
struct Dib {
    std::vector<BYTE> info; // BITMAPINFOHEADER + RGBQUADs
    const BYTE* rows = nullptr;
    LONG width = 0;
    LONG height = 0; // of one image
    WORD bits = 0;
    DWORD colours = 0;
    DWORD stride = 0;
};

bool ReadDib(const BYTE* p, DWORD size, Dib* d) {
    if (size < 4) {
        return false;
    }
    const DWORD headerSize = vast::load_le32(p);
    DWORD entryBytes = 4;
    LONG fullHeight = 0;
    DWORD used = 0;
    if (headerSize == kCoreHeader) {
        if (size < kCoreHeader) {
            return false;
        }
        d->width = vast::load_le16(p + 4);
        fullHeight = vast::load_le16(p + 6);
        d->bits = vast::load_le16(p + 10);
        // A core header is followed by 3-byte colour entries, without the fourth byte of an
        // RGBQUAD.
        entryBytes = 3;
    } else {
        if (headerSize < kInfoHeader || headerSize > size) {
            return false;
        }
        d->width = LONG(vast::load_le32(p + 4));
        fullHeight = LONG(vast::load_le32(p + 8));
        d->bits = vast::load_le16(p + 14);
        if (vast::load_le32(p + 16) != BI_RGB) {
            return false;
        }
        used = vast::load_le32(p + 32);
    }
    if (d->bits != 1 && d->bits != 4 && d->bits != 8 && d->bits != 24 && d->bits != 32) {
        return false;
    }
    // The stored height counts image and mask together, so 64 means an icon of 32 rows. A
    // negative, top-down height fails the next check.
    d->height = fullHeight / 2;
    if (d->width <= 0 || d->height <= 0 || d->width > OPT_ICON_MAX || d->height > OPT_ICON_MAX) {
        return false;
    }
    d->colours = ColourCount(d->bits, used);
    if (d->colours > 256) {
        return false;
    }
    // Rows are padded to 32 bits: 17 pixels at 4 bits are 68 bits, hence 3 words or 12 bytes.
    d->stride = ((DWORD(d->width) * d->bits + 31) / 32) * 4;
    // Summed in 64 bits, because headerSize can be nearly as large as a DWORD holds and a wrapped
    // sum would pass the size check.
    const DWORD64 table = DWORD64(d->colours) * entryBytes;
    const DWORD64 need = DWORD64(headerSize) + table + DWORD64(d->stride) * d->height +
                         DWORD64(4) * d->height;
    if (need > size) {
        return false;
    }
    d->info.assign(kInfoHeader + 4 * d->colours, 0);
    auto* h = reinterpret_cast<BITMAPINFOHEADER*>(d->info.data());
    h->biSize = kInfoHeader;
    h->biWidth = d->width;
    h->biHeight = d->height;
    h->biPlanes = 1;
    h->biBitCount = d->bits;
    h->biCompression = BI_RGB;
    h->biClrUsed = d->colours;
    const BYTE* entries = p + headerSize;
    for (DWORD i = 0; i < d->colours; ++i) {
        // Blue, green and red are copied from either entry size; the fourth byte stays zero from
        // the assign.
        std::memcpy(d->info.data() + kInfoHeader + 4 * i, entries + entryBytes * i, 3);
    }
    d->rows = entries + table;
    return true;
}

HPALETTE MakePalette(const Dib& d) {
    std::vector<BYTE> bytes(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * d.colours);
    auto* lp = reinterpret_cast<LOGPALETTE*>(bytes.data());
    lp->palVersion = kPaletteVersion;
    lp->palNumEntries = WORD(d.colours);
    const BYTE* quads = d.info.data() + kInfoHeader;
    for (DWORD i = 0; i < d.colours; ++i) {
        lp->palPalEntry[i].peRed = quads[4 * i + 2];
        lp->palPalEntry[i].peGreen = quads[4 * i + 1];
        lp->palPalEntry[i].peBlue = quads[4 * i];
        lp->palPalEntry[i].peFlags = 0;
    }
    return CreatePalette(lp);
}

} // namespace

// The icon pointer is required, the palette pointer optional. On success the caller owns both
// handles, and the palette may be null; on failure both outputs are null.
BOOL opt_IconFromDib(HINSTANCE instance, const void* dib, DWORD size, HICON* icon,
                     HPALETTE* palette) {
    if (icon) {
        *icon = nullptr;
    }
    if (palette) {
        *palette = nullptr;
    }
    Dib d;
    if (!dib || !icon || !ReadDib(static_cast<const BYTE*>(dib), size, &d)) {
        return FALSE;
    }
    HDC dc = GetDC(nullptr);
    if (!dc) {
        return FALSE;
    }
    HPALETTE pal = nullptr, old = nullptr;
    // If no palette can be made, the conversion goes on without one.
    if (d.bits == 8 || d.colours == 256) {
        pal = MakePalette(d);
        if (pal) {
            old = SelectPalette(dc, pal, FALSE);
            RealizePalette(dc);
        }
    }
    const auto* bmi = reinterpret_cast<const BITMAPINFO*>(d.info.data());
    HBITMAP colour = CreateDIBitmap(dc, &bmi->bmiHeader, 0, nullptr, nullptr, DIB_RGB_COLORS);
    bool ok = colour && SetDIBits(dc, colour, 0, UINT(d.height), d.rows, bmi, DIB_RGB_COLORS) ==
                            int(d.height);
    // The colour image top-down at 32 bits, and the mask rows (stored
    // bottom-up after the image) top-down with rows of 2-byte multiples.
    std::vector<BYTE> xorBits(size_t(d.width) * 4 * d.height);
    BITMAPINFO top{};
    top.bmiHeader.biSize = kInfoHeader;
    top.bmiHeader.biWidth = d.width;
    // A negative height asks GDI for top-down rows, the order CreateIcon reads.
    top.bmiHeader.biHeight = -d.height;
    top.bmiHeader.biPlanes = 1;
    top.bmiHeader.biBitCount = 32;
    top.bmiHeader.biCompression = BI_RGB;
    ok = ok && GetDIBits(dc, colour, 0, UINT(d.height), xorBits.data(), &top, DIB_RGB_COLORS) ==
                   int(d.height);
    // At 17 pixels a row takes 4 bytes, at 16 only 2, so just the leading bytes of each 4-byte
    // stored row are copied.
    const DWORD maskRow = ((DWORD(d.width) + 15) / 16) * 2;
    std::vector<BYTE> andBits(size_t(maskRow) * d.height);
    const BYTE* mask = d.rows + size_t(d.stride) * d.height;
    for (LONG y = 0; y < d.height; ++y) {
        std::memcpy(andBits.data() + size_t(maskRow) * y, mask + 4 * size_t(d.height - 1 - y),
                    maskRow);
    }
    if (ok) {
        *icon = CreateIcon(instance, int(d.width), int(d.height), 1, 32, andBits.data(),
                           xorBits.data());
        ok = *icon != nullptr;
    }
    if (colour) {
        DeleteObject(colour);
    }
    if (pal) {
        // The palette has to leave the DC before it is deleted or handed to the caller.
        SelectPalette(dc, old, FALSE);
    }
    ReleaseDC(nullptr, dc);
    if (!ok) {
        if (pal) {
            DeleteObject(pal);
        }
        return FALSE;
    }
    if (palette) {
        *palette = pal;
    } else if (pal) {
        // The caller did not ask for the palette, so nobody else would free it.
        DeleteObject(pal);
    }
    return TRUE;
}
