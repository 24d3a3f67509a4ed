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

// owner drawing, DIBs and the picture list
BOOL bmp_ReadInfoHeader(const void*, BITMAPINFOHEADER*) { return NotYet(FALSE); }
DWORD bmp_GetMaskBytes(const BITMAPINFOHEADER*) { return NotYet(0u); }
DWORD bmp_GetPaletteCount(const BITMAPINFOHEADER*) { return NotYet(0u); }
DWORD bmp_GetColorTableBytes(const BITMAPINFOHEADER*) { return NotYet(0u); }
HGLOBAL bmp_LoadFile(LPCWSTR, HWND, BOOL) { return NotYet<HGLOBAL>(nullptr); }
BOOL ui_DrawIconRtl(HDC, int, int, HICON) { return NotYet(FALSE); }
PICENTRY* uis_FindPicture(HWND) { return NotYet<PICENTRY*>(nullptr); }
BOOL uis_AddPicture(HWND, HDC, HBITMAP, DWORD, DWORD) { return NotYet(FALSE); }
BOOL uis_DeletePicture(UISTATE*, LONG) { return NotYet(FALSE); }

