/*
 * Opens, tracks and closes the files of both memory contexts through one slot table per manager. A
 * slot goes from the table or the free list to the open list, and back to the free list when its
 * file closes; one link field serves both lists, so a slot may be on only one at a time. The
 * functions on job and output memory further down pick a manager and forward to it. Two
 * process-wide hooks can refuse opens and writes before they reach the system.
 */
#include "SYS_TempFile.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "vast/host.h"
#include "win32/error.h"

namespace {

constexpr const char kJobPrefix[] = "tmpkr_";
constexpr const char kOutputPrefix[] = "tmpsif_";

// The reserve is the room kept behind the directory for a generated name and its zero. Checking it
// once here is what lets every generated name fit a path later.
SYS_TempFileManager* CreateManager(SYS_Pool* pool, const char* directory, const char* prefix,
                                   size_t reserve) {
    if (pool == nullptr || directory == nullptr) {
        return nullptr;
    }
    size_t length = std::strlen(directory);
    if (length + reserve > static_cast<size_t>(SYS_TEMP_PATH_MAX)) {
        return nullptr;
    }
    auto* manager =
        static_cast<SYS_TempFileManager*>(SYS_Pool_Alloc(pool, sizeof(SYS_TempFileManager)));
    if (manager == nullptr) {
        return nullptr;
    }
    auto* slots = static_cast<SYS_TempFileSlot*>(
        SYS_Pool_Alloc(pool, sizeof(SYS_TempFileSlot) * SYS_TEMP_SLOTS));
    if (slots == nullptr) {
        // A failure here or below gives back what was taken so far, so a refused manager leaves
        // nothing allocated in the pool.
        SYS_Pool_Free(pool, manager);
        return nullptr;
    }
    auto* copy = static_cast<char*>(SYS_Pool_Alloc(pool, length + reserve));
    if (copy == nullptr) {
        SYS_Pool_Free(pool, slots);
        SYS_Pool_Free(pool, manager);
        return nullptr;
    }
    std::memcpy(copy, directory, length + 1);
    std::memset(slots, 0, sizeof(SYS_TempFileSlot) * SYS_TEMP_SLOTS);
    *manager = SYS_TempFileManager{};
    manager->pool = pool;
    manager->directory = copy;
    manager->slots = slots;
    manager->prefix = prefix;
    // Mixing in the address makes managers that lie at different places start on different name
    // sequences.
    manager->randomState =
        0x2545F491u ^ static_cast<uint32_t>(reinterpret_cast<uintptr_t>(manager));
    // A zero state would stay zero through every shift and xor: each retry would then produce the
    // same eight letters.
    if (manager->randomState == 0) {
        manager->randomState = 1;
    }
    return manager;
}

} // namespace

// A free slot: a freed one first, else a fresh table slot while fewer than
// SYS_TEMP_SLOTS - 1 have been handed out. At most 19 files are open at once;
// slots freed by closed files are reused also after 19 were handed out.
SYS_TempFileSlot* SYS_TempFileManager_TakeSlot(SYS_TempFileManager* manager) {
    if (manager->freeSlots != nullptr) {
        SYS_TempFileSlot* slot = manager->freeSlots;
        manager->freeSlots = slot->next;
        slot->next = nullptr;
        return slot;
    }
    // The count only rises, and the last table entry stays unused: with 20 slots, a count of 18
    // still hands out entry 18, and a count of 19 is refused.
    if (manager->slotsHandedOut + 1 >= SYS_TEMP_SLOTS) {
        return nullptr;
    }
    SYS_TempFileSlot* slot = &manager->slots[manager->slotsHandedOut++];
    *slot = SYS_TempFileSlot{};
    return slot;
}

