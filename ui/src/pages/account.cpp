// The job type and account pages of the device sheet: the tab (page 5,
// template 501), its variant on models with capability mask 0x2000000
// (page 46, template 3580) and the accounting dialog that variant opens
// (page 47, template 3520). The account mode (5163) chooses between two
// sets of settings: those of mode 0 are the printer's, those of mode 1 the
// user's, so a user who may not change the printer's settings still edits
// the mode-1 job type, user and code, and the Defaults button then resets
// only those. The job type list (1061) chooses which setting the user field
// (1343) and the code field (1347) show, or none.
//
// Decisions taken where the flow leaves a choice:
// - Job types 4 and 6 have no user field: it is hidden with its label and
//   its text format keeps its limit; nothing is cut or asked.
// - A field whose setting the device data keeps as a number, not a text,
//   has nothing to hold what is typed: it is shown as no field (hidden),
//   never written with a text.
// - List 1061 on page 5 follows the account mode the way page 47's does
//   (the mode's job type setting made current), so both fields and the
//   list always speak of one mode.
// - The radio rule of page 47 sets the state of the control being
//   handled; on the user and code fields it only disables (their own
//   rules decide when they are enabled). It changes enabled states only:
//   a control hidden for another reason stays hidden.
// - The second text field is enabled only while the first one has text
//   and is itself enabled.
// - The check before the dialog closes asks for a user only while the
//   user field shows: a hidden field cannot be filled.
// - Control 1064 loses its WS_GROUP style (0x00020000) at set-up, as the
//   style is named; the value 0x10000000 is WS_VISIBLE, whose removal
//   would leave the control hidden.
#include "ui/sheet/account.h"

#include "common/ddd/ddd.h"
#include "common/ddd/ddd_services.h"
#include "common/items/ddd_item.h"
#include "common/items/item.h"
#include "ui/sheet/change.h"
#include "ui/sheet/custom_paper.h"
#include "ui/sheet/kinds.h"
#include "ui/sheet/listedit.h"
#include "ui/sheet/page_sets.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"

