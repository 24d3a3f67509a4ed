// Pictures of windows: the PNG that vast::testing::RenderWindowPng writes,
// decoded by libpng and read pixel by pixel where the template places the
// controls (a button's frame and caption, a check box's mark, an owner-drawn
// static's own paint), a sheet's shown page inside its tab control, and
// every window and GDI object back after the dialog closes.
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dialog_bytes.h"
#include "sandbox.h"
#include "vast/platform_testing_gdi.h"
#include "vast/platform_testing_windows.h"
#include "win32.h"
#include "win32/propsheet.h"

namespace {

using vast::testing::SandboxTest;
namespace act = vast::testing::act;

// A decoded PNG: RGB rows, the top first.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    // A point outside the picture has no colour (CLR_INVALID).
    COLORREF At(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) {
            return 0xFFFFFFFF;
        }
        const uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
        return RGB(p[0], p[1], p[2]);
    }
    // Pixels within `r` darker than mid-grey.
    int Dark(RECT r) const {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y) {
            for (int x = r.left; x < r.right; ++x) {
                COLORREF c = At(x, y);
                n += GetRValue(c) + GetGValue(c) + GetBValue(c) < 3 * 96;
            }
        }
        return n;
    }
};

Picture Decode(const std::vector<uint8_t>& png) {
    Picture p;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
        return p;
    }
    image.format = PNG_FORMAT_RGB;
    p.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    p.width = int(image.width);
    p.height = int(image.height);
    return p;
}

constexpr COLORREF kOwnColour = RGB(200, 30, 40);
// The owner-drawn combo box's selection field as the dialog was told to
// draw it.
UINT gFieldState = 0;
RECT gFieldRect{};

