// The chosen stamp as document settings and the stamp page (page 17).
//
// The stamp chosen for a document lives in eleven devmode settings; the
// stored stamps live in the stamp store. stamp_FromSettings and
// stamp_ToSettings convert between the two through the 832-byte record,
// each setting read and written at the width the item catalogue gives it
// (the record's words are wider than some settings). stamp_CheckCurrent
// keeps the two in step when the page opens or a favourite is applied.
//
// The page lists the stored stamps (setting 298 mirrors the chosen name,
// so the list shows it), opens the add and edit dialogs of text and bitmap
// stamps, deletes a stored stamp and opens the annotation dialog. While it
// is active it holds the face lists of the stamp font (305) and the
// annotation font (358), which its dialogs show.
//
// Decisions:
// - A stamp with an empty text and a bitmap path is a bitmap stamp; any
//   other is a text stamp (the store tells the two kinds by the text).
// - The list and the buttons are handled here whole; the framework's list
//   kind would look for values of setting 298 that its option list does
//   not carry (its entries are names only).
#include <cstring>
#include <iterator>

#include "common/items/item.h"
#include "common/services/str.h"
#include "stamp_editor_internal.h"
#include "ui/sheet/anno.h"
#include "ui/sheet/controls.h"
#include "ui/sheet/kinds.h"
#include "ui/sheet/page_sets.h"
#include "ui/sheet/pages.h"
#include "ui/sheet/pictures.h"
#include "ui/sheet/units_ctl.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"
#include "win32/ui.h"

namespace stamp_editor {

// The result is null when the item can't be read, isn't a string or has no value, so callers can
// tell a failed read from an empty text. stamp_FromSettings gives up on null, while the page's own
// code treats it as no stamp.
LPCWSTR GetText(BYTE* devmode, BYTE* devData, WORD id) {
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    if (item_GetValue(id, devmode, devData, &type, &size, &value) != ITEM_OK ||
        type != ITEMTYPE_STRING || !value) {
        return nullptr;
    }
    return reinterpret_cast<LPCWSTR>(value);
}

// A null text is stored as an empty string. The byte count includes the terminator, so "ab" is
// passed as (2 + 1) * 2 = 6 bytes, and item_SetValue gets the address of the pointer, not the
// characters themselves.
BOOL SetText(BYTE* devmode, BYTE* devData, WORD id, LPCWSTR text) {
    LPCWSTR value = text ? text : u"";
    const DWORD bytes = DWORD((lstrlenW(value) + 1) * sizeof(WCHAR));
    return item_SetValue(id, devmode, devData, ITEMTYPE_STRING, bytes, &value) == ITEM_OK;
}

BOOL GetNumber(BYTE* devmode, BYTE* devData, WORD id, DWORD* value) {
    return item_GetNumber(id, devmode, devData, value);
}

// The current value is read just to learn the item's type, which item_SetByType then needs. A
// setting that can't be read therefore can't be written here either, and strings and 92-byte
// records are refused because a number doesn't fit them.
BOOL SetNumber(BYTE* devmode, BYTE* devData, WORD id, DWORD value) {
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR current = 0;
    if (item_GetValue(id, devmode, devData, &type, &size, &current) != ITEM_OK ||
        type == ITEMTYPE_STRING || type == ITEMTYPE_REC92) {
        return FALSE;
    }
    return item_SetByType(devmode, devData, id, type, value) == ITEM_OK;
}

// Reports every setting a change of stamp can touch, not just those that really differ, and raises
// the page's change flag. Page17Init clears both again after its own check, so a new caller that
// loads a stamp silently must do the same.
void ListStampChanged(PAGECTX* context) {
    // Setting 300 is listed twice, as the dialogs always have.
    static constexpr WORD kIds[] = {kName,  kText, kColour, kCustomColour, kPlaceA, kPlacement,
                                    kLayout, kPlaceB, kChoice, kFont,  kChoice, 305,
                                    306,    307,   308,     309,           310,     311,
                                    312,    313,   314,     315,           316,     317,
                                    318,    319,   kScale,  kPath,         kList};
    pctx_AppendChangedIds(context, kIds, DWORD(std::size(kIds)));
    pctx_SetChangeFlag(context, 1);
}

// Sets the colour choice and the colour it stands for together. The colour is worked out before
// the first write, so a choice that ui_ColorFromIndex doesn't know, or a custom colour that can't
// be read, leaves both settings as they were.
BOOL ApplyColourChoice(BYTE* devmode, BYTE* devData, DWORD choice) {
    COLORREF colour = 0;
    if (choice == kChoiceCustom) {
        DWORD custom = 0;
        if (!GetNumber(devmode, devData, kCustomColour, &custom)) {
            return FALSE;
        }
        colour = custom;
    } else if (!ui_ColorFromIndex(int(choice), &colour, -1)) {
        return FALSE;
    }
    return SetNumber(devmode, devData, kChoice, choice) &&
           SetNumber(devmode, devData, kColour, colour);
}

// Shows a message and returns the button pressed. With an argument the text is formatted first and
// passed as a string, with UI_NO_STRING in place of the id. If formatting fails, the plain text of
// the same id is shown instead, so the user still gets the question.
int Notice(HWND owner, UINT flags, LONG textId, LPCWSTR argument) {
    if (!argument) {
        return ui_MessageBoxRes(owner, kCaption, nullptr, flags, textId, nullptr);
    }
    const UIFMTARG args[1] = {reinterpret_cast<UIFMTARG>(argument)};
    LPWSTR text = nullptr;
    if (!ui_LoadFormatEx(ui_GetResourceModule(), UINT(textId), 1024, &text, args, 1)) {
        return ui_MessageBoxRes(owner, kCaption, nullptr, flags, textId, nullptr);
    }
    // The formatted text belongs to this function and must stay allocated until the box has
    // closed.
    const int answer = ui_MessageBoxRes(owner, kCaption, nullptr, flags, UI_NO_STRING, text);
    GlobalFree(text);
    return answer;
}

} // namespace stamp_editor

