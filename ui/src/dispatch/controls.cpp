// Control records: the kind table, the record accessors, how a state shows
// on a control window and on its label, the five button records every
// dialog shares, and the sub-dialogs a button opens over a context of
// their own.
//
// The kind table has a row for each kind whose handler exists; a kind
// without a row works through the records' own handlers only, so a record
// of such a kind takes part in the dispatch exactly when it brings one.
#include "common/ddd/cst.h"
#include "common/items/item.h"
#include "ui/devmode/dm_validate.h"
#include "ui/sheet/actions.h"
#include "ui/sheet/change.h"
#include "ui/sheet/dispatch.h"
#include "ui/sheet/kinds.h"
#include "ui/sheet/listedit.h"
#include "ui/sheet/pictures.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"

namespace {

struct CTRLKIND {
    WORD kind;
    CTRLHANDLER handler;
};

// Ended by the row whose handler is null.
const CTRLKIND CtrlKindTable[] = {
    {1, ctl_ComboProc},
    {2, ctl_ListProc},
    {4, ctl_EditProc},
    {5, ctl_RadioProc},
    {6, ctl_ButtonProc},
    {7, ctl_CheckBoxProc},
    {8, ctl_ScrollProc},
    {9, ctl_SpinProc},
    {10, ctl_StaticProc},
    {11, ctl_FileNameProc},
    {12, ctl_TrackBarProc},
    {13, ctl_PaletteBitmapProc},
    {14, pic_OnControlMessage},
    {15, ctl_EnableOnlyProc},
    {0, nullptr},
};

const DWORD kKeepEnabled = CTL_OPT_KEEP_ENABLED;
const BUTTONACTION kOkAction = {1, nullptr};
const BUTTONACTION kCancelAction = {2, nullptr};
const BUTTONACTION kDefaultsAction = {3, nullptr};
const BUTTONACTION kHelpAction = {6, nullptr};

// Kind 6 without settings. The defaults button has no option flags, so the
// read-only view disables it; the others stay enabled there.
const CTRLINFO kCommonButtons[CTL_COMMON_COUNT] = {
    {1092, 0, nullptr, 6, nullptr, &kOkAction, CTL_ID_NONE, -3, &kKeepEnabled},
    {1091, 0, nullptr, 6, nullptr, &kCancelAction, CTL_ID_NONE, -3, &kKeepEnabled},
    {2, 0, nullptr, 6, nullptr, &kCancelAction, CTL_ID_NONE, -3, &kKeepEnabled},
    {1090, 0, nullptr, 6, nullptr, &kDefaultsAction, CTL_ID_NONE, -3, nullptr},
    {1341, 0, nullptr, 6, nullptr, &kHelpAction, CTL_ID_NONE, -3, &kKeepEnabled},
};

// The driver-data name of a setting into out, line feeds dropped.
BOOL SettingName(DDDSET* set, WORD settingId, LPWSTR out, DWORD room) {
    LPWSTR name = nullptr;
    if (!set || !out || !room ||
        ddd_GetItemName(set->main, set->chained, settingId, nullptr, &name) != DDD_OK || !name) {
        GlobalFree(name);
        return FALSE;
    }
    DWORD n = 0;
    for (LPCWSTR p = name; *p && n + 1 < room; ++p) {
        if (*p != u'\n') {
            out[n++] = *p;
        }
    }
    out[n] = 0;
    GlobalFree(name);
    return TRUE;
}

bool InList(const WORD* ids, WORD id) {
    for (; *ids; ++ids) {
        if (*ids == id) {
            return true;
        }
    }
    return false;
}

// The gate of a sub-dialog: its setting's constraints must evaluate, its
// constraint-checked change without a new value must neither fail nor be
// cancelled, and the finisher rule must hold afterwards.
bool PassGate(HWND page, UISTATE* ui, SHEETCTX* sheet, WORD gateSetting) {
    CSTSTATE* state = cst_CreateState();
    if (!state || cst_Evaluate(0, ui->printer, ui->ddd, sheet->working.devmode,
                               sheet->working.devData, nullptr, gateSetting, 0, nullptr, state,
                               nullptr, 1) != CST_OK) {
        cst_FreeState(state);
        return false;
    }
    WORD* changed = nullptr;
    WORD result = cnf_SetValueChecked(page, ui->caps, 0, ui->ddd, sheet->working.devmode,
                                      sheet->working.devData, gateSetting, 0, nullptr, &changed,
                                      state);
    GlobalFree(changed);
    cst_FreeState(state);
    if (result != 1 && result != 10 &&
        !dm_CheckFinisherRule(ui->ddd, sheet->working.devmode, sheet->working.devData)) {
        result = 1;
    }
    return result != 1 && result != 10;
}

} // namespace

