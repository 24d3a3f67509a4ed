// The three wizard pages (56, 57 and 58): a sub-sheet opened from the main
// page that walks the user through three choices. Each page lays its three
// step titles over banner bitmaps (the current step, steps done, steps to
// come), sets the title of its own step in a bold copy of the dialog font,
// centres its texts vertically, colours its static texts, drives the
// sheet's Back, Next and Finish buttons and records the step in setting
// 1887 (0 once the wizard finished).
//
// Decisions taken where the flow leaves a choice:
// - The titles are drawn with the hollow brush: the banner shows through.
// - The post-paint redraw of the title over a banner is a subclass of the
//   banner control, installed after the picture kind's own set-up and
//   removed when the control goes.
// - A title laid on its banner is put just above the banner in the z-order
//   (its template lists it after the banner): a text over a picture is
//   drawn after it whichever order siblings paint in, and the banner's
//   redraw after it painted is that of the window above it.
// - A wizard page that goes (WM_DESTROY) hands the message to its records
//   like a tab does, so controls free what they keep per page even when
//   the wizard ended by Finish, which sends no apply.
#include "ui/sheet/wizard.h"

#include "ui/sheet/change.h"
#include "ui/sheet/kinds.h"
#include "ui/sheet/pictures.h"
#include "ui/util/uihelp.h"

namespace {

constexpr int kTitleInset = 3;     // pixels from the banner's left edge
constexpr int kTitleShorter = 21;  // pixels the title leaves of the banner's width
constexpr int kNotesMargin = 3;    // pixels each side of the notes text
constexpr LPCWSTR kBannerProp = u"VastWizardBanner";

struct TitleOnBanner {
    LONG title;
    LONG banner;
    DWORD bitmap;
};

// What each page shows: its step, the title of its step, its three titles
// on their banners, the texts centred, and the texts coloured like the
// window.
struct WizardPage {
    LONG pageIndex;
    WORD step;
    LONG boldTitle;
    TitleOnBanner titles[3];
    LONG centred[4];
    LONG windowTexts[3]; // CTL_ID_NONE where there are fewer
    DWORD buttons;
};

constexpr WizardPage kPages[] = {
    {56, 1, 4910,
     {{4910, 4913, WIZ_BANNER_CURRENT}, {4911, 4914, WIZ_BANNER_TO_COME},
      {4912, 4915, WIZ_BANNER_TO_COME}},
     {4910, 4911, 4912, 4916}, {4916, 4925, CTL_ID_NONE}, PSWIZB_NEXT},
    {57, 2, 4941,
     {{4940, 4943, WIZ_BANNER_DONE}, {4941, 4944, WIZ_BANNER_CURRENT},
      {4942, 4945, WIZ_BANNER_TO_COME}},
     {4940, 4941, 4942, 4946}, {4946, 4952, CTL_ID_NONE}, PSWIZB_BACK | PSWIZB_NEXT},
    {58, 3, 4972,
     {{4970, 4973, WIZ_BANNER_DONE}, {4971, 4974, WIZ_BANNER_DONE},
      {4972, 4975, WIZ_BANNER_CURRENT}},
     {4970, 4971, 4972, 4976}, {4976, WIZ_ID_NOTES, 4983}, PSWIZB_BACK | PSWIZB_FINISH},
};

const WizardPage* PageOf(LONG pageIndex) {
    for (const WizardPage& p : kPages) {
        if (p.pageIndex == pageIndex) {
            return &p;
        }
    }
    return nullptr;
}

bool IsTitle(const WizardPage& p, LONG id) {
    for (const TitleOnBanner& t : p.titles) {
        if (t.title == id) {
            return true;
        }
    }
    return false;
}

bool IsWindowText(const WizardPage& p, LONG id) {
    for (LONG text : p.windowTexts) {
        if (text != CTL_ID_NONE && text == id) {
            return true;
        }
    }
    return false;
}

// A control's rectangle in its parent's client coordinates.
RECT PlaceOf(HWND page, HWND control) {
    RECT r = {};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// The bold copy of the dialog font; null when it cannot be made.
HFONT BoldCopy(HWND page) {
    auto font = reinterpret_cast<HFONT>(SendMessageW(page, WM_GETFONT, 0, 0));
    LOGFONTW face = {};
    if (!font || GetObjectW(font, sizeof face, &face) != int(sizeof face)) {
        return nullptr;
    }
    face.lfWeight = FW_BOLD;
    return CreateFontIndirectW(&face);
}

// The banner's subclass: after the banner painted, the window above it in
// the z-order (the title laid over it) is drawn again.
LRESULT CALLBACK BannerSubclass(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
    auto previous = reinterpret_cast<WNDPROC>(GetPropW(control, kBannerProp));
    if (!previous) {
        return DefWindowProcW(control, message, wParam, lParam);
    }
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
        RemovePropW(control, kBannerProp);
        return CallWindowProcW(previous, control, message, wParam, lParam);
    }
    const LRESULT result = CallWindowProcW(previous, control, message, wParam, lParam);
    if (message == WM_PAINT) {
        if (HWND title = GetWindow(control, GW_HWNDPREV)) {
            RedrawWindow(title, nullptr, nullptr, RDW_INVALIDATE | RDW_NOERASE | RDW_UPDATENOW);
        }
    }
    return result;
}

void SubclassBanner(HWND control) {
    if (!control || GetPropW(control, kBannerProp)) {
        return;
    }
    const LONG_PTR previous =
        SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(BannerSubclass));
    if (!previous) {
        return;
    }
    SetPropW(control, kBannerProp, reinterpret_cast<HANDLE>(previous));
}

