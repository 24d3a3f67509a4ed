// Closing kernel-style handles (files, events, mutexes, threads, ...).
#pragma once

#include "win32/base.h"

// Closes a handle of any kind; FALSE with ERROR_INVALID_HANDLE when it is not
// an open handle.
VAST_EXPORT BOOL WINAPI CloseHandle(HANDLE hObject);