namespace {

constexpr LONG kNone = -3;

// Controls.
constexpr LONG kJobTypeList = 1061, kUserField = 1343, kCodeField = 1347, kModeList = 3474,
               kAccountingBox = 3484, kAskBox = 3479, kAdminBox = 3480, kAdminList = 3483,
               kDetailsButton = 3581, kCustomPaperButton = 1065, kDefaultsButton = 1090,
               kGroupedControl = 1064, kAccountField = 3523, kFirstField = 3531,
               kSecondField = 3532, kSecondGroup = 3528, kKeepBox = 3525, kMaskBox = 3526,
               kMaskAccountBox = 3527, kRadioOff = 3521, kRadioOn = 3524, kClearButton = 3533,
               kResetButton = 3534, kStatusMonitorBox = 3485;
// Labels of this library's templates.
constexpr LONG kJobTypeLabel = 1060, kUserLabel = 1299, kCodeLabel = 1300, kModeLabel = 3473,
               kAdminListLabel = 3482, kAccountLabel = 3522, kFirstLabel = 3529,
               kSecondLabel = 3530;

// Settings.
constexpr WORD kAccountMode = 5163, kAccounting = 5203, kAskAtPrint = 5186, kFormDatabase = 5201,
               kAdminChoice = 5202, kRadioMode0 = 5164, kRadioMode1 = 5165, kJobType0 = 5127,
               kJobType1 = 5178, kWindowsUser = 36887, kUser0 = 5121, kUser1 = 5150,
               kCode0 = 5152, kCode1 = 5148, kCodeEncoded0 = 5160, kCodeEncoded1 = 5161,
               kFirst0 = 5179, kFirst1 = 5180, kSecond0 = 5181, kSecond1 = 5182,
               kStatusMonitor = 5199;
constexpr WORD kNoField = PSEUDO_SETTING_CLEAR;

// Capabilities.
constexpr DWORD kCapAccountDialog = 0x2000000;
constexpr DWORD kCapJobTypeZeroFields = 0x1000000;
constexpr DWORD kCapEncodedCodes = 0x40000000;
constexpr DWORD kCapNoSecondFields = DDD_CAP_BIT(44);
constexpr DWORD kCapNoAccountField = DDD_CAP_BIT(58);
constexpr DWORD kCapNoCodeField = DDD_CAP_BIT(66);

constexpr LONG kUserMissingMessage = 5191;
constexpr LONG kCaption = UI_SHEET_CAPTION;

bool HasFlag(HWND page, DWORD flag) {
    const UISTATE* ui = wnd_GetUIState(page);
    return ui && uis_HasModelFlag(ui->caps, flag);
}

const EDITFMT* FormatOf(const void* extra) {
    return extra ? *static_cast<const EDITFMT* const*>(extra) : nullptr;
}

// A record of the page the context belongs to.
const CTRLINFO* OnPage(const PAGECTX* context, LONG id) {
    HWND page = pctx_GetWindow(context);
    const LONG index = pctx_GetPageIndex(context);
    const LONG count = page_GetControlCount(page, index);
    return count > 0 ? ctl_FindById(page_GetControls(page, index), DWORD(count), id) : nullptr;
}

// The account mode, one byte used: 0, or 1 for any other value.
bool ReadMode(PAGECTX* context, BYTE* mode) {
    DWORD value = 0;
    if (!pctx_ReadNumber(context, kAccountMode, &value)) {
        return false;
    }
    *mode = (value & 0xFF) ? 1 : 0;
    return true;
}

void ShowControl(HWND page, LONG id, bool shown) {
    if (HWND control = id != CTL_ID_NONE ? GetDlgItem(page, int(id)) : nullptr) {
        ShowWindow(control, shown ? SW_SHOW : SW_HIDE);
        EnableWindow(control, shown);
    }
}

// The control's own visible style: during set-up the dialog itself is not
// shown yet.
bool HasVisibleStyle(HWND control) {
    return control && (DWORD(GetWindowLongW(control, GWL_STYLE)) & WS_VISIBLE) != 0;
}

void EnableControl(HWND page, LONG id, bool enabled) {
    if (HWND control = id != CTL_ID_NONE ? GetDlgItem(page, int(id)) : nullptr) {
        EnableWindow(control, enabled);
    }
}

// Shown and disabled.
void ShowDisabled(HWND page, LONG id) {
    if (HWND control = GetDlgItem(page, int(id))) {
        ShowWindow(control, SW_SHOW);
        EnableWindow(control, FALSE);
    }
}

// ---- the user and code fields ----

enum class Pick { Done, NoEntry, Failed };

struct FieldPick {
    WORD setting;
    SELECTORSHOW rule;
    BOOL encoded;
    BYTE mode;
    WORD selector; // the job type setting list 1061 has current
};

// The field of the job type list's current value in the current mode.
Pick PickFor(PAGECTX* context, const CTRLINFO* record, const ACCTFIELDROW* table,
             FieldPick* out) {
    HWND page = pctx_GetWindow(context);
    const CTRLINFO* list = OnPage(context, kJobTypeList);
    const RTENTRY* entry = list ? ctl_GetCurValueEntry(page, list) : nullptr;
    const VALENTRY* value = val_GetEntry(entry);
    if (!value) {
        return Pick::NoEntry;
    }
    if (!ReadMode(context, &out->mode)) {
        return Pick::Failed;
    }
    out->selector = val_GetId(value);
    if (!acct_PickField(table, 4, &out->setting, &out->rule, wnd_GetUIState(page),
                        WORD(val_GetValue(value)), out->mode, record->labelId, &out->encoded)) {
        return Pick::Failed;
    }
    // A setting kept as a number cannot hold what is typed.
    if (out->setting < PSEUDO_SETTING_FIRST) {
        const RTENTRY* field =
            ctl_GetValueEntryAt(page, record, ctl_FindItemIndex(record, out->setting));
        if (!field || val_GetType(&field->value) != ITEMTYPE_STRING) {
            out->setting = kNoField;
            out->rule.settingId = 0;
            out->encoded = FALSE;
        }
    }
    return Pick::Done;
}

void MakeCurrent(HWND page, const CTRLINFO* record, WORD setting) {
    const LONG index = ctl_FindItemIndex(record, setting);
    ctl_SetCurIndex(page, record, index >= 0 ? index : CTL_INDEX_NONE);
}

// No job type entry: the field and its label go.
void HideField(HWND page, const CTRLINFO* record) {
    ShowControl(page, record->id, false);
    ShowControl(page, record->labelId, false);
    const WORD id = ctl_GetCurItemId(page, record);
    if (id) {
        ctl_SetItemState(page, id, CTL_STATE_HIDDEN);
    }
}

bool Shown(PAGECTX* context, const CTRLINFO* record, const SELECTORSHOW& rule) {
    BOOL shown = FALSE;
    return ctl_IsShownBySelector(context, pctx_GetWindow(context), record, &rule, &shown) &&
           shown;
}

// The radio rule's state of a control of page 47, when the rule sets one:
// without the right to change the printer's settings, on models with the
// accounting dialog, in mode 1. With 5165 on the fields are disabled and
// the check boxes enabled; with it off the other way round (the second
// field follows its own rule then).
bool RadioRuleState(PAGECTX* context, LONG id, bool* enabled) {
    HWND page = pctx_GetWindow(context);
    BYTE mode = 0;
    DWORD on = 0;
    if (pctx_CanModify(context) || !HasFlag(page, kCapAccountDialog) ||
        !ReadMode(context, &mode) || mode != 1 || !pctx_ReadNumber(context, kRadioMode1, &on)) {
        return false;
    }
    const bool checkBox = id == kKeepBox || id == kMaskBox || id == kMaskAccountBox;
    const bool field = id == kJobTypeList || id == kUserField || id == kCodeField ||
                       id == kAccountField || id == kFirstField || id == kSecondField;
    if (!checkBox && !field) {
        return false;
    }
    if (id == kSecondField && !(on & 0xFF)) {
        return false;
    }
    *enabled = checkBox == ((on & 0xFF) != 0);
    return true;
}

void ApplyRadioRule(PAGECTX* context, const CTRLINFO* record, bool disableOnly) {
    bool enabled = false;
    HWND page = pctx_GetWindow(context);
    if (!RadioRuleState(context, record->id, &enabled) || (disableOnly && enabled)) {
        return;
    }
    for (LONG id : {record->id, record->labelId}) {
        HWND control = id != CTL_ID_NONE ? GetDlgItem(page, int(id)) : nullptr;
        if (HasVisibleStyle(control)) {
            EnableWindow(control, enabled);
        }
    }
}

LONG UserFieldCheck(PAGECTX* context, const CTRLINFO* record) {
    HWND page = pctx_GetWindow(context);
    HWND field = GetDlgItem(page, int(record->id));
    BYTE mode = 0, radio = 0;
    if (!field || !HasFlag(page, kCapAccountDialog) || !HasVisibleStyle(field) ||
        !acct_GetModeValue(context, &mode, &radio) || radio != 0 ||
        GetWindowTextLengthW(field) > 0) {
        return 0;
    }
    ui_MessageBoxRes(page, kCaption, nullptr, MB_OK | MB_ICONWARNING, kUserMissingMessage,
                     nullptr);
    SetFocus(field);
    return 1;
}

// ---- page 47's setting table ----

struct MODEROW {
    LONG id;
    WORD settings[2]; // mode 0, mode 1
};
constexpr MODEROW kModeRows[] = {
    {kRadioOff, {kRadioMode0, kRadioMode1}},   {kRadioOn, {kRadioMode0, kRadioMode1}},
    {kJobTypeList, {kJobType0, kJobType1}},    {kAccountField, {5166, 5167}},
    {kFirstField, {kFirst0, kFirst1}},         {kSecondField, {kSecond0, kSecond1}},
    {kKeepBox, {5168, 5169}},                  {kMaskBox, {5170, 5171}},
    {kMaskAccountBox, {5172, 5173}},
};

const MODEROW* RowOf(LONG id) {
    for (const MODEROW& row : kModeRows) {
        if (row.id == id) {
            return &row;
        }
    }
    return nullptr;
}

// The second field follows the first: enabled while the first has text
// (and may be typed in); emptied and shown disabled while it is empty.
// `clear`: the emptied first field also empties the second setting.
void SecondFieldRule(PAGECTX* context, BYTE mode, bool clear) {
    HWND page = pctx_GetWindow(context);
    HWND first = GetDlgItem(page, kFirstField);
    HWND second = GetDlgItem(page, kSecondField);
    if (!first || !second) {
        return;
    }
    const CTRLINFO* secondRecord = OnPage(context, kSecondField);
    if (GetWindowTextLengthW(first) > 0) {
        if (IsWindowEnabled(first)) {
            bool enabled = true;
            if (secondRecord && RadioRuleState(context, kSecondField, &enabled) && !enabled) {
                return;
            }
            EnableWindow(second, TRUE);
            EnableControl(page, kSecondLabel, true);
        }
        return;
    }
    if (clear && secondRecord) {
        const LONG index = ctl_FindItemIndex(secondRecord, mode ? kSecond1 : kSecond0);
        RTENTRY* entry = ctl_GetValueEntryAt(page, secondRecord, index);
        if (entry && val_GetType(&entry->value) == ITEMTYPE_STRING) {
            LPCWSTR empty = u"";
            WORD* changed = nullptr;
            const LONG result = ctl_ChangeValue(context, secondRecord, entry, ITEMTYPE_STRING,
                                                &empty, &changed);
            GlobalFree(changed);
            if (result == CTL_CHANGED) {
                ctl_ReloadValues(page, secondRecord);
                if (ctl_GetCurIndex(page, secondRecord) == index) {
                    SetWindowTextW(second, u"");
                }
            }
        }
    }
    ShowDisabled(page, kSecondField);
    if (HWND label = GetDlgItem(page, kSecondLabel)) {
        EnableWindow(label, FALSE);
    }
}

// ---- descriptors of the dialogs the buttons open ----

// The nth catalogue entry of a page index (the details dialog of page 46;
// button 1065 opens the custom paper dialog through the page data's own
// descriptors).
const PAGEDESC* CatalogueDesc(LONG pageIndex, DWORD nth) {
    DWORD count = 0;
    const PAGEENTRY* entries = page_GetCatalogue(&count);
    for (DWORD i = 0; entries && i < count; ++i) {
        if (entries[i].pageIndex == pageIndex && nth-- == 0) {
            return entries[i].desc;
        }
    }
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// Field tables and the routines of the fields.

const ACCTFIELDROW kAcctUserFields[4] = {
    {0, kJobType0, 0, kWindowsUser},
    {1, kJobType1, 0, kWindowsUser},
    {0, kJobType0, 7, kUser0},
    {1, kJobType1, 7, kUser1},
};
const ACCTFIELDROW kAcctCodeFields[4] = {
    {0, kJobType0, 0, kCode0},
    {1, kJobType1, 0, kCode1},
    {0, kJobType0, 7, kCode0},
    {1, kJobType1, 7, kCode1},
};

BOOL acct_PickField(const ACCTFIELDROW* table, DWORD rows, WORD* setting, SELECTORSHOW* rule,
                    const UISTATE* ui, WORD jobType, BYTE mode, LONG labelId, BOOL* encoded) {
    if (!table || !setting || !rule || !encoded) {
        return FALSE;
    }
    WORD field = kNoField;
    WORD selector = 0;
    for (DWORD i = 0; i < rows; ++i) {
        if (table[i].jobType == jobType && table[i].mode == mode) {
            field = table[i].field;
            selector = table[i].selector;
            break;
        }
    }
    const bool caps = ui != nullptr;
    // Job type 0 shows its fields only on models that ask for them; a field
    // of none is shown for no selector setting.
    if (jobType == 0 && !(caps && uis_HasModelFlag(ui->caps, kCapJobTypeZeroFields))) {
        field = kNoField;
    }
    if (field == kNoField) {
        selector = 0;
    }
    *encoded = FALSE;
    if ((field == kCode1 || field == kCode0) && caps &&
        uis_HasModelFlag(ui->caps, kCapEncodedCodes)) {
        field = field == kCode1 ? kCodeEncoded1 : kCodeEncoded0;
        *encoded = TRUE;
    }
    *setting = field;
    *rule = SELECTORSHOW{kJobTypeList, selector, 1, ULONG_PTR(jobType), labelId};
    return TRUE;
}

BOOL acct_GetModeValue(PAGECTX* context, BYTE* mode, BYTE* value) {
    DWORD radio = 0;
    if (!context || !mode || !value || !ReadMode(context, mode) ||
        !pctx_ReadNumber(context, *mode ? kRadioMode1 : kRadioMode0, &radio)) {
        return FALSE;
    }
    *value = BYTE(radio);
    return TRUE;
}

LPWSTR acct_UserDefault(DWORD limit, const TEXTRULE* rule) {
    WCHAR name[257] = {};
    DWORD size = 257;
    const bool read = os_GetUserName(name, &size) != FALSE;
    LPCWSTR chosen = read && (!rule || ui_ValidateText(name, rule, 0, 0)) ? name : u"UnknownUser";
    BOOL cut = FALSE;
    LPWSTR text = ui_TruncateAnsi(chosen, limit, &cut);
    if (!text && chosen == name) {
        text = ui_TruncateAnsi(u"UnknownUser", limit, &cut);
    }
    return text;
}

// ---------------------------------------------------------------------------
// Own handlers.

LONG ctl_AccountUserEditProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                             const CTRLINFO* record, const void* extra) {
    HWND page = pctx_GetWindow(context);
    const EDITFMT* format = FormatOf(extra);
    if (!page || !record || !format) {
        return pctx_CallKindHandler(context, message, wParam, lParam, record, extra);
    }
    if (message == PM_FINALCHECK) {
        if (UserFieldCheck(context, record)) {
            return 1;
        }
        return pctx_CallKindHandler(context, message, wParam, lParam, record, extra);
    }
    if (!pctx_IsActivation(message, lParam)) {
        return pctx_CallKindHandler(context, message, wParam, lParam, record, extra);
    }
    FieldPick pick = {};
    switch (PickFor(context, record, kAcctUserFields, &pick)) {
    case Pick::NoEntry:
        HideField(page, record);
        return 0;
    case Pick::Failed:
        return pctx_CallKindHandler(context, message, wParam, lParam, record, extra);
    case Pick::Done:
        break;
    }
    EDITFMT* own = ctl_GetSheetEditFormat(context, record, format);
    MakeCurrent(page, record, pick.setting);
    LONG lowest = 0, highest = 0;
    if (own && pick.setting < PSEUDO_SETTING_FIRST &&
        ctl_GetRange(context, record, &lowest, &highest) && highest > 0) {
        own->maxLength = DWORD(highest);
    }
    const DWORD limit = own ? own->maxLength : format->maxLength;
    ctl_ShowBySelector(context, page, record, &pick.rule);
    HWND field = GetDlgItem(page, int(record->id));
    if (field && pick.setting != kNoField) {
        SendMessageW(field, EM_LIMITTEXT, limit, 0);
    }
    const LONG result = pctx_CallKindHandler(context, message, wParam, lParam, record, extra);
    if (!field || !Shown(context, record, pick.rule)) {
        // The kind handler shows what its state says; no field stays hidden.
        ctl_ShowBySelector(context, page, record, &pick.rule);
        return result;
    }
    const bool windowsUser = pick.setting == kWindowsUser;
    if (windowsUser) {
        if (LPWSTR text = acct_UserDefault(limit, format->rules)) {
            SetWindowTextW(field, text);
            GlobalFree(text);
        }
    }
    BYTE mode = 0, radio = 0;
    DWORD accounting = 0;
    const bool enabled = acct_GetModeValue(context, &mode, &radio) &&
                         pctx_ReadNumber(context, kAccounting, &accounting) &&
                         (accounting & 0xFF) != 0 && radio != 1;
    EnableWindow(field, enabled);
    SendMessageW(field, EM_SETREADONLY, windowsUser, 0);
    if (!pctx_CanModify(context) && pick.mode == 0) {
        EnableWindow(field, FALSE);
        EnableControl(page, record->labelId, false);
    }
    ApplyRadioRule(context, record, true);
    return result;
}

LONG ctl_AccountCodeEditProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                             const CTRLINFO* record, const void* extra) {
    HWND page = pctx_GetWindow(context);
    const EDITFMT* format = FormatOf(extra);
    if (!page || !record || !format || !pctx_IsActivation(message, lParam)) {
        return pctx_CallKindHandler(context, message, wParam, lParam, record, extra);
    }
    FieldPick pick = {};
    switch (PickFor(context, record, kAcctCodeFields, &pick)) {
    case Pick::NoEntry:
        HideField(page, record);
        return 0;
    case Pick::Failed:
        return pctx_CallKindHandler(context, message, wParam, lParam, record, extra);
    case Pick::Done:
        break;
    }
    // What an encoded form stores is the Base64 form of what is typed. The
    // field may first show on a refresh (a job type chosen on the page), so
    // every activation sets the form of the field it shows.
    if (EDITFMT* own = ctl_GetSheetEditFormat(context, record, format)) {
        own->flags = WORD(pick.encoded ? own->flags | EDIT_BASE64 : own->flags & ~EDIT_BASE64);
    }
    MakeCurrent(page, record, pick.setting);
    ctl_ShowBySelector(context, page, record, &pick.rule);
    // Another job type takes no code along.
    if (pick.setting < PSEUDO_SETTING_FIRST && pctx_IsChangedNow(context, message, lParam, pick.selector)) {
        RTENTRY* entry = ctl_GetCurValueEntry(page, record);
        LPCWSTR empty = u"";
        WORD* changed = nullptr;
        const LONG cleared = entry ? ctl_ChangeValue(context, record, entry, ITEMTYPE_STRING,
                                                     &empty, &changed)
                                   : -1;
        GlobalFree(changed);
        if (cleared == -1) {
            return 1;
        }
        if (cleared == CTL_CHANGED) {
            ctl_ReloadValues(page, record);
        }
    }
    const LONG result = pctx_CallKindHandler(context, message, wParam, lParam, record, extra);
    const bool shown = Shown(context, record, pick.rule);
    if (!shown) {
        ctl_ShowBySelector(context, page, record, &pick.rule);
    }
    if (!pctx_CanModify(context)) {
        if (ctl_GetState(page, record) == CTL_STATE_HIDDEN) {
            ShowControl(page, record->id, false);
            ShowControl(page, record->labelId, false);
        } else if (shown && pick.setting != kCode1 && pick.setting != kCodeEncoded1) {
            EnableControl(page, record->id, false);
            EnableControl(page, record->labelId, false);
        }
    }
    ApplyRadioRule(context, record, true);
    return result;
}

