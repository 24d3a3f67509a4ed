// The driver library's modules as a benchmark process plays them: the
// process stands in for the graphics library in the printer's driver folder,
// naming the item library and the resource file the way the driver does.
#pragma once

#include "common/items/item.h"
#include "common/services/mod.h"
#include "vast/platform_testing.h"
#include "win32.h"

namespace vastbench {

// Run after MakeDefaultPrinter: the module strings, the module's path in the
// driver folder and the item library loaded beside it.
inline void LoadDriverModules() {
    HMODULE self = GetModuleHandleW(nullptr);
    vast::testing::SetModuleStrings(self, "32766=vastaux.dll\n32767=vastres.vrb\n");
    mod_Init(nullptr, u"C:\\drv\\vastgfx.dll");
    aux_Load(self);
}

} // namespace vastbench
