// The main page's own handlers beside the favourites selector: the job
// details button and the job type's checks, the option buttons, the two
// summaries, the pictures and the lists that rebuild their cached values.
#include "ui/sheet/main_page.h"

#include <string>

#include "common/items/item.h"
#include "common/ddd/ddd_lists.h"
#include "ui/devmode/opt_list.h"
#include "ui/printer/smon.h"
#include "ui/sheet/actions.h"
#include "ui/sheet/dispatch.h"
#include "ui/sheet/kinds.h"
#include "ui/sheet/page_handlers.h"
#include "ui/sheet/summary.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"
#include "vast/bytes.h"

namespace {

// The WORD values up to kPassword2 are setting ids, read through Number and TextEmpty. kUserPaper
// and kJobTypeNoOutput are not ids but values: 256 of setting 8 and 5 of setting 334.
constexpr WORD kPaperSize = 8;
constexpr WORD kJobType = 334;
constexpr WORD kBoxNumber = 435;
constexpr WORD kUserId = 5129;
constexpr WORD kPassword = 5130, kPassword2 = 5159;
constexpr WORD kUserPaper = 256;
constexpr DWORD kJobTypeNoOutput = 5;
constexpr LONG kCaption = UI_SHEET_CAPTION;
constexpr LONG kNoUserId = 4728, kNoBoxNumber = 4726, kNoUserIdSecure = 4727;
constexpr LONG kNeedsSettings = 701, kSettingLine = 706, kNotEntered = 740;
constexpr LONG kCustomPaperButton = 1816;
constexpr WORD kMakerBitmap = 40;
constexpr DWORD kOutputRoom = 256;

constexpr auto& Code = pctx_NotifyCode;

constexpr auto& Kind = pctx_CallKindHandler;

// A page without a UI state answers false, so callers need no null check of their own before
// asking.
bool Flag(PAGECTX* context, DWORD flag) {
    const UISTATE* ui = pctx_GetUIState(context);
    return ui && uis_HasModelFlag(ui->caps, flag);
}

// A setting that cannot be read gives 0, the same as a stored 0. The comparisons with 256 and 5
// below therefore fail for an unreadable setting, and the page is treated as an ordinary case.
DWORD Number(PAGECTX* context, WORD id) {
    BYTE* devmode = nullptr;
    BYTE* devData = nullptr;
    DWORD value = 0;
    return pctx_GetSettingPair(context, &devmode, &devData) &&
                   item_GetNumber(id, devmode, devData, &value)
               ? value
               : 0;
}

// A text setting is empty when its value is a text whose first character
// is 0.
bool TextEmpty(PAGECTX* context, WORD id) {
    BYTE* devmode = nullptr;
    BYTE* devData = nullptr;
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    // A setting that cannot be read counts as not empty, so main_CheckJobType never asks the user
    // for a value the page could not read.
    if (!pctx_GetSettingPair(context, &devmode, &devData) ||
        item_GetValue(id, devmode, devData, &type, &size, &value) != ITEM_OK) {
        return false;
    }
    // A string setting with a null pointer is empty too; a setting of another type is not,
    // whatever its value.
    return type == ITEMTYPE_STRING && (!value || reinterpret_cast<LPCWSTR>(value)[0] == 0);
}

// The flag is kept in the UI state, not the page. While it is set, the PSN_KILLACTIVE branch of
// ctl_JobDetailsButtonProc skips the job type check.
void SetEditFocusIfFlagged(PAGECTX* context) {
    if (Flag(context, PAGE_CAP_EDIT_FOCUS)) {
        uis_SetEditFocusFlag(pctx_GetUIState(context), 1);
    }
}

// The details dialog of the job type now chosen; null when it has none
// (a normal job).
const BUTTONACTION* JobDetailsOf(PAGECTX* context, const BUTTONACTION* actions) {
    const DWORD type = Number(context, kJobType);
    // The bound is tested before the table is indexed. With the main page's table, type 3 gives
    // the box number dialog, while type 0, whose entry has null data, gives null; an unreadable
    // job type reads as 0 and ends there too.
    return actions && type < MAIN_JOB_TYPES && actions[type].data ? &actions[type] : nullptr;
}

// The job type's details dialog; 0 when the job type has none.
LONG OpenJobDetails(PAGECTX* context, const CTRLINFO* record, const BUTTONACTION* actions) {
    const BUTTONACTION* details = JobDetailsOf(context, actions);
    return details ? ctl_RunButtonAction(context, record, details) : 0;
}

// The name of the setting's driver-data record; empty when it has none.
std::u16string SettingName(DDDSET* set, WORD id, WORD* count = nullptr) {
    BYTE type = 0;
    WORD options = 0;
    LPCWSTR name = nullptr;
    DDDREC* record = nullptr;
    // On failure the caller's count is left untouched, so it must be set beforehand;
    // main_CheckJobType starts it at 0.
    if (!ddd_GetItemInfo(set, id, &type, &options, &name, &record, nullptr)) {
        return {};
    }
    // The name is copied before the record that came with it is released, so the result does not
    // depend on the record's lifetime.
    std::u16string out = name ? name : u"";
    ddd_ReleaseRecord(record);
    if (count) {
        *count = options;
    }
    return out;
}

// With a text, the box shows that text instead of string id. The id is returned either way, so a
// caller can hand it on as a nonzero "something is missing" answer.
LONG Warn(PAGECTX* context, LONG id, LPCWSTR text = nullptr) {
    ui_MessageBoxRes(pctx_GetWindow(context), kCaption, nullptr, MB_OK | MB_ICONWARNING,
                     text ? UI_NO_STRING : id, text);
    return id;
}

bool Clicked(UINT message, WPARAM wParam) {
    return message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED;
}

// The settings as they were before "User Defined Size" was chosen, kept
// on the page while its size dialog is pending: a cancelled size dialog
// puts them back, so no user paper and no size fields stay behind.
constexpr WCHAR kBeforeUserPaper[] = u"VastSettingsBeforeUserPaper";

// RemovePropW returns the pointer and detaches it in one step, so the caller becomes the owner and
// no later call can find the same block and free it again.
SETTINGSET* TakeBeforeUserPaper(HWND page) {
    return static_cast<SETTINGSET*>(RemovePropW(page, kBeforeUserPaper));
}

void DropBeforeUserPaper(HWND page) {
    if (SETTINGSET* kept = TakeBeforeUserPaper(page)) {
        ss_Free(kept);
        GlobalFree(kept);
    }
}

// Keeps the sheet's settings before a choice in the paper list that may
// become the user paper.
void KeepBeforeUserPaper(HWND page) {
    SHEETCTX* sheet = wnd_GetSheetContext(page);
    // The property holds one pointer. An older copy has to be freed first, because SetPropW would
    // overwrite it and leave nothing to free it by.
    DropBeforeUserPaper(page);
    if (!sheet || !ss_IsValid(&sheet->working)) {
        return;
    }
    auto* kept = static_cast<SETTINGSET*>(GlobalAlloc(GPTR, sizeof(SETTINGSET)));
    if (!kept) {
        return;
    }
    // Once SetPropW succeeds the window property owns the copy. If either step fails the copy is
    // freed at once, and a later cancel finds nothing to restore, so the user paper stays chosen.
    if (!ss_Copy(kept, &sheet->working) || !SetPropW(page, kBeforeUserPaper, kept)) {
        ss_Free(kept);
        GlobalFree(kept);
    }
}

// After the user paper's size dialog: a cancelled dialog restores the
// settings kept before the user paper was chosen, and the page shows them.
void RestoreBeforeUserPaper(PAGECTX* context, HWND page, LONG answer) {
    // The copy is taken off the page whatever the answer was, so each path through this function
    // ends by freeing it.
    SETTINGSET* kept = TakeBeforeUserPaper(page);
    SHEETCTX* sheet = wnd_GetSheetContext(page);
    // Only a real IDCANCEL with the paper still at 256 restores. The answer 0, given when the page
    // has no button to run, leaves the settings alone.
    if (kept && sheet && answer == IDCANCEL && Number(context, kPaperSize) == kUserPaper &&
        ss_Copy(&sheet->working, kept)) {
        // The context holds its own pointers to the two setting blocks. They are set again from
        // the restored working set before the page is activated, so that the controls read the
        // restored values.
        context->devmode = sheet->working.devmode;
        context->devData = sheet->working.devData;
        const LONG index = pctx_GetPageIndex(context);
        if (PAGECTLS* set = page_GetControlSet(page, index)) {
            // An activation notice is replayed by hand: the controls run their PSN_SETACTIVE work
            // again and show the restored settings, although the page was never left.
            page_Activate(context, page, WM_NOTIFY, PSN_SETACTIVE, 0, set->controls, set->count);
        }
    }
    if (kept) {
        ss_Free(kept);
        GlobalFree(kept);
    }
}

} // namespace

