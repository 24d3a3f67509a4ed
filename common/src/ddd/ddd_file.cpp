// The driver data file container: loading, the header, the general tables,
// string decoding and the cursor operations every reader uses.
#include "common/ddd/ddd.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "common/config/ddd_modelcfg.h"
#include "common/io/file.h"
#include "common/services/mod.h"
#include "common/ddd/paper.h"
#include "common/io/prn.h"
#include "common/services/str.h"
#include "ddd/ddd_internal.h"
#include "vast/bytes.h"

namespace {

// Element count (0: counted in the file) and element size (0: each element
// is a u16 length and that many bytes) of the general tables.
struct TableShape {
    BYTE count;
    BYTE size;
};
// Row number is table number. ddd_SeekTable adds up these shapes to find a table, so one wrong row
// shifts every table after it.
constexpr TableShape kTables[DDD_GENERAL_TABLES] = {
    {1, 4}, {1, 2}, {1, 4}, {0, 2}, {1, 2}, {1, 1}, {1, 4}, {1, 1}, // 0-7
    {1, 4}, {1, 4}, {1, 2}, {1, 4}, {1, 4}, {1, 0}, {0, 1}, {1, 4}, // 8-15
    {1, 2}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 1}, // 16-23
    {1, 2}, {1, 2}, {1, 4}, {0, 2}, {0, 0}, {1, 0}, {1, 0}, {1, 0}, // 24-31
    {1, 0}, {1, 0}, {0, 2}, {0, 0}, {0, 0}, {1, 0}, {1, 0}, {0, 4}, // 32-39
    {1, 2}, {1, 2},                                                 // 40-41
};

// Tables 35 and 36 both have the shape {0, 0}: a u16 count, then strings that each carry a u16
// length.
constexpr WORD kTableStringLibraries = 35;
constexpr WORD kTableFileNames = 36;

// The format version of the last successful open: one word, written by any
// thread that opens a set.
std::atomic<DWORD> g_processFormatVersion{0};

// A zeroed DDDFILE counts as not loaded, which lets ddd_CloseFile be called on a file that was
// never opened.
bool IsLoaded(const DDDFILE* f) {
    return f && f->openMarker && f->data;
}

// Position of the last path separator (either kind), or -1.
int LastSeparator(LPCWSTR path) {
    // Starting at -1 makes "last + 1" the length of the folder part even for a bare file name,
    // where it is 0.
    int last = -1;
    for (int i = 0; path[i]; ++i) {
        if (path[i] == u'\\' || path[i] == u'/') {
            last = i;
        }
    }
    return last;
}

// GPTR memory is zeroed, so the slots start free and without buffers, and the default library
// starts as not yet tried.
DDDSTRPOOL* NewPool() {
    auto* pool = static_cast<DDDSTRPOOL*>(GlobalAlloc(GPTR, sizeof(DDDSTRPOOL)));
    if (pool) {
        pool->resourceStrings = 1;
    }
    return pool;
}

void FreePool(DDDSTRPOOL* pool) {
    if (!pool) {
        return;
    }
    for (auto& s : pool->slot) {
        if (s.buffer) {
            GlobalFree(s.buffer);
        }
    }
    if (pool->defaultLibrary) {
        FreeLibrary(pool->defaultLibrary);
    }
    GlobalFree(pool);
}

// Hands out the first free slot, with a buffer of at least 1024 bytes that is kept for reuse and
// not cleared. A request for 300 bytes gets 1024, one for 5000 gets 5000. The slot stays taken
// until ReleaseSlot.
int TakeSlot(DDDSTRPOOL* pool, DWORD n, int* index) {
    DWORD want = n > 1024 ? n : 1024;
    for (int i = 0; i < DDD_POOL_SLOTS; ++i) {
        DDDSTRSLOT& s = pool->slot[i];
        if (s.inUse) {
            continue;
        }
        if (s.size < want) {
            // The new buffer is allocated before the old one goes, so a failed allocation leaves
            // the slot with a buffer that matches its size.
            auto* b = static_cast<BYTE*>(GlobalAlloc(GPTR, want));
            if (!b) {
                return DDD_ERR_MEMORY;
            }
            if (s.buffer) {
                GlobalFree(s.buffer);
            }
            s.buffer = b;
            s.size = want;
        }
        s.inUse = 1;
        *index = i;
        return DDD_OK;
    }
    return DDD_ERR_MEMORY;
}

void ReleaseSlot(DDDSTRPOOL* pool, int index) {
    // A negative index means no slot was taken.
    if (index >= 0) {
        pool->slot[index].inUse = 0;
    }
}

// ANSI bytes (up to the first NUL within n) as a new wide string.
LPWSTR AnsiToWide(const BYTE* bytes, DWORD n) {
    // The extra zeroed byte ends the text, since a full field need not contain a NUL.
    auto* text = static_cast<char*>(GlobalAlloc(GPTR, n + 1));
    if (!text) {
        return nullptr;
    }
    std::memcpy(text, bytes, n);
    int count = 0;
    LPWSTR w = str_ToWideNew(CP_ACP, text, &count);
    GlobalFree(text);
    return w;
}

