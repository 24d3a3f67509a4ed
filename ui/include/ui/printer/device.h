// The printer's web page: the maker's web tool for a local bidirectional
// printer, else the address the device-query library finds.
#pragma once

#include "common/ddd/ddd.h"
#include "win32.h"

BOOL dev_IsLocalBidiPrinter(HANDLE printer, DDDSET* set);
// TRUE with the tool's path when the web tool is installed for the model.
BOOL dev_GetWebToolPath(LPCWSTR model, LPWSTR path, DWORD room);
// 1 when the tool or the page was opened, else 0.
LONG dev_OpenWebPage(HWND window);
