// Queries between items (FuncIDs and their values) and the records of the
// driver data file.
#include <cstring>

#include "common/ddd/ddd.h"
#include "common/items/ddd_item.h"
#include "common/services/str.h"
#include "ddd/ddd_internal.h"
#include "vast/bytes.h"

namespace {

void FreeMem(void* p) {
    if (p) {
        GlobalFree(p);
    }
}

bool IsFeature(WORD type) {
    return type == DDDREC_TYPE_DEVFEAT || type == DDDREC_TYPE_DMFEAT;
}

WORD OptionTypeOf(WORD featureType) {
    return featureType == DDDREC_TYPE_DEVFEAT ? DDDREC_TYPE_DEVOPTION : DDDREC_TYPE_DMOPTION;
}

// Whether an option's value equals the query value, compared by the
// option's value type (see DDDQVALUE).
bool ValueMatches(const DDDVALUE& v, const DDDQVALUE* q) {
    if (v.type == 9) {
        return true;
    }
    if (!q || !v.value) {
        return false;
    }
    if (v.type == 6) {
        return q->isText && str_Equal(static_cast<LPCWSTR>(v.value), q->text);
    }
    DWORD number = 0;
    if (q->isText || !ddd_ValueNumber(&v, &number)) {
        return false;
    }
    if (v.type == 7) {
        float a = 0;
        float b = 0;
        std::memcpy(&a, &number, 4);
        std::memcpy(&b, &q->number, 4);
        return a == b;
    }
    DWORD mask = v.type == 2 || v.type == 3 ? 0xFFFFu : v.type == 8 ? 0xFFu : 0xFFFFFFFFu;
    return number == (q->number & mask);
}

void Release(DDDREC** rec) {
    if (rec && *rec) {
        ddd_FreeRecord(reinterpret_cast<void**>(rec), -1);
    }
}

// A copy of a value as a plain block: the value bytes (for a string its
// characters with the terminator); null when out of memory.
void* CopyValueBlock(const DDDVALUE& v) {
    if (!v.value) {
        return nullptr;
    }
    void* b = GlobalAlloc(GPTR, v.size + 2);
    if (b) {
        std::memcpy(b, v.value, v.size);
    }
    return b;
}

} // namespace

DDDQVALUE ddd_ItemQueryValue(WORD itemType, ULONG_PTR slot) {
    switch (itemType) {
    case 6:
        return ddd_TextValue(reinterpret_cast<LPCWSTR>(slot));
    case 2:
    case 3:
        return ddd_NumberValue(static_cast<DWORD>(slot & 0xFFFFu));
    case 8:
        return ddd_NumberValue(static_cast<DWORD>(slot & 0xFFu));
    default:
        return ddd_NumberValue(static_cast<DWORD>(slot));
    }
}

BOOL ddd_ValueNumber(const DDDVALUE* value, DWORD* number) {
    if (!value || !value->value || !number) {
        return FALSE;
    }
    // The readers refuse values shorter than their type; the sizes are
    // checked again so that a hand-made value cannot be read past its end.
    switch (value->type) {
    case 1:
    case 4:
    case 5:
    case 7:
    case 10:
        if (value->size < 4) {
            return FALSE;
        }
        *number = vast::load_le32(value->value);
        return TRUE;
    case 2:
    case 3:
        if (value->size < 2) {
            return FALSE;
        }
        *number = vast::load_le16(value->value);
        return TRUE;
    case 8:
        if (value->size < 1) {
            return FALSE;
        }
        *number = *static_cast<const BYTE*>(value->value);
        return TRUE;
    default:
        return FALSE;
    }
}

