// The kind handlers of the controls that are not lists or edits: radio
// buttons, push buttons with their actions, check boxes, scroll bars,
// up-down controls, static texts, name parts, track bars, palette icons
// and controls that only show a state.
//
// Each handler reads the record's current setting through its runtime
// record, and changes a setting only through ctl_ChangeValue; a refused
// change shows the stored value again. Scroll bars, up-down controls and
// track bars show their setting's state on activation and refresh as the
// other kinds do, so a value another setting locks takes no input there
// either.
#include "ui/sheet/kinds.h"

#include "common/ddd/cst.h"
#include "common/items/funcid.h"
#include "ui/devmode/dm_validate.h"
#include "ui/sheet/actions.h"
#include "ui/sheet/change.h"
#include "ui/sheet/listedit.h"
#include "ui/sheet/tips.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"
#include "win32/commdlg.h"
#include "win32/shell.h"

namespace {

// Key bit of the stepping marks in scratch list 2.
constexpr DWORD kSteppingKey = 0x10000;

// Window handles carry only 32 significant bits even in 64-bit processes, so the cut to DWORD
// still tells two pages apart. The result is the second half of each key in scratch list 2.
DWORD WindowKey(HWND page) {
    return DWORD(reinterpret_cast<ULONG_PTR>(page));
}

// Gives null when the page has no sheet context, so a caller that stores something must allow for
// a missing list, as ctl_PaletteBitmapProc does before it allocates.
UILIST* ScratchList(HWND page, int n) {
    SHEETCTX* sheet = wnd_GetSheetContext(page);
    return sheet ? sheet->scratch[n] : nullptr;
}

// Only WM_NOTIFY carries an NMHDR in lParam; for other messages lParam may be a number or a
// handle, so it must not be read as a pointer. The 0 returned for them equals none of the PSN
// codes the handlers compare with.
UINT NotifyCode(UINT message, LPARAM lParam) {
    return message == WM_NOTIFY && lParam ? reinterpret_cast<const NMHDR*>(lParam)->code : 0;
}

bool IsSetActive(UINT message, LPARAM lParam) {
    return NotifyCode(message, lParam) == UINT(PSN_SETACTIVE);
}

// PSN_SETACTIVE or the refresh 2524: the events most handlers show on.
bool IsShowEvent(UINT message, LPARAM lParam) {
    return message == PM_REFRESH || IsSetActive(message, lParam);
}

// A record with CTL_ID_NONE has no window on the page and yields null, as does an id the dialog
// does not contain. Most handlers below take null as the sign to do nothing.
HWND Control(const PAGECTX* context, const CTRLINFO* record) {
    return record->id == CTL_ID_NONE ? nullptr : GetDlgItem(context->window, record->id);
}

// The stored number of the record's current setting.
bool CurrentNumber(HWND page, const CTRLINFO* record, LONG* number) {
    // Text settings have no number, so they fail here along with records that have no current
    // entry. On failure *number is left as it was; callers must test the result before using it.
    RTENTRY* entry = ctl_GetCurValueEntry(page, record);
    if (!entry || entry->value.type == ITEMTYPE_STRING) {
        return false;
    }
    *number = item_ReadByType(entry->value.type, &entry->value.value);
    return true;
}

// A flag of 0 means that the stored and shown forms are the same and the value passes through. The
// output starts as the input, so it is defined even where the conversion writes nothing.
LONG Convert(int direction, DWORD flag, WORD settingId, WORD type, LONG value) {
    LONG out = value;
    if (flag) {
        ui_ConvertItemValue(direction, settingId, type, value, &out);
    }
    return out;
}

// Runs the change and records it for the router's refresh; the change's
// result.
LONG ChangeTo(PAGECTX* context, const CTRLINFO* record, WORD type, const void* value) {
    // The entry is looked up afresh on each call instead of being passed in, so the change applies
    // to whichever setting the record stands for at this moment. No entry gives -1, which callers
    // keep apart from CTL_REFUSED: nothing was tried, so nothing needs to be shown again.
    RTENTRY* entry = ctl_GetCurValueEntry(context->window, record);
    if (!entry) {
        return -1;
    }
    // The list of changed ids has two possible ends: after CTL_CHANGED it is handed on to the
    // context and must not be freed here, while any other result frees it at once. It may still be
    // null then, which GlobalFree accepts.
    WORD* changed = nullptr;
    const LONG result = ctl_ChangeValue(context, record, entry, type, value, &changed);
    if (result == CTL_CHANGED) {
        pctx_SetChangeInfo(context, 1, changed, record);
    } else {
        GlobalFree(changed);
    }
    return result;
}

LONG ChangeToNumber(PAGECTX* context, const CTRLINFO* record, LONG number) {
    RTENTRY* entry = ctl_GetCurValueEntry(context->window, record);
    if (!entry) {
        return -1;
    }
    const ULONG_PTR bytes = ULONG_PTR(number); // little-endian: every width reads its low bytes
    return ChangeTo(context, record, entry->value.type, &bytes);
}

// Changes the record's setting to an option of its list. The value goes at
// the setting's own type, as the item access reports it: the driver data
// may describe the options at another width (a byte switch stored in four
// bytes), which the change's comparison with the stored value refuses.
LONG ChangeToOption(PAGECTX* context, const CTRLINFO* record, LONG option) {
    OPTLIST* list = ctl_GetOptionList(context->window, record);
    const OPTENTRY* item = opt_GetItem(list, option);
    const RTENTRY* entry = ctl_GetCurValueEntry(context->window, record);
    if (!item || !entry) {
        return -1;
    }
    // Both forms of the value are set up because the option keeps numbers and text pointers in the
    // same field. The type of the setting, not that of the option list, decides which address is
    // passed; both locals live until ChangeTo returns.
    const WORD type = val_GetType(&entry->value);
    const ULONG_PTR number = item->value;
    const void* text = reinterpret_cast<const void*>(item->value);
    // Text values go by the address of their pointer, as the constraints read them.
    return ChangeTo(context, record, type,
                    type == ITEMTYPE_STRING ? static_cast<const void*>(&text) : &number);
}

// The state a control shows: the record's, and when the user may not
// change settings, any state but 0 and 6 disables.
WORD ViewState(const PAGECTX* context, WORD state) {
    if (!context->mayModify && state != CTL_STATE_NORMAL && state != CTL_STATE_HIDDEN) {
        return CTL_STATE_DISABLED;
    }
    return state;
}

// ---- radio buttons and check boxes ----

LONG GroupPosition(const RADIOGROUP* group, LONG id) {
    // The position in the group doubles as the option index: with ids {1040, 1041, 1042}, a click
    // on 1041 gives 1 and selects option 1. The order of the ids must therefore match the order of
    // the options. An id outside the group gives -1.
    for (DWORD i = 0; group->ids && i < group->count; ++i) {
        if (group->ids[i] == id) {
            return LONG(i);
        }
    }
    return -1;
}

// Redraws the whole group, because choosing one button must clear the others. A current index of
// -1 matches no button and leaves them all unchecked. Each button's state combines that of the
// setting with that of its own option, so one choice can be barred while the rest stay usable.
void ShowGroup(PAGECTX* context, const CTRLINFO* record, const RADIOGROUP* group) {
    HWND page = context->window;
    const LONG current = ctl_GetCurValueIndex(page, record);
    const WORD itemState = ctl_GetState(page, record);
    const WORD settingId = ctl_GetCurItemId(page, record);
    for (DWORD i = 0; group->ids && i < group->count; ++i) {
        CheckDlgButton(page, int(group->ids[i]), LONG(i) == current ? BST_CHECKED : BST_UNCHECKED);
        // Reset for each button, so that a query which writes nothing leaves this option normal
        // instead of passing on the state of the button before it.
        WORD valueState = CTL_STATE_NORMAL;
        ctl_GetValueState(page, settingId, LONG(i), &valueState, nullptr);
        ctl_ApplyState(GetDlgItem(page, int(group->ids[i])), cst_KeepWorse(itemState, valueState));
    }
}

// Option 0 is the checked state. Option 1, or no current option at all (-1), shows the box empty;
// ctl_CheckBoxProc uses the same order when it writes.
void ShowCheck(PAGECTX* context, const CTRLINFO* record) {
    CheckDlgButton(context->window, int(record->id),
                   ctl_GetCurValueIndex(context->window, record) == 0 ? BST_CHECKED
                                                                        : BST_UNCHECKED);
}

// ---- push buttons ----

LONG RunFileDialog(PAGECTX* context, const FILEDLGACTION* action, bool save) {
    // The answers are 1 for a file taken over into the settings, 2 when the user cancelled, and -1
    // for a failure. The work block holds the dialog structure across repeated rounds and is freed
    // on the single way out below.
    auto* work = static_cast<FILEDLGWORK*>(GlobalAlloc(GPTR, sizeof(FILEDLGWORK)));
    if (!work) {
        return -1;
    }
    HWND owner = context->window;
    LONG answer = -1;
    if (ctl_PrepareFileDialog(action, work, owner, context) == 1) {
        for (;;) {
            const BOOL chosen =
                save ? GetSaveFileNameW(&work->dialog) : GetOpenFileNameW(&work->dialog);
            if (!chosen) {
                // Both cancelling and failing make the dialog return FALSE. The extended error is
                // 0 only for a cancel, so it has to be asked right after the call, before another
                // common dialog call replaces it.
                answer = CommDlgExtendedError() ? -1 : 2;
                break;
            }
            const LONG accepted = ctl_AcceptFileDialog(owner, context, action, work);
            if (accepted == 1) {
                continue; // refused with a message: the user chooses again
            }
            if (accepted == 0) {
                // One accepted file can touch three settings, so all three ids are reported as
                // changed together. The change flag is set even when appending them fails, since
                // the file has already been accepted by then.
                const WORD ids[] = {action->nameSetting, action->folderSetting,
                                    action->pathSetting};
                answer = pctx_AppendChangedIds(context, ids, 3) ? 1 : -1;
                pctx_SetChangeFlag(context, 1);
            }
            break;
        }
    }
    GlobalFree(work);
    return answer;
}

LONG OpenAction(PAGECTX* context, const OPENACTION* action) {
    LPWSTR text = nullptr;
    // The id -3 takes the text from the driver data instead of the string resources. Both ways
    // leave a block in text that this function owns and frees with GlobalFree.
    if (action->stringId == -3) {
        DDDSET* set = pctx_GetDddSet(context);
        text = set ? ddd_GetString(set->main, 29, 0) : nullptr;
    } else {
        text = static_cast<LPWSTR>(GlobalAlloc(GPTR, 1024 * sizeof(WCHAR)));
        if (text && LoadStringW(ui_GetResourceModule(), UINT(action->stringId), text, 1024) <= 0) {
            GlobalFree(text);
            text = nullptr;
        }
    }
    if (!text || !text[0]) {
        GlobalFree(text);
        return -1;
    }
    // ShellExecuteW reports through a value that is an HINSTANCE in type only: numbers above 32
    // mean success, those up to 32 are error codes. That is why it is compared as an integer.
    const HINSTANCE done =
        ShellExecuteW(context->window, u"open", text, nullptr, nullptr, SW_SHOW);
    GlobalFree(text);
    return reinterpret_cast<ULONG_PTR>(done) > 32 ? 1 : -1;
}

// ---- palette icons ----

// The subclass record of a palette icon, in scratch list 2 under the
// control id and the page window.
struct PALETTEICON {
    // The procedure the control had before it was subclassed. Messages are passed on to it, and
    // Unsubclass puts it back.
    WNDPROC previous;
    const CTRLINFO* record;
};

PALETTEICON* FindIcon(HWND page, LONG id) {
    // Only the low 16 bits of the id form the key, so icon entries stay below 0x10000 and never
    // meet the stepping marks, which set that bit in the same list. Control 0x412 has its icon
    // under 0x412 and its mark under 0x10412.
    void* data = nullptr;
    return ui_ListFind(ScratchList(page, 2), DWORD(id) & 0xFFFF, WindowKey(page), &data)
               ? static_cast<PALETTEICON*>(data)
               : nullptr;
}

// The current value's option of the palette icon, or -1.
LONG IconOption(HWND page, const CTRLINFO* record) {
    return ctl_GetCurValueIndex(page, record);
}

void RealizeIcon(HWND page, const CTRLINFO* record, HWND control) {
    HPALETTE palette = opt_GetItemPalette(ctl_GetOptionList(page, record), IconOption(page, record));
    if (!palette || !control) {
        return;
    }
    if (HDC dc = GetDC(control)) {
        // The old palette is selected back before the DC is released, so the DC does not leave
        // here holding a palette that belongs to the option list. The repaint that follows draws
        // the icon again with the colors just realized.
        HPALETTE old = SelectPalette(dc, palette, FALSE);
        RealizePalette(dc);
        SelectPalette(dc, old, FALSE);
        ReleaseDC(control, dc);
    }
    ui_RequestRepaint(control, nullptr, TRUE);
}

// Puts the old procedure back before the record is freed; in the other order a message could reach
// PaletteIconProc with no record to find. A second call finds no entry and does nothing, so apply,
// reset and window destruction may follow each other.
void Unsubclass(HWND page, HWND control, LONG id) {
    PALETTEICON* icon = FindIcon(page, id);
    if (!icon) {
        return;
    }
    if (control) {
        SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(icon->previous));
    }
    ui_ListRemoveKey(ScratchList(page, 2), DWORD(id) & 0xFFFF, WindowKey(page));
    GlobalFree(icon);
}

