// User stamps written straight into the printer's stamp key, for tests that
// need a given number of them (the stamp rules count them).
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

} // namespace vast::testing
