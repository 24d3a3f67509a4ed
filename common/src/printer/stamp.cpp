// Stamps in the registry: the built-in table, the user's stamp keys with
// their first-use seeding, and the lookups of the settings checks.
#include <cstring>

#include "common/printer/stamp.h"
#include "common/printer/usr.h"
#include "common/services/res.h"
#include "common/services/str.h"
#include "common/services/util.h"

namespace {

// Keeps the user's stamps as binary values of a key below HKEY_CURRENT_USER and looks them up by
// name. stamp_OpenKey is the way in: it opens the user's key, else copies a machine-wide tree into
// it, else lets stamp_CreateKeys write the built-in stamps. Built-in records are put together from
// kRows with the help of resource strings. stamp_WalkRecords enumerates an open key and shows the
// records of the right type and size to a visitor; the count, the search and the name check walk
// the key for their answers. A key handed out belongs to the caller, who closes it.
constexpr WCHAR kUndefined[] = u"Undefined";
constexpr WCHAR kVersionName[] = u"Stamp Version";
constexpr WCHAR kVersionText[] = u"0.01"; // stored without its terminator
constexpr int kNumberChars = 12;
constexpr int kFaceChars = 32;
constexpr int kValueNameChars = 66; // names read while walking the stamps
constexpr int kTreeNameChars = 260; // names read while copying a tree
constexpr UINT kCharSetId = 1790;

// The UINT members are ids of resource strings, not values: LoadText fetches name, text and face,
// while LoadNumber parses height, escapement and orientation out of their strings. weight and the
// value members are used as they stand.
struct BuiltinRow {
    UINT name, text, height, escapement, orientation;
    LONG weight;
    UINT face;
    DWORD value204;
    WORD value208, value210;
};
// clang-format off
constexpr BuiltinRow kRows[STAMP_BUILTIN_COUNT] = {
    {1794, 1795, 5150, 5160, 5161,   0, 1796, 1, 2, 514},
    {1797, 1798, 5151, 5162, 5163, 700, 1799, 0, 1, 769},
    {1800, 1801, 5152, 5164, 5165, 700, 1802, 0, 1, 769},
    {1803, 1804, 5153, 5166, 5167, 700, 1805, 0, 1, 769},
    {1806, 1807, 5154, 5168, 5169,   0, 1808, 1, 0, 514},
    {1809, 1810, 5155, 5170, 5171,   0, 1811, 1, 0, 514},
};
// clang-format on
constexpr BuiltinRow kDefaultFont = {0, 0, 5156, 5172, 5173, FW_NORMAL, 1812, 0, 0, 0};
constexpr BuiltinRow kDefaultStamp = {1791, 1792, 5149, 5158, 5159, FW_BOLD, 1793, 1, 0, 514};

// A text of the resource file; "Undefined" when missing or empty.
void LoadText(UINT id, LPWSTR text, int chars) {
    std::memset(text, 0, chars * sizeof(WCHAR));
    HMODULE res = res_GetModule();
    if (!res || LoadStringW(res, id, text, chars) <= 0 || !text[0]) {
        str_CopyN(text, kUndefined, chars);
    }
}

// The number is kept as text in the resource file; the buffer takes up to 11 characters and the
// terminator.
LONG LoadNumber(UINT id) {
    WCHAR text[kNumberChars] = {};
    HMODULE res = res_GetModule();
    if (res) {
        LoadStringW(res, id, text, kNumberChars);
    }
    return util_WToI(text);
}

// Members not set below, such as italic and underline, stay 0 from the clearing. The character set
// comes from one string shared by all rows and is cut to a byte.
void FillFont(LOGFONTW* font, const BuiltinRow& row) {
    std::memset(font, 0, sizeof *font);
    font->lfHeight = LoadNumber(row.height);
    font->lfEscapement = LoadNumber(row.escapement);
    font->lfOrientation = LoadNumber(row.orientation);
    font->lfWeight = row.weight;
    font->lfCharSet = static_cast<BYTE>(LoadNumber(kCharSetId));
    font->lfQuality = PROOF_QUALITY;
    LoadText(row.face, font->lfFaceName, kFaceChars);
}

bool Ok(LSTATUS s) {
    return s == ERROR_SUCCESS;
}

// Deletes a key with all its subkeys.
void DeleteTree(HKEY root, LPCWSTR path) {
    // RegDeleteKeyW refuses a key that still has subkeys, so these are deleted first, by
    // recursion. The loop asks for index 0 each time because a deletion moves the next subkey
    // there.
    HKEY key = nullptr;
    if (Ok(RegOpenKeyExW(root, path, 0, KEY_READ | KEY_WRITE, &key))) {
        WCHAR name[kTreeNameChars];
        WCHAR last[kTreeNameChars] = {};
        for (;;) {
            DWORD n = kTreeNameChars;
            // A subkey that could not be deleted would come first again.
            if (!Ok(RegEnumKeyExW(key, 0, name, &n, nullptr, nullptr, nullptr, nullptr)) ||
                str_Equal(name, last)) {
                break;
            }
            DeleteTree(key, name);
            str_CopyN(last, name, kTreeNameChars);
        }
        RegCloseKey(key);
    }
    // Runs after the handle is closed. If a subkey could not be removed, this call fails too and
    // the key stays.
    RegDeleteKeyW(root, path);
}

} // namespace

