/*
 * Carries out the commands a caller sends a printer port through LmGetPrinterDataFromPort: a
 * nonzero control code goes to the underlying port monitor, and a value name picks a refresh, a
 * PJL query, a ToolBox command or a stored value. A printer command generally refuses early when
 * the port is owned, takes the port mutex, asks again, checks the device, drains old replies,
 * sends its text and reads the answer. The port lock guards short accesses to fields and links,
 * while the mutex covers I/O. Refresh and ToolBox commands take their input from the printer's
 * status manager, and ToolBox commands post results back there.
 */
#include "LmCommands.h"

#include <cstring>
#include <optional>

#include "LmDevice.h"
#include "LmJob.h"
#include "LmLink.h"
#include "LmPort.h"
#include "LmReplies.h"
#include "LmThreads.h"
#include "LmUtil.h"
#include "LmVariables.h"
#include "vast/bytes.h"

namespace {

// The PJL Universal Exit Language sequence. It stands at both ends of a composed query, so that
// the printer enters PJL from whatever state it is in and leaves it again afterwards.
constexpr char kUel[] = "\x1B%-12345X";
constexpr DWORD kUelLength = 9;

// The refresh command's own result codes.
enum : LONG {
    LM_REFRESH_NO_STATUS = 237,
    LM_REFRESH_NOT_ANSWERING = 219,
    LM_REFRESH_OTHER_MODEL = 176,
    LM_REFRESH_WAITING = 218,
};

// Status codes of the two queries.
enum : DWORD {
    LM_QUERY_DONE = 0,
    // Also the outcome when the port cannot be opened or when all rounds of reading pass without
    // the awaited value. The other failures of a query are Win32 error codes.
    LM_QUERY_NOT_POSSIBLE = 1,
};

// One pass of reads until a read returns nothing; the bytes read. A printer
// that never stops talking is left after 1 MiB.
DWORD DrainPass(LmPort* port, BOOL pause) {
    BYTE buffer[1024];
    DWORD total = 0;
    for (;;) {
        // The pause comes before each read, the first included, so a printer that needs time
        // between packets is not taken for silent. A failed read also ends the pass, since only
        // the byte count is looked at.
        if (pause) {
            Sleep(1100);
        }
        DWORD got = 0;
        LmPortRead(port, buffer, sizeof(buffer), &got);
        // The cap is tested before the new bytes are added, so the total can pass kLmRawReplyCap
        // by less than one buffer, and the read that trips the test is thrown away uncounted.
        if (got == 0 || total > kLmRawReplyCap) {
            return total;
        }
        total += got;
    }
}

bool Answering(LmPort* port) {
    return !LmHasFlag(port, LM_PF_NO_DEVICE_ID);
}

// A job, the sent-job queue or the busy flag own the port. Asked before the
// mutex it is a first refusal only; what counts is the answer under the
// mutex (OwnedUnderMutex), where a job's ownership cannot change.
bool Owned(LmPort* port) {
    return LmHasFlag(port, LM_PF_JOB_ACTIVE | LM_PF_PASS_THROUGH | LM_PF_BUSY) ||
           LmHasSentJobs(port);
}
bool OwnedUnderMutex(LmPort* port) {
    return LmJobOwnsPort(port) || Owned(port);
}

// The same under the mutex, leaving out the busy flag of the port's own
// ToolBox session.
bool OwnedBesidesSession(LmPort* port, bool underMutex) {
    // The busy flag counts only while toolBoxSession is off, because LmToolBoxUstatusStart sets
    // both and a read within the session must not be refused by its own mark. Without the mutex
    // the job flags are the best available answer; with it LmJobOwnsPort decides.
    return (underMutex ? LmJobOwnsPort(port)
                       : LmHasFlag(port, LM_PF_JOB_ACTIVE | LM_PF_PASS_THROUGH)) ||
           LmHasSentJobs(port) || (LmHasFlag(port, LM_PF_BUSY) && !port->toolBoxSession);
}

bool HasLink(LmPort* port, LPCWSTR printer) {
    LmEnterLock(port);
    // Only the yes or no leaves the lock. The link itself must not be kept past LmLeaveLock, so
    // each later step looks it up again by name.
    bool found = LmFindLinkByName(printer, port) != nullptr;
    LmLeaveLock(port);
    return found;
}

// A value of the printer's status manager as a zero-terminated heap copy
// (size in *size), or null.
char* ReadManagerValue(LmPort* port, LPCWSTR printer, const char* name, DWORD* size) {
    char* value = nullptr;
    LmEnterLock(port);
    LmManagerLink* l = LmFindLinkByName(printer, port);
    if (l && l->manager && l->GetPrinterStatusA) {
        DWORD needed = 0;
        // The first call passes no buffer and only asks for the size; 0, -33 and -36 all let the
        // read go on. A size above kLmRawReplyCap gives null, and one byte more than the size is
        // allocated for the terminator. The caller frees the result with LmFree.
        LONG rc = l->GetPrinterStatusA(l->manager, name, nullptr, 0, &needed);
        if ((rc == 0 || rc == -33 || rc == -36) && needed <= kLmRawReplyCap) {
            value = static_cast<char*>(LmAlloc(size_t(needed) + 1));
            DWORD got = 0;
            if (value && needed &&
                l->GetPrinterStatusA(l->manager, name, value, needed, &got) != 0) {
                LmFree(value);
                value = nullptr;
            }
            if (value && size) {
                *size = needed;
            }
        }
    }
    LmLeaveLock(port);
    return value;
}

// Posts a value to the printer's status manager unless its bidirectional
// support is off; the call's result (0 when not posted).
LONG PostToManager(LmPort* port, LPCWSTR printer, const char* name, const void* data, DWORD size) {
    LONG rc = 0;
    LmEnterLock(port);
    LmManagerLink* l = LmFindLinkByName(printer, port);
    if (!l || !l->manager || !l->UpdatePrinterStatusA) {
        // A missing link, manager or entry point is an error, but a link with LM_LINK_NO_PUBLISH
        // skips the post and still returns 0, so callers go on as after a successful post.
        rc = LM_CMD_NOT_POSSIBLE;
    } else if (!(l->flags & LM_LINK_NO_PUBLISH)) {
        rc = l->UpdatePrinterStatusA(l->manager, name, data, size);
    }
    LmLeaveLock(port);
    return rc;
}

void PostResult(LmPort* port, LPCWSTR printer, LONG result) {
    BYTE b[4];
    // The result goes out as four little-endian bytes whatever the host order: 237 becomes ED 00
    // 00 00. Whether the post worked is not reported, so a command's return value does not depend
    // on it.
    vast::store_le32(b, DWORD(result));
    PostToManager(port, printer, "RWResult", b, sizeof(b));
}

bool ModelsMeet(LmPort* port, LPCWSTR printer) {
    LmEnterLock(port);
    LmManagerLink* l = LmFindLinkByName(printer, port);
    bool meet = l && LmModelMaskMeets(l->mask, port->modelMask);
    LmLeaveLock(port);
    return meet;
}

// Reads the device status and checks it for a command: 0, or the code of
// the first check that fails (no status, not answering, another model, sent
// jobs awaiting confirmation).
LONG CheckPrinter(LmPort* port, LPCWSTR printer, const LONG codes[4]) {
    // Both callers hold the port mutex here, as the refresh talks to the device. It has to come
    // first, because the checks below read the PrinterStatus variable as it stands after it.
    LmRefreshDeviceStatus(port);
    BYTE status[12];
    if (!LmReadVariable(port, "PrinterStatus", status, sizeof(status))) {
        return codes[0];
    }
    // Bit 0x100 of a little-endian DWORD is the lowest bit of its second byte, so this tests byte
    // 5 of the status and the later check tests byte 9.
    if (vast::load_le32(status + 4) & 0x100) {
        return codes[1];
    }
    if (!ModelsMeet(port, printer)) {
        return codes[2];
    }
    if (vast::load_le32(status + 8) & 0x100) {
        return codes[3];
    }
    return 0;
}

// The order of both tables must match the order of the checks in CheckPrinter: index 0 for no
// status, 1 for not answering, 2 for the model, 3 for waiting jobs.
const LONG kToolBoxChecks[4] = {LM_CMD_NOT_POSSIBLE, LM_CMD_NOT_ANSWERING, LM_CMD_OTHER_MODEL,
                                LM_CMD_BUSY};
const LONG kRefreshChecks[4] = {LM_REFRESH_NO_STATUS, LM_REFRESH_NOT_ANSWERING,
                                LM_REFRESH_OTHER_MODEL, LM_REFRESH_WAITING};

// Sends text the monitor composed; when only part of it went out, the rest
// gets one more chance after 3,000 ms. True when all of it went out.
bool SendQuery(LmPort* port, const void* text, DWORD length) {
    DWORD sent = 0;
    LmSendWithRetry(port, static_cast<const BYTE*>(text), length, &sent, FALSE);
    // A length of 0 counts as sent at once. If nothing at all went out there is no remainder to
    // flush, so the query fails without the wait.
    if (sent == length) {
        return true;
    }
    if (sent == 0) {
        return false;
    }
    Sleep(3000);
    // A call with no text offers only the bytes still pending. Success needs both a good return
    // and an empty pending buffer, because half a PJL command would spoil whatever is sent next.
    return LmSendWithRetry(port, nullptr, 0, nullptr, FALSE) && port->pendingLength == 0;
}

// Sends a ToolBox text, then flushes what did not go out while the pending
// bytes keep shrinking (dropped when they stop): 0 or 1.
LONG SendToolBoxText(LmPort* port, const char* text, DWORD length) {
    DWORD sent = 0;
    LmSendWithRetry(port, reinterpret_cast<const BYTE*>(text), length, &sent, FALSE);
    // An empty text passes this test, since sending nothing of nothing is no failure.
    if (length && sent == 0) {
        return LM_CMD_FAILED;
    }
    while (port->pendingLength) {
        DWORD before = port->pendingLength;
        LmSendWithRetry(port, nullptr, 0, nullptr, FALSE);
        // Each pass must leave fewer pending bytes than before, which is what ends the loop. With
        // 500 pending, a pass that leaves 200 goes on; a second one that still leaves 200 drops
        // them and fails the command.
        if (port->pendingLength >= before) {
            LmDropPendingBytes(port);
            return LM_CMD_FAILED;
        }
    }
    return LM_CMD_DONE;
}

bool AppendRaw(LmRawReply& reply, const BYTE* p, DWORD n) {
    // Grows by doubling from 4096: with 4,000 bytes held and 1,024 more to come, 5,024 does not
    // fit and the capacity becomes 8192. The new block is filled before the old one is freed, so a
    // failed allocation leaves the reply as it was. One byte beyond the capacity is reserved for
    // the terminator.
    if (reply.length + n > reply.capacity) {
        DWORD capacity = reply.capacity ? reply.capacity : 4096;
        while (capacity < reply.length + n) {
            capacity *= 2;
        }
        auto* data = static_cast<BYTE*>(LmAlloc(capacity + 1));
        if (!data) {
            return false;
        }
        if (reply.length) {
            std::memcpy(data, reply.data, reply.length);
        }
        LmFree(reply.data);
        reply.data = data;
        reply.capacity = capacity;
    }
    std::memcpy(reply.data + reply.length, p, n);
    reply.length += n;
    reply.data[reply.length] = 0;
    return true;
}

// The reply posted as TBValue: its text and a terminating zero.
LONG PostReply(LmPort* port, LPCWSTR printer, const LmRawReply& reply) {
    static const char kEmpty[1] = {0};
    // The size includes the terminator that AppendRaw keeps behind the data. A reply with no bytes
    // may have no buffer at all, so a single zero byte is posted in its place and the reader finds
    // an empty text.
    return reply.length ? PostToManager(port, printer, "TBValue", reply.data, reply.length + 1)
                        : PostToManager(port, printer, "TBValue", kEmpty, 1);
}

// The start of the three ToolBox commands: links reconciled and managers
// reconnected; -19 without a status-capable port or a link of the printer.
LONG PrepareToolBox(LPCWSTR printer, LmPort* port) {
    // Clears what an earlier command may have left set. The links are reconciled and the manager
    // reconnected before HasLink looks, because the lookup must see the current list of links.
    port->queryInProgress = FALSE;
    LmReconcileLinks(port);
    LmReconnectStatusManager(port);
    return LmIsStatusPort(port) && HasLink(port, printer) ? LM_CMD_DONE : LM_CMD_NOT_POSSIBLE;
}

// The mutex and the printer checks of the ToolBox commands; *held tells
// whether the mutex is to be released.
LONG TakeForToolBox(LmPort* port, LPCWSTR printer, bool* held) {
    *held = LmTakePortMutex(port);
    if (!*held) {
        return LM_CMD_BUSY;
    }
    // From here on *held is true even when the answer is a refusal, so callers release the mutex
    // by *held and not by the result.
    if (OwnedBesidesSession(port, true)) {
        return LM_CMD_BUSY;
    }
    return CheckPrinter(port, printer, kToolBoxChecks);
}

} // namespace

