// The stamp preview, read back as pixels from a memory DC: the preview
// control of the stamp page, opened from its built template over the
// shipped model's settings, the stamp set in the page's working devmode. The text stamp is held against the test's
// own layout of the 106 x 151 page (FreeType's box turned and tiled as the
// print lays it out); a picture stamp against its size on paper.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "../../platform/tests/gdi_support.h"
#include "common/items/item.h"
#include "../../tools/tests/stamp_sheet.h"
#include "paper_page.h"
#include "stamp_reference.h"
#include "ui/sheet/pictures.h"
#include "ui/util/util.h"
#include "vast/gdi_host.h"
#include "vast/platform_testing_windows.h"

namespace {

constexpr DWORD kWhite = 0xFFFFFF;

// The pixels of one colour (0xRRGGBB) of a 32-bit canvas, relative to
// (x0, y0), inside w x h from there.
std::set<std::pair<int, int>> Find(const gdi_test::Dib& canvas, uint32_t colour, int x0, int y0,
                                   int w, int h) {
    std::set<std::pair<int, int>> found;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if ((canvas.At(x0 + x, y0 + y) & 0xFFFFFF) == colour) {
                found.insert({x, y});
            }
        }
    }
    return found;
}

constexpr LONG kIndex = 17;

LRESULT CALLBACK Plain(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return DefWindowProcW(w, m, wp, lp);
}

class StampPreview : public vast::testing::PaperPageTest {
  protected:
    void SetUp() override {
        PaperPageTest::SetUp();
        ASSERT_NE(Open(kIndex), nullptr);
        ASSERT_TRUE(pctx_Init(&context_, page, kIndex, class_));
        // The preview at its place and size on the page.
        control_ = GetDlgItem(page, 1451);
        ASSERT_NE(control_, nullptr);
        RECT client = {};
        GetClientRect(control_, &client);
        kW = int(client.right), kH = int(client.bottom);
        // Either page bitmap fits in it.
        ASSERT_GE(kW, 155);
        ASSERT_GE(kH, 155);
        Set(20, ITEMTYPE_INT16, 600);
        Set(7, 2, 1);
        Set(270, 3, 2);
        Set(301, 5, 0x0000FF); // red
        Set(1287, 1, 0);
        Set(302, 8, 0);
        Set(1288, 8, 0);
        Set(303, 3, 0x202);
        Set(1856, 5, 1000);
        SetText(299, u"");
        SetText(1857, u"");
    }
    void SetText(WORD id, const char16_t* text) {
        ASSERT_EQ(item_SetValue(
                      id, &dm_, &dd_, ITEMTYPE_STRING,
                      DWORD((std::char_traits<char16_t>::length(text) + 1) * sizeof(WCHAR)), &text),
                  ITEM_OK)
            << id;
    }
    void SetFont(const char16_t* face, LONG points, LONG tenths) {
        LOGFONTW f = {};
        f.lfHeight = points;
        f.lfEscapement = f.lfOrientation = tenths;
        f.lfWeight = FW_NORMAL;
        std::char_traits<char16_t>::copy(f.lfFaceName, face,
                                         std::char_traits<char16_t>::length(face));
        const LOGFONTW* p = &f;
        ASSERT_EQ(item_SetValue(304, &dm_, &dd_, ITEMTYPE_REC92, sizeof f, &p), ITEM_OK);
    }
    // A 24-bit BMP of one colour (0xRRGGBB) at the given pixels per metre.
    std::u16string Picture(int w, int h, uint32_t colour, LONG perMetre) {
        const std::vector<BYTE> b =
            vast::testing::StampBmpBytes(w, h, perMetre, [colour](int, int) { return colour; });
        std::ofstream(HostFile("c/preview.bmp"), std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        return u"C:\\preview.bmp";
    }
    // The preview drawn into a fresh canvas.
    std::unique_ptr<gdi_test::Dib> Draw() {
        auto canvas = std::make_unique<gdi_test::Dib>(kW, kH, 32);
        pic_DrawStampPreview(control_, canvas->dc());
        return canvas;
    }
    // The page's origin in the control: the page bitmap centred, 2 pixels in.
    POINT Origin(bool landscape = false) const {
        const int bw = landscape ? 155 : 110, bh = landscape ? 110 : 155;
        return {(kW - bw) / 2 + 2, (kH - bh) / 2 + 2};
    }
    PAGECTX context_ = {};
    HWND control_ = nullptr;
    int kW = 0, kH = 0; // the control; the page bitmap 110 x 155 or 155 x 110
};

TEST_F(StampPreview, ControlIsSubclassedOnceKeepingTheFirstProcedure) {
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(control_, GWLP_WNDPROC)),
              pic_StampPreviewWndProc);
    const WNDPROC first = ui.stampPreviewProc;
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, pic_StampPreviewWndProc);
    // A second preview control (right to left, its own procedure) is
    // subclassed too; the state keeps the first procedure, and a second
    // initialisation changes nothing.
    HWND other = CreateWindowExW(0x00400000, u"STATIC", u"", WS_CHILD, 0, 0, 20, 20, page,
                                 reinterpret_cast<HMENU>(1453), nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    SetWindowLongPtrW(other, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Plain));
    const CTRLINFO record = {1453,    0,           nullptr, 0,      ctl_StampPreviewProc,
                             nullptr, CTL_ID_NONE, -3,      nullptr};
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(ctl_StampPreviewProc(&context_, WM_INITDIALOG, 0, 0, &record, nullptr), 0);
        EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(other, GWLP_WNDPROC)),
                  pic_StampPreviewWndProc);
        EXPECT_EQ(GetWindowLongPtrW(other, GWL_EXSTYLE) & 0x00400000, 0);
        EXPECT_EQ(ui.stampPreviewProc, first);
    }
    // Activation, refresh and a page paint answer 0.
    NMHDR active = {page, 0, UINT(PSN_SETACTIVE)};
    EXPECT_EQ(ctl_StampPreviewProc(&context_, WM_NOTIFY, 0, LPARAM(&active), &record, nullptr),
              0);
    EXPECT_EQ(ctl_StampPreviewProc(&context_, PM_REFRESH, 0, 0, &record, nullptr), 0);
    EXPECT_EQ(ctl_StampPreviewProc(&context_, WM_PAINT, 0, 0, &record, nullptr), 0);
    DestroyWindow(other);
}