using namespace stamp_editor;

namespace {

// The record's numbers as the catalogue stores them.
struct NumberField {
    WORD id;
    // Byte offset from the start of STAMPREC.
    size_t offset;
    // Width in bytes, 2 or 4 in this table. It must not exceed 4, since LoadField and StoreField
    // shift within a DWORD.
    size_t width;
};
// Both conversions loop over this table, so a row added here is carried from the settings to the
// record and back. The scale, the font and the three texts aren't in it and are converted by hand
// in each direction.
constexpr NumberField kNumbers[] = {
    {kColour, offsetof(STAMPREC, value196), 4},   {kPlaceA, offsetof(STAMPREC, value204), 4},
    {kPlacement, offsetof(STAMPREC, value208), 2}, {kLayout, offsetof(STAMPREC, value210), 2},
    {kPlaceB, offsetof(STAMPREC, value212), 4},   {kChoice, offsetof(STAMPREC, value200), 2},
};

// Builds the number from its bytes, lowest first, and leaves the upper bits zero. With width 2,
// the bytes 34 12 (hex) give 0x1234.
DWORD LoadField(const STAMPREC& record, const NumberField& f) {
    const auto* base = reinterpret_cast<const BYTE*>(&record) + f.offset;
    DWORD v = 0;
    for (size_t i = 0; i < f.width; ++i) {
        v |= DWORD(base[i]) << (8 * i);
    }
    return v;
}

// The inverse of LoadField. Bits above the field's width are dropped: 0x12345 stored with width 2
// writes the bytes 45 23, which read back as 0x2345. Bytes outside the field stay untouched.
void StoreField(STAMPREC& record, const NumberField& f, DWORD v) {
    auto* base = reinterpret_cast<BYTE*>(&record) + f.offset;
    for (size_t i = 0; i < f.width; ++i) {
        base[i] = BYTE(v >> (8 * i));
    }
}

// Copies at most room - 1 characters and terminates.
void CopyText(WCHAR* out, size_t room, LPCWSTR text) {
    // The room counts the terminator and must be at least 1, because the final zero is written in
    // every case. With room 4, "abcdef" becomes "abc"; a null text gives an empty string.
    size_t n = 0;
    for (; text && n + 1 < room && text[n]; ++n) {
        out[n] = text[n];
    }
    out[n] = 0;
}

// The bitmap path is kept as UTF-16 text in the byte array zero310, so it is reached through this
// cast. The pointer is into the record passed in and lasts no longer than it.
LPWSTR PathOf(STAMPREC& record) {
    return reinterpret_cast<LPWSTR>(record.zero310);
}
// Length of the path field in characters, terminator included.
constexpr size_t kPathChars = sizeof(STAMPREC::zero310) / sizeof(WCHAR);

} // namespace

