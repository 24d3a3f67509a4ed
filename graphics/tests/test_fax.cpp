// Fax send lists: the size check, the destination attribute lines with
// their groups and limits, the cover layout's sizes; the marking client's
// text cut.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fax_list.h"
#include "common/services/b64.h"
#include "olq.h"
#include "sandbox.h"
#include "vast/bytes.h"
#include "vast/platform_testing_services.h"

namespace vast::testing {
namespace {

// Builds fax list entries and whole lists as raw little-endian bytes and checks what the fax
// functions make of them. Most tests set fields by offset in an Entry, turn it into a destination
// line through Line, which adds the dialling settings of Dial, and compare the outcome as one
// string. The others load a list, copy a destination, lay out a cover or cut a marking text.
// PutText zeroes a field, then stores UTF-16 units up to its byte width, so a text that fills the
// field has no terminator.
void PutText(BYTE* at, size_t width, const std::u16string& text) {
    std::memset(at, 0, width);
    for (size_t i = 0; i < text.size() && 2 * i + 1 < width; ++i) {
        vast::store_le16(at + 2 * i, text[i]);
    }
}

// An entry with a dialled number.
struct Entry {
    // Zeroed, so each field a test does not set reads as an empty text or code 0. That default is
    // what yields the "{30}" group in most expected lines.
    BYTE bytes[FAXLIST_ENTRY_SIZE] = {};
    // Number type 3 is the default because it adds no prefix: the number appears in the line
    // exactly as given, followed by "{21}" from the dialOther setting.
    Entry(WORD kind, const std::u16string& address, WORD numberType = 3) {
        vast::store_le16(bytes + FAXENTRY_KIND, kind);
        PutText(bytes + FAXENTRY_ADDRESS, FAXENTRY_ADDRESS_SIZE, address);
        vast::store_le16(bytes + FAXENTRY_NUMBERTYPE, numberType);
    }
    // Stores at a raw byte offset without a bounds check, so offset + 2 must stay within
    // FAXLIST_ENTRY_SIZE. Returning the entry lets cases chain several fields in one expression.
    Entry& Word(size_t offset, WORD v) {
        vast::store_le16(bytes + offset, v);
        return *this;
    }
    // The whole field is cleared before the text goes in, so a second call on the same entry
    // replaces the earlier text completely, even with a shorter one.
    Entry& Text(size_t offset, size_t width, const std::u16string& t) {
        PutText(bytes + offset, width, t);
        return *this;
    }
};

// The two prefixes differ, and so do dial1 and dial2, so a line shows which number type was
// applied: type 1 turns 123 into 0123{20}, type 2 into 9123{21}. The zeroed structure supplies the
// terminators that std::copy does not write.
FAXDIAL Dial() {
    FAXDIAL d{};
    std::u16string p2 = u"9", p1 = u"0";
    std::copy(p2.begin(), p2.end(), d.prefix2);
    std::copy(p1.begin(), p1.end(), d.prefix1);
    d.dial2 = 1;
    d.dial1 = 0;
    d.dialOther = 1;
    return d;
}

// Folds the result into one string: the line on success, otherwise "FAIL " and the reported
// length. A refused text gives "FAIL -1", which a single comparison can tell from a buffer that is
// too small, reported as 0.
std::string Line(const Entry& e, int mode = 1, BOOL quoted = FALSE, int* length = nullptr) {
    char buffer[512] = {};
    int n = 0;
    const FAXDIAL d = Dial();
    const BOOL ok = fax_MakeDestinationAttr(mode, e.bytes, &d, sizeof buffer, quoted, FALSE, buffer, &n);
    if (length) {
        *length = n;
    }
    return ok ? std::string(buffer) : "FAIL " + std::to_string(n);
}

class FaxList : public SandboxTest {};

TEST_F(FaxList, AttributeLinesByEntry) {
    struct Case {
        const char* what;
        Entry entry;
        std::string line;
    };
    // The relay group reads 1, 0007, 1, 0001, 0023: the group's digit, the relay number in four
    // digits, the flag, then each list item padded to four digits. The mailbox group follows the
    // same pattern, with 4, 0012 and the text as it stands.
    const Case cases[] = {
        {"address sent as written, alone", Entry(1, u"fax@example.com").Text(FAXENTRY_GROUP5, 42, u"x"),
         "@FANU='fax@example.com'\r\n"},
        {"type 1: prefix 0, dialling setting 0", Entry(0, u"123", 1), "@FANU=0123{20}{30}\r\n"},
        {"type 2: prefix 9, dialling setting 1", Entry(0, u"123", 2), "@FANU=9123{21}{30}\r\n"},
        {"type 3: no prefix, the other setting", Entry(0, u"123", 3), "@FANU=123{21}{30}\r\n"},
        {"group 3 code 2", Entry(0, u"5").Word(FAXENTRY_GROUP3, 2), "@FANU=5{21}{34}\r\n"},
        {"relay list in four digits",
         Entry(0, u"5").Word(FAXENTRY_EXTRA, 2).Word(FAXENTRY_RELAY, 7).Word(FAXENTRY_RELAYFLAG, 1)
             .Text(FAXENTRY_RELAYLIST, FAXENTRY_RELAYLIST_SIZE, u"1,23"),
         "@FANU=5{100071" "00010023}{21}{30}\r\n"},
        {"relay item of three characters",
         Entry(0, u"5").Word(FAXENTRY_EXTRA, 2).Text(FAXENTRY_RELAYLIST, FAXENTRY_RELAYLIST_SIZE, u"123"),
         "FAIL -1"},
        {"mailbox", Entry(0, u"5").Word(FAXENTRY_EXTRA, 1).Word(FAXENTRY_MAILBOX, 12)
                        .Text(FAXENTRY_MAILTEXT, FAXENTRY_MAILTEXT_SIZE, u"box"),
         "@FANU=5{40012box}{21}{30}\r\n"},
        {"groups 5 and 6", Entry(0, u"5").Text(FAXENTRY_GROUP5, 42, u"ab").Text(FAXENTRY_GROUP6, 42, u"cd"),
         "@FANU=5{21}{30}{5ab}{6cd}\r\n"},
        {"unknown group 3 code", Entry(0, u"5").Word(FAXENTRY_GROUP3, 3), "FAIL -1"},
        // An input method's full-width forms stand for the ASCII characters
        // they show: the device dials the digits.
        {"full-width digits", Entry(0, u"\uFF10\uFF11\uFF12\uFF13"), "@FANU=0123{21}{30}\r\n"},
        {"full-width relay list",
         Entry(0, u"5").Word(FAXENTRY_EXTRA, 2).Word(FAXENTRY_RELAY, 7).Word(FAXENTRY_RELAYFLAG, 1)
             .Text(FAXENTRY_RELAYLIST, FAXENTRY_RELAYLIST_SIZE, u"\uFF11\uFF0C\uFF12\uFF13"),
         "@FANU=5{100071" "00010023}{21}{30}\r\n"},
        {"full-width address", Entry(1, u"\uFF46\uFF41\uFF58\uFF20\uFF45\uFF58"),
         "@FANU='fax@ex'\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Line(c.entry), c.line) << c.what;
    }
}

// Hostile texts in every field of a destination, in both line forms and
// both modes: a text that could end the line, its quotes, its address or
// its group fails the destination; none adds a PJL line.
TEST_F(FaxList, HostileTextsFailTheirDestination) {
    // A group field of 42 bytes holds 21 of these 24 characters, so there the text ends right
    // after "COPIES". The quote, the line break and the word searched for below all survive the
    // cut.
    const std::u16string inject = u"123\"\r\n@PJL SET COPIES=99";
    // Each maker puts the text under test into one field and keeps the others valid, so a refusal
    // can only come from that field.
    struct Field {
        const char* what;
        std::function<Entry(const std::u16string&)> make;
    };
    const Field fields[] = {
        {"number", [](const std::u16string& t) { return Entry(0, t); }},
        {"address", [](const std::u16string& t) { return Entry(1, t); }},
        {"mailbox",
         [](const std::u16string& t) {
             return Entry(0, u"5")
                 .Word(FAXENTRY_EXTRA, 1)
                 .Text(FAXENTRY_MAILTEXT, FAXENTRY_MAILTEXT_SIZE, t);
         }},
        {"relay list",
         [](const std::u16string& t) {
             return Entry(0, u"5")
                 .Word(FAXENTRY_EXTRA, 2)
                 .Text(FAXENTRY_RELAYLIST, FAXENTRY_RELAYLIST_SIZE, t);
         }},
        {"group 5",
         [](const std::u16string& t) { return Entry(0, u"5").Text(FAXENTRY_GROUP5, 42, t); }},
        {"group 6",
         [](const std::u16string& t) { return Entry(0, u"5").Text(FAXENTRY_GROUP6, 42, t); }},
    };
    struct Text {
        std::u16string text;
        bool failsBare;   // in the bare form, mode 1
        bool failsQuoted; // in the quoted form, mode 1
    };
    // The last text separates the two forms: a double quote would close the quoted attribute
    // value, but it ends nothing in a bare line.
    const Text texts[] = {
        {inject, true, true},
        {u"1\n2", true, true},
        {u"1\x1B"
         u"2",
         true, true},
        {u"1\x7F", true, true},
        {u"1\"2", false, true},
    };
    for (const Field& f : fields) {
        for (const Text& t : texts) {
            for (int mode : {1, 2}) {
                for (BOOL quoted : {FALSE, TRUE}) {
                    const std::string line = Line(f.make(t.text), mode, quoted);
                    const std::string where = std::string(f.what) + " mode " +
                                              std::to_string(mode) + (quoted ? " quoted" : " bare");
                    // Only the line's own end; no second "@PJL".
                    if (line.rfind("FAIL", 0) != 0) {
                        // The first line feed must also be the last character, which rules out a
                        // break anywhere earlier in the line.
                        EXPECT_EQ(line.find('\n'), line.size() - 1) << where;
                        EXPECT_EQ(line.find('\r'), line.size() - 2) << where;
                        EXPECT_EQ(line.find("COPIES"), std::string::npos) << where;
                        // The bare form has no "@PJL" and the quoted form has one at its start, so
                        // both none and one are accepted.
                        const size_t pjl = line.find("@PJL");
                        EXPECT_TRUE(pjl == std::string::npos ||
                                    line.find("@PJL", pjl + 1) == std::string::npos)
                            << where;
                    }
                    // The texts that mode 2 scrambles are safe in any form.
                    const bool scrambled = mode == 2 && (f.what == std::string("mailbox") ||
                                                         f.what == std::string("group 6"));
                    const bool fails = !scrambled && (quoted ? t.failsQuoted : t.failsBare);
                    // The relay list takes items of one or two characters only.
                    if (f.what != std::string("relay list")) {
                        // Compared in both directions: a text predicted to pass must not be
                        // refused either. The relay list can't be held to that, because 1"2 is a
                        // single item of three characters and fails for its length even in the
                        // bare form.
                        EXPECT_EQ(line == "FAIL -1", fails) << where << ": " << line;
                    } else if (fails) {
                        EXPECT_EQ(line, "FAIL -1") << where;
                    }
                }
            }
        }
    }
    // A character the code page cannot carry would be sent as '?' (and be
    // scrambled as '?' in mode 2): it fails its destination in every field,
    // form and mode.
    for (const Field& f : fields) {
        // U+0663 is a decimal digit in Unicode, but not one of the full-width forms that become
        // ASCII, so being a digit must not be enough to let it through.
        for (const std::u16string& text : {std::u16string(u"12\u0663"), std::u16string(u"1\u4E00")}) {
            for (int mode : {1, 2}) {
                for (BOOL quoted : {FALSE, TRUE}) {
                    EXPECT_EQ(Line(f.make(text), mode, quoted), "FAIL -1")
                        << f.what << " mode " << mode << (quoted ? " quoted" : " bare");
                }
            }
        }
    }
    // A quote in an address, a brace in a number or a group text break
    // their enclosure in either form.
    EXPECT_EQ(Line(Entry(1, u"a'b")), "FAIL -1");
    // Braces delimit the groups, so this number would otherwise read as 1 followed by a group of
    // its own.
    EXPECT_EQ(Line(Entry(0, u"1{23}")), "FAIL -1");
    // The text would close group 5 early and open a group 9.
    EXPECT_EQ(Line(Entry(0, u"5").Text(FAXENTRY_GROUP5, 42, u"a}{9")), "FAIL -1");
    // The second item is one character long and so passes the length rule; the brace alone has to
    // fail it.
    EXPECT_EQ(Line(Entry(0, u"5")
                       .Word(FAXENTRY_EXTRA, 2)
                       .Text(FAXENTRY_RELAYLIST, FAXENTRY_RELAYLIST_SIZE, u"1,}")),
              "FAIL -1");
    // Sound texts still pass: a quote is a plain character in a bare line.
    EXPECT_EQ(Line(Entry(0, u"5").Text(FAXENTRY_GROUP5, 42, u"a\"b")),
              "@FANU=5{21}{30}{5a\"b}\r\n");
}

TEST_F(FaxList, QuotedFormAndLimits) {
    EXPECT_EQ(Line(Entry(0, u"123", 3), 1, TRUE), "@PJL SET JOBATTR=\"@FANU=123{21}{30}\"\r\n");
    // Main parts: 120 digits + 8 for the two groups = 128 pass, one more fails.
    EXPECT_NE(Line(Entry(0, std::u16string(120, u'1'))).rfind("FAIL", 0), 0u);
    // 121 digits and the eight characters of {21}{30} make 129.
    EXPECT_EQ(Line(Entry(0, std::u16string(121, u'1'))), "FAIL -1");
    // Second parts: group 5 of 20 (23) and group 6 of 20 (23) = 46 pass.
    Entry ok(0, u"1");
    ok.Text(FAXENTRY_GROUP5, 42, std::u16string(20, u'a')).Text(FAXENTRY_GROUP6, 42, std::u16string(20, u'b'));
    EXPECT_NE(Line(ok).rfind("FAIL", 0), 0u);
    // Group 6 now takes 21 + 3 = 24 characters, and 23 + 24 = 47 is over the limit. The 21
    // characters also fill the 42-byte field, so its text has to be read without a terminator.
    ok.Text(FAXENTRY_GROUP6, 42, std::u16string(21, u'b'));
    EXPECT_EQ(Line(ok), "FAIL -1");
    // A null buffer answers the main length; a short buffer 0.
    const FAXDIAL d = Dial();
    // A start value that neither call reports, so the checks below prove that the length was
    // written.
    int n = -5;
    EXPECT_TRUE(fax_MakeDestinationAttr(1, Entry(0, u"123", 1).bytes, &d, 0, FALSE, FALSE, nullptr, &n));
    // 0123, {20} and {30}; the "@FANU=" start and the line end are not counted.
    EXPECT_EQ(n, 4 + 4 + 4);
    char small[8];
    // The line needs 20 characters, far more than the 8 bytes offered.
    EXPECT_FALSE(fax_MakeDestinationAttr(1, Entry(0, u"123", 1).bytes, &d, sizeof small, FALSE, FALSE, small, &n));
    EXPECT_EQ(n, 0);
}

TEST_F(FaxList, EncodedModeScramblesMailboxAndGroupSix) {
    Entry e(0, u"5");
    e.Word(FAXENTRY_EXTRA, 1).Word(FAXENTRY_MAILBOX, 3).Text(FAXENTRY_MAILTEXT, FAXENTRY_MAILTEXT_SIZE, u"pw")
        .Text(FAXENTRY_GROUP6, 42, u"secret");
    const std::string line = Line(e, 2);
    // The group digit and the mailbox number 0003 stay readable in mode 2; only the text after
    // them is scrambled.
    ASSERT_EQ(line.rfind("@FAEN=5{40003", 0), 0u) << line;
    EXPECT_EQ(line.find("pw"), std::string::npos);
    EXPECT_EQ(line.find("secret"), std::string::npos);
    // The decoded texts read back from the line's groups.
    const size_t six = line.find("{6");
    ASSERT_NE(six, std::string::npos);
    // Skips the two characters "{6" and stops before the closing brace, leaving just the encoded
    // text.
    const std::string coded = line.substr(six + 2, line.find('}', six) - six - 2);
    const std::u16string wide(coded.begin(), coded.end());
    LPWSTR plain = nullptr;
    ASSERT_TRUE(b64_Convert(B64_MODE_DECODE, wide.c_str(), &plain));
    EXPECT_EQ(std::u16string(plain), u"secret");
    // The decoder allocates the text and the caller releases it.
    GlobalFree(plain);
}

// The count is stored whatever the size, so a test can announce more entries than the buffer
// holds. The size must at least cover the header, since nothing here checks it.
std::vector<BYTE> List(WORD count, size_t size) {
    std::vector<BYTE> b(size, 0);
    PutText(b.data(), FAXLIST_SIGNATURE_BYTES, u"DFAX001");
    vast::store_le16(b.data() + FAXLIST_COUNT, count);
    return b;
}

TEST_F(FaxList, ListNeedsSignatureAndRoomForEveryEntry) {
    // The exact size of a list of two entries, which makes one byte less the nearest failing case.
    const DWORD full = FAXLIST_HEADER_SIZE + 2 * FAXLIST_ENTRY_SIZE;
    WORD count = 0;
    auto good = List(2, full);
    void* list = fax_LoadSendList(nullptr, full, good.data(), &count);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(count, 2);
    BYTE entry[FAXLIST_ENTRY_SIZE];
    EXPECT_TRUE(fax_GetListEntry(list, 1, entry));
    // Indexes start at 0, so with two entries 2 is the first one refused.
    EXPECT_FALSE(fax_GetListEntry(list, 2, entry));
    fax_FreeSendList(list);
    auto shortList = List(2, full - 1);
    EXPECT_EQ(fax_LoadSendList(nullptr, full - 1, shortList.data(), &count), nullptr);
    auto unsigned_ = List(2, full);
    // Changes only the low byte of the first signature character; count and size stay valid, so
    // the signature alone decides.
    unsigned_[0] = 'X';
    EXPECT_EQ(fax_LoadSendList(nullptr, full, unsigned_.data(), &count), nullptr);
}

TEST_F(FaxList, CopiesEndTextsInsideTheirFields) {
    auto b = List(1, FAXLIST_HEADER_SIZE + FAXLIST_ENTRY_SIZE);
    // Texts that fill their fields without a terminator.
    std::fill(b.begin() + FAXLIST_TEXT1, b.begin() + FAXLIST_TEXT1 + FAXLIST_TEXT1_SIZE, 'A');
    // Both bytes of each unit become 'B', hence the 0x4242 expected below.
    std::fill(b.begin() + FAXLIST_HEADER_SIZE + FAXENTRY_NAME1,
              b.begin() + FAXLIST_HEADER_SIZE + FAXENTRY_NAME1 + FAXENTRY_NAME1_SIZE, 'B');
    void* list = fax_LoadSendList(nullptr, DWORD(b.size()), b.data(), nullptr);
    ASSERT_NE(list, nullptr);
    BYTE record[FAXDEST_RECORD_SIZE];
    ASSERT_TRUE(fax_CopyDestination(list, 0, record));
    EXPECT_EQ(vast::load_le16(record + FAXENTRY_NAME1 + FAXENTRY_NAME1_SIZE - 2), 0);
    // The terminator costs only the last character; the one before it is kept.
    EXPECT_EQ(vast::load_le16(record + FAXENTRY_NAME1 + FAXENTRY_NAME1_SIZE - 4), 0x4242);
    // In the record the list's first text comes directly after the copied entry, and it is ended
    // inside its own field too.
    EXPECT_EQ(vast::load_le16(record + FAXLIST_ENTRY_SIZE + FAXLIST_TEXT1_SIZE - 2), 0);
    fax_FreeSendList(list);
}

TEST_F(FaxList, CoverLayoutSizesALongNumberDown) {
    BYTE record[FAXDEST_RECORD_SIZE] = {};
    PutText(record + FAXENTRY_ADDRESS, FAXENTRY_ADDRESS_SIZE, std::u16string(60, u'7'));
    PutText(record + FAXENTRY_NAME1, FAXENTRY_NAME1_SIZE, u"Ann");
    FAXCOVERFIELDS f{};
    const FAXDIAL d = Dial();
    FAXCOVERENTRY* entries = nullptr;
    DWORD count = 0;
    ASSERT_TRUE(fax_LayoutCover(record, &f, &d, &entries, &count));
    bool number = false, name = false;
    for (DWORD i = 0; i < count; ++i) {
        // Entries are found by their text, so the check does not depend on the order in which the
        // layout returns them.
        const std::u16string text(entries[i].text);
        if (text == std::u16string(60, u'7')) {
            number = true;
            // 107 / 60 x 2 x 28.346 = 101.1, cut to 101: the size falls as the number of digits
            // grows.
            EXPECT_EQ(entries[i].size, 101);
            EXPECT_EQ(entries[i].x, 680);
            EXPECT_EQ(entries[i].y, 864);
        }
        if (text == u"Ann") {
            name = true;
            // The short name keeps 145, so the reduction applies to the long text and not to the
            // whole cover.
            EXPECT_EQ(entries[i].size, 145);
        }
    }
    EXPECT_TRUE(number);
    EXPECT_TRUE(name);
    // The layout allocates the array and the caller frees it.
    GlobalFree(entries);
}

TEST_F(FaxList, MarkingTextCutKeepsDoubleByteCharactersWhole) {
    // In code page 932 the byte 0x82 leads a two-byte character, so the cut has to step over
    // pairs.
    ASSERT_TRUE(SetAnsiCodePage(932));
    char field[4];
    // "a" then two double-byte characters: the second does not fit whole.
    olq_CutText("a\x82\xA0\x82\xA2", field, sizeof field);
    // Four bytes leave room for three and the terminator: 1 for "a" and 2 for the first pair fill
    // them exactly.
    EXPECT_EQ(std::string(field), "a\x82\xA0");
    olq_CutText("abcdef", field, sizeof field);
    EXPECT_EQ(std::string(field), "abc");
}

} // namespace
} // namespace vast::testing
