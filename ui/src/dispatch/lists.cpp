// Combo boxes (kind 1) and list boxes (kind 2): one handler body that fills
// the control with the values of its current setting (mode 1) or with its
// settings (mode 2), turns a final selection, a double click or a key into
// a change of the setting, and steps a setting to its next allowed value
// when its picture is clicked (message 2532).
//
// Decisions taken where the flow leaves a choice:
// - Every item carries its option index (mode 1) or setting index (mode 2)
//   as item data, so a selection never depends on the order of the texts.
// - A list of settings leaves out a setting without an option list (the
//   closing "none" entry): it has no name, and the page never keeps it
//   current, so its blank row only sent End and a click back to the top.
// - A list keeping its items (list flag 0x80) is filled only while it is
//   empty; afterwards a refill only selects again.
// - Every activation refills the control: the page's re-activation after a
//   refused kill-active reaches the controls as a plain activation.
// - The picture icons are loaded once per page and freed with the page's
//   apply, kill-active or reset; an icon the resource module lacks is left
//   out quietly (the items are drawn without it).
#include "common/services/os.h"
#include "common/services/str.h"
#include "ui/devmode/opt_list.h"
#include "ui/sheet/change.h"
#include "ui/sheet/listedit.h"
#include "ui/sheet/owner_draw.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"

