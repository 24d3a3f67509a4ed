// Placeholders of the stamp store and the annotation page not built yet: functions fail with
// ERROR_CALL_NOT_IMPLEMENTED, control sets are empty and dialog procedures
// are the plain ones. Removed as the features arrive.
#include "ui/sheet/anno.h"
#include "ui/stamps/stamps.h"
#include "ui/sheet/dispatch.h"
#include "ui/sheet/page_sets.h"

namespace {
WORD NotYet() {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return STAMP_FAILED;
}
constexpr DWORD kNoHelpPairs[] = {0, 0};
} // namespace

int font_ApplyToSettings(PAGECTX*, WORD**, DWORD*, BYTE*, BYTE*, int) { return NotYet() && 0; }
int anno_IsFontLocked(PAGECTX*) { NotYet(); return -1; }
void anno_LockControl(PAGECTX*, HWND) {}
BOOL anno_CreateSampleFonts(HWND, UISTATE*, const LONG*) { return NotYet() && FALSE; }
void anno_DeleteSampleFonts(UISTATE*) {}
BOOL os_CanWriteHKLMSoftware(void) { return NotYet() && FALSE; }
const PAGECTLS kCtls25 = {nullptr, 0, 0, kNoHelpPairs, nullptr, 0};
INT_PTR CALLBACK dlg_AnnotationPageProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return page_RunDialogProc(w, m, wp, lp, 25, PAGE_CLASS_MODAL);
}