// *count includes the record at which the visitor stops, and after an error it holds the records
// seen until then. A visitor that returns false ends the walk with STAMP_OK. It should not add or
// delete values of the key, since the walk goes by index.
WORD stamp_WalkRecords(HKEY key, WORD* count, STAMPVISIT visit, void* context) {
    if (!count) {
        return STAMP_FAILED;
    }
    *count = 0;
    for (DWORD i = 0;; ++i) {
        WCHAR name[kValueNameChars];
        // Both sizes are overwritten by RegEnumValueW, so they have to be set anew in each round.
        // 66 units allow names of up to 65 characters.
        DWORD nameChars = kValueNameChars;
        DWORD type = 0;
        STAMPREC record = {};
        DWORD size = sizeof record;
        LSTATUS s = RegEnumValueW(key, i, name, &nameChars, nullptr, &type,
                                  reinterpret_cast<BYTE*>(&record), &size);
        if (s == ERROR_NO_MORE_ITEMS) {
            return STAMP_OK;
        }
        if (s == ERROR_MORE_DATA) {
            continue; // a longer name or more data than a record: no stamp
        }
        if (!Ok(s)) {
            return STAMP_REGISTRY;
        }
        // Other values may lie in the key; they are passed over without being counted.
        if (type != REG_BINARY || size != STAMP_RECORD_SIZE) {
            continue;
        }
        // Stored records may lack their terminators.
        record.name[STAMP_NAME_CHARS - 1] = 0;
        record.text[STAMP_TEXT_CHARS - 1] = 0;
        ++*count;
        if (visit && !visit(context, name, &record)) {
            return STAMP_OK;
        }
    }
}

// A row outside 0 to STAMP_BUILTIN_COUNT - 1 gives FALSE and leaves *font untouched.
BOOL stamp_LoadFont(LOGFONTW* font, int row) {
    if (!font || row < 0 || row >= STAMP_BUILTIN_COUNT) {
        return FALSE;
    }
    FillFont(font, kRows[row]);
    return TRUE;
}

BOOL stamp_LoadDefaultFont(LOGFONTW* font) {
    if (!font) {
        return FALSE;
    }
    FillFont(font, kDefaultFont);
    return TRUE;
}

namespace {
void FillRecord(STAMPREC* record, const BuiltinRow& r) {
    // Clears gaps and unused members as well, as stamp_CreateKeys writes the whole record to the
    // registry byte for byte.
    std::memset(record, 0, sizeof *record);
    LoadText(r.name, record->name, STAMP_NAME_CHARS);
    LoadText(r.text, record->text, STAMP_TEXT_CHARS);
    record->value196 = 13311;
    record->value200 = 1;
    record->value204 = r.value204;
    record->value208 = r.value208;
    record->value210 = r.value210;
    record->value212 = 0;
    FillFont(&record->font, r);
    record->value308 = 1000;
}
} // namespace

BOOL stamp_LoadBuiltin(STAMPREC* record, int row) {
    if (!record || row < 0 || row >= STAMP_BUILTIN_COUNT) {
        return FALSE;
    }
    FillRecord(record, kRows[row]);
    return TRUE;
}

// The default stamp is not a row of kRows, so stamp_CreateKeys does not store it and
// stamp_IsBuiltinName does not compare with it.
BOOL stamp_LoadDefault(STAMPREC* record) {
    if (!record) {
        return FALSE;
    }
    FillRecord(record, kDefaultStamp);
    return TRUE;
}

