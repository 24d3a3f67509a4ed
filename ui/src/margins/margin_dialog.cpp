// The paper margins dialog (page 28): the four print margins of each paper
// of a list, for the orientation in use. While it is open the margins live
// in a dialog state kept in the sheet's UI state; the four margin settings
// (1825 left, 1827 top, 1826 right, 1828 bottom) only mirror the margins of
// the paper selected in the list. Apply writes them to the margin store:
// the user's own key, or, when the shell hosts the sheet under a title
// that is not a Printing Preferences title, the printer's array.
//
// A margin quadruple holds the sides {left, top, right, bottom}; the
// store hands its records out as {top, bottom, right, left}.
//
// Decisions:
// - Setting 463 is written only when the margins were written (margins
//   editable): it says where they are.
// - A paper in the list without data-file margins shows the store's
//   default margins when the margins are not editable.
#include <cstdio>
#include <string>

#include "common/ddd/ddd.h"
#include "common/items/item.h"
#include "ui/margins/margin_dialog.h"
#include "ui/margins/margins.h"
#include "ui/sheet/change.h"
#include "ui/sheet/dispatch.h"
#include "ui/sheet/kinds.h"
#include "ui/sheet/listedit.h"
#include "ui/sheet/page_sets.h"
#include "ui/sheet/sheet_ctx.h"
#include "ui/sheet/units_ctl.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"

