// What a sheet's save may overwrite, kept before it writes and put back
// when a later write of the same save fails (save_undo.h).
//
// Decisions:
// - The per-user key is kept whole (every value, none of its subkeys):
//   the save's own writers (the settings record and its secret, the
//   extended settings, their size values) each choose their values, and
//   keeping all of them needs no list that could miss one.
// - A blob of the printer's data that is there but cannot be read is kept
//   as no blob: its readers see none either way, and putting "none" back
//   deletes its size value, which is what makes a blob (chunks left beside
//   it are read by nobody, as after a first write that failed part way).
// - Putting back writes only what now differs, each blob whole through its
//   generation switch, so a second failure leaves every store readable.
#include "save_undo.h"

#include <cstring>

#include "common/printer/prn_data.h"
#include "common/printer/usr.h"
#include "common/services/str.h"

namespace {

// The longest value or blob name kept, with its terminator: the driver's
// own are far shorter; a longer one is not the save's and is left alone.
constexpr DWORD kNameChars = 256;

enum class Kind { kUserValue, kBlob, kPrinterValue };

struct Kept {
    Kept* next;
    Kind kind;
    HANDLE printer;
    WCHAR key[kNameChars];  // the printer-data key of a value
    WCHAR name[kNameChars]; // the value's name, or the blob's prefix
    WCHAR sizeName[kNameChars];
    bool present;
    DWORD type;
    BYTE* bytes;
    DWORD size;
};

} // namespace

struct _SAVEUNDO {
    HANDLE printer;
    DDDSET* set;
    WCHAR path[USR_KEY_CHARS]; // the per-user key, below HKEY_CURRENT_USER; empty without an id
    Kept* kept;
};