void ddd_MapItemToRecord(WORD* key, WORD* type, const DDDQVALUE* value, WORD funcId) {
    WORD k = funcId;
    WORD t = DDDREC_TYPE_DMFEAT;
    if (funcId == 4129 || funcId == 4363 || funcId == 4364 || funcId == 4365) {
        t = DDDREC_TYPE_DMFEAT;
    } else if (funcId >= 4097 && funcId <= 4368) {
        t = DDDREC_TYPE_DEVFEAT;
    } else if (funcId == 1 || funcId == 259) {
        t = DDDREC_TYPE_HEADER;
    } else if (funcId >= 274 && funcId <= 277) {
        k = 274;
    } else if (funcId >= 278 && funcId <= 281) {
        k = 278;
    } else if (funcId >= 282 && funcId <= 285) {
        k = 282;
    } else if (funcId == FUNCID_CUR_PAPER || funcId == FUNCID_CUR_SOURCE ||
               funcId == FUNCID_DDD_SOURCE2 || funcId == FUNCID_DDD_T19) {
        t = funcId == FUNCID_CUR_PAPER     ? DDDREC_TYPE_PAPER
            : funcId == FUNCID_CUR_SOURCE  ? DDDREC_TYPE_SOURCE
            : funcId == FUNCID_DDD_SOURCE2 ? DDDREC_TYPE_SOURCE2
                                           : DDDREC_TYPE_T19;
        // A record key is a number; a text names no record.
        k = value && !value->isText ? static_cast<WORD>(value->number) : 0;
    }
    if (key) {
        *key = k;
    }
    if (type) {
        *type = t;
    }
}

int ddd_FindOptionByValue(int readMode, DDDFILE* main, DDDFILE* chained,
                          const DDDREC_FEATURE* feature, const DDDQVALUE* value, WORD* optionType,
                          DDDREC_OPTION** option) {
    if (!option) {
        return DDD_ERR_ARG;
    }
    *option = nullptr;
    if (!feature || !IsFeature(feature->hdr.type)) {
        return DDD_ERR_ARG;
    }
    WORD otype = OptionTypeOf(feature->hdr.type);
    for (WORD i = 0; i < feature->options.count; ++i) {
        DDDREC* rec = nullptr;
        int err =
            ddd_GetRecordByIndex(readMode, main, chained, otype, feature->options.items[i], &rec);
        if (err != DDD_OK) {
            return err;
        }
        if (ValueMatches(reinterpret_cast<DDDREC_OPTION*>(rec)->value, value)) {
            *option = reinterpret_cast<DDDREC_OPTION*>(rec);
            if (optionType) {
                *optionType = otype;
            }
            return DDD_OK;
        }
        Release(&rec);
    }
    return DDD_ERR_NOTFOUND;
}

int ddd_GetItemRecord(int readMode, DDDFILE* main, DDDFILE* chained, WORD funcId,
                      const DDDQVALUE* value, WORD* type, void** record) {
    if (!record) {
        return DDD_ERR_ARG;
    }
    *record = nullptr;
    WORD key = 0;
    WORD t = 0;
    ddd_MapItemToRecord(&key, &t, value, funcId);
    if (t == DDDREC_TYPE_HEADER) {
        if (funcId != 1 && funcId != 259) {
            return DDD_ERR_NOTFOUND;
        }
        DDDREC_HEADER* h = nullptr;
        int err = ddd_ReadHeader(main, &h);
        if (err != DDD_OK) {
            return err;
        }
        *record = str_Duplicate(h->modelName);
        ddd_FreeRecord(reinterpret_cast<void**>(&h), DDDREC_TYPE_HEADER);
        if (!*record) {
            return DDD_ERR_MEMORY;
        }
        if (type) {
            *type = DDDREC_TYPE_HEADER;
        }
        return DDD_OK;
    }
    if (value && IsFeature(t)) {
        DDDREC* feature = nullptr;
        int err = ddd_ReadRecord(DDD_READ_FULL, main, chained, t, key, 0, &feature);
        if (err != DDD_OK) {
            return err;
        }
        DDDREC_OPTION* option = nullptr;
        WORD otype = 0;
        err = ddd_FindOptionByValue(readMode, main, chained,
                                    reinterpret_cast<DDDREC_FEATURE*>(feature), value, &otype,
                                    &option);
        Release(&feature);
        if (err == DDD_OK) {
            *record = option;
            if (type) {
                *type = otype;
            }
        }
        return err;
    }
    DDDREC* rec = nullptr;
    int err = ddd_ReadRecord(readMode, main, chained, t, key, 0, &rec);
    if (err == DDD_OK) {
        *record = rec;
        if (type) {
            *type = t;
        }
    }
    return err;
}

