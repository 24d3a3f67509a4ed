// Text conversions through code pages, bounded copies and number parsing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/services/str.h"
#include "common/services/util.h"
#include "sandbox.h"
#include "vast/platform_testing_services.h"
#include "win32.h"

namespace {

// Checks text conversion between UTF-16, ANSI code pages and UTF-8, then the small copy, compare
// and number helpers. Conversions run in both directions, with buffers of chosen sizes, to show
// that a character is stored whole or not at all and that returned counts include the terminator
// where expected. A slow reference conversion and a generator of partly broken text back this up
// with random input. Tests that change the ANSI code page rely on the fixture to restore it.
class Text : public vast::testing::SandboxTest {
  protected:
    void TearDown() override {
        // The ANSI code page outlives a single test, so it is put back to 1252 for tests that
        // expect the default.
        vast::testing::SetAnsiCodePage(1252);
        SandboxTest::TearDown();
    }
};

// "a", HIRAGANA A (0x82 0xA0 in 932), "b".
constexpr char16_t kMixed[] = u"a\u3042b";
// The literal is split because a hex escape takes in every hex digit that follows, and b is one.
constexpr char kMixed932[] = "a\x82\xa0"
                             "b";

TEST_F(Text, ValidCodePage) {
    EXPECT_EQ(str_ValidCodePage(CP_UTF8), CP_UTF8);
    // Page 0 and unknown numbers both fall back to the current ANSI code page, which is why the
    // same calls give 932 once it has been changed.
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
    // The two directions count differently and meet at 4 by chance: here 1 + 2 + 1 bytes, below 3
    // characters and the terminator.
    EXPECT_EQ(length, 4); // without the terminator
    LPWSTR wide = nullptr;
    ASSERT_TRUE(str_ToWide(mb, &wide, &length, 932));
    EXPECT_EQ(std::u16string(wide), kMixed);
    EXPECT_EQ(length, 4); // with the terminator
    GlobalFree(mb);
    GlobalFree(wide);
    EXPECT_FALSE(str_ToWide(nullptr, &wide, &length, 932));
    // A failed conversion clears the output pointer, so the caller is not left with the one freed
    // above.
    EXPECT_EQ(wide, nullptr);
}

TEST_F(Text, WideToMultiByteNeverSplitsADoubleByteCharacter) {
    // Needed: 1 + 2 + 1 + terminator.
    EXPECT_EQ(str_WideToMbCount(932, kMixed, nullptr, 0), 5);
    // The result counts the terminator. With size 3, the a, the two-byte character and the
    // terminator would need 4, so only the a is stored and the result is 2. The b would fit but is
    // not pulled forward, because conversion stops at the first character without room.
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
    // A null buffer asks for the needed size only when the size is 0; with any other size, as
    // here, the call fails.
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
    // Room for 3 leaves two characters and the terminator, so the b is dropped although the source
    // has it.
    EXPECT_EQ(str_MbToWideCount(932, kMixed932, buffer, 3), 3);
    EXPECT_EQ(std::u16string(buffer), u"a\u3042");
    // A lead byte cut off by the terminator is one character, and nothing
    // past the terminator is read.
    EXPECT_EQ(str_MbToWideCount(932, "a\x82", buffer, 8), 3);
    // Only the a is checked, since what the lone lead byte turns into is left open.
    EXPECT_EQ(buffer[0], u'a');

    int count = 0;
    LPWSTR fresh = str_ToWideNew(932, kMixed932, &count);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(std::u16string(fresh), kMixed);
    GlobalFree(fresh);
}

// Character by character, as the conversion is defined: a character's bytes
// (a lead byte with its trail byte, a UTF-8 lead byte with its continuation
// bytes, never past the terminator) decode alone, a character that does not
// decode is '?', and a buffer takes only whole characters.
int ByCharacters(UINT cp, const char* text, WCHAR* buffer, int characters) {
    int count = 0;
    for (const char* p = text; *p;) {
        // Plain char may be signed, and the comparisons with 0xC0 and above need the value from 0
        // to 255.
        auto b = static_cast<unsigned char>(*p);
        int want = 1;
        if (cp == CP_UTF8) {
            want = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        } else if (IsDBCSLeadByteEx(cp, b)) {
            want = 2;
        }
        int bytes = 1;
        // Stops at the terminator, so a lead byte at the end of the text keeps fewer bytes than it
        // wants, and p never moves past the end.
        while (bytes < want && p[bytes]) {
            ++bytes;
        }
        WCHAR one[4];
        int n = MultiByteToWideChar(cp, 0, p, bytes, one, 4);
        if (n <= 0) {
            one[0] = u'?';
            n = 1;
        }
        if (buffer) {
            // The extra 1 reserves the terminator. With room for 3 and one unit stored, a
            // surrogate pair gives 1 + 2 + 1 = 4, so neither half is written.
            if (count + n + 1 > characters) {
                break;
            }
            std::memcpy(buffer + count, one, static_cast<size_t>(n) * sizeof(WCHAR));
        }
        count += n;
        p += bytes;
    }
    if (buffer) {
        buffer[count] = 0;
    }
    return count + 1;
}

// Random text mostly of whole characters of the code page, with stray high
// bytes, cut sequences and invalid trail bytes among them.
std::string RandomText(std::mt19937& rng, UINT cp) {
    // Zero is left out because the text is passed on as a C string and would end there.
    std::uniform_int_distribution<int> byte(1, 255);
    std::uniform_int_distribution<int> kind(0, 9);
    std::string s;
    int pieces = std::uniform_int_distribution<int>(0, 12)(rng);
    for (int i = 0; i < pieces; ++i) {
        int k = kind(rng);
        if (k < 4) {
            s += static_cast<char>(std::uniform_int_distribution<int>(1, 127)(rng));
        } else if (k < 6) {
            s += static_cast<char>(byte(rng));
        } else if (cp == CP_UTF8) {
            char32_t c = std::uniform_int_distribution<char32_t>(0x80, 0x10FFFF)(rng);
            // Surrogate code points are no characters and have no UTF-8 form, so they are replaced
            // before encoding.
            if (c >= 0xD800 && c < 0xE000) {
                c = 0xFFFD;
            }
            char16_t w[3] = {};
            if (c >= 0x10000) {
                // Splits the offset above 0x10000 into two halves of 10 bits. For U+1F600 the
                // offset 0xF600 gives 0x3D and 0x200, hence D83D and DE00.
                w[0] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
                w[1] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                w[0] = static_cast<char16_t>(c);
            }
            char out[8] = {};
            int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, out, sizeof out, nullptr, nullptr);
            // The length of -1 made the call count the terminator, which is taken off again here.
            std::string seq(out, n > 0 ? n - 1 : 0);
            if (k == 9 && seq.size() > 1) {
                seq.pop_back(); // cut short
            }
            s += seq;
        } else {
            // The high bit makes a lead byte likely in page 932 but does not ensure it, so stray
            // bytes turn up here too. In page 1252 the pair is simply two characters.
            s += static_cast<char>(byte(rng) | 0x80);
            s += static_cast<char>(k == 9 ? byte(rng) : std::uniform_int_distribution<int>(0x40, 0xFC)(rng));
        }
    }
    return s;
}

