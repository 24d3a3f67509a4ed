// Text rules of edit fields: which characters of the ANSI code page a text
// may hold, read from the resource module's lists of byte values, and the
// normalisation of a number's sign and decimal sign before the test.
#include <string>
#include <vector>

#include "ui/util/uihelp.h"

namespace {

// These four are string ids in the resource module. Normalise uses only the first character of the
// two sign strings and the decimal sign, while kDoubleBlank is read as a hex list by
// ui_ReadRuleList.
constexpr UINT kMinusSign = 9239;
constexpr UINT kPlusSign = 9240;
constexpr UINT kDecimalSign = 9241;
constexpr UINT kDoubleBlank = 9236;

// Gives -1 for a non-digit, so ui_ReadRuleList can tell it from the digit 0.
int HexDigit(WCHAR c) {
    return c >= u'0' && c <= u'9'   ? c - u'0'
           : c >= u'a' && c <= u'f' ? c - u'a' + 10
           : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                    : -1;
}

// The list holds inclusive low/high pairs and ends at a pair whose low byte is 0. With 20,7E the
// byte 0x41 passes and 0x80 does not.
bool InByteRanges(const std::vector<BYTE>& list, BYTE b) {
    for (size_t i = 0; i + 1 < list.size() && list[i] != 0; i += 2) {
        if (b >= list[i] && b <= list[i + 1]) {
            return true;
        }
    }
    return false;
}

bool IsForbiddenByte(const std::vector<BYTE>& list, BYTE b) {
    for (size_t i = 0; i < list.size() && list[i] != 0; ++i) {
        if (list[i] == b) {
            return true;
        }
    }
    return false;
}

// Puts the lead byte high, as ui_ValidateText builds its codes: 81,40 becomes 0x8140. The caller
// must make sure that i + 1 is inside the list.
WORD CodeAt(const std::vector<BYTE>& list, size_t i) { return WORD(list[i] << 8 | list[i + 1]); }

// Each range takes four bytes, the low code and then the high code. Codes compare as whole
// numbers, so the trail byte is not bounded separately.
bool InCodeRanges(const std::vector<BYTE>& list, WORD code) {
    for (size_t i = 0; i + 3 < list.size() && list[i] != 0; i += 4) {
        if (code >= CodeAt(list, i) && code <= CodeAt(list, i + 2)) {
            return true;
        }
    }
    return false;
}

bool IsForbiddenCode(const std::vector<BYTE>& list, WORD code) {
    for (size_t i = 0; i + 1 < list.size() && list[i] != 0; i += 2) {
        if (CodeAt(list, i) == code) {
            return true;
        }
    }
    return false;
}

// The number form: sign and decimal sign. False when the text is refused.
bool Normalise(HMODULE module, std::u16string& text, DWORD flags, int decimalLimit) {
    if (flags & UI_TEXT_SIGN) {
        const std::u16string minus = ui_LoadWholeString(module, kMinusSign);
        const std::u16string plus = ui_LoadWholeString(module, kPlusSign);
        const bool signed_ = !text.empty() && ((!minus.empty() && text[0] == minus[0]) ||
                                              (!plus.empty() && text[0] == plus[0]));
        // Refusing is tested before dropping, so it wins when both flags are set. With neither
        // flag the sign stays in the text and must pass the byte lists.
        if (signed_ && (flags & UI_TEXT_REFUSE_SIGN)) {
            return false;
        }
        if (signed_ && (flags & UI_TEXT_DROP_SIGN)) {
            text.erase(0, 1);
        }
    }
    if (flags & UI_TEXT_DECIMAL) {
        const std::u16string sign = ui_LoadWholeString(module, kDecimalSign);
        const size_t at = sign.empty() ? std::u16string::npos : text.find(sign[0]);
        // Only a single decimal sign is removed. With two or more the text stays as it is and the
        // character lists decide.
        if (at != std::u16string::npos && text.find(sign[0], at + 1) == std::u16string::npos) {
            // Counts the characters behind the sign: "12.345" has 6 - 2 - 1 = 3, which a limit of
            // 2 refuses.
            if (!(flags & UI_TEXT_EMPTY_OK) && text.size() - at - 1 > size_t(decimalLimit)) {
                return false;
            }
            text.erase(at, 1);
        }
    }
    // A text that was only a sign or a decimal sign is empty by now and is refused.
    return !text.empty();
}

} // namespace

