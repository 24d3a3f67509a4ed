// The recorders of WinHelpW and HtmlHelpW (win32/help.h). A help-pairs
// array has no length of its own: it is read up to its closing zero, and
// no further than kMaxPairs pairs, so a caller's unterminated array is cut
// there rather than read on without end.
#include "win32/help.h"

#include <mutex>
#include <vector>

#include "internal.h"
#include "vast/handles.h"
#include "vast/platform_testing_shell.h"

namespace vast::platform {
namespace {

constexpr size_t kMaxPairs = 4096;

struct HelpState {
    std::mutex lock;
    std::vector<testing::HelpRecord> calls;
};
HelpState& State() {
    static auto* s = new HelpState;
    return *s;
}
const SandboxReset s_reset([] {
    std::lock_guard<std::mutex> g(State().lock);
    State().calls.clear();
});

std::vector<DWORD> Pairs(ULONG_PTR data) {
    std::vector<DWORD> pairs;
    const auto* p = reinterpret_cast<const DWORD*>(data);
    for (size_t i = 0; p && i < kMaxPairs && p[2 * i] != 0; ++i) {
        pairs.push_back(p[2 * i]);
        pairs.push_back(p[2 * i + 1]);
    }
    return pairs;
}

void Record(testing::HelpRecord::Kind kind, HWND hwnd, LPCWSTR file, UINT command,
            ULONG_PTR data, bool takesPairs) {
    testing::HelpRecord r{kind, hwnd, file ? std::u16string(file) : std::u16string(), command,
                          data, takesPairs ? Pairs(data) : std::vector<DWORD>()};
    std::lock_guard<std::mutex> g(State().lock);
    State().calls.push_back(std::move(r));
}

// The help window HtmlHelpW answers: one handle for the process, which no
// CloseHandle closes.
HWND HelpWindow() {
    static HWND window = [] {
        struct Window : handles::Object {};
        static const handles::Kind kind = handles::RegisterKind("help window");
        return reinterpret_cast<HWND>(handles::Insert(kind, std::make_shared<Window>()));
    }();
    return window;
}

} // namespace
} // namespace vast::platform

namespace vp = vast::platform;

namespace vast::testing {

std::vector<HelpRecord> HelpCalls() {
    std::lock_guard<std::mutex> g(vp::State().lock);
    return vp::State().calls;
}

} // namespace vast::testing

BOOL WINAPI WinHelpW(HWND hWndMain, LPCWSTR lpszHelp, UINT uCommand, ULONG_PTR dwData) {
    vp::Record(vast::testing::HelpRecord::WinHelp, hWndMain, lpszHelp, uCommand, dwData,
               uCommand == HELP_CONTEXTMENU || uCommand == HELP_WM_HELP);
    return TRUE;
}

HWND WINAPI HtmlHelpW(HWND hwndCaller, LPCWSTR pszFile, UINT uCommand, DWORD_PTR dwData) {
    vp::Record(vast::testing::HelpRecord::HtmlHelp, hwndCaller, pszFile, uCommand, dwData,
               uCommand == HH_TP_HELP_CONTEXTMENU || uCommand == HH_TP_HELP_WM_HELP);
    return uCommand == HH_CLOSE_ALL ? nullptr : vp::HelpWindow();
}
