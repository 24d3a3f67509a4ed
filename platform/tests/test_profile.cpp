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
    std::string Read(const std::string& rel) {
        std::ifstream in(HostFile(rel), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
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

TEST_F(ProfileTest, WritesKeepOrderAndCase) {
    constexpr const WCHAR* kOut = u"C:\\drv\\out.ini";
    // A missing file is created; a new section goes to the end, a new key to
    // the end of its section, an existing key keeps its place and spelling.
    ASSERT_TRUE(WritePrivateProfileStringW(u"Header", u"Name", u"a", kOut));
    ASSERT_TRUE(WritePrivateProfileStringW(u"Second", u"One", u"1", kOut));
    ASSERT_TRUE(WritePrivateProfileStringW(u"HEADER", u"Size", u"2", kOut));
    ASSERT_TRUE(WritePrivateProfileStringW(u"header", u"NAME", u"b c", kOut));
    ASSERT_TRUE(WritePrivateProfileStringW(u"Third", u"k", u"", kOut));
    EXPECT_EQ(Read("c/drv/out.ini"),
              "[Header]\r\nName=b c\r\nSize=2\r\n[Second]\r\nOne=1\r\n[Third]\r\nk=\r\n");
    // A null string deletes the key, a null key the section; deleting what is
    // not there is no failure.
    ASSERT_TRUE(WritePrivateProfileStringW(u"header", u"name", nullptr, kOut));
    ASSERT_TRUE(WritePrivateProfileStringW(u"SECOND", nullptr, nullptr, kOut));
    ASSERT_TRUE(WritePrivateProfileStringW(u"None", nullptr, nullptr, kOut));
    ASSERT_TRUE(WritePrivateProfileStringW(u"Header", u"none", nullptr, kOut));
    EXPECT_EQ(Read("c/drv/out.ini"), "[Header]\r\nSize=2\r\n[Third]\r\nk=\r\n");
    EXPECT_FALSE(WritePrivateProfileStringW(nullptr, u"k", u"v", kOut));
    EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"k", u"v", u"C:\\no\\such\\folder.ini"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
    // The build tree is a host folder for reading: no profile is written there.
    const std::string readOnly = vast::testing::BinaryDir() + "/profile_written.ini";
    const std::u16string wide(readOnly.begin(), readOnly.end());
    EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"k", u"v", wide.c_str()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(std::filesystem::exists(readOnly));

    // Comments and blank lines of an existing file stay; the new key goes
    // after the section's last line, before the blank line that ends it.
    ASSERT_TRUE(WritePrivateProfileStringW(u"model a", u"Added", u"x", kFile));
    ASSERT_TRUE(WritePrivateProfileStringW(u"LOG", u"log", u"4", kFile));
    const std::string text = Read("c/drv/vast.cfg");
    EXPECT_EQ(text, "; configuration\r\ntop=ignored\r\n[LOG]\r\nLog=4\r\n"
                    "Path=\"C:\\logs\\ \"\r\n; a comment\r\nbare line\r\n[ Model A ]\r\n"
                    "paper.size=enforced\r\nPaper.Size=second\r\nhex=0x1F\r\nneg=-12abc\r\n"
                    "Added=x\r\n[log]\r\nLog=99\r\n");
}

TEST_F(ProfileTest, WritesKeepTheEncoding) {
    // A file begun with the UTF-16LE mark stays UTF-16LE; UTF-8 stays UTF-8; a
    // new file is ANSI.
    Write("c/drv/w16.ini", "\xFF\xFE");
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"\u0434", u"C:\\drv\\w16.ini"));
    std::u16string want = u"\uFEFF[S]\r\nk=\u0434\r\n";
    EXPECT_EQ(Read("c/drv/w16.ini"),
              std::string(reinterpret_cast<const char*>(want.data()), want.size() * 2));
    Write("c/drv/w8.ini", "\xEF\xBB\xBF[S]\n");
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"\u00e9", u"C:\\drv\\w8.ini"));
    EXPECT_EQ(Read("c/drv/w8.ini"), "\xEF\xBB\xBF[S]\r\nk=\xc3\xa9\r\n");
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"e", u"C:\\drv\\wa.ini"));
    EXPECT_EQ(Read("c/drv/wa.ini"), "[S]\r\nk=e\r\n");
}

TEST_F(ProfileTest, CachedFileFollowsTheDisk) {
    constexpr const WCHAR* kOut = u"C:\\drv\\c.ini";
    WCHAR buf[32];
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"1", kOut));
    // Changed by someone else: read again, and the next write builds on it.
    Write("c/drv/c.ini", "[S]\r\nk=22\r\nj=3\r\n");
    EXPECT_EQ(GetPrivateProfileIntW(u"S", u"k", 0, kOut), 22u);
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"i", u"4", kOut));
    EXPECT_EQ(Read("c/drv/c.ini"), "[S]\r\nk=22\r\nj=3\r\ni=4\r\n");
    // Deleted: nothing is left of it.
    std::filesystem::remove(HostFile("c/drv/c.ini"));
    EXPECT_EQ(GetPrivateProfileStringW(u"S", u"k", u"gone", buf, 32, kOut), 4u);
    ASSERT_TRUE(WritePrivateProfileStringW(u"T", u"k", u"5", kOut));
    EXPECT_EQ(Read("c/drv/c.ini"), "[T]\r\nk=5\r\n");
    // Another file renamed over it.
    Write("c/drv/other.ini", "[U]\r\nk=6\r\n");
    std::filesystem::rename(HostFile("c/drv/other.ini"), HostFile("c/drv/c.ini"));
    EXPECT_EQ(GetPrivateProfileIntW(u"U", u"k", 0, kOut), 6u);
    EXPECT_EQ(GetPrivateProfileIntW(u"T", u"k", 0, kOut), 0u);
}

} // namespace
