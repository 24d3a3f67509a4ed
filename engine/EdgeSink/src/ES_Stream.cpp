// Byte streams of the band output (see ES_Stream.h).
#include "ES_Stream.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "win32/spool.h"

namespace {

// --- the buffer window ------------------------------------------------------

int32_t WindowSize(const ES_StreamBuffer& b) {
    // ES_StreamBuffer_Reset picks the start pointer with this same test. The two must agree, or
    // end would lie beyond the memory that start points to. At equal sizes the own buffer is used.
    return b.lent != nullptr && b.lentSize > b.capacity ? b.lentSize : b.capacity;
}

// Meaningful for a reading window only: there end marks the last byte read, while in a writing
// window the same difference is free space.
int32_t Unread(const ES_StreamBuffer& b) {
    return int32_t(b.end - b.cursor);
}
int32_t Buffered(const ES_StreamBuffer& b) {
    return int32_t(b.cursor - b.start);
}
int32_t FreeSpace(const ES_StreamBuffer& b) {
    return int32_t(b.end - b.cursor);
}

// Loops because write may take fewer bytes than asked: if 4096 of 10000 are taken, p moves on and
// the next turn asks for 5904. False leaves an unknown part of the data in the file.
bool WriteAll(int fd, const void* data, int32_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        const ssize_t w = SYS_WriteRefused(size_t(n)) != 0 ? -1 : ::write(fd, p, size_t(n));
        // An interrupted call took nothing, so p and n stand and the same bytes are tried again.
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            // A write that takes nothing has found the device full.
            SYS_NoteFailedWrite(fd, w < 0 ? errno : ENOSPC);
            return false;
        }
        p += w;
        n -= int32_t(w);
    }
    return true;
}

// A short count stands for the end of the file as well as for an error; callers compare it with
// what they asked for.
int32_t ReadSome(int fd, void* data, int32_t n) {
    auto* p = static_cast<uint8_t*>(data);
    int32_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, p + got, size_t(n - got));
        if (r <= 0) {
            break;
        }
        got += int32_t(r);
    }
    return got;
}

// Reads up to n bytes from the stream's descriptor, at its offset (the
// stream's position), never past the stream's limit.
int32_t ReadData(ES_Stream* s, void* data, int32_t n) {
    // With limit 10000, position 8192 and n 4096, only 1808 bytes are asked for; at or past the
    // limit, none. The difference is below n here, so it fits 32 bits. The position is not moved:
    // callers add the count themselves.
    if (s->limit >= 0 && s->limit - s->position < n) {
        n = s->limit > s->position ? int32_t(s->limit - s->position) : 0;
    }
    return s->handle >= 0 && n > 0 ? ReadSome(s->handle, data, n) : 0;
}

bool IsDescriptorKind(int32_t kind) {
    return kind == ES_STREAM_SPOOL || kind == ES_STREAM_SPOOL_READBACK ||
           kind == ES_STREAM_FILE_WRITER;
}

// Sends n bytes to the stream's destination, bypassing the window.
bool SendOut(ES_Stream* s, const void* data, int32_t n) {
    // Having nothing to send succeeds even without a descriptor.
    if (n <= 0) {
        return true;
    }
    if (s->kind == ES_STREAM_PRINTER) {
        // A partly accepted block counts as failed; the rest is not sent again.
        return ES_WriteToPrinter(s->writer, s->handle, data, n) == n;
    }
    if (IsDescriptorKind(s->kind)) {
        if (s->kind == ES_STREAM_SPOOL) {
            // Cleared before the write, so that a page whose first spill fails is no longer taken
            // for one held whole in the window.
            s->inMemory = 0; // from now on the page lives in the spool file
        }
        return s->handle >= 0 && WriteAll(s->handle, data, n);
    }
    return false;
}

// --- common operations --------------------------------------------------------

int CommonOpen(ES_Stream* s, void* lent, int32_t size, int32_t direction, int32_t handle) {
    ES_StreamBuffer_Lend(&s->buffer, lent, size, direction);
    s->handle = handle;
    s->position = 0;
    // Every open lifts the limit, so a caller that wants one has to set it after Open, as
    // OpenSpoolReader does.
    s->limit = -1;
    if ((s->kind == ES_STREAM_FILE_WRITER || s->kind == ES_STREAM_FILE_READER) && handle >= 0) {
        // File streams may be opened on a descriptor that is already part way through its file;
        // starting from its offset makes ES_QUERY_OFFSET report file offsets. Where the offset
        // cannot be had, counting starts at 0.
        const off_t at = ::lseek(handle, 0, SEEK_CUR);
        s->position = at >= 0 ? int64_t(at) : 0;
    }
    return 0;
}

