// Device-independent bitmaps in global memory: the header helpers the
// picture and overlay code share, the grey conversions, and the BMP file
// reader.
//
// The reader trusts nothing it reads. Before it allocates it checks, with
// sizes in 64 bits: a width above 0 and a height other than 0 (negative:
// top-down rows), one of the bit counts 1, 4, 8, 16, 24 and 32, BI_RGB or
// (16 and 32 bits) BI_BITFIELDS, at most 2^bits colours up to 8 bits, an
// image size (when the header gives one) of at least the padded rows, the
// colour table, masks and rows inside the file, and the whole DIB within
// BMP_MAX_DIB_BYTES. Anything else is message 9363 and no picture. It
// reads the padded rows only, so an image size larger than the rows (or a
// file cut after them) does no harm; the DIB's image size is the rows'.
//
// A warning is shown once per path in the process (a set of the paths
// warned about, not only the last one), so two missing pictures that take
// turns do not warn at every preview.
//
// Grey mode is an argument: each caller decides for its own picture, so a
// preview that ran earlier never turns a later print grey.
#include "ui/util/dib.h"

#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "common/color/clr_pixel.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"

namespace {

constexpr WORD kSignature = 0x4D42; // "BM"
constexpr DWORD kFileHeaderBytes = 14;
constexpr DWORD kInfoBytes = 40;
constexpr DWORD kCoreBytes = 12;
constexpr DWORD kChunk = 32768; // the rows are read in pieces of at most this

constexpr LONG kMsgUnreadable = 9363;
constexpr LONG kMsgNotOpened = 9364;
constexpr LONG kMsgCaption = 9365;

DWORD Le32(const BYTE* p) {
    return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}
WORD Le16(const BYTE* p) {
    return WORD(p[0] | p[1] << 8);
}

// The reader's grey: equal channels stay (the formula keeps them too:
// 85 + 86 + 85 = 256), else ((r + b) x 85 + g x 86) / 256.
uint64_t RowBytes(uint64_t width, uint64_t bits) {
    return (width * bits + 31) / 32 * 4;
}

// A mask's shift and the largest value of its channel; max 0 for a zero mask.
struct Channel {
    DWORD shift = 0;
    DWORD max = 0;
};
Channel ChannelOf(DWORD mask) {
    Channel c;
    if (!mask) {
        return c;
    }
    while (!(mask & 1u)) {
        mask >>= 1;
        ++c.shift;
    }
    c.max = mask;
    return c;
}

DWORD ChannelValue(DWORD pixel, DWORD mask, const Channel& c) {
    return c.max ? (pixel & mask) >> c.shift : 0;
}

// The grey of a masked pixel by the reader's formula: each channel scaled
// to 0..255, the weighted grey, written back in each channel's scale.
DWORD MaskedGreyByFormula(DWORD pixel, const DWORD masks[3], const Channel ch[3]) {
    BYTE level[3] = {};
    for (int i = 0; i < 3; ++i) {
        level[i] = ch[i].max ? BYTE((uint64_t(ChannelValue(pixel, masks[i], ch[i])) * 255 +
                                     ch[i].max / 2) /
                                    ch[i].max)
                             : 0;
    }
    if (level[0] == level[1] && level[1] == level[2]) {
        return pixel;
    }
    const DWORD grey = clr_GreyOf(level[0], level[1], level[2]);
    DWORD out = pixel & ~(masks[0] | masks[1] | masks[2]);
    for (int i = 0; i < 3; ++i) {
        if (ch[i].max) {
            out |= DWORD((uint64_t(grey) * ch[i].max + 127) / 255) << ch[i].shift & masks[i];
        }
    }
    return out;
}

// ---- the warning, once per path ----

std::mutex& WarnedLock() {
    static std::mutex lock;
    return lock;
}
std::set<std::u16string>& Warned() {
    static std::set<std::u16string> paths;
    return paths;
}

void Warn(HWND owner, LPCWSTR path, LONG messageId) {
    const std::u16string key = path ? path : u"";
    {
        std::lock_guard<std::mutex> guard(WarnedLock());
        if (!Warned().insert(key).second) {
            return;
        }
    }
    HMODULE module = ui_GetResourceModule();
    const std::u16string format = ui_LoadWholeString(module, UINT(messageId));
    std::u16string text(format.size() + key.size() + 64, u'\0');
    ui_Format(text.data(), int(text.size()), format.c_str(), key.c_str());
    ui_MessageBoxRes(owner, kMsgCaption, nullptr, MB_OK | MB_ICONWARNING, UI_NO_STRING,
                     text.c_str());
}

// ---- reading ----

struct File {
    HANDLE handle = INVALID_HANDLE_VALUE;
    uint64_t size = 0;
    ~File() {
        if (handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
    }
    bool Read(void* to, DWORD bytes) {
        DWORD got = 0;
        return ReadFile(handle, to, bytes, &got, nullptr) && got == bytes;
    }
    bool Seek(uint64_t offset) {
        LARGE_INTEGER to;
        to.QuadPart = LONGLONG(offset);
        return SetFilePointerEx(handle, to, nullptr, FILE_BEGIN) != FALSE;
    }
};

// The header of a BMP file as a 40-byte info header, with where its masks
// and colour table lie in the file and how large they are there.
struct Layout {
    BITMAPINFOHEADER header = {};
    bool core = false;
    DWORD maskBytes = 0;     // 12 for BI_BITFIELDS
    DWORD colours = 0;       // entries of the colour table
    uint64_t tableOffset = 0; // of the masks, then the colour table
    uint64_t bitsOffset = 0;
    uint64_t rowBytes = 0;   // all rows, padded
};

// 0, or the message that refuses the file.
LONG ReadLayout(File& file, Layout& out) {
    BYTE head[kFileHeaderBytes + kInfoBytes] = {};
    if (file.size < 2 || !file.Read(head, 2) || Le16(head) != kSignature) {
        return kMsgNotOpened;
    }
    if (!file.Read(head + 2, kFileHeaderBytes - 2 + 4)) {
        return kMsgUnreadable;
    }
    const DWORD headerSize = Le32(head + kFileHeaderBytes);
    if ((headerSize != kInfoBytes && headerSize != kCoreBytes) ||
        !file.Read(head + kFileHeaderBytes + 4, headerSize - 4)) {
        return kMsgUnreadable;
    }
    const BYTE* h = head + kFileHeaderBytes;
    BITMAPINFOHEADER& bi = out.header;
    bi.biSize = kInfoBytes;
    if (headerSize == kCoreBytes) {
        out.core = true;
        bi.biWidth = Le16(h + 4);
        bi.biHeight = Le16(h + 6);
        bi.biPlanes = Le16(h + 8);
        bi.biBitCount = Le16(h + 10);
        bi.biCompression = BI_RGB;
    } else {
        bi.biWidth = LONG(Le32(h + 4));
        bi.biHeight = LONG(Le32(h + 8));
        bi.biPlanes = Le16(h + 12);
        bi.biBitCount = Le16(h + 14);
        bi.biCompression = Le32(h + 16);
        bi.biSizeImage = Le32(h + 20);
        bi.biXPelsPerMeter = LONG(Le32(h + 24));
        bi.biYPelsPerMeter = LONG(Le32(h + 28));
        bi.biClrUsed = Le32(h + 32);
        bi.biClrImportant = Le32(h + 36);
    }
    const WORD bits = bi.biBitCount;
    if (bi.biWidth <= 0 || bi.biHeight == 0 || bi.biHeight == LONG(0x80000000u) ||
        (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)) {
        return kMsgUnreadable;
    }
    if (bi.biCompression == BI_BITFIELDS && (bits == 16 || bits == 32)) {
        out.maskBytes = 12;
    } else if (bi.biCompression != BI_RGB) {
        return kMsgUnreadable;
    }
    if (!bi.biClrUsed && bits <= 8) {
        bi.biClrUsed = 1u << bits;
    }
    if (bits <= 8 && bi.biClrUsed > (1u << bits)) {
        return kMsgUnreadable;
    }
    out.colours = bi.biClrUsed;
    const uint64_t height = bi.biHeight < 0 ? uint64_t(-int64_t(bi.biHeight)) : uint64_t(bi.biHeight);
    out.rowBytes = RowBytes(uint64_t(bi.biWidth), bits) * height;
    if (bi.biSizeImage && bi.biSizeImage < out.rowBytes) {
        return kMsgUnreadable;
    }
    out.tableOffset = kFileHeaderBytes + headerSize;
    out.bitsOffset = Le32(head + 10);
    const uint64_t tableBytes = uint64_t(out.colours) * (out.core ? 3 : 4);
    if (out.tableOffset + out.maskBytes + tableBytes > file.size ||
        out.bitsOffset + out.rowBytes > file.size ||
        out.bitsOffset < out.tableOffset + out.maskBytes + tableBytes ||
        kInfoBytes + out.maskBytes + uint64_t(out.colours) * 4 + out.rowBytes > BMP_MAX_DIB_BYTES) {
        return kMsgUnreadable;
    }
    bi.biSizeImage = DWORD(out.rowBytes);
    return 0;
}

void GreyTable(RGBQUAD* table, DWORD count) {
    for (DWORD i = 0; i < count; ++i) {
        const BYTE g = clr_GreyOf(table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue);
        table[i].rgbRed = table[i].rgbGreen = table[i].rgbBlue = g;
    }
}

void GreyRows(const BITMAPINFOHEADER& bi, const DWORD* fileMasks, BYTE* rows) {
    const uint64_t height = bi.biHeight < 0 ? uint64_t(-int64_t(bi.biHeight)) : uint64_t(bi.biHeight);
    const uint64_t stride = RowBytes(uint64_t(bi.biWidth), bi.biBitCount);
    const DWORD width = DWORD(bi.biWidth);
    if (bi.biBitCount == 24) {
        for (uint64_t y = 0; y < height; ++y) {
            BYTE* p = rows + y * stride;
            for (DWORD x = 0; x < width; ++x, p += 3) {
                p[0] = p[1] = p[2] = clr_GreyOf(p[2], p[1], p[0]);
            }
        }
        return;
    }
    if (bi.biBitCount != 16 && bi.biBitCount != 32) {
        return;
    }
    static const DWORD k555[3] = {0x7C00, 0x3E0, 0x1F};
    static const DWORD k888[3] = {0xFF0000, 0xFF00, 0xFF};
    const DWORD* masks = fileMasks ? fileMasks : bi.biBitCount == 16 ? k555 : k888;
    const Channel ch[3] = {ChannelOf(masks[0]), ChannelOf(masks[1]), ChannelOf(masks[2])};
    for (uint64_t y = 0; y < height; ++y) {
        BYTE* p = rows + y * stride;
        for (DWORD x = 0; x < width; ++x) {
            if (bi.biBitCount == 16) {
                const DWORD v = MaskedGreyByFormula(Le16(p), masks, ch);
                p[0] = BYTE(v), p[1] = BYTE(v >> 8);
                p += 2;
            } else {
                const DWORD v = MaskedGreyByFormula(Le32(p), masks, ch);
                p[0] = BYTE(v), p[1] = BYTE(v >> 8), p[2] = BYTE(v >> 16), p[3] = BYTE(v >> 24);
                p += 4;
            }
        }
    }
}

// The DIB of a file whose layout was checked; null when memory or a read
// fails (*message says which).
HGLOBAL ReadDib(File& file, const Layout& layout, BOOL grey, LONG* message) {
    const SIZE_T tableBytes = SIZE_T(layout.colours) * 4;
    const SIZE_T total = kInfoBytes + layout.maskBytes + tableBytes + SIZE_T(layout.rowBytes);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, total);
    BYTE* dib = block ? static_cast<BYTE*>(GlobalLock(block)) : nullptr;
    if (!dib) {
        GlobalFree(block);
        *message = kMsgUnreadable;
        return nullptr;
    }
    std::memcpy(dib, &layout.header, kInfoBytes);
    BYTE* masks = dib + kInfoBytes;
    auto* table = reinterpret_cast<RGBQUAD*>(masks + layout.maskBytes);
    BYTE* rows = masks + layout.maskBytes + tableBytes;
    bool ok = file.Seek(layout.tableOffset) && (!layout.maskBytes || file.Read(masks, layout.maskBytes));
    if (ok && layout.core) {
        for (DWORD i = 0; ok && i < layout.colours; ++i) {
            BYTE entry[3];
            ok = file.Read(entry, 3);
            table[i] = RGBQUAD{entry[0], entry[1], entry[2], 0};
        }
    } else if (ok && tableBytes) {
        ok = file.Read(table, DWORD(tableBytes));
    }
    ok = ok && file.Seek(layout.bitsOffset);
    for (uint64_t done = 0; ok && done < layout.rowBytes;) {
        const DWORD piece = DWORD(layout.rowBytes - done < kChunk ? layout.rowBytes - done : kChunk);
        ok = file.Read(rows + done, piece);
        done += piece;
    }
    if (ok && grey) {
        GreyTable(table, layout.colours);
        DWORD fileMasks[3] = {};
        if (layout.maskBytes) {
            std::memcpy(fileMasks, masks, sizeof(fileMasks));
        }
        GreyRows(layout.header, layout.maskBytes ? fileMasks : nullptr, rows);
    }
    GlobalUnlock(block);
    if (!ok) {
        GlobalFree(block);
        *message = kMsgUnreadable;
        return nullptr;
    }
    return block;
}

} // namespace