int ddd_GetFeatureOption(int readMode, BOOL useDefault, DDDFILE* main, DDDFILE* chained,
                         const DDDREC_FEATURE* feature, WORD n, WORD* type, DDDREC** record) {
    if (!record) {
        return DDD_ERR_ARG;
    }
    *record = nullptr;
    if (!feature || !IsFeature(feature->hdr.type)) {
        return DDD_ERR_ARG;
    }
    if (useDefault) {
        n = feature->defaultOption;
    }
    if (n == 0) {
        return DDD_ERR_ARG;
    }
    if (n > feature->options.count) {
        return DDD_ERR_NOTFOUND;
    }
    WORD otype = OptionTypeOf(feature->hdr.type);
    int err =
        ddd_ReadRecord(readMode, main, chained, otype, feature->options.items[n - 1], 0, record);
    if (err == DDD_OK && type) {
        *type = otype;
    }
    return err;
}

int ddd_GetItemOption(int readMode, DDDFILE* main, DDDFILE* chained, WORD funcId, WORD n,
                      WORD* type, DDDREC** record) {
    if (!record) {
        return DDD_ERR_ARG;
    }
    *record = nullptr;
    WORD key = 0;
    WORD t = 0;
    ddd_MapItemToRecord(&key, &t, nullptr, funcId);
    if (IsFeature(t)) {
        DDDREC* feature = nullptr;
        int err = ddd_ReadRecord(DDD_READ_FULL, main, chained, t, key, 0, &feature);
        if (err != DDD_OK) {
            return err;
        }
        err = ddd_GetFeatureOption(readMode, FALSE, main, chained,
                                   reinterpret_cast<DDDREC_FEATURE*>(feature), n, type, record);
        Release(&feature);
        return err;
    }
    if (t == DDDREC_TYPE_SOURCE || t == DDDREC_TYPE_SOURCE2 || t == DDDREC_TYPE_PAPER) {
        int err = ddd_GetRecordByIndex(readMode, main, chained, t, n, record);
        if (err == DDD_OK && type) {
            *type = t;
        }
        return err;
    }
    return DDD_ERR_NOTFOUND;
}

int ddd_GetLinkedRecord(int readMode, DDDFILE* main, DDDFILE* chained, const DDDREC* option,
                        WORD* type, DDDREC** record) {
    if (!record) {
        return DDD_ERR_ARG;
    }
    *record = nullptr;
    if (!option ||
        (option->type != DDDREC_TYPE_DEVOPTION && option->type != DDDREC_TYPE_DMOPTION)) {
        return DDD_ERR_ARG;
    }
    auto* o = reinterpret_cast<const DDDREC_OPTION*>(option);
    int err = ddd_ReadRecord(readMode, main, chained, o->linkType, o->linkKey, 0, record);
    if (err == DDD_OK && type) {
        *type = o->linkType;
    }
    return err;
}

int ddd_GetItemName(DDDFILE* main, DDDFILE* chained, WORD funcId, const DDDQVALUE* value,
                    LPWSTR* name) {
    if (!name) {
        return DDD_ERR_ARG;
    }
    *name = nullptr;
    void* rec = nullptr;
    WORD type = 0;
    int err = ddd_GetItemRecord(DDD_READ_SHORT, main, chained, funcId, value, &type, &rec);
    if (err != DDD_OK) {
        return err;
    }
    LPCWSTR n = type == DDDREC_TYPE_HEADER ? static_cast<LPCWSTR>(rec)
                                           : ddd_GetRecordName(static_cast<DDDREC*>(rec));
    if (n && n[0]) {
        *name = str_Duplicate(n);
        err = *name ? DDD_OK : DDD_ERR_MEMORY;
    } else {
        err = DDD_ERR_ARG;
    }
    ddd_FreeRecord(&rec, type == DDDREC_TYPE_HEADER ? 0 : -1);
    return err;
}

