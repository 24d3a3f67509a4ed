// Built-in handlers of the items that answer for themselves instead of the
// driver data file: defaults, value checks and control descriptions.
#include <cstring>
#include <initializer_list>

#include "common/ddd/ddd.h"
#include "common/items/ddd_item.h"
#include "common/config/ddd_modelcfg.h"
#include "common/items/item.h"
#include "common/services/os.h"
#include "common/ddd/paper.h"
#include "common/printer/stamp.h"
#include "common/services/res.h"
#include "common/services/str.h"
#include "ddd/ddd_internal.h"
#include "items/hdl_internal.h"
#include "vast/bytes.h"

namespace {

constexpr DWORD kMaskChecks = HDL_OP_CHECK | HDL_OP_QUICK;

// ---------------------------------------------------------------------------
// Helpers

int hdl_SetValue(ITEMVALUE* c, WORD type, ULONG_PTR value) {
    // Meant for numbers, whose size follows from the type. A text would be reported with size 0,
    // so texts go through SetString.
    if (!c->type || !c->value || !c->size) {
        return 0;
    }
    *c->type = type;
    *c->value = value;
    *c->size = item_GetTypeSize(type, 0, c->value);
    return 1;
}

// A new zero-filled string block of `bytes` bytes holding at most
// bytes / 2 - 1 characters of text.
int SetString(ITEMVALUE* c, LPCWSTR text, DWORD bytes, int maxChars) {
    if (!c->type || !c->value || !c->size) {
        return 0;
    }
    // Ownership passes to whoever receives the value, and ddd_FreeItemDefault releases it as type
    // 6.
    auto* block = static_cast<LPWSTR>(GlobalAlloc(GPTR, bytes));
    if (!block) {
        return 0;
    }
    // One character is kept back for the terminator, which the zero-filled block already contains.
    // 64 bytes give a limit of 31. maxChars can only lower the limit, and a negative one is
    // ignored.
    int limit = static_cast<int>(bytes / 2) - 1;
    if (maxChars >= 0 && maxChars < limit) {
        limit = maxChars;
    }
    // A null text leaves an empty string and still succeeds. The size reported below is that of
    // the whole block, not of the text.
    for (int i = 0; text && i < limit && text[i]; ++i) {
        block[i] = text[i];
    }
    *c->type = 6;
    *c->value = reinterpret_cast<ULONG_PTR>(block);
    *c->size = bytes;
    return 1;
}

// One of three values by the context's selector.
int hdl_SelectResult(ITEMVALUE* c, WORD type, ULONG_PTR v0, ULONG_PTR v1, ULONG_PTR v2) {
    // Selector 0 picks v0, 1 picks v1 and anything else v2. Only the value slot is required; the
    // type may go unasked.
    if (!c->entryValue) {
        return 0;
    }
    *c->entryValue = c->selector == 0 ? v0 : c->selector == 1 ? v1 : v2;
    if (c->entryType) {
        *c->entryType = type;
    }
    return 1;
}

// An entry name from a text, or from a string of the
// resource file (id + the context's base id).
int hdl_SetOptionText(ITEMVALUE* c, LPCWSTR text, UINT id) {
    if (!c->name || c->nameChars <= 0) {
        return 0;
    }
    // The room includes the terminator and is capped at 257 characters, however large the caller's
    // buffer is.
    int room = c->nameChars < 257 ? c->nameChars : 257;
    if (text) {
        int i = 0;
        // A text longer than room - 1 characters is cut, which still counts as success.
        for (; i < room - 1 && text[i]; ++i) {
            c->name[i] = text[i];
        }
        c->name[i] = 0;
        return 1;
    }
    HMODULE res = res_GetModule();
    // LoadStringW returns the number of characters loaded, so an empty string fails just like a
    // missing one.
    return res && LoadStringW(res, id + c->baseId, c->name, room) > 0 ? 1 : 0;
}

// The value to check; a missing value reads as 0, which no check accepts.
WORD CheckU16(const ITEMVALUE* c) {
    return c->check ? vast::load_le16(c->check) : 0;
}
// The same two bytes read as signed: 0xFFFF is -1 here and fails a test for a positive value.
SHORT Check16(const ITEMVALUE* c) {
    return static_cast<SHORT>(CheckU16(c));
}
DWORD Check32(const ITEMVALUE* c) {
    return c->check ? vast::load_le32(c->check) : 0;
}

bool OneOf(long v, std::initializer_list<long> list) {
    for (long x : list) {
        if (v == x) {
            return true;
        }
    }
    return false;
}

// The administrator's settings let any value of a group through when they
// are active, device-data item 5201 is set and the group's merge word is 1.
bool AdminAcceptsAny(DDDSET* set, const ITEMVALUE* c, int entry) {
    if (!set || !cfg_DmeIsActive(set->adminSettings)) {
        return false;
    }
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    // Only the low byte of the item counts, so a value of 0x100 would be treated as not set.
    if (item_GetValue(5201, c->devmode, c->devData, &type, &size, &value) != 0 ||
        (value & 0xFF) == 0) {
        return false;
    }
    SHORT merge = 0;
    return cfg_DmeGetMerge(set->adminSettings, entry, &merge) == 1 && merge == 1;
}

// The n-th NUL-separated name of the caller's table.
LPCWSTR NthName(LPCWSTR table, WORD n) {
    // Counts from 0. An empty name ends the table, so meeting one after a step means that n is too
    // large: in "One\0Two\0\0", 1 gives "Two" and 2 gives null. The caller's table must end with
    // that second NUL, or the walk runs on past it.
    if (!table) {
        return nullptr;
    }
    LPCWSTR p = table;
    for (WORD i = 0; i < n; ++i) {
        while (*p) {
            ++p;
        }
        ++p;
        if (!*p) {
            return nullptr;
        }
    }
    return p;
}

// ---------------------------------------------------------------------------
// Routines

int HdlPublic(DDDSET* set, DWORD op, WORD id, ITEMVALUE* c) {
    // For the two check operations the result is the verdict, nonzero meaning accepted; for the
    // others it tells whether the outputs were filled. An operation that an item does not answer
    // gives 0.
    const bool check = op == HDL_OP_CHECK || op == HDL_OP_QUICK;
    switch (id) {
    case 1:
        return op == HDL_OP_DEFAULT ? SetString(c, c->deviceName, 64, 31) : 0;
    case 2:
        if (op == HDL_OP_DEFAULT) {
            return hdl_SetValue(c, 3, 0x401);
        }
        return op == HDL_OP_CHECK ? CheckU16(c) == 0x401 : 0;
    case 4:
        if (op == HDL_OP_DEFAULT) {
            return hdl_SetValue(c, 3, 220);
        }
        return op == HDL_OP_CHECK ? OneOf(CheckU16(c), {220, 1576, 212}) : 0;
    case 5:
        if (op == HDL_OP_DEFAULT) {
            return hdl_SetValue(c, 3, 1356);
        }
        return op == HDL_OP_CHECK ? OneOf(CheckU16(c), {1356, 5356}) : 0;
    case 6: {
        DWORD mask = 0;
        // Request 1 collects the rows of the dmFields table that have bit 1 set for the running
        // Windows version, so this default varies with the system.
        if (op == HDL_OP_DEFAULT && dm_GetSupportedFields(set, &mask, 1)) {
            return hdl_SetValue(c, 5, mask);
        }
        return 0;
    }
    case 7:
        return check ? OneOf(Check16(c), {1, 2}) : 0;
    case 9:
    case 10: {
        WORD w = 0, h = 0;
        if (op == HDL_OP_DEFAULT &&
            ddd_GetDefaultPaperSizes(set, 8, &w, &h, nullptr, nullptr, nullptr)) {
            // Both items come from the same lookup of the default paper of item 8: item 9 takes
            // the height, item 10 the width.
            return hdl_SetValue(c, 2, id == 9 ? h : w);
        }
        return 0;
    }
    case 11:
        return check ? Check16(c) > 0 : 0;
    case 12: {
        WORD maxCopies = ddd_GetMaxCopies(set);
        switch (op) {
        case HDL_OP_DEFAULT:
            return hdl_SetValue(c, 2, 1);
        case HDL_OP_CHECK: {
            // The full check uses the printer's maximum, while the quick one below only asks for a
            // positive number. With a maximum of 99, a value of 150 fails here and passes there.
            WORD v = CheckU16(c);
            return v >= 1 && v <= maxCopies;
        }
        case HDL_OP_QUICK:
            return Check16(c) > 0;
        case HDL_OP_DESCRIBE:
            if (c->entryType) {
                *c->entryType = 4;
            }
            if (c->entryCount) {
                *c->entryCount = 3;
            }
            return 1;
        case HDL_OP_ENTRY:
            // Supplies the three values announced by HDL_OP_DESCRIBE: 1, the maximum, and 1 again.
            return hdl_SelectResult(c, 4, 1, maxCopies, 1);
        default:
            return 0;
        }
    }
    case 13: {
        if (!check) {
            return 0;
        }
        // Asked before the other tests, because this setting lets through values they would
        // refuse. Entry 3 is used for this item; item 18 uses entry 1.
        if (AdminAcceptsAny(set, c, 3)) {
            return 1;
        }
        if (op == HDL_OP_QUICK) {
            return Check16(c) != 0;
        }
        // Without a value the lookup would find the feature itself.
        if (!c->check) {
            return 0;
        }
        DDDQVALUE source = ddd_NumberValue(CheckU16(c));
        return ddd_CheckItemValue(set, 13, &source);
    }
    case 15:
        if (op == HDL_OP_DEFAULT) {
            WORD t1 = 0, t2 = 0;
            DWORD s1 = 0, s2 = 0;
            ULONG_PTR v1 = 0, v2 = 0;
            // 2 is the answer unless both defaults are found and both equal 1. Items 270 and 345
            // have no handler of their own, so the calls below read the data file and do not come
            // back here.
            int mono = 2;
            if (ddd_GetItemDefaultEx(set, 270, &t1, &s1, &v1) == ITEMDEF_FOUND &&
                ddd_GetItemDefaultEx(set, 345, &t2, &s2, &v2) == ITEMDEF_FOUND) {
                hdl_CheckTwoValues(t1, t2, v1, v2, &mono);
            }
            // Both are released whatever happened above. Types and values start at 0, so for a
            // default that was never fetched the call does nothing.
            ddd_FreeItemDefault(270, &v1, t1);
            ddd_FreeItemDefault(345, &v2, t2);
            return hdl_SetValue(c, 2, mono);
        }
        return check ? OneOf(Check16(c), {1, 2}) : 0;
    case 16:
        return op == HDL_OP_QUICK ? OneOf(Check16(c), {1, 2, 3}) : 0;
    case 17:
        return check ? OneOf(Check16(c), {1, 2, 3, 4}) : 0;
    case 18:
        if (!check) {
            return 0;
        }
        return AdminAcceptsAny(set, c, 1) || OneOf(Check16(c), {0, 1});
    case 19: {
        if (op != HDL_OP_DEFAULT) {
            return 0;
        }
        LPWSTR name = ddd_GetDefaultPaperName(set, 8, nullptr);
        // SetString makes its own copy, so the name is freed below whether or not that worked.
        int r = name ? SetString(c, name, 64, 31) : 0;
        if (name) {
            GlobalFree(name);
        }
        return r;
    }
    case 22:
    case 23: {
        if (id == 22 && op == HDL_OP_DEFAULT) {
            return hdl_SetValue(c, 5, 1);
        }
        if (!check) {
            return 0;
        }
        WORD cls = 0;
        // On versions 257 and 513 the value is not looked at. Elsewhere, or when the version
        // cannot be read, it has to be 1 to 4.
        if (os_GetVersion(&cls) == 1 && (cls == 257 || cls == 513)) {
            return 1;
        }
        DWORD v = Check32(c);
        return v >= 1 && v <= 4;
    }
    case 24:
    case 25:
        return check ? 1 : 0;
    default:
        return 0;
    }
}

int HdlPaperSize(DDDSET* set, DWORD op, WORD /*id*/, ITEMVALUE* c) {
    // Papers come from the printer's list if there is one, otherwise from the options of item 8 in
    // the data file. Both operations must choose the source by the same test, or the count given
    // by one would not match the entries given by the other.
    if (!set) {
        return 0;
    }
    if (op == HDL_OP_DESCRIBE) {
        BYTE vtype = 0;
        WORD count = 0;
        LPCWSTR name = nullptr;
        DDDREC* rec = nullptr;
        if (!ddd_GetItemInfo(set, 8, &vtype, &count, &name, &rec, nullptr)) {
            return 0;
        }
        hdl_SetOptionText(c, name ? name : u"", 0);
        if (c->entryType) {
            *c->entryType = vtype;
        }
        WORD listed = 0;
        // The list's count replaces the option count because the entries will be taken from the
        // list. If it cannot be read, the option count stays.
        if (paper_HasList(set) && paper_GetCount(set, &listed, 3) == 1) {
            count = listed;
        }
        if (c->entryCount) {
            *c->entryCount = count;
        }
        ddd_ReleaseRecord(rec);
        return 1;
    }
    if (op == HDL_OP_ENTRY) {
        if (paper_HasList(set)) {
            WORD code = 0;
            LPCWSTR listed = nullptr;
            if (paper_GetByIndex(set, c->entryIndex, PAPER_FIELD_CODE, &code) != 1 ||
                paper_GetByIndex(set, c->entryIndex, PAPER_FIELD_NAME, &listed) != 1) {
                return 0;
            }
            // A list name fills its 64 characters without a terminator.
            WCHAR name[PAPER_NAME_CHARS + 1] = {};
            str_CopyN(name, listed, PAPER_NAME_CHARS + 1);
            // The name is optional: a caller without a name buffer still gets the code and its
            // type.
            if (c->name && !hdl_SetOptionText(c, name, 0)) {
                return 0;
            }
            if (c->entryValue) {
                *c->entryValue = code;
            }
            if (c->entryType) {
                *c->entryType = 2;
            }
            return 1;
        }
        DDDREC_ITEMX* x = nullptr;
        // Entry indexes start at 0 and option numbers at 1, so entry 0 is option 1.
        if (!ddd_GetOptionByIndex(set, 8, static_cast<WORD>(c->entryIndex + 1), &x)) {
            return 0;
        }
        // A paper option without a number (its copy failed, or a value of
        // another kind) describes no entry.
        DWORD code = 0;
        bool ok = ddd_ValueNumber(&x->value, &code) &&
                  (!c->name || hdl_SetOptionText(c, x->name ? x->name : u"", 0));
        // The outputs are written only when both the number and the name are good, and the option
        // is freed in either case.
        if (ok && c->entryValue) {
            *c->entryValue = code;
        }
        if (ok && c->entryType) {
            *c->entryType = x->value.type;
        }
        ddd_FreeOption(x);
        return ok ? 1 : 0;
    }
    return 0;
}

int HdlPrivate(DDDSET* set, DWORD op, WORD id, ITEMVALUE* c) {
    switch (id) {
    case 258:
    case 8203:
        if (op == HDL_OP_DEFAULT) {
            return hdl_SetValue(c, 3, 4096);
        }
        return op == HDL_OP_CHECK ? CheckU16(c) == 4096 : 0;
    case 259: {
        // Fetched before the operation is known, so every path below has to reach the single
        // GlobalFree at the end.
        LPWSTR model = ddd_GetModelName(set, nullptr);
        if (!model) {
            return 0;
        }
        int r = 0;
        if (op == HDL_OP_DEFAULT) {
            DWORD n = 0;
            while (model[n]) {
                ++n;
            }
            // The block fits the name exactly, for example 8 bytes for three characters, so no
            // further limit is needed.
            r = SetString(c, model, (n + 1) * 2, -1);
        } else if (op == HDL_OP_CHECK) {
            r = str_Equal(static_cast<LPCWSTR>(c->check), model);
        }
        GlobalFree(model);
        return r;
    }
    case 298:
        switch (op) {
        case HDL_OP_DEFAULT:
            return SetString(c, u"", 66, -1);
        case HDL_OP_DESCRIBE:
            if (c->entryType) {
                *c->entryType = 2;
            }
            // One more than the caller's names, because entry 0 is a fixed text from the
            // resources. With three names there are four entries, and entry 3 is the name with
            // index 2.
            if (c->entryCount) {
                *c->entryCount = static_cast<WORD>(c->nameCount + 1);
            }
            return 1;
        case HDL_OP_ENTRY:
            if (c->entryIndex == 0) {
                return hdl_SetOptionText(c, nullptr, 426);
            }
            // With a null name hdl_SetOptionText would load the resource string at the base id
            // instead. The second lookup turns that case into a failure.
            return hdl_SetOptionText(c, NthName(c->nameTable, c->entryIndex - 1), 0) &&
                   NthName(c->nameTable, c->entryIndex - 1);
        default:
            return 0;
        }
    case 305:
    case 358:
        switch (op) {
        case HDL_OP_DEFAULT:
            // Item 305 starts with an empty text, item 358 with the face name of the default stamp
            // font.
            if (id == 305) {
                return SetString(c, u"", 64, -1);
            } else {
                LOGFONTW font;
                stamp_LoadDefaultFont(&font);
                return SetString(c, font.lfFaceName, 64, -1);
            }
        case HDL_OP_DESCRIBE:
            // Without names there is nothing to choose from, so the operation fails rather than
            // announce an empty list.
            if (c->nameCount == 0) {
                return 0;
            }
            if (c->entryType) {
                *c->entryType = 2;
            }
            if (c->entryCount) {
                *c->entryCount = c->nameCount;
            }
            return 1;
        case HDL_OP_ENTRY: {
            LPCWSTR n = NthName(c->nameTable, c->entryIndex);
            return n ? hdl_SetOptionText(c, n, 0) : 0;
        }
        default:
            return 0;
        }
    case 304:
    case 357: {
        // The outputs are tested before the allocation, since a block whose address cannot be
        // handed out would leak.
        if (op != HDL_OP_DEFAULT || !c->type || !c->value || !c->size) {
            return 0;
        }
        // Handed out as type 9, so the receiver releases it through ddd_FreeItemDefault. LOGFONTW
        // has the 92 bytes that item_GetTypeSize gives for this type.
        auto* block = static_cast<BYTE*>(GlobalAlloc(GPTR, sizeof(LOGFONTW)));
        if (!block) {
            return 0;
        }
        LOGFONTW font;
        stamp_LoadDefaultFont(&font);
        std::memcpy(block, &font, sizeof font);
        *c->type = 9;
        *c->value = reinterpret_cast<ULONG_PTR>(block);
        *c->size = sizeof font;
        return 1;
    }
    default:
        return 0;
    }
}

int HdlCustomPaper(DDDSET* set, DWORD op, WORD id, ITEMVALUE* c) {
    // The descriptor lets every operation through, but only defaults are answered here.
    if (op != HDL_OP_DEFAULT) {
        return 0;
    }
    // The ids 5889 to 5948 form three runs of twenty: widths up to 5908, heights up to 5928, then
    // names. The name index starts at 0, so 5930 asks for name 1.
    if (id >= 5929) {
        // The name's field holds 30 bytes: 14 characters and the terminator.
        constexpr int kNameChars = 15;
        WCHAR name[kNameChars] = {};
        if (!res_GetCustomPaperName(id - 5929, name, kNameChars)) {
            return 0;
        }
        return SetString(c, name, kNameChars * sizeof(WCHAR), -1);
    }
    // Every width and height item starts with the size of paper 9, which is DMPAPER_A4 in Windows.
    DDDQVALUE a4 = ddd_NumberValue(9);
    WORD w = 0, h = 0;
    if (!ddd_GetPaperSizes(set, 8, &a4, &w, &h, nullptr, nullptr, nullptr)) {
        return 0;
    }
    return hdl_SetValue(c, 3, id < 5909 ? w : h);
}

constexpr HDLCONST kVersion = {1, 3, 0xFFFFFFFFu, DDM_VERSION_CURRENT, 0};
constexpr HDLCONST kZeroByte = {1, 8, 0xFFFFFFFFu, 0, 0};
constexpr HDLCONST kDevDataSize = {1, 3, 0xFFFFFFFFu, DEVDATA_SIZE, 0};

// Descriptors with a constant have no routine. They serve ddd_GetItemDefaultEx only, and hdl_Call
// returns 0 for them.
constexpr HDLDESC kDescVersion = {&kVersion, nullptr, HDL_OP_DEFAULT};
constexpr HDLDESC kDescZeroByte = {&kZeroByte, nullptr, HDL_OP_DEFAULT};
constexpr HDLDESC kDescDevDataSize = {&kDevDataSize, nullptr, HDL_OP_DEFAULT};
constexpr HDLDESC kDescPublicAll = {nullptr, HdlPublic, HDL_OP_ALL};
// The mask decides what reaches the routine. An item with checks only, such as 7, has its default
// read from the data file.
constexpr HDLDESC kDescPublicChecks = {nullptr, HdlPublic, kMaskChecks};
constexpr HDLDESC kDescPublicQuick = {nullptr, HdlPublic, HDL_OP_QUICK};
// With mask 0 hdl_HasHandlerFlag refuses every operation, so the routine is not reached through
// it.
constexpr HDLDESC kDescPublicNone = {nullptr, HdlPublic, 0};
constexpr HDLDESC kDescPaperSize = {nullptr, HdlPaperSize, HDL_OP_DESCRIBE | HDL_OP_ENTRY};
constexpr HDLDESC kDescPrivateAll = {nullptr, HdlPrivate, HDL_OP_ALL};
constexpr HDLDESC kDescCustomPaper = {nullptr, HdlCustomPaper, HDL_OP_ALL};

} // namespace

