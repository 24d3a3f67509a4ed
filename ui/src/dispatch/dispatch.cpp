// Page message dispatch: every dialog procedure of the interface library
// looks its message up here (a routing slot from MsgSlotTable, a handler
// from the page class's SlotHandlerTable), may replace single slot
// handlers, and calls the handler with a fresh page context and the page's
// control records. The handlers here carry a page through its life: set-up,
// activation, kill-active, apply, reset and destroy.
//
// Decisions taken where the flow leaves a choice:
// - A failure in the sheet-wide part of an apply (a setting that cannot be
//   read, a consistency step that fails, a commit that fails) ends that part
//   without reporting CPSUI_OK; the page's own part (PSN_APPLY to its
//   controls, releasing its caches) still runs, so nothing is left held.
// - The re-activation after a refused kill-active tells the controls
//   PSN_SETACTIVE (the code passed only keeps the unit in force).
// - A page released at PSN_RESET is marked for rebuild as after an apply,
//   so a page shown again never works on released records.
#include <atomic>
#include <cstdint>
#include <cstring>

#include "common/ddd/cst.h"
#include "common/items/ddd_item.h"
#include "common/items/item.h"
#include "common/printer/usr.h"
#include "olq.h"
#include "ui/devmode/dm_paper.h"
#include "ui/sheet/dispatch.h"
#include "ui/sheet/sheet_ctx.h"
#include "ui/sheet/tips.h"
#include "ui/sheet/warnings.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"