int ddd_GetItemExtraData(DDDFILE* main, DDDFILE* chained, WORD funcId, WORD n, DDDREC_ITEMX** out) {
    if (!out) {
        return DDD_ERR_ARG;
    }
    *out = nullptr;
    DDDREC* rec = nullptr;
    WORD type = 0;
    int err = DDD_OK;
    if (n > 0) {
        err = ddd_GetItemOption(DDD_READ_FULL, main, chained, funcId, n, &type, &rec);
    } else {
        void* r = nullptr;
        err = ddd_GetItemRecord(DDD_READ_FULL, main, chained, funcId, nullptr, &type, &r);
        if (err == DDD_OK && type == DDDREC_TYPE_HEADER) {
            GlobalFree(r);
            return DDD_ERR_ARG;
        }
        rec = static_cast<DDDREC*>(r);
    }
    if (err != DDD_OK) {
        return err;
    }
    WORD extraKey = 0;
    switch (rec->type) {
    case 3:
    case 4:
        extraKey = reinterpret_cast<DDDREC_FEATURE*>(rec)->extraKey;
        break;
    case 13:
    case 14:
        extraKey = reinterpret_cast<DDDREC_OPTION*>(rec)->extraKey;
        break;
    case 5:
    case 6:
    case 10:
        break;
    default:
        Release(&rec);
        return DDD_ERR_ARG;
    }
    auto* x = static_cast<DDDREC_ITEMX*>(GlobalAlloc(GPTR, sizeof(DDDREC_ITEMX)));
    if (!x) {
        Release(&rec);
        return DDD_ERR_MEMORY;
    }
    x->hdr = *rec;
    x->hdr.type = DDDREC_KIND_ITEMX;
    LPCWSTR name = ddd_GetRecordName(rec);
    x->name = str_Duplicate(name);
    if (name && !x->name) {
        err = DDD_ERR_MEMORY;
    }
    if (err == DDD_OK) {
        if (rec->type == 13 || rec->type == 14) {
            err = ddd_CopyValue(&reinterpret_cast<DDDREC_OPTION*>(rec)->value, &x->value);
        } else if (rec->type == 5 || rec->type == 6 || rec->type == 10) {
            auto* k = static_cast<WORD*>(GlobalAlloc(GPTR, sizeof(WORD)));
            if (!k) {
                err = DDD_ERR_MEMORY;
            } else {
                *k = rec->key;
                x->value.type = 3;
                x->value.size = 2;
                x->value.value = k;
                x->value.owned = TRUE;
                x->value.count = 1;
            }
        }
    }
    if (err == DDD_OK && extraKey != 0) {
        DDDREC* blob = nullptr;
        err = ddd_ReadRecord(DDD_READ_FULL, main, chained, DDDREC_TYPE_EXTRA, extraKey, 0, &blob);
        if (err == DDD_OK) {
            blob->type = DDDREC_KIND_BLOB;
            x->blob = reinterpret_cast<DDDREC_BLOB*>(blob);
        }
    }
    Release(&rec);
    if (err != DDD_OK) {
        void* p = x;
        ddd_FreeRecord(&p, DDDREC_KIND_ITEMX);
        return err;
    }
    *out = x;
    return DDD_OK;
}

