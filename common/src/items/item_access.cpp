// Item access through the item-access library vastaux.
//
// The library is loaded by the file name held in string 32766 of the driver
// library's own string table, from the driver library's directory. Its two
// entry points are bound on first use and forgotten when the last reference
// is released. The binding is process-wide for each driver library, guarded
// by the unit's critical section; the library itself is loaded, bound and
// called outside it.
#include "common/items/item.h"

#include "common/services/mod.h"
#include "services/unit_lock.h"
#include "common/config/trc.h"
#include "win32.h"

namespace {

// Reads and writes numbered settings items in a devmode and its companion data block, leaving
// nearly all the work to the library's get and set entry points. Reads meet in item_GetValue,
// which answers two ids itself and turns offsets into addresses; the typed, numeric and
// applicability-checked readers build on it. Writes meet in item_SetValue. Without a loaded
// library both return ITEM_ERR_NOACCESS, apart from those two ids. A caller has to hold its
// aux_Load reference while it uses items, because the entry points run outside the lock and the
// last aux_Release unloads their code.
struct AuxBinding {
    HMODULE module;
    WORD references;
    PFN_DMA_GETVALUE getValue;
    PFN_DMA_SETVALUE setValue;
};

AuxBinding g_aux = {};

// Built on the first call, so the lock exists however early in start-up it is needed.
UnitLock& Lock() {
    static UnitLock lock;
    return lock;
}

// Room for the directory (520 bytes) and the file name (260 characters).
constexpr int kDirectoryBytes = 520;
constexpr int kFileNameChars = 260;

// An entry point of the loaded library, bound on first use: null while the
// library is not loaded or has no such entry.
template <typename Proc> Proc Bind(Proc AuxBinding::*entry, const char* name) {
    HMODULE module = nullptr;
    {
        UnitLock::Guard guard(Lock());
        // A cached pointer and a missing library both end here: the entry is returned as it
        // stands, null in the second case.
        if (g_aux.*entry || !g_aux.module) {
            return g_aux.*entry;
        }
        module = g_aux.module;
    }
    auto proc = reinterpret_cast<Proc>(GetProcAddress(module, name));
    UnitLock::Guard guard(Lock());
    // The lock was dropped for GetProcAddress, so the library may have been released meanwhile.
    // Storing the pointer then would leave g_aux with an entry point of a module it no longer
    // holds.
    if (g_aux.module == module) {
        g_aux.*entry = proc;
    }
    return proc;
}

PFN_DMA_GETVALUE BindGetValue() {
    return Bind(&AuxBinding::getValue, DMA_GETVALUE_NAME);
}

PFN_DMA_SETVALUE BindSetValue() {
    return Bind(&AuxBinding::setValue, DMA_SETVALUE_NAME);
}

// TRUE means the request is settled, with the outcome in *result, which may be an error; FALSE
// leaves *result untouched and sends item_GetValue on to the library.
BOOL AnswerLocally(WORD funcId, WORD* type, DWORD* size, ULONG_PTR* value, WORD* result) {
    if (funcId != FUNCID_LOCAL_ZERO && funcId != FUNCID_LOCAL_THREE) {
        return FALSE;
    }
    if (!type || !size || !value) {
        *result = ITEM_ERR_NOACCESS;
        return TRUE;
    }
    if (funcId == FUNCID_LOCAL_ZERO) {
        *type = ITEMTYPE_INT32;
        *size = 4;
        *value = 0;
    } else {
        *type = ITEMTYPE_UINT16;
        *size = 2;
        *value = 3;
    }
    *result = ITEM_OK;
    return TRUE;
}

// Reads a controlling item; its value's low bits in *out.
BOOL ReadControl(WORD funcId, void* devmode, void* devData, DWORD* out) {
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    // Reads through item_GetValue and not item_GetApplicable, so a controlling item is taken as
    // stored and no rule can lead back into another rule.
    if (item_GetValue(funcId, devmode, devData, &type, &size, &value) != ITEM_OK) {
        return FALSE;
    }
    *out = DWORD(value);
    return TRUE;
}

// When an item applies to the current settings.
enum class Applies { Always, Selected293, ColourAndSelected293, Colour, BlackAndWhite, Mode271Is8 };

// Ids not listed apply always; 279, for example, needs both colour and a fitting item 293. Items
// 346 and 8205 have their own handling in item_GetApplicable and return before this is asked.
Applies RuleOf(WORD funcId) {
    if (funcId == 273 || (funcId >= 274 && funcId <= 277) || (funcId >= 282 && funcId <= 288) ||
        funcId == 1303 || funcId == 1304 || funcId == 1832 || funcId == 1833) {
        return Applies::Selected293;
    }
    if ((funcId >= 278 && funcId <= 281) || funcId == 291) {
        return Applies::ColourAndSelected293;
    }
    if ((funcId >= 392 && funcId <= 400) || funcId == 1317) {
        return Applies::Colour;
    }
    if (funcId == 454 || funcId == 1308 || funcId == 1311 || funcId == 1318) {
        return Applies::BlackAndWhite;
    }
    if (funcId == 1307) {
        return Applies::Mode271Is8;
    }
    return Applies::Always;
}

constexpr WORD kFuncIdMatchSelect = 293;
constexpr WORD kFuncIdMode271 = 271;
constexpr WORD kFuncIdJobToFile = 336;
constexpr WORD kFuncIdResolutionGated = 346;
constexpr WORD kFuncIdSettingsVersion = 8205;
constexpr DWORD kJobToFileSettingsVersion = 0x1010802;

} // namespace