// Element `index` of table 35 of the pool's main file, read as plain
// inverted text: the names of the string libraries are never references
// themselves. The cursor is restored.
bool StringLibraryName(DDDFILE* main, WORD index, char* name, DWORD capacity) {
    // The caller may be in the middle of reading the same file, so its cursor must not move.
    DWORD saved = main->cursor;
    bool ok = false;
    WORD count = 0;
    if (ddd_SeekTable(main, kTableStringLibraries) == DDD_OK &&
        ddd_ReadBytes(main, &count, 2) == DDD_OK && index < count) {
        ok = true;
        WORD len = 0;
        // Reads index + 1 lengths but skips only index bodies, which leaves the cursor on the
        // wanted name. For index 2, bodies 0 and 1 are skipped and len belongs to body 2.
        for (WORD i = 0; ok && i <= index; ++i) {
            ok = ddd_ReadBytes(main, &len, 2) == DDD_OK;
            if (ok && i < index) {
                ok = ddd_SeekRelative(main, len) == DDD_OK;
            }
        }
        if (ok) {
            // len must stay below the capacity to leave room for the final NUL.
            ok = len > 0 && len < capacity && vast::in_bounds(main->size, main->cursor, len);
        }
        if (ok) {
            std::memcpy(name, main->data + main->cursor, len);
            ddd_InvertString(reinterpret_cast<BYTE*>(name), len);
            name[len] = 0;
            ok = name[0] != 0;
        }
    }
    main->cursor = saved;
    return ok;
}

// A string library of table 35, loaded from the library's module directory
// as data: a string library holds strings, and no code of it runs. A name
// that is not a plain file name is refused.
HMODULE LoadStringLibrary(DDDFILE* main, WORD index) {
    char name[MAX_PATH] = {};
    if (!StringLibraryName(main, index, name, MAX_PATH)) {
        return nullptr;
    }
    WCHAR path[MAX_PATH] = {};
    if (!mod_GetDirectory(path, sizeof(path)) || path[0] == 0) {
        return nullptr;
    }
    int dirLen = str_WLenMax(path, MAX_PATH);
    WCHAR wideName[MAX_PATH] = {};
    // The count is taken to include the terminator, hence the -1; a failed conversion that yields
    // 0 becomes -1 and is refused below.
    int nameLen = str_MbToWideCount(CP_ACP, name, wideName, MAX_PATH) - 1;
    if (nameLen <= 0 || dirLen + nameLen >= MAX_PATH || !ddd_IsPlainFileName(wideName)) {
        return nullptr;
    }
    // The name is put straight after the directory with no separator added, so the directory has
    // to end in one.
    std::memcpy(path + dirLen, wideName, static_cast<size_t>(nameLen) * 2);
    path[dirLen + nameLen] = 0;
    return LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
}

// The resource form of a stored string: a new wide string, or null when the
// form does not apply or the string cannot be loaded.
LPWSTR TryResourceString(DDDFILE* file, DDDSTRPOOL* pool, const BYTE* bytes, DWORD n) {
    // A reference sits in the last five bytes: u16 library, u16 string id, then a zero byte. With
    // n = 8 the library is at bytes 3-4, the id at 5-6 and the zero at 7. Ordinary text is stored
    // inverted, so its own terminator shows up as 0xFF and does not match.
    if (!pool->resourceStrings || n <= 5 || bytes[n - 1] != 0) {
        return nullptr;
    }
    WORD lib = vast::load_le16(bytes + n - 5);
    WORD id = vast::load_le16(bytes + n - 3);
    if (lib == 0 || id == 0) {
        return nullptr;
    }
    // Library names are looked up in the main file, also for strings of the chained file.
    DDDFILE* main = file->parent ? file->parent : file;
    // References resolve only while the default string library loads: it is
    // tried at the first reference of any library, and without it no
    // reference resolves, so that a string reads the same whatever was
    // decoded before it.
    if (!pool->defaultTried) {
        pool->defaultTried = 1;
        pool->defaultLibrary = LoadStringLibrary(main, 0);
        if (!pool->defaultLibrary) {
            // The pool is shared by the main and the chained file, so this turns references off
            // for both.
            pool->resourceStrings = 0;
        }
    }
    if (!pool->defaultLibrary) {
        return nullptr;
    }
    HMODULE module = nullptr;
    bool temporary = false;
    // Library numbers count from 1 while table 35 counts from 0: library 1 is element 0, the
    // default one, and library 3 is element 2, loaded for this string alone.
    if (lib == 1) {
        module = pool->defaultLibrary;
    } else {
        module = LoadStringLibrary(main, static_cast<WORD>(lib - 1));
        temporary = true;
    }
    if (!module) {
        return nullptr;
    }
    LPWSTR result = nullptr;
    int slot = -1;
    // ddd_DecodeString still holds a slot with the raw bytes at this point, so decoding one
    // reference takes two slots at once.
    if (TakeSlot(pool, (DDD_STRING_MAX_CHARS + 1) * sizeof(WCHAR), &slot) == DDD_OK) {
        auto* text = reinterpret_cast<LPWSTR>(pool->slot[slot].buffer);
        int chars = LoadStringW(module, id, text, DDD_STRING_MAX_CHARS + 1);
        // LoadStringW returns 0 when the library lacks the id; the result then stays null and the
        // caller decodes the bytes as plain text.
        if (chars > 0) {
            result = str_DuplicateN(text, chars);
        }
        ReleaseSlot(pool, slot);
    }
    // The text has been copied by now, so the library can go. The default library stays loaded
    // until FreePool.
    if (temporary) {
        FreeLibrary(module);
    }
    return result;
}

