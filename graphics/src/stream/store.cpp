// The page store of the job stream: the store file with its page index, the
// page directory and the record cursor.
#include <cstring>

#include "common/services/mem.h"
#include "graphics/stream/strm.h"
#include "vast/bytes.h"

namespace {

// The table starts zero-filled, and its starting capacity is kept as the step by which
// ArrayReserve grows it. On failure entries is null and capacity 0, so HasStore reports no store.
bool ArrayInit(STOREARRAY& array, WORD entrySize, WORD capacity) {
    array.entries =
        static_cast<BYTE*>(GlobalAlloc(GPTR, static_cast<SIZE_T>(entrySize) * capacity));
    array.capacity = array.entries ? capacity : 0;
    array.entrySize = entrySize;
    array.step = capacity;
    return array.entries != nullptr;
}

// Resetting the whole struct also nulls entries, the pointer HasStore tests, so a store can be
// opened again afterwards.
void ArrayFree(STOREARRAY& array) {
    mem_Free(array.entries);
    array = STOREARRAY{};
}

// Room for entry n, growing by the array's step.
bool ArrayReserve(STOREARRAY& array, WORD n) {
    if (n < array.capacity) {
        return true;
    }
    // Added as DWORD so the sum cannot wrap before the check against 0xFFFF, the largest capacity
    // the WORD field holds. With step 100, a table of 65500 entries would need 65600 and is
    // refused. Growth is one step per call, which is enough because pages are appended one at a
    // time.
    DWORD capacity = DWORD(array.capacity) + array.step;
    if (capacity > 0xFFFF || n >= capacity) {
        return false;
    }
    void* grown = mem_Realloc(array.entries, SIZE_T(array.entrySize) * array.capacity,
                              SIZE_T(array.entrySize) * capacity);
    if (!grown) {
        return false;
    }
    array.entries = static_cast<BYTE*>(grown);
    array.capacity = static_cast<WORD>(capacity);
    return true;
}

// No bounds check here: n must already have passed ArrayReserve or PageSlot. The pointer may go
// stale when the table grows, so it should not be kept across ArrayReserve.
BYTE* ArrayAt(const STOREARRAY& array, WORD n) {
    return array.entries + SIZE_T(array.entrySize) * n;
}

STOREINDEX* IndexAt(JOBSTREAM* stream, WORD n) {
    return reinterpret_cast<STOREINDEX*>(ArrayAt(stream->index, n));
}

bool HasStore(const JOBSTREAM* stream) {
    return stream && stream->index.entries && stream->directory.entries;
}

// A stored page number as an index into the arrays; false outside
// [first page, first page + limit).
bool PageSlot(const JOBSTREAM* stream, WORD page, DWORD limit, WORD* slot) {
    if (!HasStore(stream) || page < stream->firstPage ||
        DWORD(page) - stream->firstPage >= limit) {
        return false;
    }
    *slot = static_cast<WORD>(page - stream->firstPage);
    // With first page 5 and limit 3, pages 5 to 7 give slots 0 to 2; pages 4 and 8 are refused.
    return true;
}

// Appends at the end of the store file; the count written or -1.
int Append(JOBSTREAM* stream, const void* bytes, DWORD count) {
    TMPFILE* file = &stream->store;
    // The position can be elsewhere, since store_WriteRecord seeks back to patch an earlier header
    // and reads seek to their own places.
    if (tmp_GetPosition(file) != tmp_GetSize(file) && tmp_SeekEnd(file) != 0) {
        return -1;
    }
    return tmp_Write(file, bytes, count);
}

} // namespace

BOOL store_HasFile(const JOBSTREAM* stream) {
    return stream && tmp_IsOpen(&stream->store) == 1 ? TRUE : FALSE;
}

// entrySize is the size of a directory entry, and store_PutDirectory and store_GetDirectory refuse
// any other size. The file is created last, so a failure at any step has just the two tables to
// release.
int store_Open(JOBSTREAM* stream, WORD firstPage, WORD entrySize, WORD capacity) {
    if (!stream || HasStore(stream) || entrySize == 0 || capacity == 0) {
        return -1;
    }
    stream->firstPage = firstPage;
    stream->storedPages = 0;
    stream->cursor = STORECURSOR{};
    if (!ArrayInit(stream->directory, entrySize, capacity) ||
        !ArrayInit(stream->index, sizeof(STOREINDEX), capacity) ||
        tmp_Create(&stream->store) != 0) {
        ArrayFree(stream->directory);
        ArrayFree(stream->index);
        return -1;
    }
    return 0;
}

int store_Close(JOBSTREAM* stream) {
    if (!stream) {
        return -1;
    }
    ArrayFree(stream->directory);
    ArrayFree(stream->index);
    stream->storedPages = 0;
    stream->cursor = STORECURSOR{};
    // Neither a handle nor a path means there is no file to delete, so closing a store that was
    // not opened succeeds.
    if (stream->store.file == INVALID_HANDLE_VALUE && !stream->store.path[0]) {
        return 0;
    }
    return tmp_Delete(&stream->store);
}

