// Shared internals of the platform stand-in (not part of its interface).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "win32/base.h"

namespace vast::platform {

// Value of a hexadecimal digit (either case), -1 for any other character.
inline int HexDigit(char32_t c) {
    return c >= '0' && c <= '9'   ? int(c - '0')
           : c >= 'a' && c <= 'f' ? int(c - 'a' + 10)
           : c >= 'A' && c <= 'F' ? int(c - 'A' + 10)
                                  : -1;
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

// --- The clock (time.cpp) ---------------------------------------------------
// Milliseconds of the clock since its start (what GetTickCount64 answers).
uint64_t ClockTickMs();
// The clock's UTC time in 100-ns units since 1601-01-01.
int64_t ClockFileTime();
// False once a test has set, sped up or frozen the clock.
bool ClockIsHost();
// Real-time deadline of a wait of `ms` milliseconds of the clock from now;
// time_point::max() for INFINITE.
std::chrono::steady_clock::time_point ClockDeadline(DWORD ms);
// Called when a wait of `ms` timed out: a frozen clock moves on by `ms`.
void ClockWaitTimedOut(DWORD ms);

// --- Paths (file.cpp) -------------------------------------------------------
// Host path of a Windows path: relative paths are taken against the current
// directory, then vast::HostPath maps it, and below the sandbox root each
// component that does not exist as written is matched without regard to
// ASCII case against the folder's entries (Windows names are case-blind).
std::string ResolvePath(std::u16string_view windowsPath);
// The same for an ANSI path (process code page).
std::string ResolvePathA(const char* ansiPath);
// ANSI (process code page) <-> UTF-16 for the *A entry points.
std::u16string AnsiToWide(std::string_view s);
std::string WideToAnsi(std::u16string_view s);
// Win32 error code of an errno value.
DWORD ErrorFromErrno(int e);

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

} // namespace vast::platform