namespace {

// The window messages of one control class.
struct LISTMSGS {
    // Both tables below fill this struct by position, so a field added or moved here needs the
    // same change in each of them. One code path can serve both classes because the paired LB_ and
    // CB_ messages take the same parameters and return a negative number on error.
    UINT reset, add, getCount, getCurSel, setCurSel, getText, getTextLen, getData, setData;
};
const LISTMSGS kListBox = {LB_RESETCONTENT, LB_ADDSTRING,  LB_GETCOUNT,
                           LB_GETCURSEL,    LB_SETCURSEL,  LB_GETTEXT,
                           LB_GETTEXTLEN,   LB_GETITEMDATA, LB_SETITEMDATA};
const LISTMSGS kComboBox = {CB_RESETCONTENT, CB_ADDSTRING,   CB_GETCOUNT,
                            CB_GETCURSEL,    CB_SETCURSEL,   CB_GETLBTEXT,
                            CB_GETLBTEXTLEN, CB_GETITEMDATA, CB_SETITEMDATA};

// The pictures of the items: value states, on/off.
const WORD kPictureIcons[] = {859, 384, 252, 253};

// Counted in characters and including the closing null, so a text holds at most 511 characters.
constexpr DWORD kTextRoom = 512;

// Any record that is not kind 1, a null one included, is handled with the list box messages.
bool IsCombo(const CTRLINFO* record) {
    return record && record->kind == 1;
}

const LISTMSGS& Messages(const CTRLINFO* record) {
    return IsCombo(record) ? kComboBox : kListBox;
}

// Gives null for a missing context or record as well as for a control the dialog doesn't have, so
// callers need only this one test before they send messages.
HWND Control(const PAGECTX* context, const CTRLINFO* record) {
    return context && record ? GetDlgItem(context->window, int(record->id)) : nullptr;
}

bool Listable(WORD state) {
    return state != CTL_STATE_DISABLED && state != CTL_STATE_HIDDEN;
}

// The value state of an option, 0 when none is kept.
WORD ValueState(HWND page, WORD settingId, LONG option) {
    WORD state = 0;
    return ctl_GetValueState(page, settingId, option, &state, nullptr) ? state : 0;
}

WORD ItemState(HWND page, WORD settingId) {
    WORD state = 0;
    return ctl_GetItemState(page, settingId, &state, nullptr) ? state : 0;
}

// Window handles have only 32 significant bits even in 64-bit processes, so the cut loses nothing
// and two live pages never share a key.
DWORD WindowKey(HWND page) {
    return DWORD(reinterpret_cast<ULONG_PTR>(page));
}

// Null when there is no context, no sheet or no list at that index. Slot 2 holds the page
// pictures, keyed by icon id and window.
UILIST* Scratch(const PAGECTX* context, int index) {
    SHEETCTX* sheet = context ? wnd_GetSheetContext(context->window) : nullptr;
    return sheet ? sheet->scratch[index] : nullptr;
}

// Applies the state as a list shows it: a combo takes 14 like 1.
void ApplyListState(const PAGECTX* context, const CTRLINFO* record, HWND control) {
    // On a page that may not be modified the control's enabled state is left exactly as it is.
    if (!context->mayModify) {
        return;
    }
    WORD state = ctl_GetState(context->window, record);
    if (IsCombo(record) && state == CTL_STATE_READONLY) {
        state = CTL_STATE_DISABLED;
    }
    ctl_ApplyState(control, state);
}

void LoadPictures(PAGECTX* context) {
    UILIST* list = Scratch(context, 2);
    HMODULE module = ui_GetResourceModule();
    if (!list || !module) {
        return;
    }
    const DWORD key = WindowKey(context->window);
    for (WORD id : kPictureIcons) {
        void* data = nullptr;
        // Every list control of a page runs this on activation, and they share one set of icons.
        // Skipping an id that is already held under this window's key keeps the list free of
        // duplicates.
        if (ui_ListFind(list, id, key, &data)) {
            continue;
        }
        HICON icon = LoadIconW(module, MAKEINTRESOURCEW(id));
        if (icon && !ui_ListPush(list, id, key, icon)) {
            DestroyIcon(icon);
        }
    }
}

// Works for the whole page, not for one control: the first control to get the closing message
// removes the entries, and the later ones find nothing and do no harm.
void FreePictures(PAGECTX* context) {
    UILIST* list = Scratch(context, 2);
    if (!list) {
        return;
    }
    const DWORD key = WindowKey(context->window);
    for (WORD id : kPictureIcons) {
        void* data = nullptr;
        if (ui_ListFind(list, id, key, &data)) {
            DestroyIcon(static_cast<HICON>(data));
            ui_ListRemoveKey(list, id, key);
        }
    }
}

// The text of an option up to its last carriage return, into out.
void OptionText(const OPTLIST* list, LONG option, LPWSTR out, DWORD room) {
    out[0] = 0;
    LPCWSTR name = opt_GetItemName(list, option);
    if (!name) {
        return;
    }
    DWORD end = DWORD(lstrlenW(name));
    // Scans from the end, so only the last carriage return cuts. For "A4\r210" the length is 6,
    // the return is found at i = 3 and end becomes 2, leaving "A4". Without a return, the whole
    // name is kept.
    for (DWORD i = end; i > 0; --i) {
        if (name[i - 1] == u'\r') {
            end = i - 1;
            break;
        }
    }
    DWORD n = 0;
    // The test on n + 1 reserves the place for the null: with room for 512 a longer name is cut to
    // 511 characters.
    for (; n < end && n + 1 < room; ++n) {
        out[n] = name[n];
    }
    out[n] = 0;
}

// Adds an item with its data; the new index, or -1.
LONG AddItem(HWND control, const LISTMSGS& m, LPCWSTR text, LONG data) {
    // A sorting control may put the item anywhere, so the data is attached at the index the
    // control reports, not at the end. Both error results, -1 and -2, come back as -1.
    const LRESULT index = SendMessageW(control, m.add, 0, reinterpret_cast<LPARAM>(text));
    if (index < 0) {
        return -1;
    }
    SendMessageW(control, m.setData, WPARAM(index), LPARAM(data));
    return LONG(index);
}

// The item whose data is `data`, -1 when none.
LONG FindItemByData(HWND control, const LISTMSGS& m, LONG data) {
    // The -1 for "not found" can be passed straight to the set-selection message, which then
    // clears the selection. Searching for -1 itself finds the placeholder row that ctl_FillList
    // adds when it has nothing to list.
    const LONG count = LONG(SendMessageW(control, m.getCount, 0, 0));
    for (LONG i = 0; i < count; ++i) {
        if (LONG(SendMessageW(control, m.getData, WPARAM(i), 0)) == data) {
            return i;
        }
    }
    return -1;
}

// The option's value as the change takes it: a number, or for type 6 the
// text pointer (its address is passed).
bool OptionValue(const OPTLIST* list, LONG option, ULONG_PTR* value) {
    const OPTENTRY* entry = opt_GetItem(list, option);
    if (!entry) {
        return false;
    }
    *value = entry->value;
    return true;
}

// Changes a value entry of the record and records a change.
LONG Change(PAGECTX* context, const CTRLINFO* record, RTENTRY* entry, ULONG_PTR value) {
    // Callers pass the result of their entry lookup unchecked; a missing entry ends here as a
    // negative result, which they treat as a failed change.
    if (!entry) {
        return -1;
    }
    WORD* changed = nullptr;
    const LONG result =
        ctl_ChangeValue(context, record, entry, val_GetType(&entry->value), &value, &changed);
    if (result == CTL_CHANGED) {
        // Only a real change hands the block of changed ids to the context. In every other case it
        // is still owned here and must be freed, and GlobalFree accepts the null left when nothing
        // was allocated.
        pctx_SetChangeInfo(context, 1, changed, record);
    } else {
        GlobalFree(changed);
    }
    return result;
}

const LISTFMT* ListFormat(const void* extra) {
    return static_cast<const LISTFMT*>(extra);
}

// The edit functions are called only behind this test, because the flag alone doesn't guarantee
// that format->edit is set.
bool HasEditPart(const LISTFMT* format) {
    return format && (format->listFlags & LIST_EDIT_PART) && format->edit;
}

// Returns 1 only when the edit check refuses the text, which the page can use directly as its
// veto. The last argument tells the check whether this event is among those the edit format asks
// for.
LONG EditPartCheck(PAGECTX* context, UINT message, const CTRLINFO* record,
                   const LISTFMT* format, DWORD event) {
    if (!HasEditPart(format)) {
        return 0;
    }
    return ctl_EditCheck(context, message, record, format->edit,
                         (format->edit->events & event) != 0) == CTL_REFUSED;
}

// The return value follows WM_VKEYTOITEM: -2 means the key is fully dealt with and the list box
// must not move, -1 leaves the key to the list box. Keys that move or toggle are therefore carried
// out here, selection included.
LONG VKeyToItem(PAGECTX* context, const CTRLINFO* record, const LISTFMT* format, WPARAM wParam) {
    if (IsCombo(record)) {
        return -2;
    }
    HWND control = Control(context, record);
    const WORD key = LOWORD(wParam);
    switch (key) {
    case VK_SPACE: case VK_PRIOR: case VK_NEXT: case VK_END: case VK_HOME:
    case VK_LEFT: case VK_UP: case VK_RIGHT: case VK_DOWN:
        break;
    default:
        return -1;
    }
    if (!control) {
        return -2;
    }
    const LONG count = LONG(SendMessageW(control, LB_GETCOUNT, 0, 0));
    const LONG selected = LONG(SendMessageW(control, LB_GETCURSEL, 0, 0));
    // Space keeps the selected item as its target. Page Up acts like Home and Page Down like End,
    // so neither moves by a screenful.
    LONG target = selected;
    switch (key) {
    case VK_PRIOR: case VK_HOME: target = 0; break;
    case VK_NEXT: case VK_END: target = count - 1; break;
    case VK_LEFT: case VK_UP: target = selected - 1; break;
    case VK_RIGHT: case VK_DOWN: target = selected + 1; break;
    default: break;
    }
    // Stops at the ends instead of wrapping: with 5 items and item 4 selected, Down gives 5 and
    // nothing happens. With no selection (-1), Down gives 0 and picks the first item, while Up and
    // Space are dropped.
    if (target < 0 || target >= count) {
        return -2;
    }
    HWND page = context->window;
    const LONG data = LONG(SendMessageW(control, LB_GETITEMDATA, WPARAM(target), 0));
    const bool settings = format->mode == LIST_MODE_SETTINGS;
    // Moving through a list of settings only makes another setting current; no value is written.
    // The change is still recorded, with no list of changed ids, so that the page can react to the
    // new current setting.
    if (settings && key != VK_SPACE) {
        ctl_SetCurIndex(page, record, data);
        pctx_SetChangeInfo(context, 1, nullptr, record);
        // LB_SETCURSEL sends no LBN_SELCHANGE, so this doesn't lead into ctl_ListSelChange and
        // handle the same move twice.
        SendMessageW(control, LB_SETCURSEL, WPARAM(target), 0);
        return -2;
    }
    RTENTRY* entry = nullptr;
    ULONG_PTR value = 0;
    // In a list of settings the item data picks the setting and its own value is the starting
    // point. In a list of values the data picks an option, whose value goes to the one current
    // setting.
    if (settings) {
        entry = ctl_GetValueEntryAt(page, record, data);
        value = entry ? val_GetValue(&entry->value) : 0;
    } else {
        entry = ctl_GetCurValueEntry(page, record);
        if (!OptionValue(ctl_GetOptionList(page, record), data, &value)) {
            return -2;
        }
    }
    if (!entry) {
        return -2;
    }
    // Turns any nonzero value off and zero on: 5 becomes 0, 0 becomes 1.
    if (key == VK_SPACE && (format->listFlags & LIST_APPEND_VALUE)) {
        value = value ? 0 : 1;
    }
    const LONG result = Change(context, record, entry, value);
    // The selection follows only after the change went through, so a refused or unchanged value
    // leaves the old item selected.
    if (result == CTL_CHANGED) {
        SendMessageW(control, LB_SETCURSEL, WPARAM(target), 0);
    } else if (result == CTL_REFUSED) {
        // The selection is set here because a settings list that keeps its items isn't selected
        // again by the refill.
        if (settings) {
            const LONG current = FindItemByData(control, kListBox, ctl_GetCurIndex(page, record));
            SendMessageW(control, LB_SETCURSEL, WPARAM(current), 0);
        }
        ctl_ListRefill(context, record, format);
    }
    return -2;
}

// Every message for either control class arrives here. Nonzero matters for the checks, where it
// refuses, and for drawing, where it reports the item as drawn; the other notifications return 0.
LONG ListBody(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
              const CTRLINFO* record, const void* extra) {
    const LISTFMT* format = ListFormat(extra);
    if (!context || !record || !format) {
        return 0;
    }
    HWND control = Control(context, record);
    switch (message) {
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (!header) {
            return 0;
        }
        switch (header->code) {
        case PSN_SETACTIVE:
            LoadPictures(context);
            ctl_ListRefill(context, record, format);
            // Comes after the refill, so the edit part is activated with the items and the shown
            // value already in place.
            if (IsCombo(record) && HasEditPart(format)) {
                ctl_EditActivate(context, record, format->edit);
            }
            // CB_SETMINVISIBLE exists from Windows XP on; it asks for at least 7 visible items in
            // the dropped list.
            if (IsCombo(record) && control && os_IsXpOrLater()) {
                SendMessageW(control, CB_SETMINVISIBLE, 7, 0);
            }
            return 0;
        case PSN_KILLACTIVE: {
            // The check runs first, while the edit part's scratch data still exists. Its answer is
            // kept and returned after the clean-up, so the page data is released even when leaving
            // is refused, and the next activation loads it again.
            const LONG refused = EditPartCheck(context, message, record, format,
                                               EDIT_EVENT_KILLACTIVE);
            FreePictures(context);
            if (HasEditPart(format)) {
                ctl_FreeEditScratch(context, record);
            }
            return refused;
        }
        case PSN_APPLY:
        case PSN_RESET:
            FreePictures(context);
            if (HasEditPart(format)) {
                ctl_FreeEditScratch(context, record);
            }
            return 0;
        default:
            return 0;
        }
    }
    case WM_DESTROY:
        // A page closed without Apply or Reset still lets go of what it loaded.
        FreePictures(context);
        if (HasEditPart(format)) {
            ctl_FreeEditScratch(context, record);
        }
        return 0;
    case WM_COMMAND:
        ctl_ListCommand(context, record, format, HIWORD(wParam));
        return 0;
    case WM_VKEYTOITEM:
        return VKeyToItem(context, record, format, wParam);
    case WM_DRAWITEM:
        // A drawing callback replaces the built-in drawing completely. If the flag is set without
        // a callback, the built-in drawing is used.
        if ((format->listFlags & LIST_DRAW_CALLBACK) && format->callback) {
            return format->callback(context, record, control, lParam) ? TRUE : FALSE;
        }
        return ctl_DrawOwnerItem(context, record, format,
                                 reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
    case PM_CYCLEVALUE:
        return ctl_CycleValue(context, message, wParam, lParam, record);
    case PM_REFRESH:
        // The states must be brought up to date before the refill, because filling decides from
        // them which items to list. A combo with the no-fill flag gets only the new states and
        // keeps its items.
        ctl_UpdateListStates(context, record);
        if (!(IsCombo(record) && (format->listFlags & LIST_NO_REFRESH_FILL))) {
            ctl_ListRefill(context, record, format);
        }
        return 0;
    case PM_FINALCHECK:
        return EditPartCheck(context, message, record, format, EDIT_EVENT_OK);
    case PM_RESHOW:
        ctl_ListRefill(context, record, format);
        return 0;
    default:
        return 0;
    }
}

} // namespace

