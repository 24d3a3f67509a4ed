// The colour-profile page: two lists that offer "none" (and, the second,
// a choice of its own) or the profile file the user chose, the check of
// such a file, and the open-file callbacks that store it.
//
// Decisions taken where the flow leaves a choice:
// - A path whose ANSI form does not fit the header check's 128 bytes is
//   refused as unusable rather than checked cut short: the cut path would
//   name another file.
// - The settings the lists stand for are written with the type the item
//   catalogue gives them; the paths as texts of the catalogue's width.
#include "colour_internal.h"
#include "common/items/item.h"
#include "common/services/ui.h"
#include "ui/util/cnf.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"

using colour::IsActivation;
using colour::PassOn;
using colour::ReadNumber;
using colour::WriteNumber;

namespace {

constexpr WORD kFirstOn = 1303, kFirstPath = 1832;
constexpr WORD kSecondOn = 1304, kSecondOwn = 1305, kSecondPath = 1833;
constexpr UINT kNoneString = 79, kOwnString = 80;
constexpr UINT kMissingString = 381, kUnusableString = 388;
constexpr DWORD kPathRead = 260;   // characters of a path the lists read (the whole setting)
constexpr int kAnsiRoom = 128;     // bytes of the path the header check takes

// The profile path setting (at most kPathRead characters); empty when it
// cannot be read.
void ReadPath(PAGECTX* context, WORD settingId, WCHAR (&path)[kPathRead + 1]) {
    path[0] = 0;
    BYTE* devmode = nullptr;
    BYTE* devData = nullptr;
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    if (pctx_GetSettingPair(context, &devmode, &devData) &&
        item_GetValue(settingId, devmode, devData, &type, &size, &value) == ITEM_OK &&
        type == ITEMTYPE_STRING && value) {
        lstrcpynW(path, reinterpret_cast<LPCWSTR>(value), int(kPathRead + 1));
    }
}

bool WritePath(PAGECTX* context, WORD settingId, LPCWSTR path) {
    BYTE* devmode = nullptr;
    BYTE* devData = nullptr;
    LPCWSTR value = path;
    return pctx_GetSettingPair(context, &devmode, &devData) &&
           item_SetValue(settingId, devmode, devData, ITEMTYPE_STRING,
                         DWORD((lstrlenW(path) + 1) * sizeof(WCHAR)), &value) == ITEM_OK;
}

// The text after the last backslash; null when there is none.
LPCWSTR FileName(LPCWSTR path) {
    LPCWSTR name = nullptr;
    for (LPCWSTR p = path; p && *p; ++p) {
        if (*p == u'\\') {
            name = p + 1;
        }
    }
    return name;
}

LRESULT Count(HWND list) {
    return SendMessageW(list, CB_GETCOUNT, 0, 0);
}

void AddString(HWND list, UINT id) {
    WCHAR text[128] = {};
    LoadStringW(ui_GetResourceModule(), id, text, int(std::size(text)));
    SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

// Puts the file's name at the list's file entry (replacing one there),
// keeping the choice.
void ShowFile(HWND list, LRESULT entry, LPCWSTR name) {
    const LRESULT selected = SendMessageW(list, CB_GETCURSEL, 0, 0);
    if (Count(list) > entry) {
        SendMessageW(list, CB_DELETESTRING, WPARAM(entry), 0);
    }
    SendMessageW(list, CB_INSERTSTRING, WPARAM(entry), reinterpret_cast<LPARAM>(name));
    if (selected >= 0) {
        SendMessageW(list, CB_SETCURSEL, WPARAM(selected), 0);
    }
}

void RemoveFile(HWND list, LRESULT entry) {
    if (Count(list) > entry) {
        SendMessageW(list, CB_DELETESTRING, WPARAM(entry), 0);
    }
}

// The record's list when the message is one a profile list answers (its
// own set-up, its commands, activation and refresh); else null.
HWND ProfileList(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                 const CTRLINFO* record) {
    HWND page = pctx_GetWindow(context);
    HWND list = page && record ? GetDlgItem(page, record->id) : nullptr;
    const bool answered = message == WM_INITDIALOG ||
                          (message == WM_COMMAND && list && LOWORD(wParam) == record->id) ||
                          IsActivation(message, lParam);
    return answered ? list : nullptr;
}

// The end of both lists' work at activation: the record's first setting
// current and its state shown.
void ShowState(PAGECTX* context, const CTRLINFO* record, UINT message, LPARAM lParam) {
    if (IsActivation(message, lParam)) {
        HWND page = pctx_GetWindow(context);
        ctl_SetCurIndex(page, record, 0);
        ctl_UpdateState(page, record);
    }
}

} // namespace

LONG prof_CheckFile(HWND window, HMODULE module, LPCWSTR path) {
    char ansi[kAnsiRoom + 1] = {};
    const int bytes = path ? WideCharToMultiByte(CP_ACP, 0, path, -1, ansi, kAnsiRoom + 1,
                                                 nullptr, nullptr)
                           : 0;
    // The terminator must fit within the header check's room too.
    const LONG answer = bytes > 0 && bytes <= kAnsiRoom ? ui_CheckIccProfile(ansi) : -1;
    if (answer == 0) {
        return 1;
    }
    WCHAR caption[128] = {};
    WCHAR text[512] = {};
    LoadStringW(module, UINT(ui_SheetCaptionId(window)), caption, int(std::size(caption)));
    LoadStringW(module, answer == -2 ? kMissingString : kUnusableString, text,
                int(std::size(text)));
    const LPCWSTR name = FileName(path);
    const int length = lstrlenW(text);
    if (length + 2 < int(std::size(text))) {
        lstrcatW(text, u"\n");
        lstrcpynW(text + length + 1, name ? name : path ? path : u"",
                  int(std::size(text)) - length - 1);
    }
    ui_MessageBox(window, text, caption, MB_OK | MB_ICONWARNING);
    return 0;
}

BOOL prof_OnFirstFileChosen(LPCWSTR path, PAGECTX* context, WORD, WORD, LONG* message) {
    if (message) {
        *message = 0; // a refusal shows its own message
    }
    if (!context || !path ||
        !prof_CheckFile(pctx_GetWindow(context), ui_GetResourceModule(), path) ||
        !WriteNumber(context, kFirstOn, 1) || !WritePath(context, kFirstPath, path)) {
        return FALSE;
    }
    context->actionResult = 1;
    return TRUE;
}

BOOL prof_OnSecondFileChosen(LPCWSTR path, PAGECTX* context, WORD, WORD, LONG* message) {
    if (message) {
        *message = 0;
    }
    if (!context || !path ||
        !prof_CheckFile(pctx_GetWindow(context), ui_GetResourceModule(), path) ||
        !WriteNumber(context, kSecondOn, 1) || !WriteNumber(context, kSecondOwn, 0) ||
        !WritePath(context, kSecondPath, path)) {
        return FALSE;
    }
    context->actionResult = 1;
    return TRUE;
}

// Entries: "none", then the file's name.
LONG ctl_FirstProfileComboProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                               const CTRLINFO* record, const void*) {
    HWND page = pctx_GetWindow(context);
    HWND list = ProfileList(context, message, wParam, lParam, record);
    if (!list) {
        return 0;
    }
    const bool init = message == WM_INITDIALOG;
    if (init) {
        SendMessageW(list, CB_RESETCONTENT, 0, 0);
        AddString(list, kNoneString);
        SendMessageW(list, CB_SETCURSEL, 0, 0);
    }
    DWORD on = 0;
    ReadNumber(context, kFirstOn, &on);
    WCHAR path[kPathRead + 1];
    ReadPath(context, kFirstPath, path);
    if (LPCWSTR name = FileName(path)) {
        ShowFile(list, 1, name);
        if (init) {
            if (!prof_CheckFile(page, ui_GetResourceModule(), path)) {
                WritePath(context, kFirstPath, u"");
                WriteNumber(context, kFirstOn, 0);
                on = 0;
                RemoveFile(list, 1);
            } else if (on) {
                SendMessageW(list, CB_SETCURSEL, 1, 0);
            }
        }
    } else {
        RemoveFile(list, 1);
    }
    if (IsActivation(message, lParam) && on == 1 && Count(list) > 1) {
        SendMessageW(list, CB_SETCURSEL, 1, 0);
    }
    LRESULT selected = SendMessageW(list, CB_GETCURSEL, 0, 0);
    if (selected < 0 || selected >= Count(list)) {
        selected = 0;
    }
    WriteNumber(context, kFirstOn, selected == 1 ? 1 : 0);
    SendMessageW(list, CB_SETCURSEL, WPARAM(selected), 0);
    ShowState(context, record, message, lParam);
    return 0;
}

