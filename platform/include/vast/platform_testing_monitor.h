// Hooks through which tests watch the spooler's port status and take
// exports away from loaded libraries. Product code never calls these.
// SetSandboxRoot (so every SandboxTest) clears both.
#pragma once

#include <string>

#include "win32/base.h"

namespace vast::testing {

// The last PORT_INFO_3 that SetPortW was given for a port (name compared
// without case), and how many times it was called for it.
struct PortStatusRecord {
    bool set = false; // SetPortW has been called for the port
    DWORD status = 0;
    std::u16string text; // pszStatus, empty for null
    DWORD severity = 0;
    unsigned calls = 0;
};
VAST_API PortStatusRecord PortStatus(const std::u16string& portName);

// GetProcAddress answers ERROR_PROC_NOT_FOUND for this export of every
// library of that Windows name (mapped as LoadLibraryW maps it, e.g.
// "QZTLNK.DLL"), loaded now or later. ShowAllExports undoes every hiding.
VAST_API void HideExport(const std::u16string& libraryName, const std::string& exportName);
VAST_API void ShowAllExports();

} // namespace vast::testing
