// Devmode version conversion (see dm_convert.h): the stamps of the input
// and of the current driver decide between a copy, the rules of the later
// layouts, the legacy tables followed by those rules, and the defaults.
//
// Sound behaviour taken where a plain reading would be unsafe:
// - the input is read only up to its own dmSize + dmDriverExtra; a legacy
//   row or fix-up that reaches beyond fails the legacy stage (the output
//   gets the defaults), and a rule that looks at an input item beyond it
//   sees the item's default (the rules read the parts copied over the
//   defaults, never the input itself);
// - an input of the current layout whose private part is shorter than
//   1,356 bytes is not copied whole: its parts go over the defaults.
#include "ui/devmode/dm_convert.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "common/ddd/ddd_services.h"
#include "common/io/prn.h"
#include "common/items/ddd_item.h"
#include "common/items/devmode.h"
#include "common/items/item.h"
#include "common/printer/prn_data.h"
#include "ui/devmode/dm_paper.h"
#include "ui/settings/xset.h"

namespace {

constexpr DWORD kDmSizeOffset = 68;        // dmSize in the public part
constexpr DWORD kDmDriverExtraOffset = 70; // dmDriverExtra
constexpr DWORD kLayoutOffset = 220;       // the layout version (item 257)
constexpr DWORD kStampNameSkip = 4;        // the model name 4 bytes into the private part
constexpr DWORD kStampNameBytes = 64;
constexpr WORD kMinDriverExtra = 68; // a private part this short has no stamp

// The layout versions from which the later rules stop applying.
constexpr WORD kRulesR3R4Below = 20485;
constexpr WORD kRuleR5Below = 20544;
constexpr WORD kRuleR6Upto = 20484;
constexpr WORD kModelCodeItem = 5137;
constexpr DWORD kModelClassMask = 0xFFF0;

WORD Le16(const BYTE* p) {
    return WORD(p[0] | (p[1] << 8));
}
DWORD Le32(const BYTE* p) {
    return DWORD(Le16(p)) | (DWORD(Le16(p + 2)) << 16);
}

// The old devmode's 16-bit (W) and 32-bit (D) values and bytes, only
// within the caller's bytes.
bool OldWord(const DMINPUT* in, DWORD at, WORD* v) {
    if (DWORD64(at) + 2 > in->limit) {
        return false;
    }
    *v = Le16(in->bytes + at);
    return true;
}
bool OldDword(const DMINPUT* in, DWORD at, DWORD* v) {
    if (DWORD64(at) + 4 > in->limit) {
        return false;
    }
    *v = Le32(in->bytes + at);
    return true;
}
bool OldByte(const DMINPUT* in, DWORD at, BYTE* v) {
    if (at >= in->limit) {
        return false;
    }
    *v = in->bytes[at];
    return true;
}

DWORD Number(void* devmode, WORD id, bool* ok) {
    DWORD v = 0;
    if (!item_GetNumber(id, devmode, nullptr, &v)) {
        *ok = false;
    }
    return v;
}
bool Put(void* devmode, WORD id, WORD type, DWORD value) {
    return item_SetByType(devmode, nullptr, id, type, value) == ITEM_OK;
}
// An item back to its default; one without a default reads 0, as it does
// in a devmode filled with the defaults.
bool Reset(DDDSET* set, void* devmode, WORD id) {
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    if (ddd_GetItemDefaultEx(set, id, &type, &size, &value) != ITEMDEF_FOUND) {
        return item_SetByType(devmode, nullptr, id, ITEMTYPE_DWORD, 0) == ITEM_OK;
    }
    ddd_FreeItemDefault(id, &value, type);
    return ddd_SetItemDefault(set, devmode, nullptr, id) != 0;
}

// The data-file default of the model code's class (value & 0xFFF0); false
// when the default is missing.
bool ModelClass(DDDSET* set, DWORD* modelClass) {
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    if (ddd_GetItemDefaultEx(set, kModelCodeItem, &type, &size, &value) != ITEMDEF_FOUND) {
        return false;
    }
    *modelClass = DWORD(value) & kModelClassMask;
    ddd_FreeItemDefault(kModelCodeItem, &value, type);
    return true;
}

// The printer opened with full access and its device data; false when
// either fails.
struct PrinterDevData {
    HANDLE printer = nullptr;
    BYTE* devData = nullptr;
    bool OpenPrinterOnly(LPCWSTR name) {
        PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
        if (!name || !OpenPrinterW(const_cast<LPWSTR>(name), &printer, &defaults)) {
            printer = nullptr;
            return false;
        }
        return true;
    }
    bool Open(LPCWSTR name, DDDSET* set) {
        if (!OpenPrinterOnly(name)) {
            return false;
        }
        devData = static_cast<BYTE*>(GlobalAlloc(GPTR, DEVDATA_SIZE));
        return devData && prn_ReadDeviceData(printer, devData, set);
    }
    ~PrinterDevData() {
        GlobalFree(devData);
        if (printer) {
            ClosePrinter(printer);
        }
    }
};

// Copies device-data items into devmode items, each by the device item's type.
bool CopyFromDevData(void* devmode, void* devData, const WORD (*pairs)[2], size_t count) {
    bool ok = true;
    for (size_t i = 0; i < count; ++i) {
        WORD type = 0;
        DWORD size = 0;
        ULONG_PTR value = 0;
        ok = item_GetValue(pairs[i][0], nullptr, devData, &type, &size, &value) == ITEM_OK &&
             item_SetByType(devmode, nullptr, pairs[i][1], type, value) == ITEM_OK && ok;
    }
    return ok;
}

// The rules of the later layouts, applied to the parts copied over the
// defaults. Every rule is evaluated; false when any failed.
bool ApplyRules(LPCWSTR printerName, DDDSET* set, const VERSIONSTAMP* stamp, BYTE* work) {
    bool all = true;
    const WORD layout = stamp->layoutVersion;
    // R1: a model of class 0x20 takes item 271's default.
    DWORD modelClass = 0;
    if (!ModelClass(set, &modelClass)) {
        all = false;
    } else if (modelClass == 0x20) {
        all = Reset(set, work, 271) && all;
    }
    // R2: an unset item 350 takes its default.
    bool ok = true;
    if (Number(work, 350, &ok) == 0 && ok) {
        all = Reset(set, work, 350) && all;
    }
    all = ok && all;
    if (layout < kRulesR3R4Below) {
        // R3 and R4: two old on/off items each become one two-bit item.
        ok = true;
        const DWORD a = Number(work, 1308, &ok), b = Number(work, 1311, &ok);
        const DWORD c = Number(work, 1306, &ok), d = Number(work, 1309, &ok);
        all = ok && Put(work, 454, ITEMTYPE_BYTE, (a == 1 ? 1 : 0) + (b == 1 ? 2 : 0)) &&
              Put(work, 455, ITEMTYPE_BYTE, (c == 1 ? 1 : 0) + (d == 1 ? 2 : 0)) && all;
    }
    if (layout < kRuleR5Below && ddd_HasCapability(set, DDD_CAP_BIT(45))) {
        ok = true;
        const DWORD mode = Number(work, 321, &ok);
        const DWORD value = Number(work, 1328, &ok);
        if (!ok) {
            all = false;
        } else if (mode != 2) {
            all = Put(work, 1328, ITEMTYPE_INT32, 0) && all;
        } else if (value != 0) {
            all = Put(work, 1328, ITEMTYPE_INT32, 0) && Put(work, 320, ITEMTYPE_UINT16, 11) &&
                  Put(work, 448, ITEMTYPE_BYTE, 5) && Put(work, 465, ITEMTYPE_BYTE, 2) && all;
        }
    }
    if (layout <= kRuleR6Upto) {
        // R6: printer-wide values of the device data move into the devmode
        // and into the printer's stored extended settings, which are
        // written back with their fax list and marking block.
        static constexpr WORD kMoved[][2] = {{5651, 456}, {5652, 457}, {5649, 1332},
                                             {5648, 1333}, {5650, 1334}, {5653, 1859},
                                             {5654, 1860}};
        PrinterDevData printer;
        auto* full = static_cast<BYTE*>(dm_Alloc(DMKIND_EXTENDED));
        XSETSTORED stored{};
        bool moved = full && printer.Open(printerName, set);
        if (moved) {
            std::memcpy(full, work, DRVDEVMODEEX_SIZE);
            moved = xset_LoadStored(printer.printer, set, full + DRVDEVMODE_SIZE, &stored) &&
                    CopyFromDevData(full, printer.devData, kMoved, std::size(kMoved)) &&
                    xset_SaveStored(printer.printer, set, full + DRVDEVMODE_SIZE, &stored);
        }
        if (moved) {
            std::memcpy(work, full, DRVDEVMODE_SIZE);
        }
        xset_FreeStored(&stored);
        GlobalFree(full);
        all = moved && all;
    }
    return all;
}

// Applies a family's tables in order while a table applies to the version.
bool ApplyLegacyTables(const DMLEGACYFAMILY* family, WORD version, const DMINPUT* in,
                       void* defaults) {
    for (const DMLEGACYTABLE* t = family->tables; t->rows && t->firstVersion <= version; ++t) {
        for (const DMLEGACYROW* row = t->rows; row->funcId != 0; ++row) {
            DWORD width = 0;
            switch (row->type) {
            case 1: case 4: case 5: case 10: width = 4; break;
            case 2: case 3: width = 2; break;
            case 8: width = 1; break;
            case 6: case 9: width = row->size; break;
            default: return false;
            }
            if (DWORD64(row->offset) + width > in->limit) {
                return false; // the old field lies beyond the caller's bytes
            }
            const BYTE* at = in->bytes + row->offset;
            WORD r;
            if (row->type == 6 || row->type == 9) {
                r = item_SetValue(row->funcId, defaults, nullptr, row->type, width, &at);
            } else {
                const DWORD v = width == 4 ? Le32(at) : width == 2 ? Le16(at) : at[0];
                r = item_SetValue(row->funcId, defaults, nullptr, row->type, width, &v);
            }
            if (r != ITEM_OK) {
                return false;
            }
        }
    }
    return true;
}

WORD RoundTen(WORD v) {
    return WORD((v + 5) / 10 * 10);
}

// The fix-ups of family 1, in their order; all evaluated.
bool FixFamily1(WORD v, WORD oldDriver, const DMINPUT* in, DDDSET* set, BYTE* dm) {
    bool all = true;
    WORD w = 0;
    DWORD d = 0;
    if (v == 0x0100) {
        if (OldWord(in, 308, &w)) {
            all = Put(dm, 295, 3, w == 0 || w > 6 ? 1 : w <= 2 ? 2 : 4) && all;
        } else {
            all = false;
        }
        if (!OldWord(in, 342, &w)) {
            all = false;
        } else if (w == 2) {
            all = Put(dm, 270, 3, 0) && all;
        }
    }
    if (v == 0x2000) {
        if (OldWord(in, 1014, &w)) {
            all = Put(dm, 296, 3, w ? w : 0x0202) && Put(dm, 321, 3, w ? 1 : 0) && all;
        } else {
            all = false;
        }
    }
    if (v < 0x3003) {
        WORD a = 0, b = 0;
        all = OldWord(in, 324, &a) && OldWord(in, 326, &b) && Put(dm, 268, 2, RoundTen(a)) &&
              Put(dm, 269, 2, RoundTen(b)) && all;
        if (v >= 0x3000) {
            all = OldWord(in, 1364, &w) && Put(dm, 324, 2, RoundTen(w)) && all;
        }
        all = OldDword(in, 316, &d) && Put(dm, 331, 8, d ? 1 : 0) && all;
        all = Put(dm, 291, 3, 0) && all;
        all = OldWord(in, 346, &w) && Put(dm, 390, 3, w == 3 || w == 5 ? 0 : w) && all;
        if (OldWord(in, 344, &w) && (w == 1 || w == 8)) {
            all = Put(dm, 348, 3, w == 1 ? 150 : 200) && all;
        } else {
            all = false;
        }
    }
    if (v >= 0x4000 && v <= 0x4003 && OldWord(in, 88, &w) && w == 263) {
        all = Put(dm, 13, 2, 15) && all;
    }
    if (v < 0x4005) {
        all = OldDword(in, 304, &d) && Put(dm, 18, 2, d ? 1 : 0) && all;
    }
    if (v >= 0x4000 && v <= 0x4002) {
        all = OldWord(in, 342, &w) && Put(dm, 270, 3, w == 3 ? 0 : w) &&
              Put(dm, 1289, 1, 0) && all;
    }
    if (v < 0x4007 && (v != 0x4004 || oldDriver < 0x180A)) {
        all = Reset(set, dm, 1324) && all;
    }
    if (v < 0x4000 || v == 0x4003) {
        if (Reset(set, dm, 13)) {
            if (!OldWord(in, 310, &w)) {
                all = false;
            } else if (w == 258) {
                all = Reset(set, dm, 265) && all;
            }
        } else {
            all = false;
        }
    }
    DWORD modelClass = 0;
    if (!ModelClass(set, &modelClass)) {
        all = false;
    } else if (modelClass == 0x10) {
        all = Reset(set, dm, 1302) && all;
    } else if (modelClass == 0x30) {
        if (!OldWord(in, 344, &w)) {
            all = false;
        } else if (w == 257) {
            all = Put(dm, 271, 3, 1) && all;
        }
    }
    return all;
}

// The fix-ups both families share, after their own. `family` is 1 or 2.
bool FixBoth(int family, WORD v, const VERSIONSTAMP* stampCopy, const DMINPUT* in, BYTE* dm) {
    bool all = true;
    if (v < 0x5001) {
        all = Put(dm, 3, 3, stampCopy->layoutVersion) && all;
    }
    if (v < 0x5002) {
        DWORD d = 0;
        const bool read = family == 1 ? OldDword(in, 1348, &d) : OldDword(in, 288, &d);
        const bool flag = family == 1 ? d != 0 : (d & (1u << 9)) != 0;
        all = read && Put(dm, 446, 8, flag ? 2 : 0) && all;
    }
    if (v <= 0x5001) {
        WORD count = 0;
        BYTE b = 0;
        const bool read = family == 1 ? OldWord(in, 1352, &count)
                                      : (OldByte(in, 1203, &b) && ((count = b), true));
        if (!read) {
            all = false;
        } else if (count >= 21) {
            all = Put(dm, 323, 3, 20) && all;
        }
        // The old finishing values as the current ones.
        static constexpr WORD kFinishing[][2] = {
            {2, 3},   {3, 4},   {4, 5},   {5, 6},   {6, 7},   {7, 8},  {8, 9},  {9, 10},
            {10, 11}, {11, 12}, {12, 15}, {13, 16}, {15, 2}, {18, 17}, {19, 1}};
        WORD f = 0;
        if (!OldWord(in, family == 1 ? 312 : 304, &f)) {
            all = false;
        } else {
            for (const auto& m : kFinishing) {
                if (m[0] == f) {
                    all = Put(dm, 444, 3, m[1]) && all;
                }
            }
        }
    }
    return all;
}

} // namespace

