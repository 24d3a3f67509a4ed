// Bitmaps and DIBs (see win32/gdi.h and win32/dib.h): the one reader of a
// caller's BITMAPINFO, DIB sections, device-dependent bitmaps and the row
// conversions between a bitmap and a caller's DIB.
//
// Every size is computed in 64 bits before anything is allocated or read: a
// header whose image would not fit the DWORD biSizeImage, or whose colour
// table names more entries than its bit count can index, is refused rather
// than trusted; a bitmap past kMaxBitmapBytes is refused with
// ERROR_NOT_ENOUGH_MEMORY before the host is asked for it.
#include <algorithm>
#include <cstring>
#include <new>

#include "gdi_internal.h"
#include "vast/bytes.h"
#include "win32/error.h"

namespace vast::platform {

PixelFormat DisplayFormat() {
    PixelFormat f;
    f.bitCount = 32;
    DefaultMasks(f);
    return f;
}

PixelFormat MonochromeFormat() {
    PixelFormat f;
    f.bitCount = 1;
    f.palette = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    f.monochrome = true;
    return f;
}

std::shared_ptr<Bitmap> NewBitmap(int32_t width, int32_t height, const PixelFormat& format,
                                  bool topDown) {
    const uint64_t stride = DibStride(uint64_t(width), format.bitCount);
    // The sign tests stand before the size product: a negative width converted to uint64_t is
    // huge, so stride means nothing until both dimensions are known to be positive. The error code
    // repeats those tests to tell bad arguments from an oversized image.
    if (width <= 0 || height <= 0 || stride * uint64_t(height) > kMaxBitmapBytes) {
        SetLastError(width <= 0 || height <= 0 ? ERROR_INVALID_PARAMETER : ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto b = std::make_shared<Bitmap>();
    b->type = GdiType::Bitmap;
    b->width = width;
    b->height = height;
    b->topDown = topDown;
    b->format = format;
    b->stride = size_t(stride);
    try {
        b->bits.assign(b->stride * size_t(height), 0);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return b;
}

// Passes a null bitmap through as a null handle, so callers can nest NewBitmap or NewDdb directly
// and the last error those set stays in place.
HBITMAP InsertBitmap(std::shared_ptr<Bitmap> b) {
    return b != nullptr ? static_cast<HBITMAP>(handles::Insert(ObjectKind(), std::move(b)))
                        : nullptr;
}

// The view borrows the pixel storage and the format by pointer. The Bitmap has to outlive it, and
// its bits must not be resized meanwhile.
Surface ViewOf(Bitmap& b) {
    Surface s;
    s.bits = b.bits.data();
    s.stride = b.stride;
    s.width = b.width;
    s.height = b.height;
    s.topDown = b.topDown;
    s.format = &b.format;
    return s;
}

namespace {

// Copies rows between views of the same size, colours matched.
void CopyRows(const Surface& from, Surface& to, int32_t firstRow, int32_t rows) {
    // Built once for the whole copy, so a source of 8 bits or fewer has its colours matched once
    // per index rather than once per pixel.
    Translator t(*from.format, *to.format);
    for (int32_t y = firstRow; y < firstRow + rows; ++y) {
        const uint8_t* in = from.Row(y);
        uint8_t* out = to.Row(y);
        if (t.Identity()) {
            std::memcpy(out, in, std::min(from.stride, to.stride));
            continue;
        }
        for (int32_t x = 0; x < to.width; ++x) {
            WritePixel(out, to.format->bitCount, x, t(ReadPixel(in, from.format->bitCount, x)));
        }
    }
}

} // namespace

std::shared_ptr<Bitmap> NewDdb(int32_t width, int32_t height, UINT bitCount, const void* rows) {
    PixelFormat f;
    f.bitCount = int(bitCount);
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 &&
        bitCount != 32) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (bitCount == 1) {
        f = MonochromeFormat();
    } else if (bitCount <= 8) {
        f.palette = DefaultPaletteColours();
    } else {
        DefaultMasks(f);
    }
    auto b = NewBitmap(width, height, f);
    if (b != nullptr && rows != nullptr) { // rows padded to 2 bytes
        // Rounds the row's bits up to 16-bit words: 17 pixels of 1 bit take (17 + 15) / 16 * 2 = 4
        // bytes. The bitmap's own stride may differ, so rows are copied one by one with the
        // smaller of the two lengths.
        const size_t in = (size_t(width) * bitCount + 15) / 16 * 2;
        for (int32_t y = 0; y < height; ++y) {
            std::memcpy(&b->bits[size_t(y) * b->stride],
                        static_cast<const uint8_t*>(rows) + size_t(y) * in, std::min(in, b->stride));
        }
    }
    return b;
}

std::shared_ptr<Bitmap> ConvertBitmap(Bitmap& source, const PixelFormat& format) {
    auto b = NewBitmap(source.width, source.height, format, source.topDown);
    if (b != nullptr) {
        const Surface from = ViewOf(source);
        Surface to = ViewOf(*b);
        CopyRows(from, to, 0, b->height);
    }
    return b;
}

// Parses header, masks and colour table in that order, with at moving past the masks. On failure
// out may be partly filled, so it is to be used just after a true result. available bounds the
// header and table; imageBytes is not compared with it, so the length of the pixel data is left to
// the caller.
bool ReadDibInfo(const void* info, uint64_t available, UINT usage, const DeviceContext* dc,
                 DibInfo& out) {
    auto fail = [] {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    };
    out = DibInfo{};
    if (info == nullptr || available < 4 || (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS)) {
        return fail();
    }
    const auto* p = static_cast<const uint8_t*>(info);
    const uint32_t size = vast::load_le32(p);
    if ((size != 12 && size != 40 && size != 52 && size != 56 && size != 108 && size != 124) ||
        size > available) {
        return fail();
    }
    int64_t width = 0, height = 0;
    unsigned planes = 0, bits = 0;
    uint32_t compression = BI_RGB, used = 0;
    if (size == 12) { // BITMAPCOREHEADER
        width = vast::load_le16(p + 4);
        height = vast::load_le16(p + 6);
        planes = vast::load_le16(p + 8);
        bits = vast::load_le16(p + 10);
    } else {
        width = int32_t(vast::load_le32(p + 4));
        height = int32_t(vast::load_le32(p + 8));
        planes = vast::load_le16(p + 12);
        bits = vast::load_le16(p + 14);
        compression = vast::load_le32(p + 16);
        used = vast::load_le32(p + 32);
    }
    if (planes != 1 || width <= 0 || height == 0 ||
        (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)) {
        return fail();
    }
    out.topDown = height < 0;
    // Done in 64 bits, so a height of -2147483648 can be negated without overflow.
    const int64_t rows = height < 0 ? -height : height;
    out.format.bitCount = int(bits);
    out.compression = compression;
    uint64_t at = size;
    if (compression == BI_BITFIELDS && (bits == 16 || bits == 32) && size >= 40) {
        // The masks lie at offset 40 either way: directly after a 40-byte header, or inside a
        // longer one. The former takes 12 extra bytes, so at moves to 52 before the colour table
        // is read; for the latter, size already covers them.
        const uint8_t* masks = p + 40;
        if (size == 40) {
            if (available - at < 12) {
                return fail();
            }
            at += 12;
        }
        for (int i = 0; i < 3; ++i) {
            out.format.masks[i] = vast::load_le32(masks + 4 * i);
        }
        if (!MasksUsable(out.format.masks, int(bits))) {
            return fail();
        }
    } else if (compression == BI_RGB) {
        DefaultMasks(out.format);
    } else {
        return fail();
    }
    // The colour table: 4-byte entries, 3-byte ones after a core header,
    // 2-byte palette indices for DIB_PAL_COLORS.
    const uint64_t indexable = bits <= 8 ? (1ull << bits) : (1ull << 16);
    // A zero count stands for a full table at 8 bits or fewer (16 entries for 4 bits) and for none
    // above that. Core headers have no count field, so used stays 0 for them.
    uint64_t entries = used != 0 ? used : (bits <= 8 ? indexable : 0);
    if (entries > indexable) {
        return fail();
    }
    const uint64_t entryBytes = usage == DIB_PAL_COLORS ? 2 : size == 12 ? 3 : 4;
    // at cannot exceed available here, so the subtraction does not wrap, and entries is at most
    // 65536, so the product does not overflow.
    if (entries * entryBytes > available - at) {
        return fail();
    }
    if (bits <= 8) {
        std::vector<PALETTEENTRY> logical;
        if (usage == DIB_PAL_COLORS) {
            logical = dc != nullptr ? ContextPalette(*dc) : std::vector<PALETTEENTRY>{};
            if (logical.empty()) {
                for (const RGBQUAD& q : DefaultPaletteColours()) {
                    logical.push_back({q.rgbRed, q.rgbGreen, q.rgbBlue, 0});
                }
            }
        }
        for (uint64_t i = 0; i < entries; ++i) {
            const uint8_t* e = p + at + i * entryBytes;
            if (usage == DIB_PAL_COLORS) {
                const uint16_t index = vast::load_le16(e);
                // Indices past the logical palette fall back to its entry 0, which exists because
                // an empty palette was replaced by the default colours above.
                const PALETTEENTRY& pe = logical[index < logical.size() ? index : 0];
                out.format.palette.push_back({pe.peBlue, pe.peGreen, pe.peRed, 0});
            } else {
                out.format.palette.push_back({e[0], e[1], e[2], 0});
            }
        }
    }
    out.colourEntries = uint32_t(entries);
    // Offset of the pixels when they directly follow the table, as in a packed DIB: 8 bits with a
    // 40-byte header and a full table of 4-byte entries gives 40 + 256 * 4 = 1064.
    out.headerBytes = at + entries * entryBytes;
    out.stride = DibStride(uint64_t(width), int(bits));
    out.imageBytes = out.stride * uint64_t(rows);
    if (out.imageBytes > 0xFFFFFFFFull) { // more than biSizeImage can count
        return fail();
    }
    out.width = int32_t(width);
    out.height = int32_t(rows);
    return true;
}

} // namespace vast::platform

using namespace vast::platform;
namespace handles = vast::handles;

namespace {

// Converts the DIB rows of storage order [first, first + count) into or out
// of a bitmap of the same size; `bits` holds those rows only.
int TransferRows(Bitmap& b, const DibInfo& d, void* bits, UINT first, UINT count, bool toBitmap) {
    // Added in 64 bits, so first = 1 with count = 0xFFFFFFFF does not wrap to 0; the range is then
    // cut at the DIB's height. A start at or past the end transfers nothing and returns 0.
    const uint64_t end = std::min<uint64_t>(uint64_t(first) + count, uint64_t(d.height));
    if (first >= end) {
        return 0;
    }
    const Surface bitmap = ViewOf(b);
    Translator t = toBitmap ? Translator(d.format, b.format) : Translator(b.format, d.format);
    const int32_t width = std::min(b.width, d.width);
    for (uint64_t r = first; r < end; ++r) {
        uint8_t* dibRow = static_cast<uint8_t*>(bits) + (r - first) * d.stride;
        // Turns storage order into a line counted from the top: in a bottom-up DIB of 10 rows, r =
        // 0 is y = 9.
        const int32_t y = d.topDown ? int32_t(r) : d.height - 1 - int32_t(r);
        // Lines below the bitmap's last row are passed over but still count in the return value;
        // when reading out, their DIB rows stay untouched.
        if (y >= b.height) {
            continue;
        }
        uint8_t* bitmapRow = bitmap.Row(y);
        for (int32_t x = 0; x < width; ++x) {
            if (toBitmap) {
                WritePixel(bitmapRow, b.format.bitCount, x,
                                t(ReadPixel(dibRow, d.format.bitCount, x)));
            } else {
                WritePixel(dibRow, d.format.bitCount, x,
                                t(ReadPixel(bitmapRow, b.format.bitCount, x)));
            }
        }
    }
    return int(end - first);
}

HBITMAP Monochrome1x1() {
    return InsertBitmap(NewBitmap(1, 1, MonochromeFormat()));
}

} // namespace

HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits,
                                HANDLE hSection, DWORD) {
    if (ppvBits != nullptr) {
        *ppvBits = nullptr;
    }
    auto dc = hdc != nullptr ? ContextOf(hdc) : nullptr;
    std::lock_guard<std::mutex> g(GdiLock());
    DibInfo d;
    // SIZE_MAX is passed because the API carries no length for pbmi, so the caller must supply the
    // whole header and colour table. An hdc that does not resolve counts as none here, which
    // matters just for DIB_PAL_COLORS.
    if (hSection != nullptr || !ReadDibInfo(pbmi, SIZE_MAX, usage, dc.get(), d)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto b = NewBitmap(d.width, d.height, d.format, d.topDown);
    if (b == nullptr) {
        return nullptr;
    }
    b->dibSection = true;
    // The caller gets the address of this storage itself, so the vector must not be reallocated
    // while the handle is in use.
    void* bits = b->bits.data();
    HBITMAP handle = InsertBitmap(b);
    if (handle != nullptr && ppvBits != nullptr) {
        *ppvBits = bits;
    }
    return handle;
}

HBITMAP WINAPI CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount,
                            const void* lpBits) {
    // A zero dimension yields a 1 by 1 monochrome bitmap rather than an error; negative ones are
    // refused later, in NewBitmap.
    if (nWidth == 0 || nHeight == 0) {
        return Monochrome1x1();
    }
    if (nPlanes != 1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return InsertBitmap(NewDdb(nWidth, nHeight, nBitCount, lpBits));
}

HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy) {
    auto dc = ContextOf(hdc);
    if (dc == nullptr || cx < 0 || cy < 0) {
        SetLastError(dc == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (cx == 0 || cy == 0) {
        return Monochrome1x1();
    }
    std::lock_guard<std::mutex> g(GdiLock());
    bool dibSection = false;
    auto b = NewBitmap(cx, cy, CompatibleFormat(*dc, &dibSection));
    if (b != nullptr) {
        b->dibSection = dibSection;
    }
    return InsertBitmap(b);
}

namespace vast::platform {

std::shared_ptr<Bitmap> PackedDibBitmap(const void* packed, UINT usage) {
    DibInfo d;
    if (packed == nullptr || usage != DIB_RGB_COLORS ||
        !ReadDibInfo(packed, SIZE_MAX, usage, nullptr, d)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto b = NewBitmap(d.width, d.height, d.format);
    if (b != nullptr) {
        // The cast drops const to fit the signature shared by both directions; with toBitmap true
        // the rows are just read. The new bitmap does not take over d.topDown, as TransferRows
        // maps the lines itself.
        TransferRows(*b, d,
                     const_cast<uint8_t*>(static_cast<const uint8_t*>(packed) + d.headerBytes), 0,
                     UINT(d.height), true);
    }
    return b;
}

} // namespace vast::platform

HBITMAP WINAPI CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* pbmih, DWORD fdwInit,
                              const void* pjBits, const BITMAPINFO* pbmi, UINT iUsage) {
    auto dc = hdc != nullptr ? ContextOf(hdc) : nullptr;
    if (pbmih == nullptr || (hdc != nullptr && dc == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    int64_t width = 0, height = 0;
    // The bitmap's size comes from pbmih; pbmi describes the initial pixels and may differ in
    // size, in which case TransferRows clips. A biSize of neither kind leaves both values at 0,
    // which is refused below.
    if (pbmih->biSize == 12) {
        const auto* core = reinterpret_cast<const BITMAPCOREHEADER*>(pbmih);
        width = core->bcWidth;
        height = core->bcHeight;
    } else if (pbmih->biSize >= sizeof(BITMAPINFOHEADER)) {
        width = pbmih->biWidth;
        height = pbmih->biHeight < 0 ? -int64_t(pbmih->biHeight) : pbmih->biHeight;
    }
    // The upper bound catches a biHeight of -2147483648, whose magnitude 2147483648 does not fit
    // int32_t.
    if (width <= 0 || height <= 0 || height > 0x7FFFFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard<std::mutex> g(GdiLock());
    bool dibSection = false;
    const PixelFormat format = dc != nullptr ? CompatibleFormat(*dc, &dibSection) : DisplayFormat();
    auto b = NewBitmap(int32_t(width), int32_t(height), format);
    if (b == nullptr) {
        return nullptr;
    }
    b->dibSection = dibSection;
    // Without CBM_INIT, pjBits and pbmi are ignored and the bitmap stays zero-filled. The handle
    // is inserted last, so a failure here frees the bitmap without leaving a handle behind.
    if (fdwInit & CBM_INIT) {
        DibInfo d;
        if (pjBits == nullptr || !ReadDibInfo(pbmi, SIZE_MAX, iUsage, dc.get(), d)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        TransferRows(*b, d, const_cast<void*>(pjBits), 0, UINT(d.height), true);
    }
    return InsertBitmap(b);
}

int WINAPI SetDIBits(HDC hdc, HBITMAP hbm, UINT uStartScan, UINT cScanLines, const void* lpvBits,
                     const BITMAPINFO* lpbmi, UINT uUsage) {
    auto dc = hdc != nullptr ? ContextOf(hdc) : nullptr;
    auto b = ObjectOf<Bitmap>(hbm, GdiType::Bitmap);
    std::lock_guard<std::mutex> g(GdiLock());
    DibInfo d;
    if (b == nullptr || b->stock || lpvBits == nullptr ||
        !ReadDibInfo(lpbmi, SIZE_MAX, uUsage, dc.get(), d)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // uStartScan counts in the DIB's storage order, and lpvBits has to begin with that row, not
    // with row 0 of the image.
    return TransferRows(*b, d, const_cast<void*>(lpvBits), uStartScan, cScanLines, true);
}

int WINAPI GetDIBits(HDC hdc, HBITMAP hbm, UINT uStartScan, UINT cLines, LPVOID lpvBits,
                     LPBITMAPINFO lpbmi, UINT uUsage) {
    auto b = ObjectOf<Bitmap>(hbm, GdiType::Bitmap);
    // A core header is refused because the fields below are written through the longer
    // BITMAPINFOHEADER layout.
    if (b == nullptr || lpbmi == nullptr || lpbmi->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) ||
        uUsage != DIB_RGB_COLORS || (hdc != nullptr && ContextOf(hdc) == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard<std::mutex> g(GdiLock());
    BITMAPINFOHEADER& h = lpbmi->bmiHeader;
    if (h.biBitCount == 0) { // describe the bitmap
        const bool masked = b->format.bitCount == 16 || b->format.bitCount == 32;
        // A copy with the default masks tells the plain layout from custom ones: a 16-bit 5-6-5
        // bitmap differs from the 5-5-5 default and is reported as BI_BITFIELDS.
        PixelFormat standard = b->format;
        DefaultMasks(standard);
        h.biWidth = b->width;
        h.biHeight = b->height;
        h.biPlanes = 1;
        h.biBitCount = WORD(b->format.bitCount);
        h.biCompression = masked && !SameFormat(standard, b->format) ? BI_BITFIELDS : BI_RGB;
        h.biSizeImage = DWORD(b->stride * size_t(b->height));
        h.biClrUsed = 0;
        h.biClrImportant = 0;
        return TRUE;
    }
    // Zeroed before parsing so that ReadDibInfo assumes a full table, matching the n entries
    // written below: 256 for 8 bits. lpbmi must have room for all of them, even when lpvBits is
    // null.
    h.biClrUsed = 0;
    DibInfo d;
    if (!ReadDibInfo(lpbmi, SIZE_MAX, DIB_RGB_COLORS, nullptr, d)) {
        return 0;
    }
    // The colour table handed back: the bitmap's own for the same depth,
    // black and white for 1 bit, else the default palette's colours.
    if (d.format.bitCount <= 8) {
        const size_t n = size_t(1) << d.format.bitCount;
        std::vector<RGBQUAD> table = b->format.bitCount == d.format.bitCount ? b->format.palette
                                     : d.format.bitCount == 1 ? MonochromeFormat().palette
                                                              : DefaultPaletteColours();
        // Pads a short palette with black, and cuts the twenty default colours to 16 for 4 bits.
        table.resize(n, RGBQUAD{0, 0, 0, 0});
        std::memcpy(lpbmi->bmiColors, table.data(), n * sizeof(RGBQUAD));
        // The translation has to target the table just handed to the caller, not the one
        // ReadDibInfo read from the same buffer earlier, or the pixel indices would point at the
        // wrong colours.
        d.format.palette = table;
    }
    h.biSizeImage = DWORD(d.imageBytes);
    if (lpvBits == nullptr) {
        return TRUE;
    }
    return TransferRows(*b, d, lpvBits, uStartScan, cLines, false);
}
