// Shared internals of the platform stand-in (not part of its interface).
#pragma once

#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "win32/base.h"

namespace vast::platform {

// Value of a hexadecimal digit (either case), -1 for any other character.
inline int HexDigit(char32_t c) {
    return c >= '0' && c <= '9'   ? int(c - '0')
           : c >= 'a' && c <= 'f' ? int(c - 'a' + 10)
           : c >= 'A' && c <= 'F' ? int(c - 'A' + 10)
                                  : -1;
}

// The error a test's injected fault gives the n-th call of its kind, taken
// from the list (each fires once); 0 when none is due. `faults` holds
// {n, error} pairs.
template <typename Error>
Error TakeInjectedFault(std::vector<std::pair<uint64_t, Error>>& faults, uint64_t n) {
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        if (it->first == n) {
            const Error error = it->second;
            faults.erase(it);
            return error;
        }
    }
    return 0;
}

// UTF-8 <-> UTF-16 (codepage.cpp). Decoding takes only well-formed UTF-8: no
// overlong forms (so no second spelling of '/' or '\'), surrogates or values
// past U+10FFFF; a lone surrogate has no encoding. With `strict` the first bad
// sequence fails the call; otherwise each bad byte (or lone surrogate) becomes
// U+FFFD. Results are appended to `out`.
bool DecodeUtf8(const unsigned char* s, size_t n, bool strict, std::u16string& out);
bool EncodeUtf8(const char16_t* s, size_t n, bool strict, std::string& out);

// Creates a host folder and its parents; true when it exists afterwards.
bool MakeDirectories(const std::string& hostPath);

// Every module that caches state living under the sandbox root (registry
// tree, spooler fixture, temp folder, ...) registers a reset here; all resets
// run, in registration order, whenever the root changes
// (vast::testing::SetSandboxRoot). Safe to call from static initialisers.
// A reset must not call RegisterSandboxReset itself.
void RegisterSandboxReset(std::function<void()> reset);

// Registers a reset at static-initialisation time:
//   static vast::platform::SandboxReset s_reset([] { ... });
struct SandboxReset {
    explicit SandboxReset(std::function<void()> reset) { RegisterSandboxReset(std::move(reset)); }
};

// Runs every registered reset. Called when the sandbox root changes.
void NotifySandboxChanged();

// Faults a test armed (vast::testing::FailNth*) that have not fired yet, and
// their clearing, of each unit that takes them: allocations (memory.cpp),
// file opens and writes (file.cpp), registry reads and writes
// (registry.cpp), printer-data reads and writes (spool.cpp).
// vast::testing::PendingFaults and ClearFaults (sandbox_state.cpp) add them up.
size_t PendingAllocationFaults();
void ClearAllocationFaults();
size_t PendingFileFaults();
size_t PendingRegistryFaults();
void ClearRegistryFaults();
size_t PendingPrinterDataFaults();
void ClearPrinterDataFaults();

// --- Unscripted boxes and dialogs (windows/script.cpp) -----------------------
// Whether boxes, dialogs, sheets and common dialogs without an answer or
// script fail instead of taking their default; each such run is counted.
bool StrictUnscripted();
void CountUnscripted();

// --- The clock (time.cpp) ---------------------------------------------------
// Milliseconds of the clock since its start (what GetTickCount64 answers).
uint64_t ClockTickMs();
// The clock's UTC time in 100-ns units since 1601-01-01.
int64_t ClockFileTime();
// False once a test has set, sped up or frozen the clock.
bool ClockIsHost();
// A timed wait (Sleep, WaitFor*) of `ms` milliseconds of the clock from now.
// Its deadline is in clock time: it passes when the clock does, at its speed,
// or when a test moves the clock past it (SetManualClock, AdvanceClock). On a
// frozen clock the wait lasts `ms` divided by the speed factor in real time
// and TimedOut then moves the clock on by `ms`. While it lasts (finite ones)
// it counts as a timed waiter (vast/platform_testing.h).
class ClockWait {
  public:
    explicit ClockWait(DWORD ms);
    ~ClockWait();
    ClockWait(const ClockWait&) = delete;
    ClockWait& operator=(const ClockWait&) = delete;
    // Whether the deadline has passed (never for INFINITE).
    bool Expired() const;
    // Real time to block until before looking again; time_point::max() when
    // only a change of the clock can end the wait.
    std::chrono::steady_clock::time_point RealDeadline() const;
    // Called when the wait timed out.
    void TimedOut() const;

  private:
    DWORD ms_;
    int64_t deadlineUs_ = 0;
    std::chrono::steady_clock::time_point frozenReal_;
};
// Wakes the threads blocked in WaitFor* to look at their objects and the
// clock again (sync.cpp); the clock calls it whenever it changes.
void NotifyWaiters();

