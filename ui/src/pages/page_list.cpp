// The page-number list edit of the finishing dialogs (pages 37 and 48):
// up to 20 page numbers typed separated by commas, each checked against
// the range of the settings 1834 to 1853 that keep them, in typed order or,
// on models that ask for it, sorted or without repeats.
//
// The edit keeps a scratch record while its page is active (the sheet's
// scratch list 2, keyed apart from the edits' own records): the last text
// the user typed that fits the limit, and a guard that stops a second
// warning while one is showing.
//
// Decisions taken where the flow leaves a choice:
// - A piece of the text that is no number (such as "1-5": the rule lets
//   the hyphen through) is refused with the warning of a bad text, like
//   any other text the list cannot hold, instead of leaving the page with
//   the typed list silently dropped.
// - Cancel leaves the page whatever the edit holds: neither the list nor
//   the warning about an empty edit stops it.
// - A failed write of a setting is a failure, never reported as stored.
#include <algorithm>

#include "common/items/item.h"
#include "ui/sheet/paper_dialogs.h"
#include "ui/sheet/page_sets.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"

namespace {

constexpr UINT kEnChange = 768, kEnKillFocus = 512;
constexpr LONG kDefaultsButton = 1090;
constexpr LONG kCaption = UI_SHEET_CAPTION;
constexpr LONG kMsgBadText = 4730, kMsgTwice = 4731, kMsgTooMany = 4732;
constexpr DWORD kScratchKey = 0x20000; // | control id
constexpr DWORD kPieceBytes = 9;

struct PLISTSCRATCH {
    LPWSTR accepted; // the last text within the limit
    DWORD guard;     // a warning is showing
};

UINT NotifyCode(UINT message, LPARAM lParam) {
    return message == WM_NOTIFY && lParam ? reinterpret_cast<const NMHDR*>(lParam)->code : 0;
}

DWORD WindowKey(HWND page) {
    return DWORD(reinterpret_cast<ULONG_PTR>(page));
}

UILIST* ScratchList(HWND page) {
    SHEETCTX* sheet = wnd_GetSheetContext(page);
    return sheet ? sheet->scratch[2] : nullptr;
}

PLISTSCRATCH* FindScratch(HWND page, const CTRLINFO* record) {
    void* data = nullptr;
    if (!page || !record ||
        !ui_ListFind(ScratchList(page), kScratchKey | DWORD(record->id), WindowKey(page), &data)) {
        return nullptr;
    }
    return static_cast<PLISTSCRATCH*>(data);
}

LPWSTR CopyText(LPCWSTR text) {
    const size_t n = text ? size_t(lstrlenW(text)) : 0;
    auto* copy = static_cast<LPWSTR>(GlobalAlloc(GPTR, (n + 1) * sizeof(WCHAR)));
    if (copy && n) {
        std::copy(text, text + n, copy);
    }
    return copy;
}

void KeepText(PLISTSCRATCH* scratch, LPCWSTR text) {
    if (LPWSTR copy = CopyText(text)) {
        GlobalFree(scratch->accepted);
        scratch->accepted = copy;
    }
}

PLISTSCRATCH* CreateScratch(HWND page, const CTRLINFO* record, LPCWSTR text) {
    UILIST* list = ScratchList(page);
    auto* scratch = static_cast<PLISTSCRATCH*>(GlobalAlloc(GPTR, sizeof(PLISTSCRATCH)));
    if (!list || !scratch) {
        GlobalFree(scratch);
        return nullptr;
    }
    scratch->accepted = CopyText(text);
    if (!scratch->accepted ||
        !ui_ListPush(list, kScratchKey | DWORD(record->id), WindowKey(page), scratch)) {
        GlobalFree(scratch->accepted);
        GlobalFree(scratch);
        return nullptr;
    }
    return scratch;
}

void FreeScratch(HWND page, const CTRLINFO* record) {
    PLISTSCRATCH* scratch = FindScratch(page, record);
    if (!scratch) {
        return;
    }
    ui_ListRemoveKey(ScratchList(page), kScratchKey | DWORD(record->id), WindowKey(page));
    GlobalFree(scratch->accepted);
    GlobalFree(scratch);
}

WORD SettingAt(const CTRLINFO* record, DWORD index) {
    return LOWORD(record->settings[index]);
}

// The text of the stored numbers (a new text), or null.
LPWSTR BuildText(const CTRLINFO* record, HWND window, DWORD count) {
    SHEETCTX* sheet = wnd_GetSheetContext(window);
    if (!sheet || !record || !sheet->working.devmode) {
        return nullptr;
    }
    WORD ids[PLIST_COUNT];
    const DWORD n = std::min({count, record->settingCount, DWORD(PLIST_COUNT)});
    for (DWORD i = 0; i < n; ++i) {
        ids[i] = SettingAt(record, i);
    }
    return plist_FormatNumbers(sheet->working.devmode, sheet->working.devData, ids, n);
}

// The edit's text (at most the limit), or null.
LPWSTR ReadEdit(HWND edit) {
    auto* text = static_cast<LPWSTR>(GlobalAlloc(GPTR, (PLIST_LIMIT + 1) * sizeof(WCHAR)));
    if (text) {
        GetWindowTextW(edit, text, PLIST_LIMIT + 1);
    }
    return text;
}

// One piece of the text as a number: PLIST_OK with *value, or the piece's
// error.
LONG ParsePiece(PAGECTX* context, const CTRLINFO* record, const std::u16string& piece,
                DWORD* value) {
    LPSTR ansi = nullptr;
    DWORD bytes = 0;
    if (!ui_ToAnsiStrict(piece.c_str(), &ansi, &bytes)) {
        return PLIST_BAD_TEXT;
    }
    GlobalFree(ansi);
    if (bytes > kPieceBytes) {
        return PLIST_OUT_RANGE;
    }
    DWORD number = 0;
    if (!ui_ParseInt(piece.c_str(), &number)) {
        return PLIST_BAD_TEXT;
    }
    LONG lowest = 0, highest = 0;
    if (!ctl_GetRange(context, record, &lowest, &highest)) {
        return PLIST_FAILED;
    }
    if (LONG(number) < lowest || LONG(number) > highest) {
        return PLIST_OUT_RANGE;
    }
    *value = number;
    return PLIST_OK;
}

LONG MessageFor(LONG error) {
    switch (error) {
    case PLIST_TOO_MANY: return kMsgTooMany;
    case PLIST_TWICE: return kMsgTwice;
    case PLIST_OUT_RANGE:
    case PLIST_BAD_TEXT: return kMsgBadText;
    default: return 0;
    }
}

const EDITFMT* FormatOf(const void* extra) {
    return extra ? *static_cast<const EDITFMT* const*>(extra) : nullptr;
}

bool IsEnabledAndEmpty(HWND edit) {
    return edit && IsWindowEnabled(edit) && GetWindowTextLengthW(edit) == 0;
}

// The checks of leaving the page (and of the dialog's final check): 1 the
// page stays.
LONG CheckLeaving(PAGECTX* context, const CTRLINFO* record, const EDITFMT* format) {
    HWND page = pctx_GetWindow(context);
    if (pctx_GetAction(context) == 2) {
        return 0; // Cancel: nothing is kept, nothing stops it
    }
    if (plist_Commit(context, record, format) == 2) {
        return 1;
    }
    HWND edit = GetDlgItem(page, int(record->id));
    if (IsEnabledAndEmpty(edit)) {
        ui_MessageBoxRes(page, kCaption, nullptr, MB_ICONWARNING, kMsgBadText, nullptr);
        SetFocus(edit);
        return 1;
    }
    return 0;
}

// Activation and refresh: the text shown (on the refresh only while the
// Defaults button has the focus), the scratch record, the first setting
// current and the state. 1 on failure.
LONG Activate(PAGECTX* context, const CTRLINFO* record, const EDITFMT* format, bool refresh) {
    HWND page = pctx_GetWindow(context);
    LPWSTR text = BuildText(record, page, PLIST_COUNT);
    if (!text) {
        return 1;
    }
    HWND edit = GetDlgItem(page, int(record->id));
    if (!refresh || (GetFocus() && GetFocus() == GetDlgItem(page, kDefaultsButton))) {
        if (!plist_Show(format, record, page, PLIST_COUNT)) {
            GlobalFree(text);
            return 1;
        }
    }
    const bool ok = FindScratch(page, record) || CreateScratch(page, record, text);
    GlobalFree(text);
    if (!ok || !edit || !ctl_SetCurIndex(page, record, 0)) {
        return 1;
    }
    ctl_UpdateState(page, record);
    return 0;
}

} // namespace

