// Message boxes answered from a script and written to a transcript.
#include <deque>
#include <mutex>
#include <vector>

#include "internal.h"
#include "services_internal.h"
#include "vast/host.h"
#include "vast/platform_testing_services.h"
#include "vast/platform_testing_windows.h"
#include "win32/text.h"
#include "win32/error.h"
#include "win32/ui.h"
#include "win32/window.h"

namespace vast::platform {
namespace {

struct Boxes {
    std::mutex lock;
    std::deque<int> answers;
    std::vector<testing::MessageBoxRecord> transcript;
    bool unattended = false; // SetUnattendedBoxes
};

Boxes& B() {
    static auto* b = new Boxes;
    return *b;
}

SandboxReset s_reset([] {
    Boxes& b = B();
    std::lock_guard<std::mutex> g(b.lock);
    b.answers.clear();
    b.transcript.clear();
    b.unattended = false;
});

// The button that MB_DEFBUTTONn selects in the box's button set.
int DefaultButton(UINT type) {
    static const std::vector<int> sets[] = {
        {IDOK},
        {IDOK, IDCANCEL},
        {IDABORT, IDRETRY, IDIGNORE},
        {IDYES, IDNO, IDCANCEL},
        {IDYES, IDNO},
        {IDRETRY, IDCANCEL},
        {IDCANCEL, IDTRYAGAIN, IDCONTINUE},
    };
    UINT kind = type & MB_TYPEMASK;
    const std::vector<int>& set = kind < 7 ? sets[kind] : sets[0];
    std::vector<int> buttons = set;
    if (type & MB_HELP) {
        buttons.push_back(IDHELP);
    }
    size_t n = (type & MB_DEFMASK) >> 8;
    return n < buttons.size() ? buttons[n] : buttons[0];
}

// The answer of a box nobody is there to answer: the button that gives up
// (Cancel; No; Abort), or OK where that is the only one.
int GivingUpButton(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL:
    case MB_CANCELTRYCONTINUE:
        return IDCANCEL;
    case MB_YESNO:
        return IDNO;
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    default:
        return IDOK;
    }
}

int Show(HWND owner, std::u16string text, const char16_t* caption, UINT type) {
    // The box takes the focus while it is up, as a shown box does: the
    // window that had it hears WM_KILLFOCUS first and gets it back after.
    HWND focus = GetFocus();
    if (focus) {
        SetFocus(nullptr);
    }
    int answer = DefaultButton(type);
    const size_t transcriptAt = testing::Transcript().size();
    {
        Boxes& b = B();
        std::lock_guard<std::mutex> g(b.lock);
        if (!b.answers.empty()) {
            answer = b.answers.front();
            b.answers.pop_front();
        } else {
            CountUnscripted();
            if (StrictUnscripted()) {
                answer = 0;
            } else if (b.unattended) {
                answer = GivingUpButton(type);
            }
        }
        b.transcript.push_back(
            {owner, caption ? std::u16string(caption) : u"Error", std::move(text), type, answer,
             transcriptAt});
    }
    if (focus && IsWindow(focus)) {
        SetFocus(focus);
    }
    if (answer == 0) {
        SetLastError(ERROR_CANCELLED);
    }
    return answer;
}

} // namespace
} // namespace vast::platform

namespace vast::testing {

void PushMessageBoxAnswer(int answer) {
    auto& b = vast::platform::B();
    std::lock_guard<std::mutex> g(b.lock);
    b.answers.push_back(answer);
}

std::vector<MessageBoxRecord> MessageBoxTranscript() {
    auto& b = vast::platform::B();
    std::lock_guard<std::mutex> g(b.lock);
    return b.transcript;
}

void SetUnattendedBoxes(bool unattended) {
    auto& b = vast::platform::B();
    std::lock_guard<std::mutex> g(b.lock);
    b.unattended = unattended;
}

void ClearMessageBoxes() {
    auto& b = vast::platform::B();
    std::lock_guard<std::mutex> g(b.lock);
    b.answers.clear();
    b.transcript.clear();
}

} // namespace vast::testing

int WINAPI MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
    return vast::platform::Show(hWnd, lpText ? std::u16string(lpText) : std::u16string(), lpCaption,
                                uType);
}

int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
    std::u16string caption = lpCaption ? vast::platform::MultiByteToWide(CP_ACP, lpCaption) : u"";
    return vast::platform::Show(hWnd,
                                lpText ? vast::platform::MultiByteToWide(CP_ACP, lpText) : u"",
                                lpCaption ? caption.c_str() : nullptr, uType);
}
