/*
 * Carries a print job through one port, from its start over its data to its end. LmStartDocPort
 * claims the port and prepares the job; LmWritePort scans the first data, sends the PJL header and
 * then passes the data on; LmEndDocPort adds the trailer, closes the port's document and reports
 * to the spooler. Their shared state lives in LmPort and is guarded by the port mutex, which the
 * longer waits mostly give up. Header and trailer go through LmSendWithRetry, which keeps unsent
 * bytes in the port's pending buffer. Jobs without jobFullHandling skip scan, header and trailer.
 */
#include "LmJob.h"

#include <cstdio>
#include <cstring>

#include "LmCommands.h"
#include "LmDevice.h"
#include "LmEntry.h"
#include "LmLink.h"
#include "LmPort.h"
#include "LmThreads.h"
#include "LmUtil.h"
#include "LmVariables.h"

namespace {

constexpr char kUel[] = "\x1B%-12345X";
// One ESC byte and the eight characters "%-12345X", without the terminating zero.
constexpr DWORD kUelLength = 9;
constexpr int kSendTries = 50;

// Appends text to a bounded buffer; false when it does not fit.
bool Put(char* buffer, DWORD& at, const char* text) {
    size_t n = std::strlen(text);
    // The >= keeps one byte free for the terminating zero. A text that does not fit leaves buffer
    // and position as they were, so no half line goes to the printer.
    if (at + n >= kLmHeaderBufferSize) {
        return false;
    }
    std::memcpy(buffer + at, text, n);
    at += DWORD(n);
    buffer[at] = 0;
    return true;
}

// " NAME=\"<id>\"" for the JOB and EOJ lines.
void NamePart(char* out, size_t room, const LmJobHeaderOptions* o) {
    if (o->name) {
        std::snprintf(out, room, " NAME=\"%s\"", o->jobId);
    } else {
        out[0] = 0;
    }
}

// At most kLmJobIdChars characters, the rest of the field zero.
void CopyId(char* to, const char* from) {
    // The target must hold kLmJobIdChars + 1 bytes. At least one zero then follows the text, and
    // clearing the tail removes what a longer earlier id left behind.
    const size_t n = strnlen(from, kLmJobIdChars);
    std::memcpy(to, from, n);
    std::memset(to + n, 0, kLmJobIdChars + 1 - n);
}

// Starts a clock when a write moved just one byte of several, which LmWritePort uses to space its
// status queries. Sending 1 of 40 bytes starts it; 1 of 1, 0 of 40 or 12 of 40 stops it.
void SetSingleByteTick(LmPort* port, DWORD sent, DWORD length) {
    if (sent == 1 && length > 1) {
        port->hasSingleByteTick = TRUE;
        port->singleByteTick = GetTickCount();
    } else {
        port->hasSingleByteTick = FALSE;
    }
}

// Writes with up to 50 tries, 1,000 ms apart, until a try moves a byte.
BOOL WriteTries(LmPort* port, const BYTE* data, DWORD length, DWORD* moved, DWORD* error) {
    BOOL ok = FALSE;
    *moved = 0;
    *error = 0;
    // A successful call that moved nothing is tried again too: moved bytes or a lost connection
    // end the loop, not the return value. A partial write also ends it, and the caller has to deal
    // with the rest. The first try has no pause before it, so the pauses add up to 49 s at most.
    for (int i = 0; i < kSendTries; ++i) {
        if (i > 0) {
            Sleep(1000);
        }
        ok = LmPortWrite(port, data, length, moved);
        *error = ok ? port->lastWriteError : GetLastError();
        // A lost connection takes nothing more until the port is opened
        // anew: further tries would only hold the caller for 50 s.
        if (*moved > 0 || port->channelLost) {
            break;
        }
    }
    return ok;
}

bool BeginsWith(const BYTE* p, DWORD n, const char* text, DWORD k) {
    // The length is tested first, so the comparison does not read past a short buffer.
    return n >= k && std::memcmp(p, text, k) == 0;
}

// --- The sniffer -------------------------------------------------------------------
// Each handler gets the line [line, end) and the end of the whole buffer.
typedef void (*SniffHandler)(LmPort* port, BYTE* line, BYTE* end);

// The table compares just "@PJL JOB", so JOB lines without a mode arrive here too and match
// neither word. The mode word is expected at offset 14, behind the 13 characters of "@PJL JOB
// MODE" and one separator: "@PJL JOB MODE=PRINTER" has 21 characters and just passes the first
// length test.
void LmSniffJobMode(LmPort* port, BYTE* line, BYTE* end) {
    DWORD n = DWORD(end - line);
    if (n >= 14 + 7 && std::memcmp(line + 14, "PRINTER", 7) == 0) {
        LmSetJobStatusBits(port, 0x1000000, 1);
    } else if (n >= 14 + 9 && std::memcmp(line + 14, "DIRECTFAX", 9) == 0) {
        LmSetJobStatusBits(port, 0x10000000, 1);
    }
}

// Takes the job's own id from a JOBATTR line. The value starts at offset 24, right behind the
// prefix in the table, and the row's length test guarantees that those 24 bytes exist.
void LmSniffJobAttrJcid(LmPort* port, BYTE* line, BYTE* end) {
    BYTE* value = line + 24;
    if (value >= end) {
        return;
    }
    // A closing quote right here means an empty id. The six bytes are overwritten in the caller's
    // buffer, so the length of the job data does not change.
    if (*value == '"') {
        std::memset(value - 6, ' ', 6); // "@JCID=" blanked in the job data
        return;
    }
    // The id goes into the monitor's own JOB and EOJ lines, so only a value
    // without control bytes is taken (an ESC could start a UEL there). Any
    // other leaves the job named by the header's id at both ends.
    char id[kLmJobIdChars + 1] = {};
    DWORD n = 0;
    // The value ends at the quote, at a line break or at the end of the line. An id longer than
    // kLmJobIdChars is cut there, which leaves the last byte of the array zero.
    while (value + n < end && value[n] != '"' && value[n] != '\r' && value[n] != '\n' &&
           n < kLmJobIdChars) {
        if (value[n] < 0x20 || value[n] == 0x7F) {
            return;
        }
        id[n] = char(value[n]);
        ++n;
    }
    // Replaces the id made by LmStartDocPort. LmWritePort scans before it builds the header, so
    // the JOB line already carries this id.
    CopyId(port->jobIdText, id);
    port->jcidCaptured = TRUE;
}

// Ends the scan by setting languageSeen, because what follows this line is page data and no longer
// PJL. The language name is expected at offset 20, behind "@PJL ENTER LANGUAGE=". A name not
// listed here leaves languageKind at 0, which LmSniffJobStream turns into -1.
void LmSniffEnterLanguage(LmPort* port, BYTE* line, BYTE* end) {
    port->languageSeen = TRUE;
    DWORD n = DWORD(end - line);
    if (n >= 20 + 10 && std::memcmp(line + 20, "POSTSCRIPT", 10) == 0 && !port->postScript) {
        port->languageKind = 1;
        port->postScript = TRUE;
    } else if ((n >= 20 + 5 && std::memcmp(line + 20, "PCLXL", 5) == 0) ||
               (n >= 20 + 4 && std::memcmp(line + 20, "KRNV", 4) == 0)) {
        port->languageKind = 2;
        port->postScript = FALSE;
    }
    // JOBATTR lines ahead of this one have been handled by now, so the trailer gets the same id as
    // the header.
    CopyId(port->trailerId, port->jobIdText);
}

struct LmSnifferRow {
    const char* prefix;
    // Number of characters that must match. It may be smaller than the prefix is long: the first
    // row compares 8 of 13.
    DWORD compared;
    SniffHandler handler;
};

const LmSnifferRow kSnifferTable[] = {
    {"@PJL JOB MODE", 8, LmSniffJobMode},
    {"@PJL SET JOBATTR=\"@JCID=", 24, LmSniffJobAttrJcid},
    {"@PJL ENTER", 10, LmSniffEnterLanguage},
};

// Sets the error code itself, so that a caller can return FALSE at once on a null result.
LmPort* PortOf(HANDLE h) {
    LmPort* port = LmPortFromHandle(h);
    if (!port) {
        SetLastError(ERROR_INVALID_PARAMETER);
    }
    return port;
}

// The thread priority the monitor's registry key asks for printing.
void ApplyPrintingPriority(LmPort* port) {
    // The priority is optional: a missing callback, key or value leaves the thread as it is. The
    // change applies to the calling thread, the one that runs LmStartDocPort.
    PMONITORINIT init = port->monitorInit;
    if (!init || !init->pMonitorReg || !init->pMonitorReg->fpOpenKey ||
        !init->pMonitorReg->fpQueryValue) {
        return;
    }
    const MONITORREG& reg = *init->pMonitorReg;
    HANDLE key = nullptr;
    if (reg.fpOpenKey(init->hckRegistryRoot, u"", KEY_READ, &key, init->hSpooler) !=
        ERROR_SUCCESS) {
        return;
    }
    DWORD type = 0, value = 0, size = sizeof(value);
    // The value counts only as a REG_DWORD of exactly four bytes. The cast through LONG below
    // keeps negative priorities: 0xFFFFFFFF becomes -1.
    if (reg.fpQueryValue(key, u"PrintingPriority", &type, reinterpret_cast<PBYTE>(&value), &size,
                         init->hSpooler) == ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof(value)) {
        SetThreadPriority(GetCurrentThread(), int(LONG(value)));
    }
    if (reg.fpCloseKey) {
        reg.fpCloseKey(key, init->hSpooler);
    }
}

} // namespace