namespace {

// Setting 387 equal to 1 means the margins may be edited. When they may not, 383 equal to 1 makes
// the sides show zero instead of the paper's own margins. 1824 is the paper picked in this dialog,
// kept apart from the paper size in setting 8.
constexpr WORD kEditable = 387, kZeroWhenFixed = 383, kPerUser = 463, kOrientation = 7,
               kPaperSize = 8, kShownPaper = 1824;
// The index here is the side number used in every quadruple, so the order must stay left, top,
// right, bottom although the ids do not run in sequence: 1827 is side 1 and 1826 is side 2.
constexpr WORD kSideSetting[4] = {1825, 1827, 1826, 1828};
constexpr LONG kUnitLabels[] = {1668, 1678, 1683, 1688, 0};
constexpr LONG kCaption = UI_SHEET_CAPTION, kNoFit = 727, kRangeError = 700;
constexpr UINT kDecimalSign = 9241;

// One paper's margins for the orientation the state was built with, in quadruple order.
struct MarginEntry {
    WORD paper;
    LONG quad[4];
};

// Lives from mdlg_Create to mdlg_Free and owns file, list and storeName, which FreeState releases.
// The block comes zeroed, and zero is never written afterwards, so it serves as a ready quadruple
// of zeros. reset remembers that the defaults button was pressed until Apply acts on it. fileCount
// can be lower than the number of entries allocated, since unusable paper records are left out.
struct MarginDialog {
    BOOL reset;
    LONG minimum[4], maximum[4], defaults[4], zero[4];
    DWORD fileCount;
    MarginEntry* file;
    DWORD listCount;
    MarginEntry* list;
    LPWSTR storeName;
    WORD orientation;
};

// A setting that cannot be read gives 0, so callers cannot tell a missing setting from a stored 0.
// The tests against 1 in this dialog therefore treat a missing setting as off.
DWORD Setting(PAGECTX* context, WORD id) {
    BYTE* devmode = nullptr;
    BYTE* devData = nullptr;
    DWORD value = 0;
    if (!pctx_GetSettingPair(context, &devmode, &devData) ||
        !item_GetNumber(id, devmode, devData, &value)) {
        return 0;
    }
    return value;
}

// The current value is read first only to learn the setting's type, which the write needs. A
// setting that cannot be read is therefore not written either.
bool SetSetting(PAGECTX* context, WORD id, DWORD value) {
    BYTE* devmode = nullptr;
    BYTE* devData = nullptr;
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR old = 0;
    return pctx_GetSettingPair(context, &devmode, &devData) &&
           item_GetValue(id, devmode, devData, &type, &size, &old) == ITEM_OK &&
           item_SetByType(devmode, devData, id, type, value) == ITEM_OK;
}

// Turns a setting id into an index for a quadruple, for example 1826 into 2. Callers must handle
// -1 before indexing with it.
int SideOf(WORD setting) {
    for (int i = 0; i < 4; ++i) {
        if (kSideSetting[i] == setting) {
            return i;
        }
    }
    return -1;
}

// The store's shown record {top, bottom, right, left} and the quadruple.
void FromRecord(const MARGINREC& shown, LONG quad[4]) {
    quad[0] = shown.value[3];
    quad[1] = shown.value[0];
    quad[2] = shown.value[2];
    quad[3] = shown.value[1];
}
MARGINREC ToRecord(const LONG quad[4]) {
    return MARGINREC{{quad[1], quad[3], quad[2], quad[0]}};
}

// Null before mdlg_Create has succeeded and again after mdlg_Free, so handlers have to test the
// result before using it.
MarginDialog* StateOf(HWND page) {
    UISTATE* ui = wnd_GetUIState(page);
    return ui ? static_cast<MarginDialog*>(ui->marginDialog) : nullptr;
}

// Also releases a half-built state: BuildState calls it on failure, when some of the three members
// may still be null.
void FreeState(MarginDialog* state) {
    if (state) {
        GlobalFree(state->file);
        GlobalFree(state->list);
        GlobalFree(state->storeName);
        GlobalFree(state);
    }
}

// The page's record of a setting's edit.
const CTRLINFO* EditOf(PAGECTX* context, WORD setting) {
    HWND page = pctx_GetWindow(context);
    const LONG index = pctx_GetPageIndex(context);
    const LONG count = page_GetControlCount(page, index);
    const CTRLINFO* records = count > 0 ? page_GetControls(page, index) : nullptr;
    for (LONG i = 0; records && i < count; ++i) {
        if (records[i].kind == 4 && records[i].settingCount > 0 &&
            LOWORD(records[i].settings[0]) == setting) {
            return &records[i];
        }
    }
    return nullptr;
}

// The record's buddy of a kind (the up-down of an edit, the edit of an
// up-down) on the page.
const CTRLINFO* BuddyOf(PAGECTX* context, const CTRLINFO* record, WORD kind) {
    HWND page = pctx_GetWindow(context);
    const LONG index = pctx_GetPageIndex(context);
    const LONG count = page_GetControlCount(page, index);
    return count > 0 ? ctl_FindBuddy(page_GetControls(page, index), DWORD(count), record, kind)
                     : nullptr;
}

// These are references to the shared functions, not wrappers, so calls through them take the same
// arguments and return the same results.
constexpr auto& PassOn = pctx_CallKindHandler;
constexpr auto& NotifyCode = pctx_NotifyCode;

constexpr auto& IsActivation = pctx_IsActivation;
// The data-file entries: each paper record's own margins for the
// orientation.
bool ReadFileEntries(DDDSET* set, MarginDialog* state) {
    // A data file without paper records is not a failure: file stays null, fileCount stays 0, and
    // mdlg_ShowSide falls back to the defaults.
    const WORD count = ddd_GetRecordCount(set->main, DDDREC_TYPE_PAPER);
    if (count == 0) {
        return true;
    }
    state->file = static_cast<MarginEntry*>(GlobalAlloc(GPTR, count * sizeof(MarginEntry)));
    if (!state->file) {
        return false;
    }
    // Record indexes start at 1. A record that cannot be read is skipped, so one bad paper does
    // not keep the dialog from opening.
    for (WORD n = 1; n <= count; ++n) {
        DDDREC* record = nullptr;
        if (ddd_GetRecordByIndex(DDD_READ_FULL, set->main, set->chained, DDDREC_TYPE_PAPER, n,
                                 &record) != DDD_OK ||
            !record) {
            continue;
        }
        const auto* paper = reinterpret_cast<const DDDREC_PAPER*>(record);
        // The store's paper-relative order {top, bottom, left, right}.
        MARGINREC stored = {{paper->margins1.cy, paper->margins2.cy, paper->margins1.cx,
                             paper->margins2.cx}};
        // The sides and the key are copied out before ddd_FreeRecord, because paper points into
        // the record and is dead after that call.
        MARGINREC shown = {};
        MarginEntry& e = state->file[state->fileCount];
        e.paper = record->key;
        ddd_FreeRecord(reinterpret_cast<void**>(&record), -1);
        // The slot counts only once the conversion has succeeded. After a failure fileCount stays
        // put and the next record overwrites the same slot, so the array has no gaps.
        if (margin_Convert(MARGIN_TO_SHOWN, state->orientation, &stored, &shown) == MARGIN_OK) {
            FromRecord(shown, e.quad);
            ++state->fileCount;
        }
    }
    return true;
}

MarginDialog* BuildState(PAGECTX* context) {
    HWND page = pctx_GetWindow(context);
    UISTATE* ui = wnd_GetUIState(page);
    DDDSET* set = pctx_GetDddSet(context);
    const OPTLIST* papers = pctx_GetOptionList(context, kShownPaper);
    const LONG count = opt_GetCount(papers);
    // A negative count means there is no usable paper list and stops the build, while a count of 0
    // is accepted and gives a state with an empty list.
    if (!ui || !set || count < 0) {
        return nullptr;
    }
    auto* state = static_cast<MarginDialog*>(GlobalAlloc(GPTR, sizeof(MarginDialog)));
    if (!state) {
        return nullptr;
    }
    // Any orientation other than 1, including an unreadable one, is handled as 2. It is fixed here
    // for the life of the state, so loading and applying use the same one.
    state->orientation = Setting(context, kOrientation) == 1 ? 1 : 2;
    state->list = count ? static_cast<MarginEntry*>(GlobalAlloc(GPTR, count * sizeof(MarginEntry)))
                        : nullptr;
    bool ok = (count == 0 || state->list) && ReadFileEntries(set, state);
    // The range of the left edit serves as a starting range for all four sides. Each edit replaces
    // its own side's range in ctl_MarginEditProc when it is activated.
    const CTRLINFO* left = EditOf(context, kSideSetting[0]);
    LONG lowest = 0, highest = 0;
    if (ok && left && ctl_GetRange(context, left, &lowest, &highest)) {
        for (int i = 0; i < 4; ++i) {
            state->minimum[i] = lowest;
            state->maximum[i] = highest;
        }
    }
    MARGINREC defaults = {};
    ok = ok && margin_GetDefaultIn(&defaults, state->orientation) == MARGIN_OK &&
         ddd_GetRegistryBase(set->main, 0, &state->storeName) == DDD_OK;
    FromRecord(defaults, state->defaults);
    // The printer's array is loaded once and passed to margin_Get for each paper, rather than
    // loaded again for every entry.
    MARGINARRAY* array = ok ? margin_LoadArray(ui->printer) : nullptr;
    ok = ok && array;
    const DWORD perUser = Setting(context, kPerUser) & 0xFF;
    for (LONG i = 0; ok && i < count; ++i) {
        const OPTENTRY* option = opt_GetItem(papers, i);
        MARGINREC shown = {};
        MarginEntry& e = state->list[i];
        e.paper = option ? WORD(option->value) : 0;
        // One paper whose margins cannot be fetched fails the whole build. A partial list would
        // otherwise be written back by Apply with zeros for the papers not reached.
        ok = option && margin_Get(ui->printer, set, e.paper, &shown, state->storeName, array,
                                  perUser, state->orientation) == MARGIN_OK;
        FromRecord(shown, e.quad);
    }
    state->listCount = DWORD(count);
    margin_FreeArray(array);
    if (!ok) {
        FreeState(state);
        return nullptr;
    }
    return state;
}

// Without a UI state unit 0 is used, so the labels still get a text.
bool SetUnitTexts(PAGECTX* context) {
    HWND page = pctx_GetWindow(context);
    const UISTATE* ui = wnd_GetUIState(page);
    return units_SetUnitTexts(page, ui ? ui->unit : 0, kUnitLabels) != FALSE;
}

// The four margin settings follow the given sides of a quadruple.
bool WriteQuad(const LONG quad[4], PAGECTX* context, int side) {
    bool ok = true;
    for (int i = 0; i < 4; ++i) {
        if (side == UI_QUAD_ALL || side == i) {
            // SetSetting stands before ok in the expression, so the remaining sides are still
            // written after one has failed, while the result keeps the failure.
            ok = SetSetting(context, kSideSetting[i], DWORD(quad[i])) && ok;
        }
    }
    return ok;
}

} // namespace