LRESULT CALLBACK PaletteIconProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND page = GetParent(control);
    const LONG id = GetDlgCtrlID(control);
    PALETTEICON* icon = FindIcon(page, id);
    // Without its record the former procedure is unknown, so the default window procedure is the
    // only one left to call.
    if (!icon) {
        return DefWindowProcW(control, message, wParam, lParam);
    }
    // Copied out first because the WM_NCDESTROY branch frees the record, while the call at the end
    // still needs the procedure.
    WNDPROC previous = icon->previous;
    if (message == WM_PAINT) {
        DWORD index = 0;
        SendMessageW(page, PM_QUERYINDEX, 0, reinterpret_cast<LPARAM>(&index));
        HICON wanted = opt_GetItemIcon(ctl_GetOptionList(page, icon->record),
                                       IconOption(page, icon->record));
        // The icon is set only when it differs from the one shown. Setting it makes the static
        // control repaint, so doing it on every WM_PAINT would keep the painting going without
        // end.
        if (wanted && reinterpret_cast<HICON>(SendMessageW(control, STM_GETICON, 0, 0)) != wanted) {
            SendMessageW(control, STM_SETICON, reinterpret_cast<WPARAM>(wanted), 0);
        }
    } else if (message == WM_NCDESTROY) {
        // The page went without an apply or reset: the record goes with it.
        Unsubclass(page, control, id);
    }
    return CallWindowProcW(previous, control, message, wParam, lParam);
}

} // namespace

