// The printer id: made from the time and the printer's name, stored once in
// the printer's data.
#include "common/printer/prnid.h"

#include "common/io/prn.h"
#include "printer/prn_internal.h"
#include "vast/bytes.h"

namespace {

constexpr WCHAR kValueName[] = u"PRNID";

// Seconds since 1970 of the system clock, cut to 32 bits.
DWORD UnixTime() {
    FILETIME ft = {};
    GetSystemTimeAsFileTime(&ft);
    ULONGLONG ticks = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    constexpr ULONGLONG kEpoch = 116444736000000000ull; // 1970-01-01 in 100 ns since 1601
    return static_cast<DWORD>(ticks < kEpoch ? 0 : (ticks - kEpoch) / 10000000ull);
}

} // namespace

BOOL prnid_Create(HANDLE printer, BYTE id[PRNID_SIZE]) {
    if (!id) {
        return FALSE;
    }
    auto* info = static_cast<PRINTER_INFO_1W*>(prn_GetPrinterInfo(printer, 1));
    if (!info || !info->pName) {
        if (info) {
            GlobalFree(info);
        }
        return FALSE;
    }
    // Each call has its own context: the interface library runs on many
    // threads at once.
    MD5CTX context;
    md5_Init(&context);
    BYTE time[4];
    vast::store_le32(time, UnixTime());
    md5_Update(&context, time, sizeof time);
    for (LPCWSTR p = info->pName; *p; ++p) {
        BYTE unit[2];
        vast::store_le16(unit, *p);
        md5_Update(&context, unit, sizeof unit);
    }
    md5_Final(&context, id);
    GlobalFree(info);
    return TRUE;
}

BOOL prnid_Get(HANDLE printer, BYTE id[PRNID_SIZE]) {
    if (!printer || !id) {
        return FALSE;
    }
    BYTE stored[PRNID_SIZE] = {};
    DWORD refusal = 0;
    if (!prn_ReadDataExact(printer, kValueName, stored, sizeof stored, &refusal)) {
        SetLastError(refusal ? refusal : ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    for (int i = 0; i < PRNID_SIZE; ++i) {
        id[i] = stored[i];
    }
    return TRUE;
}

BOOL prnid_Store(HANDLE printer, const BYTE id[PRNID_SIZE]) {
    if (!printer || !id) {
        return FALSE;
    }
    DWORD type = 0;
    DWORD needed = 0;
    const DWORD answer =
        GetPrinterDataW(printer, const_cast<LPWSTR>(kValueName), &type, nullptr, 0, &needed);
    if (answer == ERROR_MORE_DATA) {
        return TRUE; // never replaced
    }
    if (answer != ERROR_FILE_NOT_FOUND && answer != ERROR_SUCCESS) {
        return FALSE; // an id may be stored: the read was refused
    }
    return SetPrinterDataW(printer, const_cast<LPWSTR>(kValueName), REG_BINARY,
                           const_cast<BYTE*>(id), PRNID_SIZE) == ERROR_SUCCESS;
}

BOOL prnid_Obtain(HANDLE printer, BYTE id[PRNID_SIZE]) {
    if (prnid_Get(printer, id)) {
        return TRUE;
    }
    if (!prnid_Create(printer, id) || !prnid_Store(printer, id)) {
        return FALSE;
    }
    // Another caller may have stored its id meanwhile: the stored one counts.
    BYTE stored[PRNID_SIZE];
    if (prnid_Get(printer, stored)) {
        for (int i = 0; i < PRNID_SIZE; ++i) {
            id[i] = stored[i];
        }
    }
    return TRUE;
}
