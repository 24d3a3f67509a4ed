// The own handlers of the main and layout pages and of the paper-options
// and colour-options dialogs: each does its own part of a message and
// passes the message on to the handler of its control kind.
//
// Decisions taken where the flow leaves a choice:
// - An edit's EN_CHANGE reads the number from the edit that sent it, not
//   from whatever control has the focus: a text set while the focus is
//   elsewhere would otherwise be read from the wrong control.
// - The copies edit's text limit is written into the sheet's own copy of
//   its format (ctl_GetSheetEditFormat): the static format is shared by
//   every sheet of the process.
// - The zoom check on leaving the page only warns; the page is left (the
//   paper-fit check never answers a refusal).
// - When the fitting zoom cannot be computed (a paper without a size), the
//   zoom is left as it is and the control shown as before.
// - A confirmed output paper is reported as a change of setting 265, so the
//   page refreshes its states and label sets at once.
#include "ui/sheet/page_handlers.h"

#include <string_view>

#include "common/ddd/ddd_services.h"
#include "common/items/item.h"
#include "ui/printer/device.h"
#include "ui/printer/smon.h"
#include "ui/sheet/change.h"
#include "ui/sheet/kinds.h"
#include "ui/sheet/listedit.h"
#include "ui/sheet/summary.h"
#include "ui/sheet/main_page.h"
#include "ui/sheet/tips.h"
#include "ui/util/cnf.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"

namespace {

constexpr WORD kManualZoom = 1281;
constexpr WORD kOutputSource = 265;
constexpr WORD kFinishing = 320, kFinishingKind = 341;
// These equal EN_CHANGE (0x0300) and EN_KILLFOCUS (0x0200), which arrive in the high word of
// wParam with WM_COMMAND.
constexpr UINT kEnChange = 768, kEnKillFocus = 512;

// The code of a PSN_* broadcast, 0 for any other message.
UINT NotifyCode(UINT message, LPARAM lParam) {
    // WM_NOTIFY with a zero lParam has no header to read. The 0 returned then matches none of the
    // PSN_* codes, so callers can compare without a check of their own.
    if (message != WM_NOTIFY || !lParam) {
        return 0;
    }
    return reinterpret_cast<const NMHDR*>(lParam)->code;
}

constexpr auto& IsActivation = pctx_IsActivation;
constexpr auto& PassOn = pctx_CallKindHandler;
constexpr auto& ReadNumber = pctx_ReadNumber;
// A page without state counts as having no flags, so a true result also proves that the state
// exists. SetEditFocusIfFlagged relies on that when it fetches the state again without testing it.
bool HasModelFlag(HWND page, DWORD flag) {
    const UISTATE* ui = wnd_GetUIState(page);
    return ui && uis_HasModelFlag(ui->caps, flag);
}

void SetEditFocusIfFlagged(HWND page) {
    if (HasModelFlag(page, PAGE_CAP_EDIT_FOCUS)) {
        uis_SetEditFocusFlag(wnd_GetUIState(page), 1);
    }
}

// EN_CHANGE of a number edit: 0 (the message ends) when the text is no
// number; else the sheet learns of a difference from the shown value.
bool NumberChanged(PAGECTX* context, WPARAM wParam, const CTRLINFO* record) {
    HWND page = pctx_GetWindow(context);
    BOOL read = FALSE;
    // The text is read as signed and the stored value is cast to LONG too, so both sides of the
    // comparison have the same signedness: a typed -5 equals a stored -5.
    const LONG typed = LONG(GetDlgItemInt(page, LOWORD(wParam), &read, TRUE));
    if (!read) {
        return false;
    }
    // When there is no entry, nothing is compared or reported, yet the result is still true. False
    // is kept for text that is no number, such as an emptied edit.
    const RTENTRY* entry = ctl_GetCurValueEntry(page, record);
    if (entry && LONG(item_ReadByType(entry->value.type, &entry->value.value)) != typed) {
        ui_NotifyChanged(page);
    }
    return true;
}

void ShowGroup(HWND page, const LONG* ids, size_t count, bool show) {
    for (size_t i = 0; i < count; ++i) {
        // Ids that the page does not have are skipped, so one table can serve pages with different
        // controls. Hiding alone is not enough, because a hidden control that stays enabled can
        // still answer its keyboard mnemonic.
        if (HWND control = GetDlgItem(page, ids[i])) {
            ShowWindow(control, show ? SW_SHOW : SW_HIDE);
            EnableWindow(control, show);
        }
    }
}

} // namespace

