// Process-wide state of the language monitor: its private heap, from which
// every allocation of the monitor comes zero-filled, and the global lock that
// guards the port list and the opening and closing of ports.
#pragma once

#include "win32.h"

extern HANDLE g_LmHeap;
extern CRITICAL_SECTION g_LmGlobalLock;
