/*
 * Carries the printer stream to its destination and manages the temporary files that hold page
 * data on the way. ENG_Channel_Open picks a writer function from the descriptor, and
 * ENG_CreateOutputObjects builds on it an output object and, for the higher edge-sink types, two
 * passes of paired writer and reader streams. Data goes into the files through a writer set; the
 * output object then takes the reader set and either copies the files to the writer or renames
 * them to published names. Objects live in the channel's output memory, and the output object must
 * be destroyed before the channel is closed.
 */
#include "ENG_Output.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "SYS_TempFile.h"
#include "vast/host.h"
#include "win32/error.h"
#include "win32/loader.h"

namespace {

// --- Library loading ------------------------------------------------------------

HMODULE LoadSpoolLibrary(const char* path) {
    return LoadLibraryA(path);
}

// A fixed-size text field as a string (it need not be zero-terminated).
std::string FieldText(const char* field, size_t size) {
    return std::string(field, strnlen(field, size));
}

// Any nonzero byte counts, not just the first. A library path whose first byte is zero but whose
// second is not is therefore set, yet its text is empty, and ENG_OpenOutput fails on it rather
// than trying the file path.
bool FieldSet(const char* field, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        if (field[i] != 0) {
            return true;
        }
    }
    return false;
}

// The copy belongs to the caller, who returns it to the same output memory; null means there was
// no room.
char* CopyText(SYS_OutputMemory* memory, const char* text) {
    size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(SYS_OutputAlloc(memory, n));
    if (copy != nullptr) {
        std::memcpy(copy, text, n);
    }
    return copy;
}

// Widens without sign extension: 5 stays 5, and on a 64-bit host 0xFFFFFFFF becomes
// 0x00000000FFFFFFFF. ENG_WriteFile narrows the handle to int again.
HANDLE HandleOf(uint32_t word) {
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(word));
}

// --- Streams ------------------------------------------------------------------------

int WriterOpen(ENG_Stream* s) {
    if (s == nullptr) {
        return -1;
    }
    // Opening an open stream starts it over: the old file is closed, and mode "wb" then empties
    // the file under the same path.
    if (s->file != nullptr) {
        std::fclose(s->file);
    }
    s->file = std::fopen(SYS_HostPath(s->path).c_str(), "wb");
    s->bytes = 0;
    return s->file ? 0 : -1;
}

// Closing a stream that is not open is -1, so a second close reports failure. The byte count is
// left alone, which lets a writer's size be asked after it is closed.
int StreamClose(ENG_Stream* s) {
    if (s == nullptr || s->file == nullptr) {
        return -1;
    }
    // What the stream still buffers is written now, and may find no room.
    const int fd = fileno(s->file);
    // The descriptor number is fetched beforehand and the failure noted before fclose, because
    // fclose gives the descriptor up and may change errno.
    int result = std::fflush(s->file);
    if (result != 0) {
        SYS_NoteFailedWrite(fd, errno);
    }
    // fclose runs even after a failed flush, since it is what releases the FILE; a failure of
    // either call makes the result -1.
    result |= std::fclose(s->file);
    s->file = nullptr;
    return result == 0 ? 0 : -1;
}

// Unlike a writer, a closed reader forgets its size, so StreamSize gives 0 until the next open
// measures the file again.
int ReaderClose(ENG_Stream* s) {
    int result = StreamClose(s);
    if (s != nullptr) {
        s->bytes = 0;
    }
    return result;
}

// For a writer this is the number of bytes taken since the open, buffered ones included; for an
// open reader it is the file's size when it was opened.
int32_t StreamSize(ENG_Stream* s) {
    return s ? s->bytes : -1;
}

int32_t WriterTransfer(ENG_Stream* s, void* data, int32_t length) {
    if (s == nullptr || s->file == nullptr || length < 0 || (data == nullptr && length > 0)) {
        return -1;
    }
    if (length == 0) {
        return 0;
    }
    // Keeps the 32-bit count from overflowing without forming the sum. With 2147483000 bytes
    // written, a length of 647 just fits and 648 is refused.
    if (s->bytes > INT32_MAX - length) {
        return -1;
    }
    // SYS_WriteRefused is asked first, and a refusal is treated like a short fwrite. The byte
    // count is not advanced on failure, though part of the data may already be in the stream.
    if (SYS_WriteRefused(static_cast<size_t>(length)) != 0 ||
        std::fwrite(data, 1, static_cast<size_t>(length), s->file) != static_cast<size_t>(length)) {
        SYS_NoteFailedWrite(fileno(s->file), errno);
        return -1;
    }
    s->bytes += length;
    return length;
}

// Reports success but leaves the output pointer as it was. NamedOutputStreams starts that pointer
// at null, so it turns a writer set away.
int WriterName(ENG_Stream*, int, const char**) {
    return 0;
}

// The writer owns the temporary file and deletes it here; the reader on the same path does not.
int WriterDestroy(ENG_Stream* s) {
    if (s == nullptr) {
        return -1;
    }
    if (s->file != nullptr) {
        std::fclose(s->file);
        s->file = nullptr;
    }
    std::string host = SYS_HostPath(s->path);
    // A file that is already gone is no error. When an existing file cannot be removed, the stream
    // and its path stay allocated and the result is -1.
    if (::access(host.c_str(), F_OK) == 0 && std::remove(host.c_str()) != 0) {
        return -1;
    }
    SYS_OutputFree(s->memory, s->path);
    SYS_OutputFree(s->memory, s);
    return 0;
}

