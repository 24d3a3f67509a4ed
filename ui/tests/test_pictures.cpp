// Picture controls and the pictures they show, read back as pixels from a
// memory DC: the value pictures of a table of setting values, the layout
// and binding icons, the colour-mode pictures, the preview's layout
// pictures, the layered layout picture, a 256-colour bitmap drawn through
// its own palette, the magenta key, mirrored bitmaps and the colour sample
// whose palette ranges follow their colour settings. Every generated
// picture is filled with its id's colour (resgen's GeneratedColor), so a
// pixel names the bitmap that was drawn.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "../../tests/support/generated_model.h"
#include "../../tools/resgen/resgen.h"
#include "common/color/clr_pixel.h"
#include "paper_page.h"
#include "sheet_page.h"
#include "ui/sheet/colour.h"
#include "ui/sheet/owner_draw.h"
#include "ui/sheet/pictures.h"
#include "ui/util/util.h"
#include "vast/platform_testing_windows.h"

namespace {

using resgen::GeneratedColor;

// A 32-bit top-down memory canvas.
class Canvas {
  public:
    Canvas(int width, int height) : width_(width), height_(height) {
        BITMAPINFO info = {};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        pixels_ = static_cast<DWORD*>(bits);
        dc = CreateCompatibleDC(nullptr);
        old_ = SelectObject(dc, bitmap_);
    }
    ~Canvas() {
        SelectObject(dc, old_);
        DeleteDC(dc);
        DeleteObject(bitmap_);
    }
    // 0xRRGGBB of a pixel.
    uint32_t At(int x, int y) const { return pixels_[y * width_ + x] & 0xFFFFFF; }
    RECT Rect() const { return {0, 0, width_, height_}; }
    HDC dc = nullptr;

