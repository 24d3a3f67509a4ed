// Placeholders of the job type and account pages not built yet: control sets are empty and dialog
// procedures are the plain ones. Removed as the features arrive.
#include "ui/sheet/dispatch.h"
#include "ui/sheet/page_sets.h"

namespace {
constexpr DWORD kNoHelpPairs[] = {0, 0};
} // namespace

const PAGECTLS kCtls5 = {nullptr, 0, 0, kNoHelpPairs, nullptr, 0};
const PAGECTLS kCtls46 = {nullptr, 0, 0, kNoHelpPairs, nullptr, 0};
const PAGECTLS kCtls47 = {nullptr, 0, 0, kNoHelpPairs, nullptr, 0};
INT_PTR CALLBACK dlg_Page5Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return page_RunDialogProc(w, m, wp, lp, 5, PAGE_CLASS_TAB);
}
INT_PTR CALLBACK dlg_Page46Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return page_RunDialogProc(w, m, wp, lp, 46, PAGE_CLASS_TAB);
}
INT_PTR CALLBACK dlg_Page47Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return page_RunDialogProc(w, m, wp, lp, 47, PAGE_CLASS_MODAL);
}
