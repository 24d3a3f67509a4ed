// Settings that follow from others (item 273, the default source, the scale
// and custom-size bits of dmFields), the device-class tests the pages ask,
// and the comparison of two devmodes' settings that tells whether a
// favourite matches the current settings.
#include <iterator>

#include "common/ddd/ddd_services.h"
#include "common/items/ddd_item.h"
#include "common/items/item.h"
#include "ui/util/uihelp.h"

namespace {

constexpr WORD kFormSource = 15;      // DMBIN_FORMSOURCE: never copied to item 265
constexpr WORD kSourceAutoItem = 258; // item 265's value that dmDefaultSource never takes

// The casts only satisfy item_GetNumber's parameter types; the callers here use this to read.
bool Read(WORD id, const BYTE* devmode, const BYTE* devData, DWORD* value) {
    return item_GetNumber(id, const_cast<BYTE*>(devmode), const_cast<BYTE*>(devData), value);
}

// Writes a number at the item's own type.
bool Write(WORD id, BYTE* devmode, BYTE* devData, DWORD value) {
    // The value is read only to learn the item's type, so an item that cannot be read is not
    // written either.
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR old = 0;
    return item_GetValue(id, devmode, devData, &type, &size, &old) == ITEM_OK &&
           item_SetByType(devmode, devData, id, type, value) == ITEM_OK;
}

// dmFields with `bits` set or cleared.
bool SetFieldBits(BYTE* devmode, DWORD bits, bool on) {
    // Reads, changes and writes back, so the other bits of dmFields keep their state. A failed
    // read leaves the field alone.
    DWORD fields = 0;
    if (!Read(FUNCID_FIELDS, devmode, nullptr, &fields)) {
        return false;
    }
    fields = on ? fields | bits : fields & ~bits;
    return item_SetByType(devmode, nullptr, FUNCID_FIELDS, ITEMTYPE_DWORD, fields) == ITEM_OK;
}

// Items a favourite's comparison never looks at: the devmode's own header,
// the size and form the paper code stands for, resolution and colour
// management details, and items kept per printer or per job.
const WORD kNotCompared[] = {1,   2,   3,   4,   5,   6,   9,   10,  13,  14,  17,   19,   20,
                             21,  22,  24,  25,  257, 258, 260, 261, 266, 349, 365,  366,  367,
                             368, 369, 370, 371, 372, 374, 439, 442, 463, 1295, 1793, 1824, 1825,
                             1826, 1827, 1828};

bool IsNotCompared(WORD id) {
    for (WORD n : kNotCompared) {
        if (n == id) {
            return true;
        }
    }
    return false;
}

// Item 297 names a watermark or stamp.
bool NamesLayout(const BYTE* devmode, const BYTE* devData, bool* names) {
    // The return value tells whether item 297 could be read, *names whether it holds a non-empty
    // string. An item of another type counts as naming nothing.
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR slot = 0;
    if (item_GetValue(297, const_cast<BYTE*>(devmode), const_cast<BYTE*>(devData), &type, &size,
                      &slot) != ITEM_OK) {
        return false;
    }
    const auto* name = reinterpret_cast<LPCWSTR>(slot);
    *names = type == ITEMTYPE_STRING && name && name[0] != 0;
    return true;
}

} // namespace

// With item 1314 at 1, each row of kPerSide sets its own bit when one of its items is not zero:
// 280 and 285 alone give 2 | 4 = 6. With another value of 1314, the three items of kWhole decide
// together between 0 and 7. Item 273 is written only after the reads have succeeded.
BOOL dm_DeriveItem273(DDDSET*, BYTE* devmode, BYTE* devData) {
    static const WORD kPerSide[3][3] = {{275, 279, 283}, {276, 280, 284}, {277, 281, 285}};
    static const WORD kWhole[3] = {274, 278, 282};
    DWORD perSide = 0;
    if (!Read(1314, devmode, devData, &perSide)) {
        return FALSE;
    }
    DWORD flags = 0;
    const int groups = perSide == 1 ? 3 : 1;
    for (int g = 0; g < groups; ++g) {
        const WORD* ids = perSide == 1 ? kPerSide[g] : kWhole;
        const DWORD flag = perSide == 1 ? DWORD(1) << g : 7;
        for (int i = 0; i < 3; ++i) {
            DWORD v = 0;
            if (!Read(ids[i], devmode, devData, &v)) {
                return FALSE;
            }
            if (v != 0) {
                flags |= flag;
                // One nonzero item settles the group, so the ids after it are not read and cannot
                // make the call fail.
                break;
            }
        }
    }
    return Write(273, devmode, devData, flags);
}

// Copies item 265 to dmDefaultSource. Item 457 at 0 or 2 turns the copying off in both directions;
// a skipped copy returns TRUE, so FALSE means a failed read or write.
BOOL dm_SyncSourceFromDriver(DDDSET*, BYTE* devmode, BYTE* devData) {
    DWORD sync = 0, source = 0;
    if (!Read(457, devmode, devData, &sync) || !Read(265, devmode, devData, &source)) {
        return FALSE;
    }
    if (sync == 0 || sync == 2 || source == kSourceAutoItem) {
        return TRUE;
    }
    return Write(FUNCID_DEFAULT_SOURCE, devmode, devData, source);
}