  private:
    int width_, height_;
    HBITMAP bitmap_ = nullptr;
    DWORD* pixels_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

// The resource bitmap drawn alone at (0, 0): its pixel (x, y).
uint32_t DrawnPixel(DWORD bitmapId, int x, int y, BOOL transparent = FALSE,
                    DWORD background = PIC_BACK_NONE) {
    PICLAYER* set = nullptr;
    HPALETTE palette = nullptr;
    if (bmp_LoadSet(ui_GetResourceModule(), nullptr, bitmapId, &palette, &set) != 0) {
        return 0xFFFFFFFFu;
    }
    Canvas canvas(80, 80);
    const RECT rect = canvas.Rect();
    EXPECT_EQ(bmp_DrawSet(ui_GetResourceModule(), nullptr, canvas.dc, &rect, set, palette, TRUE,
                          transparent, background),
              0);
    bmp_FreeSet(set);
    if (palette) {
        DeleteObject(palette);
    }
    return canvas.At(x, y);
}

// The id a generated bitmap of the resource file shows at its inner corner.
uint32_t Colour(DWORD id) {
    return GeneratedColor(WORD(id));
}

TEST(PictureTables, LayoutIconsFollowTheValueOrientationAndControl) {
    struct Case {
        LONG layout, orientation, control;
        LONG found;
        WORD icon;
    } cases[] = {
        {0, 0, 1199, 1, 363}, {1, 0, 1199, 1, 359}, {1, 2, 1199, 1, 999}, {1, 3, 1199, 1, 999},
        {1, 1, 1199, 1, 359}, {1, 1, 1205, 1, 369}, {1, 2, 1205, 1, 364}, {4, 3, 1205, 1, 372},
        {7, 0, 1205, 1, 365}, {8, 2, 1199, 1, 996}, {9, 0, 1199, 0, 0},   {1, 0, 1200, 0, 0},
    };
    for (const Case& c : cases) {
        WORD icon = 0;
        EXPECT_EQ(ui_GetLayoutIconId(c.layout, c.orientation, c.control, &icon), c.found)
            << c.layout << " " << c.orientation << " " << c.control;
        EXPECT_EQ(icon, c.icon) << c.layout << " " << c.orientation << " " << c.control;
    }
}

TEST(PictureTables, BindingIconsAreATruthTable) {
    struct Case {
        LONG control, first, second;
        WORD icon;
    } cases[] = {
        {1531, 1, 5, 802}, {1200, 1, 5, 803}, {1531, 1, 0, 808}, {1200, 1, 0, 804},
        {1531, 0, 0, 807}, {1200, 0, 0, 806}, {1531, 0, 2, 801}, {1200, 0, 2, 805},
    };
    for (const Case& c : cases) {
        WORD icon = 0;
        EXPECT_EQ(ui_GetBindingIconId(c.control, c.first, c.second, &icon), 1);
        EXPECT_EQ(icon, c.icon) << c.control << " " << c.first << " " << c.second;
    }
}

TEST(PictureTables, ColourModePictures) {
    struct Case {
        LONG mode, s271, s390, s293;
        BOOL offersTwo;
        DWORD id;
    } cases[] = {
        {1, 513, 0, 0, FALSE, 901},  {1, 1288, 0, 0, FALSE, 902}, {1, 2, 0, 0, FALSE, 0},
        {2, 257, 4, 2, FALSE, 943},  {2, 769, 6, 2, FALSE, 932},  {2, 1032, 8, 2, FALSE, 923},
        {2, 1032, 9, 2, FALSE, 0},   {2, 1, 0, 3, TRUE, 915},     {0, 1, 0, 4, FALSE, 917},
        {3, 1, 0, 1, TRUE, 895},     {0, 264, 9, 2, FALSE, 1015}, {3, 1288, 3, 2, FALSE, 1332},
        {0, 513, 1, 2, FALSE, 0},    {0, 1032, 2, 2, FALSE, 948}, {4, 1, 0, 1, FALSE, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pic_ColorModeBitmapId(c.mode, c.s271, c.s390, c.s293, c.offersTwo), c.id)
            << c.mode << " " << c.s271 << " " << c.s390 << " " << c.s293;
    }
}

TEST(PictureTables, PreviewLayoutPictures) {
    auto state = [](LONG s321, LONG s7, LONG s437) {
        PVWSTATE s = {};
        s.s321 = s321;
        s.s7 = s7;
        s.s437 = s437;
        return s;
    };
    PVWSTATE s = state(0, 1, 0);
    s.s295 = 1;
    EXPECT_EQ(pvw_LayoutPicture(&s), 5410u);
    s.s437 = 2; // the second id of the first pair
    EXPECT_EQ(pvw_LayoutPicture(&s), 5411u);
    s.s7 = 2, s.s437 = 1; // the second pair's second id
    EXPECT_EQ(pvw_LayoutPicture(&s), 5413u);
    s = state(0, 1, 0);
    s.s295 = 16, s.s264 = 5, s.s1337 = 1; // row 21 + 2 x 2 + 1 = 26
    EXPECT_EQ(pvw_LayoutPicture(&s), 5514u);
    s.s7 = 2;
    EXPECT_EQ(pvw_LayoutPicture(&s), 5548u);
    s.s1337 = 0, s.s264 = 6, s.s7 = 1; // row 27
    EXPECT_EQ(pvw_LayoutPicture(&s), 5550u);
    s.s295 = 32, s.s264 = 6, s.s1337 = 1; // row 36
    EXPECT_EQ(pvw_LayoutPicture(&s), 5550u + 36u);
    s.s264 = 2; // no row for 32 pages in order 2
    EXPECT_EQ(pvw_LayoutPicture(&s), 0u);
    s = state(1, 1, 0);
    s.s296 = 771, s.s1285 = 1; // row 3
    EXPECT_EQ(pvw_LayoutPicture(&s), 5602u);
    s.s296 = 5;
    EXPECT_EQ(pvw_LayoutPicture(&s), 0u);
    s = state(2, 2, 3);
    s.s322 = 1, s.s446 = 1, s.thirdFlag = 1; // row 7, second pair, second id
    EXPECT_EQ(pvw_LayoutPicture(&s), 5614u + 28u + 3u);
    s.s322 = 2;
    EXPECT_EQ(pvw_LayoutPicture(&s), 0u);
    s = state(3, 1, 0);
    EXPECT_EQ(pvw_LayoutPicture(&s), 0u);
}

TEST(PictureTables, LayerTablesAndIndexes) {
    DWORD count = 0;
    const PICLAYERROW* a = pic_GetLayerTable(0, &count);
    ASSERT_EQ(count, 8u);
    EXPECT_EQ(a[0].bitmapId, 7597u);
    EXPECT_EQ(a[0].x, 32);
    EXPECT_EQ(a[0].y, 31);
    const PICLAYERROW* f = pic_GetLayerTable(5, &count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(f[0].bitmapId, 7719u);
    EXPECT_EQ(f[0].x, 52);
    EXPECT_EQ(f[0].y, 39);
    const PICLAYERROW* h = pic_GetLayerTable(7, &count);
    ASSERT_EQ(count, 16u);
    EXPECT_EQ(h[5].bitmapId, 7523u);
    EXPECT_EQ(h[5].x, 62);
    EXPECT_EQ(h[5].y, 17);
    const DWORD sizes[] = {8, 256, 8, 256, 256, 1, 12, 16};
    for (int t = 0; t < 8; ++t) {
        ASSERT_NE(pic_GetLayerTable(t, &count), nullptr);
        EXPECT_EQ(count, sizes[t]);
    }
    EXPECT_EQ(pic_GetLayerTable(8, &count), nullptr);

    // Settings 7, 328, 8, 342, 343, 437, 1329, 445 -> i0..i4.
    struct Case {
        LONG s[8];
        DWORD i[5];
    } cases[] = {
        // A4 (9): class 0, flag 0; portrait: v = w = 0, x = (328 != 1).
        {{1, 1, 9, 0, 0, 0, 0, 0}, {0, 0, 0x7FFF, 0, 0}},
        {{1, 2, 9, 0, 0, 2, 0, 0}, {0, 6, 0x7FFF, 0, 0}},
        // A3 (8): class 0, flag 1; landscape: v 0, x 1, w = (328 != 1).
        {{2, 2, 8, 2, 1, 3, 1, 2}, {6, ((((8 + 0 + 1) * 2 + 1) * 2 + 1) * 4) + 3, 0, 8, 10}},
        // An unknown paper: no size layer; flag 1, portrait.
        {{1, 1, 77, 1, 1, 1, 0, 1}, {3, 0x7FFF, 0x7FFF, 10, 15}},
        // Letter (1): class 2, flag 0; 342 out of range, 343 with 445 = 0.
        {{2, 1, 1, 5, 1, 4, 0, 0}, {1, ((((0 + 4 + 0) * 2 + 1) * 2 + 0) * 4), 0x7FFF, 3, 5}},
    };
    for (const Case& c : cases) {
        DWORD i[5] = {};
        pic_LayerIndexes(c.s, i);
        for (int k = 0; k < 5; ++k) {
            EXPECT_EQ(i[k], c.i[k]) << "index " << k << " paper " << c.s[2];
        }
    }
}

class Pictures : public vast::testing::SettingsTest {};

TEST_F(Pictures, GeneratedBitmapsShowTheirOwnColour) {
    for (DWORD id : {5315u, 5341u, 5392u, 5410u, 5645u, 895u, 1333u}) {
        EXPECT_EQ(DrawnPixel(id, 30, 30), Colour(id)) << id;
    }
    EXPECT_EQ(DrawnPixel(5319, 0, 0), 0xFFFFFFFFu); // no such bitmap
}

TEST_F(Pictures, ResourceBitmapsLoadOrAnswerWhyNot) {
    HBITMAP bitmap = nullptr;
    EXPECT_EQ(bmp_LoadBitmap(ui_GetResourceModule(), nullptr, 5319, nullptr, &bitmap), 5);
    EXPECT_EQ(bitmap, nullptr);
    EXPECT_EQ(bmp_LoadBitmap(ui_GetResourceModule(), nullptr, 5315, nullptr, nullptr), 6);
    ASSERT_EQ(bmp_LoadBitmap(ui_GetResourceModule(), nullptr, 5315, nullptr, &bitmap), 0);
    DeleteObject(bitmap);
}

// A bitmap resource shorter than its header announces (a colour table of
// fewer entries than it counts, rows cut short), each in a resource of
// exactly its bytes: no picture, and nothing read past the resource; the
// whole one, and one with a byte to spare, load.
TEST_F(Pictures, ResourceBitmapsShorterThanTheirHeadersMakeNoPicture) {
    // An 8-bit 6 x 3 DIB of 16 colours: header, 64 bytes of table, rows of 8.
    std::vector<BYTE> whole(40 + 16 * 4 + 8 * 3);
    const BITMAPINFOHEADER h = {40, 6, 3, 1, 8, BI_RGB, 0, 0, 0, 16, 0};
    std::memcpy(whole.data(), &h, sizeof h);
    for (size_t i = 40; i < whole.size(); ++i) {
        whole[i] = BYTE(i % 16);
    }
    const struct {
        const char* what;
        size_t bytes;
        LONG answer;
    } cases[] = {
        {"whole", whole.size(), 0},
        {"a byte to spare", whole.size() + 1, 0},
        {"the last row a byte short", whole.size() - 1, 6},
        {"no rows", 40 + 64, 6},
        {"fifteen of the sixteen colours", 40 + 60, 6},
        {"the header alone", 40, 6},
        {"less than a header", 39, 6},
    };
    const std::string folder = HostFile("c/pics");
    std::filesystem::create_directories(folder);
    std::FILE* strings = std::fopen((folder + "/pics.vrb.strings").c_str(), "wb");
    ASSERT_NE(strings, nullptr);
    std::fputs("1=pictures\n", strings);
    std::fclose(strings);
    WORD id = 100;
    for (const auto& c : cases) {
        std::vector<BYTE> bytes(whole.begin(), whole.begin() + std::min(c.bytes, whole.size()));
        bytes.resize(c.bytes, 0);
        std::FILE* f = std::fopen((folder + "/pics.vrb.2." + std::to_string(id) + ".bin").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        ++id;
    }
    HMODULE module = LoadLibraryExW(u"C:\\pics\\pics.vrb", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    id = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HBITMAP bitmap = nullptr;
        EXPECT_EQ(bmp_LoadBitmap(module, nullptr, id++, nullptr, &bitmap), c.answer);
        EXPECT_EQ(bitmap != nullptr, c.answer == 0);
        if (bitmap) {
            DeleteObject(bitmap);
        }
    }
    FreeLibrary(module);
}

// The layout picture's layers are drawn pictures (layout_layers.py): the
// small upright sheet's shadow (7605, 22 x 32) is magenta but for its two
// right columns and two bottom rows of grey (0x808080); the sheet (7597)
// is white in a 0x404040 frame; the binding edge (7719, 10 x 24) is magenta
// but for its three right columns of 0x000080.
TEST_F(Pictures, MagentaKeyLetsTheBackgroundShow) {
    EXPECT_EQ(DrawnPixel(7605, 0, 0), 0xFF00FFu);
    EXPECT_EQ(DrawnPixel(7605, 0, 0, TRUE, PIC_BACK_BLACK), 0x000000u);
    EXPECT_EQ(DrawnPixel(7605, 20, 5, TRUE, PIC_BACK_BLACK), 0x808080u);
    EXPECT_EQ(DrawnPixel(7605, 5, 30, TRUE, PIC_BACK_BLACK), 0x808080u);
    // The button face and the pattern of bitmap 374 as backgrounds.
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    EXPECT_EQ(DrawnPixel(7605, 0, 0, TRUE, PIC_BACK_FACE),
              uint32_t(GetRValue(face)) << 16 | uint32_t(GetGValue(face)) << 8 | GetBValue(face));
    const uint32_t a = DrawnPixel(7605, 0, 0, TRUE, PIC_BACK_PATTERN);
    const uint32_t b = DrawnPixel(7605, 1, 0, TRUE, PIC_BACK_PATTERN);
    EXPECT_EQ(a, 0x808000u);
    EXPECT_EQ(b, 0xA0A020u);
}

TEST_F(Pictures, LayersDrawInOrderWithTheirPositions) {
    HBITMAP one = nullptr, two = nullptr;
    ASSERT_EQ(bmp_LoadBitmap(ui_GetResourceModule(), nullptr, 7597, nullptr, &one), 0);
    ASSERT_EQ(bmp_LoadBitmap(ui_GetResourceModule(), nullptr, 7719, nullptr, &two), 0);
    PICLAYER set[3] = {{one, 10, 10}, {two, 20, 20}, {nullptr, 0, 0}};
    Canvas canvas(60, 60);
    const RECT rect = canvas.Rect();
    ASSERT_EQ(bmp_DrawSet(nullptr, nullptr, canvas.dc, &rect, set, nullptr, FALSE, TRUE,
                          PIC_BACK_BLACK),
              0);
    EXPECT_EQ(canvas.At(5, 5), 0u);          // the background
    EXPECT_EQ(canvas.At(10, 10), 0x404040u); // the first layer's frame
    EXPECT_EQ(canvas.At(12, 30), 0xFFFFFFu); // and its inside
    EXPECT_EQ(canvas.At(28, 30), 0x000080u); // the second over it
    EXPECT_EQ(canvas.At(22, 25), 0xFFFFFFu); // the first through the second's key
    DeleteObject(one);
    DeleteObject(two);
}

TEST_F(Pictures, A256ColourBitmapIsDrawnThroughItsOwnPalette) {
    HMODULE module = ui_GetResourceModule();
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(373), RT_BITMAP);
    ASSERT_NE(found, nullptr);
    const auto* dib = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(dib);
    ASSERT_EQ(header->biBitCount, 8);
    ASSERT_GE(header->biClrUsed, 128u);
    const auto* table = reinterpret_cast<const RGBQUAD*>(dib + header->biSize);
    const BYTE* bits = dib + header->biSize + header->biClrUsed * 4;
    const int width = header->biWidth, height = header->biHeight;
    const int stride = (width + 3) & ~3;

    HPALETTE palette = bmp_CreatePalette(dib);
    ASSERT_NE(palette, nullptr);
    PALETTEENTRY entries[256] = {};
    EXPECT_EQ(GetPaletteEntries(palette, 0, 256, entries), header->biClrUsed);
    EXPECT_EQ(entries[77].peRed, table[77].rgbRed);
    DeleteObject(palette);

    PICLAYER* set = nullptr;
    palette = nullptr;
    ASSERT_EQ(bmp_LoadSet(module, nullptr, 373, &palette, &set), 0);
    EXPECT_NE(palette, nullptr);
    Canvas canvas(width, height);
    const RECT rect = canvas.Rect();
    ASSERT_EQ(bmp_DrawSet(module, nullptr, canvas.dc, &rect, set, palette, FALSE, FALSE, 0), 0);
    for (int y = 0; y < height; y += 7) {
        for (int x = 0; x < width; x += 5) {
            const RGBQUAD& c = table[bits[(height - 1 - y) * stride + x]];
            ASSERT_EQ(canvas.At(x, y), uint32_t(c.rgbRed) << 16 | uint32_t(c.rgbGreen) << 8 |
                                           c.rgbBlue)
                << x << "," << y;
        }
    }
    bmp_FreeSet(set);
    DeleteObject(palette);
}

TEST_F(Pictures, MirroredBitmapsAreFlipped) {
    HBITMAP bitmap = nullptr;
    ASSERT_EQ(bmp_LoadBitmap(ui_GetResourceModule(), nullptr, 5410, nullptr, &bitmap), 0);
    HBITMAP mirrored = bmp_MakeMirrored(bitmap);
    ASSERT_NE(mirrored, nullptr);
    Canvas plain(64, 64), flipped(64, 64);
    PICLAYER a[2] = {{bitmap, 0, 0}, {}}, b[2] = {{mirrored, 0, 0}, {}};
    const RECT rect = plain.Rect();
    bmp_DrawSet(nullptr, nullptr, plain.dc, &rect, a, nullptr, FALSE, FALSE, 0);
    bmp_DrawSet(nullptr, nullptr, flipped.dc, &rect, b, nullptr, FALSE, FALSE, 0);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            ASSERT_EQ(flipped.At(x, y), plain.At(63 - x, y)) << x << "," << y;
        }
    }
    EXPECT_NE(plain.At(2, 2), plain.At(61, 2)); // the id's digits are on one side
    DeleteObject(mirrored);
    DeleteObject(bitmap);
}

// The page as the window manager paints it, decoded by libpng: the colour
// at the centre of a control, or at (dx, dy) from its top left corner.
uint32_t PaintedCentre(HWND page, LONG controlId, int dx = -1, int dy = -1) {
    const std::vector<uint8_t> png = vast::testing::RenderWindowPng(page);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png.empty() || !png_image_begin_read_from_memory(&image, png.data(), png.size())) {
        return 0xFFFFFFFFu;
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        return 0xFFFFFFFFu;
    }
    RECT r = {};
    GetWindowRect(GetDlgItem(page, int(controlId)), &r);
    RECT frame = {};
    GetWindowRect(page, &frame);
    const int x = (dx < 0 ? (r.left + r.right) / 2 : r.left + dx) - frame.left;
    const int y = (dy < 0 ? (r.top + r.bottom) / 2 : r.top + dy) - frame.top;
    const uint8_t* p = &rgb[(size_t(y) * image.width + size_t(x)) * 3];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

// ---- pictures on the pages that hold them ---------------------------------

// A page of the library opened from its built template with its own dialog
// procedure, as the sheet opens it, over the shipped model: the colour tab
// (page 3) with its sub-setting picture, a member-6 value picture of
// setting 390 while setting 293 chooses that setting; the layout tab (page
// 2) with the layered layout picture 1186; the main tab (page 1) with the
// settings picture 1187.
class PicturePage : public vast::testing::PaperPageTest {
  protected:
    HWND OpenPage(LONG index) {
        if (!Open(index)) {
            return nullptr;
        }
        sheet_ = wnd_GetSheetContext(page);
        EXPECT_NE(sheet_, nullptr);
        return page;
    }
    // Shown, so that the window manager paints it.
    void Show() {
        ShowWindow(frame_, SW_SHOW);
        ShowWindow(page, SW_SHOW);
    }
    SHEETCTX* sheet_ = nullptr;
};

// ---- pictures that no page of the library holds ---------------------------

// The value pictures of member 3 on setting 271, a fixed picture with an
// action, the layout and binding icons, the colour sample and the option
// pictures are handled by their control id or record, but no page of this
// build carries such a control: they are checked on a page of their own.
constexpr LONG kIndex = 7;
constexpr WORD kTemplate = 9141;
const DWORD kMode[] = {271 | (3u << 16)};
const DWORD kPageOrder[] = {264 | (3u << 16)};
const RDQ_BITMAPTBL kMember3Picture = {2001, pic_ValueProc3, 0, 0, 0, 0, 0};
const RDQ_BITMAPTBL kFixedPicture = {2003, nullptr, 5315, 2010, 1, PIC_BACK_BLACK, 0};
const CTRLINFO kRecords[] = {
    // Value pictures without a picture record (first, so that they lie
    // inside the test page): the option's own picture.
    {4026, 1, kPageOrder, 14, nullptr, nullptr, CTL_ID_NONE, -3, nullptr},
    {4308, 1, kPageOrder, 14, nullptr, nullptr, CTL_ID_NONE, -3, nullptr},
    {2001, 1, kMode, 14, nullptr, &kMember3Picture, CTL_ID_NONE, -3, nullptr},
    {2003, 0, nullptr, 14, nullptr, &kFixedPicture, CTL_ID_NONE, -3, nullptr},
    {1199, 0, nullptr, 0, nullptr, nullptr, CTL_ID_NONE, -3, nullptr},
    {1531, 0, nullptr, 0, nullptr, nullptr, CTL_ID_NONE, -3, nullptr},
    {1282, 0, nullptr, 0, nullptr, nullptr, CTL_ID_NONE, -3, nullptr},
    {1900, 0, nullptr, 0, nullptr, nullptr, CTL_ID_NONE, -3, nullptr},
};
constexpr DWORD kCount = sizeof(kRecords) / sizeof(kRecords[0]);

INT_PTR CALLBACK PageProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return page_RunDialogProc(h, m, w, l, kIndex, PAGE_CLASS_MODAL);
}