// Pages are stored in unbroken sequence: with first page 1 and two pages stored, just page 3 is
// accepted. From here until store_EndPage the stream is in store mode and the cursor is writing.
int store_BeginPage(JOBSTREAM* stream, WORD page) {
    if (!HasStore(stream) || !store_HasFile(stream) || stream->mode != OUTMODE_PRINTER ||
        stream->cursor.state != STORECURSOR_IDLE ||
        DWORD(page) != DWORD(stream->firstPage) + stream->storedPages) {
        return -1;
    }
    // Flushed while the mode is still OUTMODE_PRINTER, so output buffered before the page does not
    // end up in its stored data.
    if (strm_Flush(stream) != 0) {
        return -1;
    }
    WORD n = stream->storedPages;
    if (!ArrayReserve(stream->directory, n) || !ArrayReserve(stream->index, n)) {
        return -1;
    }
    // This also wipes a directory entry put for the page before it was begun, so
    // store_PutDirectory has to come after this call.
    std::memset(ArrayAt(stream->directory, n), 0, stream->directory.entrySize);
    // The page starts at the present end of the file. Its end and first record are provisional
    // until store_EndPage fills them in.
    DWORD size = tmp_GetSize(&stream->store);
    *IndexAt(stream, n) = STOREINDEX{size, size, STOREREC_NONE};
    stream->cursor = STORECURSOR{STORECURSOR_WRITING, STOREREC_NONE, STOREREC_NONE, 0, 0, size, 0};
    stream->mode = OUTMODE_STORE;
    return 0;
}

int store_EndPage(JOBSTREAM* stream) {
    if (!HasStore(stream) || stream->mode != OUTMODE_STORE ||
        stream->cursor.state != STORECURSOR_WRITING) {
        return -1;
    }
    // The flush comes before the size is taken and the mode changed, so the last commands fall
    // inside the page. If it fails, the page is still closed and counted, and the caller gets the
    // error.
    int result = strm_Flush(stream);
    STOREINDEX* entry = IndexAt(stream, stream->storedPages);
    entry->end = tmp_GetSize(&stream->store);
    entry->firstRecord = stream->cursor.first;
    stream->cursor = STORECURSOR{};
    stream->mode = OUTMODE_PRINTER;
    ++stream->storedPages;
    return result;
}

int store_WriteBytes(JOBSTREAM* stream, DWORD count, const void* bytes) {
    if (!store_HasFile(stream)) {
        return -1;
    }
    return Append(stream, bytes, count);
}

// Records form a chain inside the page: a header holds type, body length and the distance from its
// own start to the next record's start. That distance is unknown when the header is written, so it
// stays 0 until the next record patches it; in the last record 0 remains and marks the end of the
// chain.
int store_WriteRecord(JOBSTREAM* stream, WORD type, WORD length, const void* body) {
    if (!store_HasFile(stream) || stream->cursor.state != STORECURSOR_WRITING ||
        (length > 0 && !body)) {
        return -1;
    }
    // The commands recorded so far come before the record.
    if (strm_Flush(stream) != 0) {
        return -1;
    }
    STORECURSOR& cursor = stream->cursor;
    TMPFILE* file = &stream->store;
    const DWORD offset = tmp_GetSize(file);
    if (cursor.previous != STOREREC_NONE) {
        BYTE distance[4];
        vast::store_le32(distance, offset - cursor.previous);
        // The distance field lies 4 bytes into the header. For a previous record at 1000 and a new
        // one at 1500, 500 is written at 1004.
        if (tmp_Seek(file, cursor.previous + 4) != 0 || tmp_Write(file, distance, 4) != 4) {
            return -1;
        }
    } else {
        // The page's first record has no predecessor to patch; its offset goes into the index at
        // store_EndPage and is where reading enters the chain.
        cursor.first = offset;
    }
    BYTE header[STOREREC_HEADER_SIZE];
    vast::store_le16(header, type);
    vast::store_le16(header + 2, length);
    vast::store_le32(header + 4, 0);
    if (Append(stream, header, sizeof header) != int(sizeof header) ||
        (length > 0 && Append(stream, body, length) != int(length))) {
        return -1;
    }
    cursor.previous = offset;
    cursor.position = offset + STOREREC_HEADER_SIZE + length;
    return tmp_GetSize(file) == cursor.position ? 0 : -1;
}

// The limit is the table's capacity, not the stored page count, so the page still being written
// can receive its entry.
int store_PutDirectory(JOBSTREAM* stream, WORD page, WORD size, const void* entry) {
    WORD slot = 0;
    if (!entry || !PageSlot(stream, page, stream ? stream->directory.capacity : 0, &slot) ||
        size != stream->directory.entrySize) {
        return -1;
    }
    std::memcpy(ArrayAt(stream->directory, slot), entry, size);
    return 0;
}