// Counts by dividing by ten: 999 becomes 99, then 9, which gives 3. Zero and negative values never
// enter the loop and give 1.
DWORD ui_DecimalDigits(LONG value) {
    DWORD digits = 1;
    for (; value >= 10; value /= 10) {
        ++digits;
    }
    return digits;
}

BOOL ui_IsLocalPort(LPCWSTR port) {
    static const char16_t* const kLocal[] = {u"LPT1:", u"LPT2:", u"LPT3:", u"COM1:", u"COM2:",
                                             u"COM3:", u"COM4:", u"FILE:", u"XPSPort:"};
    if (!port) {
        return FALSE;
    }
    for (const char16_t* name : kLocal) {
        // The whole name must match, including case and the colon: "LPT1:" is local, while "lpt1:"
        // and "LPT1" are not.
        if (std::u16string_view(name) == std::u16string_view(port)) {
            return TRUE;
        }
    }
    return FALSE;
}

// ---- copies ----

LONG ctl_CopiesEditProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                        const CTRLINFO* record, const void* extra) {
    HWND page = pctx_GetWindow(context);
    if (page && record) {
        // An unreadable number ends here, before the kind handler sees the message, so a
        // half-typed or empty edit does not get that far.
        if (message == WM_COMMAND && HIWORD(wParam) == kEnChange &&
            !NumberChanged(context, wParam, record)) {
            return 0;
        }
        // The extra data points to a pointer to the format, hence the double step. Without extra
        // data the limit is left alone.
        const auto* format = extra ? *static_cast<const EDITFMT* const*>(extra) : nullptr;
        LONG lowest = 0, highest = 0;
        // The limit is worked out anew at each activation from the highest value then allowed, and
        // before the message is passed on. It bounds the length and not the value: a highest of
        // 500 gives 3 digits, which still lets 999 be typed.
        if (NotifyCode(message, lParam) == PSN_SETACTIVE && format &&
            ctl_GetRange(context, record, &lowest, &highest)) {
            if (EDITFMT* own = ctl_GetSheetEditFormat(context, record, format)) {
                own->maxLength = ui_DecimalDigits(highest);
            }
        }
    }
    return PassOn(context, message, wParam, lParam, record, extra);
}

// ---- zoom ----

BOOL ctl_ZoomSyncWithManualFlag(PAGECTX* context, UINT message, const CTRLINFO* record) {
    // The result says whether the caller may go on. ctl_ZoomEditProc ends the message on FALSE,
    // while TRUE also covers the cases where the zoom was deliberately left alone.
    HWND page = pctx_GetWindow(context);
    BYTE* devmode = nullptr;
    BYTE* devData = nullptr;
    RTENTRY* entry = page ? ctl_GetCurValueEntry(page, record) : nullptr;
    if (!entry || !pctx_GetSettingPair(context, &devmode, &devData)) {
        return FALSE;
    }
    DWORD manual = 0;
    if (!item_GetNumber(kManualZoom, devmode, devData, &manual)) {
        return TRUE; // no manual-zoom setting: nothing to keep in line
    }
    const WORD id = ctl_GetCurItemId(page, record);
    if (manual) {
        // The reset to 100 needs a refresh in which the manual flag itself changed, that is, one
        // where it has just been switched on. An activation or a refresh for another setting keeps
        // the zoom the user has typed.
        if (message == PM_REFRESH && pctx_IsItemChanged(context, kManualZoom)) {
            SetFocus(GetDlgItem(page, record->id));
            const WORD hundred = 100;
            if (item_SetValue(id, devmode, devData, entry->value.type ? entry->value.type : 2,
                              sizeof hundred, &hundred) != ITEM_OK) {
                return FALSE;
            }
            // The entry is a separate copy from the stored setting. Left at the old number, it
            // would make NumberChanged compare later typing with a value that no longer holds.
            entry->value.value = hundred;
        }
        return TRUE;
    }
    // A control in any other state, such as hidden, keeps its zoom. Read-only is let through
    // because the computed zoom must still be followed where the user cannot type.
    const WORD state = ctl_GetState(page, record);
    if (state != CTL_STATE_NORMAL && state != CTL_STATE_READONLY) {
        return TRUE;
    }
    LONG zoom = 0;
    if (!sum_ComputeZoom(context, &zoom)) {
        return TRUE; // no fitting zoom: the zoom stays
    }
    const WORD fitting = WORD(zoom);
    WORD* changed = nullptr;
    const LONG result = ctl_ChangeValue(context, record, entry, ITEMTYPE_INT16, &fitting, &changed);
    // The list of changed ids comes back through the pointer and is not used here, so it is
    // released whatever the result. The pointer starts as null, which GlobalFree accepts.
    GlobalFree(changed);
    if (result == -1) {
        return FALSE;
    }
    // The entry takes the fitting zoom for these two results. With any other result except -1 the
    // shown value stays as it was, and the message still goes on.
    if (result == CTL_CHANGED || result == CTL_UNCHANGED) {
        entry->value.value = fitting;
    }
    return TRUE;
}

