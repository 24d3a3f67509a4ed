/*
 * Wraps the platform's file calls with checks for null names and bad handles, and makes and
 * recognises temporary file names. Opened handles go through the read, write and seek wrappers and
 * end in file_Close, while a mapped view outlives the handles it was made from. Making a temporary
 * name and recognising one rely on the same four folders and the same name form, so a change to
 * one side must be carried over to the other.
 */
#include "common/io/file.h"

#include "common/config/profile.h"
#include "common/services/str.h"

namespace {

bool SameTextNoCase(LPCWSTR a, LPCWSTR b) {
    return lstrcmpiW(a, b) == 0;
}

// The directory of a name this library's temporary names come from.
bool IsTempDirectory(LPCWSTR directory) {
    for (int source = 0; source < 4; ++source) {
        WCHAR dir[MAX_PATH] = {};
        DWORD n = source == 0   ? GetTempPathW(MAX_PATH, dir)
                  : source == 1 ? GetWindowsDirectoryW(dir, MAX_PATH)
                  : source == 2 ? GetSystemDirectoryW(dir, MAX_PATH)
                                : GetCurrentDirectoryW(MAX_PATH, dir);
        // A result of MAX_PATH or more is the length needed, not a path, so the buffer must not be
        // used.
        if (n == 0 || n >= MAX_PATH) {
            continue;
        }
        // GetTempPathW ends its path with a separator and the directory to compare has none, so
        // one is cut off.
        if (n > 0 && (dir[n - 1] == u'\\' || dir[n - 1] == u'/')) {
            dir[n - 1] = 0;
        }
        if (SameTextNoCase(dir, directory)) {
            return true;
        }
    }
    return false;
}

bool IsHex(WCHAR c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

WCHAR Lower(WCHAR c) {
    return c >= u'A' && c <= u'Z' ? WCHAR(c - u'A' + u'a') : c;
}

// A text shorter than the prefix stops at its terminator, which differs from the prefix character.
bool StartsWithNoCase(LPCWSTR text, LPCWSTR prefix) {
    for (; *prefix; ++text, ++prefix) {
        if (Lower(*text) != Lower(*prefix)) {
            return false;
        }
    }
    return true;
}


// CreateFileW reports failure as INVALID_HANDLE_VALUE, CreateFileMappingW as null, so both are
// refused.
bool Valid(HANDLE h) {
    return h != INVALID_HANDLE_VALUE && h != nullptr;
}

// One ReadFile or WriteFile of n bytes with the wrappers' rules: n = 0
// succeeds without a call, -1 or a null buffer fails, *count is 0 on failure.
template <typename Buffer, typename Io>
BOOL Transfer(HANDLE file, Buffer buffer, DWORD n, DWORD* count, Io io) {
    if (count) {
        *count = 0;
    }
    if (!Valid(file) || !buffer) {
        return FALSE;
    }
    if (n == 0) {
        return TRUE;
    }
    // A short transfer still succeeds, for instance a read at the file's end, so callers that need
    // all n bytes must compare the count.
    DWORD done = 0;
    if (!io(file, buffer, n, &done, nullptr)) {
        return FALSE;
    }
    if (count) {
        *count = done;
    }
    return TRUE;
}

} // namespace

// The share mode is 0, so a second open fails while this handle lives. Without the create flag an
// existing file keeps its content and a missing one is made; with it the file is emptied.
HANDLE file_Open(LPCWSTR name, DWORD flags) {
    if (!name) {
        return INVALID_HANDLE_VALUE;
    }
    DWORD access = (flags & FILE_OPEN_READONLY) ? GENERIC_READ : (GENERIC_READ | GENERIC_WRITE);
    DWORD disposition = (flags & FILE_OPEN_CREATE) ? CREATE_ALWAYS : OPEN_ALWAYS;
    return CreateFileW(name, access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

BOOL file_Close(HANDLE file) {
    if (!Valid(file)) {
        return FALSE;
    }
    return CloseHandle(file);
}

BOOL file_Read(HANDLE file, void* buffer, DWORD n, DWORD* count) {
    return Transfer(file, buffer, n, count, ReadFile);
}

BOOL file_Write(HANDLE file, const void* buffer, DWORD n, DWORD* count) {
    return Transfer(file, buffer, n, count, WriteFile);
}

DWORD file_SeekFromStart(HANDLE file, LONG offset) {
    if (!Valid(file)) {
        return INVALID_SET_FILE_POINTER;
    }
    return SetFilePointer(file, offset, nullptr, FILE_BEGIN);
}

// Offsets count from the end, so a negative one lies inside the file.
DWORD file_SeekFromEnd(HANDLE file, LONG offset) {
    if (!Valid(file)) {
        return INVALID_SET_FILE_POINTER;
    }
    return SetFilePointer(file, offset, nullptr, FILE_END);
}

BOOL file_Delete(LPCWSTR name) {
    if (!name) {
        return FALSE;
    }
    return DeleteFileW(name);
}

// Both pointers receive the same address, so it must be unmapped just once.
BOOL file_MapView(LPCWSTR name, const void** view, const void** viewCopy, DWORD* size) {
    if (!name || !view || !viewCopy) {
        return FALSE;
    }
    *view = nullptr;
    *viewCopy = nullptr;
    if (size) {
        *size = 0;
    }
    HANDLE file = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!Valid(file)) {
        return FALSE;
    }
    DWORD high = 0;
    DWORD low = GetFileSize(file, &high);
    // 0xFFFFFFFF can be a true size, so the last error decides. Files of 4 GB and more do not fit
    // the DWORD size, and an empty file cannot be mapped.
    if ((low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) || high != 0 || low == 0) {
        CloseHandle(file);
        return FALSE;
    }
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    // The mapping keeps the file open by itself, and further down the view does the same for the
    // mapping, so both handles can go early.
    CloseHandle(file);
    if (!mapping) {
        return FALSE;
    }
    const void* p = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    CloseHandle(mapping);
    if (!p) {
        return FALSE;
    }
    *view = p;
    *viewCopy = p;
    if (size) {
        *size = low;
    }
    return TRUE;
}

BOOL file_EnsureDirectory(LPCWSTR path) {
    if (!path || !path[0]) {
        return FALSE;
    }
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW(path, &found);
    if (find != INVALID_HANDLE_VALUE) {
        FindClose(find);
        return TRUE;
    }
    // Creates the last folder of the path only; its parents must exist.
    return CreateDirectoryW(path, nullptr);
}

HANDLE file_OpenAppend(LPCWSTR name) {
    if (!name) {
        return INVALID_HANDLE_VALUE;
    }
    // Unlike file_Open this shares reading and writing, so several handles may be open on the file
    // at once.
    HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!Valid(h)) {
        return INVALID_HANDLE_VALUE;
    }
    if (SetFilePointer(h, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER &&
        GetLastError() != NO_ERROR) {
        CloseHandle(h);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

// The buffer needs MAX_PATH characters. The folders are tried in order until one accepts the file.
BOOL file_MakeTempName(LPWSTR name, LPCWSTR prefix) {
    if (!name) {
        return FALSE;
    }
    name[0] = 0;
    for (int source = 0; source < 4; ++source) {
        WCHAR dir[MAX_PATH] = {};
        DWORD n = 0;
        switch (source) {
        case 0:
            n = GetTempPathW(MAX_PATH, dir);
            break;
        case 1:
            n = GetWindowsDirectoryW(dir, MAX_PATH);
            break;
        case 2:
            n = GetSystemDirectoryW(dir, MAX_PATH);
            break;
        default:
            n = GetCurrentDirectoryW(MAX_PATH, dir);
            break;
        }
        if (n == 0 || n >= MAX_PATH) {
            continue;
        }
        // With 0 as the number the call picks a free one and creates an empty file, which reserves
        // the name; the caller has to delete it later.
        if (GetTempFileNameW(dir, prefix ? prefix : u"", 0, name)) {
            return TRUE;
        }
        name[0] = 0;
    }
    // No shared fixed name as a last resort: two jobs would write one file.
    return FALSE;
}

BOOL file_MakeTempNameDefault(LPWSTR name) {
    return file_MakeTempName(name, FILE_TEMP_PREFIX);
}

DWORD file_GetSize(LPCWSTR path) {
    return cfg_GetFileSize(path);
}

// Needs a three-character prefix because GetTempFileNameW uses no more than three.
BOOL tmp_IsTempName(LPCWSTR path, LPCWSTR prefix) {
    if (!path || !prefix || lstrlenW(prefix) != 3) {
        return FALSE;
    }
    int n = lstrlenW(path);
    int slash = -1;
    for (int i = 0; i < n; ++i) {
        if (path[i] == u'\\') {
            slash = i;
        }
    }
    // Refuses a bare name and one whose only backslash comes first, as neither has a folder to
    // compare.
    if (slash <= 0 || n >= MAX_PATH) {
        return FALSE;
    }
    // The prefix, one to four hexadecimal digits, ".tmp".
    LPCWSTR name = path + slash + 1;
    int length = n - slash - 1;
    // What remains after the prefix and ".tmp": QKF1A2B.tmp has 11 characters, which leaves 4
    // digits.
    int digits = length - 3 - 4;
    if (digits < 1 || digits > 4 || !StartsWithNoCase(name, prefix) ||
        !SameTextNoCase(name + 3 + digits, u".tmp")) {
        return FALSE;
    }
    for (int i = 0; i < digits; ++i) {
        if (!IsHex(name[3 + i])) {
            return FALSE;
        }
    }
    WCHAR directory[MAX_PATH] = {};
    str_CopyN(directory, path, slash + 1);
    return IsTempDirectory(directory) ? TRUE : FALSE;
}
