// The test config library: a printer interface library of the smallest
// kind, for sheetdrive's tests until the interface library opens its own
// sheets headless. Its document sheet has two pages (dialog templates 101
// "Layout" and 102 "Paper"), its device sheet one (201 "Device Settings");
// the templates are resource files beside the library, which the tests
// write. Every page tells the sheet when its check box (control 1001)
// changes and answers PSN_APPLY; an applied document sheet reports
// CPSUI_OK as its result and sets the devmode's orientation from the first
// page's check box. A page's icon statics (SS_ICON) show the library's
// icon of their control's id, when the tests wrote one; its control 1007,
// when it has one, shows while the check box is checked.
#include <cstring>

#include "win32.h"
#include "win32/compstui.h"
#include "win32/propsheet.h"
#include "win32/winddiui.h"

namespace {

HINSTANCE g_module = nullptr;

// The state of one sheet, kept in the caller's PROPSHEETUI_INFO.UserData.
struct SheetState {
    DOCUMENTPROPERTYHEADER* document = nullptr;
    PPROPSHEETUI_INFO info = nullptr;
    bool landscape = false;
};

INT_PTR CALLBACK PageProc(HWND page, UINT m, WPARAM wp, LPARAM lp) {
    switch (m) {
    case WM_INITDIALOG: {
        auto* psp = reinterpret_cast<PROPSHEETPAGEW*>(lp);
        SetWindowLongPtrW(page, DWLP_USER, psp->lParam);
        for (HWND c = GetWindow(page, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            if ((GetWindowLongPtrW(c, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
                if (HICON icon = LoadIconW(g_module, MAKEINTRESOURCEW(GetDlgCtrlID(c)))) {
                    SendMessageW(c, STM_SETICON, WPARAM(icon), 0);
                }
            }
        }
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wp) == 1001 && HIWORD(wp) == BN_CLICKED) {
            SendMessageW(GetParent(page), PSM_CHANGED, WPARAM(page), 0);
            if (HWND shown = GetDlgItem(page, 1007)) {
                ShowWindow(shown,
                           IsDlgButtonChecked(page, 1001) == BST_CHECKED ? SW_SHOW : SW_HIDE);
            }
        }
        return FALSE;
    case WM_NOTIFY: {
        const auto* hdr = reinterpret_cast<const NMHDR*>(lp);
        auto* s = reinterpret_cast<SheetState*>(GetWindowLongPtrW(page, DWLP_USER));
        if (hdr->code == PSN_APPLY && s) {
            if (IsDlgButtonChecked(page, 1001) == BST_CHECKED) {
                s->landscape = true;
            }
            if (s->document && s->document->pdmOut &&
                s->document->cbOut >= sizeof(DEVMODEW)) {
                DEVMODEW* dm = s->document->pdmOut;
                dm->dmSize = sizeof(DEVMODEW);
                dm->dmFields |= DM_ORIENTATION;
                dm->dmOrientation = s->landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
            }
            if (s->info) {
                s->info->Result = CPSUI_OK;
            }
            SetWindowLongPtrW(page, DWLP_MSGRESULT, PSNRET_NOERROR);
            return TRUE;
        }
        return FALSE;
    }
    default:
        return FALSE;
    }
}

LONG Sheets(PPROPSHEETUI_INFO info, LPARAM lParam, bool device) {
    if (!info) {
        // The spooler asks for the size of the devmode (document sheets only).
        return device ? 0 : LONG(sizeof(DEVMODEW));
    }
    switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT: {
        auto* s = new SheetState;
        s->info = info;
        if (!device) {
            s->document = reinterpret_cast<DOCUMENTPROPERTYHEADER*>(info->lParamInit);
        }
        info->UserData = reinterpret_cast<ULONG_PTR>(s);
        const WORD document[] = {101, 102};
        const WORD deviceOnly[] = {201};
        const WORD* ids = device ? deviceOnly : document;
        int n = device ? 1 : 2;
        for (int i = 0; i < n; ++i) {
            PROPSHEETPAGEW psp{};
            psp.dwSize = sizeof psp;
            psp.hInstance = g_module;
            psp.pszTemplate = MAKEINTRESOURCEW(ids[i]);
            psp.pfnDlgProc = PageProc;
            psp.lParam = LPARAM(s);
            if (info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PROPSHEETPAGEW,
                                      LPARAM(&psp), 0) <= 0) {
                return -1;
            }
        }
        info->Result = CPSUI_CANCEL;
        return 1;
    }
    case PROPSHEETUI_REASON_GET_INFO_HEADER: {
        auto* h = reinterpret_cast<PROPSHEETUI_INFO_HEADER*>(lParam);
        auto* doc = device ? nullptr : reinterpret_cast<DOCUMENTPROPERTYHEADER*>(info->lParamInit);
        auto* dev = device ? reinterpret_cast<DEVICEPROPERTYHEADER*>(info->lParamInit) : nullptr;
        h->pTitle = doc ? doc->pszPrinterName : dev ? dev->pszPrinterName : nullptr;
        h->Flags = PSUIHDRF_PROPTITLE;
        h->hInst = g_module;
        return 1;
    }
    case PROPSHEETUI_REASON_SET_RESULT:
        return 1;
    case PROPSHEETUI_REASON_DESTROY:
        delete reinterpret_cast<SheetState*>(info->UserData);
        info->UserData = 0;
        return 1;
    default:
        return 1;
    }
}

} // namespace

VAST_EXPORT BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = module;
    }
    return TRUE;
}

VAST_EXPORT LONG WINAPI DrvDocumentPropertySheets(PPROPSHEETUI_INFO info, LPARAM lParam) {
    return Sheets(info, lParam, false);
}

VAST_EXPORT LONG WINAPI DrvDevicePropertySheets(PPROPSHEETUI_INFO info, LPARAM lParam) {
    return Sheets(info, lParam, true);
}
