// Bitmaps and icons from a module's binary resources, written here in the
// layout Windows stores them in: a bitmap read back pixel for pixel through
// its own palette, icons chosen by size and bit count and shared when asked,
// and the readers' hostile-input cases: every truncation, each count and
// size field at and past its limit, and seeded random damage of valid
// samples (run under the sanitizers, where any read past the end fails).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "gdi_support.h"
#include "sandbox.h"
#include "vast/bytes.h"

using gdi_test::Dib;

namespace {

using Bytes = std::vector<uint8_t>;

// Both writers overwrite bytes already in the buffer and never grow it, so the caller must have
// sized it past the field. Put16 keeps only the low 16 bits of the value.
void Put16(Bytes& b, size_t at, uint32_t v) {
    vast::store_le16(&b[at], uint16_t(v));
}
void Put32(Bytes& b, size_t at, uint32_t v) {
    vast::store_le32(&b[at], v);
}

// A packed DIB: a bottom-up BITMAPINFOHEADER, the colour table, the rows.
Bytes PackedDib(int width, int height, int bits, const std::vector<RGBQUAD>& palette,
                const std::function<uint32_t(int, int)>& pixel, int headerHeight = 0) {
    // Rows are padded to whole 32-bit words: 5 pixels of 8 bits are 40 bits, so (40 + 31) / 32 * 4
    // gives 8 bytes. A 16 pixel mask row of 1 bit takes 4.
    const size_t stride = (size_t(width) * size_t(bits) + 31) / 32 * 4;
    // The zero fill matters: the 1 and 4 bit cases below OR into the rows, and header fields not
    // set here, such as the compression, must read as 0.
    Bytes b(40 + 4 * palette.size() + stride * size_t(height), 0);
    Put32(b, 0, 40);
    Put32(b, 4, uint32_t(width));
    // A nonzero headerHeight changes only what the header claims; the rows written still number
    // height.
    Put32(b, 8, uint32_t(headerHeight != 0 ? headerHeight : height));
    Put16(b, 12, 1);
    Put16(b, 14, uint32_t(bits));
    Put32(b, 32, uint32_t(palette.size()));
    if (!palette.empty()) {
        std::memcpy(&b[40], palette.data(), 4 * palette.size());
    }
    uint8_t* rows = &b[40 + 4 * palette.size()];
    for (int y = 0; y < height; ++y) { // stored bottom row first
        uint8_t* row = rows + stride * size_t(height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const uint32_t v = pixel(x, y);
            if (bits == 1) {
                // The leftmost pixel is the highest bit: x = 9 lands in byte 1, shifted by 6.
                row[x / 8] |= uint8_t((v & 1) << (7 - x % 8));
            } else if (bits == 4) {
                // Two pixels share a byte, the even x in the high half.
                row[x / 2] |= uint8_t(x % 2 ? v & 15 : (v & 15) << 4);
            } else {
                for (int i = 0; i < bits / 8; ++i) {
                    row[size_t(x) * size_t(bits / 8) + size_t(i)] = uint8_t(v >> (8 * i));
                }
            }
        }
    }
    return b;
}

// An RT_ICON image: the XOR DIB with twice the height in its header, then
// the AND rows.
Bytes IconImage(int size, int bits, const std::vector<RGBQUAD>& palette,
                const std::function<uint32_t(int, int)>& colour, const std::function<bool(int, int)>& keep) {
    // The doubled height covers both bitmaps, so a 16 x 16 icon says 32 in its header while this
    // call stores only the 16 colour rows.
    Bytes b = PackedDib(size, size, bits, palette, colour, 2 * size);
    const Bytes mask = PackedDib(size, size, 1, {}, [&](int x, int y) { return keep(x, y) ? 1u : 0u; });
    // The mask has no palette, so its rows start right after the 40 header bytes, which an icon
    // image does not repeat. For 16 x 16 this appends 16 rows of 4 bytes. A set bit keeps the
    // background.
    b.insert(b.end(), mask.begin() + 40, mask.end());
    return b;
}

// One image of an icon group; name is the number of the RT_ICON resource that holds its pixels.
// What is stated here is not checked against that image.
struct GroupEntry {
    int width, height, bits, name;
};
// A group is a 6 byte header (0, type 1 for icons, the count) followed by 14 bytes for each image.
Bytes Group(const std::vector<GroupEntry>& entries) {
    Bytes b(6 + 14 * entries.size(), 0);
    Put16(b, 2, 1);
    Put16(b, 4, uint32_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        uint8_t* e = &b[6 + 14 * i];
        e[0] = uint8_t(entries[i].width), e[1] = uint8_t(entries[i].height);
        // Planes at +4, bits at +6, the icon's number at +12. The byte size at +8 stays 0, so a
        // loader has to accept these groups without relying on it.
        vast::store_le16(e + 4, 1);
        vast::store_le16(e + 6, uint16_t(entries[i].bits));
        vast::store_le16(e + 12, uint16_t(entries[i].name));
    }
    return b;
}

// A palette whose entries all differ, so a pixel read through the wrong index shows a wrong
// colour. Blue rises while green falls: of 16 entries, number 1 has blue 17, green 238, red 7. n
// must be at least 2, as the steps divide by n - 1.
std::vector<RGBQUAD> Ramp(int n) {
    std::vector<RGBQUAD> p(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        p[size_t(i)] = RGBQUAD{BYTE(i * 255 / (n - 1)), BYTE(255 - i * 255 / (n - 1)), BYTE(i * 7), 0};
    }
    return p;
}

// Goes by field name because the byte orders differ: RGBQUAD stores blue first, COLORREF has red
// in its low byte.
COLORREF ColourOf(const RGBQUAD& q) {
    return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

// The values of RT_BITMAP, RT_ICON and RT_GROUP_ICON as plain numbers, since Put builds file names
// from them.
constexpr int kBitmap = 2, kIcon = 3, kGroupIcon = 14;

// Gives each test a data-only module whose resources are host files beside its path, named by type
// and number. Tests add them with Put after the module is loaded and read them back with Load.
class ResourceImages : public vast::testing::SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        std::filesystem::create_directories(HostFile("c/Drv"));
        std::ofstream(HostFile("c/Drv/vastres.vrb.strings")) << "1=resources\n";
        // Counted before the module loads and compared after it is freed, so a bitmap, icon or DC
        // that a test leaves behind fails in TearDown.
        before_ = vast::testing::OpenGdiCounts();
        module_ = LoadLibraryExW(u"C:\\Drv\\vastres.vrb", nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module_, nullptr);
    }
    void TearDown() override {
        FreeLibrary(module_); // its shared icons go with it
        EXPECT_EQ(vast::testing::OpenGdiCounts(), before_);
        SandboxTest::TearDown();
    }
    // Resource 529 of type 2 becomes vastres.vrb.2.529.bin. A second Put of the same type and
    // number replaces the first. The stream closes on return, so the bytes are on disk before the
    // next Load.
    void Put(int type, int name, const Bytes& bytes) {
        std::ofstream out(HostFile("c/Drv/vastres.vrb." + std::to_string(type) + "." + std::to_string(name) + ".bin"),
                          std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    HANDLE Load(int name, UINT type, int cx = 0, int cy = 0, UINT flags = 0) {
        return LoadImageW(module_, MAKEINTRESOURCEW(name), type, cx, cy, flags);
    }
    // Draws an image (bitmap or icon) onto a grey 40 x 40 DIB; exercises
    // whatever a damaged resource let through.
    void Exercise(HANDLE image, UINT type) {
        Dib d(40, 40, 24);
        d.Fill(RGB(128, 128, 128));
        if (type == IMAGE_ICON) {
            EXPECT_TRUE(DrawIconEx(d.dc(), 0, 0, static_cast<HICON>(image), 0, 0, 0, nullptr, DI_NORMAL));
            DestroyIcon(static_cast<HICON>(image));
            return;
        }
        BITMAP bm{};
        ASSERT_EQ(GetObjectW(image, sizeof bm, &bm), int(sizeof bm));
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, image);
        // Asks for 40 x 40 whatever the bitmap's size, so a 7 x 5 source has to be clipped rather
        // than read beyond its rows.
        EXPECT_TRUE(BitBlt(d.dc(), 0, 0, 40, 40, dc, 0, 0, SRCCOPY));
        // The bitmap must leave the DC first, as GDI does not delete a bitmap that is still
        // selected.
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(image);
    }

    HMODULE module_ = nullptr;

  private:
    vast::testing::GdiCounts before_;
};

// Within a row the step of 37 is odd, so no index repeats in 256 pixels, and a shifted or swapped
// pixel is noticed. For example (1, 2) gives 37 + 22 = 59.
uint32_t Index8(int x, int y) {
    return uint32_t((x * 37 + y * 11) % 256);
}

} // namespace

