// The interface library's small services: units against exact rational
// arithmetic, the formatter, the user's name, the finishing tables as the
// tables read, and the keyed list.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sandbox.h"
#include "ui/finishing/finishing.h"
#include "ui/lists/list.h"
#include "common/items/item.h"
#include "ui/util/util.h"
#include "vast/platform_testing_services.h"
#include "win32.h"

namespace {

TEST(Units, RoundHalfAwayFromZeroBothWays) {
    LONG digit = -1;
    EXPECT_EQ(units_MmToInch(2100, &digit), 827);
    EXPECT_EQ(digit, 2);
    // The digit pointer is optional, and the sign is put back after rounding, so negative values
    // mirror positive ones.
    EXPECT_EQ(units_MmToInch(-2100, nullptr), -827);
    // The round trip is not exact: 827 x 254 / 100 is 2100.58, so 2100 comes back as 2101. Callers
    // can't convert to inches and back and expect the stored value.
    EXPECT_EQ(units_InchToMm(827), 2101);
    EXPECT_EQ(units_InchToMm(-827), -2101);
    // Against exact arithmetic: 0.1 mm = 1/254 inch x 10 ... in hundredths,
    // v x 100 / 254; rounded half away from zero. Long double is exact here.
    for (LONG v = -30000; v <= 30000; v += 7) {
        const long double inch = std::fabs(v * 100.0L / 254.0L);
        // t = floor(|v| x 1000 / 254) + 5: the result is floor(t / 10).
        const LONG expected = LONG(std::floor((std::floor(std::fabs(v) * 1000.0L / 254.0L) + 5) / 10));
        // The step of 7 shares no factor with 254, so the sweep meets every remainder of the
        // division, including those next to a half.
        ASSERT_EQ(units_MmToInch(v, nullptr), v < 0 ? -expected : expected) << v;
        // This bound does not depend on the formula above: a correctly rounded result lies at most
        // half a unit from the true quotient. The 1e-9 only absorbs floating-point error.
        ASSERT_LE(std::fabs(std::fabs(LONG(units_MmToInch(v, nullptr))) - inch), 0.5L + 1e-9L) << v;
        const long double mm = std::fabs(v * 254.0L / 100.0L);
        ASSERT_LE(std::fabs(std::fabs(LONG(units_InchToMm(v))) - mm), 0.5L + 1e-9L) << v;
    }
    LONG whole = 0, fraction = 0;
    EXPECT_TRUE(units_SplitHundredths(FALSE, 827, &whole, &fraction));
    EXPECT_EQ(whole, 8);
    EXPECT_EQ(fraction, 27);
    // With TRUE the fraction is a single digit, and it is cut, not rounded: 27 hundredths give 2,
    // not 3.
    EXPECT_TRUE(units_SplitHundredths(TRUE, 827, &whole, &fraction));
    EXPECT_EQ(fraction, 2);
}

// Arguments go by the directive's place in the format unless a number names one. %S and %D print
// nothing but still use up their place, which is why the %s after either of them prints the second
// argument. %% does not count as a directive.
TEST(Format, PositionsHiddenArgumentsAndTheMaximum) {
    WCHAR out[64];
    struct Case {
        // A maximum of 0 sets no limit in these cases. Otherwise it includes the terminator: the
        // eight letters of "abcdefgh" are dropped at a maximum of 8 because they would need nine
        // places.
        std::u16string format;
        int maximum;
        std::u16string expected;
    } cases[] = {
        {u"%2s-%1s", 0, u"b-a"},
        {u"%S%s", 0, u"b"},
        {u"100%% %s", 0, u"100% a"},
        {u"%s and %3d", 0, u"a and 7"},
        {u"%2s %s", 0, u"b b"},              // the second directive takes argument 2
        {u"%D%s %x %", 0, u"b %x %"},        // unknown and lone percent signs stay
        {u"%4s|%s", 0, u"%4s|b"},            // past the arguments: printed as written
        {u"abc%sdefgh", 8, u"abca"},         // "defgh" would overflow: dropped whole
        {u"abcdefgh%s", 8, u"a"},            // a later, shorter segment still fits
    };
    for (const Case& c : cases) {
        // The filler makes a missing terminator show up as trailing # signs in the comparison. The
        // returned length leaves the terminator out.
        std::fill(std::begin(out), std::end(out), u'#');
        const int n = ui_Format(out, c.maximum, c.format.c_str(), u"a", u"b", 7);
        EXPECT_EQ(std::u16string(out), c.expected) << std::string(c.format.begin(), c.format.end());
        EXPECT_EQ(n, int(c.expected.size()));
    }
    // Beyond 19 segments the format is literal.
    std::u16string many;
    // Each round adds two segments, a directive and a dot. The tenth %s is the nineteenth segment,
    // so 10 is the last argument printed and the rest of the format is copied as it stands.
    for (int i = 0; i < 12; ++i) {
        many += u"%s.";
    }
    WCHAR big[256];
    ui_Format(big, 0, many.c_str(), u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"10",
              u"11", u"12");
    EXPECT_EQ(std::u16string(big), u"1.2.3.4.5.6.7.8.9.10.%s.%s.");
}

class UserName : public vast::testing::SandboxTest {};

TEST_F(UserName, SystemAccountTakesTheWinlogonNameTerminated) {
    WCHAR name[16];
    // The size is the buffer's capacity in characters on the way in and the length with terminator
    // on the way out, 6 for "Alice". It has to be set again before each call.
    DWORD size = 16;
    vast::testing::SetUserName(u"Alice");
    ASSERT_TRUE(os_GetUserName(name, &size));
    EXPECT_EQ(std::u16string(name), u"Alice");
    EXPECT_EQ(size, 6u);

    // No DefaultUserName has been written yet, so the system account has no name to borrow and the
    // fixed one is used.
    vast::testing::SetUserName(u"SYSTEM");
    size = 16;
    ASSERT_TRUE(os_GetUserName(name, &size));
    EXPECT_EQ(std::u16string(name), u"UnknownUser");

    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                              u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon\\", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // Stored without a terminator, exactly filling the buffer: no room for
    // one, so it is not taken.
    const std::u16string full(16, u'x');
    ASSERT_EQ(RegSetValueExW(key, u"DefaultUserName", 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(full.data()), 32),
              ERROR_SUCCESS);
    std::fill(std::begin(name), std::end(name), u'#');
    size = 16;
    ASSERT_TRUE(os_GetUserName(name, &size));
    EXPECT_EQ(std::u16string(name), u"UnknownUser");
    // Stored without a terminator but shorter than the buffer: terminated.
    ASSERT_EQ(RegSetValueExW(key, u"DefaultUserName", 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(u"Bob"), 6),
              ERROR_SUCCESS);
    // Six bytes are three characters with no terminator. The filler proves that the function
    // itself ends the string after "Bob".
    std::fill(std::begin(name), std::end(name), u'#');
    size = 16;
    ASSERT_TRUE(os_GetUserName(name, &size));
    EXPECT_EQ(std::u16string(name), u"Bob");
    EXPECT_EQ(size, 4u);
    RegCloseKey(key);

    // A failing system call does not make the function fail: it still returns TRUE with the
    // Winlogon name. Closing the key released only the handle, so "Bob" is still stored.
    vast::testing::SetUserName(u"System");
    vast::testing::SetUserNameError(ERROR_ACCESS_DENIED);
    size = 16;
    ASSERT_TRUE(os_GetUserName(name, &size));
    EXPECT_EQ(std::u16string(name), u"Bob");
}

TEST(Strings, AppendBounded) {
    WCHAR buffer[8] = u"abc";
    // The bound is the whole buffer with its terminator: three characters are there, four more
    // fit, and the eighth place ends the string.
    str_AppendBounded(buffer, 8, u"defghij");
    EXPECT_EQ(std::u16string(buffer), u"abcdefg");
    // The buffer starts without a terminator. The append must not run past it looking for one; it
    // gives up the last character to end the string and adds nothing.
    WCHAR full[4] = {u'w', u'x', u'y', u'z'};
    str_AppendBounded(full, 4, u"q");
    EXPECT_EQ(std::u16string(full), u"wxy");
}

TEST(Strings, BeginsWith) {
    EXPECT_TRUE(str_BeginsWith(u"Tray 1", u"Tray"));
    EXPECT_TRUE(str_BeginsWith(u"Tray", u"Tray"));
    EXPECT_TRUE(str_BeginsWith(u"Tray", u""));
    EXPECT_FALSE(str_BeginsWith(u"Tray", u"Tray 1"));
    EXPECT_FALSE(str_BeginsWith(u"tray", u"Tray"));
    // Null on either side is false, even where an empty string would count as a matching prefix.
    EXPECT_FALSE(str_BeginsWith(nullptr, u""));
    EXPECT_FALSE(str_BeginsWith(u"", nullptr));
}

TEST(Tables, ColoursAndPictures) {
    COLORREF c = 0;
    EXPECT_TRUE(ui_ColorFromIndex(1, &c, -1));
    // A COLORREF holds red in its low byte, so this is red 255, green 51, blue 0.
    EXPECT_EQ(c, COLORREF(0x0033FF));
    EXPECT_TRUE(ui_ColorFromIndex(0, &c, 6));
    EXPECT_EQ(c, COLORREF(0));
    EXPECT_FALSE(ui_ColorFromIndex(8, &c, -1));
    EXPECT_FALSE(ui_ColorFromIndex(9, &c, -1));
    EXPECT_FALSE(ui_ColorFromIndex(0, &c, 7));
    EXPECT_TRUE(ctl_IsSpecialValue(-3));
    EXPECT_FALSE(ctl_IsSpecialValue(-4));
    int a = 0;
    const WORD v = 771, w = 772;
    EXPECT_EQ(ctl_PictureForValue(&a, &a, &a, &v), 2380u);
    EXPECT_EQ(ctl_PictureForValue(&a, &a, &a, &w), 0u);
    // A null among the leading pointers gives 0 even for 771, which has a picture.
    EXPECT_EQ(ctl_PictureForValue(&a, nullptr, &a, &v), 0u);
}

// The finishing tables, written out here from their tables: orientation 1
// or 2, group 1 (295 = 1, 4, 16) or 2 (2, 8, 32).
TEST(Finishing, BindingStapleAndPunch) {
    const WORD groups[2][3] = {{1, 4, 16}, {2, 8, 32}};
    // One row per position; the columns are orientation 1 with groups 1 and 2, then orientation 2
    // with groups 1 and 2. Position 3, orientation 2, sides 1 reads row 2, column 2: code 3.
    // Changing both orientation and group leaves the code as it was.
    const LONG binding[4][4] = {{6, 5, 5, 6}, {8, 4, 4, 8}, {1, 3, 3, 1}, {2, 7, 7, 2}};
    for (WORD o = 1; o <= 2; ++o) {
        for (int g = 0; g < 2; ++g) {
            for (WORD sides : groups[g]) {
                for (LONG position = 1; position <= 4; ++position) {
                    FINISHINPUT in{o, sides, position};
                    // No table holds -9, so a lookup that reports success without writing the code
                    // is caught.
                    LONG code = -9;
                    ASSERT_EQ(dm_GetDuplexBindingCode(&in, &code), 0);
                    EXPECT_EQ(code, binding[position - 1][(o - 1) * 2 + g]);
                }
            }
        }
    }
    FINISHINPUT in{3, 1, 3};
    LONG code = -9;
    EXPECT_EQ(dm_GetDuplexBindingCode(&in, &code), 1);
    in = {1, 16, 3};
    EXPECT_EQ(dm_GetDuplexBindingCode(&in, &code), 0);
    EXPECT_EQ(code, 1);
    in = {1, 3, 3}; // 3 is in neither group
    EXPECT_EQ(dm_GetDuplexBindingCode(&in, &code), 1);
    in = {2, 1, 5};
    EXPECT_EQ(dm_GetDuplexBindingCode(&in, &code), 1);
    in = {3, 1, 0};
    // Position 0 gives code 0 whatever the orientation: orientation 3 has no rule for position 3
    // above, yet succeeds here.
    EXPECT_EQ(dm_GetDuplexBindingCode(&in, &code), 0);
    EXPECT_EQ(code, 0);

    struct Case {
        WORD target;
        FINISHINPUT in;
        int result;
        LONG code;
    } cases[] = {
        {320, {2, 4, 257}, 0, 5},   // turns to row 2
        {320, {2, 8, 257}, 0, 3},   // stays row 1
        {320, {1, 1, 259}, 0, 2},   // row 5 turns to row 6
        {320, {3, 1, 257}, 1, 0},   // orientation 3: no rule
        {320, {3, 1, 1542}, 0, 9},  // rows 9-11 do not turn
        {320, {1, 1, 0}, 0, 0},
        {341, {1, 1, 259}, 1, 0},   // not in the punch column
        {341, {1, 2, 257}, 0, 3},   // row 1 turns to row 2: punch 3
        {341, {2, 1, 1028}, 0, 4},  // row 4 turns to row 3
        {341, {1, 1, -1}, 1, 0},    // -1 never matches
        {341, {1, 1, 1542}, 0, 5},
        {321, {1, 1, 257}, 1, 0},   // another target
    };
    for (const Case& c : cases) {
        LONG got = 0;
        EXPECT_EQ(dm_GetStapleCode(c.target, &c.in, &got), c.result) << c.in.position;
        // The code column means something only where the result is 0; in the failing rows its 0 is
        // filler.
        if (c.result == 0) {
            EXPECT_EQ(got, c.code) << c.target << " " << c.in.position;
        }
    }
    // The rule walk gets no length, so a table must finish with a FINISH_RULE_END entry. Reaching
    // it without a match answers 1.
    FINISHRULE rules[] = {{1, 3, 5}, {0, FINISH_RULE_END, 0}};
    FINISHINPUT one{1, 1, 0};
    EXPECT_EQ(dm_ApplyFinishingRule(rules, &one, &code), 1);
}

// Positions run from the oldest entry, while the walk at the end runs from the newest. Code that
// mixes the two must reverse one of them.
TEST(List, PositionsCountFromTheFirstAdded) {
    UILIST* list = ui_ListCreate();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list_Count(nullptr), -1);
    int data[5] = {10, 11, 12, 13, 14};
    for (int i = 0; i < 3; ++i) {
        // The entries point at a local array, so the list must not free what they point to.
        ASSERT_TRUE(ui_ListPush(list, DWORD(100 + i), DWORD(i % 2), &data[i]));
    }
    EXPECT_EQ(list_Count(list), 3);
    void* got = nullptr;
    ASSERT_TRUE(ui_ListGetAt(list, 0, &got));
    EXPECT_EQ(got, &data[0]);
    EXPECT_FALSE(ui_ListGetAt(list, 3, &got));
    ASSERT_TRUE(ui_ListInsertAt(list, 1, 200, 0, &data[3]));
    std::vector<void*> order;
    for (DWORD n = 0; n < 4; ++n) {
        ASSERT_TRUE(ui_ListGetAt(list, n, &got));
        order.push_back(got);
    }
    EXPECT_EQ(order, (std::vector<void*>{&data[0], &data[3], &data[1], &data[2]}));
    // Position 4 equals the count and is refused: inserting needs an existing position, and only a
    // push adds a newest entry.
    EXPECT_FALSE(ui_ListInsertAt(list, 4, 1, 0, &data[4]));
    EXPECT_TRUE(ui_ListFind(list, 101, UILIST_ANY_VALUE, &got));
    EXPECT_EQ(got, &data[1]);
    // Key 101 was pushed with value 1, so asking for value 0 misses it; UILIST_ANY_VALUE above
    // compares the key alone.
    EXPECT_FALSE(ui_ListFind(list, 101, 0, &got));
    EXPECT_TRUE(ui_ListRemoveKey(list, 101, 1));
    EXPECT_FALSE(ui_ListRemoveKey(list, 101, 1));
    EXPECT_TRUE(ui_ListRemoveAt(list, 0));
    // The two removals leave data[3] at position 0 and data[2] at position 1, so 2 is just past
    // the end.
    EXPECT_FALSE(ui_ListRemoveAt(list, 2));
    // The walk from the head: the last added first.
    UILISTNODE* next = nullptr;
    order.clear();
    for (BOOL more = ui_ListFirst(list, &got, &next); more; more = ui_ListNext(&next, &got)) {
        order.push_back(got);
    }
    EXPECT_EQ(order, (std::vector<void*>{&data[2], &data[3]}));
    EXPECT_EQ(list_Count(list), 2);
    // Freeing takes the pointer's address and clears it, which makes the second call harmless.
    ui_ListFree(&list);
    EXPECT_EQ(list, nullptr);
    ui_ListFree(&list);
}

} // namespace