// ---- The dialog state --------------------------------------------------

BOOL mdlg_Create(PAGECTX* context) {
    HWND page = pctx_GetWindow(context);
    UISTATE* ui = wnd_GetUIState(page);
    if (!ui) {
        return FALSE;
    }
    // The old state goes first, so calling this twice does not leak. If the new build fails, the
    // pointer ends up null rather than pointing at freed memory.
    FreeState(static_cast<MarginDialog*>(ui->marginDialog));
    ui->marginDialog = BuildState(context);
    return ui->marginDialog != nullptr;
}

void mdlg_Free(HWND window) {
    UISTATE* ui = wnd_GetUIState(window);
    if (ui) {
        FreeState(static_cast<MarginDialog*>(ui->marginDialog));
        // Clearing the pointer makes repeated calls harmless: the page frees the state on
        // PSN_APPLY or PSN_RESET and calls this again on WM_DESTROY.
        ui->marginDialog = nullptr;
    }
}

// A nonzero whichList searches the margins being edited, zero the data file's own. The first match
// wins, and *index is written only on success, so callers must test the result before using it.
BOOL mdlg_FindEntry(const void* state, WORD paper, int whichList, DWORD* index) {
    const auto* s = static_cast<const MarginDialog*>(state);
    if (!s || !index) {
        return FALSE;
    }
    const MarginEntry* entries = whichList ? s->list : s->file;
    const DWORD count = whichList ? s->listCount : s->fileCount;
    for (DWORD i = 0; entries && i < count; ++i) {
        if (entries[i].paper == paper) {
            *index = i;
            return TRUE;
        }
    }
    return FALSE;
}

BOOL mdlg_WriteQuad(const LONG quad[4], PAGECTX* context, int side) {
    return quad && context && WriteQuad(quad, context, side);
}

// Copies one side of the selected paper from the state to its setting; mdlg_CopyBack goes the
// other way. With the edited list a paper not found is a failure, since that list has to know it.
BOOL mdlg_ShowSide(const void* state, PAGECTX* context, int whichList, WORD setting) {
    const auto* s = static_cast<const MarginDialog*>(state);
    const int side = SideOf(setting);
    DWORD index = 0;
    if (!s || side < 0) {
        return FALSE;
    }
    if (mdlg_FindEntry(s, WORD(Setting(context, kShownPaper)), whichList, &index)) {
        return WriteQuad((whichList ? s->list : s->file)[index].quad, context, side);
    }
    // A paper the data file gives no margins: the defaults.
    return !whichList && WriteQuad(s->defaults, context, side);
}

// Takes the setting's value into the edited list. Without this step a change made through a
// control would be lost when another paper is selected, and Apply, which reads only the list,
// would not store it.
BOOL mdlg_CopyBack(void* state, PAGECTX* context, WORD setting) {
    auto* s = static_cast<MarginDialog*>(state);
    const int side = SideOf(setting);
    DWORD index = 0;
    if (!s || side < 0 || !mdlg_FindEntry(s, WORD(Setting(context, kShownPaper)), 1, &index)) {
        return FALSE;
    }
    s->list[index].quad[side] = LONG(Setting(context, setting));
    return TRUE;
}

