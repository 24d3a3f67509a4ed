// The shared page helpers: number texts and their parsing, stored and shown
// values, ANSI text cuts against Python's cp932 codec, the derived items and
// the devmode comparison on the model's own items, composed captions, the
// window helpers and the preferences-host test on windows of the stand-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "common/ddd/ddd_services.h"
#include "common/services/ui.h"
#include "ui/util/uihelp.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_services.h"

namespace {

// Takes over a string the helper allocated: copies it, then frees it, so each pointer may be
// passed in only once. A null result becomes the text "<null>", which lets a table row expect a
// failure as plain text.
std::u16string Take(LPWSTR text) {
    std::u16string s = text ? text : u"<null>";
    GlobalFree(text);
    return s;
}

// ---- Number texts and values (no resources) ---------------------------

TEST(ParseInt, DigitsSignsAndTheTenDigitLimits) {
    // The sign is not counted among the ten digits: "-2147483648" passes with its eleven
    // characters. The limits are those of 32 bits, unsigned without a minus (4294967295) and
    // signed with one (-2147483648).
    struct Case {
        const char16_t* text;
        bool ok;
        // The expected bits. A negative number is held as its two's complement, so -17 is
        // 4294967279 here.
        DWORD value;
    } cases[] = {
        {u"0", true, 0},
        {u"+17", true, 17},
        {u"-17", true, DWORD(-17)},
        {u"4294967295", true, 4294967295u},
        {u"4294967296", false, 0},
        {u"9999999999", false, 0},
        {u"-2147483648", true, 0x80000000u},
        {u"-2147483649", false, 0},
        {u"0000000001", true, 1},  // ten digits, compared as text
        {u"12345678901", false, 0}, // eleven digits
        {u"12a", false, 0},
        {u"", false, 0},
        {u"-", false, 0},
        {u"+", false, 0},
        {u" 1", false, 0},
        {u"1 ", false, 0},
        {u"--1", false, 0},
    };
    for (const Case& c : cases) {
        // A marker no row expects: a parser that returned TRUE without storing a number would fail
        // the comparison below. On a refused text the output is not looked at.
        DWORD value = 0xDEADBEEF;
        // The message gives the row's index, which works only because the loop binds c by
        // reference; with a copy the subtraction would mean nothing.
        EXPECT_EQ(ui_ParseInt(c.text, &value) != FALSE, c.ok) << &c - cases;
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
    EXPECT_FALSE(ui_ParseInt(nullptr, nullptr));
}

// Codes count doublings of the item's base, less three. For base 256 the value 300 lies between
// 256 (-3) and 512 (-2) and rounds up to -2. Back again, code 12 on base 65536 is 15 doublings,
// 2^16 * 2^15 = 0x80000000, and code 13 would need 2^32. The tenths multiply by ten towards the
// stored value and divide by ten towards the shown one.
TEST(ConvertItemValue, TenthsAndPowerOfTwoCodes) {
    struct Case {
        int direction;
        WORD id;
        WORD type;
        // Signed, so 0xFFFFFFFF arrives as -1. The row for 402 expects it read as unsigned: just
        // under 2^32, it rounds up to 24 doublings of 256, and 24 - 3 = 21.
        LONG value;
        BOOL ok;
        LONG out;
    } cases[] = {
        // Power-of-two codes over base 256 (393): 512 is two doublings less
        // three; below the base -4; shown codes back to stored.
        {UI_TO_SHOWN, 393, 5, 512, TRUE, -2},
        {UI_TO_STORED, 393, 5, -2, TRUE, 512},
        {UI_TO_SHOWN, 393, 5, 100, TRUE, -4},
        {UI_TO_SHOWN, 393, 5, 256, TRUE, -3},
        {UI_TO_SHOWN, 393, 5, 300, TRUE, -2}, // rounds up to the next doubling
        {UI_TO_STORED, 393, 5, -4, TRUE, 128}, // half the base
        {UI_TO_STORED, 393, 5, -3, TRUE, 256},
        {UI_TO_SHOWN, 392, 5, 1, TRUE, -3}, // base 1
        {UI_TO_SHOWN, 392, 5, 0, TRUE, -4},
        {UI_TO_SHOWN, 403, 5, 65536 * 8, TRUE, 0}, // base 65536
        {UI_TO_SHOWN, 402, 5, LONG(0xFFFFFFFFu), TRUE, 21}, // read as 32 bits
        {UI_TO_STORED, 403, 5, 12, TRUE, LONG(0x80000000u)},
        {UI_TO_STORED, 403, 5, 13, FALSE, 0}, // would not fit 32 bits
        // Tenths.
        {UI_TO_STORED, 268, 2, 15, TRUE, 150},
        {UI_TO_SHOWN, 268, 2, 157, TRUE, 15},
        {UI_TO_SHOWN, 324, 2, -157, TRUE, -15}, // toward zero
        {UI_TO_SHOWN, 311, 2, 0x10000 + 30, TRUE, 3}, // read as 16 bits
        {UI_TO_STORED, 1856, 3, 7000, TRUE, 65535},   // clamped to its type
        {UI_TO_STORED, 1856, 3, -5, TRUE, 0},
        {UI_TO_STORED, 1856, 2, 4000, TRUE, 32767},
        {UI_TO_STORED, 1856, 2, -4000, TRUE, -32768},
        {UI_TO_STORED, 1856, 3, 100000, TRUE, 65535}, // 1856 is read as 32 bits
        // Any other setting: unchanged, FALSE.
        {UI_TO_STORED, 8, 3, 9, FALSE, 9},
        {3, 268, 2, 9, FALSE, 0},
    };
    for (const Case& c : cases) {
        LONG out = 0;
        EXPECT_EQ(ui_ConvertItemValue(c.direction, c.id, c.type, c.value, &out), c.ok)
            << c.id << " " << c.value;
        // After a FALSE the output is compared only for item 8, where the value must come through
        // unchanged. The expected 0 in the other refused rows is a filler and is not checked.
        if (c.ok || c.id == 8) {
            EXPECT_EQ(out, c.out) << c.id << " " << c.value;
        }
    }
}

// The input is in tenths of a millimetre, the result in hundredths of an inch. 2540 is 254 mm or
// 10 inches, hence 1000 for item 460, while item 324 holds the same length to 19. Rounding is to
// the nearest: 25 is 2.5 mm, 9.84 hundredths, which gives 10.
TEST(Units, InchForItemClampsAndDecimals) {
    struct Case {
        WORD id;
        LONG tenthMm;
        LONG inch;
    } cases[] = {
        {324, 2540, 19}, {324, -2540, -19}, {268, 48, 19}, {269, -49, -19},
        {324, 25, 10},   {460, 2540, 1000}, {5889, -2540, -1000}, {324, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(units_ToInchForItem(c.id, c.tenthMm), c.inch) << c.id << " " << c.tenthMm;
    }
    struct Decimals {
        WORD id;
        int mm, inch; // -1: not a length
    } decimals[] = {
        {460, 1, 2},  {461, 1, 2},  {1825, 1, 2}, {1828, 1, 2},  {1863, 1, 2}, {1864, 1, 2},
        {5889, 1, 2}, {5928, 1, 2}, {268, 0, 1},  {269, 0, 1},   {324, 0, 1},  {311, -1, -1},
        {1829, -1, -1}, {5929, -1, -1}, {5888, -1, -1},
    };
    for (const Decimals& d : decimals) {
        // Starts at a value that is no answer, since 0 decimals is a valid one. The inch call
        // below reuses n with the millimetre answer still in it; every row that is a length has
        // different counts for the two units, so a call that stored nothing would show.
        int n = -7;
        EXPECT_EQ(units_GetDecimals(d.id, 0, &n) != FALSE, d.mm >= 0) << d.id;
        if (d.mm >= 0) {
            EXPECT_EQ(n, d.mm) << d.id;
        }
        // The second argument picks the unit: 0 above for millimetres, 1 here for inches. An item
        // that is not a length must be refused for both.
        EXPECT_EQ(units_GetDecimals(d.id, 1, &n) != FALSE, d.inch >= 0) << d.id;
        if (d.inch >= 0) {
            EXPECT_EQ(n, d.inch) << d.id;
        }
    }
}

TEST(Quad, OneFieldOrAllFour) {
    LONG quad[4] = {1, 2, 3, 4};
    const LONG all[4] = {5, 6, 7, 8};
    LONG v = 0;
    // With a single field the source is one number, not an array to index: the pointer to all[3]
    // puts 8 into field 2, where reading all[2] would have given 7.
    EXPECT_TRUE(ui_SetQuad(quad, 2, &all[3]));
    EXPECT_TRUE(ui_GetQuad(quad, 2, &v));
    EXPECT_EQ(v, 8);
    // With UI_QUAD_ALL the same pointer parameter stands for four numbers, so the caller must
    // supply room for four, in the set and in the get.
    EXPECT_TRUE(ui_SetQuad(quad, UI_QUAD_ALL, all));
    LONG out[4] = {};
    EXPECT_TRUE(ui_GetQuad(quad, UI_QUAD_ALL, out));
    EXPECT_EQ(std::vector<LONG>(out, out + 4), std::vector<LONG>(all, all + 4));
    // Indexes past the end and below zero are refused in both directions, so neither call reaches
    // outside the four numbers.
    EXPECT_FALSE(ui_SetQuad(quad, 5, all));
    EXPECT_FALSE(ui_GetQuad(quad, -1, out));
}

TEST(Texts, DelimitedBracketsAndFileNames) {
    struct Case {
        const char16_t* text;
        bool ok;
        const char16_t* inner;
    } cases[] = {
        {u"Name (A4) x", true, u"A4"},
        {u"a(b)c(d)e", true, u"b)c(d"}, // first opening, last closing
        {u"abc()", true, u""},           // the closing right after at the end
        {u"()", true, u""},
        {u"(", false, nullptr},          // at most one character
        {u"abc)", false, nullptr},
        {u"abc(", false, nullptr},
        {u")x(", false, nullptr},
        {u"plain", false, nullptr},
    };
    for (const Case& c : cases) {
        WCHAR out[16] = {};
        // Starts at 99 so that the empty results, "abc()" and "()", prove that a length of 0 is
        // really stored.
        DWORD length = 99;
        EXPECT_EQ(ui_ExtractDelimited(c.text, u'(', u')', out, 16, &length) != FALSE, c.ok);
        // The guard is needed as well as sensible: refused rows carry a null inner text, and
        // building a string from null is undefined.
        if (c.ok) {
            EXPECT_EQ(std::u16string(out), c.inner);
            // The length counts characters without the terminator: "a(b)c(d)e" gives "b)c(d",
            // which is 5.
            EXPECT_EQ(length, std::u16string(c.inner).size());
        }
    }
    WCHAR small[3] = {};
    // "abc" needs four places with its terminator and only three are offered. The call refuses
    // instead of handing back a shortened text.
    EXPECT_FALSE(ui_ExtractDelimited(u"(abc)", u'(', u')', small, 3, nullptr));

    // Must be a writable array, because the cut is made in place. The first bracket of either kind
    // ends the text, here the square one and below the round one, and the blank before it stays.
    WCHAR text[] = u"Tray [2] (Plain) x";
    ui_CutAtBracket(text);
    EXPECT_EQ(std::u16string(text), u"Tray ");
    WCHAR other[] = u"A (b) [c]";
    ui_CutAtBracket(other);
    EXPECT_EQ(std::u16string(other), u"A ");
    EXPECT_EQ(std::u16string(ui_FileNamePart(u"C:\\a\\b\\file.txt")), u"file.txt");
    EXPECT_EQ(std::u16string(ui_FileNamePart(u"file.txt")), u"file.txt");
    // A path that ends in a backslash has an empty file name; the folder's name is not returned in
    // its place.
    EXPECT_EQ(std::u16string(ui_FileNamePart(u"C:\\dir\\")), u"");
}

// ---- ANSI text, code page 932 ------------------------------------------

class Ansi : public vast::testing::SandboxTest {
  protected:
    // The byte counts and byte strings of these tests hold only under code page 932, where a
    // character takes one byte or two, so it is set before each test body runs.
    void SetUp() override {
        SandboxTest::SetUp();
        ASSERT_TRUE(vast::testing::SetAnsiCodePage(932));
    }
};

// Expected values are Python's cp932 codec: "...".encode("cp932") and the
// longest prefix of whole characters within the limit.
TEST_F(Ansi, StrictBytesAndTruncationFollowCp932) {
    struct Case {
        const char16_t* text;
        const char* bytes; // hex of the encoding
        // The limit is in bytes of the encoding, without the terminator. "abcd" and one kana take
        // 4 + 2 = 6 bytes: limit 6 keeps everything, while limit 5 has room for only half the kana
        // and so keeps four.
        DWORD limit;
        const char16_t* kept;
        bool cut;
    } cases[] = {
        {u"abcd\u3042", "6162636482a0", 5, u"abcd", true},
        {u"abcd\u3042", "6162636482a0", 6, u"abcd\u3042", false},
        {u"abcd\u3042", "6162636482a0", 4, u"abcd", true},
        {u"\u3042\u3044\u3046", "82a082a282a4", 5, u"\u3042\u3044", true},
        {u"\uff71\uff72\uff73abc", "b1b2b3616263", 4, u"\uff71\uff72\uff73a", true}, // half-width kana: one byte
        {u"ab\u6f22\u5b57c", "61628abf8e9a63", 3, u"ab", true},
        {u"ab\u6f22\u5b57c", "61628abf8e9a63", 4, u"ab\u6f22", true},
        {u"x", "78", 0, u"", true},
        {u"", "", 3, u"", false},
    };
    for (const Case& c : cases) {
        LPSTR ansi = nullptr;
        DWORD bytes = 0;
        // Stops the test on failure, since the loop below reads through the pointer.
        ASSERT_TRUE(ui_ToAnsiStrict(c.text, &ansi, &bytes));
        std::string hex;
        for (DWORD i = 0; i < bytes; ++i) {
            static const char digits[] = "0123456789abcdef";
            hex += digits[BYTE(ansi[i]) >> 4];
            // The cast to BYTE matters where char is signed: 0x82 would be negative there, and the
            // shift in the line above would index before the digit table.
            hex += digits[BYTE(ansi[i]) & 15];
        }
        EXPECT_EQ(hex, c.bytes);
        EXPECT_EQ(ui_AnsiByteLength(ansi), bytes);
        GlobalFree(ansi);
        // Neither TRUE nor FALSE, and it counts as "cut" in the check below. A call that forgot to
        // store FALSE would therefore fail the rows where the text fits.
        BOOL cut = 2;
        EXPECT_EQ(Take(ui_TruncateAnsi(c.text, c.limit, &cut)), c.kept) << c.limit;
        EXPECT_EQ(cut != FALSE, c.cut) << c.limit;
    }
    // Without an exact form (Python's cp932 refuses them too): the yen sign
    // (best-fit to a backslash) and the euro sign.
    for (const char16_t* text : {u"a\u00a5", u"\u20ac"}) {
        // A non-null marker that must never be dereferenced or freed. It shows that a failed
        // strict conversion sets the caller's pointer to null, so a caller may free it without
        // looking at the result.
        LPSTR ansi = reinterpret_cast<LPSTR>(1);
        EXPECT_FALSE(ui_ToAnsiStrict(text, &ansi, nullptr));
        EXPECT_EQ(ansi, nullptr);
        BOOL cut = FALSE;
        // A text with no exact form gives null even though it lies well within the limit of 10.
        // Callers have to tell this from an empty string, which is what a limit of 0 gives.
        EXPECT_EQ(ui_TruncateAnsi(text, 10, &cut), nullptr);
    }
    // The loose conversion keeps a substitute and converts back.
    LPSTR loose = ui_ToAnsi(u"a\u3042");
    // The bytes stay owned by the test until the GlobalFree at the end; Take frees only the wide
    // copy made from them.
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(std::string(loose), "a\x82\xa0");
    EXPECT_EQ(Take(ui_ToWide(loose)), u"a\u3042");
    GlobalFree(loose);
}

TEST_F(Ansi, RemoveCharsWalksDoubleByteCharactersWhole) {
    // 0x82 0x61 is one character (U+FF41, a full-width "a"): removing "a"
    // must not take its trail byte, which is the ASCII "a".
    char text[] = "a\x82\x61-b\x81\x40-c";
    // The result is the byte length left over: nine bytes come in, one "a" and two "-" go, six
    // remain.
    EXPECT_EQ(ui_RemoveChars(text, "a-"), 6u);
    // The literal is split because a hex escape takes every hex digit that follows: "\x61b" and
    // "\x40c" would each be read as one escape.
    EXPECT_EQ(std::string(text), "\x82\x61" "b\x81\x40" "c");
    char kana[] = "\x81\x40x\x81\x40";
    // The characters to remove may be double-byte too, and are matched as pairs: the blank is the
    // bytes 0x81 0x40, and both blanks go as whole characters, leaving the one byte of "x".
    EXPECT_EQ(ui_RemoveChars(kana, "\x81\x40"), 1u); // the double-byte blank
    EXPECT_EQ(std::string(kana), "x");
    EXPECT_EQ(ui_AnsiByteLength("\x82"), 2u); // a lone lead byte counts two
}

// ---- Resource texts: the resource file of the printer fixture -----------

class Resources : public vast::testing::SettingsTest {};

// The number is an integer that the decimals divide by a power of ten. Read as unsigned, -105 is
// 4294967191, which with one decimal gives 429496719.1. Between one and nine decimals are
// accepted; the rows with 0 and 10 expect null.
TEST_F(Resources, FormatFixedWithTheDecimalSign) {
    struct Case {
        DWORD value;
        int decimals;
        BOOL isSigned;
        // Without 0x40 nothing is formatted. Adding 0x100 drops a fraction of zeros, so 100 with
        // two decimals becomes "1", while 105 keeps "1.05".
        DWORD flags;
        const char16_t* text;
    } cases[] = {
        {105, 2, FALSE, 0x40, u"1.05"},
        {100, 2, FALSE, 0x40 | 0x100, u"1"},
        {100, 2, FALSE, 0x40, u"1.00"},
        {105, 2, FALSE, 0x40 | 0x100, u"1.05"},
        {DWORD(-105), 2, TRUE, 0x40, u"-1.05"},
        {DWORD(-105), 1, FALSE, 0x40, u"429496719.1"}, // unsigned: the word as it is
        {7, 3, FALSE, 0x40, u"0.007"},
        {0x80000000u, 1, TRUE, 0x40, u"-214748364.8"},
        {12345, 9, FALSE, 0x41, u"0.000012345"},
        {105, 2, FALSE, 0x100, u"<null>"}, // 0x40 missing
        {105, 0, FALSE, 0x40, u"<null>"},
        {105, 10, FALSE, 0x40, u"<null>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Take(ui_FormatFixed(c.value, c.decimals, c.isSigned, c.flags)), c.text)
            << c.value << " " << c.decimals;
    }
    LPWSTR text = nullptr;
    // Zero decimals are fine here, though ui_FormatFixed refuses them. Each success hands over a
    // new string, so Take must free it before text is used for the next call.
    ASSERT_TRUE(ui_FormatValue(&text, 0, TRUE, 4, DWORD(-12)));
    EXPECT_EQ(Take(text), u"-12");
    ASSERT_TRUE(ui_FormatValue(&text, 1, TRUE, 65, 123));
    EXPECT_EQ(Take(text), u"12.3");
    // Both bounds share one count of decimals and the unit follows once at the end: -50 and 1500
    // with one decimal are -5.0 and 150.0. The last argument chooses mm (0) or inch (1).
    EXPECT_EQ(Take(ui_FormatRangeText(-50, 1500, 1, 0)), u"-5.0 to 150.0 mm");
    EXPECT_EQ(Take(ui_FormatRangeText(0, 19, 0, 1)), u"0 to 19 inch");
}

TEST_F(Resources, LoadFormatFailsWhenTheTextFillsItsRoom) {
    const UIFMTARG args[] = {ui_detail::FormatArg(u"1"), ui_detail::FormatArg(u"2"),
                             ui_detail::FormatArg(u"mm")};
    LPWSTR text = nullptr;
    ASSERT_TRUE(ui_LoadFormatEx(ui_GetResourceModule(), 730, 64, &text, args, 3));
    EXPECT_EQ(Take(text), u"1 to 2 mm"); // 9 characters
    // The nine characters and their terminator take ten places, yet a room of 10 fails below and
    // 11 is the smallest that works. Callers must allow one place more than the text needs.
    EXPECT_TRUE(ui_LoadFormatEx(ui_GetResourceModule(), 730, 11, &text, args, 3));
    GlobalFree(text);
    EXPECT_FALSE(ui_LoadFormatEx(ui_GetResourceModule(), 730, 10, &text, args, 3));
    // text still held the string freed two lines earlier, so this proves that a failed load clears
    // the pointer and leaves no stale one behind.
    EXPECT_EQ(text, nullptr);
    EXPECT_FALSE(ui_LoadFormat(60999, &text, args, 3)); // no such string
}

TEST_F(Resources, MessageBoxResTextsFromIdsOrGiven) {
    vast::testing::ClearMessageBoxes();
    // One answer is queued and the first box takes it. The second box has none waiting and returns
    // IDOK.
    vast::testing::PushMessageBoxAnswer(IDNO);
    EXPECT_EQ(ui_MessageBoxRes(nullptr, 751, nullptr, MB_YESNO, UI_NO_STRING, u"Text"), IDNO);
    EXPECT_EQ(ui_MessageBoxRes(nullptr, UI_NO_STRING, u"Cap", MB_OK, 60999, nullptr), IDOK);
    // A caption and a text that cannot be read are treated differently: a missing caption string
    // ends the call with -1 and no box, while a missing text string, in the call before, still
    // shows a box with an empty text.
    EXPECT_EQ(ui_MessageBoxRes(nullptr, 60999, u"Cap", MB_OK, UI_NO_STRING, u"x"), -1);
    EXPECT_EQ(ui_MessageBoxRes(nullptr, UI_NO_STRING, u"Cap", MB_OK, UI_NO_STRING, nullptr), -1);
    const auto boxes = vast::testing::MessageBoxTranscript();
    // The two calls that returned -1 must have shown nothing. The size is asserted because the
    // entries are indexed below.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, u"Printing Preferences");
    EXPECT_EQ(boxes[0].text, u"Text");
    EXPECT_EQ(boxes[1].caption, u"Cap");
    EXPECT_EQ(boxes[1].text, u""); // an unreadable text string
}

// ---- Derived items and the devmode comparison ----------------------------

class Settings : public vast::testing::SettingsTest {
  protected:
    // The copy is taken after the fixture has filled dm_, so each test starts with two equal
    // devmodes and any difference is one it made itself.
    void SetUp() override {
        SettingsTest::SetUp();
        other_ = dm_;
    }
    // Writes a number at the item's own type into a devmode.
    void Put(DRVDEVMODEEX& dm, WORD id, DWORD value) {
        // The item's present type is read first and used for the write, so tests can set bytes,
        // words and longs alike. The old value itself is not used. A failed ASSERT leaves only
        // this helper; the test goes on.
        WORD type = 0;
        DWORD size = 0;
        ULONG_PTR old = 0;
        ASSERT_EQ(item_GetValue(id, &dm, &dd_, &type, &size, &old), ITEM_OK) << id;
        ASSERT_EQ(item_SetByType(&dm, &dd_, id, type, value), ITEM_OK) << id;
    }
    // The size is in bytes and includes the terminator, and the setter takes the address of the
    // string pointer, not the pointer itself.
    void PutText(DRVDEVMODEEX& dm, WORD id, const char16_t* text) {
        LPCWSTR p = text;
        ASSERT_EQ(item_SetValue(id, &dm, &dd_, ITEMTYPE_STRING,
                                DWORD((std::u16string(text).size() + 1) * 2), &p),
                  ITEM_OK);
    }
    DWORD Get(DRVDEVMODEEX& dm, WORD id) {
        DWORD v = 0;
        EXPECT_TRUE(item_GetNumber(id, &dm, &dd_, &v)) << id;
        return v;
    }
    // Compares dm_ with other_ in that order, with the one dd_ serving both. Tests that need the
    // other order call the function directly.
    BOOL Equal() { return fav_SettingsEqual(set_, BytesOf(dm_), BytesOf(other_), BytesOf(dd_)); }
    template <class T> static BYTE* BytesOf(T& t) { return reinterpret_cast<BYTE*>(&t); }
    DRVDEVMODEEX other_;
};

TEST_F(Settings, SettingsEqualIgnoresThePaperSizeAndLayoutItemsWithoutAName) {
    EXPECT_TRUE(Equal());
    struct Case {
        WORD id;
        // Added to the item's current value, so the two devmodes differ whatever the model's
        // default is.
        DWORD delta;
        bool equal;
    } cases[] = {
        {FUNCID_COPIES, 1, false},
        {FUNCID_PAPER_LENGTH, 10, true},
        {FUNCID_PAPER_WIDTH, 10, true},
        {439, 1, true},
        {FUNCID_ORIENTATION, 1, false},
        {FUNCID_PAPER_SIZE, 1, false},
        {300, 1, true}, // a layout item: no watermark or stamp named
    };
    for (const Case& c : cases) {
        other_ = dm_;
        Put(other_, c.id, Get(dm_, c.id) + c.delta);
        EXPECT_EQ(Equal() != FALSE, c.equal) << c.id;
        // The same pair the other way round: the answer must not depend on which devmode comes
        // first.
        EXPECT_EQ(fav_SettingsEqual(set_, BytesOf(other_), BytesOf(dm_), BytesOf(dd_)) != FALSE,
                  c.equal)
            << c.id;
    }
    // Item 300 counts once either devmode names a watermark or stamp (297).
    for (int named : {0, 1, 2}) {
        other_ = dm_;
        // Both names are blanked first because dm_ keeps the "Draft" of an earlier round. Item 300
        // differs in every round, so the name alone decides the outcome.
        PutText(dm_, 297, u"");
        PutText(other_, 297, u"");
        PutText(named == 1 ? dm_ : other_, 297, named ? u"Draft" : u"");
        if (named) {
            PutText(named == 1 ? other_ : dm_, 297, u"");
        }
        Put(other_, 300, Get(dm_, 300) + 1);
        EXPECT_EQ(Equal() != FALSE, named == 0) << named;
    }
    // Same name, same item 300: equal; the name itself is compared.
    other_ = dm_;
    // other_ has just been copied from dm_ again, which removes the difference in item 300 left by
    // the loop. From here only the names can make the two unequal.
    PutText(dm_, 297, u"Draft");
    PutText(other_, 297, u"Draft");
    EXPECT_TRUE(Equal());
    PutText(other_, 297, u"Final");
    EXPECT_FALSE(Equal());
    EXPECT_FALSE(fav_SettingsEqual(set_, nullptr, BytesOf(other_), BytesOf(dd_)));
}

TEST_F(Settings, LayoutItemsAndCustomSizeIds) {
    // The numbers on both sides of each end are tried: 297 and 319 belong, 296 and 320 do not, and
    // likewise 1286 and 1288 against 1285 and 1289.
    for (WORD id : {297, 300, 319, 1286, 1288}) {
        EXPECT_TRUE(fav_IsLayoutItem(id)) << id;
    }
    for (WORD id : {296, 320, 1285, 1289}) {
        EXPECT_FALSE(fav_IsLayoutItem(id)) << id;
    }
    // The custom sizes run from 5889 to 5928, both included; the neighbours 5888 and 5929 are
    // already outside.
    EXPECT_TRUE(paper_IsCustomSizeId(5889));
    EXPECT_TRUE(paper_IsCustomSizeId(5928));
    EXPECT_FALSE(paper_IsCustomSizeId(5888));
    EXPECT_FALSE(paper_IsCustomSizeId(5929));
}

// Without per-side mode a non-zero item of the whole group sets all three bits, 7. Per side each
// item adds its own bit: 275 gives 1, 280 gives 2, 281 and 285 give 4, so 275 with 281 makes 1 + 4
// = 5.
TEST_F(Settings, DeriveItem273FromTheGroupsInUse) {
    struct Case {
        // Written to item 1314, which decides which group of items is looked at; non-zero items of
        // the other group are ignored.
        DWORD perSide;
        std::vector<WORD> nonZero;
        DWORD expected;
    } cases[] = {
        {0, {}, 0},           {0, {282}, 7},        {0, {274, 278}, 7},
        {0, {275}, 0},        // per-side items do not count for the whole
        {1, {}, 0},           {1, {275}, 1},        {1, {280}, 2},
        {1, {285}, 4},        {1, {275, 281}, 5},   {1, {283, 284, 285}, 7},
        {1, {274}, 0},        // the whole group does not count per side
    };
    for (const Case& c : cases) {
        // All twelve items are cleared because dm_ is shared by the rows and still holds the ones
        // set by the row before.
        for (WORD id = 274; id <= 285; ++id) {
            Put(dm_, id, 0);
        }
        Put(dm_, 1314, c.perSide);
        for (WORD id : c.nonZero) {
            Put(dm_, id, 1);
        }
        // No row expects 0x55, so the function has to store its result even when that result is 0.
        Put(dm_, 273, 0x55);
        ASSERT_TRUE(dm_DeriveItem273(set_, BytesOf(dm_), BytesOf(dd_)));
        EXPECT_EQ(Get(dm_, 273), c.expected) << c.perSide << " " << c.nonZero.size();
    }
}

TEST_F(Settings, ScaleAndCustomSizeBitsFollowTheirItems) {
    // Starts with the scale bit set and only one of the two custom-size bits. The first pass must
    // clear the scale and add the missing length bit, the second must do the reverse; DM_COPIES
    // belongs to neither function and has to survive both.
    Put(dm_, FUNCID_FIELDS, DM_COPIES | DM_SCALE | DM_PAPERWIDTH);
    Put(dm_, 1324, 0);
    Put(dm_, 1331, 1);
    ASSERT_TRUE(dm_SetScaleBit(set_, BytesOf(dm_)));
    ASSERT_TRUE(dm_SetCustomSizeBits(set_, BytesOf(dm_)));
    EXPECT_EQ(Get(dm_, FUNCID_FIELDS), DWORD(DM_COPIES | DM_PAPERWIDTH | DM_PAPERLENGTH));
    Put(dm_, 1324, 1);
    Put(dm_, 1331, 0);
    ASSERT_TRUE(dm_SetScaleBit(set_, BytesOf(dm_)));
    ASSERT_TRUE(dm_SetCustomSizeBits(set_, BytesOf(dm_)));
    EXPECT_EQ(Get(dm_, FUNCID_FIELDS), DWORD(DM_COPIES | DM_SCALE));
    // Without a devmode the call returns FALSE and does not touch memory.
    EXPECT_FALSE(dm_SetScaleBit(set_, nullptr));
}

TEST_F(Settings, DefaultSourceFollowsItem265BothWays) {
    struct Case {
        // sync goes to item 457. Values 1 and 3 copy between the two sources, 0 and 2 leave both
        // as they are.
        DWORD sync, item265, source;
        DWORD fromDriver; // dmDefaultSource after dm_SyncSourceFromDriver
        DWORD toDriver;   // item 265 after dm_SyncSourceToDriver (from `source`)
    } cases[] = {
        {1, 260, 7, 260, 7},
        {0, 260, 7, 7, 260},   // no syncing
        {2, 260, 7, 7, 260},
        {1, 258, 7, 7, 7},     // 258 never goes to dmDefaultSource
        {3, 261, 15, 261, 261}, // the form source never goes to item 265
    };
    for (const Case& c : cases) {
        Put(dm_, 457, c.sync);
        Put(dm_, 265, c.item265);
        Put(dm_, FUNCID_DEFAULT_SOURCE, c.source);
        // Copied before the first sync changes dm_, so both directions start from the same values.
        // With 260 and 7, one ends with both at 260 and the other with both at 7.
        other_ = dm_;
        ASSERT_TRUE(dm_SyncSourceFromDriver(set_, BytesOf(dm_), BytesOf(dd_)));
        EXPECT_EQ(Get(dm_, FUNCID_DEFAULT_SOURCE), c.fromDriver) << c.sync << " " << c.item265;
        ASSERT_TRUE(dm_SyncSourceToDriver(set_, BytesOf(other_), BytesOf(dd_)));
        EXPECT_EQ(Get(other_, 265), c.toDriver) << c.sync << " " << c.source;
    }
}

TEST_F(Settings, DeviceClassTests) {
    // The expectations are worked out from the class the model reports, so the test does not
    // depend on which class the fixture's model has.
    const WORD deviceClass = ddd_GetDeviceClass(set_->main);
    EXPECT_EQ(ddd_IsDeviceClass3or4(set_) != FALSE, deviceClass == 3 || deviceClass == 4);
    Put(dm_, 334, 5);
    // With item 334 at 5, class 4 is accepted beside class 2; at 0 below, only class 2 is left.
    EXPECT_EQ(ddd_CheckClassAndMode334(set_, BytesOf(dm_)) != FALSE,
              deviceClass == 2 || deviceClass == 4);
    Put(dm_, 334, 0);
    EXPECT_EQ(ddd_CheckClassAndMode334(set_, BytesOf(dm_)) != FALSE, deviceClass == 2);
    EXPECT_FALSE(ddd_IsDeviceClass3or4(nullptr));
    EXPECT_FALSE(ddd_CheckClassAndMode334(nullptr, BytesOf(dm_)));
}

TEST_F(Settings, SheetQueries) {
    UISTATE ui = {};
    // The value 2 is neither TRUE nor FALSE, so the two checks below also prove that both outputs
    // are written for an empty state.
    BOOL inch = 2, oneDecimal = 2;
    ASSERT_TRUE(uis_GetMeasureFlags(&ui, &inch, &oneDecimal));
    EXPECT_FALSE(inch);
    EXPECT_FALSE(oneDecimal);
    // Capability n is bit n % 32 of word n / 32, so 34 and 35 are bits 2 and 3 of the second word.
    // Inches need the locale's unit as well, which is why that flag stays off until localeUnit is
    // set.
    ui.caps[1] = 1u << (34 - 32) | 1u << (35 - 32);
    ASSERT_TRUE(uis_GetMeasureFlags(&ui, &inch, &oneDecimal));
    EXPECT_FALSE(inch); // the locale unit is millimetres
    EXPECT_TRUE(oneDecimal);
    ui.localeUnit = 1;
    ASSERT_TRUE(uis_GetMeasureFlags(&ui, &inch, &oneDecimal));
    EXPECT_TRUE(inch);

    EXPECT_EQ(uis_GetModelVariant(&ui), 0);
    ui.caps[0] = 0x8000000;
    EXPECT_EQ(uis_GetModelVariant(&ui), 1);
    // The earlier bit in caps[0] is still set, so this also shows that capability 38 wins over it.
    ui.caps[1] |= 1u << (38 - 32);
    EXPECT_EQ(uis_GetModelVariant(&ui), 2);

    for (DWORD model : {0u, 3u, 4u, 5u}) {
        // The colour model is kept in dd_ and not in the devmode, hence the null first argument.
        ASSERT_EQ(item_SetByType(nullptr, &dd_, 4359, ITEMTYPE_BYTE, model), ITEM_OK);
        EXPECT_EQ(uis_GetColorClass(&ui, BytesOf(dd_)), model == 3 || model == 4 ? 2 : 1);
    }
    // The loop ends with model 5, which alone gives class 1. Capability 47 outranks the model and
    // gives 3.
    ui.caps[1] |= 1u << (47 - 32);
    EXPECT_EQ(uis_GetColorClass(&ui, BytesOf(dd_)), 3);

    const int capability = ui_GetColorCapability(set_);
    ASSERT_NE(capability, -1);
    for (DWORD mode : {0u, 1u, 2u}) {
        Put(dm_, 270, mode);
        // The condition reads as (capability == 2 || mode == 1) ? 1 : 2: a device of capability 2
        // gives 1 in every mode, on others only mode 1 does.
        EXPECT_EQ(ui_GetColorMode(set_, BytesOf(dm_), BytesOf(dd_)),
                  capability == 2 || mode == 1 ? 1 : 2);
    }
    EXPECT_EQ(ui_GetColorMode(nullptr, BytesOf(dm_), BytesOf(dd_)), -1);
}

// ---- Composed captions ---------------------------------------------------

class Captions : public vast::testing::SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        module_ = GetModuleHandleW(nullptr);
        // Gives the module a small table of its own: the "&" marker, two prefixes with a mnemonic
        // in brackets, a suffix and the names. The tests refer to these strings by number, so a
        // changed entry changes the expected captions.
        ASSERT_TRUE(vast::testing::SetModuleStrings(
            module_, "5188=&\n9073=(&W)\n9074=(&x)\n466=:\n9000=Width\n9001=Abcdefghijklmnopqrstuvwxyz\n"));
    }
    // room may be smaller than the buffer to test the cut, but must not exceed its 64 characters.
    // A refused call comes back as "<false>", so it can be compared like any other text.
    std::u16string Compose(LPCWSTR name, LONG prefix, LONG suffix, LPCWSTR middle,
                           DWORD room = 64) {
        WCHAR out[64] = {};
        if (!ui_ComposeValueText(module_, out, room, name, prefix, suffix, middle)) {
            return u"<false>";
        }
        return out;
    }
    HMODULE module_ = nullptr;
};

TEST_F(Captions, TheMnemonicMovesOntoTheName) {
    // "Width" contains the W of "(&W)", so the marker goes in front of it and the bracketed prefix
    // is dropped. "Size" on the next line has no W, so the whole prefix is kept and placed after
    // the middle text and before the suffix.
    EXPECT_EQ(Compose(u"Width", 9073, 466, u" 10-20"), u"&Width 10-20:");
    EXPECT_EQ(Compose(u"Size", 9073, 466, u" 10-20"), u"Size 10-20(&W):");
    EXPECT_EQ(Compose(u"Max", 9073, 466, nullptr), u"Max(&W):");
    EXPECT_EQ(Compose(u"Box", 9074, UI_NO_STRING, nullptr), u"Bo&x");  // upper and lower
    EXPECT_EQ(Compose(u"BOX", 9074, UI_NO_STRING, nullptr), u"BO&X");
    EXPECT_EQ(Compose(u"Name", UI_NO_STRING, UI_NO_STRING, u"!"), u"Name!");
    // Room for six is five characters and the terminator, and the marker counts as one of them.
    // Unlike the formatted strings, a caption that is too long is cut and still succeeds.
    EXPECT_EQ(Compose(u"Width", 9073, 466, u" 10-20", 6), u"&Widt"); // cut at the room
    EXPECT_EQ(Compose(nullptr, 9073, 466, nullptr), u"<false>");
    WCHAR out[64] = {};
    ASSERT_TRUE(ui_ComposeCaptionFromString(module_, out, 64, 9000, 9073, 466, u" 1-2"));
    EXPECT_EQ(std::u16string(out), u"&Width 1-2:");
    EXPECT_FALSE(ui_ComposeCaptionFromString(module_, out, 64, UI_NO_STRING, 9073, 466, nullptr));
    // Names from resource strings are read up to 128 characters, prefixes
    // and suffixes up to 16.
    ASSERT_TRUE(vast::testing::SetModuleStrings(module_, "5188=&\n9075=12345678901234567890\n"));
    // The name "N" is followed by the first 16 of the prefix string's 20 digits.
    EXPECT_EQ(Compose(u"N", 9075, UI_NO_STRING, nullptr), u"N1234567890123456");
    // Without a marker string nothing moves.
    EXPECT_EQ(Compose(u"Width", 9073, UI_NO_STRING, nullptr), u"Width");
}

// ---- Window helpers -------------------------------------------------------

LRESULT CALLBACK RecordProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // One list for all windows of this class on the thread, held by pointer and not owned. It
    // belongs to a test's local variable, so the test must detach it before that variable goes
    // away.
    static thread_local std::vector<UINT>* seen = nullptr;
    // A private message that attaches the list passed in lParam; 0 detaches it. It is handled
    // before the recording below and is never recorded.
    if (message == WM_APP && wParam == 1) {
        seen = reinterpret_cast<std::vector<UINT>*>(lParam);
        return 0;
    }
    if (seen && message == PSM_CHANGED) {
        seen->push_back(message);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// A second registration in the process fails harmlessly.
void RegisterTestClass(LPCWSTR name, WNDPROC proc) {
    // The first registration of a name stays in force, so one class name must always be paired
    // with the same procedure.
    WNDCLASSW wc = {};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = name;
    RegisterClassW(&wc);
}

class Windows : public vast::testing::SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        RegisterTestClass(u"HelperTestWindow", RecordProc);
    }
    HWND Make(HWND parent, LPCWSTR title, HINSTANCE instance = nullptr, int id = 0,
              DWORD style = WS_VISIBLE, LPCWSTR cls = u"HelperTestWindow") {
        // The menu argument carries the control id, which has that meaning only for child windows.
        // A window without a parent is a popup, where the default of 0 means no menu.
        HWND w = CreateWindowExW(0, cls, title, (parent ? WS_CHILD : WS_POPUP) | style, 0, 0, 100,
                                 100, parent, reinterpret_cast<HMENU>(INT_PTR(id)), instance,
                                 nullptr);
        EXPECT_NE(w, nullptr);
        windows_.push_back(w);
        return w;
    }
    void TearDown() override {
        // Goes backwards, so children are destroyed before their parents. The IsWindow test skips
        // those that are already gone, whose handles must not be destroyed again.
        for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
            if (IsWindow(*it)) {
                DestroyWindow(*it);
            }
        }
        SandboxTest::TearDown();
    }
    std::vector<HWND> windows_;
};