BOOL bmp_ReadInfoHeader(const void* dib, BITMAPINFOHEADER* header) {
    if (!dib || !header) {
        return FALSE;
    }
    DWORD size = 0;
    std::memcpy(&size, dib, sizeof(size));
    // A core header is 12 bytes: no more is read, the rest stays zero.
    *header = BITMAPINFOHEADER{};
    std::memcpy(header, dib, size == kCoreBytes ? kCoreBytes : sizeof(BITMAPINFOHEADER));
    if (header->biSize != kCoreBytes && header->biSizeImage == 0) {
        const uint64_t height = header->biHeight < 0 ? uint64_t(-int64_t(header->biHeight))
                                                     : uint64_t(header->biHeight);
        const uint64_t bytes =
            RowBytes(uint64_t(header->biWidth < 0 ? 0 : header->biWidth), header->biBitCount) * height;
        header->biSizeImage = bytes > 0xFFFFFFFFu ? 0 : DWORD(bytes);
    }
    return TRUE;
}

DWORD bmp_GetMaskBytes(const BITMAPINFOHEADER* header) {
    return header && header->biSize != kCoreBytes && header->biCompression == BI_BITFIELDS ? 12
                                                                                            : 0;
}

DWORD bmp_GetPaletteCount(const BITMAPINFOHEADER* header) {
    if (!header) {
        return 0;
    }
    if (header->biSize != kCoreBytes && header->biClrUsed) {
        return header->biClrUsed;
    }
    // A core header's bit count lies at another place.
    const WORD bits = header->biSize == kCoreBytes
                          ? reinterpret_cast<const BITMAPCOREHEADER*>(header)->bcBitCount
                          : header->biBitCount;
    switch (bits) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
    }
}