// ---- stepping marks ----

BOOL ctl_IsEditStepping(HWND page, LONG controlId) {
    // The mark is the presence of the key; its data is null, so the result of the search counts
    // and not the pointer it delivers.
    void* data = nullptr;
    return ui_ListFind(ScratchList(page, 2), kSteppingKey | (DWORD(controlId) & 0xFFFF),
                       WindowKey(page), &data);
}

void ctl_SetEditStepping(HWND page, LONG controlId, BOOL on) {
    UILIST* list = ScratchList(page, 2);
    const DWORD key = kSteppingKey | (DWORD(controlId) & 0xFFFF);
    // Marks are not counted: setting one twice adds a single entry, and one call with FALSE clears
    // it. Nested steps on the same edit would thus lose the mark at the first clear.
    if (on && !ctl_IsEditStepping(page, controlId)) {
        ui_ListPush(list, key, WindowKey(page), nullptr);
    } else if (!on) {
        ui_ListRemoveKey(list, key, WindowKey(page));
    }
}

// ---- radio buttons ----

LONG ctl_RadioProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                   const CTRLINFO* record, const void* extra) {
    const auto* group = static_cast<const RADIOGROUP*>(extra);
    if (!context || !record || !group || !ctl_GetOptionList(context->window, record)) {
        return 0;
    }
    // Showing needs the group but not the position of this record. A click counts only if the
    // button ended up checked, and the write is followed by a redraw only when it was refused,
    // because Windows has by then moved the mark to the clicked button.
    if (IsShowEvent(message, lParam)) {
        ShowGroup(context, record, group);
    } else if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED &&
               IsDlgButtonChecked(context->window, int(record->id)) == BST_CHECKED) {
        const LONG position = GroupPosition(group, record->id);
        if (position >= 0 && ChangeToOption(context, record, position) == CTL_REFUSED) {
            ShowGroup(context, record, group);
        }
    }
    return 0;
}