// --- Reading the printer -------------------------------------------------------------------

BOOL LmDrainReplies(BOOL pauseFirst, LmPort* port) {
    // The commands call this while they already have the port open for status, and
    // LmToolBoxUstatusStart calls it without. The opened mark therefore goes back to the matching
    // LmCloseForStatus unchanged.
    bool opened = false;
    if (!LmOpenForStatus(port, &opened)) {
        return FALSE;
    }
    DWORD drained = DrainPass(port, pauseFirst);
    // More than 4500 bytes suggests a long reply still on its way, so the rest gets 4 seconds to
    // arrive and a second pass removes it. Otherwise it would be read as the answer to the next
    // query.
    if (drained > 4500) {
        Sleep(4000);
        DrainPass(port, pauseFirst);
    }
    if (drained) {
        LmForgetHeldReply(port); // the rest of a reply the parser held went with it
    }
    LmCloseForStatus(port, opened);
    return TRUE;
}

void LmFreeRawReply(LmRawReply& reply) {
    LmFree(reply.data);
    // Clearing the fields keeps a second call from freeing the same memory twice, which
    // LmToolBoxCommand relies on after a failed read, and makes the reply count as empty for
    // PostReply.
    reply = {};
}

// Appends to what the reply already holds, so several calls can collect one answer; the caller
// frees it. FALSE means the port could not be opened or memory ran out. A port without status
// support, a read error and silence all give TRUE, possibly with nothing added.
BOOL LmReadRawReply(LmPort* port, LmRawReply& reply) {
    if (!LmIsStatusPort(port)) {
        return TRUE;
    }
    bool opened = false;
    if (!LmOpenForReadBack(port, &opened)) {
        return FALSE;
    }
    BYTE piece[1024];
    BOOL ok = TRUE;
    while (reply.length < kLmRawReplyCap) {
        DWORD got = 0;
        if (!LmPortRead(port, piece, sizeof(piece), &got) || got == 0) {
            break;
        }
        // Keeps the reply within the cap: with 100 bytes of room and 1,024 read, 100 are kept, the
        // other 924 are lost and the loop ends.
        DWORD room = kLmRawReplyCap - reply.length;
        if (!AppendRaw(reply, piece, got < room ? got : room)) {
            ok = FALSE;
            break;
        }
    }
    LmCloseForStatus(port, opened);
    return ok;
}

