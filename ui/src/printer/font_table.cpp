// The font substitution table in the printer's data.
#include <cstring>

#include "common/printer/prn_data.h"
#include "ui/printer/printer.h"

// Reads, writes and, when none can be read, builds the printer's font substitution table, which is
// kept as chunked data. The size comes from walking the strings to the empty one: "A", "B" and the
// end take 2 + 2 + 1 characters, so 10 bytes. A null table has size 0, which the writer refuses.
DWORD prn_FontSubTableSize(LPCWSTR table) {
    if (!table) {
        return 0;
    }
    DWORD chars = 0;
    // Pairs of strings until an empty one.
    while (table[chars]) {
        chars += DWORD(lstrlenW(table + chars)) + 1;
    }
    return (chars + 1) * sizeof(WCHAR);
}

LPWSTR prn_ReadFontSubTable(HANDLE printer) {
    DWORD size = 0;
    if (!prn_GetChunkedData(printer, PRNDATA_FONTSUBTABLE, nullptr, &size)) {
        return nullptr;
    }
    // The five spare zero bytes end the list even if the stored data lacks its terminators; the
    // odd one keeps two whole zero characters when the size is odd.
    auto* table = static_cast<BYTE*>(GlobalAlloc(GPTR, size + 2 * sizeof(WCHAR) + 1));
    if (!table) {
        return nullptr;
    }
    if (!prn_GetChunkedData(printer, PRNDATA_FONTSUBTABLE, table, &size)) {
        GlobalFree(table);
        return nullptr;
    }
    return reinterpret_cast<LPWSTR>(table);
}

BOOL prn_WriteFontSubTable(HANDLE printer, LPCWSTR table) {
    const DWORD size = prn_FontSubTableSize(table);
    return size ? prn_SetChunkedData(printer, table, size, PRNDATA_FONTSUBTABLE, 0) : FALSE;
}

BOOL prn_EnsureFontSubTable(HANDLE printer, void* /*unused*/, DDDSET* set) {
    if (LPWSTR stored = prn_ReadFontSubTable(printer)) {
        GlobalFree(stored);
        return TRUE;
    }
    LPWSTR table = ddd_BuildFontSubTable(set);
    if (!table) {
        return FALSE;
    }
    const BOOL written = prn_WriteFontSubTable(printer, table);
    GlobalFree(table);
    return written;
}
