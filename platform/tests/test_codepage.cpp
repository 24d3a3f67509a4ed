/*
 * Checks conversion between bytes and UTF-16 for code pages 1252, 932 and UTF-8, and the queries
 * that describe a code page. Two helpers make the usual pair of calls, one for the length and one
 * for the text, so that tests can compare whole strings. Where a return value, the last error or a
 * buffer limit is the point, a test calls the API itself. The test that switches the ANSI code
 * page first expects 1252 and 437 to be in force, so it relies on starting from those settings.
 */
#include <gtest/gtest.h>

#include <string>

#include "sandbox.h"
#include "vast/platform_testing_services.h"
#include "win32.h"

namespace {

using vast::testing::SandboxTest;

class CodePageTest : public SandboxTest {};

// The source length is passed explicitly, so no terminator is converted or counted. A failed first
// call gives an empty string, and so does empty input, which the API refuses; a caller notices a
// failure only by comparing the result.
std::u16string ToWide(UINT cp, std::string_view s, DWORD flags = 0) {
    int n = MultiByteToWideChar(cp, flags, s.data(), int(s.size()), nullptr, 0);
    std::u16string out(size_t(n > 0 ? n : 0), u'\0');
    if (n > 0) {
        // The second call must write exactly as many units as the first one announced.
        EXPECT_EQ(MultiByteToWideChar(cp, flags, s.data(), int(s.size()), out.data(), n), n);
    }
    return out;
}

// The reverse of ToWide. usedDefault goes to the converting call alone, so it keeps its old value
// when the length call returns 0.
std::string ToBytes(UINT cp, std::u16string_view s, BOOL* usedDefault = nullptr) {
    int n = WideCharToMultiByte(cp, 0, s.data(), int(s.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n > 0 ? n : 0), '\0');
    if (n > 0) {
        EXPECT_EQ(WideCharToMultiByte(cp, 0, s.data(), int(s.size()), out.data(), n, nullptr,
                                      usedDefault),
                  n);
    }
    return out;
}

TEST_F(CodePageTest, KnownCharacters) {
    struct Case {
        UINT cp;
        std::string bytes;
        std::u16string wide;
    } cases[] = {
        {1252, "\x80\x9f\xe9\x81\x8d",
         u"\u20ac\u0178\u00e9\u0081\u008d"},          // euro, Y diaeresis, é, undefined bytes
        {932, "\x93\xfa\x96\x7b", u"\u65e5\u672c"},   // 日本
        {932, "\xb1\xdf", u"\uff71\uff9f"},           // half-width katakana
        {932, "\\~\x81\x40", u"\\~\u3000"},           // ASCII stays ASCII; ideographic space
        {932, "\x80\xa0\xfd", u"\u0080\uf8f0\uf8f1"}, // Windows' single-byte extras
        {CP_UTF8, "a\xc3\xa9\xf0\x9f\x98\x80", u"a\u00e9\U0001F600"},
    };
    // Each row is run in both directions, so a row must be a pair that maps back to the very same
    // bytes.
    for (const auto& c : cases) {
        EXPECT_EQ(ToWide(c.cp, c.bytes), c.wide) << c.cp;
        EXPECT_EQ(ToBytes(c.cp, c.wide), c.bytes) << c.cp;
    }
}

TEST_F(CodePageTest, EveryCharacterRoundTrips) {
    // 1252: all 256 bytes survive the trip to UTF-16 and back.
    for (int b = 1; b < 256; ++b) {
        std::string s(1, char(b));
        std::u16string w = ToWide(1252, s);
        ASSERT_EQ(w.size(), 1u) << b;
        ASSERT_EQ(ToBytes(1252, w), s) << b;
    }
    // 932: every defined double-byte character comes back as a sequence that
    // decodes to the same character (duplicates may come back as their
    // preferred encoding).
    int defined = 0;
    // Lead bytes are 0x81-0x9F and 0xE0-0xFC, 60 in number; the bytes between them stand alone in
    // this code page. With 188 trail bytes each (0x40-0xFC without 0x7F), 11280 pairs are tried.
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (lead > 0x9F && lead < 0xE0) {
            continue;
        }
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            if (trail == 0x7F) {
                continue;
            }
            std::string s{char(lead), char(trail)};
            std::u16string w = ToWide(932, s);
            ASSERT_EQ(w.size(), 1u);
            // An undefined pair decodes to U+30FB, but 81 45 is that character's own encoding, so
            // this one pair must still be counted as defined.
            if (w[0] == u'\u30fb' && s != "\x81\x45") {
                continue; // undefined pair
            }
            ++defined;
            // Starts as TRUE so that the check below passes only if the call really wrote FALSE.
            BOOL used = TRUE;
            std::string back = ToBytes(932, w, &used);
            ASSERT_FALSE(used) << std::hex << lead << ' ' << trail;
            ASSERT_EQ(ToWide(932, back), w) << std::hex << lead << ' ' << trail;
        }
    }
    // Keeps the loop from passing by skipping nearly every pair as undefined.
    EXPECT_GT(defined, 7000);
}

