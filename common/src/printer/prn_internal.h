// Helpers shared by the printer folder's sources.
#pragma once

#include "win32.h"

// Reads a printer-data value of exactly `size` bytes into buffer; false when
// it is missing, of another size or the spooler refuses. *refusal (when
// given) is then the spooler's answer to a read it refused, or 0 when there
// was nothing to read (no such value, or one of another size): a reader
// must not take a refused read for a value that is not there.
bool prn_ReadDataExact(HANDLE printer, LPCWSTR name, void* buffer, DWORD size,
                       DWORD* refusal = nullptr);
