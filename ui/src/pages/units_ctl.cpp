// Length units on the pages. Lengths are stored in 0.1 mm and shown in the
// sheet's unit in force (UISTATE::unit): range labels state a length
// field's lowest and highest value with the unit, unit labels name the
// unit, and a pair of radio buttons switches the unit, after which the page
// refreshes every control so labels and fields follow at once. Also the
// rule that shows a control only while another control has a given setting
// (and value) current, and the rebuild of a setting's cached option list.
//
// Decisions:
// - A range label whose range cannot be read keeps its text; the kind
//   handler still runs.
// - The unit pair checks and switches by the pair's own ids, so a pair
//   listed first-inch works as well as first-millimetre, and a button whose
//   id lies between the pair's keeps its check.
#include "ui/sheet/units_ctl.h"

#include <initializer_list>

#include "common/items/ddd_item.h"
#include "ui/sheet/change.h"
#include "ui/sheet/dispatch.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"

namespace {

constexpr UINT kUnitMillimetre = 460, kUnitInch = 461;
constexpr LONG kRangeSuffix = 466;
constexpr int kUnitChars = 32;
constexpr DWORD kLabelChars = 256;

constexpr auto& IsActivation = pctx_IsActivation;

constexpr auto& PassOn = pctx_CallKindHandler;

WORD UnitOf(HWND page) {
    const UISTATE* ui = wnd_GetUIState(page);
    return ui ? ui->unit : 0;
}

// A length: a setting with a length's decimals, or one that an edit of
// the page shows in the sheet's unit. Anything else (a zoom, a count) has
// no unit to convert to or to name.
bool IsLength(HWND page, WORD id) {
    int decimals = 0;
    RANGEINFO range = {};
    return units_GetDecimals(id, 0, &decimals) ||
           (cnf_FindControlOfItem(page, id, 1, &range) && (range.controlFlags & RANGE_LENGTH));
}

// The range label's text: the setting's name with the prefix's mnemonic,
// the range and the suffix.
void ShowRange(PAGECTX* context, const CTRLINFO* record) {
    HWND page = pctx_GetWindow(context);
    DDDSET* set = pctx_GetDddSet(context);
    LONG lowest = 0, highest = 0;
    const WORD id = ctl_GetCurItemId(page, record);
    if (!id || !set || !ctl_GetRange(context, record, &lowest, &highest)) {
        return;
    }
    const WORD type = val_GetType(val_GetEntry(ctl_GetCurValueEntry(page, record)));
    // Settings without a shown form keep their stored values.
    ui_ConvertItemValue(UI_TO_SHOWN, id, type, lowest, &lowest);
    ui_ConvertItemValue(UI_TO_SHOWN, id, type, highest, &highest);
    // The range stands a blank after the name.
    WCHAR range[kLabelChars] = {u' '};
    WCHAR text[kLabelChars];
    const WORD unit = IsLength(page, id) ? UnitOf(page) : WORD(UI_UNIT_NONE);
    if (units_FormatRange(page, id, highest, lowest, unit, range + 1, kLabelChars - 1) &&
        ui_ComposeModelValueText(ui_GetResourceModule(), set, text, kLabelChars, id,
                                 record->labelFrame, kRangeSuffix, range)) {
        SetDlgItemTextW(page, record->id, text);
    }
}

} // namespace

LONG units_FormatRange(HWND page, WORD settingId, LONG highest, LONG lowest, WORD unit,
                       LPWSTR out, DWORD room) {
    if (!out || room == 0) {
        return 0;
    }
    if (unit == 1) {
        lowest = units_ToInchForItem(settingId, lowest);
        highest = units_ToInchForItem(settingId, highest);
        BOOL inch = FALSE, oneDecimal = FALSE;
        if (paper_IsCustomSizeId(settingId) &&
            uis_GetMeasureFlags(wnd_GetUIState(page), &inch, &oneDecimal) && oneDecimal) {
            // The user papers' sizes are shown with one decimal: the range
            // snaps to whole tenths of an inch, halves up.
            lowest = (lowest + 5) / 10 * 10;
            highest = (highest + 5) / 10 * 10;
        }
    }
    int decimals = 0;
    if (!units_GetDecimals(settingId, unit, &decimals)) {
        decimals = 0;
    }
    LPWSTR text = ui_FormatRangeText(lowest, highest, decimals, unit);
    if (!text) {
        return 0;
    }
    out[0] = 0;
    str_AppendBounded(out, int(room), text);
    GlobalFree(text);
    return 1;
}

BOOL units_SetUnitTexts(HWND page, WORD unit, const LONG* controlIds) {
    WCHAR name[kUnitChars + 1] = {};
    if (!controlIds ||
        LoadStringW(ui_GetResourceModule(), unit == 1 ? kUnitInch : kUnitMillimetre, name,
                    kUnitChars + 1) <= 0) {
        return FALSE;
    }
    for (const LONG* id = controlIds; *id; ++id) {
        SetDlgItemTextW(page, int(*id), name);
    }
    return TRUE;
}

LONG ctl_RangeLabelProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                        const CTRLINFO* record, const void* extra) {
    if (context && record && IsActivation(message, lParam)) {
        ShowRange(context, record);
    }
    return PassOn(context, message, wParam, lParam, record, extra);
}

