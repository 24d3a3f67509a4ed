// Option lists of settings (see opt_list.h).
#include "ui/devmode/opt_list.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/config/ddd_modelcfg.h"
#include "common/items/ddd_item.h"
#include "common/services/mem.h"
#include "common/services/str.h"
#include "common/ddd/paper.h"
#include "common/items/item.h"
#include "ui/devmode/dm_paper.h"
#include "ui/devmode/opt_icon.h"
#include "ui/margins/margins.h"
#include "ui/stamps/stamps.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"
#include "vast/bytes.h"

namespace {

constexpr int kNameChars = 257;
constexpr WORD kStampList = 298;
// The face names of the stamp font and of the annotation font: their lists
// are the fonts the display and the model offer, not the data file's.
constexpr WORD kStampFace = 305, kAnnotationFace = 358;

bool IsFaceSetting(WORD funcId) {
    return funcId == kStampFace || funcId == kAnnotationFace;
}

bool IsString(SHORT type) {
    return type == 6;
}

// The value types read as whole numbers.
bool IsNumberType(WORD type) {
    return (type >= 1 && type <= 5) || type == 8 || type == 10;
}

bool IsRange(WORD kind) {
    return kind == OPTKIND_RANGE || kind == OPTKIND_RANGE6;
}

// A description's value type names the list's kind: a 32-bit number (4) is
// a range of lowest, highest and step, a text (6) a range of lengths
// (longest, shortest, unit); any other is a list of choices.
WORD KindOfValueType(WORD type) {
    return type == 4 ? OPTKIND_RANGE : type == 6 ? OPTKIND_RANGE6 : OPTKIND_LIST;
}

// The entries a range holds: lowest, highest, step (longest, shortest,
// unit). A range feature of the data file may list further options after
// them, such as the default value it points at; those are no entries.
constexpr WORD kRangeEntries = 3;

// Copies a value handed out by a reader into an entry's slot: strings
// duplicated, numbers by their type.
bool StoreValue(OPTENTRY* e, SHORT type, const void* value, ULONG_PTR scalar, bool byPointer) {
    if (IsString(type)) {
        LPCWSTR text = byPointer ? static_cast<LPCWSTR>(value) : reinterpret_cast<LPCWSTR>(scalar);
        LPWSTR copy = str_Duplicate(text ? text : u"");
        if (!copy) {
            return false;
        }
        e->value = reinterpret_cast<ULONG_PTR>(copy);
        return true;
    }
    e->value =
        byPointer ? static_cast<ULONG_PTR>(item_ReadByTypeUnsigned(WORD(type), value)) : scalar;
    return true;
}

// The handler's view of a list being built: the names it lists and the
// working pair.
ITEMVALUE HandlerContext(const OPTLIST* list, const OPTCONTEXT* context) {
    ITEMVALUE c{};
    c.nameTable = list->nameTable;
    c.nameCount = list->nameCount;
    if (context) {
        c.devmode = context->devmode;
        c.devData = context->devData;
    }
    return c;
}

BOOL FillFromHandler(OPTLIST* list, DDDSET* set, const OPTCONTEXT* context) {
    for (LONG i = 0; i < list->count; ++i) {
        OPTENTRY* e = &list->entries[i];
        WCHAR name[kNameChars] = {};
        ULONG_PTR value = 0;
        WORD type = WORD(list->valueType);
        ITEMVALUE c = HandlerContext(list, context);
        c.name = name;
        c.nameChars = kNameChars;
        c.entryValue = &value;
        c.entryType = &type;
        c.entryIndex = WORD(i);
        c.selector = int(i);
        if (!hdl_Call(set, HDL_OP_ENTRY, list->funcId, &c)) {
            return FALSE;
        }
        e->name = str_Duplicate(name);
        if (!e->name) {
            return FALSE;
        }
        // The third entry of a maximum-minimum range has no value.
        if (list->kind == OPTKIND_RANGE6 && i == 2) {
            continue;
        }
        // A range's entries are numbers, whatever the setting's value type.
        if (IsRange(list->kind)) {
            e->value = value;
            continue;
        }
        if (!StoreValue(e, list->valueType, nullptr, value, false)) {
            return FALSE;
        }
    }
    return TRUE;
}

BOOL FillFromDataFile(OPTLIST* list, DDDSET* set, HMODULE resources) {
    for (LONG i = 0; i < list->count; ++i) {
        OPTENTRY* e = &list->entries[i];
        DDDREC_ITEMX* x = nullptr;
        if (!ddd_GetOptionByIndex(set, list->funcId, WORD(i + 1), &x)) {
            return FALSE;
        }
        const void* value = nullptr;
        LPCWSTR name = nullptr;
        BYTE type = 0;
        const DDDREC_BLOB* blob = nullptr;
        ddd_GetOptionFields(x, &value, &name, &type, &blob);
        e->name = str_Duplicate(name ? name : u"");
        bool ok = e->name != nullptr;
        if (IsRange(list->kind)) {
            // The bounds and the step of a range are numbers; a text among
            // them is no range. The unit of a text range has no value.
            if (!(list->kind == OPTKIND_RANGE6 && i == 2)) {
                ok = ok && value && IsNumberType(type);
                if (ok) {
                    e->value = ULONG_PTR(item_ReadByTypeUnsigned(type, value));
                }
            }
        } else {
            ok = ok && StoreValue(e, SHORT(type), value, 0, true);
        }
        if (ok && blob && blob->data && blob->size) {
            // An option without a usable bitmap keeps its name and value.
            if (!opt_IconFromDib(resources, blob->data, blob->size, &e->icon, &e->palette)) {
                e->icon = nullptr;
                e->palette = nullptr;
            }
        }
        ddd_FreeOption(x);
        if (!ok) {
            return FALSE;
        }
    }
    return TRUE;
}

// The user's stamps (the built-in ones without a printer) into the list's
// name table.
bool ListStamps(OPTLIST* list, DDDSET* set, HANDLE printer) {
    // The key may gain a stamp between the two calls: the second call
    // then finds the buffer small, and the list is taken again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Asked without a buffer, the user's list answers "too small" and
        // the built-in one "done", both with the size.
        DWORD count = 0, size = 0;
        const WORD probe = stamp_EnumUserStamps(printer, nullptr, &count, &size, set);
        if ((probe != STAMP_BUFFER_SMALL && probe != STAMP_OK) || size < sizeof(WCHAR)) {
            return false;
        }
        auto* names = static_cast<LPWSTR>(GlobalAlloc(GPTR, size + sizeof(WCHAR)));
        if (!names) {
            return false;
        }
        const WORD r = stamp_EnumUserStamps(printer, names, &count, &size, set);
        if (r == STAMP_OK) {
            list->nameTable = names;
            list->nameCount = WORD(count);
            return true;
        }
        GlobalFree(names);
        if (r != STAMP_BUFFER_SMALL) {
            return false;
        }
    }
    return false;
}