namespace {

// Gives a freshly opened file the large buffer; without memory for it the
// file keeps the C run time's own.
void GiveBuffer(SYS_TempFileSlot* slot, FILE* file) {
    // This buffer comes from the C heap, not from the pool. It must be set before the first read
    // or write on the stream, so callers do this straight after opening.
    slot->buffer = static_cast<char*>(std::malloc(SYS_TEMP_FILE_BUFFER));
    if (slot->buffer != nullptr &&
        std::setvbuf(file, slot->buffer, _IOFBF, SYS_TEMP_FILE_BUFFER) != 0) {
        std::free(slot->buffer);
        slot->buffer = nullptr;
    }
}

// Closes a slot's file; its buffer goes only after fclose has flushed it.
int CloseSlotFile(SYS_TempFileSlot* slot) {
    const int closed = std::fclose(slot->file);
    slot->file = nullptr;
    std::free(slot->buffer);
    slot->buffer = nullptr;
    return closed;
}

// The slot must be off the open list before it comes here: its link is overwritten, and the open
// list would otherwise run on into the free list. An open file is not closed here; that is the
// caller's part.
void ReleaseSlot(SYS_TempFileManager* manager, SYS_TempFileSlot* slot) {
    std::free(slot->buffer); // a file that never opened or was closed elsewhere
    slot->buffer = nullptr;
    slot->open = 0;
    slot->temporary = 0;
    slot->file = nullptr;
    slot->path[0] = 0;
    slot->next = manager->freeSlots;
    manager->freeSlots = slot;
}

void LinkOpen(SYS_TempFileManager* manager, SYS_TempFileSlot* slot) {
    slot->next = manager->openFiles;
    manager->openFiles = slot;
}

void Unlink(SYS_TempFileManager* manager, SYS_TempFileSlot* slot) {
    // The loop walks the links rather than the slots, so the head of the list needs no case of its
    // own. A slot that is not on the list changes nothing.
    for (SYS_TempFileSlot** p = &manager->openFiles; *p != nullptr; p = &(*p)->next) {
        if (*p == slot) {
            *p = slot->next;
            slot->next = nullptr;
            return;
        }
    }
}

// directory + name into out (SYS_TEMP_PATH_MAX characters with the zero);
// false when it does not fit.
bool JoinPath(const SYS_TempFileManager* manager, const char* name, char* out) {
    // No separator is put between the two parts, so the directory text must bring its own. When
    // the result does not fit, the output is left untouched.
    size_t d = std::strlen(manager->directory);
    size_t n = std::strlen(name);
    if (d + n + 1 > static_cast<size_t>(SYS_TEMP_PATH_MAX)) {
        return false;
    }
    std::memcpy(out, manager->directory, d);
    std::memcpy(out + d, name, n + 1);
    return true;
}

int RemovePath(const char* path) {
    return std::remove(SYS_HostPath(path).c_str());
}

// A nonzero state never turns zero. From state 1 the three steps give 8193, 8193 and 270369;
// dropping the low 8 bits returns 1056, which the name maker turns into 1056 % 13 = 3, the letter
// 'd'.
uint32_t NextRandom(SYS_TempFileManager* manager) {
    uint32_t x = manager->randomState;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    manager->randomState = x;
    return x >> 8;
}

// Creates a path exclusively and leaves the empty file. 0 when created;
// EEXIST when the path is taken; another errno value for any other failure.
int CreateExclusivePath(const char* path) {
    // The hook is asked before the system, so a refused open leaves no file behind.
    if (const int refused = SYS_OpenRefused(); refused != 0) {
        return refused;
    }
    // O_CREAT with O_EXCL makes the test and the creation one step: of two processes trying the
    // same name, only one gets it.
    int fd = ::open(SYS_HostPath(path).c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Zero means created to the callers, so a failure must never pass on an errno of 0.
        return errno == 0 ? EIO : errno;
    }
    ::close(fd);
    return 0;
}

// Creates directory + name exclusively (see CreateExclusivePath).
int CreateExclusive(const SYS_TempFileManager* manager, const char* name) {
    char path[SYS_TEMP_PATH_MAX];
    if (!JoinPath(manager, name, path)) {
        // Any code but EEXIST ends the retries in the name maker, which is right here: another
        // name of the same length would not fit either.
        return ENAMETOOLONG;
    }
    return CreateExclusivePath(path);
}

SYS_TempFileSlot* FindByFile(SYS_TempFileManager* manager, FILE* file) {
    for (SYS_TempFileSlot* s = manager->openFiles; s != nullptr; s = s->next) {
        if (s->file == file) {
            return s;
        }
    }
    return nullptr;
}

} // namespace

