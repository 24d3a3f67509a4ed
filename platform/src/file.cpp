/*
 * Implements the Win32 calls for files, folders, searches, temp names and file mappings on top of
 * POSIX descriptors and stat data. A Windows path is turned into a host path by ResolvePath,
 * Refused guards folders that are for reading only, and a failed host call has its errno turned
 * into a Win32 code by PathError or ErrorFromErrno. Open files, searches and mappings are objects
 * in the handle table, which later calls look up by handle and kind. An open also holds a share
 * token; mappings and views copy it, so the open counts for as long as one of them exists. The
 * fault queues, the temp folder override and the list of views are shared by the process, and a
 * mutex guards each.
 */
#include "win32/file.h"
#include "win32/error.h"
#include "win32/memory.h"
#include "vast/handles.h"
#include "vast/host.h"
#include "vast/platform_testing.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "internal.h"
#include "services_internal.h"

namespace vast::platform {
namespace {

// The Unix epoch in FILETIME units, which are 100 ns steps since 1601. Adding it turns Unix time
// into a file time and subtracting it goes back.
constexpr int64_t kUnixEpochFt = 116444736000000000LL;

// Host folders outside the sandbox root are there for reading unless they
// were allowed for writing: a change there is refused.
bool Refused(const std::string& host) {
    if (vast::HostPathWritable(host)) {
        return false;
    }
    // Callers that get true can simply return failure, as the last error is already set.
    SetLastError(ERROR_ACCESS_DENIED);
    return true;
}

bool IsSep(char16_t c) {
    return c == u'\\' || c == u'/';
}
// Folds only a to z; other letters, accented ones included, compare by their exact code unit.
// WildMatch and the sort keys of a search both use it.
char16_t Upper(char16_t c) {
    return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
}

// Guards g_tempOverride. While the override is empty, TempFolder uses the Temp folder below the
// Windows directory.
std::mutex g_pathLock;
std::u16string g_tempOverride;

// A second is 10,000,000 steps of 100 ns, and anything finer than a step is dropped. A time of 1 s
// and 250 ns lands 10,000,002 steps after the epoch.
int64_t FileTimeOf(const struct timespec& ts) {
    return kUnixEpochFt + static_cast<int64_t>(ts.tv_sec) * 10000000 + ts.tv_nsec / 100;
}
// Goes through an unsigned value so that the shift brings in no sign bits. 0x0000000100000002
// becomes low part 2 and high part 1.
FILETIME ToFt(int64_t v) {
    auto u = static_cast<uint64_t>(v);
    return FILETIME{static_cast<DWORD>(u), static_cast<DWORD>(u >> 32)};
}

// ERROR_FILE_NOT_FOUND when the folder of a missing path exists, else
// ERROR_PATH_NOT_FOUND.
DWORD MissingError(const std::string& host) {
    size_t slash = host.find_last_of('/');
    // A bare name, or one right under the root, needs no look at a parent folder.
    if (slash == std::string::npos || slash == 0) {
        return ERROR_FILE_NOT_FOUND;
    }
    std::string parent = host.substr(0, slash);
    struct stat st;
    return stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND
                                                                 : ERROR_PATH_NOT_FOUND;
}

// ErrorFromErrno alone would call any ENOENT a missing file; this also looks at the parent folder.
// The errno value is passed in because the stat in MissingError may overwrite errno itself.
DWORD PathError(int e, const std::string& host) {
    return e == ENOENT ? MissingError(host) : ErrorFromErrno(e);
}

// --- injected faults
struct Fault {
    // The number that g_writes or g_opens must reach for this fault to fire.
    uint64_t at;
    WriteFault::Kind kind;
    // The error code for a failure, or the most bytes to write for a short write.
    DWORD value;
};
// Guards both counters and both queues below.
std::mutex g_faultLock;
// These count calls whether or not a fault is queued, and nothing sets them back. A new fault is
// placed relative to the count at the time it is added.
uint64_t g_writes = 0, g_opens = 0;
std::vector<Fault> g_writeFaults, g_openFaults;

// Drops the queued faults and the temp override. The inner block ends the first lock before the
// second is taken, so the two are not held together and no lock order has to be kept.
const SandboxReset s_reset([] {
    {
        std::lock_guard<std::mutex> g(g_faultLock);
        g_writeFaults.clear();
        g_openFaults.clear();
    }
    std::lock_guard<std::mutex> g(g_pathLock);
    g_tempOverride.clear();
});

// Removes the fault it returns, so it fires once. The caller must hold g_faultLock. When two
// faults are set for the same call, the one added first is taken.
bool TakeFault(std::vector<Fault>& faults, uint64_t n, Fault& out) {
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        if (it->at == n) {
            out = *it;
            faults.erase(it);
            return true;
        }
    }
    return false;
}

// --- open files
struct File : handles::Object {
    // Owned by this object. -1 means it has been closed, which stops the destructor from closing
    // it again.
    int fd = -1;
    // canRead and canWrite record the access asked for at open, and calls check them before
    // touching the data. modified tells Close to stamp the file time.
    bool canRead = false, canWrite = false, deleteOnClose = false, modified = false;
    std::string path;
    ShareToken share; // this open in the share table

