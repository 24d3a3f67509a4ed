// Placeholders of the favourites dialogs, file and summary not built yet: functions fail with
// ERROR_CALL_NOT_IMPLEMENTED. Removed as the features arrive.
#include "ui/favorites/fav_store.h"
#include "ui/sheet/dispatch.h"

BOOL fav_ShowSummary(PAGECTX*, HWND, DDDSET*, const BYTE*, WORD, LONG) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return 0;
}
