// The road of a job through the language monitor: StartDocPort, WritePort
// and EndDocPort, the PJL header and trailer around the job data, the job id,
// the sniffer of the job's own first PJL lines, the write paths and the
// sending routine with its retries and pending bytes.
#pragma once

#include "LmRecords.h"

// What the header and trailer builders are asked for.
struct LmJobHeaderOptions {
    BOOL headerLines; // the USTATUS and INFO STATUS lines (status-capable ports)
    BOOL jobLine;     // the JOB (header) or EOJ (trailer) line
    BOOL name;        // NAME= and the job id on that line
    BOOL user;        // never honoured: no line names the user
    BOOL copiesGiven;
    LONG copies;
    BOOL quantityGiven;
    LONG quantity;
    char jobId[kLmJobIdChars + 1];
};

inline constexpr DWORD kLmHeaderBufferSize = 1024;

// Write the text into a caller's 1,024-byte buffer; the length (0 when
// nothing was asked).
DWORD LmBuildJobHeader(char* buffer, const LmJobHeaderOptions* options, LmPort* port);
DWORD LmBuildJobTrailer(char* buffer, const LmJobHeaderOptions* options, LmPort* port);
// ^D, UEL, the EOJ line and UEL: how a cancelled PostScript job ends.
DWORD LmBuildCancelTrailer(char* buffer, LmPort* port);

// The 24-character job id (upper-case hexadecimal) into a buffer of at least
// 25 bytes: id type, the first five bytes of the computer name, the CRC of
// the name and the tick count.
void LmMakeJobId(char* buffer);
void LmFormatJobId(char* buffer, const char* computerName, DWORD type, DWORD ticks);
// CRC-16/ARC of a NUL-terminated text.
void LmCrc16(const char* text, WORD* crc);

// Sends pending bytes first, then the new data, in up to 50 tries each;
// bytes the port does not take stay pending (see the definition).
BOOL LmSendWithRetry(LmPort* port, const BYTE* data, DWORD length, DWORD* sent, BOOL keep);
void LmDropPendingBytes(LmPort* port);

BOOL LmWriteDirect(LmPort* port, LPBYTE data, DWORD length, LPDWORD written);
BOOL LmWriteBuffered(LmPort* port, LPBYTE data, DWORD length, LPDWORD written);

// Reads the job's first PJL lines (first WritePort buffer of a job).
void LmSniffJobStream(LmPort* port, LPBYTE data, DWORD length);
void LmResetJobScan(LmPort* port);

// The stored DOC_INFO of the current job (levels 1 and 2).
BOOL LmStoreDocInfo(LmPort* port, DWORD level, LPBYTE info);
void LmFreeDocInfo(LmPort* port);

// Port functions of the monitor's table.
BOOL WINAPI LmStartDocPort(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD Level,
                           LPBYTE pDocInfo);
BOOL WINAPI LmWritePort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten);
BOOL WINAPI LmEndDocPort(HANDLE hPort);