// Tests a value without storing it. Returns 1 for acceptable, -1 when it does not fit the paper
// together with the other sides, -2 when outside the side's range and 0 when no check is possible.
// CheckTyped picks its message from these codes.
LONG mdlg_CheckCandidate(PAGECTX* context, LONG value, DWORD index, const void* state, int side) {
    const auto* s = static_cast<const MarginDialog*>(state);
    if (!s || side < 0 || side > 3 || !s->list || index >= s->listCount ||
        s->minimum[side] > s->maximum[side]) {
        return 0;
    }
    // The range comes before the fit, so a value that breaks both is reported as out of range.
    // Both limits are themselves allowed.
    if (value < s->minimum[side] || value > s->maximum[side]) {
        return -2;
    }
    const MarginEntry& e = s->list[index];
    return margin_SetForPaper(context, e.quad, e.paper, side, value, MARGIN_MODE_QUAD) ==
                   MARGIN_NO_FIT
               ? -1
               : 1;
}

void mdlg_ShowRangeError(PAGECTX* context, WORD setting, LONG scale, int decimals, LONG minimum,
                         LONG maximum) {
    HWND page = pctx_GetWindow(context);
    const UISTATE* ui = wnd_GetUIState(page);
    DDDSET* set = pctx_GetDddSet(context);
    if (!set || scale <= 0) {
        return;
    }
    // The limits arrive in stored units. They are converted first so that the message speaks in
    // the unit the user sees in the edit.
    if (ui && ui->unit == 1) {
        minimum = units_ToInchForItem(setting, minimum);
        maximum = units_ToInchForItem(setting, maximum);
    }
    WCHAR sign[4] = {};
    LoadStringW(ui_GetResourceModule(), kDecimalSign, sign, 4);
    // The resource may hold more than one character; cutting it here keeps extra text out of the
    // middle of the number.
    sign[1] = 0; // one character
    // Splits a scaled integer around the decimal sign. With scale 10 and one decimal, 127 gives
    // "12", the sign and "7". With scale 100 and two decimals, 1205 gives "12", the sign and "05",
    // where the zero padding keeps it from reading as 12.5.
    auto number = [&](LONG v) {
        char whole[24], fraction[24];
        std::snprintf(whole, sizeof whole, "%ld", long(v / scale));
        std::snprintf(fraction, sizeof fraction, decimals == 1 ? "%01ld" : "%02ld",
                      long(v % scale));
        // The digits are plain ASCII, so widening them one char at a time is enough.
        std::u16string text(whole, whole + std::char_traits<char>::length(whole));
        text += sign;
        text.append(fraction, fraction + std::char_traits<char>::length(fraction));
        return text;
    };
    const std::u16string low = number(minimum), high = number(maximum);
    LPWSTR name = nullptr;
    if (ddd_GetItemName(set->main, set->chained, setting, nullptr, &name) != DDD_OK || !name) {
        GlobalFree(name);
        return;
    }
    std::u16string shownName = name;
    GlobalFree(name);
    // An item name can span several lines; only the first one goes into the message.
    const size_t cut = shownName.find_first_of(u"\r\n");
    if (cut != std::u16string::npos) {
        shownName.resize(cut);
    }
    // The arguments are bare pointers into shownName, low and high, so these strings must outlive
    // the formatting call.
    const UIFMTARG args[3] = {reinterpret_cast<UIFMTARG>(shownName.c_str()),
                              reinterpret_cast<UIFMTARG>(low.c_str()),
                              reinterpret_cast<UIFMTARG>(high.c_str())};
    LPWSTR text = nullptr;
    if (ui_LoadFormatEx(ui_GetResourceModule(), kRangeError, 512, &text, args, 3) && text) {
        ui_MessageBoxRes(page, kCaption, nullptr, MB_OK | MB_ICONWARNING, UI_NO_STRING, text);
        GlobalFree(text);
    }
}

namespace {

// A typed margin: 1 taken (or a disabled edit), else refused (the stored
// value shown again, the focus kept in the edit); 0 a failure to read.
LONG CheckTyped(PAGECTX* context, const CTRLINFO* record, const void* extra) {
    HWND page = pctx_GetWindow(context);
    HWND control = GetDlgItem(page, int(record->id));
    MarginDialog* state = StateOf(page);
    // extra is the address of a format pointer (kMarginEdit in the control table), hence the
    // double indirection.
    const EDITFMT* format = extra ? *static_cast<const EDITFMT* const*>(extra) : nullptr;
    if (!control || !format || !state) {
        return 0;
    }
    // A disabled edit holds nothing the user typed, so it counts as accepted and does not stop the
    // page from being left.
    if (!IsWindowEnabled(control)) {
        return 1;
    }
    const WORD setting = ctl_GetCurItemId(page, record);
    const int side = SideOf(setting);
    LONG value = 0;
    if (ctl_ReadEditValue(context, record, &value, nullptr, format, TRUE) == -1) {
        return 0;
    }
    // The sheet's own format decides whether the text is a length. If it is, the typed value is in
    // the display unit and must be converted before it can be compared with the limits and
    // margins, which are in stored units.
    EDITFMT* own = ctl_GetSheetEditFormat(context, record, format);
    if (own && (own->flags & EDIT_LENGTH)) {
        // Starts as the typed value, so stored is defined even if the conversion writes nothing.
        LONG stored = value;
        const RTENTRY* entry = ctl_GetCurValueEntry(page, record);
        units_ItemToDisplay(page, UI_TO_STORED, setting,
                            entry ? val_GetType(&entry->value) : WORD(ITEMTYPE_UINT16), &value,
                            &stored, own);
        value = stored;
    }
    DWORD index = 0;
    const bool found = mdlg_FindEntry(state, WORD(Setting(context, kShownPaper)), 1, &index);
    // A selected paper that is not in the list gives verdict 0: the edit goes back to its stored
    // value without any message.
    const LONG verdict = found ? mdlg_CheckCandidate(context, value, index, state, side) : 0;
    if (verdict == 1) {
        // The list changes first, then the setting, and only then are the controls reloaded,
        // because they read the setting.
        state->list[index].quad[side] = value;
        WriteQuad(state->list[index].quad, context, side);
        ctl_ReloadValues(page, record);
        ctl_ShowEditValue(context, record, format);
    } else {
        // Nothing has been written at this point, so showing the edit again brings back the last
        // accepted value in place of the refused text.
        ctl_ShowEditValue(context, record, format);
        if (verdict == -1) {
            ui_MessageBoxRes(page, kCaption, nullptr, MB_OK | MB_ICONWARNING, kNoFit, nullptr);
        } else if (verdict == -2) {
            const EDITFMT* shown = own ? own : format;
            const int decimals = shown->number ? int(shown->number->decimals) : 0;
            // Builds the power of ten that goes with the decimals: 1 gives 10, 2 gives 100.
            LONG scale = 1;
            for (int i = 0; i < decimals; ++i) {
                scale *= 10;
            }
            mdlg_ShowRangeError(context, setting, scale, decimals, state->minimum[side],
                                state->maximum[side]);
        }
        // Comes after the message box, because closing the box would otherwise decide where the
        // focus goes.
        SetFocus(control);
    }
    mdlg_CopyBack(state, context, setting);
    return verdict == 1 ? 1 : -1;
}

} // namespace

