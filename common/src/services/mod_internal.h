// Module state shared between the module and resource services.
#pragma once

#include "win32.h"

// The slot that holds the loaded resource file.
HMODULE& mod_ResourceModuleSlot();
// References that mod_Init holds.
LONG mod_RefCount();