LONG CallKind(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
              const CTRLINFO* record, const void* extra) {
    CTRLHANDLER kind = pctx_GetHandler(context);
    return kind ? kind(context, message, wParam, lParam, record, extra) : 0;
}

INT_PTR RunWizardPage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LONG pageIndex) {
    SLOTHANDLER handler = nullptr;
    DWORD slot = 0;
    if (!page_LookupHandler(message, wParam, lParam, PAGE_CLASS_SUBSHEET, &handler, &slot)) {
        return 0;
    }
    page_OverrideSlot(wiz_OnInitDialog, 1, &handler, slot);
    page_OverrideSlot(wiz_OnSetActive, 2, &handler, slot);
    page_OverrideSlot(wiz_OnWizFinish, 8, &handler, slot);
    page_OverrideSlot(wiz_OnDestroy, 21, &handler, slot);
    page_OverrideSlot(wiz_OnCtlColorStatic, 29, &handler, slot);
    return page_CallHandler(window, message, wParam, lParam, pageIndex, PAGE_CLASS_SUBSHEET,
                            handler);
}

} // namespace

INT_PTR CALLBACK dlg_Page56Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return RunWizardPage(window, message, wParam, lParam, 56);
}
INT_PTR CALLBACK dlg_Page57Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return RunWizardPage(window, message, wParam, lParam, 57);
}
INT_PTR CALLBACK dlg_Page58Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return RunWizardPage(window, message, wParam, lParam, 58);
}

LONG wiz_SetStep(HWND page, PAGECTX* context, WORD step) {
    SHEETCTX* sheet = wnd_GetSheetContext(page);
    if (!sheet || !sheet->ui || !context) {
        return 0;
    }
    DDDSET* set = context->ddd ? context->ddd : sheet->ui->ddd;
    CSTSTATE* state = cst_CreateState();
    if (!state) {
        return 0;
    }
    const ULONG_PTR value = step;
    LONG done = 0;
    if (cst_Evaluate(0, sheet->ui->printer, set, sheet->working.devmode, sheet->working.devData,
                     nullptr, WIZ_STEP_SETTING, ITEMTYPE_UINT16, &value, state, nullptr,
                     0) == CST_OK) {
        WORD* changed = nullptr;
        const WORD result = cnf_SetValueChecked(page, sheet->ui->caps, 0, set,
                                                sheet->working.devmode, sheet->working.devData,
                                                WIZ_STEP_SETTING, ITEMTYPE_UINT16, &value,
                                                &changed, state);
        GlobalFree(changed);
        done = result == CNF_CHANGED || result == CNF_UNCHANGED ? 1 : 0;
    }
    cst_FreeState(state);
    return done;
}