LONG ctl_AccountDefaultsButtonProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                                   const CTRLINFO* record, const void* extra) {
    if (pctx_CanModify(context) || message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED ||
        !record) {
        return pctx_CallKindHandler(context, message, wParam, lParam, record, extra);
    }
    // Without the right to change the printer's settings only the user's
    // own settings go back to their defaults.
    static constexpr WORD kUserSettings[] = {kJobType1, kUser1, kCode1, kCodeEncoded1};
    BYTE* devmode = nullptr;
    BYTE* devData = nullptr;
    DDDSET* set = pctx_GetDddSet(context);
    if (!set || !pctx_GetSettingPair(context, &devmode, &devData)) {
        return 1;
    }
    for (WORD id : kUserSettings) {
        if (ddd_SetItemDefault(set, devmode, devData, id) != 1) {
            return 1;
        }
    }
    constexpr DWORD kCount = sizeof kUserSettings / sizeof kUserSettings[0];
    auto* ids = static_cast<WORD*>(GlobalAlloc(GPTR, (kCount + 1) * sizeof(WORD)));
    for (DWORD i = 0; ids && i < kCount; ++i) {
        ids[i] = kUserSettings[i];
    }
    pctx_SetChangeInfo(context, 1, ids, record);
    if (HWND button = GetDlgItem(pctx_GetWindow(context), int(record->id))) {
        SetFocus(button);
    }
    return 0;
}