INT_PTR CALLBACK PictureProc(HWND dlg, UINT m, WPARAM wp, LPARAM lp) {
    switch (m) {
    case WM_INITDIALOG:
        CheckDlgButton(dlg, 11, BST_CHECKED);
        SendDlgItemMessageW(dlg, 17, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"A4"));
        SendDlgItemMessageW(dlg, 17, CB_SETCURSEL, 0, 0);
        return TRUE;
    case WM_DRAWITEM: {
        // One owner-drawn static paints through the DC it is given, the
        // other through the window DC GetDC hands out for it.
        const auto* di = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
        HBRUSH b = CreateSolidBrush(kOwnColour);
        if (di->CtlID == 17) {
            gFieldState = di->itemState;
            gFieldRect = di->rcItem;
        }
        if (di->CtlID == 16) {
            HDC dc = GetDC(di->hwndItem);
            FillRect(dc, &di->rcItem, b);
            ReleaseDC(di->hwndItem, dc);
        } else {
            FillRect(di->hDC, &di->rcItem, b);
        }
        DeleteObject(b);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) {
            EndDialog(dlg, LOWORD(wp));
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

// A control's rectangle in its dialog's (the picture's) coordinates.
RECT Place(HWND dlg, int id) {
    RECT r;
    GetWindowRect(GetDlgItem(dlg, id), &r);
    RECT d;
    GetWindowRect(dlg, &d);
    OffsetRect(&r, -d.left, -d.top);
    return r;
}

class RenderTest : public SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        std::filesystem::create_directories(HostFile("c/res"));
        std::ofstream(HostFile("c/res/pics.vrb.strings")) << "1=x\n";
        std::vector<BYTE> t = Template({
            {kButton, kChild | WS_TABSTOP | BS_PUSHBUTTON, IDOK, 10, 10, 50, 14, u"OK"},
            {kButton, kChild | WS_TABSTOP | BS_AUTOCHECKBOX, 11, 10, 30, 80, 10, u"Duplex"},
            {kButton, kChild | WS_TABSTOP | BS_AUTOCHECKBOX, 12, 10, 45, 80, 10, u"Collate"},
            {kStatic, kChild | SS_OWNERDRAW, 13, 120, 10, 40, 20, u""},
            {kStatic, kChild | SS_LEFT, 14, 10, 60, 100, 10, u"Copies"},
            {kEdit, kChild | WS_BORDER, 15, 10, 75, 60, 12, u"12"},
            {kStatic, kChild | SS_OWNERDRAW, 16, 120, 40, 40, 20, u""},
            {kCombo, kChild | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS, 17, 120, 65,
             60, 60, u""},
        });
        std::ofstream(HostFile("c/res/pics.vrb.5.300.bin"), std::ios::binary)
            .write(reinterpret_cast<const char*>(t.data()), std::streamsize(t.size()));
        // A page of the standard large size, its own picture at its far corner.
        std::vector<BYTE> large =
            Template({{kStatic, kChild | SS_OWNERDRAW, 13, 212, 198, 40, 20, u""}}, true, 252, 218);
        std::ofstream(HostFile("c/res/pics.vrb.5.301.bin"), std::ios::binary)
            .write(reinterpret_cast<const char*>(large.data()), std::streamsize(large.size()));
        // Masked edits beside plain ones showing what the mask should,
        // lists whose rows hold tabs, and disabled combo boxes.
        const DWORD tabbed = kChild | LBS_USETABSTOPS | LBS_HASSTRINGS;
        std::vector<BYTE> texts = Template(
            {
                {kEdit, kChild | ES_PASSWORD, 21, 10, 10, 60, 12, u"ab1"},
                {kEdit, kChild, 22, 80, 10, 60, 12, u"***"},
                {kEdit, kChild | ES_PASSWORD | ES_MULTILINE, 23, 10, 26, 60, 12, u"ab1"},
                {kEdit, kChild | ES_MULTILINE, 24, 80, 26, 60, 12, u"ab1"},
                {kList, tabbed, 31, 10, 42, 120, 12, u""},
                {kList, tabbed, 32, 10, 56, 120, 12, u""},
                {kList, tabbed, 33, 10, 70, 120, 12, u""},
                {kList, kChild | LBS_HASSTRINGS, 34, 10, 84, 120, 12, u""},
                {kCombo, kChild | WS_DISABLED | CBS_DROPDOWNLIST | CBS_HASSTRINGS, 41, 140, 42, 55,
                 60, u""},
                {kCombo, kChild | WS_DISABLED | CBS_DROPDOWN | CBS_HASSTRINGS, 42, 140, 62, 55, 60,
                 u""},
            },
            true, 200, 120);
        std::ofstream(HostFile("c/res/pics.vrb.5.302.bin"), std::ios::binary)
            .write(reinterpret_cast<const char*>(texts.data()), std::streamsize(texts.size()));
        // A list and a closed combo box, under a caption with a close
        // box and under one without.
        const std::vector<Item> lists{
            {kList, kChild | LBS_HASSTRINGS, 51, 10, 10, 80, 50, u""},
            {kCombo, kChild | CBS_DROPDOWNLIST | CBS_HASSTRINGS, 52, 100, 10, 60, 60, u""},
        };
        for (auto [id, frame] : {std::pair{303, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME},
                                 std::pair{304, WS_POPUP | WS_CAPTION | DS_MODALFRAME}}) {
            std::vector<BYTE> b = Template(lists, true, 170, 70, DWORD(frame));
            std::ofstream(HostFile("c/res/pics.vrb.5." + std::to_string(id) + ".bin"),
                          std::ios::binary)
                .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        }
        module_ = LoadLibraryExW(u"C:\\res\\pics.vrb", nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module_, nullptr);
    }
    void TearDown() override {
        FreeLibrary(module_);
        SandboxTest::TearDown();
    }
    HMODULE module_ = nullptr;
};