LONG ctl_UnitLabelProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                       const CTRLINFO* record, const void* extra) {
    if (context && record && IsActivation(message, lParam)) {
        HWND page = pctx_GetWindow(context);
        const LONG ids[] = {record->id, 0};
        units_SetUnitTexts(page, UnitOf(page), ids);
    }
    return PassOn(context, message, wParam, lParam, record, extra);
}

LONG ctl_UnitRadioProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                       const CTRLINFO* record, const void* extra) {
    const LONG result = PassOn(context, message, wParam, lParam, record, extra);
    const auto* pair = static_cast<const RADIOGROUP*>(extra);
    if (!context || !pair || pair->count < 2 || !pair->ids) {
        return result;
    }
    HWND page = pctx_GetWindow(context);
    const LONG millimetre = pair->ids[0], inch = pair->ids[1];
    if (IsActivation(message, lParam)) {
        // Each of the pair by its id: the ids between them may be other
        // buttons (the poster's offset check box lies between its unit
        // radios), which a range's CheckRadioButton would clear.
        const bool inInch = UnitOf(page) == 1;
        CheckDlgButton(page, int(millimetre), inInch ? BST_UNCHECKED : BST_CHECKED);
        CheckDlgButton(page, int(inch), inInch ? BST_CHECKED : BST_UNCHECKED);
    } else if (message == WM_COMMAND) {
        uis_SetUnit(wnd_GetUIState(page), LONG(LOWORD(wParam)) == inch ? 1 : 0);
        // No changed ids: the refresh re-reads and shows every control.
        pctx_SetChangeInfo(context, 1, nullptr, record);
    }
    return result;
}

BOOL ctl_IsShownBySelector(PAGECTX* context, HWND page, const CTRLINFO* record,
                           const SELECTORSHOW* rule, BOOL* shown) {
    if (!context || !record || !rule || !shown) {
        return FALSE;
    }
    const LONG index = pctx_GetPageIndex(context);
    const LONG count = page_GetControlCount(page, index);
    const CTRLINFO* selector =
        count > 0 ? ctl_FindById(page_GetControls(page, index), DWORD(count), rule->selectorId)
                  : nullptr;
    if (!selector) {
        return FALSE;
    }
    const VALENTRY* entry = val_GetEntry(ctl_GetCurValueEntry(page, selector));
    if (!entry) {
        *shown = TRUE;
        return TRUE;
    }
    *shown = val_GetId(entry) == rule->settingId;
    if (*shown && rule->compare == 1) {
        const ULONG_PTR current = val_GetValue(entry);
        *shown = item_CompareByType(val_GetType(entry), &rule->value, &current) == 0;
    }
    return TRUE;
}

BOOL ctl_ShowBySelector(PAGECTX* context, HWND page, const CTRLINFO* record,
                        const SELECTORSHOW* rule) {
    BOOL shown = FALSE;
    if (!ctl_IsShownBySelector(context, page, record, rule, &shown)) {
        return FALSE;
    }
    for (LONG id : {record->id, rule->labelId}) {
        HWND control = id != CTL_ID_NONE ? GetDlgItem(page, int(id)) : nullptr;
        if (control) {
            ShowWindow(control, shown ? SW_SHOW : SW_HIDE);
            EnableWindow(control, shown);
        }
    }
    return TRUE;
}

BOOL ctl_ReloadOptionList(HWND page, WORD settingId) {
    SHEETCTX* sheet = wnd_GetSheetContext(page);
    const DWORD uses = opt_GetUseCount(page, settingId);
    if (!sheet || !sheet->ui || !sheet->lists || uses == 0) {
        return FALSE;
    }
    // The value states belong to the old list's entries: they go with it.
    void* data = nullptr;
    ITEMENTRY* item = ui_ListFind(sheet->lists->items, settingId, 0, &data)
                          ? static_cast<ITEMENTRY*>(data)
                          : nullptr;
    if (item) {
        for (DWORD i = 0; i < item->valueCount; ++i) {
            cst_FreeState(item->values[i]);
        }
        GlobalFree(item->values);
        item->values = nullptr;
        item->valueCount = 0;
    }
    for (DWORD i = 0; i < uses; ++i) {
        opt_Release(page, settingId);
    }
    OPTLIST* list = nullptr;
    if (opt_Acquire(page, ui_GetResourceModule(), sheet->ui->ddd, settingId, &list) != 0) {
        // Without a cached list the pages' releases skip the setting, so
        // its entry goes now.
        if (item) {
            ui_ListRemoveKey(sheet->lists->items, settingId, 0);
            cst_FreeState(item->state);
            GlobalFree(item);
        }
        return FALSE;
    }
    for (DWORD i = 1; i < uses; ++i) {
        opt_Acquire(page, ui_GetResourceModule(), sheet->ui->ddd, settingId, &list); // cached
    }
    const LONG count = opt_GetCount(list);
    if (!item || count <= 0) {
        return TRUE;
    }
    auto** values = static_cast<CSTSTATE**>(GlobalAlloc(GPTR, SIZE_T(count) * sizeof(CSTSTATE*)));
    if (!values) {
        return FALSE;
    }
    for (LONG i = 0; i < count; ++i) {
        if (!(values[i] = cst_CreateState())) {
            for (LONG j = 0; j < i; ++j) {
                cst_FreeState(values[j]);
            }
            GlobalFree(values);
            return FALSE;
        }
    }
    item->values = values;
    item->valueCount = DWORD(count);
    return TRUE;
}
