// Temporary files of a job and their list in the registry.
#include "graphics/temp/tmp.h"

#include <cstring>
#include <mutex>

#include "common/io/file.h"
#include "common/services/str.h"
#include "common/services/ui.h"

namespace {

constexpr UINT kIdsErrorTitle = 6;
constexpr UINT kIdsDiskFull = 5; // one %c: the drive letter
constexpr int kTitleChars = 16;
constexpr int kTextChars = 256;
constexpr WCHAR kFallbackTitle[] = u"Error";
constexpr WCHAR kFallbackText[] =
    u"Unable to write to print file. \nCheck that you have sufficient disk space on %c drive. "
    u"\n\nClick \"OK\" to try again or \n\"Cancel\" to stop printing.";
constexpr WCHAR kOldFixedName[] = u"c:\\qkrdq.tmp";

// The list's base key, process wide. A plain static (constant-initialised,
// nothing to destroy) so that unloading the library leaves nothing behind.
struct RegistryBase {
    std::mutex lock;
    WCHAR path[MAX_PATH] = {};
};
RegistryBase g_registryBase;
RegistryBase& Base() {
    return g_registryBase;
}

// base + "TempFile\" (+ the path with '\' turned into '/'); false when it
// does not fit.
bool ListKey(LPCWSTR path, LPWSTR key, int capacity) {
    {
        std::lock_guard<std::mutex> guard(Base().lock);
        str_CopyN(key, Base().path[0] ? Base().path : TMP_DEFAULT_REGISTRY_BASE, capacity);
    }
    int n = lstrlenW(key);
    int list = lstrlenW(TMP_LIST_KEY);
    int extra = path ? lstrlenW(path) : 0;
    if (n + list + extra >= capacity) {
        return false;
    }
    lstrcpyW(key + n, TMP_LIST_KEY);
    for (int i = 0; i < extra; ++i) {
        key[n + list + i] = path[i] == u'\\' ? u'/' : path[i];
    }
    key[n + list + extra] = 0;
    return true;
}

bool SameTextNoCase(LPCWSTR a, LPCWSTR b) {
    return lstrcmpiW(a, b) == 0;
}

// The box text of the resource file must hold one %c (the drive letter) and
// no other conversion; any other text is not used as a format.
bool IsDriveFormat(LPCWSTR format) {
    int conversions = 0;
    for (LPCWSTR p = format; *p; ++p) {
        if (*p != u'%') {
            continue;
        }
        if (p[1] == u'%') {
            ++p;
            continue;
        }
        if (p[1] != u'c') {
            return false;
        }
        ++conversions;
        ++p;
    }
    return conversions == 1;
}

// Moves the file to a 32-bit offset (the whole range, beyond 2 GiB too).
bool SeekTo(HANDLE file, DWORD offset) {
    LARGE_INTEGER to{};
    to.QuadPart = offset;
    LARGE_INTEGER now{};
    return SetFilePointerEx(file, to, &now, FILE_BEGIN) && now.QuadPart == to.QuadPart;
}

// Writes from the current position on; the count written, which may be
// short when the file fails (`error` then says why: the write's own error,
// ERROR_WRITE_FAULT for a short write that reported none).
DWORD WriteAt(TMPFILE* file, const BYTE* bytes, DWORD count, DWORD* error) {
    DWORD written = 0;
    *error =
        WriteFile(file->file, bytes, count, &written, nullptr) ? ERROR_SUCCESS : GetLastError();
    if (*error == ERROR_SUCCESS && written < count) {
        *error = ERROR_WRITE_FAULT;
    }
    file->position += written;
    if (file->position > file->size) {
        file->size = file->position;
    }
    return written;
}

// Gives the file up at a failed write: every later write fails with the
// same error.
int GiveUp(TMPFILE* file, DWORD error) {
    file->usable = 0;
    file->error = error;
    SetLastError(error);
    return -1;
}

} // namespace

void tmp_SetRegistryBase(LPCWSTR base) {
    std::lock_guard<std::mutex> guard(Base().lock);
    if (base && *base && lstrlenW(base) < MAX_PATH) {
        str_CopyN(Base().path, base, MAX_PATH);
    } else {
        Base().path[0] = 0;
    }
}