// Whole data files as this process last read them, by the file's identity
// (volume and file index) and stamp (size and last write time): a set opened
// again while its files are unchanged shares the bytes read before instead
// of reading them anew. The bytes are never written to.
using FileBytes = std::shared_ptr<const std::vector<BYTE>>;

// The defaulted comparison covers every field, so a change of size or write time alone makes a
// kept copy miss.
struct FileKey {
    DWORD volume;
    DWORD indexHigh;
    DWORD indexLow;
    DWORD sizeHigh;
    DWORD sizeLow;
    DWORD writtenHigh;
    DWORD writtenLow;
    bool operator==(const FileKey&) const = default;
};

struct KeptFile {
    FileKey key;
    FileBytes bytes;
};

// Guards the list g_kept, not the bytes: those are read-only and stay alive through their shared
// pointers, even after their entry is dropped.
std::mutex g_keptMutex;
std::vector<KeptFile> g_kept;
constexpr size_t kFilesKept = 8;

// A file written this close to now is read every time: a further write
// within the same tick of the file system's clock could keep its stamp.
constexpr uint64_t kSettleTicks = 2 * 10000000ull; // 2 s in FILETIME units

uint64_t Ticks(DWORD high, DWORD low) {
    return (static_cast<uint64_t>(high) << 32) | low;
}

// The identity and stamp of the file at `path`; false when it cannot be
// opened the way the file is read or asked.
bool KeyOf(LPCWSTR path, FileKey* key) {
    // Sharing is for reading only, so the open fails while another handle has the file open for
    // writing. SharedWholeFile then neither looks up nor keeps a copy.
    HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    BOOL ok = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (!ok) {
        return false;
    }
    *key = FileKey{info.dwVolumeSerialNumber, info.nFileIndexHigh,
                   info.nFileIndexLow,         info.nFileSizeHigh,
                   info.nFileSizeLow,          info.ftLastWriteTime.dwHighDateTime,
                   info.ftLastWriteTime.dwLowDateTime};
    return true;
}

// Whether a file of this stamp may be kept: written well before now by the
// system's clock and by the host's (a set clock stamps files the stand-in
// writes; other writers stamp by the host's).
bool Settled(const FileKey& key) {
    // FILETIME counts 100 ns units from 1601, while the host clock counts from 1970; it is divided
    // down to 100 ns and shifted by the epoch difference before the two are compared.
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    constexpr uint64_t kUnixEpoch = 116444736000000000ull;
    auto host = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
    // A host time before 1970 is clamped to 0, as a negative value would turn into a huge unsigned
    // one.
    uint64_t hostTicks = kUnixEpoch + static_cast<uint64_t>(host < 0 ? 0 : host) / 100;
    // The earlier clock decides, so the file must be more than 2 s old by both. A file stamped in
    // the future is not kept.
    uint64_t earliest = std::min(Ticks(now.dwHighDateTime, now.dwLowDateTime), hostTicks);
    uint64_t written = Ticks(key.writtenHigh, key.writtenLow);
    return written + kSettleTicks < earliest;
}

FileBytes FindKept(const FileKey& key) {
    std::lock_guard<std::mutex> lock(g_keptMutex);
    for (const KeptFile& k : g_kept) {
        if (k.key == key) {
            // The shared pointer is copied under the lock, so the bytes survive if another thread
            // drops the entry right afterwards.
            return k.bytes;
        }
    }
    return nullptr;
}

void Keep(const FileKey& key, const FileBytes& bytes) {
    std::lock_guard<std::mutex> lock(g_keptMutex);
    // Two threads can both miss and read the same file; the second then replaces the entry instead
    // of adding a duplicate.
    for (KeptFile& k : g_kept) {
        if (k.key == key) {
            k.bytes = bytes;
            return;
        }
    }
    // The entry added first goes first. A hit in FindKept does not move an entry, so this is not
    // least recently used order.
    if (g_kept.size() >= kFilesKept) {
        g_kept.erase(g_kept.begin());
    }
    g_kept.push_back(KeptFile{key, bytes});
}

// The whole file as shared bytes: the process's copy while the file's stamp
// is unchanged, else read now (and kept once settled).
int SharedWholeFile(LPCWSTR path, FileBytes* out) {
    FileKey key{};
    // The stamp is taken before the bytes are read. If the file is rewritten in between, the new
    // bytes are kept at worst under the old stamp, which the next open no longer matches.
    bool keyed = KeyOf(path, &key);
    if (keyed) {
        if (FileBytes kept = FindKept(key)) {
            *out = std::move(kept);
            return DDD_OK;
        }
    }
    const void* mapped = nullptr;
    const void* mappedCopy = nullptr;
    DWORD n = 0;
    if (!file_MapView(path, &mapped, &mappedCopy, &n) || n == 0) {
        return DDD_ERR_ARG;
    }
    std::shared_ptr<std::vector<BYTE>> bytes;
    try {
        auto* p = static_cast<const BYTE*>(mapped);
        // Copying the bytes lets the mapping be released at once, so an open set does not hold on
        // to the file.
        bytes = std::make_shared<std::vector<BYTE>>(p, p + n);
    } catch (const std::bad_alloc&) {
        UnmapViewOfFile(mapped);
        return DDD_ERR_MEMORY;
    }
    UnmapViewOfFile(mapped);
    // The stamped size must equal the number of bytes mapped; a difference means that the file
    // changed after KeyOf looked at it.
    if (keyed && Settled(key) && Ticks(key.sizeHigh, key.sizeLow) == n) {
        Keep(key, bytes);
    }
    *out = std::move(bytes);
    return DDD_OK;
}