// --- Refresh ----------------------------------------------------------------------------

DWORD LmMapRefreshNames(LmPort* port, const char* names) {
    LmEnterLock(port);
    DWORD groups = 0;
    const char* p = names;
    while (p && *p) {
        const char* semi = std::strchr(p, ';');
        size_t n = semi ? size_t(semi - p) : std::strlen(p);
        // Both trims are bounded by n and so cannot run across a semicolon. For " PrinterQueue ;"
        // n starts at 14 and ends at 12, with p on the P.
        while (n && *p == ' ') {
            ++p;
            --n;
        }
        while (n && p[n - 1] == ' ') {
            --n;
        }
        char name[64];
        // Leaves a byte for the terminator, so the longest name looked up has 63 characters.
        if (n && n < sizeof(name)) {
            std::memcpy(name, p, n);
            name[n] = 0;
            if (LmStatusVariable* r = LmLookupVariable(name, port->variables, port)) {
                groups |= r->refreshGroups;
            }
            // Once a job has ended, these two names also ask for group 2, whatever groups the
            // variable itself carries. That group makes the refresh report a printer that does not
            // answer.
            if (port->jobEnded &&
                (!std::strcmp(name, "PrinterQueue") || !std::strcmp(name, "PrintingJobInfo2"))) {
                groups |= 2;
            }
        }
        p = semi ? semi + 1 : nullptr;
    }
    LmLeaveLock(port);
    return groups;
}

