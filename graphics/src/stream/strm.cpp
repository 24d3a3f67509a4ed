// The job stream: output modes, the write buffer and the write-error box.
#include "graphics/stream/strm.h"

#include <cstring>

#include "common/io/file.h"
#include "common/io/spool.h"
#include "common/services/ui.h"

namespace {

constexpr UINT kIdsErrorTitle = 6;
constexpr int kTitleChars = 16;
constexpr int kTextChars = 256;

// OUTMODE_PRINTER_FILE passes both this test and ToFile, which is how one block reaches both
// targets in WriteByMode.
bool ToSpooler(WORD mode) {
    return mode == OUTMODE_PRINTER || mode == OUTMODE_PRINTER_FILE;
}
bool ToFile(WORD mode) {
    return mode == OUTMODE_FILE || mode == OUTMODE_PRINTER_FILE || mode == OUTMODE_FILE_ONLY;
}

// The spooler takes every byte or the write fails.
bool WriteSpool(JOBSTREAM* stream, const BYTE* bytes, DWORD count) {
    DWORD written = 0;
    // A missing printer handle fails here, before the spooler is called.
    return stream->printer && spool_Write(stream->printer, bytes, count, &written) &&
           written == count;
}

// Writes to the print file; while bytes are left unwritten the user is
// asked: OK tries the rest again, Cancel fails.
bool WriteFileAsking(JOBSTREAM* stream, const BYTE* bytes, DWORD count) {
    if (stream->printFile == INVALID_HANDLE_VALUE) {
        return false;
    }
    // Progress is kept across retries: if 60 of 100 bytes got out and the user answers OK, the
    // next try writes the 40 bytes from offset 60.
    DWORD done = 0;
    while (done < count) {
        DWORD written = 0;
        if (!WriteFile(stream->printFile, bytes + done, count - done, &written, nullptr)) {
            // A failed call counts as nothing written, so the whole remainder is tried again.
            written = 0;
        }
        done += written;
        // A short write asks too, even when WriteFile reported success.
        if (done < count && strm_AskWriteError(stream) != IDOK) {
            return false;
        }
    }
    return true;
}

// Writes a block by the stream's mode. In printer-and-file mode the
// spooler gets the bytes first, so a failing copy file never holds back
// the printer output.
bool WriteByMode(JOBSTREAM* stream, const BYTE* bytes, DWORD count) {
    WORD mode = stream->mode;
    if (mode == OUTMODE_STORE) {
        // The cast loses nothing for blocks from strm_Write, which refuses counts above
        // 0x7FFFFFFF.
        return store_WriteBytes(stream, count, bytes) == static_cast<int>(count);
    }
    bool ok = true;
    if (ToSpooler(mode)) {
        ok = WriteSpool(stream, bytes, count);
    }
    if (ToFile(mode)) {
        // The write stands left of && so that the file gets its bytes even when the spooler has
        // failed.
        ok = WriteFileAsking(stream, bytes, count) && ok;
    }
    // Closed mode matches no target and would leave ok true; this test makes it a failure.
    return ok && mode != OUTMODE_CLOSED;
}

// Resetting the handle makes a second call harmless, as when strm_Destroy runs after strm_Close.
// Buffered bytes are not flushed here, so callers with bytes to save flush first.
void CloseFile(JOBSTREAM* stream) {
    if (stream->printFile != INVALID_HANDLE_VALUE) {
        file_Close(stream->printFile);
        stream->printFile = INVALID_HANDLE_VALUE;
    }
}

} // namespace

JOBSTREAM* strm_Create(HMODULE resources) {
    auto* stream = static_cast<JOBSTREAM*>(GlobalAlloc(GPTR, sizeof(JOBSTREAM)));
    if (!stream) {
        return nullptr;
    }
    stream->mode = OUTMODE_CLOSED;
    // GPTR zeroes the block, but a missing file is INVALID_HANDLE_VALUE, not zero, so it must be
    // set by hand.
    stream->printFile = INVALID_HANDLE_VALUE;
    stream->resources = resources;
    tmp_Init(&stream->store, FALSE, resources);
    return stream;
}

