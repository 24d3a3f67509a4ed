// The stamp store of the stamp pages: reading, writing, deleting and
// comparing a user's stamps, and the administrators test kept beside it.
//
// The stamps are walked with the common walk (stamp_Walk), which takes only
// 832-byte binary values as stamps, terminates their names and texts within
// their fields and passes over anything else. A stamp is found by the name
// in its record, not by the value's name; overwriting and deleting act on
// the value that holds the record found, so a value whose name differs from
// its record's is replaced, not doubled beside a new one.
#include <cstring>
#include <string_view>

#include "common/services/str.h"
#include "ui/stamps/stamps.h"

namespace {

// A text field's characters up to its terminator or the field's end.
std::u16string_view Field(const WCHAR* text, size_t chars) {
    size_t n = 0;
    while (n < chars && text[n]) {
        ++n;
    }
    return {text, n};
}

constexpr int kValueNameChars = 66; // value names are at most 65 characters

struct Found {
    WORD result = STAMP_FAILED; // STAMP_OK found, STAMP_FAILED not, STAMP_REGISTRY
    WORD count = 0;
    WCHAR valueName[kValueNameChars] = {};
    STAMPREC record = {};
};

// The first stored stamp whose own name equals the name, with the count of
// every stamp stored (the walk goes on to the end to count them).
Found FindStored(HKEY key, std::u16string_view name) {
    Found f;
    bool found = false;
    WORD r = stamp_Walk(key, &f.count, [&](LPCWSTR valueName, const STAMPREC& record) {
        if (!found && Field(record.name, STAMP_NAME_CHARS) == name) {
            found = true;
            str_CopyN(f.valueName, valueName, kValueNameChars);
            f.record = record;
        }
        return true;
    });
    f.result = r != STAMP_OK ? STAMP_REGISTRY : found ? STAMP_OK : STAMP_FAILED;
    return f;
}

bool SameFont(const LOGFONTW& a, const LOGFONTW& b) {
    return a.lfHeight == b.lfHeight && a.lfWidth == b.lfWidth &&
           a.lfEscapement == b.lfEscapement && a.lfOrientation == b.lfOrientation &&
           a.lfWeight == b.lfWeight && a.lfItalic == b.lfItalic &&
           a.lfUnderline == b.lfUnderline && a.lfStrikeOut == b.lfStrikeOut &&
           a.lfCharSet == b.lfCharSet && a.lfOutPrecision == b.lfOutPrecision &&
           a.lfClipPrecision == b.lfClipPrecision && a.lfPitchAndFamily == b.lfPitchAndFamily &&
           Field(a.lfFaceName, LF_FACESIZE) == Field(b.lfFaceName, LF_FACESIZE);
}

} // namespace

WORD stamp_FindBuiltin(LPCWSTR name, STAMPREC* record) {
    if (!name || !record) {
        return STAMP_FAILED;
    }
    for (int row = 0; row < STAMP_BUILTIN_COUNT; ++row) {
        STAMPREC builtin;
        stamp_LoadBuiltin(&builtin, row);
        if (str_Equal(builtin.name, name)) {
            *record = builtin;
            return STAMP_OK;
        }
    }
    return STAMP_NO_KEY;
}

WORD stamp_Get(HANDLE printer, LPCWSTR name, STAMPREC* record, BOOL builtinOnly, DDDSET* set) {
    if (!record) {
        return STAMP_FAILED;
    }
    const bool named = name && name[0];
    if (named && !builtinOnly) {
        HKEY key = nullptr;
        if (stamp_OpenKey(&key, printer, set) != STAMP_OK) {
            return stamp_FindBuiltin(name, record);
        }
        Found f = FindStored(key, name);
        RegCloseKey(key);
        if (f.result == STAMP_OK) {
            *record = f.record;
        }
        return f.result;
    }
    if (named && stamp_FindBuiltin(name, record) == STAMP_OK) {
        return STAMP_OK;
    }
    stamp_LoadDefault(record);
    return STAMP_OK;
}