// Only the call that raises the count from 0 loads the library. Later calls return TRUE at once,
// without waiting for that load or looking at its outcome. The count goes up before any step that
// can fail and stays up when one does.
BOOL aux_Load(HMODULE driverModule) {
    {
        UnitLock::Guard guard(Lock());
        WORD before = g_aux.references++;
        if (before != 0) {
            return TRUE;
        }
    }
    if (!driverModule) {
        return FALSE;
    }
    // Holds 260 directory characters (520 bytes), 260 name characters and the terminator, 521 in
    // all. mod_GetDirectory is given its limit in bytes, the string calls below theirs in
    // characters.
    WCHAR path[kDirectoryBytes / sizeof(WCHAR) + kFileNameChars + 1] = {};
    if (!mod_GetDirectory(path, kDirectoryBytes)) {
        return FALSE;
    }
    int length = lstrlenW(path);
    WCHAR name[kFileNameChars + 1] = {};
    if (LoadStringW(driverModule, IDS_AUX_LIBRARY, name, kFileNameChars + 1) <= 0) {
        return FALSE;
    }
    // The name goes directly behind the directory, with no separator added here. The limit of 261
    // includes the terminator.
    lstrcpynW(path + length, name, kFileNameChars + 1);
    // Loaded outside the section: the loader runs the library's entry point
    // under its own lock.
    HMODULE module = LoadLibraryW(path);
    {
        UnitLock::Guard guard(Lock());
        // Every reference may have been released while it loaded.
        if (g_aux.references > 0 && !g_aux.module) {
            // Ownership passes to g_aux; clearing the local keeps the FreeLibrary below from
            // unloading the module just stored.
            g_aux.module = module;
            module = nullptr;
        }
    }
    // Still set only when the binding did not take the module, so this extra load is undone. A
    // failed LoadLibraryW leaves null here and falls through to the final check, which then gives
    // FALSE.
    if (module) {
        FreeLibrary(module);
        return FALSE;
    }
    UnitLock::Guard guard(Lock());
    return g_aux.module != nullptr;
}

void aux_Release(void) {
    HMODULE module = nullptr;
    {
        UnitLock::Guard guard(Lock());
        // A surplus release is ignored; decrementing from 0 would wrap the WORD to 65535.
        if (g_aux.references == 0) {
            return;
        }
        // The module and both entry points are cleared in one locked step, so Bind can't return a
        // cached pointer once the count has reached 0. The unloading waits until the lock is free,
        // since it runs the library's own exit code.
        if (--g_aux.references == 0 && g_aux.module) {
            module = g_aux.module;
            g_aux.module = nullptr;
            g_aux.getValue = nullptr;
            g_aux.setValue = nullptr;
        }
    }
    if (module) {
        FreeLibrary(module);
    }
}