// Measures the file at open, so the paired writer must have been closed or flushed before, or the
// size misses what is still buffered.
int ReaderOpen(ENG_Stream* s) {
    if (s == nullptr) {
        return -1;
    }
    if (s->file != nullptr) {
        std::fclose(s->file);
    }
    s->bytes = 0;
    s->file = std::fopen(SYS_HostPath(s->path).c_str(), "rb");
    if (s->file == nullptr) {
        return -1;
    }
    long size = -1;
    if (std::fseek(s->file, 0, SEEK_END) == 0) {
        size = std::ftell(s->file);
    }
    // The size is kept in 32 bits, so a file above INT32_MAX bytes is refused instead of being
    // cut. The seek back to the start is needed because measuring left the position at the end.
    if (size < 0 || size > INT32_MAX || std::fseek(s->file, 0, SEEK_SET) != 0) {
        std::fclose(s->file);
        s->file = nullptr;
        return -1;
    }
    s->bytes = static_cast<int32_t>(size);
    s->read = 0;
    return 0;
}

// Reads up to `length` of the bytes the file held at open. A read error, or
// a file that ends before that size, is -1: a copy must not pass a cut page
// for a whole one.
int32_t ReaderTransfer(ENG_Stream* s, void* data, int32_t length) {
    if (s == nullptr || s->file == nullptr || length < 0 || (data == nullptr && length > 0)) {
        return -1;
    }
    // A file of 100 bytes read in pieces of 64 gives 64, then 36, then 0; that 0 is the normal end
    // for the copy loop in SpoolOutputStreams.
    const int32_t left = s->bytes - s->read;
    const int32_t want = length < left ? length : left;
    if (want <= 0) {
        return 0;
    }
    const size_t got = std::fread(data, 1, static_cast<size_t>(want), s->file);
    if (got != static_cast<size_t>(want)) {
        return -1;
    }
    s->read += want;
    return want;
}

// Hands out the stream's own path, not a copy. ReclaimName may overwrite it in place and
// destroying the stream frees it, so a caller must not keep the pointer.
int ReaderName(ENG_Stream* s, int flag, const char** out) {
    if (s == nullptr || out == nullptr || flag != 0) {
        return -1;
    }
    *out = s->path;
    return 0;
}

int ReaderDestroy(ENG_Stream* s) {
    if (s == nullptr) {
        return -1;
    }
    // A reader destroyed while open is closed first: its descriptor must not
    // outlive it.
    if (s->file != nullptr) {
        std::fclose(s->file);
        s->file = nullptr;
    }
    SYS_OutputFree(s->memory, s->path);
    SYS_OutputFree(s->memory, s);
    return 0;
}

// Copies the path and the operation table into a new stream but opens nothing; the Open operation
// does that for each use.
ENG_Stream* CreateStream(SYS_OutputMemory* memory, const char* path, const ENG_StreamOps& ops) {
    if (memory == nullptr || path == nullptr) {
        return nullptr;
    }
    auto* s = static_cast<ENG_Stream*>(SYS_OutputAlloc(memory, sizeof(ENG_Stream)));
    if (s == nullptr) {
        return nullptr;
    }
    *s = ENG_Stream{};
    s->ops = ops;
    s->memory = memory;
    // Room for any temporary path, so that a fresh name fits in place.
    const size_t length = std::strlen(path) + 1;
    // ReclaimName later copies a new name of up to ENG_PATH_MAX bytes over this buffer, so a short
    // first path still gets the full room.
    s->path = static_cast<char*>(
        SYS_OutputAlloc(memory, length > size_t(ENG_PATH_MAX) ? length : size_t(ENG_PATH_MAX)));
    if (s->path != nullptr) {
        std::memcpy(s->path, path, length);
    }
    // Without a path the stream is of no use, so its own block is returned as well.
    if (s->path == nullptr) {
        SYS_OutputFree(memory, s);
        return nullptr;
    }
    return s;
}

// --- Stream sets ----------------------------------------------------------------------

int32_t ENG_StreamSet_GetCapacity(ENG_StreamSet* set) {
    return set ? set->capacity : -1;
}

// The count is a movable limit within the fixed capacity. Streams at or past it stay in the array
// but cannot be reached through GetStream, which is why teardown first raises the count to the
// capacity.
int ENG_StreamSet_SetCount(ENG_StreamSet* set, int32_t count) {
    if (set == nullptr || count < 0 || count > set->capacity) {
        return -1;
    }
    set->count = count;
    return 0;
}

int32_t ENG_StreamSet_GetCount(ENG_StreamSet* set) {
    return set ? set->count : -1;
}

// Bounded by the count, not the capacity: with capacity 4 and count 3, index 3 gives null.
ENG_Stream* ENG_StreamSet_GetStream(ENG_StreamSet* set, int32_t index) {
    if (set == nullptr || index < 0 || index >= set->count) {
        return nullptr;
    }
    return set->streams[index];
}

int ENG_StreamSet_OpenAll(ENG_StreamSet* set) {
    if (set == nullptr) {
        return -1;
    }
    for (int32_t i = 0; i < set->count; ++i) {
        ENG_Stream* s = set->streams[i];
        // Stops at the first failure; streams opened before it stay open.
        if (s == nullptr || s->ops.Open(s) != 0) {
            return -1;
        }
    }
    return 0;
}

// A transfer succeeded: a writer took the whole length, a reader did not fail.
bool TransferOk(const ENG_StreamSet* set, int32_t result, int32_t length) {
    // A writer that returns less than the length has failed, while a reader may return less, or 0,
    // at the end of its file.
    return set->kind == ENG_STREAM_WRITER ? result == length : result >= 0;
}

// Sends the same bytes to each stream in turn. On a reader set the Transfer operation fills the
// buffer instead, so the last stream's bytes are what remains.
int ENG_StreamSet_WriteAll(ENG_StreamSet* set, void* data, int32_t length) {
    if (set == nullptr) {
        return -1;
    }
    for (int32_t i = 0; i < set->count; ++i) {
        ENG_Stream* s = set->streams[i];
        if (s == nullptr || !TransferOk(set, s->ops.Transfer(s, data, length), length)) {
            return -1;
        }
    }
    return 0;
}

