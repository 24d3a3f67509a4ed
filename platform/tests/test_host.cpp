#include <gtest/gtest.h>

#include <filesystem>

#include "sandbox.h"
#include "vast/host.h"

namespace {

using vast::HostPath;
using vast::testing::SandboxTest;

class HostPathTest : public SandboxTest {};

TEST_F(HostPathTest, MapsWindowsPathsIntoTheSandbox) {
    const std::string r = Root();
    const std::string build = vast::testing::BinaryDir();
    std::filesystem::create_directories(r + "/c/Drivers/W32X86");
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"C:\\Windows\\Temp\\a.tmp", r + "/c/Windows/Temp/a.tmp"},
        {"d:/x/y", r + "/d/x/y"},
        {"\\\\server\\share\\f", r + "/unc/server/share/f"},
        {"\\root\\f", r + "/c/root/f"},
        {"rel\\f.txt", r + "/c/rel/f.txt"}, // against the current directory
        {"", ""},
        // ".." stops at the drive and at the share: nothing leads out of the root.
        {"C:\\..\\..\\outside\\job.prn", r + "/c/outside/job.prn"},
        {"C:\\a\\.\\b\\..\\..\\..\\c", r + "/c/c"},
        {"\\\\srv\\share\\..\\..\\..\\f", r + "/unc/srv/share/f"},
        {"C:..\\..\\f", r + "/c/f"},
        // Host paths only inside the root and the registered folders; any
        // other '/'-rooted path is a rooted path on the system drive.
        {r + "/c/x", r + "/c/x"},
        {build + "/lib/../models", build + "/models"},
        {"/etc/passwd", r + "/c/etc/passwd"},
        {r + "/../../etc/passwd", r + "/c/etc/passwd"},
        {r + "/c/../../x", r + "/c" + std::filesystem::path(r).parent_path().string() + "/x"},
        // Existing folders match without regard to case; the rest stays.
        {"c:\\DRIVERS\\w32x86\\New\\F.DLL", r + "/c/Drivers/W32X86/New/F.DLL"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HostPath(std::string_view(c.in)), c.out) << c.in;
    }
    EXPECT_EQ(HostPath(std::u16string_view(u"C:\\\u00e9")), r + "/c/\xc3\xa9" /* UTF-8 of é */);

    // A folder a tool registers takes host paths too.
    const std::string tool = r + "-tool";
    EXPECT_EQ(HostPath(std::string_view(tool + "/f")), r + "/c" + tool + "/f");
    vast::AllowHostFolder(tool + "/");
    EXPECT_EQ(HostPath(std::string_view(tool + "/f")), tool + "/f");
}

TEST(Utf, RoundTripsAndReplacesInvalidSequences) {
    const std::u16string wide = u"a\u00e9\u65e5\U0001F600";
    EXPECT_EQ(vast::Utf8ToUtf16(vast::Utf16ToUtf8(wide)), wide);
    EXPECT_EQ(vast::Utf8ToUtf16("\xff"
                                "a"),
              u"\uFFFDa");
    EXPECT_EQ(vast::Utf8ToUtf16("\xe6\x97"), u"\uFFFD\uFFFD"); // truncated sequence
    EXPECT_EQ(vast::Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xef\xbf\xbd");
    // Ill-formed sequences never decode to a character, one U+FFFD a byte:
    // overlong spellings of '/' and '\\' would otherwise slip past path checks.
    const struct {
        const char* utf8;
        size_t bytes;
    } bad[] = {{"\xC0\xAF", 2},
               {"\xC1\x9C", 2},
               {"\xE0\x80\xAF", 3},
               {"\xF0\x80\x80\xAF", 4},
               {"\xED\xA0\x80", 3} /* a surrogate */,
               {"\xF4\x90\x80\x80", 4} /* past U+10FFFF */};
    for (const auto& b : bad) {
        EXPECT_EQ(vast::Utf8ToUtf16(b.utf8), std::u16string(b.bytes, u'\uFFFD')) << b.utf8;
    }
}

} // namespace
