// The fax send list, its destination lines and the cover text layout.
#include "fax_list.h"
#include "svc_util.h"
#include "pjl_value.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/config/trc.h"
#include "common/ddd/ddd.h"
#include "common/items/item.h"
#include "common/printer/prn_data.h"
#include "common/services/b64.h"
#include "common/services/res.h"
#include "common/services/str.h"
#include "vast/bytes.h"

namespace {

// Only a pointer is handed on, so the text ends at its first zero character.
std::string Ansi(const std::u16string& wide) {
    return svc_ToAnsi(wide.c_str());
}

constexpr char16_t kSignature[] = u"DFAX001";
constexpr int kValueMax = 260;    // bytes of one attribute value
constexpr int kMainMax = 128;     // the main parts of a value
constexpr int kSecondMax = 46;    // the group-5 and group-6 parts

// A wide text of a byte field: up to its first zero or the field's end.
std::u16string Field(const BYTE* base, size_t offset, size_t width) {
    std::u16string s;
    // Width is in bytes: a width of 6 reads at offsets 0, 2 and 4. An odd last byte is ignored,
    // and a field without a terminator ends at its width.
    for (size_t i = 0; i + 1 < width; i += 2) {
        const WCHAR c = vast::load_le16(base + offset + i);
        if (!c) {
            break;
        }
        s.push_back(c);
    }
    return s;
}

// Copies a text field, cut to leave room for its terminator.
void CopyField(BYTE* to, const BYTE* from, size_t width) {
    // Clearing first supplies the terminator and drops whatever followed the source's own. Source
    // and target must not overlap, since the source is read after this. A 12-byte field keeps at
    // most 5 characters.
    std::memset(to, 0, width);
    const std::u16string s = Field(from, 0, width);
    const size_t chars = std::min(s.size(), width / 2 - 1);
    for (size_t i = 0; i < chars; ++i) {
        vast::store_le16(to + 2 * i, s[i]);
    }
}


// A destination text as the device dials and reads it: the full-width
// forms of ASCII (U+FF01..U+FF5E, which an input method gives for digits
// and signs typed in a full-width mode) and the ideographic space are the
// characters they stand for.
std::u16string Folded(std::u16string text) {
    for (char16_t& c : text) {
        if (c >= 0xFF01 && c <= 0xFF5E) {
            // Full-width one, U+FF11, gives 0x10 + 0x21 = 0x31, the ASCII digit 1.
            c = char16_t(c - 0xFF01 + 0x21);
        } else if (c == 0x3000) {
            c = u' ';
        }
    }
    return text;
}

// A destination text in the ANSI code page, character for character; false
// when the code page cannot carry one of them (the conversion would send
// its default character in its place).
bool Carried(const std::u16string& text, std::string* out) {
    out->clear();
    if (text.empty()) {
        return true;
    }
    // Windows rejects a default-character flag for CP_UTF8, so this code page must not reach the
    // call below.
    if (GetACP() == CP_UTF8) {
        *out = Ansi(text); // every character has its bytes
        return true;
    }
    BOOL defaulted = FALSE;
    // The first call only measures and reports whether a default character was needed; the second
    // one converts.
    const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0,
                                      nullptr, &defaulted);
    if (n <= 0 || defaulted) {
        return false;
    }
    out->assign(size_t(n), '\0');
    return WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), out->data(), n, nullptr,
                               nullptr) == n;
}

std::u16string Wide(const std::string& ansi) {
    if (ansi.empty()) {
        return {};
    }
    const int n = str_MbToWideCount(CP_ACP, ansi.c_str(), nullptr, 0);
    // At least one zero character is kept, so a failed conversion yields an empty text when the
    // length is taken below.
    std::u16string out(static_cast<size_t>(n > 0 ? n : 1), u'\0');
    if (n > 0) {
        str_MbToWideCount(CP_ACP, ansi.c_str(), out.data(), n);
    }
    out.resize(std::char_traits<char16_t>::length(out.c_str()));
    return out;
}

bool IsLead(char c) {
    return IsDBCSLeadByte(static_cast<BYTE>(c)) != FALSE;
}

// A mode-2 text: scrambled Base64 to send, and the length it counts by.
bool Encode(const std::u16string& text, bool decoded, std::string* out, size_t* counted) {
    if (decoded) {
        // Already encoded: sent as it is, counted by what it decodes to.
        LPWSTR plain = nullptr;
        // Decoding serves just to measure the plain text. The decoded block belongs to this
        // function and is freed once counted.
        if (!b64_Convert(B64_MODE_DECODE, text.c_str(), &plain)) {
            return false;
        }
        *counted = Ansi(plain).size();
        GlobalFree(plain);
        *out = Ansi(text);
        return true;
    }
    // The coded text is what gets sent, but the plain length is what counts against the caller's
    // limits, so both are returned.
    LPWSTR coded = nullptr;
    if (!b64_Convert(B64_MODE_ENCODE, text.c_str(), &coded)) {
        return false;
    }
    *counted = Ansi(text).size();
    *out = Ansi(coded);
    GlobalFree(coded);
    return true;
}