// --- Header, trailer and job id ---------------------------------------------------------

DWORD LmBuildJobHeader(char* buffer, const LmJobHeaderOptions* o, LmPort* port) {
    // The buffer must hold kLmHeaderBufferSize bytes, and the result is the length without the
    // terminating zero, or 0 when nothing is asked for. The UEL comes first because the printer
    // reads PJL only after it. No UEL closes the header, so PJL lines of the job itself can follow
    // directly.
    DWORD at = 0;
    buffer[0] = 0;
    bool status = o->headerLines && LmIsStatusPort(port);
    if (!status && !o->jobLine) {
        return 0;
    }
    Put(buffer, at, kUel);
    if (status) {
        Put(buffer, at, "@PJL USTATUS DEVICE=ON\r\n");
        Put(buffer, at, "@PJL USTATUS JOB=ON\r\n");
        Put(buffer, at, "@PJL USTATUS PAGE=ON\r\n");
        Put(buffer, at, "@PJL INFO STATUS\r\n");
    }
    if (o->jobLine) {
        // The 16 extra bytes cover the eight characters around the id in NamePart and the
        // terminating zero, so an id of full length is not cut.
        char name[kLmJobIdChars + 16];
        NamePart(name, sizeof(name), o);
        char line[kLmJobIdChars + 64];
        std::snprintf(line, sizeof(line), "@PJL JOB%s%s\r\n", name, "");
        Put(buffer, at, line);
    }
    return at;
}

// The order is the reverse of the header's: first the EOJ line, then the UEL. The bytes sent
// before it must therefore have brought the printer back to PJL; LmBuildCancelTrailer puts a UEL
// in front for that reason.
DWORD LmBuildJobTrailer(char* buffer, const LmJobHeaderOptions* o, LmPort* /*port*/) {
    DWORD at = 0;
    buffer[0] = 0;
    if (!o->jobLine) {
        return 0;
    }
    char name[kLmJobIdChars + 16];
    NamePart(name, sizeof(name), o);
    char line[kLmJobIdChars + 64];
    std::snprintf(line, sizeof(line), "@PJL EOJ%s\r\n", name);
    Put(buffer, at, line);
    Put(buffer, at, kUel);
    return at;
}

// Ends a job that stops in the middle of its data: the byte 0x04, which ends a PostScript job,
// then a UEL, then the normal trailer. The JOB name is written on status ports only.
DWORD LmBuildCancelTrailer(char* buffer, LmPort* port) {
    LmJobHeaderOptions o{};
    o.jobLine = TRUE;
    o.name = LmIsStatusPort(port);
    o.user = TRUE; // asked, never written
    CopyId(o.jobId, port->jobIdText);
    port->cancelTrailerBuilding = TRUE;
    DWORD at = 0;
    buffer[0] = 0;
    Put(buffer, at, "\x04");
    Put(buffer, at, kUel);
    // LmBuildJobTrailer starts at offset 0 of its buffer, so it needs one of its own; writing into
    // the caller's would destroy the two parts already there.
    char trailer[kLmHeaderBufferSize];
    LmBuildJobTrailer(trailer, &o, port);
    Put(buffer, at, trailer);
    port->cancelTrailerBuilding = FALSE;
    LmSetSentJobName(port->jobIdText, 2, port);
    return at;
}