TEST_F(Text, WholeTextConvertsAsCharacterByCharacter) {
    // The fixed seed gives the same texts in every run, so the page and round in a failure message
    // are enough to find the case again.
    std::mt19937 rng(59);
    for (UINT cp : {932u, 1252u, static_cast<UINT>(CP_UTF8)}) {
        for (int round = 0; round < 3000; ++round) {
            std::string text = RandomText(rng, cp);
            SCOPED_TRACE(testing::Message() << cp << " round " << round);
            EXPECT_EQ(str_MbToWideCount(cp, text.c_str(), nullptr, 0),
                      ByCharacters(cp, text.c_str(), nullptr, 0));
            for (int room : {1, 2, 3, 5, 8, 40}) {
                // Both buffers start with the same filler and are compared whole, so a write
                // behind the terminator shows up as well as a wrong character.
                std::vector<WCHAR> got(static_cast<size_t>(room), u'x');
                std::vector<WCHAR> want(static_cast<size_t>(room), u'x');
                ASSERT_EQ(str_MbToWideCount(cp, text.c_str(), got.data(), room),
                          ByCharacters(cp, text.c_str(), want.data(), room))
                    << room;
                ASSERT_EQ(got, want) << room;
            }
            int count = 0;
            LPWSTR fresh = str_ToWideNew(cp, text.c_str(), &count);
            ASSERT_NE(fresh, nullptr);
            std::vector<WCHAR> want(static_cast<size_t>(count) + 1, u'x');
            // A buffer of exactly the reported count must hold the full text, so the reference has
            // to return that same count.
            ASSERT_EQ(ByCharacters(cp, text.c_str(), want.data(), count), count);
            EXPECT_EQ(std::u16string(fresh), std::u16string(want.data()));
            GlobalFree(fresh);
        }
    }
}