int tmp_Init(TMPFILE* file, BOOL cleanUp, HMODULE resources) {
    if (!file) {
        return -1;
    }
    if (cleanUp) {
        tmp_CleanLeftovers();
    }
    std::memset(file, 0, sizeof *file);
    file->resources = resources;
    file->file = INVALID_HANDLE_VALUE;
    return 0;
}

int tmp_Create(TMPFILE* file) {
    if (!file) {
        return -1;
    }
    if (file->file != INVALID_HANDLE_VALUE) {
        tmp_Delete(file);
    }
    HMODULE resources = file->resources;
    tmp_Init(file, FALSE, resources);
    if (!file_MakeTempNameDefault(file->path)) {
        file->path[0] = 0;
        return -1;
    }
    file->file = file_Open(file->path, FILE_OPEN_CREATE);
    if (file->file == INVALID_HANDLE_VALUE) {
        // The name was made by creating an empty file; it is not kept.
        DeleteFileW(file->path);
        file->path[0] = 0;
        return -1;
    }
    tmp_Register(file->path);
    file->usable = 1;
    return 0;
}

int tmp_Delete(TMPFILE* file) {
    if (!file) {
        return -1;
    }
    int result = 0;
    if (file->file != INVALID_HANDLE_VALUE && !file_Close(file->file)) {
        result = -1;
    }
    file->file = INVALID_HANDLE_VALUE;
    if (file->path[0]) {
        if (DeleteFileW(file->path)) {
            tmp_Unregister(file->path);
        } else {
            result = -1;
        }
    }
    tmp_Init(file, FALSE, file->resources);
    return result;
}

int tmp_IsOpen(const TMPFILE* file) {
    return file && file->file != INVALID_HANDLE_VALUE && file->usable ? 1 : -1;
}

int tmp_MarkUnusable(TMPFILE* file) {
    if (tmp_IsOpen(file) != 1) {
        return -1;
    }
    file->usable = 0;
    return 0;
}

int tmp_Write(TMPFILE* file, const void* bytes, DWORD count) {
    if (file && file->file != INVALID_HANDLE_VALUE && !file->usable && file->error) {
        // Given up: the caller learns why, as at the write that failed.
        SetLastError(file->error);
        return -1;
    }
    if (!file || file->file == INVALID_HANDLE_VALUE || (count > 0 && !bytes) || !file->usable) {
        return -1;
    }
    if (count == 0) {
        return 0;
    }
    // Sizes and offsets are 32-bit and a count must fit the result: a write
    // that would end past 4 GiB - 1 fails instead of wrapping.
    if (count > 0x7FFFFFFFu || count > TMP_MAX_SIZE - file->position) {
        return -1;
    }
    const auto* p = static_cast<const BYTE*>(bytes);
    DWORD total = 0;
    int fruitless = 0; // retries in a row that wrote nothing
    while (total < count) {
        DWORD error = ERROR_SUCCESS;
        const DWORD written = WriteAt(file, p + total, count - total, &error);
        total += written;
        if (total == count) {
            break;
        }
        fruitless = written ? 0 : fruitless + 1;
        // The box loads its texts and shows itself, which may set errors of
        // their own: the write's error is what the caller is told.
        if (fruitless > TMP_WRITE_RETRIES ||
            tmp_AskWriteError(file->resources, file->path) != IDOK) {
            return GiveUp(file, error);
        }
        // Try again from where the file stands.
        if (!SeekTo(file->file, file->position)) {
            SetLastError(error);
            return -1;
        }
    }
    return static_cast<int>(total);
}

int tmp_Read(TMPFILE* file, void* buffer, DWORD count) {
    if (!file || file->file == INVALID_HANDLE_VALUE || (count > 0 && !buffer) ||
        file->position > file->size || count > 0x7FFFFFFFu ||
        count > file->size - file->position) {
        return -1;
    }
    if (count == 0) {
        return 0;
    }
    DWORD read = 0;
    if (!file_Read(file->file, buffer, count, &read)) {
        return -1;
    }
    file->position += read;
    return read == count ? static_cast<int>(read) : -1;
}

int tmp_Seek(TMPFILE* file, DWORD offset) {
    if (!file || file->file == INVALID_HANDLE_VALUE || offset > file->size ||
        !SeekTo(file->file, offset)) {
        return -1;
    }
    file->position = offset;
    return 0;
}

int tmp_SeekEnd(TMPFILE* file) {
    return file ? tmp_Seek(file, file->size) : -1;
}

DWORD tmp_GetSize(const TMPFILE* file) {
    return file ? file->size : 0;
}