class UnplacedPictures : public vast::testing::SettingsTest {
  protected:
    void SetUp() override {
        SettingsTest::SetUp();
        ASSERT_TRUE(page_.Open(set_, printer_, &dm_, &dd_, kRecords, kCount, kIndex, kTemplate,
                               HostFile("c/drv"), PageProc));
        sheet_ = wnd_GetSheetContext(page_.page);
        ASSERT_NE(sheet_, nullptr);
    }
    DWORD ValueId(LONG control, int member) {
        DWORD count = 0;
        const PICVALUE* table = pic_GetMemberTable(member, page_.ui.caps, &count);
        return pic_ValuePicture(sheet_, page_.page, control, table, count);
    }
    vast::testing::SheetPage page_;
    SHEETCTX* sheet_ = nullptr;
};

// The colour tab's sub-setting picture and the layout tab's layered
// picture are subclassed with their own records; neither has an action, so
// neither shows the hand nor asks its page to step a list.
TEST_F(PicturePage, PictureKindSubclassesItsControlsWithTheirRecords) {
    for (auto [index, id] : {std::pair<LONG, LONG>{3, COLOUR_ID_SUBPICTURE}, {2, 1186}}) {
        ASSERT_NE(OpenPage(index), nullptr) << index;
        HWND control = GetDlgItem(page, int(id));
        ASSERT_NE(control, nullptr) << id;
        EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(control, GWLP_WNDPROC)),
                  pic_ControlProc)
            << id;
        EXPECT_EQ(GetPropW(control, PIC_PROPERTY), Record(id)->extra) << id;
        SetCursor(nullptr);
        SendMessageW(control, WM_SETCURSOR, WPARAM(control), 0);
        EXPECT_EQ(GetCursor(), nullptr) << id;
        SendMessageW(control, WM_LBUTTONDOWN, 0, 0);
        MSG msg = {};
        EXPECT_FALSE(PeekMessageW(&msg, page, PM_CYCLEVALUE, PM_CYCLEVALUE, PM_REMOVE)) << id;
        EXPECT_EQ(pic_Invalidate(page, id), 0);
        EXPECT_EQ(pic_Invalidate(page, 4444), 6);
        EXPECT_EQ(pic_Invalidate(nullptr, id), 6);
        // The property goes with the window.
        DestroyWindow(control);
        EXPECT_EQ(pic_Subclass(page, id), 6);
        Close();
    }
}