void strm_Destroy(JOBSTREAM* stream) {
    if (!stream) {
        return;
    }
    // strm_Close comes first because its flush may still need the print file or the store, which
    // the next calls take away.
    if (stream->printer) {
        strm_Close(stream);
    }
    CloseFile(stream);
    store_Close(stream);
    GlobalFree(stream);
}

int strm_Open(JOBSTREAM* stream, HANDLE printer) {
    if (!stream) {
        return -1;
    }
    // tmp_Init clears the record without closing a file, so the store must not hold an open one
    // here. TRUE also removes leftover temporary files of earlier jobs.
    tmp_Init(&stream->store, TRUE, stream->resources);
    stream->fill = 0;
    stream->printer = printer;
    stream->mode = printer ? OUTMODE_PRINTER : OUTMODE_CLOSED;
    return printer ? 0 : -1;
}

int strm_OpenRawJob(JOBSTREAM* stream, HANDLE printer, LPCWSTR /*outputName*/,
                    LPCWSTR documentName) {
    if (!stream) {
        return -1;
    }
    // The stream changes only once the job has started; on failure it stays as it was. The handle
    // returned here receives the writes and is the one strm_EndRawJob ends.
    HANDLE job = spool_StartRawJob(printer, nullptr, documentName, nullptr);
    if (!job) {
        return -1;
    }
    stream->printer = job;
    stream->fill = 0;
    stream->mode = OUTMODE_PRINTER;
    return 0;
}

int strm_SetMode(JOBSTREAM* stream, WORD mode) {
    if (!stream || stream->mode > OUTMODE_FILE_ONLY || mode > OUTMODE_FILE_ONLY) {
        return -1;
    }
    // Buffered bytes belong to the old mode, so they go out before the switch. The new mode is set
    // even if that fails; the result tells of the old bytes.
    int result = strm_Flush(stream);
    stream->mode = mode;
    return result;
}

int strm_Flush(JOBSTREAM* stream) {
    if (!stream) {
        return -1;
    }
    if (stream->fill == 0) {
        return 0;
    }
    bool ok = WriteByMode(stream, stream->buffer, stream->fill);
    // The buffer is emptied on failure too. In printer-and-file mode, keeping it would send the
    // spooler the same bytes twice.
    stream->fill = 0;
    return ok ? 0 : -1;
}

// Small blocks are only copied into the buffer, so a success here may still turn into an error at
// a later flush.
int strm_Write(JOBSTREAM* stream, DWORD count, const void* bytes) {
    if (!stream || stream->mode == OUTMODE_CLOSED) {
        return -1;
    }
    if (count == 0) {
        return 0;
    }
    // The count is also the return value and must fit a positive int.
    if (!bytes || count > 0x7FFFFFFFu) {
        return -1;
    }
    // Comparing with the room left avoids the overflow that fill + count could have. A block that
    // fits exactly is buffered without a flush.
    if (count <= JOBSTREAM_BUFFER_SIZE - stream->fill) {
        std::memcpy(stream->buffer + stream->fill, bytes, count);
        stream->fill += count;
        return static_cast<int>(count);
    }
    // Older bytes must leave first to keep the order; the block then bypasses the buffer.
    bool ok = strm_Flush(stream) == 0;
    ok = WriteByMode(stream, static_cast<const BYTE*>(bytes), count) && ok;
    return ok ? static_cast<int>(count) : -1;
}

int strm_OpenFile(JOBSTREAM* stream, LPCWSTR path, DWORD* endOffset, BOOL create) {
    if (!stream || !path || stream->printFile != INVALID_HANDLE_VALUE) {
        return -1;
    }
    HANDLE file = file_Open(path, create ? FILE_OPEN_CREATE : 0);
    if (file == INVALID_HANDLE_VALUE) {
        return -1;
    }
    // The end offset is taken before any output of this stream reaches the file, so it marks where
    // that output begins.
    DWORD end = file_SeekFromEnd(file, 0);
    if (end == static_cast<DWORD>(-1)) {
        file_Close(file);
        return -1;
    }
    // This flush still runs in the old mode. If it fails, the new file is closed and the stream
    // keeps its mode.
    if (strm_Flush(stream) != 0) {
        file_Close(file);
        return -1;
    }
    stream->printFile = file;
    stream->mode = OUTMODE_FILE;
    if (endOffset) {
        *endOffset = end;
    }
    return 0;
}

