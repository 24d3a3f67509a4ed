// The job detail dialogs: page 22 (user id, password, document name), 42
// (user id, document name), 43 (time of day, document name) and 44 (box
// number, box password, document name), each with the job's list 1553
// and the job type's name in 1555.
//
// The fields' text formats depend on the model (long names with model flag
// 2, encoded passwords with flag 0x40000000) and on the job type; each
// handler hands the kind handler the format that applies. Before a dialog
// closes the user id (and a required password) must be filled; cancelling
// without them tells the user and, unless the model fixes the job type,
// sets it back to its first value. The time fields show two digits and
// their up-downs wrap.
//
// Decisions taken where the flow leaves a choice:
// - The box number's field commits what is typed at once (free text); a
//   number refused when the field is left puts back the last number the
//   field accepted, kept with the dialog from its activation on, so the old
//   value stays.
// - Whether a password is required is asked only where the dialog has a
//   password field (page 22).
#include "ui/sheet/job_details.h"

#include "common/items/item.h"
#include "common/services/str.h"
#include "ui/devmode/opt_list.h"
#include "ui/sheet/kinds.h"
#include "ui/sheet/listedit.h"
#include "ui/sheet/page_handlers.h"
#include "ui/sheet/page_sets.h"
#include "ui/sheet/settings_list.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"

