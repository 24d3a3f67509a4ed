/*
 * Sends a buffer to a printer job by looping over short writes, and reports the bytes that went
 * out on failure as well as success. The exported call checks its arguments, then passes the loop
 * a running total. With VAST_SPOOLOUT_FAILING defined, process-wide atomics count calls and can
 * force an error after a partial write.
 */
#include "spoolout.h"

#include "win32/error.h"
#include "win32/spool.h"

#ifdef VAST_SPOOLOUT_FAILING
#include <atomic>

namespace {
std::atomic<DWORD> g_calls{0};
std::atomic<bool> g_armed{false};
std::atomic<DWORD> g_goodCalls{0}, g_error{0}, g_partial{0};
} // namespace

void WINAPI SOTEST_FailAfter(DWORD goodCalls, DWORD error, DWORD partialBytes) {
    g_goodCalls = goodCalls;
    g_error = error;
    g_partial = partialBytes;
    // Stored last, so a call on another thread that sees the switch on also sees the values above.
    g_armed = true;
}

void WINAPI SOTEST_Reset(void) {
    g_armed = false;
    g_calls = 0;
}

DWORD WINAPI SOTEST_CallCount(void) {
    return g_calls;
}
#endif

namespace {

// Writes through WritePrinter until all is out, a call fails, or a call
// takes nothing (which would never end).
BOOL WriteAll(HANDLE hPrinter, const BYTE* p, DWORD length, DWORD& total) {
    total = 0;
    while (total < length) {
        DWORD n = 0;
        if (!WritePrinter(hPrinter, const_cast<BYTE*>(p + total), length - total, &n)) {
            return FALSE;
        }
        // A count above the request would push total past length and pass for success, so it is
        // refused and not added.
        if (n == 0 || n > length - total) {
            SetLastError(ERROR_WRITE_FAULT);
            return FALSE;
        }
        total += n;
    }
    return TRUE;
}

} // namespace

BOOL WINAPI SO_WriteSpool(HANDLE hPrinter, LPCVOID data, DWORD length, LPDWORD written) {
    if (written) {
        *written = 0;
    }
    if (length && !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto* p = static_cast<const BYTE*>(data);
    DWORD total = 0;
#ifdef VAST_SPOOLOUT_FAILING
    DWORD call = g_calls++;
    if (g_armed && call >= g_goodCalls) {
        // Capped at length: a partial of 2 on a 7-byte call sends 2 bytes, on a 1-byte call 1.
        DWORD partial = g_partial < length ? DWORD(g_partial) : length;
        if (partial) {
            WriteAll(hPrinter, p, partial, total);
        }
        if (written) {
            *written = total;
        }
        SetLastError(g_error);
        return FALSE;
    }
#endif
    BOOL ok = WriteAll(hPrinter, p, length, total);
    if (written) {
        *written = total;
    }
    return ok;
}
