// The driver level of the DDI: enabling and disabling the driver, the
// driver-information query and the table of hooked functions.
#pragma once

#include "win32.h"

// Engine versions below this are refused.
#define DDI_MIN_ENGINE_VERSION DDI_DRIVER_VERSION_NT4

BOOL ddi_EnableDriver(ULONG engineVersion, ULONG size, DRVENABLEDATA* data);
void ddi_DisableDriver(void);
BOOL ddi_QueryDriverInfo(DWORD query, PVOID buffer, DWORD size, PDWORD needed);
// The hooked-function table and its length.
const DRVFN* ddi_GetFunctionTable(ULONG* count);
