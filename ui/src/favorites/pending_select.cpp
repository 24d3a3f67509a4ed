// Placeholders of the favourites slots and selector not built yet: functions fail with
// ERROR_CALL_NOT_IMPLEMENTED, control sets are empty and dialog procedures
// are the plain ones. Removed as the features arrive.
#include "ui/favorites/fav_store.h"
#include "ui/sheet/dispatch.h"
#include "ui/sheet/page_sets.h"

namespace {
int NotYet() {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return 0;
}
constexpr DWORD kNoHelpPairs[] = {0, 0};
} // namespace

int fav_InitList(PAGECTX*) { return NotYet(); }
int fav_RefreshPresets(PAGECTX*, WORD*, WORD) { return NotYet(); }
int fav_UpgradeIndex(PAGECTX*, WORD*, WORD) { return NotYet(); }
int fav_FindPresetOption(PAGECTX*, LPCWSTR) { return NotYet(); }
int fav_BuildList(PAGECTX*) { return NotYet(); }
int fav_FillCombo(PAGECTX*, HWND, LONG, LONG) { return NotYet(); }
int fav_SelectDefault(PAGECTX*, HWND) { return NotYet(); }
int fav_ApplySelected(PAGECTX*, HWND) { return NotYet(); }
void fav_DrawComboItem(PAGECTX*, const DRAWITEMSTRUCT*) {}
