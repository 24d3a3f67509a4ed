// Devmode checks, the printer's default devmode and the merge (see
// dm_merge.h).
//
// The merge works on a copy of the caller's devmode taken by its own sizes,
// so no byte past its dmSize + dmDriverExtra is read; the administrator's
// value maps rewrite that copy, never the caller's devmode.
#include "ui/devmode/dm_merge.h"

#include <algorithm>
#include <cstring>

#include "common/config/ddd_modelcfg.h"
#include "common/config/trc.h"
#include "common/io/prn.h"
#include "common/items/ddd_item.h"
#include "common/items/devmode.h"
#include "common/items/item.h"
#include "ui/devmode/dm_convert.h"
#include "ui/devmode/dm_paper.h"
#include "vast/bytes.h"

namespace {

// Fills a working devmode from the printer's default, then lays a caller's requested fields over
// it, checking values against the driver data on the way. dm_BuildGdiDevmode runs the whole path:
// default, traced merge, resolution limit. The merge entry points go through WithInput, which
// hands a copy of the input to MergeFrom; that filters the requested dmFields, copies the plain
// fields and leaves paper, resolution, colour and other derived items to DependentSteps. The
// working devmode is changed in place, so a merge that fails midway can leave it partly merged.
constexpr WORD kFormSource = 15;         // DMBIN_FORMSOURCE
constexpr DWORD kIcmNone = 1, kIcmSystem = 2; // DMICMMETHOD_NONE, _SYSTEM
constexpr WORD kMinMergedSize = 188;     // a smaller input contributes nothing
// An input whose dmSize is from 188 to 211 still merges its older fields; only the ICM, media type
// and dither rows are passed over.
constexpr WORD kMinIcmSize = 212;        // items 22-25 need an input this large
constexpr DWORD kMaxLongerSideDots = 28000;
// Paper sides are in tenths of a millimetre and an inch has 254 of those, so this product divided
// by the longer side gives the highest dpi that stays within the dot limit: a side of 14,000 gives
// 508.
constexpr DWORD kDotsTimesTenthMm = kMaxLongerSideDots * 254; // 7,112,000

// The public fields the merge copies, in order.
struct FieldRow {
    DWORD bit;
    WORD item;
};
// Paper, resolution and colour bits have no row here because DependentSteps works them out from
// several items together.
constexpr FieldRow kFields[] = {
    {DM_ORIENTATION, 7}, {DM_SCALE, 11},    {DM_COPIES, 12},       {DM_DEFAULTSOURCE, 13},
    {DM_DUPLEX, 16},     {DM_TTOPTION, 17}, {DM_COLLATE, 18},      {DM_ICMINTENT, 23},
    {DM_MEDIATYPE, 24},  {DM_DITHERTYPE, 25},
};
// MergeFrom drops a listed field that fails its check and keeps the working value. Items 24 and 25
// are not listed, so their rows are copied without this check.
constexpr WORD kChecked[] = {12, 13, 16, 7, 17, 22, 15, 11, 18, 23};

// The administrator groups and the dmFields bits they govern.
constexpr int kGroupCollate = 1, kGroupResolution = 2, kGroupBin = 3, kGroupMedia = 4,
              kGroupColor = 5;
// Indexed by group number. There is no element for kGroupColor, so a loop that uses this table
// must stop at kGroupMedia.
constexpr DWORD kGroupBits[] = {0, DM_COLLATE, DM_PRINTQUALITY | DM_YRESOLUTION, DM_DEFAULTSOURCE,
                                DM_MEDIATYPE};
// The 0 for kGroupResolution means no single item stands for that group; dm_MergeTraced leaves the
// group out when it applies the value maps.
constexpr WORD kGroupItems[] = {0, 18, 0, 13, 24};

// The merge's dumps: the public fields and three private items (Log bit
// 2), and the dmFields bits one per line (Log bit 3).
void DumpPublic(const void* dm) {
    if (!dm) {
        trc_Printf(u"lpdevmode = NULL");
        return;
    }
    DEVMODEW d;
    // Reads a full DEVMODEW whatever dmSize says, so the caller must pass a buffer at least that
    // large.
    std::memcpy(&d, dm, sizeof d);
    // One character longer than the fields and zeroed, so a name that fills its field without a
    // terminator still ends before %s runs past it.
    WCHAR device[CCHDEVICENAME + 1] = {}, form[CCHFORMNAME + 1] = {};
    std::memcpy(device, d.dmDeviceName, sizeof d.dmDeviceName);
    std::memcpy(form, d.dmFormName, sizeof d.dmFormName);
    trc_Printf(u"dmDeviceName       =%s", device);
    trc_Printf(u"dmSpecVersion      =%d", int(d.dmSpecVersion));
    trc_Printf(u"dmDriverVersion    =%d", int(d.dmDriverVersion));
    trc_Printf(u"dmSize             =%d", int(d.dmSize));
    trc_Printf(u"dmDriverExtra      =%d", int(d.dmDriverExtra));
    trc_Printf(u"dmFields           =%X", d.dmFields);
    const struct {
        LPCWSTR format;
        int value;
    } shorts[] = {
        {u"dmOrientation      =%d", d.dmOrientation}, {u"dmPaperSize        =%d", d.dmPaperSize},
        {u"dmPaperLength      =%d", d.dmPaperLength}, {u"dmPaperWidth       =%d", d.dmPaperWidth},
        {u"dmScale            =%d", d.dmScale},       {u"dmCopies           =%d", d.dmCopies},
        {u"dmDefaultSource    =%d", d.dmDefaultSource},
        {u"dmPrintQuality     =%d", d.dmPrintQuality}, {u"dmColor            =%d", d.dmColor},
        {u"dmDuplex           =%d", d.dmDuplex},      {u"dmYResolution      =%d", d.dmYResolution},
        {u"dmTTOption         =%d", d.dmTTOption},    {u"dmCollate          =%d", d.dmCollate},
    };
    for (const auto& f : shorts) {
        trc_Printf(f.format, f.value);
    }
    trc_Printf(u"dmFormName         =%s", form);
    const struct {
        LPCWSTR format;
        DWORD value;
    } longs[] = {
        {u"dmLogPixels        =%d", d.dmLogPixels},    {u"dmBitsPerPel       =%d", d.dmBitsPerPel},
        {u"dmPelsWidth        =%d", d.dmPelsWidth},    {u"dmPelsHeight       =%d", d.dmPelsHeight},
        {u"dmDisplayFlags     =%d", d.dmDisplayFlags},
        {u"dmDisplayFrequency =%d", d.dmDisplayFrequency},
        {u"dmICMMethod        =%d", d.dmICMMethod},    {u"dmICMIntent        =%d", d.dmICMIntent},
        {u"dmMediaType        =%d", d.dmMediaType},    {u"dmDitherType       =%d", d.dmDitherType},
        {u"dmReserved1        =%d", d.dmReserved1},    {u"dmReserved2        =%d", d.dmReserved2},
        {u"dmPanningWidth     =%d", d.dmPanningWidth},
        {u"dmPanningHeight    =%d", d.dmPanningHeight},
    };
    for (const auto& f : longs) {
        trc_Printf(f.format, int(f.value));
    }
}

void DumpPrivate(void* dm) {
    if (!dm) {
        trc_Printf(u"lpdevmode = NULL");
        return;
    }
    for (WORD id : {WORD(270), WORD(388), WORD(453)}) {
        WORD type = 0;
        DWORD size = 0;
        ULONG_PTR value = 0;
        // An item that can't be read is left out of the dump rather than ending it.
        if (item_GetValue(id, dm, nullptr, &type, &size, &value) != ITEM_OK) {
            continue;
        }
        if (type == ITEMTYPE_STRING) {
            trc_Printf(u"FunctionID:%d(0x%X)       = %s", int(id), unsigned(id),
                       reinterpret_cast<LPCWSTR>(value));
        } else {
            trc_Printf(u"FunctionID:%d(0x%X)       = %d", int(id), unsigned(id), int(value));
        }
    }
}

void DumpFieldBits(const void* dm) {
    if (!dm) {
        trc_Printf(u"lpDevmode = NULL");
        return;
    }
    // The order is that of the dmFields bits from bit 0 upward, so a name's place decides which
    // bit it reports. Adding or moving a name shifts the names after it.
    static constexpr LPCWSTR kNames[] = {
        u"dmOrientation", u"dmPaperSize",     u"dmPaperLength",   u"dmPaperWidth",
        u"dmScale",       u"dmPosition",      u"dmNup",           u"dmCopies",
        u"dmDefaultSource", u"dmPrintQuality", u"dmColor",        u"dmDuplex",
        u"dmYResolution", u"dmTTOption",      u"dmCollate",       u"dmFormName",
        u"dmLogPixels",   u"dmBitsPerPel",    u"dmPelsWidth",     u"dmPelsheight",
        u"dmDisplayFlags", u"dmDisplayFrequen", u"dmICMMetHod",   u"dmICMintent",
        u"dmMediaType",   u"dmDitherType",    u"dmPanningWidth",  u"dmPanningHeight"};
    // 72 is the byte offset of dmFields in DEVMODEW.
    const DWORD fields = vast::load_le32(static_cast<const BYTE*>(dm) + 72);
    DWORD bit = 1;
    for (LPCWSTR name : kNames) {
        // Bit 0x80 has no name in the list. After dmNup (0x40) the walk steps over it, so that
        // dmCopies is tested against 0x100.
        if (bit == DM_DISPLAYORIENTATION) {
            bit <<= 1; // not one of the printer's fields
        }
        trc_Printf(u"%s = %s", name, (fields & bit) ? u"ON" : u"OFF");
        bit <<= 1;
    }
}

// The input (before) or output (after) dump of a traced merge.
void DumpMerge(bool input, void* dm) {
    const DWORD flags = trc_GetFlags();
    if (!trc_IsEnabled()) {
        return;
    }
    if (flags & TRC_MERGE_FIELDS) {
        trc_Printf(input ? u"\nInput DEVMODE(Public)" : u"\nOutput DEVMODE(Public)");
        DumpPublic(dm);
    }
    if (flags & TRC_MERGE_BITS) {
        trc_Printf(input ? u"\nInput DEVMODE(dmFields)" : u"\nOutput DEVMODE(dmFields)");
        DumpFieldBits(dm);
    }
    if (flags & TRC_MERGE_FIELDS) {
        trc_Printf(input ? u"\nInput DEVMODE(Private)" : u"\nOutput DEVMODE(Private)");
        DumpPrivate(dm);
    }
}

bool IsChecked(WORD id) {
    for (WORD c : kChecked) {
        if (c == id) {
            return true;
        }
    }
    return false;
}

// The ok flag is cleared on failure and never set, so one flag can gather several reads and be
// tested once. A caller that passes no flag goes on with v, which starts at 0.
DWORD Num(void* dm, void* devData, WORD id, bool* ok = nullptr) {
    DWORD v = 0;
    if (!item_GetNumber(id, dm, devData, &v) && ok) {
        *ok = false;
    }
    return v;
}

bool Put(void* dm, WORD id, WORD type, DWORD v) {
    return item_SetByType(dm, nullptr, id, type, v) == ITEM_OK;
}

bool CopyItem(WORD id, void* from, void* to) {
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    if (item_GetValue(id, from, nullptr, &type, &size, &value) != ITEM_OK) {
        return false;
    }
    // For these types the value must keep its full pointer width, so the ULONG_PTR itself is
    // passed on; numbers are first narrowed to a DWORD.
    if (type == ITEMTYPE_STRING || type == ITEMTYPE_REC92) {
        return item_SetValue(id, to, nullptr, type, size, &value) == ITEM_OK;
    }
    const DWORD v = DWORD(value);
    return item_SetValue(id, to, nullptr, type, size, &v) == ITEM_OK;
}

// A value through a group's map: an entry for the input that is marked,
// else any entry for it, else the group's default, else the value itself.
LONG MapValue(const DMEENTRY* e, LONG in) {
    // In a map row, second is the value to look for and first is its replacement. With rows (first
    // 1, second 7) and (first 3, second 7, marked), an input of 7 gives 3; without the mark on the
    // second row it gives 1.
    for (WORD k = 0; k < e->valueCount; ++k) {
        if (e->values[k].second == in && e->values[k].differs) {
            return e->values[k].first;
        }
    }
    for (WORD k = 0; k < e->valueCount; ++k) {
        if (e->values[k].second == in) {
            return e->values[k].first;
        }
    }
    // A negative default means the group has none: with -1 an unmatched 9 stays 9, with 4 it
    // becomes 4.
    return e->defaultValue >= 0 ? e->defaultValue : in;
}

// The administrator's filter of the requested mask.
bool AdminFilter(const DMELIST* list, DWORD collate, DWORD* mask) {
    // Entry 0 edits the mask bit by bit: a row with second 1 clears its bits, 2 sets them, and
    // other values leave them alone. The group modes are applied afterwards, so they win where
    // both touch the same bit.
    const DMEENTRY* fields = cfg_DmeGetEntry(list, 0);
    for (WORD k = 0; fields && k < fields->valueCount; ++k) {
        const DWORD bits = DWORD(fields->values[k].first);
        if (fields->values[k].second == 1) {
            *mask &= ~bits;
        } else if (fields->values[k].second == 2) {
            *mask |= bits;
        }
    }
    for (int g = kGroupCollate; g <= kGroupMedia; ++g) {
        SHORT mode = 0;
        // A group whose mode can't be read fails the whole merge, not just that group.
        if (cfg_DmeGetMode(list, g, &mode) != 1) {
            return false;
        }
        bool on = mode == 1;
        // Collation alone has a mode that depends on the value: in mode 2 its bit is set just when
        // the mapped collate value is 0. Modes other than 0, 1 and 2 leave the collate bit as
        // requested, while for the other groups any mode but 1 clears the bits.
        if (g == kGroupCollate) {
            if (mode == 2) {
                on = MapValue(cfg_DmeGetEntry(list, g), LONG(collate)) == 0;
            } else if (mode != 0 && mode != 1) {
                continue;
            }
        }
        *mask = on ? *mask | kGroupBits[g] : *mask & ~kGroupBits[g];
    }
    return true;
}

// Resolution by the merge's mode (2: the pair of item 14 when the data file
// knows it; 16: item 20 into 20 and 21).
bool MergeResolution(DDDSET* set, void* w, void* in, DWORD mode) {
    // Read from the working devmode, so the bits that earlier steps added survive when the two
    // resolution bits are written back with them.
    DWORD fields = Num(w, nullptr, FUNCID_FIELDS);
    if (mode == DMCHECK_FULL) {
        DWORD pair = 0;
        if (!item_GetNumber(FUNCID_RESOLUTION, in, nullptr, &pair)) {
            return true;
        }
        const DDDQVALUE v = ddd_NumberValue(pair);
        // A pair the data file doesn't know is no error: the working resolution and its field bits
        // stay as they were and the merge goes on.
        if (!ddd_CheckItemValue(set, FUNCID_RESOLUTION, &v)) {
            return true;
        }
        return Put(w, FUNCID_RESOLUTION, ITEMTYPE_DWORD, pair) &&
               Put(w, FUNCID_FIELDS, ITEMTYPE_DWORD, fields | DM_PRINTQUALITY | DM_YRESOLUTION);
    }
    if (mode == DMCHECK_QUICK) {
        const DWORD x = Num(in, nullptr, FUNCID_PRINT_QUALITY);
        // A quality of 0 counts as nothing requested, so the working resolution stays.
        if (WORD(x) == 0) {
            return true;
        }
        return Put(w, FUNCID_PRINT_QUALITY, ITEMTYPE_INT16, x) &&
               Put(w, FUNCID_Y_RESOLUTION, ITEMTYPE_INT16, x) &&
               Put(w, FUNCID_FIELDS, ITEMTYPE_DWORD, fields | DM_PRINTQUALITY | DM_YRESOLUTION);
    }
    // A mode other than DMCHECK_FULL or DMCHECK_QUICK ends the merge with failure once a
    // resolution bit is requested.
    return false;
}

// The steps that follow from the merged fields; each must succeed.
bool DependentSteps(DDDSET* set, void* w, void* in, void* devData, HANDLE printer, DWORD mode,
                    BOOL admin, DWORD m) {
    const DMELIST* list = set->adminSettings;
    // Paper comes first. dm_MergePaper gets the working devmode, and the dmFields value written at
    // the end is read after this step, so changes it makes there are kept.
    if ((m & DM_PAPER_BITS) && !dm_MergePaper(set, w, in, devData, printer, m)) {
        return false;
    }
    if (m & (DM_PRINTQUALITY | DM_YRESOLUTION)) {
        const DMEENTRY* res = cfg_DmeGetEntry(list, kGroupResolution);
        SHORT merge = 0;
        // When both the group's mode and its entry's mode are 1, the quick path takes the caller's
        // print quality for both axes without asking the data file. This doesn't depend on admin,
        // and the changed mode reaches only MergeResolution.
        if (cfg_DmeGetMode(list, kGroupResolution, &merge) == 1 && merge == 1 && res &&
            res->mode == 1) {
            mode = DMCHECK_QUICK;
        }
        if (!MergeResolution(set, w, in, mode)) {
            return false;
        }
    }
    bool ok = true;
    const DWORD tt = Num(w, nullptr, FUNCID_TT_OPTION, &ok);
    const DWORD tt292 = Num(w, nullptr, 292, &ok);
    // Item 292 follows dmTTOption: DMTT_BITMAP gives 1, otherwise any nonzero old value becomes 2
    // and 0 stays 0. An old 1 with another TrueType option therefore turns into 2.
    if (!ok || !Put(w, 292, ITEMTYPE_BYTE, tt == DMTT_BITMAP ? 1 : tt292 ? 2 : 0)) {
        return false;
    }
    const DMEENTRY* color = cfg_DmeGetEntry(list, kGroupColor);
    if (admin && color && color->mode != 0) {
        // Colour is taken from the caller's devmode because item 9 is not among the copied fields.
        // Anything but DMCOLOR_COLOR gives colour mode 1; a colour request gives 0 when the
        // entry's mode is 2, else 2.
        const bool mono = Num(in, nullptr, FUNCID_COLOR) != DMCOLOR_COLOR;
        if (!Put(w, FUNCID_COLOR_MODE, ITEMTYPE_UINT16, mono ? 1 : color->mode == 2 ? 0 : 2)) {
            return false;
        }
    }
    // Comes after the administrator's colour step so that a 1 in device data item 5202 overrides
    // it.
    if (Num(nullptr, devData, 5202) == 1 && Num(w, nullptr, FUNCID_COLOR_MODE) != 1 &&
        !Put(w, FUNCID_COLOR_MODE, ITEMTYPE_UINT16, 1)) {
        return false;
    }
    // Only a result of 1 makes the public field monochrome, so the starting 2 stands for colour.
    // The check must follow the steps above, which settle the colour mode it reads.
    int mono = 2;
    hdl_CheckTwoValues(3, 3, Num(w, nullptr, FUNCID_COLOR_MODE), Num(w, nullptr, 345), &mono);
    DWORD fields = Num(w, nullptr, FUNCID_FIELDS, &ok);
    fields |= DM_COLOR;
    // DM_SCALE is set again from item 1324 of the working devmode, whatever the field loop did: 1
    // turns the bit on and any other value turns it off.
    fields = Num(w, nullptr, 1324, &ok) == 1 ? fields | DM_SCALE : fields & ~DWORD(DM_SCALE);
    const DWORD sync = Num(w, nullptr, 457, &ok);
    const DWORD source = Num(w, nullptr, FUNCID_DEFAULT_SOURCE, &ok);
    if (!ok || !Put(w, FUNCID_COLOR, ITEMTYPE_INT16, mono == 1 ? DMCOLOR_MONOCHROME : DMCOLOR_COLOR)) {
        return false;
    }
    // Item 265 follows the paper source when item 457 is neither 0 nor 2. A source of 15 leaves it
    // alone, since that means the form decides the bin.
    if (sync != 0 && sync != 2 && WORD(source) != kFormSource &&
        !Put(w, 265, ITEMTYPE_UINT16, source)) {
        return false;
    }
    const bool icm = Num(w, nullptr, 293, &ok) == 3;
    // The ICM method is derived from item 293 (3 selects the system method), so the caller's own
    // dmICMMethod is not what ends up in the public field.
    if (!ok || !Put(w, FUNCID_ICM_METHOD, ITEMTYPE_DWORD, icm ? kIcmSystem : kIcmNone) ||
        !Put(w, FUNCID_FIELDS, ITEMTYPE_DWORD, fields | DM_ICMMETHOD)) {
        return false;
    }
    SHORT mediaMode = 0;
    if (admin && (m & DM_MEDIATYPE) && cfg_DmeGetMode(list, kGroupMedia, &mediaMode) == 1 &&
        mediaMode != 0) {
        const DWORD media = Num(in, nullptr, FUNCID_MEDIA_TYPE);
        // Both items take the media type from the input copy, which in a traced administrator
        // merge has already been through the media map.
        if (!Put(w, 388, ITEMTYPE_UINT16, media) || !Put(w, 453, ITEMTYPE_BYTE, media)) {
            return false;
        }
    }
    return true;
}

// The merge from an input already copied by its own sizes.
bool MergeFrom(void* devData, DDDSET* set, void* w, DMINPUT* in, HANDLE printer, DWORD mode,
               BOOL admin) {
    void* I = in->bytes;
    bool result = true;
    // A shorter input skips the whole merge but still gets the model settings below and counts as
    // success.
    if (Num(I, nullptr, FUNCID_SIZE) >= kMinMergedSize) {
        // The private part is taken over only when the header items match. It must be copied
        // before DependentSteps, which reads and rewrites private items in the working devmode; a
        // later copy would undo that work.
        const bool sameDriver = dm_CheckHeader(set, I, devData);
        if (sameDriver) {
            // Within the caller's bytes only (the check accepts 1,356 or more).
            const DWORD n = in->limit > DEVMODE_PUBLIC_SIZE
                                ? std::min<DWORD>(DEVMODE_PRIVATE_SIZE, in->limit - DEVMODE_PUBLIC_SIZE)
                                : 0;
            std::memcpy(static_cast<BYTE*>(w) + DEVMODE_PUBLIC_SIZE, in->bytes + DEVMODE_PUBLIC_SIZE, n);
        }
        bool ok = true;
        DWORD requested = Num(I, nullptr, FUNCID_FIELDS, &ok);
        DWORD wFields = Num(w, nullptr, FUNCID_FIELDS, &ok);
        if (!ok) {
            return false;
        }
        if (admin && !AdminFilter(set->adminSettings, Num(I, nullptr, FUNCID_COLLATE), &requested)) {
            return false;
        }
        DWORD supported = 0;
        if (!dm_GetSupportedFields(set, &supported, 2) || supported == 0) {
            return false;
        }
        // With item 1324 at 0 in the caller's private part, its dmScale is ignored. This is asked
        // only for a matching driver, since elsewhere those bytes have another meaning.
        if (sameDriver && Num(I, nullptr, 1324) == 0) {
            supported &= ~DWORD(DM_SCALE);
        }
        const DWORD inSize = Num(I, nullptr, FUNCID_SIZE);
        for (const FieldRow& row : kFields) {
            if (!(supported & requested & row.bit)) {
                continue;
            }
            // The size test must come before the check and the copy, which would otherwise read
            // items the input doesn't claim to hold.
            if (row.item >= 22 && row.item <= 25 && inSize < kMinIcmSize) {
                continue;
            }
            if (IsChecked(row.item) && !dm_CheckItem(set, row.item, I, devData, mode)) {
                continue;
            }
            if (!CopyItem(row.item, I, w)) {
                return false;
            }
            wFields |= row.bit;
        }
        if (!Put(w, FUNCID_FIELDS, ITEMTYPE_DWORD, wFields)) {
            return false;
        }
        // The result is kept instead of returned at once, so the model settings are applied even
        // when a dependent step fails. The early returns above skip them.
        result = DependentSteps(set, w, I, devData, printer, mode, admin, supported & requested);
    }
    cfg_ApplySettings(set->modelSettings, w, devData, 1);
    return result;
}

// Runs `merge` on a copy of the caller's devmode taken by its own sizes:
// FALSE without a working devmode, device data or driver data; TRUE without
// an input.
template <typename Merge>
BOOL WithInput(void* working, void* devData, DDDSET* set, const void* input, Merge merge) {
    // These tests come before the one for input, so a missing working devmode, device data or
    // driver data fails even with nothing to merge.
    if (!working || !devData || !set) {
        return FALSE;
    }
    if (!input) {
        return TRUE;
    }
    DMINPUT in{};
    if (!dm_TakeInput(input, &in)) {
        return FALSE;
    }
    const bool ok = merge(&in);
    // The copy is released after success and failure alike, so the merge callable must not keep a
    // pointer into it.
    dm_FreeInput(&in);
    return ok ? TRUE : FALSE;
}

} // namespace