// The faces a font can be chosen from into the list's name table: the
// display's TrueType families, leaving out the vertical ("@") faces, then
// the model's device fonts that are not among them (names compared without
// regard to case, as the face lookup compares them).
bool ListFaces(OPTLIST* list, DDDSET* set) {
    UIFONTLIST* fonts = ui_EnumFonts(set);
    if (!fonts) {
        return false;
    }
    std::vector<std::u16string> names;
    auto add = [&names](std::u16string name) {
        if (name.empty() || names.size() >= 0xFFFF) {
            return;
        }
        for (const std::u16string& n : names) {
            if (lstrcmpiW(n.c_str(), name.c_str()) == 0) {
                return;
            }
        }
        names.push_back(std::move(name));
    };
    for (const UIFONTNODE* node = fonts->first; node; node = node->next) {
        if (node->name && node->name[0] != u'@') {
            add(node->name);
        }
    }
    for (WORD i = 0; i < fonts->deviceCount; ++i) {
        // A slot of 32 characters holds a name of 32 without a terminator.
        const WCHAR* slot = fonts->deviceNames[i];
        size_t length = 0;
        while (length < UI_DEVICE_FONT_CHARS && slot[length]) {
            ++length;
        }
        add(std::u16string(slot, length));
    }
    ui_FreeFonts(&fonts);
    size_t chars = 1;
    for (const std::u16string& n : names) {
        chars += n.size() + 1;
    }
    auto* table = static_cast<LPWSTR>(GlobalAlloc(GPTR, chars * sizeof(WCHAR)));
    if (!table) {
        return false;
    }
    LPWSTR at = table;
    for (const std::u16string& n : names) {
        std::copy(n.begin(), n.end(), at);
        at += n.size() + 1;
    }
    list->nameTable = table;
    list->nameCount = WORD(names.size());
    return true;
}