// ---- push buttons ----

LONG ctl_RunButtonAction(PAGECTX* context, const CTRLINFO* record, const BUTTONACTION* action) {
    if (!context || !action) {
        return 0;
    }
    // The running action is visible in the context while its function works and is cleared again
    // at the end. Sub-dialogs, file dialogs and open actions leave their answer in actionResult;
    // the cases that set keep to false leave that field alone.
    context->action = action->type;
    LONG answer = 0;
    bool keep = true;
    switch (action->type) {
    case 1:
        answer = dlg_OkAction(context, context->window, record);
        keep = false;
        break;
    case 2:
        answer = dlg_CancelAction(context, context->window, record);
        keep = false;
        break;
    case 3:
        // The defaults action keeps its own result.
        answer = ctl_DefaultsAction(context, record);
        keep = false;
        // Focus returns to the button after the defaults action, provided that it has a record
        // with a window of its own.
        if (HWND button = record ? Control(context, record) : nullptr) {
            SetFocus(button);
        }
        break;
    case 4:
    case 5:
        answer = action->data ? ctl_OpenSubDialog(context, record, action->type, action->data) : 0;
        break;
    case 8:
    case 9:
        answer = action->data ? RunFileDialog(context, static_cast<const FILEDLGACTION*>(action->data),
                                              action->type == 9)
                              : -1;
        break;
    case 10:
        answer = action->data ? OpenAction(context, static_cast<const OPENACTION*>(action->data))
                              : -1;
        break;
    case 6: { // help for the page, as the sheet's Help button
        NMHDR help = {context->window, 0, UINT(PSN_HELP)};
        page_ShowHelp(context->window, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&help),
                      context->pageIndex);
        keep = false;
        break;
    }
    default:
        keep = false;
        break;
    }
    if (keep) {
        context->actionResult = answer;
    }
    context->action = 0;
    return answer;
}

// Runs the attached action on a click and otherwise keeps the button's state current. The
// notification code is passed along because ctl_ButtonState gets both show events through this one
// call. A button without action data is left alone altogether.
LONG ctl_ButtonProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                    const CTRLINFO* record, const void* extra) {
    if (!context || !record || !extra) {
        return 0;
    }
    if (IsShowEvent(message, lParam)) {
        ctl_ButtonState(context, message, NotifyCode(message, lParam), record);
    } else if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        ctl_RunButtonAction(context, record, static_cast<const BUTTONACTION*>(extra));
    }
    return 0;
}

// ---- check boxes ----

LONG ctl_CheckBoxProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                      const CTRLINFO* record, const void*) {
    if (!context || !record || !ctl_GetOptionList(context->window, record)) {
        return 0;
    }
    if (IsShowEvent(message, lParam)) {
        ShowCheck(context, record);
        ctl_UpdateState(context->window, record);
    } else if (message == WM_COMMAND && HIWORD(wParam) == 0) {
        // The box is read after the click, so this is the state the user now sees: checked asks
        // for option 0, unchecked for option 1. If the change is refused, ShowCheck returns the
        // box to the stored option.
        const bool checked = IsDlgButtonChecked(context->window, int(record->id)) == BST_CHECKED;
        if (ChangeToOption(context, record, checked ? 0 : 1) == CTL_REFUSED) {
            ShowCheck(context, record);
        }
    }
    return 0;
}

// ---- scroll bars ----