// ---- Handlers ----------------------------------------------------------

LONG page_MarginDialogProc(PAGECTX* context, UINT message, WPARAM, LPARAM lParam,
                           const CTRLINFO*, const void*) {
    HWND page = pctx_GetWindow(context);
    switch (message) {
    case WM_INITDIALOG:
        // The state has to exist before the edits are activated, since they take their margins
        // from it. If it cannot be built, 1 is returned and the unit labels are not set.
        if (!mdlg_Create(context)) {
            return 1;
        }
        SetUnitTexts(context);
        return 0;
    case WM_DESTROY:
        mdlg_Free(page);
        return 0;
    default:
        break;
    }
    switch (NotifyCode(message, lParam)) {
    case UINT(PSN_SETACTIVE):
        // The labels are set again on each activation, so they follow the unit the UI state holds
        // at that time.
        SetUnitTexts(context);
        break;
    case UINT(PSN_RESET):
    case UINT(PSN_APPLY):
        mdlg_Free(page);
        break;
    default:
        break;
    }
    return 0;
}

LONG ctl_MarginPaperListProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                             const CTRLINFO* record, const void* extra) {
    if (NotifyCode(message, lParam) == UINT(PSN_SETACTIVE)) {
        HWND page = pctx_GetWindow(context);
        // Each activation starts from the document's current paper. The copy must come before the
        // reload and before the kind handler, or the list would still select the paper of the
        // previous visit.
        SetSetting(context, kShownPaper, Setting(context, kPaperSize));
        ctl_ReloadValues(page, record);
        ctl_EvalValueStates(page, record, 1);
    }
    return PassOn(context, message, wParam, lParam, record, extra);
}

LONG ctl_MarginEditProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                        const CTRLINFO* record, const void* extra) {
    HWND page = pctx_GetWindow(context);
    MarginDialog* state = StateOf(page);
    const WORD setting = ctl_GetCurItemId(page, record);
    const bool editable = Setting(context, kEditable) == 1;
    const UINT code = NotifyCode(message, lParam);
    if (IsActivation(message, lParam) && state) {
        // The range of the side, as its option list gives it now.
        LONG lowest = 0, highest = 0;
        const int side = SideOf(setting);
        if (side >= 0 && ctl_GetRange(context, record, &lowest, &highest)) {
            state->minimum[side] = lowest;
            state->maximum[side] = highest;
        }
        bool readOnly = false;
        // Chooses what the side shows: the edited list when margins are editable, zeros when
        // setting 383 is 1, and otherwise the data file's margins or the defaults. Only the
        // setting is written; the state's entries stay as they are.
        if (editable) {
            mdlg_ShowSide(state, context, 1, setting);
        } else {
            readOnly = true;
            if (Setting(context, kZeroWhenFixed) == 1) {
                WriteQuad(state->zero, context, SideOf(setting));
            } else {
                mdlg_ShowSide(state, context, 0, setting);
            }
        }
        // The setting was changed behind the controls' backs, so both the edit and its up-down
        // must reload before the kind handler shows them.
        ctl_ReloadValues(page, record);
        if (const CTRLINFO* buddy = BuddyOf(context, record, 9)) {
            ctl_ReloadValues(page, buddy);
        }
        const LONG result = PassOn(context, message, wParam, lParam, record, extra);
        // Without own margins the sides show the paper's own and take no
        // typing: read-only and disabled, as their up-downs are.
        if (HWND control = GetDlgItem(page, int(record->id))) {
            // Done after the kind handler has run, so that this handler has the last word on the
            // edit's state.
            SendMessageW(control, EM_SETREADONLY, readOnly ? TRUE : FALSE, 0);
            EnableWindow(control, readOnly ? FALSE : TRUE);
        }
        return result;
    }
    // Three events end an edit: leaving the page, losing the focus and the final check. For fixed
    // margins they go to the kind handler like any other message.
    const bool leaving = code == UINT(PSN_KILLACTIVE) ||
                         (message == WM_COMMAND && HIWORD(wParam) == EN_KILLFOCUS) ||
                         message == PM_FINALCHECK;
    if (leaving && editable) {
        // CheckTyped may open a message box and set the focus, and both can send EN_KILLFOCUS back
        // here while the first check is still running. The flag lets that nested call return 0
        // without a second check or a second box.
        static bool checking = false; // the message box moves the focus too
        LONG result = 0;
        // While the up-down is stepping this edit, a loss of focus is not checked, because
        // ctl_MarginSpinProc does its own fit test. The final check is made regardless.
        if (!checking && (message == PM_FINALCHECK || !ctl_IsEditStepping(page, record->id))) {
            checking = true;
            const LONG verdict = CheckTyped(context, record, extra);
            checking = false;
            if (verdict == 1) {
                // Acceptance is reported through actionResult with a return of 0. A verdict of 0
                // or -1 returns 1 instead and leaves actionResult alone.
                context->actionResult = 1;
            } else {
                result = 1;
            }
        }
        // The scratch data is released whether or not the value was accepted.
        if (code == UINT(PSN_KILLACTIVE)) {
            ctl_FreeEditScratch(context, record);
        }
        return result;
    }
    return PassOn(context, message, wParam, lParam, record, extra);
}