namespace {

constexpr DWORD kIcmNone = 1, kIcmSystem = 2; // DMICMMETHOD_NONE, _SYSTEM
// The frame of the notice that lists settings the first display corrected.
constexpr LONG kSettingsChangedString = 711;

// One row maps a message to a routing slot. The code field counts only for WM_NOTIFY rows; other
// rows carry 0 and page_FindSlot never looks at it. The slot is an index into the handler table of
// each page class, so a renumbered slot has to move in all three tables at once.
struct MSGSLOT {
    WORD message;
    SHORT code;
    WORD slot;
};

// Ended by the row with message 0.
const MSGSLOT MsgSlotTable[] = {
    {WM_COMMAND, 0, 0},         {WM_INITDIALOG, 0, 1},       {WM_NOTIFY, -200, 2},
    {WM_NOTIFY, -201, 3},       {WM_NOTIFY, -203, 4},        {WM_NOTIFY, -202, 5},
    {WM_NOTIFY, -205, 6},       {WM_NOTIFY, -551, 7},        {WM_NOTIFY, -208, 8},
    {WM_VSCROLL, 0, 9},         {WM_HSCROLL, 0, 10},         {WM_HELP, 0, 11},
    {WM_CONTEXTMENU, 0, 12},    {WM_MEASUREITEM, 0, 13},     {WM_DRAWITEM, 0, 14},
    {WM_ERASEBKGND, 0, 15},     {WM_VKEYTOITEM, 0, 16},      {WM_QUERYNEWPALETTE, 0, 17},
    {WM_PALETTECHANGED, 0, 18}, {WM_PAINT, 0, 19},           {WM_MOUSEMOVE, 0, 20},
    {WM_DESTROY, 0, 21},        {PM_QUERYINDEX, 0, 22},      {PM_CONTROL1, 0, 23},
    {PM_CONTROL2, 0, 24},       {PM_SHOWWARNINGS, 0, 25},    {PM_CYCLEVALUE, 0, 26},
    {PM_CONTROL3, 0, 27},       {WM_CTLCOLOR, 0, 28},        {WM_CTLCOLORSTATIC, 0, 29},
    {WM_CTLCOLORLISTBOX, 0, 30}, {0, 0, 0},
};

// Pastes the page_ prefix on, so S(OnApply) becomes page_OnApply and the three tables stay
// readable as slot lists.
#define S(name) page_##name
// Handlers for a tab page, indexed by the slot from MsgSlotTable, so position is meaning: the
// entry at index 5 answers PSN_APPLY (-202) because that row carries slot 5. A null entry means
// the class leaves the message to the default processing; page_CallHandler answers 0 for it.
const SLOTHANDLER SlotHandlerTab[PAGE_SLOT_COUNT] = {
    S(OnCommand), S(OnInitDialog), S(OnSetActive), S(OnKillActive), S(OnReset), S(OnApply),
    S(OnHelp), nullptr, S(OnWizFinish), S(RouteToControl), S(RouteToControl), S(OnHelp), S(OnHelp),
    S(OnMeasureItem), S(RouteToControl), nullptr, S(RouteToControl), S(BroadcastPaint),
    S(BroadcastPaint), S(BroadcastPaint), nullptr, S(OnDestroy), S(QueryIndex),
    S(RouteToControl), S(RouteToControl), S(ShowPendingWarnings), S(OnCycleValue),
    S(RouteToControl), S(OnCtlColor), S(OnCtlColor), S(OnCtlColor), nullptr,
};
// Differs from the tab table in three slots: WM_COMMAND is routed without the IDCANCEL exception
// of page_OnCommand, set-up goes to page_OnInitSubPage, and slot 21 (WM_DESTROY) is empty.
const SLOTHANDLER SlotHandlerSub[PAGE_SLOT_COUNT] = {
    S(RouteToControl), S(OnInitSubPage), S(OnSetActive), S(OnKillActive), S(OnReset), S(OnApply),
    S(OnHelp), nullptr, S(OnWizFinish), S(RouteToControl), S(RouteToControl), S(OnHelp), S(OnHelp),
    S(OnMeasureItem), S(RouteToControl), nullptr, S(RouteToControl), S(BroadcastPaint),
    S(BroadcastPaint), S(BroadcastPaint), nullptr, nullptr, S(QueryIndex),
    S(RouteToControl), S(RouteToControl), S(ShowPendingWarnings), S(OnCycleValue),
    S(RouteToControl), S(OnCtlColor), S(OnCtlColor), S(OnCtlColor), nullptr,
};
// Matches the subsheet table except for slot 1, since a modal dialog receives its sheet context
// directly in lParam. Slot 21 is empty here too, but page_RunModalDialogProc puts page_OnDestroy
// in its place.
const SLOTHANDLER SlotHandlerModal[PAGE_SLOT_COUNT] = {
    S(RouteToControl), S(OnInitModal), S(OnSetActive), S(OnKillActive), S(OnReset), S(OnApply),
    S(OnHelp), nullptr, S(OnWizFinish), S(RouteToControl), S(RouteToControl), S(OnHelp), S(OnHelp),
    S(OnMeasureItem), S(RouteToControl), nullptr, S(RouteToControl), S(BroadcastPaint),
    S(BroadcastPaint), S(BroadcastPaint), nullptr, nullptr, S(QueryIndex),
    S(RouteToControl), S(RouteToControl), S(ShowPendingWarnings), S(OnCycleValue),
    S(RouteToControl), S(OnCtlColor), S(OnCtlColor), S(OnCtlColor), nullptr,
};
#undef S

// An unknown page class yields null, which page_LookupHandler turns into "not handled".
const SLOTHANDLER* TableOf(DWORD pageClass) {
    switch (pageClass) {
    case PAGE_CLASS_TAB: return SlotHandlerTab;
    case PAGE_CLASS_SUBSHEET: return SlotHandlerSub;
    case PAGE_CLASS_MODAL: return SlotHandlerModal;
    default: return nullptr;
    }
}

// A notification record for a broadcast: the one given (a PSN_* record),
// with its code forced.
PSHNOTIFY Notification(HWND page, LPARAM lParam, UINT code) {
    PSHNOTIFY notify = {};
    if (lParam) {
        // The whole PSHNOTIFY is copied, so lParam has to point at one; a bare NMHDR would be too
        // short. Working on a copy also leaves the sender's record untouched when the code is
        // forced below.
        notify = *reinterpret_cast<const PSHNOTIFY*>(lParam);
    }
    // A record built from nothing still names a sender: the page's parent, which for a property
    // page is the sheet window.
    notify.hdr.hwndFrom = notify.hdr.hwndFrom ? notify.hdr.hwndFrom : GetParent(page);
    notify.hdr.code = code;
    return notify;
}

// The record a routed message is for: the page's, else a common button.
const CTRLINFO* FindRouted(const PAGECALL* call, LONG id) {
    // The page's own records are searched first, so a page can give a common button's id its own
    // behaviour.
    const CTRLINFO* record = ctl_FindById(call->controls, call->count, id);
    return record ? record : ctl_FindById(ctl_GetCommonButtons(), CTL_COMMON_COUNT, id);
}

// Runs one control record. The record's own handler takes precedence over the handler of its kind,
// and the kind handler then runs only if the own handler forwards to it through
// pctx_CallKindHandler. A record with neither answers 0.
LONG CallRecord(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                const CTRLINFO* record) {
    CTRLHANDLER kind = ctl_FindKindHandler(record->kind);
    // Stored before the call because pctx_CallKindHandler reads it from the context. It is
    // overwritten for each record, so it is only meaningful while that record's handler runs.
    context->kindHandler = kind;
    CTRLHANDLER handler = record->handler ? record->handler : kind;
    if (!handler) {
        return 0;
    }
    context->message = message;
    return handler(context, message, wParam, lParam, record, record->extra);
}

// Reads a number item; its type comes back for a write of the same width.
bool ReadNumber(SHEETCTX* sheet, WORD id, DWORD* value, WORD* type = nullptr) {
    WORD t = 0;
    DWORD size = 0;
    ULONG_PTR v = 0;
    // A string item is refused, as its value is a pointer that would be cut down to a meaningless
    // DWORD. On failure neither output is written, so a default the caller put there survives.
    if (item_GetValue(id, sheet->working.devmode, sheet->working.devData, &t, &size, &v) !=
            ITEM_OK ||
        t == ITEMTYPE_STRING) {
        return false;
    }
    *value = DWORD(item_ReadByTypeUnsigned(t, &v));
    if (type) {
        *type = t;
    }
    return true;
}

// The type has to fit the item's stored width; callers pass either a fixed type or the one
// ReadNumber handed back.
bool WriteNumber(SHEETCTX* sheet, WORD id, WORD type, DWORD value) {
    return item_SetByType(sheet->working.devmode, sheet->working.devData, id, type, value) ==
           ITEM_OK;
}

// Tells the common property sheet UI that the result is CPSUI_OK, naming the first page handle as
// the page it applies to. Without pages the handle is null, and without the callback nothing is
// reported.
void ReportOk(UISTATE* ui) {
    if (ui->pfnComPropSheet) {
        const HANDLE first = ui->pageHandles && ui->pageCount ? ui->pageHandles[0] : nullptr;
        ui->pfnComPropSheet(ui->hComPropSheet, CPSFUNC_SET_RESULT, reinterpret_cast<LPARAM>(first),
                            CPSUI_OK);
    }
}

// Removes the SelPosition value under the user's Favorite key for this printer. It is best effort:
// a missing key or value is ignored and does not stop the apply.
void DeleteSelPosition(UISTATE* ui) {
    WCHAR path[USR_KEY_CHARS];
    HKEY key = nullptr;
    if (usr_GetKeyPath(ui->printer, ui->ddd, path, u"Favorite", FALSE) &&
        RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        RegDeleteValueW(key, u"SelPosition");
        RegCloseKey(key);
    }
}

// The sheet-wide part of an apply on a tab: 1 done, 0 failed, 2 the
// marking settings conflict (the page stays).
LONG ApplySheet(SHEETCTX* sheet, HWND page, const PSHNOTIFY* notify) {
    UISTATE* ui = sheet->ui;
    DWORD marking = 0;
    // Item 1339 is the switch for the marking check; at 0 the check is skipped altogether. An
    // unreadable item ends the sheet-wide part before anything has been changed.
    if (!ReadNumber(sheet, 1339, &marking)) {
        return 0;
    }
    // The conflict test comes before the stored position is deleted and the settings are
    // normalized, so a refused apply leaves both as they were.
    if (marking && sheet_CheckSecureMarking(sheet, page) == 2) {
        return 2;
    }
    DeleteSelPosition(ui);
    if (!sheet_NormalizeSettings(sheet)) {
        return 0;
    }
    ui->applied = 1;
    ReportOk(ui);
    // lParam 0: the Apply button, which keeps the sheet open over the
    // settings now applied.
    if (!notify || notify->lParam == 0) {
        // Reached for the Apply button and also when there is no notification record at all. With
        // OK, lParam is nonzero and this commit is skipped.
        if (!sheet_CommitSettings(sheet)) {
            return 0;
        }
        ui->applied = 1;
    }
    return 1;
}

// Common set-up for all three page classes. It ties the window to its sheet, completes the context
// that was made before that tie existed, shows the initial warnings' state, and creates and
// initialises the controls. Without a sheet or its UI state it stops before touching the window.
LONG Setup(HWND page, LONG pageIndex, PAGECALL* call, SHEETCTX* sheet) {
    if (!sheet || !sheet->ui) {
        return 0;
    }
    // This has to come before everything else here: the sheet context is looked up from the
    // window, and the context and control set below depend on that lookup.
    SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(sheet));
    UISTATE* ui = sheet->ui;
    // The boxes raised over the page or its controls name its sheet.
    SetPropW(page, UI_SHEET_KIND_PROPERTY, reinterpret_cast<HANDLE>(uintptr_t(ui->kind)));
    if (ui->titleSetting) {
        LPWSTR name = nullptr;
        // The name is edited in place, which works because removing line feeds can only shorten
        // it: "Page\nSetup" becomes "PageSetup". The buffer belongs to this function and is freed
        // below, also when the call gave none, since GlobalFree accepts null.
        if (ddd_GetItemName(ui->ddd->main, ui->ddd->chained, ui->titleSetting, nullptr, &name) ==
                DDD_OK &&
            name) {
            LPWSTR to = name;
            for (LPCWSTR from = name; *from; ++from) {
                if (*from != u'\n') {
                    *to++ = *from;
                }
            }
            *to = 0;
            SetWindowTextW(page, name);
        }
        GlobalFree(name);
        // Cleared whether or not a name was found, so the title is taken once and later pages of
        // the same sheet keep their own.
        ui->titleSetting = 0;
    }
    PAGECTX* context = call->context;
    const UINT message = context->message;
    // The context made by page_CallHandler was filled while the window had no sheet yet, so its
    // settings, data set and modify right were still empty. It is filled again now, and the
    // control set is fetched again for the same reason.
    pctx_Init(context, page, pageIndex, call->pageClass);
    context->message = message;
    PAGECTLS* set = page_GetControlSet(page, pageIndex);
    call->controls = set ? set->controls : nullptr;
    call->count = set ? set->count : 0;
    // Runs before the controls are created because it may load stored user settings into the
    // working copy, and the controls should start from those values.
    page_CheckInitialWarnings(sheet, page);
    tip_EnsureWindow(page, call->pageClass);
    LONG result = 0;
    if (call->count) {
        // If the runtime data cannot be created, no control sees WM_INITDIALOG and the rebuild
        // mark is left as it was.
        if (!page_CreateRuntime(page, call->controls, call->count)) {
            return 0;
        }
        result = page_DispatchToControls(context, WM_INITDIALOG, 0, 0, call->controls, call->count,
                                         0);
    }
    if (set) {
        // The records were just built, so the first activation need not build them again.
        set->rebuild = 0;
    }
    if (call->pageClass == PAGE_CLASS_MODAL) {
        // A modal dialog has no property sheet to send it PSN_SETACTIVE, so its activation is
        // started here.
        page_Activate(context, page, WM_NOTIFY, PSN_SETACTIVE, 0, call->controls, call->count);
    }
    return result;
}