// Returns 0 when nothing is missing, otherwise the id of the warning already shown. For example,
// job type 3 with an empty box number shows and returns 4726. Types without a case here, such as
// 4, pass unchecked.
LONG main_CheckJobType(PAGECTX* context) {
    DDDSET* set = pctx_GetDddSet(context);
    if (!set) {
        return 0;
    }
    switch (Number(context, kJobType)) {
    case 2:
        return TextEmpty(context, kUserId) ? Warn(context, kNoUserId) : 0;
    case 3:
        return TextEmpty(context, kBoxNumber) ? Warn(context, kNoBoxNumber) : 0;
    case 1: {
        // The user id is asked for before the password, so at most one warning appears per check
        // even when both are empty.
        if (TextEmpty(context, kUserId)) {
            return Warn(context, kNoUserIdSecure);
        }
        const WORD password = Flag(context, MAIN_CAP_PASSWORD2) ? kPassword2 : kPassword;
        WORD count = 0;
        const std::u16string passwordName = SettingName(set, password, &count);
        // The count is 0 when the driver data has no record for this password setting or the
        // record has no options. The password is not demanded then.
        if (count == 0 || !TextEmpty(context, password)) {
            return 0;
        }
        const std::u16string jobName = SettingName(set, kJobType);
        const DDDQVALUE value = ddd_NumberValue(Number(context, kJobType));
        LPWSTR valueName = nullptr;
        ddd_GetItemName(set->main, set->chained, kJobType, &value, &valueName);
        WCHAR notEntered[128] = {};
        LoadStringW(ui_GetResourceModule(), kNotEntered, notEntered, 128);
        // The message is built in two stages: this line joins the password's name with the "not
        // entered" text, and the finished line becomes the third argument of string 701, after the
        // job type's name and its value's name.
        const UIFMTARG lineArgs[] = {UIFMTARG(passwordName.c_str()), UIFMTARG(notEntered)};
        LPWSTR line = nullptr;
        LPWSTR text = nullptr;
        if (ui_LoadFormat(kSettingLine, &line, lineArgs, 2)) {
            const UIFMTARG args[] = {UIFMTARG(jobName.c_str()),
                                     UIFMTARG(valueName ? valueName : u""), UIFMTARG(line)};
            ui_LoadFormatEx(ui_GetResourceModule(), kNeedsSettings, 1024, &text, args, 3);
        }
        // The text passed is never null, because a null would make Warn show string 701 itself
        // with its arguments not filled in.
        Warn(context, kNeedsSettings, text ? text : u"");
        // GlobalFree accepts null, so these calls also serve the paths where a format or name
        // lookup left its pointer unset.
        GlobalFree(text);
        GlobalFree(line);
        GlobalFree(valueName);
        return kNeedsSettings;
    }
    default:
        return 0;
    }
}