// Reads the wanted names from the manager's RefreshStatus value and maps them to group bits. Bits
// 8, 0x10 and 0x20 need a PJL query sent to the printer; the others are served by rereading the
// device status. The outcome is returned only, not posted as RWResult.
LONG LmRefreshCommand(LPCWSTR printer, LmPort* port) {
    port->queryInProgress = FALSE;
    LmReconcileLinks(port);
    LmReconnectStatusManager(port);
    if (!LmIsStatusPort(port)) {
        return LM_CMD_NOT_POSSIBLE;
    }
    char* names = ReadManagerValue(port, printer, "RefreshStatus", nullptr);
    if (!names) {
        return LM_CMD_NOT_POSSIBLE;
    }
    DWORD groups = LmMapRefreshNames(port, names);
    LmFree(names);
    const bool threadRuns = LmHasFlag(port, LM_PF_THREAD_RUNNING);
    // Groups 1, 2 and 4 are refused while the port's thread runs, even when mixed with others:
    // with the thread running, 8 goes on but 8 | 2 = 0xA is refused. Owned is only the early
    // answer here and is asked again under the mutex.
    if (!groups || ((groups & 7) && threadRuns) || Owned(port)) {
        return LM_CMD_NOT_POSSIBLE;
    }
    if (!LmTakePortMutex(port)) {
        return LM_CMD_BUSY;
    }
    LONG result = LM_CMD_DONE;
    if (OwnedUnderMutex(port)) {
        result = LM_CMD_NOT_POSSIBLE;
    } else if (groups & (8 | 0x10 | 0x20)) {
        result = CheckPrinter(port, printer, kRefreshChecks);
        bool opened = false;
        if (result == 0 && !LmOpenForStatus(port, &opened)) {
            result = LM_REFRESH_WAITING;
        } else if (result == 0) {
            // Replies left from earlier traffic must go before the query is sent, or the rounds
            // below could spend their reads on them.
            LmDrainReplies(0, port);
            // The buffer has no bounds check in put, so the texts must fit: all three queries and
            // both exit sequences come to 9 + 20 + 18 + 22 + 9 = 78 bytes. Check this sum when
            // adding a query.
            char text[128];
            DWORD n = 0;
            auto put = [&](const char* s) {
                size_t k = std::strlen(s);
                std::memcpy(text + n, s, k);
                n += DWORD(k);
            };
            put(kUel);
            if (groups & 0x20) {
                put("@PJL DINQUIRE LANG\r\n");
            }
            if (groups & 8) {
                put("@PJL INFO STATUS\r\n");
            }
            if (groups & 0x10) {
                put("@PJL INFO SERVICETAG\r\n");
            }
            put(kUel);
            port->queryInProgress = TRUE;
            if (SendQuery(port, text, n)) {
                // Five reads with 1,200 ms of pauses in all give the answers time to trickle in.
                // What arrives goes to the port's variables through the parser; a silent printer
                // does not change the result.
                for (int round = 0; round < 5; ++round) {
                    if (round) {
                        Sleep(300);
                    }
                    LmReadPjlReplies(port, 1);
                }
            } else {
                result = LM_REFRESH_WAITING;
            }
            LmCloseForStatus(port, opened);
        }
    } else {
        LmRefreshDeviceStatus(port);
        if ((groups & 2) && !Answering(port)) {
            result = LM_REFRESH_NOT_ANSWERING;
        }
    }
    if (!threadRuns) {
        // LmResetPortStatus posts the port status only while queryInProgress is off, so group 1
        // holds that post back. The flag stays set after this command until something clears it,
        // as the next refresh or ToolBox command does on entry.
        if (groups & 1) {
            port->queryInProgress = TRUE;
        }
        LmResetPortStatus(port);
    }
    LmReleasePortMutex(port);
    return result;
}

// Puts the port's job, error and display state back to its starting point under one hold of the
// lock, so that no reader of these fields sees half of the reset. The caller must set
// queryInProgress beforehand, as it decides whether the new status is posted.
void LmResetPortStatus(LmPort* port) {
    LmEnterLock(port);
    port->jobOver = FALSE;
    port->idleReports = 0;
    port->psCancelMark = FALSE;
    port->cancelSent = FALSE;
    port->reconcileCounter = 0;
    LmSetErrorVariables(port, 1);
    LmResetJobStatus(port);
    LmResetDisplayVariables(port, 1);
    LmDropPendingBytes(port);
    LmForgetHeldReply(port);
    // A job still queued is confirmed as it goes: the spooler must not keep
    // a delivered job for ever.
    bool hadJobs = port->sentHead != nullptr;
    // Each pop must take the head off the queue or this would not end. hadJobs is noted before the
    // loop because the head is null afterwards.
    while (port->sentHead) {
        LmPopSentJob(port);
    }
    if (hadJobs) {
        LmSetJobsPendingBit(port, 0);
    }
    LmFreeJobInfoQueue(port);
    if (!port->queryInProgress) {
        LmPostPortStatus(port);
    }
    // A job that is printing keeps its busy flag. Without one the flag goes together with the
    // ToolBox session, since a session mark without the flag would let ToolBoxUstatusRead go on
    // for a session that no longer owns the port.
    if (!LmHasFlag(port, LM_PF_JOB_ACTIVE)) {
        LmClearFlag(port, LM_PF_BUSY);
        port->toolBoxSession = FALSE;
    }
    LmLeaveLock(port);
}

// --- The two queries --------------------------------------------------------------------

namespace {

// Runs one query; the answer is there when `arrived` says so.
template <class Arrived>
DWORD RunQuery(LmPort* port, const char* text, DWORD length, Arrived arrived) {
    // The first refusals need no mutex and cost nothing; the queue is then asked again under it.
    // The template calls `arrived` after each successful read, so it must be cheap and must take
    // the port lock itself to look at the parsed value.
    if (!LmIsStatusPort(port)) {
        return LM_QUERY_NOT_POSSIBLE;
    }
    if (LmHasSentJobs(port)) {
        return ERROR_INVALID_PRINTER_STATE;
    }
    if (!LmTakePortMutex(port)) {
        return LM_QUERY_NOT_POSSIBLE;
    }
    // A job that started meanwhile owns the port until its end: the query's
    // text would land inside the job.
    if (LmJobOwnsPort(port) || LmHasSentJobs(port)) {
        LmReleasePortMutex(port);
        return ERROR_INVALID_PRINTER_STATE;
    }
    DWORD status = LM_QUERY_NOT_POSSIBLE;
    bool opened = false;
    LmRefreshDeviceStatus(port);
    if (!Answering(port)) {
        status = ERROR_DEVICE_NOT_CONNECTED;
    } else if (LmOpenForStatus(port, &opened)) {
        LmDrainReplies(0, port);
        if (!SendQuery(port, text, length)) {
            status = ERROR_INVALID_PRINTER_STATE;
        } else {
            // At most ten reads with 300 ms after each that brought nothing, about 3 seconds of
            // waiting. If the value never shows up, status keeps LM_QUERY_NOT_POSSIBLE from above;
            // a failed read ends the wait at once with its own code.
            for (int round = 0; round < 10; ++round) {
                if (!LmReadPjlReplies(port, 0)) {
                    status = ERROR_INVALID_PRINTER_STATE;
                    break;
                }
                if (arrived()) {
                    status = LM_QUERY_DONE;
                    break;
                }
                Sleep(300);
            }
        }
        LmCloseForStatus(port, opened);
    }
    LmReleasePortMutex(port);
    return status;
}

} // namespace