// Same body as ctl_ListProc; the kind in the record, not the entry point, decides which class's
// messages are used.
LONG ctl_ComboProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                   const CTRLINFO* record, const void* extra) {
    return ListBody(context, message, wParam, lParam, record, extra);
}

LONG ctl_ListProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                  const CTRLINFO* record, const void* extra) {
    return ListBody(context, message, wParam, lParam, record, extra);
}

BOOL ctl_ListRefill(PAGECTX* context, const CTRLINFO* record, const LISTFMT* format) {
    HWND control = Control(context, record);
    if (!control || !format) {
        return FALSE;
    }
    const LISTMSGS& m = Messages(record);
    // Redrawing stays off while the items are replaced, which avoids flicker. There must be no
    // return between here and the line that turns it on again, or the control would stop painting;
    // a failed fill therefore only sets ok.
    SendMessageW(control, WM_SETREDRAW, FALSE, 0);
    // Emptying a list box scrolls it to the top, so its position is read before the reset and put
    // back after the fill.
    const LRESULT top = IsCombo(record) ? 0 : SendMessageW(control, LB_GETTOPINDEX, 0, 0);
    const bool keep = (format->listFlags & LIST_KEEP_ITEMS) &&
                      SendMessageW(control, m.getCount, 0, 0) > 0;
    BOOL ok = TRUE;
    if (!keep) {
        SendMessageW(control, m.reset, 0, 0);
    }
    if (format->listFlags & LIST_FILL_CALLBACK) {
        // The callback fills an emptied control by itself and reports success by a nonzero result.
        // With kept items or no callback the refill counts as successful.
        ok = !keep && format->callback ? format->callback(context, record, control, 0) != 0 : ok;
    } else if (format->mode == LIST_MODE_VALUES) {
        ok = keep ? TRUE : ctl_FillValues(context, record, format);
        // Kept items still carry their option indexes, so the current value can be found again
        // without refilling.
        if (keep) {
            const LONG item = FindItemByData(control, m, ctl_GetCurValueIndex(context->window, record));
            SendMessageW(control, m.setCurSel, WPARAM(item), 0);
        }
    } else if (format->mode == LIST_MODE_SETTINGS) {
        ok = keep ? TRUE : ctl_FillList(context, record, format);
    }
    if (!IsCombo(record)) {
        SendMessageW(control, LB_SETTOPINDEX, WPARAM(top), 0);
    }
    if (IsCombo(record) && HasEditPart(format)) {
        ctl_ShowEditValue(context, record, format->edit);
    }
    SendMessageW(control, WM_SETREDRAW, TRUE, 0);
    // Turning redraw on doesn't paint what changed in the meantime, so a repaint has to be
    // requested.
    ui_RequestRepaint(control, nullptr, TRUE);
    return ok;
}