// Turns one control off for a sheet that may not be modified. A record with options is left alone
// unless it carries the keep-enabled flag, in which case the control is switched on. For the rest
// the window is shown or hidden by its state before it is disabled, and a control that is already
// disabled is skipped.
void DisableOne(HWND page, const CTRLINFO* record) {
    HWND control = GetDlgItem(page, record->id);
    if (record->options) {
        if ((*record->options & CTL_OPT_KEEP_ENABLED) && control) {
            EnableWindow(control, TRUE);
        }
        return;
    }
    if (!control || !IsWindowEnabled(control)) {
        return;
    }
    ShowWindow(control, ctl_GetState(page, record) == CTL_STATE_HIDDEN ? SW_HIDE : SW_SHOW);
    EnableWindow(control, FALSE);
}

} // namespace

// ---- sheet context and control set of a page ----

// ---- routing ----

BOOL page_FindSlot(UINT message, LPARAM lParam, DWORD* slot) {
    // Linear search by message; the row with message 0 ends it. The slot is written only on
    // success.
    for (const MSGSLOT* row = MsgSlotTable; row->message; ++row) {
        if (row->message != message) {
            continue;
        }
        if (message != WM_NOTIFY) {
            *slot = row->slot;
            return TRUE;
        }
        if (!lParam) {
            return FALSE;
        }
        // The notification code is unsigned in NMHDR while the table holds negative numbers.
        // PSN_SETACTIVE arrives as 0xFFFFFF38; its low word 0xFF38 read as a SHORT is -200, which
        // matches the first WM_NOTIFY row.
        const SHORT code = SHORT(LOWORD(reinterpret_cast<const NMHDR*>(lParam)->code));
        // The scan stops at the first row that is not WM_NOTIFY, so the WM_NOTIFY rows have to
        // stay together in the table; one placed further down would not be found.
        for (; row->message == WM_NOTIFY; ++row) {
            if (row->code == code) {
                *slot = row->slot;
                return TRUE;
            }
        }
        return FALSE;
    }
    return FALSE;
}

// TRUE means that the message has a slot, not that the class handles it: the handler returned can
// still be null, which page_CallHandler accepts.
BOOL page_LookupHandler(UINT message, WPARAM, LPARAM lParam, DWORD pageClass,
                        SLOTHANDLER* handler, DWORD* slot) {
    const SLOTHANDLER* table = TableOf(pageClass);
    DWORD found = 0;
    if (!table || !handler || !page_FindSlot(message, lParam, &found)) {
        return FALSE;
    }
    *handler = table[found];
    if (slot) {
        *slot = found;
    }
    return TRUE;
}

// Puts the caller's handler in place when the looked-up slot is the one to replace, and leaves it
// alone otherwise. Both cases return TRUE; FALSE means only a slot above 30, the highest in
// MsgSlotTable, or no handler variable. It changes the caller's variable, never the shared table.
BOOL page_OverrideSlot(SLOTHANDLER own, DWORD slotToReplace, SLOTHANDLER* handler,
                       DWORD actualSlot) {
    if (actualSlot > 30 || !handler) {
        return FALSE;
    }
    if (actualSlot == slotToReplace) {
        *handler = own;
    }
    return TRUE;
}

LONG page_CallHandler(HWND page, UINT message, WPARAM wParam, LPARAM lParam, LONG pageIndex,
                      DWORD pageClass, SLOTHANDLER handler) {
    if (!handler) {
        return 0;
    }
    // Each message gets its own zeroed context on the heap. Handlers can cause further messages to
    // the same page, and those nested calls then work on separate change flags and id lists.
    auto* context = static_cast<PAGECTX*>(GlobalAlloc(GPTR, sizeof(PAGECTX)));
    if (!context) {
        return 0;
    }
    pctx_Init(context, page, pageIndex, pageClass);
    context->message = message;
    PAGECALL call = {context, nullptr, 0, pageClass};
    // Messages can arrive before WM_INITDIALOG has tied the page to a sheet. The call then goes
    // out with no records and a count of 0, which the dispatch loop accepts.
    if (PAGECTLS* set = page_GetControlSet(page, pageIndex)) {
        call.controls = set->controls;
        call.count = set->count;
    }
    const LONG result = handler(page, message, wParam, lParam, pageIndex, &call);
    // The context owns its list of changed ids, so the list is freed with it. A handler must not
    // keep either pointer beyond its return.
    GlobalFree(context->changedIds);
    GlobalFree(context);
    return result;
}

LONG page_CallWithContext(HWND page, UINT message, WPARAM wParam, LPARAM lParam, LONG pageIndex,
                          DWORD pageClass, SLOTHANDLER handler) {
    return page_CallHandler(page, message, wParam, lParam, pageIndex, pageClass, handler);
}

// The standard dialog procedure for tab and subsheet pages. A message without a slot returns 0,
// which leaves it to the dialog's default processing.
INT_PTR page_RunDialogProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam,
                           LONG pageIndex, DWORD pageClass) {
    SLOTHANDLER handler = nullptr;
    if (!page_LookupHandler(message, wParam, lParam, pageClass, &handler, nullptr)) {
        return 0;
    }
    return page_CallHandler(page, message, wParam, lParam, pageIndex, pageClass, handler);
}

INT_PTR page_RunModalDialogProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam,
                                LONG pageIndex) {
    SLOTHANDLER handler = nullptr;
    DWORD slot = 0;
    if (!page_LookupHandler(message, wParam, lParam, PAGE_CLASS_MODAL, &handler, &slot)) {
        return 0;
    }
    // Slot 21 is WM_DESTROY; for any other slot this call changes nothing.
    page_OverrideSlot(page_OnDestroy, 21, &handler, slot);
    return page_CallHandler(page, message, wParam, lParam, pageIndex, PAGE_CLASS_MODAL, handler);
}

// ---- the page context ----