TEST_F(Windows, NotifyChangedOnlyWithAVisibleApplyButton) {
    std::vector<UINT> seen;
    HWND sheet = Make(nullptr, u"Sheet");
    // Hands the recorder the local list. Only the sheet should receive PSM_CHANGED, though the
    // recorder would note it for any window of the class.
    SendMessageW(sheet, WM_APP, 1, reinterpret_cast<LPARAM>(&seen));
    HWND page = Make(sheet, u"Page");
    ui_NotifyChanged(page);
    EXPECT_TRUE(seen.empty()); // no Apply button
    // 12321 is the id of the Apply button on a property sheet. Style 0 leaves out WS_VISIBLE, so
    // the button exists but is hidden until ShowWindow.
    HWND apply = Make(sheet, u"Apply", nullptr, 12321, 0);
    ui_NotifyChanged(page);
    EXPECT_TRUE(seen.empty()); // hidden
    ShowWindow(apply, SW_SHOW);
    ui_NotifyChanged(page);
    EXPECT_EQ(seen.size(), 1u);
    // Detaches the list, since the windows live until TearDown, when the local vector no longer
    // exists.
    SendMessageW(sheet, WM_APP, 1, 0);
    ui_NotifyChanged(nullptr);
}

// 96 dots per inch is the unscaled size, and TRUE selects the horizontal resolution. MulDiv rounds
// to the nearest: at 120 dots, 7 becomes 8.75 and so 9. The inputs include zero and a negative
// length.
TEST_F(Windows, ScaleForDpiRoundsByMulDiv) {
    HDC dc = GetDC(nullptr);
    const int x = GetDeviceCaps(dc, LOGPIXELSX), y = GetDeviceCaps(dc, LOGPIXELSY);
    for (int n : {0, 1, 7, 95, -13, 1000}) {
        EXPECT_EQ(ui_ScaleForDpi(dc, n, TRUE), MulDiv(n, x, 96));
        EXPECT_EQ(ui_ScaleForDpi(dc, n, FALSE), MulDiv(n, y, 96));
    }
    ReleaseDC(nullptr, dc);
}