// Fills a local record and copies it out at the very end, so on FALSE the caller's record is
// unchanged. One unreadable setting fails the whole conversion. A document without a stamp still
// converts, with an empty name, and callers must test for that themselves.
BOOL stamp_FromSettings(const BYTE* devmode, const BYTE* devData, STAMPREC* record) {
    if (!devmode || !record) {
        return FALSE;
    }
    // The item functions take non-const pointers; the casts are for their signatures, and this
    // function makes only read calls through them.
    auto* dm = const_cast<BYTE*>(devmode);
    auto* dd = const_cast<BYTE*>(devData);
    // Zeroing the record first leaves the bytes behind each text's terminator, and any field not
    // set below, at zero instead of random stack contents.
    STAMPREC r = {};
    LPCWSTR name = GetText(dm, dd, kName);
    LPCWSTR text = GetText(dm, dd, kText);
    if (!name || !text) {
        return FALSE;
    }
    CopyText(r.name, STAMP_NAME_CHARS, name);
    CopyText(r.text, STAMP_TEXT_CHARS, text);
    for (const NumberField& f : kNumbers) {
        DWORD v = 0;
        if (!GetNumber(dm, dd, f.id, &v)) {
            return FALSE;
        }
        StoreField(r, f, v);
    }
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR font = 0;
    // The value of a record item is a pointer to its data. The size has to match exactly before
    // the copy, since memcpy takes sizeof(LOGFONTW) bytes from it whatever the item holds.
    if (item_GetValue(kFont, dm, dd, &type, &size, &font) != ITEM_OK || type != ITEMTYPE_REC92 ||
        size != sizeof(LOGFONTW) || !font) {
        return FALSE;
    }
    std::memcpy(&r.font, reinterpret_cast<const void*>(font), sizeof(LOGFONTW));
    DWORD scale = 0;
    LPCWSTR path = GetText(dm, dd, kPath);
    if (!GetNumber(dm, dd, kScale, &scale) || !path) {
        return FALSE;
    }
    // The scale has a 16-bit field in the record, so it is cut to its low word here.
    r.value308 = WORD(scale);
    CopyText(PathOf(r), kPathChars, path);
    *record = r;
    return TRUE;
}

// Writes a stored stamp into the document's settings. Mode 0 means no stamp, mode 1 loads the
// named stamp, and mode 2 does so with stamp_Get's flag set. Returns 0 on success, -3 when the
// stamp can't be fetched, and -1 for bad arguments or a failed write. Writing stops at the first
// failure, and settings already written keep their new values.
int stamp_ToSettings(HANDLE printer, DDDSET* set, BYTE* devmode, BYTE* devData, int mode,
                     LPCWSTR name) {
    if (!devmode || mode < 0 || mode > 2) {
        return -1;
    }
    STAMPREC r = {};
    // An empty name is passed as null, so both ways of giving no name reach the store alike.
    if (stamp_Get(printer, name && *name ? name : nullptr, &r, mode == 2, set) != STAMP_OK) {
        return -3;
    }
    // No stamp is expressed by an empty name and text. The other values still come from the
    // fetched record, so the settings keep a usable colour, font and placement.
    if (mode == 0) {
        r.name[0] = 0;
        r.text[0] = 0;
    }
    // SetText measures its strings with lstrlenW, so a record whose text fills its field to the
    // last character must be terminated before it is written.
    r.name[STAMP_NAME_CHARS - 1] = 0;
    r.text[STAMP_TEXT_CHARS - 1] = 0;
    PathOf(r)[kPathChars - 1] = 0;
    bool ok = SetText(devmode, devData, kName, r.name) && SetText(devmode, devData, kText, r.text);
    for (const NumberField& f : kNumbers) {
        ok = ok && SetNumber(devmode, devData, f.id, LoadField(r, f));
    }
    // As in SetText, item_SetValue is given the address of a pointer to the data, hence this extra
    // variable.
    const LOGFONTW* font = &r.font;
    ok = ok && item_SetValue(kFont, devmode, devData, ITEMTYPE_REC92, sizeof(LOGFONTW), &font) ==
                   ITEM_OK;
    ok = ok && SetNumber(devmode, devData, kScale, r.value308) &&
         SetText(devmode, devData, kPath, PathOf(r));
    return ok ? 0 : -1;
}