BOOL pctx_Init(PAGECTX* context, HWND page, LONG pageIndex, DWORD pageClass) {
    if (!context) {
        return FALSE;
    }
    SHEETCTX* sheet = wnd_GetSheetContext(page);
    context->window = page;
    context->pageIndex = pageIndex;
    context->pageClass = WORD(pageClass);
    // A tab's owner is its parent, the property sheet. Other classes take the owner recorded in
    // the sheet context.
    context->owner = pageClass == PAGE_CLASS_TAB ? GetParent(page) : sheet ? sheet->owner : nullptr;
    if (sheet) {
        context->devmode = sheet->working.devmode;
        context->devData = sheet->working.devData;
        if (sheet->ui) {
            context->mayModify = sheet->ui->mayModify;
            context->ddd = sheet->ui->ddd;
        }
    }
    return TRUE;
}

HWND pctx_GetWindow(const PAGECTX* context) {
    return context ? context->window : nullptr;
}
LONG pctx_GetPageIndex(const PAGECTX* context) {
    return context ? context->pageIndex : 0;
}
DWORD pctx_GetPageClass(const PAGECTX* context) {
    return context ? context->pageClass : 0;
}
DWORD pctx_CanModify(const PAGECTX* context) {
    return context ? context->mayModify : 0;
}
DDDSET* pctx_GetDddSet(const PAGECTX* context) {
    return context ? context->ddd : nullptr;
}
// Hands out the working copies themselves, so writes through these pointers change the sheet's
// settings. Both can be null while TRUE is returned, when the page has no sheet yet.
BOOL pctx_GetSettingPair(const PAGECTX* context, BYTE** devmode, BYTE** devData) {
    if (!context || !devmode || !devData) {
        return FALSE;
    }
    *devmode = context->devmode;
    *devData = context->devData;
    return TRUE;
}
BYTE* pctx_GetDeviceData(const PAGECTX* context) {
    return context ? context->devData : nullptr;
}
DWORD pctx_GetChangeFlag(const PAGECTX* context) {
    return context ? context->changed : 0;
}
BOOL pctx_SetChangeFlag(PAGECTX* context, DWORD flag) {
    if (!context) {
        return FALSE;
    }
    context->changed = flag;
    return TRUE;
}
const WORD* pctx_GetChangedIds(const PAGECTX* context) {
    return context ? context->changedIds : nullptr;
}
// The context takes over the list, which has to be a GlobalAlloc block of ids ended by 0. Passing
// the list it already holds is allowed and does not free it; passing null drops the current one.
BOOL pctx_SetChangedIds(PAGECTX* context, WORD* ids) {
    if (!context) {
        return FALSE;
    }
    if (context->changedIds != ids) {
        GlobalFree(context->changedIds);
    }
    context->changedIds = ids;
    return TRUE;
}
BOOL pctx_IsItemChanged(const PAGECTX* context, WORD settingId) {
    if (!context || !context->changedIds) {
        return FALSE;
    }
    for (const WORD* id = context->changedIds; *id; ++id) {
        if (*id == settingId) {
            return TRUE;
        }
    }
    return FALSE;
}
// Records a change in one step: the flag, the ids of the settings concerned and the control it
// came from. A flag of 1 makes page_RefreshIfChanged refresh the page once the handler is back.
// The ids pass into the context's ownership.
BOOL pctx_SetChangeInfo(PAGECTX* context, DWORD flag, WORD* ids, const CTRLINFO* record) {
    if (!context) {
        return FALSE;
    }
    context->changed = flag;
    pctx_SetChangedIds(context, ids);
    context->changedControl = record;
    return TRUE;
}
CTRLHANDLER pctx_GetHandler(const PAGECTX* context) {
    return context ? context->kindHandler : nullptr;
}
// Lets a record's own handler fall back on the standard behaviour of its control kind. It uses the
// handler that CallRecord stored for the current record, so the record passed should be that same
// one.
LONG pctx_CallKindHandler(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                          const CTRLINFO* record, const void* extra) {
    CTRLHANDLER kind = pctx_GetHandler(context);
    return kind ? kind(context, message, wParam, lParam, record, extra) : 0;
}
UINT pctx_NotifyCode(UINT message, LPARAM lParam) {
    return message == WM_NOTIFY && lParam ? reinterpret_cast<const NMHDR*>(lParam)->code : 0;
}
// True for the two occasions on which a control shows its value anew: a refresh after a change and
// the activation of the page.
BOOL pctx_IsActivation(UINT message, LPARAM lParam) {
    return message == PM_REFRESH || pctx_NotifyCode(message, lParam) == UINT(PSN_SETACTIVE);
}
BOOL pctx_ReadNumber(PAGECTX* context, WORD settingId, DWORD* value) {
    BYTE* devmode = nullptr;
    BYTE* devData = nullptr;
    return pctx_GetSettingPair(context, &devmode, &devData) &&
           item_GetNumber(settingId, devmode, devData, value);
}
// During a refresh the ids travel in lParam, a list ended by 0, as page_RefreshControls sends
// them. If the id is not there, or the message is another one, the list held by the context
// decides.
BOOL pctx_IsChangedNow(const PAGECTX* context, UINT message, LPARAM lParam, WORD settingId) {
    if (message == PM_REFRESH && lParam) {
        for (const WORD* id = reinterpret_cast<const WORD*>(lParam); *id; ++id) {
            if (*id == settingId) {
                return TRUE;
            }
        }
    }
    return pctx_IsItemChanged(context, settingId);
}
UISTATE* pctx_GetUIState(const PAGECTX* context) {
    HWND page = pctx_GetWindow(context);
    return page ? wnd_GetUIState(page) : nullptr;
}
const CTRLINFO* pctx_GetControl(const PAGECTX* context) {
    return context ? context->changedControl : nullptr;
}
LONG pctx_GetAction(const PAGECTX* context) {
    return context ? LONG(context->action) : -1;
}
LONG pctx_GetActionResult(const PAGECTX* context) {
    return context ? context->actionResult : 0;
}

// Builds a new list from the ids held and those given. With 5, 7 held and 0, 9 given it allocates
// five words, skips the 0 and ends with 5, 7, 9, 0. Repeated ids are kept. If memory runs out, the
// old list stays valid and in place.
BOOL pctx_AppendChangedIds(PAGECTX* context, const WORD* ids, DWORD count) {
    if (!context || (count && !ids)) {
        return FALSE;
    }
    DWORD have = 0;
    // A missing list counts as an empty one.
    while (context->changedIds && context->changedIds[have]) {
        ++have;
    }
    auto* list = static_cast<WORD*>(GlobalAlloc(GPTR, (have + count + 1) * sizeof(WORD)));
    if (!list) {
        return FALSE;
    }
    if (have) {
        std::memcpy(list, context->changedIds, have * sizeof(WORD));
    }
    DWORD n = have;
    for (DWORD i = 0; i < count; ++i) {
        if (ids[i]) { // a 0 would end the list early
            list[n++] = ids[i];
        }
    }
    list[n] = 0;
    // The old list goes only after everything has been copied, so the ids passed in may point into
    // it.
    GlobalFree(context->changedIds);
    context->changedIds = list;
    return TRUE;
}

// ---- broadcast and routing to controls ----