namespace {

constexpr LONG kNone = -3;
constexpr LONG kCaption = UI_SHEET_CAPTION;
constexpr LONG kNoneText = 306;
constexpr LONG kNeedsSettings = 701, kSettingLine = 706, kChangedSettings = 711;
constexpr LONG kBoxRange = 446, kNoDocName = 4723;
// Used when the box number's list has no first entry, or that entry's name yields no positive
// number.
constexpr DWORD kDefaultBoxMaximum = 500;

constexpr WORD kJobType = 334;
constexpr WORD kUserId = 5129;
constexpr WORD kPassword = 5130, kPasswordEncoded = 5159;
constexpr WORD kBoxPassword = 436, kBoxPasswordEncoded = 1858;
constexpr WORD kBoxNumber = 435;
// The job type value that gives the document name its long format on every model, and for which
// the box dialog's OK button refuses an empty document name.
constexpr DWORD kBoxJob = 3;

// The box number's last accepted text, kept on the dialog window.
constexpr WCHAR kAcceptedBox[] = u"vast.jd.box";

// The warnings' guards: their boxes move the focus, which comes back as
// further notifications while they show.
bool g_boxWarning = false;
bool g_docWarning = false;

// ---- Text formats --------------------------------------------------------

constexpr DWORD kEditEvents = EDIT_EVENT_KILLACTIVE | EDIT_EVENT_KILLFOCUS | EDIT_EVENT_OK;
constexpr WORD kNameSingles[] = {9235, 9220, 9221, 0};
constexpr WORD kNameWide[] = {9222, 0};
constexpr WORD kNoWide[] = {9233, 0};
constexpr WORD kDigits[] = {9219, 0};
constexpr TEXTRULE kLongNameRule = {kNameSingles, kNameWide, nullptr, nullptr, 425};
constexpr TEXTRULE kShortNameRule = {kNameSingles, kNoWide, nullptr, nullptr, 445};
constexpr TEXTRULE kDigitRule = {kDigits, kNoWide, nullptr, nullptr, 0};

// Flags: 0x0002 free text, 0x0200 an empty text passes, 0x0100 the user
// id's own mark, 0x0400 checked as it changes, 0x2000 stored as Base64.
constexpr EDITFMT kLongDocName = {0x202, 24, &kLongNameRule, nullptr, kEditEvents, nullptr};
constexpr EDITFMT kShortDocName = {0x202, 12, &kShortNameRule, nullptr, kEditEvents, nullptr};
// 0x302 is 0x0200 + 0x0100 + 0x0002: the document name's flags plus the user id's mark. An empty
// text passes this format, so the demand for a user id is made separately, in ctl_UserIdEditProc.
constexpr EDITFMT kLongUserId = {0x302, 24, &kLongNameRule, nullptr, kEditEvents, nullptr};
constexpr EDITFMT kShortUserId = {0x302, 8, &kShortNameRule, nullptr, kEditEvents, nullptr};
// 0x2602 is 0x2000 + 0x0400 + 0x0200 + 0x0002: stored as Base64, checked while typing, may be
// empty, free text. The plain formats drop just the 0x2000 and allow 4 digits at most.
constexpr EDITFMT kEncodedPassword = {0x2602, 12, &kDigitRule, nullptr, kEditEvents, nullptr};
constexpr EDITFMT kPlainPassword = {0x602, 4, &kDigitRule, nullptr, kEditEvents, nullptr};
constexpr EDITFMT kEncodedBoxPassword = {0x2602, 20, &kDigitRule, nullptr, kEditEvents, nullptr};
constexpr EDITFMT kPlainBoxPassword = {0x602, 4, &kDigitRule, nullptr, kEditEvents, nullptr};
// The box number: digits, at most the ten a 32-bit number has.
constexpr EDITFMT kBoxNumberFormat = {0x002, 10, &kDigitRule, nullptr, kEditEvents, nullptr};
constexpr NUMFMT kWholeNumber = {0, 0};
constexpr EDITFMT kTimeFormat = {EDIT_NUMERIC, 2, nullptr, &kWholeNumber, kEditEvents, nullptr};

// ---- Small helpers ---------------------------------------------------------

bool Flag(PAGECTX* context, DWORD flag) {
    // Without a UI state the flag counts as not set, so callers fall back to the short names and
    // plain passwords.
    const UISTATE* ui = pctx_GetUIState(context);
    return ui && uis_HasModelFlag(ui->caps, flag);
}

// A failed read gives 0, which callers cannot tell from a stored 0. Comparisons with kBoxJob (3)
// then simply fail.
DWORD Number(PAGECTX* context, WORD id) {
    DWORD value = 0;
    return pctx_ReadNumber(context, id, &value) ? value : 0;
}

// Gives null when the dialog has no such control. ctl_UserIdEditProc relies on this to tell the
// dialog with a password field from the one without.
HWND Item(PAGECTX* context, LONG id) {
    return GetDlgItem(pctx_GetWindow(context), int(id));
}

// The password lives in one of two settings, and the model flag decides which. Reads, writes and
// warnings must all go through the same choice, or one would look at a setting the dialog does not
// show.
WORD PasswordSetting(PAGECTX* context) {
    return Flag(context, JD_CAP_ENCODED_PASSWORD) ? kPasswordEncoded : kPassword;
}

// Runs the record's kind handler with a format of the handler's choice.
LONG EditWith(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam, const CTRLINFO* record,
              const EDITFMT* format) {
    // The kind handler expects the address of a pointer to the format, the same shape as the extra
    // field of the records below. This local serves for the one call.
    const EDITFMT* const pointer = format;
    const LONG result = pctx_CallKindHandler(context, message, wParam, lParam, record, &pointer);
    if (pctx_IsActivation(message, lParam)) {
        // Done after the kind handler has run. The sheet's own copy of the format, where there is
        // one, takes precedence, since its length may differ from the shared constant's.
        const EDITFMT* own = ctl_GetSheetEditFormat(context, record, format);
        SendMessageW(Item(context, record->id), EM_LIMITTEXT,
                     WPARAM((own ? own : format)->maxLength), 0);
    }
    return result;
}

// The name of the setting's driver-data record (its option list's name).
LPWSTR SettingName(PAGECTX* context, WORD id) {
    DDDSET* set = pctx_GetDddSet(context);
    BYTE type = 0;
    WORD options = 0;
    LPCWSTR name = nullptr;
    DDDREC* record = nullptr;
    if (!set || !ddd_GetItemInfo(set, id, &type, &options, &name, &record, nullptr)) {
        return str_Duplicate(u"");
    }
    // The name is copied before its record is released. The copy, like the empty text returned on
    // failure, belongs to the caller, who frees it with GlobalFree.
    LPWSTR copy = str_Duplicate(name ? name : u"");
    ddd_ReleaseRecord(record);
    return copy;
}

// The name of one of the job type's values: the part before its carriage
// return (cut), or after its last one (!cut). A new text.
LPWSTR JobTypeValueName(PAGECTX* context, DWORD value, bool firstLine) {
    DDDSET* set = pctx_GetDddSet(context);
    LPWSTR name = nullptr;
    // The query holds the number itself, so any value can be named, not just the current one:
    // jd_WarnMissingOnCancel asks for value 0 while another may be set.
    const DDDQVALUE query = ddd_NumberValue(value);
    if (!set || ddd_GetItemName(set->main, set->chained, kJobType, &query, &name) != 0 || !name) {
        GlobalFree(name);
        return str_Duplicate(u"");
    }
    LPWSTR last = name;
    for (LPWSTR p = name; *p; ++p) {
        // With the name "A\rB\rC", firstLine cuts at the first return and gives "A", while the
        // other way moves on to "B\rC" and then "C". A name without a return comes back whole
        // either way, and one that ends in a return gives "" for the last part.
        if (*p == u'\r') {
            if (firstLine) {
                *p = 0;
                break;
            }
            last = p + 1;
        }
    }
    LPWSTR part = str_Duplicate(last);
    GlobalFree(name);
    return part;
}

// A null text shows as an empty message, so callers can pass on a text that failed to load.
void Warn(PAGECTX* context, LPCWSTR text) {
    ui_MessageBoxRes(pctx_GetWindow(context), kCaption, nullptr, MB_OK | MB_ICONWARNING,
                     UI_NO_STRING, text ? text : u"");
}

// Whether the first option of the password setting asks for a password:
// the first byte of its extra data is 1 or more.
bool PasswordRequired(PAGECTX* context, WORD password) {
    DDDSET* set = pctx_GetDddSet(context);
    DDDREC_ITEMX* option = nullptr;
    // Options count from 1 here, so 1 is the first option. A missing data set or option means that
    // no password is required.
    if (!set || !ddd_GetOptionByIndex(set, password, 1, &option)) {
        return false;
    }
    const void* value = nullptr;
    LPCWSTR name = nullptr;
    BYTE type = 0;
    const DDDREC_BLOB* blob = nullptr;
    ddd_GetOptionFields(option, &value, &name, &type, &blob);
    // The size is checked before the first byte is read. No data or a first byte of 0 gives false;
    // a first byte of 1 or 2 gives true. The answer is taken before the option is freed, because
    // the blob was obtained from it.
    const bool required = blob && blob->data && blob->size >= 1 && blob->data[0] >= 1;
    ddd_FreeOption(option);
    return required;
}

bool WriteText(PAGECTX* context, WORD id, LPCWSTR text) {
    BYTE* devmode = nullptr;
    BYTE* devData = nullptr;
    // A string setting is handed over as the address of a pointer to the text, with its size in
    // bytes including the terminator: "1234" gives (4 + 1) * 2 = 10.
    LPCWSTR value = text;
    return pctx_GetSettingPair(context, &devmode, &devData) &&
           item_SetValue(id, devmode, devData, ITEMTYPE_STRING,
                         DWORD((lstrlenW(text) + 1) * sizeof(WCHAR)), &value) == ITEM_OK;
}

// The stored text of a text setting, "" when it cannot be read.
LPWSTR ReadText(PAGECTX* context, WORD id) {
    BYTE* devmode = nullptr;
    BYTE* devData = nullptr;
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    // The value is a text pointer just when the type says string, so the type is tested before the
    // cast. The result is a new text in every case, and the caller frees it.
    if (pctx_GetSettingPair(context, &devmode, &devData) &&
        item_GetValue(id, devmode, devData, &type, &size, &value) == ITEM_OK &&
        type == ITEMTYPE_STRING && value) {
        return str_Duplicate(reinterpret_cast<LPCWSTR>(value));
    }
    return str_Duplicate(u"");
}

// Takes ownership of the text: it ends up on the window or is freed here if the property cannot be
// set. The previous text is removed and freed first, as the window does not free what its
// properties point to. Null just clears the property, which must happen before the dialog goes
// away.
void KeepAcceptedBox(PAGECTX* context, LPWSTR text) {
    HWND page = pctx_GetWindow(context);
    GlobalFree(static_cast<HGLOBAL>(RemovePropW(page, kAcceptedBox)));
    if (text && !SetPropW(page, kAcceptedBox, text)) {
        GlobalFree(text);
    }
}

// The highest box number: the number after the last carriage return in
// the name of option 1 of the box number's list (the data file counts
// options from 1: the list's first entry, its longest length).
DWORD BoxMaximum(PAGECTX* context, const CTRLINFO* record) {
    // The list must already be filled for this record; without a list or entries the default
    // maximum applies.
    const OPTLIST* list = ctl_GetOptionList(pctx_GetWindow(context), record);
    LPCWSTR name = list && opt_GetCount(list) > 0 ? opt_GetItemName(list, 0) : nullptr;
    if (!name) {
        return kDefaultBoxMaximum;
    }
    LPCWSTR last = name;
    for (LPCWSTR p = name; *p; ++p) {
        if (*p == u'\r') {
            last = p + 1;
        }
    }
    DWORD maximum = 0;
    // "X\r200" leaves "200" and gives 200; a name without a return is parsed whole. "X\r" leaves
    // nothing and gives the default of 500, as do 0 and numbers too large for a positive LONG.
    return *last && ui_ParseInt(last, &maximum) && LONG(maximum) > 0 ? maximum : kDefaultBoxMaximum;
}

// Checks the box number; false when it was refused (the old number back).
bool CheckBoxNumber(PAGECTX* context, const CTRLINFO* record, const EDITFMT* format) {
    HWND field = Item(context, record->id);
    // A field that is missing or disabled cannot be corrected by the user, so it must not hold up
    // the dialog.
    if (!field || !IsWindowEnabled(field)) {
        return true;
    }
    WCHAR text[16] = {};
    const int length = GetWindowTextLengthW(field);
    // An empty field is accepted and remembered as such, so a number refused later puts back an
    // empty field, not an older number.
    if (length == 0) {
        KeepAcceptedBox(context, str_Duplicate(u""));
        return true;
    }
    const DWORD maximum = BoxMaximum(context, record);
    DWORD number = 0;
    // The length test keeps the text and its terminator within the 16 characters of the buffer.
    // With a maximum of 500, "1" and "500" pass, while "0", "501" and "+5" are refused; a leading
    // sign is turned down before the text is parsed.
    const bool good = length < 16 && GetWindowTextW(field, text, 16) == length &&
                      (!format->rules || ui_ValidateText(text, format->rules, 0, 0)) &&
                      text[0] != u'+' && text[0] != u'-' && ui_ParseInt(text, &number) &&
                      number >= 1 && number <= maximum;
    if (good) {
        KeepAcceptedBox(context, str_Duplicate(text));
        return true;
    }
    // A notification that arrives while the warning shows is still refused, but brings up no
    // second box and leaves the restoring to the call already under way.
    if (g_boxWarning) {
        return false;
    }
    g_boxWarning = true;
    HWND page = pctx_GetWindow(context);
    LPCWSTR name = ctl_GetOptionListName(page, record);
    const UIFMTARG args[] = {UIFMTARG(name ? name : u""), UIFMTARG(1), UIFMTARG(maximum)};
    LPWSTR message = nullptr;
    // If the message cannot be built the warning is skipped, yet the old number is still put back.
    if (ui_LoadFormatEx(ui_GetResourceModule(), kBoxRange, 1024, &message, args, 3)) {
        Warn(context, message);
        GlobalFree(message);
    }
    // The number last accepted goes back into the setting and the field.
    auto* accepted = static_cast<LPCWSTR>(GetPropW(page, kAcceptedBox));
    // The order matters: the setting is written first, the record's values are reloaded from it,
    // and then the field is drawn from those values. Showing the field before the reload would
    // bring back stale text.
    WriteText(context, kBoxNumber, accepted ? accepted : u"");
    ctl_ReloadValues(page, record);
    const EDITFMT* own = ctl_GetSheetEditFormat(context, record, format);
    ctl_ShowEditValue(context, record, own ? own : format);
    // The focus moves while the guard is still set, so notifications caused by the move cannot
    // raise the warning again.
    SetFocus(field);
    g_boxWarning = false;
    return false;
}

bool Clicked(UINT message, WPARAM wParam) {
    return message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED;
}

// Writes the stored time value with two digits.
void ShowTwoDigits(PAGECTX* context, const CTRLINFO* edit) {
    HWND page = pctx_GetWindow(context);
    // A null record, which PageRecord may return, ends in the early return below.
    RTENTRY* entry = edit ? ctl_GetCurValueEntry(page, edit) : nullptr;
    HWND field = edit ? GetDlgItem(page, int(edit->id)) : nullptr;
    if (!entry || !field) {
        return;
    }
    const ULONG_PTR stored = val_GetValue(&entry->value);
    const LONG value = item_ReadByType(val_GetType(&entry->value), &stored);
    // A stored 7 shows as "07"; 12 already has two digits and a negative value is left as it is.
    // The field's text is all that is rewritten here, not the setting.
    if (value >= 0 && value < 10) {
        WCHAR text[8] = {};
        ui_Format(text, 8, u"0%d", value);
        SetWindowTextW(field, text);
    }
}

// Searches the control set of the dialog's own page, so the result is null for a control that
// another of the dialogs has but this one lacks.
const CTRLINFO* PageRecord(PAGECTX* context, LONG id) {
    HWND page = pctx_GetWindow(context);
    const LONG index = pctx_GetPageIndex(context);
    const LONG count = page_GetControlCount(page, index);
    return count > 0 ? ctl_FindById(page_GetControls(page, index), DWORD(count), id) : nullptr;
}

} // namespace