// On success a string or ITEMTYPE_REC92 item yields an address inside one of the caller's blocks,
// valid only as long as that block; other types yield the value itself. Type and size are filled
// in by the library.
WORD item_GetValue(WORD funcId, void* devmode, void* devData, WORD* type, DWORD* size,
                   ULONG_PTR* value) {
    WORD local = ITEM_OK;
    // Comes before binding, so these two ids work even with no library loaded.
    if (AnswerLocally(funcId, type, size, value, &local)) {
        return local;
    }
    PFN_DMA_GETVALUE getValue = BindGetValue();
    if (!getValue) {
        return ITEM_ERR_NOACCESS;
    }
    // The library writes the low bytes of a 32-bit slot; the caller's slot
    // keeps its low bytes above the item's width, as a 32-bit slot would.
    DWORD slot = value ? DWORD(*value) : 0;
    WORD base = 0;
    DWORD result = 0;
    try {
        // The call gets the local slot, so an exception leaves the caller's *value as it was.
        result = getValue(funcId, devmode, devData, type, size, value ? &slot : nullptr, &base);
    } catch (...) {
        trc_Printf(u"An exception occurred in dma_GetValue. wFuncID[0x%04x]", unsigned(funcId));
        if (type) {
            *type = ITEMTYPE_INT32;
        }
        return ITEM_ERR_NOACCESS;
    }
    // Copying the slot back clears the upper half of a 64-bit value. A one-byte item 5 read over
    // 0xAABBCCDD returns 0xAABBCC05, which is why the readers below start from 0.
    if (value) {
        *value = slot;
        // For these types the slot holds an offset, as 32 bits can't carry a 64-bit address, and
        // base tells which block it counts from. Offset 16 with DMA_BASE_EXTENSION becomes devmode
        // + DRVDEVMODE_SIZE + 16.
        if (type && (*type == ITEMTYPE_STRING || *type == ITEMTYPE_REC92)) {
            BYTE* origin = base == DMA_BASE_DEVMODE ? static_cast<BYTE*>(devmode)
                           : base == DMA_BASE_EXTENSION
                               ? static_cast<BYTE*>(devmode) + DRVDEVMODE_SIZE
                               : static_cast<BYTE*>(devData);
            *value = reinterpret_cast<ULONG_PTR>(origin) + slot;
        }
    }
    return WORD(result);
}

// Has no local answers: the two ids that item_GetValue settles itself go to the library here.
WORD item_SetValue(WORD funcId, void* devmode, void* devData, WORD type, DWORD size,
                   const void* value) {
    PFN_DMA_SETVALUE setValue = BindSetValue();
    if (!setValue) {
        return ITEM_ERR_NOACCESS;
    }
    return WORD(setValue(funcId, devmode, devData, type, size, value));
}

// Returns 0 for every failure, so a caller can't tell one from a stored 0. The expected type
// serves only to check the width: asking for ITEMTYPE_INT16 also accepts a ITEMTYPE_UINT16 item.
ULONG_PTR item_GetTyped(void* devmode, void* devData, WORD funcId, WORD expectedType) {
    if (!devmode) {
        return 0;
    }
    DWORD expectedSize = 0;
    switch (expectedType) {
    case ITEMTYPE_INT32:
    case ITEMTYPE_LONG:
    case ITEMTYPE_DWORD:
        expectedSize = 4;
        break;
    case ITEMTYPE_INT16:
    case ITEMTYPE_UINT16:
        expectedSize = 2;
        break;
    case ITEMTYPE_BYTE:
        expectedSize = 1;
        break;
    // Leaves the expected size at 0, which turns off the size check below, since a string has no
    // fixed length.
    case ITEMTYPE_STRING:
        break;
    default:
        return 0;
    }
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    if (item_GetValue(funcId, devmode, devData, &type, &size, &value) != ITEM_OK) {
        return 0;
    }
    if (expectedSize != 0 && size != expectedSize) {
        return 0;
    }
    return value;
}

// Returns 0 once the write has been attempted, whatever the library answered; item_SetByType
// passes that answer on.
int item_SetTyped(void* devmode, void* devData, WORD funcId, WORD type, DWORD size,
                  ULONG_PTR value) {
    if (!devmode) {
        return -1;
    }
    item_SetValue(funcId, devmode, devData, type, size, &value);
    return 0;
}

// Derives the size from the type. An unknown type is still passed on, with size 0, and the
// library's answer is returned.
WORD item_SetByType(void* devmode, void* devData, WORD funcId, WORD type, ULONG_PTR value) {
    DWORD size = 0;
    switch (type) {
    case ITEMTYPE_INT32:
    case ITEMTYPE_LONG:
    case ITEMTYPE_DWORD:
    case ITEMTYPE_STRING:
        size = 4;
        break;
    case ITEMTYPE_INT16:
    case ITEMTYPE_UINT16:
        size = 2;
        break;
    case ITEMTYPE_BYTE:
        size = 1;
        break;
    default:
        break;
    }
    return item_SetValue(funcId, devmode, devData, type, size, &value);
}