LONG page_DispatchToControls(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                             const CTRLINFO* records, DWORD count, LONG initial) {
    LONG running = initial;
    if (!context || !records) {
        return running;
    }
    for (DWORD i = 0; i < count; ++i) {
        const LONG result = CallRecord(context, message, wParam, lParam, &records[i]);
        // The last answer that differs from the initial value wins: with initial 0 and answers 0,
        // 1, 0 the result is 1. Every control still gets the message, except for PM_FINALCHECK,
        // where the first differing answer ends the loop.
        if (result != initial) {
            running = result;
            if (message == PM_FINALCHECK) {
                return result;
            }
        }
    }
    return running;
}

namespace {
// Counts refreshes over all pages of the process. Relaxed order is enough because no other data is
// published through the counter.
std::atomic<ULONGLONG> g_refreshes{0};
} // namespace

ULONGLONG page_GetRefreshCount(void) {
    return g_refreshes.load(std::memory_order_relaxed);
}

// Brings the whole page up to date after a change: values and states first, then PM_REFRESH to the
// controls, then labels and the disabling of absent controls. Handlers can therefore rely on
// current states when the message reaches them. It returns 0 both when a step fails and when no
// control has anything to report.
LONG page_RefreshControls(PAGECTX* context, const CTRLINFO* records, DWORD count,
                          const WORD* changedIds) {
    if (!context) {
        return 0;
    }
    g_refreshes.fetch_add(1, std::memory_order_relaxed);
    HWND page = context->window;
    context->message = PM_REFRESH;
    // Only tab pages report the change to the property sheet here; other classes do so when they
    // are applied, in page_DoApply.
    if (context->pageClass == PAGE_CLASS_TAB) {
        ui_NotifyChanged(page);
    }
    // The value states are worked out on both sides of the state pass, the second time over the
    // states as that pass left them. The order matters, and a failing step ends the refresh before
    // any control is told.
    if (!page_ReloadValues(page, records, count) || !ctl_EvalValueStates(page, records, count) ||
        !page_EvalStates(context, records, count, CTL_PASS_REFRESH) ||
        !ctl_EvalValueStates(page, records, count)) {
        return 0;
    }
    const LONG result = page_DispatchToControls(context, PM_REFRESH, 0,
                                                reinterpret_cast<LPARAM>(changedIds), records,
                                                count, 0);
    // An explicit list takes precedence over the one in the context. With neither, no labels are
    // shown for this refresh.
    if (const WORD* ids = changedIds ? changedIds : context->changedIds) {
        page_ShowLabels(context, records, count, ids);
    }
    page_HideLabelsOfHidden(context, records, count);
    page_DisableAbsent(context, records, count);
    // The settings-summary tools over the printer picture follow every
    // change.
    if (GetDlgItem(page, TIP_PRINTER_PICTURE)) {
        tip_UpdateSummary(context, page);
    }
    return result;
}

// Sends a message to the one control it concerns. Where the control id sits depends on the
// message: low word of wParam, all of wParam, or the window handle in lParam. After the handler
// returns, a change it flagged refreshes the page. An id without a record answers 1, an
// unsupported message 0.
LONG page_RouteToControl(HWND, UINT message, WPARAM wParam, LPARAM lParam, LONG,
                         PAGECALL* call) {
    LONG id;
    switch (message) {
    case WM_COMMAND:
        // The high word holds the control's notification code, which has to be cut off before the
        // lookup; the handler still receives the full wParam.
        id = LOWORD(wParam);
        break;
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case PM_CONTROL1:
    case PM_CONTROL2:
    case PM_CYCLEVALUE:
    case PM_CONTROL3:
        id = LONG(wParam);
        break;
    case WM_VKEYTOITEM:
    case WM_HSCROLL:
    case WM_VSCROLL:
        // A scroll message without a window handle comes from the page's own scroll bar rather
        // than from a control.
        id = lParam ? GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) : CTL_ID_NONE;
        break;
    default:
        return 0;
    }
    const CTRLINFO* record = FindRouted(call, id);
    if (!record) {
        return 1;
    }
    PAGECTX* context = call->context;
    const LONG result = CallRecord(context, message, wParam, lParam, record);
    page_RefreshIfChanged(call);
    return result;
}

void page_RefreshIfChanged(PAGECALL* call) {
    PAGECTX* context = call ? call->context : nullptr;
    // The flag and the list are cleared after the refresh, so changes the controls flag while
    // handling PM_REFRESH do not start another one. Only the value 1 triggers it.
    if (context && context->changed == 1) {
        page_RefreshControls(context, call->controls, call->count, context->changedIds);
        context->changed = 0;
        pctx_SetChangedIds(context, nullptr);
    }
}

// ---- the life of a page ----

void page_CheckInitialWarnings(SHEETCTX* sheet, HWND page) {
    if (!sheet || !sheet->ui) {
        return;
    }
    UISTATE* ui = sheet->ui;
    if (ui->initialWarningsDone) {
        return;
    }
    // Set before the work starts, so a failure below is not tried again by the next page.
    ui->initialWarningsDone = 1;
    bool load = false;
    if (ui->kind == SHEET_KIND_DEVICE) {
        DWORD value = 1;
        // The device sheet loads the user's settings only if item 439 can be read and is 0; a
        // failed read means no loading.
        load = ReadNumber(sheet, 439, &value) && value == 0;
    } else {
        load = ui_DetectPreferencesHost(sheet->owner, ui->printerName, ui->kind) == 0;
    }
    if (load && sheet->working.devData) {
        // The printer's shared copy of the user's record gives its section
        // A. Its section B reads as the defaults, never the user's own (the
        // mode-1 account settings): that section comes from the user's own
        // record (its defaults while the user has stored none), so an
        // unchanged OK stores back what the user stored.
        USERSETTINGINFO record = {};
        if (usr_Load(ui->printer, ui->ddd, &record, 3, FALSE)) {
            usr_ToDeviceData(sheet->working.devData, &record, USR_TODEV_A_ONLY);
        }
        // The same record is used for both loads, so it is cleared in between; nothing of the
        // first load can pass into section B if the second one fills less. The last wipe leaves no
        // account settings on the stack.
        usr_Wipe(&record, sizeof record);
        if (usr_Load(ui->printer, ui->ddd, &record, 0, FALSE)) {
            usr_ToDeviceData(sheet->working.devData, &record, USR_TODEV_B_ONLY);
        }
        usr_Wipe(&record, sizeof record);
    }
    HMODULE module = ui_GetResourceModule();
    const CHECKCTX settings = {ui->ddd,     sheet->working.devmode, sheet->working.devData,
                               ui->printer, module,                 ui};
    PENDINGWARN* warnings = nullptr;
    ui_BuildPendingWarnings(module, &settings, PENDING_RULES | PENDING_PAPER_FIT,
                            kSettingsChangedString, page, &warnings);
    if (!warnings) {
        return;
    }
    // The sheet owns a single warning list, so the former one is freed before the new one takes
    // its place.
    ui_FreePendingWarnings(ui->warnings);
    ui->warnings = warnings;
    if (page && ui_GetPendingWarning(warnings, 0) && warnings->kind[0] != 1) {
        // Posted, not sent: the boxes then appear after WM_INITDIALOG has finished instead of
        // blocking the page halfway through its set-up.
        PostMessageW(page, PM_SHOWWARNINGS, 0, 0);
    }
}