// Works in the direction of the set's kind. For readers the number of bytes obtained is not passed
// on, only success or failure.
int ENG_StreamSet_Write(ENG_StreamSet* set, int32_t index, void* data, int32_t length) {
    ENG_Stream* s = ENG_StreamSet_GetStream(set, index);
    if (s == nullptr) {
        return -1;
    }
    return TransferOk(set, s->ops.Transfer(s, data, length), length) ? 0 : -1;
}

// The caller's array needs room for the set's current count. On failure the entries up to the
// failing stream have been overwritten.
int ENG_StreamSet_GetSizes(ENG_StreamSet* set, int32_t* sizes) {
    if (set == nullptr || sizes == nullptr) {
        return -1;
    }
    for (int32_t i = 0; i < set->count; ++i) {
        ENG_Stream* s = set->streams[i];
        sizes[i] = s ? s->ops.Size(s) : -1;
        if (sizes[i] < 0) {
            return -1;
        }
    }
    return 0;
}

int ENG_StreamSet_CloseAll(ENG_StreamSet* set) {
    if (set == nullptr) {
        return -1;
    }
    for (int32_t i = 0; i < set->count; ++i) {
        ENG_Stream* s = set->streams[i];
        // A stream that is not open makes Close return -1, which ends the pass with the later
        // streams not closed.
        if (s == nullptr || s->ops.Close(s) < 0) {
            return -1;
        }
    }
    return 0;
}

// Frees the pointer array and the set, not the streams. Those must be destroyed beforehand or
// still be known from elsewhere.
int ENG_StreamSet_Destroy(ENG_StreamSet* set) {
    if (set == nullptr) {
        return -1;
    }
    SYS_OutputFree(set->memory, set->streams);
    SYS_OutputFree(set->memory, set);
    return 0;
}

// --- Output objects ---------------------------------------------------------------------

struct OutputCommon {
    // These members open both ENG_SpoolOutput and ENG_NamedOutput. With ops in first place, a
    // pointer to the operations is also a pointer to the whole object, which the casts below
    // depend on.
    ENG_OutputObject ops;
    SYS_OutputMemory* memory;
    ENG_Writer writer;
    HANDLE handle;
};
// The shared layout is used through a cast the compiler cannot check. A member added ahead of
// handle in only one of the structures shifts its offset and stops the build here.
static_assert(offsetof(ENG_SpoolOutput, handle) == offsetof(OutputCommon, handle));
static_assert(offsetof(ENG_NamedOutput, handle) == offsetof(OutputCommon, handle));

OutputCommon* Common(ENG_OutputObject* o) {
    return reinterpret_cast<OutputCommon*>(o);
}

ENG_Writer GetWriter(ENG_OutputObject* o) {
    return o ? Common(o)->writer : nullptr;
}
HANDLE GetHandle(ENG_OutputObject* o) {
    return o ? Common(o)->handle : nullptr;
}
int BeginPage(ENG_OutputObject*) {
    return 0;
}

// Control kinds both output objects share: 0 sets the handle, 1 writes a
// block (0 only when the writer took all of it).
int CommonControl(OutputCommon* o, int kind, void* argument) {
    // The argument is the handle value itself, not a pointer to one, so a null argument sets a
    // null handle.
    if (kind == ENG_CONTROL_SET_HANDLE) {
        o->handle = argument;
        return 0;
    }
    auto* block = static_cast<ENG_WriteBlock*>(argument);
    // Null data is accepted only together with length 0.
    if (kind != ENG_CONTROL_WRITE || block == nullptr ||
        (block->data == nullptr && block->length != 0)) {
        return -1;
    }
    if (block->length == 0) {
        return 0;
    }
    // A short write is a failure even though part of the block may already have gone out; nothing
    // is retried here.
    DWORD written = ENG_CallWriter(o->writer, o->handle, block->data, block->length);
    return written == block->length ? 0 : -1;
}

// Slot 5 of both objects: one more call counted.
template <typename Output> int CountCall(ENG_OutputObject* object) {
    auto* o = reinterpret_cast<Output*>(object);
    if (o == nullptr) {
        return -1;
    }
    ++o->calls;
    return 0;
}

// Copies the streams one after another, in index order, into the single output, so their bytes are
// joined without separators. The temporary files stay in place for their writers to overwrite.
int SpoolOutputStreams(ENG_OutputObject* object, ENG_StreamSet* readers) {
    auto* o = reinterpret_cast<ENG_SpoolOutput*>(object);
    if (o == nullptr || readers == nullptr) {
        return -1;
    }
    // The reader set's current count decides how many streams go out, not the streamCount given at
    // creation.
    int32_t count = readers->ops.GetCount(readers);
    for (int32_t i = 0; i < count; ++i) {
        ENG_Stream* s = readers->ops.GetStream(readers, i);
        if (s == nullptr || s->ops.Open(s) != 0) {
            return -1;
        }
        for (;;) {
            int32_t n = s->ops.Transfer(s, o->copyBuffer, static_cast<int32_t>(ENG_COPY_PIECE));
            if (n == 0) {
                break;
            }
            // A read error and a short write both end the copy. Pieces and streams written before
            // that are already out and are not taken back; the open stream is closed before
            // returning.
            if (n < 0 || ENG_CallWriter(o->writer, o->handle, o->copyBuffer,
                                        static_cast<DWORD>(n)) != static_cast<DWORD>(n)) {
                s->ops.Close(s);
                return -1;
            }
        }
        s->ops.Close(s);
    }
    return 0;
}