LONG ctl_MarginSpinProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                        const CTRLINFO* record, const void* extra) {
    HWND page = pctx_GetWindow(context);
    MarginDialog* state = StateOf(page);
    const WORD setting = ctl_GetCurItemId(page, record);
    if (message == WM_VSCROLL && state) {
        const CTRLINFO* edit = BuddyOf(context, record, 4);
        const LONG editId = edit ? edit->id : CTL_ID_NONE;
        // Marks the edit as being stepped for the whole scroll, so that ctl_MarginEditProc skips
        // its focus checks meanwhile. Each way out below must clear the mark, or later typing
        // would go unchecked.
        ctl_SetEditStepping(page, editId, TRUE);
        LONG next = 0;
        const LONG step = ctl_SpinStep(page, context, wParam, lParam, record, extra, TRUE, &next);
        DWORD entry = 0;
        // The new value is tested before the kind handler is called. The list entry still holds
        // the old side, and next is passed separately as the candidate.
        if (step == 1 && mdlg_FindEntry(state, WORD(Setting(context, kShownPaper)), 1, &entry)) {
            const int side = SideOf(setting);
            const MarginEntry& e = state->list[entry];
            const int fit = margin_SetForPaper(context, e.quad, e.paper, side, next,
                                               MARGIN_MODE_QUAD);
            if (fit != MARGIN_FITS) {
                if (HWND control = GetDlgItem(page, int(record->id))) {
                    // The control may already have moved its position. Putting it back to the
                    // stored setting keeps it level with the edit, since the refused step never
                    // reaches the kind handler.
                    SendMessageW(control, UDM_SETPOS, 0, LPARAM(Setting(context, setting)));
                }
                if (fit == MARGIN_NO_FIT) {
                    ui_MessageBoxRes(page, kCaption, nullptr, MB_OK | MB_ICONWARNING, kNoFit,
                                     nullptr);
                }
                ctl_SetEditStepping(page, editId, FALSE);
                return 0;
            }
        }
        const LONG result = PassOn(context, message, wParam, lParam, record, extra);
        // Runs after the kind handler, so the list takes over the value the step has left in the
        // setting.
        mdlg_CopyBack(state, context, setting);
        ctl_SetEditStepping(page, editId, FALSE);
        return result;
    }
    const LONG result = PassOn(context, message, wParam, lParam, record, extra);
    if (IsActivation(message, lParam)) {
        if (HWND control = GetDlgItem(page, int(record->id))) {
            // The up-down follows the same setting 387 as its edit, so the arrows cannot change a
            // margin that does not accept typing.
            EnableWindow(control, Setting(context, kEditable) == 1);
        }
    }
    return result;
}

LONG ctl_MarginUnitRadioProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                             const CTRLINFO* record, const void* extra) {
    // The shared handler goes first, so a switch of unit is already in the UI state when the
    // labels are written. A failure to write them replaces its result with 1.
    const LONG result = ctl_UnitRadioProc(context, message, wParam, lParam, record, extra);
    if (message == WM_COMMAND || message == PM_REFRESH) {
        return SetUnitTexts(context) ? result : 1;
    }
    return result;
}

