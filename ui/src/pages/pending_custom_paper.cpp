// Placeholders of the custom paper dialog not built yet: control sets are empty and dialog
// procedures are the plain ones. Removed as the features arrive.
#include "ui/sheet/dispatch.h"
#include "ui/sheet/page_sets.h"

namespace {
constexpr DWORD kNoHelpPairs[] = {0, 0};
} // namespace

const PAGECTLS kCtls24 = {nullptr, 0, 0, kNoHelpPairs, nullptr, 0};
INT_PTR CALLBACK dlg_Page24Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return page_RunDialogProc(w, m, wp, lp, 24, PAGE_CLASS_MODAL);
}
