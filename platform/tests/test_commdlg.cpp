// Message boxes and common dialogs under the script: strict mode fails
// what nobody answered, a box takes the focus while it is up, and the file
// and colour dialogs take queued answers, record their fields and keep to
// the caller's buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sandbox.h"
#include "vast/platform_testing_services.h"
#include "vast/platform_testing_windows.h"
#include "win32.h"
#include "win32/commdlg.h"

namespace {

using vast::testing::SandboxTest;
using vast::testing::FileAnswer;

// Adds nothing to SandboxTest; it only gives the tests below a suite name of their own.
class CommonDialogTest : public SandboxTest {};

// Focus notifications in the order EditParent saw them. It is global because a window procedure
// has no other way here to reach the test's locals.
std::vector<std::string> g_focus;

LRESULT CALLBACK EditParent(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    // An edit control reports to its parent through WM_COMMAND, with the notification code in the
    // high word of wParam. The message still goes on to DefWindowProcW, so recording it changes
    // nothing for the windows.
    if (m == WM_COMMAND && (HIWORD(wp) == EN_KILLFOCUS || HIWORD(wp) == EN_SETFOCUS)) {
        g_focus.push_back(HIWORD(wp) == EN_KILLFOCUS ? "kill" : "set");
    }
    return DefWindowProcW(h, m, wp, lp);
}

TEST_F(CommonDialogTest, BoxesTakeTheFocusAndStrictModeFailsUnanswered) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = EditParent;
    wc.lpszClassName = u"BoxOwner";
    ASSERT_NE(RegisterClassW(&wc), 0);
    HWND top = CreateWindowExW(0, u"BoxOwner", u"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100,
                               nullptr, nullptr, nullptr, nullptr);
    HWND edit = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE, 0, 0, 50, 12, top,
                                reinterpret_cast<HMENU>(INT_PTR(5)), nullptr, nullptr);
    SetFocus(edit);
    // SetFocus above makes the edit report EN_SETFOCUS itself, so the list is emptied here to
    // leave only what the box causes.
    g_focus.clear();
    // The answer has to be queued before MessageBoxW runs, because the call returns it directly
    // and leaves no later moment to give one.
    vast::testing::PushMessageBoxAnswer(IDNO);
    EXPECT_EQ(MessageBoxW(top, u"Sure?", u"Vast", MB_YESNO), IDNO);
    // The edit loses the focus when the box goes up and gets it back when the box ends, in that
    // order and once each.
    EXPECT_EQ(g_focus, (std::vector<std::string>{"kill", "set"}));
    EXPECT_EQ(GetFocus(), edit);
    EXPECT_EQ(vast::testing::UnscriptedCount(), 0u);

    // The queue is empty again. Outside strict mode the box still returns its default button, but
    // it counts as unscripted and is the first of the three counted below.
    EXPECT_EQ(MessageBoxW(top, u"x", u"Vast", MB_OKCANCEL), IDOK); // the default
    vast::testing::SetStrictBoxes(true);
    // Clears the error, so ERROR_CANCELLED can only come from the box that follows.
    SetLastError(0);
    EXPECT_EQ(MessageBoxW(top, u"x", u"Vast", MB_OKCANCEL), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CANCELLED));
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    // Strict mode covers the file dialogs too, but they report through CommDlgExtendedError and
    // not through GetLastError.
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), DWORD(CDERR_DIALOGFAILURE));
    // The three are the box that fell back to its default, the box that strict mode failed and the
    // file dialog.
    EXPECT_EQ(vast::testing::UnscriptedCount(), 3u);
    DestroyWindow(top);
}

