// The settings list tab (page 13) and its note dialog (page 4).
//
// List 3300 names 39 settings (and the empty entry 36921); list 3303
// below it shows the values of the one chosen there, and text 3310 its
// value's name. For setting 1324 the numeric field 1010 (setting 11, with
// up-down 1760, label 3305 and range 1185) is shown, enabled only while
// 1324 is on and the sheet may change settings. Check box 3292 (5146)
// guards the text 3294 (5147): while the switch is on and the text enabled
// it must not be left empty, except when the page is left for the About
// dialog. The
// Defaults button of a sheet that may not change settings resets only the
// protected pair (the rule the job detail dialogs share).
//
// Decisions taken where the flow leaves a choice:
// - The dependent controls take their state from setting 11's kept state,
//   so the field, its up-down, its label and its range follow together.
// - Leaving the page asks for the protected text only while its switch
//   3292 is on: a model whose driver data does not disable the text with
//   the switch off would otherwise hold every sheet on this page.
// - The list of settings and the Defaults button stay enabled in the
//   read-only view: the settings can still be looked through, and that is
//   when the Defaults button's own rule (the protected pair only) applies.
// - The value list and its label take the lock of the setting chosen above
//   them, whichever it is: a setting the rules keep listed but disabled
//   (or read-only) shows its values greyed, and a list that could not stay
//   on the chosen setting takes no input for another one.
// - Page 4's note measures each appended text by its own length and the
//   room left, never past the 770 characters of the note.
#include "ui/sheet/settings_list.h"

#include "common/items/ddd_item.h"
#include "common/items/item.h"
#include "ui/sheet/actions.h"
#include "ui/sheet/dispatch.h"
#include "ui/sheet/kinds.h"
#include "ui/sheet/listedit.h"
#include "ui/sheet/page_sets.h"
#include "ui/sheet/units_ctl.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"