void main_UpdateStatusPicture(HWND page) {
    UISTATE* ui = page ? wnd_GetUIState(page) : nullptr;
    BYTE* devmode = nullptr;
    BYTE* devData = nullptr;
    HWND picture = page ? GetDlgItem(page, MAIN_ID_STATUS) : nullptr;
    // When any of these is missing, the picture keeps its present visibility; it is not hidden.
    if (!ui || !picture || !wnd_GetSettingPair(page, &devmode, &devData)) {
        return;
    }
    // The printer is queried only after the local conditions hold, so a page with the web flag
    // hides the picture without asking the printer.
    bool shown = smon_IsEnabled(ui->ddd, devmode, devData) &&
                 !uis_HasModelFlag(ui->caps, PAGE_CAP_WEB_PAGE);
    if (shown) {
        BYTE* data = nullptr;
        DWORD size = 0;
        // The answer must hold at least two bytes, read as a little-endian 16-bit number equal to
        // 1: bytes 01 00 show the picture, while 00 00, or a single byte, hides it.
        shown = smon_QueryValue(ui->printer, &data, &size, u"BidiLink") == SMON_QUERY_OK &&
                data && size >= 2 && vast::load_le16(data) == 1;
        GlobalFree(data);
    }
    ShowWindow(picture, shown ? SW_SHOW : SW_HIDE);
}