    std::string Describe() const override { return path; }
    BOOL Close() override {
        // Writing gives the file the host's time, so the stamp waits until the handle closes. It
        // needs the descriptor and so must come before close.
        if (modified) {
            StampFileTime(fd);
        }
        if (deleteOnClose) {
            unlink(path.c_str());
        }
        share.reset(); // while the descriptor still holds the inode
        int rc = close(fd);
        // Cleared even when close fails, so that the destructor does not close a number which may
        // by then belong to another open.
        fd = -1;
        if (rc != 0) {
            SetLastError(ErrorFromErrno(errno));
            return FALSE;
        }
        return TRUE;
    }
    // Covers an object dropped without Close, such as when handles::Insert fails in OpenFile.
    ~File() override {
        if (fd >= 0) {
            close(fd);
        }
    }
};

// The function-local static registers the kind on first use and only once, even when several
// threads arrive together.
handles::Kind FileKind() {
    static const handles::Kind k = handles::RegisterKind("file", handles::kKernelObject);
    return k;
}
handles::Kind FindKind() {
    static const handles::Kind k = handles::RegisterKind("find", handles::kAccounted);
    return k;
}

// Gives an empty pointer when the lookup finds no file. The returned pointer keeps the File object
// alive until the calling function ends.
std::shared_ptr<File> FindFile(HANDLE h) {
    return handles::Get<File>(h, FileKind());
}

// Opens a file as CreateFileW does, without counting an open.
HANDLE OpenFile(LPCWSTR name, DWORD access, DWORD shareMode, DWORD disposition, DWORD flags) {
    if (!name || !*name) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // Carries what resolving learned about the path to StatResolved and to the choice of error
    // further down.
    HostFileState seen;
    std::string path = ResolvePath(name, seen);
    const bool read = access & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA);
    const bool write = access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA);
    // Append access without a wider write right opens with O_APPEND, so the kernel puts data at
    // the end wherever the file pointer stands. FILE_APPEND_DATA together with GENERIC_WRITE is an
    // ordinary write open.
    const bool appendOnly =
        (access & FILE_APPEND_DATA) && !(access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA));
    struct stat st;
    const bool existed = StatResolved(path, seen, &st) == 0;
    // Saved at once, because later calls overwrite errno and this is the answer when the open is
    // skipped below.
    const int missing = existed ? 0 : errno;
    if (existed && S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // With neither right asked for, the descriptor is read-only and still serves queries such as
    // size and time. canRead stays false then, so ReadFile refuses such a handle.
    int oflags = O_CLOEXEC | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
    if (appendOnly) {
        oflags |= O_APPEND;
    }
    // Truncating is a separate step and not O_TRUNC, since open would then empty the file before
    // ShareOpen could refuse it.
    bool doTruncate = false;
    switch (disposition) {
    case CREATE_NEW:
        oflags |= O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        oflags |= O_CREAT;
        doTruncate = true;
        break;
    case OPEN_EXISTING:
        break;
    case OPEN_ALWAYS:
        oflags |= O_CREAT;
        break;
    case TRUNCATE_EXISTING:
        // TRUNCATE_EXISTING demands write access, while CREATE_ALWAYS goes through without it and
        // is truncated by path further down.
        if (!write) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        doTruncate = true;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // Plain reading of an existing file skips Refused, so files outside the writable folders can
    // still be read. OPEN_ALWAYS with read access, for example, is checked only when it would
    // create the file.
    if ((write || doTruncate || ((oflags & O_CREAT) && !existed) ||
         (flags & FILE_FLAG_DELETE_ON_CLOSE)) &&
        Refused(path)) {
        return INVALID_HANDLE_VALUE;
    }
    // A file that was not there is not looked for again unless it is made.
    const bool opens = existed || (oflags & O_CREAT);
    int fd = opens ? open(path.c_str(), oflags, 0666) : -1;
    if (fd < 0) {
        // When open was not called, errno is stale and the reason comes from the earlier stat.
        int e = opens ? errno : missing;
        // Resolving the path found the folder it names the missing file in.
        const bool inFolder =
            !opens && e == ENOENT && seen.known && seen.inFolder && seen.path == path;
        // ErrorFromErrno would give ERROR_ALREADY_EXISTS for EEXIST, but CREATE_NEW reports
        // ERROR_FILE_EXISTS. GetTempFileNameW tests for that code to move on to the next number.
        SetLastError(e == EEXIST  ? ERROR_FILE_EXISTS
                     : inFolder   ? ERROR_FILE_NOT_FOUND
                                  : PathError(e, path));
        return INVALID_HANDLE_VALUE;
    }
    // The share check comes before anything changes the file: a refused
    // open truncates nothing.
    const bool deleteOnClose = flags & FILE_FLAG_DELETE_ON_CLOSE;
    ShareToken share;
    // Delete-on-close counts as asking for delete access too, since Close will unlink the name.
    if (!ShareOpen(fd, AccessOf(access) | (deleteOnClose ? kAccessDelete : 0), shareMode, share)) {
        close(fd);
        return INVALID_HANDLE_VALUE;
    }
    // Without write access the descriptor is read-only and ftruncate would fail on it, so the file
    // is truncated through its path.
    if (doTruncate && (write ? ftruncate(fd, 0) : ::truncate(path.c_str(), 0)) != 0) {
        int e = errno;
        close(fd);
        SetLastError(ErrorFromErrno(e));
        return INVALID_HANDLE_VALUE;
    }
    auto file = std::make_shared<File>();
    file->fd = fd;
    file->canRead = read;
    file->canWrite = write;
    file->deleteOnClose = deleteOnClose;
    file->share = std::move(share);
    // A newly created or emptied file counts as modified, so it gets its time stamp on close even
    // if nothing is written to it.
    file->modified = !existed || doTruncate;
    file->path = path;
    HANDLE h = handles::Insert(FileKind(), file);
    if (!h) {
        return INVALID_HANDLE_VALUE; // the File closes the descriptor
    }
    // A successful open also reports through the last error. CREATE_ALWAYS and OPEN_ALWAYS leave
    // ERROR_ALREADY_EXISTS when the file was there, and otherwise the code is cleared.
    SetLastError((disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) && existed
                     ? ERROR_ALREADY_EXISTS
                     : ERROR_SUCCESS);
    return h;
}

// Case-blind match of a name against a pattern of '*' and '?'.
bool WildMatch(std::u16string_view pat, std::u16string_view name) {
    // starP is the last '*' seen and starN is where the text it covers ends. On a mismatch that
    // '*' takes one more character and matching goes on behind it. With "*b" and "abb", the star
    // first covers "a", the pattern ends one character early, and the star then covers "ab" so
    // that the last b matches.
    size_t p = 0, n = 0, starP = std::u16string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pat.size() && pat[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (p < pat.size() && (pat[p] == u'?' || Upper(pat[p]) == Upper(name[n]))) {
            ++p, ++n;
        } else if (starP != std::u16string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // The name is used up, so only stars may be left over, as they can match nothing. "a*" matches
    // "a", but "a?" does not.
    while (p < pat.size() && pat[p] == u'*') {
        ++p;
    }
    return p == pat.size();
}

// A snapshot of the matching entries. FindFirstFileW reads and sorts them at once and
// FindNextFileW only steps through the list, so files added or removed later do not disturb a
// running search.
struct Search : handles::Object {
    std::vector<WIN32_FIND_DATAW> entries;
    size_t next = 0;
};

// False when the entry cannot be looked up, such as a dangling link or a file deleted since the
// folder was read. The search then leaves it out.
bool FillFindData(const std::string& host, const std::string& name, WIN32_FIND_DATAW& fd) {
    struct stat st;
    if (stat(host.c_str(), &st) != 0) {
        return false;
    }
    fd = WIN32_FIND_DATAW{};
    fd.dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    // POSIX stat data has no creation time, so the modification time stands in for it, as it does
    // in the calls that take a handle.
    fd.ftCreationTime = ToFt(FileTimeOf(st.st_mtim));
    fd.ftLastAccessTime = ToFt(FileTimeOf(st.st_atim));
    fd.ftLastWriteTime = ToFt(FileTimeOf(st.st_mtim));
    if (!S_ISDIR(st.st_mode)) {
        auto size = static_cast<uint64_t>(st.st_size);
        fd.nFileSizeHigh = static_cast<DWORD>(size >> 32);
        fd.nFileSizeLow = static_cast<DWORD>(size);
    }
    std::u16string w = Utf8ToUtf16(name);
    // A longer name is cut to MAX_PATH - 1 units. The structure was zeroed above, so the
    // terminator is still there.
    size_t n = std::min<size_t>(w.size(), MAX_PATH - 1);
    std::copy_n(w.begin(), n, fd.cFileName);
    return true;
}

// Copies a text and its terminator when it fits: the length, else the size
// needed including the terminator.
DWORD CopyOut(const std::u16string& s, DWORD n, LPWSTR buf) {
    // A null buffer or one that is too small gets nothing written, and the last error is not
    // touched. The three characters of "C:\" with n = 3 return 4, the size needed; with n = 4 they
    // are copied and 3 is returned.
    if (!buf || n < s.size() + 1) {
        return static_cast<DWORD>(s.size() + 1);
    }
    std::copy(s.begin(), s.end(), buf);
    buf[s.size()] = 0;
    return static_cast<DWORD>(s.size());
}
DWORD CopyOutA(const std::u16string& s, DWORD n, LPSTR buf) {
    // The length is taken after the conversion, since the number of bytes can differ from the
    // number of UTF-16 units.
    std::string a = WideToAnsi(s);
    if (!buf || n < a.size() + 1) {
        return static_cast<DWORD>(a.size() + 1);
    }
    std::memcpy(buf, a.c_str(), a.size() + 1);
    return static_cast<DWORD>(a.size());
}

// Works on a copy of the override, so the lock is not held while folders are made. create applies
// to the default folder only; an override is returned without being made.
std::u16string TempFolder(bool create) {
    std::u16string over;
    {
        std::lock_guard<std::mutex> g(g_pathLock);
        over = g_tempOverride;
    }
    if (!over.empty()) {
        return over;
    }
    std::u16string def = WindowsDirectory() + u"\\Temp\\";
    if (create) {
        MakeDirectories(ResolvePath(def));
    }
    return def;
}

bool IsDirectory(const std::string& host) {
    struct stat st;
    return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

// Several causes share one Win32 code, so the mapping cannot be reversed. ENOENT is taken as a
// missing file here; use PathError when the path is at hand. Values not listed, such as EIO,
// become ERROR_GEN_FAILURE.
DWORD ErrorFromErrno(int e) {
    switch (e) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EBUSY:
        return ERROR_SHARING_VIOLATION;
    default:
        return ERROR_GEN_FAILURE;
    }
}

// Counts this write and gives back the fault set for it, or a default WriteFault. WriteFile calls
// it after checking its arguments, so a call refused by those checks is not counted.
WriteFault NextWriteFault() {
    std::lock_guard<std::mutex> g(g_faultLock);
    Fault f;
    if (TakeFault(g_writeFaults, ++g_writes, f)) {
        return WriteFault{f.kind, f.value};
    }
    return WriteFault{};
}

// CreateFileW calls this before it looks at the name, so an open that then fails still counts. A
// result of 0 means no fault, so a queued error code of 0 is used up without effect.
DWORD NextOpenFault() {
    std::lock_guard<std::mutex> g(g_faultLock);
    Fault f;
    return TakeFault(g_openFaults, ++g_opens, f) ? f.value : 0;
}

// Writes the clock's time to the file when that clock is not the host's. With the host clock, the
// times the kernel keeps are already the right ones.
void StampFileTime(int fd) {
    if (fd < 0 || ClockIsHost()) {
        return;
    }
    int64_t since1970 = ClockFileTime() - kUnixEpochFt;
    struct timespec ts[2];
    // Splits 100 ns steps into seconds and nanoseconds: 15,000,000 steps give 1 second and
    // 5,000,000 steps, which is 500,000,000 ns. Access and modification time get the same value.
    ts[0].tv_sec = ts[1].tv_sec = static_cast<time_t>(since1970 / 10000000);
    ts[0].tv_nsec = ts[1].tv_nsec = static_cast<long>(since1970 % 10000000) * 100;
    futimens(fd, ts);
}

} // namespace vast::platform

// Counts the write and open faults that have not fired yet.
size_t vast::platform::PendingFileFaults() {
    std::lock_guard<std::mutex> g(g_faultLock);
    return g_writeFaults.size() + g_openFaults.size();
}

namespace vp = vast::platform;

namespace vast::testing {

// n counts from now. After 5 writes, n = 1 hits the 6th, because NextWriteFault raises the counter
// before it compares. n = 0 names a call already made and does not fire.
void ShortenNthWrite(DWORD bytes, unsigned n) {
    std::lock_guard<std::mutex> g(vp::g_faultLock);
    vp::g_writeFaults.push_back({vp::g_writes + n, vp::WriteFault::kShort, bytes});
}
void FailNthWrite(DWORD error, unsigned n) {
    std::lock_guard<std::mutex> g(vp::g_faultLock);
    vp::g_writeFaults.push_back({vp::g_writes + n, vp::WriteFault::kFail, error});
}
// The kind only fills the field here, since NextOpenFault reads just the value.
void FailNthOpen(DWORD error, unsigned n) {
    std::lock_guard<std::mutex> g(vp::g_faultLock);
    vp::g_openFaults.push_back({vp::g_opens + n, vp::WriteFault::kFail, error});
}
// Only the queues are emptied; the counters run on, so faults added afterwards are still placed
// correctly.
void ClearFileFaults() {
    std::lock_guard<std::mutex> g(vp::g_faultLock);
    vp::g_writeFaults.clear();
    vp::g_openFaults.clear();
}
// Adds a closing separator, as callers of GetTempPathW append file names directly to the result.
// An empty folder stays empty, which brings back the default.
void SetTempPath(std::u16string_view windowsFolder) {
    std::u16string f(windowsFolder);
    if (!f.empty() && !vp::IsSep(f.back())) {
        f += u'\\';
    }
    std::lock_guard<std::mutex> g(vp::g_pathLock);
    vp::g_tempOverride = f;
}

} // namespace vast::testing

// --- files --------------------------------------------------------------------

HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE) {
    // An injected failure returns before the path is resolved, so nothing on disk is touched.
    if (DWORD e = vp::NextOpenFault()) {
        SetLastError(e);
        return INVALID_HANDLE_VALUE;
    }
    return vp::OpenFile(lpFileName, dwDesiredAccess, dwShareMode, dwCreationDisposition,
                        dwFlagsAndAttributes);
}

HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES sa, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
    // A null name becomes an empty one, which CreateFileW refuses with ERROR_PATH_NOT_FOUND.
    std::u16string name = vp::AnsiToWide(lpFileName ? lpFileName : "");
    return CreateFileW(name.c_str(), dwDesiredAccess, dwShareMode, sa, dwCreationDisposition,
                       dwFlagsAndAttributes, hTemplateFile);
}