void LmCrc16(const char* text, WORD* crc) {
    // CRC-16/ARC (reflected polynomial 0xA001), a nibble at a time.
    static const WORD kHigh[16] = {0x0000, 0xCC01, 0xD801, 0x1400, 0xF001, 0x3C00, 0x2800, 0xE401,
                                   0xA001, 0x6C00, 0x7800, 0xB401, 0x5000, 0x9C01, 0x8801, 0x4400};
    static const WORD kLow[16] = {0x0000, 0xC0C1, 0xC181, 0x0140, 0xC301, 0x03C0, 0x0280, 0xC241,
                                  0xC601, 0x06C0, 0x0780, 0xC741, 0x0500, 0xC5C1, 0xC481, 0x0440};
    // The sum starts at 0, so an empty text gives 0. For "A" (0x41) the low nibble 1 gives 0xC0C1
    // and the high nibble 4 gives 0xF001; combined they make 0x30C0.
    WORD c = 0;
    for (const BYTE* p = reinterpret_cast<const BYTE*>(text); *p; ++p) {
        BYTE x = BYTE(*p ^ (c & 0xFF));
        c = WORD((c >> 8) ^ kLow[x & 0x0F] ^ kHigh[x >> 4]);
    }
    *crc = c;
}

// Writes 24 hexadecimal digits and a zero, so the buffer needs 25 bytes: type (2), the first five
// name bytes (10), the CRC of the whole name (4) and the ticks (8). Name "A", type 3 and ticks
// 0x1234 give "03410000000030C000001234". Short names are filled with 00. With no name the five
// bytes are all 00 and the CRC is taken over eight asterisks.
void LmFormatJobId(char* buffer, const char* computerName, DWORD type, DWORD ticks) {
    const char* name = computerName && *computerName ? computerName : "********";
    int at = std::snprintf(buffer, 3, "%02X", unsigned(type & 0xFF));
    size_t length = computerName ? std::strlen(computerName) : 0;
    for (size_t i = 0; i < 5; ++i) {
        unsigned b = i < length ? unsigned(BYTE(computerName[i])) : 0;
        at += std::snprintf(buffer + at, 3, "%02X", b);
    }
    WORD crc = 0;
    LmCrc16(name, &crc);
    at += std::snprintf(buffer + at, 5, "%04X", unsigned(crc));
    std::snprintf(buffer + at, 9, "%08X", unsigned(ticks));
}

void LmMakeJobId(char* buffer) {
    char name[255] = {};
    DWORD size = sizeof(name);
    char* big = nullptr;
    const char* use = name;
    if (!GetComputerNameA(name, &size)) {
        name[0] = 0;
        // After an overflow, size holds the length that is needed, so a second call with a heap
        // buffer can succeed. Any other failure leaves the name empty, which LmFormatJobId
        // accepts.
        if (GetLastError() == ERROR_BUFFER_OVERFLOW && size > sizeof(name)) {
            big = static_cast<char*>(LmAlloc(size + 1));
            DWORD again = size + 1;
            if (big && GetComputerNameA(big, &again)) {
                use = big;
            }
        }
    }
    LmFormatJobId(buffer, use, 3, GetTickCount());
    LmFree(big);
}

// --- Sending ----------------------------------------------------------------------------

void LmDropPendingBytes(LmPort* port) {
    // The caller must hold the port mutex, since LmSendWithRetry works on the same buffer under
    // it.
    LmAssertPortMutex(port);
    LmFree(port->pending);
    port->pending = nullptr;
    port->pendingLength = 0;
}

// Sends the pending bytes first and the new data only when none of them are left, so the byte
// order is kept. Null data with length 0 just sends what is pending. The count in sent covers new
// data alone. If 30 of 100 new bytes move, sent is 30, the other 70 become pending and the result
// is TRUE. The caller must hold the port mutex.
BOOL LmSendWithRetry(LmPort* port, const BYTE* data, DWORD length, DWORD* sent, BOOL keep) {
    LmAssertPortMutex(port);
    DWORD count = 0;
    if (sent) {
        *sent = 0;
    }
    bool opened = false;
    if (!LmOpenForStatus(port, &opened)) {
        return FALSE;
    }
    DWORD error = 0;
    BOOL result = TRUE;
    // Works on the port's own buffer through a local pointer and length. Sending and appending can
    // change both, so they are written back to the port after each stage.
    LmByteBuffer pending{port->pending, port->pendingLength};
    if (pending.length) {
        DWORD moved = 0;
        WriteTries(port, pending.data, pending.length, &moved, &error);
        // The 2 stands for "more than one": it makes SetSingleByteTick start its clock whatever
        // the real length of the pending bytes was.
        if (moved == 1) {
            SetSingleByteTick(port, 1, 2);
        }
        // What went out leaves the buffer, also when the write then failed:
        // sending it again would repeat it.
        LmBufferDropFront(pending, moved);
        if (pending.length) {
            result = FALSE;
            // New data may not overtake the old, so it is either queued behind it or, without
            // keep, left to the caller, who sees 0 bytes sent.
            if (keep && data && length && !LmBufferAppend(pending, data, length)) {
                error = ERROR_NOT_ENOUGH_MEMORY;
            }
            port->pending = pending.data;
            port->pendingLength = pending.length;
            LmCloseForStatus(port, opened);
            // A write can move nothing without giving an error code; the caller then gets a
            // time-out instead of 0.
            SetLastError(error ? error : ERROR_TIMEOUT);
            return FALSE;
        }
        port->pending = nullptr;
        port->pendingLength = 0;
    }
    if (data && length) {
        DWORD moved = 0;
        WriteTries(port, data, length, &moved, &error);
        count = moved;
        if (moved > 0) {
            // Only the unsent tail stays pending.
            LmBufferAppend(pending, data + moved, length - moved);
            result = TRUE;
        } else {
            result = FALSE;
            // With keep the whole block waits for a later call. LmEndDocPort asks for this with
            // the trailer, which has no later write that could bring it again.
            if (keep) {
                LmBufferAppend(pending, data, length);
            }
            if (!error) {
                error = ERROR_TIMEOUT;
            }
        }
        port->pending = pending.data;
        port->pendingLength = pending.length;
        SetSingleByteTick(port, moved, length);
    }
    if (sent) {
        *sent = count;
    }
    if (LmAccounting(port) && result) {
        port->receiveBufferCounter -= LONG(count);
    }
    LmCloseForStatus(port, opened);
    // Set after the port is closed, because the closing calls may change the thread's last error.
    SetLastError(result ? 0 : error);
    return result;
}

namespace {
// Of 100 bytes, bytes 20 to 99 are kept. The field needs 81 bytes, since a zero is written behind
// the text.
void KeepLast80(LmPort* port, const BYTE* data, DWORD length) {
    DWORD n = length < 80 ? length : 80;
    std::memcpy(port->last80, data + length - n, n);
    port->last80[n] = 0;
    port->last80Length = n;
}
} // namespace