LONG ctl_ZoomEditProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                      const CTRLINFO* record, const void* extra) {
    HWND page = pctx_GetWindow(context);
    UISTATE* ui = page ? wnd_GetUIState(page) : nullptr;
    BYTE* devmode = nullptr;
    BYTE* devData = nullptr;
    if (!ui || !record || !pctx_GetSettingPair(context, &devmode, &devData)) {
        return PassOn(context, message, wParam, lParam, record, extra);
    }
    // The focus is read before the message is passed on, so the decision rests on where it was
    // when the message arrived.
    HWND focus = GetFocus();
    const LONG focusId = focus ? GetDlgCtrlID(focus) : CTL_ID_NONE;
    bool check = false;
    const UINT code = NotifyCode(message, lParam);
    if (IsActivation(message, lParam)) {
        // The zoom is brought in line before the kind handler runs, so that the handler works with
        // the new number and not the old one.
        if (!ctl_ZoomSyncWithManualFlag(context, message, record)) {
            return 0;
        }
    } else if (code == PSN_KILLACTIVE) {
        // If the page is left while the caret is still in the zoom edit, this is the moment to
        // check. With the focus elsewhere, the edit's own EN_KILLFOCUS has had its turn.
        check = focusId == PAGE_ID_ZOOM_EDIT;
    } else if (message == WM_COMMAND && HIWORD(wParam) == kEnKillFocus) {
        // Moving to the manual-zoom control is exempt, since that control may be about to replace
        // the zoom. No check is made either when the focus has left this thread's windows
        // (GetFocus gives null) or went to a window without an id.
        check = focus && focusId != 0 && focusId != PAGE_ID_MANUAL_ZOOM;
    } else if (message == WM_COMMAND && HIWORD(wParam) == kEnChange &&
               !NumberChanged(context, wParam, record)) {
        return 0;
    }
    const LONG result = PassOn(context, message, wParam, lParam, record, extra);
    // While the zoom is not set by hand the page computes it: the edit
    // takes no typing then (what it shows follows the paper).
    DWORD manual = 0;
    // This comes after the kind handler, so nothing that handler does to the edit's enabled state
    // can undo it. The flag is read here again because the call may have altered the settings.
    if (IsActivation(message, lParam) &&
        item_GetNumber(kManualZoom, devmode, devData, &manual) && !manual) {
        EnableWindow(GetDlgItem(page, record->id), FALSE);
    }
    // A warning box takes the focus, which can send another EN_KILLFOCUS into this function while
    // the first check is still running. The flag stops that second check, so each way out below
    // must clear it.
    if (!check || ui->zoomChecking) {
        return result;
    }
    ui->zoomChecking = 1;
    const WORD id = ctl_GetCurItemId(page, record);
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    if (item_GetValue(id, devmode, devData, &type, &size, &value) != ITEM_OK) {
        ui->zoomChecking = 0;
        return 1;
    }
    const CHECKCTX check_context = {pctx_GetDddSet(context), devmode, devData, ui->printer,
                                    wnd_GetResourceModule(page), ui};
    // The change refers to the local value by address and is good for the length of this call.
    const VALUECHANGE change = {id, type, &value};
    cnf_CheckPaperFit(page, &check_context, &change);
    ui->zoomChecking = 0;
    return result;
}

// ---- buttons ----