BOOL dm_CheckItem(DDDSET* set, WORD funcId, void* devmode, void* devData, DWORD mode) {
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    if (item_GetValue(funcId, devmode, devData, &type, &size, &value) != ITEM_OK) {
        return FALSE;
    }
    const ITEMDESC* entry = ddd_FindItemEntry(funcId);
    if (!entry) {
        return FALSE;
    }
    DWORD slot = DWORD(value);
    const bool text = type == ITEMTYPE_STRING;
    // An item's own handler decides when it has one, except that in DMCHECK_FULL mode it must also
    // carry HDL_OP_CHECK; the rest go to the data file. Only the handler path works without a set.
    if (entry->handler && entry->handler->routine &&
        (mode != DMCHECK_FULL || hdl_HasHandlerFlag(entry, HDL_OP_CHECK))) {
        ITEMVALUE c{};
        // The handler gets the text pointer itself for a string but the address of a local number
        // otherwise; that address is valid only during the call.
        c.check = text ? reinterpret_cast<const void*>(value) : &slot;
        c.devmode = devmode;
        c.devData = devData;
        return entry->handler->routine(set, mode, funcId, &c) ? TRUE : FALSE;
    }
    if (!set) {
        return FALSE;
    }
    const DDDQVALUE v = ddd_ItemQueryValue(type, value);
    return ddd_CheckItemValue(set, funcId, &v);
}