// Fails only for a reset connection or a cancelled print. Other errors return TRUE: the caller
// learns from the written count how much moved, and LmWritePort finds a time-out in lastWriteError
// and pauses for it.
BOOL LmWriteDirect(LmPort* port, LPBYTE data, DWORD length, LPDWORD written) {
    BOOL ok = LmPortWrite(port, data, length, written);
    DWORD error = ok ? 0 : GetLastError();
    if (!ok && error == ERROR_TIMEOUT) {
        port->lastWriteError = ERROR_TIMEOUT;
    }
    if (!ok && (error == WSAECONNRESET || error == ERROR_PRINT_CANCELLED)) {
        port->lastWriteError = error;
        SetLastError(error);
        return FALSE;
    }
    KeepLast80(port, data, length > 4096 ? 4096 : length);
    return TRUE;
}

// Offers the port at most 4,096 bytes a call and always returns TRUE. Of a 10,000-byte block at
// least 5,904 bytes remain; the written count tells the spooler to offer them again. The counter
// goes down by what really moved, not by what was offered.
BOOL LmWriteBuffered(LmPort* port, LPBYTE data, DWORD length, LPDWORD written) {
    DWORD n = length > 4096 ? 4096 : length;
    BOOL ok = LmPortWrite(port, data, n, written);
    if (!ok && GetLastError() == ERROR_TIMEOUT) {
        port->lastWriteError = ERROR_TIMEOUT;
    }
    KeepLast80(port, data, *written ? *written : n);
    port->receiveBufferCounter -= LONG(*written);
    return TRUE;
}

// --- The sniffer -------------------------------------------------------------------------

void LmResetJobScan(LmPort* port) {
    // 0 means "not scanned yet" and makes the next LmWritePort scan its data.
    port->languageKind = 0;
    port->trailerId[0] = 0;
    port->languageSeen = FALSE;
    port->beganWithUel = FALSE;
    port->jcidCaptured = FALSE;
    port->postScript = FALSE;
}

// Sets languageKind to 1 for PostScript, 2 for PCLXL or KRNV and -1 for anything else. It does not
// leave 0 behind, so LmWritePort scans just the first buffer of a job; PJL lines in later buffers
// are not seen.
void LmSniffJobStream(LmPort* port, LPBYTE data, DWORD length) {
    port->jcidCaptured = FALSE;
    if (port->languageKind == 1 || port->languageKind == 2) {
        return;
    }
    // Without a leading UEL there are no PJL lines to read, and the job is PostScript only if it
    // starts with "%!PS-Adobe". The trailer then uses the id the port already has.
    if (!BeginsWith(data, length, kUel, kUelLength)) {
        if (BeginsWith(data, length, "%!PS-Adobe", 10)) {
            port->languageKind = 1;
            port->postScript = TRUE;
        } else {
            port->languageKind = -1;
            port->postScript = FALSE;
        }
        CopyId(port->trailerId, port->jobIdText);
        return;
    }
    port->beganWithUel = TRUE;
    port->languageSeen = FALSE;
    BYTE* end = data + length;
    BYTE* line = data + kUelLength;
    while (line < end && !port->languageSeen) {
        BYTE* lf = static_cast<BYTE*>(std::memchr(line, '\n', size_t(end - line)));
        // The last line may lack a line feed and then runs to the end of the buffer. A carriage
        // return stays part of the line.
        BYTE* lineEnd = lf ? lf : end;
        for (const auto& row : kSnifferTable) {
            if (DWORD(lineEnd - line) >= row.compared &&
                std::memcmp(line, row.prefix, row.compared) == 0) {
                row.handler(port, line, lineEnd);
                break;
            }
        }
        line = lf ? lf + 1 : end;
    }
    // Reached with 0 when no ENTER line came or its language is unknown. With no ENTER line
    // trailerId stays empty, and LmEndDocPort fills it in.
    if (port->languageKind == 0) {
        port->languageKind = -1;
    }
}

// --- DOC_INFO ------------------------------------------------------------------------------

void LmFreeDocInfo(LmPort* port) {
    // Clearing the pointer makes a second call harmless, as when LmStoreDocInfo follows an
    // LmEndDocPort that already freed the record.
    if (LmDocInfo* d = port->docInfo) {
        LmFree(d->docName);
        LmFree(d->outputFile);
        LmFree(d->datatype);
        LmFree(d);
        port->docInfo = nullptr;
    }
}

// Replaces the record of the job before. Null info or a level other than 1 and 2 leaves the port
// without a record and still counts as success; FALSE means that the record could not be
// allocated.
BOOL LmStoreDocInfo(LmPort* port, DWORD level, LPBYTE info) {
    LmFreeDocInfo(port);
    if (!info || (level != 1 && level != 2)) {
        return TRUE;
    }
    auto* d = LmAllocRecord<LmDocInfo>();
    if (!d) {
        return FALSE;
    }
    // DOC_INFO_2W begins with the same three string pointers as DOC_INFO_1W, so this view fits
    // both levels.
    const auto* i1 = reinterpret_cast<const DOC_INFO_1W*>(info);
    d->level = level;
    d->docName = LmDupStringW(i1->pDocName);
    d->outputFile = LmDupStringW(i1->pOutputFile);
    d->datatype = LmDupStringW(i1->pDatatype);
    if (level == 2) {
        const auto* i2 = reinterpret_cast<const DOC_INFO_2W*>(info);
        d->mode = i2->dwMode;
        d->jobId = i2->JobId;
    }
    port->docInfo = d;
    return TRUE;
}

// --- Port functions --------------------------------------------------------------------------

namespace {
// The job's busy mark goes while its EndDocPort still holds the mutex: a
// ToolBox session that takes the port right after keeps its own.
void LmEndJobOwnership(LmPort* port) {
    LmAssertPortMutex(port);
    if (!port->toolBoxSession) {
        LmClearFlag(port, LM_PF_BUSY);
    }
}
} // namespace

