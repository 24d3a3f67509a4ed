// Owner-drawn list items, read back from a memory device context. The
// product's picture lists are drawn as their page asks, on the Basic tab
// over the shipped model: the on/off pictures of collate and binding, the
// state pictures that the model's rules give to conflicting paper sizes and
// sources, the item height and text offsets at 96 and 144 dots an inch,
// the item colours, and what draws nothing. The reference is laid out by
// the test with the platform: the item's rectangle from the combo box, the
// resource icon drawn by DrawIconEx, the text by TextOutW at hand-worked
// offsets. List icons on a right-to-left layout are checked with the
// resource icons (their transparent border found from the icon's own
// pixels), the sheet's picture list and its end directly; swatches and
// icon-callback icons, which no product list has, keep one small test.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "paper_page.h"
#include "ui/sheet/controls.h"
#include "ui/sheet/dispatch.h"
#include "ui/sheet/listedit.h"
#include "ui/sheet/owner_draw.h"
#include "ui/util/dib.h"
#include "ui/util/util.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_gdi.h"

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);

// A memory context over a top-down 32-bit DIB section.
struct Canvas {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    HFONT font = nullptr;
    HGDIOBJ oldFont = nullptr;
    DWORD* bits = nullptr;
    int w, h;
    Canvas(int width, int height, DWORD layout = 0) : w(width), h(height) {
        BITMAPINFO info = {};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        dc = CreateCompatibleDC(nullptr);
        void* p = nullptr;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &p, nullptr, 0);
        bits = static_cast<DWORD*>(p);
        old = SelectObject(dc, bitmap);
        // The dialog font a list's context holds (the stock font draws no text).
        LOGFONTW lf = {};
        lf.lfHeight = -MulDiv(8, GetDeviceCaps(dc, LOGPIXELSY), 72);
        std::memcpy(lf.lfFaceName, u"MS Shell Dlg", sizeof(u"MS Shell Dlg"));
        font = CreateFontIndirectW(&lf);
        oldFont = SelectObject(dc, font);
        SetLayout(dc, layout);
        Fill(kWhite);
    }
    ~Canvas() {
        SelectObject(dc, oldFont);
        DeleteObject(font);
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    void Fill(COLORREF c) {
        HBRUSH b = CreateSolidBrush(c);
        const RECT all = {0, 0, w, h};
        const DWORD layout = GetLayout(dc);
        SetLayout(dc, 0);
        FillRect(dc, &all, b);
        SetLayout(dc, layout);
        DeleteObject(b);
    }
    // The pixel at a device column.
    DWORD At(int x, int y) const { return bits[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFF; }
    std::vector<DWORD> Pixels() const {
        std::vector<DWORD> p(bits, bits + size_t(w) * size_t(h));
        for (DWORD& v : p) {
            v &= 0xFFFFFF;
        }
        return p;
    }
};

DRAWITEMSTRUCT Item(HDC dc, RECT rc, UINT id = 0, UINT action = ODA_DRAWENTIRE, UINT state = 0) {
    DRAWITEMSTRUCT d = {};
    d.CtlType = ODT_LISTBOX;
    d.itemID = id;
    d.itemAction = action;
    d.itemState = state;
    d.hDC = dc;
    d.rcItem = rc;
    return d;
}

// A 32 x 32 icon with a 4-bit colour plane whose picture fills the columns
// [left, 32 - right): the default palette's colours by position, so every
// column differs; the rest transparent.
HICON FourBitIcon(int left, int right) {
    BYTE andBits[32 * 4];
    BYTE xorBits[32 * 16] = {};
    std::memset(andBits, 0xFF, sizeof(andBits));
    for (int y = 0; y < 32; ++y) {
        for (int x = left; x < 32 - right; ++x) {
            andBits[y * 4 + x / 8] &= BYTE(~(0x80 >> (x % 8)));
            const BYTE colour = BYTE(1 + (x * 3 + y) % 15);
            xorBits[y * 16 + x / 2] |= BYTE(x % 2 ? colour : colour << 4);
        }
    }
    return CreateIcon(nullptr, 32, 32, 1, 4, andBits, xorBits);
}

// The icon as drawn over white in a left-to-right context, rows top first.
std::vector<DWORD> Plain(HICON icon, int size = 32) {
    Canvas c(size, size);
    EXPECT_TRUE(DrawIconEx(c.dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
    return c.Pixels();
}

// Fonts and the display's resolution belong to a sandbox.
class OwnerDraw : public vast::testing::SandboxTest {};

// The columns of a 32 x 32 icon that are transparent on either side, found
// from the icon's own pixels: drawn over white and over black, a
// transparent pixel shows each background.
std::pair<int, int> TransparentSides(HICON icon) {
    Canvas white(32, 32), black(32, 32);
    black.Fill(RGB(0, 0, 0));
    DrawIconEx(white.dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
    DrawIconEx(black.dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
    auto clear = [&](int x) {
        for (int y = 0; y < 32; ++y) {
            if (white.At(x, y) != 0xFFFFFF || black.At(x, y) != 0) {
                return false;
            }
        }
        return true;
    };
    int left = 0, right = 0;
    while (left < 32 && clear(left)) {
        ++left;
    }
    while (right < 32 && clear(31 - right)) {
        ++right;
    }
    return {left, right};
}

// A list icon drawn right to left: logical column x of the context lies at
// device column 39 - x of a 40-column canvas, and the context shows it
// mirrored, so the icon drawn there must be the test's own flip of its
// picture between its borders (a transparent border of 16, else 8 columns,
// stays on its side); `name` says which icon.
void ExpectMirrored(HICON icon, const std::string& name) {
    const auto [clearLeft, clearRight] = TransparentSides(icon);
    const int left = clearLeft >= 16 ? 16 : clearLeft >= 8 ? 8 : 0;
    const int right = clearRight >= 16 ? 16 : clearRight >= 8 ? 8 : 0;
    const std::vector<DWORD> plain = Plain(icon);
    Canvas rtl(40, 32, LAYOUT_RTL);
    ASSERT_TRUE(ui_DrawIconRtl(rtl.dc, 0, 0, icon)) << name;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const int source = x >= left && x < 32 - right ? left + (32 - right - 1) - x : x;
            ASSERT_EQ(rtl.At(39 - x, y), plain[size_t(y) * 32 + size_t(source)])
                << name << " at " << x << "," << y;
        }
    }
}

// Borders no resource icon has: 8 columns on either side, a border on the
// left, and 7 columns, which are no border (the whole icon turns).
TEST_F(OwnerDraw, MirroredIconsWithOtherBorders) {
    const struct {
        const char* name;
        int left, right;
    } cases[] = {{"8 columns right", 0, 8}, {"16 columns left", 16, 0},
                 {"8 on each side", 8, 8},  {"7 columns right", 0, 7}};
    for (const auto& c : cases) {
        HICON icon = FourBitIcon(c.left, c.right);
        ASSERT_NE(icon, nullptr) << c.name;
        ExpectMirrored(icon, c.name);
        DestroyIcon(icon);
    }
}

TEST_F(OwnerDraw, OtherIconsAndLeftToRightContextsDrawTheIconItself) {
    // A 16 x 16 icon and a 32 x 32 one of 8 bits, right to left; the list
    // icon left to right.
    BYTE andBits[32 * 4] = {};
    std::vector<BYTE> xor8(32 * 32), xor16(16 * 16 / 2);
    for (size_t i = 0; i < xor8.size(); ++i) {
        xor8[i] = BYTE(i % 19);
    }
    for (size_t i = 0; i < xor16.size(); ++i) {
        xor16[i] = BYTE(i * 7);
    }
    HICON eight = CreateIcon(nullptr, 32, 32, 1, 8, andBits, xor8.data());
    HICON small = CreateIcon(nullptr, 16, 16, 1, 4, andBits, xor16.data());
    HICON list = FourBitIcon(0, 16);
    struct Case {
        HICON icon;
        int size;
        DWORD layout;
    };
    for (const Case& c : {Case{eight, 32, LAYOUT_RTL}, Case{small, 16, LAYOUT_RTL},
                          Case{list, 32, 0}}) {
        ASSERT_NE(c.icon, nullptr);
        Canvas ours(c.size, c.size, c.layout), theirs(c.size, c.size, c.layout);
        ASSERT_TRUE(ui_DrawIconRtl(ours.dc, 0, 0, c.icon));
        ASSERT_TRUE(DrawIconEx(theirs.dc, 0, 0, c.icon, 0, 0, 0, nullptr, DI_NORMAL));
        EXPECT_EQ(ours.Pixels(), theirs.Pixels()) << c.size << " " << c.layout;
    }
    for (HICON i : {eight, small, list}) {
        DestroyIcon(i);
    }
}

// Swatches and icon-callback icons, which no product list draws: the
// swatch is a font-high square, an icon callback's icon moves the text 27
// pixels further at 96 dots an inch.
TEST_F(OwnerDraw, SwatchAndCallbackIconOffsetsFollowTheResolution) {
    struct Case {
        int dpi;
        BYTE listFlags, pictureFlags;
        int textX; // at that resolution
    };
    const Case cases[] = {
        {96, 0, 1, 20},      {144, 0, 1, 30},       // swatches
        {96, 0, 2, 4 + 27},  {144, 0, 2, 6 + 41},   // an icon callback's icon (40.5 rounds up)
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(vast::testing::SetDisplayDpi(c.dpi));
        MEASUREITEMSTRUCT measure = {};
        page_OnMeasureItem(nullptr, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&measure), 0,
                           nullptr);
        EXPECT_EQ(measure.itemHeight, UINT(c.dpi == 96 ? 15 : 23)) << c.dpi; // MulDiv rounds 22.5 up

        const int height = int(measure.itemHeight);
        const RECT rc = {0, 0, 120, height};
        Canvas ours(120, height), expected(120, height);
        const LISTFMT format = {LIST_MODE_VALUES, 0, c.listFlags, c.pictureFlags, nullptr, nullptr,
                                nullptr};
        DRAWITEMSTRUCT draw = Item(ours.dc, rc);
        ASSERT_TRUE(ctl_DrawListItem(nullptr, nullptr, &format, &draw, FALSE, nullptr, u"Wx",
                                     c.pictureFlags & 1 ? RGB(0, 0, 255) : 0));
        // The oracle: the window colour, the swatch where one is drawn, the
        // text at its offset, centred by the font's height.
        expected.Fill(GetSysColor(COLOR_WINDOW));
        TEXTMETRICA tm = {};
        ASSERT_TRUE(GetTextMetricsA(expected.dc, &tm));
        if (c.pictureFlags & 1) {
            HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
            HGDIOBJ oldBrush = SelectObject(expected.dc, blue);
            const int top = (height - int(tm.tmHeight)) / 2;
            Rectangle(expected.dc, 0, top, int(tm.tmHeight), top + int(tm.tmHeight));
            SelectObject(expected.dc, oldBrush);
            DeleteObject(blue);
        }
        SetBkMode(expected.dc, TRANSPARENT);
        SetTextColor(expected.dc, GetSysColor(COLOR_WINDOWTEXT));
        TextOutW(expected.dc, c.textX, (height - int(tm.tmHeight)) / 2, u"Wx", 2);
        const std::vector<DWORD> got = ours.Pixels(), want = expected.Pixels();
        size_t first = 0;
        while (first < got.size() && got[first] == want[first]) {
            ++first;
        }
        EXPECT_EQ(first, got.size()) << c.dpi << " flags " << int(c.listFlags) << "/"
                                     << int(c.pictureFlags) << " first difference at "
                                     << first % 120 << "," << first / 120;
    }
}

// ---- the Basic tab's picture lists on the shipped model ----

constexpr LONG kMainPage = 1;
constexpr LONG kPaperSize = 1006, kPaperSource = 1007, kCollate = 1014, kDuplex = 1017,
               kBinding = 1021;

DWORD Rgb(COLORREF c) {
    return DWORD(GetRValue(c)) << 16 | DWORD(GetGValue(c)) << 8 | GetBValue(c);
}

HICON ResourceIcon(WORD id) {
    return LoadIconW(ui_GetResourceModule(), MAKEINTRESOURCEW(id));
}

// An item as it should look: its background, the icon (when one) drawn by
// the platform at the item's corner, the text at `textX`, centred by the
// font's height, in the given colours.
void Expected(const Canvas& canvas, const RECT& rc, HICON icon, const std::u16string& text,
              int textX, int back = COLOR_WINDOW, int fore = COLOR_WINDOWTEXT) {
    HBRUSH b = CreateSolidBrush(GetSysColor(back));
    FillRect(canvas.dc, &rc, b);
    DeleteObject(b);
    if (icon) {
        DrawIconEx(canvas.dc, rc.left, rc.top, icon, 0, 0, 0, nullptr, DI_NORMAL);
    }
    TEXTMETRICA tm = {};
    GetTextMetricsA(canvas.dc, &tm);
    SetBkMode(canvas.dc, TRANSPARENT);
    SetTextColor(canvas.dc, GetSysColor(fore));
    TextOutW(canvas.dc, textX, rc.top + (rc.bottom - rc.top - int(tm.tmHeight)) / 2, text.c_str(),
             int(text.size()));
}

// Where two pictures first differ, "" when they do not.
std::string FirstDifference(const Canvas& got, const Canvas& want) {
    const std::vector<DWORD> a = got.Pixels(), b = want.Pixels();
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            return "first difference at " + std::to_string(i % size_t(got.w)) + "," +
                   std::to_string(i / size_t(got.w));
        }
    }
    return "";
}