std::string SYS_HostPath(const char* path) {
    // A string_view must not be built from a null pointer, hence the test.
    return path ? vast::HostPath(std::string_view(path)) : std::string();
}

SYS_TempFileManager* SYS_TempFileManager_Create(SYS_Pool* pool, const char* directory) {
    // "tmpkr_" takes 6 characters; with 8 letters and the zero that makes 15, within the 16
    // reserved. The output prefix is one longer and reserves 17.
    return CreateManager(pool, directory, kJobPrefix, 16);
}

SYS_TempFileManager* SYS_OutputTempFileManager_Create(SYS_Pool* pool, const char* directory) {
    return CreateManager(pool, directory, kOutputPrefix, 17);
}

int SYS_TempFileManager_Destroy(SYS_TempFileManager* manager) {
    if (manager == nullptr) {
        return -1;
    }
    // Every tracked file is closed exactly once; the files made as temporary
    // are deleted as well, so a long-lived process keeps neither descriptors
    // nor files of a finished job.
    while (manager->openFiles != nullptr) {
        SYS_TempFileSlot* slot = manager->openFiles;
        // The head moves on before the slot is released, since releasing it overwrites the link.
        // Errors from closing and removing are dropped: the result is 0 for every manager that is
        // not null.
        manager->openFiles = slot->next;
        if (slot->open && slot->file != nullptr) {
            CloseSlotFile(slot);
        }
        if (slot->temporary) {
            RemovePath(slot->path);
        }
        ReleaseSlot(manager, slot);
    }
    SYS_Pool* pool = manager->pool;
    // The manager goes last because the directory and the slot table are read out of it, and a
    // debug pool overwrites what it takes back.
    SYS_Pool_Free(pool, manager->directory);
    SYS_Pool_Free(pool, manager->slots);
    SYS_Pool_Free(pool, manager);
    return 0;
}

// Tries the prefix with "data" first, then random names, and leaves an empty file behind that
// holds the name. The buffer receives the name without the directory and needs the prefix length
// plus 9 characters.
int SYS_TempFileManager_MakeTempName(SYS_TempFileManager* manager, char* nameBuffer) {
    if (manager == nullptr || nameBuffer == nullptr) {
        return -1;
    }
    size_t prefixLength = std::strlen(manager->prefix);
    std::memcpy(nameBuffer, manager->prefix, prefixLength);
    std::memcpy(nameBuffer + prefixLength, "data", 5);
    int result = CreateExclusive(manager, nameBuffer);
    // The fixed name does not count as an attempt, so up to SYS_TEMP_NAME_ATTEMPTS random names
    // follow it.
    for (int attempt = 0; result != 0; ++attempt) {
        // Only a taken name is worth another try: a missing or unwritable
        // directory fails every name the same way.
        if (result != EEXIST || attempt >= SYS_TEMP_NAME_ATTEMPTS) {
            nameBuffer[0] = 0;
            return -1;
        }
        for (int i = 0; i < 8; ++i) {
            // Letters run from 'a' to 'm', which gives 13 to the 8th, or 815,730,721 names. They
            // overwrite "data" and its zero, so a new zero is set behind them.
            nameBuffer[prefixLength + i] = static_cast<char>('a' + NextRandom(manager) % 13);
        }
        nameBuffer[prefixLength + 8] = 0;
        result = CreateExclusive(manager, nameBuffer);
    }
    return 0;
}

FILE* SYS_TempFileManager_CreateTempFile(SYS_TempFileManager* manager) {
    if (manager == nullptr) {
        return nullptr;
    }
    char name[SYS_TEMP_PATH_MAX];
    if (SYS_TempFileManager_MakeTempName(manager, name) != 0) {
        return nullptr;
    }
    char path[SYS_TEMP_PATH_MAX];
    JoinPath(manager, name, path); // fits: the name was just created with it
    SYS_TempFileSlot* slot = SYS_TempFileManager_TakeSlot(manager);
    if (slot == nullptr) {
        RemovePath(path); // the reserved empty file is of no use to anyone
        return nullptr;
    }
    std::memcpy(slot->path, path, sizeof(path));
    // This reopens the empty file that reserved the name, so the open hook is asked again: one
    // temporary file asks it at least twice.
    FILE* file = SYS_OpenRefused() != 0 ? nullptr : std::fopen(SYS_HostPath(path).c_str(), "w+b");
    if (file == nullptr) {
        RemovePath(path);
        ReleaseSlot(manager, slot);
        return nullptr;
    }
    GiveBuffer(slot, file);
    slot->file = file;
    slot->temporary = 1;
    slot->open = 1;
    // Linking comes last, so a file that failed to open never shows in the open list.
    LinkOpen(manager, slot);
    return file;
}