namespace {

void FreeBytes(BYTE* bytes, DWORD size) {
    if (bytes) {
        usr_Wipe(bytes, size); // a secret's protected bytes among them
        GlobalFree(bytes);
    }
}

// The bytes of a printer-data value, or that there is none; FALSE when it
// cannot be read.
bool ReadPrinterValue(HANDLE printer, LPCWSTR key, LPCWSTR name, bool* present, DWORD* type,
                      BYTE** bytes, DWORD* size) {
    *present = false;
    *bytes = nullptr;
    *size = 0;
    DWORD needed = 0;
    DWORD e = GetPrinterDataExW(printer, key, name, type, nullptr, 0, &needed);
    if (e == ERROR_FILE_NOT_FOUND) {
        return true;
    }
    if (e != ERROR_SUCCESS && e != ERROR_MORE_DATA) {
        return false;
    }
    *bytes = static_cast<BYTE*>(GlobalAlloc(GPTR, needed ? needed : 1));
    if (!*bytes) {
        return false;
    }
    e = GetPrinterDataExW(printer, key, name, type, *bytes, needed, &needed);
    if (e != ERROR_SUCCESS) {
        FreeBytes(*bytes, needed);
        *bytes = nullptr;
        return false;
    }
    *present = true;
    *size = needed;
    return true;
}

// The blob as stored, or none (also for one that cannot be read).
void ReadBlob(HANDLE printer, LPCWSTR prefix, LPCWSTR sizeName, bool* present, BYTE** bytes,
              DWORD* size) {
    void* blob = nullptr;
    *present = prn_GetChunkedBlob(printer, &blob, size, prefix, sizeName) && *size > 0;
    *bytes = static_cast<BYTE*>(blob);
    if (!*present) {
        FreeBytes(*bytes, *size);
        *bytes = nullptr;
        *size = 0;
    }
}

bool Same(const Kept* k, bool present, DWORD type, const BYTE* bytes, DWORD size) {
    return present == k->present &&
           (!present || (type == k->type && size == k->size &&
                         (size == 0 || std::memcmp(bytes, k->bytes, size) == 0)));
}

Kept* NewKept(SAVEUNDO* undo, Kind kind, HANDLE printer, LPCWSTR name) {
    auto* k = static_cast<Kept*>(GlobalAlloc(GPTR, sizeof(Kept)));
    if (!k) {
        return nullptr;
    }
    k->kind = kind;
    k->printer = printer;
    str_CopyN(k->name, name, kNameChars);
    k->next = undo->kept;
    undo->kept = k;
    return k;
}

bool IsKeptUserValue(const SAVEUNDO* undo, LPCWSTR name) {
    for (const Kept* k = undo->kept; k; k = k->next) {
        if (k->kind == Kind::kUserValue && lstrcmpiW(k->name, name) == 0) {
            return true;
        }
    }
    return false;
}

bool KeepUserValues(SAVEUNDO* undo) {
    if (!undo->path[0]) {
        return true; // no printer id yet: no key of the user's for it either
    }
    HKEY key = nullptr;
    LSTATUS s = RegOpenKeyExW(HKEY_CURRENT_USER, undo->path, 0, KEY_READ, &key);
    if (s == ERROR_FILE_NOT_FOUND) {
        return true; // nothing kept for the user yet
    }
    if (s != ERROR_SUCCESS) {
        return false;
    }
    bool ok = true;
    for (DWORD i = 0;; ++i) {
        WCHAR name[kNameChars] = {};
        DWORD chars = kNameChars, type = 0, size = 0;
        s = RegEnumValueW(key, i, name, &chars, nullptr, &type, nullptr, &size);
        if (s == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (s == ERROR_MORE_DATA) {
            continue; // a name longer than any of the save's
        }
        Kept* k = s == ERROR_SUCCESS ? NewKept(undo, Kind::kUserValue, nullptr, name) : nullptr;
        if (k) {
            k->bytes = static_cast<BYTE*>(GlobalAlloc(GPTR, size ? size : 1));
        }
        if (!k || !k->bytes ||
            RegQueryValueExW(key, name, nullptr, &k->type, k->bytes, &size) != ERROR_SUCCESS) {
            ok = false; // the record is dropped whole: the save does not start
            break;
        }
        k->present = true;
        k->size = size;
    }
    RegCloseKey(key);
    return ok;
}

// The per-user key's values back as kept: those the save added go, the
// others get their kept bytes where they differ.
bool RestoreUserValues(SAVEUNDO* undo) {
    // A printer without an id got one from the save: the key it names is
    // the save's alone.
    if (!undo->path[0] && !usr_GetKeyPath(undo->printer, undo->set, undo->path, nullptr, FALSE)) {
        return true;
    }
    HKEY key = nullptr;
    LSTATUS s = RegOpenKeyExW(HKEY_CURRENT_USER, undo->path, 0, KEY_READ | KEY_WRITE, &key);
    if (s == ERROR_FILE_NOT_FOUND) {
        bool any = false;
        for (const Kept* k = undo->kept; k; k = k->next) {
            any = any || k->kind == Kind::kUserValue;
        }
        if (!any) {
            return true; // no key before, none now
        }
        s = RegCreateKeyExW(HKEY_CURRENT_USER, undo->path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
    }
    if (s != ERROR_SUCCESS) {
        return false;
    }
    bool ok = true;
    // The added values, named first and deleted after the enumeration.
    Kept* added = nullptr;
    for (DWORD i = 0;; ++i) {
        WCHAR name[kNameChars] = {};
        DWORD chars = kNameChars;
        s = RegEnumValueW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
        if (s == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (s != ERROR_SUCCESS || IsKeptUserValue(undo, name)) {
            continue;
        }
        auto* a = static_cast<Kept*>(GlobalAlloc(GPTR, sizeof(Kept)));
        if (!a) {
            ok = false;
            break;
        }
        str_CopyN(a->name, name, kNameChars);
        a->next = added;
        added = a;
    }
    while (added) {
        Kept* a = added;
        added = a->next;
        ok = RegDeleteValueW(key, a->name) == ERROR_SUCCESS && ok;
        GlobalFree(a);
    }
    for (const Kept* k = undo->kept; k; k = k->next) {
        if (k->kind != Kind::kUserValue) {
            continue;
        }
        // The value as it now is, read into room of the kept size and one
        // byte more, so that a longer value does not compare equal.
        auto* now = static_cast<BYTE*>(GlobalAlloc(GPTR, k->size + 1));
        DWORD type = 0, size = k->size + 1;
        const bool present =
            now && RegQueryValueExW(key, k->name, nullptr, &type, now, &size) == ERROR_SUCCESS;
        if (!now || !Same(k, present, type, now, size)) {
            ok = RegSetValueExW(key, k->name, 0, k->type, k->bytes, k->size) == ERROR_SUCCESS && ok;
        }
        FreeBytes(now, k->size + 1);
    }
    RegCloseKey(key);
    return ok;
}

bool RestoreBlob(const Kept* k) {
    bool present = false;
    BYTE* now = nullptr;
    DWORD size = 0;
    ReadBlob(k->printer, k->name, k->sizeName, &present, &now, &size);
    bool ok = true;
    if (!Same(k, present, k->type, now, size)) {
        if (k->present) {
            ok = prn_SetChunkedBlob(k->printer, k->bytes, k->size, k->name, k->sizeName) != FALSE;
        } else {
            const DWORD e = DeletePrinterDataW(k->printer, const_cast<LPWSTR>(k->sizeName));
            ok = e == ERROR_SUCCESS || e == ERROR_FILE_NOT_FOUND;
        }
    }
    FreeBytes(now, size);
    return ok;
}

bool RestorePrinterValue(const Kept* k) {
    bool present = false;
    DWORD type = 0, size = 0;
    BYTE* now = nullptr;
    if (!ReadPrinterValue(k->printer, k->key, k->name, &present, &type, &now, &size)) {
        present = true; // unknown: written back below
        type = DWORD(-1);
    }
    bool ok = true;
    if (!Same(k, present, type, now, size)) {
        if (k->present) {
            ok = SetPrinterDataExW(k->printer, k->key, k->name, k->type, k->bytes, k->size) ==
                 ERROR_SUCCESS;
        } else {
            const DWORD e = DeletePrinterDataExW(k->printer, k->key, k->name);
            ok = e == ERROR_SUCCESS || e == ERROR_FILE_NOT_FOUND;
        }
    }
    FreeBytes(now, size);
    return ok;
}

} // namespace

SAVEUNDO* sheet_UndoBegin(HANDLE printer, DDDSET* set) {
    auto* undo = static_cast<SAVEUNDO*>(GlobalAlloc(GPTR, sizeof(SAVEUNDO)));
    if (!undo) {
        return nullptr;
    }
    undo->printer = printer;
    undo->set = set;
    // Without a printer id there is nothing of the user's to keep; the
    // save makes the id (when it may), and what it writes then is undone by
    // the path the id gives.
    if (!usr_GetKeyPath(printer, set, undo->path, nullptr, FALSE)) {
        undo->path[0] = 0;
    }
    if (!KeepUserValues(undo)) {
        sheet_UndoEnd(undo);
        return nullptr;
    }
    return undo;
}

BOOL sheet_UndoKeepBlob(SAVEUNDO* undo, HANDLE printer, LPCWSTR prefix, LPCWSTR sizeName) {
    if (!undo || !printer || !prefix || !sizeName) {
        return FALSE;
    }
    Kept* k = NewKept(undo, Kind::kBlob, printer, prefix);
    if (!k) {
        return FALSE;
    }
    str_CopyN(k->sizeName, sizeName, kNameChars);
    ReadBlob(printer, prefix, sizeName, &k->present, &k->bytes, &k->size);
    return TRUE;
}

BOOL sheet_UndoKeepValue(SAVEUNDO* undo, HANDLE printer, LPCWSTR key, LPCWSTR name) {
    if (!undo || !printer || !key || !name) {
        return FALSE;
    }
    Kept* k = NewKept(undo, Kind::kPrinterValue, printer, name);
    if (!k) {
        return FALSE;
    }
    str_CopyN(k->key, key, kNameChars);
    return ReadPrinterValue(printer, key, name, &k->present, &k->type, &k->bytes, &k->size) ? TRUE
                                                                                            : FALSE;
}

BOOL sheet_UndoRestore(SAVEUNDO* undo) {
    if (!undo) {
        return FALSE;
    }
    bool ok = RestoreUserValues(undo);
    for (const Kept* k = undo->kept; k; k = k->next) {
        if (k->kind == Kind::kBlob) {
            ok = RestoreBlob(k) && ok;
        } else if (k->kind == Kind::kPrinterValue) {
            ok = RestorePrinterValue(k) && ok;
        }
    }
    return ok ? TRUE : FALSE;
}

void sheet_UndoEnd(SAVEUNDO* undo) {
    if (!undo) {
        return;
    }
    while (Kept* k = undo->kept) {
        undo->kept = k->next;
        FreeBytes(k->bytes, k->size);
        GlobalFree(k);
    }
    GlobalFree(undo);
}