BOOL dm_GetOptionBounds(DDDSET* set, WORD funcId, LONG bounds[2]) {
    if (!set || !bounds) {
        return FALSE;
    }
    // Option 1 holds the lowest value and option 2 the highest. If the second read fails,
    // bounds[0] is already written, so the array counts only after TRUE.
    for (WORD n = 1; n <= 2; ++n) {
        DDDREC* record = nullptr;
        WORD type = 0;
        if (ddd_GetItemOption(DDD_READ_SHORT, set->main, set->chained, funcId, n, &type, &record) !=
                DDD_OK ||
            !record) {
            return FALSE;
        }
        const auto* option = reinterpret_cast<const DDDREC_OPTION*>(record);
        DWORD number = 0;
        const bool ok = ddd_ValueNumber(&option->value, &number);
        // The type is saved before the record is freed, because option points into that record.
        const BYTE valueType = option->value.type;
        void* release = record;
        ddd_FreeRecord(&release, -1);
        if (!ok) {
            return FALSE;
        }
        // The stored type decides the sign: 0xFFF6 becomes -10 for type 2 and 65526 for type 3.
        bounds[n - 1] = valueType == 2   ? LONG(int16_t(number))
                        : valueType == 3 ? LONG(WORD(number))
                                         : LONG(number);
    }
    return TRUE;
}