namespace {

constexpr LONG kNone = -3;
constexpr LONG kCaption = UI_SHEET_CAPTION;
constexpr LONG kNoValues = 392;
constexpr LONG kRangeMessage = 700;
constexpr LONG kProtectedMessage = 739, kNotEntered = 740, kSwitchedOn = 742;
constexpr LONG kNoteFirst = 9256, kNoteSecond = 9257, kNoteThird = 9258;
constexpr DWORD kNoteRoom = 770, kNotePartRoom = 256;

constexpr WORD kNumber = 11;
constexpr WORD kShowsNumber = 1324;
constexpr WORD kShowsNote = 1321;
constexpr WORD kNoValueList = 1854;
constexpr WORD kProtect = 5146, kProtectedText = 5147;

bool MayModify(PAGECTX* context) {
    return pctx_CanModify(context) != 0;
}

bool Clicked(UINT message, WPARAM wParam) {
    return message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED;
}

HWND Item(PAGECTX* context, LONG id) {
    return GetDlgItem(pctx_GetWindow(context), int(id));
}

const CTRLINFO* PageRecord(PAGECTX* context, LONG id) {
    HWND page = pctx_GetWindow(context);
    const LONG index = pctx_GetPageIndex(context);
    const LONG count = page_GetControlCount(page, index);
    return count > 0 ? ctl_FindById(page_GetControls(page, index), DWORD(count), id) : nullptr;
}

// The name of a setting's option list through the page's cache, "" when
// it has none.
LPCWSTR ListName(PAGECTX* context, WORD settingId) {
    LPCWSTR name = pctx_GetOptionListName(context, settingId);
    return name ? name : u"";
}

// The dependent controls of list 3300's chosen setting.
void ShowDependents(PAGECTX* context, WORD chosen) {
    HWND page = pctx_GetWindow(context);
    WORD state = CTL_STATE_HIDDEN;
    if (chosen == kShowsNumber) {
        DWORD on = 0;
        pctx_ReadNumber(context, kShowsNumber, &on);
        state = on && MayModify(context) ? CTL_STATE_NORMAL : CTL_STATE_DISABLED;
    }
    ctl_SetItemState(page, kNumber, state);
    for (LONG id :
         {LONG(SLIST_ID_NUMBER), LONG(SLIST_ID_NUMBER_SPIN), LONG(SLIST_ID_NUMBER_RANGE)}) {
        if (const CTRLINFO* record = PageRecord(context, id)) {
            ctl_UpdateState(page, record);
        }
    }
    ctl_ApplyState(Item(context, SLIST_ID_NUMBER_LABEL), state);
    ctl_ApplyState(Item(context, SLIST_ID_NUMBER_RANGE), state);
    ctl_ApplyState(Item(context, SLIST_ID_NOTE_1321),
                   chosen == kShowsNote ? CTL_STATE_NORMAL : CTL_STATE_HIDDEN);
    ctl_ApplyState(Item(context, SLIST_ID_VALUE_AREA),
                   chosen == kNoValueList ? CTL_STATE_HIDDEN : CTL_STATE_NORMAL);
}

// The state the value box and its label take for the chosen setting: its
// lock, whatever the rules make it (a combo box shows read-only as
// disabled). A box that could not stay on the chosen setting shows another
// one's values, and takes no input either.
WORD ChosenState(HWND page, const CTRLINFO* values, WORD chosen) {
    WORD state = CTL_STATE_NORMAL;
    if (ctl_GetCurItemId(page, values) != chosen) {
        return CTL_STATE_DISABLED;
    }
    ctl_GetItemState(page, chosen, &state, nullptr);
    return state == CTL_STATE_READONLY ? CTL_STATE_DISABLED : state;
}

// The edit's format (its record's extra data points to a pointer to it).
const EDITFMT* EditFormat(const void* extra) {
    return extra ? *static_cast<const EDITFMT* const*>(extra) : nullptr;
}

// A typed number of the field that equals its stored value but lies outside
// its range (a range narrowed since the value was stored).
bool StoredOutOfRange(PAGECTX* context, const CTRLINFO* record, const EDITFMT* format) {
    LONG typed = 0, lowest = 0, highest = 0;
    return ctl_ReadTypedNumber(format, &typed, pctx_GetWindow(context), record) == 0 &&
           ctl_GetRange(context, record, &lowest, &highest) && (typed < lowest || typed > highest);
}

void WarnRange(PAGECTX* context, const CTRLINFO* record) {
    LONG lowest = 0, highest = 0;
    ctl_GetRange(context, record, &lowest, &highest);
    WCHAR low[16] = {}, high[16] = {};
    wsprintfW(low, u"%ld", long(lowest));
    wsprintfW(high, u"%ld", long(highest));
    const UIFMTARG args[] = {UIFMTARG(ListName(context, kNumber)), UIFMTARG(low), UIFMTARG(high)};
    LPWSTR text = nullptr;
    if (ui_LoadFormatEx(ui_GetResourceModule(), kRangeMessage, 1024, &text, args, 3)) {
        ui_MessageBoxRes(pctx_GetWindow(context), kCaption, nullptr, MB_OK | MB_ICONWARNING,
                         UI_NO_STRING, text);
        GlobalFree(text);
    }
}

LONG NoteLength(LPCWSTR text) {
    return text ? lstrlenW(text) : 0;
}

} // namespace

BOOL page_GetSelectedSetting(PAGECTX* context, WORD* settingId) {
    if (!settingId) {
        return FALSE;
    }
    *settingId = 0;
    const CTRLINFO* list = context ? PageRecord(context, SLIST_ID_LIST) : nullptr;
    RTENTRY* entry = list ? ctl_GetCurValueEntry(pctx_GetWindow(context), list) : nullptr;
    if (!entry) {
        return FALSE;
    }
    *settingId = val_GetId(&entry->value);
    return TRUE;
}

LONG page_CheckProtectedText(PAGECTX* context) {
    HWND field = context ? Item(context, SLIST_ID_PROTECT_TEXT) : nullptr;
    return field && IsWindowEnabled(field) && GetWindowTextLengthW(field) == 0 ? 0 : 1;
}

