// Placeholders of the stamp page and its dialogs not built yet: functions fail with
// ERROR_CALL_NOT_IMPLEMENTED, control sets are empty and dialog procedures
// are the plain ones. Removed as the features arrive.
#include "ui/stamps/stamps.h"
#include "ui/sheet/dispatch.h"
#include "ui/sheet/page_sets.h"

namespace {
int NotYet() {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return -1;
}
constexpr DWORD kNoHelpPairs[] = {0, 0};
} // namespace

BOOL stamp_FromSettings(const BYTE*, const BYTE*, STAMPREC*) { return NotYet() && FALSE; }
int stamp_ToSettings(HANDLE, DDDSET*, BYTE*, BYTE*, int, LPCWSTR) { return NotYet(); }
void stamp_CheckCurrent(PAGECTX*, HWND) {}
const PAGECTLS kCtls17 = {nullptr, 0, 0, kNoHelpPairs, nullptr, 0};
const PAGECTLS kCtls18and19 = {nullptr, 0, 0, kNoHelpPairs, nullptr, 0};
const PAGECTLS kCtls50and51 = {nullptr, 0, 0, kNoHelpPairs, nullptr, 0};
INT_PTR CALLBACK dlg_Page17Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return page_RunDialogProc(w, m, wp, lp, 17, PAGE_CLASS_TAB);
}
INT_PTR CALLBACK dlg_Page18Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return page_RunDialogProc(w, m, wp, lp, 18, PAGE_CLASS_MODAL);
}
INT_PTR CALLBACK dlg_Page19Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return page_RunDialogProc(w, m, wp, lp, 19, PAGE_CLASS_MODAL);
}
INT_PTR CALLBACK dlg_Page50Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return page_RunDialogProc(w, m, wp, lp, 50, PAGE_CLASS_MODAL);
}
INT_PTR CALLBACK dlg_Page51Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return page_RunDialogProc(w, m, wp, lp, 51, PAGE_CLASS_MODAL);
}