namespace {

// Settings that hold neither a text nor a path count as a text stamp, which makes the text edit
// button the one on show in that case. A text that can't be read counts as empty.
bool IsBitmapStamp(BYTE* devmode, BYTE* devData) {
    LPCWSTR text = GetText(devmode, devData, kText);
    LPCWSTR path = GetText(devmode, devData, kPath);
    return (!text || !*text) && path && *path;
}

// Loads a stamp (mode 1 with a name, else no stamp) and mirrors its name
// in the list's setting.
int LoadStamp(PAGECTX* context, int mode, LPCWSTR name) {
    BYTE* devmode = nullptr;
    BYTE* devData = nullptr;
    HWND page = pctx_GetWindow(context);
    UISTATE* ui = page ? wnd_GetUIState(page) : nullptr;
    if (!ui || !pctx_GetSettingPair(context, &devmode, &devData)) {
        return -1;
    }
    // The result is kept while the steps below run in any case, because even a failed load may
    // have changed some settings.
    const int r = stamp_ToSettings(ui->printer, ui->ddd, devmode, devData, mode, name);
    // The name is read back from the settings instead of taken from the argument, so the list's
    // setting follows what the document now holds. After mode 0 that is an empty string.
    LPCWSTR chosen = GetText(devmode, devData, kName);
    SetText(devmode, devData, kList, chosen ? chosen : u"");
    ListStampChanged(context);
    return r;
}

} // namespace