LONG ctl_ScrollProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                    const CTRLINFO* record, const void* extra) {
    // Works from the stored value and not from the position of the bar. Each scroll code is turned
    // into a wanted value, clamped to the range and sent through ChangeToNumber. Without a range
    // or a stored number there is nothing to scroll, so the message is dropped.
    const auto* format = static_cast<const SCROLLFMT*>(extra);
    if (!IsShowEvent(message, lParam) && message != WM_HSCROLL && message != WM_VSCROLL) {
        return 0;
    }
    HWND control = context && record ? Control(context, record) : nullptr;
    LONG lowest = 0, highest = 0, current = 0;
    if (!format || !control || !ctl_GetRange(context, record, &lowest, &highest) ||
        !CurrentNumber(context->window, record, &current)) {
        return 0;
    }
    // A negative minimum moves the bar's range to start at 0.
    const LONG shift = lowest < 0 ? -lowest : 0;
    // A range of -50 to 50 gives a shift of 50: the bar runs from 0 to 100, and a stored -10
    // stands at 40. When the thumb is dragged to 65, the shift is taken off again and 15 is
    // stored.
    if (IsSetActive(message, lParam)) {
        SetScrollRange(control, SB_CTL, int(lowest + shift), int(highest + shift), FALSE);
        SetScrollPos(control, SB_CTL, int(current + shift), TRUE);
        ctl_UpdateState(context->window, record);
    } else if (message == PM_REFRESH) {
        // A scroll bar does not move itself: it follows the stored value.
        SetScrollPos(control, SB_CTL, int(current + shift), TRUE);
        ctl_UpdateState(context->window, record);
    } else if (message == WM_HSCROLL || message == WM_VSCROLL) {
        LONG next = current;
        switch (LOWORD(wParam)) {
        case SB_LINEUP: next = current - 1; break;
        case SB_LINEDOWN: next = current + 1; break;
        case SB_PAGEUP: next = current - format->pageStep; break;
        case SB_PAGEDOWN: next = current + format->pageStep; break;
        case SB_TOP: next = lowest; break;
        case SB_BOTTOM: next = highest; break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: next = LONG(HIWORD(wParam)) - shift; break; // 0 and up once shifted
        default: return 0;
        }
        // Clamping comes after the switch, so a page step near an end lands on the end: with a
        // highest value of 100 and a page step of 10, 95 becomes 100 and not 105.
        next = next < lowest ? lowest : next > highest ? highest : next;
        if (ChangeToNumber(context, record, next) == CTL_REFUSED) {
            SetScrollPos(control, SB_CTL, int(current + shift), TRUE);
        }
    }
    return 0;
}

// ---- up-down controls ----

LONG ctl_SpinStep(HWND page, PAGECTX* context, WPARAM wParam, LPARAM, const CTRLINFO* record,
                  const void* extra, BOOL length, LONG* value) {
    // Works out the value one click leads to without storing it; ctl_SpinProc does the storing. It
    // returns 1 with the new stored value in *value, 2 when there is nothing to step, and 0 when
    // something it needs is missing. Once past the first checks, *value holds the present stored
    // value until a step replaces it.
    const auto* format = static_cast<const SPINFMT*>(extra);
    SHEETCTX* sheet = wnd_GetSheetContext(page);
    RTENTRY* entry = ctl_GetCurValueEntry(page, record);
    if (!context || !format || !value || !sheet || !sheet->ui || !entry ||
        entry->value.type == ITEMTYPE_STRING) {
        return 0;
    }
    const WORD id = entry->value.id;
    const WORD type = entry->value.type;
    const bool inch = length && sheet->ui->unit == 1;
    const LONG stored = item_ReadByType(type, &entry->value.value);
    // 1. The current value as the up-down holds it, and as the edit shows it.
    const LONG current = Convert(UI_TO_SHOWN, format->convert, id, type, stored);
    const LONG shown = inch ? units_ToInchForItem(id, current) : current;
    *value = stored;
    // 2. Where the click moved the up-down.
    LONG position = SHORT(HIWORD(wParam));
    // 3. What the user typed into the buddy edit.
    bool typed = false;
    LONG typedValue = 0;
    const CTRLINFO* buddy = ctl_FindBuddy(page_GetControls(page, context->pageIndex),
                                          DWORD(page_GetControlCount(page, context->pageIndex)),
                                          record, 4);
    if (buddy) {
        SetFocus(GetDlgItem(page, record->id));
        const auto* pointer = static_cast<const EDITFMT* const*>(buddy->extra);
        const EDITFMT* edit = pointer ? *pointer : nullptr;
        if (edit) {
            // A format the sheet supplies for this edit takes precedence over the one in the
            // record, here as well as in ctl_SpinProc. Both must choose alike, or the text would
            // be read by other rules than those it is shown with.
            if (const EDITFMT* own = ctl_GetSheetEditFormat(context, buddy, edit)) {
                edit = own;
            }
            LPWSTR text = nullptr;
            typed = ctl_ReadEditValue(context, buddy, &typedValue, &text, edit, TRUE) == 0;
            GlobalFree(text);
        }
    }
    // 4. The range, stored form.
    LONG lowest = 0, highest = 0;
    if (!ctl_GetRange(context, record, &lowest, &highest)) {
        return 0;
    }
    // Undoes the steps above in reverse order: inches go to millimetres first, and only then does
    // the setting's own conversion apply.
    auto toStored = [&](LONG v) {
        return Convert(UI_TO_STORED, format->convert, id, type, inch ? units_InchToMm(v) : v);
    };
    // 5. An up-down that did not move is at an end of its range.
    if (position == current) {
        // At an end the control cannot report a click outward, so the direction is inferred from
        // the end it stands at. With a range of 1 to 99, a stored 1 and a typed 50, a click down
        // reports 1 again; position becomes 0 and the result is 49. Without a differing typed
        // value the click changes nothing.
        if (!typed || typedValue == shown) {
            return 2;
        }
        if (stored == lowest) {
            position = current - 1;
        } else if (stored == highest) {
            position = current + 1;
        }
    }
    // 6. From the typed value when it is in range, else the current one.
    LONG base = shown;
    if (typed) {
        const LONG typedStored = toStored(typedValue);
        if (typedStored >= lowest && typedStored <= highest) {
            base = typedValue;
        }
    }
    // 7. One step from there, stored and clamped.
    LONG next = toStored(base + (position - current));
    next = next < lowest ? lowest : next > highest ? highest : next;
    *value = next;
    return 1;
}