FILE* SYS_TempFileManager_OpenFile(SYS_TempFileManager* manager, const char* name,
                                   const char* mode) {
    if (manager == nullptr || name == nullptr || mode == nullptr) {
        return nullptr;
    }
    // One character stricter than JoinPath, which therefore cannot fail below and whose result is
    // not tested.
    if (std::strlen(name) + std::strlen(manager->directory) + 2 >
        static_cast<size_t>(SYS_TEMP_PATH_MAX)) {
        return nullptr;
    }
    SYS_TempFileSlot* slot = SYS_TempFileManager_TakeSlot(manager);
    if (slot == nullptr) {
        return nullptr;
    }
    JoinPath(manager, name, slot->path);
    FILE* file =
        SYS_OpenRefused() != 0 ? nullptr : std::fopen(SYS_HostPath(slot->path).c_str(), mode);
    if (file == nullptr) {
        ReleaseSlot(manager, slot);
        return nullptr;
    }
    GiveBuffer(slot, file);
    slot->file = file;
    // Closing such a file leaves it on disk, while a temporary one is deleted with its close.
    slot->temporary = 0;
    slot->open = 1;
    LinkOpen(manager, slot);
    return file;
}

int SYS_TempFileManager_CloseFile(SYS_TempFileManager* manager, FILE* file) {
    if (file == nullptr) {
        return EOF;
    }
    SYS_TempFileSlot* slot = manager ? FindByFile(manager, file) : nullptr;
    // A file this manager does not track is simply closed; so is any file when there is no
    // manager.
    if (slot == nullptr) {
        return std::fclose(file);
    }
    Unlink(manager, slot);
    if (slot->temporary) {
        // fclose releases the FILE even when it reports an error, so the slot
        // is released in every case: the file must never be closed twice.
        int closed = CloseSlotFile(slot);
        int removed = RemovePath(slot->path);
        ReleaseSlot(manager, slot);
        // A failed close outranks a failed removal, but both reach the caller.
        return closed != 0 ? closed : removed;
    }
    const int closed = CloseSlotFile(slot);
    ReleaseSlot(manager, slot);
    return closed;
}

int SYS_TempFileManager_DeleteFile(SYS_TempFileManager* manager, const char* name) {
    if (manager == nullptr || name == nullptr) {
        return -1;
    }
    char path[SYS_TEMP_PATH_MAX];
    if (!JoinPath(manager, name, path)) {
        return -1;
    }
    for (SYS_TempFileSlot* s = manager->openFiles; s != nullptr; s = s->next) {
        // Only files opened by name are matched, by their joined path text. A match is closed
        // before its path is removed.
        if (!s->temporary && std::strcmp(s->path, path) == 0) {
            Unlink(manager, s);
            // The stream buffer is still needed for the last flush in fclose; ReleaseSlot frees it
            // afterwards.
            int closed = (s->open && s->file != nullptr) ? std::fclose(s->file) : 0;
            ReleaseSlot(manager, s);
            int removed = RemovePath(path);
            return closed != 0 ? closed : removed;
        }
    }
    return RemovePath(path);
}

const char* SYS_TempFileManager_GetDirectory(SYS_TempFileManager* manager) {
    return manager ? manager->directory : nullptr;
}

int SYS_TempFileManager_OpenCount(const SYS_TempFileManager* manager) {
    int n = 0;
    for (const SYS_TempFileSlot* s = manager ? manager->openFiles : nullptr; s; s = s->next) {
        ++n;
    }
    return n;
}