class ShippedPictureList : public vast::testing::PaperPageTest {
  protected:
    std::u16string ItemText(LONG id, UINT item) const {
        WCHAR text[128] = {};
        SendDlgItemMessageW(page, int(id), CB_GETLBTEXT, item, reinterpret_cast<LPARAM>(text));
        return text;
    }
    // The rectangle a combo box gives its list items: its client width by
    // its item height.
    RECT ItemRect(LONG id) const {
        HWND combo = GetDlgItem(page, int(id));
        RECT client = {};
        GetClientRect(combo, &client);
        const LRESULT height = SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0);
        return {0, 0, client.right, LONG(height)};
    }
    // Draws item `item` of a combo box into the canvas as the combo box
    // asks its page.
    void DrawItem(const Canvas& canvas, LONG id, UINT item, UINT state = 0,
                  UINT action = ODA_DRAWENTIRE) {
        DRAWITEMSTRUCT draw = {};
        draw.CtlType = ODT_COMBOBOX;
        draw.CtlID = UINT(id);
        draw.itemID = item;
        draw.itemAction = action;
        draw.itemState = state;
        draw.hwndItem = GetDlgItem(page, int(id));
        draw.hDC = canvas.dc;
        draw.rcItem = ItemRect(id);
        draw.itemData = ULONG_PTR(SendMessageW(draw.hwndItem, CB_GETITEMDATA, item, 0));
        SendMessageW(page, WM_DRAWITEM, WPARAM(id), reinterpret_cast<LPARAM>(&draw));
    }
    // Each item of a list drawn against its reference with the icon given.
    void ExpectItems(LONG id, const std::vector<std::u16string>& texts,
                     const std::vector<WORD>& icons) {
        ASSERT_EQ(SendDlgItemMessageW(page, int(id), CB_GETCOUNT, 0, 0), LRESULT(texts.size()));
        const RECT rc = ItemRect(id);
        for (UINT item = 0; item < texts.size(); ++item) {
            SCOPED_TRACE(testing::Message() << id << " item " << item);
            EXPECT_EQ(ItemText(id, item), texts[item]);
            Canvas ours(int(rc.right), 32), expected(int(rc.right), 32);
            DrawItem(ours, id, item);
            Expected(expected, rc, icons[item] ? ResourceIcon(icons[item]) : nullptr, texts[item],
                     20);
            EXPECT_EQ(FirstDifference(ours, expected), "");
        }
    }
};