TEST_F(StampPreview, PalettesTwinsAndGrey) {
    COLORREF c[16];
    pic_StampPalette(RGB(10, 20, 200), FALSE, c);
    EXPECT_EQ(c[0], COLORREF(0x0033FF));
    EXPECT_EQ(c[6], COLORREF(0x000000));
    EXPECT_EQ(c[7], RGB(10, 20, 200));
    EXPECT_EQ(c[14], RGB(128, 128, 128));
    EXPECT_EQ(c[15], RGB(133, 138, 228));
    pic_StampPalette(RGB(10, 20, 200), TRUE, c);
    const unsigned g = ((10 + 200) * 85 + 20 * 86) / 256;
    EXPECT_EQ(c[7], RGB(g, g, g));
    const unsigned t = ((133 + 228) * 85 + 138 * 86) / 256;
    EXPECT_EQ(c[15], RGB(t, t, t));
}

TEST_F(StampPreview, PagePictureFollowsTheOrientation) {
    for (bool landscape : {false, true}) {
        Set(7, 2, landscape ? 2 : 1);
        const auto canvas = Draw();
        const POINT o = Origin(landscape);
        EXPECT_EQ((canvas->At(o.x + 10, o.y + 10) & 0xFFFFFF), kWhite) << landscape;
        EXPECT_EQ((canvas->At(o.x - 2, o.y + 10) & 0xFFFFFF), 0x404040u)
            << landscape;                                              // the page's edge
        EXPECT_NE((canvas->At(1, 1) & 0xFFFFFF), kWhite) << landscape; // the button face
    }
}

TEST_F(StampPreview, TextStampFollowsThePrintLayoutOfThePage) {
    const std::string file = vast::gdi::FontFile("DejaVu Sans");
    if (file.empty()) {
        GTEST_SKIP() << "DejaVu Sans is not installed";
    }
    SetText(299, u"VOID");
    const struct {
        LONG points, tenths;
        bool tiled;
        WORD position;
    } cases[] = {
        {150, 450, true, 0},       // tiled, turned up 45 degrees
        {200, -300, false, 0x202}, // placed in the middle, turned down
        {120, 0, false, 0x303},    // bottom right
    };
    for (const auto& c : cases) {
        SetFont(u"DejaVu Sans", c.points, c.tenths);
        Set(1288, 8, c.tiled ? 1 : 0);
        Set(303, 3, c.position);
        const auto canvas = Draw();
        const POINT o = Origin();
        const auto drawn = Find(*canvas, 0xFF0000, o.x, o.y, 106, 151);
        // 600 dpi: the points on 106 units of 7.952756 inches.
        const int em = int(std::lround(MulDiv(c.points, 600, 72) * 106.0 / (600 * 7.952756)));
        const auto reference = vast::testing::StampReference(
            file, em, u"VOID", c.tenths / 10.0, {106, 151}, c.tiled ? 0 : c.position, 106, 151);
        ASSERT_GT(reference.size(), 100u) << c.points;
        size_t both = 0;
        for (const auto& p : drawn) {
            both += reference.count(p);
        }
        EXPECT_GE(double(both) / double(reference.size()), 0.97)
            << c.tenths << ": " << both << " of " << reference.size();
        EXPECT_GE(drawn.empty() ? 0 : double(both) / double(drawn.size()), 0.97)
            << c.tenths << ": " << both << " of " << drawn.size();
    }
}

