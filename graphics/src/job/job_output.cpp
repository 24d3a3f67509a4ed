// The job's output: its job stream, print file, raw spool job, copy file
// and page store.
#include <cstring>

#include "common/ddd/ddd.h"
#include "common/services/res.h"
#include "common/services/str.h"
#include "common/services/ui.h"
#include "graphics/engine/eng.h"
#include "graphics/job/job.h"
#include "graphics/stream/strm.h"

namespace {

constexpr WORD kCopyFolder = 1829;
constexpr WORD kCopyName = 338;
constexpr WCHAR kCopyExtension[] = u".qmd";
constexpr UINT kIdsNoCopyFolder = 2;
constexpr UINT kIdsCopyWriteError = 4;
constexpr UINT kIdsErrorTitle = 6;
constexpr DWORD kStoreKinds = 0x2 | 0x4 | 0x8 | 0x10 | 0x20;

constexpr WORD kDirectoryEntrySize = sizeof(STOREDIRENTRY);

bool IsSeparator(WCHAR c) {
    return c == u'\\' || c == u'/' || c == u'\u00A5';
}

// Asks whether to go on without the copy file: TRUE for OK.
BOOL AskNoCopyFolder() {
    HMODULE resources = res_GetModule();
    WCHAR title[64] = {};
    WCHAR text[512] = {};
    if (resources) {
        LoadStringW(resources, kIdsErrorTitle, title, 64);
        LoadStringW(resources, kIdsNoCopyFolder, text, 512);
    }
    return ui_MessageBox(GetActiveWindow(), text, title,
                         MB_OKCANCEL | MB_ICONWARNING | MB_SETFOREGROUND) == IDOK;
}

} // namespace

int job_CreateStream(PDEV* p) {
    job_DestroyStream(p);
    p->stream = strm_Create(res_GetModule());
    return p->stream ? 0 : -1;
}

void job_DestroyStream(PDEV* p) {
    if (p->stream) {
        // The stream owns the job's engine: it is finalised and unloaded
        // first (a job an aborted document left behind, a surface or PDEV
        // disabled in a document).
        eng_Shutdown(p->stream);
        strm_Destroy(p->stream);
        p->stream = nullptr;
    }
}

int job_OpenOutput(PDEV* p) {
    p->job.storeState = 0;
    return strm_Open(p->stream, p->jobPrinter);
}

int job_CloseOutput(PDEV* p) {
    return strm_Close(p->stream);
}

int job_WriteRaw(PDEV* p, DWORD count, const void* bytes) {
    if (!job_IsDocSetUp(p)) {
        return -1;
    }
    // The engine writes its header, pages and trailer to the same spool job
    // itself: raw blocks go out at once, so that they land where they were
    // written (on the open page, before the engine's job end), not behind
    // everything when the stream's buffer is flushed at the close.
    if (strm_Write(p->stream, count, bytes) < 0) {
        return -1;
    }
    return strm_Flush(p->stream) == 0 ? 0 : -1;
}

int job_OpenPrintFile(PDEV* p, LPCWSTR path, DWORD* endOffset, BOOL create) {
    return strm_OpenFile(p->stream, path, endOffset, create);
}

int job_ClosePrintFile(PDEV* p, DWORD* endOffset) {
    return strm_CloseFile(p->stream, endOffset);
}

int job_OpenRawJob(PDEV* p, LPCWSTR outputName, LPCWSTR documentName) {
    return strm_OpenRawJob(p->stream, p->jobPrinter, outputName, documentName);
}

int job_CloseRawJob(PDEV* p) {
    if (!p->stream) {
        return -1;
    }
    return p->stream->printer == p->jobPrinter ? strm_Close(p->stream)
                                               : strm_EndRawJob(p->stream);
}

BOOL dir_CreatePath(LPCWSTR path) {
    if (!path) {
        return FALSE;
    }
    const int n = lstrlenW(path);
    if (n >= MAX_PATH) {
        return FALSE;
    }
    int i = 0;
    if (n >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        // A network path: the server and share are there already.
        i = 2;
        for (int part = 0; part < 2; ++part) {
            while (i < n && !IsSeparator(path[i])) {
                ++i;
            }
            if (part == 0 && i < n) {
                ++i;
            }
        }
    } else if (n >= 2 && path[1] == u':') {
        i = 2;
    }
    WCHAR level[MAX_PATH] = {};
    while (i < n) {
        while (i < n && IsSeparator(path[i])) {
            ++i;
        }
        while (i < n && !IsSeparator(path[i])) {
            ++i;
        }
        str_CopyN(level, path, i + 1);
        if (!CreateDirectoryW(level, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            return FALSE;
        }
    }
    return TRUE;
}

namespace {

// The copy file's path: the folder (made level by level), a backslash, the
// plain name and the extension. 0 with the path; 1 when the folder cannot
// be made; -1 when the folder or name cannot be used (last error set).
int CopyFilePath(PDEV* p, WCHAR path[MAX_PATH]) {
    LPCWSTR folder = ddi_GetItemString(p, kCopyFolder);
    LPCWSTR name = ddi_GetItemString(p, kCopyName);
    if (!folder || !folder[0]) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return -1;
    }
    // The name comes from the devmode: a plain file name only, so that the
    // copy lands in the folder the user chose.
    if (!name || !ddd_IsPlainFileName(name)) {
        SetLastError(ERROR_INVALID_NAME);
        return -1;
    }
    if (!dir_CreatePath(folder)) {
        return 1;
    }
    WCHAR directory[MAX_PATH] = {};
    str_CopyN(directory, folder, MAX_PATH);
    int length = lstrlenW(directory);
    if (length > 0 && !IsSeparator(directory[length - 1])) {
        if (length + 1 >= MAX_PATH) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return -1;
        }
        directory[length] = u'\\';
        directory[length + 1] = 0;
    }
    DWORD shortLength = GetShortPathNameW(directory, path, MAX_PATH);
    if (shortLength == 0 || shortLength >= MAX_PATH) {
        str_CopyN(path, directory, MAX_PATH);
    }
    length = lstrlenW(path);
    const int nameLength = lstrlenW(name);
    const int extension = lstrlenW(kCopyExtension);
    if (length + nameLength + extension >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return -1;
    }
    lstrcpyW(path + length, name);
    lstrcpyW(path + length + nameLength, kCopyExtension);
    return 0;
}

} // namespace