// Appends to whatever the control holds, so the caller must empty it first, as ctl_ListRefill
// does; otherwise each option would appear twice.
BOOL ctl_FillValues(PAGECTX* context, const CTRLINFO* record, const LISTFMT* format) {
    HWND control = Control(context, record);
    if (!control || !format) {
        return FALSE;
    }
    HWND page = context->window;
    const OPTLIST* list = ctl_GetOptionList(page, record);
    if (!list) {
        // A setting without options isn't an error: the control is disabled, stays empty, and the
        // fill reports success.
        EnableWindow(control, FALSE);
        return TRUE;
    }
    ApplyListState(context, record, control);
    const LISTMSGS& m = Messages(record);
    const WORD setting = ctl_GetCurItemId(page, record);
    const LONG count = opt_GetCount(list);
    WCHAR text[kTextRoom];
    for (LONG i = 0; i < count; ++i) {
        // Skipped options make item and option indexes drift apart. With options 0 to 3 and option
        // 1 disabled, items 0, 1 and 2 carry the data 0, 2 and 3.
        if (!Listable(ValueState(page, setting, i))) {
            continue;
        }
        OptionText(list, i, text, kTextRoom);
        if (AddItem(control, m, text, i) < 0) {
            return FALSE;
        }
    }
    LONG selected = FindItemByData(control, m, ctl_GetCurValueIndex(page, record));
    // A list box whose own state is disabled or hidden shows no selected value, while a combo goes
    // on showing its current one.
    if (!IsCombo(record) && !Listable(ctl_GetState(page, record))) {
        selected = -1;
    }
    SendMessageW(control, m.setCurSel, WPARAM(selected), 0);
    return TRUE;
}

