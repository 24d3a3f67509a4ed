#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "sandbox.h"
#include "vast/host.h"
#include "vast/platform_testing_services.h"
#include "win32.h"

namespace {

using vast::testing::SandboxTest;

class FormatTest : public SandboxTest {};

// Formats one case with wsprintfA, _snprintf and wsprintfW (with the format
// widened) and checks all three against the host's printf. Only formats that
// mean the same to both are used here: no 'l' sizes, whose width differs.
#define EXPECT_LIKE_PRINTF(fmt, ...)                                                               \
    do {                                                                                           \
        char expect[256], a[1100], s[256];                                                         \
        std::snprintf(expect, sizeof expect, fmt, __VA_ARGS__);                                    \
        wsprintfA(a, fmt, __VA_ARGS__);                                                            \
        EXPECT_STREQ(a, expect) << "wsprintfA " << fmt;                                            \
        _snprintf(s, sizeof s, fmt, __VA_ARGS__);                                                  \
        EXPECT_STREQ(s, expect) << "_snprintf " << fmt;                                            \
        WCHAR w[1100];                                                                             \
        wsprintfW(w, vast::Utf8ToUtf16(fmt).c_str(), __VA_ARGS__);                                 \
        EXPECT_EQ(std::u16string(w), vast::Utf8ToUtf16(expect)) << "wsprintfW " << fmt;            \
    } while (0)

TEST_F(FormatTest, IntegersMatchPrintf) {
    EXPECT_LIKE_PRINTF("%d|%i|%u", -5, 42, 4000000000u);
    EXPECT_LIKE_PRINTF("[%5d][%-5d][%05d][%+d][% d]", 42, 42, -42, 7, 7);
    EXPECT_LIKE_PRINTF("%x %X %#x %#X %#x %o %#o", 255, 255, 255, 255, 0, 8, 8);
    EXPECT_LIKE_PRINTF("%08X|%-8x|%8.3d|%.0d|%.3d", 0xBEEFu, 0xABu, 5, 0, -7);
    EXPECT_LIKE_PRINTF("%hu %hd %hhu", 70000, 40000, 300);
    EXPECT_LIKE_PRINTF("%*d|%-*d|%.*d", 6, 12, 4, 3, 3, 9);
    EXPECT_LIKE_PRINTF("%d %d", INT32_MIN, INT32_MAX);
    EXPECT_LIKE_PRINTF("[%04d,%02d/%02d,%02d:%02d:%02d]", 2024, 3, 9, 7, 5, 0);
    EXPECT_LIKE_PRINTF("%c%c 100%%", 'o', 'k');
}

TEST_F(FormatTest, StringsAndSizes) {
    WCHAR w[256];
    // Wide %s in the W function, narrow %S; key lines of the configuration file.
    wsprintfW(w, u"%s.%s=", u"group", u"item");
    EXPECT_EQ(std::u16string(w), u"group.item=");
    wsprintfW(w, u"Global\\LMCLOSE:%S", "Printer 1");
    EXPECT_EQ(std::u16string(w), u"Global\\LMCLOSE:Printer 1");
    wsprintfW(w, u"%hs|%ls|%ws|%.2s|%6.3s|%-6s|", "na", u"wi", u"de", u"abcdef", u"abcdef", u"ab");
    EXPECT_EQ(std::u16string(w), u"na|wi|de|ab|   abc|ab    |");
    wsprintfW(w, u"%s", static_cast<const WCHAR*>(nullptr));
    EXPECT_EQ(std::u16string(w), u"(null)");
    char a[256];
    wsprintfA(a, "%s/%S/%c/%C", "narrow", u"wide", 'n', u'w');
    EXPECT_STREQ(a, "narrow/wide/n/w");

    // "l" is 32 bits as on Windows (LONG, DWORD); ll and I64 are 64 bits.
    LONG l = -3;
    DWORD d = 0xFFFFFFFFu;
    wsprintfW(w, u"%ld %lu %lx %08lX %I64d %llu %I64x", l, d, d, DWORD(0xAB), INT64_C(-5000000000),
              UINT64_C(18000000000000000000), UINT64_C(0x123456789));
    EXPECT_EQ(std::u16string(w),
              u"-3 4294967295 ffffffff 000000AB -5000000000 18000000000000000000 123456789");

    // Narrow texts convert through the ANSI code page.
    ASSERT_TRUE(vast::testing::SetAnsiCodePage(932));
    wsprintfW(w, u"<%S>", "\x93\xfa\x96\x7b");
    EXPECT_EQ(std::u16string(w), u"<\u65e5\u672c>");
    wsprintfA(a, "<%ls>", u"\u65e5");
    EXPECT_STREQ(a, "<\x93\xfa>");
}

TEST_F(FormatTest, LimitsAndOddConversions) {
    // wsprintf writes at most 1024 characters with the terminator.
    std::u16string big(2000, u'x');
    WCHAR w[1100];
    EXPECT_EQ(wsprintfW(w, u"%s", big.c_str()), 1023);
    EXPECT_EQ(std::u16string(w).size(), 1023u);

    // _snwprintf: terminated below the count, not terminated at it, -1 above.
    WCHAR s[8];
    std::fill(std::begin(s), std::end(s), u'#');
    EXPECT_EQ(_snwprintf(s, 8, u"%d", 1234567), 7);
    EXPECT_EQ(std::u16string(s), u"1234567");
    std::fill(std::begin(s), std::end(s), u'#');
    EXPECT_EQ(_snwprintf(s, 4, u"%d", 1234), 4);
    EXPECT_EQ(std::u16string(s, 5), u"1234#");
    std::fill(std::begin(s), std::end(s), u'#');
    EXPECT_EQ(_snwprintf(s, 4, u"%d", 12345), -1);
    EXPECT_EQ(std::u16string(s, 5), u"1234#");
    char n[16];
    EXPECT_EQ(_snprintf(n, sizeof n, "%.2f|%5.1e", 3.14159, 1234.5), 12);
    EXPECT_STREQ(n, "3.14|1.2e+03");

    // wsprintf has no floating point: the conversion stays as written; %n
    // never writes.
    wsprintfW(w, u"%f|%d", 7);
    EXPECT_EQ(std::u16string(w), u"%f|7");
    int count = 99;
    wsprintfW(w, u"ab%ncd", &count);
    EXPECT_EQ(std::u16string(w), u"abcd");
    EXPECT_EQ(count, 99);
    // The pointer form is 16 upper-case hexadecimal digits.
    wsprintfW(w, u"%p", reinterpret_cast<void*>(0xABCDEF));
    EXPECT_EQ(std::u16string(w), u"0000000000ABCDEF");
}

} // namespace
