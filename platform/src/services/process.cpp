// CreateProcessW's recorder (win32/process.h): each call is written down
// with its arguments and answered as a program that started and ended at
// once, its process and thread handles two signalled events.
#include "win32/process.h"

#include <mutex>
#include <vector>

#include "internal.h"
#include "vast/platform_testing_shell.h"
#include "win32/error.h"
#include "win32/sync.h"

namespace vast::platform {
namespace {

struct ProcessState {
    std::mutex lock;
    std::vector<testing::CreateProcessRecord> calls;
    DWORD error = 0;
    DWORD nextId = 0x1000;
};
ProcessState& State() {
    static auto* s = new ProcessState;
    return *s;
}
// nextId is left alone, so ids handed out after a reset do not repeat those from before it.
const SandboxReset s_reset([] {
    std::lock_guard<std::mutex> g(State().lock);
    State().calls.clear();
    State().error = 0;
});

std::u16string Text(LPCWSTR s) {
    return s ? std::u16string(s) : std::u16string();
}

} // namespace
} // namespace vast::platform

namespace vp = vast::platform;

namespace vast::testing {

std::vector<CreateProcessRecord> CreateProcessCalls() {
    std::lock_guard<std::mutex> g(vp::State().lock);
    return vp::State().calls;
}
// Holds for every later call until it is set to 0 or the sandbox is reset.
void SetCreateProcessError(DWORD error) {
    std::lock_guard<std::mutex> g(vp::State().lock);
    vp::State().error = error;
}

} // namespace vast::testing

BOOL WINAPI CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine,
                           LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL bInheritHandles,
                           DWORD dwCreationFlags, LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory,
                           LPSTARTUPINFOW lpStartupInfo,
                           LPPROCESS_INFORMATION lpProcessInformation) {
    // Checked before anything is recorded, so a call refused here leaves no record. The program or
    // the command line may be null, but not both.
    if (!lpStartupInfo || !lpProcessInformation || (!lpApplicationName && !lpCommandLine) ||
        (lpStartupInfo->cb != STARTUPINFOW_SIZE_32 && lpStartupInfo->cb != sizeof(STARTUPINFOW))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The record is this build's STARTUPINFOW whichever size the caller
    // names; the fields read here end at byte 66, inside 68 bytes too.
    static_assert(offsetof(STARTUPINFOW, wShowWindow) + sizeof(WORD) <= STARTUPINFOW_SIZE_32);
    const DWORD flags = lpStartupInfo->dwFlags;
    const WORD show = lpStartupInfo->wShowWindow;
    DWORD error = 0;
    DWORD id = 0;
    {
        // One hold of the lock covers the record, the error and the id, so concurrent calls get
        // distinct ids. A call about to fail with the set error is still recorded and uses up an
        // id.
        std::lock_guard<std::mutex> g(vp::State().lock);
        vp::State().calls.push_back({vp::Text(lpApplicationName), vp::Text(lpCommandLine),
                                     vp::Text(lpCurrentDirectory), bInheritHandles,
                                     dwCreationFlags, lpEnvironment != nullptr, lpStartupInfo->cb,
                                     flags, show});
        error = vp::State().error;
        // The step of 4 leaves room for the thread's id, which is id + 2: the first call answers
        // 0x1004 and 0x1006, the next 0x1008 and 0x100A.
        id = vp::State().nextId += 4;
    }
    if (error) {
        SetLastError(error);
        return FALSE;
    }
    // Manual-reset and signalled from the start, so any number of waits return at once. The caller
    // owns both handles and closes them.
    HANDLE process = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    // Stays null when the first event failed, so the one test below catches either failure.
    HANDLE thread = process ? CreateEventW(nullptr, TRUE, TRUE, nullptr) : nullptr;
    if (!thread) {
        if (process) {
            CloseHandle(process);
        }
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    *lpProcessInformation = {process, thread, id, id + 2};
    return TRUE;
}

// The pseudo-handle -1, the one process handle OpenProcessToken accepts; it needs no CloseHandle.
HANDLE WINAPI GetCurrentProcess(void) {
    return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
}
