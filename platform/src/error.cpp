/*
 * Keeps the last error code separately for each thread, initially success.
 */
#include "win32/error.h"

namespace {
thread_local DWORD t_lastError = ERROR_SUCCESS;
}

void WINAPI SetLastError(DWORD dwErrCode) {
    t_lastError = dwErrCode;
}

DWORD WINAPI GetLastError(void) {
    return t_lastError;
}
