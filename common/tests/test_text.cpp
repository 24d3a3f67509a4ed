// Text conversions through code pages, bounded copies and number parsing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "common/services/str.h"
#include "common/services/util.h"
#include "sandbox.h"
#include "vast/platform_testing_services.h"
#include "win32.h"

namespace {

class Text : public vast::testing::SandboxTest {
  protected:
    void TearDown() override {
        vast::testing::SetAnsiCodePage(1252);
        SandboxTest::TearDown();
    }
};

// "a", HIRAGANA A (0x82 0xA0 in 932), "b".
constexpr char16_t kMixed[] = u"a\u3042b";
constexpr char kMixed932[] = "a\x82\xa0"
                             "b";

TEST_F(Text, ValidCodePage) {
    EXPECT_EQ(str_ValidCodePage(CP_UTF8), CP_UTF8);
    EXPECT_EQ(str_ValidCodePage(0), 1252u);
    EXPECT_EQ(str_ValidCodePage(932), 932u);
    EXPECT_EQ(str_ValidCodePage(12345), 1252u);
    vast::testing::SetAnsiCodePage(932);
    EXPECT_EQ(str_ValidCodePage(0), 932u);
    EXPECT_EQ(str_ValidCodePage(54321), 932u);
}

TEST_F(Text, WholeStringConversionsAndTheirLengths) {
    LPSTR mb = nullptr;
    int length = -1;
    ASSERT_TRUE(str_ToMultiByte(kMixed, &mb, &length, 932));
    EXPECT_STREQ(mb, kMixed932);
    EXPECT_EQ(length, 4); // without the terminator
    LPWSTR wide = nullptr;
    ASSERT_TRUE(str_ToWide(mb, &wide, &length, 932));
    EXPECT_EQ(std::u16string(wide), kMixed);
    EXPECT_EQ(length, 4); // with the terminator
    GlobalFree(mb);
    GlobalFree(wide);
    EXPECT_FALSE(str_ToWide(nullptr, &wide, &length, 932));
    EXPECT_EQ(wide, nullptr);
}

TEST_F(Text, WideToMultiByteNeverSplitsADoubleByteCharacter) {
    // Needed: 1 + 2 + 1 + terminator.
    EXPECT_EQ(str_WideToMbCount(932, kMixed, nullptr, 0), 5);
    struct Case {
        int size;
        const char* text;
        int result;
    } cases[] = {{5, kMixed932, 5}, {4, "a\x82\xa0", 4}, {3, "a", 2}, {2, "a", 2}, {1, "", 1}};
    for (const Case& c : cases) {
        char buffer[8];
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(str_WideToMbCount(932, kMixed, buffer, c.size), c.result) << c.size;
        EXPECT_STREQ(buffer, c.text) << c.size;
    }
    char buffer[4];
    EXPECT_EQ(str_WideToMbCount(932, kMixed, buffer, -1), 0);
    EXPECT_EQ(str_WideToMbCount(932, kMixed, nullptr, 3), 0);

    LPSTR fresh = str_ToMultiByteNew(932, kMixed);
    ASSERT_NE(fresh, nullptr);
    EXPECT_STREQ(fresh, kMixed932);
    GlobalFree(fresh);
}

TEST_F(Text, MultiByteCountTakesLeadAndTrailAsOneCharacter) {
    EXPECT_EQ(str_MbToWideCount(932, kMixed932, nullptr, 0), 4);
    WCHAR buffer[8];
    EXPECT_EQ(str_MbToWideCount(932, kMixed932, buffer, 8), 4);
    EXPECT_EQ(std::u16string(buffer), kMixed);
    EXPECT_EQ(str_MbToWideCount(932, kMixed932, buffer, 3), 3);
    EXPECT_EQ(std::u16string(buffer), u"a\u3042");
    // A lead byte cut off by the terminator is one character, and nothing
    // past the terminator is read.
    EXPECT_EQ(str_MbToWideCount(932, "a\x82", buffer, 8), 3);
    EXPECT_EQ(buffer[0], u'a');

    int count = 0;
    LPWSTR fresh = str_ToWideNew(932, kMixed932, &count);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(std::u16string(fresh), kMixed);
    GlobalFree(fresh);
}

TEST_F(Text, Utf8KeepsSurrogatePairsAndSequencesWhole) {
    const char16_t text[] = u"\u00e9\U0001F600";
    const char utf8[] = "\xc3\xa9\xf0\x9f\x98\x80";
    int size = 0;
    LPSTR s = str_ToUtf8(text, &size);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, utf8);
    EXPECT_EQ(size, 7);
    GlobalFree(s);
    char buffer[8];
    EXPECT_EQ(str_WideToUtf8Count(text, buffer, 6), 3); // the 4-byte sequence does not fit
    EXPECT_STREQ(buffer, "\xc3\xa9");
    WCHAR wide[8];
    EXPECT_EQ(str_MbToWideCount(CP_UTF8, utf8, wide, 8), 4);
    EXPECT_EQ(std::u16string(wide), text);
}