BOOL bmp_IsWholeDib(const void* dib, DWORD size) {
    if (!dib || size < kCoreBytes) {
        return FALSE;
    }
    const BYTE* p = static_cast<const BYTE*>(dib);
    const DWORD headerBytes = Le32(p);
    uint64_t width = 0, height = 0, bits = 0, image = 0;
    bool compressed = false;
    if (headerBytes == kCoreBytes) {
        width = Le16(p + 4);
        height = Le16(p + 6);
        bits = Le16(p + 10);
    } else {
        if (headerBytes < sizeof(BITMAPINFOHEADER) || size < sizeof(BITMAPINFOHEADER)) {
            return FALSE;
        }
        const auto* h = static_cast<const BITMAPINFOHEADER*>(dib);
        width = uint64_t(h->biWidth < 0 ? -int64_t(h->biWidth) : int64_t(h->biWidth));
        height = uint64_t(h->biHeight < 0 ? -int64_t(h->biHeight) : int64_t(h->biHeight));
        bits = h->biBitCount;
        compressed = h->biCompression != BI_RGB && h->biCompression != BI_BITFIELDS;
        image = h->biSizeImage;
    }
    if (headerBytes > size) {
        return FALSE;
    }
    const uint64_t table =
        headerBytes == kCoreBytes
            ? (bits <= 8 ? (uint64_t(1) << bits) * 3 : 0)
            : bmp_GetColorTableBytes(static_cast<const BITMAPINFOHEADER*>(dib));
    const uint64_t pixels = compressed ? image : RowBytes(width, bits) * height;
    return uint64_t(headerBytes) + table + pixels <= size;
}