TEST_F(RenderTest, DialogPictureShowsItsControls) {
    vast::testing::GdiCounts gdiBefore = vast::testing::OpenGdiCounts();
    size_t windowsBefore = vast::testing::OpenWindowCount();
    Picture pic;
    RECT dialog{}, ok{}, duplex{}, collate{}, own{}, label{}, edit{}, windowDC{}, combo{};
    vast::testing::QueueDialogScript(300, {act::Call([&](HWND dlg) {
                                               GetWindowRect(dlg, &dialog);
                                               ok = Place(dlg, IDOK);
                                               duplex = Place(dlg, 11);
                                               collate = Place(dlg, 12);
                                               own = Place(dlg, 13);
                                               label = Place(dlg, 14);
                                               edit = Place(dlg, 15);
                                               windowDC = Place(dlg, 16);
                                               combo = Place(dlg, 17);
                                               pic = Decode(vast::testing::RenderWindowPng(dlg));
                                           }),
                                           act::Ok()});
    ASSERT_EQ(DialogBoxParamW(module_, MAKEINTRESOURCEW(300), nullptr, PictureProc, 0), IDOK);

    ASSERT_EQ(pic.width, dialog.right - dialog.left);
    ASSERT_EQ(pic.height, dialog.bottom - dialog.top);
    // The classic fixed frame (light outer top left, dark outer bottom
    // right), the caption bar with the dialog's title in white, and the
    // dialog's face around the controls.
    const int frame = GetSystemMetrics(SM_CXFIXEDFRAME);
    const int caption = GetSystemMetrics(SM_CYCAPTION);
    EXPECT_EQ(pic.At(0, pic.height / 2), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(pic.At(pic.width - 1, pic.height / 2), GetSysColor(COLOR_3DDKSHADOW));
    EXPECT_EQ(pic.At(pic.width - frame - 2, frame + 1), GetSysColor(COLOR_ACTIVECAPTION));
    int white = 0;
    for (int x = frame; x < pic.width / 2; ++x) {
        for (int y = frame; y < frame + caption - 1; ++y) {
            white += pic.At(x, y) == GetSysColor(COLOR_CAPTIONTEXT);
        }
    }
    EXPECT_GT(white, 20);
    EXPECT_EQ(pic.At(frame, pic.height - frame - 1), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(pic.At(frame, frame + caption), GetSysColor(COLOR_BTNFACE));
    // The push button: a raised frame (light top left, dark bottom right)
    // and its caption in the middle.
    EXPECT_EQ(pic.At(ok.left, ok.top), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(pic.At(ok.right - 1, ok.bottom - 1), GetSysColor(COLOR_3DDKSHADOW));
    EXPECT_GT(pic.Dark({ok.left + 3, ok.top + 3, ok.right - 3, ok.bottom - 3}), 5);
    // The check boxes: a 13-pixel box at the left, centred, white inside;
    // the checked one holds the tick, the other none.
    auto box = [](RECT c) {
        int top = c.top + (c.bottom - c.top - 13) / 2;
        return RECT{c.left + 2, top + 2, c.left + 11, top + 11};
    };
    EXPECT_GT(pic.Dark(box(duplex)), 10);
    EXPECT_EQ(pic.Dark(box(collate)), 0);
    EXPECT_EQ(pic.At(box(collate).left + 1, box(collate).top + 1), GetSysColor(COLOR_WINDOW));
    // Both captions beside the boxes, the label's text, the edit's text on white.
    EXPECT_GT(pic.Dark({duplex.left + 14, duplex.top, duplex.right, duplex.bottom}), 5);
    EXPECT_GT(pic.Dark({collate.left + 14, collate.top, collate.right, collate.bottom}), 5);
    EXPECT_GT(pic.Dark(label), 5);
    EXPECT_EQ(pic.At(edit.left, edit.top), GetSysColor(COLOR_WINDOWFRAME));
    EXPECT_EQ(pic.At(edit.right - 3, edit.top + 2), GetSysColor(COLOR_WINDOW));
    EXPECT_GT(pic.Dark(edit) - 2 * (edit.right - edit.left + edit.bottom - edit.top), 3);
    // The owner-drawn static: its handler's own paint, exactly its rectangle.
    EXPECT_EQ(pic.At(own.left, own.top), kOwnColour);
    EXPECT_EQ(pic.At(own.right - 1, own.bottom - 1), kOwnColour);
    EXPECT_NE(pic.At(own.right, own.top), kOwnColour);
    // Drawn through the control's window DC: in the picture as well.
    EXPECT_EQ(pic.At(windowDC.left, windowDC.top), kOwnColour);
    EXPECT_EQ(pic.At(windowDC.right - 1, windowDC.bottom - 1), kOwnColour);
    // The owner-drawn combo box: its item inside the sunken frame, left of
    // the drop-down button, not shown selected without the focus.
    EXPECT_EQ(gFieldRect.left, 3);
    EXPECT_EQ(gFieldRect.top, 3);
    EXPECT_EQ(gFieldRect.right, combo.right - combo.left - 19);
    EXPECT_EQ(gFieldState & (ODS_SELECTED | ODS_COMBOBOXEDIT), UINT(ODS_COMBOBOXEDIT));
    EXPECT_EQ(pic.At(combo.left + 3, combo.top + 3), kOwnColour);
    EXPECT_NE(pic.At(combo.left, combo.top), kOwnColour);
    EXPECT_EQ(pic.At(combo.right - 10, combo.top + 4), GetSysColor(COLOR_BTNFACE));

    EXPECT_EQ(vast::testing::OpenWindowCount(), windowsBefore);
    EXPECT_EQ(vast::testing::OpenGdiCounts(), gdiBefore);
}

// A child's rectangle in the coordinates of `top`'s picture.
RECT InPicture(HWND top, HWND child) {
    RECT r, t;
    GetWindowRect(child, &r);
    GetWindowRect(top, &t);
    OffsetRect(&r, -t.left, -t.top);
    return r;
}

bool Inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// The sheet's frame holds its largest page (a standard large one beside a
// smaller one) in the tab control's display area, with OK and Cancel
// right-aligned below it.
TEST_F(RenderTest, SheetPictureShowsTheShownPageInItsTabs) {
    PROPSHEETPAGEW pages[2]{};
    for (PROPSHEETPAGEW& p : pages) {
        p.dwSize = sizeof p;
        p.dwFlags = PSP_USETITLE;
        p.hInstance = module_;
        p.pfnDlgProc = PictureProc;
    }
    pages[0].pszTemplate = MAKEINTRESOURCEW(300);
    pages[1].pszTemplate = MAKEINTRESOURCEW(301);
    pages[0].pszTitle = u"Layout";
    pages[1].pszTitle = u"Paper";
    PROPSHEETHEADERW h{};
    h.dwSize = sizeof h;
    h.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW;
    h.pszCaption = u"Preferences";
    h.nPages = 2;
    h.ppsp = pages;
    vast::testing::GdiCounts gdiBefore = vast::testing::OpenGdiCounts();
    Picture first, second;
    RECT tab1{}, ownAt{}, ownAt2{}, sheetRect{}, client{}, display{}, page1{}, page2{}, ok{},
        cancel{}, large{};
    vast::testing::QueueSheetScript(
        300, {act::Call([&](HWND sheet) {
                  first = Decode(vast::testing::RenderWindowPng(sheet));
                  GetWindowRect(sheet, &sheetRect);
                  GetClientRect(sheet, &client);
                  HWND tabs = HWND(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0));
                  SendMessageW(tabs, TCM_GETITEMRECT, 1, LPARAM(&tab1));
                  MapWindowPoints(tabs, sheet, reinterpret_cast<POINT*>(&tab1), 2);
                  POINT origin{0, 0};
                  ClientToScreen(sheet, &origin);
                  OffsetRect(&tab1, origin.x - sheetRect.left, origin.y - sheetRect.top);
                  display = InPicture(sheet, tabs);
                  SendMessageW(tabs, TCM_ADJUSTRECT, FALSE, LPARAM(&display));
                  HWND page = HWND(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
                  page1 = InPicture(sheet, page);
                  ownAt = InPicture(sheet, GetDlgItem(page, 13));
                  ok = InPicture(sheet, GetDlgItem(sheet, IDOK));
                  cancel = InPicture(sheet, GetDlgItem(sheet, IDCANCEL));
              }),
              act::Page(1), act::Call([&](HWND sheet) {
                  second = Decode(vast::testing::RenderWindowPng(sheet));
                  HWND page = HWND(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
                  page2 = InPicture(sheet, page);
                  ownAt2 = InPicture(sheet, GetDlgItem(page, 13));
                  // The large page's size in its own dialog units.
                  large = {0, 0, 252, 218};
                  MapDialogRect(page, &large);
              }),
              act::Cancel()});
    ASSERT_EQ(PropertySheetW(&h), 0);
    ASSERT_EQ(first.width, sheetRect.right - sheetRect.left);
    ASSERT_EQ(first.height, sheetRect.bottom - sheetRect.top);
    // Both pages lie in the tab control's display area, the large one at
    // its full size.
    EXPECT_EQ(page2.right - page2.left, large.right);
    EXPECT_EQ(page2.bottom - page2.top, large.bottom);
    EXPECT_TRUE(Inside(page1, display));
    ASSERT_TRUE(Inside(page2, display));
    // The page's own paint shows inside the tab control, one page at a
    // time; the large page's far corner is in the picture.
    EXPECT_EQ(first.At(ownAt.left + 1, ownAt.top + 1), kOwnColour);
    EXPECT_EQ(second.At(ownAt2.right - 2, ownAt2.bottom - 2), kOwnColour);
    EXPECT_NE(second.At(ownAt.left + 1, ownAt.top + 1), kOwnColour);
    // The second tab's caption, and its tab lifted when chosen.
    EXPECT_GT(first.Dark(tab1), 5);
    EXPECT_NE(first.At(tab1.left + 1, tab1.top - 2), second.At(tab1.left + 1, tab1.top - 2));
    // The buttons row below the tabs: OK then Cancel at the right, the
    // same size, and no Apply under PSH_NOAPPLYNOW.
    EXPECT_GE(ok.top, display.bottom);
    EXPECT_EQ(ok.top, cancel.top);
    EXPECT_EQ(ok.right - ok.left, cancel.right - cancel.left);
    EXPECT_LT(ok.right, cancel.left);
    const int frame = GetSystemMetrics(SM_CXFIXEDFRAME);
    EXPECT_LT(first.width - frame - cancel.right, cancel.left - ok.right + 4);
    EXPECT_EQ(first.At(ok.left, ok.top), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(first.At(cancel.left, cancel.top), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(first.At(ok.left - 3, ok.top + 3), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(vast::testing::OpenWindowCount(), 0u);
    EXPECT_EQ(vast::testing::OpenGdiCounts(), gdiBefore);
}

INT_PTR CALLBACK TextsProc(HWND dlg, UINT m, WPARAM wp, LPARAM) {
    if (m == WM_INITDIALOG) {
        auto add = [dlg](int id, UINT msg, const char16_t* text) {
            SendDlgItemMessageW(dlg, id, msg, 0, reinterpret_cast<LPARAM>(text));
        };
        add(31, LB_ADDSTRING, u"A\tB");
        const INT every20[] = {20};
        EXPECT_TRUE(SendDlgItemMessageW(dlg, 32, LB_SETTABSTOPS, 1, LPARAM(every20)));
        add(32, LB_ADDSTRING, u"A\t\tB");
        const INT stops[] = {10, 50};
        EXPECT_TRUE(SendDlgItemMessageW(dlg, 33, LB_SETTABSTOPS, 2, LPARAM(stops)));
        add(33, LB_ADDSTRING, u"A\t\tB");
        // Stops that run backwards are refused, and a list without
        // LBS_USETABSTOPS takes none.
        const INT backwards[] = {50, 10};
        EXPECT_FALSE(SendDlgItemMessageW(dlg, 33, LB_SETTABSTOPS, 2, LPARAM(backwards)));
        EXPECT_FALSE(SendDlgItemMessageW(dlg, 34, LB_SETTABSTOPS, 2, LPARAM(stops)));
        add(34, LB_ADDSTRING, u"A\tB");
        for (int id : {41, 42}) {
            add(id, CB_ADDSTRING, u"Letter");
            SendDlgItemMessageW(dlg, id, CB_SETCURSEL, 0, 0);
        }
        return TRUE;
    }
    if (m == WM_COMMAND && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
        EndDialog(dlg, LOWORD(wp));
        return TRUE;
    }
    return FALSE;
}

// A password edit shows its text masked with asterisks, as a plain edit
// holding asterisks shows it, and keeps its text; a multi-line edit has no
// password character.
TEST_F(RenderTest, PasswordEditsDrawTheirTextMasked) {
    Picture pic;
    RECT masked{}, stars{}, multi{}, plain{};
    std::u16string kept(8, u'\0');
    LRESULT maskChar = 0, multiChar = 0;
    DWORD styleAfter = 0;
    Picture unmasked;
    vast::testing::QueueDialogScript(
        302, {act::Call([&](HWND dlg) {
                  masked = Place(dlg, 21);
                  stars = Place(dlg, 22);
                  multi = Place(dlg, 23);
                  plain = Place(dlg, 24);
                  maskChar = SendDlgItemMessageW(dlg, 21, EM_GETPASSWORDCHAR, 0, 0);
                  multiChar = SendDlgItemMessageW(dlg, 23, EM_GETPASSWORDCHAR, 0, 0);
                  GetDlgItemTextW(dlg, 21, kept.data(), int(kept.size()));
                  pic = Decode(vast::testing::RenderWindowPng(dlg));
                  // No character: the style goes and the text shows.
                  SendDlgItemMessageW(dlg, 21, EM_SETPASSWORDCHAR, 0, 0);
                  styleAfter = DWORD(GetWindowLongW(GetDlgItem(dlg, 21), GWL_STYLE));
                  SetDlgItemTextW(dlg, 22, u"ab1");
                  unmasked = Decode(vast::testing::RenderWindowPng(dlg));
              }),
              act::Ok()});
    ASSERT_EQ(DialogBoxParamW(module_, MAKEINTRESOURCEW(302), nullptr, TextsProc, 0), IDOK);
    EXPECT_EQ(maskChar, LRESULT(u'*'));
    EXPECT_EQ(multiChar, 0);
    EXPECT_EQ(std::u16string(kept.c_str()), u"ab1");
    EXPECT_FALSE(styleAfter & ES_PASSWORD);
    auto same = [](const Picture& p, RECT a, RECT b) {
        int differ = 0;
        for (int y = 0; y < a.bottom - a.top; ++y) {
            for (int x = 0; x < a.right - a.left; ++x) {
                differ += p.At(a.left + x, a.top + y) != p.At(b.left + x, b.top + y);
            }
        }
        return differ;
    };
    ASSERT_GT(pic.Dark(stars), 3);
    EXPECT_EQ(same(pic, masked, stars), 0);
    EXPECT_EQ(same(pic, multi, plain), 0);
    EXPECT_EQ(same(unmasked, masked, stars), 0);
    EXPECT_NE(same(pic, masked, plain), 0);
}

// Tabs in the rows of a list with LBS_USETABSTOPS move the text on to the
// next stop (LB_SETTABSTOPS's, in dialog units of the list's font; every
// 32 by default) and draw nothing themselves. A list without the style
// draws its tabs as characters, as Windows' does, so its "B" comes before
// the stop it would have had. Disabled combo boxes show the face, not a
// white field, with their text grey.
TEST_F(RenderTest, ListRowsExpandTabsAndDisabledCombosShowTheFace) {
    Picture pic;
    struct Row {
        int id;
        int stop; // where "B" starts, in dialog units from the text's start
        RECT place{};
        int at = 0; // the stop in pixels
    } rows[] = {{31, 32}, {32, 40}, {33, 50}, {34, 32}};
    RECT dropList{}, edit{};
    BOOL editEnabled = TRUE;
    vast::testing::QueueDialogScript(
        302, {act::Call([&](HWND dlg) {
                  for (Row& row : rows) {
                      row.place = Place(dlg, row.id);
                      RECT units{0, 0, row.stop, 0};
                      MapDialogRect(dlg, &units);
                      row.at = units.right;
                  }
                  dropList = Place(dlg, 41);
                  HWND e = GetWindow(GetDlgItem(dlg, 42), GW_CHILD);
                  editEnabled = IsWindowEnabled(e);
                  RECT r, d;
                  GetWindowRect(e, &r);
                  GetWindowRect(dlg, &d);
                  OffsetRect(&r, -d.left, -d.top);
                  edit = r;
                  pic = Decode(vast::testing::RenderWindowPng(dlg));
              }),
              act::Ok()});
    ASSERT_EQ(DialogBoxParamW(module_, MAKEINTRESOURCEW(302), nullptr, TextsProc, 0), IDOK);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        // The dark columns of the first row: "A" at the text's start, then
        // nothing until "B".
        const int start = row.place.left + 2;
        std::vector<int> dark;
        for (int x = row.place.left; x < row.place.right; ++x) {
            if (pic.Dark({x, row.place.top, x + 1, row.place.top + 16}) > 0) {
                dark.push_back(x);
            }
        }
        ASSERT_FALSE(dark.empty());
        EXPECT_LE(dark.front(), start + 2);
        if (row.id == 34) {
            EXPECT_LT(dark.back(), start + row.at);
            continue;
        }
        size_t gap = 1;
        while (gap < dark.size() && dark[gap] - dark[gap - 1] == 1) {
            ++gap;
        }
        ASSERT_LT(gap, dark.size());
        EXPECT_GE(dark[gap], start + row.at);
        EXPECT_LE(dark[gap], start + row.at + 2);
    }
    // The drop-down list's field and the drop-down's edit: the face, with
    // grey text and nothing black.
    EXPECT_FALSE(editEnabled);
    for (RECT field : {dropList, edit}) {
        RECT inner{field.left + 3, field.top + 3, field.left + 30, field.top + 15};
        EXPECT_EQ(pic.At(inner.left, inner.top), GetSysColor(COLOR_BTNFACE));
        EXPECT_EQ(pic.Dark(inner), 0);
    }
    int grey = 0;
    for (int x = dropList.left + 3; x < dropList.left + 40; ++x) {
        for (int y = dropList.top + 3; y < dropList.top + 18; ++y) {
            grey += pic.At(x, y) == GetSysColor(COLOR_GRAYTEXT);
        }
    }
    EXPECT_GT(grey, 3);
}

INT_PTR CALLBACK ListsProc(HWND dlg, UINT m, WPARAM wp, LPARAM) {
    if (m == WM_INITDIALOG) {
        for (const char16_t* text : {u"One", u"Two", u"Three"}) {
            SendDlgItemMessageW(dlg, 51, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
            SendDlgItemMessageW(dlg, 52, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        }
        SendDlgItemMessageW(dlg, 51, LB_SETCURSEL, 1, 0);
        SendDlgItemMessageW(dlg, 52, CB_SETCURSEL, 0, 0);
        return TRUE;
    }
    if (m == WM_COMMAND && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
        EndDialog(dlg, LOWORD(wp));
        return TRUE;
    }
    return FALSE;
}

// What a dialog of lists looks like at one resolution: its picture, the
// dialog font's cell height, and where its parts lie in the picture.
struct ListsPicture {
    Picture pic;
    int cell = 0;
    RECT list{}, combo{};
    POINT client{}; // the client area's origin
};

ListsPicture PictureOfLists(HMODULE module, int id, int dpi) {
    EXPECT_TRUE(vast::testing::SetDisplayDpi(dpi));
    ListsPicture out;
    vast::testing::QueueDialogScript(
        WORD(id), {act::Call([&](HWND dlg) {
                       HDC dc = GetDC(dlg);
                       HGDIOBJ old =
                           SelectObject(dc, HFONT(SendMessageW(dlg, WM_GETFONT, 0, 0)));
                       TEXTMETRICA tm{};
                       EXPECT_TRUE(GetTextMetricsA(dc, &tm));
                       out.cell = tm.tmHeight;
                       SelectObject(dc, old);
                       ReleaseDC(dlg, dc);
                       out.list = Place(dlg, 51);
                       out.combo = Place(dlg, 52);
                       RECT d;
                       GetWindowRect(dlg, &d);
                       out.client = {0, 0};
                       ClientToScreen(dlg, &out.client);
                       out.client.x -= d.left;
                       out.client.y -= d.top;
                       out.pic = Decode(vast::testing::RenderWindowPng(dlg));
                   }),
                   act::Ok()});
    EXPECT_EQ(DialogBoxParamW(module, MAKEINTRESOURCEW(id), nullptr, ListsProc, 0), IDOK);
    vast::testing::SetDisplayDpi(96);
    return out;
}

// List rows and a closed combo box's field are as tall as the dialog
// font's cells at each resolution: the second row's highlight band is one
// cell high, one cell down; the field's sunken frame holds a line and
// three pixels above and below it.
TEST_F(RenderTest, ListRowsAndComboFieldsAreTheFontsHeight) {
    for (int dpi : {96, 144}) {
        SCOPED_TRACE(dpi);
        ListsPicture p = PictureOfLists(module_, 303, dpi);
        ASSERT_GT(p.pic.width, 0);
        EXPECT_GE(p.cell, MulDiv(11, dpi, 96));
        const int x = p.list.right - 4; // right of the rows' texts
        std::vector<int> band;
        for (int y = p.list.top; y < p.list.bottom; ++y) {
            if (p.pic.At(x, y) == GetSysColor(COLOR_HIGHLIGHT)) {
                band.push_back(y);
            }
        }
        ASSERT_FALSE(band.empty());
        EXPECT_EQ(band.front(), p.list.top + p.cell);
        EXPECT_EQ(int(band.size()), p.cell);
        EXPECT_EQ(band.back() - band.front() + 1, p.cell);
        // The combo box's field: its sunken frame's outer bottom line
        // lies cell + 8 pixels down, white inside, the face below.
        const int fx = p.combo.left + 6, bottom = p.combo.top + p.cell + 8;
        EXPECT_EQ(p.pic.At(fx, bottom - 1), GetSysColor(COLOR_BTNHIGHLIGHT));
        EXPECT_EQ(p.pic.At(fx, bottom - 3), GetSysColor(COLOR_WINDOW));
        EXPECT_EQ(p.pic.At(fx, bottom), GetSysColor(COLOR_BTNFACE));
        EXPECT_GT(p.pic.Dark({p.combo.left + 3, p.combo.top + 3, p.combo.left + 40, bottom - 3}),
                  3);
    }
}

// A caption with a system menu carries the close box at its right: a
// raised button SM_CXSIZE - 2 wide and SM_CYSIZE - 4 high, two pixels in
// from the caption's right and top, holding a dark cross; the metrics grow
// with the resolution. A caption without a system menu has none.
TEST_F(RenderTest, CaptionWithASystemMenuShowsTheCloseBox) {
    for (int dpi : {96, 144}) {
        SCOPED_TRACE(dpi);
        for (int id : {303, 304}) {
            SCOPED_TRACE(id);
            ListsPicture p = PictureOfLists(module_, id, dpi);
            ASSERT_GT(p.pic.width, 0);
            ASSERT_TRUE(vast::testing::SetDisplayDpi(dpi));
            const int cx = GetSystemMetrics(SM_CXSIZE), cy = GetSystemMetrics(SM_CYSIZE);
            const int caption = GetSystemMetrics(SM_CYCAPTION);
            vast::testing::SetDisplayDpi(96);
            // Classic buttons: square, 18 x 18 at 96 dpi, a pixel short of
            // the caption at every resolution.
            EXPECT_EQ(cx, cy);
            EXPECT_EQ(cy, caption - 1);
            if (dpi == 96) {
                EXPECT_EQ(cx, 18);
            }
            const int barTop = p.client.y - caption;
            const int barRight = p.pic.width - p.client.x;
            const RECT close{barRight - 2 - (cx - 2), barTop + 2, barRight - 2,
                             barTop + 2 + cy - 4};
            const COLORREF bar = GetSysColor(COLOR_ACTIVECAPTION);
            // The caption's colour around the button either way.
            EXPECT_EQ(p.pic.At(close.right, close.top + 3), bar);
            EXPECT_EQ(p.pic.At(close.left - 1, close.top + 3), bar);
            EXPECT_EQ(p.pic.At(close.left + 3, close.top - 1), bar);
            const RECT inner{close.left + 2, close.top + 2, close.right - 2, close.bottom - 2};
            if (id == 304) {
                EXPECT_EQ(p.pic.At(close.left, close.top), bar);
                EXPECT_EQ(p.pic.At((close.left + close.right) / 2, (close.top + close.bottom) / 2),
                          bar);
                continue;
            }
            EXPECT_EQ(p.pic.At(close.left, close.top), GetSysColor(COLOR_BTNHIGHLIGHT));
            EXPECT_EQ(p.pic.At(close.right - 1, close.bottom - 1), GetSysColor(COLOR_3DDKSHADOW));
            EXPECT_EQ(p.pic.At(close.left, close.bottom), bar);
            EXPECT_EQ(p.pic.At(inner.left, inner.top), GetSysColor(COLOR_BTNFACE));
            // The cross: its middle is dark, its strokes reach across half
            // the button's height, two pixels thick.
            const int h = close.bottom - close.top;
            EXPECT_GT(p.pic.Dark({(close.left + close.right) / 2 - 1,
                                  (close.top + close.bottom) / 2 - 1,
                                  (close.left + close.right) / 2 + 1,
                                  (close.top + close.bottom) / 2 + 1}),
                      0);
            EXPECT_GE(p.pic.Dark(inner), 2 * 2 * (h / 2) - 4);
        }
    }
}

TEST_F(RenderTest, NoPictureOfAWindowThatIsGone) {
    HWND w = CreateWindowExW(0, WC_STATICW, u"x", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_FALSE(vast::testing::RenderWindowPng(w).empty());
    DestroyWindow(w);
    EXPECT_TRUE(vast::testing::RenderWindowPng(w).empty());
    HWND huge = CreateWindowExW(0, WC_STATICW, u"x", WS_POPUP, 0, 0, 9000, 10, nullptr, nullptr,
                                nullptr, nullptr);
    EXPECT_TRUE(vast::testing::RenderWindowPng(huge).empty());
    DestroyWindow(huge);
}

} // namespace