int CommonFlush(ES_Stream* s) {
    // A printer spool counts as spilled once bytes reach its file (SendOut),
    // so that Commit sends the file and not only the window.
    const int32_t n = Buffered(s->buffer);
    // On failure the cursor and position stay as they were, so the bytes still count as buffered.
    if (n > 0) {
        if (!SendOut(s, s->buffer.start, n)) {
            return -1;
        }
        s->position += n;
        s->buffer.cursor = s->buffer.start;
    }
    return 0;
}

// The result is n or 0, not a part count. With a window of 4096 holding 3000 bytes, a write of
// 2000 finds 1096 free: the 3000 are flushed, then the 2000 go straight out, the position rises by
// 5000 and the window is left empty.
int32_t CommonWrite(ES_Stream* s, const void* source, int32_t n) {
    if (n < 0) {
        return 0;
    }
    // Data that fits exactly fills the window without a flush; the next write of a byte or more
    // does the flushing.
    if (FreeSpace(s->buffer) >= n) {
        return ES_StreamBuffer_Put(&s->buffer, source, n);
    }
    // Data larger than the free space never enters the window.
    if (s->Flush(s) != 0) {
        return 0;
    }
    if (!SendOut(s, source, n)) {
        return 0;
    }
    s->position += n;
    return n;
}

int64_t CommonQuery(ES_Stream* s, int32_t what) {
    const bool reading = s->buffer.direction == ES_STREAM_READING;
    switch (what) {
    case ES_QUERY_POSITION:
        return s->position;
    case ES_QUERY_BUFFERED:
        return reading ? Unread(s->buffer) : Buffered(s->buffer);
    case ES_QUERY_OFFSET:
        // The offset the caller has reached, as against the descriptor's. Reading, position 4096
        // with 1000 unread gives 3096; writing, position 8192 with 100 buffered gives 8292.
        return reading ? s->position - Unread(s->buffer) : s->position + Buffered(s->buffer);
    default:
        return -1;
    }
}

// Returns the bytes at hand, which may be fewer than n when the window is smaller or the input
// ends. A failed flush is not reported by itself: it leaves the window full, so the count stays
// below n.
int64_t CommonReserve(ES_Stream* s, int32_t n) {
    if (s->buffer.direction == ES_STREAM_READING) {
        if (Unread(s->buffer) < n) {
            ES_Stream_Refill(s);
        }
        return Unread(s->buffer);
    }
    if (FreeSpace(s->buffer) < n) {
        s->Flush(s);
    }
    return FreeSpace(s->buffer);
}

int32_t PrinterWriteDirect(ES_Stream* s, const void* source, int32_t n) {
    return ES_WriteToPrinter(s->writer, s->handle, source, n);
}

// In a spool, handle is the temp file's descriptor; the printer's handle is in outHandle. The
// bytes go out at once, ahead of the page still held for Commit, and the position does not count
// them.
int32_t SpoolWriteDirect(ES_Stream* s, const void* source, int32_t n) {
    return ES_WriteToPrinter(s->writer, s->outHandle, source, n);
}

// A file writer's destination is its descriptor, so direct writes go there.
int32_t FileWriteDirect(ES_Stream* s, const void* source, int32_t n) {
    return s->handle >= 0 && n >= 0 && WriteAll(s->handle, source, n) ? n : 0;
}

int32_t RefuseRead(ES_Stream*, void*, int32_t) {
    return -1;
}
int32_t RefuseWrite(ES_Stream*, const void*, int32_t) {
    return -1;
}
int RefuseFlush(ES_Stream*) {
    return -1;
}
int NothingZero(ES_Stream*) {
    return 0;
}

// The window goes first, since both calls take the pool from the record freed by the second.
void FreeStream(ES_Stream* s) {
    ES_StreamBuffer_Free(&s->buffer, s->pool);
    SYS_OutputFree(s->pool, s);
}

int PlainDestroy(ES_Stream* s) {
    FreeStream(s);
    return 0;
}

// --- kind 0: printer writer ------------------------------------------------------

