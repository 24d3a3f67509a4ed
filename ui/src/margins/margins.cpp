// The paper margins store and the paper-source table.
#include "ui/margins/margins.h"

#include <cstring>

#include "common/printer/prn_data.h"
#include "common/printer/stamp.h"
#include "common/printer/usr.h"
#include "common/services/str.h"
#include "vast/bytes.h"

namespace {

// The values start at byte 4, after the two bytes of paper code and the two zero bytes that
// StoreEntry writes. They stay in stored order here; margin_Convert turns them into the shown
// order.
void LoadEntry(const BYTE* entry, MARGINREC* stored) {
    for (int i = 0; i < 4; ++i) {
        stored->value[i] = LONG(vast::load_le32(entry + 4 + 4 * i));
    }
}

// Bytes 2 and 3 are zeroed because margin_PutInArray also writes over entries already in use. The
// four values take bytes 4 to 19, least significant byte first.
void StoreEntry(BYTE* entry, WORD paper, const MARGINREC* stored) {
    vast::store_le16(entry, paper);
    vast::store_le16(entry + 2, 0);
    for (int i = 0; i < 4; ++i) {
        vast::store_le32(entry + 4 + 4 * i, DWORD(stored->value[i]));
    }
}

// The registry value is named by the paper code in decimal, so code 256 gives "256". A WORD has at
// most five digits, which the 12 characters in WithUserValue hold with the terminator.
void ValueName(LPWSTR name, WORD paper) {
    wsprintfW(name, u"%u", unsigned(paper));
}

// Opens the user's key and hands the access the key and the paper's value
// name; the key is closed after it.
template <typename Access>
int WithUserValue(HANDLE printer, DDDSET* set, LPCWSTR base, WORD paper, Access access) {
    // When the key can't be opened, the access is not run and the code of margin_OpenUserKey goes
    // back to the caller.
    HKEY key = nullptr;
    const int opened = margin_OpenUserKey(printer, set, base, &key, nullptr);
    if (opened != MARGIN_OK) {
        return opened;
    }
    WCHAR name[12] = {};
    ValueName(name, paper);
    const int result = access(key, name);
    RegCloseKey(key);
    return result;
}

bool OpenExisting(LPCWSTR path, HKEY* key) {
    return RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ | KEY_WRITE, key) == ERROR_SUCCESS;
}

// The first column is the source code and the second the id that tray_LookupSourceByItem matches.
// Both lookups scan the rows, so their order is free. The ids can't be computed from the row
// number: they rise by one per row up to the fifteenth, but the last row jumps from 6159 to 6220
// in its first id.
constexpr WORD kSources[16][6] = {
    {1, 6145, 6160, 6175, 6190, 6205},   {3, 6146, 6161, 6176, 6191, 6206},
    {2, 6147, 6162, 6177, 6192, 6207},   {257, 6148, 6163, 6178, 6193, 6208},
    {261, 6149, 6164, 6179, 6194, 6209}, {262, 6150, 6165, 6180, 6195, 6210},
    {11, 6151, 6166, 6181, 6196, 6211},  {265, 6152, 6167, 6182, 6197, 6212},
    {266, 6153, 6168, 6183, 6198, 6213}, {267, 6154, 6169, 6184, 6199, 6214},
    {268, 6155, 6170, 6185, 6200, 6215}, {269, 6156, 6171, 6186, 6201, 6216},
    {270, 6157, 6172, 6187, 6202, 6217}, {272, 6158, 6173, 6188, 6203, 6218},
    {271, 6159, 6174, 6189, 6204, 6219}, {273, 6220, 6235, 6250, 6265, 6280},
};

} // namespace

// Margins are kept independent of the orientation: both orientations map onto one stored order,
// which in portrait is top, bottom, left, right. An orientation other than 1 or 2 is refused with
// both records untouched.
int margin_Convert(int direction, WORD orientation, MARGINREC* stored, MARGINREC* shown) {
    if (!stored || !shown || (direction != MARGIN_TO_STORED && direction != MARGIN_TO_SHOWN)) {
        return MARGIN_BAD_ARG;
    }
    // Index maps: stored[i] = shown[map[i]] and back.
    static constexpr int kPortrait[4] = {0, 1, 3, 2};
    // Shown {10, 20, 30, 40} is stored as {30, 40, 10, 20} in landscape and as {10, 20, 40, 30} in
    // portrait. Each map is its own inverse, so converting there and back gives the same values.
    static constexpr int kLandscape[4] = {2, 3, 0, 1};
    const int* map = orientation == 1 ? kPortrait : orientation == 2 ? kLandscape : nullptr;
    if (!map) {
        return MARGIN_BAD_ARG;
    }
    // The result is built apart and copied at the end, so no value is overwritten before it has
    // been read, even if both pointers name one record.
    MARGINREC out{};
    for (int i = 0; i < 4; ++i) {
        if (direction == MARGIN_TO_STORED) {
            out.value[i] = shown->value[map[i]];
        } else {
            out.value[map[i]] = stored->value[i];
        }
    }
    *(direction == MARGIN_TO_STORED ? stored : shown) = out;
    return MARGIN_OK;
}