// "1,23" -> "00010023": each item of one or two characters as four digits.
bool RelayDigits(const std::string& list, std::string* out) {
    out->clear();
    if (list.empty()) {
        return true;
    }
    size_t start = 0;
    for (;;) {
        const size_t comma = list.find(',', start);
        const std::string item = list.substr(start, comma == std::string::npos ? std::string::npos
                                                                                 : comma - start);
        // An empty item fails the whole list, so "1,,2" and a trailing comma as in "1," are
        // refused, while an entirely empty list passed above.
        if (item.empty() || item.size() > 2) {
            return false;
        }
        // Item "1" gets three zeros and "23" gets two, so every accepted item takes exactly four
        // characters.
        out->append(4 - item.size(), '0');
        out->append(item);
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    // Fewer than 81 characters means at most 20 items.
    return out->size() < 81;
}

// A text item into its record field with the word that follows it.
void ItemField(void* devmode, void* devData, WORD funcId, WCHAR* field, size_t chars, WORD* word) {
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    // The field is cleared before the lookup, so a missing item reads as an empty text. The size
    // in chars includes the terminator.
    std::memset(field, 0, chars * sizeof(WCHAR));
    if (word) {
        *word = 0;
    }
    if (item_GetValue(funcId, devmode, devData, &type, &size, &value) != ITEM_OK || !value) {
        return;
    }
    const auto* bytes = reinterpret_cast<const BYTE*>(value);
    // The item may be shorter than the field, so the smaller of the two sizes bounds the read.
    const std::u16string s = Field(bytes, 0, std::min<size_t>(size, chars * 2));
    const size_t n = std::min(s.size(), chars - 1);
    std::copy_n(s.begin(), n, field);
    // The word lies right behind the full text width. For 28 characters that is offset 56, so it
    // is read only from an item of at least 58 bytes; otherwise it stays 0.
    if (word && size >= chars * 2 + 2) {
        *word = vast::load_le16(bytes + chars * 2);
    }
}

// A missing item reads as 0, and a larger number keeps its low 16 bits.
WORD ItemWord(void* devmode, void* devData, WORD funcId) {
    DWORD v = 0;
    return item_GetNumber(funcId, devmode, devData, &v) ? static_cast<WORD>(v) : 0;
}

} // namespace

// Returns a checked block that the caller owns and releases with fax_FreeSendList. It is a copy of
// the blob when one is given, otherwise the list that prn_GetFaxSendList supplies. The other list
// functions rely on the checks made here. The count is written only on success.
void* fax_LoadSendList(HANDLE printer, DWORD size, const void* blob, WORD* count) {
    void* copy = nullptr;
    DWORD bytes = size;
    if (blob) {
        // A blob without bytes is an error; it does not fall back to the printer's list.
        if (size == 0) {
            return nullptr;
        }
        copy = GlobalAlloc(GPTR, size);
        if (!copy) {
            return nullptr;
        }
        std::memcpy(copy, blob, size);
    } else if (!prn_GetFaxSendList(printer, &copy, &bytes) || !copy) {
        return nullptr;
    }
    const auto* b = static_cast<const BYTE*>(copy);
    // The signature, and room for every entry the count announces.
    bool sound = bytes >= FAXLIST_HEADER_SIZE &&
                 std::memcmp(b, kSignature, FAXLIST_SIGNATURE_BYTES) == 0;
    if (sound) {
        const WORD n = vast::load_le16(b + FAXLIST_COUNT);
        // The block may be longer than its entries need, but not shorter. A count of 0 with a bare
        // header is accepted.
        sound = bytes >= FAXLIST_HEADER_SIZE + static_cast<DWORD>(FAXLIST_ENTRY_SIZE) * n;
        if (sound && count) {
            *count = n;
        }
    }
    if (!sound) {
        GlobalFree(copy);
        return nullptr;
    }
    return copy;
}

int fax_FreeSendList(void* list) {
    if (list) {
        GlobalFree(list);
    }
    return 1;
}

// The count is read straight from the block, so the list must have passed fax_LoadSendList; a null
// list has no entries.
WORD fax_GetListCount(const void* list) {
    return list ? vast::load_le16(static_cast<const BYTE*>(list) + FAXLIST_COUNT) : 0;
}

