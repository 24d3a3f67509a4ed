// Print-time overlays. A memory DC over a DIB section plays the printer
// page and the test's escape hook plays the graphics library: it answers
// the overlay reply, the job devmode, the annotation record, the begin and
// end switches, and each tile origin, which (as the graphics library does)
// moves the drawing that follows it: the drawing since the previous origin
// is put onto the sheet at that origin. The drawn text stamp is held
// against the test's own layout of it, FreeType's measured box turned and
// placed as the layout rules say, rendered by FreeType: the inks overlap by
// at least 97 % both ways. Whole documents printed on the fixture printer's
// DC, with the graphics library answering, show which sheets the stamp and
// the annotation go on and which pages the end of the document adds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "stamp_reference.h"
#include "common/io/drvesc.h"
#include "common/items/funcid.h"
#include "common/items/item.h"
#include "common/printer/stamp.h"
#include "ui/docevent/docev.h"
#include "ui/settings/xset.h"
#include "vast/gdi_host.h"

namespace {

constexpr DWORD kWhite = 0xFFFFFF;
constexpr DWORD kGrey = 0x808080;
constexpr int kSwitchEscapes[] = {DRVESC_WATERMARK, DRVESC_ANNOTATION};

// The page and the graphics library's side of the overlay escapes.
class Peer {
  public:
    struct Sent {
        int escape;
        std::vector<BYTE> input;
    };