int PrinterCommit(ES_Stream* s) {
    const int r = s->Flush(s);
    // Done after a failed flush too: unsent bytes are dropped and do not run into the next page,
    // and the lent buffer is no longer referred to.
    ES_StreamBuffer_Lend(&s->buffer, nullptr, 0, ES_STREAM_WRITING);
    return r;
}

// --- kind 1: printer spool -----------------------------------------------------------

int CloseSpoolFile(ES_Stream* s, FILE** file) {
    if (*file == nullptr) {
        return 0;
    }
    const int r = SYS_OutputCloseFile(s->pool, *file);
    *file = nullptr;
    return r;
}

// Makes the stream's spool file on its first use and sets the descriptor to
// its offset 0, where the page (or pass) starts; 0, or -1 with no descriptor.
// A kept file is written over: its page cache and disk blocks serve again,
// where a fresh file per page would allocate them and free them at its end.
int RewindSpoolFile(ES_Stream* s) {
    if (s->spool == nullptr) {
        s->spool = SYS_OutputCreateTempFile(s->pool);
    }
    // Looked up on each start, because Commit and ES_SpoolStream_OpenReader set handle to -1 while
    // the file itself is kept.
    s->handle = s->spool != nullptr ? SYS_OutputFileNo(s->pool, s->spool) : -1;
    s->position = 0;
    s->limit = -1;
    if (s->handle < 0 || ::lseek(s->handle, 0, SEEK_SET) != 0) {
        // Without the rewind, bytes would land at the wrong offset; with -1, SendOut refuses them
        // instead.
        s->handle = -1;
        return -1;
    }
    return 0;
}

// Lends the buffer and starts the page at offset 0 of the stream's spool
// file (both spools).
int StartSpool(ES_Stream* s, void* lent, int32_t size, int32_t direction, int32_t handle) {
    ES_StreamBuffer_Lend(&s->buffer, lent, size, direction);
    if (RewindSpoolFile(s) != 0) {
        return -1;
    }
    // The handle passed in is the printer's, kept for Commit; s->handle already holds the spool
    // file's descriptor.
    s->outHandle = handle;
    return 0;
}

int SpoolOpen(ES_Stream* s, void* lent, int32_t size, int32_t direction, int32_t handle) {
    const int r = StartSpool(s, lent, size, direction, handle);
    if (r == 0) {
        s->inMemory = 1;
    }
    return r;
}

// A page still held in the window is left there for SpoolCommit to send without touching the file.
// Once part of it has spilled, the tail must follow.
int SpoolClose(ES_Stream* s) {
    if (s->inMemory) {
        return 0;
    }
    // The page's bytes went to the file in order from offset 0: the
    // position is the page's length (the file may be longer).
    return s->Flush(s);
}

// Copies the page's bytes of the spool file (from offset 0 to the position
// the writing reached) to the printer window by window; -1 when a byte of
// it could not be read back or sent.
int SendSpoolFile(ES_Stream* s) {
    // Taken before ES_Stream_Rewind sets the position to 0. The caller must have flushed, as the
    // next call resets the window and buffered bytes would be lost.
    const int64_t bytes = s->position;
    ES_StreamBuffer_Lend(&s->buffer, s->buffer.lent, s->buffer.lentSize, ES_STREAM_READING);
    if (ES_Stream_Rewind(s) != 0) {
        return -1;
    }
    // The file may still hold the tail of a longer page: after one of 50000 bytes, a page of 20000
    // must stop at 20000.
    s->limit = bytes;
    int r = 0;
    for (;;) {
        const int32_t n = ES_Stream_Refill(s);
        if (n <= 0) {
            break;
        }
        if (ES_WriteToPrinter(s->writer, s->outHandle, s->buffer.cursor, n) != n) {
            r = -1;
            break;
        }
        // Marks the window as used up, so that the next refill reads a full window and returns 0
        // at the limit, which ends the loop.
        s->buffer.cursor += n;
    }
    s->limit = -1;
    // Refills have advanced the position by the bytes read back, so a value below bytes shows that
    // the file ended or failed early.
    return r == 0 && s->position == bytes ? 0 : -1;
}