LPWSTR plist_FormatNumbers(const BYTE* devmode, const BYTE* devData, const WORD* ids,
                           DWORD count) {
    if (!devmode || (count && !ids)) {
        return nullptr;
    }
    std::u16string text;
    bool started = false;
    for (DWORD i = 0; i < count; ++i) {
        DWORD value = 0;
        if (!item_GetNumber(ids[i], const_cast<BYTE*>(devmode), const_cast<BYTE*>(devData),
                            &value)) {
            return nullptr;
        }
        value &= 0xFFFF;
        if (value == 0) {
            if (started) {
                break;
            }
            continue;
        }
        LPWSTR number = nullptr;
        if (!ui_FormatValue(&number, 0, FALSE, ITEMTYPE_UINT16, value)) {
            return nullptr;
        }
        if (started) {
            text += u',';
        }
        text += number;
        GlobalFree(number);
        started = true;
    }
    return CopyText(text.c_str());
}

LONG plist_Parse(PAGECTX* context, const CTRLINFO* record, LPCWSTR text, DWORD* values,
                 DWORD capacity, const EDITFMT* format) {
    if (!context || !record || !text || !values || !format) {
        return PLIST_FAILED;
    }
    std::fill(values, values + capacity, 0u);
    if (!*text) {
        return PLIST_OK;
    }
    if (format->rules && !ui_ValidateText(text, format->rules, 0, 0)) {
        return PLIST_BAD_TEXT;
    }
    DWORD taken = 0;
    const std::u16string all = text;
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(u',', start);
        if (end == std::u16string::npos) {
            end = all.size();
        }
        const std::u16string piece = all.substr(start, end - start);
        start = end + 1;
        if (piece.empty()) {
            continue;
        }
        if (taken == capacity) {
            return PLIST_TOO_MANY;
        }
        DWORD value = 0;
        const LONG result = ParsePiece(context, record, piece, &value);
        if (result != PLIST_OK) {
            return result;
        }
        values[taken++] = value;
    }
    if (taken == 0) {
        return PLIST_BAD_TEXT;
    }
    switch (uis_GetModelVariant(wnd_GetUIState(pctx_GetWindow(context)))) {
    case 1: {
        std::vector<DWORD> sorted(values, values + taken);
        std::sort(sorted.begin(), sorted.end());
        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
            return PLIST_TWICE;
        }
        break;
    }
    case 2: std::sort(values, values + taken); break;
    default: break;
    }
    return PLIST_OK;
}

