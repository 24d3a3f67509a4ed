// Placeholders of the job type and account pages not built yet: their control sets hold only
// button 1065 (the custom paper dialog) and dialog procedures are the plain ones. Removed as
// the features arrive.
#include "ui/sheet/custom_paper.h"
#include "ui/sheet/dispatch.h"
#include "ui/sheet/page_sets.h"

namespace {
constexpr DWORD kNoHelpPairs[] = {0, 0};
// Button 1065 opens the custom paper dialog.
constexpr CTRLINFO kPage5Records[] = {
    {1065, 0, nullptr, 6, nullptr, &kOpenCustomPaperFrom5, CTL_ID_NONE, -3, nullptr}};
constexpr CTRLINFO kPage46Records[] = {
    {1065, 0, nullptr, 6, nullptr, &kOpenCustomPaperFrom46, CTL_ID_NONE, -3, nullptr}};
} // namespace

const PAGECTLS kCtls5 = {kPage5Records, 1, 0, kNoHelpPairs, nullptr, 0};
const PAGECTLS kCtls46 = {kPage46Records, 1, 0, kNoHelpPairs, nullptr, 0};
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