// The pixels of a control as the page paints it, rows top first (0xRRGGBB),
// *width by *height; empty when the page cannot be pictured.
std::vector<uint32_t> PaintedControl(HWND page, LONG controlId, int* width, int* height) {
    std::vector<uint32_t> out;
    const std::vector<uint8_t> png = vast::testing::RenderWindowPng(page);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png.empty() || !png_image_begin_read_from_memory(&image, png.data(), png.size())) {
        return out;
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        return out;
    }
    RECT r = {}, frame = {};
    GetWindowRect(GetDlgItem(page, int(controlId)), &r);
    GetWindowRect(page, &frame);
    *width = r.right - r.left;
    *height = r.bottom - r.top;
    for (int y = 0; y < *height; ++y) {
        for (int x = 0; x < *width; ++x) {
            const uint8_t* p = &rgb[(size_t(y + r.top - frame.top) * image.width +
                                     size_t(x + r.left - frame.left)) *
                                    3];
            out.push_back(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
        }
    }
    return out;
}

// The pixel (x, y) of a 24-bit bitmap of the resource file, read from its
// rows as stored (bottom row first, each padded to four bytes).
uint32_t ResourcePixel(DWORD id, int x, int y) {
    HMODULE module = ui_GetResourceModule();
    const auto* header = static_cast<const BITMAPINFOHEADER*>(
        LockResource(LoadResource(module, FindResourceW(module, MAKEINTRESOURCEW(id), RT_BITMAP))));
    if (!header || header->biBitCount != 24) {
        return 0xFFFFFFFFu;
    }
    const int height = std::abs(header->biHeight);
    const size_t stride = (size_t(header->biWidth) * 3 + 3) & ~size_t(3);
    const int row = header->biHeight > 0 ? height - 1 - y : y;
    const auto* p =
        reinterpret_cast<const uint8_t*>(header) + header->biSize + size_t(row) * stride + x * 3;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// The colour tab's sub-setting picture shows the picture of the colour
// profile (setting 390) while the colour matching (293) is "Color
// Profile" (2), and nothing otherwise. The pictures of the profiles, by
// hand: 0: 5321, 1: 5322, 2: 5323, 4: 5325, 6: 5327, 8: 5329. What the page
// paints from the control's corner is held to each picture's own rows.
TEST_F(PicturePage, TheSubSettingPictureShowsTheProfileWhileItIsChosen) {
    ASSERT_NE(OpenPage(3), nullptr);
    Show();
    const DWORD profiles[] = {5321, 5322, 5323, 5325, 5327, 5329};
    // Whether the control's painted pixels are the picture's where both
    // reach (the picture is drawn from the control's corner).
    const auto shows = [](const std::vector<uint32_t>& painted, int width, int height, DWORD id) {
        const int w = std::min(width, 48), h = std::min(height, 48);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                if (painted[size_t(y) * size_t(width) + size_t(x)] != ResourcePixel(id, x, y)) {
                    return false;
                }
            }
        }
        return true;
    };
    struct Case {
        DWORD matching, profile, picture;
    } cases[] = {{2, 0, 5321}, {2, 1, 5322}, {2, 2, 5323}, {2, 4, 5325}, {2, 6, 5327},
                 {2, 8, 5329}, {0, 8, 0},    {3, 8, 0},    {2, 8, 5329}};
    for (const Case& c : cases) {
        Set(293, 2, c.matching);
        Set(390, 2, c.profile);
        // The tab is activated again, as when the user comes back to it.
        Notify(PSN_SETACTIVE);
        int width = 0, height = 0;
        const std::vector<uint32_t> painted =
            PaintedControl(page, COLOUR_ID_SUBPICTURE, &width, &height);
        ASSERT_GT(width, 6);
        ASSERT_GT(height, 6);
        for (DWORD id : profiles) {
            EXPECT_EQ(shows(painted, width, height, id), id == c.picture)
                << c.matching << " " << c.profile << " " << id;
        }
    }
}

