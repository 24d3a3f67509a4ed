// Context help of the pages: the help button and PSN_HELP show the page's
// help context, WM_HELP and WM_CONTEXTMENU the help id that the page's
// help pairs give the control. A ".hlp" help file goes to WinHelp, a
// ".chm" file to HTML Help (entry 15 by ordinal of the system's HTML Help
// control); any other file shows nothing.
//
// Decisions taken where the flow leaves a choice:
// - The HTML Help control is loaded from the system folder by its full
//   path, never along the library search order, so a file of that name
//   elsewhere is never run. It stays loaded: the help window it opens
//   outlives the call.
// - The target of WM_HELP must be a control of this page; a window of
//   another dialog that happens to carry a paired id gets no help.
// - The page answers TRUE to the help messages even when it shows nothing,
//   so the dialog manager does not hand WM_HELP on to the sheet's frame.
#include <cstring>

#include "common/io/prn.h"
#include "common/services/str.h"
#include "ui/sheet/tips.h"
#include "win32/help.h"

namespace {

constexpr WORD kHtmlHelpOrdinal = 15;

enum class HelpKind { None, WinHelp, HtmlHelp };

HelpKind KindOf(LPCWSTR file) {
    const int length = file ? lstrlenW(file) : 0;
    if (length < 4) {
        return HelpKind::None;
    }
    if (lstrcmpiW(file + length - 4, u".hlp") == 0) {
        return HelpKind::WinHelp;
    }
    if (lstrcmpiW(file + length - 4, u".chm") == 0) {
        return HelpKind::HtmlHelp;
    }
    return HelpKind::None;
}

PFN_HtmlHelpW LoadHtmlHelp() {
    WCHAR path[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(path, MAX_PATH);
    static const WCHAR kName[] = u"\\hhctrl.ocx";
    if (length == 0 || length + sizeof kName / sizeof(WCHAR) > MAX_PATH) {
        return nullptr;
    }
    lstrcatW(path, kName);
    HMODULE module = LoadLibraryW(path);
    if (!module) {
        return nullptr;
    }
    auto entry = reinterpret_cast<PFN_HtmlHelpW>(
        GetProcAddress(module, reinterpret_cast<LPCSTR>(ULONG_PTR(kHtmlHelpOrdinal))));
    if (!entry) {
        FreeLibrary(module);
    }
    return entry;
}

// Loaded once per process, whichever dialog thread asks first.
PFN_HtmlHelpW HtmlHelpEntry() {
    static const PFN_HtmlHelpW entry = LoadHtmlHelp();
    return entry;
}

// The help id the pairs give a control id; 0 when they name it not.
DWORD PairedHelpId(const DWORD* pairs, LONG controlId) {
    for (const DWORD* pair = pairs; pair && pair[0]; pair += 2) {
        if (LONG(pair[0]) == controlId) {
            return pair[1];
        }
    }
    return 0;
}

// The page's child under the cursor (screen coordinates in lParam), first
// past transparent and hidden children, then past hidden ones only.
HWND ChildUnderCursor(HWND page, LPARAM lParam) {
    POINT at = {SHORT(LOWORD(lParam)), SHORT(HIWORD(lParam))};
    ScreenToClient(page, &at);
    HWND child = ChildWindowFromPointEx(page, at, CWP_SKIPTRANSPARENT | CWP_SKIPINVISIBLE);
    if (!child || child == page) {
        child = ChildWindowFromPointEx(page, at, CWP_SKIPINVISIBLE);
    }
    return child == page ? nullptr : child;
}

} // namespace

BOOL ui_ShowHelp(HWND window, LPCWSTR file, UINT message, WPARAM wParam, LPARAM lParam,
                DWORD helpContext, const DWORD* helpPairs) {
    const HelpKind kind = KindOf(file);
    if (!window || kind == HelpKind::None) {
        return FALSE;
    }
    if (message == WM_NOTIFY) { // PSN_HELP and the help button: the window's context
        if (!helpContext) {
            return FALSE;
        }
        if (kind == HelpKind::WinHelp) {
            return WinHelpW(window, file, HELP_CONTEXT, helpContext);
        }
        PFN_HtmlHelpW htmlHelp = HtmlHelpEntry();
        return htmlHelp && htmlHelp(window, file, HH_HELP_CONTEXT, helpContext) ? TRUE : FALSE;
    }
    HWND target = nullptr;
    if (message == WM_HELP) {
        const auto* info = reinterpret_cast<const HELPINFO*>(lParam);
        target = info ? static_cast<HWND>(info->hItemHandle) : nullptr;
    } else if (message == WM_CONTEXTMENU) {
        target = ChildUnderCursor(window, lParam);
    } else {
        return FALSE;
    }
    if (!target || !IsChild(window, target)) {
        return FALSE;
    }
    const DWORD helpId = PairedHelpId(helpPairs, GetDlgCtrlID(target));
    if (!helpId) {
        return FALSE;
    }
    const auto pairs = reinterpret_cast<ULONG_PTR>(helpPairs);
    if (kind == HelpKind::WinHelp) {
        return message == WM_HELP
                   ? WinHelpW(target, file, HELP_WM_HELP, pairs)
                   : WinHelpW(reinterpret_cast<HWND>(wParam), file, HELP_CONTEXTMENU, pairs);
    }
    PFN_HtmlHelpW htmlHelp = HtmlHelpEntry();
    return htmlHelp && htmlHelp(target, file, HH_HELP_CONTEXT, helpId) ? TRUE : FALSE;
}

BOOL page_ShowHelp(HWND page, UINT message, WPARAM wParam, LPARAM lParam, LONG pageIndex) {
    UISTATE* ui = wnd_GetUIState(page);
    const PAGECTLS* set =
        pageIndex == PAGE_INDEX_NONE ? nullptr : page_GetControlSet(page, pageIndex);
    if (!set || !ui) {
        return FALSE;
    }
    return ui_ShowHelp(page, ui->helpFile, message, wParam, lParam, set->helpContext,
                       set->helpPairs);
}

LONG page_OnHelp(HWND page, UINT message, WPARAM wParam, LPARAM lParam, LONG pageIndex, PAGECALL*) {
    page_ShowHelp(page, message, wParam, lParam, pageIndex);
    return message == WM_NOTIFY ? 0 : TRUE;
}

BOOL ui_GetDriverHelpFile(HANDLE printer, LPWSTR out, DWORD room) {
    if (!out || !room) {
        return FALSE;
    }
    out[0] = 0;
    auto* driver = static_cast<DRIVER_INFO_3W*>(prn_GetDriverInfo(printer, 3));
    const bool fits = driver && driver->pHelpFile && driver->pHelpFile[0] &&
                      DWORD(str_WLenMax(driver->pHelpFile, int(room))) < room;
    if (fits) {
        str_CopyN(out, driver->pHelpFile, int(room));
    }
    GlobalFree(driver);
    return fits ? TRUE : FALSE;
}
