// User stamps written straight into the printer's stamp key, for tests that
// need a given number of them (the stamp rules count them), and the key's
// count and clearing.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/printer/stamp.h"
#include "vast/bytes.h"
#include "win32.h"

namespace vast::testing {

// Stamps named "Stamp <i>" for i from first up to the last slot.
inline void FillUserStamps(HANDLE printer, DDDSET* set, int first) {
    HKEY key = nullptr;
    ASSERT_EQ(stamp_OpenKey(&key, printer, set), STAMP_OK);
    for (int i = first; i < STAMP_MAX_COUNT; ++i) {
        STAMPREC r = {};
        std::u16string name = u"Stamp " + vast::Utf8ToUtf16(std::to_string(i));
        name.copy(r.name, STAMP_NAME_CHARS - 1);
        RegSetValueExW(key, r.name, 0, REG_BINARY, reinterpret_cast<BYTE*>(&r), sizeof r);
    }
    RegCloseKey(key);
}

// The number of stamps stored (the walk's own count).
inline WORD StampCount(HANDLE printer, DDDSET* set) {
    WORD n = 0;
    EXPECT_EQ(stamp_Count(printer, &n, set), STAMP_OK);
    return n;
}

// Removes every value of the stamp key (made with its built-ins first).
inline void ClearStampKey(HANDLE printer, DDDSET* set) {
    constexpr DWORD kNameChars = 66;
    HKEY key = nullptr;
    ASSERT_EQ(stamp_OpenKey(&key, printer, set), STAMP_OK);
    WCHAR name[kNameChars];
    for (DWORD n = kNameChars;
         RegEnumValueW(key, 0, name, &n, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
         n = kNameChars) {
        ASSERT_EQ(RegDeleteValueW(key, name), ERROR_SUCCESS);
    }
    RegCloseKey(key);
}

} // namespace vast::testing
