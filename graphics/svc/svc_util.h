// Small helpers of the job services.
#pragma once

#include <string>

#include "win32.h"

// A wide text in the ANSI code page; empty for a null or empty text or one
// that cannot be converted (*ok then false when given).
std::string svc_ToAnsi(LPCWSTR wide, bool* ok = nullptr);
// A drive path ("C:\...") or a network path ("\\server\..."): the outside
// libraries are loaded by full path only, never along the search order.
bool svc_IsFullPath(const std::u16string& path);
// The platform clock in seconds since 1970.
DWORD svc_UnixTime(void);