DWORD tmp_GetPosition(const TMPFILE* file) {
    return file ? file->position : 0;
}

int tmp_AskWriteError(HMODULE resources, LPCWSTR path) {
    WCHAR drive = u' ';
    if (path && path[0] && path[1] == u':') {
        drive = path[0] >= u'a' && path[0] <= u'z' ? WCHAR(path[0] - u'a' + u'A') : path[0];
    }
    WCHAR title[kTitleChars + 1] = {};
    if (!resources || LoadStringW(resources, kIdsErrorTitle, title, kTitleChars + 1) <= 0) {
        str_CopyN(title, kFallbackTitle, kTitleChars + 1);
    }
    WCHAR format[kTextChars] = {};
    if (!resources || LoadStringW(resources, kIdsDiskFull, format, kTextChars) <= 0 ||
        !IsDriveFormat(format)) {
        str_CopyN(format, kFallbackText, kTextChars);
    }
    WCHAR text[kTextChars + 8] = {};
    _snwprintf(text, kTextChars, format, drive);
    return ui_MessageBox(GetActiveWindow(), text, title,
                         MB_OKCANCEL | MB_ICONINFORMATION | MB_SETFOREGROUND);
}

int tmp_Register(LPCWSTR path) {
    WCHAR key[2 * MAX_PATH + 32];
    if (!path || !ListKey(path, key, 2 * MAX_PATH + 32)) {
        return -1;
    }
    HKEY h = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h,
                        nullptr) != ERROR_SUCCESS) {
        return -1;
    }
    SYSTEMTIME now{};
    GetLocalTime(&now);
    WCHAR stamp[64] = {};
    wsprintfW(stamp, u"[%04d,%02d/%02d,%02d:%02d:%02d]", int(now.wYear), int(now.wMonth),
              int(now.wDay), int(now.wHour), int(now.wMinute), int(now.wSecond));
    LSTATUS r = RegSetValueExW(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(stamp),
                               static_cast<DWORD>((lstrlenW(stamp) + 1) * sizeof(WCHAR)));
    RegCloseKey(h);
    return r == ERROR_SUCCESS ? 0 : -1;
}

int tmp_Unregister(LPCWSTR path) {
    WCHAR key[2 * MAX_PATH + 32];
    if (!path || !ListKey(path, key, 2 * MAX_PATH + 32)) {
        return -1;
    }
    return RegDeleteKeyW(HKEY_LOCAL_MACHINE, key) == ERROR_SUCCESS ? 0 : -1;
}

BOOL tmp_IsOwnName(LPCWSTR path) {
    if (!path) {
        return FALSE;
    }
    if (SameTextNoCase(path, kOldFixedName)) {
        return TRUE;
    }
    return tmp_IsTempName(path, FILE_TEMP_PREFIX);
}

int tmp_CleanLeftovers(void) {
    WCHAR listKey[2 * MAX_PATH + 32];
    if (!ListKey(nullptr, listKey, 2 * MAX_PATH + 32)) {
        return -1;
    }
    HKEY list = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, listKey, 0, KEY_ALL_ACCESS, &list) != ERROR_SUCCESS) {
        return -1;
    }
    int result = 0;
    for (DWORD index = 0;;) {
        WCHAR name[2 * MAX_PATH] = {};
        DWORD chars = 2 * MAX_PATH;
        LSTATUS r = RegEnumKeyExW(list, index, name, &chars, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (r != ERROR_SUCCESS) {
            result = -1;
            break;
        }
        WCHAR path[2 * MAX_PATH] = {};
        for (DWORD i = 0; i < chars; ++i) {
            path[i] = name[i] == u'/' ? u'\\' : name[i];
        }
        bool dropKey = true;
        if (tmp_IsOwnName(path)) {
            HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h != INVALID_HANDLE_VALUE) {
                CloseHandle(h);
                dropKey = DeleteFileW(path) != FALSE;
            } else {
                // Only a file that is gone loses its key; one that is open
                // without read sharing (a running job's) or otherwise out of
                // reach stays listed.
                DWORD e = GetLastError();
                dropKey = e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
            }
        }
        if (!dropKey) {
            ++index;
            continue;
        }
        if (RegDeleteKeyW(list, name) != ERROR_SUCCESS) {
            result = -1;
            break;
        }
        index = 0;
    }
    RegCloseKey(list);
    return result;
}