TEST_F(UnplacedPictures, AnActionPictureShowsTheHandAndStepsItsList) {
    for (LONG id : {2001, 2003}) {
        HWND control = GetDlgItem(page_.page, int(id));
        EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(control, GWLP_WNDPROC)),
                  pic_ControlProc)
            << id;
        EXPECT_NE(GetPropW(control, PIC_PROPERTY), nullptr) << id;
    }
    // A picture with an action shows the hand over it; a click asks the
    // page to step its list.
    HWND fixed = GetDlgItem(page_.page, 2003);
    SetCursor(nullptr);
    EXPECT_EQ(SendMessageW(fixed, WM_SETCURSOR, WPARAM(fixed), 0), TRUE);
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HAND));
    SetCursor(nullptr);
    SendMessageW(GetDlgItem(page_.page, 2001), WM_SETCURSOR, 0, 0);
    EXPECT_EQ(GetCursor(), nullptr);
    SendMessageW(fixed, WM_LBUTTONDOWN, 0, 0);
    MSG msg = {};
    ASSERT_TRUE(PeekMessageW(&msg, page_.page, PM_CYCLEVALUE, PM_CYCLEVALUE, PM_REMOVE));
    EXPECT_EQ(msg.wParam, WPARAM(2010));
    EXPECT_EQ(pic_Invalidate(page_.page, 2003), 0);
    EXPECT_EQ(pic_Invalidate(page_.page, 4444), 6);
    EXPECT_EQ(pic_Invalidate(nullptr, 2003), 6);
    // The property goes with the window.
    DestroyWindow(fixed);
    EXPECT_EQ(pic_Subclass(page_.page, 2003), 6);
}

TEST_F(UnplacedPictures, ValuePicturesFollowTheSettingAndOrientation) {
    struct Case {
        DWORD s271;
        DWORD id;
    } cases[] = {{264, 5341}, {1, 5343}, {1025, 5343}, {1288, 5349}, {2, 0}};
    for (const Case& c : cases) {
        Set(271, 2, c.s271);
        const DWORD id = ValueId(2001, 3);
        EXPECT_EQ(id, c.id) << c.s271;
        if (id) {
            EXPECT_EQ(DrawnPixel(id, 30, 30), Colour(id));
        }
    }
    // A two-id member: the first id with setting 7 = 1, the second otherwise.
    const PICVALUE* table = nullptr;
    DWORD count = 0;
    table = pic_GetMemberTable(11, page_.ui.caps, &count);
    Set(271, 2, 3);
    Set(7, 2, 1);
    EXPECT_EQ(pic_ValuePicture(sheet_, page_.page, 2001, table, count), 5368u);
    Set(7, 2, 2);
    EXPECT_EQ(pic_ValuePicture(sheet_, page_.page, 2001, table, count), 5369u);
    EXPECT_EQ(pic_ValuePicture(sheet_, page_.page, 1900, table, count), 0u); // no settings
}

TEST_F(UnplacedPictures, PicturesPaintTheirBitmaps) {
    ShowWindow(page_.page, SW_SHOW);
    Set(271, 2, 769);
    EXPECT_EQ(PaintedCentre(page_.page, 2001), Colour(5345)); // member 3's value picture
    EXPECT_EQ(PaintedCentre(page_.page, 2003), Colour(5315)); // the record's own bitmap
    Set(271, 2, 2); // no picture for this value: the control paints as it was
    EXPECT_NE(PaintedCentre(page_.page, 2001), Colour(5345));
}