// Fills the file from scratch. A chained file borrows its parent's pool with poolOwner 0, so the
// pool is freed once, with the main file. On failure the file reads as not loaded and owns
// nothing.
int LoadFile(LPCWSTR path, DDDFILE* file, DDDFILE* parent) {
    std::memset(file, 0, sizeof(*file));
    if (parent) {
        file->pool = parent->pool;
        file->poolOwner = 0;
    } else {
        file->pool = NewPool();
        if (!file->pool) {
            return DDD_ERR_MEMORY;
        }
        file->poolOwner = 1;
    }
    FileBytes bytes;
    int err = SharedWholeFile(path, &bytes);
    FileBytes* holder = nullptr;
    if (err == DDD_OK) {
        // DDDFILE is raw memory that gets zeroed with memset and has no destructor, so the shared
        // pointer lives in its own heap object, which ddd_CloseFile deletes.
        holder = new (std::nothrow) FileBytes(std::move(bytes));
        err = holder ? DDD_OK : DDD_ERR_MEMORY;
    }
    if (err != DDD_OK) {
        if (file->poolOwner) {
            FreePool(file->pool);
        }
        file->pool = nullptr;
        return err;
    }
    // The cast only fits the field's type. Other open sets may share these bytes, so nothing may
    // write through file->data.
    BYTE* data = const_cast<BYTE*>((*holder)->data());
    file->shared = holder;
    file->openMarker = data;
    file->loaded = 1;
    file->data = data;
    file->size = static_cast<DWORD>((*holder)->size());
    file->cursor = 0;
    file->fileNumber = parent ? DDD_FILE_CHAINED : DDD_FILE_MAIN;
    file->parent = parent;
    return DDD_OK;
}

// Copies the version numbers out of a temporary header record. As a side effect of ddd_ReadHeader
// the cursor ends up behind the header.
int ReadHeaderNumbers(DDDFILE* file) {
    DDDREC_HEADER* header = nullptr;
    int err = ddd_ReadHeader(file, &header);
    if (err == DDD_OK) {
        file->headerVersion = ddd_MakeVersion(header->major, header->minor, header->build);
        file->formatVersion = header->formatVersion;
        ddd_FreeRecord(reinterpret_cast<void**>(&header), DDDREC_TYPE_HEADER);
    }
    return err;
}

} // namespace

// ---------------------------------------------------------------------------
// Internal helpers shared by the record readers

DDDFILE* ddd_MainOf(DDDFILE* file) {
    // Accepts either file of a pair: a chained file leads to its parent, a main file to itself,
    // null to null.
    return file && file->parent ? file->parent : file;
}
DDDFILE* ddd_ChainedOf(DDDFILE* file) {
    DDDFILE* main = ddd_MainOf(file);
    // Null when the main file names no chained file. Given the chained file itself, this goes up
    // to the parent and back to it.
    return main ? main->child : nullptr;
}

// ---------------------------------------------------------------------------
// Cursor

int ddd_Seek(DDDFILE* file, DWORD offset) {
    // An offset equal to the size is allowed: after the last byte the cursor stands there, and the
    // next read fails.
    if (!IsLoaded(file) || offset > file->size) {
        return DDD_ERR_ARG;
    }
    file->cursor = offset;
    return DDD_OK;
}

int ddd_SeekRelative(DDDFILE* file, LONG delta) {
    if (!IsLoaded(file)) {
        return DDD_ERR_ARG;
    }
    // The sum is made in 64 bits so that neither a negative delta nor a cursor near the 32-bit
    // limit can wrap around the checks.
    int64_t target = static_cast<int64_t>(file->cursor) + delta;
    if (target < 0 || target > file->size) {
        return DDD_ERR_ARG;
    }
    file->cursor = static_cast<DWORD>(target);
    return DDD_OK;
}

int ddd_StepBack(DDDFILE* file, DWORD n) {
    if (!IsLoaded(file) || n > file->cursor) {
        return DDD_ERR_ARG;
    }
    file->cursor -= n;
    return DDD_OK;
}

int ddd_ReadBytes(DDDFILE* file, void* destination, DWORD n) {
    // All or nothing: the cursor moves only when all n bytes are there. Zero bytes count as an
    // error, so callers have to handle empty data themselves.
    if (!IsLoaded(file) || !destination || n == 0 ||
        !vast::in_bounds(file->size, file->cursor, n)) {
        return DDD_ERR_ARG;
    }
    std::memcpy(destination, file->data + file->cursor, n);
    file->cursor += n;
    return DDD_OK;
}

// ---------------------------------------------------------------------------
// Versions and header

DWORD ddd_MakeVersion(DWORD major, DWORD minor, DWORD build) {
    // Packs 1, 2, 3 into 0x01020003. The fields do not run into each other because
    // ddd_ParseVersion limits them to 255, 255 and 65535.
    return (major << 24) + (minor << 16) + build;
}

DWORD ddd_GetProcessFormatVersion(void) {
    // Stays 0 until a first open succeeds. It reflects whichever set was opened last, not a
    // particular one.
    return g_processFormatVersion;
}

