// The common dialogs ("comdlg32.dll", the platform library itself): file
// and colour dialogs answered from the answers a test queued, their fields
// recorded (win32/commdlg.h).
//
// Sound behaviour: a chosen path is written only when it fits the caller's
// buffer (else FNERR_BUFFERTOOSMALL with the size needed), the filter is
// read pair by pair up to its closing empty string, and a record of no
// known size fails with CDERR_STRUCTSIZE before any field is read.
#include <deque>
#include <string>
#include <vector>

#include "internal.h"
#include "vast/platform_testing_windows.h"
#include "win32/commdlg.h"
#include "win32/error.h"

namespace vast::platform::windows {
namespace {

struct Answers {
    std::deque<testing::FileAnswer> files;
    std::deque<std::pair<DWORD, bool>> colors;
    std::vector<testing::FileDialogRecord> records;
    std::vector<testing::ColorDialogRecord> colorRecords;
    DWORD error = 0;
};

Answers& A() {
    static thread_local Answers a;
    return a;
}

SandboxReset s_reset([] { A() = Answers{}; });

std::u16string Text(LPCWSTR s) {
    return s && reinterpret_cast<ULONG_PTR>(s) > 0xFFFF ? std::u16string(s) : std::u16string();
}

BOOL Fail(DWORD code) {
    A().error = code;
    return FALSE;
}

// Only this build's size and the 32-bit ones (76: without the last three
// fields, 88: with them).
bool FileSizeKnown(DWORD size) {
    return size == sizeof(OPENFILENAMEW) || size == 76 || size == 88;
}

BOOL FileDialog(LPOPENFILENAMEW ofn, bool save) {
    A().error = 0;
    if (!ofn) {
        return Fail(CDERR_INITIALIZATION);
    }
    if (!FileSizeKnown(ofn->lStructSize)) {
        return Fail(CDERR_STRUCTSIZE);
    }
    testing::FileDialogRecord rec{save, ofn->hwndOwner, Text(ofn->lpstrTitle),
                                  Text(ofn->lpstrInitialDir), Text(ofn->lpstrDefExt),
                                  ofn->lpstrFile ? std::u16string(ofn->lpstrFile) : u"",
                                  {}, ofn->nFilterIndex, ofn->Flags, ofn->nMaxFile};
    // Pairs of name and pattern, each ended by 0, closed by an empty name.
    for (LPCWSTR f = ofn->lpstrFilter; f && *f;) {
        std::u16string name = f;
        f += name.size() + 1;
        std::u16string pattern = f;
        f += pattern.size() + 1;
        rec.filter.push_back(std::move(name));
        rec.filter.push_back(std::move(pattern));
    }
    A().records.push_back(std::move(rec));
    if (A().files.empty()) {
        CountUnscripted();
        return StrictUnscripted() ? Fail(CDERR_DIALOGFAILURE) : FALSE;
    }
    testing::FileAnswer answer = std::move(A().files.front());
    A().files.pop_front();
    if (answer.kind == testing::FileAnswer::Cancel) {
        return FALSE;
    }
    if (answer.kind == testing::FileAnswer::Error) {
        return Fail(answer.error);
    }
    const std::u16string& path = answer.path;
    if (!ofn->lpstrFile || path.size() + 1 > ofn->nMaxFile) {
        if (ofn->lpstrFile && ofn->nMaxFile >= 1) {
            // The size needed, in the buffer's first WORD.
            ofn->lpstrFile[0] = char16_t(std::min<size_t>(path.size() + 1, 0xFFFF));
        }
        return Fail(FNERR_BUFFERTOOSMALL);
    }
    std::copy(path.begin(), path.end(), ofn->lpstrFile);
    ofn->lpstrFile[path.size()] = 0;
    size_t slash = path.find_last_of(u"\\/");
    size_t nameAt = slash == std::u16string::npos ? 0 : slash + 1;
    size_t dot = path.find_last_of(u'.');
    ofn->nFileOffset = WORD(nameAt);
    ofn->nFileExtension = dot != std::u16string::npos && dot >= nameAt ? WORD(dot + 1) : 0;
    if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
        std::u16string title = path.substr(nameAt);
        size_t n = std::min<size_t>(title.size(), ofn->nMaxFileTitle - 1);
        std::copy(title.begin(), title.begin() + long(n), ofn->lpstrFileTitle);
        ofn->lpstrFileTitle[n] = 0;
    }
    return TRUE;
}

} // namespace
} // namespace vast::platform::windows

using vast::platform::windows::A;

namespace vast::testing {

void PushFileDialogAnswer(FileAnswer answer) {
    A().files.push_back(std::move(answer));
}

void PushColorAnswer(DWORD color, bool cancel) {
    A().colors.emplace_back(color, cancel);
}

std::vector<FileDialogRecord> FileDialogs() {
    return A().records;
}

std::vector<ColorDialogRecord> ColorDialogs() {
    return A().colorRecords;
}

} // namespace vast::testing

BOOL WINAPI GetOpenFileNameW(LPOPENFILENAMEW lpofn) {
    return vast::platform::windows::FileDialog(lpofn, false);
}

BOOL WINAPI GetSaveFileNameW(LPOPENFILENAMEW lpofn) {
    return vast::platform::windows::FileDialog(lpofn, true);
}

BOOL WINAPI ChooseColorW(LPCHOOSECOLORW lpcc) {
    auto& a = A();
    a.error = 0;
    if (!lpcc) {
        a.error = CDERR_INITIALIZATION;
        return FALSE;
    }
    if (lpcc->lStructSize != sizeof(CHOOSECOLORW) && lpcc->lStructSize != 36) {
        a.error = CDERR_STRUCTSIZE;
        return FALSE;
    }
    vast::testing::ColorDialogRecord record{lpcc->hwndOwner, lpcc->Flags, lpcc->rgbResult, {}};
    if (lpcc->lpCustColors) {
        record.custom.assign(lpcc->lpCustColors, lpcc->lpCustColors + 16);
    }
    a.colorRecords.push_back(std::move(record));
    if (a.colors.empty()) {
        vast::platform::CountUnscripted();
        if (vast::platform::StrictUnscripted()) {
            a.error = CDERR_DIALOGFAILURE;
        }
        return FALSE;
    }
    auto [color, cancel] = a.colors.front();
    a.colors.pop_front();
    if (cancel) {
        return FALSE;
    }
    lpcc->rgbResult = color & 0x00FFFFFF;
    return TRUE;
}

DWORD WINAPI CommDlgExtendedError(void) {
    return A().error;
}
