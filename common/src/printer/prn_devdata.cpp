// The printer's device data: read from the chunked printer data, brought in
// line with the printer id and the user's settings, and converted from the
// layouts of older driver versions.
#include <algorithm>
#include <cstring>

#include "common/config/ddd_modelcfg.h"
#include "common/items/ddd_item.h"
#include "common/items/devmode.h"
#include "common/items/item.h"
#include "common/printer/prn_data.h"
#include "common/printer/prnid.h"
#include "common/printer/usr.h"
#include "common/io/prn.h"
#include "vast/bytes.h"

namespace {

// Turns the device data stored with a printer into a buffer of the current layout.
// prn_ReadDeviceData fetches the bytes, lets SyncUserSettings bring them and the user's settings
// together, and then copies them or passes them to prn_ConvertDeviceData. That function compares
// the stored header with the data file's and chooses between defaults, a plain copy, Migrate
// alone, or ToForm20480 followed by Migrate. Both conversions write to a separate buffer first
// filled with defaults, so items the old data lack still have a value. Where stored data cannot be
// used, the defaults take their place.
constexpr WORD kVersionAccountItem = 21048; // stored versions that carry item 5163 as is
constexpr WORD kVersionPrinterId = 16389;   // from here on the data know the printer id
constexpr WORD kVersionOneStage = 20480;    // the intermediate form of two-stage conversions
constexpr DWORD kOldPapersStart = 1608;     // ten user papers of the 20480 form's sources
constexpr DWORD kOldPaperRecord = 34;
constexpr LPCWSTR kDummyName = u"DummyName";

// The four header items of device data, as stored or as the data file's
// defaults give them.
struct Header {
    WORD layout = 0;
    WORD version = 0;
    WORD size = 0;
    WORD model = 0;
};

// Clears the low four bits, so models that differ only there share a class: 55 is 0x37 and falls
// in class 0x30.
WORD ModelClass(WORD code) {
    return static_cast<WORD>(code & ~0xFu);
}

// A number item of a device-data buffer (a whole DEVDATA).
bool ReadItem(const BYTE* data, WORD funcId, DWORD* value) {
    return item_GetNumber(funcId, nullptr, const_cast<BYTE*>(data), value) != FALSE;
}

// Keeps the low 16 bits of the item. On failure *value stays as it was, so a caller that set it to
// 0 still holds 0.
bool ReadWord(const BYTE* data, WORD funcId, WORD* value) {
    DWORD v = 0;
    if (!ReadItem(data, funcId, &v)) {
        return false;
    }
    *value = static_cast<WORD>(v);
    return true;
}

bool WriteNumber(BYTE* data, WORD funcId, WORD type, DWORD value) {
    BYTE bytes[4];
    vast::store_le32(bytes, value);
    // The bytes are stored lowest first, so a smaller size hands over the low part of the value:
    // four bytes for types 1 and 5, one for type 8, two for the others.
    DWORD size = type == 1 || type == 5 ? 4 : type == 8 ? 1 : 2;
    return item_SetValue(funcId, nullptr, data, type, size, bytes) == ITEM_OK;
}

// bytes is the size of the stored field. A field of 30 bytes has 15 units, of which the loop takes
// at most 14; the zero-filled array supplies the end even when the stored text has none.
bool WriteText(BYTE* data, WORD funcId, const BYTE* stored, DWORD bytes) {
    WCHAR text[16] = {};
    for (DWORD i = 0; i + 1 < bytes / 2 && i < 15; ++i) {
        text[i] = vast::load_le16(stored + 2 * i);
    }
    LPCWSTR p = text;
    return item_SetValue(funcId, nullptr, data, 6, bytes, &p) == ITEM_OK;
}

// fields and ids run in parallel, so an entry added to one needs its partner at the same index in
// the other. A missing item ends the loop with the earlier fields already set.
bool CurrentHeader(DDDSET* set, Header* h) {
    WORD* fields[] = {&h->layout, &h->version, &h->size, &h->model};
    const WORD ids[] = {FUNCID_DEVDATA_LAYOUT, FUNCID_DEVDATA_VERSION, FUNCID_DEVDATA_SIZE,
                        FUNCID_MODEL_CODE};
    for (int i = 0; i < 4; ++i) {
        WORD type = 0;
        DWORD size = 0;
        ULONG_PTR value = 0;
        if (ddd_GetItemDefaultEx(set, ids[i], &type, &size, &value) != ITEMDEF_FOUND) {
            ddd_FreeItemDefault(ids[i], &value, type);
            return false;
        }
        *fields[i] = static_cast<WORD>(value);
        ddd_FreeItemDefault(ids[i], &value, type);
    }
    return true;
}

// ddd_FillDefaults takes a devmode beside the device data. Nobody here needs it, so it is a
// scratch block, freed whether or not the call succeeded.
bool FillDefaults(DDDSET* set, BYTE* devData) {
    void* devmode = dm_Alloc(DMKIND_EXTENDED);
    if (!devmode) {
        return false;
    }
    BOOL ok = ddd_FillDefaults(set, devmode, devData, kDummyName);
    GlobalFree(devmode);
    return ok != FALSE;
}

int Defaults(DDDSET* set, BYTE* devData) {
    return FillDefaults(set, devData) ? DEVDATA_DEFAULTS : DEVDATA_FAILED;
}

// Writes the old user papers, {u16 width, u16 height, 30-byte name} each,
// to items 5889 + i, 5909 + i and 5929 + i; only records that lie within
// the bytes read count.
bool ConvertPapers(BYTE* out, const BYTE* widths, const BYTE* heights, const BYTE* names,
                   DWORD nameStride, DWORD count, const BYTE* src, DWORD avail) {
    bool ok = true;
    for (DWORD i = 0; i < count; ++i) {
        const BYTE* w = widths + 2 * i;
        const BYTE* h = heights + 2 * i;
        const BYTE* n = names + nameStride * i;
        // The test finds the last two-byte unit the record needs, n + 28 being the last one of a
        // 30-byte name, and asks that it end within avail. With names from offset 916 at a stride
        // of 30, the fifth starts at 1036, so avail must reach 1066. A record beyond that is
        // skipped without counting as a failure, and its items keep what out already held.
        if (static_cast<DWORD>(std::max({w, h, n + 28}) - src) + 2 > avail) {
            continue;
        }
        // The write stands before "&& ok" so that it runs even after an earlier failure; turned
        // round, one bad item would keep the later ones from being written.
        ok = WriteNumber(out, static_cast<WORD>(5889 + i), 3, vast::load_le16(w)) && ok;
        ok = WriteNumber(out, static_cast<WORD>(5909 + i), 3, vast::load_le16(h)) && ok;
        ok = WriteText(out, static_cast<WORD>(5929 + i), n, 30) && ok;
    }
    return ok;
}

// Migration of a source blob of a smaller layout to the current one.
// DEVDATA_CONVERTED, DEVDATA_DEFAULTS or DEVDATA_FAILED.
int Migrate(DDDSET* set, const BYTE* source, DWORD avail, const Header& from, const Header& to,
            BYTE* out) {
    if (!FillDefaults(set, out)) {
        return DEVDATA_FAILED;
    }
    // Kept so that a failing step can put the defaults back without asking the data file again.
    BYTE defaults[DEVDATA_SIZE];
    std::memcpy(defaults, out, DEVDATA_SIZE);
    auto restore = [&] {
        std::memcpy(out, defaults, DEVDATA_SIZE);
        return DEVDATA_DEFAULTS;
    };
    // Items beyond n keep their defaults, which is how values that the smaller layout does not
    // have get filled.
    DWORD n = std::min<DWORD>({from.size, to.size, avail, DEVDATA_SIZE});
    std::memcpy(out, source, n);
    // The copy also brought the old header along, so its four items are set to the current values
    // again.
    bool ok = WriteNumber(out, FUNCID_DEVDATA_LAYOUT, 3, to.layout) &&
              WriteNumber(out, FUNCID_DEVDATA_VERSION, 3, to.version) &&
              WriteNumber(out, FUNCID_DEVDATA_SIZE, 3, to.size) &&
              WriteNumber(out, FUNCID_MODEL_CODE, 3, to.model);
    // n is below from.size when the source was cut short or claims more than the current form
    // holds. A header size of 2000 with 1500 bytes read gives at most 1500, and the defaults are
    // restored.
    if (!ok || n < from.size) {
        return restore();
    }
    const WORD v = from.version;
    const WORD cls = ModelClass(to.model);
    DWORD a = 0, b = 0, c = 0;
    // Each step applies below its version bound; every step runs.
    if (v == 20482) {
        WORD now = 0;
        if (!ReadWord(out, 4364, &now)) {
            ok = false;
        } else if (now == 0 && !ddd_SetItemDefault(set, nullptr, out, 4364)) {
            ok = false;
        }
    }
    if (v < 20497) {
        if (!ReadItem(source, 4101, &a)) {
            ok = false;
        } else if (a != 0) {
            // A class that is not listed gives 0, which fails the step and so turns the whole
            // result into defaults. This matters only when item 4101 is set.
            BYTE finisher = cls == 0x20                                                 ? 4
                            : cls == 0x30 || cls == 0x40 || cls == 0xA0 || cls == 0x110 ? 1
                            : cls == 0x190                                              ? 2
                                                                                        : 0;
            ok = finisher != 0 && WriteNumber(out, FUNCID_OPTION_FINISHER, 8, finisher) && ok;
        }
    }
    if (v < 20485) {
        if (!ReadItem(source, 4104, &a) || !ReadItem(source, 4117, &b)) {
            ok = false;
        } else {
            // The option number starts at 1 and rises by one for item 4104 and by one for item
            // 4117 when they are set, but model 55 ignores 4104. Both set gives option 3, or 2 on
            // model 55.
            WORD option = 1;
            option += a != 0 && to.model != 55 ? 1 : 0;
            option += b != 0 ? 1 : 0;
            void* value = nullptr;
            BYTE vtype = 0;
            int err = ddd_GetItemOptionData(set->main, set->chained, FUNCID_OPTION_MEMORYSELECT,
                                            option, nullptr, &value, &vtype);
            DDDVALUE dv = {vtype, 4, value, FALSE, 1};
            DWORD number = 0;
            if (err == DDD_OK && value) {
                // The record was built with size 4; the size has to fit the type before
                // ddd_ValueNumber reads the value.
                dv.size = vtype == 2 || vtype == 3 ? 2 : vtype == 8 ? 1 : 4;
                ddd_ValueNumber(&dv, &number);
            }
            ddd_FreeRaw(value);
            // An option the data file does not have is no failure: the item is stored as 0. Any
            // other error fails the step.
            ok = (err == DDD_OK || err == DDD_ERR_NOTFOUND) &&
                 WriteNumber(out, FUNCID_OPTION_MEMORYSELECT, 8, err == DDD_OK ? number : 0) && ok;
        }
    }
    if (v < 20496) {
        if (!ReadItem(source, 4105, &a) || !ReadItem(source, 4106, &b) ||
            !ReadItem(source, 4107, &c)) {
            ok = false;
        } else if (cls == 0x30) {
            // Item 4107 outranks 4106, which outranks 4105: with 4105 and 4107 both set the tray
            // is 3. Model 55 gets 2 whatever the items say, and classes other than 0x30 skip this
            // write.
            BYTE tray = to.model == 55 ? 2 : c != 0 ? 3 : b != 0 ? 2 : a != 0 ? 1 : 0;
            ok = WriteNumber(out, FUNCID_OPTION_INTRAY, 8, tray) && ok;
        }
        WORD mode = 0;
        if (!ReadWord(source, 5127, &mode)) {
            ok = false;
        } else {
            // Values 5 and 6 of the old item 5127 become 1 in the account mode. Value 1 is
            // renumbered to 7, while 5 moves to item 5178 as 7 and lets 5127 return to its
            // default.
            ok = WriteNumber(out, FUNCID_ACCOUNT_MODE, 8, mode == 5 || mode == 6 ? 1 : 0) && ok;
            if (mode == 1) {
                ok = WriteNumber(out, 5127, 3, 7) && ok;
            } else if (mode == 5) {
                ok = ddd_SetItemDefault(set, nullptr, out, 5127) && ok;
                ok = WriteNumber(out, 5178, 3, 7) && ok;
            }
        }
    }
    // No version bound here: these two items return to their defaults for every source, so values
    // copied from the stored data do not survive a migration.
    ok = ddd_SetItemDefault(set, nullptr, out, 4129) && ok;
    ok = ddd_SetItemDefault(set, nullptr, out, FUNCID_SPECIAL1) && ok;
    if (v < 20544) {
        if (!ReadItem(source, FUNCID_OPTION_HICAPACITYTRAY, &a)) {
            ok = false;
        } else {
            ok = WriteNumber(out, 4362, 8, a != 0 ? 1 : 0) && ok;
        }
    }
    if (v < 20800) {
        WORD type = 0;
        DWORD size = 0;
        ULONG_PTR value = 0;
        // Item 8209 goes on as item 8213, with the type and size it was read with.
        if (item_GetValue(8209, nullptr, const_cast<BYTE*>(source), &type, &size, &value) !=
            ITEM_OK) {
            ok = false;
        } else {
            // Texts and records pass the address of their address.
            const void* pass = &value;
            ok = item_SetValue(8213, nullptr, out, type, size, pass) == ITEM_OK && ok;
        }
    }
    // One failed step gives up the whole conversion, so no half-converted buffer is handed back.
    return ok ? DEVDATA_CONVERTED : restore();
}

// The first stage of a two-stage conversion: stored data older than the
// 20480 form into that form.
bool ToForm20480(DDDSET* set, const BYTE* src, DWORD avail, const Header& from, const Header& to,
                 BYTE* work) {
    if (!FillDefaults(set, work)) {
        return false;
    }
    const WORD v = from.version;
    // Data below version 16390 are taken over up to the size in their own header. From 16390 on
    // only the first 1608 bytes are copied as they are.
    if (v < 16390) {
        std::memcpy(work, src, std::min<DWORD>({from.size, avail, DEVDATA_SIZE}));
    } else {
        std::memcpy(work, src, std::min<DWORD>(kOldPapersStart, avail));
        const BYTE* first = src + kOldPapersStart;
        ConvertPapers(work, first, first + 2, first + 4, kOldPaperRecord, 10, src, avail);
    }
    bool ok = WriteNumber(work, FUNCID_DEVDATA_SIZE, 3, to.size);
    if (v == 256 && ddd_TestOptionMask(set->main, set->chained, FUNCID_OPTION_DUPLEX) == 0) {
        ok = WriteNumber(work, FUNCID_OPTION_DUPLEX, 1, 1) && ok;
    }
    if (v == 16385 || v == 16386 || (v == 16389 && to.model == 115)) {
        ok = WriteNumber(work, FUNCID_MODEL_CODE, 3, to.model) && ok;
    }
    // Up to version 12288, class 0x10 derives item 8205 from the low byte of item 4365: 0 gives
    // 0x1010501, 1 gives 0x1010702, and higher values leave 8205 alone.
    if (v <= 12288) {
        DWORD lang = 0;
        if (!ReadItem(work, 4365, &lang)) {
            ok = false;
        } else if (ModelClass(to.model) == 0x10 && (lang & 0xFF) <= 1) {
            ok = WriteNumber(work, 8205, 5, (lang & 0xFF) == 0 ? 0x1010501 : 0x1010702) && ok;
        }
    }
    if (v < 16389) {
        ok = ddd_SetItemDefault(set, nullptr, work, 8206) && ok;
    }
    // Read from src, since the steps above have been writing to work. Five entries of two bytes
    // put the widths at 896 to 905 and the heights at 906 to 915.
    if (v < 16390) {
        // Widths at 896, heights at 906, names of 30 bytes from 916.
        ok = ConvertPapers(work, src + 896, src + 906, src + 916, 30, 5, src, avail) && ok;
    }
    return ok;
}

// Brings the printer id and the user's settings in line with stored device
// data (whose buffer holds at least a whole DEVDATA); the outcome does not
// decide the read.
void SyncUserSettings(HANDLE printer, DDDSET* set, BYTE* stored, WORD version) {
    BOOL accountFlag = FALSE;
    DWORD account = 0;
    if (version == kVersionAccountItem && ReadItem(stored, FUNCID_ACCOUNT_MODE, &account)) {
        accountFlag = (account & 0xFF) == 1;
    }
    auto* info = static_cast<PRINTER_INFO_2W*>(prn_GetPrinterInfo(printer, 2));
    HANDLE opened = nullptr;
    bool mayCreate = true;
    if (info && info->pPrinterName) {
        PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
        if (!OpenPrinterW(info->pPrinterName, &opened, &defaults)) {
            // The error must be read before another call can change it. A denied open means no id
            // is made; after any other failure the caller's handle serves and an id may still be
            // created.
            mayCreate = GetLastError() != ERROR_ACCESS_DENIED;
            opened = nullptr;
        }
    }
    HANDLE work = opened ? opened : printer;
    USERSETTINGINFO record = {};
    BYTE id[PRNID_SIZE] = {};
    if (version >= kVersionPrinterId) {
        // prnid_Get also fails when its read is refused, so a new id here does not prove that none
        // is stored. prnid_Store looks again and leaves an existing one in place.
        if (!prnid_Get(work, id) && mayCreate && prnid_Create(work, id) && info) {
            prnid_Store(work, id);
        }
        if (usr_Load(work, set, &record, 0, accountFlag)) {
            usr_ToDeviceData(stored, &record, USR_TODEV_ALL);
        }
    } else if (prnid_Get(work, id) && usr_HasRegistryCopy(work, set)) {
        if (usr_Load(work, set, &record, 0, accountFlag)) {
            usr_ToDeviceData(stored, &record, USR_TODEV_ALL);
        }
    } else if (usr_FromDeviceData(work, set, stored, &record)) {
        usr_Save(work, set, &record, USR_SAVE_AS_IS);
    }
    // Only the handle opened here is closed; work may be the caller's handle, which has to stay
    // open.
    if (opened) {
        ClosePrinter(opened);
    }
    if (info) {
        GlobalFree(info);
    }
}

} // namespace