// Null means that memory ran out. A printer without stored margins gives an empty array with null
// entries, which the find and put functions accept. The caller releases the result with
// margin_FreeArray.
MARGINARRAY* margin_LoadArray(HANDLE printer) {
    auto* array = static_cast<MARGINARRAY*>(GlobalAlloc(GPTR, sizeof(MARGINARRAY)));
    if (!array) {
        return nullptr;
    }
    DWORD size = 0;
    // The call without a buffer asks for the size needed; the second call fetches the data.
    if (!prn_GetChunkedData(printer, PRNDATA_PAPERMARGIN, nullptr, &size) || size == 0) {
        return array;
    }
    auto* entries = static_cast<BYTE*>(GlobalAlloc(GPTR, size));
    if (!entries) {
        GlobalFree(array);
        return nullptr;
    }
    if (!prn_GetChunkedData(printer, PRNDATA_PAPERMARGIN, entries, &size)) {
        GlobalFree(entries);
        return array;
    }
    // Bytes after the last whole entry are dropped: with 20-byte entries, 50 bytes give a count of
    // 2 and a size of 40.
    array->count = size / MARGIN_ENTRY_SIZE;
    array->size = array->count * MARGIN_ENTRY_SIZE;
    array->entries = entries;
    return array;
}

// An empty array is refused, so clearing the printer's margins goes through margin_ResetAll
// instead.
int margin_SaveArray(HANDLE printer, const MARGINARRAY* array) {
    if (!array || !array->entries || array->count == 0) {
        return MARGIN_BAD_ARG;
    }
    return prn_SetChunkedData(printer, array->entries, array->count * MARGIN_ENTRY_SIZE,
                              PRNDATA_PAPERMARGIN, 0)
               ? MARGIN_OK
               : MARGIN_WRITE;
}

int margin_FreeArray(MARGINARRAY* array) {
    if (!array) {
        return MARGIN_NOT_FOUND;
    }
    GlobalFree(array->entries);
    GlobalFree(array);
    return MARGIN_OK;
}

// The first entry for a paper wins, the same one margin_PutInArray overwrites. A null or empty
// array counts as a miss, which lets margin_Get go on to the defaults.
int margin_FindInArray(const MARGINARRAY* array, WORD paper, MARGINREC* stored) {
    if (!array || !array->entries || !stored) {
        return MARGIN_NOT_FOUND;
    }
    for (DWORD i = 0; i < array->count; ++i) {
        const BYTE* entry = array->entries + i * MARGIN_ENTRY_SIZE;
        if (vast::load_le16(entry) == paper) {
            LoadEntry(entry, stored);
            return MARGIN_OK;
        }
    }
    return MARGIN_NOT_FOUND;
}

// This changes the array in memory; margin_SaveArray has to follow for the printer to keep it.
int margin_PutInArray(MARGINARRAY* array, WORD paper, const MARGINREC* stored) {
    if (!array || !stored) {
        return MARGIN_NOT_FOUND;
    }
    for (DWORD i = 0; array->entries && i < array->count; ++i) {
        BYTE* entry = array->entries + i * MARGIN_ENTRY_SIZE;
        if (vast::load_le16(entry) == paper) {
            StoreEntry(entry, paper, stored);
            return MARGIN_OK;
        }
    }
    const DWORD size = (array->count + 1) * MARGIN_ENTRY_SIZE;
    // The larger block is allocated before the old one is released, so a failure leaves the array
    // as it was.
    auto* grown = static_cast<BYTE*>(GlobalAlloc(GPTR, size));
    if (!grown) {
        return MARGIN_NOT_FOUND;
    }
    if (array->entries) {
        std::memcpy(grown, array->entries, array->count * MARGIN_ENTRY_SIZE);
        GlobalFree(array->entries);
    }
    StoreEntry(grown + array->count * MARGIN_ENTRY_SIZE, paper, stored);
    array->entries = grown;
    array->count += 1;
    array->size = size;
    return MARGIN_OK;
}

// Unlike margin_Get, this reports a paper without an entry and does not fall back to the defaults.
int margin_GetFromArray(WORD paper, MARGINREC* shown, const MARGINARRAY* array,
                        WORD orientation) {
    MARGINREC stored{};
    const int found = margin_FindInArray(array, paper, &stored);
    if (found != MARGIN_OK) {
        return found;
    }
    return margin_Convert(MARGIN_TO_SHOWN, orientation, &stored, shown);
}