CTRLHANDLER ctl_FindKindHandler(WORD kind) {
    for (const CTRLKIND* row = CtrlKindTable; row->handler; ++row) {
        if (row->kind == kind) {
            return row->handler;
        }
    }
    return nullptr;
}

const CTRLINFO* ctl_GetCommonButtons(void) {
    return kCommonButtons;
}

LONG ctl_GetId(const CTRLINFO* record) {
    return record ? record->id : CTL_ID_NONE;
}

DWORD ctl_GetItemCount(const CTRLINFO* record) {
    return record ? record->settingCount : 0;
}

const void* ctl_GetExtra(const CTRLINFO* record) {
    return record ? record->extra : nullptr;
}

const CTRLINFO* ctl_FindById(const CTRLINFO* records, DWORD count, LONG id) {
    if (!records || id == CTL_ID_NONE) {
        return nullptr;
    }
    for (DWORD i = 0; i < count; ++i) {
        if (records[i].id == id) {
            return &records[i];
        }
    }
    return nullptr;
}

LONG ctl_FindItemIndex(const CTRLINFO* record, WORD settingId) {
    if (!record || !record->settings) {
        return -1;
    }
    for (DWORD i = 0; i < record->settingCount; ++i) {
        if (LOWORD(record->settings[i]) == settingId) {
            return LONG(i);
        }
    }
    return -1;
}

const CTRLINFO* ctl_FindBuddy(const CTRLINFO* records, DWORD count, const CTRLINFO* record,
                              WORD kind) {
    if (!records || !record) {
        return nullptr;
    }
    for (DWORD i = 0; i < count; ++i) {
        const CTRLINFO* other = &records[i];
        if (other == record || other->kind != kind || other->settingCount != record->settingCount) {
            continue;
        }
        bool same = true;
        for (DWORD s = 0; s < record->settingCount && same; ++s) {
            same = LOWORD(other->settings[s]) == LOWORD(record->settings[s]);
        }
        if (same) {
            return other;
        }
    }
    return nullptr;
}

const CTRLINFO* ctl_GetAt(const CTRLINFO* records, DWORD count, DWORD index) {
    return records && index < count ? &records[index] : nullptr;
}

void ctl_ApplyState(HWND control, WORD state) {
    if (!control) {
        return;
    }
    ShowWindow(control, state == CTL_STATE_HIDDEN ? SW_HIDE : SW_SHOW);
    EnableWindow(control, !(state == CTL_STATE_DISABLED || state == CTL_STATE_DISABLED2 ||
                            state == CTL_STATE_HIDDEN));
}

void ctl_ApplyEditState(HWND control, WORD state) {
    if (!control) {
        return;
    }
    if (state == CTL_STATE_DISABLED || state == CTL_STATE_HIDDEN) {
        SendMessageW(control, EM_SETREADONLY, FALSE, 0);
        EnableWindow(control, FALSE);
        ShowWindow(control, state == CTL_STATE_HIDDEN ? SW_HIDE : SW_SHOW);
        return;
    }
    ShowWindow(control, SW_SHOW);
    EnableWindow(control, TRUE);
    SendMessageW(control, EM_SETREADONLY, state == CTL_STATE_READONLY, 0);
}