BOOL ctl_FillList(PAGECTX* context, const CTRLINFO* record, const LISTFMT* format) {
    HWND control = Control(context, record);
    if (!control || !format) {
        return FALSE;
    }
    HWND page = context->window;
    const LISTMSGS& m = Messages(record);
    // When called from ctl_ListRefill the box is already empty and this reads the top as 0; the
    // caller then restores the real position. The value matters only for a direct call.
    const LRESULT top = IsCombo(record) ? 0 : SendMessageW(control, LB_GETTOPINDEX, 0, 0);
    // Compares with the full mask, so the tab is used only when every bit of LIST_TEXT_TAB is set.
    const bool tab = (format->textFlags & LIST_TEXT_TAB) == LIST_TEXT_TAB;
    WCHAR disabled[kTextRoom] = {};
    LoadStringW(ui_GetResourceModule(), 5157, disabled, kTextRoom);
    LONG listed = 0;
    for (DWORD i = 0; i < record->settingCount; ++i) {
        const WORD setting = LOWORD(record->settings[i]);
        const WORD state = ItemState(page, setting);
        const OPTLIST* list = ctl_GetOptionListAt(page, record, LONG(i));
        // A setting without an option list (the "none" entry that closes a
        // record's settings) has no name to show and can never be current:
        // listed, it was a blank row that snapped back to the first setting.
        if (!Listable(state) || !list) {
            continue;
        }
        LPCWSTR name = (format->listFlags & LIST_NAME) ? opt_GetName(list) : nullptr;
        LPCWSTR value = nullptr;
        WCHAR valueText[kTextRoom] = {};
        if (format->listFlags & LIST_APPEND_VALUE) {
            // A setting in this state stays in the list but shows the text of resource string 5157
            // in place of its value.
            if (state == CTL_STATE_DISABLED2) {
                value = disabled;
            } else {
                OptionText(list, ctl_GetValueIndexAt(page, record, LONG(i)), valueText, kTextRoom);
                value = valueText;
            }
        }
        WCHAR text[2 * kTextRoom + 2];
        // Name and value are independent: without LIST_NAME the name is empty, and without
        // LIST_APPEND_VALUE the value is. With the tab format the tab is written even if one side
        // is empty.
        ui_Format(text, int(sizeof(text) / sizeof(text[0])), tab ? u"%s\t%s" : u"%s%s",
                  name ? name : u"", value ? value : u"");
        if (AddItem(control, m, text, LONG(i)) < 0) {
            return FALSE;
        }
        ++listed;
    }
    // The placeholder carries -1, which isn't a setting index, so ctl_ListSelChange and
    // ctl_ListDoubleClick take no action on it.
    if (!listed) {
        WCHAR none[kTextRoom] = {};
        LoadStringW(ui_GetResourceModule(), 391, none, kTextRoom);
        if (AddItem(control, m, none, -1) < 0) {
            return FALSE;
        }
    }
    SendMessageW(control, m.setCurSel,
                 WPARAM(FindItemByData(control, m, ctl_GetCurIndex(page, record))), 0);
    if (!IsCombo(record)) {
        SendMessageW(control, LB_SETTOPINDEX, WPARAM(top), 0);
    }
    return TRUE;
}