int SpoolControl(ENG_OutputObject* object, int kind, void* argument) {
    if (object == nullptr) {
        return -1;
    }
    switch (kind) {
    case ENG_CONTROL_SET_HANDLE:
    case ENG_CONTROL_WRITE:
        return CommonControl(Common(object), kind, argument);
    // Names have no use when the data is copied to one output. The kinds are accepted so that a
    // caller can send them to either type of object.
    case ENG_CONTROL_SET_BASENAME:
    case ENG_CONTROL_SET_NAMES:
        return 0;
    default:
        return -1;
    }
}

// The handle and the writer are not closed here, as they belong to the channel.
int SpoolDestroy(ENG_OutputObject* object) {
    auto* o = reinterpret_cast<ENG_SpoolOutput*>(object);
    if (o == nullptr) {
        return -1;
    }
    SYS_OutputFree(o->memory, o->copyBuffer);
    SYS_OutputFree(o->memory, o);
    return 0;
}

// Appends all of the text or nothing. The limit includes the final zero, which *used does not
// count: with 10 characters in place, 5 more need 16 bytes and leave *used at 15. Null text counts
// as empty.
bool Append(char* out, size_t* used, const char* text) {
    size_t n = text ? std::strlen(text) : 0;
    if (*used + n + 1 > static_cast<size_t>(ENG_PATH_MAX)) {
        return false;
    }
    std::memcpy(out + *used, text ? text : "", n);
    *used += n;
    out[*used] = 0;
    return true;
}

// A published stream's temporary name is free again after the rename. It is
// taken back at once by creating the file exclusively, so that nothing else
// can place a file or a link there before the next page writes to the name;
// when something holds the name already, the stream and its partner move to
// a fresh temporary name.
int ReclaimName(ENG_NamedOutput* o, ENG_Stream* s) {
    if (SYS_OutputReservePath(o->memory, s->path) == 0) {
        return 0;
    }
    char name[ENG_PATH_MAX];
    const char* directory = SYS_OutputGetTempDirectory(o->memory);
    // MakeTempName supplies the name without its directory, so the two are joined below into a
    // path of the same form as the first one.
    if (directory == nullptr || SYS_OutputMakeTempName(o->memory, name) != 0) {
        return -1;
    }
    char path[ENG_PATH_MAX];
    size_t used = 0;
    path[0] = 0;
    if (!Append(path, &used, directory) || !Append(path, &used, name)) {
        return -1;
    }
    // Both buffers hold at least ENG_PATH_MAX bytes from CreateStream, and Append has kept used +
    // 1 within that.
    std::memcpy(s->path, path, used + 1);
    // Writer and reader must go on naming the same file; otherwise the next page would be written
    // under one name and looked for under another.
    if (s->partner != nullptr) {
        std::memcpy(s->partner->path, path, used + 1);
    }
    return 0;
}

// Publishes by renaming each temporary file, so the page data is neither read nor passed to the
// writer. The writers must be closed beforehand, or bytes still buffered are missing from the
// published file.
int NamedOutputStreams(ENG_OutputObject* object, ENG_StreamSet* readers) {
    auto* o = reinterpret_cast<ENG_NamedOutput*>(object);
    if (o == nullptr || readers == nullptr) {
        return -1;
    }
    int32_t count = readers->ops.GetCount(readers);
    for (int32_t i = 0; i < count; ++i) {
        ENG_Stream* s = readers->ops.GetStream(readers, i);
        const char* path = nullptr;
        if (s == nullptr || s->ops.Name(s, 0, &path) != 0 || path == nullptr) {
            return -1;
        }
        // The index picks the plane name and extension, so each stream needs its own table entry
        // for the names to differ.
        if (ENG_NamedOutput_PublishedName(o, i, o->publishedName) != 0) {
            return -1;
        }
        std::string from = SYS_HostPath(path);
        std::string to = SYS_HostPath(o->publishedName);
        // rename cannot cross file systems, so the temporary directory and the published name have
        // to lie on the same one; otherwise the page is not published.
        if (std::rename(from.c_str(), to.c_str()) != 0) {
            // A POSIX rename replaces an existing file by itself. This branch serves a rename that
            // reports EEXIST instead, and tries once more after removing the target.
            if (errno != EEXIST || std::remove(to.c_str()) != 0 ||
                std::rename(from.c_str(), to.c_str()) != 0) {
                return -1;
            }
        }
        // Must follow the rename, which is what frees the temporary name. A failure here leaves
        // this file and the earlier ones published.
        if (ReclaimName(o, s) != 0) {
            return -1;
        }
    }
    return 0;
}

int NamedControl(ENG_OutputObject* object, int kind, void* argument) {
    auto* o = reinterpret_cast<ENG_NamedOutput*>(object);
    if (o == nullptr) {
        return -1;
    }
    switch (kind) {
    case ENG_CONTROL_SET_HANDLE:
    case ENG_CONTROL_WRITE:
        return CommonControl(Common(object), kind, argument);
    case ENG_CONTROL_SET_BASENAME: {
        // Without a copy the object has no base name and publishes nothing.
        SYS_OutputFree(o->memory, o->baseName);
        // The old name is freed before the copy is made, so the argument must not point at the
        // object's own base name. A failed copy still returns 0 and shows up later, when
        // ENG_NamedOutput_PublishedName gives -1.
        o->baseName = argument ? CopyText(o->memory, static_cast<const char*>(argument)) : nullptr;
        return 0;
    }
    case ENG_CONTROL_SET_NAMES: {
        auto* tables = static_cast<ENG_NameTables*>(argument);
        // The tables are referenced, not copied, so they must stay valid for as long as pages are
        // published. A null argument removes both.
        o->planeNames = tables ? tables->planeNames : nullptr;
        o->extensions = tables ? tables->extensions : nullptr;
        return 0;
    }
    default:
        return -1;
    }
}