BOOL dm_TakeInput(const void* devmode, DMINPUT* input, DWORD available) {
    *input = DMINPUT{};
    if (!devmode || available < kDmDriverExtraOffset + 2) {
        return FALSE;
    }
    const BYTE* p = static_cast<const BYTE*>(devmode);
    const DWORD limit = std::min<DWORD>(
        DWORD(Le16(p + kDmSizeOffset)) + Le16(p + kDmDriverExtraOffset), available);
    const DWORD size = std::max<DWORD>(limit, DRVDEVMODEEX_SIZE);
    input->bytes = static_cast<BYTE*>(GlobalAlloc(GPTR, size));
    if (!input->bytes) {
        return FALSE;
    }
    // The two size fields were read; nothing beyond the devmode's own bytes is.
    std::memcpy(input->bytes, p, std::max<DWORD>(limit, kDmDriverExtraOffset + 2));
    input->size = size;
    input->limit = limit;
    return TRUE;
}

void dm_FreeInput(DMINPUT* input) {
    GlobalFree(input->bytes);
    *input = DMINPUT{};
}

BOOL dm_ReadInputStamp(const DMINPUT* input, VERSIONSTAMP* stamp) {
    *stamp = VERSIONSTAMP{};
    void* dm = input->bytes;
    bool ok = true;
    stamp->dmSize = WORD(Number(dm, 4, &ok));
    stamp->dmSpecVersion = WORD(Number(dm, 2, &ok));
    stamp->dmDriverExtra = WORD(Number(dm, 5, &ok));
    stamp->layoutVersion = WORD(Number(dm, 257, &ok));
    stamp->driverVersion = WORD(Number(dm, 258, &ok));
    // dmDriverExtra above 68 puts the whole name inside a caller's bytes; a
    // stored value's sizes may claim more than it holds, and a name past
    // the bytes taken is no stamp.
    if (!ok || stamp->dmDriverExtra <= kMinDriverExtra ||
        DWORD(stamp->dmSize) + kStampNameSkip + kStampNameBytes > input->size) {
        return FALSE;
    }
    const BYTE* name = input->bytes + stamp->dmSize + kStampNameSkip;
    for (DWORD i = 0; i < 32 && i * 2 + 2 <= kStampNameBytes; ++i) {
        stamp->modelName[i] = WCHAR(Le16(name + 2 * i));
    }
    stamp->modelName[32] = 0;
    return TRUE;
}