int ddd_GetItemOptionData(DDDFILE* main, DDDFILE* chained, WORD funcId, WORD n, LPWSTR* name,
                          void** value, BYTE* valueType) {
    if (name) {
        *name = nullptr;
    }
    if (value) {
        *value = nullptr;
    }
    DDDREC* rec = nullptr;
    WORD type = 0;
    int err = ddd_GetItemOption(DDD_READ_FULL, main, chained, funcId, n, &type, &rec);
    if (err != DDD_OK) {
        return err;
    }
    const bool option = type == DDDREC_TYPE_DEVOPTION || type == DDDREC_TYPE_DMOPTION;
    auto* o = reinterpret_cast<DDDREC_OPTION*>(rec);
    LPCWSTR recordName = option ? o->name : ddd_GetRecordName(rec);
    LPWSTR nameCopy = name ? str_Duplicate(recordName) : nullptr;
    void* valueCopy = nullptr;
    if (value && option) {
        valueCopy = CopyValueBlock(o->value);
    } else if (value) {
        auto* k = static_cast<WORD*>(GlobalAlloc(GPTR, sizeof(WORD)));
        if (k) {
            *k = rec->key;
        }
        valueCopy = k;
    }
    // A copy that could not be made fails the call: nothing is handed out.
    bool nameLost = name && recordName && !nameCopy;
    bool valueLost = value && !valueCopy && (!option || o->value.value);
    if (nameLost || valueLost) {
        ddd_FreeRaw(nameCopy);
        ddd_FreeRaw(valueCopy);
        Release(&rec);
        return DDD_ERR_MEMORY;
    }
    if (name) {
        *name = nameCopy;
    }
    if (value) {
        *value = valueCopy;
    }
    if (valueType) {
        *valueType = option ? o->value.type : 3;
    }
    Release(&rec);
    return DDD_OK;
}