DWORD bmp_GetColorTableBytes(const BITMAPINFOHEADER* header) {
    if (!header) {
        return 0;
    }
    const DWORD entry = header->biSize == kCoreBytes ? 3 : 4;
    return bmp_GetMaskBytes(header) + bmp_GetPaletteCount(header) * entry;
}

DWORD bmp_MaskedToGray(DWORD pixel, const DWORD masks[3]) {
    if (!masks) {
        return pixel;
    }
    double sum = 0;
    int present = 0;
    Channel ch[3];
    for (int i = 0; i < 3; ++i) {
        ch[i] = ChannelOf(masks[i]);
        if (ch[i].max) {
            sum += double(ChannelValue(pixel, masks[i], ch[i])) / ch[i].max;
            ++present;
        }
    }
    if (!present) {
        return pixel;
    }
    const double mean = sum / present;
    DWORD out = pixel & ~(masks[0] | masks[1] | masks[2]);
    for (int i = 0; i < 3; ++i) {
        if (ch[i].max) {
            out |= (DWORD(mean * ch[i].max + 0.5) << ch[i].shift) & masks[i];
        }
    }
    return out;
}

HGLOBAL bmp_LoadFile(LPCWSTR path, HWND owner, BOOL grey) {
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    File file;
    file.handle = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    LARGE_INTEGER size = {};
    if (file.handle == INVALID_HANDLE_VALUE || !GetFileSizeEx(file.handle, &size)) {
        Warn(owner, path, kMsgNotOpened);
        return nullptr;
    }
    file.size = uint64_t(size.QuadPart);
    Layout layout;
    LONG message = ReadLayout(file, layout);
    HGLOBAL dib = message ? nullptr : ReadDib(file, layout, grey, &message);
    if (!dib) {
        Warn(owner, path, message);
    }
    return dib;
}
