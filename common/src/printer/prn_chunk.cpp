// Chunked blobs in the printer's data and the font substitution table.
#include <cstring>

#include "common/printer/prn_data.h"
#include "common/services/str.h"
#include "printer/prn_internal.h"
#include "vast/bytes.h"

namespace {

// Room for the longest blob name and the longest suffix ("Size"; chunk
// numbers have at most two digits).
constexpr int kNameChars = 40;

LPCWSTR BlobName(int kind) {
    switch (kind) {
    case PRNDATA_FONTSUBTABLE:
        return u"FontSubTable";
    case PRNDATA_SYSTTFONTLIST:
        return u"SysTTFontList";
    case PRNDATA_PRINTERDATA:
        return u"PrinterData";
    case PRNDATA_USERSETTINGINFO:
        return u"UserSettingInfo";
    case PRNDATA_PAPERMARGIN:
        return u"PaperMarginArray";
    default:
        return nullptr;
    }
}

DWORD ChunkCount(DWORD size) {
    return static_cast<DWORD>((static_cast<uint64_t>(size) + PRNDATA_CHUNK_SIZE - 1) /
                              PRNDATA_CHUNK_SIZE);
}

// "<prefix><suffix>"; FALSE when it does not fit.
bool ValueName(LPWSTR name, LPCWSTR prefix, LPCWSTR suffix) {
    int p = str_WLenMax(prefix, kNameChars);
    int s = str_WLenMax(suffix, kNameChars);
    if (p + s >= kNameChars) {
        return false;
    }
    str_CopyN(name, prefix, kNameChars);
    str_CopyN(name + p, suffix, kNameChars - p);
    return true;
}

// The size value's high bit names the generation of the chunks: clear, the
// chunks "<prefix>1".."<prefix>n"; set, the second generation
// "<prefix>.1".."<prefix>.n".
constexpr DWORD kSecondGeneration = 0x80000000u;

bool ChunkName(LPWSTR name, LPCWSTR prefix, DWORD n, bool second = false) {
    WCHAR number[12] = {};
    wsprintfW(number, second ? u".%u" : u"%u", n);
    return ValueName(name, prefix, number);
}

// The stored size value: a REG_DWORD value of exactly 4 bytes, with the
// generation bit.
bool ReadSizeValue(HANDLE printer, LPCWSTR sizeName, DWORD* value, DWORD* refusal) {
    BYTE bytes[4] = {};
    if (!prn_ReadDataExact(printer, sizeName, bytes, sizeof bytes, refusal)) {
        return false;
    }
    *value = vast::load_le32(bytes);
    return true;
}

// The stored size in bytes and the generation of its chunks. False when
// none is stored or the spooler refused the read (*refusal, when given, then
// its answer, else 0).
bool ReadSize(HANDLE printer, LPCWSTR sizeName, DWORD* size, bool* second = nullptr,
              DWORD* refusal = nullptr) {
    DWORD value = 0;
    if (!ReadSizeValue(printer, sizeName, &value, refusal)) {
        return false;
    }
    *size = value & ~kSecondGeneration;
    if (second) {
        *second = (value & kSecondGeneration) != 0;
    }
    return true;
}

// Reads the chunks of a blob of `size` bytes into dest; *read counts the
// bytes read. Each chunk must hold exactly the bytes its place calls for.
// On failure the last error is the spooler's refusal of a read, or
// ERROR_FILE_NOT_FOUND for a chunk that is missing or of another size.
bool ReadChunks(HANDLE printer, LPCWSTR prefix, bool second, BYTE* dest, DWORD size,
                DWORD* read) {
    *read = 0;
    SetLastError(ERROR_FILE_NOT_FOUND);
    DWORD n = ChunkCount(size);
    if (n > PRNDATA_MAX_CHUNKS) {
        return false;
    }
    WCHAR name[kNameChars] = {};
    for (DWORD i = 1; i <= n; ++i) {
        DWORD want = size - *read < PRNDATA_CHUNK_SIZE ? size - *read : PRNDATA_CHUNK_SIZE;
        DWORD refusal = 0;
        if (!ChunkName(name, prefix, i, second) ||
            !prn_ReadDataExact(printer, name, dest + *read, want, &refusal)) {
            SetLastError(refusal ? refusal : ERROR_FILE_NOT_FOUND);
            return false;
        }
        *read += want;
    }
    return true;
}

bool WriteSize(HANDLE printer, LPWSTR name, DWORD value) {
    BYTE bytes[4];
    vast::store_le32(bytes, value);
    return SetPrinterDataW(printer, name, REG_DWORD, bytes, sizeof bytes) == ERROR_SUCCESS;
}

// Writes the chunks of one generation, then the size value that makes them
// the stored blob.
bool WriteGeneration(HANDLE printer, const BYTE* bytes, DWORD size, LPCWSTR prefix,
                     LPWSTR sizeValue, bool second) {
    WCHAR name[kNameChars] = {};
    const DWORD n = ChunkCount(size);
    for (DWORD i = 0; i < n; ++i) {
        DWORD offset = i * PRNDATA_CHUNK_SIZE;
        DWORD length = size - offset < PRNDATA_CHUNK_SIZE ? size - offset : PRNDATA_CHUNK_SIZE;
        if (!ChunkName(name, prefix, i + 1, second) ||
            SetPrinterDataW(printer, name, REG_BINARY, const_cast<BYTE*>(bytes + offset), length) !=
                ERROR_SUCCESS) {
            return false;
        }
    }
    return WriteSize(printer, sizeValue, second ? size | kSecondGeneration : size);
}

} // namespace