BOOL fax_GetListHeader(const void* list, BYTE header[FAXLIST_HEADER_SIZE]) {
    if (!list || !header) {
        return FALSE;
    }
    const auto* b = static_cast<const BYTE*>(list);
    // The part before the first text is copied as it stands. The two texts go through CopyField,
    // so they end in a zero even if the list's own fields do not.
    std::memcpy(header, b, FAXLIST_TEXT1);
    CopyField(header + FAXLIST_TEXT1, b + FAXLIST_TEXT1, FAXLIST_TEXT1_SIZE);
    CopyField(header + FAXLIST_TEXT2, b + FAXLIST_TEXT2, FAXLIST_TEXT2_SIZE);
    return TRUE;
}

BOOL fax_GetListEntry(const void* list, WORD index, BYTE entry[FAXLIST_ENTRY_SIZE]) {
    // Indexes start at 0, and the count bounds the read because loading checked that every counted
    // entry is present.
    if (!list || !entry || index >= fax_GetListCount(list)) {
        return FALSE;
    }
    const BYTE* e = static_cast<const BYTE*>(list) + FAXLIST_HEADER_SIZE + FAXLIST_ENTRY_SIZE * index;
    // The whole entry is copied first for its number fields; the text fields are then rewritten
    // one by one with a certain terminator.
    std::memcpy(entry, e, FAXLIST_ENTRY_SIZE);
    // Pairs of offset and width in bytes. A text field added to the entry needs a pair here too,
    // or its copy may lack a terminator.
    static const size_t kTexts[][2] = {
        {FAXENTRY_ADDRESS, FAXENTRY_ADDRESS_SIZE},   {FAXENTRY_NAME1, FAXENTRY_NAME1_SIZE},
        {FAXENTRY_NAME2, FAXENTRY_NAME2_SIZE},       {FAXENTRY_MAILTEXT, FAXENTRY_MAILTEXT_SIZE},
        {FAXENTRY_RELAYLIST, FAXENTRY_RELAYLIST_SIZE}, {FAXENTRY_GROUP5, FAXENTRY_GROUP_SIZE},
        {FAXENTRY_GROUP6, FAXENTRY_GROUP_SIZE}};
    for (const auto& t : kTexts) {
        CopyField(entry + t[0], e + t[0], t[1]);
    }
    return TRUE;
}

BOOL fax_CopyDestination(const void* list, WORD index, BYTE record[FAXDEST_RECORD_SIZE]) {
    BYTE header[FAXLIST_HEADER_SIZE];
    if (!record || !fax_GetListEntry(list, index, record) || !fax_GetListHeader(list, header)) {
        return FALSE;
    }
    // The record is the entry followed by the two header texts. RowText reads the note rows at
    // these same offsets, so both places must change together.
    std::memcpy(record + FAXLIST_ENTRY_SIZE, header + FAXLIST_TEXT1, FAXLIST_TEXT1_SIZE);
    std::memcpy(record + FAXLIST_ENTRY_SIZE + FAXLIST_TEXT1_SIZE, header + FAXLIST_TEXT2,
                FAXLIST_TEXT2_SIZE);
    return TRUE;
}

void fax_ReadDialSettings(void* devmode, void* devData, FAXDIAL* d) {
    // Missing items leave an empty prefix or a 0. The 6-character prefixes hold 5 characters and
    // their terminator.
    std::memset(d, 0, sizeof *d);
    DWORD v = 0;
    if (item_GetNumber(4111, devmode, devData, &v)) {
        d->options = v;
    }
    ItemField(devmode, devData, 5141, d->prefix2, 6, nullptr);
    d->dial2 = ItemWord(devmode, devData, 5142);
    ItemField(devmode, devData, 5143, d->prefix1, 6, nullptr);
    d->dial1 = ItemWord(devmode, devData, 5144);
    d->dialOther = ItemWord(devmode, devData, 5145);
}

void fax_ReadCoverFields(void* devmode, void* devData, WORD destinations, FAXCOVERFIELDS* f) {
    std::memset(f, 0, sizeof *f);
    f->layout = ItemWord(devmode, devData, 1804);
    ItemField(devmode, devData, 1805, f->fixedText, 6, nullptr);
    // With fewer than two destinations the setting is not read, and 0 makes RowText use the
    // destination's own name.
    f->addressee = destinations < 2 ? 0 : ItemWord(devmode, devData, 379);
    ItemField(devmode, devData, 1806, f->toName, 28, &f->toNameWord);
    f->toTitle = ItemWord(devmode, devData, 1807);
    f->toHonorific = ItemWord(devmode, devData, 1808);
    f->withPrefix = ItemWord(devmode, devData, 1809);
    ItemField(devmode, devData, 1820, f->fromName, 40, &f->fromNameWord);
    ItemField(devmode, devData, 1821, f->fromText, 208, &f->fromTextWord);
    ItemField(devmode, devData, 1822, f->fromPhone, 30, &f->fromPhoneWord);
    ItemField(devmode, devData, 1823, f->fromFax, 30, &f->fromFaxWord);
}