int job_CheckCopyFile(PDEV* p) {
    WCHAR path[MAX_PATH] = {};
    const int found = CopyFilePath(p, path);
    if (found < 0) {
        return -1;
    }
    if (found > 0) {
        if (!AskNoCopyFolder()) {
            SetLastError(ERROR_CANCELLED);
            return -1;
        }
        p->doc.flags |= JOBDOC_NOCOPY;
        return 0;
    }
    // The folder must take the file: opened for writing once, and a file
    // that was not there before is removed again.
    const bool existed = GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
    HANDLE h = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return -1;
    }
    CloseHandle(h);
    if (!existed) {
        DeleteFileW(path);
    }
    return 0;
}

int job_OpenCopyFile(PDEV* p) {
    if (!p->stream) {
        return -1;
    }
    // The user chose at the document start to print without the copy.
    if (p->doc.flags & JOBDOC_NOCOPY) {
        return 0;
    }
    WCHAR path[MAX_PATH] = {};
    const int found = CopyFilePath(p, path);
    if (found != 0) {
        return found > 0 && AskNoCopyFolder() ? 0 : -1;
    }
    p->stream->errorId = kIdsCopyWriteError;
    return strm_OpenCopyFile(p->stream, path);
}

int job_CloseCopyFile(PDEV* p) {
    return strm_CloseCopyFile(p->stream);
}

int job_OpenStore(PDEV* p, WORD firstPage, WORD capacity) {
    if (!job_IsDocSetUp(p) || p->job.storeState != 0 ||
        store_Open(p->stream, firstPage, kDirectoryEntrySize, capacity) != 0) {
        return -1;
    }
    p->job.storeState = STORESTATE_OPEN;
    return 0;
}

int job_BeginStoredPage(PDEV* p, DWORD kind, WORD page, DWORD colorDecision) {
    if (p->job.storeState != STORESTATE_OPEN || (kind & kStoreKinds) == 0 ||
        (kind & ~kStoreKinds) != 0) {
        return -1;
    }
    if (store_BeginPage(p->stream, page) != 0) {
        return -1;
    }
    p->job.storeState = STORESTATE_RECORDING | kind;
    p->job.pageColor = colorDecision;
    return 0;
}

int job_EndStoredPage(PDEV* p, WORD page) {
    if ((p->job.storeState & STORESTATE_RECORDING) != STORESTATE_RECORDING) {
        return -1;
    }
    STOREDIRENTRY entry{};
    if (store_GetDirectory(p->stream, page, sizeof entry, &entry) != 0) {
        return -1;
    }
    entry.colorDecision = p->job.pageColor;
    if (store_PutDirectory(p->stream, page, sizeof entry, &entry) != 0 ||
        store_EndPage(p->stream) != 0) {
        return -1;
    }
    p->job.storeState = STORESTATE_OPEN;
    return 0;
}

int job_SetPageHeader(PDEV* p, WORD page, const PAPERREC* paper, DWORD landscape) {
    STOREDIRENTRY entry{};
    if (!paper || store_GetDirectory(p->stream, page, sizeof entry, &entry) != 0) {
        return -1;
    }
    entry.paper = *paper;
    entry.landscape = landscape;
    return store_PutDirectory(p->stream, page, sizeof entry, &entry);
}

int job_GetPageHeader(PDEV* p, WORD page, PAPERREC* paper, DWORD* landscape) {
    STOREDIRENTRY entry{};
    if (!paper || !landscape || store_GetDirectory(p->stream, page, sizeof entry, &entry) != 0) {
        return -1;
    }
    *paper = entry.paper;
    *landscape = entry.landscape;
    return 0;
}

int job_CloseStore(PDEV* p) {
    if (p->job.storeState != STORESTATE_OPEN) {
        return -1;
    }
    p->job.storeState = 0;
    return store_Close(p->stream);
}