// Makes a page current: it rebuilds released records, reloads values and states, tells the
// controls, and adjusts labels and enabling. It serves PSN_SETACTIVE, the start of a modal dialog
// and the return to a page that refused to be left. It returns 0 in every case, so a failure shows
// only in the steps that did not run.
LONG page_Activate(PAGECTX* context, HWND page, UINT message, UINT code, LPARAM lParam,
                   const CTRLINFO* records, DWORD count) {
    SHEETCTX* sheet = wnd_GetSheetContext(page);
    if (!context || !sheet || !sheet->ui || context->pageIndex == PAGE_INDEX_NONE) {
        return 0;
    }
    UISTATE* ui = sheet->ui;
    ui->currentPage = context->pageIndex;
    // Normal activation goes back to the locale's unit. After a refused kill-active the user is
    // still at work on this page, so the unit chosen there stays.
    if (code != PSN_KILLACTIVE) {
        ui->unit = ui->localeUnit;
    }
    ui->editFocus = 0;
    PAGECTLS* set = page_GetControlSet(page, context->pageIndex);
    bool rebuilt = false;
    // Apply and reset release the records' caches and set this mark, so they have to be recreated
    // before any step below reads them. On failure the mark stays and the next activation tries
    // again.
    if (set && set->rebuild) {
        if (!page_CreateRuntime(page, records, count)) {
            return 0;
        }
        set->rebuild = 0;
        rebuilt = true;
    }
    // Opens a new round: the next apply or reset performs its sheet-wide part again. Without this,
    // a second Apply would only reach the page's controls.
    ui->applyResetDone = 0;
    if (rebuilt) {
        dm_MatchPaperToForm(ui->printer, ui->ddd, sheet->working.devmode, sheet->working.devData);
    }
    if (!page_ReloadValues(page, records, count) || !ctl_EvalValueStates(page, records, count) ||
        !page_EvalStates(context, records, count, CTL_PASS_ACTIVATE) ||
        !ctl_EvalValueStates(page, records, count)) {
        return 0;
    }
    PSHNOTIFY notify = Notification(page, lParam, PSN_SETACTIVE);
    page_DispatchToControls(context, message, 0, reinterpret_cast<LPARAM>(&notify), records, count,
                            0);
    page_ShowLabels(context, records, count, nullptr);
    page_HideLabelsOfHidden(context, records, count);
    page_DisableAbsent(context, records, count);
    // Comes last because the steps before it can enable controls again.
    if (!context->mayModify) {
        page_DisableAll(context, records, count);
    }
    return 0;
}

// Turns off the common buttons, the page's recorded controls and the further controls that have no
// record. Those last ones have no options or hidden state to consult, so each is simply shown and
// disabled.
void page_DisableAll(PAGECTX* context, const CTRLINFO* records, DWORD count) {
    if (!context) {
        return;
    }
    HWND page = context->window;
    for (DWORD i = 0; i < CTL_COMMON_COUNT; ++i) {
        DisableOne(page, &ctl_GetCommonButtons()[i]);
    }
    for (DWORD i = 0; records && i < count; ++i) {
        if (records[i].id != CTL_ID_NONE) {
            DisableOne(page, &records[i]);
        }
    }
    PAGECTLS* set = page_GetControlSet(page, context->pageIndex);
    // The list of further controls ends with -3, and a page may have none.
    for (const LONG* id = set ? set->furtherControls : nullptr; id && *id != -3; ++id) {
        HWND control = GetDlgItem(page, *id);
        if (control && IsWindowEnabled(control)) {
            ShowWindow(control, SW_SHOW);
            EnableWindow(control, FALSE);
        }
    }
}

// The property sheet passes its PROPSHEETPAGE in lParam, and the lParam inside that structure
// carries the sheet context. The first page to arrive records the property sheet as owner, which
// later serves pages that are not tabs.
LONG page_OnInitDialog(HWND page, UINT, WPARAM, LPARAM lParam, LONG pageIndex, PAGECALL* call) {
    const auto* sheetPage = reinterpret_cast<const PROPSHEETPAGEW*>(lParam);
    auto* sheet = sheetPage ? reinterpret_cast<SHEETCTX*>(sheetPage->lParam) : nullptr;
    if (sheet && !sheet->owner) {
        sheet->owner = GetParent(page);
    }
    return Setup(page, pageIndex, call, sheet);
}

LONG page_OnInitSubPage(HWND page, UINT, WPARAM, LPARAM lParam, LONG pageIndex, PAGECALL* call) {
    const auto* sheetPage = reinterpret_cast<const PROPSHEETPAGEW*>(lParam);
    auto* sheet = sheetPage ? reinterpret_cast<SHEETCTX*>(sheetPage->lParam) : nullptr;
    if (sheet && !sheet->owner) {
        sheet->owner = GetParent(page);
    }
    return Setup(page, pageIndex, call, sheet);
}

// The creation parameter is the sheet context itself, with no page structure around it, and the
// owner is taken as it stands.
LONG page_OnInitModal(HWND page, UINT, WPARAM, LPARAM lParam, LONG pageIndex, PAGECALL* call) {
    return Setup(page, pageIndex, call, reinterpret_cast<SHEETCTX*>(lParam));
}

LONG page_OnSetActive(HWND page, UINT message, WPARAM, LPARAM lParam, LONG, PAGECALL* call) {
    return page_Activate(call->context, page, message, PSN_SETACTIVE, lParam, call->controls,
                         call->count);
}

// Asks the controls whether the page may be left. An answer of 1 refuses, and the page is
// activated again so that its display matches the settings.
LONG page_DoKillActive(HWND page, LONG pageIndex, PAGECALL* call) {
    if (pageIndex == PAGE_INDEX_NONE || !call || !call->context) {
        return 0;
    }
    PSHNOTIFY notify = Notification(page, 0, PSN_KILLACTIVE);
    const LONG result = page_DispatchToControls(call->context, WM_NOTIFY, 0,
                                                reinterpret_cast<LPARAM>(&notify), call->controls,
                                                call->count, 0);
    if (result == 1) {
        page_Activate(call->context, page, WM_NOTIFY, PSN_KILLACTIVE, 0, call->controls,
                      call->count);
    }
    // The stored 1 takes effect only if the dialog procedure returns nonzero. If the controls
    // answered 0, the default result 0 goes out and the page is left; if they refused, the sheet
    // reads 1 and stays.
    SetWindowLongPtrW(page, DWLP_MSGRESULT, 1);
    return result;
}

LONG page_OnKillActive(HWND page, UINT, WPARAM, LPARAM, LONG pageIndex, PAGECALL* call) {
    return page_DoKillActive(page, pageIndex, call);
}

