// The built-in item tables, item defaults and filling a devmode and device
// data with them.
#include "common/items/ddd_item.h"

#include <cstring>
#include <vector>

#include "common/config/ddd_modelcfg.h"
#include "common/ddd/ddd_services.h"
#include "common/items/devmode.h"
#include "common/items/item.h"
#include "common/items/item_catalogue.h"
#include "common/printer/stamp.h"
#include "common/services/loc.h"
#include "common/services/os.h"
#include "common/services/res.h"
#include "ddd/ddd_internal.h"
#include "items/hdl_internal.h"
#include "vast/bytes.h"

namespace {

// FuncID ranges of the groups, in search order.
struct GroupRange {
    WORD group;
    WORD first;
    WORD last;
};
// Each row is {group, first, last} with both ends included. The ranges do not overlap, so an id
// matches one row at most: 304 belongs to group 6, and 500 to none.
constexpr GroupRange kRanges[] = {
    {5, 257, 303},   {6, 304, 351},    {7, 352, 399},    {8, 400, 447},
    {9, 448, 471},   {10, 1281, 1376}, {11, 1793, 1887}, {0, 4097, 4368},
    {1, 4609, 4640}, {2, 5121, 5207},  {3, 5633, 8214},  {4, 1, 25},
};

// Both arrays are indexed by the group number.
struct Tables {
    std::vector<ITEMDESC> items[ITEMGROUP_COUNT];
    WORD kind[ITEMGROUP_COUNT];
};

// The item entries of the groups, in the stored order of the catalogue's
// group lists, each with its handler.
const Tables& BuiltTables() {
    // Built once, on first use, and only read afterwards. That is why pointers into the vectors
    // can be handed out and kept; adding entries later could move the storage under them.
    static const Tables tables = [] {
        Tables t;
        for (DWORD g = 0; g < ITEMGROUP_COUNT; ++g) {
            const ITEMRANGE* ranges = nullptr;
            DWORD rangeCount = 0;
            DWORD storeKind = 0;
            item_GetGroupList(g, &ranges, &rangeCount, nullptr, &storeKind);
            t.kind[g] = static_cast<WORD>(storeKind);
            for (DWORD r = 0; r < rangeCount; ++r) {
                // Both ends of a range are included. The counter is wider than the WORD ids, so
                // even a range ending at 65535 would finish instead of wrapping to 0.
                for (DWORD id = ranges[r].first; id <= ranges[r].last; ++id) {
                    ITEMDESC e{static_cast<WORD>(id), 0,
                                hdl_FindDescriptor(static_cast<WORD>(id))};
                    t.items[g].push_back(e);
                }
            }
        }
        return t;
    }();
    return tables;
}

// These are the types whose size item_GetTypeSize knows without looking at the value. Type 9 is
// among them with its 92 bytes; type 6 is not, as its size depends on the text.
bool IsFixedSizeType(WORD type) {
    switch (type) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 8:
    case 9:
    case 10:
        return true;
    default:
        return false;
    }
}