TEST_F(Windows, FoldersAndMachineWideRights) {
    const std::u16string deep = u"C:\\helper\\a\\b\\c";
    EXPECT_FALSE(ui_CanEnterDirectory(deep.c_str()));
    // None of the four folders exists yet, so one call has to create every level of the path.
    EXPECT_TRUE(ui_CreateDirectoryPath(deep.c_str()));
    EXPECT_TRUE(ui_CanEnterDirectory(deep.c_str()));
    EXPECT_TRUE(ui_CreateDirectoryPath(deep.c_str())); // already there
    // The directory test must leave the process's current directory as it found it, because
    // relative paths everywhere in the process depend on it.
    WCHAR current[MAX_PATH] = {}, after[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, current);
    EXPECT_TRUE(ui_CanEnterDirectory(u"C:\\helper\\a"));
    GetCurrentDirectoryW(MAX_PATH, after);
    EXPECT_EQ(std::u16string(after), std::u16string(current)); // restored
    // A file in the way: the path cannot become a folder.
    HANDLE file = CreateFileW(u"C:\\helper\\file", GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    EXPECT_FALSE(ui_CreateDirectoryPath(u"C:\\helper\\file\\x"));

    // The right is tested by really writing a value named "WriteCheck", so the query that follows
    // makes sure that no trace of it stays in the machine's registry.
    EXPECT_TRUE(os_CanWriteHKLM());
    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueExW(HKEY_LOCAL_MACHINE, u"WriteCheck", nullptr, &type, nullptr, &size),
              LSTATUS(ERROR_FILE_NOT_FOUND)); // removed again
    vast::testing::SetRegistryRootWritable(HKEY_LOCAL_MACHINE, false);
    EXPECT_FALSE(os_CanWriteHKLM());
    vast::testing::SetRegistryRootWritable(HKEY_LOCAL_MACHINE, true);
}