// Frees the base name and the object; the name tables belong to whoever set them.
int NamedDestroy(ENG_OutputObject* object) {
    auto* o = reinterpret_cast<ENG_NamedOutput*>(object);
    if (o == nullptr) {
        return -1;
    }
    SYS_OutputFree(o->memory, o->baseName);
    SYS_OutputFree(o->memory, o);
    return 0;
}

} // namespace

// Reduces the writer's two results to one number. Failure gives 0 even if some bytes were taken,
// so callers compare the result with the length they asked for.
DWORD ENG_CallWriter(ENG_Writer writer, HANDLE handle, const void* data, DWORD length) {
    if (writer == nullptr) {
        return 0;
    }
    DWORD written = 0;
    if (!writer(handle, const_cast<void*>(data), length, &written)) {
        return 0;
    }
    return written;
}

BOOL ENG_WriteFile(HANDLE fd, LPVOID data, DWORD length, LPDWORD written) {
    // The handle carries the descriptor number itself. INVALID_HANDLE_VALUE becomes -1, on which
    // write fails with EBADF, reported below as ERROR_INVALID_HANDLE.
    const int descriptor = static_cast<int>(reinterpret_cast<intptr_t>(fd));
    const auto* p = static_cast<const uint8_t*>(data);
    DWORD done = 0;
    int error = 0;
    // write may take fewer bytes than asked, so the loop goes on from where it stopped; an
    // interrupted call is repeated. Length 0 returns TRUE with no system call.
    while (done < length) {
        const ssize_t n = SYS_WriteRefused(length - done) != 0
                              ? -1
                              : ::write(descriptor, p + done, length - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC; // nothing taken: the device is full
            break;
        }
        done += static_cast<DWORD>(n);
    }
    // If 40 of 100 bytes are taken before an error, *written is 40 and the result FALSE. An error
    // before the first byte gives the DWORD value of -1.
    if (written != nullptr) {
        *written = error != 0 && done == 0 ? static_cast<DWORD>(-1) : done;
    }
    if (error != 0) {
        // The caller may look at the last error (the printer fall-back acts
        // on ERROR_INVALID_HANDLE), so it must be this write's.
        SYS_NoteFailedWrite(descriptor, error);
        SetLastError(error == EBADF        ? ERROR_INVALID_HANDLE
                     : vast::NoRoom(error) ? ERROR_DISK_FULL
                                           : ERROR_WRITE_FAULT);
        return FALSE;
    }
    return TRUE;
}

// Links the two streams of one temporary file so that ReclaimName, which is given the reader, can
// rename both.
void ENG_Stream_Pair(ENG_Stream* writer, ENG_Stream* reader) {
    if (writer != nullptr && reader != nullptr) {
        writer->partner = reader;
        reader->partner = writer;
    }
}

ENG_Stream* ENG_StreamWriter_Create(SYS_OutputMemory* memory, const char* path) {
    // The table is filled by position, so its order must follow the members of ENG_StreamOps.
    // CreateStream copies it into each stream.
    static const ENG_StreamOps ops = {WriterOpen,     StreamClose, StreamSize,
                                      WriterTransfer, WriterName,  WriterDestroy};
    return CreateStream(memory, path, ops);
}

ENG_Stream* ENG_StreamReader_Create(SYS_OutputMemory* memory, const char* path) {
    // Shares only StreamSize with the writer's table: closing a reader also clears its size, and
    // destroying it leaves the file alone.
    static const ENG_StreamOps ops = {ReaderOpen,     ReaderClose, StreamSize,
                                      ReaderTransfer, ReaderName,  ReaderDestroy};
    return CreateStream(memory, path, ops);
}

// Copies the stream pointers, so the caller's array may go away afterwards, but the streams
// themselves are not taken over.
ENG_StreamSet* ENG_StreamSet_Create(SYS_OutputMemory* memory, int32_t count, ENG_Stream** streams,
                                    ENG_StreamKind kind) {
    if (memory == nullptr || count < 0 || (count > 0 && streams == nullptr)) {
        return nullptr;
    }
    auto* set = static_cast<ENG_StreamSet*>(SYS_OutputAlloc(memory, sizeof(ENG_StreamSet)));
    if (set == nullptr) {
        return nullptr;
    }
    *set = ENG_StreamSet{};
    set->ops = {ENG_StreamSet_GetCapacity, ENG_StreamSet_SetCount, ENG_StreamSet_GetCount,
                ENG_StreamSet_GetStream,   ENG_StreamSet_OpenAll,  ENG_StreamSet_WriteAll,
                ENG_StreamSet_Write,       ENG_StreamSet_GetSizes, ENG_StreamSet_CloseAll,
                ENG_StreamSet_Destroy};
    set->memory = memory;
    // The given number becomes the capacity only. How many streams the operations reach is set
    // separately through SetCount.
    set->capacity = count;
    set->kind = kind;
    set->streams = static_cast<ENG_Stream**>(
        SYS_OutputAlloc(memory, sizeof(ENG_Stream*) * static_cast<size_t>(count)));
    if (set->streams == nullptr) {
        SYS_OutputFree(memory, set);
        return nullptr;
    }
    for (int32_t i = 0; i < count; ++i) {
        set->streams[i] = streams[i];
    }
    return set;
}