namespace {

// The side picture of a control for the orientation of the page's
// settings; none when the orientation or its list is missing, or the list
// holds other orientations than the two.
BOOL SidePicture(HWND page, LONG controlId, WORD* iconId) {
    // Pairs each picture control with its two icons. Orientation 1 takes the first, any other
    // value the second.
    static constexpr struct {
        LONG control;
        WORD portrait, landscape;
    } kPictures[] = {{1661, 876, 900}, {1662, 882, 881}, {1663, 884, 883}, {1664, 880, 879}};
    SHEETCTX* sheet = wnd_GetSheetContext(page);
    DWORD orientation = 0;
    if (!sheet || !sheet->ui ||
        !item_GetNumber(kOrientation, sheet->working.devmode, sheet->working.devData,
                        &orientation)) {
        return FALSE;
    }
    OPTLIST* list = nullptr;
    if (opt_Acquire(page, ui_GetResourceModule(), sheet->ui->ddd, kOrientation, &list) != 0) {
        return FALSE;
    }
    // The list is needed only for its length, so it is released right after counting and before
    // any return. More than two orientations means two pictures per side cannot cover them, and no
    // picture is chosen.
    const LONG count = opt_GetCount(list);
    opt_Release(page, kOrientation);
    if (count > 2) {
        return FALSE;
    }
    for (const auto& p : kPictures) {
        if (p.control == controlId) {
            *iconId = orientation == 1 ? p.portrait : p.landscape;
            return TRUE;
        }
    }
    return FALSE;
}

} // namespace

LONG ctl_MarginSidePictureProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                               const CTRLINFO* record, const void* extra) {
    const LONG result = PassOn(context, message, wParam, lParam, record, extra);
    if (IsActivation(message, lParam)) {
        // SidePicture is the callback that picks the icon. A refresh and an activation are told
        // apart because the callee expects a different code for each.
        ctl_RefreshByCallback(pctx_GetWindow(context),
                              message == PM_REFRESH ? UI_MSG_REFRESH : UI_NOTIFY_ACTIVATE,
                              record->id, SidePicture);
    }
    return result;
}

LONG ctl_MarginDefaultsButtonProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                                  const CTRLINFO* record, const void* extra) {
    const LONG result = PassOn(context, message, wParam, lParam, record, extra);
    MarginDialog* state = StateOf(pctx_GetWindow(context));
    if (message == WM_COMMAND && state) {
        // Only the state changes here; the store is untouched until Apply, so cancelling the
        // dialog drops the reset. All papers of the list are affected, not just the selected one.
        state->reset = TRUE;
        for (DWORD i = 0; i < state->listCount; ++i) {
            for (int side = 0; side < 4; ++side) {
                state->list[i].quad[side] = state->defaults[side];
            }
        }
        // Every control shows the defaults.
        pctx_SetChangeInfo(context, 1, nullptr, record);
    }
    return result;
}

LONG page_MarginApplyHook(HWND page, UINT message, WPARAM wParam, LPARAM lParam, LONG pageIndex,
                          PAGECALL* call) {
    UISTATE* ui = wnd_GetUIState(page);
    MarginDialog* state = StateOf(page);
    PAGECTX* context = call ? call->context : nullptr;
    // Without a state, or without a page context, there is nothing to save and the message goes
    // straight to the common handling.
    if (ui && state && context) {
        const LONG host = ui_DetectPreferencesHost(page, ui->printerName, ui->kind);
        const BOOL userKey = host != UI_HOST_NO_MATCH;
        // The reset precedes the writes, so margins edited after the button was pressed are still
        // stored. It does not depend on setting 387: with fixed margins the reset is carried out
        // and nothing is written after it. A failure returns 1 before page_OnApply is reached.
        if (state->reset &&
            margin_ResetAll(ui->printer, ui->ddd, userKey, state->storeName) != MARGIN_OK) {
            return 1;
        }
        if (Setting(context, kEditable) == 1) {
            bool ok = true;
            if (userKey) {
                // Each paper is written on its own and the loop stops at the first failure, so
                // papers before that one are already stored.
                for (DWORD i = 0; ok && i < state->listCount; ++i) {
                    const MARGINREC shown = ToRecord(state->list[i].quad);
                    ok = margin_WriteUserValue(ui->printer, ui->ddd, state->list[i].paper, &shown,
                                               state->storeName,
                                               state->orientation) == MARGIN_OK;
                }
            } else {
                // Here the changes are made in memory and saved once at the end. A failure at the
                // third paper, for instance, leaves the first two unsaved as well. With an empty
                // list the save is skipped.
                MARGINARRAY* array = margin_LoadArray(ui->printer);
                ok = array != nullptr;
                for (DWORD i = 0; ok && i < state->listCount; ++i) {
                    const MARGINREC shown = ToRecord(state->list[i].quad);
                    ok = margin_SetInArray(state->list[i].paper, &shown, array,
                                           state->orientation) == MARGIN_OK;
                }
                ok = ok && (state->listCount == 0 ||
                            margin_SaveArray(ui->printer, array) == MARGIN_OK);
                margin_FreeArray(array);
            }
            // Setting 463 changes only after all writes have succeeded, so it cannot point at a
            // store that was filled halfway.
            if (!ok || !SetSetting(context, kPerUser, userKey ? 1 : 0)) {
                return 1;
            }
        }
    }
    // Has to come last: the page's handler frees the dialog state on PSN_APPLY, and the list would
    // be gone before it could be saved.
    return page_OnApply(page, message, wParam, lParam, pageIndex, call);
}

INT_PTR CALLBACK dlg_MarginDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    SLOTHANDLER handler = nullptr;
    DWORD slot = 0;
    // Returning 0 for a message without a handler leaves it to the dialog manager's default
    // processing.
    if (!page_LookupHandler(message, wParam, lParam, PAGE_CLASS_SUBSHEET, &handler, &slot)) {
        return 0;
    }
    // Puts the apply hook in slot 5 in place of the common handler, which the hook then calls
    // itself. Other slots keep the handler that was looked up.
    page_OverrideSlot(page_MarginApplyHook, 5, &handler, slot);
    return page_CallHandler(window, message, wParam, lParam, 28, PAGE_CLASS_SUBSHEET, handler);
}