// Does nothing when the settings can't be converted or name no stamp. Otherwise the document's
// stamp is compared with the stored one of that name, and either the store or the document is
// changed until they agree. A stamp that already matches falls to the default case without a
// message.
void stamp_CheckCurrent(PAGECTX* context, HWND window) {
    BYTE* devmode = nullptr;
    BYTE* devData = nullptr;
    UISTATE* ui = window ? wnd_GetUIState(window) : nullptr;
    if (!ui || !pctx_GetSettingPair(context, &devmode, &devData)) {
        return;
    }
    STAMPREC record = {};
    if (!stamp_FromSettings(devmode, devData, &record) || !record.name[0]) {
        return;
    }
    switch (stamp_Compare(ui->printer, &record, ui->ddd)) {
    case STAMP_NOT_STORED:
        // A stamp the store doesn't have is added if its name is acceptable there, and the option
        // list is reloaded so the new name appears. If the name is refused, the document goes back
        // to no stamp.
        if (stamp_CheckName(ui->printer, record.name, ui->ddd, 0) == STAMP_OK) {
            Notice(window, MB_OK | MB_ICONINFORMATION, 430);
            stamp_Write(ui->printer, &record, ui->ddd);
            ctl_ReloadOptionList(window, kList);
        } else {
            Notice(window, MB_OK | MB_ICONWARNING, 431);
            LoadStamp(context, 0, nullptr);
        }
        break;
    case STAMP_DIFFERS:
        if (Notice(window, MB_OKCANCEL | MB_ICONWARNING, 429) == IDOK) {
            // OK makes the document's version the stored one; Cancel reloads the stored version
            // over the document's settings. The name is in the store already, so the option list
            // needs no reload here.
            stamp_Write(ui->printer, &record, ui->ddd);
        } else {
            LoadStamp(context, 1, record.name);
        }
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// The stamp page.

namespace {

constexpr LONG kNone = -3;
constexpr LONG kIdList = 1361, kIdAddText = 1358, kIdAddBitmap = 1357, kIdEditText = 1359,
               kIdEditBitmap = 1356, kIdDelete = 1360, kIdAnnotation = 1091, kIdPreview = 1451;
constexpr DWORD kEditFocusFlag = DWORD(-65490);
constexpr LONG kDeleteFormat = 484;

// Shows the edit button that fits the chosen stamp, and the preview.
void ShowEditButton(HWND page, BYTE* devmode, BYTE* devData) {
    // The two edit buttons are swapped so that one is visible at a time. StampListProc relies on
    // this state to pick the button for a double-click, so visibility and enabling have to be
    // changed together.
    const bool bitmap = IsBitmapStamp(devmode, devData);
    ShowWindow(GetDlgItem(page, kIdEditText), bitmap ? SW_HIDE : SW_SHOW);
    ShowWindow(GetDlgItem(page, kIdEditBitmap), bitmap ? SW_SHOW : SW_HIDE);
    ShowWindow(GetDlgItem(page, kIdPreview), SW_SHOW);
    // Without a chosen stamp both edit buttons and Delete are disabled. A built-in stamp can be
    // edited but not deleted, and DeleteButtonProc checks that again for itself.
    LPCWSTR name = GetText(devmode, devData, kName);
    const bool chosen = name && *name;
    EnableWindow(GetDlgItem(page, kIdEditText), chosen && !bitmap);
    EnableWindow(GetDlgItem(page, kIdEditBitmap), chosen && bitmap);
    EnableWindow(GetDlgItem(page, kIdDelete), chosen && !stamp_IsBuiltinName(name));
}

// The list shows "None" and the stamps of setting 298's option list, the
// chosen one selected.
void FillList(PAGECTX* context, const CTRLINFO* record) {
    HWND page = pctx_GetWindow(context);
    HWND list = GetDlgItem(page, record->id);
    BYTE* devmode = nullptr;
    BYTE* devData = nullptr;
    if (!list || !pctx_GetSettingPair(context, &devmode, &devData)) {
        return;
    }
    // The list is filled anew on activation and on each refresh, so the old entries must go first
    // or the names would pile up.
    SendMessageW(list, CB_RESETCONTENT, 0, 0);
    const OPTLIST* options = ctl_GetOptionList(page, record);
    const LONG count = opt_GetCount(options);
    LPCWSTR chosen = GetText(devmode, devData, kName);
    // Entry 0 is "None" and stays selected unless a later entry matches. It is left out of the
    // comparison, so a stamp that happens to carry the same name isn't mistaken for it. With None,
    // A, B and the chosen name B, the selection becomes 2.
    LONG selected = 0;
    for (LONG i = 0; i < count; ++i) {
        LPCWSTR name = opt_GetItemName(options, i);
        // A missing name is added as an empty string to keep the list's positions equal to the
        // option indexes. The selection below depends on that, so the control must not sort its
        // entries.
        SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name ? name : u""));
        if (i > 0 && chosen && *chosen && name && lstrcmpW(name, chosen) == 0) {
            selected = i;
        }
    }
    SendMessageW(list, CB_SETCURSEL, WPARAM(selected), 0);
    ShowEditButton(page, devmode, devData);
}

// Opens one of the page's dialogs over the page's settings.
LONG OpenPageDialog(PAGECTX* context, const CTRLINFO* record, LONG pageIndex) {
    // Returns the dialog's answer, or 0 when the page index has no entry. Answer 1 is the one
    // taken as a change; after any other the list, the change flag and the page are left alone.
    const PAGEENTRY* entry = page_FindEntry(pageIndex, 0);
    if (!entry) {
        return 0;
    }
    const SUBDLGACTION action = {entry->desc, 0, 0};
    const LONG answer = ctl_OpenSubDialog(context, record, 4, &action);
    HWND page = pctx_GetWindow(context);
    if (answer == 1 && page) {
        // A stamp stored by the dialog joins the list; the page shows it.
        ctl_ReloadOptionList(page, kList);
        // The dialog may have chosen or renamed a stamp, so the list's setting is brought in line
        // with the name before the change is reported.
        BYTE* devmode = nullptr;
        BYTE* devData = nullptr;
        if (pctx_GetSettingPair(context, &devmode, &devData)) {
            LPCWSTR name = GetText(devmode, devData, kName);
            SetText(devmode, devData, kList, name ? name : u"");
        }
        ListStampChanged(context);
        ui_NotifyChanged(page);
    }
    return answer;
}

bool Clicked(UINT message, WPARAM wParam) {
    // BN_CLICKED is zero, so the message has to be tested as well: many other messages also have a
    // zero high word in wParam.
    return message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED;
}

// Refills the list when the page becomes active or is refreshed, opens the edit dialog on a
// double-click and loads a stamp on a new selection. It returns 0 in every case.
LONG StampListProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                   const CTRLINFO* record, const void*) {
    HWND page = pctx_GetWindow(context);
    switch (message) {
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header && header->code == UINT(PSN_SETACTIVE)) {
            FillList(context, record);
        }
        return 0;
    }
    case PM_REFRESH:
    case PM_RESHOW:
        FillList(context, record);
        return 0;
    case WM_COMMAND:
        break;
    default:
        return 0;
    }
    HWND list = GetDlgItem(page, record->id);
    // A double-click is turned into a click on an edit button and sent to the page, so it takes
    // the same path through DialogButtonProc as a real click.
    if (HIWORD(wParam) == CBN_DBLCLK) {
        HWND text = GetDlgItem(page, kIdEditText);
        const LONG button = IsWindowEnabled(text) && IsWindowVisible(text) ? kIdEditText
                                                                             : kIdEditBitmap;
        SendMessageW(page, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(page, button)));
        return 0;
    }
    if (HIWORD(wParam) != CBN_SELCHANGE || !list) {
        return 0;
    }
    // Position 0 and the CB_ERR of an empty selection both leave the name empty, which loads no
    // stamp.
    const LRESULT index = SendMessageW(list, CB_GETCURSEL, 0, 0);
    WCHAR name[STAMP_NAME_CHARS + 1] = {};
    // CB_GETLBTEXTLEN doesn't count the terminator, so the length must be strictly below the
    // buffer's size. A longer entry isn't fetched and is treated as no stamp.
    if (index > 0 &&
        SendMessageW(list, CB_GETLBTEXTLEN, WPARAM(index), 0) < LRESULT(std::size(name))) {
        SendMessageW(list, CB_GETLBTEXT, WPARAM(index), reinterpret_cast<LPARAM>(name));
    }
    LoadStamp(context, name[0] ? 1 : 0, name[0] ? name : nullptr);
    ui_NotifyChanged(page);
    return 0;
}