LONG ctl_AdminListCheckProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                            const CTRLINFO* record, const void* extra) {
    HWND page = pctx_GetWindow(context);
    if (page && record && pctx_IsActivation(message, lParam)) {
        const DDDSET* set = pctx_GetDddSet(context);
        WORD id = ctl_GetCurItemId(page, record);
        if (!id && record->settingCount) {
            id = LOWORD(record->settings[0]);
        }
        ctl_SetItemState(page, id,
                         set && set->adminSettings ? CTL_STATE_NORMAL : CTL_STATE_HIDDEN);
    }
    return pctx_CallKindHandler(context, message, wParam, lParam, record, extra);
}

LONG ctl_AccountDetailsButtonProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                                  const CTRLINFO* record, const void* extra) {
    const LONG result = pctx_CallKindHandler(context, message, wParam, lParam, record, extra);
    HWND page = pctx_GetWindow(context);
    if (!page || !record || !pctx_IsActivation(message, lParam)) {
        return result;
    }
    DWORD accounting = 0, ask = 0;
    const UISTATE* ui = wnd_GetUIState(page);
    if (!ui || !pctx_ReadNumber(context, kAccounting, &accounting) ||
        !pctx_ReadNumber(context, kAskAtPrint, &ask)) {
        return result;
    }
    // The dialog's settings are moot while the sign-in component asks at
    // print time.
    const bool enabled = (accounting & 0xFF) && (!ui->signInComponent || !(ask & 0xFF));
    EnableControl(page, record->id, enabled);
    return result;
}

