// Owner-drawn list items, read back from a memory device context: the item
// height and the text offsets at 96 and 144 dots an inch (against the text
// drawn where it belongs), list icons on a right-to-left layout (a 32 x 32
// icon with a 4-bit colour plane drawn as the test's own flip of its
// picture, a transparent border of 8 or 16 columns kept on its side; other
// icons as they are), the on/off and value-state pictures of lists of
// values and of settings drawn through their handler, item -1 drawing
// nothing, and the sheet's picture list and its end.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <type_traits>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "../../platform/tests/dialog_bytes.h"
#include "paper_page.h"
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

TEST_F(OwnerDraw, MirroredListIconsKeepTheirBorderOnItsSide) {
    struct Case {
        const char* name;
        int left, right; // the fixture's own transparent borders
    };
    const Case cases[] = {
        {"no border", 0, 0},          {"16 columns right", 0, 16}, {"8 columns right", 0, 8},
        {"16 columns left", 16, 0},   {"8 columns left", 8, 0},    {"8 on each side", 8, 8},
        {"7 columns right", 0, 7}, // no 8-column border: the whole icon turns
    };
    for (const Case& c : cases) {
        HICON icon = FourBitIcon(c.left, c.right);
        ASSERT_NE(icon, nullptr) << c.name;
        const std::vector<DWORD> plain = Plain(icon);
        const int left = c.left >= 16 ? 16 : c.left >= 8 ? 8 : 0;
        const int right = c.right >= 16 ? 16 : c.right >= 8 ? 8 : 0;
        Canvas rtl(40, 32, LAYOUT_RTL);
        ASSERT_TRUE(ui_DrawIconRtl(rtl.dc, 0, 0, icon)) << c.name;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                // Logical column x of a right-to-left context lies at device
                // column 39 - x; the context shows it mirrored, so the icon
                // drawn there is our flip between the borders.
                const int source = x >= left && x < 32 - right ? left + (32 - right - 1) - x : x;
                ASSERT_EQ(rtl.At(39 - x, y), plain[size_t(y) * 32 + size_t(source)])
                    << c.name << " at " << x << "," << y;
            }
        }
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

