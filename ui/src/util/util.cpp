// Units, the user's name, bounded appends, the driver's documents folder,
// the file-age test and the small tables of colours and pictures.
#include <cstdlib>

#include "common/services/res.h"
#include "common/services/str.h"
#include "ui/util/util.h"

namespace {

constexpr WCHAR kWinlogonKey[] = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon\\";
constexpr WCHAR kUnknownUser[] = u"UnknownUser";
// One more than MAX_PATH, the size SHGetFolderPathW expects of its buffer.
constexpr int kFolderChars = 261;
constexpr UINT kIdsDataFolder = 9374;
// Indexed by kind - 1 in os_GetUserDataFolder; kind 0 has no subfolder.
constexpr UINT kIdsDataSubfolder[] = {9377, 9378, 9379};

// The Winlogon default user, terminated within `capacity` characters; FALSE
// when missing, not a string or too long for the buffer.
bool ReadWinlogonName(LPWSTR buffer, DWORD capacity) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kWinlogonKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    DWORD type = 0;
    // The registry counts in bytes, the caller in characters.
    DWORD bytes = capacity * sizeof(WCHAR);
    const LSTATUS r = RegQueryValueExW(key, u"DefaultUserName", nullptr, &type,
                                       reinterpret_cast<BYTE*>(buffer), &bytes);
    RegCloseKey(key);
    // A failed or wrongly typed read may leave other data in the buffer, so it is emptied.
    if (r != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
        buffer[0] = 0;
        return false;
    }
    // The registry does not promise a terminator: a value that fills the
    // whole buffer without one has no room for it.
    const DWORD chars = bytes / sizeof(WCHAR);
    if (chars > 0 && buffer[chars - 1] == 0) {
        return true;
    }
    // With a capacity of 8, five characters without a terminator get one at index 5, while eight
    // are refused.
    if (chars < capacity) {
        buffer[chars] = 0;
        return true;
    }
    buffer[0] = 0;
    return false;
}

// Adds a backslash and the part to a buffer of kFolderChars characters; on failure the buffer is
// unchanged.
bool AppendPart(LPWSTR work, LPCWSTR part) {
    const int used = lstrlenW(work);
    const int length = lstrlenW(part);
    // Counts the separator and keeps one place for the terminator: 10 used and a part of 249 make
    // 260 and fit, a part of 250 does not.
    if (used + 1 + length >= kFolderChars) {
        return false;
    }
    work[used] = u'\\';
    str_CopyN(work + used + 1, part, kFolderChars - used - 1);
    return true;
}

bool AppendString(LPWSTR work, UINT id) {
    WCHAR text[kFolderChars] = {};
    HMODULE module = res_GetModule();
    // A missing string and an empty one both return 0 and fail here.
    if (!module || LoadStringW(module, id, text, kFolderChars) <= 0) {
        return false;
    }
    return AppendPart(work, text);
}

} // namespace

// On entry *size is the capacity in characters; on success it is the length with the terminator, 5
// for "Anna". Valid arguments always end in TRUE, since the fixed name is the last resort.
BOOL os_GetUserName(LPWSTR buffer, DWORD* size) {
    if (!buffer || !size || *size == 0) {
        return FALSE;
    }
    const DWORD capacity = *size;
    // GetUserNameW overwrites its length argument, so the capacity is kept apart for the
    // fallbacks.
    DWORD length = capacity;
    // The system account's name is not taken as a user; it leads to the Winlogon name like a
    // failed call.
    if (GetUserNameW(buffer, &length) && lstrcmpW(buffer, u"System") != 0 &&
        lstrcmpW(buffer, u"SYSTEM") != 0) {
        buffer[capacity - 1] = 0;
        *size = DWORD(lstrlenW(buffer) + 1);
        return TRUE;
    }
    if (!ReadWinlogonName(buffer, capacity)) {
        str_CopyN(buffer, kUnknownUser, int(capacity));
    }
    *size = DWORD(lstrlenW(buffer) + 1);
    return TRUE;
}