// An item that does not apply still gives ITEM_OK, with its type and size as read and the value
// forced to 0. The error covers null arguments, a failed read of the item, and a rule whose
// controlling item can't be read.
WORD item_GetApplicable(WORD funcId, void* devmode, void* devData, WORD* type, DWORD* size,
                        ULONG_PTR* value) {
    if (!type || !size || !value) {
        return ITEM_ERR_APPLICABLE;
    }
    if (item_GetValue(funcId, devmode, devData, type, size, value) != ITEM_OK) {
        return ITEM_ERR_APPLICABLE;
    }
    DWORD control = 0;
    if (funcId == kFuncIdResolutionGated) {
        // The value survives only at a print quality of exactly 600; 300 or a negative quality
        // gives 0. If the quality can't be read, the value stays and no error is returned.
        if (ReadControl(FUNCID_PRINT_QUALITY, devmode, devData, &control) &&
            SHORT(control & 0xFFFF) != 600) {
            *value = 0;
        }
        return ITEM_OK;
    }
    if (funcId == kFuncIdSettingsVersion) {
        // While item 336 is 1, the fixed version replaces the one just read; an unreadable 336
        // leaves it alone.
        if (ReadControl(kFuncIdJobToFile, devmode, devData, &control) && (control & 0xFFFF) == 1) {
            *value = kJobToFileSettingsVersion;
        }
        return ITEM_OK;
    }

    Applies rule = RuleOf(funcId);
    if (rule == Applies::Always) {
        return ITEM_OK;
    }
    BOOL applies = TRUE;
    if (rule == Applies::Mode271Is8) {
        if (!ReadControl(kFuncIdMode271, devmode, devData, &control)) {
            return ITEM_ERR_APPLICABLE;
        }
        applies = (control & 0xFF) == 8;
    } else {
        // Colour is tested first and item 293 only if the item still applies. For item 278, colour
        // mode 1 gives 0 without reading 293; any other mode keeps the value only when 293 is 2 or
        // 4.
        if (rule != Applies::Selected293) {
            if (!ReadControl(FUNCID_COLOR_MODE, devmode, devData, &control)) {
                return ITEM_ERR_APPLICABLE;
            }
            BOOL blackAndWhite = (control & 0xFFFF) == 1;
            applies = rule == Applies::BlackAndWhite ? blackAndWhite : !blackAndWhite;
        }
        if (applies && (rule == Applies::Selected293 || rule == Applies::ColourAndSelected293)) {
            if (!ReadControl(kFuncIdMatchSelect, devmode, devData, &control)) {
                return ITEM_ERR_APPLICABLE;
            }
            WORD select = WORD(control);
            applies = select == 2 || select == 4;
        }
    }
    if (!applies) {
        *value = 0;
    }
    return ITEM_OK;
}

// Returns -1 on failure. In a 64-bit build a stored 32-bit -1 comes back as 4294967295, because
// item_GetValue widens without sign, and so differs from the failure value.
LONG_PTR item_GetEffective(void* devmode, void* devData, WORD funcId, WORD expectedType) {
    (void)expectedType;
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    if (item_GetApplicable(funcId, devmode, devData, &type, &size, &value) != ITEM_OK) {
        return -1;
    }
    return LONG_PTR(value);
}

BOOL item_GetNumber(WORD funcId, void* devmode, void* devData, DWORD* value) {
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR slot = 0;
    // Strings and ITEMTYPE_REC92 items are refused because their slot holds an address, not a
    // number. *value is written only on success, and narrow items are not sign-extended: a 16-bit
    // -1 becomes 65535.
    if (!value || item_GetValue(funcId, devmode, devData, &type, &size, &slot) != ITEM_OK ||
        type == ITEMTYPE_STRING || type == ITEMTYPE_REC92) {
        return FALSE;
    }
    *value = static_cast<DWORD>(type == ITEMTYPE_BYTE                               ? slot & 0xFF
                                : type == ITEMTYPE_INT16 || type == ITEMTYPE_UINT16 ? slot & 0xFFFF
                                                                                    : slot);
    return TRUE;
}