BOOL dm_ReadCurrentStamp(DDDSET* set, VERSIONSTAMP* stamp) {
    *stamp = VERSIONSTAMP{};
    static constexpr WORD kIds[] = {4, 2, 258, 5, 257};
    WORD* fields[] = {&stamp->dmSize, &stamp->dmSpecVersion, &stamp->driverVersion,
                      &stamp->dmDriverExtra, &stamp->layoutVersion};
    for (int i = 0; i < 5; ++i) {
        WORD type = 0;
        DWORD size = 0;
        ULONG_PTR value = 0;
        if (ddd_GetItemDefaultEx(set, kIds[i], &type, &size, &value) != ITEMDEF_FOUND) {
            return FALSE;
        }
        *fields[i] = WORD(value);
        ddd_FreeItemDefault(kIds[i], &value, type);
    }
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    if (ddd_GetItemDefaultEx(set, 259, &type, &size, &value) != ITEMDEF_FOUND) {
        return FALSE;
    }
    const auto* name = reinterpret_cast<LPCWSTR>(value);
    for (int i = 0; name && i < 32 && name[i]; ++i) {
        stamp->modelName[i] = name[i];
    }
    ddd_FreeItemDefault(259, &value, type);
    return name != nullptr;
}

BOOL dm_ReadVersionStamps(DDDSET* set, const DMINPUT* input, VERSIONSTAMP* inputStamp,
                          VERSIONSTAMP* current) {
    // Both are read, so neither is left stale when the other fails.
    const BOOL in = dm_ReadInputStamp(input, inputStamp);
    const BOOL cur = dm_ReadCurrentStamp(set, current);
    return in && cur;
}