TEST_F(StampPreview, FrameTransparencyAndGreyColourTheText) {
    SetText(299, u"VOID");
    SetFont(u"DejaVu Sans", 150, 0);
    Set(302, 8, 1); // a rectangle around the text
    const POINT o = Origin();
    const auto framed = Find(*Draw(), 0xFF0000, o.x, o.y, 106, 151);
    Set(302, 8, 0);
    const auto plain = Find(*Draw(), 0xFF0000, o.x, o.y, 106, 151);
    ASSERT_FALSE(plain.empty());
    EXPECT_GT(framed.size(), plain.size() + 100);
    // Transparent: the lighter twin; black-and-white: grey.
    Set(1287, 1, 1);
    EXPECT_EQ(Find(*Draw(), 0xFF8080, o.x, o.y, 106, 151), plain);
    Set(1287, 1, 0);
    Set(270, 3, 1);
    const unsigned g = (255 * 85) / 256;
    EXPECT_EQ(Find(*Draw(), g << 16 | g << 8 | g, o.x, o.y, 106, 151), plain);
}

// The frame lies where the print strokes it, at the preview's scale: its
// pen (0.06 of the font's pixels) centred on the frame's line, round at the
// corners, as the printer's driver strokes a wide pen. Held against the
// tests' own layout of the printed stamp (stamp_sheet.h, the truth the
// printed sheet is held against): the frame drawn spans the printed
// frame's box to a pixel (the preview's whole pixels), covers its pen and
// lies within a pixel of it.
TEST_F(StampPreview, FrameLiesWhereThePrintStrokesIt) {
    const std::string file = vast::gdi::FontFile("DejaVu Sans");
    if (file.empty()) {
        GTEST_SKIP() << "DejaVu Sans is not installed";
    }
    SetText(299, u"O");
    Set(303, 3, 0x202);
    const struct {
        WORD frame;
        LONG tenths;
    } cases[] = {{1, 0}, {1, 200}, {2, 0}, {2, 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "frame " << c.frame << " at " << c.tenths);
        SetFont(u"DejaVu Sans", 360, c.tenths);
        Set(302, 8, c.frame);
        const auto canvas = Draw();
        const POINT o = Origin();
        vast::testing::StampLook look;
        look.text = u"O";
        look.fontFile = file;
        const double em = double(std::lround(MulDiv(360, 600, 72) * 106.0 / (600 * 7.952756)));
        look.height = -em;
        look.degrees = c.tenths / 10.0;
        look.frame = c.frame;
        look.pen = std::max(1.0, std::trunc(em * 0.06));
        look.position = 0x202;
        ASSERT_GE(look.pen, 4.0) << "a pen wide enough to tell half of it";
        vast::testing::StampArea area;
        area.width = 106, area.height = 151;
        area.left = o.x, area.top = o.y;
        area.clip[0] = o.x, area.clip[1] = o.y, area.clip[2] = o.x + 106, area.clip[3] = o.y + 151;
        std::string error;
        const vast::testing::StampInk ink = vast::testing::StampOnPicture(look, area, kW, kH, 1, &error);
        ASSERT_TRUE(error.empty()) << error;
        // The frame's pixels drawn: the red ones by the frame's line.
        const vast::testing::StampInk near = vast::testing::StampOnPicture(look, area, kW, kH, 3, &error);
        vast::testing::SheetMask drawn(kW, kH);
        for (const auto& [x, y] : Find(*canvas, 0xFF0000, 0, 0, kW, kH)) {
            if (near.frameZone.At(x, y)) {
                drawn.Set(x, y);
            }
        }
        // Where each lies: its bounding box.
        const auto box = [&](const vast::testing::SheetMask& m) {
            RECT b{kW, kH, -1, -1};
            for (int y = 0; y < kH; ++y) {
                for (int x = 0; x < kW; ++x) {
                    if (m.At(x, y)) {
                        b = RECT{std::min<LONG>(b.left, x), std::min<LONG>(b.top, y),
                                 std::max<LONG>(b.right, x), std::max<LONG>(b.bottom, y)};
                    }
                }
            }
            return b;
        };
        const RECT want = box(ink.frame), got = box(drawn);
        ASSERT_GT(want.right, want.left);
        EXPECT_NEAR(got.left, want.left, 1);
        EXPECT_NEAR(got.top, want.top, 1);
        EXPECT_NEAR(got.right, want.right, 1);
        EXPECT_NEAR(got.bottom, want.bottom, 1);
        const vast::testing::Overlap all = vast::testing::CompareInk(ink.frame, drawn);
        ASSERT_GT(all.reference, 200u);
        EXPECT_GE(all.OfReference(), 0.9) << all.both << " of " << all.reference << "; " << all.Centres();
        const vast::testing::Overlap within = vast::testing::CompareInk(ink.frameZone, drawn);
        EXPECT_GE(within.OfDrawn(), 0.99) << within.both << " of " << within.drawn << "; " << within.Centres();
    }
}