int SpoolCommit(ES_Stream* s) {
    int r = 0;
    // The whole page fits the window, so one printer write sends it; an empty page sends nothing
    // and succeeds.
    if (s->inMemory) {
        const int32_t n = Buffered(s->buffer);
        if (n > 0 && ES_WriteToPrinter(s->writer, s->outHandle, s->buffer.start, n) != n) {
            r = -1;
        }
    } else if (s->Flush(s) != 0 || SendSpoolFile(s) != 0) {
        r = -1;
    }
    // The file stays for the next page.
    ES_StreamBuffer_Lend(&s->buffer, nullptr, 0, ES_STREAM_WRITING);
    s->position = 0;
    // Until the next Open finds the descriptor again, anything that would spill is refused.
    s->handle = -1;
    return r;
}

int SpoolDestroy(ES_Stream* s) {
    CloseSpoolFile(s, &s->spool);
    FreeStream(s);
    return 0;
}

// --- kind 2: spool with read-back ----------------------------------------------------

int ReadbackClose(ES_Stream* s) {
    // Unlike SpoolClose this writes out the window in every case, since the pass is read back from
    // the file. With nothing buffered it succeeds even when the descriptor has gone to the reader.
    if (s->Flush(s) != 0) {
        return -1;
    }
    s->buffer.cursor = s->buffer.start;
    return 0;
}

// Opens the reader at offset 0 of a spool file over the page's bytes.
void OpenSpoolReader(ES_Stream* s, int fd, int64_t bytes) {
    ::lseek(fd, 0, SEEK_SET);
    // The seek comes first because CommonOpen takes the reader's position from the descriptor's
    // offset, and the limit counts from 0. The limit comes last because Open resets it to -1.
    s->reader->Open(s->reader, nullptr, 0, ES_STREAM_READING, fd);
    s->reader->limit = bytes;
}

// Sends the pass being written (none after the reader was opened and no
// further pass started); both files stay for the next page.
int ReadbackCommit(ES_Stream* s) {
    int r = 0;
    // ES_SpoolStream_OpenReader leaves handle at -1, so a pass already turned over to the reader
    // is not sent here.
    if (s->spool != nullptr && s->handle >= 0) {
        if (s->buffer.direction == ES_STREAM_WRITING && s->Flush(s) != 0) {
            r = -1;
        } else if (SendSpoolFile(s) != 0) {
            r = -1;
        }
    }
    ES_StreamBuffer_Lend(&s->buffer, nullptr, 0, ES_STREAM_WRITING);
    s->position = 0;
    if (s->reader != nullptr && s->readSpool != nullptr) {
        s->reader->Close(s->reader);
    }
    s->handle = -1;
    return r;
}

int ReadbackDestroy(ES_Stream* s) {
    CloseSpoolFile(s, &s->spool);
    CloseSpoolFile(s, &s->readSpool);
    if (s->reader != nullptr) {
        // Frees the reader's window and record only; the descriptor it read from belongs to
        // readSpool.
        s->reader->Destroy(s->reader);
    }
    FreeStream(s);
    return 0;
}

// --- kind 4: file reader ---------------------------------------------------------------

int32_t ReaderRead(ES_Stream* s, void* destination, int32_t n) {
    if (n < 0) {
        return 0;
    }
    auto* out = static_cast<uint8_t*>(destination);
    ES_StreamBuffer& b = s->buffer;
    if (Unread(b) >= n) {
        return ES_StreamBuffer_Take(&b, out, n);
    }
    // With a window of 4096 and 100 unread, a read of 600 drains the 100, refills and takes 500
    // more. A read of 10000 leaves 9900 to get, no less than the window, so they are read straight
    // into the destination.
    const int32_t u = ES_StreamBuffer_Drain(&b, out);
    const int32_t r = n - u;
    if (r < WindowSize(b)) {
        if (ES_Stream_Refill(s) <= 0) {
            return 0;
        }
        return ES_StreamBuffer_Take(&b, out + u, r) == r ? n : 0;
    }
    const int32_t got = ReadData(s, out + u, r);
    // The window is empty after the drain, so the position alone gives the stream's offset again.
    s->position += got;
    return got == r ? n : 0;
}

int ReaderClose(ES_Stream* s) {
    // Drops unread bytes and the lent buffer; the descriptor is not closed.
    ES_StreamBuffer_Clear(&s->buffer);
    return 0;
}

// --- kind 5: plane stream set ------------------------------------------------------------

