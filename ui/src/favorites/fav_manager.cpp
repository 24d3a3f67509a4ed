// The favourites' add dialog (page 35) and manager (page 36): their control
// records and the handlers of their controls.
#include <algorithm>
#include <string>
#include <vector>

#include "common/items/devmode.h"
#include "common/items/item.h"
#include "ui/favorites/fav_store.h"
#include "ui/sheet/actions.h"
#include "ui/sheet/dispatch.h"
#include "ui/sheet/kinds.h"
#include "ui/sheet/owner_draw.h"
#include "ui/sheet/page_sets.h"
#include "ui/sheet/sheet_ctx.h"
#include "ui/sheet/warnings.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"
#include "fav_dialogs.h"

namespace {

constexpr LONG kCaption = UI_SHEET_CAPTION;
// The number and order of arguments passed with each of these formats must match the inserts of
// its string. kRangeFormat gets four, kImportNotice three, kFullFormat, kClashFormat and
// kAddFailed two, kDeleteFormat and kImportFailed one. The second argument of kFullFormat is a
// plain number, the others are text pointers.
constexpr UINT kRangeFormat = 425;
constexpr UINT kFullFormat = 482;
constexpr UINT kDeleteFormat = 484;
constexpr UINT kNameText = 4712;
constexpr UINT kCommentText = 4713;
constexpr UINT kFavoriteText = 4714;
constexpr UINT kImportFailed = 4716;
constexpr UINT kClashFormat = 4717;
constexpr UINT kImportNotice = 4720;
constexpr UINT kAddFailed = 4721;
constexpr LONG kSettingsChanged = 711;
// Ids of settings held in the devmode. kFuncPosition takes a position in the favourites list,
// written after an add and on the manager's OK. kFuncFileName is lent to the export dialog and
// emptied again afterwards.
constexpr WORD kFuncPosition = 442;
constexpr WORD kFuncFileName = 375;
constexpr WORD kFuncMarginsOn = 387;
constexpr WORD kFuncMarginsPerUser = 463;
constexpr DWORD kNameFlagsAdd = 0x202, kNameFlagsManager = 0x102, kCommentFlags = 0x202;

// A zero ends each list, so a new entry has to go before the last element. The comment list holds
// 9231 on top of the name list's values.
const WORD kNameSingles[] = {9235, 9220, 9221, 0};
const WORD kCommentSingles[] = {9231, 9235, 9220, 9221, 0};
const WORD kDoubles[] = {9222, 0};
const TEXTRULE kNameRule = {kNameSingles, kDoubles, nullptr, nullptr, 0};
const TEXTRULE kCommentRule = {kCommentSingles, kDoubles, nullptr, nullptr, 0};
// With all its lists null this rule leaves ui_ValidateText just the flags to go by. The second
// name check of the add dialog's OK uses it.
const TEXTRULE kNoRanges = {nullptr, nullptr, nullptr, nullptr, 0};

// Reads a control into a buffer of the reported length plus one for the terminator, then trims at
// the first NUL, since the reported length may exceed what is copied. A missing control gives an
// empty string, the same result as an empty field.
std::u16string Text(HWND window, int id) {
    HWND control = GetDlgItem(window, id);
    const int n = control ? GetWindowTextLengthW(control) : 0;
    std::u16string text(size_t(n) + 1, u'\0');
    if (control) {
        GetWindowTextW(control, text.data(), n + 1);
    }
    text.resize(size_t(lstrlenW(text.c_str())));
    return text;
}

std::u16string LoadText(UINT id) {
    return ui_LoadWholeString(ui_GetResourceModule(), id);
}

// Shows one formatted message with an OK button. The formatted text is allocated by ui_LoadFormat
// and belongs to this function; if it cannot be built, no box appears and GlobalFree gets null,
// which it accepts.
void Warn(HWND owner, UINT format, const std::vector<UIFMTARG>& args, UINT icon = MB_ICONWARNING) {
    LPWSTR text = nullptr;
    if (ui_LoadFormat(format, &text, args.data(), int(args.size())) && text) {
        ui_MessageBoxRes(owner, kCaption, nullptr, MB_OK | icon, UI_NO_STRING, text);
    }
    GlobalFree(text);
}

// Passes the string's own pointer, not a copy, so the string must outlive the formatting call. A
// temporary such as Arg(LoadText(id)) lasts to the end of the full expression and suits a direct
// call to Warn. An argument array declared on its own line needs a named string behind it, as in
// OnDelete and OnImport.
UIFMTARG Arg(const std::u16string& s) {
    return reinterpret_cast<UIFMTARG>(s.c_str());
}

// The one box of a favourite that could not be stored: its name, and that
// the list is as it was.
void NotStored(HWND owner, const std::u16string& name) {
    Warn(owner, kAddFailed, {Arg(LoadText(kFavoriteText)), Arg(name)});
}

// The shared text rule for a name or a comment.
bool Valid(const std::u16string& text, bool name, DWORD flags) {
    if (name && text.empty()) {
        return false;
    }
    return ui_ValidateText(text.c_str(), name ? &kNameRule : &kCommentRule, flags, 0) != FALSE;
}

// The last argument is the limit in double-byte characters, half the byte limit rounded down: 32 /
// 2 = 16 for a name, 255 / 2 = 127 for a comment. These texts are written out by hand, so a change
// to FAV_NAME_CHARS or FAV_COMMENT_CHARS has to be made here too.
void RangeWarning(HWND owner, bool name) {
    const std::u16string what = LoadText(name ? kNameText : kCommentText);
    const std::u16string low = name ? u"1" : u"0", high = name ? u"32" : u"255",
                         half = name ? u"16" : u"127";
    Warn(owner, kRangeFormat, {Arg(what), Arg(low), Arg(high), Arg(half)});
}

// Cuts the control's text to `bytes` ANSI bytes (a double-byte character
// counts two) as it is typed.
void CutToAnsiBytes(HWND window, int id, int bytes) {
    // Adds up the ANSI size of one UTF-16 unit after another and stops before the first that would
    // pass the limit. With a limit of 32, 31 one-byte characters and then a two-byte one give 31 +
    // 2 = 33, so 31 characters are kept and the last is dropped whole rather than split.
    const std::u16string text = Text(window, id);
    int used = 0;
    size_t keep = 0;
    for (; keep < text.size(); ++keep) {
        const int n = WideCharToMultiByte(CP_ACP, 0, &text[keep], 1, nullptr, 0, nullptr, nullptr);
        if (used + n > bytes) {
            break;
        }
        used += n;
    }
    // The control is written only when something was cut. Setting the text puts the caret back at
    // the start, which would disturb typing if it happened on each change.
    if (keep < text.size()) {
        SetDlgItemTextW(window, id, text.substr(0, keep).c_str());
    }
}

// ---- The state's list -----------------------------------------------------------

FAVSTATE* StateOf(PAGECTX* context) {
    // Tolerates a null context, so a handler that tests the result for null has covered both a
    // missing context and a window without favourites.
    return context ? wnd_GetFavorites(context->window) : nullptr;
}

// A snapshot of the list in its order, so an index here is also the position ui_ListRemoveAt
// expects until the list is changed. The pointers are borrowed: the entries still belong to the
// state's list, and a null state gives an empty result.
std::vector<FAVENTRY*> Entries(const FAVSTATE* state) {
    std::vector<FAVENTRY*> out;
    void* data = nullptr;
    for (DWORD i = 0; state && ui_ListGetAt(state->list, i, &data); ++i) {
        out.push_back(static_cast<FAVENTRY*>(data));
    }
    return out;
}

// Frees the comment before the entry, because it is a separate allocation reached through it. The
// list node is not touched; callers remove it with ui_ListRemoveAt.
void FreeEntry(FAVENTRY* entry) {
    if (entry) {
        GlobalFree(entry->comment);
        GlobalFree(entry);
    }
}

// Returns a copy the caller owns and releases with GlobalFree, or null when memory runs out.
// Readers of an item's or entry's comment therefore treat null as an empty comment.
LPWSTR CopyText(const std::u16string& text) {
    auto* out = static_cast<LPWSTR>(GlobalAlloc(GPTR, (text.size() + 1) * sizeof(WCHAR)));
    if (out) {
        lstrcpyW(out, text.c_str());
    }
    return out;
}

bool Setting(PAGECTX* context, WORD id, DWORD* value) {
    return item_GetNumber(id, context->devmode, context->devData, value) != FALSE;
}

// ---- Add dialog ------------------------------------------------------------------

// The name check of the add dialog: the text rule, and no preset's name.
bool CheckAddName(PAGECTX* context, DWORD flags, bool rules) {
    // Only a preset's name is refused as a clash. A user favourite's name passes, because
    // AddFavorite replaces that favourite. With `rules` false the ranges are left out and the
    // flags and the empty test remain.
    HWND window = context->window;
    FAVSTATE* state = StateOf(context);
    const std::u16string name = Text(window, FAV_IDC_ADD_NAME);
    bool ok = rules ? Valid(name, true, flags)
                    : !name.empty() && ui_ValidateText(name.c_str(), &kNoRanges, flags, 0);
    if (!ok) {
        RangeWarning(window, true);
    } else if (state) {
        for (const FAVENTRY* e : Entries(state)) {
            if (e->flag == FAV_FLAG_PRESET && name == e->name) {
                Warn(window, kClashFormat, {Arg(LoadText(kFavoriteText)), Arg(name)});
                ok = false;
                break;
            }
        }
    }
    if (!ok) {
        // A refused name gives way to the last accepted one, and the focus returns to the field.
        // That works because state->name is updated below only after a name has passed.
        SetDlgItemTextW(window, FAV_IDC_ADD_NAME, state ? state->name : u"");
        SetFocus(GetDlgItem(window, FAV_IDC_ADD_NAME));
        return false;
    }
    if (state) {
        lstrcpynW(state->name, name.c_str(), FAV_NAME_CHARS);
    }
    return true;
}

LONG OnAddName(PAGECTX* context, UINT message, WPARAM wParam, LPARAM, const CTRLINFO*,
               const void*) {
    FAVSTATE* state = StateOf(context);
    if (!state) {
        return 0;
    }
    HWND window = context->window;
    HWND combo = GetDlgItem(window, FAV_IDC_ADD_NAME);
    switch (message) {
    case WM_INITDIALOG:
        // The combo offers the user's own names so that one can be picked for replacement. Presets
        // are left out, as CheckAddName would refuse them.
        SendMessageW(combo, CB_RESETCONTENT, 0, 0);
        for (const FAVENTRY* e : Entries(state)) {
            if (e->flag == FAV_FLAG_USER) {
                SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e->name));
            }
        }
        // CB_LIMITTEXT counts characters, whereas the stored limit is in ANSI bytes.
        // CutToAnsiBytes therefore trims again on each edit change: 20 double-byte characters pass
        // a limit of 32 characters but take 40 bytes.
        SendMessageW(combo, CB_LIMITTEXT, FAV_NAME_CHARS - 1, 0);
        SetWindowTextW(combo, state->name);
        return 0;
    case WM_COMMAND:
        if (HIWORD(wParam) == CBN_EDITCHANGE) {
            CutToAnsiBytes(window, FAV_IDC_ADD_NAME, FAV_NAME_CHARS - 1);
        }
        // Leaving the field for Cancel skips the check. Otherwise a bad name would raise a warning
        // and pull the focus back just as the user tries to give up the dialog.
        if (HIWORD(wParam) == CBN_KILLFOCUS && GetFocus() != GetDlgItem(window, FAV_IDC_CANCEL)) {
            CheckAddName(context, kNameFlagsAdd, true);
        }
        return 0;
    // The return value is a veto: 1 for a refused name, which makes the dispatch in OnAddOk
    // non-zero and stops the OK.
    case PM_FINALCHECK:
        return CheckAddName(context, kNameFlagsAdd, true) ? 0 : 1;
    default:
        return 0;
    }
}