// Keeps the up-down in line with the stored value on show events and turns a click into a change
// of the setting. A click goes through the buddy edit's format, the step, the format's own check
// and then ChangeToNumber; both the control and the edit are shown afresh if the change is
// refused.
LONG ctl_SpinProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                  const CTRLINFO* record, const void* extra) {
    const auto* format = static_cast<const SPINFMT*>(extra);
    HWND control = context && record ? Control(context, record) : nullptr;
    if (!format || !control) {
        return 0;
    }
    HWND page = context->window;
    RTENTRY* entry = ctl_GetCurValueEntry(page, record);
    if (!entry || entry->value.type == ITEMTYPE_STRING) {
        return 0;
    }
    const WORD id = entry->value.id;
    const WORD type = entry->value.type;
    auto shown = [&](LONG v) { return Convert(UI_TO_SHOWN, format->convert, id, type, v); };
    auto setPos = [&]() {
        LONG stored = 0;
        if (CurrentNumber(page, record, &stored)) {
            SendMessageW(control, UDM_SETPOS, 0, MAKELONG(WORD(shown(stored)), 0));
        }
    };
    if (IsSetActive(message, lParam)) {
        LONG lowest = 0, highest = 0;
        if (ctl_GetRange(context, record, &lowest, &highest)) {
            // UDM_SETRANGE takes the upper limit in the low word and the lower limit in the high
            // word, the reverse of TBM_SETRANGE further down. The range goes in before the
            // position, because the control clamps a position to the range it has.
            SendMessageW(control, UDM_SETRANGE, 0,
                         MAKELONG(WORD(shown(highest)), WORD(shown(lowest))));
        }
        setPos();
        ctl_UpdateState(page, record);
        return 0;
    }
    if (message == PM_REFRESH) {
        setPos();
        ctl_UpdateState(page, record);
        return 0;
    }
    // An up-down follows its position message with SB_ENDSCROLL; handling that too would step a
    // second time for one click.
    if (message != WM_VSCROLL || LOWORD(wParam) == SB_ENDSCROLL) {
        return 0;
    }
    const CTRLINFO* buddy =
        ctl_FindBuddy(page_GetControls(page, context->pageIndex),
                      DWORD(page_GetControlCount(page, context->pageIndex)), record, 4);
    HWND edit = buddy ? GetDlgItem(page, buddy->id) : nullptr;
    // A read-only buddy marks a value that takes no input, so the arrows must not change it
    // either.
    if (edit && (GetWindowLongW(edit, GWL_STYLE) & ES_READONLY)) {
        return 0;
    }
    const auto* pointer = buddy ? static_cast<const EDITFMT* const*>(buddy->extra) : nullptr;
    const EDITFMT* editFormat = pointer ? *pointer : nullptr;
    if (buddy && editFormat) {
        if (const EDITFMT* own = ctl_GetSheetEditFormat(context, buddy, editFormat)) {
            editFormat = own;
        }
    }
    if (buddy) {
        // The mark must be set before ctl_SpinStep, which takes the focus from the edit, and stay
        // until the change and any redisplay are done. Code that asks ctl_IsEditStepping meanwhile
        // can tell the step from typing. No path between here and the clearing returns early; a
        // new one would leave the mark behind.
        ctl_SetEditStepping(page, buddy->id, TRUE);
    }
    // The steps are in the unit the buddy shows: a length in the sheet's
    // unit only where the buddy converts the setting as one.
    LONG next = 0;
    const ULONG_PTR stored = entry->value.value;
    LONG unused = 0;
    const BOOL length = editFormat && (editFormat->flags & EDIT_LENGTH) &&
                        units_ItemToDisplay(page, UI_TO_SHOWN, id, type, &stored, &unused,
                                            nullptr) == 1;
    LONG result = ctl_SpinStep(page, context, wParam, lParam, record, extra, length, &next);
    // The edit's own check sees the stepped value before it is stored. An answer of 2 counts as a
    // refusal, so it takes the same way back as a change the constraints turn down.
    if (result == 1 && buddy && editFormat && editFormat->check &&
        editFormat->check(context, buddy, next, TRUE) == 2) {
        result = CTL_REFUSED;
    } else if (result == 1) {
        result = ChangeToNumber(context, record, next);
    } else if (result == 2) {
        result = CTL_UNCHANGED;
    }
    if (result == CTL_REFUSED || result == 0) {
        setPos();
        if (buddy && editFormat) {
            ctl_ShowEditValue(context, buddy, editFormat);
        }
    }
    if (buddy) {
        ctl_SetEditStepping(page, buddy->id, FALSE);
    }
    return 0;
}