BOOL dm_CopyParts(const DMINPUT* in, const VERSIONSTAMP* stamp, void* output) {
    auto* work = static_cast<BYTE*>(output);
    static constexpr WORD kPublicKept[] = {3, 4, 5};
    static constexpr WORD kPrivateKept[] = {257, 258};
    bool ok = true;
    DWORD kept[5];
    for (int i = 0; i < 3; ++i) {
        kept[i] = Number(work, kPublicKept[i], &ok);
    }
    for (int i = 0; i < 2; ++i) {
        kept[3 + i] = Number(work, kPrivateKept[i], &ok);
    }
    if (!ok) {
        return FALSE;
    }
    const DWORD outSize = kept[1], outExtra = kept[2];
    const DWORD pub = std::min<DWORD>(stamp->dmSize, outSize);
    const DWORD priv = std::min<DWORD>(stamp->dmDriverExtra, outExtra);
    if (pub + priv != DWORD(stamp->dmSize) + stamp->dmDriverExtra ||
        DWORD(stamp->dmSize) + priv > in->limit || outSize + priv > DRVDEVMODE_SIZE) {
        return FALSE;
    }
    std::memcpy(work, in->bytes, pub);
    for (int i = 0; i < 3; ++i) {
        ok = Put(work, kPublicKept[i], ITEMTYPE_UINT16, kept[i]) && ok;
    }
    std::memcpy(work + outSize, in->bytes + stamp->dmSize, priv);
    for (int i = 0; i < 2; ++i) {
        ok = Put(work, kPrivateKept[i], ITEMTYPE_UINT16, kept[3 + i]) && ok;
    }
    return ok ? TRUE : FALSE;
}