BOOL stamp_IsBuiltinName(LPCWSTR name) {
    if (!name) {
        return FALSE;
    }
    for (const BuiltinRow& r : kRows) {
        WCHAR builtin[STAMP_NAME_CHARS];
        // The names are loaded from the resources at each call, so the answer follows the texts of
        // the current resource module. A row whose name is missing compares as "Undefined".
        LoadText(r.name, builtin, STAMP_NAME_CHARS);
        if (str_Equal(builtin, name)) {
            return TRUE;
        }
    }
    return FALSE;
}

// path needs room for USR_KEY_CHARS characters, which is what the callers here provide. The second
// key lies below the first, so it has to be deleted before it.
BOOL stamp_BuildKeyPath(HANDLE printer, DDDSET* set, LPWSTR path, int selector) {
    if (selector != STAMP_KEY_STAMPS && selector != STAMP_KEY_OTHERS) {
        return FALSE;
    }
    LPCWSTR subkey = selector == STAMP_KEY_STAMPS ? u"Stamps" : u"Stamps\\Others";
    return usr_GetKeyPath(printer, set, path, subkey, TRUE);
}

// On success *path is a new block that the caller releases with GlobalFree; on failure it is null,
// unless path itself was null.
WORD stamp_BuildDefaultPath(DDDSET* set, LPWSTR* path, int selector) {
    if (!path) {
        return STAMP_FAILED;
    }
    *path = nullptr;
    if (!set || (selector != STAMP_KEY_STAMPS && selector != STAMP_KEY_OTHERS)) {
        return STAMP_FAILED;
    }
    LPWSTR base = nullptr;
    if (ddd_GetRegistryBase(set->main, 0, &base) != DDD_OK || !base) {
        return STAMP_FAILED;
    }
    // The base ends with its own backslash.
    LPCWSTR tail = selector == STAMP_KEY_STAMPS ? u"Stamps" : u"Stamps\\Others";
    int b = str_WLenMax(base, 0x7FFFFFFF);
    int t = str_WLenMax(tail, 32);
    // A base of 20 characters and "Stamps", which has 6, need 27 units with the terminator, or 54
    // bytes.
    auto* full = static_cast<LPWSTR>(GlobalAlloc(GPTR, (b + t + 1) * sizeof(WCHAR)));
    if (full) {
        str_CopyN(full, base, b + 1);
        // Starts at the terminator of the base and overwrites it, so the two parts join.
        str_CopyN(full + b, tail, t + 1);
    }
    GlobalFree(base);
    *path = full;
    return full ? STAMP_OK : STAMP_FAILED;
}

// On success *key is the open stamps key, with read and write access; on failure it is null. It
// does not look for existing stamps: a value with the name of a built-in stamp is overwritten,
// which is why stamp_OpenKey tries the other sources first.
WORD stamp_CreateKeys(HKEY* key, HANDLE printer, DDDSET* set) {
    if (!key) {
        return STAMP_FAILED;
    }
    *key = nullptr;
    WCHAR stampsPath[USR_KEY_CHARS] = {};
    WCHAR othersPath[USR_KEY_CHARS] = {};
    HKEY stamps = nullptr;
    HKEY others = nullptr;
    if (!stamp_BuildKeyPath(printer, set, stampsPath, STAMP_KEY_STAMPS) ||
        !stamp_BuildKeyPath(printer, set, othersPath, STAMP_KEY_OTHERS) ||
        !Ok(RegCreateKeyExW(HKEY_CURRENT_USER, stampsPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_READ | KEY_WRITE, nullptr, &stamps, nullptr))) {
        return STAMP_FAILED;
    }
    if (!Ok(RegCreateKeyExW(HKEY_CURRENT_USER, othersPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_READ | KEY_WRITE, nullptr, &others, nullptr))) {
        RegCloseKey(stamps);
        RegDeleteKeyW(HKEY_CURRENT_USER, stampsPath);
        return STAMP_FAILED;
    }
    // Four characters are 8 bytes; the terminator is left out of the size on purpose, as the
    // constant says.
    bool ok = Ok(RegSetValueExW(others, kVersionName, 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(kVersionText), 4 * sizeof(WCHAR)));
    RegCloseKey(others);
    for (int row = 0; ok && row < STAMP_BUILTIN_COUNT; ++row) {
        STAMPREC record;
        stamp_LoadBuiltin(&record, row);
        // The value name is the stamp's own name. The size has to equal STAMP_RECORD_SIZE, or
        // stamp_WalkRecords would pass the value over.
        ok = Ok(RegSetValueExW(stamps, record.name, 0, REG_BINARY,
                               reinterpret_cast<const BYTE*>(&record), sizeof record));
    }
    if (!ok) {
        // Nothing half-made stays: the next use starts afresh.
        RegCloseKey(stamps);
        // The inner key goes first, because a key with subkeys cannot be deleted by RegDeleteKeyW.
        RegDeleteKeyW(HKEY_CURRENT_USER, othersPath);
        RegDeleteKeyW(HKEY_CURRENT_USER, stampsPath);
        return STAMP_INIT_FAILED;
    }
    *key = stamps;
    return STAMP_OK;
}