TEST_F(StampPreview, PictureStampAtItsPreviewSizeAndPlace) {
    // 400 x 200 pixels at 3,780 per metre: 105.8 x 52.9 mm; 110 pixels
    // stand for 210 mm: 55 x 27 pixels at scale 1000.
    SetText(1857, Picture(400, 200, 0x00A000, 3780).c_str());
    SetText(299, u"VOID"); // a text too: the picture is shown
    SetFont(u"DejaVu Sans", 150, 0);
    const POINT o = Origin();
    const struct {
        WORD position;
        LONG scale;
        int x, y, w, h;
    } cases[] = {
        {0x202, 1000, (106 - 55) / 2 - 1, (151 - 27) / 2 - 1, 55, 27},
        {0x303, 1000, 106 - 55 - 2, 151 - 27 - 2, 55, 27},
        {0x101, 500, 0, 0, 27, 13},
        {0x505, 1000, 0, 0, 55, 27}, // an unknown code: the top left corner
    };
    for (const auto& c : cases) {
        Set(303, 3, c.position);
        Set(1856, 5, DWORD(c.scale));
        const auto canvas = Draw();
        const auto green = Find(*canvas, 0x00A000, o.x, o.y, 106, 151);
        EXPECT_EQ(green.size(), size_t(c.w * c.h)) << c.position;
        ASSERT_FALSE(green.empty()) << c.position;
        EXPECT_EQ(*green.begin(), std::make_pair(c.x, c.y)) << c.position;
        EXPECT_EQ(*green.rbegin(), std::make_pair(c.x + c.w - 1, c.y + c.h - 1)) << c.position;
        EXPECT_TRUE(Find(*canvas, 0xFF0000, 0, 0, kW, kH).empty()) << c.position;
    }
    // In black-and-white the picture is read in grey.
    Set(270, 3, 1);
    const unsigned g = (0xA0 * 86) / 256;
    EXPECT_EQ(Find(*Draw(), g << 16 | g << 8 | g, o.x, o.y, 106, 151).size(), size_t(55 * 27));
}

TEST_F(StampPreview, TiledPictureCoversThePageAndATinyOneEnds) {
    Set(1288, 8, 1);
    SetText(1857, Picture(400, 200, 0x00A000, 3780).c_str());
    const POINT o = Origin();
    EXPECT_EQ(Find(*Draw(), 0x00A000, o.x, o.y, 106, 151).size(), size_t(106 * 151));
    // One pixel at scale 1: a size of 0 is drawn in tiles of one pixel.
    SetText(1857, Picture(1, 1, 0x00A000, 3780).c_str());
    Set(1856, 5, 1);
    EXPECT_EQ(Find(*Draw(), 0x00A000, o.x, o.y, 106, 151).size(), size_t(106 * 151));
    // Scale 0 does not tile; nothing is drawn.
    Set(1856, 5, 0);
    EXPECT_TRUE(Find(*Draw(), 0x00A000, o.x, o.y, 106, 151).empty());
}

TEST_F(StampPreview, PaintedPreviewShowsTheStamp) {
    SetText(1857, Picture(400, 200, 0x00A000, 3780).c_str());
    ShowWindow(page, SW_SHOW);
    ShowWindow(control_, SW_SHOW);
    const std::vector<uint8_t> png = vast::testing::RenderWindowPng(page);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(!png.empty() && png_image_begin_read_from_memory(&image, png.data(), png.size()));
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    RECT r = {}, frame = {};
    GetWindowRect(control_, &r);
    GetWindowRect(page, &frame);
    // The middle of the picture, placed in the middle of the page.
    const POINT o = Origin();
    const int x = r.left - frame.left + o.x + 25 + 27, y = r.top - frame.top + o.y + 61 + 13;
    const uint8_t* p = &rgb[(size_t(y) * image.width + size_t(x)) * 3];
    EXPECT_EQ(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2], 0x00A000u);
}

} // namespace