// Serves the four add and edit buttons, told apart by the record's id, and receives every message
// but the click from DeleteButtonProc too.
LONG DialogButtonProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                      const CTRLINFO* record, const void* extra) {
    if (!Clicked(message, wParam)) {
        const LONG result = ctl_ButtonProc(context, message, wParam, lParam, record, extra);
        // This comes after ctl_ButtonProc so that ShowEditButton has the last word on which
        // buttons are visible and enabled.
        if (record->id == kIdEditText || record->id == kIdEditBitmap ||
            record->id == kIdDelete) {
            BYTE* devmode = nullptr;
            BYTE* devData = nullptr;
            if ((message == PM_REFRESH || message == WM_NOTIFY) &&
                pctx_GetSettingPair(context, &devmode, &devData)) {
                ShowEditButton(pctx_GetWindow(context), devmode, devData);
            }
        }
        return result;
    }
    // Adding and editing have separate dialog pages for both kinds: 18 and 19 for text stamps, 50
    // and 51 for bitmap stamps.
    switch (record->id) {
    case kIdAddText: return OpenPageDialog(context, record, 18);
    case kIdEditText: return OpenPageDialog(context, record, 19);
    case kIdAddBitmap: return OpenPageDialog(context, record, 50);
    case kIdEditBitmap: return OpenPageDialog(context, record, 51);
    default: return 0;
    }
}

// Deletes the chosen stamp after asking, then leaves the document with no stamp. Cancelling or a
// failed delete changes neither the settings nor the page.
LONG DeleteButtonProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                      const CTRLINFO* record, const void* extra) {
    if (!Clicked(message, wParam)) {
        return DialogButtonProc(context, message, wParam, lParam, record, extra);
    }
    HWND page = pctx_GetWindow(context);
    UISTATE* ui = page ? wnd_GetUIState(page) : nullptr;
    BYTE* devmode = nullptr;
    BYTE* devData = nullptr;
    if (!ui || !pctx_GetSettingPair(context, &devmode, &devData)) {
        return 0;
    }
    LPCWSTR current = GetText(devmode, devData, kName);
    // The name is copied out so that the question and the delete don't depend on the setting's own
    // memory. A null name becomes empty and ends the function at the next test.
    WCHAR name[STAMP_NAME_CHARS] = {};
    CopyText(name, STAMP_NAME_CHARS, current);
    if (!name[0] || stamp_IsBuiltinName(name) ||
        stamp_Find(ui->printer, name, ui->ddd) != STAMP_OK) {
        return 0; // only a stored stamp of the user's can be deleted
    }
    if (Notice(page, MB_OKCANCEL | MB_ICONWARNING, kDeleteFormat, name) != IDOK) {
        return 0;
    }
    if (stamp_Delete(ui->printer, name, ui->ddd) != STAMP_OK) {
        return 0;
    }
    // The document must stop using the deleted stamp before the list is reloaded; otherwise its
    // settings would still name an entry the list no longer has.
    LoadStamp(context, 0, nullptr);
    // Puts the buttons in the state for no stamp: the text edit button visible but disabled, the
    // bitmap one hidden.
    ShowWindow(GetDlgItem(page, kIdEditBitmap), SW_HIDE);
    ShowWindow(GetDlgItem(page, kIdEditText), SW_SHOW);
    EnableWindow(GetDlgItem(page, kIdEditText), FALSE);
    ShowWindow(GetDlgItem(page, kIdPreview), SW_SHOW);
    ctl_ReloadOptionList(page, kList);
    // Delete has nothing left to act on, so the keyboard focus goes back to the list.
    SetFocus(GetDlgItem(page, kIdList));
    ui_NotifyChanged(page);
    return 0;
}