// Copies the values of a key, then its subkeys by recursion. The first failure ends it with FALSE
// and leaves what was copied so far, so the caller has to clean up. Keys already in the
// destination are opened and added to.
BOOL reg_CopyTree(HKEY destination, HKEY source) {
    WCHAR name[kTreeNameChars];
    for (DWORD i = 0;; ++i) {
        DWORD n = kTreeNameChars;
        LSTATUS s = RegEnumValueW(source, i, name, &n, nullptr, nullptr, nullptr, nullptr);
        if (s == ERROR_NO_MORE_ITEMS) {
            break;
        }
        DWORD size = 0;
        DWORD type = 0;
        // This first query only asks for the size. A name that does not fit the buffer makes the
        // enumeration fail and with it the copy, whereas stamp_WalkRecords skips such values.
        if (!Ok(s) || !Ok(RegQueryValueExW(source, name, nullptr, &type, nullptr, &size))) {
            return FALSE;
        }
        // An empty value still gets one byte, so that a null pointer can only mean lack of memory;
        // it is written with size 0 all the same.
        auto* data = static_cast<BYTE*>(GlobalAlloc(GPTR, size ? size : 1));
        if (!data) {
            return FALSE;
        }
        bool ok = Ok(RegQueryValueExW(source, name, nullptr, &type, data, &size)) &&
                  Ok(RegSetValueExW(destination, name, 0, type, data, size));
        GlobalFree(data);
        if (!ok) {
            return FALSE;
        }
    }
    for (DWORD i = 0;; ++i) {
        DWORD n = kTreeNameChars;
        LSTATUS s = RegEnumKeyExW(source, i, name, &n, nullptr, nullptr, nullptr, nullptr);
        if (s == ERROR_NO_MORE_ITEMS) {
            return TRUE;
        }
        HKEY to = nullptr;
        HKEY from = nullptr;
        if (!Ok(s) || !Ok(RegCreateKeyExW(destination, name, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                          KEY_READ | KEY_WRITE, nullptr, &to, nullptr))) {
            return FALSE;
        }
        if (!Ok(RegOpenKeyExW(source, name, 0, KEY_READ, &from))) {
            RegCloseKey(to);
            return FALSE;
        }
        BOOL copied = reg_CopyTree(to, from);
        RegCloseKey(from);
        RegCloseKey(to);
        if (!copied) {
            return FALSE;
        }
    }
}

WORD stamp_OpenKey(HKEY* key, HANDLE printer, DDDSET* set) {
    if (!key) {
        return STAMP_FAILED;
    }
    *key = nullptr;
    WCHAR path[USR_KEY_CHARS] = {};
    if (!stamp_BuildKeyPath(printer, set, path, STAMP_KEY_STAMPS)) {
        return STAMP_FAILED;
    }
    // An existing key is taken as it is, even when it holds no stamps, so stamps the user deleted
    // do not come back.
    if (Ok(RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ | KEY_WRITE, key))) {
        return STAMP_OK;
    }
    LPWSTR machinePath = nullptr;
    if (stamp_BuildDefaultPath(set, &machinePath, STAMP_KEY_STAMPS) != STAMP_OK) {
        return STAMP_FAILED;
    }
    HKEY machine = nullptr;
    // If this key cannot be opened, for whatever reason, the built-in stamps are used instead. The
    // path is no longer needed after the call and is freed before the branches part.
    LSTATUS opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, machinePath, 0, KEY_READ, &machine);
    GlobalFree(machinePath);
    if (Ok(opened)) {
        HKEY user = nullptr;
        bool ok = Ok(RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_READ | KEY_WRITE, nullptr, &user, nullptr));
        if (ok && !reg_CopyTree(user, machine)) {
            // A partial copy would pass for the user's stamps from now on.
            RegCloseKey(user);
            user = nullptr;
            DeleteTree(HKEY_CURRENT_USER, path);
            ok = false;
        }
        RegCloseKey(machine);
        if (!ok) {
            return STAMP_NO_KEY;
        }
        *key = user;
        return STAMP_OK;
    }
    // The different failure codes of stamp_CreateKeys become one here.
    return stamp_CreateKeys(key, printer, set) == STAMP_OK ? STAMP_OK : STAMP_NO_KEY;
}