BOOL fax_MakeDestinationAttr(int mode, const BYTE entry[FAXLIST_ENTRY_SIZE], const FAXDIAL* dial,
                             DWORD bufferSize, BOOL quoted, BOOL decoded, LPSTR buffer, int* length) {
    // Length tells the failures apart: -1 means the destination cannot be sent, while 0, set
    // further down, means the buffer is too small.
    auto fail = [&]() {
        if (length) {
            *length = -1;
        }
        return FALSE;
    };
    if (!entry || !dial) {
        return fail();
    }
    const auto word = [&](size_t offset) { return vast::load_le16(entry + offset); };
    const auto text = [&](size_t offset, size_t width) {
        // Folding happens before the code page check, so full-width digits pass as plain ASCII
        // ones.
        return Folded(Field(entry, offset, width));
    };
    // Every text of the entry is outside data: one that could end its line,
    // its quotes or its group, or holds a character the code page cannot
    // carry (it would be sent as '?'), fails the destination.
    const DWORD enclosure = quoted ? PJLVALUE_QUOTED : PJLVALUE_BARE;
    const auto safe = [&](const std::string& t, DWORD where) {
        if (pjl_SafeValue(t.data(), t.size(), enclosure | where)) {
            return true;
        }
        trc_Printf(
            u"fax_MakeDestinationAttr: a destination text holds a character its line cannot carry");
        return false;
    };
    const auto carried = [&](const std::u16string& t, std::string* out) {
        if (Carried(t, out)) {
            return true;
        }
        trc_Printf(u"fax_MakeDestinationAttr: a destination text holds a character the code page "
                   u"cannot carry");
        return false;
    };
    std::string value;
    size_t main = 0, second = 0;
    // The two braces are part of the counted length, hence the additions of 2 below.
    auto group = [&](const std::string& g) { value += "{" + g + "}"; };
    char digits[32];
    // This kind carries an address in single quotes and no groups. The quotes count, so a
    // 10-character ASCII address makes main 12.
    if (word(FAXENTRY_KIND) == 1) {
        std::string address;
        if (!carried(text(FAXENTRY_ADDRESS, FAXENTRY_ADDRESS_SIZE), &address) ||
            !safe(address, PJLVALUE_ADDRESS)) {
            return fail();
        }
        value = "'" + address + "'";
        main = value.size();
    } else {
        const WORD type = word(FAXENTRY_NUMBERTYPE);
        std::u16string prefix;
        // Number types other than 1 and 2 get no prefix and use dialOther.
        WORD dialSetting = dial->dialOther;
        if (type == 2) {
            prefix = Field(reinterpret_cast<const BYTE*>(dial->prefix2), 0, sizeof dial->prefix2);
            dialSetting = dial->dial2;
        } else if (type == 1) {
            prefix = Field(reinterpret_cast<const BYTE*>(dial->prefix1), 0, sizeof dial->prefix1);
            dialSetting = dial->dial1;
        }
        std::string number;
        // The prefix comes from the dial settings, not through the text lambda, so it is folded
        // separately. Both parts are then checked as one number.
        if (!carried(Folded(prefix) + text(FAXENTRY_ADDRESS, FAXENTRY_ADDRESS_SIZE), &number)) {
            return fail();
        }
        value = number;
        // The number stands before the groups: a brace in it would start one.
        if (!safe(value, PJLVALUE_GROUP)) {
            return fail();
        }
        main = value.size();
        const WORD extra = word(FAXENTRY_EXTRA);
        if (extra == 2) {
            std::string relays, list;
            if (!carried(text(FAXENTRY_RELAYLIST, FAXENTRY_RELAYLIST_SIZE), &relays) ||
                !RelayDigits(relays, &list) || !safe(list, PJLVALUE_GROUP)) {
                return fail();
            }
            // Relay 7 with its flag set and the list "1,23" gives 1, 0007, 1 and 00010023, so the
            // group is {10007100010023} and main grows by 16.
            std::snprintf(digits, sizeof digits, "%d%04d%d", 1, word(FAXENTRY_RELAY),
                          word(FAXENTRY_RELAYFLAG) == 1 ? 1 : 0);
            const std::string g = digits + list;
            group(g);
            main += g.size() + 2;
        } else if (extra == 1) {
            std::snprintf(digits, sizeof digits, "%d%04d", 4, word(FAXENTRY_MAILBOX));
            const std::u16string box = text(FAXENTRY_MAILTEXT, FAXENTRY_MAILTEXT_SIZE);
            std::string sent;
            // The text is checked before any encoding, since afterwards a character the code page
            // lacks could no longer be noticed.
            if (!carried(box, &sent)) {
                return fail();
            }
            // In mode 2 the sent text is longer than the counted one: the limit on main uses the
            // plain length, the limit on the whole value the bytes sent.
            size_t counted = sent.size();
            if (mode == 2 && !box.empty() && !Encode(box, decoded, &sent, &counted)) {
                return fail();
            }
            if (!safe(sent, PJLVALUE_GROUP)) {
                return fail();
            }
            group(digits + sent);
            main += std::strlen(digits) + counted + 2;
        }
        // This group is {20} or {21}, so it adds exactly 4.
        std::snprintf(digits, sizeof digits, "%d%d", 2, dialSetting != 0 ? 1 : 0);
        group(digits);
        main += 4;
        static const int kGroup3[] = {0, 2, 4};
        const WORD g3 = word(FAXENTRY_GROUP3);
        // The value comes from the entry and indexes the three-element table, so it must be
        // checked before use.
        if (g3 > 2) {
            return fail();
        }
        // Entry value 1 becomes {32}; 0 and 2 become {30} and {34}.
        std::snprintf(digits, sizeof digits, "%d%d", 3, kGroup3[g3]);
        group(digits);
        main += 4;
        const std::u16string g5 = text(FAXENTRY_GROUP5, FAXENTRY_GROUP_SIZE);
        if (!g5.empty()) {
            std::string t;
            if (!carried(g5, &t) || !safe(t, PJLVALUE_GROUP)) {
                return fail();
            }
            group("5" + t);
            // The 3 covers the leading digit and two braces: five ASCII characters count as 8.
            // Unlike group 6, this group is sent as plain text in mode 2 too.
            second += t.size() + 3;
        }
        const std::u16string g6 = text(FAXENTRY_GROUP6, FAXENTRY_GROUP_SIZE);
        if (!g6.empty()) {
            std::string sent;
            if (!carried(g6, &sent)) {
                return fail();
            }
            size_t counted = sent.size();
            if (mode == 2 && !Encode(g6, decoded, &sent, &counted)) {
                return fail();
            }
            if (!safe(sent, PJLVALUE_GROUP)) {
                return fail();
            }
            group("6" + sent);
            second += counted + 3;
        }
    }
    // The first two limits use counted lengths, the third the real bytes, so encoded text can
    // break the third while passing the others.
    if (main > kMainMax || second > kSecondMax || value.size() > kValueMax) {
        return fail();
    }
    // Without a buffer this is a query: all checks have run, and the length given is that of the
    // main parts, not of the finished line.
    if (!buffer) {
        if (length) {
            *length = static_cast<int>(main);
        }
        return TRUE;
    }
    const std::string name = mode == 2 ? "@FAEN=" : "@FANU=";
    const std::string line = quoted ? "@PJL SET JOBATTR=\"" + name + value + "\"\r\n"
                                    : name + value + "\r\n";
    // The buffer needs room for the terminator as well, though the length reported on success
    // leaves it out.
    if (bufferSize < line.size() + 1) {
        if (length) {
            *length = 0;
        }
        return FALSE;
    }
    std::memcpy(buffer, line.c_str(), line.size() + 1);
    if (length) {
        *length = static_cast<int>(line.size());
    }
    return TRUE;
}