// ---- The control set ---------------------------------------------------

namespace {

// Packs the setting id into the low word and 3 into the high word, so 1825 becomes 0x00030721.
// Code that reads such an entry must take the low word, as EditOf does.
#define SETTING(id) (DWORD(id) | (3u << 16))
constexpr DWORD kEditableSetting[] = {SETTING(387)};
constexpr DWORD kPaperSetting[] = {SETTING(1824)};
constexpr DWORD kLeft[] = {SETTING(1825)}, kRight[] = {SETTING(1826)}, kTop[] = {SETTING(1827)},
                kBottom[] = {SETTING(1828)};
#undef SETTING
constexpr LONG kNone = -3;
constexpr LISTFMT kValueList = {LIST_MODE_VALUES, 0, 0, 0, nullptr, nullptr, nullptr};
constexpr NUMFMT kMarginNumber = {1, 0};
// EDIT_LENGTH is the flag CheckTyped looks for before converting units, and the three events
// correspond to the three ways of leaving an edit that ctl_MarginEditProc handles.
constexpr EDITFMT kMarginFormat = {EDIT_NUMERIC | EDIT_FIXED_POINT | EDIT_LENGTH,
                                   5,
                                   nullptr,
                                   &kMarginNumber,
                                   EDIT_EVENT_KILLACTIVE | EDIT_EVENT_KILLFOCUS | EDIT_EVENT_OK,
                                   nullptr};
// The edit records pass the address of this pointer, not of the format itself, which is the level
// of indirection CheckTyped undoes.
constexpr const EDITFMT* kMarginEdit = &kMarginFormat;
constexpr SPINFMT kSpin = {0};
constexpr LONG kUnitIds[] = {1674, 1690};
constexpr RADIOGROUP kUnits = {2, kUnitIds};
constexpr STATICFMT kStateOnly = {3, kNone};
constexpr BUTTONACTION kDefaults = {3, nullptr};

// Kind 4 marks an edit and 9 an up-down. EditOf and BuddyOf search by these numbers, so they must
// match here and there.
#define EDIT(id, settings) \
    {id, 1, settings, 4, ctl_MarginEditProc, &kMarginEdit, CTL_ID_NONE, kNone, nullptr}
#define SPIN(id, settings) {id, 1, settings, 9, ctl_MarginSpinProc, &kSpin, CTL_ID_NONE, kNone, nullptr}
#define RANGE(id, settings) \
    {id, 1, settings, 10, ctl_RangeLabelProc, &kStateOnly, CTL_ID_NONE, kNone, nullptr}
// A unit label shows the state of its side's margin.
#define UNIT(id, settings) \
    {id, 1, settings, 10, ctl_UnitLabelProc, &kStateOnly, CTL_ID_NONE, kNone, nullptr}
// The picture controls have no setting; SidePicture goes by the control id alone, so a new id also
// needs a row in its table.
#define SIDE(id) {id, 0, nullptr, 0, ctl_MarginSidePictureProc, nullptr, CTL_ID_NONE, kNone, nullptr}

// The first record belongs to no control and brings in the page's own handler. Each side then has
// an edit, an up-down, a range label and a unit label that share one setting, so a change to it
// concerns all four.
constexpr CTRLINFO kMarginRecords[] = {
    {CTL_ID_NONE, 0, nullptr, 0, page_MarginDialogProc, nullptr, CTL_ID_NONE, kNone, nullptr},
    {1658, 1, kEditableSetting, 7, nullptr, nullptr, 1658, kNone, nullptr},
    {1361, 1, kPaperSetting, 2, ctl_MarginPaperListProc, &kValueList, 1660, kNone, nullptr},
    {1674, 0, nullptr, 5, ctl_MarginUnitRadioProc, &kUnits, CTL_ID_NONE, kNone, nullptr},
    {1690, 0, nullptr, 5, ctl_MarginUnitRadioProc, &kUnits, CTL_ID_NONE, kNone, nullptr},
    EDIT(1666, kLeft),
    SPIN(1667, kLeft),
    EDIT(1681, kRight),
    SPIN(1682, kRight),
    EDIT(1676, kTop),
    SPIN(1677, kTop),
    EDIT(1686, kBottom),
    SPIN(1687, kBottom),
    RANGE(1665, kLeft),
    RANGE(1680, kRight),
    RANGE(1675, kTop),
    RANGE(1685, kBottom),
    UNIT(1668, kLeft),
    UNIT(1678, kTop),
    UNIT(1683, kRight),
    UNIT(1688, kBottom),
    SIDE(1661),
    SIDE(1662),
    SIDE(1663),
    SIDE(1664),
    {1090, 0, nullptr, 6, ctl_MarginDefaultsButtonProc, &kDefaults, CTL_ID_NONE, kNone, nullptr},
};

constexpr DWORD kNoHelpPairs[] = {0, 0};

} // namespace

// The record count is computed from the array, so a control can be added to the table without
// changing anything here.
const PAGECTLS kCtls28 = {kMarginRecords, DWORD(sizeof kMarginRecords / sizeof kMarginRecords[0]),
                          0, kNoHelpPairs, nullptr, 0};