// A control that does not exist counts as empty. Callers must therefore first make sure that an
// optional field, such as the password, is on the dialog.
LONG jd_IsEmpty(PAGECTX* context, LONG controlId) {
    HWND control = context ? Item(context, controlId) : nullptr;
    return !control || GetWindowTextLengthW(control) == 0 ? 1 : 0;
}

void jd_WarnMissingOnCancel(PAGECTX* context) {
    if (!context) {
        return;
    }
    LPWSTR jobName = SettingName(context, kJobType);
    LPWSTR firstValue = JobTypeValueName(context, 0, true);
    const UIFMTARG lineArgs[] = {UIFMTARG(jobName ? jobName : u""),
                                 UIFMTARG(firstValue ? firstValue : u"")};
    LPWSTR line = nullptr;
    LPWSTR text = nullptr;
    // The message is built in two steps: the job type's name and its first value make one line,
    // which then goes into the full text. The line must stay allocated until the second step is
    // done. If either step fails, the box appears with an empty text.
    if (ui_LoadFormatEx(ui_GetResourceModule(), kSettingLine, 1024, &line, lineArgs, 2)) {
        const UIFMTARG args[] = {UIFMTARG(line)};
        ui_LoadFormatEx(ui_GetResourceModule(), kChangedSettings, 1024, &text, args, 1);
    }
    Warn(context, text);
    GlobalFree(text);
    GlobalFree(line);
    GlobalFree(firstValue);
    GlobalFree(jobName);
    DDDSET* set = pctx_GetDddSet(context);
    BYTE* devmode = nullptr;
    BYTE* devData = nullptr;
    // A job type listed in the model's settings is fixed and stays as it is. Otherwise it goes
    // back to value 0, the one the message has just named.
    if (set && !item_IsAttrSet(kJobType, set->modelSettings) &&
        pctx_GetSettingPair(context, &devmode, &devData)) {
        item_SetByType(devmode, devData, kJobType, ITEMTYPE_BYTE, 0);
    }
}