BOOL plist_Store(HWND window, const CTRLINFO* record, const DWORD* values, DWORD count) {
    SHEETCTX* sheet = wnd_GetSheetContext(window);
    if (!sheet || !record || !values || !sheet->working.devmode) {
        return FALSE;
    }
    const DWORD n = std::min(count, record->settingCount);
    for (DWORD i = 0; i < n; ++i) {
        const WORD value = WORD(values[i]);
        if (item_SetValue(SettingAt(record, i), sheet->working.devmode, sheet->working.devData,
                          ITEMTYPE_UINT16, sizeof value, &value) != ITEM_OK) {
            return FALSE;
        }
    }
    ctl_ReloadValues(window, record);
    ui_NotifyChanged(window);
    return TRUE;
}

BOOL plist_Show(const EDITFMT*, const CTRLINFO* record, HWND window, DWORD count) {
    LPWSTR text = BuildText(record, window, count);
    if (!text) {
        return FALSE;
    }
    const BOOL shown = SetDlgItemTextW(window, int(record->id), text);
    GlobalFree(text);
    return shown;
}

LONG plist_Commit(PAGECTX* context, const CTRLINFO* record, const EDITFMT* format) {
    HWND page = pctx_GetWindow(context);
    HWND edit = page && record ? GetDlgItem(page, int(record->id)) : nullptr;
    if (!edit || !format) {
        return -1;
    }
    if (!IsWindowEnabled(edit)) {
        return 3;
    }
    LPWSTR text = ReadEdit(edit);
    if (!text) {
        return -1;
    }
    DWORD values[PLIST_COUNT] = {};
    const LONG parsed = plist_Parse(context, record, text, values, PLIST_COUNT, format);
    GlobalFree(text);
    if (parsed == PLIST_OK) {
        return plist_Store(page, record, values, PLIST_COUNT) ? 1 : -1;
    }
    PLISTSCRATCH* scratch = FindScratch(page, record);
    if (scratch && scratch->guard) {
        return 2;
    }
    const LONG message = MessageFor(parsed);
    if (!message) {
        return -1;
    }
    if (scratch) {
        scratch->guard = 1;
    }
    const int answer = ui_MessageBoxRes(page, kCaption, nullptr, MB_ICONWARNING, message, nullptr);
    if (scratch) {
        scratch->guard = 0;
    }
    if (answer == -1) {
        return -1;
    }
    plist_Show(format, record, page, PLIST_COUNT);
    SetFocus(edit);
    return 2;
}

