// Module state shared between the module and resource services, which are
// one unit with one critical section.
#pragma once

#include "services/unit_lock.h"
#include "win32.h"

// The section that guards the module state and the resource file's slot.
UnitLock& mod_Lock();
// The loaded resource file (null while none); read and written under
// mod_Lock.
HMODULE& mod_ResourceModuleSlot();
// References that mod_Init holds (under mod_Lock).
LONG mod_RefCount();