void jd_WarnMissing(PAGECTX* context, WORD settingId) {
    if (!context) {
        return;
    }
    HMODULE module = ui_GetResourceModule();
    LPWSTR jobName = SettingName(context, kJobType);
    LPWSTR valueName = JobTypeValueName(context, Number(context, kJobType), true);
    // Unlike the warning on cancel, this one names the job type's current value and the missing
    // setting, shown with the "none" text as its value. It changes no setting, so the user can go
    // on filling in the dialog.
    LPWSTR fieldName = SettingName(context, settingId);
    WCHAR none[128] = {};
    LoadStringW(module, kNoneText, none, 128);
    const UIFMTARG lineArgs[] = {UIFMTARG(fieldName ? fieldName : u""), UIFMTARG(none)};
    LPWSTR line = nullptr;
    LPWSTR text = nullptr;
    if (ui_LoadFormatEx(module, kSettingLine, 1024, &line, lineArgs, 2)) {
        const UIFMTARG args[] = {UIFMTARG(jobName ? jobName : u""),
                                 UIFMTARG(valueName ? valueName : u""), UIFMTARG(line)};
        ui_LoadFormatEx(module, kNeedsSettings, 1024, &text, args, 3);
    }
    Warn(context, text);
    GlobalFree(text);
    GlobalFree(line);
    GlobalFree(fieldName);
    GlobalFree(valueName);
    GlobalFree(jobName);
}