// ---- The preferences-host test ------------------------------------------

class Host : public vast::testing::SettingsTest {
  protected:
    void SetUp() override {
        SettingsTest::SetUp();
        RegisterTestClass(u"HelperHostWindow", DefWindowProcW);
        // A module whose file is SHELL32 (no code: loaded as data).
        std::filesystem::create_directories(HostFile("c/shell"));
        std::ofstream(HostFile("c/shell/SHELL32.so")).put('\0');
        // Its base name only starts like SHELL32. It serves as the module that must not be
        // recognised, so that a comparison of the beginning alone would fail.
        std::ofstream(HostFile("c/shell/Shell32x.so")).put('\0');
        shell_ = LoadLibraryExW(u"C:\\shell\\SHELL32.so", nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(shell_, nullptr);
        other_ = LoadLibraryExW(u"C:\\shell\\Shell32x.so", nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(other_, nullptr);
    }
    void TearDown() override {
        // Page() adds top, sheet and page in that order, so going backwards destroys each child
        // before its parent. The modules are freed after the windows, as the top windows were
        // created with their handles.
        for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
            DestroyWindow(*it);
        }
        FreeLibrary(shell_);
        FreeLibrary(other_);
        SettingsTest::TearDown();
    }
    // A page on a sheet titled `title` whose top window belongs to `module`.
    HWND Page(LPCWSTR title, HMODULE module) {
        // Only the top window carries the module as its instance, and its own title differs from
        // the sheet's. The tests can so tell which window is asked for the module and which for
        // the title.
        HWND top = CreateWindowExW(0, u"HelperHostWindow", u"Printers", WS_POPUP, 0, 0, 10, 10,
                                   nullptr, nullptr, module, nullptr);
        HWND sheet = CreateWindowExW(0, u"HelperHostWindow", title, WS_CHILD, 0, 0, 10, 10, top,
                                     nullptr, nullptr, nullptr);
        HWND page = CreateWindowExW(0, u"HelperHostWindow", u"Page title", WS_CHILD, 0, 0, 10, 10,
                                    sheet, nullptr, nullptr, nullptr);
        windows_.insert(windows_.end(), {top, sheet, page});
        return page;
    }
    void Windows2000() {
        // Version 5.0 comes before XP, which is 5.1. Below that the detection runs without the
        // flag and looks at the top window's module.
        vast::testing::WindowsVersion v;
        v.major = 5;
        v.minor = 0;
        v.build = 2195;
        vast::testing::SetWindowsVersion(v);
    }
    HMODULE shell_ = nullptr, other_ = nullptr;
    std::vector<HWND> windows_;
};

// A printer whose own name contains the pattern would match every title, so a second occurrence is
// then needed. In "AAA" the first "AA" uses up two characters and leaves one, too few for another;
// "AAAA" holds two. A null printer name asks for one occurrence.
TEST_F(Host, TitleContainsTwiceWhenThePrinterNameHoldsThePattern) {
    struct Case {
        const char16_t* title;
        const char16_t* pattern;
        const char16_t* printer;
        bool match;
    } cases[] = {
        {u"Vast Color Printing Preferences", u"Printing Preferences", u"Vast Color", true},
        {u"Printing Preferences", u"Printing Preferences", u"Printing Preferences", false},
        {u"Printing Preferences Printing Preferences", u"Printing Preferences",
         u"Printing Preferences", true},
        {u"Vast Printing Preferences 2", u"Printing Preferences", u"Vast Printing Preferences 2",
         false},
        {u"AAA", u"AA", u"AA", false}, // the second must follow the first whole
        {u"AAAA", u"AA", u"AA", true},
        {u"Properties", u"Printing Preferences", nullptr, false},
        {u"x", u"", nullptr, false}, // an empty pattern matches nothing
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ui_TitleContains(c.title, c.pattern, c.printer) != FALSE, c.match)
            << std::u16string(c.title).size();
    }
}