TEST_F(Text, Utf8KeepsSurrogatePairsAndSequencesWhole) {
    const char16_t text[] = u"\u00e9\U0001F600";
    const char utf8[] = "\xc3\xa9\xf0\x9f\x98\x80";
    int size = 0;
    LPSTR s = str_ToUtf8(text, &size);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, utf8);
    // 2 bytes for the accented letter, 4 for the character outside the basic plane and 1 for the
    // terminator.
    EXPECT_EQ(size, 7);
    GlobalFree(s);
    char buffer[8];
    EXPECT_EQ(str_WideToUtf8Count(text, buffer, 6), 3); // the 4-byte sequence does not fit
    EXPECT_STREQ(buffer, "\xc3\xa9");
    WCHAR wide[8];
    // The accented letter is one unit, the surrogate pair two, and the terminator makes 4.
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
    // The two-byte character of page 932 becomes three bytes in UTF-8: 1 + 3 + 1 and the
    // terminator.
    EXPECT_EQ(size, 6);
    GlobalFree(s);
}

TEST_F(Text, AnsiToWideBufferCutsAtCharactersAndTerminates) {
    vast::testing::SetAnsiCodePage(932);
    WCHAR buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), u'x');
    ASSERT_TRUE(str_AnsiToWideBuf(buffer, kMixed932, 0)); // strlen + 1 = 5 characters
    EXPECT_EQ(std::u16string(buffer), kMixed);
    // A limit of 2 includes the terminator, so one character is left.
    ASSERT_TRUE(str_AnsiToWideBuf(buffer, kMixed932, 2));
    EXPECT_EQ(std::u16string(buffer), u"a");
    // The result is in bytes and includes the terminator: 4 units of 2 bytes each.
    EXPECT_EQ(str_AnsiToWideN(buffer, kMixed932, 8), 8); // 4 characters in bytes
    EXPECT_FALSE(str_AnsiToWideBuf(nullptr, kMixed932, 4));
}

TEST(TextHelpers, CopyAndBoundedLengths) {
    WCHAR buffer[6];
    std::fill(std::begin(buffer), std::end(buffer), u'x');
    str_CopyN(buffer, u"abcdefgh", 4);
    // The strings are built with an explicit length so that the terminator and the zero padding
    // take part in the comparison.
    EXPECT_EQ(std::u16string(buffer, 4), std::u16string(u"abc\0", 4));
    EXPECT_EQ(buffer[4], u'x'); // nothing past n
    str_CopyN(buffer, u"a", 6);
    // A short text is padded with zeros up to n, which clears the filler left in the buffer.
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
        // A null text or a length of 0 still gives an allocated empty string to free, whereas
        // str_Duplicate returns null for null.
        EXPECT_EQ(std::u16string(copy), c.expected);
        GlobalFree(copy);
    }
    LPWSTR whole = str_Duplicate(u"Legal");
    EXPECT_EQ(std::u16string(whole), u"Legal");
    GlobalFree(whole);
    EXPECT_EQ(str_Duplicate(nullptr), nullptr);

    // Null is not equal to an empty string, and ignoring case covers the ASCII letters but not the
    // accented pair.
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
            // The value is checked only on success; what a failed parse leaves in v is not fixed
            // here.
            EXPECT_EQ(v, c.value);
        }
    }
}

TEST(TextHelpers, WToIAndIsAtLeast) {
    // Leading spaces and a sign are accepted and reading stops at the first other character, in
    // contrast to str_ParseNumber, which refuses such text.
    EXPECT_EQ(util_WToI(u"  -12abc"), -12);
    EXPECT_EQ(util_WToI(u"+81"), 81);
    EXPECT_EQ(util_WToI(u"x1"), 0);
    // Too large a number is held at the highest int instead of wrapping round.
    EXPECT_EQ(util_WToI(u"99999999999"), 2147483647);
    EXPECT_EQ(util_WToI(nullptr), 0);
    // The comparison is unsigned; as a signed number 0xFFFFFFFF would be -1 and less than 1.
    EXPECT_TRUE(util_IsAtLeast(0xFFFFFFFF, 1));
    EXPECT_FALSE(util_IsAtLeast(1, 2));
    const WORD words[] = {7, 0, 0xFFFF};
    EXPECT_TRUE(util_ContainsWord(0xFFFF, words, 3));
    EXPECT_FALSE(util_ContainsWord(0xFFFF, words, 2)); // only the first n count
    // A null list contains nothing, whatever count is given with it.
    EXPECT_FALSE(util_ContainsWord(0, nullptr, 3));
}

} // namespace