LONG page_JobDetailInitHook(HWND page, UINT message, WPARAM wParam, LPARAM lParam, LONG pageIndex,
                            PAGECALL* call) {
    // The standard set-up runs first, because the job type read below comes from the settings it
    // ties to the dialog. Its result is returned whatever happens to the texts.
    const LONG result = page_OnInitModal(page, message, wParam, lParam, pageIndex, call);
    // A context of its own: the set-up has just tied the dialog to its
    // settings.
    PAGECTX context = {};
    if (pctx_Init(&context, page, pageIndex, PAGE_CLASS_MODAL)) {
        const DWORD jobType = Number(&context, kJobType);
        LPWSTR name = JobTypeValueName(&context, jobType, false);
        // One value name feeds two places: for "A\rB" this control shows "B", and the title set
        // below is "A". A name without a return appears in both.
        SetDlgItemTextW(page, JD_ID_JOB_NAME, name ? name : u"");
        GlobalFree(name);
        // The dialog is titled with its job type's name (the first line of
        // the value's name): one dialog serves several job types, and its
        // template's caption names none of them in particular.
        LPWSTR title = JobTypeValueName(&context, jobType, true);
        // If the name cannot be read, the template's own caption stays.
        if (title && *title) {
            SetWindowTextW(page, title);
        }
        GlobalFree(title);
    }
    return result;
}

LONG ctl_UserIdEditProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                        const CTRLINFO* record, const void*) {
    if (!context || !record) {
        return 0;
    }
    const WORD password = PasswordSetting(context);
    // The field is looked for first, so on page 42, which has none, the password's option is not
    // even asked for.
    const bool required = Item(context, JD_ID_PASSWORD) && PasswordRequired(context, password);
    // Models with this flag get neither the warning on cancel nor the refusal at the final check.
    const bool checks = !Flag(context, PAGE_CAP_EDIT_FOCUS);
    // Cancelling is not held up: after the warning, which may also reset the job type, the message
    // still goes on to the kind handler below.
    if (checks && pctx_NotifyCode(message, lParam) == UINT(PSN_RESET) &&
        (jd_IsEmpty(context, record->id) || (required && jd_IsEmpty(context, JD_ID_PASSWORD)))) {
        jd_WarnMissingOnCancel(context);
    }
    // Returning 1 here keeps the message from the kind handler. The user id is tested before the
    // password, so one attempt brings up one warning even when both are empty.
    if (checks && message == PM_FINALCHECK) {
        if (jd_IsEmpty(context, record->id)) {
            jd_WarnMissing(context, kUserId);
            return 1;
        }
        if (required && jd_IsEmpty(context, JD_ID_PASSWORD)) {
            jd_WarnMissing(context, password);
            return 1;
        }
    }
    const EDITFMT* format = Flag(context, JD_CAP_LONG_NAMES) ? &kLongUserId : &kShortUserId;
    const LONG result = EditWith(context, message, wParam, lParam, record, format);
    // Runs after the kind handler has filled the field, since the test reads the field's text.
    // With no user id, a password left over from earlier is wiped from the settings.
    if (pctx_IsActivation(message, lParam) && jd_IsEmpty(context, record->id)) {
        LPWSTR stored = ReadText(context, password);
        if (stored && *stored) {
            WriteText(context, password, u"");
            // On page 42 there is no password record, so clearing the setting is enough. On page
            // 22 the record's values are reloaded too, or they would still hold the old password.
            if (const CTRLINFO* field = PageRecord(context, JD_ID_PASSWORD)) {
                ctl_ReloadValues(pctx_GetWindow(context), field);
            }
        }
        GlobalFree(stored);
    }
    return result;
}

LONG ctl_PasswordEditProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                          const CTRLINFO* record, const void*) {
    if (!context || !record) {
        return 0;
    }
    const bool encoded = Flag(context, JD_CAP_ENCODED_PASSWORD);
    // The record lists both the plain and the encoded password setting. The one the model uses
    // must be made current before the kind handler runs, as that handler works on the record's
    // current setting. If the record does not list it, the index is negative and the current one
    // stays.
    if (pctx_IsActivation(message, lParam)) {
        const LONG index = ctl_FindItemIndex(record, encoded ? kPasswordEncoded : kPassword);
        if (index >= 0) {
            ctl_SetCurIndex(pctx_GetWindow(context), record, index);
        }
    }
    return EditWith(context, message, wParam, lParam, record,
                    encoded ? &kEncodedPassword : &kPlainPassword);
}

LONG ctl_BoxPasswordEditProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                             const CTRLINFO* record, const void*) {
    if (!context || !record) {
        return 0;
    }
    // Works like the password field of page 22, with the box's own pair of settings; the encoded
    // form allows 20 digits here instead of 12.
    const bool encoded = Flag(context, JD_CAP_ENCODED_PASSWORD);
    if (pctx_IsActivation(message, lParam)) {
        const LONG index = ctl_FindItemIndex(record, encoded ? kBoxPasswordEncoded : kBoxPassword);
        if (index >= 0) {
            ctl_SetCurIndex(pctx_GetWindow(context), record, index);
        }
    }
    return EditWith(context, message, wParam, lParam, record,
                    encoded ? &kEncodedBoxPassword : &kPlainBoxPassword);
}