// The lists' own icons (on, off, warning, stop: 32 x 32 with 16 colours,
// each with a transparent border of at least 16 columns on its right).
TEST_F(ShippedPictureList, MirroredListIconsKeepTheirBorderOnItsSide) {
    for (WORD id : {OD_ICON_OFF, OD_ICON_ON, OD_ICON_STATE_WARN, OD_ICON_STATE_STOP}) {
        HICON icon = LoadIconW(ui_GetResourceModule(), MAKEINTRESOURCEW(id));
        ASSERT_NE(icon, nullptr) << id;
        EXPECT_GE(TransparentSides(icon).second, 16) << id;
        ExpectMirrored(icon, std::to_string(id));
    }
}

// Collate (Off 0, On 1) and binding (None 0, Left 1) show the off and on
// pictures by their values; the text stands 20 pixels in.
TEST_F(ShippedPictureList, CollateAndBindingShowTheirValuesOnOffPicture) {
    ASSERT_NE(Open(kMainPage), nullptr);
    EXPECT_EQ(ItemRect(kCollate).bottom, 15); // the item height at 96 dots an inch
    ExpectItems(kCollate, {u"Off", u"On"}, {OD_ICON_OFF, OD_ICON_ON});
    ExpectItems(kBinding, {u"None", u"Left"}, {OD_ICON_OFF, OD_ICON_ON});
}

