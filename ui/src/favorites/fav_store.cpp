// The favourites' registry store below the printer's per-user key.
#include "ui/favorites/fav_store.h"

#include <vector>

#include "common/items/devmode.h"
#include "common/printer/usr.h"
#include "ui/margins/margins.h"
#include "ui/settings/xset.h"
#include "vast/bytes.h"

namespace {

// Reads and writes numbered favourite slots, the index that lists them, and each slot's paper
// margins as registry values. The slot functions first turn a slot number into a subkey with
// SlotKey, then go through the usr_ helpers, which take the printer and its driver data to find
// the full path. The index sits one level higher, directly under FAV_SUBKEY, as an array of 16-bit
// slot numbers in which 0 means unused. Writing a slot does not touch the index, so a caller keeps
// the two in step itself. Most functions return 1 for success and 0 for failure; fav_FindFreeSlot
// returns a slot number or -1.
constexpr WCHAR kIndex[] = u"UserIndex";
constexpr WCHAR kFlag[] = u"Flag";
constexpr WCHAR kNum[] = u"Num";

// "Favorite\UserSel%02d", with "\PaperMargin" when asked.
void SlotKey(WORD slot, BOOL margins, LPWSTR out) {
    // The number is padded to at least two digits: slot 7 gives UserSel07, slot 123 gives
    // UserSel123. wsprintfW is given no length, so out needs room for the whole subkey; callers
    // pass kSubkeyChars.
    wsprintfW(out, margins ? u"%s\\UserSel%02d\\PaperMargin" : u"%s\\UserSel%02d", FAV_SUBKEY,
              int(slot));
}

constexpr int kSubkeyChars = 64;

int WriteText(HANDLE printer, DDDSET* set, LPCWSTR subkey, LPCWSTR name, LPCWSTR text) {
    // REG_SZ data is sized in bytes with its terminator: "Work" gives (4 + 1) * 2 = 10.
    const DWORD bytes = DWORD((lstrlenW(text) + 1) * sizeof(WCHAR));
    return usr_WriteValue(printer, set, text, bytes, REG_SZ, subkey, name) ? 1 : 0;
}

// A REG_DWORD value of the slot's keys into *value; 0 when it cannot be read.
int ReadNumber(HANDLE printer, DDDSET* set, LPCWSTR subkey, LPCWSTR name, DWORD* value) {
    DWORD number = 0, type = 0;
    if (!value || !printer || !set ||
        usr_ReadValueInto(printer, set, &number, sizeof number, &type, subkey, name) !=
            USR_READ_OK) {
        return 0;
    }
    *value = number;
    return 1;
}

} // namespace

// Creates the key, and any missing parents, when it does not exist. On failure *key is null; on
// success the caller must close it.
int usr_OpenKey(HANDLE printer, DDDSET* set, LPCWSTR subkey, HKEY* key) {
    if (!key) {
        return 0;
    }
    *key = nullptr;
    WCHAR path[USR_KEY_CHARS] = {};
    if (!printer || !set || !subkey || !usr_GetKeyPath(printer, set, path, subkey, TRUE)) {
        return 0;
    }
    return RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_READ | KEY_WRITE, nullptr, key, nullptr) == ERROR_SUCCESS
               ? 1
               : 0;
}

// A key that is already gone counts as deleted. RegDeleteKeyW refuses a key that still has
// subkeys, so a slot's key cannot go while its PaperMargin key exists.
int usr_DeleteKey(HANDLE printer, DDDSET* set, LPCWSTR subkey) {
    WCHAR path[USR_KEY_CHARS] = {};
    if (!printer || !set || !subkey || !usr_GetKeyPath(printer, set, path, subkey, TRUE)) {
        return 0;
    }
    const LSTATUS r = RegDeleteKeyW(HKEY_CURRENT_USER, path);
    return r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND ? 1 : 0;
}

int usr_DeleteSettingInfo(HANDLE printer, DDDSET* set) {
    WCHAR path[USR_KEY_CHARS] = {};
    if (!printer || !set || !usr_GetKeyPath(printer, set, path, nullptr, TRUE)) {
        return 0;
    }
    HKEY key = nullptr;
    LSTATUS r = RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_WRITE, &key);
    if (r == ERROR_FILE_NOT_FOUND) {
        return 1;
    }
    if (r != ERROR_SUCCESS) {
        return 0;
    }
    r = RegDeleteValueW(key, USR_VALUE_NAME);
    RegCloseKey(key);
    // A value that was never stored is no failure, so the secret is still removed; any other error
    // skips that step.
    const bool deleted = r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND;
    return deleted && usr_DeleteSecret(printer, set) ? 1 : 0;
}

