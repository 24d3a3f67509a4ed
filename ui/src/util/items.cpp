// Views of the item catalogue, the configuration file's keys and the
// resource module.
#include "common/config/ddd_modelcfg.h"
#include "common/io/file.h"
#include "common/items/item_catalogue.h"
#include "common/services/res.h"
#include "ui/util/util.h"

namespace {

// The layout groups of the favourites file, in its order: base (0 devmode,
// 1 extension, 2 device data) and FuncID range. The entries of a group are
// the catalogue's items of the range, ascending.
constexpr struct {
    DWORD base;
    WORD first, last;
} kLayoutGroups[12] = {
    {0, 257, 303},   {0, 304, 351},   {0, 352, 399},   {0, 400, 447},
    {0, 448, 471},   {0, 1281, 1376}, {1, 1793, 1887}, {2, 4097, 4368},
    {2, 4609, 4640}, {2, 5121, 5207}, {2, 5633, 8214}, {0, 1, 25},
};

} // namespace

BOOL item_GetGroupBase(DWORD group, DWORD* base) {
    if (!base || group >= 12) {
        return FALSE;
    }
    *base = kLayoutGroups[group].base;
    return TRUE;
}

WORD item_GetGroupItem(DWORD group, DWORD entry) {
    if (group >= 12) {
        return 0;
    }
    DWORD n = 0;
    for (DWORD id = kLayoutGroups[group].first; id <= kLayoutGroups[group].last; ++id) {
        if (item_FindDef(WORD(id)) && n++ == entry) {
            return WORD(id);
        }
    }
    return 0;
}

LPWSTR cfg_ReadKeyText(LPCWSTR model, LPCWSTR path, LPCWSTR key) {
    if (!path || !key) {
        return nullptr;
    }
    const DWORD size = file_GetSize(path);
    LPWSTR section = cfg_GetSectionName(model, path, size);
    if (!section) {
        return nullptr;
    }
    auto* text = static_cast<LPWSTR>(GlobalAlloc(GPTR, (size_t(size) + 1) * sizeof(WCHAR)));
    LPWSTR result = nullptr;
    if (text && GetPrivateProfileStringW(section, key, u"", text, size + 1, path) > 0) {
        result = text;
        text = nullptr;
    }
    GlobalFree(text);
    GlobalFree(section);
    return result;
}

LPWSTR cfg_GetComment(LPCWSTR model, LPCWSTR path) {
    return cfg_ReadKeyText(model, path, u"COMMENT");
}

HMODULE ui_GetResourceModule(void) {
    return res_GetModule();
}

BOOL item_GetGroupEntry(DWORD group, DWORD entry, ITEMLAYOUT* layout) {
    if (!layout) {
        return FALSE;
    }
    return item_GetLayout(item_GetGroupItem(group, entry), layout);
}