// The opposite direction, under the same rule of item 457. Only the low 16 bits are compared and
// stored, the width of dmDefaultSource in the devmode.
BOOL dm_SyncSourceToDriver(DDDSET*, BYTE* devmode, BYTE* devData) {
    DWORD sync = 0, source = 0;
    if (!Read(457, devmode, devData, &sync) ||
        !Read(FUNCID_DEFAULT_SOURCE, devmode, devData, &source)) {
        return FALSE;
    }
    if (sync == 0 || sync == 2 || WORD(source) == kFormSource) {
        return TRUE;
    }
    return Write(265, devmode, devData, WORD(source));
}

// DM_SCALE is set only when item 1324 is exactly 1; any other value clears it. If the item cannot
// be read, dmFields stays as it is.
BOOL dm_SetScaleBit(DDDSET*, BYTE* devmode) {
    DWORD scale = 0;
    return Read(1324, devmode, nullptr, &scale) && SetFieldBits(devmode, DM_SCALE, scale == 1);
}

// The length and width bits move together, both set for a 1 in item 1331 and both cleared
// otherwise.
BOOL dm_SetCustomSizeBits(DDDSET*, BYTE* devmode) {
    DWORD custom = 0;
    return Read(1331, devmode, nullptr, &custom) &&
           SetFieldBits(devmode, DM_PAPERLENGTH | DM_PAPERWIDTH, custom == 1);
}

// Class 2 passes without a look at the devmode; class 4 passes only with item 334 at 5. For other
// classes the item is not read at all.
BOOL ddd_CheckClassAndMode334(DDDSET* set, BYTE* devmode) {
    if (!set) {
        return FALSE;
    }
    const WORD deviceClass = ddd_GetDeviceClass(set->main);
    if (deviceClass == 2) {
        return TRUE;
    }
    DWORD mode = 0;
    return deviceClass == 4 && Read(334, devmode, nullptr, &mode) && mode == 5;
}

// A null set counts as class 0 and so gives FALSE.
BOOL ddd_IsDeviceClass3or4(DDDSET* set) {
    const WORD deviceClass = set ? ddd_GetDeviceClass(set->main) : 0;
    return deviceClass == 3 || deviceClass == 4;
}

// Both ends belong to the range, which makes 40 ids.
BOOL paper_IsCustomSizeId(WORD funcId) { return funcId >= 5889 && funcId <= 5928; }

// These are the ids fav_SettingsEqual leaves out when neither devmode has a name in item 297. Item
// 297 itself is among them.
BOOL fav_IsLayoutItem(WORD funcId) {
    return (funcId >= 297 && funcId <= 319) || (funcId >= 1286 && funcId <= 1288);
}

// Compares item by item and stops at the first difference. An item that cannot be read from either
// devmode also gives FALSE, so FALSE does not prove that the settings differ. Both sides are read
// with the same devData.
BOOL fav_SettingsEqual(DDDSET*, const BYTE* devmodeA, const BYTE* devmodeB, const BYTE* devData) {
    if (!devmodeA || !devmodeB) {
        return FALSE;
    }
    bool namesA = false, namesB = false;
    if (!NamesLayout(devmodeA, devData, &namesA) || !NamesLayout(devmodeB, devData, &namesB)) {
        return FALSE;
    }
    // One name is enough to bring the layout items in: a devmode with a name and one without then
    // differ at item 297. With no name on either side, leftover layout values do not count.
    const bool layoutCounts = namesA || namesB;
    // Group numbers run up from 0, and the first one without a table ends the walk.
    for (WORD group = 0;; ++group) {
        WORD count = 0, kind = 0;
        const ITEMDESC* items = nullptr;
        if (!ddd_FindItemTable(group, &count, &kind, &items)) {
            break;
        }
        // Both sides share one devData, so this group could show no difference.
        if (kind == ITEMGROUP_DEVDATA) {
            continue;
        }
        for (WORD i = 0; i < count; ++i) {
            const WORD id = items[i].funcId;
            if (IsNotCompared(id) || (!layoutCounts && fav_IsLayoutItem(id))) {
                continue;
            }
            WORD typeA = 0, typeB = 0;
            DWORD size = 0;
            ULONG_PTR a = 0, b = 0;
            if (item_GetValue(id, const_cast<BYTE*>(devmodeA), const_cast<BYTE*>(devData), &typeA,
                              &size, &a) != ITEM_OK ||
                item_GetValue(id, const_cast<BYTE*>(devmodeB), const_cast<BYTE*>(devData), &typeB,
                              &size, &b) != ITEM_OK) {
                return FALSE;
            }
            // The skip comes after both reads, so an unreadable item of this type still gives
            // FALSE.
            if (typeA == ITEMTYPE_REC92) {
                continue;
            }
            // The types are compared first because item_CompareByType takes one type for both
            // values.
            if (typeA != typeB || item_CompareByType(typeA, &a, &b) != 0) {
                return FALSE;
            }
        }
    }
    return TRUE;
}