LONG ctl_JobDetailsButtonProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                              const CTRLINFO* record, const void* extra) {
    const auto* actions = static_cast<const BUTTONACTION*>(extra);
    if (!context || !record || !actions) {
        return 0;
    }
    if (Clicked(message, wParam)) {
        OpenJobDetails(context, record, actions);
        return 0;
    }
    const UINT code = Code(message, lParam);
    if (code == UINT(PSN_KILLACTIVE)) {
        // A sub-dialog about to open (a button's action running) checks
        // the page's values, but the page is not left.
        if (pctx_GetAction(context) > 0) {
            return 0;
        }
        DWORD focus = 0;
        uis_GetEditFocusFlag(pctx_GetUIState(context), &focus);
        // main_CheckJobType stands last because it can put up a message box; the flag tests must
        // rule it out first. When it finds something missing, the details dialog opens and the
        // page stays, whatever the user does in that dialog.
        if (Flag(context, PAGE_CAP_EDIT_FOCUS) && !focus && main_CheckJobType(context)) {
            OpenJobDetails(context, record, actions);
            return 1; // the page stays
        }
        return 0;
    }
    // The button's state follows its pseudo setting; a job type without
    // details leaves it nothing to open.
    ctl_ButtonProc(context, message, wParam, lParam, record, &actions[0]);
    // This must come after ctl_ButtonProc, which sets the button's state from its pseudo setting
    // and could otherwise enable it again.
    if ((message == PM_REFRESH || code == UINT(PSN_SETACTIVE)) && !JobDetailsOf(context, actions)) {
        EnableWindow(GetDlgItem(pctx_GetWindow(context), record->id), FALSE);
    }
    // The page shown again as a dialog it opened closes opens nothing.
    if (pctx_GetAction(context) > 0) {
        return 0;
    }
    if (code == UINT(PSN_SETACTIVE)) {
        const DWORD type = Number(context, kJobType);
        DDDSET* set = pctx_GetDddSet(context);
        // Only types 1 and 2 open their dialog on activation, and only while the user id is empty.
        // An empty box number of type 3 is left to the check made on leaving the page.
        if ((type == 1 || type == 2) && TextEmpty(context, kUserId) && set &&
            item_IsAttrSet(kJobType, set->modelSettings)) {
            OpenJobDetails(context, record, actions);
        }
    } else if (message == PM_REFRESH && Flag(context, MAIN_CAP_JOB_REFRESH) &&
               pctx_IsChangedNow(context, message, lParam, kJobType)) {
        OpenJobDetails(context, record, actions);
    }
    return 0;
}

LONG ctl_EditFocusButtonProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                             const CTRLINFO* record, const void* extra) {
    if (Clicked(message, wParam)) {
        // The flag is set before the shared handler acts on the click, so it is already in place
        // if the button's action makes the page check its values.
        SetEditFocusIfFlagged(context);
    }
    const LONG result = Kind(context, message, wParam, lParam, record, extra);
    // The page tables attach this handler to more than one button, so the id is tested. The
    // disabling follows the shared handler so that its own state update does not undo it.
    if (record && record->id == MAIN_ID_COLOUR_BUTTON &&
        (message == PM_REFRESH || Code(message, lParam) == UINT(PSN_SETACTIVE)) &&
        Number(context, kJobType) == kJobTypeNoOutput) {
        EnableWindow(GetDlgItem(pctx_GetWindow(context), record->id), FALSE);
    }
    return result;
}

LONG ctl_SourcesTextProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                         const CTRLINFO* record, const void*) {
    HWND page = pctx_GetWindow(context);
    if (!page || !record) {
        return 0;
    }
    if (Code(message, lParam) == UINT(PSN_SETACTIVE)) {
        // The paper list's cached values are rebuilt before the summary is written, and only on
        // activation; a refresh just writes the summary again.
        opt_RebuildCachedList(context, kPaperSize);
        sum_ShowPaperSources(context);
    } else if (message == PM_REFRESH) {
        sum_ShowPaperSources(context);
    } else if (message == WM_COMMAND && HIWORD(wParam) == EN_SETFOCUS) {
        // A text to read, not to stop in: the focus moves on.
        if (HWND next = GetNextDlgTabItem(page, GetDlgItem(page, record->id), FALSE)) {
            SetFocus(next);
        }
    }
    return 0;
}

