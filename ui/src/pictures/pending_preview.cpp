// Placeholders of the stamp preview not built yet: functions fail with
// ERROR_CALL_NOT_IMPLEMENTED, control sets are empty and dialog procedures
// are the plain ones. Removed as the features arrive.
#include "ui/sheet/pictures.h"
#include "ui/sheet/dispatch.h"
#include "ui/sheet/page_sets.h"


LONG ctl_StampPreviewProc(PAGECTX*, UINT, WPARAM, LPARAM, const CTRLINFO*, const void*) { return 0; }
LRESULT CALLBACK pic_StampPreviewWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return DefWindowProcW(w, m, wp, lp);
}