void ctl_UpdateState(HWND page, const CTRLINFO* record) {
    if (!record || record->id == CTL_ID_NONE) {
        return;
    }
    HWND control = GetDlgItem(page, record->id);
    WORD state = ctl_GetState(page, record);
    if (record->kind == 4) {
        ctl_ApplyEditState(control, state);
    } else {
        // Combo boxes show read-only as disabled.
        ctl_ApplyState(control,
                       record->kind == 1 && state == CTL_STATE_READONLY ? CTL_STATE_DISABLED : state);
    }
}

// ---- labels ----

void page_ApplyLabelState(PAGECTX* context, const CTRLINFO* record, HWND label, WORD state) {
    if (!context || !record || !label) {
        return;
    }
    if (context->mayModify) {
        ShowWindow(label, state == CTL_STATE_HIDDEN ? SW_HIDE : SW_SHOW);
        EnableWindow(label, !(state == CTL_STATE_DISABLED || state == CTL_STATE_DISABLED2 ||
                              state == CTL_STATE_HIDDEN));
        return;
    }
    if (record->options) {
        const DWORD flags = *record->options;
        if ((flags & CTL_OPT_LABEL_FOLLOWS) && !(flags & CTL_OPT_KEEP_ENABLED)) {
            HWND control = GetDlgItem(context->window, record->id);
            ShowWindow(label, state == CTL_STATE_HIDDEN ? SW_HIDE : SW_SHOW);
            EnableWindow(label, control && IsWindowEnabled(control));
        }
        return;
    }
    ShowWindow(label, state == CTL_STATE_HIDDEN ? SW_HIDE : SW_SHOW);
    EnableWindow(label, FALSE);
}

void page_ShowLabels(PAGECTX* context, const CTRLINFO* records, DWORD count,
                     const WORD* changedIds) {
    SHEETCTX* sheet = context ? wnd_GetSheetContext(context->window) : nullptr;
    if (!sheet || !sheet->ui || !records) {
        return;
    }
    HWND page = context->window;
    HMODULE module = ui_GetResourceModule();
    for (DWORD r = 0; r < count; ++r) {
        const CTRLINFO* record = &records[r];
        if (record->labelId == CTL_ID_NONE || !record->settingCount) {
            continue;
        }
        // After a refresh a record of one setting names it again when the
        // change touched it. A record of several settings names its
        // current one again whatever changed: its handler may have made
        // another current in this refresh (the account fields follow the
        // job type list), and the label must name what the field now
        // shows, not what it showed before or nothing.
        if (changedIds && record->settingCount == 1 &&
            !InList(changedIds, LOWORD(record->settings[0]))) {
            continue;
        }
        HWND label = GetDlgItem(page, record->labelId);
        const WORD id = ctl_GetCurItemId(page, record);
        if (!label || !id) {
            continue;
        }
        WCHAR text[256] = {};
        WORD state = CTL_STATE_NORMAL;
        if (id == PSEUDO_SETTING_CLEAR) {
            // No field: the label says nothing. It is hidden rather than
            // emptied, so that the template's name is still there should
            // another of the record's settings become current that the
            // model lacks (below).
            ShowWindow(label, SW_HIDE);
            continue;
        }
        if (id >= PSEUDO_SETTING_FIRST) {
            // A pseudo setting shows what its constraints say, under its
            // driver-data name.
            ctl_GetItemState(page, id, &state, nullptr);
            WCHAR name[128];
            const LONG suffix = record->kind == 6 ? 477 : record->kind == 7 ? -3 : 466;
            if (SettingName(sheet->ui->ddd, id, name, 128) &&
                ui_ComposeValueText(module, text, 256, name, record->labelFrame, suffix, nullptr)) {
                SetWindowTextW(label, text);
            }
        } else {
            OPTLIST* list = ctl_GetOptionList(page, record);
            if (!list) {
                // A setting the model lacks: the label keeps the name it
                // has (the template's) and stands with its control, which
                // shows as the page lays it out (page_DisableAbsent then
                // disables both).
                HWND control = GetDlgItem(page, record->id);
                const bool shown = control && (GetWindowLongPtrW(control, GWL_STYLE) & WS_VISIBLE);
                ShowWindow(label, shown ? SW_SHOW : SW_HIDE);
                continue;
            }
            if (!ctl_GetItemState(page, id, &state, nullptr)) {
                continue;
            }
            // After a refresh a hidden setting keeps its old text unless
            // the record frames it. A setting the model leaves unnamed
            // keeps the template's text rather than a bare ":".
            const LPCWSTR name = opt_GetName(list);
            const bool write = name && *name &&
                               !(changedIds && state == CTL_STATE_HIDDEN && record->labelFrame == -3);
            if (write && ui_ComposeValueText(module, text, 256, name, record->labelFrame,
                                             record->kind == 7 ? -3 : 466, nullptr)) {
                SetWindowTextW(label, text);
            }
        }
        page_ApplyLabelState(context, record, label, state);
    }
}