int ddd_TestOptionMask(DDDFILE* main, DDDFILE* /*chained*/, WORD funcId) {
    int bit = -1;
    if (funcId >= 4097 && funcId <= 4128) {
        bit = funcId - 4097;
    } else if (funcId >= 4129 && funcId <= 4160) {
        bit = funcId - 4129;
    }
    if (bit < 0) {
        return 1;
    }
    DWORD mask = ddd_GetNumber(main, 12, 4, 0);
    return (mask >> bit) & 1u ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Queries on a set

BOOL ddd_GetItemInfo(DDDSET* set, WORD funcId, BYTE* valueType, WORD* optionCount, LPCWSTR* name,
                     DDDREC** record, WORD* status) {
    if (record) {
        *record = nullptr;
    }
    if (name) {
        *name = nullptr;
    }
    if (!set || !record) {
        if (status) {
            *status = DDD_STATUS_ERROR;
        }
        return FALSE;
    }
    void* rec = nullptr;
    WORD type = 0;
    int err =
        ddd_GetItemRecord(DDD_READ_FULL, set->main, set->chained, funcId, nullptr, &type, &rec);
    if (err == DDD_OK && type == DDDREC_TYPE_HEADER) {
        GlobalFree(rec);
        rec = nullptr;
        err = DDD_ERR_ARG;
    }
    if (status) {
        *status = ddd_ErrorToStatus(err);
    }
    if (err != DDD_OK) {
        return FALSE;
    }
    auto* r = static_cast<DDDREC*>(rec);
    if (IsFeature(r->type)) {
        auto* f = reinterpret_cast<DDDREC_FEATURE*>(r);
        if (valueType) {
            *valueType = f->valueType;
        }
        if (optionCount) {
            *optionCount = f->options.count;
        }
    } else {
        if (valueType) {
            *valueType = 0;
        }
        if (optionCount) {
            *optionCount = 0;
        }
    }
    if (name) {
        *name = ddd_GetRecordName(r);
    }
    *record = r;
    return TRUE;
}

BOOL ddd_ReleaseRecord(DDDREC* record) {
    void* p = record;
    return ddd_FreeRecord(&p, -1);
}

BOOL ddd_CheckItemValue(DDDSET* set, WORD funcId, const DDDQVALUE* value) {
    if (!set) {
        return FALSE;
    }
    void* rec = nullptr;
    WORD type = 0;
    if (ddd_GetItemRecord(DDD_READ_SHORT, set->main, set->chained, funcId, value, &type, &rec) !=
        DDD_OK) {
        return FALSE;
    }
    ddd_FreeRecord(&rec, type == DDDREC_TYPE_HEADER ? 0 : -1);
    return TRUE;
}

BOOL ddd_GetDefaultValue(DDDSET* set, WORD funcId, ULONG_PTR* slot, BYTE* type) {
    if (!set || !slot) {
        return FALSE;
    }
    void* value = nullptr;
    BYTE t = 0;
    DWORD size = 0;
    if (ddd_GetItemDefault(set->main, set->chained, funcId, &value, &t, &size) != DDD_OK) {
        return FALSE;
    }
    if (t == 6) {
        *slot = reinterpret_cast<ULONG_PTR>(value);
    } else {
        ULONG_PTR v = 0;
        switch (t) {
        case 2:
            v = static_cast<ULONG_PTR>(
                static_cast<LONG_PTR>(static_cast<SHORT>(vast::load_le16(value))));
            break;
        case 3:
            v = vast::load_le16(value);
            break;
        case 8:
            v = *static_cast<BYTE*>(value);
            break;
        default:
            v = size >= 4 ? vast::load_le32(value) : 0;
            break;
        }
        *slot = v;
        GlobalFree(value);
    }
    if (type) {
        *type = t;
    }
    return TRUE;
}

BOOL ddd_FreeDefaultValue(ULONG_PTR* slot, BYTE type) {
    if (slot && type == 6 && *slot) {
        GlobalFree(reinterpret_cast<void*>(*slot));
        *slot = 0;
    }
    return TRUE;
}

BOOL ddd_GetItemDefaultValue(WORD funcId, DDDSET* set, void** value) {
    if (!value) {
        return FALSE;
    }
    *value = nullptr;
    if (!set) {
        return FALSE;
    }
    BYTE t = 0;
    DWORD size = 0;
    return ddd_GetItemDefault(set->main, set->chained, funcId, value, &t, &size) == DDD_OK;
}

void ddd_FreeRaw(void* block) {
    FreeMem(block);
}

BOOL ddd_GetOptionByIndex(DDDSET* set, WORD funcId, WORD n, DDDREC_ITEMX** record) {
    if (!set || !record) {
        return FALSE;
    }
    return ddd_GetItemExtraData(set->main, set->chained, funcId, n, record) == DDD_OK;
}

BOOL ddd_GetOptionFields(const DDDREC_ITEMX* record, const void** value, LPCWSTR* name,
                         BYTE* valueType, const DDDREC_BLOB** blob) {
    if (!record) {
        return FALSE;
    }
    if (value) {
        *value = record->value.value;
    }
    if (name) {
        *name = record->name;
    }
    if (valueType) {
        *valueType = record->value.type;
    }
    if (blob) {
        *blob = record->blob;
    }
    return TRUE;
}

BOOL ddd_FreeOption(DDDREC_ITEMX* record) {
    void* p = record;
    return ddd_FreeRecord(&p, DDDREC_KIND_ITEMX);
}

DDDREC_PAPER* ddd_GetPaperRecord(DDDSET* set, WORD funcId, const DDDQVALUE* value, WORD* status) {
    if (!set || !funcId || !value) {
        if (status) {
            *status = DDD_STATUS_ERROR;
        }
        return nullptr;
    }
    void* option = nullptr;
    WORD type = 0;
    int err =
        ddd_GetItemRecord(DDD_READ_SHORT, set->main, set->chained, funcId, value, &type, &option);
    DDDREC* paper = nullptr;
    if (err == DDD_OK) {
        if (type == DDDREC_TYPE_DEVOPTION || type == DDDREC_TYPE_DMOPTION) {
            WORD linked = 0;
            err = ddd_GetLinkedRecord(DDD_READ_SHORT, set->main, set->chained,
                                      static_cast<DDDREC*>(option), &linked, &paper);
            if (err == DDD_OK && linked != DDDREC_TYPE_PAPER) {
                Release(&paper);
                err = DDD_ERR_NOTFOUND;
            }
        } else {
            err = DDD_ERR_NOTFOUND;
        }
        ddd_FreeRecord(&option, type == DDDREC_TYPE_HEADER ? 0 : -1);
    }
    if (status) {
        *status = ddd_ErrorToStatus(err);
    }
    return err == DDD_OK ? reinterpret_cast<DDDREC_PAPER*>(paper) : nullptr;
}

// The paper of an item's default value, queried by the default's own type.
DDDREC_PAPER* ddd_GetDefaultPaperRecord(DDDSET* set, WORD funcId, WORD* status) {
    void* block = nullptr;
    BYTE type = 0;
    DWORD size = 0;
    if (!set ||
        ddd_GetItemDefault(set->main, set->chained, funcId, &block, &type, &size) != DDD_OK) {
        if (status) {
            *status = DDD_STATUS_ERROR;
        }
        return nullptr;
    }
    DDDVALUE v = {};
    v.type = type;
    v.size = size;
    v.value = block;
    DDDQVALUE q = ddd_NumberValue(0);
    if (type == 6) {
        q = ddd_TextValue(static_cast<LPCWSTR>(block));
    } else if (!ddd_ValueNumber(&v, &q.number)) {
        q = ddd_TextValue(nullptr); // matches no paper option
    }
    DDDREC_PAPER* paper = ddd_GetPaperRecord(set, funcId, &q, status);
    ddd_FreeRaw(block);
    return paper;
}

namespace {

// The nominal and maximum sizes of a paper record, which is released.
BOOL TakeSizes(DDDREC_PAPER* p, WORD* width, WORD* height, WORD* maxWidth, WORD* maxHeight) {
    if (!p) {
        return FALSE;
    }
    if (width) {
        *width = p->size.cx;
    }
    if (height) {
        *height = p->size.cy;
    }
    if (maxWidth) {
        *maxWidth = p->maxSize.cx;
    }
    if (maxHeight) {
        *maxHeight = p->maxSize.cy;
    }
    ddd_ReleaseRecord(&p->hdr);
    return TRUE;
}

} // namespace

BOOL ddd_GetPaperSizes(DDDSET* set, WORD funcId, const DDDQVALUE* value, WORD* width, WORD* height,
                       WORD* maxWidth, WORD* maxHeight, WORD* status) {
    return TakeSizes(ddd_GetPaperRecord(set, funcId, value, status), width, height, maxWidth,
                     maxHeight);
}

BOOL ddd_GetDefaultPaperSizes(DDDSET* set, WORD funcId, WORD* width, WORD* height, WORD* maxWidth,
                              WORD* maxHeight, WORD* status) {
    return TakeSizes(ddd_GetDefaultPaperRecord(set, funcId, status), width, height, maxWidth, maxHeight);
}

LPWSTR ddd_GetDefaultPaperName(DDDSET* set, WORD funcId, WORD* status) {
    DDDREC_PAPER* p = ddd_GetDefaultPaperRecord(set, funcId, status);
    if (!p) {
        return nullptr;
    }
    LPWSTR name = str_Duplicate(p->name);
    if (!name && status) {
        *status = DDD_STATUS_MEMORY;
    }
    ddd_ReleaseRecord(&p->hdr);
    return name;
}

BOOL hdl_GetPaperPrintArea(DDDSET* set, WORD paperCode, WORD* width, WORD* height, WORD* maxWidth,
                           WORD* maxHeight) {
    if (!set) {
        return FALSE;
    }
    DDDREC* rec = nullptr;
    if (ddd_ReadRecord(DDD_READ_FULL, set->main, set->chained, DDDREC_TYPE_PAPER, paperCode, 0,
                       &rec) != DDD_OK) {
        return FALSE;
    }
    auto* p = reinterpret_cast<DDDREC_PAPER*>(rec);
    DWORD w = p->printSize.cx + p->margins1.cx + p->margins2.cx;
    DWORD h = p->printSize.cy + p->margins1.cy + p->margins2.cy;
    DWORD mw = p->maxPrintSize.cx + p->margins1.cx + p->margins2.cx;
    DWORD mh = p->maxPrintSize.cy + p->margins1.cy + p->margins2.cy;
    auto clamp = [](DWORD v) { return static_cast<WORD>(v > 0xFFFF ? 0xFFFF : v); };
    if (width) {
        *width = clamp(w);
    }
    if (height) {
        *height = clamp(h);
    }
    if (maxWidth) {
        *maxWidth = clamp(mw);
    }
    if (maxHeight) {
        *maxHeight = clamp(mh);
    }
    Release(&rec);
    return TRUE;
}