int dm_CompareVersionStamps(const VERSIONSTAMP* input, const VERSIONSTAMP* current) {
    if (input->dmSize != current->dmSize || input->dmSpecVersion != current->dmSpecVersion ||
        lstrcmpiW(input->modelName, current->modelName) != 0 ||
        input->driverVersion > current->driverVersion) {
        return DMSTAMP_FOREIGN;
    }
    if (input->driverVersion == current->driverVersion) {
        return input->layoutVersion == current->layoutVersion ? DMSTAMP_SAME : DMSTAMP_FOREIGN;
    }
    return input->layoutVersion < DM_LAYOUT_FIRST_CURRENT ? DMSTAMP_OLDERLEGACY : DMSTAMP_OLDER;
}

int dm_UpgradeByRules(LPCWSTR printerName, DDDSET* set, const DMINPUT* input,
                      const VERSIONSTAMP* stamp, void* output) {
    auto* defaults = static_cast<BYTE*>(dm_Alloc(DMKIND_EXTENDED));
    auto* work = static_cast<BYTE*>(dm_Alloc(DMKIND_EXTENDED));
    int result = DMCONV_ERROR;
    if (defaults && work && ddd_FillDefaults(set, defaults, nullptr, printerName)) {
        std::memcpy(work, defaults, DRVDEVMODEEX_SIZE);
        // Both are evaluated: the rules run on the parts copied so far.
        const bool copied = dm_CopyParts(input, stamp, work);
        const bool ruled = copied && ApplyRules(printerName, set, stamp, work);
        if (copied && ruled) {
            std::memcpy(output, work, DRVDEVMODE_SIZE);
            result = DMCONV_CONVERTED;
        } else {
            std::memcpy(output, defaults, DRVDEVMODE_SIZE);
            result = DMCONV_DEFAULTS;
        }
    }
    GlobalFree(work);
    GlobalFree(defaults);
    return result;
}

