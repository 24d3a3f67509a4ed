// Placeholders of the colour pages not built yet: functions fail with
// ERROR_CALL_NOT_IMPLEMENTED, control sets are empty and dialog procedures
// are the plain ones. Removed as the features arrive.
#include "ui/sheet/dispatch.h"
#include "ui/sheet/page_sets.h"

namespace {
constexpr DWORD kNoHelpPairs[] = {0, 0};
} // namespace

const PAGECTLS kCtls3 = {nullptr, 0, 0, kNoHelpPairs, nullptr, 0};
const PAGECTLS kCtls3Mono = {nullptr, 0, 0, kNoHelpPairs, nullptr, 0};
const PAGECTLS kCtls11 = {nullptr, 0, 0, kNoHelpPairs, nullptr, 0};
const PAGECTLS kCtls26 = {nullptr, 0, 0, kNoHelpPairs, nullptr, 0};
const PAGECTLS kCtls27 = {nullptr, 0, 0, kNoHelpPairs, nullptr, 0};
INT_PTR CALLBACK dlg_Page3Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return page_RunDialogProc(w, m, wp, lp, 3, PAGE_CLASS_TAB);
}
INT_PTR CALLBACK dlg_Page11Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return page_RunDialogProc(w, m, wp, lp, 11, PAGE_CLASS_SUBSHEET);
}
INT_PTR CALLBACK dlg_Page26Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return page_RunDialogProc(w, m, wp, lp, 26, PAGE_CLASS_SUBSHEET);
}
INT_PTR CALLBACK dlg_Page27Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return page_RunDialogProc(w, m, wp, lp, 27, PAGE_CLASS_SUBSHEET);
}