// Writes `accepted` only when the text passes, so the caller's value survives a refusal. Restoring
// the field is left to the caller, because the add dialog and the manager keep the last good
// comment in different places.
bool CheckComment(PAGECTX* context, int id, std::u16string* accepted) {
    HWND window = context->window;
    const std::u16string text = Text(window, id);
    if (!Valid(text, false, kCommentFlags)) {
        RangeWarning(window, false);
        return false;
    }
    *accepted = text;
    return true;
}

LONG OnAddComment(PAGECTX* context, UINT message, WPARAM wParam, LPARAM, const CTRLINFO*,
                  const void*) {
    FAVSTATE* state = StateOf(context);
    if (!state) {
        return 0;
    }
    HWND window = context->window;
    if (message == WM_INITDIALOG) {
        SendDlgItemMessageW(window, FAV_IDC_ADD_COMMENT, EM_LIMITTEXT, FAV_COMMENT_CHARS - 1, 0);
        // state->comment plays the same part as state->name does for the name: it holds the last
        // accepted text, fills the field at the start and is put back when an edit is refused.
        SetDlgItemTextW(window, FAV_IDC_ADD_COMMENT, state->comment);
    } else if (message == WM_COMMAND && HIWORD(wParam) == EN_CHANGE) {
        CutToAnsiBytes(window, FAV_IDC_ADD_COMMENT, FAV_COMMENT_CHARS - 1);
    } else if (message == WM_COMMAND && HIWORD(wParam) == EN_KILLFOCUS &&
               GetFocus() != GetDlgItem(window, FAV_IDC_CANCEL)) {
        std::u16string text;
        if (CheckComment(context, FAV_IDC_ADD_COMMENT, &text)) {
            lstrcpynW(state->comment, text.c_str(), FAV_COMMENT_CHARS);
        } else {
            SetDlgItemTextW(window, FAV_IDC_ADD_COMMENT, state->comment);
            SetFocus(GetDlgItem(window, FAV_IDC_ADD_COMMENT));
        }
    }
    return 0;
}