ENG_OutputObject* ENG_SpoolOutput_Create(ENG_Writer writer, HANDLE handle, int32_t count,
                                         SYS_OutputMemory* memory) {
    if (memory == nullptr) {
        return nullptr;
    }
    auto* o = static_cast<ENG_SpoolOutput*>(SYS_OutputAlloc(memory, sizeof(ENG_SpoolOutput)));
    if (o == nullptr) {
        return nullptr;
    }
    *o = ENG_SpoolOutput{};
    o->ops = {GetWriter,          GetHandle,    BeginPage,
              SpoolOutputStreams, SpoolControl, CountCall<ENG_SpoolOutput>,
              SpoolDestroy};
    o->memory = memory;
    o->writer = writer;
    o->handle = handle;
    o->streamCount = count;
    // One buffer of ENG_COPY_PIECE bytes is kept for the object's whole life, so copying a page
    // needs no further allocation.
    o->copyBuffer = static_cast<uint8_t*>(SYS_OutputAlloc(memory, ENG_COPY_PIECE));
    if (o->copyBuffer == nullptr) {
        SYS_OutputFree(memory, o);
        return nullptr;
    }
    // The address of ops is the address of the object, and SpoolDestroy casts it back to free the
    // whole block.
    return &o->ops;
}

// Writer and handle serve the blocks sent through Control, such as the job header; page streams
// are published by renaming and do not use them.
ENG_OutputObject* ENG_NamedOutput_Create(ENG_Writer writer, HANDLE handle, int32_t count,
                                         const char* baseName, SYS_OutputMemory* memory) {
    if (memory == nullptr) {
        return nullptr;
    }
    auto* o = static_cast<ENG_NamedOutput*>(SYS_OutputAlloc(memory, sizeof(ENG_NamedOutput)));
    if (o == nullptr) {
        return nullptr;
    }
    *o = ENG_NamedOutput{};
    o->ops = {GetWriter,          GetHandle,    BeginPage,
              NamedOutputStreams, NamedControl, CountCall<ENG_NamedOutput>,
              NamedDestroy};
    o->memory = memory;
    o->writer = writer;
    o->handle = handle;
    o->streamCount = count;
    o->calls = 1;
    // A null base name is allowed and leaves the object unable to publish until one is set. A name
    // that was given but cannot be copied fails the creation.
    if (baseName != nullptr) {
        o->baseName = CopyText(memory, baseName);
        if (o->baseName == nullptr) {
            SYS_OutputFree(memory, o);
            return nullptr;
        }
    }
    return &o->ops;
}

// The buffer must hold ENG_PATH_MAX bytes, and the name tables must have an entry for the index.
// Base "page1", plane "_C" and extension "bin" give "page1_C.bin"; without tables the result is
// "page1.", because the dot is added regardless.
int ENG_NamedOutput_PublishedName(const ENG_NamedOutput* o, int32_t index, char* out) {
    if (o == nullptr || out == nullptr || o->baseName == nullptr || index < 0) {
        return -1;
    }
    size_t used = 0;
    out[0] = 0;
    const char* plane = o->planeNames ? o->planeNames[index] : nullptr;
    const char* extension = o->extensions ? o->extensions[index] : nullptr;
    if (!Append(out, &used, o->baseName) || !Append(out, &used, plane) ||
        !Append(out, &used, ".") || !Append(out, &used, extension)) {
        // A name that does not fit is cleared, so a cut name cannot be taken for a real one.
        out[0] = 0;
        return -1;
    }
    return 0;
}

// --- The channel ----------------------------------------------------------------------------

ENG_Writer ENG_OpenOutput(ENG_Channel* channel, KR_OutputDescriptor* descriptor, int32_t* spoolFlag,
                          int32_t* fileFlag) {
    // Tries the destinations in a fixed order: a library path wins over a file path, and with
    // neither both flags stay 0, which ENG_Channel_Open turns into per-page mode.
    if (channel == nullptr || descriptor == nullptr || spoolFlag == nullptr ||
        fileFlag == nullptr) {
        return nullptr;
    }
    *spoolFlag = 0;
    *fileFlag = 0;
    channel->spoolLibrary = nullptr;
    if (FieldSet(descriptor->libraryPath, sizeof(descriptor->libraryPath))) {
        *spoolFlag = 1;
        std::string path = FieldText(descriptor->libraryPath, sizeof(descriptor->libraryPath));
        HMODULE module = path.empty() ? nullptr : LoadSpoolLibrary(path.c_str());
        if (module == nullptr) {
            return nullptr;
        }
        channel->spoolLibrary = module;
        // The library stays recorded in the channel even when the entry point is missing, so that
        // ENG_Channel_Open can free it.
        return reinterpret_cast<ENG_Writer>(GetProcAddress(module, "SO_WriteSpool"));
    }
    if (FieldSet(descriptor->filePath, sizeof(descriptor->filePath))) {
        *fileFlag = 1;
        std::string path = FieldText(descriptor->filePath, sizeof(descriptor->filePath));
        // keepExisting decides whether old content survives the open. O_CLOEXEC keeps the
        // descriptor out of programs the process starts, and the mode 0664 is further limited by
        // the process's umask.
        int flags = O_RDWR | O_CREAT | O_CLOEXEC | (descriptor->keepExisting ? 0 : O_TRUNC);
        int fd = ::open(vast::HostPath(path).c_str(), flags, 0664);
        if (fd < 0) {
            return nullptr;
        }
        // Stored in the descriptor so that ENG_Channel_Open can derive the output handle from it
        // and ENG_CloseOutput can close it.
        descriptor->handle = static_cast<uint32_t>(fd);
        // Right after the open the position is 0, so origin 1 gives the same place as the start.
        // Origin 2 with offset 0 and keepExisting set appends to the file.
        int whence = descriptor->startOrigin == 1   ? SEEK_CUR
                     : descriptor->startOrigin == 2 ? SEEK_END
                                                    : SEEK_SET;
        (void)::lseek(fd, static_cast<off_t>(descriptor->startOffset), whence);
        return ENG_WriteFile;
    }
    // Nothing is opened in this case; the handle to write to has to be supplied later.
    return ENG_WriteFile;
}