TEST_F(Host, XpOrLaterIsNotTestedWithoutTheFlag) {
    HWND page = Page(u"Vast Color Printing Preferences", shell_);
    // The title and the module would both fit, so only the missing flag on a newer system can lead
    // to this answer.
    EXPECT_EQ(ui_DetectPreferencesHost(page, u"Vast Color", 0), UI_HOST_NOT_TESTED);
    EXPECT_EQ(ui_DetectPreferencesHost(nullptr, u"Vast Color", UI_HOST_TEST_ALWAYS),
              UI_HOST_NOT_TESTED);
    // With the flag the module is not asked: any top window will do.
    EXPECT_EQ(ui_DetectPreferencesHost(Page(u"Vast Color Printing Preferences", other_),
                                       u"Vast Color", UI_HOST_TEST_ALWAYS),
              UI_HOST_STRING);
    EXPECT_EQ(ui_DetectPreferencesHost(Page(u"Vast Color Properties", other_), u"Vast Color",
                                       UI_HOST_TEST_ALWAYS),
              UI_HOST_NO_MATCH);
}

TEST_F(Host, EarlierSystemsAskTheTopWindowsModule) {
    Windows2000();
    EXPECT_EQ(ui_DetectPreferencesHost(Page(u"Vast Color Printing Preferences", shell_),
                                       u"Vast Color", 0),
              UI_HOST_STRING);
    // Case counts, and so does the whole base name.
    EXPECT_EQ(ui_DetectPreferencesHost(Page(u"Vast Color Printing Preferences", other_),
                                       u"Vast Color", 0),
              UI_HOST_NOT_TESTED);
    // A top window created without any instance counts as a foreign module and must not cause a
    // failure.
    EXPECT_EQ(ui_DetectPreferencesHost(Page(u"Vast Color Printing Preferences", nullptr),
                                       u"Vast Color", 0),
              UI_HOST_NOT_TESTED);
    // The title is the sheet's (the window just below the top one), not the
    // page's nor the top window's.
    HWND page = Page(u"Vast Color Properties", shell_);
    SetWindowTextW(page, u"Printing Preferences");
    // The parent's parent is the top window. Now page and top window both carry the pattern and
    // the sheet between them does not, so a lookup in the wrong window would report a match.
    SetWindowTextW(GetParent(GetParent(page)), u"Printing Preferences");
    EXPECT_EQ(ui_DetectPreferencesHost(page, u"Vast Color", 0), UI_HOST_NO_MATCH);
}

