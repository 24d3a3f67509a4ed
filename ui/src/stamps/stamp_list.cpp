// The stamp lists. The walk of the stamp key (stamp_Walk) passes over a
// value that is not an 832-byte binary record and bounds the name taken
// from a record by its field, so a damaged or foreign value can neither
// overrun the record nor leave a name without its end.
#include "ui/stamps/stamps.h"

#include <cstring>

namespace {

// Appends a name to the list when it fits (room in bytes); the needed size
// grows whether or not.
void AddName(LPWSTR buffer, DWORD room, DWORD* needed, LPCWSTR name, DWORD length) {
    const DWORD bytes = (length + 1) * sizeof(WCHAR);
    if (buffer && *needed + bytes <= room) {
        std::memcpy(reinterpret_cast<BYTE*>(buffer) + *needed, name, length * sizeof(WCHAR));
        buffer[(*needed + bytes) / sizeof(WCHAR) - 1] = 0;
    }
    *needed += bytes;
}

// Closes the list with its empty string: STAMP_OK when it fits.
WORD Finish(LPWSTR buffer, DWORD room, DWORD* needed) {
    const DWORD end = *needed;
    *needed += sizeof(WCHAR);
    if (!buffer || *needed > room) {
        return STAMP_BUFFER_SMALL;
    }
    buffer[end / sizeof(WCHAR)] = 0;
    return STAMP_OK;
}

DWORD NameLength(const STAMPREC& record) {
    DWORD n = 0;
    while (n < STAMP_NAME_CHARS - 1 && record.name[n]) {
        ++n;
    }
    return n;
}

} // namespace

WORD stamp_ListBuiltinNames(LPWSTR buffer, DWORD* count, DWORD* size) {
    if (!count || !size) {
        return STAMP_FAILED;
    }
    const DWORD room = *size;
    DWORD needed = 0;
    for (int row = 0; row < STAMP_BUILTIN_COUNT; ++row) {
        STAMPREC record{};
        stamp_LoadBuiltin(&record, row);
        AddName(buffer, room, &needed, record.name, NameLength(record));
    }
    const WORD result = Finish(buffer, room, &needed);
    *size = needed;
    if (!buffer) {
        return STAMP_OK;
    }
    if (result == STAMP_OK) {
        *count = STAMP_BUILTIN_COUNT;
    }
    return result;
}

WORD stamp_EnumUserStamps(HANDLE printer, LPWSTR buffer, DWORD* count, DWORD* size, DDDSET* set) {
    if (!count || !size) {
        return STAMP_FAILED;
    }
    HKEY key = nullptr;
    if (stamp_OpenKey(&key, printer, set) != STAMP_OK) {
        return stamp_ListBuiltinNames(buffer, count, size);
    }
    const DWORD room = *size;
    DWORD needed = 0;
    WORD found = 0;
    WORD result = stamp_Walk(key, &found, [&](LPCWSTR, const STAMPREC& record) {
        AddName(buffer, room, &needed, record.name, NameLength(record));
        return found < STAMP_MAX_COUNT;
    });
    RegCloseKey(key);
    if (result == STAMP_OK) {
        result = Finish(buffer, room, &needed);
    }
    *size = needed;
    *count = found;
    return result;
}