int SetOpen(ES_Stream* s, void* lent, int32_t size, int32_t direction, int32_t handle) {
    s->handle = handle;
    // Each plane gets an equal slice of the lent buffer: 65536 bytes over 4 planes give 16384
    // each, over 3 planes 21845 with one byte unused. With no lent buffer the members fall back on
    // their own.
    const int32_t share = s->memberCount > 0 ? size / s->memberCount : 0;
    for (int32_t i = 0; i < s->memberCount; ++i) {
        ES_Stream* m = s->members[i];
        void* part = lent != nullptr ? static_cast<uint8_t*>(lent) + size_t(i) * share : nullptr;
        const int r = m->Open(m, part, share, direction, handle);
        if (r != 0) {
            return r;
        }
    }
    return 0;
}

// Op names one of the function slots, so a single body serves Close, Commit and Flush. Members run
// in index order, which is the order the planes reach the printer at Commit. The first failure
// ends the loop and the later members are not called.
template <int (*ES_Stream::*Op)(ES_Stream*)> int SetEach(ES_Stream* s) {
    for (int32_t i = 0; i < s->memberCount; ++i) {
        ES_Stream* m = s->members[i];
        const int r = (m->*Op)(m);
        if (r != 0) {
            return r;
        }
    }
    return 0;
}

// Here n is the size for one plane: source holds memberCount blocks of n bytes back to back. With
// n 100 and 4 planes, 400 bytes are read and plane 2 starts at byte 200. A plane that fails does
// not keep the others from getting their block.
int32_t SetWrite(ES_Stream* s, const void* source, int32_t n) {
    const auto* src = static_cast<const uint8_t*>(source);
    bool all = true;
    for (int32_t i = 0; i < s->memberCount; ++i) {
        ES_Stream* m = s->members[i];
        if (m->Write(m, src + size_t(i) * n, n) != n) {
            all = false;
        }
    }
    return all ? n : 0;
}

// Goes to the printer handle given to SetOpen, past the planes' windows and files.
int32_t SetWriteDirect(ES_Stream* s, const void* source, int32_t n) {
    return ES_WriteToPrinter(s->writer, s->handle, source, n);
}

int64_t SetQuery(ES_Stream* s, int32_t what) {
    int64_t sum = 0;
    for (int32_t i = 0; i < s->memberCount; ++i) {
        const int64_t q = s->members[i]->Query(s->members[i], what);
        if (q < 0) {
            return q;
        }
        sum += q;
    }
    return sum;
}

// Unlike in SetWrite, n is the total over the planes: 1000 for 4 planes asks each for 250. The
// result is n itself and not the space found, or -1 when a plane falls short.
int64_t SetReserve(ES_Stream* s, int32_t n) {
    const int32_t share = s->memberCount > 0 ? n / s->memberCount : 0;
    for (int32_t i = 0; i < s->memberCount; ++i) {
        if (s->members[i]->Reserve(s->members[i], share) < share) {
            return -1;
        }
    }
    return n;
}

int SetDestroy(ES_Stream* s) {
    for (int32_t i = 0; i < s->memberCount; ++i) {
        if (s->members[i] != nullptr) {
            s->members[i]->Destroy(s->members[i]);
        }
    }
    SYS_OutputFree(s->pool, s->members);
    // A set has no window of its own, as NewStream skips it, so the record is freed directly.
    SYS_OutputFree(s->pool, s);
    return 0;
}

ES_Stream* NewStream(int32_t kind, int32_t capacity, ES_WriteFn writer, SYS_OutputMemory* pool) {
    if (capacity < 0) {
        return nullptr;
    }
    // Fields not set below, such as spool and readSpool, have to come null from here:
    // RewindSpoolFile makes a file only when spool is null.
    auto* s = ES_AllocRecord<ES_Stream>(pool);
    if (s == nullptr) {
        return nullptr;
    }
    s->pool = pool;
    s->writer = writer;
    s->handle = -1;
    s->outHandle = -1;
    s->limit = -1;
    s->kind = kind;
    if (kind != ES_STREAM_PLANE_SET &&
        ES_StreamBuffer_Init(&s->buffer, capacity, pool,
                             kind == ES_STREAM_FILE_READER ? ES_STREAM_READING
                                                           : ES_STREAM_WRITING) != 0) {
        SYS_OutputFree(pool, s);
        return nullptr;
    }
    ES_SetStreamSlots(s, kind);
    return s;
}

} // namespace