TEST_F(Host, BuiltInTitlesInEveryLanguage) {
    // String 751 is "Printing Preferences" here; a printer named after it
    // needs the pattern twice, which the other titles then decide.
    const std::u16string printer = u"Printing Preferences";
    const char16_t* titles[] = {
        u"印刷設定", u"打印首选项", u"列印喜好設定", u"인쇄 기본 설정", u"Voorkeursinstellingen",
        u"Options d'impression", u"Druckeinstellungen", u"Preferenze stampa",
        u"Preferências de impressão", u"Preferencias de impresión", u"utskriftsinställningar",
        u"Utskriftsinnstillinger", u"Udskriftsindstillinger", u"Tulostusmääritykset",
        u"Настройка печати", u"Preferencje drukowania", u"nyomtatási beállításai",
        u"Preferinţe imprimare", u"Předvolby tisku", u"Προτιμήσεις εκτύπωσης",
        u"Yazdırma Tercihleri", u"تفضيلات الطباعة", u"העדפות הדפסה", u"Nyomtatási beállítások",
        u"\u200F\u200Fانخفاض مسحوق الحبر", u"Préférences de l'impression",
        u"Utskriftsinställningar för", u"utskriftsinnstillinger", u"Настройки друку"};
    for (const char16_t* t : titles) {
        // Each title holds the pattern of string 751 once, through the printer's name. That is one
        // too few for the first test, so only the built-in list can give the match.
        const std::u16string title = printer + u" " + t;
        EXPECT_EQ(ui_DetectPreferencesHost(Page(title.c_str(), shell_), printer.c_str(),
                                           UI_HOST_TEST_ALWAYS),
                  UI_HOST_BUILT_IN)
            << title.size();
    }
    // The right-to-left marks are part of the title.
    EXPECT_EQ(ui_DetectPreferencesHost(Page(u"x انخفاض مسحوق الحبر", shell_), printer.c_str(),
                                       UI_HOST_TEST_ALWAYS),
              UI_HOST_NO_MATCH);
    // Here the pattern occurs once and no other known title is present. The single occurrence is
    // put down to the printer's name, so none of the tests may accept it.
    EXPECT_EQ(ui_DetectPreferencesHost(Page(u"x Printing Preferences", shell_), printer.c_str(),
                                       UI_HOST_TEST_ALWAYS),
              UI_HOST_NO_MATCH);
}

TEST_F(Host, ThePrintSettingsModulesTitle) {
    WCHAR title[64] = {};
    ASSERT_TRUE(ui_GetPrintUiTitle(title, 64));
    EXPECT_EQ(std::u16string(title), u"Printing Preferences");
    // With the user's UI language the language file is read.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Control Panel\\Desktop", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              LSTATUS(ERROR_SUCCESS));
    const char16_t language[] = u"0000041E";
    // sizeof counts the eight characters and the terminator in bytes, 18 in all, which is what
    // REG_SZ expects.
    ASSERT_EQ(RegSetValueExW(key, u"MultiUILanguageID", 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(language), sizeof(language)),
              LSTATUS(ERROR_SUCCESS));
    RegCloseKey(key);
    WCHAR id[16] = {};
    ASSERT_TRUE(ui_GetUiLanguageId(id, 16));
    EXPECT_EQ(std::u16string(id), u"0000041E");
    EXPECT_FALSE(ui_GetUiLanguageId(id, 4)); // does not fit

    // A title in a language the built-in list lacks (Thai) is known only from
    // the module: result 4.
    HMODULE printUi = LoadLibraryW(u"printui.dll.mui");
    ASSERT_NE(printUi, nullptr);
    // Replaces string 15380, the title the lookup reads from this module. Thai text makes sure
    // that neither string 751 nor the built-in list can match first.
    ASSERT_TRUE(vast::testing::SetModuleStrings(printUi, "15380=การกำหนดลักษณะการพิมพ์\n"));
    ASSERT_TRUE(ui_GetPrintUiTitle(title, 64));
    EXPECT_EQ(std::u16string(title), u"การกำหนดลักษณะการพิมพ์");
    EXPECT_EQ(ui_DetectPreferencesHost(Page(u"Vast Color การกำหนดลักษณะการพิมพ์", shell_),
                                       u"Vast Color", UI_HOST_TEST_ALWAYS),
              UI_HOST_PRINT_UI);
    // Without its string the fourth test is skipped.
    ASSERT_TRUE(vast::testing::SetModuleStrings(printUi, ""));
    EXPECT_EQ(ui_DetectPreferencesHost(Page(u"Vast Color การกำหนดลักษณะการพิมพ์", shell_),
                                       u"Vast Color", UI_HOST_TEST_ALWAYS),
              UI_HOST_NO_MATCH);
    // The module stays loaded up to here, because its replaced strings have to be in force during
    // the detections above.
    FreeLibrary(printUi);
}

} // namespace