bool prn_ReadDataExact(HANDLE printer, LPCWSTR name, void* buffer, DWORD size, DWORD* refusal) {
    DWORD type = 0;
    DWORD needed = 0;
    const DWORD answer = GetPrinterDataW(printer, const_cast<LPWSTR>(name), &type,
                                         static_cast<BYTE*>(buffer), size, &needed);
    if (refusal) {
        *refusal =
            answer == ERROR_SUCCESS || answer == ERROR_FILE_NOT_FOUND || answer == ERROR_MORE_DATA
                ? 0
                : answer;
    }
    return answer == ERROR_SUCCESS && needed == size;
}

BOOL prn_SetChunkedBlob(HANDLE printer, const void* data, DWORD size, LPCWSTR prefix,
                        LPCWSTR sizeName) {
    if (!prefix || !sizeName || !printer || !data || size == 0 ||
        ChunkCount(size) > PRNDATA_MAX_CHUNKS) {
        return FALSE;
    }
    WCHAR sizeValue[kNameChars] = {};
    if (!ValueName(sizeValue, sizeName, u"")) {
        return FALSE;
    }
    const auto* bytes = static_cast<const BYTE*>(data);
    DWORD stored = 0;
    bool second = false;
    DWORD refusal = 0;
    const bool found = ReadSize(printer, sizeValue, &stored, &second, &refusal);
    if (refusal) {
        // A blob may be stored: writing as though none were would write over
        // its chunks in place.
        return FALSE;
    }
    if (!found || stored == 0) {
        // Nothing stored to keep: the first generation's chunks, then the
        // size, so a failure part-way still leaves no blob.
        return WriteGeneration(printer, bytes, size, prefix, sizeValue, false) ? TRUE : FALSE;
    }
    // The stored blob stays readable until the size value, written last,
    // switches to the new chunks written under the other generation's names.
    if (!WriteGeneration(printer, bytes, size, prefix, sizeValue, !second)) {
        return FALSE;
    }
    if (!second) {
        // The new blob is stored. It goes on to the first generation's names,
        // which every reader knows, by the same safe order; should that fail,
        // the second generation holds it whole.
        WriteGeneration(printer, bytes, size, prefix, sizeValue, false);
    }
    return TRUE;
}

BOOL prn_SetChunkedData(HANDLE printer, const void* data, DWORD size, int kind,
                        DWORD /*reserved*/) {
    LPCWSTR prefix = BlobName(kind);
    WCHAR sizeName[kNameChars] = {};
    if (!prefix || !ValueName(sizeName, prefix, u"Size")) {
        return FALSE;
    }
    return prn_SetChunkedBlob(printer, data, size, prefix, sizeName);
}

BOOL prn_DeleteChunkedData(HANDLE printer, int kind) {
    LPCWSTR prefix = BlobName(kind);
    WCHAR sizeName[kNameChars] = {};
    WCHAR name[kNameChars] = {};
    if (!prefix || !printer || !ValueName(sizeName, prefix, u"Size")) {
        return FALSE;
    }
    DWORD stored = 0;
    bool second = false;
    DWORD refusal = 0;
    if (!ReadSize(printer, sizeName, &stored, &second, &refusal)) {
        return refusal ? FALSE : TRUE; // nothing stored, or the read refused
    }
    // A size of 0 is what a first write that failed part-way leaves: no
    // blob, only its size value, which goes like any other.
    const DWORD n = ChunkCount(stored);
    if (n > PRNDATA_MAX_CHUNKS) {
        return FALSE;
    }
    for (DWORD i = 1; i <= n; ++i) {
        if (!ChunkName(name, prefix, i, second) ||
            DeletePrinterDataW(printer, name) != ERROR_SUCCESS) {
            return FALSE;
        }
    }
    return DeletePrinterDataW(printer, sizeName) == ERROR_SUCCESS ? TRUE : FALSE;
}