TEST_F(ResourceImages, BitmapsLoadInTheirOwnFormatOrTheDisplays) {
    const auto palette = Ramp(256);
    Put(kBitmap, 529, PackedDib(5, 3, 8, palette, Index8));
    HBITMAP display = LoadBitmapW(module_, MAKEINTRESOURCEW(529));
    ASSERT_NE(display, nullptr);
    BITMAP bm{};
    GetObjectW(display, sizeof bm, &bm);
    EXPECT_EQ(bm.bmBitsPixel, 32);
    EXPECT_EQ(bm.bmWidth, 5);
    HDC dc = CreateCompatibleDC(nullptr);
    gdi_test::Info info = gdi_test::MakeInfo(5, 3, 24);
    // Five pixels of 24 bits are 15 bytes, padded to 16 a row. The loop below reads row y at 16 *
    // y, so the top row must come first.
    uint8_t rows[3 * 16] = {};
    ASSERT_EQ(GetDIBits(dc, display, 0, 3, rows, info.get(), DIB_RGB_COLORS), 3);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            const uint8_t* p = rows + 16 * y + 3 * x;
            EXPECT_EQ(RGB(p[2], p[1], p[0]), ColourOf(palette[Index8(x, y)])) << x << "," << y;
        }
    }
    DeleteObject(display);
    // As a DIB section it keeps its palette and pixel values.
    HBITMAP section = static_cast<HBITMAP>(Load(529, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    DIBSECTION ds{};
    ASSERT_EQ(GetObjectW(section, sizeof ds, &ds), int(sizeof ds));
    EXPECT_EQ(ds.dsBm.bmBitsPixel, 8);
    // Byte 1 of the bits is column 1 of the first stored row, which is y = 2, and holds the raw
    // index 59 rather than a colour.
    EXPECT_EQ(static_cast<const uint8_t*>(ds.dsBm.bmBits)[1], Index8(1, 2)) << "bottom-up: the last row first";
    DeleteObject(section);
    // Stretched and monochrome.
    HBITMAP big = static_cast<HBITMAP>(Load(529, IMAGE_BITMAP, 10, 6, 0));
    GetObjectW(big, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 10);
    EXPECT_EQ(bm.bmHeight, 6);
    DeleteObject(big);
    HBITMAP mono = static_cast<HBITMAP>(Load(529, IMAGE_BITMAP, 0, 0, LR_MONOCHROME));
    GetObjectW(mono, sizeof bm, &bm);
    EXPECT_EQ(bm.bmBitsPixel, 1);
    DeleteObject(mono);
    DeleteDC(dc);
    // What is not there or not offered.
    SetLastError(0);
    EXPECT_EQ(LoadBitmapW(module_, MAKEINTRESOURCEW(530)), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(LoadBitmapW(module_, u"PAGE"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(Load(529, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
    EXPECT_EQ(Load(529, IMAGE_CURSOR), nullptr);
}

TEST_F(ResourceImages, IconsTakeTheNearestSizeThenTheMostBits) {
    const auto sixteen = Ramp(16), full = Ramp(256);
    auto keep = [](int x, int y) { return (x + y) % 5 == 0; };
    Put(kIcon, 1, IconImage(16, 4, sixteen, [](int x, int) { return uint32_t(x % 16); }, keep));
    Put(kIcon, 2, IconImage(32, 4, sixteen, [](int x, int) { return uint32_t(x % 16); }, keep));
    Put(kIcon, 3, IconImage(32, 8, full, [](int x, int y) { return uint32_t((x * 8 + y) % 256); }, keep));
    // Only the PNG signature and some zeros. Its group entry claims 48 x 48 at 32 bits, which
    // makes it the best match on paper for a large icon.
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 0};
    Put(kIcon, 4, png);
    Put(kGroupIcon, 252, Group({{16, 16, 4, 1}, {32, 32, 4, 2}, {32, 32, 8, 3}, {48, 48, 32, 4}}));

    // Images 2 and 3 tie at 32 x 32, so the bit count decides for number 3.
    HICON icon = LoadIconW(module_, MAKEINTRESOURCEW(252));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(LoadIconW(module_, MAKEINTRESOURCEW(252)), icon) << "shared";
    // Destroying a shared icon reports success but leaves it usable: the same handle is drawn
    // below.
    EXPECT_TRUE(DestroyIcon(icon));
    // The 32 x 32 image of 8 bits: (background AND mask) XOR image.
    Dib d(32, 32, 24);
    d.Fill(RGB(10, 20, 30));
    ASSERT_TRUE(DrawIconEx(d.dc(), 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const COLORREF image = ColourOf(full[size_t((x * 8 + y) % 256)]);
            // At (0, 0) the mask bit is set and the image is RGB(0, 255, 0), so the background
            // RGB(10, 20, 30) becomes RGB(10, 235, 30). At (1, 0) the mask is clear and the image
            // colour stands alone.
            ASSERT_EQ(d.Colour(x, y), (keep(x, y) ? RGB(10, 20, 30) : 0) ^ image) << x << "," << y;
        }
    }
    // 16 x 16 asked: the small image, not shared, so destroyed.
    HICON small = static_cast<HICON>(Load(252, IMAGE_ICON, 16, 16));
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(small, &info));
    BITMAP bm{};
    GetObjectW(info.hbmColor, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 16);
    // GetIconInfo hands out new bitmaps that the caller owns; keeping them would upset the count
    // in TearDown.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    EXPECT_TRUE(DestroyIcon(small));
    EXPECT_FALSE(DestroyIcon(small));
    // 48 asked: the PNG image is passed over for the nearest one read,
    // stretched to the size.
    HICON large = static_cast<HICON>(Load(252, IMAGE_ICON, 48, 48));
    ASSERT_NE(large, nullptr);
    ASSERT_TRUE(GetIconInfo(large, &info));
    GetObjectW(info.hbmMask, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 48);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(large);
}

TEST_F(ResourceImages, DamagedResourcesFailWithoutReadingPastTheirEnd) {
    // 40 header bytes, 1024 of palette and 5 rows of 8 make 1104 bytes. The icon image below is 40
    // + 64 + 128 + 64 = 296.
    const Bytes bitmap = PackedDib(7, 5, 8, Ramp(256), Index8);
    const Bytes image = IconImage(16, 4, Ramp(16), [](int x, int y) { return uint32_t(x ^ y); },
                                  [](int x, int) { return x < 4; });
    const Bytes group = Group({{16, 16, 4, 2}});
    // Raised before each new resource, so no case meets another's files. It ends below 3000, clear
    // of the fixed numbers 9999, 30001 and 30002 used further down.
    int name = 1000;

    // Every truncation fails.
    for (size_t n = 1; n < bitmap.size(); ++n) {
        Put(kBitmap, ++name, Bytes(bitmap.begin(), bitmap.begin() + ptrdiff_t(n)));
        SetLastError(0);
        ASSERT_EQ(Load(name, IMAGE_BITMAP), nullptr) << n;
        ASSERT_EQ(GetLastError(), DWORD(ERROR_INVALID_DATA)) << n;
    }
    // The intact image the group names, so that the cut groups fail for their own damage and not
    // for a missing icon.
    Put(kIcon, 2, image);
    for (size_t n = 1; n < group.size(); ++n) {
        Put(kGroupIcon, ++name, Bytes(group.begin(), group.begin() + ptrdiff_t(n)));
        ASSERT_EQ(Load(name, IMAGE_ICON), nullptr) << n;
    }
    for (size_t n = 1; n < image.size(); n += 3) {
        Put(kIcon, ++name, Bytes(image.begin(), image.begin() + ptrdiff_t(n)));
        // An intact group under the same number as the cut icon, leaving the icon as the only
        // thing wrong.
        Put(kGroupIcon, name, Group({{16, 16, 4, name}}));
        ASSERT_EQ(Load(name, IMAGE_ICON), nullptr) << n;
    }

    // Each count and size at its limit and past it.
    const struct {
        const char* what;
        size_t at;
        uint32_t value;
        int width; // 2 or 4 bytes
        bool loads;
    } kFields[] = {
        {"256 colours", 32, 256, 4, true},
        {"257 colours", 32, 257, 4, false},
        {"colours past a DWORD's reach", 32, 0xFFFFFFFF, 4, false},
        {"header size 0", 0, 0, 4, false},
        {"header larger than the resource", 0, 0xFFFFFFFF, 4, false},
        {"widest", 4, 0x7FFFFFFF, 4, false},
        {"wider than the rows hold", 4, 9, 4, false},
        {"tallest top-down", 8, 0x80000000, 4, false},
        {"no height", 8, 0, 4, false},
        {"bit count 64", 14, 64, 2, false},
        {"bit count 0", 14, 0, 2, false},
        {"compression past the known", 16, 9, 4, false},
    };
    for (const auto& f : kFields) {
        Bytes b = bitmap;
        f.width == 4 ? Put32(b, f.at, f.value) : Put16(b, f.at, f.value);
        Put(kBitmap, ++name, b);
        HANDLE h = Load(name, IMAGE_BITMAP);
        EXPECT_EQ(h != nullptr, f.loads) << f.what;
        if (h != nullptr) {
            Exercise(h, IMAGE_BITMAP);
        }
    }
    // An iconName of 0 means no icon is written. The two damaged copies of group still name the
    // valid icon 2, so only the group can be the cause of the refusal.
    const struct {
        const char* what;
        Bytes group;
        int iconName;
        Bytes icon;
    } kIconCases[] = {
        {"no images", Group({}), 0, {}},
        {"a count past the entries", [&] {
             Bytes g = group;
             Put16(g, 4, 0xFFFF);
             return g;
         }(), 0, {}},
        {"type 2 (a cursor)", [&] {
             Bytes g = group;
             Put16(g, 2, 2);
             return g;
         }(), 0, {}},
        {"an image that is not there", Group({{16, 16, 4, 9999}}), 0, {}},
        {"an odd height", Group({{16, 16, 4, 30001}}), 30001, [&] {
             // The header height covers image and mask together, and 31 cannot be halved.
             Bytes i = image;
             Put32(i, 8, 31);
             return i;
         }()},
        {"an image without its mask", Group({{16, 16, 4, 30002}}), 30002,
         Bytes(image.begin(), image.end() - 64)},
    };
    for (const auto& c : kIconCases) {
        if (c.iconName != 0) {
            Put(kIcon, c.iconName, c.icon);
        }
        Put(kGroupIcon, ++name, c.group);
        EXPECT_EQ(Load(name, IMAGE_ICON), nullptr) << c.what;
    }

    // Seeded random damage: whatever loads draws without harm.
    std::mt19937 random(20240613);
    int loaded = 0;
    for (int round = 0; round < 300; ++round) {
        for (int kind = 0; kind < 2; ++kind) {
            Bytes b = kind == 0 ? bitmap : image;
            const int hits = 1 + int(random() % 6);
            for (int i = 0; i < hits; ++i) {
                // Mostly the headers and tables, where damage matters.
                const size_t at = random() % 4 != 0 ? random() % std::min<size_t>(b.size(), 104) : random() % b.size();
                b[at] = uint8_t(random());
            }
            Put(kind == 0 ? kBitmap : kIcon, ++name, b);
            if (kind == 1) {
                Put(kGroupIcon, name, Group({{16, 16, 4, name}}));
            }
            const UINT type = kind == 0 ? IMAGE_BITMAP : IMAGE_ICON;
            // Refusing a damaged sample is as good as loading it; what loads must also draw, and
            // Exercise then releases it.
            if (HANDLE h = Load(name, type)) {
                ++loaded;
                Exercise(h, type);
            }
        }
    }
    // Without this, a loader that refused everything would pass the loop above.
    EXPECT_GT(loaded, 0) << "damage to the pixels alone still loads";
}