// Entries of a face list: each name its own value.
BOOL FillFaces(OPTLIST* list) {
    LPCWSTR name = list->nameTable;
    for (LONG i = 0; i < list->count; ++i) {
        if (!name || !*name) {
            return FALSE;
        }
        OPTENTRY* e = &list->entries[i];
        e->name = str_Duplicate(name);
        LPWSTR value = str_Duplicate(name);
        e->value = reinterpret_cast<ULONG_PTR>(value);
        if (!e->name || !value) {
            return FALSE;
        }
        name += lstrlenW(name) + 1;
    }
    return TRUE;
}

// The name of the setting's feature in the driver data, a new copy; an
// empty one when the data file has none.
LPWSTR DataFileName(DDDSET* set, WORD funcId) {
    LPCWSTR name = nullptr;
    DDDREC* rec = nullptr;
    const bool found = ddd_GetItemInfo(set, funcId, nullptr, nullptr, &name, &rec, nullptr);
    LPWSTR copy = str_Duplicate(found && name ? name : u"");
    ddd_ReleaseRecord(rec);
    return copy;
}

OPTLIST* Build(DDDSET* set, WORD funcId, const OPTCONTEXT* context, WORD* status) {
    if (status) {
        *status = 0;
    }
    if (!set) {
        return nullptr;
    }
    auto* list = static_cast<OPTLIST*>(GlobalAlloc(GPTR, sizeof(OPTLIST)));
    if (!list) {
        return nullptr;
    }
    list->funcId = funcId;
    if (funcId == kStampList && !ListStamps(list, set, context ? context->printer : nullptr)) {
        opt_Free(list);
        return nullptr;
    }
    const ITEMDESC* entry = ddd_FindItemEntry(funcId);
    if (IsFaceSetting(funcId)) {
        if (!ListFaces(list, set)) {
            opt_Free(list);
            return nullptr;
        }
        list->kind = OPTKIND_LIST;
        list->valueType = ITEMTYPE_STRING;
        list->count = list->nameCount;
        list->name = DataFileName(set, funcId);
    } else if (hdl_HasHandlerFlag(entry, HDL_OP_DESCRIBE)) {
        WCHAR name[kNameChars] = {};
        WORD type = 0, count = 0;
        ITEMVALUE c = HandlerContext(list, context);
        c.name = name;
        c.nameChars = kNameChars;
        c.entryType = &type;
        c.entryCount = &count;
        if (!hdl_Call(set, HDL_OP_DESCRIBE, funcId, &c)) {
            opt_Free(list);
            return nullptr;
        }
        // The description's value type names the list's kind, so that the
        // controls read a range's bounds. A handler that names no list (the
        // copies) leaves the name to the setting's feature in the data file.
        list->kind = KindOfValueType(type);
        list->valueType = SHORT(type);
        list->count = count;
        list->name = name[0] ? str_Duplicate(name) : DataFileName(set, funcId);
    } else {
        BYTE type = 0;
        WORD count = 0;
        LPCWSTR name = nullptr;
        DDDREC* rec = nullptr;
        if (!ddd_GetItemInfo(set, funcId, &type, &count, &name, &rec, status)) {
            opt_Free(list);
            return nullptr;
        }
        // The feature's value type names the kind as a handler's does.
        list->kind = KindOfValueType(type);
        list->valueType = SHORT(type);
        list->count = IsRange(list->kind) && count > kRangeEntries ? kRangeEntries : count;
        list->name = str_Duplicate(name ? name : u"");
        ddd_ReleaseRecord(rec);
    }
    if (!list->name) {
        opt_Free(list);
        return nullptr;
    }
    return list;
}