TEST_F(PicturePage, EraseRequestOfThePictureListIsServedOnce) {
    ASSERT_NE(OpenPage(3), nullptr);
    HWND control = GetDlgItem(page, COLOUR_ID_SUBPICTURE);
    ASSERT_TRUE(uis_AddPicture(control, nullptr, nullptr, 0, 1));
    PICENTRY* entry = uis_FindPicture(control);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(pic_Invalidate(page, COLOUR_ID_SUBPICTURE), 0);
    EXPECT_EQ(entry->values[0], 1u); // the copy is redrawn
    EXPECT_EQ(entry->values[1], 0u); // and the erase is not asked again
    EXPECT_EQ(pic_Invalidate(page, COLOUR_ID_SUBPICTURE), 0);
    EXPECT_EQ(entry->values[0], 1u);
    EXPECT_EQ(entry->values[1], 0u);
    EXPECT_TRUE(uis_DeletePicture(&ui, COLOUR_ID_SUBPICTURE));
}

TEST_F(UnplacedPictures, SettingIconsAreSetOnTheirControls) {
    Set(437, 2, 2);
    Set(267, 2, 1);
    EXPECT_EQ(ui_SetSettingIcon(ui_GetResourceModule(), page_.page, 1199), 0);
    Set(267, 2, 9); // no row for this layout value
    EXPECT_EQ(ui_SetSettingIcon(ui_GetResourceModule(), page_.page, 1199), 1);
    EXPECT_EQ(ui_SetSettingIcon(ui_GetResourceModule(), page_.page, 1531), 0);
    EXPECT_EQ(ui_SetSettingIcon(ui_GetResourceModule(), page_.page, 4444), 6);
    EXPECT_EQ(ui_SetSettingIcon(nullptr, page_.page, 1531), 5); // no module, no icon
}

TEST_F(PicturePage, LayerListOfTheSettings) {
    ASSERT_NE(OpenPage(2), nullptr);
    // Portrait A4 (class 0, flag 0), no finishing: A row 0 (the small
    // upright sheet at 32, 31), B row 0 (its document, on it) and C row 0
    // (its shadow, 2 pixels right and down); G row 0 and H row 0 hold no
    // staples and no holes.
    const WORD ids[8] = {7, 328, 8, 342, 343, 437, 1329, 445};
    const DWORD values[8] = {1, 1, 9, 0, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) {
        Set(ids[i], 2, values[i]);
    }
    PICLAYER* layers = nullptr;
    ASSERT_EQ(pic_BuildLayerList(ui_GetResourceModule(), page, 1186, nullptr, &layers), 0);
    ASSERT_NE(layers, nullptr);
    const DWORD expected[][3] = {{7597, 32, 31}, {7200, 32, 31}, {7605, 34, 33}};
    // A layer's bitmap drawn alone, pixel by pixel.
    auto drawn = [](HBITMAP bitmap) {
        PICLAYER one[2] = {{bitmap, 0, 0}, {}};
        Canvas canvas(40, 40);
        const RECT rect = canvas.Rect();
        bmp_DrawSet(nullptr, nullptr, canvas.dc, &rect, one, nullptr, FALSE, FALSE, 0);
        std::vector<uint32_t> pixels;
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 40; ++x) {
                pixels.push_back(canvas.At(x, y));
            }
        }
        return pixels;
    };
    int n = 0;
    for (; layers[n].bitmap; ++n) {
        ASSERT_LT(n, 3);
        EXPECT_EQ(layers[n].x, LONG(expected[n][1]));
        EXPECT_EQ(layers[n].y, LONG(expected[n][2]));
        HBITMAP own = nullptr;
        ASSERT_EQ(bmp_LoadBitmap(ui_GetResourceModule(), nullptr, expected[n][0], nullptr, &own),
                  0);
        EXPECT_EQ(drawn(layers[n].bitmap), drawn(own)) << n;
        DeleteObject(own);
    }
    EXPECT_EQ(n, 3);
    bmp_FreeSet(layers);
    EXPECT_EQ(pic_BuildLayerList(nullptr, page, 4444, nullptr, &layers), 6);
    EXPECT_EQ(pic_BuildLayerList(nullptr, page, 1186, nullptr, nullptr), 1);
}

// Every mark of the layout picture, composed as the page draws it: a pair
// of A3 papers lying (size flag 1), fed long edge first, turned, stapled
// twice (342 = 2) and punched four times (343 on, 445 = 1). The pixels are
// worked out by hand from the picture's design: the front sheet at (26,
// 39), 36 x 24, the second sheet 4 up and left, the shadow two right of
// the sheet, the turn mark's ring from (31, 42), the feed arrow's shaft at
// x 17 and 18, the binding edge at x 59 to 61, the staples at x 56 from y
// 43, the first hole at (58, 42) over the binding edge.
TEST_F(PicturePage, TheLayoutPictureOfAFinishedPairShowsEveryMark) {
    ASSERT_NE(OpenPage(2), nullptr);
    const WORD ids[8] = {7, 328, 8, 342, 343, 437, 1329, 445};
    const DWORD values[8] = {2, 2, 8, 2, 1, 3, 1, 1};
    for (int i = 0; i < 8; ++i) {
        Set(ids[i], 2, values[i]);
    }
    PICLAYER* layers = nullptr;
    ASSERT_EQ(pic_BuildLayerList(ui_GetResourceModule(), page, 1186, nullptr, &layers), 0);
    Canvas canvas(90, 65);
    const RECT rect = canvas.Rect();
    ASSERT_EQ(bmp_DrawSet(nullptr, nullptr, canvas.dc, &rect, layers, nullptr, FALSE, TRUE,
                          PIC_BACK_BLACK),
              0);
    bmp_FreeSet(layers);
    struct Pixel {
        const char* what;
        int x, y;
        uint32_t colour;
    } pixels[] = {
        {"the background", 5, 5, 0x000000},
        {"the second sheet's frame", 22, 35, 0x808080},
        {"the second sheet", 23, 36, 0xE0E0E0},
        {"the sheet's frame", 26, 39, 0x404040},
        {"the sheet's frame, bottom left", 26, 62, 0x404040},
        {"the shadow", 62, 45, 0x808080},
        {"below the shadow's start", 62, 40, 0x000000},
        {"the turn mark", 31, 42, 0x0000C0},
        {"the feed arrow", 17, 50, 0x008000},
        {"the binding edge", 60, 50, 0x000080},
        {"a staple", 56, 44, 0x202020},
        {"a hole", 58, 42, 0x606060},
    };
    for (const Pixel& p : pixels) {
        EXPECT_EQ(canvas.At(p.x, p.y), p.colour) << p.what;
    }
}