LONG fax_GetAttrAllowance(void* dddMain, void* /*dddChained*/, BOOL quoted) {
    auto* file = static_cast<DDDFILE*>(dddMain);
    const DWORD lines = ddd_GetNumber(file, 24, 2, 0);
    const DWORD width = ddd_GetNumber(file, 25, 2, 0);
    // A zero in either setting is reported as -140, so callers must test for a negative result
    // before using the allowance.
    if (lines == 0 || width == 0) {
        return -140;
    }
    // The two extras differ by 19, which equals the length of the PJL wrapper with both its quotes
    // that fax_MakeDestinationAttr adds to a quoted line.
    return static_cast<LONG>(lines * width + (quoted ? 40 : 21));
}

namespace {

// One row of a cover layout table.
struct COVERROW {
    WORD kind;    // 0 fixed text, 1 resource string, 2-10 fields, 11 end
    WORD stringId;
    WORD fontKind;
    // When set, x is the right edge of the text instead of its left one.
    WORD rightAligned;
    WORD raised;
    WORD size;    // 0.1 point
    WORD x, y;    // 0.1 mm
    // Counted in ANSI bytes, so a double-byte character takes two. It applies only to rows of more
    // than one line, where 0 means 127.
    WORD perLine; // characters per line
    WORD lines;   // maximum lines
    WORD step;    // line step, 0.1 mm
};

// The walk in fax_LayoutCover stops at this kind alone, so each table must end with this row.
constexpr COVERROW kEnd = {11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

constexpr COVERROW kTitle1[] = {{1, 1774, 1, 1, 0, 100, 1750, 518, 0, 1, 0},
                                {0, 0, 1, 1, 0, 100, 1397, 518, 0, 1, 0}, kEnd};
constexpr COVERROW kTitle2[] = {{1, 1775, 1, 1, 0, 100, 1750, 518, 0, 1, 0},
                                {0, 0, 1, 1, 0, 100, 1715, 518, 0, 1, 0}, kEnd};
constexpr COVERROW kTo1[] = {{1, 1776, 1, 0, 0, 110, 350, 680, 0, 1, 0},
                             {2, 0, 1, 0, 0, 145, 680, 669, 40, 1, 0},
                             {3, 0, 1, 0, 0, 120, 1708, 676, 0, 1, 0},
                             {4, 0, 1, 0, 0, 90, 680, 762, 40, 2, 40},
                             {5, 0, 1, 1, 0, 90, 1750, 762, 0, 1, 0},
                             {7, 1778, 1, 0, 0, 90, 350, 870, 0, 1, 0},
                             {8, 0, 1, 0, 0, 120, 680, 864, 100, 1, 0}, kEnd};
// This table has no rows of kind 3 or 5, so the second layout shows neither the title nor the
// honorific.
constexpr COVERROW kTo2[] = {{1, 1777, 1, 0, 0, 110, 350, 680, 0, 1, 0},
                             {2, 0, 1, 0, 0, 145, 680, 669, 40, 1, 0},
                             {4, 0, 1, 0, 0, 90, 680, 762, 40, 2, 40},
                             {7, 1779, 1, 0, 0, 90, 350, 870, 0, 1, 0},
                             {8, 0, 1, 0, 0, 120, 680, 864, 100, 1, 0}, kEnd};
// Both layouts share these positions and differ in three string numbers: a for the sender's
// heading, b for the phone label and c for the fax label.
#define FROM_ROWS(a, b, c)                                                                         \
    {{1, a, 1, 0, 0, 110, 350, 1021, 0, 1, 0},  {2, 0, 1, 0, 0, 145, 680, 1010, 40, 1, 0},         \
     {4, 0, 1, 0, 0, 90, 680, 1101, 40, 5, 40}, {1, b, 1, 0, 0, 90, 350, 1335, 0, 1, 0},           \
     {6, 0, 1, 0, 0, 140, 680, 1323, 30, 1, 0}, {1, c, 1, 0, 0, 90, 350, 1418, 0, 1, 0},           \
     {8, 0, 1, 0, 0, 140, 680, 1406, 30, 1, 0}, kEnd}
constexpr COVERROW kFrom1[] = FROM_ROWS(1780, 1782, 1784);
constexpr COVERROW kFrom2[] = FROM_ROWS(1781, 1783, 1785);
#undef FROM_ROWS
// The last row takes up to 16 lines, the lowest at 1744 + 15 * 49 = 2479, or 247.9 mm.
constexpr COVERROW kNote1[] = {{1, 1786, 1, 0, 0, 100, 350, 1650, 0, 1, 0},
                               {9, 0, 1, 0, 0, 130, 680, 1640, 40, 1, 0},
                               {1, 1788, 1, 0, 0, 90, 350, 1744, 0, 1, 0},
                               {10, 0, 1, 0, 0, 110, 680, 1744, 40, 16, 49}, kEnd};
constexpr COVERROW kNote2[] = {{1, 1787, 1, 0, 0, 100, 350, 1650, 0, 1, 0},
                               {9, 0, 1, 0, 0, 130, 680, 1640, 40, 1, 0},
                               {1, 1789, 1, 0, 0, 90, 350, 1744, 0, 1, 0},
                               {10, 0, 1, 0, 0, 110, 680, 1744, 40, 16, 49}, kEnd};

// The same kind means different things per table: 8 is the dialled number in To but the sender's
// fax number in From. RowText therefore needs both.
enum class Table { Title, To, From, Note };

std::u16string ResourceString(WORD id) {
    HMODULE module = res_GetModule();
    // Room for 50 characters and the terminator. A string that cannot be loaded comes back empty,
    // and its row is left out.
    WCHAR text[51] = {};
    if (!module || LoadStringW(module, id, text, 51) <= 0) {
        return {};
    }
    return text;
}

std::u16string RecordText(const BYTE* record, size_t offset, size_t width) {
    return Field(record, offset, width);
}

// The text of one row, empty when the row shows nothing.
std::u16string RowText(Table table, const COVERROW& row, const BYTE* rec, const FAXCOVERFIELDS* f,
                       const FAXDIAL* dial) {
    if (row.kind == 1) {
        return ResourceString(row.stringId);
    }
    if (row.kind == 0) {
        return Field(reinterpret_cast<const BYTE*>(f->fixedText), 0, sizeof f->fixedText);
    }
    const auto own = [&](const WCHAR* field, size_t bytes) {
        return Field(reinterpret_cast<const BYTE*>(field), 0, bytes);
    };
    // With addressee 1, the To table shows the common name from the settings, and the rows that
    // depend on one destination stay empty.
    const bool single = f->addressee != 1; // the addressee differs per destination
    const bool quotedAddress = vast::load_le16(rec + FAXENTRY_KIND) == 1;
    switch (table) {
    case Table::To:
        switch (row.kind) {
        case 2:
            return single ? RecordText(rec, FAXENTRY_NAME1, FAXENTRY_NAME1_SIZE)
                          : own(f->toName, sizeof f->toName);
        case 3:
            if (single && (f->toTitle == 1 || f->toTitle == 2)) {
                return ResourceString(f->toTitle == 1 ? 1770 : 1771);
            }
            return {};
        case 4:
            return single ? RecordText(rec, FAXENTRY_NAME2, FAXENTRY_NAME2_SIZE) : u"";
        case 5:
            if (single && (f->toHonorific == 1 || f->toHonorific == 2)) {
                return ResourceString(f->toHonorific == 1 ? 1772 : 1773);
            }
            return {};
        case 7:
            // The label follows the same condition as the number in case 8, so neither is printed
            // without the other.
            return single && !quotedAddress ? ResourceString(row.stringId) : u"";
        case 8: {
            if (!single || quotedAddress) {
                return {};
            }
            std::u16string number = RecordText(rec, FAXENTRY_ADDRESS, FAXENTRY_ADDRESS_SIZE);
            // The prefix is chosen by number type just as in fax_MakeDestinationAttr; other types
            // show the bare number.
            if (f->withPrefix == 1) {
                const WORD type = vast::load_le16(rec + FAXENTRY_NUMBERTYPE);
                if (type == 2) {
                    number = own(dial->prefix2, sizeof dial->prefix2) + number;
                } else if (type == 1) {
                    number = own(dial->prefix1, sizeof dial->prefix1) + number;
                }
            }
            return number;
        }
        default:
            return {};
        }
    case Table::From:
        switch (row.kind) {
        case 2: return own(f->fromName, sizeof f->fromName);
        case 4: return own(f->fromText, sizeof f->fromText);
        case 6: return own(f->fromPhone, sizeof f->fromPhone);
        case 8: return own(f->fromFax, sizeof f->fromFax);
        default: return {};
        }
    case Table::Note:
        if (row.kind == 9) {
            return RecordText(rec, FAXLIST_ENTRY_SIZE, FAXLIST_TEXT1_SIZE);
        }
        if (row.kind == 10) {
            return RecordText(rec, FAXLIST_ENTRY_SIZE + FAXLIST_TEXT1_SIZE, FAXLIST_TEXT2_SIZE);
        }
        return {};
    default:
        return {};
    }
}

// Cuts an ANSI text into lines of at most `perLine` bytes (127 at most),
// CR LF ending a line early, never splitting a double-byte character.
std::vector<std::string> CutLines(const std::string& text, size_t perLine, size_t maxLines) {
    std::vector<std::string> lines;
    const size_t width = std::min<size_t>(perLine ? perLine : 127, 127);
    std::string line;
    for (size_t i = 0; i < text.size() && lines.size() < maxLines;) {
        // A break on an empty line stores an empty string, which keeps the blank line. With a
        // width of 4, "abcdef", CR LF, "gh" gives "abcd", "ef" and "gh".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            lines.push_back(line);
            line.clear();
            i += 2;
            continue;
        }
        const size_t n = IsLead(text[i]) && i + 1 < text.size() ? 2 : 1;
        // The position does not move here, so the same character is taken again on the new line.
        // With a width of 5 and 4 bytes used, a double-byte character moves down whole.
        if (line.size() + n > width) {
            lines.push_back(line);
            line.clear();
            continue;
        }
        line.append(text, i, n);
        i += n;
    }
    // A last line without a break is kept if there is room; a break at the very end adds no blank
    // line.
    if (!line.empty() && lines.size() < maxLines) {
        lines.push_back(line);
    }
    return lines;
}

// A control character (C0, DEL, C1): the device's font has no width for
// one, and a cover text that holds one would fail its destination's cover
// after the destinations before it were sent.
bool IsControl(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// A cover text as the device's font draws it: a line break (CR LF, CR or
// LF) ends a line in a row of several lines (as CR LF) and is a space in a
// row of one; a tab and every other control character is a space. So a
// name pasted from another program prints on every cover, and no cover of
// a job fails on its text part way.
std::u16string CoverText(const std::u16string& text, bool severalLines) {
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
                // Skipping the LF makes the pair count as one break instead of two.
                ++i;
            }
            // CR LF is the only break CutLines knows, so lone CR and LF characters must be turned
            // into it.
            out += severalLines ? u"\r\n" : u" ";
        } else {
            out += IsControl(c) ? u' ' : c;
        }
    }
    return out;
}