// Keeps reading until n bytes have arrived or the file ends, since a single read may return less.
// Reaching the end is a success with a smaller count, and 0 bytes at the very end. Overlapped
// requests are refused as a bad parameter.
BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD n, LPDWORD lpRead, LPOVERLAPPED ov) {
    if (lpRead) {
        *lpRead = 0;
    }
    auto f = vp::FindFile(hFile);
    if (!f) {
        return FALSE;
    }
    if (ov || (!lpBuffer && n)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!f->canRead) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    DWORD done = 0;
    while (done < n) {
        ssize_t r = read(f->fd, static_cast<char*>(lpBuffer) + done, n - done);
        // A signal interrupted the call before it moved any bytes, so it is simply made again.
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r < 0) {
            SetLastError(vp::ErrorFromErrno(errno));
            // Bytes that arrived before the error are still reported, as the file pointer has
            // moved past them.
            if (lpRead) {
                *lpRead = done;
            }
            return FALSE;
        }
        if (r == 0) {
            break;
        }
        done += static_cast<DWORD>(r);
    }
    if (lpRead) {
        *lpRead = done;
    }
    return TRUE;
}

// Only a call that passes the handle, argument and access checks can use up an injected fault. The
// count in lpWritten starts at 0 and is also set when a write fails halfway.
BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD n, LPDWORD lpWritten, LPOVERLAPPED ov) {
    if (lpWritten) {
        *lpWritten = 0;
    }
    auto f = vp::FindFile(hFile);
    if (!f) {
        return FALSE;
    }
    if (ov || (!lpBuffer && n)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!f->canWrite) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    vp::WriteFault fault = vp::NextWriteFault();
    if (fault.kind == vp::WriteFault::kFail) {
        // A simulated full disk is noted with ENOSPC, the same errno that a write to a full device
        // gives.
        if (fault.value == ERROR_DISK_FULL || fault.value == ERROR_HANDLE_DISK_FULL) {
            vast::NoteWriteFailure(f->path, ENOSPC);
        }
        SetLastError(fault.value);
        return FALSE;
    }
    // A shortened write still succeeds: with n = 100 and a limit of 10, it writes 10 bytes and
    // returns TRUE, and the caller has to compare the count. A limit above n changes nothing.
    DWORD want = fault.kind == vp::WriteFault::kShort ? std::min(n, fault.value) : n;
    DWORD done = 0;
    while (done < want) {
        ssize_t r = write(f->fd, static_cast<const char*>(lpBuffer) + done, want - done);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            // A write that takes nothing has found the device full.
            const int e = r < 0 ? errno : ENOSPC;
            vast::NoteWriteFailure(f->path, e);
            SetLastError(vp::ErrorFromErrno(e));
            if (lpWritten) {
                *lpWritten = done;
            }
            // Bytes that got into the file before the failure still call for a time stamp on
            // close.
            f->modified = f->modified || done > 0;
            return FALSE;
        }
        done += static_cast<DWORD>(r);
    }
    f->modified = f->modified || done > 0;
    if (lpWritten) {
        *lpWritten = done;
    }
    return TRUE;
}