// devData must hold DEVDATA_SIZE bytes. DEVDATA_FAILED comes back only for a null argument or when
// even the defaults cannot be filled; other failures end as DEVDATA_DEFAULTS.
int prn_ConvertDeviceData(const void* stored, DWORD storedSize, void* devData, DDDSET* set) {
    if (!stored || !devData || !set) {
        return DEVDATA_FAILED;
    }
    auto* out = static_cast<BYTE*>(devData);
    // The stored bytes in a whole zero-filled DEVDATA, so that every item
    // read stays inside it; copies take no more than was read.
    auto* src = static_cast<BYTE*>(GlobalAlloc(GPTR, DEVDATA_SIZE));
    auto* work = static_cast<BYTE*>(GlobalAlloc(GPTR, DEVDATA_SIZE));
    int result = DEVDATA_FAILED;
    Header from, to;
    bool ok = src && work;
    DWORD avail = std::min<DWORD>(storedSize, DEVDATA_SIZE);
    if (ok) {
        std::memcpy(src, stored, avail);
        ok = ReadWord(src, FUNCID_DEVDATA_LAYOUT, &from.layout) &&
             ReadWord(src, FUNCID_DEVDATA_VERSION, &from.version) &&
             ReadWord(src, FUNCID_DEVDATA_SIZE, &from.size) && CurrentHeader(set, &to);
    }
    if (ok) {
        // In these cases the stored model is not consulted: it is set equal to the current one, so
        // the model test below cannot reject the data.
        if ((from.version == 16389 && to.model == 115) ||
            (from.version == 20736 && ModelClass(to.model) == 0x350) || from.version < 16387) {
            from.model = to.model;
        } else {
            ok = ReadWord(src, FUNCID_MODEL_CODE, &from.model);
        }
    }
    if (ok) {
        if (from.model != to.model || from.layout > to.layout ||
            (from.layout == to.layout && from.version != to.version)) {
            result = Defaults(set, out);
        } else if (from.layout == to.layout) {
            std::memcpy(out, src, DEVDATA_SIZE);
            result = DEVDATA_COPIED;
        } else if (from.version >= kVersionOneStage) {
            result = Migrate(set, src, avail, from, to, out);
        } else {
            // The middle header is the current one with version 20480, so Migrate then runs all
            // its steps with an upper version bound. Data of version 16389 pass both stages, those
            // of 20482 only Migrate.
            Header middle = to;
            middle.version = kVersionOneStage;
            result = ToForm20480(set, src, avail, from, middle, work)
                         ? Migrate(set, work, DEVDATA_SIZE, middle, to, out)
                         : DEVDATA_FAILED;
        }
    }
    if (result == DEVDATA_FAILED) {
        result = Defaults(set, out);
    }
    if (src) {
        GlobalFree(src);
    }
    if (work) {
        GlobalFree(work);
    }
    return result;
}