// Reads a scalar of a type from a block into a slot.
ULONG_PTR ScalarOf(BYTE type, const void* block, DWORD size) {
    // A block too short for its type gives 0 instead of a read past its end.
    switch (type) {
    case 2:
        // Type 2 is sign-extended over the whole slot: the bytes FF FF become -1, while type 3
        // makes 65535 of them.
        return static_cast<ULONG_PTR>(
            static_cast<LONG_PTR>(static_cast<SHORT>(size >= 2 ? vast::load_le16(block) : 0)));
    case 3:
        return size >= 2 ? vast::load_le16(block) : 0;
    case 8:
        return size >= 1 ? *static_cast<const BYTE*>(block) : 0;
    default:
        return size >= 4 ? vast::load_le32(block) : 0;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Tables

BOOL ddd_FindItemTable(WORD group, WORD* count, WORD* kind, const ITEMDESC** items) {
    // An unknown group is the only failure, and each output may be null. The item pointer leads
    // into the static tables, so the caller must not free it.
    if (group >= ITEMGROUP_COUNT) {
        return FALSE;
    }
    const auto& list = BuiltTables().items[group];
    if (count) {
        *count = static_cast<WORD>(list.size());
    }
    if (kind) {
        *kind = BuiltTables().kind[group];
    }
    if (items) {
        *items = list.data();
    }
    return TRUE;
}

// Picks the group by range, then searches that group's list. An id inside a range can still be
// absent from the list, so null is possible there too.
const ITEMDESC* ddd_FindItemEntry(WORD funcId) {
    for (const GroupRange& r : kRanges) {
        if (funcId < r.first || funcId > r.last) {
            continue;
        }
        for (const ITEMDESC& e : BuiltTables().items[r.group]) {
            if (e.funcId == funcId) {
                return &e;
            }
        }
    }
    return nullptr;
}

// Accepts a null entry, so the result of ddd_FindItemEntry can be passed in untested. If operation
// holds several bits, one match is enough.
BOOL hdl_HasHandlerFlag(const ITEMDESC* entry, DWORD operation) {
    return entry && entry->handler && (entry->handler->mask & operation) ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------
// Defaults

int ddd_GetItemDefault(DDDFILE* main, DDDFILE* chained, WORD funcId, void** value, BYTE* type,
                       DWORD* size) {
    // Goes from the item to its feature record, from there to the default option, and returns a
    // copy of that option's value after the adjustments below. On DDD_OK the caller owns the block
    // in *value and releases it with GlobalFree.
    if (!value || !type) {
        return DDD_ERR_ARG;
    }
    *value = nullptr;
    WORD key = 0;
    WORD t = 0;
    ddd_MapItemToRecord(&key, &t, nullptr, funcId);
    // The cast to DDDREC_FEATURE further down is valid for these two record types only, so other
    // items are turned away first.
    if (t != DDDREC_TYPE_DEVFEAT && t != DDDREC_TYPE_DMFEAT) {
        return DDD_ERR_ARG;
    }
    DDDREC* feature = nullptr;
    int err = ddd_ReadRecord(DDD_READ_FULL, main, chained, t, key, 0, &feature);
    if (err != DDD_OK) {
        return err;
    }
    auto* f = reinterpret_cast<DDDREC_FEATURE*>(feature);
    DDDREC* option = nullptr;
    // defaultOption counts from 1 and 0 means none. With three options, 1 to 3 pass and 4 is
    // refused.
    if (f->defaultOption == 0 || f->defaultOption > f->options.count) {
        err = DDD_ERR_ARG;
    } else {
        err = ddd_GetFeatureOption(DDD_READ_FULL, TRUE, main, chained, f, 0, nullptr, &option);
    }
    // Released before err is tested, so the error path does not leak the feature.
    ddd_FreeRecord(reinterpret_cast<void**>(&feature), -1);
    if (err != DDD_OK) {
        return err;
    }
    DDDVALUE copy = {};
    const DDDVALUE& v = reinterpret_cast<DDDREC_OPTION*>(option)->value;
    // v refers into the option record, which is freed on the next line, so the value has to be
    // copied first.
    err = v.value ? ddd_CopyValue(&v, &copy) : DDD_ERR_ARG;
    ddd_FreeRecord(reinterpret_cast<void**>(&option), -1);
    if (err != DDD_OK) {
        return err;
    }
    BYTE* b = static_cast<BYTE*>(copy.value);
    DWORD caps[DDD_CAP_WORDS] = {};
    ddd_GetCapabilities(main, caps);
    // Capability numbers are passed on top of 0xFFFF0000, so bit(22) asks for 0xFFFF0016.
    auto bit = [&caps](DWORD n) { return ddd_TestCapability(caps, 0xFFFF0000u + n); };
    // The program's own rules on some defaults.
    if ((funcId == 8 || funcId == 327 || funcId == 1824 || funcId == 1883) && copy.size >= 2 &&
        bit(22) && loc_IsInchRegion(1) == LOC_REGION_INCH) {
        // Item 327 gets 3, the other three items get 1. The size test above guards this two-byte
        // store.
        vast::store_le16(b, funcId == 327 ? 3 : 1);
    }
    if (funcId == 4356 && copy.size >= 1 && bit(32)) {
        int v2 = loc_GetPaperSeriesDefault(bit(39));
        // LOC_UNKNOWN means there is no regional answer, and the value from the data file stays.
        if (v2 != LOC_UNKNOWN) {
            b[0] = static_cast<BYTE>(v2);
        }
    }
    if (funcId == 4358 && copy.size >= 1 && bit(33)) {
        int v2 = loc_Get8K16KDefault();
        if (v2 != LOC_UNKNOWN) {
            b[0] = static_cast<BYTE>(v2);
        }
    }
    if (funcId == 1804 && copy.size >= 1) {
        DWORD lang = 0;
        // Any language but 1041 sets the value to 1. With 1041, or when the language cannot be
        // read, the data file's value stays.
        if (res_GetLanguageId(&lang) && lang != 1041) {
            b[0] = 1;
        }
    }
    *value = b;
    *type = copy.type;
    if (size) {
        *size = copy.size;
    }
    return DDD_OK;
}

int ddd_GetItemDefaultEx(DDDSET* set, WORD funcId, WORD* type, DWORD* size, ULONG_PTR* value,
                         void* devData, LPCWSTR deviceName) {
    // A handler that has the default bit answers alone: its constant if there is one, otherwise
    // its routine. The data file is not asked even if that routine fails. Items without the bit
    // take the data file's default, which needs a set. Values of type 6 and 9 may be allocated
    // blocks, so the caller passes the result to ddd_FreeItemDefault when done.
    if (!type || !size || !value) {
        return ITEMDEF_FAILED;
    }
    *value = 0;
    const ITEMDESC* entry = ddd_FindItemEntry(funcId);
    if (!entry) {
        return ITEMDEF_FAILED;
    }
    int result = ITEMDEF_FAILED;
    if (hdl_HasHandlerFlag(entry, HDL_OP_DEFAULT)) {
        const HDLDESC* d = entry->handler;
        // A constant size of 0xFFFFFFFF asks for the size to be derived from the type, which is
        // therefore stored first. A type 3 constant then reports 2 bytes.
        if (d->constant) {
            *type = d->constant->valueType;
            *value = d->constant->value;
            *size = d->constant->size == 0xFFFFFFFFu ? item_GetTypeSize(*type, 0xFFFFFFFFu, value)
                                                     : d->constant->size;
            result = ITEMDEF_FOUND;
        } else if (d->routine) {
            // Zeroing leaves the check, entry and name members empty, so the routine sees only the
            // output slots, the device data and the device name.
            ITEMVALUE ctx = {};
            ctx.type = type;
            ctx.value = value;
            ctx.size = size;
            ctx.devData = devData;
            ctx.deviceName = deviceName;
            result = d->routine(set, HDL_OP_DEFAULT, funcId, &ctx) ? ITEMDEF_FOUND : ITEMDEF_FAILED;
        }
    } else if (set) {
        void* block = nullptr;
        BYTE t = 0;
        DWORD s = 0;
        int err = ddd_GetItemDefault(set->main, set->chained, funcId, &block, &t, &s);
        if (err == DDD_OK) {
            *type = t;
            // Texts and records are handed out as blocks; numbers, the 32-bit
            // float among them, in the slot.
            if (t == 6 || t == 9) {
                *value = reinterpret_cast<ULONG_PTR>(block);
                *size = t == 6 ? item_GetTypeSize(t, 0xFFFFFFFFu, value) : s;
            } else {
                *value = ScalarOf(t, block, s);
                *size = item_GetTypeSize(t, s, value);
                // The number now sits in the slot, so its block is done with. For types 6 and 9
                // the block goes on to the caller instead.
                GlobalFree(block);
            }
            result = ITEMDEF_FOUND;
        } else {
            // A missing record is kept apart from a real failure. Lack of memory has no result
            // code of its own and travels through the last error, where ddd_FillDefaults looks for
            // it.
            result = err == DDD_ERR_NOTFOUND ? ITEMDEF_NORECORD : ITEMDEF_FAILED;
            if (err == DDD_ERR_MEMORY) {
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            }
        }
    }
    // An administrator's configured default or enforced value wins.
    if (set && result == ITEMDEF_FOUND && *type != 6 && *type != 7 && *type != 9) {
        ULONG_PTR configured = 0;
        if (cfg_GetConfiguredValue(funcId, set->modelSettings, &configured, *type)) {
            *value = 0;
            // item_CopyByType writes only the type's own width, so the slot had to be cleared
            // first. Otherwise the upper bytes of the old value, such as the sign extension of a
            // negative type 2 number, would remain.
            item_CopyByType(*type, value, &configured);
        }
    }
    return result;
}

void ddd_FreeItemDefault(WORD /*funcId*/, ULONG_PTR* value, WORD type) {
    // For other types the slot holds a number, which must not be freed as an address. Clearing the
    // slot afterwards makes a second call do nothing.
    if (value && *value && (type == 6 || type == 9)) {
        GlobalFree(reinterpret_cast<void*>(*value));
        *value = 0;
    }
}

namespace {

// Writes a default produced by ddd_GetItemDefaultEx.
BOOL WriteDefault(WORD funcId, void* devmode, void* devData, WORD type, DWORD size,
                  ULONG_PTR* value) {
    // With 0xFFFFFFFF, item_SetValueSized derives the size from the type; for the rest the size
    // that came with the default is used.
    DWORD writeSize = IsFixedSizeType(type) ? 0xFFFFFFFFu : size;
    const void* p = value; // scalars: the slot; strings and records: the slot holding the address
    return item_SetValueSized(funcId, devmode, devData, writeSize, type, p);
}

} // namespace

// Having no default to write counts as success and returns 1. A result of FALSE therefore means
// that a default was found but could not be written.
int ddd_SetItemDefault(DDDSET* set, void* devmode, void* devData, WORD funcId) {
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    int r = ddd_GetItemDefaultEx(set, funcId, &type, &size, &value, devData, nullptr);
    if (r != ITEMDEF_FOUND) {
        return 1;
    }
    BOOL ok = WriteDefault(funcId, devmode, devData, type, size, &value);
    ddd_FreeItemDefault(funcId, &value, type);
    return ok;
}

BOOL ddd_FillDefaults(DDDSET* set, void* devmodeEx, void* devData, LPCWSTR deviceName) {
    // Either buffer may be null; its groups are then skipped. A devmode passed here must have the
    // extended size and device data must have DEVDATA_SIZE bytes, because both are cleared in full
    // before anything is written.
    if (devmodeEx) {
        dm_Clear(devmodeEx, DMKIND_EXTENDED);
    }
    if (devData) {
        std::memset(devData, 0, DEVDATA_SIZE);
    }
    // An item without a default (no record in the data file, a handler that
    // has none to give) stays zero and the group goes on; only a failed
    // write ends its group, and makes the whole call fail.
    BOOL outcome = TRUE;
    for (WORD g = 0; g < ITEMGROUP_COUNT; ++g) {
        WORD count = 0;
        WORD kind = 0;
        const ITEMDESC* items = nullptr;
        ddd_FindItemTable(g, &count, &kind, &items);
        // Groups of kind ITEMGROUP_DEVDATA live in the device data, all others in the devmode.
        if (kind == ITEMGROUP_DEVDATA ? !devData : !devmodeEx) {
            continue;
        }
        for (WORD i = 0; i < count; ++i) {
            WORD id = items[i].funcId;
            WORD type = 0;
            DWORD size = 0;
            ULONG_PTR value = 0;
            // A default that could not be read for want of memory is no
            // missing default: the devmode would go out with a zero there.
            SetLastError(ERROR_SUCCESS);
            const int found =
                ddd_GetItemDefaultEx(set, id, &type, &size, &value, devData, deviceName);
            if (found == ITEMDEF_FAILED && GetLastError() == ERROR_NOT_ENOUGH_MEMORY) {
                outcome = FALSE;
                // Leaves this group only. The later groups are still filled, although the call
                // will return FALSE.
                break;
            }
            if (found != ITEMDEF_FOUND) {
                continue;
            }
            BOOL written = WriteDefault(id, devmodeEx, devData, type, size, &value);
            ddd_FreeItemDefault(id, &value, type);
            if (!written) {
                outcome = FALSE;
                break;
            }
        }
    }
    // The stamp font belongs to no group; without its computed default a
    // job would carry an empty font record and draw its stamp in whatever
    // font the DC holds.
    if (devmodeEx) {
        constexpr WORD kStampFont = 304;
        LOGFONTW font = {};
        // WriteDefault wants a slot holding the record's address. The font is a local, so no
        // ddd_FreeItemDefault may follow here.
        ULONG_PTR value = reinterpret_cast<ULONG_PTR>(&font);
        // If no font can be loaded, the record stays zero and the outcome is unchanged; only a
        // failed write counts as failure.
        if (stamp_LoadDefaultFont(&font) &&
            !WriteDefault(kStampFont, devmodeEx, devData, ITEMTYPE_REC92, sizeof font, &value)) {
            outcome = FALSE;
        }
    }
    return outcome;
}

// ---------------------------------------------------------------------------
// Value-type helpers

DWORD item_GetTypeSize(WORD type, DWORD size, const void* value) {
    // The size argument matters only for type 6 and for types not listed here; the others have a
    // fixed width. For type 6, 0xFFFFFFFF means that the text is to be measured.
    switch (type) {
    case 1:
    case 4:
    case 5:
    case 10:
        return 4;
    case 2:
    case 3:
        return 2;
    case 8:
        return 1;
    case 9:
        return 92;
    case 6:
        if (size == 0xFFFFFFFFu) {
            // value points at a slot holding the string's address, or at
            // the string itself when given as a block.
            auto s = value ? *static_cast<const LPCWSTR*>(value) : nullptr;
            if (!s) {
                return 0;
            }
            DWORD n = 0;
            while (s[n]) {
                ++n;
            }
            // Two bytes a character, terminator included: "A4" gives (2 + 1) * 2 = 6 and an empty
            // text 2, whereas a null address gave 0 above.
            return (n + 1) * 2;
        }
        return size;
    default:
        return size;
    }
}

// Writes only the type's width and leaves the rest of the slot as it was. For type 6 the address
// is copied, not the text, so both slots then share one string. Type 9 and unknown types are
// refused.
BOOL item_CopyByType(WORD type, void* slot, const void* value) {
    if (!slot || !value) {
        return FALSE;
    }
    switch (type) {
    case 1:
    case 4:
    case 5:
    case 10:
        std::memcpy(slot, value, 4);
        return TRUE;
    case 2:
    case 3:
        std::memcpy(slot, value, 2);
        return TRUE;
    case 8:
        std::memcpy(slot, value, 1);
        return TRUE;
    case 6:
        std::memcpy(slot, value, sizeof(void*));
        return TRUE;
    default:
        return FALSE;
    }
}

// Returns 0 for equal, 1 or -1 when value is greater or smaller than slot, and 2 when nothing can
// be compared: a null pointer, a null string or a type such as 9. Callers must not read every
// positive result as "greater".
int item_CompareByType(WORD type, const void* value, const void* slot) {
    if (!value || !slot) {
        return 2;
    }
    auto cmp = [](auto a, auto b) { return a == b ? 0 : a > b ? 1 : -1; };
    switch (type) {
    case 1:
    case 4:
    case 10:
        return cmp(static_cast<int32_t>(vast::load_le32(value)),
                   static_cast<int32_t>(vast::load_le32(slot)));
    case 5:
        // Unsigned, unlike the case above: the bytes FF FF FF FF rank above 1 here and below 1 as
        // type 1.
        return cmp(vast::load_le32(value), vast::load_le32(slot));
    case 2:
        return cmp(static_cast<int16_t>(vast::load_le16(value)),
                   static_cast<int16_t>(vast::load_le16(slot)));
    case 3:
        return cmp(vast::load_le16(value), vast::load_le16(slot));
    case 8:
        return cmp(*static_cast<const BYTE*>(value), *static_cast<const BYTE*>(slot));
    case 6: {
        LPCWSTR a = *static_cast<const LPCWSTR*>(value);
        LPCWSTR b = *static_cast<const LPCWSTR*>(slot);
        if (!a || !b) {
            return 2;
        }
        // Stops at the first difference or at the common end, and the two characters reached there
        // decide by their codes. "A4" against "A4R" ends with 0 against R and gives -1.
        while (*a && *a == *b) {
            ++a;
            ++b;
        }
        return cmp(*a, *b);
    }
    default:
        return 2;
    }
}

BOOL item_SetValueSized(WORD funcId, void* devmode, void* devData, DWORD size, WORD type,
                        const void* value) {
    if (size == 0xFFFFFFFFu) {
        size = item_GetTypeSize(type, size, value);
    }
    // item_SetValue reports success as 0, which is turned into TRUE here.
    return item_SetValue(funcId, devmode, devData, type, size, value) == 0 ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------
// dmFields

namespace {

// Ties a dmFields bit to an item. masks has one byte for each Windows version that
// dm_GetSupportedFields knows.
struct FieldRow {
    DWORD bit;
    WORD funcId;
    BYTE masks[4];
};
// The row of item 19 has 0 in its first two columns and so is never reported for those versions.
// Rows with 7 carry the additional bit 4, which ties them to the icm test below.
constexpr FieldRow kFields[] = {
    {0x00000001, 7, {3, 3, 3, 3}},  {0x00000002, 8, {3, 3, 3, 3}},  {0x00000010, 11, {3, 3, 3, 3}},
    {0x00000100, 12, {3, 3, 3, 3}}, {0x00000200, 13, {3, 3, 3, 3}}, {0x00000400, 20, {3, 3, 3, 3}},
    {0x00000800, 15, {3, 3, 3, 3}}, {0x00001000, 16, {3, 3, 3, 3}}, {0x00002000, 21, {3, 3, 3, 3}},
    {0x00004000, 17, {3, 3, 3, 3}}, {0x00008000, 18, {3, 3, 3, 3}}, {0x00010000, 19, {0, 0, 3, 3}},
    {0x00800000, 22, {7, 7, 7, 7}}, {0x01000000, 23, {7, 7, 7, 7}}, {0x02000000, 24, {7, 7, 7, 7}},
    {0x04000000, 25, {7, 7, 7, 7}},
};

} // namespace

BOOL dm_GetSupportedFields(DDDSET* set, DWORD* mask, DWORD request) {
    if (!mask) {
        return FALSE;
    }
    WORD cls = 0;
    if (os_GetVersion(&cls) != 1) {
        return FALSE;
    }
    // The columns stand for versions 257, 258, 513 and 514 in this order. For any other version
    // the call fails and leaves *mask untouched.
    int column = cls == 257 ? 0 : cls == 258 ? 1 : cls == 513 ? 2 : cls == 514 ? 3 : -1;
    if (column < 0) {
        return FALSE;
    }
    int deviceByte = ddd_GetDeviceByte(set);
    WORD nt5 = 0;
    // Both 0 and -1 from ddd_GetDeviceByte rule out the rows with bit 4, and so does a system that
    // os_IsNt5 does not confirm.
    bool icm = deviceByte != 0 && deviceByte != -1 && os_IsNt5(&nt5) == 1;
    DWORD m = 0;
    for (const FieldRow& r : kFields) {
        BYTE rowMask = r.masks[column];
        // A row needs a bit in common with request. With request 1, a mask of 3 passes at once, a
        // mask of 7 passes only if icm holds, and 0 never does.
        if ((rowMask & request) && (!(rowMask & 4) || icm)) {
            m |= r.bit;
        }
    }
    *mask = m;
    return TRUE;
}