// The model's rules that A3 and Legal cannot come from the bypass tray
// (result kind 3, the low byte of their flags) mark the values they forbid
// with the stop picture of value state 3: the bypass tray while the paper
// is A3, A3 and Legal while the paper comes from the bypass tray; nothing
// conflicts on A4 from Auto Select. The user-defined size names the
// model's default custom size, 2100 by 2970 tenths of a millimetre.
TEST_F(ShippedPictureList, ConflictingValuesShowTheStopPicture) {
    const std::vector<std::u16string> sources = {u"Auto Select", u"Tray 1", u"Tray 2",
                                                 u"Bypass Tray"};
    const std::vector<std::u16string> papers = {u"A4", u"Letter", u"A3", u"Legal",
                                                u"User Defined Size (210 x 297 mm)"};
    const WORD stop = OD_ICON_STATE_STOP;
    ASSERT_NE(Open(kMainPage), nullptr);
    ExpectItems(kPaperSource, sources, {0, 0, 0, 0});
    {
        SCOPED_TRACE("A3");
        Close();
        Set(8, 2, 8);
        ASSERT_NE(Open(kMainPage), nullptr);
        ExpectItems(kPaperSource, sources, {0, 0, 0, stop});
    }
    {
        SCOPED_TRACE("A4 from the bypass tray");
        Close();
        Set(8, 2, 9);
        Set(13, 2, 4);
        ASSERT_NE(Open(kMainPage), nullptr);
        std::vector<std::u16string> first(papers.begin(), papers.end());
        std::vector<WORD> icons = {0, 0, stop, stop, 0};
        const LRESULT count = SendDlgItemMessageW(page, kPaperSize, CB_GETCOUNT, 0, 0);
        ASSERT_GE(count, 5);
        // The user papers after the first five have no conflict either.
        for (LRESULT i = 5; i < count; ++i) {
            first.push_back(ItemText(kPaperSize, UINT(i)));
            icons.push_back(0);
        }
        ExpectItems(kPaperSize, first, icons);
    }
}