LONG dm_RangeNumber(WORD type, DWORD value, LONG lowest) {
    switch (type) {
    case ITEMTYPE_INT16:
        return LONG(SHORT(value));
    case ITEMTYPE_UINT16:
        // An unsigned item can carry a range that goes below zero, so the lower bound decides how
        // it is read: 0xFFF6 is -10 when lowest is -50 and 65526 when lowest is 0.
        return lowest < 0 ? LONG(SHORT(value)) : LONG(WORD(value));
    case ITEMTYPE_BYTE:
        return LONG(BYTE(value));
    default:
        return LONG(value);
    }
}

BOOL dm_CheckMergedValue(DDDSET* set, WORD funcId, void* devmode, void* devData) {
    if (IsChecked(funcId)) {
        return dm_CheckItem(set, funcId, devmode, devData, DMCHECK_FULL);
    }
    BYTE valueType = 0;
    WORD options = 0;
    LPCWSTR name = nullptr;
    DDDREC* record = nullptr;
    if (!set || !ddd_GetItemInfo(set, funcId, &valueType, &options, &name, &record, nullptr)) {
        return TRUE; // no item record: a value of the item's own kind
    }
    ddd_ReleaseRecord(record);
    if (valueType == 4) {
        // A range names its lowest and highest value, not every value.
        LONG bounds[2] = {};
        WORD type = 0;
        DWORD size = 0;
        ULONG_PTR value = 0;
        if (!dm_GetOptionBounds(set, funcId, bounds) ||
            item_GetValue(funcId, devmode, devData, &type, &size, &value) != ITEM_OK) {
            return FALSE;
        }
        // The value is read with the sign of the range first; compared raw, a negative setting
        // would look like a large number. Both ends are inside the range.
        const LONG number = dm_RangeNumber(type, DWORD(value), bounds[0]);
        return number >= bounds[0] && number <= bounds[1];
    }
    // An item record without options sets no limit, so its value passes.
    return options == 0 || dm_CheckItem(set, funcId, devmode, devData, DMCHECK_FULL);
}

