// Hooks through which tests steer and read the stand-in's shell, help,
// program start, COM and process-token services (win32/shell.h, help.h,
// process.h, com.h, security.h, crypt.h). Product code never calls these.
//
// Every vast::testing::SetSandboxRoot (so every SandboxTest) clears the
// records, the answers, the COM class table and the token back to the
// defaults named below.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "win32/base.h"
#include "win32/com.h"

namespace vast::testing {

// --- ShellExecuteW ------------------------------------------------------------
struct ShellExecuteRecord {
    HWND hwnd;
    std::u16string verb, file, parameters, directory; // "" for a null argument
    bool verbGiven;                                    // false: the default verb
    int show;
};
VAST_API std::vector<ShellExecuteRecord> ShellExecuteCalls();
// What the next calls answer (default 42; 32 or below is a failure).
VAST_API void SetShellExecuteAnswer(INT_PTR answer);

// --- CreateProcessW -----------------------------------------------------------
struct CreateProcessRecord {
    std::u16string application, commandLine, directory; // "" for a null argument
    BOOL inheritHandles;
    DWORD creationFlags;
    bool environmentGiven;
    DWORD startupSize; // the caller's cb: 68 or 104
    DWORD startupFlags;
    WORD showWindow;
};
VAST_API std::vector<CreateProcessRecord> CreateProcessCalls();
// The next calls fail with this error (0: they start again). Failed calls
// are recorded too.
VAST_API void SetCreateProcessError(DWORD error);

// --- Help ---------------------------------------------------------------------
struct HelpRecord {
    enum Kind { WinHelp, HtmlHelp } kind;
    HWND hwnd;
    std::u16string file;
    UINT command;
    ULONG_PTR data;
    // The help-pairs array, for the commands that take one (control id,
    // help id, ...; without the closing zero).
    std::vector<DWORD> pairs;
};
VAST_API std::vector<HelpRecord> HelpCalls();

// --- "ieframe.dll" ------------------------------------------------------------
VAST_API void SetProtectedModeProcess(bool protectedMode);

// --- COM class table ------------------------------------------------------------
// Makes an object of the class and asks it for the interface: S_OK with
// *ppv set, or an error with *ppv null.
using ComFactory = std::function<HRESULT(REFIID riid, void** ppv)>;
// Adds (or replaces) a class serving the CLSCTX_* contexts given.
VAST_API void RegisterComClass(REFCLSID clsid, DWORD contexts, ComFactory factory);
// CoInitialize(Ex) calls of this thread not yet undone (0: COM is not
// initialised here).
VAST_API int ComInitCount();

// --- Process token -------------------------------------------------------------
// SIDs in their string form ("S-1-5-32-544").
struct TokenGroup {
    std::u16string sid;
    DWORD attributes = 0x7; // SE_GROUP_MANDATORY | _ENABLED_BY_DEFAULT | _ENABLED
};
// The user "S-1-5-21-1004336348-1177238915-682003330-1000" by default.
// FALSE for a SID that does not parse (nothing changes then).
VAST_API BOOL SetTokenUser(const std::u16string& sid);
// Default: S-1-1-0 (Everyone), S-1-5-32-545 (Users), S-1-5-4 (INTERACTIVE)
// and S-1-5-11 (Authenticated Users).
VAST_API BOOL SetTokenGroups(const std::vector<TokenGroup>& groups);

// --- Data protection -----------------------------------------------------------
// Host path of the current user's protection key file, or with `machine`
// the machine's (it may not exist yet).
VAST_API std::string ProtectionKeyPath(bool machine = false);

} // namespace vast::testing