LONG ctl_FinishingButtonProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                             const CTRLINFO* record, const void* extra) {
    HWND page = pctx_GetWindow(context);
    if (page && record) {
        if (message == PM_REFRESH) {
            DWORD finishing = 0, kind = 0;
            // The setting must have changed in this very refresh, not just hold the value. If 320
            // goes from 1 to 9 the button is pressed once; a later refresh for some other setting,
            // with 320 still 9, does not press it again.
            const bool press =
                (pctx_IsChangedNow(context, message, lParam, kFinishing) &&
                 ReadNumber(context, kFinishing, &finishing) &&
                 (finishing == 9 || finishing == 10)) ||
                (pctx_IsChangedNow(context, message, lParam, kFinishingKind) &&
                 ReadNumber(context, kFinishingKind, &kind) && kind == 5);
            if (press) {
                // Posted and not sent, so the refresh finishes first. The click then comes back
                // here as an ordinary WM_COMMAND and takes the branch below.
                PostMessageW(page, WM_COMMAND, MAKEWPARAM(record->id, BN_CLICKED),
                             reinterpret_cast<LPARAM>(GetDlgItem(page, record->id)));
            }
        } else if (message == WM_COMMAND) {
            SetEditFocusIfFlagged(page);
        }
    }
    return PassOn(context, message, wParam, lParam, record, extra);
}

LONG ctl_VariantButtonProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                           const CTRLINFO* record, const void* extra) {
    HWND page = pctx_GetWindow(context);
    const auto* variants = static_cast<const CTRLINFO*>(extra);
    if (!page || !variants) {
        return PassOn(context, message, wParam, lParam, record, extra);
    }
    // The extra data must be an array of three records, one for each variant 0 to 2. An unknown
    // variant falls back to the first, which keeps the index inside the array.
    int variant = uis_GetModelVariant(wnd_GetUIState(page));
    if (variant < 0 || variant > 2) {
        variant = 0;
    }
    if (message == WM_COMMAND) {
        SetEditFocusIfFlagged(page);
    }
    // Just the extra data is swapped for the variant's own; the record stays that of the button,
    // so its id and settings still apply.
    return PassOn(context, message, wParam, lParam, record, variants[variant].extra);
}

LONG ctl_OutputPaperComboProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                              const CTRLINFO* record, const void* extra) {
    static const LONG kTray4Labels[] = {3467, 3497, 3465};
    static const LONG kOtherLabels[] = {3494, 3498, 3499};
    HWND page = pctx_GetWindow(context);
    BYTE* devmode = nullptr;
    BYTE* devData = nullptr;
    if (page && record && pctx_GetSettingPair(context, &devmode, &devData)) {
        if (message == PM_REFRESH) {
            ctl_UpdateListStates(context, record);
        }
        // This runs for every message, not just a refresh, so the labels keep up with the setting.
        // A result of -1 means there is no value, and both groups then stay as they are. A source
        // of 4 shows the first group, and 7, for example, the second.
        const LONG_PTR source = item_GetEffective(devmode, devData, kOutputSource, ITEMTYPE_UINT16);
        if (source != -1) {
            const bool tray4 = source == 4;
            ShowGroup(page, kTray4Labels, 3, tray4);
            ShowGroup(page, kOtherLabels, 3, !tray4);
        }
    }
    return PassOn(context, message, wParam, lParam, record, extra);
}