void fax_LayoutText(const COVERROW& row, const std::u16string& text, FAXCOVERENTRY* entries,
                    DWORD* count) {
    std::vector<std::u16string> lines;
    if (row.lines > 1) {
        // Cutting works on ANSI bytes because the width is counted in them; each line is widened
        // again for its entry.
        for (const std::string& l : CutLines(Ansi(CoverText(text, true)), row.perLine, row.lines)) {
            lines.push_back(Wide(l));
        }
    } else {
        // A row of one line is not cut to perLine; only the size of the entry's text limits it.
        lines.push_back(CoverText(text, false));
    }
    // The count runs on across all rows of a cover. Once the array is full, further lines are
    // dropped without an error.
    for (size_t i = 0; i < lines.size() && *count < FAXCOVER_MAX_ENTRIES; ++i) {
        const std::u16string& line = lines[i];
        const double ansi = static_cast<double>(Ansi(line).size());
        FAXCOVERENTRY& e = entries[(*count)++];
        std::memset(&e, 0, sizeof e);
        LONG x = row.x;
        if (row.rightAligned) {
            // Each ANSI byte is taken as half the font size wide. At size 100 (10 point), 10 bytes
            // make 17.6 mm, so x moves from 1750 to 1574.
            x -= static_cast<LONG>(std::trunc(row.size * 0.1 * 0.35277777777777775 * (ansi * 0.5) * 10));
        }
        // Each further line moves down by one step: the second line of a row at 762 with step 40
        // stands at 802.
        LONG y = row.y + static_cast<LONG>(i) * row.step;
        if (row.raised) {
            y -= static_cast<LONG>(std::trunc(row.size * 0.1 * 0.3033888888888889 * 10));
        }
        WORD size = row.size;
        if (row.kind == 8 && ansi > 51) {
            // A long number shrinks to fit 107 mm at half the font size per byte. 60 bytes give
            // 107 / 60 * 2 * 28.346 = 101.1, so the size becomes 101, or 10.1 point.
            size = static_cast<WORD>(std::trunc(107 / ansi * 2 * 28.34645669291339));
        }
        e.x = static_cast<WORD>(x);
        e.y = static_cast<WORD>(y);
        e.size = size;
        e.fontKind = row.fontKind;
        // The entry was cleared above, so stopping one character short leaves the terminator in
        // place.
        const size_t n = std::min<size_t>(line.size(), FAXCOVER_TEXT_CHARS - 1);
        std::copy_n(line.begin(), n, e.text);
    }
}

} // namespace