WORD stamp_Write(HANDLE printer, const STAMPREC* record, DDDSET* set) {
    if (!record || !record->name[0]) {
        return STAMP_FAILED;
    }
    // The stored copy always ends its name and text within their fields.
    STAMPREC stored = *record;
    stored.name[STAMP_NAME_CHARS - 1] = 0;
    stored.text[STAMP_TEXT_CHARS - 1] = 0;
    HKEY key = nullptr;
    WORD r = stamp_OpenKey(&key, printer, set);
    if (r != STAMP_OK) {
        return r;
    }
    Found f = FindStored(key, stored.name);
    if (f.result == STAMP_REGISTRY) {
        r = STAMP_REGISTRY;
    } else if (f.result != STAMP_OK && f.count >= STAMP_MAX_COUNT) {
        r = STAMP_LIMIT;
    } else {
        LPCWSTR valueName = f.result == STAMP_OK ? f.valueName : stored.name;
        r = RegSetValueExW(key, valueName, 0, REG_BINARY, reinterpret_cast<const BYTE*>(&stored),
                           sizeof stored) == ERROR_SUCCESS
                ? STAMP_OK
                : STAMP_WRITE_FAILED;
    }
    RegCloseKey(key);
    return r;
}

WORD stamp_Delete(HANDLE printer, LPCWSTR name, DDDSET* set) {
    if (!name) {
        return STAMP_FAILED;
    }
    if (stamp_IsBuiltinName(name)) {
        return STAMP_BUILTIN_NAME;
    }
    HKEY key = nullptr;
    WORD r = stamp_OpenKey(&key, printer, set);
    if (r != STAMP_OK) {
        return r;
    }
    Found f = FindStored(key, name);
    if (f.result == STAMP_OK) {
        r = RegDeleteValueW(key, f.valueName) == ERROR_SUCCESS ? STAMP_OK : STAMP_DELETE_FAILED;
    } else {
        r = f.result == STAMP_REGISTRY ? STAMP_DELETE_FAILED : STAMP_FAILED;
    }
    RegCloseKey(key);
    return r;
}

WORD stamp_Compare(HANDLE printer, const STAMPREC* record, DDDSET* set) {
    if (!record) {
        return STAMP_FAILED;
    }
    HKEY key = nullptr;
    WORD r = stamp_OpenKey(&key, printer, set);
    if (r != STAMP_OK) {
        return r;
    }
    Found f = FindStored(key, Field(record->name, STAMP_NAME_CHARS - 1));
    RegCloseKey(key);
    if (f.result == STAMP_REGISTRY) {
        return STAMP_REGISTRY;
    }
    if (f.result != STAMP_OK) {
        return STAMP_NOT_STORED;
    }
    // The font quality, the scale word (which no page changes) and the
    // picture's path are left out.
    const STAMPREC& s = f.record;
    const bool same = Field(s.text, STAMP_TEXT_CHARS) == Field(record->text, STAMP_TEXT_CHARS - 1) &&
                      s.value196 == record->value196 && s.value200 == record->value200 &&
                      s.value204 == record->value204 && s.value208 == record->value208 &&
                      s.value210 == record->value210 && s.value212 == record->value212 &&
                      SameFont(s.font, record->font);
    return same ? STAMP_OK : STAMP_DIFFERS;
}

BOOL os_IsAdministrator(void) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return FALSE;
    }
    DWORD size = 1024;
    auto* groups = static_cast<TOKEN_GROUPS*>(LocalAlloc(LPTR, size));
    if (groups && !GetTokenInformation(token, TokenGroups, groups, size, &size)) {
        LocalFree(groups);
        groups = GetLastError() == ERROR_INSUFFICIENT_BUFFER
                     ? static_cast<TOKEN_GROUPS*>(LocalAlloc(LPTR, size))
                     : nullptr;
        if (groups && !GetTokenInformation(token, TokenGroups, groups, size, &size)) {
            LocalFree(groups);
            groups = nullptr;
        }
    }
    CloseHandle(token);
    if (!groups) {
        return FALSE;
    }
    BYTE admins[SECURITY_MAX_SID_SIZE];
    DWORD adminsSize = sizeof admins;
    BOOL member = FALSE;
    if (CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &adminsSize)) {
        // A deny-only group (a filtered token's) grants nothing, as the
        // system's own membership check has it.
        for (DWORD i = 0; !member && i < groups->GroupCount; ++i) {
            member = !(groups->Groups[i].Attributes & SE_GROUP_USE_FOR_DENY_ONLY) &&
                     EqualSid(groups->Groups[i].Sid, admins);
        }
    }
    LocalFree(groups);
    return member;
}