LONG ctl_FindValueByText(LONG start, PAGECTX* context, const CTRLINFO* record, LPCWSTR text) {
    const OPTLIST* list = context ? ctl_GetOptionList(context->window, record) : nullptr;
    if (!list || !text) {
        return -1;
    }
    // The starting option wins if its whole name equals the text, so of two options with the same
    // name the picked one is used. A name with a carriage return can't match here, since items
    // show it cut; the scan below compares the cut names and takes the first match.
    LPCWSTR own = opt_GetItemName(list, start);
    if (own && str_Equal(own, text)) {
        return start;
    }
    WCHAR cut[kTextRoom];
    for (LONG i = 0; i < opt_GetCount(list); ++i) {
        OptionText(list, i, cut, kTextRoom);
        if (str_Equal(cut, text)) {
            return i;
        }
    }
    return -1;
}

BOOL ctl_ListSelChange(PAGECTX* context, const CTRLINFO* record, const LISTFMT* format) {
    HWND control = Control(context, record);
    if (!control || !format) {
        return FALSE;
    }
    HWND page = context->window;
    const LISTMSGS& m = Messages(record);
    const LRESULT selected = SendMessageW(control, m.getCurSel, 0, 0);
    // No selection is not a failure; there is simply nothing to change.
    if (selected < 0) {
        return TRUE;
    }
    const LONG data = LONG(SendMessageW(control, m.getData, WPARAM(selected), 0));
    LONG result = CTL_UNCHANGED;
    if (format->mode == LIST_MODE_VALUES) {
        // The get-text messages take no buffer size, so the length must be checked first. 511
        // characters and the null just fit; 512 are rejected.
        const LRESULT length = SendMessageW(control, m.getTextLen, WPARAM(selected), 0);
        if (length < 0 || DWORD(length) >= kTextRoom) {
            return FALSE;
        }
        WCHAR text[kTextRoom] = {};
        SendMessageW(control, m.getText, WPARAM(selected), reinterpret_cast<LPARAM>(text));
        const LONG option = ctl_FindValueByText(data, context, record, text);
        ULONG_PTR value = 0;
        if (!OptionValue(ctl_GetOptionList(page, record), option, &value)) {
            return FALSE;
        }
        result = Change(context, record, ctl_GetCurValueEntry(page, record), value);
    } else if (format->mode == LIST_MODE_SETTINGS && data >= 0) {
        // The clicked setting becomes current before its value is touched, so it stays current
        // even if the change is refused.
        ctl_SetCurIndex(page, record, data);
        if (format->listFlags & LIST_APPEND_VALUE) {
            RTENTRY* entry = ctl_GetValueEntryAt(page, record, data);
            // Flips the clicked setting: 3 becomes 0, 0 becomes 1. A missing entry yields 1 here,
            // but Change rejects it with -1.
            result = Change(context, record, entry, entry && val_GetValue(&entry->value) ? 0 : 1);
        } else {
            pctx_SetChangeInfo(context, 1, nullptr, record);
        }
    }
    // The control has already moved its own selection, so after a refusal or failure it is set
    // back to what the settings still hold, and the items are rebuilt from them.
    if (result == CTL_REFUSED || result < 0) {
        SendMessageW(control, m.setCurSel,
                     WPARAM(FindItemByData(control, m,
                                           format->mode == LIST_MODE_VALUES
                                               ? ctl_GetCurValueIndex(page, record)
                                               : ctl_GetCurIndex(page, record))),
                     0);
        ctl_ListRefill(context, record, format);
    }
    return result >= 0;
}