    // A memory page of w x h pixels.
    Peer(int w, int h) : w_(w), h_(h), sheet_(size_t(w) * size_t(h), kWhite) {
        BITMAPINFO info = {};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        memory_ = CreateCompatibleDC(nullptr);
        void* p = nullptr;
        bitmap_ = CreateDIBSection(memory_, &info, DIB_RGB_COLORS, &p, nullptr, 0);
        bits = static_cast<DWORD*>(p);
        old_ = SelectObject(memory_, bitmap_);
        dc = memory_;
        Clear(kWhite);
        vast::gdi::SetEscapeHook(
            [this](HDC d, int e, const BYTE* in, int inSize, BYTE* out, int outSize, int* answer) {
                return Answer(d, e, in, inSize, out, outSize, answer);
            });
    }
    ~Peer() {
        vast::gdi::SetEscapeHook({});
        if (memory_) {
            SelectObject(memory_, old_);
            DeleteObject(bitmap_);
            DeleteDC(memory_);
        }
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    void Clear(DWORD value) { std::fill(bits, bits + size_t(w_) * size_t(h_), value); }
    // The drawing since the last tile origin, moved onto the sheet by it.
    void Flush() {
        if (!bits) {
            return;
        }
        for (int y = 0; y < h_; ++y) {
            for (int x = 0; x < w_; ++x) {
                const DWORD v = bits[size_t(y) * size_t(w_) + size_t(x)] & kWhite;
                const LONG sx = x + origin_.first, sy = y + origin_.second;
                if (v != kWhite && sx >= 0 && sy >= 0 && sx < w_ && sy < h_) {
                    sheet_[size_t(sy) * size_t(w_) + size_t(sx)] &= v;
                }
            }
        }
        Clear(kWhite);
    }
    DWORD Sheet(int x, int y) const { return sheet_[size_t(y) * size_t(w_) + size_t(x)]; }
    DWORD Pixel(int x, int y) const { return bits[size_t(y) * size_t(w_) + size_t(x)] & kWhite; }
    std::set<std::pair<int, int>> SheetInk() const {
        std::set<std::pair<int, int>> ink;
        for (int y = 0; y < h_; ++y) {
            for (int x = 0; x < w_; ++x) {
                if (Sheet(x, y) != kWhite) {
                    ink.insert({x, y});
                }
            }
        }
        return ink;
    }
    std::vector<int> Codes() const {
        std::vector<int> codes;
        for (const Sent& s : sent) {
            codes.push_back(s.escape);
        }
        return codes;
    }
    int Count(int escape) const {
        const std::vector<int> codes = Codes();
        return int(std::count(codes.begin(), codes.end(), escape));
    }

    HDC dc = nullptr;
    DWORD* bits = nullptr;
    OVERLAYINFO reply = {};
    std::vector<BYTE> devmode;
    std::vector<BYTE> annotation; // empty: no record stored
    int tileAnswer = 1;
    std::vector<Sent> sent;
    std::vector<std::pair<LONG, LONG>> origins;

  private:
    bool Answer(HDC d, int escape, const BYTE* in, int inSize, BYTE* out, int outSize,
                int* answer) {
        if (d != dc) {
            return false;
        }
        switch (escape) {
        case DRVESC_GETOVERLAYINFO:
            *answer = outSize == OVERLAY_INFO_SIZE && inSize == 4 ? 1 : -1;
            if (*answer == 1) {
                std::memcpy(out, &reply, sizeof reply);
            }
            break;
        case DRVESC_GETDEVMODE:
            *answer = !devmode.empty() && size_t(outSize) == devmode.size() ? 1 : -1;
            if (*answer == 1) {
                std::memcpy(out, devmode.data(), devmode.size());
            }
            break;
        case DRVESC_GETANNOTATION:
            *answer = annotation.size() == ANNOTATION_INFO_SIZE && outSize == ANNOTATION_INFO_SIZE
                          ? 1
                          : -1;
            if (*answer == 1) {
                std::memcpy(out, annotation.data(), annotation.size());
            }
            break;
        case DRVESC_WATERMARK:
        case DRVESC_ANNOTATION: {
            DWORD on = 2;
            if (inSize == 4) {
                std::memcpy(&on, in, 4);
            }
            if (on == 0) {
                Flush();
            }
            *answer = inSize == 4 ? 1 : -1;
            break;
        }
        case DRVESC_SETTILEORIGIN: {
            if (inSize != 8) {
                *answer = -1;
                break;
            }
            Flush();
            LONG xy[2];
            std::memcpy(xy, in, 8);
            origin_ = {xy[0], xy[1]};
            origins.push_back(origin_);
            *answer = tileAnswer;
            break;
        }
        default:
            return false;
        }
        sent.push_back({escape, std::vector<BYTE>(in, in + (in ? inSize : 0))});
        return true;
    }

    int w_, h_;
    std::vector<DWORD> sheet_;
    HDC memory_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    std::pair<LONG, LONG> origin_ = {0, 0};
};

OVERLAYINFO Reply(float w, float h) {
    OVERLAYINFO r = {};
    r.margin[2] = w, r.margin[3] = h;
    r.sheet[2] = w, r.sheet[3] = h;
    return r;
}

LOGFONTW Font(const char16_t* face, LONG points, LONG tenths, LONG weight = FW_NORMAL) {
    LOGFONTW f = {};
    f.lfHeight = points;
    f.lfEscapement = f.lfOrientation = tenths;
    f.lfWeight = weight;
    std::char_traits<char16_t>::copy(f.lfFaceName, face, std::char_traits<char16_t>::length(face));
    return f;
}

// --- Geometry -------------------------------------------------------------

TEST(OverlayLayout, PlacedBoxesTurnAndSitWhereTheirCodeSays) {
    const OVLSIZE area = {1000, 800}, box = {200, 50};
    const double s45 = std::sqrt(0.5);
    const struct {
        float angle;
        WORD frame, position;
        double x, y; // where the box's top-left corner lands
    } cases[] = {
        {0, 0, 0x101, 0, 0},
        {0, 0, 0x202, 400, 375},
        {0, 0, 0x303, 800, 750},
        {30, 0, 0x101, 0, 100},
        // A negative angle (-450 tenths) turns downward: the corner moves
        // right by sin 45 x height and stays on the top edge.
        {-45, 0, 0x101, s45 * 50, 0},
        {-45, 0, 0x303, s45 * 50 + 1000 - (s45 * 200 + s45 * 50), 800 - (s45 * 200 + s45 * 50)},
        // An ellipse frame turns about its centre.
        {90, 2, 0x101, 75, 125},
    };
    for (const auto& c : cases) {
        OVLLAYOUT layout;
        ASSERT_EQ(ovl_LayoutRotated(&area, &box, c.angle, c.frame, c.position, &layout), 1);
        OVLPOINT at;
        ASSERT_EQ(ovl_RotatePoint(&layout, {0, 0}, 0, &at), 0);
        EXPECT_NEAR(at.x, c.x, 1e-3) << c.angle << " " << c.position;
        EXPECT_NEAR(at.y, c.y, 1e-3) << c.angle << " " << c.position;
        EXPECT_EQ(layout.columns, 0);
        EXPECT_EQ(ovl_RotatePoint(&layout, {0, 0}, 1, &at), -1);
        // The box's far end lies along the turned baseline.
        OVLPOINT end;
        ASSERT_EQ(ovl_RotatePoint(&layout, {200, 0}, 0, &end), 0);
        const double theta = c.angle * 3.1415926536 / 180;
        EXPECT_NEAR(end.x - at.x, 200 * std::cos(theta), 1e-3);
        EXPECT_NEAR(end.y - at.y, -200 * std::sin(theta), 1e-3);
    }
    EXPECT_EQ(ovl_LayoutRotated(nullptr, &box, 0, 0, 0, nullptr), -1);
}

TEST(OverlayLayout, TilesCoverTheAreaAndADegenerateCellDrawsNothing) {
    OVLLAYOUT layout;
    const OVLSIZE area = {1000, 250}, box = {400, 100};
    ASSERT_EQ(ovl_LayoutRotated(&area, &box, 0, 0, 0, &layout), 9);
    EXPECT_EQ(layout.columns, 3);
    EXPECT_EQ(layout.rows, 3);
    OVLPOINT at;
    ASSERT_EQ(ovl_RotatePoint(&layout, {0, 0}, 4, &at), 0);
    EXPECT_FLOAT_EQ(at.x, 400);
    EXPECT_FLOAT_EQ(at.y, 100);
    EXPECT_EQ(ovl_RotatePoint(&layout, {0, 0}, 9, &at), -1);
    EXPECT_EQ(ovl_RotatePoint(&layout, {0, 0}, -1, &at), -1);

    // The count stays within its cap, the cells spread over the whole area.
    const OVLSIZE wide = {1e6f, 1e6f}, dot = {1, 1};
    const LONG count = ovl_LayoutRotated(&wide, &dot, 0, 0, 0, &layout);
    EXPECT_GT(count, 1000);
    EXPECT_LE(count, 2048);
    EXPECT_GE(layout.columns * layout.cellW, 1e6f);
    EXPECT_GE(layout.rows * layout.cellH, 1e6f);
    EXPECT_LT((layout.columns - 1) * layout.cellW, 1e6f);

    // A cell of 0 or less (an empty box, a turn past a right angle) or an
    // area that is no number gives no tile at all.
    const struct {
        OVLSIZE area, box;
        float angle;
    } degenerate[] = {
        {area, {0, 50}, 0},     {area, {200, 0}, 0},  {area, {0, 0}, 0},
        {area, {200, 10}, 135}, {{NAN, 100}, box, 0}, {{INFINITY, 100}, box, 0},
    };
    for (const auto& d : degenerate) {
        EXPECT_EQ(ovl_LayoutRotated(&d.area, &d.box, d.angle, 0, 0, &layout), 0)
            << d.box.cx << "x" << d.box.cy << " at " << d.angle;
    }
}

TEST(OverlayLayout, AreaPenFrameAndItsPoints) {
    OVERLAYINFO reply = {};
    const float margin[4] = {110, 70, 10, 20}, sheet[4] = {0, 0, 200, 300};
    std::memcpy(reply.margin, margin, sizeof margin);
    std::memcpy(reply.sheet, sheet, sizeof sheet);
    EXPECT_FLOAT_EQ(ovl_GetDrawArea(&reply, TRUE).cx, 100);
    EXPECT_FLOAT_EQ(ovl_GetDrawArea(&reply, TRUE).cy, 50);
    EXPECT_FLOAT_EQ(ovl_GetDrawArea(&reply, FALSE).cx, 200);
    EXPECT_FLOAT_EQ(ovl_GetDrawArea(&reply, FALSE).cy, 300);

    // 36 points at 600 dpi are 300 pixels: 7 % of them bold, else 6 %.
    const LOGFONTW bold = Font(u"DejaVu Sans", 36, 0, FW_BOLD), plain = Font(u"DejaVu Sans", 36, 0);
    const LOGPEN pen = ovl_MakeFramePen(RGB(1, 2, 3), &bold, 600);
    EXPECT_EQ(pen.lopnStyle, UINT(PS_SOLID));
    EXPECT_EQ(pen.lopnWidth.x, 21);
    EXPECT_EQ(pen.lopnColor, RGB(1, 2, 3));
    EXPECT_EQ(ovl_MakeFramePen(0, &plain, 600).lopnWidth.x, 18);

    const LOGPEN ten = {PS_SOLID, {10, 0}, 0};
    const OVLSIZE rect = ovl_GetFrameSize({100, 50}, 1, &ten);
    EXPECT_FLOAT_EQ(rect.cx, 130);
    EXPECT_FLOAT_EQ(rect.cy, 70);
    const OVLSIZE round = ovl_GetFrameSize({100, 50}, 2, &ten);
    EXPECT_NEAR(round.cx, std::sqrt(12500.0) + 20, 1e-3);
    EXPECT_FLOAT_EQ(round.cx, round.cy);
    EXPECT_FLOAT_EQ(ovl_GetFrameSize({100, 50}, 0, &ten).cx, 100);

    OVLLAYOUT layout;
    const OVLSIZE area = {1000, 1000};
    ASSERT_EQ(ovl_LayoutRotated(&area, &rect, 0, 1, 0x101, &layout), 1);
    OVLPOINT p[4];
    ASSERT_EQ(ovl_GetFramePoints({0, 0}, 0, p, &ten, &layout, 1, rect), 0);
    const OVLPOINT corners[4] = {{5, 5}, {125, 5}, {125, 65}, {5, 65}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(p[i].x, corners[i].x) << i;
        EXPECT_FLOAT_EQ(p[i].y, corners[i].y) << i;
    }
    ASSERT_EQ(ovl_LayoutRotated(&area, &round, 30, 2, 0x101, &layout), 1);
    ASSERT_EQ(ovl_GetFramePoints({0, 0}, 0, p, &ten, &layout, 2, round), 0);
    EXPECT_NEAR(p[0].x, 5, 1e-3);
    EXPECT_NEAR(p[0].y, 5, 1e-3);
    EXPECT_NEAR(p[1].x, round.cx - 5, 1e-3);
    EXPECT_NEAR(p[1].y, round.cy - 5, 1e-3);
    EXPECT_EQ(ovl_GetFramePoints({0, 0}, 1, p, &ten, &layout, 2, round), -1);
}

// --- Drawing on the played page --------------------------------------------

class Overlay : public vast::testing::SettingsTest {
  protected:
    // A 24-bit BMP file of w x h pixels, each pixel black or white by the
    // function, with the given pixels per metre; its Windows path.
    template <typename F> std::u16string WriteBmp(int w, int h, LONG perMetre, F black) {
        const std::vector<BYTE> b = vast::testing::StampBmpBytes(
            w, h, perMetre, [&black](int x, int y) { return black(x, y) ? 0u : 0xFFFFFFu; });
        std::ofstream(HostFile("c/stamp.bmp"), std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        return u"C:\\stamp.bmp";
    }
    void SetText(WORD id, const char16_t* text) {
        ASSERT_EQ(item_SetValue(
                      id, &dm_, &dd_, ITEMTYPE_STRING,
                      DWORD((std::char_traits<char16_t>::length(text) + 1) * sizeof(WCHAR)), &text),
                  ITEM_OK)
            << id;
    }
    // The pages GDI was asked to start and to end since the events were
    // cleared.
    static std::pair<int, int> PageEvents() {
        std::pair<int, int> n = {0, 0};
        for (const auto& e : vast::gdi::DocumentEvents()) {
            n.first += e.event == DOCUMENTEVENT_STARTPAGE;
            n.second += e.event == DOCUMENTEVENT_ENDPAGE;
        }
        return n;
    }
    std::vector<BYTE> Devmode() const {
        const auto* p = reinterpret_cast<const BYTE*>(&dm_);
        return std::vector<BYTE>(p, p + sizeof dm_);
    }
};

TEST_F(Overlay, PictureWithoutResolutionIsSizedAt3780PixelsPerMetre) {
    // 96 pixels at 96 dpi would be an inch; at 3,780 per metre they are
    // 599.93 pixels at 600 dpi, truncated.
    Peer page(700, 60);
    const OVERLAYINFO reply = Reply(700, 60);
    const std::u16string path = WriteBmp(96, 8, 0, [](int, int) { return true; });
    ASSERT_EQ(ovl_DrawImageStamp(page.dc, &reply, 600, 0x101, path.c_str(), FALSE, 1000, TRUE), 1);
    EXPECT_EQ(page.Pixel(598, 0), 0u);
    EXPECT_EQ(page.Pixel(599, 0), kWhite);
    EXPECT_EQ(page.Pixel(0, 48), 0u); // 8 rows: 49.99
    EXPECT_EQ(page.Pixel(0, 49), kWhite);
    EXPECT_TRUE(page.sent.empty()); // a placed picture needs no tile origin

    // Half the scale, centred in the area.
    page.Clear(kWhite);
    ASSERT_EQ(ovl_DrawImageStamp(page.dc, &reply, 600, 0x202, path.c_str(), FALSE, 500, TRUE), 1);
    // 299 x 24 pixels at ((700 - 299) / 2, (60 - 24) / 2) = (200, 18).
    EXPECT_EQ(page.Pixel(199, 18), kWhite);
    EXPECT_EQ(page.Pixel(200, 18), 0u);
    EXPECT_EQ(page.Pixel(498, 41), 0u);
    EXPECT_EQ(page.Pixel(499, 41), kWhite);
    EXPECT_EQ(page.Pixel(200, 17), kWhite);
    EXPECT_EQ(page.Pixel(200, 42), kWhite);
}

TEST_F(Overlay, TiledPictureIsDrawnOncePerCellAfterItsTileOrigin) {
    // 599 x 99 pixels over an area 2.5 pictures wide and one high: 3 x 1.
    Peer page(1800, 100);
    const OVERLAYINFO reply = Reply(599 * 2.5f, 99);
    const std::u16string path = WriteBmp(96, 16, 0, [](int x, int) { return x < 48; });
    ASSERT_EQ(ovl_DrawImageStamp(page.dc, &reply, 600, 0, path.c_str(), FALSE, 1000, FALSE), 1);
    page.Flush();
    const std::vector<std::pair<LONG, LONG>> origins = {{0, 0}, {599, 0}, {1198, 0}};
    EXPECT_EQ(page.origins, origins);
    EXPECT_EQ(page.Count(DRVESC_SETTILEORIGIN), 3);
    // Each tile's left half is black.
    for (LONG x : {0L, 599L, 1198L}) {
        EXPECT_EQ(page.Sheet(int(x) + 10, 50), 0u) << x;
        EXPECT_EQ(page.Sheet(int(x) + 290, 50), 0u) << x;
        EXPECT_EQ(page.Sheet(int(x) + 310, 50), kWhite) << x;
    }
    EXPECT_EQ(page.Sheet(10, 99), kWhite);

    // A refused tile origin ends the drawing.
    page.sent.clear();
    page.tileAnswer = 0;
    EXPECT_EQ(ovl_DrawImageStamp(page.dc, &reply, 600, 0, path.c_str(), FALSE, 1000, FALSE), -1);
    EXPECT_EQ(page.Count(DRVESC_SETTILEORIGIN), 1);
}

// A stamp record of a pixel's height (a hostile or damaged record from the
// registry or a favourites file), tiled over an A4 page at 600 dpi, and a
// picture of one pixel: at most 2048 tiles, spread over the whole area, so
// that the page costs a moment, not half a minute.
TEST_F(Overlay, TinyTiledStampsSpreadAFewTilesOverThePage) {
    const OVERLAYINFO reply = Reply(4762, 6817);
    const std::u16string dot = WriteBmp(1, 1, 0, [](int, int) { return true; });
    const LOGFONTW hostile = Font(u"DejaVu Sans", -1, 0);
    for (int kind = 0; kind < 2; ++kind) {
        Peer page(200, 200);
        const int answer =
            kind == 0 ? ovl_DrawTextStamp(page.dc, &reply, 600, 0, &hostile, u"X", RGB(0, 0, 0), 0,
                                          FALSE)
                      : ovl_DrawImageStamp(page.dc, &reply, 600, 0, dot.c_str(), FALSE, 1000, FALSE);
        ASSERT_EQ(answer, 1) << kind;
        const size_t tiles = page.origins.size();
        EXPECT_GT(tiles, 500u) << kind;
        EXPECT_LE(tiles, 2048u) << kind;
        LONG right = 0, bottom = 0;
        for (const auto& [x, y] : page.origins) {
            right = std::max(right, x);
            bottom = std::max(bottom, y);
        }
        EXPECT_GT(right, 4762 * 9 / 10) << kind;
        EXPECT_GT(bottom, 6817 * 9 / 10) << kind;
    }
}

TEST_F(Overlay, TransparentPictureKeepsThePageUnderItsWhite) {
    // 2 x 1 pixels, left black, right white, 200 x 100 pixels on the page.
    const std::u16string path = WriteBmp(2, 1, 236, [](int x, int) { return x == 0; });
    const OVERLAYINFO reply = Reply(300, 120);
    for (BOOL transparent : {TRUE, FALSE}) {
        Peer page(300, 120);
        page.Clear(kGrey);
        ASSERT_EQ(
            ovl_DrawImageStamp(page.dc, &reply, 600, 0x101, path.c_str(), transparent, 1000, TRUE),
            1);
        EXPECT_EQ(page.Pixel(50, 50), 0u);
        EXPECT_EQ(page.Pixel(150, 50), transparent ? kGrey : kWhite);
        EXPECT_EQ(page.Pixel(250, 50), kGrey);
    }
}

TEST_F(Overlay, StampFromTheDevmodeSendsNothingWhenEmptyAndEndsItsDrawing) {
    Peer page(800, 600);
    page.reply = Reply(800, 600);
    page.reply.currentPageStamp = 1;
    SetText(299, u"");
    SetText(1857, u"");
    page.devmode = Devmode();
    EXPECT_EQ(docev_DrawOverlays(page.dc, 0), 1);
    EXPECT_EQ(page.Codes(), (std::vector<int>{DRVESC_GETOVERLAYINFO, DRVESC_GETDEVMODE}));

    // No overlay due: not even the devmode is read.
    page.sent.clear();
    page.reply.currentPageStamp = 0;
    EXPECT_EQ(docev_DrawOverlays(page.dc, 0), 1);
    EXPECT_EQ(page.Codes(), std::vector<int>{DRVESC_GETOVERLAYINFO});

    // A tiled text: begin, a tile origin per tile, end.
    SetText(299, u"DRAFT");
    Set(1288, ITEMTYPE_BYTE, 1);
    Set(20, ITEMTYPE_INT16, 150);
    page.devmode = Devmode();
    page.reply.currentPageStamp = 1;
    page.sent.clear();
    EXPECT_EQ(docev_DrawOverlays(page.dc, 0), 1);
    std::vector<int> codes = page.Codes();
    ASSERT_GE(codes.size(), 6u);
    EXPECT_EQ(codes[2], DRVESC_WATERMARK);
    EXPECT_EQ(page.sent[2].input, (std::vector<BYTE>{1, 0, 0, 0}));
    EXPECT_EQ(codes.back(), DRVESC_WATERMARK);
    EXPECT_EQ(page.sent.back().input, (std::vector<BYTE>{0, 0, 0, 0}));
    EXPECT_EQ(page.Count(DRVESC_SETTILEORIGIN), int(codes.size()) - 4);
    EXPECT_GT(page.Count(DRVESC_SETTILEORIGIN), 1);
    EXPECT_EQ(page.origins[0], (std::pair<LONG, LONG>{0, 0}));
    EXPECT_FALSE(page.SheetInk().empty());

    // A refused tile origin fails the page; the end is still sent.
    page.sent.clear();
    page.tileAnswer = -1;
    EXPECT_EQ(docev_DrawOverlays(page.dc, 0), -1);
    codes = page.Codes();
    EXPECT_EQ(page.Count(DRVESC_SETTILEORIGIN), 1);
    EXPECT_EQ(codes.back(), DRVESC_WATERMARK);
    EXPECT_EQ(page.sent.back().input, (std::vector<BYTE>{0, 0, 0, 0}));
}

// A font setting whose record was never written (all zero, no face) holds
// no font: the default stamp font serves, not a font of height 0, which
// GDI measures at its own default size while the page draws it otherwise.
TEST_F(Overlay, AFontRecordWithoutAFaceGivesTheDefaultStampFont) {
    LOGFONTW standard = {};
    ASSERT_TRUE(stamp_LoadDefaultFont(&standard));
    ASSERT_NE(standard.lfHeight, 0);
    LOGFONTW empty = {};
    const LOGFONTW* p = &empty;
    ASSERT_EQ(item_SetValue(304, &dm_, &dd_, ITEMTYPE_REC92, sizeof empty, &p), ITEM_OK);
    LOGFONTW got = ovl_ReadFont(&dm_, &dd_, 304);
    EXPECT_EQ(std::memcmp(&got, &standard, sizeof got), 0);
    LOGFONTW own = Font(u"DejaVu Sans", 12, 450);
    p = &own;
    ASSERT_EQ(item_SetValue(304, &dm_, &dd_, ITEMTYPE_REC92, sizeof own, &p), ITEM_OK);
    got = ovl_ReadFont(&dm_, &dd_, 304);
    EXPECT_EQ(std::memcmp(&got, &own, sizeof got), 0);
}

TEST_F(Overlay, AnnotationTextsOfOnePlaceJoinWithoutAnEmptyHost) {
    Peer page(1200, 900);
    const OVERLAYINFO reply = Reply(1200, 900);
    Set(20, ITEMTYPE_INT16, 150);
    std::vector<BYTE> record(ANNOTATION_INFO_SIZE, 0);
    auto put = [&record](size_t at, const std::u16string& text) {
        std::memcpy(record.data() + at, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    };
    record[ANN_ANY_OFFSET] = 1;
    // user, host, document at the right bottom; page and date at the right
    // middle; the time not printed.
    const WORD codes[6] = {0x303, 0x303, 0x303, 0x302, 0x302, ANN_NOT_PRINTED};
    std::memcpy(record.data() + ANN_CODES_OFFSET, codes, sizeof codes);
    put(ANN_USER_OFFSET, u"alice");
    put(ANN_HOST_OFFSET, u"");
    put(ANN_DOC_OFFSET, u"report");
    record[ANN_PAGE_OFFSET] = 3;
    put(ANN_DATE_OFFSET, u"2026/12/15");
    put(ANN_TIME_OFFSET, u"10:00");
    page.annotation = record;
    ASSERT_EQ(docev_DrawAnnotation(page.dc, &reply, &dm_), 1);
    EXPECT_EQ(page.Codes(),
              (std::vector<int>{DRVESC_GETANNOTATION, DRVESC_ANNOTATION, DRVESC_SETTILEORIGIN,
                                DRVESC_SETTILEORIGIN, DRVESC_ANNOTATION}));
    // Each line's tile origin is its box's place: the area's right edge
    // minus the width of the joined text in the annotation font.
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    ASSERT_EQ(item_GetValue(357, &dm_, &dd_, &type, &size, &value), ITEM_OK);
    ASSERT_EQ(type, ITEMTYPE_REC92);
    LOGFONTW font;
    std::memcpy(&font, reinterpret_cast<const void*>(value), sizeof font);
    font.lfHeight = -MulDiv(font.lfHeight, 150, 72);
    font.lfWidth = -MulDiv(font.lfWidth, 150, 72);
    font.lfEscapement = 0;
    HFONT f = CreateFontIndirectW(&font);
    HGDIOBJ old = SelectObject(page.dc, f);
    auto left = [&page](const std::u16string& line) {
        SIZE s;
        EXPECT_TRUE(GetTextExtentPoint32W(page.dc, line.c_str(), int(line.size()), &s));
        return 1200 - s.cx;
    };
    const LONG first = left(u"alice : report"), second = left(u"3 page : 2026/12/15");
    SelectObject(page.dc, old);
    DeleteObject(f);
    ASSERT_EQ(page.origins.size(), 2u);
    if (font.lfItalic == 0) {
        EXPECT_NEAR(page.origins[0].first, first, 1);
        EXPECT_NEAR(page.origins[1].first, second, 1);
    }

    // Nothing asked for: no escape beyond the record.
    page.sent.clear();
    record[ANN_ANY_OFFSET] = 0;
    page.annotation = record;
    EXPECT_EQ(docev_DrawAnnotation(page.dc, &reply, &dm_), 1);
    EXPECT_EQ(page.Codes(), std::vector<int>{DRVESC_GETANNOTATION});
    // No record: the drawing fails.
    page.annotation.clear();
    EXPECT_EQ(docev_DrawAnnotation(page.dc, &reply, &dm_), -1);
}

// A document printed on the fixture printer's DC, the graphics library
// answering every overlay escape: the escapes the DC was sent and the pages
// GDI started and ended.
class OverlayPrint : public Overlay {
  protected:
    struct Printed {
        int stamps = 0, annotations = 0; // drawings begun and answered
        int started = 0, ended = 0;      // pages
        bool ok = false;
    };
    Printed Print(int pages) {
        Printed out;
        // The stamp text lives in the devmode's extension, which a document
        // takes from the settings the sheet stored, as it stores them.
        const int target = Get(439) == 1 ? XSET_TARGET_USER : XSET_TARGET_PRINTER;
        EXPECT_TRUE(
            xset_Save(printer_, set_, nullptr, target, nullptr, 0, dm_.dmExtension, nullptr, 0));
        HDC printer =
            CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW*>(&dm_));
        EXPECT_NE(printer, nullptr);
        if (!printer) {
            return out;
        }
        vast::gdi::ClearEscapes();
        vast::gdi::RecordEscapes(true);
        vast::gdi::ClearDocumentEvents();
        DOCINFOW info = {sizeof info, u"Overlays", nullptr, nullptr, 0};
        out.ok = StartDocW(printer, &info) > 0;
        for (int n = 0; out.ok && n < pages; ++n) {
            out.ok = StartPage(printer) > 0 && Rectangle(printer, 100, 100, 400, 400) &&
                     EndPage(printer) > 0;
        }
        out.ok = out.ok && EndDoc(printer) > 0;
        vast::gdi::RecordEscapes(false);
        DeleteDC(printer);
        const std::vector<BYTE> begin = {1, 0, 0, 0};
        for (const auto& e : vast::gdi::Escapes()) {
            if (e.input == begin && e.answer > 0) {
                out.stamps += e.escape == DRVESC_WATERMARK;
                out.annotations += e.escape == DRVESC_ANNOTATION;
            }
        }
        vast::gdi::ClearEscapes();
        std::tie(out.started, out.ended) = PageEvents();
        return out;
    }
};

// Whatever the placement, a sheet carries its stamp and its annotation
// once: on the page when its last cell is done, at the end of the document
// on a sheet left partly filled (on a page added to fill its next cell),
// and on each page for a placed stamp.
TEST_F(OverlayPrint, EachSheetCarriesItsStampAndAnnotationOnce) {
    const struct {
        WORD perSheet;
        int pages;
        BYTE onPage;   // 1288: tiled over the sheet, or placed on each page
        BYTE annotate; // 1296: the user's name
        int stamps, annotations, started;
    } cases[] = {
        {1, 2, 1, 1, 2, 2, 2}, {1, 2, 0, 0, 2, 0, 2}, {2, 4, 1, 1, 2, 2, 4},
        {2, 3, 1, 0, 2, 0, 4}, {2, 3, 1, 1, 2, 2, 4},
    };
    SetText(297, u"Draft");
    SetText(299, u"DRAFT");
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.perSheet << "-up, " << c.pages << " pages, on page "
                                          << int(c.onPage) << ", annotated " << int(c.annotate));
        Set(295, ITEMTYPE_UINT16, c.perSheet);
        Set(1288, ITEMTYPE_BYTE, c.onPage);
        Set(1296, ITEMTYPE_BYTE, c.annotate);
        const Printed got = Print(c.pages);
        EXPECT_TRUE(got.ok);
        EXPECT_EQ(got.stamps, c.stamps);
        EXPECT_EQ(got.annotations, c.annotations);
        EXPECT_EQ(got.started, c.started);
        EXPECT_EQ(got.ended, c.started);
    }
}

// --- The text stamp against FreeType ---------------------------------------

TEST_F(Overlay, TextStampInkOverlapsTheTestsOwnLayout) {
    const std::string file = vast::gdi::FontFile("DejaVu Sans");
    if (file.empty()) {
        GTEST_SKIP() << "DejaVu Sans is not installed";
    }
    constexpr int kW = 1200, kH = 900;
    const struct {
        LONG tenths;
        WORD position;
        int tiles; // tile origins sent
    } cases[] = {
        {300, 0x202, 0}, // placed, turned up 30 degrees
        {-450, 0, -1},   // tiled, turned down 45 degrees
        {0, 0x303, 0},
    };
    for (const auto& c : cases) {
        Peer page(kW, kH);
        const OVERLAYINFO reply = Reply(kW, kH);
        const LOGFONTW font = Font(u"DejaVu Sans", 40, c.tenths); // 83 pixels at 150 dpi
        ASSERT_EQ(ovl_DrawTextStamp(page.dc, &reply, 150, c.position, &font, u"DRAFT Qg",
                                    RGB(0, 0, 0), 0, TRUE),
                  1);
        page.Flush();
        if (c.tiles == 0) {
            EXPECT_TRUE(page.origins.empty());
        } else {
            EXPECT_GT(page.origins.size(), 4u);
        }
        const auto drawn = page.SheetInk();
        const auto reference = vast::testing::StampReference(
            file, MulDiv(40, 150, 72), u"DRAFT Qg", c.tenths / 10.0, {kW, kH}, c.position, kW, kH);
        ASSERT_GT(reference.size(), 2000u);
        size_t both = 0;
        for (const auto& p : drawn) {
            both += reference.count(p);
        }
        const double ofReference = double(both) / double(reference.size());
        const double ofDrawn = drawn.empty() ? 0 : double(both) / double(drawn.size());
        EXPECT_GE(ofReference, 0.97) << c.tenths << ": " << both << " of " << reference.size();
        EXPECT_GE(ofDrawn, 0.97) << c.tenths << ": " << both << " of " << drawn.size();
    }
}

TEST_F(Overlay, FramedTextStampDrawsItsFrameAroundTheText) {
    Peer page(800, 400);
    const OVERLAYINFO reply = Reply(800, 400);
    const LOGFONTW font = Font(u"DejaVu Sans", 40, 0);
    for (WORD frame : {WORD(1), WORD(2)}) {
        page.Clear(kWhite);
        ASSERT_EQ(ovl_DrawTextStamp(page.dc, &reply, 150, 0x202, &font, u"DRAFT", RGB(0, 0, 0),
                                    frame, TRUE),
                  1);
        // The frame's left edge: ink on the middle row left of the text.
        int firstInk = -1;
        for (int x = 0; x < 800 && firstInk < 0; ++x) {
            if (page.Pixel(x, 200) != kWhite) {
                firstInk = x;
            }
        }
        HFONT f = nullptr;
        LOGFONTW scaled = font;
        scaled.lfHeight = -MulDiv(40, 150, 72);
        f = CreateFontIndirectW(&scaled);
        HGDIOBJ old = SelectObject(page.dc, f);
        SIZE s;
        GetTextExtentPoint32W(page.dc, u"DRAFT", 5, &s);
        SelectObject(page.dc, old);
        DeleteObject(f);
        const double pen = int(MulDiv(40, 150, 72) * 0.06);
        const double side = frame == 1
                                ? s.cx * 1.2 + pen
                                : std::sqrt(double(s.cx) * s.cx + double(s.cy) * s.cy) + 2 * pen;
        // The pen lies on the frame's line, half a pen inside the box.
        EXPECT_NEAR(firstInk, (800 - side) / 2 + pen / 2, pen / 2 + 1) << frame;
    }
}

} // namespace