// Each value state shows its picture: 2 and 10 to 13 the warning, 3 and 5
// the stop sign, others none (two-sided printing's second value, Long
// edge).
TEST_F(ShippedPictureList, ValueStatesChooseTheirPicture) {
    ASSERT_NE(Open(kMainPage), nullptr);
    const struct {
        WORD state;
        WORD icon;
    } cases[] = {{2, OD_ICON_STATE_WARN}, {10, OD_ICON_STATE_WARN}, {13, OD_ICON_STATE_WARN},
                 {3, OD_ICON_STATE_STOP},  {5, OD_ICON_STATE_STOP},  {0, 0},
                 {4, 0},                   {9, 0},                   {14, 0}};
    const RECT rc = ItemRect(kDuplex);
    for (const auto& c : cases) {
        ASSERT_TRUE(ctl_SetValueState(page, 16, 1, c.state));
        Canvas ours(int(rc.right), 32), expected(int(rc.right), 32);
        DrawItem(ours, kDuplex, 1);
        Expected(expected, rc, c.icon ? ResourceIcon(c.icon) : nullptr, u"Long edge", 20);
        EXPECT_EQ(FirstDifference(ours, expected), "") << c.state;
    }
    // With Off removed (state 1) the list's first item is Long edge, and it
    // carries Long edge's picture, not Off's.
    PAGECTX context = {};
    ASSERT_TRUE(pctx_Init(&context, page, index_, class_));
    ASSERT_TRUE(ctl_SetValueState(page, 16, 0, 1));
    ASSERT_TRUE(ctl_SetValueState(page, 16, 1, 3));
    ASSERT_TRUE(ctl_SetValueState(page, 16, 2, 0));
    const CTRLINFO* duplex = Record(kDuplex);
    ASSERT_TRUE(ctl_ListRefill(&context, duplex, static_cast<const LISTFMT*>(duplex->extra)));
    ASSERT_EQ(ItemText(kDuplex, 0), u"Long edge");
    for (UINT item : {0u, 1u}) {
        Canvas ours(int(rc.right), 32), expected(int(rc.right), 32);
        DrawItem(ours, kDuplex, item);
        Expected(expected, rc, item == 0 ? ResourceIcon(OD_ICON_STATE_STOP) : nullptr,
                 item == 0 ? u"Long edge" : u"Short edge", 20);
        EXPECT_EQ(FirstDifference(ours, expected), "") << item;
    }
}

