// Entry points whose bodies are being written: each fails with
// ERROR_CALL_NOT_IMPLEMENTED until its own file replaces it here.
#include "ui/sheet/owner_draw.h"
#include "ui/sheet/pictures.h"
#include "ui/sheet/summary.h"
#include "ui/util/dib.h"

namespace {
template <typename T> T NotYet(T answer) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return answer;
}
} // namespace

// pictures
LONG pic_OnControlMessage(PAGECTX*, UINT, WPARAM, LPARAM, const CTRLINFO*, const void*) {
    return NotYet(0L);
}
LONG bmp_LoadBitmap(HMODULE, HWND, DWORD, HPALETTE*, HBITMAP*) { return NotYet(6L); }
LONG pvw_ReadSettings(const BYTE*, HWND, PVWSTATE*) { return NotYet(2L); }

// summaries
LPWSTR sum_TrayPaperText(PAGECTX*, WORD) { return NotYet<LPWSTR>(nullptr); }