BOOL dm_UpgradeLegacy(const VERSIONSTAMP* inputStamp, const DMINPUT* input,
                      const VERSIONSTAMP* stampCopy, void* defaults, LPCWSTR printerName,
                      DDDSET* set) {
    if (!ddd_FillDefaults(set, defaults, nullptr, printerName)) {
        return FALSE;
    }
    const WORD v = inputStamp->layoutVersion;
    const DMLEGACYFAMILY* family = dm_FindLegacyFamily(v);
    if (!family || !ApplyLegacyTables(family, v, input, defaults)) {
        return FALSE;
    }
    auto* dm = static_cast<BYTE*>(defaults);
    if (!Put(dm, 4, 3, stampCopy->dmSize) || !Put(dm, 5, 3, stampCopy->dmDriverExtra)) {
        return FALSE;
    }
    bool all = true;
    const int familyNumber = family->firstLayout == 0x0100 ? 1 : 2;
    if (familyNumber == 1) {
        all = FixFamily1(v, inputStamp->driverVersion, input, set, dm);
        // The printer's device data into the devmode.
        static constexpr WORD kFromDevData[][2] = {{5135, 440}, {5132, 438}};
        PrinterDevData printer;
        all = printer.Open(printerName, set) &&
              CopyFromDevData(dm, printer.devData, kFromDevData, std::size(kFromDevData)) && all;
    } else if (v == 0x5000) {
        // The old default resolution of 300 dpi became 600 dpi.
        DWORD pair = 0;
        BYTE b = 0;
        WORD w = 0;
        if (OldDword(input, 90, &pair) && OldByte(input, 2614, &b) && OldWord(input, 318, &w) &&
            pair == 0x012C012C && b == 0 && w == 0x0308) {
            all = Put(dm, 14, 5, 600u | (600u << 16));
        }
    }
    all = FixBoth(familyNumber, v, stampCopy, input, dm) && all;
    // The new extension becomes the printer's stored extended settings,
    // with the stored fax list and marking block.
    PrinterDevData printer;
    XSETSTORED stored{};
    BYTE scratch[XSET_NDEV_SIZE];
    all = all && printer.OpenPrinterOnly(printerName) &&
          xset_LoadStored(printer.printer, set, scratch, &stored) &&
          xset_SaveStored(printer.printer, set, dm + DRVDEVMODE_SIZE, &stored);
    xset_FreeStored(&stored);
    return all ? TRUE : FALSE;
}