BOOL ctl_ListDoubleClick(PAGECTX* context, const CTRLINFO* record, const LISTFMT* format) {
    HWND control = Control(context, record);
    if (!control || !format) {
        return FALSE;
    }
    if (format->mode != LIST_MODE_SETTINGS) {
        return TRUE; // the items are values, not settings to step
    }
    HWND page = context->window;
    const LISTMSGS& m = Messages(record);
    const LRESULT selected = SendMessageW(control, m.getCurSel, 0, 0);
    const LONG index = selected < 0 ? -1 : LONG(SendMessageW(control, m.getData, WPARAM(selected), 0));
    // Catches the empty selection and the placeholder row, both -1 here, before the index is used
    // on the record's settings.
    if (index < 0 || DWORD(index) >= record->settingCount) {
        return TRUE;
    }
    const WORD setting = LOWORD(record->settings[index]);
    const WORD state = ItemState(page, setting);
    if (state == CTL_STATE_READONLY || state == CTL_STATE_DISABLED2) {
        return TRUE;
    }
    const OPTLIST* list = ctl_GetOptionListAt(page, record, index);
    const LONG count = opt_GetCount(list);
    const LONG current = ctl_GetValueIndexAt(page, record, index);
    for (LONG step = 1; step <= count; ++step) {
        // Walks forward and wraps. With 4 options and current 2 it tries 3, 0 and 1, then meets 2
        // again and stops. With no current value (-1) it starts at 0 and can reach every option.
        // An empty list never enters the loop, which also avoids dividing by zero.
        const LONG next = ((current < 0 ? -1 : current) + step) % count;
        if (next == current) {
            break;
        }
        if (Listable(ValueState(page, setting, next))) {
            ULONG_PTR value = 0;
            return OptionValue(list, next, &value) &&
                   Change(context, record, ctl_GetValueEntryAt(page, record, index), value) >= 0;
        }
    }
    return TRUE;
}

// TRUE also stands for codes that need no action; FALSE means that a step failed. ListBody doesn't
// use the result.
BOOL ctl_ListCommand(PAGECTX* context, const CTRLINFO* record, const LISTFMT* format, UINT code) {
    if (!context || !record || !format) {
        return FALSE;
    }
    const bool combo = IsCombo(record);
    // A combo waits for CBN_SELENDOK because CBN_SELCHANGE also arrives while the user is only
    // moving through the dropped list.
    if ((!combo && code == LBN_SELCHANGE) || (combo && code == CBN_SELENDOK)) {
        return ctl_ListSelChange(context, record, format);
    }
    // Moving through the dropped list may have changed the shown item, so a cancel fills the
    // control again from the unchanged setting.
    if (combo && code == CBN_SELENDCANCEL) {
        return ctl_ListRefill(context, record, format);
    }
    if (((!combo && code == LBN_DBLCLK) || (combo && code == CBN_DBLCLK)) &&
        (format->listFlags & LIST_NAME)) {
        return ctl_ListDoubleClick(context, record, format);
    }
    if (combo && code == CBN_DROPDOWN) {
        // Other settings may have changed which values are allowed, so the states are renewed just
        // before the list is seen, and the refill then uses them.
        ctl_UpdateListStates(context, record);
        return ctl_ListRefill(context, record, format);
    }
    // The edit part's own change: limited and, for free text, committed
    // as an edit's is.
    if (combo && code == CBN_EDITCHANGE && HasEditPart(format)) {
        return ctl_EditValueChanged(context, record, format->edit) >= 0;
    }
    if (combo && code == CBN_KILLFOCUS && HasEditPart(format)) {
        return ctl_EditCheck(context, WM_COMMAND, record, format->edit,
                             (format->edit->events & EDIT_EVENT_KILLFOCUS) != 0) >= 0;
    }
    return TRUE;
}