TEST_F(CodePageTest, AnsiCodePageSwitchesLeadBytes) {
    EXPECT_EQ(GetACP(), 1252u);
    EXPECT_EQ(GetOEMCP(), 437u);
    EXPECT_FALSE(IsDBCSLeadByte(0x81));
    ASSERT_TRUE(vast::testing::SetAnsiCodePage(932));
    EXPECT_EQ(GetACP(), 932u);
    // Both sides of each edge of the two lead byte ranges.
    struct {
        BYTE b;
        bool lead;
    } leads[] = {{0x80, false}, {0x81, true}, {0x9F, true}, {0xA0, false},
                 {0xDF, false}, {0xE0, true}, {0xFC, true}, {0xFD, false}};
    for (auto c : leads) {
        EXPECT_EQ(bool(IsDBCSLeadByte(c.b)), c.lead) << int(c.b);
    }
    // CP_ACP follows the switch: as 1252 these two bytes would be two characters.
    EXPECT_EQ(ToWide(CP_ACP, "\x93\xfa"), u"\u65e5");
    CPINFO info;
    ASSERT_TRUE(GetCPInfo(CP_ACP, &info));
    EXPECT_EQ(info.MaxCharSize, 2u);
    // Two inclusive ranges as pairs of first and last byte; the other eight bytes must be zero,
    // and memcmp covers them too.
    const BYTE expected[12] = {0x81, 0x9F, 0xE0, 0xFC};
    EXPECT_EQ(0, memcmp(info.LeadByte, expected, 12));
    ASSERT_TRUE(GetCPInfo(1252, &info));
    EXPECT_EQ(info.MaxCharSize, 1u);
    EXPECT_EQ(info.DefaultChar[0], '?');
    EXPECT_FALSE(GetCPInfo(12345, &info));
    EXPECT_FALSE(vast::testing::SetAnsiCodePage(12345));
}

TEST_F(CodePageTest, SizesTerminatorsAndShortBuffers) {
    WCHAR w[8];
    char b[8];
    // -1 converts the terminator too and counts it.
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", -1, nullptr, 0), 4);
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", 3, nullptr, 0), 3);
    // The text needs four units with its terminator and the buffer offers three, so the call
    // returns 0 and not a partial count.
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", -1, w, 3), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", 0, w, 8), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // Two bytes for each character and one for the terminator.
    EXPECT_EQ(WideCharToMultiByte(932, 0, u"\u65e5\u672c", -1, nullptr, 0, nullptr, nullptr), 5);
    // A double-byte character is never split at the end of the buffer.
    EXPECT_EQ(WideCharToMultiByte(932, 0, u"a\u65e5", 2, b, 2, nullptr, nullptr), 0);
    // One byte for the letter and two for the character make three, and only two are offered.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    // Two double-byte characters count as two wide characters.
    EXPECT_EQ(MultiByteToWideChar(932, 0, "\x93\xfa\x96\x7b", -1, nullptr, 0), 3);
}

TEST_F(CodePageTest, DefaultCharactersAndInvalidInput) {
    char b[16];
    BOOL used = FALSE;
    // Characters the code page lacks become the default character.
    int n = WideCharToMultiByte(1252, 0, u"a\u65e5b", 3, b, sizeof b, nullptr, &used);
    EXPECT_EQ(std::string(b, size_t(n)), "a?b");
    EXPECT_TRUE(used);
    n = WideCharToMultiByte(1252, 0, u"a\u65e5b", 3, b, sizeof b, "*", &used);
    EXPECT_EQ(std::string(b, size_t(n)), "a*b");
    // The flag is still TRUE from the calls above, so this also shows that a clean conversion
    // resets it.
    n = WideCharToMultiByte(1252, 0, u"ab", 2, b, sizeof b, nullptr, &used);
    EXPECT_FALSE(used);
    n = WideCharToMultiByte(932, 0, u"\U0001F600", 2, b, sizeof b, nullptr,
                            &used); // one default for the pair
    EXPECT_EQ(std::string(b, size_t(n)), "?");
    // UTF-8 takes no default character.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", 1, b, sizeof b, nullptr, &used), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

    // Bad input: replaced, or refused with MB_ERR_INVALID_CHARS.
    struct Case {
        UINT cp;
        std::string bytes;
        std::u16string replaced;
    } cases[] = {
        {CP_UTF8, "a\xff", u"a\ufffd"},
        {CP_UTF8, "\xc0\xaf", u"\ufffd\ufffd"},           // overlong '/'
        {CP_UTF8, "\xed\xa0\x80", u"\ufffd\ufffd\ufffd"}, // a surrogate
        {932, "a\x81", u"a\u30fb"},                       // a lead byte at the end
        {932, "\x81\x20", u"\u30fb "},                    // a lead byte before a non-trail byte
    };
    for (const auto& c : cases) {
        // ToWide passes no flags here, which selects replacement. UTF-8 puts in U+FFFD and 932
        // U+30FB; in the last row the space after the stray lead byte is kept.
        EXPECT_EQ(ToWide(c.cp, c.bytes), c.replaced);
        WCHAR w[8];
        EXPECT_EQ(MultiByteToWideChar(c.cp, MB_ERR_INVALID_CHARS, c.bytes.data(),
                                      int(c.bytes.size()), w, 8),
                  0);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_UNICODE_TRANSLATION));
    }
    char16_t lone[] = {0xD800, u'x'};
    EXPECT_EQ(
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, 2, b, sizeof b, nullptr, nullptr),
        0);
    // Without the flag the lone surrogate becomes EF BF BD, the UTF-8 form of U+FFFD, and the x
    // after it survives.
    EXPECT_EQ(ToBytes(CP_UTF8, std::u16string(lone, 2)), "\xef\xbf\xbdx");
}

} // namespace
