// Case mapping and the lstr* / Char* string helpers.
#include <clocale>
#include <cwctype>
#include <locale.h>
#include <mutex>
#include <vector>

#include "services_internal.h"
#include "win32/text.h"

namespace vast::platform {
namespace {

// Both tables have 0x10000 entries and are indexed by the UTF-16 unit itself, so a char16_t can't
// fall outside them.
struct CaseTables {
    std::vector<char16_t> upper, lower;
};

// Built once from the host's C.UTF-8 case tables (simple mappings that stay in
// the BMP); ASCII and Latin-1 only when that locale is missing.
const CaseTables& Tables() {
    // A local static is built by the first caller while other threads wait for it. The tables are
    // never freed, so they can still be read while the process shuts down.
    static const CaseTables* tables = [] {
        auto* t = new CaseTables;
        t->upper.resize(0x10000);
        t->lower.resize(0x10000);
        locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
        for (uint32_t c = 0; c < 0x10000; ++c) {
            char16_t u = char16_t(c), l = char16_t(c);
            // Characters above the BMP are stored as two surrogates and mapped unit by unit, so
            // they come through unchanged.
            if (c >= 0xD800 && c <= 0xDFFF) {
                // surrogates map to themselves
            } else if (loc) {
                wint_t uu = towupper_l(wint_t(c), loc), ll = towlower_l(wint_t(c), loc);
                // A mapping beyond 0xFFFF doesn't fit one unit. The character then keeps its own
                // value, as cutting the result would give an unrelated character.
                u = uu <= 0xFFFF ? char16_t(uu) : char16_t(c);
                l = ll <= 0xFFFF ? char16_t(ll) : char16_t(c);
            } else {
                // In Latin-1 the cases lie 0x20 apart, so 0xE9 becomes 0xC9. 0xF7 and 0xD7 are the
                // division and multiplication signs inside the letter ranges. 0xFF stays as it is
                // because its capital lies outside Latin-1.
                if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) {
                    u = char16_t(c - 0x20);
                }
                if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) {
                    l = char16_t(c + 0x20);
                }
            }
            t->upper[c] = u;
            t->lower[c] = l;
        }
        if (loc) {
            freelocale(loc);
        }
        return t;
    }();
    return *tables;
}

} // namespace

// ASCII, the common case of names and keys, maps without the tables (and
// without building them: that takes some millions of instructions).
char16_t UpperChar(char16_t c) {
    if (c < 0x80) {
        return c >= u'a' && c <= u'z' ? char16_t(c - 0x20) : c;
    }
    return Tables().upper[c];
}
char16_t LowerChar(char16_t c) {
    if (c < 0x80) {
        return c >= u'A' && c <= u'Z' ? char16_t(c + 0x20) : c;
    }
    return Tables().lower[c];
}

// Maps one unit to one unit, so the result has the length of the input.
std::u16string UpperString(std::u16string_view s) {
    std::u16string out(s);
    for (auto& c : out) {
        c = UpperChar(c);
    }
    return out;
}

// Orders by the numeric value of the upper-cased units, and a prefix sorts before the longer text:
// "ab" against "ABC" matches for two units, then 2 < 3 gives -1. An underscore (0x5F) sorts after
// the letters A to Z.
int CompareNoCase(std::u16string_view a, std::u16string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        char16_t x = UpperChar(a[i]), y = UpperChar(b[i]);
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

} // namespace vast::platform

namespace {

using vast::platform::LowerChar;
using vast::platform::UpperChar;

template <class C> size_t Length(const C* s) {
    size_t n = 0;
    if (s) {
        while (s[n]) {
            ++n;
        }
    }
    return n;
}

// A null source counts as empty and leaves just the terminator. The destination must have room for
// the source and its terminator, since no size is passed.
template <class C> C* Copy(C* dst, const C* src) {
    if (!dst) {
        return nullptr;
    }
    size_t n = Length(src);
    for (size_t i = 0; i < n; ++i) {
        dst[i] = src[i];
    }
    dst[n] = 0;
    return dst;
}

// `max` includes the terminator: with 4, "hello" becomes "hel". Zero or less writes nothing, not
// even a terminator.
template <class C> C* CopyN(C* dst, const C* src, int max) {
    if (!dst || max <= 0) {
        return dst;
    }
    int i = 0;
    for (; src && i < max - 1 && src[i]; ++i) {
        dst[i] = src[i];
    }
    dst[i] = 0;
    return dst;
}

template <class C> C* Cat(C* dst, const C* src) {
    if (!dst) {
        return nullptr;
    }
    // Writing starts on the old terminator, so `dst` must already be a terminated string.
    Copy(dst + Length(dst), src);
    return dst;
}

// Narrow texts compare through the ANSI code page, as Windows does.
std::u16string Widen(const char* s) {
    return vast::platform::MultiByteToWide(CP_ACP, std::string_view(s ? s : ""));
}

int Sign(int v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// Case only breaks ties: "File" against "file" is equal at first, then the capital F gives 1.
int CompareWords(std::u16string_view a, std::u16string_view b) {
    int primary = vast::platform::CompareNoCase(a, b);
    if (primary != 0) {
        return Sign(primary);
    }
    // An equal first comparison means equal lengths, so `b[i]` stays in range.
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            // same letter in another case: lower case sorts first
            bool aLower = LowerChar(a[i]) == a[i];
            return aLower ? -1 : 1;
        }
    }
    return 0;
}

