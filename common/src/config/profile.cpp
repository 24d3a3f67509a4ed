// Profile-section readers: the whole of a section of a profile (INI) file,
// the key lines in it and their values. Every configuration reader of the
// library (trace settings, model and administrator settings) builds on them.
#include "common/config/profile.h"

#include "common/services/str.h"

namespace {

WCHAR Lower(WCHAR c) {
    return c >= u'A' && c <= u'Z' ? static_cast<WCHAR>(c + 32) : c;
}

// Does line begin with key (without case)?
bool StartsWithNoCase(LPCWSTR line, LPCWSTR key) {
    while (*key) {
        if (Lower(*line) != Lower(*key)) {
            return false;
        }
        ++line;
        ++key;
    }
    return true;
}

// Characters of a text (0 for a null text).
size_t Len(LPCWSTR s) {
    return static_cast<size_t>(lstrlenW(s));
}

} // namespace

DWORD cfg_GetFileSize(LPCWSTR path) {
    if (!path) {
        return 0;
    }
    HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return 0;
    }
    DWORD size = GetFileSize(h, nullptr);
    CloseHandle(h);
    return size == 0xFFFFFFFFu ? 0 : size;
}

LPWSTR cfg_ReadSection(LPCWSTR path, LPCWSTR section) {
    DWORD size = cfg_GetFileSize(path);
    if (size == 0 || !section) {
        return nullptr;
    }
    DWORD chars = size + 1;
    auto* buffer = static_cast<LPWSTR>(GlobalAlloc(GPTR, (chars + 1) * sizeof(WCHAR)));
    if (!buffer) {
        return nullptr;
    }
    DWORD n = GetPrivateProfileSectionW(section, buffer, chars, path);
    if (n == 0) {
        GlobalFree(buffer);
        return nullptr;
    }
    return buffer;
}

BOOL cfg_SectionExists(LPCWSTR path, LPCWSTR section) {
    DWORD size = cfg_GetFileSize(path);
    if (size == 0 || !section) {
        return FALSE;
    }
    DWORD chars = size + 1;
    auto* names = static_cast<LPWSTR>(GlobalAlloc(GPTR, (chars + 1) * sizeof(WCHAR)));
    if (!names) {
        return FALSE;
    }
    BOOL found = FALSE;
    if (GetPrivateProfileSectionNamesW(names, chars, path) > 0) {
        for (LPCWSTR p = names; *p && !found; p += Len(p) + 1) {
            found = str_EqualNoCase(p, section);
        }
    }
    GlobalFree(names);
    return found;
}

BOOL cfg_FindKey(LPCWSTR section, LPCWSTR key, LPWSTR value) {
    LPWSTR found = nullptr;
    if (!value || cfg_FindKeyLine(1, 0, section, key, &found) == 0) {
        return FALSE;
    }
    str_CopyN(value, found, CFG_VALUE_CHARS);
    GlobalFree(found);
    return TRUE;
}

int cfg_FindKeyLine(int start, int last, LPCWSTR section, LPCWSTR key, LPWSTR* value) {
    if (!section || !key || !value || *value) {
        return 0;
    }
    size_t keyLen = Len(key);
    if (keyLen == 0 || keyLen >= CFG_KEY_MAX) {
        return 0;
    }
    int position = 0;
    int found = 0;
    LPCWSTR foundLine = nullptr;
    for (LPCWSTR p = section; *p; p += Len(p) + 1) {
        ++position;
        if (position < start) {
            continue;
        }
        if (Len(p) > keyLen && StartsWithNoCase(p, key)) {
            found = position;
            foundLine = p;
            if (!last) {
                break;
            }
        }
    }
    if (!found) {
        return 0;
    }
    LPCWSTR v = foundLine + keyLen;
    size_t n = Len(v);
    if (n >= CFG_VALUE_CHARS) {
        n = CFG_VALUE_CHARS - 1;
    }
    *value = str_DuplicateN(v, static_cast<int>(n));
    return *value ? found : 0;
}

BOOL cfg_ParseDecimal(LPCWSTR text, LONG* value) {
    if (!text || !value || text[0] < u'0' || text[0] > u'9') {
        return FALSE;
    }
    int64_t v = 0;
    for (int i = 0; text[i] >= u'0' && text[i] <= u'9'; ++i) {
        if (v < 0x7FFFFFFF) {
            v = v * 10 + (text[i] - u'0');
        }
    }
    *value = static_cast<LONG>(v > 0x7FFFFFFF ? 0x7FFFFFFF : v);
    return TRUE;
}

BOOL cfg_LookupWord(LONG* value, const CFGWORD* words, LPCWSTR text) {
    if (!value || !text || !text[0]) {
        return FALSE;
    }
    for (const CFGWORD* w = words; w && w->word; ++w) {
        if (str_EqualNoCase(w->word, text)) {
            *value = w->value;
            return TRUE;
        }
    }
    return cfg_ParseDecimal(text, value);
}

BOOL cfg_FindName(const CFGNAME* table, LPCWSTR name, WORD* id) {
    for (const CFGNAME* r = table; r && r->name && name; ++r) {
        if (str_EqualNoCase(r->name, name)) {
            if (id) {
                *id = r->id;
            }
            return TRUE;
        }
    }
    return FALSE;
}
