// Profile-section readers: the whole of a section of a profile (INI) file,
// the key lines in it and their values. Every configuration reader of the
// library (trace settings, model and administrator settings) builds on them.
#include "common/config/profile.h"

#include "common/services/str.h"

namespace {

// Folds the letters A to Z alone, so accented letters in a key have to match in case. 'A' is 65
// and becomes 97, 'a'.
WCHAR Lower(WCHAR c) {
    return c >= u'A' && c <= u'Z' ? static_cast<WCHAR>(c + 32) : c;
}

// Does line begin with key (without case)?
bool StartsWithNoCase(LPCWSTR line, LPCWSTR key) {
    // A line shorter than the key ends the loop with false, because its terminator differs from
    // the key's next character. An empty key would match any line, so cfg_FindKeyText refuses it
    // beforehand.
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

// The file's size; false when it is there but cannot be read (a file that
// is missing is there with no bytes).
bool ReadableSize(LPCWSTR path, DWORD* size) {
    *size = 0;
    // A null path counts as a missing file: size 0 and no failure.
    if (!path) {
        return true;
    }
    HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // Other errors, such as a denied access or a sharing conflict, mean that a file is there
        // but closed to us, which callers report as a failure.
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    const DWORD got = GetFileSize(h, nullptr);
    CloseHandle(h);
    if (got == 0xFFFFFFFFu) {
        return false;
    }
    *size = got;
    return true;
}

} // namespace

DWORD cfg_GetFileSize(LPCWSTR path) {
    DWORD size = 0;
    return ReadableSize(path, &size) ? size : 0;
}

// The result is a run of null-terminated lines closed by an empty one, which the caller frees with
// GlobalFree. Null with *failed FALSE means there was nothing to read; *failed TRUE means an
// unreadable file or no memory.
LPWSTR cfg_ReadSection(LPCWSTR path, LPCWSTR section, BOOL* failed) {
    if (failed) {
        *failed = FALSE;
    }
    DWORD size = 0;
    if (!ReadableSize(path, &size)) {
        if (failed) {
            *failed = TRUE;
        }
        return nullptr;
    }
    if (size == 0 || !section) {
        return nullptr;
    }
    // A character takes at least one byte in the file, so the size in bytes is enough as a count
    // of characters.
    DWORD chars = size + 1;
    auto* buffer = static_cast<LPWSTR>(GlobalAlloc(GPTR, (chars + 1) * sizeof(WCHAR)));
    if (!buffer) {
        if (failed) {
            *failed = TRUE;
        }
        return nullptr;
    }
    DWORD n = GetPrivateProfileSectionW(section, buffer, chars, path);
    if (n == 0) {
        GlobalFree(buffer);
        return nullptr;
    }
    return buffer;
}

// Returns 1 when the section is there, 0 when it is not, and -1 when the file cannot be read or
// memory runs out.
int cfg_FindSection(LPCWSTR path, LPCWSTR section) {
    DWORD size = 0;
    if (!ReadableSize(path, &size)) {
        return -1;
    }
    if (size == 0 || !section) {
        return 0;
    }
    DWORD chars = size + 1;
    auto* names = static_cast<LPWSTR>(GlobalAlloc(GPTR, (chars + 1) * sizeof(WCHAR)));
    if (!names) {
        return -1;
    }
    BOOL found = FALSE;
    if (GetPrivateProfileSectionNamesW(names, chars, path) > 0) {
        for (LPCWSTR p = names; *p && !found; p += Len(p) + 1) {
            found = str_EqualNoCase(p, section);
        }
    }
    GlobalFree(names);
    return found ? 1 : 0;
}

BOOL cfg_SectionExists(LPCWSTR path, LPCWSTR section) {
    return cfg_FindSection(path, section) == 1;
}

BOOL cfg_FindKey(LPCWSTR section, LPCWSTR key, LPWSTR value) {
    LPCWSTR found = nullptr;
    // Start 1 and last 0 pick the first matching line. The caller's buffer must hold
    // CFG_VALUE_CHARS characters and stays untouched when nothing matches.
    if (!value || cfg_FindKeyText(1, 0, section, key, &found) == 0) {
        return FALSE;
    }
    str_CopyN(value, found, CFG_VALUE_CHARS);
    return TRUE;
}

int cfg_FindKeyLine(int start, int last, LPCWSTR section, LPCWSTR key, LPWSTR* value) {
    // *value must come in null, so that an earlier result is not overwritten and lost.
    if (!value || *value) {
        return 0;
    }
    LPCWSTR text = nullptr;
    const int found = cfg_FindKeyText(start, last, section, key, &text);
    if (!found) {
        return 0;
    }
    size_t n = Len(text);
    if (n >= CFG_VALUE_CHARS) {
        n = CFG_VALUE_CHARS - 1;
    }
    *value = str_DuplicateN(text, static_cast<int>(n));
    return *value ? found : 0;
}

// Returns the 1-based number of the matching line, so a caller can go on from that number plus 1.
// *text points into the section buffer and is valid no longer than it.
int cfg_FindKeyText(int start, int last, LPCWSTR section, LPCWSTR key, LPCWSTR* text) {
    if (!section || !key || !text) {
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
        // Skipped lines are counted too, which keeps the numbers relative to the whole section
        // whatever start is.
        ++position;
        if (position < start) {
            continue;
        }
        // At least one character must follow the key, so a line "LOGOUT.DDMID=" without a value is
        // passed over.
        if (Len(p) > keyLen && StartsWithNoCase(p, key)) {
            found = position;
            foundLine = p;
            // With last set the scan goes on, and a later match replaces an earlier one.
            if (!last) {
                break;
            }
        }
    }
    if (!found) {
        return 0;
    }
    *text = foundLine + keyLen;
    return found;
}

BOOL cfg_ParseDecimal(LPCWSTR text, LONG* value) {
    if (!text || !value || text[0] < u'0' || text[0] > u'9') {
        return FALSE;
    }
    int64_t v = 0;
    for (int i = 0; text[i] >= u'0' && text[i] <= u'9'; ++i) {
        // Digits stop being added once the limit is reached, so v cannot overflow. For
        // "99999999999" it stops at 9999999999, and the result is 2147483647.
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
    // Text that is no listed word may still be a number; if it is not, *value keeps what it held.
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