std::u16string_view View(const WCHAR* s) {
    return s ? std::u16string_view(s) : std::u16string_view();
}

// CharUpperW and CharLowerW take either a string or a single character in the low word of the
// pointer. Null counts as character 0 and so comes back as null.
bool IsSingleChar(const void* p) {
    return (reinterpret_cast<uintptr_t>(p) >> 16) == 0;
}

} // namespace

int WINAPI lstrlenW(LPCWSTR lpString) {
    return int(Length(lpString));
}
int WINAPI lstrlenA(LPCSTR lpString) {
    return int(Length(lpString));
}
LPWSTR WINAPI lstrcpyW(LPWSTR a, LPCWSTR b) {
    return Copy(a, b);
}
LPSTR WINAPI lstrcpyA(LPSTR a, LPCSTR b) {
    return Copy(a, b);
}
LPWSTR WINAPI lstrcpynW(LPWSTR a, LPCWSTR b, int n) {
    return CopyN(a, b, n);
}
LPSTR WINAPI lstrcpynA(LPSTR a, LPCSTR b, int n) {
    return CopyN(a, b, n);
}
LPWSTR WINAPI lstrcatW(LPWSTR a, LPCWSTR b) {
    return Cat(a, b);
}
LPSTR WINAPI lstrcatA(LPSTR a, LPCSTR b) {
    return Cat(a, b);
}

int WINAPI lstrcmpW(LPCWSTR a, LPCWSTR b) {
    return CompareWords(View(a), View(b));
}
int WINAPI lstrcmpiW(LPCWSTR a, LPCWSTR b) {
    return Sign(vast::platform::CompareNoCase(View(a), View(b)));
}
int WINAPI lstrcmpA(LPCSTR a, LPCSTR b) {
    return CompareWords(Widen(a), Widen(b));
}
int WINAPI lstrcmpiA(LPCSTR a, LPCSTR b) {
    return Sign(vast::platform::CompareNoCase(Widen(a), Widen(b)));
}

LPWSTR WINAPI CharUpperW(LPWSTR lpsz) {
    if (IsSingleChar(lpsz)) {
        auto c = char16_t(reinterpret_cast<uintptr_t>(lpsz));
        return reinterpret_cast<LPWSTR>(uintptr_t(UpperChar(c)));
    }
    for (WCHAR* p = lpsz; *p; ++p) {
        *p = UpperChar(*p);
    }
    return lpsz;
}

LPWSTR WINAPI CharLowerW(LPWSTR lpsz) {
    if (IsSingleChar(lpsz)) {
        auto c = char16_t(reinterpret_cast<uintptr_t>(lpsz));
        return reinterpret_cast<LPWSTR>(uintptr_t(LowerChar(c)));
    }
    for (WCHAR* p = lpsz; *p; ++p) {
        *p = LowerChar(*p);
    }
    return lpsz;
}

// Works on exactly `n` units and doesn't stop at a zero, unlike CharUpperW.
DWORD WINAPI CharUpperBuffW(LPWSTR lpsz, DWORD n) {
    for (DWORD i = 0; lpsz && i < n; ++i) {
        lpsz[i] = UpperChar(lpsz[i]);
    }
    return lpsz ? n : 0;
}

DWORD WINAPI CharLowerBuffW(LPWSTR lpsz, DWORD n) {
    for (DWORD i = 0; lpsz && i < n; ++i) {
        lpsz[i] = LowerChar(lpsz[i]);
    }
    return lpsz ? n : 0;
}