DWORD LmQueryServiceTag(LmPort* port, BYTE* out, DWORD size) {
    static const char kQuery[] = "\x1B%-12345X@PJL INFO SERVICETAG\r\n\x1B%-12345X";
    // The length sent is taken from the array without its terminator: 9 + 22 + 9 = 40 bytes. The
    // assertion catches a slip in the escaped text.
    static_assert(sizeof(kQuery) - 1 == 40);
    char tag[8] = {};
    auto read = [port, &tag] {
        LmEnterLock(port);
        std::memcpy(tag, port->serviceTag, sizeof(tag));
        LmLeaveLock(port);
        return tag[0] != 0;
    };
    // The stored tag is wiped before the query, because `read` takes a nonzero first byte as proof
    // that a new answer has come; an old tag would end the wait at once.
    LmEnterLock(port);
    std::memset(port->serviceTag, 0, port->serviceTag.Size());
    LmLeaveLock(port);
    DWORD status = RunQuery(port, kQuery, sizeof(kQuery) - 1, read);
    std::memset(out, 0, size);
    if (status == LM_QUERY_DONE) {
        // The buffer is zeroed first, so a failed query leaves zeros and a short tag is padded. A
        // tag that fills all eight bytes has no terminator, and a smaller buffer gets only the
        // leading bytes.
        std::memcpy(out, tag, size < 8 ? size : 8);
    }
    port->serviceTagStatus = status;
    return status;
}

DWORD LmQueryDisplayLang(LmPort* port, BYTE* out, DWORD size) {
    static const char kQuery[] = "\x1B%-12345X@PJL DINQUIRE LANG\r\n\x1B%-12345X";
    static_assert(sizeof(kQuery) - 1 == 38);
    WORD lang = 0;
    auto read = [port, &lang] {
        LmEnterLock(port);
        lang = port->displayLang;
        LmLeaveLock(port);
        return lang != 0;
    };
    // 0 marks the value as not yet received, so it is set before the query for the same reason as
    // the service tag is wiped.
    LmEnterLock(port);
    port->displayLang = 0;
    LmLeaveLock(port);
    DWORD status = RunQuery(port, kQuery, sizeof(kQuery) - 1, read);
    std::memset(out, 0, size);
    if (status == LM_QUERY_DONE && size >= 2) {
        vast::store_le16(out, lang);
    }
    port->displayLangStatus = status;
    return status;
}

// Sends the caller's own text unchanged and returns the printer's raw bytes instead of parsing
// them. On FALSE neither the buffer nor the returned count is touched. TRUE means the text went
// out, so it can come with a count of 0 when the printer said nothing within the wait.
BOOL LmGetPjl(LmPort* port, const char* text, DWORD length, BYTE* out, DWORD size,
              DWORD* returned) {
    if (!LmIsStatusPort(port) || LmHasSentJobs(port) || !LmTakePortMutex(port)) {
        return FALSE;
    }
    if (LmJobOwnsPort(port) || LmHasSentJobs(port)) {
        LmReleasePortMutex(port); // a job started meanwhile: it owns the port
        return FALSE;
    }
    BOOL ok = FALSE;
    bool opened = false;
    LmRefreshDeviceStatus(port);
    if (Answering(port) && LmOpenForStatus(port, &opened)) {
        LmDrainReplies(0, port);
        if (SendQuery(port, text, length)) {
            Sleep(1000);
            LmRawReply reply{};
            LmReadRawReply(port, reply);
            // A reply longer than the buffer is cut to its size without an error. The rest of the
            // buffer stays zero, but a full one has no terminator.
            DWORD n = reply.length < size ? reply.length : size;
            std::memset(out, 0, size);
            if (n) {
                std::memcpy(out, reply.data, n);
            }
            *returned = n;
            LmFreeRawReply(reply);
            ok = TRUE;
        }
        LmCloseForStatus(port, opened);
    }
    LmReleasePortMutex(port);
    return ok;
}

// --- ToolBox ---------------------------------------------------------------------------

LONG LmToolBoxCommand(LPCWSTR printer, LmPort* port, const char* valueName, LONG preset) {
    LONG result = PrepareToolBox(printer, port);
    if (result != LM_CMD_DONE) {
        return result;
    }
    const bool toolBox = std::strcmp(valueName, "TBValue") == 0;
    result = preset;
    char* text = nullptr;
    if (result == LM_CMD_DONE) {
        text = ReadManagerValue(port, printer, valueName, nullptr);
        if (!text || Owned(port)) {
            result = LM_CMD_NOT_POSSIBLE;
        }
    }
    bool held = false;
    if (result == LM_CMD_DONE) {
        result = TakeForToolBox(port, printer, &held);
    }
    LmRawReply reply{};
    if (result == LM_CMD_DONE) {
        bool opened = false;
        if (!LmOpenForStatus(port, &opened)) {
            result = LM_CMD_NOT_POSSIBLE;
        } else {
            LmDrainReplies(0, port);
            port->queryInProgress = TRUE;
            result = SendToolBoxText(port, text, DWORD(std::strlen(text)));
            // All rounds append to the same reply, so an answer that comes in parts is put
            // together. Silence in one round does not end the loop.
            for (int round = 0; toolBox && result == LM_CMD_DONE && round < 5; ++round) {
                if (round) {
                    Sleep(300);
                }
                if (!LmReadRawReply(port, reply)) {
                    // Dropping the partial text means that a failed read is posted as an empty
                    // TBValue and not as a cut answer.
                    LmFreeRawReply(reply);
                    result = LM_CMD_FAILED;
                }
            }
            LmCloseForStatus(port, opened);
        }
    }
    if (toolBox) {
        // Posted on failure too, so that the manager does not keep the value of an earlier
        // command. A failed post replaces the result only if nothing went wrong before it.
        LONG posted = PostReply(port, printer, reply);
        if (result == LM_CMD_DONE) {
            result = posted;
        }
    }
    PostResult(port, printer, result);
    LmFreeRawReply(reply);
    LmFree(text);
    if (held) {
        LmReleasePortMutex(port);
    }
    return result;
}