namespace {

// ---- Text rules, code page 932 and the resource file's lists ------------

class TextRules : public vast::testing::SettingsTest {
  protected:
    // Rules are checked against the character codes of code page 932, so the same text could be
    // judged differently under another one.
    void SetUp() override {
        SettingsTest::SetUp();
        ASSERT_TRUE(vast::testing::SetAnsiCodePage(932));
    }
};

TEST_F(TextRules, NamesTakeTheirRangesAndNothingElse) {
    // The lists hold the numbers of resource strings that describe ranges, and a 0 ends them.
    // Leaving out the 0 would let the reader run past the array.
    static const WORD singles[] = {9235, 9220, 9221, 0};
    static const WORD doubles[] = {9222, 0};
    static const WORD none[] = {9233, 0};
    const TEXTRULE name = {singles, doubles, nullptr, nullptr, 0};
    const TEXTRULE ascii = {singles, none, nullptr, nullptr, 0};
    // A null list sets no restriction at all, unlike a list whose string is empty: this rule
    // accepts even a control character and the circled digit that the name rule refuses.
    const TEXTRULE any = {nullptr, nullptr, nullptr, nullptr, 0};
    struct Case {
        const TEXTRULE* rule;
        const char16_t* text;
        DWORD flags;
        bool valid;
    } cases[] = {
        {&name, u"Draft 1", 0, true},
        {&name, u"A\"b", 0, false},           // 0x22 lies in no range
        {&name, u"\uff71\uff72", 0, true},    // half-width kana A1-DF
        {&name, u"\u6f22\u5b57", 0, true},    // kanji level 1 (0x8ABF, 0x8E9A)
        {&name, u"\u2460", 0, false},          // 0x8740 lies between the rows
        {&name, u"\u20ac", 0, false},          // no form in the code page
        {&ascii, u"\u6f22", 0, false},         // an empty double-byte list
        {&ascii, u"abc", 0, true},
        {&name, u"", 0, false},
        {&name, u"", UI_TEXT_EMPTY_OK, true},
        {&name, u"   ", 0, true},
        {&name, u"   ", UI_TEXT_NOT_BLANK, false},
        {&name, u" \u3000 ", UI_TEXT_NOT_BLANK, false}, // the double-byte blank
        {&name, u" x ", UI_TEXT_NOT_BLANK, true},
        {&any, u"\u2460\x01", 0, true},
    };
    for (const Case& c : cases) {
        // Blanks are ordinary characters of the name rule, so "   " passes with no flags.
        // UI_TEXT_NOT_BLANK adds the demand that at least one other character is present.
        EXPECT_EQ(ui_ValidateText(c.text, c.rule, c.flags, 0) != FALSE, c.valid) << &c - cases;
    }
}

TEST_F(TextRules, NumbersWithSignsAndOneDecimalSign) {
    static const WORD digits[] = {9219, 0};
    // The third field of a rule takes away from what the first allows: 37 is the hexadecimal code
    // of "7", so 1234 passes and 1237 does not.
    static const WORD forbidSeven[] = {9300, 0};
    const TEXTRULE number = {digits, nullptr, nullptr, nullptr, 0};
    const TEXTRULE noSeven = {digits, nullptr, forbidSeven, nullptr, 0};
    // Signs and a single decimal sign are taken out before the digits are checked: "-1.5" is
    // tested as "15". What is left must not be empty, which is why "-" and "." alone fail.
    const DWORD drop = UI_TEXT_SIGN | UI_TEXT_DROP_SIGN | UI_TEXT_DECIMAL;
    struct Case {
        const TEXTRULE* rule;
        const char16_t* text;
        DWORD flags;
        int decimals;
        bool valid;
    } cases[] = {
        {&number, u"-1.5", drop, 1, true},
        {&number, u"+15", drop, 1, true},
        {&number, u"1.55", drop, 1, false},                    // two decimals
        {&number, u"1.55", drop | UI_TEXT_EMPTY_OK, 1, true},  // not limited
        {&number, u"1.5.5", drop, 3, false},                   // two signs: kept, refused
        {&number, u"-", drop, 1, false},                       // nothing left
        {&number, u".", drop, 1, false},
        {&number, u"-1", UI_TEXT_SIGN | UI_TEXT_REFUSE_SIGN, 0, false},
        {&number, u"-1", UI_TEXT_SIGN, 0, false},              // kept: '-' is no digit
        {&number, u"1.5", 0, 0, false},                        // no decimal flag
        {&noSeven, u"1234", 0, 0, true},
        {&noSeven, u"1237", 0, 0, false},
    };
    // The rules above only name string numbers, so the table must be in place before the first
    // check. The digit range is written as hexadecimal codes, 30 to 39.
    ASSERT_TRUE(vast::testing::SetModuleStrings(
        ui_GetResourceModule(),
        "9219=30,39\n9239=-\n9240=+\n9241=.\n9236=81,40\n9300=37\n"));
    for (const Case& c : cases) {
        EXPECT_EQ(ui_ValidateText(c.text, c.rule, c.flags, c.decimals) != FALSE, c.valid)
            << &c - cases;
    }
}

} // namespace

