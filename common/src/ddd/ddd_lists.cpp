// Data-file readers of the interface library (see ddd_lists.h).
#include "common/ddd/ddd_lists.h"

namespace {

constexpr DWORD kListFormat = 768; // settings lists exist from this format on

const DDDREC_SETTINGS* AsList(const DDDREC* record) {
    if (!record || record->type != DDDREC_TYPE_SETTINGS || record->formatVersion < kListFormat) {
        return nullptr;
    }
    return reinterpret_cast<const DDDREC_SETTINGS*>(record);
}

} // namespace

int ddd_ReadRecordArray(DDDSET* set, WORD table, WORD elementSize, WORD* count, void** buffer) {
    if (!set || !set->main || !count || !buffer || elementSize == 0 ||
        table >= DDD_GENERAL_TABLES) {
        return DDD_ERR_ARG;
    }
    *count = 0;
    *buffer = nullptr;
    const WORD n = ddd_GetTableCount(set->main, table);
    if (n == 0) {
        return DDD_OK;
    }
    auto* out = static_cast<BYTE*>(GlobalAlloc(GPTR, SIZE_T(n) * elementSize));
    if (!out) {
        return DDD_ERR_MEMORY;
    }
    for (WORD i = 0; i < n; ++i) {
        int err = ddd_ReadElement(set->main, table, elementSize, i, out + SIZE_T(i) * elementSize);
        if (err != DDD_OK) {
            GlobalFree(out);
            return err;
        }
    }
    *count = n;
    *buffer = out;
    return DDD_OK;
}

int ddd_GetListCount(const DDDREC* record, WORD* count) {
    const DDDREC_SETTINGS* list = AsList(record);
    if (!list || !count) {
        return 1;
    }
    *count = list->count;
    return 0;
}

int ddd_GetListEntry(const DDDREC* record, WORD n, WORD* id, BYTE* type, WORD* size,
                     const void** value) {
    const DDDREC_SETTINGS* list = AsList(record);
    if (!list || n == 0) {
        return 1;
    }
    if (n > list->count || !list->entries) {
        return 2;
    }
    const DDDSETTING& e = list->entries[n - 1];
    if (id) {
        *id = e.id;
    }
    if (type) {
        *type = e.value.type;
    }
    if (size) {
        *size = WORD(e.value.size);
    }
    if (value) {
        *value = e.value.value;
    }
    return 0;
}

const BYTE* ddd_GetBitmapById(DDDSET* set, WORD id, WORD* width, WORD* height, DDDREC** record) {
    if (!record) {
        return nullptr;
    }
    *record = nullptr;
    if (!set) {
        return nullptr;
    }
    DDDREC* rec = nullptr;
    if (ddd_GetRecord(DDD_READ_FULL, set->main, set->chained, DDDREC_TYPE_IMAGE, id, &rec) !=
            DDD_OK ||
        !rec) {
        return nullptr;
    }
    auto* image = reinterpret_cast<DDDREC_IMAGE*>(rec);
    if (width) {
        *width = image->words[0];
    }
    if (height) {
        *height = image->words[1];
    }
    *record = rec;
    return image->dib;
}

int ddd_GetBitmapRecord(DDDSET* set, const DDDREC* record, WORD* width, WORD* height,
                        const BYTE** bits, DDDREC** image) {
    if (image) {
        *image = nullptr;
    }
    if (!set || !record || record->type != DDDREC_TYPE_T9 || !width || !height || !bits || !image) {
        return 1;
    }
    const auto* bitmap = reinterpret_cast<const DDDREC_T9*>(record);
    const BYTE* dib = ddd_GetBitmapById(set, bitmap->triple[0], nullptr, nullptr, image);
    if (!dib) {
        return 1; // no image: *image stays null
    }
    *width = bitmap->triple[1];
    *height = bitmap->triple[2];
    *bits = dib;
    return 0;
}

int ddd_GetQueryItemId(const DDDREC* record, WORD n, DWORD* id) {
    if (!record || record->type != DDDREC_TYPE_RESMAP || !id) {
        return 1;
    }
    const auto* map = reinterpret_cast<const DDDREC_RESMAP*>(record);
    if (n == 0 || n > map->values.count || !map->values.items) {
        return 1;
    }
    DWORD number = 0;
    if (!ddd_ValueNumber(&map->values.items[n - 1], &number)) {
        return 1;
    }
    *id = number;
    return 0;
}