TEST_F(CommonDialogTest, FileDialogAnswersAndFields) {
    char16_t file[32] = u"old.vfs";
    char16_t title[8];
    OPENFILENAMEW ofn{};
    ofn.lStructSize = 88; // the 32-bit size of the full record
    // Each string ends in a zero and an empty string ends the list. The written last \0 and the
    // literal's own terminator make that closing pair.
    ofn.lpstrFilter = u"Settings (*.vfs)\0*.vfs\0All\0*.*\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = 32;
    ofn.lpstrFileTitle = title;
    ofn.nMaxFileTitle = 8;
    ofn.lpstrDefExt = u"vfs";
    ofn.lpstrTitle = u"Export";
    ofn.Flags = OFN_OVERWRITEPROMPT;

    // Each dialog that opens takes one answer, in this order: a path that fits, one that does not,
    // a cancel and an error.
    vast::testing::PushFileDialogAnswer({FileAnswer::Path, u"C:\\data\\fav.set.vfs"});
    vast::testing::PushFileDialogAnswer({FileAnswer::Path, u"C:\\a\\much-longer-than-32-characters.vfs"});
    vast::testing::PushFileDialogAnswer({FileAnswer::Cancel, u"", 0});
    vast::testing::PushFileDialogAnswer({FileAnswer::Error, u"", FNERR_INVALIDFILENAME});
    ASSERT_TRUE(GetSaveFileNameW(&ofn));
    EXPECT_EQ(std::u16string(file), u"C:\\data\\fav.set.vfs");
    // Both offsets count characters from the start of the path. "C:\data\" is 8 long, so the name
    // starts at 8; "fav.set." adds 8 more, so the extension after the last dot starts at 16.
    EXPECT_EQ(ofn.nFileOffset, 8);
    EXPECT_EQ(ofn.nFileExtension, 16);
    // Eight characters hold seven and the terminator, so "fav.set.vfs" ends as "fav.set" without
    // failing the call.
    EXPECT_EQ(std::u16string(title), u"fav.set"); // cut to its buffer
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), DWORD(FNERR_BUFFERTOOSMALL));
    // The path has 39 characters, so 40 are needed. The number replaces the first character of the
    // buffer, which therefore holds no usable path after this failure.
    EXPECT_EQ(file[0], 40); // the size it needs, with its terminator
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
    // A cancel also returns FALSE, and only the zero here tells it from an error. It also shows
    // that the code of the failed call before it does not linger.
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), DWORD(FNERR_INVALIDFILENAME));
    // The size is checked before a dialog opens, so this call leaves no record.
    ofn.lStructSize = 80;
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), DWORD(CDERR_STRUCTSIZE));

    auto records = vast::testing::FileDialogs();
    ASSERT_EQ(records.size(), 4u); // the refused size is not a dialog
    EXPECT_TRUE(records[0].save);
    EXPECT_EQ(records[0].title, u"Export");
    // The record holds the buffer's text as it was on entry, although the answers have overwritten
    // the buffer since.
    EXPECT_EQ(records[0].file, u"old.vfs");
    EXPECT_EQ(records[0].filter,
              (std::vector<std::u16string>{u"Settings (*.vfs)", u"*.vfs", u"All", u"*.*"}));
    EXPECT_EQ(records[0].flags, DWORD(OFN_OVERWRITEPROMPT));

    CHOOSECOLORW cc{};
    cc.lStructSize = sizeof cc;
    vast::testing::PushColorAnswer(0x00123456);
    vast::testing::PushColorAnswer(0, /*cancel=*/true);
    ASSERT_TRUE(ChooseColorW(&cc));
    EXPECT_EQ(cc.rgbResult, 0x00123456u);
    EXPECT_FALSE(ChooseColorW(&cc));
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    // Each dialog's fields as it was opened: the first without custom
    // colours, the second with them and the result of the first.
    COLORREF custom[16] = {};
    custom[3] = 0x00ABCDEF;
    cc.lpCustColors = custom;
    // rgbResult still holds 0x00123456, because the cancelled dialog left it alone; with
    // CC_RGBINIT it is the colour this dialog starts from.
    cc.Flags = CC_FULLOPEN | CC_RGBINIT;
    vast::testing::PushColorAnswer(0, /*cancel=*/true);
    EXPECT_FALSE(ChooseColorW(&cc));
    const auto colours = vast::testing::ColorDialogs();
    // Cancelled dialogs are recorded too, so the one opened with custom colours is at index 2.
    ASSERT_EQ(colours.size(), 3u);
    EXPECT_EQ(colours[0].color, 0u);
    EXPECT_TRUE(colours[0].custom.empty());
    EXPECT_EQ(colours[2].color, 0x00123456u);
    EXPECT_EQ(colours[2].flags, DWORD(CC_FULLOPEN | CC_RGBINIT));
    ASSERT_EQ(colours[2].custom.size(), 16u);
    EXPECT_EQ(colours[2].custom[3], 0x00ABCDEFu);
}

} // namespace
