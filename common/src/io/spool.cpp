/*
 * Sends ready-made raw data to a Windows print queue. Starting a job opens a second handle to the
 * same queue, by the queue's name, and returns it as the job; the write, the open test and the end
 * call work on that handle. The order is start, any number of writes, then end, which also closes
 * the handle. Starting a job leaves the caller's own printer handle open.
 */
#include "common/io/spool.h"

#include "common/io/prn.h"
#include "common/services/str.h"

HANDLE spool_OpenPassThrough(HANDLE printer, void*, void*, void*) {
    return printer;
}

HANDLE spool_StartRawJob(HANDLE printer, void*, LPCWSTR documentName, void*) {
    if (!printer) {
        return nullptr;
    }
    auto* info = static_cast<PRINTER_INFO_1W*>(prn_GetPrinterInfo(printer, 1));
    if (!info) {
        return nullptr;
    }
    WCHAR printerName[SPOOL_NAME_CHARS + 1];
    WCHAR docName[SPOOL_NAME_CHARS + 1];
    // The queue name lies inside the info block, so it is copied out before the block is freed.
    str_CopyN(printerName, info->pName, SPOOL_NAME_CHARS + 1);
    str_CopyN(docName, documentName, SPOOL_NAME_CHARS + 1);
    GlobalFree(info);

    HANDLE job = nullptr;
    if (!OpenPrinterW(printerName, &job, nullptr) || !job) {
        return nullptr;
    }
    DOC_INFO_1W doc{};
    doc.pDocName = docName;
    doc.pOutputFile = nullptr;
    doc.pDatatype = const_cast<LPWSTR>(u"RAW");
    // A job that never started must not be reported as an open output.
    if (StartDocPrinterW(job, 1, reinterpret_cast<LPBYTE>(&doc)) == 0) {
        ClosePrinter(job);
        return nullptr;
    }
    if (!StartPagePrinter(job)) {
        AbortPrinter(job); // drop the empty job rather than print it
        ClosePrinter(job);
        return nullptr;
    }
    return job;
}

BOOL spool_IsOpen(HANDLE output, void*) {
    return output != nullptr;
}

BOOL spool_Write(HANDLE output, const void* data, DWORD size, DWORD* count) {
    // Zeroed first and set only after the last slice, so a failed call reports 0 even when earlier
    // slices went out.
    if (count) {
        *count = 0;
    }
    if (!output) {
        return FALSE;
    }
    if (size == 0) {
        return TRUE;
    }
    if (!data) {
        return FALSE;
    }
    auto* p = static_cast<const BYTE*>(data);
    DWORD total = 0;
    DWORD remaining = size;
    // Size is above 0 here, so the loop ends with 1 to SPOOL_SLICE_SIZE bytes left and the write
    // after it is never empty. Exactly two slices of data mean one pass here and one full slice
    // below.
    while (remaining > SPOOL_SLICE_SIZE) {
        DWORD written = 0;
        if (!WritePrinter(output, const_cast<BYTE*>(p + total), SPOOL_SLICE_SIZE, &written) ||
            written != SPOOL_SLICE_SIZE) {
            return FALSE;
        }
        total += written;
        remaining -= written;
    }
    DWORD written = 0;
    // A short last slice fails like a short earlier one: reporting success for
    // part of the data would lose the rest unnoticed.
    if (!WritePrinter(output, const_cast<BYTE*>(p + total), remaining, &written) ||
        written != remaining) {
        return FALSE;
    }
    if (count) {
        *count = total + written;
    }
    return TRUE;
}

BOOL spool_EndRawJob(HANDLE output, void*) {
    if (!output) {
        return FALSE;
    }
    // All three calls run even when an earlier one fails, so the close is always attempted.
    BOOL page = EndPagePrinter(output);
    BOOL doc = EndDocPrinter(output);
    BOOL closed = ClosePrinter(output);
    return page && doc && closed;
}
