// Helpers shared by the printer folder's sources.
#pragma once

#include "win32.h"

// Reads a printer-data value of exactly `size` bytes into buffer; false when
// it is missing, of another size or the spooler refuses.
bool prn_ReadDataExact(HANDLE printer, LPCWSTR name, void* buffer, DWORD size);
