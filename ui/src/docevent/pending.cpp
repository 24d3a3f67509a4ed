// Placeholders of document-event parts not built yet: each fails with
// ERROR_CALL_NOT_IMPLEMENTED. Removed as the parts arrive.
#include "ui/docevent/docev.h"

namespace {
int NotYet() {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return -1;
}
} // namespace

// settings sent to the graphics library
int docev_SendSettings(HANDLE, HDC) { return NotYet(); }
int docev_OnStartPage(HANDLE, HDC) { return NotYet(); }
int docev_CheckNetworkWarning(HANDLE, HDC) { return NotYet(); }
int docev_RunDocumentMonitor(HANDLE) { return NotYet(); }
int docev_StartJobHelper(HANDLE, HDC, DWORD) { return NotYet(); }
int docev_BuildAttributeTable(HANDLE, HDC) { return NotYet(); }
int docev_BuildAnnotation(const DRVDEVMODEEX*, LPCWSTR, DDDSET*, BYTE*) { return NotYet(); }
int docev_BuildJobOrigin(HANDLE, const DOCINFOW*, BYTE*) { return NotYet(); }
int docev_ApplyOlqSettings(DDDFILE*, LPCWSTR, LPCWSTR, DWORD, const BYTE*, DWORD*) { return NotYet(); }
// overlays
int docev_DrawOverlays(HDC, DWORD) { return NotYet(); }