int dm_ConvertVersion(const void* input, void* output, LPCWSTR printerName, DDDSET* set,
                      DWORD available) {
    auto* defaults = static_cast<BYTE*>(dm_Alloc(DMKIND_EXTENDED));
    DMINPUT in{};
    if (!defaults || !dm_TakeInput(input, &in, available)) {
        GlobalFree(defaults);
        return DMCONV_ERROR;
    }
    int result = DMCONV_ERROR - 1; // not decided: the defaults
    VERSIONSTAMP is{}, current{};
    if (dm_ReadVersionStamps(set, &in, &is, &current)) {
        switch (dm_CompareVersionStamps(&is, &current)) {
        case DMSTAMP_SAME:
            if (in.limit >= DRVDEVMODE_SIZE) {
                // The copy holds this layout's bytes and claims no more: a
                // stored devmode whose private size says more than 1,356
                // would make every later reader of the copy overrun it.
                std::memcpy(output, in.bytes, DRVDEVMODE_SIZE);
                result = Put(output, FUNCID_SIZE, ITEMTYPE_UINT16, current.dmSize) &&
                                 Put(output, FUNCID_DRIVER_EXTRA, ITEMTYPE_UINT16,
                                     current.dmDriverExtra)
                             ? DMCONV_COPIED
                             : result;
            } else {
                // A shorter private part goes over the defaults by its size.
                const int r = dm_UpgradeByRules(printerName, set, &in, &is, output);
                result = r == DMCONV_ERROR ? result : r;
            }
            break;
        case DMSTAMP_OLDER: {
            const int r = dm_UpgradeByRules(printerName, set, &in, &is, output);
            result = r == DMCONV_ERROR ? result : r;
            break;
        }
        case DMSTAMP_OLDERLEGACY: {
            VERSIONSTAMP copy = current;
            copy.layoutVersion = DM_LAYOUT_FIRST_CURRENT;
            if (dm_UpgradeLegacy(&is, &in, &copy, defaults, printerName, set)) {
                const DMINPUT upgraded = {defaults, DRVDEVMODEEX_SIZE, DRVDEVMODE_SIZE};
                const int r = dm_UpgradeByRules(printerName, set, &upgraded, &copy, output);
                result = r == DMCONV_ERROR ? result : r;
            }
            break;
        }
        default:
            break;
        }
    }
    if (result == DMCONV_ERROR - 1) {
        result = ddd_FillDefaults(set, defaults, nullptr, printerName) ? DMCONV_DEFAULTS
                                                                       : DMCONV_ERROR;
        if (result == DMCONV_DEFAULTS) {
            std::memcpy(output, defaults, DRVDEVMODE_SIZE);
        }
    }
    dm_FreeInput(&in);
    GlobalFree(defaults);
    return result;
}