LONG ctl_DocNameEditProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                         const CTRLINFO* record, const void*) {
    if (!context || !record) {
        return 0;
    }
    // Worked out anew for each message, so the format follows the job type: 24 characters for job
    // type 3 or a long-name model, otherwise 12.
    const bool longName = Number(context, kJobType) == kBoxJob || Flag(context, JD_CAP_LONG_NAMES);
    return EditWith(context, message, wParam, lParam, record,
                    longName ? &kLongDocName : &kShortDocName);
}

LONG ctl_BoxNumberEditProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                           const CTRLINFO* record, const void*) {
    if (!context || !record) {
        return 0;
    }
    const bool focusModel = Flag(context, PAGE_CAP_EDIT_FOCUS);
    const UINT code = pctx_NotifyCode(message, lParam);
    if ((message == WM_COMMAND && HIWORD(wParam) == EN_KILLFOCUS) || message == PM_FINALCHECK) {
        // With action 2 the number is not checked, so no warning appears and nothing is put back.
        if (pctx_GetAction(context) == 2) {
            return EditWith(context, message, wParam, lParam, record, &kBoxNumberFormat);
        }
        // A refused number has already been replaced and the focus returned. The 1 stops the
        // message here, before the kind handler can commit anything.
        if (!CheckBoxNumber(context, record, &kBoxNumberFormat)) {
            return 1;
        }
        if (focusModel) {
            // The flag goes into the sheet's own copy of the format, because kBoxNumberFormat is a
            // shared constant. Without such a copy the step is left out.
            if (EDITFMT* own = ctl_GetSheetEditFormat(context, record, &kBoxNumberFormat)) {
                own->flags = WORD(own->flags | EDIT_DROP_DECIMALS);
            }
        }
        return EditWith(context, message, wParam, lParam, record, &kBoxNumberFormat);
    }
    if (code == UINT(PSN_RESET) && !focusModel && jd_IsEmpty(context, record->id)) {
        jd_WarnMissingOnCancel(context);
    }
    // Both ways of closing the dialog release the remembered number, which would otherwise leak
    // with the window.
    if (code == UINT(PSN_RESET) || code == UINT(PSN_APPLY)) {
        KeepAcceptedBox(context, nullptr);
    }
    const LONG result = EditWith(context, message, wParam, lParam, record, &kBoxNumberFormat);
    // Remembered from the setting rather than the field, so the very first refusal already has a
    // number to go back to. KeepAcceptedBox takes over the text that ReadText allocates.
    if (code == UINT(PSN_SETACTIVE)) {
        KeepAcceptedBox(context, ReadText(context, kBoxNumber));
    }
    return result;
}

LONG ctl_BoxOkButtonProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                         const CTRLINFO* record, const void* extra) {
    if (!context || !record) {
        return 0;
    }
    HWND docName = Item(context, JD_ID_DOC_NAME);
    // The document name is demanded just for job type 3 and only while its field is enabled;
    // otherwise the user could not fill it in.
    if (Clicked(message, wParam) && Number(context, kJobType) == kBoxJob && docName &&
        IsWindowEnabled(docName) && GetWindowTextLengthW(docName) == 0) {
        if (!g_docWarning) {
            g_docWarning = true;
            ui_MessageBoxRes(pctx_GetWindow(context), kCaption, nullptr, MB_OK | MB_ICONWARNING,
                             kNoDocName, nullptr);
            if (const CTRLINFO* field = PageRecord(context, JD_ID_DOC_NAME)) {
                // The long format is right here without asking the model, since
                // ctl_DocNameEditProc picks it for this job type too.
                ctl_ShowEditValue(context, field, &kLongDocName);
            }
            SetFocus(docName);
            g_docWarning = false;
        }
        // The click goes no further, so the button's normal action does not run. This also holds
        // for a click that comes while the warning is up.
        return 1;
    }
    return pctx_CallKindHandler(context, message, wParam, lParam, record, extra);
}

LONG ctl_TimeEditProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                      const CTRLINFO* record, const void*) {
    if (!context || !record) {
        return 0;
    }
    // The kind handler goes first, so that ShowTwoDigits below reads the value it has just stored.
    const LONG result = EditWith(context, message, wParam, lParam, record, &kTimeFormat);
    HWND page = pctx_GetWindow(context);
    if (message == WM_COMMAND && HIWORD(wParam) == EN_SETFOCUS) {
        // Selects both digits, so typing replaces them; with a limit of two characters nothing
        // more could be typed otherwise.
        SendMessageW(Item(context, record->id), EM_SETSEL, 0, 2);
    } else if ((message == WM_COMMAND && HIWORD(wParam) == EN_KILLFOCUS &&
                !ctl_IsEditStepping(page, record->id)) ||
               pctx_IsActivation(message, lParam)) {
        // Left out while the up-down is stepping the field, because ctl_TimeSpinProc adds the
        // leading zero itself after each scroll.
        ShowTwoDigits(context, record);
    }
    return result;
}