namespace {

// Whether a control of the page exists and is hidden itself (its page may
// not be shown yet).
bool HiddenControl(HWND page, LONG id) {
    HWND control = id != CTL_ID_NONE ? GetDlgItem(page, int(id)) : nullptr;
    return control && !(GetWindowLongPtrW(control, GWL_STYLE) & WS_VISIBLE);
}

// Kinds of the controls that take a value: lists, edits and track bars.
bool IsField(WORD kind) {
    return kind == 1 || kind == 2 || kind == 4 || kind == 12;
}

} // namespace

void page_HideLabelsOfHidden(PAGECTX* context, const CTRLINFO* records, DWORD count) {
    if (!context || !records) {
        return;
    }
    HWND page = context->window;
    for (DWORD r = 0; r < count; ++r) {
        const CTRLINFO& record = records[r];
        if (record.labelId != CTL_ID_NONE && record.labelId != record.id &&
            HiddenControl(page, record.id)) {
            ShowWindow(GetDlgItem(page, int(record.labelId)), SW_HIDE);
        }
        if (record.kind != 10 || !record.settingCount || !record.settings) {
            continue;
        }
        for (DWORD f = 0; f < count; ++f) {
            const CTRLINFO& field = records[f];
            if (IsField(field.kind) && field.settingCount && field.settings &&
                LOWORD(field.settings[0]) == LOWORD(record.settings[0]) &&
                HiddenControl(page, field.id)) {
                ShowWindow(GetDlgItem(page, int(record.id)), SW_HIDE);
                break;
            }
        }
    }
}

// ---- sub-dialogs ----

LONG sheet_RunSubSheet(HWND page, SHEETCTX* sub, const SUBSHEETACTION* action) {
    if (!sub || !sub->ui || !action || !action->pages || !action->count) {
        return -1;
    }
    UISTATE* ui = sub->ui;
    HMODULE module = ui_GetResourceModule();
    WCHAR caption[128] = {};
    if (action->captionSetting) {
        SettingName(ui->ddd, action->captionSetting, caption, 128);
    } else if (action->captionString != -3) {
        LoadStringW(module, UINT(action->captionString), caption, 128);
    }
    if (!caption[0]) {
        return -1;
    }
    auto* pages = static_cast<PROPSHEETPAGEW*>(
        GlobalAlloc(GPTR, action->count * sizeof(PROPSHEETPAGEW)));
    if (!pages) {
        return -1;
    }
    // Capability bit 57: the model has no use for page 39.
    const bool skip39 = (ui->caps[57 / 32] >> (57 % 32)) & 1;
    bool wizard = false;
    UINT n = 0, start = 0;
    for (DWORD i = 0; i < action->count; ++i) {
        const PAGEDESC* desc = &action->pages[i];
        if (skip39 && desc->pageIndex == 39) {
            continue;
        }
        wizard = wizard || (desc->pageIndex >= 56 && desc->pageIndex <= 58);
        if (LONG(desc->templateId) == action->startTemplate) {
            start = n;
        }
        PROPSHEETPAGEW& p = pages[n++];
        p.dwSize = sizeof(PROPSHEETPAGEW);
        p.dwFlags = PSP_HASHELP;
        p.hInstance = module;
        p.pszTemplate = MAKEINTRESOURCEW(desc->templateId);
        p.pfnDlgProc = desc->proc;
        p.lParam = reinterpret_cast<LPARAM>(sub);
    }
    PROPSHEETHEADERW header = {};
    header.dwSize = sizeof(PROPSHEETHEADERW);
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW | (wizard ? PSH_WIZARD : 0);
    header.hwndParent = page;
    header.hInstance = module;
    header.pszCaption = caption;
    header.nPages = n;
    header.nStartPage = start;
    header.ppsp = pages;
    const INT_PTR answer = n ? PropertySheetW(&header) : -1;
    GlobalFree(pages);
    return answer == 1 ? 1 : answer == 0 ? 2 : -1;
}