// Stores the working settings as a new user favourite at the head of the
// list. FALSE when refused or failed (a message told why).
bool AddFavorite(PAGECTX* context) {
    HWND window = context->window;
    UISTATE* ui = wnd_GetUIState(window);
    FAVSTATE* state = StateOf(context);
    // A capacity of zero leaves no index to work with. Past this test the index vectors have at
    // least one element.
    if (!ui || !state || !state->capacity) {
        return false;
    }
    const std::u16string name = Text(window, FAV_IDC_ADD_NAME);
    std::u16string comment = Text(window, FAV_IDC_ADD_COMMENT);
    // The field is read anew here and not taken from state->comment, so its length is bounded
    // again before it is stored.
    if (comment.size() > FAV_COMMENT_CHARS - 1) {
        comment.resize(FAV_COMMENT_CHARS - 1);
    }
    // The index holds slot numbers in list order, padded with zeros up to the capacity. `index` is
    // edited into the new order while `listed` keeps the stored one for the search of a free slot.
    // Example with capacity 4: stored {3,1,2,0}, replacing slot 1 gives {3,2,0,0}; if slot 4 is
    // then taken, the result is {4,3,2,0}.
    std::vector<WORD> index(state->capacity, 0);
    fav_ReadIndex(ui->printer, ui->ddd, index.data(), state->capacity);
    const std::vector<WORD> listed = index;
    // A user favourite of the same name is replaced; a preset's name is
    // refused. The list loses it only once the new one is stored.
    const std::vector<FAVENTRY*> entries = Entries(state);
    int replaced = -1;
    for (DWORD i = 0; i < entries.size(); ++i) {
        if (name != entries[i]->name) {
            continue;
        }
        if (entries[i]->flag == FAV_FLAG_PRESET) {
            Warn(window, kClashFormat, {Arg(LoadText(kFavoriteText)), Arg(name)});
            return false;
        }
        const auto at = std::find(index.begin(), index.end(), entries[i]->slot);
        if (at != index.end()) {
            index.erase(at);
            // The added zero keeps the vector at the length of the capacity, which the later calls
            // pass as its size.
            index.push_back(0);
        }
        replaced = int(i);
        break;
    }
    // A favourite about to be replaced does not count. With a capacity of 20 and 20 entries, a new
    // name is refused (20 >= 20), but reusing a user favourite's name goes on (19 < 20).
    if (list_Count(state->list) - (replaced >= 0 ? 1 : 0) >= int(state->capacity)) {
        Warn(window, kFullFormat,
             {Arg(LoadText(kFavoriteText)), UIFMTARG(state->capacity)});
        return false;
    }
    // A slot the stored index does not list, so that a failed write cannot
    // touch the favourite being replaced; its own slot only when no other
    // is free.
    int slot = fav_FindFreeSlot(listed.data(), state->capacity);
    if (slot < 0) {
        // Reached when every slot is listed, that is when a full list has one favourite replaced.
        // `index` has already lost that favourite's slot, so this search can return it.
        slot = fav_FindFreeSlot(index.data(), state->capacity);
    }
    if (slot < 0) {
        return false;
    }
    // Putting the slot in front makes the new favourite the first. The vector is one element too
    // long after that, and the resize drops the last one, a padding zero when the index has room.
    index.insert(index.begin(), WORD(slot));
    index.resize(state->capacity);
    const DWORD flag = FAV_FLAG_USER;
    // The slot first, the index last: until the index names the new slot,
    // a failure leaves the list as it was (an unlisted slot is free again).
    if (!fav_WriteSlot(ui->printer, ui->ddd, WORD(slot), context->devmode, name.c_str(),
                       comment.c_str(), &flag) ||
        !fav_WriteIndex(ui->printer, ui->ddd, index.data(), state->capacity)) {
        NotStored(window, name);
        return false;
    }
    // The list in memory changes only after both writes have succeeded. The entry is unlinked
    // first and then freed through the snapshot, whose pointer is still good after the removal.
    if (replaced >= 0) {
        ui_ListRemoveAt(state->list, DWORD(replaced));
        FreeEntry(entries[size_t(replaced)]);
    }
    // Margins are kept per slot beside the settings. They are saved when the margins setting is 1;
    // otherwise the slot's margin key is deleted, so that a slot used before does not hand its old
    // margins to the new favourite.
    DWORD margins = 0, perUser = 0, orientation = 0;
    if (Setting(context, kFuncMarginsOn, &margins) && margins == 1) {
        Setting(context, kFuncMarginsPerUser, &perUser);
        Setting(context, FUNCID_ORIENTATION, &orientation);
        fav_SaveMargins(ui->printer, ui->ddd, perUser, WORD(slot), WORD(orientation));
    } else {
        fav_DeleteMarginKey(ui->printer, ui->ddd, WORD(slot));
    }
    // Builds the entry in memory to match what was just stored, with its own copy of the comment.
    // Until one of the list calls below takes it, the entry belongs to this function, which is why
    // it is freed when both fail.
    auto* entry = static_cast<FAVENTRY*>(GlobalAlloc(GPTR, sizeof(FAVENTRY)));
    if (!entry) {
        return false;
    }
    lstrcpynW(entry->name, name.c_str(), FAV_NAME_CHARS);
    entry->comment = CopyText(comment);
    entry->flag = FAV_FLAG_USER;
    entry->slot = WORD(slot);
    entry->presetOption = WORD(state->capacity - FAV_EXTRA_CAPACITY);
    if (!ui_ListInsertAt(state->list, 0, WORD(slot), 0, entry) &&
        !ui_ListPush(state->list, WORD(slot), 0, entry)) {
        FreeEntry(entry);
        return false;
    }
    state->modified = 0;
    // Position 0 is where the new favourite was inserted, so the settings now point at it.
    item_SetByType(context->devmode, context->devData, kFuncPosition, ITEMTYPE_BYTE, 0);
    return true;
}

LONG OnAddOk(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
             const CTRLINFO* record, const void* extra) {
    // Messages other than a click go to the common button handler. This includes PM_FINALCHECK, so
    // the dispatch below cannot start this routine over again if it reaches the OK button's own
    // record.
    if (!context || message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) {
        return ctl_ButtonProc(context, message, wParam, lParam, record, extra);
    }
    HWND window = context->window;
    PAGECALL call = {context, kCtls35.controls, kCtls35.count, PAGE_CLASS_MODAL};
    // Three gates stand before dlg_OkAction: the controls' final checks, a second name check with
    // other flags and no ranges, and the storing itself. Returning 1 at one of them means the OK
    // action is not run.
    if (page_DispatchToControls(context, PM_FINALCHECK, 0, 0, call.controls, call.count, 0) != 0) {
        return 1;
    }
    if (!CheckAddName(context, kNameFlagsManager, false)) {
        SetFocus(GetDlgItem(window, FAV_IDC_ADD_NAME));
        return 1;
    }
    if (!AddFavorite(context)) {
        return 1;
    }
    return dlg_OkAction(context, window, record);
}

// ---- Manager ---------------------------------------------------------------------

HWND List(HWND window) {
    return GetDlgItem(window, FAV_IDC_LIST);
}

// LB_ERR is negative, so the loops that run from 0 up to this count do nothing when the list box
// cannot answer.
LRESULT Count(HWND window) {
    return SendMessageW(List(window), LB_GETCOUNT, 0, 0);
}