BOOL Fill(OPTLIST* list, DDDSET* set, HMODULE resources, const OPTCONTEXT* context) {
    if (!list || !set || list->entries || list->count < 0) {
        return FALSE;
    }
    if (list->count == 0) {
        return TRUE;
    }
    list->entries =
        static_cast<OPTENTRY*>(GlobalAlloc(GPTR, SIZE_T(list->count) * sizeof(OPTENTRY)));
    if (!list->entries) {
        return FALSE;
    }
    if (IsFaceSetting(list->funcId)) {
        return FillFaces(list);
    }
    const ITEMDESC* entry = ddd_FindItemEntry(list->funcId);
    return hdl_HasHandlerFlag(entry, HDL_OP_ENTRY) ? FillFromHandler(list, set, context)
                                                   : FillFromDataFile(list, set, resources);
}

} // namespace

OPTLIST* opt_BuildForItem(DDDSET* set, WORD funcId, HMODULE /*resources*/, WORD* status) {
    return Build(set, funcId, nullptr, status);
}

BOOL opt_FillItems(OPTLIST* list, DDDSET* set, HMODULE resources) {
    return Fill(list, set, resources, nullptr);
}

OPTLIST* opt_Create(DDDSET* set, WORD funcId, HMODULE resources, WORD* status) {
    return opt_CreateFor(set, funcId, resources, nullptr, status);
}

OPTLIST* opt_CreateFor(DDDSET* set, WORD funcId, HMODULE resources, const OPTCONTEXT* context,
                       WORD* status) {
    OPTLIST* list = Build(set, funcId, context, status);
    if (list && (!Fill(list, set, resources, context) ||
                 !opt_SetDevmodeTexts(list, set, resources, context))) {
        opt_Free(list);
        return nullptr;
    }
    return list;
}

BOOL opt_Free(OPTLIST* list) {
    if (!list) {
        return TRUE;
    }
    for (LONG i = 0; list->entries && i < list->count; ++i) {
        OPTENTRY* e = &list->entries[i];
        mem_Free(e->name);
        if (e->icon) {
            DestroyIcon(e->icon);
        }
        if (IsString(list->valueType) && list->kind != OPTKIND_RANGE6) {
            mem_Free(reinterpret_cast<void*>(e->value));
        }
    }
    mem_Free(list->entries);
    mem_Free(list->name);
    mem_Free(list->nameTable);
    GlobalFree(list);
    return TRUE;
}