int ES_StreamBuffer_Init(ES_StreamBuffer* b, int32_t capacity, SYS_OutputMemory* pool,
                         int32_t direction) {
    *b = ES_StreamBuffer{};
    // A capacity of 0 still allocates a byte, so that null can only mean failure. The capacity
    // stays 0, and without a larger lent buffer a write then finds no free space and goes straight
    // out.
    b->own = static_cast<uint8_t*>(SYS_OutputAlloc(pool, size_t(capacity > 0 ? capacity : 1)));
    if (b->own == nullptr) {
        return -1;
    }
    b->capacity = capacity;
    ES_StreamBuffer_Lend(b, nullptr, 0, direction);
    return 0;
}

// Only the own buffer is freed; a lent one stays with its lender.
void ES_StreamBuffer_Free(ES_StreamBuffer* b, SYS_OutputMemory* pool) {
    SYS_OutputFree(pool, b->own);
    *b = ES_StreamBuffer{};
}

int32_t ES_StreamBuffer_Take(ES_StreamBuffer* b, void* destination, int32_t n) {
    // Clamps to 0 through the unread count: asking for 500 with 200 unread takes 200, and a
    // negative n takes none.
    const int32_t take = n < Unread(*b) ? (n > 0 ? n : 0) : Unread(*b);
    if (take > 0) {
        std::memcpy(destination, b->cursor, size_t(take));
        b->cursor += take;
    }
    return take;
}

// The destination must have room for all unread bytes, as no size is passed. ReaderRead calls this
// only when fewer than n are unread.
int32_t ES_StreamBuffer_Drain(ES_StreamBuffer* b, void* destination) {
    const int32_t u = Unread(*b);
    if (u > 0) {
        std::memcpy(destination, b->cursor, size_t(u));
    }
    b->cursor = b->end = b->start;
    return u;
}

int32_t ES_StreamBuffer_Put(ES_StreamBuffer* b, const void* source, int32_t n) {
    // Takes what fits and does not flush; CommonWrite checks the space first, so it gets its whole
    // n.
    const int32_t put = n < FreeSpace(*b) ? (n > 0 ? n : 0) : FreeSpace(*b);
    if (put > 0) {
        std::memcpy(b->cursor, source, size_t(put));
        b->cursor += put;
    }
    return put;
}

// Moves no data out: whatever was buffered or unread is forgotten, so writers flush first.
void ES_StreamBuffer_Reset(ES_StreamBuffer* b) {
    b->start = b->lent != nullptr && b->lentSize > b->capacity ? b->lent : b->own;
    b->cursor = b->start;
    // Writing, all of the window is free space; reading, end equals start, so the first read finds
    // nothing unread and refills.
    b->end = b->direction == ES_STREAM_WRITING ? b->start + WindowSize(*b) : b->start;
}

void ES_StreamBuffer_Lend(ES_StreamBuffer* b, void* lent, int32_t size, int32_t direction) {
    b->lent = static_cast<uint8_t*>(lent);
    b->lentSize = lent != nullptr ? size : 0;
    b->direction = direction;
    ES_StreamBuffer_Reset(b);
}

void ES_StreamBuffer_Clear(ES_StreamBuffer* b) {
    ES_StreamBuffer_Lend(b, nullptr, 0, b->direction);
}

int32_t ES_WriteToPrinter(ES_WriteFn writer, int32_t handle, const void* data, int32_t size) {
    if (size < 0) {
        return 0;
    }
    // Going through intptr_t keeps the sign, so -1 becomes a handle with all bits set, also where
    // pointers are wider than the number.
    HANDLE h = reinterpret_cast<HANDLE>(intptr_t(handle));
    DWORD written = 0;
    // Only this writer's own ERROR_INVALID_HANDLE may send the bytes to the
    // spooler: an error left from an earlier call must not.
    SetLastError(ERROR_SUCCESS);
    // With a null writer the last error stays ERROR_SUCCESS, so the spooler is not tried and the
    // result is 0. A writer that succeeds may report fewer bytes than size; callers compare the
    // count.
    if (writer != nullptr && writer(h, const_cast<void*>(data), DWORD(size), &written)) {
        return int32_t(written);
    }
    if (GetLastError() == ERROR_INVALID_HANDLE) {
        // The failed callback may have left a count here.
        written = 0;
        if (WritePrinter(h, const_cast<void*>(data), DWORD(size), &written)) {
            return int32_t(written);
        }
    }
    return 0;
}