// ---- static texts and name parts ----

LONG ctl_StaticProc(PAGECTX* context, UINT message, WPARAM, LPARAM lParam, const CTRLINFO* record,
                    const void* extra) {
    const auto* format = static_cast<const STATICFMT*>(extra);
    HWND control = context && record ? Control(context, record) : nullptr;
    if (!format || !control || !IsShowEvent(message, lParam)) {
        return 0;
    }
    HWND page = context->window;
    // Mode 1 shows the name of the current option and mode 2 a fixed string from the resources. In
    // other modes, or when no text is found, the text in the dialog stays and only the state is
    // updated.
    if (format->mode == 1) {
        LPCWSTR name =
            opt_GetItemName(ctl_GetOptionList(page, record), ctl_GetCurValueIndex(page, record));
        if (name) {
            SetWindowTextW(control, name);
        }
    } else if (format->mode == 2) {
        WCHAR text[256] = {};
        if (LoadStringW(ui_GetResourceModule(), UINT(format->stringId), text, 256) > 0) {
            SetWindowTextW(control, text);
        }
    }
    ctl_UpdateState(page, record);
    return 0;
}

BOOL ctl_FollowSelector(PAGECTX* context, const CTRLINFO* record, const NAMEPARTFMT* format) {
    if (!context || !record || !format || format->selector == CTL_ID_NONE) {
        return FALSE;
    }
    HWND page = context->window;
    const CTRLINFO* selector =
        ctl_FindById(page_GetControls(page, context->pageIndex),
                     DWORD(page_GetControlCount(page, context->pageIndex)), format->selector);
    // An id of 0 stands for no chosen setting. The record moves only if the selector exists, has a
    // setting, and that setting is among the record's own; otherwise the result is FALSE and the
    // current index stays.
    const WORD chosen = selector ? ctl_GetCurItemId(page, selector) : 0;
    const LONG index = chosen ? ctl_FindItemIndex(record, chosen) : -1;
    return index >= 0 && ctl_SetCurIndex(page, record, index);
}

LONG ctl_FileNameProc(PAGECTX* context, UINT message, WPARAM, LPARAM lParam,
                      const CTRLINFO* record, const void* extra) {
    HWND control = context && record ? Control(context, record) : nullptr;
    if (!control || !IsShowEvent(message, lParam)) {
        return 0;
    }
    HWND page = context->window;
    // Following the selector has to come first, since it can switch the record to another setting,
    // and the list, name and state read below all depend on that.
    if (extra) {
        ctl_FollowSelector(context, record, static_cast<const NAMEPARTFMT*>(extra));
    }
    OPTLIST* list = ctl_GetOptionList(page, record);
    // A list of text values is read at option 0 instead of by looking up the current index.
    const LONG option =
        list && list->valueType == ITEMTYPE_STRING ? 0 : ctl_GetCurValueIndex(page, record);
    if (LPCWSTR name = opt_GetItemName(list, option)) {
        // Only the part after the last carriage return is shown: a name of "Tray\rLarge" appears
        // as "Large". A name without one is shown whole.
        LPCWSTR part = name;
        for (LPCWSTR p = name; *p; ++p) {
            if (*p == u'\r') {
                part = p + 1;
            }
        }
        SetWindowTextW(control, part);
    }
    ctl_UpdateState(page, record);
    return 0;
}

// ---- track bars ----