BOOL fax_LayoutCover(const BYTE record[FAXDEST_RECORD_SIZE], const FAXCOVERFIELDS* fields,
                     const FAXDIAL* dial, FAXCOVERENTRY** entries, DWORD* count) {
    // The record must be a full one from fax_CopyDestination, since the note rows read past the
    // entry. If an argument is missing, the outputs are left untouched.
    if (!record || !fields || !dial || !entries || !count) {
        return FALSE;
    }
    *entries = static_cast<FAXCOVERENTRY*>(GlobalAlloc(GPTR, sizeof(FAXCOVERENTRY) * FAXCOVER_MAX_ENTRIES));
    *count = 0;
    // On success the array belongs to the caller, to be released with GlobalFree. It has room for
    // FAXCOVER_MAX_ENTRIES, of which count are filled.
    if (!*entries) {
        return FALSE;
    }
    // Any layout other than 0 selects the second set of tables.
    const bool second = fields->layout != 0;
    const struct {
        Table table;
        const COVERROW* rows;
    } walk[] = {{Table::Title, second ? kTitle2 : kTitle1},
                {Table::To, second ? kTo2 : kTo1},
                {Table::From, second ? kFrom2 : kFrom1},
                {Table::Note, second ? kNote2 : kNote1}};
    // The order of the tables is the order of the entries, so if the array runs full it is the
    // note at the end that loses lines first.
    for (const auto& w : walk) {
        for (const COVERROW* row = w.rows; row->kind != 11; ++row) {
            const std::u16string text = RowText(w.table, *row, record, fields, dial);
            // A row without text takes up no entry, so the count depends on the destination and
            // the settings.
            if (!text.empty()) {
                fax_LayoutText(*row, text, *entries, count);
            }
        }
    }
    return TRUE;
}