namespace {

// The item layout groups: their bases, their first and last FuncIDs and
// entry counts as the favourites file lays them out.
TEST(ItemLayout, GroupsAndFavouriteKeys) {
    // The ranges have gaps: 257 to 303 spans 47 numbers but has 45 entries. The count is therefore
    // checked apart from the limits.
    struct Group {
        DWORD base;
        WORD first, last;
        DWORD entries;
    } groups[12] = {{0, 257, 303, 45},   {0, 304, 351, 46},   {0, 352, 399, 47},
                    {0, 400, 447, 28},   {0, 448, 471, 24},   {0, 1281, 1376, 96},
                    {1, 1793, 1887, 82}, {2, 4097, 4368, 80}, {2, 4609, 4640, 32},
                    {2, 5121, 5207, 77}, {2, 5633, 8214, 296}, {0, 1, 25, 25}};
    for (DWORD g = 0; g < 12; ++g) {
        // 9 is none of the expected bases, so an output left unwritten fails the comparison.
        DWORD base = 9;
        ASSERT_TRUE(item_GetGroupBase(g, &base)) << g;
        EXPECT_EQ(base, groups[g].base) << g;
        DWORD n = 0;
        // An ID of 0 marks the end of a group, so 0 can't be used as an entry.
        while (item_GetGroupItem(g, n)) {
            const WORD id = item_GetGroupItem(g, n);
            EXPECT_GE(id, groups[g].first) << g;
            EXPECT_LE(id, groups[g].last) << g;
            ++n;
        }
        EXPECT_EQ(n, groups[g].entries) << g;
    }
    DWORD base = 0;
    EXPECT_FALSE(item_GetGroupBase(12, &base));
    EXPECT_EQ(item_GetGroupItem(12, 0), 0);

    // Each row is an export key and its FuncID. The two number ranges overlap: key 4097 means item
    // 448, while FuncID 4097 has key 769. A bare number must therefore never be passed on without
    // knowing which kind it is.
    const WORD rows[][2] = {{1, 1},       {4097, 448},  {449, 1281}, {961, 1348},
                            {513, 1793},  {769, 4097},  {897, 4609}, {1025, 5121},
                            {1026, 1333}, {1281, 8201}, {1311, 5889}};
    for (const auto& row : rows) {
        WORD key = 0;
        ASSERT_TRUE(fav_ExportKeyOf(row[1], &key)) << row[1];
        EXPECT_EQ(key, row[0]) << row[1];
        WORD back = 0;
        ASSERT_EQ(item_ConvertOldFuncID(key, &back, 0), 1);
        EXPECT_EQ(back, row[1]);
    }
    WORD key = 0;
    // 30000 lies outside all twelve groups, so it has no key.
    EXPECT_FALSE(fav_ExportKeyOf(30000, &key));
}

} // namespace