int strm_CloseFile(JOBSTREAM* stream, DWORD* endOffset) {
    if (!stream || stream->printFile == INVALID_HANDLE_VALUE) {
        return -1;
    }
    // Flushing before the seek makes the reported end include the buffered bytes. The file is
    // closed whatever the flush returns.
    int result = strm_Flush(stream);
    DWORD end = file_SeekFromEnd(stream->printFile, 0);
    if (endOffset) {
        *endOffset = end;
    }
    stream->mode = OUTMODE_PRINTER;
    CloseFile(stream);
    return end == static_cast<DWORD>(-1) ? -1 : result;
}

int strm_OpenCopyFile(JOBSTREAM* stream, LPCWSTR path) {
    if (!stream || !path || stream->mode != OUTMODE_PRINTER ||
        stream->printFile != INVALID_HANDLE_VALUE) {
        return -1;
    }
    HANDLE file = file_Open(path, FILE_OPEN_CREATE);
    if (file == INVALID_HANDLE_VALUE) {
        return -1;
    }
    // What the buffer holds went out before the copy began.
    if (strm_Flush(stream) != 0) {
        file_Close(file);
        return -1;
    }
    stream->printFile = file;
    stream->mode = OUTMODE_PRINTER_FILE;
    return 0;
}

int strm_CloseCopyFile(JOBSTREAM* stream) {
    if (!stream || stream->printFile == INVALID_HANDLE_VALUE) {
        return -1;
    }
    // The last buffered bytes belong in the copy too, so the flush precedes both the mode change
    // and the close.
    int result = strm_Flush(stream);
    stream->mode = OUTMODE_PRINTER;
    CloseFile(stream);
    return result;
}

int strm_Close(JOBSTREAM* stream) {
    if (!stream) {
        return -1;
    }
    int result = strm_Flush(stream);
    if (stream->mode == OUTMODE_FILE || stream->mode == OUTMODE_PRINTER_FILE) {
        CloseFile(stream);
    }
    if (!stream->printer) {
        return -1;
    }
    // The handle is only forgotten; ending the spooler job is left to strm_EndRawJob or the
    // handle's owner.
    stream->printer = nullptr;
    stream->mode = OUTMODE_CLOSED;
    return result;
}

int strm_EndRawJob(JOBSTREAM* stream) {
    if (!stream || !stream->printer) {
        return -1;
    }
    // The rest of the buffer must reach the job before it ends. The handle is dropped even if
    // ending fails.
    int result = strm_Flush(stream);
    if (!spool_EndRawJob(stream->printer, nullptr)) {
        result = -1;
    }
    stream->printer = nullptr;
    stream->mode = OUTMODE_CLOSED;
    return result;
}

BOOL strm_IsOpen(const JOBSTREAM* stream) {
    return stream && stream->printer ? TRUE : FALSE;
}

int strm_AskWriteError(const JOBSTREAM* stream) {
    auto* title = static_cast<LPWSTR>(GlobalAlloc(GPTR, (kTitleChars + 1) * sizeof(WCHAR)));
    auto* text = static_cast<LPWSTR>(GlobalAlloc(GPTR, (kTextChars + 1) * sizeof(WCHAR)));
    // If a text buffer cannot be allocated, Cancel is the answer, which ends the retry loop in
    // WriteFileAsking.
    int answer = IDCANCEL;
    if (title && text) {
        if (stream->resources) {
            LoadStringW(stream->resources, kIdsErrorTitle, title, kTitleChars + 1);
            if (stream->errorId) {
                LoadStringW(stream->resources, stream->errorId, text, kTextChars + 1);
            }
        }
        answer = ui_MessageBox(GetActiveWindow(), text, title,
                               MB_OKCANCEL | MB_ICONINFORMATION | MB_SETFOREGROUND);
    }
    if (title) {
        GlobalFree(title);
    }
    if (text) {
        GlobalFree(text);
    }
    return answer;
}