BOOL ctl_GetValueColor(const VALUECOLOR* which, COLORREF* color) {
    if (!which || !which->context || !which->record || !color || which->settingIndex < 0 ||
        DWORD(which->settingIndex) >= which->record->settingCount) {
        return FALSE;
    }
    PAGECTX* context = which->context;
    const WORD setting = LOWORD(which->record->settings[which->settingIndex]);
    ULONG_PTR value = 0;
    if (!OptionValue(ctl_GetOptionListAt(context->window, which->record, which->settingIndex),
                     which->optionIndex, &value)) {
        return FALSE;
    }
    // For every setting but 300 the option value is itself the colour. For 300 it is a code: 8
    // takes the colour from value 1855 of the page, read according to its stored type, and the
    // rest go through ui_ColorFromIndex.
    if (setting != 300) {
        *color = COLORREF(value);
        return TRUE;
    }
    if (value == 8) {
        // The user's own colour.
        WORD type = 0;
        ULONG_PTR own = 0;
        if (!pctx_GetValue(context, 1855, &type, &own)) {
            return FALSE;
        }
        *color = COLORREF(item_ReadByTypeUnsigned(type, &own));
        return TRUE;
    }
    return ui_ColorFromIndex(int(value), color, -1);
}

// ---- message 2532 ----

BOOL ctl_NextAllowedValue(HWND page, WORD settingId, const CTRLINFO* record, LONG count,
                          LONG* current, LONG* next) {
    if (!current || !next || !ctl_GetOptionList(page, record)) {
        return FALSE;
    }
    *current = ctl_GetCurValueIndex(page, record);
    *next = *current;
    // Without a current value there is no point to step from; both results stay -1 and the call
    // still succeeds, so callers must test current.
    if (*current < 0) {
        return TRUE;
    }
    // The last step lands on the current option again, so next equals current when no other option
    // is allowed. With count 3 and current 2 the order is 0, 1, 2.
    for (LONG step = 1; step <= count; ++step) {
        const LONG index = (*current + step) % count;
        const WORD state = ValueState(page, settingId, index);
        // Only these three states count as allowed, a different test from the Listable one that a
        // double click uses.
        if (state == 0 || state == 4 || state == 9) {
            *next = index;
            break;
        }
    }
    return TRUE;
}

// Returns 1 when the click is dealt with, even if nothing could change, and 0 when the setting
// can't be stepped this way or the change failed.
LONG ctl_CycleValue(PAGECTX* context, UINT, WPARAM, LPARAM, const CTRLINFO* record) {
    if (!context || !record) {
        return 0;
    }
    HWND page = context->window;
    const OPTLIST* list = ctl_GetOptionList(page, record);
    const WORD kind = opt_GetType(list);
    if (kind != OPTKIND_SWITCH && kind != OPTKIND_LIST) {
        return 0;
    }
    // The combo's states are renewed first, because the test below and the search for the next
    // value both depend on them.
    if (IsCombo(record)) {
        ctl_UpdateListStates(context, record);
    }
    if (ctl_GetState(page, record) != CTL_STATE_NORMAL) {
        return 1;
    }
    LONG current = -1, next = -1;
    if (!ctl_NextAllowedValue(page, ctl_GetCurItemId(page, record), record, opt_GetCount(list),
                              &current, &next)) {
        return 0;
    }
    // Having no current value or no other allowed one is a normal end, not a failure.
    if (current < 0 || next == current) {
        return 1;
    }
    ULONG_PTR value = 0;
    if (!OptionValue(list, next, &value)) {
        return 0;
    }
    return Change(context, record, ctl_GetCurValueEntry(page, record), value) >= 0 ? 1 : 0;
}

LONG page_OnCycleValue(HWND, UINT message, WPARAM wParam, LPARAM lParam, LONG, PAGECALL* call) {
    if (!call || !call->context) {
        return 0;
    }
    // The message carries the control id in wParam. An id without a record on this page is
    // answered with 1 and changes nothing.
    const CTRLINFO* record = ctl_FindById(call->controls, call->count, LONG(wParam));
    if (!record) {
        return 1;
    }
    PAGECTX* context = call->context;
    context->message = message;
    const LONG result = ctl_CycleValue(context, message, wParam, lParam, record);
    // ctl_CycleValue only records a change in the context; this call lets the page act on it, so
    // it must come after the change.
    page_RefreshIfChanged(call);
    return result;
}