// BuiltTables calls this for each id while its static tables are being built. It must therefore
// not use ddd_FindItemEntry, which would enter that unfinished initialisation again. The
// descriptors returned are constants that the tables keep pointing to.
const HDLDESC* hdl_FindDescriptor(WORD id) {
    switch (id) {
    case 3:
    case 257:
    case 1793:
    case 8204:
        return &kDescVersion;
    case 439:
    case 463:
        return &kDescZeroByte;
    case 8202:
        return &kDescDevDataSize;
    case 1:
    case 2:
    case 4:
    case 5:
    case 6:
    case 9:
    case 10:
    case 12:
    case 15:
    case 19:
    case 22:
        return &kDescPublicAll;
    case 7:
    case 11:
    case 13:
    case 17:
    case 18:
    case 23:
        return &kDescPublicChecks;
    case 16:
        return &kDescPublicQuick;
    case 24:
    case 25:
        return &kDescPublicNone;
    case 8:
        return &kDescPaperSize;
    case 258:
    case 8203:
    case 259:
    case 298:
    case 304:
    case 305:
    case 357:
    case 358:
        return &kDescPrivateAll;
    default:
        if (id >= 5889 && id <= 5948) {
            return &kDescCustomPaper;
        }
        return nullptr;
    }
}

namespace {
// Drops whatever lies above the type's width, so leftover or sign bits cannot spoil a comparison:
// 0x10001 becomes 1 as type 3 and stays 0x10001 as type 5.
ULONG_PTR AtTypeWidth(WORD type, ULONG_PTR value) {
    return type == 2 || type == 3 ? value & 0xFFFF : type == 8 ? value & 0xFF : value & 0xFFFFFFFF;
}
} // namespace

// Gives 1 when both values are 1 at their own width, otherwise 2: the pair 1 and 0 gives 2. The
// return value is TRUE in every case, so the answer is in *result alone.
BOOL hdl_CheckTwoValues(WORD typeA, WORD typeB, ULONG_PTR valueA, ULONG_PTR valueB, int* result) {
    if (result) {
        *result = AtTypeWidth(typeB, valueB) != 1 || AtTypeWidth(typeA, valueA) != 1 ? 2 : 1;
    }
    return TRUE;
}

// Runs the routine only if the item's mask lists the operation. A result of 0 can come from the
// routine itself or mean that there was none to ask; callers cannot tell the two apart.
int hdl_Call(DDDSET* set, DWORD operation, WORD funcId, ITEMVALUE* context) {
    const ITEMDESC* e = ddd_FindItemEntry(funcId);
    if (!hdl_HasHandlerFlag(e, operation) || !e->handler->routine || !context) {
        return 0;
    }
    return e->handler->routine(set, operation, funcId, context);
}