WORD ddd_ErrorToStatus(int error) {
    switch (error) {
    case DDD_OK:
        return DDD_STATUS_OK;
    case DDD_ERR_NOTFOUND:
        return DDD_STATUS_NOTFOUND;
    case DDD_ERR_MEMORY:
        return DDD_STATUS_MEMORY;
    // Every other error, DDD_ERR_ARG among them, becomes the general status.
    default:
        return DDD_STATUS_ERROR;
    }
}

// Skips to the first colon and reads three numbers: "V:1.2.345" gives 1, 2 and 345. The text ends
// at a NUL or at length, whichever comes first, and the outputs are set only on success.
int ddd_ParseVersion(const char* text, size_t length, WORD* major, WORD* minor, WORD* build) {
    size_t end = 0;
    while (end < length && text[end]) {
        ++end;
    }
    size_t i = 0;
    while (i < end && text[i] != ':') {
        ++i;
    }
    if (i >= end) {
        return DDD_ERR_ARG;
    }
    ++i;
    DWORD v[3] = {};
    // Any single character serves as separator, and a number without digits reads as 0, so
    // "V:.2.3" gives 0, 2 and 3. Text after the build digits is ignored.
    for (int k = 0; k < 3; ++k) {
        while (i < end && text[i] >= '0' && text[i] <= '9') {
            // Saturate: anything above 65535 fails below either way.
            v[k] = v[k] > 0x10000 ? v[k] : v[k] * 10 + static_cast<DWORD>(text[i] - '0');
            ++i;
        }
        if (k < 2) {
            ++i; // the separator
            // The text must go on after it: major, minor and the build are
            // all needed ("V:1.2" and "V:1.2." fail alike).
            if (i >= end) {
                return DDD_ERR_ARG;
            }
        }
    }
    if (v[0] > 255 || v[1] > 255 || v[2] > 65535) {
        return DDD_ERR_ARG;
    }
    *major = static_cast<WORD>(v[0]);
    *minor = static_cast<WORD>(v[1]);
    *build = static_cast<WORD>(v[2]);
    return DDD_OK;
}

// Returns a new record that the caller frees with ddd_FreeRecord, or null in *out on failure. Once
// the record is allocated, the cursor is left at the first general table, whether or not the
// version parses.
int ddd_ReadHeader(DDDFILE* file, DDDREC_HEADER** out) {
    if (!out) {
        return DDD_ERR_ARG;
    }
    *out = nullptr;
    if (!IsLoaded(file) || file->size < DDD_HEADER_SIZE) {
        return DDD_ERR_ARG;
    }
    const BYTE* d = file->data;
    auto* h = static_cast<DDDREC_HEADER*>(GlobalAlloc(GPTR, sizeof(DDDREC_HEADER)));
    if (!h) {
        return DDD_ERR_MEMORY;
    }
    // The type, file number and file are set before parsing, so the failure path below already
    // hands ddd_FreeRecord a labelled record.
    h->hdr.type = DDDREC_TYPE_HEADER;
    h->hdr.fileNumber = file->fileNumber;
    h->hdr.file = file;
    int err = ddd_ParseVersion(reinterpret_cast<const char*>(d + 64), DDD_VERSION_BYTES, &h->major,
                               &h->minor, &h->build);
    if (err == DDD_OK) {
        // The format version is stored big-endian, unlike the little-endian numbers in the general
        // tables.
        h->formatVersion = vast::load_be32(d + 92);
        h->title = AnsiToWide(d, DDD_TITLE_BYTES);
        h->modelName = AnsiToWide(d + 96, DDD_NAME_BYTES);
        h->modelFile = AnsiToWide(d + 160, DDD_NAME_BYTES);
        if (!h->title || !h->modelName || !h->modelFile) {
            err = DDD_ERR_MEMORY;
        }
    }
    file->cursor = DDD_HEADER_SIZE;
    if (err != DDD_OK) {
        ddd_FreeRecord(reinterpret_cast<void**>(&h), DDDREC_TYPE_HEADER);
        return err;
    }
    *out = h;
    return DDD_OK;
}

// ---------------------------------------------------------------------------
// Opening and closing

