// The shell's special folders, ShellExecuteW's recorder and "ieframe.dll"'s
// protected-mode test (win32/shell.h). The folder of a user comes from the
// user's name, so a name that could not be a Windows user's (empty, "." or
// "..", or holding a character Windows forbids in names) gets no folder.
#include "win32/shell.h"

#include <mutex>
#include <vector>

#include "internal.h"
#include "services_internal.h"
#include "vast/platform_testing_shell.h"

namespace vast::platform {
namespace {

// Answers the shell's folder and launch calls from a path table and a small shared state.
// SHGetFolderPathW asks SpecialFolder for a path, creates that folder in the sandbox, and only
// then copies the path to the caller. ShellExecuteW starts nothing: it appends its arguments to a
// list and returns the answer set by a test. The list, the answer and the protected-mode flag
// share one mutex, and the testing functions read or change them through it.
struct ShellState {
    std::mutex lock;
    std::vector<testing::ShellExecuteRecord> calls;
    INT_PTR answer = 42;
    bool protectedMode = false;
};
// Allocated on first use and never destroyed, so calls made while static objects are torn down at
// exit still find a live mutex.
ShellState& State() {
    static auto* s = new ShellState;
    return *s;
}
// Restores the same values as the initializers in ShellState; a field added there needs its line
// here too, or it leaks from one test into the next.
const SandboxReset s_reset([] {
    std::lock_guard<std::mutex> g(State().lock);
    State().calls.clear();
    State().answer = 42;
    State().protectedMode = false;
});

// Null and empty both become an empty string; ShellExecuteW therefore records separately whether
// lpOperation was null.
std::u16string Text(LPCWSTR s) {
    return s ? std::u16string(s) : std::u16string();
}

bool PlausibleUserName(const std::u16string& name) {
    if (name.empty() || name == u"." || name == u"..") {
        return false;
    }
    for (char16_t c : name) {
        // A backslash in the name would add a folder level: u"a\\b" is refused at its second
        // character.
        if (c < 0x20 || std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos) {
            return false;
        }
    }
    return true;
}

} // namespace

std::u16string SpecialFolder(int csidl) {
    // Major version 5 gives the "Documents and Settings" layout, 6 and above the "Users" one.
    const bool modern = WindowsMajorVersion() >= 6;
    const std::u16string user = CurrentUserName();
    const std::u16string allUsers = u"C:\\Documents and Settings\\All Users";
    const std::u16string profile =
        (modern ? u"C:\\Users\\" : u"C:\\Documents and Settings\\") + user;
    const bool perUser = csidl == CSIDL_PROFILE || csidl == CSIDL_PERSONAL ||
                         csidl == CSIDL_DESKTOPDIRECTORY || csidl == CSIDL_APPDATA ||
                         csidl == CSIDL_LOCAL_APPDATA || csidl == CSIDL_TEMPLATES;
    // Only folders built from the user's name depend on it; the common and system folders still
    // answer when the name is refused.
    if (perUser && !PlausibleUserName(user)) {
        return {};
    }
    switch (csidl) {
    case CSIDL_PROFILE:
        return profile;
    case CSIDL_PERSONAL:
        return profile + (modern ? u"\\Documents" : u"\\My Documents");
    case CSIDL_DESKTOPDIRECTORY:
        return profile + u"\\Desktop";
    case CSIDL_APPDATA:
        return profile + (modern ? u"\\AppData\\Roaming" : u"\\Application Data");
    case CSIDL_LOCAL_APPDATA:
        return profile + (modern ? u"\\AppData\\Local" : u"\\Local Settings\\Application Data");
    case CSIDL_TEMPLATES:
        return profile + (modern ? u"\\AppData\\Roaming\\Microsoft\\Windows\\Templates"
                                 : u"\\Templates");
    case CSIDL_COMMON_APPDATA:
        return modern ? u"C:\\ProgramData" : allUsers + u"\\Application Data";
    case CSIDL_COMMON_DOCUMENTS:
        return modern ? u"C:\\Users\\Public\\Documents" : allUsers + u"\\Documents";
    case CSIDL_COMMON_DESKTOPDIRECTORY:
        return modern ? u"C:\\Users\\Public\\Desktop" : allUsers + u"\\Desktop";
    case CSIDL_COMMON_TEMPLATES:
        return modern ? u"C:\\ProgramData\\Microsoft\\Windows\\Templates"
                      : allUsers + u"\\Templates";
    case CSIDL_WINDOWS:
        return WindowsDirectory();
    case CSIDL_SYSTEM:
        return SystemDirectory();
    case CSIDL_FONTS:
        return WindowsDirectory() + u"\\Fonts";
    case CSIDL_PROGRAM_FILES:
        return u"C:\\Program Files";
    case CSIDL_PROGRAM_FILES_COMMON:
        return u"C:\\Program Files\\Common Files";
    default:
        return {};
    }
}

} // namespace vast::platform

namespace vp = vast::platform;

namespace vast::testing {

std::vector<ShellExecuteRecord> ShellExecuteCalls() {
    std::lock_guard<std::mutex> g(vp::State().lock);
    return vp::State().calls;
}
void SetShellExecuteAnswer(INT_PTR answer) {
    std::lock_guard<std::mutex> g(vp::State().lock);
    vp::State().answer = answer;
}
void SetProtectedModeProcess(bool protectedMode) {
    std::lock_guard<std::mutex> g(vp::State().lock);
    vp::State().protectedMode = protectedMode;
}

} // namespace vast::testing

HRESULT WINAPI SHGetFolderPathW(HWND, int csidl, HANDLE hToken, DWORD dwFlags, LPWSTR pszPath) {
    // SHGFP_TYPE_DEFAULT is 1, so flags 0 and 1 pass and are treated alike.
    if (!pszPath || hToken || dwFlags > SHGFP_TYPE_DEFAULT) {
        return E_INVALIDARG;
    }
    pszPath[0] = 0;
    // The flag bits are masked off first: 0x801A (CSIDL_FLAG_CREATE with CSIDL_APPDATA) becomes
    // 0x1A.
    const std::u16string path = vp::SpecialFolder(csidl & ~CSIDL_FLAG_MASK);
    if (path.empty()) {
        return E_INVALIDARG;
    }
    // MAX_PATH is 260 with the terminator, so 259 characters fit and 260 do not.
    if (path.size() >= MAX_PATH) {
        return E_FAIL;
    }
    // Windows always has its special folders: the sandbox makes each when
    // it is first asked for.
    if (!vp::MakeDirectories(vp::ResolvePath(path))) {
        return E_FAIL;
    }
    std::copy(path.begin(), path.end(), pszPath);
    pszPath[path.size()] = 0;
    return S_OK;
}

HINSTANCE WINAPI ShellExecuteW(HWND hwnd, LPCWSTR lpOperation, LPCWSTR lpFile,
                               LPCWSTR lpParameters, LPCWSTR lpDirectory, INT nShowCmd) {
    std::lock_guard<std::mutex> g(vp::State().lock);
    vp::State().calls.push_back({hwnd, vp::Text(lpOperation), vp::Text(lpFile),
                                 vp::Text(lpParameters), vp::Text(lpDirectory),
                                 lpOperation != nullptr, nShowCmd});
    // By ShellExecuteW's convention a value above 32 means success, so the default 42 reports a
    // launch.
    return reinterpret_cast<HINSTANCE>(vp::State().answer);
}

HRESULT WINAPI IEIsProtectedModeProcess(BOOL* pbResult) {
    if (!pbResult) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> g(vp::State().lock);
    *pbResult = vp::State().protectedMode ? TRUE : FALSE;
    return S_OK;
}