LONG ctl_OpenSubDialog(PAGECTX* context, const CTRLINFO* record, DWORD type, const void* data) {
    SHEETCTX* sheet = context ? wnd_GetSheetContext(context->window) : nullptr;
    if (!sheet || !sheet->ui || !data || (type != 4 && type != 5)) {
        return 0;
    }
    HWND page = context->window;
    UISTATE* ui = sheet->ui;
    const PAGEDESC* first = type == 4 ? static_cast<const SUBDLGACTION*>(data)->pages
                                      : static_cast<const SUBSHEETACTION*>(data)->pages;
    if (!first) {
        return 0;
    }
    if (type == 4 && static_cast<const SUBDLGACTION*>(data)->gate == 1 &&
        !PassGate(page, ui, sheet, static_cast<const SUBDLGACTION*>(data)->gateSetting)) {
        return 0;
    }
    ui->titleSetting = WORD(first->titleSetting);
    SHEETCTX* sub = sheet_CreateContext(page, ui, &sheet->working, nullptr);
    if (!sub) {
        ui->titleSetting = 0;
        return 0;
    }
    PAGECALL call = {context, nullptr, 0, context->pageClass};
    if (PAGECTLS* set = page_GetControlSet(page, context->pageIndex)) {
        call.controls = set->controls;
        call.count = set->count;
    }
    if (page_DoKillActive(page, context->pageIndex, &call) == 1) {
        ui->titleSetting = 0;
        sheet_DestroyContext(&sub);
        return 0;
    }
    LONG answer;
    if (type == 4) {
        answer = ctl_OpenModalDialog(static_cast<const SUBDLGACTION*>(data), page, sub);
    } else {
        answer = sheet_RunSubSheet(page, sub, static_cast<const SUBSHEETACTION*>(data));
    }
    ui->applyResetDone = 0;
    // The page takes the sub-dialog's settings back, and its applied
    // settings when it was applied.
    ss_Copy(&sheet->working, &sub->working);
    if (ss_IsValid(&sub->applied)) {
        ss_Copy(&sheet->applied, &sub->applied); // allocates a missing applied set
    }
    sheet_DestroyContext(&sub);
    context->devmode = sheet->working.devmode;
    context->devData = sheet->working.devData;
    page_Activate(context, page, WM_NOTIFY, PSN_SETACTIVE, 0, call.controls, call.count);
    if (HWND button = record ? GetDlgItem(page, record->id) : nullptr) {
        SetFocus(button);
    }
    return answer;
}

// ---- controls over settings the model lacks ----