// Counting can write to the registry, since stamp_OpenKey seeds a missing key. Built-in stamps
// stored in the key are part of the count.
WORD stamp_Count(HANDLE printer, WORD* count, DDDSET* set) {
    if (!count) {
        return STAMP_FAILED;
    }
    *count = 0;
    HKEY key = nullptr;
    WORD r = stamp_OpenKey(&key, printer, set);
    if (r != STAMP_OK) {
        return r;
    }
    r = stamp_WalkRecords(key, count, nullptr, nullptr);
    RegCloseKey(key);
    return r;
}

WORD stamp_Find(HANDLE printer, LPCWSTR name, DDDSET* set) {
    if (!name) {
        return STAMP_FAILED;
    }
    // Built-in names are answered first, without opening or seeding the user's key.
    if (stamp_IsBuiltinName(name)) {
        return STAMP_BUILTIN_NAME;
    }
    HKEY key = nullptr;
    if (stamp_OpenKey(&key, printer, set) != STAMP_OK) {
        return STAMP_NO_KEY;
    }
    bool found = false;
    WORD count = 0;
    // Compares the name inside the record, not the name of the registry value, and ends the walk
    // at the first match.
    WORD r = stamp_Walk(key, &count, [&](LPCWSTR, const STAMPREC& record) {
        found = str_Equal(record.name, name);
        return !found;
    });
    RegCloseKey(key);
    if (r != STAMP_OK) {
        return r;
    }
    return found ? STAMP_OK : STAMP_FAILED;
}

// Tells whether a new stamp may take this name. STAMP_OK means that the name is free and one more
// stamp fits; a null name passes without a check.
WORD stamp_CheckName(HANDLE printer, LPCWSTR name, DDDSET* set, int mode) {
    if (!name) {
        return STAMP_OK;
    }
    if (stamp_IsBuiltinName(name)) {
        return mode == 1 ? STAMP_BUILTIN_MODE1 : STAMP_NAME_TAKEN;
    }
    HKEY key = nullptr;
    if (stamp_OpenKey(&key, printer, set) != STAMP_OK) {
        return STAMP_NO_KEY;
    }
    WORD taken = 0;
    WORD count = 0;
    WORD r = stamp_Walk(key, &count, [&](LPCWSTR, const STAMPREC& record) {
        // The comparison ignores case, so "Draft" is taken when "DRAFT" is stored.
        if (lstrcmpiW(record.name, name) != 0) {
            return true;
        }
        // A later match overrides an earlier one.
        bool hasText = record.text[0] != 0;
        // Modes 1 and 2 mirror each other: a match with text gives the special code in mode 1, and
        // one without text in mode 2. The remaining combinations give STAMP_NAME_TAKEN.
        if (mode == 1) {
            taken = hasText ? STAMP_TAKEN_TEXT : STAMP_NAME_TAKEN;
        } else if (mode == 2) {
            taken = hasText ? STAMP_NAME_TAKEN : STAMP_TAKEN_NOTEXT;
        } else {
            taken = STAMP_NAME_TAKEN;
        }
        // The walk goes on after a match, because the limit test below needs the count of all
        // records.
        return true;
    });
    RegCloseKey(key);
    if (r != STAMP_OK) {
        return r;
    }
    if (taken) {
        return taken;
    }
    // With one less than STAMP_MAX_COUNT stored, another stamp still fits; at STAMP_MAX_COUNT none
    // does. A taken name is reported before the limit.
    return count < STAMP_MAX_COUNT ? STAMP_OK : STAMP_LIMIT;
}

WORD stamp_CreateDefaults(HKEY* key, HANDLE printer, DDDSET* set) {
    return stamp_CreateKeys(key, printer, set);
}

WORD stamp_GetDefaultTreePath(DDDSET* set, LPWSTR* path, int selector) {
    return stamp_BuildDefaultPath(set, path, selector);
}

// Despite its name it hands back no record, only the result code of the search.
WORD stamp_Read(HANDLE printer, LPCWSTR name, DDDSET* set) {
    return stamp_Find(printer, name, set);
}