LONG ctl_OutputTextProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                        const CTRLINFO* record, const void*) {
    HWND page = pctx_GetWindow(context);
    if (!page || !record) {
        return 0;
    }
    if (message == PM_REFRESH || Code(message, lParam) == UINT(PSN_SETACTIVE)) {
        WCHAR text[kOutputRoom] = {};
        // If no text can be made, the control keeps what it showed before.
        if (sum_OutputText(context, text, kOutputRoom)) {
            SetDlgItemTextW(page, record->id, text);
        }
        // Job type 5 greys both the summary and its label; other types enable them.
        const BOOL enable = Number(context, kJobType) != kJobTypeNoOutput;
        EnableWindow(GetDlgItem(page, record->id), enable);
        EnableWindow(GetDlgItem(page, MAIN_ID_OUTPUT_LABEL), enable);
    } else if (message == WM_COMMAND && HIWORD(wParam) == EN_SETFOCUS) {
        // Focus is sent on to the colour button. A page without that button leaves the focus where
        // it is.
        if (HWND button = GetDlgItem(page, MAIN_ID_COLOUR_BUTTON)) {
            SetFocus(button);
        }
    }
    return 0;
}

LONG ctl_MakerPictureProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                          const CTRLINFO* record, const void* extra) {
    HWND page = pctx_GetWindow(context);
    DDDSET* set = pctx_GetDddSet(context);
    if (page && set && record && message == WM_INITDIALOG) {
        WORD width = 0, height = 0;
        DDDREC* image = nullptr;
        // The control takes the bitmap's size before the message falls through to the shared
        // handler below. The zero position is ignored because of SWP_NOMOVE.
        if (ddd_GetBitmapById(set, kMakerBitmap, &width, &height, &image)) {
            SetWindowPos(GetDlgItem(page, record->id), nullptr, 0, 0, width, height,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        ddd_ReleaseRecord(image);
    } else if (page && record && message == WM_COMMAND && HIWORD(wParam) == STN_CLICKED) {
        // The maker's web address of the data file.
        static constexpr OPENACTION kAddress = {-3};
        // Both objects are static because kOpen stores the address of kAddress, which a constexpr
        // object may do only for static storage.
        static constexpr BUTTONACTION kOpen = {10, &kAddress};
        ctl_RunButtonAction(context, record, &kOpen);
        return 0;
    }
    return Kind(context, message, wParam, lParam, record, extra);
}

LONG ctl_SettingsPictureProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                             const CTRLINFO* record, const void* extra) {
    HWND page = pctx_GetWindow(context);
    UISTATE* ui = pctx_GetUIState(context);
    if (page && record && message == WM_INITDIALOG) {
        // The printer's picture keeps its left-to-right layout.
        HWND control = GetDlgItem(page, record->id);
        // Only the right-to-left layout bit is cleared; the control's other extended styles are
        // written back as they were.
        SetWindowLongW(control, GWL_EXSTYLE,
                       LONG(DWORD(GetWindowLongW(control, GWL_EXSTYLE)) & ~WS_EX_LAYOUTRTL));
    } else if (page && ui && message == WM_COMMAND && HIWORD(wParam) == STN_CLICKED) {
        BYTE* devmode = nullptr;
        BYTE* devData = nullptr;
        // The click is used up even when monitoring is disabled for these settings, so it never
        // reaches the shared handler.
        if (pctx_GetSettingPair(context, &devmode, &devData) &&
            smon_IsEnabled(pctx_GetDddSet(context), devmode, devData)) {
            smon_Launch(ui->printer, page, TRUE);
        }
        return 0;
    }
    return Kind(context, message, wParam, lParam, record, extra);
}

LONG ctl_StatusPictureProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                           const CTRLINFO* record, const void* extra) {
    HWND page = pctx_GetWindow(context);
    if (!page) {
        return 0;
    }
    const UINT code = Code(message, lParam);
    if (code == UINT(PSN_SETACTIVE)) {
        main_UpdateStatusPicture(page);
        // With the web flag main_UpdateStatusPicture hides the picture in any case, so no timer is
        // started. Starting it again on a later activation replaces the timer of the same id
        // rather than adding one.
        if (!Flag(context, PAGE_CAP_WEB_PAGE)) {
            SetTimer(page, MAIN_TIMER_STATUS, MAIN_STATUS_PERIOD, nullptr);
        }
    } else if (message == PM_REFRESH) {
        main_UpdateStatusPicture(page);
    } else if (code == UINT(PSN_KILLACTIVE) || message == WM_DESTROY) {
        KillTimer(page, MAIN_TIMER_STATUS);
    } else if (message == WM_COMMAND && HIWORD(wParam) == STN_CLICKED) {
        // A click does the same as one on the settings picture, so the launch rules live in one
        // place.
        return ctl_SettingsPictureProc(context, message, wParam, lParam, record, extra);
    }
    return Kind(context, message, wParam, lParam, record, extra);
}