TEST_F(PicturePage, PreviewSettingsAndTheirOrientationGroup) {
    ASSERT_NE(OpenPage(2), nullptr);
    PVWSTATE state = {};
    const BYTE* devmode = reinterpret_cast<BYTE*>(&dm_);
    EXPECT_EQ(pvw_ReadSettings(nullptr, page, &state), 2);
    EXPECT_EQ(pvw_ReadSettings(devmode, page, nullptr), 2);
    EXPECT_EQ(pvw_ReadSettings(devmode, nullptr, &state), 2);
    struct Case {
        DWORD s7, s295;
        LONG orientation;
    } cases[] = {{1, 1, 1}, {1, 4, 1}, {1, 16, 1}, {1, 2, 2}, {1, 8, 2},
                 {2, 4, 2}, {2, 2, 1}, {2, 32, 1}};
    for (const Case& c : cases) {
        Set(7, 2, c.s7);
        Set(295, 2, c.s295);
        ASSERT_NE(pvw_ReadSettings(devmode, page, &state), 2);
        EXPECT_EQ(state.s7, LONG(c.s7));
        EXPECT_EQ(state.s295, LONG(c.s295));
        EXPECT_EQ(state.orientation, c.orientation) << c.s7 << " " << c.s295;
    }
    // Setting 18 is kept as a flag; settings read directly take any value.
    Set(18, 2, 2);
    Set(296, 2, 771);
    ASSERT_NE(pvw_ReadSettings(devmode, page, &state), 2);
    EXPECT_EQ(state.s18, 0);
    EXPECT_EQ(state.s296, 771);
    Set(18, 2, 1);
    ASSERT_NE(pvw_ReadSettings(devmode, page, &state), 2);
    EXPECT_EQ(state.s18, 1);
}

// The sample's palette entries, read back from the bitmap drawn.
class ColourSample : public UnplacedPictures {
  protected:
    // Entry colours of the sample as drawn: entry -> 0xRRGGBB.
    std::vector<uint32_t> Drawn() {
        PICLAYER* set = nullptr;
        HPALETTE palette = nullptr;
        EXPECT_EQ(pvw_DrawColorSample(ui_GetResourceModule(), nullptr, page_.page, 1282,
                                      reinterpret_cast<BYTE*>(&dm_), &set, &palette),
                  0);
        std::vector<uint32_t> entries(128, 0xFFFFFFFFu);
        if (!set) {
            return entries;
        }
        // Where the resource bitmap holds each entry, the drawn colour.
        HMODULE module = ui_GetResourceModule();
        const auto* dib = static_cast<const BYTE*>(
            LockResource(LoadResource(module, FindResourceW(module, MAKEINTRESOURCEW(373), RT_BITMAP))));
        const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(dib);
        const BYTE* bits = dib + header->biSize + header->biClrUsed * 4;
        const int width = header->biWidth, height = header->biHeight;
        Canvas canvas(width, height);
        const RECT rect = canvas.Rect();
        bmp_DrawSet(nullptr, nullptr, canvas.dc, &rect, set, palette, FALSE, FALSE, 0);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const BYTE e = bits[(height - 1 - y) * ((width + 3) & ~3) + x];
                if (e < 128) {
                    entries[e] = canvas.At(x, y);
                }
            }
        }
        bmp_FreeSet(set);
        DeleteObject(palette);
        return entries;
    }
    static uint32_t Adjusted(uint32_t rgb, int a, int b, int c, bool grey) {
        BYTE px[3] = {BYTE(rgb), BYTE(rgb >> 8), BYTE(rgb >> 16)};
        if (a || b || c) {
            ADJUSTMATRIX m = {};
            clr_MakeAdjustMatrix(&m, a, b, c);
            clr_ApplyAdjustMatrix(&m, px, px, 1);
        }
        if (grey) {
            BYTE g = 0;
            clr_RgbToGray(px, &g, 1, 1);
            px[0] = px[1] = px[2] = g;
        }
        return uint32_t(px[2]) << 16 | uint32_t(px[1]) << 8 | px[0];
    }
    void Group(WORD first, int a, int b, int c) {
        Set(first, 2, DWORD(a));
        Set(WORD(first + 4), 2, DWORD(b));
        Set(WORD(first + 8), 2, DWORD(c));
    }
};

TEST_F(ColourSample, ThreeRangesFollowTheirOwnGroups) {
    Set(270, 2, 2);
    for (WORD g : {274, 275, 276, 277}) {
        Group(g, 0, 0, 0);
    }
    const std::vector<uint32_t> plain = Drawn();
    Set(1314, 2, 1);
    Group(277, 30, 0, 0);
    Group(275, 0, -40, 0);
    Group(276, 0, 0, 0); // all zeros: unchanged
    Group(274, 50, 50, 50); // not used while setting 1314 is 1
    const std::vector<uint32_t> split = Drawn();
    for (size_t e : {2u, 50u, 97u}) {
        EXPECT_EQ(split[e], Adjusted(plain[e], 30, 0, 0, false)) << e;
        EXPECT_NE(split[e], plain[e]) << e;
    }
    for (size_t e : {98u, 105u, 113u}) {
        EXPECT_EQ(split[e], Adjusted(plain[e], 0, -40, 0, false)) << e;
    }
    for (size_t e : {0u, 1u, 114u, 120u, 127u}) {
        EXPECT_EQ(split[e], plain[e]) << e;
    }
    // Colour mode 1 turns even an unadjusted range grey.
    Set(270, 2, 1);
    const std::vector<uint32_t> grey = Drawn();
    EXPECT_EQ(grey[120], Adjusted(plain[120], 0, 0, 0, true));
    EXPECT_EQ(grey[50], Adjusted(plain[50], 30, 0, 0, true));
    EXPECT_EQ(grey[1], plain[1]); // entries 0 and 1 are never adjusted
    // Setting 1314 other than 1: group 274 for entries 2 to 127.
    Set(270, 2, 2);
    Set(1314, 2, 0);
    const std::vector<uint32_t> whole = Drawn();
    for (size_t e : {2u, 100u, 127u}) {
        EXPECT_EQ(whole[e], Adjusted(plain[e], 50, 50, 50, false)) << e;
    }
}

} // namespace