LONG LmToolBoxUstatusStart(LPCWSTR printer, LmPort* port, LONG preset, DWORD /*mode*/) {
    LONG result = PrepareToolBox(printer, port);
    if (result != LM_CMD_DONE) {
        return result;
    }
    // As in the other ToolBox commands, the caller's preset goes through the same path as a
    // failure found here: no mutex is taken, no session begins, and the code is posted as
    // RWResult.
    result = preset;
    bool held = false;
    if (result == LM_CMD_DONE) {
        result = TakeForToolBox(port, printer, &held);
    }
    if (result == LM_CMD_DONE) {
        if (LmDrainReplies(0, port)) {
            result = LM_CMD_DONE;
        } else {
            result = LM_CMD_FAILED;
        }
    }
    if (result == LM_CMD_DONE) {
        // The session owns the port until it ends: marked before the mutex
        // goes, so that a job starting next finds it.
        port->toolBoxSession = TRUE;
        LmSetFlag(port, LM_PF_BUSY);
    }
    if (held) {
        LmReleasePortMutex(port);
    }
    PostResult(port, printer, result);
    return result;
}

// One step within a session: the manager's ToolBoxUstatusRead value is either a request to fetch
// what the printer has said or a text to send to it. Fetching and sending are thus separate calls,
// unlike TBValue, which does both.
LONG LmToolBoxUstatusRead(LPCWSTR printer, LmPort* port, LONG preset) {
    LONG result = PrepareToolBox(printer, port);
    if (result != LM_CMD_DONE) {
        return result;
    }
    result = preset;
    char* text = nullptr;
    if (result == LM_CMD_DONE) {
        text = ReadManagerValue(port, printer, "ToolBoxUstatusRead", nullptr);
        if (!text || OwnedBesidesSession(port, false)) {
            result = LM_CMD_NOT_POSSIBLE;
        }
    }
    bool held = false;
    if (result == LM_CMD_DONE) {
        result = TakeForToolBox(port, printer, &held);
    }
    if (result == LM_CMD_DONE) {
        bool opened = false;
        LmRawReply reply{};
        if (!LmOpenForStatus(port, &opened)) {
            // GetResponse is matched as a prefix. This branch must not drain the port first,
            // because the waiting bytes are the very reply being asked for.
            result = LM_CMD_NOT_POSSIBLE;
        } else if (std::strncmp(text, "GetResponse", 11) == 0) {
            if (!LmReadRawReply(port, reply)) {
                LmFreeRawReply(reply);
                result = LM_CMD_FAILED;
            }
            PostReply(port, printer, reply);
        } else {
            LmDrainReplies(0, port);
            port->queryInProgress = TRUE;
            result = SendToolBoxText(port, text, DWORD(std::strlen(text)));
            // Nothing has been read yet, so this posts an empty TBValue; the answer to the text
            // comes with a later GetResponse.
            PostReply(port, printer, reply);
        }
        LmFreeRawReply(reply);
        LmCloseForStatus(port, opened);
    }
    PostResult(port, printer, result);
    LmFree(text);
    if (held) {
        LmReleasePortMutex(port);
    }
    return result;
}

// Only confirms the end to the manager. The session mark and the busy flag are cleared by
// ValueNameRequest, which does so even when this finds no link.
LONG LmToolBoxUstatusEnd(LPCWSTR printer, LmPort* port) {
    if (!HasLink(port, printer)) {
        return LM_CMD_NOT_POSSIBLE;
    }
    PostResult(port, printer, LM_CMD_DONE);
    return LM_CMD_DONE;
}

bool LmIsLmValueStale(LmPort* port) {
    LmEnterLock(port);
    const bool filled = port->lm->filled && port->lm->getTime;
    // Unsigned subtraction stays right when the tick count wraps: a read at 0xFFFFFF00 seen at
    // 0x64 gives 0x164 = 356 ms, still fresh. A difference of 2^31 or more turns negative as a
    // LONG and counts as stale.
    const DWORD age = GetTickCount() - port->lm->getTime;
    LmLeaveLock(port);
    return !filled || LONG(age) < 0 || age > 1000;
}

// --- GetPrinterDataFromPort ------------------------------------------------------------