namespace {

// Carries the arguments of WriteDevmodeValue through a void pointer. It owns nothing, so the
// buffer behind devmode must outlive the write.
struct DevmodeSave {
    HANDLE printer;
    DDDSET* set;
    LPCWSTR subkey;
    const BYTE* devmode;
};

BOOL WriteDevmodeValue(void* context) {
    const auto* save = static_cast<const DevmodeSave*>(context);
    return usr_WriteValue(save->printer, save->set, save->devmode, DRVDEVMODEEX_SIZE, REG_BINARY,
                          save->subkey, u"DEVMODE");
}

// A slot's devmode is stored with its box password as zeros; the password is
// kept protected for the user beside it (FAV_SECRET_VALUE).
bool WriteDevmode(HANDLE printer, DDDSET* set, LPCWSTR subkey, const BYTE* devmode) {
    // Work on a copy, because the caller's devmode is const and must keep its password. save
    // points into this same buffer, so the callback writes the bytes as they stand when it runs.
    std::vector<BYTE> copy(devmode, devmode + DRVDEVMODEEX_SIZE);
    DevmodeSave save = {printer, set, subkey, copy.data()};
    DWORD size = 0;
    BYTE* password = xset_BoxPassword(copy.data() + DRVDEVMODE_SIZE, &size);
    const BOOL written = password ? usr_StoreSealed(printer, set, subkey, FAV_SECRET_VALUE,
                                                    password, size, WriteDevmodeValue, &save)
                                  : WriteDevmodeValue(&save);
    // The copy held the password, so it is wiped before the vector frees it, and only after the
    // write that reads it.
    usr_Wipe(copy.data(), copy.size());
    return written != FALSE;
}

} // namespace

// A null devmode, name, comment or flag leaves that stored value as it was, so one field can be
// updated alone. Writing stops at the first failure, and values already written stay.
int fav_WriteSlot(HANDLE printer, DDDSET* set, WORD slot, const BYTE* devmode, LPCWSTR name,
                  LPCWSTR comment, const DWORD* flag) {
    if (!printer || !set) {
        return 0;
    }
    WCHAR subkey[kSubkeyChars] = {};
    SlotKey(slot, FALSE, subkey);
    if (devmode && !WriteDevmode(printer, set, subkey, devmode)) {
        return 0;
    }
    if (name && !WriteText(printer, set, subkey, u"Name", name)) {
        return 0;
    }
    if (comment && !WriteText(printer, set, subkey, u"Comment", comment)) {
        return 0;
    }
    if (flag && !usr_WriteValue(printer, set, flag, sizeof *flag, REG_DWORD, subkey, kFlag)) {
        return 0;
    }
    return 1;
}

int fav_ReadFlag(HANDLE printer, DDDSET* set, WORD slot, DWORD* flag) {
    WCHAR subkey[kSubkeyChars] = {};
    SlotKey(slot, FALSE, subkey);
    return ReadNumber(printer, set, subkey, kFlag, flag);
}

int fav_ReadIndex(HANDLE printer, DDDSET* set, WORD* index, WORD capacity) {
    if (!index || !printer || !set) {
        return 0;
    }
    std::vector<BYTE> bytes(size_t(capacity) * 2);
    // Cleared before the read, so a failed read leaves an empty index rather than old numbers.
    for (WORD i = 0; i < capacity; ++i) {
        index[i] = 0;
    }
    DWORD type = 0;
    if (capacity == 0 ||
        usr_ReadValueInto(printer, set, bytes.data(), DWORD(bytes.size()), &type, FAV_SUBKEY,
                          kIndex) != USR_READ_OK) {
        return 0;
    }
    for (WORD i = 0; i < capacity; ++i) {
        index[i] = vast::load_le16(bytes.data() + 2 * i);
    }
    return 1;
}

// A null index means nothing to save and counts as success. Otherwise the full capacity is
// written, trailing zeros included, at two bytes an entry.
int fav_WriteIndex(HANDLE printer, DDDSET* set, const WORD* index, WORD capacity) {
    if (!index) {
        return 1;
    }
    std::vector<BYTE> bytes(size_t(capacity) * 2);
    for (WORD i = 0; i < capacity; ++i) {
        vast::store_le16(bytes.data() + 2 * i, index[i]);
    }
    return usr_WriteValue(printer, set, bytes.data(), DWORD(bytes.size()), REG_BINARY, FAV_SUBKEY,
                          kIndex)
               ? 1
               : 0;
}

