// Placeholders of the confirmation dialogs and the layout sub-sheet page not built yet: control sets are empty and dialog
// procedures are the plain ones. Removed as the features arrive.
#include "ui/sheet/dispatch.h"
#include "ui/sheet/page_sets.h"

namespace {
constexpr DWORD kNoHelpPairs[] = {0, 0};
} // namespace

const PAGECTLS kCtls39 = {nullptr, 0, 0, kNoHelpPairs, nullptr, 0};
const PAGECTLS kCtls40 = {nullptr, 0, 0, kNoHelpPairs, nullptr, 0};
const PAGECTLS kCtls41 = {nullptr, 0, 0, kNoHelpPairs, nullptr, 0};
INT_PTR CALLBACK dlg_Page39Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return page_RunDialogProc(w, m, wp, lp, 39, PAGE_CLASS_SUBSHEET);
}
INT_PTR CALLBACK dlg_Page40Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return page_RunDialogProc(w, m, wp, lp, 40, PAGE_CLASS_MODAL);
}
INT_PTR CALLBACK dlg_Page41Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return page_RunDialogProc(w, m, wp, lp, 41, PAGE_CLASS_MODAL);
}