namespace {

// A request with a control code: the port monitor's, except for cancels.
BOOL ControlRequest(LmPort* port, DWORD control, LPWSTR valueName, LPWSTR in, DWORD inSize,
                    LPWSTR out, DWORD outSize, LPDWORD returned) {
    // The request and a cancel's trailer are I/O on the port: they wait for
    // its mutex rather than run beside the job's writes.
    LmPortMutexHold mutex(port);
    if (!port->monitor.pfnGetPrinterDataFromPort) {
        mutex.Release();
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    const bool cancel = control == 7 || control == 0x160008u;
    // A cancel ends the job with the job's own bytes (its last data again,
    // a cancel trailer): they may go while the job owns the port.
    std::optional<LmJobCallScope> jobCall;
    // Held in an optional because only cancels get the scope, yet it has to last beyond this block
    // to cover the writes and the control call below.
    if (cancel) {
        jobCall.emplace();
        if (LmHasFlag(port, LM_PF_JOB_ACTIVE) && !LmHasFlag(port, LM_PF_JOB_VANISHED)) {
            LmSetJobStatusBits(port, 4, 1);
        }
        LmSetFlag(port, LM_PF_CANCEL_REQUESTED);
    }
    bool opened = false;
    if (!LmOpenForStatus(port, &opened)) {
        // Saved first and set again last, since releasing the mutex in between may change the
        // thread's last error. The end of the function does the same.
        DWORD error = GetLastError();
        mutex.Release();
        SetLastError(error);
        return FALSE;
    }
    if (control == 7 && LmIsStatusPort(port)) {
        // Job data the printer did not take is offered again while it
        // answers, for 60 s at most.
        DWORD start = GetTickCount();
        // The condition is asked again after each write, so the loop ends once the write error is
        // gone, becomes ERROR_CANCELLED or the printer stops answering. The mutex is let go during
        // the pause so that others can use the port. With quick writes this makes 15 tries, at 0,
        // 4 and so on up to 56 seconds.
        while (port->lastWriteError && port->lastWriteError != ERROR_CANCELLED && Answering(port)) {
            if (GetTickCount() - start >= 60000) {
                LmSetJobStatusBits(port, 4, 0);
                break;
            }
            mutex.Release();
            Sleep(4000);
            mutex.Take();
            DWORD written = 0;
            LmPortWrite(port, port->last80, port->last80Length, &written);
        }
    }
    BOOL ok = LmPortControl(port, control, valueName, in, inSize, out, outSize, returned);
    DWORD error = GetLastError();
    if (control == 7 && LmHasFlag(port, LM_PF_JOB_ACTIVE)) {
        Sleep(1000);
    }
    LmCloseForStatus(port, opened);
    mutex.Release();
    SetLastError(error);
    return ok;
}

bool NameIs(LPCWSTR name, LPCWSTR listed) {
    return lstrcmpW(name, listed) == 0;
}

// The name begins with the listed name (compared over the listed length).
bool NameBegins(LPCWSTR name, LPCWSTR listed) {
    // A name shorter than the listed one differs at its terminator, so it is never read past its
    // end: "LM_" against "LM_SysName" stops at index 3.
    for (size_t i = 0; listed[i]; ++i) {
        if (name[i] != listed[i]) {
            return false;
        }
    }
    return true;
}

// The answer of a value name: FALSE, with the data in the caller's buffer
// (ERROR_INVALID_PARAMETER), or ERROR_INSUFFICIENT_BUFFER when the buffer
// is missing or too small.
BOOL Answer(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// A DWORD answer: size 4, written only into a buffer that holds it.
BOOL AnswerDword(BYTE* out, DWORD size, DWORD* returned, LONG value) {
    *returned = 4;
    if (!out || size < 4) {
        return Answer(ERROR_INSUFFICIENT_BUFFER);
    }
    vast::store_le32(out, DWORD(value));
    return Answer(ERROR_INVALID_PARAMETER);
}

bool RoomForDword(BYTE* out, DWORD size) {
    return out && size >= 4;
}

// The ANSI text after the 7 wide characters of "GetPJL:", bounded by the
// value name itself (up to its wide terminator).
bool PjlText(LPCWSTR name, const char** text, DWORD* length) {
    size_t limit = (LmLengthW(name) + 1) * sizeof(WCHAR);
    const char* bytes = reinterpret_cast<const char*>(name);
    const size_t start = 7 * sizeof(WCHAR);
    if (limit <= start) {
        return false;
    }
    // The ANSI text is packed two characters to a wide one. "GetPJL:" takes 14 bytes; with "@PJL"
    // behind it the name has 9 wide characters, the limit is 20 and the zero is found at byte 18,
    // giving length 4. An empty text is refused.
    const void* nul = std::memchr(bytes + start, 0, limit - start);
    if (!nul || nul == bytes + start) {
        return false;
    }
    *text = bytes + start;
    *length = DWORD(static_cast<const char*>(nul) - *text);
    return true;
}

const LPCWSTR kLmValueNames[] = {u"LM_InputTray",         u"LM_SysName", u"LM_MemorySizeInKByte",
                                 u"LM_MemorySizeInMByte", u"LM_RamDisk", u"LM_DuplexModule",
                                 u"LM_HardDisk",          u"LM_Finisher"};

BOOL LmValue(LmPort* port, LPCWSTR name, BYTE* out, DWORD size, DWORD* returned) {
    // Values younger than a second are answered from memory, so a caller asking for several names
    // in a row causes one device read at most when that read fills them.
    if (LmIsLmValueStale(port)) {
        LmClearFlag(port, LM_PF_MANAGER_TERMINATED);
        LmReconcileLinks(port);
        // Without the mutex the values stay as the last read left them.
        if (LmTakePortMutex(port)) {
            LmRefreshDeviceStatus(port);
            LmReleasePortMutex(port);
        }
    }
    if (LmIsStatusPort(port) && !Answering(port)) {
        // For a status port whose printer does not answer, each listed name gives the DWORD -1,
        // whatever type the value normally has.
        return AnswerDword(out, size, returned, -1);
    }
    if (!out || size == 0) {
        DWORD needed = 0;
        // Without a buffer this is a question for the size: a value that can be given returns the
        // bytes needed, and any other name gets ERROR_INVALID_PARAMETER.
        if (LmGetLmValue(port, name, nullptr, 0, &needed)) {
            *returned = needed;
            return Answer(ERROR_INSUFFICIENT_BUFFER);
        }
        return Answer(ERROR_INVALID_PARAMETER);
    }
    LmGetLmValue(port, name, out, size, nullptr);
    return Answer(ERROR_INVALID_PARAMETER);
}

// Finds the handler by comparing the name with each form in turn; where a form ends in a colon,
// the printer name or PJL text follows it. Apart from ToolBoxUstatusEnd the answer is FALSE even
// on success, so callers have to judge by the last error and the data.
BOOL ValueNameRequest(LmPort* port, LPCWSTR name, BYTE* out, DWORD size, DWORD* returned) {
    auto clearTerminated = [port] { LmClearFlag(port, LM_PF_MANAGER_TERMINATED); };
    const bool dwordRoom = RoomForDword(out, size);
    if (NameIs(name, u"IsWakeup")) {
        return AnswerDword(out, size, returned, 330);
    }
    if (NameBegins(name, u"Refresh:")) {
        clearTerminated();
        // With no room for the result the command is not started at all. AnswerDword then reports
        // the 4 bytes needed, and its value argument is not used.
        if (!dwordRoom) {
            return AnswerDword(out, size, returned, 0);
        }
        LONG r = LmHasFlag(port, LM_PF_JOB_ACTIVE) || LmHasFlag(port, LM_PF_BUSY)
                     ? LM_CMD_BUSY
                     : LmRefreshCommand(name + 8, port);
        return AnswerDword(out, size, returned, r);
    }
    if (NameIs(name, u"Wake Up")) {
        clearTerminated();
        return dwordRoom ? AnswerDword(out, size, returned, LmWakeUp(port))
                         : AnswerDword(out, size, returned, 0);
    }
    if (NameIs(name, u"Stop Polling")) {
        if (!dwordRoom) {
            return AnswerDword(out, size, returned, 0);
        }
        if (LmHasFlag(port, LM_PF_JOB_ACTIVE)) {
            return AnswerDword(out, size, returned, LM_CMD_NOT_POSSIBLE);
        }
        if (LmHasFlag(port, LM_PF_THREAD_RUNNING)) {
            // The flag is set before the event, so a thread woken by the event finds it. The wait
            // is limited to 4 seconds, and the answer is LM_CMD_DONE whether or not the thread
            // ended in that time.
            port->stopPolling = TRUE;
            LmEnterLock(port);
            if (port->stopEvent) {
                SetEvent(port->stopEvent);
            }
            LmLeaveLock(port);
            WaitForSingleObject(port->threadEnded, 4000);
        }
        return AnswerDword(out, size, returned, LM_CMD_DONE);
    }
    if (NameIs(name, u"Suspend")) {
        if (!dwordRoom) {
            return AnswerDword(out, size, returned, 0);
        }
        // Read before it is cleared, so only the first Suspend after a wake-up gets LM_CMD_DONE; a
        // second one gets LM_CMD_NOT_POSSIBLE.
        LONG r = port->wakeUp ? LM_CMD_DONE : LM_CMD_NOT_POSSIBLE;
        port->wakeUp = FALSE;
        return AnswerDword(out, size, returned, r);
    }
    for (LPCWSTR listed : kLmValueNames) {
        if (NameBegins(name, listed)) {
            return LmValue(port, name, out, size, returned);
        }
    }
    // The two Status names must be tested before the shorter names below, which are prefixes of
    // them: LM_ServiceTagStatus would otherwise start a new query instead of telling how the last
    // one went.
    if (NameBegins(name, u"LM_ServiceTagStatus")) {
        clearTerminated();
        return AnswerDword(out, size, returned, LONG(port->serviceTagStatus));
    }
    if (NameBegins(name, u"LM_DisplayLangStatus")) {
        clearTerminated();
        return AnswerDword(out, size, returned, LONG(port->displayLangStatus));
    }
    if (NameBegins(name, u"LM_DisplayLang") || NameBegins(name, u"LM_ServiceTag")) {
        clearTerminated();
        // Both names ask for 4 bytes of room, though the language fills only 2. The outcome of the
        // query is not given here; the matching Status name returns it.
        if (!dwordRoom) {
            *returned = 4;
            return Answer(ERROR_INSUFFICIENT_BUFFER);
        }
        if (NameBegins(name, u"LM_DisplayLang")) {
            LmQueryDisplayLang(port, out, size);
            *returned = 2;
        } else {
            LmQueryServiceTag(port, out, size);
            *returned = size < 8 ? size : 8;
        }
        return Answer(ERROR_INVALID_PARAMETER);
    }
    struct StartForm {
        LPCWSTR name;
        DWORD mode;
    };
    static const StartForm kStarts[] = {{u"ToolBoxUstatusStart_MachineCheck:", 1},
                                        {u"ToolBoxUstatusStart_Send:", 0},
                                        {u"ToolBoxUstatusStart:", 1}};
    for (const auto& form : kStarts) {
        if (NameBegins(name, form.name)) {
            clearTerminated();
            LONG preset = LmHasFlag(port, LM_PF_JOB_ACTIVE) || LmHasFlag(port, LM_PF_BUSY)
                              ? LM_CMD_BUSY
                              : LM_CMD_DONE;
            LPCWSTR printer = name + LmLengthW(form.name);
            LmToolBoxUstatusStart(printer, port, preset, form.mode);
            return Answer(ERROR_INVALID_PARAMETER);
        }
    }
    if (NameBegins(name, u"ToolBoxUstatusRead:")) {
        // Outside a session the preset is an error code, so nothing is sent or read and that code
        // is posted as RWResult.
        LmToolBoxUstatusRead(name + 19, port,
                             port->toolBoxSession ? LONG(LM_CMD_DONE)
                                                  : LONG(ERROR_INVALID_PARAMETER));
        return Answer(ERROR_INVALID_PARAMETER);
    }
    if (NameBegins(name, u"ToolBoxUstatusEnd:")) {
        LmToolBoxUstatusEnd(name + 18, port);
        if (port->toolBoxSession) {
            port->toolBoxSession = FALSE;
            // A job that is printing needs the busy flag, so it outlives the session in that case.
            if (!LmHasFlag(port, LM_PF_JOB_ACTIVE)) {
                LmClearFlag(port, LM_PF_BUSY);
            }
        }
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    const bool second = NameBegins(name, u"ToolBox2:");
    if (second || NameBegins(name, u"ToolBox:")) {
        clearTerminated();
        // Even a buffer that is too small goes through LmToolBoxCommand, so the manager still
        // learns of the refusal through RWResult. The size is tested first and wins over a busy
        // port.
        LONG preset = !dwordRoom ? LM_CMD_SMALL_BUFFER
                      : LmHasFlag(port, LM_PF_JOB_ACTIVE) || LmHasFlag(port, LM_PF_BUSY)
                          ? LM_CMD_BUSY
                          : LM_CMD_DONE;
        LPCWSTR printer = name + (second ? 9 : 8);
        LONG r = LmToolBoxCommand(printer, port, second ? "TBValue2" : "TBValue", preset);
        return AnswerDword(out, size, returned, r);
    }
    if (NameBegins(name, u"GetPJL:")) {
        clearTerminated();
        const char* text = nullptr;
        DWORD length = 0;
        if (!dwordRoom) {
            *returned = 4;
            return Answer(ERROR_INSUFFICIENT_BUFFER);
        }
        if (PjlText(name, &text, &length)) {
            LmGetPjl(port, text, length, out, size, returned);
        }
        return Answer(ERROR_INVALID_PARAMETER);
    }
    return Answer(ERROR_INVALID_PARAMETER);
}

} // namespace

BOOL WINAPI LmGetPrinterDataFromPort(HANDLE hPort, DWORD ControlID, LPWSTR pValueName,
                                     LPWSTR lpInBuffer, DWORD cbInBuffer, LPWSTR lpOutBuffer,
                                     DWORD cbOutBuffer, LPDWORD lpcbReturned) {
    LmPort* port = LmPortFromHandle(hPort);
    if (!port || (ControlID == 0 && !pValueName)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (ControlID != 0) {
        return ControlRequest(port, ControlID, pValueName, lpInBuffer, cbInBuffer, lpOutBuffer,
                              cbOutBuffer, lpcbReturned);
    }
    DWORD unused = 0;
    // A null buffer is passed on with size 0 and a null count is replaced by a local one, so the
    // handlers can write *returned without a test. The control-code path above hands both on as
    // the caller gave them.
    return ValueNameRequest(port, pValueName, reinterpret_cast<BYTE*>(lpOutBuffer),
                            lpOutBuffer ? cbOutBuffer : 0, lpcbReturned ? lpcbReturned : &unused);
}
