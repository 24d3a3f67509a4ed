/*
 * Checks how message boxes are answered when no user is there. An answer comes from the scripted
 * queue first, then from the box's default button, or from its way of giving up once unattended
 * mode is on. Each test sets the mode or queue, calls MessageBoxW or MessageBoxA, and compares the
 * returned button; the transcript shows what the boxes were given and answered.
 */
#include <gtest/gtest.h>

#include "sandbox.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_services.h"
#include "vast/platform_testing_windows.h"
#include "win32.h"

namespace {

using vast::testing::SandboxTest;

class MessageBoxTest : public SandboxTest {};

TEST_F(MessageBoxTest, DefaultButtons) {
    // The default button is counted in the box's own order, and MB_HELP adds its button after the
    // others, so the second button of an MB_OK box with help is IDHELP.
    struct {
        UINT type;
        int answer;
    } cases[] = {
        {MB_OK, IDOK},
        {MB_OKCANCEL | MB_ICONWARNING, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
        {MB_RETRYCANCEL, IDRETRY},
        {MB_OK | MB_HELP | MB_DEFBUTTON2, IDHELP},
        {MB_YESNO | MB_DEFBUTTON4, IDYES}, // no fourth button: the first
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MessageBoxW(nullptr, u"t", u"c", c.type), c.answer) << std::hex << c.type;
    }
}

TEST_F(MessageBoxTest, ScriptedAnswersAndTranscript) {
    // Answers are used in the order they were pushed, one per box, so the third box below finds
    // none left.
    vast::testing::PushMessageBoxAnswer(IDCANCEL);
    vast::testing::PushMessageBoxAnswer(IDNO);
    EXPECT_EQ(MessageBoxW(nullptr, u"Network printer", u"Device", MB_OKCANCEL | MB_ICONWARNING),
              IDCANCEL);
    EXPECT_EQ(MessageBoxW(nullptr, u"Sure?", nullptr, MB_YESNO), IDNO);
    // Must precede the MessageBoxA call: under code page 932 its two text bytes form the single
    // character expected in t[2].
    ASSERT_TRUE(vast::testing::SetAnsiCodePage(932));
    EXPECT_EQ(MessageBoxA(nullptr, "\x93\xfa", "A", MB_OK), IDOK); // queue empty: default
    auto t = vast::testing::MessageBoxTranscript();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].caption, u"Device");
    EXPECT_EQ(t[0].text, u"Network printer");
    EXPECT_EQ(t[0].type, MB_OKCANCEL | MB_ICONWARNING);
    EXPECT_EQ(t[0].answer, IDCANCEL);
    EXPECT_EQ(t[1].caption, u"Error"); // no caption given
    EXPECT_EQ(t[2].text, u"\u65e5");
    vast::testing::ClearMessageBoxes();
    EXPECT_TRUE(vast::testing::MessageBoxTranscript().empty());
}

// A run where nobody can answer: a box the script does not answer gives up
// as a user closing it would, whatever its default button; a scripted
// answer still goes first, strict boxes still fail, and a new sandbox
// starts attended again.
TEST_F(MessageBoxTest, UnattendedBoxesGiveUp) {
    vast::testing::SetUnattendedBoxes(true);
    const struct {
        UINT type;
        int answer;
    } cases[] = {
        {MB_OK, IDOK},
        {MB_OKCANCEL, IDCANCEL},
        {MB_OKCANCEL | MB_ICONINFORMATION | MB_SETFOREGROUND, IDCANCEL},
        {MB_YESNOCANCEL, IDCANCEL},
        {MB_RETRYCANCEL, IDCANCEL},
        {MB_CANCELTRYCONTINUE | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESNO, IDNO},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDABORT},
        {MB_OK | MB_HELP | MB_DEFBUTTON2, IDOK},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MessageBoxW(nullptr, u"t", u"c", c.type), c.answer) << std::hex << c.type;
    }
    // The transcript also keeps answers nobody scripted; this one belongs to the table's last row,
    // so it depends on the row order.
    EXPECT_EQ(vast::testing::MessageBoxTranscript().back().answer, IDOK);
    vast::testing::PushMessageBoxAnswer(IDOK);
    EXPECT_EQ(MessageBoxW(nullptr, u"t", u"c", MB_OKCANCEL), IDOK);
    vast::testing::SetStrictBoxes(true);
    // The pushed IDOK is already used up, and strict mode wins over unattended mode: the result is
    // 0, not IDCANCEL.
    EXPECT_EQ(MessageBoxW(nullptr, u"t", u"c", MB_OKCANCEL), 0);
    vast::testing::SetStrictBoxes(false);
    // Strict mode is already off, so the change from IDCANCEL to the default IDOK below shows that
    // the new sandbox ended unattended mode.
    vast::testing::SetSandboxRoot(Root());
    EXPECT_EQ(MessageBoxW(nullptr, u"t", u"c", MB_OKCANCEL), IDOK);
}

} // namespace