// --- Paths (host.cpp) -------------------------------------------------------
// The one resolver behind every Windows path the stand-in takes (see
// vast/host.h): ResolvePath is vast::HostPath.
std::string ResolvePath(std::u16string_view windowsPath);
// The same for an ANSI path (process code page).
std::string ResolvePathA(const char* ansiPath);
// The full form of a path: absolute against the current directory, "." and
// ".." resolved (".." never climbs above the drive, the \\server\share or,
// for host paths, "/"), separators unified ('\', or '/' for host paths). A
// '/'-rooted path stays a host path only inside the folders host paths may
// name; any other is a rooted path on the current drive.
std::u16string FullPath(std::u16string_view path);
// The host path of a full path (no case matching).
std::string MapFullPath(std::u16string_view fullPath);
// What resolving a path learnt of the host file it answers, so that the
// caller need not look at the file again in the same operation: `known`
// when stat(2) of `path` would give `st` (`exists`) or fail with `error`. A
// link, or a name whose case was matched, leaves it unknown.
struct HostFileState {
    std::string path;
    bool known = false;
    bool exists = false;
    int error = 0;
    struct stat st {};
    bool inFolder = false; // the folder `path` names its file in is a folder
};
// Below the sandbox root, replaces each component that does not exist as
// written by an entry of its folder that matches it without regard to ASCII
// case (Windows names are case-blind); the rest stays as written. `state`
// (optional) receives what the lookups learnt of the answer's file.
std::string MatchCase(const std::string& hostPath, HostFileState* state = nullptr);
// ResolvePath with what it learnt of the file.
std::string ResolvePath(std::u16string_view windowsPath, HostFileState& state);
// stat(2) of a resolved path, answered from `state` when resolving saw the
// file (-1 with errno set when it is not there).
int StatResolved(const std::string& hostPath, const HostFileState& state, struct stat* st);
// The current directory (a full path) and setting it.
std::u16string CurrentDirectory();
void SetCurrentDirectoryPath(std::u16string fullPath);
// ANSI (process code page) <-> UTF-16 for the *A entry points.
std::u16string AnsiToWide(std::string_view s);
std::string WideToAnsi(std::u16string_view s);
// Win32 error code of an errno value.
DWORD ErrorFromErrno(int e);

// --- Share modes (share.cpp) ------------------------------------------------
// Every open of a file through the platform (CreateFileW/A, _open/_wopen, and
// the mappings and views made from such a handle) is recorded by the file's
// (device, inode) with its access and share mode. An open that wants what an
// existing one does not share, or does not share what an existing one has,
// fails with ERROR_SHARING_VIOLATION, and so do a delete or rename of a file
// that an open does not share for deleting. Opens of other processes count
// too: each open marks its file with locks the others test.
// Access bits, at the places of the FILE_SHARE_* bits they pair with.
inline constexpr DWORD kAccessRead = 0x1, kAccessWrite = 0x2, kAccessDelete = 0x4, kAccessAll = 0x7;
// The kAccess* bits of a CreateFileW desired access.
DWORD AccessOf(DWORD desiredAccess);
struct ShareEntry;
// Held while the open lasts (by the handle, its mappings and views); the
// entry leaves the table with the last holder.
using ShareToken = std::shared_ptr<ShareEntry>;
// Records an open of the file behind `fd`; false (ERROR_SHARING_VIOLATION)
// when it conflicts. An open without read, write or delete access takes part
// in no check and gets no token.
bool ShareOpen(int fd, DWORD access, DWORD share, ShareToken& out);
// Runs `op` (an unlink or rename of the files at the host paths) under the
// table's lock when no open of those of them that exist refuses to share
// deleting; else false with ERROR_SHARING_VIOLATION.
bool WithDeleteAccess(std::initializer_list<std::string_view> hostPaths,
                      const std::function<bool()>& op);

// --- Injected file faults (file.cpp); each call counts one write / open.
struct WriteFault {
    enum Kind { kNone, kShort, kFail } kind = kNone;
    DWORD value = 0; // bytes for kShort, the error for kFail
};
WriteFault NextWriteFault();
// The error the open must fail with, 0 for none.
DWORD NextOpenFault();
// Sets a file's last-write time to the clock's time when a test has set or
// sped up the clock, so that file times and the clock agree.
void StampFileTime(int fd);

// The DC a window paints into while a picture of it is taken (its own,
// which GetDC and BeginPaint hand out then); null otherwise.
HDC WindowPictureDC(HWND window);

// --- What a test took and still holds (memory.cpp) -----------------------------
// In test builds (VAST_HEAP_CHECK) global and local blocks, heap blocks and
// the handles of the accounted kinds remember the calls that took them and
// the account period they were taken in (vast::testing::StartKeptAccount);
// elsewhere the origin stays empty and every period is 0.
using Origin = std::array<void*, 10>; // return addresses, innermost first; null past the last
Origin CaptureOrigin();
// The period things taken now belong to; 0 while no account is open.
uint64_t AccountPeriod();
// "  <what> by f file:line\n      from ..." (at most four callers outside this
// library), e.g. what = "24 bytes allocated".
std::string DescribeTaken(const std::string& what, const Origin& origin);

} // namespace vast::platform

namespace vast::handles {
// The handles of accounted kinds (see KindFlags) opened in `period` and
// still open, one DescribeTaken entry each; *count is raised by their number.
std::string KeptHandles(uint64_t period, uint64_t* count);
// Leaves a handle out of every account: one the stand-in holds for the
// process (the process heap's).
void HoldForProcess(HANDLE h);
} // namespace vast::handles