// First claims the port and starts the document, then prepares header, link and sent-job queue,
// the latter only under full handling. Pass-through jobs and ports that are no status ports return
// TRUE before that, so the other port functions must test jobFullHandling before they rely on the
// fields set last.
BOOL WINAPI LmStartDocPort(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD Level,
                           LPBYTE pDocInfo) {
    LmJobCallScope jobCall; // the job's own I/O
    LmPort* port = PortOf(hPort);
    if (!port) {
        return FALSE;
    }
    // Tested before the mutex is taken, so that a busy port refuses at once instead of making the
    // caller wait. The test under the mutex below is the one that decides.
    if (LmHasFlag(port, LM_PF_BUSY)) {
        SetLastError(ERROR_BUSY);
        return FALSE;
    }
    auto takePrinter = [&] {
        LmEnterLock(port);
        // The old name is freed only once the copy exists, so running out of memory keeps a valid
        // name. A null name changes nothing.
        if (pPrinterName && (!port->printerName || lstrcmpW(port->printerName, pPrinterName))) {
            if (LPWSTR copy = LmDupStringW(pPrinterName)) {
                LmFree(port->printerName);
                port->printerName = copy;
            }
        }
        LmLeaveLock(port);
    };
    // Level 2 without a document name is passed through; level 1 never is, even with null info.
    const bool passThrough =
        Level != 1 && (!pDocInfo || !reinterpret_cast<DOC_INFO_1W*>(pDocInfo)->pDocName);
    if (!passThrough) {
        LmClearFlag(port, LM_PF_MANAGER_TERMINATED);
    }
    // The job's fields and its I/O go under the port mutex, on every port
    // (a wait that timed out would let the job's I/O run beside another's).
    LmPortMutexHold mutex(port);
    // Another job, or a ToolBox session that began while this call waited
    // for the mutex, owns the port: its fields and busy mark stay as they are.
    if (port->toolBoxSession || (!passThrough && LmHasFlag(port, LM_PF_JOB_ACTIVE))) {
        mutex.Release();
        SetLastError(ERROR_BUSY);
        return FALSE;
    }
    // Cleared before the first way out, so a job that returns early cannot inherit full handling
    // from the one before.
    port->jobFullHandling = FALSE;
    if (passThrough) {
        // A job the monitor passes on untouched.
        LmSetFlag(port, LM_PF_PASS_THROUGH);
        takePrinter();
        port->jobId = JobId;
        port->docLevel = Level;
        LmStoreDocInfo(port, Level, pDocInfo);
        mutex.Release();
        return TRUE;
    }
    LmSetFlag(port, LM_PF_BUSY);
    takePrinter();
    LmSetFlag(port, LM_PF_JOB_ACTIVE);
    LmLoadPortMode(port);
    // A document still open on the port is ended before a new one starts. If ending fails, the
    // flag stays set.
    if (LmHasFlag(port, LM_PF_PORT_OPEN) && LmPortEndDoc(port)) {
        LmClearFlag(port, LM_PF_PORT_OPEN);
    }
    // The mutex is given up while the worker stops, so a worker waiting for it can go on and
    // finish. The busy and active flags are already set and keep another job out meanwhile.
    if (port->jobWatchRunning) {
        mutex.Release();
        LmStopWorkerThread(port, 4000);
        mutex.Take();
    }
    // A failed start is fatal only on ports that are no status ports; there the flags are taken
    // back, and the error is saved first because the cleanup may change it. A status port goes on,
    // and LmWritePort tries to open it again.
    if (LmPortStartDoc(port, pPrinterName, JobId, Level, pDocInfo)) {
        if (!LmIsStatusPort(port)) {
            LmSetPortReadTimeouts(port);
        }
        LmSetFlag(port, LM_PF_PORT_OPEN);
    } else if (!LmIsStatusPort(port)) {
        DWORD error = GetLastError();
        LmClearFlag(port, LM_PF_JOB_ACTIVE | LM_PF_BUSY);
        mutex.Release();
        SetLastError(error);
        return FALSE;
    }
    // Removes what the last job left behind. An old JOB_DELETING flag, for example, would make
    // LmWritePort discard the new job's data.
    LmClearFlag(port, LM_PF_DATA_STARTED | LM_PF_CANCEL_REQUESTED | LM_PF_CANCEL_IN_PROGRESS |
                          LM_PF_JOB_DELETING | LM_PF_QUEUE_RELEASED | LM_PF_CANCELLED);
    port->jobId = JobId;
    port->docLevel = Level;
    LmStoreDocInfo(port, Level, pDocInfo);
    if (!LmIsStatusPort(port)) {
        mutex.Release();
        return TRUE;
    }
    LmRefreshDeviceStatus(port);
    // The job's printer is linked as a reconciliation links it (one at a
    // time), and the link is its current link before a disconnect can
    // take it (both under the port lock).
    LmEnterLinkLock(port);
    // The link lock is taken before the port lock. Code that needs both has to keep this order, or
    // two threads could wait for each other.
    LmEnterLock(port);
    LmManagerLink* link = LmFindLinkByName(port->printerName, port);
    if (!link) {
        link = LmConnectStatusManager(port->printerName, port, 1);
    }
    port->currentLink = link;
    LmLeaveLinkLock(port);
    // Decided once for the whole job: a printer that reports another model
    // while the job goes out still gets the rest of it, and its end, wrapped.
    port->jobFullHandling = LmFullHandling(port);
    if (!port->jobFullHandling) {
        LmSignalMonitorClose(port);
        LmLeaveLock(port);
        mutex.Release();
        return TRUE;
    }
    if (link) {
        // Makes LmWritePort send the header ahead of the first data. Without a link the job goes
        // out without one.
        LmSetFlag(port, LM_PF_HEADER_PENDING);
    }
    if (!port->sentHead) {
        LmDrainReplies(0, port);
    }
    if (link) {
        port->jobStarted = TRUE;
        LmStartPollThread(port); // unless a thread runs
    }
    if (!port->sentHead && LmHasFlag(port, LM_PF_HEADER_PENDING)) {
        LmSetJobsPendingBit(port, 1);
    }
    if ((link && link->manager) || LmIsStatusPort(port)) {
        LmPushSentJob(JobId, port);
    }
    // A default id for the job; a JCID found in the data replaces it before the header is built.
    LmMakeJobId(port->jobIdText);
    LmSetSendingJobInfo(port, 1);
    LmSetJobStatusBits(port, 1, 1);
    ApplyPrintingPriority(port);
    LmLeaveLock(port);
    LmResetJobScan(port);
    // These fields must be reset before the mutex is released, since the first LmWritePort decides
    // by them.
    port->jobEnded = FALSE;
    port->firstWriteDone = FALSE;
    port->usbPartialPending = FALSE;
    port->usbPartialRemaining = 0;
    port->owedMarks = 0;
    port->headerSent = FALSE;
    port->cancelSent = FALSE;
    port->psCancelMark = FALSE;
    mutex.Release();
    return TRUE;
}