BOOL dm_CheckHeader(DDDSET* set, void* devmode, void* devData) {
    static constexpr WORD kHeader[] = {2, 4, 5, 258, 259};
    for (WORD id : kHeader) {
        if (!dm_CheckItem(set, id, devmode, devData, DMCHECK_FULL)) {
            return FALSE;
        }
    }
    return TRUE;
}

BOOL dm_CheckHeaderForQuery(const void* devmode) {
    DMINPUT in{};
    if (!dm_TakeInput(devmode, &in)) {
        return FALSE;
    }
    // Item 259 is left out here, unlike in dm_CheckHeader. The set is null, so each of these items
    // passes only through its handler.
    static constexpr WORD kHeader[] = {2, 4, 5, 258};
    BOOL ok = TRUE;
    for (WORD id : kHeader) {
        ok = ok && dm_CheckItem(nullptr, id, in.bytes, nullptr, DMCHECK_FULL);
    }
    dm_FreeInput(&in);
    return ok;
}

// On success the caller frees the returned block with GlobalFree. Its pDevMode points at the
// caller's output, which is not part of that block and has its own lifetime.
PRINTER_INFO_2W* dm_GetPrinterDefault(HANDLE printer, DDDSET* set, void* output, LONG* size,
                                      BOOL* converted) {
    if (converted) {
        *converted = FALSE;
    }
    if (!printer || !set || !output || !size || !converted) {
        return nullptr;
    }
    auto* info = static_cast<PRINTER_INFO_2W*>(prn_GetPrinterInfo(printer, 2));
    if (!info) {
        return nullptr;
    }
    void* built = nullptr;
    // May point into info, so info has to stay allocated until the conversion is done.
    const void* source = info->pDevMode;
    if (!source) {
        built = dm_Alloc(DMKIND_EXTENDED);
        if (!built || !ddd_FillDefaults(set, built, nullptr, info->pPrinterName)) {
            GlobalFree(built);
            GlobalFree(info);
            return nullptr;
        }
        source = built;
    }
    const int r = dm_ConvertCore(info->pPrinterName, set, source, output, size, CDM_CONVERT);
    GlobalFree(built);
    // All three accepted results set *converted to TRUE, a plain copy included; it says the output
    // is filled, not that a layout changed.
    if (r != DMCORE_CONVERTED && r != DMCORE_COPIED && r != DMCORE_DEFAULTS) {
        GlobalFree(info);
        return nullptr;
    }
    *converted = TRUE;
    cfg_ApplySettings(set->modelSettings, output, nullptr, 0);
    info->pDevMode = static_cast<DEVMODEW*>(output);
    return info;
}