LONG ctl_TrackBarProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                      const CTRLINFO* record, const void* extra) {
    const auto* format = static_cast<const TRACKFMT*>(extra);
    HWND control = context && record ? Control(context, record) : nullptr;
    RTENTRY* entry = control ? ctl_GetCurValueEntry(context->window, record) : nullptr;
    if (!format || !entry || entry->value.type == ITEMTYPE_STRING) {
        return 0;
    }
    const WORD id = entry->value.id;
    const WORD type = entry->value.type;
    // Sends the stored value in its shown form. It serves both the show events and the way back
    // after a refused change, because a track bar, unlike a scroll bar, has already moved its
    // thumb when the message arrives.
    auto setPos = [&]() {
        LONG stored = 0;
        if (CurrentNumber(context->window, record, &stored)) {
            SendMessageW(control, TBM_SETPOS, TRUE,
                         Convert(UI_TO_SHOWN, format->convert, id, type, stored));
        }
    };
    if (IsSetActive(message, lParam)) {
        LONG lowest = 0, highest = 0;
        if (ctl_GetRange(context, record, &lowest, &highest)) {
            // Here the low word holds the lowest value and the high word the highest. Each must
            // fit in 16 bits after conversion.
            SendMessageW(control, TBM_SETRANGE, TRUE,
                         MAKELONG(WORD(Convert(UI_TO_SHOWN, format->convert, id, type, lowest)),
                                  WORD(Convert(UI_TO_SHOWN, format->convert, id, type, highest))));
        }
        SendMessageW(control, TBM_SETPAGESIZE, 0, format->pageSize);
        if (format->tickFrequency) {
            SendMessageW(control, TBM_SETTICFREQ, format->tickFrequency, 0);
        }
        setPos();
        ctl_UpdateState(context->window, record);
    } else if (message == PM_REFRESH) {
        setPos();
        ctl_UpdateState(context->window, record);
    } else if (message == WM_HSCROLL || message == WM_VSCROLL) {
        switch (LOWORD(wParam)) {
        case TB_LINEUP:
        case TB_LINEDOWN:
        case TB_THUMBPOSITION:
        case TB_THUMBTRACK:
        case TB_ENDTRACK: {
            // The position is asked from the control because only the two thumb codes carry it in
            // wParam. Page and end moves fall to the default case and are picked up when
            // TB_ENDTRACK arrives.
            const LONG position = LONG(SendMessageW(control, TBM_GETPOS, 0, 0));
            const LONG stored = Convert(UI_TO_STORED, format->convert, id, type, position);
            if (ChangeToNumber(context, record, stored) == CTL_REFUSED) {
                setPos();
            }
            break;
        }
        default:
            break;
        }
    }
    return 0;
}

// ---- palette icons ----

LONG ctl_PaletteBitmapProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                           const CTRLINFO* record, const void* extra) {
    HWND control = context && record ? Control(context, record) : nullptr;
    if (!control) {
        return 0;
    }
    HWND page = context->window;
    const UINT code = NotifyCode(message, lParam);
    if (code == UINT(PSN_SETACTIVE)) {
        const int border = GetSystemMetrics(SM_CXBORDER);
        // The control is sized to one system icon plus a border on both sides, so 32-pixel icons
        // with a 1-pixel border give 34 by 34.
        SetWindowPos(control, nullptr, 0, 0, GetSystemMetrics(SM_CXICON) + 2 * border,
                     GetSystemMetrics(SM_CYICON) + 2 * border, SWP_NOMOVE | SWP_NOZORDER);
        UILIST* list = ScratchList(page, 2);
        // Activation comes each time the page is shown, so an icon already listed is skipped.
        // Subclassing twice would save PaletteIconProc as its own previous procedure, and every
        // message would then call itself without end.
        if (list && !FindIcon(page, record->id)) {
            auto* icon = static_cast<PALETTEICON*>(GlobalAlloc(GPTR, sizeof(PALETTEICON)));
            if (icon && ui_ListPush(list, DWORD(record->id) & 0xFFFF, WindowKey(page), icon)) {
                // The record is filled in after it is listed but before the procedure is switched,
                // because PaletteIconProc reads it as soon as the first message arrives.
                icon->record = record;
                icon->previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
                    control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PaletteIconProc)));
                if (!icon->previous) { // not subclassed after all
                    ui_ListRemoveKey(list, DWORD(record->id) & 0xFFFF, WindowKey(page));
                    GlobalFree(icon);
                }
            } else {
                GlobalFree(icon);
            }
        }
    } else if (code == UINT(PSN_APPLY) || code == UINT(PSN_RESET)) {
        Unsubclass(page, control, record->id);
    } else if (message == WM_QUERYNEWPALETTE || message == PM_REFRESH ||
               (message == WM_PALETTECHANGED && reinterpret_cast<HWND>(wParam) != control)) {
        RealizeIcon(page, record, control);
    } else if (message == PM_CONTROL1 && lParam) {
        *reinterpret_cast<const void**>(lParam) = extra;
    }
    return 0;
}

// ---- controls without a value ----

LONG ctl_EnableOnlyProc(PAGECTX* context, UINT message, WPARAM, LPARAM lParam,
                        const CTRLINFO* record, const void*) {
    SHEETCTX* sheet = context ? wnd_GetSheetContext(context->window) : nullptr;
    HWND control = sheet && sheet->ui && record ? Control(context, record) : nullptr;
    // An id of 0, which also covers a missing sheet or control, ends the handler before any
    // evaluation, so the sheet pointer needs no further test below.
    const WORD id = control ? ctl_GetCurItemId(context->window, record) : 0;
    if (!id || !IsShowEvent(message, lParam)) {
        return 0;
    }
    // The state comes from evaluating the setting against the sheet's working devmode, so it
    // follows changes not yet applied. If the evaluation fails, the control keeps the state it
    // had. ViewState then disables it for users who may not change settings, unless it is normal
    // or hidden.
    CSTSTATE* state = cst_CreateState();
    if (state && cst_Evaluate(0, sheet->ui->printer, sheet->ui->ddd, sheet->working.devmode,
                              sheet->working.devData, nullptr, id, 0, nullptr, state, nullptr,
                              1) == CST_OK) {
        ctl_ApplyState(control, ViewState(context, state->kind));
    }
    cst_FreeState(state);
    return 0;
}
