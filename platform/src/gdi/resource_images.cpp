// Images of a module's resources (see win32/icon.h and win32/dib.h):
// LoadBitmapW, LoadIconW and LoadImageW over the module's binary resources
// (FindModuleResource), by integer or text name.
//
// The readers trust nothing of a resource: the DIB header goes through the
// one DIB reader with the resource's length as its bound, and every
// directory count, image size and row block is checked against the bytes
// there before a bitmap is made, so a damaged or truncated resource fails
// (ERROR_INVALID_DATA) instead of being read past its end.
#include <algorithm>
#include <cstring>

#include "../resources.h"
#include "gdi_internal.h"
#include "vast/bytes.h"
#include "win32/error.h"
#include "win32/resource.h"
#include "win32/system.h"

namespace vast::platform {
namespace {

// A resource of the module in the user's language, else the neutral one.
const ResourceRecord* FindImageResource(HMODULE module, LPCWSTR type, LPCWSTR name) {
    return FindModuleResource(module, type, name, GetUserDefaultUILanguage());
}

std::shared_ptr<Bitmap> Damaged() {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
}

// A packed DIB (header, colour table, rows) as a bitmap of its own format.
std::shared_ptr<Bitmap> ReadPackedDib(const std::vector<BYTE>& bytes) {
    DibInfo d;
    if (!ReadDibInfo(bytes.data(), bytes.size(), DIB_RGB_COLORS, nullptr, d) ||
        d.imageBytes > bytes.size() - d.headerBytes) {
        return Damaged();
    }
    auto b = NewBitmap(d.width, d.height, d.format, d.topDown);
    if (b != nullptr) {
        std::memcpy(b->bits.data(), bytes.data() + d.headerBytes, size_t(d.imageBytes));
    }
    return b;
}

// One image of an icon directory.
struct IconEntry {
    int width = 0, height = 0, bitCount = 0;
    WORD name = 0;
};

bool ReadGroup(const std::vector<BYTE>& bytes, std::vector<IconEntry>& out) {
    if (bytes.size() < 6 || vast::load_le16(&bytes[0]) != 0 || vast::load_le16(&bytes[2]) != 1) {
        return false;
    }
    const size_t count = vast::load_le16(&bytes[4]);
    if (count == 0 || !vast::in_bounds(bytes.size(), 6, count * 14)) {
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        const BYTE* e = &bytes[6 + 14 * i];
        IconEntry entry;
        entry.width = e[0] != 0 ? e[0] : 256;
        entry.height = e[1] != 0 ? e[1] : 256;
        entry.bitCount = vast::load_le16(e + 6);
        if (entry.bitCount == 0) { // an old directory gives the colour count instead
            for (int colours = e[2]; colours > 1; colours >>= 1) {
                ++entry.bitCount;
            }
        }
        entry.name = vast::load_le16(e + 12);
        out.push_back(entry);
    }
    return true;
}

// An RT_ICON image: a DIB header of twice the height, the colour table, the
// XOR rows and the AND rows. `png` tells a PNG-compressed image, which is
// not read, from a damaged one.
bool ReadIconImage(const std::vector<BYTE>& bytes, std::shared_ptr<Bitmap>& mask,
                   std::shared_ptr<Bitmap>& colour, bool& png) {
    static const BYTE kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png = bytes.size() >= 8 && std::memcmp(bytes.data(), kPng, 8) == 0;
    DibInfo d;
    if (png || !ReadDibInfo(bytes.data(), bytes.size(), DIB_RGB_COLORS, nullptr, d) ||
        d.height % 2 != 0) {
        return false;
    }
    const int32_t height = d.height / 2;
    const uint64_t xorBytes = d.stride * uint64_t(height);
    const uint64_t andStride = DibStride(uint64_t(d.width), 1);
    const uint64_t andBytes = andStride * uint64_t(height);
    if (xorBytes + andBytes > bytes.size() - d.headerBytes) {
        return false;
    }
    colour = NewBitmap(d.width, height, d.format, d.topDown);
    mask = NewBitmap(d.width, height, MonochromeFormat(), d.topDown);
    if (colour == nullptr || mask == nullptr) {
        return false;
    }
    const BYTE* rows = bytes.data() + d.headerBytes;
    std::memcpy(colour->bits.data(), rows, size_t(xorBytes));
    std::memcpy(mask->bits.data(), rows + xorBytes, size_t(andBytes));
    return true;
}

// A nearest-neighbour copy at another size.
std::shared_ptr<Bitmap> Resample(const std::shared_ptr<Bitmap>& b, int32_t width, int32_t height) {
    if (b == nullptr || (b->width == width && b->height == height)) {
        return b;
    }
    auto out = NewBitmap(width, height, b->format, b->topDown);
    if (out == nullptr) {
        return nullptr;
    }
    const Surface from = ViewOf(*b);
    const Surface to = ViewOf(*out);
    const int bits = b->format.bitCount;
    for (int32_t y = 0; y < height; ++y) {
        const int32_t sy = int32_t((2 * int64_t(y) + 1) * b->height / (2 * int64_t(height)));
        for (int32_t x = 0; x < width; ++x) {
            const int32_t sx = int32_t((2 * int64_t(x) + 1) * b->width / (2 * int64_t(width)));
            WritePixel(to.Row(y), bits, x, ReadPixel(from.Row(sy), bits, sx));
        }
    }
    return out;
}

HANDLE LoadBitmapImage(HMODULE module, LPCWSTR name, int cx, int cy, UINT flags) {
    const ResourceRecord* r = FindImageResource(module, RT_BITMAP, name);
    if (r == nullptr) {
        return nullptr;
    }
    std::shared_ptr<Bitmap> b = ReadPackedDib(r->bytes);
    if (b != nullptr && cx > 0 && cy > 0) {
        b = Resample(b, cx, cy);
    }
    if (b == nullptr) {
        return nullptr;
    }
    if (flags & LR_CREATEDIBSECTION) {
        b->dibSection = true;
    } else {
        b = ConvertBitmap(*b, (flags & LR_MONOCHROME) ? MonochromeFormat() : DisplayFormat());
    }
    return InsertBitmap(b);
}

HANDLE LoadIconImage(HMODULE module, LPCWSTR name, int cx, int cy, UINT flags) {
    const ResourceRecord* group = FindImageResource(module, RT_GROUP_ICON, name);
    std::vector<IconEntry> entries;
    if (group == nullptr) {
        return nullptr;
    }
    if (!ReadGroup(group->bytes, entries)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    if (cx == 0) {
        cx = (flags & LR_DEFAULTSIZE) ? 32 : entries[0].width;
    }
    if (cy == 0) {
        cy = (flags & LR_DEFAULTSIZE) ? 32 : entries[0].height;
    }
    const bool shared = (flags & LR_SHARED) != 0;
    const SharedImageKey key{group, cx, cy};
    if (shared) {
        if (HANDLE icon = ModuleSharedImage(module, key)) {
            return icon;
        }
    }
    // The nearest size first, then the most bits.
    std::stable_sort(entries.begin(), entries.end(), [&](const IconEntry& a, const IconEntry& b) {
        const int da = std::abs(a.width - cx) + std::abs(a.height - cy);
        const int db = std::abs(b.width - cx) + std::abs(b.height - cy);
        return da != db ? da < db : a.bitCount > b.bitCount;
    });
    std::shared_ptr<Bitmap> mask, colour;
    for (const IconEntry& e : entries) {
        const ResourceRecord* image = FindImageResource(module, RT_ICON, MAKEINTRESOURCEW(e.name));
        bool png = false;
        if (image != nullptr && ReadIconImage(image->bytes, mask, colour, png)) {
            break;
        }
        mask = colour = nullptr;
        if (!png) { // missing or damaged: the group cannot be trusted
            SetLastError(image == nullptr ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_INVALID_DATA);
            return nullptr;
        }
    }
    if (mask == nullptr) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    mask = Resample(mask, cx, cy);
    colour = Resample(colour, cx, cy);
    if (mask == nullptr || colour == nullptr) {
        return nullptr;
    }
    HICON icon = NewIcon(mask, colour, shared);
    if (icon != nullptr && shared) {
        HANDLE kept = KeepModuleSharedImage(module, key, icon);
        if (kept != icon) { // another thread loaded it meanwhile, or the module went
            handles::Close(icon, IconKind());
            icon = static_cast<HICON>(kept);
        }
    }
    return icon;
}

} // namespace
} // namespace vast::platform

using namespace vast::platform;

HANDLE WINAPI LoadImageW(HINSTANCE hInst, LPCWSTR name, UINT type, int cx, int cy, UINT fuLoad) {
    if ((fuLoad & LR_LOADFROMFILE) || (type != IMAGE_BITMAP && type != IMAGE_ICON)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    if (cx < 0 || cy < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return type == IMAGE_BITMAP ? LoadBitmapImage(hInst, name, cx, cy, fuLoad)
                                : LoadIconImage(hInst, name, cx, cy, fuLoad);
}

HICON WINAPI LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName) {
    return static_cast<HICON>(LoadImageW(hInstance, lpIconName, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
}

HBITMAP WINAPI LoadBitmapW(HINSTANCE hInstance, LPCWSTR lpBitmapName) {
    return static_cast<HBITMAP>(LoadImageW(hInstance, lpBitmapName, IMAGE_BITMAP, 0, 0, 0));
}