namespace {

// ---- Fonts: the model variant with device fonts ----------------------------

// Its records: Vast Mono, Vast Mono Bold, Vast Sans (alias DejaVu Sans, which
// the display has), Vast Serif, Vast Mincho (character set 128; its alias is
// not installed).
class Fonts : public vast::testing::SettingsTest {
  protected:
    std::string Model() const override { return "variants/fonts"; }
    void SetUp() override {
        SettingsTest::SetUp();
        // The list belongs to the test and is built from the model's set, so it is released in
        // TearDown before the base class takes the fixture apart.
        list_ = ui_EnumFonts(set_);
        ASSERT_NE(list_, nullptr);
    }
    void TearDown() override {
        ui_FreeFonts(&list_);
        EXPECT_EQ(list_, nullptr);
        SettingsTest::TearDown();
    }
    // Sets the annotation font's face (a logical-font setting).
    void Face(const char16_t* face) {
        // The structure starts as zeros so that only the face name is set. The copy is cut to
        // LF_FACESIZE with its terminator, and the setter wants the address of a pointer to the
        // structure.
        LOGFONTW lf = {};
        lstrcpynW(lf.lfFaceName, face, LF_FACESIZE);
        const LOGFONTW* p = &lf;
        ASSERT_EQ(item_SetValue(357, &dm_, &dd_, ITEMTYPE_REC92, sizeof(lf), &p), ITEM_OK);
    }
    UIFONTLIST* list_ = nullptr;
};

// The families as the display enumerates them: TrueType only, in order.
int CALLBACK Collect(const LOGFONTW* lf, const TEXTMETRICW*, DWORD type, LPARAM param) {
    if (type & TRUETYPE_FONTTYPE) {
        reinterpret_cast<std::vector<std::u16string>*>(param)->push_back(lf->lfFaceName);
    }
    // A non-zero result keeps the enumeration going; 0 would end it after the first family.
    return 1;
}

TEST_F(Fonts, FamiliesThenDeviceNames) {
    std::vector<std::u16string> expected;
    HDC dc = GetDC(nullptr);
    EnumFontFamiliesW(dc, nullptr, Collect, reinterpret_cast<LPARAM>(&expected));
    ReleaseDC(nullptr, dc);
    std::vector<std::u16string> families;
    for (const UIFONTNODE* n = list_->first; n; n = n->next) {
        families.push_back(n->name);
        EXPECT_EQ(n->logFont.lfHeight, 0);
        EXPECT_EQ(std::u16string(n->logFont.lfFaceName), n->name);
    }
    EXPECT_EQ(families, expected);
    EXPECT_EQ(list_->count, expected.size());
    // Asserted, because the loop below indexes the names by this count.
    ASSERT_EQ(list_->deviceCount, 5);
    const char16_t* names[] = {u"Vast Mono", u"Vast Mono Bold", u"Vast Sans", u"Vast Serif",
                               u"Vast Mincho"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(std::u16string(list_->deviceNames[i]), names[i]);
    }
    // The family is listed as "DejaVu Sans", so the search ignores case.
    EXPECT_NE(ui_FindFontFamily(list_, u"dejavu sans"), nullptr);
    EXPECT_EQ(ui_FindFontFamily(list_, u"Vast Mono"), nullptr); // device fonts are no family
}

TEST_F(Fonts, FindFontThroughAliasesAndTheDefaultFace) {
    struct Case {
        const char16_t* face;
        DWORD how;
        const char16_t* family;
        // For a device font these come from the device font, not from the substitute: "Vast
        // Mincho" falls back to DejaVu Sans but still reports character set 128. Callers need both
        // the family and these two values.
        BYTE charSet, pitch;
    } cases[] = {
        {u"DejaVu Serif", UI_FONT_LISTED, u"DejaVu Serif", 0, VARIABLE_PITCH},
        {u"Vast Sans", UI_FONT_ALIAS, u"DejaVu Sans", 0, 0x30 | FIXED_PITCH},
        {u"Vast Mincho", UI_FONT_FALLBACK, u"DejaVu Sans", 128, 0x10 | FIXED_PITCH},
        {u"No Such Face", UI_FONT_DEFAULT, u"DejaVu Sans", 0, VARIABLE_PITCH},
    };
    for (const Case& c : cases) {
        Face(c.face);
        DWORD how = 99;
        BYTE charSet = 99, pitch = 99;
        const UIFONTNODE* font = ui_FindFont(ui_GetResourceModule(), set_, reinterpret_cast<BYTE*>(&dm_),
                                             reinterpret_cast<BYTE*>(&dd_), list_, 357, &how,
                                             &charSet, &pitch);
        ASSERT_NE(font, nullptr) << c.how;
        EXPECT_EQ(how, c.how);
        EXPECT_EQ(std::u16string(font->name), c.family);
        EXPECT_EQ(charSet, c.charSet) << c.how;
        EXPECT_EQ(pitch, c.pitch) << c.how;
    }
    // Without the default face nothing is found.
    ASSERT_TRUE(vast::testing::SetModuleStrings(ui_GetResourceModule(), "1=x\n"));
    Face(u"No Such Face");
    DWORD how = 99;
    // The character set and the pitch are optional outputs and may be null. The result code is
    // stored even when no font is found.
    EXPECT_EQ(ui_FindFont(ui_GetResourceModule(), set_, reinterpret_cast<BYTE*>(&dm_),
                          reinterpret_cast<BYTE*>(&dd_), list_, 357, &how, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(how, UI_FONT_NOT_FOUND);
}

TEST_F(Fonts, MapFontNameByAliasOrTheNamedStrings) {
    // The strings work in pairs: a font named by 731 gets the face in 733, one named by 732 the
    // face in 734, and any other name the face in 735.
    ASSERT_TRUE(vast::testing::SetModuleStrings(
        ui_GetResourceModule(), "731=Vast Mono\n733=Face A\n732=Vast Serif\n734=Face B\n735=Plain\n"));
    DDDREC* record = nullptr;
    ASSERT_EQ(ddd_GetRecordByIndex(DDD_READ_FULL, set_->main, set_->chained, DDDREC_TYPE_FONT, 3,
                                   &record),
              DDD_OK);
    WCHAR out[UI_DEVICE_FONT_CHARS + 1] = {};
    ASSERT_TRUE(ui_MapFontName(ui_GetResourceModule(), record, out));
    EXPECT_EQ(std::u16string(out), u"DejaVu Sans"); // its first alias
    // Without aliases: by name.
    auto* font = reinterpret_cast<DDDREC_FONT*>(record);
    // The count is set to 0 to switch off the aliases and is put back before the record is freed,
    // so that ddd_FreeRecord gets the record as it was read.
    const WORD aliases = font->aliases.count;
    font->aliases.count = 0;
    for (auto [name, face] : {std::pair<const char16_t*, const char16_t*>{u"Vast Mono", u"Face A"},
                              {u"Vast Serif", u"Face B"},
                              {u"Vast Mincho", u"Plain"}}) {
        // The name is lent a string literal for one call. The original pointer has to return
        // before the record is freed, since the literal was never allocated.
        LPWSTR saved = font->name;
        font->name = const_cast<LPWSTR>(name);
        ASSERT_TRUE(ui_MapFontName(ui_GetResourceModule(), record, out));
        EXPECT_EQ(std::u16string(out), face);
        font->name = saved;
    }
    font->aliases.count = aliases;
    ddd_FreeRecord(reinterpret_cast<void**>(&record), -1);
}

} // namespace

namespace {

// ---- Byte limits of edit fields --------------------------------------------

class Limits : public Windows {
  protected:
    void SetUp() override {
        Windows::SetUp();
        ASSERT_TRUE(vast::testing::SetAnsiCodePage(932));
        // The controls get a parent, as on a real page. Make() records all three, so the base
        // class destroys them.
        parent_ = Make(nullptr, u"Page");
        edit_ = Make(parent_, u"", nullptr, 100, WS_VISIBLE, WC_EDITW);
        combo_ = Make(parent_, u"", nullptr, 101, WS_VISIBLE | CBS_DROPDOWN, WC_COMBOBOXW);
    }
    std::u16string Text(HWND w) {
        WCHAR text[64] = {};
        GetWindowTextW(w, text, 64);
        return text;
    }
    HWND parent_ = nullptr, edit_ = nullptr, combo_ = nullptr;
};

// The result says what was done: 0 the text fits, 1 it had a character with no ANSI form and was
// put back, 2 it was cut, -1 the kind of control is unknown. Limits count bytes of code page 932.
TEST_F(Limits, FitsCutsOrGoesBack) {
    SetWindowTextW(edit_, u"abc");
    LPWSTR text = nullptr;
    EXPECT_EQ(ui_LimitTextBytes(edit_, UI_LIMIT_EDIT, 5, nullptr, &text), 0);
    EXPECT_EQ(Take(text), u"abc");

    // Five bytes: the double-byte character would pass the limit.
    SetWindowTextW(edit_, u"abcd\u3042");
    EXPECT_EQ(ui_LimitTextBytes(edit_, UI_LIMIT_EDIT, 5, nullptr, nullptr), 2);
    EXPECT_EQ(Text(edit_), u"abcd");
    DWORD start = 0, end = 0;
    SendMessageW(edit_, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(end, 4u); // at the limit, within the text
    SetWindowTextW(edit_, u"abcdefghijklmnop");
    EXPECT_EQ(ui_LimitTextBytes(edit_, UI_LIMIT_EDIT, 5, nullptr, nullptr), 2);
    EXPECT_EQ(Text(edit_), u"abcde");

    // A character without an ANSI form: the previous text when it fits...
    SetWindowTextW(edit_, u"ab");
    SendMessageW(edit_, EM_SETSEL, 2, 2);
    // Typed in through EM_REPLACESEL with undo allowed, unlike SetWindowTextW, which leaves
    // nothing to undo. The second case below relies on that undo step to get back to "ab".
    SendMessageW(edit_, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"\u20ac"));
    EXPECT_EQ(ui_LimitTextBytes(edit_, UI_LIMIT_EDIT, 5, u"xyz", nullptr), 1);
    EXPECT_EQ(Text(edit_), u"xyz");
    // ... else the last change is undone.
    SetWindowTextW(edit_, u"ab");
    SendMessageW(edit_, EM_SETSEL, 2, 2);
    SendMessageW(edit_, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"\u20ac"));
    // The previous text is itself too long, three double-byte characters or 6 bytes against a
    // limit of 5, so it cannot be restored and the undo is used.
    EXPECT_EQ(ui_LimitTextBytes(edit_, UI_LIMIT_EDIT, 5, u"\u3042\u3044\u3046", nullptr), 1);
    EXPECT_EQ(Text(edit_), u"ab");
    // The undo buffer is emptied afterwards. In an edit control a second undo would otherwise
    // bring the refused character back.
    EXPECT_FALSE(SendMessageW(edit_, EM_CANUNDO, 0, 0));

    SetWindowTextW(combo_, u"abcd\u3042");
    EXPECT_EQ(ui_LimitTextBytes(combo_, UI_LIMIT_COMBO, 5, nullptr, nullptr), 2);
    EXPECT_EQ(Text(combo_), u"abcd");
    EXPECT_EQ(ui_LimitTextBytes(edit_, 2, 5, nullptr, nullptr), -1);
}

TEST_F(Windows, SetIconByIdAndTheRefreshCallback) {
    HWND page = Make(nullptr, u"Page");
    HWND picture = Make(page, u"", nullptr, 1199, WS_VISIBLE | SS_ICON, u"Static");
    // Without the driver module nothing is loaded.
    mod_Shutdown();
    EXPECT_EQ(ui_SetIconById(picture, 1), 0xFFFFu);
    EXPECT_EQ(ui_SetIconById(nullptr, 1), 0xFFFFu);
    // Static, because the callback is passed as a plain function pointer, and a lambda converts to
    // one only if it captures nothing.
    static WORD asked = 0;
    auto callback = [](HWND, LONG id, WORD* icon) -> BOOL {
        asked = WORD(id);
        *icon = 7;
        return TRUE;
    };
    EXPECT_FALSE(ctl_RefreshByCallback(page, 5, 1199, callback)); // another code: not asked
    EXPECT_EQ(asked, 0);
    // The callback is asked and supplies an icon, but the call still returns FALSE because the
    // icon cannot be loaded.
    EXPECT_FALSE(ctl_RefreshByCallback(page, UI_MSG_REFRESH, 1199, callback)); // no module
    EXPECT_EQ(asked, 1199);
}

class Mirror : public vast::testing::SettingsTest {
  protected:
    HWND Make(HWND parent, LPCWSTR cls) {
        HWND w = CreateWindowExW(0, cls, u"", parent ? WS_CHILD : WS_POPUP, 0, 0, 10, 10, parent,
                                 nullptr, nullptr, nullptr);
        EXPECT_NE(w, nullptr);
        return w;
    }
    static bool Mirrored(HWND w) {
        // Both bits are required: the layout bit mirrors the window, and the no-inherit bit keeps
        // the mirroring from passing on to children created later.
        return (DWORD(GetWindowLongW(w, GWL_EXSTYLE)) & (WS_EX_LAYOUTRTL | WS_EX_NOINHERITLAYOUT)) ==
               (WS_EX_LAYOUTRTL | WS_EX_NOINHERITLAYOUT);
    }
};

TEST_F(Mirror, FrameAndTabControlsOnlyForRightToLeftResources) {
    for (bool rtl : {false, true}) {
        // String 17 holds the language of the resources as a number: 1025 is Arabic, 1033 is US
        // English.
        ASSERT_TRUE(vast::testing::SetModuleStrings(ui_GetResourceModule(),
                                                    rtl ? "17=1025\n" : "17=1033\n"));
        HWND frame = Make(nullptr, WC_STATICW);
        SetWindowLongW(frame, GWL_EXSTYLE, WS_EX_DLGMODALFRAME);
        HWND page = Make(frame, WC_STATICW);
        HWND tabs = Make(frame, u"systabcontrol32"); // any case
        SetWindowLongW(tabs, GWL_EXSTYLE, WS_EX_NOPARENTNOTIFY);
        HWND other = Make(frame, WC_BUTTONW);
        // The call gets the page and has to find the frame above it and the tab control beside it.
        // The page and the button must stay as they are, which the last two checks confirm.
        ui_MirrorSheet(page);
        EXPECT_EQ(Mirrored(frame), rtl);
        EXPECT_EQ(Mirrored(tabs), rtl);
        EXPECT_FALSE(Mirrored(page));
        EXPECT_FALSE(Mirrored(other));
        // Destroys the children along with the frame, so each round starts with fresh, unmirrored
        // windows.
        DestroyWindow(frame);
    }
}

} // namespace


namespace {

TEST_F(Settings, ComposeTheModelsNameOfASetting) {
    BYTE type = 0;
    WORD count = 0;
    LPCWSTR name = nullptr;
    DDDREC* record = nullptr;
    ASSERT_TRUE(ddd_GetItemInfo(set_, FUNCID_PAPER_SIZE, &type, &count, &name, &record, nullptr));
    ASSERT_NE(name, nullptr);
    // The name is copied into expected before the record is released, so the comparison does not
    // depend on how long the record lives.
    const std::u16string expected = std::u16string(name) + u" 1-999";
    ddd_ReleaseRecord(record);
    WCHAR out[128] = {};
    ASSERT_TRUE(ui_ComposeModelValueText(ui_GetResourceModule(), set_, out, 128, FUNCID_PAPER_SIZE,
                                         UI_NO_STRING, UI_NO_STRING, u" 1-999"));
    EXPECT_EQ(std::u16string(out), expected);
    // An id the model has no setting for gives FALSE, not a caption made of the other parts alone.
    EXPECT_FALSE(ui_ComposeModelValueText(ui_GetResourceModule(), set_, out, 128, 0xFFF0,
                                          UI_NO_STRING, UI_NO_STRING, nullptr));
}

} // namespace
