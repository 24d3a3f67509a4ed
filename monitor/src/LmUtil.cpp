/*
 * Gives the monitor its heap blocks, text copies, growable byte buffer and small parsers. Each
 * allocation comes zero-filled from one private heap, and the copy functions rely on that fill for
 * the terminator. Functions that replace a block build the new one first and free the old one
 * last, so running out of memory leaves the old contents usable. Returned copies belong to the
 * caller, who releases them with LmFree.
 */
#include "LmUtil.h"

#include <cstring>

#include "LmEntry.h"

void* LmAlloc(size_t size) {
    // Also null while the heap does not exist, so one null check covers both cases.
    return g_LmHeap ? HeapAlloc(g_LmHeap, HEAP_ZERO_MEMORY, size) : nullptr;
}

void LmFree(void* p) {
    if (p && g_LmHeap) {
        HeapFree(g_LmHeap, 0, p);
    }
}

size_t LmLengthW(LPCWSTR s) {
    size_t n = 0;
    while (s && s[n]) {
        ++n;
    }
    return n;
}

LPWSTR LmDupStringW(LPCWSTR s) {
    if (!s) {
        return nullptr;
    }
    size_t n = LmLengthW(s);
    auto* d = static_cast<LPWSTR>(LmAlloc((n + 1) * sizeof(WCHAR)));
    if (d) {
        std::memcpy(d, s, n * sizeof(WCHAR));
    }
    return d;
}

char* LmDupStringA(const char* s) {
    if (!s) {
        return nullptr;
    }
    size_t n = std::strlen(s);
    auto* d = static_cast<char*>(LmAlloc(n + 1));
    if (d) {
        std::memcpy(d, s, n);
    }
    return d;
}

BOOL LmAppendStringA(char** a, const char* b) {
    size_t na = *a ? std::strlen(*a) : 0, nb = b ? std::strlen(b) : 0;
    auto* d = static_cast<char*>(LmAlloc(na + nb + 1));
    if (!d) {
        return FALSE;
    }
    if (na) {
        std::memcpy(d, *a, na);
    }
    if (nb) {
        std::memcpy(d + na, b, nb);
    }
    // Freed only after the copying, so b may point into the old text.
    LmFree(*a);
    *a = d;
    return TRUE;
}

char* LmWideToAnsi(LPCWSTR s) {
    if (!s) {
        return nullptr;
    }
    // With length -1 the count includes the terminator, so n needs no extra byte.
    int n = WideCharToMultiByte(CP_ACP, 0, s, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) {
        return nullptr;
    }
    auto* d = static_cast<char*>(LmAlloc(size_t(n)));
    if (d && WideCharToMultiByte(CP_ACP, 0, s, -1, d, n, nullptr, nullptr) <= 0) {
        LmFree(d);
        return nullptr;
    }
    return d;
}

LPWSTR LmUtf8ToWide(const char* s, size_t length) {
    if (!s) {
        return nullptr;
    }
    // MultiByteToWideChar fails on a zero length; skipping it yields an empty text instead of
    // null.
    int n = length ? MultiByteToWideChar(CP_UTF8, 0, s, int(length), nullptr, 0) : 0;
    auto* d = static_cast<LPWSTR>(LmAlloc((size_t(n) + 1) * sizeof(WCHAR)));
    if (d && n > 0) {
        MultiByteToWideChar(CP_UTF8, 0, s, int(length), d, n);
    }
    return d;
}

int LmCompareBytes(const void* a, const void* b, size_t n) {
    const auto* x = static_cast<const BYTE*>(a);
    const auto* y = static_cast<const BYTE*>(b);
    for (size_t i = 0; i < n; ++i) {
        if (x[i] != y[i]) {
            return int(x[i]) - int(y[i]);
        }
    }
    return 0;
}

const char* LmFindChar(const char* p, const char* end, char c) {
    for (; p && p < end; ++p) {
        if (*p == c) {
            return p;
        }
    }
    return nullptr;
}

DWORD LmParseDecimal(const char* p, const char* end) {
    DWORD v = 0;
    // "12a" gives 12; a value past 4294967295 wraps.
    for (; p && (!end || p < end) && *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + DWORD(*p - '0');
    }
    return v;
}

BOOL LmBufferAppend(LmByteBuffer& b, const void* p, DWORD n) {
    if (n == 0) {
        return TRUE;
    }
    // Keeps the DWORD length from wrapping: at length 0xFFFFFFF0, n may be at most 15.
    if (b.length > 0xFFFFFFFFu - n) {
        return FALSE;
    }
    auto* d = static_cast<BYTE*>(LmAlloc(size_t(b.length) + n));
    if (!d) {
        return FALSE;
    }
    if (b.length) {
        std::memcpy(d, b.data, b.length);
    }
    std::memcpy(d + b.length, p, n);
    LmFree(b.data);
    b.data = d;
    b.length += n;
    return TRUE;
}

void LmBufferDropFront(LmByteBuffer& b, DWORD n) {
    // Dropping everything, or more than there is, leaves an empty buffer without a block.
    if (n >= b.length) {
        LmBufferFree(b);
        return;
    }
    std::memmove(b.data, b.data + n, b.length - n);
    b.length -= n;
}

void LmBufferFree(LmByteBuffer& b) {
    LmFree(b.data);
    b.data = nullptr;
    b.length = 0;
}

bool LmEqualNoCaseW(LPCWSTR a, LPCWSTR b) {
    if (!a || !b) {
        return a == b;
    }
    return lstrcmpiW(a, b) == 0;
}

bool LmEqualNoCaseNW(LPCWSTR a, LPCWSTR b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        WCHAR x = a[i], y = b[i];
        // Folds ASCII letters only, so the result does not depend on the locale as lstrcmpiW's
        // does.
        if (x >= u'a' && x <= u'z') {
            x = WCHAR(x - 32);
        }
        if (y >= u'a' && y <= u'z') {
            y = WCHAR(y - 32);
        }
        if (x != y) {
            return false;
        }
        // Both texts ended together before n characters.
        if (!x) {
            return true;
        }
    }
    return true;
}
