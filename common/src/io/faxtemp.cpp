// The temporary-file records shared by the interface and graphics libraries.
#include "common/io/faxtemp.h"

#include "common/io/file.h"
#include "common/services/str.h"
#include "vast/bytes.h"

namespace {

constexpr const WCHAR* kTempPrefixes[] = {u"QKP", u"QKF"};
// The interface library's fixed names of old, for when no temporary name
// could be made; a job that names one still gets it deleted.
constexpr const WCHAR* kFixedTempNames[] = {u"c:\\qkfot.tmp", u"c:\\qkfdp.tmp"};

} // namespace

// A name shorter than the prefix fails at its terminator, so nothing is read past its end.
BOOL fax_IsInfoValueName(LPCWSTR name) {
    if (!name) {
        return FALSE;
    }
    const WCHAR* prefix = FAXTEMP_VALUE_PREFIX;
    for (; *prefix; ++prefix, ++name) {
        if (*name != *prefix) {
            return FALSE;
        }
    }
    return TRUE;
}

BOOL fax_PackTempRecord(LPCWSTR path, DWORD window, DWORD instance, BYTE* out) {
    if (!path || !out) {
        return FALSE;
    }
    const int n = lstrlenW(path);
    // The path must leave room for a terminator; too long a path is refused, not cut.
    if (n == 0 || n >= FAXTEMP_PATH_CHARS) {
        return FALSE;
    }
    for (int i = 0; i < FAXTEMP_PATH_CHARS; ++i) {
        // Unused slots are written as zeros, so no old bytes of the caller's buffer remain in the
        // record.
        vast::store_le16(out + 2 * i, i < n ? WORD(path[i]) : WORD(0));
    }
    vast::store_le32(out + FAXTEMP_WINDOW, window);
    vast::store_le32(out + FAXTEMP_INSTANCE, instance);
    return TRUE;
}

BOOL fax_UnpackTempRecord(const BYTE* data, DWORD size, FAXTEMPREC* record) {
    if (!data || !record || size != FAXTEMP_RECORD_SIZE) {
        return FALSE;
    }
    for (int i = 0; i < FAXTEMP_PATH_CHARS; ++i) {
        record->path[i] = vast::load_le16(data + 2 * i);
    }
    // One slot beyond the packed characters, so the path ends even if the data holds no
    // terminator.
    record->path[FAXTEMP_PATH_CHARS] = 0;
    record->window = vast::load_le32(data + FAXTEMP_WINDOW);
    record->instance = vast::load_le32(data + FAXTEMP_INSTANCE);
    // An empty path makes the record invalid, although its fields have been filled by now.
    return record->path[0] != 0;
}

// Generated names must fit pattern and folder, while the fixed ones must match as a whole path,
// without regard to case.
BOOL fax_IsOwnTempFile(LPCWSTR path) {
    if (!path || !path[0]) {
        return FALSE;
    }
    for (const WCHAR* prefix : kTempPrefixes) {
        if (tmp_IsTempName(path, prefix)) {
            return TRUE;
        }
    }
    for (const WCHAR* fixed : kFixedTempNames) {
        if (lstrcmpiW(path, fixed) == 0) {
            return TRUE;
        }
    }
    return FALSE;
}
