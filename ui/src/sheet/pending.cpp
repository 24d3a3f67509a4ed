// Entry points of the sheet framework that are still being written. Each
// fails cleanly: it sets ERROR_CALL_NOT_IMPLEMENTED and returns the failure
// value its callers handle. A block goes when its code lands.
#include "ui/favorites/fav_store.h"
#include "ui/fax/tempfiles.h"
#include "ui/printer/smon.h"
#include "ui/sheet/dispatch.h"
#include "ui/util/uihelp.h"

namespace {
void NotYet() { SetLastError(ERROR_CALL_NOT_IMPLEMENTED); }
} // namespace

// ---- L1 sheet (lane i52-sheet) ----

// ---- L3 dispatch and controls (lane i52-dispatch) ----
CTRLHANDLER ctl_FindKindHandler(WORD) { NotYet(); return nullptr; }
LONG ctl_GetId(const CTRLINFO*) { NotYet(); return -1; }
DWORD ctl_GetItemCount(const CTRLINFO*) { NotYet(); return -1; }
const void* ctl_GetExtra(const CTRLINFO*) { NotYet(); return nullptr; }
const CTRLINFO* ctl_FindById(const CTRLINFO*, DWORD, LONG) { NotYet(); return nullptr; }
LONG ctl_FindItemIndex(const CTRLINFO*, WORD) { NotYet(); return -1; }
const CTRLINFO* ctl_FindBuddy(const CTRLINFO*, DWORD, const CTRLINFO*, WORD) { NotYet(); return nullptr; }
const CTRLINFO* ctl_GetAt(const CTRLINFO*, DWORD, DWORD) { NotYet(); return nullptr; }
void ctl_ApplyState(HWND, WORD) { NotYet(); }
void ctl_ApplyEditState(HWND, WORD) { NotYet(); }
LONG opt_Acquire(HWND, HMODULE, DDDSET*, WORD, OPTLIST**) { NotYet(); return -1; }
void opt_Release(HWND, WORD) { NotYet(); }
BOOL page_LookupHandler(UINT, WPARAM, LPARAM, DWORD, SLOTHANDLER*, DWORD*) { NotYet(); return FALSE; }
BOOL page_OverrideSlot(SLOTHANDLER, DWORD, SLOTHANDLER*, DWORD) { NotYet(); return FALSE; }
LONG page_CallHandler(HWND, UINT, WPARAM, LPARAM, LONG, DWORD, SLOTHANDLER) { NotYet(); return -1; }
INT_PTR page_RunDialogProc(HWND, UINT, WPARAM, LPARAM, LONG, DWORD) { NotYet(); return 0; }

// ---- L4 helpers (lane i52-helpers) ----