TEST_F(Text, AnsiToUtf8GoesThroughTheAnsiCodePage) {
    vast::testing::SetAnsiCodePage(932);
    int size = 0;
    LPSTR s = str_AnsiToUtf8(kMixed932, &size);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "a\xe3\x81\x82"
                    "b");
    EXPECT_EQ(size, 6);
    GlobalFree(s);
}

TEST_F(Text, AnsiToWideBufferCutsAtCharactersAndTerminates) {
    vast::testing::SetAnsiCodePage(932);
    WCHAR buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), u'x');
    ASSERT_TRUE(str_AnsiToWideBuf(buffer, kMixed932, 0)); // strlen + 1 = 5 characters
    EXPECT_EQ(std::u16string(buffer), kMixed);
    ASSERT_TRUE(str_AnsiToWideBuf(buffer, kMixed932, 2));
    EXPECT_EQ(std::u16string(buffer), u"a");
    EXPECT_EQ(str_AnsiToWideN(buffer, kMixed932, 8), 8); // 4 characters in bytes
    EXPECT_FALSE(str_AnsiToWideBuf(nullptr, kMixed932, 4));
}

TEST(TextHelpers, CopyAndBoundedLengths) {
    WCHAR buffer[6];
    std::fill(std::begin(buffer), std::end(buffer), u'x');
    str_CopyN(buffer, u"abcdefgh", 4);
    EXPECT_EQ(std::u16string(buffer, 4), std::u16string(u"abc\0", 4));
    EXPECT_EQ(buffer[4], u'x'); // nothing past n
    str_CopyN(buffer, u"a", 6);
    EXPECT_EQ(std::u16string(buffer, 6), std::u16string(u"a\0\0\0\0\0", 6));
    EXPECT_EQ(str_WLenMax(u"abcdef", 4), 4);
    EXPECT_EQ(str_WLenMax(u"ab", 4), 2);
    EXPECT_EQ(str_LenMax("abcdef", 3), 3);
    EXPECT_EQ(str_LenMax(nullptr, 3), 0);
}

TEST(TextHelpers, DuplicatesAndComparisons) {
    struct Copy {
        LPCWSTR text;
        int n;
        std::u16string expected;
    } copies[] = {{u"Letter", 3, u"Let"}, {u"A4", 10, u"A4"}, {u"A4", 0, u""}, {nullptr, 5, u""}};
    for (const Copy& c : copies) {
        LPWSTR copy = str_DuplicateN(c.text, c.n);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(std::u16string(copy), c.expected);
        GlobalFree(copy);
    }
    LPWSTR whole = str_Duplicate(u"Legal");
    EXPECT_EQ(std::u16string(whole), u"Legal");
    GlobalFree(whole);
    EXPECT_EQ(str_Duplicate(nullptr), nullptr);

    struct Compare {
        LPCWSTR a, b;
        BOOL equal, equalNoCase;
    } compares[] = {
        {u"DDD", u"DDD", TRUE, TRUE},  {u"ddd", u"DDD", FALSE, TRUE},
        {u"DD", u"DDD", FALSE, FALSE}, {u"", u"", TRUE, TRUE},
        {nullptr, u"", FALSE, FALSE},  {u"\u00e9", u"\u00c9", FALSE, FALSE},
    };
    for (const Compare& c : compares) {
        EXPECT_EQ(str_Equal(c.a, c.b), c.equal);
        EXPECT_EQ(str_EqualNoCase(c.a, c.b), c.equalNoCase);
    }
}

TEST(TextHelpers, ParseNumber) {
    struct Case {
        const char16_t* text;
        BOOL ok;
        DWORD value;
    } cases[] = {
        {u"0X1f", TRUE, 31},
        {u"0xABCdef", TRUE, 0xABCDEF},
        {u"307", TRUE, 307},
        {u"007", TRUE, 7},
        {u"0xFFFFFFFF", TRUE, 0xFFFFFFFF},
        {u"0x", FALSE, 0},
        {u"12a", FALSE, 0},
        {u"", FALSE, 0},
        {u"0xg", FALSE, 0},
        {u" 1", FALSE, 0},
        {u"-1", FALSE, 0},
        {u"0x100000001", TRUE, 1}, // 32 bits, no overflow check
    };
    for (const Case& c : cases) {
        DWORD v = 12345;
        EXPECT_EQ(str_ParseNumber(c.text, &v), c.ok) << std::string(c.text, c.text + 4);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }
}

TEST(TextHelpers, WToIAndIsAtLeast) {
    EXPECT_EQ(util_WToI(u"  -12abc"), -12);
    EXPECT_EQ(util_WToI(u"+81"), 81);
    EXPECT_EQ(util_WToI(u"x1"), 0);
    EXPECT_EQ(util_WToI(u"99999999999"), 2147483647);
    EXPECT_EQ(util_WToI(nullptr), 0);
    EXPECT_TRUE(util_IsAtLeast(0xFFFFFFFF, 1));
    EXPECT_FALSE(util_IsAtLeast(1, 2));
    const WORD words[] = {7, 0, 0xFFFF};
    EXPECT_TRUE(util_ContainsWord(0xFFFF, words, 3));
    EXPECT_FALSE(util_ContainsWord(0xFFFF, words, 2)); // only the first n count
    EXPECT_FALSE(util_ContainsWord(0, nullptr, 3));
}

} // namespace