void page_WarnProtectedText(PAGECTX* context) {
    HMODULE module = ui_GetResourceModule();
    WCHAR on[128] = {}, notEntered[128] = {};
    LoadStringW(module, kSwitchedOn, on, 128);
    LoadStringW(module, kNotEntered, notEntered, 128);
    const UIFMTARG args[] = {UIFMTARG(ListName(context, kProtect)), UIFMTARG(on),
                             UIFMTARG(ListName(context, kProtectedText)), UIFMTARG(notEntered)};
    LPWSTR text = nullptr;
    if (ui_LoadFormatEx(module, kProtectedMessage, 1024, &text, args, 4)) {
        ui_MessageBoxRes(pctx_GetWindow(context), kCaption, nullptr, MB_OK | MB_ICONWARNING,
                         UI_NO_STRING, text);
        GlobalFree(text);
    }
}

LONG ctl_ResetListedDefaults(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                             const CTRLINFO* record, const void* extra, const WORD* ids) {
    if (!context || !record) {
        return 0;
    }
    if (MayModify(context)) {
        return pctx_CallKindHandler(context, message, wParam, lParam, record, extra);
    }
    if (!Clicked(message, wParam) || !ids) {
        return 0;
    }
    SetFocus(Item(context, record->id));
    BYTE* devmode = nullptr;
    BYTE* devData = nullptr;
    DDDSET* set = pctx_GetDddSet(context);
    if (!set || !pctx_GetSettingPair(context, &devmode, &devData)) {
        return 1;
    }
    DWORD count = 0;
    for (const WORD* id = ids; *id; ++id, ++count) {
        if (!ddd_SetItemDefault(set, devmode, devData, *id)) {
            return 1;
        }
    }
    // The page shows what changed and the sheet offers Apply.
    pctx_AppendChangedIds(context, ids, count);
    pctx_SetChangeFlag(context, 1);
    ui_NotifyChanged(pctx_GetWindow(context));
    return 0;
}

LONG ctl_ReadTypedNumber(const EDITFMT* format, LONG* value, HWND page, const CTRLINFO* record) {
    HWND edit = page && record ? GetDlgItem(page, int(record->id)) : nullptr;
    if (!edit || !value) {
        return 1;
    }
    // At most the format's characters (and never more than a sign and ten
    // digits can use).
    const DWORD limit =
        format && format->maxLength && format->maxLength < 11 ? format->maxLength : 11;
    WCHAR text[12] = {};
    GetWindowTextW(edit, text, int(limit + 1));
    DWORD number = 0;
    // The parse takes only a sign and ASCII digits: a character without an
    // exact ANSI form never reads as a number.
    if (!ui_ParseInt(text, &number)) {
        return 1;
    }
    *value = LONG(number);
    RTENTRY* entry = ctl_GetCurValueEntry(page, record);
    if (!entry || val_GetType(&entry->value) == ITEMTYPE_STRING) {
        return 1;
    }
    const ULONG_PTR stored = val_GetValue(&entry->value);
    return item_ReadByType(val_GetType(&entry->value), &stored) == *value ? 0 : 1;
}

namespace {

LONG NumberFieldProc(PAGECTX* context, UINT message, WPARAM, LPARAM lParam, const CTRLINFO*,
                     const void*) {
    WORD chosen = 0;
    if (context && pctx_IsActivation(message, lParam) &&
        (!page_GetSelectedSetting(context, &chosen) || chosen != kShowsNumber)) {
        ShowWindow(Item(context, SLIST_ID_NUMBER), SW_HIDE);
        ShowWindow(Item(context, SLIST_ID_NUMBER_SPIN), SW_HIDE);
    }
    return 0;
}

} // namespace