// The property sheet sends PSN_APPLY to every page it has created, but the sheet-wide work may run
// only once. The first page does it and sets applyResetDone; the following ones only tell their
// own controls and release their caches.
LONG page_DoApply(HWND page, LPARAM lParam, LONG pageIndex, PAGECALL* call) {
    SHEETCTX* sheet = wnd_GetSheetContext(page);
    if (!sheet || !sheet->ui || !call) {
        return 0;
    }
    UISTATE* ui = sheet->ui;
    const auto* notify = reinterpret_cast<const PSHNOTIFY*>(lParam);
    if (call->pageClass != PAGE_CLASS_TAB) {
        ui->subTooltip = nullptr;
    }
    if (!ui->applyResetDone) {
        if (call->pageClass == PAGE_CLASS_TAB) {
            if (ApplySheet(sheet, page, notify) == 2) {
                // On a conflict the function leaves before applyResetDone is set, so the next
                // attempt checks again, and the controls keep their records because nothing was
                // released.
                SetWindowLongPtrW(page, DWLP_MSGRESULT, PSNRET_INVALID_NOCHANGEPAGE);
                return PSNRET_INVALID_NOCHANGEPAGE;
            }
        } else {
            // Applying a subsheet or modal page does not commit anything itself; it marks the
            // owner as changed.
            ui_NotifyChanged(sheet->owner);
        }
        ui->applyResetDone = 1;
    }
    LONG result = 0;
    if (pageIndex != PAGE_INDEX_NONE) {
        PSHNOTIFY forced = Notification(page, lParam, PSN_APPLY);
        result = page_DispatchToControls(call->context, WM_NOTIFY, 0,
                                         reinterpret_cast<LPARAM>(&forced), call->controls,
                                         call->count, 0);
        // Released only after the controls have handled PSN_APPLY, since they still work with
        // these records. The mark below makes the next activation build them again.
        page_ReleaseCaches(page, call->controls, call->count);
        if (PAGECTLS* set = page_GetControlSet(page, pageIndex)) {
            set->rebuild = 1;
        }
    }
    // As in page_DoKillActive, this counts only when the return value is nonzero: 1 is
    // PSNRET_INVALID, so a control that objects stops the sheet from closing, while 0 lets the
    // apply go through.
    SetWindowLongPtrW(page, DWLP_MSGRESULT, 1);
    return result;
}

LONG page_OnApply(HWND page, UINT, WPARAM, LPARAM lParam, LONG pageIndex, PAGECALL* call) {
    return page_DoApply(page, lParam, pageIndex, call);
}

// Discards what was changed since the last kept state. The settings are restored once per round,
// by the first page to get here, and each page then lets its controls show the restored values and
// release what they hold.
LONG page_DoReset(HWND page, LONG pageIndex, PAGECALL* call) {
    SHEETCTX* sheet = wnd_GetSheetContext(page);
    if (!sheet || !sheet->ui || !call) {
        return 0;
    }
    UISTATE* ui = sheet->ui;
    if (call->pageClass == PAGE_CLASS_TAB) {
        ui->pageTooltip = nullptr;
    } else {
        ui->subTooltip = nullptr;
    }
    // The same flag as in page_DoApply, so within one round either an apply or a reset does the
    // sheet-wide step, whichever page comes first.
    if (!ui->applyResetDone) {
        sheet_RestoreSettings(sheet, FALSE);
        ui->applyResetDone = 1;
        // Cancel after an earlier Apply still reports success, because those settings have already
        // been applied.
        if (call->pageClass == PAGE_CLASS_TAB && ui->applied) {
            ReportOk(ui);
        }
    }
    if (pageIndex != PAGE_INDEX_NONE) {
        // PM_RESHOW goes first, while the records are still valid; PSN_RESET follows and then the
        // caches are released.
        page_DispatchToControls(call->context, PM_RESHOW, 0, 0, call->controls, call->count, 0);
        PSHNOTIFY forced = Notification(page, 0, PSN_RESET);
        page_DispatchToControls(call->context, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&forced),
                                call->controls, call->count, 0);
        page_ReleaseCaches(page, call->controls, call->count);
        if (PAGECTLS* set = page_GetControlSet(page, pageIndex)) {
            set->rebuild = 1;
        }
    }
    return 0;
}

LONG page_OnReset(HWND page, UINT, WPARAM, LPARAM, LONG pageIndex, PAGECALL* call) {
    return page_DoReset(page, pageIndex, call);
}

LONG page_OnCommand(HWND page, UINT message, WPARAM wParam, LPARAM lParam, LONG pageIndex,
                    PAGECALL* call) {
    // The full wParam is compared, so this means IDCANCEL with notification code 0. Returning 0
    // leaves the command to the default processing of the dialog.
    if (wParam == IDCANCEL) {
        return 0;
    }
    return page_RouteToControl(page, message, wParam, lParam, pageIndex, call);
}

LONG page_OnMeasureItem(HWND page, UINT, WPARAM, LPARAM lParam, LONG, PAGECALL*) {
    auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
    if (measure) {
        // Fixed-height owner-draw controls ask for their height before WM_INITDIALOG, when the
        // page has no sheet or records. The height therefore depends on the screen alone: 15
        // pixels at 96 dpi, 19 at 120 (18.75 rounded), 30 at 192.
        HDC dc = GetDC(page);
        const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
        if (dc) {
            ReleaseDC(page, dc);
        }
        measure->itemHeight = UINT(MulDiv(15, dpi, 96));
    }
    return 0;
}

// Paint and palette messages concern no single control, so each record gets them. Unlike
// page_RouteToControl, this does not refresh the page afterwards.
LONG page_BroadcastPaint(HWND, UINT message, WPARAM wParam, LPARAM lParam, LONG,
                         PAGECALL* call) {
    return page_DispatchToControls(call->context, message, wParam, lParam, call->controls,
                                   call->count, 0);
}

LONG page_OnDestroy(HWND page, UINT message, WPARAM wParam, LPARAM lParam, LONG,
                    PAGECALL* call) {
    // The controls free what they keep per page (edit texts, list pictures)
    // even when the page goes without Apply or Reset.
    if (call && call->context && call->controls) {
        page_DispatchToControls(call->context, message, wParam, lParam, call->controls,
                                call->count, 0);
    }
    RemovePropW(page, UI_SHEET_KIND_PROPERTY);
    UISTATE* ui = wnd_GetUIState(page);
    const int length = ui ? lstrlenW(ui->helpFile) : 0;
    // Only WinHelp files need closing. The length is tested first so that a name shorter than the
    // suffix is not read before its start, and the comparison ignores case.
    if (length >= 4 && lstrcmpiW(ui->helpFile + length - 4, u".hlp") == 0) {
        WinHelpW(page, ui->helpFile, HELP_QUIT, 0);
    }
    return 0;
}

// Lets other code ask a page window for its index, which is written to the DWORD lParam points at.
LONG page_QueryIndex(HWND, UINT, WPARAM, LPARAM lParam, LONG pageIndex, PAGECALL*) {
    if (lParam) {
        *reinterpret_cast<DWORD*>(lParam) = DWORD(pageIndex);
    }
    return 0;
}

LONG page_ShowPendingWarnings(HWND page, UINT, WPARAM, LPARAM, LONG, PAGECALL*) {
    UISTATE* ui = wnd_GetUIState(page);
    if (!ui || !ui->warnings) {
        return 0;
    }
    PENDINGWARN* warnings = ui->warnings;
    // The list is taken out of the sheet before the first box opens. MessageBoxW runs its own
    // message loop, so another PM_SHOWWARNINGS can arrive meanwhile, and it must not find a list
    // that is being shown and then freed.
    ui->warnings = nullptr;
    WCHAR caption[128] = {};
    LoadStringW(ui_GetResourceModule(), UINT(ui_SheetCaptionId(page)), caption, 128);
    // Up to two texts are shown, each in its own box; a missing one is skipped.
    for (int i = 0; i < 2; ++i) {
        if (LPCWSTR text = ui_GetPendingWarning(warnings, i)) {
            MessageBoxW(page, text, caption, MB_ICONWARNING);
        }
    }
    ui_FreePendingWarnings(warnings);
    return 0;
}