// Choosing the user paper takes several messages: WM_COMMAND keeps the old settings and changes
// the paper, PM_REFRESH sees the change and posts PM_CONTROL3, and that runs the size dialog and
// restores or drops the kept copy.
LONG ctl_PaperSizeComboProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                            const CTRLINFO* record, const void* extra) {
    HWND page = pctx_GetWindow(context);
    if (!page || !record) {
        return 0;
    }
    if (message == PM_CONTROL3) {
        // The user-defined paper was chosen: the custom paper button's
        // action of this page.
        const LONG index = pctx_GetPageIndex(context);
        const LONG count = page_GetControlCount(page, index);
        const CTRLINFO* button = count > 0 ? ctl_FindById(page_GetControls(page, index),
                                                          DWORD(count), kCustomPaperButton)
                                           : nullptr;
        const LONG answer =
            button && button->extra
                ? ctl_RunButtonAction(context, button,
                                      static_cast<const BUTTONACTION*>(button->extra))
                : 0;
        RestoreBeforeUserPaper(context, page, answer);
        return answer;
    }
    // If the paper is already 256 no copy is taken, since it would hold the user paper itself and
    // a cancel could not get back to the earlier one.
    const bool choosing = message == WM_COMMAND && LOWORD(wParam) == record->id &&
                          Number(context, kPaperSize) != kUserPaper;
    if (choosing) {
        KeepBeforeUserPaper(page);
    }
    const LONG result = ctl_CachedListProc(context, message, wParam, lParam, record, extra);
    // The list handler may have changed the paper, so it is read again. Going from 9 to 256 keeps
    // the copy for the dialog; going from 9 to 11, or a list notification that changes nothing,
    // drops it.
    if (choosing && Number(context, kPaperSize) != kUserPaper) {
        DropBeforeUserPaper(page); // another paper: no size dialog follows
    }
    if (message == PM_REFRESH && pctx_IsChangedNow(context, message, lParam, kPaperSize) &&
        Number(context, kPaperSize) == kUserPaper) {
        // The message is posted, not sent, so the refresh in progress finishes before the size
        // dialog opens.
        PostMessageW(page, PM_CONTROL3, WPARAM(record->id), 0);
    }
    if (message == WM_DESTROY) {
        // A copy still waiting for its dialog belongs to the window property, and Windows does not
        // free the memory behind a property, so it is released here.
        DropBeforeUserPaper(page);
    }
    return result;
}

LONG ctl_CachedListProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                        const CTRLINFO* record, const void* extra) {
    HWND page = pctx_GetWindow(context);
    if (page && record && Code(message, lParam) == UINT(PSN_SETACTIVE)) {
        // An id of 0 means there is no setting to rebuild for. The rebuild comes before the shared
        // handler so that activation works with the new values.
        if (const WORD id = ctl_GetCurItemId(page, record)) {
            opt_RebuildCachedList(context, id);
        }
    }
    return Kind(context, message, wParam, lParam, record, extra);
}

LONG ctl_ValueStatesListProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                             const CTRLINFO* record, const void* extra) {
    const LONG result = Kind(context, message, wParam, lParam, record, extra);
    if (message == PM_REFRESH) {
        // The states are updated after the shared handler has dealt with the refresh, so they are
        // applied to the list as that handler leaves it.
        ctl_UpdateListStates(context, record);
    }
    return result;
}