int ENG_CloseOutput(ENG_Channel* channel, KR_OutputDescriptor* descriptor, int32_t fileFlag) {
    if (channel == nullptr || descriptor == nullptr) {
        return -1;
    }
    // Closes only what ENG_OpenOutput opened. In per-page mode neither branch applies, and a
    // handle the caller supplied for a spool library is left open.
    if (fileFlag) {
        ::close(static_cast<int>(descriptor->handle));
        // Drops the old descriptor number, which the system may give to another file. A second
        // close then acts on -1 and merely fails.
        descriptor->handle = 0xFFFFFFFFu;
    } else if (channel->spoolFlag && channel->spoolLibrary != nullptr) {
        FreeLibrary(static_cast<HMODULE>(channel->spoolLibrary));
        channel->spoolLibrary = nullptr;
    }
    return 0;
}

int ENG_Channel_Open(ENG_Channel* channel, SYS_OutputMemory* memory,
                     const KR_OutputDescriptor* descriptor, uint32_t edgeSinkType) {
    if (channel == nullptr || memory == nullptr || descriptor == nullptr) {
        return -1;
    }
    *channel = ENG_Channel{};
    channel->memory = memory;
    // The channel works on its own copy, so the file descriptor stored by ENG_OpenOutput does not
    // reach the caller's block.
    channel->descriptor = *descriptor;
    channel->edgeSinkType = edgeSinkType;
    channel->writer =
        ENG_OpenOutput(channel, &channel->descriptor, &channel->spoolFlag, &channel->fileFlag);
    if (channel->writer == nullptr) {
        // A library without SO_WriteSpool is loaded: free it again.
        if (channel->spoolLibrary != nullptr) {
            FreeLibrary(static_cast<HMODULE>(channel->spoolLibrary));
            channel->spoolLibrary = nullptr;
        }
        return -1;
    }
    channel->perPageFlag = !channel->spoolFlag && !channel->fileFlag;
    // Without an open destination the handle is marked invalid, so a write before a real one is
    // set fails instead of going to a stray descriptor.
    channel->outputHandle =
        channel->perPageFlag ? INVALID_HANDLE_VALUE : HandleOf(channel->descriptor.handle);
    return 0;
}

int ENG_Channel_Close(ENG_Channel* channel) {
    if (channel == nullptr) {
        return -1;
    }
    return ENG_CloseOutput(channel, &channel->descriptor, channel->fileFlag);
}

namespace {

// Makes one pass of writer and reader streams on fresh temporary names and
// their two sets. On failure everything made is taken down again, files
// included, and false is returned.
bool MakeStreamPass(ENG_Channel* channel, int32_t count, char* nameBuffer, char* pathBuffer,
                    ENG_StreamSet** writerSet, ENG_StreamSet** readerSet) {
    SYS_OutputMemory* memory = channel->memory;
    const char* directory = SYS_OutputGetTempDirectory(memory);
    // Sized and filled with null up front, so that fail can tell the streams already made from
    // those still to come.
    std::vector<ENG_Stream*> writers(static_cast<size_t>(count), nullptr);
    std::vector<ENG_Stream*> readers(static_cast<size_t>(count), nullptr);
    // Destroys the streams through the two vectors, because a set does not own its streams and may
    // not exist yet at the point of failure.
    auto fail = [&]() {
        for (ENG_Stream* w : writers) {
            if (w) {
                w->ops.Destroy(w); // deletes the reserved file
            }
        }
        for (ENG_Stream* r : readers) {
            if (r) {
                r->ops.Destroy(r);
            }
        }
        if (*writerSet) {
            (*writerSet)->ops.Destroy(*writerSet);
        }
        if (*readerSet) {
            (*readerSet)->ops.Destroy(*readerSet);
        }
        *writerSet = *readerSet = nullptr;
        return false;
    };
    if (directory == nullptr) {
        return fail();
    }
    for (int32_t i = 0; i < count; ++i) {
        if (SYS_OutputMakeTempName(memory, nameBuffer) != 0) {
            return fail();
        }
        size_t d = std::strlen(directory), n = std::strlen(nameBuffer);
        // The sum counts the final zero, which the second memcpy brings along as n + 1.
        if (d + n + 1 > static_cast<size_t>(ENG_PATH_MAX)) {
            return fail();
        }
        std::memcpy(pathBuffer, directory, d);
        std::memcpy(pathBuffer + d, nameBuffer, n + 1);
        writers[static_cast<size_t>(i)] = ENG_StreamWriter_Create(memory, pathBuffer);
        if (writers[static_cast<size_t>(i)] == nullptr) {
            std::remove(SYS_HostPath(pathBuffer).c_str()); // the name's reserved empty file
            return fail();
        }
    }
    *writerSet = ENG_StreamSet_Create(memory, count, writers.data(), ENG_STREAM_WRITER);
    if (*writerSet == nullptr) {
        return fail();
    }
    for (int32_t i = 0; i < count; ++i) {
        // The reader is given the writer's path and makes its own copy, so the two streams name
        // one file but can be destroyed independently.
        readers[static_cast<size_t>(i)] =
            ENG_StreamReader_Create(memory, writers[static_cast<size_t>(i)]->path);
        if (readers[static_cast<size_t>(i)] == nullptr) {
            return fail();
        }
        ENG_Stream_Pair(writers[static_cast<size_t>(i)], readers[static_cast<size_t>(i)]);
    }
    *readerSet = ENG_StreamSet_Create(memory, count, readers.data(), ENG_STREAM_READER);
    if (*readerSet == nullptr) {
        return fail();
    }
    return true;
}

} // namespace

