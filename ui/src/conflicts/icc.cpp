// The header check of an ICC profile the user picks for colour matching:
// an RGB profile of a monitor or a scanner whose connection space is XYZ or
// Lab. The profile's 128-byte header and its tag count are read; the fields
// are big-endian.
#include <cstdio>
#include <cstring>

#include "ui/util/cnf.h"

LONG ui_CheckIccProfile(LPCSTR path) {
    if (!path || !path[0]) {
        return -1;
    }
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return -2;
    }
    BYTE header[132] = {};
    DWORD read = 0;
    const BOOL ok = ReadFile(file, header, sizeof header, &read, nullptr);
    const BOOL closed = CloseHandle(file);
    if (!ok || read < sizeof header) {
        return -3;
    }
    auto is = [&](int offset, const char* tag) {
        return std::memcmp(header + offset, tag, 4) == 0;
    };
    if (!is(36, "acsp")) {
        return -5;
    }
    if (!is(16, "RGB ")) {
        return -6;
    }
    if (!is(20, "XYZ ") && !is(20, "Lab ")) {
        return -7;
    }
    if (!is(12, "mntr") && !is(12, "scnr")) {
        return -6;
    }
    return closed ? 0 : -4;
}