void wiz_CentreTextVertically(HWND page, LONG controlId) {
    HWND control = GetDlgItem(page, int(controlId));
    if (!control) {
        return;
    }
    const int length = GetWindowTextLengthW(control);
    auto* text = static_cast<LPWSTR>(GlobalAlloc(GPTR, SIZE_T(length + 1) * sizeof(WCHAR)));
    if (!text) {
        return;
    }
    GetWindowTextW(control, text, length + 1);
    RECT client = {};
    GetClientRect(control, &client);
    RECT measured = client;
    HDC dc = GetDC(control);
    if (dc) {
        auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
        HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
        DrawTextW(dc, text, -1, &measured, DT_CALCRECT | DT_WORDBREAK | DT_CENTER);
        if (old) {
            SelectObject(dc, old);
        }
        ReleaseDC(control, dc);
    }
    GlobalFree(text);
    if (!dc) {
        return;
    }
    const int free = (client.bottom - client.top) - (measured.bottom - measured.top);
    if (free / 2 <= 0) {
        return;
    }
    const RECT r = PlaceOf(page, control);
    MoveWindow(control, r.left, r.top + free / 2, r.right - r.left, r.bottom - r.top - free, TRUE);
}

void wiz_PlaceTitleOnBanner(HWND page, LONG titleId, LONG bannerId, DWORD bitmapId) {
    HWND title = GetDlgItem(page, int(titleId));
    HWND banner = GetDlgItem(page, int(bannerId));
    if (!title || !banner) {
        return;
    }
    HBITMAP bitmap = LoadBitmapW(ui_GetResourceModule(), MAKEINTRESOURCEW(bitmapId));
    if (!bitmap) {
        return;
    }
    BITMAP info = {};
    const int got = GetObjectW(bitmap, sizeof info, &info);
    DeleteObject(bitmap);
    if (got != int(sizeof info)) {
        return;
    }
    const RECT r = PlaceOf(page, banner);
    MoveWindow(title, r.left + kTitleInset, r.top, info.bmWidth - kTitleShorter, info.bmHeight,
               TRUE);
    if (HWND above = GetWindow(banner, GW_HWNDPREV); above != title) {
        SetWindowPos(title, above ? above : HWND_TOP, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
}

void wiz_FitScrollBar(HWND control) {
    if (!control) {
        return;
    }
    ShowScrollBar(control, SB_VERT, TRUE);
    SCROLLINFO info = {};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE;
    if (GetScrollInfo(control, SB_VERT, &info) && info.nMax - info.nMin < int(info.nPage)) {
        ShowScrollBar(control, SB_VERT, FALSE);
    }
}

// ---- slot handlers ----

LONG wiz_OnInitDialog(HWND page, UINT message, WPARAM wParam, LPARAM lParam, LONG pageIndex,
                      PAGECALL* call) {
    const LONG result = page_OnInitSubPage(page, message, wParam, lParam, pageIndex, call);
    const WizardPage* p = PageOf(pageIndex);
    UISTATE* ui = wnd_GetUIState(page);
    if (!p) {
        return result;
    }
    if (ui && pageIndex == 56) {
        if (!ui->wizardBrush) {
            ui->wizardBrush = CreateSolidBrush(GetSysColor(COLOR_WINDOW));
        }
        if (!ui->wizardFont) {
            ui->wizardFont = BoldCopy(page);
        }
    }
    if (ui && ui->wizardFont) {
        if (HWND bold = GetDlgItem(page, int(p->boldTitle))) {
            SendMessageW(bold, WM_SETFONT, reinterpret_cast<WPARAM>(ui->wizardFont), TRUE);
        }
    }
    for (const TitleOnBanner& t : p->titles) {
        wiz_PlaceTitleOnBanner(page, t.title, t.banner, t.bitmap);
    }
    for (LONG id : p->centred) {
        wiz_CentreTextVertically(page, id);
    }
    if (pageIndex == 58) {
        if (HWND notes = GetDlgItem(page, WIZ_ID_NOTES)) {
            SendMessageW(notes, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN,
                         MAKELONG(kNotesMargin, kNotesMargin));
        }
    }
    return result;
}

LONG wiz_OnSetActive(HWND page, UINT message, WPARAM wParam, LPARAM lParam, LONG pageIndex,
                     PAGECALL* call) {
    const WizardPage* p = PageOf(pageIndex);
    if (p && call) {
        PostMessageW(GetParent(page), PSM_SETWIZBUTTONS, 0, LPARAM(p->buttons));
        wiz_SetStep(page, call->context, p->step);
    }
    return page_OnSetActive(page, message, wParam, lParam, pageIndex, call);
}

LONG wiz_OnWizFinish(HWND page, UINT message, WPARAM wParam, LPARAM lParam, LONG pageIndex,
                     PAGECALL* call) {
    if (pageIndex == 58 && call) {
        wiz_SetStep(page, call->context, 0);
    }
    return page_OnWizFinish(page, message, wParam, lParam, pageIndex, call);
}

LONG wiz_OnDestroy(HWND page, UINT message, WPARAM wParam, LPARAM lParam, LONG pageIndex,
                   PAGECALL* call) {
    if (call && call->context && call->controls) {
        page_DispatchToControls(call->context, message, wParam, lParam, call->controls,
                                call->count, 0);
    }
    UISTATE* ui = wnd_GetUIState(page);
    if (!ui || pageIndex != 56) {
        return 0;
    }
    if (ui->wizardBrush) {
        DeleteObject(ui->wizardBrush);
        ui->wizardBrush = nullptr;
    }
    if (ui->wizardFont) {
        DeleteObject(ui->wizardFont);
        ui->wizardFont = nullptr;
    }
    return 0;
}

LONG wiz_OnCtlColorStatic(HWND page, UINT, WPARAM wParam, LPARAM lParam, LONG pageIndex,
                          PAGECALL*) {
    const WizardPage* p = PageOf(pageIndex);
    UISTATE* ui = wnd_GetUIState(page);
    auto dc = reinterpret_cast<HDC>(wParam);
    const LONG id = lParam ? GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) : CTL_ID_NONE;
    if (!p || !ui || !dc) {
        return 0;
    }
    if (IsTitle(*p, id)) {
        SetTextColor(dc, RGB(0, 0, 0));
        SetBkMode(dc, TRANSPARENT);
        return LONG(reinterpret_cast<LONG_PTR>(GetStockObject(HOLLOW_BRUSH)));
    }
    if (IsWindowText(*p, id)) {
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkMode(dc, TRANSPARENT);
        return LONG(reinterpret_cast<LONG_PTR>(ui->wizardBrush));
    }
    return 0;
}

// ---- record handlers ----

LONG wiz_BannerProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                    const CTRLINFO* record, const void* extra) {
    const LONG result = CallKind(context, message, wParam, lParam, record, extra);
    if (message == WM_INITDIALOG && context && record) {
        SubclassBanner(GetDlgItem(context->window, int(record->id)));
    }
    return result;
}

LONG wiz_ScrollTextProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                        const CTRLINFO* record, const void* extra) {
    const LONG result = CallKind(context, message, wParam, lParam, record, extra);
    const bool activating =
        message == WM_NOTIFY && lParam &&
        reinterpret_cast<const NMHDR*>(lParam)->code == UINT(PSN_SETACTIVE);
    if ((activating || message == PM_REFRESH) && context && record) {
        wiz_FitScrollBar(GetDlgItem(context->window, int(record->id)));
    }
    return result;
}

LONG ctl_NoWindowProc(PAGECTX*, UINT, WPARAM, LPARAM, const CTRLINFO*, const void*) {
    return 0;
}