// Returning TRUE with 0 bytes written makes the spooler offer the same data again. The function
// uses this to stop at many points, give up the mutex and go on in the next call; the flags
// HEADER_PENDING and DATA_STARTED and the pending buffer record how far it got.
BOOL WINAPI LmWritePort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten) {
    LmJobCallScope jobCall; // the job's own I/O
    LmPort* port = PortOf(hPort);
    if (!port || !pcbWritten || (!pBuffer && cbBuf)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *pcbWritten = 0;
    if (!LmTakePortMutex(port)) {
        SetLastError(0);
        return TRUE; // nothing written: the spooler calls again
    }
    if (!port->jobFullHandling || LmHasFlag(port, LM_PF_PASS_THROUGH)) {
        // Passed on as it comes, still under the port mutex: a poll of the
        // port never runs in the middle of a write.
        BOOL ok = LmOpenForJob(port) && LmPortWrite(port, pBuffer, cbBuf, pcbWritten);
        DWORD error = GetLastError();
        if (ok && LmAccounting(port) && LmHasFlag(port, LM_PF_JOB_ACTIVE)) {
            port->writeActivity = TRUE;
        }
        LmReleasePortMutex(port);
        SetLastError(error);
        return ok;
    }
    const bool usb = LmIsStatusPort(port);
    port->firstWriteDone = TRUE;
    // The last call left a rest that the spooler should offer again. A smaller block, such as 100
    // bytes where 5,904 remained, shows that it did not, so the job is looked up in case it is
    // being deleted.
    if (usb && LmIsXpOrLater() && port->usbPartialPending) {
        if (cbBuf < port->usbPartialRemaining) {
            DWORD status = 0;
            if (LmLookUpJob(port, &status) && (status & JOB_STATUS_DELETING)) {
                LmSetFlag(port, LM_PF_JOB_DELETING);
            }
        }
        port->usbPartialPending = FALSE;
        port->usbPartialRemaining = 0;
    }
    bool deleting = LmHasFlag(port, LM_PF_JOB_DELETING);
    // The printer gives no device id, so nothing is sent and the retries are spaced by about 14 s.
    // The longer wait is outside the mutex. A job being deleted skips this, or it would hang on a
    // silent printer.
    if (usb && LmHasFlag(port, LM_PF_NO_DEVICE_ID) && !deleting) {
        Sleep(4000);
        LmRefreshDeviceStatus(port);
        LmReleasePortMutex(port);
        Sleep(10000);
        SetLastError(0);
        return TRUE;
    }
    if (usb && !LmOpenForJob(port)) {
        LmReleasePortMutex(port);
        Sleep(4000);
        SetLastError(0);
        return TRUE;
    }
    // Must come before the header is built: the scan can change the job id and finds out whether
    // the data starts with a UEL.
    if (port->languageKind == 0) {
        LmSniffJobStream(port, pBuffer, cbBuf);
        LmSetSentJobName(port->jobIdText, 1, port);
    }
    if (LmHasFlag(port, LM_PF_HEADER_PENDING)) {
        bool answeredBefore = !LmHasFlag(port, LM_PF_NO_DEVICE_ID);
        if (LmHasFlag(port, LM_PF_DATA_STARTED) && port->hasSingleByteTick) {
            // While a single byte of the header is stuck, the status is asked for again only after
            // 20 s. The unsigned difference also holds when the tick count wraps: from 0xFFFFFF00
            // to 0x100 is 512 ms.
            if (GetTickCount() - port->singleByteTick >= 20000) {
                port->hasSingleByteTick = FALSE;
                LmRefreshDeviceStatus(port);
            }
        } else {
            port->hasSingleByteTick = FALSE;
            LmRefreshDeviceStatus(port);
        }
        bool answersNow = !LmHasFlag(port, LM_PF_NO_DEVICE_ID);
        // The printer has just begun to answer. It gets 2 s before the header, and the next call
        // carries on from here.
        if (!answeredBefore && answersNow) {
            LmReleasePortMutex(port);
            Sleep(2000);
            SetLastError(0);
            return TRUE;
        }
        bool headerDoneNow = false;
        // The header needs a known model. A printer that answers without one gets the job with no
        // header, and one that does not answer leaves the call with nothing written.
        if (LmHasFlag(port, LM_PF_MODEL_SEEN)) {
            char header[kLmHeaderBufferSize];
            DWORD length = 0, sent = 0;
            BOOL ok;
            // DATA_STARTED tells a first attempt from a continued one. Building the header again
            // would repeat its start, so a later call sends just the pending rest.
            if (!LmHasFlag(port, LM_PF_DATA_STARTED)) {
                LmJobHeaderOptions o{};
                o.headerLines = o.jobLine = o.name = TRUE;
                CopyId(o.jobId, port->jobIdText);
                length = LmBuildJobHeader(header, &o, port);
                ok = LmSendWithRetry(port, reinterpret_cast<BYTE*>(header), length, &sent, 0);
            } else {
                ok = LmSendWithRetry(port, nullptr, 0, &sent, 0);
            }
            if (ok || (length && sent == length) || port->pendingLength == 0) {
                if (LmAccounting(port) && LmHasFlag(port, LM_PF_JOB_ACTIVE)) {
                    port->writeActivity = TRUE;
                }
                LmSetFlag(port, LM_PF_DATA_STARTED);
                SetSingleByteTick(port, sent, length);
                if (port->pendingLength) {
                    LmReleasePortMutex(port);
                    SetLastError(0);
                    return TRUE; // the rest of the header goes first
                }
                LmClearFlag(port, LM_PF_HEADER_PENDING);
                port->headerSent = TRUE;
                headerDoneNow = true;
            } else {
                SetSingleByteTick(port, sent, length);
                LmReleasePortMutex(port);
                SetLastError(0);
                return TRUE;
            }
        } else if (answersNow) {
            LmClearFlag(port, LM_PF_HEADER_PENDING);
        } else {
            LmReleasePortMutex(port);
            SetLastError(0);
            return TRUE;
        }
        // The header's UEL replaces the job's own: its 9 bytes count as
        // written and are never sent. The header went out whole, so a
        // time-out its last write reported does not fail the call: the
        // spooler would offer the UEL again and it would follow the header.
        if (headerDoneNow && port->beganWithUel && BeginsWith(pBuffer, cbBuf, kUel, kUelLength)) {
            *pcbWritten = kUelLength;
            // Of a first buffer of 4,096 bytes the spooler now offers the last 4,087 again, and
            // they follow the header directly.
            LmReleasePortMutex(port);
            SetLastError(0);
            return TRUE;
        }
    }
    // The data of a deleted job is reported as written but dropped, so the spooler gets to
    // LmEndDocPort quickly.
    if (deleting || LmHasFlag(port, LM_PF_JOB_DELETING)) {
        *pcbWritten = cbBuf;
        LmReleasePortMutex(port);
        SetLastError(0);
        return TRUE;
    }
    BOOL ok = LmAccounting(port) ? LmWriteBuffered(port, pBuffer, cbBuf, pcbWritten)
                                 : LmWriteDirect(port, pBuffer, cbBuf, pcbWritten);
    // Both write functions can return TRUE after a time-out, so on success the cause is read from
    // lastWriteError instead of the thread's last error.
    DWORD error = ok ? port->lastWriteError : GetLastError();
    if (!ok) {
        port->lastWriteError = error;
    }
    LmSetFlag(port, LM_PF_BUSY);
    // What the pauses below depend on is read, and the partial-write record
    // written, while the mutex is held: after its release the next caller's
    // write owns these fields.
    const bool timedOut = ((LmAccounting(port) && port->writeActivity) || usb) &&
                          port->lastWriteError == ERROR_TIMEOUT;
    const bool failedWrite = LmAccounting(port) && port->writeFailed;
    if (*pcbWritten >= cbBuf) {
        port->usbPartialPending = FALSE;
        port->usbPartialRemaining = 0;
    } else {
        port->usbPartialPending = TRUE;
        port->usbPartialRemaining = cbBuf - *pcbWritten;
    }
    LmReleasePortMutex(port);
    // The pauses slow down the spooler's next try. They come after the release, so other threads
    // can use the port during them.
    if (timedOut) {
        Sleep(1000);
    }
    if (failedWrite) {
        Sleep(1000);
    }
    if (ok) {
        SetLastError(0);
        return TRUE;
    }
    SetLastError(error);
    return FALSE;
}

// Has three ways out: pass-through jobs, jobs without full handling and fully handled ones. The
// last kind settles a cancellation or an owed end mark, sends the trailer, ends the port's
// document, clears the queue, sends pending bytes, gives the mark and drops the busy flag. Several
// steps read flags that a later one clears, so their order matters.
BOOL WINAPI LmEndDocPort(HANDLE hPort) {
    LmJobCallScope jobCall; // the job's own I/O
    LmPort* port = PortOf(hPort);
    if (!port) {
        return FALSE;
    }
    LmWaitPortMutex(port);
    if (LmHasFlag(port, LM_PF_PASS_THROUGH)) {
        LmClearFlag(port, LM_PF_PASS_THROUGH);
        if (LmHasFlag(port, LM_PF_PORT_OPEN) && LmPortEndDoc(port)) {
            LmClearFlag(port, LM_PF_PORT_OPEN); // opened by a write of the job
        }
        LmReleasePortMutex(port);
        return TRUE;
    }
    // No trailer is sent here. The job is ended on the port, and the spooler is told through a
    // printer handle opened just for this.
    if (!port->jobFullHandling || !LmHasFlag(port, LM_PF_JOB_ACTIVE)) {
        bool ended = false;
        if (LmHasFlag(port, LM_PF_PORT_OPEN) || LmOpenForJob(port)) {
            ended = LmPortEndDoc(port);
            if (ended) {
                LmClearFlag(port, LM_PF_PORT_OPEN);
            }
        }
        LmClearFlag(port, LM_PF_JOB_ACTIVE);
        if (LmAccounting(port)) {
            port->writeActivity = FALSE;
            port->portMode &= ~2u;
        }
        HANDLE printer = nullptr;
        LPWSTR name = LmDupPrinterName(port);
        if (name && OpenPrinterW(name, &printer, nullptr)) {
            SetJobW(printer, port->jobId, 0, nullptr, JOB_CONTROL_LAST_PAGE_EJECTED);
            if (!ended) {
                SetJobW(printer, port->jobId, 0, nullptr, JOB_CONTROL_LAST_PAGE_EJECTED);
            }
            ClosePrinter(printer);
        }
        LmFree(name);
        LmFreeDocInfo(port);
        port->jobFullHandling = FALSE;
        LmEndJobOwnership(port);
        LmReleasePortMutex(port);
        return TRUE;
    }
    LmClearFlag(port, LM_PF_JOB_VANISHED);
    bool opened = false;
    LmOpenForStatus(port, &opened);
    if (opened) {
        opened = false; // the job's own end closes it below
    }
    // The job as the spooler sees it.
    DWORD status = 0;
    bool found = LmLookUpJob(port, &status);
    if (found && (status & JOB_STATUS_DELETING)) {
        LmSetJobStatusBits(port, 4, 1);
        BYTE one = 1;
        DWORD returned = 0;
        LmPortControl(port, 0x160008u, nullptr, reinterpret_cast<LPWSTR>(&one), 1, nullptr, 0,
                      &returned);
        Sleep(1000);
        port->jobOver = FALSE;
        LmSetFlag(port, LM_PF_CANCEL_REQUESTED | LM_PF_CANCEL_IN_PROGRESS);
        // Each round gives up the mutex for 4 s so that another thread can take the port and set
        // jobOver. The loop also ends when the printer stops answering or polling is no longer
        // requested, so a silent printer does not hold the job forever.
        do {
            LmReleasePortMutex(port);
            Sleep(4000);
            LmWaitPortMutex(port);
        } while (!port->jobOver && !LmHasFlag(port, LM_PF_NO_DEVICE_ID) &&
                 LmHasFlag(port, LM_PF_POLL_REQUESTED));
    } else {
        LmEnterLock(port);
        const bool linked = port->links != nullptr;
        LmLeaveLock(port);
        // True when the printer's own status messages can be expected to confirm the end of the
        // job. If one condition is missing, this function owes the spooler the end mark and counts
        // it in owedMarks.
        bool confirmsItself = linked && LmIsStatusPort(port) && !LmIsSharePortKind(port) &&
                              LmHasFlag(port, LM_PF_THREAD_RUNNING) && port->firstWriteDone &&
                              LmHasFlag(port, LM_PF_DATA_STARTED) &&
                              LmHasFlag(port, LM_PF_MODEL_SEEN);
        if (!confirmsItself) {
            ++port->owedMarks;
            // The mark is EndDocPort's to give: the job's entry, which the
            // poll thread may take from the queue before that, gives none.
            LmEnterLock(port);
            // The newest entry is marked only if its id is this job's; otherwise an earlier job
            // would lose its own mark.
            if (port->sentTail && port->sentTail->jobId == port->jobId) {
                port->sentTail->flags |= LM_SENT_EJECTED;
            }
            LmLeaveLock(port);
        }
    }
    if (!port->jobEnded) {
        if (LmAccounting(port)) {
            port->writeActivity = FALSE;
            LmRefreshDeviceStatus(port);
            port->writeActivity = TRUE;
        }
        LONG kind = port->languageKind;
        // A kind of 0 means that no data was scanned, so there is no job to close. A cancelled job
        // gets no trailer here either.
        if ((kind == 1 || kind == 2 || kind == -1) &&
            !LmHasFlag(port, LM_PF_CANCEL_REQUESTED | LM_PF_CANCEL_IN_PROGRESS)) {
            // The EOJ line names the job as its JOB line did; a fresh id only
            // when no header named it.
            if (!port->trailerId[0]) {
                if (port->headerSent) {
                    CopyId(port->trailerId, port->jobIdText);
                } else {
                    LmMakeJobId(port->trailerId);
                }
            }
            LmJobHeaderOptions o{};
            o.jobLine = o.name = TRUE;
            CopyId(o.jobId, port->trailerId);
            char trailer[kLmHeaderBufferSize];
            DWORD length = LmBuildJobTrailer(trailer, &o, port);
            LmSetSentJobName(port->trailerId, 2, port);
            // The last argument keeps an unsent trailer in the pending buffer, from where it can
            // still go out later.
            LmSendWithRetry(port, reinterpret_cast<BYTE*>(trailer), length, nullptr, 1);
        }
    }
    // A connection lost under the job (its data or its trailer) lost the
    // job's end with it: the job is ended here all the same, and the
    // spooler is told.
    const bool lost = port->channelLost;
    // Noted before the steps below, which may change the port's state. It is reported only at the
    // very end, after the whole cleanup has run.
    const DWORD lostError = port->channelError;
    if (LmHasFlag(port, LM_PF_PORT_OPEN)) {
        BOOL ok = LmRefreshDeviceStatus(port);
        // Zero free bytes means that the printer has not yet taken in the data, so the document
        // stays open. A failed status query ends the wait.
        while (ok && LmFreeReceiveBytes(port) == 0) {
            LmReleasePortMutex(port);
            Sleep(3000);
            LmWaitPortMutex(port);
            ok = LmRefreshDeviceStatus(port);
        }
        // The port monitor's job went with a lost connection: the port is
        // not open any more, and the next opening connects anew (the poll
        // thread's included).
        if (LmPortEndDoc(port) || port->channelLost) {
            LmClearFlag(port, LM_PF_PORT_OPEN);
        }
    }
    LmFreeDocInfo(port);
    if (!LmHasFlag(port, LM_PF_QUEUE_RELEASED)) {
        LmSetSendingJobInfo(port, 0);
    }
    // The mask includes the bits set for a job in this code: 1 at its start, 4 for a deletion, and
    // 0x1000000 and 0x10000000 from the JOB mode line.
    LmSetJobStatusBits(port, 0x11000107, 0);
    bool dataStarted = LmHasFlag(port, LM_PF_DATA_STARTED) && port->firstWriteDone;
    if (!dataStarted) {
        LmSetPrinterQueue(port, 0);
        // No data ever came, so no reply will finish the queued entries. The older ones get their
        // end marks here, before the queue is freed. The newest is left to the owedMarks step
        // below, where adding 255 asks for two marks: a count of 1 becomes 256.
        if (!port->firstWriteDone) {
            LmEnterLock(port);
            for (LmSentJob* e = port->sentHead; e; e = e->next) {
                if (e == port->sentTail) {
                    port->owedMarks += 255;
                } else {
                    HANDLE printer = LmJobPrinterHandle(port, e);
                    if (printer) {
                        SetJobW(printer, e->jobId, 0, nullptr, JOB_CONTROL_LAST_PAGE_EJECTED);
                        SetJobW(printer, e->jobId, 0, nullptr, JOB_CONTROL_LAST_PAGE_EJECTED);
                        LmReleaseJobPrinterHandle(port, e, printer);
                    }
                }
            }
            LmFreeSentJobs(port);
            LmLeaveLock(port);
            LmSetJobsPendingBit(port, 0);
        }
    }
    if (LmHasFlag(port, LM_PF_QUEUE_RELEASED) || !LmHasFlag(port, LM_PF_DATA_STARTED)) {
        if (!LmHasFlag(port, LM_PF_QUEUE_RELEASED)) {
            LmReleaseJobQueue(port, 0);
        }
        LmSetJobsPendingBit(port, 0);
    }
    if (!LmHasFlag(port, LM_PF_DATA_STARTED)) {
        LmEnterLock(port);
        LmFreeSentJobs(port);
        LmLeaveLock(port);
    }
    port->lastJobEndTick = GetTickCount();
    LmClearFlag(port, LM_PF_JOB_ACTIVE);
    if (LmCountUnfinishedJobs(port) == 0) {
        port->writeActivity = FALSE;
    }
    // Without a thread to offer them later, the bytes the printer did not
    // take go now, for 60 s at most (still under the mutex: they go first).
    if (!LmHasFlag(port, LM_PF_THREAD_RUNNING) && port->pendingLength) {
        DWORD start = GetTickCount();
        while (port->pendingLength && !port->channelLost && GetTickCount() - start < 60000) {
            LmSendWithRetry(port, nullptr, 0, nullptr, 0);
        }
        // What is still left is discarded, or the next job would start with the tail of this one.
        LmDropPendingBytes(port);
    }
    if (port->owedMarks) {
        LmEnterLock(port); // keeps the link's printer handle while it is used
        HANDLE printer = LmJobPrinterHandle(port, nullptr);
        if (printer) {
            SetJobW(printer, port->jobId, 0, nullptr, JOB_CONTROL_LAST_PAGE_EJECTED);
            // 255 or more comes from the branch for jobs without data and gives a second mark; a
            // plain count of 1 gives one.
            if (port->owedMarks >= 255) {
                SetJobW(printer, port->jobId, 0, nullptr, JOB_CONTROL_LAST_PAGE_EJECTED);
            }
            LmReleaseJobPrinterHandle(port, nullptr, printer);
        }
        LmLeaveLock(port);
        port->owedMarks = 0;
    }
    // Cleared this late because the trailer and queue steps above still test these flags.
    LmClearFlag(port, LM_PF_CANCEL_REQUESTED | LM_PF_CANCEL_IN_PROGRESS | LM_PF_QUEUE_RELEASED);
    if (LmAccounting(port)) {
        port->portMode &= ~2u;
    }
    LmTimer(&port->endOfJobTimer.Ref(), TRUE, 0);
    port->jobEnded = TRUE;
    port->jobFullHandling = FALSE;
    LmEndJobOwnership(port);
    LmReleasePortMutex(port);
    if (lost) {
        // Set after the mutex is released, so that the release cannot replace the error code.
        SetLastError(lostError);
        return FALSE;
    }
    return TRUE;
}