// At 144 dots an inch the items are 23 pixels high (15 scaled, 22.5 rounded
// up) and the text stands 30 pixels in; the icon keeps its size.
TEST_F(ShippedPictureList, ItemHeightAndTextOffsetFollowTheResolution) {
    ASSERT_TRUE(vast::testing::SetDisplayDpi(144));
    ASSERT_NE(Open(kMainPage), nullptr);
    const RECT rc = ItemRect(kCollate);
    EXPECT_EQ(rc.bottom, 23);
    for (UINT item : {0u, 1u}) {
        Canvas ours(int(rc.right), 32), expected(int(rc.right), 32);
        DrawItem(ours, kCollate, item);
        Expected(expected, rc, ResourceIcon(item ? OD_ICON_ON : OD_ICON_OFF), item ? u"On" : u"Off",
                 30);
        EXPECT_EQ(FirstDifference(ours, expected), "") << item;
    }
    ASSERT_TRUE(vast::testing::SetDisplayDpi(96));
}

// A selected item is drawn in the highlight colours; a disabled combo box's
// item on the button face in grey. Item -1 and a focus-only action leave
// the context as it was.
TEST_F(ShippedPictureList, ItemColoursAndWhatDrawsNothing) {
    ASSERT_NE(Open(kMainPage), nullptr);
    const RECT rc = ItemRect(kCollate);
    const struct {
        UINT state;
        int back, fore;
    } cases[] = {{0, COLOR_WINDOW, COLOR_WINDOWTEXT},
                 {ODS_SELECTED, COLOR_HIGHLIGHT, COLOR_HIGHLIGHTTEXT},
                 {ODS_DISABLED, COLOR_BTNFACE, COLOR_GRAYTEXT},
                 {ODS_DISABLED | ODS_SELECTED, COLOR_BTNFACE, COLOR_GRAYTEXT}};
    for (const auto& c : cases) {
        Canvas ours(int(rc.right), 32), expected(int(rc.right), 32);
        DrawItem(ours, kCollate, 1, c.state, ODA_SELECT);
        Expected(expected, rc, ResourceIcon(OD_ICON_ON), u"On", 20, c.back, c.fore);
        EXPECT_EQ(FirstDifference(ours, expected), "") << c.state;
        EXPECT_EQ(ours.At(25, 2), Rgb(GetSysColor(c.back))) << c.state;
    }
    for (const auto& [item, action] : {std::pair<UINT, UINT>{UINT(-1), ODA_DRAWENTIRE},
                                       std::pair<UINT, UINT>{0u, ODA_FOCUS}}) {
        Canvas canvas(int(rc.right), 32);
        const std::vector<DWORD> before = canvas.Pixels();
        DrawItem(canvas, kCollate, item, 0, action);
        EXPECT_EQ(canvas.Pixels(), before) << action;
    }
}