// Builds the output object and, where the edge-sink type needs them, the four stream sets: indexes
// 0 and 1 are the writers and readers of the first pass, 2 and 3 those of the second. The channel
// must have been opened, as its flags, writer and handle decide which output object is made.
int ENG_CreateOutputObjects(ENG_Channel* channel, uint32_t encoderType, uint32_t layout,
                            const uint32_t* encoderParameters) {
    if (channel == nullptr || channel->memory == nullptr) {
        return -1;
    }
    SYS_OutputMemory* memory = channel->memory;
    uint32_t count = 1;
    // Encoder types below 0x2001 have one stream. From there on a nonzero layout is the count;
    // layout 0 falls back to the first encoder parameter, or to 1 without parameters. Type 0x2001
    // with layout 0 and a first parameter of 3 gives 3 streams.
    if (encoderType >= 0x2001) {
        count = layout != 0 ? layout : (encoderParameters ? encoderParameters[0] : 1);
    }
    // A count of 0 can still come from the encoder parameters, so it is refused together with
    // anything above 64.
    if (count == 0 || count > 64) {
        return -1;
    }
    if (channel->spoolFlag || channel->fileFlag) {
        channel->output = ENG_SpoolOutput_Create(channel->writer, channel->outputHandle,
                                                 static_cast<int32_t>(count), memory);
    } else {
        std::string base =
            FieldText(channel->descriptor.filePath, sizeof(channel->descriptor.filePath));
        channel->output = ENG_NamedOutput_Create(channel->writer, channel->outputHandle,
                                                 static_cast<int32_t>(count), base.c_str(), memory);
    }
    if (channel->output == nullptr) {
        return -1;
    }
    // Cleared before the early return below, since four null sets are what
    // ENG_DestroyOutputObjects takes to mean that there are no streams.
    for (ENG_StreamSet*& set : channel->streamSets) {
        set = nullptr;
    }
    channel->streamSetSelector = 0;
    // Lower edge-sink types work without temporary files; the output object alone is enough for
    // them.
    if (channel->edgeSinkType < 0x6100) {
        return 0;
    }
    auto* name = static_cast<char*>(SYS_OutputAlloc(memory, ENG_PATH_MAX));
    auto* path = static_cast<char*>(SYS_OutputAlloc(memory, ENG_PATH_MAX));
    // The second pass is tried only when the first stands. A pass that fails sets its own two
    // entries back to null, which the cleanup below relies on.
    bool ok = name != nullptr && path != nullptr &&
              MakeStreamPass(channel, static_cast<int32_t>(count), name, path,
                             &channel->streamSets[0], &channel->streamSets[1]) &&
              MakeStreamPass(channel, static_cast<int32_t>(count), name, path,
                             &channel->streamSets[2], &channel->streamSets[3]);
    SYS_OutputFree(memory, path);
    SYS_OutputFree(memory, name);
    if (!ok && channel->streamSets[0] != nullptr) {
        // The first pass stands and the second failed: take the first down too.
        channel->streamSets[0]->ops.SetCount(channel->streamSets[0],
                                             channel->streamSets[0]->capacity);
        channel->streamSets[1]->ops.SetCount(channel->streamSets[1],
                                             channel->streamSets[1]->capacity);
        // The count was raised to the capacity above, because GetStream gives null past the count
        // and these results are used unchecked.
        for (int32_t i = 0; i < channel->streamSets[0]->capacity; ++i) {
            ENG_Stream* w = channel->streamSets[0]->ops.GetStream(channel->streamSets[0], i);
            ENG_Stream* r = channel->streamSets[1]->ops.GetStream(channel->streamSets[1], i);
            w->ops.Destroy(w);
            r->ops.Destroy(r);
        }
        channel->streamSets[0]->ops.Destroy(channel->streamSets[0]);
        channel->streamSets[1]->ops.Destroy(channel->streamSets[1]);
        channel->streamSets[0] = channel->streamSets[1] = nullptr;
    }
    // On failure the output object remains in the channel; ENG_DestroyOutputObjects, which
    // ENG_CreateContext reaches through Release, frees it.
    return ok ? 0 : -1;
}

int ENG_DestroyOutputObjects(ENG_Channel* channel) {
    if (channel == nullptr) {
        return -1;
    }
    // Cleared after the call, so a repeated teardown does not destroy the object twice.
    if (channel->output != nullptr) {
        channel->output->Destroy(channel->output);
        channel->output = nullptr;
    }
    ENG_StreamSet** sets = channel->streamSets;
    if (sets[0] == nullptr && sets[1] == nullptr && sets[2] == nullptr && sets[3] == nullptr) {
        return 0;
    }
    for (int k = 0; k < 4; ++k) {
        // ENG_CreateOutputObjects leaves either four sets or none, so a mixture is refused and
        // left untouched.
        if (sets[k] == nullptr) {
            return -1;
        }
    }
    // Both passes are made with the same count, so the first set's capacity holds for the other
    // three. Raising the counts to it brings back streams hidden by a smaller count.
    int32_t capacity = sets[0]->ops.GetCapacity(sets[0]);
    for (int k = 0; k < 4; ++k) {
        sets[k]->ops.SetCount(sets[k], capacity);
    }
    int result = 0;
    for (int32_t i = 0; i < capacity && result == 0; ++i) {
        for (int k = 0; k < 4; ++k) {
            ENG_Stream* s = sets[k]->ops.GetStream(sets[k], i);
            if (s == nullptr) {
                result = -1;
                break;
            }
            // For each index the writer comes before its reader. The writer deletes the temporary
            // file, and the reader then only closes its handle and frees its memory.
            s->ops.Destroy(s);
        }
    }
    // The sets go last, as GetStream needs them to find the streams. They are freed even when a
    // missing stream has ended the loop above early.
    for (int k = 0; k < 4; ++k) {
        sets[k]->ops.Destroy(sets[k]);
        sets[k] = nullptr;
    }
    return result;
}
