// Entry points whose bodies are being written: each fails with
// ERROR_CALL_NOT_IMPLEMENTED until its own file replaces it here.
#include "ui/devmode/dm_validate.h"
#include "ui/sheet/actions.h"
#include "ui/sheet/listedit.h"
#include "ui/util/cnf.h"

namespace {
template <typename T> T NotYet(T answer) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return answer;
}
} // namespace

// lists and edits
LONG ctl_ComboProc(PAGECTX*, UINT, WPARAM, LPARAM, const CTRLINFO*, const void*) { return NotYet(0L); }
LONG ctl_ListProc(PAGECTX*, UINT, WPARAM, LPARAM, const CTRLINFO*, const void*) { return NotYet(0L); }
LONG ctl_EditProc(PAGECTX*, UINT, WPARAM, LPARAM, const CTRLINFO*, const void*) { return NotYet(0L); }
EDITFMT* ctl_GetSheetEditFormat(PAGECTX*, const CTRLINFO*, const EDITFMT*) { return NotYet<EDITFMT*>(nullptr); }
LONG ctl_EditCheck(PAGECTX*, UINT, const CTRLINFO*, const EDITFMT*, BOOL) { return NotYet(-1L); }
LONG ctl_ReadEditValue(PAGECTX*, const CTRLINFO*, LONG*, LPWSTR*, const EDITFMT*, BOOL) { return NotYet(-1L); }
BOOL ctl_ShowEditValue(PAGECTX*, const CTRLINFO*, const EDITFMT*) { return NotYet(FALSE); }
LONG units_ItemToDisplay(HWND, int, WORD, WORD, const void*, LONG*, EDITFMT*) { return NotYet(0L); }
LONG ctl_CycleValue(PAGECTX*, UINT, WPARAM, LPARAM, const CTRLINFO*) { return NotYet(0L); }

// button actions

// validation passes

// other kinds