int32_t ES_Stream_Refill(ES_Stream* s) {
    ES_StreamBuffer& b = s->buffer;
    const int32_t u = Unread(b);
    const int32_t size = WindowSize(b);
    if (u > 0 && b.cursor != b.start) {
        // The two ranges can overlap, hence memmove. With 100 bytes unread at offset 3996 of a
        // 4096 window, they move to the front and up to 3996 new bytes follow.
        std::memmove(b.start, b.cursor, size_t(u));
    }
    const int32_t got = ReadData(s, b.start + u, size - u);
    if (u == 0 && got == 0) {
        b.cursor = b.end = b.start;
        return 0;
    }
    b.cursor = b.start;
    b.end = b.start + u + got;
    s->position += got;
    // Counts old and new bytes together, so a positive result does not prove that anything was
    // read; 0 means that nothing is left.
    return u + got;
}

int ES_Stream_Rewind(ES_Stream* s) {
    s->position = 0;
    // Drops the window's bytes, as they belong to the old offset. The limit is kept.
    ES_StreamBuffer_Reset(&s->buffer);
    return s->handle >= 0 && ::lseek(s->handle, 0, SEEK_SET) == 0 ? 0 : -1;
}

// Here n counts back from the position, the end of what was read, not from the cursor. At position
// 4096 with 1000 unread, giving back 1000 resumes at 3096, the first unread byte.
int64_t ES_Stream_SeekBack(ES_Stream* s, int64_t n) {
    s->position -= n;
    ES_StreamBuffer_Reset(&s->buffer);
    if (s->handle < 0) {
        return -1;
    }
    const off_t at = ::lseek(s->handle, off_t(-n), SEEK_CUR);
    // The descriptor must land where the position says; a mismatch means that something else moved
    // it.
    return at >= 0 && int64_t(at) == s->position ? int64_t(at) : -1;
}

ES_Stream* ES_SpoolStream_OpenReader(ES_Stream* s) {
    if (s == nullptr || s->kind != ES_STREAM_SPOOL_READBACK || s->spool == nullptr ||
        s->handle < 0) {
        return nullptr;
    }
    // A pass whose last bytes did not reach the file cannot be read back.
    if (s->Flush(s) != 0) {
        return nullptr;
    }
    s->buffer.cursor = s->buffer.start;
    // After the flush the position is the pass's full length, which becomes the reader's limit.
    const int64_t bytes = s->position;
    if (s->readSpool != nullptr) {
        s->reader->Close(s->reader);
    }
    // The page's file is read from now on; the file read before (if any) is
    // kept, to be written over by the next pass.
    FILE* kept = s->readSpool;
    // The two files trade places. The first pass writes A, which becomes readSpool and leaves
    // spool null; Restart then makes B; at the next call B is read and A is kept for writing.
    s->readSpool = s->spool;
    s->spool = kept;
    OpenSpoolReader(s, s->handle, bytes);
    // The descriptor now serves the reader. Output that would spill is refused until
    // ES_SpoolStream_Restart sets up the other file.
    s->handle = -1;
    s->position = 0;
    return s->reader;
}

ES_Stream* ES_SpoolStream_Restart(ES_Stream* s) {
    if (s == nullptr || s->kind != ES_STREAM_SPOOL_READBACK) {
        return nullptr;
    }
    ES_StreamBuffer_Lend(&s->buffer, nullptr, 0, ES_STREAM_WRITING);
    if (RewindSpoolFile(s) != 0) {
        return nullptr;
    }
    if (s->readSpool != nullptr) {
        // Saved because Open inside OpenSpoolReader resets the limit to -1, and the reader would
        // then run on into bytes of an earlier, longer page.
        const int64_t bytes = s->reader->limit;
        s->reader->Close(s->reader);
        OpenSpoolReader(s, SYS_OutputFileNo(s->pool, s->readSpool), bytes);
    }
    // Returned even when no pass has been read yet, so null means only failure.
    return s->reader;
}

