// What reaches the monitor through GetPrinterDataFromPort, and the draining
// of the printer's read channel.
#pragma once

#include "LmRecords.h"

// Control codes go to the port monitor under the port mutex (cancels are
// the monitor's own); value names are not answered yet.
BOOL WINAPI LmGetPrinterDataFromPort(HANDLE hPort, DWORD ControlID, LPWSTR pValueName,
                                     LPWSTR lpInBuffer, DWORD cbInBuffer, LPWSTR lpOutBuffer,
                                     DWORD cbOutBuffer, LPDWORD lpcbReturned);
// Reads and discards what the printer has sent until a read returns nothing
// (sleeping 1,100 ms before each read when asked); after more than 4,500
// bytes it waits 4,000 ms and drains once more.
BOOL LmDrainReplies(BOOL pauseFirst, LmPort* port);
