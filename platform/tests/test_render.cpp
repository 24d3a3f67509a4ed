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
    COLORREF At(int x, int y) const {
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
    // The dialog's face around the controls.
    EXPECT_EQ(pic.At(1, pic.height - 2), GetSysColor(COLOR_BTNFACE));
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

TEST_F(RenderTest, SheetPictureShowsTheShownPageInItsTabs) {
    PROPSHEETPAGEW pages[2]{};
    for (PROPSHEETPAGEW& p : pages) {
        p.dwSize = sizeof p;
        p.dwFlags = PSP_USETITLE;
        p.hInstance = module_;
        p.pszTemplate = MAKEINTRESOURCEW(300);
        p.pfnDlgProc = PictureProc;
    }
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
    RECT tab1{}, ownAt{};
    vast::testing::QueueSheetScript(
        300, {act::Call([&](HWND sheet) {
                  first = Decode(vast::testing::RenderWindowPng(sheet));
                  HWND tabs = HWND(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0));
                  SendMessageW(tabs, TCM_GETITEMRECT, 1, LPARAM(&tab1));
                  MapWindowPoints(tabs, sheet, reinterpret_cast<POINT*>(&tab1), 2);
                  HWND page = HWND(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
                  ownAt = Place(page, 13);
                  RECT p;
                  GetWindowRect(page, &p);
                  OffsetRect(&ownAt, p.left, p.top);
              }),
              act::Page(1), act::Call([&](HWND sheet) {
                  second = Decode(vast::testing::RenderWindowPng(sheet));
              }),
              act::Cancel()});
    ASSERT_EQ(PropertySheetW(&h), 0);
    ASSERT_EQ(first.width, 420);
    ASSERT_EQ(first.height, 420);
    // The page's own paint shows inside the tab control, one page at a time.
    EXPECT_EQ(first.At(ownAt.left + 1, ownAt.top + 1), kOwnColour);
    EXPECT_EQ(second.At(ownAt.left + 1, ownAt.top + 1), kOwnColour);
    // The second tab's caption, and its tab lifted when chosen.
    EXPECT_GT(first.Dark(tab1), 5);
    EXPECT_NE(first.At(tab1.left + 1, tab1.top - 2), second.At(tab1.left + 1, tab1.top - 2));
    // The buttons row: OK, Cancel, and no Apply under PSH_NOAPPLYNOW.
    EXPECT_EQ(first.At(80, 380), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(first.At(240, 380), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(vast::testing::OpenWindowCount(), 0u);
    EXPECT_EQ(vast::testing::OpenGdiCounts(), gdiBefore);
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