LONG AnnotationButtonProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                          const CTRLINFO* record, const void* extra) {
    if (!Clicked(message, wParam)) {
        return ctl_ButtonProc(context, message, wParam, lParam, record, extra);
    }
    HWND page = pctx_GetWindow(context);
    UISTATE* ui = page ? wnd_GetUIState(page) : nullptr;
    // The flag must be set before the dialog opens, since OpenPageDialog returns only with the
    // dialog's answer. Models without the capability get the dialog without it.
    if (ui && uis_HasModelFlag(ui->caps, kEditFocusFlag)) {
        uis_SetEditFocusFlag(ui, 1);
    }
    return OpenPageDialog(context, record, 25);
}

// Packs a setting id into the low word and a pass number into the high word: SETTING(36865, 3) is
// 0x00039001. The id must fit in 16 bits.
#define SETTING(id, pass) (DWORD(id) | (DWORD(pass) << 16))
constexpr DWORD kListSetting[] = {SETTING(kList, 0)};
constexpr DWORD kGateAdd[] = {SETTING(36865, 3)};
constexpr DWORD kGateEdit[] = {SETTING(36866, 3)};
constexpr DWORD kGateDelete[] = {SETTING(36867, 3)};
constexpr LISTFMT kNames = {LIST_MODE_VALUES, 0, 0, 0, nullptr, nullptr, nullptr};
// The buttons name no action of the framework, because their procedures above handle the click and
// open the dialogs.
constexpr BUTTONACTION kNoAction = {0, nullptr};
constexpr DWORD kNoHelpPairs[] = {0, 0};

// Ties each control of the page to its setting, if it has one, and to its procedure. The
// procedures get their record passed in, which is how one function can serve several buttons.
constexpr CTRLINFO kPage17Records[] = {
    // The list is named by its label (1362, an id of ours) with its setting's name.
    {kIdList, 1, kListSetting, 1, StampListProc, &kNames, 1362, kNone, nullptr},
    {kIdAddText, 1, kGateAdd, 6, DialogButtonProc, &kNoAction, CTL_ID_NONE, kNone, nullptr},
    {kIdAddBitmap, 1, kGateAdd, 6, DialogButtonProc, &kNoAction, CTL_ID_NONE, kNone, nullptr},
    {kIdEditText, 1, kGateEdit, 6, DialogButtonProc, &kNoAction, CTL_ID_NONE, kNone, nullptr},
    {kIdEditBitmap, 0, nullptr, 6, DialogButtonProc, &kNoAction, CTL_ID_NONE, kNone, nullptr},
    {kIdDelete, 1, kGateDelete, 6, DeleteButtonProc, &kNoAction, CTL_ID_NONE, kNone, nullptr},
    {kIdAnnotation, 0, nullptr, 6, AnnotationButtonProc, &kNoAction, CTL_ID_NONE, kNone,
     nullptr},
    {kIdPreview, 0, nullptr, 0, ctl_StampPreviewProc, nullptr, CTL_ID_NONE, kNone, nullptr},
};

// ---- the page's own slot handlers ----

LONG Page17Init(HWND page, UINT message, WPARAM wParam, LPARAM lParam, LONG pageIndex,
                PAGECALL* call) {
    // The framework's handler runs first and its result is returned unchanged; the stamp work
    // below needs the page's context and is skipped without one.
    const LONG result = page_OnInitDialog(page, message, wParam, lParam, pageIndex, call);
    BYTE* devmode = nullptr;
    BYTE* devData = nullptr;
    if (call && call->context && wnd_GetSheetContext(page)) {
        PAGECTX* context = call->context;
        if (pctx_GetSettingPair(context, &devmode, &devData)) {
            LPCWSTR name = GetText(devmode, devData, kName);
            SetText(devmode, devData, kList, name ? name : u"");
        }
        // This may show a message and load or store a stamp before the user has touched the page.
        // The two lines after it drop the change marks that causes, so opening the page doesn't
        // count as an edit.
        stamp_CheckCurrent(context, page);
        context->changed = 0;
        pctx_SetChangedIds(context, nullptr);
    }
    return result;
}

// The face lists of the stamp font and the annotation font live while the
// page is active, so the dialogs it opens share them; each is taken once
// and given back once, whichever of leave, reset, apply or destroy comes.
constexpr DWORD kHoldsStampFaces = 1, kHoldsAnnotationFaces = 2;