LONG ctl_SettingListProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                         const CTRLINFO* record, const void* extra) {
    if (!context || !record) {
        return 0;
    }
    if (message == WM_COMMAND && HIWORD(wParam) == LBN_DBLCLK && !MayModify(context)) {
        return 0;
    }
    const bool activation = pctx_IsActivation(message, lParam) != FALSE;
    const UISTATE* ui = pctx_GetUIState(context);
    if (activation && ui && !ui->docMonitor) {
        ctl_SetItemState(pctx_GetWindow(context), kShowsNote, CTL_STATE_HIDDEN);
    }
    const LONG result = pctx_CallKindHandler(context, message, wParam, lParam, record, extra);
    if (activation) {
        WORD chosen = 0;
        page_GetSelectedSetting(context, &chosen);
        ShowDependents(context, chosen);
    }
    return result;
}

LONG ctl_SettingValueComboProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                               const CTRLINFO* record, const void* extra) {
    if (!context || !record) {
        return 0;
    }
    if (!pctx_IsActivation(message, lParam)) {
        return pctx_CallKindHandler(context, message, wParam, lParam, record, extra);
    }
    HWND page = pctx_GetWindow(context);
    WORD chosen = 0;
    page_GetSelectedSetting(context, &chosen);
    const WORD shown = chosen == kNoValueList ? WORD(PSEUDO_SETTING_CLEAR) : chosen;
    bool failed = false;
    const LONG index = ctl_FindItemIndex(record, shown);
    if (index >= 0 && !ctl_SetCurIndex(page, record, index)) {
        failed = true;
    }
    // The label names the setting the list now shows: a choice above
    // changes no setting, so the refresh that follows it writes no label.
    page_ShowLabels(context, record, 1, nullptr);
    const SELECTORSHOW rule = {SLIST_ID_LIST, shown, 0, 0, SLIST_ID_VALUES_LABEL};
    ctl_ShowBySelector(context, page, record, &rule);
    const LONG result = pctx_CallKindHandler(context, message, wParam, lParam, record, extra);
    HWND values = Item(context, record->id);
    HWND label = Item(context, SLIST_ID_VALUES_LABEL);
    if (failed) {
        SendMessageW(values, CB_RESETCONTENT, 0, 0);
        WCHAR text[128] = {};
        LoadStringW(ui_GetResourceModule(), kNoValues, text, 128);
        SetWindowTextW(label, text);
    }
    if (failed || (!MayModify(context) && shown && shown < PSEUDO_SETTING_FIRST)) {
        ctl_ApplyState(values, CTL_STATE_DISABLED);
        ctl_ApplyState(label, CTL_STATE_DISABLED);
    } else if (shown && shown < PSEUDO_SETTING_FIRST && IsWindowVisible(values)) {
        const WORD state = ChosenState(page, record, shown);
        ctl_ApplyState(values, state);
        ctl_ApplyState(label, state);
    }
    return result;
}

LONG ctl_SettingNumberEditProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                               const CTRLINFO* record, const void* extra) {
    if (!context || !record) {
        return 0;
    }
    HWND page = pctx_GetWindow(context);
    HWND edit = Item(context, record->id);
    const EDITFMT* format = EditFormat(extra);
    if (pctx_NotifyCode(message, lParam) == UINT(PSN_KILLACTIVE) && edit && GetFocus() == edit &&
        StoredOutOfRange(context, record, format)) {
        SetFocus(Item(context, SLIST_ID_NUMBER_RANGE));
        return 1;
    }
    if (message == WM_COMMAND && HIWORD(wParam) == EN_KILLFOCUS &&
        !ctl_IsEditStepping(page, record->id) && StoredOutOfRange(context, record, format)) {
        WarnRange(context, record);
        SetFocus(edit);
        return 1;
    }
    const LONG result = pctx_CallKindHandler(context, message, wParam, lParam, record, extra);
    if (pctx_IsActivation(message, lParam) && !MayModify(context)) {
        ctl_UpdateState(page, record);
    }
    return result;
}