namespace {
// Moves the file pointer; false with the last error set.
bool Seek(HANDLE hFile, int64_t distance, DWORD method, int64_t& pos) {
    auto f = vp::FindFile(hFile);
    if (!f) {
        return false;
    }
    int whence = method == FILE_BEGIN     ? SEEK_SET
                 : method == FILE_CURRENT ? SEEK_CUR
                 : method == FILE_END     ? SEEK_END
                                          : -1;
    if (whence < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // Reduces the three methods to a starting offset, which is 0, the current position or the file
    // size. The final seek can then be absolute.
    off_t base = whence == SEEK_SET ? 0 : lseek(f->fd, 0, whence);
    if (base < 0) {
        SetLastError(vp::ErrorFromErrno(errno));
        return false;
    }
    // Checked before adding. From base 10, a distance of -10 lands on 0 and -11 is refused. The
    // second test keeps the sum from overflowing.
    if ((distance < 0 && -distance > base) || distance > INT64_MAX - base) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return false;
    }
    off_t r = lseek(f->fd, base + distance, SEEK_SET);
    if (r < 0) {
        SetLastError(vp::ErrorFromErrno(errno));
        return false;
    }
    pos = r;
    return true;
}
} // namespace

DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                            DWORD dwMoveMethod) {
    int64_t distance = lDistanceToMove;
    if (lpDistanceToMoveHigh) {
        // With a high part, the two halves form one signed 64-bit distance and the low half must
        // not be sign-extended. A high part of -1 with a low part of -10 gives -10.
        distance = static_cast<int64_t>((static_cast<uint64_t>(*lpDistanceToMoveHigh) << 32) |
                                        static_cast<DWORD>(lDistanceToMove));
    }
    if (!lpDistanceToMoveHigh) {
        // The new position must fit the 32-bit answer; check before moving.
        auto f = vp::FindFile(hFile);
        if (!f) {
            return INVALID_SET_FILE_POINTER;
        }
        off_t cur = dwMoveMethod == FILE_END       ? lseek(f->fd, 0, SEEK_END)
                    : dwMoveMethod == FILE_CURRENT ? lseek(f->fd, 0, SEEK_CUR)
                                                   : 0;
        // 0xFFFFFFFF is also the failure value, so it is refused along with larger positions, and
        // 0xFFFFFFFE is the highest one allowed. An unknown method gets past this test and is
        // turned down by Seek.
        if (cur >= 0 && cur + distance >= 0xFFFFFFFFLL) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_SET_FILE_POINTER;
        }
    }
    int64_t pos;
    if (!Seek(hFile, distance, dwMoveMethod, pos)) {
        return INVALID_SET_FILE_POINTER;
    }
    if (lpDistanceToMoveHigh) {
        *lpDistanceToMoveHigh = static_cast<LONG>(pos >> 32);
    }
    // This happens only when a high part is in use, for example at position 0x1FFFFFFFF.
    if (static_cast<DWORD>(pos) == INVALID_SET_FILE_POINTER) {
        SetLastError(NO_ERROR); // tells a valid position from a failure
    }
    return static_cast<DWORD>(pos);
}

BOOL WINAPI SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove,
                             PLARGE_INTEGER lpNewFilePointer, DWORD dwMoveMethod) {
    int64_t pos;
    if (!Seek(hFile, liDistanceToMove.QuadPart, dwMoveMethod, pos)) {
        return FALSE;
    }
    if (lpNewFilePointer) {
        lpNewFilePointer->QuadPart = pos;
    }
    return TRUE;
}

// Cuts or extends the file to the current file pointer. An extended part reads as zeros, and the
// pointer itself stays where it is.
BOOL WINAPI SetEndOfFile(HANDLE hFile) {
    auto f = vp::FindFile(hFile);
    if (!f) {
        return FALSE;
    }
    if (!f->canWrite) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    off_t pos = lseek(f->fd, 0, SEEK_CUR);
    if (pos < 0 || ftruncate(f->fd, pos) != 0) {
        SetLastError(vp::ErrorFromErrno(errno));
        return FALSE;
    }
    f->modified = true;
    return TRUE;
}

DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
    auto f = vp::FindFile(hFile);
    struct stat st;
    if (!f) {
        return INVALID_FILE_SIZE;
    }
    if (fstat(f->fd, &st) != 0) {
        SetLastError(vp::ErrorFromErrno(errno));
        return INVALID_FILE_SIZE;
    }
    auto size = static_cast<uint64_t>(st.st_size);
    if (lpFileSizeHigh) {
        *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
    }
    // A size such as 0x1FFFFFFFF has a low half equal to the failure value. Clearing the last
    // error lets the caller tell the two apart.
    if (static_cast<DWORD>(size) == INVALID_FILE_SIZE) {
        SetLastError(NO_ERROR);
    }
    return static_cast<DWORD>(size);
}