LONG ctl_AccountModeFieldProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                              const CTRLINFO* record, const void* extra) {
    HWND page = pctx_GetWindow(context);
    const MODEROW* row = record ? RowOf(record->id) : nullptr;
    BYTE mode = 0;
    if (!page || !row || !ReadMode(context, &mode)) {
        return pctx_CallKindHandler(context, message, wParam, lParam, record, extra);
    }
    const WORD setting = row->settings[mode];
    const bool activation = pctx_IsActivation(message, lParam) != FALSE;
    if (activation) {
        MakeCurrent(page, record, setting);
    }
    const LONG result = pctx_CallKindHandler(context, message, wParam, lParam, record, extra);
    if (activation && !pctx_CanModify(context)) {
        if (HasFlag(page, kCapAccountDialog)) {
            ApplyRadioRule(context, record, false);
        } else if (mode == 0) {
            EnableControl(page, record->id, false);
            EnableControl(page, record->labelId, false);
        }
    }
    const bool typed = message == WM_COMMAND && HIWORD(wParam) == EN_CHANGE;
    if (activation || typed) {
        if (setting == kFirst0 || setting == kFirst1) {
            SecondFieldRule(context, mode, true);
        } else if (setting == kSecond0 || setting == kSecond1) {
            SecondFieldRule(context, mode, false);
        }
    }
    return result;
}