LONG ctl_TimeSpinProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                      const CTRLINFO* record, const void* extra) {
    if (!context || !record) {
        return 0;
    }
    HWND page = pctx_GetWindow(context);
    if (message == WM_VSCROLL && LOWORD(wParam) == SB_THUMBPOSITION) {
        LONG lowest = 0, highest = 0;
        RTENTRY* entry = ctl_GetCurValueEntry(page, record);
        if (entry && ctl_GetRange(context, record, &lowest, &highest)) {
            const ULONG_PTR stored = val_GetValue(&entry->value);
            const LONG value = item_ReadByType(val_GetType(&entry->value), &stored);
            // The position is a signed 16-bit number in the high word; the cast keeps its sign.
            const LONG position = SHORT(HIWORD(wParam));
            LONG wrapped = position;
            // The up-down stops at its ends, so a step past one reports the same position again.
            // With a range of 0 to 23, position 0 while 0 is stored becomes 23, and 23 while 23 is
            // stored becomes 0. Going from 1 to 0 does not wrap, because the stored value is still
            // 1.
            if (position == lowest && value == lowest) {
                wrapped = highest;
            } else if (position == highest && value == highest) {
                wrapped = lowest;
            }
            if (wrapped != position) {
                // The control and the message are both changed: the control so that the next step
                // starts from the wrapped value, the message so that the kind handler below stores
                // it.
                SendMessageW(Item(context, record->id), UDM_SETPOS, 0, MAKELONG(WORD(wrapped), 0));
                wParam = MAKEWPARAM(SB_THUMBPOSITION, WORD(SHORT(wrapped)));
            }
        }
    }
    const LONG result = pctx_CallKindHandler(context, message, wParam, lParam, record, extra);
    if (message == WM_VSCROLL) {
        // The zero is added after the kind handler has stored the new value. Every up-down other
        // than the hours' one is taken as the minutes'.
        const LONG edit = record->id == JD_ID_HOURS_SPIN ? JD_ID_HOURS : JD_ID_MINUTES;
        ShowTwoDigits(context, PageRecord(context, edit));
    }
    return result;
}

LONG ctl_JobDetailDefaultsProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                               const CTRLINFO* record, const void* extra) {
    // Page 22 resets the user id and both forms of the password, so the list fits either kind of
    // model; page 42 has just the user id. The closing 0 ends each list.
    static constexpr WORD kSecureJob[] = {kUserId, kPassword, kPasswordEncoded, 0};
    static constexpr WORD kUserJob[] = {kUserId, 0};
    return ctl_ResetListedDefaults(context, message, wParam, lParam, record, extra,
                                   pctx_GetPageIndex(context) == 22 ? kSecureJob : kUserJob);
}

// ---------------------------------------------------------------------------
// Control sets and dialog procedures.