LPCWSTR opt_GetName(const OPTLIST* list) {
    return list ? list->name : nullptr;
}
WORD opt_GetType(const OPTLIST* list) {
    return list ? list->kind : 0;
}
void opt_SetType(OPTLIST* list, WORD kind) {
    if (list) {
        list->kind = kind;
    }
}
LONG opt_GetCount(const OPTLIST* list) {
    return list ? list->count : -1;
}
const OPTENTRY* opt_GetItem(const OPTLIST* list, LONG n) {
    if (!list || !list->entries || n < 0 || n >= list->count) {
        return nullptr;
    }
    return &list->entries[n];
}
LPCWSTR opt_GetItemName(const OPTLIST* list, LONG n) {
    const OPTENTRY* e = opt_GetItem(list, n);
    return e ? e->name : nullptr;
}
HICON opt_GetItemIcon(const OPTLIST* list, LONG n) {
    const OPTENTRY* e = opt_GetItem(list, n);
    return e ? e->icon : nullptr;
}
HPALETTE opt_GetItemPalette(const OPTLIST* list, LONG n) {
    const OPTENTRY* e = opt_GetItem(list, n);
    return e ? e->palette : nullptr;
}
LONG opt_FindItemByName(const OPTLIST* list, LPCWSTR name) {
    if (!name) {
        return -1;
    }
    for (LONG i = 0; i < opt_GetCount(list); ++i) {
        if (list->entries && str_BeginsWith(list->entries[i].name, name)) {
            return i;
        }
    }
    return -1;
}

LONG item_ReadByType(WORD type, const void* value) {
    if (!value) {
        return 0;
    }
    switch (type) {
    case 1:
    case 4:
    case 5:
    case 10:
        return LONG(vast::load_le32(value));
    case 2:
        return SHORT(vast::load_le16(value));
    case 3:
        return vast::load_le16(value);
    case 8:
        return *static_cast<const BYTE*>(value);
    default:
        return 0;
    }
}

DWORD item_ReadByTypeUnsigned(WORD type, const void* value) {
    if (type == 2) {
        return value ? vast::load_le16(value) : 0;
    }
    return DWORD(item_ReadByType(type, value));
}

BOOL item_ReadByTypeLow(WORD type, const void* value, ULONG_PTR* word) {
    if (!value || !word) {
        return FALSE;
    }
    if ((type >= 1 && type <= 5) || type == 10) {
        *word = (*word & ~ULONG_PTR(0xFFFF)) | vast::load_le16(value);
        return TRUE;
    }
    if (type == 8) {
        *word = (*word & ~ULONG_PTR(0xFF)) | *static_cast<const BYTE*>(value);
        return TRUE;
    }
    return FALSE;
}

LPWSTR item_FormatByType(WORD type, const void* value, LPWSTR buffer, int chars) {
    if (!value || !buffer || chars <= 0) {
        return nullptr;
    }
    switch (type) {
    case 1:
    case 2:
    case 3:
    case 8:
    case 10:
        _snwprintf(buffer, size_t(chars), u"%d", int(item_ReadByType(type, value)));
        break;
    case 4:
    case 5:
        _snwprintf(buffer, size_t(chars), u"%ld", long(item_ReadByType(type, value)));
        break;
    case 6:
        str_CopyN(buffer, static_cast<LPCWSTR>(value), chars);
        break;
    default:
        return nullptr;
    }
    buffer[chars - 1] = 0;
    return buffer;
}

BOOL item_GetAttr(WORD funcId, const MODELSETTINGS* settings, WORD* flags) {
    WORD f = 0;
    LONG value = 0;
    BOOL found = settings && (cfg_FindItem(&f, &value, settings, funcId) ||
                              cfg_FindItemInGroups(&value, &f, funcId, settings));
    if (flags) {
        *flags = found ? f : 0;
    }
    return found;
}

BOOL item_IsAttrSet(WORD funcId, const MODELSETTINGS* settings) {
    WORD flags = 0;
    return item_GetAttr(funcId, settings, &flags) && (flags & 2) != 0;
}