LONG ctl_PageListEditProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                          const CTRLINFO* record, const void* extra) {
    HWND page = pctx_GetWindow(context);
    const EDITFMT* format = FormatOf(extra);
    HWND edit = page && record ? GetDlgItem(page, int(record->id)) : nullptr;
    if (!edit || !format) {
        return 0;
    }
    switch (message) {
    case WM_INITDIALOG:
        SendMessageW(edit, EM_LIMITTEXT, format->maxLength, 0);
        return 0;
    case PM_REFRESH: return Activate(context, record, format, true);
    case PM_FINALCHECK: return CheckLeaving(context, record, format);
    case WM_DESTROY: FreeScratch(page, record); return 0;
    case WM_COMMAND:
        if (HIWORD(wParam) == kEnChange) {
            PLISTSCRATCH* scratch = FindScratch(page, record);
            LPWSTR now = nullptr;
            const int kept = ui_LimitTextBytes(edit, UI_LIMIT_EDIT, format->maxLength,
                                               scratch ? scratch->accepted : nullptr, &now);
            if (scratch && kept != -1) {
                if (!now) {
                    now = ReadEdit(edit);
                }
                if (now) {
                    KeepText(scratch, now);
                }
            }
            GlobalFree(now);
        } else if (HIWORD(wParam) == kEnKillFocus && FindScratch(page, record)) {
            return plist_Commit(context, record, format) == -1 ? 1 : 0;
        }
        return 0;
    case WM_NOTIFY:
        switch (NotifyCode(message, lParam)) {
        case UINT(PSN_SETACTIVE): return Activate(context, record, format, false);
        case UINT(PSN_KILLACTIVE):
            if (CheckLeaving(context, record, format) == 1) {
                return 1;
            }
            FreeScratch(page, record);
            return 0;
        case UINT(PSN_RESET): FreeScratch(page, record); return 0;
        default: return 0;
        }
    default: return 0;
    }
}

// ---------------------------------------------------------------------------
// Control sets and dialog procedures of pages 37 and 48: the edit alone.

namespace {

#define PAGE_SETTING(n) (DWORD(1834 + (n)) | (DWORD(3) << 16))
constexpr DWORD kPageSettings[PLIST_COUNT] = {
    PAGE_SETTING(0),  PAGE_SETTING(1),  PAGE_SETTING(2),  PAGE_SETTING(3),  PAGE_SETTING(4),
    PAGE_SETTING(5),  PAGE_SETTING(6),  PAGE_SETTING(7),  PAGE_SETTING(8),  PAGE_SETTING(9),
    PAGE_SETTING(10), PAGE_SETTING(11), PAGE_SETTING(12), PAGE_SETTING(13), PAGE_SETTING(14),
    PAGE_SETTING(15), PAGE_SETTING(16), PAGE_SETTING(17), PAGE_SETTING(18), PAGE_SETTING(19),
};
#undef PAGE_SETTING

// Digits and the separators, no double-byte characters.
constexpr WORD kPageRanges[] = {9219, 9227, 0};
constexpr WORD kNoDoubleByte[] = {9233, 0};
constexpr TEXTRULE kPageListRule = {kPageRanges, kNoDoubleByte, nullptr, nullptr, kMsgBadText};
constexpr EDITFMT kPageListFormat = {EDIT_FREE_TEXT | 0x100 | EDIT_DROP_DECIMALS, PLIST_LIMIT,
                                     &kPageListRule, nullptr, 0, nullptr};
constexpr const EDITFMT* kPageListEdit = &kPageListFormat;
constexpr DWORD kNoHelpPairs[] = {0, 0};

constexpr CTRLINFO kPageListRecords[] = {
    {1632, PLIST_COUNT, kPageSettings, 4, ctl_PageListEditProc, &kPageListEdit, 1631, -3, nullptr},
};

} // namespace

const PAGECTLS kCtls37 = {kPageListRecords, 1, 0, kNoHelpPairs, nullptr, 0};
const PAGECTLS kCtls48 = {kPageListRecords, 1, 0, kNoHelpPairs, nullptr, 0};

INT_PTR CALLBACK dlg_Page37Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return page_RunDialogProc(w, m, wp, lp, 37, PAGE_CLASS_MODAL);
}
INT_PTR CALLBACK dlg_Page48Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return page_RunDialogProc(w, m, wp, lp, 48, PAGE_CLASS_MODAL);
}
