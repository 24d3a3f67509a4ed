#include <gtest/gtest.h>

#include <cwctype>
#include <locale.h>
#include <string>

#include "win32.h"

namespace {

TEST(Text, CopyHelpersCutAndTerminate) {
    WCHAR w[8];
    std::fill(std::begin(w), std::end(w), u'#');
    lstrcpynW(w, u"abcdef", 4); // at most n - 1 characters, always terminated
    EXPECT_EQ(std::u16string(w), u"abc");
    EXPECT_EQ(w[4], u'#');
    lstrcpynW(w, u"ab", 8);
    lstrcatW(w, u"cd");
    EXPECT_EQ(std::u16string(w), u"abcd");
    EXPECT_EQ(lstrlenW(nullptr), 0);
    char a[4] = "xyz";
    lstrcpynA(a, "q", 0); // nothing written for a room of 0
    EXPECT_STREQ(a, "xyz");
}

TEST(Text, ComparisonsOrderAsWordsAndIgnoreCase) {
    struct Case {
        const char16_t *a, *b;
        int cmp, cmpi;
    } cases[] = {
        {u"abc", u"abc", 0, 0},
        {u"a", u"B", -1, -1},
        {u"B", u"a", 1, 1},
        {u"a", u"A", -1, 0},
        {u"A", u"a", 1, 0},
        {u"ab", u"abc", -1, -1},
        {u"\u00e9t\u00e9", u"\u00c9T\u00c9", -1, 0},
        {nullptr, u"", 0, 0},
        {nullptr, u"a", -1, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lstrcmpW(c.a, c.b), c.cmp);
        EXPECT_EQ(lstrcmpiW(c.a, c.b), c.cmpi);
    }
    EXPECT_EQ(lstrcmpiA("Log", "LOG"), 0);
}

TEST(Text, CaseMapping) {
    WCHAR w[] = u"abc\u00e9\u0434z";
    CharUpperW(w);
    EXPECT_EQ(std::u16string(w), u"ABC\u00c9\u0414Z");
    CharLowerBuffW(w, 3);
    EXPECT_EQ(std::u16string(w), u"abc\u00c9\u0414Z");
    // A value below 0x10000 in place of the pointer is one character.
    auto c = reinterpret_cast<uintptr_t>(CharUpperW(reinterpret_cast<LPWSTR>(uintptr_t(u'q'))));
    EXPECT_EQ(c, uintptr_t(u'Q'));
}

// Every character of the basic plane maps as the host's C.UTF-8 tables map
// it (ASCII takes a short way of its own), surrogates to themselves.
TEST(Text, CaseMappingFollowsTheHostTablesOverThePlane) {
    locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    if (!loc) {
        GTEST_SKIP() << "no C.UTF-8 locale";
    }
    int wrong = 0;
    for (uint32_t c = 1; c < 0x10000 && wrong < 5; ++c) {
        const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
        const wint_t u = surrogate ? c : towupper_l(wint_t(c), loc);
        const wint_t l = surrogate ? c : towlower_l(wint_t(c), loc);
        WCHAR w[2] = {WCHAR(c), 0};
        CharUpperW(w);
        const uint32_t upper = w[0];
        w[0] = WCHAR(c);
        CharLowerW(w);
        const uint32_t lower = w[0];
        if (upper != (u <= 0xFFFF ? u : c) || lower != (l <= 0xFFFF ? l : c)) {
            ADD_FAILURE() << std::hex << "U+" << c << ": upper " << upper << ", lower " << lower;
            ++wrong;
        }
    }
    freelocale(loc);
}

} // namespace
