// Option lists of settings (see opt_list.h).
#include "ui/devmode/opt_list.h"

#include "common/config/ddd_modelcfg.h"
#include "common/items/ddd_item.h"
#include "common/services/mem.h"
#include "common/services/str.h"
#include "ui/devmode/opt_icon.h"
#include "ui/util/util.h"
#include "vast/bytes.h"

namespace {

constexpr int kNameChars = 257;

bool IsString(SHORT type) {
    return type == 6;
}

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

BOOL FillFromHandler(OPTLIST* list, DDDSET* set) {
    for (LONG i = 0; i < list->count; ++i) {
        OPTENTRY* e = &list->entries[i];
        WCHAR name[kNameChars] = {};
        ULONG_PTR value = 0;
        WORD type = WORD(list->valueType);
        ITEMVALUE c{};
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
        bool ok = e->name && StoreValue(e, SHORT(type), value, 0, true);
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

} // namespace

OPTLIST* opt_BuildForItem(DDDSET* set, WORD funcId, HMODULE /*resources*/, WORD* status) {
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
    const ITEMENTRY* entry = ddd_FindItemEntry(funcId);
    if (hdl_HasHandlerFlag(entry, HDL_OP_DESCRIBE)) {
        WCHAR name[kNameChars] = {};
        WORD type = 0, count = 0;
        ITEMVALUE c{};
        c.name = name;
        c.nameChars = kNameChars;
        c.entryType = &type;
        c.entryCount = &count;
        if (!hdl_Call(set, HDL_OP_DESCRIBE, funcId, &c)) {
            GlobalFree(list);
            return nullptr;
        }
        list->kind = OPTKIND_LIST;
        list->valueType = SHORT(type);
        list->count = count;
        list->name = str_Duplicate(name);
    } else {
        BYTE type = 0;
        WORD count = 0;
        LPCWSTR name = nullptr;
        DDDREC* rec = nullptr;
        if (!ddd_GetItemInfo(set, funcId, &type, &count, &name, &rec, status)) {
            GlobalFree(list);
            return nullptr;
        }
        list->kind = OPTKIND_LIST;
        list->valueType = SHORT(type);
        list->count = count;
        list->name = str_Duplicate(name ? name : u"");
        ddd_ReleaseRecord(rec);
    }
    if (!list->name) {
        GlobalFree(list);
        return nullptr;
    }
    return list;
}

BOOL opt_FillItems(OPTLIST* list, DDDSET* set, HMODULE resources) {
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
    const ITEMENTRY* entry = ddd_FindItemEntry(list->funcId);
    return hdl_HasHandlerFlag(entry, HDL_OP_ENTRY) ? FillFromHandler(list, set)
                                                   : FillFromDataFile(list, set, resources);
}

OPTLIST* opt_Create(DDDSET* set, WORD funcId, HMODULE resources, WORD* status) {
    OPTLIST* list = opt_BuildForItem(set, funcId, resources, status);
    if (list && !opt_FillItems(list, set, resources)) {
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