LONG page_AccountDetailsProc(PAGECTX* context, UINT message, WPARAM, LPARAM lParam,
                             const CTRLINFO*, const void*) {
    HWND page = pctx_GetWindow(context);
    if (!page || !pctx_IsActivation(message, lParam)) {
        return 0;
    }
    if (pctx_NotifyCode(message, lParam) == UINT(PSN_SETACTIVE) && !pctx_CanModify(context)) {
        DWORD mode = 1;
        if (pctx_ReadNumber(context, kAccountMode, &mode) && (mode & 0xFF) == 0) {
            for (LONG id : {kJobTypeList, kUserField, kCodeField, kAccountField, kFirstField,
                            kSecondField, kKeepBox, kMaskBox, kMaskAccountBox, kRadioOff,
                            kRadioOn, kClearButton, kResetButton}) {
                ShowDisabled(page, id);
            }
        }
    }
    // Fields the model does not have go with their labels: their settings'
    // states say hidden, which the labels follow.
    auto hide = [&](LONG id) {
        ShowControl(page, id, false);
        if (const CTRLINFO* record = OnPage(context, id)) {
            ShowControl(page, record->labelId, false);
            for (DWORD i = 0; i < record->settingCount; ++i) {
                ctl_SetItemState(page, LOWORD(record->settings[i]), CTL_STATE_HIDDEN);
            }
        }
    };
    if (HasFlag(page, kCapNoSecondFields)) {
        ShowControl(page, kSecondGroup, false);
        hide(kFirstField);
        hide(kSecondField);
        for (WORD id : {kFirst0, kFirst1, kSecond0, kSecond1}) {
            ctl_SetItemState(page, id, CTL_STATE_HIDDEN);
        }
    }
    if (HasFlag(page, kCapNoAccountField)) {
        hide(kAccountField);
    }
    if (HasFlag(page, kCapNoCodeField)) {
        hide(kCodeField);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Control sets.

namespace {

#define SETTING(id, pass) (DWORD(id) | (DWORD(pass) << 16))

constexpr DWORD kModeSetting[] = {SETTING(kAccountMode, 3)};
constexpr DWORD kAccountingSetting[] = {SETTING(kAccounting, 3)};
constexpr DWORD kAskSetting[] = {SETTING(kAskAtPrint, 3)};
constexpr DWORD kFormDatabaseSetting[] = {SETTING(kFormDatabase, 3)};
constexpr DWORD kAdminChoiceSetting[] = {SETTING(kAdminChoice, 3)};
constexpr DWORD kStatusMonitorSetting[] = {SETTING(kStatusMonitor, 3)};
constexpr DWORD kJobTypes[] = {SETTING(kJobType0, 3), SETTING(kJobType1, 3)};
// The user field: the Windows user, the two modes' texts, and none.
constexpr DWORD kUserFields[] = {SETTING(kWindowsUser, 3), SETTING(kUser0, 3),
                                 SETTING(kUser1, 3), SETTING(kNoField, 0)};
// The code field: the two modes' texts and their encoded forms, and none.
constexpr DWORD kCodeFields[] = {SETTING(kCode0, 3), SETTING(kCode1, 3),
                                 SETTING(kCodeEncoded0, 3), SETTING(kCodeEncoded1, 3),
                                 SETTING(kNoField, 0)};
constexpr DWORD kRadioSettings[] = {SETTING(kRadioMode0, 3), SETTING(kRadioMode1, 3)};
constexpr DWORD kAccountFields[] = {SETTING(5166, 3), SETTING(5167, 3)};
constexpr DWORD kFirstFields[] = {SETTING(kFirst0, 3), SETTING(kFirst1, 3)};
constexpr DWORD kSecondFields[] = {SETTING(kSecond0, 3), SETTING(kSecond1, 3)};
constexpr DWORD kKeepSettings[] = {SETTING(5168, 3), SETTING(5169, 3)};
constexpr DWORD kMaskSettings[] = {SETTING(5170, 3), SETTING(5171, 3)};
constexpr DWORD kMaskAccountSettings[] = {SETTING(5172, 3), SETTING(5173, 3)};

constexpr LISTFMT kValueList = {LIST_MODE_VALUES, 0, 0, 0, nullptr, nullptr, nullptr};

// Text formats: free text committed as it is typed, an empty text passing,
// the full check when the field or page is left and before OK. Names take
// the printable single-byte characters and the double-byte ones; codes and
// accounts the printable single-byte characters without double-byte ones.
constexpr WORD kNameRanges[] = {9235, 9220, 9221, 0};
constexpr WORD kNameDoubleByte[] = {9222, 0};
constexpr WORD kCodeRanges[] = {9235, 9220, 0};
constexpr WORD kNoDoubleByte[] = {9233, 0};
constexpr TEXTRULE kNameRule = {kNameRanges, kNameDoubleByte, nullptr, nullptr, 425};
constexpr TEXTRULE kCodeRule = {kCodeRanges, kNoDoubleByte, nullptr, nullptr, 738};
constexpr WORD kTextFlags = EDIT_FREE_TEXT | EDIT_DROP_DECIMALS;
constexpr DWORD kEditEvents = EDIT_EVENT_KILLACTIVE | EDIT_EVENT_KILLFOCUS | EDIT_EVENT_OK;
// The user (32 characters, or its setting's longest length), the code (12
// characters typed; its encoded form is longer), the account and the two
// further fields (as long as their settings hold).
constexpr EDITFMT kUserFormat = {kTextFlags, 32, &kNameRule, nullptr, kEditEvents, nullptr};
constexpr EDITFMT kCodeFormat = {kTextFlags, 12, &kCodeRule, nullptr, kEditEvents, nullptr};
constexpr EDITFMT kAccountFormat = {kTextFlags, 32, &kCodeRule, nullptr, kEditEvents, nullptr};
constexpr EDITFMT kFirstFormat = {kTextFlags, 24, &kNameRule, nullptr, kEditEvents, nullptr};
constexpr EDITFMT kSecondFormat = {kTextFlags, 16, &kCodeRule, nullptr, kEditEvents, nullptr};
constexpr const EDITFMT* kUserEdit = &kUserFormat;
constexpr const EDITFMT* kCodeEdit = &kCodeFormat;
constexpr const EDITFMT* kAccountEdit = &kAccountFormat;
constexpr const EDITFMT* kFirstEdit = &kFirstFormat;
constexpr const EDITFMT* kSecondEdit = &kSecondFormat;

constexpr LONG kRadioIds[] = {kRadioOff, kRadioOn};
constexpr RADIOGROUP kRadioGroup = {2, kRadioIds};

// The read-only view leaves the states of these records to their
// handlers (the mode's settings may be the user's); the custom paper
// dialog and the Defaults button stay usable there.
constexpr DWORD kOwnStates = CTL_OPT_LABEL_FOLLOWS;
constexpr DWORD kKeepEnabled = CTL_OPT_KEEP_ENABLED;

constexpr BUTTONACTION kDefaults = {3, nullptr};
const SUBDLGACTION kDetailsDialog = {CatalogueDesc(47, 0), 0, 0};
const BUTTONACTION kOpenDetails = {4, &kDetailsDialog};

#define LIST(id, settings, label) {id, 1, settings, 1, nullptr, &kValueList, label, kNone, nullptr}
#define CHECK(id, settings) {id, 1, settings, 7, nullptr, nullptr, id, kNone, nullptr}
#define PLAIN(id) {id, 0, nullptr, 0, nullptr, nullptr, CTL_ID_NONE, kNone, nullptr}

#define ACCOUNT_COMMON                                                                       \
    LIST(kModeList, kModeSetting, kModeLabel), CHECK(kAccountingBox, kAccountingSetting)
#define ACCOUNT_TAIL(customPaper)                                                            \
    {kAdminBox, 1, kFormDatabaseSetting, 7, ctl_AdminListCheckProc, nullptr, kAdminBox, kNone, \
     nullptr},                                                                               \
        LIST(kAdminList, kAdminChoiceSetting, kAdminListLabel),                              \
        CHECK(kStatusMonitorBox, kStatusMonitorSetting),                                     \
        {kCustomPaperButton, 0, nullptr, 6, nullptr, &customPaper, CTL_ID_NONE, kNone,       \
         &kKeepEnabled},                                                                     \
        {kDefaultsButton, 0, nullptr, 6, ctl_AccountDefaultsButtonProc, &kDefaults,          \
         CTL_ID_NONE, kNone, &kKeepEnabled},                                                 \
        PLAIN(kGroupedControl)

// The job type list comes before the fields: they read its current value.
#define JOB_TYPE_AND_FIELDS                                                                  \
    {kJobTypeList, 2, kJobTypes, 1, ctl_AccountModeFieldProc, &kValueList, kJobTypeLabel,     \
     kNone, &kOwnStates},                                                                    \
        {kUserField, 4, kUserFields, 4, ctl_AccountUserEditProc, &kUserEdit, kUserLabel,     \
         kNone, &kOwnStates},                                                                \
        {kCodeField, 5, kCodeFields, 4, ctl_AccountCodeEditProc, &kCodeEdit, kCodeLabel,     \
         kNone, &kOwnStates}

constexpr CTRLINFO kPage5Records[] = {
    ACCOUNT_COMMON,
    JOB_TYPE_AND_FIELDS,
    ACCOUNT_TAIL(kOpenCustomPaperFrom5),
};

constexpr CTRLINFO kPage46Records[] = {
    ACCOUNT_COMMON,
    CHECK(kAskBox, kAskSetting),
    {kDetailsButton, 0, nullptr, 6, ctl_AccountDetailsButtonProc, &kOpenDetails, CTL_ID_NONE,
     kNone, &kOwnStates},
    ACCOUNT_TAIL(kOpenCustomPaperFrom46),
};

#define MODE_FIELD(id, settings, kind, extra, label) \
    {id, 2, settings, kind, ctl_AccountModeFieldProc, extra, label, kNone, &kOwnStates}

constexpr CTRLINFO kPage47Records[] = {
    MODE_FIELD(kRadioOff, kRadioSettings, 5, &kRadioGroup, CTL_ID_NONE),
    MODE_FIELD(kRadioOn, kRadioSettings, 5, &kRadioGroup, CTL_ID_NONE),
    JOB_TYPE_AND_FIELDS,
    MODE_FIELD(kAccountField, kAccountFields, 4, &kAccountEdit, kAccountLabel),
    PLAIN(kSecondGroup),
    MODE_FIELD(kFirstField, kFirstFields, 4, &kFirstEdit, kFirstLabel),
    MODE_FIELD(kSecondField, kSecondFields, 4, &kSecondEdit, kSecondLabel),
    MODE_FIELD(kKeepBox, kKeepSettings, 7, nullptr, kKeepBox),
    MODE_FIELD(kMaskBox, kMaskSettings, 7, nullptr, kMaskBox),
    MODE_FIELD(kMaskAccountBox, kMaskAccountSettings, 7, nullptr, kMaskAccountBox),
    // Last: what the model lacks is hidden after every field has shown.
    {CTL_ID_NONE, 0, nullptr, 0, page_AccountDetailsProc, nullptr, CTL_ID_NONE, kNone, nullptr},
};

constexpr DWORD kNoHelpPairs[] = {0, 0};

template <size_t N>
constexpr PAGECTLS ControlSet(const CTRLINFO (&records)[N]) {
    return {records, DWORD(N), 0, kNoHelpPairs, nullptr, 0};
}

// The group style of the control that follows the page's frame: the
// dialog's keyboard groups run on across it.
void JoinGroup(HWND page) {
    if (HWND control = GetDlgItem(page, kGroupedControl)) {
        SetWindowLongW(control, GWL_STYLE, LONG(DWORD(GetWindowLongW(control, GWL_STYLE)) &
                                                ~DWORD(WS_GROUP)));
    }
}

} // namespace

const PAGECTLS kCtls5 = ControlSet(kPage5Records);
const PAGECTLS kCtls46 = ControlSet(kPage46Records);
const PAGECTLS kCtls47 = ControlSet(kPage47Records);

INT_PTR CALLBACK dlg_Page5Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_INITDIALOG) {
        JoinGroup(w);
    }
    return page_RunDialogProc(w, m, wp, lp, 5, PAGE_CLASS_TAB);
}
INT_PTR CALLBACK dlg_Page46Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_INITDIALOG) {
        JoinGroup(w);
    }
    return page_RunDialogProc(w, m, wp, lp, 46, PAGE_CLASS_TAB);
}
INT_PTR CALLBACK dlg_Page47Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return page_RunDialogProc(w, m, wp, lp, 47, PAGE_CLASS_MODAL);
}