int ES_SetStreamSlots(ES_Stream* s, int32_t kind) {
    if (s == nullptr) {
        return -1;
    }
    // Common operations first, then each kind replaces what differs. WriteDirect has no default
    // here, so a new kind must set it itself.
    s->Query = CommonQuery;
    s->Reserve = CommonReserve;
    s->Read = RefuseRead;
    s->Write = CommonWrite;
    s->Flush = CommonFlush;
    s->Open = CommonOpen;
    s->Close = NothingZero;
    s->Commit = NothingZero;
    s->Destroy = PlainDestroy;
    switch (kind) {
    case ES_STREAM_PRINTER:
        s->Commit = PrinterCommit;
        s->WriteDirect = PrinterWriteDirect;
        break;
    case ES_STREAM_SPOOL:
        s->Open = SpoolOpen;
        s->Close = SpoolClose;
        s->Commit = SpoolCommit;
        s->WriteDirect = SpoolWriteDirect;
        s->Destroy = SpoolDestroy;
        break;
    case ES_STREAM_SPOOL_READBACK:
        // This kind does not use inMemory, so it takes StartSpool without SpoolOpen's extra step.
        s->Open = StartSpool;
        s->Close = ReadbackClose;
        s->Commit = ReadbackCommit;
        s->WriteDirect = SpoolWriteDirect;
        s->Destroy = ReadbackDestroy;
        break;
    case ES_STREAM_FILE_WRITER:
        // Commit does nothing for this kind and Destroy does not flush, so Close is what writes
        // the last buffered bytes. The descriptor stays open.
        s->Close = [](ES_Stream* st) {
            const int r = st->Flush(st);
            ES_StreamBuffer_Lend(&st->buffer, nullptr, 0, ES_STREAM_WRITING);
            return r;
        };
        s->WriteDirect = FileWriteDirect;
        break;
    case ES_STREAM_FILE_READER:
        s->Close = ReaderClose;
        s->Read = ReaderRead;
        s->Write = RefuseWrite;
        s->WriteDirect = RefuseWrite;
        s->Flush = RefuseFlush;
        break;
    case ES_STREAM_PLANE_SET:
        s->Open = SetOpen;
        s->Close = SetEach<&ES_Stream::Close>;
        s->Commit = SetEach<&ES_Stream::Commit>;
        s->Flush = SetEach<&ES_Stream::Flush>;
        s->Write = SetWrite;
        s->WriteDirect = SetWriteDirect;
        s->Query = SetQuery;
        s->Reserve = SetReserve;
        s->Destroy = SetDestroy;
        break;
    default:
        // An unknown kind leaves the common operations installed but s->kind unchanged.
        return -1;
    }
    s->kind = kind;
    return 0;
}

ES_Stream* ES_CreateStream(int32_t kind, int32_t capacity, int32_t count, ES_WriteFn writer,
                           SYS_OutputMemory* pool) {
    switch (kind) {
    case ES_STREAM_PRINTER:
    case ES_STREAM_SPOOL:
    case ES_STREAM_FILE_WRITER:
    case ES_STREAM_FILE_READER:
        return NewStream(kind, capacity, writer, pool);
    case ES_STREAM_SPOOL_READBACK: {
        ES_Stream* s = NewStream(kind, capacity, writer, pool);
        if (s == nullptr) {
            return nullptr;
        }
        s->reader = NewStream(ES_STREAM_FILE_READER, capacity, writer, pool);
        if (s->reader == nullptr) {
            // No spool file exists before the first Open, so freeing the window and record is
            // enough.
            FreeStream(s);
            return nullptr;
        }
        return s;
    }
    case ES_STREAM_PLANE_SET: {
        if (count < 1 || count > 4) {
            return nullptr;
        }
        ES_Stream* s = NewStream(kind, capacity, writer, pool);
        if (s == nullptr) {
            return nullptr;
        }
        s->members =
            static_cast<ES_Stream**>(SYS_OutputAlloc(pool, sizeof(ES_Stream*) * size_t(count)));
        if (s->members == nullptr) {
            SYS_OutputFree(pool, s);
            return nullptr;
        }
        for (int32_t i = 0; i < count; ++i) {
            // The capacity is for each plane: 4 planes of 32768 take 131072 bytes in all.
            s->members[i] = NewStream(ES_STREAM_SPOOL, capacity, writer, pool);
            if (s->members[i] == nullptr) {
                // Only the members made so far may be destroyed: when the third fails, i is 2 and
                // SetDestroy visits 0 and 1.
                s->memberCount = i;
                SetDestroy(s);
                return nullptr;
            }
        }
        s->memberCount = count;
        return s;
    }
    default:
        return nullptr;
    }
}
