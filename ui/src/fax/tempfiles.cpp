// The records of the temporary files a document sheet leaves behind, and
// their clean-up.
#include "ui/fax/tempfiles.h"

#include <cstdint>

#include "common/services/str.h"

namespace {

// The ull suffixes keep the product in 64 bits: 604800 * 10000000 is 6048000000000, far beyond a
// DWORD.
constexpr ULONGLONG kKeepTicks = 604800ull * 10000000ull; // a week in 100 ns
constexpr DWORD kValueNameChars = 64;

ULONGLONG Ticks(const FILETIME& t) {
    return (ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// Keeps the low 32 bits of a handle. Stored and live instance handles both pass through here, so
// they still compare equal in a 64-bit process.
DWORD Handle32(const void* handle) {
    return DWORD(reinterpret_cast<uintptr_t>(handle));
}

// The record of one value, or FALSE when the value is not a whole record.
BOOL ReadRecord(HKEY key, DWORD index, WCHAR* name, FAXTEMPREC* record, BOOL* more) {
    DWORD chars = kValueNameChars;
    DWORD type = 0;
    BYTE data[FAXTEMP_RECORD_SIZE] = {};
    DWORD size = sizeof data;
    // A name or data too long for its buffer fails with ERROR_MORE_DATA. The value then counts as
    // no record, but more stays TRUE so that the caller goes on to the next index.
    const LSTATUS r = RegEnumValueW(key, index, name, &chars, nullptr, &type, data, &size);
    *more = r != ERROR_NO_MORE_ITEMS;
    return r == ERROR_SUCCESS && type == REG_BINARY && fax_IsInfoValueName(name) &&
           fax_UnpackTempRecord(data, size, record);
}

// DropRecord removes just the registry value; DropFile removes the value and then the file.
enum class Verdict { Keep, DropRecord, DropFile };

Verdict Judge(const FAXTEMPREC& record) {
    const HANDLE file = CreateFileW(record.path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // Only a file that is gone loses its record; one in use (or out of
        // reach for now) is looked at again next time.
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Verdict::DropRecord
                                                                              : Verdict::Keep;
    }
    FILETIME written = {};
    const BOOL dated = GetFileTime(file, nullptr, nullptr, &written);
    CloseHandle(file);
    const HWND window = reinterpret_cast<HWND>(uintptr_t(record.window));
    // Window handles are reused, so a live window alone proves nothing: its instance must match
    // the record too. A record with window 0 skips this test and is judged by age alone.
    if (record.window && IsWindow(window) &&
        Handle32(reinterpret_cast<void*>(GetWindowLongPtrW(window, GWLP_HINSTANCE))) ==
            record.instance) {
        return Verdict::Keep;
    }
    FILETIME now = {};
    GetSystemTimeAsFileTime(&now);
    // The week is added to the written time rather than subtracted from now, because a file dated
    // in the future would make an unsigned difference wrap and look very old. A file without a
    // readable date is kept.
    if (!dated || Ticks(now) < Ticks(written) + kKeepTicks) {
        return Verdict::Keep;
    }
    return Verdict::DropFile;
}

} // namespace

void fax_RegisterTempFile(LPCWSTR keyPath, LPCWSTR path, DWORD window, DWORD instance) {
    BYTE data[FAXTEMP_RECORD_SIZE] = {};
    if (!keyPath || !fax_PackTempRecord(path, window, instance, data)) {
        return;
    }
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, keyPath, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS) {
        return;
    }
    BOOL more = TRUE;
    for (DWORD i = 0; more; ++i) {
        WCHAR name[kValueNameChars] = {};
        FAXTEMPREC record;
        // ReadRecord comes first since record is not filled until it succeeds. The same path, in
        // either case, for the same window and instance is not stored twice.
        if (ReadRecord(key, i, name, &record, &more) && record.window == window &&
            record.instance == instance && lstrcmpiW(record.path, path) == 0) {
            RegCloseKey(key);
            return;
        }
    }
    // Takes the lowest free number: with 1, 2 and 4 in use, the new value gets 3. If n wraps to 0,
    // the search ends and nothing is stored.
    for (DWORD n = 1; n != 0; ++n) {
        WCHAR name[kValueNameChars] = {};
        wsprintfW(name, u"%s%lu", FAXTEMP_VALUE_PREFIX, n);
        const LSTATUS r = RegQueryValueExW(key, name, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_FILE_NOT_FOUND) {
            RegSetValueExW(key, name, 0, REG_BINARY, data, sizeof data);
            break;
        }
        if (r != ERROR_SUCCESS && r != ERROR_MORE_DATA) {
            break;
        }
    }
    RegCloseKey(key);
}

void fax_CleanTempFileKey(LPCWSTR keyPath) {
    HKEY key = nullptr;
    if (!keyPath ||
        RegOpenKeyExW(HKEY_CURRENT_USER, keyPath, 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS) {
        return;
    }
    BOOL more = TRUE;
    for (DWORD i = 0; more; ++i) {
        WCHAR name[kValueNameChars] = {};
        FAXTEMPREC record;
        if (!ReadRecord(key, i, name, &record, &more)) {
            continue;
        }
        const Verdict verdict = Judge(record);
        // The record goes before the file, and a record that cannot be deleted leaves its file
        // alone. The walk restarts only after a successful delete, so each restart has one value
        // fewer and the loop ends.
        if (verdict == Verdict::Keep || RegDeleteValueW(key, name) != ERROR_SUCCESS) {
            continue;
        }
        // The path comes from the registry, so it must pass this check before anything is deleted;
        // the record is already gone either way.
        if (verdict == Verdict::DropFile && fax_IsOwnTempFile(record.path)) {
            DeleteFileW(record.path);
        }
        // The values have moved up: walk again from the first.
        i = DWORD(-1);
    }
    RegCloseKey(key);
}

int fax_GetKeyPath(DDDSET* set, WORD base, LPCWSTR suffix, LPWSTR path) {
    if (!set || !suffix || !path || base > 1) {
        return 0;
    }
    path[0] = 0;
    LPWSTR text = nullptr;
    const BOOL found = ddd_GetRegistryBase(set->main, base, &text) == DDD_OK && text;
    const int n = found ? lstrlenW(text) : 0;
    const int s = lstrlenW(suffix);
    int result = 0;
    // Strictly less leaves room for the terminating null. A path that does not fit is refused
    // whole, as a cut one would name a different key.
    if (found && n + s < FAX_KEY_CHARS) {
        str_CopyN(path, text, FAX_KEY_CHARS);
        str_CopyN(path + n, suffix, FAX_KEY_CHARS - n);
        result = 1;
    }
    // Reached on success and failure alike; GlobalFree accepts null.
    GlobalFree(text);
    return result;
}

namespace {

// A given base replaces the lookup, so set may then be null. Use path only after a nonzero result.
BOOL BuildKey(DDDSET* set, LPCWSTR given, WORD base, LPCWSTR suffix, LPWSTR path) {
    if (!given) {
        return fax_GetKeyPath(set, base, suffix, path);
    }
    const int n = lstrlenW(given);
    if (n + lstrlenW(suffix) >= FAX_KEY_CHARS) {
        return FALSE;
    }
    str_CopyN(path, given, FAX_KEY_CHARS);
    str_CopyN(path + n, suffix, FAX_KEY_CHARS - n);
    return TRUE;
}

} // namespace

void fax_CleanTempFiles(DDDSET* set, LPCWSTR faxBase, LPCWSTR settingsBase) {
    // Without a set, neither base can be looked up, so both must be given.
    if (!set && !(faxBase && settingsBase)) {
        return;
    }
    WCHAR key[FAX_KEY_CHARS] = {};
    if (BuildKey(set, faxBase, 0, FAXTEMP_DIRECTFAX_KEY, key)) {
        fax_CleanTempFileKey(key);
    }
    if (BuildKey(set, settingsBase, 1, FAXTEMP_SETTINGS_KEY, key)) {
        fax_CleanTempFileKey(key);
    }
}

void fax_TrackTempFile(DDDSET* set, HWND window, LPCWSTR path) {
    if (!set || !path || !path[0]) {
        return;
    }
    fax_CleanTempFiles(set, nullptr, nullptr);
    WCHAR key[FAX_KEY_CHARS] = {};
    if (!fax_GetKeyPath(set, 1, FAXTEMP_SETTINGS_KEY, key)) {
        return;
    }
    // The record names the top-level window, so the file is kept while that window lives, even if
    // the child passed in is destroyed earlier.
    const HWND top = window ? GetAncestor(window, GA_ROOT) : nullptr;
    const LONG_PTR instance = top ? GetWindowLongPtrW(top, GWLP_HINSTANCE) : 0;
    fax_RegisterTempFile(key, path, Handle32(top), Handle32(reinterpret_cast<void*>(instance)));
}
