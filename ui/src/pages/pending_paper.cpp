// Placeholders of the paper and layout dialogs and the page-number list not built yet: functions fail with
// ERROR_CALL_NOT_IMPLEMENTED, control sets are empty and dialog procedures
// are the plain ones. Removed as the features arrive.
#include "ui/sheet/dispatch.h"
#include "ui/sheet/page_sets.h"

namespace {
// Internal linkage lets sibling files define the same name without a clash; static storage keeps
// the pointer held by all eight sets below valid.
constexpr DWORD kNoHelpPairs[] = {0, 0};
} // namespace

// The null record pointer and the count 0 belong together: a set given one record needs its array
// in the first field and 1 in the second.
const PAGECTLS kCtls10 = {nullptr, 0, 0, kNoHelpPairs, nullptr, 0};
const PAGECTLS kCtls14 = {nullptr, 0, 0, kNoHelpPairs, nullptr, 0};
const PAGECTLS kCtls16 = {nullptr, 0, 0, kNoHelpPairs, nullptr, 0};
const PAGECTLS kCtls20 = {nullptr, 0, 0, kNoHelpPairs, nullptr, 0};
const PAGECTLS kCtls21 = {nullptr, 0, 0, kNoHelpPairs, nullptr, 0};
const PAGECTLS kCtls29 = {nullptr, 0, 0, kNoHelpPairs, nullptr, 0};
const PAGECTLS kCtls37 = {nullptr, 0, 0, kNoHelpPairs, nullptr, 0};
const PAGECTLS kCtls48 = {nullptr, 0, 0, kNoHelpPairs, nullptr, 0};
// Keeps no state of its own: the four message arguments go on unchanged, and the result goes back
// as the dialog procedure's return value.
INT_PTR CALLBACK dlg_Page10Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return page_RunDialogProc(w, m, wp, lp, 10, PAGE_CLASS_MODAL);
}
INT_PTR CALLBACK dlg_Page14Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    // Page 14 runs as a sub-sheet page, as does 29; the other six here pass the modal class.
    return page_RunDialogProc(w, m, wp, lp, 14, PAGE_CLASS_SUBSHEET);
}
INT_PTR CALLBACK dlg_Page16Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return page_RunDialogProc(w, m, wp, lp, 16, PAGE_CLASS_MODAL);
}
INT_PTR CALLBACK dlg_Page20Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return page_RunDialogProc(w, m, wp, lp, 20, PAGE_CLASS_MODAL);
}
INT_PTR CALLBACK dlg_Page21Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return page_RunDialogProc(w, m, wp, lp, 21, PAGE_CLASS_MODAL);
}
INT_PTR CALLBACK dlg_Page29Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return page_RunDialogProc(w, m, wp, lp, 29, PAGE_CLASS_SUBSHEET);
}
INT_PTR CALLBACK dlg_Page37Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return page_RunDialogProc(w, m, wp, lp, 37, PAGE_CLASS_MODAL);
}
// The index is a bare literal the compiler can't check against the function's name, so a copied
// procedure needs both index and class set by hand.
INT_PTR CALLBACK dlg_Page48Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return page_RunDialogProc(w, m, wp, lp, 48, PAGE_CLASS_MODAL);
}