namespace {

// Packs two words into one number, the setting in the low word: SETTING(335, 3) is 3 * 65536 + 335
// = 196943.
#define SETTING(id, pass) (DWORD(id) | (DWORD(pass) << 16))

constexpr DWORD kJobList[] = {SETTING(335, 3)};
constexpr DWORD kUserIdSetting[] = {SETTING(kUserId, 3)};
constexpr DWORD kPasswordSettings[] = {SETTING(kPassword, 3), SETTING(kPasswordEncoded, 3)};
constexpr DWORD kDocNameSetting[] = {SETTING(1831, 3)};
constexpr DWORD kHours[] = {SETTING(451, 3)};
constexpr DWORD kMinutes[] = {SETTING(452, 3)};
constexpr DWORD kBoxNumberSetting[] = {SETTING(kBoxNumber, 3)};
constexpr DWORD kBoxPasswordSettings[] = {SETTING(kBoxPassword, 3),
                                          SETTING(kBoxPasswordEncoded, 3)};

constexpr LISTFMT kValueList = {LIST_MODE_VALUES, 0, 0, 0, nullptr, nullptr, nullptr};
// The kind handler's own formats; the handlers hand over the one that
// applies.
constexpr const EDITFMT* kShortUserIdEdit = &kShortUserId;
// These pointers need names of their own because a record stores the address of a pointer to the
// format, not the format's address.
constexpr const EDITFMT* kPlainPasswordEdit = &kPlainPassword;
constexpr const EDITFMT* kShortDocNameEdit = &kShortDocName;
constexpr const EDITFMT* kTimeEdit = &kTimeFormat;
constexpr const EDITFMT* kBoxNumberEdit = &kBoxNumberFormat;
constexpr const EDITFMT* kPlainBoxPasswordEdit = &kPlainBoxPassword;
constexpr SPINFMT kNoConversion = {0};
constexpr BUTTONACTION kDefaults = {3, nullptr};
constexpr BUTTONACTION kOk = {1, nullptr};
constexpr DWORD kKeepEnabled = CTL_OPT_KEEP_ENABLED;

// Each field and the list carry a label that shows their setting's name;
// the document name's field stands beside its list, under the list's
// label.
#define EDIT(id, settings, handler, format, label)                                                 \
    {                                                                                              \
        id, DWORD(sizeof settings / sizeof settings[0]), settings, 4, handler, &format, label,     \
            kNone, nullptr                                                                         \
    }
#define JOB_LIST                                                                                   \
    { JD_ID_LIST, 1, kJobList, 1, nullptr, &kValueList, JD_ID_DOC_NAME_LABEL, kNone, nullptr }
#define JOB_NAME                                                                                   \
    { JD_ID_JOB_NAME, 0, nullptr, 0, nullptr, nullptr, CTL_ID_NONE, kNone, nullptr }
#define DOC_NAME                                                                                   \
    EDIT(JD_ID_DOC_NAME, kDocNameSetting, ctl_DocNameEditProc, kShortDocNameEdit, CTL_ID_NONE)
#define DEFAULTS                                                                                   \
    {                                                                                              \
        JD_ID_DEFAULTS, 0, nullptr, 6, ctl_JobDetailDefaultsProc, &kDefaults, CTL_ID_NONE, kNone,  \
            &kKeepEnabled                                                                          \
    }

// EDIT counts a record's settings with sizeof, so it must be given an array, not a pointer:
// kPasswordSettings gives 8 / 4 = 2.
constexpr CTRLINFO kSecureJobRecords[] = {
    EDIT(JD_ID_USER_ID, kUserIdSetting, ctl_UserIdEditProc, kShortUserIdEdit, JD_ID_USER_ID_LABEL),
    EDIT(JD_ID_PASSWORD, kPasswordSettings, ctl_PasswordEditProc, kPlainPasswordEdit,
         JD_ID_PASSWORD_LABEL),
    JOB_LIST,
    DOC_NAME,
    JOB_NAME,
    DEFAULTS,
};
constexpr CTRLINFO kUserJobRecords[] = {
    EDIT(JD_ID_USER_ID, kUserIdSetting, ctl_UserIdEditProc, kShortUserIdEdit, JD_ID_USER_ID_LABEL),
    JOB_LIST,
    DOC_NAME,
    JOB_NAME,
    DEFAULTS,
};
// Each up-down shares its setting array with the field beside it. That lets ctl_TimeSpinProc
// compare the position with the same stored value that the field shows.
constexpr CTRLINFO kTimedJobRecords[] = {
    EDIT(JD_ID_HOURS, kHours, ctl_TimeEditProc, kTimeEdit, JD_ID_HOURS_LABEL),
    {JD_ID_HOURS_SPIN, 1, kHours, 9, ctl_TimeSpinProc, &kNoConversion, CTL_ID_NONE, kNone, nullptr},
    EDIT(JD_ID_MINUTES, kMinutes, ctl_TimeEditProc, kTimeEdit, JD_ID_MINUTES_LABEL),
    {JD_ID_MINUTES_SPIN, 1, kMinutes, 9, ctl_TimeSpinProc, &kNoConversion, CTL_ID_NONE, kNone,
     nullptr},
    JOB_LIST,
    DOC_NAME,
    JOB_NAME,
};
// The one set here with a record for the OK button, which brings in the check for an empty
// document name.
constexpr CTRLINFO kBoxJobRecords[] = {
    EDIT(JD_ID_BOX_NUMBER, kBoxNumberSetting, ctl_BoxNumberEditProc, kBoxNumberEdit,
         JD_ID_BOX_NUMBER_LABEL),
    EDIT(JD_ID_BOX_PASSWORD, kBoxPasswordSettings, ctl_BoxPasswordEditProc, kPlainBoxPasswordEdit,
         JD_ID_BOX_PASSWORD_LABEL),
    JOB_LIST,
    DOC_NAME,
    JOB_NAME,
    {JD_ID_OK, 0, nullptr, 6, ctl_BoxOkButtonProc, &kOk, CTL_ID_NONE, kNone, &kKeepEnabled},
};

constexpr DWORD kNoHelpPairs[] = {0, 0};
// The count comes from the array's type, so adding a record needs no other change. A pointer would
// not compile.
template <size_t N> constexpr PAGECTLS ControlSet(const CTRLINFO (&records)[N]) {
    return {records, DWORD(N), 0, kNoHelpPairs, nullptr, 0};
}

INT_PTR RunJobDetail(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LONG pageIndex) {
    SLOTHANDLER handler = nullptr;
    DWORD slot = 0;
    // Returning 0 leaves a message without a handler to the dialog manager.
    if (!page_LookupHandler(message, wParam, lParam, PAGE_CLASS_MODAL, &handler, &slot)) {
        return 0;
    }
    // Must stand between lookup and call: it gets the handler's address and can swap in the set-up
    // hook before the handler runs.
    page_OverrideSlot(page_JobDetailInitHook, 1, &handler, slot);
    return page_CallHandler(window, message, wParam, lParam, pageIndex, PAGE_CLASS_MODAL, handler);
}

} // namespace

const PAGECTLS kCtls22 = ControlSet(kSecureJobRecords);
const PAGECTLS kCtls42 = ControlSet(kUserJobRecords);
const PAGECTLS kCtls43 = ControlSet(kTimedJobRecords);
const PAGECTLS kCtls44 = ControlSet(kBoxJobRecords);

// The four procedures differ just in the page index, which selects the control set that PageRecord
// searches and the settings that the defaults button resets.
INT_PTR CALLBACK dlg_Page22Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return RunJobDetail(w, m, wp, lp, 22);
}
INT_PTR CALLBACK dlg_Page42Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return RunJobDetail(w, m, wp, lp, 42);
}
INT_PTR CALLBACK dlg_Page43Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return RunJobDetail(w, m, wp, lp, 43);
}
INT_PTR CALLBACK dlg_Page44Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return RunJobDetail(w, m, wp, lp, 44);
}