namespace {

bool IsStoredSetting(WORD id) {
    return id != 0 && id < PSEUDO_SETTING_FIRST;
}

// Whether the model describes a setting: it has an option list, cached by
// a page or built now (and given back at once).
bool ModelHasSetting(HWND page, WORD id) {
    SHEETCTX* sheet = wnd_GetSheetContext(page);
    if (!sheet || !sheet->ui) {
        return true; // cannot tell: leave the control as it is
    }
    OPTLIST* list = nullptr;
    const LONG got = opt_Acquire(page, ui_GetResourceModule(), sheet->ui->ddd, id, &list);
    if (got == 0) {
        opt_Release(page, id);
    }
    return got != -2;
}

// The control set of a page or dialog a button opens: its catalogue entry
// (by template and procedure), else the library's dialog of that template.
const PAGECTLS* OpenedControls(const PAGEDESC* desc) {
    if (!desc) {
        return nullptr;
    }
    DWORD count = 0;
    const PAGEENTRY* entries = page_GetCatalogue(&count);
    for (DWORD i = 0; entries && i < count; ++i) {
        if (entries[i].desc && entries[i].desc->templateId == desc->templateId &&
            entries[i].desc->proc == desc->proc) {
            return entries[i].controls;
        }
    }
    const DIALOGSET* set = page_FindDialogSet(desc->templateId);
    return set ? set->controls : nullptr;
}

// The page a button's action opens first: a dialog's own, a sub-sheet's
// start page (its first without one).
const PAGEDESC* OpenedPage(const BUTTONACTION* action) {
    if (action->type == 4) {
        const auto* dialog = static_cast<const SUBDLGACTION*>(action->data);
        return dialog ? dialog->pages : nullptr;
    }
    const auto* sheet = static_cast<const SUBSHEETACTION*>(action->data);
    if (!sheet || !sheet->pages || !sheet->count) {
        return nullptr;
    }
    for (DWORD i = 0; i < sheet->count; ++i) {
        if (LONG(sheet->pages[i].templateId) == sheet->startTemplate) {
            return &sheet->pages[i];
        }
    }
    return &sheet->pages[0];
}

} // namespace

BOOL ctl_LacksSettings(HWND page, const CTRLINFO* record) {
    if (!record || !ctl_GetRuntime(page, record)) {
        return FALSE;
    }
    bool stored = false;
    for (DWORD i = 0; i < record->settingCount; ++i) {
        if (!IsStoredSetting(LOWORD(record->settings[i]))) {
            continue;
        }
        // The page took an option list for every setting the model has.
        if (ctl_GetOptionListAt(page, record, LONG(i))) {
            return FALSE;
        }
        stored = true;
    }
    return stored;
}

BOOL ctl_OpensAbsentFeature(HWND page, const CTRLINFO* record) {
    if (!record || record->kind != 6 || record->settingCount || record->handler ||
        !record->extra) {
        return FALSE;
    }
    const auto* action = static_cast<const BUTTONACTION*>(record->extra);
    if (action->type != 4 && action->type != 5) {
        return FALSE;
    }
    const PAGECTLS* set = OpenedControls(OpenedPage(action));
    bool stored = false;
    for (DWORD r = 0; set && set->controls && r < set->count; ++r) {
        const CTRLINFO* opened = &set->controls[r];
        for (DWORD i = 0; i < opened->settingCount; ++i) {
            const WORD id = LOWORD(opened->settings[i]);
            if (!IsStoredSetting(id)) {
                continue;
            }
            if (ModelHasSetting(page, id)) {
                return FALSE;
            }
            stored = true;
        }
    }
    return stored;
}

void page_DisableAbsent(PAGECTX* context, const CTRLINFO* records, DWORD count) {
    if (!context || !records) {
        return;
    }
    HWND page = context->window;
    for (DWORD r = 0; r < count; ++r) {
        const CTRLINFO* record = &records[r];
        if (record->id == CTL_ID_NONE ||
            !(ctl_LacksSettings(page, record) || ctl_OpensAbsentFeature(page, record))) {
            continue;
        }
        // Shown as the page lays it out, but it takes no input: nothing it
        // would store has a place in this model.
        if (HWND control = GetDlgItem(page, record->id)) {
            EnableWindow(control, FALSE);
        }
        if (record->labelId != CTL_ID_NONE && record->labelId != record->id) {
            if (HWND label = GetDlgItem(page, record->labelId)) {
                EnableWindow(label, FALSE);
            }
        }
    }
}