int margin_SetInArray(WORD paper, const MARGINREC* shown, MARGINARRAY* array, WORD orientation) {
    if (!shown) {
        return MARGIN_BAD_ARG;
    }
    MARGINREC stored{};
    MARGINREC copy = *shown;
    const int converted = margin_Convert(MARGIN_TO_STORED, orientation, &stored, &copy);
    if (converted != MARGIN_OK) {
        return converted;
    }
    return margin_PutInArray(array, paper, &stored);
}

int margin_GetDefault(MARGINREC* record) {
    if (!record) {
        return MARGIN_BAD_ARG;
    }
    for (LONG& v : record->value) {
        v = MARGIN_DEFAULT;
    }
    return MARGIN_OK;
}

// The four defaults are equal, so the conversion moves nothing visible; it does reject a null
// record or an unknown orientation.
int margin_GetDefaultIn(MARGINREC* shown, WORD orientation) {
    MARGINREC stored{};
    margin_GetDefault(&stored);
    return margin_Convert(MARGIN_TO_SHOWN, orientation, &stored, shown);
}

// A path buffer, when given, must hold USR_KEY_CHARS characters. On success the caller closes the
// key.
int margin_OpenUserKey(HANDLE printer, DDDSET* set, LPCWSTR base, HKEY* key, LPWSTR path) {
    if (!key) {
        return MARGIN_BAD_ARG;
    }
    *key = nullptr;
    WCHAR own[USR_KEY_CHARS] = {};
    if (!usr_GetKeyPath(printer, set, own, MARGIN_SUBKEY, TRUE)) {
        return MARGIN_NOT_FOUND;
    }
    if (path) {
        str_CopyN(path, own, USR_KEY_CHARS);
    }
    // A key that already exists is taken as it is. The machine's values are copied just after
    // creation, so they can't overwrite what the user has set since.
    if (OpenExisting(own, key)) {
        return MARGIN_OK;
    }
    if (RegCreateKeyExW(HKEY_CURRENT_USER, own, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_READ | KEY_WRITE, nullptr, key, nullptr) != ERROR_SUCCESS) {
        *key = nullptr;
        return MARGIN_NO_KEY;
    }
    if (base) {
        WCHAR machinePath[USR_KEY_CHARS] = {};
        const int n = lstrlenW(base);
        // The strict comparison leaves room for the terminator. A base that is too long, or a
        // machine key that can't be opened, leaves the new key empty and still counts as success.
        if (n + lstrlenW(MARGIN_SUBKEY) < USR_KEY_CHARS) {
            str_CopyN(machinePath, base, USR_KEY_CHARS);
            str_CopyN(machinePath + n, MARGIN_SUBKEY, USR_KEY_CHARS - n);
            HKEY machine = nullptr;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, machinePath, 0, KEY_READ, &machine) ==
                ERROR_SUCCESS) {
                reg_CopyTree(*key, machine);
                RegCloseKey(machine);
            }
        }
    }
    return MARGIN_OK;
}

// Reading can create the user's key and fill it from the machine's, since it opens the key through
// margin_OpenUserKey.
int margin_ReadUserValue(HANDLE printer, DDDSET* set, LPCWSTR base, WORD paper,
                         MARGINREC* stored) {
    if (!stored) {
        return MARGIN_BAD_ARG;
    }
    return WithUserValue(printer, set, base, paper, [stored](HKEY key, LPCWSTR name) {
        BYTE entry[MARGIN_ENTRY_SIZE] = {};
        DWORD type = 0;
        DWORD bytes = sizeof entry;
        // A value of another type or length counts as missing, so callers go on to the printer's
        // margins.
        if (RegQueryValueExW(key, name, nullptr, &type, entry, &bytes) != ERROR_SUCCESS ||
            type != REG_BINARY || bytes != MARGIN_ENTRY_SIZE) {
            return MARGIN_MISSING;
        }
        LoadEntry(entry, stored);
        return MARGIN_OK;
    });
}

int margin_WriteUserValue(HANDLE printer, DDDSET* set, WORD paper, const MARGINREC* shown,
                          LPCWSTR base, WORD orientation) {
    if (!shown) {
        return MARGIN_BAD_ARG;
    }
    MARGINREC copy = *shown;
    MARGINREC stored{};
    // Converting first means that a bad orientation is refused before the key is opened or
    // created.
    const int converted = margin_Convert(MARGIN_TO_STORED, orientation, &stored, &copy);
    if (converted != MARGIN_OK) {
        return converted;
    }
    return WithUserValue(printer, set, base, paper, [paper, &stored](HKEY key, LPCWSTR name) {
        BYTE entry[MARGIN_ENTRY_SIZE] = {};
        StoreEntry(entry, paper, &stored);
        return RegSetValueExW(key, name, 0, REG_BINARY, entry, sizeof entry) == ERROR_SUCCESS
                   ? MARGIN_OK
                   : MARGIN_WRITE;
    });
}