void SYS_TempFileManager_Held(const SYS_TempFileManager* manager, SYS_TempFilesHeld* held) {
    if (held == nullptr) {
        return;
    }
    *held = SYS_TempFilesHeld{};
    if (manager == nullptr) {
        return;
    }
    int free = 0;
    for (const SYS_TempFileSlot* s = manager->freeSlots; s != nullptr; s = s->next) {
        ++free;
    }
    held->openFiles = SYS_TempFileManager_OpenCount(manager);
    // Slots handed out but on neither list: with 5 handed out, 2 free and 2 open, 1 is lost.
    held->lostSlots = manager->slotsHandedOut - free - held->openFiles;
}

// --- Write seam --------------------------------------------------------------

namespace {
std::atomic<SYS_WriteHook> gWriteHook{nullptr};
} // namespace

void SYS_SetWriteHook(SYS_WriteHook hook) {
    // Release here pairs with acquire in the reader, so whatever was set up before the hook was
    // stored is visible when the hook runs. Null removes the hook.
    gWriteHook.store(hook, std::memory_order_release);
}

int SYS_WriteRefused(size_t length) {
    // The hook is loaded once into a local, so it cannot turn null between the test and the call.
    const SYS_WriteHook hook = gWriteHook.load(std::memory_order_acquire);
    if (hook == nullptr) {
        return 0;
    }
    const int error = hook(length);
    if (error != 0) {
        errno = error;
    }
    return error;
}

void SYS_NoteFailedWrite(int fd, int error) {
    if (!vast::NoRoom(error)) {
        return;
    }
    vast::NoteDescriptorWriteFailure(fd, error);
    SetLastError(ERROR_DISK_FULL);
    // The calls above may change errno, so it is put back last for callers that read it.
    errno = error;
}

// --- Open seam ---------------------------------------------------------------

namespace {
std::atomic<SYS_OpenHook> gOpenHook{nullptr};
} // namespace

void SYS_SetOpenHook(SYS_OpenHook hook) {
    gOpenHook.store(hook, std::memory_order_release);
}

int SYS_OpenRefused() {
    // The hook gets no path and so cannot choose by name. Its error is left in errno, as a failed
    // open would leave it.
    const SYS_OpenHook hook = gOpenHook.load(std::memory_order_acquire);
    if (hook == nullptr) {
        return 0;
    }
    const int error = hook();
    if (error != 0) {
        errno = error;
    }
    return error;
}

// --- Job memory --------------------------------------------------------------

namespace {
// Files belong to the manager current when they were opened; close or delete them with the same
// pair selected, since only that manager's list is searched.
SYS_TempFileManager* Current(SYS_JobMemory* memory) {
    return memory ? memory->currentFiles : nullptr;
}
SYS_TempFileManager* Files(SYS_OutputMemory* memory) {
    return memory ? memory->files : nullptr;
}

// The one file writer of both memory contexts: the count when every item
// was written, -1 for a short write (a caller must never take a partly
// written block for a whole one) or a missing file or buffer.
long WriteItems(const void* buffer, size_t size, size_t count, FILE* file) {
    if (buffer == nullptr || file == nullptr) {
        return -1;
    }
    // The hook is asked for the whole byte count before anything is written, and leaves its error
    // in errno for the note below.
    if (SYS_WriteRefused(size * count) != 0) {
        SYS_NoteFailedWrite(fileno(file), errno);
        return -1;
    }
    size_t written = std::fwrite(buffer, size, count, file);
    // If 7 of 10 items go out, the answer is -1, not 7. Success only means the stream took the
    // items: buffered bytes can still fail when flushed, so the result of the close matters too.
    if (written != count) {
        SYS_NoteFailedWrite(fileno(file), errno);
        return -1;
    }
    return static_cast<long>(written);
}
} // namespace