LONG page_OnWizFinish(HWND, UINT, WPARAM, LPARAM, LONG, PAGECALL*) {
    return 0;
}

// Answering 0 supplies no brush, so the system paints these controls in their default colours.
LONG page_OnCtlColor(HWND, UINT, WPARAM, LPARAM, LONG, PAGECALL*) {
    return 0;
}

// ---- the sheet-wide steps of an apply ----

LONG sheet_CheckSecureMarking(SHEETCTX* sheet, HWND page) {
    UISTATE* ui = sheet->ui;
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR model = 0;
    // Starts as an error, so a model name that cannot be read takes the same path as a failing
    // library call.
    int answer = OLQ_ERR_ARG;
    if (item_GetValue(259, sheet->working.devmode, sheet->working.devData, &type, &size, &model) ==
            ITEM_OK &&
        type == ITEMTYPE_STRING) {
        OLQHANDLE* handle = nullptr;
        answer = olq_CreateHandle(ui->printerName, reinterpret_cast<LPCWSTR>(model), 0, &handle);
        if (answer == OLQ_OK) {
            OLQIDLIST* list = nullptr;
            answer = olq_GetIdList(handle, sheet->working.devmode, sheet->working.devData, &list);
            if (answer == OLQ_OK) {
                OLQSETTINGS settings = {sheet->working.extraSize, sheet->working.extra, 0, 0};
                // The list and the handle are freed on every path once created; the answer is
                // judged only afterwards.
                answer = olq_CheckConflict(page, handle, list, &settings);
                olq_FreeIdList(list);
            }
            olq_ReleaseHandle(handle);
        }
    }
    if (answer == OLQ_OK) {
        return 1;
    }
    if (answer == OLQ_CONFLICT) {
        return 2;
    }
    // No marking library, or it failed: the marking is switched off and its
    // settings go back to those the sheet opened with.
    DWORD value = 0;
    WORD markType = 0;
    // The type read is reused for the write, so the item keeps its width. If it cannot be read, it
    // is left alone.
    if (ReadNumber(sheet, 1339, &value, &markType)) {
        WriteNumber(sheet, 1339, markType, 0);
    }
    BYTE* copy = nullptr;
    if (sheet->initial.extra && sheet->initial.extraSize) {
        // The working settings get their own copy, because both sets own their block and the
        // working one is freed separately. If there is nothing to copy or memory runs out, the
        // working block becomes null with size 0, so pointer and size stay in step.
        copy = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, sheet->initial.extraSize));
        if (copy) {
            std::memcpy(copy, sheet->initial.extra, sheet->initial.extraSize);
        }
    }
    GlobalFree(sheet->working.extra);
    sheet->working.extra = copy;
    sheet->working.extraSize = copy ? sheet->initial.extraSize : 0;
    return 1;
}

// Makes the working settings consistent before they are handed on, in a fixed order: paper, font
// option, source, colour matching, colour and scale. Each step writes directly into the working
// copy, so a FALSE can leave the earlier steps done.
BOOL sheet_NormalizeSettings(SHEETCTX* sheet) {
    UISTATE* ui = sheet->ui;
    BYTE* dm = sheet->working.devmode;
    BYTE* dd = sheet->working.devData;
    DWORD paper = 0, fields = 0, value = 0;
    if (!ReadNumber(sheet, FUNCID_PAPER_SIZE, &paper) || !ReadNumber(sheet, FUNCID_FIELDS, &fields)) {
        return FALSE;
    }
    // The user size is the paper: the devmode's paper dimensions come from
    // the custom width and length, and the form name of the paper chosen
    // before goes (the merge would take the stale name's size first).
    WORD width = 0, length = 0;
    // The paper is taken as user-sized only if its dimensions can be read too. For example, fields
    // 0x10002 (form name and paper size) become 0xE: the form name bit is cleared and the length
    // and width bits are added.
    if (paper == PAPER_USER && paper_GetUserSize(dm, dd, &width, &length) == PAPER_SIZE_OK) {
        LPCWSTR none = u"";
        if (!WriteNumber(sheet, FUNCID_PAPER_WIDTH, ITEMTYPE_INT16, width) ||
            !WriteNumber(sheet, FUNCID_PAPER_LENGTH, ITEMTYPE_INT16, length) ||
            item_SetValue(FUNCID_FORM_NAME, dm, dd, ITEMTYPE_STRING, sizeof(WCHAR), &none) !=
                ITEM_OK ||
            !WriteNumber(sheet, FUNCID_FIELDS, ITEMTYPE_DWORD,
                         (fields & ~DWORD(DM_FORMNAME)) | DM_PAPERLENGTH | DM_PAPERWIDTH)) {
            return FALSE;
        }
    }
    if (!dm_FixPaperForPrinter(ui->ddd, ui->printer, dm, dd)) {
        return FALSE;
    }
    // The paper as it now stands: a user-defined paper whose form no model
    // paper describes became the user size, which keeps its dimensions.
    if (!ReadNumber(sheet, FUNCID_PAPER_SIZE, &paper)) {
        return FALSE;
    }
    // Item 292 decides the font option: 1 stays 1, and any other value gives 3.
    if (!ReadNumber(sheet, 292, &value) ||
        !WriteNumber(sheet, FUNCID_TT_OPTION, ITEMTYPE_INT16, value == 1 ? 1 : 3)) {
        return FALSE;
    }
    if (!dm_DeriveItem273(ui->ddd, dm, dd) || !dm_SyncSourceFromDriver(ui->ddd, dm, dd)) {
        return FALSE;
    }
    // The ICM method and the colour field, as the merge sets them.
    DWORD icm = 0, mode = 0, mono345 = 0;
    // The fields are read afresh because the paper steps may have changed them. The variable still
    // holds the value from the top, and writing that back would bring the cleared form name bit
    // back.
    if (!ReadNumber(sheet, 293, &icm) || !ReadNumber(sheet, FUNCID_FIELDS, &fields) ||
        !WriteNumber(sheet, FUNCID_ICM_METHOD, ITEMTYPE_DWORD,
                     icm == 3 ? kIcmSystem : kIcmNone) ||
        !WriteNumber(sheet, FUNCID_FIELDS, ITEMTYPE_DWORD, fields | DM_ICMMETHOD) ||
        !ReadNumber(sheet, FUNCID_COLOR_MODE, &mode) || !ReadNumber(sheet, 345, &mono345)) {
        return FALSE;
    }
    // Preset to 2, so the colour field becomes monochrome only if the comparison of colour mode
    // and item 345 sets it to 1.
    int mono = 2;
    hdl_CheckTwoValues(ITEMTYPE_UINT16, ITEMTYPE_UINT16, mode, mono345, &mono);
    if (!WriteNumber(sheet, FUNCID_COLOR, ITEMTYPE_INT16,
                     mono == 1 ? DMCOLOR_MONOCHROME : DMCOLOR_COLOR)) {
        return FALSE;
    }
    if (!dm_SetScaleBit(ui->ddd, dm)) {
        return FALSE;
    }
    // The user size already has its dimension bits from above, so only other papers go through the
    // last step, whose answer is then the result.
    return paper == PAPER_USER || dm_SetCustomSizeBits(ui->ddd, dm);
}