int margin_ResetAll(HANDLE printer, DDDSET* set, BOOL userKey, LPCWSTR /*base*/) {
    if (!userKey) {
        return prn_DeleteChunkedData(printer, PRNDATA_PAPERMARGIN) ? MARGIN_OK : MARGIN_NOT_FOUND;
    }
    WCHAR path[USR_KEY_CHARS] = {};
    if (!usr_GetKeyPath(printer, set, path, MARGIN_SUBKEY, TRUE)) {
        return MARGIN_NOT_FOUND;
    }
    // The result is not tested here; reopening the key below shows whether it is gone. A key that
    // did not exist therefore counts as deleted.
    RegDeleteKeyW(HKEY_CURRENT_USER, path);
    HKEY key = nullptr;
    if (OpenExisting(path, &key)) {
        RegCloseKey(key);
        return MARGIN_NO_KEY; // still there: not emptied
    }
    // The empty key is put back on purpose: margin_OpenUserKey copies the machine's values when it
    // finds no key, and they would return at the next access.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_READ | KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return MARGIN_NO_KEY;
    }
    RegCloseKey(key);
    return MARGIN_OK;
}

int margin_Get(HANDLE printer, DDDSET* set, WORD paper, MARGINREC* shown, LPCWSTR base,
               const MARGINARRAY* array, DWORD userKey, WORD orientation) {
    if (!shown) {
        return MARGIN_BAD_ARG;
    }
    MARGINREC stored{};
    // Only the low byte of the flag counts, so 0x100 reads as off. Any failure to read the user's
    // value, not just a missing one, leads on to the array and then to the defaults.
    if ((userKey & 0xFF) && margin_ReadUserValue(printer, set, base, paper, &stored) == MARGIN_OK) {
        return margin_Convert(MARGIN_TO_SHOWN, orientation, &stored, shown);
    }
    if (margin_FindInArray(array, paper, &stored) == MARGIN_OK) {
        return margin_Convert(MARGIN_TO_SHOWN, orientation, &stored, shown);
    }
    return margin_GetDefaultIn(shown, orientation);
}

int margin_GetForPage(HANDLE printer, WORD paper, BOOL perUser, LONG margins[4]) {
    if (!margins) {
        return -1;
    }
    // The defaults go in first, so a caller that gets -1 because the set can't be opened still has
    // usable margins.
    for (int i = 0; i < 4; ++i) {
        margins[i] = MARGIN_DEFAULT;
    }
    DDDSET* set = ddd_Open(printer);
    if (!set) {
        return -1;
    }
    MARGINREC stored{};
    int r = MARGIN_MISSING;
    if (perUser) {
        r = margin_ReadUserValue(printer, set, nullptr, paper, &stored);
    }
    if (r != MARGIN_OK) { // a paper the user has no value for takes the printer's
        MARGINARRAY* array = margin_LoadArray(printer);
        r = margin_FindInArray(array, paper, &stored);
        margin_FreeArray(array);
    }
    if (r != MARGIN_OK) {
        r = margin_GetDefault(&stored);
    }
    ddd_Close(set);
    if (r != MARGIN_OK) {
        return -1;
    }
    // The order here is left, right, top, bottom in portrait terms, with no orientation applied:
    // stored {10, 20, 30, 40} comes out as {30, 40, 10, 20}.
    margins[0] = stored.value[2];
    margins[1] = stored.value[3];
    margins[2] = stored.value[0];
    margins[3] = stored.value[1];
    return 0;
}

// A null ids just tests whether the source is known. On a miss the array is left untouched.
BOOL tray_LookupSource(WORD source, WORD ids[5]) {
    for (const auto& row : kSources) {
        if (row[0] == source) {
            if (ids) {
                std::memcpy(ids, row + 1, 5 * sizeof(WORD));
            }
            return TRUE;
        }
    }
    return FALSE;
}

// This searches by the first id of a row and hands back its last two: 6145 gives 6190 and 6205.
BOOL tray_LookupSourceByItem(WORD id, WORD ids[2]) {
    for (const auto& row : kSources) {
        if (row[1] == id) {
            if (ids) {
                ids[0] = row[4];
                ids[1] = row[5];
            }
            return TRUE;
        }
    }
    return FALSE;
}
