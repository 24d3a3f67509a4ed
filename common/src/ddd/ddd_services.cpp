/*
 * Answers questions about a printer from its data files: the device class, the capability bits and
 * the path of a driver module named there. The numbers come from fixed tables of a file that is
 * already open, and the path joins a file name from the data with the folder of the installed
 * driver. Null arguments give 0, FALSE or null, not an error code.
 */
#include "common/ddd/ddd_services.h"

#include <cstring>

#include "common/io/prn.h"
#include "common/services/str.h"

namespace {

constexpr WORD kTableDevice = 23;
constexpr WORD kTableCapabilities = 26;
constexpr WORD kTableMoreCapabilities = 39;
constexpr DWORD kFormatWithMoreCapabilities = 5632;

} // namespace

WORD ddd_GetDeviceClass(DDDFILE* file) {
    if (!file) {
        return 0;
    }
    // The table holds one byte: the device class 0 to 3.
    BYTE value = 0xFF;
    if (ddd_ReadElement(file, kTableDevice, 1, 0, &value) != DDD_OK || value > 3) {
        return 0;
    }
    // Shifted by one so that 0 stays free for failure: a stored 2 comes back as 3.
    return static_cast<WORD>(value + 1);
}

BOOL ddd_GetCapabilities(DDDFILE* file, DWORD words[DDD_CAP_WORDS]) {
    if (!file || !words) {
        return FALSE;
    }
    words[0] = ddd_GetNumber(file, kTableCapabilities, 4, 0);
    words[1] = 0;
    words[2] = 0;
    if (file->formatVersion >= kFormatWithMoreCapabilities) {
        WORD count = ddd_GetTableCount(file, kTableMoreCapabilities);
        // Entries the table lacks leave their words at 0, so their bits test as not set.
        for (WORD i = 0; i < 2 && i < count; ++i) {
            words[1 + i] = ddd_GetNumber(file, kTableMoreCapabilities, 4, i);
        }
    }
    return TRUE;
}

BOOL ddd_TestCapability(const DWORD words[DDD_CAP_WORDS], DWORD test) {
    if (!words) {
        return FALSE;
    }
    // Values from 0xFFFF0000 up are bit numbers across all words, lower ones are masks for the
    // first word. 0xFFFF0025 is bit 37, so bit 5 of words[1]. With a mask, one common bit is
    // enough.
    if (test >= 0xFFFF0000u) {
        DWORD bit = test - 0xFFFF0000u;
        if (bit >= 32 * DDD_CAP_WORDS) {
            return FALSE;
        }
        return (words[bit / 32] >> (bit % 32)) & 1u ? TRUE : FALSE;
    }
    return (words[0] & test) != 0;
}

BOOL ddd_HasCapability(DDDSET* set, DWORD test) {
    if (!set || !set->main) {
        return FALSE;
    }
    DWORD words[DDD_CAP_WORDS] = {};
    return ddd_GetCapabilities(set->main, words) && ddd_TestCapability(words, test);
}

LPWSTR ddd_GetDLLNameFromFile(HANDLE printer, DDDFILE* file, WORD entry) {
    if (!printer || !file) {
        return nullptr;
    }
    LPWSTR name = nullptr;
    if (ddd_GetFileName(file, entry, &name) != DDD_OK || !name || !name[0]) {
        GlobalFree(name);
        return nullptr;
    }
    LPWSTR result = nullptr;
    LPWSTR directory = prn_GetDriverDirectory(printer);
    if (directory) {
        int d = str_WLenMax(directory, 0x7FFFFFFF);
        int n = str_WLenMax(name, 0x7FFFFFFF);
        // The directory already ends with its separator, so the two parts join directly; the extra
        // zeroed character ends the string.
        result = static_cast<LPWSTR>(
            GlobalAlloc(GPTR, (static_cast<SIZE_T>(d) + n + 1) * sizeof(WCHAR)));
        if (result) {
            std::memcpy(result, directory, static_cast<size_t>(d) * sizeof(WCHAR));
            std::memcpy(result + d, name, static_cast<size_t>(n) * sizeof(WCHAR));
        }
        GlobalFree(directory);
    }
    GlobalFree(name);
    return result;
}

LPWSTR ddd_GetDLLName(HANDLE printer, WORD entry) {
    if (!printer) {
        return nullptr;
    }
    LPWSTR dataPath = ddd_GetDataFilePath(printer);
    if (!dataPath) {
        return nullptr;
    }
    LPWSTR result = nullptr;
    DDDFILE main{};
    DDDFILE chained{};
    if (ddd_OpenFiles(dataPath, &main, &chained) == DDD_OK) {
        result = ddd_GetDLLNameFromFile(printer, &main, entry);
        ddd_CloseFile(&chained);
        ddd_CloseFile(&main);
    }
    GlobalFree(dataPath);
    return result;
}