BOOL dm_Merge(void* devData, DDDSET* set, void* working, const void* input, HANDLE printer,
              DWORD mode, BOOL admin) {
    return WithInput(working, devData, set, input, [&](DMINPUT* in) {
        return MergeFrom(devData, set, working, in, printer, mode, admin);
    });
}

// The argument order differs from dm_Merge. devData and working are both void*, so the compiler
// won't notice if they are swapped.
BOOL dm_MergePlain(DDDSET* set, void* working, const void* input, void* devData, HANDLE printer,
                   DWORD mode) {
    return dm_Merge(devData, set, working, input, printer, mode, FALSE);
}

BOOL dm_MergeTraced(DDDSET* set, void* working, const void* input, void* devData, HANDLE printer,
                    DWORD mode) {
    return WithInput(working, devData, set, input, [&](DMINPUT* in) {
        // Dumped before the value maps run, so the trace shows what the caller really asked for.
        DumpMerge(true, in->bytes);
        BOOL admin = FALSE;
        bool ok = true;
        const DMELIST* list = set->adminSettings;
        // The maps need both an active list and a nonzero item 5201 in the device data; otherwise
        // the merge runs without the administrator's steps.
        if (cfg_DmeIsActive(list) && Num(nullptr, devData, 5201) != 0) {
            // The administered items of the copy through their value maps.
            for (int g : {kGroupCollate, kGroupBin, kGroupMedia}) {
                const DMEENTRY* e = cfg_DmeGetEntry(list, g);
                WORD type = 0;
                DWORD size = 0;
                ULONG_PTR value = 0;
                // Once a group has no entry or its item can't be read, ok stays false, the later
                // groups are skipped and the merge isn't run; the output dump is still made.
                ok = ok && e &&
                     item_GetValue(kGroupItems[g], in->bytes, nullptr, &type, &size, &value) ==
                         ITEM_OK;
                if (ok) {
                    // Sign extension lets a 16-bit -1 match a map row for -1; without it the
                    // lookup would be for 65535.
                    const LONG v = type == ITEMTYPE_INT16 ? LONG(SHORT(value)) : LONG(value);
                    ok = item_SetByType(in->bytes, nullptr, kGroupItems[g], type,
                                        DWORD(MapValue(e, v))) == ITEM_OK;
                }
            }
            admin = TRUE;
        }
        ok = ok && MergeFrom(devData, set, working, in, printer, mode, admin);
        DumpMerge(false, working);
        return ok;
    });
}

