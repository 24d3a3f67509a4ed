#include <gtest/gtest.h>

#include "sandbox.h"
#include "vast/host.h"

namespace {

using vast::HostPath;
using vast::testing::SandboxTest;

class HostPathTest : public SandboxTest {};

TEST_F(HostPathTest, MapsWindowsPathsIntoTheSandbox) {
    const std::string r = Root();
    struct Case {
        const char* in;
        std::string out;
    } cases[] = {
        {"C:\\Windows\\Temp\\a.tmp", r + "/c/Windows/Temp/a.tmp"},
        {"d:/x/y", r + "/d/x/y"},
        {"\\\\server\\share\\f", r + "/unc/server/share/f"},
        {"\\root\\f", r + "/c/root/f"},
        {"rel\\f.txt", "rel/f.txt"},
        {"/already/host", "/already/host"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HostPath(std::string_view(c.in)), c.out) << c.in;
    }
    EXPECT_EQ(HostPath(std::u16string_view(u"C:\\\u00e9")), r + "/c/\xc3\xa9" /* UTF-8 of é */);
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