BOOL prn_GetChunkedData(HANDLE printer, int kind, void* buffer, DWORD* size) {
    if (!size) {
        return FALSE;
    }
    DWORD room = *size;
    *size = 0;
    LPCWSTR prefix = BlobName(kind);
    WCHAR sizeName[kNameChars] = {};
    DWORD stored = 0;
    bool second = false;
    DWORD refusal = 0;
    if (!prefix || !printer || !ValueName(sizeName, prefix, u"Size") ||
        !ReadSize(printer, sizeName, &stored, &second, &refusal) || stored == 0 ||
        ChunkCount(stored) > PRNDATA_MAX_CHUNKS) {
        SetLastError(refusal ? refusal : ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    if (!buffer) {
        *size = stored;
        return TRUE;
    }
    if (room < stored) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    return ReadChunks(printer, prefix, second, static_cast<BYTE*>(buffer), stored, size) ? TRUE
                                                                                          : FALSE;
}

BOOL prn_GetChunkedBlob(HANDLE printer, void** blob, DWORD* size, LPCWSTR prefix,
                        LPCWSTR sizeName) {
    if (!blob || !size) {
        return FALSE;
    }
    *blob = nullptr;
    *size = 0;
    DWORD stored = 0;
    bool second = false;
    if (!printer || !prefix || !sizeName || !ReadSize(printer, sizeName, &stored, &second) ||
        ChunkCount(stored) > PRNDATA_MAX_CHUNKS) {
        return FALSE;
    }
    auto* buffer = static_cast<BYTE*>(GlobalAlloc(GPTR, stored ? stored : 1));
    if (!buffer) {
        return FALSE;
    }
    DWORD read = 0;
    if (!ReadChunks(printer, prefix, second, buffer, stored, &read)) {
        GlobalFree(buffer);
        return FALSE;
    }
    *blob = buffer;
    *size = stored;
    return TRUE;
}

BOOL prn_GetFaxSendList(HANDLE printer, void** list, DWORD* size) {
    if (!printer || !list || !size) {
        return FALSE;
    }
    return prn_GetChunkedBlob(printer, list, size, u"FaxSendList", u"FaxSendListSize");
}

LPWSTR prn_GetFontSubTable(HANDLE printer) {
    DWORD size = 0;
    if (prn_GetChunkedData(printer, PRNDATA_FONTSUBTABLE, nullptr, &size)) {
        // Two zero characters beyond the stored bytes end the table even when
        // the stored one lacks its end.
        auto* table = static_cast<BYTE*>(GlobalAlloc(GPTR, size + 2 * sizeof(WCHAR) + 1));
        if (table && prn_GetChunkedData(printer, PRNDATA_FONTSUBTABLE, table, &size)) {
            return reinterpret_cast<LPWSTR>(table);
        }
        if (table) {
            GlobalFree(table);
        }
    }
    DDDSET* set = ddd_Open(printer);
    if (!set) {
        return nullptr;
    }
    LPWSTR table = ddd_BuildFontSubTable(set);
    ddd_Close(set);
    return table;
}

LPWSTR ddd_BuildFontSubTable(DDDSET* set) {
    if (!set) {
        return nullptr;
    }
    constexpr DWORD kFirst = 1279;
    constexpr DWORD kStep = 1280;
    DWORD capacity = kFirst;
    DWORD used = 0;
    auto* table = static_cast<BYTE*>(GlobalAlloc(GPTR, capacity));
    if (!table) {
        return nullptr;
    }
    auto fail = [&table]() -> LPWSTR {
        GlobalFree(table);
        return nullptr;
    };
    for (WORD n = 1;; ++n) {
        DDDREC* rec = nullptr;
        int err = ddd_GetRecordByIndex(DDD_READ_SHORT, set->main, set->chained, DDDREC_TYPE_FONT, n,
                                       &rec);
        if (err == DDD_ERR_NOTFOUND) {
            break; // past the last record: the zero-filled end is the terminator
        }
        if (err != DDD_OK) {
            return fail();
        }
        LPCWSTR name = ddd_GetRecordName(rec);
        DWORD nameBytes = (str_WLenMax(name, 0x7FFFFFFF) + 1) * sizeof(WCHAR);
        for (WORD a = 1;; ++a) {
            LPCWSTR alias = nullptr;
            err = ddd_GetFontAlias(rec, a, &alias);
            if (err == DDD_ERR_NOTFOUND) {
                break;
            }
            if (err != DDD_OK) {
                ddd_FreeRecord(reinterpret_cast<void**>(&rec), -1);
                return fail();
            }
            DWORD aliasBytes = (str_WLenMax(alias, 0x7FFFFFFF) + 1) * sizeof(WCHAR);
            DWORD need = used + aliasBytes + nameBytes;
            if (need > capacity - 2) {
                // A pair longer than one step gets as many steps as it needs.
                DWORD grown = capacity + kStep;
                while (need > grown - 2) {
                    grown += kStep;
                }
                auto* bigger = static_cast<BYTE*>(GlobalAlloc(GPTR, grown));
                if (!bigger) {
                    ddd_FreeRecord(reinterpret_cast<void**>(&rec), -1);
                    return fail();
                }
                std::memcpy(bigger, table, used);
                GlobalFree(table);
                table = bigger;
                capacity = grown;
            }
            if (aliasBytes > sizeof(WCHAR)) {
                std::memcpy(table + used, alias, aliasBytes - sizeof(WCHAR));
            }
            used += aliasBytes;
            if (nameBytes > sizeof(WCHAR)) {
                std::memcpy(table + used, name, nameBytes - sizeof(WCHAR));
            }
            used += nameBytes;
        }
        ddd_FreeRecord(reinterpret_cast<void**>(&rec), -1);
    }
    return reinterpret_cast<LPWSTR>(table);
}