SIZE_T dm_GetGlobalSize(const void* p) {
    // GlobalHandle finds the block from its address. The size is that of the allocation, which may
    // be larger than what was asked for.
    HGLOBAL h = p ? GlobalHandle(p) : nullptr;
    return h ? GlobalSize(h) : 0;
}

BOOL dm_LimitResolution(void* devmode) {
    const DWORD width = WORD(Num(devmode, nullptr, FUNCID_PAPER_WIDTH));
    const DWORD length = WORD(Num(devmode, nullptr, FUNCID_PAPER_LENGTH));
    const DWORD longer = width > length ? width : length;
    if (longer == 0) {
        return FALSE;
    }
    const DWORD c = kDotsTimesTenthMm / longer;
    if (c == 0) {
        return FALSE;
    }
    const DWORD current = WORD(Num(devmode, nullptr, FUNCID_PRINT_QUALITY));
    // An A4 long side of 2970 allows 2394 dpi, so 600 stays as it is.
    if (c >= current) {
        return FALSE; // within the limit already
    }
    // Takes the largest step strictly below the limit: 508 gives 300 and 217 gives 200. At 200 or
    // less no step fits and the resolution is left unchanged.
    const DWORD lowered = c > 600 ? 600 : c > 300 ? 300 : c > 200 ? 200 : 0;
    if (lowered == 0) {
        return FALSE;
    }
    // TRUE means the resolution was lowered; FALSE covers both nothing to do and a failed write.
    return Put(devmode, FUNCID_PRINT_QUALITY, ITEMTYPE_INT16, lowered) &&
           Put(devmode, FUNCID_Y_RESOLUTION, ITEMTYPE_INT16, lowered);
}

int dm_BuildGdiDevmode(void* output, HANDLE printer, DDDSET* set, void* devData,
                       const void* input) {
    // The output buffer must hold DRVDEVMODE_SIZE bytes, since that is the room promised to the
    // conversion.
    LONG size = DRVDEVMODE_SIZE;
    BOOL converted = FALSE;
    PRINTER_INFO_2W* info = dm_GetPrinterDefault(printer, set, output, &size, &converted);
    if (!info) {
        return -1;
    }
    // Only the information block goes; the devmode itself is in output and is still used below.
    GlobalFree(info);
    if (input && !dm_MergeTraced(set, output, input, devData, printer, DMCHECK_FULL)) {
        return -1;
    }
    // Runs last because the merge can change both the paper size and the resolution that the limit
    // is worked out from.
    if (dm_LimitResolution(output)) {
        trc_DumpDevmode(TRC_CAT_UI, u"<OUTPUT DEVMODE>", output, devData);
    }
    return 1;
}
