// Placeholders of the favourites dialogs, file and summary not built yet: functions fail with
// ERROR_CALL_NOT_IMPLEMENTED, control sets are empty and dialog procedures
// are the plain ones. Removed as the features arrive.
#include "ui/favorites/fav_store.h"
#include "ui/sheet/dispatch.h"
#include "ui/sheet/page_sets.h"

namespace {
int NotYet() {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return 0;
}
constexpr DWORD kNoHelpPairs[] = {0, 0};
} // namespace

BOOL fav_ShowSummary(PAGECTX*, HWND, DDDSET*, const BYTE*, WORD, LONG) { return NotYet(); }
const PAGECTLS kCtls35 = {nullptr, 0, 0, kNoHelpPairs, nullptr, 0};
const PAGECTLS kCtls36 = {nullptr, 0, 0, kNoHelpPairs, nullptr, 0};
INT_PTR CALLBACK dlg_Page35Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return page_RunDialogProc(w, m, wp, lp, 35, PAGE_CLASS_MODAL);
}
INT_PTR CALLBACK dlg_Page36Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return page_RunDialogProc(w, m, wp, lp, 36, PAGE_CLASS_MODAL);
}
