#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sandbox.h"
#include "vast/platform_testing_services.h"
#include "win32.h"

namespace {

using vast::testing::SandboxTest;

class ProfileTest : public SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        Write("c/drv/vast.cfg", "; configuration\n"
                                "top=ignored\n"
                                "[LOG]\r\n"
                                "  Log = 3  \r\n"
                                "Path=\"C:\\logs\\ \"\r\n"
                                "; a comment\n"
                                "bare line\n"
                                "[ Model A ]\n"
                                "paper.size=enforced\n"
                                "Paper.Size=second\n"
                                "hex=0x1F\n"
                                "neg=-12abc\n"
                                "[log]\n"
                                "Log=99\n");
    }
    void Write(const std::string& rel, const std::string& bytes) {
        std::filesystem::create_directories(std::filesystem::path(HostFile(rel)).parent_path());
        std::ofstream(HostFile(rel), std::ios::binary) << bytes;
    }
    // A returned list as its parts, cut at the double zero.
    static std::vector<std::u16string> List(const WCHAR* p) {
        std::vector<std::u16string> out;
        while (*p) {
            out.emplace_back(p);
            p += out.back().size() + 1;
        }
        return out;
    }
    static constexpr const WCHAR* kFile = u"C:\\drv\\vast.cfg";
};

TEST_F(ProfileTest, ValuesKeysAndSections) {
    WCHAR buf[128];
    struct Case {
        const WCHAR *section, *key, *def;
        std::u16string value;
    } cases[] = {
        {u"log", u"LOG", u"0", u"3"},                  // names ignore case, blanks dropped
        {u"LOG", u"Path", nullptr, u"C:\\logs\\ "},    // quotes dropped, the blank inside kept
        {u"Model A", u"paper.size", u"", u"enforced"}, // the first key of a name counts
        {u"LOG", u"missing", u"dflt  ", u"dflt"},      // trailing blanks of the default go
        {u"Nope", u"Log", nullptr, u""},
        {u"LOG", u"bare line", u"d", u"d"}, // a line without '=' is no key
    };
    for (const auto& c : cases) {
        DWORD n = GetPrivateProfileStringW(c.section, c.key, c.def, buf, 128, kFile);
        EXPECT_EQ(std::u16string(buf), c.value);
        EXPECT_EQ(n, c.value.size());
    }
    EXPECT_EQ(GetPrivateProfileStringW(u"LOG", u"Log", u"x", buf, 128, u"C:\\drv\\none.cfg"), 1u);
    EXPECT_EQ(std::u16string(buf), u"x");

    GetPrivateProfileSectionNamesW(buf, 128, kFile);
    EXPECT_EQ(List(buf), (std::vector<std::u16string>{u"LOG", u"Model A"}));
    GetPrivateProfileStringW(u"model a", nullptr, nullptr, buf, 128, kFile);
    EXPECT_EQ(List(buf),
              (std::vector<std::u16string>{u"paper.size", u"Paper.Size", u"hex", u"neg"}));
    EXPECT_EQ(GetPrivateProfileSectionW(u"LOG", buf, 128, kFile), 33u);
    EXPECT_EQ(List(buf),
              (std::vector<std::u16string>{u"Log=3", u"Path=\"C:\\logs\\ \"", u"bare line"}));
}

TEST_F(ProfileTest, TooSmallBuffers) {
    WCHAR buf[16];
    // A value is cut to nSize - 1 characters.
    EXPECT_EQ(GetPrivateProfileStringW(u"Model A", u"paper.size", u"", buf, 4, kFile), 3u);
    EXPECT_EQ(std::u16string(buf), u"enf");
    // A list is cut and still ends in two zeros: the result is nSize - 2.
    std::fill(std::begin(buf), std::end(buf), u'#');
    EXPECT_EQ(GetPrivateProfileSectionNamesW(buf, 7, kFile), 5u);
    EXPECT_EQ(std::u16string(buf, 8), std::u16string(u"LOG\0M\0\0#", 8));
    EXPECT_EQ(GetPrivateProfileStringW(u"LOG", nullptr, nullptr, buf, 5, kFile), 3u);
    EXPECT_EQ(std::u16string(buf, 5), std::u16string(u"Log\0\0", 5));
    EXPECT_EQ(GetPrivateProfileSectionNamesW(buf, 0, kFile), 0u);
    // An empty list is two zeros.
    std::fill(std::begin(buf), std::end(buf), u'#');
    EXPECT_EQ(GetPrivateProfileSectionW(u"none", buf, 16, kFile), 0u);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[1], 0);
}

TEST_F(ProfileTest, Numbers) {
    EXPECT_EQ(GetPrivateProfileIntW(u"LOG", u"Log", 5, kFile), 3u);
    EXPECT_EQ(GetPrivateProfileIntW(u"Model A", u"hex", 5, kFile), 0x1Fu);
    EXPECT_EQ(int(GetPrivateProfileIntW(u"Model A", u"neg", 5, kFile)), -12);
    EXPECT_EQ(GetPrivateProfileIntW(u"Model A", u"paper.size", 5, kFile), 0u); // no digits
    EXPECT_EQ(GetPrivateProfileIntW(u"Model A", u"missing", 5, kFile), 5u);
}

TEST_F(ProfileTest, EncodingsAndTheWindowsFolder) {
    WCHAR buf[32];
    // No byte-order mark: the ANSI code page (here 932).
    Write("c/WINDOWS/jp.ini", "[S]\nk=\x93\xfa\x96\x7b\n");
    ASSERT_TRUE(vast::testing::SetAnsiCodePage(932));
    GetPrivateProfileStringW(u"S", u"k", u"", buf, 32, u"jp.ini"); // no folder: the Windows folder
    EXPECT_EQ(std::u16string(buf), u"\u65e5\u672c");
    // UTF-8 and UTF-16LE with their marks.
    Write("c/drv/u8.ini", "\xEF\xBB\xBF[S]\nk=\xc3\xa9\n");
    GetPrivateProfileStringW(u"S", u"k", u"", buf, 32, u"C:\\drv\\u8.ini");
    EXPECT_EQ(std::u16string(buf), u"\u00e9");
    std::u16string text = u"\uFEFF[S]\r\nk=\u0434\r\n";
    Write("c/drv/u16.ini",
          std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2));
    GetPrivateProfileStringW(u"S", u"k", u"", buf, 32, u"C:\\drv\\u16.ini");
    EXPECT_EQ(std::u16string(buf), u"\u0434");
    // Folder and file names are found without regard to case, as by CreateFileW.
    EXPECT_EQ(GetPrivateProfileStringW(u"LOG", u"Log", u"", buf, 32, u"C:\\DRV\\VAST.CFG"), 1u);
    EXPECT_EQ(std::u16string(buf), u"3");
}

} // namespace