FILE* SYS_CreateTempFile(SYS_JobMemory* memory) {
    return SYS_TempFileManager_CreateTempFile(Current(memory));
}
FILE* SYS_OpenFile(SYS_JobMemory* memory, const char* name, const char* mode) {
    return SYS_TempFileManager_OpenFile(Current(memory), name, mode);
}
int SYS_CloseFile(SYS_JobMemory* memory, FILE* file) {
    return SYS_TempFileManager_CloseFile(Current(memory), file);
}
size_t SYS_ReadFile(SYS_JobMemory*, void* buffer, size_t size, size_t count, FILE* file) {
    // Unlike a write, a short read returns the count it reached, so the end of a file shows as a
    // smaller number.
    return (buffer && file) ? std::fread(buffer, size, count, file) : 0;
}
long SYS_WriteFile(SYS_JobMemory*, const void* buffer, size_t size, size_t count, FILE* file) {
    return WriteItems(buffer, size, count, file);
}
int SYS_SeekFile(SYS_JobMemory*, FILE* file, long offset, int origin) {
    // Temporary files are open for both directions, and C requires a seek or flush between writing
    // and then reading the same stream.
    return file ? std::fseek(file, offset, origin) : -1;
}
long SYS_TellFile(SYS_JobMemory*, FILE* file) {
    return file ? std::ftell(file) : -1;
}
int SYS_FileNo(SYS_JobMemory*, FILE* file) {
    // Bytes still in the stream's buffer are not visible through the descriptor until they are
    // flushed.
    return file ? fileno(file) : -1;
}
int SYS_DeleteFile(SYS_JobMemory* memory, const char* name) {
    return SYS_TempFileManager_DeleteFile(Current(memory), name);
}
int SYS_MakeTempName(SYS_JobMemory* memory, char* nameBuffer) {
    return SYS_TempFileManager_MakeTempName(Current(memory), nameBuffer);
}
const char* SYS_GetTempDirectory(SYS_JobMemory* memory) {
    return SYS_TempFileManager_GetDirectory(Current(memory));
}
FILE* SYS_FOpen(SYS_JobMemory*, const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr) {
        return nullptr;
    }
    // The path is used without the manager's directory and the file gets no slot, so destroying
    // the manager does not close it.
    return std::fopen(SYS_HostPath(path).c_str(), mode);
}
int SYS_FClose(SYS_JobMemory*, FILE* file) {
    return file ? std::fclose(file) : EOF;
}

// --- Output memory -----------------------------------------------------------

FILE* SYS_OutputCreateTempFile(SYS_OutputMemory* memory) {
    return SYS_TempFileManager_CreateTempFile(Files(memory));
}
FILE* SYS_OutputOpenFile(SYS_OutputMemory* memory, const char* name, const char* mode) {
    return SYS_TempFileManager_OpenFile(Files(memory), name, mode);
}
int SYS_OutputCloseFile(SYS_OutputMemory* memory, FILE* file) {
    return SYS_TempFileManager_CloseFile(Files(memory), file);
}
size_t SYS_OutputReadFile(SYS_OutputMemory*, void* buffer, size_t size, size_t count, FILE* file) {
    return (buffer && file) ? std::fread(buffer, size, count, file) : 0;
}
long SYS_OutputWriteFile(SYS_OutputMemory*, const void* buffer, size_t size, size_t count,
                         FILE* file) {
    // Goes through the same writer as job memory, so the write hook and the disk-full note apply
    // here as well.
    return WriteItems(buffer, size, count, file);
}
int SYS_OutputSeekFile(SYS_OutputMemory*, FILE* file, long offset, int origin) {
    return file ? std::fseek(file, offset, origin) : -1;
}
long SYS_OutputTellFile(SYS_OutputMemory*, FILE* file) {
    return file ? std::ftell(file) : -1;
}
int SYS_OutputFileNo(SYS_OutputMemory*, FILE* file) {
    return file ? fileno(file) : -1;
}
int SYS_OutputDeleteFile(SYS_OutputMemory* memory, const char* name) {
    return SYS_TempFileManager_DeleteFile(Files(memory), name);
}
int SYS_OutputMakeTempName(SYS_OutputMemory* memory, char* nameBuffer) {
    return SYS_TempFileManager_MakeTempName(Files(memory), nameBuffer);
}
const char* SYS_OutputGetTempDirectory(SYS_OutputMemory* memory) {
    return SYS_TempFileManager_GetDirectory(Files(memory));
}
int SYS_OutputReservePath(SYS_OutputMemory*, const char* path) {
    // Takes a full path, not a name in the manager's directory. Returns 0 or an errno value rather
    // than -1, and the empty file it leaves is tracked by no manager, so removing it is up to the
    // caller.
    return path != nullptr ? CreateExclusivePath(path) : EINVAL;
}