int store_GetDirectory(JOBSTREAM* stream, WORD page, WORD size, void* entry) {
    WORD slot = 0;
    if (!entry || !PageSlot(stream, page, stream ? stream->directory.capacity : 0, &slot) ||
        size != stream->directory.entrySize) {
        return -1;
    }
    std::memcpy(entry, ArrayAt(stream->directory, slot), size);
    return 0;
}

// Limited to finished pages, because the index entry of a page being written has no final end or
// first record yet.
int store_GetIndex(const JOBSTREAM* stream, WORD page, STOREINDEX* entry) {
    WORD slot = 0;
    if (!entry || !PageSlot(stream, page, stream ? stream->storedPages : 0, &slot)) {
        return -1;
    }
    std::memcpy(entry, ArrayAt(stream->index, slot), sizeof *entry);
    return 0;
}

// Reading starts at the page's first byte and stops first at its first record, or at the page end
// if it has none. For a page from 200 to 900 with its first record at 350, store_ReadPageData
// delivers 150 bytes before store_NextRecord is due. A page being written is refused, as replacing
// the cursor would lose its record chain.
int store_SelectPage(JOBSTREAM* stream, WORD page) {
    STOREINDEX entry{};
    if (!stream || stream->cursor.state == STORECURSOR_WRITING ||
        store_GetIndex(stream, page, &entry) != 0) {
        return -1;
    }
    stream->cursor = STORECURSOR{STORECURSOR_READING, entry.firstRecord, STOREREC_NONE,
                                 entry.firstRecord == STOREREC_NONE ? entry.end : entry.firstRecord,
                                 entry.end, entry.start, 0}; // no record body read yet
    return 0;
}

// Returns 0 once the next record or the page end is reached. A record's body must be read first
// with store_ReadRecordBody, or its bytes would come back here as commands.
int store_ReadPageData(JOBSTREAM* stream, DWORD count, void* buffer) {
    if (!stream || stream->cursor.state != STORECURSOR_READING || (count > 0 && !buffer)) {
        return -1;
    }
    STORECURSOR& cursor = stream->cursor;
    if (cursor.position > cursor.next) {
        return -1;
    }
    DWORD n = cursor.next - cursor.position;
    if (n > count) {
        n = count;
    }
    if (n == 0) {
        return 0;
    }
    // Seeking for each read lets a caller rewind by resetting cursor.position, as CopyCommands
    // does before the player reads the same commands.
    if (tmp_Seek(&stream->store, cursor.position) != 0 ||
        tmp_Read(&stream->store, buffer, n) != int(n)) {
        return -1;
    }
    cursor.position += n;
    return int(n);
}

// The page data before the record must be used up first. At the page end the cursor goes idle, so
// further reads need a new store_SelectPage.
int store_NextRecord(JOBSTREAM* stream, STOREHEADER* header) {
    if (!stream || !header || stream->cursor.state != STORECURSOR_READING ||
        stream->cursor.position != stream->cursor.next) {
        return -1;
    }
    STORECURSOR& cursor = stream->cursor;
    if (cursor.position == cursor.end) {
        cursor = STORECURSOR{};
        return STORE_PAGE_END;
    }
    BYTE bytes[STOREREC_HEADER_SIZE];
    if (cursor.end - cursor.position < sizeof bytes ||
        tmp_Seek(&stream->store, cursor.position) != 0 ||
        tmp_Read(&stream->store, bytes, sizeof bytes) != int(sizeof bytes)) {
        return -1;
    }
    header->type = vast::load_le16(bytes);
    header->length = vast::load_le16(bytes + 2);
    header->distance = vast::load_le32(bytes + 4);
    const DWORD at = cursor.position;
    // A record's body and the next record both lie inside the page.
    const DWORD room = cursor.end - at;
    // A distance must clear this record's header and body and land before the page end. With 500
    // bytes of room, 500 is refused, and so is anything shorter than the header plus body.
    if (DWORD(STOREREC_HEADER_SIZE) + header->length > room ||
        (header->distance != 0 &&
         (header->distance < STOREREC_HEADER_SIZE + header->length || header->distance >= room))) {
        return -1;
    }
    cursor.position = at + STOREREC_HEADER_SIZE;
    cursor.body = cursor.position + header->length;
    // After the last record, the commands run on to the page end.
    cursor.next = header->distance ? at + header->distance : cursor.end;
    return STORE_RECORD;
}

int store_ReadRecordBody(JOBSTREAM* stream, DWORD length, void* buffer) {
    // Only the body of the record just read, never the page data after it.
    if (!stream || stream->cursor.state != STORECURSOR_READING || (length > 0 && !buffer) ||
        stream->cursor.position > stream->cursor.body ||
        length > stream->cursor.body - stream->cursor.position) {
        return -1;
    }
    if (length == 0) {
        return 0;
    }
    if (tmp_Seek(&stream->store, stream->cursor.position) != 0 ||
        tmp_Read(&stream->store, buffer, length) != int(length)) {
        return -1;
    }
    // A body may be read in parts, since the position moves on and the next call is checked
    // against what remains.
    stream->cursor.position += length;
    return int(length);
}
