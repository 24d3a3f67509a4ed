// What reaches the monitor through GetPrinterDataFromPort: control codes go
// to the port monitor; value names are the LM_ values and the status
// monitor's commands (polling, refresh, raw PJL, ToolBox sessions). Also the
// draining and raw reading of the printer's read channel.
#pragma once

#include "LmRecords.h"

// Result codes the commands write into the caller's DWORD.
enum : LONG {
    LM_CMD_DONE = 0,
    LM_CMD_NOT_POSSIBLE = -19, // unknown printer, no link or value, or not possible now
    LM_CMD_BUSY = -38,         // a job, the queue or a session owns the port, or no mutex
    LM_CMD_NOT_ANSWERING = -37,
    LM_CMD_OTHER_MODEL = -80,
    LM_CMD_FAILED = 1, // the printer could not be reached or the reply not read
    LM_CMD_SMALL_BUFFER = 122,
};

// The raw reply of a printer, and the cap of what is kept of it.
inline constexpr DWORD kLmRawReplyCap = 1024 * 1024;
struct LmRawReply {
    BYTE* data;
    DWORD length;
    DWORD capacity;
};
void LmFreeRawReply(LmRawReply& reply);

BOOL WINAPI LmGetPrinterDataFromPort(HANDLE hPort, DWORD ControlID, LPWSTR pValueName,
                                     LPWSTR lpInBuffer, DWORD cbInBuffer, LPWSTR lpOutBuffer,
                                     DWORD cbOutBuffer, LPDWORD lpcbReturned);
// Reads and discards what the printer has sent until a read returns nothing
// (sleeping 1,100 ms before each read when asked); after more than 4,500
// bytes it waits 4,000 ms and drains once more.
BOOL LmDrainReplies(BOOL pauseFirst, LmPort* port);
// Appends everything the printer has sent to the buffer until a read returns
// nothing, at most kLmRawReplyCap bytes in all; FALSE when the port cannot
// be opened (a USB port then gets port mode 0 and the no-device-ID mark) or
// memory runs out.
BOOL LmReadRawReply(LmPort* port, LmRawReply& reply);

// The status monitor's commands.
LONG LmRefreshCommand(LPCWSTR printer, LmPort* port);
// The OR of the refresh groups of the ';'-separated variable names.
DWORD LmMapRefreshNames(LmPort* port, const char* names);
// Clears the port's job and status marks, resets the error, job and display
// variables, the parser, pending bytes, the sent-job queue (each job
// confirmed as it goes) and the job-information list, posts the port status
// and frees the port of a session.
void LmResetPortStatus(LmPort* port);
// The two queries: the status code, with the answer (or zeros) in the
// caller's buffer.
DWORD LmQueryServiceTag(LmPort* port, BYTE* out, DWORD size);
DWORD LmQueryDisplayLang(LmPort* port, BYTE* out, DWORD size);
// Sends PJL text and reads the raw reply into the caller's buffer; FALSE
// without touching the buffer when that is not possible now.
BOOL LmGetPjl(LmPort* port, const char* text, DWORD length, BYTE* out, DWORD size, DWORD* returned);
LONG LmToolBoxCommand(LPCWSTR printer, LmPort* port, const char* valueName, LONG preset);
// Starts a ToolBox session: on 0 the session owns the port (it is busy)
// until "ToolBoxUstatusEnd:".
LONG LmToolBoxUstatusStart(LPCWSTR printer, LmPort* port, LONG preset, DWORD mode);
LONG LmToolBoxUstatusRead(LPCWSTR printer, LmPort* port, LONG preset);
LONG LmToolBoxUstatusEnd(LPCWSTR printer, LmPort* port);
// The LM_ values are read again when their stamp is unset, older than 1,000
// ms or ahead of the tick count.
bool LmIsLmValueStale(LmPort* port);