// Each row's item data points to a FAVITEM, the manager's working copy of one favourite. Null
// comes back for a bad row and also for a row whose data is zero, so callers test the result.
FAVITEM* ItemAt(HWND window, LRESULT i) {
    const LRESULT data = SendMessageW(List(window), LB_GETITEMDATA, WPARAM(i), 0);
    return data == LB_ERR ? nullptr : reinterpret_cast<FAVITEM*>(data);
}

LRESULT Selected(HWND window) {
    return SendMessageW(List(window), LB_GETCURSEL, 0, 0);
}

// The list box does not own the items its rows point to, so they are freed here. Zeroing the data
// afterwards lets this run again over the same rows, and keeps a later draw from following a freed
// pointer.
void FreeItems(HWND window) {
    for (LRESULT i = 0, n = Count(window); i < n; ++i) {
        if (FAVITEM* item = ItemAt(window, i)) {
            GlobalFree(item->comment);
            GlobalFree(item);
            SendMessageW(List(window), LB_SETITEMDATA, WPARAM(i), 0);
        }
    }
}

// A position of -1 appends the row. The item passes to the list box only when the result is 0 or
// more; on a negative result it still belongs to the caller, who has to free it.
LRESULT InsertItem(HWND window, LRESULT at, FAVITEM* item) {
    const LRESULT i = SendMessageW(List(window), LB_INSERTSTRING, WPARAM(at),
                                   reinterpret_cast<LPARAM>(item->name));
    if (i >= 0) {
        SendMessageW(List(window), LB_SETITEMDATA, WPARAM(i), reinterpret_cast<LPARAM>(item));
    }
    return i;
}

void Enable(HWND window, int id, bool on) {
    if (HWND control = GetDlgItem(window, id)) {
        EnableWindow(control, on);
    }
}

// The selected item's summary, fields and the buttons' states.
void ShowSelection(PAGECTX* context) {
    HWND window = context->window;
    FAVSTATE* state = StateOf(context);
    // Brings the whole page in line with the selected row, so it has to be called after each
    // change of selection, order or number of rows. Import depends on the number of rows alone and
    // is set before the early return, which lets it work with nothing selected.
    const LRESULT selected = Selected(window), count = Count(window);
    const FAVITEM* item = selected >= 0 ? ItemAt(window, selected) : nullptr;
    Enable(window, FAV_IDC_IMPORT, state && count < LRESULT(state->capacity));
    if (!item) {
        SetDlgItemTextW(window, FAV_IDC_NAME, u"");
        SetDlgItemTextW(window, FAV_IDC_COMMENT, u"");
        for (int id : {FAV_IDC_NAME, FAV_IDC_COMMENT, FAV_IDC_DELETE, FAV_IDC_EXPORT, FAV_IDC_UP,
                       FAV_IDC_DOWN}) {
            Enable(window, id, false);
        }
        return;
    }
    fav_ShowSummary(context, window, wnd_GetDddSet(window), nullptr, item->slot,
                    FAV_IDC_SUMMARY);
    // Filling the fields sends change notifications, but OnName and OnComment merely trim on
    // those. The items are written when a field loses the focus, so showing a selection does not
    // alter it.
    SetDlgItemTextW(window, FAV_IDC_NAME, item->name);
    SetDlgItemTextW(window, FAV_IDC_COMMENT, item->comment ? item->comment : u"");
    // A preset's name, comment, deletion and export are closed to the user, yet it can still be
    // moved. With 3 rows and row 2 selected, Up is on (2 > 0) and Down is off (2 + 1 is not below
    // 3).
    const bool user = item->flag == FAV_FLAG_USER;
    for (int id : {FAV_IDC_NAME, FAV_IDC_COMMENT, FAV_IDC_DELETE, FAV_IDC_EXPORT}) {
        Enable(window, id, user);
    }
    Enable(window, FAV_IDC_UP, selected > 0);
    Enable(window, FAV_IDC_DOWN, selected + 1 < count);
}

// LB_SETCURSEL sends no LBN_SELCHANGE to the dialog, so the page has to be refreshed by hand.
void Select(PAGECTX* context, LRESULT i) {
    SendMessageW(List(context->window), LB_SETCURSEL, WPARAM(i), 0);
    ShowSelection(context);
}

// Returns row 0 when no row has the slot, so a result of 0 does not prove a match. Callers use it
// to pick a row to fall back on, not to test whether a slot is present.
LRESULT PositionOfSlot(HWND window, WORD slot) {
    for (LRESULT i = 0, n = Count(window); i < n; ++i) {
        if (const FAVITEM* item = ItemAt(window, i); item && item->slot == slot) {
            return i;
        }
    }
    return 0;
}

// The name field's check: the text rule and no other item of that name; a
// valid name becomes the selected item's.
bool CheckManagerName(PAGECTX* context) {
    HWND window = context->window;
    const LRESULT selected = Selected(window);
    FAVITEM* item = selected >= 0 ? ItemAt(window, selected) : nullptr;
    // Nothing to check without a selection or on a preset, whose name field is disabled. Returning
    // true lets moving rows and OK go on in those cases.
    if (!item || item->flag != FAV_FLAG_USER) {
        return true;
    }
    const std::u16string name = Text(window, FAV_IDC_NAME);
    bool ok = Valid(name, true, kNameFlagsManager);
    if (!ok) {
        RangeWarning(window, true);
    } else {
        // Unlike the add dialog, a clash with any other row is refused, user favourite or preset,
        // since nothing is replaced here. The selected row is skipped, or an unchanged name would
        // clash with itself.
        for (LRESULT i = 0, n = Count(window); i < n && ok; ++i) {
            const FAVITEM* other = ItemAt(window, i);
            if (i != selected && other && name == other->name) {
                Warn(window, kClashFormat, {Arg(LoadText(kFavoriteText)), Arg(name)});
                ok = false;
            }
        }
    }
    if (!ok) {
        SetDlgItemTextW(window, FAV_IDC_NAME, item->name);
        SetFocus(GetDlgItem(window, FAV_IDC_NAME));
        return false;
    }
    if (name != item->name) {
        // The row is removed and inserted again so that the list box gets the new name.
        // LB_DELETESTRING drops the row but leaves the FAVITEM alone, and `item` carries it
        // across. The deletion also clears the selection, which is why it is set once more.
        lstrcpynW(item->name, name.c_str(), FAV_NAME_CHARS);
        SendMessageW(List(window), LB_DELETESTRING, WPARAM(selected), 0);
        InsertItem(window, selected, item);
        SendMessageW(List(window), LB_SETCURSEL, WPARAM(selected), 0);
    }
    return true;
}

// The list's pictures: a preset that comes with the driver, the user's own.
constexpr UINT kPresetIcon = 9690, kUserIcon = 9691;
constexpr UINT kListItemHeight = 18; // a 16-pixel picture with a pixel of room each side
const LISTFMT kListFormat = {0, 0, LIST_PIC_STATES, 0, nullptr, nullptr, nullptr};