BOOL WINAPI GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize) {
    auto f = vp::FindFile(hFile);
    struct stat st;
    if (!f) {
        return FALSE;
    }
    // The null test comes first, so fstat is not called for it and errno is used only when fstat
    // has failed.
    if (!lpFileSize || fstat(f->fd, &st) != 0) {
        SetLastError(lpFileSize ? vp::ErrorFromErrno(errno) : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    lpFileSize->QuadPart = st.st_size;
    return TRUE;
}

// The three output pointers may be null independently. The times are those on the host now; a
// modified file gets its stamped time only when the handle is closed.
BOOL WINAPI GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime,
                        LPFILETIME lpLastWriteTime) {
    auto f = vp::FindFile(hFile);
    struct stat st;
    if (!f) {
        return FALSE;
    }
    if (fstat(f->fd, &st) != 0) {
        SetLastError(vp::ErrorFromErrno(errno));
        return FALSE;
    }
    if (lpCreationTime) {
        *lpCreationTime = vp::ToFt(vp::FileTimeOf(st.st_mtim));
    }
    if (lpLastAccessTime) {
        *lpLastAccessTime = vp::ToFt(vp::FileTimeOf(st.st_atim));
    }
    if (lpLastWriteTime) {
        *lpLastWriteTime = vp::ToFt(vp::FileTimeOf(st.st_mtim));
    }
    return TRUE;
}

BOOL WINAPI GetFileInformationByHandle(HANDLE hFile,
                                       LPBY_HANDLE_FILE_INFORMATION lpFileInformation) {
    auto f = vp::FindFile(hFile);
    if (!f) {
        return FALSE;
    }
    struct stat st;
    if (!lpFileInformation || fstat(f->fd, &st) != 0) {
        SetLastError(lpFileInformation ? vp::ErrorFromErrno(errno) : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    BY_HANDLE_FILE_INFORMATION& info = *lpFileInformation;
    info = {};
    // Looks at the owner's write bit alone, whereas GetFileAttributesW asks whether this process
    // may write. The two can answer differently for the same file.
    info.dwFileAttributes = S_ISDIR(st.st_mode)          ? FILE_ATTRIBUTE_DIRECTORY
                            : (st.st_mode & S_IWUSR) != 0 ? FILE_ATTRIBUTE_NORMAL
                                                          : FILE_ATTRIBUTE_READONLY;
    info.ftCreationTime = vp::ToFt(vp::FileTimeOf(st.st_mtim));
    info.ftLastAccessTime = vp::ToFt(vp::FileTimeOf(st.st_atim));
    info.ftLastWriteTime = vp::ToFt(vp::FileTimeOf(st.st_mtim));
    auto device = static_cast<uint64_t>(st.st_dev);
    auto inode = static_cast<uint64_t>(st.st_ino);
    // Folds the 64-bit device number into 32 bits by combining its halves, so 0x0000000100000002
    // gives 3. Together with the inode in the file index below, it lets callers compare two
    // handles for the same file.
    info.dwVolumeSerialNumber = static_cast<DWORD>(device ^ (device >> 32));
    info.nFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(st.st_size) >> 32);
    info.nFileSizeLow = static_cast<DWORD>(st.st_size);
    info.nNumberOfLinks = static_cast<DWORD>(st.st_nlink);
    info.nFileIndexHigh = static_cast<DWORD>(inode >> 32);
    info.nFileIndexLow = static_cast<DWORD>(inode);
    return TRUE;
}

BOOL WINAPI FlushFileBuffers(HANDLE hFile) {
    auto f = vp::FindFile(hFile);
    if (!f) {
        return FALSE;
    }
    if (fsync(f->fd) != 0) {
        SetLastError(vp::ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

// --- names --------------------------------------------------------------------------

BOOL WINAPI DeleteFileW(LPCWSTR lpFileName) {
    if (!lpFileName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    std::string path = vp::ResolvePath(lpFileName);
    // Folders are turned down here because this call removes files only; RemoveDirectoryW is the
    // one for folders.
    if (vp::IsDirectory(path) || vp::Refused(path)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // The lambda sets the last error before it returns false, and the answer of WithDeleteAccess
    // becomes the answer of this call.
    return vp::WithDeleteAccess({path}, [&] {
        if (unlink(path.c_str()) != 0) {
            SetLastError(vp::PathError(errno, path));
            return false;
        }
        return true;
    });
}

BOOL WINAPI DeleteFileA(LPCSTR lpFileName) {
    if (!lpFileName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    std::u16string name = vp::AnsiToWide(lpFileName);
    return DeleteFileW(name.c_str());
}

namespace {
// Copies a file as CopyFileW does: the source is open for reading (shared for
// reading) and the target for writing (shared with no one) before anything is
// written, so copying a file onto itself, under any spelling, is a sharing
// violation instead of a truncated file.
bool CopyContents(const std::string& from, const std::string& to, bool failIfExists) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        SetLastError(vp::PathError(errno, from));
        return false;
    }
    struct stat st;
    fstat(in, &st);
    vp::ShareToken inShare, outShare;
    if (S_ISDIR(st.st_mode)) {
        close(in);
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    if (!vp::ShareOpen(in, vp::kAccessRead, FILE_SHARE_READ, inShare)) {
        close(in);
        return false;
    }
    // O_TRUNC is left out on purpose, since the target may be the source and ShareOpen has to
    // refuse that first. A new file gets the source's permission bits, less the umask.
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : 0),
                   st.st_mode & 0777);
    if (out < 0) {
        // Kept before the clean-up, because close may change errno.
        int e = errno;
        inShare.reset();
        close(in);
        SetLastError(e == EEXIST ? ERROR_FILE_EXISTS : vp::PathError(e, to));
        return false;
    }
    if (!vp::ShareOpen(out, vp::kAccessWrite, 0, outShare)) {
        inShare.reset();
        close(out);
        close(in);
        return false;
    }
    char buf[65536];
    // Emptied only now that both share checks have passed.
    bool ok = ftruncate(out, 0) == 0;
    while (ok) {
        ssize_t r = read(in, buf, sizeof buf);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        // 0 is the end of the source and counts as success; a negative value is a read error.
        if (r <= 0) {
            ok = r == 0;
            break;
        }
        // A write may take only part of the block, so the loop goes on from what was accepted. A
        // write that takes nothing ends it as a failure, which keeps it from spinning.
        for (ssize_t done = 0; ok && done < r;) {
            ssize_t w = write(out, buf + done, static_cast<size_t>(r - done));
            if (w < 0 && errno == EINTR) {
                continue;
            }
            ok = w > 0;
            done += w > 0 ? w : 0;
        }
    }
    // Holds the error of the loop, since releasing the shares and closing can overwrite errno.
    int e = errno;
    inShare.reset();
    outShare.reset();
    close(in);
    // Some file systems report a failed write only at close, so the copy counts as good after this
    // step and not before.
    if (close(out) != 0 && ok) {
        ok = false;
        e = errno;
    }
    if (!ok) {
        unlink(to.c_str()); // never leave a half copy behind
        // If errno is 0 in spite of the failure, EIO takes its place, so the caller sees
        // ERROR_GEN_FAILURE and not ERROR_SUCCESS.
        SetLastError(vp::ErrorFromErrno(e ? e : EIO));
    }
    return ok;
}

// The host path of a Windows path whose last component stays as written
// (the folders are matched without regard to case).
std::string AsWritten(LPCWSTR windowsPath) {
    std::u16string full = vp::FullPath(windowsPath);
    size_t cut = full.find_last_of(u"\\/");
    // A path that ends in a separator has no last component to preserve, so it is resolved in the
    // usual way.
    if (cut == std::u16string::npos || cut + 1 >= full.size()) {
        return vp::ResolvePath(full);
    }
    std::string folder = vp::ResolvePath(full.substr(0, cut + 1));
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return folder + "/" + vast::Utf16ToUtf8(full.substr(cut + 1));
}
} // namespace

// Tries a rename first. It copies and then deletes only when the rename fails because the two
// names are on different devices, the flags allow a copy and the source is not a folder.
BOOL WINAPI MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags) {
    if (!lpExistingFileName || !lpNewFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string from = vp::ResolvePath(lpExistingFileName);
    std::string to = vp::ResolvePath(lpNewFileName);
    // A move takes the old name away as well as making the new one.
    if (vp::Refused(from) || vp::Refused(to)) {
        return FALSE;
    }
    struct stat st;
    // lstat looks at a link itself and not at what it points to, which matches rename: that moves
    // the link.
    if (lstat(from.c_str(), &st) != 0) {
        SetLastError(vp::PathError(errno, from));
        return FALSE;
    }
    struct stat tst;
    if (lstat(to.c_str(), &tst) == 0) {
        if (tst.st_dev == st.st_dev && tst.st_ino == st.st_ino) {
            // The same file under another spelling: a change of case renames.
            to = AsWritten(lpNewFileName);
            // The spelling is the same as well, so there is nothing to rename.
            if (to == from) {
                return TRUE;
            }
            // Only the source needs delete access here, as no second file is being replaced.
            return vp::WithDeleteAccess({from}, [&] {
                if (rename(from.c_str(), to.c_str()) != 0) {
                    SetLastError(vp::PathError(errno, to));
                    return false;
                }
                return true;
            });
        }
        // Another file at the target is replaced only with MOVEFILE_REPLACE_EXISTING, and a folder
        // is not replaced at all. A folder gives ERROR_ACCESS_DENIED with that flag and
        // ERROR_ALREADY_EXISTS without it.
        if (!(dwFlags & MOVEFILE_REPLACE_EXISTING) || S_ISDIR(tst.st_mode)) {
            SetLastError(S_ISDIR(tst.st_mode) && (dwFlags & MOVEFILE_REPLACE_EXISTING)
                             ? ERROR_ACCESS_DENIED
                             : ERROR_ALREADY_EXISTS);
            return FALSE;
        }
    }
    // Moving a file deletes its old name, and replacing one deletes the other.
    bool crossDevice = false;
    // crossDevice is set inside the lambda. If WithDeleteAccess refuses before running it, the
    // flag stays false and no copy is tried.
    bool moved = vp::WithDeleteAccess({from, to}, [&] {
        if (rename(from.c_str(), to.c_str()) == 0) {
            return true;
        }
        crossDevice = errno == EXDEV && (dwFlags & MOVEFILE_COPY_ALLOWED) && !S_ISDIR(st.st_mode);
        SetLastError(errno == EXDEV ? ERROR_NOT_SAME_DEVICE : vp::PathError(errno, to));
        return false;
    });
    if (moved || !crossDevice) {
        return moved;
    }
    // The copy may overwrite, because whether the target can be replaced was settled above.
    if (!CopyContents(from, to, false)) {
        return FALSE;
    }
    // The source is removed only once the copy has been written and closed, so a failure before
    // this point leaves it in place.
    if (vp::WithDeleteAccess({from}, [&] {
            if (unlink(from.c_str()) != 0) {
                SetLastError(vp::ErrorFromErrno(errno));
                return false;
            }
            return true;
        })) {
        return TRUE;
    }
    unlink(to.c_str()); // the source stays, so no second copy either
    return FALSE;
}

BOOL WINAPI MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName) {
    // Without MOVEFILE_REPLACE_EXISTING, a different file at the target makes the move fail.
    return MoveFileExW(lpExistingFileName, lpNewFileName, MOVEFILE_COPY_ALLOWED);
}

BOOL WINAPI CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists) {
    if (!lpExistingFileName || !lpNewFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string from = vp::ResolvePath(lpExistingFileName);
    std::string to = vp::ResolvePath(lpNewFileName);
    // Only the target is checked, since the source is just read and may lie in a folder that is
    // not writable.
    if (vp::Refused(to)) {
        return FALSE;
    }
    return CopyContents(from, to, bFailIfExists);
}

BOOL WINAPI CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES) {
    if (!lpPathName || !*lpPathName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    std::string path = vp::ResolvePath(lpPathName);
    // Drops closing slashes so that the checks and mkdir work on the folder's own name; a lone "/"
    // is kept.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    struct stat st;
    // Refused is asked only when the path cannot be found. An existing folder outside the writable
    // area goes on to mkdir and gives ERROR_ALREADY_EXISTS.
    if (stat(path.c_str(), &st) != 0 && vp::Refused(path)) {
        return FALSE;
    }
    if (mkdir(path.c_str(), 0777) != 0) {
        int e = errno;
        // For mkdir, ENOENT means that a parent folder is missing, hence the path error and not
        // ERROR_FILE_NOT_FOUND.
        SetLastError(e == EEXIST   ? ERROR_ALREADY_EXISTS
                     : e == ENOENT ? ERROR_PATH_NOT_FOUND
                                   : vp::ErrorFromErrno(e));
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES sa) {
    std::u16string name = vp::AnsiToWide(lpPathName ? lpPathName : "");
    return CreateDirectoryW(name.c_str(), sa);
}

BOOL WINAPI RemoveDirectoryW(LPCWSTR lpPathName) {
    if (!lpPathName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    std::string path = vp::ResolvePath(lpPathName);
    if (vp::Refused(path)) {
        return FALSE;
    }
    if (rmdir(path.c_str()) != 0) {
        int e = errno;
        // rmdir gives ENOTDIR for a plain file, which ErrorFromErrno would report as a missing
        // path. A folder with entries in it comes out as ERROR_DIR_NOT_EMPTY.
        SetLastError(e == ENOTDIR ? ERROR_DIRECTORY : vp::PathError(e, path));
        return FALSE;
    }
    return TRUE;
}

DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName) {
    if (!lpFileName || !*lpFileName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    vp::HostFileState seen;
    std::string path = vp::ResolvePath(lpFileName, seen);
    struct stat st;
    if (vp::StatResolved(path, seen, &st) != 0) {
        SetLastError(vp::PathError(errno, path));
        return INVALID_FILE_ATTRIBUTES;
    }
    if (S_ISDIR(st.st_mode)) {
        return FILE_ATTRIBUTE_DIRECTORY;
    }
    // access takes the process's user and the mount into account, so a file on a read-only mount
    // shows as read-only whatever its mode bits say.
    return access(path.c_str(), W_OK) == 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName) {
    std::u16string name = vp::AnsiToWide(lpFileName ? lpFileName : "");
    return GetFileAttributesW(name.c_str());
}

// --- searches ------------------------------------------------------------------------

HANDLE WINAPI FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData) {
    if (!lpFileName || !*lpFileName || !lpFindFileData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::u16string full = vp::FullPath(lpFileName);
    size_t cut = full.find_last_of(u"\\/");
    std::u16string folder = full.substr(0, cut + 1);
    std::u16string pattern = full.substr(cut + 1);
    if (pattern.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // On Windows "*.*" stands for all names, including those without a dot, which WildMatch would
    // otherwise leave out.
    if (pattern == u"*.*") {
        // GCC 12 warns of an overlap here that cannot happen (its bug 105329, a
        // short literal copied into a string).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
        pattern = u"*";
#pragma GCC diagnostic pop
    }
    std::string hostFolder = vp::ResolvePath(folder);
    while (hostFolder.size() > 1 && hostFolder.back() == '/') {
        hostFolder.pop_back();
    }
    DIR* d = opendir(hostFolder.c_str());
    if (!d) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // A drive's root has no "." and ".." entries.
    bool driveRoot = folder.size() == 3 && folder[1] == u':';
    std::vector<std::pair<std::u16string, std::string>> names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if ((n == "." || n == "..") && driveRoot) {
            continue;
        }
        std::u16string w = vast::Utf8ToUtf16(n);
        if (vp::WildMatch(pattern, w)) {
            // readdir gives names in no set order. Sorting by the upper-case form makes the result
            // repeatable and blind to case, and the host name decides between equal keys.
            std::u16string key = w;
            std::transform(key.begin(), key.end(), key.begin(), vp::Upper);
            names.emplace_back(key, n);
        }
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    auto search = std::make_shared<vp::Search>();
    for (auto& [key, n] : names) {
        WIN32_FIND_DATAW fd;
        if (vp::FillFindData(hostFolder + "/" + n, n, fd)) {
            search->entries.push_back(fd);
        }
    }
    // Reached when nothing matched, and also when the matching names could no longer be looked up.
    if (search->entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    *lpFindFileData = search->entries[0];
    // The first entry has just been handed out, so FindNextFileW carries on with the second.
    search->next = 1;
    HANDLE h = vast::handles::Insert(vp::FindKind(), search);
    // Insert signals failure with null, but callers of this function test for
    // INVALID_HANDLE_VALUE.
    return h ? h : INVALID_HANDLE_VALUE;
}

BOOL WINAPI FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData) {
    auto s = vast::handles::Get<vp::Search>(hFindFile, vp::FindKind());
    if (!s) {
        return FALSE;
    }
    // next stays at the end, so further calls keep giving ERROR_NO_MORE_FILES.
    if (s->next >= s->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *lpFindFileData = s->entries[s->next++];
    return TRUE;
}

BOOL WINAPI FindClose(HANDLE hFindFile) {
    return vast::handles::Close(hFindFile, vp::FindKind());
}

// --- temp names and the current directory ---------------------------------------------

DWORD WINAPI GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer) {
    // Passing true has the default folder made on request, so callers can go on to put files in
    // it.
    return vp::CopyOut(vp::TempFolder(true), nBufferLength, lpBuffer);
}

DWORD WINAPI GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer) {
    return vp::CopyOutA(vp::TempFolder(true), nBufferLength, lpBuffer);
}

// Works in two ways. A non-zero uUnique only builds a name and does not look at the disk; zero
// searches for a free number and creates the file, which reserves the name.
UINT WINAPI GetTempFileNameW(LPCWSTR lpPathName, LPCWSTR lpPrefixString, UINT uUnique,
                             LPWSTR lpTempFileName) {
    if (!lpPathName || !lpTempFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string base = lpPathName;
    if (!base.empty() && !vp::IsSep(base.back())) {
        base += u'\\';
    }
    if (lpPrefixString) {
        // At most three characters of the prefix are used, and a shorter one ends at its
        // terminator.
        for (int i = 0; i < 3 && lpPrefixString[i]; ++i) {
            base += lpPrefixString[i];
        }
    }
    // Writes the number as four hex digits: prefix "abc" and number 0x1A give abc001A.TMP.
    auto nameOf = [&](UINT number) {
        static const char16_t kHex[] = u"0123456789ABCDEF";
        std::u16string n = base;
        for (int shift = 12; shift >= 0; shift -= 4) {
            n += kHex[(number >> shift) & 0xF];
        }
        return n + u".TMP";
    };
    auto give = [&](const std::u16string& n) {
        // The caller's buffer must hold MAX_PATH units, and one of them is needed for the
        // terminator.
        if (n.size() >= MAX_PATH) {
            SetLastError(ERROR_BUFFER_OVERFLOW);
            return false;
        }
        std::copy(n.begin(), n.end(), lpTempFileName);
        lpTempFileName[n.size()] = 0;
        return true;
    };
    if (uUnique != 0) {
        // Only the low 16 bits go into the name, while the full value is returned. 0x12345 puts
        // 2345 in the name.
        return give(nameOf(uUnique & 0xFFFF)) ? uUnique : 0;
    }
    if (!vp::IsDirectory(vp::ResolvePath(lpPathName))) {
        SetLastError(ERROR_DIRECTORY);
        return 0;
    }
    // The length does not depend on the number, so one check covers the whole loop. It also means
    // that give cannot fail after a file has been created.
    if (nameOf(1).size() >= MAX_PATH) {
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return 0;
    }
    UINT start = static_cast<UINT>(GetTickCount() & 0xFFFF);
    for (UINT i = 0; i < 0xFFFF; ++i) {
        // With start = 0xFFFE the first number is 0xFFFF and the next is 1. The 0xFFFF rounds of
        // the loop try each number once.
        UINT number = (start + i) % 0xFFFF + 1; // 1..0xFFFF, never 0
        std::u16string n = nameOf(number);
        // CREATE_NEW tests for the name and takes it in one step, so two callers cannot end up
        // with the same file. Calling OpenFile directly keeps these tries out of the count for
        // injected open faults.
        HANDLE h = vp::OpenFile(n.c_str(), GENERIC_WRITE, 0, CREATE_NEW, 0);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            give(n);
            SetLastError(ERROR_SUCCESS);
            return number;
        }
        DWORD e = GetLastError();
        // A folder with the same name gives ERROR_ACCESS_DENIED, so that number is passed over
        // too. Other errors end the search with the code left in place.
        if (e != ERROR_FILE_EXISTS && e != ERROR_ACCESS_DENIED) {
            return 0;
        }
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

UINT WINAPI GetTempFileNameA(LPCSTR lpPathName, LPCSTR lpPrefixString, UINT uUnique,
                             LPSTR lpTempFileName) {
    if (!lpPathName || !lpTempFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string path = vp::AnsiToWide(lpPathName);
    std::u16string prefix = vp::AnsiToWide(lpPrefixString ? lpPrefixString : "");
    WCHAR out[MAX_PATH];
    UINT r = GetTempFileNameW(path.c_str(), prefix.c_str(), uUnique, out);
    if (r) {
        std::string a = vp::WideToAnsi(out);
        // Measured again after the conversion, because the byte count can exceed the number of
        // wide units.
        if (a.size() >= MAX_PATH) {
            SetLastError(ERROR_BUFFER_OVERFLOW);
            return 0;
        }
        std::memcpy(lpTempFileName, a.c_str(), a.size() + 1);
    }
    return r;
}

DWORD WINAPI GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer) {
    return vp::CopyOut(vp::CurrentDirectory(), nBufferLength, lpBuffer);
}

BOOL WINAPI SetCurrentDirectoryW(LPCWSTR lpPathName) {
    if (!lpPathName || !*lpPathName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::u16string full = vp::FullPath(lpPathName);
    std::string host = vp::ResolvePath(full);
    struct stat st;
    if (stat(host.c_str(), &st) != 0) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    if (!S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return FALSE;
    }
    // Drops a closing separator, except from a root such as C:\, whose three characters include
    // one it needs.
    if (full.size() > 3 && vp::IsSep(full.back())) {
        full.pop_back();
    }
    vp::SetCurrentDirectoryPath(full);
    return TRUE;
}

DWORD WINAPI GetShortPathNameW(LPCWSTR lpszLongPath, LPWSTR lpszShortPath, DWORD cchBuffer) {
    if (!lpszLongPath || !*lpszLongPath) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string path = vp::ResolvePath(lpszLongPath);
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        SetLastError(vp::PathError(errno, path));
        return 0;
    }
    // No short form is made up: a path that exists comes back just as the caller wrote it.
    return vp::CopyOut(lpszLongPath, cchBuffer, lpszShortPath);
}

DWORD WINAPI GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer,
                              LPWSTR* lpFilePart) {
    if (!lpFileName || !*lpFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string full = vp::FullPath(lpFileName);
    DWORD r = vp::CopyOut(full, nBufferLength, lpBuffer);
    if (lpFilePart) {
        *lpFilePart = nullptr;
        // For C:\a\b.txt the last separator is at index 4, so the file part starts at index 5. A
        // path that ends in a separator has no file part and leaves null.
        if (r < nBufferLength && !full.empty() && !vp::IsSep(full.back())) {
            *lpFilePart = lpBuffer + full.find_last_of(u"\\/") + 1;
        }
    }
    return r;
}

// --- file mappings
namespace vast::platform {
namespace {

struct Mapping : handles::Object {
    int fd = -1; // a duplicate, so the file handle may be closed first
    bool writable = false;
    // The span that views may cover, fixed when the mapping is made. MapViewOfFile checks offset
    // and length against it.
    uint64_t size = 0;
    ShareToken share; // the file's open lasts while a mapping or view does
    ~Mapping() override {
        share.reset(); // while the descriptor still holds the inode
        if (fd >= 0) {
            close(fd);
        }
    }
};

handles::Kind MappingKind() {
    static const handles::Kind k = handles::RegisterKind("file mapping", handles::kKernelObject);
    return k;
}

// Kept for each mapped range because UnmapViewOfFile is given only the base address, while munmap
// also needs the length.
struct View {
    const void* base;
    size_t length;
    ShareToken share;
};
// Guards g_views.
std::mutex g_viewLock;
std::vector<View> g_views;

} // namespace
} // namespace vast::platform

HANDLE WINAPI CreateFileMappingW(HANDLE hFile, void* /*lpAttributes*/, DWORD flProtect,
                                 DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow, LPCWSTR lpName) {
    auto file = vp::FindFile(hFile);
    if (!file || lpName) { // named (shared) mappings are not needed by the driver
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // The low byte holds the page protection; the section flags above it are ignored.
    const bool writable = (flProtect & 0xFF) == PAGE_READWRITE;
    // Read access is required even for a writable mapping, because mmap needs a descriptor that is
    // open for reading.
    if ((!writable && (flProtect & 0xFF) != PAGE_READONLY) || !file->canRead ||
        (writable && !file->canWrite)) {
        // A supported protection that the handle's rights do not cover is denied access, while any
        // other protection is a bad parameter.
        SetLastError(writable || (flProtect & 0xFF) == PAGE_READONLY ? ERROR_ACCESS_DENIED
                                                                     : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    struct stat st;
    if (fstat(file->fd, &st) != 0) {
        SetLastError(vp::ErrorFromErrno(errno));
        return nullptr;
    }
    uint64_t size = (uint64_t(dwMaximumSizeHigh) << 32) | dwMaximumSizeLow;
    // A size of 0 asks for the whole file as it is now. If that is empty too, there is nothing to
    // map and the call fails.
    if (size == 0) {
        size = static_cast<uint64_t>(st.st_size);
    }
    if (size == 0) {
        SetLastError(ERROR_FILE_INVALID);
        return nullptr;
    }
    // The file has to be grown here, since touching a mapped page that lies wholly beyond its end
    // raises SIGBUS. That changes the file, so a read-only mapping is refused.
    if (size > static_cast<uint64_t>(st.st_size)) {
        if (!writable) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        if (ftruncate(file->fd, static_cast<off_t>(size)) != 0) {
            SetLastError(ERROR_DISK_FULL);
            return nullptr;
        }
    }
    auto m = std::make_shared<vp::Mapping>();
    m->fd = dup(file->fd);
    if (m->fd < 0) {
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return nullptr;
    }
    m->writable = writable;
    m->size = size;
    // A copy of the token, so closing the file handle does not end the open in the share table
    // while this mapping exists.
    m->share = file->share;
    return vast::handles::Insert(vp::MappingKind(), m);
}

LPVOID WINAPI MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess,
                            DWORD dwFileOffsetHigh, DWORD dwFileOffsetLow,
                            SIZE_T dwNumberOfBytesToMap) {
    auto m = vast::handles::Get<vp::Mapping>(hFileMappingObject, vp::MappingKind());
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const bool write = (dwDesiredAccess & FILE_MAP_WRITE) != 0;
    if (write && !m->writable) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    const uint64_t offset = (uint64_t(dwFileOffsetHigh) << 32) | dwFileOffsetLow;
    // The tests run from left to right, so the offset is known to be below the size before it is
    // subtracted and the result cannot wrap. Offsets must be multiples of 65536. In a mapping of
    // 100000 bytes, offset 65536 leaves at most 34464 to map.
    if (offset >= m->size || offset % 65536 != 0 || dwNumberOfBytesToMap > m->size - offset) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A length of 0 maps everything from the offset to the end of the mapping.
    const size_t length = dwNumberOfBytesToMap ? dwNumberOfBytesToMap : size_t(m->size - offset);
    // MAP_SHARED makes changes reach the file and other views of it. The mapped range stays valid
    // after the descriptor is closed, so a view can outlive its mapping handle.
    void* p = mmap(nullptr, length, write ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, m->fd,
                   static_cast<off_t>(offset));
    if (p == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(vp::g_viewLock);
    // The view takes its own copy of the share token, so the file still counts as open after the
    // mapping handle has gone.
    vp::g_views.push_back(vp::View{p, length, m->share});
    return p;
}

BOOL WINAPI UnmapViewOfFile(LPCVOID lpBaseAddress) {
    vp::ShareToken share; // released outside the view lock
    // Locals are destroyed in reverse order, so the mutex is freed first and the token, declared
    // above it, is released afterwards.
    std::lock_guard<std::mutex> lock(vp::g_viewLock);
    for (auto it = vp::g_views.begin(); it != vp::g_views.end(); ++it) {
        // Only the exact address that MapViewOfFile returned is accepted; one from inside a view
        // is not found.
        if (it->base == lpBaseAddress) {
            munmap(const_cast<void*>(it->base), it->length);
            share = std::move(it->share);
            vp::g_views.erase(it);
            return TRUE;
        }
    }
    SetLastError(ERROR_INVALID_ADDRESS);
    return FALSE;
}

void WINAPI OutputDebugStringW(LPCWSTR lpOutputString) {
    // Prints only when VAST_DEBUG_OUTPUT is set, and an empty value counts as set. No line break
    // is added to the text.
    if (lpOutputString && std::getenv("VAST_DEBUG_OUTPUT")) {
        std::string text = vast::Utf16ToUtf8(lpOutputString);
        fputs(text.c_str(), stderr);
    }
}

void WINAPI OutputDebugStringA(LPCSTR lpOutputString) {
    if (lpOutputString && std::getenv("VAST_DEBUG_OUTPUT")) {
        // The bytes are written as they come, without the conversion that the wide form needs.
        fputs(lpOutputString, stderr);
    }
}