// Returns the lowest number from 1 to capacity not in use, which is a slot number and not a
// position in the array. With {1, 3, 0, 0} two entries are used, 1 is taken and 2 is returned.
int fav_FindFreeSlot(const WORD* index, WORD capacity) {
    if (!index) {
        return -1;
    }
    WORD used = 0;
    // The first zero ends the list; entries behind it are ignored.
    while (used < capacity && index[used] != 0) {
        ++used;
    }
    for (WORD n = 1; n <= capacity; ++n) {
        bool taken = false;
        for (WORD i = 0; i < used && !taken; ++i) {
            taken = index[i] == n;
        }
        if (!taken) {
            return n;
        }
    }
    return -1;
}

int fav_OpenMarginKey(HANDLE printer, DDDSET* set, WORD slot, HKEY* key) {
    WCHAR subkey[kSubkeyChars] = {};
    SlotKey(slot, TRUE, subkey);
    return usr_OpenKey(printer, set, subkey, key);
}

int fav_DeleteMarginKey(HANDLE printer, DDDSET* set, WORD slot) {
    WCHAR subkey[kSubkeyChars] = {};
    SlotKey(slot, TRUE, subkey);
    return usr_DeleteKey(printer, set, subkey);
}

int fav_WriteMarginCount(HANDLE printer, DDDSET* set, WORD slot, DWORD count) {
    WCHAR subkey[kSubkeyChars] = {};
    SlotKey(slot, TRUE, subkey);
    return usr_WriteValue(printer, set, &count, sizeof count, REG_DWORD, subkey, kNum) ? 1 : 0;
}

int fav_ReadMarginCount(HANDLE printer, DDDSET* set, WORD slot, DWORD* count) {
    // ReadNumber leaves its output alone on failure, so the count is zeroed here first.
    if (count) {
        *count = 0;
    }
    WCHAR subkey[kSubkeyChars] = {};
    SlotKey(slot, TRUE, subkey);
    return ReadNumber(printer, set, subkey, kNum, count);
}

// Stores only the papers whose margins differ from the orientation's defaults, then their number.
// With three papers of which one differs, one margin value and a count of 1 are written.
int fav_SaveMargins(HANDLE printer, DDDSET* set, DWORD userKey, WORD slot, WORD orientation) {
    if (!printer || !set) {
        return 0;
    }
    const WORD papers = ddd_GetRecordCount(set->main, DDDREC_TYPE_PAPER);
    MARGINREC defaults{};
    LPWSTR base = nullptr;
    MARGINARRAY* array = nullptr;
    int result = 0;
    if (papers > 0 && margin_GetDefaultIn(&defaults, orientation) == MARGIN_OK &&
        ddd_GetRegistryBase(set->main, 0, &base) == DDD_OK && base &&
        (array = margin_LoadArray(printer)) != nullptr) {
        // Start from an empty key, or a paper set back to its defaults would keep its old entry.
        fav_DeleteMarginKey(printer, set, slot);
        HKEY key = nullptr;
        // Opening creates the key, so it exists even when no paper differs; the handle itself is
        // not needed.
        result = fav_OpenMarginKey(printer, set, slot, &key);
        if (key) {
            RegCloseKey(key);
        }
        DWORD count = 0;
        for (WORD n = 1; result && n <= papers; ++n) {
            DDDREC* rec = nullptr;
            if (ddd_GetRecordByIndex(DDD_READ_FULL, set->main, set->chained, DDDREC_TYPE_PAPER, n,
                                     &rec) != DDD_OK ||
                !rec) {
                result = 0;
                break;
            }
            // Take the code before the record is freed.
            const WORD code = rec->key;
            ddd_FreeRecord(reinterpret_cast<void**>(&rec), -1);
            MARGINREC shown{};
            if (margin_Get(printer, set, code, &shown, base, array, userKey, orientation) !=
                MARGIN_OK) {
                result = 0;
                break;
            }
            bool same = true;
            for (int i = 0; i < 4; ++i) {
                same = same && shown.value[i] == defaults.value[i];
            }
            if (same) {
                continue;
            }
            WCHAR name[16] = {};
            wsprintfW(name, u"%u", unsigned(code));
            if (!fav_WriteMargin(printer, set, slot, orientation, name, shown.value)) {
                result = 0;
                break;
            }
            ++count;
        }
        // Written last and only if every paper succeeded; after a failure the key may hold margins
        // but no count.
        result = result && fav_WriteMarginCount(printer, set, slot, count);
    }
    margin_FreeArray(array);
    GlobalFree(base);
    return result;
}