LONG ctl_ProtectedTextEditProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                               const CTRLINFO* record, const void* extra) {
    if (!context || !record) {
        return 0;
    }
    HWND edit = Item(context, record->id);
    if (pctx_NotifyCode(message, lParam) == UINT(PSN_KILLACTIVE) && edit && IsWindowEnabled(edit)) {
        UISTATE* ui = pctx_GetUIState(context);
        DWORD focus = 0;
        uis_GetEditFocusFlag(ui, &focus);
        if (focus) {
            // The page is left for a dialog of its own: it comes back.
            uis_SetEditFocusFlag(ui, 0);
            return 0;
        }
        if (GetWindowTextLengthW(edit) == 0 &&
            IsDlgButtonChecked(pctx_GetWindow(context), SLIST_ID_PROTECT) == BST_CHECKED) {
            page_WarnProtectedText(context);
            ctl_FreeEditScratch(context, record);
            SetFocus(edit);
            return 1;
        }
    }
    const LONG result = pctx_CallKindHandler(context, message, wParam, lParam, record, extra);
    if (pctx_IsActivation(message, lParam) && !MayModify(context)) {
        ctl_UpdateState(pctx_GetWindow(context), record);
    }
    return result;
}

LONG ctl_SubDialogButtonProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                             const CTRLINFO* record, const void* extra) {
    if (!context || !record) {
        return 0;
    }
    if (Clicked(message, wParam) &&
        IsDlgButtonChecked(pctx_GetWindow(context), SLIST_ID_PROTECT) == BST_CHECKED &&
        page_CheckProtectedText(context) == 0) {
        page_WarnProtectedText(context);
        SetFocus(Item(context, SLIST_ID_PROTECT_TEXT));
        return 0;
    }
    return pctx_CallKindHandler(context, message, wParam, lParam, record, extra);
}

LONG ctl_AboutButtonProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                         const CTRLINFO* record, const void* extra) {
    if (!context || !record) {
        return 0;
    }
    if (Clicked(message, wParam) && GetFocus() == Item(context, record->id)) {
        uis_SetEditFocusFlag(pctx_GetUIState(context), 1);
    }
    return pctx_CallKindHandler(context, message, wParam, lParam, record, extra);
}

LONG ctl_PageDefaultsButtonProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                                const CTRLINFO* record, const void* extra) {
    if (message != WM_COMMAND) {
        return 0;
    }
    static constexpr WORD kListed[] = {kProtect, kProtectedText, 0};
    return ctl_ResetListedDefaults(context, message, wParam, lParam, record, extra, kListed);
}

// ---------------------------------------------------------------------------
// Control sets and dialog procedures.