BOOL prn_ReadDeviceData(HANDLE printer, void* devData, DDDSET* set) {
    if (!printer || !devData || !set) {
        return FALSE;
    }
    auto* out = static_cast<BYTE*>(devData);
    bool ok = false;
    DWORD size = 0;
    BYTE* stored = nullptr;
    if (prn_GetChunkedData(printer, PRNDATA_PRINTERDATA, nullptr, &size)) {
        // Item access reads a whole DEVDATA whatever the stored size.
        DWORD room = std::max<DWORD>(size, DEVDATA_SIZE);
        stored = static_cast<BYTE*>(GlobalAlloc(GPTR, room));
        DWORD got = room;
        WORD version = 0;
        WORD layout = 0;
        if (stored && prn_GetChunkedData(printer, PRNDATA_PRINTERDATA, stored, &got) &&
            ReadWord(stored, FUNCID_DEVDATA_VERSION, &version)) {
            // Must come before the copy and the conversion below, so that both carry the user's
            // settings into out.
            SyncUserSettings(printer, set, stored, version);
            if (ReadWord(stored, FUNCID_DEVDATA_LAYOUT, &layout)) {
                if (layout == DEVDATA_CURRENT_LAYOUT) {
                    std::memcpy(out, stored, DEVDATA_SIZE);
                    ok = true;
                } else {
                    // got is the number of bytes read, not the room, so the zero fill behind them
                    // does not pass for stored data. Defaults chosen by the conversion count as
                    // success.
                    ok = prn_ConvertDeviceData(stored, got, out, set) != DEVDATA_FAILED;
                }
            }
        }
    }
    if (!ok) {
        ok = FillDefaults(set, out);
    }
    if (ok) {
        // Applied last, so the model settings act on copied, converted and default data alike.
        cfg_ApplySettings(set->modelSettings, nullptr, out, 1);
    }
    if (stored) {
        GlobalFree(stored);
    }
    return ok ? TRUE : FALSE;
}