int dm_ConvertCore(LPCWSTR printerName, DDDSET* set, const void* input, void* output, LONG* size,
                   DWORD mode) {
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return DMCORE_FAILED;
    }
    if (!set || (mode != CDM_CONVERT && mode != CDM_DRIVER_DEFAULT)) {
        return DMCORE_FAILED;
    }
    if (*size < LONG(DRVDEVMODE_SIZE)) {
        *size = DRVDEVMODE_SIZE;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return DMCORE_SMALL_BUFFER;
    }
    *size = DRVDEVMODE_SIZE;
    if (mode == CDM_CONVERT) {
        if (!input || !output) {
            return DMCORE_FAILED;
        }
        switch (dm_ConvertVersion(input, output, printerName, set)) {
        case DMCONV_CONVERTED: return DMCORE_CONVERTED;
        case DMCONV_COPIED: return DMCORE_COPIED;
        case DMCONV_DEFAULTS: return DMCORE_DEFAULTS;
        default: return DMCORE_FAILED;
        }
    }
    if (!output) {
        return DMCORE_FAILED;
    }
    auto* defaults = static_cast<BYTE*>(dm_Alloc(DMKIND_EXTENDED));
    if (!defaults) {
        return DMCORE_FAILED;
    }
    ddd_FillDefaults(set, defaults, nullptr, printerName);
    bool ready = false;
    void* devData = GlobalAlloc(GPTR, DEVDATA_SIZE);
    HANDLE printer = nullptr;
    if (devData && printerName && OpenPrinterW(const_cast<LPWSTR>(printerName), &printer, nullptr)) {
        ready = prn_ReadDeviceData(printer, devData, set) &&
                dm_FixPaperForPrinter(set, printer, defaults, devData);
        ClosePrinter(printer);
    }
    std::memcpy(output, defaults, DRVDEVMODE_SIZE);
    GlobalFree(devData);
    GlobalFree(defaults);
    return ready ? DMCORE_DEFAULTS : DMCORE_FAILED;
}

int fav_ConvertDevmode(HANDLE printer, const void* stored, DWORD storedSize, void* output) {
    auto* info = static_cast<PRINTER_INFO_1W*>(prn_GetPrinterInfo(printer, 1));
    DDDSET* set = info ? ddd_Open(printer) : nullptr;
    auto* defaults = static_cast<BYTE*>(dm_Alloc(DMKIND_EXTENDED));
    int result = DMCONV_ERROR;
    if (set && defaults && stored && output) {
        LPCWSTR name = info->pName;
        result = dm_ConvertVersion(stored, output, name, set, storedSize);
        auto* extension = static_cast<BYTE*>(output) + DRVDEVMODE_SIZE;
        // The stored extension follows the stored devmode's own bytes,
        // within the stored value. A devmode of the current layouts is
        // stored whole (1,576 bytes) whatever its private size claims, so
        // its extension starts at byte 1,576 at the latest.
        const BYTE* s = static_cast<const BYTE*>(stored);
        DWORD own = storedSize >= kDmDriverExtraOffset + 2
                        ? DWORD(Le16(s + kDmSizeOffset)) + Le16(s + kDmDriverExtraOffset)
                        : storedSize;
        if (storedSize >= kLayoutOffset + 2 && Le16(s + kLayoutOffset) >= DM_LAYOUT_FIRST_CURRENT) {
            own = std::min<DWORD>(own, DRVDEVMODE_SIZE);
        }
        const DWORD after = own < storedSize ? storedSize - own : 0;
        const DWORD n = std::min<DWORD>(after, DEVMODE_EXTENSION_SIZE);
        if (result == DMCONV_COPIED) {
            std::memset(extension, 0, DEVMODE_EXTENSION_SIZE);
            std::memcpy(extension, s + own, n);
        } else if (result == DMCONV_CONVERTED || result == DMCONV_DEFAULTS) {
            if (!ddd_FillDefaults(set, defaults, nullptr, name)) {
                result = DMCONV_ERROR;
            } else {
                std::memcpy(extension, defaults + DRVDEVMODE_SIZE, DEVMODE_EXTENSION_SIZE);
                if (result == DMCONV_CONVERTED) {
                    std::memcpy(extension, s + own, n);
                    Reset(set, output, FUNCID_EXT_VERSION);
                }
            }
        }
    }
    GlobalFree(defaults);
    if (set) {
        ddd_Close(set);
    }
    GlobalFree(info);
    return result;
}