namespace {

// A 4 x 4 24-bit DIB of one colour, as hex for the model description.
std::string SolidDib(uint32_t rgb) {
    std::vector<BYTE> b(40 + 48);
    const DWORD header[] = {40, 4, 4, 1 | (24u << 16), 0, 48, 0, 0, 0, 0};
    std::memcpy(b.data(), header, 40);
    for (int i = 0; i < 16; ++i) {
        b[size_t(40 + 3 * i)] = BYTE(rgb);
        b[size_t(41 + 3 * i)] = BYTE(rgb >> 8);
        b[size_t(42 + 3 * i)] = BYTE(rgb >> 16);
    }
    std::string hex;
    for (BYTE c : b) {
        const char* digits = "0123456789ABCDEF";
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

// A driver-data option bitmap (its colour rows, then one mask word per
// row): 16 x 16, 4 bits, every pixel colour 1, an opaque mask.
std::string OptionBitmap(uint32_t rgb) {
    std::vector<BYTE> b;
    auto put = [&](DWORD v, int n) {
        for (int i = 0; i < n; ++i) {
            b.push_back(BYTE(v >> (8 * i)));
        }
    };
    put(40, 4), put(16, 4), put(32, 4), put(1, 2), put(4, 2);
    put(0, 4), put(0, 4), put(0, 4), put(0, 4), put(0, 4), put(0, 4);
    for (int i = 0; i < 16; ++i) {
        put(i == 1 ? rgb : 0, 4); // blue, green, red, reserved
    }
    for (int row = 0; row < 16; ++row) {
        put(0x11111111u, 4); // 8 bytes of two pixels of colour 1
        put(0x11111111u, 4);
    }
    for (int row = 0; row < 16; ++row) {
        put(0, 4);
    }
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (BYTE c : b) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

class OptionPictures : public UnplacedPictures {
  protected:
    std::string Model() const override { return model_; }
    void SetUp() override {
        std::string error;
        model_ = vast::testing::GeneratedModel(
            R"({"features": [{"funcid": 264, "name": "Page Order", "vtype": 3,
                 "default_value": 0, "options": [
                 {"name": "Left to Right", "value": 0, "extra": ")" +
                OptionBitmap(0x3366CC) + R"("},
                 {"name": "Top to Bottom", "value": 4, "extra": ")" +
                OptionBitmap(0xCC3322) + R"("},
                 {"name": "Plain", "value": 5}]}]})",
            &error);
        ASSERT_FALSE(model_.empty()) << error;
        UnplacedPictures::SetUp();
    }
    std::string model_;
};

// Value pictures without a record show the driver data's bitmap of the
// current value's option (4308 on the button face); an option without a
// bitmap leaves the control as it paints itself.
TEST_F(OptionPictures, ShowTheOptionBitmapOfTheCurrentValue) {
    ShowWindow(page_.page, SW_SHOW);
    EXPECT_EQ(PaintedCentre(page_.page, 4026, 4, 4), 0x3366CCu);
    EXPECT_EQ(PaintedCentre(page_.page, 4308, 8, 8), 0x3366CCu);
    Set(264, 3, 4);
    EXPECT_EQ(PaintedCentre(page_.page, 4026, 4, 4), 0xCC3322u);
    Set(264, 3, 5);
    EXPECT_NE(PaintedCentre(page_.page, 4026, 4, 4), 0xCC3322u);
    EXPECT_NE(PaintedCentre(page_.page, 4026, 4, 4), 0x3366CCu);
}

// Bitmap rules: 901 while the orientation is 1 (not a device option), 902
// while device option 4101 is not 0, 903 while device option 4114 is 1.
std::string DriverPictureChanges() {
    auto rule = [](int key, int funcId, int rel, int value, int x, int y) {
        return "{\"key\": " + std::to_string(key) + ", \"conditions\": [{\"funcid\": " +
               std::to_string(funcId) + ", \"rel\": " + std::to_string(rel) +
               ", \"value\": {\"type\": 2, \"value\": " + std::to_string(value) +
               "}, \"conn\": 0}], \"triple\": [" + std::to_string(key) + ", " +
               std::to_string(x) + ", " + std::to_string(y) + "]}";
    };
    auto image = [](int key, uint32_t rgb) {
        return "{\"key\": " + std::to_string(key) + ", \"words\": [4, 4], \"dib\": \"" +
               SolidDib(rgb) + "\"}";
    };
    return "{\"replace\": [\"type9\", \"images\"], \"type9\": [" + rule(901, 7, 1, 1, 0, 0) + ", " + rule(902, 4101, 2, 0, 4, 0) + ", " +
           rule(903, 4114, 1, 1, 8, 0) + "], \"images\": [" + image(901, 0x112233) + ", " +
           image(902, 0x445566) + ", " + image(903, 0x778899) + "]}";
}

// The main tab's settings picture 1187 over a model with the rules above.
class DriverPictures : public PicturePage {
  protected:
    std::string Changes() const override { return DriverPictureChanges(); }
    void SetUp() override {
        PicturePage::SetUp();
        ASSERT_NE(OpenPage(1), nullptr);
    }
    // The colours of the set's bitmaps with their places, in order.
    std::vector<std::string> Set(LONG control) {
        PICLAYER* set = nullptr;
        EXPECT_EQ(pic_GetDriverSet(sheet_, nullptr, control, &set, nullptr), 0);
        std::vector<std::string> out;
        for (PICLAYER* l = set; l && l->bitmap; ++l) {
            Canvas canvas(4, 4);
            PICLAYER one[2] = {{l->bitmap, 0, 0}, {}};
            const RECT rect = canvas.Rect();
            bmp_DrawSet(nullptr, nullptr, canvas.dc, &rect, one, nullptr, FALSE, FALSE, 0);
            char text[32];
            std::snprintf(text, sizeof text, "%06X@%ld,%ld", canvas.At(1, 1), long(l->x),
                          long(l->y));
            out.push_back(text);
        }
        bmp_FreeSet(set);
        return out;
    }
    using PicturePage::Set;
};

TEST_F(DriverPictures, SetsOfTheBitmapRulesThatHold) {
    using V = std::vector<std::string>;
    Set(7, 2, 1);
    Set(4101, 8, 0);
    Set(4114, 8, 0);
    EXPECT_EQ(Set(1187), V({"112233@0,0"}));
    EXPECT_EQ(Set(1310), V({"112233@0,0"})) << "only device options count";
    // The page paints the set in its picture.
    Show();
    pic_Invalidate(page, 1187);
    EXPECT_EQ(PaintedCentre(page, 1187, 1, 1), 0x112233u);
    Set(7, 2, 2);
    Set(4101, 8, 1);
    Set(4114, 8, 1);
    EXPECT_EQ(Set(1187), V({"445566@4,0", "778899@8,0"}));
    EXPECT_EQ(Set(1310), V({"112233@0,0", "445566@4,0", "778899@8,0"}));
    pic_Invalidate(page, 1187);
    EXPECT_EQ(PaintedCentre(page, 1187, 5, 1), 0x445566u);
    EXPECT_EQ(PaintedCentre(page, 1187, 9, 1), 0x778899u);
    // With capability 0x100000 the settings picture leaves 4114 out.
    Set(4114, 8, 0);
    EXPECT_EQ(Set(1187), V({"445566@4,0"}));
    ui.caps[0] = 0x100000;
    EXPECT_EQ(Set(1187), V({"445566@4,0", "778899@8,0"}));
    PICLAYER* set = nullptr;
    EXPECT_EQ(pic_GetDriverSet(sheet_, nullptr, 1217, &set, nullptr), 6);
}

} // namespace
