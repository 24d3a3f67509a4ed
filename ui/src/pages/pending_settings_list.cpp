// Placeholders of the settings list page and the job detail dialogs not built yet: control sets are empty and dialog
// procedures are the plain ones. Removed as the features arrive.
#include "ui/sheet/dispatch.h"
#include "ui/sheet/page_sets.h"

namespace {
constexpr DWORD kNoHelpPairs[] = {0, 0};
} // namespace

const PAGECTLS kCtls4 = {nullptr, 0, 0, kNoHelpPairs, nullptr, 0};
const PAGECTLS kCtls13 = {nullptr, 0, 0, kNoHelpPairs, nullptr, 0};
const PAGECTLS kCtls22 = {nullptr, 0, 0, kNoHelpPairs, nullptr, 0};
const PAGECTLS kCtls42 = {nullptr, 0, 0, kNoHelpPairs, nullptr, 0};
const PAGECTLS kCtls43 = {nullptr, 0, 0, kNoHelpPairs, nullptr, 0};
const PAGECTLS kCtls44 = {nullptr, 0, 0, kNoHelpPairs, nullptr, 0};
INT_PTR CALLBACK dlg_Page4Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return page_RunDialogProc(w, m, wp, lp, 4, PAGE_CLASS_MODAL);
}
INT_PTR CALLBACK dlg_SettingsListPageProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return page_RunDialogProc(w, m, wp, lp, 13, PAGE_CLASS_TAB);
}
INT_PTR CALLBACK dlg_Page22Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return page_RunDialogProc(w, m, wp, lp, 22, PAGE_CLASS_MODAL);
}
INT_PTR CALLBACK dlg_Page42Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return page_RunDialogProc(w, m, wp, lp, 42, PAGE_CLASS_MODAL);
}
INT_PTR CALLBACK dlg_Page43Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return page_RunDialogProc(w, m, wp, lp, 43, PAGE_CLASS_MODAL);
}
INT_PTR CALLBACK dlg_Page44Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return page_RunDialogProc(w, m, wp, lp, 44, PAGE_CLASS_MODAL);
}
