#include <gtest/gtest.h>

#include "sandbox.h"
#include "vast/platform_testing_services.h"
#include "win32.h"

namespace {

using vast::testing::SandboxTest;

class MessageBoxTest : public SandboxTest {};

TEST_F(MessageBoxTest, DefaultButtons) {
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
    vast::testing::PushMessageBoxAnswer(IDCANCEL);
    vast::testing::PushMessageBoxAnswer(IDNO);
    EXPECT_EQ(MessageBoxW(nullptr, u"Network printer", u"Device", MB_OKCANCEL | MB_ICONWARNING),
              IDCANCEL);
    EXPECT_EQ(MessageBoxW(nullptr, u"Sure?", nullptr, MB_YESNO), IDNO);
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

} // namespace
