// Placeholders of document-event parts not built yet: each fails with
// ERROR_CALL_NOT_IMPLEMENTED. Removed as the parts arrive.
#include "ui/docevent/docev.h"

namespace {
int NotYet() {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return -1;
}
} // namespace

// the context list and the user name: weak, so the parts that build them
// take their place as soon as they are linked in
__attribute__((weak)) DOCEVENTCTX* docev_FindContext(HANDLE) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return nullptr;
}
__attribute__((weak)) int docev_GetUserName(LPWSTR buffer, DWORD*) {
    if (buffer) {
        buffer[0] = 0;
    }
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return 0;
}
// sign-in
int docev_PromptAtPrintTime(DRVDEVMODEEX*, DEVDATA*, DDDSET*, HANDLE) { return NotYet(); }