int ddd_OpenFiles(LPCWSTR path, DDDFILE* main, DDDFILE* chained) {
    // Both structures belong to the caller, and chained must come in zeroed: when the main file
    // names no chained file it is not filled, yet a failure still passes it to ddd_CloseFile.
    if (!path || !main || !chained) {
        return DDD_ERR_ARG;
    }
    int dot = -1;
    for (int i = 0; path[i]; ++i) {
        if (path[i] == u'.') {
            dot = i;
        }
    }
    if (dot < 0 || !str_EqualNoCase(path + dot + 1, u"DDD")) {
        return DDD_ERR_ARG;
    }
    int err = LoadFile(path, main, nullptr);
    if (err != DDD_OK) {
        return err;
    }
    err = ReadHeaderNumbers(main);
    if (err == DDD_OK) {
        // One byte more than the field, zeroed, so a name that fills the whole field is still
        // terminated.
        char name[DDD_NAME_BYTES + 1] = {};
        std::memcpy(name, main->data + 160, DDD_NAME_BYTES);
        // An empty name means that the data is in one file; chained then stays unloaded and
        // main->child null.
        if (name[0]) {
            WCHAR wideName[DDD_NAME_BYTES + 1] = {};
            int n = str_MbToWideCount(CP_ACP, name, wideName, DDD_NAME_BYTES + 1) - 1;
            int sep = LastSeparator(path);
            WCHAR chainedPath[MAX_PATH] = {};
            // For C:\d\a.ddd the last separator is at 4, so 5 characters of folder are copied and
            // the name follows. The limit leaves room for the terminator, which the zeroed buffer
            // supplies.
            if (n <= 0 || sep + 1 + n >= MAX_PATH) {
                err = DDD_ERR_ARG;
            } else {
                std::memcpy(chainedPath, path, static_cast<size_t>(sep + 1) * 2);
                std::memcpy(chainedPath + sep + 1, wideName, static_cast<size_t>(n) * 2);
                err = LoadFile(chainedPath, chained, main);
                if (err == DDD_OK) {
                    err = ReadHeaderNumbers(chained);
                }
                // The chained file is linked only after its header has been read, so main->child
                // never points to a file that failed to open.
                if (err == DDD_OK) {
                    main->child = chained;
                }
            }
        }
    }
    if (err != DDD_OK) {
        // Closing does nothing to a file that is not loaded, so this covers a failure at each
        // stage. Clearing both afterwards removes stale sizes and parent pointers.
        ddd_CloseFile(chained);
        ddd_CloseFile(main);
        std::memset(chained, 0, sizeof(*chained));
        std::memset(main, 0, sizeof(*main));
        return err;
    }
    g_processFormatVersion = main->formatVersion;
    return DDD_OK;
}

// Drops this file's hold on its bytes and, if it is the owner, the pool. The bytes live on while
// the kept list or another set uses them. Clearing the pointers makes a second close return
// DDD_ERR_ARG.
int ddd_CloseFile(DDDFILE* file) {
    if (!IsLoaded(file)) {
        return DDD_ERR_ARG;
    }
    if (file->shared) {
        delete static_cast<FileBytes*>(file->shared);
        file->shared = nullptr;
    } else {
        GlobalFree(file->data);
    }
    if (file->poolOwner) {
        FreePool(file->pool);
    }
    file->data = nullptr;
    file->pool = nullptr;
    file->openMarker = nullptr;
    file->loaded = 0;
    file->child = nullptr;
    return DDD_OK;
}

DDDSET* ddd_OpenPath(LPCWSTR path) {
    auto* set = static_cast<DDDSET*>(GlobalAlloc(GPTR, sizeof(DDDSET)));
    auto* main = static_cast<DDDFILE*>(GlobalAlloc(GPTR, sizeof(DDDFILE)));
    auto* chained = static_cast<DDDFILE*>(GlobalAlloc(GPTR, sizeof(DDDFILE)));
    if (!set || !main || !chained || ddd_OpenFiles(path, main, chained) != DDD_OK) {
        // GlobalFree accepts null, so one branch covers any allocation that failed; ddd_OpenFiles
        // has already released what it loaded.
        GlobalFree(set);
        GlobalFree(main);
        GlobalFree(chained);
        return nullptr;
    }
    set->main = main;
    set->chained = chained;
    // The files must be linked into the set first, because the configuration path and the model
    // name are looked up through it. The settings are optional: without a path they stay null and
    // the set still opens.
    LPWSTR cfgPath = cfg_GetModelCfgPath(set);
    if (cfgPath) {
        WORD status = 0;
        LPWSTR model = ddd_GetModelName(set, &status);
        if (model) {
            set->modelSettings = cfg_LoadModelSettings(model, cfgPath);
            GlobalFree(model);
        }
        set->adminSettings = cfg_LoadDme(cfgPath, 1);
        GlobalFree(cfgPath);
    }
    return set;
}

LPWSTR ddd_GetDataFilePath(HANDLE printer) {
    auto* info = static_cast<DRIVER_INFO_2W*>(prn_GetDriverInfo(printer, 2));
    if (!info) {
        return nullptr;
    }
    LPWSTR copy = nullptr;
    if (info->pDataFile) {
        // The driver information block is freed below, so the path is copied out; the caller frees
        // the copy.
        copy = str_Duplicate(info->pDataFile);
    }
    GlobalFree(info);
    return copy;
}

DDDSET* ddd_Open(HANDLE printer) {
    LPWSTR path = ddd_GetDataFilePath(printer);
    if (!path) {
        return nullptr;
    }
    DDDSET* set = ddd_OpenPath(path);
    GlobalFree(path);
    return set;
}

BOOL ddd_Close(DDDSET* set) {
    if (!set) {
        return FALSE;
    }
    // Both files are closed before their structures are freed. The result is TRUE only if both
    // were loaded, but everything is released in either case.
    BOOL chainedOk = ddd_CloseFile(set->chained) == DDD_OK;
    BOOL mainOk = ddd_CloseFile(set->main) == DDD_OK;
    paper_FreeList(set);
    cfg_FreeModelSettings(set->modelSettings);
    cfg_FreeDme(set->adminSettings);
    GlobalFree(set->main);
    GlobalFree(set->chained);
    GlobalFree(set);
    return chainedOk && mainOk;
}

