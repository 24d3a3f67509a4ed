// Hooks through which tests steer the platform stand-in. Product code never
// calls these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "win32/base.h"

namespace vast::testing {

// Points the sandbox at a new root (created if missing) and drops every
// cached state that lives under the old one (registry tree, spooler
// fixture). Passing an empty string returns to the environment's root.
// It also returns the clock to the host's, clears every injected fault
// (allocations, file writes and opens, printer-data writes, registry writes
// and reads) and
// the temp-folder override, and sets the current directory back to "C:\\",
// so each SandboxTest starts clean.
VAST_API void SetSandboxRoot(const std::string& hostPath);

// --- Allocation failures ----------------------------------------------------
// Every GlobalAlloc, GlobalReAlloc, LocalAlloc, LocalReAlloc, HeapAlloc and
// HeapReAlloc counts as one allocation, on any thread.
// The n-th allocation from now (1: the next one) fails with
// ERROR_NOT_ENOUGH_MEMORY; once only. n == 0 clears it.
VAST_API void FailNthAllocation(uint64_t n);
VAST_API void ClearAllocationFailure();
// Allocations made since the process started (to size a failure sweep).
VAST_API uint64_t AllocationCount();
// Global and local blocks allocated and not yet freed (for leak checks).
VAST_API uint64_t LiveGlobalBlockCount();

// --- Heap blocks left behind --------------------------------------------------
// In test builds HeapDestroy still frees the blocks left in its heap, and
// also records each of them with its size and the calls that allocated it;
// at process end the blocks still allocated in any heap and the records no
// test took are written to standard error and the process ends with status
// 1. The tests' support takes the records at the end of every test and
// fails the test that left blocks.
struct LeftHeapBlocks {
    uint64_t blocks = 0;
    uint64_t bytes = 0;
    std::string report; // one line per block, "" when none
};
// What destroyed heaps left since the last call; the records are forgotten.
VAST_API LeftHeapBlocks TakeLeftHeapBlocks();
// Blocks allocated and not yet freed in a heap (0 for no heap).
VAST_API uint64_t HeapBlockCount(HANDLE heap);

// --- Things a test kept -----------------------------------------------------------
// In test builds everything taken while an account is open remembers it:
// global and local blocks, blocks of every heap, and handles of the kernel
// kinds (files, mappings, events, mutexes, threads, tokens) and of registry
// keys, printers, file searches and heaps. The tests' support opens an
// account when each test starts and, when it ends, fails the test on what
// it took and still holds.
struct KeptThings {
    uint64_t count = 0;
    std::string report; // one entry per thing: what it is and the calls that took it
};
// Opens a new account (closing the one open): only what is taken from now on
// counts. Outside test builds no account is kept.
VAST_API void StartKeptAccount();
// What was taken since the account opened and is still held; closes the
// account, so what is taken later counts in none. A test that keeps things
// on purpose takes the account itself first.
VAST_API KeptThings TakeKeptThings();

// --- The clock ----------------------------------------------------------------
// Sleep, GetTickCount(64), QueryPerformanceCounter, GetSystemTime(AsFileTime),
// GetLocalTime and the time-outs of waits read one clock.
// Runs the clock `factor` times as fast as real time: with 1000, Sleep(3000)
// returns after about 3 ms while the clock moves on by at least 3000 ms, and a
// 30,000 ms wait times out after about 30 ms.
VAST_API void SetClockSpeed(double factor);
// Sets the clock's date and time; local time then equals system time (UTC).
// FALSE for invalid fields.
VAST_API BOOL SetClockTime(const SYSTEMTIME& localTime);
// Sets what GetTickCount64 answers now (the date and time stay continuous).
VAST_API void SetTickCount(uint64_t ms);
// A frozen clock stands still except that Sleep(n) moves it on by n at once
// and a wait that times out moves it on by its time-out (the wait itself
// still lasts the time-out, divided by the speed factor, in real time).
VAST_API void FreezeClock(bool frozen);
// Back to the host's clock at normal speed.
VAST_API void ResetClock();
// Deadlines of Sleep and of timed waits are in clock time: a wait ends when
// the clock passes its deadline, whether by running or because a test moved
// it (AdvanceClock), and SetTickCount changes only what the count reads.
// A manual clock stands still: Sleep(n) and waits with a time-out block until
// a test moves the clock past their deadline with AdvanceClock (or their
// object is signalled), which makes cycles of seconds or minutes run at once
// and in a known order. SetManualClock(false) lets it run again from where it
// stands.
VAST_API void SetManualClock(bool manual);
// Moves the clock on by `ms` at once (in any mode) and wakes the waits whose
// deadline that passes.
VAST_API void AdvanceClock(uint64_t ms);
// Threads blocked now in Sleep or in a wait with a finite time-out.
VAST_API size_t TimedWaiters();
// Blocks (in real time, at most `realMs`) until at least `count` threads are
// blocked in timed waits, e.g. until a worker is back in its cycle's Sleep
// before the test advances the clock. FALSE on the real time-out.
VAST_API BOOL WaitForTimedWaiters(size_t count, DWORD realMs);
// The clock time from now to the earliest deadline of the blocked timed
// waits, in ms (0 when it has passed); FALSE when no thread waits.
VAST_API BOOL NextTimedWait(uint64_t* msFromNow);

// --- Threads ----------------------------------------------------------------------
// Threads made by CreateThread whose routine has not returned yet (for leak
// checks; open handles are vast::handles::OpenCount).
VAST_API size_t LiveThreads();

// --- File faults ----------------------------------------------------------------
// "Writes" are WriteFile and _write calls; "opens" are CreateFileW/A and
// _open/_wopen calls; counted on any thread, each fault fires once.
// The n-th write from now (1: the next) writes only the first `bytes` bytes
// and reports success with that count.
VAST_API void ShortenNthWrite(DWORD bytes, unsigned n = 1);
// The n-th write from now writes nothing and fails with `error` (e.g.
// ERROR_DISK_FULL; _write sets errno ENOSPC for it, EIO for others).
VAST_API void FailNthWrite(DWORD error, unsigned n = 1);
// The n-th open from now fails with `error`, creating nothing.
VAST_API void FailNthOpen(DWORD error, unsigned n = 1);
VAST_API void ClearFileFaults();
// --- Printer-data and registry faults ---------------------------------------------
// The n-th SetPrinterDataW/ExW call from now (1: the next) that gets past its
// handle, access and argument checks writes nothing and answers `error`
// (e.g. ERROR_NOT_ENOUGH_MEMORY); once only, counted on any thread.
VAST_API void FailNthPrinterDataWrite(DWORD error, unsigned n = 1);
// The n-th GetPrinterDataW/ExW call from now that gets past its handle and
// access checks reads nothing and answers `error`; once only.
VAST_API void FailNthPrinterDataRead(DWORD error, unsigned n = 1);
// The n-th RegSetValueExW call from now that gets past its handle and access
// checks writes nothing and answers `error`; once only.
VAST_API void FailNthRegistryValueWrite(LONG error, unsigned n = 1);
// The n-th RegQueryValueExW call from now that gets past its handle and
// access checks reads nothing and answers `error`; once only.
VAST_API void FailNthRegistryValueRead(LONG error, unsigned n = 1);
// --- Every kind of injected fault ---------------------------------------------------
// How many faults armed by the FailNth* and ShortenNthWrite calls above
// (allocations, file opens and writes, registry and printer-data reads and
// writes) have not fired yet: a walk asks after each step whether the step
// reached the fault it armed.
VAST_API size_t PendingFaults();
// Disarms every armed fault of every kind.
VAST_API void ClearFaults();
// GetTempPathW/A answer this Windows folder (with a trailing backslash added
// when missing) and do not create it; empty restores the default
// "<Windows folder>\Temp\" ("C:\WINDOWS\Temp\"), which is created on demand.
VAST_API void SetTempPath(std::u16string_view windowsFolder);

// --- Module strings -------------------------------------------------------------
// Replaces the string table of a loaded module with one given in the
// string-table text format (see win32/loader.h). FALSE (ERROR_INVALID_DATA)
// when the text is malformed, ERROR_INVALID_HANDLE for a bad module.
VAST_API BOOL SetModuleStrings(HMODULE module, std::string_view tableText);

} // namespace vast::testing