namespace {

#define SETTING(id, pass) (DWORD(id) | (DWORD(pass) << 16))

// The listed settings, in the list's order, and the empty entry.
constexpr DWORD kListed[] = {
    SETTING(457, 3),  SETTING(1332, 3), SETTING(1324, 3), SETTING(1333, 3),
    SETTING(440, 3),  SETTING(1321, 3), SETTING(1331, 3), SETTING(1336, 3),
    SETTING(1341, 3), SETTING(1350, 3), SETTING(1344, 3), SETTING(1357, 3),
    SETTING(1854, 3), SETTING(1318, 3), SETTING(1307, 3), SETTING(1310, 3),
    SETTING(1316, 3), SETTING(455, 3),  SETTING(454, 3),  SETTING(1293, 3),
    SETTING(1294, 3), SETTING(1284, 3), SETTING(1302, 3), SETTING(330, 3),
    SETTING(1319, 3), SETTING(443, 3),  SETTING(345, 3),  SETTING(1325, 3),
    SETTING(386, 3),  SETTING(1342, 3), SETTING(464, 3),  SETTING(1343, 3),
    SETTING(1861, 3), SETTING(1348, 3), SETTING(1345, 3), SETTING(1862, 3),
    SETTING(1351, 3), SETTING(1355, 3), SETTING(471, 3),  SETTING(PSEUDO_SETTING_CLEAR, 0)};
constexpr DWORD kListedCount = DWORD(sizeof kListed / sizeof kListed[0]);
constexpr DWORD kNumberSetting[] = {SETTING(kNumber, 3)};
constexpr DWORD kProtectSetting[] = {SETTING(kProtect, 3)};
constexpr DWORD kProtectedTextSetting[] = {SETTING(kProtectedText, 3)};
constexpr DWORD kAboutGate[] = {SETTING(36900, 3)};

// The settings by name (a double click steps a value), the values of the
// chosen one.
constexpr LISTFMT kSettingsList = {LIST_MODE_SETTINGS, 0, LIST_NAME, 0, nullptr, nullptr, nullptr};
constexpr LISTFMT kValueList = {LIST_MODE_VALUES, 0, 0, 0, nullptr, nullptr, nullptr};
constexpr NAMEPARTFMT kFollowsList = {SLIST_ID_LIST};
constexpr STATICFMT kStateOnly = {3, kNone};

constexpr DWORD kEditEvents = EDIT_EVENT_KILLACTIVE | EDIT_EVENT_KILLFOCUS | EDIT_EVENT_OK;
constexpr NUMFMT kWholeNumber = {0, 0};
constexpr EDITFMT kNumberFormat = {EDIT_NUMERIC, 5, nullptr, &kWholeNumber, kEditEvents, nullptr};
constexpr const EDITFMT* kNumberEdit = &kNumberFormat;
// The protected text: free text of at most 127 characters (the setting
// holds 128 with its terminator), any character the ANSI code page has.
constexpr EDITFMT kTextFormat = {EDIT_FREE_TEXT, 127, nullptr, nullptr, kEditEvents, nullptr};
constexpr const EDITFMT* kTextEdit = &kTextFormat;
constexpr SPINFMT kNoConversion = {0};

// The dialogs the buttons open, found by page index in the library's
// catalogue; the Defaults action.
const PAGEDESC* Descriptor(LONG pageIndex) {
    const PAGEENTRY* entry = page_FindEntry(pageIndex, 0);
    return entry ? entry->desc : nullptr;
}
const SUBDLGACTION kNoteDialog = {Descriptor(4), 0, 0};
const SUBDLGACTION kAboutDialog = {Descriptor(8), 0, 0};
const BUTTONACTION kOpenNote = {4, &kNoteDialog};
const BUTTONACTION kOpenAbout = {4, &kAboutDialog};
constexpr BUTTONACTION kDefaults = {3, nullptr};
constexpr DWORD kKeepEnabled = CTL_OPT_KEEP_ENABLED;

#define PLAIN(id)                                                                                  \
    { id, 0, nullptr, 0, nullptr, nullptr, CTL_ID_NONE, kNone, nullptr }

// The list first: its handler sets the state the field's records show.
const CTRLINFO kSettingsListRecords[] = {
    // The list's label above it (an id of ours): the list names many
    // settings, so its label is no setting's name.
    PLAIN(SLIST_ID_LIST_LABEL),
    {SLIST_ID_LIST, kListedCount, kListed, 2, ctl_SettingListProc, &kSettingsList, CTL_ID_NONE,
     kNone, &kKeepEnabled},
    {SLIST_ID_VALUES, kListedCount, kListed, 1, ctl_SettingValueComboProc, &kValueList,
     SLIST_ID_VALUES_LABEL, kNone, nullptr},
    {SLIST_ID_NAME, kListedCount, kListed, 11, nullptr, &kFollowsList, CTL_ID_NONE, kNone, nullptr},
    {SLIST_ID_NUMBER, 1, kNumberSetting, 4, ctl_SettingNumberEditProc, &kNumberEdit,
     SLIST_ID_NUMBER_LABEL, kNone, nullptr},
    {SLIST_ID_NUMBER_SPIN, 1, kNumberSetting, 9, nullptr, &kNoConversion, CTL_ID_NONE, kNone,
     nullptr},
    {SLIST_ID_NUMBER_RANGE, 1, kNumberSetting, 10, ctl_RangeLabelProc, &kStateOnly, CTL_ID_NONE,
     kNone, nullptr},
    {SLIST_ID_PROTECT, 1, kProtectSetting, 7, nullptr, nullptr, SLIST_ID_PROTECT, kNone, nullptr},
    {SLIST_ID_PROTECT_TEXT, 1, kProtectedTextSetting, 4, ctl_ProtectedTextEditProc, &kTextEdit,
     SLIST_ID_PROTECT_LABEL, kNone, nullptr},
    {SLIST_ID_DETAILS, 0, nullptr, 6, ctl_SubDialogButtonProc, &kOpenNote, CTL_ID_NONE, kNone,
     nullptr},
    {SLIST_ID_ABOUT, 1, kAboutGate, 6, ctl_AboutButtonProc, &kOpenAbout, CTL_ID_NONE, kNone,
     nullptr},
    {SLIST_ID_DEFAULTS, 0, nullptr, 6, ctl_PageDefaultsButtonProc, &kDefaults, CTL_ID_NONE, kNone,
     &kKeepEnabled},
    PLAIN(SLIST_ID_NOTE_1321),
    PLAIN(SLIST_ID_VALUE_AREA),
    // Last: the number's field, once its records showed it by their own
    // state, stays out of sight with its label while another setting is
    // chosen (a model without the number's setting gives it no state).
    {CTL_ID_NONE, 0, nullptr, 0, NumberFieldProc, nullptr, CTL_ID_NONE, kNone, nullptr},
};

constexpr CTRLINFO kNoteRecords[] = {PLAIN(SLIST_ID_NOTE)};
constexpr DWORD kNoHelpPairs[] = {0, 0};

// Page 4's set-up: the note is string 9256, then 9257 and 9258 each after
// a line feed while the whole fits in 770 characters (the second's length
// counting for the third even when it did not fit).
LONG NoteInitHook(HWND page, UINT message, WPARAM wParam, LPARAM lParam, LONG pageIndex,
                  PAGECALL* call) {
    const LONG result = page_OnInitModal(page, message, wParam, lParam, pageIndex, call);
    HMODULE module = ui_GetResourceModule();
    WCHAR note[kNoteRoom + 1] = {};
    WCHAR second[kNotePartRoom + 1] = {}, third[kNotePartRoom + 1] = {};
    LoadStringW(module, kNoteFirst, note, int(kNoteRoom + 1));
    LoadStringW(module, kNoteSecond, second, int(kNotePartRoom + 1));
    LoadStringW(module, kNoteThird, third, int(kNotePartRoom + 1));
    const LONG first = NoteLength(note), two = NoteLength(second), three = NoteLength(third);
    if (first + 1 + two <= LONG(kNoteRoom)) {
        str_AppendBounded(note, int(kNoteRoom + 1), u"\n");
        str_AppendBounded(note, int(kNoteRoom + 1), second);
    }
    if (first + 1 + two + 1 + three <= LONG(kNoteRoom)) {
        str_AppendBounded(note, int(kNoteRoom + 1), u"\n");
        str_AppendBounded(note, int(kNoteRoom + 1), third);
    }
    SetDlgItemTextW(page, SLIST_ID_NOTE, note);
    return result;
}

} // namespace

const PAGECTLS kCtls13 = {kSettingsListRecords,
                          DWORD(sizeof kSettingsListRecords / sizeof kSettingsListRecords[0]),
                          0,
                          kNoHelpPairs,
                          nullptr,
                          0};
const PAGECTLS kCtls4 = {
    kNoteRecords, DWORD(sizeof kNoteRecords / sizeof kNoteRecords[0]), 0, kNoHelpPairs, nullptr, 0};

INT_PTR CALLBACK dlg_Page4Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    SLOTHANDLER handler = nullptr;
    DWORD slot = 0;
    if (!page_LookupHandler(message, wParam, lParam, PAGE_CLASS_MODAL, &handler, &slot)) {
        return 0;
    }
    page_OverrideSlot(NoteInitHook, 1, &handler, slot);
    return page_CallHandler(window, message, wParam, lParam, 4, PAGE_CLASS_MODAL, handler);
}

INT_PTR CALLBACK dlg_SettingsListPageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return page_RunDialogProc(window, message, wParam, lParam, 13, PAGE_CLASS_TAB);
}