// Converts tenths of a millimetre to hundredths of an inch, rounding halves away from zero.
LONG units_MmToInch(LONG tenthMm, LONG* nextDigit) {
    // The 64-bit magnitude holds even the lowest LONG and leaves room for the factor 1000.
    const long long magnitude = std::llabs(static_cast<long long>(tenthMm));
    // Works in thousandths of an inch, then rounds by adding 5: 2100 gives 8267 + 5 = 8272, so the
    // result is 827.
    const long long t = magnitude * 1000 / 254 + 5;
    if (nextDigit) {
        *nextDigit = LONG(t % 10);
    }
    const LONG result = LONG(t / 10);
    return tenthMm < 0 ? -result : result;
}

// The reverse conversion, also rounded, so a round trip may shift the value: 2100 becomes 827,
// which comes back as 2101.
LONG units_InchToMm(LONG hundredthInch) {
    const long long magnitude = std::llabs(static_cast<long long>(hundredthInch));
    const LONG result = LONG((magnitude * 254 / 10 + 5) / 10);
    return hundredthInch < 0 ? -result : result;
}

// 827 splits into 8 and 27, or 8 and 2 with one decimal, which cuts off and does not round. For a
// negative value both parts carry the sign.
BOOL units_SplitHundredths(BOOL oneDecimal, LONG value, LONG* whole, LONG* fraction) {
    if (whole) {
        *whole = value / 100;
    }
    if (fraction) {
        *fraction = oneDecimal ? (value % 100) / 10 : value % 100;
    }
    return TRUE;
}

std::u16string ui_LoadWholeString(HMODULE module, UINT id) {
    // Length 0 asks for a pointer to the string in place (not terminated).
    const WCHAR* text = nullptr;
    const int chars = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&text), 0);
    // The copy relies on the returned length. A missing string comes back empty, so callers cannot
    // tell the two apart.
    return chars > 0 && text ? std::u16string(text, size_t(chars)) : std::u16string();
}

BOOL str_BeginsWith(LPCWSTR text, LPCWSTR prefix) {
    if (!text || !prefix) {
        return FALSE;
    }
    int k = 0;
    // Where text is shorter, its terminator differs from the prefix character and stops the loop.
    // An empty prefix matches any text.
    while (prefix[k] && text[k] == prefix[k]) {
        ++k;
    }
    return !prefix[k];
}

void str_AppendBounded(LPWSTR buffer, int capacity, LPCWSTR text) {
    if (!buffer || capacity <= 0) {
        return;
    }
    const int used = str_WLenMax(buffer, capacity);
    // No terminator lies within the capacity, so the last character is given up for one and
    // nothing is appended.
    if (used >= capacity) {
        buffer[capacity - 1] = 0;
        return;
    }
    if (text) {
        str_CopyN(buffer + used, text, capacity - used);
    }
}

BOOL os_GetCommonDocumentsPath(int kind, LPWSTR buffer, int capacity) {
    if (!buffer || capacity <= 0 || (kind != SHGFP_TYPE_CURRENT && kind != SHGFP_TYPE_DEFAULT)) {
        return FALSE;
    }
    // SHGetFolderPathW takes no buffer size, so it fills a full-sized local one and the caller's
    // may be smaller.
    WCHAR work[kFolderChars] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_DOCUMENTS, nullptr, DWORD(kind), work))) {
        return FALSE;
    }
    work[kFolderChars - 1] = 0;
    // A path that does not fit with its terminator fails instead of being cut, and the caller's
    // buffer stays untouched.
    if (lstrlenW(work) >= capacity) {
        return FALSE;
    }
    str_CopyN(buffer, work, capacity);
    return TRUE;
}