namespace {

constexpr ULONG_PTR kCodeUserSize = PAPER_CODE_USER;
constexpr ULONG_PTR kCodeSourceSize = 275; // a paper source's own custom size
constexpr WORD kUserSizeWidth = 1863;
constexpr WORD kUserSizeLength = 1864;

// The paper lists of the paper sources.
bool IsSourcePaperList(WORD id) {
    return id == PAPER_CODE_FIRST_SLOT || (id >= 6145 && id <= 6159) || (id >= 6220 && id <= 6234);
}

// A list value compared at the width of the list's value type.
ULONG_PTR AtTypeWidth(SHORT type, ULONG_PTR value) {
    return type == 8 ? value & 0xFF : type == 2 || type == 3 ? value & 0xFFFF : value & 0xFFFFFFFF;
}

// The entry's name becomes the request's name, separator and size; a size
// text that cannot be made (a resource string missing) keeps the name.
void Rename(OPTENTRY* e, const PAPERREQ& request, HMODULE resources, DWORD unit) {
    LPWSTR text = paper_FormatCustomSizeText(resources, &request, unit);
    if (text) {
        mem_Free(e->name);
        e->name = text;
    }
}

// A request of the entry's own name and the size two items hold.
bool SizeRequest(const OPTENTRY* e, WORD widthItem, WORD lengthItem, const OPTCONTEXT* c,
                 PAPERREQ* request) {
    DWORD width = 0, length = 0;
    if (!item_GetNumber(widthItem, c->devmode, c->devData, &width) ||
        !item_GetNumber(lengthItem, c->devmode, c->devData, &length)) {
        return false;
    }
    *request = {};
    request->width = WORD(width);
    request->length = WORD(length);
    str_CopyN(request->name, e->name ? e->name : u"", PAPER_REQ_NAME_CHARS + 1);
    return true;
}

bool IsSlotCode(ULONG_PTR value) {
    for (int i = 0; i < PAPER_SLOTS; ++i) {
        if (paper_SlotToCode(i) == value) {
            return true;
        }
    }
    return false;
}

// The user-defined papers' entries and the first source-size entry.
bool SetSourcePaperTexts(OPTLIST* list, HMODULE resources, const OPTCONTEXT* c) {
    bool sourceSizeDone = false;
    for (LONG i = 0; i < list->count; ++i) {
        OPTENTRY* e = &list->entries[i];
        const ULONG_PTR value = AtTypeWidth(list->valueType, e->value);
        PAPERREQ request{};
        if (IsSlotCode(value)) {
            WCHAR fallback[PAPER_REQ_NAME_CHARS + 1] = {};
            if (!paper_ReadCustomItems(c->devmode, c->devData, value, WORD(list->valueType),
                                       &request, fallback, PAPER_REQ_NAME_CHARS + 1)) {
                return false;
            }
            if (!request.name[0]) {
                str_CopyN(request.name, fallback, PAPER_REQ_NAME_CHARS + 1);
            }
            Rename(e, request, resources, c->unit);
        } else if (value == kCodeSourceSize && !sourceSizeDone) {
            sourceSizeDone = true;
            WORD ids[2] = {};
            if (!tray_LookupSourceByItem(list->funcId, ids)) {
                continue; // a list of no paper source has no source size
            }
            if (!SizeRequest(e, ids[0], ids[1], c, &request)) {
                return false;
            }
            Rename(e, request, resources, c->unit);
        }
    }
    return true;
}

} // namespace

BOOL opt_SetDevmodeTexts(OPTLIST* list, DDDSET* set, HMODULE resources, const OPTCONTEXT* context) {
    if (!list) {
        return FALSE;
    }
    const WORD id = list->funcId;
    const bool userSize = id == 1824 || ((id == 8 || id == 1883) && !paper_HasList(set));
    if (!context || !context->devmode || IsString(list->valueType) ||
        (!userSize && !IsSourcePaperList(id))) {
        return TRUE;
    }
    if (!list->entries) {
        return list->count == 0;
    }
    if (userSize) {
        for (LONG i = 0; i < list->count; ++i) {
            OPTENTRY* e = &list->entries[i];
            if (AtTypeWidth(list->valueType, e->value) != kCodeUserSize) {
                continue;
            }
            PAPERREQ request{};
            if (!SizeRequest(e, kUserSizeWidth, kUserSizeLength, context, &request)) {
                return FALSE;
            }
            Rename(e, request, resources, context->unit);
            break;
        }
    }
    return SetSourcePaperTexts(list, resources, context);
}
