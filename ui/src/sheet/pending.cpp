// Entry points whose bodies are being written: each fails with
// ERROR_CALL_NOT_IMPLEMENTED until its own file replaces it here.
#include "ui/devmode/dm_validate.h"
#include "ui/printer/device.h"
#include "ui/sheet/actions.h"
#include "ui/sheet/change.h"
#include "ui/sheet/kinds.h"
#include "ui/sheet/listedit.h"
#include "ui/sheet/summary.h"
#include "ui/sheet/units_ctl.h"
#include "ui/util/cnf.h"

namespace {
template <typename T> T NotYet(T answer) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return answer;
}
} // namespace

// change path
LONG ctl_ChangeValue(PAGECTX*, const CTRLINFO*, RTENTRY*, WORD, const void*, WORD**) { return NotYet(-1L); }
WORD cnf_SetValueChecked(HWND, const DWORD*, int, DDDSET*, void*, void*, WORD, WORD, const void*, WORD**, CSTSTATE*) { return NotYet<WORD>(1); }
BOOL page_ResetToDefaults(PAGECTX*, const CTRLINFO*, DWORD, WORD**, DWORD*) { return NotYet(FALSE); }

// button actions
LONG dlg_OkAction(PAGECTX*, HWND, const CTRLINFO*) { return NotYet(0L); }
LONG dlg_CancelAction(PAGECTX*, HWND, const CTRLINFO*) { return NotYet(0L); }
LONG ctl_DefaultsAction(PAGECTX*, const CTRLINFO*) { return NotYet(0L); }
LONG ctl_OpenModalDialog(const SUBDLGACTION*, HWND, SHEETCTX*) { return NotYet(-1L); }
LONG ctl_PrepareFileDialog(const FILEDLGACTION*, FILEDLGWORK*, HWND, PAGECTX*) { return NotYet(0L); }
LONG ctl_AcceptFileDialog(HWND, PAGECTX*, const FILEDLGACTION*, FILEDLGWORK*) { return NotYet(-1L); }
void ctl_ButtonState(PAGECTX*, UINT, UINT, const CTRLINFO*) { NotYet(0); }

// checks and conflict texts
WORD cnf_CheckByKind(const CHECKCTX*, const VALUECHANGE*, WORD, WORD*, RANGEINFO*) { return NotYet<WORD>(1); }
WORD cnf_CheckItemValue(const CHECKCTX*, const VALUECHANGE*) { return NotYet<WORD>(1); }
WORD cnf_CheckSpecialItems(const CHECKCTX*, const VALUECHANGE*, RESOLVEINFO*) { return NotYet<WORD>(1); }
WORD cnf_AutoResolve(HWND, const CHECKCTX*, const VALUECHANGE*, LPCWSTR, LPCWSTR, const CSTSTATE*) { return NotYet<WORD>(1); }
WORD cnf_CheckPaperFit(HWND, const CHECKCTX*, const VALUECHANGE*) { return NotYet<WORD>(1); }
WORD cnf_CheckCustomPaperFit(const CHECKCTX*, const VALUECHANGE*, WORD**) { return NotYet<WORD>(1); }
WORD cnf_ApplyConstraintList(int, const CHECKCTX*, WORD**, WORD*, const WORD*, WORD) { return NotYet<WORD>(1); }
WORD cnf_WarnChanged(HWND, const CHECKCTX*, const VALUECHANGE*, const CSTSTATE*) { return NotYet<WORD>(4); }
WORD cnf_ConfirmChanges(HWND, const CHECKCTX*, const WORD*, DWORD) { return NotYet<WORD>(1); }
void cnf_ShowConflictWarning(HWND, const CHECKCTX*, LONG, BOOL, WORD, LPCWSTR, WORD, LONG, LONG) { NotYet(0); }
BOOL cnf_SyncItem266(const CHECKCTX*) { return NotYet(FALSE); }
LPWSTR cnf_FormatValueText(const CHECKCTX*, const WORD*, LONG, DWORD) { return NotYet<LPWSTR>(nullptr); }
LPWSTR cnf_FormatConflictText(const CHECKCTX*, int, const VALUECHANGE*, const WORD*, DWORD) { return NotYet<LPWSTR>(nullptr); }
LONG ui_CheckIccProfile(LPCSTR) { return NotYet(-1L); }

// validation passes
DMREPEAT* dm_AllocRepeatTable(void) { return NotYet<DMREPEAT*>(nullptr); }
int dm_ValidateDefaults(HMODULE, const UISTATE*, DDDSET*, void*, void*, LPWSTR*, HWND, DMREPEAT*, WORD*) { return NotYet(-1); }
int dm_ReconcileSettings(BOOL, HMODULE, HANDLE, DDDSET*, void*, void*, DWORD, LPWSTR*) { return NotYet(1); }
int dm_CheckCustomPaperWarning(HMODULE, const UISTATE*, DDDSET*, void*, void*, DWORD, LPWSTR*) { return NotYet(1); }
BOOL dm_CheckFinisherRule(DDDSET*, void*, void*) { return NotYet(FALSE); }

// units, summary, device
LONG ctl_RangeLabelProc(PAGECTX*, UINT, WPARAM, LPARAM, const CTRLINFO*, const void*) { return NotYet(0L); }
LONG ctl_UnitLabelProc(PAGECTX*, UINT, WPARAM, LPARAM, const CTRLINFO*, const void*) { return NotYet(0L); }
LONG ctl_UnitRadioProc(PAGECTX*, UINT, WPARAM, LPARAM, const CTRLINFO*, const void*) { return NotYet(0L); }
LONG sum_PaperLabelProc(PAGECTX*, UINT, WPARAM, LPARAM, const CTRLINFO*, const void*) { return NotYet(0L); }
BOOL sum_ComputeZoom(PAGECTX*, LONG*) { return NotYet(FALSE); }
BOOL dev_IsLocalBidiPrinter(HANDLE, DDDSET*) { return NotYet(FALSE); }
BOOL dev_GetWebToolPath(LPCWSTR, LPWSTR, DWORD) { return NotYet(FALSE); }
LONG dev_OpenWebPage(HWND) { return NotYet(0L); }

// other kinds
LONG ctl_ButtonProc(PAGECTX*, UINT, WPARAM, LPARAM, const CTRLINFO*, const void*) { return NotYet(0L); }
LONG ctl_StaticProc(PAGECTX*, UINT, WPARAM, LPARAM, const CTRLINFO*, const void*) { return NotYet(0L); }