LPWSTR ddd_GetModelName(DDDSET* set, WORD* status) {
    if (status) {
        *status = DDD_STATUS_OK;
    }
    DDDREC_HEADER* h = nullptr;
    int err = set ? ddd_ReadHeader(set->main, &h) : DDD_ERR_ARG;
    if (err != DDD_OK) {
        if (status) {
            *status = ddd_ErrorToStatus(err);
        }
        return nullptr;
    }
    // The header record is about to be freed, so the caller gets its own copy of the name and has
    // to free it.
    LPWSTR copy = str_DuplicateN(h->modelName, DDD_NAME_BYTES);
    ddd_FreeRecord(reinterpret_cast<void**>(&h), DDDREC_TYPE_HEADER);
    if (!copy && status) {
        *status = DDD_STATUS_MEMORY;
    }
    return copy;
}

// ---------------------------------------------------------------------------
// General tables

int ddd_SeekTable(DDDFILE* file, WORD table) {
    // The file stores no table offsets, so the tables before the wanted one are walked by shape.
    // Tables 0 to 2 take 4 + 2 + 4 bytes and table 3 a count plus 2 bytes per element; with 3
    // elements, table 4 starts 18 bytes after the header. The cursor ends in front of a counted
    // table's count.
    if (table >= DDD_GENERAL_TABLES) {
        return DDD_ERR_ARG;
    }
    int err = ddd_Seek(file, DDD_HEADER_SIZE);
    for (WORD id = 0; err == DDD_OK && id < table; ++id) {
        WORD count = kTables[id].count;
        if (count == 0) {
            err = ddd_ReadBytes(file, &count, 2);
        }
        if (kTables[id].size) {
            if (err == DDD_OK) {
                // The largest step is 65535 * 4 bytes, which fits a LONG.
                err = ddd_SeekRelative(file, static_cast<LONG>(count) * kTables[id].size);
            }
        } else {
            for (WORD i = 0; err == DDD_OK && i < count; ++i) {
                WORD len = 0;
                err = ddd_ReadBytes(file, &len, 2);
                if (err == DDD_OK) {
                    err = ddd_SeekRelative(file, len);
                }
            }
        }
    }
    return err;
}

namespace {

// Leaves the cursor on the first element, past the count if the file stores one. A stored count of
// 0 is valid and means an empty table.
int TableCount(DDDFILE* file, WORD table, WORD* count) {
    int err = ddd_SeekTable(file, table);
    if (err != DDD_OK) {
        return err;
    }
    *count = kTables[table].count;
    if (*count == 0) {
        err = ddd_ReadBytes(file, count, 2);
    }
    return err;
}

} // namespace

// For fixed tables elementSize is also the step between elements, so it has to equal the size in
// kTables. For variable ones the read starts at the element's u16 length, not at its body.
int ddd_ReadElement(DDDFILE* file, WORD table, WORD elementSize, WORD index, void* destination) {
    if (!destination || elementSize == 0) {
        return DDD_ERR_ARG;
    }
    WORD count = 0;
    int err = TableCount(file, table, &count);
    if (err != DDD_OK) {
        return err;
    }
    if (index >= count) {
        return DDD_ERR_ARG;
    }
    // A variable-size table is walked element by element; a fixed one skips.
    if (kTables[table].size == 0) {
        for (WORD i = 0; err == DDD_OK && i < index; ++i) {
            WORD len = 0;
            err = ddd_ReadBytes(file, &len, 2);
            if (err == DDD_OK) {
                err = ddd_SeekRelative(file, len);
            }
        }
    } else if (index > 0) {
        err = ddd_SeekRelative(file, static_cast<LONG>(index) * elementSize);
    }
    if (err == DDD_OK) {
        err = ddd_ReadBytes(file, destination, elementSize);
    }
    return err;
}

// Returns 0 on failure as well, so a caller that must tell a stored 0 from an error has to use
// ddd_ReadElement.
DWORD ddd_GetNumber(DDDFILE* file, WORD table, WORD elementSize, WORD index) {
    if (elementSize != 1 && elementSize != 2 && elementSize != 4) {
        return 0;
    }
    BYTE b[4] = {};
    if (ddd_ReadElement(file, table, elementSize, index, b) != DDD_OK) {
        return 0;
    }
    return elementSize == 1 ? b[0] : elementSize == 2 ? vast::load_le16(b) : vast::load_le32(b);
}

int ddd_ReadString(DDDFILE* file, WORD table, WORD index, LPWSTR* string) {
    if (!string) {
        return DDD_ERR_ARG;
    }
    *string = nullptr;
    WORD count = 0;
    int err = TableCount(file, table, &count);
    if (err != DDD_OK) {
        return err;
    }
    // Only tables with length-prefixed elements hold strings; in a fixed table the data would be
    // taken for lengths.
    if (index >= count || kTables[table].size != 0) {
        return DDD_ERR_ARG;
    }
    WORD len = 0;
    // Skips the bodies in front of the wanted one; the read after the loop then puts the wanted
    // length into len.
    for (WORD i = 0; err == DDD_OK && i < index; ++i) {
        err = ddd_ReadBytes(file, &len, 2);
        if (err == DDD_OK) {
            err = ddd_SeekRelative(file, len);
        }
    }
    if (err == DDD_OK) {
        err = ddd_ReadBytes(file, &len, 2);
    }
    if (err != DDD_OK) {
        return err;
    }
    // ddd_DecodeString refuses a length of 0, so an empty string has to be answered here.
    if (len == 0) {
        // Nothing stored: an empty text.
        *string = str_DuplicateN(u"", 0);
        return *string ? DDD_OK : DDD_ERR_MEMORY;
    }
    return ddd_DecodeString(file, len, string);
}