// An item of the list: its picture telling a preset from a user favourite,
// then its name, on the selection's colours when selected.
void DrawListItem(PAGECTX* context, const CTRLINFO* record, const DRAWITEMSTRUCT* draw) {
    // An item id of -1 means the list is empty and only its focus is to be drawn. The null test
    // below covers a row drawn before InsertItem has attached its data or after FreeItems has
    // cleared it.
    if (!draw || draw->itemID == UINT(-1)) {
        return;
    }
    const auto* item = reinterpret_cast<const FAVITEM*>(draw->itemData);
    if (!item) {
        return;
    }
    auto icon = static_cast<HICON>(
        LoadImageW(ui_GetResourceModule(),
                   MAKEINTRESOURCEW(item->flag == FAV_FLAG_USER ? kUserIcon : kPresetIcon),
                   IMAGE_ICON, 0, 0, LR_DEFAULTCOLOR));
    ctl_DrawListItem(context, record, &kListFormat, draw, FALSE, nullptr, item->name,
                     reinterpret_cast<ULONG_PTR>(icon));
    // The picture is loaded for each draw without LR_SHARED, so this routine owns the handle.
    // Without the release, each repaint would leak an icon.
    if (icon) {
        DestroyIcon(icon);
    }
}

LONG OnList(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
            const CTRLINFO* record, const void*) {
    // Answered before the state is looked up, because the list can ask for its height when no
    // context or state is available yet. The larger height wins, so a big font is not cut down to
    // the picture's size.
    if (message == WM_MEASUREITEM && lParam) {
        auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        measure->itemHeight = std::max<UINT>(measure->itemHeight, kListItemHeight);
        return 1;
    }
    FAVSTATE* state = StateOf(context);
    if (!state) {
        return 0;
    }
    HWND window = context->window;
    switch (message) {
    case WM_INITDIALOG: {
        // The rows get copies of the entries, so renames, new comments and moves stay out of the
        // state's list until OK. Deletions are the exception: OnDelete stores them at once.
        FreeItems(window);
        SendMessageW(List(window), LB_RESETCONTENT, 0, 0);
        // The list asked its height while the dialog was being built,
        // before this handler could answer: make room for the pictures now.
        const LRESULT rows = SendMessageW(List(window), LB_GETITEMHEIGHT, 0, 0);
        if (rows != LB_ERR && UINT(rows) < kListItemHeight) {
            SendMessageW(List(window), LB_SETITEMHEIGHT, 0, MAKELPARAM(kListItemHeight, 0));
        }
        for (const FAVENTRY* e : Entries(state)) {
            auto* item = static_cast<FAVITEM*>(GlobalAlloc(GPTR, sizeof(FAVITEM)));
            if (!item) {
                break;
            }
            lstrcpynW(item->name, e->name, FAV_NAME_CHARS);
            item->comment = CopyText(e->comment ? e->comment : u"");
            item->flag = e->flag;
            item->slot = e->slot;
            item->presetOption = e->presetOption;
            // A row that could not be added leaves the item without an owner, so it is freed on
            // the spot.
            if (InsertItem(window, -1, item) < 0) {
                GlobalFree(item->comment);
                GlobalFree(item);
            }
        }
        // The recorded deletions count from managerPosition as it stands at this opening, so those
        // of an earlier visit are cleared. The fields are not filled here; that follows when
        // PSN_SETACTIVE calls ShowSelection.
        state->deletedCount = 0;
        SendMessageW(List(window), LB_SETCURSEL, WPARAM(state->managerPosition), 0);
        SendDlgItemMessageW(window, FAV_IDC_NAME, EM_LIMITTEXT, FAV_NAME_CHARS - 1, 0);
        SendDlgItemMessageW(window, FAV_IDC_COMMENT, EM_LIMITTEXT, FAV_COMMENT_CHARS - 1, 0);
        return 0;
    }
    case WM_NOTIFY:
        if (lParam && reinterpret_cast<const NMHDR*>(lParam)->code == UINT(PSN_SETACTIVE)) {
            ShowSelection(context);
        }
        return 0;
    case WM_COMMAND:
        if (HIWORD(wParam) == LBN_SELCHANGE) {
            ShowSelection(context);
        }
        return 0;
    case WM_DRAWITEM:
        DrawListItem(context, record, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return 1;
    case WM_DESTROY:
        // A dialog hears WM_DESTROY before its child windows are destroyed, so the rows and their
        // item data can still be read.
        FreeItems(window);
        return 0;
    default:
        return 0;
    }
}

// Typing merely trims the text. The name reaches the item when the field loses the focus to
// something other than Cancel, or at the final check of OK, which catches a name confirmed while
// the field still has the focus.
LONG OnName(PAGECTX* context, UINT message, WPARAM wParam, LPARAM, const CTRLINFO*, const void*) {
    if (!context) {
        return 0;
    }
    if (message == WM_COMMAND && HIWORD(wParam) == EN_CHANGE) {
        CutToAnsiBytes(context->window, FAV_IDC_NAME, FAV_NAME_CHARS - 1);
    } else if (message == WM_COMMAND && HIWORD(wParam) == EN_KILLFOCUS &&
               GetFocus() != GetDlgItem(context->window, FAV_IDC_CANCEL)) {
        CheckManagerName(context);
    } else if (message == PM_FINALCHECK) {
        return CheckManagerName(context) ? 0 : 1;
    }
    return 0;
}

LONG OnComment(PAGECTX* context, UINT message, WPARAM wParam, LPARAM, const CTRLINFO*,
               const void*) {
    if (context && message == WM_COMMAND && HIWORD(wParam) == EN_CHANGE) {
        CutToAnsiBytes(context->window, FAV_IDC_COMMENT, FAV_COMMENT_CHARS - 1);
        return 0;
    }
    if (!context || message != WM_COMMAND || HIWORD(wParam) != EN_KILLFOCUS ||
        GetFocus() == GetDlgItem(context->window, FAV_IDC_CANCEL)) {
        return 0;
    }
    HWND window = context->window;
    const LRESULT selected = Selected(window);
    FAVITEM* item = selected >= 0 ? ItemAt(window, selected) : nullptr;
    if (!item || item->flag != FAV_FLAG_USER) {
        return 0;
    }
    std::u16string text;
    if (!CheckComment(context, FAV_IDC_COMMENT, &text)) {
        SetDlgItemTextW(window, FAV_IDC_COMMENT, item->comment ? item->comment : u"");
        SetFocus(GetDlgItem(window, FAV_IDC_COMMENT));
        return 0;
    }
    // The copy is made before the old comment is freed. If memory runs out, the item keeps its
    // former comment and not a dangling pointer.
    if (LPWSTR copy = CopyText(text)) {
        GlobalFree(item->comment);
        item->comment = copy;
    }
    return 0;
}

bool Clicked(UINT message, WPARAM wParam) {
    return message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED;
}

LONG OnMove(PAGECTX* context, UINT message, WPARAM wParam, LPARAM, const CTRLINFO*, const void*) {
    // The name check comes first, as in the delete, import and export handlers: it settles a name
    // still being edited while its row is selected, before the rows or the selection change.
    if (!context || !Clicked(message, wParam) || !CheckManagerName(context)) {
        return 0;
    }
    HWND window = context->window;
    const bool up = LOWORD(wParam) == FAV_IDC_UP;
    const LRESULT from = Selected(window), count = Count(window);
    // `to` is the row's place after the removal. In A B C, moving B down takes from = 1 to to = 2:
    // deleting leaves A C, and inserting at 2 gives A C B. Moves past either end are dropped.
    const LRESULT to = up ? from - 1 : from + 1;
    if (from < 0 || to < 0 || to >= count) {
        return 0;
    }
    FAVITEM* item = ItemAt(window, from);
    SendMessageW(List(window), LB_DELETESTRING, WPARAM(from), 0);
    InsertItem(window, to, item);
    Select(context, to);
    // At the end of the list Select has just disabled the button that was pressed. The focus goes
    // to the opposite one, so the keyboard is not left on a disabled control.
    if (up && to == 0) {
        SetFocus(GetDlgItem(window, FAV_IDC_DOWN));
    } else if (!up && to + 1 == count) {
        SetFocus(GetDlgItem(window, FAV_IDC_UP));
    }
    return 0;
}

LONG OnDelete(PAGECTX* context, UINT message, WPARAM wParam, LPARAM, const CTRLINFO*,
              const void*) {
    FAVSTATE* state = StateOf(context);
    if (!state || !Clicked(message, wParam) || !CheckManagerName(context)) {
        return 0;
    }
    HWND window = context->window;
    UISTATE* ui = wnd_GetUIState(window);
    const LRESULT selected = Selected(window);
    FAVITEM* item = selected >= 0 ? ItemAt(window, selected) : nullptr;
    if (!ui || !item || item->flag != FAV_FLAG_USER) {
        return 0;
    }
    // The same question as for a stamp: the name of what goes.
    LPWSTR text = nullptr;
    // A named copy, because the argument array below holds its pointer across statements.
    const std::u16string name = item->name;
    const UIFMTARG args[] = {Arg(name)};
    // If the question cannot be built, nothing is deleted, so a favourite does not go without the
    // user's OK.
    if (!ui_LoadFormat(kDeleteFormat, &text, args, 1) || !text) {
        return 0;
    }
    const int answer = ui_MessageBoxRes(window, kCaption, nullptr, MB_OKCANCEL | MB_ICONINFORMATION,
                                        UI_NO_STRING, text);
    GlobalFree(text);
    if (answer != IDOK) {
        return 0;
    }
    // The deletion is stored at once; the slot's key stays.
    std::vector<WORD> index(state->capacity, 0);
    fav_ReadIndex(ui->printer, ui->ddd, index.data(), state->capacity);
    // Taking the slot out of the index is what deletes the favourite. Removing slot 1 from
    // {4,1,7,0} gives {4,7,0,0}: the order of the rest holds and the zero restores the length.
    const auto at = std::find(index.begin(), index.end(), item->slot);
    if (at != index.end()) {
        index.erase(at);
        index.push_back(0);
    }
    fav_WriteIndex(ui->printer, ui->ddd, index.data(), state->capacity);
    // The state's list loses its entry too, so it agrees with the stored index even if the manager
    // is then cancelled. The entry is found by slot, because the row order may differ from the
    // list's. `item` is still needed here and is freed afterwards.
    const std::vector<FAVENTRY*> entries = Entries(state);
    for (DWORD i = 0; i < entries.size(); ++i) {
        if (entries[i]->slot == item->slot) {
            ui_ListRemoveAt(state->list, i);
            FreeEntry(entries[i]);
            break;
        }
    }
    if (state->deletedCount < FAV_DELETED_MAX) {
        state->deleted[state->deletedCount++] = WORD(selected);
    }
    GlobalFree(item->comment);
    GlobalFree(item);
    // The row goes last, then the row of slot 1 is selected, or the first row when slot 1 is not
    // there. In an emptied list the selection fails and ShowSelection disables the fields and row
    // buttons.
    SendMessageW(List(window), LB_DELETESTRING, WPARAM(selected), 0);
    Select(context, PositionOfSlot(window, 1));
    return 0;
}

// The position selected before the manager opened, corrected for the
// deletions; -1 when that item was deleted.
LONG CorrectedPosition(const FAVSTATE* state) {
    LONG position = LONG(state->managerPosition);
    LONG below = 0;
    for (WORD i = 0; i < state->deletedCount; ++i) {
        if (LONG(state->deleted[i]) == position) {
            return -1;
        }
        below += LONG(state->deleted[i]) < position ? 1 : 0;
    }
    return position - below;
}

// Declared ahead because kManagerRecords names both handlers before their bodies appear.
LONG OnImport(PAGECTX* context, UINT message, WPARAM wParam, LPARAM, const CTRLINFO*,
              const void*);
LONG OnExport(PAGECTX* context, UINT message, WPARAM wParam, LPARAM, const CTRLINFO*,
              const void*);

LONG OnManagerOk(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                 const CTRLINFO* record, const void* extra) {
    FAVSTATE* state = StateOf(context);
    if (!state || !Clicked(message, wParam)) {
        // PM_FINALCHECK also leaves by this path, so the dispatch below does not start the storing
        // a second time.
        return ctl_ButtonProc(context, message, wParam, lParam, record, extra);
    }
    HWND window = context->window;
    UISTATE* ui = wnd_GetUIState(window);
    if (!ui || page_DispatchToControls(context, PM_FINALCHECK, 0, 0, kCtls36.controls,
                                       kCtls36.count, 0) != 0) {
        return 1;
    }
    // The old selection's item, found again in the new order.
    const LONG corrected = CorrectedPosition(state);
    const std::vector<FAVENTRY*> entries = Entries(state);
    // The old selection is remembered by slot, as a position means nothing after the rows have
    // moved. It must be read before the entries are freed below. Slot 1 stands in when the old
    // item was deleted or its position lies beyond the list.
    WORD selectedSlot = 1;
    if (corrected >= 0 && DWORD(corrected) < entries.size()) {
        selectedSlot = entries[DWORD(corrected)]->slot;
    }
    const LRESULT count = Count(window);
    std::vector<WORD> index(state->capacity, 0);
    // The row order becomes the index: rows with slots 5, 2, 9 and a capacity of 4 are stored as
    // {5,2,9,0}. Each slot gets its name and comment, while null is passed in place of settings
    // and flag, as the manager does not edit them.
    for (LRESULT i = 0; i < count && DWORD(i) < state->capacity; ++i) {
        const FAVITEM* item = ItemAt(window, i);
        if (!item) {
            continue;
        }
        index[size_t(i)] = item->slot;
        fav_WriteSlot(ui->printer, ui->ddd, item->slot, nullptr, item->name,
                      item->comment ? item->comment : u"", nullptr);
    }
    fav_WriteIndex(ui->printer, ui->ddd, index.data(), state->capacity);
    item_SetByType(context->devmode, context->devData, kFuncPosition, ITEMTYPE_BYTE,
                   ULONG_PTR(PositionOfSlot(window, selectedSlot)));
    // The list follows the list box.
    for (FAVENTRY* e : entries) {
        FreeEntry(e);
    }
    while (list_Count(state->list) > 0) {
        ui_ListRemoveAt(state->list, 0);
    }
    // The list gets fresh copies and not the rows' own items, because those are freed when the
    // dialog is destroyed. If an entry cannot be inserted at its row's position it is pushed
    // instead, and freed when that fails too.
    for (LRESULT i = 0; i < count; ++i) {
        const FAVITEM* item = ItemAt(window, i);
        auto* e = item ? static_cast<FAVENTRY*>(GlobalAlloc(GPTR, sizeof(FAVENTRY))) : nullptr;
        if (!e) {
            continue;
        }
        lstrcpynW(e->name, item->name, FAV_NAME_CHARS);
        e->comment = CopyText(item->comment ? item->comment : u"");
        e->flag = item->flag;
        e->slot = item->slot;
        e->presetOption = item->presetOption;
        if (!ui_ListInsertAt(state->list, DWORD(i), e->slot, 0, e) &&
            !ui_ListPush(state->list, e->slot, 0, e)) {
            FreeEntry(e);
        }
    }
    state->managerPosition = DWORD(PositionOfSlot(window, selectedSlot));
    return dlg_OkAction(context, window, record);
}

// Renames, comments, moves and imported rows live in the list box items, and the index naming
// their order is written by OK alone. Cancel therefore has nothing to undo for them; they go when
// WM_DESTROY frees the items.
LONG OnManagerCancel(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                     const CTRLINFO* record, const void* extra) {
    FAVSTATE* state = StateOf(context);
    if (state && Clicked(message, wParam)) {
        // The deletions are stored already: only the selection follows them.
        const LONG corrected = CorrectedPosition(state);
        state->managerPosition =
            corrected >= 0 ? DWORD(corrected) : DWORD(PositionOfSlot(context->window, 1));
    }
    return ctl_ButtonProc(context, message, wParam, lParam, record, extra);
}

const BUTTONACTION kOk = {1, nullptr};
const BUTTONACTION kCancel = {2, nullptr};
const BUTTONACTION kNoAction = {0, nullptr};

// Both macros fill CTRLINFO by position, so a change in the order of its fields must be carried
// over here. OWN is for a control without a label and takes a kind and extra data; NAMED passes
// the id of the label instead.
#define OWN(id, kind, handler, extra) {id, 0, nullptr, kind, handler, extra, CTL_ID_NONE, -3, nullptr}
// A field and the label that names it.
#define NAMED(id, label, handler) {id, 0, nullptr, 0, handler, nullptr, label, -3, nullptr}

const CTRLINFO kAddRecords[] = {
    NAMED(FAV_IDC_ADD_NAME, FAV_IDC_ADD_NAME_LABEL, OnAddName),
    NAMED(FAV_IDC_ADD_COMMENT, FAV_IDC_ADD_COMMENT_LABEL, OnAddComment),
    OWN(FAV_IDC_OK, 6, OnAddOk, &kOk),
};
// Binds each control id to the handler that gets its messages. Up and Down share OnMove, which
// tells them apart by the id in wParam. The summary has no handler, because ShowSelection fills
// it.
const CTRLINFO kManagerRecords[] = {
    NAMED(FAV_IDC_LIST, FAV_IDC_LIST_LABEL, OnList),
    NAMED(FAV_IDC_NAME, FAV_IDC_NAME_LABEL, OnName),
    NAMED(FAV_IDC_COMMENT, FAV_IDC_COMMENT_LABEL, OnComment),
    OWN(FAV_IDC_UP, 6, OnMove, &kNoAction),
    OWN(FAV_IDC_DOWN, 6, OnMove, &kNoAction),
    OWN(FAV_IDC_DELETE, 6, OnDelete, &kNoAction),
    OWN(FAV_IDC_IMPORT, 6, OnImport, &kNoAction),
    OWN(FAV_IDC_EXPORT, 6, OnExport, &kNoAction),
    NAMED(FAV_IDC_SUMMARY, FAV_IDC_SUMMARY_LABEL, nullptr),
    OWN(FAV_IDC_OK, 6, OnManagerOk, &kOk),
    OWN(FAV_IDC_CANCEL, 6, OnManagerCancel, &kCancel),
};
#undef NAMED
#undef OWN

// Pairs of control id and help id, the help id being the control id plus 40000. A pair of zeros
// ends the table and must stay last.
const DWORD kAddHelp[] = {FAV_IDC_ADD_NAME, 40000 + FAV_IDC_ADD_NAME, FAV_IDC_ADD_COMMENT,
                          40000 + FAV_IDC_ADD_COMMENT, 0, 0};
const DWORD kManagerHelp[] = {FAV_IDC_LIST,   40000 + FAV_IDC_LIST,   FAV_IDC_NAME,
                              40000 + FAV_IDC_NAME, FAV_IDC_COMMENT, 40000 + FAV_IDC_COMMENT,
                              0,              0};

// The characters a file name cannot hold.
std::u16string FileNameOf(const std::u16string& name) {
    // Such characters are dropped, not replaced: "A/B: draft" becomes "AB draft". Two names can
    // thus give the same file name, and a name made up of them alone gives an empty one.
    std::u16string out;
    for (char16_t c : name) {
        if (std::u16string_view(u"\\/:,;*?\"<>|").find(c) == std::u16string_view::npos) {
            out += c;
        }
    }
    if (out.size() > FAV_NAME_CHARS - 1) {
        out.resize(FAV_NAME_CHARS - 1);
    }
    return out;
}

// A file dialog over the page's file action; the chosen path, "" when none.
std::u16string ChooseFile(PAGECTX* context, const FILEDLGACTION* action, bool save) {
    // The first attempt uses the action as given, the second a copy with specialId cleared, since
    // the action tables are constant. A cancelled dialog and a failed preparation both return "",
    // which callers take as nothing to do. The path is copied out before `work` ends.
    FILEDLGWORK work = {};
    if (!ctl_PrepareFileDialog(action, &work, context->window, context)) {
        // No starting folder (the driver data names none): the dialog's own.
        FILEDLGACTION plain = *action;
        plain.specialId = 0;
        if (!ctl_PrepareFileDialog(&plain, &work, context->window, context)) {
            return u"";
        }
    }
    const BOOL chosen = save ? GetSaveFileNameW(&work.dialog) : GetOpenFileNameW(&work.dialog);
    return chosen && work.dialog.lpstrFile ? std::u16string(work.dialog.lpstrFile) : u"";
}

const FILEDLGACTION kImportAction = {4707, 4708, 1, 255, 255, 259, 448, 0, 0, -3, 36886,
                                     4709, DWORD(-1), 4711, nullptr, 0, 0, 0, 0, nullptr,
                                     nullptr};
// Matches kImportAction but for two fields: 4710 in place of 4709, and kFuncFileName where the
// import has 0. The latter ties the dialog to the setting that OnExport fills just before opening
// it.
const FILEDLGACTION kExportAction = {4707, 4708, 1, 255, 255, 259, 448, 0, kFuncFileName, -3,
                                     36886, 4710, DWORD(-1), 4711, nullptr, 0, 0, 0, 0,
                                     nullptr, nullptr};

LONG OnImport(PAGECTX* context, UINT message, WPARAM wParam, LPARAM, const CTRLINFO*,
              const void*) {
    FAVSTATE* state = StateOf(context);
    if (!state || !Clicked(message, wParam) || !CheckManagerName(context)) {
        return 0;
    }
    HWND window = context->window;
    const std::u16string path = ChooseFile(context, &kImportAction, false);
    if (path.empty()) {
        return 0;
    }
    // The imported settings go into a buffer of their own, so the settings the user is working
    // with stay as they are. A failed allocation of the item takes the same path as an import that
    // could not be stored.
    std::vector<BYTE> devmode(DRVDEVMODEEX_SIZE);
    auto* item = static_cast<FAVITEM*>(GlobalAlloc(GPTR, sizeof(FAVITEM)));
    WCHAR comment[FAV_COMMENT_CHARS] = {};
    WORD slot = 0;
    const int imported =
        item ? fav_ImportFile(window, path.c_str(), devmode.data(), item->name, comment, &slot)
             : FAV_IMPORT_NOT_STORED;
    if (imported != FAV_IMPORT_STORED) {
        // A file this model cannot use is named as such; a good file whose
        // favourite could not be stored names the favourite, as an add
        // that could not be stored does. The list stays as it was.
        if (imported == FAV_IMPORT_REFUSED) {
            Warn(window, kImportFailed, {Arg(path)});
        } else {
            NotStored(window, item ? item->name : u"");
        }
        GlobalFree(item);
        return 0;
    }
    // The imported settings are checked as a page's are; a notice asks
    // whether to keep the checked settings or to drop the import.
    UISTATE* ui = wnd_GetUIState(window);
    // The check runs over the imported devmode, not the page's. Only the first notice is shown.
    // Without one, the slot stays as fav_ImportFile stored it and no second write is needed.
    const CHECKCTX check = {wnd_GetDddSet(window), devmode.data(), context->devData,
                            ui ? ui->printer : nullptr, ui_GetResourceModule(), ui};
    PENDINGWARN* notices = nullptr;
    ui_BuildPendingWarnings(check.module, &check, PENDING_RULES, kSettingsChanged, nullptr,
                            &notices);
    if (LPCWSTR notice = ui_GetPendingWarning(notices, 0)) {
        LPWSTR text = nullptr;
        const std::u16string what = LoadText(kFavoriteText), shown = notice;
        const UIFMTARG args[] = {Arg(what), reinterpret_cast<UIFMTARG>(item->name), Arg(shown)};
        // Starting from IDCANCEL means that a notice that cannot be built drops the import, as if
        // the user had declined.
        int answer = IDCANCEL;
        if (ui_LoadFormatEx(ui_GetResourceModule(), kImportNotice, 2048, &text, args, 3) && text) {
            answer = ui_MessageBoxRes(window, kCaption, nullptr, MB_OKCANCEL | MB_ICONWARNING,
                                      UI_NO_STRING, text);
        }
        GlobalFree(text);
        // Anything but OK drops the import; an OK whose changed settings
        // cannot be stored says so, and the import goes too (its slot,
        // never listed, is free again).
        const bool keep = answer == IDOK && ui &&
                          fav_WriteSlot(ui->printer, check.set, slot, devmode.data(), nullptr,
                                        nullptr, nullptr);
        if (!keep) {
            if (answer == IDOK) {
                NotStored(window, item->name);
            }
            ui_FreePendingWarnings(notices);
            GlobalFree(item);
            return 0;
        }
    }
    ui_FreePendingWarnings(notices);
    item->comment = CopyText(comment);
    item->flag = FAV_FLAG_USER;
    item->slot = slot;
    item->presetOption = WORD(state->capacity - FAV_EXTRA_CAPACITY);
    // Looked for before the new row is added, or the import would find itself. A clash does not
    // refuse the import: the row is added and the user is led to rename it.
    bool clash = false;
    for (LRESULT i = 0, n = Count(window); i < n; ++i) {
        const FAVITEM* other = ItemAt(window, i);
        clash = clash || (other && lstrcmpW(other->name, item->name) == 0);
    }
    const LRESULT at = InsertItem(window, -1, item);
    if (at < 0) {
        NotStored(window, item->name);
        GlobalFree(item->comment);
        GlobalFree(item);
        return 0;
    }
    if (clash) {
        Warn(window, kClashFormat, {Arg(LoadText(kFavoriteText)), Arg(std::u16string(item->name))});
        // The new row must be selected first: that loads its name and enables the field, and
        // CheckManagerName works on the selected row. Leaving the field with the clashing name is
        // then refused, except towards Cancel.
        Select(context, at);
        SetFocus(GetDlgItem(window, FAV_IDC_NAME));
    }
    // Needed without a clash too. The selection stays, but there is one more row: Import may have
    // to go off at the capacity, and Down may come on for a row that was last.
    ShowSelection(context);
    return 0;
}

LONG OnExport(PAGECTX* context, UINT message, WPARAM wParam, LPARAM, const CTRLINFO*,
              const void*) {
    if (!context || !Clicked(message, wParam) || !CheckManagerName(context)) {
        return 0;
    }
    HWND window = context->window;
    const LRESULT selected = Selected(window);
    const FAVITEM* item = selected >= 0 ? ItemAt(window, selected) : nullptr;
    if (!item) {
        return 0;
    }
    const std::u16string fileName = FileNameOf(item->name);
    LPCWSTR p = fileName.c_str();
    // The proposed file name travels through a setting of the working devmode, which kExportAction
    // names. The size is in bytes with the terminator: "Draft" gives (5 + 1) * 2 = 12. `fileName`
    // has to stay alive while `p` points into it.
    item_SetValue(kFuncFileName, context->devmode, context->devData, ITEMTYPE_STRING,
                  DWORD((fileName.size() + 1) * sizeof(WCHAR)), &p);
    const std::u16string path = ChooseFile(context, &kExportAction, true);
    if (!path.empty()) {
        // The export is given the slot and not the working devmode, so it concerns the selected
        // favourite and not the settings now on the pages.
        fav_ExportFile(window, wnd_GetDddSet(window), item->slot, path.c_str());
    }
    // Emptied whether or not a file was chosen, so the proposed name does not stay behind in the
    // settings. The size covers the terminator alone.
    LPCWSTR empty = u"";
    item_SetValue(kFuncFileName, context->devmode, context->devData, ITEMTYPE_STRING,
                  sizeof(WCHAR), &empty);
    return 0;
}

} // namespace

// Defined after the handlers because the records point to them, while OnAddOk and OnManagerOk use
// these tables further up and so rely on an earlier declaration. The counts come from the arrays,
// so a new record needs no change here.
const PAGECTLS kCtls35 = {kAddRecords, sizeof kAddRecords / sizeof kAddRecords[0], 0, kAddHelp,
                          nullptr, 0};
const PAGECTLS kCtls36 = {kManagerRecords, sizeof kManagerRecords / sizeof kManagerRecords[0],
                          0, kManagerHelp, nullptr, 0};

// Page number and class have to agree with what OnAddOk uses: the table of page 35 and
// PAGE_CLASS_MODAL.
INT_PTR CALLBACK dlg_Page35Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return page_RunDialogProc(w, m, wp, lp, 35, PAGE_CLASS_MODAL);
}
INT_PTR CALLBACK dlg_Page36Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    // Its list frees its items when it hears WM_DESTROY.
    return page_RunModalDialogProc(w, m, wp, lp, 36);
}