LONG ctl_ConfirmValueChange(PAGECTX* context, const CTRLINFO* record, WORD settingId,
                            LONG controlId, ULONG_PTR value, LONG messageId) {
    // Returns 0 when the question cannot arise, as with a missing list or a value that is not in
    // it, and 1 otherwise, even if the user refuses. The two button handlers below ignore the
    // result.
    HWND page = pctx_GetWindow(context);
    BYTE* devmode = nullptr;
    BYTE* devData = nullptr;
    OPTLIST* list = pctx_GetOptionList(context, settingId);
    if (!page || !list || !pctx_GetSettingPair(context, &devmode, &devData)) {
        return 0;
    }
    const WORD type = WORD(list->valueType);
    const LONG option = opt_FindValue(list, value, type);
    if (option < 0) {
        return 0;
    }
    WORD state = 0, word = 0;
    DWORD current = 0;
    // Nothing is asked when the option is in any state other than 0, or when the setting already
    // has this value. Pressing the button twice therefore does not ask twice.
    if ((ctl_GetValueState(page, settingId, option, &state, &word) && state != 0) ||
        (item_GetNumber(settingId, devmode, devData, &current) && current == value)) {
        return 1;
    }
    using ui_detail::FormatArg;
    const UIFMTARG args[] = {FormatArg(opt_GetName(list)), FormatArg(opt_GetItemName(list, option)),
                             FormatArg(opt_GetItemName(list, option))};
    LPWSTR text = nullptr;
    if (!ui_LoadFormatEx(wnd_GetResourceModule(page), UINT(messageId), 1024, &text, args, 3)) {
        return 1;
    }
    const int answer = ui_MessageBoxRes(page, UI_SHEET_CAPTION, nullptr,
                                        MB_ICONINFORMATION | MB_YESNO, UI_NO_STRING, text);
    // The text is released before the answer is looked at, so both answers take the same path for
    // it.
    GlobalFree(text);
    if (answer != IDYES) {
        return 1;
    }
    const WORD value16 = WORD(value);
    if (item_SetValue(settingId, devmode, devData, type, sizeof value16, &value16) != ITEM_OK) {
        return 1;
    }
    // The position among the values the list shows (hidden ones are not
    // in it).
    LONG position = 0;
    // The option index counts the full list, the combo box just the visible entries. With option 3
    // and entry 1 hidden, entries 0 and 2 are counted, so position 2 is selected. An entry whose
    // state cannot be read counts as shown.
    for (LONG i = 0; i < option; ++i) {
        WORD s = 0, w = 0;
        position += !(ctl_GetValueState(page, settingId, i, &s, &w) && s == CTL_STATE_HIDDEN);
    }
    // CB_SETCURSEL sends no CBN_SELCHANGE to the page, so the reload and the change report below
    // have to be done by hand.
    SendDlgItemMessageW(page, controlId, CB_SETCURSEL, WPARAM(position), 0);
    const LONG pageIndex = pctx_GetPageIndex(context);
    const LONG count = page_GetControlCount(page, pageIndex);
    if (const CTRLINFO* listRecord =
            count > 0 ? ctl_FindById(page_GetControls(page, pageIndex), DWORD(count), controlId)
                      : nullptr) {
        ctl_ReloadValues(page, listRecord);
    }
    // The block is zeroed, so the id is followed by a 0 word. It is handed to pctx_SetChangeInfo
    // and must not be freed here.
    if (auto* ids = static_cast<WORD*>(GlobalAlloc(GPTR, 2 * sizeof(WORD)))) {
        ids[0] = settingId;
        pctx_SetChangeInfo(context, 1, ids, record);
    }
    return 1;
}

LONG ctl_ConfirmFirstButtonProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                                const CTRLINFO* record, const void* extra) {
    // The question comes before the message is passed on, so the kind handler runs with the change
    // already recorded. It gets the message whatever the user answers.
    if (message == WM_COMMAND) {
        ctl_ConfirmValueChange(context, record, kOutputSource, PAGE_ID_OUTPUT_LIST, 4, 5189);
    }
    return PassOn(context, message, wParam, lParam, record, extra);
}

LONG ctl_ConfirmSecondButtonProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                                 const CTRLINFO* record, const void* extra) {
    if (message == WM_COMMAND) {
        if (HWND page = pctx_GetWindow(context)) {
            SetEditFocusIfFlagged(page);
        }
        ctl_ConfirmValueChange(context, record, kOutputSource, PAGE_ID_OUTPUT_LIST, 7, 5190);
    }
    return PassOn(context, message, wParam, lParam, record, extra);
}

LONG ctl_DeviceToolButtonProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                              const CTRLINFO* record, const void* extra) {
    HWND page = pctx_GetWindow(context);
    UISTATE* ui = page ? wnd_GetUIState(page) : nullptr;
    BYTE* devmode = nullptr;
    BYTE* devData = nullptr;
    // The kind handler goes first, so that the hiding and enabling below have the last word on the
    // button.
    const LONG result = PassOn(context, message, wParam, lParam, record, extra);
    if (!ui || !record || !pctx_GetSettingPair(context, &devmode, &devData)) {
        return result;
    }
    DDDSET* set = pctx_GetDddSet(context);
    // One handler serves two kinds of model: without this flag the button starts the status
    // monitor, with it the button opens the device's web page.
    if (!uis_HasModelFlag(ui->caps, PAGE_CAP_WEB_PAGE)) {
        // The status-monitor button.
        const bool enabled = smon_IsEnabled(set, devmode, devData);
        if (message == WM_COMMAND && enabled) {
            smon_Launch(ui->printer, page, TRUE);
        } else if (IsActivation(message, lParam) && !enabled) {
            ctl_ApplyState(GetDlgItem(page, record->id), CTL_STATE_HIDDEN);
        }
        return result;
    }
    if (message == WM_COMMAND) {
        // The result of opening the page replaces that of the kind handler: 0 when it worked, 1
        // when it did not.
        return dev_OpenWebPage(page) ? 0 : 1;
    }
    if (IsActivation(message, lParam)) {
        bool enable = false;
        // For a local two-way printer the button needs a model name and a tool path found for it.
        // Any other printer needs a port that is not local and a name from its description data.
        if (dev_IsLocalBidiPrinter(ui->printer, set)) {
            WORD status = 0;
            LPWSTR model = ddd_GetModelName(set, &status);
            WCHAR path[MAX_PATH] = {};
            enable = model && dev_GetWebToolPath(model, path, MAX_PATH);
            GlobalFree(model);
        } else if (!ui_IsLocalPort(ui->portName) && set) {
            LPWSTR name = nullptr;
            // A name of a single character counts as none, so the button stays disabled for it.
            enable = ddd_GetFileName(set->main, 8, &name) == DDD_OK && name &&
                     std::u16string_view(name).size() >= 2;
            GlobalFree(name);
        }
        EnableWindow(GetDlgItem(page, PAGE_ID_DEVICE_TOOL), enable);
    }
    return result;
}