// The sheet's list of double-buffered pictures: one record per control, a
// record added again replacing the first (its objects deleted), each freed
// with its control or at the sheet's end.
TEST_F(ShippedPictureList, PictureListKeepsOneRecordPerControlAndFreesItsObjects) {
    ASSERT_NE(Open(kMainPage), nullptr);
    HWND control = GetDlgItem(page, kCollate);
    const auto before = vast::testing::OpenGdiCounts();
    auto make = [](HDC* dc, HBITMAP* bitmap) {
        *dc = CreateCompatibleDC(nullptr);
        *bitmap = CreateCompatibleBitmap(*dc, 4, 4);
        SelectObject(*dc, *bitmap);
    };
    HDC dc1, dc2;
    HBITMAP bm1, bm2;
    make(&dc1, &bm1);
    make(&dc2, &bm2);
    EXPECT_EQ(uis_FindPicture(control), nullptr);
    ASSERT_TRUE(uis_AddPicture(control, dc1, bm1, 1, 0));
    ASSERT_TRUE(uis_AddPicture(control, dc2, bm2, 0, 1)); // replaces, the first pair deleted
    PICENTRY* entry = uis_FindPicture(control);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->controlId, kCollate);
    EXPECT_EQ(entry->dc, dc2);
    EXPECT_EQ(entry->values[0], 0u);
    EXPECT_EQ(entry->values[1], 1u);
    EXPECT_EQ(GetObjectType(bm1), 0u);
    EXPECT_TRUE(uis_DeletePicture(&ui, kCollate));
    EXPECT_FALSE(uis_DeletePicture(&ui, kCollate));
    EXPECT_EQ(vast::testing::OpenGdiCounts(), before);
    // What the sheet still holds at its end goes with it.
    make(&dc1, &bm1);
    ASSERT_TRUE(uis_AddPicture(control, dc1, bm1, 0, 0));
    uis_FreePictures(&ui);
    EXPECT_EQ(ui.pictures, nullptr);
    EXPECT_EQ(vast::testing::OpenGdiCounts(), before);
}

} // namespace

namespace {

TEST_F(OwnerDraw, TheSheetsEndDeletesEveryPictureItHolds) {
    const auto before = vast::testing::OpenGdiCounts();
    UISTATE* ui = uis_Create(nullptr, 0, u"P", nullptr);
    ASSERT_NE(ui, nullptr);
    for (LONG id : {1187L, 1310L}) {
        auto* entry = static_cast<PICENTRY*>(GlobalAlloc(GPTR, sizeof(PICENTRY)));
        ASSERT_NE(entry, nullptr);
        entry->controlId = id;
        entry->dc = CreateCompatibleDC(nullptr);
        entry->bitmap = CreateCompatibleBitmap(entry->dc, 8, 8);
        SelectObject(entry->dc, entry->bitmap);
        entry->next = static_cast<PICENTRY*>(ui->pictures);
        ui->pictures = entry;
    }
    EXPECT_NE(vast::testing::OpenGdiCounts(), before);
    uis_Free(&ui);
    EXPECT_EQ(vast::testing::OpenGdiCounts(), before);
}

} // namespace