// Entries: the printer's own choice, "none", then the file's name.
LONG ctl_SecondProfileComboProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                                const CTRLINFO* record, const void*) {
    HWND page = pctx_GetWindow(context);
    HWND list = ProfileList(context, message, wParam, lParam, record);
    if (!list) {
        return 0;
    }
    const bool init = message == WM_INITDIALOG;
    DWORD on = 0, own = 0;
    ReadNumber(context, kSecondOn, &on);
    ReadNumber(context, kSecondOwn, &own);
    if (init) {
        SendMessageW(list, CB_RESETCONTENT, 0, 0);
        AddString(list, kOwnString);
        AddString(list, kNoneString);
        SendMessageW(list, CB_SETCURSEL, on || own ? 0 : 1, 0);
    }
    WCHAR path[kPathRead + 1];
    ReadPath(context, kSecondPath, path);
    bool file = false;
    if (LPCWSTR name = FileName(path)) {
        ShowFile(list, 2, name);
        file = true;
        if (init && !prof_CheckFile(page, ui_GetResourceModule(), path)) {
            WritePath(context, kSecondPath, u"");
            WriteNumber(context, kSecondOn, 1);
            WriteNumber(context, kSecondOwn, 1);
            on = own = 1;
            file = false;
            RemoveFile(list, 2);
            SendMessageW(list, CB_SETCURSEL, 0, 0);
        }
    } else {
        RemoveFile(list, 2);
    }
    if (IsActivation(message, lParam)) {
        SendMessageW(list, CB_SETCURSEL, on && own ? 0 : !on && !own ? 1 : 0, 0);
    }
    if ((init || IsActivation(message, lParam)) && file && on == 1 && own == 0) {
        SendMessageW(list, CB_SETCURSEL, 2, 0);
    }
    LRESULT selected = SendMessageW(list, CB_GETCURSEL, 0, 0);
    if (selected < 0 || selected >= Count(list)) {
        selected = 0;
    }
    WriteNumber(context, kSecondOn, selected == 1 ? 0 : 1);
    WriteNumber(context, kSecondOwn, selected == 0 ? 1 : 0);
    SendMessageW(list, CB_SETCURSEL, WPARAM(selected), 0);
    ShowState(context, record, message, lParam);
    return 0;
}

LONG ctl_ProfileLabelProc(PAGECTX* context, UINT message, WPARAM, LPARAM lParam,
                          const CTRLINFO* record, const void*) {
    if (!IsActivation(message, lParam)) {
        return 0;
    }
    HWND page = pctx_GetWindow(context);
    if (!page || !record || !ctl_SetCurIndex(page, record, 0)) {
        return 1;
    }
    ctl_UpdateState(page, record);
    return 0;
}

LONG ctl_ProfileDefaultsButtonProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                                   const CTRLINFO* record, const void* extra) {
    const LONG result = PassOn(context, message, wParam, lParam, record, extra);
    HWND page = pctx_GetWindow(context);
    if (message == WM_COMMAND && page) {
        SendDlgItemMessageW(page, COLOUR_ID_PROFILE1, CB_SETCURSEL, 0, 0);
        SendDlgItemMessageW(page, COLOUR_ID_PROFILE2, CB_SETCURSEL, 0, 0);
    }
    return result;
}