// Each list has its own bit in the UI state, set only when the acquire succeeds. A failed one is
// therefore tried again at the next activation and isn't released by mistake, and a repeated
// activation doesn't take a list twice.
void AcquireFaceLists(HWND page) {
    UISTATE* ui = wnd_GetUIState(page);
    if (!ui) {
        return;
    }
    OPTLIST* list = nullptr;
    if (!(ui->stampFaceLists & kHoldsStampFaces) &&
        opt_Acquire(page, ui_GetResourceModule(), ui->ddd, kFace, &list) == 0) {
        ui->stampFaceLists |= kHoldsStampFaces;
    }
    if (!(ui->stampFaceLists & kHoldsAnnotationFaces) &&
        opt_Acquire(page, ui_GetResourceModule(), ui->ddd, kAnnotationFace, &list) == 0) {
        ui->stampFaceLists |= kHoldsAnnotationFaces;
    }
}

// Gives back just the lists whose bits are set and then clears them, so a second call does
// nothing. That lets reset or apply be followed by destroy without releasing twice.
void ReleaseFaceLists(HWND page) {
    UISTATE* ui = wnd_GetUIState(page);
    if (!ui) {
        return;
    }
    if (ui->stampFaceLists & kHoldsStampFaces) {
        opt_Release(page, kFace);
    }
    if (ui->stampFaceLists & kHoldsAnnotationFaces) {
        opt_Release(page, kAnnotationFace);
    }
    ui->stampFaceLists = 0;
}

// The list's setting and the face lists are put in place before the framework's handler runs, so
// whatever it triggers on the page already finds them.
LONG Page17SetActive(HWND page, UINT message, WPARAM wParam, LPARAM lParam, LONG pageIndex,
                     PAGECALL* call) {
    BYTE* devmode = nullptr;
    BYTE* devData = nullptr;
    if (wnd_GetSettingPair(page, &devmode, &devData)) {
        LPCWSTR name = GetText(devmode, devData, kName);
        SetText(devmode, devData, kList, name ? name : u"");
    }
    AcquireFaceLists(page);
    return page_OnSetActive(page, message, wParam, lParam, pageIndex, call);
}

// A page that refuses to be left keeps its lists.
LONG Page17KillActive(HWND page, UINT message, WPARAM wParam, LPARAM lParam, LONG pageIndex,
                      PAGECALL* call) {
    const LONG result = page_OnKillActive(page, message, wParam, lParam, pageIndex, call);
    if (result != 1) {
        ReleaseFaceLists(page);
    }
    return result;
}

// The framework's handler goes first, so the face lists are still held while it works; Page17Apply
// keeps the same order.
LONG Page17Reset(HWND page, UINT message, WPARAM wParam, LPARAM lParam, LONG pageIndex,
                 PAGECALL* call) {
    const LONG result = page_OnReset(page, message, wParam, lParam, pageIndex, call);
    ReleaseFaceLists(page);
    return result;
}

LONG Page17Apply(HWND page, UINT message, WPARAM wParam, LPARAM lParam, LONG pageIndex,
                 PAGECALL* call) {
    const LONG result = page_OnApply(page, message, wParam, lParam, pageIndex, call);
    ReleaseFaceLists(page);
    return result;
}

// Unlike the other handlers this one releases first: ReleaseFaceLists needs the page's UI state
// and returns without releasing anything if there is none.
LONG Page17Destroy(HWND page, UINT message, WPARAM wParam, LPARAM lParam, LONG pageIndex,
                   PAGECALL* call) {
    ReleaseFaceLists(page);
    return page_OnDestroy(page, message, wParam, lParam, pageIndex, call);
}

} // namespace

const PAGECTLS kCtls17 = {kPage17Records, DWORD(std::size(kPage17Records)), 0, kNoHelpPairs,
                          nullptr, 0};

// Finds the framework's handler for the message, then lets the page's own handlers take the place
// of those for slots 1 to 5 and 21. Each replacement calls the matching page_On function itself,
// so the standard behaviour is kept. A message without a handler returns 0.
INT_PTR CALLBACK dlg_Page17Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    SLOTHANDLER handler = nullptr;
    DWORD slot = 0;
    if (!page_LookupHandler(message, wParam, lParam, PAGE_CLASS_TAB, &handler, &slot)) {
        return 0;
    }
    page_OverrideSlot(Page17Init, 1, &handler, slot);
    page_OverrideSlot(Page17SetActive, 2, &handler, slot);
    page_OverrideSlot(Page17KillActive, 3, &handler, slot);
    page_OverrideSlot(Page17Reset, 4, &handler, slot);
    page_OverrideSlot(Page17Apply, 5, &handler, slot);
    page_OverrideSlot(Page17Destroy, 21, &handler, slot);
    return page_CallHandler(window, message, wParam, lParam, 17, PAGE_CLASS_TAB, handler);
}