// The caller frees the result. Null stands for any error, while an empty stored string comes back
// as empty text.
LPWSTR ddd_GetString(DDDFILE* file, WORD table, WORD index) {
    LPWSTR s = nullptr;
    ddd_ReadString(file, table, index, &s);
    return s;
}

BOOL ddd_GetTableShape(WORD table, BYTE* count, BYTE* size) {
    if (table >= DDD_GENERAL_TABLES) {
        return FALSE;
    }
    if (count) {
        *count = kTables[table].count;
    }
    if (size) {
        *size = kTables[table].size;
    }
    return TRUE;
}

WORD ddd_GetTableCount(DDDFILE* file, WORD table) {
    WORD count = 0;
    // An empty table and a failed read both give 0.
    return TableCount(file, table, &count) == DDD_OK ? count : 0;
}

BOOL ddd_IsPlainFileName(LPCWSTR name) {
    if (!name || !name[0] || str_Equal(name, u".") || str_Equal(name, u"..")) {
        return FALSE;
    }
    for (LPCWSTR p = name; *p; ++p) {
        // Refusing the colon rules out drive prefixes such as "C:x", which contain no slash. Dots
        // inside a name are fine; only "." and ".." as whole names are refused.
        if (*p == u'\\' || *p == u'/' || *p == u':') {
            return FALSE;
        }
    }
    return TRUE;
}

int ddd_GetFileName(DDDFILE* file, WORD entry, LPWSTR* name) {
    if (!name) {
        return DDD_ERR_ARG;
    }
    *name = nullptr;
    WORD table = 0;
    WORD index = 0;
    // Entries 0-5 are the single strings of tables 17-22. Entries 6-13 are elements 0-7 of table
    // 36, and entries 16-24 continue there with elements 8-16. Entries 14 and 15 are refused.
    if (entry <= 5) {
        table = static_cast<WORD>(17 + entry);
    } else if (entry <= 13) {
        table = kTableFileNames;
        index = static_cast<WORD>(entry - 6);
    } else if (entry >= 16 && entry <= 24) {
        table = kTableFileNames;
        index = static_cast<WORD>(entry - 8);
    } else {
        return DDD_ERR_ARG;
    }
    int err = ddd_ReadString(file, table, index, name);
    // An entry is a file beside the driver: a path of any other form (a
    // folder, "..", a drive) could name a library anywhere.
    if (err == DDD_OK && (*name)[0] && !ddd_IsPlainFileName(*name)) {
        GlobalFree(*name);
        *name = nullptr;
        err = DDD_ERR_ARG;
    }
    return err;
}

int ddd_GetRegistryBase(DDDFILE* file, WORD selector, LPWSTR* path) {
    if (!path) {
        return DDD_ERR_ARG;
    }
    *path = nullptr;
    if (selector > 1) {
        return DDD_ERR_ARG;
    }
    // Tables 30 and 33 hold one string each, hence index 0.
    return ddd_ReadString(file, selector == 0 ? 30 : 33, 0, path);
}

int ddd_GetDeviceByte(DDDSET* set) {
    BYTE b = 0;
    if (!set || ddd_ReadElement(set->main, 7, 1, 0, &b) != DDD_OK) {
        // -1 lies outside the byte range 0 to 255, so a failed read cannot be mistaken for a
        // stored 0.
        return -1;
    }
    return b;
}

WORD ddd_GetMaxCopies(DDDSET* set) {
    // 0 can mean no set, a failed read or a stored 0.
    return set ? static_cast<WORD>(ddd_GetNumber(set->main, 4, 2, 0)) : 0;
}

// ---------------------------------------------------------------------------
// Strings

void ddd_InvertString(BYTE* bytes, DWORD n) {
    // Inverting is its own reverse: 0xBE becomes 0x41, the letter A, and a second pass gives 0xBE
    // again.
    for (DWORD i = 0; i < n; ++i) {
        bytes[i] = static_cast<BYTE>(~bytes[i]);
    }
}

// Expects the cursor on the first of n stored bytes and moves it past them. The new string belongs
// to the caller.
int ddd_DecodeString(DDDFILE* file, WORD n, LPWSTR* string) {
    if (!string) {
        return DDD_ERR_ARG;
    }
    *string = nullptr;
    if (!IsLoaded(file) || !file->pool || n == 0) {
        return DDD_ERR_ARG;
    }
    DDDSTRPOOL* pool = file->pool;
    int slot = -1;
    // The bytes are decoded in a scratch slot because inversion works in place and the file's own
    // bytes are shared.
    int err = TakeSlot(pool, n, &slot);
    if (err != DDD_OK) {
        return err;
    }
    BYTE* bytes = pool->slot[slot].buffer;
    err = ddd_ReadBytes(file, bytes, n);
    if (err == DDD_OK) {
        *string = TryResourceString(file, pool, bytes, n);
        if (!*string) {
            // This has to come after the reference attempt, since library and id are stored
            // without inversion. A reference that cannot be resolved is decoded as text too.
            ddd_InvertString(bytes, n);
            *string = AnsiToWide(bytes, n);
            if (!*string) {
                err = DDD_ERR_MEMORY;
            }
        }
    }
    // Runs on success and failure alike; a slot left in use would be lost to every later string of
    // the set.
    ReleaseSlot(pool, slot);
    return err;
}