// Kind 0 gives the data folder itself, 1 to 3 one of its subfolders. The path is only composed; no
// folder is created.
BOOL os_GetUserDataFolder(int kind, LPWSTR buffer, int capacity) {
    if (!buffer || capacity <= 0 || kind < 0 || kind > 3) {
        return FALSE;
    }
    WCHAR work[kFolderChars] = {};
    if (!os_GetCommonDocumentsPath(SHGFP_TYPE_CURRENT, work, kFolderChars)) {
        // No trailing backslash, because AppendPart puts one before each part.
        str_CopyN(work, u"C:", kFolderChars);
    }
    if (!AppendString(work, kIdsDataFolder) ||
        (kind > 0 && !AppendString(work, kIdsDataSubfolder[kind - 1]))) {
        return FALSE;
    }
    if (lstrlenW(work) >= capacity) {
        return FALSE;
    }
    str_CopyN(buffer, work, capacity);
    return TRUE;
}

// A file that cannot be found gives FALSE, just like one that is too new.
BOOL file_IsOlderThan(LPCWSTR path, DWORD seconds) {
    if (!path) {
        return FALSE;
    }
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW(path, &found);
    if (find == INVALID_HANDLE_VALUE) {
        return FALSE;
    }
    FindClose(find);
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const unsigned long long written =
        (static_cast<unsigned long long>(found.ftLastWriteTime.dwHighDateTime) << 32) |
        found.ftLastWriteTime.dwLowDateTime;
    const unsigned long long current =
        (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    // A write time in the future would wrap in the unsigned subtraction and look extremely old.
    if (written > current) {
        return FALSE;
    }
    // File times count 100 ns steps, 10,000,000 to a second. The product needs 64 bits: 430
    // seconds already exceed 32. An age of exactly the limit counts as older.
    return current - written >= static_cast<unsigned long long>(seconds) * 10000000ull;
}

// A position other than -1 is used directly and number is ignored; with -1 the number counts from
// 1, so number 1 takes entry 0.
BOOL ui_ColorFromIndex(int number, COLORREF* color, int position) {
    // COLORREF keeps red in the lowest byte: 0x0033FF is red 255, green 51, blue 0.
    static constexpr COLORREF kColors[] = {0x0033FF, 0x3399FF, 0x00CCFF, 0x658963,
                                           0xCC6633, 0x93518D, 0x000000};
    if (position == -1) {
        if (number < 1 || number > 8) {
            return FALSE;
        }
        position = number - 1;
    }
    // Number 8 passes the test above but becomes position 7 and is refused here.
    if (position < 0 || position > 6) {
        return FALSE; // position 7: the user's own colour, none in the table
    }
    if (color) {
        *color = kColors[position];
    }
    return TRUE;
}

int ui_GetColorClass(DDDSET* set) {
    if (!set) {
        return -1;
    }
    const DWORD number = ddd_GetNumber(set->main, 5, 1, 0);
    if (number == 0) {
        return -1;
    }
    // Every non-zero number other than 2 falls into class 1.
    return number == 2 ? 2 : 1;
}

int ui_GetColorCapability(DDDSET* set) {
    const int colorClass = ui_GetColorClass(set);
    if (colorClass < 0) {
        return -1;
    }
    // Swaps the two classes: class 1 answers 2 and class 2 answers 1, while -1 for unknown is
    // passed on above.
    return colorClass == 1 ? 2 : 1;
}

BOOL uis_HasModelFlag(const DWORD caps[DDD_CAP_WORDS], DWORD id) {
    return ddd_TestCapability(caps, id);
}

BOOL ctl_IsSpecialValue(LONG value) {
    return value == -3;
}

DWORD ctl_PictureForValue(const void* control, const void* record, const void* extra,
                          const WORD* value) {
    static constexpr struct {
        WORD value;
        DWORD picture;
    } kPictures[] = {{258, 2425}, {514, 2379}, {771, 2380}, {1028, 2381}};
    // All four pointers must be set, although only value is read.
    if (!control || !record || !extra || !value) {
        return 0;
    }
    for (const auto& p : kPictures) {
        // Only an exact match counts: 514 gives picture 2379, while 513 is not listed and ends in
        // 0, no picture.
        if (p.value == *value) {
            return p.picture;
        }
    }
    return 0;
}
