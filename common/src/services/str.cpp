/*
 * Converts text between wide, ANSI and UTF-8 forms and provides bounded copy, length, comparison
 * and number parsing helpers. Most conversions run twice, first to count and then to fill a block
 * of that size. The counting functions work by whole characters, so a short buffer ends between
 * characters and is still terminated. Strings returned by the allocating functions come from
 * GlobalAlloc and belong to the caller, who releases them with GlobalFree.
 */
#include "common/services/str.h"

#include <cstring>

namespace {

bool IsHighSurrogate(WCHAR c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(WCHAR c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Lead-byte ranges of one code page, read once per call site.
struct LeadBytes {
    bool utf8 = false;
    bool lead[256] = {};

    explicit LeadBytes(UINT codePage) {
        if (codePage == CP_UTF8) {
            utf8 = true;
            return;
        }
        CPINFO info{};
        if (!GetCPInfo(codePage, &info)) {
            return;
        }
        // LeadByte holds inclusive low and high bounds in pairs, ended by two zeros: the pair
        // 0x81, 0x9F marks 0x81 through 0x9F.
        for (int i = 0; i + 1 < MAX_LEADBYTES && (info.LeadByte[i] || info.LeadByte[i + 1]);
             i += 2) {
            for (int b = info.LeadByte[i]; b <= info.LeadByte[i + 1] && b < 256; ++b) {
                lead[b] = true;
            }
        }
    }

    // Bytes of the character at p: a lead byte takes its trail byte, a UTF-8
    // lead byte its continuation bytes, never past a terminator.
    int Length(const char* p) const {
        // Without the cast a signed char above 0x7F would be negative, failing the comparisons and
        // indexing before the table.
        auto b = static_cast<BYTE>(p[0]);
        int want = 1;
        if (utf8) {
            want = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        } else if (lead[b]) {
            want = 2;
        }
        // Starting at 1 guarantees that the caller's loop advances, even over a stray byte.
        int n = 1;
        while (n < want && p[n] != '\0') {
            ++n;
        }
        return n;
    }
};

// Converts one character (a surrogate pair counts as one) into out; returns
// its bytes. An unconvertible character becomes "?".
int ConvertWideChar(UINT codePage, const WCHAR* w, int units, char* out, int outSize) {
    int n = WideCharToMultiByte(codePage, 0, w, units, out, outSize, nullptr, nullptr);
    if (n <= 0) {
        out[0] = '?';
        n = 1;
    }
    return n;
}

// With size 0 it only counts; otherwise it fills the buffer. Both return the bytes including the
// terminator, and 0 means bad arguments, since even empty text returns 1.
int WideToMbCount(UINT codePage, LPCWSTR wide, LPSTR buffer, int size) {
    if (size < 0 || !wide || (size > 0 && !buffer)) {
        return 0;
    }
    int count = 0;
    for (int i = 0; wide[i] != 0;) {
        // Both halves of a surrogate pair must be converted in one call, as neither is a character
        // alone. Reading wide[i + 1] is within the text because wide[i] is not the terminator.
        int units = IsHighSurrogate(wide[i]) && IsLowSurrogate(wide[i + 1]) ? 2 : 1;
        char tmp[16];
        int n = ConvertWideChar(codePage, wide + i, units, tmp, sizeof tmp);
        if (size > 0) {
            // The 1 reserves the terminator. In UTF-8 with size 4, "aé" takes 3 bytes and fits
            // exactly; a following "€" would need 3 more, so it is left out whole.
            if (count + n + 1 > size) {
                break;
            }
            std::memcpy(buffer + count, tmp, static_cast<size_t>(n));
        }
        count += n;
        i += units;
    }
    if (size > 0) {
        buffer[count] = '\0';
    }
    return count + 1;
}

} // namespace

// Replaces CP_ACP by the actual number, so that the CP_UTF8 test in LeadBytes also holds where the
// ANSI code page is UTF-8. An unknown code page falls back to the ANSI one.
UINT str_ValidCodePage(UINT codePage) {
    if (codePage == CP_UTF8) {
        return codePage;
    }
    if (codePage == CP_ACP) {
        return GetACP();
    }
    CPINFO info{};
    if (GetCPInfo(codePage, &info)) {
        return codePage;
    }
    return GetACP();
}

// The length leaves out the terminator, unlike that of str_ToWide: "abc" gives 3 here and 4 there.
// Empty text succeeds with length 0.
BOOL str_ToMultiByte(LPCWSTR wide, LPSTR* out, int* length, UINT codePage) {
    if (!out || !length) {
        return FALSE;
    }
    *out = nullptr;
    *length = 0;
    if (!wide) {
        return FALSE;
    }
    UINT cp = str_ValidCodePage(codePage);
    // A source length of -1 makes the API read up to the terminator and count it in n.
    int n = WideCharToMultiByte(cp, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) {
        return FALSE;
    }
    auto* s = static_cast<LPSTR>(GlobalAlloc(GPTR, static_cast<SIZE_T>(n) + 1));
    if (!s) {
        return FALSE;
    }
    int written = WideCharToMultiByte(cp, 0, wide, -1, s, n, nullptr, nullptr);
    if (written <= 0) {
        GlobalFree(s);
        return FALSE;
    }
    *out = s;
    *length = written - 1;
    return TRUE;
}

// The length includes the terminator. Both outputs are cleared before the text is checked, so
// after a failure they hold null and 0.
BOOL str_ToWide(LPCSTR text, LPWSTR* out, int* length, UINT codePage) {
    if (!out || !length) {
        return FALSE;
    }
    *out = nullptr;
    *length = 0;
    if (!text) {
        return FALSE;
    }
    UINT cp = str_ValidCodePage(codePage);
    int n = MultiByteToWideChar(cp, 0, text, -1, nullptr, 0);
    if (n <= 0) {
        return FALSE;
    }
    auto* w = static_cast<LPWSTR>(GlobalAlloc(GPTR, (static_cast<SIZE_T>(n) + 1) * sizeof(WCHAR)));
    if (!w) {
        return FALSE;
    }
    int written = MultiByteToWideChar(cp, 0, text, -1, w, n);
    if (written <= 0) {
        GlobalFree(w);
        return FALSE;
    }
    *out = w;
    *length = written;
    return TRUE;
}

int str_WideToMbCount(UINT codePage, LPCWSTR wide, LPSTR buffer, int size) {
    return WideToMbCount(str_ValidCodePage(codePage), wide, buffer, size);
}

// Null text gives null, while empty text gives a one-byte block holding the terminator.
LPSTR str_ToMultiByteNew(UINT codePage, LPCWSTR wide) {
    UINT cp = str_ValidCodePage(codePage);
    int n = WideToMbCount(cp, wide, nullptr, 0);
    if (n <= 0) {
        return nullptr;
    }
    auto* s = static_cast<LPSTR>(GlobalAlloc(GPTR, static_cast<SIZE_T>(n)));
    if (s) {
        WideToMbCount(cp, wide, s, n);
    }
    return s;
}

namespace {

// Text the code page decodes whole without a fault, in one call: the same
// characters the character-by-character way gives, since each character of
// valid text decodes alone as it does within the text. Returns the count
// with the terminator, or 0 where the text has an invalid or cut character
// or does not fit the buffer whole (the caller then goes by characters).
int WholeToWide(UINT cp, LPCSTR text, LPWSTR buffer, int characters) {
    size_t length = std::strlen(text);
    if (length == 0) {
        if (buffer) {
            buffer[0] = 0;
        }
        return 1;
    }
    // The length must fit an int with the terminator added. A buffer of one character is refused
    // because characters - 1 would be 0, which the API takes as a request for the size alone and
    // writes nothing.
    if (length >= 0x7FFFFFFF || (buffer && characters < 2)) {
        return 0;
    }
    // One character is held back for the terminator, since the source length passed does not
    // include it. MB_ERR_INVALID_CHARS makes faulty text fail instead of being altered.
    int n = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, text, static_cast<int>(length), buffer,
                                buffer ? characters - 1 : 0);
    if (n <= 0) {
        return 0;
    }
    if (buffer) {
        buffer[n] = 0;
    }
    return n + 1;
}

} // namespace

// Tries the whole text in one call and goes character by character only if that fails. A null
// buffer just counts. The result includes the terminator, and cut text returns the count actually
// stored.
int str_MbToWideCount(UINT codePage, LPCSTR text, LPWSTR buffer, int characters) {
    if (!text || (buffer && characters <= 0)) {
        return 0;
    }
    UINT cp = str_ValidCodePage(codePage);
    if (int whole = WholeToWide(cp, text, buffer, characters)) {
        return whole;
    }
    LeadBytes lead(cp);
    int count = 0;
    for (const char* p = text; *p != '\0';) {
        int bytes = lead.Length(p);
        WCHAR tmp[4];
        int n = MultiByteToWideChar(cp, 0, p, bytes, tmp, 4);
        if (n <= 0) {
            tmp[0] = u'?';
            n = 1;
        }
        if (buffer) {
            // Keeps a surrogate pair whole: a four-byte UTF-8 character needs 2 units, so with
            // room for 2 the test 0 + 2 + 1 > 2 stops and the buffer becomes empty.
            if (count + n + 1 > characters) {
                break;
            }
            std::memcpy(buffer + count, tmp, static_cast<size_t>(n) * sizeof(WCHAR));
        }
        count += n;
        p += bytes;
    }
    if (buffer) {
        buffer[count] = 0;
    }
    return count + 1;
}

// The optional count includes the terminator and stays 0 on failure.
LPWSTR str_ToWideNew(UINT codePage, LPCSTR text, int* count) {
    if (count) {
        *count = 0;
    }
    int n = str_MbToWideCount(codePage, text, nullptr, 0);
    if (n <= 0) {
        return nullptr;
    }
    auto* w = static_cast<LPWSTR>(GlobalAlloc(GPTR, static_cast<SIZE_T>(n) * sizeof(WCHAR)));
    if (!w) {
        return nullptr;
    }
    int written = str_MbToWideCount(codePage, text, w, n);
    if (count) {
        *count = written;
    }
    return w;
}

int str_WideToUtf8Count(LPCWSTR wide, LPSTR buffer, int size) {
    return WideToMbCount(CP_UTF8, wide, buffer, size);
}

// Like str_ToWideNew, reports a size that includes the terminator; null text returns null with
// size 0.
LPSTR str_ToUtf8(LPCWSTR wide, int* size) {
    if (size) {
        *size = 0;
    }
    int n = WideToMbCount(CP_UTF8, wide, nullptr, 0);
    if (n <= 0) {
        return nullptr;
    }
    auto* s = static_cast<LPSTR>(GlobalAlloc(GPTR, static_cast<SIZE_T>(n)));
    if (!s) {
        return nullptr;
    }
    int written = WideToMbCount(CP_UTF8, wide, s, n);
    if (size) {
        *size = written;
    }
    return s;
}

// Goes through a temporary wide string, as there is no direct conversion between two byte
// encodings.
LPSTR str_AnsiToUtf8(LPCSTR text, int* size) {
    if (size) {
        *size = 0;
    }
    int count = 0;
    LPWSTR wide = str_ToWideNew(CP_ACP, text, &count);
    if (!wide) {
        return nullptr;
    }
    LPSTR s = str_ToUtf8(wide, size);
    GlobalFree(wide);
    return s;
}

// Returns bytes, not characters, terminator included: "abc" gives 4 * 2 = 8 when it fits.
int str_AnsiToWideN(LPWSTR buffer, LPCSTR text, int characters) {
    if (!buffer || !text || characters <= 0) {
        return 0;
    }
    return str_MbToWideCount(CP_ACP, text, buffer, characters) * static_cast<int>(sizeof(WCHAR));
}

BOOL str_AnsiToWideBuf(LPWSTR buffer, LPCSTR text, int characters) {
    if (!buffer || !text) {
        return FALSE;
    }
    // A count of 0 or less means the size is not given; the buffer must then hold strlen(text) + 1
    // characters.
    if (characters <= 0) {
        characters = static_cast<int>(std::strlen(text)) + 1;
    }
    return str_AnsiToWideN(buffer, text, characters) > 0;
}

// Copies at most n - 1 characters and zero-fills the rest, so the buffer must really have n
// characters. With n = 6 "abc" is followed by three zeros; with n = 3 it becomes "ab". Null text
// clears the buffer.
void str_CopyN(LPWSTR buffer, LPCWSTR wide, int n) {
    if (!buffer || n <= 0) {
        return;
    }
    int i = 0;
    if (wide) {
        for (; i < n - 1 && wide[i] != 0; ++i) {
            buffer[i] = wide[i];
        }
    }
    for (; i < n; ++i) {
        buffer[i] = 0;
    }
}

// Never reads beyond n characters, so the text need not be terminated within them; null text
// counts as length 0.
int str_WLenMax(LPCWSTR wide, int n) {
    int i = 0;
    if (wide) {
        while (i < n && wide[i] != 0) {
            ++i;
        }
    }
    return i;
}

// Null text or n <= 0 still yields an allocated empty string. The zero-filled block supplies the
// terminator.
LPWSTR str_DuplicateN(LPCWSTR wide, int n) {
    int length = n > 0 ? str_WLenMax(wide, n) : 0;
    auto* copy =
        static_cast<LPWSTR>(GlobalAlloc(GPTR, (static_cast<SIZE_T>(length) + 1) * sizeof(WCHAR)));
    if (copy && length > 0) {
        std::memcpy(copy, wide, static_cast<size_t>(length) * sizeof(WCHAR));
    }
    return copy;
}

// Returns null for null text, which str_DuplicateN alone would turn into an empty string.
LPWSTR str_Duplicate(LPCWSTR wide) {
    return wide ? str_DuplicateN(wide, 0x7FFFFFFF) : nullptr;
}

namespace {

// Folds A to Z only; accented and other letters compare exactly.
WCHAR FoldCase(WCHAR c) {
    return c >= u'A' && c <= u'Z' ? static_cast<WCHAR>(c - u'A' + u'a') : c;
}

// Null never equals anything, not even another null. If b ends first, its terminator differs from
// the character in a and stops the loop, so b is not read past its end.
template <typename Fold> BOOL Equal(LPCWSTR a, LPCWSTR b, Fold fold) {
    if (!a || !b) {
        return FALSE;
    }
    while (*a && fold(*a) == fold(*b)) {
        ++a;
        ++b;
    }
    // True only if both strings ended together: "ab" against "abc" compares 0 with 'c'.
    return fold(*a) == fold(*b);
}

} // namespace

BOOL str_Equal(LPCWSTR a, LPCWSTR b) {
    return Equal(a, b, [](WCHAR c) { return c; });
}

BOOL str_EqualNoCase(LPCWSTR a, LPCWSTR b) {
    return Equal(a, b, FoldCase);
}

int str_LenMax(LPCSTR text, int n) {
    int i = 0;
    if (text) {
        while (i < n && text[i] != '\0') {
            ++i;
        }
    }
    return i;
}

// The whole text must be digits, so a sign, a space or a bare "0x" fails and leaves *value
// untouched. A leading 0 without x stays decimal: "010" is 10.
BOOL str_ParseNumber(LPCWSTR text, DWORD* value) {
    if (!text || !value || text[0] == 0) {
        return FALSE;
    }
    DWORD v = 0;
    if (text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
        const WCHAR* p = text + 2;
        if (*p == 0) {
            return FALSE;
        }
        for (; *p; ++p) {
            WCHAR c = *p;
            DWORD d;
            if (c >= u'0' && c <= u'9') {
                d = c - u'0';
            } else if (c >= u'a' && c <= u'f') {
                d = c - u'a' + 10;
            } else if (c >= u'A' && c <= u'F') {
                d = c - u'A' + 10;
            } else {
                return FALSE;
            }
            // "0x1F" goes from 1 to 1 * 16 + 15 = 31.
            v = v * 16 + d;
        }
    } else {
        for (const WCHAR* p = text; *p; ++p) {
            if (*p < u'0' || *p > u'9') {
                return FALSE;
            }
            v = v * 10 + static_cast<DWORD>(*p - u'0');
        }
    }
    *value = v;
    return TRUE;
}