TEST_F(OwnerDraw, ItemHeightAndTextOffsetsFollowTheResolution) {
    struct Case {
        int dpi;
        BYTE listFlags, pictureFlags;
        int textX; // at that resolution
    };
    const Case cases[] = {
        {96, 0, 0, 4},       {144, 0, 0, 6},
        {96, 0, 1, 20},      {144, 0, 1, 30},       // swatches
        {96, 2, 0, 20},      {144, 2, 0, 30},       // on/off pictures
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

TEST_F(OwnerDraw, ItemColoursAndWhatDrawsNothing) {
    const LISTFMT plain = {LIST_MODE_VALUES, 0, 0, 0, nullptr, nullptr, nullptr};
    const RECT rc = {0, 0, 30, 15};
    struct Case {
        UINT state;
        BOOL combo;
        int background;
    };
    for (const Case& c : {Case{0, FALSE, COLOR_WINDOW}, Case{ODS_SELECTED, FALSE, COLOR_HIGHLIGHT},
                          Case{ODS_DISABLED, FALSE, COLOR_WINDOW},
                          Case{ODS_DISABLED | ODS_SELECTED, TRUE, COLOR_BTNFACE}}) {
        Canvas canvas(30, 15);
        DRAWITEMSTRUCT draw = Item(canvas.dc, rc, 0, ODA_SELECT, c.state);
        ASSERT_TRUE(ctl_DrawListItem(nullptr, nullptr, &plain, &draw, c.combo, nullptr, u"", 0));
        const COLORREF want = GetSysColor(c.background);
        EXPECT_EQ(canvas.At(10, 7), DWORD(GetRValue(want)) << 16 | DWORD(GetGValue(want)) << 8 |
                                        GetBValue(want))
            << c.state;
    }
    // Item -1 and a focus-only action leave the context as it was.
    for (DRAWITEMSTRUCT draw : {Item(nullptr, rc, UINT(-1)), Item(nullptr, rc, 0, ODA_FOCUS)}) {
        Canvas canvas(30, 15);
        draw.hDC = canvas.dc;
        const std::vector<DWORD> before = canvas.Pixels();
        EXPECT_FALSE(ctl_DrawListItem(nullptr, nullptr, &plain, &draw, FALSE, nullptr, u"x", 0));
        PAGECTX context = {};
        CTRLINFO record = {1, 0, nullptr, 2, nullptr, &plain, CTL_ID_NONE, -3, nullptr};
        EXPECT_FALSE(ctl_DrawOwnerItem(&context, &record, &plain, &draw));
        EXPECT_EQ(canvas.Pixels(), before);
    }
}

// ---- through a page's list ----

constexpr LONG kModal = 7;
constexpr WORD kTemplate = 9012;
constexpr LONG kSwitchList = 2101, kSettingsList = 2102;
const DWORD kFinisher[] = {4101 | (1u << 16)};
const DWORD kThree[] = {13 | (1u << 16), 16 | (1u << 16), 4101 | (1u << 16)};
// On/off pictures: list flag 2 with the picture flags read as one word.
const LISTFMT kOnOff = {LIST_MODE_VALUES, 0, LIST_APPEND_VALUE, 0, nullptr, nullptr, nullptr};
// A list of settings with on/off pictures: each setting's current value.
const LISTFMT kSettingsOnOff = {LIST_MODE_SETTINGS, 0, LIST_NAME | LIST_APPEND_VALUE, 0, nullptr,
                                nullptr, nullptr};
const CTRLINFO kRecords[] = {
    {kSwitchList, 1, kFinisher, 2, ctl_ListProc, &kOnOff, CTL_ID_NONE, -3, nullptr},
    {kSettingsList, 3, kThree, 2, ctl_ListProc, &kSettingsOnOff, CTL_ID_NONE, -3, nullptr},
};
constexpr DWORD kRecordCount = sizeof(kRecords) / sizeof(kRecords[0]);

INT_PTR CALLBACK ModalProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return page_RunDialogProc(h, m, w, l, kModal, PAGE_CLASS_MODAL);
}

// The item as it should look: the window colour, the icon (when one)
// at the item's corner, the item's text (of a list box or a combo box) at
// 20 pixels, centred.
void Expected(const Canvas& canvas, const RECT& rc, HICON icon, HWND list, UINT item) {
    HBRUSH b = CreateSolidBrush(GetSysColor(COLOR_WINDOW));
    FillRect(canvas.dc, &rc, b);
    DeleteObject(b);
    if (icon) {
        DrawIconEx(canvas.dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
    }
    WCHAR text[64] = {};
    WCHAR kind[16] = {};
    GetClassNameW(list, kind, 16);
    const bool combo = std::u16string(kind) == u"ComboBox";
    SendMessageW(list, combo ? CB_GETLBTEXT : LB_GETTEXT, item, reinterpret_cast<LPARAM>(text));
    TEXTMETRICA tm = {};
    GetTextMetricsA(canvas.dc, &tm);
    SetBkMode(canvas.dc, TRANSPARENT);
    SetTextColor(canvas.dc, GetSysColor(COLOR_WINDOWTEXT));
    TextOutW(canvas.dc, 20, (rc.bottom - int(tm.tmHeight)) / 2, text, lstrlenW(text));
}

class OwnerDrawnList : public vast::testing::SettingsTest {
  protected:
    std::string Model() const override { return "LISTEDIT"; }
    std::u16string DataFile() const override { return u"LISTEDIT.DDD"; }
    void SetUp() override {
        SettingsTest::SetUp();
        const DWORD style = kChild | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS;
        const std::vector<BYTE> bytes = Template({{kList, style, kSwitchList, 5, 5, 100, 60, u""},
                                                  {kList, style, kSettingsList, 5, 70, 100, 60, u""}});
        std::ofstream(HostFile("c/drv/vastres.vrb.5." + std::to_string(kTemplate) + ".bin"),
                      std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        table_.optionCache = ui_ListCreate();
        controls_ = PAGECTLS{kRecords, kRecordCount, 0, nullptr, nullptr, 0};
        table_.slots[kModal] = &controls_;
        vast::testing::BindSheet(ui_, table_, sheet_, lists_, set_, printer_, &dm_, &dd_);
        lists_.runtime = ui_ListCreate();
        lists_.items = ui_ListCreate();
        for (UILIST*& list : sheet_.scratch) {
            list = ui_ListCreate();
        }
        page_ = CreateDialogParamW(ui_GetResourceModule(), MAKEINTRESOURCEW(kTemplate), nullptr,
                                   ModalProc, reinterpret_cast<LPARAM>(&sheet_));
    }
    void TearDown() override {
        if (page_) {
            page_ReleaseCaches(page_, kRecords, kRecordCount);
            DestroyWindow(page_);
        }
        for (UILIST*& list : sheet_.scratch) {
            ui_ListFree(&list);
        }
        ui_ListFree(&lists_.runtime);
        ui_ListFree(&lists_.items);
        ui_ListFree(&table_.optionCache);
        SettingsTest::TearDown();
    }
    // Activates the page (the list fills and loads its pictures): the list.
    HWND Activate() {
        PSHNOTIFY n = {};
        n.hdr.code = PSN_SETACTIVE;
        SendMessageW(page_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
        HWND list = GetDlgItem(page_, kSwitchList);
        EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 2);
        return list;
    }
    using SheetLists = std::remove_pointer_t<decltype(SHEETCTX::lists)>;
    PAGETABLE table_ = {};
    PAGECTLS controls_ = {};
    UISTATE ui_ = {};
    SheetLists lists_ = {};
    SHEETCTX sheet_ = {};
    HWND page_ = nullptr;
};

TEST_F(OwnerDrawnList, OnOffItemsShowTheirValuesIcon) {
    ASSERT_NE(page_, nullptr);
    HWND list = Activate();
    HICON off = LoadIconW(ui_GetResourceModule(), MAKEINTRESOURCEW(OD_ICON_OFF));
    HICON on = LoadIconW(ui_GetResourceModule(), MAKEINTRESOURCEW(OD_ICON_ON));
    ASSERT_NE(off, nullptr);
    ASSERT_NE(on, nullptr);
    for (UINT item : {0u, 1u}) {
        Canvas ours(100, 32), expected(100, 32);
        const RECT rc = {0, 0, 100, 15};
        DRAWITEMSTRUCT draw = Item(ours.dc, rc, item);
        draw.CtlID = UINT(kSwitchList);
        draw.hwndItem = list;
        SendMessageW(page_, WM_DRAWITEM, kSwitchList, reinterpret_cast<LPARAM>(&draw));
        Expected(expected, rc, item == 0 ? off : on, list, item);
        EXPECT_EQ(ours.Pixels(), expected.Pixels()) << item;
        // The icon's transparent part, between its picture and the text,
        // leaves the item's background alone.
        const COLORREF window = GetSysColor(COLOR_WINDOW);
        for (int x = 16; x < 19; ++x) {
            for (int y = 0; y < 15; ++y) {
                ASSERT_EQ(ours.At(x, y), DWORD(GetRValue(window)) << 16 |
                                             DWORD(GetGValue(window)) << 8 | GetBValue(window))
                    << x << "," << y;
            }
        }
    }
}

TEST_F(OwnerDrawnList, AListOfSettingsShowsEachSettingsValue) {
    ASSERT_NE(page_, nullptr);
    HICON off = LoadIconW(ui_GetResourceModule(), MAKEINTRESOURCEW(OD_ICON_OFF));
    HICON on = LoadIconW(ui_GetResourceModule(), MAKEINTRESOURCEW(OD_ICON_ON));
    for (DWORD finisher : {0u, 1u}) {
        Set(4101, 8, finisher);
        ASSERT_TRUE(page_ReloadValues(page_, kRecords, kRecordCount));
        Activate();
        HWND list = GetDlgItem(page_, kSettingsList);
        ASSERT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 3);
        Canvas ours(100, 32), expected(100, 32);
        const RECT rc = {0, 0, 100, 15};
        DRAWITEMSTRUCT draw = Item(ours.dc, rc, 2); // the finisher
        draw.hwndItem = list;
        SendMessageW(page_, WM_DRAWITEM, kSettingsList, reinterpret_cast<LPARAM>(&draw));
        Expected(expected, rc, finisher ? on : off, list, 2);
        EXPECT_EQ(ours.Pixels(), expected.Pixels()) << finisher;
    }
}

TEST_F(OwnerDrawnList, ValueStatePicturesFollowEachValuesState) {
    ASSERT_NE(page_, nullptr);
    HWND list = Activate();
    PAGECTX context = {};
    ASSERT_TRUE(pctx_Init(&context, page_, kModal, PAGE_CLASS_MODAL));
    // Value-state pictures: list flag 4 with the picture flags read as one word.
    const LISTFMT states = {LIST_MODE_VALUES, 0, LIST_ALWAYS_REFILL, 0, nullptr, nullptr, nullptr};
    struct Case {
        WORD state;
        WORD icon; // 0: none
    };
    const Case cases[] = {{2, OD_ICON_STATE_WARN}, {12, OD_ICON_STATE_WARN},
                          {3, OD_ICON_STATE_STOP}, {5, OD_ICON_STATE_STOP}, {0, 0}, {4, 0}};
    for (const Case& c : cases) {
        ASSERT_TRUE(ctl_SetValueState(page_, 4101, 1, c.state));
        Canvas ours(100, 32), expected(100, 32);
        const RECT rc = {0, 0, 100, 15};
        DRAWITEMSTRUCT draw = Item(ours.dc, rc, 1);
        draw.hwndItem = list;
        ASSERT_TRUE(ctl_DrawOwnerItem(&context, &kRecords[0], &states, &draw));
        Expected(expected, rc,
                 c.icon ? LoadIconW(ui_GetResourceModule(), MAKEINTRESOURCEW(c.icon)) : nullptr,
                 list, 1);
        EXPECT_EQ(ours.Pixels(), expected.Pixels()) << c.state;
    }
}

TEST_F(OwnerDrawnList, PictureListKeepsOneRecordPerControlAndFreesItsObjects) {
    ASSERT_NE(page_, nullptr);
    HWND control = GetDlgItem(page_, kSwitchList);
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
    EXPECT_EQ(entry->controlId, kSwitchList);
    EXPECT_EQ(entry->dc, dc2);
    EXPECT_EQ(entry->values[0], 0u);
    EXPECT_EQ(entry->values[1], 1u);
    EXPECT_EQ(entry->next, nullptr);
    EXPECT_EQ(GetObjectType(bm1), 0u);
    EXPECT_TRUE(uis_DeletePicture(&ui_, kSwitchList));
    EXPECT_FALSE(uis_DeletePicture(&ui_, kSwitchList));
    EXPECT_EQ(vast::testing::OpenGdiCounts(), before);
    // What the sheet still holds at its end goes with it.
    make(&dc1, &bm1);
    ASSERT_TRUE(uis_AddPicture(control, dc1, bm1, 0, 0));
    uis_FreePictures(&ui_);
    EXPECT_EQ(ui_.pictures, nullptr);
    EXPECT_EQ(vast::testing::OpenGdiCounts(), before);
}

// The collate list of the Basic tab, opened from its built template over
// the shipped model, whose collate setting is Off (0) or On (1): each item
// shows its value's on/off picture beside its name.
class ShippedOnOffList : public vast::testing::PaperPageTest {};

TEST_F(ShippedOnOffList, TheCollateItemsShowTheirValuesIcon) {
    constexpr LONG kCollate = 1014;
    ASSERT_NE(Open(1), nullptr);
    HWND list = GetDlgItem(page, kCollate);
    ASSERT_EQ(SendMessageW(list, CB_GETCOUNT, 0, 0), 2);
    const struct {
        const char16_t* name;
        WORD icon;
    } items[] = {{u"Off", OD_ICON_OFF}, {u"On", OD_ICON_ON}};
    for (UINT item : {0u, 1u}) {
        WCHAR text[64] = {};
        SendMessageW(list, CB_GETLBTEXT, item, reinterpret_cast<LPARAM>(text));
        EXPECT_EQ(std::u16string(text), items[item].name);
        Canvas ours(100, 32), expected(100, 32);
        const RECT rc = {0, 0, 100, 15};
        DRAWITEMSTRUCT draw = Item(ours.dc, rc, item);
        draw.CtlType = ODT_COMBOBOX;
        draw.CtlID = UINT(kCollate);
        draw.hwndItem = list;
        SendMessageW(page, WM_DRAWITEM, kCollate, reinterpret_cast<LPARAM>(&draw));
        Expected(expected, rc, LoadIconW(ui_GetResourceModule(), MAKEINTRESOURCEW(items[item].icon)),
                 list, item);
        EXPECT_EQ(ours.Pixels(), expected.Pixels()) << item;
    }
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