// Joins the strings of a zero-terminated id array and parses them as hex bytes. A null array
// yields just the closing zeros.
std::vector<BYTE> ui_ReadRuleList(HMODULE module, const WORD* ids) {
    std::u16string joined;
    for (const WORD* id = ids; id && *id; ++id) {
        joined += ui_LoadWholeString(module, *id);
        // The comma closes the last number of a string, which would otherwise run into the next
        // one.
        joined += u',';
    }
    std::vector<BYTE> bytes;
    // -1 means no digit seen yet, so repeated separators add no bytes.
    int value = -1;
    for (WCHAR c : joined) {
        const int d = HexDigit(c);
        if (d >= 0) {
            // Only the last two digits count. Characters that are neither digits nor separators
            // are skipped, so "0x41" still gives 0x41.
            value = ((value < 0 ? 0 : value) * 16 + d) & 0xFF;
        } else if (c == u',' || c == u' ') {
            if (value >= 0) {
                bytes.push_back(BYTE(value));
            }
            value = -1;
        }
    }
    // Four zeros end even a list of code ranges, and let blank[0] be read when nothing was loaded.
    bytes.insert(bytes.end(), 4, 0);
    return bytes;
}

BOOL ui_ValidateText(LPCWSTR text, const TEXTRULE* rule, DWORD flags, int decimalLimit) {
    if (!text || !rule) {
        return FALSE;
    }
    LPSTR check = nullptr;
    DWORD bytes = 0;
    // This first conversion only proves that the text fits the code page and tells whether it is
    // empty.
    if (!ui_ToAnsiStrict(text, &check, &bytes)) {
        return FALSE;
    }
    GlobalFree(check);
    if (bytes == 0) {
        return (flags & UI_TEXT_EMPTY_OK) != 0;
    }
    HMODULE module = ui_GetResourceModule();
    std::u16string normal = text;
    // A negative limit counts as 0, because Normalise casts it to size_t, where it would become
    // huge.
    if ((flags & (UI_TEXT_SIGN | UI_TEXT_DECIMAL)) &&
        !Normalise(module, normal, flags, decimalLimit < 0 ? 0 : decimalLimit)) {
        return FALSE;
    }
    LPSTR ansi = nullptr;
    // Converts again because Normalise may have removed characters; bytes now belongs to this
    // buffer, which the loop walks.
    if (!ui_ToAnsiStrict(normal.c_str(), &ansi, &bytes)) {
        return FALSE;
    }
    const std::vector<BYTE> singles = ui_ReadRuleList(module, rule->singleRanges);
    const std::vector<BYTE> doubles = ui_ReadRuleList(module, rule->doubleRanges);
    const std::vector<BYTE> noSingles = ui_ReadRuleList(module, rule->singleForbidden);
    const std::vector<BYTE> noDoubles = ui_ReadRuleList(module, rule->doubleForbidden);
    static const WORD kBlankList[] = {WORD(kDoubleBlank), 0};
    const std::vector<BYTE> blank = ui_ReadRuleList(module, kBlankList);
    const WORD doubleBlank = blank[0] ? CodeAt(blank, 0) : 0;
    bool valid = true, allBlank = true;
    for (DWORD i = 0; i < bytes && valid;) {
        const BYTE b = BYTE(ansi[i]);
        // A lead byte at the very end has no partner and is tested as a single byte.
        if (IsDBCSLeadByte(b) && i + 1 < bytes) {
            const WORD code = WORD(b << 8 | BYTE(ansi[i + 1]));
            // A null range array allows every code, but an array that loads no ranges allows none.
            // The forbidden list overrides the ranges.
            valid = (!rule->doubleRanges || InCodeRanges(doubles, code)) &&
                    !IsForbiddenCode(noDoubles, code);
            allBlank = allBlank && doubleBlank != 0 && code == doubleBlank;
            i += 2;
        } else {
            valid = (!rule->singleRanges || InByteRanges(singles, b)) &&
                    !IsForbiddenByte(noSingles, b);
            allBlank = allBlank && b == ' ';
            i += 1;
        }
    }
    GlobalFree(ansi);
    return valid && !((flags & UI_TEXT_NOT_BLANK) && allBlank);
}