// ---- the option-list cache ----

LONG opt_RebuildCachedList(PAGECTX* context, WORD settingId) {
    HWND page = pctx_GetWindow(context);
    DDDSET* set = pctx_GetDddSet(context);
    if (!page || !set) {
        return 0;
    }
    // The count is taken before the releases, since they would change it. With 3 uses the list is
    // released 3 times and acquired 3 times, so later releases by its holders still balance. With
    // no uses nothing happens and the result is 1.
    const DWORD uses = opt_GetUseCount(page, settingId);
    for (DWORD i = 0; i < uses; ++i) {
        opt_Release(page, settingId);
    }
    for (DWORD i = 0; i < uses; ++i) {
        OPTLIST* list = nullptr;
        if (opt_Acquire(page, ui_GetResourceModule(), set, settingId, &list) != 0) {
            return 0;
        }
    }
    return 1;
}

// ---- the layout page ----

LONG page_LayoutInitHook(HWND page, UINT message, WPARAM wParam, LPARAM lParam, LONG pageIndex,
                         PAGECALL* call) {
    if (message != WM_INITDIALOG) {
        return 0;
    }
    // The standard set-up runs first, and the tools are added when the tip window could be made.
    // Its failure does not affect the result of the set-up.
    const LONG result = page_OnInitDialog(page, message, wParam, lParam, pageIndex, call);
    if (tip_CreateSummary(page)) {
        tip_AddSummaryTools(page);
    }
    return result;
}

LONG page_LayoutSetActiveHook(HWND page, UINT message, WPARAM wParam, LPARAM lParam,
                              LONG pageIndex, PAGECALL* call) {
    // The call block may be missing, in which case the summary is updated with a null context. The
    // standard activation follows because this hook stands in for it.
    tip_UpdateSummary(call ? call->context : nullptr, page);
    return page_OnSetActive(page, message, wParam, lParam, pageIndex, call);
}

namespace {

// A tab that shows the settings summary over the printer picture: its
// tools are made after the standard set-up and placed before each
// activation.
INT_PTR RunSummaryTab(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LONG pageIndex) {
    SLOTHANDLER handler = nullptr;
    DWORD slot = 0;
    // A message without a handler returns 0, which leaves it to the dialog manager's default
    // processing.
    if (!page_LookupHandler(message, wParam, lParam, PAGE_CLASS_TAB, &handler, &slot)) {
        return 0;
    }
    // Each override gets the handler by address, so it can put the hook in place of the standard
    // one for its slot. The hooks call the standard functions themselves, so nothing of the usual
    // work is lost.
    page_OverrideSlot(page_LayoutInitHook, 1, &handler, slot);
    page_OverrideSlot(page_LayoutSetActiveHook, 2, &handler, slot);
    return page_CallHandler(window, message, wParam, lParam, pageIndex, PAGE_CLASS_TAB, handler);
}

} // namespace

INT_PTR CALLBACK dlg_LayoutPageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return RunSummaryTab(window, message, wParam, lParam, 2);
}

INT_PTR CALLBACK main_PageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The status monitor's picture follows its link while the page is up.
    if (message == WM_TIMER && wParam == MAIN_TIMER_STATUS) {
        main_UpdateStatusPicture(window);
        return TRUE;
    }
    // The sheet's frame and tabs follow a right-to-left resource language.
    if (message == WM_INITDIALOG) {
        // Mirroring comes before the page's own set-up, so the summary tools are made on a sheet
        // that already has its final direction.
        ui_MirrorSheet(window);
    }
    return RunSummaryTab(window, message, wParam, lParam, 1);
}
